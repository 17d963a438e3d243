// The usage-example block of a system dictionary: for a usage-example number
// and a position, the pair of UTF-16 strings stored for it.
#pragma once
#include <cstdint>
#include <vector>

#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CYoureiData {
 public:
  virtual ~CYoureiData() = default;

  // `block` holds `avail` bytes (the table's size in the directory), unscrambled.
  int InitYoureiCmntData(const uint8_t* block, uint32_t avail);
  int GetYoureiCmntData(tagYOUREICMNTGET* out, uint32_t number, uint32_t nth) const;

  bool IsValid() const { return valid_; }
  bool IsReady() const { return ready_; }

 private:
  bool valid_ = false;
  std::vector<uint8_t> block_;   // copy, zero-filled to whole kilobytes
  bool ready_ = false;
  uint32_t size_ = 0;
  uint16_t kind_ = 0;
  uint16_t word2_ = 0;
  uint16_t first_ = 0;
  uint16_t last_ = 0;
  uint32_t textOff_ = 0;
  std::vector<char16_t> text_;   // the text area in host order
};

QIRO_ENGINE_NAMESPACE_END
