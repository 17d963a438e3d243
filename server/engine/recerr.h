// Last-error helper of the record codecs.
#pragma once
#include <cstdint>

#include "dicerr.h"
#if __has_include("dplatform.h")
#include "dplatform.h"
#define QIRO_REC_DPLATFORM 1
#endif

namespace qiro {

#if QIRO_REC_DPLATFORM
inline void RecSetError(uint32_t e) { dSetLastError(e); }
inline uint32_t RecGetError() { return dGetLastError(); }
#else
// Until the platform layer is in the tree the codecs keep their own value.
inline uint32_t& RecErrorSlot() {
  static thread_local uint32_t v = 0;
  return v;
}
inline void RecSetError(uint32_t e) { RecErrorSlot() = e; }
inline uint32_t RecGetError() { return RecErrorSlot(); }
#endif

// Damaged stored bytes: "not a dictionary".
inline int RecDamaged() {
  RecSetError(DERR_NOTDIC);
  return 0;
}

}  // namespace qiro
