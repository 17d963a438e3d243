// One entry of a category table, as the co-occurrence and learnt-category
// tables store it: lead byte, reading length and reading, notation length and
// big-endian notation, part-of-speech number, then the category bytes (6 in the
// current format, 4 in the older one). Shared by the category codecs.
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

QIRO_ENGINE_NAMESPACE_END
