/*
 * Looks up data blocks by name in the engine's own module and returns pointers to them uncopied;
 * every lookup goes through Get, which sets the last error on failure.
 */
#include "port/dicresource.h"

#include "port/dicerr.h"
#include "port/dplatform.h"
#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

const char* const CDicResource::szMyDllName = QIRO_ENGINE_MODULE_NAME;

const char* CDicResource::Get(const char* name) {
  void* module = dGetModuleHandle(szMyDllName);
  const void* block = nullptr;
  if (module != nullptr) {
    void* res = dLoadResource(module, name);
    if (res != nullptr) block = dLockResource(res);
  }
  if (block == nullptr) {
    dSetLastError(DERR_ARG);
    return nullptr;
  }
  return static_cast<const char*>(block);
}

const char* CDicResource::GetCmnHeader() { return Get("RESCMNHEADER"); }
const char* CDicResource::GetIndexData() { return Get("RESBLOCKINFO"); }
const char* CDicResource::GetCodeData() { return Get("RESDOUBLE"); }
const char* CDicResource::GetUserDicTopic() { return Get("USERDICTOPIC"); }
const char* CDicResource::GetFwdMatchUserDicTopic() { return Get("FWDMATCHUSERDICTOPIC"); }

int CDicResource::GetRegWordStyle(tagHINSTR* out) {
  // Set ahead of the null check so that failure carries it too; it also remains after success, so
  // only the return value tells.
  dSetLastError(DERR_ARG);
  if (out == nullptr) return 0;
  const char* names = Get("RESDICHINSISTRING");
  if (names == nullptr) return 0;
  // Rows are 12 bytes each: i = 41 gets number 42 and bytes 492 to 503, the end of the 504-byte
  // block.
  for (int i = 0; i < kRegWordStyleCount; ++i) {
    out[i].number = static_cast<uint32_t>(i + 1);
    for (int j = 0; j < 12; ++j) out[i].name[j] = static_cast<uint8_t>(names[i * 12 + j]);
  }
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
