// Comments, co-occurrence pairs and category entries held on a word of a
// dictionary file: find the word, change it, write its record back.
#include <cstring>
#include <vector>

#include "records/category.h"
#include "port/dicerr.h"
#include "dicfile/dicfile.h"
#include "port/dplatform.h"

// Each edit below follows one path over the shared m_record: FindTango loads the record of the
// reading and gives the word's index, the entry is changed in memory, m_byAppInfo is taken again
// from the contents, and WriteRecord stores the result. Where a change may stop halfway, the
// record is emptied so that no later look-up answers from it. The two searches walk the file's
// records instead, turn one record into a list image and hand out its rows, a call with mode 2
// going on in the image already made.
QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// The part-of-speech number a comment is kept under: only words with several
// numbers tell them apart.
uint32_t CmntNo(const CTangoInfoEdit& e, const tagTANGO* t) { return e.Hinsi().GetHinsiCtr(0) > 1 ? t->hinsiNo : 0; }

constexpr uint32_t kCatCodeSize = 3;  // category code of one word of a pair
constexpr uint32_t kKyokiWorkSize = 4096;

}  // namespace

int CDicFile::AppendCmnt(const tagTANGO* t, const tagCMNTPAC* pac, const tagHYOKIMODE& mode) {
  if (pac == nullptr) return SetError(DERR_ARG);
  uint16_t i = 0;
  if (!FindTango(t, mode, i)) return 0;
  if (!m_record.Cont().SetCmntInfo(pac, t->hinsiNo, i)) return 0;
  // WriteRecord copies m_byAppInfo into the index tables for readings of one or two bytes, so it
  // has to match the changed contents before the write.
  m_record.m_byAppInfo = m_record.Cont().GetAppInfo();
  return WriteRecord(t->yomi);
}

int CDicFile::DeleteCmnt(const tagTANGO* t, const tagCMNTPAC* pac, const tagHYOKIMODE& mode) {
  if (pac == nullptr) return SetError(DERR_ARG);
  uint16_t i = 0;
  if (!FindTango(t, mode, i)) return 0;
  CDicContEdit& c = m_record.Cont();
  bool any = false;
  for (uint16_t j = i; j < c.GetCount(); ++j) {
    uint16_t k = j;
    // The test can move k on to a later match, and then j itself is not the word. With matches at
    // 2 and 5, j = 3 gives k = 5 and is passed over; j = 5 gives k = 5 and is handled.
    if (!c.IsSameTangoExist(t, mode, k, 1, nullptr) || k != j) continue;
    if (c.IsSameCmntExist(pac, t->hinsiNo, j)) {
      if (!c.DeleteCmntInfo(pac, t->hinsiNo, j)) {
        // Earlier rounds may have deleted comments in memory already. Emptying the record keeps
        // SearchKey from answering with a half-changed one.
        m_record.Init();
        return 0;
      }
      any = true;
    }
  }
  if (!any) return SetError(DERR_NOTFOUND);
  m_record.m_byAppInfo = c.GetAppInfo();
  return WriteRecord(t->yomi);
}

int CDicFile::MergeCmnt(const tagTANGO* t, const tagCMNTPAC* pac, const tagHYOKIMODE& mode) {
  if (pac == nullptr) return SetError(DERR_ARG);
  uint16_t i = 0;
  if (!FindTango(t, mode, i)) return 0;
  CDicContEdit& c = m_record.Cont();
  CTangoInfoEdit copy;
  if (!copy.Copy(*c.GetTango(i))) return 0;
  if (c.IsDeleted(i)) {
    // A word deleted in the line-up comes back without its old user comment.
    copy.DeleteUserCmnt();
    c.SetUndelete(i);
#if QIRO_ENGINE_MERGECMNT_KIND
    if (copy.GetTangoKind() != t->kind) copy.ChgTangoKind(t->kind);
#endif
  }
  if (!copy.SetCmntInfo(pac, CmntNo(copy, t))) {
    m_record.Init();
    return 0;
  }
  // The low ten bits are the entry's index, as in the line-up: 0x405 would give 5, while indexes
  // up to 1023 pass unchanged.
  if (!m_record.SetTangoInfo(copy, uint16_t(i & 0x3FF))) return 0;
  m_record.m_byAppInfo = c.GetAppInfo();
  return WriteRecord(t->yomi);
}

int CDicFile::GetCmnt(const tagTANGO* t, uint32_t first, tagCMNTPAC* out, const tagHYOKIMODE& mode, int& status) {
  status = 0;
  if (out == nullptr) return SetError(DERR_ARG);
  uint16_t i = 0;
  if (!FindTango(t, mode, i)) return 0;
  const CTangoInfoEdit& e = *m_record.Cont().GetTango(i);
  // A first of 0 starts at the word's first comment; another value goes on from the position the
  // object holds, so calls for two words must not be interleaved.
  if (first == 0) m_wCmntPos = 0;
  return e.GetCmntInfo(out, CmntNo(e, t), m_wCmntPos, status, 0);
}

// A co-occurrence pair is kept on the record of its key word, whichever order it
// came in: puts the pair (and copies of its category codes) in key order and
// finds the key word's entry.
int CDicFile::FindKyokiKey(const tagTANGO*& a, const tagTANGO*& b, const uint8_t* catA, const uint8_t* catB,
                           const tagHYOKIMODE& mode, uint8_t* codeA, uint8_t* codeB, uint16_t& i) {
  if (a == nullptr || b == nullptr || catA == nullptr || catB == nullptr) return SetError(DERR_ARG);
  std::memcpy(codeA, catA, kCatCodeSize);
  std::memcpy(codeB, catB, kCatCodeSize);
  // This may exchange a and b, which are the caller's own pointers passed by reference. Afterwards
  // a is the key word, which is why the callers write the record under a->yomi.
  CCatInfo::GetKeyTango(a, b, codeA, codeB);
  return FindTango(a, mode, i);
}

int CDicFile::AppendUserKyoki(const tagTANGO* a, const tagTANGO* b, const uint8_t* catA, const uint8_t* catB,
                              int, const tagHYOKIMODE& mode) {
  uint8_t codeA[kCatCodeSize];
  uint8_t codeB[kCatCodeSize];
  uint16_t i = 0;
  if (!FindKyokiKey(a, b, catA, catB, mode, codeA, codeB, i)) return 0;
  CTangoInfoEdit copy;
  if (!copy.Copy(*m_record.Cont().GetTango(i)) || !copy.AppendCat(a, b, codeA, codeB)) {
    m_record.Init();
    return 0;
  }
  if (!m_record.SetTangoInfo(copy, i)) return 0;
  m_record.m_byAppInfo = m_record.Cont().GetAppInfo();
  return WriteRecord(a->yomi);
}

int CDicFile::DeleteUserKyoki(const tagTANGO* a, const tagTANGO* b, const uint8_t* catA, const uint8_t* catB,
                              const tagHYOKIMODE& mode) {
  uint8_t codeA[kCatCodeSize];
  uint8_t codeB[kCatCodeSize];
  uint16_t i = 0;
  if (!FindKyokiKey(a, b, catA, catB, mode, codeA, codeB, i)) return 0;
  if (!m_record.Cont().DeleteCat(i, a, b, codeA, codeB)) {
    m_record.Init();
    return 0;
  }
  m_record.m_byAppInfo = m_record.Cont().GetAppInfo();
  return WriteRecord(a->yomi);
}

int CDicFile::AppendCatGet(const tagTANGO* t, const tagCATGET* cat, int both, const tagHYOKIMODE& mode) {
  if (cat == nullptr) return SetError(DERR_ARG);
  uint16_t i = 0;
  if (!FindTango(t, mode, i)) return 0;
  CDicContEdit& c = m_record.Cont();
  // When the second merge fails the first is already in memory, so the whole record is dropped
  // rather than left with one of the two.
  if (!c.MergeCat(i, cat, 0x80) || (both && !c.MergeCat(i, cat, 0x40))) {
    m_record.Init();
    return 0;
  }
  m_record.m_byAppInfo = c.GetAppInfo();
  return WriteRecord(t->yomi);
}

int CDicFile::SearchCatGet(tagSRCHPAC* pac, tagTANGO* t, tagCATGET* cat, uint32_t* count, const tagHYOKIMODE& mode,
                           int& status) {
  status = kListEnd;
  if (pac == nullptr || t == nullptr || cat == nullptr) return SetError(DERR_ARG);
  if (pac->mode != 2) {
    // Words of the asked kinds that carry category data.
    uint32_t flags = pac->kind | kListCategory;
    uint32_t progress = 0;
    if (!GetListRecord(pac, flags, &progress, status)) return 0;
    // No record was delivered: the listing ended or only moved to another block. The caller tells
    // these apart by status.
    if (status != kListDelivered) return 1;
    int st = 0;
    if (!MakeListImage(pac->hinsiMask, flags, count, mode, st)) return 0;
  }
  return GetListKyoki(t, cat, status);
}

int CDicFile::SearchUserKyoki(tagSRCHPAC* pac, tagTANGO* a, tagTANGO* b, uint32_t* catA, uint8_t* catKey,
                              uint8_t* catPartner, const tagHYOKIMODE& mode, int& status) {
  status = kListEnd;
  if (pac == nullptr || a == nullptr || b == nullptr || catKey == nullptr || catPartner == nullptr)
    return SetError(DERR_ARG);
  if (pac->mode != 2) {
    uint32_t flags = pac->kind | kListCategory;
    uint32_t progress = 0;
    if (!GetListRecord(pac, flags, &progress, status)) return 0;
    if (status != kListDelivered) return 1;
    int st = 0;
    if (!MakeListImage(pac->hinsiMask, flags, nullptr, mode, st)) return 0;
  }
  std::vector<uint8_t> work(kKyokiWorkSize);
  tagCATGET cat{work.data(), kKyokiWorkSize, 0, 0};
  // The loop ends because GetListKyoki moves one row on at each delivery and reports the end of
  // the image otherwise.
  for (;;) {
    if (!GetListKyoki(a, &cat, status)) return 0;
    if (status != kListDelivered) return 1;
    // Entries that do not convert are passed over; the read position has moved past them.
    uint32_t index = catA ? *catA : 0;
    if (CCatInfo::CnvCatGetToUtCat(&cat, index, a, b, catKey, catPartner, 0)) {
      // The index goes back to the caller only after a conversion that worked, so skipped entries
      // leave it as it was.
      if (catA) *catA = index;
      return 1;
    }
  }
}

QIRO_ENGINE_NAMESPACE_END
