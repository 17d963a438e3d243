// Damaged and hostile files: the damaged part is passed over (or the file is
// refused with its status), never a crash, a hang or a lost descriptor.
#include <functional>
#include <set>

#include "v9test.h"

namespace {

using v9test::Expected;
using v9test::Row;
using v9test::Session;

// Stores the low 16 bits of v, low byte first, and drops the rest: 4100 (0x1004) becomes 04 10.
// The at() calls throw when an offset lies outside the file, so a wrong layout offset fails the
// test and corrupts no memory.
void Le16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  f.at(at) = uint8_t(v);
  f.at(at + 1) = uint8_t(v >> 8);
}

// Matching is by reading, so every word of a lost reading goes with it. The order of the remaining
// rows is kept, because the result is compared with a listing row by row.
std::vector<Row> Without(const std::vector<Row>& rows, const std::set<std::string>& gone) {
  std::vector<Row> out;
  for (const Row& r : rows)
    if (!gone.count(r.yomi)) out.push_back(r);
  return out;
}

class Damage : public ::testing::Test {
 protected:
  void SetUp() override {
    es_ = v9gen::SyntheticEntries(200, 11, 8);
    v9gen::Options o;
    o.kind = 8;
    o.maxReadingsPerBlock = 6;
    file_ = v9gen::Build(es_, o, &L_);
    // The cases below damage blocks 3 to 11, one block each, so block index 11 must exist.
    ASSERT_GE(L_.blocks.size(), 12u);
    all_ = Expected(es_);
  }
  // A refused open gives an empty list, which looks the same as a file with nothing left in it.
  // Callers that must tell the two apart pass status.
  std::vector<Row> List(const std::vector<uint8_t>& bytes, uint32_t* status = nullptr) {
    std::string p = v9test::Write(dir_, "d.dic", bytes);
    Session s;
    uint32_t st = s.Open(p, 8);
    if (status) *status = st;
    if (st != 0) return {};
    s.Search();
    uint32_t last = 0;
    auto rows = s.ListAll(&last, 100000);
    // The walk has to finish with 2 even over damaged blocks. Stopping for another reason, such as
    // the row limit, counts as a failure.
    EXPECT_EQ(last, 2u);
    return rows;
  }
  size_t RowAt(uint32_t block) const { return L_.btOff + L_.btRow * block; }
  // Each state takes four bytes, two 16-bit halves. In state 0 the cases overwrite the first half
  // as the state count and the second as the used tail length.
  size_t Pair(uint32_t block, uint32_t state) const { return L_.blocks[block].offset + 4 * state; }
  // The tail follows the block's double array directly, so its file position depends on bcSize.
  size_t Tail(uint32_t block, uint32_t off) const {
    return L_.blocks[block].offset + L_.blocks[block].bcSize + off;
  }
  std::set<std::string> BlockYomi(uint32_t b) const {
    return {L_.blocks[b].yomi.begin(), L_.blocks[b].yomi.end()};
  }
  // The leaves of a block in tail order from leaf i on.
  std::set<std::string> LeavesFrom(uint32_t b, size_t i) const {
    std::set<std::string> s;
    for (; i < L_.blocks[b].leaves.size(); ++i) s.insert(L_.blocks[b].leaves[i].yomi);
    return s;
  }
  // A leaf of block b past the first whose tail starts with the reading's rest.
  size_t LeafWithRest(uint32_t b) const {
    // Starting at 1 leaves at least one intact leaf before the damage, so the test also shows that
    // earlier leaves are still listed.
    for (size_t i = 1; i < L_.blocks[b].leaves.size(); ++i)
      if (L_.blocks[b].leaves[i].rest) return i;
    ADD_FAILURE() << "no leaf with a rest in block " << b;
    return 1;
  }

  qiro_test::TempDir dir_;
  std::vector<v9gen::Entry> es_;
  v9gen::Layout L_;
  std::vector<uint8_t> file_;
  std::vector<Row> all_;
};

TEST_F(Damage, DamagedBlocksAndRecordsArePassedOver) {
  struct Case {
    const char* what;
    std::function<std::set<std::string>(std::vector<uint8_t>&)> apply;  // returns the readings lost
  } cases[] = {
      {"double array of 11 bytes",
       [&](auto& f) { Le16(f, RowAt(3) + 4, 11); return BlockYomi(3); }},
      {"double array beyond its buffer",
       [&](auto& f) { Le16(f, RowAt(4) + 4, 4100); return BlockYomi(4); }},
      {"tail beyond its buffer",
       [&](auto& f) { Le16(f, RowAt(5) + 6, 9000); return BlockYomi(5); }},
      {"state count beyond the pairs read",
       [&](auto& f) { Le16(f, Pair(6, 0), 1000); return BlockYomi(6); }},
      {"two leaves on one record: the second is skipped",
       [&](auto& f) {
         const auto& lv = L_.blocks[7].leaves;
         // A leaf's pair holds its tail offset negated in 16 bits, so an offset of 5 is stored as
         // 0xFFFB. Here the second leaf gets the first one's offset.
         Le16(f, Pair(7, lv[1].state), uint32_t(-int32_t(lv[0].tailOff)) & 0xFFFF);
         return std::set<std::string>{lv[1].yomi};
       }},
      {"record length over 2048: that leaf is skipped",
       [&](auto& f) {
         const auto& lf = L_.blocks[8].leaves[2];
         f[lf.recFile] = 0x81;
         f[lf.recFile + 1] = 0x10;
         return std::set<std::string>{lf.yomi};
       }},
      {"reading rest without a terminator within 16 bytes ends the block",
       [&](auto& f) {
         size_t i = LeafWithRest(9);
         size_t at = Tail(9, L_.blocks[9].leaves[i].tailOff);
         // Overwrites 17 bytes, one more than the 16 searched for a terminator. The second bound
         // keeps the loop inside the file when the tail lies near its end.
         for (size_t k = 0; k < 17 && at + k < f.size(); ++k) f[at + k] = 0xB1;
         return LeavesFrom(9, i);
       }},
      {"used tail shorter than the first record: the block is skipped",
       [&](auto& f) {
         Le16(f, Pair(10, 0) + 2, 1);
         return BlockYomi(10);
       }},
      {"a leaf beyond the used tail is skipped",
       [&](auto& f) {
         const auto& lv = L_.blocks[11].leaves;
         // The stored value is 65536 - 30000 = 35536, which stands for tail offset 30000.
         Le16(f, Pair(11, lv.back().state), uint32_t(-30000) & 0xFFFF);
         return std::set<std::string>{lv.back().yomi};
       }},
  };
  for (const Case& c : cases) {
    // Every case damages a fresh copy, so the expected loss is that of one fault alone.
    std::vector<uint8_t> f = file_;
    auto gone = c.apply(f);
    uint32_t st = 99;
    auto got = List(f, &st);
    ASSERT_EQ(st, 0u) << c.what;
    EXPECT_EQ(got, Without(all_, gone)) << c.what;
  }
}

TEST_F(Damage, BadHeadersAreRefused) {
  struct Case {
    const char* what;
    uint32_t kind;
    std::function<void(std::vector<uint8_t>&, const v9gen::Layout&)> apply;
  } cases[] = {
      {"front-coded first reading-table entry", 8,
       [](auto& f, const auto& L) {
         // The table is stored scrambled, so the first 64 bytes are unscrambled, changed and
         // scrambled again. Both calls must cover the same span, or the reader would see other
         // bytes changed too.
         v9gen::Unscramble(f.data() + L.rtOff, 64);
         f[L.rtOff] = 2;
         v9gen::Scramble(f.data() + L.rtOff, 64);
       }},
      {"Huffman child beyond the last node", 7, [](auto& f, const auto& L) { Le16(f, L.hufOff + 6, 511); }},
      {"kind-7 table offset at 32768", 7, [](auto& f, const auto&) { Le16(f, 128 + 2 * 5, 0x8000); }},
      {"no blocks", 8, [](auto& f, const auto&) { Le16(f, 128 + 64, 0); }},
      {"reading-table entry of 0 bytes", 8, [](auto& f, const auto&) { Le16(f, 128 + 52, 0); }},
      {"block-table rows of 65535 bytes", 8, [](auto& f, const auto&) { Le16(f, 128 + 54, 0xFFFF); }},
  };
  for (const Case& c : cases) {
    v9gen::Layout L;
    v9gen::Options o;
    o.kind = c.kind;
    // The file is built anew for each case because the layout offsets depend on the kind.
    auto f = v9gen::Build(v9gen::SyntheticEntries(50, 2, c.kind), o, &L);
    c.apply(f, L);
    Session s;
    EXPECT_EQ(s.Open(v9test::Write(dir_, "h", f), c.kind), 6u) << c.what;
  }
}

// Word entries the checker stops at or passes over.
TEST(DamagedRecords, EntriesAreSkippedOrEndTheRecord) {
  auto word = [](const std::string& lit, std::vector<uint8_t> kyoki = {}) {
    v9gen::Word w;
    w.form = v9gen::Word::kLiteral;
    w.literal = lit;
    v9gen::SampleVec(8, 0, w);
    if (!kyoki.empty()) {
      // Replaces the sampled vector, so that a word given a co-occurrence block carries the 0x04
      // byte alone.
      w.vec = {0x04};
      w.kyoki = kyoki;
    }
    return w;
  };
  std::string longLit;
  // 26 characters of two bytes make 52 bytes, just past the limit of 50.
  for (int i = 0; i < 26; ++i) longLit += "\x88\xA0";
  std::vector<v9gen::Entry> es = {
      {"\xB1", {word("\x88\xA1"), word(longLit), word("\x88\xA2")}},
      {"\xB2", {word("\x88\xA3", {10, 0x24, 7, 8, 3, 1, 2, 3, 4, 5, 6}), word("\x88\xA4")}},
      {"\xB3", {word("\x88\xA5", {10, 0x64, 7, 8, 2, 1, 2, 3, 4, 5, 6}), word("\x88\xA6")}},
      {"\xB4", {word("\x88\xA7", {10, 0x24, 7, 8, 2, 1, 2, 3, 4, 5, 6}), word("\x88\xA8")}},
  };
  // The three co-occurrence blocks differ only in their second and fifth bytes. 0x24 with 3 loses
  // its word, 0x64 with 2 loses its word, and 0x24 with 2 keeps it. The word after each block is
  // listed in all three.
  v9gen::Options o;
  o.kind = 8;
  qiro_test::TempDir dir;
  Session s;
  ASSERT_EQ(s.Open(v9test::Write(dir, "r", v9gen::Build(es, o)), 8), 0u);
  s.Search();
  std::vector<std::string> forms;
  for (const Row& r : s.ListAll()) forms.push_back(r.hyoki);
  // A literal past 50 bytes ends its record; a co-occurrence block that does
  // not add up is skipped; one that adds up only without its 0x40 part is
  // mended and skipped as well.
  EXPECT_EQ(forms, (std::vector<std::string>{"\x88\xA1", "\x88\xA4", "\x88\xA6", "\x88\xA7", "\x88\xA8"}));
}

// Seeded random damage of every kind: opened or refused, listed to the end,
// closed, and the manager still serves a good file afterwards.
TEST(RandomDamage, NeverCrashesHangsOrLeaks) {
  qiro_test::TempDir dir;
  // One session serves all kinds and rounds, so anything a damaged file leaves behind can show up
  // in a later open.
  Session s;
  for (uint32_t kind : {8u, 7u, 519u, 263u, 3u, 5u}) {
    v9gen::Options o;
    o.kind = kind;
    o.maxReadingsPerBlock = 5;
    auto base = v9gen::Build(v9gen::SyntheticEntries(60, kind, kind), o);
    // The seed depends on the kind alone, so a failing round comes out the same on every run.
    uint32_t seed = 2024 + kind;
    int opened = 0;
    for (int round = 0; round < 150; ++round) {
      auto f = base;
      int flips = 1 + int(seed % 6);
      for (int i = 0; i < flips; ++i) {
        // Unsigned overflow wraps, as this generator needs. Its low bits repeat quickly, so the
        // position is taken from bit 8 up and the new byte from bit 16 up.
        seed = seed * 1103515245u + 12345u;
        size_t at = (seed >> 8) % f.size();
        seed = seed * 1103515245u + 12345u;
        f[at] = uint8_t(seed >> 16);
      }
      std::string p = v9test::Write(dir, "x", f);
      // A refused file is not closed; the next round opens on the same session directly.
      if (s.Open(p, kind) != 0) continue;
      ++opened;
      s.Search();
      s.ListAll(nullptr, 20000);
      // Searches again on the same open file, this time from a given reading, after the first walk
      // has ended.
      s.Search(1, "\xB6\xB7");
      s.ListAll(nullptr, 2000);
      s.Close();
    }
    // If every damaged file were refused, the listing code would never have run and the rounds
    // would prove little.
    EXPECT_GT(opened, 0) << kind;
    EXPECT_EQ(s.Open(v9test::Write(dir, "ok", base), kind), 0u) << kind;
    s.Close();
  }
}

}  // namespace
