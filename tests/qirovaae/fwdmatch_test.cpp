// The forward-match commands of the loaded qirovaae over a configured set: a
// host's whole flow (names, prefix walk, learning, removal, comments, check,
// close) and the refusals for sets without forward-match files.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dicbuild.h"
#include "qirovaae.h"
#include "qraehost.h"

namespace {

using qrae_test::Module;
using qrae_test::QraeHost;
using qrae_test::Word;

// The forward-match commands over set 0: a system dictionary holding a word of
// two parts of speech, a second system file and a learning dictionary both
// made by command 542.
class QraeFwdMatch : public QraeHost {
 protected:
  void SetUp() override {
    QraeHost::SetUp();
    user_ = NewUser("fwdQIROAR.DAR");
    extra_ = dir_ / "extra.fwd";
    tagDICSET ds{0, QRAE_NO_SET, extra_.data(), nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    char title[] = "more words";
    p.buf80 = title;
    ASSERT_EQ(1, Utl(QRAE_UTL_MAKEFWDMATCH, p)) << p.error;
    uint32_t e = 0;
    const uint32_t w = Open(extra_, QRAE_MODE_READWRITE, &e);
    ASSERT_EQ(QRAE_HANDLE_FILE_WRITE, w) << e;
    Word more(kR + "\xB3", u"四");
    ASSERT_EQ(1, Append(w, more, &e)) << e;
    ASSERT_EQ(1, Close(w));
    // A word registered in the learning dictionary itself.
    ASSERT_EQ(QRAE_HANDLE_FILE_WRITE, Open(user_, QRAE_MODE_READWRITE, &e)) << e;
    Word own(kOwn, u"六");
    ASSERT_EQ(1, Append(QRAE_HANDLE_FILE_WRITE, own, &e)) << e;
    ASSERT_EQ(1, Close(QRAE_HANDLE_FILE_WRITE));
    ASSERT_TRUE(AddComment(user_, kOwn, u"六", kNote));
    main_ = dir_ / "main.fwd";
    qiro_test::DicBuildOptions opt;
    opt.kindFlags = 0xDF;
    ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), main_, {{kR, {u"一", u"二"}}, {kM, {u"三"}, 2, {0x00, 17}}}, opt));

    fs_.setNo = 0;
    fs_.user = user_.data();
    fs_.sys[0] = main_.data();
    fs_.sys[1] = extra_.data();
    fs_.use[0] = fs_.use[1] = 1;
    Configure();
  }
  void Configure() {
    tagCMNPAC_AE c{};
    c.fileSet = &fs_;
    ASSERT_EQ(1, Cmn(QRAE_CMN_SETFWDMATCH, c)) << c.error;
  }
  // (result, error) of a command about one word of set `set`.
  std::pair<int, uint32_t> OnWord(uint32_t command, const std::string& yomi, const std::u16string& hyoki,
                                  uint32_t hinsi = 0xFFFFFFFFu, uint32_t set = 0) {
    Word w(yomi, hyoki);
    w.t.hinsiNo = hinsi;
    tagCMNPAC_AE c{};
    c.setNo = set;
    c.arg1 = &w.t;
    c.error = 77;
    const int r = Cmn(command, c);
    return {r, r ? 0u : c.error};
  }
  // Every word whose reading begins with prefix, as "reading/written" (with
  // "*" when +12 reports a comment), one command 78 per step; error receives
  // the first refusal.
  std::vector<std::string> Search(const std::string& prefix, bool userOnly, uint32_t* error = nullptr,
                                   uint32_t set = 0) {
    std::string key = prefix;
    std::vector<std::string> out;
    uint32_t mode = 0;
    for (int step = 0; step < 100; ++step) {
      uint8_t yomi[40] = {};
      uint16_t hyoki[70] = {};
      tagTANGO t{yomi, hyoki, 0, 0};
      tagCMNPAC_AE c{};
      c.setNo = set;
      c.arg1 = &t;
      c.arg2 = key.data();
      c.mode = mode;
      c.value2 = userOnly ? 1 : 0;
      c.value = 77;
      c.result = 77;
      if (!Cmn(QRAE_CMN_SEARCHFWDMATCH, c)) {
        if (error) *error = c.error;
        return out;
      }
      if (c.result == 0) {
        std::u16string h(reinterpret_cast<char16_t*>(hyoki));
        EXPECT_LE(c.value, 1u);
        out.push_back(std::string(reinterpret_cast<char*>(yomi)) + "/" + std::string(h.begin(), h.end()) +
                      (c.value == 1 ? "*" : ""));
        mode = 2;
      } else if (c.result >= 1 && c.result <= 3) {
        mode = 1;
      } else {
        EXPECT_EQ(0xFFFFFFFFu, c.result);
        return out;
      }
    }
    ADD_FAILURE() << "the walk did not end";
    return out;
  }
  static std::string Flat(const std::string& y, const std::u16string& h) {
    return y + "/" + std::string(h.begin(), h.end());
  }

  const std::string kR = "\xB1\xB2", kM = "\xB3\xB4", kOwn = "\xB1\xB6";
  const std::u16string kNote = u"注";
  std::string user_, extra_, main_;
  tagDICFILESET fs_{};
};

// A host's forward-match flow over set 0, in its order: new file (542, in
// the fixture), names (77), the prefix walk (78), learning (81), removal
// (82), comments (79), check (83), close (80), names read back (76).
TEST_F(QraeFwdMatch, TheFlowOfAHost) {
  // Every word of the set whose reading begins with the key, in reading order;
  // the learning dictionary's own word carries a comment.
  const std::string own = Flat(kOwn, u"六") + "*";
  const std::vector<std::string> all = {Flat(kR, u"一"), Flat(kR, u"二"), Flat(kR + "\xB3", u"四"), own};
  EXPECT_EQ(all, Search("\xB1", false));
  EXPECT_EQ(std::vector<std::string>{Flat(kR + "\xB3", u"四")}, Search(kR + "\xB3", false));
  EXPECT_TRUE(Search("\xB5", false).empty());

  // The learning dictionary alone lists the words registered in it, by prefix;
  // a key longer than 32 bytes is refused.
  EXPECT_EQ(std::vector<std::string>{own}, Search("\xB1", true));
  EXPECT_TRUE(Search(kR, true).empty());
  uint32_t e = 77;
  EXPECT_TRUE(Search(std::string(33, '\xB1'), true, &e).empty());
  EXPECT_EQ(19u, e);

  // A system word learnt, and learnt again; a word the set does not hold is not.
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_LRNFWDMATCH, kR, u"二"));
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_LRNFWDMATCH, kR, u"二"));
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_LRNFWDMATCH, kR + "\xB3", u"四"));
  EXPECT_EQ(std::make_pair(0, 10u), OnWord(QRAE_CMN_LRNFWDMATCH, kR, u"九"));
  // Learnt copies are learning data, not registered words; the word learnt
  // comes first in its reading from now on.
  EXPECT_EQ(std::vector<std::string>{own}, Search("\xB1", true));
  EXPECT_EQ((std::vector<std::string>{Flat(kR, u"二"), Flat(kR, u"一"), Flat(kR + "\xB3", u"四")}), Search(kR, false));
  // A removed word is no candidate any more.
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_DELFWDMATCH, kR, u"一"));
  EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()), Search("\xB1", false));

  // One part of speech of a word that has two goes; the other stays learnable.
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_DELFWDMATCH, kM, u"三", 14));
  EXPECT_EQ(std::make_pair(0, 10u), OnWord(QRAE_CMN_LRNFWDMATCH, kM, u"三", 14));
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_LRNFWDMATCH, kM, u"三", 1));
  EXPECT_EQ(std::make_pair(0, 10u), OnWord(QRAE_CMN_DELFWDMATCH, kM, u"九"));

  // Comments: index (+36) 0 delivers the first, 1 reports through +40 that
  // none is left; a word without a comment fails with 10.
  const struct {
    std::string yomi;
    std::u16string hyoki;
    uint32_t index;
    int result;
    uint32_t more;  // +40 after a result of 1
  } comments[] = {{kOwn, u"六", 0, 1, 0}, {kOwn, u"六", 1, 1, 1}, {kR, u"二", 0, 0, 0}, {kR, u"二", 1, 1, 1}};
  for (const auto& k : comments) {
    Word w(k.yomi, k.hyoki);
    tagCMNTPAC cmnt{};
    tagCMNPAC_AE c{};
    c.arg1 = &w.t;
    c.arg2 = &cmnt;
    c.mode = k.index;
    c.result = 77;
    c.error = 77;
    EXPECT_EQ(k.result, Cmn(QRAE_CMN_CMNTFWDMATCH, c)) << k.index;
    if (k.result == 0) {
      EXPECT_EQ(10u, c.error);
      continue;
    }
    EXPECT_EQ(k.more, c.result) << k.index;
    if (k.more == 0) {
      EXPECT_EQ(kNote, std::u16string(reinterpret_cast<char16_t*>(cmnt.lines[0])));
    }
  }

  tagCMNPAC_AE c{};
  EXPECT_EQ(1, Cmn(QRAE_CMN_CHECKFWDMATCH, c));
  EXPECT_EQ(1, Cmn(QRAE_CMN_CLOSEFWDMATCH, c));
  EXPECT_EQ(1, Cmn(QRAE_CMN_CLOSEFWDMATCH, c));

  // The names read back.
  char user[261] = {}, sys[10][261] = {};
  tagDICFILESET got{};
  got.setNo = 0;
  got.user = user;
  for (int i = 0; i < 10; ++i) got.sys[i] = sys[i];
  c = tagCMNPAC_AE{};
  c.fileSet = &got;
  ASSERT_EQ(1, Cmn(QRAE_CMN_GETFWDMATCH, c));
  EXPECT_EQ(user_, user);
  EXPECT_EQ(main_, sys[0]);
  EXPECT_EQ(extra_, sys[1]);
  EXPECT_EQ(0, sys[2][0]);
  EXPECT_EQ(1u, got.use[1]);

  // What was removed stays removed for another call object over the same files.
  Module().destruct(obj_);
  obj_ = Module().construct(mng_.get(), 0);
  ASSERT_NE(nullptr, obj_);
  c = tagCMNPAC_AE{};
  ASSERT_EQ(1, Cmn(QRAE_CMN_INIT, c));
  Configure();
  EXPECT_EQ(std::make_pair(0, 10u), OnWord(QRAE_CMN_DELFWDMATCH, kM, u"三", 14));
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_DELFWDMATCH, kM, u"三", 1));
  EXPECT_EQ(std::make_pair(0, 10u), OnWord(QRAE_CMN_LRNFWDMATCH, kM, u"三"));
}

// Keys as long as the longest reading are taken, longer ones refused.
TEST_F(QraeFwdMatch, KeysUpToTheLongestReading) {
  const std::string longest(32, '\xB5');
  uint32_t e = 0;
  ASSERT_EQ(QRAE_HANDLE_FILE_WRITE, Open(extra_, QRAE_MODE_READWRITE, &e)) << e;
  Word w(longest, u"長");
  ASSERT_EQ(1, Append(QRAE_HANDLE_FILE_WRITE, w, &e)) << e;
  ASSERT_EQ(1, Close(QRAE_HANDLE_FILE_WRITE));
  const std::vector<std::string> found = {Flat(longest, u"長")};
  const struct {
    std::string key;
    bool userOnly;
    std::vector<std::string> words;
    uint32_t error;  // 77: none
  } cases[] = {
      {longest, false, found, 77},
      {longest.substr(0, 31), false, found, 77},
      {longest, true, {}, 77},
      {longest + "\xB5", false, {}, 19},
      {longest + "\xB5", true, {}, 19},
  };
  for (const auto& k : cases) {
    e = 77;
    EXPECT_EQ(k.words, Search(k.key, k.userOnly, &e)) << k.key.size() << " " << k.userOnly;
    EXPECT_EQ(k.error, e) << k.key.size() << " " << k.userOnly;
  }
}

TEST_F(QraeFwdMatch, SetsWithoutAForwardMatchSet) {
  for (uint32_t set : {1u, 9u, 10u, 0xFFFFFFFFu}) {
    for (uint32_t command : {QRAE_CMN_LRNFWDMATCH, QRAE_CMN_DELFWDMATCH}) {
      EXPECT_EQ(std::make_pair(0, 16u), OnWord(command, kR, u"一", 1, set)) << command << " " << set;
    }
    uint32_t e = 77;
    EXPECT_TRUE(Search(kR, false, &e, set).empty());
    EXPECT_EQ(16u, e);
    tagCMNPAC_AE c{};
    c.setNo = set;
    c.error = 77;
    EXPECT_EQ(0, Cmn(QRAE_CMN_CHECKFWDMATCH, c));
    EXPECT_EQ(16u, c.error);
  }
  // A set number beyond the ten is refused by command 77 too; null records are not read.
  tagCMNPAC_AE c{};
  fs_.setNo = 10;
  c.fileSet = &fs_;
  EXPECT_EQ(0, Cmn(QRAE_CMN_SETFWDMATCH, c));
  EXPECT_EQ(16u, c.error);
  // A name of 264 bytes is refused with error 0.
  std::string longName = dir_ / std::string(264, 'n');
  fs_.setNo = 0;
  fs_.sys[1] = longName.data();
  c.error = 77;
  EXPECT_EQ(0, Cmn(QRAE_CMN_SETFWDMATCH, c));
  EXPECT_EQ(0u, c.error);
  for (uint32_t command : {77u, 78u, 79u, 81u, 82u}) {
    c = tagCMNPAC_AE{};
    c.error = 77;
    EXPECT_EQ(0, Cmn(command, c)) << command;
    EXPECT_EQ(0u, c.error) << command;
  }
}

}  // namespace
