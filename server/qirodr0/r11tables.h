// Tables of a version-10 dictionary read whole: the table list, the
// dictionary header, the one-sound table and the part-of-speech order table.
// The reader takes what it needs from them; the setters, the growth rule and
// the additions serve a writer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace r11 {

// Common header (the first 128 bytes of the file): the fields a reader keeps;
// written again from them.
class CCmnHeader {
 public:
  static constexpr uint32_t kSize = 128;
  bool Read(const uint8_t* p, uint32_t size);
  // Identifier "DIC", the kind text of the user flag, type, version, lot
  // number, date, the constant byte and check bytes, the comment.
  std::array<uint8_t, kSize> Write() const;
  bool IsHbDic() const;     // identifier "DIC"
  bool IsUserDic() const;   // kind text "QIRO10U"
  uint32_t GetType() const { return type_; }
  uint32_t GetVersion() const { return version_; }
  uint32_t GetLotNo() const { return lot_; }
  void SetUserDic(bool user) { user_ = user; }
  void SetVersion(uint8_t v) { version_ = v; }
  void SetLotNo(uint8_t n) { lot_ = n; }
  void SetComment(const uint8_t comment[64]);
  // Year modulo 100, month and day, each as two BCD digits.
  void SetDate(uint32_t year, uint32_t month, uint32_t day);

 private:
  std::array<uint8_t, 8> id_{}, text_{};
  std::array<uint8_t, 64> comment_{};
  std::array<uint8_t, 3> date_{};
  uint32_t type_ = 0, version_ = 6, lot_ = 0;
  bool user_ = false;
};

// Table list: 16 entries of (u32 offset, u32 size), entry i for table id i.
class CTableList {
 public:
  static constexpr uint32_t kEntries = 16;
  // Entries from the stored list of size bytes (at most 128; missing
  // entries are empty).
  void Read(const uint8_t* p, uint32_t size);
  std::array<uint8_t, 128> Write() const;
  uint32_t GetOffset(uint32_t id) const { return id < kEntries ? off_[id] : 0; }
  uint32_t GetSize(uint32_t id) const { return id < kEntries ? size_[id] : 0; }
  void SetEntry(uint32_t id, uint32_t offset, uint32_t size);
  // Makes room for table 9 or 10 to hold size bytes: when it reaches the next
  // table, it and the offsets behind it grow by 1024.  True when they moved.
  bool CheckTopBlockMove(uint32_t size, uint32_t id);

 private:
  std::array<uint32_t, kEntries> off_{}, size_{};
};

// Dictionary header (table 1, 128 bytes), kept as stored.
class CDicHeader {
 public:
  static constexpr uint32_t kSize = 128;
  // The values of a new dictionary.
  void Init();
  bool Read(const uint8_t* p, uint32_t size);
  const std::array<uint8_t, kSize>& Write() const { return b_; }
  uint32_t Word(uint32_t off) const { return uint32_t(b_[off] << 8) | b_[off + 1]; }
  uint8_t GetDelimiter() const { return uint8_t(Word(10)); }
  uint32_t GetHinOrWidth() const { return Word(14); }
  uint32_t GetUpdateFlag() const { return Word(62); }
  uint32_t GetHinOrKosu() const { return Word(66); }
  uint32_t GetBlockKosu() const { return Word(68); }
  uint32_t GetBlockNoTop() const { return Word(70); }
  // Each refuses a value above its limit field, leaving the field.
  bool SetHinOrKosu(uint32_t v) { return SetBounded(66, 16, v); }
  bool SetBlockKosu(uint32_t v) { return SetBounded(68, 18, v); }
  bool SetBlockNoTop(uint32_t v) { return SetBounded(70, 18, v); }
  bool SetBcSizeMax(uint32_t v) { return SetBounded(72, 20, v); }
  bool SetBtLinkSizeMax(uint32_t v) { return SetBounded(74, 22, v); }
  bool SetTailSizeMax(uint32_t v) { return SetBounded(76, 24, v); }
  void SetTimeInfo(uint32_t t);
  void SetDicTime(uint32_t a, uint32_t b);

 private:
  bool SetBounded(uint32_t off, uint32_t limitOff, uint32_t v);
  std::array<uint8_t, kSize> b_{};
};

// One-sound table: the part-of-speech order number of each one-byte reading.
class CDicIchion {
 public:
  void Init() { v_.fill(0xFFFF); present_ = true; }
  bool Read(const uint8_t* p, uint32_t size);
  std::vector<uint8_t> Write() const;
  // 0xFFFF for none, and for every byte of a dictionary without the table.
  uint32_t GetHinOrIchion(uint8_t i) const { return present_ ? v_[i] : 0xFFFF; }
  void ChangeIchion(uint8_t i, uint16_t v);
  bool IsChanged() const { return changed_; }

 private:
  std::array<uint16_t, 256> v_{};
  bool present_ = false, changed_ = false;
};

// Part-of-speech order table: count entries of width bytes each.
class CDicHinOrTbl {
 public:
  bool Read(const uint8_t* p, uint32_t size, uint32_t width, uint32_t count);
  const std::vector<uint8_t>& Write() const { return b_; }
  uint32_t Count() const { return count_; }
  // Entry i; false past the entries the buffer holds.
  bool GetHinOr(uint32_t i, uint8_t* out) const;
  // The first entry equal in its first four bytes.
  bool GetHinOrNo(const uint8_t* entry, uint32_t* index) const;
  // The index of an equal entry, else the entry appended (the buffer grows
  // by 256 entries at a time); false when the table is full.
  bool AddHinOr(uint32_t* index, const uint8_t* entry);
  bool IsChanged() const { return changed_; }

 private:
  std::vector<uint8_t> b_;
  uint32_t width_ = 4, count_ = 0;
  bool changed_ = false;
};

}  // namespace r11
