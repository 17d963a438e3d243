// One user's dictionary settings for the ten dictionary sets and the ten
// forward-match sets, mirrored into a named settings block (process-local
// here) so that changed dictionary files can be noticed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "port/qiro_profile.h"
#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kSetCount = 10;
constexpr uint32_t kSetSystemNames = 10;
constexpr uint32_t kNameMax = 260;       // bytes of a dictionary name
constexpr uint32_t kNameField = 261;     // with its terminator
constexpr uint32_t kUserNameMax = 260;   // units of a user name
constexpr uint32_t kTitleUnits = 66;     // a set title with its terminator
constexpr uint32_t kAutoKinds = 7;       // automatic-registration kinds
constexpr uint32_t kShareNameSize = kNameField;

// Automatic-registration kinds.
enum : uint32_t { AUTO_KUGIRI, AUTO_FUKUGO, AUTO_MITOROKU, AUTO_ATOEIJI, AUTO_ATO_KATA, AUTO_ATOHIRA, AUTO_FUKUGOEI };

// The files of one set: set number, user dictionary name, ten system
// dictionary names and ten per-dictionary values.
struct tagDICFILESET {
  uint32_t setNo;
  char* user;
  char* sys[kSetSystemNames];
  uint32_t use[kSetSystemNames];
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(tagDICFILESET) == 88);
#endif

// The eleven values and the title of one set.
enum : uint32_t {
  SETVAL_GAKU = 0,      // learning mode
  SETVAL_AUTO = 1,      // automatic-registration modes of kinds 0-6
  SETVAL_AI = 8,        // AI-learning mode
  SETVAL_CAPS = 9,      // append-caps flag
  SETVAL_TAKEIN = 10,   // take-in flag
  SETVAL_COUNT = 11,
};
struct tagSETVALUES {
  uint32_t value[SETVAL_COUNT];
  char16_t title[kTitleUnits];
};
static_assert(sizeof(tagSETVALUES) == 176);

// The settings block (host byte order).
namespace setblock {
constexpr uint32_t kShareFlag = 0;
constexpr uint32_t kDefaultSet = 4;
constexpr uint32_t kRecords = 8;
constexpr uint32_t kRecordSize = 3088;
constexpr uint32_t kFwdRecords = 30888;
constexpr uint32_t kOnMemory = 61768;
constexpr uint32_t kSize = QIRO_ENGINE_SETTINGS_SIZE;
// Within a record.
constexpr uint32_t kUser = 0;
constexpr uint32_t kSys = 261;  // + i * 261
constexpr uint32_t kUse = 2872;
constexpr uint32_t kValues = 2912;
constexpr uint32_t kTitle = 2956;
static_assert(kRecords + kSetCount * kRecordSize == kFwdRecords);
static_assert(kFwdRecords + kSetCount * kRecordSize == kOnMemory);
static_assert(kTitle + 2 * kTitleUnits == kRecordSize && kSys + kSetSystemNames * kNameField + 1 == kUse);
static_assert(kOnMemory + 4 <= kSize);
}  // namespace setblock

extern const char cszDicSharedName[];
extern const char cszRegSharedName[kSetCount][32];
extern const char16_t cwzDicSetTitle[kSetCount][65];
extern const char cszDefHanKigo[];

class CDicProperty {
 public:
  CDicProperty();
  ~CDicProperty();
  CDicProperty(const CDicProperty&) = delete;
  CDicProperty& operator=(const CDicProperty&) = delete;

#if QIRO_ENGINE_PROPERTY_PATH
  int Init(const char16_t* user, const char16_t* user2, const char* path);
#else
  int Init(const char16_t* user, const char16_t* user2);
#endif
  int SetUserName(const char16_t* user, const char16_t* user2);
  int GetUserName(char16_t* user, char16_t* user2) const;
  // out holds kShareNameSize bytes; the name never exceeds 260 bytes.
  void MakeShareName(char* out, const char* base, const char* path = nullptr) const;

  int GetDicName(tagDICFILESET* set) const;
  int SetDicName(const tagDICFILESET* set);
  int GetFwdMatchDic(tagDICFILESET* set) const;
  int SetFwdMatchDic(const tagDICFILESET* set);
  int GetModeDependDic(char** names, uint16_t* modes) const;
  int SetModeDependDic(const char* const* names, const uint16_t* modes);

  // Setters: 1 when the value was taken, 0 when the set, kind or value is out
  // of range (the previous value is written through prev whenever the set is valid).
  int SetGakuMode(uint32_t set, uint32_t mode, uint32_t* prev);
  uint32_t GetAutoAppendMode(uint32_t set, uint32_t kind) const;
  int SetAutoAppendMode(uint32_t set, uint32_t kind, uint32_t mode, uint32_t* prev);
  int SetAiGakuMode(uint32_t set, uint32_t mode, uint32_t* prev);
  int SetAppendCaps(uint32_t set, uint32_t value, uint32_t* prev);
  int SetTakeInMode(uint32_t set, uint32_t value, uint32_t* prev);
  int SetDefaultDic(uint32_t set, uint32_t* prev);
  int SetActiveDic(uint32_t set, uint32_t* prev);
  int SetShareDic(uint32_t flag, int* prev);
  int SetOnMemoryDic(uint32_t value, int* prev);
  int SetDicSetTitle(uint32_t set, const char16_t* title);
  void SetDefaultProperty(uint32_t set);
  // The two folders; a name over 260 bytes is refused and nothing changes.
  int SetFolderNames(const char* systemFolder, const char* userFolder);

  void DisableSharedMemory();
  int CheckSharedDic();
  void LoadDicShareInfo();
  int LoadDicFileShareInfo();
  int IsDicFileChanged() const;

  // Reading the settings.
  uint32_t GetCurrentSet() const { return m_dwCurrentSet; }
  uint32_t GetDefaultSet() const { return m_dwDefaultSet; }
  const tagHYOKIMODE& GetHyokiMode() const { return m_hyokiMode; }
  void SetHyokiMode(const tagHYOKIMODE& m) { m_hyokiMode = m; }
  const tagSETVALUES* GetSetValues(uint32_t set) const { return set < kSetCount ? &m_setValues[set] : nullptr; }
  // The preferred dictionary of the line-up: a switch and a slot, both 0 by default.
  uint32_t GetPreferSwitch() const { return m_dwPreferSwitch; }
  uint32_t GetPreferSlot() const { return m_dwPreferSlot; }
  void SetPreferDic(uint32_t on, uint32_t slot) {
    m_dwPreferSwitch = on;
    m_dwPreferSlot = slot;
  }
  uint32_t GetShareFlag() const { return m_dwShareFlag; }
  uint32_t GetOnMemory() const { return m_dwOnMemory; }
  const char* GetSystemFolder() const { return m_szSystemFolder; }
  const char* GetUserFolder() const { return m_szUserFolder; }
  const char* GetDicUserName(uint32_t set) const { return set < kSetCount ? m_dicNames[set].user : nullptr; }
  const char* GetDicSystemName(uint32_t set, uint32_t i) const {
    return set < kSetCount && i < kSetSystemNames ? m_dicNames[set].sys[i] : nullptr;
  }
  uint32_t GetDicUse(uint32_t set, uint32_t i) const {
    return set < kSetCount && i < kSetSystemNames ? m_dicNames[set].use[i] : 0;
  }
  // The settings block, null when there is none.
  const uint8_t* Block() const { return m_pBlock; }
  uint8_t* Block() { return m_pBlock; }

 private:
  static void ResetHyokiMode(tagHYOKIMODE& m);
  static void ReleaseNames(tagDICFILESET& s);
  int SetNames(tagDICFILESET* names, uint32_t blockBase, const tagDICFILESET* in);
  int GetNames(const tagDICFILESET* names, tagDICFILESET* out) const;
  uint8_t* Record(uint32_t base, uint32_t set) const { return m_pBlock + base + set * setblock::kRecordSize; }
  void MirrorValue(uint32_t set, uint32_t index, uint32_t value);
  int SetValue(uint32_t set, uint32_t index, uint32_t value, uint32_t* prev, bool ok);
  void Unmap();

  // Field order and sizes are those of the 32-bit host (4252 bytes).
  uint32_t m_dwCurrentSet;
  uint32_t m_dwDefaultSet;
  tagHYOKIMODE m_hyokiMode;
  tagDICFILESET m_dicNames[kSetCount];
  tagSETVALUES m_setValues[kSetCount];
  uint32_t m_dwPreferSwitch;
  uint32_t m_dwPreferSlot;
  tagDICFILESET m_fwdNames[kSetCount];
  char* m_pModeDependNames[kSetCount];
  uint16_t m_wModeDependModes[kSetCount];
  uint32_t m_dwShareFlag;
  void* m_hBlock;
  uint8_t* m_pBlock;
  char16_t* m_pUserName;
  char16_t* m_pUserName2;
  char m_szUserFolder[kNameField];
  char m_szSystemFolder[kNameField];
  uint32_t m_dwOnMemory;
};

QIRO_ENGINE_NAMESPACE_END
