// Entry of the version-10 reader: the reader object behind CallDicOld13, its
// dictionary manager, and the module's attach hook.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <string>
#include <memory>
#include <new>
#include <vector>

#include "r11group.h"
#include "win32.h"

namespace r11 {

// Answers numbered commands through one exported entry, and keeps the named memory blocks that
// processes share. Command 0 creates the single reader object. Open then turns a path or a file
// set into a handle stored in the caller's tagDICSET, and the search, walk and comment commands
// use that handle to pick the single file, the bridge or a group. Close drops the whole reader, so
// command 0 must come again before another open. Failures are recorded through SetError and copied
// into the caller's block. Apart from this, DllMain maps a shared block on attach and counts its
// users in the first word.
constexpr uint32_t kHandleFile = 0x80000000u;
constexpr uint32_t kHandleOld = 0x08000000u;
// The low four bits of a set handle carry the set number, so set 3 is opened as 0x20000003.
constexpr uint32_t kHandleSet = 0x20000000u, kHandleSetAlt = 0x10000000u;
constexpr uint32_t kReadMode = 0x80000000u;
// Stands in the set number field when the request goes by path; being far above kSets, it cannot
// collide with a real set.
constexpr uint32_t kByPath = 0xFFFFFFFFu;
constexpr uint32_t kSets = 10;

// Holds the open dictionaries under their handles: one file by path, one
// older dictionary through the bridge, and a group per set number.
class CDicManager {
 public:
  CDicManager(NSIO_MNG* mng, NSIO_FLAG kind) : mng_(mng), kind_(kind) {}

  // Sets a group up from a file set: a user dictionary or the empty stand-in,
  // a system dictionary and up to four assist dictionaries.  A set that
  // cannot be set up is remembered by its names and fails at its open.
  bool SetDicName(tagDICFILESET* fs) {
    if (fs == nullptr || fs->setNo >= kSets) {
      SetError(16);
      return false;
    }
    // The slot is emptied before anything can fail, so an earlier group under this number is gone
    // even when the new one is refused.
    groups_[fs->setNo].reset();
    std::unique_ptr<CDicGroup> g(new (std::nothrow) CDicGroup(mng_, kind_));
    if (!g) {
      SetError(24);
      return false;
    }
    bool ok = g->SetUserDic(fs->user)
                  ? g->SetSystemDic(fs->system) && g->SetAssistDic(fs->assist)
                  : g->SetSystemDic(fs->system) && g->SetAssistDic(fs->assist) && g->SetNullDic();
    // A refused setup still returns true but leaves the slot empty; CheckQiroDic then finds no
    // group there and reports error 16.
    if (ok) groups_[fs->setNo] = std::move(g);
    return true;
  }

  // Kind of the dictionary an open request names: by path, or the group's.
  bool CheckQiroDic(tagDICSET* set, uint32_t* kind) {
    if (set->setNo != kByPath) {
      CDicGroup* g = set->setNo < kSets ? groups_[set->setNo].get() : nullptr;
      int writable = 0;
      if (g == nullptr) {
        SetError(16);
        return false;
      }
      return g->CheckQiroDic(kReadMode, kind, &writable);
    }
    // The path checks run from cheap to costly, each with its own code: 17 for no path, 3 for a
    // file that is not found, 6 for one whose kind cannot be read.
    if (set->path == nullptr || *set->path == 0) {
      SetError(17);
      return false;
    }
    if (w32::FindFirstFileA(set->path, nullptr, mng_, kind_) == INVALID_HANDLE_VALUE) {
      SetError(3);
      return false;
    }
    CQiroFile f(mng_, kind_);
    uint32_t user = 0;
    if (!r11::CheckQiroDic(f, set->path, kind, &user)) {
      SetError(6);
      return false;
    }
    return true;
  }

  // Expects the kind that CheckQiroDic found. Requests by path split on it: below 10 goes to the
  // bridge, 10 and above to CDicFile. One dictionary of each sort can be open at a time, and a
  // second one gets error 5 until the first is closed.
  bool Open(tagDICSET* set, uint32_t kind, uint32_t mode, uint32_t* blocks) {
    if (mode != kReadMode) {
      SetError(1);
      return false;
    }
    if (set->setNo != kByPath) return OpenGroup(set, blocks);
    if (kind < 10) {
      if (old_) {
        SetError(5);
        return false;
      }
      old_ = std::unique_ptr<CDicOld>(new (std::nothrow) CDicOld(mng_, kind_));
      if (!old_) {
        SetError(24);
        return false;
      }
      if (!old_->Open(set->path, kind, blocks)) {
        // Dropping the half-opened object matters: a non-null old_ counts as open and would turn
        // every later attempt into error 5.
        old_.reset();
        return false;
      }
      set->handle = kHandleOld;
      return true;
    }
    if (file_) {
      SetError(5);
      return false;
    }
    file_ = std::unique_ptr<CDicFile>(new (std::nothrow) CDicFile(mng_, kind_));
    if (!file_) {
      SetError(24);
      return false;
    }
    // The file gets the address of the manager's own mode_, the same one OpenGroup hands to
    // groups, before it is opened. The bridge is not given it.
    file_->SetHyokiMode(&mode_);
    if (!file_->SetFileName(set->path) || !file_->DicOpen()) {
      file_.reset();
      return false;
    }
    set->handle = kHandleFile;
    if (blocks) *blocks = file_->GetBlockKosu();
    return true;
  }

  // Matches file and bridge handles exactly, and for a group requires the top six bits to be those
  // of kHandleSet alone, which is stricter than the bit tests of the lookups below.
  bool Close(tagDICSET* set) {
    bool ok = false;
    const uint32_t h = set->handle;
    if (h == kHandleFile && file_) {
      ok = file_->DicClose();
      file_.reset();
    } else if (h == kHandleOld && old_) {
      ok = old_->Close();
      old_.reset();
    } else if (CDicGroup* g = Group(h); g && (h & 0xFC000000u) == kHandleSet) {
      // The group object stays in its slot, unlike the file and the bridge, so the set can be
      // opened again without another SetDicName.
      ok = g->Close();
      lastSet_ = 0;
    } else {
      SetError(16);
      return false;
    }
    // The handle is cleared even if the underlying close reported failure, because it must not be
    // used again.
    set->handle = 0;
    return ok;
  }

  // The notation mode of the written forms handed out.
  tagHYOKIMODE& Mode() { return mode_; }
  // Characters half-width notation leaves alone: at most 40.
  void SetHanHyokiExcept(const char16_t* except) {
    // Clearing first removes the tail of a longer earlier list; a null argument therefore leaves
    // an empty list.
    std::fill(std::begin(mode_.except), std::end(mode_.except), 0);
    for (uint32_t i = 0; except && i < 40 && except[i]; ++i) mode_.except[i] = except[i];
  }

  CDicFile* File(uint32_t handle) { return (handle & kHandleFile) ? file_.get() : nullptr; }
  CDicOld* Old(uint32_t handle) {
    return (handle & kHandleFile) == 0 && (handle & kHandleOld) ? old_.get() : nullptr;
  }
  // The group of a set handle (bit 29, or bit 28 where a caller may use it);
  // none for another handle, a set number of 10 or more or an empty set.
  CDicGroup* Group(uint32_t handle, bool alt = false) {
    // Bits 31 and 30 rule a group out before the set bits are looked at.
    if (handle & (kHandleFile | 0x40000000u)) return nullptr;
    if (!(handle & kHandleSet) && !(alt && (handle & kHandleSetAlt))) return nullptr;
    uint32_t n = handle & 15;
    return n < kSets ? groups_[n].get() : nullptr;
  }

  // One step of a co-occurrence walk (command 4): the data of the word found
  // goes to the caller's buffer at 44, its length to 28.
  bool SearchUserKyoki(tagUTPOLD13* p, int* status) {
    constexpr uint32_t kWork = 2048, kMaxOut = 4000;
    // Mode 0 starts a walk and resets its progress. The buffer then lives across calls, so later
    // steps must follow a start, and they fail with 24 once the walk has ended.
    if (p->mode == 0) {
      p->progress = 0;
      if (kyoki_.empty()) kyoki_.assign(kWork, 0);
    }
    if (kyoki_.empty()) {
      SetError(24);  // no walk was started
      return false;
    }
    const uint32_t h = p->dicSet->handle;
    auto* req = static_cast<tagSEARCH*>(p->p40);
    tagCATGET cat{kyoki_.data(), kWork, 0, 0};
    bool ok = false;
    if (CDicFile* f = File(h)) {
      ok = f->SearchUserKyoki(req, p->tango, p->mode, &p->progress, &cat, status);
    } else if (CDicOld* o = Old(h)) {
      ok = o->SearchUserKyoki(req, p->tango, p->mode, &p->progress, &cat, status);
    } else if (CDicGroup* g = Group(h)) {
      ok = g->SearchUserKyoki(req, p->tango, p->mode, &p->progress, &cat, status);
    } else {
      SetError(16);
    }
    p->count = 0;
    // The offset is tested before the subtraction so that kWork - cat.off cannot wrap. With an
    // offset of 100 up to 1948 bytes pass. Data that does not fit is not copied, and the call
    // still succeeds with a count of 0.
    if (ok && cat.len >= 1 && cat.len <= kMaxOut && cat.off <= kWork &&
        cat.len <= kWork - cat.off && p->p44 != nullptr) {
      std::memcpy(p->p44, kyoki_.data() + cat.off, cat.len);
      p->count = cat.len;
    }
    // A status of -1 or a failure ends the walk. Swapping with an empty vector releases the
    // memory, which clear() need not do, and makes kyoki_.empty() true again.
    if (!ok || *status == -1) std::vector<uint8_t>().swap(kyoki_);
    return ok;
  }

 private:
  bool OpenGroup(tagDICSET* set, uint32_t* blocks) {
    const uint32_t n = set->setNo;
    CDicGroup* g = n < kSets ? groups_[n].get() : nullptr;
    if (g == nullptr) {
      SetError(16);
      return false;
    }
    if (lastSet_ & n) {
      SetError(5);
      return false;
    }
    g->SetHyokiMode(&mode_);
    if (!g->Open()) {
      // Closes whatever members were opened before the failure; the group itself stays in its slot
      // for another attempt.
      g->Close();
      return false;
    }
    lastSet_ = n | kHandleSet;
    set->handle = lastSet_;
    // For a group the block count is that of its user member alone.
    if (blocks) *blocks = g->Member(kUser)->GetBlockKosu();
    return true;
  }

  NSIO_MNG* mng_;
  NSIO_FLAG kind_;
  std::unique_ptr<CDicFile> file_;
  std::unique_ptr<CDicOld> old_;
  std::array<std::unique_ptr<CDicGroup>, kSets> groups_;
  uint32_t lastSet_ = 0;
  tagHYOKIMODE mode_;
  std::vector<uint8_t> kyoki_;  // work buffer of a co-occurrence walk
};

// The one reader object of the module.
class CQiroDic {
 public:
  CQiroDic(NSIO_MNG* mng, NSIO_FLAG kind) : mng_(mng), kind_(kind) {}
  bool Init() {
    // Repeated calls keep the existing manager and its open dictionaries; only the error is reset.
    if (!man_) man_ = std::unique_ptr<CDicManager>(new (std::nothrow) CDicManager(mng_, kind_));
    if (!man_) {
      SetError(24);
      return false;
    }
    SetError(kNoError);
    return true;
  }
  CDicManager* Manager() { return man_.get(); }

 private:
  NSIO_MNG* mng_;
  NSIO_FLAG kind_;
  std::unique_ptr<CDicManager> man_;
};

}  // namespace r11

namespace {

r11::CQiroDic* pADic = nullptr;
uint32_t bInitFlg = 0;

// Returns 0 so that callers can fail in one statement. Before initialisation the code is 1,
// whatever g_lastError holds.
int SetErrorCode(tagUTPOLD13* p) {
  p->error = bInitFlg != 1 ? 1 : r11::g_lastError;
  return 0;
}

int UT_DicInit(tagUTPOLD13* p, NSIO_MNG* mng, NSIO_FLAG kind) {
  // Once initialised, further calls succeed without effect, and their mng and kind are ignored. If
  // Init fails the object is kept and the next command 0 tries again on it.
  if (bInitFlg == 1) return 1;
  if (!pADic) pADic = new (std::nothrow) r11::CQiroDic(mng, kind);
  if (!pADic) {
    p->error = 24;
    return 0;
  }
  if (!pADic->Init()) {
    p->error = r11::g_lastError;
    return 0;
  }
  bInitFlg = 1;
  return 1;
}

int UT_DicOpen(tagUTPOLD13* p) {
  if (bInitFlg != 1 || p->dicSet == nullptr) return SetErrorCode(p);
  r11::tagDICSET* set = p->dicSet;
  // For this kind the request block also carries notation settings: mode, count, progress and p40
  // are inputs here. Other kinds skip the step and use the set number the caller filled in.
  if (p->flags == r11::kKind10) {
    // The notation of written forms: okurigana mode, half-width notation.
    r11::tagHYOKIMODE& mode = pADic->Manager()->Mode();
    mode.okuri = p->mode;
    mode.hanOn = p->count != 0;
    if (mode.hanOn) {
      mode.hanKinds = p->progress;
      pADic->Manager()->SetHanHyokiExcept(static_cast<const char16_t*>(p->p40));
    }
    // A path wins over a file set when both are given.
    if (set->path != nullptr && *set->path) {
      set->setNo = r11::kByPath;
    } else if (set->fileSet != nullptr) {
      // A group is always opened as set 0.
      set->setNo = set->fileSet->setNo = 0;
      if (!pADic->Manager()->SetDicName(set->fileSet)) return SetErrorCode(p);
    } else {
      r11::SetError(17);
      return SetErrorCode(p);
    }
  }
  uint32_t kind = 0;
  if (!pADic->Manager()->CheckQiroDic(set, &kind)) return SetErrorCode(p);
  // The caller states the expected kind in flags; a dictionary of another kind is refused with 7
  // before it is opened.
  if (kind != p->flags) {
    r11::SetError(7);
    return SetErrorCode(p);
  }
  if (!pADic->Manager()->Open(set, kind, r11::kReadMode, &p->result)) return SetErrorCode(p);
  p->status = 0;
  return 1;
}

int UT_DicClose(tagUTPOLD13* p) {
  int ok = 1;
  if (bInitFlg == 1) {
    // SetErrorCode has to run before bInitFlg is cleared below, or it would report 1 instead of
    // the real error.
    if (p->dicSet == nullptr || !pADic->Manager()->Close(p->dicSet)) ok = SetErrorCode(p);
  }
  // The reader goes even when the close failed, and with it every other dictionary the manager
  // still holds.
  delete pADic;
  pADic = nullptr;
  bInitFlg = 0;
  return ok;
}

int UT_DicSearch(tagUTPOLD13* p) {
  if (p->mode == 3) {
    p->error = 1;
    return 0;
  }
  if (bInitFlg != 1 || p->dicSet == nullptr) return SetErrorCode(p);
  const uint32_t handle = p->dicSet->handle;
  r11::CDicManager* man = pADic->Manager();
  r11::CDicFile* f = man->File(handle);
  r11::CDicOld* old = man->Old(handle);
  r11::CDicGroup* g = man->Group(handle);
  auto* req = static_cast<r11::tagSEARCH*>(p->p40);
  auto* filter = static_cast<const uint8_t*>(p->p44);
  // The flags word is split up: bits 0 to 2 are the kind mask, 0x10 and 0x20 are switches, and
  // 0x40 asks for progress. Flags of 0x45 give a mask of 5 with progress on.
  const uint32_t progressSwitch = (p->flags & 0x40) ? 1 : 0;
  r11::tagLISTARG a;
  a.req = req;
  a.out = p->tango;
  a.filter = filter;
  a.kgr = static_cast<r11::tagKGRINF11*>(p->p48);
  a.kindMask = p->flags & 7;
  a.mode = p->mode;
  a.count = &p->count;
  a.progress = progressSwitch ? &p->progress : nullptr;
  a.autoSwitch = p->flags & 0x20;
  a.cmntSwitch = p->flags & 0x10;
  int status = 0;
  bool ok = false;
  if (f) {
    ok = f->Search(&a);
  } else if (old) {
    // The bridge takes separate arguments instead of the block, and only its status is written
    // back into a.
    ok = old->Search(req, p->tango, filter, p->flags & 7, p->mode, progressSwitch, &p->progress,
                     &a.status);
  } else if (g) {
    ok = g->Search(&a);
  } else {
    r11::SetError(16);
  }
  status = a.status;
  const int answerA = a.answerA, answerB = a.answerB;
  if (!ok) return SetErrorCode(p);
  // Status -1 sets progress to 100 even if progress was not asked for.
  if (status == -1) p->progress = 100;
  p->status = uint32_t(status);
  p->result = (answerA ? 0x10000u : 0) | (answerB ? 0x20000u : 0);
  // p44 is the filter on the way in and is replaced by p48 on success, so a caller must set it
  // again before the next search.
  p->p44 = p->p48;
  return 1;
}

int UT_DicGetComment(tagUTPOLD13* p) {
  if (bInitFlg != 1 || p->dicSet == nullptr) return SetErrorCode(p);
  const uint32_t handle = p->dicSet->handle;
  r11::CDicFile* f = pADic->Manager()->File(handle);
  // Comments are the one command that also accepts set handles marked with bit 28.
  r11::CDicGroup* g = pADic->Manager()->Group(handle, true);
  auto* out = static_cast<r11::tagCMNTPAC*>(p->p40);
  int end = 1;
  bool ok = false;
  if (f) {
    ok = f->GetCmnt(p->tango, p->flags == 0, out, &end);
  } else if (g) {
    ok = g->GetCmnt(p->tango, p->flags == 0, out, &end);
  } else {
    // The bridge and other handles have no comments.
    r11::SetError(pADic->Manager()->Old(handle) ? 1 : 16);
  }
  if (!ok) return SetErrorCode(p);
  p->status = uint32_t(end);
  return 1;
}

int UT_DicExSearch(tagUTPOLD13* p) {
  if (bInitFlg != 1 || p->dicSet == nullptr) return SetErrorCode(p);
  int status = 0;
  if (!pADic->Manager()->SearchUserKyoki(p, &status)) return SetErrorCode(p);
  p->status = uint32_t(status);
  return 1;
}

int Dispatch(uint32_t command, tagUTPOLD13* p, NSIO_MNG* mng, NSIO_FLAG kind) {
  switch (command) {
    case 0: return UT_DicInit(p, mng, kind);
    case 1: return UT_DicOpen(p);
    case 2: return UT_DicClose(p);
    case 3: return UT_DicSearch(p);
    case 4: return UT_DicExSearch(p);
    case 5: return UT_DicGetComment(p);
    default: p->error = 1; return 0;
  }
}

}  // namespace

QIRODR0_API int CallDicOld13(uint32_t command, tagUTPOLD13* pac, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (pac == nullptr) return 0;
  UINT old = w32::SetErrorMode(1);
  int r = 0;
  try {
    r = Dispatch(command, pac, mng, kind);
  } catch (const std::bad_alloc&) {
    // No allocation failure crosses the entry.
    pac->error = 24;
    r = 0;
  }
  // Reached after a normal return and after the catch alike, so the caller's error mode is
  // restored on both.
  w32::SetErrorMode(old);
  return r;
}

// ---- shared blocks ------------------------------------------------------------

namespace {

constexpr const char* kDicShareName = "SHARE_DATA_QIRO10DE_SHARE_DIC";
constexpr uint32_t kDicShareSize = 16012, kRegShareSize = 4152;
HANDLE g_dicMapping = nullptr;
uint8_t* g_dicShare = nullptr;
// Tells whether g_dicShare is a mapped view or a heap array, and so how UnmapDicSharedMem must
// release it.
bool g_shared = false;

// Copies through memcpy, so the address needs no alignment.
uint32_t GetU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Opens the named block, or creates it (and zeroes its first word); the view.
void* OpenOrCreate(const char* name, uint32_t size, HANDLE* mapping) {
  HANDLE h = QrOpenFileMapping(2, 0, name);
  bool created = false;
  if (h == nullptr) {
    h = QrCreateFileMapping(INVALID_HANDLE_VALUE, nullptr, 4, 0, size, name);
    created = true;
  }
  if (h == nullptr) return nullptr;
  void* view = w32::MapViewOfFile(h, 2, 0, 0, 0);
  if (view == nullptr) {
    w32::CloseHandle(h);
    return nullptr;
  }
  // Only a block made here is zeroed; one that was opened already holds the count of its other
  // users.
  if (created) PutU32(static_cast<uint8_t*>(view), 0);
  *mapping = h;
  return view;
}

}  // namespace

// Builds the n-th candidate name: 0 is the base, 1 adds the user name, 2 to 11 add a digit as
// well, so 5 ends in "_3". If the user name cannot be had that part is left out. The buffer must
// hold 520 bytes; longer names are cut.
QIRODR0_API void QrMakeSharedName(char* out, const char* base, uint32_t n) {
  std::string name = base ? base : "";
  if (n >= 1) {
    char user[260] = {};
    DWORD size = sizeof user;
    if (w32::GetUserNameA(user, &size)) name += std::string("_") + user;
    if (n >= 2) name += std::string("_") + char('0' + (n - 2));
  }
  std::snprintf(out, 520, "%s", name.c_str());
}

QIRODR0_API void* QrOpenFileMapping(uint32_t access, int inherit, const char* name) {
  char buf[520];
  for (uint32_t n = 0; n < 12; ++n) {
    QrMakeSharedName(buf, name, n);
    if (HANDLE h = w32::OpenFileMapping(access, inherit, buf)) return h;
  }
  return nullptr;
}

// Tries the candidates in the same order as QrOpenFileMapping and stops at the first that works.
QIRODR0_API void* QrCreateFileMapping(void* file, void* security, uint32_t protect,
                                      uint32_t sizeHigh, uint32_t sizeLow, const char* name) {
  char buf[520];
  for (uint32_t n = 0; n < 12; ++n) {
    QrMakeSharedName(buf, name, n);
    if (HANDLE h = w32::CreateFileMapping(file, static_cast<_SECURITY_ATTRIBUTES*>(security),
                                          protect, sizeHigh, sizeLow, buf))
      return h;
  }
  return nullptr;
}

QIRODR0_API int MapDicSharedMem() {
  void* view = OpenOrCreate(kDicShareName, kDicShareSize, &g_dicMapping);
  if (view == nullptr) return 0;
  g_dicShare = static_cast<uint8_t*>(view);
  g_shared = true;
  return 1;
}

QIRODR0_API void UnmapDicSharedMem() {
  if (g_shared) {
    w32::UnmapViewOfFile(g_dicShare);
    w32::CloseHandle(g_dicMapping);
  } else {
    delete[] g_dicShare;
  }
  g_dicShare = nullptr;
  g_dicMapping = nullptr;
  g_shared = false;
}

// On success the caller owns both results and returns them through UnmapRegSharedMem; if mapping
// fails both are null. The limit of 9 keeps the suffix to one digit, giving 30 characters and a
// terminator in the 32-byte name.
QIRODR0_API int MapRegSharedMem(void** handle, void** view, uint32_t setNo) {
  if (handle == nullptr || view == nullptr || setNo > 9) return 0;
  char name[32];
  std::snprintf(name, sizeof name, "SHARE_DATA_QIRO10DE_SHARE_REG%u", unsigned(setNo));
  HANDLE h = nullptr;
  *view = OpenOrCreate(name, kRegShareSize, &h);
  *handle = *view ? h : nullptr;
  return *view != nullptr;
}

QIRODR0_API void UnmapRegSharedMem(void* handle, void* view) {
  w32::UnmapViewOfFile(view);
  w32::CloseHandle(handle);
}

// Replaces the mapped block with a private copy. Allocation comes first, so a failure leaves the
// mapping and its count as they were. A second call finds g_shared false and does nothing.
QIRODR0_API int MoveDicSharedMemToHeap() {
  if (!g_shared) return 1;
  uint8_t* copy = new (std::nothrow) uint8_t[kDicShareSize];
  if (copy == nullptr) {
    r11::SetError(24);
    return 0;
  }
  // The count is lowered while the view is still mapped, and the copy is taken afterwards: a count
  // of 3 leaves 2 in both.
  PutU32(g_dicShare, GetU32(g_dicShare) - 1);
  std::memcpy(copy, g_dicShare, kDicShareSize);
  w32::UnmapViewOfFile(g_dicShare);
  w32::CloseHandle(g_dicMapping);
  g_dicMapping = nullptr;
  g_shared = false;
  g_dicShare = copy;
  return 1;
}

QIRODR0_API int DllMain(void*, uint32_t reason, void*) {
  if (reason == 1) {
    // Returning 0 on attach makes the load of the module fail.
    if (!MapDicSharedMem()) return 0;
    PutU32(g_dicShare, GetU32(g_dicShare) + 1);
    return 1;
  }
  if (reason == 0 && g_dicShare != nullptr) {
    // The count must be lowered before the unmap, which ends access to the block.
    PutU32(g_dicShare, GetU32(g_dicShare) - 1);
    UnmapDicSharedMem();
  }
  return 1;
}
