// Engine platform functions of qirovaae besides files, and the built-in
// resources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "byteorder.h"
#include "cvcnv.h"
#include "hoststart.h"
#include "port/dicerr.h"
#include "port/dicresource.h"
#include "port/dplatform.h"
#include "dresource.h"

namespace {

// ---- strings ----------------------------------------------------------------

struct CompareCase {
  const char* a;
  const char* b;
  // May exceed both strings, as the row with 5 for three-letter strings shows; the comparison then
  // ends at the terminator.
  uint32_t n;         // for the N forms
  int cmp, cmpN;      // dStrCompare, dStrCompareN
  int icmp, icmpN;    // dStriCompare, dStriCompareN
  // 1 when both are equal, 0 when a is a proper beginning of b, otherwise -1. So "ab" with "abc"
  // gives 0, but "abd" with "abc" gives -1.
  int inc;            // dStrCompareInc
};

// Results are compared exactly, not by sign, so these functions must return -1, 0 or 1. The byte
// 0xE0 has to sort above "a", which fails if plain char is compared as signed. "[" and "{" differ
// by 0x20 just as letters do, but must not be folded together.
TEST(DString, ComparisonTable) {
  const CompareCase cases[] = {
      {"abc", "abc", 3, 0, 0, 0, 0, 1},
      {"ab", "abc", 2, -1, 0, -1, 0, 0},
      {"abd", "abc", 5, 1, 1, 1, 1, -1},
      {"abc", "abd", 2, -1, 0, -1, 0, -1},
      {"ABC", "abc", 3, -1, -1, 0, 0, -1},
      {"Hello", "hELLo!", 5, -1, -1, -1, 0, -1},
      {"\x82\xA0", "\x82\xA1", 2, -1, -1, -1, -1, -1},  // bytes compare unsigned
      {"\xE0", "a", 1, 1, 1, 1, 1, -1},
      {"", "", 0, 0, 0, 0, 0, 1},
      {"", "a", 1, -1, -1, -1, -1, 0},
      {"[", "{", 1, -1, -1, -1, -1, -1},  // folding touches letters only
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(dStrCompare(c.a, c.b), c.cmp);
    EXPECT_EQ(dStrCompareN(c.a, c.b, c.n), c.cmpN);
    EXPECT_EQ(dStriCompare(c.a, c.b), c.icmp);
    EXPECT_EQ(dStriCompareN(c.a, c.b, c.n), c.icmpN);
    EXPECT_EQ(dStrCompareInc(c.a, c.b), c.inc);
  }
}

TEST(DString, CopyNStopsAfterTerminatorOrAtN) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(dStrCopyN(buf, "hello", 3), buf);
  EXPECT_EQ(std::string(buf, 8), "helxxxxx");  // no terminator added
  std::memset(buf, 'x', sizeof buf);
  // The copy ends after the terminator of "hi" and leaves the other bytes alone, unlike strncpy,
  // which would fill up to the count with zeros.
  dStrCopyN(buf, "hi", 6);
  // The length is given explicitly because the expected text contains a zero byte.
  EXPECT_EQ(std::string(buf, 8), std::string("hi\0xxxxx", 8));
  EXPECT_EQ(dStrCopyN(static_cast<char*>(nullptr), "hi", 2), nullptr);

  char cat[16] = "ab";
  dStrCat(cat, "cd");
  EXPECT_STREQ(cat, "abcd");
  EXPECT_EQ(dStrLength(cat), 4u);
  const unsigned char u[] = "xyz";
  EXPECT_EQ(dStrLength(u), 3u);
}

TEST(DString, WideHelpers) {
  char16_t buf[8];
  dWStrCopy(buf, u"\u3042b");
  EXPECT_EQ(dWStrLength(buf), 2u);
  EXPECT_EQ(dWStrCompare(u"a", u"\u3042"), -1);
  EXPECT_EQ(dWStrCompare(u"\xFFFF", u"a"), 1);  // unsigned units
  EXPECT_EQ(dWStrCompare(buf, u"\u3042b"), 0);
  EXPECT_EQ(dWStrCompareN(u"abX", u"abY", 2), 0);
  EXPECT_EQ(dWStrCompareN(u"abX", u"abY", 3), -1);
}

// ---- memory -----------------------------------------------------------------

TEST(DMemory, BigEndianCopiesAndNullPointers) {
  const char16_t units[] = {0x3042, 0x00FF};
  unsigned char bytes[4] = {};
  dCopyWtoBMemory(bytes, units, 4);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4),
            (std::vector<unsigned char>{0x30, 0x42, 0x00, 0xFF}));
  char16_t back[2] = {};
  dCopyBtoWMemory(back, bytes, 4);
  EXPECT_EQ(back[0], 0x3042);
  EXPECT_EQ(back[1], 0x00FF);

  // A null pointer on either side must make these calls do nothing instead of crashing.
  dZeroMemory(nullptr, 4);
  dFillMemory(nullptr, 4, 1);
  dCopyMemory(nullptr, bytes, 4);
  dMoveMemory(bytes, nullptr, 4);
  char m[] = "abcdef";
  // An overlapping move: "abcd" lands one place to the right, which gives "aabcdf". A naive
  // forward copy would repeat the first letter.
  dMoveMemory(m + 1, m, 4);
  EXPECT_STREQ(m, "aabcdf");
  dFillMemory(m, 2, 'z');
  EXPECT_STREQ(m, "zzbcdf");

  uint32_t hi = 0, lo = 0;
  // The largest product, (2^32 - 1) squared, is 2^64 - 2^33 + 1. It splits into 0xFFFFFFFE and 1,
  // so a carry lost between the halves would show.
  dMultipl32(0xFFFFFFFFu, 0xFFFFFFFFu, &hi, &lo);
  EXPECT_EQ(hi, 0xFFFFFFFEu);
  EXPECT_EQ(lo, 1u);
}

// Mapping the same name twice gives two separate blocks, so the name shares nothing. The first
// block is filled with 0xAB before the second is made; zeros in the second prove that it is new.
TEST(DMemory, SharedBlocksAreZeroFilledAndPrivate) {
  void* h1 = nullptr;
  void* h2 = nullptr;
  void* m1 = nullptr;
  void* m2 = nullptr;
  ASSERT_EQ(MapSharedMem(h1, &m1, "SHARED", 4096), 1);
  std::vector<unsigned char> zero(4096, 0);
  EXPECT_EQ(std::memcmp(m1, zero.data(), 4096), 0);
  std::memset(m1, 0xAB, 4096);
  ASSERT_EQ(MapSharedMem(h2, &m2, "SHARED", 4096), 1);
  EXPECT_NE(m1, m2);
  EXPECT_EQ(std::memcmp(m2, zero.data(), 4096), 0);
  UnmapSharedMem(h1, m1);
  UnmapSharedMem(h2, m2);
  UnmapSharedMem(nullptr, nullptr);
}

// ---- Shift-JIS <-> UCS-2 bounds ---------------------------------------------

struct SjisCase {
  const char* name;
  std::string src;   // Shift-JIS
  // In bytes. It is an upper bound: a terminator met earlier also ends the source, as the row with
  // 100 shows.
  uint32_t srcLen;
  // In UTF-16 units and without the terminator, so the target needs room for one unit more.
  uint32_t dstLen;
  std::u16string expect;
};

TEST(DConvert, SjisToUcs2ReadsAndWritesWithinBounds) {
  const SjisCase cases[] = {
      {"whole", "\x82\xA0" "ab", 4, 10, u"\u3042ab"},
      {"srcLen_cuts_source", "abcdef", 3, 10, u"abc"},
      {"srcLen_zero", "abc", 0, 10, u""},
      {"dstLen_cuts_result", "abcdef", 6, 4, u"abcd"},
      {"dstLen_zero", "abc", 3, 0, u""},
      {"srcLen_beyond_terminator", "ab", 100, 10, u"ab"},
  };
  for (const SjisCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Within srcLen the source has no terminator: it sits in a block of exactly
    // that size so that any read beyond it is caught.
    size_t size = c.srcLen <= c.src.size() ? c.srcLen : c.src.size() + 1;
    std::unique_ptr<unsigned char[]> src(new unsigned char[size]);
    std::memcpy(src.get(), c.src.data(), std::min(size, c.src.size()));
    if (size > c.src.size()) src[c.src.size()] = 0;
    // Room for dstLen units and the terminator, then four guard units that must still hold 0x7777
    // afterwards.
    std::vector<char16_t> dst(c.dstLen + 1 + 4, 0x7777);
    int n = SJIStoUCS2(src.get(), c.srcLen, dst.data(), c.dstLen);
    // The return value counts units without the terminator.
    EXPECT_EQ(n, static_cast<int>(c.expect.size()));
    EXPECT_EQ(std::u16string(dst.data()), c.expect);
    for (size_t i = c.dstLen + 1; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0x7777) << i;
  }
}

// The target length is in bytes. With 3 bytes for two characters of two bytes each, the second is
// dropped whole and the result is 2 bytes long, not 3.
TEST(DConvert, Ucs2ToSjisNeverCutsACharacter) {
  struct Case {
    std::u16string src;
    uint32_t srcLen, dstLen;
    std::string expect;
  } cases[] = {
      {u"\u3042\u3044", 2, 10, "\x82\xA0\x82\xA2"},
      {u"\u3042\u3044", 1, 10, "\x82\xA0"},
      {u"\u3042\u3044", 2, 3, "\x82\xA0"},  // the second character would not fit whole
      {u"ab\u3042", 3, 2, "ab"},
      {u"ab", 2, 0, ""},
  };
  for (const Case& c : cases) {
    // Sized to srcLen exactly, so the converter may rely on the count alone and must not look for
    // a terminator.
    std::unique_ptr<char16_t[]> src(new char16_t[c.srcLen]);  // no terminator
    std::memcpy(src.get(), c.src.data(), c.srcLen * sizeof(char16_t));
    std::vector<unsigned char> dst(c.dstLen + 1 + 4, 0x77);
    int n = UCS2toSJIS(src.get(), c.srcLen, dst.data(), c.dstLen);
    EXPECT_EQ(n, static_cast<int>(c.expect.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst.data())), c.expect);
    for (size_t i = c.dstLen + 1; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0x77) << i;
  }
}

TEST(DConvert, StringFormsHandleEmptyAndBadSources) {
  char16_t w[4] = {0x7777, 0x7777};
  // The length of 3 leaves the fourth unit of the array for the terminator.
  EXPECT_EQ(dMultiByteStrToWideCharStr(w, 3, reinterpret_cast<const unsigned char*>("")), 0);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(dMultiByteStrToWideCharStr(w, 3, reinterpret_cast<const unsigned char*>("ab")), 2);
  EXPECT_EQ(std::u16string(w), u"ab");
  // A lead byte at the end cannot be converted: empty result.
  EXPECT_EQ(dMultiByteStrToWideCharStr(w, 3, reinterpret_cast<const unsigned char*>("a\x82")), 0);
  EXPECT_EQ(w[0], 0);
  unsigned char b[8];
  EXPECT_EQ(dWideCharStrToMultiByteStr(b, 7, u""), 0);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(dWideCharStrToMultiByteStr(b, 7, u"\u3042"), 2);
}

// ---- last error -------------------------------------------------------------

TEST(DLastError, EachThreadKeepsItsOwn) {
  dSetLastError(qiro::DERR_NOTFOUND);
  uint32_t seenByOther = 99;
  std::thread t([&] {
    seenByOther = dGetLastError();
    dSetLastError(qiro::DERR_DISKFULL);
  });
  t.join();
  EXPECT_EQ(seenByOther, 0u);
  EXPECT_EQ(dGetLastError(), static_cast<uint32_t>(qiro::DERR_NOTFOUND));
  EXPECT_EQ(dConvertErrorCode(), 0u);
}

// ---- time -------------------------------------------------------------------

// Sets TZ for one test and puts back what the process had.
class ScopedTz {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // not stay valid once the environment changes. The environment belongs to the whole process, so
  // no other thread should use it meanwhile.
  explicit ScopedTz(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; its time zone data would otherwise stay as it was.
    tzset();
  }
  // Removes TZ again if it was not set before, because an empty TZ does not mean the same as a
  // missing one.
  ~ScopedTz() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // Not copyable, since a copy would restore the zone a second time, possibly in the middle of a
  // later test.
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

TEST(DTime, FileTimeFormulaUnderUtc) {
  // Pins the zone, so that the expected value does not depend on where the test runs.
  ScopedTz utc("UTC");
  _SYSTEMTIME st{2001, 9, 0, 9, 1, 46, 40, 123};  // 1000000000 seconds after the epoch
  _FILETIME ft{};
  ASSERT_EQ(dSystemTimeToFileTime(&st, &ft), 1);
  uint64_t v = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  EXPECT_EQ(v, (1000000000ull + 0x416C0E71000ull) * 10000ull);

  _SYSTEMTIME now{};
  dGetSystemTime(&now);
  time_t t = time(nullptr);
  struct tm tm {};
  gmtime_r(&t, &tm);
  EXPECT_EQ(now.wYear, tm.tm_year + 1900);
  EXPECT_EQ(now.wMonth, tm.tm_mon + 1);
  // The current time comes in whole seconds, so callers cannot measure shorter spans with it.
  EXPECT_EQ(now.wMilliseconds, 0);
}

// ---- modules and resources --------------------------------------------------

TEST(DResource, FoundByNameWithTheirSizes) {
  const struct {
    const char* name;
    uint32_t size;
  } expected[] = {
      {"RESBLOCKINFO", 7504}, {"RESCMNHEADER", 128},  {"RESDICHINSISTRING", 504},
      {"RESDOUBLE", 514},     {"USERDICTOPIC", 16},   {"FWDMATCHUSERDICTOPIC", 22},
  };
  void* module = dGetModuleHandle("QIRO17AE.DLL");
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(qr_BuiltinResourceCount, 6u);
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const QrBuiltinResource* r = QrFindBuiltinResource(e.name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size, e.size);
    EXPECT_EQ(dLockResource(dLoadResource(module, e.name)), r->data);
  }
  // Names must match exactly: a longer name with the same beginning and the same name in lower
  // case both fail. The module name is case-sensitive as well.
  EXPECT_EQ(dLockResource(dLoadResource(module, "RESCMNHEADERS")), nullptr);
  EXPECT_EQ(dLockResource(dLoadResource(module, "rescmnheader")), nullptr);
  EXPECT_EQ(dLockResource(nullptr), nullptr);
  EXPECT_EQ(dGetModuleHandle("qiro17ae.dll"), nullptr);
  EXPECT_EQ(dGetModuleHandle(nullptr), nullptr);
}

// The block holds 257 big-endian 16-bit values, 514 bytes. 257 different values with a maximum of
// 256 can only be 0 to 256, each once. A few fixed positions then pin the order.
TEST(DResource, CodeTableIsAPermutation) {
  const unsigned char* t = QrFindBuiltinResource("RESDOUBLE")->data;
  auto at = [&](int i) { return unsigned(qiro::GetBE16(t + 2 * i)); };
  std::set<unsigned> seen;
  for (int i = 0; i < 257; ++i) seen.insert(at(i));
  EXPECT_EQ(seen.size(), 257u);
  EXPECT_EQ(*seen.rbegin(), 256u);
  EXPECT_EQ(at(0), 0xE0u);
  EXPECT_EQ(at(64), 0x41u);
  EXPECT_EQ(at(160), 0x100u);
  EXPECT_EQ(at(221), 0x30u);
  EXPECT_EQ(at(253), 0x01u);
  EXPECT_EQ(at(256), 0x00u);
}

// The block is 469 rows of 16 bytes, 7504 in all. Rows 0 to 467 must ascend strictly by unsigned
// bytes, so there are no duplicates; the last row is all zero and would break the order, so the
// loop stops before it.
TEST(DResource, BlockIndexRowsAscend) {
  const unsigned char* t = QrFindBuiltinResource("RESBLOCKINFO")->data;
  // Takes all 16 bytes, including the zeros that pad short keys, so the padding is compared as
  // well.
  auto row = [&](int r) { return std::string(reinterpret_cast<const char*>(t + 16 * r), 16); };
  const char* fixed[] = {"!", "0", "068", "10011", "12100", "152"};
  for (int r = 0; r < 6; ++r) EXPECT_EQ(row(r), std::string(fixed[r]) + std::string(16 - std::strlen(fixed[r]), '\0'));
  EXPECT_EQ(row(467), std::string("\xDC\xD7") + std::string(14, '\0'));
  EXPECT_EQ(row(468), std::string(16, '\0'));
  for (int r = 1; r < 468; ++r) {
    EXPECT_LT(std::memcmp(t + 16 * (r - 1), t + 16 * r, 16), 0) << r;
    EXPECT_NE(t[16 * r], 0) << r;
  }
}

TEST(DResource, HeaderAndTitles) {
  const unsigned char* h = QrFindBuiltinResource("RESCMNHEADER")->data;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 3), "DIC");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 8), 6), "QIRO15");
  EXPECT_EQ(h[31], 0x01);
  EXPECT_EQ(h[60], 0x19);
  EXPECT_EQ(h[63], 0x22);
  int nonZero = 0;
  for (int i = 0; i < 128; ++i) nonZero += h[i] != 0;
  // Counts 14 non-zero bytes in the header, so any stray value outside the expected ones changes
  // the sum.
  EXPECT_EQ(nonZero, 3 + 6 + 1 + 4);

  const char* topic = reinterpret_cast<const char*>(QrFindBuiltinResource("USERDICTOPIC")->data);
  EXPECT_EQ(std::string(topic, 16), std::string("\x8F\xC8\x93\xFC\x97\xCD\x8A\x77\x8F\x4B\xC3\xDE\xB0\xC0\0\0", 16));
  const char* fwd = reinterpret_cast<const char*>(QrFindBuiltinResource("FWDMATCHUSERDICTOPIC")->data);
  // The second title is "QIRO15", the first 14 bytes of the other title and two zero bytes: 6 + 14
  // + 2 = 22.
  EXPECT_EQ(std::string(fwd, 22), "QIRO15" + std::string(topic, 14) + std::string(2, '\0'));
}

TEST(DicResource, GettersAndRegisterWordStyle) {
  qiro::CDicResource res;
  EXPECT_NE(res.GetCmnHeader(), nullptr);
  EXPECT_NE(res.GetIndexData(), nullptr);
  EXPECT_NE(res.GetCodeData(), nullptr);
  EXPECT_NE(res.GetUserDicTopic(), nullptr);
  EXPECT_NE(res.GetFwdMatchUserDicTopic(), nullptr);

  // One entry more than the 42 that are written. It keeps its 0xEE filling if the getter stops in
  // time.
  std::vector<qiro::tagHINSTR> out(43);
  std::memset(out.data(), 0xEE, out.size() * sizeof(qiro::tagHINSTR));
  // Set to an error first, so that the 0 checked below shows that a successful call clears it.
  dSetLastError(5);
  ASSERT_EQ(res.GetRegWordStyle(out.data()), 1);
  EXPECT_EQ(dGetLastError(), 0u);
  EXPECT_EQ(out[0].number, 1u);
  // A name of 4 bytes is followed by zeros, not by remains of the 0xEE filling.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out[0].name), 12), std::string("\x96\xBC\x8E\x8C", 4) + std::string(8, '\0'));
  EXPECT_EQ(out[41].number, 42u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out[41].name), 6), "\x8F\x49\x8F\x95\x8E\x8C");
  EXPECT_EQ(out[42].number, 0xEEEEEEEEu);  // exactly 42 entries written
}

TEST(DModule, LibraryCalls) {
  EXPECT_EQ(dLoadLibrary("/nonexistent/lib.so"), nullptr);
  // A null handle must be refused before the lookup: glibc's dlsym takes null as the default
  // search scope and would find malloc.
  EXPECT_EQ(dGetProcAddress(nullptr, "malloc"), nullptr);
  EXPECT_EQ(dFreeLibrary(nullptr), 0);
  void* libm = dLoadLibrary("libm.so.6");
  ASSERT_NE(libm, nullptr);
  EXPECT_NE(dGetProcAddress(libm, "cos"), nullptr);
  // Success is 1, the reverse of dlclose, which returns 0 on success.
  EXPECT_EQ(dFreeLibrary(libm), 1);
}

}  // namespace
