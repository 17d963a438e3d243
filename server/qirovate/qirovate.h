// Kanji lookup module: the calls and records a host uses.
//
// Every lookup call returns 1 on success and 0 on failure and writes a 16-bit
// status through its status pointer:
//    0 no error                     12 a position outside 1..5
//    1 not a kanji dictionary       14 Get_KanjiDataW failed (I/O, memory, overflow)
//    2 KanDicAccessStart failed     15 nothing found
//    3 the file cannot be closed    16 GetBusnoByKanjiW failed
//    4 the condition is empty       17 Get_KanjiInfoW failed
//    5 stroke count out of range    18 Get_BusInfoByUnicodeW failed
//    6 stroke range too wide        19 Get_BusNoBySjisW failed
//    7 stroke range reversed
//    8 stroke text not digits and "-"
//    9 a reading is empty, of mixed or unknown script, or not convertible
//   10 radical and position lists differ in length
//   11 a radical number outside 1..number of radicals  The file I/O manager passed to the lookups must be the one given
// to KanDicAccessStart: the open dictionary is a descriptor of that manager.
//
// Sizes of the caller's buffers, which the module trusts:
//   Get_KanjiDataW        out: 8192 units (at most 8191 and a terminating 0)
//   GetBusnoByKanjiW      out: 10 units (at most 9 numbers and a 0)
//   Get_BusInfoByUnicodeW radicals, positions: 255 entries each
#pragma once

#include <cstddef>
#include <cstdint>

#include "nsio.h"

#define QIROVATE_API extern "C" __attribute__((visibility("default")))

// Condition record of Get_KanjiDataW.  Unused lists start with 0.
struct COND {
  int16_t bushu[5];     // radical numbers, 0-terminated (at most 4)
  int16_t position[5];  // 1..4 a place in the character, 5 any place; 0-terminated
  uint16_t yomi[64];    // readings, separated by blank, ",", U+3000 or U+FF0C
  uint16_t kakusu[6];   // stroke count "n" or "n-m" (1 or 2 digits each), 0-terminated
};
static_assert(offsetof(COND, position) == 10);
static_assert(offsetof(COND, yomi) == 20);
static_assert(offsetof(COND, kakusu) == 148);

// Information record filled by Get_KanjiInfoW.  Texts are 0-terminated Shift-JIS.
struct KJINFO {
  char katakana[64];    // the record's katakana text
  char hiragana[96];    // the record's hiragana text
  char yomi[64];        // the record's first reading, in hiragana
  uint8_t value;        // the record's value byte
  uint8_t reserved;
  uint16_t codes[32];   // the record's list of codes, 0-terminated
  uint16_t flagBit3;    // 1 when bit 3 of the flag byte is set
  uint16_t flagLow;     // bits 0 to 2 of the flag byte
  uint16_t flagHigh;    // 1..4 for the first set one of bits 4..7, else 0
};
static_assert(sizeof(KJINFO) == 296);
static_assert(offsetof(KJINFO, hiragana) == 64);
static_assert(offsetof(KJINFO, yomi) == 160);
static_assert(offsetof(KJINFO, value) == 224);
static_assert(offsetof(KJINFO, codes) == 226);
static_assert(offsetof(KJINFO, flagBit3) == 290);
static_assert(offsetof(KJINFO, flagLow) == 292);
static_assert(offsetof(KJINFO, flagHigh) == 294);

// Radical name or reading, filled by the radical palette calls.
struct BushuInfo {
  char text[64];        // 0-terminated Shift-JIS
  uint32_t number;      // radical number
  uint32_t id;          // radical id, 1..1533
};
static_assert(sizeof(BushuInfo) == 72);

QIROVATE_API int KanDicAccessStart(const char* path, uint16_t* status, NSIO_MNG* mng,
                                   NSIO_FLAG kind);
QIROVATE_API int KanDicAccessEnd(uint16_t* status, NSIO_MNG* mng);
QIROVATE_API int Get_KanjiDataW(COND* cond, uint16_t* out, int16_t* count, uint16_t* status,
                                NSIO_MNG* mng);
QIROVATE_API int Get_KanjiInfoW(const uint16_t* kanji, KJINFO* info, uint16_t* status,
                                NSIO_MNG* mng);
QIROVATE_API int GetBusnoByKanjiW(const uint16_t* kanji, uint16_t* out, uint16_t* status,
                                  NSIO_MNG* mng);
QIROVATE_API int Get_BusInfoByUnicodeW(const uint16_t* kanji, uint16_t* count,
                                       uint16_t* radicals, uint16_t* positions,
                                       uint16_t* status, NSIO_MNG* mng);
QIROVATE_API int Get_BusNoBySjisW(uint16_t sjis, uint16_t* out, uint16_t* status,
                                  NSIO_MNG* mng);
// Module attach (reason 1: keeps the module handle) and detach (reason 0:
// drops the sheet bitmap and closes the dictionary if still open; the module's
// unload does the same for a host that never calls the detach).
QIROVATE_API int DllMain(void* module, uint32_t reason, void* reserved);

// Hiragana Shift-JIS code of each half-width katakana byte 0xA6..0xDF (host order).
QIROVATE_API const uint16_t SJISHAN2SJISHIRA[58];
// Half-width form of U+3041..U+309D: a half-width byte, 0xDE/0xDF or 0, then 0.
// A first byte 0xFF marks a kana without a half-width form.
QIROVATE_API const uint8_t UCSHIRA2SJISKATA[93][3];

// Radical palette.
QIROVATE_API int DrawBushu(void* dc, int x, int y, int id, int size);
QIROVATE_API int GetBushuInfo(int id, BushuInfo* info);
QIROVATE_API int GetBushuYomiInfo(int index, BushuInfo* info);
QIROVATE_API int GetBushuIDCount();
QIROVATE_API int GetBushuYomiCount();
QIROVATE_API void TerminateBushuManager();
