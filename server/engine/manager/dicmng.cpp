// The dictionary manager: handles, open and close, kind checks, and the
// operations on files opened by name.
#include "manager/dicmng.h"

#include <cstring>
#include <new>

#include "dicfile/blockcache.h"
#include "dicfile/dicvariants.h"
#include "dicfile/userdic.h"
#include "port/dfile.h"
#include "port/dicerr.h"
#include "port/dplatform.h"

// Turns open requests into numeric handles, builds the dictionary sets and files behind them, and
// routes open, close and kind checks to the object a handle names. A request is first given a
// handle, which reserves a slot or records a set number; only then is the object opened, and a
// failed open gives the handle back. Configured sets live in m_sets, are rebuilt from the names
// kept in m_property, and outlast their handles, whereas files and sets opened by name are
// destroyed with theirs. Failures answer 0 with the reason in the platform's last error, so
// cleanup that might overwrite that error saves and restores it.
QIRO_ENGINE_NAMESPACE_BEGIN

namespace {

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// The limit is inclusive and leaves out the terminator: 263 bytes fit, 264 do not. Null does not
// fit either, so callers that accept a missing name test for null first.
bool NameFits(const char* name) { return name != nullptr && std::strlen(name) <= kDicNameMax; }

bool IsWriteMode(uint32_t mode) { return mode != kAccessRead; }

// The mode a handle's open gives a set. Both handles of a configured set reach
// the one set: opened for reading while it is open for writing, it stays so,
// and the write handle keeps the access it opened with.
uint32_t SetMode(const CDicSet& set, uint32_t mode) {
  // The open mode is read from the set's user dictionary. A set without one, or with one that is
  // closed or open for reading, simply takes the requested mode.
  const CDicFileUser* user = set.GetUserDic();
  if (IsWriteMode(mode) || user == nullptr || !user->IsOpen() || !IsWriteMode(user->GetOpenMode())) return mode;
  return user->GetOpenMode();
}

}  // namespace

CDicManager::CDicManager(NSIO_MNG* mng, NSIO_FLAG flag)
    : m_dwAppendError(0), m_dwLastReadSet(kNoSet), m_dwLastWriteSet(kNoSet), m_pMng(mng), m_nsioFlag(flag) {
#if QIRO_ENGINE_USER_PATHS
  m_szFindPath[0] = 0;
#endif
}

CDicManager::~CDicManager() {
  // The explicit resets fix the order. By member order alone m_property would be destroyed before
  // m_sets and m_fwdSets, which are declared ahead of it; here the settings outlive every set and
  // file.
  m_readFile.reset();
  m_writeFile.reset();
  m_readSet.reset();
  m_writeSet.reset();
  m_oldDic.reset();
  for (uint32_t n = 0; n < kConfiguredSets; ++n) {
    m_sets[n].reset();
    m_fwdSets[n].reset();
  }
}

int CDicManager::Init(const char16_t* user, const char16_t* user2, const char* path) {
#if QIRO_ENGINE_PROPERTY_PATH
  m_property.Init(user, user2, path);
#else
  (void)path;
  m_property.Init(user, user2);
#endif
  return 1;
}

// ---- settings and configured sets ----

int CDicManager::SetFolderNames(const char* systemFolder, const char* userFolder) {
  return m_property.SetFolderNames(systemFolder ? systemFolder : "", userFolder ? userFolder : "");
}

// The result and placed answer different questions: true with placed false means that nothing
// failed but no system dictionary went in. Callers must test both before treating the set as
// configured.
bool CDicManager::FillSet(CDicSet& set, const tagDICFILESET* names, bool& placed) {
  placed = false;
  if (names == nullptr) return SetError(DERR_ARG);
  // Names a file object cannot take are refused before anything is built.
  if (names->user && !NameFits(names->user)) return SetError(DERR_ARG);
  int use[kSetSystemNames];
  for (uint32_t i = 0; i < kSetSystemNames; ++i) {
    if (names->sys[i] && !NameFits(names->sys[i])) return SetError(DERR_ARG);
    use[i] = int(names->use[i]);
  }
  // The user dictionary goes in first, and its refusal ends the fill with the error SetUserDic
  // left. A null user name is passed on as it is.
  if (!set.SetUserDic(names->user, m_property.GetUserFolder())) return false;
  // SetSystemDic answers 0 both when it places nothing and when an allocation
  // fails; only the allocation sets error 24.
  dSetLastError(DERR_NOSET);
  placed = set.SetSystemDic(names->sys, use, m_property.GetSystemFolder(), m_property.GetUserFolder()) != 0;
  return placed || dGetLastError() != DERR_NOMEMORY;
}

std::unique_ptr<CDicSet> CDicManager::BuildSet(const tagDICFILESET* names, bool& placed) {
  auto set = std::make_unique<CDicSet>(m_pMng, m_nsioFlag);
  if (!FillSet(*set, names, placed)) return nullptr;
  return set;
}

int CDicManager::SetDicName(const tagDICFILESET* names) {
  if (names == nullptr || names->setNo >= kConfiguredSets) return SetError(DERR_NOSET);
  const uint32_t n = names->setNo;
  // The old set goes before the new names are stored, so a refusal further down leaves set n
  // unconfigured rather than on its former dictionaries. RcvTmpAuto has to run while the object
  // still exists.
  if (m_sets[n]) {
    m_sets[n]->RcvTmpAuto();
    m_sets[n].reset();
  }
  if (!m_property.SetDicName(names)) return 0;
  // Names without a system dictionary leave the set unconfigured; the names
  // are kept all the same.
  bool placed = false;
  auto set = BuildSet(names, placed);
  if (!set) return 0;
  if (!placed) return 1;
  // The set must be in its slot before InitTmpAuto, which reaches it through m_sets[n].
  m_sets[n] = std::move(set);
  InitTmpAuto(n);
  if (HasModeDepend()) {
    // A set that cannot take the mode-dependent dictionaries is dropped again, but its names stay
    // in the settings.
    if (!ApplyModeDepend(*m_sets[n])) {
      m_sets[n].reset();
      return 0;
    }
  }
  return 1;
}

void CDicManager::InitTmpAuto(uint32_t n) {
  // The share name is built from the settings and the registered name for index n, so each
  // configured set passes its own index and name to its learning store.
  char share[kShareNameSize];
  m_property.MakeShareName(share, cszRegSharedName[n]);
  m_sets[n]->InitTmpAuto(int(n), m_property.GetShareFlag(), share);
}

bool CDicManager::HasModeDepend() const {
  char buf[kNameField] = {};
  // Only the first entry gets a buffer, so the answer depends on the first name alone: a list
  // whose first name is empty counts as not configured.
  char* names[kSetCount] = {buf};
  uint16_t modes[kSetCount] = {};
  m_property.GetModeDependDic(names, modes);
  return buf[0] != 0;
}

int CDicManager::ApplyModeDepend(CDicSet& set) {
  char bufs[kSetCount][kNameField] = {};
  char* names[kSetCount];
  for (uint32_t i = 0; i < kSetCount; ++i) names[i] = bufs[i];
  uint16_t modes[kSetCount] = {};
  m_property.GetModeDependDic(names, modes);
  return set.SetModeDependDic(names, modes, m_property.GetSystemFolder(), m_property.GetUserFolder());
}

int CDicManager::SetShareDic(uint32_t flag, int* prev) {
  // The flag has to be stored first, because InitTmpAuto reads it back from the settings for each
  // set.
  if (!m_property.SetShareDic(flag, prev)) return 0;
  for (uint32_t n = 0; n < kConfiguredSets; ++n)
    if (m_sets[n]) InitTmpAuto(n);
  return 1;
}

int CDicManager::SetModeDependDic(const char* const* names, const uint16_t* modes) {
  // The settings change first and the sets follow in index order. The loop stops at the first set
  // that refuses, so a 0 from there leaves the settings and the earlier sets already changed.
  if (!m_property.SetModeDependDic(names, modes)) return 0;
  for (auto& set : m_sets)
    if (set && !ApplyModeDepend(*set)) return 0;
  return 1;
}

void CDicManager::DisableSharedMemory() {
  m_property.DisableSharedMemory();
  for (auto& set : m_sets)
    if (set) set->DisableSharedMemory();
}

int CDicManager::CheckSharedDic() {
  // Unchanged settings end the call with 1 and leave every set, and any pointer to one, as it was.
  // Past this point all configured sets are destroyed and rebuilt, so pointers obtained from
  // GetSet before the call no longer hold.
  if (!m_property.CheckSharedDic()) return 1;
  for (uint32_t n = 0; n < kConfiguredSets; ++n) {
    if (m_sets[n]) m_sets[n]->RcvTmpAuto();
    m_sets[n].reset();
    tagDICFILESET names{};
    names.setNo = n;
    // The casts are needed only because the list's fields are non-const; FillSet reads the names
    // and does not write to them.
    names.user = const_cast<char*>(m_property.GetDicUserName(n));
    for (uint32_t i = 0; i < kSetSystemNames; ++i) {
      names.sys[i] = const_cast<char*>(m_property.GetDicSystemName(n, i));
      names.use[i] = m_property.GetDicUse(n, i);
    }
    // A set with neither a user name nor a first system name was never configured and stays empty.
    // A failed build is passed over in the same way, so one bad set does not stop the others.
    if ((names.user == nullptr || *names.user == 0) && (names.sys[0] == nullptr || *names.sys[0] == 0)) continue;
    bool placed = false;
    auto set = BuildSet(&names, placed);
    if (!set || !placed) continue;
    m_sets[n] = std::move(set);
    InitTmpAuto(n);
  }
  if (m_fwdSets[1]) RenewFwdSet(1);
  return 1;
}

CDicSet* CDicManager::SetOfHandle(uint32_t handle) {
  // The low four bits carry the set number: 0x20000003 gives set 3. They can also hold 10 to 15,
  // which name no set and end as error 16.
  const uint32_t n = handle & 15;
  CDicSet* set = n < kConfiguredSets ? m_sets[n].get() : nullptr;
  if (set == nullptr) dSetLastError(DERR_NOSET);
  return set;
}

CDicSet* CDicManager::CurrentSet() {
  CDicSet* set = GetSet(m_property.GetCurrentSet());
  if (set == nullptr) dSetLastError(DERR_NOSET);
  return set;
}

int CDicManager::Open(uint32_t mode) {
  CDicSet* set = CurrentSet();
  return set && set->SetDicOpenMode(mode) && set->Open();
}

int CDicManager::Close() {
  CDicSet* set = CurrentSet();
  if (set == nullptr) return 0;
  if (set->Close()) return 1;
  // Switching learning off may disturb the last error, so the error of the failed close is put
  // back for the caller.
  const uint32_t e = dGetLastError();
  SetGakuMode(m_property.GetCurrentSet(), 0, nullptr);
  dSetLastError(e);
  return 0;
}

int CDicManager::CloseLite() {
  CDicSet* set = CurrentSet();
  return set ? set->CloseLite() : 0;
}

int CDicManager::CheckDic() {
  CDicSet* set = CurrentSet();
  return set ? set->CheckDic() : 0;
}

int CDicManager::IsDicChanged(int32_t n) {
  // GetSet is used rather than CurrentSet, so a missing set answers 0 without setting a last
  // error.
  CDicSet* set = GetSet(n == -1 ? m_property.GetCurrentSet() : uint32_t(n));
  return set ? set->IsDicChanged() : 0;
}

uint32_t CDicManager::GetGakuMode(uint32_t n) {
  if (n >= kConfiguredSets) return 0;
  // This getter can write: for a set without a user dictionary it also clears the stored mode, so
  // the settings agree with the 0 it returns.
  if (m_sets[n] && m_sets[n]->IsNullUser()) {
    m_property.SetGakuMode(n, 0, nullptr);
    return 0;
  }
  const tagSETVALUES* v = m_property.GetSetValues(n);
  return v ? v->value[SETVAL_GAKU] : 0;
}

int CDicManager::SetGakuMode(uint32_t n, uint32_t mode, uint32_t* prev) {
  if (n < kConfiguredSets && m_sets[n] && m_sets[n]->IsNullUser()) mode = 0;
  return m_property.SetGakuMode(n, mode, prev);
}

int CDicManager::LrnStart(tagDICGET* g) {
  for (auto& set : m_sets)
    if (set) set->LrnStart(g);
  return 1;
}

int CDicManager::LrnEnd(tagDICGET* g) {
  int result = 1;
  // One failure does not end the pass: every set gets its LrnEnd, and only those that fail have
  // learning switched off. The result still turns 0.
  for (uint32_t n = 0; n < kConfiguredSets; ++n) {
    if (m_sets[n] && !m_sets[n]->LrnEnd(g)) {
      SetGakuMode(n, 0, nullptr);
      result = 0;
    }
  }
  CDicSet* def = GetSet(m_property.GetDefaultSet());
  if (def) {
    // The outcome of CheckDic is not used here; what counts for the result is whether the default
    // set can be opened for reading.
    def->CheckDic();
    if (!def->SetDicOpenMode(kAccessRead) || !def->Open()) result = 0;
  }
  return result;
}

CDicSet* CDicManager::ListSetOf(uint32_t handle) const {
  if (handle == kHandleListRead) return m_readSet.get();
  if (handle == kHandleListWrite) return m_writeSet.get();
  return nullptr;
}

std::unique_ptr<CDicFile> CDicManager::NewFile(bool user, bool fwdMatch) const {
  if (fwdMatch)
    return user ? std::unique_ptr<CDicFile>(new CDicFileUserFwdMatch(m_pMng, m_nsioFlag))
                : std::unique_ptr<CDicFile>(new CDicFileFwdMatch(m_pMng, m_nsioFlag));
  return user ? std::unique_ptr<CDicFile>(new CDicFileUser(m_pMng, m_nsioFlag))
              : std::make_unique<CDicFile>(m_pMng, m_nsioFlag);
}

bool CDicManager::FileExists(const char* path, tagFILEINFO* info) {
  void* find = nullptr;
  *info = tagFILEINFO{};
#if QIRO_ENGINE_USER_PATHS
  const int ok = dFindFirstFile(U(path), info, &find, m_szFindPath, m_pMng, m_nsioFlag);
#else
  const int ok = dFindFirstFile(U(path), info, &find, m_pMng, m_nsioFlag);
#endif
  // The search handle exists only after a successful find, and only the file information is
  // wanted, so it is closed at once.
  if (ok) dFindClose(find);
  return ok != 0;
}

std::unique_ptr<CDicFile> CDicManager::TempFile(const char* path, uint32_t mode, bool user) {
  if (!NameFits(path)) {
    dSetLastError(DERR_ARG);
    return nullptr;
  }
  // The object gets its name and mode but DicOpen is not called here. The caller owns it, and it
  // is destroyed when the returned pointer goes out of scope.
  auto f = NewFile(user, false);
  if (!f->SetFileName(U(path)) || !f->SetOpenMode(mode)) return nullptr;
  return f;
}

// ---- handles ----

int CDicManager::OpenDicUseHandle(tagDICSETREQ* req, uint32_t version, uint32_t mode) {
  if (req == nullptr) return SetError(DERR_ARG);
  const bool write = IsWriteMode(mode);
  // The request is matched in a fixed order: a set number wins over everything, then a read
  // request below version 15, then a missing name, which means a file list, and last a single
  // file. A write request with an old version skips the second case and is handled as a current
  // one.
  if (req->set != kNoSet) {
    if (req->set >= kConfiguredSets) return SetError(DERR_NOSET);
    uint32_t& last = write ? m_dwLastWriteSet : m_dwLastReadSet;
    // Reading set 3 records 0x20000003, and a second read request for set 3 is busy until that
    // handle is closed. A request for set 4 replaces the record, after which set 3 is accepted
    // again. Whether the set exists is not tested here; Open finds that out through SetOfHandle.
    if ((last & 15) == req->set && last != kNoSet) return SetError(DERR_BUSY);
    last = (write ? kHandleSetWrite : kHandleSetRead) | req->set;
    req->handle = last;
    return 1;
  }
  if (!write && version < kCurrentVersion) {
    // A previous generation's dictionary is opened by its name only.
    if (req->name == nullptr) return SetError(DERR_ARG);
    if (m_oldDic) return SetError(DERR_BUSY);
    std::unique_ptr<CDicOld> old(m_oldMaker ? m_oldMaker(m_pMng, m_nsioFlag) : new CDicOld(m_pMng, m_nsioFlag));
    char16_t user[kUserNameMax + 1] = {}, user2[kUserNameMax + 1] = {};
    m_property.GetUserName(user, user2);
    if (!old) return SetError(DERR_NOMEMORY);
    // The object moves into its slot only after Init succeeds, so a failure leaves the slot free
    // for the next request.
    if (!old->Init(m_property.GetSystemFolder(), user, user2)) return 0;
    m_oldDic = std::move(old);
    req->handle = kHandleOld;
    return 1;
  }
  if (req->name == nullptr) {
    std::unique_ptr<CDicSet>& slot = write ? m_writeSet : m_readSet;
    if (slot) return SetError(DERR_BUSY);
    // A list without a system dictionary gets its handle too: the open that
    // follows refuses it with error 16.
    bool placed = false;
    auto set = BuildSet(req->fileSet, placed);
    if (!set) return 0;
    uint32_t kind = 0;
    int usable = 0;
    // Only the return value matters here; kind and usable are just required outputs. On 0 the new
    // set is destroyed and the slot stays empty.
    if (!set->CheckQiroDic(mode, &kind, &usable)) return 0;
    slot = std::move(set);
    req->handle = write ? kHandleListWrite : kHandleListRead;
    return 1;
  }
  std::unique_ptr<CDicFile>& slot = write ? m_writeFile : m_readFile;
  if (slot) return SetError(DERR_BUSY);
  if (!NameFits(req->name)) return SetError(DERR_ARG);
  tagDICCHECKOUT check{};
  int second = 0;
  uint32_t third = 0, fourth = 0;
  // The check decides which class to create, since a user dictionary needs CDicFileUser. A missing
  // file also passes, with userFlag 0, and gets a plain CDicFile; the name and mode are set later,
  // in Open.
  if (!CheckQiroDic(req->name, &check, &second, &third, &fourth)) return 0;
  slot = NewFile(check.userFlag != 0, false);
  req->handle = write ? kHandleFileWrite : kHandleFileRead;
  return 1;
}

int CDicManager::CloseDicUseHandle(tagDICSETREQ* req) {
  if (req == nullptr) return SetError(DERR_ARG);
  // The mask drops the set number but keeps bit 24, which tells a list from a file: 0x10000003
  // becomes 0x10000000, while 0x41000000 stays distinct from 0x40000000.
  switch (req->handle & 0xFD000000u) {
    case kHandleFileRead:
      m_readFile.reset();
      break;
    case kHandleFileWrite:
      m_writeFile.reset();
      break;
    case kHandleOld:
      m_oldDic.reset();
      break;
    case kHandleListRead:
      m_readSet.reset();
      break;
    case kHandleListWrite:
      m_writeSet.reset();
      break;
    case kHandleSetWrite:
      // A configured set is neither closed nor destroyed here; only the record that makes a
      // repeated request busy is cleared.
      m_dwLastWriteSet = kNoSet;
      break;
    case kHandleSetRead:
      m_dwLastReadSet = kNoSet;
      break;
    default:
      return 0;
  }
  // Zeroing the handle makes a second close of the same request fall into the default case and
  // answer 0.
  req->handle = 0;
  return 1;
}

int CDicManager::Open(tagDICSETREQ* req, uint32_t version, uint32_t mode, uint32_t* blocks) {
  if (!OpenDicUseHandle(req, version, mode)) return 0;
  int ok = 0;
  if (req->handle == kHandleOld) {
    ok = m_oldDic->Open(req->name, version, mode, blocks);
  } else if ((req->handle & 0xF0000000u) == kHandleSetWrite || (req->handle & 0xF0000000u) == kHandleSetRead ||
             ListSetOf(req->handle)) {
    // List handles are tried first because their low bits are 0: SetOfHandle would take 0x81000000
    // for configured set 0.
    CDicSet* set = ListSetOf(req->handle);
    if (set == nullptr) set = SetOfHandle(req->handle);
    ok = set && set->SetDicOpenMode(SetMode(*set, mode));
    if (ok) {
      // The tables are prepared after the mode is accepted and before the set opens.
      set->InitTables();
      ok = set->Open();
    }
    // The block count comes from the user dictionary, so a set without one reports 0 blocks.
    if (ok && blocks) *blocks = set->GetUserDic() ? set->GetUserDic()->GetBlockKosu() : 0;
  } else {
    CDicFile* f = req->handle == kHandleFileWrite ? m_writeFile.get() : m_readFile.get();
    ok = f->SetFileName(U(req->name)) && f->SetOpenMode(mode) && f->DicOpen();
    if (ok && blocks) *blocks = f->GetBlockKosu();
  }
  if (ok) return 1;
  // Giving the handle back destroys a by-name object, which may change the last error, so the
  // reason for the failed open is carried across it.
  const uint32_t e = dGetLastError();
  CloseDicUseHandle(req);
  dSetLastError(e);
  return 0;
}

int CDicManager::Close(tagDICSETREQ* req) {
  if (req == nullptr) return SetError(DERR_ARG);
  // An empty slot answers 0 (error 16); its handle is given back all the same.
  int ok = 0;
  switch (req->handle & 0xFD000000u) {
    case kHandleFileRead:
    case kHandleFileWrite: {
      CDicFile* f = req->handle == kHandleFileRead ? m_readFile.get() : m_writeFile.get();
      ok = f ? f->DicClose() : SetError(DERR_NOSET);
      break;
    }
    case kHandleOld:
      ok = m_oldDic ? m_oldDic->Close() : SetError(DERR_NOSET);
      break;
    case kHandleListRead:
    case kHandleListWrite: {
      CDicSet* set = ListSetOf(req->handle);
      ok = set ? set->Close() : SetError(DERR_NOSET);
      break;
    }
    case kHandleSetWrite:
    case kHandleSetRead: {
      CDicSet* set = SetOfHandle(req->handle);
      ok = set ? set->Close() : 0;
      break;
    }
    default:
      return 0;
  }
  const uint32_t e = dGetLastError();
  // The handle is released even when the close failed, so the caller cannot retry with it; the
  // result and the error still describe the close itself.
  CloseDicUseHandle(req);
  dSetLastError(e);
  return ok;
}

// ---- kind checks ----

int CDicManager::CheckQiroDic(const char* path, tagDICCHECKOUT* out, int* second, uint32_t* third,
                              uint32_t* fourth) {
  if (out == nullptr || second == nullptr || third == nullptr || fourth == nullptr) return SetError(DERR_ARG);
  *out = tagDICCHECKOUT{};
  if (path == nullptr || !NameFits(path)) return SetError(DERR_ARG);
  tagFILEINFO info;
  // A missing file counts as a successful check with exists 0. The other three outputs are not
  // touched on this path, so callers set them to 0 beforehand.
  if (!FileExists(path, &info)) return 1;
  out->exists = 1;
  out->attributes = info.attributes;
  auto f = TempFile(path, kAccessRead);
  if (!f) return 0;
  int kind = 0, low = 0;
  uint32_t version = 0, userFlag = 0, high = 0;
  // A file that is not a dictionary is a finding, not a failure: isDic becomes 0 and the call
  // still answers 1.
  out->isDic = f->CheckQiroDic(&kind, &version, &userFlag, &high, &low) ? 1 : 0;
  out->kind = uint32_t(kind);
  out->version = version;
  out->userFlag = userFlag;
  *second = kind >= DICKIND_V13 && kind <= DICKIND_CURRENT && userFlag == 0 ? int(version) : 1;
  // The last two outputs are written for these two kinds only; for any other they keep the
  // caller's values.
  if (kind == DICKIND_CUR9 || kind == DICKIND_CURRENT) {
    *third = high;
    *fourth = uint32_t(low);
  }
  return 1;
}

int CDicManager::CheckQiroDic(const tagDICSETREQ* req, uint32_t mode, tagCHECKREQOUT* out) {
  if (req == nullptr || out == nullptr) return SetError(DERR_ARG);
  if (req->set != kNoSet || req->name == nullptr) {
    // temp is declared outside the branch so that a set built from a file list lives through the
    // check below. A configured set is borrowed from m_sets and leaves temp empty.
    std::unique_ptr<CDicSet> temp;
    CDicSet* set = nullptr;
    if (req->set != kNoSet) {
      set = req->set < kConfiguredSets ? m_sets[req->set].get() : nullptr;
      if (set == nullptr) return SetError(DERR_NOSET);
    } else {
      bool placed = false;
      temp = BuildSet(req->fileSet, placed);
      if (!temp) return 0;
      set = temp.get();
    }
    int usable = 0;
    // For sets only kind and writable are filled in, and they are stored even when the check
    // answers 0; the other fields keep what the caller put there.
    const int r = set->CheckQiroDic(mode, &out->kind, &usable);
    out->writable = usable;
    return r;
  }
  tagDICCHECKOUT check{};
  int second = 0;
  uint32_t third = 0, fourth = 0;
  if (!CheckQiroDic(req->name, &check, &second, &third, &fourth)) return 0;
  if (!check.exists) return 1;
  out->exists = 1;
  if (!check.isDic) {
    out->kind = 0;
    out->second = 0;
    return 1;
  }
  // Writable turns 0 only when the file is read-only and the request is for kAccessReadWrite; a
  // read-only file checked for reading still reports 1.
  out->writable = (check.attributes & FILEINFO_ATTR_READONLY) && mode == kAccessReadWrite ? 0 : 1;
  // The names cross over here: the local second goes to usable, while out->second takes the
  // version. For a user dictionary the first is 1 whatever its version.
  out->usable = second;
  out->kind = check.kind;
  out->second = check.version;
  out->userFlag = check.userFlag;
  out->kindHigh = third;
  out->kindLow = fourth;
  return 1;
}

void ReleaseProcessObjects() { CBlockCache::Instance().Release(); }

QIRO_ENGINE_NAMESPACE_END
