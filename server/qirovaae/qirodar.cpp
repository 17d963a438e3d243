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
#include "port/dicerr.h"
#include "port/dplatform.h"

namespace qiro {

namespace {

// The host's request record in the manager's terms; the handle goes back after the call.
struct Request {
  explicit Request(const ::tagDICSET* d)
      : r{d->handle, d->set, d->name, reinterpret_cast<const qiro::tagDICFILESET*>(d->fileSet)} {}
  tagDICSETREQ r;
};

static_assert(sizeof(::tagCMNTPAC) == sizeof(tagCMNTPAC) && offsetof(::tagCMNTPAC, lines) == offsetof(tagCMNTPAC, lines),
              "the host's comment packet is the engine's");

// The host's word record in the engine's terms (same layout, UTF-16 as char16_t).
tagTANGO Word(const ::tagTANGO* t) {
  return tagTANGO{t->yomi, reinterpret_cast<char16_t*>(t->hyoki), t->hinsiNo, t->kind};
}

// The packets' pointers as the needs table names them.
DicPointers PointersOf(const tagCMNPAC_AE& p) { return DicPointers::Common(p.path, p.fileSet, p.arg1, p.arg2); }
DicPointers PointersOf(const tagUTPAC_AE& p) {
  return DicPointers::Utility(p.dicSet, p.tango, nullptr, p.buf80, p.buf84);
}

// The call objects are the host's (QRAE_Destruct); what the engine keeps for
// the whole process goes with the module.
[[maybe_unused]] const bool g_releaseAtUnload = Cmunl_AtUnload(&ReleaseProcessObjects);

}  // namespace

int CQiroDar::CallDarCmn(uint32_t command, tagCMNPAC_AE* pac) {
  CDicRequest request;
  bool known = false;
  int r = 0;
  if (command == QRAE_CMN_INIT) {
    known = true;
    if (!m_manager) {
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
    dSetLastError(DERR_ARG);
    r = Common(command, pac, known);
  }
  if (r == 0 && pac) pac->error = known ? dGetLastError() : 0;
  return r;
}

int CQiroDar::Common(uint32_t command, tagCMNPAC_AE* pac, bool& known) {
  known = true;
  CDicManager& m = *m_manager;
  // A needed pointer missing: error 0 (bad argument), nothing touched.
  if (pac != nullptr && !DicPointersPresent(DicNeeds(command), PointersOf(*pac))) return 0;
  switch (command) {
    case QRAE_CMN_KANJION:
      m.ImeSetKanjiOn();
      return 1;
    case QRAE_CMN_DELAYONMEMORY:
      m.DelayOnMemoryDic();
      return 1;
    case QRAE_CMN_GETDICTITLE:
      if (pac == nullptr) return 0;
      return m.GetDicTitle(pac->path, static_cast<char16_t*>(pac->arg1));
    case QRAE_CMN_SETDICTITLE:
      if (pac == nullptr) return 0;
      return m.SetDicTitle(pac->path, static_cast<const char16_t*>(pac->arg1));
    case QRAE_CMN_DISABLESHARED:
      m.DisableSharedMemory();
      return 1;
    case QRAE_CMN_CHECKSHARED:
      return m.CheckSharedDic();
    case QRAE_CMN_GETONMEMORY:
      if (pac == nullptr) return 0;
      pac->value = m.GetOnMemoryDic();
      return 1;
    case QRAE_CMN_SETONMEMORY: {
      if (pac == nullptr) return 0;
      int prev = 0;
      m.SetOnMemoryDic(pac->value, &prev);
      pac->value2 = uint32_t(prev);
      return 1;
    }
    case QRAE_CMN_SETFOLDERS:
      if (pac == nullptr) return 0;
      if (!m.SetFolderNames(static_cast<const char*>(pac->arg1), static_cast<const char*>(pac->arg2))) {
        return SetError(DERR_ARG);
      }
      return 1;
    case QRAE_CMN_GETFWDMATCH: {
      if (pac == nullptr) return 0;
      return m.GetFwdMatchDic(reinterpret_cast<tagDICFILESET*>(pac->fileSet));
    }
    // ---- forward-match sets ----
    case QRAE_CMN_SETFWDMATCH:
      if (pac == nullptr) return 0;
      return m.SetFwdMatchDic(reinterpret_cast<const tagDICFILESET*>(pac->fileSet));
    case QRAE_CMN_SEARCHFWDMATCH: {
      if (pac == nullptr) return 0;
      ::tagTANGO* host = static_cast<::tagTANGO*>(pac->arg1);
      tagTANGO word = Word(host);
      const int r = m.SearchFwdMatchDic(pac->setNo, &word, static_cast<const uint8_t*>(pac->arg2), pac->mode,
                                        &pac->firstResult, &pac->value, int(pac->value2), &pac->result);
      host->hinsiNo = word.hinsiNo;
      host->kind = word.kind;
      return r;
    }
    case QRAE_CMN_CMNTFWDMATCH: {
      if (pac == nullptr) return 0;
      const tagTANGO word = Word(static_cast<const ::tagTANGO*>(pac->arg1));
      return m.GetCmntFwdMatchDic(pac->setNo, &word, static_cast<tagCMNTPAC*>(pac->arg2), pac->mode, &pac->result);
    }
    case QRAE_CMN_CLOSEFWDMATCH:
      return m.CloseFwdMatchDic();
    case QRAE_CMN_LRNFWDMATCH:
    case QRAE_CMN_DELFWDMATCH: {
      if (pac == nullptr) return 0;
      const tagTANGO word = Word(static_cast<const ::tagTANGO*>(pac->arg1));
      return command == QRAE_CMN_LRNFWDMATCH ? m.LrnTangoFwdMatchDic(pac->setNo, &word)
                                             : m.DelWordFwdMatchDic(pac->setNo, &word);
    }
    case QRAE_CMN_CHECKFWDMATCH:
      if (pac == nullptr) return 0;
      return m.CheckFwdMatchDic(pac->setNo);
    case QRAE_CMN_COPYDIC:
      if (pac == nullptr) return 0;
      return m.CopyDicFile(pac->path, static_cast<const char*>(pac->arg1));
    default:
      known = false;
      return 0;
  }
}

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
  known = command == QRAE_UTL_CHECKDIC || command == QRAE_UTL_OPEN || command == QRAE_UTL_CLOSE ||
          command == QRAE_UTL_SEARCH || command == QRAE_UTL_APPEND || command == QRAE_UTL_MAKEFWDMATCH;
  if (!known || pac == nullptr || !DicPointersPresent(DicNeeds(command), PointersOf(*pac))) return 0;
  CDicManager& m = *m_manager;
  Request req(pac->dicSet);
  switch (command) {
    case QRAE_UTL_CHECKDIC: {
      tagCHECKREQOUT out;
      const int r = m.CheckQiroDic(&req.r, pac->mode, &out);
      pac->kind = out.kind;
      pac->flag20 = out.writable;
      if (req.r.set != kNoSet || req.r.name == nullptr) return r;  // a set answers kind and writable only
      pac->value52 = out.second;
      pac->flag20 = out.writable;
      pac->flag24 = out.usable;
      pac->out28 = out.userFlag;
      pac->out32 = out.kindHigh;
      pac->out36 = uint32_t(out.exists);
      pac->value48 = out.kindLow;
      return r;
    }
    case QRAE_UTL_OPEN: {
      const int r = m.Open(&req.r, pac->kind, pac->mode, &pac->value48);
      pac->dicSet->handle = req.r.handle;
      return r;
    }
    case QRAE_UTL_CLOSE: {
      const int r = m.Close(&req.r);
      pac->dicSet->handle = req.r.handle;
      return r;
    }
    case QRAE_UTL_SEARCH: {
      tagTANGO word = Word(pac->tango);
      tagWALKSTEP s{pac->dicSet->handle,
                    tagSRCHPAC{static_cast<tagSEARCH*>(pac->buf80), static_cast<uint8_t*>(pac->buf84), pac->mode,
                               pac->kind & 7},
                    &word,
                    static_cast<tagKGRINF*>(pac->kgr),
                    pac->kind,
                    0,
                    0,
                    int(pac->result)};
      const int r = m.Search(s);
      pac->tango->hinsiNo = word.hinsiNo;
      pac->tango->kind = word.kind;
      if (!r) return 0;
      pac->kind = s.flags;
      pac->result = uint32_t(s.status);
      pac->value48 = s.count;
      pac->value52 = s.progress;
      if (pac->result == 0) {
        pac->flag20 = (s.flags & 0x20000) ? 1 : 0;
        pac->flag24 = (s.flags & 0x10000) ? 1 : 0;
      }
      return 1;
    }
    case QRAE_UTL_APPEND: {
      const tagTANGO word = Word(pac->tango);
      return m.AppendWord(req.r.handle, &word, static_cast<const tagKGRINF*>(pac->buf80), pac->flag20, pac->flag24);
    }
    case QRAE_UTL_MAKEFWDMATCH:
      return m.MakeDicFile(req.r.name, pac->flag20, static_cast<const uint8_t*>(pac->buf80), nullptr, true);
  }
  return 0;
}

}  // namespace qiro

using qiro::CQiroDar;

// Nothing crosses into the host: a failed allocation answers error 24, any
// other escape error 0.
template <class Pac, class F>
static int Guarded(Pac* pac, uint32_t Pac::*error, F&& f) {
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

__attribute__((visibility("default"))) void* QRAE_Construct(void* nsio, int flag) {
  return new (std::nothrow) CQiroDar(static_cast<NSIO_MNG*>(nsio), flag);
}

__attribute__((visibility("default"))) void QRAE_Destruct(void* object) {
  try {
    delete static_cast<CQiroDar*>(object);
  } catch (...) {
  }
}

__attribute__((visibility("default"))) int QRAE_CallDarCmn(void* object, uint32_t command, tagCMNPAC_AE* pac) {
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
