// Category areas: codec, merges, learning, removal and direction masks.
#include <gtest/gtest.h>

#include "records/catentry.h"
#include "records/category.h"
#include "enginetest.h"

namespace qiro {
namespace {

using qiro_test::Hex;
using qiro_test::ToHex;

// One table entry: lead, R, reading, N, UTF-16BE notation, number, six bytes.
std::vector<uint8_t> Entry(uint8_t lead, const std::string& yomi, const std::u16string& hyoki, uint8_t no,
                           const std::vector<uint8_t>& six) {
  std::vector<uint8_t> e = {lead, static_cast<uint8_t>(yomi.size())};
  e.insert(e.end(), yomi.begin(), yomi.end());
  // N counts bytes, not characters, so u"BC" gives 4. It has to fit one byte: the longest notation
  // used here, 64 characters, gives 128, while 128 characters would wrap to 0.
  e.push_back(static_cast<uint8_t>(2 * hyoki.size()));
  for (char16_t c : hyoki) {
    e.push_back(static_cast<uint8_t>(c >> 8));
    e.push_back(static_cast<uint8_t>(c));
  }
  e.push_back(no);
  e.insert(e.end(), six.begin(), six.end());
  return e;
}

// Puts the one-byte entry count in front of the joined entries. The area's lead byte is not part
// of a table; callers add it with Cat, 0x80 announcing the first table, 0x40 the second and 0xC0
// both in that order.
std::vector<uint8_t> Table(const std::vector<std::vector<uint8_t>>& entries) {
  std::vector<uint8_t> t = {static_cast<uint8_t>(entries.size())};
  for (const auto& e : entries) t.insert(t.end(), e.begin(), e.end());
  return t;
}

std::vector<uint8_t> Cat(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> v = a;
  v.insert(v.end(), b.begin(), b.end());
  return v;
}

// Loads areas into a record of the given capacity.
CCatInfo Record(const std::vector<uint8_t>& sys, const std::vector<uint8_t>& user, uint32_t cap = 4096) {
  // The system area must come first: the two lengths given below are all that marks where the user
  // area begins.
  std::vector<uint8_t> buf = Cat(sys, user);
  tagCATGET g{buf.data(), static_cast<uint32_t>(buf.size()), static_cast<uint32_t>(sys.size()),
              static_cast<uint32_t>(user.size())};
  CCatInfo c;
  c.Init(cap);
  // EXPECT rather than ASSERT, because a fatal googletest assertion can only stand in a function
  // that returns void.
  EXPECT_EQ(c.SetInfo(&g, 0), 1);
  return c;
}

// Lead 0xC0 announces two parts: bit 0x80 the pair aa bb, bit 0x40 a table of one entry, key 00 01
// with the byte f3. Bit 0x20 of the second byte announces a table of two entries, keys 00 05 and
// 00 06 with six bytes each. That makes 25 bytes.
const std::vector<uint8_t> kSys =
    Hex("c0 20 aa bb 01 00 01 f3 02 00 05 11 22 33 44 55 66 00 06 ff ff ff ff ff ff");
const std::vector<uint8_t> E1 = Entry(0x01, "\xB1\xB2", u"A", 5, {1, 2, 3, 4, 5, 6});
const std::vector<uint8_t> E2 = Entry(0xA0, "\xB3", u"BC", 9, {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f});
const std::vector<uint8_t> E3 = Entry(0x01, "\xB4", u"D", 7, {0, 0, 1, 0, 0, 2});

TEST(Category, WordDataKnownAnswers) {
  std::vector<uint8_t> user = Cat(Cat({0xC0}, Table({E1})), Table({E2}));
  // Each area follows its own length: 0x19 is the 25 bytes of kSys, and 0x20 is 1 lead byte, 1 +
  // 14 for the table of E1 and 1 + 15 for that of E2.
  std::vector<uint8_t> data = Cat(Cat({0x19}, kSys), Cat({0x20}, user));
  EXPECT_EQ(ToHex(E1), "01 02 b1 b2 02 00 41 05 01 02 03 04 05 06");
  CCatInfo c;
  uint32_t pos = 0;
  // The flags tell which areas the data holds: 0xC0 means both, while 0x40 below means the user
  // area alone. pos comes back as the number of bytes read.
  ASSERT_EQ(c.SetData(data.data(), pos, 0xC0, static_cast<uint32_t>(data.size())), 1);
  EXPECT_EQ(pos, data.size());
  EXPECT_EQ(c.GetSize(), data.size());
  EXPECT_EQ(c.GetFlags(), 0xC0);
  uint8_t out[256];
  ASSERT_EQ(c.GetData(out, pos, 0xC0), 1);
  EXPECT_EQ(ToHex(out, pos), ToHex(data));

  // Only the user area, 128 bytes long: a two-byte prefix.
  std::vector<uint8_t> u128 =
      Cat({0x80}, Table({Entry(0x01, std::string(32, '\xB1'), std::u16string(42, u'x'), 1, {0, 0, 0, 0, 0, 0})}));
  // One lead byte, one count byte and an entry of 2 + 32 + 1 + 84 + 1 + 6 = 126 bytes. 128 is the
  // first length that seven bits cannot hold, so a change to the entry that shortens it would no
  // longer test the longer prefix.
  ASSERT_EQ(u128.size(), 128u);
  std::vector<uint8_t> d2 = Cat({0x80, 0x01}, u128);
  CCatInfo c2;
  ASSERT_EQ(c2.SetData(d2.data(), pos, 0x40, static_cast<uint32_t>(d2.size())), 1);
  EXPECT_EQ(c2.GetSize(), 130u);
  ASSERT_EQ(c2.GetData(out, pos, 0x40), 1);
  EXPECT_EQ(ToHex(out, 2), "80 01");

  // Areas that run past the data are refused.
  for (size_t cut : {size_t(1), size_t(10), data.size() - 1}) {
    // The cuts leave only the first length byte, then part of the system area, then everything but
    // the last byte of the user area.
    qiro_test::ClearError();
    CCatInfo d;
    EXPECT_EQ(d.SetData(data.data(), pos, 0xC0, static_cast<uint32_t>(cut)), 0) << cut;
    EXPECT_EQ(qiro_test::Error(), 6u);
  }
}

// Entries match on reading, notation and number; the six category bytes do not count, which is why
// E1x matches E1. The kind picks the one table that is merged: 0x80 the first, 0x40 the second.
// The update argument decides whether a match takes over the packet's bytes or keeps the held
// ones.
TEST(Category, PacketMerge) {
  std::vector<uint8_t> E1x = E1;
  E1x.back() = 0x66;  // same word, other category bytes
  struct Row {
    const char* name;
    std::vector<uint8_t> held;  // user area
    std::vector<uint8_t> pkt;   // packet user area
    uint32_t kind;
    int update;
    int result;
    std::vector<uint8_t> want;  // user area after
  } rows[] = {
      {"match with update", Cat({0x80}, Table({E1})), Cat({0x80}, Table({E1x})), 0x80, 1, 1, Cat({0x80}, Table({E1x}))},
      {"match without update", Cat({0x80}, Table({E1})), Cat({0x80}, Table({E1x})), 0x80, 0, 1,
       Cat({0x80}, Table({E1}))},
      {"new entry goes first", Cat({0x80}, Table({E1})), Cat({0x80}, Table({E3})), 0x80, 0, 1,
       Cat({0x80}, Table({E3, E1}))},
      {"only the unmatched are added", Cat({0x80}, Table({E1})), Cat({0x80}, Table({E1x, E3})), 0x80, 0, 1,
       Cat({0x80}, Table({E3, E1}))},
      {"table created after the other", Cat({0x80}, Table({E1})), Cat({0x40}, Table({E2})), 0x40, 0, 1,
       Cat(Cat({0xC0}, Table({E1})), Table({E2}))},
      {"empty record", {}, Cat({0x80}, Table({E3})), 0x80, 0, 1, Cat({0x80}, Table({E3}))},
      {"packet without that table", Cat({0x80}, Table({E1})), Cat({0x40}, Table({E2})), 0x80, 0, 1,
       Cat({0x80}, Table({E1}))},
  };
  for (const Row& r : rows) {
    CCatInfo c = Record({}, r.held);
    std::vector<uint8_t> p = r.pkt;
    // The packet carries no system area, so the user length is the whole buffer.
    tagCATGET g{p.data(), static_cast<uint32_t>(p.size()), 0, static_cast<uint32_t>(p.size())};
    EXPECT_EQ(c.Merge(&g, r.kind, r.update), r.result) << r.name;
    EXPECT_EQ(ToHex(c.User()), ToHex(r.want)) << r.name;
  }
}

TEST(Category, PacketMergeCaps) {
  // 253 held entries and one new one: the 254 cap refuses.
  std::vector<std::vector<uint8_t>> many;
  // The two reading bytes, from i % 40 and i / 40, keep all 253 words distinct. At 14 bytes each
  // they fill 3544 bytes with the lead and count, well below the byte limit, so only the count can
  // cause the refusal.
  for (int i = 0; i < 253; ++i) many.push_back(Entry(1, std::string(1, char(0xB1 + i % 40)) + char(0xB1 + i / 40), u"q", 1, {0, 0, 0, 0, 0, 0}));
  CCatInfo c = Record({}, Cat({0x80}, Table(many)));
  std::vector<uint8_t> before = c.User();
  std::vector<uint8_t> p = Cat({0x80}, Table({E3}));
  tagCATGET g{p.data(), static_cast<uint32_t>(p.size()), 0, static_cast<uint32_t>(p.size())};
  qiro_test::ClearError();
  EXPECT_EQ(c.Merge(&g, 0x80, 0), 0);
  // The refusal returns 0 but sets no error code, and the held area stays as it was.
  EXPECT_EQ(qiro_test::Error(), 0u);
  EXPECT_EQ(c.User(), before);

  // A merge that would reach 4092 bytes is skipped with success.
  std::vector<std::vector<uint8_t>> wide;
  for (int i = 0; i < 24; ++i)
    wide.push_back(Entry(1, std::string(32, char(0xB1 + i)), std::u16string(64, u'w'), 1, {0, 0, 0, 0, 0, 0}));
  // 24 entries of 170 bytes plus lead and count make 4082 bytes. E3 adds 13, which gives 4095 and
  // passes the limit although the table has only 24 entries. Here the result is 1, unlike the
  // refusal by count, so a caller cannot tell from it that the word was left out.
  CCatInfo w = Record({}, Cat({0x80}, Table(wide)));
  before = w.User();
  EXPECT_EQ(w.Merge(&g, 0x80, 0), 1);
  EXPECT_EQ(w.User(), before);
}

tagGAKTGT Target(const std::string& yomi, const std::u16string& hyoki) {
  tagGAKTGT t;
  // The zero fill also ends the notation, for which no length is set; the reading has its length
  // in yomiEnd.
  std::memset(&t, 0, sizeof t);
  t.yomiEnd = static_cast<uint32_t>(yomi.size());
  std::memcpy(t.yomi, yomi.data(), yomi.size());
  std::copy(hyoki.begin(), hyoki.end(), t.hyoki);
  t.anl[13] = 0x80;  // common noun: number 1
  return t;
}

TEST(Category, LearningIntoAFullTableEvictsTheOldest) {
  std::vector<std::vector<uint8_t>> lrn;
  for (int i = 0; i < 12; ++i)
    lrn.push_back(Entry(0x80, std::string(32, char(0xB1 + i)), std::u16string(64, u'l'), 1, {0, 0, 0, 0, 0, 0}));
  CCatInfo c = Record({}, Cat({0x40}, Table(lrn)), 2048);
  // 12 entries of 170 bytes plus lead and count. One more would make 2212, above the capacity of
  // 2048, so one old entry has to go, which brings the length back to 2042.
  ASSERT_EQ(c.GetLength(), 2042u);
  tagGAKTGT tgt[2] = {Target(std::string(32, '\xD0'), std::u16string(64, u'n')), Target("\xB1", u"z")};
  // The upper three bytes of each word become category bytes: 0x01020300 and 0x04050600 give 1 to
  // 6. The second target, whose inf is all zero, is not learnt; had it been, its 13 bytes would
  // have pushed out another old entry.
  tagGAKINF inf[2] = {{1, 0x01020300, 0x04050600}, {0, 0, 0}};
  ASSERT_EQ(c.Merge(tgt, inf, 0x80, nullptr), 1);
  const std::vector<uint8_t>& u = c.User();
  EXPECT_EQ(u[1], 12);  // one old entry went, the new one came
  // Byte 0 is the area's lead, 1 the count, 2 the entry's lead and 3 the reading length, so the
  // first reading byte is at 4. New words go to the front, which leaves the oldest at the end,
  // where entries are dropped.
  EXPECT_EQ(u[4], 0xD0);
  std::vector<uint8_t> first(u.begin() + 2, u.begin() + 2 + 170);
  EXPECT_EQ(ToHex(first), ToHex(Entry(0x80, std::string(32, '\xD0'), std::u16string(64, u'n'), 1, {1, 2, 3, 4, 5, 6})));
  EXPECT_EQ(u[u.size() - 170 + 2], 0xB1 + 10);  // the former 11th is now the last
  EXPECT_LT(c.GetLength(), 2048u);

  // Learning the same word again ORs the bits in; another record that holds
  // them already makes it a no-op.
  inf[0] = {1, 0x10000000, 0};
  ASSERT_EQ(c.Merge(tgt, inf, 0x80, nullptr), 1);
  // The first of the entry's six category bytes: 0x01 held before, ORed with 0x10.
  EXPECT_EQ(c.User()[2 + 170 - 6], 0x11);
  uint8_t six[6] = {0x10, 0, 0, 0, 0, 0};
  // It is enough that the asked bits are among the held ones: 0x10 is part of 0x11. Below, 0x80 is
  // missing from the last byte, 0x06, so the answer turns to 0.
  EXPECT_EQ(c.IsSameLrnCatExist(tgt[0].yomi, tgt[0].hyoki, tgt[0].anl, six), 1);
  six[5] = 0x80;
  EXPECT_EQ(c.IsSameLrnCatExist(tgt[0].yomi, tgt[0].hyoki, tgt[0].anl, six), 0);

  // A first learnt table in a record that has only co-occurrence data.
  CCatInfo k = Record({}, Cat({0x80}, Table({E1})), 2048);
  inf[0] = {1, 0xAABBCC00, 0};
  tgt[0] = Target("\xB5", u"K");
  // The third argument becomes the lead byte of the learnt entry, here 0xA0. The new table goes
  // behind the co-occurrence table, and the area's lead grows from 0x80 to 0xC0.
  ASSERT_EQ(k.Merge(tgt, inf, 0xA0, nullptr), 1);
  EXPECT_EQ(ToHex(k.User()),
            ToHex(Cat(Cat({0xC0}, Table({E1})), Table({Entry(0xA0, "\xB5", u"K", 1, {0xAA, 0xBB, 0xCC, 0, 0, 0})}))));
  // 32 bytes is the longest reading accepted, as the first target of this test shows.
  tgt[0].yomiEnd = 33;
  EXPECT_EQ(k.Merge(tgt, inf, 0xA0, nullptr), 0);
}

// The choice rests on the difference between the two words: an even one makes the smaller word the
// key, an odd one the larger. The size of a difference is the same from either side, so both
// argument orders find the same key.
TEST(Category, KeyWordIsTheSameInBothOrders) {
  struct Row {
    qiro_test::Word a, b;
    int keyIsA;  // which one is the key when given as (a, b)
  } rows[] = {
      {{"\xB1", u"x", 1, 1}, {"\xB3", u"x", 1, 1}, 1},   // differ by 2: the smaller
      {{"\xB1", u"x", 1, 1}, {"\xB2", u"x", 1, 1}, 0},   // differ by 1: the larger
      {{"\xB1", u"x", 1, 1}, {"\xB1", u"z", 1, 1}, 1},   // notation differs by 2
      {{"\xB1", u"x", 1, 1}, {"\xB1", u"x", 4, 1}, 0},   // numbers differ by 3
      {{"\xB1", u"x", 1, 1}, {"\xB1\xB1", u"x", 1, 1}, 0},  // terminator against 0xB1: odd
      {{"\xB1", u"x", 1, 1}, {"\xB1", u"x", 1, 1}, 1},   // equal words stay
  };
  for (const Row& r : rows) {
    const tagTANGO* a = &r.a.t;
    const tagTANGO* b = &r.b.t;
    uint8_t ca[3] = {1, 1, 1}, cb[3] = {2, 2, 2};
    // Takes the pointers by reference and leaves the key in the first one. The category bytes are
    // exchanged along with the words, so ca still belongs to the word a points to.
    CCatInfo::GetKeyTango(a, b, ca, cb);
    const tagTANGO* key1 = a;
    EXPECT_EQ(key1 == &r.a.t, r.keyIsA == 1);
    EXPECT_EQ(ca[0], key1 == &r.a.t ? 1 : 2);
    const tagTANGO* c = &r.b.t;
    const tagTANGO* d = &r.a.t;
    CCatInfo::GetKeyTango(c, d, ca, cb);
    bool equal = r.a.hyoki == r.b.hyoki && r.a.yomi == r.b.yomi && r.a.t.hinsiNo == r.b.t.hinsiNo;
    // Equal words are not exchanged, so each call keeps its own first argument and the pointers
    // differ even though the words are the same.
    if (!equal) {
      EXPECT_EQ(c, key1);
    }
  }
}

TEST(Category, CoOccurrenceEntriesAddFindAndRemove) {
  qiro_test::Word key("\xB1", u"K", 7, 1), partner("\xB2\xB3", u"PQ", 9, 1);
  uint8_t kc[3] = {1, 2, 3}, pc[3] = {4, 5, 6};
  uint8_t buf[256];
  tagCATGET g{buf, sizeof buf, 0, 0};
  ASSERT_EQ(CCatInfo::CnvUtCatToCatGet(&g, &key.t, &partner.t, kc, pc), 1);
  // The entry's lead is the key's number, 7, and the rest is the partner's reading, notation and
  // number, then the key's three category bytes and the partner's. The key's own reading and
  // notation are not stored.
  EXPECT_EQ(ToHex(buf, g.userLen), "80 01 07 02 b2 b3 04 00 50 00 51 09 01 02 03 04 05 06");

  uint8_t y[40] = {};
  char16_t h[70] = {};
  tagTANGO out{y, h, 0, 0};
  uint8_t okc[3], opc[3];
  uint32_t index = 0;
  // index is moved past the entry that was found, so repeated calls walk through the partners; the
  // second call returns 0 because none is left.
  ASSERT_EQ(CCatInfo::CnvCatGetToUtCat(&g, index, &key.t, &out, okc, opc, 0), 1);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(y)), "\xB2\xB3");
  EXPECT_EQ(std::u16string(h), u"PQ");
  EXPECT_EQ(out.hinsiNo, 9u);
  EXPECT_EQ(ToHex(opc, 3), "04 05 06");
  EXPECT_EQ(CCatInfo::CnvCatGetToUtCat(&g, index, &key.t, &out, okc, opc, 0), 0);

  CCatInfo c;
  c.Init(2048);
  ASSERT_EQ(c.SetInfo(&g, 0xC0), 1);
  qiro_test::Word other("\xB4", u"Z", 9, 1);
  qiro_test::ClearError();
  EXPECT_EQ(c.Delete(&key.t, &other.t, kc, pc), 0);
  EXPECT_EQ(qiro_test::Error(), 10u);
  uint8_t anyCode[3] = {9, 9, 9};
  ASSERT_EQ(c.Delete(&key.t, &partner.t, anyCode, anyCode), 1);  // category bytes do not matter
  // Lead and count bytes go too, so no empty table stays behind, and the size of 0 shows that no
  // length prefix is counted either.
  EXPECT_EQ(c.GetUserLen(), 0u);  // the only entry went: the area is empty
  EXPECT_EQ(c.GetSize(), 0u);

  qiro_test::Word longYomi(std::string(33, '\xB1'), u"K", 7, 1);
  EXPECT_EQ(CCatInfo::CnvUtCatToCatGet(&g, &key.t, &longYomi.t, kc, pc), 0);
}

// 0x40 keeps the first three of six category bytes and the low half of the one-byte value (f3
// becomes 03); 0x80 keeps the last three and the high half (f0). 0xC0 and 255 keep both. What is
// cut is zeroed, so entries and lengths stay in place.
TEST(Category, DirectionMasks) {
  std::vector<uint8_t> user = Cat(Cat({0xC0}, Table({E1})), Table({E2}));
  struct Row {
    uint32_t dir;
    const char* sys;
    std::vector<uint8_t> e1six, e2six;
  } rows[] = {
      {0x40, "c0 20 aa bb 01 00 01 03 02 00 05 11 22 33 00 00 00 00 06 ff ff ff 00 00 00", {1, 2, 3, 0, 0, 0},
       {0x0a, 0x0b, 0x0c, 0, 0, 0}},
      {0x80, "c0 20 aa bb 01 00 01 f0 02 00 05 00 00 00 44 55 66 00 06 00 00 00 ff ff ff", {0, 0, 0, 4, 5, 6},
       {0, 0, 0, 0x0d, 0x0e, 0x0f}},
      {0xC0, "c0 20 aa bb 01 00 01 f3 02 00 05 11 22 33 44 55 66 00 06 ff ff ff ff ff ff", {1, 2, 3, 4, 5, 6},
       {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}},
      {255, "c0 20 aa bb 01 00 01 f3 02 00 05 11 22 33 44 55 66 00 06 ff ff ff ff ff ff", {1, 2, 3, 4, 5, 6},
       {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}},
  };
  for (const Row& r : rows) {
    // CutDir changes the record itself, so each row starts from a fresh one.
    CCatInfo c = Record(kSys, user);
    ASSERT_EQ(c.CutDir(r.dir), 1);
    EXPECT_EQ(ToHex(c.Sys()), r.sys) << r.dir;
    std::vector<uint8_t> e1 = E1, e2 = E2;
    std::copy(r.e1six.begin(), r.e1six.end(), e1.end() - 6);
    std::copy(r.e2six.begin(), r.e2six.end(), e2.end() - 6);
    EXPECT_EQ(ToHex(c.User()), ToHex(Cat(Cat({0xC0}, Table({e1})), Table({e2})))) << r.dir;
  }
}

TEST(Category, SystemAreasMergeAndCut) {
  std::vector<uint8_t> add =
      Hex("40 30 01 00 09 77 02 00 05 99 99 99 99 99 99 00 07 21 22 23 24 25 26 01 00 08 31 32 33");
  CCatInfo c = Record(kSys, Cat({0x80}, Table({E1})));
  CCatInfo o = Record(add, {});
  // On a shared key the base wins: 00 05 keeps 11 to 66, and only 00 07 is appended. The
  // three-byte table, which the base lacks, is taken whole and turns the second byte from 20 into
  // 30. The one-byte table is not merged by key: 00 09 77 is not added.
  ASSERT_EQ(c.MergeSys(o, 0, 0), 1);
  EXPECT_EQ(ToHex(c.Sys()),
            "c0 30 aa bb 01 00 01 f3 03 00 05 11 22 33 44 55 66 00 06 ff ff ff ff ff ff 00 07 21 22 23 24 25 26 "
            "01 00 08 31 32 33");
  EXPECT_EQ(ToHex(c.User()), ToHex(Cat({0x80}, Table({E1}))));

  // Swapped: the other area is the base; this one's new keys are added.
  CCatInfo s = Record(kSys, {});
  ASSERT_EQ(s.MergeSys(o, 1, 0), 1);
  EXPECT_EQ(ToHex(s.Sys()),
            "40 30 01 00 09 77 03 00 05 99 99 99 99 99 99 00 07 21 22 23 24 25 26 00 06 ff ff ff ff ff ff "
            "01 00 08 31 32 33");

  CCatInfo k = Record(kSys, {});
  // Removes the parts announced by the lead byte, the pair aa bb and the one-byte table, and
  // clears their bits. A record with nothing else, like only1 below, ends with an empty system
  // area.
  ASSERT_EQ(k.CutSys(), 1);
  EXPECT_EQ(ToHex(k.Sys()), "00 20 02 00 05 11 22 33 44 55 66 00 06 ff ff ff ff ff ff");
  CCatInfo only1 = Record(Hex("40 00 01 00 01 f3"), {});
  ASSERT_EQ(only1.CutSys(), 1);
  EXPECT_EQ(only1.GetSysLen(), 0u);
  CCatInfo copy;
  copy.Copy(c, 0);
  EXPECT_EQ(ToHex(copy.Sys()).substr(0, 5), "00 30");

  // A damaged system area is refused, not walked past its end.
  CCatInfo bad = Record(Hex("00 20 05 00 05"), {});
  qiro_test::ClearError();
  EXPECT_EQ(bad.MergeSys(o, 0, 0), 0);
  EXPECT_EQ(qiro_test::Error(), 6u);
  EXPECT_EQ(bad.CutDir(0x40), 0);
}

TEST(Category, OlderUserAreasConvert) {
  // The older entry holds position bits where the present one holds a number: six bytes of them
  // under lead 0x01 and four under the other leads used here.
  auto old = [](uint8_t lead, const std::string& yomi, char16_t h, const char* pos) {
    std::vector<uint8_t> e = {lead, static_cast<uint8_t>(yomi.size())};
    e.insert(e.end(), yomi.begin(), yomi.end());
    e.insert(e.end(), {2, 0, static_cast<uint8_t>(h)});
    std::vector<uint8_t> p = Hex(pos);
    e.insert(e.end(), p.begin(), p.end());
    e.insert(e.end(), {1, 2, 3, 4, 5, 6});
    return e;
  };
  std::vector<uint8_t> area =
      Cat(Cat({0x40, 3}, old(0x41, "\xB1", u'a', "80 00 00 00")),
          Cat(old(0x01, "\xB2", u'b', "00 00 00 80 40 00"), old(0x02, "\xB3", u'c', "00 80 00 00")));
  CCatInfo c;
  int dropped = 0;
  ASSERT_EQ(c.SetOldData(area.data(), static_cast<uint32_t>(area.size()), dropped), 1);
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(ToHex(c.User()), ToHex(Cat({0x40}, Table({Entry(0x01, "\xB2", u"b", 46, {1, 2, 3, 4, 5, 6}),
                                                        Entry(0x02, "\xB3", u"c", 14, {1, 2, 3, 4, 5, 6})}))));
  std::vector<uint8_t> onlyDropped = Cat({0x40, 1}, old(0x40, "\xB1", u'a', "80 00 00 00"));
  // A call replaces what the record held: the two entries converted before are gone. Dropping
  // every entry is still a success and leaves an empty area, not a table with count 0.
  ASSERT_EQ(c.SetOldData(onlyDropped.data(), static_cast<uint32_t>(onlyDropped.size()), dropped), 1);
  EXPECT_EQ(c.GetUserLen(), 0u);
  // The last entry now lacks one category byte, and the whole area is refused.
  area.pop_back();
  EXPECT_EQ(c.SetOldData(area.data(), static_cast<uint32_t>(area.size()), dropped), 0);
}

TEST(Category, ExtendedCategoryRecord) {
  // The first byte counts the nine bytes after it. The reading and the notation each follow their
  // length in bytes, and 30 42 is one UTF-16BE character.
  std::vector<uint8_t> in = Hex("09 05 02 b1 b2 02 30 42 80 02");
  CCatExtInfo e;
  uint16_t used = 0;
  ASSERT_EQ(e.SetData(in.data(), used, static_cast<uint32_t>(in.size())), 1);
  EXPECT_EQ(used, in.size());
  EXPECT_EQ(e.GetSize(), in.size());
  EXPECT_EQ(e.hyoki[0], u'\x3042');
  uint8_t out[64];
  ASSERT_EQ(e.GetData(out, used), 1);
  EXPECT_EQ(ToHex(out, used), ToHex(in));
  // All ten bytes that the length promises are there, but the parts fill only nine, so the refusal
  // comes from the mismatch and not from short input.
  std::vector<uint8_t> bad = Hex("0a 05 02 b1 b2 02 30 42 80 02 00");  // length beyond the parts
  EXPECT_EQ(e.SetData(bad.data(), used, static_cast<uint32_t>(bad.size())), 0);
}

}  // namespace
}  // namespace qiro
