// Shared helpers of the write-side tests: new files with a fixed clock, words,
// and checks that a dictionary is whole.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "port/dicerr.h"
#include "dicfile/dicfile.h"
#include "dicfile/dicvariants.h"
#include "clocked.h"
#include "port/dplatform.h"
#include "tempdir.h"
#include "testdesktop.h"
#include "dicfile/userdic.h"

namespace write_test {

using namespace qiro;

inline const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

using qiro_test::Clocked;

// One word: reading, written form, part-of-speech number, kind.
struct Word {
  std::string yomi;
  std::u16string hyoki;
  uint32_t hinsi = 1;
  uint32_t kind = 1;
};

// A tagTANGO over a word's own buffers.
struct Tango {
  explicit Tango(const Word& w) : yomi(w.yomi), hyoki(w.hyoki) {
    t = tagTANGO{reinterpret_cast<uint8_t*>(yomi.data()), hyoki.data(), w.hinsi, w.kind};
  }
  std::string yomi;
  std::u16string hyoki;
  tagTANGO t;
  const tagTANGO* get() const { return &t; }
};

inline tagHYOKIMODE PlainMode() { return tagHYOKIMODE{}; }

// The written form the tests give a reading (its bytes moved into CJK).
inline std::u16string HyokiOf(const std::string& r, char16_t salt = 0) {
  std::u16string w;
  for (unsigned char c : r) w.push_back(char16_t(0x4E00 + c + salt));
  return w;
}

// Distinct readings of 1..maxLen bytes over the alphabet, each after `prefix`.
inline std::set<std::string> Readings(size_t n, const std::string& alphabet, size_t maxLen, unsigned seed,
                                      const std::string& prefix = "") {
  std::mt19937 rng(seed);
  std::set<std::string> out;
  while (out.size() < n) {
    size_t len = 1 + rng() % maxLen;
    std::string r = prefix;
    for (size_t i = 0; i < len && r.size() < 32; ++i) r.push_back(alphabet[rng() % alphabet.size()]);
    out.insert(r);
  }
  return out;
}

const std::string kKana = "\xB1\xB2\xB3\xB6\xB7\xCA\xCB\xDD\xDE\xDF\xE0\xE3\xE4";

class WriteTest : public ::testing::Test {
 protected:
  WriteTest() : mng_(qiro_test::MakeBoundManager(nullptr, dir_.path().c_str())) {}

  std::string Path(const std::string& name) const { return dir_ / name; }
  const unsigned char* Name(const std::string& path) {
    names_.push_back(std::make_unique<std::string>(path));
    return reinterpret_cast<const unsigned char*>(names_.back()->c_str());
  }
  template <class T = CDicFileUser>
  std::unique_ptr<T> Obj(const std::string& name, uint32_t mode = kAccessReadWrite) {
    auto d = std::make_unique<Clocked<T>>(mng_.get(), 0);
    d->SetFileName(Name(Path(name)));
    d->SetOpenMode(mode);
    return d;
  }
  // Creates a new file of kind T; 1 or 0 as the writer answers.
  template <class T = CDicFileUser>
  int MakeNew(const std::string& name, const char* title = "test", const char16_t* rights = nullptr,
              const char16_t* guidance = nullptr) {
    auto d = Obj<T>(name, kAccessWrite);
    if (!d->Create()) return 0;
    int r = d->WriteNewFile(U(title), rights, guidance);
    d->Close();
    return r;
  }
  template <class T = CDicFileUser>
  std::unique_ptr<T> OpenNew(const std::string& name) {
    EXPECT_EQ(1, MakeNew<T>(name));
    auto d = Obj<T>(name);
    EXPECT_EQ(1, d->DicOpen());
    return d;
  }
  std::vector<uint8_t> Bytes(const std::string& name) const {
    std::string s = qiro_test::ReadFile(Path(name));
    return std::vector<uint8_t>(s.begin(), s.end());
  }

  qiro_test::TempDir dir_;
  std::unique_ptr<NSIO_MNG> mng_;
  std::vector<std::unique_ptr<std::string>> names_;
};

// Where a word stands in a dictionary: 1 found and visible, 0 not there.
inline int Has(CDicFile& d, const Word& w) {
  Tango t(w);
  int r = d.SearchKey(t.t.yomi, 1);
  if (r != 1) return 0;
  uint16_t i = 0;
  tagHYOKIMODE m = PlainMode();
  if (!d.GetRecord().Cont().IsSameTangoExist(t.get(), m, i, 1, nullptr)) return 0;
  return d.GetRecord().Cont().IsDeleted(i) ? 0 : 1;
}

// Every block's readings, in block order: each block holds its key range, the
// readings ascend across the file, and the index threads every block once.
inline std::vector<std::string> CheckBlocks(CDicFile& d, uint32_t fileLength) {
  std::vector<std::string> all;
  const CBlockInfo& bi = d.GetBlockInfo();
  const uint32_t n = bi.GetBlockKosu();
  const tagBLOCKTBL* t = bi.GetEntries();
  EXPECT_EQ(n, d.GetDicHeader().m_wBlockKosu);
  EXPECT_EQ(bi.GetTopBlock(), d.GetDicHeader().m_wBlockNoTop);
  // File order: disjoint areas inside the file, each block once.
  std::vector<int> seen(n, 0);
  uint64_t prevEnd = d.GetDicHeader().m_table[TBL_BLOCKAREA].dwOffset;
  uint32_t cur = bi.GetTopBlock();
  for (uint32_t k = 0; k < n; ++k) {
    EXPECT_LT(cur, n);
    if (cur >= n) return all;
    EXPECT_EQ(0, seen[cur]++);
    EXPECT_GE(t[cur].dwAddress, prevEnd) << cur;
    prevEnd = uint64_t(t[cur].dwAddress) + t[cur].wBcSize + t[cur].wBtLinkSize + t[cur].wTailSize + t[cur].wGabSize;
    cur = uint32_t(t[cur].nNextNo);
  }
  EXPECT_EQ(n, cur);
  EXPECT_LE(prevEnd, uint64_t(t[n].dwAddress));
  EXPECT_LE(t[n].dwAddress, fileLength);
  // Key order: keys ascend, and every reading lies in its block's range.
  for (uint32_t b = 0; b < n; ++b) {
    if (b) {
      EXPECT_LT(CBlockInfo::IndexCompare(t[b - 1].byKey, t[b].byKey), 0) << b;
    }
    CDicBlock blk;
    EXPECT_EQ(1, d.ReadBlock(blk, b, 1)) << b;
    uint8_t key[40] = {};
    CDicRecord rec;
    CDicCode code;
    int ok = blk.GetBlockListWord(U(""), key, rec, d.GetCode());
    uint32_t records = 0;
    while (ok) {
      std::string r(reinterpret_cast<char*>(key));
      EXPECT_EQ(int(b), bi.GetBlockNo(key)) << "reading in the wrong block";
      if (!all.empty()) {
        EXPECT_LT(all.back(), r);
      }
      all.push_back(r);
      ++records;
      uint8_t next[40] = {};
      ok = blk.GetBlockNextWord(key, next, rec, d.GetCode());
      std::memcpy(key, next, sizeof key);
    }
    EXPECT_EQ(records * 8u, t[b].wBtLinkSize) << b;
  }
  return all;
}

}  // namespace write_test
