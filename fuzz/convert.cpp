/*
 * Reads one input text both as 8-bit text and as UTF-16, runs the converter the number selects on
 * the form it takes, and returns the result as plain bytes. Narrow and wide results share one
 * return type, so wide output is split into bytes, low byte first.
 */
#include "convert.h"

#include <cstdlib>
#include <cstring>

#include "cvcnv.h"
#include "cvserver.h"

namespace fuzz {

std::string Convert(int n, const std::string& text, const char* subst) {
  // 8-bit text and UTF-16 text, both terminated.
  const std::string bytes(text.c_str());
  std::u16string units;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    // Bytes pair up low byte first: 0x42 0x30 gives U+3042. An odd last byte is dropped, and a
    // zero unit ends the text.
    const char16_t u = char16_t(uint8_t(text[i]) | uint8_t(text[i + 1]) << 8);
    if (u == 0) break;
    units.push_back(u);
  }
  char* out = nullptr;
  char16_t* wide = nullptr;
  uint32_t lost = 0;
  const char* s = bytes.c_str();
  const char16_t* w = units.c_str();
  int ok = 0;
  switch (n) {
    case 0: ok = Cvcnv_EucToUtf8(s, &out, subst, &lost); break;
    case 1: ok = Cvcnv_Utf8ToEuc(s, &out, subst, &lost); break;
    case 2: ok = Cvcnv_Utf8ToSjis(s, &out, subst, &lost); break;
    case 3: ok = Cvcnv_Utf16ToUtf8(w, &out, subst, &lost); break;
    case 4: ok = Cvcnv_EucToSjis(s, &out, subst, &lost); break;
    case 5: ok = Cvcnv_Utf16ToEuc(w, &out, subst, &lost); break;
    case 6: ok = Cvcnv_EucToLocale(s, &out, subst, &lost); break;
    case 7: ok = Cvcnv_SjisToUtf8(s, &out, subst, &lost); break;
    case 8: ok = Cvcnv_SjisToUtf16(s, &wide, subst, &lost); break;
    case 9: ok = Cvcnv_Utf16ToSjis(w, &out, subst, &lost); break;
    case 10: ok = Cvcnv_Utf8ToUtf16(s, &wide, subst, &lost); break;
    default: break;
  }
  std::string result;
  if (ok && out) result = out;
  if (ok && wide)
    for (const char16_t* p = wide; *p; ++p) result += {char(*p & 0xFF), char(*p >> 8)};
  // The converter fills at most one of the two pointers; the other is still null, which free
  // accepts.
  std::free(out);
  std::free(wide);
  return result;
}

}  // namespace fuzz
