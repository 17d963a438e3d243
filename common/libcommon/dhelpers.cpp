// The platform's string and memory helpers.
#include "dhelpers.h"

#include <cstring>

#include "byteorder.h"
#include "wcsutil.h"

namespace {

const char* Or(const char* s) { return s ? s : ""; }

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// Compares at most n bytes. With fold, ASCII letters are equal whatever their
// case; the order of bytes that differ is that of the bytes themselves.
int CompareBytes(const char* a, const char* b, uint64_t n, bool fold) {
  const auto* p = reinterpret_cast<const unsigned char*>(Or(a));
  const auto* q = reinterpret_cast<const unsigned char*>(Or(b));
  for (uint64_t i = 0; i < n; ++i) {
    const unsigned char x = p[i], y = q[i];
    if (fold ? Upper(x) != Upper(y) : x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

// The same over 16-bit units, without folding.
int CompareUnits(const char16_t* a, const char16_t* b, uint64_t n) {
  const char16_t* p = a ? a : u"";
  const char16_t* q = b ? b : u"";
  for (uint64_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    if (p[i] == 0) return 0;
  }
  return 0;
}

}  // namespace

char* dStrCopy(char* dst, const char* src) { return dst ? std::strcpy(dst, Or(src)) : nullptr; }

char* dStrCopyN(char* dst, const char* src, uint32_t n) {
  if (dst == nullptr) return nullptr;
  src = Or(src);
  for (uint32_t i = 0; i < n; ++i) {
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
  return dst;
}

char* dStrCat(char* dst, const char* src) { return dst ? std::strcat(dst, Or(src)) : nullptr; }

uint32_t dStrLength(const char* s) { return static_cast<uint32_t>(std::strlen(Or(s))); }

int dStrCompare(const char* a, const char* b) { return CompareBytes(a, b, UINT64_MAX, false); }

int dStrCompareInc(const char* a, const char* b) {
  const auto* p = reinterpret_cast<const unsigned char*>(Or(a));
  const auto* q = reinterpret_cast<const unsigned char*>(Or(b));
  size_t i = 0;
  while (p[i] != 0 && p[i] == q[i]) ++i;
  if (p[i] != 0) return -1;
  return q[i] == 0 ? 1 : 0;
}

int dStrCompareN(const char* a, const char* b, uint32_t n) { return CompareBytes(a, b, n, false); }

int dStriCompare(const char* a, const char* b) { return CompareBytes(a, b, UINT64_MAX, true); }

int dStriCompareN(const char* a, const char* b, uint32_t n) { return CompareBytes(a, b, n, true); }

char16_t* dWStrCopy(char16_t* dst, const char16_t* src) { return dst ? WcsCpy(dst, src) : nullptr; }

uint32_t dWStrLength(const char16_t* s) { return static_cast<uint32_t>(WcsLen(s)); }

int dWStrCompare(const char16_t* a, const char16_t* b) { return CompareUnits(a, b, UINT64_MAX); }

int dWStrCompareN(const char16_t* a, const char16_t* b, uint32_t n) { return CompareUnits(a, b, n); }

void dZeroMemory(void* p, uint32_t n) {
  if (p != nullptr) std::memset(p, 0, n);
}

void dFillMemory(void* p, uint32_t n, uint8_t value) {
  if (p != nullptr) std::memset(p, value, n);
}

void dCopyMemory(void* dst, const void* src, uint32_t n) {
  if (dst != nullptr && src != nullptr) std::memcpy(dst, src, n);
}

void dMoveMemory(void* dst, const void* src, uint32_t n) {
  if (dst != nullptr && src != nullptr) std::memmove(dst, src, n);
}

void dCopyWtoBMemory(unsigned char* dst, const char16_t* src, uint32_t n) {
  if (dst == nullptr || src == nullptr) return;
  uint32_t i = 0;
  for (; i + 1 < n; i += 2) qiro::PutBE16(dst + i, src[i / 2]);
  if (i < n) dst[i] = static_cast<unsigned char>(src[i / 2] >> 8);
}

void dCopyBtoWMemory(char16_t* dst, const unsigned char* src, uint32_t n) {
  if (dst == nullptr || src == nullptr) return;
  for (uint32_t i = 0; i + 1 < n; i += 2) dst[i / 2] = static_cast<char16_t>(qiro::GetBE16(src + i));
}

void dMultipl32(uint32_t a, uint32_t b, uint32_t* high, uint32_t* low) {
  const uint64_t p = static_cast<uint64_t>(a) * b;
  if (high != nullptr) *high = static_cast<uint32_t>(p >> 32);
  if (low != nullptr) *low = static_cast<uint32_t>(p);
}

uint32_t dPlatformToDicError(uint32_t platform) {
  // The codes are the Win32 API's: 2 file not found, 3 path not found, 4 too
  // many open files, 5 access denied, 6 invalid handle, 19 write-protected,
  // 20 bad unit, 21 not ready, 23 data error, 25 seek error, 26 not a disk of
  // the system, 27 sector not found, 29 write fault, 30 read fault, 32 sharing
  // violation, 80 file exists.
  switch (platform) {
    case 2: case 3: return kPlatDicNoFile;
    case 4: case 5: case 6: case 20: case 23: case 25: case 26: case 27: case 29: case 30: return kPlatDicFailed;
    case 19: return kPlatDicWriteProtect;
    case 21: return kPlatDicNotReady;
    case 32: return kPlatDicInUse;
    case 80: return kPlatDicExists;
    default: return kPlatDicOther;
  }
}
