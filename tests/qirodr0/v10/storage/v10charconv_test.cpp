// Readings and written forms of the version-10 reader in process:
// full-width to half-width, reading and written-form checks, notation modes.
#include <gtest/gtest.h>

#include <string>

#include "dicfile/v10dicfile.h"

namespace {

TEST(V10Convert, FullWidthToHalfWidth) {
  const struct {
    char16_t in;
    uint32_t out;
  } cases[] = {
      {u'ヴ', 0xFF73 | 0x01010000u}, {u'パ', 0xFF8A | 0x02010000u}, {u'ガ', 0xFF76 | 0x01010000u},
      {u'ッ', 0xFF6F | 0x00010000u}, {u'ン', 0xFF9D | 0x00010000u}, {u'ヵ', 0xFF76},
      {u'ヶ', 0xFF79},              {u'ヰ', 0xFF72 | 0x00010000u}, {u'ヸ', u'ヸ'},
      {u'ヷ', 0xFF9C | 0x01000000u}, {u'ヺ', 0xFF66 | 0x01000000u},
      {u'ｱ', 0xFF71 | 0x80000000u}, {u'a', 'a' | 0x80000000u},    {u'Ａ', 'A'},
      {u'、', 0xFF64},              {0x3000, 0x20},               {u'ー', 0xFF70},
      {u'漢', u'漢'},
  };
  for (auto& c : cases) EXPECT_EQ(c.out, v10::UcsZenToUcsHan(c.in)) << std::hex << uint32_t(c.in);
  // Reading bytes: ｶﾞ joins, ｳﾞ only in katakana.
  EXPECT_EQ(u"ガ", v10::ConvertAsciiStrToUcs2Zen("\xB6\xDE", false));
  EXPECT_EQ(u"ヴ", v10::ConvertAsciiStrToUcs2Zen("\xB3\xDE", false));
  EXPECT_EQ(u"う゛", v10::ConvertAsciiStrToUcs2Zen("\xB3\xDE", true));
  EXPECT_EQ(u"ｶﾞA ", v10::ConvertAsciiStrToUcs2Han("\xB6\xDE" "A\x7F"));
  EXPECT_EQ(u'ぱ', v10::convertAsciiToUcs2Zen(0xDFCA, true));
}

TEST(V10Convert, ReadingAndWrittenFormChecks) {
  const std::string max(32, '\xB1');
  const struct {
    std::string yomi;
    uint32_t error;
  } keys[] = {
      {"\xB1\xB2", 0},         {max, 0},           {"\xB0\xB1", 21},     {"\xDE", 21},
      {"\xB1(\xB2", 20},       {"\xB1\xA4", 20},   {"\xE0\xE4", 0},      {max + "\xB1", 19},
      {max + "(", 19},         {"(" + max, 19},
  };
  for (auto& k : keys) {
    uint32_t e = 99;
    EXPECT_EQ(k.error == 0, v10::CheckKey(k.yomi.c_str(), &e)) << k.yomi;
    EXPECT_EQ(k.error, e) << k.yomi;
  }
  const std::u16string s64(64, u'字'), s65(65, u'字');
  const struct {
    std::u16string form;
    uint32_t error;
  } forms[] = {{s64, 0}, {s65, 22}, {u"a\tb", 23}, {u"", 0}};
  for (auto& f : forms) {
    uint32_t e = 99;
    EXPECT_EQ(f.error == 0, v10::CheckWord(f.form.c_str(), &e));
    EXPECT_EQ(f.error, e);
  }
}

TEST(V10Notation, HalfWidthAndOkurigana) {
  v10::tagHYOKIMODE m;
  m.hanOn = 1;
  m.hanKinds = 15;
  m.except[0] = u'！';
  const struct {
    std::u16string in, out;
  } han[] = {
      {std::u16string(64, u'９'), std::u16string(64, u'9')},
      {std::u16string(33, u'ガ'), std::u16string(33, u'ガ')},  // 66 units would not fit
      {u"パーティー", u"ﾊﾟｰﾃｨｰ"},
      {u"漢ー", u"漢ー"},  // the long-vowel mark only after half-width katakana
      {u"！？～", u"！?~"},  // excepted; converted; a rule character
      {u"‘※", u"‘※"},     // their rule flags are not set
      {u"ＡＢ１", u"AB1"},
  };
  for (auto& c : han) {
    std::u16string f = c.in;
    v10::ChangeHankaku(m, &f);
    EXPECT_EQ(c.out, f);
  }
  // Okurigana: the information byte names up to two characters to drop
  // (bits 0-2 and 3-4) and when (bits 5-7).
  const struct {
    uint32_t mode;
    uint8_t info;
    std::u16string out;
  } okuri[] = {
      {0, 0x81, u"書込む"}, {0, 0x01, u"書き込む"}, {1, 0x02, u"書きむ"},
      {1, 0x22, u"書き込む"}, {1, 0x4A, u"書む"}, {2, 0xFF, u"書き込む"},
  };
  for (auto& c : okuri) {
    std::u16string f = u"書き込む";
    v10::ChangeOkuri(c.mode, c.info, &f);
    EXPECT_EQ(c.out, f) << c.mode << " " << int(c.info);
  }
  // Mode 3 takes the variant from the order byte: 0x90 and index 0 give
  // field 2, so mode 1; index 3 has none.
  const uint8_t coded[] = {0x82, 0, 17, 0x01, 0x90};
  v10::CTangoInfo t;
  t.hyokiCode = 8;
  t.hyoki = u"書き込む";
  ASSERT_TRUE(t.hinsi.SetHinsiDic(coded, sizeof coded));
  v10::tagHYOKIMODE three;
  three.okuri = 3;
  std::u16string out;
  uint32_t state = 0;
  ASSERT_TRUE(t.GetHyoki("", &three, &out, &state));
  EXPECT_EQ(u"書込む", out);
  EXPECT_EQ(2u << 14, state);
  t.okuriIndex = 3;
  EXPECT_FALSE(t.GetHyoki("", &three, &out));
}

}  // namespace
