// A version-10 dictionary file object in process: reopening after a close
// reads the tables again only when the file changed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "r11dic.h"
#include "r11gen.h"
#include "tempdir.h"

namespace {

std::vector<r11gen::Entry> Readings(int n) {
  std::vector<r11gen::Entry> es;
  for (int i = 0; i < n; ++i) {
    r11gen::Word w;
    w.form = std::u16string(1, char16_t(0x4E00 + i));
    es.push_back({std::string(1, char('A' + i)), {w}, {}});
  }
  return es;
}

void Put(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(R11File, ReopenReadsAChangedFileAgain) {
  qiro_test::TempDir dir;
  const std::string path = dir / "d.dic";
  r11gen::Options one;
  one.perBlock = 1;
  Put(path, r11gen::Build(Readings(5), one));
  NSIO_MNG mng;
  r11::CDicFile f(&mng, 0);
  ASSERT_TRUE(f.SetFileName(path.c_str()));
  ASSERT_TRUE(f.DicOpen());
  EXPECT_EQ(5u, f.GetBlockKosu());
  r11::CDicCont cont;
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
  Put(path, r11gen::Build(Readings(9), one));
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
  EXPECT_EQ(3u, r11::g_lastError);
}

}  // namespace
