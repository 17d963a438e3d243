// Common pieces of the migration tool: the growable buffer, path and file
// helpers, message output and the start-up checks.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cverr.h"
#include "posixio.h"

namespace QIROVA_CVARG {
class CArgument;
}

namespace _EXMEM_ {

enum EXM_CPMOD { EXM_CLEAR = 0, EXM_KEEP = 1 };

// Zero-filled byte buffer whose size is 0 or a power of two from 32.
class CExpandMem {
 public:
  CExpandMem() = default;
  ~CExpandMem();
  CExpandMem(const CExpandMem&) = delete;
  CExpandMem& operator=(const CExpandMem&) = delete;

  bool reqsize(int size, int mode);
  char* buf() const { return buffer; }
  int size() const { return bufsize; }

 private:
  char* buffer = nullptr;
  int bufsize = 0;
};

}  // namespace _EXMEM_

namespace QIROVA_CVCMN {

// Every file call of the tool goes through the process's POSIX table, which
// tests replace to fail or interrupt any of them.
inline const NSIO_POSIX& Px() { return Nsio_Posix(); }

using QIROVA_CVERR::CCvError;

enum PATHTYPE {
  PT_DIR = 0, PT_FILE = 1, PT_LINK = 2, PT_CHR = 3, PT_BLK = 4, PT_FIFO = 5, PT_SOCK = 6,
  PT_OTHER = 7, PT_NOTEXIST = 8, PT_DENIED = 9, PT_ERROR = 10,
};

// Error numbers that steps compare against.
enum : CVERR {
  CVE_OK = 0, CVE_FATAL = 1, CVE_INTERNAL = 2, CVE_INTERNAL3 = 3, CVE_MEMORY = 4,
  CVE_FILESYSTEM = 5, CVE_CONVERT = 6, CVE_ARGUMENT = 7, CVE_NOITEM = 8, CVE_NOTROOT = 9,
  CVE_NOOLDDATA = 10, CVE_NOTUSER = 11, CVE_NOUSERDATA = 12, CVE_NOTARGET = 13,
  CVE_NOORIGINAL = 14, CVE_NOSTYLE = 15, CVE_NOSTYLEFILE = 16, CVE_STYLEMAX = 17,
  CVE_SYSDICMAX = 18, CVE_RUNNING = 22, CVE_NOTINLIST = 100, CVE_FORMAT = 200,
  CVE_USERDIC = 300, CVE_USERDIC1 = 301, CVE_USERDICFILE = 302, CVE_SUBDIC = 303,
  CVE_SUBDICTITLE = 304, CVE_SUBDICFILE = 305, CVE_NOMODULE = 306, CVE_NOENTRY = 307,
  CVE_TEXT = 999,
};

bool PathCat(char* out, int size, const char* dir, const char* name);
// PathCat into a buffer sized for the result.
bool PathCatMem(_EXMEM_::CExpandMem& out, const char* dir, const char* name);
bool RemoveDirectory(const char* path, bool removeSelf, CCvError& err);
PATHTYPE GetPathType(const char* path);
PATHTYPE GetPathTargetType(const char* path);
bool SeparatePath(const char* path, _EXMEM_::CExpandMem& dir, _EXMEM_::CExpandMem& name);
bool MoveFiles(const char* from, const char* to, CCvError& err);
int CopyFile(const char* from, const char* to, bool overwrite);
bool GetZenNumStr(int number, char* out, int size);
int fPrintfL(FILE* stream, const char* format, ...);
bool CreateWorkDir(QIROVA_CVARG::CArgument& arg);
bool CreateTargetDir(const QIROVA_CVARG::CArgument& arg);

bool CheckLocale();
bool CheckExcuteUser(CCvError& err);
bool CheckCVTExist(CCvError& err);
bool CheckOrgFile(const QIROVA_CVARG::CArgument& arg, CCvError& err);
bool GetSysDicPath(_EXMEM_::CExpandMem& out);

// The part of a path after its last "/" (the whole path when it has none).
const char* FileNamePart(const char* path);
// Copies the rest of in to out: COPY_OK, or the side that failed with errno
// set; COPY_TOOLARGE when in holds more than largest bytes (the file grew
// after it was judged).
enum COPYRESULT { COPY_OK, COPY_READFAILED, COPY_WRITEFAILED, COPY_TOOLARGE };
COPYRESULT CopyData(int in, int out, uint64_t largest = UINT64_MAX);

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

// Where a user's files are read: below top, a directory the run was given
// (the old users directory, the staging root), for the user `as` (null: the
// process's own user).
struct UsersTree {
  std::string top;
  const FsIdentity* as = nullptr;
};

// Opens a user's file at path, below tree.top, for reading, and judges it on
// its descriptor. Root opens top as named and each directory below it
// without following a link, and reads the file itself as long as the user
// could have placed no name on the way. A user can place names only in a
// directory he can change: from the first such directory (top included) on,
// and for a file with a second name, which may be one he made while he could,
// names are opened relative to the directory's descriptor with his identity,
// so that the kernel decides what he may read. So are the names below a
// directory root may not open (a network file system that maps root to
// another user). No link is followed nor a FIFO waited on; a link, anything
// but a regular file, a file his identity may not open (any such file, when
// his identity cannot be taken) or one larger than largest bytes is refused.
// The descriptor (its size in *size when asked), or -1 with the reason
// (errno kept for UF_FAILED).
enum USERFILE { UF_OK, UF_MISSING, UF_REFUSED, UF_FAILED };
int OpenUsersFile(const char* path, const UsersTree& tree, uint64_t largest, USERFILE& why,
                  uint64_t* size = nullptr);
// A file of the process's own user (uid < 0; else the user with this id, who
// has no other groups), opened by its whole path with that identity and
// judged the same way.
int OpenUsersFile(const char* path, long uid, uint64_t largest, USERFILE& why,
                  uint64_t* size = nullptr);
// The directory a path lies in ("." for a bare name, "/" for a name in the root).
std::string ParentDir(const char* path);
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
// Runs a program with two arguments, LANG=ja and standard output on /dev/null;
// true when it ends normally with status 0.
bool RunProgram(const char* path, const char* name, const char* arg1, const char* arg2);

}  // namespace QIROVA_CVCMN
