// Records layer of the version-10 reader: what a record holds (parts of
// speech, comments, word entries and their notation modes, the record's
// contents and candidate order), co-occurrence data and the learning tables
// of a user dictionary.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qirodr0.h"
#include "storage/v10storage.h"

namespace v10 {

// ==== Word entries =====================================================================

// Part of speech of a word entry.
class CQiroDicHinsi {
 public:
  // Decodes the coded form (flags, codes, fields, counted items) from at most
  // size bytes; false (and empty) when it does not fit.
  bool SetHinsiDic(const uint8_t* p, uint32_t size);
  uint32_t CodedSize() const { return size_ + items_; }
  bool Empty() const { return size_ == 0; }
  uint32_t GetHinsiNo() const;
  uint32_t GetHinsiCnt() const;
  uint32_t GetHinsiNoMulti(uint32_t n) const;
  uint32_t GetTangoKind() const;  // 0, 1 or 2
  // The automatic kind, 0 when none is stored.
  uint32_t GetAutoKind() const { return (flagA_ & 1) ? autoKind_ : 0; }
  bool IsKyusyu() const { return size_ && (flagB_ & 0x10); }
  void SetKyusyu(bool on) { flagB_ = uint8_t((flagB_ & ~0x10) | (on ? 0x10 : 0)); }
  void SetFlagB(uint8_t b) { flagB_ = b; }
  uint8_t FlagB() const { return flagB_; }
  uint8_t Main() const { return main_; }
  uint8_t Sub() const { return sub_; }
  bool HasSub() const { return flagA_ & 0x20; }
  // The time stamp, 0 when none; dropping it shrinks the coded size.
  uint32_t Time() const { return (flagB_ & 0x80) ? time_ : 0; }
  void DelTimeInfo();
  // The coded form again (without the counted items): its size, or 0 when
  // empty or larger than size.
  uint32_t GetHinsiDic(uint8_t* out, uint32_t size) const;
  // The short form: flag A & 0xE1, 0, main code, sub code and automatic kind
  // when present.
  uint32_t GetLenSub() const;
  uint32_t GetHinsiDicSub(uint8_t* out, uint32_t size) const;
  // The plain coding of a part-of-speech number; false when none has it.
  bool SetHinsiNo(uint32_t no);
  // The coding of a 12-byte analysis form; false when no row matches.
  bool SetHinsiNaka(const uint8_t form[12]);
  // The time stamp, the word kind (0 or 1; 2 with an automatic kind below 8)
  // and the automatic kind, the coded size following; false when empty.
  bool ChgTimeInfo(uint32_t t);
  bool ChgTangoKind(uint32_t kind);
  bool ChgTangoKind(uint32_t kind, uint32_t autoKind);
  bool ChgAutoKind(uint32_t k);
  // The okurigana information and order bytes (grammar pair 4), 0 when absent.
  uint8_t OkuriInfo() const { return (flagA_ & 2) ? pair4_[0] : 0; }
  uint8_t OkuriOrder() const { return (flagA_ & 2) ? pair4_[1] : 0; }
  // The 12-byte analysis form; false when the main code has no row.
  bool GetHinsiNaka(uint8_t out[12]) const;
  // Same part of speech (codes; class bits apart from bit 0 for proper nouns,
  // the conjugation row for verbs of row codes).
  bool Compare(const CQiroDicHinsi& o) const;
  // Every analysis bit of the other is one of this one's.
  bool IsIncluded(const CQiroDicHinsi& o) const;

 private:
  // The optional fields in their coded order, each with its bit of flag A.
  template <class Self, class F>
  static void EachField(Self& h, F&& f) {
    f(0x20, &h.sub_, 1);
    f(0x10, h.pair1_, 2);
    f(0x08, h.pair2_, 2);
    f(0x04, &h.byte3_, 1);
    f(0x02, h.pair4_, 2);
    f(0x01, &h.autoKind_, 1);
  }
  uint32_t size_ = 0, items_ = 0, time_ = 0;
  uint8_t flagA_ = 0, flagB_ = 0, main_ = 0, sub_ = 0;
  uint8_t pair1_[2] = {}, pair2_[2] = {}, byte3_ = 0, pair4_[2] = {}, autoKind_ = 0;
};

// The bit pattern (two bytes) of conjugation row 1..13; false for other rows.
bool GodanPattern(uint32_t row, uint8_t out[2]);

// One comment of a word entry.
struct CCmntData {
  uint8_t kind = 0, flags = 0, hinsi = 0;
  std::u16string title;
  std::vector<std::u16string> lines;
  // Decodes one comment of size bytes; false when it does not.
  bool SetCmntData(const uint8_t* p, uint32_t size);
  uint32_t GetCmntHinsiNo() const { return (flags & 1) ? hinsi : 0; }
  void SetHinsiInfo(uint32_t no);
  // Same kind, number (the given one standing in for an absent one of the
  // other) and, when this one has a title, the same title.
  bool IsSameCmntData(const CCmntData& o, uint32_t no) const;
  // Takes over the other's body lines this one lacks, up to five.
  void MergeCmntData(const CCmntData& o);
};

// The comments of a word entry.
struct CCmntInfo {
  static constexpr size_t kMaxMerged = 10;
  std::vector<CCmntData> list;
  bool SetCmntData(const uint8_t* p, uint32_t size);
  // The next comment of kind 255 (of the number when not 0) from *pos on into
  // the packet; *end 1 when there is none.
  void GetCmntInfo(tagCMNTPAC* out, uint32_t number, uint16_t* pos, int* end) const;
  // A comment of kind 255 with that number exists.
  bool IsCmntDataExist(uint32_t number) const;
  // Merges the comments of the same word from another dictionary.
  void MergeCmnt(const CCmntInfo& o, uint32_t number);
};

// How written forms are handed out: okurigana mode 0..3, half-width notation
// with its kinds (bit 0 katakana, 1 Latin letters, 2 digits, 3 symbols), the
// characters it leaves alone, the word kinds it applies to and the rule
// flags of three symbols.
struct tagHYOKIMODE {
  uint32_t okuri = 0;
  uint32_t hanOn = 0;
  uint32_t hanKinds = 0;
  char16_t except[41] = {};
  uint32_t kindMask = 1;
  uint32_t ruleFlags = 1;
};

// One word entry of a record.
struct CTangoInfo {
  uint32_t hyokiCode = 0;        // 0/1 generated from the reading, 0xFFFF none, else byte length
  std::u16string hyoki;
  CQiroDicHinsi hinsi;
  CCmntInfo cmnt;
  uint8_t extFlags = 0;          // bit 7 item A, 6 segmentation, 5 comments, 4-0 small items
  std::vector<uint8_t> itemA, itemB;
  tagKGRINF11 kugiri{};
  std::vector<uint8_t> kyoki;    // co-occurrence data: flag byte, registered and learned parts
  // Decodes one entry at p (at most avail bytes); the bytes used, or 0 when
  // it does not decode.
  uint32_t Parse(const uint8_t* p, uint32_t avail);
  bool ParseExtended(const uint8_t* p, uint32_t size);
  uint32_t GetTangoKind() const { return 1u << hinsi.GetTangoKind(); }
  uint32_t okuriIndex = 0;       // okurigana variant of mode 3
  // The written form handed out: the stored one, or the reading's.
  std::u16string GetHyoki(const std::string& yomi) const;
  // The same under a notation mode; false when mode 3 has no variant for it.
  bool GetHyoki(const std::string& yomi, const tagHYOKIMODE* m, std::u16string* out,
                uint32_t* state = nullptr) const;
  // The same word: written form and part of speech (one number: the same
  // codes; several: this one includes the other's).
  bool Compare(const CTangoInfo& o) const;
  bool CompareHyokiHinsi(const CTangoInfo& o) const;
  // Merges the same word of another dictionary into this one; false when it
  // is another word.
  bool MergeTango(const CTangoInfo& o, bool primary, bool user);
  bool IsCmntInfoExist(uint32_t number) const {
    return !cmnt.list.empty() && (number == 0 || cmnt.IsCmntDataExist(number));
  }
  bool HasKugiri() const { return extFlags & 0x40; }
  // Merges the other's co-occurrence data into this one's.
  void MergeKyoki(const CTangoInfo& o);
};

// Okurigana variant: drops the characters the information byte names.
void ChangeOkuri(uint32_t mode, uint8_t info, std::u16string* form);
// Half-width notation of a written form; unchanged when it would not fit.
void ChangeHankaku(const tagHYOKIMODE& m, std::u16string* form);
bool IsNotExceptSymbol(char16_t u, const char16_t* except);

// A notation mode for listings: okurigana mode 3 counts as 0 there.
tagHYOKIMODE ListingMode(const tagHYOKIMODE* m);

// Reads a one- or two-byte length prefix; false when it does not fit.
bool ReadLength(const uint8_t* p, uint32_t avail, uint32_t* len, uint32_t* used);

// Contents of one record: its word entries (line-up codes kept when valid).
struct CDicCont {
  std::vector<CTangoInfo> words;
  std::vector<uint16_t> lineup;
  // False with last error 0 when the contents do not add up.
  bool Load(const uint8_t* p, uint32_t size);
};

// ==== Candidate order of a reading =====================================================

// Candidate order of one reading across the dictionaries of a group: up to
// 512 codes, each a word index (bits 0-9) and dictionary number 1..6 (bits
// 10-13); bit 14 says the next entry is the same word (a run), bit 15 marks
// the entry deleted.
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

// ==== Co-occurrence data ===============================================================

// Co-occurrence data of version-10 words: a flag byte (0x80 registered part,
// 0x40 learned part follows), then the registered part (count, entries of
// kind, reading, written form, kind, value) and the learned part (count,
// entries of reading, written form, part-of-speech mask, value).  Locating,
// picking out and merging the parts, and the conversion of the older form.
constexpr uint8_t kKyokiUsr = 0x80, kKyokiGak = 0x40;
constexpr uint32_t kKyokiMax = 4096;  // data of this size or more is damaged

// A caller's buffer: capacity, and the data at an offset in it.
struct tagCATGET {
  uint8_t* buf = nullptr;
  uint32_t cap = 0;
  uint32_t off = 0;
  uint32_t len = 0;
};

// Sizes of a registered and a learned part (count byte and entries) within
// avail bytes; false when the part runs past them.
bool GetCatUsrSize(const uint8_t* p, uint32_t avail, uint32_t* size);
bool GetCatGakSize(const uint8_t* p, uint32_t avail, uint32_t* size);

// Where a part begins (or would begin) in the data of d: just after the flag
// byte for the registered part, after it for the learned one.  Damaged data
// (or none) sets the length to 0; false for damaged data.
bool UserKyokiLocGet(tagCATGET* d, uint8_t part, uint32_t* pos);
// Size (0 when absent) and position of a part; false for damaged data.
bool UserKyokiLocAdd(tagCATGET* d, uint8_t part, uint32_t* size, uint32_t* pos);
// Copies one part alone (with its flag byte) to the start of the destination.
bool UserKyokiPickupToroku(tagCATGET* dst, tagCATGET* src);
bool UserKyokiPickupLearn(tagCATGET* dst, tagCATGET* src);
// The destination gets the base data (kept when the base is the destination
// itself), then the source's part(s) it lacks.
bool UserKyokiMergeMain(tagCATGET* dst, uint8_t part, tagCATGET* src, tagCATGET* base, bool update);
bool UserKyokiMergeSub(tagCATGET* dst, uint8_t part, tagCATGET* src, bool update);
bool UserKyokiMergeBoth(tagCATGET* dst, tagCATGET* src, tagCATGET* base);
// Whether two learned entries' part-of-speech masks (4 or 6 bytes) overlap.
bool CmpCatGakHinsi(const uint8_t* a, const uint8_t* b);

// Merges the co-occurrence data src into a copy of base; false (out
// untouched) when it cannot.
bool MergeKyokiData(const std::vector<uint8_t>& base, const std::vector<uint8_t>& src,
                    std::vector<uint8_t>* out);

// The older form: a record of a length prefix, flag bytes and fields; the
// learned (flag 0x40) and registered (0x80) entries are converted and merged
// into the destination.
bool UserKyoki9to10(tagCATGET* dst, const uint8_t* rec, uint32_t avail, uint8_t flags);
// The version-10 number of an older registered part of speech; 0 drops the
// entry, all ones is unknown.
uint32_t KyokiHinsiNoConvert(uint32_t old);
void ConvertBinHinsi9to10(uint8_t out[6], const uint8_t in[4]);
void ConvertFuka9to10(uint8_t out[2], const uint8_t in[2]);

// The version-10 part-of-speech number of an older one (1..33); all ones
// when there is none.
uint32_t OldHinsiNo(uint32_t old);

// ==== Learning tables ==================================================================

// Learning tables of a version-10 user dictionary: the category
// co-occurrence buffer, the record-out ring and the dependency learning
// table.  The reader loads them with the dictionary; their learning
// operations serve a writer and are never reached through the reader's calls.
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

}  // namespace v10
