// Listing every word of a set in reading order, forwards and backwards, and
// the walks over the words' category data and co-occurrence pairs.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "listrequest.h"
#include "sets_fixture.h"

namespace sets_test {
namespace {

using Words = std::map<std::string, std::set<std::u16string>>;

std::u16string Word(int i) { return std::u16string(1, char16_t(u'亜' + i)); }

// Readings of two codes from 0xB1 on; the i-th reading of a member.
std::string Reading(int i) { return std::string{char(0xB1 + i / 8), char(0xB1 + i % 8)}; }

class SetListTest : public SetsTest {
 protected:
  // a.dic and b.dic share every third reading and some words there; the user
  // dictionary adds words to shared readings and readings of its own.
  void SetUp() override {
    qiro_test::DicBuildOptions small;
    small.perBlock = 3;
    std::vector<qiro_test::DicRecordDef> a, b;
    for (int i = 0; i < 24; i += 2) a.push_back({Reading(i), {Word(i), Word(i + 100)}});
    for (int i = 0; i < 24; i += 3) b.push_back({Reading(i), {Word(i), Word(i + 200)}});
    // A reading of invisible words only: never listed.
    std::vector<qiro_test::DicRecordDef> withHidden = a;
    withHidden.push_back({Reading(25), {Word(25)}, 2, qiro_test::kInvisibleHinsi1});
    System("a.dic", withHidden, small);
    System("b.dic", b, small);
    std::vector<UserWord> u;
    for (int i = 0; i < 24; i += 5) u.push_back({Reading(i), Word(i + 300)});
    u.push_back({Reading(1), Word(1)});
    User("u.dic", u);
    for (const auto& r : a) expected_[r.reading].insert(r.words.begin(), r.words.end());
    for (const auto& r : b) expected_[r.reading].insert(r.words.begin(), r.words.end());
    for (const auto& w : u) expected_[w.yomi].insert(w.hyoki);
  }
  std::unique_ptr<CDicSet> OpenSet() {
    auto set = MakeSet({"a.dic", "b.dic"}, "u.dic");
    EXPECT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
    EXPECT_EQ(1, set->Open());
    return set;
  }
  // The whole walk: readings in the order handed out with their words, and
  // every percent reported.
  struct Listing {
    std::vector<std::string> order;
    Words words;
    std::vector<uint32_t> percents;
    uint32_t duplicates = 0;
    bool failed = false;  // a step failed (allowed by mayFail), leaving this last error
    uint32_t error = 0;
  };
  // between: called after every step, as other work of the host between its calls.
  Listing List(CDicSet& set, bool backward, uint32_t select = 7, const std::function<void()>& between = {},
               bool mayFail = false) {
    Listing out;
    qiro_test::ListRequest req;
    uint8_t yomi[40] = {};
    char16_t hyoki[80] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    int status = 0;
    for (int calls = 0; calls < 5000; ++calls) {
      uint32_t flags = select | (backward ? 8 : 0), count = 0, percent = 999;
      tagKGRINF kgr{};
      if (set.Search(&req.pac, &t, &kgr, flags, &count, &percent, prop_, status) != 1) {
        if (!mayFail) ADD_FAILURE() << "step " << calls << " failed";
        out.failed = true;
        out.error = dGetLastError();
        return out;
      }
      out.percents.push_back(percent);
      if (between) between();
      if (status == -1) return out;
      if (status == 0) {
        const std::string r(reinterpret_cast<char*>(yomi));
        if (out.order.empty() || out.order.back() != r) out.order.push_back(r);
        if (!out.words[r].insert(hyoki).second) ++out.duplicates;
        EXPECT_EQ(1u, t.hinsiNo);
      }
      req.pac.mode = status == 0 ? 2 : 1;
    }
    ADD_FAILURE() << "the walk does not end";
    return out;
  }

  Words expected_;
  CDicProperty prop_;
};

TEST_F(SetListTest, ForwardsAndBackwardsEveryWordOnce) {
  auto set = OpenSet();
  // One system word hidden behind a deleted user copy is not listed.
  std::string r = Reading(4);
  std::u16string w = Word(104);
  tagTANGO hidden{Y(r), w.data(), 1, 2};
  ASSERT_EQ(1, set->DeleteWord(&hidden, prop_, 0));
  expected_[r].erase(w);

  std::vector<std::string> sorted;
  for (const auto& [reading, words] : expected_) sorted.push_back(reading);
  for (bool backward : {false, true}) {
    const Listing l = List(*set, backward);
    std::vector<std::string> want = sorted;
    if (backward) std::reverse(want.begin(), want.end());
    EXPECT_EQ(want, l.order) << backward;
    EXPECT_EQ(expected_, l.words) << backward;
    EXPECT_EQ(0u, l.duplicates) << backward;
    ASSERT_FALSE(l.percents.empty());
    EXPECT_EQ(100u, l.percents.back()) << backward;
    EXPECT_TRUE(std::is_sorted(l.percents.begin(), l.percents.end())) << backward;
    EXPECT_LT(l.percents.front(), 100u) << backward;
  }
}

TEST_F(SetListTest, LookUpsBetweenStepsLeaveTheWalkAlone) {
  auto set = OpenSet();
  // Every member holds Reading(0): a look-up there moves each member's record
  // away from where its listing stands.
  std::string other = Reading(0);
  for (bool backward : {false, true}) {
    const Listing plain = List(*set, backward);
    const Listing mixed = List(*set, backward, 7, [&] { ASSERT_EQ(1, set->GetCont(Y(other), prop_, 0, 1)); });
    EXPECT_EQ(plain.order, mixed.order) << backward;
    EXPECT_EQ(expected_, mixed.words) << backward;
    EXPECT_EQ(plain.percents, mixed.percents) << backward;
  }
}

TEST_F(SetListTest, ADamagedUserIndexKeyIsRefusedBeforeAnyWalk) {
  // The user dictionary holds a.dic's words from Reading(12) on; the first
  // key byte of that reading's block is set to 0 (an empty key, read above
  // every reading, so the next block's key falls below it). Its listing could
  // fall back below what the set has handed out: the set's open refuses the
  // file with "not a dictionary" before any walk.
  std::vector<UserWord> u = {{Reading(1), Word(1)}};
  for (int i = 12; i < 24; i += 2) u.push_back({Reading(i), Word(i)});
  User("hurt.dic", u);
  uint32_t at = 0;
  {
    UserReader r(*this, "hurt.dic", Reading(12));
    std::string y = Reading(12);
    const int no = r.dic.GetBlockInfo().GetBlockNo(Y(y));
    ASSERT_GT(no, 0);
    at = r.dic.GetDicHeader().m_table[TBL_BLOCKINFO].dwOffset + uint32_t(no) * kBlockEntrySize;
  }
  std::string bytes = qiro_test::ReadFile(Path("hurt.dic"));
  ASSERT_NE(0, bytes.at(at));
  bytes[at] = 0;
  ASSERT_TRUE(qiro_test::WriteFile(Path("hurt.dic"), bytes));
  auto set = MakeSet({"a.dic", "b.dic"}, "hurt.dic");
  dSetLastError(0);
  EXPECT_EQ(0, set->Open());
  EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
}

TEST_F(SetListTest, AReadingRightBelowABlockKeyIsMergedBothWays) {
  // A new user dictionary has a block whose key is "\x5F\x01": backwards the
  // user's listing enters the block below at "\x5F" itself, without words
  // yet, while the system member stands there with its words.
  const std::string r = "\x5F";
  System("s.dic", {{r, {Word(1), Word(2)}}, {Reading(0), {Word(3)}}});
  User("k.dic", {{r, Word(2)}, {r, Word(4)}, {Reading(0), Word(5)}});
  {
    UserReader k(*this, "k.dic", r);
    std::string key = "\x5F\x01";
    const int no = k.dic.GetBlockInfo().GetBlockNo(Y(key));
    ASSERT_GT(no, 0);
    ASSERT_EQ(0, k.dic.GetBlockInfo().CompareIndex(uint32_t(no), Y(key)));
  }
  auto set = MakeSet({"s.dic"}, "k.dic");
  ASSERT_EQ(1, set->Open());
  const Words want = {{r, {Word(1), Word(2), Word(4)}}, {Reading(0), {Word(3), Word(5)}}};
  for (bool backward : {false, true}) {
    const Listing l = List(*set, backward);
    EXPECT_EQ(want, l.words) << backward;
    EXPECT_EQ(0u, l.duplicates) << backward;
    EXPECT_EQ(2u, l.order.size()) << backward;
  }
}

TEST_F(SetListTest, KindsAndCommentsSelectWords) {
  auto set = OpenSet();
  std::string r = Reading(0);
  std::u16string w = Word(100);
  tagTANGO t{Y(r), w.data(), 1, 2};
  tagCMNTPAC pac{};
  pac.kind = CCmntData::kUserKind;
  pac.title[0] = u'注';
  ASSERT_EQ(1, set->AppendCmnt(&t, &pac, prop_));
  Words user;
  for (int i = 0; i < 24; i += 5) user[Reading(i)].insert(Word(i + 300));
  user[Reading(1)].insert(Word(1));
  const struct {
    uint32_t flags;
    Words words;
  } cases[] = {
      {1, user},
      {1 | 0x10, {}},
      {7 | 0x10, {{r, {w}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.words, List(*set, false, c.flags).words) << c.flags;
  }
  Words system = expected_;
  for (const auto& [reading, words] : user)
    for (const auto& x : words) system[reading].erase(x);
  std::erase_if(system, [](const auto& e) { return e.second.empty(); });
  EXPECT_EQ(system, List(*set, true, 2).words);
}

TEST_F(SetListTest, UserWordsKeepTheirKind) {
  auto set = OpenSet();
  // Reading(1) holds only the user's Word(1); Reading(0) holds a user word beside system words.
  std::map<std::u16string, uint32_t> kinds;
  qiro_test::ListRequest req;
  std::string from = Reading(0), to = Reading(1);
  req.search.start = Y(from);
  req.search.end = Y(to);
  uint8_t yomi[40] = {};
  char16_t hyoki[80] = {};
  tagTANGO t{yomi, hyoki, 0, 0};
  int status = 0;
  for (int calls = 0; calls < 100 && status != -1; ++calls) {
    uint32_t flags = 7, count = 0, percent = 0;
    ASSERT_EQ(1, set->Search(&req.pac, &t, nullptr, flags, &count, &percent, prop_, status));
    if (status == 0) kinds[hyoki] = t.kind;
    req.pac.mode = status == 0 ? 2 : 1;
  }
  const std::map<std::u16string, uint32_t> want = {
      {Word(0), 2}, {Word(100), 2}, {Word(200), 2}, {Word(300), 1}, {Word(1), 1}};
  EXPECT_EQ(want, kinds);
}

TEST_F(SetListTest, EmptyRangeEndsAtOnce) {
  auto set = OpenSet();
  qiro_test::ListRequest req;
  std::string from = "\xE0", to = "\xE1";
  req.search.start = Y(from);
  req.search.end = Y(to);
  uint8_t yomi[40] = {};
  char16_t hyoki[80] = {};
  tagTANGO t{yomi, hyoki, 0, 0};
  uint32_t flags = 7, count = 7, percent = 0;
  int status = 0;
  ASSERT_EQ(1, set->Search(&req.pac, &t, nullptr, flags, &count, &percent, prop_, status));
  EXPECT_EQ(-1, status);
  EXPECT_EQ(100u, percent);
}

TEST_F(SetListTest, StepsBeforeAnyStartFailCleanly) {
  auto set = OpenSet();
  qiro_test::ListRequest req;
  uint8_t yomi[40] = {}, yomi2[40] = {}, ca[3], cb[3], buf[64];
  char16_t hyoki[80] = {}, hyoki2[80] = {};
  tagTANGO a{yomi, hyoki, 0, 0}, b{yomi2, hyoki2, 0, 0};
  tagCATGET cat{buf, sizeof buf, 0, 0};
  for (uint32_t mode : {1u, 2u, 0x80000000u}) {
    req.pac.mode = mode;
    uint32_t flags = 0, count = 0, percent = 0;
    int status = 0;
    const std::pair<const char*, std::function<int()>> steps[] = {
        {"words", [&] { return set->Search(&req.pac, &a, nullptr, flags, &count, &percent, prop_, status); }},
        {"categories", [&] { return set->SearchCatGet(&req.pac, &a, &cat, &percent, prop_, status); }},
        {"pairs", [&] { return set->SearchUserKyoki(&req.pac, &a, &b, &percent, ca, cb, prop_, status); }},
    };
    for (const auto& [what, step] : steps) {
      dSetLastError(DERR_NOTFOUND);
      EXPECT_EQ(0, step()) << what << " " << mode;
      EXPECT_EQ(0u, dGetLastError()) << what << " " << mode;
    }
  }
}

TEST_F(SetListTest, PercentOfASetWithoutMembersIsComplete) {
  CDicSet empty(mng_.get(), 0);
  CDicSetList list;
  ASSERT_EQ(1, list.Init(empty));
  EXPECT_EQ(1, list.CheckSearchingEnd(empty));
  EXPECT_EQ(100u, list.GetPercent(empty));
}

TEST_F(SetListTest, PairsAndCategoryDataWalkWordByWord) {
  auto set = OpenSet();
  // Three pairs keyed on Word(0) at Reading(0), one on Word(300) (a user word) there.
  std::string key = Reading(0);
  std::u16string keyWord = Word(0), userWord = Word(300);
  const std::string partnerReadings[] = {"\xB1\xB3", "\xB1\xB5", "\xB3"};
  const std::u16string partnerWords[] = {u"甲", u"乙", u"丙"};
  std::set<std::u16string> keyPartners;
  for (int i = 0; i < 3; ++i) {
    std::string pr = partnerReadings[i];
    std::u16string pw = partnerWords[i];
    tagTANGO a{Y(key), keyWord.data(), 1, 2}, b{Y(pr), pw.data(), 1, 1};
    uint8_t ca[3] = {1, 0, 0}, cb[3] = {uint8_t(i + 1), 0, 0};
    ASSERT_EQ(1, set->AppendUserKyoki(&a, &b, ca, cb, 0, prop_)) << i;
    keyPartners.insert(pw);
  }
  std::string pr = "\xB1\xB3";
  std::u16string pw = u"丁";
  tagTANGO ua{Y(key), userWord.data(), 1, 1}, ub{Y(pr), pw.data(), 1, 1};
  uint8_t ca[3] = {2, 0, 0}, cb[3] = {9, 0, 0};
  ASSERT_EQ(1, set->AppendUserKyoki(&ua, &ub, ca, cb, 0, prop_));

  qiro_test::ListRequest req;
  uint8_t yomi[40] = {}, yomi2[40] = {}, codeA[3], codeB[3];
  char16_t hyoki[80] = {}, hyoki2[80] = {};
  tagTANGO a{yomi, hyoki, 0, 0}, b{yomi2, hyoki2, 0, 0};
  std::map<std::u16string, std::set<std::u16string>> pairs;
  std::vector<int> statuses;
  int status = 0;
  for (int calls = 0; calls < 2000 && status != -1; ++calls) {
    uint32_t percent = 0;
    ASSERT_EQ(1, set->SearchUserKyoki(&req.pac, &a, &b, &percent, codeA, codeB, prop_, status));
    if (status == 0) {
      EXPECT_EQ(key, std::string(reinterpret_cast<char*>(yomi)));
      EXPECT_TRUE(pairs[hyoki].insert(hyoki2).second) << "a pair delivered twice";
    }
    if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
    req.pac.mode = status == 0 ? 2 : 1;
  }
  const std::map<std::u16string, std::set<std::u16string>> want = {{keyWord, keyPartners}, {userWord, {pw}}};
  EXPECT_EQ(want, pairs);
  EXPECT_EQ(-1, statuses.back());

  // The category walk: the two words with their data, one per call within the reading.
  std::map<std::u16string, uint32_t> withData;
  qiro_test::ListRequest creq;
  status = 0;
  for (int calls = 0; calls < 2000 && status != -1; ++calls) {
    uint8_t buf[kListCatMax];
    tagCATGET cat{buf, sizeof buf, 0, 0};
    uint32_t percent = 0;
    ASSERT_EQ(1, set->SearchCatGet(&creq.pac, &a, &cat, &percent, prop_, status));
    if (status == 0) withData[hyoki] = cat.userLen;
    creq.pac.mode = status == 0 ? 2 : 1;
  }
  ASSERT_EQ(2u, withData.size());
  EXPECT_GT(withData[keyWord], 0u);
  EXPECT_GT(withData[userWord], 0u);
  EXPECT_LT(withData[userWord], withData[keyWord]);
}

}  // namespace
}  // namespace sets_test
