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

// The read-only values of the header (its first 64 bytes), numbered from 1 as
// GetROValue and SetROValue take them. The ones not named here (3, 4, 6 and
// 13-15) are constants a new file carries and nothing reads.
enum DicHeaderValue : uint32_t {
  HDR_YOMIMAX = 1,        // longest reading, bytes
  HDR_HYOKIMAX = 2,       // longest written form, UTF-16 units
  HDR_ENDCODE = 5,        // the byte that ends every key
  HDR_HINORWIDTH = 7,     // bytes of a part-of-speech order entry
  HDR_HINORLIMIT = 8,     // most part-of-speech order entries
  HDR_BLOCKLIMIT = 9,     // most blocks, and the highest top-block number
  HDR_BCLIMIT = 10,       // largest trie of a block
  HDR_BTLINKLIMIT = 11,   // largest link table of a block
  HDR_TAILLIMIT = 12,     // largest tail of a block
  HDR_PRONOUN = 16,       // the first of kPronounCodes category codes of pronouns
  HDR_DICFLAG = 23,       // 0 system dictionary, 1 user dictionary
  HDR_KINDFLAGS = 24,     // kind flags; 0 marks a standard system dictionary
  HDR_NEWFILEVALUE = 25,  // 15 in every new file; nothing reads it
};
constexpr uint32_t kPronounCodes = 7;
constexpr uint32_t kHeaderROValues = HDR_NEWFILEVALUE;  // values of the current layout
constexpr uint32_t kHeaderROValues13 = HDR_DICFLAG;     // values of the version-13 layout

class CDicHeader : public CDicTable {
 public:
  CDicHeader();
  using CDicData::GetData;
  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Init() override;

  void SetData(const uint8_t* image);
  uint8_t* GetROData(uint8_t* out) const;  // 64 bytes
  uint8_t* GetData(uint8_t* out) const;    // the 192-byte writable part
  int WriteAll(CFileAt& file, uint32_t offset, uint32_t size);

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

  int GetDicTable(CFileAt& file, CDicTable& table, uint32_t id);
  int SetDicTable(CFileAt& file, CDicTable& table, uint32_t id);
  virtual int CheckTopBlockMove(uint32_t size, uint32_t id);

  // Every directory entry in use lies inside a file of the given length.
  int IsDirectoryValid(uint32_t fileLength) const;
  uint32_t GetUsedEntries() const { return m_wTableCtr < kDirEntries ? m_wTableCtr : kDirEntries; }

  // Read-only value n (DicHeaderValue).
  uint16_t GetROValue(uint32_t n) const { return (n >= 1 && n <= kHeaderROValues) ? m_wRO[n - 1] : 0; }
  void SetROValue(uint32_t n, uint16_t v) {
    if (n >= 1 && n <= m_nROCount) m_wRO[n - 1] = v;
  }

  uint16_t m_wRO[kHeaderROValues];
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
