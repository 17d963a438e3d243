// Comments and co-occurrence pairs held on the words of a file.
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

// Starts each test with a new user dictionary holding two words. The tests edit through d_ and
// call Reopen before most checks, so that the answers come from the file and not from what the
// editing object still holds.
class AnnotTest : public WriteTest {
 protected:
  void SetUp() override {
    d_ = OpenNew<CDicFileUser>("u.dic");
    for (const Word* w : {&a_, &b_}) {
      Word t(*w);
      ASSERT_EQ(1, d_->AppendWord(t.get(), mode_, nullptr, 0));
    }
  }
  // The value-initialised struct supplies the zero that ends the title, since std::copy writes
  // none. The title must be shorter than the array, which is not checked here.
  static tagCMNTPAC Comment(const std::u16string& title) {
    tagCMNTPAC p{};
    p.kind = 255;
    std::copy(title.begin(), title.end(), p.title);
    p.flag = 2;
    return p;
  }
  // The user category area of a word, empty when it has none.
  size_t UserCatLen(const Word& w) {
    // SearchKey has to come first: it loads the record whose contents are then searched.
    // IsSameTangoExist sets i to the word's place among the words of that reading, and GetTango
    // uses it.
    Word t(w);
    EXPECT_EQ(1, d_->SearchKey(t.t.yomi, 1));
    uint16_t i = 0;
    EXPECT_TRUE(d_->GetRecord().Cont().IsSameTangoExist(t.get(), mode_, i, 1, nullptr));
    return d_->GetRecord().Cont().GetTango(i)->Cat().GetUserLen();
  }
  // An ASSERT that fails here leaves only this helper; the calling test goes on.
  void Reopen() {
    ASSERT_EQ(1, d_->DicClose());
    d_ = Obj<CDicFileUser>("u.dic");
    ASSERT_EQ(1, d_->DicOpen());
  }

  // The two words have different readings, so each lies in a record of its own and a pair can be
  // seen to sit on one or the other.
  const Word a_{"\xB1\xB2", u"\x611B", 1, 1};
  const Word b_{"\xCA\xCB\xB3", u"\x82B1", 1, 1};
  tagHYOKIMODE mode_ = PlainMode();
  std::unique_ptr<CDicFileUser> d_;
};

TEST_F(AnnotTest, CommentsAddDeleteAndMerge) {
  Word ta(a_);
  const tagCMNTPAC one = Comment(u"one"), two = Comment(u"two");
  ASSERT_EQ(1, d_->AppendCmnt(ta.get(), &one, mode_));
  // Deleting a comment the word does not carry writes nothing.
  const std::vector<uint8_t> before = Bytes("u.dic");
  EXPECT_EQ(0, d_->DeleteCmnt(ta.get(), &two, mode_));
  EXPECT_EQ(uint32_t(DERR_NOTFOUND), dGetLastError());
  EXPECT_TRUE(before == Bytes("u.dic"));
  // A word that is not there.
  Word none(Word{a_.yomi, u"\x4E00", 1, 1});
  EXPECT_EQ(0, d_->AppendCmnt(none.get(), &one, mode_));
  EXPECT_EQ(uint32_t(DERR_NOTFOUND), dGetLastError());

  ASSERT_EQ(1, d_->MergeCmnt(ta.get(), &two, mode_));
  Reopen();
  std::vector<std::u16string> titles;
  tagCMNTPAC out{};
  int end = 0;
  // With two comments, calls 0 and 1 deliver and call 2 raises end. The bound of 5 stops the loop
  // should end never be raised.
  for (uint32_t first = 0; first < 5 && !end; ++first) {
    ASSERT_EQ(1, d_->GetCmnt(ta.get(), first, &out, mode_, end));
    if (!end) titles.push_back(out.title);
  }
  EXPECT_EQ((std::vector<std::u16string>{u"one", u"two"}), titles);
  ASSERT_EQ(1, d_->DeleteCmnt(ta.get(), &one, mode_));
  Reopen();
  ASSERT_EQ(1, d_->GetCmnt(ta.get(), 0, &out, mode_, end));
  EXPECT_EQ(std::u16string(u"two"), std::u16string(out.title));

  // Merging into a word deleted in the line-up revives it without its old comment.
  ASSERT_EQ(1, d_->SearchKey(U(a_.yomi), 1));
  uint8_t buf[512];
  uint16_t len = 0;
  ASSERT_EQ(1, d_->GetRecord().Cont().GetContData(buf, len));
  buf[len - 2] |= 0x80;  // the only line-up code
  uint16_t used = 0;
  ASSERT_EQ(1, d_->GetRecord().Cont().SetContData(buf, used, len));
  ASSERT_EQ(1, d_->WriteRecord(U(a_.yomi)));
  // Makes sure the word really counts as deleted before the merge; otherwise finding it afterwards
  // would not prove that it was revived.
  ASSERT_EQ(0, Has(*d_, a_));
  const tagCMNTPAC three = Comment(u"three");
  ASSERT_EQ(1, d_->MergeCmnt(ta.get(), &three, mode_));
  Reopen();
  EXPECT_EQ(1, Has(*d_, a_));
  titles.clear();
  // Must be 0 again, or the loop condition could end the second walk before its first call.
  end = 0;
  for (uint32_t first = 0; first < 5 && !end; ++first) {
    ASSERT_EQ(1, d_->GetCmnt(ta.get(), first, &out, mode_, end));
    if (!end) titles.push_back(out.title);
  }
  EXPECT_EQ((std::vector<std::u16string>{u"three"}), titles);
}

TEST_F(AnnotTest, PairIsKeptOnTheKeyWordInEitherOrder) {
  Word ta(a_), tb(b_);
  // Each array is the other reversed, so codes matched to the wrong word would not compare equal.
  const uint8_t catA[6] = {1, 2, 3, 4, 5, 6}, catB[6] = {6, 5, 4, 3, 2, 1};
  ASSERT_EQ(1, d_->AppendUserKyoki(ta.get(), tb.get(), catA, catB, 0, mode_));
  Reopen();
  const size_t onA = UserCatLen(a_), onB = UserCatLen(b_);
  // Exactly one of the two words may carry the pair. Which one is left to the dictionary, and the
  // later checks follow what was found here.
  EXPECT_TRUE((onA == 0) != (onB == 0)) << onA << " " << onB;
  // The same pair given the other way round lands on the same word.
  ASSERT_EQ(1, d_->DeleteUserKyoki(tb.get(), ta.get(), catB, catA, mode_));
  Reopen();
  EXPECT_EQ(0u, UserCatLen(a_));
  EXPECT_EQ(0u, UserCatLen(b_));
  ASSERT_EQ(1, d_->AppendUserKyoki(tb.get(), ta.get(), catB, catA, 0, mode_));
  Reopen();
  EXPECT_EQ(onA, UserCatLen(a_));
  EXPECT_EQ(onB, UserCatLen(b_));

  // The walk over co-occurrence entries hands the pair out once.
  std::string start = "\x21", end(32, '\xFE'), cur;
  tagSEARCH s{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
              reinterpret_cast<uint8_t*>(cur.data())};
  uint8_t mask[kHinsiMaskSize];
  std::fill(std::begin(mask), std::end(mask), 1);
  tagSRCHPAC pac{&s, mask, 0, 7};
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  for (int guard = 0; guard < 5000; ++guard) {  // one call per block at least
    // Fresh zeroed buffers each turn keep a call that delivers nothing from leaving an earlier
    // word to be read, and they end the strings taken from kh and ph.
    uint8_t ky[40] = {}, py[40] = {};
    char16_t kh[70] = {}, ph[70] = {};
    tagTANGO key{ky, kh, 0, 0}, partner{py, ph, 0, 0};
    uint32_t index = 0;
    uint8_t keyCode[6] = {}, partnerCode[6] = {};
    int status = 99;
    ASSERT_EQ(1, d_->SearchUserKyoki(&pac, &key, &partner, &index, keyCode, partnerCode, mode_, status));
    if (status == kListEnd) break;
    if (status == kListDelivered) {
      pairs.push_back({kh, ph});
      // The mode tells the next call how to go on: 2 after a delivered pair, 1 after a call that
      // brought none. The first call uses 0.
      pac.mode = 2;
    } else {
      pac.mode = 1;
    }
  }
  ASSERT_EQ(1u, pairs.size());
  // The word that carried data after the first append is the key, and it must come out first in
  // the pair even though the last append named b_ first.
  const bool aKey = onA != 0;
  EXPECT_EQ(aKey ? a_.hyoki : b_.hyoki, pairs[0].first);
  EXPECT_EQ(aKey ? b_.hyoki : a_.hyoki, pairs[0].second);
}

}  // namespace
}  // namespace qiro_test
