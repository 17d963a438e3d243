/*
 * Keeps two fixed-size tables of cancelled items in their stored byte form, so loading and writing
 * copy the block whole and searches walk the raw bytes. The pair table is a packed list, newest
 * first, whose tail falls off when it is full; the record table is a ring of equal slots that
 * overwrites its oldest. Reviving edits an entry in place and never shortens a table. Storing,
 * reviving and repairing raise the change flag. Init or Load must come before entries can be
 * stored.
 */
#include "records/cancelbuf.h"

#include <algorithm>
#include <cstring>

#include "byteorder.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

constexpr uint32_t kEntryStart = 2;

// Clears a table whose marker is wrong; true when it was cleared.
bool CheckMarker(uint8_t* t) {
  if (t[0] == kCancelMarker) return false;
  std::memset(t, 0, kCancelTableSize);
  t[0] = kCancelMarker;
  return true;
}

}  // namespace

// ---- CKyokiBuf -------------------------------------------------------------

int CKyokiBuf::Init() {
  if (m_pData) return 1;
  if (!AllocData(kCancelTableSize)) return 0;
  m_pData[0] = kCancelMarker;
  return 1;
}

int CKyokiBuf::Load(const uint8_t* data, uint32_t size) {
  if (!m_pData && !AllocData(kCancelTableSize)) return 0;
  std::memset(m_pData, 0, kCancelTableSize);
  if (data) std::memcpy(m_pData, data, std::min(size, kCancelTableSize));
  if (CheckMarker(m_pData)) SetChgFlag();
  return 1;
}

// Reading goes through a local buffer, so a failed read leaves the held table untouched. A size of
// 0 reads nothing and ends in a fresh table marked as changed.
int CKyokiBuf::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  uint8_t tmp[kCancelTableSize] = {};
  uint32_t n = std::min(size, kCancelTableSize);
  if (n && !file.ReadAt(offset, tmp, n)) return 0;
  return Load(tmp, n);
}

int CKyokiBuf::Write(CFileAt& file, uint32_t offset, uint32_t size) { return CDicTable::Write(file, offset, size); }

// Entries are stored with their words sorted, so the caller's order survives only in the choice of
// bits: 0x50 for sorted order, 0xA0 for reversed. Kind 1 sets both bits of a direction but checks
// the upper one alone. A sorted pair set with kind 2 holds 0x10 and does not answer a kind 1 check
// (0x40); set with kind 1 it holds 0x50 and answers both.
uint16_t CKyokiBuf::CatStateToWState(const char16_t* first, const char16_t* second, uint32_t kind, int check) {
  bool greater = CompareKeys(first, second) > 0;
  if (check) {
    if (kind == 1) return greater ? 0x80 : 0x40;
    return greater ? 0x20 : 0x10;
  }
  if (kind == 1) return greater ? 0xA0 : 0x50;
  if (kind == 2) return greater ? 0x20 : 0x10;
  return 0;
}

// An entry is a length, the smaller word, a zero unit, the larger word and a 16-bit state. The
// length leaves out its own two bytes: words of 2 and 3 units give 14, so the entry takes 16 bytes
// and its state sits at p + 14. Words are big-endian, length and state little-endian.
uint32_t CKyokiBuf::Find(const char16_t* first, const char16_t* second) const {
  if (!m_pData || !first || !second) return 0;
  const char16_t* a = first;
  const char16_t* b = second;
  if (CompareKeys(a, b) > 0) std::swap(a, b);
  uint32_t ua = KeyLength(a, kCancelTableSize), ub = KeyLength(b, kCancelTableSize);
  uint32_t want = 2 * (ua + ub) + 4;
  uint32_t p = kEntryStart;
  while (p < kCancelTableSize - 2) {
    uint32_t l = GetLE16(m_pData + p);
    // A zero length is the unused tail; a length that runs past the table belongs to an entry
    // NewCatLrn pushed partly off the end. Either one ends the list.
    if (l == 0 || p + l + 2 > kCancelTableSize) break;
    if (l == want) {
      const uint8_t* w = m_pData + p + 2;
      bool same = true;
      for (uint32_t i = 0; i < ua && same; ++i) same = GetBE16(w + 2 * i) == a[i];
      // Equal lengths do not mean equal words: "ab" with "c" and "a" with "bc" both give 10. The
      // zero unit tells them apart.
      same = same && GetBE16(w + 2 * ua) == 0;
      for (uint32_t i = 0; i < ub && same; ++i) same = GetBE16(w + 2 * (ua + 1) + 2 * i) == b[i];
      if (same) return p;
    }
    p += l + 2;
  }
  return 0;
}

// With statePtr the answer is mere presence, whatever the bits, so an entry whose bits were
// revived is found too and kind plays no part. The pointer leads into the table and goes stale
// once NewCatLrn shifts the entries.
int CKyokiBuf::SearchCatLrn(const char16_t* first, const char16_t* second, uint32_t kind, uint8_t** statePtr) {
  uint32_t p = Find(first, second);
  if (!p) return 0;
  uint8_t* st = m_pData + p + GetLE16(m_pData + p);
  if (statePtr) {
    *statePtr = st;
    return 1;
  }
  return (GetLE16(st) & CatStateToWState(first, second, kind, 1)) ? 1 : 0;
}

int CKyokiBuf::NewCatLrn(const char16_t* first, const char16_t* second, uint16_t state) {
  if (!m_pData || !first || !second) return 0;
  const char16_t* a = first;
  const char16_t* b = second;
  if (CompareKeys(a, b) > 0) std::swap(a, b);
  uint32_t ua = KeyLength(a, kCancelTableSize), ub = KeyLength(b, kCancelTableSize);
  uint32_t l = 2 * (ua + ub) + 4;
  if (l + 2 > kCancelTableSize - kEntryStart) return 0;
  uint8_t* base = m_pData + kEntryStart;
  // The new entry goes in front; the shift lets the oldest bytes drop off the end.
  std::memmove(base + l + 2, base, kCancelTableSize - kEntryStart - (l + 2));
  PutLE16(base, l);
  uint8_t* w = base + 2;
  for (uint32_t i = 0; i < ua; ++i, w += 2) PutBE16(w, a[i]);
  PutBE16(w, 0);
  w += 2;
  for (uint32_t i = 0; i < ub; ++i, w += 2) PutBE16(w, b[i]);
  PutLE16(w, state);
  SetChgFlag();
  return 1;
}

int CKyokiBuf::SetCatLrn(const char16_t* first, const char16_t* second, uint32_t kind) {
  if (!first || !second) return 0;
  uint16_t bits = CatStateToWState(first, second, kind, 0);
  if (!bits) return 0;
  uint8_t* st = nullptr;
  if (SearchCatLrn(first, second, kind, &st)) {
    uint32_t v = GetLE16(st) | bits;
    if (v != GetLE16(st)) {
      PutLE16(st, v);
      SetChgFlag();
    }
    return 1;
  }
  return NewCatLrn(first, second, bits);
}

int CKyokiBuf::SetCatLrnAll(const char16_t* first, const char16_t* second) {
  if (!first || !second) return 1;
  uint8_t* st = nullptr;
  if (SearchCatLrn(first, second, 0, &st)) {
    if ((GetLE16(st) | 0xF0) != GetLE16(st)) {
      PutLE16(st, GetLE16(st) | 0xF0);
      SetChgFlag();
    }
    return 1;
  }
  NewCatLrn(first, second, 0xF0);
  return 1;
}

int CKyokiBuf::ReviveCatLrn(const char16_t* first, const char16_t* second, uint32_t kind) {
  uint8_t* st = nullptr;
  if (!SearchCatLrn(first, second, kind, &st)) return 0;
  // The entry stays even when no bit is left: 0x50 revived with kind 2 becomes 0x40, with kind 1
  // it becomes 0. SetCatLrn later finds and reuses it.
  uint32_t v = GetLE16(st) & ~uint32_t(CatStateToWState(first, second, kind, 0));
  if (v != GetLE16(st)) {
    PutLE16(st, v);
    SetChgFlag();
  }
  return 1;
}

// ---- CRecoverBuf -----------------------------------------------------------

int CRecoverBuf::Init() {
  if (!m_pData && !AllocData(kCancelTableSize)) return 0;
  std::memset(m_pData, 0, kCancelTableSize);
  m_pData[0] = kCancelMarker;
  pos_ = 0;
  slots_ = std::min<uint32_t>((kCancelTableSize - kEntryStart) / kSlotSize, 255);
  return 1;
}

int CRecoverBuf::Load(const uint8_t* data, uint32_t size) {
  if (!m_pData && !AllocData(kCancelTableSize)) return 0;
  std::memset(m_pData, 0, kCancelTableSize);
  if (data) std::memcpy(m_pData, data, std::min(size, kCancelTableSize));
  slots_ = std::min<uint32_t>((kCancelTableSize - kEntryStart) / kSlotSize, 255);
  pos_ = m_pData[1];
  if (CheckMarker(m_pData)) {
    pos_ = 0;
    SetChgFlag();
  }
  // A position from the file beyond the ring starts it again at slot 0.
  if (pos_ >= slots_) pos_ = 0;
  return 1;
}

int CRecoverBuf::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  uint8_t tmp[kCancelTableSize] = {};
  uint32_t n = std::min(size, kCancelTableSize);
  if (n && !file.ReadAt(offset, tmp, n)) return 0;
  return Load(tmp, n);
}

void CRecoverBuf::StorePosition() {
  if (m_pData) m_pData[1] = static_cast<uint8_t>(pos_ > slots_ || pos_ >= 256 ? 0 : pos_);
}

int CRecoverBuf::Write(CFileAt& file, uint32_t offset, uint32_t size) {
  StorePosition();
  return CDicTable::Write(file, offset, size);
}

void CRecoverBuf::SetRecOutData(uint8_t* slot, const tagRECOUT* rec) {
  // The zero fill lets searches compare all ten bytes, since kinds other than 5 leave the last
  // four unset.
  std::memset(slot, 0, kSlotSize);
  slot[0] = static_cast<uint8_t>(rec->kind);
  slot[1] = static_cast<uint8_t>(rec->second);
  // The caller's record holds the values at byte offsets 8, 11, 14 and 17.
  std::memcpy(slot + 2, rec->data + 0, 2);
  std::memcpy(slot + 4, rec->data + 3, 2);
  if (rec->kind == 5) {
    std::memcpy(slot + 6, rec->data + 6, 2);
    std::memcpy(slot + 8, rec->data + 9, 2);
  }
}

void CRecoverBuf::SetRecOut(const tagRECOUT* rec) {
  if (!m_pData || !rec) return;
  if (pos_ >= slots_) pos_ = 0;
  SetRecOutData(m_pData + kEntryStart + pos_ * kSlotSize, rec);
  if (++pos_ >= slots_) pos_ = 0;
  SetChgFlag();
}

uint32_t CRecoverBuf::SearchRecOutPos(const tagRECOUT* rec) const {
  if (!m_pData || !rec) return 0xFFFFFFFFu;
  uint8_t want[kSlotSize];
  SetRecOutData(want, rec);
  auto slot = [&](uint32_t i) { return m_pData + kEntryStart + i * kSlotSize; };
  // pos_ is the next slot to write, so the search runs newest first: with pos_ 3 it tries 2, 1, 0
  // and then 101 down to 3. A nonzero first byte in the last slot shows that the ring has been
  // filled once.
  uint32_t pos = std::min(pos_, slots_);
  for (uint32_t i = pos; i-- > 0;)
    if (std::memcmp(slot(i), want, kSlotSize) == 0) return i;
  if (slot(slots_ - 1)[0] != 0) {
    for (uint32_t i = slots_; i-- > pos;)
      if (std::memcmp(slot(i), want, kSlotSize) == 0) return i;
  }
  return 0xFFFFFFFFu;
}

int CRecoverBuf::SearchRecOut(const tagRECOUT* rec) const {
  return m_pData && SearchRecOutPos(rec) != 0xFFFFFFFFu ? 1 : 0;
}

int CRecoverBuf::SearchRecOutRevive(const tagRECOUT* rec) {
  uint32_t i = SearchRecOutPos(rec);
  if (!m_pData || i == 0xFFFFFFFFu) return 0;
  // 0xFF stops the slot from matching its record, and being nonzero it still marks the last slot
  // as used. An older duplicate stays in force.
  m_pData[kEntryStart + i * kSlotSize] = 0xFF;
  SetChgFlag();
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
