// Listing dictionaries of every kind through call_dic, as a host does.
#include "v9test.h"

namespace {

using v9test::Expected;
using v9test::Row;
using v9test::Session;

// Generates dictionaries with v9gen, writes them to a temporary directory and reads them back
// through a Session, comparing the rows with those Expected derives from the same entries. A
// Session is opened first, Search then sets the conditions, and Step or ListAll fetches rows until
// the status leaves 0. Status 1 ends an exact search and 2 ends a listing in reading order. The
// packet's count holds the number of blocks after the open and the progress up to 100 while
// listing, so its block count must be read before the first step.
struct KindCase {
  uint32_t genKind;   // what the file is
  uint32_t openKind;  // what the packet asks for
  uint32_t perBlock;  // readings per block (0: as many as fit)
};

class EveryKind : public ::testing::TestWithParam<KindCase> {};

// For kind 5, every seventh entry gains a word that refers to a stem by index. As 7 is odd, i % 2
// alternates: entries 0, 7 and 14 use stems 0, 1 and 0, so both stems are exercised.
std::vector<v9gen::Entry> KindEntries(uint32_t kind, uint32_t count, uint32_t seed) {
  auto es = v9gen::SyntheticEntries(count, seed, kind);
  if (kind == 5) {
    // Words built on the block's stems.
    for (size_t i = 0; i < es.size(); i += 7) {
      v9gen::Word w;
      w.form = v9gen::Word::kStem;
      w.stem = int(i % 2);
      w.literal = "\x82\xA2";
      v9gen::SampleVec(5, uint32_t(i), w);
      es[i].words.push_back(w);
    }
  }
  return es;
}

// Stem indexes 0 and 1 are used above, so at least two strings are needed here. The same list goes
// to Build and to Expected; a difference between the two would make the rows disagree.
const std::vector<std::string> kStems = {"\x8A\xBF", "\x8E\x9A\x8E\x9A"};

TEST_P(EveryKind, ListsEveryWordInReadingOrderThenEnds) {
  const KindCase& k = GetParam();
  auto es = KindEntries(k.genKind, 400, k.genKind);
  v9gen::Options o;
  o.kind = k.genKind;
  o.maxReadingsPerBlock = k.perBlock;
  o.stems = kStems;
  v9gen::Layout layout;
  qiro_test::TempDir dir;
  std::string path = v9test::Write(dir, "d.dic", v9gen::Build(es, o, &layout));
  // With 6 readings a block, 24 blocks or more make the listing cross many block boundaries. With
  // 0 the writer fills blocks as it can, so no number is demanded.
  if (k.perBlock) {
    EXPECT_GE(layout.blocks.size(), 24u);
  }
  // 7 is the mask 1 | 2 | 4, which admits words of kinds 1, 2 and 4; the empty list leaves the
  // numbers unrestricted.
  auto want = Expected(es, 7, {}, kStems);

  // The reader keeps tables in v9::st, outside the Session, so a second round with a new Session
  // shows whether the first close left anything that disturbs a new open.
  for (int round = 0; round < 2; ++round) {  // open, list, close, and again
    Session s;
    ASSERT_EQ(s.Open(path, k.openKind), 0u) << "round " << round;
    EXPECT_EQ(s.pac_.count, layout.blocks.size());
    s.Search();
    // 99 is none of the statuses expected here, so a ListAll that did not set it would be noticed.
    uint32_t last = 99;
    auto got = s.ListAll(&last);
    EXPECT_EQ(last, 2u);
    EXPECT_EQ(s.pac_.count, 100u);
    // The sizes must agree before the loop, which indexes want by positions of got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "row " << i;
    // The end stays the end.
    EXPECT_EQ(s.Step(), 2u);
    // One exact reading.
    const v9gen::Entry& mid = es[es.size() / 2];
    // A new Search starts afresh in the same open dictionary, even after the end was reached.
    s.Search(1, mid.yomi);
    EXPECT_EQ(s.ListAll(&last), Expected({mid}, 7, {}, kStems));
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(s.Close(), 0u);
  }
}

// File kind and asked kind differ in one case: a kind-4 file is opened by asking for 3.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind,
                         ::testing::Values(KindCase{8, 8, 0}, KindCase{8, 8, 6}, KindCase{7, 7, 0},
                                           KindCase{7, 7, 6}, KindCase{519, 519, 6},
                                           KindCase{263, 263, 6}, KindCase{3, 3, 0},
                                           KindCase{4, 3, 0}, KindCase{5, 5, 0}),
                         [](const auto& info) {
                           // Test names must be unique within the suite. Kinds 7 and 8 appear
                           // twice and differ only in perBlock, so that number has to be in the
                           // name.
                           return "kind" + std::to_string(info.param.genKind) + "as" +
                                  std::to_string(info.param.openKind) + "per" +
                                  std::to_string(info.param.perBlock);
                         });

// Real words from the Debian SKK word list, when it is installed.
TEST(WordList, RealWordsRoundTripInKinds7And8) {
  std::string source;
  for (uint32_t kind : {8u, 7u}) {
    auto es = v9gen::WordListEntries(kind == 8 ? 6000 : 2500, kind, &source);
    // The skip returns from the whole test, so without a word list kind 7 is not tried either.
    if (es.empty()) GTEST_SKIP() << "no SKK word list installed (package skkdic)";
    v9gen::Options o;
    o.kind = kind;
    qiro_test::TempDir dir;
    std::string path = v9test::Write(dir, "w.dic", v9gen::Build(es, o));
    Session s;
    ASSERT_EQ(s.Open(path, kind), 0u);
    s.Search();
    uint32_t last = 0;
    auto got = s.ListAll(&last);
    EXPECT_EQ(last, 2u);
    auto want = Expected(es);
    ASSERT_EQ(got.size(), want.size()) << source;
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "row " << i;
  }
}

// A few readings of kind 8 with words whose numbers and kinds differ.
class Listing : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests may take s_ as open. Those
  // that open a Session of their own do not go back to s_ afterwards.
  void SetUp() override {
    es_ = v9gen::SyntheticEntries(300, 77, 8);
    v9gen::Options o;
    o.kind = 8;
    o.maxReadingsPerBlock = 8;
    path_ = v9test::Write(dir_, "k8.dic", v9gen::Build(es_, o, &layout_));
    ASSERT_EQ(s_.Open(path_, 8), 0u);
  }
  // Members are destroyed in reverse order, so s_ goes before the directory that holds its file.
  // Keep dir_ first.
  qiro_test::TempDir dir_;
  std::vector<v9gen::Entry> es_;
  v9gen::Layout layout_;
  std::string path_;
  Session s_;
};

TEST_F(Listing, FiltersByNumberAndWordKind) {
  struct Case {
    uint32_t kinds;
    // Part-of-speech numbers to admit; empty admits all. It combines with the mask: {1, {1, 6}}
    // wants words of kind 1 that also have number 1 or 6.
    std::vector<int> only;
  } cases[] = {{1, {}}, {2, {}}, {4, {}}, {6, {}}, {7, {2, 4}}, {7, {19}}, {1, {1, 6}}};
  for (const Case& c : cases) {
    Session s;
    ASSERT_EQ(s.Open(path_, 8), 0u);
    s.Search(0, "", c.kinds, c.only);
    uint32_t last = 0;
    auto got = s.ListAll(&last);
    EXPECT_EQ(last, 2u);
    EXPECT_EQ(got, Expected(es_, c.kinds, c.only)) << "kinds " << c.kinds;
  }
}

// A leaf without bit 15 holds kind-1 words only: it is passed over when
// kind 1 is not wanted.
TEST_F(Listing, LeafKindBitPassesOverLeavesOfKind1) {
  for (bool bits : {true, false}) {
    v9gen::Options o;
    o.kind = 8;
    o.leafKindBits = bits;
    Session s;
    ASSERT_EQ(s.Open(v9test::Write(dir_, "b.dic", v9gen::Build(es_, o)), 8), 0u);
    s.Search(0, "", 2);
    // Without the bits every leaf looks like one of kind 1 only, so a search for kind 2 finds
    // nothing although such words are in the file.
    EXPECT_EQ(s.ListAll(), bits ? Expected(es_, 2) : std::vector<Row>{}) << bits;
    // Mask 3 includes kind 1, so no leaf may be passed over, with or without the bits. The start
    // "\xA1" lies before the first reading and therefore cuts nothing off.
    s.Search(0, "\xA1", 3);
    EXPECT_EQ(s.ListAll(), Expected(es_, 3)) << bits;
  }
}

TEST_F(Listing, ExactReadingListsItsWordsThenStops) {
  const v9gen::Entry& e = es_[es_.size() / 2];
  s_.Search(1, e.yomi);
  uint32_t last = 0;
  auto got = s_.ListAll(&last);
  EXPECT_EQ(last, 1u);
  EXPECT_EQ(got, Expected({e}));
  // A reading that is not there: 1 at once.
  std::string absent = e.yomi + "\xDD\xDD";
  // The reading that does exist is a proper prefix of this one and must not be taken for a match.
  s_.Search(1, absent);
  EXPECT_EQ(s_.Step(), 1u);
}

TEST_F(Listing, RangeEndsAtItsHighEndAcrossBlocks) {
  auto all = Expected(es_);
  // Start a third of the way in, stop two thirds in: several blocks apart.
  std::string start = all[all.size() / 3].yomi, high = all[2 * all.size() / 3].yomi;
  // Both ends are inclusive. The row at a third may be in the middle of its reading's words;
  // comparing readings brings in all rows of that reading. std::string compares bytes as unsigned,
  // which suits readings above 0x7F.
  std::vector<Row> want;
  for (const Row& r : all)
    if (r.yomi >= start && r.yomi <= high) want.push_back(r);
  s_.Search(0, start, 7, {}, start, high);
  uint32_t last = 0;
  auto got = s_.ListAll(&last);
  EXPECT_EQ(last, 2u);
  EXPECT_EQ(got, want);
  // A high end before the first reading: the end at once.
  Session s;
  ASSERT_EQ(s.Open(path_, 8), 0u);
  s.Search(0, "", 7, {}, "", "\xA1");
  EXPECT_EQ(s.Step(), 2u);
  // Progress reaches 100 at the end even when no row was handed out.
  EXPECT_EQ(s.pac_.count, 100u);
}

TEST_F(Listing, WordWithSeveralNumbersComesOncePerNumber) {
  // Vector 0x02 0x0A stands for numbers 2 and 4.
  v9gen::Entry e{"\xB1\xB2", {}};
  v9gen::Word w;
  w.form = v9gen::Word::kLiteral;
  w.literal = "\x88\xA4";
  v9gen::SampleVec(8, 2, w);
  e.words = {w};
  v9gen::Options o;
  o.kind = 8;
  std::string p = v9test::Write(dir_, "two.dic", v9gen::Build({e}, o));
  Session s;
  ASSERT_EQ(s.Open(p, 8), 0u);
  s.Search();
  auto got = s.ListAll();
  ASSERT_EQ(got.size(), 2u);
  // The numbers come in ascending order, and both rows carry the same written form.
  EXPECT_EQ(got[0].hinsi, 2u);
  EXPECT_EQ(got[1].hinsi, 4u);
  EXPECT_EQ(got[0].hyoki, got[1].hyoki);
}

TEST_F(Listing, ProgressGrowsToHundred) {
  s_.Search();
  // Here s is the status of the last step, not a Session; the loop leaves the first nonzero one in
  // it for the check below.
  uint32_t prev = 0, s;
  while ((s = s_.Step()) == 0) {
    EXPECT_GE(s_.pac_.count, prev);
    EXPECT_LE(s_.pac_.count, 100u);
    prev = s_.pac_.count;
  }
  EXPECT_EQ(s, 2u);
  EXPECT_EQ(s_.pac_.count, 100u);
  int result = 0;
  EXPECT_EQ(s_.Step(&result), 2u);  // past the end: still the end, with success
  EXPECT_EQ(result, 1);
}

// Records of hundreds of bytes: a two-byte length in kind 8; in kind 7 a
// stream of more than 256 bytes, and one that decodes to more than 700 bytes,
// which holds no words.
TEST(LongRecords, AreReadWholeOrNotAtAll) {
  // Makes n literals of 18 two-byte characters, 36 bytes each. Lead bytes run from 0x89 to 0x8E
  // and trail bytes from 0x40 to 0x7E, so each pair is well formed in Shift-JIS. The unsigned
  // arithmetic wraps, and a given seed repeats the same words.
  auto words = [](int n, uint32_t seed) {
    std::vector<v9gen::Word> ws;
    for (int i = 0; i < n; ++i) {
      v9gen::Word w;
      w.form = v9gen::Word::kLiteral;
      for (int k = 0; k < 18; ++k) {
        seed = seed * 1103515245u + 12345u;
        w.literal += char(0x89 + (seed >> 16) % 6);
        w.literal += char(0x40 + (seed >> 8) % 0x3F);
      }
      ws.push_back(w);
    }
    return ws;
  };
  for (uint32_t kind : {8u, 7u}) {
    std::vector<v9gen::Entry> es = v9gen::SyntheticEntries(30, 4, kind);
    es.push_back({"\xB1\xB1\xB1", words(14, 1)});   // about 530 bytes
    // The text alone is 20 * 36 = 720 bytes, already over the 700 that kind 7 may decode; the 14
    // words above stay below it with 504.
    es.push_back({"\xDD\xDD\xDD", words(20, 2)});   // about 760 bytes
    for (auto& e : es)
      for (auto& w : e.words)
        if (w.hin.empty()) v9gen::SampleVec(kind, 0, w);
    v9gen::Options o;
    o.kind = kind;
    qiro_test::TempDir dir;
    Session s;
    ASSERT_EQ(s.Open(v9test::Write(dir, "l.dic", v9gen::Build(es, o)), kind), 0u);
    s.Search();
    auto want = Expected(es);
    // Removing from the back works because this reading sorts last in the expected rows. Kind 8
    // has no such limit and must list the words.
    if (kind == 7) {
      while (!want.empty() && want.back().yomi == "\xDD\xDD\xDD") want.pop_back();
    }
    EXPECT_EQ(s.ListAll(), want) << kind;
  }
}

TEST(CoOccurrence, BlockIsHandedOutWhenAsked) {
  // Flag 0x20 (2 bytes) and 0x04 with two items of 3 bytes: 1 + 1 + 2 + 1 + 6 = 11.
  std::vector<uint8_t> kyoki = {10, 0x24, 7, 8, 2, 1, 2, 3, 4, 5, 6};
  v9gen::Entry e{"\xB6\xB7", {}};
  v9gen::Word w;
  w.form = v9gen::Word::kLiteral;
  w.literal = "\x8A\xBF";
  w.vec = {0x04};
  // Set by hand to match the vector: the top bit marks kind 1 and the low bits give number 1,
  // hence the 1, 1 in the row below.
  w.hin = {0x8001};
  w.kyoki = kyoki;
  e.words = {w};
  v9gen::Options o;
  o.kind = 8;
  qiro_test::TempDir dir;
  std::string p = v9test::Write(dir, "k.dic", v9gen::Build({e}, o));
  Session s;
  ASSERT_EQ(s.Open(p, 8), 0u);
  // The fill value 0xEE does not occur in the block, so a byte written past its end shows.
  std::vector<uint8_t> buf(2047, 0xEE);
  s.Search();
  // The request and the buffer must be in the packet before the step that fetches the word.
  s.pac_.wantKyoki = 1;
  s.pac_.kyoki = buf.data();
  ASSERT_EQ(s.Step(), 0u);
  EXPECT_EQ(s.Current(), (Row{"\xB6\xB7", "\x8A\xBF", 1, 1}));
  EXPECT_TRUE(std::equal(kyoki.begin(), kyoki.end(), buf.begin()));
  EXPECT_EQ(buf[kyoki.size()], 0xEE);
}

TEST(WrittenForms, FromReadingsLiteralsAndOldCodes) {
  struct Case {
    std::string yomi;
    // kKata and kHira derive the written form from the reading, so their literal stays empty;
    // kLiteral takes the stored bytes, in which the reader exchanges old and new codes in both
    // directions.
    v9gen::Word::Form form;
    std::string literal, want;  // want: Shift-JIS
  } cases[] = {
      {"\xB6\xDE\xAF\xBA\xB3", v9gen::Word::kKata, "", "\x83\x4B\x83\x62\x83\x52\x83\x45"},  // ガッコウ
      {"\xB6\xDE\xAF\xBA\xB3", v9gen::Word::kHira, "", "\x82\xAA\x82\xC1\x82\xB1\x82\xA4"},  // がっこう
      {"\xB3\xDE\xA8", v9gen::Word::kKata, "", "\x83\x94\x83\x42"},                          // ヴィ
      {"\xB3\xDE\xA8", v9gen::Word::kHira, "", "\x82\xA4\x81\x4A\x82\xA1"},                  // う゛ぃ
      {"\xCA\xDF\xB0\xC4", v9gen::Word::kKata, "", "\x83\x70\x81\x5B\x83\x67"},              // パート
      {"\xB1", v9gen::Word::kLiteral, "\x88\xB1\x82\xA0", "\xE9\xCB\x82\xA0"},              // old to new
      {"\xB2", v9gen::Word::kLiteral, "\xE9\xCB", "\x88\xB1"},                              // and back
  };
  for (uint32_t kind : {8u, 7u}) {
    std::vector<v9gen::Entry> es;
    for (const Case& c : cases) {
      v9gen::Word w;
      w.form = c.form;
      w.literal = c.literal;
      v9gen::SampleVec(kind, 0, w);
      es.push_back({c.yomi, {w}});
    }
    // Readings repeat: merge the words of one reading.
    std::vector<v9gen::Entry> merged;
    // Only neighbours are merged, so cases that share a reading must stand next to each other in
    // the table. The seven cases become five entries. Each entry holds a single word at this
    // point, so words[0] loses nothing.
    for (auto& e : es) {
      if (!merged.empty() && merged.back().yomi == e.yomi) merged.back().words.push_back(e.words[0]);
      else merged.push_back(e);
    }
    v9gen::Options o;
    o.kind = kind;
    qiro_test::TempDir dir;
    std::string p = v9test::Write(dir, "f.dic", v9gen::Build(merged, o));
    Session s;
    ASSERT_EQ(s.Open(p, kind), 0u);
    for (const Case& c : cases) {
      s.Search(1, c.yomi);
      std::vector<Row> got = s.ListAll();
      bool found = false;
      // A merged reading returns the words of both its cases, so the wanted form may be in any
      // row.
      for (const Row& r : got) found = found || r.hyoki == c.want;
      EXPECT_TRUE(found) << "kind " << kind << " " << v9test::Iconv(c.want, "SHIFT_JIS", "UTF-8");
    }
  }
}

}  // namespace
