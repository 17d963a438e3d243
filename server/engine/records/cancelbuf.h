// The user dictionary's cancel tables: cancelled category-learning pairs
// (table 3) and the ring of cancelled records (table 4). Both are 1024 bytes
// with the marker "d" in byte 0.
#pragma once
#include <cstdint>

#include "storage/dicdata.h"
#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kCancelTableSize = 1024;
constexpr uint8_t kCancelMarker = 'd';

class CKyokiBuf : public CDicTable {
 public:
  int Init() override;
  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;
  // Takes the table's bytes as read from the file (at most 1024).
  int Load(const uint8_t* data, uint32_t size);

  int SearchCatLrn(const char16_t* first, const char16_t* second, uint32_t kind, uint8_t** statePtr);
  int SetCatLrn(const char16_t* first, const char16_t* second, uint32_t kind);
  int SetCatLrnAll(const char16_t* first, const char16_t* second);
  int ReviveCatLrn(const char16_t* first, const char16_t* second, uint32_t kind);
  int NewCatLrn(const char16_t* first, const char16_t* second, uint16_t state);
  static uint16_t CatStateToWState(const char16_t* first, const char16_t* second, uint32_t kind, int check);

 private:
  // Offset of the stored entry of the pair, or 0.
  uint32_t Find(const char16_t* first, const char16_t* second) const;
};

class CRecoverBuf : public CDicTable {
 public:
  static constexpr uint32_t kSlotSize = 10;

  int Init() override;
  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Load(const uint8_t* data, uint32_t size);
  // Stores the ring position into byte 1, as Write does before writing.
  void StorePosition();

  void SetRecOut(const tagRECOUT* rec);
  uint32_t SearchRecOutPos(const tagRECOUT* rec) const;  // slot, or 0xFFFFFFFF
  int SearchRecOut(const tagRECOUT* rec) const;
  int SearchRecOutRevive(const tagRECOUT* rec);
  static void SetRecOutData(uint8_t* slot, const tagRECOUT* rec);

  uint32_t GetPosition() const { return pos_; }
  uint32_t GetSlotCount() const { return slots_; }

 private:
  uint32_t pos_ = 0;
  uint32_t slots_ = 102;
};

QIRO_ENGINE_NAMESPACE_END
