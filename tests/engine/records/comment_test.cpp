// Comments: codec, add, merge, delete and walks.
#include <gtest/gtest.h>

#include "records/comment.h"
#include "enginetest.h"

namespace qiro {
namespace {

using qiro_test::Hex;
using qiro_test::ToHex;

// Builds the record the tests feed to CCmntInfo. Title and lines are copied without a length
// check, so callers must keep them within the struct's fixed arrays.
tagCMNTPAC Pac(uint16_t kind, const std::u16string& title, std::vector<std::u16string> lines, uint32_t flag = 0) {
  tagCMNTPAC p;
  // Clearing the whole struct ends every copied string, since std::copy writes no terminator, and
  // leaves the unused tails zero, which the memcmp calls in the codec test depend on.
  std::memset(&p, 0, sizeof p);
  p.kind = kind;
  std::copy(title.begin(), title.end(), p.title);
  p.flag = flag;
  p.count = static_cast<uint16_t>(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) std::copy(lines[i].begin(), lines[i].end(), p.lines[i]);
  return p;
}

// Serialises a comment object as hex and checks on the way that GetSize predicts the written
// length exactly, so each test that calls it covers that rule too.
std::string Encode(const CCmntInfo& c) {
  uint8_t out[40000];
  uint16_t len = 0;
  EXPECT_EQ(c.GetCmntData(out, len), 1);
  EXPECT_EQ(len, c.GetSize());
  return ToHex(out, len);
}

// The area is a length prefix, a comment count, then per comment its size, kind, a head byte and
// the parts that byte announces: 01 number, 02 title, 10 lines, 20 flag. In the last row, 11 is 17
// bytes to follow, 01 one comment, 0f its 15 bytes, ff 13 kind and head, 05 the number, 02 00 54
// the title, and 02 the line count before two sized lines. Text is high byte first and sized in
// bytes.
TEST(Comment, CodecKnownAnswers) {
  struct Row {
    tagCMNTPAC pac;
    uint32_t no;
    const char* bytes;  // the comment area holding this one comment
  } rows[] = {
      {Pac(3, u"", {}), 0, "04 01 02 03 00"},                   // standard comment without title
      {Pac(3, u"", {}), 12, "05 01 03 03 01 0c"},               // bound to number 12
      {Pac(255, u"AB", {}, 1), 0, "09 01 07 ff 22 04 00 41 00 42"},
      {Pac(255, u"T", {u"x", u"yz"}), 5,
       "11 01 0f ff 13 05 02 00 54 02 02 00 78 04 00 79 00 7a"},
  };
  for (const Row& r : rows) {
    CCmntInfo c;
    ASSERT_EQ(c.SetCmntInfo(&r.pac, r.no), 1);
    EXPECT_EQ(Encode(c), r.bytes);
    std::vector<uint8_t> in = Hex(r.bytes);
    CCmntInfo d;
    uint16_t used = 0;
    ASSERT_EQ(d.SetCmntData(in.data(), used, static_cast<uint32_t>(in.size())), 1) << r.bytes;
    EXPECT_EQ(used, in.size());
    EXPECT_EQ(Encode(d), r.bytes);
    tagCMNTPAC back;
    uint16_t pos = 0;
    int end = 1;
    // Number 0 matches a comment bound to any number, and the last argument 1 lets the walk return
    // standard kinds such as 3.
    ASSERT_EQ(d.GetCmntInfo(&back, 0, pos, end, 1), 1);
    if (r.pac.kind == 255 || (r.pac.kind >= 1 && r.pac.kind <= 10)) {
      EXPECT_EQ(end, 0);
      // The full arrays are compared, so the reader must also zero everything behind the text.
      EXPECT_EQ(std::memcmp(back.title, r.pac.title, sizeof back.title), 0);
      EXPECT_EQ(std::memcmp(back.lines, r.pac.lines, sizeof back.lines), 0);
      EXPECT_EQ(back.count, r.pac.count);
      EXPECT_EQ(back.flag, r.pac.flag);
    }
  }
}

TEST(Comment, AreaOf128BytesTakesTwoPrefixBytes) {
  CCmntInfo c;
  // One user comment with a 62-unit title: 2 + 1 + 124 = 127 bytes, its
  // prefix 1, count 1: total 129.
  std::u16string t(62, u'a');
  tagCMNTPAC p = Pac(255, t, {});
  ASSERT_EQ(c.SetCmntInfo(&p, 0), 1);
  EXPECT_EQ(c.GetTotal(), 129);
  std::string hex = Encode(c);
  EXPECT_EQ(hex.substr(0, 14), "81 01 01 7f ff");
  EXPECT_EQ(c.GetSize(), 131u);
}

// The limits behave differently: adding a sixth comment for one number fails with an error, while
// merges that run out of room still return 1 and drop the surplus.
TEST(Comment, LimitsOnAddMergeAndLines) {
  CCmntInfo c;
  for (int i = 0; i < 5; ++i) {
    std::u16string t(1, static_cast<char16_t>(u'a' + i));
    tagCMNTPAC p = Pac(255, t, {});
    ASSERT_EQ(c.SetCmntInfo(&p, 9), 1);
  }
  tagCMNTPAC sixth = Pac(255, u"f", {});
  qiro_test::ClearError();
  EXPECT_EQ(c.SetCmntInfo(&sixth, 9), 0);
  EXPECT_EQ(qiro_test::Error(), 27u);
  EXPECT_EQ(c.SetCmntInfo(&sixth, 10), 1);  // another number has room
  EXPECT_EQ(c.GetCmntCtr(9), 5u);
  // Number 0 counts across all numbers: five for 9 plus one for 10.
  EXPECT_EQ(c.GetCmntCtr(0), 6u);

  // A merge appends only up to 10 comments.
  CCmntInfo other;
  for (int i = 0; i < 6; ++i) {
    std::u16string t(1, static_cast<char16_t>(u'p' + i));
    tagCMNTPAC p = Pac(255, t, {});
    other.SetCmntInfo(&p, 0);
  }
  // Six comments are held and six offered, so four are taken and two dropped.
  ASSERT_EQ(c.MergeCmnt(other, 0), 1);
  EXPECT_EQ(c.GetCount(), 10u);
  EXPECT_EQ(c.GetSize(), Hex(Encode(c)).size());

  // Lines: a sixth line is never held.
  CCmntInfo l;
  tagCMNTPAC five = Pac(255, u"t", {u"1", u"2", u"3", u"4", u"5"});
  ASSERT_EQ(l.SetCmntInfo(&five, 0), 1);
  tagCMNTPAC more = Pac(255, u"t", {u"6", u"2"});
  ASSERT_EQ(l.MergeCmntInfo(&more, 0), 1);
  tagCMNTPAC got;
  uint16_t pos = 0;
  int end = 1;
  l.GetCmntInfo(&got, 0, pos, end, 0);
  EXPECT_EQ(got.count, 5);
  EXPECT_EQ(Hex(Encode(l)).size(), l.GetSize());

  CCmntInfo m;
  tagCMNTPAC two = Pac(255, u"t", {u"1"});
  m.SetCmntInfo(&two, 0);
  m.MergeCmntInfo(&more, 0);
  pos = 0;
  m.GetCmntInfo(&got, 0, pos, end, 0);
  EXPECT_EQ(got.count, 3);
  EXPECT_EQ(std::u16string(got.lines[1]), u"6");
  EXPECT_EQ(Hex(Encode(m)).size(), m.GetSize());
}

TEST(Comment, DeleteWalksAndNumbers) {
  CCmntInfo c;
  tagCMNTPAC sys = Pac(2, u"", {}), a = Pac(255, u"a", {}), b = Pac(255, u"b", {u"line"});
  c.SetCmntInfo(&sys, 0);
  c.SetCmntInfo(&a, 7);
  c.SetCmntInfo(&b, 8);

  // Walk over user comments only, then with system comments.
  std::vector<uint16_t> kinds;
  tagCMNTPAC got;
  // The position is the walk's only state: each call moves it past the comment returned, so it
  // must be set to 0 before a new walk. The end flag is set by the call that finds nothing more,
  // hence the loops test it after the call and before using the result.
  uint16_t pos = 0;
  int end = 0;
  while (c.GetCmntInfo(&got, 0, pos, end, 0), !end) kinds.push_back(got.kind);
  EXPECT_EQ(kinds, (std::vector<uint16_t>{255, 255}));
  kinds.clear();
  pos = 0;
  while (c.GetCmntInfo(&got, 0, pos, end, 1), !end) kinds.push_back(got.kind);
  EXPECT_EQ(kinds, (std::vector<uint16_t>{2, 255, 255}));
  pos = 0;
  // With a number given, the walk skips comments bound to other numbers, here the one for 7.
  c.GetCmntInfo(&got, 8, pos, end, 0);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(got.title[0], u'b');
  c.GetCmntInfo(&got, 8, pos, end, 0);
  EXPECT_EQ(end, 1);

  tagCMNTGET g;
  uint16_t gp = 0;
  int found = 0;
  // This overload reports found, the opposite sense of the end flag above.
  c.GetCmntInfo(&g, 7, gp, found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(g.title[0], u'a');
  c.GetCmntInfo(&g, 7, gp, found);
  EXPECT_EQ(found, 0);

  EXPECT_EQ(c.IsCmntDataExist(8), 1);
  EXPECT_EQ(c.IsCmntDataExist(9), 0);
  EXPECT_EQ(c.IsSameCmntExist(&b, 8), 1);
  // Equal title and lines are not enough; the number must match as well.
  EXPECT_EQ(c.IsSameCmntExist(&b, 7), 0);

  qiro_test::ClearError();
  tagCMNTPAC none = Pac(255, u"zz", {});
  EXPECT_EQ(c.DeleteCmntInfo(&none, 0), 0);
  EXPECT_EQ(qiro_test::Error(), 10u);
  uint32_t before = c.GetSize();
  // Deletion needs the same content and number the comment was added with.
  ASSERT_EQ(c.DeleteCmntInfo(&a, 7), 1);
  EXPECT_LT(c.GetSize(), before);
  EXPECT_EQ(Hex(Encode(c)).size(), c.GetSize());
  ASSERT_EQ(c.DeleteCmntInfo(&b, 8), 1);
  ASSERT_EQ(c.DeleteCmntInfo(&sys, 0), 1);
  // With the last comment gone the size is 0, not the two bytes that a prefix and a zero count
  // would take.
  EXPECT_EQ(c.GetSize(), 0u);
}

// Each string breaks one rule and must give error 6. Parts are checked against the comment's own
// size, not just the area: in the fifth string the title bytes are present, but the stated size 3
// already ends at the title length.
TEST(Comment, DamagedCommentsAreRefused) {
  const char* bad[] = {
      "05 01 03 ff 02 c8",                 // title of 200 bytes
      "08 01 06 ff 02 03 00 41 00",       // odd title length
      "05 01 03 ff 10 09",                 // nine lines
      "08 01 06 ff 10 01 82 00 00",        // line of 130 bytes
      "07 01 03 ff 02 04 00 41",          // title runs past the comment
      "05 01 03 03 00 ee",                 // stated size larger than the parts
      "04 02 02 03 00",                    // count says two, area holds one
      "81",                                // prefix cut short
  };
  for (const char* b : bad) {
    std::vector<uint8_t> in = Hex(b);
    CCmntInfo c;
    uint16_t used = 0;
    qiro_test::ClearError();
    EXPECT_EQ(c.SetCmntData(in.data(), used, static_cast<uint32_t>(in.size())), 0) << b;
    EXPECT_EQ(qiro_test::Error(), 6u) << b;
  }
}

}  // namespace
}  // namespace qiro
