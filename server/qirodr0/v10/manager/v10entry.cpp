// Entry of the version-10 reader: the reader object behind CallDicOld13, its
// dictionary manager, and the module's attach hook.  CQiroDic here is the
// version-10 reader's (namespace v10), not qirovadr's dispatcher.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <string>
#include <memory>
#include <new>
#include <vector>

#include "byteorder.h"
#include "cmunload.h"
#include "manager/v10manager.h"
#include "win32.h"

namespace v10 {

// The one reader object of the module.
class CQiroDic {
 public:
  CQiroDic(NSIO_MNG* mng, NSIO_FLAG kind) : mng_(mng), kind_(kind) {}
  // Keeps a manager that already exists, so a second call after a success allocates nothing and
  // just clears the error. The nothrow allocation turns lack of memory into kErrNoMemory and a
  // false result.
  bool Init() {
    if (!man_) man_ = std::unique_ptr<CDicManager>(new (std::nothrow) CDicManager(mng_, kind_));
    if (!man_) {
      SetError(kErrNoMemory);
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

}  // namespace v10

namespace {

v10::CQiroDic* pADic = nullptr;
// Becomes 1 once both the reader object and its manager exist, and goes back to 0 on close and at
// unload. The commands test this flag before they touch pADic, because a failed init can leave
// pADic set without a manager.
uint32_t bInitFlg = 0;

// Returns 0 so that a failing command can end with "return SetErrorCode(p)". Before init
// g_lastError says nothing about the call, so kErrFailed is reported instead.
int SetErrorCode(tagUTPOLD13* p) {
  p->error = bInitFlg != 1 ? v10::kErrFailed : v10::g_lastError;
  return 0;
}

// A repeated init succeeds without doing anything. After a failed Init the object stays in pADic,
// and the next call tries again on it with the mng and kind it was built with.
int UT_DicInit(tagUTPOLD13* p, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (bInitFlg == 1) return 1;
  if (!pADic) pADic = new (std::nothrow) v10::CQiroDic(mng, kind);
  if (!pADic) {
    p->error = v10::kErrNoMemory;
    return 0;
  }
  if (!pADic->Init()) {
    p->error = v10::g_lastError;
    return 0;
  }
  bInitFlg = 1;
  return 1;
}

// The packet's fields take on other meanings here: flags is the dictionary kind the caller
// expects, mode the okurigana mode, count the half-width switch and progress the half-width kinds.
// The notation has to be set and the names resolved before CheckQiroDic and Open, which work on
// the set.
int UT_DicOpen(tagUTPOLD13* p) {
  if (bInitFlg != 1 || p->dicSet == nullptr) return SetErrorCode(p);
  v10::tagDICSET* set = p->dicSet;
  if (p->flags == v10::kKind10) {
    // The notation of written forms: okurigana mode, half-width notation.
    v10::tagHYOKIMODE& mode = pADic->Manager()->Mode();
    mode.okuri = p->mode;
    mode.hanOn = p->count != 0;
    if (mode.hanOn) {
      mode.hanKinds = p->progress;
      pADic->Manager()->SetHanHyokiExcept(static_cast<const char16_t*>(p->p40));
    }
    // A path wins over a file set when both are given. With neither there is nothing to open, and
    // the call ends in kErrNoName.
    if (set->path != nullptr && *set->path) {
      set->setNo = v10::kByPath;
    } else if (set->fileSet != nullptr) {
      // A group is always opened as set 0.
      set->setNo = set->fileSet->setNo = 0;
      if (!pADic->Manager()->SetDicName(set->fileSet)) return SetErrorCode(p);
    } else {
      v10::SetError(v10::kErrNoName);
      return SetErrorCode(p);
    }
  }
  uint32_t kind = 0;
  if (!pADic->Manager()->CheckQiroDic(set, &kind)) return SetErrorCode(p);
  // The kind found in the files must equal the one asked for, so a dictionary of another kind is
  // refused before Open gives out a handle.
  if (kind != p->flags) {
    v10::SetError(v10::kErrVersion);
    return SetErrorCode(p);
  }
  if (!pADic->Manager()->Open(set, kind, v10::kReadMode, &p->result)) return SetErrorCode(p);
  p->status = 0;
  return 1;
}

// The reader object goes away even when closing the set fails, and a new init is needed before the
// next open. The error is taken while bInitFlg is still 1, since SetErrorCode would otherwise
// report kErrFailed in place of the real code. Without a prior init the call succeeds.
int UT_DicClose(tagUTPOLD13* p) {
  int ok = 1;
  if (bInitFlg == 1) {
    if (p->dicSet == nullptr || !pADic->Manager()->Close(p->dicSet)) ok = SetErrorCode(p);
  }
  delete pADic;
  pADic = nullptr;
  bInitFlg = 0;
  return ok;
}

int UT_DicSearch(tagUTPOLD13* p) {
  if (p->mode == 3) {
    p->error = v10::kErrFailed;
    return 0;
  }
  if (bInitFlg != 1 || p->dicSet == nullptr) return SetErrorCode(p);
  const uint32_t handle = p->dicSet->handle;
  v10::CDicManager* man = pADic->Manager();
  v10::CDicFile* f = man->File(handle);
  v10::CDicOld* old = man->Old(handle);
  v10::CDicGroup* g = man->Group(handle);
  auto* req = static_cast<v10::tagSEARCH*>(p->p40);
  auto* filter = static_cast<const uint8_t*>(p->p44);
  // The flags word carries the kind mask in its low three bits, then the comment switch 0x10, the
  // automatic-word switch 0x20 and the progress switch 0x40. For example, 0x47 asks for all three
  // mask bits with progress and leaves the other two switches off.
  const uint32_t progressSwitch = (p->flags & 0x40) ? 1 : 0;
  v10::tagLISTARG a;
  a.req = req;
  a.out = p->tango;
  a.filter = filter;
  a.kgr = static_cast<v10::tagKGRINF11*>(p->p48);
  a.kindMask = p->flags & 7;
  a.mode = p->mode;
  a.count = &p->count;
  a.progress = progressSwitch ? &p->progress : nullptr;
  a.autoSwitch = p->flags & 0x20;
  a.cmntSwitch = p->flags & 0x10;
  int status = 0;
  bool ok = false;
  // The handle may belong to a single file, the older bridge or a group, and the first lookup that
  // gives an object decides. The bridge takes its arguments one by one and fills just the status
  // of the list argument.
  if (f) {
    ok = f->Search(&a);
  } else if (old) {
    ok = old->Search(req, p->tango, filter, p->flags & 7, p->mode, progressSwitch, &p->progress,
                     &a.status);
  } else if (g) {
    ok = g->Search(&a);
  } else {
    v10::SetError(v10::kErrNoSet);
  }
  status = a.status;
  const int answerA = a.answerA, answerB = a.answerB;
  if (!ok) return SetErrorCode(p);
  // The end of the walk reports 100 percent even when the caller did not switch progress on. The
  // -1 then reaches the packet's unsigned status as 0xFFFFFFFF.
  if (status == -1) p->progress = 100;
  p->status = uint32_t(status);
  p->result = (answerA ? 0x10000u : 0) | (answerB ? 0x20000u : 0);
  // After a successful search p44 no longer points at the filter, so a caller that reuses the
  // packet sets it again before the next search.
  p->p44 = p->p48;
  return 1;
}

int UT_DicGetComment(tagUTPOLD13* p) {
  if (bInitFlg != 1 || p->dicSet == nullptr) return SetErrorCode(p);
  const uint32_t handle = p->dicSet->handle;
  v10::CDicFile* f = pADic->Manager()->File(handle);
  v10::CDicGroup* g = pADic->Manager()->Group(handle, true);
  auto* out = static_cast<v10::tagCMNTPAC*>(p->p40);
  int end = 1;
  bool ok = false;
  if (f) {
    // A flags value of 0 asks for the first comment of the word; other values continue from where
    // the previous request stopped.
    ok = f->GetCmnt(p->tango, p->flags == 0, out, &end);
  } else if (g) {
    ok = g->GetCmnt(p->tango, p->flags == 0, out, &end);
  } else {
    // The bridge and other handles have no comments.
    v10::SetError(pADic->Manager()->Old(handle) ? 1 : 16);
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
    default: p->error = v10::kErrFailed; return 0;
  }
}

}  // namespace

QIRODR0_API int CallDicOld13(uint32_t command, tagUTPOLD13* pac, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (pac == nullptr) return 0;
  // The error mode is changed for the length of the call and put back below. Because bad_alloc is
  // caught in between, an allocation failure also reaches the line that restores it.
  UINT old = w32::SetErrorMode(1);
  int r = 0;
  try {
    r = Dispatch(command, pac, mng, kind);
  } catch (const std::bad_alloc&) {
    // No allocation failure crosses the entry.
    pac->error = v10::kErrNoMemory;
    r = 0;
  }
  w32::SetErrorMode(old);
  return r;
}

// ---- shared blocks ------------------------------------------------------------

namespace {

constexpr const char* kDicShareName = "SHARE_DATA_QIRO10DE_SHARE_DIC";
constexpr uint32_t kDicShareSize = 16012, kRegShareSize = 4152;
HANDLE g_dicMapping = nullptr;
// Points either at the mapped block or, after MoveDicSharedMemToHeap, at a private heap copy.
// g_shared tells which of the two it is, and so how the memory must be released.
uint8_t* g_dicShare = nullptr;
bool g_shared = false;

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
  // The first word counts the processes using the block, so it is zeroed just for a block created
  // here. Zeroing an opened one would lose the count of the processes already attached.
  if (created) qiro::StoreU32(static_cast<uint8_t*>(view), 0);
  *mapping = h;
  return view;
}

}  // namespace

// Builds the nth candidate name: the bare base for 0, base and user name for 1, and a digit behind
// that from 2 on. With base X and user U, n = 2 gives X_U_0 and n = 11 gives X_U_9. The out buffer
// must hold 520 bytes; a longer name is cut.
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
  // Runs through the same twelve names in the same order as QrCreateFileMapping, so a block
  // created under a fallback name can be found again.
  for (uint32_t n = 0; n < 12; ++n) {
    QrMakeSharedName(buf, name, n);
    if (HANDLE h = w32::OpenFileMapping(access, inherit, buf)) return h;
  }
  return nullptr;
}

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

// Releases the memory without touching the user count; a caller that is leaving the block lowers
// the count first, while the view is still valid.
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

QIRODR0_API int MapRegSharedMem(void** handle, void** view, uint32_t setNo) {
  if (handle == nullptr || view == nullptr || setNo > 9) return 0;
  // The fixed part of the name has 29 characters, and setNo is at most 9, so one digit and the
  // terminator make 31 of the 32 bytes.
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

QIRODR0_API int MoveDicSharedMemToHeap() {
  if (!g_shared) return 1;
  // The copy is allocated before anything else changes, so a failure leaves the mapping and its
  // count as they were.
  uint8_t* copy = new (std::nothrow) uint8_t[kDicShareSize];
  if (copy == nullptr) {
    v10::SetError(v10::kErrNoMemory);
    return 0;
  }
  // The count is lowered in the shared block before copying. The decrement at unload then falls on
  // the private heap copy, and this process is not subtracted twice from the shared count.
  qiro::StoreU32(g_dicShare, qiro::LoadU32(g_dicShare) - 1);
  std::memcpy(copy, g_dicShare, kDicShareSize);
  w32::UnmapViewOfFile(g_dicShare);
  w32::CloseHandle(g_dicMapping);
  g_dicMapping = nullptr;
  g_shared = false;
  g_dicShare = copy;
  return 1;
}

namespace {

// What the version-10 reader made for the process: the reader object with the
// dictionaries it holds open, and the shared dictionary block, whose user
// count this process leaves.  The files those dictionaries hold are forgotten,
// not closed (the Win32-style layer makes no call to a manager while the
// module releases, win32.h): the host's manager may be gone by now, and the
// host closes them with it.
void ReleaseAtUnload() {
  delete pADic;
  pADic = nullptr;
  bInitFlg = 0;
  // The pointer is null when the attach did not map the block or it was already released. As each
  // step here leaves its global cleared, running the function again changes nothing.
  if (g_dicShare != nullptr) {
    qiro::StoreU32(g_dicShare, qiro::LoadU32(g_dicShare) - 1);
    UnmapDicSharedMem();
  }
}
[[maybe_unused]] const bool g_releaseAtUnload = Cmunl_AtUnload(&ReleaseAtUnload);

}  // namespace

// Hosts that never call the detach get the same release from the unload.
QIRODR0_API int DllMain(void*, uint32_t reason, void*) {
  if (reason == 1) {
    if (!MapDicSharedMem()) return 0;
    // The count goes up after the mapping succeeded; ReleaseAtUnload or MoveDicSharedMemToHeap
    // takes it down again.
    qiro::StoreU32(g_dicShare, qiro::LoadU32(g_dicShare) + 1);
    return 1;
  }
  if (reason == 0) Cmunl_Release();
  return 1;
}
