// Manager layer of the version-10 reader: groups of dictionaries read as one
// (their except and cancel lists, merged candidate order and listing) and the
// dictionary manager that holds the open dictionaries under their handles.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dicfile/v10dicfile.h"
#include "win32.h"

namespace v10 {

// ==== Except and cancel lists ==========================================================

// Except and cancel lists of a group: the except data its system dictionary
// carries (an index, cells and data entries) and the cancel ring of its user
// dictionary.  A group loads them when it opens; no call of the reader
// consults them afterwards.
struct CQiroCell {
  uint8_t b[2] = {};
  uint16_t v[3] = {};
};

class CQiroList {
 public:
  static constexpr uint32_t kRing = 1020;
  // Each takes count records of size bytes (only the leading bytes a record
  // is read for); false, with every list cleared, when they do not fit.
  bool LoadIndex(const uint8_t* p, uint32_t avail, uint32_t width, uint32_t count);
  bool LoadCell(const uint8_t* p, uint32_t avail, uint32_t size, uint32_t count);
  bool LoadData(const uint8_t* p, uint32_t avail, uint32_t size, uint32_t count);
  // The cancel data: two u16 header values and the ring.
  bool LoadCancel(const uint8_t* p, uint32_t avail);
  bool SaveCancel(uint8_t* p, uint32_t avail) const;
  void Clear();

  const std::vector<uint16_t>& Index() const { return index_; }
  const std::vector<CQiroCell>& Cells() const { return cells_; }
  const std::vector<std::array<uint8_t, 4>>& Data() const { return data_; }
  bool HasCancel() const { return hasCancel_; }
  uint16_t Head() const { return head_; }
  uint16_t Tail() const { return tail_; }
  const std::array<uint8_t, kRing>& Ring() const { return ring_; }

 private:
  std::vector<uint16_t> index_;
  std::vector<CQiroCell> cells_;
  std::vector<std::array<uint8_t, 4>> data_;
  std::array<uint8_t, kRing> ring_{};
  uint16_t head_ = 0, tail_ = 0;
  bool hasCancel_ = false;
};

// Reads the except data (format 1: header, index, cells, data); false, the
// lists cleared, for another format or parts running past the size.
bool LoadExceptData(CQiroList* l, const uint8_t* p, uint32_t size);

// ==== Groups ===========================================================================

// Groups of version-10 dictionaries read as one: a system dictionary, up to
// four assist dictionaries and a user dictionary (or the empty stand-in),
// their merged candidate order of a reading and the merged listing.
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

// ==== Dictionary manager ===============================================================

// The dictionary manager of the version-10 reader: the open dictionaries
// under their handles and the notation mode they hand written forms out in.
constexpr uint32_t kHandleFile = 0x80000000u;
constexpr uint32_t kHandleOld = 0x08000000u;
constexpr uint32_t kHandleSet = 0x20000000u, kHandleSetAlt = 0x10000000u;
constexpr uint32_t kReadMode = 0x80000000u;
constexpr uint32_t kByPath = 0xFFFFFFFFu;
constexpr uint32_t kSets = 10;

// Holds the open dictionaries under their handles: one file by path, one
// older dictionary through the bridge, and a group per set number.
class CDicManager {
 public:
  CDicManager(NSIO_MNG* mng, NSIO_FLAG kind) : mng_(mng), kind_(kind) {}

  // Sets a group up from a file set: a user dictionary or the empty stand-in,
  // a system dictionary and up to four assist dictionaries.  A set that
  // cannot be set up is remembered by its names and fails at its open.
  bool SetDicName(tagDICFILESET* fs) {
    if (fs == nullptr || fs->setNo >= kSets) {
      SetError(kErrNoSet);
      return false;
    }
    groups_[fs->setNo].reset();
    std::unique_ptr<CDicGroup> g(new (std::nothrow) CDicGroup(mng_, kind_));
    if (!g) {
      SetError(kErrNoMemory);
      return false;
    }
    // A member that names a file fails only when memory runs out: the set-up
    // fails with it.  Without a system dictionary the set is only remembered.
    auto named = [](const char* p) { return p != nullptr && *p != 0; };
    if ((named(fs->user) ? !g->SetUserDic(fs->user) : !g->SetNullDic()) ||
        (named(fs->system) && !g->SetSystemDic(fs->system)) || !g->SetAssistDic(fs->assist))
      return false;
    if (!named(fs->system)) return SetIllegalDic(fs);
    groups_[fs->setNo] = std::move(g);
    return true;
  }

  // Remembers the names of a set that could not be set up (nothing when it
  // names no file at all).
  bool SetIllegalDic(const tagDICFILESET* fs) {
    if (fs == nullptr || fs->setNo >= kSets) return false;
    illegal_[fs->setNo].reset();
    const DicNames names = Names(fs);
    if (names == DicNames{}) return true;
    illegal_[fs->setNo].reset(new (std::nothrow) DicNames(names));
    if (!illegal_[fs->setNo]) {
      SetError(kErrNoMemory);
      return false;
    }
    return true;
  }

  // The file names of a set: its group's, else those of its failed set-up,
  // else all empty; false for a set number of 10 or more.
  bool GetDicName(uint32_t setNo, DicNames* out) const {
    if (setNo >= kSets) return false;
    if (groups_[setNo]) {
      groups_[setNo]->GetDicName(out);
    } else {
      *out = illegal_[setNo] ? *illegal_[setNo] : DicNames{};
    }
    return true;
  }

  // Kind of the dictionary an open request names: by path, or the group's.
  bool CheckQiroDic(tagDICSET* set, uint32_t* kind) {
    if (set->setNo != kByPath) {
      CDicGroup* g = set->setNo < kSets ? groups_[set->setNo].get() : nullptr;
      int writable = 0;
      if (g == nullptr) {
        SetError(kErrNoSet);
        return false;
      }
      return g->CheckQiroDic(kReadMode, kind, &writable);
    }
    if (set->path == nullptr || *set->path == 0) {
      SetError(kErrNoName);
      return false;
    }
    if (!dFindFirstFile(set->path, nullptr, nullptr, mng_, kind_)) {
      SetError(kErrNoFile);
      return false;
    }
    CQiroFile f(mng_, kind_);
    uint32_t user = 0;
    if (!v10::CheckQiroDic(f, set->path, kind, &user)) {
      SetError(kErrNotDic);
      return false;
    }
    return true;
  }

  bool Open(tagDICSET* set, uint32_t kind, uint32_t mode, uint32_t* blocks) {
    if (mode != kReadMode) {
      SetError(kErrFailed);
      return false;
    }
    if (set->setNo != kByPath) return OpenGroup(set, blocks);
    if (kind < 10) {
      if (old_) {
        SetError(kErrInUse);
        return false;
      }
      // Kept only once open, so that a failure (an allocation's too) leaves
      // nothing behind.
      std::unique_ptr<CDicOld> old(new (std::nothrow) CDicOld(mng_, kind_));
      if (!old) {
        SetError(kErrNoMemory);
        return false;
      }
      if (!old->Open(set->path, kind, blocks)) return false;
      old_ = std::move(old);
      set->handle = kHandleOld;
      return true;
    }
    if (file_) {
      SetError(kErrInUse);
      return false;
    }
    std::unique_ptr<CDicFile> file(new (std::nothrow) CDicFile(mng_, kind_));
    if (!file) {
      SetError(kErrNoMemory);
      return false;
    }
    file->SetHyokiMode(&mode_);
    if (!file->SetFileName(set->path) || !file->DicOpen()) return false;
    file_ = std::move(file);
    set->handle = kHandleFile;
    if (blocks) *blocks = file_->GetBlockKosu();
    return true;
  }

  bool Close(tagDICSET* set) {
    bool ok = false;
    const uint32_t h = set->handle;
    if (h == kHandleFile && file_) {
      ok = file_->DicClose();
      file_.reset();
    } else if (h == kHandleOld && old_) {
      ok = old_->Close();
      old_.reset();
    } else if (CDicGroup* g = Group(h); g && (h & 0xFC000000u) == kHandleSet) {
      ok = g->Close();
      lastSet_ = 0;
    } else {
      SetError(kErrNoSet);
      return false;
    }
    set->handle = 0;
    return ok;
  }

  // The notation mode of the written forms handed out.
  tagHYOKIMODE& Mode() { return mode_; }
  // Characters half-width notation leaves alone: at most 40.
  void SetHanHyokiExcept(const char16_t* except) {
    std::fill(std::begin(mode_.except), std::end(mode_.except), 0);
    for (uint32_t i = 0; except && i < 40 && except[i]; ++i) mode_.except[i] = except[i];
  }

  CDicFile* File(uint32_t handle) { return (handle & kHandleFile) ? file_.get() : nullptr; }
  CDicOld* Old(uint32_t handle) {
    return (handle & kHandleFile) == 0 && (handle & kHandleOld) ? old_.get() : nullptr;
  }
  // The group of a set handle (bit 29, or bit 28 where a caller may use it);
  // none for another handle, a set number of 10 or more or an empty set.
  CDicGroup* Group(uint32_t handle, bool alt = false) {
    if (handle & (kHandleFile | 0x40000000u)) return nullptr;
    if (!(handle & kHandleSet) && !(alt && (handle & kHandleSetAlt))) return nullptr;
    uint32_t n = handle & 15;
    return n < kSets ? groups_[n].get() : nullptr;
  }

  // One step of a co-occurrence walk (command 4): the data of the word found
  // goes to the caller's buffer at 44, its length to 28.
  bool SearchUserKyoki(tagUTPOLD13* p, int* status) {
    constexpr uint32_t kWork = 2048, kMaxOut = 4000;
    if (p->mode == 0) {
      p->progress = 0;
      if (kyoki_.empty()) kyoki_.assign(kWork, 0);
    }
    if (kyoki_.empty()) {
      SetError(kErrNoMemory);  // no walk was started
      return false;
    }
    const uint32_t h = p->dicSet->handle;
    auto* req = static_cast<tagSEARCH*>(p->p40);
    tagCATGET cat{kyoki_.data(), kWork, 0, 0};
    bool ok = false;
    if (CDicFile* f = File(h)) {
      ok = f->SearchUserKyoki(req, p->tango, p->mode, &p->progress, &cat, status);
    } else if (CDicOld* o = Old(h)) {
      ok = o->SearchUserKyoki(req, p->tango, p->mode, &p->progress, &cat, status);
    } else if (CDicGroup* g = Group(h)) {
      ok = g->SearchUserKyoki(req, p->tango, p->mode, &p->progress, &cat, status);
    } else {
      SetError(kErrNoSet);
    }
    p->count = 0;
    if (ok && cat.len >= 1 && cat.len <= kMaxOut && cat.off <= kWork &&
        cat.len <= kWork - cat.off && p->p44 != nullptr) {
      std::memcpy(p->p44, kyoki_.data() + cat.off, cat.len);
      p->count = cat.len;
    }
    if (!ok || *status == -1) std::vector<uint8_t>().swap(kyoki_);
    return ok;
  }

 private:
  bool OpenGroup(tagDICSET* set, uint32_t* blocks) {
    const uint32_t n = set->setNo;
    CDicGroup* g = n < kSets ? groups_[n].get() : nullptr;
    if (g == nullptr) {
      SetError(kErrNoSet);
      return false;
    }
    if (lastSet_ & n) {
      SetError(kErrInUse);
      return false;
    }
    g->SetHyokiMode(&mode_);
    if (!g->Open()) {
      g->Close();
      return false;
    }
    lastSet_ = n | kHandleSet;
    set->handle = lastSet_;
    if (blocks) *blocks = g->Member(kUser)->GetBlockKosu();
    return true;
  }

  NSIO_MNG* mng_;
  NSIO_FLAG kind_;
  std::unique_ptr<CDicFile> file_;
  std::unique_ptr<CDicOld> old_;
  std::array<std::unique_ptr<CDicGroup>, kSets> groups_;
  std::array<std::unique_ptr<DicNames>, kSets> illegal_;  // names of failed set-ups
  uint32_t lastSet_ = 0;
  tagHYOKIMODE mode_;
  std::vector<uint8_t> kyoki_;  // work buffer of a co-occurrence walk
};

}  // namespace v10
