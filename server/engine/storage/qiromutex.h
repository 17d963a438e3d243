// A named inter-process mutex that remembers whether this object owns it.
#pragma once
#include <cstdint>

#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CQiroMutex {
 public:
  CQiroMutex() = default;
  virtual ~CQiroMutex() { Close(); }
  CQiroMutex(const CQiroMutex&) = delete;
  CQiroMutex& operator=(const CQiroMutex&) = delete;

  // Creates the mutex or opens an existing one of that name; the object owns it
  // unless it existed already. 1 when a handle came back.
  int Create(const char* name);
  // Opens an existing mutex; 1 when a handle came back.
  int Open(const char* name);
  // Waits without time-out until this object owns the mutex.
  void WaitForSingle();
  int IsOwner() const { return m_hMutex != nullptr && m_bOwner ? 1 : 0; }
  // Releases the mutex when owned and closes the handle.
  void Close();

 private:
  void* m_hMutex = nullptr;
  bool m_bOwner = false;
};

QIRO_ENGINE_NAMESPACE_END
