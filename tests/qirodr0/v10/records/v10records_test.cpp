// Parts of the version-10 reader in process: kind detection of file heads,
// the part-of-speech coding (decoded and coded again), the limits of record
// contents, and the number tables of the older-kind bridge.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dicfile/v10dicfile.h"
#include "scramble.h"

namespace {

std::vector<uint8_t> CommonHead(const char* id, const char* text, uint16_t gen) {
  std::vector<uint8_t> h(64, 0);
  std::memcpy(h.data(), id, std::strlen(id));
  std::memcpy(h.data() + 8, text, std::strlen(text));
  h[18] = uint8_t(gen >> 8);
  h[19] = uint8_t(gen);
  return h;
}

std::vector<uint8_t> OldestHead(uint16_t b, uint16_t a) {
  std::vector<uint8_t> h(64, 0);
  h[0] = uint8_t(b), h[1] = uint8_t(b >> 8), h[2] = uint8_t(a), h[3] = uint8_t(a >> 8);
  qiro::MemoryLeft(h.data(), 64);
  return h;
}

TEST(V10Detect, KindsOfHeads) {
  const struct {
    std::vector<uint8_t> head;
    uint32_t size, kind, user;
    bool badText;
  } cases[] = {
      {CommonHead("DIC", "QIRO10S", 6), 64, 10, 0, false},
      {CommonHead("DIC", "QIRO10U", 6), 64, 10, 1, false},
      {CommonHead("DIC", "QIRO10X", 6), 64, 0, 0, true},
      {CommonHead("DIC", "QIRO10U", 6), 19, 0, 0, false},  // generation word cut off
      {CommonHead("DIC", "", 1), 64, 7, 0, false},
      {CommonHead("DIC", "QIRO7R", 1), 64, 519, 0, false},
      {CommonHead("DIC", "", 4), 64, 8, 0, false},
      {CommonHead("DIC", "", 5), 64, 0, 0, false},
      {CommonHead("DICPLS1", "", 1), 64, 263, 0, false},
      {CommonHead("DICPLS1", "", 2), 64, 0, 0, false},
      {OldestHead(639, 4), 64, 5, 0, false},
      {OldestHead(640, 4), 64, 0, 0, false},
      {OldestHead(0, 4), 64, 0, 0, false},
      {OldestHead(1919, 0), 64, 3, 0, false},
      {OldestHead(1920, 0), 64, 0, 0, false},
  };
  for (auto& c : cases) {
    uint32_t user = 9;
    bool bad = false;
    EXPECT_EQ(c.kind, v10::KindOfHead(c.head.data(), c.size, &user, &bad));
    if (c.kind == 10) {
      EXPECT_EQ(c.user, user);
    }
    EXPECT_EQ(c.badText, bad);
  }
}

TEST(V10Hinsi, NumbersOfCodedForms) {
  const struct {
    std::vector<uint8_t> coded;
    std::vector<uint32_t> numbers;  // empty: does not decode
    uint32_t kind;
  } cases[] = {
      {{0x00, 0x00, 17}, {1}, 0},
      {{0xA0, 0x00, 18, 0x90}, {2, 5}, 1},             // proper noun of two classes
      {{0xE1, 0x00, 67, 0x70, 3}, {21, 35, 36, 39}, 2},  // verb with suffix row 0x70
      {{0x80, 0x00, 30}, {1, 14}, 1},
      {{0xA0, 0x00, 81, 12}, {23}, 1},
      {{0x80, 0x00, 129}, {41}, 1},
      {{0x80, 0x80, 17, 1, 2, 3, 4}, {1}, 1},          // time stamp
      {{0x80, 0x20, 17, 2, 9, 9}, {1}, 1},             // one counted item
      {{0x80, 0x20, 17, 5, 9, 9}, {}, 0},              // counted item past the end
      {{0x80, 0x80, 17, 1}, {}, 0},                    // time stamp cut short
      {{0x80, 0x00}, {}, 0},
  };
  for (auto& c : cases) {
    v10::CQiroDicHinsi h;
    bool ok = h.SetHinsiDic(c.coded.data(), uint32_t(c.coded.size()));
    EXPECT_EQ(!c.numbers.empty(), ok);
    std::vector<uint32_t> got;
    for (uint32_t n = 0; n < h.GetHinsiCnt(); ++n) got.push_back(h.GetHinsiNoMulti(n));
    EXPECT_EQ(c.numbers, got) << int(c.coded[2]);
    if (ok) {
      EXPECT_EQ(c.kind, h.GetTangoKind());
    }
  }
}

TEST(V10Hinsi, CodingWrittenBack) {
  using Bytes = std::vector<uint8_t>;
  // Every optional field and a time stamp; the counted item is not coded back.
  const Bytes coded = {0xFF, 0xA0, 67, 0x72, 1, 2, 3, 4, 5, 6, 7, 3, 0x01, 0x02, 0x03, 0x04, 1, 9};
  v10::CQiroDicHinsi h;
  ASSERT_TRUE(h.SetHinsiDic(coded.data(), uint32_t(coded.size())));
  uint8_t out[32];
  ASSERT_EQ(16u, h.GetHinsiDic(out, sizeof out));
  EXPECT_EQ(Bytes(coded.begin(), coded.end() - 2), Bytes(out, out + 16));
  EXPECT_EQ(0u, h.GetHinsiDic(out, 15));
  ASSERT_EQ(5u, h.GetHinsiDicSub(out, sizeof out));
  EXPECT_EQ(Bytes({0xE1, 0, 67, 0x72, 3}), Bytes(out, out + 5));
  // Kind 1 drops the automatic kind (one byte less); a new stamp, then none.
  ASSERT_TRUE(h.ChgTangoKind(1));
  ASSERT_EQ(15u, h.GetHinsiDic(out, sizeof out));
  EXPECT_EQ(Bytes({0xBE, 0xA0, 67, 0x72, 1, 2, 3, 4, 5, 6, 7, 0x01, 0x02, 0x03, 0x04}), Bytes(out, out + 15));
  EXPECT_EQ(1u, h.GetTangoKind());
  h.DelTimeInfo();
  ASSERT_TRUE(h.ChgAutoKind(7));
  EXPECT_EQ(2u, h.GetTangoKind());
  EXPECT_EQ(7u, h.GetAutoKind());
  ASSERT_TRUE(h.ChgTimeInfo(0x0A0B0C0D));
  ASSERT_EQ(16u, h.GetHinsiDic(out, sizeof out));
  EXPECT_EQ(Bytes({0xFF, 0xA0, 67, 0x72, 1, 2, 3, 4, 5, 6, 7, 7, 0x0A, 0x0B, 0x0C, 0x0D}), Bytes(out, out + 16));
  EXPECT_FALSE(h.ChgAutoKind(8));
  EXPECT_FALSE(h.ChgTangoKind(2, 8));
  ASSERT_TRUE(h.ChgTangoKind(0));
  EXPECT_EQ(0u, h.GetTangoKind());
  v10::CQiroDicHinsi empty;
  EXPECT_FALSE(empty.ChgTangoKind(1));
  EXPECT_FALSE(empty.ChgTimeInfo(1));
  EXPECT_EQ(0u, empty.GetHinsiDic(out, sizeof out));
}

TEST(V10Hinsi, NumbersAndAnalysisFormsCoded) {
  v10::CQiroDicHinsi h;
  ASSERT_TRUE(h.SetHinsiNo(41));
  uint8_t out[8];
  ASSERT_EQ(3u, h.GetHinsiDic(out, sizeof out));
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 129}), std::vector<uint8_t>(out, out + 3));
  EXPECT_FALSE(h.SetHinsiNo(42));
  // Number -> coding -> analysis form -> coding gives the number back (18
  // shares its analysis form with 17, the first row of that form).
  for (uint32_t no = 1; no <= 41; ++no) {
    v10::CQiroDicHinsi a, b;
    ASSERT_TRUE(a.SetHinsiNo(no)) << no;
    uint8_t form[12];
    ASSERT_TRUE(a.GetHinsiNaka(form)) << no;
    ASSERT_TRUE(b.SetHinsiNaka(form)) << no;
    EXPECT_EQ(no == 18 ? 17u : no, b.GetHinsiNo()) << no;
  }
  // A proper noun of two classes, a verb with a suffix row and an automatic
  // kind keep them through the analysis form.
  const std::vector<uint8_t> coded[] = {{0x20, 0, 18, 0x90}, {0xE1, 0, 67, 0x70, 3}};
  for (const auto& c : coded) {
    v10::CQiroDicHinsi a, b;
    ASSERT_TRUE(a.SetHinsiDic(c.data(), uint32_t(c.size())));
    uint8_t form[12];
    ASSERT_TRUE(a.GetHinsiNaka(form));
    ASSERT_TRUE(b.SetHinsiNaka(form));
    uint8_t back[8];
    ASSERT_EQ(c.size(), b.GetHinsiDic(back, sizeof back));
    EXPECT_EQ(c, std::vector<uint8_t>(back, back + c.size()));
  }
}

TEST(V10Contents, EntryAndLineupLimits) {
  // n entries without a written form (one byte each), then a line-up area.
  const auto contents = [](uint32_t n, std::vector<uint16_t> lineup, uint32_t count) {
    std::vector<uint8_t> c = {uint8_t(n >> 8), uint8_t(n)};
    c.insert(c.end(), n, 255);
    if (count) {
      c.push_back(uint8_t(count >> 8));
      c.push_back(uint8_t(count));
      for (uint16_t v : lineup) {
        c.push_back(uint8_t(v >> 8));
        c.push_back(uint8_t(v));
      }
    }
    return c;
  };
  v10::CDicCont cont;
  auto c = contents(512, {}, 0);
  ASSERT_TRUE(cont.Load(c.data(), uint32_t(c.size())));
  EXPECT_EQ(512u, cont.words.size());
  v10::g_lastError = v10::kNoError;
  c = contents(513, {}, 0);
  EXPECT_FALSE(cont.Load(c.data(), uint32_t(c.size())));
  EXPECT_EQ(0u, v10::g_lastError);
  // A valid line-up is kept; a count of 513 or a slot above 6 drops it, the
  // words still come back.
  const struct { std::vector<uint16_t> codes; uint32_t count; bool kept; } lineups[] = {
      {{0x1401, 0x1800}, 2, true},
      {std::vector<uint16_t>(513, 0x1400), 513, false},
      {{0x1C00}, 1, false},
  };
  for (const auto& l : lineups) {
    c = contents(2, l.codes, l.count);
    ASSERT_TRUE(cont.Load(c.data(), uint32_t(c.size()))) << l.count;
    EXPECT_EQ(2u, cont.words.size());
    EXPECT_EQ(l.kept, !cont.lineup.empty()) << l.count;
  }
}

TEST(V10Convert, ReadingsToFullWidth) {
  const struct {
    std::string yomi;
    bool hira;
    std::u16string want;
  } cases[] = {
      {"\xB6\xDE", false, u"\u30AC"},            // ka + voiced: ga
      {"\xB6\xDE", true, u"\u304C"},
      {"\xB3\xDE", false, u"\u30F4"},            // u + voiced: vu
      {"\xB3\xDE", true, u"\u3046\u309B"},       // not joined in hiragana
      {"\xCA\xDF\xCA\xDE\xCA", false, u"\u30D1\u30D0\u30CF"},
      {"\xB1\xDF", false, u"\u30A2\u309C"},       // a mark that cannot join
      {"\xA6\xA7\xAF\xB0\xDD", true, u"\u3092\u3041\u3063\u30FC\u3093"},
      {"\xE0\xE1\xE2\xE3\xE4", false, u"\u30F0\u30F1\u30F5\u30F6\u30EE"},
      {"\xE0\xE4", true, u"\u3090\u308E"},
      {"A`\\~\"'\xA1\xA4", false, u"\uFF21\u2003\uFFE5\uFFE3\u201D\u2019\u3002\u3001"},
  };
  for (auto& c : cases) EXPECT_EQ(c.want, v10::ConvertAsciiStrToUcs2Zen(c.yomi, c.hira)) << c.yomi;
}

TEST(V10Bridge, NumberTables) {
  const uint32_t none = 0xFFFFFFFFu;
  const std::pair<uint32_t, uint32_t> numbers[] = {{1, 1}, {10, 41}, {33, 14}, {22, 32},
                                                   {0, none}, {34, none}, {4095, none}};
  for (auto [old, v10] : numbers) EXPECT_EQ(v10, v10::CDicOld::HinsiNoConvert(old)) << old;
  // Every older number reached from the filter maps back to the byte it came from.
  for (uint32_t i = 0; i < 41; ++i) {
    uint8_t in[41] = {}, out[36];
    in[i] = 1;
    v10::CDicOld::HinsiConv10ToOld(out, in);
    int set = 0;
    for (uint32_t o = 0; o < 36; ++o) {
      if (!out[o]) continue;
      ++set;
      EXPECT_EQ(i + 1, v10::CDicOld::HinsiNoConvert(o)) << i;
    }
    EXPECT_EQ((i == 1 || i == 2 || i == 6 || i == 11 || i == 19 || i == 21 || i == 37 || i == 39) ? 0 : 1, set) << i;
  }
}

}  // namespace
