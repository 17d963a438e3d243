// The platform's string and memory helpers, where the engine modules' copy
// and the version-10 reader's copy used to differ: an odd byte count of the
// unit-to-byte copy, null pointers, and the length's type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "dhelpers.h"

namespace {

static_assert(std::is_same_v<decltype(dStrLength("")), uint32_t>);

TEST(DStrMem, UnitsToBytesWritesEveryByteAsked) {
  const char16_t units[] = {0x1234, 0xABCD};
  struct Row {
    uint32_t n;
    std::string want;  // the bytes after the copy into "xxxx"
  } rows[] = {
      {0, "xxxx"},
      {1, "\x12xxx"},
      {2, "\x12\x34xx"},
      {3, "\x12\x34\xABx"},  // the odd last byte: the high byte of the next unit
      {4, "\x12\x34\xAB\xCD"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.n);
    unsigned char b[4];
    std::memset(b, 'x', 4);
    dCopyWtoBMemory(b, units, r.n);
    EXPECT_EQ(r.want, std::string(reinterpret_cast<char*>(b), 4));
  }
}

TEST(DStrMem, NullPointersAreEmptyOrUntouched) {
  char buf[4] = "abc";
  char16_t wbuf[4] = u"abc";
  dZeroMemory(nullptr, 4);
  dFillMemory(nullptr, 4, 1);
  dCopyMemory(nullptr, buf, 4);
  dCopyMemory(buf, nullptr, 4);
  dMoveMemory(nullptr, buf, 4);
  dCopyWtoBMemory(nullptr, wbuf, 4);
  dCopyBtoWMemory(wbuf, nullptr, 4);
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(0u, dStrLength(nullptr));
  EXPECT_EQ(0u, dWStrLength(nullptr));
  EXPECT_EQ(nullptr, dStrCopy(nullptr, "x"));
  EXPECT_EQ(nullptr, dWStrCopy(nullptr, u"x"));
  EXPECT_EQ(nullptr, dStrCat(nullptr, "x"));
  EXPECT_EQ(buf, dStrCat(buf, nullptr));
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(buf, dStrCopy(buf, nullptr));
  EXPECT_STREQ("", buf);
  EXPECT_EQ(wbuf, dWStrCopy(wbuf, nullptr));
  EXPECT_EQ(0u, dWStrLength(wbuf));
  struct Row {
    const char* a;
    const char* b;
    int cmp;
  } rows[] = {{nullptr, nullptr, 0}, {nullptr, "", 0}, {nullptr, "a", -1}, {"a", nullptr, 1}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.cmp, dStrCompare(r.a, r.b));
    EXPECT_EQ(r.cmp, dStrCompareN(r.a, r.b, 4));
    std::u16string a, b;
    for (const char* s = r.a; s && *s; ++s) a += char16_t(*s);
    for (const char* s = r.b; s && *s; ++s) b += char16_t(*s);
    EXPECT_EQ(r.cmp, dWStrCompare(r.a ? a.c_str() : nullptr, r.b ? b.c_str() : nullptr));
    EXPECT_EQ(r.cmp, dWStrCompareN(r.a ? a.c_str() : nullptr, r.b ? b.c_str() : nullptr, 4));
  }
}

}  // namespace
