// Base classes of every file-resident area of a dictionary file, and the
// file layout they share.
#pragma once
#include <cstdint>

#include "storage/fileat.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// Fixed areas of a current dictionary file.
constexpr uint32_t kCmnHeaderOffset = 0;
constexpr uint32_t kCmnHeaderSize = 128;
constexpr uint32_t kRightsOffset = 128;
constexpr uint32_t kRightsSize = 128;
constexpr uint32_t kGuideOffset = 256;
constexpr uint32_t kGuideSize = 512;
constexpr uint32_t kDicHeaderOffset = 768;
constexpr uint32_t kDicHeaderSize = 256;

// Table identifiers of the directory (current layout).
enum DicTableId : uint32_t {
  TBL_HEADER = 0,
  TBL_ICHION = 1,
  TBL_CODE = 2,
  TBL_KYOKI = 3,
  TBL_RECOVER = 4,
  TBL_NION = 12,
  TBL_HINOR = 13,
  TBL_BLOCKINFO = 14,
  TBL_BLOCKAREA = 15,
};
constexpr uint32_t kTableStep = 1024;  // growing tables grow by this much

// Largest table a dictionary file may hold; a directory size beyond it is damage.
constexpr uint32_t kMaxTableSize = 0x100000;

class CDicData {
 public:
  CDicData() = default;
  virtual ~CDicData();
  CDicData(const CDicData&) = delete;
  CDicData& operator=(const CDicData&) = delete;

  virtual int Read(CFileAt& file, uint32_t offset, uint32_t size);
  virtual int Write(CFileAt& file, uint32_t offset, uint32_t size);
  virtual uint8_t* GetData() { return m_pData; }
  virtual int Init();
  virtual int AllocData(uint32_t size);
  virtual int FreeData();
  virtual int IsDataExist() const { return m_pData != nullptr; }
  virtual void ClearChgFlag() { m_bChanged = 0; }

  uint32_t GetSize() const { return m_dwSize; }
  // Uses size bytes that another object keeps alive instead of an own buffer;
  // they are only read. Init, AllocData and Disown end the loan.
  void Borrow(const uint8_t* data, uint32_t size);
  void Disown();
  // Ends a loan by copying the first `keep` bytes into an own zeroed buffer of `capacity` bytes.
  int Unborrow(uint32_t capacity, uint32_t keep);
  bool IsBorrowed() const { return m_bBorrowed; }
  int IsChanged() const { return m_bChanged; }
  void SetChgFlag() { m_bChanged = 1; }

 protected:
  // Writes size bytes of `bytes` (which holds `have` bytes) at offset; bytes
  // beyond `have` go out as zeros.
  static int WriteBytes(CFileAt& file, uint32_t offset, const uint8_t* bytes, uint32_t have, uint32_t size);

  uint8_t* m_pData = nullptr;
  uint32_t m_dwSize = 0;
  int m_bChanged = 0;
  bool m_bBorrowed = false;
};

class CDicTable : public CDicData {
 public:
  using CDicData::GetData;
  using CDicData::Init;
  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;
  void SetTableID(uint32_t id) { m_dwTableID = id; }
  uint32_t GetTableID() const { return m_dwTableID; }

 protected:
  uint32_t m_dwTableID = 0;
};

QIRO_ENGINE_NAMESPACE_END
