// Records that word operations exchange with their callers. Fields keep the
// host's order; on a 32-bit build the sizes and offsets are those the callers
// were written against.
#pragma once
#include <cstddef>
#include <cstdint>

#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// One word as the call interfaces pass it.
struct tagTANGO {
  uint8_t* yomi;     // reading in dictionary key codes, zero-terminated
  char16_t* hyoki;   // written form, UTF-16, zero-terminated
  uint32_t hinsiNo;  // part-of-speech number, kAnyHinsi for any
  uint32_t kind;     // word kind 1, 2, 4, or 7 for any
};
// tagTANGO::hinsiNo of a word given without a part of speech.
constexpr uint32_t kAnyHinsi = 0xFFFFFFFFu;

// Notation mode of word operations (108 bytes).
struct tagHYOKIMODE {
  uint32_t mask;            // selection mask of the settings exchange; not read here
  uint32_t okuriMode;       // okurigana mode 0..3
  uint32_t unify;           // full/half-width unification switch
  uint32_t unifySwitches;   // three one-byte switches (katakana, letters/digits, symbols)
  uint8_t halfList[42];     // single symbols unified to half width
  char16_t fullList[21];    // single symbols unified to full width
  uint32_t unifyKindMask;   // word kinds to which unification applies
  uint32_t unifyOption;     // unification option (low 16 bits used)
};

// Word record of the get and learning calls.
struct tagDICGET {
  uint32_t status;    // found / delivered flag
  uint8_t* yomi;      // reading (key codes)
  char16_t* hyoki;    // caller's written-form buffer (at least 65 units)
  uint32_t koho;      // candidate code (bits 0-13), okurigana variant + 1 (bits 14-15)
  uint32_t hyokiLen;  // written-form length in characters
  uint8_t* kakari;    // seven-byte dependency block, also the filter of IsNeeded
  uint8_t* anl;       // receives the 19-byte analysis part of speech
  uint32_t value;     // connection-learning value
  uint32_t time;      // time stamp
  uint32_t attr;      // record attribute value
  uint16_t mode;      // conversion mode
};

// Meaning and field data of a word.
struct tagIMIGET {
  uint8_t* imi;        // meaning codes (2 bytes each)
  uint32_t imiLen;     // in: capacity in bytes; out: bytes stored
  uint8_t* bunya;      // field entries (3 bytes each)
  uint32_t bunyaLen;   // in: capacity in bytes; out: bytes stored
};

// Segmentation record (55 bytes).
struct tagKGRINF {
  uint8_t yomiLen;
  uint8_t yomi[33];
  uint8_t pos1;
  uint8_t pos2;
  uint8_t anl[19];
};

// Comment packet (788 bytes).
struct tagCMNTPAC {
  uint16_t kind;
  char16_t title[65];
  uint32_t flag;
  uint16_t count;
  char16_t lines[5][65];
};

// Comment walk result: points at the held strings.
struct tagCMNTGET {
  uint16_t kind;
  const char16_t* title;
  uint32_t flag;
  uint16_t count;
  const char16_t* lines[5];
};

// Category data of a word: the two areas back to back in the caller's buffer.
struct tagCATGET {
  uint8_t* buf;
  uint32_t size;     // capacity of buf
  uint32_t sysLen;   // system area length
  uint32_t userLen;  // user area length
};

// Category learning target (448 bytes; used as an array of two).
struct tagGAKTGT {
  uint32_t head;
  uint32_t yomiEnd;    // minus yomiStart: the reading length
  uint32_t yomiStart;
  uint8_t yomi[62];
  char16_t hyoki[65];  // zero-terminated
  uint8_t anl[19];
  uint8_t rest[225];
};

// Category learning item (array of two).
struct tagGAKINF {
  uint32_t valid;
  uint32_t cat1;
  uint32_t cat2;
};

// Record-cancel entry; the four 2-byte values are taken raw from bytes 8, 11, 14, 17.
struct tagRECOUT {
  uint32_t kind;
  uint32_t second;
  uint8_t data[12];
};

// Usage example and its companion text, pointing into the holder's buffer.
struct tagYOUREICMNTGET {
  const char16_t* example;
  const char16_t* text;
};

// Range and state of a walk over readings, held by the caller.
struct tagSEARCH {
  uint8_t* start;    // first reading of the range
  uint8_t* end;      // last reading of the range
  uint8_t* current;  // where the walk stands
};

// A listing request.
struct tagSRCHPAC {
  tagSEARCH* search;
  uint8_t* hinsiMask;  // one byte per part-of-speech number (number - 1); non-zero selects
  uint32_t mode;       // 0 starts a walk, 2 continues within the reading being handed out
  uint32_t kind;       // word-kind bits
};

// Pronoun-category codes of a dictionary.
struct tagPRONOUN {
  uint16_t code[7];
};

static_assert(sizeof(tagHYOKIMODE) == 108);
static_assert(offsetof(tagHYOKIMODE, halfList) == 16 && offsetof(tagHYOKIMODE, fullList) == 58);
static_assert(offsetof(tagHYOKIMODE, unifyKindMask) == 100 && offsetof(tagHYOKIMODE, unifyOption) == 104);
static_assert(sizeof(tagKGRINF) == 55);
static_assert(sizeof(tagCMNTPAC) == 788);
static_assert(offsetof(tagCMNTPAC, flag) == 132 && offsetof(tagCMNTPAC, count) == 136 &&
              offsetof(tagCMNTPAC, lines) == 138);
static_assert(sizeof(tagGAKTGT) == 448);
static_assert(offsetof(tagGAKTGT, yomi) == 12 && offsetof(tagGAKTGT, hyoki) == 74 &&
              offsetof(tagGAKTGT, anl) == 204);
static_assert(sizeof(tagGAKINF) == 12);
static_assert(sizeof(tagRECOUT) == 20);
static_assert(sizeof(tagPRONOUN) == 14);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(tagSEARCH) == 12 && sizeof(tagSRCHPAC) == 16);
static_assert(sizeof(tagTANGO) == 16);
static_assert(sizeof(tagCATGET) == 16);
static_assert(offsetof(tagDICGET, koho) == 12 && offsetof(tagDICGET, kakari) == 20 &&
              offsetof(tagDICGET, anl) == 24 && offsetof(tagDICGET, value) == 28 &&
              offsetof(tagDICGET, time) == 32 && offsetof(tagDICGET, attr) == 36 &&
              offsetof(tagDICGET, mode) == 40);
static_assert(offsetof(tagIMIGET, imiLen) == 4 && offsetof(tagIMIGET, bunyaLen) == 12);
#endif

QIRO_ENGINE_NAMESPACE_END
