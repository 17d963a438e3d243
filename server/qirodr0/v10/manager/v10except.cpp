// Except and cancel lists of a group.
#include "manager/v10manager.h"

#include <cstring>

#include "byteorder.h"

namespace v10 {

// Empties the three tables and the cancel ring together. The loaders fall back on this when their
// input is too short, so a list is either filled from checked sizes or left empty, not half read
// from a bad block.
void CQiroList::Clear() {
  index_.clear();
  cells_.clear();
  data_.clear();
  ring_.fill(0);
  head_ = tail_ = 0;
  hasCancel_ = false;
}

bool CQiroList::LoadIndex(const uint8_t* p, uint32_t avail, uint32_t width, uint32_t count) {
  // The values lie two bytes apart inside width × count bytes.
  if (uint64_t(width) * count > avail || (count && width < 2)) {
    Clear();
    return false;
  }
  index_.resize(count);
  for (uint32_t i = 0; i < count; ++i) index_[i] = qiro::GetBE16(p + 2 * i);
  return true;
}

// A record needs at least 8 bytes: two single bytes and three big-endian 16-bit values. Longer
// records are stepped over by their full size and the rest is ignored.
bool CQiroList::LoadCell(const uint8_t* p, uint32_t avail, uint32_t size, uint32_t count) {
  if (uint64_t(size) * count > avail || (count && size < 8)) {
    Clear();
    return false;
  }
  cells_.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = p + uint64_t(i) * size;
    CQiroCell& c = cells_[i];
    c.b[0] = r[0];
    c.b[1] = r[1];
    for (uint32_t k = 0; k < 3; ++k) c.v[k] = qiro::GetBE16(r + 2 + 2 * k);
  }
  return true;
}

bool CQiroList::LoadData(const uint8_t* p, uint32_t avail, uint32_t size, uint32_t count) {
  if (uint64_t(size) * count > avail || (count && size < 4)) {
    Clear();
    return false;
  }
  data_.resize(count);
  for (uint32_t i = 0; i < count; ++i) std::memcpy(data_[i].data(), p + uint64_t(i) * size, 4);
  return true;
}

bool CQiroList::LoadCancel(const uint8_t* p, uint32_t avail) {
  if (avail < 4 + kRing) {
    Clear();
    return false;
  }
  head_ = qiro::GetBE16(p);
  tail_ = qiro::GetBE16(p + 2);
  std::memcpy(ring_.data(), p + 4, kRing);
  hasCancel_ = true;
  return true;
}

bool CQiroList::SaveCancel(uint8_t* p, uint32_t avail) const {
  if (!hasCancel_ || avail < 4 + kRing) return false;
  qiro::PutBE16(p, head_);
  qiro::PutBE16(p + 2, tail_);
  std::memcpy(p + 4, ring_.data(), kRing);
  return true;
}

// Reads a 9-byte header, then the index, cell and data tables back to back. With w = 2, n = 3, c =
// 8 and m = 2, the cells start at 15 and the data at 31. Each loader checks its table against the
// remaining bytes, which keeps the next size - pos from wrapping. A failed loader leaves the whole
// list empty.
bool LoadExceptData(CQiroList* l, const uint8_t* p, uint32_t size) {
  l->Clear();
  if (size < 9 || p[0] != 1) return false;
  const uint32_t w = p[1], n = p[2], c = p[3], m = qiro::GetBE16(p + 4), d = p[6],
                 k = qiro::GetBE16(p + 7);
  uint32_t pos = 9;
  if (!l->LoadIndex(p + pos, size - pos, w, n)) return false;
  pos += w * n;
  if (!l->LoadCell(p + pos, size - pos, c, m)) return false;
  pos += c * m;
  return l->LoadData(p + pos, size - pos, d, k);
}

}  // namespace v10
