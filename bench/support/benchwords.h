// The seeded word list the registration benchmarks register, and a new user
// dictionary to register it into.
#pragma once

#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dicfile/userdic.h"

namespace qiro_bench {

struct Entry {
  std::string yomi;
  std::u16string hyoki;
};

// Distinct readings of 2 to 9 kana codes, each with a 1-4 character written form.
inline std::vector<Entry> MakeWords(size_t n, unsigned seed) {
  static const std::string first = "\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF\xC0\xC1\xC2"
                                   "\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD1\xD2\xD3\xD4"
                                   "\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD";
  static const std::string rest = first + "\xDE\xDF";
  std::mt19937 rng(seed);
  std::set<std::string> seen;
  std::vector<Entry> out;
  while (out.size() < n) {
    std::string r(1, first[rng() % first.size()]);
    const size_t len = 2 + rng() % 8;
    while (r.size() < len) r.push_back(rest[rng() % rest.size()]);
    if (!seen.insert(r).second) continue;
    std::u16string w;
    const size_t wl = 1 + rng() % 4;
    for (size_t i = 0; i < wl; ++i) w.push_back(char16_t(0x4E00 + rng() % 0x5000));
    out.push_back({r, w});
  }
  return out;
}

// A user dictionary object (T: CDicFileUser or a subclass) over path, not opened.
template <class T = qiro::CDicFileUser>
std::unique_ptr<T> UserDic(NSIO_MNG* mng, const std::string& path, uint32_t mode) {
  auto d = std::make_unique<T>(mng, 0);
  d->SetFileName(reinterpret_cast<const unsigned char*>(path.c_str()));
  d->SetOpenMode(mode);
  return d;
}

// Writes a new, empty user dictionary at path and opens it for registration;
// aborts when either fails.
template <class T = qiro::CDicFileUser>
std::unique_ptr<T> NewUserDic(NSIO_MNG* mng, const std::string& path) {
  auto d = UserDic<T>(mng, path, qiro::kAccessWrite);
  if (!d->Create() || !d->WriteNewFile(reinterpret_cast<const uint8_t*>("bench"), nullptr, nullptr)) std::abort();
  d->Close();
  d = UserDic<T>(mng, path, qiro::kAccessReadWrite);
  if (!d->DicOpen()) std::abort();
  return d;
}

}  // namespace qiro_bench
