/*
 * Forwards dictionary requests to a separately loaded module through two C entry points: each
 * method packs its arguments into a packet, sends it by command number and copies result fields
 * back out. Init has to succeed first, because Call refuses while the utility entry is null; Open
 * then keeps the module's handle, which Call puts in requests that bring no dictionary record. The
 * return value tells whether the request worked, while status carries the module's own outcome.
 * Search2 differs from the other searches: it gathers hits into a list kept between calls and
 * hands them out one at a time.
 */
#include "dicold.h"

#include <cstring>
#include <new>

#include "dicpac.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "records/category.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// Hit flags lie above the low 16 bits, so masking with 0xFFFF keeps them out of the kind sent to
// the module.
constexpr uint32_t kHitKugiri = 0x20000;
constexpr uint32_t kHitUserCmnt = 0x10000;
constexpr uint32_t kListFront = 0x20;
constexpr uint32_t kPathBuffer = 261;
constexpr uint32_t kBlockKeyBuffer = 17;

// An answer of the module that does not fit where it was written.
int Refuse() { return SetError(DERR_ARG); }

bool Terminated(const uint8_t* s, uint32_t size) { return s != nullptr && std::memchr(s, 0, size) != nullptr; }

// Only adds bits; a flag already set by the caller stays set even when the packet field is zero.
void FlagsOfHit(const tagUTPAC& p, uint32_t& flags) {
  if (p.flag20 != 0) flags |= kHitKugiri;
  if (p.flag24 != 0) flags |= kHitUserCmnt;
}

}  // namespace

const char CDicOldBridge::cszDrLibName[] = "/usr/lib/iiim/le/qirova/lib/server/qirodr2.so";
const char CDicOldBridge::cszDrFuncCmnName[] = "CallDicCmnOld";
const char CDicOldBridge::cszDrFuncUtlName[] = "CallDicUtlOld";

// Answers null when memory runs out, so the result needs a check before use.
CDicOld* MakeOldDicBridge(NSIO_MNG* mng, NSIO_FLAG flag) { return new (std::nothrow) CDicOldBridge(mng, flag); }

CDicOldBridge::~CDicOldBridge() {
  if (m_hModule) dFreeLibrary(m_hModule);
}

// Loading happens once; a further Init only sends command 0 again with the new folder and user
// names. If that command fails, the module stays loaded and the next Init retries just the
// command.
int CDicOldBridge::Init(const char* folder, const char16_t* user, const char16_t* user2) {
  if (m_hModule == nullptr && m_pCmn == nullptr && m_pUtl == nullptr) {
    std::unique_ptr<char[]> path(new (std::nothrow) char[kPathBuffer]);
    if (!path) return SetError(DERR_NOMEMORY);
    std::memcpy(path.get(), cszDrLibName, sizeof cszDrLibName);
    m_hModule = dLoadLibrary(path.get());
    if (m_hModule == nullptr) return SetError(DERR_OLDMODULE);
    m_pCmn = reinterpret_cast<Entry>(dGetProcAddress(m_hModule, cszDrFuncCmnName));
    m_pUtl = m_pCmn ? reinterpret_cast<Entry>(dGetProcAddress(m_hModule, cszDrFuncUtlName)) : nullptr;
    // Both entries or neither: a half-found module is unloaded and all three members return to
    // null, so a later Init can load afresh.
    if (m_pCmn == nullptr || m_pUtl == nullptr) {
      dFreeLibrary(m_hModule);
      m_hModule = nullptr;
      m_pCmn = m_pUtl = nullptr;
      return SetError(DERR_OLDMODULE);
    }
  }
  tagCMNPAC p{};
  p.arg1 = const_cast<char*>(folder);
  p.arg2 = const_cast<char16_t*>(user);
  p.arg3 = const_cast<char16_t*>(user2);
  if (!m_pCmn(0, &p, m_pMng, m_nsioFlag)) return SetError(p.error);
  return 1;
}

int CDicOldBridge::Call(uint32_t cmd, void* packet) {
  auto* p = static_cast<tagUTPAC*>(packet);
  if (m_pUtl == nullptr) return SetError(DERR_OLDMODULE);
  // Requests name the dictionary by the module's handle in a record of their own.
  ::tagDICSET set{};
  set.handle = m_dwHandle;
  if (p->dicSet == nullptr) p->dicSet = &set;
  if (!m_pUtl(cmd, p, m_pMng, m_nsioFlag)) return SetError(p->error);
  return 1;
}

int CDicOldBridge::Open(const char* name, uint32_t version, uint32_t, uint32_t* blocks) {
  ::tagDICSET set{};
  // The module writes the new handle into this record, so Open brings its own to read it back
  // after the call.
  set.set = 0xFFFFFFFFu;
  set.name = const_cast<char*>(name);
  tagUTPAC p{};
  p.dicSet = &set;
  p.kind = version;
  if (!Call(1, &p)) return 0;
  m_dwHandle = set.handle;
  if (blocks) *blocks = p.value48;
  return 1;
}

int CDicOldBridge::Close() {
  tagUTPAC p{};
  if (!Call(2, &p)) return 0;
  // Reached only on success; a failed close keeps the handle.
  m_dwHandle = 0xFFFFFFFFu;
  return 1;
}

int CDicOldBridge::Search(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, uint32_t* count,
                          uint32_t* progress, int& status) {
  if (pac == nullptr) return SetError(DERR_ARG);
  tagUTPAC p{};
  p.word = t;
  p.kind = pac->kind | (flags & 0xFFFF);
  p.mode = pac->mode;
  p.buf80 = pac->search;
  p.buf84 = pac->hinsiMask;
  p.buf88 = kgr;
  if (!Call(3, &p)) return 0;
  status = int(p.result);
  FlagsOfHit(p, flags);
  if (count) *count = p.value48;
  if (progress) *progress = p.value52;
  return 1;
}

// Any mode but 2 walks the module's hits into m_pList and then hands out the first; mode 2 only
// hands out the next. With three entries listed, the first call gives entry 0, two mode 2 calls
// give entries 1 and 2, and the next sets status 2.
int CDicOldBridge::Search2(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, uint32_t* count,
                           uint32_t* progress, int& status) {
  if (pac == nullptr) return SetError(DERR_ARG);
  if (pac->mode != 2) {
    uint8_t yomi[kReadingSize + 3] = {};
    char16_t hyoki[66] = {};
    tagTANGO hit{yomi, hyoki, 0, 0};
    tagKGRINF seg{};
    tagUTPAC p{};
    p.word = &hit;
    p.kind = pac->kind | (flags & 0xFFFF);
    p.mode = pac->mode;
    p.buf80 = pac->search;
    p.buf88 = &seg;
    if (!m_pList) m_pList = std::make_unique<CListTango>();
    m_pList->Init();
    m_dwListPos = 0;
    for (;;) {
      p.buf84 = pac->hinsiMask;
      if (!Call(3, &p)) return 0;
      if (p.result != 0) break;
      // The module wrote into buffers of a fixed size: what does not end
      // within them is refused.
      if (!Terminated(yomi, kReadingSize) || hyoki[65] != 0) return Refuse();
      m_pList->SetKey(yomi);
      // The termination check above bounds this copy to kReadingSize bytes including the zero,
      // which current must be able to hold.
      if (pac->search && pac->search->current)
        std::memcpy(pac->search->current, yomi, std::strlen(reinterpret_cast<char*>(yomi)) + 1);
      if (progress) *progress = p.value52;
      uint32_t hitFlags = 0;
      FlagsOfHit(p, hitFlags);
      if (!m_pList->Add(&hit, (hitFlags & kHitKugiri) ? &seg : nullptr, nullptr, hitFlags,
                        (flags & kListFront) != 0, 0)) {
        return SetError(0);
      }
      // The first request used the caller's mode; the rest ask to continue. Clearing the buffers
      // keeps one hit's text from reaching the next hit's checks.
      p.mode = 2;
      std::memset(yomi, 0, sizeof yomi);
      std::memset(hyoki, 0, sizeof hyoki);
      seg = tagKGRINF{};
    }
    // With no hits the module's final result becomes the status; with at least one it is dropped
    // and the first entry is handed out.
    if (m_pList->GetCount() == 0) {
      if (count) *count = 0;
      if (progress) *progress = p.value52;
      status = int(p.result);
      return 1;
    }
  }
  // Handing out; before any walk there is nothing to hand out.
  if (m_pList && m_pList->GetAt(m_dwListPos, t, kgr, flags)) {
    ++m_dwListPos;
    if (count) *count = m_pList->GetCount();
    status = 0;
  } else {
    status = 2;
  }
  return 1;
}

int CDicOldBridge::SearchUserKyoki(tagSRCHPAC* pac, tagTANGO* a, tagTANGO* b, uint8_t* catA, uint8_t* catB,
                                   uint32_t* progress, int& status) {
  if (pac == nullptr) return SetError(DERR_ARG);
  tagUTPAC p{};
  p.word = a;
  p.word2 = b;
  p.kind = pac->mode;
  p.buf80 = pac->search;
  p.buf84 = catA;
  p.buf88 = catB;
  if (!Call(4, &p)) return 0;
  status = int(p.result);
  if (progress) *progress = p.value52;
  return 1;
}

int CDicOldBridge::SearchCatGet(tagSRCHPAC* pac, tagTANGO* t, tagCATGET* cat, uint32_t* progress, int& wide,
                                int& status) {
  if (pac == nullptr || cat == nullptr || cat->buf == nullptr) return SetError(DERR_ARG);
  tagUTPAC p{};
  p.word = t;
  p.kind = pac->mode;
  p.buf80 = pac->search;
  p.buf84 = cat->buf;
  if (!Call(5, &p)) return 0;
  status = int(p.result);
  if (status == 0) {
    // The length is checked against both limits before the data is parsed.
    const uint32_t len = p.value48;
    if (len > cat->size || len > kListCatMax) return Refuse();
    CCatInfo info;
    // Data that cannot be converted is not an error: both lengths become 0 and the call still
    // succeeds.
    if (!info.SetOldData(cat->buf, len, wide) || !info.GetInfo(cat)) cat->sysLen = cat->userLen = 0;
  }
  if (progress) *progress = p.value52;
  return 1;
}

int CDicOldBridge::GetCmnt(const tagTANGO* t, uint32_t index, tagCMNTPAC* out, int& status) {
  tagUTPAC p{};
  p.word = const_cast<tagTANGO*>(t);
  p.kind = index;
  p.buf80 = out;
  if (!Call(6, &p)) return 0;
  status = int(p.result);
  return 1;
}

int CDicOldBridge::GetDicHeader(uint8_t* buf, uint32_t& size) {
  tagUTPAC p{};
  p.buf80 = buf;
  if (!Call(7, &p)) return 0;
  // The size comes back in kind; the value size held on entry is not read.
  if (p.kind > kOldHeaderSize) return Refuse();
  size = p.kind;
  return 1;
}

int CDicOldBridge::GetBuffer(uint8_t* buf, uint32_t& size) {
  tagUTPAC p{};
  p.buf80 = buf;
  if (!Call(8, &p)) return 0;
  if (p.kind > kOldCancelSize) return Refuse();
  size = p.kind;
  return 1;
}

int CDicOldBridge::SearchRecord(tagSEARCH* range, uint32_t mode, uint8_t* reading, uint8_t* buf, uint32_t& len,
                                uint32_t& progress, uint8_t& info, int& status) {
  tagTANGO word{reading, nullptr, 0, 0};
  tagUTPAC p{};
  p.word = &word;
  p.mode = mode;
  p.buf80 = range;
  p.buf84 = buf;
  if (!Call(9, &p)) return 0;
  // Checked before any output is assigned, so a refused answer leaves len, progress, info and
  // status untouched. A null reading skips its check.
  if (p.value48 > kOldRecordSize || (reading && !Terminated(reading, kReadingSize))) return Refuse();
  status = int(p.result);
  len = p.value48;
  progress = p.value52;
  info = uint8_t(p.value56);
  return 1;
}

int CDicOldBridge::GetBlockIndex(uint32_t block, uint8_t* buf) {
  if (buf == nullptr) return SetError(DERR_ARG);
  tagUTPAC p{};
  p.kind = block;
  p.buf80 = buf;
  if (!Call(10, &p)) return 0;
  // A key may have 16 bytes plus its zero, and buf must be at least 17 bytes long for this scan.
  if (!Terminated(buf, kBlockKeyBuffer)) return Refuse();
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
