// The code table (table 2): the trie code of each reading byte.
#pragma once
#include <cstdint>

#include "storage/dicbytes.h"
#include "storage/dicdata.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kCodeTableSize = 512;
constexpr uint8_t kEndCode = 253;  // ends every key
// The largest code a table read from a file may give: 256 distinct codes serve
// every byte, and larger ones spread a block's trie over nodes it cannot hold.
constexpr uint16_t kMaxDicCode = 256;

class CDicCode : public CDicTable {
 public:
  using CDicData::GetData;
  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;

  // table: 256 codes in memory order.
  int SetDicCode(const uint16_t* table);
  uint16_t GetDicCode(uint8_t byte) const { return m_pData ? LoadU16(m_pData + 2 * byte) : 0; }
  // The 256 codes in host order (kCodeTableSize bytes), nullptr without a table.
  const uint8_t* Codes() const { return m_pData; }
};

QIRO_ENGINE_NAMESPACE_END
