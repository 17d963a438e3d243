// Code-area configurations other than the shipped one: each case runs in its
// own process, since areas and iconv handles are built once per process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvcnv.h"
#include "testhost.h"

using qiro::test::HostConfig;
using qiro::test::RunInChild;
using qiro::test::TestHost;

namespace {

// No expected conversion produces this text, so comparing want with it is enough to tell that a
// row is a substituted one.
const char* const kSub = "<?>";

// With the defaults off, a code area that the text does not name does not exist for the
// converters.
HostConfig Only(const std::string& server) {
  HostConfig c;
  c.defaults = false;
  c.server = server;
  return c;
}

// Clears the flag first, so a value left from an earlier call cannot pass for a new loss. 32 bytes
// are ample for one character of at most four bytes, or the substitution text, and a terminator.
std::string One(int (*fn)(const char*, char*, const char*, uint32_t*), const char* src, uint32_t* lost) {
  char out[32];
  *lost = 0;
  fn(src, out, kSub, lost);
  return out;
}

// The expected lost flag is not stored; RunCase derives it from want.
struct Expect {
  int (*fn)(const char*, char*, const char*, uint32_t*);
  const char* src;
  const char* want;  // kSub: substituted
};

// Builds the host inside the child, so the areas and handles of this configuration end with that
// process. The configuration is read first, then the conversion is set up unless the case leaves
// that out, then the table.
void RunCase(const HostConfig& cfg, bool initConversion, const std::vector<Expect>& rows) {
  bool ok = RunInChild([&] {
    TestHost host(cfg);
    ASSERT_EQ(host.ReadConfig(), 0);
    if (initConversion) host.InitConversion();
    host.InitTable();
    // The second round repeats the rows once the first has filled the caches, so a remembered
    // answer has to equal the fresh one, failures included.
    for (int round = 0; round < 2; ++round) {
      for (const Expect& e : rows) {
        uint32_t lost = 0;
        EXPECT_EQ(One(e.fn, e.src, &lost), e.want) << "round " << round << " src " << e.src;
        EXPECT_EQ(lost, strcmp(e.want, kSub) == 0 ? 1u : 0u) << e.src;
      }
    }
  });
  EXPECT_TRUE(ok) << "failures of the child process are listed above";
}

// The code set is named but no area is, and even "A" is substituted: a code must lie in an area
// before it is converted.
TEST(CodeArea, WithoutAreasEverythingSubstitutes) {
  RunCase(Only("[CodeConvert/LocaleName]\nEUC=EUC-JP//\n"), true,
          {{Cveuc_ConvertToUnicode, "A", kSub},
           {Cveuc_ConvertToUnicode, "\xA4\xA2", kSub},
           {Cvsjs_ConvertToUnicode, "A", kSub},
           {Cvsjs_ConvertToUnicode, "\x82\xA0", kSub},
           {Cvuni_ConvertToSJis, "A", kSub},
           {Cvuni_ConvertToEuc, "\xE3\x81\x82", kSub}});
  // Shift-JIS lengths stay the same on every call when the area is missing.
  bool ok = RunInChild([] {
    TestHost host(Only("[X]\n"));
    host.Start();
    for (int i = 0; i < 3; ++i) {
      // Without the area B1 is not known as a one-byte kana, so it is taken as a lead byte with
      // the second B1 as its trail. Alone it is followed by the terminator and gives -1.
      EXPECT_EQ(Cvsjs_CharLen("\xB1\xB1"), 2);
      EXPECT_EQ(Cvsjs_CharLen("A"), 1);
      EXPECT_EQ(Cvsjs_CharLen("\xB1"), -1);
    }
    char* out = nullptr;
    uint32_t lost = 0;
    // The whole-string call still succeeds. Both letters become "?", yet lost is 1, as it is a
    // flag and not a count.
    EXPECT_EQ(Cvcnv_EucToUtf8("ab", &out, nullptr, &lost), 1);
    EXPECT_STREQ(out, "??");
    EXPECT_EQ(lost, 1u);
    free(out);
  });
  EXPECT_TRUE(ok);
}

// HostConfig() keeps its defaults, so the areas are there; the skipped InitConversion alone makes
// the rows fail.
TEST(CodeArea, WithoutConversionInitNothingConverts) {
  RunCase(HostConfig(), false,
          {{Cveuc_ConvertToUnicode, "A", kSub}, {Cvuni_ConvertToSJis, "\xE3\x81\x82", kSub}});
}

// ISO1 and SJIS have no @O item here, so "A" fails while two-byte codes work. EUC codes are looked
// up without their top bits: A4A2 becomes 2422, inside 2121-7E7E. In Shift-JIS the bytes count as
// they are: 889F is inside 8140-9FFC and E040 is above it.
TEST(CodeArea, AsciiNeedsItsOneByteItem) {
  RunCase(Only("[CodeConvert/CodeArea]\nISO1=@F21-7E,@S21-7E,@C2121-7E7E\nSJIS=@F81-9F,@S40-7E,@S80-FC,@C8140-9FFC\n"),
          true,
          {{Cveuc_ConvertToUnicode, "A", kSub},
           {Cveuc_ConvertToUnicode, "\xA4\xA2", "\xE3\x81\x82"},
           {Cveuc_ConvertToUnicode, "\x8E\xB1", kSub},
           {Cveuc_ConvertToUnicode, "\x8F\xB0\xA1", kSub},  // no ISO2 area
           {Cvsjs_ConvertToUnicode, "A", kSub},
           {Cvsjs_ConvertToUnicode, "\x82\xA0", "\xE3\x81\x82"},
           {Cvsjs_ConvertToUnicode, "\x88\x9F", "\xE4\xBA\x9C"},
           {Cvsjs_ConvertToUnicode, "\xE0\x40", kSub}});
}

// An item with trailing text, a reversed range, a missing end, a value too large for its width or
// an unknown letter is dropped without ending the list. @O41, @C2422 and @C3042 remain in force,
// the second although it stands behind many bad items. @O3048 fails because an @O item holds one
// byte, and 10000 does not fit the 16 bits of @C.
TEST(CodeArea, MalformedItemsAreIgnored) {
  RunCase(Only("[CodeConvert/CodeArea]\n"
               "ISO1=@O41,@O42x,@O44-43,@O45-100,@O46-,junk,@Z47,@,,@F24,@F80,@S22,@S23-,@C2422,@C2424-2423\n"
               "UNI0=@C3042,@C3044-3043,@C3046-10000,@O3048\n"),
          true,
          {{Cveuc_ConvertToUnicode, "A", "A"},
           {Cveuc_ConvertToUnicode, "B", kSub},
           {Cveuc_ConvertToUnicode, "C", kSub},
           {Cveuc_ConvertToUnicode, "D", kSub},
           {Cveuc_ConvertToUnicode, "E", kSub},
           {Cveuc_ConvertToUnicode, "F", kSub},
           {Cveuc_ConvertToUnicode, "G", kSub},
           {Cveuc_ConvertToUnicode, "\xA4\xA2", "\xE3\x81\x82"},
           {Cveuc_ConvertToUnicode, "\xA4\xA3", kSub},
           {Cveuc_ConvertToUnicode, "\xA4\xA4", kSub},
           {Cvuni_ConvertToEuc, "\xE3\x81\x82", "\xA4\xA2"},
           {Cvuni_ConvertToEuc, "\xE3\x81\x84", kSub},
           {Cvuni_ConvertToEuc, "\xE3\x81\x86", kSub},
           {Cvuni_ConvertToEuc, "\xE3\x81\x88", kSub}});
}

// Keys of UNI2 are the low 16 bits within plane 2: F0 A0 AE 9F is U+20B9F, looked up as 0B9F. A
// target in plane 2 is written in full, as in 3021->20B9F. Rows without an override, such as A4A4,
// substitute, which shows that the others did not come from iconv. The areas are still listed,
// because overrides do not replace them.
TEST(CodeArea, OverridesWorkWithoutIconv) {
  // Unknown code-set names: iconv never opens, only overrides convert.
  RunCase(Only("[CodeConvert/LocaleName]\nEUC=NO-SUCH-CODESET//\nSHIFT=NO-SUCH-CODESET//\n"
               "[CodeConvert/CodeArea]\n"
               "ISO1=@O01-7F,@F21-7E,@S21-7E,@C2121-7E7E\nISO2=@F21-7E,@S21-7E,@C2121-7E7E\n"
               "SJIS=@O01-7F,@F81-9F,@S40-FC,@C8140-9FFC\nUNI0=@C0001-FFFD\nUNI2=@C0000-FFFF\n"
               "[CodeConvert/EUCToUnicode]\nISO1=2422->3042,41->42\nISO2=3021->20B9F\n"
               "[CodeConvert/SJISToUnicode]\nSJIS=82A0->3042\n"
               "[CodeConvert/UnicodeToSJIS]\nUNI0=3042->82A0,41->5A\nUNI2=0B9F->FC4B\n"
               "[CodeConvert/UnicodeToEUC]\nUNI0=3042->A4A2\nUNI2=0B9F->8FB0A1\n"),
          true,
          {{Cveuc_ConvertToUnicode, "\xA4\xA2", "\xE3\x81\x82"},
           {Cveuc_ConvertToUnicode, "A", "B"},
           {Cveuc_ConvertToUnicode, "\x8F\xB0\xA1", "\xF0\xA0\xAE\x9F"},
           {Cveuc_ConvertToUnicode, "\xA4\xA4", kSub},
           {Cvsjs_ConvertToUnicode, "\x82\xA0", "\xE3\x81\x82"},
           {Cvsjs_ConvertToUnicode, "\x82\xA2", kSub},
           {Cvuni_ConvertToSJis, "\xE3\x81\x82", "\x82\xA0"},
           {Cvuni_ConvertToSJis, "A", "Z"},
           {Cvuni_ConvertToSJis, "\xF0\xA0\xAE\x9F", "\xFC\x4B"},  // plane 2
           {Cvuni_ConvertToSJis, "\xE3\x81\x84", kSub},
           {Cvuni_ConvertToEuc, "\xF0\xA0\xAE\x9F", "\x8F\xB0\xA1"},
           {Cvuni_ConvertToEuc, "\xF0\xA0\xAE\xA0", kSub}});
}

// U+3042 lies in 3000-30FF and converts, while U+4E00 is above it and "A" below. U+1F600 belongs
// to plane 1, for which the text has no area.
TEST(CodeArea, UnicodeAreaLimitsThePlane) {
  RunCase(Only("[CodeConvert/CodeArea]\nUNI0=@C3000-30FF\nUNI2=@C0000-FFFF\n"), true,
          {{Cvuni_ConvertToSJis, "\xE3\x81\x82", "\x82\xA0"},
           {Cvuni_ConvertToSJis, "\xE4\xB8\x80", kSub},
           {Cvuni_ConvertToSJis, "A", kSub},
           {Cvuni_ConvertToSJis, "\xF0\xA0\xAE\x9F", kSub},   // reaches iconv, which has no mapping
           {Cvuni_ConvertToEuc, "\xF0\x9F\x98\x80", kSub}});
}

}  // namespace
