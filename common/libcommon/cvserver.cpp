// Whole-string converters of the dictionary engine module.
#include "cvserver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cvcnv.h"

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
  // The next `more` bytes after the lead byte are all present (no terminator).
  auto present = [&](int more) {
    for (int i = 1; i <= more; ++i) {
      if (s[i] == 0) return false;
    }
    return true;
  };
  while (*s != 0) {
    unsigned char b0 = *s;
    if (b0 < 0x80) {
      put(b0);
      ++s;
    } else if (b0 < 0xC0) {
      return -1;
    } else if (b0 < 0xE0) {
      if (!present(1)) return -1;
      if (IsCont(s[1])) {
        uint32_t cp = ((b0 & 0x1Fu) << 6) | (s[1] & 0x3Fu);
        if (cp < 0x80) {
          putSubst();  // overlong
        } else {
          put(static_cast<char16_t>(cp));
        }
      } else {
        putSubst();
      }
      s += 2;
    } else if (b0 < 0xF0) {
      if (!present(2)) return -1;
      if (IsCont(s[1]) && IsCont(s[2])) {
        uint32_t cp = ((b0 & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) {
          putSubst();  // overlong or an encoded surrogate
        } else {
          put(static_cast<char16_t>(cp));
        }
      } else {
        putSubst();
      }
      s += 3;
    } else if (b0 < 0xF8) {
      if (!present(3)) return -1;
      if (IsCont(s[1]) && IsCont(s[2]) && IsCont(s[3])) {
        uint32_t cp = ((b0 & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) |
                      (s[3] & 0x3Fu);
        if (cp < 0x10000 || cp >= 0x110000) {
          putSubst();
        } else {
          uint32_t v = cp - 0x10000;
          put(static_cast<char16_t>(0xD800 | ((v >> 10) & 0x3FF)));
          put(static_cast<char16_t>(0xDC00 | (v & 0x3FF)));
        }
      } else {
        putSubst();
      }
      s += 4;
    } else if (b0 < 0xFC) {
      if (!present(4)) return -1;
      putSubst();
      s += 5;
    } else if (b0 < 0xFE) {
      if (!present(5)) return -1;
      putSubst();
      s += 6;
    } else {
      return -1;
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
  ClearOut16(out, lost);
  char* utf8 = nullptr;
  uint32_t first = 0, second = 0;
  if (Cvcnv_SjisToUtf8(src, &utf8, subst, &first) == 0) return 0;
  int ok = Cvcnv_Utf8ToUtf16(utf8, out, subst, &second);
  std::free(utf8);
  if (ok != 0 && lost != nullptr) *lost = first | second;
  return ok;
}

int Cvcnv_Utf16ToSjis(const char16_t* src, char** out, const char* subst, uint32_t* lost) {
  ClearOut(out, lost);
  char* utf8 = nullptr;
  uint32_t first = 0, second = 0;
  if (Cvcnv_Utf16ToUtf8(src, &utf8, subst, &first) == 0) return 0;
  int ok = Cvcnv_Utf8ToSjis(utf8, out, subst, &second);
  std::free(utf8);
  if (ok != 0 && lost != nullptr) *lost = first | second;
  return ok;
}

}  // extern "C"
