// The engine's file functions in qirovadr, over the Win32-style layer.
//
// A failed call leaves a platform code in the last-error value for
// dConvertErrorCode: 2 missing file, 5 access denied, 32 in use (a refused
// second open or a lock held elsewhere), 80 exists, 31 anything else.
//
// The module's open-file table refuses a second open of a file while either
// side writes. A write open also takes a non-blocking write lock over the
// whole file, tied to its open file description: other processes and the
// locks of the other engine module (even in this process) see it, so no two
// writers ever hold one dictionary. Read opens take no lock.
#include "port/dfile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dopentable.h"
#include "port/dicerr.h"
#include "dplatcommon.h"
#include "drplatform.h"
#include "win32.h"

namespace {

// A number of the layer's last-error value, as one of this module's codes.
int FailWith(DWORD layerError) {
  switch (layerError) {
    case w32::ERROR_FILE_NOT_FOUND:
    case w32::ERROR_PATH_NOT_FOUND:
      return qiro::SetError(QR_PLAT_NOTFOUND);
    case w32::ERROR_ACCESS_DENIED:
      return qiro::SetError(QR_PLAT_DENIED);
    case w32::ERROR_SHARING_VIOLATION:
    case w32::ERROR_LOCK_VIOLATION:
      return qiro::SetError(QR_PLAT_INUSE);
    case w32::ERROR_FILE_EXISTS:
      return qiro::SetError(QR_PLAT_EXISTS);
    default:
      return qiro::SetError(QR_PLAT_OTHER);
  }
}

// The layer's error of its last failed call.
int FailFromLayer() { return FailWith(w32::GetLastError()); }

// A failed move (or a move that would fail), as the module's code.
int MoveFailed() { return qiro::SetError(errno == EEXIST ? QR_PLAT_EXISTS : QR_PLAT_OTHER); }

int HandleFd(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }

const char* Str(const unsigned char* s) { return reinterpret_cast<const char*>(s); }

// Whole-file write lock of the open file description, never waiting. A file
// system that knows no such locks gets a record lock instead.
bool WriteLock(NSIO_MNG* mng, int fd) {
  struct flock lk;
  std::memset(&lk, 0, sizeof lk);
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (mng->Nsio_fcntl(fd, F_OFD_SETLK, &lk) == 0) return true;
  if (errno != EINVAL) return false;
  std::memset(&lk, 0, sizeof lk);
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  return mng->Nsio_fcntl(fd, F_SETLK, &lk) == 0;
}

// Names a temporary file is tried under before its create gives up.
constexpr int kTempAttempts = 16;

// How OpenEntered opens a name.
enum class How {
  kFollow,     // an existing file, also through a link
  kPlain,      // an existing plain file of that very name
  kCreate,     // a plain file, made when missing and emptied once the lock is held
  kCreateNew,  // a plain file made now, where nothing of that name was
};

// Opens name through the manager (the layer's open knows neither exclusive
// creation nor a name that must not be a link), new files 0600, and enters
// it in the table. Only kFollow goes through a link. The manager's open of a
// local name takes only a plain file, never waiting on anything else there (a
// named pipe, a device).
int OpenEntered(const char* name, uint32_t access, How how, void** handle, NSIO_MNG* mng, NSIO_FLAG kind) {
  const bool create = how == How::kCreate || how == How::kCreateNew;
  bool writes = create || access == qiro::kAccessReadWrite || access == qiro::kAccessWrite;
  int oflag = create || access == qiro::kAccessReadWrite ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  if (create) oflag |= O_CREAT | O_NOFOLLOW | (how == How::kCreateNew ? O_EXCL : 0);
  if (how == How::kPlain) oflag |= O_NOFOLLOW;
  struct stat st;
  bool known = mng->Nsio_lstat(kind, name, &st) == 0;
  if (known && how == How::kCreateNew) {
    errno = EEXIST;
    return qiro::SetError(QR_PLAT_EXISTS);
  }
  // A directory is never a dictionary.
  if (known && (S_ISDIR(st.st_mode) || (how != How::kFollow && !S_ISREG(st.st_mode)))) {
    errno = NotPlainFileErrno(st.st_mode);
    return qiro::SetError(QR_PLAT_DENIED);
  }

  QrOpenTableLock guard;
  errno = 0;
  QrOpenFile* file = QrOpenClaim(name, known ? &st : nullptr, writes);
  if (!file) return qiro::SetError(errno == ENOMEM ? QR_PLAT_OTHER : QR_PLAT_INUSE);
  errno = 0;
  const int fd = mng->Nsio_open(kind, name, oflag, 0600);
  if (fd < 0) {
    FailWith(w32::ErrorFromErrno(errno));
    QrOpenDropIfUnused(file);
    return 0;
  }
  HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
  uint32_t failure = 0;
  if (writes && !WriteLock(mng, fd)) {
    failure = QR_PLAT_INUSE;
  } else if (how == How::kCreate && w32::GetFileSize(h, nullptr, mng, kind) != 0 && !w32::SetEndOfFile(h, 0, mng)) {
    // An empty file is left as it is (see the first module's create).
    failure = QR_PLAT_OTHER;
  } else if (!QrOpenAddHandle(file, mng, fd)) {
    failure = QR_PLAT_OTHER;
  }
  if (failure != 0) {
    w32::CloseFileHandle(h, mng);
    QrOpenDropIfUnused(file);
    return qiro::SetError(failure);
  }
  if (create) known = mng->Nsio_lstat(kind, name, &st) == 0;
  if (known) QrOpenSetId(file, st);
  *handle = h;
  return 1;
}

}  // namespace

int dOpenFile(const unsigned char* name, uint32_t access, uint32_t, void** handle, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!name || !handle || !Nsio_Reachable(mng)) return qiro::SetError(QR_PLAT_OTHER);
  *handle = nullptr;
  return OpenEntered(Str(name), access, How::kFollow, handle, mng, kind);
}

int dOpenPlainFile(const unsigned char* name, uint32_t access, void** handle, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!name || !handle || !Nsio_Reachable(mng)) return qiro::SetError(QR_PLAT_OTHER);
  *handle = nullptr;
  return OpenEntered(Str(name), access, How::kPlain, handle, mng, kind);
}

int dCreateFile(const unsigned char* name, void** handle, NSIO_MNG* mng, NSIO_FLAG kind, uint32_t) {
  if (!name || !handle || !Nsio_Reachable(mng)) return qiro::SetError(QR_PLAT_OTHER);
  *handle = nullptr;
  return OpenEntered(Str(name), qiro::kAccessReadWrite, How::kCreate, handle, mng, kind);
}

int dCreateNewFile(const unsigned char* name, void** handle, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!name || !handle || !Nsio_Reachable(mng)) return qiro::SetError(QR_PLAT_OTHER);
  *handle = nullptr;
  return OpenEntered(Str(name), qiro::kAccessReadWrite, How::kCreateNew, handle, mng, kind);
}

int dCreateTempFile(const unsigned char* name, unsigned char* out, void** handle, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!name || !out || !handle || !Nsio_Reachable(mng)) return qiro::SetError(QR_PLAT_OTHER);
  *handle = nullptr;
  // A name another process took (or took from under this one before its lock
  // was held: a dead writer's file being swept) is passed over for another.
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    QrTempName(name, out);
    if (!OpenEntered(Str(out), qiro::kAccessReadWrite, How::kCreateNew, handle, mng, kind)) {
      const uint32_t code = dGetLastError();
      if (code == QR_PLAT_EXISTS || code == QR_PLAT_INUSE) continue;
      return 0;
    }
    if (QrStillNamed(mng, kind, Str(out), HandleFd(*handle))) return 1;
    dCloseFile(*handle, mng);
    *handle = nullptr;
    errno = EEXIST;
    qiro::SetError(QR_PLAT_EXISTS);
  }
  return 0;
}

int dCloseFile(void* handle, NSIO_MNG* mng) {
  if (!handle) return 1;
  if (!mng) return qiro::SetError(QR_PLAT_OTHER);
  bool known = false;
  {
    QrOpenTableLock guard;
    QrOpenRelease(mng, HandleFd(handle), &known);
  }
  // While the module releases what it made, the layer forgets the handle.
  if (!w32::CloseFileHandle(handle, mng)) return FailFromLayer();
  return known ? 1 : qiro::SetError(QR_PLAT_OTHER);
}

int dSetFilePointer(void* handle, uint32_t distance, uint32_t method, uint32_t* newPos,
                    NSIO_MNG* mng) {
  DWORD pos = w32::SetFilePointer(handle, static_cast<LONG>(distance), nullptr, method, mng);
  if (pos == w32::INVALID_SET_FILE_POINTER) return FailFromLayer();
  if (newPos) *newPos = pos;
  return 1;
}

int dReadFile(void* handle, unsigned char* buf, uint32_t n, NSIO_MNG* mng) {
  DWORD done = 0;
  if (!w32::ReadFile(handle, buf, n, &done, nullptr, mng)) return FailFromLayer();
  return done == n ? 1 : qiro::SetError(QR_PLAT_OTHER);  // the end of the file came first
}

int dWriteFile(void* handle, const unsigned char* buf, uint32_t n, NSIO_MNG* mng) {
  DWORD done = 0;
  if (!w32::WriteFile(handle, buf, n, &done, nullptr, mng)) return FailFromLayer();
  return done == n ? 1 : qiro::SetError(QR_PLAT_OTHER);
}

// The layer has no positioned read or write: seek, then read or write.
int dReadFileAt(void* handle, uint32_t offset, unsigned char* buf, uint32_t n, NSIO_MNG* mng) {
  return dSetFilePointer(handle, offset, DFILE_BEGIN, nullptr, mng) && dReadFile(handle, buf, n, mng);
}

int dWriteFileAt(void* handle, uint32_t offset, const unsigned char* buf, uint32_t n, NSIO_MNG* mng) {
  return dSetFilePointer(handle, offset, DFILE_BEGIN, nullptr, mng) && dWriteFile(handle, buf, n, mng);
}

int dFlushFileBuf(void* handle, NSIO_MNG* mng) {
  return w32::FlushFileBuffers(handle, mng) ? 1 : FailFromLayer();
}

int dSetEndOfFile(void* handle, uint32_t length, NSIO_MNG* mng) {
  return w32::SetEndOfFile(handle, length, mng) ? 1 : FailFromLayer();
}

int dLockFile(void* handle, uint32_t offset, uint32_t length, NSIO_MNG* mng) {
  return w32::LockFile(handle, offset, 0, length, 0, mng) ? 1 : FailFromLayer();
}

int dUnlockFile(void* handle, uint32_t offset, uint32_t length, NSIO_MNG* mng) {
  return w32::UnlockFile(handle, offset, 0, length, 0, mng) ? 1 : FailFromLayer();
}

int dFindFirstFile(const unsigned char* path, tagFILEINFO* info, void** findHandle,
                   NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!path || !info) return qiro::SetError(QR_PLAT_OTHER);
  WIN32_FIND_DATAA data;
  HANDLE find = w32::FindFirstFileA(Str(path), &data, mng, kind);
  if (findHandle) *findHandle = find;
  if (find == INVALID_HANDLE_VALUE) return FailFromLayer();
  // The layer fills the attributes by the same rule: 0x10 directory, 0x01
  // unless the owner may write, 0x80 when the owner has any permission.
  info->attributes = data.dwFileAttributes;
  info->writeTimeHigh = 0;
  info->writeTimeLow = data.ftLastWriteTime.dwLowDateTime;
  info->sizeHigh = data.nFileSizeHigh;
  info->sizeLow = data.nFileSizeLow;
  return 1;
}

int dFindClose(void* findHandle) {
  w32::FindClose(findHandle);
  return 1;  // a find holds nothing to release
}

// Free bytes of the file system holding path, at most 4 GiB - 1.
int dGetDiskFreeSpace(const unsigned char* path, uint32_t* high, uint32_t* low) {
  uint64_t freeBytes = 0;
  if (!high || !low || !QrDiskFreeBytes(path, &freeBytes)) return 0;
  *high = 0;
  *low = freeBytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(freeBytes);
  return 1;
}

// 0 for a null path, a network path ("\\...") or a drive root ("C:\"); else 1.
int IsFileName(const unsigned char* path) {
  if (!path) return 0;
  if (path[0] == '\\' && path[1] == '\\') return 0;
  if (path[0] != 0 && path[1] == ':' && path[2] == '\\' && path[3] == 0) return 0;
  return 1;
}

// out = dir, a backslash unless dir ends with one, then name.
void MakePath(unsigned char* out, const unsigned char* dir, unsigned char* name) {
  if (!out || !dir || !name) return;
  size_t n = std::strlen(Str(dir));
  std::memmove(out, dir, n);
  if (n == 0 || dir[n - 1] != '\\') out[n++] = '\\';
  std::strcpy(reinterpret_cast<char*>(out) + n, Str(name));
}

// Removing, renaming and flushing names of plain files, through the manager.
int dDeleteFile(const unsigned char* name, NSIO_MNG* mng, NSIO_FLAG kind) {
  return name && QrRemoveFile(mng, kind, Str(name)) ? 1 : qiro::SetError(QR_PLAT_OTHER);
}

int dMoveFile(const unsigned char* from, const unsigned char* to, NSIO_MNG* mng, NSIO_FLAG kind, int replace) {
  if (from && to && QrRenameFile(mng, kind, Str(from), Str(to), replace != 0)) return 1;
  return MoveFailed();
}

int dCheckMoveTarget(const unsigned char* name, NSIO_MNG* mng, NSIO_FLAG kind, int replace) {
  if (name && QrRenameTargetFree(mng, kind, Str(name), replace != 0)) return 1;
  return MoveFailed();
}

int dFlushDirectory(const unsigned char* name, NSIO_MNG* mng, NSIO_FLAG kind) {
  return name && Nsio_Reachable(mng) && mng->Nsio_syncdir(kind, Str(name)) == 0 ? 1 : qiro::SetError(QR_PLAT_OTHER);
}

int dGetNameAccess(const unsigned char* name, tagFILEACCESS* out, NSIO_MNG* mng, NSIO_FLAG kind) {
  return QrNameAccess(mng, kind, name, out);
}

int dListDirectory(const unsigned char* name, void (*each)(const char* entry, void* ctx), void* ctx, NSIO_MNG* mng,
                   NSIO_FLAG kind) {
  return QrListDirectory(mng, kind, name, each, ctx);
}

int dGetFileId(const unsigned char* name, uint64_t* dev, uint64_t* ino, NSIO_MNG* mng, NSIO_FLAG kind) {
  struct stat st;
  if (!name || !Nsio_Reachable(mng) || mng->Nsio_lstat(kind, Str(name), &st) != 0 || !S_ISREG(st.st_mode))
    return qiro::SetError(QR_PLAT_NOTFOUND);
  *dev = uint64_t(st.st_dev);
  *ino = uint64_t(st.st_ino);
  return 1;
}
