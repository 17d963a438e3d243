// Whole-string converters of the dictionary engine module.
#include "cvserver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cvcnv.h"
#include "cvint.h"

namespace {

void ClearOut(char** out, uint32_t* lost) {
  if (out != nullptr) *out = nullptr;
  if (lost != nullptr) *lost = 0;
}

void ClearOut16(char16_t** out, uint32_t* lost) {
  if (out != nullptr) *out = nullptr;
  if (lost != nullptr) *lost = 0;
}

bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes UTF-8 src into dst (or only counts when dst is null). The number of
// units, or -1 when the source is malformed beyond substitution.
long DecodeUtf8(const unsigned char* s, const char16_t* subst, size_t substLen, char16_t* dst,
                bool* substituted) {
  long n = 0;
  auto put = [&](char16_t u) {
    if (dst != nullptr) dst[n] = u;
    ++n;
  };
  auto putSubst = [&]() {
    for (size_t i = 0; i < substLen; ++i) put(subst[i]);
    *substituted = true;
  };
  while (*s != 0) {
    unsigned char b0 = *s;
    if (b0 < 0x80) {
      put(b0);
      ++s;
      continue;
    }
    if (b0 < 0xC0 || b0 >= 0xFE) return -1;
    int more = b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : b0 < 0xF8 ? 3 : b0 < 0xFC ? 4 : 5;
    int good = 0;
    while (good < more && IsCont(s[1 + good])) ++good;
    if (good < more) {
      if (s[1 + good] == 0) return -1;  // the sequence is cut by the terminator
      // A bad trail byte: only the broken part is replaced, and decoding
      // resumes at that byte, so a valid character there is kept.
      putSubst();
      s += 1 + good;
      continue;
    }
    uint32_t cp = b0 & (0x7Fu >> (more + 1));
    for (int i = 1; i <= more; ++i) cp = (cp << 6) | (s[i] & 0x3Fu);
    s += 1 + more;
    // Five- and six-byte forms, overlong forms, encoded surrogates and code
    // points beyond U+10FFFF are not convertible.
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (more > 3 || cp < kMin[more] || (cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0x110000) {
      putSubst();
    } else if (cp >= 0x10000) {
      uint32_t v = cp - 0x10000;
      put(static_cast<char16_t>(0xD800 | ((v >> 10) & 0x3FF)));
      put(static_cast<char16_t>(0xDC00 | (v & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return n;
}

}  // namespace

extern "C" {

int Cvcnv_Utf8ToUtf16(const char* src, char16_t** out, const char* subst, uint32_t* lost) {
  ClearOut16(out, lost);
  if (src == nullptr) return 0;

  char16_t question = u'?';
  char16_t* substBuf = nullptr;
  const char16_t* sub = &question;
  size_t subLen = 1;
  if (subst != nullptr) {
    if (Cvcnv_Utf8ToUtf16(subst, &substBuf, nullptr, nullptr) == 0) return 0;
    sub = substBuf;
    subLen = 0;
    while (substBuf[subLen] != 0) ++subLen;
  }

  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  bool substituted = false;
  long n = DecodeUtf8(s, sub, subLen, nullptr, &substituted);
  if (n < 0) {
    std::free(substBuf);
    return 0;
  }
  char16_t* buf = static_cast<char16_t*>(std::malloc((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
  if (buf == nullptr) {
    std::free(substBuf);
    return 0;
  }
  substituted = false;
  DecodeUtf8(s, sub, subLen, buf, &substituted);
  buf[n] = 0;
  std::free(substBuf);

  if (substituted && lost != nullptr) *lost = 1;
  if (out != nullptr) {
    *out = buf;
  } else {
    std::free(buf);
  }
  return 1;
}

int Cvcnv_SjisToUtf8(const char* src, char** out, const char* subst, uint32_t* lost) {
  ClearOut(out, lost);
  if (src == nullptr) src = "";
  const char* sub = subst != nullptr ? subst : "?";
  // One character's result: 16 bytes, or the substitution text when longer.
  std::string chr(std::max<size_t>(16, std::strlen(sub) + 1), '\0');

  uint32_t flags = 0;
  std::string result;
  const char* p = src;
  for (;;) {
    int len = Cvsjs_CharLen(p);
    if (len == 0) break;
    if (len < 0) return 0;
    uint32_t charLost = 0;
    chr[0] = 0;
    Cvsjs_ConvertToUnicode(p, chr.data(), sub, &charLost);
    flags |= charLost;
    result.append(chr.c_str());
    p += len;
  }

  if (lost != nullptr) *lost = flags & 1u;
  if (out != nullptr) {
    char* buf = static_cast<char*>(std::malloc(result.size() + 1));
    if (buf == nullptr) {
      if (lost != nullptr) *lost = 0;
      return 0;
    }
    std::memcpy(buf, result.c_str(), result.size() + 1);
    *out = buf;
  }
  return 1;
}

int Cvcnv_SjisToUtf16(const char* src, char16_t** out, const char* subst, uint32_t* lost) {
  return cvint::TwoStage(Cvcnv_SjisToUtf8, Cvcnv_Utf8ToUtf16, src, out, subst, lost);
}

int Cvcnv_Utf16ToSjis(const char16_t* src, char** out, const char* subst, uint32_t* lost) {
  return cvint::TwoStage(Cvcnv_Utf16ToUtf8, Cvcnv_Utf8ToSjis, src, out, subst, lost);
}

}  // extern "C"
