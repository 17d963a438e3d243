// Candidate line-ups: ordered lists of 16-bit candidate codes.
//   bits 0-9   entry index in its record
//   bits 10-13 system-dictionary slot + 1 (0: the user dictionary)
//   0x4000     the next code is the same word (the codes form one run)
//   0x8000     deleted (record line-ups only)
#pragma once
#include <cstdint>
#include <vector>

#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kLineupNone = 0xFFFFFFFFu;
constexpr uint16_t kLineupRun = 0x4000;
constexpr uint16_t kLineupDeleted = 0x8000;

inline bool IsUserCode(uint16_t c) { return ((c >> 10) & 15) == 0; }

// The order stored in a user-dictionary record.
class CLineupInfo {
 public:
  static constexpr uint32_t kMax = 512;

  CLineupInfo() { Init(); }
  int Init() {
    count_ = 0;
    return 1;
  }
  uint32_t GetCount() const { return count_; }
  uint16_t Get(uint32_t pos) const { return pos < count_ && pos < kMax ? codes_[pos] : 0xFFFF; }
  int Add(uint16_t code);
  int Insert(uint32_t pos, uint16_t code);
  int Move(uint32_t pos, uint16_t code);
  uint32_t GetIndex(uint16_t code) const;
  int Delete(uint16_t code);
  int Undelete(uint16_t code);
  int Remove(uint16_t code);
  // Lowers by one every entry index above `entry` (the entry left the record).
  void Renumber(uint16_t entry);
  int Copy(const CLineupInfo& o) {
    *this = o;
    return 1;
  }

  // Stored form: u16 count then the codes, big-endian.
  uint32_t GetDataSize() const { return 2 + 2 * count_; }
  uint32_t GetData(uint8_t* out) const;
  int SetData(const uint8_t* data, uint32_t avail, uint32_t& used);

 private:
  uint32_t count_ = 0;
  uint16_t codes_[kMax];
};

// Candidate list of one reading: fixed (CLineupKoho) or growable (CLineupKohoEx).
class CLineupKohoBase {
 public:
  uint32_t GetCount() const { return count_; }
  uint16_t Get(uint32_t pos) const { return pos < count_ ? codes_[pos] : 0xFFFF; }
  int Set(uint32_t pos, uint16_t code) {
    if (pos >= count_) return 0;
    codes_[pos] = code;
    return 1;
  }
  int Add(uint16_t code);
  int Insert(uint32_t pos, uint16_t code);
  int Move(uint32_t pos, uint16_t code);
  uint32_t GetIndex(uint16_t code) const;
  uint32_t GetNextIndex(uint32_t pos) const;
  uint16_t GetLrnTgt(uint16_t code) const;
  int AddUserTango(uint16_t userCode, uint16_t code);

  uint8_t reading[34] = {};

 protected:
  CLineupKohoBase(bool growable, uint32_t cap) : growable_(growable) { codes_.resize(cap); }
  // Makes room for one more code; false when a fixed list is full.
  bool Room();

  bool growable_;
  uint32_t count_ = 0;
  std::vector<uint16_t> codes_;
};

class CLineupKoho : public CLineupKohoBase {
 public:
  static constexpr uint32_t kMax = 1024;
  CLineupKoho() : CLineupKohoBase(false, kMax) {}
  int Init();
  int Copy(const CLineupKoho&) { return 1; }
};

class CLineupKohoEx : public CLineupKohoBase {
 public:
  static constexpr uint32_t kStep = 512;
  CLineupKohoEx() : CLineupKohoBase(true, 0) {}
  int Init();
  int Copy(const CLineupKohoEx& o);
  int Expand();
  uint32_t GetCapacity() const { return static_cast<uint32_t>(codes_.size()); }

  uint32_t mode = 0;
};

QIRO_ENGINE_NAMESPACE_END
