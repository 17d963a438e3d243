// qirovaae's own engine platform functions: the last error's platform half,
// file times, modules, process-private shared memory and the system queries.
// The functions both engine modules share are in server/dplat.
#include <dlfcn.h>

#include <cstdlib>

#include "dplatcommon.h"

// ---- last error -----------------------------------------------------------

uint32_t dGetLastError() { return QrLastErrorSlot(); }

uint32_t dConvertErrorCode() { return 0; }

uint32_t dGetErrorCode() { return 0; }

// ---- time -----------------------------------------------------------------

void dGetFileTime(tagFILEINFO*) {}

int dSetFileTime(void*, tagFILEINFO*) { return 0; }

// ---- modules --------------------------------------------------------------

void* dLoadLibrary(const char* name) {
  if (name == nullptr) return nullptr;
  return dlopen(name, RTLD_LAZY);
}

int dFreeLibrary(void* module) {
  if (module == nullptr) return 0;
  return dlclose(module) == 0 ? 1 : 0;
}

// ---- shared memory, mapped files, system queries ----------------------------
// Named blocks are private to the process here: each request gets a fresh,
// zero-filled block of its own.

int MapSharedMem(void*&, void** mem, const char*, uint32_t size) {
  if (mem == nullptr) return 0;
  *mem = std::calloc(size != 0 ? size : 1, 1);
  return *mem != nullptr ? 1 : 0;
}

void UnmapSharedMem(void*, void* mem) { std::free(mem); }

int CreateMMFHandle(void*&, void*, uint32_t, const char*, uint32_t) { return 0; }

int MapViewOfMMFile(void*, uint32_t, void*&, uint32_t) { return 0; }

void UnmapViewOfMMFile(void*) {}

void CloseMMFHandle(void*) {}

int dFlushViewOfFile(void*, uint32_t) { return 0; }

int IsSharedFile(const char*) { return 0; }

int IsRemoteFile(const char*) { return 0; }

int dCopyFile(const char*, const char*, int) { return 0; }

uint32_t dGetPageSize() { return 0; }

uint32_t dGetMemoryLoad() { return 0; }

uint32_t dGetTotalVirtual() { return 0; }

uint32_t dGetAvailVirtual() { return 0; }

int dVirtualLock(void*, uint32_t) { return 0; }

int dVirtualUnlock(void*, uint32_t) { return 0; }
