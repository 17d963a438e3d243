// Shared helpers of the older-kind reader's tests: the module loaded as a host
// loads it, a packet session over call_dic, and the listing a word list should
// give, computed from the list alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hostmodule.h"
#include "nsio.h"
#include "qirodr0.h"
#include "tempdir.h"
#include "testhost.h"
#include "v9gen.h"

namespace v9test {

struct Api {
  decltype(&call_dic) call = nullptr;
  decltype(&DUT_DicCheck) check = nullptr;
};

inline const Api& Module() {
  return qiro::test::BoundModule<Api>("server/qirodr0/qirodr0.so", [](const qiro::test::HostModule& m, Api& a) {
    m.Bind(a.call, "call_dic");
    m.Bind(a.check, "DUT_DicCheck");
  });
}

inline std::string Write(const qiro_test::TempDir& dir, const std::string& name,
                         const std::vector<uint8_t>& bytes) {
  return dir.Put(name, bytes);
}

inline std::string Iconv(const std::string& in, const char* from, const char* to) {
  std::string out = v9gen::Iconv(in, from, to);
  return out.empty() && !in.empty() ? "?" : out;
}

// The pairs of old and new Shift-JIS codes a written form is brought up to date by.
inline std::string NewJis(std::string s) {
  static const uint16_t pairs[22][2] = {
      {0x88B1, 0xE9CB}, {0x89A7, 0xE9F2}, {0x8A61, 0xE579}, {0x8A68, 0x9D98}, {0x8A96, 0xE27D},
      {0x8AC1, 0x9FF3}, {0x8AD0, 0xE67C}, {0x8C7A, 0xE8F2}, {0x8D7B, 0xE1E6}, {0x8EC7, 0xE541},
      {0x9078, 0xE8D5}, {0x9147, 0xE6CB}, {0x92D9, 0x9AE2}, {0x9376, 0xE1E8}, {0x938E, 0x9E8D},
      {0x9393, 0x9FB7}, {0x93F4, 0xE78E}, {0x9488, 0xE5A2}, {0x954F, 0x9E77}, {0x9699, 0x98D4},
      {0x96F7, 0xE54D}, {0x9855, 0xE2C4}};
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    uint8_t b = uint8_t(s[i]);
    if (!((b >= 0x81 && b <= 0x9F) || b >= 0xE0)) continue;
    uint16_t c = uint16_t(b << 8 | uint8_t(s[i + 1]));
    for (auto& p : pairs) {
      uint16_t to = c == p[0] ? p[1] : c == p[1] ? p[0] : 0;
      if (to) {
        s[i] = char(to >> 8);
        s[i + 1] = char(to);
        break;
      }
    }
    ++i;
  }
  return s;
}

struct Row {
  std::string yomi, hyoki;
  uint32_t hinsi = 0, kind = 0;
  bool operator==(const Row& o) const {
    return yomi == o.yomi && hyoki == o.hyoki && hinsi == o.hinsi && kind == o.kind;
  }
};
inline std::ostream& operator<<(std::ostream& os, const Row& r) {
  std::string y;
  for (uint8_t c : r.yomi) y += "0123456789ABCDEF"[c >> 4], y += "0123456789ABCDEF"[c & 15];
  return os << "{" << y << " " << Iconv(r.hyoki, "SHIFT_JIS", "UTF-8") << " " << r.hinsi << " "
            << r.kind << "}";
}

// What a listing of the entries gives: every word in reading order, once for
// each number its vector stands for that the kinds and the filter accept.
inline std::vector<Row> Expected(std::vector<v9gen::Entry> es, uint32_t kinds = 7,
                                 const std::vector<int>& only = {},
                                 const std::vector<std::string>& stems = {}) {
  std::sort(es.begin(), es.end(), [](const v9gen::Entry& a, const v9gen::Entry& b) {
    return std::lexicographical_compare(a.yomi.begin(), a.yomi.end(), b.yomi.begin(), b.yomi.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
  });
  uint16_t want = uint16_t(((kinds & 1) ? 0x8000 : 0) | ((kinds & 2) ? 0x4000 : 0) | ((kinds & 4) ? 0x2000 : 0));
  std::vector<Row> rows;
  for (const auto& e : es) {
    for (const auto& w : e.words) {
      std::string form;
      switch (w.form) {
        case v9gen::Word::kKata: form = Iconv(v9gen::HalfToFull(e.yomi, false), "UTF-8", "SHIFT_JIS"); break;
        case v9gen::Word::kHira: form = Iconv(v9gen::HalfToFull(e.yomi, true), "UTF-8", "SHIFT_JIS"); break;
        case v9gen::Word::kLiteral: form = NewJis(w.literal); break;
        case v9gen::Word::kStem: form = NewJis(stems.at(size_t(w.stem)) + w.literal); break;
      }
      for (uint16_t h : w.hin) {
        if (!(h & want)) continue;
        if (!only.empty() && std::find(only.begin(), only.end(), h & 0xFFF) == only.end()) continue;
        rows.push_back({e.yomi, form, uint32_t(h & 0xFFF), (h & 0x8000) ? 1u : (h & 0x4000) ? 2u : 4u});
      }
    }
  }
  return rows;
}

// One dictionary opened through call_dic in its own file I/O manager.
class Session {
 public:
  Session() { std::memset(&pac_, 0, sizeof pac_); }
  ~Session() {
    if (open_) Close();
  }

  uint32_t Open(const std::string& path, uint32_t kind, int* result = nullptr) {
    std::memset(&pac_, 0, sizeof pac_);
    std::snprintf(pac_.path, sizeof pac_.path, "%s", path.c_str());
    pac_.dicKind = kind;
    int r = Module().call(0, &pac_, &mng, 0);
    if (result) *result = r;
    open_ = r == 1;
    return pac_.status;
  }
  uint32_t Close() {
    open_ = false;
    Module().call(1, &pac_, &mng, 0);
    return pac_.status;
  }

  // Sets the search fields of the packet up for a new listing.
  void Search(uint32_t mode = 0, const std::string& start = "", uint32_t kinds = 7,
              const std::vector<int>& only = {}, const std::string& low = "",
              const std::string& high = std::string(16, '\xDF')) {
    pac_.mode = mode;
    pac_.dicKind = kinds;
    std::snprintf(pac_.startYomi, 17, "%s", start.c_str());
    std::snprintf(pac_.lowYomi, 17, "%s", low.c_str());
    std::snprintf(pac_.highYomi, 17, "%s", high.c_str());
    std::memset(pac_.hinFilter, only.empty() ? 1 : 0, sizeof pac_.hinFilter);
    for (int n : only) pac_.hinFilter[n] = 1;
  }
  // One op-2 step; the status.
  uint32_t Step(int* result = nullptr) {
    int r = Module().call(2, &pac_, &mng, 0);
    if (result) *result = r;
    return pac_.status;
  }
  Row Current() const { return {pac_.yomi, pac_.hyoki, pac_.hinsi, pac_.kind}; }

  // Steps until a status other than 0 (or `max` words); the words got.
  std::vector<Row> ListAll(uint32_t* last = nullptr, size_t max = 1000000) {
    std::vector<Row> rows;
    uint32_t s;
    while ((s = Step()) == 0 && rows.size() < max) {
      rows.push_back(Current());
      EXPECT_LE(pac_.count, 100u);
    }
    if (last) *last = s;
    return rows;
  }

  tagDUTPAC pac_;
  NSIO_MNG mng;

 private:
  bool open_ = false;
};

}  // namespace v9test
