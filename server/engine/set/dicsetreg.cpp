// Registering, merging and deleting words of a set. Whatever the set holds
// for the reading, the change lands in the user dictionary's record: a new
// word is appended, a user entry is revived, a system word is copied in, and a
// deleted user copy hides a system word.
#include <cstring>
#include <string>
#include <vector>

#include "set/dicset.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "storage/charconv.h"
#include "storage/dicbytes.h"

// Turns a request to add, merge or delete a word into edits of the user dictionary's record in
// memory, or hands a new word to that dictionary's own append or merge call. Register and
// DeleteWord first run GetCont, which loads the reading's records and builds m_lineup, and then
// judge from the line-up whether the user or a system dictionary holds the word. Line-up codes
// carry an entry number in their low ten bits, with deleted and run flags higher up. After a
// change m_lineup is cleared, so the next lookup rebuilds it. The shorter methods check for a
// usable member and forward the call.
QIRO_ENGINE_NAMESPACE_BEGIN

namespace {

// Segmentation data rides along only when it names a reading.
int AttachKugiri(CTangoInfoEdit& e, const tagKGRINF* kgr) {
  return (kgr && kgr->yomiLen) ? e.SetKugiriInfo(kgr) : 1;
}

// Connection data follows the part of speech the word is registered under.
void FollowRensetsu(CTangoInfoEdit& e, uint32_t hinsiNo) {
  if (e.Hinsi().HasConj() && hinsiNo != kAnyHinsi) e.UpdateRensetsu(nullptr, hinsiNo);
}

}  // namespace

// A null result has already set DERR_USERDIC, so callers return 0 without setting an error of
// their own.
CDicFileUser* CDicSet::WritableUser() {
  if (m_bNullUser || m_pDic[kUserSlot] == nullptr) {
    SetError(DERR_USERDIC);
    return nullptr;
  }
  return GetUserDic();
}

// Builds in out a form of the entry that can be appended to the user record; the source entry is
// left as it is. Fails with DERR_ARG when code names no entry of a found record. The okurigana
// order is stamped only in mode 3 and only when nonzero, and is cut to eight bits.
int CDicSet::GetAppendTango(CTangoInfoEdit& out, uint16_t code, uint32_t okuriMode, uint32_t order) {
  const CTangoInfoEdit* src = TangoOf(code);
  if (src == nullptr) return SetError(DERR_ARG);
  if (!out.MakeAppendTango(*src)) return 0;
  if (okuriMode == 3 && order != 0) out.SetOkuriNarabi(uint8_t(order));
  return 1;
}

int CDicSet::AppendWord(const tagTANGO* t, const CDicProperty& prop, uint32_t value, const uint8_t* hinsiAnl,
                        const tagKGRINF* kugiri, int automatic) {
  return Register(t, prop, value, hinsiAnl, kugiri, automatic, false, 0);
}

int CDicSet::MergeWord(const tagTANGO* t, const CDicProperty& prop, uint32_t value, const uint8_t* hinsiAnl,
                       const tagKGRINF* kugiri, int last) {
  return Register(t, prop, value, hinsiAnl, kugiri, 0, true, last);
}

// Shared body of AppendWord and MergeWord, with three ways through: a word no record holds goes to
// addNew, a user entry is edited in place, and a system word is copied into the user record. The
// last two share the flag update and the single write at the end.
int CDicSet::Register(const tagTANGO* t, const CDicProperty& prop, uint32_t value, const uint8_t* hinsiAnl,
                      const tagKGRINF* kugiri, int automatic, bool merge, int last) {
  if (t == nullptr || t->yomi == nullptr || t->hyoki == nullptr) return SetError(DERR_ARG);
  if (!CheckKey(t->yomi) || !CheckWord(t->hyoki)) return 0;
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  // Mode 0 admits only members whose mode mask is 0. The last argument clears the line-up, so the
  // searches below never work on one left by an earlier lookup.
  if (!GetCont(t->yomi, prop, 0, 1)) return 0;
  const tagHYOKIMODE& hm = prop.GetHyokiMode();

  CTangoInfoEdit e;
  if (!e.SetTangoInfo(t)) return 0;
  if (automatic && !merge) e.SetAutoLrn();
  if (hinsiAnl && !e.SetHinsiAnl(hinsiAnl)) return 0;
  auto addNew = [&](uint32_t flags) {
    if (!AttachKugiri(e, kugiri)) return 0;
    const int r = merge ? user->MergeWord(t->yomi, e, hm, flags, last) : user->AppendWord(t->yomi, e, hm, flags);
    m_lineup.Init();
    return r;
  };

  bool anyRecord = false;
  for (uint32_t s = 0; s < kSetSlots; ++s) anyRecord = anyRecord || m_dwFound[s];
  // When no member has a record for the reading, value is not passed on. It is passed further
  // down, where records exist but none holds this word.
  if (!anyRecord) return addNew(0);

  uint32_t pos = 0;
  bool visible = false;
  // Two searches are needed. This one walks the line-up and skips deleted candidates, so it finds
  // what a user would be offered; the next one asks the records themselves and can also turn up a
  // deleted or hidden entry, which must be revived rather than appended twice.
  if (SearchSameTango(t, hm, pos, 1)) {
    const CTangoInfoEdit* f = TangoOf(m_lineup.Get(pos));
    visible = f && !f->Hinsi().IsInvisible();
  }
  uint16_t found = Code(0, 0);
  const bool inRecords = SearchSameTango(t->yomi, e, hm, found, 1) != -1;
  if (!inRecords && !visible) return addNew(value);

  uint16_t code = found;
  if (visible) {
    code = m_lineup.Get(pos);
  } else {
    // The line-up may link the match to another code that stands for it in learning; 0xFFFF means
    // there is none and the match itself is used.
    const uint16_t tgt = m_lineup.GetLrnTgt(found);
    if (tgt != 0xFFFF) code = tgt;
  }
  const CTangoInfoEdit* cur = TangoOf(code);
  if (cur == nullptr) return SetError(DERR_ARG);
  const uint32_t at = m_lineup.GetIndex(code);
  // The rules of a registration meeting its word again are the user
  // dictionary's; how the set applies them differs, as RevivalOf says.
  CDicFileUser::Revival again = CDicFileUser::RevivalOf(*cur, (code & kLineupDeleted) != 0);
  // The mark is kept only for an entry that is in the line-up and has no follower in its run.
  again.mark = again.mark && at != kLineupNone && !(m_lineup.Get(at) & kLineupRun);
  const bool deleted = again.deleted, invisible = again.hidden, markOnly = again.mark;

  CDicRecord& rec = user->GetRecord();
  // From here on the record in memory is being edited: a failure drops it so
  // that no later write can store half of this registration.
  auto fail = [&]() {
    rec.Init();
    m_lineup.Init();
    return 0;
  };
  // A plain registration renews the entry's time; a merge does so only for kind 2.
  const bool renewTime = !merge || t->kind == 2;

  if (IsUserCode(code)) {
    const uint16_t i = code & 0x3FF;
    if (invisible && !rec.Cont().SetVisible(i)) return fail();
    if (deleted) {
      rec.Cont().SetUndelete(i);
      // The user entries of the same run come back with it.
      for (uint32_t p = at; p != kLineupNone && p + 1 < m_lineup.GetCount() && (m_lineup.Get(p) & kLineupRun); ++p) {
        const uint16_t next = m_lineup.Get(p + 1);
        // Stops at the first system code, since only user entries live in the record being edited.
        // In a run of user 2, user 5 and a system word, entries 2 and 5 are undeleted and the loop
        // ends there.
        if (!IsUserCode(next)) break;
        rec.Cont().SetUndelete(next & 0x3FF);
      }
    }
    if (!rec.SetLineupInfo(i, 0)) return fail();
    const CTangoInfoEdit* now = rec.Cont().GetTango(i);
    if (now && now->Hinsi().HasConj()) {
      // The connection data is changed on a copy and then stored back under the same number, so
      // the entry in the record is replaced in one step.
      CTangoInfoEdit upd;
      if (!upd.Copy(*now)) return fail();
      FollowRensetsu(upd, t->hinsiNo);
      if (!rec.SetTangoInfo(upd, i)) return fail();
    }
    if (renewTime && !user->ChgTimeInfo(i)) return fail();
    if ((deleted || invisible) && !rec.ChgTangoKind(i, t->kind)) return fail();
    if (markOnly && !rec.SetLrnToAppend(i, t->kind)) return fail();
    const CTangoInfoEdit* kept = rec.Cont().GetTango(i);
    if (!merge && kept && t->hinsiNo != kAnyHinsi && kept->Hinsi().GetHinsiCtr(1) > 1) {
      // Narrows a word with several parts of speech to the one named: with 1, 5 and 9 held and 5
      // registered, 1 and 9 are deleted. The numbers are collected first because each deletion may
      // change the list being read.
      std::vector<uint32_t> others;
      for (uint32_t k = 0, n = kept->Hinsi().GetHinsiCtr(1); k < n; ++k) {
        const uint32_t no = kept->Hinsi().GetHinsiNo(k, 1);
        if (no != 0 && no != t->hinsiNo) others.push_back(no);
      }
      for (uint32_t no : others)
        if (!rec.Cont().SetDelHinsi(i, no)) return fail();
    }
  } else {
    // The record is still unedited at this point, so this return and the next ones need no fail();
    // that starts with SetTangoInfo.
    if (rec.Cont().GetCount() >= CDicContEdit::kMaxTango) return SetError(DERR_LIMIT);
    CTangoInfoEdit copy;
    if (!GetAppendTango(copy, code, 0, 0)) return 0;
    FollowRensetsu(copy, t->hinsiNo);
    if (copy.Hinsi().IsInvisible() || copy.Hinsi().IsColloquial()) {
      copy.SetVisible();
      copy.ChgTangoKind(t->kind);
    }
    if (!AttachKugiri(copy, kugiri)) return 0;
    if (!rec.SetTangoInfo(copy)) return fail();
    // The copy was appended, so its number is the count less one.
    const uint16_t n = uint16_t(rec.Cont().GetCount() - 1);
    if (!rec.SetLineupInfo(n, 0)) return fail();
    if (renewTime && !user->ChgTimeInfo(n)) return fail();
  }

  // Keeps the top three bits of the record flag and takes the low five from value: flag 0xA3 with
  // value 0x07 becomes 0xA7.
  rec.m_byFlag = uint8_t((rec.m_byFlag & 0xE0) | (value & 0x1F));
  if (!user->WriteRecord(t->yomi)) return fail();
  m_lineup.Init();
  // The error is set even though the record was written. The return value tells the cases apart: 1
  // if hinsiAnl was given or something was revived or marked, 0 for a word that was already there
  // as it stands.
  dSetLastError(DERR_DUPLICATE);
  return (hinsiAnl || again.Any()) ? 1 : 0;
}

// Reports through status, while the return value only tells whether the lookup worked: 0 is a
// match, 3 the word without a fitting part of speech, 4 no such word, 5 no record for the reading,
// 6 a match of another kind only. The caller must clear flags beforehand, as they are only set
// here and then counted. count is written only on a match.
int CDicSet::SearchWord(const tagTANGO* t, uint8_t* flags, uint32_t* count, int wide, const CDicProperty& prop,
                        int& status) {
  status = 0;
  if (t == nullptr || t->yomi == nullptr || t->hyoki == nullptr || flags == nullptr || count == nullptr)
    return SetError(DERR_ARG);
  if (!GetCont(t->yomi, prop, 0, 0)) return 0;
  bool anyRecord = false;
  for (uint32_t s = 0; s < kSetSlots; ++s) anyRecord = anyRecord || m_dwFound[s];
  if (!anyRecord) {
    status = 5;
    return 1;
  }
  const tagHYOKIMODE& hm = prop.GetHyokiMode();
  const uint32_t slots = wide ? 70 : 42;
  bool written = false, otherKind = false;
  const int walked = ForSameWord(t, hm, [&](const CTangoInfoEdit& e) {
    written = true;
    const bool sameKind = (e.GetTangoKind() & t->kind) != 0;
    for (uint32_t k = 0, n = e.Hinsi().GetHinsiCtr(1); k < n; ++k) {
      const uint32_t no = e.Hinsi().GetHinsiNo(k, 1);
      // Part-of-speech numbers start at 1 and index flags as no - 1, so 0 and numbers beyond the
      // table must be dropped before the write. Number 50 is ignored in the 42-slot form and lands
      // in flags[49] in the wide one.
      if (no == 0 || no > slots) continue;
      if (t->hinsiNo != kAnyHinsi) {
        if (no != t->hinsiNo) continue;
        if (!sameKind) {
          status = 6;
        } else {
          flags[no - 1] = 1;
          *count = 1;
          status = 0;
        }
        // With a named part of speech the first candidate that has it settles the answer, even
        // when its kind does not fit.
        return true;
      }
      if (sameKind)
        flags[no - 1] = 1;
      else
        otherKind = true;
    }
    return false;
  });
  if (walked < 0) return 0;
  if (walked > 0) return 1;
  if (t->hinsiNo == kAnyHinsi) {
    uint32_t m = 0;
    for (uint32_t k = 0; k < slots; ++k) m += flags[k] ? 1 : 0;
    if (m > 0) {
      *count = m;
      status = 0;
      return 1;
    }
    if (otherKind) {
      status = 6;
      return 1;
    }
  }
  status = written ? 3 : 4;
  return 1;
}

// Removes the word from the learning store, when there is one, and then from the user record. A
// word found in the store alone still counts as deleted, which is what notFound decides.
int CDicSet::DeleteWord(const tagTANGO* t, const CDicProperty& prop, uint16_t mode) {
  if (t == nullptr || t->yomi == nullptr || t->hyoki == nullptr) return SetError(DERR_ARG);
  CTmpAutoIndex* store = m_pTmpAuto ? m_pTmpAuto->Index() : nullptr;
  const bool inStore = store && store->DeleteTango(t) == 1;
  auto notFound = [&]() { return inStore ? 1 : SetError(DERR_NOTFOUND); };
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  if (!GetCont(t->yomi, prop, mode, 1)) return 0;
  bool anyRecord = false;
  for (uint32_t s = 0; s < kSetSlots; ++s) anyRecord = anyRecord || m_dwFound[s];
  if (!anyRecord) return notFound();

  const tagHYOKIMODE& hm = prop.GetHyokiMode();
  CDicRecord& rec = user->GetRecord();
  auto fail = [&]() {
    rec.Init();
    m_lineup.Init();
    return 0;
  };
  // Deletes user entry i: all of it, or only the named part of speech of a word that has several.
  auto deleteEntry = [&](uint16_t i) {
    const CTangoInfoEdit* e = rec.Cont().GetTango(i);
    if (e == nullptr) return 0;
    // A word with parts of speech 5 and 9 loses only 9 when 9 is named; with a single one left, or
    // none named, the whole entry goes.
    if (t->hinsiNo == kAnyHinsi || e->Hinsi().GetHinsiCtr(1) < 2) return rec.Cont().SetDeleted(i);
    return rec.Cont().SetDelHinsi(i, t->hinsiNo);
  };
  bool any = false;
  for (uint32_t p = 0; p < m_lineup.GetCount();) {
    const uint16_t c = m_lineup.Get(p);
    // The next position is taken before the body runs, so each continue moves on. Steps go from
    // run to run, so only the first code of a run is tested.
    const uint32_t next = m_lineup.GetNextIndex(p);
    p = next == kLineupNone ? m_lineup.GetCount() : next;
    if (c & kLineupDeleted) continue;
    const CTangoInfoEdit* e = TangoOf(c);
    if (e == nullptr || !e->IsSameTango(t, hm, 1, nullptr)) continue;
    if (IsUserCode(c)) {
      if (!deleteEntry(c & 0x3FF)) return fail();
    } else {
      // A deleted user copy hides the system word.
      CTangoInfoEdit copy;
      // Until an entry has been changed, a failure can leave the loaded record alone; after that
      // it must be dropped so that half a deletion is never written.
      if (!GetAppendTango(copy, c, 0, 0)) return any ? fail() : 0;
      if (rec.Cont().GetCount() >= CDicContEdit::kMaxTango) {
        if (any) rec.Init();
        m_lineup.Init();
        return SetError(DERR_LIMIT);
      }
      if (!AddHidingCopy(rec, copy, t->hinsiNo)) return fail();
    }
    any = true;
  }
  if (!any) return notFound();
  if (!user->WriteRecord(t->yomi)) return fail();
  m_lineup.Init();
  return 1;
}

// ---- forwards to the user dictionary ----------------------------------------------

int CDicSet::MergeWordLast(const tagTANGO* t, const CDicProperty& prop, const tagKGRINF* kugiri,
                           const tagCATGET* cat, int last) {
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  // The forwarded call may change the user record, so codes gathered before it must not be used
  // again.
  m_lineup.Init();
  return user->MergeWordLast(t, prop.GetHyokiMode(), kugiri, cat, last);
}

int CDicSet::GabCollect(uint32_t block, uint32_t* next, int& more) {
  CDicFileUser* user = WritableUser();
  return user ? user->GabCollect(block, next, more) : 0;
}

int CDicSet::ExtendBlock(uint32_t start, uint32_t* next, uint32_t* percent, int& more) {
  CDicFileUser* user = WritableUser();
  return user ? user->ExtendBlock(start, next, percent, more) : 0;
}

int CDicSet::GetAnlLearnData(uint8_t* out, uint32_t size) {
  if (out == nullptr) return SetError(DERR_ARG);
  if (m_bNullUser || m_pDic[kUserSlot] == nullptr) {
    // A missing user dictionary reads as all zeros and counts as success.
    std::memset(out, 0, size);
    return 1;
  }
  return GetUserDic()->GetAnlLearnData(out, size);
}

int CDicSet::SetAnlLearnData(const uint8_t* in, uint32_t size) {
  if (in == nullptr) return SetError(DERR_ARG);
  if (!OpenForLearning()) return 0;
  // Without a user dictionary the data is dropped and the call still succeeds, matching the zeros
  // GetAnlLearnData returns.
  if (!m_bNullUser && m_pDic[kUserSlot] != nullptr) GetUserDic()->SetAnlLearnData(in, size);
  return 1;
}

int CDicSet::GetYoureiCmntData(tagYOUREICMNTGET* out, uint32_t number, uint32_t nth) {
  // The first standard system dictionary in use gives the answer, even if that answer is a
  // failure; later slots are not tried.
  for (uint32_t s = 0; s < kSystemSlots; ++s)
    if (m_pDic[s] && m_dwUse[s] && m_pDic[s]->IsStdSystemDic()) return m_pDic[s]->GetYoureiCmntData(out, number, nth);
  return SetError(DERR_ARG);
}

int CDicSet::DeleteUserKyoki(const tagTANGO* a, const tagTANGO* b, const uint8_t* catA, const uint8_t* catB,
                             const tagHYOKIMODE& hm) {
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  m_lineup.Init();
  return user->DeleteUserKyoki(a, b, catA, catB, hm);
}

QIRO_ENGINE_NAMESPACE_END
