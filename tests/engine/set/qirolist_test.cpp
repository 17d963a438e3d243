// The exception table and the cancel ring, alone and stored in a user dictionary.
#include <cstring>
#include <functional>

#include "sets_fixture.h"
#include "storage/dicbytes.h"

namespace sets_test {
namespace {

// A small table: "A4 A2" (entry 1: flag, value 5, bytes "xy"), "A5" (entry 2:
// value 1, no bytes) and "A5 A2" (entry 3: value 3, byte "z").
std::vector<uint8_t> SmallTable() {
  std::vector<uint8_t> t = {1, 2, 3, 8, 0, 5, 4, 0, 4};
  for (uint16_t last : {0, 2, 4}) t.insert(t.end(), {uint8_t(last >> 8), uint8_t(last)});
  auto cell = [&](uint8_t ch, uint8_t count, uint16_t child, uint16_t fail, uint16_t data) {
    t.insert(t.end(), {ch, count, uint8_t(child >> 8), uint8_t(child), uint8_t(fail >> 8), uint8_t(fail),
                       uint8_t(data >> 8), uint8_t(data)});
  };
  cell(0, 2, 1, 0, 0);
  cell(0x04, 1, 3, 0, 0);
  cell(0x05, 1, 4, 0, 2);
  cell(0x02, 0, 0, 0, 1);
  cell(0x02, 0, 0, 2, 3);
  t.insert(t.end(), {0, 0, 0, 0});
  t.insert(t.end(), {0x85, 'x', 'y', 2});
  t.insert(t.end(), {0x41, 0, 0, 1});
  t.insert(t.end(), {0x03, 'z', 0, 2});
  return t;
}

// An EUC-JP string of n bytes, distinct for each i.
std::string Str(int i, size_t n = 20) {
  std::string s(n, '\xA4');
  s[0] = char(0xB0 + i / 40);
  s[1] = char(0xA1 + i % 40);
  return s;
}

tagEXCGET Cancel(std::string& s, int entry = 1, uint32_t flag = 1) {
  tagEXCGET g{};
  g.entry = int16_t(entry);
  g.length = uint8_t(s.size());
  g.str = Y(s);
  g.cancel = flag;
  return g;
}

class ExceptTest : public SetsTest {
 protected:
  // A list with the small table and an empty ring.
  void Load(CQiroDicExcept& l) {
    const std::vector<uint8_t> t = SmallTable();
    ASSERT_EQ(1, l.LoadExceptData(t.data(), uint32_t(t.size())));
    const std::vector<uint8_t> empty(kCancelImageSize, 0);
    l.LoadCancel(empty.data());
    ASSERT_TRUE(l.IsCancelLoaded());
  }
  bool Has(CQiroDicExcept& l, std::string s) {
    tagEXCGET g = Cancel(s, 1, 7);
    EXPECT_EQ(1, l.GetCancel(&g));
    return g.cancel == 1;
  }
  int Add(CQiroDicExcept& l, std::string s, uint32_t add = 1) {
    tagEXCGET g = Cancel(s, 1, add);
    return l.SetCancel(&g);
  }
};

TEST_F(ExceptTest, TableWalkWithFallBack) {
  CQiroDicExcept l;
  Load(l);
  struct {
    uint16_t cell;
    uint8_t byte;
    int found;
    uint16_t cellOut, depth;
    int16_t entry;
    uint8_t value, length;
  } steps[] = {
      {0, 0xA4, 0, 1, 1, 0, 0, 0},   // a prefix: the walk goes on from cell 1
      {1, 0xA2, 1, 0, 0, 1, 5, 2},   // a leaf: back to the root
      {1, 0xA5, 1, 2, 1, 2, 1, 1},   // no such child: falls back to the root's child
      {2, 0xA2, 1, 2, 1, 3, 3, 2},   // a leaf that falls back to cell 2
      {0, 0xB0, 0, 0, 0, 0, 0, 0},   // nothing for this byte
      {999, 0xA5, 1, 2, 1, 2, 1, 1}, // a cell beyond the table is the root
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(int(s.cell) * 1000 + s.byte);
    tagEXCGET g{};
    g.cell = s.cell;
    g.byte = s.byte;
    EXPECT_EQ(s.found, l.Search(&g));
    EXPECT_EQ(s.cellOut, g.cell);
    EXPECT_EQ(s.depth, g.index);
    if (s.found) {
      EXPECT_EQ(s.entry, g.entry);
      EXPECT_EQ(s.value, g.value);
      EXPECT_EQ(s.length, g.length);
    }
  }
  struct {
    int16_t entry;
    int result;
    uint8_t flag, count;
    const char* bytes;
  } gets[] = {{1, 1, 0x80, 2, "xy"}, {2, 1, 0, 0, ""}, {3, 1, 0, 1, "z"}, {0, 0, 0, 0, ""}, {4, 0, 0, 0, ""}};
  for (const auto& c : gets) {
    tagEXCGET g{};
    g.entry = c.entry;
    EXPECT_EQ(c.result, l.Get(&g)) << c.entry;
    if (!c.result) continue;
    EXPECT_EQ(c.flag, g.flag);
    EXPECT_EQ(c.count, g.count);
    EXPECT_EQ(0, std::memcmp(g.bytes, c.bytes, c.count));
  }
}

TEST_F(ExceptTest, EmptyOrDamagedTablesFindNothing) {
  CQiroDicExcept builtIn;
  EXPECT_EQ(0, builtIn.LoadExceptData());
  EXPECT_FALSE(builtIn.IsIndexLoaded());
  tagEXCGET g{};
  g.byte = 0xA4;
  EXPECT_EQ(0, builtIn.Search(&g));
  std::string s = Str(1);
  g = Cancel(s);
  EXPECT_EQ(0, builtIn.GetCancel(&g));
  EXPECT_EQ(0, builtIn.SetCancel(&g));
  const std::vector<uint8_t> image(kCancelImageSize, 0);
  builtIn.LoadCancel(image.data());
  EXPECT_FALSE(builtIn.IsCancelLoaded()) << "no ring without a table";
  // A truncated image loads nothing; links that run in a circle end the walk.
  std::vector<uint8_t> t = SmallTable();
  CQiroDicExcept cut;
  EXPECT_EQ(0, cut.LoadExceptData(t.data(), uint32_t(t.size() - 1)));
  EXPECT_FALSE(cut.IsIndexLoaded());
  t[9 + 6 + 8 * 3 + 4] = 0;  // cell 3 falls back to cell 4,
  t[9 + 6 + 8 * 3 + 5] = 4;
  t[9 + 6 + 8 * 4 + 4] = 0;  // and cell 4 to cell 3
  t[9 + 6 + 8 * 4 + 5] = 3;
  CQiroDicExcept circle;
  ASSERT_EQ(1, circle.LoadExceptData(t.data(), uint32_t(t.size())));
  g = tagEXCGET{};
  g.cell = 3;
  g.byte = 0xB5;
  EXPECT_EQ(0, circle.Search(&g));
  EXPECT_EQ(0, g.cell);
}

TEST_F(ExceptTest, CancelRing) {
  CQiroDicExcept l;
  Load(l);
  EXPECT_FALSE(Has(l, Str(0)));
  // At most 64 bytes.
  EXPECT_EQ(1, Add(l, Str(0, 64)));
  EXPECT_TRUE(Has(l, Str(0, 64)));
  EXPECT_EQ(0, Add(l, Str(1, 65)));
  EXPECT_FALSE(Has(l, Str(1, 65)));
  // Removed, then added again.
  ASSERT_EQ(1, Add(l, Str(2)));
  ASSERT_EQ(1, Add(l, Str(2), 0));
  EXPECT_FALSE(Has(l, Str(2)));
  EXPECT_EQ(0, Add(l, Str(2), 0)) << "nothing left to remove";
  ASSERT_EQ(1, Add(l, Str(2)));
  EXPECT_TRUE(Has(l, Str(2)));
  // Around the ring: the oldest go, the newest stay.
  for (int i = 3; i < 120; ++i) ASSERT_EQ(1, Add(l, Str(i)));
  EXPECT_LT(l.GetEnd(), l.GetStart()) << "wrapped";
  // 21 bytes an entry: the ring holds the last 48 or so.
  for (int i = 0; i < 65; ++i) EXPECT_FALSE(Has(l, Str(i))) << i;
  for (int i = 75; i < 120; ++i) EXPECT_TRUE(Has(l, Str(i))) << i;
  // Round and round with strings of every length: the recent ones always stay.
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(1, Add(l, Str(i, 2 + i % 63)));
    for (int back = 0; back < 12 && back <= i; ++back)
      ASSERT_TRUE(Has(l, Str(i - back, 2 + (i - back) % 63))) << i << " " << back;
  }
}

TEST_F(ExceptTest, DamagedCancelImagesLoadEmpty) {
  auto image = [](uint16_t start, uint16_t end, std::vector<std::pair<int, uint8_t>> bytes) {
    std::vector<uint8_t> im(kCancelImageSize, 0);
    PutBE16(im.data(), start);
    PutBE16(im.data() + 2, end);
    for (auto [at, v] : bytes) im[4 + at] = v;
    return im;
  };
  struct {
    const char* name;
    std::vector<uint8_t> im;
  } cases[] = {
      {"start beyond the ring", image(1021, 10, {{0, 10}})},
      {"end beyond the ring", image(0, 2000, {{0, 10}})},
      {"a zero length byte", image(0, 40, {{0, 21}, {21, 0}})},
      {"an entry past the end", image(0, 30, {{0, 21}, {21, 40}})},
      {"a wrapped ring with a zero byte", image(1000, 21, {{1000, 10}, {1010, 0}, {0, 21}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CQiroDicExcept l;
    Load(l);
    l.LoadCancel(c.im.data());
    EXPECT_EQ(0, l.GetStart());
    EXPECT_EQ(0, l.GetEnd());
    EXPECT_EQ(1, Add(l, Str(7)));
    EXPECT_TRUE(Has(l, Str(7)));
  }
}

// The ring goes into the user dictionary when the set lets its write access
// go: by its close, or by a switch to reading, which closes the user
// dictionary as the close does.
TEST_F(ExceptTest, RingTravelsInTheUserDictionary) {
  System("a.dic", {{"\xB1", {u"語"}}});
  const struct {
    const char* name;
    std::function<int(CDicSet&)> leave;
  } ways[] = {
      {"close", [](CDicSet& s) { return s.Close(); }},
      {"switch to reading", [](CDicSet& s) { return s.SetDicOpenMode(kAccessRead); }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.name);
    User("u.dic", {});
    auto set = MakeSet({"a.dic"}, "u.dic");
    CDicFileUser* user = set->GetUserDic();
    Load(set->Except());
    set->Except().LoadCancel(user->GetExcCancel());
    ASSERT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
    ASSERT_EQ(1, set->Open());
    for (int i = 0; i < 5; ++i) ASSERT_EQ(1, Add(set->Except(), Str(i)));
    ASSERT_EQ(1, Add(set->Except(), Str(3), 0));
    user->SetExcCancelChanged();
    ASSERT_EQ(1, w.leave(*set));
    EXPECT_FALSE(user->IsOpen());
    // Another set over the same file sees the ring.
    auto again = MakeSet({"a.dic"}, "u.dic");
    Load(again->Except());
    again->Except().LoadCancel(again->GetUserDic()->GetExcCancel());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(i != 3, Has(again->Except(), Str(i))) << i;
  }
  // A set without a table keeps no ring and leaves the stored one byte for byte.
  const std::string before = qiro_test::ReadFile(Path("u.dic"));
  auto plain = MakeSet({"a.dic"}, "u.dic");
  plain->Except().LoadExceptData();
  plain->Except().LoadCancel(plain->GetUserDic()->GetExcCancel());
  EXPECT_FALSE(plain->Except().IsCancelLoaded());
  ASSERT_EQ(1, plain->SetDicOpenMode(kAccessReadWrite));
  ASSERT_EQ(1, plain->Open());
  ASSERT_EQ(1, plain->Close());
  EXPECT_EQ(before, qiro_test::ReadFile(Path("u.dic")));
}

// A damaged ring stored in a user dictionary reads as empty, is left as it is
// while nothing changes, and is replaced by a sound ring at the next change.
TEST_F(ExceptTest, ADamagedStoredRingReadsEmptyAndStaysUntilAChange) {
  System("a.dic", {{"\xB1", {u"語"}}});
  User("u.dic", {});
  auto store = [&](const std::string& s) {
    auto set = MakeSet({"a.dic"}, "u.dic");
    Load(set->Except());
    set->Except().LoadCancel(set->GetUserDic()->GetExcCancel());
    ASSERT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
    ASSERT_EQ(1, set->Open());
    ASSERT_EQ(1, Add(set->Except(), s));
    set->GetUserDic()->SetExcCancelChanged();
    ASSERT_EQ(1, set->Close());
  };
  store(Str(1));
  const std::string good = qiro_test::ReadFile(Path("u.dic"));
  // Table 5's place from the table directory (offset, size; big-endian).
  const auto* dir = reinterpret_cast<const uint8_t*>(good.data()) + 768 + 128 + 8 * 5;
  const uint32_t at = GetBE32(dir);
  ASSERT_EQ(kCancelImageSize, GetBE32(dir + 4));
  ASSERT_EQ(21, GetBE16(reinterpret_cast<const uint8_t*>(good.data()) + at + 2)) << "one entry of 21 bytes";
  struct {
    const char* name;
    uint32_t offset;  // into the image
    uint8_t value;
  } cases[] = {
      {"start beyond the ring", 0, 0x07},  // start 0x07xx
      {"end beyond the ring", 2, 0x05},    // end 0x05xx
      {"a zero length byte", 4, 0},
      {"an entry past the end", 4, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    bad[at + c.offset] = char(c.value);
    ASSERT_TRUE(qiro_test::WriteFile(Path("u.dic"), bad));
    auto set = MakeSet({"a.dic"}, "u.dic");
    Load(set->Except());
    set->Except().LoadCancel(set->GetUserDic()->GetExcCancel());
    EXPECT_EQ(0, set->Except().GetStart());
    EXPECT_EQ(0, set->Except().GetEnd());
    EXPECT_FALSE(Has(set->Except(), Str(1)));
    ASSERT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
    ASSERT_EQ(1, set->Open());
    ASSERT_EQ(1, set->Close());
    EXPECT_EQ(bad, qiro_test::ReadFile(Path("u.dic"))) << "untouched";
    store(Str(2));
    auto again = MakeSet({"a.dic"}, "u.dic");
    Load(again->Except());
    again->Except().LoadCancel(again->GetUserDic()->GetExcCancel());
    EXPECT_TRUE(Has(again->Except(), Str(2)));
    EXPECT_FALSE(Has(again->Except(), Str(1)));
  }
}

}  // namespace
}  // namespace sets_test
