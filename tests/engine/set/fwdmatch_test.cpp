// Forward-match sets: members made of forward-match files, the learning
// dictionary found by its file name, and comments, learning and removal over
// the candidate line-up of a reading.
#include <cerrno>
#include <cstring>
#include <functional>

#include "localfiles.h"
#include "manager/dicmng.h"
#include "set/dicsetfwd.h"
#include "storage/blockinfo.h"
#include "storage/dicbytes.h"
#include "sets_fixture.h"

namespace sets_test {
namespace {

const std::string kR = "\xB1\xB2";  // two words in the system dictionary
const std::string kM = "\xB3\xB4";  // one word of parts of speech 1 and 14
const std::string kNew = "\xB5";    // held by nobody
const std::u16string w1 = u"一", w2 = u"二", wm = u"三", w9 = u"九";
constexpr uint32_t kAny = 0xFFFFFFFFu;

class FwdMatchTest : public SetsTest {
 protected:
  void SetUp() override {
    qiro_test::DicBuildOptions opt;
    opt.kindFlags = kKindFlagsFwdMatch;
    System("s.fwd", {{kR, {w1, w2}}, {kM, {wm}, 2, {0x00, 17}}}, opt);
    User("u.dar", {});
  }
  std::unique_ptr<CDicSetFwdMatch> OpenSet(const std::string& user = "u.dar", uint32_t mode = kAccessReadWrite) {
    auto set = std::make_unique<CDicSetFwdMatch>(mng_.get(), 0);
    const std::string sys = Path("s.fwd"), u = user.empty() ? "" : Path(user);
    const char* names[] = {sys.c_str(), nullptr};
    const int use[] = {1, 0};
    EXPECT_EQ(1, set->SetSystemDic(names, use, "", ""));
    EXPECT_EQ(1, set->SetUserDic(u.c_str(), ""));
    EXPECT_EQ(1, set->SetDicOpenMode(mode));
    EXPECT_EQ(1, set->Open());
    return set;
  }
  tagTANGO Word(const std::string& yomi, const std::u16string& hyoki, uint32_t hinsi = kAny) {
    yomi_.push_back(std::make_unique<std::string>(yomi));
    hyoki_.push_back(std::make_unique<std::u16string>(hyoki));
    return tagTANGO{Y(*yomi_.back()), hyoki_.back()->data(), hinsi, 1};
  }
  // (result, last error) of learning or removing a word.
  std::pair<int, uint32_t> Learn(CDicSetFwdMatch& set, const std::string& yomi, const std::u16string& hyoki,
                                 uint32_t hinsi = kAny) {
    tagTANGO t = Word(yomi, hyoki, hinsi);
    dSetLastError(0);
    const int r = set.LrnFwdMatch(&t, prop_);
    return {r, dGetLastError()};
  }
  std::pair<int, uint32_t> Remove(CDicSetFwdMatch& set, const std::string& yomi, const std::u16string& hyoki,
                                  uint32_t hinsi = kAny) {
    tagTANGO t = Word(yomi, hyoki, hinsi);
    dSetLastError(0);
    const int r = set.DeleteTangoFwdMatch(&t, prop_);
    return {r, dGetLastError()};
  }
  // The user record of a reading in its stored order: "w1/1,14", with "-"
  // after a deleted entry, and the learning times through `times`.
  std::string UserRecord(CDicSet& set, const std::string& yomi, std::vector<uint32_t>* times = nullptr) {
    CDicFileUser* u = set.GetUserDic();
    std::string r = yomi, out;
    int status = 0;
    EXPECT_EQ(1, u->GetCont(Y(r), status, 1));
    if (status != 1) return out;
    const CDicContEdit& c = u->GetRecord().Cont();
    const CLineupInfo* order = c.GetLineup();
    for (uint32_t i = 0; i < c.GetCount(); ++i) {
      const uint16_t code = order ? order->Get(i) : uint16_t(i);
      const CTangoInfoEdit* e = c.GetTango(code & 0x3FF);
      if (e == nullptr) return "?";
      const std::u16string& h = e->GetStoredHyoki();
      if (!out.empty()) out += ' ';
      out += h == w1 ? "w1" : h == w2 ? "w2" : h == wm ? "wm" : "?";
      for (uint32_t k = 0; k < e->Hinsi().GetHinsiCtr(1); ++k)
        out += (k ? "," : "/") + std::to_string(e->Hinsi().GetHinsiNo(k, 1));
      if (code & kLineupDeleted) out += '-';
      if (times) times->push_back(e->GetTime());
    }
    return out;
  }

  // A manager whose forward-match set n is made of s.fwd and user (by name).
  std::unique_ptr<CDicManager> Manager(uint32_t n, const std::string& user) {
    auto m = std::make_unique<CDicManager>(mng_.get(), 0);
    EXPECT_EQ(1, m->Init(u"someone", nullptr, nullptr));
    std::string u = Path(user), sys = Path("s.fwd");
    tagDICFILESET fs{};
    fs.setNo = n;
    fs.user = u.data();
    fs.sys[0] = sys.data();
    fs.use[0] = 1;
    EXPECT_EQ(1, m->SetFwdMatchDic(&fs));
    return m;
  }

  // The words that the manager's prefix walk of forward-match set 0 hands out
  // for key, in order: the written form, "*" after it when the word carries a
  // comment; "!" last when a step fails.
  static std::vector<std::u16string> PrefixWalk(CDicManager& m, std::string key) {
    std::vector<std::u16string> seen;
    uint32_t mode = 0;
    for (int step = 0; step < 20; ++step) {
      uint8_t yomi[40] = {};
      char16_t hyoki[70] = {};
      tagTANGO out{yomi, hyoki, 0, 0};
      uint32_t count = 0, found = 9, status = 9;
      if (!m.SearchFwdMatchDic(0, &out, Y(key), mode, &count, &found, 0, &status)) {
        seen.push_back(u"!");
        break;
      }
      if (status == 0xFFFFFFFFu) break;
      mode = status == 0 ? 2 : 1;
      if (status == 0) seen.push_back(hyoki + std::u16string(found ? u"*" : u""));
    }
    return seen;
  }

  CDicProperty prop_;
  std::vector<std::unique_ptr<std::string>> yomi_;
  std::vector<std::unique_ptr<std::u16string>> hyoki_;
};

TEST_F(FwdMatchTest, MembersAreForwardMatchFilesAndTheUserSlotIsInUse) {
  CDicSetFwdMatch set(mng_.get(), 0);
  const char* names[] = {"/d/a", "", "/d/b", nullptr};
  const int use[] = {1, 1, 1};
  EXPECT_EQ(1, set.SetSystemDic(names, use, "", ""));
  EXPECT_NE(nullptr, dynamic_cast<CDicFileFwdMatch*>(set.GetDic(0)));
  EXPECT_EQ(nullptr, set.GetDic(1)) << "the list ends at the empty name";
  EXPECT_EQ(0xFFFFFFFFu, set.GetUse(kUserSlot));
  ASSERT_EQ(1, set.SetUserDic("/d/u.dar", ""));
  EXPECT_NE(nullptr, dynamic_cast<CDicFileUserFwdMatch*>(set.GetDic(kUserSlot)));
  ASSERT_EQ(1, set.SetUserDic("", ""));
  EXPECT_EQ(1u, set.IsNullUser());
  const char* none[] = {nullptr};
  EXPECT_EQ(0, set.SetSystemDic(none, use, "", ""));
}

TEST_F(FwdMatchTest, TheLearningDictionaryIsFoundByTheEndOfItsName) {
  const struct {
    const char* user;
    const char* sys1;  // second system member (the first is "/d/a")
    int use1;
    uint32_t slot;
  } cases[] = {
      {"/d/user.dic", nullptr, 0, kNoUserDar},
      {"/d/fwdQIROAR.DAR", nullptr, 0, kUserSlot},
      {"/d/fwdqiroar.dar", nullptr, 0, kUserSlot},  // any case
      {"QiRoAr.DaR", nullptr, 0, kUserSlot},        // exactly the ten characters
      {"AR.DAR", nullptr, 0, kNoUserDar},           // shorter than the suffix
      {"/d/QIROAR.DAR.bak", nullptr, 0, kNoUserDar},
      {"/d/uQIROAR.DAR", "/d/sQIROAR.DAR", 1, 1},   // the first slot wins
      {"/d/uQIROAR.DAR", "/d/sQIROAR.DAR", 0, kUserSlot},  // a member not in use is passed over
      {"", "/d/sqiroar.dar", 1, 1},
      {"", nullptr, 0, kNoUserDar},
  };
  for (const auto& c : cases) {
    CDicSetFwdMatch set(mng_.get(), 0);
    const char* names[] = {"/d/a", c.sys1, nullptr};
    const int use[] = {1, c.use1, 0};
    ASSERT_EQ(1, set.SetSystemDic(names, use, "", ""));
    ASSERT_EQ(1, set.SetUserDic(c.user, ""));
    EXPECT_EQ(c.slot, set.GetUserDarNo()) << c.user << " " << (c.sys1 ? c.sys1 : "-");
  }
}

TEST_F(FwdMatchTest, LearningCopiesASystemWordThenMovesItToTheFront) {
  auto set = OpenSet();
  EXPECT_EQ(std::make_pair(1, 0u), Learn(*set, kR, w2));
  EXPECT_EQ("w2/1", UserRecord(*set, kR));
  EXPECT_EQ(std::make_pair(1, 0u), Learn(*set, kR, w1, 1));
  EXPECT_EQ("w1/1 w2/1", UserRecord(*set, kR));
  std::vector<uint32_t> before;
  UserRecord(*set, kR, &before);
  EXPECT_EQ(std::make_pair(1, 0u), Learn(*set, kR, w2));
  std::vector<uint32_t> after;
  EXPECT_EQ("w2/1 w1/1", UserRecord(*set, kR, &after)) << "no second copy";
  ASSERT_EQ(2u, after.size());
  EXPECT_GT(after[0], before[1]) << "learning again renews the time";
  // The set's own line-up follows: the learnt words come first, in learnt order.
  tagTANGO t = Word(kR, w1);
  ASSERT_EQ(1, set->GetCont(t.yomi, prop_, 0, 1));
  EXPECT_EQ("u:0+ s0:1 u:1+ s0:0", Describe(set->Lineup()));
  ASSERT_EQ(1, set->Close());
}

TEST_F(FwdMatchTest, LearningOnlyEverWritesTheChosenWord) {
  auto set = OpenSet();
  const std::string before = qiro_test::ReadFile(Path("u.dar"));
  const struct {
    std::string yomi;
    std::u16string hyoki;
    uint32_t hinsi;
    uint32_t error;
  } cases[] = {
      {kR, w9, kAny, DERR_NOTFOUND},   // the reading is there, the word is not
      {kR, w1, 14, DERR_NOTFOUND},     // the word is, but not under that part of speech
      {kNew, w1, kAny, DERR_NOTFOUND}, // no member holds the reading
      {std::string(33, '\xB1'), w1, kAny, DERR_READINGLEN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::make_pair(0, c.error), Learn(*set, c.yomi, c.hyoki, c.hinsi)) << c.yomi.size();
    EXPECT_EQ(std::make_pair(0, c.error), Remove(*set, c.yomi, c.hyoki, c.hinsi)) << c.yomi.size();
  }
  EXPECT_TRUE(before == qiro_test::ReadFile(Path("u.dar")));
  ASSERT_EQ(1, set->Close());

  auto noUser = OpenSet("", kAccessRead);
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_USERDIC)), Learn(*noUser, kR, w1));
}

TEST_F(FwdMatchTest, RemovingOnePartOfSpeechKeepsTheOther) {
  auto set = OpenSet();
  EXPECT_EQ(std::make_pair(1, 0u), Remove(*set, kM, wm, 14));
  EXPECT_EQ("wm/1", UserRecord(*set, kM)) << "a user copy without part of speech 14";
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_NOTFOUND)), Learn(*set, kM, wm, 14));
  EXPECT_EQ(std::make_pair(1, 0u), Learn(*set, kM, wm, 1));
  // A word of one part of speech is hidden whole, and then is no candidate.
  EXPECT_EQ(std::make_pair(1, 0u), Remove(*set, kR, w1));
  EXPECT_EQ("w1/1-", UserRecord(*set, kR));
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_NOTFOUND)), Remove(*set, kR, w1));
  // A learnt user word is deleted in place.
  EXPECT_EQ(std::make_pair(1, 0u), Learn(*set, kR, w2));
  EXPECT_EQ(std::make_pair(1, 0u), Remove(*set, kR, w2));
  EXPECT_EQ("w2/1- w1/1-", UserRecord(*set, kR));
  ASSERT_EQ(1, set->Close());
}

TEST_F(FwdMatchTest, CommentsOfTheWordUnderAnyPartOfSpeech) {
  auto set = OpenSet();
  tagCMNTPAC pac{};
  pac.kind = 255;
  std::u16string line = u"注";
  std::memcpy(pac.lines[0], line.data(), line.size() * 2);
  pac.count = 1;
  tagTANGO t = Word(kR, w1, 1);
  ASSERT_EQ(1, set->AppendCmnt(&t, &pac, prop_));
  const struct {
    std::u16string hyoki;
    uint32_t hinsi, index;
    int result, more;  // more: after a result of 1
  } cases[] = {
      {w1, 1, 0, 1, 0},   // the comment
      {w1, 14, 0, 1, 0},  // the part of speech is not asked
      {w1, 1, 1, 1, 1},   // nothing further
      {w2, 1, 0, 0, 0},   // no comment at all
      {w2, 1, 1, 1, 1},
      {w9, 1, 0, 0, 0},   // no such word
  };
  for (const auto& c : cases) {
    tagTANGO q = Word(kR, c.hyoki, c.hinsi);
    tagCMNTPAC out{};
    int more = 0;
    dSetLastError(0);
    EXPECT_EQ(c.result, set->GetCmnt(&q, c.index, &out, prop_, more)) << c.hinsi << " " << c.index;
    if (c.result == 0) {
      EXPECT_EQ(uint32_t(DERR_NOTFOUND), dGetLastError());
      continue;
    }
    EXPECT_EQ(c.more, more) << c.hinsi << " " << c.index;
    if (!c.more) {
      EXPECT_EQ(line, std::u16string(out.lines[0]));
    }
  }
  ASSERT_EQ(1, set->Close());
}

TEST_F(FwdMatchTest, AFailedWriteLearnsNothing) {
  auto set = OpenSet();
  ASSERT_EQ(std::make_pair(1, 0u), Learn(*set, kR, w2));
  ASSERT_EQ(std::make_pair(1, 0u), Learn(*set, kR, w1));
  // Copying a system word and moving a user word to the front, each with a failing
  // write; the call answers with the write's error.
  const struct {
    int err;
    uint32_t error;
  } faults[] = {{EIO, DERR_ARG}, {ENOSPC, DERR_DISKFULL}};
  for (const auto& f : faults) {
    for (const std::string& y : {kM, kR}) {
      const std::string before = qiro_test::ReadFile(Path("u.dar"));
      {
        qiro_test::LocalFiles local;
        local.Fail(qiro_test::FileOp::kWrite, 1, f.err);
        EXPECT_EQ(std::make_pair(0, f.error), Learn(*set, y, y == kM ? wm : w2)) << y.size() << " " << f.err;
      }
      EXPECT_TRUE(before == qiro_test::ReadFile(Path("u.dar"))) << y.size();
      // A later write stores nothing of the failed one.
      ASSERT_EQ(std::make_pair(1, 0u), Learn(*set, kR, w1));
      EXPECT_EQ("w1/1 w2/1", UserRecord(*set, kR));
      EXPECT_EQ("", UserRecord(*set, kM));
    }
  }
  ASSERT_EQ(1, set->Close());
}

// Set 1's forward-match set follows names that another process put into the
// shared settings; a set that cannot be made again keeps the one it has.
TEST_F(FwdMatchTest, SharedNamesRemakeSetOnesForwardMatchSet) {
  auto m = Manager(1, "u.dar");
  ASSERT_NE(nullptr, m->Property().Block());
  ASSERT_EQ(1, m->SetShareDic(1, nullptr));
  auto firstName = [&] {
    const CDicFile* f = m->GetFwdSet(1) ? m->GetFwdSet(1)->GetDic(0) : nullptr;
    return f ? std::string(reinterpret_cast<const char*>(f->GetFileName())) : std::string("-");
  };
  EXPECT_EQ(Path("s.fwd"), firstName());

  // The first system name of set 1's forward-match record in the block.
  uint8_t* name = m->Property().Block() + 30888 + 3088 + 261;
  const std::string b = Path("b.fwd");
  std::memset(name, 0, 261);
  std::memcpy(name, b.c_str(), b.size());
  ASSERT_EQ(1, m->CheckSharedDic());
  EXPECT_EQ(b, firstName());
  EXPECT_EQ(nullptr, m->GetFwdSet(0));
  name[0] = 0;
  ASSERT_EQ(1, m->CheckSharedDic());
  EXPECT_EQ(b, firstName()) << "no system name: the set stays";

  // Configuring keeps a set only when it has a system dictionary, and still answers 1.
  std::string user = Path("u.dar");
  tagDICFILESET fs{};
  fs.setNo = 1;
  fs.user = user.data();
  EXPECT_EQ(1, m->SetFwdMatchDic(&fs));
  EXPECT_EQ(nullptr, m->GetFwdSet(1));
}

// The manager's prefix walk over a forward-match set marks a word that
// carries a comment.
TEST_F(FwdMatchTest, ThePrefixWalkMarksWordsWithComments) {
  auto m = Manager(0, "u.dar");
  CDicSetFwdMatch* set = m->GetFwdSet(0);
  ASSERT_NE(nullptr, set);
  ASSERT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
  ASSERT_EQ(1, set->Open());
  tagCMNTPAC pac{};
  pac.kind = 255;
  pac.title[0] = u'注';
  tagTANGO t = Word(kR, w2, 1);
  ASSERT_EQ(1, set->AppendCmnt(&t, &pac, m->Property()));
  ASSERT_EQ(1, set->Close());

  EXPECT_EQ((std::vector<std::u16string>{w1, w2 + u"*"}), PrefixWalk(*m, "\xB1"));
}

// A learning dictionary holding a user copy of a system word in block 351 of
// its initial block index, as the forward-match fuzz target found it: then
// the first key byte of block 358 from 0xB4 to 0x2D, below block 357's key.
// Whatever the file holds, a removal that answers 1 is seen by the next walk,
// whatever was walked before it; with the damaged index every call of the set
// fails as the learning dictionary's open does.
TEST_F(FwdMatchTest, ARemovalIsSeenByTheNextWalkWhateverTheIndexHolds) {
  {
    auto set = OpenSet();
    ASSERT_EQ(std::make_pair(1, 0u), Learn(*set, kR, w2));
    ASSERT_EQ(1, set->Close());
  }
  const std::string learnt = qiro_test::ReadFile(Path("u.dar"));
  const uint32_t index = GetBE32(reinterpret_cast<const uint8_t*>(&learnt[kDicHeaderOffset + 128 + 8 * TBL_BLOCKINFO]));
  const uint32_t key357 = index + kBlockEntrySize * 357, key358 = index + kBlockEntrySize * 358;
  ASSERT_EQ('\xB4', learnt[key358]);
  const struct {
    const char* name;
    std::function<void(std::string&)> patch;
    bool sound;
  } rows[] = {
      {"as written", [](auto&) {}, true},
      {"key 358 repeats key 357", [&](auto& b) { b.replace(key358, kBlockKeySize, b.substr(key357, kBlockKeySize)); },
       true},
      {"key 358 below key 357", [&](auto& b) { b[key358] = 0x2D; }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string b = learnt;
    row.patch(b);
    ASSERT_TRUE(qiro_test::WriteFile(Path("u.dar"), b));
    CDicManager m(mng_.get(), 0);
    ASSERT_EQ(1, m.Init(u"someone", nullptr, nullptr));
    std::string u = Path("u.dar"), sys = Path("s.fwd");
    tagDICFILESET fs{};
    fs.user = u.data();
    fs.sys[0] = sys.data();
    fs.use[0] = 1;
    ASSERT_EQ(1, m.SetFwdMatchDic(&fs));
    tagTANGO t = Word(kR, w2);
    if (!row.sound) {
      EXPECT_EQ(std::vector<std::u16string>{u"!"}, PrefixWalk(m, "\xB1"));
      dSetLastError(0);
      EXPECT_EQ(0, m.DelWordFwdMatchDic(0, &t));
      EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
      EXPECT_EQ(std::vector<std::u16string>{u"!"}, PrefixWalk(m, kR));
      continue;
    }
    // A walk of a shorter key first, as a host types.
    EXPECT_EQ((std::vector<std::u16string>{w2, w1}), PrefixWalk(m, "\xB1"));
    ASSERT_EQ(1, m.DelWordFwdMatchDic(0, &t));
    EXPECT_EQ(std::vector<std::u16string>{w1}, PrefixWalk(m, kR));
    EXPECT_EQ(std::vector<std::u16string>{w1}, PrefixWalk(m, "\xB1"));
    m.CloseFwdMatchDic();
  }
}

}  // namespace
}  // namespace sets_test
