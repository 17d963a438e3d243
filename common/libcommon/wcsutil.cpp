// Zero-terminated 16-bit (and 32-bit) string helpers.
#include "wcsutil.h"

#include <stdlib.h>
#include <string.h>

extern "C" {

const char* wcs_HexCharp = "0123456789abcdef";

int WcsLen(const char16_t* s) {
  int n = 0;
  if (s) while (s[n]) ++n;
  return n;
}

int LcsLen(const char32_t* s) {
  int n = 0;
  if (s) while (s[n]) ++n;
  return n;
}

char16_t* WcsCpy(char16_t* dst, const char16_t* src) {
  int i = 0;
  if (src) for (; src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

char32_t* LcsCpy(char32_t* dst, const char32_t* src) {
  int i = 0;
  if (src) for (; src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

// With n = 5 the source "ab" gives a, b, 0, 0, 0. A null source fills all n units with 0, and a
// negative n writes nothing.
char16_t* WcsNCpy(char16_t* dst, const char16_t* src, int n) {
  int i = 0;
  if (src) for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

char16_t* WcsCat(char16_t* dst, const char16_t* src) {
  if (src) WcsCpy(dst + WcsLen(dst), src);
  return dst;
}

int WcsCmp(const char16_t* a, const char16_t* b) {
  // Here null is not the empty string: null against "" gives -1, not 0.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    // Both units fit in 16 bits, so the difference cannot overflow an int.
    if (*a != *b) return static_cast<int>(*a) - static_cast<int>(*b);
    if (!*a) return 0;
  }
}

int WcsNCmp(const char16_t* a, const char16_t* b, int n) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    if (!a[i]) return 0;
  }
  return 0;
}

char16_t* WcsDup(const char16_t* s) {
  if (!s) return nullptr;
  // The terminator is copied along. The caller releases the copy with free; null can also mean
  // that malloc failed.
  size_t bytes = (static_cast<size_t>(WcsLen(s)) + 1) * sizeof(char16_t);
  char16_t* p = static_cast<char16_t*>(malloc(bytes));
  if (p) memcpy(p, s, bytes);
  return p;
}

int Wcs2CharStr(char* dst, int dstSize, const char16_t* src, int maxUnits) {
  if (!dst || dstSize <= 0) return 0;
  int w = 0;
  if (src) {
    for (int i = 0; src[i] && (maxUnits < 0 || i < maxUnits); ++i) {
      unsigned u = src[i];
      int left = dstSize - w;
      if (u >= 0x20 && u <= 0x7E) {
        if (left < 2) break;
        dst[w++] = static_cast<char>(u);
      } else {
        // The escaped piece is 7 characters and the terminator needs one more, so 8 must be left;
        // a piece is written whole or not at all.
        if (left <= 7) break;
        dst[w++] = '(';
        dst[w++] = 'x';
        // Highest four bits first and always four digits: 0x000A becomes "(x000a)".
        for (int sh = 12; sh >= 0; sh -= 4) dst[w++] = wcs_HexCharp[(u >> sh) & 0xF];
        dst[w++] = ')';
      }
    }
  }
  // Both size tests above keep one character spare, so this write stays inside dst.
  dst[w] = '\0';
  return w;
}

}  // extern "C"
