// The dictionary header (table 0): limits and constants, counters, times and
// the directory of tables. CDicHeader is the current layout at offset 768;
// CDicHeader13 the version-13 layout at offset 256.
#pragma once
#include <cstdint>

#include "storage/dicdata.h"

QIRO_ENGINE_NAMESPACE_BEGIN

struct tagDICTABLE {
  uint32_t dwOffset;
  uint32_t dwSize;
};

constexpr uint32_t kDirEntries = 16;
constexpr uint32_t kHeaderROBytes = 64;

class CDicHeader : public CDicTable {
 public:
  CDicHeader();
  using CDicData::GetData;
  int Read(CQiroFile& file, uint32_t offset, uint32_t size) override;
  int Write(CQiroFile& file, uint32_t offset, uint32_t size) override;
  int Init() override;

  void SetData(const uint8_t* image);
  uint8_t* GetROData(uint8_t* out) const;  // 64 bytes
  uint8_t* GetData(uint8_t* out) const;    // the 192-byte writable part
  int WriteAll(CQiroFile& file, uint32_t offset, uint32_t size);

  int SetHinOrKosu(uint32_t n);
  int SetBlockKosu(uint32_t n);
  int SetBlockNoTop(uint32_t n);
  int SetBcSizeMax(uint32_t n);
  int SetBtLinkSizeMax(uint32_t n);
  int SetTailSizeMax(uint32_t n);
  int SetDicTableCtr(uint32_t n) {
    m_wTableCtr = uint16_t(n);
    return 1;
  }
  int SetTimeInfo(uint32_t t) {
    m_dwTimeInfo = t;
    return 1;
  }
  int SetDicTime(uint32_t t1, uint32_t t2) {
    m_dwDicTime1 = t1;
    m_dwDicTime2 = t2;
    return 1;
  }

  int GetDicTable(CQiroFile& file, CDicTable& table, uint32_t id);
  int SetDicTable(CQiroFile& file, CDicTable& table, uint32_t id);
  virtual int CheckTopBlockMove(uint32_t size, uint32_t id);

  // Every directory entry in use lies inside a file of the given length.
  int IsDirectoryValid(uint32_t fileLength) const;
  uint32_t GetUsedEntries() const { return m_wTableCtr < kDirEntries ? m_wTableCtr : kDirEntries; }

  // Read-only value n (1-based, as the format numbers them).
  uint16_t GetROValue(uint32_t n) const { return (n >= 1 && n <= 25) ? m_wRO[n - 1] : 0; }
  void SetROValue(uint32_t n, uint16_t v) {
    if (n >= 1 && n <= m_nROCount) m_wRO[n - 1] = v;
  }

  uint16_t m_wRO[25];
  uint16_t m_wTableCtr;
  uint16_t m_wHinOrKosu;
  uint16_t m_wBlockKosu;
  uint16_t m_wBlockNoTop;
  uint16_t m_wBcSizeMax;
  uint16_t m_wBtLinkSizeMax;
  uint16_t m_wTailSizeMax;
  uint32_t m_dwTimeInfo;
  uint32_t m_dwDicTime1;
  uint32_t m_dwDicTime2;
  uint32_t m_dwUpdate;
  uint16_t m_wNionBcSize;
  uint16_t m_wNionKosu;
  uint8_t m_byReserve[32];
  tagDICTABLE m_table[kDirEntries];

 protected:
  // nROCount read-only values; ids of the two-sound index, the part-of-speech
  // order table, the block index and the block area, in file order.
  CDicHeader(uint32_t nROCount, const uint32_t (&growing)[4]);
  int SetLimited(uint16_t& field, uint32_t n, uint32_t limitValue);

  uint32_t m_nROCount;
  uint32_t m_growing[4];
};

class CDicHeader13 : public CDicHeader {
 public:
  CDicHeader13();
};

QIRO_ENGINE_NAMESPACE_END
