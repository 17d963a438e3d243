// The user's writable dictionary: a dictionary file with four user areas
// (cancelled co-occurrence pairs, cancelled records, exception cancels and
// analysis learning) and a running time counter that stamps what it learns.
#pragma once
#include <cstdint>

#include "records/cancelbuf.h"
#include "dicfile/dicfile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kUserAreaSize = 1024;

class CDicFileUser : public CDicFile {
 public:
  CDicFileUser(NSIO_MNG* mng, NSIO_FLAG flag);
  ~CDicFileUser() override = default;

  int DicOpen() override;
  int DicClose() override;
  int WriteNewFile(const uint8_t* title, const char16_t* rights, const char16_t* guidance) override;
  int SetBuffer(const uint8_t* buf, uint32_t size3, uint32_t size4, uint32_t size5) override;

  int AppendWord(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg, int checkMax) override;
  int MergeWord(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg, int learn) override;
  int MergeWordLast(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg, const tagCATGET* cat,
                    int learn) override;
  int DeleteWord(const tagTANGO* t, const tagHYOKIMODE& mode) override;
  virtual int AppendWord(const uint8_t* reading, CTangoInfoEdit& e, const tagHYOKIMODE& mode, uint32_t flags);
  virtual int MergeWord(const uint8_t* reading, CTangoInfoEdit& e, const tagHYOKIMODE& mode, uint32_t flags,
                        int learn);

  virtual uint8_t* GetExcCancel();
  virtual int GetKakari(tagDICGET* g, uint16_t n);
  int LrnKakari(const tagDICGET* g, uint16_t n) override;
  int LrnKakari(const tagTANGO* t) override;
  virtual int ChgTimeInfo(uint16_t index);
  virtual int IncTimeInfo(uint32_t& t);
  virtual int GetAnlLearnData(uint8_t* out, uint32_t n);
  virtual int SetAnlLearnData(const uint8_t* in, uint32_t n);
  int ConvertVer(uint32_t, uint32_t);

  int GetCatCancel(const char16_t* a, const char16_t* b, uint8_t kind) override;
  int ReviveCatCancel(const char16_t* a, const char16_t* b, uint8_t kind) override;
  int SetCatCancel(const char16_t* a, const char16_t* b, uint8_t kind) override;
  int SetCatCancelAll(const char16_t* a, const char16_t* b) override;
  int GetRecCancel(const tagRECOUT* rec) override;
  int ReviveRecCancel(const tagRECOUT* rec) override;
  int SetRecCancel(const tagRECOUT* rec, uint32_t keep) override;

  // What registering a word again finds in the user entry that already holds
  // it; the file's registration (AppendTango) and the set's (CDicSet::Register)
  // both decide by it. They differ on purpose in what they do with it: the
  // file acts on the first that holds, in this order, while the set acts on
  // each (what its line-up shows deleted and hidden comes back whole); the
  // file turns a mark into a learnt word of kind 2, and with several parts
  // of speech adds the word as an entry of its own beside the mark, while the
  // set gives the mark the registration's kind and only where it stands alone
  // (not at the head of a run with the system word it copies); the set also
  // undeletes the user entries of a deleted run; and where nothing holds, the
  // file writes nothing, while the set still moves the word to the front with
  // a new time before it reports error 9.
  struct Revival {
    bool hidden = false;   // invisible or colloquial part of speech: shown, with the registration's kind
    bool mark = false;     // left by learning (flag A 0x40): becomes a learnt word
    bool deleted = false;  // deleted in the line-up: undeleted
    // None of them: the word is registered already (error 9).
    bool Any() const { return hidden || mark || deleted; }
  };
  static Revival RevivalOf(const CTangoInfoEdit& e, bool deleted);

  // The exception-cancel list was changed by its users and is written back on close.
  void SetExcCancelChanged() { m_bExcChanged = 1; }
  int IsExcCancelChanged() const { return m_bExcChanged; }
  // The exception-cancel area as held in memory (what DicClose writes back).
  uint8_t* ExcCancelArea() { return m_byExcCancel; }
  CKyokiBuf& KyokiBuf() { return m_kyokiBuf; }
  CRecoverBuf& RecoverBuf() { return m_recoverBuf; }

 protected:
  int IsRightDicFlag(uint32_t flag) const override { return flag == 1; }
  // Directory entry `id` (3 to 6) names a room of its own behind the fixed tables.
  int IsUserEntryValid(uint32_t id) const;
  int LoadUserAreas();
  uint32_t NewTime();
  // Shared by the two registration forms: e is added or replaces its twin.
  int PutEntry(const uint8_t* reading, CTangoInfoEdit& e, const tagHYOKIMODE& mode, uint32_t flags, int merge,
               int learn);
  int AppendTango(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg, int merge, int learn,
                  const tagCATGET* cat);

  CKyokiBuf m_kyokiBuf;
  CRecoverBuf m_recoverBuf;
  uint8_t m_byExcCancel[kUserAreaSize];
  int m_bExcChanged = 0;
  uint8_t m_byAnlLearn[kUserAreaSize];
  int m_bAnlChanged = 0;
};

QIRO_ENGINE_NAMESPACE_END
