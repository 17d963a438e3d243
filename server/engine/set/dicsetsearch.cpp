// Looking a reading up in every admitted member of a set and merging the
// candidates of all records into the set's line-up.
#include <cstring>

#include "set/dicset.h"
#include "port/dicerr.h"
#include "port/dplatform.h"

// Looks a reading up in the members of a set and merges their candidates into m_lineup, one
// ordered list of codes. GetCont loads a record from each admitted member, notes in m_dwFound
// which ones have the reading, and calls MakeLineupKoho. Equal words from different members stand
// side by side as a run: each code but the last carries kLineupRun, and the first one speaks for
// the run. The two SearchSameTango forms then find a word in the records or in the line-up.
// GetHinsi is separate: it gathers part-of-speech bits without building a line-up.
QIRO_ENGINE_NAMESPACE_BEGIN

bool CDicSet::Admitted(uint32_t slot, uint16_t mode) const {
  const CDicFile* f = m_pDic[slot];
  if (f == nullptr || (slot < kSystemSlots && !m_dwUse[slot])) return false;
  const uint16_t mask = f->GetModeMask();
  return mask == 0 || (mask & mode) != 0;
}

// Flags in the code are ignored. The m_dwFound test matters because a member that was not admitted
// or lacks the reading may still hold the record of an earlier one.
const CTangoInfoEdit* CDicSet::TangoOf(uint16_t code) const {
  const uint32_t slot = SlotOf(code);
  if (m_pDic[slot] == nullptr || !m_dwFound[slot]) return nullptr;
  return m_pDic[slot]->GetRecord().Cont().GetTango(code & 0x3FF);
}

// The caller must have checked that the slot has a dictionary, as GetCont does through Admitted.
bool CDicSet::HoldsRecord(uint32_t slot, const uint8_t* reading) const {
  const CDicRecord& rec = m_pDic[slot]->GetRecord();
  return rec.IsSameKey(reading) && rec.IsBtLinkExist() && rec.HasCont();
}

int CDicSet::GetCont(const uint8_t* reading, const CDicProperty& prop, uint16_t mode, int reset,
                     const uint32_t* held) {
  if (reading == nullptr) return SetError(DERR_ARG);
  for (uint32_t s = 0; s < kSetSlots; ++s) {
    m_dwFound[s] = 0;
    if (!Admitted(s, mode)) continue;
    int status = 0;
    // A member marked in held that already has this reading loaded is asked without reset, so the
    // record in memory can stay in use.
    if (!m_pDic[s]->GetCont(reading, status, held && held[s] && HoldsRecord(s, reading) ? 0 : reset)) return 0;
    m_dwFound[s] = status == 1 ? 1 : 0;
  }
  if (reset) m_lineup.Init();
  MakeLineupKoho(reading, prop, mode);
  return 1;
}

// Adds code at the end of the run that holds runCode. With A and B as a run followed by C, joining
// X to A inserts it at position 2 and flags B, giving A, B, X as one run before C. Returns false
// when runCode is not in the line-up or nothing could be inserted.
bool CDicSet::JoinRun(uint16_t code, uint16_t runCode) {
  const uint32_t head = m_lineup.GetIndex(runCode);
  if (head == kLineupNone) return false;
  uint32_t after = m_lineup.GetNextIndex(head);
  if (after == kLineupNone) after = m_lineup.GetCount();
  if (!m_lineup.Insert(after, code)) return false;
  m_lineup.Set(after - 1, m_lineup.Get(after - 1) | kLineupRun);
  return true;
}

void CDicSet::MakeLineupKoho(const uint8_t* reading, const CDicProperty& prop, uint16_t mode) {
  // A line-up for the same reading and mode is reused. prop is not part of this test, so a changed
  // preference or spelling mode takes effect only after the line-up has been cleared.
  if (std::strncmp(reinterpret_cast<const char*>(m_lineup.reading), reinterpret_cast<const char*>(reading),
                   sizeof m_lineup.reading) == 0 &&
      m_lineup.mode == mode && m_lineup.reading[0] != 0)
    return;
  m_lineup.Init();
  const tagHYOKIMODE& hm = prop.GetHyokiMode();
  auto cont = [&](uint32_t s) -> const CDicContEdit& { return m_pDic[s]->GetRecord().Cont(); };
  uint32_t total = 0;

  // The preferred dictionary first.
  const bool prefer = prop.GetPreferSwitch() != 0;
  const uint32_t p = prop.GetPreferSlot();
  const bool preferFound = prefer && p < kSystemSlots && m_dwFound[p];
  if (preferFound) {
    const uint32_t n = cont(p).GetCount();
    for (uint32_t i = 0; i < n && total + i < kLineupBound; ++i) m_lineup.Add(Code(p, i));
    total += n;
  }

  // The system dictionaries in slot order; a word found earlier joins its run.
  for (uint32_t s = 0; s < kSystemSlots; ++s) {
    if (!m_dwFound[s] || (prefer && s == p)) continue;
    const uint32_t n = cont(s).GetCount();
    for (uint32_t i = 0; i < n && total + i < kLineupBound; ++i) {
      const uint16_t code = Code(s, i);
      const CTangoInfoEdit* e = cont(s).GetTango(i);
      bool joined = false;
      auto tryJoin = [&](uint32_t d) {
        uint16_t j = 0;
        // Only a result of 0 counts as the same word. True means a twin was found even if joining
        // it failed; the code is then added on its own.
        if (cont(d).IsSameTangoExist(reading, *e, hm, j, 0) != 0) return false;
        joined = JoinRun(code, Code(d, j));
        return true;
      };
      if (preferFound && tryJoin(p)) {
        if (!joined) m_lineup.Add(code);
        continue;
      }
      for (uint32_t d = 0; d < s && !joined; ++d)
        if (m_dwFound[d] && !(prefer && d == p) && tryJoin(d)) break;
      if (!joined) m_lineup.Add(code);
    }
    total += n;
  }

  // The user dictionary's entries in its own learnt order.
  if (m_pDic[kUserSlot] && m_dwFound[kUserSlot]) {
    const CDicContEdit& uc = cont(kUserSlot);
    const CLineupInfo* order = uc.GetLineup();
    const uint32_t n = uc.GetCount();
    // pos is the end of the learnt words at the front. Each insertion before it must move it on,
    // or later learnt words would land inside an earlier run.
    uint32_t pos = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t stored = order ? order->Get(i) : uint16_t(i);
      // The deleted flag is kept on purpose: a deleted user entry heading a run makes the walks
      // skip the run, which hides its system twins.
      const uint16_t code = stored & (kLineupDeleted | 0x3FF);
      const CTangoInfoEdit* e = uc.GetTango(code & 0x3FF);
      if (e == nullptr) continue;  // the stored order names no entry of this record
      uint16_t twin = 0;
      if (uc.IsSameUserTangoExist(reading, *e, hm, twin, order ? code : uint16_t(i))) {
        // The position is read before AddUserTango, whose insertion may shift it.
        const uint32_t at = m_lineup.GetIndex(twin);
        if (m_lineup.AddUserTango(code, twin) && at != kLineupNone && at < pos) ++pos;
        continue;
      }
      uint16_t c = Code(0, 0);
      const bool same = SearchSameTango(reading, *e, hm, c, 0) == 0;
      if (e->GetTime() != 0) {
        // A learnt word goes to the front, followed by its system twins.
        m_lineup.Insert(pos++, code);
        // With S0, S1 in the line-up and a learnt U equal to S1, the insertion gives U, S0, S1 and
        // the move U, S1, S0. U is then flagged as having a follower, and pos becomes 2, just past
        // the run.
        if (same && m_lineup.Move(pos, c)) {
          m_lineup.Set(pos - 1, m_lineup.Get(pos - 1) | kLineupRun);
          const uint32_t next = m_lineup.GetNextIndex(pos - 1);
          pos = next == kLineupNone ? m_lineup.GetCount() : next;
        }
        continue;
      }
      // A twin can be missing from the line-up because of kLineupBound; the word is then appended
      // at the end.
      uint32_t at = same ? m_lineup.GetIndex(c) : kLineupNone;
      if (at == kLineupNone) {
        m_lineup.Add(code);
        continue;
      }
      // An unlearnt word heads the run of its system twin.
      while (at > 0 && (m_lineup.Get(at - 1) & kLineupRun)) --at;
      m_lineup.Insert(at, code | kLineupRun);
      if (at < pos) ++pos;
    }
  }

  const size_t len = std::strlen(reinterpret_cast<const char*>(reading));
  std::memset(m_lineup.reading, 0, sizeof m_lineup.reading);
  // A reading too long for the field is cut and keeps its closing zero. It then never equals the
  // full reading, so its line-up is rebuilt at each lookup.
  std::memcpy(m_lineup.reading, reading, len < sizeof m_lineup.reading ? len : sizeof m_lineup.reading - 1);
  m_lineup.mode = mode;
}

// code says where to start and receives the match; without one it is unchanged and the result is
// -1. A start index applies to the first slot only. With withUser set, a match tied to a user
// entry is compared again with that entry, so the result describes the user's version while code
// still names the match.
int CDicSet::SearchSameTango(const uint8_t* reading, const CTangoInfoEdit& e, const tagHYOKIMODE& hm,
                             uint16_t& code, int withUser) const {
  const uint32_t first = SlotOf(code), last = withUser ? kUserSlot : kSystemSlots - 1;
  uint16_t idx = code & 0x3FF;
  int result = -1;
  for (uint32_t s = first; s <= last; ++s, idx = 0) {
    if (!m_dwFound[s] || m_pDic[s] == nullptr) continue;
    uint16_t j = idx;
    const int r = m_pDic[s]->GetRecord().Cont().IsSameTangoExist(reading, e, hm, j, withUser);
    if (r != -1) {
      code = Code(s, j);
      result = r;
      break;
    }
  }
  if (result != -1 && withUser) {
    const uint16_t t = m_lineup.GetLrnTgt(code);
    if (t != 0xFFFF && IsUserCode(t)) {
      const CTangoInfoEdit* ue = TangoOf(t);
      if (ue) result = ue->Compare(reading, e, hm, 1);
    }
  }
  return result;
}

// Looks at the first code of each run from pos onward and skips deleted ones. pos changes only on
// a match.
int CDicSet::SearchSameTango(const tagTANGO* t, const tagHYOKIMODE& hm, uint32_t& pos, int flag) const {
  if (t == nullptr) return 0;
  for (uint32_t p = pos; p < m_lineup.GetCount();) {
    const uint16_t c = m_lineup.Get(p);
    const CTangoInfoEdit* e = (c & kLineupDeleted) ? nullptr : TangoOf(c);
    if (e && e->IsSameTango(t, hm, flag, nullptr)) {
      pos = p;
      return 1;
    }
    p = m_lineup.GetNextIndex(p);
    if (p == kLineupNone) break;
  }
  return 0;
}

void CDicSet::MakeHinSowa(uint8_t* acc19, const uint8_t* bits5) {
  // The five bytes land in bytes 12 to 16 of the 19-byte table and are combined by OR, so answers
  // from several dictionaries add up.
  for (int k = 0; k < 5; ++k) acc19[12 + k] |= bits5[k];
}

int CDicSet::GetHinsi(tagDICGET* g) {
  if (g == nullptr || g->yomi == nullptr) return SetError(DERR_ARG);
  if (!SetDicOpenMode(kAccessRead) || !Open()) return 0;
  uint8_t acc[19] = {};
  uint8_t attr = 0;
  bool found = false, other = false;
  g->attr = 0;
  auto ask = [&](uint32_t s) {
    CDicFile* f = m_pDic[s];
    uint8_t bits[5] = {};
    uint32_t value = 0;
    int status = 0;
    if (!f->GetHinsi(g->yomi, bits, value, status)) return false;
    if (status == 1) {
      MakeHinSowa(acc, bits);
      // The value comes from the first dictionary that has the reading. The user dictionary is
      // asked first, so its value wins over the system ones.
      if (!found) g->value = value;
      attr |= f->GetRecord().m_byAppInfo;
      found = true;
    } else if (status == 2 && !found) {
      other = true;
    }
    return true;
  };
  if (m_pDic[kUserSlot] && !ask(kUserSlot)) return 0;
  for (uint32_t s = 0; s < kSystemSlots; ++s)
    if (Admitted(s, g->mode) && !ask(s)) return 0;
  if (found) {
    // g->anl needs room for 19 bytes, and they are overwritten only when a dictionary has the
    // reading.
    if (g->anl) std::memcpy(g->anl, acc, sizeof acc);
    g->attr = attr;
    g->status = 1;
  } else {
    g->status = other ? 2 : 0;
  }
  return 1;
}

uint8_t CDicSet::GetAppInfo() const {
  uint8_t info = 0;
  for (uint32_t s = 0; s < kSetSlots; ++s)
    if (m_pDic[s] && m_dwFound[s]) info |= m_pDic[s]->GetRecord().m_byAppInfo;
  return info;
}

QIRO_ENGINE_NAMESPACE_END
