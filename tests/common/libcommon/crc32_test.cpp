// The CRC-32 behind the edit journal's checksum: known values, and the fast
// paths (eight bytes a step, carry-less multiplication from 64 bytes on)
// against a bit-at-a-time reference at every length, start and split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crc32.h"

namespace {

using qiro::Crc32;

uint32_t Crc(const std::string& s) { return Crc32(0, reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

uint32_t BitByBit(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(Crc32, KnownValues) {
  std::string pattern;
  for (int i = 0; i < 1000; ++i) pattern += char((i * 7 + 3) & 0xFF);
  const struct {
    std::string in;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {std::string(64, '\0'), 0x758D6336u},    // one block of the folding path
      {std::string(77, '\xFF'), 0x1B94C9C5u},  // folding, then a tail of 13
      {pattern, 0x17BC2A46u},
  };
  for (const auto& c : cases) EXPECT_EQ(c.crc, Crc(c.in)) << c.in.size() << " bytes";
}

// Every length up to 300 from every start within 16 bytes, whole and in two
// parts continued from the first one's CRC (as the journal's checksum skips
// its own field).
TEST(Crc32, FastPathsMatchTheReferenceAtEveryLengthStartAndSplit) {
  std::vector<uint8_t> bytes(320);
  uint32_t x = 12345;
  for (auto& b : bytes) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  for (size_t start = 0; start < 16; ++start) {
    for (size_t n = 0; n <= 300; ++n) {
      const uint8_t* p = bytes.data() + start;
      const uint32_t want = BitByBit(p, n);
      ASSERT_EQ(want, Crc32(0, p, n)) << "start " << start << " length " << n;
      for (size_t split : {size_t(1), size_t(16), size_t(63), size_t(64), n / 2}) {
        if (split > n) continue;
        ASSERT_EQ(want, Crc32(Crc32(0, p, split), p + split, n - split))
            << "start " << start << " length " << n << " split " << split;
      }
    }
  }
}

}  // namespace
