/*
 * Loads a block of numbered string pairs and serves pointers to them. InitYoureiCmntData() copies
 * and checks the block, then converts its text; GetYoureiCmntData() works only after that has
 * succeeded. Header and index are big-endian, text units little-endian.
 */
#include "records/example.h"

#include <algorithm>

#include "storage/dicbytes.h"
#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN

int CYoureiData::InitYoureiCmntData(const uint8_t* block, uint32_t avail) {
  // valid_ records only that loading was tried; ready_ becomes true once every check has passed.
  valid_ = true;
  ready_ = false;
  block_.clear();
  text_.clear();
  if (!block || avail < 4) return SetError(DERR_NOTDIC);
  size_ = GetBE32(block);
  // The block's own size must lie within the bytes the table holds.
  if (size_ > avail || size_ < 16) return SetError(DERR_NOTDIC);
  // Rounds up past the size, so 1024 bytes get a 2048-byte copy with zeros behind the data.
  block_.assign(((size_ >> 10) + 1) * 1024, 0);
  std::copy(block, block + size_, block_.begin());
  kind_ = GetBE16(&block_[4]);
  word2_ = GetBE16(&block_[6]);
  textOff_ = GetBE32(&block_[8]);
  first_ = GetBE16(&block_[12]);
  last_ = GetBE16(&block_[14]);
  if ((kind_ >> 8) != 0x0D || first_ == 0 || first_ >= last_) return 0;
  // The index has one 8-byte entry for each number from first_ to last_: numbers 1 to 3 end it at
  // 16 + 24 = 40. Text may not start before that.
  uint64_t indexEnd = 16 + 8ull * (uint32_t(last_ - first_) + 1);
  if (indexEnd > size_ || textOff_ < indexEnd || textOff_ > size_) return SetError(DERR_NOTDIC);
  // Text units are stored low byte first.
  uint32_t units = (size_ - textOff_) / 2;
  text_.resize(units);
  for (uint32_t i = 0; i < units; ++i)
    text_[i] = static_cast<char16_t>(GetLE16(&block_[textOff_ + 2 * i]));
  ready_ = true;
  return 1;
}

int CYoureiData::GetYoureiCmntData(tagYOUREICMNTGET* out, uint32_t number, uint32_t nth) const {
  if (!valid_ || !ready_ || block_.empty() || !out || number == 0 || nth == 0) return 0;
  if (number < first_ || number > last_) return 0;
  const uint8_t* e = &block_[16 + 8 * (number - first_)];
  // Both are unit positions in text_, not byte offsets; `end` lies one past the entry's last unit.
  uint32_t start = GetBE32(e), end = GetBE32(e + 4);
  if (end == 0 || start >= end || end > text_.size()) return 0;
  uint32_t p = start;
  // Moves past one zero-terminated string; false when it runs to the end.
  auto skip = [&]() {
    while (p < end && text_[p]) ++p;
    if (p >= end) return false;
    ++p;
    return true;
  };
  // `nth` counts pairs from 1, and each pair takes two skips. For "a", "b", "c", "d", each with
  // its zero, nth 2 starts at unit 4.
  for (uint32_t i = 1; i < nth; ++i)
    if (!skip() || !skip()) return 0;
  if (p >= end) return 0;
  uint32_t a = p;
  if (!skip() || p >= end) return 0;
  uint32_t b = p;
  if (!skip()) return 0;
  // The pointers lead into text_ and become stale when another block is loaded.
  out->example = &text_[a];
  out->text = &text_[b];
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
