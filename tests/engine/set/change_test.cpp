// Changing words of a set, hiding system words behind deleted user copies, and
// attaching co-occurrence pairs and category data to words of any member.
#include <cstring>
#include <functional>

#include "localfiles.h"
#include "sets_fixture.h"

namespace sets_test {
namespace {

const std::string kR = "\xB1\xB2";    // held by the system dictionaries
const std::string kNew = "\xB3\xB4";  // held by nobody at first
const std::string kNone = "\xB5";     // held by nobody
const std::u16string w1 = u"一", w2 = u"二", w7 = u"七", w8 = u"八", w9 = u"九";
// Passed as a part-of-speech number, this stands for all parts of speech of a word: a change of
// kind made with it reaches both parts of a two-part entry.
constexpr uint32_t kAny = 0xFFFFFFFF;

// The defaults fit the user words of these tests, which have part of speech 1 and kind 1. Words of
// a.dic have kind 2, so a case that names one exactly spells out both numbers.
struct W {
  std::string yomi;
  std::u16string hyoki;
  uint32_t hinsi = 1, kind = 1;
};

// Each test builds its dictionaries on disk, opens a read-write set over them and edits through
// that set. Results are checked twice: Status asks the open set, while UserRecord and UserCat read
// u.dic itself, so the tests close the set before calling those two. A change that reached only
// memory, or only the file, shows up as a difference between the two.
class ChangeTest : public SetsTest {
 protected:
  // a.dic: kR {w1, w2} of kind 2; u.dic: w9 at kR, registered.
  void SetUp() override {
    System("a.dic", {{kR, {w1, w2}}});
    User("u.dic", {{kR, w9}});
  }
  std::unique_ptr<CDicSet> OpenSet(const std::vector<std::string>& systems = {"a.dic"}) {
    auto set = MakeSet(systems, "u.dic");
    EXPECT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
    EXPECT_EQ(1, set->Open());
    return set;
  }
  // The tagTANGO holds bare pointers into strings owned by the fixture, so it can be used until
  // the test ends. The strings sit behind unique_ptr because a short string keeps its characters
  // inside the object: growing a plain vector of strings would move them and leave earlier words
  // pointing at freed memory.
  tagTANGO T(const W& w) {
    yomi_.push_back(std::make_unique<std::string>(w.yomi));
    hyoki_.push_back(std::make_unique<std::u16string>(w.hyoki));
    return tagTANGO{Y(*yomi_.back()), hyoki_.back()->data(), w.hinsi, w.kind};
  }
  // (result, last error) of a call.
  template <class F>
  static std::pair<int, uint32_t> Call(F f) {
    // Clearing first makes a success read as (1, 0) and keeps an error left by an earlier call
    // from passing for this one's.
    dSetLastError(0);
    const int r = f();
    return {r, dGetLastError()};
  }
  std::pair<int, uint32_t> Change(CDicSet& set, const W& from, const W& to) {
    tagTANGO a = T(from), b = T(to);
    return Call([&] { return set.ChangeWord(&a, &b, prop_); });
  }
  // The user record of a reading as the file holds it: written form, ":" and
  // kind, the parts of speech in brackets when there are several, "-" when deleted.
  std::string UserRecord(const std::string& yomi) {
    UserReader u(*this, "u.dic", yomi);
    std::string out;
    if (u.rec != nullptr) {
      const CDicContEdit& c = u.rec->Cont();
      const CLineupInfo* order = c.GetLineup();
      for (uint32_t i = 0; i < c.GetCount(); ++i) {
        // A line-up code carries the entry's index in its low ten bits and flags above them, hence
        // the mask before GetTango and the separate test for the deleted bit. Without a line-up
        // the entries are taken in storage order.
        const uint16_t code = order ? order->Get(i) : uint16_t(i);
        const CTangoInfoEdit* e = c.GetTango(code & 0x3FF);
        if (!out.empty()) out += ' ';
        if (e == nullptr) {
          out += "?";
          continue;
        }
        out += Name(e->GetStoredHyoki()) + ":" + std::to_string(e->GetTangoKind());
        // A single part of speech is left out of the text, so "w9:1 w9:1-" can be two entries with
        // different parts of speech. Tests that care which is which ask Status as well.
        if (e->Hinsi().GetHinsiCtr(1) > 1) {
          out += "[";
          for (uint32_t k = 0; k < e->Hinsi().GetHinsiCtr(1); ++k)
            out += (k ? "," : "") + std::to_string(e->Hinsi().GetHinsiNo(k, 1));
          out += "]";
        }
        if (code & kLineupDeleted) out += '-';
      }
    }
    return out;
  }
  // The user area of the category data of a word's user entry, as the file holds it
  // (with all, both areas in the form a listing hands them over).
  std::string UserCat(const std::string& yomi, const std::u16string& hyoki, bool all = false) {
    UserReader u(*this, "u.dic", yomi);
    std::string out;
    // Entries are matched by written form alone, deleted ones included, and a later match
    // overwrites an earlier one. The result is clear only while the record has one entry of that
    // form.
    for (uint32_t i = 0; u.rec != nullptr && i < u.rec->Cont().GetCount(); ++i) {
      const CDicContEdit& c = u.rec->Cont();
      const CTangoInfoEdit* e = c.GetTango(i);
      if (e->GetStoredHyoki() != hyoki) continue;
      if (all) {
        uint8_t buf[kListCatMax];
        tagCATGET cat{buf, sizeof buf, 0, 0};
        EXPECT_EQ(1, e->GetInfo(nullptr, &cat));
        // GetInfo reports the two areas' lengths separately, and their bytes lie one behind the
        // other in the buffer, so the sum of the lengths covers both.
        out.assign(reinterpret_cast<char*>(buf), cat.sysLen + cat.userLen);
      } else {
        out.assign(e->Cat().User().begin(), e->Cat().User().end());
      }
    }
    return out;
  }
  static std::string Name(const std::u16string& h) {
    for (auto [w, n] : {std::pair{w1, "w1"}, {w2, "w2"}, {w7, "w7"}, {w8, "w8"}, {w9, "w9"}})
      if (h == w) return n;
    return "?";
  }
  // SearchWord's status: 0 present, 3 other part of speech, 4 not under this reading, 6 another kind.
  int Status(CDicSet& set, const W& w) {
    tagTANGO t = T(w);
    uint8_t flags[70] = {};
    uint32_t n = 0;
    // Starting at -1 keeps a call that sets no status from looking like 0, which means present.
    int status = -1;
    EXPECT_EQ(1, set.SearchWord(&t, flags, &n, 0, prop_, status));
    return status;
  }
  // A word of parts of speech 2 and 3 in one user entry.
  void AppendTwoHinsi(CDicSet& set, const W& w) {
    uint8_t anl[19] = {}, more[19] = {};
    CDicHinsi h2, h3;
    ASSERT_TRUE(h2.SetHinsiNo(2) && h3.SetHinsiNo(3));
    h2.GetHinsiAnl(anl, 0);
    h3.GetHinsiAnl(more, 0);
    // GetHinsiAnl gives a part of speech as bits in 19 bytes, so OR-ing the two arrays yields one
    // set holding both 2 and 3. AppendWord then makes a single entry of it, which UserRecord shows
    // as [2,3].
    for (int i = 0; i < 19; ++i) anl[i] |= more[i];
    tagTANGO t = T(w);
    ASSERT_EQ(1, set.AppendWord(&t, prop_, 0, anl, nullptr, 0));
  }
  static tagCMNTPAC Comment(char16_t c) {
    // The zeroed struct also ends the title after its one character.
    tagCMNTPAC pac{};
    pac.kind = CCmntData::kUserKind;
    pac.title[0] = c;
    return pac;
  }

  CDicProperty prop_;
  std::vector<std::unique_ptr<std::string>> yomi_;
  std::vector<std::unique_ptr<std::u16string>> hyoki_;
};

// A renamed user word stays behind as a deleted entry, and the new word goes to the front: w9 to
// w8 gives "w8:1 w9:1-". Renaming a system word adds two entries, the new word in front and a
// deleted copy at the end that hides the original. Changing a system word's kind needs just one
// visible copy. The case from kind 1 to kind 2 on w1 fails as a duplicate because w1 already has
// kind 2, whatever kind the first word states.
TEST_F(ChangeTest, ChangesUnderOneReading) {
  const struct {
    const char* what;
    W from, to;
    std::pair<int, uint32_t> result;
    std::string record;  // u.dic at kR afterwards
  } cases[] = {
      {"same word", {kR, w9}, {kR, w9}, {0, DERR_DUPLICATE}, "w9:1"},
      {"kind of a user word", {kR, w9}, {kR, w9, 1, 2}, {1, 0}, "w9:2"},
      {"user word renamed", {kR, w9}, {kR, w8}, {1, 0}, "w8:1 w9:1-"},
      {"user word to another part of speech", {kR, w9}, {kR, w9, 2}, {1, 0}, "w9:1 w9:1-"},
      {"system word renamed", {kR, w1, 1, 2}, {kR, w8, 1, 2}, {1, 0}, "w8:2 w9:1 w1:2-"},
      {"kind of a system word", {kR, w2, 1, 2}, {kR, w2, 1, 1}, {1, 0}, "w2:1 w9:1"},
      {"to a visible word", {kR, w9}, {kR, w1}, {0, DERR_DUPLICATE}, "w9:1"},
      {"kind to the kind it has", {kR, w1, 1, 1}, {kR, w1, 1, 2}, {0, DERR_DUPLICATE}, "w9:1"},
      {"kind of a word not in the set", {kR, w8, 1, 1}, {kR, w8, 1, 2}, {0, DERR_NOTFOUND}, "w9:1"},
      {"reading in no dictionary", {kNone, w9}, {kNone, w8}, {0, DERR_NOTFOUND}, "w9:1"},
      {"invalid written form", {kR, w9}, {kR, u"a\x01"}, {0, DERR_WORDCTRL}, "w9:1"},
  };
  for (const auto& c : cases) {
    // The user dictionary is written afresh for each case, since a successful change would alter
    // the record the next case starts from.
    User("u.dic", {{kR, w9}});
    auto set = OpenSet();
    EXPECT_EQ(c.result, Change(*set, c.from, c.to)) << c.what;
    ASSERT_EQ(1, set->Close());
    EXPECT_EQ(c.record, UserRecord(kR)) << c.what;
  }
}

// In "change to" the first word is valid and present, so the second reading has to be checked
// before the first word is touched. The unchanged record at the end shows that none of the six
// calls stored anything.
TEST_F(ChangeTest, OverlongReadingsAreRefused) {
  auto set = OpenSet();
  const std::string longYomi(33, '\xB1');
  tagTANGO ok = T({kR, w9}), bad = T({longYomi, w9});
  uint8_t a[3] = {}, b[3] = {}, buf[16] = {};
  tagCATGET cat{buf, sizeof buf, 0, 0};
  CCmntInfo info;
  const std::pair<const char*, std::function<int()>> calls[] = {
      {"change from", [&] { return set->ChangeWord(&bad, &ok, prop_); }},
      {"change to", [&] { return set->ChangeWord(&ok, &bad, prop_); }},
      {"hide", [&] { return set->DeleteSystemWord(&bad, prop_); }},
      {"pair", [&] { return set->AppendUserKyoki(&ok, &bad, a, b, 0, prop_); }},
      {"categories", [&] { return set->AppendCatGet(&bad, &cat, 0, prop_); }},
      {"comments", [&] { return set->GetCmntInfo(&bad, info, prop_); }},
  };
  for (const auto& [what, call] : calls) {
    EXPECT_EQ(std::make_pair(0, uint32_t(DERR_READINGLEN)), Call(call)) << what;
  }
  ASSERT_EQ(1, set->Close());
  EXPECT_EQ("w9:1", UserRecord(kR));
}

TEST_F(ChangeTest, RenamedSystemWordStaysHidden) {
  auto set = OpenSet();
  ASSERT_EQ(std::make_pair(1, 0u), Change(*set, {kR, w1, 1, 2}, {kR, w8, 1, 2}));
  EXPECT_EQ(4, Status(*set, {kR, w1, 1, 2}));
  EXPECT_EQ(0, Status(*set, {kR, w8, 1, 2}));
  EXPECT_EQ(0, Status(*set, {kR, w2, 1, 2}));
}

// An invisible system word does not count as a duplicate, unlike the visible w1 in the table of
// ChangesUnderOneReading. The change therefore goes through and leaves a user entry for w7.
TEST_F(ChangeTest, ChangeToAnInvisibleSystemWordMakesItsCopyVisible) {
  System("inv.dic", {{kR, {w7}, 2, qiro_test::kInvisibleHinsi1}});
  auto set = OpenSet({"a.dic", "inv.dic"});
  ASSERT_EQ(std::make_pair(1, 0u), Change(*set, {kR, w9}, {kR, w7}));
  EXPECT_EQ(0, Status(*set, {kR, w7, 1, 1}));
  // No entry has kind 7. A w9 still visible would give 6, another kind, so 4 shows that it is gone
  // whatever its kind.
  EXPECT_EQ(4, Status(*set, {kR, w9, 1, 7}));
  ASSERT_EQ(1, set->Close());
  EXPECT_EQ("w7:1 w9:1-", UserRecord(kR));
}

// Entry w7 starts with parts of speech 2 and 3, both of kind 1. Since an entry has one kind for
// all its parts, part 3 leaves it for a new entry of kind 2 in front, and part 2 stays with kind
// 1: "w7:2 w7:1". The three statuses, read from a reopened set, tell which entry holds which part.
TEST_F(ChangeTest, KindOfOnePartOfSpeechMovesIntoAnEntryOfItsOwn) {
  auto set = OpenSet();
  AppendTwoHinsi(*set, {kNew, w7, 2});
  ASSERT_EQ(std::make_pair(1, 0u), Change(*set, {kNew, w7, 3, 1}, {kNew, w7, 3, 2}));
  ASSERT_EQ(1, set->Close());
  EXPECT_EQ("w7:2 w7:1", UserRecord(kNew));
  auto again = OpenSet();
  EXPECT_EQ(0, Status(*again, {kNew, w7, 3, 2}));
  EXPECT_EQ(0, Status(*again, {kNew, w7, 2, 1}));
  EXPECT_EQ(6, Status(*again, {kNew, w7, 3, 1}));
}

// With all parts of speech named there is nothing to split off, so the one entry keeps both parts
// and only its kind changes.
TEST_F(ChangeTest, KindOfEveryPartOfSpeechChangesInPlace) {
  auto set = OpenSet();
  AppendTwoHinsi(*set, {kNew, w7, 2});
  ASSERT_EQ(std::make_pair(1, 0u), Change(*set, {kNew, w7, kAny, 1}, {kNew, w7, kAny, 2}));
  ASSERT_EQ(1, set->Close());
  EXPECT_EQ("w7:2[2,3]", UserRecord(kNew));
}

TEST_F(ChangeTest, AnotherReadingCarriesTheCommentsOver) {
  auto set = OpenSet();
  tagTANGO old = T({kR, w9});
  tagCMNTPAC pac = Comment(u'注');
  ASSERT_EQ(1, set->AppendCmnt(&old, &pac, prop_));
  ASSERT_EQ(std::make_pair(1, 0u), Change(*set, {kR, w9}, {kNew, w8}));
  tagTANGO moved = T({kNew, w8});
  tagCMNTPAC got{};
  int end = -1;
  ASSERT_EQ(1, set->GetCmnt(&moved, 0, &got, prop_, end));
  EXPECT_EQ(u'注', got.title[0]);
  EXPECT_EQ(4, Status(*set, {kR, w9}));

  // The new word already there: nothing changes.
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_DUPLICATE)), Change(*set, {kR, w1, 1, 2}, {kNew, w8}));
  EXPECT_EQ(0, Status(*set, {kR, w1, 1, 2}));
  ASSERT_EQ(1, set->Close());
  EXPECT_EQ("w8:1", UserRecord(kNew));
}

// Nothing is moved here; the test looks at what GetCmntInfo collects. The same AppendCmnt call is
// made on an entry with two parts of speech and on one with a single part, and only the second
// comment is counted.
TEST_F(ChangeTest, CommentsBoundToAnotherPartOfSpeechStayBehind) {
  auto set = OpenSet();
  AppendTwoHinsi(*set, {kNew, w7, 2});
  tagTANGO two = T({kNew, w7, 2});
  tagCMNTPAC pac = Comment(u'注');
  ASSERT_EQ(1, set->AppendCmnt(&two, &pac, prop_));
  CCmntInfo info;
  ASSERT_EQ(1, set->GetCmntInfo(&two, info, prop_));
  EXPECT_EQ(0u, info.GetCount()) << "a comment bound to a part of speech is not taken";

  tagTANGO one = T({kR, w9});
  ASSERT_EQ(1, set->AppendCmnt(&one, &pac, prop_));
  ASSERT_EQ(1, set->GetCmntInfo(&one, info, prop_));
  EXPECT_EQ(1u, info.GetCount());
}

TEST_F(ChangeTest, AFailedChangeLosesNothing) {
  const struct {
    const char* what;
    W from, to;
  } cases[] = {
      {"kind of a user word", {kR, w9}, {kR, w9, 1, 2}},
      {"system word renamed", {kR, w1, 1, 2}, {kR, w8, 1, 2}},
      {"user word renamed", {kR, w9}, {kR, w8}},
      {"another reading", {kR, w9}, {kNew, w8}},
  };
  for (const auto& c : cases) {
    User("u.dic", {{kR, w9}, {kNew, w7}});
    const std::string before = UserRecord(kR) + "|" + UserRecord(kNew);
    auto set = OpenSet();
    {
      // The injected fault lives only as long as this block, so the append further down can write
      // again.
      qiro_test::LocalFiles faults;
      faults.Fail(qiro_test::FileOp::kWrite, 1, EIO);
      EXPECT_EQ(0, Change(*set, c.from, c.to).first) << c.what;
    }
    // A later, unrelated write stores nothing of the failed change.
    tagTANGO other = T({kNone, w2});
    // This append makes the set write u.dic again. Had the failed change stayed in memory, it
    // would reach the file now and the comparison with the earlier records would fail.
    ASSERT_EQ(1, set->AppendWord(&other, prop_, 0, nullptr, nullptr, 0)) << c.what;
    ASSERT_EQ(1, set->Close());
    EXPECT_EQ(before, UserRecord(kR) + "|" + UserRecord(kNew)) << c.what;
  }
}

// The call succeeds when the word exists somewhere in the set, even if there is nothing to hide,
// as for w9 and w7. Only words of kind 1 from a system dictionary are hidden. The kind 7 in the
// cases matches no entry, which shows that the kind passed in is ignored.
TEST_F(ChangeTest, DeleteSystemWordHidesTheRunHeadOnly) {
  System("k1.dic", {{kR, {w1, w2}, 1}});
  System("k1b.dic", {{kR, {w1}, 1}, {kNew, {w7}}});
  auto set = OpenSet({"k1.dic", "k1b.dic"});
  const struct {
    W word;
    std::pair<int, uint32_t> result;
  } cases[] = {
      {{kR, w1, kAny, 7}, {1, 0}},               // in both dictionaries: one copy of the run head
      {{kR, w9, kAny, 7}, {1, 0}},               // only the user dictionary's: stays
      {{kNew, w7, kAny, 7}, {1, 0}},             // of kind 2: stays
      {{kR, w8, kAny, 7}, {0, DERR_NOTFOUND}},   // in no dictionary
      {{kNone, w8, kAny, 7}, {0, DERR_NOTFOUND}},
  };
  for (const auto& c : cases) {
    tagTANGO t = T(c.word);
    EXPECT_EQ(c.result, Call([&] { return set->DeleteSystemWord(&t, prop_); })) << Name(c.word.hyoki);
  }
  EXPECT_EQ(4, Status(*set, {kR, w1, 1, 7}));
  EXPECT_EQ(0, Status(*set, {kR, w2, 1, 1}));
  EXPECT_EQ(0, Status(*set, {kR, w9, 1, 1}));
  EXPECT_EQ(0, Status(*set, {kNew, w7, 1, 2}));

  // Registering the word again brings it back.
  tagTANGO t = T({kR, w1});
  EXPECT_EQ(1, set->AppendWord(&t, prop_, 0, nullptr, nullptr, 0));
  EXPECT_EQ(0, Status(*set, {kR, w1, 1, 1}));
  ASSERT_EQ(1, set->Close());
  // The hiding copy is gone rather than doubled: w1 is back as one visible entry, now at the
  // front.
  EXPECT_EQ("w1:1 w9:1", UserRecord(kR));
}

TEST_F(ChangeTest, DeleteSystemWordOfAWordOnlyTheStoreHolds) {
  auto set = OpenSet();
  ASSERT_EQ(1, set->InitTmpAuto(0, 0, "chg"));
  std::string r = kNew;
  std::u16string w = w8;
  uint8_t anl[19] = {};
  CDicHinsi h;
  ASSERT_EQ(1, h.SetHinsiNo(1));
  ASSERT_EQ(1, h.GetHinsiAnl(anl, 0));
  tagDICGET g{};
  g.yomi = Y(r);
  g.hyoki = w.data();
  g.kakari = anl;
  ASSERT_EQ(1, set->AppendWordAuto(&g, prop_, 2, nullptr));
  // Asks the store afresh each time, so the same check serves before and after the deletion.
  auto stored = [&] {
    tagDICGET q{};
    q.yomi = Y(r);
    EXPECT_EQ(1, set->GetAutoHinsi(&q));
    return q.status == 1;
  };
  ASSERT_TRUE(stored());
  tagTANGO t = T({kNew, w8, kAny, 7});
  EXPECT_EQ(std::make_pair(1, 0u), Call([&] { return set->DeleteSystemWord(&t, prop_); }));
  EXPECT_FALSE(stored());
  // The first call removed the word from the store and no dictionary holds it, so a repeat finds
  // nothing.
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_NOTFOUND)), Call([&] { return set->DeleteSystemWord(&t, prop_); }));
}

TEST_F(ChangeTest, DeleteSystemWordOfOnePartOfSpeech) {
  System("k1.dic", {{kR, {w1, w2}, 1}});
  auto set = OpenSet({"k1.dic"});
  tagTANGO t = T({kR, w1, 2, 7});
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_NOTFOUND)), Call([&] { return set->DeleteSystemWord(&t, prop_); }));
  t.hinsiNo = 1;
  EXPECT_EQ(std::make_pair(1, 0u), Call([&] { return set->DeleteSystemWord(&t, prop_); }));
  ASSERT_EQ(1, set->Close());
  EXPECT_EQ("w9:1 w1:1-", UserRecord(kR));
}

TEST_F(ChangeTest, AFullUserRecordTakesNoCopy) {
  User("u.dic", FullRecord(kR));
  System("k1.dic", {{kR, {w1, w2}, 1}});
  auto set = OpenSet({"k1.dic"});
  tagTANGO w = T({kR, w1, 1, 1});
  uint8_t ca[3] = {1, 2, 3}, cb[3] = {4, 5, 6};
  tagTANGO partner = T({kR, w2, 1, 1});
  tagCATGET cat{ca, sizeof ca, 0, 0};
  // Each of these needs at least one new entry in the user record, which has no room. Change runs
  // Call itself, but the outer Call still reads the right error because nothing resets it in
  // between.
  const std::pair<const char*, std::function<int()>> calls[] = {
      {"hide", [&] { return set->DeleteSystemWord(&w, prop_); }},
      {"rename", [&] { return Change(*set, {kR, w1}, {kR, w8}).first; }},
      {"pair", [&] { return set->AppendUserKyoki(&w, &partner, ca, cb, 0, prop_); }},
      {"categories", [&] { return set->AppendCatGet(&w, &cat, 0, prop_); }},
  };
  for (const auto& [what, call] : calls) {
    EXPECT_EQ(std::make_pair(0, uint32_t(DERR_LIMIT)), Call(call)) << what;
  }
  EXPECT_EQ(0, Status(*set, {kR, w1, 1, 1}));
}

TEST_F(ChangeTest, AFullRecordStopsAnEditAtItsSecondStep) {
  // The edit changes the record first and meets the limit after: user w1 of part of
  // speech 2 is deleted before a.dic's w1 needs a hiding copy; w7's part of
  // speech 3 needs an entry of its own.
  const struct {
    const char* what;
    std::function<int(CDicSet&)> call;
    W kept;  // still there, in memory and in the file
  } cases[] = {
      {"delete of two namesakes",
       [&](CDicSet& set) {
         tagTANGO t = T({kR, w1, kAny, 7});
         return set.DeleteWord(&t, prop_, 0);
       },
       {kR, w1, 2}},
      {"kind of one part of speech",
       [&](CDicSet& set) { return Change(set, {kR, w7, 3, 1}, {kR, w7, 3, 2}).first; },
       {kR, w7, 3}},
  };
  for (const auto& c : cases) {
    std::vector<UserWord> words = FullRecord(kR);
    // The entries are counted to fill the record exactly: kMaxTango - 2 fillers, then w1, then w7
    // added through a set, which makes kMaxTango. One entry fewer and the second step would
    // succeed.
    words.resize(CDicContEdit::kMaxTango - 2);
    words.push_back({kR, w1, true, 2});
    User("u.dic", words);
    {
      auto set = OpenSet();
      AppendTwoHinsi(*set, {kR, w7, 2});
      ASSERT_EQ(1, set->Close());
    }
    const std::string before = UserRecord(kR), bytes = qiro_test::ReadFile(Path("u.dic"));
    auto set = OpenSet();
    EXPECT_EQ(std::make_pair(0, uint32_t(DERR_LIMIT)), Call([&] { return c.call(*set); })) << c.what;
    // Compared while the set is still open, so this covers the failed call alone, before any later
    // write.
    EXPECT_TRUE(bytes == qiro_test::ReadFile(Path("u.dic"))) << c.what;
    EXPECT_EQ(0, Status(*set, c.kept)) << c.what;
    // A later write stores nothing of the edit that stopped.
    tagTANGO other = T({kNone, w2});
    ASSERT_EQ(1, set->AppendWord(&other, prop_, 0, nullptr, nullptr, 0)) << c.what;
    ASSERT_EQ(1, set->Close());
    EXPECT_EQ(before, UserRecord(kR)) << c.what;
  }
}

TEST_F(ChangeTest, PairsAndCategoriesOfSystemWordsGoToCopiesAtTheEnd) {
  auto set = OpenSet();
  tagTANGO one = T({kR, w1, 1, 2}), two = T({kR, w2, 1, 2}), missing = T({kR, w8});
  const uint8_t c1[3] = {0x11, 0x12, 0x13}, c2[3] = {0x21, 0x22, 0x23};
  uint8_t a[3], b[3];
  // w1 is the key word of the pair, in either order.
  std::memcpy(a, c2, 3);
  std::memcpy(b, c1, 3);
  // The words come in as w2, w1 with codes c2, c1. Because w1 is the key word, the call swaps the
  // codes in the caller's buffers, leaving c1 in a. That is why both buffers are filled again
  // before the next call.
  ASSERT_EQ(1, set->AppendUserKyoki(&two, &one, a, b, 0, prop_));
  EXPECT_EQ(0, std::memcmp(a, c1, 3)) << "the caller's codes follow the key word";
  ASSERT_EQ(1, set->Close());
  // The copy of w1 keeps a.dic's kind 2 and goes behind w9, whereas ChangeWord puts its new
  // entries in front.
  EXPECT_EQ("w9:1 w1:2", UserRecord(kR));
  const std::string pair = UserCat(kR, w1);
  EXPECT_FALSE(pair.empty());

  set = OpenSet();
  std::memcpy(a, c1, 3);
  std::memcpy(b, c2, 3);
  ASSERT_EQ(1, set->AppendUserKyoki(&one, &two, a, b, 1, prop_));
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_NOTFOUND)),
            Call([&] { return set->AppendUserKyoki(&missing, &missing, a, b, 0, prop_); }));
  ASSERT_EQ(1, set->Close());
  EXPECT_EQ("w9:1 w1:2", UserRecord(kR));
  EXPECT_EQ(pair, UserCat(kR, w1)) << "the same pair is not stored twice";

  // w1's tables, as a listing hands them over, merged into w2.
  std::string tables = UserCat(kR, w1, true);
  tagCATGET cat{reinterpret_cast<uint8_t*>(tables.data()), uint32_t(tables.size()), 0, uint32_t(tables.size())};
  set = OpenSet();
  ASSERT_EQ(1, set->AppendCatGet(&two, &cat, 0, prop_));
  tagTANGO bad = T({kR, u"a\x01"});
  // This word is in no dictionary either, so the error shows that the written form is checked
  // before the word is looked up.
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_WORDCTRL)), Call([&] { return set->AppendCatGet(&bad, &cat, 0, prop_); }));
  EXPECT_EQ(std::make_pair(0, uint32_t(DERR_NOTFOUND)),
            Call([&] { return set->AppendCatGet(&missing, &cat, 0, prop_); }));
  ASSERT_EQ(1, set->Close());
  EXPECT_EQ("w9:1 w1:2 w2:2", UserRecord(kR));
  EXPECT_EQ(pair, UserCat(kR, w2));
}

}  // namespace
}  // namespace sets_test
