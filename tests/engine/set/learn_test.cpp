// Learning through a set: the chosen candidate moves to the front (a system
// word is copied into the user dictionary first), connection learning, and
// automatic registration by mode with the temporary learning store.
#include <cstring>

#include "localfiles.h"
#include "sets_fixture.h"

namespace sets_test {
namespace {

const std::string kR = "\xB1\xB2";    // held by the system dictionary and the user dictionary
const std::string kS = "\xB3\xB4";    // held by the system dictionary only
const std::string kNew = "\xB5\xB6";  // held by nobody
const std::u16string w1 = u"一", w2 = u"二", w3 = u"三", w8 = u"八", w9 = u"九";

class LearnTest : public SetsTest {
 protected:
  void SetUp() override {
    System("a.dic", {{kR, {w1, w2}}, {kS, {w3}}});
    User("u.dic", {{kR, w9}, {kR, w8}});
    CDicHinsi h;
    ASSERT_EQ(1, h.SetHinsiNo(1));
    ASSERT_EQ(1, h.GetHinsiAnl(anl_, 0));
  }
  // A set with a learning store, in a learning pass.
  std::unique_ptr<CDicSet> OpenSet() {
    auto set = MakeSet({"a.dic"}, "u.dic");
    EXPECT_EQ(1, set->InitTmpAuto(0, 0, "learn"));
    EXPECT_EQ(1, set->LrnStart(nullptr));
    EXPECT_EQ(1, set->OpenForLearning());
    return set;
  }
  // A request for a word; the word's part of speech is anl_ unless given.
  tagDICGET Request(const std::string& yomi, const std::u16string& hyoki, const uint8_t* anl = nullptr) {
    yomi_.push_back(std::make_unique<std::string>(yomi));
    hyoki_.push_back(std::make_unique<std::u16string>(hyoki));
    anls_.push_back(std::make_unique<Anl>());
    std::memcpy(anls_.back()->b, anl ? anl : anl_, 19);
    tagDICGET g{};
    g.yomi = Y(*yomi_.back());
    g.hyoki = hyoki_.back()->data();
    g.kakari = anls_.back()->b;
    return g;
  }
  uint32_t CodeOf(CDicSet& set, const std::string& yomi, const std::u16string& hyoki) {
    return sets_test::CodeOf(set, prop_, yomi, hyoki);
  }
  // The written forms of the candidates in line-up order.
  std::string Candidates(CDicSet& set, const std::string& yomi) {
    std::string out;
    for (const auto& c : WalkCandidates(set, prop_, yomi)) out += (out.empty() ? "" : " ") + Name(c.first);
    return out;
  }
  // The user record of a reading as the file holds it: written forms in the
  // record's order, with "*" after a learnt one; and the record's learning bits.
  std::string UserRecord(const std::string& yomi, uint8_t* bits = nullptr) {
    UserReader u(*this, "u.dic", yomi);
    std::string out;
    if (u.rec == nullptr) return out;
    const CDicContEdit& c = u.rec->Cont();
    const CLineupInfo* order = c.GetLineup();
    for (uint32_t i = 0; i < c.GetCount(); ++i) {
      const CTangoInfoEdit* e = c.GetTango((order ? order->Get(i) : i) & 0x3FF);
      if (!out.empty()) out += ' ';
      out += e ? Name(e->GetStoredHyoki()) : "?";
      if (e && e->GetTime()) out += '*';
    }
    if (bits) *bits = u.rec->m_byFlag & 0x1F;
    return out;
  }
  // Whether the set's learning store holds a reading.
  bool InStore(CDicSet& set, const std::string& yomi) {
    std::string r = yomi;
    tagDICGET g{};
    g.yomi = Y(r);
    EXPECT_EQ(1, set.GetAutoHinsi(&g));
    return g.status == 1;
  }
  static std::string Name(const std::u16string& h) {
    return h == w1 ? "w1" : h == w2 ? "w2" : h == w3 ? "w3" : h == w8 ? "w8" : h == w9 ? "w9" : "?";
  }

  struct Anl {
    uint8_t b[19];
  };
  uint8_t anl_[19] = {};
  CDicProperty prop_;
  std::vector<std::unique_ptr<std::string>> yomi_;
  std::vector<std::unique_ptr<std::u16string>> hyoki_;
  std::vector<std::unique_ptr<Anl>> anls_;
};

TEST_F(LearnTest, ChosenCandidatesMoveToTheFront) {
  ASSERT_EQ("w8* w9*", UserRecord(kR));
  auto set = OpenSet();
  ASSERT_EQ("w8 w9 w1 w2", Candidates(*set, kR));

  // A user word: first in the line-up at once, and first in its record.
  tagDICGET g = Request(kR, w9);
  g.koho = CodeOf(*set, kR, w9);
  ASSERT_EQ(1, set->LrnTango(&g, prop_));
  EXPECT_EQ(g.koho, set->Lineup().Get(0) & 0x3FFFu);
  // A system word is copied in as a learnt word, ahead of the others.
  g = Request(kR, w2);
  g.koho = CodeOf(*set, kR, w2);
  ASSERT_EQ(1, set->LrnTango(&g, prop_));
  EXPECT_EQ("w2 w9 w8 w1", Candidates(*set, kR));
  // Learnt again, it is a user word now.
  g.koho = CodeOf(*set, kR, w8);
  ASSERT_EQ(1, set->LrnTango(&g, prop_));
  g.koho = CodeOf(*set, kR, w2);
  ASSERT_TRUE(IsUserCode(uint16_t(g.koho)));
  ASSERT_EQ(1, set->LrnTango(&g, prop_));
  ASSERT_EQ(1, set->LrnEnd(nullptr));
  EXPECT_EQ("w2* w8* w9*", UserRecord(kR));
}

TEST_F(LearnTest, LearningRefusesWhatItCannotFind) {
  auto set = OpenSet();
  const std::string longYomi(33, '\xB1');
  const struct {
    std::string yomi;
    uint32_t code;
    uint32_t error;
  } cases[] = {
      {kR, 77, DERR_ARG},             // a user code beyond the record
      {kS, 5, DERR_ARG},              // no user record for the reading
      {kR, (1 << 10) | 9, DERR_ARG},  // a system code beyond the record
      {longYomi, 0, DERR_READINGLEN},
  };
  for (const auto& c : cases) {
    tagDICGET g = Request(c.yomi, w1);
    g.koho = c.code;
    dSetLastError(DERR_DUPLICATE);
    EXPECT_EQ(0, set->LrnTango(&g, prop_)) << c.code;
    EXPECT_EQ(c.error, dGetLastError()) << c.code;
  }
  ASSERT_EQ(1, set->LrnEnd(nullptr));
  EXPECT_EQ("w8* w9*", UserRecord(kR));
  EXPECT_EQ("", UserRecord(kS));
}

TEST_F(LearnTest, ConnectionLearningSetsTheRecordsBits) {
  auto set = OpenSet();
  tagDICGET g = Request(kS, w3);
  g.value = 0x25;
  ASSERT_EQ(1, set->LrnTangokan(&g, prop_));
  g = Request(kR, w9);
  g.value = 0x03;
  ASSERT_EQ(1, set->LrnTangokan(&g, prop_));
  g = Request(kNew, w9);
  ASSERT_EQ(1, set->LrnTangokan(&g, prop_)) << "a reading nobody holds";
  ASSERT_EQ(1, set->LrnEnd(nullptr));
  uint8_t bits = 0xFF;
  EXPECT_EQ("w3", UserRecord(kS, &bits)) << "copied in without a learning time";
  EXPECT_EQ(5, bits);
  EXPECT_EQ("w8* w9*", UserRecord(kR, &bits));
  EXPECT_EQ(3, bits);
  EXPECT_EQ("", UserRecord(kNew));
}

TEST_F(LearnTest, AutomaticRegistrationByMode) {
  // After a first and a second occurrence: in the user dictionary, in the store.
  const struct {
    uint32_t mode;
    bool user1, store1, user2, store2;
  } cases[] = {
      {0, false, false, false, false},
      {1, true, false, true, false},
      {2, false, true, false, true},
      {3, false, true, true, false},
      {4, false, false, false, false},
  };
  for (const auto& c : cases) {
    User("u.dic", {});
    const std::string before = qiro_test::ReadFile(Path("u.dic"));
    auto set = OpenSet();
    for (int time = 1; time <= 2; ++time) {
      tagDICGET g = Request(kNew, w9);
      ASSERT_EQ(1, set->AppendWordAuto(&g, prop_, c.mode, nullptr)) << c.mode;
      EXPECT_EQ(time == 1 ? c.store1 : c.store2, InStore(*set, kNew)) << c.mode << " " << time;
      ASSERT_EQ(1, set->LrnEnd(nullptr));
      EXPECT_EQ((time == 1 ? c.user1 : c.user2) ? "w9*" : "", UserRecord(kNew)) << c.mode << " " << time;
      ASSERT_EQ(1, set->LrnStart(nullptr));
    }
    if (c.mode == 2) {
      EXPECT_TRUE(before == qiro_test::ReadFile(Path("u.dic"))) << "the file is not written";
    }
  }
}

TEST_F(LearnTest, AutomaticWordsTheAnalysisCannotDescribe) {
  auto set = OpenSet();
  const uint8_t unreadable[19] = {};
  tagDICGET g = Request(kNew, w9, unreadable);
  ASSERT_EQ(1, set->AppendWordAuto(&g, prop_, 1, nullptr));
  // Invalid readings and written forms are passed over.
  const std::u16string longHyoki(65, u'字');
  tagDICGET bad[] = {Request(std::string(33, '\xB1'), w9), Request(kS, longHyoki), Request("\x01", w9)};
  for (tagDICGET& b : bad) EXPECT_EQ(1, set->AppendWordAuto(&b, prop_, 1, nullptr));
  ASSERT_EQ(1, set->LrnEnd(nullptr));

  {
    UserReader u(*this, "u.dic", kNew);
    ASSERT_NE(nullptr, u.rec);
    const CTangoInfoEdit* e = u.rec->Cont().GetTango(0);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(9u, e->Hinsi().GetHinsiNo(0, 1));
    EXPECT_EQ(0u, e->Hinsi().GetAutoKind());
  }
  EXPECT_EQ("w8* w9*", UserRecord(kR));
  EXPECT_EQ("", UserRecord(kS));
}

TEST_F(LearnTest, ConfirmedStoreWords) {
  // Kept in the store first; then confirmed under a mode.
  const struct {
    uint32_t mode;
    bool user, store;
  } cases[] = {{1, true, false}, {2, false, true}, {3, true, false}, {0, false, false}};
  for (const auto& c : cases) {
    User("u.dic", {});
    auto set = OpenSet();
    tagDICGET g = Request(kNew, w9);
    ASSERT_EQ(1, set->AppendWordAuto(&g, prop_, 2, nullptr));
    ASSERT_TRUE(InStore(*set, kNew));
    // Not in the store, or cannot be (a reading one byte longer than a stored one): nothing happens.
    const std::string full = kNew + std::string(30, '\xB7');
    tagDICGET stored = Request(full, w9);
    ASSERT_EQ(1, set->AppendWordAuto(&stored, prop_, 2, nullptr));
    tagDICGET others[] = {Request(kNew, w8), Request(full + "\xB7", w9)};
    for (tagDICGET& other : others) ASSERT_EQ(1, set->LrnAutoTangoReal(&other, prop_, 1));
    ASSERT_TRUE(InStore(*set, full));
    g = Request(kNew, w9);
    ASSERT_EQ(1, set->LrnAutoTangoReal(&g, prop_, c.mode)) << c.mode;
    EXPECT_EQ(c.store, InStore(*set, kNew)) << c.mode;
    ASSERT_EQ(1, set->LrnEnd(nullptr));
    EXPECT_EQ(c.user ? "w9*" : "", UserRecord(kNew)) << c.mode;
  }
}

TEST_F(LearnTest, DependencyLearningInStoreAndRecord) {
  auto set = OpenSet();
  tagDICGET inStore = Request(kNew, w9);
  ASSERT_EQ(1, set->AppendWordAuto(&inStore, prop_, 2, nullptr));
  // The dependency block: byte 0 kept as given, bytes 1-6 a part of speech.
  uint8_t block[7];
  std::memcpy(block, anl_ + 12, 7);
  block[0] = 0x5A;
  for (const std::string& yomi : {kR, kNew}) {
    std::string r = yomi;
    tagDICGET g{};
    g.yomi = Y(r);
    g.kakari = yomi == kNew ? anl_ + 12 : block;
    ASSERT_EQ(1, set->LrnKakari(&g, 3));
  }
  ASSERT_EQ(1, set->LrnEnd(nullptr));
  ASSERT_EQ(1, set->SetDicOpenMode(kAccessRead));
  ASSERT_EQ(1, set->Open());

  const struct {
    std::string yomi;
    uint16_t key;
    uint32_t status;
    uint8_t first;  // byte 0 of what is delivered
  } cases[] = {{kR, 3, 1, 0x5A}, {kR, 4, 0, 0}, {kNew, 3, 1, anl_[12]}, {kS, 3, 0, 0}};
  for (const auto& c : cases) {
    std::string r = c.yomi;
    uint8_t out[7] = {}, store[19] = {};
    tagDICGET g{};
    g.yomi = Y(r);
    g.kakari = out;
    g.anl = store;
    ASSERT_EQ(1, set->GetKakari(&g, c.key));
    EXPECT_EQ(c.status, g.status) << c.yomi.size() << " " << c.key;
    if (c.status) {
      EXPECT_EQ(c.first, c.yomi == kNew ? store[0] : out[0]) << "the store answers for its words";
    }
  }
}

TEST_F(LearnTest, AFailedPassCloseLosesNothing) {
  auto set = OpenSet();
  tagDICGET g = Request(kR, w1);
  g.koho = CodeOf(*set, kR, w1);
  ASSERT_EQ(1, set->LrnTango(&g, prop_));
  uint8_t data[16];
  for (int i = 0; i < 16; ++i) data[i] = uint8_t(i + 1);
  ASSERT_EQ(1, set->SetAnlLearnData(data, sizeof data));
  const std::string before = qiro_test::ReadFile(Path("u.dic"));
  {
    qiro_test::LocalFiles faults;
    faults.Fail(qiro_test::FileOp::kWrite, 1, EIO);
    EXPECT_EQ(0, set->LrnEnd(nullptr));
  }
  EXPECT_TRUE(before == qiro_test::ReadFile(Path("u.dic")));
  // Ending the pass again stores what it held.
  ASSERT_EQ(1, set->LrnEnd(nullptr));
  EXPECT_EQ("w1* w8* w9*", UserRecord(kR));
  uint8_t out[16] = {};
  {
    auto again = MakeSet({"a.dic"}, "u.dic");
    ASSERT_EQ(1, again->Open());
    ASSERT_EQ(1, again->GetAnlLearnData(out, sizeof out));
    EXPECT_EQ(0, std::memcmp(data, out, sizeof out));
  }

  // A set given up after a failed close leaves the file as it was.
  ASSERT_EQ(1, set->LrnStart(nullptr));
  data[0] = 99;
  ASSERT_EQ(1, set->SetAnlLearnData(data, sizeof data));
  const std::string stored = qiro_test::ReadFile(Path("u.dic"));
  {
    qiro_test::LocalFiles faults;
    faults.Fail(qiro_test::FileOp::kWrite, 1, EIO);
    EXPECT_EQ(0, set->LrnEnd(nullptr));
  }
  set.reset();
  EXPECT_TRUE(stored == qiro_test::ReadFile(Path("u.dic")));
  EXPECT_EQ("w1* w8* w9*", UserRecord(kR));
}

}  // namespace
}  // namespace sets_test
