// Tries of version-10 blocks in process: the writer's insertion checked by
// hand and against the reader's search and listing; link table and tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dicfile/v10dicfile.h"

namespace {

using Code = std::array<uint8_t, 256>;
constexpr uint8_t kDelim = 253;

// Codes 1.. for the reading bytes, the key end code last.
Code ReadingCodes() {
  // Zero stays the mark of a byte without a code. The two ranges take codes 1 to 162, so the key
  // end gets 163.
  Code c{};
  uint8_t n = 0;
  for (uint32_t b = 0x21; b <= 0x7E; ++b) c[b] = ++n;
  for (uint32_t b = 0xA1; b <= 0xE4; ++b) c[b] = ++n;
  c[kDelim] = ++n;
  return c;
}

// The reader's view of a stored array.
v10::CDicBlock AsBlock(const std::vector<uint8_t>& bytes) {
  // Units are stored high byte first. The signed cast matters: a leaf holds its link negated, so
  // 0xFF 0xFF becomes -1, link 1. Unit 0 is read as the highest node, so the array must not be
  // empty.
  v10::CDicBlock b;
  b.no = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) b.bc.push_back(int16_t((bytes[i] << 8) | bytes[i + 1]));
  b.highest = uint16_t(b.bc[0]);
  return b;
}

TEST(V10Trie, InsertionByHand) {
  Code code{};
  code['a'] = 1;
  code['b'] = 2;
  code[kDelim] = 3;
  v10::CDicBc bc;
  EXPECT_FALSE(bc.Init(8196));
  ASSERT_TRUE(bc.Init());
  uint32_t out = 0;
  ASSERT_EQ(1, bc.Insert("a", code, kDelim, 1, &out));
  // A child sits at its parent's base plus its code: "a" at 1 + 1 = 2, its key end at 1 + 3 = 4.
  // The call hands out that leaf's node.
  EXPECT_EQ(4u, out);
  ASSERT_EQ(1, bc.Insert("b", code, kDelim, 2, &out));
  // "b" takes node 3. Base 1 would put its key end on the occupied node 4, so its base is 2 and
  // the leaf is node 5.
  EXPECT_EQ(5u, out);
  // "ab" needs node 3, which the root's "b" holds: the root's two children
  // move to base 5 (nodes 6, 7), their leaves follow.
  ASSERT_EQ(1, bc.Insert("ab", code, kDelim, 3, &out));
  // Base 5 is the lowest that fits the moved pair, as bases 2 to 4 each touch one of the occupied
  // nodes 3 to 5. The freed node 3 then takes the "b" of "ab", whose key end lands on 5 + 3 = 8.
  EXPECT_EQ(8u, out);
  EXPECT_EQ(2, bc.Insert("ab", code, kDelim, 9, &out));
  // A repeated reading answers 2 with the link already stored; the 9 passed in is dropped.
  EXPECT_EQ(3u, out);
  bc.InsertEnd(1);
  EXPECT_EQ(36u, bc.GetBcSize());
  // Four bytes a node, base then check, where check names the parent node. Nodes 0 to 8 make 36
  // bytes, and node 0 carries the highest node, 8.
  const std::vector<uint8_t> want = {0, 8, 0, 1,  0, 5, 0, 0,  0, 0, 0, 0,  0, 5, 0, 6,
                                     0xFF, 0xFF, 0, 6,  0xFF, 0xFE, 0, 7,  0, 1, 0, 1,
                                     0, 2, 0, 1,  0xFF, 0xFD, 0, 3};
  EXPECT_EQ(want, bc.GetData());
  // "ba" shows why check is needed: node 7 has base 2, so "a" leads to node 3, but that node's
  // parent is 6.
  const struct { const char* yomi; int result; uint32_t out; } cases[] = {
      {"a", 1, 1}, {"b", 1, 2}, {"ab", 1, 3}, {"ba", 0, 0}, {"aa", 0, 0}, {"abb", 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, bc.Search(c.yomi, code, kDelim, &out)) << c.yomi;
    EXPECT_EQ(c.out, out) << c.yomi;
  }
}

TEST(V10Trie, ManyReadingsAgreeWithTheReader) {
  const Code code = ReadingCodes();
  // The fixed seed makes each run draw the same readings. With 11 bytes and lengths from 1 to 6,
  // short readings soon repeat and reach the duplicate branch.
  std::mt19937 rng(20);
  const std::string alphabet = "abkst\xB1\xB2\xB6\xBB\xC0\xDE";
  std::map<std::string, uint32_t> words;
  v10::CDicBc bc;
  ASSERT_TRUE(bc.Init(8192));
  for (uint16_t link = 1; words.size() < 300;) {
    std::string y;
    for (size_t n = 1 + rng() % 6; n; --n) y += alphabet[rng() % alphabet.size()];
    uint32_t out = 0;
    const int r = bc.Insert(y, code, kDelim, link, &out);
    if (words.count(y)) {
      ASSERT_EQ(2, r);
      ASSERT_EQ(words[y], out);
    } else {
      ASSERT_EQ(1, r) << "out " << out;
      // Only a new reading uses up a link, so links stay distinct.
      words[y] = link++;
    }
  }
  bc.InsertEnd(1);
  const std::vector<uint8_t> bytes = bc.GetData();
  ASSERT_EQ(bc.GetBcSize(), bytes.size());
  const v10::CDicBlock block = AsBlock(bytes);
  std::vector<std::pair<std::string, uint32_t>> listed;
  ASSERT_TRUE(block.List(code, kDelim, &listed));
  using Listing = std::vector<std::pair<std::string, uint32_t>>;
  // The map compares bytes as unsigned, so readings from 0xB1 up sort behind the ASCII ones, the
  // order expected of the listing.
  EXPECT_EQ(Listing(words.begin(), words.end()), listed);
  v10::CDicBc again;
  ASSERT_TRUE(again.SetData(bytes.data(), uint32_t(bytes.size())));
  int longer = 0;
  for (const auto& [y, link] : words) {
    uint32_t out = 0;
    EXPECT_EQ(1, again.Search(y, code, kDelim, &out));
    EXPECT_EQ(link, out);
    // A prefix that is not a reading itself is not found; where the key end
    // code leads to a node of another, the answer is "only longer readings".
    const std::string p = y.substr(0, y.size() - 1);
    if (!p.empty() && !words.count(p)) {
      EXPECT_EQ(0, block.Search(p, code, kDelim, &out));
      longer += out == 2;
    }
  }
  // Guards the loop above: without at least one such prefix the answer 2 would go untested.
  EXPECT_GT(longer, 0);
}

TEST(V10Trie, FullAndRefusedInsertions) {
  const Code code = ReadingCodes();
  v10::CDicBc bc;
  ASSERT_TRUE(bc.Init(8192));
  uint32_t out = 0;
  // In turn: empty, over 32 bytes, a byte without a code, the key end inside a reading, and link
  // 0, which negated could not mark a leaf.
  const struct { std::string yomi; uint16_t link; } bad[] = {
      {"", 1}, {std::string(33, 'a'), 1}, {"a\x01", 1}, {"a\xFD" "b", 1}, {"a", 0}};
  for (const auto& b : bad) {
    EXPECT_EQ(0, bc.Insert(b.yomi, code, kDelim, b.link, &out)) << b.yomi;
    EXPECT_EQ(20u, out);
  }
  // Fill until the block must be split; a refused insertion changes nothing.
  std::mt19937 rng(7);
  // The loop stops at the first answer other than 1; the link bound only keeps it finite.
  int result = 1;
  for (uint16_t link = 1; result == 1 && link < 3000; ++link) {
    std::string y;
    for (size_t n = 2 + rng() % 8; n; --n) y += char(0x21 + rng() % 90);
    result = bc.Insert(y, code, kDelim, link, &out);
  }
  ASSERT_EQ(0, result);
  EXPECT_TRUE(out == 14 || out == 12) << out;
  // The array is finished before both snapshots, so they compare like with like.
  bc.InsertEnd(1);
  const std::vector<uint8_t> before = bc.GetData();
  EXPECT_EQ(0, bc.Insert("zzzz", code, kDelim, 4000, &out));
  EXPECT_EQ(14u, out);
  bc.InsertEnd(1);
  EXPECT_EQ(before, bc.GetData());
  EXPECT_GE(bc.Highest(), v10::CDicBc::kSplitNode);
}

TEST(V10Trie, LinkTableAndTail) {
  v10::CDicBtLink link;
  EXPECT_FALSE(link.Load(std::vector<uint8_t>(7)));
  // 6152 bytes is one 8-byte entry over the 6144 limit.
  EXPECT_FALSE(link.Load(std::vector<uint8_t>(6152)));
  ASSERT_TRUE(link.Load({}));
  ASSERT_EQ(1u, link.AddLink(0, 1, 7, 0, 10));
  ASSERT_EQ(2u, link.AddLink(0, 1, 8, 30, 5));
  ASSERT_EQ(3u, link.AddLink(0, 1, 9, 10, 20));
  // The tail size is the furthest end of any contents, here 30 + 5, not the sum of sizes.
  EXPECT_EQ(35u, link.GetTailSize());
  // The answer is the entry with the lowest address at or above the one given: from 11 only entry
  // 2 at 30 is left, from 10 entry 3 at 10 comes first.
  EXPECT_EQ(2u, link.GetMovableCont(11));
  EXPECT_EQ(3u, link.GetMovableCont(10));
  EXPECT_EQ(v10::CDicBtLink::kNone, link.GetMovableCont(31));
  EXPECT_TRUE(link.IsLastContAddr(2, 30));
  EXPECT_FALSE(link.IsLastContAddr(3, 10));
  ASSERT_TRUE(link.SetContAddr(2, 40));
  EXPECT_EQ(45u, link.GetTailSize());
  EXPECT_EQ(0u, link.GetContSize(4));
  // Entries count from 1, so 0 names none.
  EXPECT_FALSE(link.SetContAddr(0, 1));
  const std::vector<uint8_t> entry2 = {0, 1, 0, 8, 0, 40, 0, 5};
  EXPECT_EQ(entry2, std::vector<uint8_t>(link.Bytes().begin() + 8, link.Bytes().begin() + 16));

  v10::CDicTail tail;
  tail.Bytes() = {1, 2, 3, 4, 5, 6};
  // Arguments are target, source and size. The ranges overlap, and the bytes behind the moved ones
  // stay, so the tail keeps its length.
  ASSERT_TRUE(tail.MoveCont(0, 2, 4));
  EXPECT_EQ((std::vector<uint8_t>{3, 4, 5, 6, 5, 6}), tail.Bytes());
  // Target and source are each bounded: 3 + 4 passes the 6 bytes either way.
  EXPECT_FALSE(tail.MoveCont(3, 0, 4));
  EXPECT_FALSE(tail.MoveCont(0, 3, 4));
}

}  // namespace
