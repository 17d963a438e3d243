// A listing request over every reading, with every part of speech and every
// word kind selected; pac is handed to the listing calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "dicfile/dicfile.h"

namespace qiro_test {

struct ListRequest {
  ListRequest() { std::fill(std::begin(mask), std::end(mask), 1); }
  ListRequest(const ListRequest&) = delete;
  ListRequest& operator=(const ListRequest&) = delete;

  std::string start = "\x21", end = std::string(32, '\xFE'), cur = std::string(40, '\0');
  uint8_t mask[qiro::kHinsiMaskSize];
  qiro::tagSEARCH search{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                         reinterpret_cast<uint8_t*>(cur.data())};
  qiro::tagSRCHPAC pac{&search, mask, 0, 7};
};

}  // namespace qiro_test
