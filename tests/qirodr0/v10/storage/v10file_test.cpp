// A version-10 dictionary file object in process: reopening after a close
// reads the tables again only when the file changed; the update flag; the
// largest reading below another; key lookup and open mode; the file
// object's operations.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "byteorder.h"
#include "dicfile/v10dicfile.h"
#include "v10gen.h"
#include "tempdir.h"

namespace {

std::vector<v10gen::Entry> Readings(int n) {
  std::vector<v10gen::Entry> es;
  for (int i = 0; i < n; ++i) {
    v10gen::Word w;
    w.form = std::u16string(1, char16_t(0x4E00 + i));
    es.push_back({std::string(1, char('A' + i)), {w}, {}});
  }
  return es;
}

void Put(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(V10File, ReopenReadsAChangedFileAgain) {
  qiro_test::TempDir dir;
  const std::string path = dir / "d.dic";
  v10gen::Options one;
  one.perBlock = 1;
  Put(path, v10gen::Build(Readings(5), one));
  NSIO_MNG mng;
  v10::CDicFile f(&mng, 0);
  ASSERT_TRUE(f.SetFileName(path.c_str()));
  ASSERT_TRUE(f.DicOpen());
  EXPECT_EQ(5u, f.GetBlockKosu());
  v10::CDicCont cont;
  bool found = false;
  ASSERT_TRUE(f.GetContent("H", &cont, &found));
  EXPECT_FALSE(found);
  ASSERT_TRUE(f.DicClose());
  // Unchanged: reopened without reading the tables again.
  ASSERT_TRUE(f.DicOpen());
  EXPECT_EQ(5u, f.GetBlockKosu());
  ASSERT_TRUE(f.GetContent("C", &cont, &found));
  EXPECT_TRUE(found);
  ASSERT_TRUE(f.DicClose());
  // Rewritten with more readings (and so another size): read again.
  Put(path, v10gen::Build(Readings(9), one));
  ASSERT_TRUE(f.DicOpen());
  EXPECT_EQ(9u, f.GetBlockKosu());
  ASSERT_TRUE(f.GetContent("H", &cont, &found));
  EXPECT_TRUE(found);
  ASSERT_EQ(1u, cont.words.size());
  EXPECT_EQ(u"\u4E07", cont.words[0].hyoki);
  // Gone: the next open fails with "not found".
  ASSERT_TRUE(f.DicClose());
  std::remove(path.c_str());
  EXPECT_FALSE(f.DicOpen());
  EXPECT_EQ(3u, v10::g_lastError);
}

}  // namespace

// The one-sound and part-of-speech order tables load at open; a dictionary
// may lack either, but one it has must fit what its header says.
TEST(V10File, OneSoundAndOrderTables) {
  qiro_test::TempDir dir;
  const std::string path = dir / "t.dic";
  const std::vector<uint8_t> base = v10gen::Build(Readings(3));
  auto at = [&](uint32_t id) { return qiro::GetBE32(&base[256 + 8 * id]); };
  const uint32_t ichion = at(2), order = at(9), header = at(1);
  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, uint8_t>> patch;  // bytes changed
    bool opens;
    uint32_t soundOfA;         // one-sound value of byte 'A'
    uint32_t orderCount;
  } cases[] = {
      {"as written", {}, true, 0xFFFF, 1},
      {"a value of byte A", {{ichion + 2 * 'A' + 1, 0x07}}, true, 0xFF07, 1},
      {"no one-sound table", {{ichion + 2 * 'A' + 1, 0x07}, {256 + 8 * 2 + 6, 0}}, true, 0xFFFF, 1},
      {"a one-sound table cut short", {{256 + 8 * 2 + 6, 0x01}}, false, 0, 0},
      {"more order entries than the table holds", {{header + 67, 2}}, false, 0, 0},
      {"order entries narrower than four bytes", {{header + 15, 3}}, false, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = base;
    for (auto [i, v] : c.patch) b[i] = v;
    Put(path, b);
    NSIO_MNG mng;
    v10::CDicFile f(&mng, 0);
    ASSERT_TRUE(f.SetFileName(path.c_str()));
    EXPECT_EQ(c.opens, f.DicOpen()) << c.what;
    if (!c.opens) {
      EXPECT_EQ(6u, v10::g_lastError) << c.what;
      continue;
    }
    EXPECT_EQ(c.soundOfA, f.Ichion().GetHinOrIchion('A')) << c.what;
    EXPECT_EQ(c.orderCount, f.HinOrTbl().Count()) << c.what;
    uint8_t entry[4];
    EXPECT_TRUE(f.HinOrTbl().GetHinOr(0, entry)) << c.what;
    EXPECT_EQ(0, std::memcmp(entry, &base[order], 4)) << c.what;
  }
}

TEST(V10File, UpdateFlagOpensAndClosesAgain) {
  qiro_test::TempDir dir;
  const std::string path = dir / "d.dic";
  std::vector<uint8_t> bytes = v10gen::Build(Readings(3));
  bytes[v10gen::kHeader + 63] = 1;
  Put(path, bytes);
  NSIO_MNG mng;
  v10::CDicFile f(&mng, 0);
  ASSERT_TRUE(f.SetFileName(path.c_str()));
  EXPECT_EQ(1u, f.GetUpdateFlag());
  EXPECT_FALSE(f.IsOpen());
  v10::CDicFile missing(&mng, 0);
  ASSERT_TRUE(missing.SetFileName((dir / "none.dic").c_str()));
  EXPECT_EQ(0u, missing.GetUpdateFlag());
}

TEST(V10File, LargestReadingBelow) {
  const auto pad = [](std::string s) { return s + std::string(32 - s.size(), '\xDD'); };
  const struct { std::string in, out; } cases[] = {
      {"\xB1\xB4", pad("\xB1\xB3\xDE")},     // ｳ takes the voiced mark
      {"\xB1\xB8", pad("\xB1\xB7\xDE")},     // ｷ too
      {"\xCB", pad("\xCA\xDF")},             // ﾊ takes the semi-voiced mark
      {"\xB1", pad("\xB0")},
      {std::string(31, 'A') + "\xB8", std::string(31, 'A') + "\xB7"},  // no room for a mark
  };
  for (const auto& c : cases) {
    std::string y = c.in;
    ASSERT_TRUE(v10::MakeLastYomi(&y));
    EXPECT_EQ(c.out, y);
  }
  std::string empty;
  EXPECT_FALSE(v10::MakeLastYomi(&empty));
}

TEST(V10File, FileObject) {
  qiro_test::TempDir dir;
  const std::string path = dir / "f.bin";
  NSIO_MNG mng;
  v10::CQiroFile f(&mng, 0);
  ASSERT_TRUE(f.Create(path.c_str()));
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(f.Write(bytes, 5));
  EXPECT_FALSE(f.Write(bytes, 0));
  ASSERT_TRUE(f.SetLength(3));
  EXPECT_EQ(3u, f.GetLength());
  EXPECT_TRUE(f.Flush());
  EXPECT_TRUE(f.Lock(0, 3));
  EXPECT_TRUE(f.Unlock(0, 3));
  uint8_t got[5] = {};
  ASSERT_TRUE(f.ReadAt(1, got, 2));
  EXPECT_EQ(3, got[1]);
  EXPECT_FALSE(f.ReadAt(1, got, 3));  // past the end
  EXPECT_EQ(6u, f.Error());
  uint32_t done = 9;
  EXPECT_FALSE(f.Read(got, 0, &done));  // fails without touching the error
  EXPECT_EQ(6u, f.Error());
  EXPECT_EQ(9u, done);
  EXPECT_EQ(0xFFFFFFFFu, f.Open(path.c_str()));  // already open
  ASSERT_TRUE(f.Close());
  EXPECT_TRUE(f.Close());
  // An existing file is never created over.
  EXPECT_FALSE(f.Create(path.c_str()));
  EXPECT_EQ(4u, f.Error());
  ASSERT_EQ(0u, f.Open(path.c_str()));
  EXPECT_EQ(3u, f.GetLength());
  ASSERT_TRUE(f.Close());
  EXPECT_NE(0u, f.Open((dir / "none").c_str()));
  EXPECT_FALSE(f.IsOpen());
}

TEST(V10File, KeyLookupAndOpenMode) {
  qiro_test::TempDir dir;
  const std::string path = dir / "d.dic";
  Put(path, v10gen::Build(Readings(4)));
  NSIO_MNG mng;
  v10::CDicFile f(&mng, 0);
  ASSERT_TRUE(f.SetFileName(path.c_str()));
  int result = 9;
  EXPECT_EQ(-1, f.SearchKey("B", &result));  // not open
  ASSERT_TRUE(f.DicOpen());
  const struct { std::string yomi; int answer, result; uint32_t error; } cases[] = {
      {"B", 1, 1, 0}, {"D", 1, 1, 0}, {"E", 0, 0, 0}, {"BB", 0, 0, 0},
      {std::string(33, 'B'), -1, 0, 0}, {" B", -1, 0, 21}};
  for (const auto& c : cases) {
    v10::g_lastError = 0;
    EXPECT_EQ(c.answer, f.SearchKey(c.yomi, &result)) << c.yomi;
    EXPECT_EQ(c.result, result) << c.yomi;
    EXPECT_EQ(c.error, v10::g_lastError) << c.yomi;
  }
  // Another mode closes the file; the next open uses it.
  ASSERT_TRUE(f.SetDicOpenMode(v10::CQiroFile::kRead | v10::CQiroFile::kWrite));
  EXPECT_FALSE(f.IsOpen());
  ASSERT_TRUE(f.DicOpen());
  EXPECT_TRUE(f.IsOpen());
  EXPECT_TRUE(f.DicCloseLite());
  EXPECT_TRUE(f.DicCloseLite());
  EXPECT_FALSE(f.IsOpen());
}
