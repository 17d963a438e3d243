#include "userfiles.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>

#include "byteorder.h"
#include "cvarg.h"
#include "cvcmn.h"
#include "cvstop.h"
#include "cvtpaths.h"

namespace QIROVA_CVCMN {

FsIdentity UserIdentity(const char* name, long uid, long gid) {
  FsIdentity id;
  id.uid = uid;
  id.gid = gid;
  if (uid < 0 || gid < 0) return id;
  // The group database may be a directory service that never answers.
  CStopAtOnce atOnce;
  int n = 16;
  for (int tries = 0; name && tries < 8; ++tries) {
    id.groups.resize(static_cast<size_t>(n));
    int got = n;
    if (getgrouplist(name, static_cast<gid_t>(gid), id.groups.data(), &got) >= 0) {
      id.groups.resize(static_cast<size_t>(got));
      return id;
    }
    // Too small: got holds the count needed.
    n = got > n ? got : n * 2;
  }
  id.groups.assign(1, static_cast<gid_t>(gid));
  return id;
}

CAsUser::CAsUser(const FsIdentity* as) {
  if (!as || as->uid < 0 || static_cast<uid_t>(as->uid) == geteuid()) return;
  ok_ = false;
  if (geteuid() != 0 || as->gid < 0) return;
  uid_ = geteuid();
  gid_ = getegid();
  int n = getgroups(0, nullptr);
  if (n < 0) return;
  groups_.resize(static_cast<size_t>(n));
  if (n > 0 && getgroups(n, groups_.data()) != n) return;
  const uid_t uid = static_cast<uid_t>(as->uid);
  const gid_t gid = static_cast<gid_t>(as->gid);
  // Groups and group id first: the user id ends the rights to set them. Each
  // switch is checked by asking for the id in use (an invalid id sets nothing).
  switched_ = 1;
  if (Px().setgroups(as->groups.size(), as->groups.data()) != 0) return;
  switched_ = 2;
  Px().setfsgid(gid);
  if (Px().setfsgid(static_cast<gid_t>(-1)) != static_cast<int>(gid)) return;
  switched_ = 3;
  Px().setfsuid(uid);
  if (Px().setfsuid(static_cast<uid_t>(-1)) != static_cast<int>(uid)) return;
  ok_ = true;
}

CAsUser::~CAsUser() { Restore(); }

void CAsUser::Restore() {
  if (!switched_) return;
  bool back = true;
  if (switched_ >= 3) {
    Px().setfsuid(uid_);
    back = Px().setfsuid(static_cast<uid_t>(-1)) == static_cast<int>(uid_);
  }
  if (back && switched_ >= 2) {
    Px().setfsgid(gid_);
    back = Px().setfsgid(static_cast<gid_t>(-1)) == static_cast<int>(gid_);
  }
  if (back) back = Px().setgroups(groups_.size(), groups_.data()) == 0;
  switched_ = 0;
  if (back) return;
  // Going on with another's identity would do the rest of the run with the
  // wrong rights.
  CCvError fatal;
  fatal.SetErrorNo(CVE_FATAL);
  fatal.PutErrorMsg();
  fflush(nullptr);
  _exit(1);
}

namespace {

// Whether a class's bits (the lowest three: read, write, search) let it put
// a name into a directory.
bool Places(unsigned bits) { return (bits & 03) == 03; }

// The tags of an access list's entries.
enum : uint16_t {
  kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10,
  kAclOther = 0x20,
};

// Whether the access list (the bytes of system.posix_acl_access: a 4-byte
// version 2, then 8-byte entries of tag, bits and id, each little-endian)
// lets another user than root, or any group, put a name into a directory:
// an entry of a named user but root, of the owning group or a named group
// (each as the mask limits it), or of others. A list that is not of that
// form lets them, as far as anyone can tell.
bool AclLetsOthersPlace(const uint8_t* acl, size_t size) {
  if (size < 4 || (size - 4) % 8 != 0 || qiro::GetLE32(acl) != 2) return true;
  unsigned mask = 07;
  for (size_t at = 4; at < size; at += 8) {
    if (qiro::GetLE16(acl + at) == kAclMask) mask = qiro::GetLE16(acl + at + 2);
  }
  for (size_t at = 4; at < size; at += 8) {
    const unsigned bits = qiro::GetLE16(acl + at + 2);
    switch (qiro::GetLE16(acl + at)) {
      case kAclUserObj:
      case kAclMask:
        break;
      case kAclUser:
        if (qiro::GetLE32(acl + at + 4) != 0 && Places(bits & mask)) return true;
        break;
      case kAclGroupObj:
      case kAclGroup:
        if (Places(bits & mask)) return true;
        break;
      case kAclOther:
        if (Places(bits)) return true;
        break;
      default:
        return true;
    }
  }
  return false;
}

}  // namespace

bool OnlyRootCanChange(int dfd, const struct stat& st) {
  if (st.st_uid != 0) return false;
  // The largest extended attribute the kernel keeps.
  std::vector<uint8_t> acl(65536);
  const ssize_t n = Px().fgetxattr(dfd, "system.posix_acl_access", acl.data(), acl.size());
  if (n >= 0) return !AclLetsOthersPlace(acl.data(), static_cast<size_t>(n));
  // No access list (or none on this file system): the mode says it all.
  if (errno != ENODATA && errno != ENOTSUP) return false;
  return !Places(st.st_mode) && !Places(st.st_mode >> 3);
}

namespace {

// Whether opening files for `as` takes another identity than the process's.
bool IsAnother(const FsIdentity* as) {
  return as && as->uid >= 0 && static_cast<uid_t>(as->uid) != geteuid();
}

// openat with the identity `as` (null: the process's own); -1 with EPERM when
// it cannot be taken.
int OpenAs(const FsIdentity* as, int dfd, const char* name, int flags) {
  CAsUser user(as);
  if (!user.Ok()) {
    errno = EPERM;
    return -1;
  }
  return Px().openat(dfd, name, flags, 0);
}

// Why an open failed. denied: opened for a user, whose refusal by the kernel
// means the file is not his to migrate.
USERFILE WhyNot(int e, bool denied) {
  if (e == ENOENT) return UF_MISSING;
  if (e == ELOOP || (denied && (e == EACCES || e == EPERM))) return UF_REFUSED;
  return UF_FAILED;
}

// The status of an open file; -1 (closed, errno kept) when it cannot be had.
int StatOpen(int fd, struct stat& st) {
  if (Px().fstat(fd, &st) == 0) return fd;
  const int e = errno;
  Px().close(fd);
  errno = e;
  return -1;
}

// Judges an open user's file: a regular file of at most largest bytes.
int Judge(int fd, const struct stat& st, uint64_t largest, USERFILE& why, uint64_t* size) {
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > largest) {
    Px().close(fd);
    why = UF_REFUSED;
    return -1;
  }
  why = UF_OK;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

// The names of a path, in order, empty ones (of repeated slashes) left out.
std::vector<std::string> PathNames(const std::string& path) {
  std::vector<std::string> names;
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) names.emplace_back(path, at, end - at);
    at = end + 1;
  }
  return names;
}

// The names from top down to the file: top as given, then each name of path
// below it. False when path does not lie below top or a directory on the way
// is named "." or "..".
bool NamesBelow(const char* path, std::string top, std::vector<std::string>& names) {
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  const size_t n = top.size();
  if (!path || n == 0 || strncmp(path, top.c_str(), n) != 0 ||
      (top.back() != '/' && path[n] != '/')) {
    return false;
  }
  names.assign(1, top);
  for (std::string& name : PathNames(path + n)) names.push_back(std::move(name));
  for (size_t i = 1; i + 1 < names.size(); ++i) {
    if (names[i] == "." || names[i] == "..") return false;
  }
  return names.size() >= 2;
}

}  // namespace

int OpenUsersDir(const char* path, const UsersTree& tree, std::string* name, bool* his,
                 USERFILE& why) {
  std::vector<std::string> names;
  if (!NamesBelow(path, tree.top, names)) {
    errno = EINVAL;
    why = UF_FAILED;
    return -1;
  }
  const FsIdentity* as = tree.as;
  const bool forUser = as && as->uid >= 0;
  // Names are opened with his identity from here on; before, as root.
  bool hisNow = !IsAnother(as);
  int dfd = AT_FDCWD;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    const int flags = O_RDONLY | O_CLOEXEC | O_DIRECTORY | (i > 0 ? O_NOFOLLOW : 0);
    const char* dir = names[i].c_str();
    int fd = OpenAs(hisNow ? as : nullptr, dfd, dir, flags);
    // Root may not open it (a network file system maps root to another user).
    if (fd < 0 && !hisNow && (errno == EACCES || errno == EPERM)) {
      hisNow = true;
      fd = OpenAs(as, dfd, dir, flags);
    }
    const bool opened = fd >= 0;
    struct stat st;
    if (opened) fd = StatOpen(fd, st);
    const int e = errno;
    if (dfd != AT_FDCWD) Px().close(dfd);
    if (fd < 0) {
      // A link or a file where a directory should be is nothing of his.
      why = opened ? UF_FAILED : e == ENOTDIR ? UF_REFUSED : WhyNot(e, hisNow && forUser);
      errno = e;
      return -1;
    }
    if (!hisNow) hisNow = !OnlyRootCanChange(fd, st);
    dfd = fd;
  }
  *name = names.back();
  *his = hisNow;
  return dfd;
}

int OpenUsersFileAt(int dfd, const char* name, bool his, const FsIdentity* as, uint64_t largest,
                    USERFILE& why, uint64_t* size) {
  const bool forUser = as && as->uid >= 0;
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = OpenAs(his ? as : nullptr, dfd, name, flags);
  if (fd < 0 && !his && (errno == EACCES || errno == EPERM)) {
    his = true;
    fd = OpenAs(as, dfd, name, flags);
  }
  bool opened = fd >= 0;
  struct stat st;
  if (opened) fd = StatOpen(fd, st);
  // A second name may be one made while someone else could change its directory.
  if (fd >= 0 && !his && S_ISREG(st.st_mode) && st.st_nlink > 1) {
    Px().close(fd);
    his = true;
    fd = OpenAs(as, dfd, name, flags);
    opened = fd >= 0;
    if (opened) fd = StatOpen(fd, st);
  }
  if (fd < 0) {
    why = opened ? UF_FAILED : WhyNot(errno, his && forUser);
    return -1;
  }
  return Judge(fd, st, largest, why, size);
}

int OpenUsersFile(const char* path, const UsersTree& tree, uint64_t largest, USERFILE& why,
                  uint64_t* size) {
  std::string name;
  bool his = false;
  const int dfd = OpenUsersDir(path, tree, &name, &his, why);
  if (dfd < 0) return -1;
  const int fd = OpenUsersFileAt(dfd, name.c_str(), his, tree.as, largest, why, size);
  ErrnoKeeper keep;
  Px().close(dfd);
  return fd;
}

int OpenUsersFile(const char* path, long uid, uint64_t largest, USERFILE& why, uint64_t* size) {
  FsIdentity id;
  id.uid = uid;
  int fd = -1;
  {
    CAsUser user(&id);
    if (user.Ok()) fd = Px().open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    else errno = EPERM;
  }
  if (fd < 0) {
    why = WhyNot(errno, uid >= 0);
    return -1;
  }
  struct stat st;
  if (StatOpen(fd, st) < 0) {
    why = UF_FAILED;
    return -1;
  }
  return Judge(fd, st, largest, why, size);
}

namespace {

// Creates a new file, exclusively and without following a link, under a name
// of prefix and six random letters or digits in the directory open at dfd:
// its descriptor with the name in name, or -1 with errno set.
int CreateNewFileAt(int dfd, const char* prefix, std::string& name) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
      // No random bytes to be had: a name that differs from try to try.
      struct timespec now {};
      clock_gettime(CLOCK_REALTIME, &now);
      unsigned long v = static_cast<unsigned long>(now.tv_nsec) ^
                        (static_cast<unsigned long>(getpid()) << 12) ^ (++counter * 2654435761u);
      for (unsigned char& c : r) {
        c = static_cast<unsigned char>(v % 62);
        v /= 62;
      }
    }
    name = prefix;
    for (unsigned char c : r) name += kChars[c % 62];
    const int fd = Px().openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

PLACESTEP PlaceNewFile(const char* path, bool overwrite, mode_t mode, long uid, long gid,
                       const std::function<bool(int fd)>& fill) {
  // Every step is relative to the directory's descriptor, so the file is made
  // on the file system mounted there and renamed within that one directory.
  const int dfd = Px().open(ParentDir(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (dfd < 0) return PLACE_CREATE;
  const char* name = FileNamePart(path);
  std::string made;
  PLACESTEP step = PLACE_OK;
  const int fd = CreateNewFileAt(dfd, kNewFilePrefix, made);
  if (fd < 0) {
    step = PLACE_CREATE;
  } else if (!fill(fd)) {
    step = PLACE_FILL;
  } else if ((uid >= 0 && Px().fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) ||
             Px().fchmod(fd, mode) != 0) {
    step = PLACE_OWNER;
  } else if (Px().fsync(fd) != 0) {
    step = PLACE_FLUSH;
  }
  int e = errno;
  if (fd >= 0 && Px().close(fd) != 0 && step == PLACE_OK) {
    step = PLACE_FLUSH;
    e = errno;
  }
  if (step == PLACE_OK && (overwrite ? Px().renameat(dfd, made.c_str(), dfd, name)
                                     : Px().renameat_noreplace(dfd, made.c_str(), dfd, name)) != 0) {
    step = PLACE_RENAME;
    e = errno;
  }
  if (step != PLACE_OK && fd >= 0) Px().unlinkat(dfd, made.c_str(), 0);
  Px().close(dfd);
  errno = e;
  return step;
}

namespace {

// Puts the names of a path ("." left out) before or after names.
void AddNames(const std::string& path, std::deque<std::string>& names, bool atFront) {
  std::vector<std::string> found = PathNames(path);
  found.erase(std::remove(found.begin(), found.end(), "."), found.end());
  names.insert(atFront ? names.begin() : names.end(), found.begin(), found.end());
}

// Opens name, a directory, in the directory open at dfd, without following a
// link, and judges it: -1 with why and errno (EPERM: someone else can change it).
int OpenRootsStep(int dfd, const char* name, USERFILE& why) {
  int fd = Px().openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  struct stat st;
  if (fd >= 0) fd = StatOpen(fd, st);
  if (fd < 0) {
    why = errno == ENOENT ? UF_MISSING : errno == ELOOP || errno == ENOTDIR ? UF_REFUSED : UF_FAILED;
    return -1;
  }
  if (OnlyRootCanChange(fd, st)) return fd;
  Px().close(fd);
  errno = EPERM;
  why = UF_REFUSED;
  return -1;
}

// What the link name in the directory open at dfd holds, when it is root's.
bool ReadRootsLink(int dfd, const char* name, std::string& target, USERFILE& why) {
  struct stat st;
  if (Px().fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    why = errno == ENOENT ? UF_MISSING : UF_FAILED;
    return false;
  }
  if (!S_ISLNK(st.st_mode) || st.st_uid != 0) {
    errno = EPERM;
    why = UF_REFUSED;
    return false;
  }
  char buf[PATH_MAX];
  const ssize_t n = Px().readlinkat(dfd, name, buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) {
    if (n >= 0) errno = ENAMETOOLONG;  // (a link holds at least one byte)
    why = UF_FAILED;
    return false;
  }
  target.assign(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

int OpenRootsDir(const char* path, USERFILE& why) {
  if (!path || *path != '/') {
    errno = EINVAL;
    why = UF_FAILED;
    return -1;
  }
  std::deque<std::string> names;
  AddNames(path, names, false);
  int fd = OpenRootsStep(AT_FDCWD, "/", why);
  for (int links = 0; fd >= 0 && !names.empty();) {
    const std::string name = names.front();
    names.pop_front();
    int next = OpenRootsStep(fd, name.c_str(), why);
    // A link (or anything but a directory): followed when it is root's.
    std::string target;
    if (next < 0 && why == UF_REFUSED && errno != EPERM && ReadRootsLink(fd, name.c_str(), target, why)) {
      if (++links > 40) {
        errno = ELOOP;
        why = UF_REFUSED;
      } else if (target[0] == '/') {
        next = OpenRootsStep(AT_FDCWD, "/", why);
      } else {
        next = Px().openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (next < 0) why = UF_FAILED;
      }
      AddNames(target, names, true);
    }
    const int e = errno;
    Px().close(fd);
    errno = e;
    fd = next;
  }
  return fd;
}

bool EmptyStagingRoot(const char* path, CCvError& err) {
  err.SetStage(11);
  USERFILE why;
  const int fd = OpenRootsDir(path, why);
  // Only root could have placed what it holds: each user's target directory
  // there is emptied for him.
  if (fd >= 0) return EmptyDirectoryAt(fd, path, err, 0, true);
  if (why == UF_MISSING) {
    // Nothing to empty. Where it cannot be made now (its parent is missing
    // too), the first user's target directory makes it, or says why not.
    Px().mkdir(path, 0755);
    return true;
  }
  err.SetErrorNo(CVE_FILESYSTEM);
  err.SetSysErrNo(errno);
  err.SetInfoString(path);
  return false;
}

bool CreateTargetDir(const QIROVA_CVARG::CArgument& arg, CCvError& err) {
  if (arg.selection == QIROVA_CVARG::SEL_CURRENT || arg.newDir) return true;
  return EmptyStagingRoot(kStagingRoot, err);
}

}  // namespace QIROVA_CVCMN
