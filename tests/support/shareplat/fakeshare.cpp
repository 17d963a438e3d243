/*
 * Serves platform calls from a few tables: mutexes and areas by name, handles by address, open
 * files by descriptor. Create and open calls add a handle and raise the object's count; close and
 * unmap calls lower it and destroy the object once nothing refers to it. A mutex or area handle is
 * looked up in handles_ before it is read, so a stale one fails instead of being followed. The
 * calls that a test can make fail ask Injected first, before they touch the tables.
 */
#include "fakeshare.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qiro_test {
namespace {

constexpr uint32_t kRead = 0x80000000u;
constexpr uint32_t kWrite = 0x40000000u;
constexpr uint32_t kAlreadyExists = 183;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// A file handle is the descriptor number itself cast to a pointer, so nothing is allocated for it;
// files_ tells which numbers were handed out here.
int Fd(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }
const char* Str(const unsigned char* s) { return reinterpret_cast<const char*>(s); }

}  // namespace

FakeSharePlatform::FakeSharePlatform() : previous_(qiro::SetSharePlatform(this)) {}

FakeSharePlatform::~FakeSharePlatform() {
  qiro::SetSharePlatform(previous_);
  for (auto& [name, area] : areas_) {
    // Area has no destructor, so its memory must be released here, and by the call that matches
    // its source: mmap for a writable file, calloc otherwise.
    if (area->fileMapped)
      munmap(area->mem, area->size);
    else
      std::free(area->mem);
  }
  for (Handle* h : handles_) delete h;
  for (int fd : files_) close(fd);
}

// Counts down the plan set by FailCall. With skip 1 and count 2, the first call passes, the second
// and third fail, and the entry is erased with the third, so the fourth passes again.
bool FakeSharePlatform::Injected(FakeCall call) {
  auto it = failAt_.find(call);
  if (it == failAt_.end()) return false;
  // Bound by reference, so that the decrements below stay in the map for the next call.
  auto& [skip, count] = it->second;
  if (skip > 0) {
    --skip;
    return false;
  }
  if (--count <= 0) failAt_.erase(it);
  lastFailure_ = kInjectedError;
  return true;
}

// Records the code for ConvertErrorCode and returns the 0 that means failure. Callers here pass 0,
// which also wipes an earlier kInjectedError.
int FakeSharePlatform::Failed(uint32_t code) {
  lastFailure_ = code;
  return 0;
}

// Compares the pointer value only and does not follow it, so a closed or unknown handle gives
// null.
FakeSharePlatform::Handle* FakeSharePlatform::Live(void* handle) const {
  auto it = handles_.find(static_cast<Handle*>(handle));
  return it != handles_.end() ? *it : nullptr;
}

// Counts named mutexes only, and each once however deep it is held: a depth of 3 adds 1.
size_t FakeSharePlatform::HeldMutexCount() const {
  return static_cast<size_t>(std::count_if(mutexes_.begin(), mutexes_.end(),
                                           [](const auto& m) { return m.second->depth > 0; }));
}

// ---- mutexes --------------------------------------------------------------

void* FakeSharePlatform::CreateMutex(const char* name) {
  if (Injected(FakeCall::CreateMutex)) return nullptr;
  Mutex* m = nullptr;
  // Cleared on each call that gets this far, so that GetLastError tells a new mutex (0) from one
  // that was already there (183).
  w32Error_ = 0;
  if (name == nullptr) {
    unnamed_.push_back(std::make_unique<Mutex>());
    m = unnamed_.back().get();
  } else if (auto it = mutexes_.find(name); it != mutexes_.end()) {
    m = it->second.get();
    w32Error_ = kAlreadyExists;
  } else {
    auto made = std::make_unique<Mutex>();
    made->name = name;
    m = made.get();
    mutexes_[name] = std::move(made);
  }
  ++m->handles;
  Handle* h = new Handle;
  h->mutex = m;
  handles_.insert(h);
  return h;
}

void* FakeSharePlatform::OpenMutex(const char* name) {
  auto it = name != nullptr ? mutexes_.find(name) : mutexes_.end();
  if (it == mutexes_.end()) return nullptr;
  ++it->second->handles;
  Handle* h = new Handle;
  h->mutex = it->second.get();
  handles_.insert(h);
  return h;
}

// Does not block and ignores the timeout. Handles to one name share a depth, so two waits through
// different handles both succeed and leave it at 2.
uint32_t FakeSharePlatform::WaitForSingleObject(void* mutex, uint32_t) {
  Handle* h = Live(mutex);
  if (h == nullptr || h->mutex == nullptr) return kWaitFailed;
  ++h->mutex->depth;
  return 0;
}

int FakeSharePlatform::ReleaseMutex(void* mutex) {
  Handle* h = Live(mutex);
  if (h == nullptr || h->mutex == nullptr || h->mutex->depth == 0) return 0;
  --h->mutex->depth;
  return 1;
}

// Call it after lowering the count; m is gone afterwards if that was the last handle, even when
// its depth is not 0. An empty name marks a mutex kept in unnamed_, which is found by address.
void FakeSharePlatform::DropMutexIfUnused(Mutex* m) {
  if (m->handles > 0) return;
  if (!m->name.empty()) {
    mutexes_.erase(m->name);
    return;
  }
  unnamed_.erase(std::remove_if(unnamed_.begin(), unnamed_.end(),
                                [m](const auto& u) { return u.get() == m; }),
                 unnamed_.end());
}

// Takes mutex handles only; an area handle gets 0 here and belongs to CloseMMFHandle. The mutex
// pointer is copied out before the handle is deleted.
int FakeSharePlatform::CloseHandle(void* object) {
  Handle* h = Live(object);
  if (h == nullptr || h->mutex == nullptr) return 0;
  Mutex* m = h->mutex;
  handles_.erase(h);
  delete h;
  --m->handles;
  DropMutexIfUnused(m);
  return 1;
}

int FakeSharePlatform::IsSharedFile(const char* mutexName) {
  return mutexName != nullptr && HasMutex(mutexName) ? 1 : 0;
}

// ---- areas ------------------------------------------------------------------

int FakeSharePlatform::CreateMMFHandle(void*& handle, void* file, uint32_t access, const char* name,
                                       uint32_t size) {
  if (Injected(FakeCall::CreateArea)) return 0;
  if (name == nullptr || name[0] == 0) return Failed(0);
  Area* area = nullptr;
  // An existing name wins: file, access and size are then ignored, and the caller shares the
  // memory as it stands.
  if (auto it = areas_.find(name); it != areas_.end()) {
    area = it->second.get();
  } else {
    if (size == 0) return Failed(0);  // nothing of that name to open
    auto made = std::make_unique<Area>();
    made->name = name;
    made->size = size;
    if (file == reinterpret_cast<void*>(static_cast<intptr_t>(-1))) {
      made->mem = static_cast<uint8_t*>(std::calloc(size, 1));
      if (made->mem == nullptr) return Failed(0);
    } else {
      int fd = Fd(file);
      struct stat st;
      if (files_.count(fd) == 0 || fstat(fd, &st) != 0) return Failed(0);
      if (access & kWrite) {
        // A mapping past the end of the file would fault when touched, so a shorter file is grown
        // first: 100 bytes become 4096 for an area of 4096. A longer file keeps its length.
        if (static_cast<uint64_t>(st.st_size) < size && ftruncate(fd, size) != 0) return Failed(0);
        void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mem == MAP_FAILED) return Failed(0);
        made->mem = static_cast<uint8_t*>(mem);
        made->fileMapped = true;
        // Device and inode identify the file whichever descriptor it is opened through;
        // SetEndOfFile compares them.
        made->dev = st.st_dev;
        made->ino = st.st_ino;
      } else {
        made->mem = static_cast<uint8_t*>(std::calloc(size, 1));
        if (made->mem == nullptr) return Failed(0);
        // For a file of 100 bytes and an area of 4096, 100 bytes are read and the other 3996 stay
        // zero. pread leaves the file position alone.
        size_t want = std::min<uint64_t>(size, static_cast<uint64_t>(st.st_size));
        if (pread(fd, made->mem, want, 0) != static_cast<ssize_t>(want)) {
          std::free(made->mem);
          return Failed(0);
        }
      }
    }
    area = made.get();
    areas_[name] = std::move(made);
  }
  ++area->handles;
  Handle* h = new Handle;
  h->area = area;
  handles_.insert(h);
  handle = h;
  return 1;
}

// Views of an area all share one address, so they are only counted; each successful call needs its
// own unmap.
int FakeSharePlatform::MapViewOfMMFile(void* handle, uint32_t, void*& view, uint32_t) {
  if (Injected(FakeCall::MapView)) return 0;
  Handle* h = Live(handle);
  if (h == nullptr || h->area == nullptr) return Failed(0);
  ++h->area->views;
  view = h->area->mem;
  return 1;
}

FakeSharePlatform::Area* FakeSharePlatform::AreaAt(const void* address) const {
  auto p = static_cast<const uint8_t*>(address);
  for (const auto& [name, area] : areas_)
    if (p >= area->mem && p <= area->mem + area->size) return area.get();
  return nullptr;
}

// Handles and views are counted apart because a view may outlive the handle it was mapped from.
// Erasing the map entry destroys the Area, so callers must not use it afterwards.
void FakeSharePlatform::DropAreaIfUnused(Area* area) {
  if (area->handles > 0 || area->views > 0) return;
  if (area->fileMapped)
    munmap(area->mem, area->size);
  else
    std::free(area->mem);
  areas_.erase(area->name);
}

void FakeSharePlatform::UnmapViewOfMMFile(void* view) {
  for (auto& [name, area] : areas_) {
    if (area->mem == view && area->views > 0) {
      --area->views;
      DropAreaIfUnused(area.get());
      // The drop may have erased the element the loop stands on, so the walk must end here.
      return;
    }
  }
}

void FakeSharePlatform::CloseMMFHandle(void* handle) {
  Handle* h = Live(handle);
  if (h == nullptr || h->area == nullptr) return;
  Area* area = h->area;
  handles_.erase(h);
  delete h;
  --area->handles;
  DropAreaIfUnused(area);
}

int FakeSharePlatform::FlushViewOfFile(void* address, uint32_t) {
  Area* area = AreaAt(address);
  if (area == nullptr) return Failed(0);
  // The whole area is written back, whatever address and length were asked for; memory without a
  // shared mapping has nothing to write.
  if (area->fileMapped) msync(area->mem, area->size, MS_SYNC);
  return 1;
}

// Locks nothing; it only checks that the address falls in a live area.
int FakeSharePlatform::VirtualLock(void* address, uint32_t) { return AreaAt(address) ? 1 : Failed(0); }

int FakeSharePlatform::VirtualUnlock(void* address, uint32_t) {
  return AreaAt(address) ? 1 : Failed(0);
}

// ---- system -------------------------------------------------------------------

int FakeSharePlatform::GetDiskFreeSpace(const unsigned char*, uint32_t* high, uint32_t* low) {
  *high = diskLimited_ ? 0 : 1;
  *low = diskLimited_ ? diskFree_ : 0;
  // Without a limit the pair reads 1 and 0, which is 4 GiB free; a limit goes into the low half
  // with 0 above it.
  return 1;
}

int FakeSharePlatform::IsRemoteFile(const char* path) {
  return path != nullptr && remote_.count(path) != 0 ? 1 : 0;
}

void FakeSharePlatform::GetFileTime(tagFILEINFO* info) {
  info->writeTimeHigh = 0;
  // A counter, not real time: each call gives a later stamp than the one before, starting at 1001.
  info->writeTimeLow = ++clock_;
}

int FakeSharePlatform::SetFileTime(void* file, tagFILEINFO* info) {
  if (files_.count(Fd(file)) == 0) return Failed(0);
  lastSetTime_ = info->writeTimeLow;
  return 1;
}

// ---- files ----------------------------------------------------------------------

int FakeSharePlatform::OpenFile(const unsigned char* name, uint32_t access, uint32_t, void** handle,
                                char*, NSIO_MNG*, NSIO_FLAG) {
  if (Injected(FakeCall::OpenFile)) return 0;
  if ((access & kWrite) && readOnly_.count(Str(name))) return Failed(0);
  // Neither flag set means reading. O_CREAT is left out, so a file that does not exist fails here.
  int flags = (access & kWrite) ? ((access & kRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
  int fd = open(Str(name), flags | O_CLOEXEC);
  if (fd < 0) return Failed(0);
  files_.insert(fd);
  *handle = reinterpret_cast<void*>(static_cast<intptr_t>(fd));
  return 1;
}

int FakeSharePlatform::CreateFile(const unsigned char* name, void** handle, char*, NSIO_MNG*,
                                  NSIO_FLAG) {
  if (Injected(FakeCall::CreateFile)) return 0;
  if (readOnly_.count(Str(name))) return Failed(0);
  int fd = open(Str(name), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Failed(0);
  files_.insert(fd);
  *handle = reinterpret_cast<void*>(static_cast<intptr_t>(fd));
  return 1;
}

int FakeSharePlatform::CloseFile(void* handle, NSIO_MNG*) {
  int fd = Fd(handle);
  // Erasing first means that a number not on record is refused before it reaches close().
  if (files_.erase(fd) == 0) return Failed(0);
  return close(fd) == 0 ? 1 : Failed(0);
}

int FakeSharePlatform::SetFilePointer(void* handle, uint32_t distance, uint32_t method, NSIO_MNG*) {
  int fd = Fd(handle);
  if (files_.count(fd) == 0) return Failed(0);
  int whence = method == 1 ? SEEK_CUR : method == 2 ? SEEK_END : SEEK_SET;
  return lseek(fd, static_cast<off_t>(distance), whence) >= 0 ? 1 : Failed(0);
}

int FakeSharePlatform::SetEndOfFile(void* handle, uint32_t length, NSIO_MNG*) {
  if (Injected(FakeCall::SetEndOfFile)) return 0;
  int fd = Fd(handle);
  struct stat st;
  if (files_.count(fd) == 0 || fstat(fd, &st) != 0) return Failed(0);
  // Any live shared mapping of the same file blocks the call, for growing as well as cutting, even
  // through another descriptor. Private copies do not count.
  for (const auto& [name, area] : areas_)
    if (area->fileMapped && area->dev == uint64_t(st.st_dev) && area->ino == uint64_t(st.st_ino))
      return Failed(0);  // a mapped file cannot be cut
  return ftruncate(fd, length) == 0 ? 1 : Failed(0);
}

int FakeSharePlatform::FindFirstFile(const unsigned char* name, tagFILEINFO* info, void** find,
                                     char*, NSIO_MNG*, NSIO_FLAG) {
  struct stat st;
  if (name == nullptr || stat(Str(name), &st) != 0) return Failed(0);
  info->attributes = 0x80;
  info->writeTimeHigh = 0;
  info->writeTimeLow = static_cast<uint32_t>(st.st_mtime);
  // The 64-bit size is split in two: 5 GiB gives high 1 and low 0x40000000.
  info->sizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) >> 32);
  info->sizeLow = static_cast<uint32_t>(st.st_size);
  if (find != nullptr) *find = reinterpret_cast<void*>(static_cast<intptr_t>(1));
  return 1;
}

}  // namespace qiro_test
