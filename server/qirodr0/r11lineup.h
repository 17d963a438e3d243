// Candidate order of one reading across the dictionaries of a group: up to
// 512 codes, each a word index (bits 0-9) and dictionary number 1..6 (bits
// 10-13); bit 14 says the next entry is the same word (a run), bit 15 marks
// the entry deleted.
#pragma once

#include <array>
#include <cstdint>

namespace r11 {

class CLineupInfo {
 public:
  static constexpr uint32_t kMax = 512;
  static constexpr uint16_t kLink = 0x4000, kDeleted = 0x8000, kCodeMask = 0x3FFF;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  static uint16_t Code(uint32_t dic, uint32_t index) { return uint16_t(index | (dic << 10)); }
  static uint32_t DicOf(uint16_t code) { return (code >> 10) & 15; }
  static uint32_t IndexOf(uint16_t code) { return code & 0x3FF; }

  void Init();
  uint32_t Count() const { return count_; }
  uint16_t Raw(uint32_t pos) const { return pos < kMax ? codes_[pos] : 0; }
  void SetRaw(uint32_t pos, uint16_t code) {
    if (pos < count_) codes_[pos] = code;
  }
  // The code without its run and deleted bits; 0 at the count, 0xFFFF above.
  uint16_t GetTangoNo(uint32_t pos) const;
  bool AddTangoNo(uint16_t code);
  bool InsertTangoNo(uint32_t pos, uint16_t code);
  // Moves the entry holding code (with its whole run) to pos.
  bool ExchangeTangoNo(uint32_t pos, uint16_t code);
  bool DeleteTangoNo(uint32_t pos);
  bool DeleteTango(uint16_t code);
  bool ReviveTango(uint32_t pos);
  // Position of the first live entry with the code (its run's head), kNone.
  uint32_t SearchLineupIndex(uint16_t code) const;
  // The position after the run starting at pos.
  uint32_t GetNextIndex(uint32_t pos) const;
  // The head of the run that holds pos.
  uint32_t RunHead(uint32_t pos) const;
  // Appends every index of the dictionary below count that is missing.
  void AddIlligalTango(uint16_t dic, uint16_t count);
  void DeleteIlligalTango(uint16_t dic, uint16_t count);
  void ClearNoDicInfo(uint16_t dic);
  bool IsSysTangoInUserDic(uint16_t* code, uint32_t dicIndex) const;
  bool IsFirstTango(uint16_t code) const { return SearchLineupIndex(code) == 0; }
  bool IsOneDicTango(uint32_t pos, uint32_t dicIndex) const;
  bool IsDeletedAll() const;

 private:
  uint32_t count_ = 0;
  std::array<uint16_t, kMax> codes_{};
};

}  // namespace r11
