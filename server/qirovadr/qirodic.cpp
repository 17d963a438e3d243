// The dispatcher of the numbered dictionary calls.
#include "qirodic.h"

#include <cstring>
#include <new>

#include "dicold.h"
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

constexpr int kUnknown = -1;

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

tagTANGO Word(const ::tagTANGO* t) {
  return tagTANGO{t->yomi, reinterpret_cast<char16_t*>(t->hyoki), t->hinsiNo, t->kind};
}

void GiveBack(const tagTANGO& w, ::tagTANGO* t) {
  t->hinsiNo = w.hinsiNo;
  t->kind = w.kind;
}

tagDICFILESET* FileSet(void* p) { return static_cast<tagDICFILESET*>(p); }

// A per-set value of the settings with its getter and setter commands.
struct SetValueCommand {
  uint32_t get, set;
  uint32_t index;
  int (CDicProperty::*setter)(uint32_t, uint32_t, uint32_t*);
};
constexpr SetValueCommand kSetValues[] = {
    {15, 16, SETVAL_AI, &CDicProperty::SetAiGakuMode},
    {19, 20, SETVAL_CAPS, &CDicProperty::SetAppendCaps},
    {71, 72, SETVAL_TAKEIN, &CDicProperty::SetTakeInMode},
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
    {35, 36, &tagHYOKIMODE::okuriMode, 0xFFFFFFFFu, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36},
    {37, 38, &tagHYOKIMODE::unifyOption, 0xFFFFFFFFu, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36},
    {39, 40, &tagHYOKIMODE::unify, 0xFFFFFFFFu, &tagCMNPAC::value, &tagCMNPAC::prevValue},
    {41, 42, &tagHYOKIMODE::unifySwitches, 0x0000FFu, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36},
    {43, 44, &tagHYOKIMODE::unifySwitches, 0x00FF00u, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36},
    {45, 46, &tagHYOKIMODE::unifySwitches, 0xFF0000u, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36},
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
bool SetOf(const tagCMNPAC& p, uint32_t& n) {
  if (p.record == nullptr) return false;
  n = *static_cast<const uint32_t*>(p.record);
  return true;
}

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
  const int r = Common(code, *p, lastError);
  if (r == kUnknown) {
    p->error = 0;
    return 0;
  }
  if (r == 0 && (code != DICCMN_APPENDWORD || p->arg1 == nullptr)) p->error = dGetLastError();
  return r;
}

int CQiroDic::Common(uint32_t code, tagCMNPAC& p, uint32_t lastError) {
  CDicManager& m = *m_manager;
  CDicProperty& prop = m.Property();
  uint32_t n = 0;

  for (const SetValueCommand& c : kSetValues) {
    if (code != c.get && code != c.set) continue;
    if (!SetOf(p, n)) return 0;
    if (code == c.set) return (prop.*c.setter)(n, p.setValue, &p.prevValue36);
    const tagSETVALUES* v = prop.GetSetValues(n);
    p.setValue = v ? v->value[c.index] : 0;
    return 1;
  }
  for (const ModeFieldCommand& c : kModeFields) {
    if (code != c.get && code != c.set) continue;
    tagHYOKIMODE mode = prop.GetHyokiMode();
    const uint32_t old = mode.*c.field;
    if (code == c.get) {
      p.*c.value = old & c.lane;
      return 1;
    }
    p.*c.prev = old & c.lane;
    const uint32_t keep = c.lane == 0xFFFFFFFFu ? 0 : kSwitchBits & ~c.lane;
    mode.*c.field = (p.*c.value & c.lane) | (old & keep);
    prop.SetHyokiMode(mode);
    return 1;
  }

  switch (code) {
    case 2:
    case 3:
    case 76:
    case 77: {
      tagDICFILESET* set = FileSet(p.record);
      if (set == nullptr) return 0;
      if (code == 2) return m.GetDicName(set);
      if (code == 3) return m.SetDicName(set);
      if (code == 76) return m.GetFwdMatchDic(set);
      return m.SetFwdMatchDic(set);
    }
    case 4:
      if (p.arg1 == nullptr) return 0;
      return m.GetDicTitle(static_cast<tagDICTITLESET*>(p.arg1));
    case 5:
      if (p.arg1 == nullptr) return 0;
      return m.GetDicTitle(p.path, static_cast<char16_t*>(p.arg1));
    case 6: {
      if (!SetOf(p, n)) return 0;
      if (n >= kSetCount) return 1;
      if (p.arg1 == nullptr) return 0;
      CopyString(static_cast<char16_t*>(p.arg1), prop.GetSetValues(n)->title);
      return 1;
    }
    case 7: {
      const auto* title = static_cast<const char16_t*>(p.arg1);
      if (!SetOf(p, n) || title == nullptr || !FitsIn(title, kTitleUnits)) return 0;
      return prop.SetDicSetTitle(n, title);
    }
    case 8:
      p.value = prop.GetShareFlag();
      return 1;
    case 9: {
      int prev = 0;
      const int r = m.SetShareDic(p.value, &prev);
      p.prevValue = uint32_t(prev);
      return r;
    }
    case 10:
      m.DisableSharedMemory();
      return 1;
    case 11:
      if (!SetOf(p, n)) return 0;
      p.setValue = m.GetGakuMode(n);
      return 1;
    case 12:
      if (!SetOf(p, n)) return 0;
      return m.SetGakuMode(n, p.setValue, &p.prevValue36);
    case 13:
      if (!SetOf(p, n)) return 0;
      p.setValue = prop.GetAutoAppendMode(n, p.kind);
      return 1;
    case 14:
      if (!SetOf(p, n)) return 0;
      return prop.SetAutoAppendMode(n, p.kind, p.setValue, &p.prevValue36);
    case 17:
    case 18: {
      auto* rec = static_cast<tagHYOKIMODE*>(p.arg1);
      if (rec == nullptr) return 0;
      tagHYOKIMODE mode = prop.GetHyokiMode();
      if (code == 17) return CopyMode(*rec, mode, rec->mask) ? 1 : 0;
      if (!CopyMode(mode, *rec, rec->mask)) return 0;
      prop.SetHyokiMode(mode);
      return 1;
    }
    case 21:
      if (p.arg1 == nullptr) return 0;
      return m.GetRegisterWordStyle(static_cast<tagHINSTR*>(p.arg1));
    case DICCMN_APPENDWORD: {
      // Failure reports the registration error in the caller's terms; a
      // missing word record is refused like every missing argument.
      if (p.arg1 == nullptr) return 0;
      const tagTANGO word = Word(static_cast<::tagTANGO*>(p.arg1));
      if (m.AppendWord(&word)) return 1;
      p.error = m.GetAppWordError();
      return 0;
    }
    case 33: {
      if (p.arg1 == nullptr) return 0;
      const tagTANGO word = Word(static_cast<::tagTANGO*>(p.arg1));
      return m.DeleteWord(&word, uint16_t(p.setValue & 0xFFFF));
    }
    case 22:
      if (p.arg1 == nullptr) return 0;
      return m.CheckQiroDic(p.path, static_cast<tagDICCHECKOUT*>(p.arg1), reinterpret_cast<int*>(&p.value),
                            &p.result24, &p.kind);
    case 23:
      return m.MakeDicFile(p.path, int(p.value), static_cast<const uint8_t*>(p.arg1),
                           static_cast<const char16_t*>(p.arg2), false, static_cast<const char16_t*>(p.arg3),
                           static_cast<const char16_t*>(p.arg4));
    case 24:
      return m.Open(p.setValue);
    case 25:
      return m.Close();
    case 26:
      return m.CloseLite();
    case 27:
      p.setValue = prop.GetCurrentSet();
      return 1;
    case 28:
      return prop.SetActiveDic(p.setValue, &p.prevValue36);
    case 29:
      p.setValue = m.GetDefaultDic();
      return 1;
    case 30:
      return m.SetDefaultDic(p.setValue, &p.prevValue36);
    case 31: {
      uint32_t prev = 0;
      prop.SetActiveDic(prop.GetDefaultSet(), &prev);
      return 1;
    }
    case 34:
      p.error = lastError;
      return 1;
    case 47:
    case 48: {
      auto* buf = static_cast<uint8_t*>(p.arg1);
      if (buf == nullptr) return 0;
      tagHYOKIMODE mode = prop.GetHyokiMode();
      if (code == 47) {
        CopyString(buf, mode.halfList);
        return 1;
      }
      if (!FitsIn(buf, sizeof mode.halfList)) return 0;
      CopyString(mode.halfList, buf);
      prop.SetHyokiMode(mode);
      return 1;
    }
    case 49:
    case 50: {
      auto* buf = static_cast<char16_t*>(p.arg1);
      if (buf == nullptr) return 0;
      tagHYOKIMODE mode = prop.GetHyokiMode();
      if (code == 49) {
        CopyString(buf, mode.fullList);
        return 1;
      }
      if (!FitsIn(buf, std::size(mode.fullList))) return 0;
      CopyString(mode.fullList, buf);
      prop.SetHyokiMode(mode);
      return 1;
    }
    case 51:
    case 52: {
      tagHYOKIMODE mode = prop.GetHyokiMode();
      if (code == 51) {
        p.value = mode.unifyKindMask & 6;
        return 1;
      }
      p.prevValue = mode.unifyKindMask & 6;
      mode.unifyKindMask = p.value ? 7 : 1;
      prop.SetHyokiMode(mode);
      return 1;
    }
    case 53:
      return m.CheckSharedDic();
    case 55:
      if (!SetOf(p, n)) return 0;
      p.value = m.GetSet(n) ? 1 : 0;
      return 1;
    case 56:
      p.value = uint32_t(m.IsDicChanged(-1));
      return 1;
    case 57:
      if (p.arg1 == nullptr || p.arg2 == nullptr) return 0;
      return prop.GetUserName(static_cast<char16_t*>(p.arg1), static_cast<char16_t*>(p.arg2));
    case 58:
      return prop.SetUserName(static_cast<const char16_t*>(p.arg1), static_cast<const char16_t*>(p.arg2));
    case 59:
      p.value = uint32_t(m.IsDicChanged(int32_t(p.setValue)));
      return 1;
    case 60:
    case 61:
      return 1;
    case 74:
    case 75:
      // Notifications: success whatever they answer.
      if (code == 74) m.ImeSetKanjiOn();
      else m.DelayOnMemoryDic();
      return 1;
    case 62:
      p.value = m.GetOnMemoryDic();
      return 1;
    case 63: {
      int prev = 0;
      const int r = m.SetOnMemoryDic(p.value, &prev);
      p.prevValue = uint32_t(prev);
      return r;
    }
    case 64: {
      auto* a = static_cast<char*>(p.arg1);
      auto* b = static_cast<char*>(p.arg2);
      if (a == nullptr || b == nullptr) return 0;
      CopyString(a, prop.GetSystemFolder());
      CopyString(b, prop.GetUserFolder());
      return 1;
    }
    case 65:
      return m.SetFolderNames(static_cast<const char*>(p.arg1), static_cast<const char*>(p.arg2));
    case 69:
      if (p.arg1 == nullptr) return 0;
      return m.GetDicGuidance(p.path, static_cast<char16_t*>(p.arg1));
    case 70:
      if (p.arg1 == nullptr) return 0;
      return m.GetDicCopyritht(p.path, static_cast<char16_t*>(p.arg1));
    case 73:
      return m.CopyDicFile(p.path, static_cast<const char*>(p.arg1));
    case 78:
    case 79:
    case 81:
    case 82: {
      // Forward-match words of set +32: the word record at +72.
      if (p.arg1 == nullptr) return 0;
      tagTANGO word = Word(static_cast<::tagTANGO*>(p.arg1));
      int r = 0;
      if (code == 78) {
        r = p.arg2 ? m.SearchFwdMatchDic(p.setValue, &word, static_cast<const uint8_t*>(p.arg2), p.prevValue36,
                                         &p.result44, &p.value, 0, &p.kind)
                   : 0;
      } else if (code == 79) {
        r = p.arg2 ? m.GetCmntFwdMatchDic(p.setValue, &word, static_cast<tagCMNTPAC*>(p.arg2), p.prevValue36, &p.kind)
                   : 0;
      } else {
        r = code == 81 ? m.LrnTangoFwdMatchDic(p.setValue, &word) : m.DelWordFwdMatchDic(p.setValue, &word);
      }
      GiveBack(word, static_cast<::tagTANGO*>(p.arg1));
      return r;
    }
    case 80:
      m.CloseFwdMatchDic();
      return 1;
    case 83:
      return m.CheckFwdMatchDic(p.setValue);
    case 84:
    case 85: {
      tagDICFILESET* set = FileSet(p.record);
      if (set == nullptr || p.arg1 == nullptr) return 0;
      if (code == 84) return m.GetModeDependDic(set->sys, static_cast<uint16_t*>(p.arg1));
      return m.SetModeDependDic(set->sys, static_cast<const uint16_t*>(p.arg1));
    }
    default:
      // Commands whose operation this build does not offer yet.
      return 0;
  }
}

// ---- analysis calls ----

int CQiroDic::CallDicAnl(uint32_t code, tagANLPAC* p) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  dSetLastError(DERR_ARG);
  if (code < 257 || code > 298 || !m_manager) {
    if (p) p->error = 0;
    return 0;
  }
  if (p == nullptr) return 0;
  bool copyError = true;
  const int r = Analysis(code, *p, copyError);
  if (r == 0 && copyError) p->error = dGetLastError();
  return r;
}

int CQiroDic::Analysis(uint32_t code, tagANLPAC& p, bool& copyError) {
  CDicManager& m = *m_manager;
  auto* g = static_cast<tagDICGET*>(p.dicGet);
  auto* imi = static_cast<tagIMIGET*>(p.imiGet);
  auto* cat = static_cast<tagCATGET*>(p.catGet);
  const auto* u1 = static_cast<const char16_t*>(p.record);
  auto* u2 = static_cast<const char16_t*>(p.record2);
  const auto byteArg = static_cast<uint8_t>(p.small & 0xFF);
  auto* exc = static_cast<tagEXCGET*>(p.record);
  // Operations that take the word record, a meaning record or a category
  // record refuse a null one here.
  const bool needsWord = !(code == 263 || (code >= 264 && code <= 272) || code == 279 || code == 282 || code == 283 || code == 286 ||
                           (code >= 287 && code <= 290) || (code >= 294 && code <= 296));
  if (needsWord && g == nullptr) return 0;
  switch (code) {
    case 257: return m.GetHinsi(g);
    case 258: return m.GetFirst(g, imi);
    case 259: return m.GetNext(g, imi);
    case 260: return m.GetCatFirst(g, imi, cat);
    case 261: return m.GetCatNext(g, imi, cat);
    case 262: return m.GetCatHyokiNo(g, imi, cat);
    case 263: return p.record ? m.GetCatProNoun(static_cast<tagPRONOUN*>(p.record)) : 0;
    case 264: return m.GetCatCancel(u1, u2, byteArg);
    case 265: return p.record ? m.GetRecCancel(static_cast<const tagRECOUT*>(p.record)) : 0;
    case 266: return p.record ? m.ReviveRecCancel(static_cast<const tagRECOUT*>(p.record)) : 0;
    case 267: return p.record ? m.SetRecCancel(static_cast<const tagRECOUT*>(p.record)) : 0;
    case 268: return exc ? m.InitExc(exc) : 0;
    case 269:
    case 270:
      copyError = false;
      if (exc == nullptr) return 0;
      return code == 269 ? m.SearchExc(exc) : m.GetExc(exc);
    case 271: return exc ? m.GetExcCancel(exc) : 0;
    case 272: return exc ? m.SetExcCancel(exc) : 0;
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
    case 280: return p.record ? m.GetCmntDataFirst(g, static_cast<tagCMNTGET*>(p.record), p.flag) : 0;
    case 281: return p.record ? m.GetCmntDataNext(g, static_cast<tagCMNTGET*>(p.record)) : 0;
    case 284: return m.LrnTango(g);
    case 285: return m.LrnTangokan(g);
    case 286: {
      // Automatic registration by sub-code: kinds 0-6, then the take-in.
      const auto* kgr = static_cast<const tagKGRINF*>(p.record);
      if (g == nullptr) return 0;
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
      if (g == nullptr || p.record == nullptr || p.record2 == nullptr) return 0;
      return m.LrnCat(static_cast<const tagGAKTGT*>(p.record), static_cast<const tagGAKINF*>(p.record2), g->mode);
    case 291: return m.LrnKakari(g, uint16_t(p.small & 0xFFFF));
    case 292: return m.LrnAutoTangoReal(g);
    case 293: return m.GetByHyokiNo(g);
    case 294: return p.record ? m.GetYoureiCmntData(static_cast<tagYOUREICMNTGET*>(p.record), p.small, p.set40) : 0;
    case 295: return p.record ? m.GetAnlLearnData(static_cast<uint8_t*>(p.record), p.small) : 0;
    case 296: return p.record ? m.SetAnlLearnData(static_cast<const uint8_t*>(p.record), p.small) : 0;
    case 297: return m.GetKugiriInfo(g, p.small);
    case 298: return m.GetCatExtInfo(g, p.small);
    default:
      // Commands whose operation this build does not offer yet.
      return 0;
  }
}

// ---- utility calls ----

int CQiroDic::CallDicUtl(uint32_t code, tagUTPAC* p) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  dSetLastError(DERR_ARG);
  if (!m_manager) {
    if (p) p->error = 0;
    return 0;
  }
  if (code < 513 || code > 550) return 0;
  if (p == nullptr) return 0;
  bool copyError = true;
  const int r = Utility(code, *p, copyError);
  if (r == 0 && copyError) p->error = dGetLastError();
  return r;
}

namespace {

// The host's open request in the manager's terms; the handle goes back after the call.
struct Request {
  explicit Request(::tagDICSET* d)
      : host(d), r{d->handle, d->set, d->name, reinterpret_cast<const tagDICFILESET*>(d->fileSet)} {}
  ~Request() { host->handle = r.handle; }
  ::tagDICSET* host;
  tagDICSETREQ r;
};

}  // namespace

int CQiroDic::Utility(uint32_t code, tagUTPAC& p, bool& copyError) {
  CDicManager& m = *m_manager;
  if (code == 522) return 1;
  if (code == 534) {
    if (p.buf80 == nullptr) return 0;
    CDicHinsi h;
    h.SetHinsiNo(p.kind);
    h.GetHinsiAnl(static_cast<uint8_t*>(p.buf80), 0);
    return 1;
  }
  if (code == 540) copyError = false;
  if (p.dicSet == nullptr) return 0;
  const uint32_t handle = p.dicSet->handle;
  // Commands that take the word at +12 refuse a null one.
  tagTANGO word{};
  tagTANGO word2{};
  if (p.word) word = Word(static_cast<::tagTANGO*>(p.word));
  if (p.word2) word2 = Word(static_cast<::tagTANGO*>(p.word2));
  const bool needsWord = code == 517 || code == 518 || code == 519 || code == 520 || (code >= 525 && code <= 528) ||
                         code == 533 || code == 516 || code == 543 || code == 544 || code == 545 || code == 536;
  const bool needsPair = code == 520 || (code >= 529 && code <= 531) || code == 535 || code == 540;
  if ((needsWord || needsPair) && p.word == nullptr) return 0;
  if (needsPair && p.word2 == nullptr) return 0;
  switch (code) {
    case 513: {
      Request req(p.dicSet);
      tagCHECKREQOUT out;
      const int r = m.CheckQiroDic(&req.r, p.mode, &out);
      p.kind = out.kind;
      p.flag20 = out.writable;
      if (req.r.set != kNoSet || req.r.name == nullptr) return r;  // a set answers kind and writable only
      p.flag24 = out.usable;
      p.out28 = out.userFlag;
      p.out32 = out.kindHigh;
      p.out36 = uint32_t(out.exists);
      p.value48 = out.kindLow;
      return r;
    }
    case 514: {
      Request req(p.dicSet);
      return m.Open(&req.r, p.kind, p.mode, &p.value48);
    }
    case 515: {
      Request req(p.dicSet);
      return m.Close(&req.r);
    }
    case 516:
    case 543: {
      tagWALKSTEP s{handle,
                    tagSRCHPAC{static_cast<tagSEARCH*>(p.buf80), static_cast<uint8_t*>(p.buf84), p.mode, p.kind & 7},
                    &word,
                    static_cast<tagKGRINF*>(p.buf88),
                    p.kind,
                    0,
                    0,
                    int(p.result)};
      const int r = code == 516 ? m.Search(s) : m.SearchIncludingLearnWord(s);
      GiveBack(word, static_cast<::tagTANGO*>(p.word));
      if (!r) return 0;
      p.kind = s.flags;
      p.result = uint32_t(s.status);
      p.value48 = s.count;
      p.value52 = s.progress;
      if (s.status == 0) {
        p.flag20 = (s.flags & 0x20000) ? 1 : 0;
        p.flag24 = (s.flags & 0x10000) ? 1 : 0;
      }
      return 1;
    }
    case 517:
      return m.AppendWord(handle, &word, static_cast<const tagKGRINF*>(p.buf80), p.flag20, p.flag24);
    case 518:
      return m.DeleteWord(handle, &word);
    case 519: {
      int status = int(p.result);
      const int r = m.SearchWord(handle, &word, static_cast<uint8_t*>(p.buf80), &p.kind, 0, &status);
      GiveBack(word, static_cast<::tagTANGO*>(p.word));
      p.result = uint32_t(status);
      return r;
    }
    case 520:
      return m.ChangeWord(handle, &word, &word2);
    case 521: {
      int more = int(p.result);
      const int r = m.GabCollect(handle, p.kind, &p.mode, more);
      p.result = uint32_t(more);
      return r;
    }
    case 523: {
      int more = int(p.result);
      const int r = m.ExtendBlock(handle, p.kind, &p.mode, &p.value48, more);
      p.result = uint32_t(more);
      return r;
    }
    case 529: {
      if (p.buf80 == nullptr) return 0;
      int status = int(p.result);
      const int r = m.SearchUserKyoki(handle, static_cast<tagSEARCH*>(p.buf80), p.kind, &word, &word2,
                                      static_cast<uint8_t*>(p.buf84), static_cast<uint8_t*>(p.buf88), &p.value52, 0,
                                      status);
      GiveBack(word, static_cast<::tagTANGO*>(p.word));
      GiveBack(word2, static_cast<::tagTANGO*>(p.word2));
      p.result = uint32_t(status);
      return r;
    }
    case 530:
      return m.AppendUserKyoki(handle, &word, &word2, static_cast<const uint8_t*>(p.buf80),
                               static_cast<const uint8_t*>(p.buf84), p.flag20);
    case 531:
      return m.DeleteUserKyoki(handle, &word, &word2, static_cast<const uint8_t*>(p.buf80),
                               static_cast<const uint8_t*>(p.buf84));
    case 532: {
      if (p.buf80 == nullptr) return 0;
      int status = int(p.result);
      const int r = m.MergeUserKyoki(handle, static_cast<tagSEARCH*>(p.buf80), p.kind, p.mode, p.flag20, &p.value52, 0,
                                     status);
      p.result = uint32_t(status);
      return r;
    }
    case 537:
      return m.ConvertUserDic(p.dicSet->name, p.kind, p.mode);
    case 538:
      return m.CheckUserDic(p.dicSet->name, p.mode, &p.kind, p.flag20, reinterpret_cast<uint32_t*>(&p.flag24));
    case 539:
      if (p.buf80 == nullptr) return 0;
      return m.GetUserDic(static_cast<char*>(p.buf80), static_cast<const char*>(p.buf84));
    case 541: {
      int status = int(p.result);
      const int r = m.ConvertDic(p.dicSet->name, p.dicSet->handle, p.kind, static_cast<const char*>(p.buf80), p.mode,
                                 p.flag20, static_cast<const uint8_t*>(p.buf84), p.value48, &p.value52, status);
      p.result = uint32_t(status);
      return r;
    }
    case 545:
      return m.DeleteSystemWord(handle, &word);
    case 546:
    case 549: {
      if (p.word == nullptr || p.buf80 == nullptr || p.buf84 == nullptr) return 0;
      int status = int(p.result);
      auto* range = static_cast<tagSEARCH*>(p.buf80);
      auto* buf = static_cast<uint8_t*>(p.buf84);
      const int r = code == 546 ? readaccess::SearchCatGet(m, handle, range, p.kind, &word, buf, p.value48, &p.value52,
                                                           status)
                                : readaccess::SearchRecord(m, handle, range, p.mode, &word, buf, p.value48, p.value52,
                                                           p.value56, status);
      GiveBack(word, static_cast<::tagTANGO*>(p.word));
      p.result = uint32_t(status);
      return r;
    }
    case 547:
    case 548:
      // Without a buffer only the size is answered.
      return code == 547 ? readaccess::GetDicHeader(m, handle, static_cast<uint8_t*>(p.buf80), p.kind)
                         : readaccess::GetCancelBuffer(m, handle, static_cast<uint8_t*>(p.buf80), p.kind);
    case 550:
      if (p.buf80 == nullptr) return 0;
      return readaccess::GetBlockIndex(m, handle, static_cast<uint8_t*>(p.buf80), p.kind);
    case 535:
      return m.LrnCat(handle, &word, &word2, static_cast<uint8_t*>(p.buf80));
    case 536: {
      int status = int(p.result);
      const int r = m.GetTopHinsi(handle, word.yomi, p.kind, p.mode, p.flag20, status);
      p.result = uint32_t(status);
      return r;
    }
    case 540:
      return m.SearchAi(handle, &word, &word2, static_cast<const uint8_t*>(p.buf80));
    case 544:
      return m.MergeWordLast(handle, &word, static_cast<const tagKGRINF*>(p.buf80),
                             static_cast<const tagCATGET*>(p.buf84), p.flag24);
    case 524:
      return m.MakeDicFile(p.dicSet->name, p.flag20, static_cast<const uint8_t*>(p.buf80),
                           static_cast<const char16_t*>(p.buf84), false, static_cast<const char16_t*>(p.buf88),
                           static_cast<const char16_t*>(p.buf92));
    case 525:
    case 526:
    case 528: {
      const auto* c = static_cast<const tagCMNTPAC*>(p.buf80);
      if (code == 525) return m.AppendCmnt(handle, &word, c);
      if (code == 526) return m.DeleteCmnt(handle, &word, c);
      return m.MergeCmnt(handle, &word, c);
    }
    case 527: {
      int status = int(p.result);
      const int r = m.GetCmnt(handle, &word, p.kind, static_cast<tagCMNTPAC*>(p.buf80), &status);
      p.result = uint32_t(status);
      return r;
    }
    case 533:
      return m.MergeWord(handle, &word, static_cast<const tagKGRINF*>(p.buf80), p.flag24);
    case 542:
      return m.MakeDicFile(p.dicSet->name, p.flag20, static_cast<const uint8_t*>(p.buf80), nullptr, true);
    default:
      // Commands whose operation this build does not offer yet.
      return 0;
  }
}

}  // namespace qiro
