/*
 * Exercises string helpers for 16-bit and 32-bit units on literals and small stack buffers, with
 * null pointers among the inputs. Buffers are filled with a marker beforehand, so a missing
 * terminator or a write past the limit shows up. The copying, comparing and printing rules are
 * tables of cases run in a loop, and comparison results are reduced to their sign first.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "wcsutil.h"

namespace {

// Gives -1, 0 or 1, so the tests depend only on a comparison's sign: 5 becomes 1 - 0 = 1.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(WcsUtil, LengthsAndCopiesTreatNullAsEmpty) {
  EXPECT_EQ(WcsLen(nullptr), 0);
  EXPECT_EQ(WcsLen(u"ab\u3042"), 3);
  EXPECT_EQ(LcsLen(nullptr), 0);
  // U+1F600 is one 32-bit unit, so the length is 2; in UTF-16 it would take a surrogate pair.
  EXPECT_EQ(LcsLen(U"a\U0001F600"), 2);

  char16_t buf[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(WcsCpy(buf, nullptr), buf);
  EXPECT_EQ(buf[0], 0);
  WcsCpy(buf, u"ab");
  WcsCat(buf, nullptr);
  EXPECT_EQ(std::u16string(buf), u"ab");
  WcsCat(buf, u"\u3042");
  EXPECT_EQ(std::u16string(buf), u"ab\u3042");
  char32_t lbuf[4];
  LcsCpy(lbuf, U"x\U0001F600");
  EXPECT_EQ(std::u32string(lbuf), U"x\U0001F600");

  char16_t* d = WcsDup(u"q\u3042");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::u16string(d), u"q\u3042");
  free(d);
  EXPECT_EQ(WcsDup(nullptr), nullptr);
}

TEST(WcsUtil, NCpyPadsLikeStrncpy) {
  struct Case {
    const char16_t* src;
    int n;
    std::u16string want;  // the n units written
  } cases[] = {
      {u"ab", 5, std::u16string(u"ab\0\0\0", 5)},
      {u"abcde", 3, u"abc"},  // no terminator
      {nullptr, 3, std::u16string(3, u'\0')},
      {u"ab", 0, u""},
  };
  for (const Case& c : cases) {
    char16_t buf[8];
    for (auto& u : buf) u = u'#';
    WcsNCpy(buf, c.src, c.n);
    EXPECT_EQ(std::u16string(buf, static_cast<size_t>(c.n)), c.want) << c.n;
    // The unit just after the n written must still be the marker. For "abcde" with n 3 that is
    // buf[3], which also shows that no terminator is added.
    EXPECT_EQ(buf[c.n], u'#') << "wrote beyond n=" << c.n;
  }
}

// Units compare as unsigned, so 0xFF01 sorts after "A". Null sorts before even an empty string,
// and does so with a limit of 0 too. A negative limit such as -3 compares no units, which is why
// -100 can serve as the marker for the unlimited function.
TEST(WcsUtil, CompareIsUnsignedWithNullFirst) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int n;  // -100: WcsCmp
    int sign;
  } cases[] = {
      {nullptr, nullptr, -100, 0},  {nullptr, u"", -100, -1},   {u"", nullptr, -100, 1},
      {u"\xFF01", u"A", -100, 1},   {u"ab", u"abc", -100, -1},  {u"abc", u"abc", -100, 0},
      {u"ab", u"ac", 1, 0},         {u"ab", u"ac", 2, -1},      {u"ab", u"ac", 0, 0},
      {u"ab", u"zz", -3, 0},        {nullptr, u"a", 0, -1},     {u"a", nullptr, 0, 1},
      {nullptr, nullptr, 5, 0},     {u"a\xFFFF", u"a\x0001", 2, 1}, {u"ab", u"ab", 10, 0},
  };
  for (const Case& c : cases) {
    int got = c.n == -100 ? WcsCmp(c.a, c.b) : WcsNCmp(c.a, c.b, c.n);
    EXPECT_EQ(Sign(got), c.sign) << "n=" << c.n << " a=" << (c.a ? "s" : "null") << " b=" << (c.b ? "s" : "null");
  }
}

// size counts bytes including the terminator, max counts source units, and -1 means no limit.
// "A(x3042)" has 8 characters and needs size 9; at 8 the whole escape is dropped, never cut,
// leaving "A".
TEST(WcsUtil, PrintableFormStopsWhereThePieceDoesNotFit) {
  struct Case {
    const char16_t* src;
    int size;
    int max;
    const char* want;
  } cases[] = {
      {u"A\u3042", 16, -1, "A(x3042)"},
      {u"A\u3042", 9, -1, "A(x3042)"},
      {u"A\u3042", 8, -1, "A"},
      {u"A\u3042", 2, -1, "A"},
      {u"AB", 2, -1, "A"},
      {u"A\u3042", 1, -1, ""},
      {u"\x001F~\x007F", 32, -1, "(x001f)~(x007f)"},
      {u"abc", 16, 2, "ab"},
      {u"abc", 16, 0, ""},
      {u"", 16, -1, ""},
      {nullptr, 16, -1, ""},
      {u"\xFFFF", 16, -1, "(xffff)"},
  };
  for (const Case& c : cases) {
    char buf[40];
    memset(buf, '#', sizeof buf);
    int n = Wcs2CharStr(buf, c.size, c.src, c.max);
    EXPECT_STREQ(buf, c.want) << "size " << c.size;
    EXPECT_EQ(n, static_cast<int>(strlen(c.want)));
  }
  // No room at all: nothing is written.
  char guard[2] = {'#', '#'};
  EXPECT_EQ(Wcs2CharStr(guard, 0, u"A", -1), 0);
  EXPECT_EQ(Wcs2CharStr(guard, -5, u"A", -1), 0);
  EXPECT_EQ(guard[0], '#');
}

}  // namespace
