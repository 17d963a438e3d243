// Reading bytes and kana: the character classes, the checks of readings and
// written forms, and the width conversions of kana that the engine and the
// reader of older dictionaries share.  Reading bytes are ASCII and half-width
// katakana (0xA1-0xDF), 0xE0-0xE4 for five kana that half-width katakana
// lacks, and the voiced (0xDE) and semi-voiced (0xDF) marks as bytes of
// their own.  Plain functions without state.
#pragma once
#include <cstdint>

namespace qiro::kana {

// Character classes of UTF-16 units.
bool IsKatakana(char16_t u);     // U+309A, U+309B, U+30A1-U+30FA, U+30FC
bool IsNumeric(char16_t u);      // full-width digits
bool IsAlphabet(char16_t u);     // full-width letters
bool IsSymbol(char16_t u);       // full-width symbols with a half-width form
bool IsHanKatakana(char16_t u);  // U+FF66-U+FF9F
// U+FF5E with flag 1, U+2018 with 2, U+203B with 4.
bool IsZenRuleCode(char16_t u, uint32_t flags);
// The ASCII form of a rule code ('~', '`', '*'), else 0.
char16_t GetZenRuleCode(char16_t u);
// Whether a prolonged-sound mark may follow u (then next).
bool CheckProlong(char16_t u, char16_t next);

// Reading checks.
bool CheckStartReading(uint8_t b);      // not 0xB0, 0xDE or 0xDF
bool CheckAvailableReading(uint8_t b);  // a byte readings may hold
constexpr uint32_t kMaxReadingBytes = 32;
constexpr uint32_t kMaxWordUnits = 64;
// Bits: 1 a byte not allowed, 2 a bad first byte, 4 longer than 32 bytes.
// A null reading gives 1.
uint32_t CheckReading(const uint8_t* reading);
inline uint32_t CheckReading(const char* reading) {
  return CheckReading(reinterpret_cast<const uint8_t*>(reading));
}
// 0 for a good key, else 19 too long, 20 a byte not allowed, 21 a bad first
// byte, checked in that order.
uint32_t KeyError(const uint8_t* reading);
// 0 for a good written form, else 22 longer than 64 units, 23 a unit below 0x20.
uint32_t WordError(const char16_t* word);

// Whether byte and the mark byte next join into one voiced or semi-voiced
// kana: ｳﾞ only for katakana (hira 0), ｶﾞ-ﾄﾞ, and ﾊﾞ/ﾊﾟ-ﾎﾞ/ﾎﾟ.
bool isSonant(uint8_t b, uint8_t next, uint32_t hira);

// Full-width kana of a half-width unit U+FF61-U+FF65, U+FF70, U+FF9E,
// U+FF9F (punctuation and marks) or U+FF66-U+FF9D (kana: hiragana with hira,
// else katakana; mark 1 voiced, 2 semi-voiced); 0 for any other unit.
char16_t HalfKanaToFull(char16_t u, bool hira, int mark);

// Full width to half width: bits 0-15 the half-width unit; 0x01000000 the
// voiced mark U+FF9E follows, 0x02000000 the semi-voiced mark U+FF9F;
// 0x00010000 a katakana of the table; 0x80000000 alone: the unit was already
// half width.  ヷ gives ﾜﾞ, ヺ gives ｦﾞ; ヸ and ヹ have no half-width form and stay.
constexpr uint32_t kHanKatakana = 0x00010000u, kHanVoiced = 0x01000000u, kHanSemiVoiced = 0x02000000u,
                   kAlreadyHan = 0x80000000u;
uint32_t UcsZenToUcsHan(char16_t u);

}  // namespace qiro::kana
