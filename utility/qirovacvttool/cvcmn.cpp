#include "cvcmn.h"

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "cvarg.h"
#include "cvcnv.h"
#include "cvstop.h"
#include "cvtmsg.h"
#include "cvtpaths.h"

namespace _EXMEM_ {

CExpandMem::~CExpandMem() { delete[] buffer; }

bool CExpandMem::reqsize(int size, int mode) {
  if (size > bufsize) {
    // Sizes double from 32; a request beyond the largest int power of two fails.
    if (size > (1 << 30)) return false;
    int n = 32;
    while (n < size) n *= 2;
    char* fresh = new (std::nothrow) char[n];
    if (!fresh) return false;
    memset(fresh, 0, n);
    if (mode == EXM_KEEP && buffer && bufsize > 0) memcpy(fresh, buffer, bufsize);
    delete[] buffer;
    buffer = fresh;
    bufsize = n;
  }
  if (mode != EXM_KEEP && buffer) memset(buffer, 0, bufsize);
  return true;
}

}  // namespace _EXMEM_

namespace QIROVA_CVCMN {

bool PathCat(char* out, int size, const char* dir, const char* name) {
  if (!out || !dir || !*dir || !name) return false;
  size_t dl = strlen(dir), nl = strlen(name);
  const char* first = dir;
  const char* second = name;
  const char* sep = "";
  size_t need;
  if (dir[dl - 1] == '/') {
    need = dl + nl + 1;
  } else if (name[0] == '/' || (name[0] == '~' && name[1] == '/')) {
    first = "";
    dl = 0;
    need = nl + 1;
  } else {
    sep = "/";
    need = dl + nl + 2;
  }
  if (size < 0 || static_cast<size_t>(size) < need) return false;
  memcpy(out, first, dl);
  memcpy(out + dl, sep, strlen(sep));
  memcpy(out + dl + strlen(sep), second, nl + 1);
  return true;
}

bool PathCatMem(_EXMEM_::CExpandMem& out, const char* dir, const char* name) {
  if (!dir || !name) return false;
  size_t need = strlen(dir) + strlen(name) + 2;
  if (need > INT_MAX / 2 || !out.reqsize(static_cast<int>(need), _EXMEM_::EXM_CLEAR)) return false;
  return PathCat(out.buf(), out.size(), dir, name);
}

const char* FileNamePart(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

namespace {

void FileSystemError(CCvError& err, int sysErr, const char* path) {
  err.SetErrorNo(CVE_FILESYSTEM);
  err.SetSysErrNo(sysErr);
  err.SetInfoString(path);
}

// Empties the directory open at dfd (consumed); never follows a link.
bool EmptyDirAt(int dfd, const char* path, CCvError& err) {
  DIR* d = Px().fdopendir(dfd);
  if (!d) {
    int e = errno;
    Px().close(dfd);
    FileSystemError(err, e, path);
    return false;
  }
  bool ok = true;
  while (ok) {
    errno = 0;
    struct dirent* ent = readdir(d);
    if (!ent) break;
    const char* n = ent->d_name;
    if (!*n || strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
    _EXMEM_::CExpandMem sub;
    if (!PathCatMem(sub, path, n)) {
      err.SetErrorNo(CVE_MEMORY);
      ok = false;
      break;
    }
    struct stat st;
    if (Px().fstatat(dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      FileSystemError(err, errno, sub.buf());
      ok = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      int cfd = Px().openat(dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
      if (cfd < 0) {
        FileSystemError(err, errno, sub.buf());
        ok = false;
        break;
      }
      if (!EmptyDirAt(cfd, sub.buf(), err)) {
        ok = false;
        break;
      }
      // A directory with a file system mounted on it (EBUSY) stays, emptied.
      if (Px().unlinkat(dirfd(d), n, AT_REMOVEDIR) != 0 && errno != EBUSY) {
        FileSystemError(err, errno, sub.buf());
        ok = false;
      }
    } else if (Px().unlinkat(dirfd(d), n, 0) != 0) {
      FileSystemError(err, errno, sub.buf());
      ok = false;
    }
  }
  closedir(d);
  return ok;
}

}  // namespace

bool RemoveDirectory(const char* path, bool removeSelf, CCvError& err) {
  err.SetStage(11);
  if (!path || !*path) {
    err.SetErrorNo(CVE_INTERNAL);
    return false;
  }
  int dfd = Px().open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (dfd < 0) {
    FileSystemError(err, errno, path);
    return false;
  }
  if (!EmptyDirAt(dfd, path, err)) return false;
  if (removeSelf && Px().rmdir(path) != 0) {
    FileSystemError(err, errno, path);
    return false;
  }
  return true;
}

namespace {

PATHTYPE TypeOf(int rc, const struct stat& st) {
  if (rc != 0) {
    if (errno == ENOENT) return PT_NOTEXIST;
    if (errno == EACCES) return PT_DENIED;
    return PT_ERROR;
  }
  if (S_ISDIR(st.st_mode)) return PT_DIR;
  if (S_ISREG(st.st_mode)) return PT_FILE;
  if (S_ISLNK(st.st_mode)) return PT_LINK;
  if (S_ISCHR(st.st_mode)) return PT_CHR;
  if (S_ISBLK(st.st_mode)) return PT_BLK;
  if (S_ISFIFO(st.st_mode)) return PT_FIFO;
  if (S_ISSOCK(st.st_mode)) return PT_SOCK;
  return PT_OTHER;
}

}  // namespace

PATHTYPE GetPathType(const char* path) {
  if (!path) return PT_ERROR;
  struct stat st;
  int rc = Px().lstat(path, &st);
  return TypeOf(rc, st);
}

PATHTYPE GetPathTargetType(const char* path) {
  if (!path) return PT_ERROR;
  struct stat st;
  int rc = Px().stat(path, &st);
  if (rc != 0 && errno == ELOOP) return PT_LINK;
  return TypeOf(rc, st);
}

bool SeparatePath(const char* path, _EXMEM_::CExpandMem& dir, _EXMEM_::CExpandMem& name) {
  if (!path) return false;
  const char* base = FileNamePart(path);
  int dl = static_cast<int>(base - path);
  int nl = static_cast<int>(strlen(base));
  if (!dir.reqsize(dl + 1, _EXMEM_::EXM_CLEAR) || !name.reqsize(nl + 1, _EXMEM_::EXM_CLEAR)) {
    return false;
  }
  memcpy(dir.buf(), path, dl);
  memcpy(name.buf(), base, nl);
  return true;
}

bool MoveFiles(const char* from, const char* to, CCvError& err) {
  err.SetStage(10);
  DIR* d = Px().opendir(from);
  if (!d) {
    FileSystemError(err, errno, from);
    return false;
  }
  bool ok = true;
  while (struct dirent* ent = readdir(d)) {
    const char* n = ent->d_name;
    if (!*n || strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
    _EXMEM_::CExpandMem src, dst;
    if (!PathCatMem(src, from, n) || !PathCatMem(dst, to, n)) {
      err.SetErrorNo(CVE_MEMORY);
      ok = false;
      break;
    }
    PATHTYPE t = GetPathType(src.buf());
    if (t == PT_LINK) continue;
    if (t == PT_DIR) {
      if (strcmp(src.buf(), to) == 0) continue;
      if (Px().mkdir(dst.buf(), 0766) != 0 && errno != EEXIST) {
        FileSystemError(err, errno, dst.buf());
        ok = false;
        break;
      }
      if (!MoveFiles(src.buf(), dst.buf(), err)) {
        ok = false;
        break;
      }
    } else if (CopyFile(src.buf(), dst.buf(), false) != 0) {
      FileSystemError(err, errno, dst.buf());
      ok = false;
      break;
    }
  }
  closedir(d);
  return ok;
}

COPYRESULT CopyData(int in, int out, uint64_t largest) {
  char block[4096];
  uint64_t copied = 0;
  for (;;) {
    const ssize_t n = ReadFd(in, block, sizeof block);
    if (n < 0) return COPY_READFAILED;
    if (n == 0) return COPY_OK;
    copied += static_cast<uint64_t>(n);
    if (copied > largest) return COPY_TOOLARGE;
    if (WriteFd(out, block, static_cast<size_t>(n)) != n) return COPY_WRITEFAILED;
  }
}

// Sizes of users' files are judged in full, also in the 32-bit build.
static_assert(sizeof(off_t) == 8, "the tool needs 64-bit file offsets");

FsIdentity UserIdentity(const char* name, long uid, long gid) {
  FsIdentity id;
  id.uid = uid;
  id.gid = gid;
  if (uid < 0 || gid < 0) return id;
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

// Whether the user could have put names into the directory open at dfd (st:
// its status): he owns it (and may give himself any rights), its mode lets
// his class (owner, one of his groups, others) write and search, or the
// kernel says he may (an access list). A sticky bit does not help: it keeps
// him from removing others' names, not from adding his own (a new name of a
// file, a rename).
bool UserCanChange(int dfd, const struct stat& st, const FsIdentity& as) {
  if (st.st_uid == static_cast<uid_t>(as.uid)) return true;
  bool inGroup = st.st_gid == static_cast<gid_t>(as.gid);
  for (gid_t g : as.groups) inGroup = inGroup || g == st.st_gid;
  const mode_t bits = inGroup ? st.st_mode >> 3 : st.st_mode;
  if ((bits & (S_IWOTH | S_IXOTH)) == (S_IWOTH | S_IXOTH)) return true;
  int r, e;
  {
    CAsUser user(&as);
    if (!user.Ok()) return true;
    r = Px().faccessat(dfd, ".", W_OK | X_OK, AT_EACCESS);
    e = errno;
  }
  if (r == 0) return true;
  if (e == EACCES) return false;
  // A read-only mount or an unchangeable directory keeps the kernel from
  // saying what an access list grants; its group bits bound it. Any other
  // failure leaves the question open: as if he could.
  if (e == EROFS || e == EPERM) return (st.st_mode & S_IWGRP) != 0;
  return true;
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
  for (const char* p = path + n; *p;) {
    const char* end = strchrnul(p, '/');
    if (end > p) names.emplace_back(p, static_cast<size_t>(end - p));
    p = *end ? end + 1 : end;
  }
  for (size_t i = 1; i + 1 < names.size(); ++i) {
    if (names[i] == "." || names[i] == "..") return false;
  }
  return names.size() >= 2;
}

}  // namespace

int OpenUsersFile(const char* path, const UsersTree& tree, uint64_t largest, USERFILE& why,
                  uint64_t* size) {
  std::vector<std::string> names;
  if (!NamesBelow(path, tree.top, names)) {
    errno = EINVAL;
    why = UF_FAILED;
    return -1;
  }
  const FsIdentity* as = tree.as;
  const bool another = IsAnother(as);
  const bool forUser = as && as->uid >= 0;
  // Names are opened with his identity from here on; before, as root.
  bool his = !another;
  int dfd = AT_FDCWD;
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const int flags = O_RDONLY | O_CLOEXEC | (i > 0 ? O_NOFOLLOW : 0) |
                      (last ? O_NONBLOCK : O_DIRECTORY);
    const char* name = names[i].c_str();
    int fd = OpenAs(his ? as : nullptr, dfd, name, flags);
    // Root may not open it (a network file system maps root to another user).
    if (fd < 0 && !his && (errno == EACCES || errno == EPERM)) {
      his = true;
      fd = OpenAs(as, dfd, name, flags);
    }
    bool opened = fd >= 0;
    struct stat st;
    if (opened) fd = StatOpen(fd, st);
    // A second name may be one he made while he could change its directory.
    if (fd >= 0 && last && !his && S_ISREG(st.st_mode) && st.st_nlink > 1) {
      Px().close(fd);
      his = true;
      fd = OpenAs(as, dfd, name, flags);
      opened = fd >= 0;
      if (opened) fd = StatOpen(fd, st);
    }
    const int e = errno;
    if (dfd != AT_FDCWD) Px().close(dfd);
    if (fd < 0) {
      // A link or a file where a directory should be is nothing of his.
      why = opened ? UF_FAILED : !last && e == ENOTDIR ? UF_REFUSED : WhyNot(e, his && forUser);
      errno = e;
      return -1;
    }
    if (last) return Judge(fd, st, largest, why, size);
    if (!his) his = UserCanChange(fd, st, *as);
    dfd = fd;
  }
  errno = EINVAL;  // not reached: the last name returns
  why = UF_FAILED;
  return -1;
}

int OpenUsersFile(const char* path, long uid, uint64_t largest, USERFILE& why, uint64_t* size) {
  FsIdentity id;
  id.uid = uid;
  int fd = -1;
  {
    CAsUser user(&id);
    if (user.Ok()) fd = Px().open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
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

std::string ParentDir(const char* path) {
  std::string parent = path ? path : "";
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const size_t slash = parent.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : parent.substr(0, slash);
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

int CopyFile(const char* from, const char* to, bool overwrite) {
  int in = Px().open(from, O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return -1;
  int out = Px().open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (overwrite ? 0 : O_EXCL), 0644);
  if (out < 0) {
    int e = errno;
    Px().close(in);
    errno = e;
    return -1;
  }
  bool ok = CopyData(in, out) == COPY_OK;
  int e = errno;
  Px().close(in);
  if (Px().close(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    Px().unlink(to);
    errno = e;
    return -1;
  }
  return 0;
}

bool GetZenNumStr(int number, char* out, int size) {
  int digits = number < 0 ? 0 : 1;
  for (int v = number; v >= 10; v /= 10) ++digits;
  if (!out || size < digits * 2 + 1) return false;
  for (int i = digits - 1, v = number; i >= 0; --i, v /= 10) {
    out[i * 2] = static_cast<char>(0xA3);
    out[i * 2 + 1] = static_cast<char>(0xB0 + v % 10);
  }
  out[digits * 2] = '\0';
  return true;
}

int fPrintfL(FILE* stream, const char* format, ...) {
  char text[4097];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, 4096, format ? format : "", ap);
  va_end(ap);
  char* converted = nullptr;
  if (!Cvcnv_EucToLocale(text, &converted, nullptr, nullptr) || !converted) return 0;
  int r;
  {
    // A terminal or pipe that takes nothing more must not keep a run from being stopped.
    CStopAtOnce atOnce;
    r = fprintf(stream, "%s", converted);
  }
  free(converted);
  return r;
}

bool CreateWorkDir(QIROVA_CVARG::CArgument& arg) {
  static char work[32];
  if (arg.generation != QIROVA_CVARG::GEN_QIRO8) return true;
  strcpy(work, kWorkTemplate);
  // mkdtemp makes the name and the 0700 directory in one step, so the run
  // only ever works in a directory it created itself.
  if (!Px().mkdtemp(work)) {
    work[0] = '\0';
    arg.workDir = nullptr;
    return false;
  }
  arg.workDir = work;
  return true;
}

bool CreateTargetDir(const QIROVA_CVARG::CArgument& arg) {
  if (arg.selection == QIROVA_CVARG::SEL_CURRENT || arg.newDir) return true;
  CCvError own;
  RemoveDirectory(kStagingRoot, false, own);
  if (Px().mkdir(kStagingRoot, 0755) != 0) return false;
  Px().chmod(kStagingRoot, 0755);
  return true;
}

bool CheckLocale() {
  char* out = nullptr;
  uint32_t lost = 0;
  int ok = Cvcnv_EucToLocale(LOCALE_CHECK, &out, nullptr, &lost);
  // A character replaced by the substitution text means the code areas or the
  // locale cannot show Japanese either.
  bool good = ok && out && *out && !(lost & 1);
  free(out);
  return good;
}

bool CheckExcuteUser(CCvError& err) {
  err.SetStage(1);
  if (geteuid() == 0) return true;
  err.SetErrorNo(CVE_NOTROOT);
  return false;
}

bool CheckCVTExist(CCvError& err) {
  // No link is followed and nothing is truncated: the content is never used.
  int fd = Px().open(kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    err.SetErrorNo(CVE_FILESYSTEM);
    err.SetSysErrNo(errno);
    return false;
  }
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;
  if (Px().fcntl(fd, F_SETLK, &lk) != 0) {
    err.SetErrorNo(CVE_RUNNING);
    Px().close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the lock lasts until the process ends
}

bool CheckOrgFile(const QIROVA_CVARG::CArgument& arg, CCvError& err) {
  const char* names[] = {kOriginalAen, kOriginalSty};
  int count = arg.key == QIROVA_CVARG::CHOICE_ON ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    _EXMEM_::CExpandMem path;
    if (!PathCatMem(path, kOriginalDir, names[i])) {
      err.SetErrorNo(CVE_MEMORY);
      return false;
    }
    if (GetPathType(path.buf()) != PT_FILE) {
      err.SetErrorNo(CVE_NOORIGINAL);
      return false;
    }
  }
  return true;
}

bool GetSysDicPath(_EXMEM_::CExpandMem& out) {
  if (!out.reqsize(static_cast<int>(strlen(kSysDicDir)) + 1, _EXMEM_::EXM_CLEAR)) return false;
  strcpy(out.buf(), kSysDicDir);
  return true;
}

bool RunProgram(const char* path, const char* name, const char* arg1, const char* arg2) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ReleaseStopSignals();
    setenv("LANG", "ja", 1);
    int nul = Px().open("/dev/null", O_WRONLY, 0);
    if (nul < 0 || dup2(nul, 1) < 0) _exit(126);
    if (nul != 1) Px().close(nul);
    execl(path, name, arg1, arg2, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  const pid_t w = WaitForChild(pid, &status);
  return w == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace QIROVA_CVCMN
