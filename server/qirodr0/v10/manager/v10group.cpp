// Groups of version-10 dictionaries: members, their merged candidate order,
// comments through it, and the merged listing.
#include "manager/v10manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "win32.h"

namespace v10 {

// ---- line-up over the records of a reading --------------------------------------

const CTangoInfo* CSupply::Word(uint16_t code) const {
  // A code packs a member number counted from 1 with a word index, so slot m - 1 holds the record.
  // A code can outlive the records it was made for, as one from a stored line-up may; such a code
  // gives null.
  uint32_t m = CLineupInfo::DicOf(code), idx = CLineupInfo::IndexOf(code);
  if (m < 1 || m > kMembers || !has[m - 1] || cont[m - 1] == nullptr ||
      idx >= cont[m - 1]->words.size())
    return nullptr;
  return &cont[m - 1]->words[idx];
}

namespace {

// The first entry of a record from index on that is the same word as t.
bool IsSameTangoExist(const CDicCont& c, const CTangoInfo& t, uint32_t* index) {
  for (uint32_t i = *index; i < c.words.size(); ++i) {
    if (c.words[i].hyokiCode != kNoForm && c.words[i].Compare(t)) {
      *index = i;
      return true;
    }
  }
  return false;
}

}  // namespace

// The code is both the starting point and the result, so a caller that adds 1 to a hit goes on
// behind it. The bound m < kMembers on numbers counted from 1 leaves out the last slot, the user
// member, whose words are the ones being looked up.
bool SearchSameTango(const CSupply& s, const CTangoInfo& t, uint16_t* code) {
  uint32_t m = CLineupInfo::DicOf(*code), idx = CLineupInfo::IndexOf(*code);
  for (m = std::max<uint32_t>(m, 1); m < kMembers; ++m, idx = 0) {
    if (!s.has[m - 1]) continue;
    if (IsSameTangoExist(*s.cont[m - 1], t, &idx)) {
      *code = CLineupInfo::Code(m, idx);
      return true;
    }
  }
  return false;
}

// Equal words of several members are kept next to each other as a run, in which each entry but the
// last carries kLink. If the system record has A, B and the first assist record has B, C, the
// result is A, B linked to the second B, then C.
void MakeLineup(const CSupply& s, CLineupInfo* l) {
  l->Init();
  for (uint32_t m = 0; m < kUser; ++m) {
    if (!s.has[m]) continue;
    const auto& words = s.cont[m]->words;
    for (uint32_t j = 0; j < words.size() && l->Count() < CLineupInfo::kMax; ++j) {
      uint16_t code = CLineupInfo::Code(m + 1, j);
      bool placed = false;
      for (uint32_t k = 0; k < m && !placed; ++k) {
        uint32_t idx = 0;
        if (!s.has[k] || !IsSameTangoExist(*s.cont[k], words[j], &idx)) continue;
        uint32_t pos = l->SearchLineupIndex(CLineupInfo::Code(k + 1, idx));
        if (pos == CLineupInfo::kNone) continue;
        // The new entry goes behind the last one of the run. The link bit is then set on the entry
        // before it, while the new entry stays without one and so marks the end of the run.
        uint32_t at = l->GetNextIndex(pos);
        placed = l->InsertTangoNo(at, code);
        if (placed) l->SetRaw(at - 1, l->Raw(at - 1) | CLineupInfo::kLink);
      }
      if (!placed) l->AddTangoNo(code);
    }
  }
  if (!s.has[kUser]) return;
  // User words first, each with the same words of the other members behind it.
  uint32_t p = 0;
  const auto& words = s.cont[kUser]->words;
  for (uint32_t j = 0; j < words.size(); ++j) {
    if (words[j].hyokiCode == kNoForm) continue;
    if (p >= CLineupInfo::kMax || !l->InsertTangoNo(p, CLineupInfo::Code(kUser + 1, j))) break;
    uint32_t head = p;
    // Goes over all equal words of the other members, not just the first. The run's end is asked
    // for again each time because every word brought in makes it longer.
    for (uint16_t code = CLineupInfo::Code(1, 0); SearchSameTango(s, words[j], &code); ++code) {
      uint32_t at = l->SearchLineupIndex(code);
      uint32_t end = l->GetNextIndex(head);
      if (at == CLineupInfo::kNone || at < end) continue;  // absent, or already in this run
      if (!l->ExchangeTangoNo(end, code)) continue;
      l->SetRaw(end - 1, l->Raw(end - 1) | CLineupInfo::kLink);
    }
    // The next user word starts behind this whole run, which keeps user words ahead of the entries
    // that no user word has claimed.
    p = l->GetNextIndex(head);
  }
}

// Brings a stored order into step with the records at hand and tells whether it already agreed.
// With seven words in the records and five stored codes, the missing ones are added; with more
// codes than words, the surplus is deleted. The sum stays fixed, while the count is asked for
// again at each member.
bool CheckCont(const CSupply& s, CLineupInfo* l) {
  uint32_t sum = 0;
  for (uint32_t m = 0; m < kMembers; ++m) sum += s.has[m] ? uint32_t(s.cont[m]->words.size()) : 0;
  if (l->Count() == sum) return true;
  for (uint32_t m = 0; m < kMembers; ++m) {
    uint16_t dic = uint16_t(m + 1);
    if (!s.has[m]) {
      l->ClearNoDicInfo(dic);
      continue;
    }
    uint16_t n = uint16_t(s.cont[m]->words.size());
    if (l->Count() < sum) l->AddIlligalTango(dic, n);
    else l->DeleteIlligalTango(dic, n);
  }
  return false;
}

// The order stored in the user record takes precedence, but it is checked against the records,
// since their words may have changed in number since it was stored. Without a stored order one is
// made from the records.
void BuildLineup(const CSupply& s, CLineupInfo* l) {
  if (s.has[kUser] && !s.cont[kUser]->lineup.empty()) {
    l->Init();
    for (uint16_t c : s.cont[kUser]->lineup) l->AddTangoNo(c);
    CheckCont(s, l);
    return;
  }
  MakeLineup(s, l);
}

// Merges the run that starts at pos and returns how many entries it took, which is also how far a
// caller moves on. It returns -1 for a deleted entry or a position past the end, and 0 when a code
// has no word behind it, in which case the merged word must not be used.
int SearchLineupTango(const CSupply& s, const CLineupInfo& l, uint32_t pos, CTangoInfo* out,
                      uint16_t* second) {
  uint16_t code = l.Raw(pos);
  if (pos >= l.Count() || (code & CLineupInfo::kDeleted)) return -1;
  *out = CTangoInfo();
  *second = code & CLineupInfo::kCodeMask;
  if (!(code & CLineupInfo::kLink)) {
    const CTangoInfo* t = s.Word(code);
    if (t == nullptr) return 0;
    *out = *t;
    // Time information is kept just for words of the user member. The merge below passes the same
    // distinction on through its last argument.
    if (CLineupInfo::DicOf(code) != kUser + 1) out->hinsi.DelTimeInfo();
    return 1;
  }
  int n = 0;
  for (uint32_t q = pos; q < l.Count(); ++q) {
    uint16_t c = l.Raw(q);
    const CTangoInfo* t = s.Word(c);
    if (t == nullptr) return 0;
    uint32_t m = CLineupInfo::DicOf(c) - 1;
    out->MergeTango(*t, m == kSystem || m == kUser, m == kUser);
    if (q == pos + 1) *second = c & CLineupInfo::kCodeMask;
    ++n;
    // The entry without a link bit is the last of its run; it has been merged and counted by now.
    if (!(c & CLineupInfo::kLink)) break;
  }
  return n;
}

// ---- the group -------------------------------------------------------------------

bool CDicGroup::SetMember(uint32_t i, const char* path) {
  // The old member is dropped before the new path is looked at, so a false result leaves the slot
  // empty. No error is set for an empty path, which lets SetAssistDic tell an unused slot from a
  // failure.
  m_[i].reset();
  if (path == nullptr || *path == 0) return false;
  m_[i].reset(new (std::nothrow) CDicFile(mng_, kind_));
  if (!m_[i]) {
    SetError(kErrNoMemory);
    return false;
  }
  if (!m_[i]->SetFileName(path)) {
    m_[i].reset();
    return false;
  }
  return true;
}

bool CDicGroup::SetAssistDic(char* const paths[4]) {
  // A slot that names a file fails only when memory runs out; an empty slot
  // holds no member.
  for (uint32_t i = 1; i <= 4; ++i) {
    const char* path = paths ? paths[i - 1] : nullptr;
    if (!SetMember(i, path) && path != nullptr && *path != 0) return false;
  }
  return true;
}

// Fills the user slot for a group without a user dictionary, as Open refuses a group whose user
// slot is empty.
bool CDicGroup::SetNullDic() {
  m_[kUser].reset(new (std::nothrow) CNullDicFile(mng_, kind_));
  if (!m_[kUser]) {
    SetError(kErrNoMemory);
    return false;
  }
  return true;
}

DicNames Names(const tagDICFILESET* fs) {
  auto name = [](const char* p) { return p ? std::string(p) : std::string(); };
  return {name(fs->user),      name(fs->system),    name(fs->assist[0]),
          name(fs->assist[1]), name(fs->assist[2]), name(fs->assist[3])};
}

void CDicGroup::GetDicName(DicNames* out) const {
  // File-set order: user, system, assist 1 to 4 (member slots 5, 0, 1 to 4).
  for (uint32_t i = 0; i < kMembers; ++i) {
    const CDicFile* f = m_[i == 0 ? kUser : i == 1 ? kSystem : i - 1].get();
    (*out)[i] = f ? f->GetFileName() : std::string();
  }
}

bool CDicGroup::Open() {
  // The user slot must hold a user dictionary, every other member must not.
  for (uint32_t i : {kUser, kSystem, 1u, 2u, 3u, 4u}) {
    // The user member is opened first because LoadLists, which runs when the system member is
    // open, also reads the user member's cancel data. On a failure the members opened so far stay
    // open until Close goes over them.
    CDicFile* f = m_[i].get();
    if (f == nullptr) {
      if (i == kUser || i == kSystem) {
        SetError(kErrNoName);
        return false;
      }
      continue;
    }
    if (!f->DicOpen()) return false;
    if (f->IsUserDic() != (i == kUser)) {
      SetError(kErrNotDic);
      return false;
    }
    if (i == kSystem && f->HasExceptData() && !lists_) LoadLists();
  }
  return true;
}

void CDicGroup::LoadLists() {
  lists_ = std::make_unique<CQiroList>();
  std::vector<uint8_t> data;
  if (!m_[kSystem]->GetExceptData(&data)) {
    lists_.reset();
    return;
  }
  // This must come before LoadCancel, since LoadExceptData begins by clearing the list and would
  // wipe the ring. When the user member has no cancel data, the list simply stays without a ring.
  LoadExceptData(lists_.get(), data.data(), uint32_t(data.size()));
  CDicFile* user = m_[kUser].get();
  if (user->HasCancelData() && user->GetExceptBuf(&data))
    lists_->LoadCancel(data.data(), uint32_t(data.size()));
}

bool CDicGroup::Close() {
  bool ok = true;
  for (uint32_t i = 0; i < kMembers; ++i) {
    // A member that fails to close does not stop the others from being closed; the failure shows
    // in the result.
    if (m_[i] && !m_[i]->DicClose()) ok = false;
  }
  return ok;
}

bool CDicGroup::CheckQiroDic(uint32_t mode, uint32_t* kind, int* writable) {
  *writable = 1;
  for (uint32_t i = 0; i < kMembers; ++i) {
    CDicFile* f = m_[i].get();
    if (f == nullptr) continue;
    if (f->IsNullDic()) {
      *writable = mode != 0xC0000000u;
      continue;
    }
    FileStatus st{};
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!dFindFirstFile(f->GetFileName().c_str(), &st, &h, mng_, kind_)) {
      SetError(kErrNoFile);
      return false;
    }
    dFindClose(h);
    // The first status word holds the file attributes: 0x10 marks a directory and 1 a read-only
    // file. Read-only matters just for the user member under read and write access (0xC0000000),
    // and it clears the writable answer without failing the check.
    if (st[0] & 0x10) {
      SetError(kErrNotDic);
      return false;
    }
    if (i == kUser && mode == 0xC0000000u && (st[0] & 1)) *writable = 0;
    uint32_t user = 0;
    if (!f->CheckQiroDic(kind, &user)) {
      // A check that failed without a telling error is reported as not being a dictionary; a more
      // specific code is kept.
      if (g_lastError == kNoError || g_lastError == kErrArg) SetError(kErrNotDic);
      return false;
    }
    if (*kind != kKind10) {
      SetError(kErrVersion);
      return false;
    }
  }
  return true;
}

// A reading that a member does not have is no failure: its has flag stays false and the line-up is
// built from the others. False means that a member could not be read, and the line-up is then not
// rebuilt.
bool CDicGroup::GetContent(const std::string& yomi) {
  for (uint32_t i = 0; i < kMembers; ++i) {
    bool found = false;
    supply_.cont[i] = &cont_[i];
    supply_.has[i] = false;
    if (m_[i] && !m_[i]->GetContent(yomi, &cont_[i], &found)) return false;
    supply_.has[i] = found;
  }
  BuildLineup(supply_, &lineup_);
  return true;
}

bool CDicGroup::GetCmnt(const tagTANGO* word, bool first, tagCMNTPAC* out, int* end) {
  std::string yomi;
  std::u16string form;
  if (out == nullptr || !ReadWord(word, &yomi, &form)) {
    SetError(yomi.size() > kMaxYomi ? kErrNotFound : kErrArg);
    return false;
  }
  if (!GetContent(yomi)) return false;
  CTangoInfo merged;
  // The records are read and the order is built again on each request, so a caller continuing a
  // comment passes the same word; just cmntPos_ carries over. Runs are stepped over whole: a run
  // of two entries moves pos by 2.
  for (uint32_t pos = 0; pos < lineup_.Count();) {
    uint16_t second = 0;
    int n = SearchLineupTango(supply_, lineup_, pos, &merged, &second);
    if (n == 0) break;
    if (n < 0) {
      ++pos;
      continue;
    }
    pos += uint32_t(n);
    uint32_t number = 0;
    if (merged.hinsi.IsKyusyu() || !IsAskedWord(merged, yomi, form, word->hinsi, hyokiMode_, &number))
      continue;
    // The asked word was found but has no comment, so the search ends here with kErrNotFound
    // instead of trying later words.
    if (merged.cmnt.list.empty()) break;
    if (first) cmntPos_ = 0;
    merged.cmnt.GetCmntInfo(out, number, &cmntPos_, end);
    return true;
  }
  SetError(kErrNotFound);
  return false;
}

bool CDicGroup::Search(tagLISTARG* a) {
  if (a->req == nullptr || a->out == nullptr || a->out->yomi == nullptr ||
      a->out->hyoki == nullptr || a->filter == nullptr) {
    SetError(kErrArg);
    return false;
  }
  // Mode 0 starts a listing, 1 moves to the next reading and 2 hands out the next candidate of the
  // current reading. The list object is kept for later listings and reset by Init; without an
  // earlier mode 0 the other modes are refused.
  if (a->mode == 0) {
    if (!list_) list_.reset(new (std::nothrow) CDicGroupList(*this));
    if (!list_) {
      SetError(kErrNoMemory);
      return false;
    }
    list_->Init();
    return list_->GetListStart(a);
  }
  if (!list_) {
    SetError(kErrArg);
    return false;
  }
  if (a->mode == 1) return list_->GetList(a);
  if (a->mode == 3) {
    SetError(kErrFailed);
    return false;
  }
  return list_->GetListOnly(a);
}

bool CDicGroup::SearchUserKyoki(tagSEARCH* req, tagTANGO* out, uint32_t mode, uint32_t* position,
                                tagCATGET* cat, int* status) {
  if (mode == 0) {
    phase_ = 0;
    *position = 0;
  }
  if ((phase_ != 0 && phase_ != 5) || req == nullptr || m_[kSystem] == nullptr ||
      m_[kUser] == nullptr) {
    SetError(kErrArg);
    return false;
  }
  // The system member counts three times its blocks, the user member once.
  const uint64_t s = m_[kSystem]->GetBlockKosu(), u = m_[kUser]->GetBlockKosu();
  // With 10 blocks in each member the whole is 40. Halfway through the system member gives 50 * 30
  // / 40 = 37, the user member starts at 75, and halfway through it gives 3500 / 40 = 87.
  const uint64_t whole = 3 * s + u;
  uint32_t pos = 0;
  if (phase_ == 0) {
    if (!m_[kSystem]->SearchUserKyoki(req, out, mode, &pos, cat, status)) return false;
    if (*status != -1) {
      *position = whole ? uint32_t(pos * 3 * s / whole) : 0;
      return true;
    }
    // The end of the system member is not shown to the caller. The same call starts a new walk in
    // the user member from "#", and phase 5 sends later calls straight there.
    mode = 0;
    phase_ = 5;
    pos = 0;
    if (req->current) std::strcpy(req->current, "#");
  }
  if (!m_[kUser]->SearchUserKyoki(req, out, mode, &pos, cat, status)) return false;
  *position = whole ? uint32_t(std::min<uint64_t>(100, (300 * s + pos * u) / whole)) : 100;
  return true;
}

// ---- the merged listing -----------------------------------------------------------

namespace {

std::string Text(const char* s) { return s ? std::string(s, strnlen(s, kMaxYomi + 1)) : std::string(); }

}  // namespace

void CDicGroupList::Init() {
  cur_ = {};
  must_ = {};
  last_ = -1;
  lineup_.Init();
  pos_ = hpos_ = 0;
  for (uint32_t i = 0; i < kMembers; ++i) supply_.cont[i] = &cont_[i];
  supply_.has = {};
}

bool CDicGroupList::CheckSearchingEnd() const {
  for (auto& c : cur_)
    if (c.live) return false;
  return true;
}

// Moves one member's cursor on until it stands on a usable reading, at a block end or past the
// range. A block end is returned too, so one call does not run through many blocks without
// reporting progress.
bool CDicGroupList::Advance(uint32_t i) {
  CDicFile* f = g_.Member(i);
  Cursor& c = cur_[i];
  if (f == nullptr || !c.live) return true;
  std::string reading;
  int status = 0;
  // Every reading NextReading hands back lies above the last one, so the
  // loop ends within the member's readings.
  for (;;) {
    if (!f->NextReading(c.yomi, c.inclusive, &reading, &status)) return false;
    // The end reading itself still belongs to the range. A finished cursor is no longer live and
    // drops out of the comparison, so the remaining members go on without it.
    if (status == -1 || reading > end_) {
      c.live = c.onWord = false;
      c.yomi = end_;
      c.progress = 100;
      return true;
    }
    c.yomi = reading;
    if (c.span) {
      int32_t done = std::clamp<int32_t>(f->CurrentBlock() - c.first, 0, int32_t(c.span));
      c.progress = uint32_t(done) * 100 / c.span;
    }
    if (status == 1) {
      // At a block end: the next block's first key, listed from itself.
      c.onWord = false;
      c.inclusive = true;
      return true;
    }
    // A reading whose entries are all without written form or absorbed
    // supplies nothing.
    CDicCont cont;
    bool found = false;
    if (!f->GetContent(reading, &cont, &found)) return false;
    c.inclusive = false;
    c.onWord = found && std::any_of(cont.words.begin(), cont.words.end(), [](const CTangoInfo& t) {
                 return t.hyokiCode != kNoForm && !t.hinsi.IsKyusyu();
               });
    if (c.onWord) return true;
  }
}

// Picks the members whose turn it is, by the smallest reading among the live cursors. At equal
// readings a word goes before a block end. Several equal cursors are marked in must_, with last_
// at -1 and result 1; a single one is kept in last_ with result 0. If the system and user members
// stand on b and an assist member is at a block end with key a, the assist member goes alone
// first.
int CDicGroupList::CompareYomi(std::string* yomi, int* flag) {
  must_ = {};
  for (uint32_t i = 0; i < kMembers; ++i) {
    if (!g_.Member(i) || !cur_[i].live) continue;
    last_ = int(i);
    bool smallest = true;
    for (uint32_t j = 0; j < kMembers && smallest; ++j) {
      if (j == i || !g_.Member(j) || !cur_[j].live) continue;
      if (cur_[i].yomi > cur_[j].yomi) smallest = false;
      else if (cur_[i].yomi == cur_[j].yomi && cur_[i].onWord && !cur_[j].onWord) smallest = false;
    }
    if (!smallest) continue;
    bool merged = false;
    for (uint32_t j = 0; j < kMembers; ++j) {
      if (j == i || !g_.Member(j) || !cur_[j].live) continue;
      if (cur_[j].yomi == cur_[i].yomi && cur_[j].onWord == cur_[i].onWord) {
        *flag = cur_[i].onWord;
        last_ = -1;
        must_[i] = must_[j] = true;
        *yomi = cur_[i].yomi;
        merged = true;
      }
    }
    if (merged) return 1;
    if (cur_[i].onWord) *yomi = cur_[i].yomi;
    must_[i] = true;
    return 0;
  }
  return 0;
}

void CDicGroupList::End(tagLISTARG* a) {
  // Marks every member for the next step, so a further GetList finds them all finished and reports
  // -1 again.
  for (uint32_t i = 0; i < kMembers; ++i) must_[i] = g_.Member(i) != nullptr;
  last_ = -1;
  if (a->progress) *a->progress = 100;
  a->status = -1;
}

// Loads the records of the supplying members, builds the line-up and hands
// out its first candidate.
bool CDicGroupList::Load(tagLISTARG* a) {
  for (uint32_t i = 0; i < kMembers; ++i) {
    bool found = false;
    supply_.has[i] = false;
    // A member that is behind the current reading or at a block end supplies nothing this time,
    // and its has flag must be false so that its old record stays out of the line-up.
    if (!must_[i] || !cur_[i].onWord) continue;
    if (!g_.Member(i)->GetContent(yomi_, &cont_[i], &found)) return false;
    supply_.has[i] = found;
  }
  std::memcpy(a->out->yomi, yomi_.c_str(), yomi_.size() + 1);
  BuildLineup(supply_, &lineup_);
  pos_ = hpos_ = 0;
  if (a->count) *a->count = EnumTango(a->filter, a->kindMask);
  return GetMergeListTango(a);
}

bool CDicGroupList::GetListStart(tagLISTARG* a) {
  std::string current = Text(a->req->current);
  // A given current reading takes the place of the range's start, which allows a listing to be
  // taken up in the middle.
  std::string from = current.empty() ? Text(a->req->start) : current;
  end_ = Text(a->req->end);
  for (uint32_t i = 0; i < kMembers; ++i) {
    CDicFile* f = g_.Member(i);
    if (f == nullptr) continue;
    Cursor& c = cur_[i];
    c = Cursor();
    c.yomi = from;
    c.live = true;
    int32_t lo = 0, hi = 0;
    if (!f->IsNullDic()) {
      if (!f->GetBlockNo(from, &lo) || !f->GetBlockNo(end_, &hi)) return false;
      c.first = std::max(lo, 0);
      c.span = uint32_t(std::abs(std::max(hi, 0) - c.first));
    }
    if (!Advance(i)) return false;
  }
  if (CheckSearchingEnd()) {
    End(a);
    return true;
  }
  int flag = 0;
  int r = CompareYomi(&yomi_, &flag);
  if (a->progress) *a->progress = 0;
  // Candidates are loaded when the chosen cursor or cursors stand on a word. At a block end the
  // answer is status 1, and the caller asks again with mode 1.
  if ((r == 1 && flag) || (r == 0 && last_ >= 0 && cur_[last_].onWord)) return Load(a);
  a->status = 1;
  return true;
}

bool CDicGroupList::GetList(tagLISTARG* a) {
  for (uint32_t i = 0; i < kMembers; ++i) {
    // Just the members chosen last time move on. The others still hold a reading that has not been
    // listed, and moving them would skip it.
    bool go = last_ < 0 ? must_[i] : int(i) == last_;
    if (go && !Advance(i)) return false;
  }
  if (CheckSearchingEnd()) {
    End(a);
    return true;
  }
  // The overall progress is the system member's alone, not a mean over the members.
  if (a->progress) *a->progress = cur_[kSystem].progress;
  int flag = 0;
  int r = CompareYomi(&yomi_, &flag);
  if ((r == 1 && flag) || (r == 0 && last_ >= 0 && cur_[last_].onWord)) return Load(a);
  a->status = 1;
  return true;
}

bool CDicGroupList::GetListOnly(tagLISTARG* a) {
  if (a->progress) *a->progress = cur_[kSystem].progress;
  return GetMergeListTango(a);
}

// Counts one per accepted part-of-speech number, not per word. GetMergeListTango also drops words
// by the automatic-word and comment switches, so it may hand out fewer than this count.
uint32_t CDicGroupList::EnumTango(const uint8_t* filter, uint32_t kindMask) const {
  uint32_t n = 0;
  for (uint32_t pos = 0; pos < lineup_.Count(); pos = lineup_.GetNextIndex(pos)) {
    uint16_t code = lineup_.Raw(pos);
    if (code & CLineupInfo::kDeleted) continue;
    const CTangoInfo* t = supply_.Word((code & CLineupInfo::kLink) ? lineup_.Raw(pos + 1) : code);
    if (t == nullptr || t->hyokiCode == kNoForm || t->hinsi.IsKyusyu() ||
        !(t->GetTangoKind() & kindMask))
      continue;
    for (uint32_t k = 0; k < t->hinsi.GetHinsiCnt(); ++k) {
      uint32_t no = t->hinsi.GetHinsiNoMulti(k);
      if (no >= 1 && no <= 41 && filter[no - 1]) ++n;
    }
  }
  return n;
}

// Hands out one candidate per call. pos_ holds the run and hpos_ the number within its word, so a
// word with three accepted numbers takes three calls before the next run begins.
bool CDicGroupList::GetMergeListTango(tagLISTARG* a) {
  while (pos_ < lineup_.Count()) {
    uint16_t code = lineup_.Raw(pos_);
    uint32_t next = lineup_.GetNextIndex(pos_);
    auto skip = [&] {
      pos_ = next;
      hpos_ = 0;
    };
    if (code & CLineupInfo::kDeleted) {
      skip();
      continue;
    }
    // A linked run is represented by its second entry: for a user word with an equal system word
    // behind it, the kind, numbers and written form come from the system word. EnumTango picks the
    // same entry, so both look at the same word.
    uint16_t use = (code & CLineupInfo::kLink) ? lineup_.Raw(pos_ + 1) : code;
    uint32_t m = CLineupInfo::DicOf(use);
    if (m < 1 || m > kMembers) {
      SetError(kErrArg);
      return false;
    }
    if (!supply_.has[m - 1]) {
      skip();
      continue;
    }
    const CTangoInfo* t = supply_.Word(use);
    if (t == nullptr) {
      SetError(kErrArg);
      return false;
    }
    if (t->hyokiCode == kNoForm || t->hinsi.IsKyusyu() || !(t->GetTangoKind() & a->kindMask) ||
        IsPassedAutoWord(*t, a)) {
      skip();
      continue;
    }
    const uint32_t cnt = t->hinsi.GetHinsiCnt();
    for (; hpos_ < cnt; ++hpos_) {
      uint32_t no = t->hinsi.GetHinsiNoMulti(hpos_);
      if (no == 0) break;
      if (no > 41 || !a->filter[no - 1]) continue;
      // Answers about the merged run: a comment for the number, segmentation.
      CTangoInfo merged;
      uint16_t second = 0;
      if (SearchLineupTango(supply_, lineup_, pos_, &merged, &second) <= 0) {
        SetError(kErrArg);
        return false;
      }
      if (!HandOut(*t, merged, yomi_, no, cnt > 1 ? no : 0, g_.HyokiMode(), a)) continue;
      // The position moves on before returning, so the next call does not hand out the same number
      // again. When HandOut declines, the loop itself goes to the next number.
      if (++hpos_ >= cnt) skip();
      a->status = 0;
      return true;
    }
    skip();
  }
  // The reading has no candidates left; the listing goes on with mode 1.
  a->status = 2;
  return true;
}

}  // namespace v10
