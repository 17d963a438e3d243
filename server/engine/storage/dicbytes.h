// Byte coding of the dictionary formats, in one place.
//
// Dictionary files are big-endian: every 16- and 32-bit field is read and
// written byte by byte through GetBE16/GetBE32/PutBE16/PutBE32. Two things are
// not: a block's trie is kept in host order while it is in memory (LoadU16,
// StoreU16, and the in-place converters when it goes to or comes from disk),
// and text areas (titles, comments) hold big-endian UTF-16 that is scrambled
// by a byte rotation the dictionary-file class undoes. Inside records, lengths
// are prefix-coded in one or two bytes (PutLenPrefix, ByteReader::Len).
// ByteReader decodes stored bytes without ever passing their end, and the
// bounded compares order zero-terminated keys without reading past a limit.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byteorder.h"  // GetBE16, GetBE32, PutBE16, PutBE32, GetLE16, GetLE32, PutLE16
#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// ---- host order -------------------------------------------------------------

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

// Converts n bytes of 16-bit values between host order and big-endian, in
// place: a swap of each pair of bytes on a little-endian host (a loop the
// compiler turns into vector shuffles), nothing on a big-endian one.
inline void EncodeBE16InPlace([[maybe_unused]] uint8_t* p, [[maybe_unused]] uint32_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    for (uint32_t i = 0; i + 1 < n; i += 2) StoreU16(p + i, __builtin_bswap16(LoadU16(p + i)));
  }
}
inline void DecodeBE16InPlace(uint8_t* p, uint32_t n) { EncodeBE16InPlace(p, n); }

// ---- length prefix ------------------------------------------------------------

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

// ---- bounded reader -------------------------------------------------------------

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

// ---- bounded compares -------------------------------------------------------------

// Orders two zero-terminated strings of bytes or 16-bit units, unit by unit as
// unsigned values, looking at no more than `limit` units: -1, 0 or 1.
template <typename Unit>
int CompareKeys(const Unit* a, const Unit* b, size_t limit = SIZE_MAX) {
  for (size_t i = 0; i < limit; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

// Units before the terminator, at most `limit`; 0 for a null string.
template <typename Unit>
uint32_t KeyLength(const Unit* s, size_t limit = SIZE_MAX) {
  size_t n = 0;
  while (s != nullptr && n < limit && s[n] != 0) ++n;
  return static_cast<uint32_t>(n);
}

QIRO_ENGINE_NAMESPACE_END
