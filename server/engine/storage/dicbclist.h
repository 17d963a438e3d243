// Ordered walk over a block's trie: steps to the next or previous reading
// without recursion, keeping at each depth the sorted bytes that continue the
// current prefix. The end code sorts first, so a reading precedes its extensions.
#pragma once
#include <cstdint>

#include "storage/dicbc.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kWalkDepth = 33;  // 32 reading bytes and the end code

class CDicBcList {
 public:
  CDicBcList();
  int Init(const CDicBcCore& bc, const CDicCode& code, int backward);
  uint32_t MakeMatrix(const CDicBcCore& bc, const CDicCode& code);
  int GoNextStat();
  int GoBeforeStat();
  int CutDicYomi(const CDicBcCore& bc, const CDicCode& code, int advance, uint8_t* reading, uint16_t* link);
  int CutDicBackYomi(const CDicBcCore& bc, const CDicCode& code, int advance, uint8_t* reading,
                     uint16_t* link);
  // Starts a forward walk on the first reading after key (strict) or at or
  // after it: where stepping from the first reading would stop, in as many
  // steps as key has bytes. For a trie whose walk meets no damage
  // (CDicBcCore::IsWalkSound); 0 when no reading follows.
  int Seek(const CDicBcCore& bc, const CDicCode& code, const uint8_t* key, bool strict, uint8_t* reading,
           uint16_t* link);
  // reading: room for kWalkDepth bytes.
  void MakeNowYomi(uint8_t* reading) const;

 private:
  int Cut(const CDicBcCore& bc, const CDicCode& code, int advance, uint8_t* reading, uint16_t* link,
          bool backward);
  uint32_t RowLength(uint32_t d) const;

  uint8_t m_matrix[kWalkDepth][256];
  uint8_t m_pos[256];
  uint16_t m_state[256];
  uint32_t m_dwDepth;
  uint16_t m_wState;
  int16_t m_nPos;
};

QIRO_ENGINE_NAMESPACE_END
