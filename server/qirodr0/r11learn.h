// Learning tables of a version-10 user dictionary: the category
// co-occurrence buffer, the record-out ring and the dependency learning
// table.  The reader loads them with the dictionary; their learning
// operations serve a writer and are never reached through the reader's calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace r11 {

struct tagTANGO;

// State bits of a pair of words (the stored pair has the smaller word first;
// the bits tell the direction).
uint32_t CatStateToWState(const std::u16string& a, const std::u16string& b, uint32_t kind, bool check);

// Category co-occurrence buffer: marker 'd', then entries newest first: u16
// length (little-endian), smaller word, a zero unit, larger word (big-endian
// UTF-16), u16 state (little-endian).
class CKyokiBuf {
 public:
  // Takes the table's bytes; a table without its marker starts empty.
  void Load(std::vector<uint8_t> bytes);
  const std::vector<uint8_t>& Bytes() const { return b_; }
  bool Changed() const { return changed_; }
  // With state: the offset of the pair's state word (false when absent);
  // without: whether the pair has any of the kind's bits.
  bool SearchCatLrn(const std::u16string& a, const std::u16string& b, uint32_t kind,
                    uint32_t* state = nullptr) const;
  bool SetCatLrn(const std::u16string& a, const std::u16string& b, uint32_t kind);
  bool SetCatLrnAll(const std::u16string& a, const std::u16string& b);
  bool ReviveCatLrn(const std::u16string& a, const std::u16string& b, uint32_t kind);
  // Puts a new pair in front; the oldest fall off the end.
  bool NewCatLrn(const std::u16string& a, const std::u16string& b, uint32_t state);

 private:
  bool Find(const std::u16string& lo, const std::u16string& hi, uint32_t* stateOff) const;
  bool SetBits(const std::u16string& a, const std::u16string& b, uint32_t bits);
  std::vector<uint8_t> b_;
  bool changed_ = false;
};

// One record-out event: kind, value and four fields of three bytes.
struct tagRECOUT {
  uint32_t kind = 0, value = 0;
  uint8_t field[4][3] = {};
};
// The 10 bytes a slot keeps of an event.
void SetRecOutData(const tagRECOUT& r, uint8_t out[10]);

// Record-out ring: marker 'd', the next slot, then 10-byte slots.
class CRecoverBuf {
 public:
  void Load(std::vector<uint8_t> bytes);
  const std::vector<uint8_t>& Bytes() const { return b_; }
  bool Changed() const { return changed_; }
  uint32_t SlotCount() const { return slots_; }
  // The bytes to store: the next slot number at byte 1.
  std::vector<uint8_t> Save() const;
  bool SetRecOut(const tagRECOUT& r);
  // The slot holding the event, newest first; -1 when none.
  int32_t SearchRecOutPos(const tagRECOUT& r) const;
  bool SearchRecOut(const tagRECOUT& r) const { return SearchRecOutPos(r) >= 0; }
  // Marks the event's slot revived.
  bool SearchRecOutRevive(const tagRECOUT& r);

 private:
  std::vector<uint8_t> b_;
  uint32_t slots_ = 0, next_ = 0;
  bool changed_ = false;
};

// Dependency learning table: an index of 292 entries in key order over a
// ring of 3505 bytes holding entries of (reading, dependency byte) with six
// part-of-speech bytes.
class CDicKakari {
 public:
  static constexpr uint32_t kSize = 4096, kIndex = 292, kRing = 3505;
  void Load(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> Save() const;
  bool Changed() const { return changed_; }
  uint32_t Count() const { return count_; }
  // The six part-of-speech bytes of (reading, dependency); false when absent.
  bool GetKakariTango(const std::string& yomi, uint8_t dep, uint8_t pos6[6]) const;
  // Learns (reading, dependency) with its bytes, dropping the oldest entries
  // when the index or the ring is full.
  bool LrnKakariTango(const std::string& yomi, uint8_t dep, const uint8_t pos6[6]);
  // Learns a word with dependency byte 0: its six bytes are bytes 6-11 of
  // the analysis form of its part-of-speech number.
  bool LrnKakariTango(const tagTANGO* word);

 private:
  int Compare(uint32_t off, const std::string& yomi, uint8_t dep) const;
  int Search(const std::string& yomi, uint8_t dep, uint32_t* pos) const;
  bool Kill(uint32_t off);
  bool KillOldest();
  bool CheckRest(uint32_t size);
  bool EntryAt(uint32_t off, uint32_t* len) const;

  std::array<uint16_t, kIndex> index_{};
  uint32_t count_ = 0, head_ = 0, tail_ = 0;
  std::array<uint8_t, kRing> data_{};
  std::vector<uint32_t> marks_;
  bool changed_ = false;
};

}  // namespace r11
