// Who may open a dictionary's journal: the journal is made with the
// dictionary's owner, group and permission bits, so that an edit by root (an
// administrator's tool) leaves the user every route to his dictionary. A
// journal that still cannot be opened or made refuses as before, and errno
// says why. Tests cite the points of the edit journal's contract
// (editjournal.h) they check.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iostream>

#include "edits.h"
#include "enginetest.h"
#include "localfiles.h"
#include "manager/dicmng.h"

using namespace qiro;

namespace qiro_test {
namespace {

// The first build leaves its host the errno of the call that failed, and
// copies files; qirovadr's build (which runs these tests too) reports through
// its last-error value alone and copies nothing.
#if QIRO_ENGINE_DR
constexpr bool kFirstBuild = false;
#else
constexpr bool kFirstBuild = true;
#endif

constexpr uid_t kUser = 4321;
constexpr gid_t kGroup = 4322;

class JournalOwnerTest : public WriteTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "editing another user's dictionary needs root";
    // The user's directory, and his dictionary in it holding first_.
    ASSERT_EQ(1, MakeNew("u.dic"));
    ASSERT_EQ(1, MakeNew("backup.dic", "backup"));
    ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0755));
    for (const char* name : {"", "/u.dic", "/backup.dic"}) {
      ASSERT_EQ(0, ::chown((dir_.path() + name).c_str(), kUser, kGroup));
    }
    ASSERT_EQ(0, ::chmod(Path("u.dic").c_str(), 0640));
  }

  // Runs body in a child process with the user's identity; answers what
  // body answered (1 when an assertion failed in it or before it).
  static int AsUser(const std::function<int()>& body) {
    return InChild([&] {
      if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(kUser) != 0) return 100;
      return body();
    });
  }

  // An edit of u.dic in this process (root's): 1 when it took w.
  int Edit(const Word& w) {
    auto d = Obj("u.dic");
    if (!d->DicOpen()) return 0;
    Word t(w);
    return d->AppendWord(t.get(), PlainMode(), nullptr, 0);
  }

  static struct stat Status(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st;
  }

  LocalFiles files_;
  const Word first_{"\xB1\xB2", u"\x4E00"}, second_{"\xB6\xB7", u"\x4E01"};
};

// After an edit as root, the journal is the user's, with his dictionary's
// bits, and every route to the dictionary is his: reading, writing, copying
// a backup over it, making a new one under its name.
// Contract 2.
TEST_F(JournalOwnerTest, ARootEditLeavesTheUserEveryRoute) {
  ASSERT_EQ(1, Edit(first_));
  const struct stat j = Status(Path("u.dic-journal"));
  EXPECT_EQ(kUser, j.st_uid);
  EXPECT_EQ(kGroup, j.st_gid);
  EXPECT_EQ(0640u, j.st_mode & 07777);
  const std::string dic = Path("u.dic");
  const struct {
    const char* name;
    std::function<int()> route;
  } routes[] = {
      {"read", [&] {
         auto d = Obj("u.dic", kAccessRead);
         return d->DicOpen() && Has(*d, first_) == 1;
       }},
      {"write", [&] {
         auto d = Obj("u.dic");
         Word t(second_);
         return d->DicOpen() && d->AppendWord(t.get(), PlainMode(), nullptr, 0) == 1;
       }},
      {"copy a backup over it", [&] {
         CDicManager manager(mng_.get(), 0);
         return manager.CopyDicFile(Path("backup.dic").c_str(), dic.c_str()) == 1;
       }},
      {"make a new one under its name", [&] {
         auto d = Obj("u.dic", kAccessWrite);
         return d->Create() && d->WriteNewFile(U("again"), nullptr, nullptr) && d->Close();
       }},
  };
  std::string reading = "\xB3";
  for (const auto& r : routes) {
    SCOPED_TRACE(r.name);
    if (!kFirstBuild && std::string(r.name) == "copy a backup over it") continue;
    // Each route after another root edit, which leaves the journal void.
    reading += "\xB3";
    ASSERT_EQ(1, Edit(Word{reading, u"\x4E03"}));
    EXPECT_EQ(0, AsUser([&] {
                errno = 0;
                dSetLastError(DERR_NOTFOUND);
                if (r.route()) return 0;
                std::cerr << "error " << dGetLastError() << ", errno " << errno << "\n";
                return 2;
              }));
  }
}

// Every call that gives a new journal its owner fails in turn (the status
// of the dictionary and of the journal, the owner change, the mode change):
// the edit then fails with that call's errno, the dictionary as it was and
// no journal left beside it; the next edit works.
// Contracts 2 and 5.
TEST_F(JournalOwnerTest, AFailedOwnerChangeFailsTheEditBeforeTheFile) {
  const std::string base = ReadFile(Path("u.dic"));
  // Where the calls fall among the edit's: the status calls just before the owner change.
  int statusBefore = 0;
  {
    auto d = Obj("u.dic");
    ASSERT_EQ(1, d->DicOpen());
    const int fstat0 = files_.Calls(FileOp::kFstat);
    const int chmod0 = files_.Calls(FileOp::kFchmod);
    files_.At(FileOp::kFchown, 1, [&] { statusBefore = files_.Calls(FileOp::kFstat) - fstat0; });
    Word t(first_);
    ASSERT_EQ(1, d->AppendWord(t.get(), PlainMode(), nullptr, 0));
    ASSERT_EQ(1, files_.Calls(FileOp::kFchmod) - chmod0);
  }
  ASSERT_GE(statusBefore, 2);
  ASSERT_EQ(0, ::unlink(Path("u.dic-journal").c_str()));
  ASSERT_TRUE(WriteFile(Path("u.dic"), base, 0640));
  ASSERT_EQ(0, ::chown(Path("u.dic").c_str(), kUser, kGroup));
  const std::pair<FileOp, int> calls[] = {{FileOp::kFstat, statusBefore - 1},
                                          {FileOp::kFstat, statusBefore},
                                          {FileOp::kFchown, 1},
                                          {FileOp::kFchmod, 1}};
  for (const auto& [op, nth] : calls) {
    SCOPED_TRACE(std::string(FileOpName(op)) + " " + std::to_string(nth));
    auto d = Obj("u.dic");
    ASSERT_EQ(1, d->DicOpen());
    files_.Fail(op, nth, EPERM);
    Word t(first_);
    errno = 0;
    EXPECT_EQ(0, d->AppendWord(t.get(), PlainMode(), nullptr, 0));
    if (kFirstBuild) {
      EXPECT_EQ(EPERM, errno);
    }
    files_.Clear();
    d.reset();
    EXPECT_TRUE(base == ReadFile(Path("u.dic")));
    EXPECT_NE(0, ::access(Path("u.dic-journal").c_str(), F_OK)) << "a journal the user may not open was left";
  }
  ASSERT_EQ(1, Edit(first_));
  EXPECT_EQ(kUser, Status(Path("u.dic-journal")).st_uid);
  EXPECT_EQ(0, AsUser([&] {
              auto d = Obj("u.dic", kAccessRead);
              return d->DicOpen() && Has(*d, first_) == 1 ? 0 : 2;
            }));
}

// A writer who is not root and shares the dictionary through its group may
// still edit it: the journal stays his, with the dictionary's group and
// bits, and the owner reads the edit after him.
TEST_F(JournalOwnerTest, AGroupMemberEditsASharedDictionary) {
  constexpr uid_t kMember = 4323;
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0775));
  ASSERT_EQ(0, ::chmod(Path("u.dic").c_str(), 0660));
  EXPECT_EQ(0, InChild([&] {
              if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(kMember) != 0) return 100;
              auto d = Obj("u.dic");
              Word t(first_);
              return d->DicOpen() && d->AppendWord(t.get(), PlainMode(), nullptr, 0) == 1 ? 0 : 2;
            }));
  const struct stat j = Status(Path("u.dic-journal"));
  EXPECT_EQ(kMember, j.st_uid);
  EXPECT_EQ(kGroup, j.st_gid);
  EXPECT_EQ(0660u, j.st_mode & 07777);
  EXPECT_EQ(0, AsUser([&] {
              auto d = Obj("u.dic", kAccessRead);
              return d->DicOpen() && Has(*d, first_) == 1 ? 0 : 2;
            }));
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0755));
}

// A journal the user cannot open (made by hand as root) still refuses every
// route, and errno says why; so does one he cannot make (his directory not
// writable): the edit fails, the dictionary as it was.
// Contracts 4 and 5.
TEST_F(JournalOwnerTest, AJournalTheUserCannotOpenOrMakeSaysWhy) {
  ASSERT_EQ(1, Edit(first_));
  const std::string journal = Path("u.dic-journal");
  ASSERT_EQ(0, ::chown(journal.c_str(), 0, 0));
  ASSERT_EQ(0, ::chmod(journal.c_str(), 0600));
  const std::string dic = Path("u.dic");
  const std::string base = ReadFile(dic);
  const struct {
    const char* name;
    std::function<int()> route;
  } routes[] = {
      {"read", [&] { return Obj("u.dic", kAccessRead)->DicOpen(); }},
      {"write", [&] { return Obj("u.dic")->DicOpen(); }},
      {"copy a backup over it", [&] {
         CDicManager manager(mng_.get(), 0);
         return manager.CopyDicFile(Path("backup.dic").c_str(), dic.c_str());
       }},
      {"make a new one under its name", [&] {
         auto d = Obj("u.dic", kAccessWrite);
         return d->Create() && d->WriteNewFile(U("again"), nullptr, nullptr) && d->Close();
       }},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.name);
    // In qirovadr's build, 200 for a refusal.
    EXPECT_EQ(kFirstBuild ? EACCES : 200, AsUser([&] {
                errno = 0;
                return r.route() ? 0 : kFirstBuild ? errno : 200;
              }));
    EXPECT_TRUE(base == ReadFile(dic));
  }
  // No journal, and none can be made.
  ASSERT_EQ(0, ::unlink(journal.c_str()));
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0555));
  EXPECT_EQ(kFirstBuild ? EACCES : 200, AsUser([&] {
              auto d = Obj("u.dic");
              if (!d->DicOpen()) return 100;
              Word t(second_);
              errno = 0;
              return d->AppendWord(t.get(), PlainMode(), nullptr, 0) ? 0 : kFirstBuild ? errno : 200;
            }));
  EXPECT_TRUE(base == ReadFile(dic));
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0755));
}

}  // namespace
}  // namespace qiro_test
