// Word registration, deletion and change in a user dictionary, each checked
// again after the file is closed and opened by a fresh object.
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

class EditTest : public WriteTest {
 protected:
  void SetUp() override { d_ = OpenNew<CDicFileUser>("u.dic"); }
  std::unique_ptr<CDicFileUser> Reopen() {
    EXPECT_EQ(1, d_->DicClose());
    d_ = Obj<CDicFileUser>("u.dic");
    EXPECT_EQ(1, d_->DicOpen());
    return nullptr;
  }
  int Add(const Word& w) {
    Word t(w);
    return d_->AppendWord(t.get(), mode_, nullptr, 1);
  }
  int Del(const Word& w) {
    Word t(w);
    return d_->DeleteWord(t.get(), mode_);
  }
  uint32_t Time() const { return d_->GetDicHeader().m_dwTimeInfo; }

  tagHYOKIMODE mode_ = PlainMode();
  std::unique_ptr<CDicFileUser> d_;
};

TEST_F(EditTest, RegisterDuplicateDeleteAndPersist) {
  const Word a{"\xB1\xB2", u"\x611B", 1, 1};
  const Word a2{"\xB1\xB2", u"\x85CD", 1, 1};
  const Word b{"\xB6\xB7\xB3", u"\x6F22\x5B57", 1, 1};
  const Word one{"\xB3", u"\x5B87", 1, 1};
  ASSERT_EQ(1, Add(a));
  EXPECT_EQ(1u, Time());
  ASSERT_EQ(1, Add(a2));
  ASSERT_EQ(1, Add(b));
  ASSERT_EQ(1, Add(one));
  EXPECT_EQ(4u, Time());
  EXPECT_EQ(0, Add(a));
  EXPECT_EQ(uint32_t(DERR_DUPLICATE), dGetLastError());
  Reopen();
  for (const Word* w : {&a, &a2, &b, &one}) EXPECT_EQ(1, Has(*d_, *w)) << w->yomi;
  EXPECT_EQ(4u, Time());
  EXPECT_EQ(1u, d_->GetUpdateFlag());

  // Deletion: absent reading and absent word give 10 and write nothing.
  const std::vector<uint8_t> before = Bytes("u.dic");
  EXPECT_EQ(0, Del(Word{"\xCA\xCB", u"x"}));
  EXPECT_EQ(uint32_t(DERR_NOTFOUND), dGetLastError());
  EXPECT_EQ(0, Del(Word{"\xB1\xB2", u"\x4E00"}));
  EXPECT_EQ(uint32_t(DERR_NOTFOUND), dGetLastError());
  EXPECT_EQ(before, Bytes("u.dic"));
  ASSERT_EQ(1, Del(a));
  ASSERT_EQ(1, Del(one));  // the reading's only word: the record goes
  Reopen();
  EXPECT_EQ(0, Has(*d_, a));
  EXPECT_EQ(1, Has(*d_, a2));
  EXPECT_EQ(0, Has(*d_, one));
  EXPECT_EQ(0, d_->SearchKey(U(one.yomi), 1));
  EXPECT_EQ(1, Has(*d_, b));
  // A deleted word registers again.
  ASSERT_EQ(1, Add(a));
  Reopen();
  EXPECT_EQ(1, Has(*d_, a));
}

// A two-code reading whose last word is deleted or moved away is gone from the
// two-sound index too: no look-up finds it, in the same object or after a
// reopen, while the index still answers the readings that keep words.
TEST_F(EditTest, TwoCodeReadingWithoutWordsIsGone) {
  const Word keep{"\xB1\xB2", u"\x611B", 1, 1};
  const Word gone{"\xB6\xB7", u"\x67FF", 2, 1};
  const Word moved{"\xCA\xCB", u"\x6F22", 3, 1};
  const Word to{"\xCA\xCB\xB3", u"\x6F22", 3, 1};
  const Word last{"\xDD\xB1", u"\x5B57", 4, 1};
  for (const Word* w : {&keep, &gone, &moved, &last}) ASSERT_EQ(1, Add(*w)) << w->yomi;
  auto hinsi = [&](const Word& w, int& status) {
    std::vector<uint8_t> out(kHinOrWidth);
    uint32_t count = 0;
    EXPECT_EQ(1, d_->GetHinsi(U(w.yomi), out.data(), count, status)) << w.yomi;
    return out;
  };
  int status = 0;
  const std::vector<uint8_t> keepHinsi = hinsi(keep, status), lastHinsi = hinsi(last, status);
  ASSERT_EQ(1, Del(gone));
  Word from(moved), dest(to);
  ASSERT_EQ(1, d_->ChangeWord(from.get(), dest.get(), mode_));
  for (int reopened = 0; reopened < 2; ++reopened) {
    if (reopened) Reopen();
    uint16_t index = 0;
    uint8_t info = 0;
    int flag = 0;
    for (const Word* w : {&gone, &moved}) {
      hinsi(*w, status);
      EXPECT_EQ(0, status) << w->yomi << " reopened " << reopened;
      EXPECT_EQ(0, d_->GetNion().Search(U(w->yomi), d_->GetCode(), index, info, flag)) << w->yomi;
      EXPECT_EQ(0, d_->SearchKey(U(w->yomi), 1));
    }
    EXPECT_EQ(keepHinsi, hinsi(keep, status));
    EXPECT_EQ(lastHinsi, hinsi(last, status));
    for (const Word* w : {&keep, &last}) {
      EXPECT_EQ(1, d_->GetNion().Search(U(w->yomi), d_->GetCode(), index, info, flag)) << w->yomi;
      EXPECT_EQ(1, Has(*d_, *w)) << w->yomi;
    }
    EXPECT_EQ(2, d_->GetDicHeader().m_wNionKosu);
  }
  // Registered again, the reading is back in the index.
  ASSERT_EQ(1, Add(gone));
  Reopen();
  hinsi(gone, status);
  EXPECT_EQ(1, status);
  EXPECT_EQ(1, Has(*d_, gone));
}

TEST_F(EditTest, WordDeletedInLineUpIsRevived) {
  const Word a{"\xB2\xB3", u"\x5C71", 1, 1};
  ASSERT_EQ(1, Add(a));
  // Mark the entry deleted in the record's line-up (its last code).
  ASSERT_EQ(1, d_->SearchKey(U(a.yomi), 1));
  uint8_t buf[256];
  uint16_t len = 0;
  ASSERT_EQ(1, d_->GetRecord().Cont().GetContData(buf, len));
  ASSERT_EQ(0x40, buf[0] & 0x40);
  buf[len - 2] |= 0x80;
  uint16_t used = 0;
  ASSERT_EQ(1, d_->GetRecord().Cont().SetContData(buf, used, len));
  ASSERT_EQ(1, d_->WriteRecord(U(a.yomi)));
  Reopen();
  EXPECT_EQ(0, Has(*d_, a));
  ASSERT_EQ(1, Add(a));
  EXPECT_EQ(1, Has(*d_, a));
  Reopen();
  EXPECT_EQ(1, Has(*d_, a));
  EXPECT_EQ(0, Add(a));
  EXPECT_EQ(uint32_t(DERR_DUPLICATE), dGetLastError());
}

// An entry taken over from a merge for appending (flag A bit 6) and deleted in
// the line-up: registering the word marks it learnt and makes it visible again.
TEST_F(EditTest, WordTakenOverForAppendingAndDeletedIsRevived) {
  const Word a{"\xB2\xB4", u"\x5DDD", 1, 1};
  Word t(a);
  CTangoInfoEdit src, taken;
  ASSERT_EQ(1, src.SetTangoInfo(t.get()));
  ASSERT_EQ(1, taken.MakeAppendTango(src));
  ASSERT_EQ(1, d_->AppendWord(U(a.yomi), taken, mode_, 0x80000000u));
  ASSERT_EQ(1, d_->SearchKey(U(a.yomi), 1));
  ASSERT_EQ(0x40, d_->GetRecord().Cont().GetTango(0)->GetFlagA() & 0x40);
  uint8_t buf[256];
  uint16_t len = 0;
  ASSERT_EQ(1, d_->GetRecord().Cont().GetContData(buf, len));
  ASSERT_EQ(0x40, buf[0] & 0x40);
  buf[len - 2] |= 0x80;  // its line-up code: deleted
  uint16_t used = 0;
  ASSERT_EQ(1, d_->GetRecord().Cont().SetContData(buf, used, len));
  ASSERT_EQ(1, d_->WriteRecord(U(a.yomi)));
  Reopen();
  ASSERT_EQ(0, Has(*d_, a));
  ASSERT_EQ(1, Add(a));
  Reopen();
  EXPECT_EQ(1, Has(*d_, a));
  ASSERT_EQ(1, d_->SearchKey(U(a.yomi), 1));
  EXPECT_EQ(0, d_->GetRecord().Cont().GetTango(0)->GetFlagA() & 0x40);
}

TEST_F(EditTest, FiveHundredThirteenthWordIsRefused) {
  const std::string y = "\xB4\xB5";
  for (int i = 0; i < 512; ++i) {
    std::u16string w = {char16_t(0x4E00 + i)};
    ASSERT_EQ(1, Add(Word{y, w, 1, 1})) << i;
  }
  EXPECT_EQ(0, Add(Word{y, u"\x9000", 1, 1}));
  EXPECT_EQ(uint32_t(DERR_LIMIT), dGetLastError());
  Reopen();
  ASSERT_EQ(1, d_->SearchKey(U(y), 1));
  EXPECT_EQ(512u, d_->GetRecord().Cont().GetCount());
  EXPECT_EQ(1, Has(*d_, Word{y, u"\x4E00", 1, 1}));
  EXPECT_EQ(1, Has(*d_, Word{y, std::u16string(1, char16_t(0x4E00 + 511)), 1, 1}));
}

TEST_F(EditTest, ChangeWithinAndAcrossReadings) {
  const Word a{"\xBB\xB8\xDD", u"\x685C", 1, 1};
  const Word a2{"\xBB\xB8\xDD", u"\x4F50\x4E45", 1, 1};
  const Word c{"\xBB\xB8\xD7", u"\x685C", 1, 1};
  ASSERT_EQ(1, Add(a));
  // A user comment goes with the word to its new reading.
  tagCMNTPAC pac{};
  pac.kind = 255;  // a user comment
  std::u16string title = u"note";
  std::copy(title.begin(), title.end(), pac.title);
  pac.flag = 2;
  Word ta(a);
  ASSERT_EQ(1, d_->AppendCmnt(ta.get(), &pac, mode_));
  const uint32_t t0 = Time();
  Word tb(a2);
  ASSERT_EQ(1, d_->ChangeWord(ta.get(), tb.get(), mode_));
  EXPECT_EQ(t0 + 2, Time());
  Reopen();
  EXPECT_EQ(0, Has(*d_, a));
  ASSERT_EQ(1, Has(*d_, a2));
  uint16_t i = 0;
  Word t2(a2);
  ASSERT_TRUE(d_->GetRecord().Cont().IsSameTangoExist(t2.get(), mode_, i, 1, nullptr));
  EXPECT_EQ(t0 + 1, d_->GetRecord().Cont().GetTango(i)->GetTime());

  Word tc(c);
  ASSERT_EQ(1, d_->ChangeWord(t2.get(), tc.get(), mode_));
  Reopen();
  EXPECT_EQ(0, Has(*d_, a2));
  EXPECT_EQ(1, Has(*d_, c));
  EXPECT_EQ(0, d_->SearchKey(U(a2.yomi), 1));
  tagCMNTPAC out{};
  int status = 0;
  ASSERT_EQ(1, d_->GetCmnt(tc.get(), 0, &out, mode_, status));
  EXPECT_EQ(title, std::u16string(out.title));
  // Changing a word that is not there; registering a word that is.
  Word none(Word{c.yomi, u"\x4E8C", 1, 1}), other(Word{c.yomi, u"\x4E09", 1, 1});
  EXPECT_EQ(0, d_->ChangeWord(none.get(), other.get(), mode_));
  EXPECT_EQ(uint32_t(DERR_NOTFOUND), dGetLastError());
  Word back(a2);
  EXPECT_EQ(0, d_->ChangeWord(back.get(), tc.get(), mode_));
  EXPECT_EQ(uint32_t(DERR_DUPLICATE), dGetLastError());
}

// A word of two parts of speech keeps one user comment for each; changing it
// under one of them to another reading takes that one's comment only.
TEST_F(EditTest, ChangeAcrossReadingsTakesOnlyTheChangedPartsComment) {
  // One entry under main part of speech 17, which stands for numbers 1 and 14.
  const uint8_t bytes[] = {0x02, 0x68, 0x5C, 0x00, 0x11, 0x80, 0x00};
  CTangoInfoEdit e;
  uint16_t used = 0;
  ASSERT_EQ(1, e.SetTangoData(bytes, sizeof bytes, used));
  const Word both{"\xBB\xB8\xDD", u"\x685C", 1, e.GetTangoKind()};
  ASSERT_EQ(1, d_->AppendWord(U(both.yomi), e, mode_, 0x80000000u));
  ASSERT_EQ(1, d_->SearchKey(U(both.yomi), 1));
  ASSERT_EQ(2u, d_->GetRecord().Cont().GetTango(0)->Hinsi().GetHinsiCtr(0));
  auto comment = [&](uint32_t hinsi, const std::u16string& title) {
    tagCMNTPAC pac{};
    pac.kind = 255;
    std::copy(title.begin(), title.end(), pac.title);
    pac.flag = 2;
    Word t(Word{both.yomi, both.hyoki, hinsi, both.kind});
    return d_->AppendCmnt(t.get(), &pac, mode_);
  };
  auto titles = [&](const Word& w) {
    std::vector<std::u16string> out;
    Word t(w);
    int end = 0;
    for (uint32_t first = 0; first < 8; ++first) {
      tagCMNTPAC pac{};
      if (!d_->GetCmnt(t.get(), first, &pac, mode_, end) || end) break;
      out.push_back(pac.title);
    }
    return out;
  };
  ASSERT_EQ(1, comment(1, u"one"));
  ASSERT_EQ(1, comment(14, u"fourteen"));
  const Word from{both.yomi, both.hyoki, 1, both.kind};
  const Word to{"\xBB\xB8\xD7", both.hyoki, 1, both.kind};
  Word tf(from), tt(to);
  ASSERT_EQ(1, d_->ChangeWord(tf.get(), tt.get(), mode_));
  Reopen();
  EXPECT_EQ(std::vector<std::u16string>{u"one"}, titles(to));
  EXPECT_EQ(std::vector<std::u16string>{u"fourteen"}, titles(Word{both.yomi, both.hyoki, 14, both.kind}));
}

}  // namespace
}  // namespace qiro_test
