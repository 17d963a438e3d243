// The engine's file functions in qirovaae: every call goes to the file I/O
// manager (none while the module releases what it made: port/dfile.h). The
// module's open-file table refuses a second open of a file while either side
// writes, and every handle takes a lock over the whole file so that other
// processes, and the other engine module in this one, see it in use. The
// locks belong to the handle's open file description, so closing another
// descriptor of the file (in either module) leaves them; a file system that
// has no such locks gets record locks of the process instead.
#include "port/dfile.h"

#include "dopentable.h"
#include "dplatcommon.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if __has_include("qiropath.h")
#include "qiropath.h"
#else
extern "C" const char* GetQiroSystemdicDir(void);
#endif

// System dictionary directories of the older server, accepted as link targets.
const char* g_pSysDicPath = "/usr/lib/locale/ja/qiroserver/systemdic/";
const char* g_pSysLinkPath = "/var/locale/ja/qiroserver/systemdic/";

namespace {

constexpr int kMaxLinkSteps = 20;
// Names a temporary file is tried under before its create gives up.
constexpr int kTempAttempts = 16;

// Refuses a name: EACCES, or the errno that says it holds no plain file.
int Deny(int notPlain = 0) {
  errno = notPlain != 0 ? notPlain : EACCES;
  return 0;
}

int HandleFd(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }
void* FdHandle(int fd) { return reinterpret_cast<void*>(static_cast<intptr_t>(fd)); }

const char* Str(const unsigned char* s) { return reinterpret_cast<const char*>(s); }

bool StartsWith(const char* s, const char* prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Whole-file (length 0) or range lock of the descriptor's open file
// description, without waiting unless `wait`. Where the file system refuses
// such locks (EINVAL), the same lock as a record lock of the process.
int SetLock(NSIO_MNG* mng, int fd, short type, off_t start, off_t length, bool wait = false) {
  struct flock lk;
  for (int cmd : {wait ? F_OFD_SETLKW : F_OFD_SETLK, wait ? F_SETLKW : F_SETLK}) {
    memset(&lk, 0, sizeof lk);
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    lk.l_start = start;
    lk.l_len = length;
    if (mng->Nsio_fcntl(fd, cmd, &lk) == 0) return 0;
    if (errno != EINVAL) break;
  }
  return -1;
}

short LockType(const QrOpenFile* file) { return file->writes ? F_WRLCK : F_RDLCK; }

// Records a new handle on a file whose lock is already held; closes the
// descriptor when the record cannot be made.
int AddHandle(QrOpenFile* file, NSIO_MNG* mng, int fd, void** handle) {
  if (!QrOpenAddHandle(file, mng, fd)) {
    ErrnoKeeper keep;
    mng->Nsio_close(fd);
    return 0;
  }
  *handle = FdHandle(fd);
  return 1;
}

// --- admission ----------------------------------------------------------------

// Follows links from `path` as the admission check does (unless !follow,
// when a link is refused as one). On success fills *st with the admitted
// file's status, *resolved (heap) and *resolvedKind with the file to open,
// *viaLink with whether that name is itself a link to follow, and answers its
// st_mode; 0 otherwise, *notPlain then the errno that says what the name
// leads to when only that refuses it (NotPlainFileErrno), else 0.
uint32_t ResolveAdmitted(const char* path, char* userPath, struct stat* st, NSIO_MNG* mng, NSIO_FLAG kind,
                         char** resolved, NSIO_FLAG* resolvedKind, bool* viaLink, int* notPlain, bool follow = true) {
  *resolved = nullptr;
  *viaLink = false;
  *notPlain = 0;
  if (!Nsio_Reachable(mng) || !dUserPathCheck(reinterpret_cast<const unsigned char*>(path), userPath)) return 0;
  if (mng->Nsio_lstat(kind, path, st) != 0) return 0;
  if (!follow && !S_ISREG(st->st_mode)) {
    *notPlain = NotPlainFileErrno(st->st_mode);
    return 0;
  }

  char* current = strdup(path);
  if (!current) return 0;
  for (int step = 1; S_ISLNK(st->st_mode); step++) {
    if (step >= kMaxLinkSteps) {
      free(current);
      return 0;
    }
    // A link stands for the file of the same name in the system dictionary
    // directory; its own target is never read.
    const char* dir = GetQiroSystemdicDir();
    if (!dir) dir = "";
    const char* base = BaseName(current);
    size_t dlen = strlen(dir), blen = strlen(base);
    char* candidate = static_cast<char*>(malloc(dlen + blen + 1));
    if (!candidate) {
      free(current);
      return 0;
    }
    memcpy(candidate, dir, dlen);
    memcpy(candidate + dlen, base, blen + 1);
    if (!dUserPathCheck(reinterpret_cast<const unsigned char*>(candidate), userPath) &&
        !StartsWith(candidate, g_pSysDicPath) && !StartsWith(candidate, g_pSysLinkPath)) {
      free(candidate);
      free(current);
      return 0;
    }
    kind = NSIO_SYSTEM;
    if (strcmp(candidate, current) == 0) {
      // The system dictionary is itself a symbolic link (as packages install
      // them): take the status of what it points to. Only a local file can be
      // followed; the desktop's operations have no stat.
      free(candidate);
      bool local;
      {
        std::lock_guard<std::recursive_mutex> g(mng->lock);
        local = !(mng->fopTable && (mng->flags & 1) && mng->systemContext);
      }
      if (!local || Nsio_Posix().stat(current, st) != 0) {
        free(current);
        return 0;
      }
      *viaLink = true;
      break;
    }
    if (mng->Nsio_lstat(kind, candidate, st) != 0) {
      free(candidate);
      free(current);
      return 0;
    }
    free(current);
    current = candidate;
  }

  if (!dUserPathCheck(reinterpret_cast<const unsigned char*>(current), userPath)) {
    if (!StartsWith(current, g_pSysDicPath) && !StartsWith(current, g_pSysLinkPath)) {
      free(current);
      return 0;
    }
    st->st_mode &= ~static_cast<mode_t>(0222);
  }
  if (!S_ISREG(st->st_mode)) {
    free(current);
    *notPlain = NotPlainFileErrno(st->st_mode);
    return 0;
  }
  *resolved = current;
  *resolvedKind = kind;
  return static_cast<uint32_t>(st->st_mode);
}

// dLinkPathCheck, with *notPlain as ResolveAdmitted leaves it.
uint32_t LinkPathCheck(const unsigned char* path, char* userPath, struct stat* out, NSIO_MNG* mng,
                       NSIO_FLAG kind, int* notPlain) {
  *notPlain = 0;
  if (!path) return 0;
  struct stat st;
  char* resolved;
  NSIO_FLAG resolvedKind;
  bool viaLink;
  uint32_t mode =
      ResolveAdmitted(Str(path), userPath, &st, mng, kind, &resolved, &resolvedKind, &viaLink, notPlain);
  if (!mode) return 0;
  free(resolved);
  if (out) *out = st;
  return mode;
}

}  // namespace

// --- path checks -----------------------------------------------------------------

int dUserPathCheck(const unsigned char* path, char* userPath) {
  if (!path || !userPath) return 0;
  return strncmp(Str(path), userPath, strlen(userPath)) == 0 ? 1 : 0;
}

uint32_t dLinkPathCheck(const unsigned char* path, char* userPath, struct stat* out,
                        NSIO_MNG* mng, NSIO_FLAG kind) {
  int notPlain;
  return LinkPathCheck(path, userPath, out, mng, kind, &notPlain);
}

// --- open, create, close -----------------------------------------------------------

namespace {

// dOpenFile, and with !follow dOpenPlainFile.
int OpenAdmitted(const unsigned char* name, uint32_t access, void** handle, char* userPath, NSIO_MNG* mng,
                 NSIO_FLAG kind, bool follow) {
  if (!name || !handle || !Nsio_Reachable(mng)) return Deny();
  *handle = nullptr;
  // Owner permission bits the access needs, and the open flags.
  bool writes = access == qiro::kAccessReadWrite || access == qiro::kAccessWrite;
  int oflag = access == qiro::kAccessReadWrite ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  mode_t need = access == qiro::kAccessReadWrite ? 0600 : writes ? 0200 : 0400;

  struct stat st;
  char* path;
  NSIO_FLAG pathKind;
  bool viaLink;
  int notPlain;
  uint32_t mode = ResolveAdmitted(Str(name), userPath, &st, mng, kind, &path, &pathKind, &viaLink, &notPlain, follow);
  if (!mode) return Deny(notPlain);
  if ((mode & need) != need) {
    free(path);
    return Deny();
  }

  QrOpenTableLock guard;
  QrOpenFile* node = QrOpenClaim(Str(name), &st, writes);
  if (!node) {
    free(path);
    return 0;
  }
  QrOpenSetId(node, st);

  // Open what the check admitted; a name that was a plain file then must not
  // have become a link since, nor anything else but a plain file (the
  // manager's open refuses it at once).
  int fd = mng->Nsio_open(pathKind, path, oflag | (viaLink ? 0 : O_NOFOLLOW), 0);
  free(path);
  if (fd < 0) {
    ErrnoKeeper keep;
    QrOpenDropIfUnused(node);
    return 0;
  }
  if (SetLock(mng, fd, LockType(node), 0, 0) != 0) {
    ErrnoKeeper keep;
    mng->Nsio_close(fd);
    QrOpenDropIfUnused(node);
    return 0;
  }
  return AddHandle(node, mng, fd, handle);
}

}  // namespace

int dOpenFile(const unsigned char* name, uint32_t access, uint32_t, void** handle, char* userPath, NSIO_MNG* mng,
              NSIO_FLAG kind) {
  return OpenAdmitted(name, access, handle, userPath, mng, kind, true);
}

int dOpenPlainFile(const unsigned char* name, uint32_t access, void** handle, char* userPath, NSIO_MNG* mng,
                   NSIO_FLAG kind) {
  return OpenAdmitted(name, access, handle, userPath, mng, kind, false);
}

namespace {

// Creates name and opens it for writing. An existing plain file is emptied,
// unless `exclusive`, where any existing name (a link too) fails with EEXIST.
int CreateFileAt(const unsigned char* name, void** handle, char* userPath, NSIO_MNG* mng, NSIO_FLAG kind,
                 bool exclusive) {
  if (!name || !handle || !Nsio_Reachable(mng)) return Deny();
  *handle = nullptr;
  if (!dUserPathCheck(name, userPath)) return Deny();

  // The directory must exist and let its owner write.
  const char* n = Str(name);
  const char* slash = strrchr(n, '/');
  char* dir = slash ? strndup(n, static_cast<size_t>(slash - n) + 1) : strdup("./");
  if (!dir) return Deny();
  struct stat st;
  int ok = mng->Nsio_lstat(kind, dir, &st);
  free(dir);
  if (ok != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & 0200)) return Deny();

  // An existing name must be a plain file: never write through a link.
  bool exists = mng->Nsio_lstat(kind, n, &st) == 0;
  if (exists && exclusive) {
    errno = EEXIST;
    return 0;
  }
  if (exists && !S_ISREG(st.st_mode)) return Deny(NotPlainFileErrno(st.st_mode));

  QrOpenTableLock guard;
  QrOpenFile* node = QrOpenClaim(n, exists ? &st : nullptr, true);
  if (!node) return 0;

  // Open without emptying, lock, and only then empty: a file another process
  // holds keeps its contents. An empty file is left as it is: truncating it
  // changes nothing, yet on ext4 makes its close write its data out at once.
  int fd = mng->Nsio_open(kind, n, O_RDWR | O_CREAT | O_NOFOLLOW | (exclusive ? O_EXCL : 0), 0600);
  if (fd < 0) {
    ErrnoKeeper keep;
    QrOpenDropIfUnused(node);
    return 0;
  }
  if (SetLock(mng, fd, F_WRLCK, 0, 0) != 0 ||
      (mng->Nsio_lseek(fd, 0, SEEK_END) != 0 &&
       (mng->Nsio_ftruncate(fd, 0) != 0 || mng->Nsio_lseek(fd, 0, SEEK_SET) != 0))) {
    ErrnoKeeper keep;
    mng->Nsio_close(fd);
    QrOpenDropIfUnused(node);
    return 0;
  }
  if (mng->Nsio_lstat(kind, n, &st) == 0 && S_ISREG(st.st_mode)) QrOpenSetId(node, st);
  return AddHandle(node, mng, fd, handle);
}

}  // namespace

int dCreateFile(const unsigned char* name, void** handle, char* userPath, NSIO_MNG* mng,
                NSIO_FLAG kind, uint32_t) {
  return CreateFileAt(name, handle, userPath, mng, kind, false);
}

int dCreateNewFile(const unsigned char* name, void** handle, char* userPath, NSIO_MNG* mng,
                   NSIO_FLAG kind) {
  return CreateFileAt(name, handle, userPath, mng, kind, true);
}

int dCreateTempFile(const unsigned char* name, unsigned char* out, void** handle, char* userPath, NSIO_MNG* mng,
                    NSIO_FLAG kind) {
  if (!name || !out || !handle) return Deny();
  // A name another process took (or took from under this one before its lock
  // was held: a dead writer's file being swept) is passed over for another.
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    QrTempName(name, out);
    if (!CreateFileAt(out, handle, userPath, mng, kind, true)) {
      if (errno == EEXIST || errno == EAGAIN) continue;
      return 0;
    }
    if (QrStillNamed(mng, kind, Str(out), HandleFd(*handle))) return 1;
    dCloseFile(*handle, mng);
    *handle = nullptr;
    errno = EEXIST;
  }
  return 0;
}

int dCloseFile(void* handle, NSIO_MNG* mng) {
  if (!handle) return 1;
  if (!mng) return 0;
  int fd = HandleFd(handle);
  QrOpenTableLock guard;
  bool known = false;
  QrOpenFile* node = QrOpenRelease(mng, fd, &known);
  // While the module releases what it made the manager may be gone: the
  // handle is forgotten (the host's manager closes it when freed), and the
  // file's other handles, in the same managers, are left as they are.
  if (Cmunl_Releasing()) return known ? 1 : 0;
  int closed = mng->Nsio_close(fd);
  if (node) {
    // Where the file has record locks, closing any descriptor of it dropped
    // them: take the whole-file lock again on a handle still open (with
    // locks of the open file description, that handle holds it already).
    ErrnoKeeper keep;
    SetLock(node->handles->mng, node->handles->fd, LockType(node), 0, 0);
  }
  return closed == 0 && known ? 1 : 0;
}

// --- per-handle calls --------------------------------------------------------------

int dSetFilePointer(void* handle, uint32_t distance, uint32_t method, uint32_t* newPos,
                    NSIO_MNG* mng) {
  if (!Nsio_Reachable(mng)) return 0;
  // From the start the distance is unsigned; from the current position or the
  // end it is a signed 32-bit value.
  long offset = method == DFILE_BEGIN ? static_cast<long>(distance)
                                      : static_cast<long>(static_cast<int32_t>(distance));
  int whence;
  switch (method) {
    case DFILE_BEGIN: whence = SEEK_SET; break;
    case DFILE_CURRENT: whence = SEEK_CUR; break;
    case DFILE_END: whence = SEEK_END; break;
    default: errno = EINVAL; return 0;
  }
  int fd = HandleFd(handle);
  long pos = mng->Nsio_lseek(fd, offset, whence);
  if (pos < 0) return 0;
  if (static_cast<uint64_t>(pos) > UINT32_MAX) {
    errno = EOVERFLOW;
    return 0;
  }
  if (newPos) *newPos = static_cast<uint32_t>(pos);
  return 1;
}

// Exactly n bytes or failure: an end of the file before them fails, a full disk fails with ENOSPC.
int dReadFile(void* handle, unsigned char* buf, uint32_t n, NSIO_MNG* mng) {
  if (!Nsio_Reachable(mng) || (!buf && n)) return 0;
  int fd = HandleFd(handle);
  return ReadAll(n, [&](size_t done) { return mng->Nsio_read(fd, buf + done, n - done); }) == ssize_t(n) ? 1 : 0;
}

int dWriteFile(void* handle, const unsigned char* buf, uint32_t n, NSIO_MNG* mng) {
  if (!Nsio_Reachable(mng) || (!buf && n)) return 0;
  int fd = HandleFd(handle);
  return WriteAll(n, [&](size_t done) { return mng->Nsio_write(fd, buf + done, n - done); }) == ssize_t(n) ? 1 : 0;
}

int dReadFileAt(void* handle, uint32_t offset, unsigned char* buf, uint32_t n, NSIO_MNG* mng) {
  if (!Nsio_Reachable(mng) || (!buf && n)) return 0;
  int fd = HandleFd(handle);
  return ReadAll(n, [&](size_t done) {
           return mng->Nsio_pread(fd, buf + done, n - done, static_cast<long>(offset) + static_cast<long>(done));
         }) == ssize_t(n)
             ? 1
             : 0;
}

int dWriteFileAt(void* handle, uint32_t offset, const unsigned char* buf, uint32_t n, NSIO_MNG* mng) {
  if (!Nsio_Reachable(mng) || (!buf && n)) return 0;
  int fd = HandleFd(handle);
  return WriteAll(n, [&](size_t done) {
           return mng->Nsio_pwrite(fd, buf + done, n - done, static_cast<long>(offset) + static_cast<long>(done));
         }) == ssize_t(n)
             ? 1
             : 0;
}

int dFlushFileBuf(void* handle, NSIO_MNG* mng) {
  if (!Nsio_Reachable(mng)) return 0;
  return mng->Nsio_fsync(HandleFd(handle)) == 0 ? 1 : 0;
}

int dSetEndOfFile(void* handle, uint32_t length, NSIO_MNG* mng) {
  if (!Nsio_Reachable(mng)) return 0;
  return mng->Nsio_ftruncate(HandleFd(handle), static_cast<long>(length)) == 0 ? 1 : 0;
}

// Range locks in the manner of lockf: exclusive, waiting until granted. The
// file position is not moved (the range is given from the start of the file).
int dLockFile(void* handle, uint32_t offset, uint32_t length, NSIO_MNG* mng) {
  if (!Nsio_Reachable(mng)) return 0;
  return SetLock(mng, HandleFd(handle), F_WRLCK, static_cast<off_t>(offset),
                 static_cast<off_t>(length), true) == 0
             ? 1
             : 0;
}

int dUnlockFile(void* handle, uint32_t offset, uint32_t length, NSIO_MNG* mng) {
  if (!Nsio_Reachable(mng)) return 0;
  int fd = HandleFd(handle);
  QrOpenTableLock guard;
  if (SetLock(mng, fd, F_UNLCK, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0)
    return 0;
  // The unlock also removed that range of the lock taken at open: put it back.
  QrOpenFile* node = QrOpenFind(mng, fd);
  if (node && SetLock(mng, fd, LockType(node), static_cast<off_t>(offset),
                      static_cast<off_t>(length)) != 0)
    return 0;
  return 1;
}

// --- file information --------------------------------------------------------------

int dFindFirstFile(const unsigned char* path, tagFILEINFO* info, void**, char* userPath,
                   NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!path || !info) return Deny();
  info->attributes = 0;
  struct stat st;
  int notPlain;
  uint32_t mode = LinkPathCheck(path, userPath, &st, mng, kind, &notPlain);
  if (!mode) return Deny(notPlain);
  uint32_t attr = FILEINFO_ATTR_READONLY;
  if (mode & 0700) attr |= FILEINFO_ATTR_NORMAL;
  if (mode & 0200) attr &= ~FILEINFO_ATTR_READONLY;
  info->attributes = attr;
  info->writeTimeHigh = 0;
  info->writeTimeLow = Nsio_TimeWord(st.st_mtim.tv_sec);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  info->sizeHigh = static_cast<uint32_t>(size >> 32);
  info->sizeLow = static_cast<uint32_t>(size);
  return 1;
}

int dFindClose(void*) { return 1; }

int dDeleteFile(const unsigned char* name, char* userPath, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!name || !dUserPathCheck(name, userPath)) return Deny();
  return QrRemoveFile(mng, kind, Str(name));
}

int dMoveFile(const unsigned char* from, const unsigned char* to, char* userPath, NSIO_MNG* mng,
              NSIO_FLAG kind, int replace) {
  if (!from || !to || !dUserPathCheck(from, userPath) || !dUserPathCheck(to, userPath)) return Deny();
  return QrRenameFile(mng, kind, Str(from), Str(to), replace != 0);
}

int dCheckMoveTarget(const unsigned char* name, char* userPath, NSIO_MNG* mng, NSIO_FLAG kind, int replace) {
  if (!name || !dUserPathCheck(name, userPath)) return Deny();
  return QrRenameTargetFree(mng, kind, Str(name), replace != 0);
}

int dFlushDirectory(const unsigned char* name, NSIO_MNG* mng, NSIO_FLAG kind) {
  return name && Nsio_Reachable(mng) && mng->Nsio_syncdir(kind, Str(name)) == 0 ? 1 : 0;
}

int dGetNameAccess(const unsigned char* name, char* userPath, tagFILEACCESS* out, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!name || !dUserPathCheck(name, userPath)) {
    *out = tagFILEACCESS{};
    return Deny();
  }
  return QrNameAccess(mng, kind, name, out);
}

int dListDirectory(const unsigned char* name, char* userPath, void (*each)(const char* entry, void* ctx), void* ctx,
                   NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!name || !dUserPathCheck(name, userPath)) return Deny();
  return QrListDirectory(mng, kind, name, each, ctx);
}

int dGetFileId(const unsigned char* name, char* userPath, uint64_t* dev, uint64_t* ino, NSIO_MNG* mng,
               NSIO_FLAG kind) {
  struct stat st;
  if (!dLinkPathCheck(name, userPath, &st, mng, kind)) return 0;
  *dev = uint64_t(st.st_dev);
  *ino = uint64_t(st.st_ino);
  return 1;
}

int dGetDiskFreeSpace(const unsigned char* path, uint32_t* high, uint32_t* low) {
  uint64_t freeBytes = 0;
  if (!high || !low || !QrDiskFreeBytes(path, &freeBytes)) return 0;
  *high = static_cast<uint32_t>(freeBytes >> 32);
  *low = static_cast<uint32_t>(freeBytes);
  return 1;
}

int IsFileName(const unsigned char*) { return 0; }

void MakePath(unsigned char*, const unsigned char*, unsigned char*) {}
