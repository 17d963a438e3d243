#include "set/dicproperty.h"

#include <cstring>
#include <new>
#include <string>

#include "byteorder.h"
#include "port/dicerr.h"
#include "port/dplatform.h"

QIRO_ENGINE_NAMESPACE_BEGIN

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(CDicProperty) == 4252);
#endif

const char cszDicSharedName[] = QIRO_ENGINE_SHARED_DIC;
const char cszRegSharedName[kSetCount][32] = {
    QIRO_ENGINE_SHARE_REG "0", QIRO_ENGINE_SHARE_REG "1", QIRO_ENGINE_SHARE_REG "2", QIRO_ENGINE_SHARE_REG "3",
    QIRO_ENGINE_SHARE_REG "4", QIRO_ENGINE_SHARE_REG "5", QIRO_ENGINE_SHARE_REG "6", QIRO_ENGINE_SHARE_REG "7",
    QIRO_ENGINE_SHARE_REG "8", QIRO_ENGINE_SHARE_REG "9"};
const char16_t cwzDicSetTitle[kSetCount][65] = {
    u"辞書１", u"辞書２", u"辞書３", u"辞書４", u"辞書５", u"辞書６", u"辞書７", u"辞書８", u"辞書９", u"辞書０"};
// Printable ASCII that is neither a letter, a digit nor one of "<=>".
const char cszDefHanKigo[] = " !\"#$%&'()*+,-./:;?@[\\]^_`{|}~";
static_assert(sizeof cszDefHanKigo == 31);

namespace {

constexpr uint32_t kValGaku = SETVAL_GAKU, kValAuto = SETVAL_AUTO, kValAi = SETVAL_AI, kValCaps = SETVAL_CAPS,
                   kValTakeIn = SETVAL_TAKEIN, kValues = SETVAL_COUNT;

size_t NameLen(const char* s) { return s ? std::strlen(s) : 0; }

// A block name field: at most 260 bytes, terminated or not.
std::string FieldName(const uint8_t* field) {
  const char* s = reinterpret_cast<const char*>(field);
  size_t n = 0;
  while (n < kNameMax && s[n]) ++n;
  return std::string(s, n);
}

void PutField(uint8_t* field, const char* name) {
  std::memset(field, 0, kNameField);
  if (name) std::memcpy(field, name, NameLen(name));
}

uint32_t* Values(tagSETVALUES& v) { return v.value; }

char16_t* DupUnits(const char16_t* s, uint32_t n) {
  char16_t* p = new (std::nothrow) char16_t[n + 1];
  if (p) {
    std::memcpy(p, s, n * sizeof(char16_t));
    p[n] = 0;
  }
  return p;
}

uint32_t Units(const char16_t* s, uint32_t max) {
  uint32_t n = 0;
  while (s && n <= max && s[n]) ++n;
  return n;
}

}  // namespace

CDicProperty::CDicProperty()
    : m_dwCurrentSet(0),
      m_dwDefaultSet(0),
      m_hyokiMode{},
      m_dicNames{},
      m_setValues{},
      m_dwPreferSwitch(0),
      m_dwPreferSlot(0),
      m_fwdNames{},
      m_pModeDependNames{},
      m_wModeDependModes{},
      m_dwShareFlag(0),
      m_hBlock(nullptr),
      m_pBlock(nullptr),
      m_pUserName(nullptr),
      m_pUserName2(nullptr),
      m_szUserFolder{},
      m_szSystemFolder{},
      m_dwOnMemory(0) {
  ResetHyokiMode(m_hyokiMode);
  for (uint32_t s = 0; s < kSetCount; ++s) SetDefaultProperty(s);
}

CDicProperty::~CDicProperty() {
  for (uint32_t s = 0; s < kSetCount; ++s) {
    ReleaseNames(m_dicNames[s]);
    ReleaseNames(m_fwdNames[s]);
    delete[] m_pModeDependNames[s];
  }
  delete[] m_pUserName;
  delete[] m_pUserName2;
  Unmap();
}

void CDicProperty::ResetHyokiMode(tagHYOKIMODE& m) {
  m = tagHYOKIMODE{};
  std::memcpy(m.halfList, cszDefHanKigo, sizeof cszDefHanKigo - 1);
  m.unifyKindMask = 1;
  m.unifyOption = 1;
}

void CDicProperty::ReleaseNames(tagDICFILESET& s) {
  delete[] s.user;
  s.user = nullptr;
  for (char*& n : s.sys) {
    delete[] n;
    n = nullptr;
  }
}

void CDicProperty::Unmap() {
  if (m_pBlock) UnmapSharedMem(m_hBlock, m_pBlock);
  m_pBlock = nullptr;
  m_hBlock = nullptr;
}

#if QIRO_ENGINE_PROPERTY_PATH
int CDicProperty::Init(const char16_t* user, const char16_t* user2, const char* path) {
#else
int CDicProperty::Init(const char16_t* user, const char16_t* user2) {
  const char* path = nullptr;
#endif
  m_dwCurrentSet = m_dwDefaultSet = 0;
  m_dwShareFlag = 0;
  m_dwOnMemory = 0;
  ResetHyokiMode(m_hyokiMode);
  SetUserName(user, user2);
  char name[kShareNameSize];
  MakeShareName(name, nullptr, path);
  Unmap();
  void* mem = nullptr;
  void* handle = nullptr;
  if (MapSharedMem(handle, &mem, name, setblock::kSize) && mem != nullptr) {
    m_hBlock = handle;
    m_pBlock = static_cast<uint8_t*>(mem);
    std::memset(m_pBlock, 0, setblock::kSize);
  }
  for (uint32_t s = 0; s < kSetCount; ++s) {
    delete[] m_pModeDependNames[s];
    m_pModeDependNames[s] = nullptr;
    m_wModeDependModes[s] = 0;
    ReleaseNames(m_dicNames[s]);
    ReleaseNames(m_fwdNames[s]);
    std::memset(m_dicNames[s].use, 0, sizeof m_dicNames[s].use);
    std::memset(m_fwdNames[s].use, 0, sizeof m_fwdNames[s].use);
    SetDefaultProperty(s);
  }
  return 1;
}

int CDicProperty::SetUserName(const char16_t* user, const char16_t* user2) {
  const uint32_t n1 = Units(user, kUserNameMax), n2 = Units(user2, kUserNameMax);
  if (n1 > kUserNameMax || n2 > kUserNameMax) {
    return SetError(DERR_ARG);
  }
  delete[] m_pUserName;
  delete[] m_pUserName2;
  m_pUserName = n1 ? DupUnits(user, n1) : nullptr;
  m_pUserName2 = n2 ? DupUnits(user2, n2) : nullptr;
  if ((n1 && !m_pUserName) || (n2 && !m_pUserName2)) {
    return SetError(DERR_NOMEMORY);
  }
  return 1;
}

int CDicProperty::GetUserName(char16_t* user, char16_t* user2) const {
  auto put = [](char16_t* out, const char16_t* s) {
    if (!out) return;
    const uint32_t n = Units(s, kUserNameMax);
    if (n) std::memcpy(out, s, n * sizeof(char16_t));
    out[n] = 0;
  };
  put(user, m_pUserName);
  put(user2, m_pUserName2);
  return 1;
}

void CDicProperty::MakeShareName(char* out, const char* base, const char* path) const {
  if (out == nullptr) return;
  std::string name = base ? base : cszDicSharedName;
  for (const char16_t* u : {m_pUserName, m_pUserName2}) {
    if (!u || !u[0]) continue;
    unsigned char mb[2 * kUserNameMax + 1] = {};
    const int n = dWideCharStrToMultiByteStr(mb, int(2 * kUserNameMax), u);
    name.append(reinterpret_cast<const char*>(mb), n > int(kNameMax) ? kNameMax : size_t(n > 0 ? n : 0));
  }
  std::string tail, suffix;
  if (path == nullptr) {
    suffix = QIRO_ENGINE_SHARE_SUFFIX;
  } else {
    const size_t plen = std::strlen(path), l = name.size() + 3;
    const size_t keep = l + 16 <= kNameMax ? kNameMax - l : kNameMax;
    tail.assign(path + (plen > keep ? plen - keep : 0));
    for (char& c : tail)
      if (c == '\\') c = '_';
    if (l + 16 <= kNameMax) suffix = QIRO_ENGINE_SHARE_SUFFIX;
  }
  // The whole name stays within 260 bytes: the path gives way first.
  if (name.size() + tail.size() + suffix.size() > kNameMax) {
    const size_t room = name.size() + suffix.size() < kNameMax ? kNameMax - name.size() - suffix.size() : 0;
    tail.erase(0, tail.size() - (tail.size() < room ? tail.size() : room));
  }
  name += tail;
  name += suffix;
  if (name.size() > kNameMax) name.resize(kNameMax);
  std::memcpy(out, name.c_str(), name.size() + 1);
}

// ---- names -----------------------------------------------------------------

int CDicProperty::SetNames(tagDICFILESET* names, uint32_t blockBase, const tagDICFILESET* in) {
  if (in == nullptr || in->setNo >= kSetCount) {
    return SetError(DERR_ARG);
  }
  tagDICFILESET& dst = names[in->setNo];
  const char* want[1 + kSetSystemNames] = {in->user};
  for (uint32_t i = 0; i < kSetSystemNames; ++i) want[1 + i] = in->sys[i];
  char** slot[1 + kSetSystemNames] = {&dst.user};
  for (uint32_t i = 0; i < kSetSystemNames; ++i) slot[1 + i] = &dst.sys[i];
  // Check every name and make every copy first: a refused call changes nothing.
  char* fresh[1 + kSetSystemNames] = {};
  bool ok = true;
  for (uint32_t k = 0; k <= kSetSystemNames && ok; ++k) {
    const size_t n = NameLen(want[k]);
    if (n > kNameMax) {
      ok = false;
      dSetLastError(DERR_ARG);
    } else if (n && !*slot[k] && !(fresh[k] = new (std::nothrow) char[kNameField]())) {
      ok = false;
      dSetLastError(DERR_NOMEMORY);
    }
  }
  if (!ok) {
    for (char* p : fresh) delete[] p;
    return 0;
  }
  for (uint32_t k = 0; k <= kSetSystemNames; ++k) {
    const size_t n = NameLen(want[k]);
    if (n) {
      if (fresh[k]) *slot[k] = fresh[k];
      std::memset(*slot[k], 0, kNameField);
      std::memcpy(*slot[k], want[k], n);
    } else {
      delete[] *slot[k];
      *slot[k] = nullptr;
    }
  }
  std::memcpy(dst.use, in->use, sizeof dst.use);
  if (m_pBlock) {
    uint8_t* rec = Record(blockBase, in->setNo);
    PutField(rec + setblock::kUser, dst.user);
    for (uint32_t i = 0; i < kSetSystemNames; ++i) PutField(rec + setblock::kSys + i * kNameField, dst.sys[i]);
    for (uint32_t i = 0; i < kSetSystemNames; ++i) StoreU32(rec + setblock::kUse + 4 * i, dst.use[i]);
  }
  return 1;
}

int CDicProperty::GetNames(const tagDICFILESET* names, tagDICFILESET* out) const {
  if (out == nullptr || out->setNo >= kSetCount) {
    return SetError(DERR_ARG);
  }
  const tagDICFILESET& src = names[out->setNo];
  auto put = [](char* dst, const char* s) {
    if (!dst) return;
    const size_t n = NameLen(s);
    if (n) std::memcpy(dst, s, n);
    dst[n] = 0;
  };
  put(out->user, src.user);
  for (uint32_t i = 0; i < kSetSystemNames; ++i) put(out->sys[i], src.sys[i]);
  std::memcpy(out->use, src.use, sizeof out->use);
  return 1;
}

int CDicProperty::SetDicName(const tagDICFILESET* set) { return SetNames(m_dicNames, setblock::kRecords, set); }
int CDicProperty::GetDicName(tagDICFILESET* set) const { return GetNames(m_dicNames, set); }
int CDicProperty::SetFwdMatchDic(const tagDICFILESET* set) { return SetNames(m_fwdNames, setblock::kFwdRecords, set); }
int CDicProperty::GetFwdMatchDic(tagDICFILESET* set) const { return GetNames(m_fwdNames, set); }

int CDicProperty::SetModeDependDic(const char* const* names, const uint16_t* modes) {
  if (names == nullptr || modes == nullptr) return 0;
  for (uint32_t i = 0; i < kSetCount; ++i)
    if (NameLen(names[i]) > kNameMax) {
      return SetError(DERR_ARG);
    }
  for (uint32_t i = 0; i < kSetCount; ++i) {
    const size_t n = NameLen(names[i]);
    if (n == 0) {
      delete[] m_pModeDependNames[i];
      m_pModeDependNames[i] = nullptr;
    } else {
      if (!m_pModeDependNames[i] && !(m_pModeDependNames[i] = new (std::nothrow) char[kNameField]())) {
        return SetError(DERR_NOMEMORY);
      }
      std::memset(m_pModeDependNames[i], 0, kNameField);
      std::memcpy(m_pModeDependNames[i], names[i], n);
    }
    m_wModeDependModes[i] = modes[i];
  }
  return 1;
}

int CDicProperty::GetModeDependDic(char** names, uint16_t* modes) const {
  for (uint32_t i = 0; i < kSetCount; ++i) {
    if (names && names[i]) {
      const size_t n = NameLen(m_pModeDependNames[i]);
      if (n) std::memcpy(names[i], m_pModeDependNames[i], n);
      names[i][n] = 0;
    }
    if (modes) modes[i] = m_pModeDependNames[i] ? m_wModeDependModes[i] : 0;
  }
  return 1;
}

int CDicProperty::SetFolderNames(const char* systemFolder, const char* userFolder) {
  if (NameLen(systemFolder) > kNameMax || NameLen(userFolder) > kNameMax) {
    return SetError(DERR_ARG);
  }
  std::memset(m_szSystemFolder, 0, sizeof m_szSystemFolder);
  std::memset(m_szUserFolder, 0, sizeof m_szUserFolder);
  if (systemFolder) std::memcpy(m_szSystemFolder, systemFolder, NameLen(systemFolder));
  if (userFolder) std::memcpy(m_szUserFolder, userFolder, NameLen(userFolder));
  return 1;
}

// ---- values ------------------------------------------------------------------

void CDicProperty::MirrorValue(uint32_t set, uint32_t index, uint32_t value) {
  if (m_pBlock) StoreU32(Record(setblock::kRecords, set) + setblock::kValues + 4 * index, value);
}

int CDicProperty::SetValue(uint32_t set, uint32_t index, uint32_t value, uint32_t* prev, bool ok) {
  if (set >= kSetCount) return 0;
  uint32_t& field = Values(m_setValues[set])[index];
  if (prev) *prev = field;
  if (!ok) return 0;
  field = value;
  MirrorValue(set, index, value);
  return 1;
}

int CDicProperty::SetGakuMode(uint32_t set, uint32_t mode, uint32_t* prev) {
  return SetValue(set, kValGaku, mode, prev, mode <= 1);
}

uint32_t CDicProperty::GetAutoAppendMode(uint32_t set, uint32_t kind) const {
  return set < kSetCount && kind < kAutoKinds ? m_setValues[set].value[kValAuto + kind] : 0;
}

int CDicProperty::SetAutoAppendMode(uint32_t set, uint32_t kind, uint32_t mode, uint32_t* prev) {
  if (kind >= kAutoKinds) return 0;
  return SetValue(set, kValAuto + kind, mode, prev, mode <= 3);
}

int CDicProperty::SetAiGakuMode(uint32_t set, uint32_t mode, uint32_t* prev) {
  return SetValue(set, kValAi, mode, prev, mode <= 2);
}

int CDicProperty::SetAppendCaps(uint32_t set, uint32_t value, uint32_t* prev) {
  return SetValue(set, kValCaps, value, prev, true);
}

int CDicProperty::SetTakeInMode(uint32_t set, uint32_t value, uint32_t* prev) {
  return SetValue(set, kValTakeIn, value, prev, value <= 1);
}

int CDicProperty::SetDefaultDic(uint32_t set, uint32_t* prev) {
  if (set >= kSetCount) return 0;
  if (prev) *prev = m_dwDefaultSet;
  m_dwDefaultSet = m_dwCurrentSet = set;
  if (m_pBlock) StoreU32(m_pBlock + setblock::kDefaultSet, set);
  return 1;
}

int CDicProperty::SetActiveDic(uint32_t set, uint32_t* prev) {
  if (set >= kSetCount) return 0;
  if (prev) *prev = m_dwCurrentSet;
  m_dwCurrentSet = set;
  return 1;
}

int CDicProperty::SetShareDic(uint32_t flag, int* prev) {
  if (prev) *prev = int(m_dwShareFlag);
  if (!m_pBlock) return 1;
  m_dwShareFlag = flag;
  StoreU32(m_pBlock + setblock::kShareFlag, flag);
  return 1;
}

int CDicProperty::SetOnMemoryDic(uint32_t value, int* prev) {
  if (prev) *prev = int(m_dwOnMemory);
  // Kept only while the settings block is mapped.
  if (!m_pBlock) {
    m_dwOnMemory = 0;
    return 1;
  }
  m_dwOnMemory = value;
  StoreU32(m_pBlock + setblock::kOnMemory, value);
  return 1;
}

int CDicProperty::SetDicSetTitle(uint32_t set, const char16_t* title) {
  if (set >= kSetCount || title == nullptr) return 0;
  const uint32_t n = Units(title, kTitleUnits);
  if (n >= kTitleUnits) return 0;
  char16_t* t = m_setValues[set].title;
  std::memset(t, 0, sizeof m_setValues[set].title);
  std::memcpy(t, title, n * sizeof(char16_t));
  if (m_pBlock) std::memcpy(Record(setblock::kRecords, set) + setblock::kTitle, t, sizeof m_setValues[set].title);
  return 1;
}

void CDicProperty::SetDefaultProperty(uint32_t set) {
  if (set >= kSetCount) return;
  tagSETVALUES& v = m_setValues[set];
  const uint32_t defaults[kValues] = {1, 3, 1, 1, 1, 1, 1, 3, 2, 1, 0};
  std::memcpy(v.value, defaults, sizeof defaults);
  std::memset(v.title, 0, sizeof v.title);
  std::memcpy(v.title, cwzDicSetTitle[set], sizeof cwzDicSetTitle[set]);
  m_dwPreferSwitch = 0;
  m_dwPreferSlot = 0;
  if (m_pBlock) {
    uint8_t* rec = Record(setblock::kRecords, set);
    for (uint32_t k = 0; k < kValues; ++k) StoreU32(rec + setblock::kValues + 4 * k, Values(v)[k]);
    // The block's record starts with take-in on, as the settings always kept it.
    StoreU32(rec + setblock::kValues + 4 * kValTakeIn, 1);
    std::memcpy(rec + setblock::kTitle, v.title, sizeof v.title);
  }
}

// ---- the block -----------------------------------------------------------------

void CDicProperty::DisableSharedMemory() { Unmap(); }

void CDicProperty::LoadDicShareInfo() {
  if (!m_pBlock) return;
  m_dwShareFlag = LoadU32(m_pBlock + setblock::kShareFlag);
  const uint32_t def = LoadU32(m_pBlock + setblock::kDefaultSet);
  if (def < kSetCount) m_dwCurrentSet = m_dwDefaultSet = def;
  for (uint32_t s = 0; s < kSetCount; ++s) {
    const uint8_t* rec = Record(setblock::kRecords, s);
    for (uint32_t k = 0; k < kValues; ++k) Values(m_setValues[s])[k] = LoadU32(rec + setblock::kValues + 4 * k);
    std::memcpy(m_setValues[s].title, rec + setblock::kTitle, sizeof m_setValues[s].title);
    m_setValues[s].title[kTitleUnits - 1] = 0;
  }
}

int CDicProperty::LoadDicFileShareInfo() {
  if (!m_pBlock) return 0;
  for (uint32_t base : {setblock::kRecords, setblock::kFwdRecords}) {
    tagDICFILESET* names = base == setblock::kRecords ? m_dicNames : m_fwdNames;
    for (uint32_t s = 0; s < kSetCount; ++s) {
      const uint8_t* rec = Record(base, s);
      std::string user = FieldName(rec + setblock::kUser);
      std::string sys[kSetSystemNames];
      tagDICFILESET in{};
      in.setNo = s;
      in.user = user.data();
      for (uint32_t i = 0; i < kSetSystemNames; ++i) {
        sys[i] = FieldName(rec + setblock::kSys + i * kNameField);
        in.sys[i] = sys[i].data();
        in.use[i] = LoadU32(rec + setblock::kUse + 4 * i);
      }
      if (!SetNames(names, base, &in)) return 0;
    }
  }
  return 1;
}

int CDicProperty::IsDicFileChanged() const {
  if (!m_pBlock) return 0;
  for (uint32_t base : {setblock::kRecords, setblock::kFwdRecords}) {
    const tagDICFILESET* names = base == setblock::kRecords ? m_dicNames : m_fwdNames;
    for (uint32_t s = 0; s < kSetCount; ++s) {
      const uint8_t* rec = Record(base, s);
      auto same = [](const char* local, const uint8_t* field) {
        return FieldName(field) == (local ? std::string(local) : std::string());
      };
      if (!same(names[s].user, rec + setblock::kUser)) return 1;
      for (uint32_t i = 0; i < kSetSystemNames; ++i) {
        if (!same(names[s].sys[i], rec + setblock::kSys + i * kNameField)) return 1;
        if (names[s].use[i] != LoadU32(rec + setblock::kUse + 4 * i)) return 1;
      }
    }
  }
  return 0;
}

int CDicProperty::CheckSharedDic() {
  if (!m_pBlock || LoadU32(m_pBlock + setblock::kShareFlag) == 0) return 0;
  LoadDicShareInfo();
  if (!IsDicFileChanged()) return 0;
  LoadDicFileShareInfo();
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
