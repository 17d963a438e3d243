// An in-memory stand-in for the platform under the shared-image layer.
//
// Named areas live in this process: an area without a file is zero-filled
// memory; an area over a file opened for writing is a shared mapping of the
// file (grown to the area's size, as a writable mapping grows its file), over a
// file opened for reading a private copy. An area lasts while a handle or a
// view of it is open. Named mutexes are recursive counters; IsSharedFile asks
// whether a mutex of that name exists. Files are plain POSIX descriptors, so
// each image object opens the file on its own, as separate processes would; a
// file that an area maps cannot be cut (as on a platform with real mappings).
//
// Constructing the fake installs it (SharePlatform()); destroying it puts the
// platform it replaced back.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "port/shareplat.h"

namespace qiro_test {

enum class FakeCall { CreateMutex, CreateArea, MapView, OpenFile, CreateFile, SetEndOfFile };

class FakeSharePlatform : public qiro::CSharePlatform {
 public:
  // What ConvertErrorCode answers after an injected failure.
  static constexpr uint32_t kInjectedError = 99;

  FakeSharePlatform();
  ~FakeSharePlatform() override;
  FakeSharePlatform(const FakeSharePlatform&) = delete;
  FakeSharePlatform& operator=(const FakeSharePlatform&) = delete;

  // Settings.
  void SetPageSize(uint32_t size) { pageSize_ = size; }
  void SetAvailVirtual(uint32_t bytes) { availVirtual_ = bytes; }
  void SetDiskFree(uint32_t bytes) { diskLimited_ = true; diskFree_ = bytes; }
  void SetReadOnly(const std::string& path) { readOnly_.insert(path); }  // no opens for writing
  void SetRemote(const std::string& path) { remote_.insert(path); }
  // After `skip` more successful calls of that kind, the next `count` fail.
  void FailCall(FakeCall call, int skip = 0, int count = 1) { failAt_[call] = {skip, count}; }

  // What exists now.
  bool HasArea(const std::string& name) const { return areas_.count(name) != 0; }
  size_t AreaCount() const { return areas_.size(); }
  bool HasMutex(const std::string& name) const { return mutexes_.count(name) != 0; }
  size_t MutexCount() const { return mutexes_.size(); }
  // Mutexes some holder is waiting in (0 between operations).
  size_t HeldMutexCount() const;
  size_t OpenFileCount() const { return files_.size(); }
  uint32_t LastSetFileTime() const { return lastSetTime_; }

  // CSharePlatform.
  void* CreateMutex(const char* name) override;
  void* OpenMutex(const char* name) override;
  uint32_t WaitForSingleObject(void* mutex, uint32_t milliseconds) override;
  int ReleaseMutex(void* mutex) override;
  int CloseHandle(void* object) override;
  uint32_t GetLastError() override { return w32Error_; }
  int IsSharedFile(const char* mutexName) override;
  int CreateMMFHandle(void*& handle, void* file, uint32_t access, const char* name,
                      uint32_t size) override;
  int MapViewOfMMFile(void* handle, uint32_t access, void*& view, uint32_t size) override;
  void UnmapViewOfMMFile(void* view) override;
  void CloseMMFHandle(void* handle) override;
  int FlushViewOfFile(void* address, uint32_t length) override;
  int VirtualLock(void* address, uint32_t length) override;
  int VirtualUnlock(void* address, uint32_t length) override;
  uint32_t GetPageSize() override { return pageSize_; }
  uint32_t GetAvailVirtual() override { return availVirtual_; }
  int GetDiskFreeSpace(const unsigned char* path, uint32_t* high, uint32_t* low) override;
  int IsRemoteFile(const char* path) override;
  void GetFileTime(tagFILEINFO* info) override;
  int SetFileTime(void* file, tagFILEINFO* info) override;
  uint32_t ConvertErrorCode() override { return lastFailure_; }
  int OpenFile(const unsigned char* name, uint32_t access, uint32_t share, void** handle,
               char* userPath, NSIO_MNG* mng, NSIO_FLAG kind) override;
  int CreateFile(const unsigned char* name, void** handle, char* userPath, NSIO_MNG* mng,
                 NSIO_FLAG kind) override;
  int CloseFile(void* handle, NSIO_MNG* mng) override;
  int SetFilePointer(void* handle, uint32_t distance, uint32_t method, NSIO_MNG* mng) override;
  int SetEndOfFile(void* handle, uint32_t length, NSIO_MNG* mng) override;
  int FindFirstFile(const unsigned char* name, tagFILEINFO* info, void** find,
                    char* userPath, NSIO_MNG* mng, NSIO_FLAG kind) override;
  int FindClose(void*) override { return 1; }

 private:
  struct Mutex {
    std::string name;
    int handles = 0;
    int depth = 0;
  };
  struct Area {
    std::string name;
    uint8_t* mem = nullptr;
    uint32_t size = 0;
    int handles = 0;
    int views = 0;
    bool fileMapped = false;  // a shared mapping of a file
    uint64_t dev = 0, ino = 0;
  };
  struct Handle {
    Mutex* mutex = nullptr;
    Area* area = nullptr;
  };

  bool Injected(FakeCall call);
  int Failed(uint32_t code);
  Handle* Live(void* handle) const;
  Area* AreaAt(const void* address) const;
  void DropAreaIfUnused(Area* area);
  void DropMutexIfUnused(Mutex* mutex);

  CSharePlatform* previous_;
  std::map<std::string, std::unique_ptr<Mutex>> mutexes_;
  std::vector<std::unique_ptr<Mutex>> unnamed_;
  std::map<std::string, std::unique_ptr<Area>> areas_;
  std::set<Handle*> handles_;
  std::set<int> files_;
  std::map<FakeCall, std::pair<int, int>> failAt_;  // skip, count
  std::set<std::string> readOnly_, remote_;
  uint32_t pageSize_ = 4096;
  uint32_t availVirtual_ = 0x40000000u;
  bool diskLimited_ = false;
  uint32_t diskFree_ = 0;
  uint32_t w32Error_ = 0;
  uint32_t lastFailure_ = 0;
  uint32_t clock_ = 1000;
  uint32_t lastSetTime_ = 0;
};

}  // namespace qiro_test
