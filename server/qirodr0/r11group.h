// Groups of version-10 dictionaries read as one: a system dictionary, up to
// four assist dictionaries and a user dictionary (or the empty stand-in),
// their merged candidate order of a reading and the merged listing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "r11dic.h"
#include "r11except.h"
#include "r11lineup.h"

namespace r11 {

constexpr uint32_t kMembers = 6, kSystem = 0, kUser = 5;

// The file names of a set, in the order of its file set: user, system and
// the four assist dictionaries; empty for an empty slot.
using DicNames = std::array<std::string, kMembers>;
// The names a file set gives.
DicNames Names(const tagDICFILESET* fs);

// The word record of a get call; this reader uses only its first field, the
// found flag.
struct tagDICGET {
  uint32_t status;
};

// Stands in the user slot of a group without user dictionary: an empty,
// always open user dictionary that touches no file.
class CNullDicFile : public CDicFile {
 public:
  using CDicFile::CDicFile;
  // Part of speech of a reading: never found.
  bool GetHinsi(const std::string&, const uint8_t*, uint32_t*, int* found) {
    *found = 0;
    return true;
  }
  // Dependency learning of a word: never found.
  bool GetKakariTango(tagDICGET* word, uint8_t) {
    word->status = 0;
    return true;
  }
  bool SetFileName(const char*) override { return true; }
  bool IsUserDic() const override { return true; }
  bool IsNullDic() const override { return true; }
  bool CheckDic() override { return true; }
  bool DicOpen() override { return true; }
  bool DicClose() override { return true; }
  bool DicCloseLite() override { return true; }
  int SearchKey(const std::string&, int* result) override {
    *result = 0;
    return 0;
  }
  uint32_t GetBlockKosu() const override { return 0; }
  bool CheckQiroDic(uint32_t* kind, uint32_t* user) override {
    if (kind) *kind = kKind10;
    if (user) *user = 1;
    return true;
  }
  bool GetContent(const std::string&, CDicCont*, bool* found) override {
    *found = false;
    return true;
  }
  bool NextReading(const std::string&, bool, std::string*, int* status) override {
    *status = -1;
    return true;
  }
  bool SearchUserKyoki(tagSEARCH*, tagTANGO*, uint32_t, uint32_t* percent, tagCATGET*,
                       int* status) override {
    if (percent) *percent = 100;
    *status = -1;
    return true;
  }
};

// The records of one reading that take part in a line-up: member i supplies
// when has[i] is set.
struct CSupply {
  std::array<const CDicCont*, kMembers> cont{};
  std::array<bool, kMembers> has{};
  const CTangoInfo* Word(uint16_t code) const;
};

// The candidate order of a reading: the user dictionary's stored order
// reconciled with the records, or one built from them.
void BuildLineup(const CSupply& s, CLineupInfo* l);
// User words first, each followed by the same word of the other members;
// then the system words in stored order with the same words of the assist
// dictionaries after them; then the assist words of their own.
void MakeLineup(const CSupply& s, CLineupInfo* l);
// Drops codes of absent members or past a record's words, appends missing
// words; true when the line-up already matched the records.
bool CheckCont(const CSupply& s, CLineupInfo* l);
// The first word from *code on (member by member, not the user dictionary)
// that is the same word as t; *code set to it.
bool SearchSameTango(const CSupply& s, const CTangoInfo& t, uint16_t* code);
// The word at pos with its run merged into *out: the run's length (1 for a
// single entry), -1 for a deleted entry, 0 for a code without a word.
// *second: the code the candidate is delivered through.
int SearchLineupTango(const CSupply& s, const CLineupInfo& l, uint32_t pos, CTangoInfo* out,
                      uint16_t* second);

class CDicGroup;

// The listing of a group: one cursor per member, the smallest reading first,
// the words of every member holding it merged into one order.
class CDicGroupList {
 public:
  explicit CDicGroupList(CDicGroup& g) : g_(g) {}
  void Init();
  bool GetListStart(tagLISTARG* a);
  bool GetList(tagLISTARG* a);
  bool GetListOnly(tagLISTARG* a);
  bool CheckSearchingEnd() const;

 private:
  struct Cursor {
    std::string yomi;
    bool onWord = false, inclusive = true, live = false;
    int32_t first = 0;
    uint32_t span = 0, progress = 0;
  };
  bool Advance(uint32_t i);
  // 1 when several members hold the smallest reading (*flag their on-word
  // state), 0 for a single supplier.
  int CompareYomi(std::string* yomi, int* flag);
  bool Load(tagLISTARG* a);
  bool GetMergeListTango(tagLISTARG* a);
  uint32_t EnumTango(const uint8_t* filter, uint32_t kindMask) const;
  void End(tagLISTARG* a);

  CDicGroup& g_;
  std::array<Cursor, kMembers> cur_{};
  std::array<bool, kMembers> must_{};
  int last_ = -1;
  std::string yomi_, end_;
  std::array<CDicCont, kMembers> cont_{};
  CSupply supply_;
  CLineupInfo lineup_;
  uint32_t pos_ = 0, hpos_ = 0;
};

class CDicGroup {
 public:
  CDicGroup(NSIO_MNG* mng, NSIO_FLAG kind) : mng_(mng), kind_(kind) {}
  bool SetSystemDic(const char* path) { return SetMember(kSystem, path); }
  bool SetUserDic(const char* path) { return SetMember(kUser, path); }
  bool SetAssistDic(char* const paths[4]);
  bool SetNullDic();
  void GetDicName(DicNames* out) const;
  bool Open();
  bool Close();
  // Kinds of the members: every one found, no directory, of kind 10.
  bool CheckQiroDic(uint32_t mode, uint32_t* kind, int* writable);
  CDicFile* Member(uint32_t i) const { return i < kMembers ? m_[i].get() : nullptr; }
  // The except and cancel lists loaded at the first open; none when the
  // system dictionary carries no except data.
  const CQiroList* Lists() const { return lists_.get(); }
  void SetHyokiMode(const tagHYOKIMODE* m) {
    hyokiMode_ = m;
    for (auto& f : m_)
      if (f) f->SetHyokiMode(m);
  }
  const tagHYOKIMODE* HyokiMode() const { return hyokiMode_; }
  // Loads the records of a reading and their line-up.
  bool GetContent(const std::string& yomi);
  bool GetCmnt(const tagTANGO* word, bool first, tagCMNTPAC* out, int* end);
  bool Search(tagLISTARG* a);
  // Walk over the co-occurrence data of the system, then the user member;
  // *position 0..100 over both.
  bool SearchUserKyoki(tagSEARCH* req, tagTANGO* out, uint32_t mode, uint32_t* position,
                       tagCATGET* cat, int* status);

 private:
  bool SetMember(uint32_t i, const char* path);
  void LoadLists();

  NSIO_MNG* mng_;
  NSIO_FLAG kind_;
  std::array<std::unique_ptr<CDicFile>, kMembers> m_;
  std::array<CDicCont, kMembers> cont_{};
  CSupply supply_;
  CLineupInfo lineup_;
  std::unique_ptr<CDicGroupList> list_;
  std::unique_ptr<CQiroList> lists_;
  uint16_t cmntPos_ = 0;
  const tagHYOKIMODE* hyokiMode_ = nullptr;
  uint32_t phase_ = 0;  // of the co-occurrence walk: 0 system, 5 user
};

}  // namespace r11
