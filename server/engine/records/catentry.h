// One entry of a category table, as the co-occurrence and learnt-category
// tables store it: lead byte, reading length and reading, notation length and
// big-endian notation, part-of-speech number, then the category bytes (6 in the
// current format, 4 in the older one). Shared by the category codecs, with the
// entry in editable form and a word's extended category record.
#pragma once
#include <cstdint>
#include <vector>

#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// Bytes of the entry at p, or 0 when it is damaged or runs past avail.
uint32_t EntrySize(const uint8_t* p, uint32_t avail, uint32_t catBytes = 6);
// Bytes of a table (a count byte, then its entries), or 0 when it is damaged.
uint32_t TableSize(const uint8_t* p, uint32_t avail, uint32_t catBytes = 6);
// Entry bytes for a word with six category bytes; false when a length is out of range.
bool MakeEntry(std::vector<uint8_t>& e, uint8_t lead, const uint8_t* yomi, uint32_t r, const char16_t* hyoki,
               uint32_t units, uint8_t no, const uint8_t* six);
// Part-of-speech number of an analysis part of speech; 0 when it has none.
uint8_t HinsiNoOfAnl(const uint8_t* anl);

// One entry of a category table in editable form.
class CCatInfoEdit {
 public:
  void Init();
  int SetData(const uint8_t* data, uint32_t& len, uint32_t avail);
  int GetData(uint8_t* out, uint32_t& len) const;
  int Compare(const CCatInfoEdit& o) const;
  int Merge(const CCatInfoEdit& o);

  uint8_t lead = 0;
  uint8_t yomiLen = 0;
  uint8_t yomi[33] = {};
  uint8_t hyokiLen = 0;  // bytes
  char16_t hyoki[65] = {};
  uint8_t hinsiNo = 0;
  uint8_t cat[6] = {};
};

// The extended category record of a word.
class CCatExtInfo {
 public:
  void Init();
  int Copy(const CCatExtInfo& o) {
    *this = o;
    return 1;
  }
  int SetData(const uint8_t* data, uint16_t& len, uint32_t avail);
  int GetData(uint8_t* out, uint16_t& len) const;
  uint32_t GetSize() const;

  uint16_t len = 0;
  uint8_t kind = 0;
  uint8_t yomiLen = 0;
  uint8_t yomi[33] = {};
  uint8_t hyokiLen = 0;
  char16_t hyoki[65] = {};
  uint8_t anl[19] = {};
  // The packed part of speech as read, kept while `anl` is unchanged.
  uint8_t packed[2] = {};
  uint8_t packedAnl[19] = {};
};

QIRO_ENGINE_NAMESPACE_END
