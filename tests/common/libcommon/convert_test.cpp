// Converters under the shipped configuration plus a few overrides.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cvcnv.h"
#include "testhost.h"

using qiro::test::HostConfig;
using qiro::test::RunInChild;
using qiro::test::TestHost;

namespace {

// Overrides: EUC "ぁ" (2421) and SJIS "ぁ" (829F) to U+2603, "ぃ" not
// convertible; a code written with its top bits (A4A5) finds no slot;
// JIS X 0212 3022 to "A"; U+3041 to the bytes of "亜", U+3043 not convertible.
const char* kOverrides =
    "[CodeConvert/EUCToUnicode]\n"
    "ISO1=2421->2603,2423,A4A5->3042\n"
    "ISO2=3022->41\n"
    "[CodeConvert/SJISToUnicode]\n"
    "SJIS=829F->2603,82A1\n"
    "[CodeConvert/UnicodeToSJIS]\n"
    "UNI0=3041->889F,3043\n"
    "[CodeConvert/UnicodeToEUC]\n"
    "UNI0=3041->B0A1,3043\n"
    "[CodeConvert/UnixToWin]\n"
    "UNI0=301C->FF5E,2016->D840DC00,00A6\n"
    "[CodeConvert/WinToUnix]\n"
    "UNI0=FF5E->301C\n";

// Starts one host for the whole process, because areas and iconv handles are built once per
// process and cannot change between tests. The configuration keeps its defaults and adds
// kOverrides. GoogleTest calls SetUp before the first test and TearDown after the last, and it
// owns the environment object.
class HostEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    HostConfig cfg;
    cfg.server = kOverrides;
    host_ = new TestHost(cfg);
    // A fatal failure here keeps GoogleTest from running the tests, which would otherwise fail one
    // by one for the same cause.
    ASSERT_EQ(host_->Start(), 0);
  }
  void TearDown() override { delete host_; }
  TestHost* host_ = nullptr;
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new HostEnv);

// Shows bytes as text, "\x82\xA0" as "82 A0", so that a mismatch in EUC or Shift-JIS can be read
// in the output.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string r;
  // The loop variable is unsigned on purpose: a signed 0x82 would be negative, and its shift would
  // index in front of the digits.
  for (unsigned char c : s) {
    if (!r.empty()) r += ' ';
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

// Chosen so that no expected result equals it; the lost flag of a row is derived from that
// comparison.
const char* const kSub = "<?>";

struct CharCase {
  // An "A" after a hex escape stands in a literal of its own, because A is a hex digit and the
  // escape would swallow it.
  const char* src;
  const char* want;  // kSub: substituted
};

using CharConv = int (*)(const char*, char*, const char*, uint32_t*);

// The converters return 1 for a substituted character as well, so lost is what tells a loss from a
// conversion.
void RunCharCases(CharConv fn, const std::vector<CharCase>& cases, const char* name) {
  for (int round = 0; round < 2; ++round) {  // the second round runs on the caches
    for (const CharCase& c : cases) {
      char out[32];
      // Without this filling a zero that happened to be on the stack could stand in for a
      // terminator the converter forgot.
      memset(out, '#', sizeof out);
      uint32_t lost = 0;
      EXPECT_EQ(fn(c.src, out, kSub, &lost), 1);
      EXPECT_EQ(Hex(out), Hex(c.want)) << name << " of " << Hex(c.src) << " round " << round;
      EXPECT_EQ(lost, strcmp(c.want, kSub) == 0 ? 1u : 0u) << name << " of " << Hex(c.src);
    }
  }
}

// Override keys are written without the top bits, so A4A1 is found as 2421, while the key A4A5
// matches nothing and that character converts normally to U+3045. Stripping 80 AF would give 002F,
// the code of "/", so a two-byte code that low is refused. With the prefix 8F the ISO2 table is
// used: 8F B0A2 becomes 3022 and then "A".
TEST(CharConvert, EucToUnicode) {
  RunCharCases(Cveuc_ConvertToUnicode,
               {
                   {"A", "A"},
                   {"\xA4\xA2", "\xE3\x81\x82"},          // hiragana a
                   {"\xA5\xA2", "\xE3\x82\xA2"},          // katakana a
                   {"\xB0\xA1", "\xE4\xBA\x9C"},          // kanji
                   {"\x8E\xB1", "\xEF\xBD\xB1"},          // half-width kana
                   {"\x8F\xB0\xA1", "\xE4\xB8\x82"},      // JIS X 0212
                   {"\xA4\xA1", "\xE2\x98\x83"},          // override
                   {"\xA4\xA3", kSub},                    // override: not convertible
                   {"\xA4\xA5", "\xE3\x81\x85"},          // override with top bits: skipped
                   {"\x8F\xB0\xA2", "A"},                 // JIS X 0212 override
                   {"\xA9\xA1", kSub},                    // in the area, unassigned
                   {"\x8E\xE0", kSub},                    // outside the kana area
                   {"\x80\xAF", kSub},                    // code below 0x100: never "/"
                   {"\x8F\x80\xAF", kSub},
                   {"\xA4" "A", kSub},                    // broken trail byte
                   {"\x8F\xB0", kSub},
                   {"", ""},
               },
               "Cveuc_ConvertToUnicode");
}

// Shift-JIS keys are the bytes as they stand, 829F and not a stripped form. A malformed character
// is replaced as a whole: "\x80" with the "A" behind it yields one substitution.
TEST(CharConvert, SjisToUnicode) {
  RunCharCases(Cvsjs_ConvertToUnicode,
               {
                   {"A", "A"},
                   {"\x82\xA0", "\xE3\x81\x82"},
                   {"\x83\x41", "\xE3\x82\xA2"},
                   {"\x88\x9F", "\xE4\xBA\x9C"},
                   {"\xB1", "\xEF\xBD\xB1"},
                   {"\x82\x9F", "\xE2\x98\x83"},
                   {"\x82\xA1", kSub},
                   {"\x80" "A", kSub},      // invalid lead byte
                   {"\xA0" "A", kSub},      // not a kana byte
                   {"\x82\x20", kSub},      // invalid trail byte
                   {"\x82", kSub},          // lead byte before the terminator
                   {"\xF0\x40", kSub},      // in the area, unassigned
               },
               "Cvsjs_ConvertToUnicode");
  // Here the kana area exists, so B1 B1 starts with a one-byte character. A0 followed by "A" has
  // length 2 although it does not convert: the length says how far to step, not whether the code
  // is valid. A lead byte in front of the terminator gives -1.
  struct {
    const char* s;
    int len;
  } lens[] = {{"", 0}, {"A", 1}, {"\xB1\xB1", 1}, {"\x82\xA0", 2}, {"\x82", -1}, {"\xA0" "A", 2}};
  for (int round = 0; round < 2; ++round) {
    for (auto& l : lens) EXPECT_EQ(Cvsjs_CharLen(l.s), l.len) << Hex(l.s);
  }
}

// Overlong forms must not decode: C1 81 would be "A" and C0 AF would be "/". ED A0 80 is the
// surrogate D800 in UTF-8 form and is refused as well.
TEST(CharConvert, UnicodeToSjisAndEuc) {
  RunCharCases(Cvuni_ConvertToSJis,
               {
                   {"A", "A"},
                   {"\xE3\x81\x82", "\x82\xA0"},
                   {"\xE3\x82\xA2", "\x83\x41"},
                   {"\xE4\xBA\x9C", "\x88\x9F"},
                   {"\xEF\xBD\xB1", "\xB1"},
                   {"\xE4\xB8\x82", kSub},       // JIS X 0212 only
                   {"\xE3\x81\x81", "\x88\x9F"},  // override
                   {"\xE3\x81\x83", kSub},
                   {"\xC1\x81", kSub},            // overlong "A"
                   {"\xC0\xAF", kSub},            // overlong "/"
                   {"\xE0\x81\x81", kSub},
                   {"\xF0\x80\x81\x81", kSub},
                   {"\xED\xA0\x80", kSub},        // encoded surrogate
                   {"\xF0\x9F\x98\x80", kSub},    // plane 1: no area
                   {"\xC3" "A", kSub},            // broken sequence
                   {"\xFF", kSub},
                   {"", ""},
               },
               "Cvuni_ConvertToSJis");
  // The same characters with the other target. U+4E02 has no Shift-JIS code but is 8F B0A1 in EUC.
  // The override of U+3041 comes from a table of its own, so it gives B0A1 here and 889F above,
  // both the same kanji.
  RunCharCases(Cvuni_ConvertToEuc,
               {
                   {"A", "A"},
                   {"\xE3\x81\x82", "\xA4\xA2"},
                   {"\xE3\x82\xA2", "\xA5\xA2"},
                   {"\xE4\xBA\x9C", "\xB0\xA1"},
                   {"\xEF\xBD\xB1", "\x8E\xB1"},
                   {"\xE4\xB8\x82", "\x8F\xB0\xA1"},
                   {"\xC3\xA9", "\x8F\xAB\xB1"},
                   {"\xE3\x81\x81", "\xB0\xA1"},
                   {"\xE3\x81\x83", kSub},
                   {"\xC1\x81", kSub},
                   {"\xED\xBF\xBF", kSub},
               },
               "Cvuni_ConvertToEuc");
}

// The EUC length looks only at the shape of the bytes, so the UTF-8 bytes E3 81 82 count as a
// two-byte character. The UTF-8 length also checks the range: F4 8F BF BF is U+10FFFF, the last
// code point, and F4 90 80 80 would be 110000. 8F asks for two trail bytes, so 8F B0 followed by
// "A" is broken.
TEST(CharConvert, CharacterLengths) {
  struct {
    const char* s;
    int euc, uni;
  } rows[] = {
      {"", 0, 0},
      {"A", 1, 1},
      {"\xA4\xA2", 2, -1},
      {"\x8E\xB1", 2, -1},
      {"\x8F\xB0\xA1", 3, -1},
      {"\x8F\xB0" "A", -1, -1},
      {"\xA4" "A", -1, -1},
      {"\xC3\xA9", 2, 2},
      {"\xE3\x81\x82", 2, 3},
      {"\xF0\x9F\x98\x80", 2, 4},
      {"\xF4\x8F\xBF\xBF", 2, 4},
      {"\xF4\x90\x80\x80", 2, -1},  // beyond plane 16
      {"\x80", -1, -1},
      {"\xF8\x88\x80\x80\x80", 2, -1},
  };
  for (auto& r : rows) {
    EXPECT_EQ(Cveuc_CharLen(r.s), r.euc) << Hex(r.s);
    EXPECT_EQ(Cvuni_CharLen(r.s), r.uni) << Hex(r.s);
  }
  // Lengths in UTF-16 units: a high surrogate needs a low one behind it, or the result is -1. A
  // low surrogate on its own counts as one unit.
  struct {
    std::u16string s;
    int len;
  } units[] = {{u"", 0}, {u"A", 1}, {u"\xD83D\xDE00", 2}, {u"\xD83D" "A", -1}, {u"\xDE00", 1}};
  for (auto& u : units) EXPECT_EQ(Cvuni_WcsLen(u.s.c_str()), u.len);
}

// The result is 1 when the table changed the character and 0 when it was copied. An entry without
// a target, such as 00A6, leaves the character as it is. The two directions have separate tables,
// so U+301C passes WinToUnix unchanged. A broken pair gives an empty text.
TEST(CharConvert, UnixWindowsMapping) {
  struct {
    int (*fn)(const char16_t*, char16_t*);
    std::u16string src, want;
    int rc;
  } rows[] = {
      {Cvuni_UnixToWin, u"\x301C", u"\xFF5E", 1},
      {Cvuni_UnixToWin, u"\x2016", u"\xD840\xDC00", 1},
      {Cvuni_UnixToWin, u"\x00A6", u"\x00A6", 0},   // marked, not mapped
      {Cvuni_UnixToWin, u"A", u"A", 0},
      {Cvuni_UnixToWin, u"\xD83D\xDE00", u"\xD83D\xDE00", 0},
      {Cvuni_UnixToWin, u"\xD83D" "A", u"", 0},     // lone high surrogate
      {Cvuni_UnixToWin, u"", u"", 0},
      {Cvuni_WinToUnix, u"\xFF5E", u"\x301C", 1},
      {Cvuni_WinToUnix, u"\x301C", u"\x301C", 0},
  };
  for (auto& r : rows) {
    // The longest result is a surrogate pair and a terminator, three units. The filling makes a
    // missing terminator visible.
    char16_t out[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(r.fn(r.src.c_str(), out), r.rc);
    EXPECT_EQ(std::u16string(out), r.want);
  }
}

// ---- whole strings ---------------------------------------------------------

using StrConv = int (*)(const char*, char**, const char*, uint32_t*);
using Str16Conv = int (*)(const char16_t*, char**, const char*, uint32_t*);

// A null subst selects the converter's own "?". Rows with rc 0 have no result, so their want and
// lost are not compared.
struct StrCase {
  const char* name;
  StrConv fn;
  const char* src;
  const char* subst;
  int rc;
  const char* want;
  uint32_t lost;
};

// Runs each case twice, with and without an output pointer. Both calls must agree on the return
// code and, on success, on the lost flag.
void RunStrCases(const std::vector<StrCase>& cases) {
  for (const StrCase& c : cases) {
    // An address that is neither null nor usable: on failure out has to be null, so the converter
    // must have stored the null itself.
    char* out = reinterpret_cast<char*>(1);
    // 7 is neither of the flag's values, so a successful call has to write it even when nothing
    // was lost.
    uint32_t lost = 7;
    EXPECT_EQ(c.fn(c.src, &out, c.subst, &lost), c.rc) << c.name << " of " << (c.src ? Hex(c.src) : "null");
    if (c.rc) {
      // Stops here, because Hex and free below need the real result.
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(Hex(out), Hex(c.want)) << c.name << " of " << (c.src ? Hex(c.src) : "null");
      EXPECT_EQ(lost, c.lost) << c.name;
      free(out);
    } else {
      EXPECT_EQ(out, nullptr) << c.name;
    }
    // Without out only the check and the flags remain.
    lost = 7;
    EXPECT_EQ(c.fn(c.src, nullptr, c.subst, &lost), c.rc) << c.name;
    if (c.rc) {
      EXPECT_EQ(lost, c.lost) << c.name;
    }
  }
}

// A character cut short fails the whole call, as with a lone A4 or "\xC3" before an "A". A
// complete one without a mapping is replaced and the call succeeds, as with 80 AF. A null source
// gives an empty string. The replacement is given in UTF-8 and converted to the target: U+3013
// becomes 81AC in Shift-JIS and A2AE in EUC. EucToSjis also loses characters that the EUC to
// Unicode overrides mark, such as A4A3.
TEST(StringConvert, FromEucAndUtf8) {
  RunStrCases({
      {"EucToUtf8", Cvcnv_EucToUtf8, "a\xA4\xA2\xB0\xA1\x8E\xB1\x8F\xB0\xA1", nullptr, 1,
       "a\xE3\x81\x82\xE4\xBA\x9C\xEF\xBD\xB1\xE4\xB8\x82", 0},
      {"EucToUtf8", Cvcnv_EucToUtf8, "x\xA4\xA3y", nullptr, 1, "x?y", 1},
      {"EucToUtf8", Cvcnv_EucToUtf8, "\x80\xAF", "[]", 1, "[]", 1},
      {"EucToUtf8", Cvcnv_EucToUtf8, "ab\xA4", nullptr, 0, nullptr, 0},  // lone lead byte
      {"EucToUtf8", Cvcnv_EucToUtf8, nullptr, nullptr, 1, "", 0},
      {"Utf8ToSjis", Cvcnv_Utf8ToSjis, "a\xE3\x81\x82\xEF\xBD\xB1", nullptr, 1, "a\x82\xA0\xB1", 0},
      {"Utf8ToSjis", Cvcnv_Utf8ToSjis, "\xE4\xB8\x82!", "?", 1, "?!", 1},
      // The substitution text is converted first.
      {"Utf8ToSjis", Cvcnv_Utf8ToSjis, "\xE4\xB8\x82", "\xE3\x80\x93", 1, "\x81\xAC", 1},
      {"Utf8ToSjis", Cvcnv_Utf8ToSjis, "\xC0\xAF", nullptr, 1, "?", 1},
      {"Utf8ToSjis", Cvcnv_Utf8ToSjis, "\xC3" "A", nullptr, 0, nullptr, 0},
      {"Utf8ToSjis", Cvcnv_Utf8ToSjis, "\xE3\x81", nullptr, 0, nullptr, 0},
      {"Utf8ToEuc", Cvcnv_Utf8ToEuc, "\xE4\xB8\x82\xE3\x81\x82", nullptr, 1, "\x8F\xB0\xA1\xA4\xA2", 0},
      {"Utf8ToEuc", Cvcnv_Utf8ToEuc, "\xF0\x9F\x98\x80", "\xE3\x80\x93", 1, "\xA2\xAE", 1},
      {"EucToSjis", Cvcnv_EucToSjis, "\xA4\xA2\x8F\xB0\xA1", nullptr, 1, "\x82\xA0?", 1},
      {"EucToSjis", Cvcnv_EucToSjis, "\xA4\xA3\xA4\xA2", "*", 1, "*\x82\xA0", 1},
      {"EucToSjis", Cvcnv_EucToSjis, "\xA4", nullptr, 0, nullptr, 0},
  });
}

// A null source fails here, unlike in the byte converters. D800 with text behind it is replaced on
// its own, so D800 D800 DC00 gives "?" and then U+10000. D800 at the end, a lone DC00, FFFE and
// FFFF fail the call. In "?A?" two characters are lost, and the flag is still 1.
TEST(StringConvert, FromUtf16) {
  struct {
    Str16Conv fn;
    std::u16string src;
    // Needed beside src, because a std::u16string cannot express a null pointer.
    bool null;
    int rc;
    const char* want;
    uint32_t lost;
  } rows[] = {
      {Cvcnv_Utf16ToUtf8, u"a\x3042\xFF71", false, 1, "a\xE3\x81\x82\xEF\xBD\xB1", 0},
      {Cvcnv_Utf16ToUtf8, u"\xD83D\xDE00", false, 1, "\xF0\x9F\x98\x80", 0},
      // Only the broken surrogate is replaced; the "A" after it stays.
      {Cvcnv_Utf16ToUtf8, u"\xD800" "A", false, 1, "?A", 1},
      {Cvcnv_Utf16ToUtf8, u"\xD800\xD800\xDC00", false, 1, "?\xF0\x90\x80\x80", 1},
      {Cvcnv_Utf16ToUtf8, u"\xD800", false, 0, nullptr, 0},
      {Cvcnv_Utf16ToUtf8, u"\xDC00", false, 0, nullptr, 0},
      {Cvcnv_Utf16ToUtf8, u"a\xFFFE", false, 0, nullptr, 0},
      {Cvcnv_Utf16ToUtf8, u"\xFFFF", false, 0, nullptr, 0},
      {Cvcnv_Utf16ToUtf8, u"", false, 1, "", 0},
      {Cvcnv_Utf16ToUtf8, u"", true, 0, nullptr, 0},
      {Cvcnv_Utf16ToEuc, u"\x3042\x4E02", false, 1, "\xA4\xA2\x8F\xB0\xA1", 0},
      {Cvcnv_Utf16ToEuc, u"\xD800" "A\xD83D\xDE00", false, 1, "?A?", 1},
      {Cvcnv_Utf16ToEuc, u"", true, 0, nullptr, 0},
  };
  for (auto& r : rows) {
    char* out = reinterpret_cast<char*>(1);
    uint32_t lost = 7;
    EXPECT_EQ(r.fn(r.null ? nullptr : r.src.c_str(), &out, nullptr, &lost), r.rc);
    if (r.rc) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(Hex(out), Hex(r.want));
      EXPECT_EQ(lost, r.lost);
      free(out);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
}

// The output must be sized by the substitution text, not by the source alone. The text has 40
// characters of three bytes in UTF-8, 120 bytes, and becomes 80 bytes in Shift-JIS or EUC.
TEST(StringConvert, LongSubstitutionTextsFit) {
  std::string sub;
  for (int i = 0; i < 40; ++i) sub += "\xE3\x80\x93";  // 120 bytes of U+3013
  std::string sjisSub, eucSub;
  for (int i = 0; i < 40; ++i) sjisSub += "\x81\xAC", eucSub += "\xA2\xAE";
  char* out = nullptr;
  uint32_t lost = 0;
  // The overrides mark A4A3 as not convertible, so four source bytes grow to 2 * 120 = 240.
  ASSERT_EQ(Cvcnv_EucToUtf8("\xA4\xA3\xA4\xA3", &out, sub.c_str(), &lost), 1);
  EXPECT_EQ(std::string(out), sub + sub);
  free(out);
  ASSERT_EQ(Cvcnv_Utf8ToSjis("\xE3\x81\x83", &out, sub.c_str(), &lost), 1);
  EXPECT_EQ(std::string(out), sjisSub);
  free(out);
  ASSERT_EQ(Cvcnv_Utf8ToEuc("x\xE3\x81\x83", &out, sub.c_str(), &lost), 1);
  EXPECT_EQ(std::string(out), "x" + eucSub);
  free(out);
  // Only the D800 is replaced; the "b" has to follow directly after the long text.
  ASSERT_EQ(Cvcnv_Utf16ToUtf8(u"\xD800" "b", &out, sub.c_str(), &lost), 1);
  EXPECT_EQ(std::string(out), sub + "b");
  free(out);
  ASSERT_EQ(Cvcnv_EucToSjis("\xA4\xA3", &out, sub.c_str(), &lost), 1);
  EXPECT_EQ(std::string(out), sjisSub);
  free(out);
  EXPECT_EQ(lost, 1u);
}

// Four threads convert the same text to UTF-8 and back through the converter state of the process,
// so the caches are filled and read concurrently. The first calls for these characters may
// overlap.
TEST(StringConvert, ConcurrentCallersAgree) {
  // Uses codes that no override touches, or the way back would not return the same bytes. 8F B0 A3
  // is next to 8F B0 A2, which the overrides turn into "A".
  const char* src = "\xB4\xC1\xBB\xFA\xA4\xAB\xA4\xCA\xA5\xAB\xA5\xCA\x8E\xB6\x8F\xB0\xA3";
  char* ref = nullptr;
  std::vector<std::thread> threads;
  // Sized before the threads start: each thread writes its own element and the vector never
  // reallocates, so got needs no lock.
  std::vector<std::string> got(4);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        char* o = nullptr;
        char* back = nullptr;
        // The second conversion runs only after the first has succeeded, so it never reads a
        // missing o. Both pointers start as null, which lets the frees below run in either case.
        if (Cvcnv_EucToUtf8(src, &o, nullptr, nullptr) && Cvcnv_Utf8ToEuc(o, &back, nullptr, nullptr)) {
          got[t] = back;
        }
        free(o);
        free(back);
      }
    });
  }
  // The joins come before got is read, so the writes of the threads are complete and visible.
  for (auto& th : threads) th.join();
  ASSERT_EQ(Cvcnv_EucToUtf8(src, &ref, nullptr, nullptr), 1);
  free(ref);
  for (auto& g : got) EXPECT_EQ(Hex(g), Hex(src));
}

// Turns a position n into a byte offset. A four-byte character counts as two positions, like its
// surrogate pair in UTF-16: n=1 would fall inside it and gives -1, n=2 gives 4. In "a", U+3042,
// "b" position 2 is 1 + 3 = 4, and an n past the end stops at the length, 5. Malformed bytes give
// -1.
TEST(StringConvert, Utf8PositionsAndPlaneChecks) {
  struct {
    const char* s;
    int n, pos;
  } rows[] = {
      {"a\xE3\x81\x82" "b", 2, 4}, {"a\xE3\x81\x82" "b", 0, 0}, {"a\xE3\x81\x82" "b", 1, 1},
      {"a\xE3\x81\x82" "b", 9, 5}, {"\xF0\x9F\x98\x80", 1, -1},   {"\xF0\x9F\x98\x80" "a", 2, 4},
      {"", 3, 0},                  {"\x80", 1, -1},               {"\xC3" "A", 1, -1},
      {"\xFE", 1, -1},
  };
  for (auto& r : rows) EXPECT_EQ(Cvcnv_CalcUtf8Pos(r.s, r.n), r.pos) << Hex(r.s) << " n=" << r.n;
  // The result is 1 when the text stays within plane 0, and an empty text counts as such.
  EXPECT_EQ(Cvcnv_CheckBmp4Utf8("abc\xE3\x81\x82"), 1);
  EXPECT_EQ(Cvcnv_CheckBmp4Utf8("a\xF0\x9F\x98\x80"), 0);
  EXPECT_EQ(Cvcnv_CheckBmp4Utf8(""), 1);
  // Looks for surrogates only, so U+FFFF passes here although the UTF-16 converters refuse it. A
  // single surrogate, even without its partner, gives 0.
  EXPECT_EQ(Cvcnv_CheckBmp4Utf16(u"a\x3042\xFFFF"), 1);
  EXPECT_EQ(Cvcnv_CheckBmp4Utf16(u"a\xDC00"), 0);
  EXPECT_EQ(Cvcnv_CheckBmp4Utf16(u""), 1);
}

// The locale class is asked once per process: one child per locale.
TEST(Locale, ClassAndEucToLocale) {
  struct {
    const char* locale;
    // 1 stands for EUC, 2 for Shift-JIS and 3 for UTF-8; -1 is a locale whose code set is none of
    // these, and conversion to it fails.
    int cls;
    const char* want;  // of "a" + EUC "あ" + JIS X 0212 "丂"; null: fails
  } rows[] = {
      {"C.UTF-8", 3, "a\xE3\x81\x82\xE4\xB8\x82"},
      {"ja_JP.UTF-8", 3, "a\xE3\x81\x82\xE4\xB8\x82"},
      {"ja_JP.eucJP", 1, "a\xA4\xA2\x8F\xB0\xA1"},
      {"ja_JP.SJIS", 2, "a\x82\xA0?"},
      {"C", -1, nullptr},
  };
  for (auto& r : rows) {
    bool ok = RunInChild([&] {
      // A locale that is not installed fails the row instead of skipping it, so the machine that
      // runs this needs the listed locales.
      ASSERT_NE(setlocale(LC_ALL, r.locale), nullptr) << r.locale << " is not installed";
      EXPECT_EQ(Cvcnv_GetLocale(), r.cls) << r.locale;
      char* out = reinterpret_cast<char*>(1);
      uint32_t lost = 7;
      int rc = Cvcnv_EucToLocale("a\xA4\xA2\x8F\xB0\xA1", &out, nullptr, &lost);
      EXPECT_EQ(rc, r.want ? 1 : 0) << r.locale;
      // Both are checked, so that an unexpected success on the row without a text does not pass
      // null to Hex.
      if (rc && r.want) {
        EXPECT_EQ(Hex(out), Hex(r.want)) << r.locale;
        free(out);
      } else {
        EXPECT_EQ(out, nullptr);
      }
      // The converters in RunStrCases take a null out as a request to check only; this one refuses
      // it.
      EXPECT_EQ(Cvcnv_EucToLocale("a", nullptr, nullptr, nullptr), 0);  // out is required
      // A process that starts with "C" gets -1, so the unchanged class after this switch can only
      // be the remembered one.
      setlocale(LC_ALL, "C");
      EXPECT_EQ(Cvcnv_GetLocale(), r.cls) << "cached";
    });
    EXPECT_TRUE(ok) << r.locale;
  }
}

}  // namespace
