// A file's bytes in memory, read at offsets as the engine reads a file: for
// the engine's own look at what ends a file (CUndoRecord::Find) over bytes a
// test or a fuzz target holds. Nothing is written.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "storage/fileat.h"

namespace qiro_test {

class BytesAt : public qiro::CFileAt {
 public:
  explicit BytesAt(const std::string& bytes) : bytes_(bytes) {}
  int ReadAt(uint32_t offset, void* buf, uint32_t n) override {
    if (n == 0 || uint64_t(offset) + n > bytes_.size()) return 0;
    std::memcpy(buf, bytes_.data() + offset, n);
    return 1;
  }
  int WriteAt(uint32_t, const void*, uint32_t) override { return 0; }
  uint32_t GetLength() override { return uint32_t(bytes_.size()); }
  int SetLength(uint32_t) override { return 0; }
  int Flush() override { return 1; }

 private:
  const std::string& bytes_;
};

}  // namespace qiro_test
