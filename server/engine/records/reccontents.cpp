/*
 * Keeps the words of one reading as an ordered list of entries, with an optional five-byte
 * dependency record and an optional line-up that names entries by index. Decode turns a stored
 * image into this state and GetContData writes it back; edits and searches work on the entries in
 * between. Edits finish with Resize, so GetSize follows what GetContData will write. Because
 * line-up codes are entry indexes, removing an entry also means renumbering them.
 */
#include "records/reccontents.h"

#include <cstring>

#include "storage/dicbytes.h"
#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

constexpr uint8_t F_KAKARI = 0x80, F_LINEUP = 0x40;
constexpr uint32_t kAnyNo = 0xFFFFFFFFu;

}  // namespace

// Adds up the same parts GetContData writes: flag byte, count prefix, entries, five dependency
// bytes and line-up. A change to one of the two must be made in the other, or the reported size no
// longer fits the image.
void CDicContEdit::Resize() {
  uint32_t n = 1 + LenPrefixSize(GetCount());
  for (const auto& e : tango_) n += e->GetDataSize();
  if (flags_ & F_KAKARI) n += 5;
  if ((flags_ & F_LINEUP) && lineup_) n += lineup_->GetDataSize();
  size_ = static_cast<uint16_t>(n);
}

int CDicContEdit::Init() {
  for (auto& e : tango_) {
    if (spare_.size() >= kMaxSpare) break;
    spare_.push_back(std::move(e));
  }
  tango_.clear();
  lineup_.reset();
  flags_ = 0;
  std::memset(kakari_, 0, sizeof kakari_);
  size_ = 2;
  return 1;
}

int CDicContEdit::Copy(const CDicContEdit& o) {
  if (this == &o) return 1;
  // The copies are built aside first, so an entry that fails to copy leaves this record as it was.
  std::vector<std::unique_ptr<CTangoInfoEdit>> v;
  for (const auto& e : o.tango_) {
    auto c = std::make_unique<CTangoInfoEdit>();
    if (!c->Copy(*e)) return 0;
    v.push_back(std::move(c));
  }
  tango_ = std::move(v);
  flags_ = o.flags_;
  std::memcpy(kakari_, o.kakari_, sizeof kakari_);
  lineup_.reset();
  if (o.lineup_) lineup_ = std::make_unique<CLineupInfo>(*o.lineup_);
  size_ = o.size_;
  return 1;
}

// ---- codec -------------------------------------------------------------

int CDicContEdit::SetContData(const uint8_t* data, uint16_t& len, uint32_t avail) {
  return Decode(data, len, avail, false);
}

int CDicContEdit::SetOldContData(const uint8_t* data, uint16_t& len, uint32_t avail) {
  return Decode(data, len, avail, true);
}

// Reads flag byte, count, entries, dependency bytes and line-up in that order, and stores them
// only once all have been read. Init runs first, so a failure leaves an empty record, not the
// previous contents.
int CDicContEdit::Decode(const uint8_t* data, uint16_t& len, uint32_t avail, bool old) {
  len = 0;
  Init();
  if (!data) return SetError(DERR_NOTDIC);
  ByteReader r(data, avail);
  uint8_t flags = r.U8();
  uint32_t count = r.Len();
  // A record holds at most 512 entries.
  if (!r.ok || count > kMaxTango) return SetError(DERR_NOTDIC);
  // The entries are built in the emptied list's own storage.
  std::vector<std::unique_ptr<CTangoInfoEdit>> v = std::move(tango_);
  tango_.clear();
  v.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<CTangoInfoEdit> e;
    if (!spare_.empty()) {
      e = std::move(spare_.back());
      spare_.pop_back();
    } else {
      e = std::make_unique<CTangoInfoEdit>();
    }
    uint16_t used = 0;
    uint16_t left = static_cast<uint16_t>(std::min<size_t>(r.Left(), 0xFFFF));
    if (!(old ? e->SetOldTangoData(r.p, left, used) : e->SetTangoData(r.p, left, used))) return 0;
    r.p += used;
    v.push_back(std::move(e));
  }
  uint8_t kakari[5] = {};
  if (flags & F_KAKARI) {
    if (old) {
      const uint8_t* k = r.Take(7);
      if (!k) return SetError(DERR_NOTDIC);
      uint8_t anl[19] = {};
      // The older image keeps seven dependency bytes, the current one five. Bytes 1 to 3 and 4 to
      // 5 go to places 13 to 15 and 17 to 18 of a 19-byte analysis, which is condensed into kakari
      // 2 and 3. Place 16 has no source and stays zero. If the analysis is refused, the two
      // condensed bytes stay zero as well.
      std::memcpy(anl + 13, k + 1, 3);
      std::memcpy(anl + 17, k + 4, 2);
      CDicHinsi h;
      if (h.SetHinsiAnl(anl)) h.GetHinsiKgr(kakari + 2);
      kakari[0] = k[0];
      kakari[1] = k[4];
      kakari[4] = k[6];
    } else {
      const uint8_t* k = r.Take(5);
      if (!k) return SetError(DERR_NOTDIC);
      std::memcpy(kakari, k, 5);
    }
  }
  std::unique_ptr<CLineupInfo> lineup;
  if (flags & F_LINEUP) {
    lineup = std::make_unique<CLineupInfo>();
    uint32_t used = 0;
    if (!lineup->SetData(r.p, static_cast<uint32_t>(r.Left()), used)) return 0;
    r.p += used;
  }
  if (!r.ok) return SetError(DERR_NOTDIC);
  tango_ = std::move(v);
  flags_ = flags & (F_KAKARI | F_LINEUP);
  std::memcpy(kakari_, kakari, 5);
  lineup_ = std::move(lineup);
  Resize();
  // len counts the bytes read, which can differ from size_ for the older image, since Resize
  // measures the current format.
  len = static_cast<uint16_t>(r.p - data);
  return 1;
}

// Writes the image in the order Decode reads it. No capacity is passed, so out must have room for
// the whole image; len stays 0 if an entry fails, although the bytes before it have been written.
int CDicContEdit::GetContData(uint8_t* out, uint16_t& len) const {
  len = 0;
  if (!out) return 0;
  uint8_t* p = out;
  *p++ = flags_;
  p += PutLenPrefix(p, GetCount());
  for (const auto& e : tango_) {
    uint16_t used = 0;
    if (!e->GetTangoData(p, used)) return 0;
    p += used;
  }
  if (flags_ & F_KAKARI) {
    std::memcpy(p, kakari_, 5);
    p += 5;
  }
  if ((flags_ & F_LINEUP) && lineup_) p += lineup_->GetData(p);
  len = static_cast<uint16_t>(p - out);
  return 1;
}

uint8_t CDicContEdit::GetAppInfo() const {
  uint8_t v = 0;
  for (const auto& e : tango_) v |= e->GetAppInfo();
  if (flags_ & F_KAKARI) v |= 0x01;
  return v;
}

// ORs bytes 12 to 16 of the entries' analyses, so two entries giving 0x80 and 0x10 in one place
// yield 0x90. An entry without a part of speech ends the walk with 0, leaving out5 partly
// gathered.
int CDicContEdit::GetHinSowa(uint8_t* out5) const {
  std::memset(out5, 0, 5);
  for (const auto& e : tango_) {
    uint8_t a[19];
    if (e->Hinsi().IsEmpty()) return 0;
    e->Hinsi().GetHinsiAnl(a, 1);
    for (int i = 0; i < 5; ++i) out5[i] |= a[12 + i];
  }
  return 1;
}

// ---- entry editing -----------------------------------------------------

int CDicContEdit::SetTangoInfo(const CTangoInfoEdit& e) { return SetTangoInfo(e, static_cast<uint16_t>(GetCount())); }

// An index equal to the count appends and a lower one replaces. The entry is copied, so the caller
// keeps its own. The limit matters only when appending, since replacing does not grow the list.
int CDicContEdit::SetTangoInfo(const CTangoInfoEdit& e, uint16_t index) {
  if (index > GetCount()) {
    SetError(DERR_ARG);
    return 0;
  }
  auto c = std::make_unique<CTangoInfoEdit>();
  if (!c->Copy(e)) return 0;
  if (index == GetCount()) {
    if (GetCount() >= kMaxTango) {
      SetError(DERR_LIMIT);
      return 0;
    }
    tango_.push_back(std::move(c));
  } else {
    tango_[index] = std::move(c);
  }
  Resize();
  return 1;
}

int CDicContEdit::InsertTangoInfo(const CTangoInfoEdit& e, uint16_t index) {
  if (index > GetCount()) {
    SetError(DERR_ARG);
    return 0;
  }
  if (GetCount() >= kMaxTango) {
    SetError(DERR_LIMIT);
    return 0;
  }
  auto c = std::make_unique<CTangoInfoEdit>();
  if (!c->Copy(e)) return 0;
  tango_.insert(tango_.begin() + index, std::move(c));
  Resize();
  return 1;
}

// Declares e in the calling function and returns from it on a bad index, so it can stand only once
// per scope and must come before e is used.
#define QIRO_ENTRY_OR_FAIL(i)      \
  CTangoInfoEdit* e = GetTango(i); \
  if (!e) {                        \
    SetError(DERR_ARG);         \
    return 0;                      \
  }

int CDicContEdit::ChgTangoKind(uint16_t index, uint32_t kind) {
  QIRO_ENTRY_OR_FAIL(index);
  int r = e->ChgTangoKind(kind);
  Resize();
  return r;
}

int CDicContEdit::SetTimeInfo(uint16_t index, uint32_t time) {
  QIRO_ENTRY_OR_FAIL(index);
  int r = e->SetTimeInfo(time);
  Resize();
  return r;
}

int CDicContEdit::SetDelHinsi(uint16_t index, uint32_t no) {
  QIRO_ENTRY_OR_FAIL(index);
  int r = e->SetDelHinsi(no);
  Resize();
  return r;
}

int CDicContEdit::SetVisible(uint16_t index) {
  QIRO_ENTRY_OR_FAIL(index);
  int r = e->SetVisible();
  Resize();
  return r;
}

#if QIRO_ENGINE_INVISIBLE_MARKS
int CDicContEdit::SetInvisible(uint16_t index) {
  QIRO_ENTRY_OR_FAIL(index);
  int r = e->SetInvisible();
  Resize();
  return r;
}
#endif

// Comments of an entry with a single part of speech are filed under 0; the caller's number counts
// only when there is more than one. With numbers 3 and 7, no passes through; with just 3, it
// becomes 0.
uint32_t CDicContEdit::CmntNo(uint16_t index, uint32_t no) const {
  const CTangoInfoEdit* e = GetTango(index);
  return e && e->Hinsi().GetHinsiCtr(1) > 1 ? no : 0;
}

int CDicContEdit::SetCmntInfo(const tagCMNTPAC* pac, uint32_t no, uint16_t index) {
  QIRO_ENTRY_OR_FAIL(index);
  int r = e->SetCmntInfo(pac, CmntNo(index, no));
  Resize();
  return r;
}

int CDicContEdit::DeleteCmntInfo(const tagCMNTPAC* pac, uint32_t no, uint16_t index) {
  QIRO_ENTRY_OR_FAIL(index);
  int r = e->DeleteCmntInfo(pac, CmntNo(index, no));
  Resize();
  return r;
}

int CDicContEdit::IsSameCmntExist(const tagCMNTPAC* pac, uint32_t no, uint16_t index) const {
  const CTangoInfoEdit* e = GetTango(index);
  return e ? e->IsSameCmntExist(pac, CmntNo(index, no)) : 0;
}

int CDicContEdit::SetCmntInfo(uint16_t index, const CCmntInfo& cmnt) {
  QIRO_ENTRY_OR_FAIL(index);
  int r = e->SetCmntInfo(cmnt);
  Resize();
  return r;
}

int CDicContEdit::GetCmntInfo(uint16_t index, CCmntInfo& cmnt) const {
  const CTangoInfoEdit* e = GetTango(index);
  return e ? e->GetCmntInfo(cmnt) : 0;
}

int CDicContEdit::AppendCat(uint16_t index, const tagCATGET* pkt, uint32_t flags) {
  QIRO_ENTRY_OR_FAIL(index);
  int r = e->AppendCat(pkt, flags);
  Resize();
  return r;
}

int CDicContEdit::DeleteCat(uint16_t index, const tagTANGO* key, const tagTANGO* partner, const uint8_t* keyCode,
                            const uint8_t* partnerCode) {
  QIRO_ENTRY_OR_FAIL(index);
  int r = e->DeleteCat(key, partner, keyCode, partnerCode);
  Resize();
  return r;
}

int CDicContEdit::MergeCat(uint16_t index, const tagCATGET* pkt, uint32_t flags) {
  QIRO_ENTRY_OR_FAIL(index);
  int r = e->MergeCat(pkt, flags);
  Resize();
  return r;
}

#undef QIRO_ENTRY_OR_FAIL

// Goes through all entries and removes each match in whole or in part: an entry with several parts
// of speech loses just the number asked for and stays, while kAnyNo takes the whole entry. Entries
// with bit 0x40 in flag A are passed over.
int CDicContEdit::DeleteTango(const tagTANGO* t, const tagHYOKIMODE& mode) {
  bool any = false;
  uint32_t i = 0;
  while (i < GetCount()) {
    CTangoInfoEdit& e = *tango_[i];
    if ((e.GetFlagA() & 0x40) || !e.IsSameTango(t, mode, 1, nullptr)) {
      ++i;
      continue;
    }
    any = true;
    if (e.Hinsi().GetHinsiCtr(1) > 1 && t->hinsiNo != kAnyNo) {
      e.SetDelHinsi(t->hinsiNo);
      ++i;
      continue;
    }
    tango_.erase(tango_.begin() + i);
    // The line-up loses the entry's code, if it has one; the codes of later
    // entries are renumbered either way, so they keep naming their entries.
    if (lineup_ && !lineup_->Remove(static_cast<uint16_t>(i))) lineup_->Renumber(static_cast<uint16_t>(i));
  }
  Resize();
  if (!any) {
    SetError(DERR_NOTFOUND);
    return 0;
  }
  return 1;
}

int CDicContEdit::AppendNew(const tagTANGO* t, uint32_t time, const CCmntInfo* cmnt) {
  if (GetCount() >= kMaxTango) {
    SetError(DERR_LIMIT);
    return -1;
  }
  auto e = std::make_unique<CTangoInfoEdit>();
  if (!e->SetTangoInfo(t)) return -1;
  if (time) e->SetTimeInfo(time);
  if (cmnt) e->SetCmntInfo(*cmnt);
  tango_.push_back(std::move(e));
  int index = static_cast<int>(GetCount() - 1);
  // Done after the push so that the code names an existing entry; the new word goes to the head of
  // the line-up. A record without a line-up does not get one here.
  if (flags_ & F_LINEUP) SetLineupInfo(static_cast<uint16_t>(index), 0);
  Resize();
  return index;
}

// Chooses among three ways. If the new word already exists, that entry is brought back, or the
// call fails as a duplicate, and the old word is then deleted. If it does not, an old entry with
// one part of speech is changed in place. Otherwise the old number is taken out and the new word
// appended as its own entry, because kind and spelling belong to the whole entry.
int CDicContEdit::ChangeTango(const tagTANGO* oldT, const tagTANGO* newT, const tagHYOKIMODE& mode, uint32_t time) {
  if (!oldT || !newT || !oldT->hyoki || !newT->hyoki) {
    SetError(DERR_ARG);
    return 0;
  }
  uint16_t oi = 0;
  if (!IsSameTangoExist(oldT, mode, oi, 1, nullptr)) {
    SetError(DERR_NOTFOUND);
    return 0;
  }
  CTangoInfoEdit* olde = tango_[oi].get();
  uint32_t n = olde->Hinsi().GetHinsiCtr(0);
  CCmntInfo saved;
  bool haveSaved = false;
  if (olde->IsCmntInfoExist(n > 1 ? oldT->hinsiNo : 0)) {
    olde->GetCmntInfo(saved);
    saved.CheckAndDeleteCmntInfo(oldT->hinsiNo);
    haveSaved = saved.GetCount() > 0;
  }
  std::u16string oh(oldT->hyoki, KeyLength(oldT->hyoki, 65)), nh(newT->hyoki, KeyLength(newT->hyoki, 65));
  bool differ = oh != nh || oldT->hinsiNo != newT->hinsiNo;
  if (differ) {
    uint16_t ni = 0;
    if (IsSameTangoExist(newT, mode, ni, 1, nullptr)) {
      CTangoInfoEdit* ne = tango_[ni].get();
      int target = ni;
      if (ne->Hinsi().IsInvisible()) {
        ne->SetVisible();
        ne->ChgTangoKind(newT->kind);
        if (time) ne->SetTimeInfo(time);
      } else if ((ne->GetFlagA() & 0x40) || IsDeleted(ni)) {
        if (!(ne->GetFlagA() & 0x40) && !IsDeleted(ni)) {
          SetError(DERR_DUPLICATE);
          return 0;
        }
        // An entry with a single number can be revived whole. With more numbers that would bring
        // back the others too, so only the wanted one is taken out and appended as a fresh entry.
        if (ne->Hinsi().GetHinsiCtr(1) < 2) {
          if (ne->GetFlagA() & 0x40) {
            ne->SetLrnToAppend(2);
            if (time) ne->SetTimeInfo(time);
          } else {
            SetUndelete(ni);
          }
        } else {
          if (GetCount() >= kMaxTango) {
            SetError(DERR_LIMIT);
            return 0;
          }
          ne->SetDelHinsi(newT->hinsiNo);
          target = AppendNew(newT, time, nullptr);
          if (target < 0) return 0;
        }
      } else {
        SetError(DERR_DUPLICATE);
        return 0;
      }
      // Attached after the revival, since SetUndelete clears the user comments, and before the
      // delete, which can shift indexes: with the old word at 0, target 3 becomes 2.
      if (haveSaved) tango_[target]->SetCmntInfo(saved);
      Resize();
      return DeleteTango(oldT, mode);
    }
    if (n < 2) {
      if (!olde->ChgHyoki(oldT->yomi, newT->hyoki) || !olde->ChgHinsiNo(newT->hinsiNo)) {
        Resize();
        return 0;
      }
      if (olde->GetTangoKind() != newT->kind) olde->ChgTangoKind(newT->kind);
      olde->DeleteKugiriInfo();
      Resize();
      return 1;
    }
  } else if (n < 2) {
    olde->ChgTangoKind(newT->kind);
    Resize();
    return 1;
  }
  // Tested before the number is taken out; a full record would otherwise lose the old word and
  // gain nothing.
  if (GetCount() >= kMaxTango) {
    SetError(DERR_LIMIT);
    return 0;
  }
  olde->SetDelHinsi(oldT->hinsiNo);
  if (AppendNew(newT, time, haveSaved && saved.GetCount() >= 2 ? &saved : nullptr) < 0) return 0;
  Resize();
  return 1;
}

// ---- searches ----------------------------------------------------------

int CDicContEdit::IsSameTangoExist(const uint8_t* yomi, const CTangoInfoEdit& e, const tagHYOKIMODE& mode,
                                   uint16_t& index, int excludeDeleted) const {
  // index is both the starting point and the result, so a caller can go on with index + 1. No
  // match gives -1 and leaves it alone; other values come from Compare.
  for (uint32_t i = index; i < GetCount(); ++i) {
    int r = tango_[i]->Compare(yomi, e, mode, excludeDeleted);
    if (r != -1) {
      index = static_cast<uint16_t>(i);
      return r;
    }
  }
  return -1;
}

int CDicContEdit::IsSameTangoExist(const tagTANGO* t, const tagHYOKIMODE& mode, uint16_t& index, int excludeDeleted,
                                   int* sameKind) const {
  for (uint32_t i = index; i < GetCount(); ++i) {
    if (tango_[i]->IsSameTango(t, mode, excludeDeleted, sameKind)) {
      index = static_cast<uint16_t>(i);
      return 1;
    }
  }
  return 0;
}

int CDicContEdit::IsSameUserTangoExist(const uint8_t* yomi, const CTangoInfoEdit& e, const tagHYOKIMODE& mode,
                                       uint16_t& index, uint16_t limit) const {
  // Searches only what comes before limit. With a line-up that means the positions ahead of
  // limit's own: for codes 3, 0, 5 and limit 5, entries 3 and 0 are compared. If limit is not in
  // the line-up, the whole of it is searched. The low ten bits of a code are the entry index.
  if (lineup_) {
    uint32_t end = lineup_->GetIndex(limit);
    if (end == kLineupNone) end = lineup_->GetCount();
    for (uint32_t p = 0; p < end; ++p) {
      uint32_t i = lineup_->Get(p) & 0x3FF;
      if (i < GetCount() && tango_[i]->Compare(yomi, e, mode, 0) == 0) {
        index = static_cast<uint16_t>(i);
        return 1;
      }
    }
    return 0;
  }
  for (uint32_t i = 0; i < limit && i < GetCount(); ++i) {
    if (tango_[i]->Compare(yomi, e, mode, 0) == 0) {
      index = static_cast<uint16_t>(i);
      return 1;
    }
  }
  return 0;
}

// The result is 0 for found, 6 for a kind mismatch, 3 for a known spelling without the part of
// speech and 4 for an unknown spelling. Slots in found are set but not cleared, so the caller must
// zero the array first; the wildcard count is taken from it.
int CDicContEdit::SearchWord(const tagTANGO* t, uint8_t* found, uint32_t* foundCount, int wide,
                             const tagHYOKIMODE& mode, int* result) const {
  if (!t || !t->hyoki || !found || !foundCount || !result) {
    SetError(DERR_ARG);
    return 0;
  }
  // The caller's flag array holds 70 entries when wide, else 42; numbers
  // beyond it are never written.
  const uint32_t bound = wide ? 70 : 42;
  std::u16string want(t->hyoki, KeyLength(t->hyoki, 65));
  bool matched = false, kindMismatch = false;
  for (const auto& e : tango_) {
    char16_t buf[CTangoInfoEdit::kMaxHyoki + 1];
    uint32_t okuri = 0;
    if (!e->GetHyoki(t->yomi, buf, mode, okuri) || want != buf) continue;
    matched = true;
    bool kindOk = (e->GetTangoKind() & t->kind) != 0;
    uint32_t n = e->Hinsi().GetHinsiCtr(1);
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t no = e->Hinsi().GetHinsiNo(k, 1);
      if (t->hinsiNo != kAnyNo) {
        if (no != t->hinsiNo) continue;
        if (kindOk) {
          if (no >= 1 && no <= bound) found[no - 1] = 1;
          *foundCount = 1;
          *result = 0;
        } else {
          *result = 6;
        }
        return 1;
      }
      if (kindOk) {
        if (no >= 1 && no <= bound) found[no - 1] = 1;
      } else {
        kindMismatch = true;
      }
    }
  }
  if (t->hinsiNo == kAnyNo) {
    uint32_t c = 0;
    for (uint32_t i = 0; i < bound; ++i)
      if (found[i]) ++c;
    *foundCount = c;
    *result = c ? 0 : kindMismatch ? 6 : matched ? 3 : 4;
  } else {
    *result = matched ? 3 : 4;
  }
  return 1;
}

int CDicContEdit::IsDeleted(uint16_t index) const {
  if (!lineup_) return 0;
  uint32_t p = lineup_->GetIndex(index);
  return p != kLineupNone && (lineup_->Get(p) & kLineupDeleted) ? 1 : 0;
}

int CDicContEdit::SetUndelete(uint16_t index) {
  if (!lineup_ || !GetTango(index)) return 0;
  tango_[index]->DeleteUserCmnt();
  lineup_->Undelete(index);
  Resize();
  return 1;
}

int CDicContEdit::SetDeleted(uint16_t index) {
  if (!GetTango(index)) return 0;
  if (!lineup_) {
    lineup_ = std::make_unique<CLineupInfo>();
    flags_ |= F_LINEUP;
    // All entries are listed in stored order, not just the deleted one, because a search that
    // follows the line-up sees only what it lists.
    for (uint32_t i = 0; i < GetCount(); ++i) lineup_->Add(static_cast<uint16_t>(i));
  } else if (lineup_->GetIndex(index) == kLineupNone) {
    lineup_->Add(index);
  }
  lineup_->Delete(index);
  Resize();
  return 1;
}

int CDicContEdit::SetLineupInfo(uint16_t code, uint32_t pos) {
  if (lineup_) {
    if (lineup_->GetIndex(code) != kLineupNone)
      lineup_->Move(pos, code);
    else
      lineup_->Insert(pos, code);
  } else {
    lineup_ = std::make_unique<CLineupInfo>();
    flags_ |= F_LINEUP;
    lineup_->Insert(0, code);
  }
  Resize();
  return 1;
}

int CDicContEdit::CheckKohoMax(const uint8_t* yomi) const {
  if (GetCount() >= 300) return 0;
  uint32_t n = 0;
  while (yomi && n < 255 && yomi[n]) ++n;
  int64_t sum = 0;
  for (const auto& e : tango_) sum += e->GetHyokiSize(yomi);
  // Each byte of the reading takes four from a budget of 1200, so a 5-byte reading leaves 1180.
  // The summed spellings must stay below that, and the record below 300 entries.
  return sum < 1200 - 4 * int64_t(n) ? 1 : 0;
}

// ---- dependency learning ---------------------------------------------------

int CDicContEdit::LrnKakari(const tagDICGET* p, uint8_t key) {
  if (!p || !p->kakari) {
    SetError(DERR_ARG);
    return 0;
  }
  uint8_t anl[19] = {};
  std::memcpy(anl + 13, p->kakari + 1, 6);
  CDicHinsi h;
  kakari_[2] = kakari_[3] = 0;
  if (h.SetHinsiAnl(anl)) h.GetHinsiKgr(kakari_ + 2);
  kakari_[0] = p->kakari[0];
  kakari_[1] = p->kakari[5];
  kakari_[4] = key;
  flags_ |= F_KAKARI;
  Resize();
  return 1;
}

int CDicContEdit::LrnKakari(const tagTANGO* t) {
  if (!t) {
    SetError(DERR_ARG);
    return 0;
  }
  CDicHinsi h;
  std::memset(kakari_, 0, sizeof kakari_);
  if (h.SetHinsiNo(t->hinsiNo)) h.GetHinsiKgr(kakari_ + 2);
  flags_ |= F_KAKARI;
  Resize();
  return 1;
}

int CDicContEdit::GetKakari(tagDICGET* p, uint16_t key) const {
  if (!p) return 0;
  p->status = 0;
  // Only the low byte of key is compared, so 0x0141 matches a stored 0x41. Having nothing learned
  // is not an error: the call returns 1 with status 0.
  if (!(flags_ & F_KAKARI) || kakari_[4] != (key & 0xFF) || !p->kakari) return 1;
  uint8_t anl[19] = {};
  CDicHinsi h;
  if (h.SetHinsiKgr(kakari_ + 2)) h.GetHinsiAnl(anl, 0);
  std::memcpy(p->kakari, anl + 12, 7);
  // Byte 0 comes from the stored record, not from the rebuilt analysis. Byte 5 does so only when
  // the analysis leaves both 5 and 6 empty.
  p->kakari[0] = kakari_[0];
  if (p->kakari[5] == 0 && p->kakari[6] == 0 && kakari_[1]) p->kakari[5] = kakari_[1];
  p->status = 1;
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
