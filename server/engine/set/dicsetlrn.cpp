// Learning through a set: the chosen candidate, dependency and connection
// learning, and the automatic registration of words the analysis found, with
// the set's temporary learning store deciding when such a word is registered.
#include <cstring>

#include "set/dicset.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "storage/charconv.h"
#include "storage/dicbytes.h"

// Turns a choice or a finding of the analysis into a change of the user dictionary or of the
// temporary store. The learning calls look the reading up, then either copy a system word into the
// user dictionary or change the user record in place and write it back. The automatic calls pass
// through the store, where a word waits until it is registered by RegisterAuto or kept again by
// KeepInStore. A set without a store skips those steps.
QIRO_ENGINE_NAMESPACE_BEGIN

namespace {

constexpr uint32_t kNoNewTime = 0x80000000u;  // AppendWord flag: keep the entry's time

// A reading the set can look up; over-long ones get their own error.
bool ReadingOk(const uint8_t* reading) {
  // The length is counted only up to one past the limit, which is enough to tell a reading that is
  // too long.
  if (reading != nullptr && KeyLength(reading, kMaxReading + 1) <= kMaxReading) return true;
  SetError(reading == nullptr ? DERR_ARG : DERR_READINGLEN);
  return false;
}

}  // namespace

// Only the first part of speech counts; null, unreadable or unnumbered data gives 9.
uint32_t CDicSet::GetHinsiNo(const uint8_t* anl) {
  CDicHinsi h;
  if (anl == nullptr || !h.SetHinsiAnl(anl)) return 9;
  const uint32_t no = h.GetHinsiNo(0, 1);
  return no != 0 ? no : 9;
}

uint32_t CDicSet::GetAutoKind(const uint8_t* anl) {
  CDicHinsi h;
  if (anl == nullptr || !h.SetHinsiAnl(anl)) return 0;
  return h.GetAutoKind();
}

int CDicSet::LrnTango(tagDICGET* g, const CDicProperty& prop) {
  if (g == nullptr || !ReadingOk(g->yomi)) return 0;
  if (!OpenForLearning()) return 0;
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  if (!GetCont(g->yomi, prop, g->mode, 1)) return 0;
  // The low 14 bits are the candidate's code and the top two its okurigana order: 0x8005 gives
  // code 5 and order 2.
  const uint16_t code = uint16_t(g->koho & 0x3FFF);
  const uint32_t order = (g->koho & 0xC000) >> 14;
  const tagHYOKIMODE& hm = prop.GetHyokiMode();

  if (!IsUserCode(code)) {
    CTangoInfoEdit e;
    if (!GetAppendTango(e, code, hm.okuriMode, order)) return 0;
    m_lineup.Init();
    if (!user->AppendWord(g->yomi, e, hm, 0)) {
      user->GetRecord().Init();
      return 0;
    }
    return 1;
  }

  CDicRecord& rec = user->GetRecord();
  const uint16_t i = code & 0x3FF;
  // The code was handed in by the caller, so its index is checked against the record just read
  // before anything is changed.
  if (!m_dwFound[kUserSlot] || i >= rec.Cont().GetCount()) return SetError(DERR_ARG);
  auto fail = [&]() {
    rec.Init();
    m_lineup.Init();
    return 0;
  };
  // The order is set in a copy, which replaces the stored entry only once it is complete.
  if (hm.okuriMode == 3 && order != 0) {
    CTangoInfoEdit e;
    const CTangoInfoEdit* cur = rec.Cont().GetTango(i);
    if (cur == nullptr || !e.Copy(*cur) || !e.SetOkuriNarabi(uint8_t(order)) || !rec.SetTangoInfo(e, i))
      return fail();
  }
  if (!m_lineup.Move(0, code)) return fail();
  if (!user->ChgTimeInfo(i) || !rec.SetLineupInfo(i, 0) || !user->WriteRecord(g->yomi)) return fail();
  return 1;
}

int CDicSet::LrnKakari(tagDICGET* g, uint16_t n) {
  if (g == nullptr || !ReadingOk(g->yomi)) return 0;
  if (!OpenForLearning()) return 0;
  CDicFile* user = m_pDic[kUserSlot];
  if (user == nullptr) return SetError(DERR_USERDIC);
  // The store learns on the side: its result is ignored, and the user dictionary alone decides
  // what is returned.
  if (CTmpAutoIndex* store = m_pTmpAuto ? m_pTmpAuto->Index() : nullptr) store->LrnKakari(g);
  m_lineup.Init();
  return user->LrnKakari(g, n) ? 1 : 0;
}

int CDicSet::LrnKakari(const tagTANGO* t) {
  if (t == nullptr || !ReadingOk(t->yomi)) return 0;
  CDicFile* user = m_pDic[kUserSlot];
  if (user == nullptr) return SetError(DERR_USERDIC);
  if (CTmpAutoIndex* store = m_pTmpAuto ? m_pTmpAuto->Index() : nullptr) store->LrnKakari(t);
  m_lineup.Init();
  return user->LrnKakari(t) ? 1 : 0;
}

int CDicSet::LrnTangokan(tagDICGET* g, const CDicProperty& prop) {
  if (g == nullptr || !ReadingOk(g->yomi)) return 0;
  // This comes before the set is opened for learning, so the store has learnt even when a later
  // step fails.
  if (CTmpAutoIndex* store = m_pTmpAuto ? m_pTmpAuto->Index() : nullptr) store->LrnTangokan(g);
  if (!OpenForLearning()) return 0;
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  if (!GetCont(g->yomi, prop, g->mode, 1)) return 0;
  uint32_t first = kSetSlots;
  for (uint32_t s = 0; s < kSetSlots && first == kSetSlots; ++s)
    if (m_dwFound[s]) first = s;
  // A reading found in no member leaves nothing to mark, which counts as success.
  if (first == kSetSlots) return 1;

  CDicRecord& rec = user->GetRecord();
  if (!m_dwFound[kUserSlot]) {
    // The reading's first word becomes a user entry carrying the bits.
    CTangoInfoEdit e;
    if (!GetAppendTango(e, Code(first, 0), 0, 0)) return 0;
    m_lineup.Init();
    if (!user->AppendWord(g->yomi, e, prop.GetHyokiMode(), (g->value & 0x1F) | kNoNewTime)) {
      rec.Init();
      return 0;
    }
    return 1;
  }
  // Only the low five bits are replaced: flag 0xA3 with value 0x0C becomes 0xAC.
  rec.m_byFlag = uint8_t((rec.m_byFlag & 0xE0) | (g->value & 0x1F));
  if (!user->WriteRecord(g->yomi)) {
    rec.Init();
    m_lineup.Init();
    return 0;
  }
  return 1;
}

int CDicSet::RegisterAuto(const tagDICGET* g, const CDicProperty& prop, const uint8_t* anl,
                          const tagKGRINF* kugiri) {
  // The automatic kind goes into the upper half of the kind field, above the 4: kind 2 gives
  // 0x20004.
  tagTANGO t{g->yomi, g->hyoki, GetHinsiNo(anl), (GetAutoKind(anl) << 16) | 4};
  // A part of speech that cannot be read is not stored: the word gets number 9.
  CDicHinsi h;
  const bool readable = anl != nullptr && h.SetHinsiAnl(anl);
  return AppendWord(&t, prop, 0, readable ? anl : nullptr, kugiri, 0);
}

// Without a store there is nothing to keep, and the call succeeds. Otherwise the user dictionary's
// time is advanced first, so a writable user dictionary is needed even though the word goes only
// to the store.
int CDicSet::KeepInStore(tagDICGET* g, const uint8_t* anl, const tagKGRINF* kugiri) {
  CTmpAutoIndex* store = m_pTmpAuto ? m_pTmpAuto->Index() : nullptr;
  if (store == nullptr) return 1;
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  user->IncTimeInfo(g->time);
  // The store keeps the word's own part of speech.
  tagDICGET w = *g;
  w.anl = const_cast<uint8_t*>(anl);
  return store->LrnTangoAuto(&w, kugiri);
}

int CDicSet::AppendWordAuto(tagDICGET* g, const CDicProperty& prop, uint32_t mode, const tagKGRINF* kugiri) {
  if (g == nullptr) return SetError(DERR_ARG);
  if (!OpenForLearning()) return 0;
  // The checks below may set an error, yet a word passed over returns 1; the earlier error is
  // therefore put back.
  const uint32_t kept = dGetLastError();
  if (mode > 3 || g->yomi == nullptr || g->hyoki == nullptr || !CheckKey(g->yomi) || !CheckWord(g->hyoki)) {
    // Words the analysis cannot register are passed over.
    dSetLastError(kept);
    return 1;
  }
  const uint8_t* anl = g->kakari ? g->kakari : g->anl;
  CTmpAutoIndex* store = m_pTmpAuto ? m_pTmpAuto->Index() : nullptr;
  switch (mode) {
    case 1:
      return RegisterAuto(g, prop, anl, kugiri);
    case 2:
      // The old entry is removed before the word is kept again, so it does not stay beside the new
      // one.
      if (store && anl) store->DeleteWordCore(g->yomi, g->hyoki, anl);
      return KeepInStore(g, anl, kugiri);
    case 3:
      if (store == nullptr) return 1;
      // Seen before: it was in the store, and now it is registered.
      if (anl && store->DeleteWordCore(g->yomi, g->hyoki, anl) == 1) return RegisterAuto(g, prop, anl, kugiri);
      // A first sighting ends here, and so does a word without part of speech data, since it
      // cannot be matched in the store.
      return KeepInStore(g, anl, kugiri);
    default:
      return 1;
  }
}

int CDicSet::LrnAutoTangoReal(tagDICGET* g, const CDicProperty& prop, uint32_t mode) {
  if (g == nullptr || g->yomi == nullptr || g->hyoki == nullptr) return SetError(DERR_ARG);
  if (!OpenForLearning()) return 0;
  const uint8_t* anl = g->kakari ? g->kakari : g->anl;
  CTmpAutoIndex* store = m_pTmpAuto ? m_pTmpAuto->Index() : nullptr;
  tagKGRINF kgr{};
  const tagKGRINF* kugiri = nullptr;
  if (store) {
    // A word the store cannot hold is not in it.
    if (KeyLength(g->yomi, kMaxReading + 1) > kMaxReading || KeyLength(g->hyoki, kMaxWord + 1) > kMaxWord) return 1;
    // The store is asked with copies: it rewrites the part of speech it is given.
    uint8_t yomi[kMaxReading + 1] = {};
    char16_t hyoki[kMaxWord + 1] = {};
    uint8_t want[CDicHinsi::kAnlLen] = {};
    uint8_t got[CDicHinsi::kAnlLen] = {};
    // The buffers are zeroed and one element longer than the limit, so the copies stay terminated
    // even at full length.
    std::memcpy(yomi, g->yomi, KeyLength(g->yomi, kMaxReading));
    std::memcpy(hyoki, g->hyoki, KeyLength(g->hyoki, kMaxWord) * sizeof(char16_t));
    if (anl) std::memcpy(want, anl, sizeof want);
    tagDICGET q{};
    q.yomi = yomi;
    q.hyoki = hyoki;
    q.koho = g->koho;
    q.kakari = want;
    q.anl = got;
    store->GetTangoByHyokiNo(&q, &kgr);
    // With a store, only a word it holds goes further; any other returns 1 with nothing
    // registered. Without a store this test does not apply.
    if (!store->LastFound()) return 1;
    if (kgr.yomiLen != 0) kugiri = &kgr;
    // The entry leaves the store before the mode is handled: modes 1 and 3 register the word, mode
    // 2 puts it back with the time advanced.
    store->DeleteWordCore(yomi, hyoki, want);
  }
  switch (mode) {
    case 1:
    case 3:
      return RegisterAuto(g, prop, anl, kugiri);
    case 2:
      return KeepInStore(g, anl, kugiri);
    default:
      return 1;
  }
}

QIRO_ENGINE_NAMESPACE_END
