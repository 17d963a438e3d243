// A dictionary file of the current format with everything the engine keeps of
// it in memory: headers, index tables, block index, the current record and the
// current block. Every area is read and written through the edit journal,
// which owns the file (editjournal.h); the object itself moves no byte. This
// header holds what opening, kind detection, search and listing need; editing,
// new files and the other dictionary kinds build on it. This is the engine's
// CDicFile, built into qirovaae and qirovadr.
#pragma once
// The version-10 reader of qirodr0 has classes of the same names (CDicFile,
// CDicOld, CQiroDic in server/qirodr0/v10, namespace v10): no file sees both.
#ifdef QIRO_V10_CLASSES
#error "the version-10 reader's classes of the same names are in sight"
#endif
#define QIRO_ENGINE_CLASSES
#include <cstdint>
#include <memory>
#include <vector>

#include "storage/blockinfo.h"
#include "storage/cmnheader.h"
#include "dicfile/dicblock.h"
#include "dicfile/dicrequest.h"
#include "dicfile/editjournal.h"
#include "storage/diccode.h"
#include "storage/dicheader.h"
#include "records/dicrecord.h"
#include "storage/dictables.h"
#include "records/example.h"
#include "records/listtango.h"
#include "port/qiro_profile.h"
#include "storage/qirofile.h"
#include "records/wordtypes.h"

struct _SYSTEMTIME;

QIRO_ENGINE_NAMESPACE_BEGIN

// Kinds that CheckQiroDic reports.
enum DicKind : int {
  DICKIND_OLD3 = 3,
  DICKIND_OLD5 = 5,
  DICKIND_V9 = 7,
  DICKIND_V9B = 8,
  DICKIND_V11 = 10,
  DICKIND_V13 = 12,
  DICKIND_V13B = 13,
  DICKIND_CUR9 = 14,
  DICKIND_CURRENT = 15,
  DICKIND_RAM = 263,
  DICKIND_ROM = 519,
};

constexpr uint32_t kHinsiMaskSize = 42;  // part-of-speech mask of a listing request
constexpr uint32_t kListBackward = 0x08;  // listing flags
constexpr uint32_t kListUserCmntOnly = 0x10;
constexpr uint32_t kListKugiriOnly = 0x20;
constexpr uint32_t kListCategory = 0x100;

// Listing status values.
constexpr int kListDelivered = 0;
constexpr int kListExhausted = 2;
constexpr int kListNextBlock = 3;
constexpr int kListEnd = -1;

class CDicFile {
 public:
  CDicFile(NSIO_MNG* mng, NSIO_FLAG flag);
  virtual ~CDicFile();
  CDicFile(const CDicFile&) = delete;
  CDicFile& operator=(const CDicFile&) = delete;

  // ---- open, close, kind ----
  virtual int Init();
  virtual int DicOpen();
  virtual int DicClose();
  virtual int DicCloseLite();
  virtual int GetDicTitle(uint8_t* out);
#if QIRO_ENGINE_TITLE_WRITE
  virtual int SetDicTitle(const uint8_t* title);
#endif
  virtual int CheckDic();
  virtual int CheckQiroDic(int* kind, uint32_t* version, uint32_t* userFlag, uint32_t* kindHigh,
                           int* kindLowIncomplete);
  virtual int GetDicGuidance(char16_t* out);
  virtual int GetDicCopyright(char16_t* out);
  virtual int SetOldHeader(CDicHeader13& old);
  virtual int GetCatProNoun(tagPRONOUN* out);
  virtual uint32_t GetBlockKosu() { return m_blockInfo.GetBlockKosu(); }
  virtual uint32_t GetUpdateFlag() { return m_dicHeader.m_dwUpdate; }
  virtual int IsStdSystemDic() { return m_dicHeader.GetROValue(HDR_KINDFLAGS) == 0; }

  static void MemoryRight(uint8_t* data, uint32_t size);
  static void MemoryLeft(uint8_t* data, uint32_t size);

  // ---- search and listing ----
  virtual int ReadBlock(const uint8_t* reading, int load);
  virtual int ReadBlock(CDicBlock& blk, uint32_t no, int load);
  virtual int SearchKey(const uint8_t* reading, int load);
  virtual int GetHinsi(const uint8_t* reading, uint8_t* hinOr, uint32_t& count, int& status);
  virtual int GetCont(const uint8_t* reading, int& status, int load);
  int CompareNextIndex(const uint8_t* reading, uint32_t next) const;
  virtual int SearchWord(tagTANGO* t, uint8_t* out, uint32_t* outLen, int wide, const tagHYOKIMODE& mode,
                         int& status);
  virtual int Search(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, uint32_t* count,
                     uint32_t* progress, const tagHYOKIMODE& mode, int& status);
  virtual int SearchIncludingLearnWord(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, tagCATGET* cat,
                                       uint32_t& flags, uint32_t* count, uint32_t* progress,
                                       const tagHYOKIMODE& mode, int& status);
  virtual int GetListRecord(tagSRCHPAC* pac, uint32_t& flags, uint32_t* progress, int& status);
  int MakeListImage(const uint8_t* hinsiFilter, uint32_t& flags, uint32_t* count, const tagHYOKIMODE& mode,
                    int& status);
  int MakeListImageIncludingLearnWord(const uint8_t* hinsiFilter, uint32_t& flags, uint32_t* count,
                                      const tagHYOKIMODE& mode, int& status);
  int GetListTango(tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, int& status);
  int GetListKyoki(tagTANGO* t, tagCATGET* cat, int& status);
  int GetListTangoInfo(tagTANGO* t, tagKGRINF* kgr, tagCATGET* cat, uint32_t& flags, int& status);
  static void MakeLastYomi(uint8_t* reading);
  virtual int GetYoureiCmntData(tagYOUREICMNTGET* out, uint32_t number, uint32_t nth);

  // ---- editing ----
  virtual int AppendWord(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg, int checkMax);
  virtual int MergeWord(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg, int learn);
  virtual int DeleteWord(const tagTANGO* t, const tagHYOKIMODE& mode);
  virtual int ChangeWord(const tagTANGO* oldT, const tagTANGO* newT, const tagHYOKIMODE& mode);
  virtual int WriteRecord(const uint8_t* reading);
  virtual int AppendRecord(CDicRecord& record);
  virtual int DivideBlock(uint32_t block, int atEnd);
  virtual int ExtendBlock(uint32_t start, uint32_t* next, uint32_t* percent, int& more);
  virtual int GabCollect(uint32_t block, uint32_t* next, int& more);
  virtual int MergeWordLast(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg, const tagCATGET* cat,
                            int learn);

  // ---- new files ----
  // Writes an empty dictionary into the file just created (position 0).
  virtual int WriteNewFile(const uint8_t* title, const char16_t* rights, const char16_t* guidance);

  // ---- user areas and cancels; the plain file has none ----
  virtual int SetBuffer(const uint8_t* buf, uint32_t size3, uint32_t size4, uint32_t size5);
  virtual int GetCatCancel(const char16_t* a, const char16_t* b, uint8_t kind);
  virtual int ReviveCatCancel(const char16_t* a, const char16_t* b, uint8_t kind);
  virtual int SetCatCancel(const char16_t* a, const char16_t* b, uint8_t kind);
  virtual int SetCatCancelAll(const char16_t* a, const char16_t* b);
  virtual int GetRecCancel(const tagRECOUT* rec);
  virtual int ReviveRecCancel(const tagRECOUT* rec);
  virtual int SetRecCancel(const tagRECOUT* rec, uint32_t keep);
  virtual int LrnKakari(const tagDICGET* g, uint16_t n);
  virtual int LrnKakari(const tagTANGO* t);

  // ---- comments, co-occurrence and category entries ----
  virtual int AppendCmnt(const tagTANGO* t, const tagCMNTPAC* pac, const tagHYOKIMODE& mode);
  virtual int DeleteCmnt(const tagTANGO* t, const tagCMNTPAC* pac, const tagHYOKIMODE& mode);
  virtual int MergeCmnt(const tagTANGO* t, const tagCMNTPAC* pac, const tagHYOKIMODE& mode);
  virtual int GetCmnt(const tagTANGO* t, uint32_t first, tagCMNTPAC* out, const tagHYOKIMODE& mode, int& status);
  virtual int AppendUserKyoki(const tagTANGO* a, const tagTANGO* b, const uint8_t* catA, const uint8_t* catB,
                              int flag, const tagHYOKIMODE& mode);
  virtual int DeleteUserKyoki(const tagTANGO* a, const tagTANGO* b, const uint8_t* catA, const uint8_t* catB,
                              const tagHYOKIMODE& mode);
  virtual int SearchUserKyoki(tagSRCHPAC* pac, tagTANGO* a, tagTANGO* b, uint32_t* catA, uint8_t* catKey,
                              uint8_t* catPartner, const tagHYOKIMODE& mode, int& status);
  virtual int AppendCatGet(const tagTANGO* t, const tagCATGET* cat, int both, const tagHYOKIMODE& mode);
  virtual int SearchCatGet(tagSRCHPAC* pac, tagTANGO* t, tagCATGET* cat, uint32_t* count, const tagHYOKIMODE& mode,
                           int& status);

  // ---- the file, by name and handle (its bytes go through the edit journal) ----
  int SetFileName(const unsigned char* name) { return File().SetFileName(name); }
  const unsigned char* GetFileName() const { return File().GetFileName(); }
  // Another mode closes an open file as DicClose does (user areas written,
  // an unfinished new file removed, a batch still open dropped); when that
  // close fails, 0 and the file stays open in its mode.
  int SetOpenMode(uint32_t mode) {
    if (IsOpen() && mode != GetOpenMode() && !DicClose()) return 0;
    return File().SetOpenMode(mode);
  }
  uint32_t GetOpenMode() const { return File().GetOpenMode(); }
  int SetFolderName(const unsigned char* a, const unsigned char* b) { return File().SetFolderName(a, b); }
  int GetFileInfo(tagFILEINFO* out) { return File().GetFileInfo(out); }
  const tagFILEINFO& GetCachedFileInfo() const { return File().GetCachedFileInfo(); }
  bool IsOpen() const { return File().IsOpen(); }
  NSIO_MNG* GetManager() const { return File().GetManager(); }
  NSIO_FLAG GetNsioFlag() const { return File().GetNsioFlag(); }
  const CQiroFileHandle& File() const { return m_edit.File(); }
  // Opening first puts back what an edit a dead writer left holds (editjournal.h, contract 4).
  int Open();
  int Open(const unsigned char* name, uint32_t mode) { return SetFileName(name) && SetOpenMode(mode) && Open(); }
  int Create();
  int CreateNew();
  int Close();
  // Before a file is put under this object's name by any route: what a cut
  // edit left goes back into the file of the name, which stays until it is
  // replaced; an earlier release's journal beside a name with no file goes,
  // durably. A new file a dead writer of this user left goes too. 0 (the file
  // layer's error) when the name's file is held for writing, or an earlier
  // release's journal can be neither put back nor removed. Unless
  // overReaders, also when a reader holds it or it is read-only; a route that
  // puts a new file in its place (a copy) passes true: readers keep the file
  // they opened.
  int SettleName(bool overReaders = false);
  // The file's bytes as this object's edits see them: the edit journal.
  CFileAt& Bytes() { return m_edit; }

  // ---- state ----
  int IsLoaded() const { return m_bLoaded; }
  // Groups the edits that follow into one, kept or dropped whole (editjournal.h).
  // A batch still open when the file is closed, opened or made anew is dropped
  // there: the edits that follow are kept on their own, and its EndBatch
  // answers 0 (DERR_ARG).
  void BeginBatch() { BeginEdit(); }
  int EndBatch(int ok) { return EndEdit(ok); }
  // Whether a failed undo left the file refused until it is opened again (editjournal.h).
  bool IsRefused() const { return m_edit.IsRefused(); }
  // Forgets everything loaded, so that the next open reads the file again.
  void ClearLoaded() {
    m_bLoaded = 0;
    m_block.SetNotLoaded();
  }
  uint16_t GetModeMask() const { return m_wModeMask; }
  void SetModeMask(uint16_t mask) { m_wModeMask = mask; }
  CDicRecord& GetRecord() { return m_record; }
  CDicBlock& GetBlock() { return m_block; }
  const CCmnHeader& GetCmnHeader() const { return m_cmnHeader; }
  const CDicHeader& GetDicHeader() const { return m_dicHeader; }
  const CBlockInfo& GetBlockInfo() const { return m_blockInfo; }
  const CDicCode& GetCode() const { return m_code; }
  const CDicNion& GetNion() const { return m_nion; }
  // The reading at which the listing walk stands.
  const uint8_t* GetListKey() const { return m_byListKey; }
  uint32_t GetListBlock() const { return m_dwListBlock; }

 protected:
  // Editing helpers.
  int AppendWordEnd(const uint8_t* reading);
  // A change of a word to another reading: append, carry the user comment, delete.
  int ChangeAcross(const tagTANGO* oldT, const tagTANGO* newT, const tagHYOKIMODE& mode);
  int SearchBlock(uint8_t* key, CDicRecord& record, int first);
  // ReadBlock(reading, load) without the virtual call: the look-ups' way in.
  int HoldBlockOf(const uint8_t* reading, int load, bool whole = false);
  // Whether the current record is the reading's (len bytes) with its link, in
  // the block that a look-up of the reading holds.
  bool HoldsRecordOf(const uint8_t* reading, size_t len) const;
  // The held block's search for the record's whole key (found: 1 or 0); the
  // block's hash of readings, once built, is counted in the cache's budget.
  int SearchWholeKey(int& found, int load);
  int RemakeBlockIndex(uint32_t block, const uint8_t* prevReading, const uint8_t* splitReading, CDicBlock& left,
                       CDicBlock& right);
  uint32_t GetDiskSpace();
  int MoveTopBlocks();
  // Steps 1-4 of a record write; divideAtEnd chooses how a full block splits.
  int PutRecord(CDicRecord& record, const uint8_t* reading, int divideAtEnd);
  // Grows the tables in front of the block area until `size` bytes fit in table `id`.
  int MakeRoom(uint32_t size, uint32_t id);
  // After a failed write nothing in memory is trusted: the next operation reads the file again.
  int WriteFailed();
  // After an edit that never reached the file: blocks read while it ran may
  // hold its bytes, so none of this file's stays shared, and nothing in memory
  // is trusted (WriteFailed).
  void ForgetEdit();
  // Drops an edit still open (a batch) before the file is closed, opened or
  // made anew, or before a close writes the user areas (editjournal.h, contract 6).
  void DropOpenEdit();
  // Writes the first-sound, two-sound, order and block index tables and the header.
  int WriteIndexTables(const uint8_t* reading);
  // Finds the record of t's reading and t in it (the common frame of annotation edits).
  int FindTango(const tagTANGO* t, const tagHYOKIMODE& mode, uint16_t& index);
  int FindKyokiKey(const tagTANGO*& a, const tagTANGO*& b, const uint8_t* catA, const uint8_t* catB,
                   const tagHYOKIMODE& mode, uint8_t* codeA, uint8_t* codeB, uint16_t& i);
  // New-file writing: today's date, and the shared writer.
  virtual void GetToday(_SYSTEMTIME* st);
  int WriteNewDic(const uint8_t* title, const char16_t* rights, const char16_t* guidance, int user, uint16_t kindFlags);
  // Title area: at most 64 bytes, never cutting a double-byte character.
  static void CutTitle(const uint8_t* title, uint8_t* area64);

  // Reads and checks every table of an opened file; the last error says why not.
  int LoadTables();
  // Takes the open file's stamp and makes it the one the shared blocks belong to.
  void TakeStamp();
  // Whether the open file still has the stamp the tables were read with. A file
  // whose route gives no stamp counts as unchanged here: the path check decides.
  bool IsStampCurrent();
  // IsStampCurrent, asked once per request (dicfile/dicrequest.h).
  bool IsUnchanged();
  // After this object's own edit: the shared blocks it did not touch move to the new stamp.
  void RestampAfterEdit();
  // The dictionary flag (header value 23) this kind of object opens: 0, system.
  virtual int IsRightDicFlag(uint32_t flag) const { return flag == 0; }
  int ReadTextArea(uint32_t offset, uint8_t* buf, uint32_t size);
  uint32_t ListProgress() const;
  int AddListEntries(const CTangoInfoEdit& e, const uint8_t* hinsiFilter, uint32_t flags,
                     const tagHYOKIMODE& mode, bool includeDeleted, bool withSysCmnt);
  void FilterListImage(uint32_t flags, uint32_t* count);
  int BeginListImage(const uint8_t* hinsiFilter, uint8_t* yomi, int& status);
  // Whether entry i of a record goes into a list image at all (before its parts of speech are filtered).
  bool IsListed(const CDicContEdit& c, uint32_t i, const uint8_t* yomi, uint32_t flags,
                const tagHYOKIMODE& mode) const;

  CQiroFileHandle& File() { return m_edit.File(); }
  // Each write of the file's bytes (n at pos), before the journal takes it: a
  // subclass may count or refuse it (0, with the last error set).
  virtual int Writing(uint32_t pos, uint32_t n) {
    (void)pos;
    (void)n;
    return 1;
  }
  int GetStamp(tagFILESTAMP* out) { return File().GetStamp(out); }
  int GetFileId(uint64_t* dev, uint64_t* ino) { return File().GetFileId(dev, ino); }
  int RemoveFile(const unsigned char* name) { return File().RemoveFile(name); }
  int RenameFile(const unsigned char* from, const unsigned char* to, int replace = 1) {
    return File().RenameFile(from, to, replace);
  }
  int FlushDirectory() { return File().FlushDirectory(); }

  // The file and its edit journal, through which every byte of it goes.
  CEditJournal m_edit;
  int m_bLoaded;
  CCmnHeader m_cmnHeader;
  CDicHeader m_dicHeader;
  CDicIchion m_ichion;
  CDicCode m_code;
  CDicHinOrTbl m_hinOr;
  CBlockInfo m_blockInfo;
  CDicNion m_nion;
  CYoureiData m_yourei;
  CDicRecord m_record;
  CDicBlock m_block;
  uint16_t m_wCmntPos;
  uint16_t m_wModeMask;
  // Listing state.
  uint8_t m_byListKey[kKeySize + 2];
  uint32_t m_dwListBlock;
  uint32_t m_dwListFirst;
  uint32_t m_dwListLast;
  int m_bListRestart;
  uint32_t m_dwListPos;
  std::unique_ptr<CListTango> m_pListImage;

  // Starts (or nests into) an edit; EndEdit(ok) keeps or undoes its writes,
  // and after an undone edit reads the tables again.
  void BeginEdit();
  int EndEdit(int ok);
  // Just before the outermost edit commits: gives the journal the old bytes of
  // the block the edit began with.
  void PrepareCommit();
  // An edit in progress; one that an exception leaves is undone.
  class EditScope {
   public:
    explicit EditScope(CDicFile& f) : m_f(f) { f.BeginEdit(); }
    ~EditScope() {
      if (m_bDone) return;
      try {
        m_f.EndEdit(0);
      } catch (...) {
      }
    }
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;
    int End(int ok) {
      m_bDone = true;
      return m_f.EndEdit(ok);
    }

   private:
    CDicFile& m_f;
    bool m_bDone = false;
  };
  // Number of times the tables were read from the file.
  uint32_t m_dwLoadCount = 0;
  // The file's stamp when the tables were read (m_bStamped: there is one).
  tagFILESTAMP m_stamp{};
  bool m_bStamped = false;
  CRequestCheck m_check;
  // Images of blocks this object used, by block number, with the entry they
  // were read for; each good while the cache's generation stays where it was
  // when it was kept.
  struct RecentBlock {
    std::weak_ptr<const CBlockImage> image;
    uint64_t generation = 0;
    uint32_t address = 0;
    uint16_t bc = 0, link = 0, tail = 0;
    // Where the image's hash of readings keeps its slots, once it has one: a
    // whole-reading look-up fetches its slot while the image is being reached.
    const uint8_t* slots = nullptr;
    uint32_t slotCount = 0;
    uint32_t prefixLen = 0;
  };
  std::vector<RecentBlock> m_recent;
  // The block held when the outermost edit began, as the shared cache had it:
  // the file's bytes at its entry until the edit commits. m_editOld holds
  // them as the file does, for the journal.
  std::shared_ptr<const CBlockImage> m_pEditBase;
  tagBLOCKTBL m_editBaseEntry{};
  std::vector<uint8_t> m_editOld;
  // A new file is written under a temporary name until it is whole; an
  // exclusive one (m_bNoReplace) then takes its name only while it is free.
  int StartNewFile(bool exclusive);
  int PutNewFileInPlace();
  // Removes this user's temporary files beside the name that no writer holds
  // (a dead writer's new file), of this release or an earlier one.
  void RemoveDeadNewFiles();
  // Where the dictionary's used area ends: its last table or the block
  // area's closing entry, whichever lies further (the tables loaded).
  uint32_t UsedEnd() const;
  bool m_bNewFile = false;
  bool m_bNoReplace = false;
  bool m_bReplaces = false;  // the name held a file when the new one was begun
  unsigned char m_szFinalName[kFileNameSize] = {};
};

QIRO_ENGINE_NAMESPACE_END
