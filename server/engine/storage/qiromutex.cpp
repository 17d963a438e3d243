/*
 * Wraps one platform mutex handle and tracks ownership in m_bOwner, which decides whether Close
 * releases the mutex before closing the handle. Create and Open drop an earlier handle first, and
 * WaitForSingle then gains ownership.
 */
#include "storage/qiromutex.h"

#include "port/shareplat.h"

QIRO_ENGINE_NAMESPACE_BEGIN

namespace {
constexpr uint32_t kAlreadyExists = 183;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
}  // namespace

int CQiroMutex::Create(const char* name) {
  Close();
  CSharePlatform& plat = SharePlatform();
  void* h = plat.CreateMutex(name);
  if (h == nullptr) return 0;
  m_hMutex = h;
  // Read at once, before another platform call can replace the last error; a name that already
  // existed leaves the object without ownership.
  m_bOwner = plat.GetLastError() != kAlreadyExists;
  return 1;
}

int CQiroMutex::Open(const char* name) {
  Close();
  m_hMutex = SharePlatform().OpenMutex(name);
  m_bOwner = false;
  return m_hMutex != nullptr ? 1 : 0;
}

void CQiroMutex::WaitForSingle() {
  if (m_hMutex == nullptr) return;
  m_bOwner = false;
  SharePlatform().WaitForSingleObject(m_hMutex, kInfinite);
  m_bOwner = true;
}

void CQiroMutex::Close() {
  if (m_hMutex == nullptr) return;
  CSharePlatform& plat = SharePlatform();
  if (m_bOwner) plat.ReleaseMutex(m_hMutex);
  m_bOwner = false;
  plat.CloseHandle(m_hMutex);
  m_hMutex = nullptr;
}

QIRO_ENGINE_NAMESPACE_END
