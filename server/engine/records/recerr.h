// Last-error helper of the record codecs.
#pragma once
#include <cstdint>

#include "port/dicerr.h"
#include "port/dplatform.h"

namespace qiro {

inline void RecSetError(uint32_t e) { dSetLastError(e); }
inline uint32_t RecGetError() { return dGetLastError(); }

// Damaged stored bytes: "not a dictionary".
inline int RecDamaged() {
  RecSetError(DERR_NOTDIC);
  return 0;
}

}  // namespace qiro
