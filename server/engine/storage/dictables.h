// Index tables of a dictionary file: the first-sound index (table 1), the
// two-sound index (table 12) and the part-of-speech order table (table 13).
#pragma once
#include <cstdint>
#include <vector>

#include "storage/dicbc.h"
#include "storage/dicdata.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kIchionSize = 768;
constexpr uint16_t kNoHinOr = 0xFFFF;
constexpr uint32_t kHinOrWidth = 5;
constexpr uint32_t kHinOrStep = 256;  // entries per growth step

class CDicIchion : public CDicTable {
 public:
  CDicIchion() { Init(); }
  using CDicData::GetData;
  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Init() override;
  void SetIchionDic(const uint8_t* info, const uint16_t* indexes);
  int ChangeAppInfo(uint8_t byte, uint8_t value);
  int ChangeIchion(uint8_t byte, uint16_t index);
  void SetData(const uint8_t* image);
  void GetData(uint8_t* image) const;

  uint8_t m_byAppInfo[256];
  uint16_t m_wIchion[256];
};

class CDicNion : public CDicTable {
 public:
  CDicNion() { Init(); }
  using CDicData::GetData;
  int Init() override;
  // size: the table's directory size; the trie and leaf count come from the
  // dictionary header (SetNionInfo first).
  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;
  void SetNionInfo(uint16_t bcSize, uint16_t leaves) {
    m_wBcSize = bcSize;
    m_wKosu = leaves;
  }
  uint16_t GetBcSize() const { return m_wBcSize; }
  uint16_t GetKosu() const { return m_wKosu; }
  // Bytes the table takes in the file.
  uint32_t GetTableSize() const { return uint32_t(m_wBcSize) + 3u * m_wKosu; }

  int Search(const uint8_t* key, const CDicCode& code, uint16_t& index, uint8_t& info, int& flag) const;
  int Append(const uint8_t* key, const CDicCode& code, uint16_t index, uint8_t info, int flag);
  // Removes a reading; the elements after its own move down one. 1 when the
  // reading was there.
  int Delete(const uint8_t* key, const CDicCode& code);

 private:
  uint16_t m_wBcSize = 0;
  uint16_t m_wKosu = 0;
  CDicBcNion m_bc;
  std::vector<uint16_t> m_index;
  std::vector<uint8_t> m_info;
};

class CDicHinOrTbl : public CDicTable {
 public:
  CDicHinOrTbl() = default;
  CDicHinOrTbl(uint32_t width, uint32_t count) : m_dwWidth(width), m_dwKosu(count) {}
  using CDicData::GetData;
  void SetHinOrInfo(uint32_t width, uint32_t count) {
    m_dwWidth = width;
    m_dwKosu = count;
  }
  int AllocData(uint32_t size) override;
  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;
  // Writes exactly size bytes: the entries, then zeros.
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;
  int GetHinOr(uint32_t n, uint8_t* out) const;
  int GetHinOrNo(uint32_t* no, const uint8_t* entry) const;
  int AddHinOr(uint32_t* no, const uint8_t* entry);
  uint32_t GetKosu() const { return m_dwKosu; }
  uint32_t GetWidth() const { return m_dwWidth; }

 private:
  uint32_t m_dwWidth = 0;
  uint32_t m_dwKosu = 0;
};

QIRO_ENGINE_NAMESPACE_END
