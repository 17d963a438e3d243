// Version-10 readings: conversions between reading bytes and UTF-16, and the
// checks of reading keys and written forms.

#include "storage/v10storage.h"

namespace v10 {

// Reading bytes pass through two steps on the way to full width: each byte first becomes a
// half-width unit, then ucs2HanToUcs2Zen widens that unit, joining a voicing mark its caller has
// already found. The half-width conversions stop after the first step. The key and form checks
// report through *error, where 0 means accepted.
char16_t convertAsciiToUcs2Han(uint8_t b) {
  if (b < 0x21 || b == 0x60 || (b >= 0x7F && b <= 0xA0) || b >= 0xE5) return 0x20;
  // Byte 0xB1 becomes 0xFF71. Bytes 0xE0 to 0xE4 fall through unchanged, and ucs2HanToUcs2Zen
  // gives them kana of their own.
  if (b >= 0xA1 && b <= 0xDF) return char16_t(b + 0xFEC0);
  return b;
}

char16_t ucs2HanToUcs2Zen(char16_t u, bool hira, int mark) {
  // These units must be taken before the fixed offset below, which would turn 0x22 into 0xFF02
  // instead of 0x201D.
  switch (u) {
    case 0x20: return 0x2003;
    case 0x22: return 0x201D;
    case 0x27: return 0x2019;
    case 0x5C: return 0xFFE5;
    case 0x7E: return 0xFFE3;
    case 0xE0: return hira ? 0x3090 : 0x30F0;
    case 0xE1: return hira ? 0x3091 : 0x30F1;
    case 0xE2: return 0x30F5;
    case 0xE3: return 0x30F6;
    case 0xE4: return hira ? 0x308E : 0x30EE;
    default: break;
  }
  if (u >= 0x21 && u <= 0x7F) return char16_t(u + 0xFEE0);
  if (const char16_t v = qiro::kana::HalfKanaToFull(u, hira, mark)) return v;
  return u;
}

std::u16string ConvertAsciiStrToUcs2Zen(const std::string& yomi, bool hira) {
  std::u16string s;
  for (size_t i = 0; i < yomi.size(); ++i) {
    uint8_t b = uint8_t(yomi[i]), next = i + 1 < yomi.size() ? uint8_t(yomi[i + 1]) : 0;
    int mark = 0;
    // When isSonant accepts the pair, two bytes give one unit, and the skip keeps the mark from
    // being converted again.
    if (isSonant(b, next, hira)) {
      mark = next == 0xDE ? 1 : 2;
      ++i;
    }
    s.push_back(ucs2HanToUcs2Zen(convertAsciiToUcs2Han(b), hira, mark));
  }
  return s;
}

char16_t convertAsciiToUcs2Zen(uint32_t code, bool hira) {
  // The mark sits above the character byte: 0xDEB6 is byte 0xB6 with mark 1.
  const uint8_t b = uint8_t(code), m = uint8_t(code >> 8);
  return ucs2HanToUcs2Zen(convertAsciiToUcs2Han(b), hira, m == 0xDE ? 1 : m == 0xDF ? 2 : 0);
}

char16_t UcsHanToUcsZen(char16_t u) { return ucs2HanToUcs2Zen(u, false, 0); }

std::u16string ConvertAsciiStrToUcs2Han(const std::string& yomi) {
  std::u16string s;
  for (char c : yomi) s.push_back(convertAsciiToUcs2Han(uint8_t(c)));
  return s;
}

bool MakeLastYomi(std::string* yomi) {
  // A last byte of 0 is refused because lowering it would wrap to 255.
  if (yomi->empty() || yomi->size() > kMaxYomi || yomi->back() == 0) return false;
  const uint8_t b = uint8_t(--yomi->back());
  // The largest reading below: the lowered byte with the mark that may follow
  // it, then the highest kana byte up to the length of a key.
  if (yomi->size() < kMaxYomi) {
    // A reading ending in 0xB7 thus ends in 0xB6 0xDE, then 0xDD bytes.
    if (b == 0xB3 || (b >= 0xB6 && b <= 0xC4)) yomi->push_back(char(0xDE));
    else if (b >= 0xCA && b <= 0xCE) yomi->push_back(char(0xDF));
  }
  yomi->resize(kMaxYomi, char(0xDD));
  return true;
}

bool CheckKey(const char* yomi, uint32_t* error) {
  *error = qiro::kana::KeyError(reinterpret_cast<const uint8_t*>(yomi));
  return *error == 0;
}

bool CheckWord(const char16_t* form, uint32_t* error) {
  *error = qiro::kana::WordError(form);
  return *error == 0;
}

}  // namespace v10
