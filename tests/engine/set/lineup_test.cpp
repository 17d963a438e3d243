// Search of a reading over a set and the merged candidate line-up.
#include <cstring>

#include "sets_fixture.h"

namespace sets_test {
namespace {

const std::string kR = "\xB1\xB2";   // the reading every case looks up
const std::string kR2 = "\xB3";
const std::u16string w1 = u"一", w2 = u"二", w3 = u"三", w9 = u"九";

// One row of the merge table: the user words to store, the settings applied to the opened set, and
// the line-up that must result.
struct LineupCase {
  const char* name;
  std::vector<UserWord> user;
  uint32_t preferSlot;  // 99: no preferred dictionary
  uint16_t mode;
  // With 0, slot 2 takes part in these lookups; with 2 it takes part in mode 2 but not in mode 1.
  uint16_t maskOfSlot2;
  // "s1:0" is entry 0 of system slot 1 and "u:0" entry 0 of the user record. A "+" joins an entry
  // to the next one as the same word, so "s0:1+ s1:0" is one run for w2.
  const char* expect;
};

class LineupTest : public SetsTest {
 protected:
  // Three systems: A = {w1, w2}, B = {w2, w3}, C = {w3} at reading kR.
  void SetUp() override {
    System("a.dic", {{kR, {w1, w2}}, {kR2, {w1}}});
    System("b.dic", {{kR, {w2, w3}}});
    System("c.dic", {{kR, {w3}}});
  }
  // Rewrites u.dic before building the set, so a set from an earlier call should be closed first.
  std::unique_ptr<CDicSet> Open(const std::vector<UserWord>& user) {
    User("u.dic", user);
    auto set = MakeSet({"a.dic", "b.dic", "c.dic"}, "u.dic");
    EXPECT_EQ(1, set->SetDicOpenMode(kAccessRead));
    EXPECT_EQ(1, set->Open());
    return set;
  }
  // The default reset of 1 forces a new line-up; pass 0 to let the set keep the one it has.
  std::string Lookup(CDicSet& set, uint16_t mode = 1, int reset = 1) {
    std::string r = kR;
    EXPECT_EQ(1, set.GetCont(Y(r), prop_, mode, reset));
    return Describe(set.Lineup());
  }
  CDicProperty prop_;
};

TEST_F(LineupTest, MergeRules) {
  // In the learnt-order case u:1 is w3 and u:0 is w1: the later word leads, and each draws its
  // system twins behind it, ahead of the unlearnt w2.
  const LineupCase cases[] = {
      {"runs over three systems", {}, 99, 1, 0, "s0:0 s0:1+ s1:0 s1:1+ s2:0"},
      {"preferred slot first, earlier twins join it", {}, 2, 1, 0, "s2:0+ s1:1 s0:0 s0:1+ s1:0"},
      {"learnt user word first with its twins", {{kR, w2, true}}, 99, 1, 0, "u:0+ s0:1+ s1:0 s0:0 s1:1+ s2:0"},
      {"unlearnt user word heads its twin's run", {{kR, w3, false}}, 99, 1, 0, "s0:0 s0:1+ s1:0 u:0+ s1:1+ s2:0"},
      {"unlearnt user-only word last", {{kR, w9, false}}, 99, 1, 0, "s0:0 s0:1+ s1:0 s1:1+ s2:0 u:0"},
      {"learnt user-only word first", {{kR, w9, true}}, 99, 1, 0, "u:0 s0:0 s0:1+ s1:0 s1:1+ s2:0"},
      {"learnt words in the user record's order",
       {{kR, w1, true}, {kR, w3, true}},
       99,
       1,
       0,
       "u:1+ s1:1+ s2:0 u:0+ s0:0 s0:1+ s1:0"},
      {"a masked dictionary stays out of other modes", {}, 99, 1, 2, "s0:0 s0:1+ s1:0 s1:1"},
      {"a masked dictionary takes part in its mode", {}, 99, 2, 2, "s0:0 s0:1+ s1:0 s1:1+ s2:0"},
  };
  for (const LineupCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = Open(c.user);
    set->GetDic(2)->SetModeMask(c.maskOfSlot2);
    // The marker 99 becomes "off" with slot 0. It is set for every case because prop_ outlives the
    // loop pass.
    prop_.SetPreferDic(c.preferSlot != 99, c.preferSlot == 99 ? 0 : c.preferSlot);
    EXPECT_EQ(c.expect, Lookup(*set, c.mode));
    EXPECT_EQ(1, set->Close());
  }
}

TEST_F(LineupTest, SameReadingAndModeReuseTheLineup) {
  auto set = Open({});
  const std::string plain = Lookup(*set);
  // A changed preference alone does not invalidate the line-up, as the next lookup without reset
  // shows.
  prop_.SetPreferDic(1, 2);
  EXPECT_EQ(plain, Lookup(*set, 1, 0)) << "kept without reset";
  const std::string preferred = Lookup(*set, 1, 1);
  EXPECT_NE(plain, preferred) << "rebuilt on reset";
  // With the preference cleared, a rebuild gives the plain order again, while a kept line-up would
  // still show the preferred one.
  prop_.SetPreferDic(0, 0);
  EXPECT_EQ(plain, Lookup(*set, 2, 0)) << "rebuilt for another mode";
  std::string other = kR2;
  // The mode stays 2, so only the new reading can cause this rebuild.
  ASSERT_EQ(1, set->GetCont(Y(other), prop_, 2, 0));
  EXPECT_EQ("s0:0", Describe(set->Lineup())) << "rebuilt for another reading";
}

TEST_F(LineupTest, FoundFlagsAndSameWordSearches) {
  auto set = Open({{kR, w3, false}});
  Lookup(*set);
  for (uint32_t s : {0u, 1u, 2u, 15u}) EXPECT_EQ(1u, set->IsFound(s)) << s;
  EXPECT_EQ(0u, set->IsFound(3));
  // The line-up position of a word: the head of its run.
  std::string r = kR;
  std::u16string h = w3;
  tagTANGO t{Y(r), h.data(), 1, 1};
  uint32_t pos = 0;
  ASSERT_EQ(1, set->SearchSameTango(&t, prop_.GetHyokiMode(), pos, 0));
  EXPECT_EQ(3u, pos);
  // t points into h, so assigning another one-character word changes what is searched for.
  h = w9;
  pos = 0;
  EXPECT_EQ(0, set->SearchSameTango(&t, prop_.GetHyokiMode(), pos, 0));
  // From a code on: system slots only, or the user slot too.
  const CTangoInfoEdit* user = set->TangoOf(0);
  ASSERT_NE(nullptr, user);
  // A system code is (slot + 1) << 10 plus the entry index, and the argument is both start and
  // result. From slot 0, entry 0, the first w3 is slot 1, entry 1: (2 << 10) | 1 = 0x0801.
  uint16_t code = 0x0400;
  EXPECT_EQ(0, set->SearchSameTango(Y(r), *user, prop_.GetHyokiMode(), code, 0));
  EXPECT_EQ(0x0801, code);
  code = 0x0C01;  // past every system twin
  EXPECT_EQ(-1, set->SearchSameTango(Y(r), *user, prop_.GetHyokiMode(), code, 0));
  // Same start, but the last argument now admits the user slot, whose entry 0 has code 0.
  code = 0x0C01;
  EXPECT_EQ(0, set->SearchSameTango(Y(r), *user, prop_.GetHyokiMode(), code, 1));
  EXPECT_EQ(0, code);
}

TEST_F(LineupTest, StaleCodesNameNoEntry) {
  auto set = Open({{kR, w1, true}, {kR, w2, true}, {kR, w9, true}});
  Lookup(*set);
  ASSERT_NE(nullptr, set->TangoOf(2));
  // The user dictionary's record moves on to a reading with one word while the line-up stays.
  std::string other = kR2;
  int status = 0;
  // Moves the record directly on the dictionary, bypassing the set, so the line-up keeps codes
  // made for kR.
  ASSERT_EQ(1, set->GetDic(kUserSlot)->GetCont(Y(other), status, 1));
  EXPECT_EQ(nullptr, set->TangoOf(2));
  // Slot 0, entry 3, while that dictionary holds only two words at kR.
  EXPECT_EQ(nullptr, set->TangoOf(0x0403));
  std::string r = kR;
  std::u16string h = w9;
  tagTANGO t{Y(r), h.data(), 1, 1};
  uint32_t pos = 0;
  // w9 was held by the user record alone, so the search has to pass over its stale code and find
  // nothing.
  EXPECT_EQ(0, set->SearchSameTango(&t, prop_.GetHyokiMode(), pos, 0));
}

TEST_F(LineupTest, SystemCodesAreBoundedAt1024) {
  // The second character differs per dictionary, so no words merge and all 1100 compete for codes.
  std::vector<std::u16string> a, b, c;
  for (int i = 0; i < 500; ++i) {
    a.push_back(std::u16string(1, char16_t(0x4E00 + i)) + u"甲");
    b.push_back(std::u16string(1, char16_t(0x4E00 + i)) + u"乙");
    if (i < 100) c.push_back(std::u16string(1, char16_t(0x4E00 + i)) + u"丙");
  }
  System("big1.dic", {{kR, a}});
  System("big2.dic", {{kR, b}});
  System("big3.dic", {{kR, c}});
  User("u.dic", {{kR, w9, false}});
  auto set = MakeSet({"big1.dic", "big2.dic", "big3.dic"}, "u.dic");
  ASSERT_EQ(1, set->Open());
  Lookup(*set);
  const CLineupKohoEx& l = set->Lineup();
  ASSERT_EQ(1025u, l.GetCount()) << "1024 system codes and the user word";
  // Slots 0 and 1 fill positions 0 to 999, leaving 24 for slot 2; position 1023 is therefore its
  // entry 23.
  EXPECT_EQ(0x0C00 | 23, l.Get(1023));
  EXPECT_EQ(0, l.Get(1024));
}

TEST_F(LineupTest, PartOfSpeechSummary) {
  auto set = Open({{kR, w9, true}});
  // Keeps slot 2 out of the summary, which is asked for in mode 1.
  set->GetDic(2)->SetModeMask(2);
  std::string r = kR;
  uint8_t anl[19];
  tagDICGET g{};
  g.yomi = Y(r);
  g.anl = anl;
  g.mode = 1;
  ASSERT_EQ(1, set->GetHinsi(&g));
  EXPECT_EQ(1u, g.status);
  // The same bits as one dictionary reports for the reading.
  uint8_t bits[5] = {};
  uint32_t value = 0;
  int status = 0;
  ASSERT_EQ(1, set->GetDic(0)->GetHinsi(Y(r), bits, value, status));
  EXPECT_EQ(0, std::memcmp(anl + 12, bits, 5));
  // The attributes are the OR of the records' bits, read while both records still stand at kR.
  EXPECT_EQ(set->GetDic(0)->GetRecord().m_byAppInfo | set->GetDic(kUserSlot)->GetRecord().m_byAppInfo, int(g.attr));
  // A reading nobody holds; one held only by the masked dictionary.
  System("d.dic", {{"\xC1", {w1}}});
  auto only = MakeSet({"a.dic", "d.dic"}, "");
  only->GetDic(1)->SetModeMask(2);
  std::string r3 = "\xC1";
  for (uint16_t mode : {1, 2}) {
    tagDICGET h{};
    h.yomi = Y(r3);
    h.anl = anl;
    h.mode = mode;
    // The call succeeds even when nothing is found; only status tells the two modes apart.
    ASSERT_EQ(1, only->GetHinsi(&h));
    EXPECT_EQ(mode == 2 ? 1u : 0u, h.status) << mode;
  }
}

}  // namespace
}  // namespace sets_test
