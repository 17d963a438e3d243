// The 128-byte common header at the start of every dictionary file.
#pragma once
#include <cstdint>

#include "storage/dicdata.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CCmnHeader : public CDicData {
 public:
  CCmnHeader();
  using CDicData::GetData;
  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;

  // The record must hold the full header, since bytes up to 127 are read without a length.
  void SetData(const uint8_t* record);
  uint8_t* GetData(uint8_t* out) const;
  void SetHBFileID(const uint8_t* id);
  void SetHBFileDetail(const uint8_t* detail);
  void SetComment(const uint8_t* comment);
  void SetDate(uint16_t year, uint16_t month, uint16_t day);
  int IsHbDic() const;
  int IsQiroDic() const;

  // All 8 bytes may be in use, so a terminating zero is not guaranteed.
  uint8_t m_byFileID[8];
  uint8_t m_byFileDetail[8];
  uint8_t m_byComment[64];
  // Each version takes one byte in the record, so 256 would be written as 0.
  uint32_t m_dwVersion1;
  uint32_t m_dwVersion2;
  uint32_t m_dwVersion3;
  uint8_t m_byDate[3];
};

QIRO_ENGINE_NAMESPACE_END
