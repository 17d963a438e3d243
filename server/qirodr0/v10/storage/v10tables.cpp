// Tables read whole: table list, dictionary header, one-sound table and
// part-of-speech order table.
#include "storage/v10storage.h"

#include <algorithm>
#include <cstring>

#include "byteorder.h"

namespace v10 {

// Changes nothing when fewer than 128 bytes are given. Bytes outside the copied fields are not
// kept, so Write puts its own constants or zeros there.
bool CCmnHeader::Read(const uint8_t* p, uint32_t size) {
  if (size < kSize) return false;
  std::memcpy(id_.data(), p, 8);
  std::memcpy(text_.data(), p + 8, 8);
  type_ = p[18];
  version_ = p[19];
  lot_ = p[20];
  std::memcpy(date_.data(), p + 21, 3);
  std::memcpy(comment_.data(), p + 64, 64);
  // Has to follow the copy into text_, which IsUserDic compares. Write chooses the kind text by
  // this flag, not by text_.
  user_ = IsUserDic();
  return true;
}

std::array<uint8_t, CCmnHeader::kSize> CCmnHeader::Write() const {
  std::array<uint8_t, kSize> out{};
  std::memcpy(out.data(), "DIC", 3);
  // Seven characters go into a zeroed array, so the eighth byte stays zero, as the eight-byte
  // comparison in IsUserDic requires.
  std::memcpy(out.data() + 8, user_ ? "QIRO10U" : "QIRO10S", 7);
  out[18] = uint8_t(type_);
  out[19] = uint8_t(version_);
  out[20] = uint8_t(lot_);
  std::copy(date_.begin(), date_.end(), out.begin() + 21);
  out[31] = 1;
  static constexpr uint8_t kCheck[4] = {0x19, 0x89, 0x02, 0x22};
  std::copy_n(kCheck, 4, out.begin() + 60);
  std::copy(comment_.begin(), comment_.end(), out.begin() + 64);
  return out;
}

// Both are zero-terminated strings within their 8 bytes.
bool CCmnHeader::IsHbDic() const { return std::memcmp(id_.data(), "DIC", 4) == 0; }
bool CCmnHeader::IsUserDic() const { return std::memcmp(text_.data(), "QIRO10U", 8) == 0; }

void CCmnHeader::SetComment(const uint8_t comment[64]) {
  std::copy_n(comment, 64, comment_.begin());
}

void CCmnHeader::SetDate(uint32_t year, uint32_t month, uint32_t day) {
  // One decimal digit per half byte: 47 gives 4 << 4 | 7 = 0x47. Hundreds are dropped by the % 10
  // on the tens.
  const auto bcd = [](uint32_t v) { return uint8_t(((v / 10 % 10) << 4) | (v % 10)); };
  date_ = {bcd(year % 100), bcd(month), bcd(day)};
}

void CTableList::Read(const uint8_t* p, uint32_t size) {
  off_.fill(0);
  size_.fill(0);
  // An entry counts when all its 8 bytes lie within size: 20 bytes give entries 0 and 1, and the
  // rest stay zero.
  for (uint32_t i = 0; i < kEntries && 8 * i + 8 <= size; ++i) {
    off_[i] = qiro::GetBE32(p + 8 * i);
    size_[i] = qiro::GetBE32(p + 8 * i + 4);
  }
}

std::array<uint8_t, 128> CTableList::Write() const {
  std::array<uint8_t, 128> out{};
  for (uint32_t i = 0; i < kEntries; ++i) {
    qiro::PutBE32(&out[8 * i], off_[i]);
    qiro::PutBE32(&out[8 * i + 4], size_[i]);
  }
  return out;
}

void CTableList::SetEntry(uint32_t id, uint32_t offset, uint32_t size) {
  if (id >= kEntries) return;
  off_[id] = offset;
  size_[id] = size;
}

// Reaching the next offset exactly already counts: with table 9 at 1000, table 10 at 2000 and size
// 1000, table 10 moves to 3024. Table 11 moves along so that table 10 keeps its room. Only the
// list changes here, no table contents, and one call adds a single step of 1024. The sum is 64-bit
// so that it cannot wrap.
bool CTableList::CheckTopBlockMove(uint32_t size, uint32_t id) {
  if (id == 9 && uint64_t(size) + off_[9] >= off_[10]) {
    size_[9] += 1024;
    off_[10] += 1024;
    off_[11] += 1024;
    return true;
  }
  if (id == 10 && uint64_t(size) + off_[10] >= off_[11]) {
    size_[10] += 1024;
    off_[11] += 1024;
    return true;
  }
  return false;
}

// Value i lands at byte 2i: 253 at byte 10 is what GetDelimiter returns, 4 at byte 14 the entry
// width. The values at bytes 16 to 24 are the limits that SetBounded checks against, so they must
// be in place before a bounded setter is used.
void CDicHeader::Init() {
  b_.fill(0);
  static constexpr uint16_t kHead[] = {64, 32, 64, 12, 8, 253, 16, 4, 65535, 1024, 8192, 6144,
                                       12288, 65535, 0x1108, 0x2204, 0x1001, 0x1002, 0x1003,
                                       0x1101, 0x1201, 0x1301, 0x10FF};
  for (uint32_t i = 0; i < std::size(kHead); ++i) qiro::PutBE16(&b_[2 * i], kHead[i]);
  qiro::PutBE16(&b_[64], 64);
}

bool CDicHeader::Read(const uint8_t* p, uint32_t size) {
  if (size < kSize) return false;
  std::memcpy(b_.data(), p, kSize);
  return true;
}

// The limit comes from the header itself: after Init the block count accepts 1024 and refuses
// 1025. A header of zeros accepts only 0.
bool CDicHeader::SetBounded(uint32_t off, uint32_t limitOff, uint32_t v) {
  if (v > Word(limitOff)) return false;
  qiro::PutBE16(&b_[off], v);
  return true;
}

void CDicHeader::SetTimeInfo(uint32_t t) { qiro::PutBE32(&b_[78], t); }

void CDicHeader::SetDicTime(uint32_t a, uint32_t b) {
  qiro::PutBE32(&b_[82], a);
  qiro::PutBE32(&b_[86], b);
}

bool CDicIchion::Read(const uint8_t* p, uint32_t size) {
  if (size < 512) return false;
  for (uint32_t i = 0; i < 256; ++i) v_[i] = qiro::GetBE16(p + 2 * i);
  present_ = true;
  changed_ = false;
  return true;
}

std::vector<uint8_t> CDicIchion::Write() const {
  std::vector<uint8_t> out(512);
  // Going through the getter stores an absent table as 0xFFFF entries instead of the zeros v_
  // starts with.
  for (uint32_t i = 0; i < 256; ++i) qiro::PutBE16(&out[2 * i], GetHinOrIchion(uint8_t(i)));
  return out;
}

void CDicIchion::ChangeIchion(uint8_t i, uint16_t v) {
  // Without this fill, the other 255 entries would read as order number 0 once the table counts as
  // present.
  if (!present_) Init();
  v_[i] = v;
  changed_ = true;
}

bool CDicHinOrTbl::Read(const uint8_t* p, uint32_t size, uint32_t width, uint32_t count) {
  // GetHinOrNo compares four bytes of an entry, so a narrower one is refused.
  if (width < 4 || uint64_t(width) * count > size) return false;
  // Keeps all size bytes, including any room behind the last entry, which AddHinOr fills before it
  // grows the buffer.
  b_.assign(p, p + size);
  width_ = width;
  count_ = count;
  changed_ = false;
  return true;
}

bool CDicHinOrTbl::GetHinOr(uint32_t i, uint8_t* out) const {
  if (i >= count_ || uint64_t(i + 1) * width_ > b_.size()) return false;
  std::memcpy(out, b_.data() + uint64_t(i) * width_, width_);
  return true;
}

bool CDicHinOrTbl::GetHinOrNo(const uint8_t* entry, uint32_t* index) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (std::memcmp(b_.data() + uint64_t(i) * width_, entry, 4) == 0) {
      *index = i;
      return true;
    }
  }
  return false;
}

bool CDicHinOrTbl::AddHinOr(uint32_t* index, const uint8_t* entry) {
  if (GetHinOrNo(entry, index)) return true;
  // The highest index given out is 0xFFFE; 0xFFFF means no entry in the one-sound table.
  if (count_ >= 0xFFFF) return false;
  const size_t need = size_t(count_ + 1) * width_;
  // Rounds up to whole steps of 256 entries: count 255 gives 256, count 256 gives 512. The entry
  // must not point into this buffer, since resizing can move it.
  if (b_.size() < need) b_.resize(size_t((count_ + 256) / 256 * 256) * width_, 0);
  std::memcpy(b_.data() + size_t(count_) * width_, entry, width_);
  *index = count_++;
  changed_ = true;
  return true;
}

}  // namespace v10
