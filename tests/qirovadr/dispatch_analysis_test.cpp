// A configured set driven through the analysis calls: a learning pass that
// learns system words and registers unknown ones, the sub-codes of automatic
// registration each reaching their own kind, and the exception table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dispatch.h"

namespace dispatch_test {

// A configured set driven through the analysis calls: a learning pass learns
// a system word into the user dictionary and registers an unknown word
// automatically; with learning off nothing is written.
TEST_F(Dispatch, AnalysisCallsDriveALearningPass) {
  const std::string kSys = "\xB3\xB4", kNew = "\xB5\xB6", kOff = "\xB7\xB8";
  std::vector<qiro_test::DicRecordDef> recs = {{"\xB1\xB2", {u"\u4E00"}}, {kSys, {u"\u4E09"}}};
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), dir_ / "a.dic", recs, {}));
  ConfigureSet(0, NewUser("u.dic"), dir_ / "a.dic");
  uint32_t set = 0;
  tagCMNPAC p{};
  p.record = &set;
  p.setValue = 1;
  ASSERT_EQ(1, Cmn(12, p));
  p.setValue = DIC_READONLY;
  ASSERT_EQ(1, Cmn(24, p)) << p.error;

  uint8_t anl[19] = {};
  tagUTPAC u{};
  u.kind = 1;
  u.buf80 = anl;
  ASSERT_EQ(1, Utl(534, u));
  auto request = [&](const std::string& y, uint16_t* hyoki) {
    tagDICGET g{};
    g.yomi = reinterpret_cast<uint8_t*>(const_cast<char*>(y.c_str()));
    g.hyoki = hyoki;
    g.anl = anl;
    g.kakari = anl;
    return g;
  };
  tagANLPAC a{};
  ASSERT_EQ(1, Anl(282, a)) << a.error;
  // The system word is the first candidate of its reading; learning it copies
  // it into the user dictionary.
  uint16_t buf[70] = {};
  tagDICGET g = request(kSys, buf);
  a.dicGet = &g;
  ASSERT_EQ(1, Anl(258, a)) << a.error;
  ASSERT_EQ(1u, g.status);
  EXPECT_EQ(0x4E09, buf[0]);
  ASSERT_EQ(1, Anl(284, a)) << a.error;
  // An unknown word of kind 2 is registered at once (that kind's default mode).
  std::u16string fresh = u"\u56DB";
  tagDICGET n = request(kNew, reinterpret_cast<uint16_t*>(fresh.data()));
  a.dicGet = &n;
  a.small = 2;
  ASSERT_EQ(1, Anl(286, a)) << a.error;
  a.small = 8;
  a.error = kUntouched;
  EXPECT_EQ(0, Anl(286, a));
  EXPECT_EQ(0u, a.error);
  a = tagANLPAC{};
  ASSERT_EQ(1, Anl(283, a)) << a.error;
  // Learning off: the registration answers 1 and writes nothing.
  p = tagCMNPAC{};
  p.record = &set;
  p.setValue = 0;
  ASSERT_EQ(1, Cmn(12, p));
  std::u16string off = u"\u4E94";
  tagDICGET o = request(kOff, reinterpret_cast<uint16_t*>(off.data()));
  a.dicGet = &o;
  a.small = 2;
  EXPECT_EQ(1, Anl(286, a));
  ASSERT_EQ(1, Cmn(25, p));

  // What the user dictionary holds now.
  EXPECT_EQ(0u, LookUp(dir_ / "u.dic", kSys, u"\u4E09"));
  EXPECT_EQ(0u, LookUp(dir_ / "u.dic", kNew, fresh));
  EXPECT_EQ(5u, LookUp(dir_ / "u.dic", kOff, off));
}

// The sub-codes of analysis command 286 each reach their own kind of
// automatic registration: with only kind k registering at once, sub-code k
// registers its word and the next sub-code does not; sub-code 7 (take-in)
// follows the take-in flag of the set it names.
TEST_F(Dispatch, AutomaticRegistrationBySubCode) {
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), dir_ / "a.dic", {{"\xB1", {u"\u4E00"}}}, {}));
  const std::string user = NewUser("u.dic");
  ConfigureSet(0, user, dir_ / "a.dic");
  uint32_t set = 0;
  auto setMode = [&](uint32_t code, uint32_t kind, uint32_t value) {
    tagCMNPAC p{};
    p.record = &set;
    p.kind = kind;
    p.setValue = value;
    ASSERT_EQ(1, Cmn(code, p)) << code << " " << p.error;
  };
  uint8_t anl[19] = {};
  tagUTPAC u{};
  u.kind = 1;
  u.buf80 = anl;
  ASSERT_EQ(1, Utl(534, u));
  tagCMNPAC open{};
  open.setValue = DIC_READONLY;
  ASSERT_EQ(1, Cmn(24, open)) << open.error;
  tagANLPAC a{};
  ASSERT_EQ(1, Anl(282, a)) << a.error;
  // Word i: reading of two codes, one written character.
  auto reading = [](int i) { return std::string{char(0xB4 + i / 8), char(0xB1 + i % 8)}; };
  auto word = [](int i) { return std::u16string(1, char16_t(0x5000 + i)); };
  auto append = [&](int sub, int i, uint32_t forSet) {
    std::string y = reading(i);
    std::u16string w = word(i);
    tagDICGET g{};
    g.yomi = reinterpret_cast<uint8_t*>(y.data());
    g.hyoki = reinterpret_cast<uint16_t*>(w.data());
    g.anl = anl;
    g.kakari = anl;
    uint8_t kgr[55] = {};  // the segmentation record of sub-codes 0, 1, 6 and 7
    tagANLPAC r{};
    r.dicGet = &g;
    r.record = kgr;
    r.small = uint32_t(sub);
    r.set40 = forSet;
    EXPECT_EQ(1, Anl(286, r)) << sub << " " << r.error;
  };
  std::vector<std::pair<int, bool>> expected;  // word, registered
  for (int k = 0; k < 7; ++k) {
    for (uint32_t kind = 0; kind < 7; ++kind) setMode(14, kind, kind == uint32_t(k) ? 1 : 0);
    append(k, 2 * k, 0);
    append((k + 1) % 7, 2 * k + 1, 0);
    expected.push_back({2 * k, true});
    expected.push_back({2 * k + 1, false});
  }
  setMode(72, 0, 1);
  append(7, 20, 0);
  setMode(72, 0, 0);
  append(7, 21, 0);
  expected.push_back({20, true});
  expected.push_back({21, false});
  // The exception table ships empty: it loads, and nothing is found in it
  // (a failed search leaves +0 alone).
  uint8_t exc[64] = {};
  tagANLPAC e{};
  e.record = exc;
  ASSERT_EQ(1, Anl(268, e)) << e.error;
  for (uint8_t byte : {0xA4, 0xB1, 0x61}) {
    exc[2] = byte;  // the next byte of the text
    e.error = kUntouched;
    EXPECT_EQ(0, Anl(269, e)) << int(byte);
    EXPECT_EQ(kUntouched, e.error);
  }
  a = tagANLPAC{};
  ASSERT_EQ(1, Anl(283, a)) << a.error;
  ASSERT_EQ(1, Cmn(25, open)) << open.error;
  for (const auto& [i, registered] : expected)
    EXPECT_EQ(registered ? 0u : 5u, LookUp(user, reading(i), word(i))) << i;
}

}  // namespace dispatch_test
