// Entry points of qirovadr: the two calls through which a newer engine reads
// this generation's dictionaries. They translate its packets into this
// generation's and drive one process-wide dispatcher. The shared-table
// hand-over (HB_SetTable) lives in the common library and is exported by name.
#include <cstring>
#include <mutex>
#include <new>

#include "cmsht.h"
#include "cmunload.h"
#include "dicpac.h"
#include "manager/dicmng.h"
#include "qirodic.h"

namespace {

using qiro::CQiroDic;

constexpr uint32_t kErrUnknown = 1;   // unknown command, or a call before initialisation
constexpr uint32_t kErrKind = 7;      // the file is not of the kind asked for
constexpr uint32_t kErrNoMemory = 24;

CQiroDic* g_pADic = nullptr;
int g_bInitFlag = 0;

// A host that unloads the module while it is initialised: the dispatcher and
// its dictionaries are freed, then the engine's process-wide objects.  Their
// files are forgotten, not closed (no file call reaches a manager while the
// module releases, port/dfile.h): the host's manager may be gone by now, and
// the host closes them with it.
void ReleaseAtUnload() {
  delete g_pADic;
  g_pADic = nullptr;
  g_bInitFlag = 0;
  qiro::ReleaseProcessObjects();
}
[[maybe_unused]] const bool g_releaseAtUnload = Cmunl_AtUnload(&ReleaseAtUnload);

// This generation's error numbers are the newer engine's.
uint32_t ConvertErrorCode(uint32_t error) { return error; }

int CMN_Init(NEW_DE::tagCMNPAC* np, NSIO_MNG* mng, NSIO_FLAG flag) {
  if (g_bInitFlag) return 1;
  try {
    // A dispatcher left by a failed initialisation may hold a file I/O manager
    // the host has since dropped: it is made again on this call's.
    delete g_pADic;
    g_pADic = nullptr;
    g_pADic = new CQiroDic(mng, flag);
    tagCMNPAC p{};
    p.arg1 = np->arg2;
    p.arg2 = np->arg3;
    int ok = g_pADic->CallDicCmn(DICCMN_INIT, &p);
    if (ok) {
      char empty[1] = {0};
      const uint32_t error = p.error;
      p = tagCMNPAC{};
      p.error = error;
      p.arg1 = np->arg1;
      p.arg2 = empty;
      ok = g_pADic->CallDicCmn(65, &p);
    }
    if (!ok) {
      np->error = ConvertErrorCode(p.error);
      return 0;
    }
    g_bInitFlag = 1;
    return 1;
  } catch (const std::bad_alloc&) {
    np->error = kErrNoMemory;
    return 0;
  }
}

// The fields of the utility packet a command copies in or out.
enum Field : uint32_t {
  F0 = 1u << 0, F8 = 1u << 1, F12 = 1u << 2, F16 = 1u << 3, F20 = 1u << 4, F24 = 1u << 5, F40 = 1u << 6,
  F44 = 1u << 7, F48 = 1u << 8, F52 = 1u << 9, F56 = 1u << 10, F80 = 1u << 11, F84 = 1u << 12, F88 = 1u << 13,
};

template <class To, class From>
void CopyFields(To& to, const From& from, uint32_t fields) {
  if (fields & F0) to.result = from.result;
  if (fields & F8) to.dicSet = from.dicSet;
  if (fields & F12) to.word = from.word;
  if (fields & F16) to.word2 = from.word2;
  if (fields & F20) to.flag20 = from.flag20;
  if (fields & F24) to.flag24 = from.flag24;
  if (fields & F40) to.kind = from.kind;
  if (fields & F44) to.mode = from.mode;
  if (fields & F48) to.value48 = from.value48;
  if (fields & F52) to.value52 = from.value52;
  if (fields & F56) to.value56 = from.value56;
  if (fields & F80) to.buf80 = from.buf80;
  if (fields & F84) to.buf84 = from.buf84;
  if (fields & F88) to.buf88 = from.buf88;
}

struct UtlCommand {
  uint32_t utility;
  uint32_t in, out;
};
// Commands 1 to 10 of the newer engine.
constexpr UtlCommand kUtl[] = {
    {514, F8 | F40, F48},                                          // 1 open (after the kind check)
    {515, F8, 0},                                                  // 2 close
    {516, F8 | F12 | F40 | F44 | F80 | F84 | F88, F0 | F20 | F24 | F48 | F52},  // 3 word walk
    {529, F8 | F12 | F16 | F40 | F80 | F84 | F88, F0 | F52},       // 4 co-occurrence walk
    {546, F8 | F12 | F40 | F80 | F84, F0 | F48 | F52},             // 5 category entries
    {527, F8 | F12 | F40 | F80, F0},                               // 6 comment
    {547, F8 | F80, F40},                                          // 7 dictionary header
    {548, F8 | F80, F40},                                          // 8 cancel buffer
    {549, F8 | F12 | F44 | F80 | F84, F0 | F48 | F52 | F56},       // 9 record walk
    {550, F8 | F40 | F80, 0},                                      // 10 block key
};

// The kind check before an open: the file must be of the kind asked for.
int DicCheck(tagUTPAC* p) {
  const uint32_t asked = p->kind;
  p->mode = DIC_READONLY;
  if (!g_pADic->CallDicUtl(DICUTL_CHECK, p)) return 0;
  if (p->kind != asked) {
    p->error = kErrKind;
    return 0;
  }
  return 1;
}

int CallUtl(uint32_t cmd, NEW_DE::tagUTPAC* np) {
  if (cmd == 2 && !g_bInitFlag) {
    delete g_pADic;
    g_pADic = nullptr;
    return 1;
  }
  if (cmd < 1 || cmd > 10 || !g_bInitFlag) {
    np->error = kErrUnknown;
    return 0;
  }
  const UtlCommand& c = kUtl[cmd - 1];
  tagUTPAC p{};
  CopyFields(p, *np, c.in);
  int ok = 1;
  if (cmd == 1) {
    p.mode = DIC_READONLY;
    ok = DicCheck(&p);
    if (ok) {
      p = tagUTPAC{};
      CopyFields(p, *np, c.in);
      p.mode = DIC_READONLY;
    }
  }
  if (ok) ok = g_pADic->CallDicUtl(c.utility, &p);
  if (cmd == 2) {
    // Closing ends the service: the next open needs a new initialisation.
    delete g_pADic;
    g_pADic = nullptr;
    g_bInitFlag = 0;
  }
  if (!ok) {
    np->error = ConvertErrorCode(p.error);
    return 0;
  }
  CopyFields(*np, p, c.out);
  return 1;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int CallDicCmnOld(uint32_t cmd, NEW_DE::tagCMNPAC* p, NSIO_MNG* mng,
                                                         NSIO_FLAG flag) {
  if (p == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> hold(CQiroDic::Lock());
  if (cmd != 0) {
    p->error = kErrUnknown;
    return 0;
  }
  return CMN_Init(p, mng, flag);
}

// Callers of the previous generation's module pass the file I/O manager and
// the path kind as well; they are not read.
__attribute__((visibility("default"))) int CallDicUtlOld(uint32_t cmd, NEW_DE::tagUTPAC* p, void*, int) {
  if (p == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> hold(CQiroDic::Lock());
  try {
    return CallUtl(cmd, p);
  } catch (const std::bad_alloc&) {
    p->error = kErrNoMemory;
    return 0;
  }
}

}  // extern "C"
