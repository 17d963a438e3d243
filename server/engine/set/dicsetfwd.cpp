/*
 * Looks a word up among the candidates of its reading, then reads its comments, learns it or
 * deletes it. GetCont fills the line-up first; the search for the word then yields a position or
 * code that belongs to that line-up. Learning writes to the user dictionary alone, either as a
 * copied system word or as a reordered user record.
 */
#include "set/dicsetfwd.h"

#include <cstring>
#include <new>

#include "dicfile/dicvariants.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "storage/charconv.h"

QIRO_ENGINE_NAMESPACE_BEGIN

namespace {

constexpr char kUserDarSuffix[] = "QIROAR.DAR";

}  // namespace

CDicFile* CDicSetFwdMatch::NewSystemDic() const { return new (std::nothrow) CDicFileFwdMatch(m_pMng, m_nsioFlag); }

CDicFileUser* CDicSetFwdMatch::NewUserDic() const {
  return new (std::nothrow) CDicFileUserFwdMatch(m_pMng, m_nsioFlag);
}

int CDicSetFwdMatch::SetSystemDic(const char* const* names, const int* use, const char* folder1, const char* folder2) {
  const int placed = CDicSet::SetSystemDic(names, use, folder1, folder2);
  // Set after the base call, so that whatever it leaves in this flag is overruled; GetUserDarNo
  // skips slots whose flag is 0.
  m_dwUse[kUserSlot] = 0xFFFFFFFFu;
  return placed;
}

int CDicSetFwdMatch::GetCmnt(const tagTANGO* t, uint32_t index, tagCMNTPAC* out, const CDicProperty& prop,
                             int& more) {
  if (t == nullptr || t->yomi == nullptr || t->hyoki == nullptr || out == nullptr) return SetError(DERR_ARG);
  m_lineup.Init();
  if (!GetCont(t->yomi, prop, 0, 0)) return 0;
  const int walked = ForSameWord(t, prop.GetHyokiMode(), [&](const CTangoInfoEdit& e) {
    if (index == 0) m_wCmntPos = 0;
    // A part of speech is passed only when t names one and the candidate has several; otherwise 0
    // is passed.
    const uint32_t no = t->hinsiNo != kAnyHinsi && e.Hinsi().GetHinsiCtr(1) > 1 ? t->hinsiNo : 0;
    return e.GetCmntInfo(out, no, m_wCmntPos, more, 1) && more == 0;
  });
  if (walked < 0) return 0;
  if (walked > 0) return 1;
  if (index == 1) {
    more = 1;
    return 1;
  }
  return SetError(DERR_NOTFOUND);
}

int CDicSetFwdMatch::LrnFwdMatch(const tagTANGO* t, const CDicProperty& prop) {
  if (t == nullptr || t->yomi == nullptr || t->hyoki == nullptr) return SetError(DERR_ARG);
  if (!CheckKey(t->yomi)) return 0;
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  if (!GetCont(t->yomi, prop, 0, 1)) return 0;
  bool anyRecord = false;
  for (uint32_t s = 0; s < kSetSlots; ++s) anyRecord = anyRecord || m_dwFound[s];
  const tagHYOKIMODE& hm = prop.GetHyokiMode();
  uint32_t pos = 0;
  // Only the chosen word is ever written: no candidate of that word, nothing learnt.
  if (!anyRecord || !SearchSameTango(t, hm, pos, 1)) return SetError(DERR_NOTFOUND);
  const uint16_t code = m_lineup.Get(pos);

  if (!IsUserCode(code)) {
    CTangoInfoEdit copy;
    if (!GetAppendTango(copy, code, 0, 0)) return 0;
    m_lineup.Init();
    return user->AppendWord(t->yomi, copy, hm, 0) ? 1 : 0;
  }
  const uint16_t i = code & 0x3FF;
  CDicRecord& rec = user->GetRecord();
  m_lineup.Move(0, code);
  // The write comes last in the chain, so a record whose time or order could not be set is not
  // written. On failure the record and the line-up are emptied rather than left half changed.
  if (!user->ChgTimeInfo(i) || !rec.SetLineupInfo(i, 0) || !user->WriteRecord(t->yomi)) {
    rec.Init();
    m_lineup.Init();
    return 0;
  }
  return 1;
}

int CDicSetFwdMatch::DeleteTangoFwdMatch(const tagTANGO* t, const CDicProperty& prop) {
  if (t == nullptr || t->yomi == nullptr || t->hyoki == nullptr) return SetError(DERR_ARG);
  if (!CheckKey(t->yomi)) return 0;
  // Removal is the set's word deletion: the set keeps no learning store.
  return DeleteWord(t, prop, 0);
}

uint32_t CDicSetFwdMatch::GetUserDarNo() const {
  const size_t n = sizeof kUserDarSuffix - 1;
  for (uint32_t s = 0; s < kSetSlots; ++s) {
    if (m_pDic[s] == nullptr || m_dwUse[s] == 0) continue;
    const char* name = reinterpret_cast<const char*>(m_pDic[s]->GetFileName());
    // A missing name counts as length 0. The length test keeps the tail pointer inside the name:
    // the suffix has ten characters, so a name of 14 is compared from offset 4.
    const size_t len = name ? std::strlen(name) : 0;
    if (len >= n && dStriCompare(name + len - n, kUserDarSuffix) == 0) return s;
  }
  return kNoUserDar;
}

QIRO_ENGINE_NAMESPACE_END
