// The version-10 reader's platform functions over the Win32-style layer.
#include "platform/v10platform.h"

#include <cstring>

namespace v10 {

namespace {

// Critical errors fail the call instead of asking the user, for the length
// of one layer call; the previous mode comes back afterwards.
class FailCritical {
 public:
  FailCritical() : old_(w32::SetErrorMode(1)) {}
  // The guard is the first local in the functions that use it, so the old mode comes back after
  // the layer call on success and failure returns alike.
  ~FailCritical() { w32::SetErrorMode(old_); }
  // Not copyable: a copy's destructor would put the old mode back a second time, possibly in the
  // middle of another call.
  FailCritical(const FailCritical&) = delete;
  FailCritical& operator=(const FailCritical&) = delete;

 private:
  UINT old_;
};

// Shared by open and create. *handle is written only on success, so on a 0 return the caller's
// variable keeps its old value.
int OpenWith(const char* name, uint32_t access, uint32_t share, uint32_t disposition,
             HANDLE* handle, NSIO_MNG* mng, NSIO_FLAG kind) {
  FailCritical mode;
  HANDLE h = w32::CreateFile(name, access, share, nullptr, disposition,
                             w32::FILE_ATTRIBUTE_NORMAL, nullptr, mng, kind);
  if (h == INVALID_HANDLE_VALUE) return 0;
  *handle = h;
  return 1;
}

}  // namespace

// ---- files -------------------------------------------------------------------------

int dOpenFile(const char* name, uint32_t access, uint32_t share, HANDLE* handle, NSIO_MNG* mng,
              NSIO_FLAG kind) {
  return OpenWith(name, access, share, w32::OPEN_EXISTING, handle, mng, kind);
}

int dCreateFile(const char* name, HANDLE* handle, NSIO_MNG* mng, NSIO_FLAG kind) {
  // 0xC0000000 asks for read and write access and share 0 lets nobody else open the file
  // meanwhile. CREATE_NEW fails when the name exists, so an existing file is not overwritten.
  return OpenWith(name, 0xC0000000u, 0, w32::CREATE_NEW, handle, mng, kind);
}

int dCloseFile(HANDLE handle, NSIO_MNG* mng) {
  FailCritical mode;
  return w32::CloseFileHandle(handle, mng);
}

int dSetFilePointer(HANDLE handle, int32_t distance, uint32_t method, uint32_t* position,
                    NSIO_MNG* mng) {
  FailCritical mode;
  // The null high word makes distance a signed 32-bit move. All ones is the failure value, so
  // *position stays untouched then.
  DWORD at = w32::SetFilePointer(handle, distance, nullptr, method, mng);
  if (at == 0xFFFFFFFFu) return 0;
  if (position != nullptr) *position = at;
  return 1;
}

int dReadFile(HANDLE handle, void* buf, uint32_t size, NSIO_MNG* mng, uint32_t* done) {
  FailCritical mode;
  // The count starts at 0 and is handed over even when the call fails. As a Win32 read may succeed
  // with fewer bytes at the end of the file, callers needing a full block compare done with size.
  DWORD n = 0;
  BOOL ok = w32::ReadFile(handle, buf, size, &n, nullptr, mng);
  if (done != nullptr) *done = n;
  return ok;
}

int dWriteFile(HANDLE handle, const void* buf, uint32_t size, NSIO_MNG* mng, uint32_t* done) {
  FailCritical mode;
  DWORD n = 0;
  BOOL ok = w32::WriteFile(handle, buf, size, &n, nullptr, mng);
  if (done != nullptr) *done = n;
  return ok;
}

int dFlushFileBuf(HANDLE handle, NSIO_MNG* mng) {
  FailCritical mode;
  return w32::FlushFileBuffers(handle, mng);
}

int dSetEndOfFile(HANDLE handle, uint32_t length, NSIO_MNG* mng) {
  FailCritical mode;
  return w32::SetEndOfFile(handle, length, mng);
}

int dLockFile(HANDLE handle, uint32_t offset, uint32_t length, NSIO_MNG* mng) {
  FailCritical mode;
  // The zeros are the high words of offset and length. dUnlockFile passes its range in the same
  // form, and an unlock has to name the same range as the lock.
  return w32::LockFile(handle, offset, 0, length, 0, mng);
}

int dUnlockFile(HANDLE handle, uint32_t offset, uint32_t length, NSIO_MNG* mng) {
  FailCritical mode;
  return w32::UnlockFile(handle, offset, 0, length, 0, mng);
}

// On success the high words of the write time and the size in *info are 0; just the low word of
// the time is kept.
int dFindFirstFile(const char* name, FileStatus* info, HANDLE* find, NSIO_MNG* mng,
                   NSIO_FLAG kind) {
  FailCritical mode;
  _WIN32_FIND_DATAA fd{};
  HANDLE h = w32::FindFirstFileA(name, &fd, mng, kind);
  if (h == INVALID_HANDLE_VALUE) return 0;
  if (find != nullptr) *find = h;
  // The reader keeps a size in one word: a file of 4 GiB or more gives all ones.
  if (info != nullptr) {
    *info = {fd.dwFileAttributes, 0, fd.ftLastWriteTime.dwLowDateTime, 0,
             fd.nFileSizeHigh != 0 ? 0xFFFFFFFFu : fd.nFileSizeLow};
  }
  return 1;
}

int dFindClose(HANDLE find) {
  FailCritical mode;
  return w32::FindClose(find);
}

int dGetDiskFreeSpace(const char* path, uint32_t* high, uint32_t* low) {
  FailCritical mode;
  char root[4] = {};
  // "C:\dic\a.dic" gives the root "C:\", ended by the zero left in root[3]. Other paths, such as
  // relative ones, pass null, which in Win32 means the current drive.
  const bool drive = path != nullptr &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && path[2] == '\\';
  if (drive) std::memcpy(root, path, 3);
  DWORD sectors = 0, bytes = 0, freeClusters = 0, total = 0;
  if (!w32::GetDiskFreeSpaceA(drive ? root : nullptr, &sectors, &bytes, &freeClusters, &total)) {
    return 0;
  }
  // Widening the first factor keeps the whole product in 64 bits: 8 sectors * 512 bytes * 2000000
  // clusters = 8192000000, returned as high 1 and low 3897032704.
  const uint64_t n = uint64_t(sectors) * bytes * freeClusters;
  *high = uint32_t(n >> 32);
  *low = uint32_t(n);
  return 1;
}

// ---- strings -----------------------------------------------------------------------

int dMultiByteStrToWideCharStr(char16_t* dst, int count, const char* src) {
  FailCritical mode;
  // Code page 0 is the system's ANSI page, and -1 means src ends with a zero. The returned count
  // includes that zero; 0 means failure.
  return w32::MultiByteToWideChar(0, 0, src, -1, dst, count);
}

int dWideCharStrToMultiByteStr(char* dst, int size, const char16_t* src) {
  FailCritical mode;
  return w32::WideCharToMultiByte(0, 0, src, -1, dst, size, nullptr, nullptr);
}

// ---- errors, time, resources -----------------------------------------------------

uint32_t dGetErrorCode() { return w32::GetLastError(); }

void dGetSystemTime(_SYSTEMTIME* st) {
  FailCritical mode;
  w32::GetSystemTime(st);
}

int dSystemTimeToFileTime(const _SYSTEMTIME* st, _FILETIME* ft) {
  FailCritical mode;
  return w32::SystemTimeToFileTime(st, ft);
}

HMODULE dGetModuleHandle(const char* name) {
  FailCritical mode;
  return w32::GetModuleHandle(name);
}

HGLOBAL dLoadResource(HMODULE module, const char* name, const char* type) {
  FailCritical mode;
  HRSRC found = w32::FindResourceA(module, name, type);
  // A resource that is not found gives null without a load attempt.
  return found == nullptr ? nullptr : w32::LoadResource(module, found);
}

void* dLockResource(HGLOBAL loaded) {
  FailCritical mode;
  return w32::LockResource(loaded);
}

}  // namespace v10
