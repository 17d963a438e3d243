// The test dictionary writer against bytes worked out by hand, so that a
// convention shared wrongly by writer and module cannot pass unnoticed.
#include <gtest/gtest.h>

#include "dkdgen.h"

namespace {

uint32_t L32(const std::vector<uint8_t>& b, uint32_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (uint32_t(b.at(at + 3)) << 24);
}
uint16_t L16(const std::vector<uint8_t>& b, uint32_t at) {
  return uint16_t(b.at(at) | (b.at(at + 1) << 8));
}
std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, uint32_t at, size_t n) {
  return {b.begin() + at, b.begin() + at + long(n)};
}

// One kanji, 亜 (U+4E9C, 7 strokes, radical 1 at position 1), one reading ｱ.
dkdgen::Model Tiny() {
  dkdgen::Model m;
  m.radicalCount = 1;
  m.maxStroke = 7;
  dkdgen::Kanji k;
  k.cp = 0x4E9C;
  k.sjis = 0x889F;
  k.strokes = 7;
  k.radicals = {{1, 1}};
  k.radicalNumbers = {1};
  k.readings = {"\xB1"};
  k.info.yomi = "\xB1";
  m.kanji = {k};
  m.sjisRadicals[0x889F] = 1;
  return m;
}

}  // namespace

TEST(DkdWriter, HeaderStrokeListTransitionAndTailByHand) {
  std::vector<uint8_t> b = dkdgen::Build(Tiny());
  // Common header.
  EXPECT_EQ(Slice(b, 0, 3), (std::vector<uint8_t>{'D', 'K', 'D'}));
  EXPECT_EQ(Slice(b, 8, 4), (std::vector<uint8_t>{'Q', 'I', 'R', 'O'}));
  EXPECT_EQ(b[19], 9);
  // Stroke table right after the 96-byte header; its base 256 bytes on.
  EXPECT_EQ(Slice(b, 128, 8), (std::vector<uint8_t>{0xE0, 0, 0, 0, 0xE0, 0x01, 0, 0}));
  // Counts 1..6 have empty lists (2 bytes each), so count 7 is at base + 12:
  // byte length 2, then 亜 little-endian.
  EXPECT_EQ(L32(b, 224 + 6 * 4), 12u);
  EXPECT_EQ(Slice(b, 480 + 12, 4), (std::vector<uint8_t>{0x02, 0x00, 0x9C, 0x4E}));
  EXPECT_EQ(L16(b, 218), 1);  // one trie block
  EXPECT_EQ(b[222], 0xFD);

  // Reading codes: ｱ (0xB1) is 12, the terminator 0xFD is 59.
  uint32_t code = L32(b, 152);
  EXPECT_EQ(L16(b, code + 0xB1 * 2), 12);
  EXPECT_EQ(L16(b, code + 0xFD * 2), 59);
  EXPECT_EQ(Slice(b, L32(b, 156), 5), (std::vector<uint8_t>{0xB1, 0, 0, 0, 0}));

  // Root 1 has base 1, so ｱ leads to state 1 + 12 = 13: check 1, base -1 (a
  // leaf whose tail is at offset 1).  Pair 0 holds the 13 states.
  uint32_t row = L32(b, 160);
  uint32_t da = L32(b, row);
  ASSERT_EQ(L16(b, row + 4), 14 * 4);
  EXPECT_EQ(Slice(b, da, 8), (std::vector<uint8_t>{0x0D, 0, 0, 0, 0x01, 0, 0, 0}));
  EXPECT_EQ(Slice(b, da + 13 * 4, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x01, 0x00}));
  // Tail area: an unused byte, then the rest of the reading (just the
  // terminator), one kanji, 亜 big-endian.
  EXPECT_EQ(Slice(b, da + 56, 6), (std::vector<uint8_t>{0x00, 0xFD, 0x01, 0x00, 0x4E, 0x9C}));

  // Information index: block 0 keyed by U+4E9C at offset 0; its code table
  // names U+4E9C with record offset 0 (from 512 bytes into the block).
  uint32_t info = L32(b, 168), infoBase = L32(b, 172);
  EXPECT_EQ(infoBase, info + 2560);
  EXPECT_EQ(Slice(b, info, 8), (std::vector<uint8_t>{0x9C, 0x4E, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Slice(b, infoBase, 8), (std::vector<uint8_t>{0x9C, 0x4E, 0, 0, 0, 0, 0, 0}));
  // Record: length 4, flags 0, value 0, one reading byte ｱ.
  EXPECT_EQ(Slice(b, infoBase + 512, 5), (std::vector<uint8_t>{4, 0, 0, 1, 0xB1}));

  // Shift-JIS radical table: a packed row (code, offset 0), then the block.
  uint32_t sj = L32(b, 184);
  EXPECT_EQ(Slice(b, sj, 6), (std::vector<uint8_t>{0x9F, 0x88, 0, 0, 0, 0}));
  EXPECT_EQ(Slice(b, sj + 256, 4), (std::vector<uint8_t>{0x9F, 0x88, 0x01, 0x00}));
}

TEST(DkdWriter, ReadingRestOnlyBeforeTheTerminator) {
  // ｱ and ｱｲ share state 13; ｱ ends with a terminator leaf (no rest), ｱｲ with
  // a leaf reached by ｲ (rest: the terminator alone).
  dkdgen::Model m = Tiny();
  m.kanji[0].readings = {"\xB1", "\xB1\xB2"};
  dkdgen::Layout lay;
  std::vector<uint8_t> b = dkdgen::Build(m, {}, &lay);
  EXPECT_EQ(lay.yomiCount.at("\xB1") - lay.yomiTail.at("\xB1"), 0u);
  EXPECT_EQ(lay.yomiCount.at("\xB1\xB2") - lay.yomiTail.at("\xB1\xB2"), 1u);
  EXPECT_EQ(b[lay.yomiTail.at("\xB1\xB2")], 0xFD);
}

TEST(DkdWriter, KanaToHalfWidth) {
  struct Case {
    std::u16string kana;
    std::string han;
  } cases[] = {{u"あいう", "\xB1\xB2\xB3"},       {u"ガパ", "\xB6\xDE\xCA\xDF"},
               {u"ゔ", "\xB3\xDE"},               {u"ヲンー", "\xA6\xDD\xB0"},
               {u"ぁゃっ", "\xA7\xAC\xAF"}};
  for (auto& c : cases) {
    std::string out;
    ASSERT_TRUE(dkdgen::KanaToHan(c.kana, out));
    EXPECT_EQ(out, c.han);
  }
  std::string out;
  EXPECT_FALSE(dkdgen::KanaToHan(u"亜", out));
}

TEST(DkdWriter, ExpectedTextsOfCommasAndKatakanaParts) {
  struct Case {
    std::string han;
    int mode;
    std::string sjis;
  } cases[] = {
      {"\xB1,\xB2", 1, "\x82\xA0,\x82\xA2"},                                 // あ,い
      {"\xB1,\xB2", 2, "\x83\x41,\x83\x43"},                                 // ア,イ
      {"\xB1,$\xB2\xB3,\xB4", 1, "\x82\xA0,\x83\x43\x83\x45,\x82\xA6"},      // あ,イウ,え
      {"$\xB1,\xB2", 2, "\x83\x41,\x83\x43"},                                // ア,イ
      {"\xB1\xA5\xB2", 1, "\x82\xA0\xA5\x82\xA2"},                           // あ･い
  };
  for (auto& c : cases) EXPECT_EQ(dkdgen::ExpectedSjis(c.han, c.mode), c.sjis) << c.han;
}
