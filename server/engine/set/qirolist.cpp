/*
 * Answers whether a byte sequence has a conversion exception and whether the user has cancelled
 * it. A table image is unpacked into index, cell and data arrays, index first, since cells and
 * data are refused without it. A search then takes one byte at a time and hands back the cell to
 * pass in with the next byte. Cancelled strings sit transformed in a ring of length-prefixed
 * entries that runs from start to end and drops its oldest entries when space runs out. Until
 * LoadCancel has allocated the ring, the cancel calls report failure or nothing found.
 */
#include "set/qirolist.h"

#include <algorithm>
#include <cstring>

#include "storage/dicbytes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

const uint8_t pbyExcData[10] = {};

namespace {

// Top bit of a ring entry's length byte. The low seven bits hold the step to the next entry, so a
// removed entry can still be walked over.
constexpr uint8_t kRemoved = 0x80;

}  // namespace

// ---- the table -------------------------------------------------------------

void CQiroList::Clear() {
  m_index.clear();
  m_cells.clear();
  m_data.clear();
  m_ring.clear();
  m_nStart = 0;
  m_nEnd = 0;
}

int CQiroList::LoadIndex(const uint8_t* data, uint32_t unitSize, uint32_t count) {
  if (data == nullptr || unitSize < 2) {
    Clear();
    return 0;
  }
  // unitSize is the stride in the image and may exceed the two bytes read here. A count of 0
  // succeeds but leaves the index empty, which makes LoadCell and LoadData refuse.
  m_index.resize(count);
  for (uint32_t i = 0; i < count; ++i) m_index[i] = GetBE16(data + i * unitSize);
  return 1;
}

int CQiroList::LoadCell(const uint8_t* data, uint32_t unitSize, uint32_t count) {
  if (data == nullptr || unitSize < 8 || m_index.empty()) {
    Clear();
    return 0;
  }
  m_cells.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = data + i * unitSize;
    m_cells[i] = CQiroCell{p[0], p[1], GetBE16(p + 2), GetBE16(p + 4), GetBE16(p + 6)};
  }
  return 1;
}

int CQiroList::LoadData(const uint8_t* data, uint32_t unitSize, uint32_t count) {
  if (data == nullptr || unitSize < 4 || m_index.empty()) {
    Clear();
    return 0;
  }
  m_data.resize(size_t(count) * 4);
  for (uint32_t i = 0; i < count; ++i) std::memcpy(&m_data[size_t(i) * 4], data + i * unitSize, 4);
  return 1;
}

// Counts the index values below key, so the index must be in ascending order. With index {1, 4,
// 9}, key 4 gives 1 and key 5 gives 2.
uint16_t CQiroList::Length(uint16_t key) const {
  return static_cast<uint16_t>(std::lower_bound(m_index.begin(), m_index.end(), key) - m_index.begin());
}

// Binary search among the children of a cell, which must lie side by side in ascending ch order.
// The result 0 means no child, so the root cannot be the target of a step. The upper bound is cut
// to the table size because the loaders do not check child and count.
uint16_t CQiroList::Goto(uint16_t cell, uint8_t byte) const {
  if (cell >= m_cells.size()) return 0;
  const uint8_t want = static_cast<uint8_t>(byte - 0xA0);
  uint32_t lo = m_cells[cell].child;
  uint32_t hi = std::min<uint32_t>(lo + m_cells[cell].count, static_cast<uint32_t>(m_cells.size()));
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (m_cells[mid].ch == want) return static_cast<uint16_t>(mid);
    if (m_cells[mid].ch < want)
      lo = mid + 1;
    else
      hi = mid;
  }
  return 0;
}

// Tries the cell itself, then each cell along its fail links, and last the root. A cell number
// beyond the table starts again at the root.
uint16_t CQiroList::Search(uint16_t cell, uint8_t byte) const {
  if (cell >= m_cells.size()) cell = 0;
  uint16_t found = Goto(cell, byte);
  // Each step falls back once; a table whose links run in a circle stops at the root.
  for (size_t steps = 0; found == 0 && cell != 0; ++steps) {
    cell = steps < m_cells.size() && m_cells[cell].fail < m_cells.size() ? m_cells[cell].fail : 0;
    found = Goto(cell, byte);
  }
  return found;
}

// A cell without children cannot take another byte, so the fail links are followed to one that
// can, or to the root. If cell 5 has no children and falls back to cell 2, which has three, the
// result is 2.
uint16_t CQiroList::Adjust(uint16_t cell) const {
  if (cell >= m_cells.size()) return 0;
  for (size_t steps = 0; cell != 0 && m_cells[cell].count == 0; ++steps) {
    uint16_t next = m_cells[cell].fail;
    cell = steps < m_cells.size() && next < m_cells.size() ? next : 0;
  }
  return cell;
}

// ---- the cancel ring -------------------------------------------------------

bool CQiroList::Transform(const uint8_t* in, uint32_t n, uint8_t* out) {
  // The length limit matches the 64-byte buffers of GetCancel and SetCancel. Byte 0xA4 becomes 4
  // and is stored as its complement, 0xFB.
  if (in == nullptr || n > kCancelMaxString) return false;
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~(in[i] - 0xA0));
  return true;
}

void CQiroList::EmptyRing() {
  std::fill(m_ring.begin(), m_ring.end(), 0);
  m_nStart = 0;
  m_nEnd = 0;
}

bool CQiroList::DropFirst() {
  // Removed entries and the wrap filler are stepped over like live ones, since the mask hides
  // kRemoved. A step of 0 would leave start standing still, so it counts as damage.
  const uint32_t step = m_ring[m_nStart] & 0x7F;
  if (step == 0 || m_nStart + step > kCancelRingSize) {
    EmptyRing();
    return false;
  }
  m_nStart = static_cast<int16_t>(m_nStart + step);
  if (m_nStart >= int(kCancelRingSize)) m_nStart = 0;
  return true;
}

int CQiroList::AppendCancel(const uint8_t* bytes, uint32_t n) {
  if (m_ring.empty() || bytes == nullptr || n > kCancelMaxString) return 0;
  // Start must stay beyond the new end: start == end would read as an empty
  // ring and lose every entry.
  const int after = int(n) + 1;
  // With end 100, start 105 and n 9, entries are dropped until start is above 110. Start may wrap
  // to 0 here, which ends the loop and leaves the next block to decide.
  if (m_nEnd < m_nStart) {
    // Make room behind end by dropping the oldest entries.
    while (m_nEnd < m_nStart && m_nStart <= m_nEnd + after)
      if (!DropFirst()) break;
  }
  if (m_nStart <= m_nEnd && m_nEnd + n + 1 > kCancelRingSize) {
    // The entry does not fit before the ring's end, so the rest becomes a removed filler. With end
    // 1012 and n 9, ten bytes are needed and eight remain, so the filler's step is 8 and the entry
    // goes to 0. When end is exactly 1020, this write lands in the extra byte behind the ring.
    m_ring[m_nEnd] = static_cast<uint8_t>((kCancelRingSize - m_nEnd) | kRemoved);
    // The loop below takes start 0 as a finished wrap, so an oldest entry at 0 has to be dropped
    // beforehand.
    if (m_nStart == 0 && m_nEnd > 0) DropFirst();
    m_nEnd = 0;
    while (m_nStart != 0 && m_nStart <= after)
      if (!DropFirst()) break;
  }
  // The length byte counts itself: a string of 9 bytes is stored with 10.
  m_ring[m_nEnd] = static_cast<uint8_t>(n + 1);
  std::memcpy(&m_ring[m_nEnd + 1], bytes, n);
  m_nEnd = static_cast<int16_t>(m_nEnd + n + 1);
  return 1;
}

// Walks whole entries from one offset to another and returns the offset of the first live match.
// The bytes must already be transformed, and from must be the start of an entry.
int CQiroList::SearchCancel(uint32_t from, uint32_t to, const uint8_t* bytes, uint32_t n) const {
  if (m_ring.empty() || to > kCancelRingSize) return -1;
  uint32_t p = from;
  while (p < to) {
    const uint8_t len = m_ring[p];
    const uint32_t step = len & 0x7F;
    if (step == 0 || p + step > to) return -1;  // damaged, or past the range
    if (!(len & kRemoved) && step - 1 == n && std::memcmp(&m_ring[p + 1], bytes, n) == 0) return int(p);
    p += step;
  }
  return -1;
}

int CQiroList::FindCancel(const uint8_t* t, uint32_t n) const {
  if (m_ring.empty()) return -1;
  if (m_nEnd >= m_nStart) {
    if (m_nEnd == m_nStart) return -1;
    return SearchCancel(uint32_t(m_nStart), uint32_t(m_nEnd), t, n);
  }
  // A wrapped ring is searched in age order: start to the ring's end, then 0 to end.
  int pos = SearchCancel(uint32_t(m_nStart), kCancelRingSize, t, n);
  return pos >= 0 ? pos : SearchCancel(0, uint32_t(m_nEnd), t, n);
}

int CQiroList::GetCancel(int, const uint8_t* bytes, uint32_t n) const {
  uint8_t t[kCancelMaxString];
  if (!Transform(bytes, n, t)) return -1;
  return FindCancel(t, n);
}

int CQiroList::SetCancel(int, int add, const uint8_t* bytes, uint32_t n) {
  uint8_t t[kCancelMaxString];
  if (m_ring.empty() || !Transform(bytes, n, t)) return 0;
  if (add) return AppendCancel(t, n);
  int pos = FindCancel(t, n);
  if (pos < 0) return 0;
  // Just the flag changes. The bytes stay in place until start moves past them.
  m_ring[pos] |= kRemoved;
  return 1;
}

void CQiroList::LoadCancel(const uint8_t* image) {
  if (m_index.empty() || image == nullptr) {
    Clear();
    return;
  }
  // The extra byte stays outside the saved image and starts as 0, so reading a length at position
  // 1020 gives a step of 0.
  m_ring.assign(kCancelRingSize + 1, 0);
  const uint32_t start = GetBE16(image), end = GetBE16(image + 2);
  // Positions beyond the ring come from a damaged area: start empty.
  if (start > kCancelRingSize || end > kCancelRingSize) return EmptyRing();
  std::memcpy(m_ring.data(), image + 4, kCancelRingSize);
  m_nStart = static_cast<int16_t>(start);
  m_nEnd = static_cast<int16_t>(end);
  // Every entry from start to end must be whole; a damaged ring is dropped.
  auto whole = [&](uint32_t from, uint32_t to) {
    for (uint32_t p = from; p < to;) {
      const uint32_t step = m_ring[p] & 0x7F;
      if (step == 0 || p + step > to) return false;
      p += step;
    }
    return true;
  };
  // In a wrapped ring the first run has to finish exactly at 1020, which the filler written by
  // AppendCancel ensures.
  const bool ok = start <= end ? whole(start, end) : whole(start, kCancelRingSize) && whole(0, end);
  if (!ok) EmptyRing();
}

int CQiroList::SaveCancel(uint8_t* image) const {
  if (m_ring.empty() || image == nullptr) return 0;
  PutBE16(image, static_cast<uint16_t>(m_nStart));
  PutBE16(image + 2, static_cast<uint16_t>(m_nEnd));
  std::memcpy(image + 4, m_ring.data(), kCancelRingSize);
  return 1;
}

// ---- the set's exception list ----------------------------------------------

int CQiroDicExcept::LoadExceptData() {
  if (m_bLoaded) return 1;
  // The flag records that a load was tried, so later calls return 1 without trying again.
  m_bLoaded = 1;
  return LoadExceptData(pbyExcData, sizeof pbyExcData);
}

int CQiroDicExcept::LoadExceptData(const uint8_t* image, uint32_t size) {
  m_bLoaded = 1;
  if (image == nullptr || size < 9 || image[0] != 1) return 0;
  const uint32_t indexUnit = image[1], indexCount = image[2];
  const uint32_t cellUnit = image[3], cellCount = GetBE16(image + 4);
  const uint32_t dataUnit = image[6], dataCount = GetBE16(image + 7);
  // The 9-byte header is followed by the three arrays. Three index units of 2, five cells of 8 and
  // two data entries of 4 need 9 + 6 + 40 + 8 = 63 bytes.
  const uint64_t need = 9 + uint64_t(indexUnit) * indexCount + uint64_t(cellUnit) * cellCount +
                        uint64_t(dataUnit) * dataCount;
  if (need > size) return 0;
  const uint8_t* p = image + 9;
  if (!LoadIndex(p, indexUnit, indexCount)) return 0;
  p += indexUnit * indexCount;
  if (!LoadCell(p, cellUnit, cellCount)) return 0;
  p += cellUnit * cellCount;
  return LoadData(p, dataUnit, dataCount);
}

bool CQiroDicExcept::ValidEntry(const tagEXCGET* g) const {
  return g != nullptr && g->entry > 0 && uint32_t(g->entry) < GetDataCount();
}

int CQiroDicExcept::Search(tagEXCGET* g) const {
  if (g == nullptr || m_index.empty() || m_data.empty()) return 0;
  const uint16_t cell = CQiroList::Search(g->cell, g->byte);
  const uint16_t adjusted = Adjust(cell);
  // The adjusted cell is handed back even when no entry is found, so the caller can go on with the
  // next byte.
  g->cell = adjusted;
  g->index = Length(adjusted);
  // The data number comes from the cell before adjustment, because Adjust may move off a childless
  // cell that carries the entry.
  const uint16_t entry = cell < m_cells.size() ? m_cells[cell].data : 0;
  if (entry == 0 || entry >= GetDataCount()) return 0;
  const uint8_t* d = &m_data[size_t(entry) * 4];
  g->entry = static_cast<int16_t>(entry);
  g->value = d[0] & 0x3F;
  g->length = d[3];
  return 1;
}

int CQiroDicExcept::Get(tagEXCGET* g) const {
  if (!ValidEntry(g)) return 0;
  const uint8_t* d = &m_data[size_t(g->entry) * 4];
  g->flag = d[0] & 0x80;
  // Bit 6 means the entry returns no bytes. Otherwise d[1] is returned, and d[2] as well unless it
  // is 0.
  if (d[0] & 0x40) {
    g->count = 0;
  } else {
    g->bytes[0] = d[1];
    g->count = 1;
    if (d[2] != 0) {
      g->bytes[1] = d[2];
      g->count = 2;
    }
  }
  return 1;
}

int CQiroDicExcept::GetCancel(tagEXCGET* g) const {
  if (!ValidEntry(g)) return 0;
  // The answer is in g->cancel; the return value tells only whether the entry number was valid.
  g->cancel = CQiroList::GetCancel(g->entry, g->str, g->length) >= 0 ? 1 : 0;
  return 1;
}

int CQiroDicExcept::SetCancel(tagEXCGET* g) {
  if (!ValidEntry(g)) return 0;
  return CQiroList::SetCancel(g->entry, g->cancel != 0, g->str, g->length);
}

QIRO_ENGINE_NAMESPACE_END
