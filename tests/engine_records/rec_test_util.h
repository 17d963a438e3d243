// Helpers shared by the word-record tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "port/dplatform.h"
#include "records/wordtypes.h"

namespace qiro::test {

// "80 01 ff" -> bytes.
inline std::vector<uint8_t> Hex(const std::string& s) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    // Two characters are taken per byte, so "8001ff" reads like "80 01 ff"; stoul throws when it
    // finds no digit.
    v.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return v;
}

inline std::string ToHex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // The blank precedes every byte but the first: 0x80, 0x01 give "80 01", and n = 0 gives an
    // empty string.
    if (i) s += ' ';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }

inline tagHYOKIMODE Mode(uint32_t okuri = 0) {
  tagHYOKIMODE m;
  std::memset(&m, 0, sizeof m);
  m.okuriMode = okuri;
  return m;
}

// A word for the call interfaces; owns its strings.
struct Word {
  std::vector<uint8_t> yomi;
  std::u16string hyoki;
  tagTANGO t{};
  Word(const std::string& y, const std::u16string& h, uint32_t no, uint32_t kind) : yomi(y.begin(), y.end()), hyoki(h) {
    // The terminator goes in before data() is taken, since push_back may reallocate and leave
    // t.yomi dangling.
    yomi.push_back(0);
    t.yomi = yomi.data();
    t.hyoki = hyoki.data();
    t.hinsiNo = no;
    t.kind = kind;
  }
  // A memberwise copy would leave t pointing into o's buffers, so the strings are rebuilt; end() -
  // 1 drops the terminator, which the other constructor appends again.
  Word(const Word& o) : Word(std::string(o.yomi.begin(), o.yomi.end() - 1), o.hyoki, o.t.hinsiNo, o.t.kind) {}
};

inline void ClearError() { dSetLastError(0xFFFF); }
inline uint32_t Error() { return dGetLastError(); }

}  // namespace qiro::test
