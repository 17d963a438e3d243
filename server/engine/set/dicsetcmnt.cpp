// Comments of a set's words. Only the user dictionary is written, so a
// comment added to a system word first copies the word into the user record.
#include <string>

#include "set/dicset.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "storage/dicbytes.h"

// Resolves a word to its line-up code and then reads or edits its comments. FindCmntWord does the
// lookup for adding and deleting, and hands back the user dictionary, the code and the spelling
// mode that matched. Reading in portions depends on m_wCmntPos, which is kept between calls and
// set to 0 at the start of a new read. GetCmntDataNext also relies on the line-up left by the
// earlier lookup, so no call that resets it should come between.
QIRO_ENGINE_NAMESPACE_BEGIN

CDicFileUser* CDicSet::FindCmntWord(const tagTANGO* t, const tagCMNTPAC* pac, const CDicProperty& prop,
                                    tagHYOKIMODE& hm, uint16_t& code) {
  if (pac == nullptr) {
    SetError(DERR_ARG);
    return nullptr;
  }
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return nullptr;
  if (t == nullptr || t->yomi == nullptr || t->hyoki == nullptr) {
    SetError(DERR_ARG);
    return nullptr;
  }
  if (!GetCont(t->yomi, prop, 0, 1)) return nullptr;
  bool anyRecord = false;
  for (uint32_t s = 0; s < kSetSlots; ++s) anyRecord = anyRecord || m_dwFound[s];
  if (!anyRecord) {
    SetError(DERR_NOTFOUND);
    return nullptr;
  }
  // Returned to the caller, so that the later search in the user record uses the mode that found
  // the word here.
  hm = prop.GetHyokiMode();
  uint32_t pos = 0;
  if (!SearchSameTango(t, hm, pos, 1)) {
    // The word may be known only by one of its okurigana variants.
    hm.okuriMode = 3;
    pos = 0;
    if (!SearchSameTango(t, hm, pos, 1)) {
      SetError(DERR_NOTFOUND);
      return nullptr;
    }
  }
  code = m_lineup.Get(pos);
  return user;
}

int CDicSet::AppendCmnt(const tagTANGO* t, const tagCMNTPAC* pac, const CDicProperty& prop) {
  tagHYOKIMODE hm{};
  uint16_t code = 0;
  CDicFileUser* user = FindCmntWord(t, pac, prop, hm, code);
  if (user == nullptr) return 0;
  m_lineup.Init();
  if (IsUserCode(code)) return user->AppendCmnt(t, pac, hm) ? 1 : 0;

  CDicRecord& rec = user->GetRecord();
  if (rec.Cont().GetCount() >= CDicContEdit::kMaxTango) return SetError(DERR_LIMIT);
  CTangoInfoEdit copy;
  if (!GetAppendTango(copy, code, 0, 0)) return 0;
  // The comment is tied to a part of speech only when the copy has more than one; 0 is passed
  // otherwise.
  const uint32_t no = copy.Hinsi().GetHinsiCtr(1) > 1 ? t->hinsiNo : 0;
  if (!copy.SetCmntInfo(pac, no)) return 0;
  const uint16_t n = uint16_t(rec.Cont().GetCount());
  if (!rec.SetTangoInfo(copy) || !rec.SetLineupInfo(n, n) || !user->WriteRecord(t->yomi)) {
    rec.Init();
    return 0;
  }
  return 1;
}

int CDicSet::DeleteCmnt(const tagTANGO* t, const tagCMNTPAC* pac, const CDicProperty& prop) {
  tagHYOKIMODE hm{};
  uint16_t code = 0;
  CDicFileUser* user = FindCmntWord(t, pac, prop, hm, code);
  if (user == nullptr) return 0;
  // The match leads to a system entry, whose comments cannot be edited.
  if (!IsUserCode(code)) return SetError(DERR_SYSCOMMENT);
  m_lineup.Init();
  if (user->DeleteCmnt(t, pac, hm)) return 1;
  if (dGetLastError() == DERR_NOTFOUND) {
    // The comment may be the system dictionary's own, which cannot be deleted.
    for (uint32_t s = 0; s < kSystemSlots; ++s) {
      if (!m_dwFound[s] || m_pDic[s] == nullptr) continue;
      uint16_t i = 0;
      // This tests for the word, not for the comment: a system dictionary that holds the word is
      // enough to change the error from not found to DERR_SYSCOMMENT.
      if (m_pDic[s]->GetRecord().Cont().IsSameTangoExist(t, hm, i, 1, nullptr)) return SetError(DERR_SYSCOMMENT);
    }
  }
  return 0;
}

// Works without a set lookup, and drops the line-up because the merge may change the user record
// it was built from.
int CDicSet::MergeCmnt(const tagTANGO* t, const tagCMNTPAC* pac, const tagHYOKIMODE& hm) {
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  m_lineup.Init();
  return user->MergeCmnt(t, pac, hm);
}

// With cont 0 reading starts at the first comment, and with other values it goes on from
// m_wCmntPos. An entry that has nothing more to give lets the walk try the next entry of the same
// word.
int CDicSet::GetCmnt(const tagTANGO* t, uint32_t cont, tagCMNTPAC* pac, const CDicProperty& prop, int& end) {
  if (t == nullptr || t->yomi == nullptr || t->hyoki == nullptr || pac == nullptr) return SetError(DERR_ARG);
  m_lineup.Init();
  if (!GetCont(t->yomi, prop, 0, 0)) return 0;
  const tagHYOKIMODE& hm = prop.GetHyokiMode();
  const int walked = ForSameWord(t, hm, [&](const CTangoInfoEdit& e) {
    const CDicHinsi& h = e.Hinsi();
    bool has = false;
    for (uint32_t k = 0, n = h.GetHinsiCtr(1); k < n && !has; ++k) has = h.GetHinsiNo(k, 1) == t->hinsiNo;
    if (!has) return false;
    if (cont == 0) m_wCmntPos = 0;
    const uint32_t no = h.GetHinsiCtr(1) > 1 ? t->hinsiNo : 0;
    return e.GetCmntInfo(pac, no, m_wCmntPos, end, 1) && end == 0;
  });
  if (walked < 0) return 0;
  if (walked > 0) return 1;
  // Running out while continuing is the normal end of a read, so it is reported through end and
  // not as an error.
  if (cont == 1) {
    end = 1;
    return 1;
  }
  return SetError(DERR_NOTFOUND);
}

int CDicSet::SetCmntInfo(const tagTANGO* t, const CCmntInfo& info, const CDicProperty& prop) {
  if (t == nullptr || t->yomi == nullptr) return SetError(DERR_ARG);
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  if (!GetCont(t->yomi, prop, 0, 1)) return 0;
  m_lineup.Init();
  CDicRecord& rec = user->GetRecord();
  if (!rec.SetCmntInfo(t, prop.GetHyokiMode(), info) || !user->WriteRecord(t->yomi)) {
    rec.Init();
    return 0;
  }
  return 1;
}

// With lookUp 0 the current line-up is used, which must then already be that of the candidate's
// reading.
int CDicSet::GetCmntDataFirst(tagDICGET* g, tagCMNTGET* cg, const CDicProperty& prop, int lookUp) {
  if (g == nullptr || cg == nullptr) return SetError(DERR_ARG);
  if (lookUp && !GetCont(g->yomi, prop, g->mode, 0)) return 0;
  m_wCmntPos = 0;
  return SetTangoCmnt(g, cg, prop.GetHyokiMode());
}

int CDicSet::GetCmntDataNext(tagDICGET* g, tagCMNTGET* cg, const tagHYOKIMODE& hm) {
  return SetTangoCmnt(g, cg, hm);
}

// A return of 1 does not mean that a comment was delivered; g->status tells that. A candidate that
// is absent, deleted or without an entry gives 1 with status 0, and 0 is kept for failures.
int CDicSet::SetTangoCmnt(tagDICGET* g, tagCMNTGET* cg, const tagHYOKIMODE& hm) {
  if (g == nullptr || cg == nullptr) return SetError(DERR_ARG);
  g->status = 0;
  // The mask drops the two top bits of the candidate number: 0xC005 becomes 5, the form GetIndex
  // is asked for.
  const uint16_t code = uint16_t(g->koho & 0x3FFF);
  const uint32_t at = m_lineup.GetIndex(code);
  if (at == kLineupNone || (m_lineup.Get(at) & kLineupDeleted)) return 1;
  int ok = 1;
  const CTangoInfoEdit* e = EntryAt(at, m_work, ok);
  if (!ok) return 0;
  if (e == nullptr || (e->GetFlagA() & 0x40)) return 1;
  int delivered = 0;
  if (!e->GetCmntInfo(cg, g->kakari, m_wCmntPos, hm, delivered)) return 0;
  g->status = delivered ? 1 : 0;
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
