// Reading and word checks, character classes and width conversion.
#include <string>

#include "storage/charconv.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

bool AllowedInReadings(int b) {
  if (b >= 0xE0 && b <= 0xE4) return true;                     // extra kana bytes
  if (b >= 0xA5 && b <= 0xDF) return true;                     // half-width katakana and marks
  // Of the 94 printable characters without the space, the 12 listed here are refused.
  if (b >= 0x21 && b <= 0x7E) return std::string("!\"(),.?[]{|}").find(char(b)) == std::string::npos;
  return false;
}

TEST(CharConvTest, ReadingBytesOverEveryValue) {
  int allowed = 0;
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(AllowedInReadings(b) ? 1 : 0, CheckAvailableReading(uint8_t(b))) << b;
    // The prolonged sound mark and the two voicing marks cannot begin a reading. This check looks
    // at nothing else, so even a byte that readings refuse passes it.
    EXPECT_EQ((b == 0xB0 || b == 0xDE || b == 0xDF) ? 0 : 1, CheckStartReading(uint8_t(b))) << b;
    allowed += CheckAvailableReading(uint8_t(b));
  }
  // 94 printable characters less 12, then 59 from 0xA5 to 0xDF and the 5 extra kana: 146.
  EXPECT_EQ(94 - 12 + 59 + 5, allowed);
}

TEST(CharConvTest, CheckKeyAndCheckWord) {
  struct Case {
    std::string reading;
    int ok;
    uint32_t error;
  } cases[] = {
      {std::string(32, 'A'), 1, 0},
      {std::string(33, 'A'), 0, DERR_READINGLEN},
      {std::string(33, '?'), 0, DERR_READINGLEN},  // length first
      {"\xDE?", 0, DERR_READINGBYTE},               // a bad byte before a bad start
      {"\xDE" "A", 0, DERR_READINGSTART},
      {"\xB0", 0, DERR_READINGSTART},
      {"\xB6\xDE", 1, 0},
      {"A B", 0, DERR_READINGBYTE},
  };
  for (const auto& c : cases) {
    // 77 is a marker: a check that succeeds must leave the last error as it was, so the marker is
    // expected back.
    dSetLastError(77);
    EXPECT_EQ(c.ok, CheckKey(reinterpret_cast<const uint8_t*>(c.reading.c_str()))) << c.reading;
    EXPECT_EQ(c.ok ? 77u : c.error, dGetLastError()) << c.reading;
  }
  // This reading is 33 bytes long, starts with a mark and holds refused bytes. CheckReading
  // reports the three faults together, where CheckKey names one.
  EXPECT_EQ(7, CheckReading(reinterpret_cast<const uint8_t*>((std::string("\xDF") + std::string(32, '!')).c_str())));

  std::u16string w64(64, u'あ'), w65(65, u'あ');
  EXPECT_EQ(1, CheckWord(w64.c_str()));
  dSetLastError(0);
  EXPECT_EQ(0, CheckWord(w65.c_str()));
  EXPECT_EQ(uint32_t(DERR_WORDLEN), dGetLastError());
  EXPECT_EQ(0, CheckWord(u"ab\x1F"));
  EXPECT_EQ(uint32_t(DERR_WORDCTRL), dGetLastError());
  // A space is fine in a word, though CheckKey refuses it in a reading.
  EXPECT_EQ(1, CheckWord(u" "));
}

TEST(CharConvTest, ClassesOverEveryUnit) {
  int kata = 0, num = 0, alpha = 0, sym = 0, han = 0, wide = 0;
  // The counter is wider than 16 bits, since a char16_t would wrap to 0 and the loop would never
  // end.
  for (uint32_t u = 0; u < 0x10000; ++u) {
    kata += IsKatakana(char16_t(u));
    num += IsNumeric(char16_t(u));
    alpha += IsAlphabet(char16_t(u));
    sym += IsSymbol(char16_t(u));
    han += IsHanKatakana(char16_t(u));
    wide += WcharKorH(char16_t(u));
  }
  EXPECT_EQ(2 + 90 + 1, kata);
  EXPECT_EQ(10, num);
  EXPECT_EQ(52, alpha);
  EXPECT_EQ(11 + 15 + 7 + 6 + 4, sym);
  EXPECT_EQ(58, han);
  EXPECT_EQ(65536 - 95 - 64, wide);
  int lead = 0;
  for (int b = 0; b < 256; ++b) lead += MbyteKorH(uint8_t(b));
  EXPECT_EQ(32 + 32, lead);
  // The position counts from 1, and the answer is 0 for a single byte, 1 for a lead and 2 for a
  // trail byte. A position past the end, such as 9, gives 0.
  const uint8_t s[] = {'a', 0x82, 0xA0, 'b', 0};
  EXPECT_EQ(0, StrnKorH(s, 1));
  EXPECT_EQ(1, StrnKorH(s, 2));
  EXPECT_EQ(2, StrnKorH(s, 3));
  EXPECT_EQ(0, StrnKorH(s, 4));
  EXPECT_EQ(0, StrnKorH(s, 9));
  EXPECT_EQ(1, IsZenRuleCode(0xFF5E, 1));
  EXPECT_EQ(0, IsZenRuleCode(0xFF5E, 2));
  EXPECT_EQ(u'`', GetZenRuleCode(0x2018));
  EXPECT_EQ(1, CheckProlong(0xFF76, 0));
  EXPECT_EQ(0, CheckProlong(0xFF9E, 0x3042));
  EXPECT_EQ(0, CheckProlong(0x30AB, 0xFF76));
}

TEST(CharConvTest, FullToHalfWidth) {
  struct Case {
    char16_t in;
    // The low 16 bits are the half-width unit. The top byte is 1 when a voiced mark must follow
    // and 2 for a semi-voiced one, and the top bit marks input that was half-width already. Units
    // with no counterpart, such as 0x30F8, come back unchanged.
    uint32_t out;
  } cases[] = {
      {0xFF21, 'A'},         {0x30AC, 0x0101FF76}, {0x30D1, 0x0201FF8A}, {0x30A2, 0x0001FF71},
      {0x30F7, 0x0100FF9C},  {0x30F8, 0x30F8},     {0x30FA, 0x0100FF66}, {0x3000, 0x20},
      {'A', 0x80000041},     {0xFF76, 0x8000FF76}, {0x3002, 0xFF61},     {0x30FC, 0xFF70},
      {0xFFE5, '\\'},        {0x4E00, 0x4E00},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, UcsZenToUcsHan(c.in)) << std::hex << int(c.in);
}

std::u16string FromReading(const std::string& r, uint32_t mode, uint32_t len = 0) {
  char16_t out[80];
  // A len of 0 stands for the whole reading; the result is cut by the returned count, not by a
  // terminator.
  uint32_t n = SingleByteToWideCharWithCpatchRule(reinterpret_cast<const uint8_t*>(r.c_str()), len ? len : uint32_t(r.size()),
                                                   out, mode, 0);
  return std::u16string(out, n);
}

TEST(CharConvTest, ReadingsToFullWidth) {
  EXPECT_EQ(u"ガ", FromReading("\xB6\xDE", 0));
  EXPECT_EQ(u"が", FromReading("\xB6\xDE", 1));
  EXPECT_EQ(u"パ", FromReading("\xCA\xDF", 0));
  EXPECT_EQ(u"ヴ", FromReading("\xB3\xDE", 0));
  EXPECT_EQ(u"う゛", FromReading("\xB3\xDE", 1));  // no voiced u in hiragana
  // A mark that cannot join the kana before it becomes a unit of its own.
  EXPECT_EQ(u"ア゜", FromReading("\xB1\xDF", 0));
  EXPECT_EQ(u"ヰヱヵヶヮ", FromReading("\xE0\xE1\xE2\xE3\xE4", 0));
  // In hiragana mode the small ka and ke stay katakana, while the other three change.
  EXPECT_EQ(u"ゐゑヵヶゎ", FromReading("\xE0\xE1\xE2\xE3\xE4", 1));
  EXPECT_EQ(u"ＡＢ１！　￣", FromReading("AB1! ~", 0));
  EXPECT_EQ(u"アイ", FromReading("\xB1\xB2\xB3", 0, 2));  // at most `length` bytes
  char16_t buf[8];
  ConvertAsciiStrToUcs2Zen(buf, reinterpret_cast<const uint8_t*>("\xB6\xDE\xB1"), 1);
  EXPECT_EQ(u"があ", std::u16string(buf));
  EXPECT_EQ(0xFF5E, UCSHanToUCSZen('~', 0, 1));
  EXPECT_EQ(0x2018, UCSHanToUCSZen('`', 0, 2));
  EXPECT_EQ(0xFF0A, UCSHanToUCSZen('*', 0, 0));
  // The extra kana have no half-width form of their own, so 0xE0 falls back to the plain i.
  EXPECT_EQ(u'ｲ', HANCVT_w(0xE0));
}

// Every kana goes to its reading and comes back unchanged.
TEST(CharConvTest, KanaRoundTripThroughReadings) {
  for (char16_t u = 0x30A1; u <= 0x30F6; ++u) {
    // The low byte is the kana's reading byte, the next its voicing mark or 0, and the third its
    // attributes. The full-width ga gives 0xB6, then 0xDE.
    uint32_t a = UCSToAscii(u, 0);
    EXPECT_EQ(uint32_t(UCA_FULL | UCA_KATAKANA), (a >> 16) & 0xFF) << std::hex << int(u);
    std::string r;
    r.push_back(char(a & 0xFF));
    if ((a >> 8) & 0xFF) r.push_back(char((a >> 8) & 0xFF));
    EXPECT_EQ(std::u16string(1, u), FromReading(r, 0)) << std::hex << int(u);
  }
  // Ends before the voiced u at 0x3094, which could not come back: its reading turns into two
  // units in hiragana mode.
  for (char16_t u = 0x3041; u <= 0x3093; ++u) {
    uint32_t a = UCSToAscii(u, 0);
    EXPECT_EQ(uint32_t(UCA_FULL | UCA_HIRAGANA), (a >> 16) & 0xFF) << std::hex << int(u);
    std::string r;
    r.push_back(char(a & 0xFF));
    if ((a >> 8) & 0xFF) r.push_back(char((a >> 8) & 0xFF));
    EXPECT_EQ(std::u16string(1, u), FromReading(r, 1)) << std::hex << int(u);
  }
  // Every allowed single byte comes back from its half-width unit.
  for (int b = 0x21; b <= 0xDF; ++b) {
    if (!CheckAvailableReading(uint8_t(b))) continue;
    // The mask drops the attributes but keeps the mark's byte, which must therefore be 0.
    EXPECT_EQ(uint32_t(b), UCSToAscii(AsciiToUCS(uint8_t(b)), 0) & 0xFFFF) << b;
  }
  // What has no reading byte becomes a space; the full-width tilde gets one only under rule 1.
  EXPECT_EQ(0x20u, UCSToAscii(0xFF02, 0));
  EXPECT_EQ(0x20u, UCSToAscii(0xFF5E, 0));
  EXPECT_EQ(uint32_t('~') | ((UCA_FULL | UCA_SYMBOL) << 16), UCSToAscii(0xFF5E, 1));
  EXPECT_EQ(uint32_t('A') | ((UCA_FULL | UCA_LOWER | UCA_UPPER) << 16), UCSToAscii(0xFF21, 0));
  EXPECT_EQ(0x20u, UCSToAscii(0x4E00, 0));
}

TEST(CharConvTest, WidthUnification) {
  struct Case {
    std::u16string in;
    uint32_t switches;
    std::u16string out;
  } cases[] = {
      {u"ｶﾞｷ", ZH_KANA_FULL, u"ガキ"},
      {u"ガキ", ZH_KANA_HALF, u"ｶﾞｷ"},
      {u"Ａb1", ZH_ALPHA_HALF, u"Ab1"},
      {u"Ａb1", ZH_ALPHA_FULL | ZH_NUM_FULL, u"Ａｂ１"},
      {u"！?", ZH_SYM_HALF | ZH_SYM_FULL, u"!？"},  // only listed symbols
      {u"a!", 0, u"a!"},
  };
  // The first list names the half-width symbols that may be widened, the second the full-width
  // ones that may be narrowed. With both switches on, the two symbols in the case above trade
  // widths.
  const uint8_t half[40] = {'?'};
  const char16_t full[20] = {0xFF01};
  for (const auto& c : cases) {
    char16_t out[120];
    uint16_t n = 0;
    ASSERT_EQ(1, UCSZorHUnityString(c.in.c_str(), uint32_t(c.in.size()), out, n, 120, 0, c.switches, half, full));
    EXPECT_EQ(c.out, std::u16string(out, n));
  }
  // The output is limited to its maximum and to 100 units.
  std::u16string many(150, u'ガ');
  char16_t out[300];
  uint16_t n = 0;
  // Each unit becomes a kana and a mark, so 150 units would need 300 places; output stops at 100
  // although the buffer has room.
  UCSZorHUnityString(many.c_str(), 150, out, n, 300, 0, ZH_KANA_HALF, half, full);
  EXPECT_EQ(100, n);
  UCSZorHUnityString(many.c_str(), 150, out, n, 7, 0, ZH_KANA_HALF, half, full);
  // Three pairs fill 6 of the 7 places; a fourth kana is not written without its mark.
  EXPECT_EQ(6, n);
}

TEST(CharConvTest, Attributes) {
  const std::u16string s = u"aA1!アあｱ一";
  uint16_t attr[16] = {};
  uint32_t all = GetUCSStringAttrForConvert(0, s.c_str(), uint32_t(s.size()), attr, 0);
  // A capital letter carries the lower-case flag as well, and the kanji has no flag at all.
  const uint16_t want[] = {UCA_LOWER, UCA_LOWER | UCA_UPPER, UCA_DIGIT, UCA_SYMBOL,
                           UCA_FULL | UCA_KATAKANA, UCA_FULL | UCA_HIRAGANA, UCA_KATAKANA, 0};
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(want[i], attr[i]) << i;
  // The return value joins the flags of all units: the seven used above make 0xDF.
  EXPECT_EQ(0xDFu, all & 0xFF);
  const std::u16string r = u"￣a";
  GetUCSStringAttrForRegister(0, r.c_str(), 2, attr);
  EXPECT_EQ(0x88, attr[0] & 0x88);
  GetUCSStringAttrForRegister(1, r.c_str(), 2, attr);
}

}  // namespace
}  // namespace qiro_test
