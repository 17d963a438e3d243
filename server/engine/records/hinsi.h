// One word's part of speech in its three codings: the dictionary coding stored
// in word data (2 to 14 bytes), the 19-byte analysis form, and the numbers 1 to 70.
#pragma once
#include <cstdint>

#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CDicHinsi {
 public:
  static constexpr uint32_t kMaxLen = 14;
  static constexpr uint32_t kAnlLen = 19;

  CDicHinsi() { Init(); }
  void Init();

  // Dictionary coding; `avail` bounds the bytes that may be read.
  int SetHinsiDic(const uint8_t* data, uint32_t max, uint32_t avail = kMaxLen);
  uint32_t GetHinsiDic(uint8_t* out, uint32_t max) const;
  uint32_t GetHinsiDicSub(uint8_t* out, uint32_t max) const;  // five-byte form
  uint32_t GetLen() const { return len_; }
  uint32_t GetLenSub() const { return 0; }
  bool IsEmpty() const { return len_ == 0; }

  int SetHinsiAnl(const uint8_t* anl);
  int GetHinsiAnl(uint8_t* anl, int excludeDeleted) const;

  int SetHinsiNo(uint32_t no);
  uint32_t GetHinsiNo(uint32_t nth, int excludeDeleted) const;
  uint32_t GetHinsiCtr(int excludeDeleted) const;
  uint32_t GetHinsiNoIncludingDeletedWord(uint32_t nth, int& deleted) const;
  int DeleteHinsiNo(uint32_t no);

  int SetHinsiKgr(const uint8_t* packed);
  int GetHinsiKgr(uint8_t* packed) const;

  int ChgAutoKind(uint32_t k);
  uint32_t GetAutoKind() const { return (flag_ & 0x02) ? autoKind_ : 0; }

  int Compare(const CDicHinsi& other, int excludeDeleted) const;
  int IsIncluded(const CDicHinsi& other, int excludeDeleted) const;

  bool IsInvisible() const { return (flag_ & 0x08) && (p3_[1] & 0x10); }
  bool IsColloquial() const { return (flag_ & 0x08) && (p3_[1] & 0x20); }
  bool IsLevelDown() const;
  void SetVisible();
#if QIRO_ENGINE_INVISIBLE_MARKS
  // Adds the three-byte mark field (zero) when missing, then sets its invisible mark.
  void SetInvisible();
  void ClearColloquial() { p3_[1] &= static_cast<uint8_t>(~0x20); }
#endif

  int SetOldHinsiDic(const uint8_t* data, uint16_t& len, uint32_t avail = kMaxLen);

  uint8_t GetMain() const { return main_; }
  bool HasSub() const { return flag_ & 0x80; }
  uint8_t GetSub() const { return sub_; }
  uint8_t GetFlag() const { return flag_; }
  uint8_t GetDelMask() const { return (flag_ & 0x40) ? del_ : 0; }
  bool HasConj() const { return flag_ & 0x04; }
  uint8_t GetConj() const { return conj_; }
  void SetConj(uint8_t v) {
    conj_ = v;
    if (!(flag_ & 0x04)) {
      flag_ |= 0x04;
      Relen();
    }
  }

 private:
  void Relen();
  // Numbers without regard to deletions, and whether each is deleted.
  uint32_t Numbers(uint32_t* nos, bool* deleted) const;

  uint32_t len_ = 0;
  uint8_t flag_ = 0;
  uint8_t main_ = 0;
  uint8_t sub_ = 0;
  uint8_t del_ = 0;
  uint8_t p1_[2] = {};
  uint8_t p2_[3] = {};
  uint8_t p3_[3] = {};
  uint8_t conj_ = 0;
  uint8_t autoKind_ = 0;
};

QIRO_ENGINE_NAMESPACE_END
