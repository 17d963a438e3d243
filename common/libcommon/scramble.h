// The keyless 64-byte scrambling of older dictionary areas: each 64-byte group
// is 32 big-endian 16-bit words in 4 runs of 8, and word j of a run is rotated
// right by 8 - j bits (MemoryRight, which undoes the stored form) or left by
// the same amount (MemoryLeft, which makes it). A trailing part shorter than
// 64 bytes is left as it is.
#pragma once
#include <cstdint>

#include "byteorder.h"

namespace qiro {

inline void ScrambleGroups(uint8_t* data, uint32_t size, bool left) {
  if (data == nullptr) return;
  for (uint32_t g = 0; g + 64 <= size; g += 64) {
    for (uint32_t w = 0; w < 32; ++w) {
      uint8_t* p = data + g + 2 * w;
      uint32_t n = 8 - (w % 8);
      uint16_t v = GetBE16(p);
      PutBE16(p, left ? uint16_t((v << n) | (v >> (16 - n))) : uint16_t((v >> n) | (v << (16 - n))));
    }
  }
}
inline void MemoryRight(uint8_t* data, uint32_t size) { ScrambleGroups(data, size, false); }
inline void MemoryLeft(uint8_t* data, uint32_t size) { ScrambleGroups(data, size, true); }

}  // namespace qiro
