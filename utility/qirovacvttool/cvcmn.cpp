/*
 * Gives the tool its shared groundwork: a growable buffer, path joining and splitting, copying and
 * emptying of directory trees, converted message output, start-up checks and the running of a
 * child program. Functions that take a CCvError leave an error number in it, and file-system
 * errors usually add errno and the path. Emptying goes from RemoveDirectory through
 * EmptyDirectoryAt into the recursive EmptyFor, which works on open descriptors. CreateWorkDir and
 * CheckCVTExist leave state behind for the rest of the process: a static path and a held lock.
 */
#include "cvcmn.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cvarg.h"
#include "cvcnv.h"
#include "cvstop.h"
#include "cvtmsg.h"
#include "cvtpaths.h"

namespace _EXMEM_ {

CExpandMem::~CExpandMem() { delete[] buffer; }

// Grows but does not shrink: a request for 100 bytes steps through 32 and 64 to 128. EXM_KEEP
// preserves the old bytes at the front, while any other mode wipes the whole buffer even when it
// was large enough. A pointer taken from buf() earlier is invalid after a call that grows.
bool CExpandMem::reqsize(int size, int mode) {
  if (size > bufsize) {
    // Sizes double from 32; a request beyond the largest int power of two fails.
    if (size > (1 << 30)) return false;
    int n = 32;
    while (n < size) n *= 2;
    // The old block is released only after the new one is ready, so a failed allocation leaves the
    // buffer as it was.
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

// "a/" with "b" and "a" with "b" both give "a/b". A name starting with "/" or "~/" replaces a dir
// that has no trailing slash, so "a" with "/b" gives "/b"; the slash test on dir comes first, so
// "a/" with "/b" gives "a//b". Nothing is written when size is too small for the result and its
// terminator.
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
  // The sign is tested first because a negative size would turn into a huge unsigned number in the
  // cast.
  if (size < 0 || static_cast<size_t>(size) < need) return false;
  memcpy(out, first, dl);
  memcpy(out + dl, sep, strlen(sep));
  memcpy(out + dl + strlen(sep), second, nl + 1);
  return true;
}

bool PathCatMem(_EXMEM_::CExpandMem& out, const char* dir, const char* name) {
  if (!dir || !name) return false;
  // Two extra bytes cover the longest form, with a separator and the terminator.
  size_t need = strlen(dir) + strlen(name) + 2;
  if (need > INT_MAX / 2 || !out.reqsize(static_cast<int>(need), _EXMEM_::EXM_CLEAR)) return false;
  return PathCat(out.buf(), out.size(), dir, name);
}

// The path must not be null; one ending in "/" yields an empty string.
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

}  // namespace

// With who 0 and owner 1000 the answer is 1000 when rootsAlone is set and -1 otherwise; with who
// 1000 only owner 1000 is accepted.
long EmptiedFor(long who, bool rootsAlone, uid_t owner) {
  if (static_cast<long>(owner) == who) return who;
  if (who == 0 && rootsAlone) return static_cast<long>(owner);
  return -1;
}

namespace {

// Names a directory an emptying leaves: the message, then its path, on
// standard error (as a file-system error names its path).
void SayKept(const char* path) {
  fPrintfL(stderr, "%s", ERR_KEPTDIR);
  fPrintfL(stderr, "%s\n", path);
}

// Empties the directory open at dfd (consumed) for who; whole is cleared
// when something stays.
bool EmptyFor(int dfd, const char* path, long who, bool rootsAlone, CCvError& err, bool& whole) {
  DIR* d = Px().fdopendir(dfd);
  if (!d) {
    // A failed fdopendir leaves the descriptor open, so it is closed here, with errno saved first.
    // After success closedir closes it.
    const int e = errno;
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
    // The link itself is examined, so a link to a directory is unlinked as a name and its target
    // stays untouched.
    if (Px().fstatat(dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      FileSystemError(err, errno, sub.buf());
      ok = false;
      break;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (Px().unlinkat(dirfd(d), n, 0) != 0) {
        FileSystemError(err, errno, sub.buf());
        ok = false;
      }
      continue;
    }
    // Judged on the descriptor: the name may have changed since.
    int cfd = Px().openat(dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (cfd < 0 || Px().fstat(cfd, &st) != 0) {
      FileSystemError(err, errno, sub.buf());
      if (cfd >= 0) Px().close(cfd);
      ok = false;
      break;
    }
    const long subFor = EmptiedFor(who, rootsAlone, st.st_uid);
    bool subWhole = true;
    if (subFor < 0) {
      Px().close(cfd);
      SayKept(sub.buf());
      subWhole = false;
    } else if (!EmptyFor(cfd, sub.buf(), subFor, false, err, subWhole)) {
      ok = false;
      break;
    }
    // A directory that kept something cannot be removed. Clearing whole carries this up level by
    // level, so the parents are kept too, without an error.
    if (!subWhole) {
      whole = false;
      continue;
    }
    // A directory with a file system mounted on it (EBUSY) stays, emptied.
    if (Px().unlinkat(dirfd(d), n, AT_REMOVEDIR) != 0 && errno != EBUSY) {
      FileSystemError(err, errno, sub.buf());
      ok = false;
    }
  }
  closedir(d);
  return ok;
}

}  // namespace

bool EmptyDirectoryAt(int dfd, const char* path, CCvError& err, long who, bool rootsAlone, bool* whole) {
  if (who == kOwnUser) who = static_cast<long>(geteuid());
  struct stat st;
  if (Px().fstat(dfd, &st) != 0) {
    FileSystemError(err, errno, path);
    Px().close(dfd);
    return false;
  }
  bool all = true, ok = true;
  // rootsAlone is left out on purpose for the top directory: its owner must be who itself.
  // Otherwise nothing is removed and the call still returns true, with *whole false.
  if (EmptiedFor(who, false, st.st_uid) != who) {
    Px().close(dfd);
    SayKept(path);
    all = false;
  } else {
    ok = EmptyFor(dfd, path, who, rootsAlone, err, all);
  }
  if (whole) *whole = all;
  return ok;
}

bool RemoveDirectory(const char* path, bool removeSelf, CCvError& err, long who) {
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
  bool whole = true;
  if (!EmptyDirectoryAt(dfd, path, err, who, false, &whole)) return false;
  // Skipped when something stayed, since rmdir would fail on the non-empty directory and turn a
  // permitted outcome into an error.
  if (removeSelf && whole && Px().rmdir(path) != 0) {
    FileSystemError(err, errno, path);
    return false;
  }
  return true;
}

namespace {

// Reads errno, so no other call may come between the stat call and this one. st is looked at only
// when rc is 0, as it is not filled in otherwise.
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
  // A loop of links has no target to classify, so it is reported as a link; a link whose target is
  // missing gives PT_NOTEXIST.
  if (rc != 0 && errno == ELOOP) return PT_LINK;
  return TypeOf(rc, st);
}

// The directory keeps its slash: "/a/b" splits into "/a/" and "b", and a bare "b" into "" and "b".
// The clearing in reqsize supplies both terminators, and it also means path must not lie in either
// buffer.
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

// Copies the tree below from into to and leaves the sources in place. Links are skipped and
// existing directories are merged, but a file that already exists at the destination stops the run
// of copies with an error.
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
      // When to lies directly inside from, descending into it would copy the destination into
      // itself. The comparison is textual, so both paths must be spelled alike.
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
    // Tested before the write, so out does not receive more than largest bytes. With largest 5000
    // and full reads of a 6000-byte file, 4096 bytes are written and the second block is refused;
    // the caller has to discard that partial output.
    if (copied > largest) return COPY_TOOLARGE;
    if (WriteFd(out, block, static_cast<size_t>(n)) != n) return COPY_WRITEFAILED;
  }
}

// Sizes of users' files are judged in full, also in the 32-bit build.
static_assert(sizeof(off_t) == 8, "the tool needs 64-bit file offsets");

// Trailing slashes are dropped first, so "/a/b/" gives "/a" and "a/" gives "."; null also gives
// ".".
std::string ParentDir(const char* path) {
  std::string parent = path ? path : "";
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const size_t slash = parent.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : parent.substr(0, slash);
}

int CopyFile(const char* from, const char* to, bool overwrite) {
  int in = Px().open(from, O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return -1;
  // Without overwrite an existing target fails with EEXIST and is left untouched, because the
  // unlink below is reached only once this open has succeeded.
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
  // A delayed write error may surface only at close, so it counts as a failed copy, unless an
  // earlier error is already being reported.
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

// Writes each decimal digit as a two-byte full-width EUC character. For 42, digits is 2, size must
// be at least 5, and the bytes are A3 B4 A3 B2 00. A negative number gives an empty string and
// true.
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

// The formatted text is treated as EUC and cut at 4095 bytes before conversion. When the
// conversion fails nothing is printed and 0 is returned.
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
    // Printed through "%s" so that a percent sign in the message is not read as a format.
    r = fprintf(stream, "%s", converted);
  }
  free(converted);
  return r;
}

bool CreateWorkDir(QIROVA_CVARG::CArgument& arg) {
  // Static because arg.workDir still points here after the return. The template is copied in
  // afresh on each use, since mkdtemp overwrites its X characters, and must fit in 32 bytes with
  // its terminator.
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
  // A length of 0 locks to the end of the file however long it is, so an empty file works too.
  lk.l_len = 0;
  // F_SETLK does not wait, so a second run is turned away at once. These locks belong to the
  // process and vanish when it closes any descriptor of the file, so the lock file must not be
  // opened and closed again later.
  if (Px().fcntl(fd, F_SETLK, &lk) != 0) {
    err.SetErrorNo(CVE_RUNNING);
    Px().close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the lock lasts until the process ends
}

bool CheckOrgFile(const QIROVA_CVARG::CArgument& arg, CCvError& err) {
  const char* names[] = {kOriginalAen, kOriginalSty};
  // The second file is required only when key is on. GetPathType does not follow links, so a link
  // in place of either file is refused.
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
  // Flushed before the fork so that pending text comes out ahead of what the program writes to
  // standard error, and the child inherits no unwritten output.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ReleaseStopSignals();
    setenv("LANG", "ja", 1);
    int nul = Px().open("/dev/null", O_WRONLY, 0);
    if (nul < 0 || dup2(nul, 1) < 0) _exit(126);
    // If descriptor 1 was closed, open may have returned 1 itself, and closing it would leave the
    // program without standard output.
    if (nul != 1) Px().close(nul);
    execl(path, name, arg1, arg2, static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the parent's exit handlers in the child, and the
    // nonzero status makes the parent return false.
    _exit(127);
  }
  int status = 0;
  const pid_t w = WaitForChild(pid, &status);
  return w == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace QIROVA_CVCMN
