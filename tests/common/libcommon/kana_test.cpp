// The kana conversions the engine and the reader of older dictionaries share.
#include <gtest/gtest.h>

#include "kana.h"

namespace {

using namespace qiro::kana;

// Full width to half width of the kana the two modules once mapped apart.
TEST(Kana, FullToHalfWidthOfTheRareKana) {
  const struct {
    char16_t in;
    uint32_t out;
  } cases[] = {
      {u'ヷ', 0xFF9C | kHanVoiced},                 // ﾜﾞ
      {u'ヺ', 0xFF66 | kHanVoiced},                 // ｦﾞ
      {u'ヸ', u'ヸ'},                               // no half-width form
      {u'ヹ', u'ヹ'},
      {u'ヴ', 0xFF73 | kHanKatakana | kHanVoiced},  // ｳﾞ
      {u'ヵ', 0xFF76},                              // ｶ, not a katakana of the table
      {u'ヶ', 0xFF79},
      {u'ヮ', 0xFF9C | kHanKatakana},
      {u'ポ', 0xFF8E | kHanKatakana | kHanSemiVoiced},
  };
  for (auto& c : cases) EXPECT_EQ(c.out, UcsZenToUcsHan(c.in)) << std::hex << uint32_t(c.in);
}

// Every katakana of the table comes back from its half-width form and mark,
// but ヮヰヱ, which half width writes as ﾜｲｴ.
TEST(Kana, HalfWidthKatakanaComeBack) {
  int lossy = 0;
  for (char16_t u = 0x30A1; u <= 0x30F4; ++u) {
    const uint32_t h = UcsZenToUcsHan(u);
    ASSERT_TRUE(h & kHanKatakana) << std::hex << uint32_t(u);
    const int mark = (h & kHanVoiced) ? 1 : (h & kHanSemiVoiced) ? 2 : 0;
    const char16_t back = HalfKanaToFull(char16_t(h), false, mark);
    if (back != u) {
      ++lossy;
      EXPECT_EQ(0, mark) << std::hex << uint32_t(u);
    }
  }
  EXPECT_EQ(3, lossy);
  EXPECT_EQ(u'ゔ', HalfKanaToFull(0xFF73, true, 1));
  EXPECT_EQ(u'・', HalfKanaToFull(0xFF65, false, 0));
  EXPECT_EQ(0, HalfKanaToFull(u'A', false, 0));
}

}  // namespace
