/*
 * Keeps ordered lists of candidate codes: a fixed array that converts to and from record bytes,
 * and a vector-backed list that can move linked codes as one unit. Searches in both ignore the top
 * two bits, so flags do not hide a code. Deleting in the record list only marks a code, while
 * removing it closes the gap and renumbers higher entries. In the candidate list count_ is the
 * used part and codes_.size() the capacity; Room compares them before a code is added.
 */
#include "records/lineup.h"

#include <algorithm>
#include <cstring>

#include "storage/dicbytes.h"
#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// ---- CLineupInfo -------------------------------------------------------

int CLineupInfo::Add(uint16_t code) {
  if (count_ >= kMax) return 0;
  codes_[count_++] = code;
  return 1;
}

int CLineupInfo::Insert(uint32_t pos, uint16_t code) {
  if (pos > count_ || pos >= kMax) return 0;
  // The count drops before the shift, which keeps the shift inside the array: inserting at 510 in
  // a full list moves code 510 to 511, over the old last code.
  if (count_ == kMax) --count_;  // a full list loses its last code
  std::memmove(codes_ + pos + 1, codes_ + pos, (count_ - pos) * sizeof(uint16_t));
  codes_[pos] = code;
  ++count_;
  return 1;
}

uint32_t CLineupInfo::GetIndex(uint16_t code) const {
  for (uint32_t i = 0; i < count_; ++i)
    if ((codes_[i] & 0x3FFF) == (code & 0x3FFF)) return i;
  return kLineupNone;
}

int CLineupInfo::Move(uint32_t pos, uint16_t code) {
  uint32_t i = GetIndex(code);
  if (i == kLineupNone) return 0;
  if (pos >= count_) pos = count_ - 1;
  if (i > pos)
    std::memmove(codes_ + pos + 1, codes_ + pos, (i - pos) * sizeof(uint16_t));
  else if (i < pos)
    std::memmove(codes_ + i, codes_ + i + 1, (pos - i) * sizeof(uint16_t));
  codes_[pos] = code;
  return 1;
}

int CLineupInfo::Delete(uint16_t code) {
  uint32_t i = GetIndex(code);
  if (i == kLineupNone) return 0;
  codes_[i] |= kLineupDeleted;
  return 1;
}

int CLineupInfo::Undelete(uint16_t code) {
  uint32_t i = GetIndex(code);
  if (i == kLineupNone) return 0;
  codes_[i] &= static_cast<uint16_t>(~kLineupDeleted);
  return 1;
}

int CLineupInfo::Remove(uint16_t code) {
  uint32_t i = GetIndex(code);
  if (i == kLineupNone) return 0;
  std::memmove(codes_ + i, codes_ + i + 1, (count_ - i - 1) * sizeof(uint16_t));
  --count_;
  Renumber(code & 0x3FF);
  return 1;
}

void CLineupInfo::Renumber(uint16_t entry) {
  for (uint32_t k = 0; k < count_; ++k) {
    uint16_t idx = codes_[k] & 0x3FF;
    // Only the low ten bits change: when entry 3 leaves, 0x8005 becomes 0x8004 and stays marked
    // deleted.
    if (idx > entry) codes_[k] = static_cast<uint16_t>((codes_[k] & ~0x3FF) | (idx - 1));
  }
}

uint32_t CLineupInfo::GetData(uint8_t* out) const {
  PutBE16(out, count_);
  for (uint32_t i = 0; i < count_; ++i) PutBE16(out + 2 + 2 * i, codes_[i]);
  return GetDataSize();
}

int CLineupInfo::SetData(const uint8_t* data, uint32_t avail, uint32_t& used) {
  used = 0;
  ByteReader r(data, avail);
  uint32_t n = r.BE16();
  if (!r.ok) return SetError(DERR_NOTDIC);
  if (n > kMax) {
    SetError(DERR_ARG);
    return 0;
  }
  const uint8_t* p = r.Take(2 * n);
  if (!p) return SetError(DERR_NOTDIC);
  // The list is touched only after the count and length checks, so a rejected record leaves the
  // old order in place.
  for (uint32_t i = 0; i < n; ++i) codes_[i] = GetBE16(p + 2 * i);
  count_ = n;
  used = 2 + 2 * n;
  return 1;
}

// ---- candidate lists ---------------------------------------------------

bool CLineupKohoBase::Room() {
  if (count_ < codes_.size()) return true;
  if (!growable_) return false;
  codes_.resize(codes_.size() + CLineupKohoEx::kStep);
  return true;
}

int CLineupKohoBase::Add(uint16_t code) {
  if (!Room()) return 0;
  codes_[count_++] = code;
  return 1;
}

int CLineupKohoBase::Insert(uint32_t pos, uint16_t code) {
  if (pos > count_) return 0;
  if (!Room()) {
    // Only a fixed list gets here. A pos equal to its size has no slot, so the insert is refused
    // before a code is dropped.
    if (pos >= codes_.size()) return 0;
    --count_;  // a full fixed list loses its last code
  }
  std::copy_backward(codes_.begin() + pos, codes_.begin() + count_, codes_.begin() + count_ + 1);
  codes_[pos] = code;
  ++count_;
  return 1;
}

uint32_t CLineupKohoBase::GetIndex(uint16_t code) const {
  for (uint32_t i = 0; i < count_; ++i)
    if ((codes_[i] & 0x3FFF) == (code & 0x3FFF)) return i;
  return kLineupNone;
}

// Moves the run holding `code` so that it starts at `pos`. The run travels
// whole in either direction, so no code is duplicated or lost; a single code
// is written with the value passed in.
int CLineupKohoBase::Move(uint32_t pos, uint16_t code) {
  uint32_t i = GetIndex(code);
  if (i == kLineupNone) return 0;
  uint32_t head = i;
  while (head > 0 && (codes_[head - 1] & kLineupRun)) --head;
  uint32_t last = head;
  while (last + 1 < count_ && (codes_[last] & kLineupRun)) ++last;
  uint32_t n = last - head + 1;
  // pos is the run's start after the move, so it may not exceed count_ - n. In a list of six, a
  // run at 1 and 2 sent to 5 lands at 4 and 5, and codes 3 to 5 slide down to 1.
  if (pos > count_ - n) pos = count_ - n;
  if (pos == head) return 1;
  std::vector<uint16_t> run(codes_.begin() + head, codes_.begin() + last + 1);
  if (n == 1) run[0] = code;
  if (head > pos)
    std::copy_backward(codes_.begin() + pos, codes_.begin() + head, codes_.begin() + last + 1);
  else
    std::copy(codes_.begin() + last + 1, codes_.begin() + pos + n, codes_.begin() + head);
  std::copy(run.begin(), run.end(), codes_.begin() + pos);
  return 1;
}

uint32_t CLineupKohoBase::GetNextIndex(uint32_t pos) const {
  if (pos >= count_) return kLineupNone;
  // Starting anywhere in a run gives the index after its last code. That index equals count_ when
  // the run ends the list.
  while (codes_[pos] & kLineupRun) {
    if (++pos >= count_) return kLineupNone;
  }
  return pos + 1;
}

uint16_t CLineupKohoBase::GetLrnTgt(uint16_t code) const {
  uint32_t i = GetIndex(code);
  if (i == kLineupNone) return 0xFFFF;
  // Walks back to the run's first code, which is returned with its flags: in the run 0x4002,
  // 0x0401, asking for 0x0401 yields 0x4002.
  while (i > 0 && (codes_[i - 1] & kLineupRun)) {
    uint16_t c = codes_[i - 1];
    if (IsUserCode(c) && (i == 1 || !(codes_[i - 2] & kLineupRun))) return c;
    --i;
  }
  return codes_[i];
}

int CLineupKohoBase::AddUserTango(uint16_t userCode, uint16_t code) {
  uint32_t p = GetIndex(code);
  if (p == kLineupNone) return 0;
  // Past the user codes that already follow in code's run; a user code after
  // the run's end is another word.
  while ((codes_[p] & kLineupRun) && p + 1 < count_ && IsUserCode(codes_[p + 1])) ++p;
  if (codes_[p] & kLineupRun) return Insert(p + 1, userCode | kLineupRun);
  // The run ends at p, so p is linked to the new last code: 0x0401 becomes 0x4401. A refused
  // insert undoes the link, or p would announce a successor that does not exist.
  codes_[p] |= kLineupRun;
  if (!Insert(p + 1, userCode)) {
    codes_[p] &= static_cast<uint16_t>(~kLineupRun);
    return 0;
  }
  return 1;
}

int CLineupKoho::Init() {
  count_ = 0;
  std::memset(reading, 0, sizeof reading);
  return 1;
}

int CLineupKohoEx::Init() {
  count_ = 0;
  mode = 0;
  std::memset(reading, 0, sizeof reading);
  return 1;
}

int CLineupKohoEx::Expand() {
  codes_.resize(codes_.size() + kStep);
  return 1;
}

int CLineupKohoEx::Copy(const CLineupKohoEx& o) {
  if (this == &o) return 1;
  // Capacity grows in whole steps and never shrinks: 600 codes give (600 >> 9) + 1 = 2 steps, or
  // 1024 slots.
  if (codes_.size() < o.count_) codes_.resize(((o.count_ >> 9) + 1) * kStep);
  std::memcpy(reading, o.reading, sizeof reading);
  std::copy(o.codes_.begin(), o.codes_.begin() + o.count_, codes_.begin());
  count_ = o.count_;
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
