// A dictionary set: up to fifteen system dictionaries and one user dictionary
// that are opened, checked, searched and closed together, with the set's
// candidate line-up, exception list and temporary learning store.
//
// Slots 0-14 hold system dictionaries in search order, slot 15 the user
// dictionary (a CDicFileUser, or a CDicFileNull when the set has none).
// Candidate codes name a slot as slot + 1 in bits 10-13 (0: the user slot).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "dicfile/dicfile.h"
#include "dicfile/dicvariants.h"
#include "dicfile/userdic.h"
#include "set/dicproperty.h"
#include "set/dicsetlist.h"
#include "set/qirolist.h"
#include "set/tmpauto.h"
#include "records/lineup.h"
#include "records/tangoinfo.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kSetSlots = 16;
constexpr uint32_t kSystemSlots = 15;
constexpr uint32_t kUserSlot = 15;
constexpr uint32_t kLineupBound = 1024;  // system codes merged into one line-up
constexpr uint32_t kTitleBufUnits = 65;

// Titles of a set's dictionaries: the user dictionary's, then the system
// dictionaries' in slot order (mode-dependent ones left out).
struct tagDICTITLESET {
  uint32_t setNo;
  char16_t user[kTitleBufUnits];
  char16_t sys[kSystemSlots][kTitleBufUnits];
};

class CDicSet {
 public:
  CDicSet(NSIO_MNG* mng, NSIO_FLAG flag);
  virtual ~CDicSet();
  CDicSet(const CDicSet&) = delete;
  CDicSet& operator=(const CDicSet&) = delete;

  // ---- composition ----
  virtual int SetUserDic(const char* name, const char* folder);
  virtual int SetSystemDic(const char* const* names, const int* use, const char* folder1, const char* folder2);
  int SetModeDependDic(const char* const* names, const uint16_t* modes, const char* folder1, const char* folder2);
  int32_t GetMainSystem();
  // System members get the read mode, the user dictionary `mode`; a user
  // dictionary open in another mode is closed as Close closes it first.
  int SetDicOpenMode(uint32_t mode);

  // ---- open, close, checks ----
  int Open();
  int Close();
  int CloseLite();
  int CheckQiroDic(uint32_t mode, uint32_t* kind, int* usable);
  int CheckDic();
  // Inverted as the callers know it: 1 when no member file changed on disk
  // since it was opened, 0 when one did (its tables are then reloaded).
  int IsDicChanged();
  void InitTables();
  int GetDicTitle(tagDICTITLESET* out);
  int IsDicSetAvailable() const;

  // ---- learning store and learning pass ----
  int InitTmpAuto(int setNo, uint32_t shared, const char* name);
  void RcvTmpAuto();
  void DisableSharedMemory();
  int LrnStart(tagDICGET* g);
  int LrnEnd(tagDICGET* g);

  // ---- search and line-up ----
  // Members marked in `held` (slots standing at the reading after a listing
  // step) keep the record that step read while it is still the reading's.
  int GetCont(const uint8_t* reading, const CDicProperty& prop, uint16_t mode, int reset,
              const uint32_t* held = nullptr);
  void MakeLineupKoho(const uint8_t* reading, const CDicProperty& prop, uint16_t mode);
  // Whether the member's current record is the reading's, contents and all.
  bool HoldsRecord(uint32_t slot, const uint8_t* reading) const;
  int SearchSameTango(const uint8_t* reading, const CTangoInfoEdit& e, const tagHYOKIMODE& hm, uint16_t& code,
                      int withUser) const;
  int SearchSameTango(const tagTANGO* t, const tagHYOKIMODE& hm, uint32_t& pos, int flag) const;
  int GetHinsi(tagDICGET* g);
  uint8_t GetAppInfo() const;
  static void MakeHinSowa(uint8_t* acc19, const uint8_t* bits5);

  // ---- candidate walk ----
  int GetFirst(tagDICGET* g, tagIMIGET* imi, const CDicProperty& prop);
  int GetNext(tagDICGET* g, tagIMIGET* imi, const CDicProperty& prop);
  int GetCatFirst(tagDICGET* g, tagIMIGET* imi, tagCATGET* cat, const CDicProperty& prop);
  int GetCatNext(tagDICGET* g, tagIMIGET* imi, tagCATGET* cat, const CDicProperty& prop);
  int SetTangoEx(tagDICGET* g, tagIMIGET* imi, const CDicProperty& prop, tagCATGET* cat);
  int GetCatHyokiNo(tagDICGET* g, tagIMIGET* imi, tagCATGET* cat, const CDicProperty& prop);
  int GetByHyokiNo(tagDICGET* g, const CDicProperty& prop);
  int GetMergeTango(CTangoInfoEdit& out, uint32_t pos, int flag, int* mainSeen);
  void InitOkuriIndex(uint16_t code);
  void IncOkuriIndex(uint16_t code);

  // ---- the learning store and the cancel lists ----
  int GetKakari(tagDICGET* g, uint16_t n);
  int GetAutoHinsi(tagDICGET* g);
  int GetAutoFirst(tagDICGET* g, tagIMIGET* imi, const tagHYOKIMODE& hm);
  int GetAutoNext(tagDICGET* g, tagIMIGET* imi, const tagHYOKIMODE& hm);
  int GetCatProNoun(tagPRONOUN* out);
  int GetCatCancel(const char16_t* a, const char16_t* b, uint8_t kind);
  int ReviveCatCancel(const char16_t* a, const char16_t* b, uint8_t kind);
  int SetCatCancel(const char16_t* a, const char16_t* b, uint8_t kind);
  int SetCatCancelAll(const char16_t* a, const char16_t* b);
  int GetRecCancel(const tagRECOUT* rec);
  int ReviveRecCancel(const tagRECOUT* rec);
  int SetRecCancel(const tagRECOUT* rec, uint32_t keep);
  int InitExc(tagEXCGET* g);
  int SearchExc(tagEXCGET* g);
  int GetExc(tagEXCGET* g);
  int GetExcCancel(tagEXCGET* g);
  int SetExcCancel(tagEXCGET* g);
  // Opens the set for writing once per learning pass (LrnEnd closes it).
  int OpenForLearning();

  // ---- registration ----
  // 1 for a new word or a revived one; 0 with last error 9 when the word was
  // already there and visible (its record is still refreshed).
  int AppendWord(const tagTANGO* t, const CDicProperty& prop, uint32_t value, const uint8_t* hinsiAnl,
                 const tagKGRINF* kugiri, int automatic);
  int MergeWord(const tagTANGO* t, const CDicProperty& prop, uint32_t value, const uint8_t* hinsiAnl,
                const tagKGRINF* kugiri, int last);
  int MergeWordLast(const tagTANGO* t, const CDicProperty& prop, const tagKGRINF* kugiri, const tagCATGET* cat,
                    int last);
  // status: 0 found, 3 written form present under other parts of speech,
  // 4 reading present without this written form, 5 reading absent, 6 another word kind.
  int SearchWord(const tagTANGO* t, uint8_t* flags, uint32_t* count, int wide, const CDicProperty& prop,
                 int& status);
  int DeleteWord(const tagTANGO* t, const CDicProperty& prop, uint16_t mode);
  int GabCollect(uint32_t block, uint32_t* next, int& more);
  int ExtendBlock(uint32_t start, uint32_t* next, uint32_t* percent, int& more);
  int GetAnlLearnData(uint8_t* out, uint32_t size);
  int SetAnlLearnData(const uint8_t* in, uint32_t size);
  int GetYoureiCmntData(tagYOUREICMNTGET* out, uint32_t number, uint32_t nth);
  int DeleteUserKyoki(const tagTANGO* a, const tagTANGO* b, const uint8_t* catA, const uint8_t* catB,
                      const tagHYOKIMODE& hm);
  // ---- comments ----
  int GetCmntDataFirst(tagDICGET* g, tagCMNTGET* cg, const CDicProperty& prop, int lookUp);
  int GetCmntDataNext(tagDICGET* g, tagCMNTGET* cg, const tagHYOKIMODE& hm);
  int SetTangoCmnt(tagDICGET* g, tagCMNTGET* cg, const tagHYOKIMODE& hm);
  int AppendCmnt(const tagTANGO* t, const tagCMNTPAC* pac, const CDicProperty& prop);
  // A comment only a system dictionary holds cannot be deleted (last error 26).
  int DeleteCmnt(const tagTANGO* t, const tagCMNTPAC* pac, const CDicProperty& prop);
  int MergeCmnt(const tagTANGO* t, const tagCMNTPAC* pac, const tagHYOKIMODE& hm);
  int GetCmnt(const tagTANGO* t, uint32_t cont, tagCMNTPAC* pac, const CDicProperty& prop, int& end);
  int SetCmntInfo(const tagTANGO* t, const CCmntInfo& info, const CDicProperty& prop);

  // A user-dictionary entry made from the word a candidate code names.
  int GetAppendTango(CTangoInfoEdit& out, uint16_t code, uint32_t okuriMode, uint32_t order);

  // ---- learning and automatic registration ----
  // Each opens the set for writing once per learning pass (OpenForLearning;
  // LrnEnd closes it) and returns 1, or 0 with the last error of the step that
  // failed (19 for a reading over 32 bytes, 0 for a code the line-up or the
  // record does not hold, 17 without a user dictionary). A failed write of the
  // user record drops the record in memory; the file keeps what it had.
  // In g: +4 reading, +8 written form, +12 candidate code (bits 0-13) and
  // okurigana order value (bits 14-15), +20 the word's 19-byte analysis part of
  // speech, +28 connection-learning value, +32 time (renewed by the store paths),
  // +40 conversion mode.
  // The chosen candidate: a user word moves to the front of the line-up and of
  // its record with a new time; a system word is copied in as a learnt word.
  int LrnTango(tagDICGET* g, const CDicProperty& prop);
  // Dependency learning in the store (when the set has one) and the user record.
  int LrnKakari(tagDICGET* g, uint16_t n);
  int LrnKakari(const tagTANGO* t);  // does not open the set
  // Connection learning: the low five bits of +28 become the reading's
  // learning bits (a system word is first copied into the user dictionary).
  int LrnTangokan(tagDICGET* g, const CDicProperty& prop);
  // An automatically found word, by mode: 0 nothing, 1 registered at once,
  // 2 kept in the learning store only (the dictionary's words are not
  // touched), 3 kept in the store the first time and registered the second.
  // An invalid reading or written form, or a mode above 3, is ignored (1).
  int AppendWordAuto(tagDICGET* g, const CDicProperty& prop, uint32_t mode, const tagKGRINF* kugiri);
  // A word the store proposed and the user confirmed: 1 and nothing done when
  // the store does not hold it; else it leaves the store and is registered
  // (modes 1 and 3) or learnt in the store again (mode 2).
  int LrnAutoTangoReal(tagDICGET* g, const CDicProperty& prop, uint32_t mode);
  // Part-of-speech number (9 when the analysis form cannot be read) and
  // automatic kind (0 then) of an analysis part of speech.
  static uint32_t GetHinsiNo(const uint8_t* anl);
  static uint32_t GetAutoKind(const uint8_t* anl);

  // ---- word change, system-word deletion, pairs and categories ----
  // Each returns 1 on success and 0 on failure with the reason in the last
  // error: 9 the word is there already, 10 the reading or the word is not in
  // the set, 15 the user record already holds 512 entries, 17 the set has no
  // user dictionary, 19-23 an invalid reading or written form. A failure after
  // the user record was edited in memory drops that edit; the file keeps what
  // it held.
  // Replaces old by new and carries old's user comments over (less those bound
  // to another part of speech). A change of kind only edits the entry in
  // place. To another reading new is registered first, then old deleted: when
  // the deletion fails both words stay and the deletion's error is reported.
  int ChangeWord(const tagTANGO* oldT, const tagTANGO* newT, const CDicProperty& prop);
  // Hides the system dictionaries' copies (of kind 1) of t behind deleted user
  // copies and drops t from the learning store; t's user entries stay. 1 also
  // when only the store or only the user dictionary held it.
  int DeleteSystemWord(const tagTANGO* t, const CDicProperty& prop);
  // Stores the pair on the key word of the two (codes of three bytes each; the
  // contents of the caller's code buffers are exchanged when b is the key).
  int AppendUserKyoki(const tagTANGO* a, const tagTANGO* b, uint8_t* codeA, uint8_t* codeB, int update,
                      const CDicProperty& prop);
  // Merges the packet's co-occurrence table, and with both its learnt-category
  // table too, into the word's entry.
  int AppendCatGet(const tagTANGO* t, const tagCATGET* cat, int both, const CDicProperty& prop);
  // The user comments of t's entry when one of them is bound to no part of
  // speech; info stays as it was otherwise (still 1).
  int GetCmntInfo(const tagTANGO* t, CCmntInfo& info, const CDicProperty& prop);
  // The three walks over every word of the set in reading order, one step per
  // call; the request's mode: 0 starts a walk, 2 goes on within the reading
  // being handed out, any other value moves on to the next reading. status:
  // 0 delivered, 1 nothing at this reading, 2 the reading's words (pairs) are
  // used up, -1 the walk is over (percent 100). A step other than a start
  // before any walk was started gives 0 with last error 0.
  // Words of the request's kinds and parts of speech (flags: 8 backwards,
  // 0x10 only words with a user comment, 0x20 segmentation first).
  int Search(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, uint32_t* count, uint32_t* percent,
             const CDicProperty& prop, int& status);
  // Words that carry category data, each with its tables.
  int SearchCatGet(tagSRCHPAC* pac, tagTANGO* t, tagCATGET* cat, uint32_t* percent, const CDicProperty& prop,
                   int& status);
  // One co-occurrence pair per call: a the listed word holding it, b its
  // partner, with their three-byte category codes.
  int SearchUserKyoki(tagSRCHPAC* pac, tagTANGO* a, tagTANGO* b, uint32_t* percent, uint8_t* codeA, uint8_t* codeB,
                      const CDicProperty& prop, int& status);

 protected:
  // The listing the walks share, made by the first start.
  std::unique_ptr<CDicSetList> m_pList;
  // Starts the shared listing afresh; 0 when it cannot be made.
  int StartList();
  // Looks t's reading up over the set and finds t: 10 when either is missing.
  int FindSetWord(const tagTANGO* t, const CDicProperty& prop, uint16_t& code);
  // Adds e to the user record as its last entry, first in its order when front
  // is set (with a new time), else last.
  int AddUserEntry(CDicFileUser& user, const CTangoInfoEdit& e, bool front);
  // Adds copy to the user record as a deleted entry that hides the system word
  // (only part of speech no of a word that has several).
  int AddHidingCopy(CDicRecord& rec, const CTangoInfoEdit& copy, uint32_t no);

 public:
  // ---- category learning and word look-ups ----
  // Learnt-category entries go on the head of the candidate's run in the user
  // dictionary (a system word is copied in first, with a new time). The area
  // form reads the learning word from bytes 224-447 of area[0] (u16 candidate
  // field at 224, reading length u32[228] - u32[232], reading at 236, written
  // form at 298, part of speech at 428) and the partners from area[0] and
  // area[1]; a reading length of 0 or over 32 gives error 19, a candidate not
  // in the line-up error 0. Opens the set for writing once per learning pass.
  int LrnCat(const tagGAKTGT* area, const tagGAKINF* items, const CDicProperty& prop, uint16_t mode);
  // The pair form: stored on the key word of the two (CCatInfo::GetKeyTango),
  // with the three category bytes of a (exchanged in place when b is the key)
  // and three zero bytes for the other. Error 10 when the set does not hold
  // the key word. Needs the set open for writing.
  int LrnCat(const tagTANGO* a, const tagTANGO* b, uint8_t* code);
  // 1 when either word already holds the other as a learnt category with the
  // six bytes (a's three, then b's), and also when a word cannot be looked up;
  // 0 only when both were found and neither holds the other. Never fails and
  // leaves the last error alone.
  int SearchAi(const tagTANGO* a, const tagTANGO* b, const uint8_t* six);
  // The first part-of-speech number of the reading's line-up and the learning
  // bits of its records; notFound 1 (number and levelDown untouched) when no
  // candidate has one. 0 only when the look-up fails.
  int GetTopHinsi(const uint8_t* reading, uint32_t& no, uint32_t& bits, int& levelDown, int& notFound);
  // The word the segmentation info (or the extended category) of the
  // candidate in g->koho names, delivered as a step of the candidate walk in
  // that word's reading: the reading is copied into g->yomi (33 bytes of
  // room), the walk goes on in its line-up, and kind receives the info's kind
  // byte. Status 0 with result 1 when the candidate, its info or the word is
  // missing; info with positions beyond 64 characters counts as missing.
  int GetKugiriInfo(tagDICGET* g, uint32_t& kind, const CDicProperty& prop);
  int GetCatExtInfo(tagDICGET* g, uint32_t& kind, const CDicProperty& prop);

  // ---- state ----
  CDicFile* GetDic(uint32_t slot) const { return slot < kSetSlots ? m_pDic[slot] : nullptr; }
  CDicFileUser* GetUserDic() const { return static_cast<CDicFileUser*>(m_pDic[kUserSlot]); }
  uint32_t GetUse(uint32_t slot) const { return slot < kSetSlots ? m_dwUse[slot] : 0; }
  uint32_t IsFound(uint32_t slot) const { return slot < kSetSlots ? m_dwFound[slot] : 0; }
  int32_t GetMainIndex() const { return m_nMain; }
  uint32_t IsNullUser() const { return m_bNullUser; }
  uint32_t IsLrnWrite() const { return m_bLrnWrite; }
  const CLineupKohoEx& Lineup() const { return m_lineup; }
  CQiroDicExcept& Except() { return m_except; }
  CTmpAuto* TmpAuto() const { return m_pTmpAuto.get(); }
  // The word entry a candidate code names in the current records; null when
  // its dictionary holds no record for the reading or the index is beyond
  // the record (a line-up may be older than the record).
  const CTangoInfoEdit* TangoOf(uint16_t code) const;

 protected:
  // The user dictionary's close: the exception-cancel ring goes into its area
  // first, when one was loaded from it.
  int CloseUserDic();
  static uint16_t Code(uint32_t slot, uint32_t index) {
    return static_cast<uint16_t>((((slot + 1) << 10) & 0x3C00) | (index & 0x3FF));
  }
  static uint32_t SlotOf(uint16_t code) { return (((code & 0x3C00) >> 10) - 1) & 15; }
  CTangoInfoEdit* EntryOf(uint16_t code);
  // The entry a walk takes at a line-up position: the code's own, or the run's merged one.
  const CTangoInfoEdit* EntryAt(uint32_t pos, CTangoInfoEdit& merged, int& ok);
  // Hands visit each visible entry of the current line-up written as t in
  // mode hm, until visit returns true. -1 when an entry cannot be read, 1 when
  // visit stopped the walk, 0 at its end.
  int ForSameWord(const tagTANGO* t, const tagHYOKIMODE& hm,
                  const std::function<bool(const CTangoInfoEdit&)>& visit);
  int AutoStep(tagDICGET* g, tagIMIGET* imi, bool first);
  // One step of the candidate walk from the walk position: the next visible
  // word whose part of speech need admits and that accept (when given) takes.
  int WalkStep(tagDICGET* g, tagIMIGET* imi, tagCATGET* cat, const tagHYOKIMODE& hm, const uint8_t* need,
               const std::function<bool(const CTangoInfoEdit&)>& accept);
  bool Admitted(uint32_t slot, uint16_t mode) const;
  void DeleteSlot(uint32_t slot);
  // Opening a set that failed: light-close everything, keep the member's error.
  int OpenFailed();
  // Writes an empty user dictionary into slot 15's file, which must not exist yet.
  int RecreateUserDic();
  // Inserts code behind the run that starts at runCode's position.
  bool JoinRun(uint16_t code, uint16_t runCode);
  int FindFile(const unsigned char* name, tagFILEINFO* info);
  // The user dictionary for a change; null with last error 17 when the set has none.
  CDicFileUser* WritableUser();
  // The dictionary objects the members are made of; null when there is no memory.
  virtual CDicFile* NewSystemDic() const;
  virtual CDicFileUser* NewUserDic() const;
  // The user dictionary and the line-up code of a word whose comments change
  // (retried under okurigana mode 3); null with the last error set when either is missing.
  CDicFileUser* FindCmntWord(const tagTANGO* t, const tagCMNTPAC* pac, const CDicProperty& prop, tagHYOKIMODE& hm,
                             uint16_t& code);
  int Register(const tagTANGO* t, const CDicProperty& prop, uint32_t value, const uint8_t* hinsiAnl,
               const tagKGRINF* kugiri, int automatic, bool merge, int last);
  // Learning: the registration of an automatic word, and its move into the store.
  int RegisterAuto(const tagDICGET* g, const CDicProperty& prop, const uint8_t* anl, const tagKGRINF* kugiri);
  int KeepInStore(tagDICGET* g, const uint8_t* anl, const tagKGRINF* kugiri);
  // Category learning: the entry of user entry i (or of code's word) takes the items.
  int LrnCatUser(uint16_t i, uint32_t pos, const uint8_t* reading, const tagGAKTGT* area, const tagGAKINF* items,
                 int pair);
  // The candidate of g->koho in g's reading, for GetKugiriInfo and GetCatExtInfo.
  const CTangoInfoEdit* CandidateOf(tagDICGET* g, const CDicProperty& prop, CTangoInfoEdit& merged, int& ok);
  // Walks the line-up of reading from its start for a word need admits and accept takes.
  int DeliverWord(tagDICGET* g, const CDicProperty& prop, const uint8_t* reading, const uint8_t* need,
                  const std::function<bool(const CTangoInfoEdit&)>& accept);

  CDicFile* m_pDic[kSetSlots];
  uint32_t m_dwUse[kSetSlots];
  int32_t m_nMain;
  uint32_t m_dwFound[kSetSlots];
  CLineupKohoEx m_lineup;
  uint32_t m_dwWalkPos;
  CQiroDicExcept m_except;
  std::unique_ptr<CTmpAuto> m_pTmpAuto;
  uint32_t m_bLrnWrite;
  uint32_t m_bNullUser;
  uint16_t m_wCmntPos;
  CTangoInfoEdit m_work;
  uint32_t m_dwKyokiIndex;
#if QIRO_ENGINE_USER_PATHS
  char m_szFoundPath[kUserPathSize];
#endif
  NSIO_MNG* m_pMng;
  NSIO_FLAG m_nsioFlag;
};

QIRO_ENGINE_NAMESPACE_END
