// Checks of readings and written forms before registration, character classes,
// and conversion between single-byte reading codes and UTF-16 forms.
#pragma once
#include <cstdint>

#include "kana.h"
#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kMaxReading = 32;  // bytes
constexpr uint32_t kMaxWord = 64;     // UTF-16 units

// The character classes, reading checks and kana width conversions shared
// with the reader of older dictionaries.
using kana::CheckAvailableReading;
using kana::CheckProlong;
using kana::CheckReading;  // bits: 1 a byte not allowed, 2 a bad first byte, 4 longer than 32 bytes
using kana::CheckStartReading;
using kana::GetZenRuleCode;
using kana::IsAlphabet;
using kana::IsHanKatakana;
using kana::IsKatakana;
using kana::IsNumeric;
using kana::IsSymbol;
using kana::isSonant;
using kana::IsZenRuleCode;
using kana::UcsZenToUcsHan;
// Leave DERR_READINGLEN, DERR_READINGBYTE or DERR_READINGSTART (key), or
// DERR_WORDLEN or DERR_WORDCTRL (word), and answer 0; DERR_ARG for null.
int CheckKey(const uint8_t* reading);
int CheckWord(const char16_t* word);

// out: room for strlen(reading) + 1 units.
void ConvertAsciiStrToUcs2Zen(char16_t* out, const uint8_t* reading, uint32_t mode);
char16_t AsciiToUCS(uint8_t byte);
char16_t HANCVT_w(uint8_t byte);
// character: a reading byte, with its voicing mark byte (0xDE, 0xDF) in the high half.
char16_t KCONVE_w(uint16_t character, uint32_t mode, uint32_t flags);
// mode bit 0 set: hiragana; 0x100 voiced, 0x200 semi-voiced.
char16_t UCSHanToUCSZen(char16_t u, uint32_t mode, uint32_t flags);
// out: room for length + 1 units. Returns the units written.
uint32_t SingleByteToWideCharWithCpatchRule(const uint8_t* bytes, uint32_t length, char16_t* out, uint32_t mode,
                                            uint32_t flags);
// Bits 0-15 the reading form (a voiced kana carries its mark byte in bits 8-15),
// bits 16-23 the class bits below.
enum : uint32_t {
  UCA_KATAKANA = 0x01,
  UCA_LOWER = 0x02,
  UCA_DIGIT = 0x04,
  UCA_SYMBOL = 0x08,
  UCA_HIRAGANA = 0x10,
  UCA_UPPER = 0x40,  // with UCA_LOWER
  UCA_FULL = 0x80,
};
uint32_t UCSToAscii(char16_t u, uint32_t flags);

// Width unification switches: per class, to full or to half width.
enum : uint32_t {
  ZH_KANA_FULL = 0x01,
  ZH_KANA_HALF = 0x02,
  ZH_ALPHA_FULL = 0x04,
  ZH_ALPHA_HALF = 0x08,
  ZH_NUM_FULL = 0x10,
  ZH_NUM_HALF = 0x20,
  ZH_SYM_FULL = 0x40,  // only half-width symbols named in the half list (up to 40 bytes)
  ZH_SYM_HALF = 0x80,  // only full-width symbols named in the full list (up to 20 units)
};
// Bits 0-15 the first unit out; bits 16-31 a second unit out (a mark), 0 for
// none, or 0xFFFF when `next` was joined into the first.
uint32_t UCSZorHUnity(char16_t u, char16_t next, uint32_t flags, uint32_t switches, const uint8_t* halfList,
                      const char16_t* fullList);
// Writes at most min(outMax, 100) units, a terminator when room is left.
int UCSZorHUnityString(const char16_t* in, uint32_t length, char16_t* out, uint16_t& outLength, uint32_t outMax,
                       uint32_t flags, uint32_t switches, const uint8_t* halfList, const char16_t* fullList);

enum : uint32_t {
  UCA_NOT_SJIS = 0x8000,
  UCA_SJIS_EXTRA = 0x4000,
  UCA_PRIVATE = 0x2000,
};
// attributes: one per unit (at most 100). Returns the OR of all of them.
uint32_t GetUCSStringAttrForConvert(uint32_t mode, const char16_t* s, uint32_t length, uint16_t* attributes,
                                    uint32_t flags);
uint32_t GetUCSStringAttrForRegister(uint32_t mode, const char16_t* s, uint32_t length, uint16_t* attributes);

int MbyteKorH(uint8_t byte);
int WcharKorH(char16_t u);
int StrnKorH(const uint8_t* s, uint32_t n);

QIRO_ENGINE_NAMESPACE_END
