// The dictionary manager's forward-match sets: configuration, the prefix
// walk, comments, learning and removal.
#include <cstring>
#include <new>

#include "manager/dicmng.h"
#include "port/dicerr.h"
#include "port/dplatform.h"

// Keeps up to kConfiguredSets forward-match sets in m_fwdSets, each built from names that
// m_property stores, and runs searches, comment reads and edits on them. FwdSetOf is the common
// entry that turns a set number into a set or DERR_NOSET. Searches and comment reads leave the
// dictionaries open, while edits go through FwdEdit, which closes the set again; CloseFwdMatchDic
// closes whatever is still open.
QIRO_ENGINE_NAMESPACE_BEGIN

namespace {

// The end mark of a prefix range: every reading that begins with a key sorts
// before the key followed by it.
constexpr uint8_t cszYomiTo[] = {0xE5, 0};

}  // namespace

// Two results need telling apart: null means the build failed, while a set with placed false means
// the names were accepted but there is nothing to install. Callers must test both.
std::unique_ptr<CDicSetFwdMatch> CDicManager::BuildFwdSet(const tagDICFILESET* names, bool& placed) {
  // The nothrow form makes the null test below meaningful: running out of memory becomes
  // DERR_NOMEMORY instead of an exception.
  std::unique_ptr<CDicSetFwdMatch> set(new (std::nothrow) CDicSetFwdMatch(m_pMng, m_nsioFlag));
  if (!set) {
    placed = false;
    dSetLastError(DERR_NOMEMORY);
    return nullptr;
  }
  if (!FillSet(*set, names, placed)) return nullptr;
  return set;
}

int CDicManager::SetFwdMatchDic(const tagDICFILESET* names) {
  if (names == nullptr || names->setNo >= kConfiguredSets) return SetError(DERR_NOSET);
  const uint32_t n = names->setNo;
  // The old set goes first, so a failure further down leaves the slot empty. The names may already
  // be stored by then, and RenewFwdSet can build from them later.
  m_fwdSets[n].reset();
  if (!m_property.SetFwdMatchDic(names)) return 0;
  // Names without a system dictionary are kept but build no set.
  bool placed = false;
  auto set = BuildFwdSet(names, placed);
  if (!set) return 0;
  if (placed) m_fwdSets[n] = std::move(set);
  return 1;
}

// Rebuilds a set from its stored names. Unlike SetFwdMatchDic it replaces the slot only after a
// successful build, so any failure keeps the present set.
void CDicManager::RenewFwdSet(uint32_t n) {
  // One row for the user dictionary's name and kSetSystemNames rows for the system ones. The
  // pointers in names aim at this local storage and are void after the return.
  char bufs[1 + kSetSystemNames][kNameField] = {};
  tagDICFILESET names{};
  names.setNo = n;
  names.user = bufs[0];
  for (uint32_t i = 0; i < kSetSystemNames; ++i) names.sys[i] = bufs[1 + i];
  if (!m_property.GetFwdMatchDic(&names)) return;
  bool placed = false;
  auto set = BuildFwdSet(&names, placed);
  if (set && placed) m_fwdSets[n] = std::move(set);
}

CDicSetFwdMatch* CDicManager::FwdSetOf(uint32_t n) {
  CDicSetFwdMatch* set = GetFwdSet(n);
  if (set == nullptr) dSetLastError(DERR_NOSET);
  return set;
}

int CDicManager::SearchFwdMatchDic(uint32_t n, tagTANGO* word, const uint8_t* reading, uint32_t mode,
                                   uint32_t* firstResult, uint32_t* found, int userOnly, uint32_t* resultWord) {
  CDicSetFwdMatch* set = FwdSetOf(n);
  if (set == nullptr) return 0;
  if (word == nullptr || word->yomi == nullptr || word->hyoki == nullptr || reading == nullptr ||
      firstResult == nullptr || found == nullptr || resultWord == nullptr)
    return SetError(DERR_ARG);
  // The scan stops after kMaxYomiLen + 1 bytes, so a result above kMaxYomiLen means too long
  // without reading further.
  const size_t len = strnlen(reinterpret_cast<const char*>(reading), kMaxYomiLen + 1);
  if (len > kMaxYomiLen) return SetError(DERR_READINGLEN);

  CDicFile* file = nullptr;
  if (userOnly) {
    // Without a user dictionary there is nothing to walk: the call succeeds with kListEnd and
    // leaves *found and *firstResult unwritten.
    const uint32_t slot = set->GetUserDarNo();
    if (slot == kNoUserDar) {
      *resultWord = kListEnd;
      return 1;
    }
    file = set->GetDic(slot);
    if (!file->SetOpenMode(kAccessRead) || !file->DicOpen()) return 0;
  } else if (!set->SetDicOpenMode(kAccessRead) || !set->Open()) {
    return 0;
  }

  // The end key is the reading plus 0xE5 and a zero: a reading of bytes 61 62 gives the range 61
  // 62 to 61 62 E5. The mark brings its own terminator, hence sizeof in the array's length.
  uint8_t start[kMaxYomiLen + 1] = {};
  uint8_t end[kMaxYomiLen + sizeof cszYomiTo] = {};
  uint8_t current[40] = {};
  std::memcpy(start, reading, len);
  std::memcpy(end, reading, len);
  std::memcpy(end + len, cszYomiTo, sizeof cszYomiTo);
  std::memcpy(current, reading, len);
  tagSEARCH range{start, end, current};
  uint8_t mask[kHinsiMaskSize];
  std::memset(mask, 1, sizeof mask);
  tagSRCHPAC request{&range, mask, mode, 7};
  // 7 has neither bit of 0x50000 set, so *found becomes 1 only if the search itself raises one of
  // them.
  uint32_t flags = 7, percent = 0;
  int status = 0;
  const int ok = file ? file->Search(&request, word, nullptr, flags, firstResult, &percent, HyokiMode(), status)
                      : set->Search(&request, word, nullptr, flags, firstResult, &percent, m_property, status);
  if (!ok) return 0;
  *found = (flags & 0x50000u) ? 1 : 0;
  *resultWord = uint32_t(status);
  return 1;
}

int CDicManager::GetCmntFwdMatchDic(uint32_t n, const tagTANGO* word, tagCMNTPAC* out, uint32_t index,
                                    uint32_t* more) {
  CDicSetFwdMatch* set = FwdSetOf(n);
  if (set == nullptr) return 0;
  if (more == nullptr) return SetError(DERR_ARG);
  if (!set->SetDicOpenMode(kAccessRead) || !set->Open()) return 0;
  int m = 0;
  // *more is written whatever the result, once the set has been opened.
  const int r = set->GetCmnt(word, index, out, m_property, m);
  *more = uint32_t(m);
  return r;
}

template <class F>
int CDicManager::FwdEdit(uint32_t n, F&& edit) {
  // A good edit still counts as failed if Close fails, because Close's result is what is returned.
  // After a failed edit the set is closed too, and the edit's error is put back over anything
  // Close reported.
  CDicSetFwdMatch* set = FwdSetOf(n);
  if (set == nullptr) return 0;
  if (!set->SetDicOpenMode(kAccessReadWrite) || !set->Open()) return 0;
  const int edited = edit(*set);
  const uint32_t e = dGetLastError();
  const int closed = set->Close();
  if (edited) return closed;
  dSetLastError(e);
  return 0;
}

int CDicManager::LrnTangoFwdMatchDic(uint32_t n, const tagTANGO* word) {
  return FwdEdit(n, [&](CDicSetFwdMatch& s) { return s.LrnFwdMatch(word, m_property); });
}

int CDicManager::DelWordFwdMatchDic(uint32_t n, const tagTANGO* word) {
  return FwdEdit(n, [&](CDicSetFwdMatch& s) { return s.DeleteTangoFwdMatch(word, m_property); });
}

int CDicManager::CheckFwdMatchDic(uint32_t n) {
  CDicSetFwdMatch* set = FwdSetOf(n);
  return set ? set->CheckDic() : 0;
}

int CDicManager::CloseFwdMatchDic() {
  // Closes without discarding: the sets stay in their slots, and the next operation opens them
  // again. Results of the single closes are not passed on.
  for (auto& set : m_fwdSets)
    if (set) set->Close();
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
