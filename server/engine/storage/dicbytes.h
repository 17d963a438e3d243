// Big-endian field access for the dictionary file formats, and unaligned
// host-order access for buffers decoded in place.
#pragma once
#include <cstdint>
#include <cstring>

#include "byteorder.h"  // GetBE16, GetBE32, PutBE16, PutBE32

namespace qiro {

// Host-order 16-bit values inside a byte buffer (no alignment assumed).
inline int16_t LoadI16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void StoreI16(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }
inline uint16_t LoadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void StoreU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Converts n bytes of 16-bit values between host order and big-endian, in place.
inline void EncodeBE16InPlace(uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    uint16_t host = LoadU16(p + i);
    PutBE16(p + i, host);
  }
}
inline void DecodeBE16InPlace(uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i + 1 < n; i += 2) StoreU16(p + i, GetBE16(p + i));
}

}  // namespace qiro
