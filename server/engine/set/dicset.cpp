/*
 * Builds and maintains a set of dictionary files held in one slot array, system members first and
 * the user member last. Composition calls fill the slots, the checks drop or recreate members
 * whose files are missing, and Open, Close and CloseLite then act on the set as a whole. The slots
 * own their objects, so replacing a member goes through DeleteSlot. m_nMain remembers the main
 * system member, and inserting mode-dependent members ahead of it shifts it along. A learning pass
 * runs from LrnStart to LrnEnd, which closes the set only if m_bLrnWrite was raised in between.
 */
#include "set/dicset.h"

#include <cstring>
#include <new>

#include "port/dicerr.h"
#include "port/dicresource.h"
#include "port/dplatform.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// A null name counts as empty, so the name lists below may end with either a null pointer or an
// empty string.
size_t NameLen(const char* s) { return s ? std::strlen(s) : 0; }


}  // namespace

CDicSet::CDicSet(NSIO_MNG* mng, NSIO_FLAG flag)
    : m_pDic{},
      m_dwUse{},
      m_nMain(-1),
      m_dwFound{},
      m_dwWalkPos(0),
      m_bLrnWrite(0),
      m_bNullUser(0),
      m_wCmntPos(0),
      m_dwKyokiIndex(0),
      m_pMng(mng),
      m_nsioFlag(flag) {
#if QIRO_ENGINE_USER_PATHS
  std::memset(m_szFoundPath, 0, sizeof m_szFoundPath);
#endif
}

// Members are deleted without CloseUserDic, so a changed cancel ring reaches the user dictionary
// only if Close ran before.
CDicSet::~CDicSet() {
  for (uint32_t s = 0; s < kSetSlots; ++s) DeleteSlot(s);
  m_except.Clear();
}

// Deleting an empty slot is harmless. The in-use value stays as it was, so readers of m_dwUse test
// the pointer too.
void CDicSet::DeleteSlot(uint32_t slot) {
  delete m_pDic[slot];
  m_pDic[slot] = nullptr;
  if (slot == kUserSlot) m_bNullUser = 0;
}

// ---- composition ---------------------------------------------------------------

CDicFile* CDicSet::NewSystemDic() const { return new (std::nothrow) CDicFile(m_pMng, m_nsioFlag); }

// Allocation failure gives null instead of an exception; SetUserDic turns it into DERR_NOMEMORY.
CDicFileUser* CDicSet::NewUserDic() const { return new (std::nothrow) CDicFileUser(m_pMng, m_nsioFlag); }

// The old user dictionary goes first, so running out of memory leaves the slot empty. An absent,
// empty or over-long name is no error: it gets a CDicFileNull and m_bNullUser is set.
int CDicSet::SetUserDic(const char* name, const char* folder) {
  DeleteSlot(kUserSlot);
  const size_t n = NameLen(name);
  if (n >= 1 && n <= kNameMax) {
    CDicFileUser* user = NewUserDic();
    if (user == nullptr) return SetError(DERR_NOMEMORY);
    m_pDic[kUserSlot] = user;
    user->SetFolderName(nullptr, U(folder));
    user->SetFileName(U(name));
    return 1;
  }
  CDicFileNull* null = new (std::nothrow) CDicFileNull(m_pMng, m_nsioFlag);
  if (null == nullptr) return SetError(DERR_NOMEMORY);
  m_pDic[kUserSlot] = null;
  m_bNullUser = 1;
  return 1;
}

// All system slots are emptied even when names is null. The list ends at the first empty or
// over-long name, and names after it are ignored. The result is 1 if at least one member was
// placed.
int CDicSet::SetSystemDic(const char* const* names, const int* use, const char* folder1, const char* folder2) {
  for (uint32_t s = 0; s < kSystemSlots; ++s) {
    DeleteSlot(s);
    m_dwUse[s] = 0;
  }
  if (names == nullptr) return 0;
  uint32_t placed = 0;
  for (uint32_t i = 0; i < kSetSystemNames && NameLen(names[i]) != 0; ++i) {
    if (NameLen(names[i]) > kNameMax) break;
    CDicFile* f = NewSystemDic();
    if (f == nullptr) return SetError(DERR_NOMEMORY);
    m_pDic[i] = f;
    f->SetFolderName(U(folder1), U(folder2));
    f->SetFileName(U(names[i]));
    // Without a use array every placed member counts as in use.
    m_dwUse[i] = use ? uint32_t(use[i]) : 1;
    m_nMain = -1;
    ++placed;
  }
  return placed ? 1 : 0;
}

// The main member is the first one that passes CheckQiroDic with group 0. When none does, or a
// read mode cannot be set, the earlier m_nMain is returned unchanged.
int32_t CDicSet::GetMainSystem() {
  for (uint32_t s = 0; s < kSetSystemNames; ++s) {
    CDicFile* f = m_pDic[s];
    if (f == nullptr) continue;
    if (!f->SetOpenMode(kAccessRead)) break;
    int kind = 0;
    uint32_t version = 0, userFlag = 0, group = 0;
    int incomplete = 0;
    if (f->CheckQiroDic(&kind, &version, &userFlag, &group, &incomplete) && group == 0) {
      m_nMain = int32_t(s);
      break;
    }
  }
  return m_nMain;
}

// Inserts the mode-dependent members directly before the main one, keeping their list order. With
// A (main) and B in slots 0 and 1, adding X and Y gives X, Y, A, B and m_nMain 2. Having no main
// member is not an error.
int CDicSet::SetModeDependDic(const char* const* names, const uint16_t* modes, const char* folder1,
                              const char* folder2) {
  int32_t m = GetMainSystem();
  if (m < 0 || names == nullptr || modes == nullptr) return 1;
  // Occupied slots from slot 0 up to the first empty one, over all system slots.
  uint32_t n = 0;
  while (n < kSystemSlots && m_pDic[n]) ++n;
  // GetMainSystem skips gaps, so the main member may lie behind one. With slots 0 and 2 filled and
  // main 2, n is 1 and nothing is inserted.
  if (uint32_t(m) >= n) return 1;
  // Number of members from the main one to the end of the run. It stays constant, because m and
  // the end both move up by one per insertion.
  const uint32_t k = n - uint32_t(m);
  for (uint32_t j = 0; j < kSetCount && NameLen(names[j]) != 0; ++j) {
    // The last system slot taken: no room for another member.
    if (m_pDic[kSystemSlots - 1] || uint32_t(m) + k >= kSystemSlots) break;
    CDicFile* f = new (std::nothrow) CDicFile(m_pMng, m_nsioFlag);
    if (f == nullptr) return SetError(DERR_NOMEMORY);
    // Moves from the top down so that no pointer is overwritten before it has been copied.
    for (uint32_t s = uint32_t(m) + k; s > uint32_t(m); --s) {
      m_pDic[s] = m_pDic[s - 1];
      m_dwUse[s] = m_dwUse[s - 1];
    }
    // The vacated slot keeps its in-use value: the new member inherits the main one's.
    m_pDic[m] = f;
    m_nMain = m + 1;
    f->SetFolderName(U(folder1), U(folder2));
    f->SetFileName(U(names[j]));
    f->SetModeMask(modes[j]);
    ++m;
  }
  return 1;
}

int CDicSet::SetDicOpenMode(uint32_t mode) {
  for (uint32_t s = 0; s < kSystemSlots; ++s)
    if (m_pDic[s]) m_pDic[s]->SetOpenMode(kAccessRead);
  CDicFile* user = m_pDic[kUserSlot];
  if (user == nullptr) return 1;
  // The close comes before the mode change, so the cancel ring is saved while the old mode still
  // applies. If it fails, the mode stays as it was.
  if (user->IsOpen() && user->GetOpenMode() != mode && !CloseUserDic()) return 0;
  return user->SetOpenMode(mode);
}

int CDicSet::IsDicSetAvailable() const {
  for (uint32_t s = 0; s < kSystemSlots; ++s)
    if (m_pDic[s] && m_dwUse[s]) return 1;
  return 0;
}

// ---- open and close ------------------------------------------------------------

int CDicSet::OpenFailed() {
  // CloseLite may change the last error, so the failing member's error is saved around it.
  const uint32_t e = dGetLastError();
  CloseLite();
  dSetLastError(e);
  return 0;
}

int CDicSet::Open() {
  if (!IsDicSetAvailable()) return SetError(DERR_NOSET);
  if (m_pDic[kUserSlot] && !m_pDic[kUserSlot]->DicOpen()) return OpenFailed();
  for (uint32_t s = 0; s < kSystemSlots; ++s)
    if (m_pDic[s] && m_dwUse[s] && !m_pDic[s]->DicOpen()) return OpenFailed();
  // Only a set whose main member is still unknown is searched here, and unlike GetMainSystem this
  // looks at in-use members alone.
  if (m_nMain < 0) {
    for (uint32_t s = 0; s < kSystemSlots; ++s) {
      if (m_pDic[s] && m_dwUse[s] && m_pDic[s]->IsStdSystemDic()) {
        m_nMain = int32_t(s);
        break;
      }
    }
  }
  return 1;
}

int CDicSet::Close() {
  for (uint32_t s = 0; s < kSystemSlots; ++s)
    if (m_pDic[s]) m_pDic[s]->DicClose();
  // A failed user close returns before the line-up is reset; the system members are closed by
  // then.
  if (!CloseUserDic()) return 0;
  m_lineup.Init();
  return 1;
}

int CDicSet::CloseUserDic() {
  CDicFileUser* user = GetUserDic();
  if (user == nullptr) return 1;
  // The cancel ring goes back only when one was loaded from this dictionary.
  if (user->IsExcCancelChanged() && m_except.IsCancelLoaded()) m_except.SaveCancel(user->ExcCancelArea());
  return user->DicClose();
}

// Unlike Close, this neither saves the cancel ring nor resets the line-up, and it reports no
// failure.
int CDicSet::CloseLite() {
  for (uint32_t s = 0; s < kSetSlots; ++s)
    if (m_pDic[s]) m_pDic[s]->DicCloseLite();
  return 1;
}

// ---- checks ----------------------------------------------------------------------

int CDicSet::FindFile(const unsigned char* name, tagFILEINFO* info) {
  void* find = nullptr;
#if QIRO_ENGINE_USER_PATHS
  const int ok = dFindFirstFile(name, info, &find, m_szFoundPath, m_pMng, m_nsioFlag);
#else
  const int ok = dFindFirstFile(name, info, &find, m_pMng, m_nsioFlag);
#endif
  // Only the first match's data is wanted, so the search handle is released at once; a failed
  // search has none to release.
  if (ok) dFindClose(find);
  return ok;
}

int CDicSet::RecreateUserDic() {
  CDicFileUser* user = GetUserDic();
  // Only a name that is free is written: an existing file is never emptied.
  if (!user->CreateNew()) return 0;
  CDicResource res;
  const char* topic = res.GetUserDicTopic();
  const int written = topic != nullptr && user->WriteNewFile(reinterpret_cast<const uint8_t*>(topic), nullptr, nullptr);
  // Taken before Close, which could replace the error that tells a name collision from other write
  // failures.
  const uint32_t e = dGetLastError();
  user->Close();
  // A file that took the name meanwhile is kept; the caller tells that apart.
  if (!written) return SetError(e == DERR_EXISTS ? DERR_EXISTS : DERR_NOFILEINFO);
  return 1;
}

// kind and usable are overwritten by each member checked, so the last one decides, which is the
// user dictionary when present. A read-only user file asked for in read-write mode gives usable 0
// but still result 1. If no member is checked, both stay untouched.
int CDicSet::CheckQiroDic(uint32_t mode, uint32_t* kind, int* usable) {
  if (kind == nullptr || usable == nullptr) return SetError(DERR_ARG);
  // With no system member checked before the user slot, nothing makes a user dictionary.
  int lastSystemKind = 0;
  for (uint32_t s = 0; s < kSetSlots; ++s) {
    CDicFile* f = m_pDic[s];
    const bool user = s == kUserSlot;
    if (f == nullptr || (!user && !m_dwUse[s])) continue;
    const unsigned char* name = f->GetFileName();
    if (name == nullptr || name[0] == 0) {
      if (!user) return SetError(DERR_USERDIC);
      *usable = mode != kAccessReadWrite ? 1 : 0;
      continue;
    }
    tagFILEINFO info{};
    if (!FindFile(name, &info)) {
      // A missing system file just drops its member. A missing user file is recreated only if the
      // last system member checked was of kind DICKIND_CURRENT; otherwise the user slot is emptied
      // too.
      if (!user || lastSystemKind != DICKIND_CURRENT) {
        DeleteSlot(s);
        continue;
      }
      if (!RecreateUserDic()) {
        // DERR_EXISTS is passed on so the caller can see that another file took the name; other
        // causes become DERR_NOFILEINFO.
        if (dGetLastError() != DERR_EXISTS) dSetLastError(DERR_NOFILEINFO);
        return 0;
      }
      if (!FindFile(name, &info)) return SetError(DERR_NOFILEINFO);
    }
    if (info.attributes & FILEINFO_ATTR_DIRECTORY) return SetError(DERR_NOTDIC);
    *usable = user && mode == kAccessReadWrite && (info.attributes & FILEINFO_ATTR_READONLY) ? 0 : 1;
    if (!f->SetOpenMode(kAccessRead)) return 0;
    int k = 0;
    uint32_t version = 0, userFlag = 0;
    if (!f->CheckQiroDic(&k, &version, &userFlag, nullptr, nullptr)) return 0;
    *kind = uint32_t(k);
    if (!user) lastSystemKind = k;
  }
  return 1;
}

int CDicSet::CheckDic() {
  if (!IsDicSetAvailable()) return SetError(DERR_NOSET);
  for (uint32_t s = 0; s < kSetSlots; ++s) {
    CDicFile* f = m_pDic[s];
    if (f == nullptr || f->CheckDic()) continue;
    if (s != kUserSlot) {
      DeleteSlot(s);
      continue;
    }
    // RecreateUserDic writes only to a free name, so a user file that exists but fails its check
    // makes the whole check fail.
    if (!RecreateUserDic() || !f->CheckDic()) return 0;
  }
  return 1;
}

int CDicSet::IsDicChanged() {
  for (uint32_t s = 0; s < kSetSlots; ++s) {
    CDicFile* f = m_pDic[s];
    if (f == nullptr || f->GetFileName()[0] == 0) continue;  // the null dictionary has no file
    tagFILEINFO then{};
    const bool ok = f->GetFileInfo(&then) != 0;
    const tagFILEINFO& now = f->GetCachedFileInfo();
    // Information that is unobtainable or invalid on either side counts as a change. The walk
    // stops at the first changed member, so only that one's tables are cleared in this call.
    if (!ok || !then.valid || !now.valid || then.attributes != now.attributes ||
        then.writeTimeHigh != now.writeTimeHigh || then.writeTimeLow != now.writeTimeLow ||
        then.sizeHigh != now.sizeHigh || then.sizeLow != now.sizeLow) {
      f->ClearLoaded();
      return 0;
    }
  }
  return 1;
}

void CDicSet::InitTables() {
  for (CDicFile* f : m_pDic)
    if (f) f->ClearLoaded();
}

int CDicSet::GetDicTitle(tagDICTITLESET* out) {
  if (out == nullptr) return SetError(DERR_ARG);
  std::memset(out->user, 0, sizeof out->user);
  std::memset(out->sys, 0, sizeof out->sys);
  auto title = [](CDicFile* f, char16_t* dst) {
    uint8_t mb[kTitleBufUnits + 1] = {};
    // A file that was closed before its title was read is closed again; one already open stays
    // open for its user.
    const bool wasOpen = f->IsOpen();
    if (!f->GetDicTitle(mb)) return false;
    if (!wasOpen) f->Close();
    // Cuts the title to at most 64 bytes; the conversion limit of 64 units leaves the last unit of
    // the zeroed target as terminator.
    mb[kTitleBufUnits - 1] = 0;
    dMultiByteStrToWideCharStr(dst, int(kTitleBufUnits - 1), mb);
    return true;
  };
  CDicFile* user = m_pDic[kUserSlot];
  if (user && user->GetFileName()[0] != 0 && !title(user, out->user)) return 0;
  uint32_t n = 0;
  for (uint32_t s = 0; s < kSystemSlots; ++s) {
    CDicFile* f = m_pDic[s];
    if (f == nullptr || f->GetModeMask() != 0) continue;
    // Titles are packed: with mode-dependent members in slots 0 and 1 and the main one in slot 2,
    // the main title lands in sys[0].
    if (!title(f, out->sys[n++])) return 0;
  }
  return 1;
}

// ---- learning store and learning pass --------------------------------------------

int CDicSet::InitTmpAuto(int setNo, uint32_t shared, const char* name) {
  if (!m_pTmpAuto) {
    m_pTmpAuto.reset(new (std::nothrow) CTmpAuto());
    if (!m_pTmpAuto) return SetError(DERR_NOMEMORY);
  }
  if (!m_pTmpAuto->Init(shared ? 1 : 0, setNo, name)) {
    m_pTmpAuto.reset();
    return 0;
  }
  return 1;
}

void CDicSet::RcvTmpAuto() {
  if (m_pTmpAuto && m_pTmpAuto->Index()) m_pTmpAuto->Index()->Recovery();
}

void CDicSet::DisableSharedMemory() {
  if (m_pTmpAuto && m_pTmpAuto->Index()) m_pTmpAuto->Index()->DisableSharedMemory();
}

int CDicSet::LrnStart(tagDICGET*) {
  m_bLrnWrite = 0;
  return 1;
}

// Without a write during the pass nothing is closed, and the set stays open as it was.
int CDicSet::LrnEnd(tagDICGET*) {
  if (m_bLrnWrite) {
    // A close that failed leaves the pass open: ending it again retries the writes.
    if (!Close()) return 0;
    m_bLrnWrite = 0;
    m_lineup.Init();
  }
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
