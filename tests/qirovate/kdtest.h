// Shared helpers of the kanji lookup tests: the module loaded as a host loads
// it, synthetic models, and dictionary files in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dkdgen.h"
#include "hostmodule.h"
#include "nsio.h"
#include "qirovate.h"
#include "tempdir.h"
#include "testhost.h"

namespace kdtest {

// The module's entry points, resolved by name.
struct Api {
  decltype(&KanDicAccessStart) start = nullptr;
  decltype(&KanDicAccessEnd) end = nullptr;
  decltype(&Get_KanjiDataW) data = nullptr;
  decltype(&Get_KanjiInfoW) info = nullptr;
  decltype(&GetBusnoByKanjiW) busno = nullptr;
  decltype(&Get_BusInfoByUnicodeW) businfo = nullptr;
  decltype(&Get_BusNoBySjisW) sjis = nullptr;
  decltype(&DllMain) dllmain = nullptr;
  const uint16_t* han2hira = nullptr;
  const uint8_t (*hira2han)[3] = nullptr;
};

// The module loaded once per test program.
inline const Api& Module() {
  return qiro::test::BoundModule<Api>("server/qirovate/qirovate.so", [](const qiro::test::HostModule& m, Api& a) {
    m.Bind(a.start, "KanDicAccessStart");
    m.Bind(a.end, "KanDicAccessEnd");
    m.Bind(a.data, "Get_KanjiDataW");
    m.Bind(a.info, "Get_KanjiInfoW");
    m.Bind(a.busno, "GetBusnoByKanjiW");
    m.Bind(a.businfo, "Get_BusInfoByUnicodeW");
    m.Bind(a.sjis, "Get_BusNoBySjisW");
    m.Bind(a.dllmain, "DllMain");
    m.Bind(a.han2hira, "SJISHAN2SJISHIRA");
    m.Bind(a.hira2han, "UCSHIRA2SJISKATA");
  });
}

inline std::string WriteDkd(const qiro_test::TempDir& dir, const std::string& name,
                            const std::vector<uint8_t>& bytes) {
  return dir.Put(name, bytes);
}

inline uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x45d9f3bU;
  x ^= x >> 16;
  x *= 0x45d9f3bU;
  x ^= x >> 16;
  return x;
}

// A synthetic model of n kanji (the last three outside the basic plane) over
// radicals 1..radicals, strokes 1..12 and a pool of short readings that are
// prefixes of each other.
inline dkdgen::Model Synthetic(int n, int radicals = 20) {
  dkdgen::Model m;
  m.radicalCount = radicals;
  m.maxStroke = 12;
  static const char* kPool[] = {"\xB1", "\xB1\xB2", "\xB1\xB2\xB3", "\xB6\xDE", "\xB6\xDE\xB2",
                                "\xBA\xB3", "\xBA\xDE\xB3", "\xCA\xDF", "\xCA\xDF\xDD", "\xBC\xDE\xAE\xB3",
                                "\xC3\xDD", "\xC4\xB3", "\xC4\xB3\xB7\xAE\xB3", "\xD2\xB2", "\xD6\xB3",
                                "\xDD", "\xA6", "\xB7\xAE\xB8", "\xB7\xAE\xB8\xB6\xDE\xB8", "\xBE\xB2"};
  const uint32_t kFar[3] = {0x20000, 0x20B9F, 0x2A6B2};
  static const uint8_t kFlags[6] = {1, 2, 4, 8, 3, 12};
  for (int i = 0; i < n; ++i) {
    dkdgen::Kanji k;
    uint32_t h = Mix(uint32_t(i) + 77);
    k.cp = i >= n - 3 && n >= 3 ? kFar[i - (n - 3)] : 0x4E00 + (n > 1000 ? 1 : 7) * uint32_t(i);
    k.sjis = uint16_t(0x889F + i);
    k.strokes = 1 + int(h % 12);
    uint16_t r1 = uint16_t(1 + (h >> 4) % radicals);
    k.radicals.push_back({r1, kFlags[(h >> 12) % 6]});
    uint16_t r2 = uint16_t(1 + (h >> 16) % radicals);
    if (r2 != r1 && (h >> 20) % 2) k.radicals.push_back({r2, kFlags[(h >> 24) % 6]});
    for (auto& r : k.radicals) k.radicalNumbers.push_back(r.number);
    int nr = 1 + int((h >> 8) % 3);
    for (int j = 0; j < nr; ++j) {
      std::string r = kPool[(h >> (j * 5)) % 20];
      if (std::find(k.readings.begin(), k.readings.end(), r) == k.readings.end())
        k.readings.push_back(r);
    }
    // Readings of one's own, so that the trie has many blocks.
    k.readings.push_back(std::string("\xCF") + char(0xA6 + i % 56) + char(0xA6 + i / 56 % 56));
    dkdgen::Info& f = k.info;
    f.value = uint8_t(i);
    f.yomi = k.readings[0];
    f.hasKata = h & 1;
    f.kata = k.readings.back();
    f.hasHira = h & 2;
    f.hira = k.readings[0] + ',' + k.readings.back();
    f.hasCodes = h & 4;
    f.codes = {uint16_t(i), uint16_t(i + 1), k.sjis};
    f.hasBits = true;
    f.bits = uint8_t(h >> 24);
    m.kanji.push_back(k);
  }
  for (int r = 1; r <= radicals; ++r) m.sjisRadicals[uint16_t(0x8140 + 3 * r)] = uint16_t(r);
  return m;
}

// Code points of a 0-terminated UTF-16 string.
inline std::vector<uint32_t> CodePoints(const uint16_t* s) {
  std::vector<uint32_t> v;
  for (size_t i = 0; s[i]; ++i) {
    if (s[i] >= 0xD800 && s[i] < 0xDC00 && s[i + 1]) {
      v.push_back(0x10000 + ((s[i] - 0xD800u) << 10) + (s[i + 1] - 0xDC00u));
      ++i;
    } else {
      v.push_back(s[i]);
    }
  }
  return v;
}

// A COND for a query of the model; readings as half-width text.
inline COND MakeCond(const dkdgen::Query& q) {
  COND c{};
  for (size_t i = 0; i < q.radicals.size(); ++i) {
    c.bushu[i] = int16_t(q.radicals[i].first);
    c.position[i] = int16_t(q.radicals[i].second);
  }
  if (q.strokeLo) {
    std::string s = std::to_string(q.strokeLo);
    if (q.strokeHi != q.strokeLo) s += "-" + std::to_string(q.strokeHi);
    for (size_t i = 0; i < s.size(); ++i) c.kakusu[i] = uint16_t(s[i]);
  }
  size_t n = 0;
  for (auto& r : q.readings) {
    if (n) c.yomi[n++] = u',';
    for (unsigned char b : r) c.yomi[n++] = uint16_t(0xFEC0 + b);
  }
  return c;
}

inline std::u16string U16(uint32_t cp) { return dkdgen::Utf16(cp); }

}  // namespace kdtest
