/*
 * Ties a reading's key, the fixed data of its link entry and its decoded contents into one record.
 * A record is keyed first, its contents are then decoded from a tail buffer or from file bytes,
 * edited through m_cont, and encoded back at m_wContAddr. Edits pass through to m_cont, and those
 * that can alter m_byAppInfo update it here: additions OR bits in, deletions and changes rebuild
 * it. Code that edits through Cont() directly bypasses that update. m_bHasCont tells whether
 * contents have been decoded or set.
 */
#include "records/dicrecord.h"

#include <cstring>
#include <vector>

#include "port/dicerr.h"
#include "storage/diccode.h"
#include "port/dplatform.h"

QIRO_ENGINE_NAMESPACE_BEGIN

CDicRecord::CDicRecord() { Reset(0xFFFF); }

void CDicRecord::Reset(uint16_t link) {
  std::memset(m_byKey, 0, sizeof m_byKey);
  ResetData(link);
}

void CDicRecord::ResetData(uint16_t link) {
  m_wLinkNo = link;
  m_byAppInfo = 0;
  m_byFlag = 0;
  m_wHinOrNo = 0xFFFF;
  m_wContAddr = kNoContAddr;
  m_wLinkContSize = 0;
  m_bHasCont = 0;
  m_cont.Init();
}

// Link number 0 makes IsBtLinkExist() false, while a newly constructed record carries 0xFFFF and
// reports a link.
int CDicRecord::Init() {
  Reset(0);
  return 1;
}

// The scan stops at 33 bytes, so an overlong reading returns 33, which the length checks refuse.
size_t CDicRecord::ReadingLength(const uint8_t* reading) {
  return strnlen(reinterpret_cast<const char*>(reading), kMaxYomiLen + 1);
}

int CDicRecord::SetKey(const uint8_t* reading) {
  if (reading == nullptr) {
    return SetError(DERR_ARG);
  }
  return SetKey(reading, ReadingLength(reading));
}

// A refused length leaves the old key in place. A 32-byte reading puts the end code at index 32,
// and index 33 stays zero. `n` is trusted to be the reading's true length.
int CDicRecord::SetKey(const uint8_t* reading, size_t n) {
  if (n > kMaxYomiLen) {
    return SetError(DERR_READINGLEN);
  }
  // Clearing the whole key takes a few fixed stores; the tail alone would take a call.
  std::memset(m_byKey, 0, kKeySize);
  std::memcpy(m_byKey, reading, n);
  m_byKey[n] = kEndCode;
  return 1;
}

// Unlike SetKey(), a refused reading clears the whole record, so no earlier key survives.
int CDicRecord::InitKey(const uint8_t* reading, size_t n) {
  if (n > kMaxYomiLen) {
    Reset(0);
    return SetError(DERR_READINGLEN);
  }
  ResetData(0);
  return SetKey(reading, n);
}

// For a key stored by SetKey(), `out` needs up to 33 bytes: 32 of reading and the zero.
uint8_t* CDicRecord::GetYomi(uint8_t* out) const {
  if (out == nullptr) return nullptr;
  uint32_t n = 0;
  while (n < kKeySize && m_byKey[n] != 0 && m_byKey[n] != kEndCode) {
    out[n] = m_byKey[n];
    ++n;
  }
  out[n] = 0;
  return out;
}

int CDicRecord::IsSameKey(const uint8_t* reading) const {
  return reading != nullptr && IsSameKey(reading, ReadingLength(reading));
}

// The length is tested before it serves as an index. Requiring the end code at `n` keeps a
// two-byte reading from matching the start of a three-byte key, and a cleared key matches nothing.
int CDicRecord::IsSameKey(const uint8_t* reading, size_t n) const {
  // A key is the reading's bytes then the end code.
  return m_byKey[0] != 0 && n <= kMaxYomiLen && m_byKey[n] == kEndCode && std::memcmp(m_byKey, reading, n) == 0;
}

int CDicRecord::SetCont(const CDicContEdit& cont) {
  if (!m_cont.Copy(cont)) return 0;
  RecalcAppInfo();
  m_bHasCont = 1;
  return 1;
}

// Address and size are added in 32 bits: 0xFFF0 + 0x20 gives 0x10010, where 16 bits would wrap to
// 0x10 and pass the test.
int CDicRecord::SetRecordData(const uint8_t* tail, uint32_t tailSize) {
  // The contents must lie inside the tail's valid bytes.
  if (tail == nullptr || m_wContAddr == kNoContAddr ||
      uint32_t(m_wContAddr) + m_wLinkContSize > tailSize) {
    return SetError(DERR_NOTDIC);
  }
  return SetContData(tail + m_wContAddr, m_wLinkContSize);
}

// Leaves m_byAppInfo as it is, unlike SetOldContData(). The flag is cleared first, so a failed
// decode does not report usable contents.
int CDicRecord::SetContData(const uint8_t* bytes, uint32_t size) {
  uint16_t len = 0;
  m_bHasCont = 0;
  if (!m_cont.SetContData(bytes, len, size)) return 0;
  m_bHasCont = 1;
  return 1;
}

int CDicRecord::GetRecordData(uint8_t* tail, uint32_t tailSize) const {
  const uint32_t size = m_cont.GetSize();
  if (tail == nullptr || m_wContAddr == kNoContAddr || uint32_t(m_wContAddr) + size > tailSize) {
    return SetError(DERR_ARG);
  }
  // Encode into a scratch buffer first so that an encoder that disagrees with
  // its own size never writes past the record's room.
  std::vector<uint8_t> tmp(size + 64u);
  uint16_t len = 0;
  // Encoded length and GetSize() must agree, because the room in the tail was checked against
  // GetSize().
  if (!m_cont.GetContData(tmp.data(), len) || len != size) {
    return SetError(DERR_ARG);
  }
  std::memcpy(tail + m_wContAddr, tmp.data(), len);
  return 1;
}

// ORs the entry's bits in, so bits already set stay; the byte is rebuilt from the contents only
// where RecalcAppInfo() runs.
int CDicRecord::SetTangoInfo(const CTangoInfoEdit& e) {
  if (!m_cont.SetTangoInfo(e)) return 0;
  m_byAppInfo |= e.GetAppInfo();
  return 1;
}

int CDicRecord::SetTangoInfo(const CTangoInfoEdit& e, uint16_t index) {
  if (!m_cont.SetTangoInfo(e, index)) return 0;
  m_byAppInfo |= e.GetAppInfo();
  return 1;
}

int CDicRecord::InsertTangoInfo(const CTangoInfoEdit& e, uint16_t index) {
  if (!m_cont.InsertTangoInfo(e, index)) return 0;
  m_byAppInfo |= e.GetAppInfo();
  return 1;
}

// The byte is rebuilt whatever the result, since a deleted word may have been the last one to need
// a bit.
int CDicRecord::DeleteTango(const tagTANGO* t, const tagHYOKIMODE& mode) {
  int r = m_cont.DeleteTango(t, mode);
  RecalcAppInfo();
  return r;
}

int CDicRecord::ChangeTango(const tagTANGO* oldT, const tagTANGO* newT, const tagHYOKIMODE& mode, uint32_t flags) {
  int r = m_cont.ChangeTango(oldT, newT, mode, flags);
  RecalcAppInfo();
  return r;
}

int CDicRecord::ChgTangoKind(uint16_t index, uint32_t kind) { return m_cont.ChgTangoKind(index, kind); }

int CDicRecord::SetLineupInfo(uint16_t index, uint32_t value) { return m_cont.SetLineupInfo(index, value); }

int CDicRecord::GetKakari(tagDICGET* p, uint16_t index) const { return m_cont.GetKakari(p, index); }

int CDicRecord::GetCmntInfo(uint16_t index, CCmntInfo& cmnt) const { return m_cont.GetCmntInfo(index, cmnt); }

int CDicRecord::LrnKakari(const tagDICGET* p, uint16_t index) {
  if (!m_cont.LrnKakari(p, uint8_t(index))) return 0;
  m_byAppInfo |= 0x01;
  return 1;
}

int CDicRecord::LrnKakari(const tagTANGO* t) {
  if (!m_cont.LrnKakari(t)) return 0;
  m_byAppInfo |= 0x01;
  return 1;
}

// The word is looked up first because m_cont attaches comments by entry index.
int CDicRecord::SetCmntInfo(const tagTANGO* t, const tagHYOKIMODE& mode, const CCmntInfo& cmnt) {
  uint16_t index = 0;
  if (!m_cont.IsSameTangoExist(t, mode, index, 0, nullptr)) {
    return SetError(DERR_NOTFOUND);
  }
  int r = m_cont.SetCmntInfo(index, cmnt);
  RecalcAppInfo();
  return r;
}

int CDicRecord::SetLrnToAppend(uint16_t index, uint32_t value) {
  const CTangoInfoEdit* cur = m_cont.GetTango(index);
  if (cur == nullptr) {
    return SetError(DERR_ARG);
  }
  // Edit a copy and put it back, so that the contents size follows the entry.
  CTangoInfoEdit e;
  if (!e.Copy(*cur) || !e.SetLrnToAppend(value) || !m_cont.SetTangoInfo(e, index)) return 0;
  // Runs only after the edited copy is back in place; an entry marked as deleted becomes live
  // again.
  if (m_cont.IsDeleted(index)) m_cont.SetUndelete(index);
  RecalcAppInfo();
  return 1;
}

int CDicRecord::SetOldContData(const uint8_t* bytes, uint32_t size) {
  uint16_t len = 0;
  int r = m_cont.SetOldContData(bytes, len, size);
  RecalcAppInfo();
  // A failed conversion also withdraws contents held before.
  m_bHasCont = r ? 1 : 0;
  return r;
}

int CDicRecord::IsUserCmntExist(const tagTANGO* t, uint16_t& index, const tagHYOKIMODE& mode) const {
  index = 0;
  if (!m_cont.IsSameTangoExist(t, mode, index, 0, nullptr)) return 0;
  const CTangoInfoEdit* e = m_cont.GetTango(index);
  if (e == nullptr) return 0;
  // With fewer than two part-of-speech numbers there is nothing to tell apart, so 0 is passed;
  // otherwise the word's own number narrows the search.
  uint32_t no = e->Hinsi().GetHinsiCtr(0) < 2 ? 0 : t->hinsiNo;
  return e->IsCmntInfoExist(no);
}

QIRO_ENGINE_NAMESPACE_END
