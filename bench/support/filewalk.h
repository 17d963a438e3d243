// The walk of one reading in one dictionary file, as utility call 516 makes it
// in each member of a set: the request with its own buffers and the walk.
#pragma once

#include <cstring>
#include <string>

#include "dicfile/dicfile.h"
#include "hostmodules.h"

namespace qiro_bench {

static_assert(qiro::kListDelivered == 0 && qiro::kListExhausted == 2 && qiro::kListNextBlock == 3,
              "WalkReading's status values");

// The request of a walk over one reading, with its own buffers.
struct OneReading {
  std::string start, end, current;
  uint8_t mask[qiro::kHinsiMaskSize];
  uint8_t yomi[40] = {};
  char16_t hyoki[80] = {};
  explicit OneReading(const std::string& r) : start(r), end(r), current(40, '\0') {
    std::memset(mask, 1, sizeof mask);
  }
  qiro::tagSEARCH Range() {
    return qiro::tagSEARCH{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                           reinterpret_cast<uint8_t*>(current.data())};
  }
};

// The number of words of reading r in f, -1 on failure.
inline long WalkFile(qiro::CDicFile& f, const std::string& r) {
  OneReading w(r);
  qiro::tagSEARCH range = w.Range();
  const qiro::tagHYOKIMODE plain{};
  return WalkReading([&](uint32_t mode, int& status) {
    qiro::tagTANGO t{w.yomi, w.hyoki, 0, 0};
    qiro::tagSRCHPAC pac{&range, w.mask, mode, 7};
    uint32_t flags = 7, count = 0, progress = 0;
    return f.Search(&pac, &t, nullptr, flags, &count, &progress, plain, status);
  });
}

}  // namespace qiro_bench
