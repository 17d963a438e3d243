// qirovadr's own engine platform functions: the last error with its platform
// codes, file times, modules through the layer (which hands the shared function
// table on), named shared objects and the system queries. The functions both
// engine modules share are in server/dplat.
#include <cstdio>
#include <cstring>
#include <string>

#include "dplatcommon.h"
#include "drplatform.h"
#include "win32.h"

namespace {

// The bit a caller may set on an error it stores to mark it as its own.
constexpr uint32_t kCustomerBit = 0x20000000u;

// Sizes of the name buffers of the mapping look-ups.
constexpr uint32_t kOpenNameSize = 781;
// A variant must be shorter than its buffer, so a name of 520 to 780 characters can still be
// opened but is passed over when creating.
constexpr uint32_t kCreateNameSize = 520;
constexpr int kNameVariants = 12;

// One record serves every memory query: a pointer from dGetMemoryStatus shows new figures after
// the next call.
_MEMORYSTATUS g_memoryStatus;

}  // namespace

// ---- last error -----------------------------------------------------------

uint32_t dGetLastError() { return QrLastErrorSlot() & ~kCustomerBit; }

// Unlike dGetLastError this keeps the caller's mark: a stored 0x20000005 comes back whole here and
// as 5 there.
uint32_t dGetErrorCode() { return QrLastErrorSlot(); }

uint32_t dConvertErrorCode() { return dPlatformToDicError(dGetErrorCode()); }

// ---- time -----------------------------------------------------------------

void dGetFileTime(tagFILEINFO* info) {
  if (info == nullptr) return;
  _SYSTEMTIME st;
  _FILETIME ft;
  // The stamp is the current system time, not one read from a file; if the conversion fails, info
  // stays as it was.
  dGetSystemTime(&st);
  if (!dSystemTimeToFileTime(&st, &ft)) return;
  // Only the two time halves are set. dSetFileTime refuses a record whose valid is 0, so that
  // field has to be filled elsewhere.
  info->writeTimeHigh = ft.dwHighDateTime;
  info->writeTimeLow = ft.dwLowDateTime;
}

int dSetFileTime(void* handle, tagFILEINFO* info) {
  if (handle == INVALID_HANDLE_VALUE || info == nullptr || info->valid == 0) return 0;
  _FILETIME written;
  written.dwLowDateTime = info->writeTimeLow;
  written.dwHighDateTime = info->writeTimeHigh;
  // The null pointers stand for the creation and access times, which are left alone; only the
  // last-write time changes.
  return w32::SetFileTime(handle, nullptr, nullptr, &written) ? 1 : 0;
}

// ---- modules --------------------------------------------------------------

void* dLoadLibrary(const char* name) { return w32::LoadLibrary(name); }

int dFreeLibrary(void* module) { return w32::FreeLibrary(static_cast<HMODULE>(module)); }

// ---- named shared objects -----------------------------------------------------

int QrMakeSharedName(char* out, uint32_t outSize, const char* base, int n) {
  // The upper bound on n keeps the suffix to a single digit: n = 2 gives '0' and n = 11 gives '9'.
  if (out == nullptr || base == nullptr || n < 0 || n >= kNameVariants) return 0;
  std::string name = base;
  if (n > 0) {
    char user[257];
    DWORD size = sizeof user;
    if (!w32::GetUserNameA(user, &size)) return 0;
    name += '_';
    name += user;
    if (n > 1) {
      name += '_';
      name += static_cast<char>('0' + (n - 2));
    }
  }
  // Equality fails too, because the copy below includes the terminator.
  if (name.size() >= outSize) return 0;
  std::memcpy(out, name.c_str(), name.size() + 1);
  return 1;
}

HANDLE QrOpenFileMapping(DWORD access, BOOL inherit, const char* base) {
  char name[kOpenNameSize];
  for (int n = 0; n < kNameVariants; ++n) {
    // A variant that cannot be built is skipped, not fatal: without a user name the plain base is
    // still tried.
    if (!QrMakeSharedName(name, sizeof name, base, n)) continue;
    HANDLE h = w32::OpenFileMapping(access, inherit, name);
    if (h != nullptr) return h;
  }
  return nullptr;
}

HANDLE QrCreateFileMapping(HANDLE file, _SECURITY_ATTRIBUTES* security, DWORD protect,
                           DWORD sizeHigh, DWORD sizeLow, const char* base) {
  char name[kCreateNameSize];
  for (int n = 0; n < kNameVariants; ++n) {
    if (!QrMakeSharedName(name, sizeof name, base, n)) continue;
    HANDLE h = w32::CreateFileMapping(file, security, protect, sizeHigh, sizeLow, name);
    // Any non-null handle ends the search; whether the object is new or already existed is not
    // told apart.
    if (h != nullptr) return h;
  }
  return nullptr;
}

// The layer has no named mappings: every request below reports failure, and
// callers go on without the shared block.
int MapSharedMem(void*& handle, void** mem, const char* name, uint32_t size) {
  if (mem == nullptr) return 0;
  *mem = nullptr;
  handle = QrOpenFileMapping(2, 0, name);
  // With INVALID_HANDLE_VALUE as the file, the block is backed by the system's paging storage, so
  // size has to give its length.
  if (handle == nullptr) handle = QrCreateFileMapping(INVALID_HANDLE_VALUE, nullptr, 4, 0, size, name);
  if (handle == nullptr) return 0;
  *mem = w32::MapViewOfFile(handle, 2, 0, 0, size);
  // When only the view fails, handle stays open beside a null *mem; UnmapSharedMem takes that pair
  // and closes the handle.
  return *mem != nullptr ? 1 : 0;
}

void UnmapSharedMem(void* handle, void* mem) {
  if (mem != nullptr) w32::UnmapViewOfFile(mem);
  if (handle != nullptr) w32::CloseHandle(handle);
}

// handle is both input and result. One that is neither null nor INVALID_HANDLE_VALUE is kept and
// counts as success; a failure leaves INVALID_HANDLE_VALUE, the value MapViewOfMMFile and
// CloseMMFHandle test for.
int CreateMMFHandle(void*& handle, void* file, uint32_t access, const char* name, uint32_t size) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return 1;
  bool writes = (access & 0x40000000u) != 0;
  handle = QrOpenFileMapping(writes ? 0xF001Fu : 4u, 0, name);
  if (handle == nullptr) {
    // With neither a file nor a size there is nothing to create from, so opening an existing
    // object was the only chance.
    if (file == INVALID_HANDLE_VALUE && size == 0) {
      handle = INVALID_HANDLE_VALUE;
      return 0;
    }
    handle = QrCreateFileMapping(file, nullptr, writes ? 4u : 2u, 0, size, name);
  }
  if (handle == nullptr) {
    handle = INVALID_HANDLE_VALUE;
    return 0;
  }
  return 1;
}

int MapViewOfMMFile(void* handle, uint32_t access, void*& view, uint32_t size) {
  if (handle == INVALID_HANDLE_VALUE) return 0;
  view = w32::MapViewOfFile(handle, access, 0, 0, size);
  return view != nullptr ? 1 : 0;
}

void UnmapViewOfMMFile(void* view) {
  if (view != nullptr) w32::UnmapViewOfFile(view);
}

void CloseMMFHandle(void* handle) {
  if (handle != INVALID_HANDLE_VALUE) w32::CloseHandle(handle);
}

int dFlushViewOfFile(void* view, uint32_t size) {
  // The error mode belongs to the whole process, so the former one is put back once the flush is
  // done.
  UINT mode = w32::SetErrorMode(1);
  int ok = w32::FlushViewOfFile(view, size) ? 1 : 0;
  w32::SetErrorMode(mode);
  return ok;
}

int IsSharedFile(const char* name) {
  HANDLE mutex = w32::OpenMutex(0x1F0001u, 0, name);
  if (mutex == nullptr) return 0;
  // Only the mutex's existence matters; closing at once keeps this probe from holding the object
  // alive.
  w32::CloseHandle(mutex);
  return 1;
}

// ---- paths and system queries -----------------------------------------------

int IsRemoteFile(const char* path) {
  if (path == nullptr || path[0] == 0) return 0;
  if (path[0] == '\\' && path[1] == '\\') return 1;
  char drive[w32::_MAX_DRIVE + 1] = {0};
  w32::_splitpath(path, drive, nullptr, nullptr, nullptr);
  // A path without a drive, such as a relative one, counts as local.
  if (drive[0] == 0) return 0;
  char root[w32::_MAX_DRIVE + 2];
  // The drive type is asked for a root directory: "Z:\dic\a" gives the drive "Z:" and the root
  // "Z:\".
  std::snprintf(root, sizeof root, "%s\\", drive);
  return w32::GetDriveTypeA(root) == 4 ? 1 : 0;
}

int dCopyFile(const char* from, const char* to, int failIfExists) {
  return w32::CopyFile(from, to, failIfExists) ? 1 : 0;
}

uint32_t dGetPageSize() {
  _SYSTEM_INFO info;
  w32::GetSystemInfo(&info);
  return info.dwPageSize;
}

const _MEMORYSTATUS* dGetMemoryStatus() {
  std::memset(&g_memoryStatus, 0, sizeof g_memoryStatus);
  // The length is set after the clearing, which would wipe it, and before the call that receives
  // the record.
  g_memoryStatus.dwLength = 32;
  w32::GlobalMemoryStatus(&g_memoryStatus);
  return &g_memoryStatus;
}

uint32_t dGetMemoryLoad() { return dGetMemoryStatus()->dwMemoryLoad; }

namespace {
// Large values saturate instead of wrapping: 0x100001000 becomes 0xFFFFFFFF, where a plain cast
// would give 0x1000.
uint32_t Capped(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }
}  // namespace

uint32_t dGetTotalVirtual() { return Capped(dGetMemoryStatus()->dwTotalVirtual); }

uint32_t dGetAvailVirtual() { return Capped(dGetMemoryStatus()->dwAvailVirtual); }

int dVirtualLock(void* address, uint32_t size) { return w32::VirtualLock(address, size) ? 1 : 0; }

int dVirtualUnlock(void* address, uint32_t size) { return w32::VirtualUnlock(address, size) ? 1 : 0; }
