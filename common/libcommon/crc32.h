// CRC-32 (reflected, polynomial 0xEDB88320; "123456789" gives 0xCBF43926),
// the checksum of an edit's undo record (and of an earlier release's journal
// file). A table eight bytes a step, and on x86
// processors that have it, carry-less multiplication for runs of 64 bytes or
// more; both give the same value.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qiro {

// The CRC of n bytes at p continuing crc, the CRC of the bytes before them (0
// for none): Crc32(Crc32(0, a, i), a + i, n - i) == Crc32(0, a, n).
uint32_t Crc32(uint32_t crc, const uint8_t* p, size_t n);

}  // namespace qiro
