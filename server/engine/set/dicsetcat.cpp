// Category learning through a set and the look-ups that work on one word of
// the set's line-up: learnt pairs, the leading part of speech of a reading, and
// the word that a candidate's segmentation info or extended category names.
#include <cstring>
#include <string>

#include "set/dicset.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "storage/charconv.h"
#include "storage/dicbytes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

namespace {

// A word inside a learning-target area, by byte offset from the word's start:
// its reading length is the u32 at +4 minus the u32 at +8.
constexpr uint32_t kWordEnd = 4, kWordStart = 8, kWordYomi = 12, kWordHyoki = 74, kWordAnl = 204;
constexpr uint32_t kLearner = 224;  // the learning word, inside the first element
constexpr uint32_t kSecond = 448;   // the second element's partner

// Writes t into the word at `at`: its reading, written form and analysis part of speech.
void PutWord(uint8_t* at, const tagTANGO* t) {
  const uint32_t r = KeyLength(t->yomi, kMaxReading);
  const uint32_t units = KeyLength(t->hyoki, kMaxWord);
  std::memcpy(at + kWordEnd, &r, 4);
  std::memset(at + kWordStart, 0, 4);
  std::memcpy(at + kWordYomi, t->yomi, r);
  std::memcpy(at + kWordHyoki, t->hyoki, units * sizeof(char16_t));
  CDicHinsi h;
  h.SetHinsiNo(t->hinsiNo);
  h.GetHinsiAnl(at + kWordAnl, 0);
}

uint32_t CatWord(const uint8_t* code) { return uint32_t(code[0]) << 24 | uint32_t(code[1]) << 16 | code[2] << 8; }

// A word that fits a learning-target area; else false with the last error set.
bool ValidWord(const tagTANGO* t) {
  uint32_t error = DERR_ARG;
  if (t != nullptr && t->yomi != nullptr && t->hyoki != nullptr) {
    const uint32_t r = KeyLength(t->yomi, kMaxReading + 1);
    if (r != 0 && r <= kMaxReading && KeyLength(t->hyoki, kMaxWord + 1) <= kMaxWord) return true;
    error = r == 0 || r > kMaxReading ? DERR_READINGLEN : DERR_WORDLEN;
  }
  SetError(error);
  return false;
}

}  // namespace

int CDicSet::LrnCatUser(uint16_t i, uint32_t pos, const uint8_t* reading, const tagGAKTGT* area,
                        const tagGAKINF* items, int pair) {
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  CDicRecord& rec = user->GetRecord();
  const CTangoInfoEdit* cur = rec.Cont().GetTango(i);
  if (cur == nullptr) return SetError(DERR_ARG);
  CTangoInfoEdit e, merged;
  if (!e.Copy(*cur) || !GetMergeTango(merged, pos, 1, nullptr)) return 0;
  // What the run's merged entry already holds counts as learnt.
  if (!e.LrnCat(area, items, pair, &merged.Cat())) return 0;
  m_lineup.Init();
  if (!rec.SetTangoInfo(e, i) || !user->WriteRecord(reading)) {
    rec.Init();
    return 0;
  }
  return 1;
}

int CDicSet::LrnCat(const tagGAKTGT* area, const tagGAKINF* items, const CDicProperty& prop, uint16_t mode) {
  if (area == nullptr || items == nullptr) return SetError(DERR_ARG);
  if (!OpenForLearning()) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(area);
  const uint32_t r = LoadU32(bytes + kLearner + kWordEnd) - LoadU32(bytes + kLearner + kWordStart);
  if (r == 0 || r > kMaxReading) return SetError(DERR_READINGLEN);
  uint8_t key[kMaxReading + 1] = {};
  std::memcpy(key, bytes + kLearner + kWordYomi, r);
  if (!GetCont(key, prop, mode, 1)) return 0;

  const uint16_t field = LoadU16(bytes + kLearner);
  const uint16_t c = field & 0x3FFF;
  const uint32_t order = (field & 0xC000) >> 14;
  if (m_lineup.GetIndex(c) == kLineupNone) return SetError(DERR_ARG);
  // The run's head learns: the user entry when one heads it.
  const uint16_t t = m_lineup.GetLrnTgt(c) & 0x3FFF;
  if (m_dwFound[kUserSlot] && IsUserCode(t)) return LrnCatUser(t & 0x3FF, m_lineup.GetIndex(t), key, area, items, 0);

  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  const tagHYOKIMODE& hm = prop.GetHyokiMode();
  CTangoInfoEdit e;
  if (!GetAppendTango(e, t, hm.okuriMode, order) || !e.LrnCat(area, items, 0, nullptr)) return 0;
  m_lineup.Init();
  if (!user->AppendWord(key, e, hm, 0)) {
    user->GetRecord().Init();
    return 0;
  }
  return 1;
}

int CDicSet::LrnCat(const tagTANGO* a, const tagTANGO* b, uint8_t* code) {
  if (code == nullptr || !ValidWord(a) || !ValidWord(b)) return 0;
  const tagTANGO* k = a;
  const tagTANGO* p = b;
  uint8_t other[3] = {};
  CCatInfo::GetKeyTango(k, p, code, other);
  const bool exchanged = k != a;

  tagGAKTGT area[2] = {};
  tagGAKINF items[2] = {};
  uint8_t* bytes = reinterpret_cast<uint8_t*>(area);
  PutWord(bytes + kLearner, k);
  PutWord(bytes + (exchanged ? 0 : kSecond), p);
  tagGAKINF& item = items[exchanged ? 0 : 1];
  item.valid = 1;
  item.cat1 = CatWord(code);
  item.cat2 = CatWord(other);

  // Looked up as a fresh default setting would: no okurigana variants, no
  // unification, no preferred dictionary, conversion mode 0.
  CDicProperty def;
  if (!GetCont(k->yomi, def, 0, 1)) return 0;
  bool anyRecord = false;
  for (uint32_t s = 0; s < kSetSlots; ++s) anyRecord = anyRecord || m_dwFound[s];
  if (!anyRecord) return SetError(DERR_NOTFOUND);
  uint32_t pos = 0;
  if (!SearchSameTango(k, def.GetHyokiMode(), pos, 1)) return SetError(DERR_NOTFOUND);
  const uint16_t c = m_lineup.Get(pos) & 0x3FFF;
  if (IsUserCode(c)) return LrnCatUser(c & 0x3FF, pos, k->yomi, area, items, 1);

  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  CTangoInfoEdit e;
  if (!GetAppendTango(e, c, 0, 0) || !e.LrnCat(area, items, 1, nullptr)) return 0;
  // The copy takes the reading's learning bits and no time of its own.
  uint32_t from = kUserSlot;
  for (uint32_t s = 0; s < kSystemSlots && !m_dwFound[from]; ++s) from = s;
  const uint32_t bits = m_dwFound[from] && m_pDic[from] ? m_pDic[from]->GetRecord().m_byFlag & 0x1F : 0;
  m_lineup.Init();
  if (!user->AppendWord(k->yomi, e, def.GetHyokiMode(), 0x80000000u | bits)) {
    user->GetRecord().Init();
    return 0;
  }
  return 1;
}

int CDicSet::SearchAi(const tagTANGO* a, const tagTANGO* b, const uint8_t* six) {
  const uint32_t kept = dGetLastError();
  CDicProperty def;
  // One pass: whether word holds partner with the bits of k.
  auto holds = [&](const tagTANGO* word, const tagTANGO* partner, const uint8_t* k) {
    if (!GetCont(word->yomi, def, 0, 1)) return true;
    bool anyRecord = false;
    for (uint32_t s = 0; s < kSetSlots; ++s) anyRecord = anyRecord || m_dwFound[s];
    uint32_t pos = 0;
    if (!anyRecord || !SearchSameTango(word, def.GetHyokiMode(), pos, 1)) return true;
    CTangoInfoEdit merged;
    if (!GetMergeTango(merged, pos, 1, nullptr)) return true;
    uint8_t anl[CDicHinsi::kAnlLen] = {};
    CDicHinsi h;
    h.SetHinsiNo(partner->hinsiNo);
    h.GetHinsiAnl(anl, 0);
    return merged.IsSameLrnCatExist(partner->yomi, partner->hyoki, anl, k) != 0;
  };
  int result = 1;
  if (six != nullptr && ValidWord(a) && ValidWord(b)) {
    const uint8_t turned[6] = {six[3], six[4], six[5], six[0], six[1], six[2]};
    result = holds(a, b, six) || holds(b, a, turned) ? 1 : 0;
  }
  dSetLastError(kept);
  return result;
}

int CDicSet::GetTopHinsi(const uint8_t* reading, uint32_t& no, uint32_t& bits, int& levelDown, int& notFound) {
  if (reading == nullptr) return SetError(DERR_ARG);
  if (KeyLength(reading, kMaxReading + 1) > kMaxReading) return SetError(DERR_READINGLEN);
  CDicProperty def;
  if (!GetCont(reading, def, 0, 0)) return 0;
  notFound = 1;
  bool anyRecord = false;
  for (uint32_t s = 0; s < kSetSlots; ++s) anyRecord = anyRecord || m_dwFound[s];
  if (!anyRecord) return 1;

  bits = 0;
  if (m_dwFound[kUserSlot]) {
    bits = m_pDic[kUserSlot]->GetRecord().m_byFlag & 0x1F;
  } else {
    for (uint32_t s = 0; s < kSystemSlots && bits == 0; ++s)
      if (m_dwFound[s] && m_pDic[s]) bits = m_pDic[s]->GetRecord().m_byFlag & 0x1F;
  }
  for (uint32_t p = 0; p < m_lineup.GetCount();) {
    const uint16_t c = m_lineup.Get(p);
    const uint32_t here = p;
    const uint32_t next = m_lineup.GetNextIndex(p);
    p = next == kLineupNone ? m_lineup.GetCount() : next;
    if (c & kLineupDeleted) continue;
    CTangoInfoEdit merged;
    int ok = 1;
    const CTangoInfoEdit* e = EntryAt(here, merged, ok);
    if (!ok) return 0;
    const uint32_t n = e ? e->Hinsi().GetHinsiNo(0, 1) : 0;
    if (n == 0) continue;
    notFound = 0;
    no = n;
    levelDown = e->Hinsi().IsLevelDown() ? 1 : 0;
    return 1;
  }
  return 1;
}

const CTangoInfoEdit* CDicSet::CandidateOf(tagDICGET* g, const CDicProperty& prop, CTangoInfoEdit& merged,
                                           int& ok) {
  ok = 0;
  if (g == nullptr || g->yomi == nullptr || g->hyoki == nullptr) {
    SetError(DERR_ARG);
    return nullptr;
  }
  if (KeyLength(g->yomi, kMaxReading + 1) > kMaxReading) {
    SetError(DERR_READINGLEN);
    return nullptr;
  }
  g->status = 0;
  if (!GetCont(g->yomi, prop, g->mode, 0)) return nullptr;
  ok = 1;
  const uint32_t pos = m_lineup.GetIndex(uint16_t(g->koho & 0x3FFF));
  if (pos == kLineupNone) return nullptr;
  return EntryAt(pos, merged, ok);
}

int CDicSet::DeliverWord(tagDICGET* g, const CDicProperty& prop, const uint8_t* reading, const uint8_t* need,
                         const std::function<bool(const CTangoInfoEdit&)>& accept) {
  if (!GetCont(reading, prop, g->mode, 0)) return 0;
  // From here on the walk is in the line-up of the named word's reading.
  std::memcpy(g->yomi, reading, KeyLength(reading, kMaxReading) + 1);
  m_dwWalkPos = 0;
  return WalkStep(g, nullptr, nullptr, prop.GetHyokiMode(), need, accept);
}

int CDicSet::GetKugiriInfo(tagDICGET* g, uint32_t& kind, const CDicProperty& prop) {
  CTangoInfoEdit merged;
  int ok = 0;
  const CTangoInfoEdit* e = CandidateOf(g, prop, merged, ok);
  if (!ok) return 0;
  if (e == nullptr || !(e->GetFlagB() & 0x08) || e->Kugiri() == nullptr) return 1;
  tagKGRINF k{};
  if (!e->Kugiri()->GetKugiriInfo(&k) || k.yomiLen == 0) return 1;
  const uint32_t s = k.pos1, n = k.pos2;
  if (s + n > CTangoInfoEdit::kMaxHyoki) return 1;
  kind = e->Kugiri()->GetKind();
  char16_t whole[CTangoInfoEdit::kMaxHyoki + 1] = {};
  uint32_t okuri = 0;
  e->GetHyoki(g->yomi, whole, prop.GetHyokiMode(), okuri);
  const std::u16string all(whole);
  const std::u16string part = s < all.size() ? all.substr(s, n) : std::u16string();
  uint8_t reading[kMaxReading + 1] = {};
  std::memcpy(reading, k.yomi, k.yomiLen);
  uint8_t need[CDicHinsi::kAnlLen];
  std::memcpy(need, k.anl, sizeof need);
  return DeliverWord(g, prop, reading, need, [&](const CTangoInfoEdit&) { return part == g->hyoki; });
}

int CDicSet::GetCatExtInfo(tagDICGET* g, uint32_t& kind, const CDicProperty& prop) {
  CTangoInfoEdit merged;
  int ok = 0;
  const CTangoInfoEdit* e = CandidateOf(g, prop, merged, ok);
  if (!ok) return 0;
  if (e == nullptr || !(e->GetFlagB() & 0x04) || e->CatExt() == nullptr) return 1;
  const CCatExtInfo ext = *e->CatExt();
  if (ext.yomiLen == 0) return 1;
  kind = ext.kind;
  const std::u16string want(ext.hyoki, ext.hyokiLen / 2);
  uint8_t reading[kMaxReading + 1] = {};
  std::memcpy(reading, ext.yomi, ext.yomiLen);
  // Some parts of speech also ask the word to share a row of their analysis form.
  const bool rowBound = (ext.anl[15] & 0x80) || (ext.anl[16] & 0xC0);
  return DeliverWord(g, prop, reading, ext.anl, [&](const CTangoInfoEdit& w) {
    if (rowBound) {
      uint8_t anl[CDicHinsi::kAnlLen] = {};
      w.Hinsi().GetHinsiAnl(anl, 1);
      if (!(anl[17] & ext.anl[17]) && !(anl[18] & ext.anl[18])) return false;
    }
    // The word's own written form, without okurigana variant or unification.
    if (w.GetHyokiCode() >= 2) return w.GetStoredHyoki() == want;
    char16_t own[kMaxReading + 1] = {};
    ConvertAsciiStrToUcs2Zen(own, g->yomi, w.GetHyokiCode());
    return want == own;
  });
}

QIRO_ENGINE_NAMESPACE_END
