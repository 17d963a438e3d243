// Except and cancel lists of a group: the except data its system dictionary
// carries (an index, cells and data entries) and the cancel ring of its user
// dictionary.  A group loads them when it opens; no call of the reader
// consults them afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace r11 {

struct CQiroCell {
  uint8_t b[2] = {};
  uint16_t v[3] = {};
};

class CQiroList {
 public:
  static constexpr uint32_t kRing = 1020;
  // Each takes count records of size bytes (only the leading bytes a record
  // is read for); false, with every list cleared, when they do not fit.
  bool LoadIndex(const uint8_t* p, uint32_t avail, uint32_t width, uint32_t count);
  bool LoadCell(const uint8_t* p, uint32_t avail, uint32_t size, uint32_t count);
  bool LoadData(const uint8_t* p, uint32_t avail, uint32_t size, uint32_t count);
  // The cancel data: two u16 header values and the ring.
  bool LoadCancel(const uint8_t* p, uint32_t avail);
  bool SaveCancel(uint8_t* p, uint32_t avail) const;
  void Clear();

  const std::vector<uint16_t>& Index() const { return index_; }
  const std::vector<CQiroCell>& Cells() const { return cells_; }
  const std::vector<std::array<uint8_t, 4>>& Data() const { return data_; }
  bool HasCancel() const { return hasCancel_; }
  uint16_t Head() const { return head_; }
  uint16_t Tail() const { return tail_; }
  const std::array<uint8_t, kRing>& Ring() const { return ring_; }

 private:
  std::vector<uint16_t> index_;
  std::vector<CQiroCell> cells_;
  std::vector<std::array<uint8_t, 4>> data_;
  std::array<uint8_t, kRing> ring_{};
  uint16_t head_ = 0, tail_ = 0;
  bool hasCancel_ = false;
};

// Reads the except data (format 1: header, index, cells, data); false, the
// lists cleared, for another format or parts running past the size.
bool LoadExceptData(CQiroList* l, const uint8_t* p, uint32_t size);

}  // namespace r11
