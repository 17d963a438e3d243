// The record of one reading: its key, the fixed data of its link entry and
// its contents. The application-info byte is kept in step with the contents.
#pragma once
#include <cstddef>
#include <cstdint>

#include "records/comment.h"
#include "records/reccontents.h"
#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kMaxYomiLen = 32;      // reading bytes of a key
constexpr uint32_t kKeySize = 34;         // reading, end code, terminator
constexpr uint16_t kNoContAddr = 0xFFFF;  // contents not placed yet

class CDicRecord {
 public:
  CDicRecord();
  CDicRecord(const CDicRecord&) = delete;
  CDicRecord& operator=(const CDicRecord&) = delete;

  int Init();
  int SetKey(const uint8_t* reading);
  uint8_t* GetYomi(uint8_t* out) const;
  int IsSameKey(const uint8_t* reading) const;
  // The reading's length up to kMaxYomiLen + 1 (longer ones are refused), for
  // the two calls below on a reading known not to be null.
  static size_t ReadingLength(const uint8_t* reading);
  int SetKey(const uint8_t* reading, size_t length);
  // Init and SetKey(reading, length) in one step: the key is cleared once.
  int InitKey(const uint8_t* reading, size_t length);
  int IsSameKey(const uint8_t* reading, size_t length) const;
  int IsBtLinkExist() const { return m_wLinkNo != 0; }

  int SetCont(const CDicContEdit& cont);
  // Decodes the contents at the record's contents address in a tail buffer
  // holding `tailSize` valid bytes.
  int SetRecordData(const uint8_t* tail, uint32_t tailSize);
  // Decodes contents read from the file (the link entry's contents size bytes).
  int SetContData(const uint8_t* bytes, uint32_t size);
  // Encodes the contents into a tail buffer of `tailSize` bytes at the contents address.
  int GetRecordData(uint8_t* tail, uint32_t tailSize) const;

  int SetTangoInfo(const CTangoInfoEdit& e);
  int SetTangoInfo(const CTangoInfoEdit& e, uint16_t index);
  int InsertTangoInfo(const CTangoInfoEdit& e, uint16_t index);
  int DeleteTango(const tagTANGO* t, const tagHYOKIMODE& mode);
  int ChangeTango(const tagTANGO* oldT, const tagTANGO* newT, const tagHYOKIMODE& mode, uint32_t flags);
  int ChgTangoKind(uint16_t index, uint32_t kind);
  int SetLineupInfo(uint16_t index, uint32_t value);
  int GetKakari(tagDICGET* p, uint16_t index) const;
  int GetCmntInfo(uint16_t index, CCmntInfo& cmnt) const;
  int LrnKakari(const tagDICGET* p, uint16_t index);
  int LrnKakari(const tagTANGO* t);
  int SetCmntInfo(const tagTANGO* t, const tagHYOKIMODE& mode, const CCmntInfo& cmnt);
  int SetLrnToAppend(uint16_t index, uint32_t value);
  int SetOldContData(const uint8_t* bytes, uint32_t size);
  int IsUserCmntExist(const tagTANGO* t, uint16_t& index, const tagHYOKIMODE& mode) const;

  const uint8_t* GetKey() const { return m_byKey; }
  CDicContEdit& Cont() { return m_cont; }
  const CDicContEdit& Cont() const { return m_cont; }
  // Size of the encoded contents, as the link entry stores it.
  uint16_t GetContSize() const { return m_cont.GetSize(); }
  // The contents have been decoded or set since the record was keyed.
  int HasCont() const { return m_bHasCont; }

  uint8_t m_byKey[kKeySize];
  uint16_t m_wLinkNo;
  uint8_t m_byAppInfo;
  uint8_t m_byFlag;
  uint16_t m_wHinOrNo;
  uint16_t m_wContAddr;
  // Contents size of the link entry the record was read from; the contents
  // themselves are decoded later, from the tail or the file.
  uint16_t m_wLinkContSize;

 private:
  int m_bHasCont = 0;
  void Reset(uint16_t link);
  // Reset of everything but the key.
  void ResetData(uint16_t link);
  void RecalcAppInfo() { m_byAppInfo = m_cont.GetAppInfo(); }

  CDicContEdit m_cont;
};

QIRO_ENGINE_NAMESPACE_END
