// Users' files as the tool, run by root, reads and makes them: the identity a
// user's files are opened with, which directories only root could have
// changed, the walk to a user's file and its open, new files given to a
// user, and the staging root.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cverr.h"

namespace QIROVA_CVARG {
class CArgument;
}

namespace QIROVA_CVCMN {

using QIROVA_CVERR::CCvError;

// The file-system identity a user's files are opened with: his user and
// group ids and his supplementary groups, so that the kernel decides what he
// may read. uid < 0 stands for the process's own identity.
struct FsIdentity {
  long uid = -1;
  long gid = -1;
  std::vector<gid_t> groups;
};
// The identity of the user name with these ids: the groups are those the
// group database gives him (only his own group when it gives none).
FsIdentity UserIdentity(const char* name, long uid, long gid);

// While it lives, files are opened with the identity `as` (the process is
// single-threaded; the identity is the process's own again when it ends).
// Nothing is switched for a null identity or the process's own user. Ok()
// is false when the identity could not be taken (a process that is not root
// cannot take another's): nothing may then be opened for that user. A
// failure to take the process's own identity back ends the process.
class CAsUser {
 public:
  explicit CAsUser(const FsIdentity* as);
  ~CAsUser();
  CAsUser(const CAsUser&) = delete;
  CAsUser& operator=(const CAsUser&) = delete;
  bool Ok() const { return ok_; }

 private:
  void Restore();
  bool ok_ = true;
  int switched_ = 0;  // how many of groups, group id, user id were switched
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::vector<gid_t> groups_;
};

// Whether only root can put a name into the directory open at dfd (st: its
// status), judged from what the directory records, whatever its mount or the
// kernel allows now. Placing a name takes write and search: the directory is
// root's and grants both to no other user and to no group at all, root's own
// included, neither by its bits (group's, others') nor through its access
// list (an entry of a named user but root, of a named group or of the owning
// group, as the mask limits it, or of others). Who holds a group is the
// kernel's to know, not the user database's (groups given at login, an id
// two entries share, accounts a directory service never lists), so a group's
// write counts whoever is in it. An access list that cannot be read or
// understood counts as granting them.
bool OnlyRootCanChange(int dfd, const struct stat& st);

// Where a user's files are read: below top, a directory the run was given
// (the old users directory, the staging root), for the user `as` (null: the
// process's own user).
struct UsersTree {
  std::string top;
  const FsIdentity* as = nullptr;
};

enum USERFILE { UF_OK, UF_MISSING, UF_REFUSED, UF_FAILED };

// The first step to a user's file at path, below tree.top: the directory it
// lies in, walked to from top. Top is opened as named, each directory below
// it relative to the one before and without following a link (a link, or a
// file, where a directory should be is refused). Root opens them as long as
// every directory from top down is one only root can change
// (OnlyRootCanChange): no one but root could have placed a name on the way.
// From the first directory someone else can change on, names are opened
// relative to its descriptor with the user's identity, so that the kernel
// decides what he may reach; so is everything below a directory root may not
// open (a network file system that maps root to another user). The
// directory's descriptor, with the file's name in *name and whether it is to
// be opened with the user's identity in *his; or -1 with the reason (errno
// kept for UF_FAILED).
int OpenUsersDir(const char* path, const UsersTree& tree, std::string* name, bool* his,
                 USERFILE& why);
// The second step: the file name in the directory open at dfd, opened with
// the user's identity when his (else by root; also with his identity when
// root may not open it, or when it has a second name, which may be one made
// while someone else could change its directory), never through a link nor
// waiting on a FIFO, and judged on its descriptor: anything but a regular
// file, one larger than largest bytes, or one the user's identity may not
// open (any file, when his identity cannot be taken) is refused. The
// descriptor (its size in *size when asked), or -1 with the reason.
int OpenUsersFileAt(int dfd, const char* name, bool his, const FsIdentity* as, uint64_t largest,
                    USERFILE& why, uint64_t* size = nullptr);
// Both steps.
int OpenUsersFile(const char* path, const UsersTree& tree, uint64_t largest, USERFILE& why,
                  uint64_t* size = nullptr);
// A file of the process's own user (uid < 0; else the user with this id, who
// has no other groups), opened by its whole path with that identity, which
// may follow links (nothing is at stake: the kernel decides what that
// identity may read), and judged as above.
int OpenUsersFile(const char* path, long uid, uint64_t largest, USERFILE& why,
                  uint64_t* size = nullptr);

// Puts a new file at path, the way every file the tool gives a user is made:
// the file is created exclusively, under a name of its own (kNewFilePrefix
// and six random characters), in path's directory, opened once and used through its
// descriptor whatever is mounted there; filled by fill (false: failed, with
// errno set), given the owner (uid >= 0) and mode, flushed and renamed to
// path within that directory; without overwrite never over an existing name.
// Whatever path named before (file, link, FIFO) is replaced whole, never
// opened nor given away. On any failure nothing of it is left and path is
// untouched: PLACE_OK, or the step that failed with errno set.
enum PLACESTEP { PLACE_OK, PLACE_CREATE, PLACE_FILL, PLACE_OWNER, PLACE_FLUSH, PLACE_RENAME };
PLACESTEP PlaceNewFile(const char* path, bool overwrite, mode_t mode, long uid, long gid,
                       const std::function<bool(int fd)>& fill);

// Opens the directory at the absolute path from "/", each name relative to
// the directory before and judged, as long as every directory on the way is
// one only root can change (OnlyRootCanChange); a symbolic link on the way,
// which only root can then have placed, is followed when it is root's (at
// most 40 links). The descriptor, or -1: UF_MISSING when a name is missing;
// UF_REFUSED for a directory someone else can change, a link that is not
// root's or anything but a directory (errno EPERM), or too many links
// (ELOOP); UF_FAILED (errno kept).
int OpenRootsDir(const char* path, USERFILE& why);
// Empties the staging root at path (removes everything in it, never through
// a link below it), reached by OpenRootsDir; makes it, 0755, when it is
// missing. False with error 5 naming path when it cannot be reached or is
// refused, or naming what could not be removed.
bool EmptyStagingRoot(const char* path, CCvError& err);
// The run's start in the staging root: a generation-12 run that migrates
// into it empties it.
bool CreateTargetDir(const QIROVA_CVARG::CArgument& arg, CCvError& err);

}  // namespace QIROVA_CVCMN
