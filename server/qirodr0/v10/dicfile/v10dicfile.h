// Dictionary-file layer of the version-10 reader: one loaded block, one open
// version-10 dictionary with its lookups and walks, and dictionaries of the
// older kinds read through the bridge to their reader.
// These are the version-10 reader's CDicFile and CDicOld (qirodr0, namespace
// v10), as is CQiroDic in manager/v10entry.cpp.
#pragma once
// The engine of qirovaae and qirovadr has classes of the same names
// (server/engine/dicfile/dicfile.h, manager/dicold.h, server/qirovadr/
// qirodic.h): no file sees both.
#ifdef QIRO_ENGINE_CLASSES
#error "the engine's classes of the same names are in sight"
#endif
#define QIRO_V10_CLASSES

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/v10records.h"

namespace v10 {

// ==== Words asked for ==================================================================

// The reading and written form of a word record; false when the reading is
// longer than a key.
bool ReadWord(const tagTANGO* word, std::string* yomi, std::u16string* form);
// Whether an entry is the word asked for: the written form and, unless the
// number is all ones, one of its part-of-speech numbers; *number is the one
// its comments are picked by (0 for a word of one number).
bool IsAskedWord(const CTangoInfo& t, const std::string& yomi, const std::u16string& form,
                 uint32_t hinsi, const tagHYOKIMODE* m, uint32_t* number);

// ==== Blocks and the dictionary file ===================================================

// One loaded block: its trie, links and tail.
struct CDicBlock {
  int32_t no = -1;
  std::vector<int16_t> bc;   // host-order words
  uint32_t highest = 0;
  std::vector<uint8_t> link, tail;
  // 1 found (*link set), 0 not found, 2 only longer readings exist.
  int Search(const std::string& yomi, const std::array<uint8_t, 256>& code, uint8_t delim,
             uint32_t* linkNo) const;
  // The block's readings in ascending byte order, each once, with its link
  // number; false when the trie is too large or malformed.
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
  // key, -1 at the end of the dictionary.  A reading or key handed back is
  // always above the probe (or the probe itself, inclusive), so a walk that
  // goes on from it ends; a block table that would lead back fails with
  // error 6.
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

}  // namespace v10

namespace v10 {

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

}  // namespace v10
