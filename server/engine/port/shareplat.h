// The platform calls of the shared-image layer (named mutexes, named memory
// areas, and the file and system calls an image makes), gathered behind one
// interface. The shipped binding forwards each call to the Win32-style layer
// and the engine's d* functions; on this platform those give no mutex and no
// area, so every image request fails at its first step. Tests install an
// in-memory platform instead and drive the inter-process protocol through it.
//
// Answers follow the forwarded calls: 1 for success and 0 for failure, handles
// as void*; none of these calls sets the engine's last-error value.
#pragma once
#include <cstdint>

#include "port/dfile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CSharePlatform {
 public:
  virtual ~CSharePlatform() = default;

  // Named mutexes (recursive for their owner). CreateMutex gives a handle to a
  // new or existing mutex, not owned; GetLastError then reports 183 when it
  // existed already.
  virtual void* CreateMutex(const char* name) = 0;
  virtual void* OpenMutex(const char* name) = 0;
  virtual uint32_t WaitForSingleObject(void* mutex, uint32_t milliseconds) = 0;
  virtual int ReleaseMutex(void* mutex) = 0;
  virtual int CloseHandle(void* object) = 0;
  virtual uint32_t GetLastError() = 0;
  // 1 while a mutex of that name exists.
  virtual int IsSharedFile(const char* mutexName) = 0;

  // Named areas. file -1 asks for an area without a file behind it; size 0
  // opens an area of that name that exists already. A map covers the whole area.
  virtual int CreateMMFHandle(void*& handle, void* file, uint32_t access, const char* name,
                              uint32_t size) = 0;
  virtual int MapViewOfMMFile(void* handle, uint32_t access, void*& view, uint32_t size) = 0;
  virtual void UnmapViewOfMMFile(void* view) = 0;
  virtual void CloseMMFHandle(void* handle) = 0;
  virtual int FlushViewOfFile(void* address, uint32_t length) = 0;
  virtual int VirtualLock(void* address, uint32_t length) = 0;
  virtual int VirtualUnlock(void* address, uint32_t length) = 0;

  // System.
  virtual uint32_t GetPageSize() = 0;
  virtual uint32_t GetAvailVirtual() = 0;
  virtual int GetDiskFreeSpace(const unsigned char* path, uint32_t* high, uint32_t* low) = 0;
  virtual int IsRemoteFile(const char* path) = 0;
  // Puts the current time into the write-time words.
  virtual void GetFileTime(tagFILEINFO* info) = 0;
  virtual int SetFileTime(void* file, tagFILEINFO* info) = 0;
  // The platform's error of the last failed call, as an engine number.
  virtual uint32_t ConvertErrorCode() = 0;

  // The dictionary file behind an image (userPath is used only by builds that
  // keep user paths).
  virtual int OpenFile(const unsigned char* name, uint32_t access, uint32_t share, void** handle,
                       char* userPath, NSIO_MNG* mng, NSIO_FLAG kind) = 0;
  virtual int CreateFile(const unsigned char* name, void** handle, char* userPath, NSIO_MNG* mng,
                         NSIO_FLAG kind) = 0;
  virtual int CloseFile(void* handle, NSIO_MNG* mng) = 0;
  virtual int SetFilePointer(void* handle, uint32_t distance, uint32_t method, NSIO_MNG* mng) = 0;
  virtual int SetEndOfFile(void* handle, uint32_t length, NSIO_MNG* mng) = 0;
  virtual int FindFirstFile(const unsigned char* name, tagFILEINFO* info, void** find,
                            char* userPath, NSIO_MNG* mng, NSIO_FLAG kind) = 0;
  virtual int FindClose(void* find) = 0;
};

// The platform in use: the shipped binding unless a test installed another.
CSharePlatform& SharePlatform();
// Installs platform (null: the shipped binding again); returns the one it replaces.
CSharePlatform* SetSharePlatform(CSharePlatform* platform);

QIRO_ENGINE_NAMESPACE_END
