/*
 * Converts between single-byte readings and UTF-16 text, and between half and full width. In a
 * reading, half-width katakana are their code less 0xFEC0, and a following sound mark is carried
 * in the high byte of a 16-bit value. Readings go out through KCONVE_w, which builds on AsciiToUCS
 * and UCSHanToUCSZen; UCSToAscii goes the other way and adds a character class in its upper half.
 * The width unification and the attribute functions build on these conversions.
 */
#include "storage/charconv.h"

#include <cstring>

#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "port/dplatform.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// Reading form of hiragana 0x3041-0x3096 (katakana: + 0x60), built from the
// tables above: the byte, with the mark byte in the high half.
struct KanaReadings {
  uint16_t hira[0x3096 - 0x3041 + 1] = {};
  KanaReadings() {
    // Inverts the half-width to hiragana conversion. 0xFF76 has byte 0xB6 and gives 0x304B; its
    // voiced form is the next code, so 0x304C gets 0xDEB6. The semi-voiced form is two codes on.
    // 0xFF70, the long-vowel mark, has no hiragana of its own.
    for (uint32_t h = 0xFF66; h <= 0xFF9D; ++h) {
      if (h == 0xFF70) continue;
      const uint8_t byte = uint8_t(h - 0xFEC0);
      const char16_t v = kana::HalfKanaToFull(char16_t(h), true, 0);
      Set(v, byte);
      if (isSonant(byte, 0xDE, 1)) Set(char16_t(v + 1), uint16_t(byte | 0xDE00));
      if (isSonant(byte, 0xDF, 1)) Set(char16_t(v + 2), uint16_t(byte | 0xDF00));
    }
    // This code does not follow plain u (0x3046), so the v + 1 step above cannot reach it.
    Set(0x3094, 0xDEB3);  // vu
    Set(0x308E, 0xE4);    // small wa and the other extra kana bytes
    Set(0x3090, 0xE0);
    Set(0x3091, 0xE1);
    Set(0x3095, 0xE2);
    Set(0x3096, 0xE3);
  }
  void Set(char16_t v, uint16_t r) {
    if (v >= 0x3041 && v <= 0x3096) hira[v - 0x3041] = r;
  }
};
const KanaReadings& Readings() {
  // Built on the first call and shared from then on; C++ makes that first construction run once
  // even with several threads.
  static const KanaReadings r;
  return r;
}

bool IsAsciiSymbol(char16_t u) {
  return u > 0x20 && u < 0x7F && !((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'));
}

uint32_t AsciiClass(char16_t u) {
  if (u >= 'a' && u <= 'z') return UCA_LOWER;
  // Capitals carry the UCA_LOWER bit as well, so testing that bit alone finds a letter of either
  // case, as UCSZorHUnity does.
  if (u >= 'A' && u <= 'Z') return UCA_LOWER | UCA_UPPER;
  if (u >= '0' && u <= '9') return UCA_DIGIT;
  if (IsAsciiSymbol(u)) return UCA_SYMBOL;
  return 0;
}

}  // namespace

// ---- reading checks ----

int CheckKey(const uint8_t* r) {
  if (r == nullptr) return SetError(DERR_ARG);
  const uint32_t error = kana::KeyError(r);
  return error == 0 ? 1 : SetError(error);
}

int CheckWord(const char16_t* w) {
  if (w == nullptr) return SetError(DERR_ARG);
  const uint32_t error = kana::WordError(w);
  return error == 0 ? 1 : SetError(error);
}

// ---- width conversion ----

char16_t AsciiToUCS(uint8_t b) {
  // Bytes with no printable half-width character become a space. That includes 0xE0 to 0xE4, which
  // callers must handle beforehand if they want kana for them.
  if (b < 33 || (b >= 127 && b <= 160) || b >= 224) return 0x20;
  if (b <= 126) return b;
  return char16_t(b + 0xFEC0);
}

// The extra kana bytes have no half-width character, so each is replaced by a near one first:
// 0xE0, the old wi, becomes 0xB2, plain i.
char16_t HANCVT_w(uint8_t b) {
  switch (b) {
    case 0xE0: b = 0xB2; break;
    case 0xE1: b = 0xB4; break;
    case 0xE2: b = 0xB6; break;
    case 0xE3: b = 0xB9; break;
    case 0xE4: b = 0xDC; break;
    default: break;
  }
  return AsciiToUCS(b);
}

char16_t UCSHanToUCSZen(char16_t u, uint32_t mode, uint32_t flags) {
  // Bit 0 of mode asks for hiragana, and 0x100 or 0x200 adds the voiced or semi-voiced mark. A
  // result of 0 means u is not half-width kana and the cases below decide.
  if (const char16_t v = kana::HalfKanaToFull(u, mode & 1, (mode & 0x100) ? 1 : (mode & 0x200) ? 2 : 0)) return v;
  // These characters must be caught before the fixed offset of 0xFEE0, which would give other
  // full-width forms. The flags choose between two forms for three of them.
  switch (u) {
    case 0x20: return 0x3000;
    case '"': return 0x201D;
    case '\'': return 0x2019;
    case '\\': return 0xFFE5;
    case '~': return (flags & 1) ? 0xFF5E : 0xFFE3;
    case '`': return (flags & 2) ? 0x2018 : 0xFF40;
    case '*': return (flags & 4) ? 0x203B : 0xFF0A;
    default: break;
  }
  if (u >= 33 && u <= 127) return char16_t(u + 0xFEE0);
  return u;
}

// Turns the mark byte into the mode bits UCSHanToUCSZen expects: 0xDEB6 with mode 1 becomes 0xFF76
// with mode 0x101.
char16_t KCONVE_w(uint16_t character, uint32_t mode, uint32_t flags) {
  const uint8_t mark = uint8_t(character >> 8);
  uint32_t m = mode;
  if (mark == 0xDE) m |= 0x100;
  if (mark == 0xDF) m |= 0x200;
  return UCSHanToUCSZen(AsciiToUCS(uint8_t(character)), m, flags);
}

// Reads up to the terminator with no length limit, so out needs room for one character per byte
// plus the final zero. The bytes 0xE0 to 0xE4 come out as full-width spaces here.
void ConvertAsciiStrToUcs2Zen(char16_t* out, const uint8_t* r, uint32_t mode) {
  uint32_t n = 0;
  for (uint32_t i = 0; r[i]; ++i) {
    uint16_t ch = r[i];
    if (r[i + 1] && isSonant(r[i], r[i + 1], mode & 1)) {
      ch = uint16_t(ch | (r[i + 1] << 8));
      ++i;
    }
    out[n++] = KCONVE_w(ch, mode, 0);
  }
  out[n] = 0;
}

uint32_t SingleByteToWideCharWithCpatchRule(const uint8_t* bytes, uint32_t length, char16_t* out, uint32_t mode,
                                            uint32_t flags) {
  const bool hira = (mode & 1) != 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < length && bytes[i]; ++i) {
    const uint8_t b = bytes[i];
    // Written directly, because KCONVE_w would make spaces of these bytes. They never join with a
    // following mark, and 0xE2 and 0xE3 give katakana in both modes.
    switch (b) {
      case 0xE0: out[n++] = hira ? 0x3090 : 0x30F0; continue;
      case 0xE1: out[n++] = hira ? 0x3091 : 0x30F1; continue;
      case 0xE2: out[n++] = 0x30F5; continue;
      case 0xE3: out[n++] = 0x30F6; continue;
      case 0xE4: out[n++] = hira ? 0x308E : 0x30EE; continue;
      default: break;
    }
    uint16_t ch = b;
    // A mark is joined only if it lies within length; out needs length + 1 places, as the zero is
    // not in the returned count.
    if (i + 1 < length && bytes[i + 1] && isSonant(b, bytes[i + 1], mode & 1)) {
      ch = uint16_t(ch | (bytes[i + 1] << 8));
      ++i;
    }
    out[n++] = KCONVE_w(ch, mode, flags);
  }
  out[n] = 0;
  return n;
}

// The low 16 bits are the reading form, the bits above them the class. A bare 0x20 is a space with
// class 0, the answer for characters that have no reading form.
uint32_t UCSToAscii(char16_t u, uint32_t flags) {
  auto pack = [](uint32_t form, uint32_t cls) { return (form & 0xFFFF) | (cls << 16); };
  if (u < 0x7F) return pack(u, AsciiClass(u));
  if (u >= 0xFF01 && u <= 0xFF5E) {
    // UCSHanToUCSZen gives other full-width forms for these ASCII characters, so the plain offset
    // is not taken back for them; the tilde depends on flag 1 in both directions.
    if (u == 0xFF02 || u == 0xFF07 || u == 0xFF3C || (u == 0xFF5E && !(flags & 1))) return 0x20;
    const char16_t a = char16_t(u - 0xFEE0);
    return pack(a, UCA_FULL | AsciiClass(a));
  }
  if (u >= 0xFF61 && u <= 0xFF9F) return pack(u - 0xFEC0u, u <= 0xFF65 ? 0x28u : uint32_t(UCA_KATAKANA));
  if (u >= 0x3041 && u <= 0x3096) return pack(Readings().hira[u - 0x3041], UCA_FULL | UCA_HIRAGANA);
  // Katakana lie 0x60 above hiragana and share the table: 0x30AC uses the slot of 0x304C.
  if (u >= 0x30A1 && u <= 0x30F6) return pack(Readings().hira[u - 0x30A1], UCA_FULL | UCA_KATAKANA);
  switch (u) {
    case 0x30F7: return pack(0xDEDC, UCA_FULL | UCA_KATAKANA);
    case 0x30FA: return pack(0xDEA6, UCA_FULL | UCA_KATAKANA);
    case 0x30FC: return pack(0xB0, UCA_FULL | UCA_KATAKANA);
    case 0x309B: return pack(0xDE, UCA_FULL | UCA_KATAKANA);
    case 0x309C: return pack(0xDF, UCA_FULL | UCA_KATAKANA);
    case 0x2018:
      return (flags & 2) ? pack('`', UCA_FULL | UCA_SYMBOL) : 0x20;
    case 0x203B:
      return (flags & 4) ? pack('*', UCA_FULL | UCA_SYMBOL) : 0x20;
    default: break;
  }
  if (IsSymbol(u)) {
    // The half-width form is taken only if it is ASCII or half-width punctuation; anything else
    // falls through to a space.
    uint32_t h = UcsZenToUcsHan(u);
    if (h >= 0xFF61 && h <= 0xFF65) return pack(h - 0xFEC0u, UCA_FULL | 0x28);
    if ((h & 0xFFFF) < 0x7F) return pack(h & 0xFFFF, UCA_FULL | UCA_SYMBOL);
  }
  if ((u >= 0x007F && u <= 0x1FFF) || (u >= 0x2100 && u <= 0x2FFF) || (u >= 0x3100 && u <= 0xFEFF)) return 0x20;
  return 0x20;
}

// ---- width unification ----

namespace {
bool InHalfList(const uint8_t* list, char16_t u) {
  if (list == nullptr || u > 0x7F) return false;
  for (uint32_t i = 0; i < 40 && list[i]; ++i)
    if (list[i] == u) return true;
  return false;
}
bool InFullList(const char16_t* list, char16_t u) {
  if (list == nullptr) return false;
  for (uint32_t i = 0; i < 20 && list[i]; ++i)
    if (list[i] == u) return true;
  return false;
}
}  // namespace

// The low half of the result is the character. The high half is 0 for a single character, 0xFFFF
// when next was used up as a sound mark, and otherwise a second character to write. Widening is
// tested before narrowing, and the first matching switch wins.
uint32_t UCSZorHUnity(char16_t u, char16_t next, uint32_t flags, uint32_t sw, const uint8_t* halfList,
                      const char16_t* fullList) {
  // Half width to full width.
  if ((sw & ZH_KANA_FULL) && u >= 0xFF61 && u <= 0xFF9F) {
    const uint8_t b = uint8_t(u - 0xFEC0);
    if ((next == 0xFF9E || next == 0xFF9F) && isSonant(b, uint8_t(next - 0xFEC0), 0))
      return KCONVE_w(uint16_t(b | ((next - 0xFEC0) << 8)), 0, flags) | 0xFFFF0000u;
    return UCSHanToUCSZen(u, 0, flags);
  }
  if ((sw & ZH_ALPHA_FULL) && u < 0x7F && (AsciiClass(u) & UCA_LOWER)) return u + 0xFEE0u;
  if ((sw & ZH_NUM_FULL) && u >= '0' && u <= '9') return u + 0xFEE0u;
  if ((sw & ZH_SYM_FULL) && (IsAsciiSymbol(u) || u == 0x20) && InHalfList(halfList, u))
    return UCSHanToUCSZen(u, 0, flags);
  // Full width to half width.
  if ((sw & ZH_KANA_HALF) && IsKatakana(u)) {
    // A voiced katakana needs two half-width characters: 0x30AC gives 0xFF76, with 0xFF9E in the
    // high half.
    uint32_t h = UcsZenToUcsHan(u);
    uint32_t mark = (h >> 24) & 0x7F;
    char16_t first = char16_t(h & 0xFFFF);
    return first | (mark == 1 ? 0xFF9Eu << 16 : mark == 2 ? 0xFF9Fu << 16 : 0);
  }
  if ((sw & ZH_ALPHA_HALF) && IsAlphabet(u)) return u - 0xFEE0u;
  if ((sw & ZH_NUM_HALF) && IsNumeric(u)) return u - 0xFEE0u;
  if ((sw & ZH_SYM_HALF) && IsSymbol(u) && InFullList(fullList, u)) return UcsZenToUcsHan(u) & 0xFFFF;
  return u;
}

int UCSZorHUnityString(const char16_t* in, uint32_t length, char16_t* out, uint16_t& outLength, uint32_t outMax,
                       uint32_t flags, uint32_t sw, const uint8_t* halfList, const char16_t* fullList) {
  outLength = 0;
  if (in == nullptr || out == nullptr) return 0;
  const uint32_t limit = outMax < 100 ? outMax : 100;
  uint32_t n = 0;
  for (uint32_t i = 0; i < length && in[i]; ++i) {
    const char16_t next = (i + 1 < length) ? in[i + 1] : 0;
    const uint32_t r = UCSZorHUnity(in[i], next, flags, sw, halfList, fullList);
    const char16_t second = char16_t(r >> 16);
    const uint32_t need = (second != 0 && second != 0xFFFF) ? 2 : 1;
    // Stops before a pair that would not fit whole, so a kana is not written without its mark.
    if (n + need > limit) break;
    out[n++] = char16_t(r);
    if (need == 2) out[n++] = second;
    if (second == 0xFFFF) ++i;
  }
  // No terminator is written when the output fills outMax exactly, so callers must go by
  // outLength.
  if (n < outMax) out[n] = 0;
  outLength = uint16_t(n);
  return 1;
}

// ---- attributes ----

uint32_t GetUCSStringAttrForConvert(uint32_t mode, const char16_t* s, uint32_t length, uint16_t* attr,
                                    uint32_t flags) {
  if (s == nullptr || attr == nullptr) return 0;
  // At most 100 characters are classified, and attr beyond them is not written. A zero character
  // does not end the loop, so s must hold length characters.
  if (length > 100) length = 100;
  uint32_t all = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const char16_t u = s[i];
    uint16_t a = uint16_t((UCSToAscii(u, flags) >> 16) & 0xFF);
    if (mode != 0) {
      const char16_t one[2] = {u, 0};
      unsigned char sj[4] = {};
      char16_t back[3] = {};
      int n = UCS2toSJIS(one, 1, sj, 2);
      if (n > 0) SJIStoUCS2(sj, uint32_t(n), back, 2);
      // A character counts as present in Shift_JIS only if it comes back unchanged as a single
      // unit; a substitute from the conversion fails this test.
      if (n <= 0 || back[0] != u || back[1] != 0) a |= UCA_NOT_SJIS;
      if (n == 2) {
        const uint32_t code = GetBE16(sj);
        if ((code >= 0x8540 && code <= 0x889E) || code >= 0xEB40) a |= UCA_SJIS_EXTRA;
      }
      if (u >= 0xE000 && u <= 0xE757) a |= UCA_PRIVATE;
    }
    attr[i] = a;
    all |= a;
  }
  return all;
}

uint32_t GetUCSStringAttrForRegister(uint32_t mode, const char16_t* s, uint32_t length, uint16_t* attr) {
  uint32_t all = GetUCSStringAttrForConvert(mode, s, length, attr, 1);
  if (mode == 1 || s == nullptr || attr == nullptr) return all;
  if (length > 100) length = 100;
  for (uint32_t i = 0; i < length; ++i) {
    // With flags 1, UCSToAscii answers 0x2018 and 0x203B with class 0, so their bits are added
    // here, both per character and in the total.
    if (s[i] == 0xFFE3 || s[i] == 0x2018 || s[i] == 0x203B) {
      attr[i] = uint16_t(attr[i] | 0x88);
      all |= 0x88;
    }
  }
  return all;
}

int MbyteKorH(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

int WcharKorH(char16_t u) { return ((u >= 32 && u <= 126) || (u >= 0xFF60 && u <= 0xFF9F)) ? 0 : 1; }

// Tells what the nth byte, counted from 1, is: 0 for single, 1 for a lead byte, 2 for a trail
// byte. A trail byte can look like any other, so the string is walked from its start. For 82 A0
// 41, n = 2 steps from 1 to 3 and gives 2; n = 3 lands on 41 and gives 0.
int StrnKorH(const uint8_t* s, uint32_t n) {
  if (s == nullptr || n == 0) return 0;
  uint32_t i = 1;
  while (i < n) {
    if (s[i - 1] == 0) return 0;
    i += MbyteKorH(s[i - 1]) ? 2 : 1;
  }
  if (i == n) return MbyteKorH(s[n - 1]) ? 1 : 0;
  return 2;
}

QIRO_ENGINE_NAMESPACE_END
