// Comments of a word: standard comments named by a number, and the user's own
// comments with a title and up to five lines, each optionally bound to one
// part-of-speech number.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CCmntData {
 public:
  static constexpr uint32_t kMaxUnits = 64;  // title and line length
  static constexpr uint32_t kMaxLines = 5;
  static constexpr uint8_t kUserKind = 255;

  CCmntData() { Init(); }
  void Init();
  int Copy(const CCmntData& o);
  int Copy(const CCmntData& o, uint32_t hinsiNo);

  // Stored form; `avail` bounds the bytes that may be read.
  int SetCmntData(const uint8_t* data, uint16_t& len, uint32_t avail);
  int GetCmntData(uint8_t* out, uint16_t& len) const;
  int SetCmntData(const tagCMNTPAC* pac, uint32_t hinsiNo);
  int GetCmntData(tagCMNTPAC* pac) const;
  int GetCmntData(tagCMNTGET* get) const;

  uint32_t GetCmntHinsiNo() const { return (flags_ & 0x01) ? hinsiNo_ : 0; }
  int SetHinsiInfo(uint32_t hinsiNo);
  int IsSameCmntData(const CCmntData& o, uint32_t hinsiNo) const;
  int IsSameCmntData(const tagCMNTPAC* pac, uint32_t hinsiNo) const;
  int MergeCmntData(const CCmntData& o);

  // Size of the stored form with its prefix.
  uint32_t GetStoredSize() const;
  uint16_t GetSize() const { return size_; }
  uint8_t GetKind() const { return kind_; }
  uint8_t GetFlags() const { return flags_; }
  uint32_t GetLineCount() const { return static_cast<uint32_t>(lines_.size()); }
  bool IsSystemKind() const { return (kind_ >= 1 && kind_ <= 10) || kind_ == 129 || kind_ == 130; }

 private:
  void Resize();

  uint16_t size_ = 0;
  uint8_t kind_ = 0;
  uint8_t flags_ = 0;
  uint8_t hinsiNo_ = 0;
  char16_t title_[kMaxUnits + 1] = {};
  std::vector<std::u16string> lines_;
};

class CCmntInfo {
 public:
  static constexpr uint32_t kMergeMax = 10;

  CCmntInfo() = default;
  CCmntInfo(const CCmntInfo&) = delete;
  CCmntInfo& operator=(const CCmntInfo&) = delete;

  int Init();
  int Copy(const CCmntInfo& o);
  int Copy(const CCmntInfo& o, uint32_t hinsiNo);

  int SetCmntData(const uint8_t* data, uint16_t& len, uint32_t avail);
  int GetCmntData(uint8_t* out, uint16_t& len) const;
  uint32_t GetSize() const;

  int SetCmntInfo(const tagCMNTPAC* pac, uint32_t hinsiNo);
  int MergeCmnt(const CCmntInfo& o, uint32_t hinsiNo);
  int MergeCmntInfo(const tagCMNTPAC* pac, uint32_t hinsiNo);
  int DeleteCmntInfo(const tagCMNTPAC* pac, uint32_t hinsiNo);
  int GetCmntInfo(tagCMNTPAC* pac, uint32_t hinsiNo, uint16_t& pos, int& end, int withSystem) const;
  int GetCmntInfo(tagCMNTGET* get, uint32_t hinsiNo, uint16_t& pos, int& found) const;
  uint32_t GetCmntCtr(uint32_t hinsiNo) const;
  uint32_t GetCmntHinsiIndex(uint32_t hinsiNo, uint32_t n) const;
  int IsSameCmntExist(const tagCMNTPAC* pac, uint32_t hinsiNo) const;
  int IsCmntDataExist(uint32_t hinsiNo) const;
  int IsSysCmntDataExist(uint32_t hinsiNo) const;
  int CheckAndDeleteCmntInfo(uint32_t hinsiNo);

  uint16_t GetTotal() const { return total_; }
  uint32_t GetCount() const { return static_cast<uint32_t>(items_.size()); }
  const CCmntData& At(uint32_t i) const { return *items_[i]; }

 private:
  // Appends a comment; refuses when the area could no longer be stored.
  int Append(std::unique_ptr<CCmntData> c);
  void Remove(uint32_t i);

  uint16_t total_ = 0;
  std::vector<std::unique_ptr<CCmntData>> items_;
};

QIRO_ENGINE_NAMESPACE_END
