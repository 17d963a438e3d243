// The version-10 reader through CallDicOld13, as a host loads the module:
// whole listings against the word list, filters, errors, damaged files; and
// the pinned bytes of the test writer.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "byteorder.h"
#include "child.h"
#include "v10test.h"
#include "v9gen.h"

namespace {

// A dictionary over several blocks: readings AA.., with words of every coding
// the listing must tell apart.
std::vector<v10gen::Entry> Sample(int n) {
  std::vector<v10gen::Entry> es;
  for (int i = 0; i < n; ++i) {
    v10gen::Entry e;
    e.yomi = std::string(1, char('A' + i % 26)) + std::string(size_t(1 + i / 26), char('a' + i % 7));
    e.words.push_back(W(u"\u6F22" + std::u16string(1, char16_t(0x4E00 + i))));
    if (i % 3 == 0) e.words.push_back(W(u"\u56FA", 18, 0xA0, 0x90));        // proper noun: 2 and 5
    if (i % 4 == 1) e.words.push_back(W(u"\u52D5", 67, 0xE0, 0x70));        // verb with suffixes
    if (i % 5 == 2) e.words.push_back(W(u"", 50, 0xC0));                    // form from the reading
    if (i % 7 == 4) {
      v10gen::Word c = W(u"\u8A3B", 18, 0xA0, 0x90);
      c.comments = {{255, 0, u"T\u984C", {u"one", u"two"}},
                    {7, 0, u"hidden", {}},
                    {255, 5, u"", {u"for five"}},
                    {255, 0, std::u16string(64, u'x'), {std::u16string(64, u'y'), u"", u"3", u"4", u"5"}}};
      e.words.push_back(c);
    }
    if (i % 6 == 3) {
      v10gen::Word gone = W(u"\u5438");
      gone.flagB = 0x10;  // absorbed: never listed
      e.words.push_back(gone);
      v10gen::Word none;
      none.noForm = true;
      e.words.push_back(none);
    }
    es.push_back(e);
  }
  return es;
}

// What the listing must give, computed from the word list.
std::vector<Got> Expected(std::vector<v10gen::Entry> es, uint32_t kinds) {
  std::sort(es.begin(), es.end(), [](auto& a, auto& b) { return a.yomi < b.yomi; });
  std::vector<Got> out;
  for (auto& e : es) {
    for (auto& w : e.words) {
      if (w.noForm || (w.flagB & 0x10)) continue;
      uint32_t kind = !(w.flagA & 0x80) ? 1 : (w.flagA & 0x40) ? 4 : 2;
      if (!(kind & kinds)) continue;
      std::u16string form = w.form;
      if (form.empty())
        for (char c : e.yomi) form.push_back(char16_t(0xFF01 + (c - 0x21)));
      std::vector<uint32_t> nos;
      if (w.main == 18) nos = {2, 5};  // class bits 0x80 and 0x10
      else if (w.main == 67) nos = {21, 35, 36, 39};
      else if (w.main == 50) nos = {15};
      else nos = {1};
      for (uint32_t no : nos) out.emplace_back(e.yomi, form, no, kind);
    }
  }
  return out;
}

TEST(V10Writer, PinnedBytesOfOneReading) {
  v10gen::Entry e{"A", {W(u"\u4E00")}, {}};
  auto f = v10gen::Build({e});
  // Codes: 'A' 1, the key end 2.  Root base 1 puts 'A' at node 2; its base 1
  // puts the key end at node 3, a leaf of link 1.
  const uint8_t bc[16] = {0, 3, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0xFF, 0xFF, 0, 2};
  ASSERT_GE(f.size(), 1792u + 16);
  EXPECT_EQ(0, std::memcmp(&f[1792], bc, 16));
  const uint8_t list10[8] = {0, 0, 6, 4, 0, 0, 0, 60};
  EXPECT_EQ(0, std::memcmp(&f[256 + 80], list10, 8));
  // Link 1: contents at 0 of 8 bytes; contents: word area 6, form of 2 bytes,
  // then flag A 0x80, flag B 0, main code 17.
  const uint8_t link[8] = {0, 0, 0, 0, 0, 0, 0, 8};
  EXPECT_EQ(0, std::memcmp(&f[1808], link, 8));
  const uint8_t cont[8] = {0, 6, 2, 0x4E, 0x00, 0x80, 0, 17};
  EXPECT_EQ(0, std::memcmp(&f[1816], cont, 8));
  EXPECT_EQ(1816u + 8, f.size());
}

TEST(V10Reader, WholeListingMatchesTheWordList) {
  qiro_test::TempDir dir;
  for (uint32_t per : {1u, 5u, 64u}) {
    auto es = Sample(60);
    v10gen::Options o;
    o.perBlock = per;
    Session s(Write(dir, "s.dic", v10gen::Build(es, o)));
    ASSERT_TRUE(s.Open()) << s.p.error;
    EXPECT_EQ((60 + per - 1) / per, s.p.result);
    std::vector<Got> got;
    ASSERT_TRUE(s.List(&got)) << s.p.error;
    EXPECT_EQ(Expected(es, 7), got) << per;
    // Every reading has words: a block end is no step of its own.
    EXPECT_EQ(0, s.blanks) << per;
  }
}

TEST(V10Reader, RangeAndWordKindFilters) {
  qiro_test::TempDir dir;
  auto es = Sample(40);
  Session s(Write(dir, "s.dic", v10gen::Build(es, {false, 4})));
  ASSERT_TRUE(s.Open());
  const struct {
    std::string from, to;
    uint32_t kinds;
  } cases[] = {{"!", "\xFC", 1}, {"!", "\xFC", 2}, {"!", "\xFC", 4}, {"C", "Hzz", 7}, {"Bb", "Bb", 7},
               {"Q", "P", 7}};
  for (auto& c : cases) {
    std::vector<Got> want;
    for (auto& g : Expected(es, c.kinds))
      if (std::get<0>(g) >= c.from && std::get<0>(g) <= c.to) want.push_back(g);
    std::vector<Got> got;
    ASSERT_TRUE(s.List(&got, c.from, c.to, c.kinds)) << c.from;
    EXPECT_EQ(want, got) << c.from << ".." << c.to << " kinds " << c.kinds;
  }
  // Part-of-speech filter: only number 5.
  std::memset(s.filter, 0, sizeof s.filter);
  s.filter[4] = 1;
  std::vector<Got> got;
  ASSERT_TRUE(s.List(&got));
  size_t fives = 0;
  for (auto& g : Expected(es, 7)) fives += std::get<2>(g) == 5;
  EXPECT_EQ(fives, got.size());
  for (auto& g : got) EXPECT_EQ(5u, std::get<2>(g));
}

TEST(V10Reader, CommentsOfAWord) {
  qiro_test::TempDir dir;
  Session s(Write(dir, "c.dic", v10gen::Build(Sample(20), {false, 3})));
  ASSERT_TRUE(s.Open());
  // Sample(20) gives comments to readings 4 ("Ee") and 11 ("Le").  A word of
  // several numbers asked with one gets only the comments of that number.
  const std::u16string long64(64, u'x');
  const struct {
    std::string yomi;
    std::u16string form;
    uint32_t hinsi;
    std::vector<std::u16string> titles;  // what the walk hands out, in order
    bool found;
  } cases[] = {
      {"Ee", u"\u8A3B", 0xFFFFFFFFu, {u"T\u984C", u"", long64}, true},
      {"Le", u"\u8A3B", 2, {}, true},
      {"Le", u"\u8A3B", 5, {u""}, true},
      {"Le", u"\u8A3B", 1, {}, false},          // no such part of speech
      {"Ee", u"\u6F22\u4E04", 1, {}, false},   // a word without comments
  };
  for (auto& c : cases) {
    std::strcpy(s.yomi, c.yomi.c_str());
    std::copy(c.form.begin(), c.form.end(), s.hyoki);
    s.hyoki[c.form.size()] = 0;
    s.tango.hinsi = c.hinsi;
    v10::tagCMNTPAC pac;
    std::vector<std::u16string> got;
    bool failed = false;
    for (uint32_t next = 0; got.size() < 10; next = 1) {
      s.p.tango = &s.tango;
      s.p.flags = next;
      s.p.p40 = &pac;
      if (s.Call(5) != 1) {
        failed = true;
        break;
      }
      if (s.p.status == 1) break;
      EXPECT_EQ(255, pac.kind);
      got.emplace_back(reinterpret_cast<const char16_t*>(pac.title));
    }
    EXPECT_EQ(!c.found, failed) << c.yomi << " " << c.hinsi;
    if (failed) {
      EXPECT_EQ(10u, s.p.error) << c.yomi;
    }
    EXPECT_EQ(c.titles, got) << c.yomi << " " << c.hinsi;
  }
  // The body lines of the first comment, and a word that is not there.
  std::strcpy(s.yomi, "Ee");
  std::copy_n(u"\u8A3B", 2, s.hyoki);
  s.tango.hinsi = 0xFFFFFFFFu;
  v10::tagCMNTPAC pac;
  s.p.flags = 0;
  s.p.p40 = &pac;
  ASSERT_EQ(1, s.Call(5));
  ASSERT_EQ(2u, pac.lines);
  EXPECT_EQ(u"two", std::u16string(reinterpret_cast<const char16_t*>(pac.line[1])));
  std::strcpy(s.yomi, "Ez");
  EXPECT_EQ(0, s.Call(5));
  EXPECT_EQ(10u, s.p.error);
}

// A comment request between two steps of a walk loads another block; the
// walk's position stays where the walk is.
TEST(V10Reader, CommentBetweenStepsKeepsTheWalkPosition) {
  qiro_test::TempDir dir;
  Session s(Write(dir, "p.dic", v10gen::Build(Sample(60), {false, 1})));
  ASSERT_TRUE(s.Open());
  // One reading per block: "Aa" is block 0 and the range ends in block 1.
  std::strcpy(s.start, "Aa");
  std::strcpy(s.end, "Addd");
  std::strcpy(s.yomi, "Aa");
  auto step = [&](uint32_t mode) {
    s.p.tango = &s.tango;
    s.p.p40 = &s.search;
    s.p.p44 = s.filter;
    s.p.p48 = nullptr;
    s.p.flags = 7 | 0x40;
    s.p.mode = mode;
    return s.Call(3);
  };
  ASSERT_EQ(1, step(0));
  ASSERT_EQ(0u, s.p.status);
  EXPECT_EQ(0u, s.p.progress);
  // The comments of a word far later in the file ("Le", block 30 or so).
  char yomi[40] = "Le";
  char16_t form[8] = u"\u8A3B";
  v10::tagTANGO other{yomi, reinterpret_cast<uint16_t*>(form), 0xFFFFFFFFu, 0};
  v10::tagCMNTPAC pac;
  s.p.tango = &other;
  s.p.flags = 0;
  s.p.p40 = &pac;
  ASSERT_EQ(1, s.Call(5)) << s.p.error;
  ASSERT_EQ(1, step(2));
  EXPECT_EQ(0u, s.p.status);
  EXPECT_STREQ("Aa", s.yomi);
  EXPECT_EQ(0u, s.p.progress);
}

TEST(V10Reader, CommandAndOpenErrors) {
  qiro_test::TempDir dir;
  std::string good = Write(dir, "good.dic", v10gen::Build(Sample(5)));
  std::string junk = Write(dir, "junk.dic", std::vector<uint8_t>(300, 0x41));
  v9gen::Options o;
  std::string old = Write(dir, "old.dic", v9gen::Build(v9gen::SyntheticEntries(10, 8, 8), o));
  NSIO_MNG mng;
  tagUTPOLD13 p{};
  // Before init: every command but close refuses with 1; close answers 1.
  for (uint32_t cmd : {1u, 3u, 4u, 5u, 6u, 99u}) {
    p = {};
    EXPECT_EQ(0, Entry()(cmd, &p, &mng, 0)) << cmd;
    EXPECT_EQ(1u, p.error) << cmd;
  }
  p = {};
  p.mode = 3;
  EXPECT_EQ(0, Entry()(3, &p, &mng, 0));
  EXPECT_EQ(1u, p.error);
  EXPECT_EQ(1, Entry()(2, &p, &mng, 0));

  const struct {
    std::string path;
    uint32_t kind, error;
  } cases[] = {{dir / "missing.dic", 10, 3}, {junk, 10, 6}, {good, 8, 7}, {old, 10, 7}};
  for (auto& c : cases) {
    Session s(c.path);
    EXPECT_FALSE(s.Open(c.kind)) << c.path;
    EXPECT_EQ(c.error, s.p.error) << c.path;
  }
  // A second dictionary by path while one is open: in use.
  Session s(good);
  ASSERT_TRUE(s.Open());
  v10::tagDICSET second{0, 0xFFFFFFFFu, good.data(), nullptr};
  s.p.dicSet = &second;
  s.p.flags = 10;
  EXPECT_EQ(0, s.Call(1));
  EXPECT_EQ(5u, s.p.error);
  s.p.dicSet = &s.set;
}

// A dictionary's name that holds no plain file (a named pipe no one writes,
// a device, or a link to either) fails the open at once as no dictionary
// (error 6), asked as a version-10 dictionary or as an older one.
TEST(V10Reader, NoPlainFileIsRefusedAtOnce) {
  qiro_test::TempDir dir;
  const std::string p = dir / "d.dic";
  Entry();
  for (uint32_t kind : {10u, 8u}) {
    SCOPED_TRACE(kind);
    qiro_test::EachNotPlainAt(p, [&](qiro_test::NotPlain) {
      Session s(p);
      EXPECT_FALSE(s.Open(kind));
      EXPECT_EQ(6u, s.p.error);
      EXPECT_EQ(s.mng.descriptors, nullptr);
      return 0;
    });
  }
}

TEST(V10Reader, DamagedFilesAreRefusedNeverRead) {
  qiro_test::TempDir dir;
  auto es = Sample(12);
  const auto base = v10gen::Build(es, {false, 4});
  std::vector<Got> want = Expected(es, 7);
  // Every byte the reader reads changed in turn, and the file cut short at
  // every 97th byte: open and list fail with an error or deliver words; never
  // a crash.
  for (size_t at = 0; at < base.size(); ++at) {
    if ((at >= 128 && at < 256) || (at >= v10gen::kIchion && at < v10gen::kCode)) continue;
    for (uint8_t x : {uint8_t(0xFF)}) {
      auto f = base;
      f[at] ^= x;
      Session s(Write(dir, "d.dic", f));
      std::vector<Got> got;
      if (s.Open()) s.List(&got);
    }
  }
  for (size_t len = 0; len < base.size(); len += 97) {
    Session s(Write(dir, "t.dic", {base.begin(), base.begin() + long(len)}));
    std::vector<Got> got;
    if (s.Open()) {
      EXPECT_FALSE(s.List(&got) && got == want) << len;
    }
  }
}

TEST(V10Reader, HostileTablesGiveTheReadersError) {
  qiro_test::TempDir dir;
  const auto base = v10gen::Build(Sample(10), {false, 10});
  auto be16 = [&](uint32_t at) { return uint32_t(base[at] << 8 | base[at + 1]); };
  const uint32_t row = v10gen::kBlockTable;
  const uint32_t addr = be16(row + 18), bcSize = be16(row + 20), linkSize = be16(row + 22);
  const uint32_t tail = addr + bcSize + linkSize;  // contents of link 1 start here
  const struct {
    const char* what;
    uint32_t at;
    std::vector<uint8_t> bytes;
    bool opens;
    uint32_t error;
  } cases[] = {
      {"no blocks", v10gen::kHeader + 68, {0, 0}, false, 6},
      {"blocks over the limit", v10gen::kHeader + 68, {0x04, 0x01}, false, 6},
      {"block table too short", v10gen::kTableList + 84, {0, 0, 0, 30}, false, 6},
      {"table list too long", v10gen::kTableList + 4, {0, 0, 1, 0}, false, 6},
      {"header table past the end", v10gen::kTableList + 8, {0x7F, 0, 0, 0}, false, 6},
      {"key end without a code", v10gen::kHeader + 10, {0, 0xFE}, false, 6},
      {"unknown kind text", 8, {'Q', 'I', 'R', 'O', '1', '0', 'X'}, false, 6},
      {"base/check over 8192 bytes", row + 20, {0x20, 0x04}, true, 6},
      {"link table not in 8-byte entries", row + 22, {0, 9}, true, 6},
      {"highest node past the array", addr, {0x7F, 0xFF}, true, 6},
      {"contents longer than the record", tail, {0x7F, 0xFF}, true, 0},
      {"odd written-form length", tail + 2, {3}, true, 0},
  };
  for (auto& c : cases) {
    auto f = base;
    std::copy(c.bytes.begin(), c.bytes.end(), f.begin() + c.at);
    Session s(Write(dir, "h.dic", f));
    std::vector<Got> got;
    bool opened = s.Open();
    EXPECT_EQ(c.opens, opened) << c.what;
    if (opened) {
      EXPECT_FALSE(s.List(&got)) << c.what;
    }
    EXPECT_EQ(c.error, s.p.error) << c.what;
  }
}

// A code table that gives one trie code to several bytes is a damaged file,
// refused at the open, alone and as a group's member: every byte with the
// code reaches the same nodes, so a block's listing would go through a
// subtree once for each of them, level after level.
TEST(V10Reader, RepeatedTrieCodesAreADamagedFile) {
  qiro_test::TempDir dir;
  auto codeOf = [](std::vector<uint8_t>& f, char b) -> uint8_t& { return f[v10gen::kCode + 2 * uint8_t(b) + 1]; };
  auto sample = v10gen::Build(Sample(12), {false, 4});
  codeOf(sample, 'B') = codeOf(sample, 'A');
  // One reading of 32 bytes "a" whose leaf is taken away: the chain lists
  // nothing, and with "b" given the code of "a" each of its 32 levels is
  // reached twice over (2^32 ways down, no reading to bound them).
  auto chain = v10gen::Build({{std::string(32, 'a'), {W(u"x")}, {}}});
  const uint32_t row = v10gen::kBlockTable;
  const uint32_t addr = qiro::GetBE32(&chain[row + 16]), highest = qiro::GetBE16(&chain[addr]);
  for (uint32_t n = 1; n <= highest; ++n)
    if (qiro::GetBE16(&chain[addr + 4 * n]) == 0xFFFF) qiro::PutBE16(&chain[addr + 4 * n], 0);
  codeOf(chain, 'b') = codeOf(chain, 'a');
  const struct {
    const char* what;
    const std::vector<uint8_t>& bytes;
  } cases[] = {{"a byte given the code of another", sample}, {"a chain reached through two bytes", chain}};
  for (auto& c : cases) {
    std::string path = Write(dir, "c.dic", c.bytes);
    v10::tagDICFILESET fs{0, nullptr, path.data(), {}};
    // A failed open is asserted: an old reader's listing of the chain would
    // not end.
    Session alone(path), group("");
    ASSERT_FALSE(alone.Open()) << c.what;
    EXPECT_EQ(6u, alone.p.error) << c.what;
    ASSERT_FALSE(group.OpenSet(&fs)) << c.what;
    EXPECT_EQ(6u, group.p.error) << c.what;
  }
}

// A block key below its predecessor's (no writer makes one) is a damaged file,
// refused at the open: a lookup would send readings past the block that holds
// them while a listing still meets them there.
TEST(V10Reader, BlockKeyBelowItsPredecessorIsADamagedFile) {
  qiro_test::TempDir dir;
  auto f = v10gen::Build(Sample(12), {false, 4});
  const uint32_t row2 = v10gen::kBlockTable + 2 * 30;
  ASSERT_GT(f[row2], '!');
  {
    Session sound(Write(dir, "k.dic", f));
    EXPECT_TRUE(sound.Open());
  }
  f[row2] = '!';
  Session s(Write(dir, "k.dic", f));
  EXPECT_FALSE(s.Open());
  EXPECT_EQ(6u, s.p.error);
}

// A title or body line of an odd byte length is a damaged record: its
// contents are refused with error 0.  In each fixture the cut length still
// fits, so only the length's parity tells it apart.
TEST(V10Reader, OddTextLengthsInCommentsAreDamage) {
  qiro_test::TempDir dir;
  const struct {
    const char* what;
    v10gen::Comment comment;
    std::vector<uint8_t> text;  // the length byte and the text, made odd below
  } cases[] = {
      {"title", {255, 0, u"\u984C\u984C", {}}, {4, 0x98, 0x4C, 0x98, 0x4C}},
      {"body line", {255, 0, u"", {u"\u5E00"}}, {2, 0x5E, 0x00}},
      {"second body line", {255, 0, u"T", {u"\u5E73", u"\u4E00"}}, {2, 0x4E, 0x00}},
  };
  for (auto& c : cases) {
    v10gen::Word w = W(u"\u8A3B");
    w.comments = {c.comment};
    const auto base = v10gen::Build({{"A", {w}, {}}});
    auto at = std::search(base.begin(), base.end(), c.text.begin(), c.text.end());
    ASSERT_NE(base.end(), at) << c.what;
    ASSERT_EQ(base.end(), std::search(at + 1, base.end(), c.text.begin(), c.text.end())) << c.what;
    std::vector<Got> got;
    {
      Session s(Write(dir, "c.dic", base));
      ASSERT_TRUE(s.Open());
      ASSERT_TRUE(s.List(&got)) << c.what;
      EXPECT_EQ(1u, got.size());
    }
    auto f = base;
    --f[size_t(at - base.begin())];
    Session s(Write(dir, "c.dic", f));
    ASSERT_TRUE(s.Open()) << c.what;
    got.clear();
    EXPECT_FALSE(s.List(&got)) << c.what;
    EXPECT_EQ(0u, s.p.error) << c.what;
  }
}

// The older listing straight from call_dic, with the numbers and forms the
// bridge must turn it into.
std::vector<Got> OlderListing(const std::string& path, uint32_t kind) {
  auto call = qiro::test::HostModule("server/qirodr0/qirodr0.so").Sym<decltype(&call_dic)>("call_dic");
  static const uint32_t toNew[34] = {0,  1,  4,  5,  6,  8,  9,  10, 11, 18, 41, 15,
                                     16, 17, 19, 21, 13, 23, 24, 25, 26, 27, 32, 28,
                                     29, 30, 31, 33, 34, 35, 36, 37, 39, 14};
  NSIO_MNG mng;
  tagDUTPAC p{};
  std::snprintf(p.path, sizeof p.path, "%s", path.c_str());
  p.dicKind = kind;
  std::vector<Got> out;
  if (!call(0, &p, &mng, 0)) return out;
  std::strcpy(p.lowYomi, "!");
  std::memset(p.highYomi, 0xFC, 16);
  std::strcpy(p.startYomi, "!");
  std::memset(p.hinFilter, 1, sizeof p.hinFilter);
  p.hinFilter[0] = p.hinFilter[34] = p.hinFilter[35] = 0;
  p.dicKind = 7;
  for (int i = 0; i < 10000 && call(2, &p, &mng, 0) && p.status != 2; ++i) {
    if (p.status != 0) continue;
    std::string le = v9gen::Iconv(p.hyoki, "SHIFT_JIS", "UTF-16LE");
    std::u16string form;
    for (size_t k = 0; k + 1 < le.size(); k += 2)
      form.push_back(char16_t(uint8_t(le[k]) | uint8_t(le[k + 1]) << 8));
    out.emplace_back(p.yomi, form, p.hinsi >= 1 && p.hinsi <= 33 ? toNew[p.hinsi] : 0xFFFFFFFFu,
                     p.kind);
  }
  call(1, &p, &mng, 0);
  return out;
}

TEST(V10Bridge, OlderKindsListAsTheOlderReaderDoes) {
  qiro_test::TempDir dir;
  for (uint32_t kind : {8u, 7u}) {
    v9gen::Options o;
    o.kind = kind;
    o.maxReadingsPerBlock = 4;
    std::string path = Write(dir, "old.dic", v9gen::Build(v9gen::SyntheticEntries(30, kind, kind), o));
    std::vector<Got> want = OlderListing(path, kind);
    ASSERT_FALSE(want.empty());
    Session s(path);
    ASSERT_TRUE(s.Open(kind)) << s.p.error;
    EXPECT_EQ(0x08000000u, s.set.handle);
    std::vector<Got> got;
    ASSERT_TRUE(s.List(&got, "!", "\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC", 7, 1));
    EXPECT_EQ(want, got) << kind;
    // Another kind than the file's, and a second older dictionary, are refused.
    Session other(path);
    EXPECT_FALSE(other.Open(kind == 8 ? 7 : 8));
    EXPECT_EQ(7u, other.p.error);
  }
}

// An older dictionary's path must fit the older reader's 260-byte field with
// its terminator; a longer one is refused, never cut to another name.
TEST(V10Bridge, PathsOf260BytesOrMoreAreRefused) {
  qiro_test::TempDir dir;
  v9gen::Options o;
  const auto bytes = v9gen::Build(v9gen::SyntheticEntries(10, 8, 8), o);
  // A path of exactly n bytes: directories of at most 200 bytes, then the file.
  auto pathOf = [&](size_t n) {
    std::string path = dir / "";
    while (n - path.size() > 200 + 10) {
      path += std::string(200, 'd');
      mkdir(path.c_str(), 0700);
      path += '/';
    }
    path += std::string(n - path.size() - 4, 'f') + ".dic";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  };
  const struct {
    size_t length;
    bool opens;
  } cases[] = {{259, true}, {260, false}, {261, false}, {700, false}};
  for (auto& c : cases) {
    const std::string path = pathOf(c.length);
    ASSERT_EQ(c.length, path.size());
    Session s(path);
    EXPECT_EQ(c.opens, s.Open(8)) << c.length;
    EXPECT_EQ(c.opens ? 0u : 3u, s.p.error) << c.length;
  }
}

TEST(V10Module, SharedBlocksCannotBeMappedHere) {
  const qiro::test::HostModule m("server/qirodr0/qirodr0.so");
  ASSERT_NE(nullptr, m.handle());
  auto dllMain = m.Sym<decltype(&DllMain)>("DllMain");
  auto mapReg = m.Sym<decltype(&MapRegSharedMem)>("MapRegSharedMem");
  auto toHeap = m.Sym<decltype(&MoveDicSharedMemToHeap)>("MoveDicSharedMemToHeap");
  auto makeName = m.Sym<decltype(&QrMakeSharedName)>("QrMakeSharedName");
  EXPECT_EQ(0, dllMain(nullptr, 1, nullptr));
  EXPECT_EQ(1, dllMain(nullptr, 0, nullptr));
  void *h = &h, *v = &v;
  EXPECT_EQ(0, mapReg(&h, &v, 3));
  EXPECT_EQ(nullptr, v);
  EXPECT_EQ(1, toHeap());  // nothing shared: nothing to move
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(nullptr, pw);
  const std::string user = pw->pw_name;
  const std::pair<uint32_t, std::string> names[] = {
      {0, "B"}, {1, "B_" + user}, {2, "B_" + user + "_0"}, {11, "B_" + user + "_9"}};
  for (auto& [n, want] : names) {
    char out[520];
    makeName(out, "B", n);
    EXPECT_EQ(want, out) << n;
  }
}

}  // namespace
