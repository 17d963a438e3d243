// The dispatcher of the numbered dictionary calls.
#include "qirodic.h"

#include <cstring>
#include <new>

#include "dicold.h"
#include "hostrecords.h"
#include "manager/dicmng.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "readaccess.h"
#include "records/hinsi.h"

namespace qiro {

// The host's records that the dispatcher hands on as the engine's own.
static_assert(sizeof(::tagDICTITLESET) == sizeof(tagDICTITLESET) &&
              offsetof(::tagDICTITLESET, sys) == offsetof(tagDICTITLESET, sys));
static_assert(sizeof(::tagDICCHECK) == sizeof(tagDICCHECKOUT));
static_assert(sizeof(::tagDICFILESET) == sizeof(tagDICFILESET) &&
              offsetof(::tagDICFILESET, use) == offsetof(tagDICFILESET, use));
static_assert(sizeof(::tagSEARCH) == sizeof(tagSEARCH));
static_assert(sizeof(::tagIMIGET) == sizeof(tagIMIGET) && offsetof(::tagIMIGET, bunyaLen) == offsetof(tagIMIGET, bunyaLen));
static_assert(sizeof(::tagTANGO) == sizeof(tagTANGO));
static_assert(sizeof(::tagDICGET) == sizeof(tagDICGET) && offsetof(::tagDICGET, mode) == offsetof(tagDICGET, mode));
static_assert(sizeof(::tagHYOKIMODE) == sizeof(tagHYOKIMODE) &&
              offsetof(::tagHYOKIMODE, fullList) == offsetof(tagHYOKIMODE, fullList));

namespace {

// A string field of the notation mode or a bounded copy: the text with its
// terminator must fit in `units`; a longer one is refused.
template <class C>
bool FitsIn(const C* s, size_t units) {
  for (size_t i = 0; i < units; ++i)
    if (s[i] == 0) return true;
  return false;
}

template <class C>
void CopyString(C* out, const C* in) {
  size_t i = 0;
  for (; in[i] != 0; ++i) out[i] = in[i];
  out[i] = 0;
}

tagDICFILESET* FileSet(void* p) { return static_cast<tagDICFILESET*>(p); }

// A per-set value of the settings with its getter and setter commands.
struct SetValueCommand {
  uint32_t get, set;
  uint32_t index;
  int (CDicProperty::*setter)(uint32_t, uint32_t, uint32_t*);
};
constexpr SetValueCommand kSetValues[] = {
    {DICCMN_GETAIGAKU, DICCMN_SETAIGAKU, SETVAL_AI, &CDicProperty::SetAiGakuMode},
    {DICCMN_GETAPPENDCAPS, DICCMN_SETAPPENDCAPS, SETVAL_CAPS, &CDicProperty::SetAppendCaps},
    {DICCMN_GETTAKEIN, DICCMN_SETTAKEIN, SETVAL_TAKEIN, &CDicProperty::SetTakeInMode},
};

// A word (or byte lane of a word) of the notation mode read and written
// directly: the getter puts it into `value`, the setter takes it from there
// and hands the old value out through `prev`.
struct ModeFieldCommand {
  uint32_t get, set;
  uint32_t tagHYOKIMODE::*field;
  uint32_t lane;
  uint32_t tagCMNPAC::*value;
  uint32_t tagCMNPAC::*prev;
};
constexpr ModeFieldCommand kModeFields[] = {
    {DICCMN_GETOKURI, DICCMN_SETOKURI,
     &tagHYOKIMODE::okuriMode, 0xFFFFFFFFu, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36},
    {DICCMN_GETLASTMODE, DICCMN_SETLASTMODE,
     &tagHYOKIMODE::unifyOption, 0xFFFFFFFFu, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36},
    {DICCMN_GETMODE2, DICCMN_SETMODE2,
     &tagHYOKIMODE::unify, 0xFFFFFFFFu, &tagCMNPAC::value, &tagCMNPAC::prevValue},
    {DICCMN_GETSWITCH0, DICCMN_SETSWITCH0,
     &tagHYOKIMODE::unifySwitches, 0x0000FFu, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36},
    {DICCMN_GETSWITCH1, DICCMN_SETSWITCH1,
     &tagHYOKIMODE::unifySwitches, 0x00FF00u, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36},
    {DICCMN_GETSWITCH2, DICCMN_SETSWITCH2,
     &tagHYOKIMODE::unifySwitches, 0xFF0000u, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36},
};

// The three byte switches keep bits 24-31 clear.
constexpr uint32_t kSwitchBits = 0xFFFFFFu;

// Copies the fields of the notation mode that `mask` selects; string fields
// must be terminated within their size or nothing is copied.
bool CopyMode(tagHYOKIMODE& to, const tagHYOKIMODE& from, uint32_t mask) {
  if ((mask & HYOKIMODE_SEL_CHARS1) && !FitsIn(from.halfList, sizeof from.halfList)) return false;
  if ((mask & HYOKIMODE_SEL_CHARS2) && !FitsIn(from.fullList, std::size(from.fullList))) return false;
  if (mask & HYOKIMODE_SEL_OKURI) to.okuriMode = from.okuriMode;
  if (mask & HYOKIMODE_SEL_MODE2) to.unify = from.unify;
  if (mask & HYOKIMODE_SEL_SWITCHES) to.unifySwitches = from.unifySwitches & kSwitchBits;
  if (mask & HYOKIMODE_SEL_CHARS1) CopyString(to.halfList, from.halfList);
  if (mask & HYOKIMODE_SEL_CHARS2) CopyString(to.fullList, from.fullList);
  if (mask & HYOKIMODE_SEL_KINDS) to.unifyKindMask = from.unifyKindMask;
  if (mask & HYOKIMODE_SEL_LAST) to.unifyOption = from.unifyOption;
  return true;
}

// The configured set a per-set command names: the first word of the record at +8.
uint32_t SetOf(const tagCMNPAC& p) { return *static_cast<const uint32_t*>(p.record); }

// ---- common commands ----

// What a common command works on. The pointers its entry of the needs table
// names are present.
struct CmnCall {
  CDicManager& m;
  CDicProperty& prop;
  tagCMNPAC& p;
  uint32_t code;
  uint32_t lastError;  // the last error of the call before
};

struct CmnCommand {
  uint32_t code;
  int (*run)(CmnCall&);
};

int SetValue(CmnCall& c) {
  for (const SetValueCommand& v : kSetValues) {
    const uint32_t n = SetOf(c.p);
    if (c.code == v.set) return (c.prop.*v.setter)(n, c.p.setValue, &c.p.prevValue36);
    if (c.code != v.get) continue;
    const tagSETVALUES* values = c.prop.GetSetValues(n);
    c.p.setValue = values ? values->value[v.index] : 0;
    return 1;
  }
  return 0;
}

int ModeField(CmnCall& c) {
  for (const ModeFieldCommand& f : kModeFields) {
    if (c.code != f.get && c.code != f.set) continue;
    tagHYOKIMODE mode = c.prop.GetHyokiMode();
    const uint32_t old = mode.*f.field;
    if (c.code == f.get) {
      c.p.*f.value = old & f.lane;
      return 1;
    }
    c.p.*f.prev = old & f.lane;
    const uint32_t keep = f.lane == 0xFFFFFFFFu ? 0 : kSwitchBits & ~f.lane;
    mode.*f.field = (c.p.*f.value & f.lane) | (old & keep);
    c.prop.SetHyokiMode(mode);
    return 1;
  }
  return 0;
}

// Commands 17 and 18: the notation mode through the record at +72, as its mask selects.
int HyokiMode(CmnCall& c) {
  auto& rec = *static_cast<tagHYOKIMODE*>(c.p.arg1);
  tagHYOKIMODE mode = c.prop.GetHyokiMode();
  if (c.code == DICCMN_GETHYOKIMODE) return CopyMode(rec, mode, rec.mask) ? 1 : 0;
  if (!CopyMode(mode, rec, rec.mask)) return 0;
  c.prop.SetHyokiMode(mode);
  return 1;
}

// Commands 47 to 50: one string of the notation mode to or from the buffer at +72.
template <class C, size_t N>
int ModeString(CmnCall& c, C (tagHYOKIMODE::*field)[N], bool get) {
  auto* buf = static_cast<C*>(c.p.arg1);
  tagHYOKIMODE mode = c.prop.GetHyokiMode();
  if (get) {
    CopyString(buf, mode.*field);
    return 1;
  }
  if (!FitsIn(buf, N)) return 0;
  CopyString(mode.*field, buf);
  c.prop.SetHyokiMode(mode);
  return 1;
}

// Commands 78, 79, 81 and 82: a word of forward-match set +32 through the
// record at +72, whose part of speech and kind go back.
int FwdMatchWord(CmnCall& c) {
  tagTANGO word = Word(static_cast<::tagTANGO*>(c.p.arg1));
  CDicManager& m = c.m;
  tagCMNPAC& p = c.p;
  int r = 0;
  switch (c.code) {
    case DICCMN_SEARCHFWDMATCH:
      r = m.SearchFwdMatchDic(p.setValue, &word, static_cast<const uint8_t*>(p.arg2), p.prevValue36, &p.result44,
                              &p.value, 0, &p.kind);
      break;
    case DICCMN_CMNTFWDMATCH:
      r = m.GetCmntFwdMatchDic(p.setValue, &word, static_cast<tagCMNTPAC*>(p.arg2), p.prevValue36, &p.kind);
      break;
    case DICCMN_LRNFWDMATCH:
      r = m.LrnTangoFwdMatchDic(p.setValue, &word);
      break;
    default:
      r = m.DelWordFwdMatchDic(p.setValue, &word);
      break;
  }
  GiveBack(word, static_cast<::tagTANGO*>(p.arg1));
  return r;
}

// A value read into a field: a command that cannot fail.
template <class F>
int Answer(F&& f) {
  f();
  return 1;
}

const CmnCommand kCommon[] = {
    {DICCMN_GETDICNAME, [](CmnCall& c) { return c.m.GetDicName(FileSet(c.p.record)); }},
    {DICCMN_SETDICNAME, [](CmnCall& c) { return c.m.SetDicName(FileSet(c.p.record)); }},
    {DICCMN_GETDICTITLES, [](CmnCall& c) { return c.m.GetDicTitle(static_cast<tagDICTITLESET*>(c.p.arg1)); }},
    {DICCMN_GETTITLE, [](CmnCall& c) { return c.m.GetDicTitle(c.p.path, static_cast<char16_t*>(c.p.arg1)); }},
    {DICCMN_GETSETTITLE,
     [](CmnCall& c) {
       const uint32_t n = SetOf(c.p);
       if (n < kSetCount) CopyString(static_cast<char16_t*>(c.p.arg1), c.prop.GetSetValues(n)->title);
       return 1;
     }},
    {DICCMN_SETSETTITLE,
     [](CmnCall& c) {
       const auto* title = static_cast<const char16_t*>(c.p.arg1);
       return FitsIn(title, kTitleUnits) ? c.prop.SetDicSetTitle(SetOf(c.p), title) : 0;
     }},
    {DICCMN_GETSHARE, [](CmnCall& c) { return Answer([&] { c.p.value = c.prop.GetShareFlag(); }); }},
    {DICCMN_SETSHARE,
     [](CmnCall& c) {
       int prev = 0;
       const int r = c.m.SetShareDic(c.p.value, &prev);
       c.p.prevValue = uint32_t(prev);
       return r;
     }},
    {DICCMN_DISABLESHARED, [](CmnCall& c) { return Answer([&] { c.m.DisableSharedMemory(); }); }},
    {DICCMN_GETGAKU, [](CmnCall& c) { return Answer([&] { c.p.setValue = c.m.GetGakuMode(SetOf(c.p)); }); }},
    {DICCMN_SETGAKU, [](CmnCall& c) { return c.m.SetGakuMode(SetOf(c.p), c.p.setValue, &c.p.prevValue36); }},
    {DICCMN_GETAUTOAPPEND,
     [](CmnCall& c) { return Answer([&] { c.p.setValue = c.prop.GetAutoAppendMode(SetOf(c.p), c.p.kind); }); }},
    {DICCMN_SETAUTOAPPEND,
     [](CmnCall& c) { return c.prop.SetAutoAppendMode(SetOf(c.p), c.p.kind, c.p.setValue, &c.p.prevValue36); }},
    {DICCMN_GETAIGAKU, SetValue},
    {DICCMN_SETAIGAKU, SetValue},
    {DICCMN_GETHYOKIMODE, HyokiMode},
    {DICCMN_SETHYOKIMODE, HyokiMode},
    {DICCMN_GETAPPENDCAPS, SetValue},
    {DICCMN_SETAPPENDCAPS, SetValue},
    {DICCMN_GETREGSTYLE, [](CmnCall& c) { return c.m.GetRegisterWordStyle(static_cast<tagHINSTR*>(c.p.arg1)); }},
    {DICCMN_CHECKDICFILE,
     [](CmnCall& c) {
       return c.m.CheckQiroDic(c.p.path, static_cast<tagDICCHECKOUT*>(c.p.arg1), reinterpret_cast<int*>(&c.p.value),
                               &c.p.result24, &c.p.kind);
     }},
    {DICCMN_MAKEDICFILE,
     [](CmnCall& c) {
       return c.m.MakeDicFile(c.p.path, int(c.p.value), static_cast<const uint8_t*>(c.p.arg1),
                              static_cast<const char16_t*>(c.p.arg2), false, static_cast<const char16_t*>(c.p.arg3),
                              static_cast<const char16_t*>(c.p.arg4));
     }},
    {DICCMN_OPEN, [](CmnCall& c) { return c.m.Open(c.p.setValue); }},
    {DICCMN_CLOSE, [](CmnCall& c) { return c.m.Close(); }},
    {DICCMN_CLOSELITE, [](CmnCall& c) { return c.m.CloseLite(); }},
    {DICCMN_GETCURRENTSET, [](CmnCall& c) { return Answer([&] { c.p.setValue = c.prop.GetCurrentSet(); }); }},
    {DICCMN_SETCURRENTSET, [](CmnCall& c) { return c.prop.SetActiveDic(c.p.setValue, &c.p.prevValue36); }},
    {DICCMN_GETDEFAULTSET, [](CmnCall& c) { return Answer([&] { c.p.setValue = c.m.GetDefaultDic(); }); }},
    {DICCMN_SETDEFAULTSET, [](CmnCall& c) { return c.m.SetDefaultDic(c.p.setValue, &c.p.prevValue36); }},
    {DICCMN_USEDEFAULTSET,
     [](CmnCall& c) {
       uint32_t prev = 0;
       c.prop.SetActiveDic(c.prop.GetDefaultSet(), &prev);
       return 1;
     }},
    {DICCMN_APPENDWORD,
     [](CmnCall& c) {
       // Failure reports the registration error in the caller's terms.
       const tagTANGO word = Word(static_cast<::tagTANGO*>(c.p.arg1));
       if (c.m.AppendWord(&word)) return 1;
       c.p.error = c.m.GetAppWordError();
       return 0;
     }},
    {DICCMN_DELETEWORD,
     [](CmnCall& c) {
       const tagTANGO word = Word(static_cast<::tagTANGO*>(c.p.arg1));
       return c.m.DeleteWord(&word, uint16_t(c.p.setValue & 0xFFFF));
     }},
    {DICCMN_LASTERROR, [](CmnCall& c) { return Answer([&] { c.p.error = c.lastError; }); }},
    {DICCMN_GETOKURI, ModeField},
    {DICCMN_SETOKURI, ModeField},
    {DICCMN_GETLASTMODE, ModeField},
    {DICCMN_SETLASTMODE, ModeField},
    {DICCMN_GETMODE2, ModeField},
    {DICCMN_SETMODE2, ModeField},
    {DICCMN_GETSWITCH0, ModeField},
    {DICCMN_SETSWITCH0, ModeField},
    {DICCMN_GETSWITCH1, ModeField},
    {DICCMN_SETSWITCH1, ModeField},
    {DICCMN_GETSWITCH2, ModeField},
    {DICCMN_SETSWITCH2, ModeField},
    {DICCMN_GETHALFLIST, [](CmnCall& c) { return ModeString(c, &tagHYOKIMODE::halfList, true); }},
    {DICCMN_SETHALFLIST, [](CmnCall& c) { return ModeString(c, &tagHYOKIMODE::halfList, false); }},
    {DICCMN_GETFULLLIST, [](CmnCall& c) { return ModeString(c, &tagHYOKIMODE::fullList, true); }},
    {DICCMN_SETFULLLIST, [](CmnCall& c) { return ModeString(c, &tagHYOKIMODE::fullList, false); }},
    {DICCMN_GETUNIFYKINDS,
     [](CmnCall& c) { return Answer([&] { c.p.value = c.prop.GetHyokiMode().unifyKindMask & 6; }); }},
    {DICCMN_SETUNIFYKINDS,
     [](CmnCall& c) {
       tagHYOKIMODE mode = c.prop.GetHyokiMode();
       c.p.prevValue = mode.unifyKindMask & 6;
       mode.unifyKindMask = c.p.value ? 7 : 1;
       c.prop.SetHyokiMode(mode);
       return 1;
     }},
    {DICCMN_CHECKSHARED, [](CmnCall& c) { return c.m.CheckSharedDic(); }},
    {DICCMN_HASSET, [](CmnCall& c) { return Answer([&] { c.p.value = c.m.GetSet(SetOf(c.p)) ? 1 : 0; }); }},
    {DICCMN_ANYCHANGED, [](CmnCall& c) { return Answer([&] { c.p.value = uint32_t(c.m.IsDicChanged(-1)); }); }},
    {DICCMN_GETUSERNAME,
     [](CmnCall& c) {
       return c.prop.GetUserName(static_cast<char16_t*>(c.p.arg1), static_cast<char16_t*>(c.p.arg2));
     }},
    {DICCMN_SETUSERNAME,
     [](CmnCall& c) {
       return c.prop.SetUserName(static_cast<const char16_t*>(c.p.arg1), static_cast<const char16_t*>(c.p.arg2));
     }},
    {DICCMN_SETCHANGED,
     [](CmnCall& c) { return Answer([&] { c.p.value = uint32_t(c.m.IsDicChanged(int32_t(c.p.setValue))); }); }},
    {DICCMN_NOP60, [](CmnCall&) { return 1; }},
    {DICCMN_NOP61, [](CmnCall&) { return 1; }},
    {DICCMN_GETONMEMORY, [](CmnCall& c) { return Answer([&] { c.p.value = c.m.GetOnMemoryDic(); }); }},
    {DICCMN_SETONMEMORY,
     [](CmnCall& c) {
       int prev = 0;
       const int r = c.m.SetOnMemoryDic(c.p.value, &prev);
       c.p.prevValue = uint32_t(prev);
       return r;
     }},
    {DICCMN_GETFOLDERS,
     [](CmnCall& c) {
       CopyString(static_cast<char*>(c.p.arg1), c.prop.GetSystemFolder());
       CopyString(static_cast<char*>(c.p.arg2), c.prop.GetUserFolder());
       return 1;
     }},
    {DICCMN_SETFOLDERS,
     [](CmnCall& c) {
       return c.m.SetFolderNames(static_cast<const char*>(c.p.arg1), static_cast<const char*>(c.p.arg2));
     }},
    {DICCMN_GETGUIDANCE, [](CmnCall& c) { return c.m.GetDicGuidance(c.p.path, static_cast<char16_t*>(c.p.arg1)); }},
    {DICCMN_GETRIGHTS, [](CmnCall& c) { return c.m.GetDicCopyritht(c.p.path, static_cast<char16_t*>(c.p.arg1)); }},
    {DICCMN_GETTAKEIN, SetValue},
    {DICCMN_SETTAKEIN, SetValue},
    {DICCMN_COPYDIC, [](CmnCall& c) { return c.m.CopyDicFile(c.p.path, static_cast<const char*>(c.p.arg1)); }},
    // Notifications: success whatever they answer.
    {DICCMN_KANJION, [](CmnCall& c) { return Answer([&] { c.m.ImeSetKanjiOn(); }); }},
    {DICCMN_DELAYONMEMORY, [](CmnCall& c) { return Answer([&] { c.m.DelayOnMemoryDic(); }); }},
    {DICCMN_GETFWDMATCH, [](CmnCall& c) { return c.m.GetFwdMatchDic(FileSet(c.p.record)); }},
    {DICCMN_SETFWDMATCH, [](CmnCall& c) { return c.m.SetFwdMatchDic(FileSet(c.p.record)); }},
    {DICCMN_SEARCHFWDMATCH, FwdMatchWord},
    {DICCMN_CMNTFWDMATCH, FwdMatchWord},
    {DICCMN_CLOSEFWDMATCH, [](CmnCall& c) { return Answer([&] { c.m.CloseFwdMatchDic(); }); }},
    {DICCMN_LRNFWDMATCH, FwdMatchWord},
    {DICCMN_DELFWDMATCH, FwdMatchWord},
    {DICCMN_CHECKFWDMATCH, [](CmnCall& c) { return c.m.CheckFwdMatchDic(c.p.setValue); }},
    {DICCMN_GETMODEDEPEND,
     [](CmnCall& c) { return c.m.GetModeDependDic(FileSet(c.p.record)->sys, static_cast<uint16_t*>(c.p.arg1)); }},
    {DICCMN_SETMODEDEPEND,
     [](CmnCall& c) {
       return c.m.SetModeDependDic(FileSet(c.p.record)->sys, static_cast<const uint16_t*>(c.p.arg1));
     }},
};

DicPointers PointersOf(const tagCMNPAC& p) { return DicPointers::Common(p.path, p.record, p.arg1, p.arg2); }

}  // namespace

std::recursive_mutex& CQiroDic::Lock() {
  static std::recursive_mutex lock;
  return lock;
}

CQiroDic::CQiroDic(NSIO_MNG* mng, NSIO_FLAG flag) : m_pMng(mng), m_nsioFlag(flag) {}

CQiroDic::~CQiroDic() = default;

// ---- common calls ----

int CQiroDic::CallDicCmn(uint32_t code, tagCMNPAC* p) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  CDicRequest request;
  const uint32_t lastError = dGetLastError();
  dSetLastError(DERR_ARG);
  if (code == DICCMN_INIT) {
    if (!m_manager) {
      m_manager.reset(new (std::nothrow) CDicManager(m_pMng, m_nsioFlag));
      if (!m_manager) {
        if (p) p->error = DERR_NOMEMORY;
        return 0;
      }
      // Handle 0x08000000 reaches the previous generation's reader module.
      m_manager->SetOldDicMaker(&MakeOldDicBridge);
    }
    const int r = p ? m_manager->Init(static_cast<const char16_t*>(p->arg1), static_cast<const char16_t*>(p->arg2),
                                      nullptr)
                    : m_manager->Init(nullptr, nullptr, nullptr);
    if (!r && p) p->error = dGetLastError();
    return r;
  }
  if (code == DICCMN_TERM) {
    m_manager.reset();
    return 1;
  }
  if (code < 1 || code > 85 || (code >= 66 && code <= 68) || !m_manager) {
    if (p) p->error = 0;
    return 0;
  }
  if (p == nullptr) return 0;
  const CmnCommand* c = FindCommand(kCommon, code);
  // A command this build does not offer, or a needed pointer missing: error 0.
  if (c == nullptr || !DicPointersPresent(DicNeeds(code), PointersOf(*p))) {
    p->error = DERR_ARG;
    return 0;
  }
  CmnCall call{*m_manager, m_manager->Property(), *p, code, lastError};
  const int r = c->run(call);
  if (r == 0 && code != DICCMN_APPENDWORD) p->error = dGetLastError();
  return r;
}

// ---- analysis calls ----

int CQiroDic::CallDicAnl(uint32_t code, tagANLPAC* p) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  CDicRequest request;
  dSetLastError(DERR_ARG);
  if (code < 257 || code > 298 || !m_manager) {
    if (p) p->error = 0;
    return 0;
  }
  if (p == nullptr) return 0;
  const DicPointers need = DicPointers::Analysis(p->dicGet, p->record, p->record2);
  const int r = DicPointersPresent(DicNeeds(code), need) ? Analysis(code, *p) : 0;
  // 269 and 270 answer their operation's result and leave the error alone.
  if (r == 0 && code != DICANL_SEARCHEXC && code != DICANL_GETEXC) p->error = dGetLastError();
  return r;
}

int CQiroDic::Analysis(uint32_t code, tagANLPAC& p) {
  CDicManager& m = *m_manager;
  auto* g = static_cast<tagDICGET*>(p.dicGet);
  auto* imi = static_cast<tagIMIGET*>(p.imiGet);
  auto* cat = static_cast<tagCATGET*>(p.catGet);
  const auto* u1 = static_cast<const char16_t*>(p.record);
  auto* u2 = static_cast<const char16_t*>(p.record2);
  const auto byteArg = static_cast<uint8_t>(p.small & 0xFF);
  auto* exc = static_cast<tagEXCGET*>(p.record);
  switch (code) {
    case 257: return m.GetHinsi(g);
    case 258: return m.GetFirst(g, imi);
    case 259: return m.GetNext(g, imi);
    case 260: return m.GetCatFirst(g, imi, cat);
    case 261: return m.GetCatNext(g, imi, cat);
    case 262: return m.GetCatHyokiNo(g, imi, cat);
    case 263: return m.GetCatProNoun(static_cast<tagPRONOUN*>(p.record));
    case 264: return m.GetCatCancel(u1, u2, byteArg);
    case 265: return m.GetRecCancel(static_cast<const tagRECOUT*>(p.record));
    case 266: return m.ReviveRecCancel(static_cast<const tagRECOUT*>(p.record));
    case 267: return m.SetRecCancel(static_cast<const tagRECOUT*>(p.record));
    case 268: return m.InitExc(exc);
    case 269: return m.SearchExc(exc);
    case 270: return m.GetExc(exc);
    case 271: return m.GetExcCancel(exc);
    case 272: return m.SetExcCancel(exc);
    case 273: return m.GetKakari(g, byteArg);
    case 274: return m.GetAutoHinsi(g);
    case 275: return m.GetAutoFirst(g, imi);
    case 276: return m.GetAutoNext(g, imi);
    case 277: return m.GetAutoCatFirst(g);
    case 278: return m.GetAutoCatNext(g);
    case 279: return m.CheckDic();
    case 282: return m.LrnStart(g);
    case 283: return m.LrnEnd(g);
    case 287: return m.ReviveCatCancel(u1, u2, byteArg);
    case 288: return m.SetCatCancel(u1, u2, byteArg);
    case 289: return m.SetCatCancelAll(u1, u2);
    case 280: return m.GetCmntDataFirst(g, static_cast<tagCMNTGET*>(p.record), p.flag);
    case 281: return m.GetCmntDataNext(g, static_cast<tagCMNTGET*>(p.record));
    case 284: return m.LrnTango(g);
    case 285: return m.LrnTangokan(g);
    case 286: {
      // Automatic registration by sub-code: kinds 0-6, then the take-in.
      const auto* kgr = static_cast<const tagKGRINF*>(p.record);
      switch (p.small) {
        case 0: return m.AppendWordKugiri(g, kgr);
        case 1: return m.AppendWordFukugo(g, kgr);
        case 2: return m.AppendWordMitoroku(g);
        case 3: return m.AppendWordAtoEiji(g);
        case 4: return m.AppendWordAto_Kata(g);
        case 5: return m.AppendWordAtoHira(g);
        case 6: return m.AppendWordFukugoEi(g, kgr);
        case 7: return m.AppendWordTorikomi(g, kgr, p.set40);
        default: return 0;
      }
    }
    case 290:
      return m.LrnCat(static_cast<const tagGAKTGT*>(p.record), static_cast<const tagGAKINF*>(p.record2), g->mode);
    case 291: return m.LrnKakari(g, uint16_t(p.small & 0xFFFF));
    case 292: return m.LrnAutoTangoReal(g);
    case 293: return m.GetByHyokiNo(g);
    case 294: return m.GetYoureiCmntData(static_cast<tagYOUREICMNTGET*>(p.record), p.small, p.set40);
    case 295: return m.GetAnlLearnData(static_cast<uint8_t*>(p.record), p.small);
    case 296: return m.SetAnlLearnData(static_cast<const uint8_t*>(p.record), p.small);
    case 297: return m.GetKugiriInfo(g, p.small);
    case 298: return m.GetCatExtInfo(g, p.small);
    default:
      // Commands whose operation this build does not offer yet.
      return 0;
  }
}

// ---- utility calls ----

namespace {

// What a utility command works on: the pointers its entry of the needs table
// names are present; word and word2 are the records at +12 and +16 in the
// engine's terms (empty when absent), whose part of speech and kind go back
// after the commands that hand a word out.
struct UtlCall {
  CDicManager& m;
  tagUTPAC& p;
  uint32_t code;
  uint32_t handle;
  tagTANGO word;
  tagTANGO word2;
  // The walk status at +0 in and out around op.
  template <class F>
  int WithStatus(F&& op) {
    int status = int(p.result);
    const int r = op(status);
    p.result = uint32_t(status);
    return r;
  }
  void GiveWordsBack() {
    if (p.word) GiveBack(word, static_cast<::tagTANGO*>(p.word));
    if (p.word2) GiveBack(word2, static_cast<::tagTANGO*>(p.word2));
  }
};

struct UtlCommand {
  uint32_t code;
  int (*run)(UtlCall&);
};

// Commands 516 and 543: one step of a word walk by handle.
int WordWalk(UtlCall& c) {
  tagWALKSTEP s = WalkStep(c.p, &c.word, c.p.buf88);
  const int r = c.code == DICUTL_SEARCH ? c.m.Search(s) : c.m.SearchIncludingLearnWord(s);
  c.GiveWordsBack();
  if (!r) return 0;
  GiveStep(c.p, s);
  return 1;
}

// Commands 546 and 549: one step of the category or the record walk.
int ReadWalk(UtlCall& c) {
  tagUTPAC& p = c.p;
  auto* range = static_cast<tagSEARCH*>(p.buf80);
  auto* buf = static_cast<uint8_t*>(p.buf84);
  const int r = c.WithStatus([&](int& status) {
    return c.code == DICUTL_SEARCHCAT
               ? readaccess::SearchCatGet(c.m, c.handle, range, p.kind, &c.word, buf, p.value48, &p.value52, status)
               : readaccess::SearchRecord(c.m, c.handle, range, p.mode, &c.word, buf, p.value48, p.value52,
                                          p.value56, status);
  });
  c.GiveWordsBack();
  return r;
}

const tagKGRINF* Kgr(void* p) { return static_cast<const tagKGRINF*>(p); }
const tagCMNTPAC* Cmnt(void* p) { return static_cast<const tagCMNTPAC*>(p); }
const uint8_t* Bytes(void* p) { return static_cast<const uint8_t*>(p); }

const UtlCommand kUtility[] = {
    {DICUTL_CHECK, [](UtlCall& c) { return CheckRequest(c.m, c.p, false); }},
    {DICUTL_OPEN,
     [](UtlCall& c) {
       HostRequest req(c.p.dicSet);
       return c.m.Open(&req.r, c.p.kind, c.p.mode, &c.p.value48);
     }},
    {DICUTL_CLOSE,
     [](UtlCall& c) {
       HostRequest req(c.p.dicSet);
       return c.m.Close(&req.r);
     }},
    {DICUTL_SEARCH, WordWalk},
    {DICUTL_APPEND,
     [](UtlCall& c) { return c.m.AppendWord(c.handle, &c.word, Kgr(c.p.buf80), c.p.flag20, c.p.flag24); }},
    {DICUTL_DELETE, [](UtlCall& c) { return c.m.DeleteWord(c.handle, &c.word); }},
    {DICUTL_SEARCHWORD,
     [](UtlCall& c) {
       const int r = c.WithStatus([&](int& status) {
         return c.m.SearchWord(c.handle, &c.word, static_cast<uint8_t*>(c.p.buf80), &c.p.kind, 0, &status);
       });
       c.GiveWordsBack();
       return r;
     }},
    {DICUTL_CHANGE, [](UtlCall& c) { return c.m.ChangeWord(c.handle, &c.word, &c.word2); }},
    {DICUTL_GABCOLLECT,
     [](UtlCall& c) {
       return c.WithStatus([&](int& more) { return c.m.GabCollect(c.handle, c.p.kind, &c.p.mode, more); });
     }},
    {DICUTL_NOP522, [](UtlCall&) { return 1; }},
    {DICUTL_EXTENDBLOCK,
     [](UtlCall& c) {
       return c.WithStatus(
           [&](int& more) { return c.m.ExtendBlock(c.handle, c.p.kind, &c.p.mode, &c.p.value48, more); });
     }},
    {DICUTL_MAKEDIC,
     [](UtlCall& c) {
       return c.m.MakeDicFile(c.p.dicSet->name, c.p.flag20, Bytes(c.p.buf80), static_cast<const char16_t*>(c.p.buf84),
                              false, static_cast<const char16_t*>(c.p.buf88), static_cast<const char16_t*>(c.p.buf92));
     }},
    {DICUTL_APPENDCMNT, [](UtlCall& c) { return c.m.AppendCmnt(c.handle, &c.word, Cmnt(c.p.buf80)); }},
    {DICUTL_DELETECMNT, [](UtlCall& c) { return c.m.DeleteCmnt(c.handle, &c.word, Cmnt(c.p.buf80)); }},
    {DICUTL_GETCMNT,
     [](UtlCall& c) {
       return c.WithStatus([&](int& status) {
         return c.m.GetCmnt(c.handle, &c.word, c.p.kind, static_cast<tagCMNTPAC*>(c.p.buf80), &status);
       });
     }},
    {DICUTL_MERGECMNT, [](UtlCall& c) { return c.m.MergeCmnt(c.handle, &c.word, Cmnt(c.p.buf80)); }},
    {DICUTL_SEARCHKYOKI,
     [](UtlCall& c) {
       const int r = c.WithStatus([&](int& status) {
         return c.m.SearchUserKyoki(c.handle, static_cast<tagSEARCH*>(c.p.buf80), c.p.kind, &c.word, &c.word2,
                                    static_cast<uint8_t*>(c.p.buf84), static_cast<uint8_t*>(c.p.buf88), &c.p.value52,
                                    0, status);
       });
       c.GiveWordsBack();
       return r;
     }},
    {DICUTL_APPENDKYOKI,
     [](UtlCall& c) {
       return c.m.AppendUserKyoki(c.handle, &c.word, &c.word2, Bytes(c.p.buf80), Bytes(c.p.buf84), c.p.flag20);
     }},
    {DICUTL_DELETEKYOKI,
     [](UtlCall& c) { return c.m.DeleteUserKyoki(c.handle, &c.word, &c.word2, Bytes(c.p.buf80), Bytes(c.p.buf84)); }},
    {DICUTL_MERGEKYOKI,
     [](UtlCall& c) {
       return c.WithStatus([&](int& status) {
         return c.m.MergeUserKyoki(c.handle, static_cast<tagSEARCH*>(c.p.buf80), c.p.kind, c.p.mode, c.p.flag20,
                                   &c.p.value52, 0, status);
       });
     }},
    {DICUTL_MERGEWORD, [](UtlCall& c) { return c.m.MergeWord(c.handle, &c.word, Kgr(c.p.buf80), c.p.flag24); }},
    {DICUTL_HINSIANL,
     [](UtlCall& c) {
       CDicHinsi h;
       h.SetHinsiNo(c.p.kind);
       h.GetHinsiAnl(static_cast<uint8_t*>(c.p.buf80), 0);
       return 1;
     }},
    {DICUTL_LRNCAT,
     [](UtlCall& c) { return c.m.LrnCat(c.handle, &c.word, &c.word2, static_cast<uint8_t*>(c.p.buf80)); }},
    {DICUTL_GETTOPHINSI,
     [](UtlCall& c) {
       return c.WithStatus([&](int& status) {
         return c.m.GetTopHinsi(c.handle, c.word.yomi, c.p.kind, c.p.mode, c.p.flag20, status);
       });
     }},
    {DICUTL_CONVERTUSER, [](UtlCall& c) { return c.m.ConvertUserDic(c.p.dicSet->name, c.p.kind, c.p.mode); }},
    {DICUTL_CHECKUSER,
     [](UtlCall& c) {
       return c.m.CheckUserDic(c.p.dicSet->name, c.p.mode, &c.p.kind, c.p.flag20,
                               reinterpret_cast<uint32_t*>(&c.p.flag24));
     }},
    {DICUTL_GETUSERDIC,
     [](UtlCall& c) { return c.m.GetUserDic(static_cast<char*>(c.p.buf80), static_cast<const char*>(c.p.buf84)); }},
    {DICUTL_SEARCHAI, [](UtlCall& c) { return c.m.SearchAi(c.handle, &c.word, &c.word2, Bytes(c.p.buf80)); }},
    {DICUTL_CONVERT,
     [](UtlCall& c) {
       return c.WithStatus([&](int& status) {
         return c.m.ConvertDic(c.p.dicSet->name, c.p.dicSet->handle, c.p.kind, static_cast<const char*>(c.p.buf80),
                               c.p.mode, c.p.flag20, Bytes(c.p.buf84), c.p.value48, &c.p.value52, status);
       });
     }},
    {DICUTL_MAKEFWDMATCH,
     [](UtlCall& c) { return c.m.MakeDicFile(c.p.dicSet->name, c.p.flag20, Bytes(c.p.buf80), nullptr, true); }},
    {DICUTL_SEARCHLEARN, WordWalk},
    {DICUTL_MERGEWORDLAST,
     [](UtlCall& c) {
       return c.m.MergeWordLast(c.handle, &c.word, Kgr(c.p.buf80), static_cast<const tagCATGET*>(c.p.buf84),
                                c.p.flag24);
     }},
    {DICUTL_DELETESYSWORD, [](UtlCall& c) { return c.m.DeleteSystemWord(c.handle, &c.word); }},
    {DICUTL_SEARCHCAT, ReadWalk},
    // Without a buffer 547 and 548 answer only the size.
    {DICUTL_GETHEADER,
     [](UtlCall& c) { return readaccess::GetDicHeader(c.m, c.handle, static_cast<uint8_t*>(c.p.buf80), c.p.kind); }},
    {DICUTL_GETCANCEL,
     [](UtlCall& c) {
       return readaccess::GetCancelBuffer(c.m, c.handle, static_cast<uint8_t*>(c.p.buf80), c.p.kind);
     }},
    {DICUTL_SEARCHRECORD, ReadWalk},
    {DICUTL_GETBLOCKKEY,
     [](UtlCall& c) {
       return readaccess::GetBlockIndex(c.m, c.handle, static_cast<uint8_t*>(c.p.buf80), c.p.kind);
     }},
};

DicPointers PointersOf(const tagUTPAC& p) {
  return DicPointers::Utility(p.dicSet, p.word, p.word2, p.buf80, p.buf84);
}

}  // namespace

int CQiroDic::CallDicUtl(uint32_t code, tagUTPAC* p) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  CDicRequest request;
  dSetLastError(DERR_ARG);
  if (!m_manager) {
    if (p) p->error = 0;
    return 0;
  }
  if (code < 513 || code > 550) return 0;
  if (p == nullptr) return 0;
  const UtlCommand* c = FindCommand(kUtility, code);
  int r = 0;
  if (c != nullptr && DicPointersPresent(DicNeeds(code), PointersOf(*p))) {
    UtlCall call{*m_manager, *p, code, p->dicSet ? p->dicSet->handle : 0, {}, {}};
    if (p->word) call.word = Word(static_cast<::tagTANGO*>(p->word));
    if (p->word2) call.word2 = Word(static_cast<::tagTANGO*>(p->word2));
    r = c->run(call);
  }
  // 540 answers its operation's result and leaves the error alone.
  if (r == 0 && code != DICUTL_SEARCHAI) p->error = dGetLastError();
  return r;
}

}  // namespace qiro
