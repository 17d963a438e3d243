// The candidate walk over a set's line-up, the fetch by code, the learning
// store's walks and the cancel lists a set forwards.
#include <cstring>
#include <functional>

#include "localfiles.h"
#include "sets_fixture.h"

namespace sets_test {
namespace {

const std::string kR = "\xB1\xB2";
const std::u16string w1 = u"一", w2 = u"二", w3 = u"三";
// Step has no name for this word and prints it as "?".
std::u16string w9() { return u"九"; }

// A small exception table (one entry) so that a cancel ring is kept.
const std::vector<uint8_t> kTable = {1, 2, 1, 8, 0, 1, 4, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0x41, 0, 0, 1};

class WalkTest : public SetsTest {
 protected:
  // Neighbouring dictionaries overlap: w2 is in a.dic and b.dic, w3 in b.dic and c.dic. This gives
  // the walks words that several members hold. The user dictionary starts without words.
  void SetUp() override {
    System("a.dic", {{kR, {w1, w2}}});
    System("b.dic", {{kR, {w2, w3}}});
    System("c.dic", {{kR, {w3}}});
    User("u.dic", {});
  }
  // One step's word and code, or "" at the end.
  std::string Step(CDicSet& set, bool first, const uint8_t* filter = nullptr) {
    r_ = kR;
    // The request is built anew for each step, so the position of the walk must be kept by the set
    // and not by the request. The buffers are members because the request only points to them.
    g_ = tagDICGET{};
    g_.yomi = Y(r_);
    g_.hyoki = hyoki_;
    g_.anl = anl_;
    g_.kakari = const_cast<uint8_t*>(filter);
    g_.mode = 1;
    tagIMIGET imi{};
    // The end of the walk is no error: the call still returns 1, and only the status changes.
    EXPECT_EQ(1, first ? set.GetFirst(&g_, &imi, prop_) : set.GetNext(&g_, &imi, prop_));
    if (g_.status != 1) return "";
    std::string out;
    for (char16_t c : std::u16string(hyoki_)) out += c == w1[0] ? "w1" : c == w2[0] ? "w2" : c == w3[0] ? "w3" : "?";
    // The low ten bits are the word's index in its record, and the four bits above hold the system
    // slot plus one, or 0 for the user dictionary: 1025 is slot 0, index 1, and 2049 is slot 1,
    // index 1. The two top bits are cut off here and have to be read from g_.koho.
    return out + "@" + std::to_string(g_.koho & 0x3FFF);
  }
  std::string r_;
  tagDICGET g_{};
  char16_t hyoki_[65] = {};
  uint8_t anl_[19] = {};
  CDicProperty prop_;
};

TEST_F(WalkTest, EachWordOnceOverItsRun) {
  auto set = MakeSet({"a.dic", "b.dic", "c.dic"}, "u.dic");
  ASSERT_EQ(1, set->Open());
  // The limit of ten steps in the loop below ends the test even if the walk never reports its end.
  std::vector<std::string> seen = {Step(*set, true)};
  while (!seen.back().empty() && seen.size() < 10) seen.push_back(Step(*set, false));
  // w2 also has code 2048 in b.dic and w3 code 3072 in c.dic; each word is delivered under the
  // code of the first member that holds it.
  EXPECT_EQ((std::vector<std::string>{"w1@1024", "w2@1025", "w3@2049", ""}), seen);
  // A filter no part of speech meets delivers nothing.
  uint8_t none[19] = {};
  EXPECT_EQ("", Step(*set, true, none));
  // w2 in three members: still once.
  System("d.dic", {{kR, {w2}}});
  // d.dic takes slot 2 and moves c.dic to slot 3. Neither shows in the result, since w2 and w3 are
  // already found in earlier slots.
  auto four = MakeSet({"a.dic", "b.dic", "d.dic", "c.dic"}, "u.dic");
  ASSERT_EQ(1, four->Open());
  seen = {Step(*four, true)};
  while (!seen.back().empty() && seen.size() < 10) seen.push_back(Step(*four, false));
  EXPECT_EQ((std::vector<std::string>{"w1@1024", "w2@1025", "w3@2049", ""}), seen);
}

TEST_F(WalkTest, EachStepMarksTheAnalysisBytes) {
  // Byte 6 bit 0x20: the written form lacks the attribute of letters and kana;
  // byte 7 bit 0x10: not a word of the user's; byte 10 and +36: the records' attribute.
  User("u.dic", {{kR, u"ab"}, {kR, w9()}});
  auto set = MakeSet({"a.dic"}, "u.dic");
  ASSERT_EQ(1, set->Open());
  const struct {
    std::string word;
    // The word appended last comes first, so index 1 stands before index 0. User codes lie below
    // 1024 and leave bit 0x10 of byte 7 clear; the system words set it. Only "ab" consists of
    // letters, so only it leaves bit 0x20 of byte 6 clear.
    uint8_t byte6, byte7;
  } want[] = {{"?@1", 0x20, 0}, {"??@0", 0, 0}, {"w1@1024", 0x20, 0x10}, {"w2@1025", 0x20, 0x10}};
  std::string got = Step(*set, true);
  // Read after the first step, when both members hold the record of this reading. The attributes
  // of the two records are joined, and every candidate carries the sum, whichever member it comes
  // from.
  const uint8_t attr = uint8_t(set->GetDic(0)->GetRecord().m_byAppInfo | set->GetUserDic()->GetRecord().m_byAppInfo);
  // With a zero attribute the comparisons in the loop would pass without proving anything.
  EXPECT_NE(0, attr);
  for (const auto& w : want) {
    EXPECT_EQ(w.word, got);
    EXPECT_EQ(w.byte6, anl_[6] & 0x20) << w.word;
    EXPECT_EQ(w.byte7, anl_[7] & 0x10) << w.word;
    EXPECT_EQ(attr, anl_[10]) << w.word;
    EXPECT_EQ(attr, g_.attr) << w.word;
    got = Step(*set, false);
  }
  EXPECT_EQ("", got);
}

TEST_F(WalkTest, OkuriganaVariantsOneStepEach) {
  // A user word with two okurigana variants, learnt, so it comes first.
  {
    auto u = OpenUser("u.dic");
    std::string r = kR;
    std::u16string h = u"書込";
    tagTANGO t{Y(r), h.data(), 1, 1};
    CTangoInfoEdit e;
    ASSERT_EQ(1, e.SetTangoInfo(&t));
    ASSERT_EQ(1, e.SetOkuri(0x80 | 0x20 | 0x01, 0x60));
    ASSERT_EQ(1, u->AppendWord(Y(r), e, tagHYOKIMODE{}, 0));
    // Closed before the set is made, so that the set finds the word in the file.
    ASSERT_EQ(1, u->DicClose());
  }
  auto set = MakeSet({"a.dic"}, "u.dic");
  ASSERT_EQ(1, set->Open());
  tagHYOKIMODE three = prop_.GetHyokiMode();
  // Mode 3 delivers the variants of a word as separate steps; the default mode used at the end
  // gives the word once.
  three.okuriMode = 3;
  prop_.SetHyokiMode(three);
  std::vector<std::string> seen = {Step(*set, true)};
  // The two top bits of the candidate field number the variant: 0x4000 for the first, 0x8000 for
  // the second, and 0 for words without variants. Step hides them, which is why the first two
  // steps look equal.
  std::vector<uint32_t> order = {g_.koho & 0xC000};
  while (!seen.back().empty() && seen.size() < 10) {
    seen.push_back(Step(*set, false));
    order.push_back(g_.koho & 0xC000);
  }
  ASSERT_EQ(5u, seen.size());
  EXPECT_EQ(seen[0], seen[1]) << "the same candidate twice";
  EXPECT_EQ((std::vector<uint32_t>{0x4000, 0x8000, 0, 0, 0}), order);
  EXPECT_EQ("w1@1024", seen[2]);
  // The variant position is kept in the set's own entry, so a value left over would make a later
  // walk start in the middle of the word.
  EXPECT_EQ(0u, set->TangoOf(0)->okuriIndex) << "reset once its variants are done";
  // In mode 0 the word comes once.
  prop_.SetHyokiMode(tagHYOKIMODE{});
  EXPECT_EQ(seen[0], Step(*set, true));
  EXPECT_EQ("w1@1024", Step(*set, false));
}

TEST_F(WalkTest, FetchByCode) {
  auto set = MakeSet({"a.dic", "b.dic", "c.dic"}, "u.dic");
  ASSERT_EQ(1, set->Open());
  struct {
    uint32_t code;
    uint32_t status;
    std::u16string word;
  } cases[] = {{0x0401, 1, w2}, {0x0801, 1, w3}, {0x0C00, 1, w3}, {0x0405, 0, u""}, {0x3C00, 0, u""}};
  for (const auto& c : cases) {
    std::string r = kR;
    char16_t h[65] = {};
    tagDICGET g{};
    g.yomi = Y(r);
    g.hyoki = h;
    g.koho = c.code;
    g.mode = 1;
    ASSERT_EQ(1, set->GetByHyokiNo(&g, prop_)) << c.code;
    EXPECT_EQ(c.status, g.status) << c.code;
    if (c.status) {
      EXPECT_EQ(c.word, std::u16string(h)) << c.code;
    }
  }
  EXPECT_EQ(1u, set->IsLrnWrite()) << "opened for writing once in the pass";
  // LrnEnd closes the user dictionary even though no LrnStart came before: the fetches had opened
  // it for writing.
  EXPECT_EQ(1, set->LrnEnd(nullptr));
  EXPECT_FALSE(set->GetUserDic()->IsOpen());
}

TEST_F(WalkTest, ALearntMarkWithoutItsSystemWordIsNoCandidate) {
  // Learning a.dic's w1 leaves a mark in the user dictionary, not a word of its own.
  {
    auto set = MakeSet({"a.dic"}, "u.dic");
    ASSERT_EQ(1, set->LrnStart(nullptr));
    std::string r = kR;
    std::u16string h = w1;
    tagDICGET g{};
    g.yomi = Y(r);
    g.hyoki = h.data();
    // Slot 0, index 0: w1 of a.dic. The set is closed and destroyed before the next one opens the
    // same user file.
    g.koho = 0x0400;
    ASSERT_EQ(1, set->LrnTango(&g, prop_));
    ASSERT_EQ(1, set->LrnEnd(nullptr));
  }
  auto walk = [&](CDicSet& set) {
    std::vector<std::string> seen = {Step(set, true)};
    while (!seen.back().empty() && seen.size() < 10) seen.push_back(Step(set, false));
    return seen;
  };
  auto fetch = [&](CDicSet& set, uint32_t code) {
    std::string r = kR;
    char16_t h[65] = {};
    tagDICGET g{};
    g.yomi = Y(r);
    g.hyoki = h;
    g.koho = code;
    g.mode = 1;
    EXPECT_EQ(1, set.GetByHyokiNo(&g, prop_));
    // An empty string stands for a code that delivers no candidate.
    return g.status == 1 ? std::u16string(h) : u"";
  };
  {
    // Beside its system word the mark heads the run: w1 comes once, first.
    auto set = MakeSet({"a.dic"}, "u.dic");
    ASSERT_EQ(1, set->Open());
    // The user's mark comes before the system word, so w1 appears under code 0 and its own code
    // 1024 is skipped as the same word.
    EXPECT_EQ((std::vector<std::string>{"w1@0", "w2@1025", ""}), walk(*set));
    set->Close();
  }
  auto set = MakeSet({"b.dic", "c.dic"}, "u.dic");
  // AppendWord further down writes to the user dictionary, so it must be open for writing as well.
  ASSERT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
  ASSERT_EQ(1, set->Open());
  EXPECT_EQ((std::vector<std::string>{"w2@1024", "w3@1025", ""}), walk(*set)) << "the mark alone hides its run";
  EXPECT_EQ(w1, fetch(*set, 0)) << "the fetch by code still delivers it";
  // Registering the word turns the mark into a word of the user's (a revival).
  std::string r = kR;
  std::u16string h = w1;
  tagTANGO t{Y(r), h.data(), 1, 1};
  // Cleared so that the error read after the call can only come from that call.
  dSetLastError(0);
  EXPECT_EQ(1, set->AppendWord(&t, prop_, 0, nullptr, nullptr, 0));
  // The code is set although the call returns 1: the entry was already there and has been revived,
  // so callers must not take this error for a failure.
  EXPECT_EQ(uint32_t(DERR_DUPLICATE), dGetLastError());
  // The revived word keeps index 0 of the mark; no second entry is added.
  EXPECT_EQ((std::vector<std::string>{"w1@0", "w2@1024", "w3@1025", ""}), walk(*set));
  ASSERT_EQ(1, set->Close());
}

TEST_F(WalkTest, PronounsAndUsageExamplesNeedTheirSystemMembers) {
  qiro_test::DicBuildOptions standard;
  standard.kindFlags = 0;
  System("p.dic", {{kR, {w1}}}, standard);
  const uint16_t want[7] = {4097, 4098, 4099, 4353, 4609, 4865, 4351};
  // The order matters: p.dic has to be in slot 1, where the pronoun codes are looked up. The test
  // does not open this set before asking.
  auto pair = MakeSet({"a.dic", "p.dic"}, "u.dic");
  tagPRONOUN pn{};
  ASSERT_EQ(1, pair->GetCatProNoun(&pn)) << "slot 1's pronoun codes";
  EXPECT_EQ(0, std::memcmp(want, pn.code, sizeof want));
  // No slot 1; no standard system dictionary: refused, with no earlier call's error.
  auto one = MakeSet({"p.dic"}, "u.dic");
  auto plain = MakeSet({"a.dic", "b.dic"}, "u.dic");
  ASSERT_EQ(1, one->Open());
  ASSERT_EQ(1, plain->Open());
  tagYOUREICMNTGET ex{};
  const std::pair<const char*, std::function<int()>> calls[] = {
      {"pronouns", [&] { return one->GetCatProNoun(&pn); }},
      {"usage examples", [&] { return plain->GetYoureiCmntData(&ex, 0, 0); }},
  };
  for (const auto& [what, call] : calls) {
    // An unrelated error is set first, to show that a refusal resets the last error to 0 and does
    // not leave the old one standing.
    dSetLastError(DERR_DUPLICATE);
    EXPECT_EQ(0, call()) << what;
    EXPECT_EQ(0u, dGetLastError()) << what;
  }
}

TEST_F(WalkTest, LearningStoreWalks) {
  auto set = MakeSet({"a.dic"}, "u.dic");
  std::string r = "\xB3";
  std::u16string h = u"x";
  char16_t out[65] = {};
  uint8_t anl[19] = {};
  anl[12] = 1;
  tagDICGET g{};
  g.yomi = Y(r);
  g.hyoki = h.data();
  g.anl = anl;
  // Preset to 7, so that the length of 0 checked later must have been written by the set.
  tagIMIGET imi{nullptr, 7, nullptr, 7};
  // Without InitTmpAuto the set still answers 1 with status 0, so callers need no separate test
  // for a missing store.
  ASSERT_EQ(1, set->GetAutoFirst(&g, &imi, prop_.GetHyokiMode()));
  EXPECT_EQ(0u, g.status) << "no store";
  ASSERT_EQ(1, set->GetAutoHinsi(&g));
  EXPECT_EQ(0u, g.status);
  ASSERT_EQ(1, set->InitTmpAuto(0, 0, nullptr));
  ASSERT_EQ(1, set->TmpAuto()->Index()->LrnTangoAuto(&g, nullptr));
  // Learning reads through this pointer but the walk writes through it, so it must now lead to a
  // buffer of full size.
  g.hyoki = out;
  ASSERT_EQ(1, set->GetAutoFirst(&g, &imi, prop_.GetHyokiMode()));
  EXPECT_EQ(1u, g.status);
  EXPECT_EQ(std::u16string(u"x"), std::u16string(out));
  EXPECT_EQ(0u, imi.imiLen);
  // The store holds one record, so the second step already reports the end through the status.
  ASSERT_EQ(1, set->GetAutoNext(&g, &imi, prop_.GetHyokiMode()));
  EXPECT_EQ(0u, g.status);
  ASSERT_EQ(1, set->GetAutoHinsi(&g));
  EXPECT_EQ(1u, g.status);
}

TEST_F(WalkTest, CancelListsAreSavedByTheLearningPass) {
  const char16_t a[] = u"山", b[] = u"川";
  tagRECOUT rec{1, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  std::string s = "\xA4\xA2\xA4\xA4";
  auto cancel = [&](uint32_t flag) {
    tagEXCGET g{};
    g.entry = 1;
    g.length = uint8_t(s.size());
    // The request points into s, which therefore has to live as long as any request made here.
    g.str = Y(s);
    g.cancel = flag;
    return g;
  };
  {
    auto set = MakeSet({"a.dic"}, "u.dic");
    // The table has to be loaded before the cancel list is used; the last part of this test shows
    // that with an empty table nothing is kept.
    ASSERT_EQ(1, set->Except().LoadExceptData(kTable.data(), uint32_t(kTable.size())));
    tagEXCGET init{};
    init.cell = 9;
    ASSERT_EQ(1, set->InitExc(&init));
    EXPECT_EQ(0, init.cell);
    ASSERT_EQ(1, set->LrnStart(nullptr));
    tagEXCGET add = cancel(1);
    ASSERT_EQ(1, set->SetExcCancel(&add));
    ASSERT_EQ(1, set->SetCatCancel(a, b, 1));
    ASSERT_EQ(1, set->SetRecCancel(&rec, 1));
    // This is the only save: all three lists were changed in memory during the pass and reach the
    // file here.
    ASSERT_EQ(1, set->LrnEnd(nullptr));
    EXPECT_FALSE(set->GetUserDic()->IsOpen());
  }
  // A second set on the same file has nothing in memory from the first, so whatever it finds must
  // have been saved.
  auto set = MakeSet({"a.dic"}, "u.dic");
  ASSERT_EQ(1, set->Except().LoadExceptData(kTable.data(), uint32_t(kTable.size())));
  ASSERT_EQ(1, set->InitExc(nullptr));
  tagEXCGET probe = cancel(0);
  // The exception list already answers after InitExc; the two other lists are asked only once the
  // set is open.
  ASSERT_EQ(1, set->GetExcCancel(&probe));
  EXPECT_EQ(1u, probe.cancel);
  ASSERT_EQ(1, set->Open());
  EXPECT_NE(0, set->GetCatCancel(a, b, 1));
  EXPECT_NE(0, set->GetRecCancel(&rec));
  EXPECT_EQ(1, set->ReviveRecCancel(&rec));
  EXPECT_EQ(0, set->GetRecCancel(&rec));
  set->Close();
  // The built-in table is empty: nothing is loaded, marked or written.
  const std::string before = qiro_test::ReadFile(Path("u.dic"));
  auto plain = MakeSet({"a.dic"}, "u.dic");
  ASSERT_EQ(1, plain->InitExc(nullptr));
  ASSERT_EQ(1, plain->LrnStart(nullptr));
  tagEXCGET remove = cancel(0);
  // The call succeeds without marking a change, so LrnEnd has nothing to save and the file stays
  // the same byte for byte.
  ASSERT_EQ(1, plain->SetExcCancel(&remove));
  EXPECT_EQ(0, plain->GetUserDic()->IsExcCancelChanged());
  ASSERT_EQ(1, plain->LrnEnd(nullptr));
  EXPECT_EQ(before, qiro_test::ReadFile(Path("u.dic")));
  tagEXCGET search{};
  search.byte = 0xA4;
  EXPECT_EQ(0, plain->SearchExc(&search));
}

TEST_F(WalkTest, AFailedPassCloseLosesNothing) {
  User("u.dic", {{kR, w9(), true}});
  const std::string before = qiro_test::ReadFile(Path("u.dic"));
  auto set = MakeSet({"a.dic"}, "u.dic");
  ASSERT_EQ(1, set->Except().LoadExceptData(kTable.data(), uint32_t(kTable.size())));
  ASSERT_EQ(1, set->InitExc(nullptr));
  ASSERT_EQ(1, set->LrnStart(nullptr));
  std::string s = "\xA4\xA2";
  tagEXCGET add{};
  add.entry = 1;
  add.length = uint8_t(s.size());
  add.str = Y(s);
  add.cancel = 1;
  ASSERT_EQ(1, set->SetExcCancel(&add));
  {
    qiro_test::LocalFiles faults;
    // The fault is confined to this block, so that the later Close can write again.
    faults.Fail(qiro_test::FileOp::kWrite, 1, EIO);
    EXPECT_EQ(0, set->LrnEnd(nullptr));
  }
  EXPECT_TRUE(set->GetUserDic()->IsOpen()) << "the failed close keeps the file open";
  // The failed write must not have touched the old contents, or the user's words would be lost
  // with it.
  EXPECT_EQ(before, qiro_test::ReadFile(Path("u.dic")));
  // The words are all there, and a later close stores the ring.
  std::string r = kR;
  int status = 0;
  ASSERT_EQ(1, set->GetUserDic()->GetCont(Y(r), status, 1));
  EXPECT_EQ(1, status);
  // The change is still pending in memory after the failure, and this close writes it.
  EXPECT_EQ(1, set->Close());
  auto again = MakeSet({"a.dic"}, "u.dic");
  ASSERT_EQ(1, again->Except().LoadExceptData(kTable.data(), uint32_t(kTable.size())));
  ASSERT_EQ(1, again->InitExc(nullptr));
  tagEXCGET probe = add;
  // Cleared before asking, so that the 1 expected below comes from the file and not from the
  // copied request.
  probe.cancel = 0;
  ASSERT_EQ(1, again->GetExcCancel(&probe));
  EXPECT_EQ(1u, probe.cancel);
}

}  // namespace
}  // namespace sets_test
