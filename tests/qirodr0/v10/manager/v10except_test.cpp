// Except and cancel lists of a version-10 group in process: the except data
// read from hand-made bytes, and the lists a group loads when it opens.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "v10gen.h"
#include "manager/v10manager.h"
#include "tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Format 1; an index of two values (width 2), one cell of 8 bytes, two data
// entries of 4.
const Bytes kExcept = {1, 2, 2, 8, 0, 1, 4, 0, 2,
                       0, 5, 0, 7,
                       0x0A, 0x0B, 0, 1, 0, 2, 0, 3,
                       0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24};

TEST(V10Except, ExceptDataRead) {
  v10::CQiroList l;
  ASSERT_TRUE(v10::LoadExceptData(&l, kExcept.data(), uint32_t(kExcept.size())));
  EXPECT_EQ(std::vector<uint16_t>({5, 7}), l.Index());
  ASSERT_EQ(1u, l.Cells().size());
  EXPECT_EQ(0x0B, l.Cells()[0].b[1]);
  EXPECT_EQ(3, l.Cells()[0].v[2]);
  ASSERT_EQ(2u, l.Data().size());
  EXPECT_EQ(0x21, l.Data()[1][0]);
  const struct { size_t at; uint8_t value; int cut; } bad[] = {
      {0, 2, 0},   // another format
      {0, 1, 1},   // the last data entry cut short
      {1, 1, 0},   // index values wider than their entries
      {3, 7, 0},   // a cell shorter than its fields
      {6, 3, 0},   // a data entry shorter than its four bytes
  };
  for (const auto& b : bad) {
    Bytes e = kExcept;
    e[b.at] = b.value;
    e.resize(e.size() - size_t(b.cut));
    EXPECT_FALSE(v10::LoadExceptData(&l, e.data(), uint32_t(e.size()))) << b.at;
    EXPECT_TRUE(l.Index().empty() && l.Cells().empty() && l.Data().empty());
  }
}

void Put(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              std::streamsize(b.size()));
}

TEST(V10Except, GroupLoadsItsLists) {
  qiro_test::TempDir dir;
  v10gen::Word w;
  w.form = u"\u4E00";
  const std::vector<v10gen::Entry> words = {{"A", {w}, {}}};
  v10gen::Options sys;
  sys.except = kExcept;
  v10gen::Options user(true);
  user.cancel = {0, 3, 0, 9};
  for (uint32_t i = 0; i < v10::CQiroList::kRing; ++i) user.cancel.push_back(uint8_t(i % 251));
  Put(dir / "s.dic", v10gen::Build(words, sys));
  Put(dir / "plain.dic", v10gen::Build(words));
  Put(dir / "u.dic", v10gen::Build(words, user));
  NSIO_MNG mng;
  v10::CDicGroup g(&mng, 0);
  ASSERT_TRUE(g.SetSystemDic((dir / "s.dic").c_str()));
  ASSERT_TRUE(g.SetUserDic((dir / "u.dic").c_str()));
  ASSERT_TRUE(g.Open());
  ASSERT_NE(nullptr, g.Lists());
  EXPECT_EQ(std::vector<uint16_t>({5, 7}), g.Lists()->Index());
  ASSERT_TRUE(g.Lists()->HasCancel());
  EXPECT_EQ(3, g.Lists()->Head());
  EXPECT_EQ(9, g.Lists()->Tail());
  Bytes saved(user.cancel.size());
  ASSERT_TRUE(g.Lists()->SaveCancel(saved.data(), uint32_t(saved.size())));
  EXPECT_EQ(user.cancel, saved);
  // No except data: no lists; the empty user dictionary has no cancel data.
  v10::CDicGroup plain(&mng, 0);
  ASSERT_TRUE(plain.SetSystemDic((dir / "plain.dic").c_str()));
  ASSERT_TRUE(plain.SetUserDic((dir / "u.dic").c_str()));
  ASSERT_TRUE(plain.Open());
  EXPECT_EQ(nullptr, plain.Lists());
  v10::CDicGroup nouser(&mng, 0);
  ASSERT_TRUE(nouser.SetSystemDic((dir / "s.dic").c_str()));
  ASSERT_TRUE(nouser.SetNullDic());
  ASSERT_TRUE(nouser.Open());
  ASSERT_NE(nullptr, nouser.Lists());
  EXPECT_FALSE(nouser.Lists()->HasCancel());
}

// The cancel data goes back over its own table only, and only through a file
// opened for writing.
TEST(V10Except, CancelDataWrittenBack) {
  qiro_test::TempDir dir;
  v10gen::Word w;
  w.form = u"\u4E00";
  v10gen::Options user(true);
  user.cancel = {0, 3, 0, 9};
  user.cancel.resize(4 + v10::CQiroList::kRing, 0x5A);
  const Bytes before = v10gen::Build({{"A", {w}, {}}}, user);
  const std::string path = dir / "u.dic";
  Put(path, before);
  NSIO_MNG mng;
  v10::CDicFile f(&mng, 0);
  ASSERT_TRUE(f.SetFileName(path.c_str()));
  ASSERT_TRUE(f.DicOpen());
  Bytes data;
  ASSERT_TRUE(f.GetExceptBuf(&data));
  ASSERT_EQ(user.cancel, data);
  data[1] = 7;
  data.back() = 0xA5;
  EXPECT_FALSE(f.SetExceptBuf(data));  // open for reading only
  ASSERT_TRUE(f.SetDicOpenMode(v10::CQiroFile::kRead | v10::CQiroFile::kWrite));
  ASSERT_TRUE(f.DicOpen());
  EXPECT_FALSE(f.SetExceptBuf(Bytes(data.begin(), data.end() - 1)));
  EXPECT_EQ(6u, v10::g_lastError);
  ASSERT_TRUE(f.SetExceptBuf(data));
  ASSERT_TRUE(f.DicClose());
  std::ifstream in(path, std::ios::binary);
  const Bytes after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(before.size(), after.size());
  size_t changed = 0;
  for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
  EXPECT_EQ(2u, changed);
  v10::CDicFile again(&mng, 0);
  ASSERT_TRUE(again.SetFileName(path.c_str()));
  ASSERT_TRUE(again.DicOpen());
  Bytes read;
  ASSERT_TRUE(again.GetExceptBuf(&read));
  EXPECT_EQ(data, read);
}

}  // namespace
