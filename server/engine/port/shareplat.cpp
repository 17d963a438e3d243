/*
 * Forwards each call of the shared-image interface to the Win32-style layer or the engine's
 * platform functions, and holds the pointer that decides which implementation is in use. Callers
 * fetch the current platform through SharePlatform; SetSharePlatform swaps the pointer atomically.
 * The forwarding class keeps no state, so results and handles pass through unchanged. The
 * installed pointer is the one piece of mutable state here and is never null.
 */
#include "port/shareplat.h"

#include <atomic>

#include "port/dplatform.h"
#include "win32.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

#if QIRO_ENGINE_USER_PATHS
// The comma is part of the macro, so the argument vanishes together with its separator in builds
// without user paths. The parameter is then unused, hence maybe_unused on the methods that take
// it.
#define QIRO_SHARE_USERPATH(p) , (p)
#else
#define QIRO_SHARE_USERPATH(p)
#endif

// The shipped binding: the Win32-style layer's mutexes and the engine's
// platform functions.
class CLayerSharePlatform final : public CSharePlatform {
 public:
  void* CreateMutex(const char* name) override { return w32::CreateMutex(nullptr, 0, name); }
  void* OpenMutex(const char* name) override { return w32::OpenMutex(0x1F0001u, 0, name); }
  uint32_t WaitForSingleObject(void* mutex, uint32_t ms) override {
    return w32::WaitForSingleObject(mutex, ms);
  }
  int ReleaseMutex(void* mutex) override { return w32::ReleaseMutex(mutex); }
  int CloseHandle(void* object) override { return w32::CloseHandle(object); }
  uint32_t GetLastError() override { return w32::GetLastError(); }
  // The leading :: is needed: inside the class the plain name finds this member first, and the
  // call would recurse without end. The same holds for the mapping calls and IsRemoteFile below.
  int IsSharedFile(const char* mutexName) override { return ::IsSharedFile(mutexName); }

  int CreateMMFHandle(void*& handle, void* file, uint32_t access, const char* name,
                      uint32_t size) override {
    return ::CreateMMFHandle(handle, file, access, name, size);
  }
  int MapViewOfMMFile(void* handle, uint32_t access, void*& view, uint32_t size) override {
    return ::MapViewOfMMFile(handle, access, view, size);
  }
  void UnmapViewOfMMFile(void* view) override { ::UnmapViewOfMMFile(view); }
  void CloseMMFHandle(void* handle) override { ::CloseMMFHandle(handle); }
  int FlushViewOfFile(void* address, uint32_t length) override {
    return dFlushViewOfFile(address, length);
  }
  int VirtualLock(void* address, uint32_t length) override { return dVirtualLock(address, length); }
  int VirtualUnlock(void* address, uint32_t length) override {
    return dVirtualUnlock(address, length);
  }

  uint32_t GetPageSize() override { return dGetPageSize(); }
  uint32_t GetAvailVirtual() override { return dGetAvailVirtual(); }
  int GetDiskFreeSpace(const unsigned char* path, uint32_t* high, uint32_t* low) override {
    return dGetDiskFreeSpace(path, high, low);
  }
  int IsRemoteFile(const char* path) override { return ::IsRemoteFile(path); }
  void GetFileTime(tagFILEINFO* info) override { dGetFileTime(info); }
  int SetFileTime(void* file, tagFILEINFO* info) override { return dSetFileTime(file, info); }
  uint32_t ConvertErrorCode() override { return dConvertErrorCode(); }

  int OpenFile(const unsigned char* name, uint32_t access, uint32_t share, void** handle,
               [[maybe_unused]] char* userPath, NSIO_MNG* mng, NSIO_FLAG kind) override {
    return dOpenFile(name, access, share, handle QIRO_SHARE_USERPATH(userPath), mng, kind);
  }
  int CreateFile(const unsigned char* name, void** handle, [[maybe_unused]] char* userPath,
                 NSIO_MNG* mng, NSIO_FLAG kind) override {
    return dCreateFile(name, handle QIRO_SHARE_USERPATH(userPath), mng, kind, 0);
  }
  int CloseFile(void* handle, NSIO_MNG* mng) override { return dCloseFile(handle, mng); }
  int SetFilePointer(void* handle, uint32_t distance, uint32_t method, NSIO_MNG* mng) override {
    return dSetFilePointer(handle, distance, method, nullptr, mng);
  }
  int SetEndOfFile(void* handle, uint32_t length, NSIO_MNG* mng) override {
    return dSetEndOfFile(handle, length, mng);
  }
  int FindFirstFile(const unsigned char* name, tagFILEINFO* info, void** find,
                    [[maybe_unused]] char* userPath, NSIO_MNG* mng, NSIO_FLAG kind) override {
    return dFindFirstFile(name, info, find QIRO_SHARE_USERPATH(userPath), mng, kind);
  }
  int FindClose(void* find) override { return dFindClose(find); }
};

CLayerSharePlatform g_layer;
// Starts at the shipped binding. Its address is a constant, so the pointer is already set when
// dynamic initializers elsewhere run.
std::atomic<CSharePlatform*> g_platform{&g_layer};

}  // namespace

CSharePlatform& SharePlatform() { return *g_platform.load(); }

// Ownership does not move: an installed object must outlive its use, including use through
// references that SharePlatform gave out earlier, which a later exchange does not redirect.
// Turning null into the shipped binding lets SharePlatform dereference without a test.
CSharePlatform* SetSharePlatform(CSharePlatform* platform) {
  return g_platform.exchange(platform != nullptr ? platform : &g_layer);
}

QIRO_ENGINE_NAMESPACE_END
