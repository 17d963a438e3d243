/*
 * Sorts characters into classes, checks readings and written forms, and converts kana between full
 * and half width. The reading checks build on each other: the two byte tests feed CheckReading,
 * which gathers its findings as bits, and KeyError turns those bits into one number by rank. The
 * width conversions index two constant tables after a range check. The voiced and semi-voiced
 * marks travel beside the kana: HalfKanaToFull takes the mark as an argument and UcsZenToUcsHan
 * reports it as a flag bit, so the caller reads or writes the mark unit itself.
 */
#include "kana.h"

#include <cstring>

namespace qiro::kana {

namespace {

// Full-width forms of the half-width units U+FF61-U+FF9F: punctuation, the
// long-vowel mark and the marks as themselves, kana as hiragana.
constexpr char16_t kHanToHira[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x3092, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049,  // FF61-FF6B
    0x3083, 0x3085, 0x3087, 0x3063, 0x30FC, 0x3042, 0x3044, 0x3046, 0x3048, 0x304A,          // FF6C-FF75
    0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, 0x3057, 0x3059, 0x305B, 0x305D,          // FF76-FF7F
    0x305F, 0x3061, 0x3064, 0x3066, 0x3068, 0x306A, 0x306B, 0x306C, 0x306D, 0x306E,          // FF80-FF89
    0x306F, 0x3072, 0x3075, 0x3078, 0x307B, 0x307E, 0x307F, 0x3080, 0x3081, 0x3082,          // FF8A-FF93
    0x3084, 0x3086, 0x3088, 0x3089, 0x308A, 0x308B, 0x308C, 0x308D, 0x308F, 0x3093,          // FF94-FF9D
    0x309B, 0x309C};                                                                         // FF9E-FF9F

// Half-width form of the katakana U+30A1-U+30F6: base letter and the mark
// that follows (1 voiced, 2 semi-voiced).  ヵ and ヶ (the last two) are not
// katakana of the table.
struct HanKana {
  char16_t han;
  uint8_t mark;
};
// Indexed by u - 0x30A1, so the order and the count of 86 must match the range test in
// UcsZenToUcsHan. Some entries share a base letter (30EE and 30EF both give FF9C, 30F0 gives the
// same FF72 as 30A4), so the way back cannot tell them apart.
constexpr HanKana kZenKata[86] = {
    {0xFF67, 0}, {0xFF71, 0}, {0xFF68, 0}, {0xFF72, 0}, {0xFF69, 0}, {0xFF73, 0},  // 30A1-30A6
    {0xFF6A, 0}, {0xFF74, 0}, {0xFF6B, 0}, {0xFF75, 0},                            // 30A7-30AA
    {0xFF76, 0}, {0xFF76, 1}, {0xFF77, 0}, {0xFF77, 1}, {0xFF78, 0}, {0xFF78, 1},  // 30AB-30B0
    {0xFF79, 0}, {0xFF79, 1}, {0xFF7A, 0}, {0xFF7A, 1},                            // 30B1-30B4
    {0xFF7B, 0}, {0xFF7B, 1}, {0xFF7C, 0}, {0xFF7C, 1}, {0xFF7D, 0}, {0xFF7D, 1},  // 30B5-30BA
    {0xFF7E, 0}, {0xFF7E, 1}, {0xFF7F, 0}, {0xFF7F, 1},                            // 30BB-30BE
    {0xFF80, 0}, {0xFF80, 1}, {0xFF81, 0}, {0xFF81, 1}, {0xFF6F, 0}, {0xFF82, 0},  // 30BF-30C4
    {0xFF82, 1}, {0xFF83, 0}, {0xFF83, 1}, {0xFF84, 0}, {0xFF84, 1},              // 30C5-30C9
    {0xFF85, 0}, {0xFF86, 0}, {0xFF87, 0}, {0xFF88, 0}, {0xFF89, 0},              // 30CA-30CE
    {0xFF8A, 0}, {0xFF8A, 1}, {0xFF8A, 2}, {0xFF8B, 0}, {0xFF8B, 1}, {0xFF8B, 2},  // 30CF-30D4
    {0xFF8C, 0}, {0xFF8C, 1}, {0xFF8C, 2}, {0xFF8D, 0}, {0xFF8D, 1}, {0xFF8D, 2},  // 30D5-30DA
    {0xFF8E, 0}, {0xFF8E, 1}, {0xFF8E, 2},                                          // 30DB-30DD
    {0xFF8F, 0}, {0xFF90, 0}, {0xFF91, 0}, {0xFF92, 0}, {0xFF93, 0},              // 30DE-30E2
    {0xFF6C, 0}, {0xFF94, 0}, {0xFF6D, 0}, {0xFF95, 0}, {0xFF6E, 0}, {0xFF96, 0},  // 30E3-30E8
    {0xFF97, 0}, {0xFF98, 0}, {0xFF99, 0}, {0xFF9A, 0}, {0xFF9B, 0},              // 30E9-30ED
    {0xFF9C, 0}, {0xFF9C, 0}, {0xFF72, 0}, {0xFF74, 0}, {0xFF66, 0}, {0xFF9D, 0},  // 30EE-30F3
    {0xFF73, 1}, {0xFF76, 0}, {0xFF79, 0},                                          // 30F4-30F6
};

}  // namespace

bool IsKatakana(char16_t u) { return u == 0x309A || u == 0x309B || (u >= 0x30A1 && u <= 0x30FA) || u == 0x30FC; }
bool IsNumeric(char16_t u) { return u >= 0xFF10 && u <= 0xFF19; }
bool IsAlphabet(char16_t u) { return (u >= 0xFF21 && u <= 0xFF3A) || (u >= 0xFF41 && u <= 0xFF5A); }
bool IsSymbol(char16_t u) {
  switch (u) {
    case 0x2018: case 0x201D: case 0x203B: case 0x3000: case 0x3001: case 0x3002:
    case 0x300C: case 0x300D: case 0x30FB: case 0xFFE3: case 0xFFE5:
      return true;
    default:
      // These four ranges are the gaps around the full-width digits and letters, so no unit is
      // both a symbol and in IsNumeric or IsAlphabet.
      return (u >= 0xFF01 && u <= 0xFF0F) || (u >= 0xFF1A && u <= 0xFF20) || (u >= 0xFF3B && u <= 0xFF40) ||
             (u >= 0xFF5B && u <= 0xFF5E);
  }
}
bool IsHanKatakana(char16_t u) { return u >= 0xFF66 && u <= 0xFF9F; }

bool IsZenRuleCode(char16_t u, uint32_t flags) {
  return (u == 0xFF5E && (flags & 1)) || (u == 0x2018 && (flags & 2)) || (u == 0x203B && (flags & 4));
}

char16_t GetZenRuleCode(char16_t u) {
  switch (u) {
    case 0xFF5E: return u'~';
    case 0x2018: return u'`';
    case 0x203B: return u'*';
    default: return 0;
  }
}

bool CheckProlong(char16_t u, char16_t next) {
  if (!IsHanKatakana(u)) return false;
  if (u == 0xFF9E || next == 0xFF9F) return IsHanKatakana(next);
  return true;
}

// These three bytes modify the kana before them, so they cannot open a reading.
bool CheckStartReading(uint8_t b) { return b != 0xB0 && b != 0xDE && b != 0xDF; }

bool CheckAvailableReading(uint8_t b) {
  if (b >= 0xE0 && b <= 0xE4) return true;
  if (!((b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF))) return false;
  // strchr would also find the string's terminator for a zero byte, but the range test above has
  // already refused zero. Of the half-width punctuation only 0xA1-0xA4 is refused; 0xA5 passes.
  return std::strchr("!\"(),.?[]{|}", b) == nullptr && (b < 0xA1 || b > 0xA4);
}

// Goes on to the terminator after a bad byte, so several bits can be set at once: 0xB0 followed by
// a space gives 3. An empty reading gives 0.
uint32_t CheckReading(const uint8_t* r) {
  if (r == nullptr) return 1;
  uint32_t bits = 0, n = 0;
  if (r[0] && !CheckStartReading(r[0])) bits |= 2;
  for (; r[n]; ++n)
    if (!CheckAvailableReading(r[n])) bits |= 1;
  if (n > kMaxReadingBytes) bits |= 4;
  return bits;
}

uint32_t KeyError(const uint8_t* reading) {
  const uint32_t bits = CheckReading(reading);
  return (bits & 4) ? 19 : (bits & 1) ? 20 : (bits & 2) ? 21 : 0;
}

// The word must not be null. Length outranks content, because a unit below 0x20 is only remembered
// until the end: one at the start of a 70-unit form still gives 22. Exactly 64 units pass.
uint32_t WordError(const char16_t* w) {
  bool ctrl = false;
  for (uint32_t n = 0; w[n]; ++n) {
    if (n >= kMaxWordUnits) return 22;
    if (w[n] < 0x20) ctrl = true;
  }
  return ctrl ? 23 : 0;
}

bool isSonant(uint8_t b, uint8_t next, uint32_t hira) {
  if (next == 0xDE && b == 0xB3) return hira == 0;
  if (next == 0xDE && b >= 0xB6 && b <= 0xC4) return true;
  return (next == 0xDE || next == 0xDF) && b >= 0xCA && b <= 0xCE;
}

char16_t HalfKanaToFull(char16_t u, bool hira, int mark) {
  if (u < 0xFF61 || u > 0xFF9F) return 0;
  char16_t v = kHanToHira[u - 0xFF61];
  // Punctuation, the long-vowel mark and the two marks themselves are done here, so neither hira
  // nor mark affects them.
  if (u < 0xFF66 || u == 0xFF70 || u > 0xFF9D) return v;
  // A voiced kana lies one code after its base and a semi-voiced one two after (306F, 3070, 3071),
  // but 3046 + 1 is a small e, hence the exception. Nothing here checks that the kana takes the
  // mark, so the caller must pass 0 where it does not.
  if (mark == 1 && v == 0x3046) v = 0x3094;  // vu
  else v = char16_t(v + mark);
  // Katakana lie 0x60 above the hiragana: 3042 becomes 30A2, and 3094 becomes 30F4.
  return hira ? v : char16_t(v + 0x60);
}

uint32_t UcsZenToUcsHan(char16_t u) {
  if (u < 0x80 || (u >= 0xFF60 && u <= 0xFF9F)) return u | kAlreadyHan;
  // FF21 - FEE0 gives 0x41. FF5E lies just outside the range and comes back unchanged;
  // GetZenRuleCode is what turns it into '~'.
  if (u >= 0xFF01 && u <= 0xFF5D) return u - 0xFEE0u;
  if (u >= 0x30A1 && u <= 0x30F6) {
    const HanKana& k = kZenKata[u - 0x30A1];
    // 30AC is entry 11, {FF76, 1}, and gives 0x0101FF76: base letter, katakana flag and voiced
    // flag. The last two entries, 30F5 and 30F6, come without the katakana flag.
    return k.han | (u <= 0x30F4 ? kHanKatakana : 0) | (k.mark == 1 ? kHanVoiced : k.mark == 2 ? kHanSemiVoiced : 0);
  }
  switch (u) {
    case 0x3000: return 0x20;
    case 0x201D: return '"';
    case 0x2019: return '\'';
    case 0xFFE5: return '\\';
    case 0xFFE3: return '~';
    case 0x3001: return 0xFF64;
    case 0x3002: return 0xFF61;
    case 0x300C: return 0xFF62;
    case 0x300D: return 0xFF63;
    case 0x309B: return 0xFF9E;
    case 0x309C: return 0xFF9F;
    case 0x30FB: return 0xFF65;
    case 0x30FC: return 0xFF70;
    case 0x30F7: return 0xFF9C | kHanVoiced;  // ヷ: ﾜﾞ
    case 0x30FA: return 0xFF66 | kHanVoiced;  // ヺ: ｦﾞ
    // A result equal to u, with no flag, means that no half-width form was found; hiragana end
    // here too.
    default: return u;
  }
}

}  // namespace qiro::kana
