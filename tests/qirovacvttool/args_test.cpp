// Options, user lists and the list of target users with their directories.
#include <unistd.h>

#include <string>
#include <vector>

#include "cvarg.h"
#include "cvtenv.h"
#include "cvtpaths.h"
#include "cvuser.h"
#include "targetuser.h"
#include "tempdir.h"

using namespace QIROVA_CVARG;
using namespace QIROVA_CVUSER;
using qiro_test::TempDir;
using qiro_test::MakeDirs;
using qiro_test::WriteFile;

namespace {

// Checks how command-line options become a CArgument, how user lists keep their order, and how
// each target user's directories follow from the options. The option and directory tests run over
// tables, one fresh CArgument per row; the list tests build real entries in memory or in a
// temporary directory. This helper walks a list from Next(nullptr) to null, so the tests compare
// names and order together.
std::vector<std::string> Names(const CUserList& l) {
  std::vector<std::string> v;
  for (CUser* u = l.Next(nullptr); u; u = l.Next(u)) v.push_back(u->GetName());
  return v;
}

TEST(Options, Table) {
  // The skip covers the whole table, so without root the generation 8 rows are not run either.
  if (geteuid() != 0) GTEST_SKIP() << "the generation-12 rows need root";
  struct Case {
    std::vector<const char*> args;
    int error, generation, selection, input, key, dic;
    std::vector<std::string> users;
    const char* oldDir;
  } cases[] = {
      {{"-a"}, 0, GEN_QIRO12, SEL_ALL, CHOICE_ON, CHOICE_OFF, IDIC_MAIN, {}, nullptr},
      {{"-a", "-u", "x"}, 0, GEN_QIRO12, SEL_NAMED, CHOICE_ON, CHOICE_OFF, IDIC_MAIN, {"x"}, nullptr},
      {{"-u", "x", "-a"}, 7, GEN_QIRO12, SEL_NAMED, 0, 1, 1, {"x"}, nullptr},
      {{"-u", "x", "-u", "y", "-u", "x"}, 0, GEN_QIRO12, SEL_NAMED, 0, 1, 1, {"x", "y"}, nullptr},
      {{"-a", "-i", "off", "-i", "on", "-k", "on", "-d", "all"}, 0, GEN_QIRO12, SEL_ALL, CHOICE_ON,
       CHOICE_ON, IDIC_ALL, {}, nullptr},
      {{"-8", "-i", "on"}, 0, GEN_QIRO8, SEL_CURRENT, CHOICE_OFF, CHOICE_OFF, IDIC_MAIN, {}, nullptr},
      {{"-8", "-o", "/d8"}, 0, GEN_QIRO8, SEL_CURRENT, CHOICE_OFF, CHOICE_OFF, IDIC_MAIN, {}, "/d8"},
      {{"-8", "-d", "off"}, 8, GEN_QIRO8, SEL_CURRENT, CHOICE_OFF, CHOICE_OFF, IDIC_OFF, {}, nullptr},
      {{"-8", "-a"}, 7, GEN_QIRO8, SEL_ALL, 0, 1, 1, {}, nullptr},
      {{"-o", "-a"}, 7, GEN_QIRO12, SEL_NONE, 0, 1, 1, {}, "-a"},
      {{"-o", "/x", "-a", "-o", "/y"}, 7, GEN_QIRO12, SEL_ALL, 0, 1, 1, {}, "/x"},
      {{"-au"}, 7, GEN_QIRO12, SEL_NONE, 0, 1, 1, {}, nullptr},
      {{"-u=x"}, 7, GEN_QIRO12, SEL_NONE, 0, 1, 1, {}, nullptr},
      {{"-A"}, 7, GEN_QIRO12, SEL_NONE, 0, 1, 1, {}, nullptr},
      {{"-u", "-x"}, 7, GEN_QIRO12, SEL_NONE, 0, 1, 1, {}, nullptr},
      {{"-u", ""}, 2, GEN_QIRO12, SEL_NONE, 0, 1, 1, {}, nullptr},
      {{"-a", "-k"}, 7, GEN_QIRO12, SEL_ALL, 0, 1, 1, {}, nullptr},
      {{"-a", "-k", "ON"}, 7, GEN_QIRO12, SEL_ALL, 0, 1, 1, {}, nullptr},
      {{"-a", "-d", "some"}, 7, GEN_QIRO12, SEL_ALL, 0, 1, 1, {}, nullptr},
      {{}, 7, GEN_QIRO12, SEL_NONE, 0, 1, 1, {}, nullptr},
      {{"-a", "-i", "off", "-k", "off", "-d", "off"}, 8, GEN_QIRO12, SEL_ALL, 1, 1, 2, {}, nullptr},
      {{"stray"}, 7, GEN_QIRO12, SEL_NONE, 0, 1, 1, {}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("qirovacvttool")};
    std::string shown;
    for (const char* a : c.args) {
      argv.push_back(const_cast<char*>(a));
      shown += std::string(a) + " ";
    }
    CArgument arg;
    QIROVA_CVERR::CCvError err;
    EXPECT_EQ(arg.CheckArgument(static_cast<int>(argv.size()), argv.data(), err), c.error == 0) << shown;
    EXPECT_EQ(err.GetErrorNo(), c.error) << shown;
    // The stage is 2 on accepted rows as well as refused ones.
    EXPECT_EQ(err.GetStage(), 2);
    EXPECT_EQ(arg.generation, c.generation) << shown;
    EXPECT_EQ(arg.selection, c.selection) << shown;
    EXPECT_EQ(Names(arg.users), c.users) << shown;
    // After errors 7 and 2 these three columns are not compared, so their values in such rows mean
    // nothing. Error 8 comes once parsing is done, with input, key and dic all off, so there they
    // count.
    if (c.error == 0 || c.error == 8) {
      EXPECT_EQ(arg.input, c.input) << shown;
      EXPECT_EQ(arg.key, c.key) << shown;
      EXPECT_EQ(arg.dic, c.dic) << shown;
    }
    EXPECT_STREQ(arg.oldDir, c.oldDir) << shown;
  }
}

// Bytes compare as unsigned: "B" (0x42) sorts before "a" (0x61), and the name starting with 0xE3
// comes last, where a signed comparison would put it first.
TEST(UserLists, SortedInsertIsStableAndBytewise) {
  CUserList l;
  EXPECT_EQ(l.Next(nullptr), nullptr);
  for (const char* n : {"b", "\xE3\x81\x82", "a", "c", "B"}) ASSERT_EQ(l.AddSortUser(n), 0);
  CUser* second = new CUser("b");
  ASSERT_EQ(l.AddSortUser(second), 0);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"B", "a", "b", "b", "c", "\xE3\x81\x82"}));
  // An equal name goes in behind the one already there, and Find returns the first of them.
  EXPECT_EQ(l.Find("b")->next, second);
  EXPECT_EQ(l.AddSortUser(""), 2);
  EXPECT_EQ(l.RemoveUser("zz"), 100);
  EXPECT_EQ(l.RemoveUser("b"), 0);
  // RemoveUser took out only the first "b", so Find now reaches the second.
  EXPECT_EQ(l.Find("b"), second);
}

TEST(UserLists, OldUsersAreRealDirectoriesOnly) {
  TempDir t;
  ASSERT_TRUE(MakeDirs(t / "users/zed"));
  ASSERT_TRUE(MakeDirs(t / "users/amy"));
  ASSERT_TRUE(MakeDirs(t / "elsewhere"));
  ASSERT_TRUE(WriteFile(t / "users/file", "x"));
  // The link leads to a real directory and must still be left out, as must the plain file beside
  // it.
  ASSERT_EQ(symlink((t / "elsewhere").c_str(), (t / "users/link").c_str()), 0);
  CArgument arg;
  ASSERT_EQ(arg.SetOldPath((t / "users").c_str()), 0);
  COldUserList old;
  EXPECT_EQ(old.InitOldUser(&arg), 0);
  EXPECT_EQ(Names(old), (std::vector<std::string>{"amy", "zed"}));
  // A path that does not exist gives 10, while one that exists but is not a directory gives 5.
  ASSERT_EQ(arg.SetOldPath((t / "none").c_str()), 0);
  COldUserList missing;
  EXPECT_EQ(missing.InitOldUser(&arg), 10);
  ASSERT_EQ(arg.SetOldPath((t / "users/file").c_str()), 0);
  COldUserList notDir;
  EXPECT_EQ(notDir.InitOldUser(&arg), 5);
}

TEST(TargetPaths, Table) {
  struct Case {
    int generation, selection;
    const char *oldDir, *newDir, *work, *home;
    // Generation 12 appends the user name to the old and new directories, so "/old/" gives
    // "/old/u" with a single slash. Generation 8 takes given directories as they are, "/n8"
    // staying "/n8", and uses the work directory as the generation 12 side.
    const char *q8, *q12, *target;  // expected; q8 null in generation 12
  } cases[] = {
      {GEN_QIRO12, SEL_ALL, "/old/", nullptr, nullptr, "/h", nullptr, "/old/u",
       "/var/lib/iiim/le/qirova/cvttool/u"},
      {GEN_QIRO12, SEL_NAMED, nullptr, "/stage", nullptr, "/h", nullptr,
       "/var/locale/ja/qiroserver/users/u", "/stage/u"},
      {GEN_QIRO8, SEL_CURRENT, nullptr, nullptr, "/tmp/w", "/home/u/", "/home/u/.qiro8", "/tmp/w",
       "/home/u/.iiim/le/qirova/users/u/.new_cvttool"},
      {GEN_QIRO8, SEL_CURRENT, "/d8", "/n8", "/tmp/w", "/home/u", "/d8", "/tmp/w", "/n8"},
  };
  for (const Case& c : cases) {
    CArgument arg;
    arg.generation = c.generation;
    arg.selection = c.selection;
    // A null path stands for an option not given, and the row then expects the default directory.
    arg.SetOldPath(c.oldDir);
    arg.SetNewPath(c.newDir);
    arg.workDir = const_cast<char*>(c.work);
    CTargetList list;
    ASSERT_EQ(list.AddTargetUser(arg, "u", 7, 8, c.home, 0), 0);
    auto* u = static_cast<CTargetUser*>(list.Next(nullptr));
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->GetQiro8Dir(), c.q8);
    EXPECT_STREQ(u->GetQiro12Dir(), c.q12);
    EXPECT_STREQ(u->GetTargetDir(), c.target);
    EXPECT_EQ(u->GetUid(), 7);
    EXPECT_FALSE(u->Existed());
  }
  CArgument noWork;
  noWork.generation = GEN_QIRO8;
  noWork.selection = SEL_CURRENT;
  CTargetList list;
  // Generation 8 needs a work directory, and without one the user is refused with 4.
  EXPECT_EQ(list.AddTargetUser(noWork, "u", 1, 1, "/h", 0), 4);
  // Both the home and the work directory are lacking here, and 2 shows that the empty home is
  // judged first.
  EXPECT_EQ(list.AddTargetUser(noWork, "u", 1, 1, "", 0), 2);
}

}  // namespace
