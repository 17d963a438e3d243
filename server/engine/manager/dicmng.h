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
#include "manager/dicold.h"
#include "set/dicproperty.h"
#include "port/dicresource.h"
#include "set/dicset.h"
#include "set/dicsetfwd.h"
#include "port/dicerr.h"
#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// The handle bits (a handle is one of the values above; routing tests its bits).
constexpr uint32_t kHandleSetWrite = 0x10000000u;   // configured set for writing
constexpr uint32_t kHandleSetRead = 0x20000000u;    // configured set for reading
constexpr uint32_t kHandleFileWrite = 0x40000000u;  // opened by name for writing
constexpr uint32_t kHandleFileRead = 0x80000000u;   // opened by name for reading
constexpr uint32_t kHandleList = 0x01000000u;       // with a by-name bit: a set rather than a file
constexpr uint32_t kHandleListWrite = kHandleFileWrite | kHandleList;
constexpr uint32_t kHandleListRead = kHandleFileRead | kHandleList;
constexpr uint32_t kHandleOld = 0x08000000u;        // the previous generation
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
  tagCATGET* cat = nullptr;  // the walk that includes learnt words: category data out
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
  // Names without a usable system dictionary leave set n unconfigured and
  // still answer 1; a refused user dictionary name answers 0.
  int SetDicName(const tagDICFILESET* set);
  // The configured names of the set that set->setNo names.
  int GetDicName(tagDICFILESET* set) const { return m_property.GetDicName(set); }
  // Notifications without effect in this engine.
  int ImeSetKanjiOn() { return 0; }
  int DelayOnMemoryDic() { return 0; }
  void StartOnMemoryDic() {}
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

  // ---- registration by the user on the current set ----
  // Opens the current set for writing, registers, learns the word's
  // dependency (also when it was there already) and closes. The error of a
  // failure is kept for GetAppWordError.
  int AppendWord(const tagTANGO* word);
  // The kept registration error in the caller's terms: 1 record full, 2 no
  // room in a block, 3 disk full, 4 no usable set, 5 bad written form, 6
  // damaged or other failure, 7 bad reading length, 8 bad reading byte, 9
  // already registered, 10 bad reading start.
  uint32_t GetAppWordError() const;
  int DeleteWord(const tagTANGO* word, uint16_t flag);
  int GetCmntDataFirst(tagDICGET* g, tagCMNTGET* cg, int lookUp) {
    return OnCurrent([&](CDicSet& s) { return s.GetCmntDataFirst(g, cg, m_property, lookUp); });
  }
  int GetCmntDataNext(tagDICGET* g, tagCMNTGET* cg) {
    return OnCurrent([&](CDicSet& s) { return s.GetCmntDataNext(g, cg, HyokiMode()); });
  }
  int GetYoureiCmntData(tagYOUREICMNTGET* out, uint32_t number, uint32_t nth) {
    return OnCurrent([&](CDicSet& s) { return s.GetYoureiCmntData(out, number, nth); });
  }
  int GetAnlLearnData(uint8_t* out, uint32_t size) {
    return OnCurrent([&](CDicSet& s) { return s.GetAnlLearnData(out, size); });
  }
  int SetAnlLearnData(const uint8_t* in, uint32_t size) {
    return Gated([&](CDicSet& s) { return s.SetAnlLearnData(in, size); });
  }
  // The current set's automatic-registration mode for a part of speech in
  // analysis coding; 0 for one without an automatic kind.
  uint32_t GetAutoAppMode(const uint8_t* hinsiAnl);

  // ---- learning on the current set: 1 and nothing done while its learning is off ----
  int LrnTango(tagDICGET* g) { return Gated([&](CDicSet& s) { return s.LrnTango(g, m_property); }); }
  int LrnTangokan(tagDICGET* g) { return Gated([&](CDicSet& s) { return s.LrnTangokan(g, m_property); }); }
  int LrnKakari(tagDICGET* g, uint16_t n) { return Gated([&](CDicSet& s) { return s.LrnKakari(g, n); }); }
  // Automatic registration of kinds 0-6, each in the current set's mode for
  // its kind; the segmenting kinds (0, 1, 6) pass the caller's segmentation.
  int AppendWordKugiri(tagDICGET* g, const tagKGRINF* kgr) { return AppendWordAuto(g, kgr, 0); }
  int AppendWordFukugo(tagDICGET* g, const tagKGRINF* kgr) { return AppendWordAuto(g, kgr, 1); }
  int AppendWordMitoroku(tagDICGET* g) { return AppendWordAuto(g, nullptr, 2); }
  int AppendWordAtoEiji(tagDICGET* g) { return AppendWordAuto(g, nullptr, 3); }
  int AppendWordAto_Kata(tagDICGET* g) { return AppendWordAuto(g, nullptr, 4); }
  int AppendWordAtoHira(tagDICGET* g) { return AppendWordAuto(g, nullptr, 5); }
  int AppendWordFukugoEi(tagDICGET* g, const tagKGRINF* kgr) { return AppendWordAuto(g, kgr, 6); }
  // Registration of a taken-in word, only when set `set` takes words in; it
  // goes into the current set at once.
  int AppendWordTorikomi(tagDICGET* g, const tagKGRINF* kgr, uint32_t set);
  // A word the learning store proposed and the user confirmed, in the mode
  // of its part of speech (+20 of g).
  int LrnAutoTangoReal(tagDICGET* g);
  // Category learning from the analysis' learning-target area.
  int LrnCat(const tagGAKTGT* area, const tagGAKINF* items, uint16_t mode) {
    return Gated([&](CDicSet& s) { return s.LrnCat(area, items, m_property, mode); });
  }
  // The word a candidate's segmentation or extended category points to, as a
  // step of that word's line-up; kind out.
  int GetKugiriInfo(tagDICGET* g, uint32_t& kind) {
    return OnCurrent([&](CDicSet& s) { return s.GetKugiriInfo(g, kind, m_property); });
  }
  int GetCatExtInfo(tagDICGET* g, uint32_t& kind) {
    return OnCurrent([&](CDicSet& s) { return s.GetCatExtInfo(g, kind, m_property); });
  }

  // ---- words by handle ----
  // Writing operations go to the writable file or set opened by name, or to
  // a configured set opened for writing; any other handle fails (last error
  // 0 unless noted). A configured set that does not exist gives error 16.
  // Sets receive the settings, files the settings' notation mode.
  int AppendWord(uint32_t handle, const tagTANGO* word, const tagKGRINF* seg, int fileFlag, int setFlag);
  int DeleteWord(uint32_t handle, const tagTANGO* word);
  int MergeWord(uint32_t handle, const tagTANGO* word, const tagKGRINF* seg, int learn);
  int GabCollect(uint32_t handle, uint32_t block, uint32_t* next, int& more);
  int ExtendBlock(uint32_t handle, uint32_t start, uint32_t* next, uint32_t* percent, int& more);
  // Sets only; a file opened by name fails with last error 0.
  int DeleteSystemWord(uint32_t handle, const tagTANGO* word);
  int MergeWordLast(uint32_t handle, const tagTANGO* word, const tagKGRINF* seg, const tagCATGET* cat, int last);
  // Category learning of a pair, the pair's AI-learning look-up and the
  // leading part of speech of a reading: sets only (files and other handles 0).
  int LrnCat(uint32_t handle, const tagTANGO* a, const tagTANGO* b, uint8_t* code);
  int SearchAi(uint32_t handle, const tagTANGO* a, const tagTANGO* b, const uint8_t* six);
  int GetTopHinsi(uint32_t handle, const uint8_t* reading, uint32_t& no, uint32_t& bits, int& levelDown,
                  int& notFound);
  // Other handles: last error 16.
  int AppendUserKyoki(uint32_t handle, const tagTANGO* a, const tagTANGO* b, const uint8_t* catA,
                      const uint8_t* catB, int flag);
  int DeleteUserKyoki(uint32_t handle, const tagTANGO* a, const tagTANGO* b, const uint8_t* catA,
                      const uint8_t* catB);
  // Comment edits; a file's (and MergeCmnt's on a set) that fails with error
  // 10 is tried once more with okurigana mode 3. Sets retry on their own.
  int AppendCmnt(uint32_t handle, const tagTANGO* word, const tagCMNTPAC* cmnt);
  int DeleteCmnt(uint32_t handle, const tagTANGO* word, const tagCMNTPAC* cmnt);
  int MergeCmnt(uint32_t handle, const tagTANGO* word, const tagCMNTPAC* cmnt);
  int ChangeWord(uint32_t handle, const tagTANGO* oldWord, const tagTANGO* newWord);

  // Reading operations route on every handle: files and sets opened by name
  // (either direction), configured sets (either direction) and the previous
  // generation.
  // The previous generation fails without a last error; a handle of no known
  // kind answers 1 with nothing searched.
  int SearchWord(uint32_t handle, tagTANGO* word, uint8_t* out, uint32_t* count, int wide, int* status);
  int GetCmnt(uint32_t handle, const tagTANGO* word, uint32_t first, tagCMNTPAC* out, int* status);
  // One step of the reading-ordered walk: a file or set opened by name for
  // reading, a configured set opened for reading, the previous generation
  // (its gathering walk when the flags carry 0x20).
  int Search(tagWALKSTEP& step);
  // The same walk including learnt words, on the file opened by name for reading only.
  int SearchIncludingLearnWord(tagWALKSTEP& step);
  // Co-occurrence pairs of every reading, one per call (start: 0 begins, 2
  // goes on within a word, else the next reading): the file or set opened by
  // name for reading, a configured set for reading, the previous generation;
  // other handles give error 16. The range's first and last readings are
  // those of a whole walk; range->current is where the walk stands.
  int SearchUserKyoki(uint32_t handle, tagSEARCH* range, uint32_t start, tagTANGO* a, tagTANGO* b, uint8_t* catA,
                      uint8_t* catB, uint32_t* progress, int wide, int& status);
  // Copies one word's category data per call from the dictionary read
  // through `from` into the one written through `to`; a word `to` does not
  // hold is passed over.
  int MergeUserKyoki(uint32_t from, tagSEARCH* range, uint32_t start, uint32_t to, int both, uint32_t* progress,
                     int wide, int& status);
  // Titles of a configured set's dictionaries.
  int GetDicTitle(tagDICTITLESET* out);
  // No category reads in this engine: the walk reports nothing.
  int GetAutoCatFirst(tagDICGET* g) { return AutoCatNone(g); }
  int GetAutoCatNext(tagDICGET* g) { return AutoCatNone(g); }

  // ---- files ----
  // A new dictionary file; its rights notice (at most 64 UTF-16 units) and
  // guidance text (at most 256) when given, a longer one refused (error 0).
  int MakeDicFile(const char* name, int user, const uint8_t* title, const char16_t* wideTitle, bool fwdMatch,
                  const char16_t* rights = nullptr, const char16_t* guidance = nullptr);
  int CopyDicFile(const char* from, const char* to);
  // Texts of a dictionary file: the title and the rights notice 65 UTF-16
  // units out, the guidance text 257.
  int GetDicTitle(const char* path, char16_t* out);
  int SetDicTitle(const char* path, const char16_t* title);
  int GetDicGuidance(const char* path, char16_t* out);
  int GetDicCopyritht(const char* path, char16_t* out);
  // The 42 part-of-speech names offered for registration.
  int GetRegisterWordStyle(tagHINSTR* out);
  // 1 when path is a user dictionary; writable and, for the later kinds, the
  // header value out. A missing file gives 0.
  int CheckUserDic(const char* path, uint32_t mode, uint32_t* kind, int& writable, uint32_t* value);
  // Names are used as given: the folder is not joined in.
  int GetUserDic(char* name, const char* folder);
  // Brings a user dictionary of an older release up to this one, in place.
  int ConvertUserDic(const char* path, uint32_t a, uint32_t b);
  // One call of the conversion of a previous-generation dictionary into a new
  // file. state 0 first opens the old dictionary (oldHandle out), makes and
  // opens the new one (newHandle out; an existing file gives error 4) with
  // its header time and, for a user dictionary, its cancel areas. Every call
  // then copies records until the old walk stops: status -1 when the
  // conversion is complete, else 0 and the caller calls again.
  int ConvertDic(const char* oldName, uint32_t& oldHandle, uint32_t version, const char* newName,
                 uint32_t& newHandle, int user, const uint8_t* title, uint32_t state, uint32_t* progress,
                 int& status);
  // Replaces the maker of the previous generation's object (default: the
  // do-nothing CDicOld).
  void SetOldDicMaker(OldDicMaker maker) { m_oldMaker = maker; }
  // What a dictionary opened by handle for reading is: the file or the set
  // opened by name, the previous generation's object (null when none).
  CDicFile* GetReadFile() const { return m_readFile.get(); }
  CDicSet* GetReadSet() const { return m_readSet.get(); }
  CDicOld* GetOldDic() const { return m_oldDic.get(); }
  // The category walk's state, shared by the category merge and the walk of
  // category data by handle: 3 after a step that ended a block.
  uint32_t& CategoryWalkState() { return m_dwMergeState; }

  const tagHYOKIMODE& HyokiMode() const { return m_property.GetHyokiMode(); }

  // ---- forward-match sets ----
  // Every operation below takes a set number 0-9 and answers 1, or 0 with the
  // reason in the last error: 16 when the set has no forward-match set.
  //
  // Configures set n's forward-match set from a file list; the names go into
  // the settings first (a refused name: 0, nothing changes). The set is kept
  // only when a system dictionary could be placed; still 1 when none could.
  int SetFwdMatchDic(const tagDICFILESET* names);
  CDicSetFwdMatch* GetFwdSet(uint32_t n) const { return n < kConfiguredSets ? m_fwdSets[n].get() : nullptr; }
  // One step of the walk over every word whose reading begins with `reading`
  // (at most 32 bytes, else last error 19). mode: 0 starts the walk, 2 goes on
  // within the reading being handed out, any other value moves on to the next
  // reading. The word goes into word's buffers (reading and written form);
  // *resultWord is the step's status as the listing walks report it (0
  // delivered, 0xFFFFFFFF end; 1-3: go on with another mode), *firstResult
  // the step's count, *found 1 when the word carries a user or a system
  // comment (flags 0x10000 or 0x40000). With userOnly only the set's
  // learning dictionary (see CDicSetFwdMatch::GetUserDarNo) is walked; when
  // there is none, *resultWord is 0xFFFFFFFF and the result 1. The set (or
  // that dictionary) is opened for reading and stays open.
  int SearchFwdMatchDic(uint32_t set, tagTANGO* word, const uint8_t* reading, uint32_t mode, uint32_t* firstResult,
                        uint32_t* found, int userOnly, uint32_t* resultWord);
  // The next comment of the word (CDicSetFwdMatch::GetCmnt); the set is opened for reading first.
  int GetCmntFwdMatchDic(uint32_t set, const tagTANGO* word, tagCMNTPAC* out, uint32_t index, uint32_t* more);
  // Learning and removal of a word (CDicSetFwdMatch::LrnFwdMatch and
  // DeleteTangoFwdMatch): the set is opened for writing, edited and closed.
  // A failed edit gives 0 with its own error even though the close succeeds.
  int LrnTangoFwdMatchDic(uint32_t set, const tagTANGO* word);
  int DelWordFwdMatchDic(uint32_t set, const tagTANGO* word);
  // The set's members checked: failing system members leave it, a failing
  // user dictionary is made anew when its file is missing.
  int CheckFwdMatchDic(uint32_t set);
  // Closes every forward-match set; always 1.
  int CloseFwdMatchDic();

 private:
  // What a handle names for an operation. Write routes: bit 30 the writable
  // set (bit 24) or file opened by name, else bit 28 a configured set. Read
  // routes add bit 31 (opened by name for reading), bit 29 and bit 27.
  struct Route {
    CDicFile* file = nullptr;
    CDicSet* set = nullptr;
    CDicOld* old = nullptr;
    bool missingSet = false;  // a configured set that does not exist (error 16 set)
    bool any() const { return file || set || old; }
  };
  Route WriteRoute(uint32_t handle);
  Route ReadRoute(uint32_t handle);
  // Runs onFile or onSet on the write route; a handle without one fails with
  // noRoute as the last error.
  template <class FileOp, class SetOp>
  int OnWrite(uint32_t handle, uint32_t noRoute, FileOp&& onFile, SetOp&& onSet);
  std::unique_ptr<CDicFile> NewFile(bool user, bool fwdMatch) const;
  void InitTmpAuto(uint32_t n);
  // Whether a first mode-dependent dictionary is configured.
  bool HasModeDepend() const;
  int ApplyModeDepend(CDicSet& set);
  // Gives a new set the names of a file list with the settings' folders.
  // False (last error set) when a name is refused or an allocation fails. A
  // list without a system name still fills the set, with its user dictionary
  // only (such a set opens with error 16); placed says whether a system
  // dictionary went in.
  bool FillSet(CDicSet& set, const tagDICFILESET* names, bool& placed);
  // A new set filled from a file list; null (last error set) when FillSet fails.
  std::unique_ptr<CDicSet> BuildSet(const tagDICFILESET* names, bool& placed);
  // A forward-match set filled from a file list as FillSet does; null (last
  // error set) when that fails.
  std::unique_ptr<CDicSetFwdMatch> BuildFwdSet(const tagDICFILESET* names, bool& placed);
  // Set n's forward-match set made again from the settings' names, when both name steps succeed.
  void RenewFwdSet(uint32_t n);
  CDicSetFwdMatch* FwdSetOf(uint32_t n);
  template <class F>
  int FwdEdit(uint32_t n, F&& edit);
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
  int AppendWordAuto(tagDICGET* g, const tagKGRINF* kgr, uint32_t kind);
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
  // Opens a temporary dictionary object on path; null when the name or mode is refused.
  std::unique_ptr<CDicFile> TempFile(const char* path, uint32_t mode, bool user = false);

  // The last handle-less registration's error, kept for the call that reports it.
  uint32_t m_dwAppendError;
  std::unique_ptr<CDicSet> m_sets[kConfiguredSets];
  std::unique_ptr<CDicSetFwdMatch> m_fwdSets[kConfiguredSets];
  CDicProperty m_property;
  std::unique_ptr<CDicFile> m_readFile;
  std::unique_ptr<CDicFile> m_writeFile;
  std::unique_ptr<CDicSet> m_readSet;
  std::unique_ptr<CDicSet> m_writeSet;
  uint32_t m_dwLastReadSet;
  uint32_t m_dwLastWriteSet;
  std::unique_ptr<CDicOld> m_oldDic;
  OldDicMaker m_oldMaker = nullptr;
  uint32_t m_dwMergeState = 0;         // the category merge's walk: 3 after a step that ended a block
  uint32_t m_dwKyokiIndex = 0;         // a file's co-occurrence walk: the pair within the current word
  uint8_t m_byConvertKey[kKeySize] = {};  // where a conversion's walk stands
#if QIRO_ENGINE_USER_PATHS
  char m_szFindPath[1024];
#endif
  NSIO_MNG* m_pMng;
  NSIO_FLAG m_nsioFlag;
};

// Releases what the engine keeps for the whole process (the decoded blocks
// every dictionary object shares): for a module being unloaded, once its own
// managers are gone. The engine stays usable.
void ReleaseProcessObjects();

QIRO_ENGINE_NAMESPACE_END
