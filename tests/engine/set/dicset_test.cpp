// Set composition, opening and closing, kind checks, structural checks and
// the re-creation of a missing user dictionary.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>

#include "hoststart.h"
#include "sets_fixture.h"

namespace sets_test {
namespace {

const std::string kR = "\xB1";

class DicSetTest : public SetsTest {
 protected:
  // Each test starts with these three one-word files on disk. Some tests write a file again with
  // other options before they build a set from it.
  void SetUp() override {
    for (const char* n : {"a.dic", "b.dic", "c.dic"}) System(n, {{kR, {u"語"}}});
  }
  // A name without a slash comes back whole, since rfind then gives npos and adding 1 wraps to 0.
  std::string Name(const CDicSet& set, uint32_t slot) const {
    CDicFile* f = set.GetDic(slot);
    if (f == nullptr) return "-";
    std::string n = reinterpret_cast<const char*>(f->GetFileName());
    return n.substr(n.rfind('/') + 1);
  }
  // Lists the system slots only; the user slot has to be checked separately. An empty slot shows
  // as "-", so gaps and shifts are visible in the expected strings.
  std::string Slots(const CDicSet& set) const {
    std::string out;
    for (uint32_t s = 0; s < kSystemSlots; ++s) out += (s ? " " : "") + Name(set, s);
    return out;
  }
};

TEST_F(DicSetTest, Composition) {
  // Setting names only makes the member objects and opens no file, so names such as "0" or "a"
  // will do here.
  CDicSet set(mng_.get(), 0);
  // User slot: a name of 1 to 260 bytes makes a user dictionary, anything else the null one.
  const std::string long260(260, 'u'), long261(261, 'u');
  struct {
    const char* name;
    bool null;
  } users[] = {{"u.dic", false}, {"", true}, {nullptr, true}, {long260.c_str(), false}, {long261.c_str(), true}};
  for (const auto& u : users) {
    ASSERT_EQ(1, set.SetUserDic(u.name, ""));
    EXPECT_EQ(u.null ? 1u : 0u, set.IsNullUser()) << (u.name ? std::strlen(u.name) : 0);
    // The null user dictionary is an object too. Callers must ask IsNullUser, as the pointer is
    // set in both cases.
    EXPECT_NE(nullptr, set.GetUserDic());
  }
  // System slots: at most ten names, up to the first empty one.
  const char* twelve[13] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", nullptr};
  int use[12] = {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(1, set.SetSystemDic(twelve, use, "", ""));
  EXPECT_EQ("0 1 2 3 4 5 6 7 8 9 - - - - -", Slots(set));
  // A use value of 0 does not remove the member: "1" still stands in slot 1 above.
  EXPECT_EQ(0u, set.GetUse(1));
  const char* gap[] = {"a", "", "b", nullptr};
  ASSERT_EQ(1, set.SetSystemDic(gap, use, "", ""));
  // The "b" behind the empty name is not reached, and the ten members of the previous call are
  // gone, so each call replaces the list.
  EXPECT_EQ("a - - - - - - - - - - - - - -", Slots(set));
  const char* none[] = {nullptr};
  // A list without any name is refused, and the "a" of the call before no longer makes the set
  // available.
  EXPECT_EQ(0, set.SetSystemDic(none, use, "", ""));
  EXPECT_EQ(0, set.IsDicSetAvailable());
  // A set with only a user dictionary is not available.
  EXPECT_EQ(0, set.Open());
  EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
  EXPECT_EQ(0, set.CheckDic());
  EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
}

TEST_F(DicSetTest, ModeDependentMembersStandBeforeTheMainDictionary) {
  // Slot 1 is the main dictionary: its kind flags name group 0.
  qiro_test::DicBuildOptions group1, group0;
  group1.kindFlags = 0x1F;
  group0.kindFlags = 0x0F;
  System("a.dic", {{kR, {u"語"}}}, group1);
  System("b.dic", {{kR, {u"語"}}}, group0);
  System("c.dic", {{kR, {u"語"}}}, group1);
  auto set = MakeSet({"a.dic", "b.dic", "c.dic"}, "");
  // Only b.dic was built with the group 0 flags, so it is the main dictionary although a.dic
  // stands before it. This works before the set is opened.
  EXPECT_EQ(1, set->GetMainSystem());
  const char* md[] = {"m1", "m2", nullptr};
  const uint16_t modes[] = {2, 4, 0};
  ASSERT_EQ(1, set->SetModeDependDic(md, modes, "", ""));
  // The new members go in at the main dictionary's index and push it and its followers to the
  // right: b.dic moves from slot 1 to 3, and the main index has to follow.
  EXPECT_EQ("a.dic m1 m2 b.dic c.dic - - - - - - - - - -", Slots(*set));
  EXPECT_EQ(3, set->GetMainIndex());
  EXPECT_EQ(2, set->GetDic(1)->GetModeMask());
  EXPECT_EQ(4, set->GetDic(2)->GetModeMask());
  EXPECT_EQ(0, set->GetDic(3)->GetModeMask());
  // Repeated insertions fill the system slots and stop when slot 14 is taken; no member is lost.
  const char* many[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10"};
  const uint16_t manyModes[10] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  ASSERT_EQ(1, set->SetModeDependDic(many, manyModes, "", ""));
  // The first call used the last free slots, 5 + 10 = 15. This one finds no room, inserts nothing
  // and still answers 1.
  ASSERT_EQ(1, set->SetModeDependDic(many, manyModes, "", ""));
  EXPECT_EQ("a.dic m1 m2 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 b.dic c.dic", Slots(*set));
  EXPECT_EQ(13, set->GetMainIndex());
  // Titles leave the mode-dependent members out and number the others without gaps.
  tagDICTITLESET titles{};
  ASSERT_EQ(1, set->GetDicTitle(&titles));
  EXPECT_EQ(std::u16string(u"test dictionary"), std::u16string(titles.sys[0]));
  // Members a, b and c get title numbers 0, 1 and 2, although b and c now stand in slots 13 and
  // 14. A title number is therefore not a slot number.
  EXPECT_EQ(std::u16string(u"test dictionary"), std::u16string(titles.sys[2]));
  EXPECT_EQ(0, titles.sys[3][0]);
  EXPECT_FALSE(set->GetDic(0)->IsOpen());
}

TEST_F(DicSetTest, OneFailingMemberLightClosesTheWholeSet) {
  qiro_test::DicBuildOptions standard;
  standard.kindFlags = 0;
  System("b.dic", {{kR, {u"語"}}}, standard);
  User("u.dic", {});
  auto set = MakeSet({"a.dic", "missing.dic", "b.dic"}, "u.dic");
  ASSERT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
  EXPECT_EQ(0, set->Open());
  EXPECT_EQ(uint32_t(DERR_NOFILEINFO), dGetLastError());
  // The two system members that exist and the user dictionary must not stay open when the one
  // between them fails.
  for (uint32_t s : {0u, 2u, kUserSlot}) EXPECT_FALSE(set->GetDic(s)->IsOpen()) << s;
  // Without the missing member the set opens, the main dictionary is fixed, and close closes all.
  auto good = MakeSet({"a.dic", "b.dic"}, "u.dic");
  ASSERT_EQ(1, good->SetDicOpenMode(kAccessReadWrite));
  ASSERT_EQ(1, good->Open());
  // a.dic comes first but has the default kind flags; b.dic was built with flags 0, which makes it
  // the standard one.
  EXPECT_EQ(1, good->GetMainIndex()) << "the first standard system dictionary";
  for (uint32_t s : {0u, 1u, kUserSlot}) EXPECT_TRUE(good->GetDic(s)->IsOpen()) << s;
  EXPECT_EQ(1, good->Close());
  for (uint32_t s : {0u, 1u, kUserSlot}) EXPECT_FALSE(good->GetDic(s)->IsOpen()) << s;
  // A null user dictionary cannot be opened for writing.
  auto noUser = MakeSet({"a.dic"}, "");
  ASSERT_EQ(1, noUser->SetDicOpenMode(kAccessReadWrite));
  EXPECT_EQ(0, noUser->Open());
  EXPECT_EQ(uint32_t(DERR_NULLDIC), dGetLastError());
  // The failed open leaves the set usable: the same object opens once it asks for reading only.
  ASSERT_EQ(1, noUser->SetDicOpenMode(kAccessRead));
  EXPECT_EQ(1, noUser->Open());
}

TEST_F(DicSetTest, KindCheckAndUserDictionaryCreation) {
  struct {
    const char* name;
    uint32_t mode;
    bool older;  // the last system member is of an older generation
    int result;
    bool userKept;
    int usable;
  } cases[] = {
      {"missing user after a current system", kAccessReadWrite, false, 1, true, 1},
      {"missing user after an older system", kAccessReadWrite, true, 1, false, 1},
      {"missing user, read mode", kAccessRead, false, 1, true, 1},
  };
  qiro_test::DicBuildOptions old;
  old.version2 = 9;
  System("old.dic", {{kR, {u"語"}}}, old);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(Path("u.dic").c_str());
    // The user file was removed just before, so if it exists after the check, the check created
    // it.
    auto set = MakeSet({"a.dic", c.older ? "old.dic" : "b.dic"}, "u.dic");
    uint32_t kind = 0;
    int usable = -1;
    EXPECT_EQ(c.result, set->CheckQiroDic(c.mode, &kind, &usable));
    // When the last system member is of an older generation, the user member is dropped from its
    // slot and no file is made, yet the call still answers 1.
    EXPECT_EQ(c.userKept, set->GetDic(kUserSlot) != nullptr);
    EXPECT_EQ(c.usable, usable);
    EXPECT_EQ(c.older ? uint32_t(DICKIND_CUR9) : uint32_t(DICKIND_CURRENT), kind);
    // A missing user file is created in read mode as well, not just when the set is to be written.
    EXPECT_EQ(c.userKept, ::access(Path("u.dic").c_str(), F_OK) == 0);
    if (c.userKept) {
      ASSERT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
      EXPECT_EQ(1, set->Open()) << "the new user dictionary opens";
      set->Close();
    }
  }
  // A user slot checked before any system member makes no user dictionary.
  ::unlink(Path("u.dic").c_str());
  CDicSet alone(mng_.get(), 0);
  const std::string u = Path("u.dic");
  alone.SetUserDic(u.c_str(), "");
  uint32_t kind = 0;
  int usable = 0;
  EXPECT_EQ(1, alone.CheckQiroDic(kAccessReadWrite, &kind, &usable));
  // The answer was 1 here too, so callers must test the slot before they use the user dictionary.
  EXPECT_EQ(nullptr, alone.GetDic(kUserSlot));
  // A system member without a file name.
  auto unnamed = MakeSet({"a.dic"}, "");
  // The name is emptied after the set was built, because SetSystemDic would have ended its list at
  // an empty name and made no member.
  unnamed->GetDic(0)->SetFileName(reinterpret_cast<const unsigned char*>(""));
  EXPECT_EQ(0, unnamed->CheckQiroDic(kAccessRead, &kind, &usable));
  // The error code is the user dictionary's although the member at fault is a system one.
  EXPECT_EQ(uint32_t(DERR_USERDIC), dGetLastError());
}

TEST_F(DicSetTest, AnExistingUserFileIsNeverEmptied) {
  ASSERT_TRUE(qiro_test::MakeDirs(Path("user")));
  const std::string victim = "not a dictionary, but somebody's data";
  ASSERT_TRUE(qiro_test::WriteFile(Path("victim"), victim));
  User("user/ro.dic", {{kR, u"私", true}});
  const std::string roBytes = qiro_test::ReadFile(Path("user/ro.dic"));
  ASSERT_EQ(0, ::chmod(Path("user/ro.dic").c_str(), 0444));
  ASSERT_EQ(0, ::symlink(Path("victim").c_str(), Path("user/link.dic").c_str()));
  // The target of this link does not exist. Creating the dictionary through the link would make
  // "nowhere" appear, which is checked for after each case.
  ASSERT_EQ(0, ::symlink(Path("nowhere").c_str(), Path("user/dangling.dic").c_str()));
  struct {
    const char* user;
    int check;      // CheckQiroDic in write mode
    int usable;
    int checkDic;   // CheckDic
  } cases[] = {
      {"user/ro.dic", 1, 0, 1},
      {"user/link.dic", 0, 1, 0},
      {"user/dangling.dic", 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    auto set = MakeSet({"a.dic"}, c.user);
    uint32_t kind = 0;
    int usable = -1;
    // A read-only dictionary passes the check but is reported as not usable. A link fails the
    // check with DERR_EXISTS and leaves usable at 1, so the result has to be looked at before
    // usable.
    EXPECT_EQ(c.check, set->CheckQiroDic(kAccessReadWrite, &kind, &usable));
    if (!c.check) {
      EXPECT_EQ(uint32_t(DERR_EXISTS), dGetLastError());
    }
    EXPECT_EQ(c.usable, usable);
    // CheckDic gets a set of its own, so that it does not start from what CheckQiroDic did to the
    // first one.
    auto again = MakeSet({"a.dic"}, c.user);
    EXPECT_EQ(c.checkDic, again->CheckDic());
    EXPECT_EQ(victim, qiro_test::ReadFile(Path("victim")));
    EXPECT_EQ(roBytes, qiro_test::ReadFile(Path("user/ro.dic")));
    struct stat st;
    // lstat looks at the link itself; stat would follow it and fail on the missing target.
    EXPECT_EQ(0, ::lstat(Path("user/dangling.dic").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(0, ::access(Path("nowhere").c_str(), F_OK));
  }
  ::chmod(Path("user/ro.dic").c_str(), 0644);
}

TEST_F(DicSetTest, CheckDicDropsBadSystemsAndRecreatesAMissingUserDictionary) {
  User("u.dic", {{kR, u"私", true}});
  auto set = MakeSet({"a.dic", "b.dic", "c.dic"}, "u.dic");
  ASSERT_EQ(1, set->Open());
  set->Close();
  ::unlink(Path("b.dic").c_str());
  ::unlink(Path("u.dic").c_str());
  ASSERT_EQ(1, set->CheckDic());
  // The dropped member leaves a hole and c.dic keeps slot 2, so slot numbers held elsewhere stay
  // valid. The set still opens with the hole in it.
  EXPECT_EQ("a.dic - c.dic - - - - - - - - - - - -", Slots(*set));
  ASSERT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
  ASSERT_EQ(1, set->Open());
  // The fresh user dictionary is empty.
  std::string r = kR;
  int status = -1;
  // The result says that the lookup itself worked; status 0 says that the reading is not there.
  // The word written at the start of the test went with the old file.
  ASSERT_EQ(1, set->GetUserDic()->GetCont(Y(r), status, 1));
  EXPECT_EQ(0, status);
  EXPECT_EQ(1, set->Close());
}

TEST_F(DicSetTest, ChangedFilesAreNoticed) {
  User("u.dic", {});
  auto set = MakeSet({"a.dic", "b.dic"}, "u.dic");
  ASSERT_EQ(1, set->Open());
  ASSERT_EQ(1, set->Close());
  EXPECT_EQ(1, set->IsDicChanged()) << "1 means unchanged";
  // A fixed time in the past is sure to differ from that of a file written a moment ago, without
  // waiting for the clock to move.
  struct utimbuf times {
    1000000000, 1000000000
  };
  ASSERT_EQ(0, ::utime(Path("b.dic").c_str(), &times));
  EXPECT_EQ(0, set->IsDicChanged());
  // Only the changed member loses its loaded tables. The other keeps them through the close, until
  // InitTables drops them all and the next open loads them again.
  EXPECT_FALSE(set->GetDic(1)->IsLoaded());
  EXPECT_TRUE(set->GetDic(0)->IsLoaded());
  EXPECT_EQ(1, set->IsDicChanged()) << "the new state is the one compared next";
  set->InitTables();
  EXPECT_FALSE(set->GetDic(0)->IsLoaded());
  ASSERT_EQ(1, set->Open());
  EXPECT_TRUE(set->GetDic(0)->IsLoaded());
}

TEST_F(DicSetTest, LearningPassAndStore) {
  User("u.dic", {});
  auto set = MakeSet({"a.dic"}, "u.dic");
  EXPECT_EQ(nullptr, set->TmpAuto());
  ASSERT_EQ(1, set->InitTmpAuto(3, 0, cszRegSharedName[3]));
  ASSERT_NE(nullptr, set->TmpAuto());
  // The same learning store is set up again with 1 in place of 0, which gives it the shared kind
  // of index.
  ASSERT_EQ(1, set->InitTmpAuto(3, 1, cszRegSharedName[3]));
  EXPECT_NE(nullptr, dynamic_cast<CTmpAutoIndexShared*>(set->TmpAuto()->Index()));
  set->DisableSharedMemory();
  // Disabling shared memory unmaps the index but does not replace the object, so it can still be
  // asked for its count below. The static_cast relies on the dynamic_cast check above.
  EXPECT_FALSE(static_cast<CTmpAutoIndexShared*>(set->TmpAuto()->Index())->IsMapped());
  set->RcvTmpAuto();
  EXPECT_EQ(0u, set->TmpAuto()->Index()->GetCount());
  // The pass closes the set only when it was opened for writing inside it.
  ASSERT_EQ(1, set->Open());
  EXPECT_EQ(1, set->LrnStart(nullptr));
  EXPECT_EQ(1, set->LrnEnd(nullptr));
  EXPECT_TRUE(set->GetDic(0)->IsOpen());
  set->Close();
}

}  // namespace
}  // namespace sets_test
