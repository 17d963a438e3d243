/*
 * Loads the dictionary engine as a shared object, resolves its entry points by name and holds one
 * engine instance. The constructor runs these steps in order and does not stop at a failure: a
 * later step finds the pointer it needs null and gives up, so BindingError has to be asked whether
 * the binding is usable. Title, check and conversion requests fill zeroed packets, send them
 * through the Call functions and read the answers from the same packets.
 */
#include "dlqirodic.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "cmcnf.h"
#include "cmsht.h"
#include "cvstop.h"
#include "cvtpaths.h"

CMCNF_CONF* clman_Conf = nullptr;

namespace QIROVA_CVDIC {

using namespace QIROVA_CVCMN;

// Every call that runs the module's code (loading, construction, the calls,
// destruction) is made inside a CStopAtOnce: a module that never returns
// must not keep a run from being stopped.

CDlQiroDic::CDlQiroDic(QIROVA_CVERR::CCvErrorList* list, bool construct) {
  loadSharedObject(list);
  getProcAddress(list);
  if (construct) Construct();
}

CDlQiroDic::~CDlQiroDic() {
  CStopAtOnce atOnce;
  // The instance goes before dlclose, because the code behind pDestruct lives in the module.
  if (instance && pDestruct) {
    pDestruct(instance);
    instance = nullptr;
  }
  if (module) dlclose(module);
}

int CDlQiroDic::getQirodePath(_EXMEM_::CExpandMem& path) {
  const char* dir = nullptr;
  Cmcnf_GetString(clman_Conf, "ModulePath", "engines", kDefaultEngineDir, &dir);
  if (!dir) return 0;
  return PathCatMem(path, dir, kEngineModule) ? 1 : 0;
}

int CDlQiroDic::loadSharedObject(QIROVA_CVERR::CCvErrorList* list) {
  _EXMEM_::CExpandMem path;
  if (!getQirodePath(path)) {
    if (list) list->AddCvError(CVE_MEMORY);
    return 0;
  }
  CStopAtOnce atOnce;
  module = dlopen(path.buf(), RTLD_LAZY);
  if (!module) {
    const char* e = dlerror();
    if (list) list->AddErrorString(e);
    return 0;
  }
  Cmsht_SetTable(module);
  return 1;
}

int CDlQiroDic::getProcAddress(QIROVA_CVERR::CCvErrorList* list) {
  if (!module) return 0;
  struct Entry {
    const char* name;
    void** slot;
  } entries[] = {
      {"QRDE_Construct", reinterpret_cast<void**>(&pConstruct)},
      {"QRDE_Destruct", reinterpret_cast<void**>(&pDestruct)},
      {"QRDE_CallDicUtl", reinterpret_cast<void**>(&pCallDicUtl)},
      {"QRDE_CallDicAnl", reinterpret_cast<void**>(&pCallDicAnl)},
      {"QRDE_CallDicCmn", reinterpret_cast<void**>(&pCallDicCmn)},
  };
  int all = 1;
  for (const Entry& e : entries) {
    // Clears an older error, so that the text read below belongs to this lookup. The loop goes on
    // after a missing name, so one pass reports the other missing entries too.
    dlerror();
    *e.slot = dlsym(module, e.name);
    if (!*e.slot) {
      all = 0;
      const char* text = dlerror();
      if (text && list) list->AddErrorString(text);
    }
  }
  return all;
}

int CDlQiroDic::Construct() {
  if (!pConstruct) return 0;
  CStopAtOnce atOnce;
  if (instance && pDestruct) {
    pDestruct(instance);
    instance = nullptr;
  }
  instance = pConstruct(&nsio, 0);
  return instance ? 1 : 0;
}

int CDlQiroDic::CallDicCmn(unsigned long code, tagCMNPAC* p) {
  // An unbound engine and a zero answer from the engine look alike to the caller; BindingError
  // tells them apart.
  if (!instance || !pCallDicCmn) return 0;
  CStopAtOnce atOnce;
  return pCallDicCmn(instance, static_cast<uint32_t>(code), p);
}

int CDlQiroDic::CallDicUtl(unsigned long code, tagUTPAC* p) {
  if (!instance || !pCallDicUtl) return 0;
  CStopAtOnce atOnce;
  return pCallDicUtl(instance, static_cast<uint32_t>(code), p);
}

int CDlQiroDic::CallDicAnl(unsigned long code, tagANLPAC* p) {
  if (!instance || !pCallDicAnl) return 0;
  CStopAtOnce atOnce;
  return pCallDicAnl(instance, static_cast<uint32_t>(code), p);
}

CVERR CDlQiroDic::BindingError() const {
  // Tested first: without a module the entries are null as well, and the next test would answer
  // CVE_NOENTRY.
  if (!module) return CVE_NOMODULE;
  if (!instance || !pConstruct || !pDestruct || !pCallDicUtl || !pCallDicAnl || !pCallDicCmn) {
    return CVE_NOENTRY;
  }
  return 0;
}

bool CDlQiroDic::Initialize() { return CallDicCmn(DICCMN_INIT, nullptr) != 0; }

bool CDlQiroDic::GetTitle(const char* path, char16_t* buffer, uint32_t command) {
  tagCMNPAC p;
  memset(&p, 0, sizeof p);
  // The caller's buffer must hold TITLE_UNITS units, 65 * 2 = 130 bytes.
  memset(buffer, 0, TITLE_UNITS * sizeof(char16_t));
  p.path = const_cast<char*>(path);
  p.arg1 = buffer;
  // A module that cleared the buffer pointer answered nothing usable.
  return CallDicCmn(command, &p) != 0 && p.arg1 != nullptr;
}

bool CDlQiroDic::Check(const char* path, uint32_t command, uint32_t& kind) {
  tagDICSET set;
  memset(&set, 0, sizeof set);
  set.set = -1;
  set.name = const_cast<char*>(path);
  tagUTPAC p;
  memset(&p, 0, sizeof p);
  p.dicSet = &set;
  p.mode = DIC_READONLY;
  // A successful call with flag20 still 0 counts as a refusal, and kind then keeps the caller's
  // value.
  if (!CallDicUtl(command, &p) || p.flag20 == 0) return false;
  kind = p.kind;
  return true;
}

bool CDlQiroDic::Convert(const char* oldPath, const char* newPath, uint32_t kind, int userDic,
                         const char* sjisTitle) {
  tagDICSET set;
  memset(&set, 0, sizeof set);
  set.name = const_cast<char*>(oldPath);
  tagUTPAC p;
  memset(&p, 0, sizeof p);
  p.dicSet = &set;
  p.flag20 = userDic;
  p.kind = kind;
  p.buf80 = const_cast<char*>(newPath);
  p.buf84 = const_cast<char*>(sjisTitle);
  // The two handles start at 0 and travel through set.handle and p.mode: each step is given the
  // values the previous one left there, and value48 is 1 from the second step on.
  uint32_t first = 0, second = 0;
  bool ok = true;
  // The engine ends the conversion with a non-zero result in a successful answer.
  while (p.result == 0) {
    set.handle = first;
    p.mode = second;
    if (!CallDicUtl(DICUTL_CONVERT, &p)) {
      ok = false;
      QIROVA_CVCMN::Px().unlink(newPath);
      break;
    }
    first = set.handle;
    second = p.mode;
    p.value48 = 1;
  }
  // Runs after success and failure alike. After a failed step the handles are those of the last
  // successful one, since the break skips the copy back.
  for (uint32_t handle : {first, second}) {
    if (handle == DIC_NOHANDLE) continue;
    tagDICSET closeSet;
    memset(&closeSet, 0, sizeof closeSet);
    closeSet.handle = handle;
    tagUTPAC c;
    memset(&c, 0, sizeof c);
    c.dicSet = &closeSet;
    CallDicUtl(DICUTL_CLOSE, &c);
  }
  return ok;
}

}  // namespace QIROVA_CVDIC
