// Whole-string converters (measure, allocate exactly, convert) and the
// locale class.
#include <langinfo.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "cvcnv.h"
#include "cvint.h"

extern "C" int cvcnv_Locale;
int cvcnv_Locale;  // 0 not asked, 1 EUC-JP, 2 Shift-JIS, 3 UTF-8, -1 other

namespace {

using CharLenFn = int (*)(const char*);
using CharConvFn = int (*)(const char*, char*, const char*, uint32_t*);

void Begin(char** out, uint32_t* lost) {
  if (out) *out = nullptr;
  if (lost) *lost = 0;
}

// Converts src character by character with `conv`, `subst` already in the
// target code.  Two passes: measure, then write into an exact allocation.
int PerChar(const char* src, char** out, const char* subst, uint32_t* lost, CharLenFn len,
            CharConvFn conv, size_t minBuf) {
  if (!src) src = "";
  // The character buffer holds the longest converter output or the whole
  // substitution text, whichever is larger.
  std::vector<char> buf(std::max(minBuf, strlen(subst) + 1));
  uint32_t flags = 0;
  size_t total = 0;
  for (const char* p = src;;) {
    int n = len(p);
    if (n == 0) break;
    if (n < 0) return 0;
    conv(p, buf.data(), subst, &flags);
    total += strlen(buf.data());
    p += n;
  }
  char* res = static_cast<char*>(malloc(total + 1));
  if (!res) return 0;
  size_t w = 0;
  for (const char* p = src;;) {
    int n = len(p);
    if (n <= 0) break;
    uint32_t f2 = 0;
    conv(p, buf.data(), subst, &f2);
    size_t k = strlen(buf.data());
    if (w + k > total) {  // the second pass must not outgrow the first
      free(res);
      return 0;
    }
    memcpy(res + w, buf.data(), k);
    w += k;
    p += n;
  }
  res[w] = '\0';
  if (lost) *lost = flags;
  if (out) *out = res;
  else free(res);
  return 1;
}

// From UTF-8 into the target code: the substitution text (UTF-8) is first
// converted by the same converter with "?" as its own substitution.
int FromUtf8(const char* src, char** out, const char* subst, uint32_t* lost, CharConvFn conv) {
  Begin(out, lost);
  char* target = nullptr;
  if (subst) {
    if (!PerChar(subst, &target, "?", nullptr, Cvuni_CharLen, conv, 10)) return 0;
  }
  int rc = PerChar(src, out, target ? target : "?", lost, Cvuni_CharLen, conv, 10);
  free(target);
  return rc;
}

// Size of the UTF-8 form of src (units), or -1 when src fails the call.
// With `res` given, also writes it.
long Utf16ToUtf8Walk(const char16_t* src, const char* subst, size_t slen, char* res, uint32_t* lost) {
  size_t w = 0;
  for (size_t i = 0; src[i];) {
    uint32_t u = src[i];
    char tmp[8];
    if (u >= 0xD800 && u <= 0xDBFF) {
      uint32_t lo = src[i + 1];
      if (lo == 0) return -1;
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        int n = cvint::PutUtf8(cp, tmp);
        if (res) memcpy(res + w, tmp, static_cast<size_t>(n));
        w += static_cast<size_t>(n);
        i += 2;
      } else {
        // A high surrogate without its low surrogate: only the surrogate is
        // replaced; the unit after it is converted on its own.
        if (res) memcpy(res + w, subst, slen);
        w += slen;
        if (lost) *lost = 1;
        i += 1;
      }
      continue;
    }
    if ((u >= 0xDC00 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF) return -1;
    int n = cvint::PutUtf8(u, tmp);
    if (res) memcpy(res + w, tmp, static_cast<size_t>(n));
    w += static_cast<size_t>(n);
    i += 1;
  }
  return static_cast<long>(w);
}

}  // namespace

extern "C" {

int Cvcnv_EucToUtf8(const char* src, char** out, const char* subst, uint32_t* lost) {
  Begin(out, lost);
  return PerChar(src, out, subst ? subst : "?", lost, Cveuc_CharLen, Cveuc_ConvertToUnicode, 16);
}

int Cvcnv_Utf8ToEuc(const char* src, char** out, const char* subst, uint32_t* lost) {
  return FromUtf8(src, out, subst, lost, Cvuni_ConvertToEuc);
}

int Cvcnv_Utf8ToSjis(const char* src, char** out, const char* subst, uint32_t* lost) {
  return FromUtf8(src, out, subst, lost, Cvuni_ConvertToSJis);
}

int Cvcnv_Utf16ToUtf8(const char16_t* src, char** out, const char* subst, uint32_t* lost) {
  Begin(out, lost);
  if (!src) return 0;
  const char* s = subst ? subst : "?";
  size_t slen = strlen(s);
  uint32_t flags = 0;
  long n = Utf16ToUtf8Walk(src, s, slen, nullptr, &flags);
  if (n < 0) return 0;
  char* res = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (!res) return 0;
  Utf16ToUtf8Walk(src, s, slen, res, nullptr);
  res[n] = '\0';
  if (lost) *lost = flags;
  if (out) *out = res;
  else free(res);
  return 1;
}

int Cvcnv_EucToSjis(const char* src, char** out, const char* subst, uint32_t* lost) {
  return cvint::TwoStage(Cvcnv_EucToUtf8, Cvcnv_Utf8ToSjis, src, out, subst, lost);
}

int Cvcnv_Utf16ToEuc(const char16_t* src, char** out, const char* subst, uint32_t* lost) {
  return cvint::TwoStage(Cvcnv_Utf16ToUtf8, Cvcnv_Utf8ToEuc, src, out, subst, lost);
}

int Cvcnv_GetLocale(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* cs = nl_langinfo(CODESET);
    int c = -1;
    if (cs) {
      if (!strcmp(cs, "eucJP") || !strcmp(cs, "EUC-JP")) c = 1;
      else if (!strcmp(cs, "PCK") || !strcmp(cs, "SHIFT_JIS") || !strcmp(cs, "SJIS")) c = 2;
      else if (!strcmp(cs, "UTF-8")) c = 3;
    }
    __atomic_store_n(&cvcnv_Locale, c, __ATOMIC_RELEASE);
  });
  return __atomic_load_n(&cvcnv_Locale, __ATOMIC_ACQUIRE);
}

int Cvcnv_EucToLocale(const char* src, char** out, const char* subst, uint32_t* lost) {
  Begin(out, lost);
  if (!out) return 0;
  switch (Cvcnv_GetLocale()) {
    case 1: {
      char* copy = strdup(src ? src : "");
      if (!copy) return 0;
      *out = copy;
      return 1;
    }
    case 2:
      return Cvcnv_EucToSjis(src, out, subst, lost);
    case 3:
      return Cvcnv_EucToUtf8(src, out, subst, lost);
    default:
      return 0;
  }
}

int Cvcnv_CalcUtf8Pos(const char* s, int n) {
  if (!s || !*s || n == 0) return 0;
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  int pos = 0;
  while (u[pos]) {
    unsigned b = u[pos];
    int len = b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4
              : b < 0xFC ? 5 : b < 0xFE ? 6 : 0;
    if (len == 0) return -1;
    for (int i = 1; i < len; ++i) {
      if ((u[pos + i] & 0xC0) != 0x80) return -1;
    }
    pos += len;
    n -= len <= 3 ? 1 : 2;
    if (n < 0) return -1;
    if (n == 0) return pos;
  }
  return pos;
}

int Cvcnv_CheckBmp4Utf8(const char* s) {
  if (!s) return 1;
  for (const unsigned char* u = reinterpret_cast<const unsigned char*>(s); *u; ++u) {
    if (*u >= 0xF0) return 0;
  }
  return 1;
}

int Cvcnv_CheckBmp4Utf16(const char16_t* s) {
  if (!s) return 1;
  for (; *s; ++s) {
    if (*s >= 0xD800 && *s <= 0xDFFF) return 0;
  }
  return 1;
}

}  // extern "C"
