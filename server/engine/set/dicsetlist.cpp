/*
 * Merges the ordered listings of a set's members into one walk over readings. Each step moves the
 * members that stood at the last reading, notes their new positions in m_slot, and lets
 * CompareYomi pick the next reading and mark in m_standing who stands there. The words of that
 * reading are then collected in m_pList, from one member's own listing or from the set's line-up
 * when several share it, and m_dwPos walks through them. GetListStart has to come before GetList,
 * because GetList moves only members already marked as standing.
 */
#include "set/dicsetlist.h"

#include <cstring>
#include <new>
#include <vector>

#include "set/dicset.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "storage/dicbytes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

namespace {

// Statuses -1 and -2 as they look once Take has cast them to unsigned; IsFinished accepts both.
constexpr uint32_t kEnd = 0xFFFFFFFFu;
constexpr uint32_t kEndToo = 0xFFFFFFFEu;

// The target must hold 36 bytes. It is cleared first, so a short key keeps no tail of a longer one
// before it, and a null source gives an empty key.
void CopyKey(uint8_t* dst, const uint8_t* src) {
  std::memset(dst, 0, 36);
  if (src) std::memcpy(dst, src, KeyLength(src, kMaxYomiLen + 1));
}

}  // namespace

CDicSetList::CDicSetList() : m_slot{}, m_dwCurrent(kMerged), m_standing{}, m_dwPos(0) {}

CDicSetList::~CDicSetList() = default;

int CDicSetList::Init(CDicSet&) {
  // A zeroed status is not a finished one, so every available member counts as open again.
  std::memset(m_slot, 0, sizeof m_slot);
  std::memset(m_standing, 0, sizeof m_standing);
  m_dwCurrent = kMerged;
  m_dwPos = 0;
  // The list object stays for the next walk; only its words go.
  if (m_pList) m_pList->Init();
  return 1;
}

int CDicSetList::IsDicFileAvailable(CDicSet& set, uint32_t slot) const {
  if (slot == kUserSlot) return set.GetDic(kUserSlot) != nullptr;
  return slot < kSystemSlots && set.GetDic(slot) != nullptr && set.GetUse(slot) != 0;
}

bool CDicSetList::IsFinished(uint32_t slot) const {
  return m_slot[slot].status == kEnd || m_slot[slot].status == kEndToo;
}

// A set without available members counts as finished, so its first step already reports the end of
// the walk.
int CDicSetList::CheckSearchingEnd(CDicSet& set) const {
  for (uint32_t s = 0; s < kSetSlots; ++s)
    if (IsDicFileAvailable(set, s) && !IsFinished(s)) return 0;
  return 1;
}

void CDicSetList::Take(CDicSet& set, uint32_t slot, const tagSRCHPAC* pac, int status, uint32_t progress) {
  Slot& sl = m_slot[slot];
  sl.status = uint32_t(status);
  sl.percent = progress;
  // A finished member is left out of the comparison from here on, but still counts with 100 in the
  // mean progress.
  if (IsFinished(slot)) {
    CopyKey(sl.yomi, pac->search->start);
    sl.hasWords = 0;
    sl.percent = 100;
  } else {
    // A member between blocks stands at its listing key without words there:
    // forwards the next block's first reading, backwards the last reading the
    // block below can hold. Standing lower (at that block's first reading)
    // would let the other members hand out readings above the member's own.
    CopyKey(sl.yomi, set.GetDic(slot)->GetListKey());
    sl.hasWords = status == kListDelivered ? 1 : 0;
  }
}

// Picks the lowest slot whose position no other open member precedes, then marks every member at
// the same position. Going forwards with slot 0 at reading B and slots 3 and 15 both at reading A
// with words, slot 3 is chosen and slot 15 joins it: both are marked, m_dwCurrent becomes kMerged
// and the result is 1. If slot 15 had no words at A, it would be chosen alone and slot 3 would
// wait.
int CDicSetList::CompareYomi(CDicSet& set, int backward, int& sameFlag) {
  std::memset(m_standing, 0, sizeof m_standing);
  auto open = [&](uint32_t s) { return IsDicFileAvailable(set, s) && !IsFinished(s); };
  // Whether j's position comes before i's in the listing direction.
  auto before = [&](uint32_t j, uint32_t i) {
    const int c = CompareKeys(m_slot[j].yomi, m_slot[i].yomi, sizeof m_slot[i].yomi);
    if (c != 0) return backward ? c > 0 : c < 0;
    // At one reading the positions without words go first, in both
    // directions: such a member stands at a listing key, and its next step
    // may deliver that very reading, which then joins the others' words there.
    return m_slot[j].hasWords == 0 && m_slot[i].hasWords == 1;
  };
  uint32_t chosen = kMerged;
  for (uint32_t i = 0; i < kSetSlots && chosen == kMerged; ++i) {
    if (!open(i)) continue;
    bool beaten = false;
    for (uint32_t j = 0; j < kSetSlots && !beaten; ++j) beaten = j != i && open(j) && before(j, i);
    if (!beaten) chosen = i;
  }
  m_dwCurrent = chosen;
  // Here kMerged means that no member is open, and the result is 0; after a merge the same value
  // comes with result 1.
  if (chosen == kMerged) return 0;
  bool merged = false;
  for (uint32_t j = 0; j < kSetSlots; ++j) {
    if (j == chosen || !open(j) || m_slot[j].hasWords != m_slot[chosen].hasWords ||
        CompareKeys(m_slot[j].yomi, m_slot[chosen].yomi, sizeof m_slot[j].yomi) != 0)
      continue;
    sameFlag = int(m_slot[j].hasWords);
    m_dwCurrent = kMerged;
    m_standing[j] = m_standing[chosen] = 1;
    merged = true;
  }
  if (!merged) m_standing[chosen] = 1;
  return merged ? 1 : 0;
}

int CDicSetList::GetListStart(CDicSet& set, tagSRCHPAC* pac, tagTANGO* t, uint32_t& flags, uint32_t* count,
                              uint32_t* percent, const CDicProperty& prop, int& status, tagKGRINF* kgr,
                              tagCATGET* cat) {
  if (pac == nullptr || pac->search == nullptr || pac->hinsiMask == nullptr || percent == nullptr)
    return SetError(DERR_ARG);
  for (uint32_t s = 0; s < kSetSlots; ++s) {
    if (!IsDicFileAvailable(set, s)) continue;
    // Each member gets its own copy of the flags, so a change one member makes reaches neither the
    // next member nor the caller.
    uint32_t f = flags, progress = 0;
    int st = kListEnd;
    if (!set.GetDic(s)->GetListRecord(pac, f, &progress, st)) return 0;
    Take(set, s, pac, st, progress);
  }
  return Deliver(set, pac, t, flags, count, percent, prop, status, kgr, cat);
}

int CDicSetList::GetList(CDicSet& set, tagSRCHPAC* pac, tagTANGO* t, uint32_t& flags, uint32_t* count,
                         uint32_t* percent, const CDicProperty& prop, int& status, tagKGRINF* kgr, tagCATGET* cat) {
  if (pac == nullptr || pac->search == nullptr || pac->hinsiMask == nullptr || percent == nullptr)
    return SetError(DERR_ARG);
  // The members go on from where they stand; none starts over.
  tagSRCHPAC on = *pac;
  // Set in a copy, so the caller's request keeps its own mode.
  on.mode = 1;
  for (uint32_t s = 0; s < kSetSlots; ++s) {
    // Members not standing at the last reading keep their position: it is still to be handed out,
    // and moving them would lose its words.
    if (!m_standing[s] || !IsDicFileAvailable(set, s) || IsFinished(s)) continue;
    uint32_t f = flags, progress = 0;
    int st = kListEnd;
    if (!set.GetDic(s)->GetListRecord(&on, f, &progress, st)) return 0;
    Take(set, s, pac, st, progress);
  }
  return Deliver(set, pac, t, flags, count, percent, prop, status, kgr, cat);
}

int CDicSetList::Deliver(CDicSet& set, tagSRCHPAC* pac, tagTANGO* t, uint32_t& flags, uint32_t* count,
                         uint32_t* percent, const CDicProperty& prop, int& status, tagKGRINF* kgr, tagCATGET* cat) {
  // The old words go before anything else is decided, so a step that ends without words leaves
  // nothing for GetListOnly to deliver.
  if (m_pList) m_pList->Init();
  m_dwPos = 0;
  if (count) *count = 0;
  if (CheckSearchingEnd(set)) {
    // Marking the available members does not restart them: GetList skips finished ones, so a
    // further step reports the end again.
    for (uint32_t s = 0; s < kSetSlots; ++s) m_standing[s] = IsDicFileAvailable(set, s) ? 1 : 0;
    m_dwCurrent = kMerged;
    *percent = 100;
    status = kListEnd;
    return 1;
  }
  int same = 0;
  const bool merged = CompareYomi(set, (flags & kListBackward) ? 1 : 0, same) != 0;
  // A lone member is checked through its own slot, a merged group through the flag its members
  // share. The test against kMerged keeps that value from being used as an index when no member
  // was chosen.
  const bool words = merged ? same != 0 : m_dwCurrent != kMerged && m_slot[m_dwCurrent].hasWords != 0;
  if (!words) {
    *percent = 0;
    status = kNothingHere;
    return 1;
  }
  const int made = merged ? MakeListImage(set, pac->hinsiMask, flags, count, prop)
                          : TakeMemberImage(set, m_dwCurrent, pac->hinsiMask, flags, count, prop);
  if (!made) return 0;
  // Words can exist at the reading and still all be dropped by the masks and flags. The standing
  // marks stay, so the next GetList moves on from here.
  if (m_pList->GetCount() == 0) {
    *percent = 0;
    status = kNothingHere;
    return 1;
  }
  *percent = GetPercent(set);
  return First(t, flags, status, kgr, cat);
}

int CDicSetList::First(tagTANGO* t, uint32_t& flags, int& status, tagKGRINF* kgr, tagCATGET* cat) {
  // The plain read moves m_dwPos on by itself; the category read leaves that to NextTango.
  return (flags & kListCategory) ? GetListKyoki(t, cat, status) : GetListTango(t, kgr, flags, status);
}

int CDicSetList::TakeMemberImage(CDicSet& set, uint32_t slot, const uint8_t* hinsiMask, uint32_t& flags,
                                 uint32_t* count, const CDicProperty& prop) {
  CDicFile* f = set.GetDic(slot);
  int st = 0;
  // The member's record may have been read for another reading since its listing stood here.
  if (!f->GetCont(m_slot[slot].yomi, st, set.HoldsRecord(slot, m_slot[slot].yomi) ? 0 : 1)) return 0;
  // The member works on a copy of the flags; the caller's flags still decide below whether
  // categories are fetched.
  uint32_t fl = flags;
  if (!f->MakeListImage(hinsiMask, fl, nullptr, prop.GetHyokiMode(), st)) return 0;
  if (!m_pList) {
    m_pList.reset(new (std::nothrow) CListTango());
    if (!m_pList) return SetError(DERR_NOMEMORY);
  }
  m_pList->SetKey(m_slot[slot].yomi);
  uint8_t yomi[kKeySize + 2] = {};
  char16_t hyoki[CTangoInfoEdit::kMaxHyoki + 1] = {};
  // The buffer is sized only for a category listing; when it is empty, the calls below get a null
  // category pointer.
  std::vector<uint8_t> catBuf((flags & kListCategory) ? kListCatMax : 0);
  for (;;) {
    tagTANGO w{yomi, hyoki, 0, 0};
    tagKGRINF kgr{};
    tagCATGET cat{catBuf.data(), uint32_t(catBuf.size()), 0, 0};
    uint32_t wf = 0;
    int ws = 0;
    if (!f->GetListTangoInfo(&w, &kgr, catBuf.empty() ? nullptr : &cat, wf, ws)) return 0;
    // Any status other than a delivered word ends the member's list and counts as success; only a
    // failed call gives 0.
    if (ws != kListDelivered) break;
    if (!m_pList->Add(&w, (wf & kListKugiri) ? &kgr : nullptr, catBuf.empty() ? nullptr : &cat, wf, 0, 0))
      return SetError(DERR_NOMEMORY);
  }
  if (count) *count = m_pList->GetCount();
  return 1;
}

int CDicSetList::MakeListImage(CDicSet& set, const uint8_t* hinsiMask, uint32_t& flags, uint32_t* count,
                               const CDicProperty& prop) {
  if (hinsiMask == nullptr) return SetError(DERR_ARG);
  // All standing members share one reading, so the first one found supplies the key for the
  // look-up. With nobody standing there is no key, and the call fails.
  uint32_t first = kSetSlots;
  for (uint32_t s = 0; s < kSetSlots && first == kSetSlots; ++s)
    if (m_standing[s]) first = s;
  if (first == kSetSlots) return SetError(DERR_ARG);
  uint8_t yomi[36];
  std::memcpy(yomi, m_slot[first].yomi, sizeof yomi);
  if (!set.GetCont(yomi, prop, 0, 1, m_standing)) return 0;
  if (!m_pList) {
    m_pList.reset(new (std::nothrow) CListTango());
    if (!m_pList) return SetError(DERR_NOMEMORY);
  }
  m_pList->Init();
  m_pList->SetKey(yomi);
  const int front = (flags & kListKugiriOnly) ? 1 : 0;
  // The written form as the listing shows it: okurigana variants are not spelt out here.
  tagHYOKIMODE hm = prop.GetHyokiMode();
  if (hm.okuriMode == 3) hm.okuriMode = 0;
  std::vector<uint8_t> catBuf((flags & kListCategory) ? kListCatMax : 0);

  const CLineupKohoEx& lineup = set.Lineup();
  const uint32_t n = lineup.GetCount();
  for (uint32_t p = 0; p < n;) {
    const uint16_t code = lineup.Get(p);
    const uint32_t here = p;
    // The position moves on before any of the checks below, so each continue goes to the next
    // entry or run and the loop cannot stall.
    const uint32_t next = lineup.GetNextIndex(p);
    p = next == kLineupNone ? n : next;
    // A deleted head hides its whole run (a system word behind a deleted user copy).
    if (code & kLineupDeleted) continue;
    CTangoInfoEdit merged;
    const CTangoInfoEdit* e = nullptr;
    if (code & kLineupRun) {
      if (!set.GetMergeTango(merged, here, 0, nullptr)) return 0;
      e = &merged;
    } else {
      e = set.TangoOf(code);
    }
    if (e == nullptr || (e->GetFlagA() & 0x40) || e->Hinsi().IsInvisible()) continue;
    const uint32_t ak = e->Hinsi().GetAutoKind();
    // A listing limited by kListKugiriOnly drops words of automatic kinds 1, 2 and 7 unless bit
    // 0x08 is set; words of other kinds pass without that bit.
    if ((flags & kListKugiriOnly) && (ak == 1 || ak == 2 || ak == 7) && !(e->GetFlagB() & 0x08)) continue;
    if ((flags & kListCategory) && !(e->GetFlagB() & 0x40)) continue;

    char16_t hyoki[CTangoInfoEdit::kMaxHyoki + 1] = {};
    uint32_t okuri = 0;
    if (!e->GetHyoki(yomi, hyoki, hm, okuri)) continue;
    tagKGRINF kgr{};
    const bool hasKgr = (e->GetFlagB() & 0x08) && e->Kugiri() != nullptr && e->Kugiri()->GetKugiriInfo(&kgr);
    tagCATGET cat{catBuf.data(), uint32_t(catBuf.size()), 0, 0};
    // A word whose category data cannot be read stays in the list, with both lengths set to 0.
    if (!catBuf.empty() && !e->GetInfo(nullptr, &cat)) cat.sysLen = cat.userLen = 0;
    const CDicHinsi& h = e->Hinsi();
    const uint32_t kinds = h.GetHinsiCtr(1);
    // The list gets one entry per wanted part of speech: a word with three, two of them allowed by
    // the mask, is added twice.
    for (uint32_t k = 0; k < kinds; ++k) {
      const uint32_t no = h.GetHinsiNo(k, 1);
      // Numbers start at 1 and the mask at 0, so number 5 is looked up at index 4; 0 has to be
      // refused before the subtraction.
      if (no == 0 || no > kHinsiMaskSize || hinsiMask[no - 1] == 0) continue;
      const uint32_t cmntNo = kinds > 1 ? no : 0;
      uint32_t f = 0;
      if (e->IsCmntInfoExist(cmntNo)) f |= kListUserCmnt;
      if (e->IsSysCmntInfoExist(cmntNo)) f |= kListSysCmnt;
      if (hasKgr) f |= kListKugiri;
      tagTANGO t{yomi, hyoki, no, e->GetTangoKind()};
      if (!m_pList->Add(&t, hasKgr ? &kgr : nullptr, catBuf.empty() ? nullptr : &cat, f, front,
                        IsUserCode(code) ? 1 : 0))
        return SetError(DERR_NOMEMORY);
    }
  }
  // A word stays only if its kind shares one of the low three flag bits: with those bits at 4,
  // kind 4 stays and kind 1 goes. With all three clear, the list ends up empty.
  m_pList->Filter([&](const char16_t*, uint32_t, uint32_t kind, uint32_t f) {
    if ((kind & (flags & 7)) == 0) return false;
    return !(flags & kListUserCmntOnly) || (f & kListUserCmnt) != 0;
  });
  m_dwPos = 0;
  if (count) *count = m_pList->GetCount();
  return 1;
}

// The position moves only after a hit, so asking again at the end, or without a list, keeps giving
// kListExhausted. The result is 1 in either case; the status tells them apart.
int CDicSetList::GetListTango(tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, int& status) {
  status = kListExhausted;
  if (!m_pList || !m_pList->GetAt(m_dwPos, t, kgr, flags)) return 1;
  ++m_dwPos;
  status = kListDelivered;
  return 1;
}

// Without a call to NextTango in between, the same word is read again.
int CDicSetList::GetListKyoki(tagTANGO* t, tagCATGET* cat, int& status) {
  status = kListExhausted;
  if (!m_pList || !m_pList->GetAt(m_dwPos, t, cat)) return 1;
  status = kListDelivered;
  return 1;
}

int CDicSetList::GetListOnly(CDicSet&, tagTANGO* t, uint32_t& flags, int& status, tagKGRINF* kgr, tagCATGET* cat) {
  return First(t, flags, status, kgr, cat);
}

void CDicSetList::NextTango(CDicSet&) { ++m_dwPos; }

uint32_t CDicSetList::GetPercent(CDicSet& set) const {
  uint64_t sum = 0;
  uint32_t n = 0;
  for (uint32_t s = 0; s < kSetSlots; ++s) {
    // An empty stand-alone user slot would distort the mean, so it is skipped when the set reports
    // no user. Members at 40, 75 and 100 give 215 / 3 = 71, rounded down.
    if (!IsDicFileAvailable(set, s) || (s == kUserSlot && set.IsNullUser())) continue;
    sum += m_slot[s].percent;
    ++n;
  }
  return n == 0 ? 100 : uint32_t(sum / n);
}

QIRO_ENGINE_NAMESPACE_END
