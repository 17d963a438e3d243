// Candidate order of one reading: edits that keep runs of the same word
// together.
#include "records/v10records.h"

#include <algorithm>
#include <vector>

namespace v10 {

void CLineupInfo::Init() {
  count_ = 0;
  codes_.fill(0);
}

// Masks off the link and deleted flags. Position count_ reads as 0, an end mark, while anything
// beyond it gives 0xFFFF.
uint16_t CLineupInfo::GetTangoNo(uint32_t pos) const {
  if (pos > count_) return 0xFFFF;
  if (pos == count_) return 0;
  return codes_[pos] & kCodeMask;
}

bool CLineupInfo::AddTangoNo(uint16_t code) {
  if (count_ >= kMax) {
    // The entry that would have followed is refused, so the last one must not link to it; a run
    // has to end inside the array.
    codes_[kMax - 1] &= uint16_t(~kLink);
    return false;
  }
  codes_[count_++] = code;
  return true;
}

// kLink on an entry says the next entry belongs to the same run, so the walk goes back while the
// predecessor carries it.
uint32_t CLineupInfo::RunHead(uint32_t pos) const {
  while (pos > 0 && pos <= count_ && (codes_[pos - 1] & kLink)) --pos;
  return pos;
}

bool CLineupInfo::InsertTangoNo(uint32_t pos, uint16_t code) {
  if (pos > count_) return false;
  // A full list gives up its last entry to make room; the new last entry loses its link, and pos
  // is pulled back to stay within the list.
  if (count_ == kMax) {
    --count_;
    codes_[count_] = 0;
    if (count_ > 0) codes_[count_ - 1] &= uint16_t(~kLink);
    if (pos > count_) pos = count_;
  }
  // Never split a run: a point inside one moves back to its head.
  if (pos < count_ && pos > 0 && (codes_[pos - 1] & kLink)) pos = RunHead(pos);
  std::copy_backward(codes_.begin() + pos, codes_.begin() + count_, codes_.begin() + count_ + 1);
  codes_[pos] = code;
  ++count_;
  return true;
}

bool CLineupInfo::ExchangeTangoNo(uint32_t pos, uint16_t code) {
  uint32_t at = kNone;
  for (uint32_t i = 0; i < count_; ++i) {
    if ((codes_[i] & kCodeMask) == (code & kCodeMask)) {
      at = i;
      break;
    }
  }
  if (at == kNone || pos > at) return false;
  // The whole run moves, not just the matching entry. With pos 1, head 3 and end 5, entries 1 and
  // 2 shift to 3 and 4, and the saved run lands at 1 and 2.
  uint32_t head = RunHead(at), end = GetNextIndex(head);
  if (pos >= head) return true;  // already there
  std::vector<uint16_t> run(codes_.begin() + head, codes_.begin() + end);
  std::copy_backward(codes_.begin() + pos, codes_.begin() + head, codes_.begin() + end);
  std::copy(run.begin(), run.end(), codes_.begin() + pos);
  return true;
}

bool CLineupInfo::DeleteTangoNo(uint32_t pos) {
  if (pos >= count_) return false;
  // Removing the last entry of a run makes its predecessor the new end. Without clearing that
  // link, the next word would join the run.
  if (pos > 0 && (codes_[pos - 1] & kLink) && !(codes_[pos] & kLink))
    codes_[pos - 1] &= uint16_t(~kLink);
  std::copy(codes_.begin() + pos + 1, codes_.begin() + count_, codes_.begin() + pos);
  codes_[--count_] = 0;
  return true;
}

bool CLineupInfo::DeleteTango(uint16_t code) {
  uint32_t pos = SearchLineupIndex(code);
  if (pos == kNone) return false;
  // Entries are only flagged and keep their places, so ReviveTango can bring them back.
  for (uint32_t end = GetNextIndex(pos); pos < end; ++pos) codes_[pos] |= kDeleted;
  return true;
}

bool CLineupInfo::ReviveTango(uint32_t pos) {
  if (pos >= count_) return false;
  for (uint32_t end = GetNextIndex(pos); pos < end; ++pos) codes_[pos] &= uint16_t(~kDeleted);
  return true;
}

// Skips deleted entries; a match inside a run yields the run's head, not its own position.
uint32_t CLineupInfo::SearchLineupIndex(uint16_t code) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (!(codes_[i] & kDeleted) && (codes_[i] & kCodeMask) == (code & kCodeMask)) return RunHead(i);
  }
  return kNone;
}

uint32_t CLineupInfo::GetNextIndex(uint32_t pos) const {
  while (pos < count_ && (codes_[pos] & kLink)) ++pos;
  return std::min(pos + 1, count_);
}

void CLineupInfo::AddIlligalTango(uint16_t dic, uint16_t count) {
  std::vector<bool> have(count, false);
  for (uint32_t i = 0; i < count_; ++i) {
    if (DicOf(codes_[i]) == dic && IndexOf(codes_[i]) < count) have[IndexOf(codes_[i])] = true;
  }
  for (uint32_t k = 0; k < count; ++k)
    if (!have[k] && !AddTangoNo(Code(dic, k))) return;
}

void CLineupInfo::DeleteIlligalTango(uint16_t dic, uint16_t count) {
  // Runs backwards because DeleteTangoNo shifts later entries down. With count 3, indexes 0 to 2
  // stay.
  for (uint32_t i = count_; i-- > 0;)
    if (DicOf(codes_[i]) == dic && IndexOf(codes_[i]) >= count) DeleteTangoNo(i);
}

void CLineupInfo::ClearNoDicInfo(uint16_t dic) {
  for (uint32_t i = count_; i-- > 0;)
    if (DicOf(codes_[i]) == dic) DeleteTangoNo(i);
}

bool CLineupInfo::IsSysTangoInUserDic(uint16_t* code, uint32_t dicIndex) const {
  // Starts at 1 because a match needs a linked predecessor. The first such match decides the
  // result.
  for (uint32_t i = 1; i < count_; ++i) {
    if ((codes_[i] & kCodeMask) != (*code & kCodeMask) || !(codes_[i - 1] & kLink)) continue;
    uint32_t head = RunHead(i);
    if (DicOf(codes_[head]) == dicIndex + 1) {
      *code = codes_[head] & kCodeMask;
      return true;
    }
    return false;
  }
  return false;
}

bool CLineupInfo::IsOneDicTango(uint32_t pos, uint32_t dicIndex) const {
  if (pos >= count_) return false;
  for (uint32_t end = GetNextIndex(pos); pos < end; ++pos)
    if (DicOf(codes_[pos]) != dicIndex + 1) return false;
  return true;
}

// An empty list also counts as all deleted.
bool CLineupInfo::IsDeletedAll() const {
  for (uint32_t i = 0; i < count_; ++i)
    if (!(codes_[i] & kDeleted)) return false;
  return true;
}

}  // namespace v10
