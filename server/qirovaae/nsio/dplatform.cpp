// qirovaae's own engine platform functions: the last error's platform half,
// file times, modules, process-private shared memory and the system queries.
// The functions both engine modules share are in server/dplat.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <cstdlib>

#include "dplatcommon.h"
#include "nsio.h"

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

// Copies whole or not at all: the bytes go into a new file beside the target,
// which then takes the target's name (or, with failIfExists, only a name that is
// free). A failure removes the new file and leaves any old target as it was.
// Only a plain file is copied (OpenPlainFd).
int dCopyFile(const char* from, const char* to, int failIfExists) {
  if (from == nullptr || to == nullptr || *from == 0 || *to == 0) return 0;
  const NSIO_POSIX& px = Nsio_Posix();
  const int in = OpenPlainFd(from, O_RDONLY, 0);
  if (in < 0) return 0;
  std::string temp = std::string(to) + ".copy" + std::to_string(getpid());
  const int out = OpenPlainFd(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) {
    px.close(in);
    return 0;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    const ssize_t n = ReadFd(in, buf, sizeof buf);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (WriteFd(out, buf, size_t(n)) != n) {
      ok = false;
      break;
    }
  }
  px.close(in);
  if (ok && px.fsync(out) != 0) ok = false;
  if (px.close(out) != 0) ok = false;
  if (ok) ok = failIfExists ? px.link(temp.c_str(), to) == 0 : px.rename(temp.c_str(), to) == 0;
  if (!ok || failIfExists) px.unlink(temp.c_str());
  return ok ? 1 : 0;
}

uint32_t dGetPageSize() { return 0; }

uint32_t dGetMemoryLoad() { return 0; }

uint32_t dGetTotalVirtual() { return 0; }

uint32_t dGetAvailVirtual() { return 0; }

int dVirtualLock(void*, uint32_t) { return 0; }

int dVirtualUnlock(void*, uint32_t) { return 0; }
