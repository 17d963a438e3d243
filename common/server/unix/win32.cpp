// Win32-style call layer: files over the file I/O manager, dynamic loading,
// strings, memory, system information, resources, and the fixed answers of the
// calls that have no counterpart here (named mutexes, file mappings).
#include "win32.h"

#include <algorithm>
#include <dlfcn.h>
#include <pwd.h>
#include <strings.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "cmsht.h"
#include "cvserver.h"
#include "posixio.h"
#include "wcsutil.h"

namespace w32 {

namespace {

// Answers Win32-style calls with POSIX functions and the host's file I/O manager. A file handle is
// the manager's descriptor number in pointer form; UsableFd turns it back and checks it before the
// manager's function pointers are used. Failures passed to Fail are kept per thread for
// GetLastError, with errno translated by ErrorFromErrno. Resources and strings come from one
// registry, which RegisterModuleResources has to fill before lookups can find anything. Text
// conversion goes through Shift-JIS converters and then Deliver, which applies the size-query and
// buffer rules. Calls with no counterpart return constants.
thread_local DWORD t_lastError = 0;

void Fail(DWORD error) { t_lastError = error; }
// Reads errno at once, so it has to follow the failed call directly, before anything else can
// change errno.
void FailErrno() { Fail(ErrorFromErrno(errno)); }

// Descriptor 0 becomes a null handle, so null is a usable file handle here and failure has to be
// tested against INVALID_HANDLE_VALUE, which is -1.
HANDLE ToHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

// The manager's descriptor number of a handle, or -1 for the invalid handle
// and values that cannot be one.
int ToFd(HANDLE h) {
  intptr_t v = reinterpret_cast<intptr_t>(h);
  if (v < 0 || v > INT_MAX) return -1;
  return static_cast<int>(v);
}

// The descriptor of a file handle, or -1 (last error: invalid handle) when
// the handle, the manager or the call's other arguments cannot be used.
int UsableFd(HANDLE file, NSIO_MNG* mng, bool argsOk = true) {
  // ToFd does not touch the manager, so the order is free up to here; callers, however, may use
  // mng-> only after this function has returned a descriptor. argsOk lets a caller fold its own
  // argument check, such as a null buffer, into the same error.
  int fd = ToFd(file);
  if (Nsio_Reachable(mng) == nullptr || fd < 0 || !argsOk) {
    Fail(ERROR_INVALID_HANDLE);
    return -1;
  }
  return fd;
}

// Works on ASCII letters only and does not consult the locale, so bytes from 0x80 up pass through
// unchanged.
unsigned char Lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// strcmp-style comparison over at most n bytes (n < 0: no limit); fold compares
// ASCII letters without case. A null text sorts before every text.
int CompareText(const char* a, const char* b, long n, bool fold) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (long i = 0; n < 0 || i < n; ++i) {
    // The bytes are compared as unsigned, so 0x81 sorts after 'z' rather than before every ASCII
    // letter.
    int x = fold ? Lower(p[i]) : p[i];
    int y = fold ? Lower(q[i]) : q[i];
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) break;
  }
  return 0;
}

bool IsSjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Copies at most max - 1 bytes of [s, s + n) into out and terminates it.
void CopyPart(char* out, int max, const char* s, size_t n) {
  // A null out means the caller does not want this part. max must be at least 1: with 0, max - 1
  // would turn into a huge size_t and the limit would vanish.
  if (out == nullptr) return;
  size_t m = n < static_cast<size_t>(max - 1) ? n : static_cast<size_t>(max - 1);
  std::memcpy(out, s, m);
  out[m] = 0;
}

// Resources of this module.
struct Registry {
  std::mutex lock;
  const char* moduleName = nullptr;
  const ModuleResource* blocks = nullptr;
  size_t blockCount = 0;
  const ModuleString* strings = nullptr;
  size_t stringCount = 0;
};

Registry& Resources() {
  // Built on first use, so a registration made while other files' static objects are still being
  // set up finds a finished registry.
  static Registry r;
  return r;
}

bool IsIntResource(const char* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Days from 1601-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFrom1601(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of the year and lets one
  // formula give the day offset of each month. For 1601-01-01, y becomes 1600, era 4, yoe 0 and
  // doy 306; 4 * 146097 + 306 - 719468 is -134774, and adding 134774 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t fromEpoch = era * 146097 + static_cast<int64_t>(doe) - 719468;  // days since 1970
  return fromEpoch + 134774;                                                     // 1601..1970
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ETXTBSY:  // the file is in use in a way that excludes this open
      return ERROR_SHARING_VIOLATION;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_HANDLE_DISK_FULL;
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    // Also reached with errno 0, which is what the callers that clear errno beforehand see when
    // the manager fails without setting it.
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// ---- files ----------------------------------------------------------------

HANDLE CreateFile(const char* name, DWORD access, DWORD, _SECURITY_ATTRIBUTES*, DWORD disposition,
                  DWORD, HANDLE, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (Nsio_Reachable(mng) == nullptr || name == nullptr) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  int oflag = O_RDONLY;
  // Write access without read opens write-only; neither flag, or read alone, leaves the file
  // read-only. Share mode, security attributes, flags and template are ignored.
  if (access & GENERIC_WRITE) oflag = (access & GENERIC_READ) ? O_RDWR : O_WRONLY;
  // Creating dispositions never empty an existing file.
  if (disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) {
    oflag |= O_CREAT;
  }
  // Cleared so that a failure that sets no errno is not reported with a code left over from an
  // earlier call. The other manager calls below do the same.
  errno = 0;
  int fd = mng->Nsio_open(kind, name, oflag, 0600);
  if (fd < 0) {
    FailErrno();
    return INVALID_HANDLE_VALUE;
  }
  return ToHandle(fd);
}

BOOL CloseFileHandle(HANDLE file, NSIO_MNG* mng) {
  // While the module releases what it made the manager may be gone: the
  // handle is forgotten, and the host's manager closes the file when freed.
  if (Cmunl_Releasing() && mng != nullptr && ToFd(file) >= 0) return 1;
  // Comes after the release check on purpose: UsableFd consults the manager, which may no longer
  // be there during a release.
  int fd = UsableFd(file, mng);
  if (fd < 0) return 0;
  errno = 0;
  if (mng->Nsio_close(fd) != 0) {
    FailErrno();
    return 0;
  }
  return 1;
}

BOOL ReadFile(HANDLE file, void* buf, DWORD n, DWORD* done, _OVERLAPPED*, NSIO_MNG* mng) {
  // A null buffer is accepted only for a request of 0 bytes.
  int fd = UsableFd(file, mng, !(buf == nullptr && n != 0));
  if (fd < 0) return 0;
  // Reads until n bytes came or the end of the file: a transfer may arrive in parts.
  errno = 0;
  const ssize_t got =
      ReadAll(n, [&](size_t total) { return mng->Nsio_read(fd, static_cast<char*>(buf) + total, n - total); });
  if (got < 0) {
    FailErrno();
    return 0;
  }
  // Reaching the end of the file is a success with a smaller count, 0 when already at the end, so
  // callers must compare *done with n. After a failure *done is left untouched.
  if (done != nullptr) *done = static_cast<DWORD>(got);
  return 1;
}

BOOL WriteFile(HANDLE file, const void* buf, DWORD n, DWORD* done, _OVERLAPPED*, NSIO_MNG* mng) {
  int fd = UsableFd(file, mng, !(buf == nullptr && n != 0));
  if (fd < 0) return 0;
  errno = 0;
  const ssize_t put = WriteAll(
      n, [&](size_t total) { return mng->Nsio_write(fd, static_cast<const char*>(buf) + total, n - total); });
  if (put < 0) {
    FailErrno();
    return 0;
  }
  // The call still returns 1: with 60 of 100 bytes written, *done is 60 and the last error is set,
  // so a caller that checks only the return value misses the short write.
  if (put < ssize_t(n)) Fail(ERROR_HANDLE_DISK_FULL);  // no progress: reported as a short write
  if (done != nullptr) *done = static_cast<DWORD>(put);
  return 1;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG*, DWORD method, NSIO_MNG* mng) {
  int fd = UsableFd(file, mng);
  if (fd < 0) return INVALID_SET_FILE_POINTER;
  // A method other than FILE_CURRENT and FILE_END counts from the start of the file. The high half
  // of the distance is ignored, so one call moves by a signed 32-bit amount.
  int whence = (method == FILE_CURRENT) ? SEEK_CUR : (method == FILE_END) ? SEEK_END : SEEK_SET;
  errno = 0;
  long pos = mng->Nsio_lseek(fd, static_cast<long>(distance), whence);
  if (pos < 0) {
    FailErrno();
    return INVALID_SET_FILE_POINTER;
  }
  // Positions are 32-bit: one that does not fit is refused rather than wrapped.
  if (static_cast<unsigned long>(pos) >= INVALID_SET_FILE_POINTER) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  return static_cast<DWORD>(pos);
}

BOOL SetEndOfFile(HANDLE file, DWORD length, NSIO_MNG* mng) {
  int fd = UsableFd(file, mng);
  if (fd < 0) return 0;
  // Matters where long has 32 bits: a length of 0x80000000 would turn negative in the cast. With a
  // 64-bit long the test cannot be true. The new length is the argument, not the current file
  // position as in Win32.
  if (static_cast<uint64_t>(length) > static_cast<uint64_t>(std::numeric_limits<long>::max())) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  errno = 0;
  if (mng->Nsio_ftruncate(fd, static_cast<long>(length)) != 0) {
    FailErrno();
    return 0;
  }
  return 1;
}

HANDLE FindFirstFileA(const char* name, _WIN32_FIND_DATAA* data, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (Nsio_Reachable(mng) == nullptr || name == nullptr) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  errno = 0;
  // Looks up exactly one name; a wildcard is not expanded. Being an lstat, it describes a symbolic
  // link itself rather than its target.
  if (mng->Nsio_lstat(kind, name, &st) != 0) {
    FailErrno();
    return INVALID_HANDLE_VALUE;
  }
  if (data != nullptr) {
    std::memset(data, 0, sizeof *data);
    DWORD attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= FILE_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & S_IWUSR) == 0) attr |= FILE_ATTRIBUTE_READONLY;
    // Set whenever the owner has some permission, also next to the other flags: a directory with
    // mode 0700 gets 0x10 | 0x80 = 0x90, so callers must test single bits and not compare the
    // whole value.
    if ((st.st_mode & S_IRWXU) != 0) attr |= FILE_ATTRIBUTE_NORMAL;
    data->dwFileAttributes = attr;
    // Times are seconds since the epoch in the low word, as the engines keep them.
    data->ftLastWriteTime.dwLowDateTime = Nsio_TimeWord(st.st_mtim.tv_sec);
    data->ftLastAccessTime.dwLowDateTime = Nsio_TimeWord(st.st_atim.tv_sec);
    data->ftCreationTime.dwLowDateTime = Nsio_TimeWord(st.st_ctim.tv_sec);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // A file of 5 GiB, 0x140000000 bytes, gives high word 1 and low word 0x40000000.
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    // Only the last path part is stored: "/a/b.txt" gives "b.txt", and a name ending in a slash
    // gives an empty string.
    const char* base = std::strrchr(name, '/');
    base = base != nullptr ? base + 1 : name;
    CopyPart(data->cFileName, sizeof data->cFileName, base, std::strlen(base));
  }
  // Success is a null handle, so callers must compare with INVALID_HANDLE_VALUE instead of testing
  // for null. Nothing is allocated, which leaves FindClose nothing to release.
  return nullptr;  // the find handle of an existing name
}

BOOL FindClose(HANDLE) { return 0; }

DWORD GetFileSize(HANDLE file, DWORD* high, NSIO_MNG* mng, NSIO_FLAG) {
  int fd = UsableFd(file, mng);
  if (fd < 0) return INVALID_FILE_SIZE;
  errno = 0;
  // The size is found by seeking to the end, so the current position is noted first and restored
  // afterwards; the call fails if any of the three seeks does.
  long here = mng->Nsio_lseek(fd, 0, SEEK_CUR);
  long end = here < 0 ? -1 : mng->Nsio_lseek(fd, 0, SEEK_END);
  if (here < 0 || end < 0 || mng->Nsio_lseek(fd, here, SEEK_SET) < 0) {
    FailErrno();
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(end);
  // Without the high word a caller cannot tell 5 GiB from 1 GiB, since both have the same low
  // word.
  if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE file, NSIO_MNG* mng) {
  int fd = UsableFd(file, mng);
  if (fd < 0) return 0;
  errno = 0;
  if (mng->Nsio_fsync(fd) != 0) {
    FailErrno();
    return 0;
  }
  return 1;
}

namespace {

BOOL RangeLock(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh,
               NSIO_MNG* mng, bool lock) {
  int fd = UsableFd(file, mng);
  if (fd < 0) return 0;
  uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  uint64_t length = (static_cast<uint64_t>(lengthHigh) << 32) | lengthLow;
  const uint64_t maxOff = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  if (offset > maxOff) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Must be handled before fcntl is called, where a length of 0 means everything up to the end of
  // the file, the opposite of an empty range.
  if (length == 0) return 1;  // an empty range: nothing to lock
  // Win32 callers pass all ones to mean everything; cutting the length keeps start plus length
  // within off_t.
  if (length > maxOff - offset) length = maxOff - offset;  // "to the end of every file"
  struct flock fl {};
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  errno = 0;
  // F_SETLK does not wait: a range held by another process fails at once and is reported below as
  // a lock violation.
  int r = mng->Nsio_fcntl(fd, F_SETLK, &fl);
  // A write lock needs a descriptor open for writing, and fcntl answers EBADF otherwise. A
  // descriptor that is really bad fails the second attempt with EBADF as well.
  if (r < 0 && lock && errno == EBADF) {
    // A descriptor opened for reading only can hold a shared lock.
    fl.l_type = F_RDLCK;
    errno = 0;
    r = mng->Nsio_fcntl(fd, F_SETLK, &fl);
  }
  if (r < 0) {
    // EACCES is treated here because fcntl may use it for a conflicting lock, while ErrorFromErrno
    // would turn it into access denied.
    Fail((errno == EAGAIN || errno == EACCES) ? ERROR_LOCK_VIOLATION : ErrorFromErrno(errno));
    return 0;
  }
  return 1;
}

}  // namespace

BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh,
              NSIO_MNG* mng) {
  return RangeLock(file, offsetLow, offsetHigh, lengthLow, lengthHigh, mng, true);
}

BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow,
                DWORD lengthHigh, NSIO_MNG* mng) {
  return RangeLock(file, offsetLow, offsetHigh, lengthLow, lengthHigh, mng, false);
}

BOOL CopyFile(const char*, const char*, BOOL) { return 0; }

BOOL GetDiskFreeSpaceA(const char* root, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* freeClusters, DWORD* totalClusters) {
  struct statvfs vfs {};
  if (Nsio_Posix().statvfs(root != nullptr ? root : ".", &vfs) != 0) {
    FailErrno();
    return 0;
  }
  // Space is reported as clusters of one 512-byte sector: 1000 blocks of 4096 bytes give 1000 * 8
  // = 8000 clusters. The cap keeps a disk beyond about 2 TiB from wrapping to a small figure.
  auto clusters = [&](uint64_t blocks) {
    uint64_t sectors = blocks * (vfs.f_frsize / 512);
    return static_cast<DWORD>(sectors > 0xFFFFFFFFu ? 0xFFFFFFFFu : sectors);
  };
  if (sectorsPerCluster != nullptr) *sectorsPerCluster = 1;
  if (bytesPerSector != nullptr) *bytesPerSector = 512;
  if (freeClusters != nullptr) *freeClusters = clusters(vfs.f_bavail);
  if (totalClusters != nullptr) *totalClusters = clusters(vfs.f_blocks);
  return 1;
}

UINT GetDriveTypeA(const char*) { return 0; }

BOOL SetFileTime(HANDLE, const _FILETIME*, const _FILETIME*, const _FILETIME*) { return 0; }

// Cuts the path after its last slash, of either kind, and then at the last dot of the name, so a
// dot in a directory does not count. "/usr/lib/x.tar.gz" gives dir "/usr/lib/", name "x.tar" and
// extension ".gz"; ".profile" gives an empty name. The drive is always empty, and null outputs are
// skipped.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  if (path == nullptr) path = "";
  CopyPart(drive, _MAX_DRIVE, path, 0);
  const char* slash = nullptr;
  for (const char* p = path; *p != 0; ++p) {
    if (*p == '/' || *p == '\\') slash = p;
  }
  const char* name = slash != nullptr ? slash + 1 : path;
  CopyPart(dir, _MAX_DIR, path, static_cast<size_t>(name - path));
  const char* dot = std::strrchr(name, '.');
  size_t nameLen = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
  CopyPart(fname, _MAX_FNAME, name, nameLen);
  CopyPart(ext, _MAX_EXT, name + nameLen, std::strlen(name + nameLen));
}

// ---- errors ---------------------------------------------------------------

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

UINT SetErrorMode(UINT) { return 0; }

// ---- memory ---------------------------------------------------------------

void RtlCopyMemory(void* dst, const void* src, SIZE_T n) {
  // The areas must not overlap; RtlMoveMemory is the call for that. A null pointer makes the call
  // do nothing.
  if (dst != nullptr && src != nullptr && n != 0) std::memcpy(dst, src, n);
}

void RtlZeroMemory(void* dst, SIZE_T n) {
  if (dst != nullptr && n != 0) std::memset(dst, 0, n);
}

void RtlFillMemory(void* dst, SIZE_T n, BYTE value) {
  if (dst != nullptr && n != 0) std::memset(dst, value, n);
}

void RtlMoveMemory(void* dst, const void* src, SIZE_T n) {
  if (dst != nullptr && src != nullptr && n != 0) std::memmove(dst, src, n);
}

HGLOBAL GlobalAlloc(UINT, SIZE_T size) {
  // A request for 0 bytes gets one byte, so a null result can only mean that memory ran out. The
  // block is zeroed whatever the flags say.
  void* p = std::calloc(size != 0 ? size : 1, 1);
  if (p == nullptr) Fail(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

// The handle is the block's own address, so locking has no work to do and the address stays the
// same until GlobalFree.
void* GlobalLock(HGLOBAL mem) { return mem; }

BOOL GlobalUnlock(HGLOBAL) { return 0; }

HGLOBAL GlobalFree(HGLOBAL mem) {
  std::free(mem);
  return nullptr;
}

// Frees nothing and hands the handle back, which is Win32's sign of failure; blocks from
// GlobalAlloc go to GlobalFree.
HLOCAL LocalFree(HLOCAL mem) { return mem; }

BOOL VirtualLock(void*, SIZE_T) { return 0; }

BOOL VirtualUnlock(void*, SIZE_T) { return 0; }

void GetSystemInfo(_SYSTEM_INFO* info) {
  if (info == nullptr) return;
  std::memset(info, 0, sizeof *info);
  long page = sysconf(_SC_PAGESIZE);
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<void*>(static_cast<uintptr_t>(0x10000));
  info->lpMaximumApplicationAddress = reinterpret_cast<void*>(~static_cast<uintptr_t>(0) >> 1);
  info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
  // One bit for each processor: 4 processors give 0xF. Shifting by the full width of the type is
  // undefined, so at or above that count all bits are set directly.
  info->dwActiveProcessorMask =
      info->dwNumberOfProcessors >= sizeof(DWORD_PTR) * 8
          ? ~static_cast<DWORD_PTR>(0)
          : (static_cast<DWORD_PTR>(1) << info->dwNumberOfProcessors) - 1;
  info->dwProcessorType = 586;
  info->dwAllocationGranularity = info->dwPageSize;
}

void GlobalMemoryStatus(_MEMORYSTATUS* status) {
  if (status == nullptr) return;
  std::memset(status, 0, sizeof *status);
  status->dwLength = sizeof *status;
  struct sysinfo si {};
  // On failure the record keeps its length and zeros elsewhere, so a caller sees a total of 0
  // rather than stale figures.
  if (sysinfo(&si) != 0) return;
  // Counts are summed in 64 bits (unsigned long is 32 bits in a 32-bit process),
  // then clamped to the record's width; what is available never exceeds the total.
  using u64 = unsigned long long;
  // Sizes come in units of mem_unit bytes. In a 32-bit process 8 GiB does not fit SIZE_T and is
  // reported as 0xFFFFFFFF instead of wrapping to 0.
  auto bytes = [&](u64 units) {
    const u64 b = units * si.mem_unit;
    const u64 cap = std::numeric_limits<SIZE_T>::max();
    return static_cast<SIZE_T>(b > cap ? cap : b);
  };
  const u64 totalRam = si.totalram, availRam = u64(si.freeram) + si.bufferram;
  status->dwTotalPhys = bytes(totalRam);
  status->dwAvailPhys = std::min(bytes(availRam), status->dwTotalPhys);
  status->dwTotalPageFile = bytes(si.totalswap);
  status->dwAvailPageFile = std::min(bytes(si.freeswap), status->dwTotalPageFile);
  status->dwTotalVirtual = bytes(totalRam + si.totalswap);
  status->dwAvailVirtual = std::min(bytes(availRam + si.freeswap), status->dwTotalVirtual);
  // Guards the division. With 8000 total and 2000 available the load is 100 - 25 = 75; the product
  // is formed in 64 bits so that it does not overflow a 32-bit SIZE_T.
  if (status->dwTotalPhys != 0) {
    status->dwMemoryLoad = static_cast<DWORD>(
        100 - (static_cast<unsigned long long>(status->dwAvailPhys) * 100) / status->dwTotalPhys);
  }
}

// ---- strings --------------------------------------------------------------

char* lstrcpyA(char* dst, const char* src) {
  if (dst == nullptr) return nullptr;
  // There is no length limit, so dst must have room for the whole text and its terminator. A null
  // source acts as an empty string; in lstrcat it leaves dst as it was.
  return std::strcpy(dst, src != nullptr ? src : "");
}

char* lstrcat(char* dst, const char* src) {
  if (dst == nullptr) return nullptr;
  return std::strcat(dst, src != nullptr ? src : "");
}

int lstrlenA(const char* s) { return s != nullptr ? static_cast<int>(std::strlen(s)) : 0; }

char* lstrcpyn(char* dst, const char* src, int n) {
  if (dst == nullptr) return nullptr;
  if (src == nullptr) src = "";
  for (int i = 0; i < n; ++i) {
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
  return dst;
}

int lstrcmp(const char* a, const char* b) { return CompareText(a, b, -1, false); }
int lstrcmpi(const char* a, const char* b) { return CompareText(a, b, -1, true); }
int stricmp(const char* a, const char* b) { return CompareText(a, b, -1, true); }
int strnicmp(const char* a, const char* b, size_t n) {
  // CompareText reads a negative limit as no limit, so counts beyond LONG_MAX are mapped to -1 on
  // purpose rather than left to the cast.
  return CompareText(a, b, n > static_cast<size_t>(LONG_MAX) ? -1 : static_cast<long>(n), true);
}

// Steps over whole Shift-JIS characters so that a second byte is not taken for a character of its
// own: in 0x83 0x5C a search for 0x5C finds nothing, while a search for 0x835C matches. Searching
// for 0 gives null, not the terminator.
unsigned char* _mbschr(const unsigned char* s, unsigned int c) {
  if (s == nullptr || c == 0) return nullptr;
  while (*s != 0) {
    // A lead byte right before the terminator is treated as a single byte; stepping by two there
    // would jump past the end of the string.
    if (IsSjisLead(*s) && s[1] != 0) {
      if (c == ((static_cast<unsigned>(s[0]) << 8) | s[1])) return const_cast<unsigned char*>(s);
      s += 2;
    } else {
      if (c == *s) return const_cast<unsigned char*>(s);
      ++s;
    }
  }
  return nullptr;
}

size_t wcslen(const char16_t* s) { return static_cast<size_t>(WcsLen(s)); }
char16_t* wcscpy(char16_t* dst, const char16_t* src) { return WcsCpy(dst, src); }
char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n) {
  // WcsNCpy takes an int, so a larger count is cut to INT_MAX instead of turning negative in the
  // cast.
  return WcsNCpy(dst, src, n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n));
}
char16_t* wcscat(char16_t* dst, const char16_t* src) { return WcsCat(dst, src); }
int wcscmp(const char16_t* a, const char16_t* b) { return WcsCmp(a, b); }
int wcsncmp(const char16_t* a, const char16_t* b, size_t n) {
  return WcsNCmp(a, b, n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n));
}

int wcsicmp(const char16_t* a, const char16_t* b) { return wcscmp(a, b); }
int wcsnicmp(const char16_t* a, const char16_t* b, size_t n) { return wcsncmp(a, b, n); }

// Compares single UTF-16 units, so a character outside the basic plane cannot be searched for.
// Searching for 0 returns null.
char16_t* wcschr(const char16_t* s, char16_t c) {
  if (s == nullptr || c == 0) return nullptr;
  for (; *s != 0; ++s) {
    if (*s == c) return const_cast<char16_t*>(s);
  }
  return nullptr;
}

namespace {

// The code pages that mean Shift-JIS here: the ANSI, OEM and thread pages and 932.
bool IsSjisCodePage(UINT cp) { return cp == 0 || cp == 1 || cp == 3 || cp == 932; }

// Copies the converted text (count units with the terminator when withNul)
// into dst as Win32 does: dstCount 0 asks for the size only; a destination too
// small gets nothing.
template <typename T>
int Deliver(const T* text, size_t len, bool withNul, T* dst, int dstCount) {
  size_t need = len + (withNul ? 1 : 0);
  if (need > static_cast<size_t>(INT_MAX)) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The size query is answered before dst is checked, because such callers usually pass a null
  // dst. "abc" with its terminator returns 4; a dstCount of 3 then fails and writes nothing.
  if (dstCount == 0) return static_cast<int>(need);
  if (dst == nullptr || dstCount < 0 || need > static_cast<size_t>(dstCount)) {
    Fail(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, text, len * sizeof(T));
  if (withNul) dst[len] = 0;
  return static_cast<int>(need);
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD, const char* src, int srcLen, char16_t* dst,
                        int dstCount) {
  if (!IsSjisCodePage(codePage) || src == nullptr || srcLen == 0 || srcLen < -1) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // srcLen -1: the terminated text and its terminator; else that many bytes.
  std::string in = srcLen < 0 ? std::string(src) : std::string(src, strnlen(src, srcLen));
  char16_t* out = nullptr;
  if (Cvcnv_SjisToUtf16(in.c_str(), &out, nullptr, nullptr) == 0 || out == nullptr) {
    Fail(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // The terminator is written and counted only for srcLen -1: "abc" gives 4 that way and 3,
  // without a terminator, when srcLen is 3.
  int r = Deliver(out, static_cast<size_t>(WcsLen(out)), srcLen < 0, dst, dstCount);
  std::free(out);
  return r;
}

int WideCharToMultiByte(UINT codePage, DWORD, const char16_t* src, int srcLen, char* dst,
                        int dstSize, const char* defaultChar, BOOL* defaultUsed) {
  // Cleared before the checks so that the caller finds a defined value after a failure as well.
  if (defaultUsed != nullptr) *defaultUsed = 0;
  if (!IsSjisCodePage(codePage) || src == nullptr || srcLen == 0 || srcLen < -1) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = 0;
  if (srcLen < 0) {
    n = static_cast<size_t>(WcsLen(src));
  } else {
    while (n < static_cast<size_t>(srcLen) && src[n] != 0) ++n;
  }
  std::u16string in(src, n);
  char* out = nullptr;
  uint32_t lost = 0;
  if (Cvcnv_Utf16ToSjis(in.c_str(), &out, defaultChar, &lost) == 0 || out == nullptr) {
    Fail(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // Only the lowest bit of lost decides whether the default character is reported as used.
  if (defaultUsed != nullptr) *defaultUsed = (lost & 1u) ? 1 : 0;
  int r = Deliver(out, std::strlen(out), srcLen < 0, dst, dstSize);
  std::free(out);
  return r;
}

// ---- modules and resources ------------------------------------------------

HMODULE LoadLibrary(const char* name) {
  if (name == nullptr) return nullptr;
  void* module = dlopen(name, RTLD_LAZY);
  // Done before the handle is returned, so the caller cannot use the new module ahead of this
  // step.
  if (module != nullptr) Cmsht_SetTable(module);
  return module;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  // A null handle would search the whole process.
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

// The library stays loaded, so addresses obtained from GetProcAddress remain valid afterwards.
BOOL FreeLibrary(HMODULE) { return 0; }

void RegisterModuleResources(const char* moduleName, const ModuleResource* blocks,
                             size_t blockCount, const ModuleString* strings, size_t stringCount) {
  Registry& r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  r.moduleName = moduleName;
  r.blocks = blocks;
  // A null table gets a count of 0, so the lookup loops need no null check of their own. A second
  // registration replaces the first.
  r.blockCount = blocks != nullptr ? blockCount : 0;
  r.strings = strings;
  r.stringCount = strings != nullptr ? stringCount : 0;
}

HMODULE GetModuleHandle(const char* name) {
  Registry& r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  if (name == nullptr || r.moduleName == nullptr || strcasecmp(name, r.moduleName) != 0) {
    return nullptr;
  }
  // The registry's address serves only as a non-null token; it is not a handle from dlopen and
  // must not go to GetProcAddress. The resource calls ignore their module argument.
  return &r;
}

// Ignores module and type and compares names without case; with duplicate names the first entry
// wins. The result points into the registered table, so it can be used after the lock is released
// and must not be freed.
HRSRC FindResourceA(HMODULE, const char* name, const char*) {
  if (name == nullptr || IsIntResource(name)) return nullptr;
  Registry& r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  for (size_t i = 0; i < r.blockCount; ++i) {
    if (strcasecmp(name, r.blocks[i].name) == 0) {
      return const_cast<ModuleResource*>(&r.blocks[i]);
    }
  }
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (resource == nullptr) return nullptr;
  // Returns the registered data itself, not a copy; LockResource passes the same pointer on, and
  // there is nothing to free.
  return const_cast<void*>(static_cast<const ModuleResource*>(resource)->data);
}

void* LockResource(HGLOBAL loaded) { return loaded; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  return resource != nullptr ? static_cast<const ModuleResource*>(resource)->size : 0;
}

int LoadString(HINSTANCE, UINT id, char* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  Registry& r = Resources();
  std::lock_guard<std::mutex> g(r.lock);
  for (size_t i = 0; i < r.stringCount; ++i) {
    if (r.strings[i].id == id && r.strings[i].text != nullptr) {
      const char* t = r.strings[i].text;
      CopyPart(buf, size, t, std::strlen(t));
      // Returns the length actually stored: "Hello" with a size of 4 leaves "Hel" and returns 3.
      // An unknown id returns 0 and leaves buf untouched.
      return static_cast<int>(std::strlen(buf));
    }
  }
  return 0;
}

// ---- system ---------------------------------------------------------------

BOOL GetUserNameA(char* buf, DWORD* size) {
  if (size == nullptr) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may give -1 when there is no fixed limit; a default size is used then.
  std::vector<char> work(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, work.data(), work.size(), &found) != 0 || found == nullptr) {
    Fail(ERROR_ACCESS_DENIED);
    return 0;
  }
  size_t need = std::strlen(found->pw_name) + 1;
  // *size counts the terminator: "root" needs 5. On a short or null buffer it receives the needed
  // size, so the caller can allocate and call again.
  if (buf == nullptr || *size < need) {
    *size = static_cast<DWORD>(need);
    Fail(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buf, found->pw_name, need);
  *size = static_cast<DWORD>(need);
  return 1;
}

void GetSystemTime(_SYSTEMTIME* st) {
  if (st == nullptr) return;
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  struct tm tm {};
  gmtime_r(&secs, &tm);
  TmToSystemTime(tm, static_cast<WORD>(ts.tv_nsec / 1000000), st);
}

void TmToSystemTime(const struct tm& tm, WORD milliseconds, _SYSTEMTIME* st) {
  // struct tm counts years from 1900 and months from 0: 124 and 2 become 2024 and 3. st must not
  // be null here; GetSystemTime checks its own argument first.
  st->wYear = static_cast<WORD>(tm.tm_year + 1900);
  st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st->wDay = static_cast<WORD>(tm.tm_mday);
  st->wHour = static_cast<WORD>(tm.tm_hour);
  st->wMinute = static_cast<WORD>(tm.tm_min);
  st->wSecond = static_cast<WORD>(tm.tm_sec);
  st->wMilliseconds = milliseconds;
}

// Gives 100-nanosecond units since 1601, unlike the plain seconds that FindFirstFileA stores, so
// the two kinds of value must not be compared. wDayOfWeek is ignored.
BOOL SystemTimeToFileTime(const _SYSTEMTIME* st, _FILETIME* ft) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (st == nullptr || ft == nullptr || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 ||
      st->wMonth > 12 || st->wDay < 1 || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
      st->wMilliseconds > 999) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The month has been checked by now, so the index stays within kDays; the day can be checked
  // only once the length of the month is known.
  unsigned mdays = kDays[st->wMonth - 1] + ((st->wMonth == 2 && IsLeap(st->wYear)) ? 1 : 0);
  if (st->wDay > mdays) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int64_t days = DaysFrom1601(st->wYear, st->wMonth, st->wDay);
  uint64_t secs = static_cast<uint64_t>(days) * 86400u + st->wHour * 3600u + st->wMinute * 60u +
                  st->wSecond;
  // For 1970-01-01 the 134774 days are 11644473600 seconds, giving 116444736000000000. The year
  // limit above keeps the result within 64 bits.
  uint64_t v = secs * 10000000u + static_cast<uint64_t>(st->wMilliseconds) * 10000u;
  ft->dwLowDateTime = static_cast<DWORD>(v);
  ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
  return 1;
}

// ---- synchronisation and file mappings ------------------------------------

HANDLE CreateMutex(_SECURITY_ATTRIBUTES*, BOOL, const char*) { return nullptr; }
HANDLE OpenMutex(DWORD, BOOL, const char*) { return nullptr; }
BOOL ReleaseMutex(HANDLE) { return 0; }
// Returns 0 at once, which Win32 defines as the object being signalled, so callers go on without
// waiting.
DWORD WaitForSingleObject(HANDLE, DWORD) { return 0; }
// Does nothing for any handle; files opened by CreateFile are closed with CloseFileHandle.
BOOL CloseHandle(HANDLE) { return 0; }
HANDLE CreateFileMapping(HANDLE, _SECURITY_ATTRIBUTES*, DWORD, DWORD, DWORD, const char*) {
  return nullptr;
}
// Null is the failure answer of the mapping calls, so callers need a path that works without a
// mapping.
HANDLE OpenFileMapping(DWORD, BOOL, const char*) { return nullptr; }
void* MapViewOfFile(HANDLE, DWORD, DWORD, DWORD, SIZE_T) { return nullptr; }
BOOL UnmapViewOfFile(const void*) { return 0; }
BOOL FlushViewOfFile(const void*, SIZE_T) { return 0; }

}  // namespace w32
