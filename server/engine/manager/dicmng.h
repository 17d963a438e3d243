// The dictionary manager: the one object below the engine's call interfaces.
//
// It hands out dictionary handles and routes every handle-addressed operation
// to the object the handle names:
//   0x10000000 + n / 0x20000000 + n   configured set n, writing / reading
//   0x40000000 / 0x80000000           a file opened by name, writable / read only
//   0x41000000 / 0x81000000           a set opened from a file list, writable / read only
//   0x08000000                        the previous generation (does nothing in this build)
// One file and one set per direction can be open by name at a time; for
// configured sets only the last handle given out per direction is remembered.
// Every operation returns 1 or 0; on 0 the platform's last error says why.
#pragma once
#include <cstdint>
#include <memory>

#include "dicfile/dicfile.h"
#include "manager/dicproperty.h"
#include "manager/dicset.h"
#include "port/dicerr.h"
#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kHandleSetWrite = 0x10000000u;
constexpr uint32_t kHandleSetRead = 0x20000000u;
constexpr uint32_t kHandleFileWrite = 0x40000000u;
constexpr uint32_t kHandleFileRead = 0x80000000u;
constexpr uint32_t kHandleListWrite = 0x41000000u;
constexpr uint32_t kHandleListRead = 0x81000000u;
constexpr uint32_t kHandleOld = 0x08000000u;
constexpr uint32_t kNoSet = 0xFFFFFFFFu;
constexpr uint32_t kConfiguredSets = 10;
constexpr uint32_t kCurrentVersion = 15;  // requests below it name the previous generation
constexpr uint32_t kDicNameMax = 263;     // longest name a dictionary file object takes

// An open request as the host hands it in.
struct tagDICSETREQ {
  uint32_t handle;
  uint32_t set;
  const char* name;
  const tagDICFILESET* fileSet;
};

// Result of the kind check of one file.
struct tagDICCHECKOUT {
  uint32_t exists;
  uint32_t attributes;
  uint32_t isDic;
  uint32_t kind;
  uint32_t version;
  uint32_t userFlag;
};

// Outputs of the kind check of a request (utility call 513).
struct tagCHECKREQOUT {
  uint32_t kind = 0;        // +40
  uint32_t second = 0;      // +52: the kind check's version
  int writable = 0;         // +20
  int usable = 0;           // +24
  uint32_t userFlag = 0;    // +28
  uint32_t kindHigh = 0;    // +32 (kinds 14 and 15)
  int exists = 0;           // +36
  uint32_t kindLow = 0;     // +48 (kinds 14 and 15)
};

// One step of a reading-ordered walk (utility call 516).
struct tagWALKSTEP {
  uint32_t handle;
  tagSRCHPAC request;  // range, part-of-speech mask, search mode, kind bits
  tagTANGO* word;      // receives the word; its buffers are the caller's
  tagKGRINF* kgr;
  uint32_t flags;      // in/out
  uint32_t count;      // out
  uint32_t progress;   // out
  int status;          // out: 0 delivered, 0xFFFFFFFF end
};

// The previous generation's dictionary. This build reads none: open and
// close succeed, and every walk reports its end at once.
class CDicOld {
 public:
  int Open() { return 1; }
  int Close() { return 1; }
  int Search(tagWALKSTEP& s) {
    s.status = kListEnd;
    s.progress = 100;
    return 1;
  }
  int SearchRecord(int& status) {
    status = kListEnd;
    return 1;
  }
};

class CDicManager {
 public:
  CDicManager(NSIO_MNG* mng, NSIO_FLAG flag);
  ~CDicManager();
  CDicManager(const CDicManager&) = delete;
  CDicManager& operator=(const CDicManager&) = delete;

  int Init(const char16_t* user, const char16_t* user2, const char* path);

  // ---- settings ----
  CDicProperty& Property() { return m_property; }
  uint32_t GetOnMemoryDic() const { return m_property.GetOnMemory(); }
  int SetOnMemoryDic(uint32_t value, int* prev) { return m_property.SetOnMemoryDic(value, prev); }
  // The two folders handed to every set built later; a null folder is empty,
  // one over 260 bytes is refused and nothing changes.
  int SetFolderNames(const char* systemFolder, const char* userFolder);
  int GetFwdMatchDic(tagDICFILESET* set) const { return m_property.GetFwdMatchDic(set); }
  // Configures set n from a file list (the names go into the settings too).
  int SetDicName(const tagDICFILESET* set);
  void DisableSharedMemory();
  // The share flag; taken, it remakes every configured set's learning store.
  int SetShareDic(uint32_t flag, int* prev);
  // Mode-dependent dictionaries: into the settings, then into every configured set.
  int SetModeDependDic(const char* const* names, const uint16_t* modes);
  int GetModeDependDic(char** names, uint16_t* modes) const {
    m_property.GetModeDependDic(names, modes);
    return 1;
  }
  // Rebuilds every set from the settings when another process changed them.
  int CheckSharedDic();
  CDicSet* GetSet(uint32_t n) const { return n < kConfiguredSets ? m_sets[n].get() : nullptr; }

  // ---- the current set (the settings' first word); a missing one gives error 16 ----
  int Open(uint32_t mode);
  // A failed close switches learning of the current set off.
  int Close();
  int CloseLite();
  int CheckDic();
  // set -1: the current set; 0 for a missing set, else 1 when no member changed on disk.
  int IsDicChanged(int32_t set);
  uint32_t GetDefaultDic() const { return m_property.GetDefaultSet(); }
  int SetDefaultDic(uint32_t set, uint32_t* prev) { return m_property.SetDefaultDic(set, prev); }
  // Learning is off for a set without a user dictionary, whatever the settings said.
  uint32_t GetGakuMode(uint32_t set);
  int SetGakuMode(uint32_t set, uint32_t mode, uint32_t* prev);
  // A learning pass over every configured set; LrnEnd reopens the default set for reading.
  int LrnStart(tagDICGET* g);
  int LrnEnd(tagDICGET* g);

  // Forwards to the current set: P hands the settings, H their notation mode.
  int GetHinsi(tagDICGET* g) { return OnCurrent([&](CDicSet& s) { return s.GetHinsi(g); }); }
  int GetFirst(tagDICGET* g, tagIMIGET* imi) { return OnCurrent([&](CDicSet& s) { return s.GetFirst(g, imi, m_property); }); }
  int GetNext(tagDICGET* g, tagIMIGET* imi) { return OnCurrent([&](CDicSet& s) { return s.GetNext(g, imi, m_property); }); }
  int GetCatFirst(tagDICGET* g, tagIMIGET* imi, tagCATGET* cat) {
    return OnCurrent([&](CDicSet& s) { return s.GetCatFirst(g, imi, cat, m_property); });
  }
  int GetCatNext(tagDICGET* g, tagIMIGET* imi, tagCATGET* cat) {
    return OnCurrent([&](CDicSet& s) { return s.GetCatNext(g, imi, cat, m_property); });
  }
  int GetCatHyokiNo(tagDICGET* g, tagIMIGET* imi, tagCATGET* cat) {
    return OnCurrent([&](CDicSet& s) { return s.GetCatHyokiNo(g, imi, cat, m_property); });
  }
  int GetByHyokiNo(tagDICGET* g) { return OnCurrent([&](CDicSet& s) { return s.GetByHyokiNo(g, m_property); }); }
  int GetKakari(tagDICGET* g, uint16_t n) { return OnCurrent([&](CDicSet& s) { return s.GetKakari(g, n); }); }
  int GetAutoHinsi(tagDICGET* g) { return OnCurrent([&](CDicSet& s) { return s.GetAutoHinsi(g); }); }
  int GetAutoFirst(tagDICGET* g, tagIMIGET* imi) {
    return OnCurrent([&](CDicSet& s) { return s.GetAutoFirst(g, imi, HyokiMode()); });
  }
  int GetAutoNext(tagDICGET* g, tagIMIGET* imi) {
    return OnCurrent([&](CDicSet& s) { return s.GetAutoNext(g, imi, HyokiMode()); });
  }
  int GetCatProNoun(tagPRONOUN* out) { return OnCurrent([&](CDicSet& s) { return s.GetCatProNoun(out); }); }
  int GetCatCancel(const char16_t* a, const char16_t* b, uint8_t kind) {
    return OnCurrent([&](CDicSet& s) { return s.GetCatCancel(a, b, kind); });
  }
  int GetRecCancel(const tagRECOUT* rec) { return OnCurrent([&](CDicSet& s) { return s.GetRecCancel(rec); }); }
  int ReviveRecCancel(const tagRECOUT* rec) { return OnCurrent([&](CDicSet& s) { return s.ReviveRecCancel(rec); }); }
  int InitExc(tagEXCGET* g) { return OnCurrent([&](CDicSet& s) { return s.InitExc(g); }); }
  int GetExcCancel(tagEXCGET* g) { return OnCurrent([&](CDicSet& s) { return s.GetExcCancel(g); }); }
  // A missing set answers 0 without a last error.
  int SearchExc(tagEXCGET* g) {
    CDicSet* s = GetSet(m_property.GetCurrentSet());
    return s ? s->SearchExc(g) : 0;
  }
  int GetExc(tagEXCGET* g) {
    CDicSet* s = GetSet(m_property.GetCurrentSet());
    return s ? s->GetExc(g) : 0;
  }
  // No learning gate: always 1 when the set exists.
  int SetRecCancel(const tagRECOUT* rec) {
    const uint32_t mode = GetGakuMode(m_property.GetCurrentSet());
    return OnCurrent([&](CDicSet& s) {
      s.SetRecCancel(rec, mode);
      return 1;
    });
  }
  // Learning-gated: 1 and nothing done while learning of the current set is off.
  int ReviveCatCancel(const char16_t* a, const char16_t* b, uint8_t kind) {
    return Gated([&](CDicSet& s) { return s.ReviveCatCancel(a, b, kind); });
  }
  int SetCatCancel(const char16_t* a, const char16_t* b, uint8_t kind) {
    return Gated([&](CDicSet& s) { return s.SetCatCancel(a, b, kind); });
  }
  int SetCatCancelAll(const char16_t* a, const char16_t* b) {
    return Gated([&](CDicSet& s) { return s.SetCatCancelAll(a, b); });
  }
  int SetExcCancel(tagEXCGET* g) { return Gated([&](CDicSet& s) { return s.SetExcCancel(g); }); }

  // ---- handles, open and close ----
  int Open(tagDICSETREQ* req, uint32_t version, uint32_t mode, uint32_t* blocks);
  int Close(tagDICSETREQ* req);
  int OpenDicUseHandle(tagDICSETREQ* req, uint32_t version, uint32_t mode);
  int CloseDicUseHandle(tagDICSETREQ* req);

  // ---- kind checks ----
  // 1 unless the name cannot be taken; a missing file gives exists 0.
  int CheckQiroDic(const char* path, tagDICCHECKOUT* out, int* second, uint32_t* third, uint32_t* fourth);
  int CheckQiroDic(const tagDICSETREQ* req, uint32_t mode, tagCHECKREQOUT* out);

  // ---- words by handle ----
  int AppendWord(uint32_t handle, const tagTANGO* word, const tagKGRINF* seg, int fileFlag, int setFlag);
  int Search(tagWALKSTEP& step);
  // Word edits through a writable handle (a file opened by name for writing).
  int DeleteWord(uint32_t handle, const tagTANGO* word);
  int ChangeWord(uint32_t handle, const tagTANGO* oldWord, const tagTANGO* newWord);
  int MergeWord(uint32_t handle, const tagTANGO* word, const tagKGRINF* seg, int learn);
  // Comment edits; one that fails with error 10 is tried once more with okurigana mode 3.
  int AppendCmnt(uint32_t handle, const tagTANGO* word, const tagCMNTPAC* cmnt);
  int DeleteCmnt(uint32_t handle, const tagTANGO* word, const tagCMNTPAC* cmnt);
  int MergeCmnt(uint32_t handle, const tagTANGO* word, const tagCMNTPAC* cmnt);
  // Reads through any handle of a file opened by name.
  int SearchWord(uint32_t handle, tagTANGO* word, uint8_t* out, uint32_t* count, int wide, int* status);
  int GetCmnt(uint32_t handle, const tagTANGO* word, uint32_t first, tagCMNTPAC* out, int* status);
  // Titles of a configured set's dictionaries.
  int GetDicTitle(tagDICTITLESET* out);
  // No category reads in this engine: the walk reports nothing.
  int GetAutoCatFirst(tagDICGET* g) { return AutoCatNone(g); }
  int GetAutoCatNext(tagDICGET* g) { return AutoCatNone(g); }

  // ---- files ----
  int MakeDicFile(const char* name, int user, const uint8_t* title, const char16_t* wideTitle, bool fwdMatch);
  int CopyDicFile(const char* from, const char* to);
  int GetDicTitle(const char* path, char16_t* out);  // out: 65 units
  int SetDicTitle(const char* path, const char16_t* title);
  // The guidance text (out: 257 units) and the rights notice (out: 65 units) of a file.
  int GetDicGuidance(const char* path, char16_t* out) { return ReadText(path, out, &CDicFile::GetDicGuidance); }
  int GetDicCopyritht(const char* path, char16_t* out) { return ReadText(path, out, &CDicFile::GetDicCopyright); }

  const tagHYOKIMODE& HyokiMode() const { return m_property.GetHyokiMode(); }

 private:
  // The by-name file a handle routes to for writing (bit 30) or for reading (bits 31, 30).
  CDicFile* WriteFileOf(uint32_t handle) const;
  CDicFile* ReadFileOf(uint32_t handle) const;
  std::unique_ptr<CDicFile> NewFile(bool user, bool fwdMatch) const;
  void InitTmpAuto(uint32_t n);
  // Whether a first mode-dependent dictionary is configured.
  bool HasModeDepend() const;
  int ApplyModeDepend(CDicSet& set);
  // A set built from a file list with the settings' folders; null (last error set) when refused.
  std::unique_ptr<CDicSet> BuildSet(const tagDICFILESET* names);
  // The configured set a handle's low bits name; null with error 16 when there is none.
  CDicSet* SetOfHandle(uint32_t handle);
  CDicSet* ListSetOf(uint32_t handle) const;
  CDicSet* CurrentSet();
  static int AutoCatNone(tagDICGET* g) {
    if (g == nullptr) return SetError(DERR_ARG);
    g->status = 0;
    return 1;
  }
  template <class F>
  int WithCommentRetry(F&& f);
  template <class F>
  int OnCurrent(F&& f) {
    CDicSet* set = CurrentSet();
    return set ? (f(*set) ? 1 : 0) : 0;
  }
  template <class F>
  int Gated(F&& f) {
    if (GetGakuMode(m_property.GetCurrentSet()) == 0) return 1;
    return OnCurrent(f);
  }
  bool FileExists(const char* path, tagFILEINFO* info);
  int ReadText(const char* path, char16_t* out, int (CDicFile::*get)(char16_t*));
  // Opens a temporary dictionary object on path; null when the name or mode is refused.
  std::unique_ptr<CDicFile> TempFile(const char* path, uint32_t mode, bool user = false);

  // The last handle-less registration's error, kept for the call that reports it.
  [[maybe_unused]] uint32_t m_dwAppendError;
  std::unique_ptr<CDicSet> m_sets[kConfiguredSets];
  CDicProperty m_property;
  std::unique_ptr<CDicFile> m_readFile;
  std::unique_ptr<CDicFile> m_writeFile;
  std::unique_ptr<CDicSet> m_readSet;
  std::unique_ptr<CDicSet> m_writeSet;
  uint32_t m_dwLastReadSet;
  uint32_t m_dwLastWriteSet;
  std::unique_ptr<CDicOld> m_oldDic;
#if QIRO_ENGINE_USER_PATHS
  char m_szFindPath[1024];
#endif
  NSIO_MNG* m_pMng;
  NSIO_FLAG m_nsioFlag;
};

QIRO_ENGINE_NAMESPACE_END
