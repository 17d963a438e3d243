// Byte helpers shared by the record codecs: the 1- or 2-byte length prefix,
// big-endian integers, and a bounded reader for decoding stored bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "storage/dicbytes.h"

namespace qiro {

// Largest value the 2-byte prefix can carry: (v & 0x7F) | 0x80, then v >> 7.
constexpr uint32_t kLenPrefixMax = 32767;

// Number of prefix bytes for v; 0 when v cannot be encoded.
inline uint32_t LenPrefixSize(uint32_t v) { return v < 128 ? 1 : (v <= kLenPrefixMax ? 2 : 0); }

// Writes the prefix of v; returns the bytes written (0 when v is too large).
inline uint32_t PutLenPrefix(uint8_t* out, uint32_t v) {
  if (v < 128) {
    out[0] = static_cast<uint8_t>(v);
    return 1;
  }
  if (v > kLenPrefixMax) return 0;
  out[0] = static_cast<uint8_t>((v & 0x7F) | 0x80);
  out[1] = static_cast<uint8_t>(v >> 7);
  return 2;
}

// Reads stored bytes without ever passing `end`. Every getter returns 0 once
// the data ran short and leaves `ok` false; callers check `ok` at the end.
struct ByteReader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;

  ByteReader(const uint8_t* data, size_t n) : p(data), end(data + n) {}

  size_t Left() const { return static_cast<size_t>(end - p); }
  bool Has(size_t n) {
    if (!ok || Left() < n) ok = false;
    return ok;
  }
  uint8_t U8() { return Has(1) ? *p++ : 0; }
  uint16_t BE16() {
    if (!Has(2)) return 0;
    uint16_t v = GetBE16(p);
    p += 2;
    return v;
  }
  uint32_t BE32() {
    if (!Has(4)) return 0;
    uint32_t v = GetBE32(p);
    p += 4;
    return v;
  }
  // The 1- or 2-byte length prefix.
  uint32_t Len() {
    uint8_t b = U8();
    if (!(b & 0x80)) return b;
    uint8_t h = U8();
    return (b & 0x7Fu) | (uint32_t(h) << 7);
  }
  // n bytes in place; null when they are not all there.
  const uint8_t* Take(size_t n) {
    if (!Has(n)) return nullptr;
    const uint8_t* q = p;
    p += n;
    return q;
  }
  void Fail() { ok = false; }
};

}  // namespace qiro
