// Entry points of qirovaae and the call object behind them. The shared-table
// hand-over (HB_SetTable) and the path getters live in the common library and
// the platform layer; they are exported by name.
#include "qirodar.h"

#include "cmsht.h"
#include "cmunload.h"
#include "qiropath.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "dicpac.h"
#include "hostrecords.h"
#include "port/dicerr.h"
#include "port/dplatform.h"

namespace qiro {

namespace {

// QRAE_CMN_CMNTFWDMATCH casts the host's pointer straight to the engine's type, so a difference in
// total size or in the place of `lines` must stop the build. Other members are not compared.
static_assert(sizeof(::tagCMNTPAC) == sizeof(tagCMNTPAC) && offsetof(::tagCMNTPAC, lines) == offsetof(tagCMNTPAC, lines),
              "the host's comment packet is the engine's");

// The packets' pointers as the needs table names them.
DicPointers PointersOf(const tagCMNPAC_AE& p) { return DicPointers::Common(p.path, p.fileSet, p.arg1, p.arg2); }
DicPointers PointersOf(const tagUTPAC_AE& p) {
  return DicPointers::Utility(p.dicSet, p.tango, nullptr, p.buf80, p.buf84);
}

// The call objects are the host's (QRAE_Destruct); what the engine keeps for
// the whole process goes with the module.
[[maybe_unused]] const bool g_releaseAtUnload = Cmunl_AtUnload(&ReleaseProcessObjects);

// ---- common commands ----

// What a common command works on: the manager and the host's packet, whose
// pointers the needs table names are present; null for the commands that
// take no packet.
struct CmnCall {
  CDicManager& m;
  tagCMNPAC_AE* p;
};

// One row of the dispatch table. `run` answers 0 for failure, and CallDarCmn then puts the last
// error into the packet, so a command without a result of its own has to answer 1.
struct CmnCommand {
  uint32_t code;
  bool packet;  // needs the packet: without one the command fails
  int (*run)(CmnCall&);
};

// QRAE_CMN_INIT has no row: CallDarCmn handles it before the lookup, because it creates the
// manager that these rows work on.
const CmnCommand kCommon[] = {
    {QRAE_CMN_KANJION, false,
     [](CmnCall& c) {
       c.m.ImeSetKanjiOn();
       return 1;
     }},
    {QRAE_CMN_DELAYONMEMORY, false,
     [](CmnCall& c) {
       c.m.DelayOnMemoryDic();
       return 1;
     }},
    {QRAE_CMN_GETDICTITLE, true,
     [](CmnCall& c) { return c.m.GetDicTitle(c.p->path, static_cast<char16_t*>(c.p->arg1)); }},
    {QRAE_CMN_SETDICTITLE, true,
     [](CmnCall& c) { return c.m.SetDicTitle(c.p->path, static_cast<const char16_t*>(c.p->arg1)); }},
    {QRAE_CMN_DISABLESHARED, false,
     [](CmnCall& c) {
       c.m.DisableSharedMemory();
       return 1;
     }},
    {QRAE_CMN_CHECKSHARED, false, [](CmnCall& c) { return c.m.CheckSharedDic(); }},
    {QRAE_CMN_GETONMEMORY, true,
     [](CmnCall& c) {
       // The answer travels in the packet and not in the return value, so that a value of 0 is not
       // taken for a failure.
       c.p->value = c.m.GetOnMemoryDic();
       return 1;
     }},
    {QRAE_CMN_SETONMEMORY, true,
     [](CmnCall& c) {
       // Starts at 0, so value2 is defined even if the call leaves `prev` alone. The old setting
       // comes back in value2, and `value` keeps what the host asked for.
       int prev = 0;
       c.m.SetOnMemoryDic(c.p->value, &prev);
       c.p->value2 = uint32_t(prev);
       return 1;
     }},
    {QRAE_CMN_SETFOLDERS, true,
     [](CmnCall& c) {
       if (!c.m.SetFolderNames(static_cast<const char*>(c.p->arg1), static_cast<const char*>(c.p->arg2))) {
         return SetError(DERR_ARG);
       }
       return 1;
     }},
    {QRAE_CMN_GETFWDMATCH, true,
     [](CmnCall& c) { return c.m.GetFwdMatchDic(reinterpret_cast<tagDICFILESET*>(c.p->fileSet)); }},
    // ---- forward-match sets ----
    {QRAE_CMN_SETFWDMATCH, true,
     [](CmnCall& c) { return c.m.SetFwdMatchDic(reinterpret_cast<const tagDICFILESET*>(c.p->fileSet)); }},
    {QRAE_CMN_SEARCHFWDMATCH, true,
     [](CmnCall& c) {
       tagCMNPAC_AE& p = *c.p;
       auto* host = static_cast<::tagTANGO*>(p.arg1);
       // The search works on an engine copy of the host's word. GiveBack runs whatever the result,
       // so the host's word is updated after a failed search too.
       tagTANGO word = Word(host);
       const int r = c.m.SearchFwdMatchDic(p.setNo, &word, static_cast<const uint8_t*>(p.arg2), p.mode,
                                           &p.firstResult, &p.value, int(p.value2), &p.result);
       GiveBack(word, host);
       return r;
     }},
    {QRAE_CMN_CMNTFWDMATCH, true,
     [](CmnCall& c) {
       // A const copy: this command only reads the word, so nothing is given back. The comment
       // packet is the host's own memory, used in place.
       const tagTANGO word = Word(static_cast<const ::tagTANGO*>(c.p->arg1));
       return c.m.GetCmntFwdMatchDic(c.p->setNo, &word, static_cast<tagCMNTPAC*>(c.p->arg2), c.p->mode,
                                     &c.p->result);
     }},
    {QRAE_CMN_CLOSEFWDMATCH, false, [](CmnCall& c) { return c.m.CloseFwdMatchDic(); }},
    {QRAE_CMN_LRNFWDMATCH, true,
     [](CmnCall& c) {
       const tagTANGO word = Word(static_cast<const ::tagTANGO*>(c.p->arg1));
       return c.m.LrnTangoFwdMatchDic(c.p->setNo, &word);
     }},
    {QRAE_CMN_DELFWDMATCH, true,
     [](CmnCall& c) {
       const tagTANGO word = Word(static_cast<const ::tagTANGO*>(c.p->arg1));
       return c.m.DelWordFwdMatchDic(c.p->setNo, &word);
     }},
    {QRAE_CMN_CHECKFWDMATCH, true, [](CmnCall& c) { return c.m.CheckFwdMatchDic(c.p->setNo); }},
    {QRAE_CMN_COPYDIC, true,
     [](CmnCall& c) { return c.m.CopyDicFile(c.p->path, static_cast<const char*>(c.p->arg1)); }},
};

// ---- utility commands ----

struct UtlCommand {
  // No packet flag as in CmnCommand: Utility refuses a null packet for every code, so `run` can
  // take a reference.
  uint32_t code;
  int (*run)(CDicManager&, tagUTPAC_AE&);
};

const UtlCommand kUtility[] = {
    {QRAE_UTL_CHECKDIC, [](CDicManager& m, tagUTPAC_AE& p) { return CheckRequest(m, p, true); }},
    {QRAE_UTL_OPEN,
     [](CDicManager& m, tagUTPAC_AE& p) {
       HostRequest req(p.dicSet);
       return m.Open(&req.r, p.kind, p.mode, &p.value48);
     }},
    {QRAE_UTL_CLOSE,
     [](CDicManager& m, tagUTPAC_AE& p) {
       HostRequest req(p.dicSet);
       return m.Close(&req.r);
     }},
    {QRAE_UTL_SEARCH,
     [](CDicManager& m, tagUTPAC_AE& p) {
       // `s` is built with the address of `word`, so `word` must outlive it. The word is given
       // back on success and failure alike, but the step only on success: after a failed search
       // GiveStep has not touched the packet.
       tagTANGO word = Word(p.tango);
       tagWALKSTEP s = WalkStep(p, &word, p.kgr);
       const int r = m.Search(s);
       GiveBack(word, p.tango);
       if (!r) return 0;
       GiveStep(p, s);
       return 1;
     }},
    {QRAE_UTL_APPEND,
     [](CDicManager& m, tagUTPAC_AE& p) {
       const tagTANGO word = Word(p.tango);
       // dicSet is dereferenced without a test here. That relies on the needs table naming it for
       // this command, since Utility checks those pointers before `run`.
       return m.AppendWord(p.dicSet->handle, &word, static_cast<const tagKGRINF*>(p.buf80), p.flag20, p.flag24);
     }},
    {QRAE_UTL_MAKEFWDMATCH,
     [](CDicManager& m, tagUTPAC_AE& p) {
       return m.MakeDicFile(p.dicSet->name, p.flag20, static_cast<const uint8_t*>(p.buf80), nullptr, true);
     }},
};

}  // namespace

// On a result of 0 the packet's error is the last error for a known command and 0 for an unknown
// one. On success the error field is not written here.
int CQiroDar::CallDarCmn(uint32_t command, tagCMNPAC_AE* pac) {
  CDicRequest request;
  bool known = false;
  int r = 0;
  if (command == QRAE_CMN_INIT) {
    known = true;
    // A repeated QRAE_CMN_INIT keeps the existing manager and runs Init on it again. A failed Init
    // does not remove the manager, so later commands still reach it.
    if (!m_manager) {
      // nothrow covers only the allocation. An exception from the constructor leaves m_manager
      // empty and is turned into an error by Guarded.
      m_manager.reset(new (std::nothrow) CDicManager(m_pMng, m_nsioFlag));
      if (!m_manager) {
        if (pac) pac->error = DERR_NOMEMORY;
        return 0;
      }
    }
    r = pac ? m_manager->Init(static_cast<const char16_t*>(pac->arg1), static_cast<const char16_t*>(pac->arg2),
                              static_cast<const char*>(pac->arg3))
            : m_manager->Init(nullptr, nullptr, nullptr);
  } else if (!m_manager) {
    if (pac) pac->error = 0;
    return 0;
  } else {
    // Set beforehand so that a refusal which records no error, such as a missing pointer in
    // Common, reports a bad argument and not what an earlier call left behind.
    dSetLastError(DERR_ARG);
    r = Common(command, pac, known);
  }
  if (r == 0 && pac) pac->error = known ? dGetLastError() : 0;
  return r;
}

int CQiroDar::Common(uint32_t command, tagCMNPAC_AE* pac, bool& known) {
  // Set before the pointer check, so that its early return counts as a known command and
  // CallDarCmn reports the last error.
  known = true;
  // A needed pointer missing: error 0 (bad argument), nothing touched.
  if (pac != nullptr && !DicPointersPresent(DicNeeds(command), PointersOf(*pac))) return 0;
  const CmnCommand* c = FindCommand(kCommon, command);
  if (c == nullptr) {
    known = false;
    return 0;
  }
  // The pointer check above is skipped for a null packet, so this test keeps `run` from
  // dereferencing one. Without a packet QRAE_CMN_CLOSEFWDMATCH still runs, while
  // QRAE_CMN_GETONMEMORY answers 0.
  if (c->packet && pac == nullptr) return 0;
  CmnCall call{*m_manager, pac};
  return c->run(call);
}

// Never creates the manager: until QRAE_CMN_INIT has gone through CallDarCmn, each utility command
// answers 0 with error 0. An unknown code also answers 0, but leaves the packet's error as it was.
int CQiroDar::CallDarUtl(uint32_t command, tagUTPAC_AE* pac) {
  CDicRequest request;
  if (!m_manager) {
    if (pac) pac->error = 0;
    return 0;
  }
  bool known = false;
  dSetLastError(DERR_ARG);
  const int r = Utility(command, pac, known);
  if (r == 0 && known && pac) pac->error = dGetLastError();
  return r;
}

int CQiroDar::Utility(uint32_t command, tagUTPAC_AE* pac, bool& known) {
  const UtlCommand* c = FindCommand(kUtility, command);
  // Decided before the packet and its pointers are looked at, so a known command with a missing
  // pointer still gets its error reported.
  known = c != nullptr;
  if (!known || pac == nullptr || !DicPointersPresent(DicNeeds(command), PointersOf(*pac))) return 0;
  return c->run(*m_manager, *pac);
}

}  // namespace qiro

using qiro::CQiroDar;

// Nothing crosses into the host: a failed allocation answers error 24, any
// other escape error 0.
template <class Pac, class F>
static int Guarded(Pac* pac, uint32_t Pac::*error, F&& f) {
  // The member pointer `error` lets both packet types share this code. Without an exception, the
  // result and the packet's error pass through as `f` left them.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    if (pac) pac->*error = qiro::DERR_NOMEMORY;
  } catch (...) {
    if (pac) pac->*error = 0;
  }
  return 0;
}

extern "C" {

// Answers null when memory runs out. The object has no dictionary manager until QRAE_CMN_INIT, and
// the host must hand it back to QRAE_Destruct.
__attribute__((visibility("default"))) void* QRAE_Construct(void* nsio, int flag) {
  return new (std::nothrow) CQiroDar(static_cast<NSIO_MNG*>(nsio), flag);
}

// A null object is accepted, since deleting null does nothing.
__attribute__((visibility("default"))) void QRAE_Destruct(void* object) {
  try {
    delete static_cast<CQiroDar*>(object);
  } catch (...) {
  }
}

__attribute__((visibility("default"))) int QRAE_CallDarCmn(void* object, uint32_t command, tagCMNPAC_AE* pac) {
  // Without an object the answer is 0 and the packet is not touched, not even its error.
  if (object == nullptr) return 0;
  return Guarded(pac, &tagCMNPAC_AE::error,
                 [&] { return static_cast<CQiroDar*>(object)->CallDarCmn(command, pac); });
}

__attribute__((visibility("default"))) int QRAE_CallDarUtl(void* object, uint32_t command, tagUTPAC_AE* pac) {
  if (object == nullptr) return 0;
  return Guarded(pac, &tagUTPAC_AE::error,
                 [&] { return static_cast<CQiroDar*>(object)->CallDarUtl(command, pac); });
}

}  // extern "C"
