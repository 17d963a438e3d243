// Reader of version-10 dictionaries: file object, tables, blocks, word entries
// and the single-file walk.  Everything here is hidden inside the module.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kana.h"
#include "nsio.h"
#include "qirodr0.h"
#include "r11kyoki.h"
#include "r11layout.h"
#include "r11tables.h"
#include "r11trie.h"
#include "r11learn.h"
#include "r11platform.h"
#include "w32types.h"

namespace r11 {

constexpr uint32_t kNoError = 0xFFFFFFFFu;
constexpr uint32_t kMaxYomi = 32;
constexpr uint32_t kMaxHyoki = 64;   // UTF-16 units of a written form
constexpr uint32_t kMaxBc = 8192, kMaxLink = 6144, kMaxTail = 12288;
constexpr uint32_t kMaxBlocks = 1024;
constexpr uint32_t kRowSize = 30;    // block-table row
constexpr uint32_t kMaxEntries = 512;
constexpr uint32_t kNoForm = 0xFFFF;
constexpr uint32_t kWorkBuf = 32768;  // largest table read whole
constexpr uint32_t kMaxTrieNode = 2048;

// Kind numbers of the detection.
enum : uint32_t {
  kKind10 = 10, kKind7 = 7, kKind7R = 519, kKind8 = 8, kKindRam = 263, kKind5 = 5, kKind3 = 3
};

// The reader's last error (all ones: none).
extern uint32_t g_lastError;
inline void SetError(uint32_t e) { g_lastError = e; }

// Maps a platform error number to the reader's error.
uint32_t ConvertErrorCode(uint32_t platform);

// One open file through the Win32-style layer.
class CQiroFile {
 public:
  CQiroFile(NSIO_MNG* mng, NSIO_FLAG kind) : mng_(mng), kind_(kind) {}
  virtual ~CQiroFile() { Close(); }
  CQiroFile(const CQiroFile&) = delete;
  CQiroFile& operator=(const CQiroFile&) = delete;
  static constexpr uint32_t kRead = 0x80000000u, kWrite = 0x40000000u;
  // The raw platform error number on failure (0 on success; all ones when
  // the object is already open).  A mode with the write bit opens the file
  // for this object alone.
  uint32_t Open(const char* name, uint32_t mode = kRead);
  // A new file, never one that exists (error 4); false with the stored error.
  bool Create(const char* name);
  bool IsOpen() const { return h_ != INVALID_HANDLE_VALUE; }
  bool Close();
  uint32_t GetLength();
  // Each fails with the converted error stored; a zero size (or no buffer)
  // fails without touching it.
  bool Seek(uint32_t offset);
  bool Read(uint8_t* buf, uint32_t n, uint32_t* done);
  bool Write(const uint8_t* buf, uint32_t n);
  bool SetLength(uint32_t length);
  bool Lock(uint32_t offset, uint32_t length);
  bool Unlock(uint32_t offset, uint32_t length);
  bool Flush();
  // Not provided: position 0, no duplicate.
  uint32_t GetPosition() const { return 0; }
  CQiroFile* Duplicate() const { return nullptr; }
  static int GetStatus() { return 1; }
  // Exactly n bytes at offset; false (stored error set) otherwise.
  bool ReadAt(uint32_t offset, uint8_t* buf, uint32_t n);
  uint32_t Error() const { return err_; }

 protected:
  NSIO_MNG* mng_;
  NSIO_FLAG kind_;

 private:
  bool Fail();
  HANDLE h_ = INVALID_HANDLE_VALUE;
  uint32_t err_ = 0;
};

// Detection of a dictionary file's kind: kind and user flag, or false with the
// reader's last error set (6 not a dictionary; the file error otherwise).
bool CheckQiroDic(CQiroFile& f, const char* name, uint32_t* kind, uint32_t* user);
// Kind of the first bytes of a file (at most 64 used); 0 when none, and for
// generation 6 the user flag (or kind 0 with *badText for an unknown kind text).
uint32_t KindOfHead(const uint8_t* head, uint32_t n, uint32_t* user, bool* badText);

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

// The character classes, reading checks and kana width conversions shared
// with the engine (kana.h).
using qiro::kana::CheckAvailableReading;
using qiro::kana::CheckProlong;
using qiro::kana::CheckReading;  // bits: 1 a byte not allowed, 2 a bad first byte, 4 longer than 32 bytes
using qiro::kana::CheckStartReading;
using qiro::kana::GetZenRuleCode;
using qiro::kana::IsAlphabet;
using qiro::kana::IsHanKatakana;
using qiro::kana::IsKatakana;
using qiro::kana::IsNumeric;
using qiro::kana::IsSymbol;
using qiro::kana::isSonant;
using qiro::kana::IsZenRuleCode;
using qiro::kana::UcsZenToUcsHan;

// Reading bytes to UTF-16: one byte to its half-width unit; a half-width unit
// to full width (hiragana or katakana; mark 1 voiced, 2 semi-voiced); a whole
// reading to full width or half width; a byte with its mark byte (mark × 256
// + byte) to full width.
char16_t convertAsciiToUcs2Han(uint8_t b);
char16_t ucs2HanToUcs2Zen(char16_t u, bool hira, int mark);
char16_t UcsHanToUcsZen(char16_t u);
char16_t convertAsciiToUcs2Zen(uint32_t code, bool hira);
std::u16string ConvertAsciiStrToUcs2Zen(const std::string& yomi, bool hira);
std::u16string ConvertAsciiStrToUcs2Han(const std::string& yomi);

// The largest reading of 32 bytes below the given one; false for an empty one.
bool MakeLastYomi(std::string* yomi);
// Checks of a reading key and a written form: the error 19-21 or 22-23.
bool CheckKey(const char* yomi, uint32_t* error);
bool CheckWord(const char16_t* form, uint32_t* error);

// Okurigana variant: drops the characters the information byte names.
void ChangeOkuri(uint32_t mode, uint8_t info, std::u16string* form);
// Half-width notation of a written form; unchanged when it would not fit.
void ChangeHankaku(const tagHYOKIMODE& m, std::u16string* form);
bool IsNotExceptSymbol(char16_t u, const char16_t* except);

// The reading and written form of a word record; false when the reading is
// longer than a key.
bool ReadWord(const tagTANGO* word, std::string* yomi, std::u16string* form);
// Whether an entry is the word asked for: the written form and, unless the
// number is all ones, one of its part-of-speech numbers; *number is the one
// its comments are picked by (0 for a word of one number).
bool IsAskedWord(const CTangoInfo& t, const std::string& yomi, const std::u16string& form,
                 uint32_t hinsi, const tagHYOKIMODE* m, uint32_t* number);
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

// One loaded block: its trie, links and tail.
struct CDicBlock {
  int32_t no = -1;
  std::vector<int16_t> bc;   // host-order words
  uint32_t highest = 0;
  std::vector<uint8_t> link, tail;
  // 1 found (*link set), 0 not found, 2 only longer readings exist.
  int Search(const std::string& yomi, const std::array<uint8_t, 256>& code, uint8_t delim,
             uint32_t* linkNo) const;
  // The block's readings in order, each with its link number; false when the
  // trie is too large or malformed.
  bool List(const std::array<uint8_t, 256>& code, uint8_t delim,
            std::vector<std::pair<std::string, uint32_t>>* out) const;
  // The contents of link k (1-based); false when they do not fit.
  bool Contents(uint32_t k, CDicCont* cont) const;
};

// What one listing step takes and hands back.
struct tagLISTARG {
  tagSEARCH* req = nullptr;
  tagTANGO* out = nullptr;
  const uint8_t* filter = nullptr;
  tagKGRINF11* kgr = nullptr;
  uint32_t kindMask = 7;
  uint32_t mode = 0;
  uint32_t* count = nullptr;
  uint32_t* progress = nullptr;
  bool autoSwitch = false;  // pass over automatic words without segmentation
  bool cmntSwitch = false;  // only words with a comment for the number
  int answerA = 0;          // the candidate has a comment for its number
  int answerB = 0;          // the candidate carries segmentation information
  int status = 0;
};

// Listing helpers shared by files and groups: whether the automatic-word
// switch passes a word over, and the hand-out of one candidate (t) for a
// number under the switches, with the answers taken from about (the word
// merged over its dictionaries); false when the comment switch passes it over.
bool IsPassedAutoWord(const CTangoInfo& t, const tagLISTARG* a);
bool HandOut(const CTangoInfo& t, const CTangoInfo& about, const std::string& yomi, uint32_t no,
             uint32_t cmntNo, const tagHYOKIMODE* mode, tagLISTARG* a);

// One open version-10 dictionary.
class CDicFile : public CQiroFile {
 public:
  using CQiroFile::CQiroFile;
  virtual bool SetFileName(const char* name);
  const std::string& GetFileName() const { return name_; }
  virtual bool IsUserDic() const { return user_; }
  virtual bool IsNullDic() const { return false; }
  // The notation mode written forms are handed out in (none: as stored).
  void SetHyokiMode(const tagHYOKIMODE* m) { hyokiMode_ = m; }
  // Notices a changed file by its attributes, time and size: the file is
  // closed and its tables are read again at the next open.
  virtual bool CheckDic();
  // Opens the file and loads its tables (kept across a close while the file
  // does not change).
  virtual bool DicOpen();
  virtual bool DicClose();
  // Closes the file when it is open.
  virtual bool DicCloseLite() { return !IsOpen() || DicClose(); }
  // The mode of the next open (read, or read and write for this object
  // alone); an open file of another mode is closed first.
  bool SetDicOpenMode(uint32_t mode);
  // Looks a reading up: 1 found, 0 not found (*result 2 when only longer
  // readings exist, else 0), -1 failure.
  virtual int SearchKey(const std::string& yomi, int* result);
  // The reading the walk is at.
  const std::string& GetNextBlockIndex() const { return cur_; }
  virtual uint32_t GetBlockKosu() const { return blocks_.GetBlockKosu(); }
  // The update flag of the dictionary header, the file opened and closed
  // again for it when its tables are not loaded; 0 when it cannot be opened.
  uint32_t GetUpdateFlag();
  // The except data of a system dictionary (table 12, else table 8) and the
  // cancel data of a user dictionary (table 6), read whole; false without an
  // error number when the table is absent.
  bool HasExceptData() const { return tables_.GetSize(12) || tables_.GetSize(8); }
  bool HasCancelData() const { return tables_.GetSize(6) != 0; }
  bool GetExceptData(std::vector<uint8_t>* out);
  bool GetExceptBuf(std::vector<uint8_t>* out);
  // The one-sound table (0xFFFF for every byte without it) and the
  // part-of-speech order table, as loaded at open.
  const CDicIchion& Ichion() const { return ichion_; }
  const CDicHinOrTbl& HinOrTbl() const { return hinOr_; }
  // Writes the cancel data back over table 6; it must be the table's size,
  // and the file open for writing (SetDicOpenMode).
  bool SetExceptBuf(const std::vector<uint8_t>& data);
  // Sets the walk back to the largest reading below the current one.
  bool MakeLastYomi();
  // Kind detection of the named file.
  virtual bool CheckQiroDic(uint32_t* kind, uint32_t* user);
  // The record of a reading into *cont; *found false when it is not there.
  virtual bool GetContent(const std::string& yomi, CDicCont* cont, bool* found);
  // The first reading at or after the probe (after it when not inclusive):
  // status 0 with the reading, 1 at a block end with the next block's first
  // key, -1 at the end of the dictionary.
  virtual bool NextReading(const std::string& probe, bool inclusive, std::string* reading,
                           int* status);
  // Block number of a reading (-1 below the first block); false with error 21
  // for a reading starting below code 33.
  bool GetBlockNo(const std::string& yomi, int32_t* no) const { return blocks_.GetBlockNo(yomi, no); }
  bool ReadBlock(int32_t no);
  int32_t CurrentBlock() const { return block_.no; }
  // The learning tables of a user dictionary, as loaded.
  const CKyokiBuf& KyokiBuf() const { return kyokiBuf_; }
  const CRecoverBuf& RecoverBuf() const { return recover_; }
  const CDicKakari& Kakari() const { return kakari_; }
  // Range walk; mode 0 start, 1 next reading, 2 same record.  Status out:
  // 0 word, 1 call again, 2 record done, -1 end.
  bool Search(tagLISTARG* a);
  // The next comment of a word (reading, written form, part of speech; all
  // ones matches any); error 10 when the word is not there.
  bool GetCmnt(const tagTANGO* word, bool first, tagCMNTPAC* out, int* end);
  // Walk over the words with co-occurrence data, from "#" (or the request's
  // current reading) to the end: mode 0 start, 1 next reading, 2 the next
  // word of the same reading.  Status 0 a word (its data copied into *cat
  // when it fits), 1 call again, 2 the reading has no more, -1 the end.
  virtual bool SearchUserKyoki(tagSEARCH* req, tagTANGO* out, uint32_t mode, uint32_t* percent,
                               tagCATGET* cat, int* status);

 private:
  bool DeliverKyoki(tagSEARCH* req, tagTANGO* out, tagCATGET* cat, int* status);
  bool Deliver(tagLISTARG* a, bool count, uint32_t* n);
  bool LoadReading(const std::string& probe, bool inclusive, int* status);
  bool Seek(const std::string& probe, bool inclusive, size_t* at, int* status);
  std::string NextBlockKey() const;
  // The walk's position in its span of blocks, 0..100.
  void Progress(uint32_t* percent) const;

  std::string name_;
  uint32_t mode_ = kRead;
  const tagHYOKIMODE* hyokiMode_ = nullptr;
  bool loaded_ = false, user_ = false, stamped_ = false, recoverLoaded_ = false;
  CKyokiBuf kyokiBuf_;
  CRecoverBuf recover_;
  CDicKakari kakari_;
  std::array<uint32_t, 5> stamp_{};  // attributes, write time, size
  uint8_t delim_ = 253;
  uint32_t updateFlag_ = 0;
  std::array<uint8_t, 256> code_{};
  CDicIchion ichion_;
  CDicHinOrTbl hinOr_;
  CBlockInfo blocks_;
  CTableList tables_;
  CDicBlock block_;
  std::vector<std::pair<std::string, uint32_t>> list_;  // readings of the loaded block
  // walk state
  std::string cur_;        // reading of the current record
  bool haveRecord_ = false, visited_ = false, resume_ = false;
  CDicCont record_;
  uint32_t wordIdx_ = 0, posIdx_ = 0;
  uint16_t cmntPos_ = 0;
  int32_t firstBlock_ = 0, walkBlock_ = 0;  // walkBlock_: block of the current record
  uint32_t span_ = 0;
  std::string end_;
};

}  // namespace r11

namespace r11 {

// One dictionary of an older kind, read through call_dic.
class CDicOld {
 public:
  CDicOld(NSIO_MNG* mng, NSIO_FLAG kind) : mng_(mng), kind_(kind) {}
  virtual ~CDicOld() { Close(); }
  bool Open(const char* path, uint32_t kind, uint32_t* blocks);
  bool Close();
  // One listing step; status as CDicFile::Search.
  // With a buffer, the word's co-occurrence data in the older form too.
  bool Search(tagSEARCH* req, tagTANGO* out, const uint8_t* filter, uint32_t kindMask,
              uint32_t mode, uint32_t progressSwitch, uint32_t* progress, int* status,
              uint8_t* kyoki = nullptr);
  // The older filter (byte n for number n) of a version-10 one (byte n-1).
  static void HinsiConv10ToOld(uint8_t out[36], const uint8_t* in);
  // The version-10 number of an older one; all ones when there is none.
  static uint32_t HinsiNoConvert(uint32_t old);
  // Walk over the words with co-occurrence data: the registered entries of
  // each, converted, go into *cat.  Status as CDicFile::SearchUserKyoki.
  bool SearchUserKyoki(tagSEARCH* req, tagTANGO* out, uint32_t mode, uint32_t* position,
                       tagCATGET* cat, int* status);

 private:
  NSIO_MNG* mng_;
  NSIO_FLAG kind_;
  uint32_t handle_ = 0xFFFFFFFFu;
};

}  // namespace r11
