// The walk over a set's line-up, the fetch of one candidate by its code, the
// walks over the learning store, and the cancel lists the set forwards.
#include <cstring>
#include <string>

#include "set/dicset.h"
#include "port/dicerr.h"
#include "port/dplatform.h"

// Steps through the line-up that GetCont built and hands out one candidate per call. GetFirst and
// GetCatFirst load the reading and put m_dwWalkPos at 0; the matching Next calls go on from there
// through WalkStep, so the line-up must stay unchanged in between. A run of equal words is merged
// into one candidate by EntryAt before it is delivered. The other methods query the learning
// store, or forward cancel lists to the user dictionary, several of them after OpenForLearning has
// made the set writable.
QIRO_ENGINE_NAMESPACE_BEGIN

CTangoInfoEdit* CDicSet::EntryOf(uint16_t code) {
  const uint32_t slot = SlotOf(code);
  if (m_pDic[slot] == nullptr || !m_dwFound[slot]) return nullptr;
  return m_pDic[slot]->GetRecord().Cont().GetTango(code & 0x3FF);
}

void CDicSet::InitOkuriIndex(uint16_t code) {
  if (CTangoInfoEdit* e = EntryOf(code)) e->okuriIndex = 0;
}

void CDicSet::IncOkuriIndex(uint16_t code) {
  if (CTangoInfoEdit* e = EntryOf(code)) ++e->okuriIndex;
}

// Merges the entries from pos to the end of its run, telling Merge which one comes from the main
// dictionary. mainSeen is only ever set to 1, so the caller must clear it first.
int CDicSet::GetMergeTango(CTangoInfoEdit& out, uint32_t pos, int flag, int* mainSeen) {
  out.Init();
  uint32_t end = m_lineup.GetNextIndex(pos);
  if (end == kLineupNone) end = m_lineup.GetCount();
  for (uint32_t p = pos; p < end; ++p) {
    const uint16_t c = m_lineup.Get(p);
    const uint32_t slot = SlotOf(c);
    if (!m_dwFound[slot]) continue;
    const CTangoInfoEdit* e = TangoOf(c);
    if (e == nullptr) continue;  // a code beyond the record: the line-up is older than it
    const bool isMain = int32_t(slot) == m_nMain;
    if (!out.Merge(*e, flag, isMain ? 1 : 0)) return 0;
    if (isMain && mainSeen) *mainSeen = 1;
  }
  return 1;
}

// A null result has two meanings: with ok at 1 the code names no entry and can be skipped, with ok
// at 0 merging failed. The result points either into a record or at merged, so it must not outlive
// either.
const CTangoInfoEdit* CDicSet::EntryAt(uint32_t pos, CTangoInfoEdit& merged, int& ok) {
  ok = 1;
  const uint16_t c = m_lineup.Get(pos);
  if (!(c & kLineupRun)) return TangoOf(c);
  if (!GetMergeTango(merged, pos, 0, nullptr)) {
    ok = 0;
    return nullptr;
  }
  // The okurigana variants already delivered are counted on the run's first entry.
  const CTangoInfoEdit* head = TangoOf(c);
  merged.okuriIndex = head ? head->okuriIndex : 0;
  return &merged;
}

// Visits the live candidates whose spelling under hm equals t->hyoki. Returns 1 when visit asked
// to stop, 0 at the end of the line-up and -1 when a merge failed; SearchWord tells these apart.
int CDicSet::ForSameWord(const tagTANGO* t, const tagHYOKIMODE& hm,
                         const std::function<bool(const CTangoInfoEdit&)>& visit) {
  const std::u16string want(t->hyoki, KeyLength(t->hyoki, CTangoInfoEdit::kMaxHyoki + 1));
  for (uint32_t p = 0; p < m_lineup.GetCount();) {
    const uint16_t c = m_lineup.Get(p);
    const uint32_t next = m_lineup.GetNextIndex(p);
    const uint32_t here = p;
    p = next == kLineupNone ? m_lineup.GetCount() : next;
    if (c & kLineupDeleted) continue;
    CTangoInfoEdit merged;
    int ok = 1;
    const CTangoInfoEdit* e = EntryAt(here, merged, ok);
    if (!ok) return -1;
    if (e == nullptr) continue;
    char16_t hyoki[CTangoInfoEdit::kMaxHyoki + 1] = {};
    uint32_t okuri = 0;
    if (!e->GetHyoki(t->yomi, hyoki, hm, okuri) || want != hyoki) continue;
    if (visit(*e)) return 1;
  }
  return 0;
}

int CDicSet::SetTangoEx(tagDICGET* g, tagIMIGET* imi, const CDicProperty& prop, tagCATGET* cat) {
  if (g == nullptr) return SetError(DERR_ARG);
  return WalkStep(g, imi, cat, prop.GetHyokiMode(), g->kakari, nullptr);
}

// Delivers the next candidate that passes the filters and leaves m_dwWalkPos ready for the
// following call. At the end it returns 1 with status 0; a return of 0 is an error. An empty
// accept lets each candidate through.
int CDicSet::WalkStep(tagDICGET* g, tagIMIGET* imi, tagCATGET* cat, const tagHYOKIMODE& hm, const uint8_t* need,
                      const std::function<bool(const CTangoInfoEdit&)>& accept) {
  CTangoInfoEdit merged;
  const CTangoInfoEdit* e = nullptr;
  uint16_t code = 0;
  auto nextRun = [&]() {
    const uint32_t n = m_lineup.GetNextIndex(m_dwWalkPos);
    m_dwWalkPos = n == kLineupNone ? m_lineup.GetCount() : n;
  };
  while (m_dwWalkPos < m_lineup.GetCount()) {
    code = m_lineup.Get(m_dwWalkPos);
    if (code & kLineupDeleted) {
      nextRun();
      continue;
    }
    int ok = 1;
    e = EntryAt(m_dwWalkPos, merged, ok);
    if (!ok) return 0;
    if (e == nullptr || (e->GetFlagA() & 0x40) || e->Hinsi().GetHinsiCtr(1) == 0 || !e->IsNeeded(need)) {
      e = nullptr;
      nextRun();
      continue;
    }
    g->koho = 0;
    if (e->GetInfo(g, hm)) {
      if (!accept || accept(*e)) break;
    } else {
      // No further okurigana variant: the candidate is done.
      InitOkuriIndex(code);
    }
    e = nullptr;
    nextRun();
  }
  if (e == nullptr) {
    g->status = 0;
    return 1;
  }
  // In okurigana mode 3, either of the top two bits of koho keeps the walk on this candidate, and
  // the raised counter makes the next call ask for the following variant. The counter is raised on
  // the record's entry, as merged is gone after this call.
  if (hm.okuriMode == 3 && (g->koho & 0xC000))
    IncOkuriIndex(code);
  else
    nextRun();
  if (g->anl) {
    if (!(e->GetAttr() & 0x08)) g->anl[6] |= 0x20;
    if (e->GetTangoKind() != 1) g->anl[7] |= 0x10;
  }
  if (imi || cat) e->GetInfo(imi, cat);
  // The low 14 bits take the code without its line-up flags, while the top two stay as GetInfo set
  // them: code 0x0005 and koho 0x4000 give 0x4005. GetCatHyokiNo masks with 0x3FFF to get 0x0005
  // back.
  g->koho |= code & 0x3FFF;
  g->status = 1;
  const uint8_t info = GetAppInfo();
  if (g->anl) g->anl[10] = info;
  g->attr = info;
  return 1;
}

int CDicSet::GetFirst(tagDICGET* g, tagIMIGET* imi, const CDicProperty& prop) {
  return GetCatFirst(g, imi, nullptr, prop);
}

int CDicSet::GetNext(tagDICGET* g, tagIMIGET* imi, const CDicProperty& prop) {
  return SetTangoEx(g, imi, prop, nullptr);
}

int CDicSet::GetCatFirst(tagDICGET* g, tagIMIGET* imi, tagCATGET* cat, const CDicProperty& prop) {
  if (g == nullptr || g->yomi == nullptr) return SetError(DERR_ARG);
  // No reset is asked for, so repeating a reading in the same mode reuses its line-up.
  if (!GetCont(g->yomi, prop, g->mode, 0)) return 0;
  m_dwWalkPos = 0;
  return SetTangoEx(g, imi, prop, cat);
}

int CDicSet::GetCatNext(tagDICGET* g, tagIMIGET* imi, tagCATGET* cat, const CDicProperty& prop) {
  return SetTangoEx(g, imi, prop, cat);
}

// Fetches again the candidate whose koho an earlier call delivered. The number is only meaningful
// for the same reading, since it names an entry by position. A code that is no longer there gives
// status 0 and success. m_dwWalkPos is untouched, but a different reading or mode replaces the
// line-up a running walk depends on.
int CDicSet::GetCatHyokiNo(tagDICGET* g, tagIMIGET* imi, tagCATGET* cat, const CDicProperty& prop) {
  if (g == nullptr || g->yomi == nullptr) return SetError(DERR_ARG);
  g->status = 0;
  if (!GetCont(g->yomi, prop, g->mode, 0)) return 0;
  const uint16_t code = uint16_t(g->koho & 0x3FFF);
  const uint32_t pos = m_lineup.GetIndex(code);
  if (pos == kLineupNone) return 1;
  CTangoInfoEdit merged;
  int ok = 1;
  const CTangoInfoEdit* e = EntryAt(pos, merged, ok);
  if (!ok) return 0;
  if (e == nullptr) return 1;  // the code names no entry of the current record
  if (!e->GetInfo(g, prop.GetHyokiMode())) return 1;
  if (imi || cat) e->GetInfo(imi, cat);
  g->status = 1;
  return 1;
}

int CDicSet::GetByHyokiNo(tagDICGET* g, const CDicProperty& prop) {
  if (!OpenForLearning()) return 0;
  return GetCatHyokiNo(g, nullptr, nullptr, prop);
}

// Reopens the set for reading and writing once; later calls return at once. m_bLrnWrite is set
// only after the three steps succeed, so a failed attempt is tried again next time.
int CDicSet::OpenForLearning() {
  if (m_bLrnWrite) return 1;
  if (!SetDicOpenMode(kAccessReadWrite) || !CheckDic() || !Open()) return 0;
  m_bLrnWrite = 1;
  return 1;
}

// ---- the learning store ---------------------------------------------------------

int CDicSet::GetKakari(tagDICGET* g, uint16_t n) {
  if (g == nullptr) return SetError(DERR_ARG);
  CTmpAutoIndex* index = m_pTmpAuto ? m_pTmpAuto->Index() : nullptr;
  // The learning store answers first; the user dictionary is asked only when the store is absent,
  // fails or gives a status other than 1.
  if (index && index->GetKakari(g) && g->status == 1) return 1;
  CDicFileUser* user = GetUserDic();
  return user ? user->GetKakari(g, n) : SetError(DERR_USERDIC);
}

int CDicSet::GetAutoHinsi(tagDICGET* g) {
  if (g == nullptr) return SetError(DERR_ARG);
  CTmpAutoIndex* index = m_pTmpAuto ? m_pTmpAuto->Index() : nullptr;
  g->status = 0;
  if (index) index->GetHinsiSum(g);
  return 1;
}

// Having no learning store is not an error: status 0 simply reads as an empty list.
int CDicSet::AutoStep(tagDICGET* g, tagIMIGET* imi, bool first) {
  if (g == nullptr) return SetError(DERR_ARG);
  CTmpAutoIndex* index = m_pTmpAuto ? m_pTmpAuto->Index() : nullptr;
  g->status = 0;
  if (index == nullptr) return 1;
  g->status = uint32_t(first ? index->GetTangoFirst(g) : index->GetTangoNext(g));
  if (g->status && imi) {
    // The lengths are cleared so that the caller does not take leftovers of an earlier candidate
    // for this word's data.
    imi->imiLen = 0;
    imi->bunyaLen = 0;
  }
  return 1;
}

int CDicSet::GetAutoFirst(tagDICGET* g, tagIMIGET* imi, const tagHYOKIMODE&) { return AutoStep(g, imi, true); }

int CDicSet::GetAutoNext(tagDICGET* g, tagIMIGET* imi, const tagHYOKIMODE&) { return AutoStep(g, imi, false); }

// ---- cancel lists -----------------------------------------------------------------

int CDicSet::GetCatProNoun(tagPRONOUN* out) {
  // Without a dictionary in slot 1 there are no pronoun codes; no step names an error.
  return m_pDic[1] ? m_pDic[1]->GetCatProNoun(out) : SetError(DERR_ARG);
}

// Without a user dictionary nothing can be cancelled, so the answer is 0 and no error is set.
int CDicSet::GetCatCancel(const char16_t* a, const char16_t* b, uint8_t kind) {
  CDicFileUser* user = GetUserDic();
  return user ? user->GetCatCancel(a, b, kind) : 0;
}

int CDicSet::GetRecCancel(const tagRECOUT* rec) {
  CDicFileUser* user = GetUserDic();
  return user ? user->GetRecCancel(rec) : 0;
}

// Returns 0 only when the set cannot be opened for writing. A missing user dictionary and the
// outcome of the forwarded call are both passed over; SetCatCancel and SetCatCancelAll behave the
// same way.
int CDicSet::ReviveCatCancel(const char16_t* a, const char16_t* b, uint8_t kind) {
  if (!OpenForLearning()) return 0;
  if (CDicFileUser* user = GetUserDic()) user->ReviveCatCancel(a, b, kind);
  return 1;
}

int CDicSet::SetCatCancel(const char16_t* a, const char16_t* b, uint8_t kind) {
  if (!OpenForLearning()) return 0;
  if (CDicFileUser* user = GetUserDic()) user->SetCatCancel(a, b, kind);
  return 1;
}

int CDicSet::SetCatCancelAll(const char16_t* a, const char16_t* b) {
  if (!OpenForLearning()) return 0;
  if (CDicFileUser* user = GetUserDic()) user->SetCatCancelAll(a, b);
  return 1;
}

int CDicSet::ReviveRecCancel(const tagRECOUT* rec) {
  if (CDicFileUser* user = GetUserDic()) user->ReviveRecCancel(rec);
  return 1;
}

int CDicSet::SetRecCancel(const tagRECOUT* rec, uint32_t keep) {
  CDicFileUser* user = GetUserDic();
  return user ? user->SetRecCancel(rec, keep) : 0;
}

// Loads the exception data, then the cancel area if the user dictionary has one, and sets the
// caller's cell to 0. Run it before SetExcCancel, which marks the user dictionary's area as
// changed only when a cancel ring is loaded.
int CDicSet::InitExc(tagEXCGET* g) {
  m_except.LoadExceptData();
  CDicFileUser* user = GetUserDic();
  uint8_t* area = user ? user->GetExcCancel() : nullptr;
  if (area) m_except.LoadCancel(area);
  if (g) g->cell = 0;
  return 1;
}

int CDicSet::SearchExc(tagEXCGET* g) { return m_except.Search(g); }

int CDicSet::GetExc(tagEXCGET* g) { return m_except.Get(g); }

int CDicSet::GetExcCancel(tagEXCGET* g) { return m_except.GetCancel(g); }

int CDicSet::SetExcCancel(tagEXCGET* g) {
  if (!OpenForLearning()) return 0;
  // Without a loaded ring the stored cancel area is left as it is.
  CDicFileUser* user = GetUserDic();
  if (user && m_except.IsCancelLoaded()) user->SetExcCancelChanged();
  m_except.SetCancel(g);
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
