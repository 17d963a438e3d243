// What the engine's tests share: byte strings and hex, the plain notation
// mode, words for the call interfaces, generated readings and kana, code
// tables, and one fixture with a temporary directory and a file manager for
// local files through which files, dictionaries and user dictionaries are made.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "child.h"
#include "clocked.h"
#include "dicbuild.h"
#include "dicfile/dicfile.h"
#include "dicfile/dicvariants.h"
#include "dicfile/userdic.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "storage/diccode.h"
#include "storage/qirofile.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace qiro_test {

// ---- bytes and text -----------------------------------------------------------

// A byte string as the engine takes readings: its bytes, zero-terminated.
inline const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

// "80 01 ff" -> bytes.
inline std::vector<uint8_t> Hex(const std::string& s) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    v.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return v;
}

inline std::string ToHex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }

// Notation mode with every option off (okurigana mode aside).
inline qiro::tagHYOKIMODE PlainMode(uint32_t okuriMode = 0) {
  qiro::tagHYOKIMODE m{};
  m.okuriMode = okuriMode;
  return m;
}

inline void ClearError() { dSetLastError(0xFFFF); }
inline uint32_t Error() { return dGetLastError(); }

// ---- words ------------------------------------------------------------------------

// One word: reading, written form, part-of-speech number, kind, and the
// tagTANGO the call interfaces take, over the word's own strings.
struct Word {
  Word() : Word("", u"") {}
  Word(std::string y, std::u16string h, uint32_t hinsiNo = 1, uint32_t kindBits = 1)
      : yomi(std::move(y)), hyoki(std::move(h)), hinsi(hinsiNo), kind(kindBits) {
    t = qiro::tagTANGO{reinterpret_cast<uint8_t*>(yomi.data()), hyoki.data(), hinsi, kind};
  }
  // A copy keeps what the source's tagTANGO says, over its own strings.
  Word(const Word& o) : Word(o.yomi, o.hyoki, o.hinsi, o.kind) {
    t.hinsiNo = o.t.hinsiNo;
    t.kind = o.t.kind;
  }
  Word& operator=(const Word& o) {
    if (this != &o) {
      Word c(o);
      yomi = std::move(c.yomi);
      hyoki = std::move(c.hyoki);
      hinsi = c.hinsi;
      kind = c.kind;
      t = qiro::tagTANGO{reinterpret_cast<uint8_t*>(yomi.data()), hyoki.data(), c.t.hinsiNo, c.t.kind};
    }
    return *this;
  }

  const qiro::tagTANGO* get() const { return &t; }

  std::string yomi;
  std::u16string hyoki;
  uint32_t hinsi;
  uint32_t kind;
  qiro::tagTANGO t;
};

// The written form the tests give a reading (its bytes moved into CJK).
inline std::u16string HyokiOf(const std::string& r, char16_t salt = 0) {
  std::u16string w;
  for (unsigned char c : r) w.push_back(char16_t(0x4E00 + c + salt));
  return w;
}

// Half-width kana readings are made of, voicing marks and the last codes included.
const std::string kKana = "\xB1\xB2\xB3\xB6\xB7\xCA\xCB\xDD\xDE\xDF\xE0\xE3\xE4";

// Distinct readings of 1..maxLen bytes over the alphabet, each after `prefix`
// and never longer than 32 bytes, seeded.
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

// One record per reading, its word the reading's bytes moved into kana.
inline std::vector<DicRecordDef> Records(const std::set<std::string>& readings) {
  std::vector<DicRecordDef> v;
  for (const std::string& r : readings) {
    std::u16string w;
    for (unsigned char c : r) w.push_back(char16_t(0x3000 + c));
    v.push_back({r, {w}});
  }
  return v;
}

// ---- code tables --------------------------------------------------------------------

// Every byte of `alphabet` gets code first + its position, the end code gets
// 1, all other bytes 0. A small alphabet with small codes packs the trie
// densely, so that children of different states collide all the time.
inline void MakeCodes(qiro::CDicCode& code, const std::string& alphabet, uint16_t first = 2) {
  uint16_t t[256] = {};
  for (size_t i = 0; i < alphabet.size(); ++i) t[uint8_t(alphabet[i])] = uint16_t(first + i);
  t[253] = 1;
  code.SetDicCode(t);
}

// Every byte from 0x21 on has a code (253 first), in byte order.
inline void MakeDenseCodes(qiro::CDicCode& code) {
  std::string all;
  for (int c = 0x21; c < 256; ++c)
    if (c != 253) all.push_back(char(c));
  MakeCodes(code, all);
}

// ---- the fixture ----------------------------------------------------------------------

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : mng_(MakeBoundManager(nullptr, dir_.path().c_str())) {}

  std::string Path(const std::string& name) const { return dir_ / name; }
  // A file name the engine may keep a pointer to for the whole test.
  const unsigned char* Name(const std::string& path) {
    names_.push_back(std::make_unique<std::string>(path));
    return reinterpret_cast<const unsigned char*>(names_.back()->c_str());
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(WriteFile(Path(name), std::string(bytes.begin(), bytes.end())));
  }
  std::vector<uint8_t> Bytes(const std::string& name) const {
    std::string s = ReadFile(Path(name));
    return std::vector<uint8_t>(s.begin(), s.end());
  }

  // A file object; OpenWith also creates the file with the given bytes and opens it.
  std::unique_ptr<qiro::CQiroFile> NewFile() { return std::make_unique<qiro::CQiroFile>(mng_.get(), 0); }
  std::unique_ptr<qiro::CQiroFile> OpenWith(const std::string& name, const std::vector<uint8_t>& bytes,
                                            uint32_t mode = qiro::kAccessReadWrite) {
    std::string p = Path(name);
    EXPECT_TRUE(WriteFile(p, std::string(bytes.begin(), bytes.end()), 0644));
    auto f = NewFile();
    EXPECT_EQ(1, f->Open(Name(p), mode)) << p;
    return f;
  }

  // A dictionary object over a file of the directory, not yet opened.
  std::unique_ptr<qiro::CDicFile> NewDic(const std::string& name, uint32_t mode = qiro::kAccessRead) {
    auto d = std::make_unique<qiro::CDicFile>(mng_.get(), 0);
    d->SetFileName(Name(Path(name)));
    d->SetOpenMode(mode);
    return d;
  }
  // The same for any dictionary kind, its new files dated by the fixed clock.
  template <class T = qiro::CDicFileUser>
  std::unique_ptr<T> Obj(const std::string& name, uint32_t mode = qiro::kAccessReadWrite) {
    auto d = std::make_unique<Clocked<T>>(mng_.get(), 0);
    d->SetFileName(Name(Path(name)));
    d->SetOpenMode(mode);
    return d;
  }
  // Creates a new file of kind T; 1 or 0 as the writer answers.
  template <class T = qiro::CDicFileUser>
  int MakeNew(const std::string& name, const char* title = "test", const char16_t* rights = nullptr,
              const char16_t* guidance = nullptr) {
    auto d = Obj<T>(name, qiro::kAccessWrite);
    if (!d->Create()) return 0;
    int r = d->WriteNewFile(U(title), rights, guidance);
    d->Close();
    return r;
  }
  template <class T = qiro::CDicFileUser>
  std::unique_ptr<T> OpenNew(const std::string& name) {
    EXPECT_EQ(1, MakeNew<T>(name));
    auto d = Obj<T>(name);
    EXPECT_EQ(1, d->DicOpen());
    return d;
  }

  TempDir dir_;
  std::unique_ptr<NSIO_MNG> mng_;
  std::vector<std::unique_ptr<std::string>> names_;
};

// The suites of the engine's test programs, one name per program.
using StorageTest = EngineTest;
using FilesTest = EngineTest;
using WriteTest = EngineTest;

// ---- checks of whole dictionaries ---------------------------------------------------

// Where a word stands in a dictionary: 1 found and visible, 0 not there.
inline int Has(qiro::CDicFile& d, const Word& w) {
  int r = d.SearchKey(w.t.yomi, 1);
  if (r != 1) return 0;
  uint16_t i = 0;
  qiro::tagHYOKIMODE m = PlainMode();
  if (!d.GetRecord().Cont().IsSameTangoExist(w.get(), m, i, 1, nullptr)) return 0;
  return d.GetRecord().Cont().IsDeleted(i) ? 0 : 1;
}

// Every block's readings, in block order: each block holds its key range, the
// readings ascend across the file, and the index threads every block once.
inline std::vector<std::string> CheckBlocks(qiro::CDicFile& d, uint32_t fileLength) {
  std::vector<std::string> all;
  const qiro::CBlockInfo& bi = d.GetBlockInfo();
  const uint32_t n = bi.GetBlockKosu();
  const qiro::tagBLOCKTBL* t = bi.GetEntries();
  EXPECT_EQ(n, d.GetDicHeader().m_wBlockKosu);
  EXPECT_EQ(bi.GetTopBlock(), d.GetDicHeader().m_wBlockNoTop);
  // File order: disjoint areas inside the file, each block once.
  std::vector<int> seen(n, 0);
  uint64_t prevEnd = d.GetDicHeader().m_table[qiro::TBL_BLOCKAREA].dwOffset;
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
      EXPECT_LT(qiro::CBlockInfo::IndexCompare(t[b - 1].byKey, t[b].byKey), 0) << b;
    }
    qiro::CDicBlock blk;
    EXPECT_EQ(1, d.ReadBlock(blk, b, 1)) << b;
    uint8_t key[40] = {};
    qiro::CDicRecord rec;
    qiro::CDicCode code;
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

}  // namespace qiro_test
