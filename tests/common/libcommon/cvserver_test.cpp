// Server-side whole-string converters.
#include "cvserver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cvcnv.h"
#include "hoststart.h"

namespace {

// One conversion and its expected outcome. lost is a flag, not a count: two bad sequences in
// "long_substitution" still expect 1. It is 0 when nothing was replaced and also when the call
// fails.
struct Utf8Case {
  const char* name;
  std::string src;
  const char* subst;
  bool ok;
  std::u16string expect;
  uint32_t lost;
};

class Utf8ToUtf16 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16, Converts) {
  const Utf8Case& c = GetParam();
  // The invalid pointer and the 7 are deliberate junk: the failure branch then proves that the
  // converter itself resets both outputs, rather than leaving them as they were.
  char16_t* out = reinterpret_cast<char16_t*>(1);
  uint32_t lost = 7;
  int r = Cvcnv_Utf8ToUtf16(c.src.c_str(), &out, c.subst, &lost);
  ASSERT_EQ(r, c.ok ? 1 : 0);
  if (!c.ok) {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(lost, 0u);
    return;
  }
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::u16string(out), c.expect);
  EXPECT_EQ(lost, c.lost);
  // The result is a heap block the caller owns and releases with free.
  std::free(out);
}

// Malformed but complete input is replaced, while a sequence cut short by the terminator, a lone
// continuation byte or 0xFE fails the whole call. A bad trail byte ends the sequence without being
// consumed: in F0 9F E3 81 82 the first two bytes give one "?", then E3 81 82 is read afresh as
// U+3042. Literals such as "\xC3\x41" "b" are split because a hex escape would otherwise swallow
// the following b.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16,
    testing::Values(
        Utf8Case{"ascii", "abc", nullptr, true, u"abc", 0},
        Utf8Case{"two_three_byte", "\xC3\xA9\xE3\x81\x82", nullptr, true, u"\u00E9\u3042", 0},
        Utf8Case{"supplementary", "\xF0\x9F\x98\x80", nullptr, true, u"\xD83D\xDE00", 0},
        Utf8Case{"max_code_point", "\xF4\x8F\xBF\xBF", nullptr, true, u"\xDBFF\xDFFF", 0},
        Utf8Case{"above_max", "\xF4\x90\x80\x80z", nullptr, true, u"?z", 1},
        Utf8Case{"bad_continuation_keeps_next", "\xC3\x41" "b", nullptr, true, u"?Ab", 1},
        Utf8Case{"bad_third_byte_keeps_it", "\xE3\x81\x41", nullptr, true, u"?A", 1},
        Utf8Case{"bad_trail_before_end", "\xF0\x9F\xE3\x81\x82", nullptr, true, u"?\u3042", 1},
        Utf8Case{"overlong_slash", "\xC0\xAF", nullptr, true, u"?", 1},
        Utf8Case{"overlong_three", "\xE0\x80\xAF", nullptr, true, u"?", 1},
        Utf8Case{"overlong_four", "\xF0\x80\x80\xAF", nullptr, true, u"?", 1},
        Utf8Case{"encoded_surrogate", "\xED\xA0\x80x", nullptr, true, u"?x", 1},
        Utf8Case{"five_byte", "\xF8\x88\x80\x80\x80" "a", nullptr, true, u"?a", 1},
        Utf8Case{"six_byte", "\xFC\x84\x80\x80\x80\x80" "a", nullptr, true, u"?a", 1},
        Utf8Case{"long_substitution", "\xC0\xAF\xC0\xAF", "<bad>", true, u"<bad><bad>", 1},
        Utf8Case{"utf8_substitution", "\xC0\xAF", "\xE3\x80\x93", true, u"\u3013", 1},
        Utf8Case{"lone_continuation", "\x80", nullptr, false, u"", 0},
        Utf8Case{"fe_byte", "a\xFE", nullptr, false, u"", 0},
        Utf8Case{"truncated_two", "\xC3", nullptr, false, u"", 0},
        Utf8Case{"truncated_three", "\xE3\x81", nullptr, false, u"", 0},
        Utf8Case{"truncated_four", "\xF0\x9F\x98", nullptr, false, u"", 0},
        Utf8Case{"truncated_five", "\xF8\x88\x80\x80", nullptr, false, u"", 0},
        Utf8Case{"bad_substitution", "\xC0\xAF", "\x80", false, u"", 0}),
    [](const testing::TestParamInfo<Utf8Case>& i) { return std::string(i.param.name); });

// A null output pointer still runs the conversion and reports the loss, so a caller can test a
// string without taking the result.
TEST(Utf8ToUtf16Null, NullSourceFailsAndNullOutIsAllowed) {
  char16_t* out = nullptr;
  EXPECT_EQ(Cvcnv_Utf8ToUtf16(nullptr, &out, nullptr, nullptr), 0);
  uint32_t lost = 0;
  EXPECT_EQ(Cvcnv_Utf8ToUtf16("\xC0\xAF", nullptr, nullptr, &lost), 1);
  EXPECT_EQ(lost, 1u);
}

TEST(SjisConverters, RoundTripThroughUtf16) {
  // "あA漢" in Shift-JIS.
  const char sjis[] = "\x82\xA0" "A" "\x8A\xBF";
  char16_t* u16 = nullptr;
  uint32_t lost = 9;
  // lost starts at 9, so the later check for 0 shows that a clean conversion clears it.
  ASSERT_EQ(Cvcnv_SjisToUtf16(sjis, &u16, nullptr, &lost), 1);
  EXPECT_EQ(std::u16string(u16), u"\u3042A\u6F22");
  EXPECT_EQ(lost, 0u);
  char* back = nullptr;
  // u16 is the source here, so it can be freed only after this call.
  ASSERT_EQ(Cvcnv_Utf16ToSjis(u16, &back, nullptr, &lost), 1);
  EXPECT_EQ(std::string(back), sjis);
  std::free(u16);
  std::free(back);

  char* utf8 = nullptr;
  ASSERT_EQ(Cvcnv_SjisToUtf8(sjis, &utf8, nullptr, &lost), 1);
  EXPECT_EQ(std::string(utf8), "\xE3\x81\x82" "A" "\xE6\xBC\xA2");
  std::free(utf8);
}

// Null sources are not treated alike: Cvcnv_SjisToUtf8 succeeds with an allocated empty string
// that must be freed, while Cvcnv_Utf16ToSjis fails. A lead byte 0x81 with nothing after it fails
// even when valid text precedes it.
TEST(SjisConverters, TruncatedAndNullSources) {
  char16_t* u16 = reinterpret_cast<char16_t*>(1);
  EXPECT_EQ(Cvcnv_SjisToUtf16("\x81", &u16, nullptr, nullptr), 0);
  EXPECT_EQ(u16, nullptr);
  char* utf8 = nullptr;
  EXPECT_EQ(Cvcnv_SjisToUtf8("ab\x81", &utf8, nullptr, nullptr), 0);
  EXPECT_EQ(utf8, nullptr);
  ASSERT_EQ(Cvcnv_SjisToUtf8(nullptr, &utf8, nullptr, nullptr), 1);
  EXPECT_STREQ(utf8, "");
  std::free(utf8);
  char* sjis = nullptr;
  EXPECT_EQ(Cvcnv_Utf16ToSjis(nullptr, &sjis, nullptr, nullptr), 0);
}

TEST(SjisConverters, UnconvertibleCharacterTakesLongSubstitution) {
  // U+00E9 has no Shift-JIS form.
  char* sjis = nullptr;
  uint32_t lost = 0;
  const std::string subst(40, 'x');
  // One lost character grows into 40 bytes, so three units become 42 bytes plus the terminator. A
  // result buffer sized from the source alone would overflow.
  ASSERT_EQ(Cvcnv_Utf16ToSjis(u"a\u00E9b", &sjis, subst.c_str(), &lost), 1);
  EXPECT_EQ(std::string(sjis), "a" + subst + "b");
  EXPECT_EQ(lost, 1u);
  std::free(sjis);
}

}  // namespace
