// Registering, looking up and deleting words of a set: everything lands in the
// user dictionary, whatever the system dictionaries hold.
#include <cstring>
#include <functional>

#include "localfiles.h"
#include "sets_fixture.h"

namespace sets_test {
namespace {

// Drives a CDicSet over one system and one user dictionary through registering, deleting,
// searching and commenting words, checking the result together with the last error. Many tests
// open the set, change it with Append or the set's own calls, then read the user record back with
// UserOrder, because the line-up and the deleted marks there show what a call changed. A test that
// needs other user words writes u.dic again before the set opens it. Where the stored file
// matters, the set is closed first and the record is read through a separate reader.
const std::string kR = "\xB1\xB2";    // held by the system dictionary
const std::string kNew = "\xB3\xB4";  // held by nobody at first
// SetUp puts w1 and w2 under kR in a.dic; w8 and w9 are not there, so they can be found only after
// a test adds them to the user dictionary.
const std::u16string w1 = u"一", w2 = u"二", w8 = u"八", w9 = u"九";

class RegisterTest : public SetsTest {
 protected:
  void SetUp() override {
    System("a.dic", {{kR, {w1, w2}}});
    User("u.dic", {});
  }
  // Uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value: a
  // failed open is reported, but the test goes on with the set.
  std::unique_ptr<CDicSet> OpenSet(const std::string& user = "u.dic") {
    auto set = MakeSet({"a.dic"}, user);
    EXPECT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
    EXPECT_EQ(1, set->Open());
    return set;
  }
  // The result points into strings the fixture owns until the test ends. Each string has its own
  // heap object because the vectors grow: held by value, a short string would move with its
  // characters and leave earlier words dangling.
  tagTANGO Word(const std::string& yomi, const std::u16string& hyoki, uint32_t hinsi = 1, uint32_t kind = 1) {
    yomi_.push_back(std::make_unique<std::string>(yomi));
    hyoki_.push_back(std::make_unique<std::u16string>(hyoki));
    return tagTANGO{Y(*yomi_.back()), hyoki_.back()->data(), hinsi, kind};
  }
  // (result, last error) of a registration. System words are of kind 2, registered ones of kind 1.
  std::pair<int, uint32_t> Append(CDicSet& set, const std::string& yomi, const std::u16string& hyoki) {
    tagTANGO t = Word(yomi, hyoki);
    // Cleared first, so that an error in the returned pair comes from this AppendWord and not from
    // an earlier call.
    dSetLastError(0);
    const int r = set.AppendWord(&t, prop_, 0, nullptr, nullptr, 0);
    return {r, dGetLastError()};
  }
  // The user record of a reading, read again from the file: written forms in
  // the record's order, "-" after a deleted one. Through the set's own user
  // dictionary while the set is open, else through a reader of its own.
  std::string UserOrder(const std::string& yomi, CDicSet* set = nullptr) {
    CDicFileUser own(mng_.get(), 0);
    CDicFileUser* u = set ? set->GetUserDic() : &own;
    if (!set) {
      const std::string path = Path("u.dic");
      own.SetFileName(reinterpret_cast<const unsigned char*>(path.c_str()));
      own.SetOpenMode(kAccessRead);
      EXPECT_EQ(1, own.DicOpen());
    }
    std::string r = yomi, out;
    int status = 0;
    EXPECT_EQ(1, u->GetCont(Y(r), status, 1));
    // With any other status the result stays empty, which the tests read as "no user words at this
    // reading".
    if (status == 1) {
      const CDicContEdit& c = u->GetRecord().Cont();
      const CLineupInfo* order = c.GetLineup();
      for (uint32_t i = 0; i < c.GetCount(); ++i) {
        // The low ten bits of a code are the entry number and kLineupDeleted is a flag beside
        // them, so entry 1 with the flag set prints as "w8-" when entry 1 is w8. Without a line-up
        // the entries count in stored order.
        const uint16_t code = order ? order->Get(i) : uint16_t(i);
        const CTangoInfoEdit* e = c.GetTango(code & 0x3FF);
        if (!out.empty()) out += ' ';
        out += e ? Name(e->GetStoredHyoki()) : "?";
        if (code & kLineupDeleted) out += '-';
      }
    }
    if (!set) own.DicClose();
    return out;
  }
  static std::string Name(const std::u16string& h) {
    return h == w1 ? "w1" : h == w2 ? "w2" : h == w8 ? "w8" : h == w9 ? "w9" : "?";
  }
  // SearchWord's status for a word; flags and count through the out arguments.
  int Status(CDicSet& set, const std::string& yomi, const std::u16string& hyoki, uint32_t hinsi, uint32_t kind,
             uint32_t* count = nullptr, uint8_t* flags = nullptr) {
    tagTANGO t = Word(yomi, hyoki, hinsi, kind);
    uint8_t f[70] = {};
    uint32_t n = 0;
    // Starts at a value no test expects, so a search that leaves it untouched cannot pass for 0,
    // "found".
    int status = -1;
    // The call returns 1 even when the word is not found; the outcome is in status alone.
    EXPECT_EQ(1, set.SearchWord(&t, flags ? flags : f, count ? count : &n, 0, prop_, status));
    return status;
  }

  CDicProperty prop_;
  std::vector<std::unique_ptr<std::string>> yomi_;
  std::vector<std::unique_ptr<std::u16string>> hyoki_;
};

// Each registration goes to the front: w9 then w8 reads "w8 w9". A repeat returns 0 but still
// reorders the record.
TEST_F(RegisterTest, NewWordAgainIsAlreadyRegisteredAndMovesToTheFront) {
  auto set = OpenSet();
  EXPECT_EQ(std::make_pair(1, 0u), Append(*set, kNew, w9));
  EXPECT_EQ(std::make_pair(1, 0u), Append(*set, kNew, w8));
  EXPECT_EQ("w8 w9", UserOrder(kNew, set.get()));
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_DUPLICATE)), Append(*set, kNew, w9));
  EXPECT_EQ("w9 w8", UserOrder(kNew, set.get())) << "the record is refreshed all the same";
  ASSERT_EQ(1, set->Close());
}

// Result 0 does not mean that nothing was written: registering w2, known only to a.dic, reports a
// duplicate and yet puts a copy into the user record.
TEST_F(RegisterTest, SystemWordIsCopiedToTheFrontOfTheUserRecord) {
  auto set = OpenSet();
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_DUPLICATE)), Append(*set, kR, w2));
  EXPECT_EQ("w2", UserOrder(kR, set.get()));
  EXPECT_EQ(std::make_pair(1, 0u), Append(*set, kR, w9));
  EXPECT_EQ("w9 w2", UserOrder(kR, set.get()));
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_DUPLICATE)), Append(*set, kR, w2));
  EXPECT_EQ("w2 w9", UserOrder(kR, set.get())) << "no second copy";
  // Automatic registration (analysis part of speech given) of a known word counts as done.
  tagTANGO t = Word(kR, w2);
  uint8_t anl[19] = {};
  CDicHinsi h;
  ASSERT_EQ(1, h.SetHinsiNo(1));
  ASSERT_EQ(1, h.GetHinsiAnl(anl, 0));
  dSetLastError(0);
  // The same duplicate gave 0 through Append, which passes no mask and a last argument of 0.
  EXPECT_EQ(1, set->AppendWord(&t, prop_, 0, anl, nullptr, 1));
}

TEST_F(RegisterTest, InvalidWordsAreRefused) {
  auto set = OpenSet();
  const std::string longYomi(33, '\xB1');
  const std::u16string longHyoki(65, u'字');
  // Each case breaks one rule only, so the error tells which check refused it.
  const struct {
    std::string yomi;
    std::u16string hyoki;
    uint32_t error;
  } cases[] = {{longYomi, w1, DERR_READINGLEN}, {kR, longHyoki, DERR_WORDLEN}, {kR, u"a\x01", DERR_WORDCTRL}};
  for (const auto& c : cases) {
    EXPECT_EQ(std::make_pair(0, c.error), Append(*set, c.yomi, c.hyoki)) << int(c.error);
  }
  EXPECT_EQ("", UserOrder(kR, set.get()));
}

TEST_F(RegisterTest, OverlongReadingsAreRefusedWithTheirOwnError) {
  auto set = OpenSet();
  const std::string longYomi(33, '\xB1');
  tagTANGO t = Word(longYomi, w1);
  std::string r = longYomi;
  char16_t buf[65] = {};
  tagDICGET g{};
  g.yomi = Y(r);
  g.hyoki = buf;
  tagCMNTPAC pac{};
  pac.kind = 1;
  pac.title[0] = u'注';
  tagCMNTGET cg{};
  CCmntInfo info;
  uint8_t flags[70] = {};
  uint32_t count = 0;
  int status = 0, end = 0;
  // The lambdas capture by reference, so the calls share t, g, pac and the buffers above. The
  // overlong reading reaches them through t or, for the last three, through g.yomi.
  const std::pair<const char*, std::function<int()>> calls[] = {
      {"merge", [&] { return set->MergeWord(&t, prop_, 0, nullptr, nullptr, 0); }},
      {"delete", [&] { return set->DeleteWord(&t, prop_, 0); }},
      {"search", [&] { return set->SearchWord(&t, flags, &count, 0, prop_, status); }},
      {"add comment", [&] { return set->AppendCmnt(&t, &pac, prop_); }},
      {"delete comment", [&] { return set->DeleteCmnt(&t, &pac, prop_); }},
      {"comment", [&] { return set->GetCmnt(&t, 0, &pac, prop_, end); }},
      {"comment info", [&] { return set->SetCmntInfo(&t, info, prop_); }},
      {"comment walk", [&] { return set->GetCmntDataFirst(&g, &cg, prop_, 1); }},
      {"walk", [&] { return set->GetFirst(&g, nullptr, prop_); }},
      {"fetch", [&] { return set->GetByHyokiNo(&g, prop_); }},
  };
  for (const auto& [what, call] : calls) {
    // Preset to a different error, so a call that fails without setting its own is caught.
    dSetLastError(DERR_DUPLICATE);
    EXPECT_EQ(0, call()) << what;
    EXPECT_EQ(uint32_t(DERR_READINGLEN), dGetLastError()) << what;
  }
  ASSERT_EQ(1, set->Close());
  EXPECT_EQ("", UserOrder(kR));
}

TEST_F(RegisterTest, SearchWordStatuses) {
  auto set = OpenSet();
  ASSERT_EQ(1, Append(*set, kNew, w9).first);
  // Statuses: 0 found, 3 known under another part of speech, 4 reading known but not the word, 5
  // reading unknown, 6 word there but of another kind. The kind works as a bit set: 7 accepts the
  // system word w1 (2), while 6 is 2 | 4 and misses the user word w9 (1). 0xFFFFFFFF accepts any
  // part of speech.
  const struct {
    std::string yomi;
    std::u16string hyoki;
    uint32_t hinsi, kind;
    int status;
  } cases[] = {
      {kR, w1, 1, 2, 0},          {kNew, w9, 1, 1, 0},        {kR, w1, 0xFFFFFFFF, 7, 0},
      {kR, w1, 2, 2, 3},          {kR, w1, 0xFFFFFFFF, 4, 6}, {kR, w1, 1, 1, 6},
      {kNew, w9, 1, 6, 6},        {kR, w9, 1, 2, 4},          {kR, w9, 0xFFFFFFFF, 2, 4},
      {"\xB5", w1, 1, 2, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status, Status(*set, c.yomi, c.hyoki, c.hinsi, c.kind)) << Name(c.hyoki) << " " << c.hinsi;
  }
  uint8_t flags[70] = {};
  uint32_t count = 0;
  ASSERT_EQ(0, Status(*set, kR, w2, 0xFFFFFFFF, 2, &count, flags));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(1, flags[0]);
}

// Deleting a user word marks its entry; deleting a system word adds a marked copy to the user
// record, since the copy is what hides it. Afterwards a search answers 4, as for a word never
// held.
TEST_F(RegisterTest, DeleteHidesAndRegisteringAgainRevives) {
  auto set = OpenSet();
  ASSERT_EQ(1, Append(*set, kR, w9).first);
  tagTANGO user = Word(kR, w9), sys = Word(kR, w1), none = Word(kR, w8);
  ASSERT_EQ(1, set->DeleteWord(&user, prop_, 0));
  ASSERT_EQ(1, set->DeleteWord(&sys, prop_, 0));
  EXPECT_EQ("w9- w1-", UserOrder(kR, set.get())) << "a deleted copy hides the system word";
  EXPECT_EQ(4, Status(*set, kR, w9, 1, 1));
  EXPECT_EQ(4, Status(*set, kR, w1, 1, 2));
  EXPECT_EQ(0, Status(*set, kR, w2, 1, 2));
  dSetLastError(0);
  EXPECT_EQ(0, set->DeleteWord(&none, prop_, 0));
  EXPECT_EQ(uint32_t(DERR_NOTFOUND), dGetLastError());
  EXPECT_EQ(0, set->DeleteWord(&sys, prop_, 0)) << "already hidden";

  // Both come back, each as a revival (result 1), and at the front.
  EXPECT_EQ(std::make_pair(1, uint32_t(DERR_DUPLICATE)), Append(*set, kR, w1));
  // The revived copy answers to kind 1: w1 is now a user word, though it began as a system one.
  EXPECT_EQ(0, Status(*set, kR, w1, 1, 1));
  EXPECT_EQ(std::make_pair(1, uint32_t(DERR_DUPLICATE)), Append(*set, kR, w9));
  EXPECT_EQ("w9 w1", UserOrder(kR, set.get()));
  // A live word gives 0 and a revived one gave 1, both with DERR_DUPLICATE, so only the result
  // tells them apart.
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_DUPLICATE)), Append(*set, kR, w9));
  ASSERT_EQ(1, set->Close());
}

TEST_F(RegisterTest, RevivingADeletedEntryRevivesTheUserEntriesOfItsRun) {
  // u.dic at kR: w8, w9 and a twin of w8, in that order; both w8 deleted. In the
  // line-up the twin joins w8's run, past w9.
  User("u.dic", {{kR, w9, true}, {kR, w8, true}});
  {
    // The record is edited directly because registering a known word makes no second entry, so the
    // twin cannot come about through the set.
    auto u = OpenUser("u.dic");
    std::string r = kR;
    int status = 0;
    ASSERT_EQ(1, u->GetCont(Y(r), status, 1));
    ASSERT_EQ(1, status);
    CDicRecord& rec = u->GetRecord();
    // Entries are numbered in the order of the list above, w9 0 and w8 1, while the line-up shows
    // the later one first.
    const CTangoInfoEdit* w8Entry = rec.Cont().GetTango(1);
    ASSERT_NE(nullptr, w8Entry);
    CTangoInfoEdit twin;
    ASSERT_EQ(1, twin.Copy(*w8Entry));
    ASSERT_EQ(1, rec.SetTangoInfo(twin));
    // The twin becomes entry 2 and takes place 2 of the line-up, behind w9.
    ASSERT_EQ(1, rec.SetLineupInfo(2, 2));
    // SetDeleted takes entry numbers, not places: place 1 of the line-up is w9, which stays live.
    ASSERT_EQ(1, rec.Cont().SetDeleted(1));
    ASSERT_EQ(1, rec.Cont().SetDeleted(2));
    ASSERT_EQ(1, u->WriteRecord(Y(r)));
    ASSERT_EQ(1, u->DicClose());
  }
  ASSERT_EQ("w8- w9 w8-", UserOrder(kR));
  auto set = OpenSet();
  using Walk = std::vector<std::pair<std::u16string, uint32_t>>;
  // A system candidate's code is 1024 plus its entry number, so w1 is 1024 and w2 is 1025; a user
  // candidate's code is the entry number itself.
  EXPECT_EQ((Walk{{w9, 0}, {w1, 1024}, {w2, 1025}}), WalkCandidates(*set, prop_, kR));
  EXPECT_EQ(std::make_pair(1, uint32_t(DERR_DUPLICATE)), Append(*set, kR, w8));
  EXPECT_EQ((Walk{{w8, 1}, {w9, 0}, {w1, 1024}, {w2, 1025}}), WalkCandidates(*set, prop_, kR))
      << "the run comes back once, at the front";
  ASSERT_EQ(1, set->Close());
  // Both w8 entries are live again in the file, though the walk showed only entry 1 for the two.
  EXPECT_EQ("w8 w9 w8", UserOrder(kR));
}

TEST_F(RegisterTest, AWordOfSeveralPartsOfSpeechKeepsTheOneRegistered) {
  // A user word of parts of speech 2, 3 and 4 in one entry, registered again under 3.
  auto set = OpenSet();
  uint8_t anl[19] = {};
  for (uint32_t no : {2u, 3u, 4u}) {
    uint8_t one[19] = {};
    CDicHinsi h;
    ASSERT_EQ(1, h.SetHinsiNo(no));
    ASSERT_EQ(1, h.GetHinsiAnl(one, 0));
    // Joins the masks of the three parts of speech into one, so that a single entry carries them
    // all.
    for (int i = 0; i < 19; ++i) anl[i] |= one[i];
  }
  tagTANGO t = Word(kNew, w8, 2);
  ASSERT_EQ(1, set->AppendWord(&t, prop_, 0, anl, nullptr, 0));
  for (uint32_t no : {2u, 3u, 4u}) ASSERT_EQ(0, Status(*set, kNew, w8, no, 1)) << no;
  t = Word(kNew, w8, 3);
  dSetLastError(0);
  // Reported as a duplicate, yet the entry is narrowed to part of speech 3, as the reopened set
  // shows.
  EXPECT_EQ(0, set->AppendWord(&t, prop_, 0, nullptr, nullptr, 0));
  EXPECT_EQ(uint32_t(DERR_DUPLICATE), dGetLastError());
  ASSERT_EQ(1, set->Close());
  auto again = OpenSet();
  const int want[] = {3, 0, 3};  // under 2, 3 and 4: only 3 is left
  for (uint32_t no : {2u, 3u, 4u}) EXPECT_EQ(want[no - 2], Status(*again, kNew, w8, no, 1)) << no;
}

// Registering or deleting a system word needs a new entry in the user record, so both fail with
// DERR_LIMIT when it is full.
TEST_F(RegisterTest, AFullUserRecordTakesNoCopy) {
  User("u.dic", FullRecord(kR));
  auto set = OpenSet();
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_LIMIT)), Append(*set, kR, w1));
  tagTANGO sys = Word(kR, w1);
  dSetLastError(0);
  EXPECT_EQ(0, set->DeleteWord(&sys, prop_, 0));
  EXPECT_EQ(uint32_t(DERR_LIMIT), dGetLastError());
  EXPECT_EQ(0, Status(*set, kR, w1, 1, 2)) << "nothing was hidden";
}

TEST_F(RegisterTest, AFailedWriteLosesNothing) {
  User("u.dic", {{kR, w9, true}, {kR, w8, true}});
  auto set = OpenSet();
  tagTANGO sys = Word(kR, w1);
  for (int what = 0; what < 2; ++what) {
    // Read anew in each round, because the kNew writes at the end of the first round change the
    // file.
    const std::string before = qiro_test::ReadFile(Path("u.dic"));
    {
      // Lives only in this block, so the injected write error is gone before the next Append.
      qiro_test::LocalFiles faults;
      faults.Fail(qiro_test::FileOp::kWrite, 1, EIO);
      EXPECT_EQ(0, what == 0 ? Append(*set, kR, w2).first : set->DeleteWord(&sys, prop_, 0)) << what;
    }
    EXPECT_TRUE(before == qiro_test::ReadFile(Path("u.dic"))) << what;
    // Nothing of the failed edit is stored by a later, unrelated write.
    ASSERT_EQ(1, Append(*set, kNew, w9).first) << what;
    EXPECT_EQ("w8 w9", UserOrder(kR, set.get())) << what;
    tagTANGO added = Word(kNew, w9);
    // Removed so that the next round's Append returns 1 by reviving it; a still live w9 would
    // return 0 as a duplicate.
    ASSERT_EQ(1, set->DeleteWord(&added, prop_, 0));
  }
  ASSERT_EQ(1, set->Close());
  EXPECT_EQ("w8 w9", UserOrder(kR));
}

TEST_F(RegisterTest, ForwardsNeedAUserDictionary) {
  auto set = MakeSet({"a.dic"}, "");
  ASSERT_EQ(1, set->Open());
  uint32_t next = 0, percent = 0;
  int more = 0;
  dSetLastError(0);
  EXPECT_EQ(0, set->GabCollect(0, &next, more));
  EXPECT_EQ(uint32_t(DERR_USERDIC), dGetLastError());
  dSetLastError(0);
  EXPECT_EQ(0, set->ExtendBlock(0, &next, &percent, more));
  EXPECT_EQ(uint32_t(DERR_USERDIC), dGetLastError());
  uint8_t anl[8];
  // Filled with a non-zero byte, so the zeros checked below must have been written by the call,
  // which succeeds even without a user dictionary.
  std::memset(anl, 0xEE, sizeof anl);
  EXPECT_EQ(1, set->GetAnlLearnData(anl, sizeof anl));
  EXPECT_EQ(std::string(8, '\0'), std::string(reinterpret_cast<char*>(anl), sizeof anl));
}

TEST_F(RegisterTest, AnalysisLearningDataRoundTrips) {
  auto set = OpenSet();
  uint8_t in[16], out[16] = {};
  // Gives 1, 8, 15 up to 106: all different and none zero, so a lost or shifted byte shows against
  // the zeroed out buffer.
  for (int i = 0; i < 16; ++i) in[i] = uint8_t(i * 7 + 1);
  ASSERT_EQ(1, set->LrnStart(nullptr));
  ASSERT_EQ(1, set->SetAnlLearnData(in, sizeof in));
  ASSERT_EQ(1, set->LrnEnd(nullptr));
  // The first set is still open, so the data must be readable without waiting for its Close.
  auto again = OpenSet();
  ASSERT_EQ(1, again->GetAnlLearnData(out, sizeof out));
  EXPECT_EQ(0, std::memcmp(in, out, sizeof in));
}

TEST_F(RegisterTest, CommentsOfSystemWordsGoToAUserCopy) {
  auto set = OpenSet();
  ASSERT_EQ(1, Append(*set, kR, w8).first);
  tagTANGO sys = Word(kR, w1), other = Word(kR, w2), none = Word(kR, w9);
  tagCMNTPAC pac{};
  pac.kind = 1;
  const std::u16string title = u"注意";
  // copy() writes no terminator; the zeroed pac supplies it.
  title.copy(pac.title, title.size());
  ASSERT_EQ(1, set->AppendCmnt(&sys, &pac, prop_));
  EXPECT_EQ("w8 w1", UserOrder(kR, set.get())) << "the copy comes last";

  tagCMNTPAC got{};
  int end = -1;
  ASSERT_EQ(1, set->GetCmnt(&sys, 0, &got, prop_, end));
  EXPECT_EQ(0, end);
  EXPECT_EQ(title, std::u16string(got.title));
  // Asking past the last comment succeeds and sets end to 1. With no comment left at all, index 0
  // fails with DERR_NOTFOUND instead, as the end of this test shows.
  ASSERT_EQ(1, set->GetCmnt(&sys, 1, &got, prop_, end));
  EXPECT_EQ(1, end) << "the walk is over";

  const struct {
    tagTANGO* word;
    uint32_t error;
  } refused[] = {{&other, DERR_SYSCOMMENT}, {&none, DERR_NOTFOUND}};
  // w2 is known only to the system dictionary, with no user copy to hold a comment; w9 is known to
  // neither dictionary.
  for (const auto& c : refused) {
    dSetLastError(0);
    EXPECT_EQ(0, set->DeleteCmnt(c.word, &pac, prop_));
    EXPECT_EQ(c.error, dGetLastError());
  }
  ASSERT_EQ(1, set->DeleteCmnt(&sys, &pac, prop_));
  dSetLastError(0);
  EXPECT_EQ(0, set->GetCmnt(&sys, 0, &got, prop_, end));
  EXPECT_EQ(uint32_t(DERR_NOTFOUND), dGetLastError());
}

TEST_F(RegisterTest, CommentsOfAWordKnownByAnOkuriganaVariant) {
  // 書込 with okurigana: written 書 under the settings' notation, 書込 as its first variant.
  const std::u16string kaki = u"書込";
  {
    auto u = OpenUser("u.dic");
    tagTANGO t = Word(kR, kaki);
    CTangoInfoEdit e;
    ASSERT_EQ(1, e.SetTangoInfo(&t));
    ASSERT_EQ(1, e.SetOkuri(0x80 | 0x20 | 0x01, 0xC0));
    ASSERT_EQ(1, u->AppendWord(t.yomi, e, tagHYOKIMODE{}, 0));
    ASSERT_EQ(1, u->DicClose());
  }
  auto set = OpenSet();
  tagTANGO t = Word(kR, kaki);
  ASSERT_EQ(4, Status(*set, kR, kaki, 1, 1)) << "not found under the settings' notation";
  tagCMNTPAC pac{};
  pac.kind = 1;
  pac.title[0] = u'注';
  ASSERT_EQ(1, set->AppendCmnt(&t, &pac, prop_));
  // The comment is added and deleted under prop_ but read under okuriMode 3, so both settings must
  // lead to the same entry.
  CDicProperty three;
  tagHYOKIMODE hm = three.GetHyokiMode();
  hm.okuriMode = 3;
  three.SetHyokiMode(hm);
  tagCMNTPAC got{};
  int end = -1;
  ASSERT_EQ(1, set->GetCmnt(&t, 0, &got, three, end));
  EXPECT_EQ(u'注', got.title[0]);
  ASSERT_EQ(1, set->DeleteCmnt(&t, &pac, prop_));
  dSetLastError(0);
  EXPECT_EQ(0, set->GetCmnt(&t, 0, &got, three, end));
  EXPECT_EQ(uint32_t(DERR_NOTFOUND), dGetLastError());
  ASSERT_EQ(1, set->Close());
}

TEST_F(RegisterTest, CommentWalkOverTheLineup) {
  auto set = OpenSet();
  tagTANGO sys = Word(kR, w2);
  tagCMNTPAC pac{};
  pac.kind = 1;
  pac.title[0] = u'注';
  ASSERT_EQ(1, set->AppendCmnt(&sys, &pac, prop_));
  std::string r = kR;
  tagDICGET g{};
  g.yomi = Y(r);
  const struct {
    uint16_t code;  // the user copy of w2, and w1 of the system dictionary
    uint32_t status;
  } cases[] = {{0, 1}, {1024, 0}, {999, 0}};
  // Entry 0 is the copy that AppendCmnt made and the only user entry, so 999 names none. The call
  // still returns 1 there, and only g.status tells whether a comment was delivered.
  for (const auto& c : cases) {
    g.koho = c.code;
    tagCMNTGET cg{};
    ASSERT_EQ(1, set->GetCmntDataFirst(&g, &cg, prop_, 1)) << c.code;
    EXPECT_EQ(c.status, g.status) << c.code;
    if (c.status) {
      EXPECT_EQ(u'注', cg.title[0]);
    }
  }
}

}  // namespace
}  // namespace sets_test
