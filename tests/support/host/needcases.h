// Packets that lack one pointer their command needs (the needs table of
// dicpac.h): the ways a needed pointer can be missing, buffers of a fixed
// pattern every other pointer aims at, and a call that reports whether the
// packet (apart from its error field) and the buffers stayed as they were.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dicpac.h"

namespace qiro_test {

// The pointer itself, or (for a word) its reading or written-form buffer.
enum class Missing { kPointer, kReading, kWritten };

struct NullCase {
  uint32_t bit;  // a DICNEED_ bit
  Missing how;
};

// Every way one of the pointers `needs` names can be missing.
inline std::vector<NullCase> NullCases(uint32_t needs) {
  std::vector<NullCase> out;
  for (uint32_t bit = 1; bit != 0 && bit <= needs; bit <<= 1) {
    if (!(needs & bit)) continue;
    out.push_back({bit, Missing::kPointer});
    if (bit == DICNEED_WORD || bit == DICNEED_WORD2 || bit == DICNEED_READING) out.push_back({bit, Missing::kReading});
    if (bit == DICNEED_WORD || bit == DICNEED_WORD2) out.push_back({bit, Missing::kWritten});
  }
  return out;
}

// What a packet's pointers aim at: six buffers, two words into their own
// buffers, an open request. Filled with a pattern for a case.
struct PacketMemory {
  uint8_t buf[6][16384];
  uint8_t yomi[2][64];
  uint16_t hyoki[2][80];
  tagTANGO word[2];
  tagDICSET ds;

  void Fill(const NullCase& k, uint32_t handle) {
    std::memset(this, 0x5A, sizeof *this);
    for (int i = 0; i < 2; ++i) word[i] = tagTANGO{yomi[i], hyoki[i], 0x5A5A5A5Au, 0x5A5A5A5Au};
    tagTANGO& aimed = word[k.bit == DICNEED_WORD2 ? 1 : 0];
    if (k.how == Missing::kReading) aimed.yomi = nullptr;
    if (k.how == Missing::kWritten) aimed.hyoki = nullptr;
    ds = tagDICSET{handle, DIC_NOHANDLE, nullptr, nullptr};
  }
};

// `to`, or null when the case leaves out the pointer `bit` names.
template <class T>
T* Aim(const NullCase& k, uint32_t bit, T* to) {
  return k.how == Missing::kPointer && (k.bit & bit) ? nullptr : to;
}

struct NullOutcome {
  int result;
  uint32_t error;
  bool untouched;  // the packet apart from its error, and every buffer
};

// Runs call(p) with the error field preset to `preset`.
template <class Pac, class F>
NullOutcome RunWithout(Pac& p, PacketMemory& mem, uint32_t preset, F&& call) {
  p.error = preset;
  const Pac packetBefore = p;
  auto memBefore = std::make_unique<PacketMemory>(mem);
  NullOutcome o{call(p), p.error, false};
  p.error = preset;
  o.untouched = std::memcmp(&packetBefore, &p, sizeof p) == 0 && std::memcmp(memBefore.get(), &mem, sizeof mem) == 0;
  return o;
}

}  // namespace qiro_test
