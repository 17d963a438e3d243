// What a dictionary's journal is: a file the engine made itself, with one
// name, granting no one more than the dictionary does, the owner's where the
// writer may give it (an edit by root, an administrator's tool, leaves the
// user every route to his dictionary) and else the writer's for his edit
// alone. A journal found otherwise is brought into line or replaced; one
// that still cannot be opened or made refuses as before, and errno says why.
// Tests cite the points of the edit journal's contract (editjournal.h) they
// check.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <vector>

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

// Other users and groups, by number alone (none is an account here): two
// more users, whose primary group is a shared one, and a team group.
constexpr uid_t kBob = 4323;
constexpr uid_t kCarol = 4324;
constexpr gid_t kUsers = 4325;
constexpr gid_t kTeam = 4326;

// A process's identity: user, primary group, groups.
struct Who {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};
const Who kAlice{kUser, kGroup, {kGroup}};
const Who kAliceInTeam{kUser, kGroup, {kGroup, kTeam}};
const Who kBobAlone{kBob, kUsers, {kUsers}};
const Who kBobInTeam{kBob, kUsers, {kUsers, kTeam}};
const Who kCarolAlone{kCarol, kUsers, {kUsers}};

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

  // Runs body in a child process with who's identity, as AsUser does.
  static int As(const Who& who, const std::function<int()>& body) {
    return InChild([&] {
      if (setgroups(who.groups.size(), who.groups.data()) != 0 || setgid(who.gid) != 0 || setuid(who.uid) != 0)
        return 100;
      return body();
    });
  }

  // An edit of the dictionary name (u.dic) in this process (root's): 1 when it took w.
  int Edit(const Word& w, const std::string& name = "u.dic") {
    auto d = Obj(name);
    if (!d->DicOpen()) return 0;
    Word t(w);
    return d->AppendWord(t.get(), PlainMode(), nullptr, 0);
  }
  // The same by who: 0 when it took w, else 2 (the error and errno said).
  int EditAs(const Who& who, const Word& w, const std::string& name) {
    return As(who, [&] {
      errno = 0;
      if (Edit(w, name) == 1) return 0;
      std::cerr << "error " << dGetLastError() << ", errno " << errno << "\n";
      return 2;
    });
  }
  // Whether who opens the dictionary name for reading and finds w there: 0,
  // else 2.
  int ReadsAs(const Who& who, const Word& w, const std::string& name) {
    return As(who, [&] {
      auto d = Obj(name, kAccessRead);
      return d->DicOpen() && Has(*d, w) == 1 ? 0 : 2;
    });
  }
  // Whether who opens the dictionary name for reading: 0, else 2.
  int OpensAs(const Who& who, const std::string& name) {
    return As(who, [&] { return Obj(name, kAccessRead)->DicOpen() ? 0 : 2; });
  }
  // who's edit taking w, ended with the journal whole and flushed, before
  // the dictionary's first write: 0 when it ended so.
  int CrashAs(const Who& who, const Word& w, const std::string& name, FileOp op = FileOp::kWrite, int nth = 2) {
    return As(who, [&] {
      auto d = Obj(name);
      if (!d->DicOpen()) return 2;
      files_.Crash(op, nth, false, 0);
      Word t(w);
      d->AppendWord(t.get(), PlainMode(), nullptr, 0);
      return 3;
    });
  }
  // Whether who may open path for writing: 0, else the open's errno.
  static int WritesAs(const Who& who, const std::string& path) {
    return As(who, [&] {
      const int fd = ::open(path.c_str(), O_WRONLY);
      if (fd < 0) return errno;
      ::close(fd);
      return 0;
    });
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

// Every call of an edit by root that makes, shapes, replaces or removes the
// journal fails in turn, beside no journal, an empty one of root's (as a
// root edit killed before giving it leaves), a second name of another file,
// and a dictionary with an access list (its journal removed after the edit).
// An edit that fails fails with that call's errno and leaves the dictionary
// as it was; one that goes on is whole. The user's routes stay open, a
// journal left that holds anything is his alone, and the other file is left
// as it was. A change of owner root may not make (a file system that maps
// root to another user) leaves the journal his own, for that edit alone.
// Contracts 2 and 5.
TEST_F(JournalOwnerTest, EachFailedJournalCallLeavesTheDictionaryWhole) {
  const std::string dic = Path("u.dic");
  const std::string journal = Path("u.dic-journal");
  const std::string other = Path("other");
  ASSERT_EQ(1, Edit(first_));
  ASSERT_EQ(0, ::unlink(journal.c_str()));
  const std::string base = ReadFile(dic);
  const struct {
    const char* name;
    std::function<bool()> layout;
  } layouts[] = {
      {"no journal", [] { return true; }},
      {"an empty journal of root's", [&] { return WriteFile(journal, "", 0600); }},
      {"a second name", [&] { return WriteFile(other, "other", 0440) && ::link(other.c_str(), journal.c_str()) == 0; }},
      {"an access list", [&] { return SetAccessList(dic, 0640, {kBob}, 6); }},
  };
  // The journal's own calls; those of the edit's other files only up to the journal's first write.
  const FileOp anywhere[] = {FileOp::kFgetxattr, FileOp::kFchown, FileOp::kFchmod, FileOp::kUnlink};
  const FileOp before[] = {FileOp::kOpen, FileOp::kFstat, FileOp::kFsync};
  auto reset = [&](const std::function<bool()>& layout) {
    ::unlink(journal.c_str());
    ::unlink(other.c_str());
    ASSERT_TRUE(WriteFile(dic, base, 0640));
    ASSERT_EQ(0, ::chown(dic.c_str(), kUser, kGroup));
    ASSERT_TRUE(layout());
  };
  int n = 0;
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    reset(l.layout);
    if (::testing::Test::HasFatalFailure()) return;
    // The calls of a whole edit.
    std::vector<std::pair<FileOp, int>> calls;
    {
      auto d = Obj("u.dic");
      ASSERT_EQ(1, d->DicOpen());
      int at[int(FileOp::kCount)];
      for (int op = 0; op < int(FileOp::kCount); ++op) at[op] = files_.Calls(FileOp(op));
      files_.At(FileOp::kPwrite, 1, [&] {
        for (FileOp op : before) calls.emplace_back(op, files_.Calls(op) - at[int(op)]);
      });
      Word t(second_);
      ASSERT_EQ(1, d->AppendWord(t.get(), PlainMode(), nullptr, 0));
      for (FileOp op : anywhere) calls.emplace_back(op, files_.Calls(op) - at[int(op)]);
    }
    for (const CrashPoint& c : CrashPoints(calls, false)) {
      SCOPED_TRACE(c.Name());
      reset(l.layout);
      if (::testing::Test::HasFatalFailure()) return;
      const Word w{"\xB3" + std::string(1, char(0xB1 + n++ % 40)), u"\x4E01"};
      auto d = Obj("u.dic");
      ASSERT_EQ(1, d->DicOpen());
      files_.Fail(c.op, c.nth, EIO);
      Word t(w);
      errno = 0;
      const int kept = d->AppendWord(t.get(), PlainMode(), nullptr, 0);
      const int why = errno;
      const uint32_t error = dGetLastError();
      files_.Clear();
      d.reset();
      if (!kept) {
        EXPECT_TRUE(base == ReadFile(dic));
        if (kFirstBuild) {
          EXPECT_EQ(EIO, why) << "error " << error;
        }
      }
      struct stat j {};
      const bool there = ::lstat(journal.c_str(), &j) == 0;
      if (std::string(l.name) == "a second name") {
        const struct stat o = Status(other);
        EXPECT_EQ("other", ReadFile(other));
        EXPECT_EQ(0u, o.st_uid);
        EXPECT_EQ(0440u, o.st_mode & 07777);
        // A failed edit may leave it where it was, as the user found it.
        if (there && j.st_ino == o.st_ino) continue;
      }
      // An empty one holds nothing, and the user passes over it.
      if (there && j.st_size > 0) {
        EXPECT_EQ(kUser, j.st_uid) << "a journal the user may not have";
        EXPECT_EQ(1u, j.st_nlink);
      }
      EXPECT_EQ(0, ReadsAs(kAlice, first_, "u.dic")) << "the user's dictionary";
      EXPECT_EQ(kept ? 0 : 2, ReadsAs(kAlice, w, "u.dic"));
    }
  }
  // The owner change refused to root: the journal root's for that edit, removed after it.
  reset([] { return true; });
  {
    auto d = Obj("u.dic");
    ASSERT_EQ(1, d->DicOpen());
    files_.Fail(FileOp::kFchown, 1, EPERM);
    Word t{"\xB6\xB7", u"\x4E02"};
    EXPECT_EQ(1, d->AppendWord(t.get(), PlainMode(), nullptr, 0));
    files_.Clear();
  }
  EXPECT_NE(0, ::access(journal.c_str(), F_OK));
  EXPECT_EQ(0, ReadsAs(kAlice, Word{"\xB6\xB7", u"\x4E02"}, "u.dic"));
}

// A writer who is not root and shares the dictionary through its group may
// still edit it: the journal he makes is his, with the dictionary's group
// and bits, for his edit alone; the owner reads the edit after him.
TEST_F(JournalOwnerTest, AGroupMemberEditsASharedDictionary) {
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0775));
  ASSERT_EQ(0, ::chmod(Path("u.dic").c_str(), 0660));
  const Who member{4327, kGroup, {kGroup}};
  EXPECT_EQ(0, CrashAs(member, first_, "u.dic"));
  const struct stat j = Status(Path("u.dic-journal"));
  EXPECT_EQ(member.uid, j.st_uid);
  EXPECT_EQ(kGroup, j.st_gid);
  EXPECT_EQ(0660u, j.st_mode & 07777);
  EXPECT_EQ(0, EditAs(member, first_, "u.dic"));
  EXPECT_NE(0, ::access(Path("u.dic-journal").c_str(), F_OK)) << "his journal outlived his edit";
  EXPECT_EQ(0, ReadsAs(kAlice, first_, "u.dic"));
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0755));
}

// Users sharing a dictionary, and the layouts that look like an attack on
// it, each as root sets it up and they run it: the journal never grants more
// than the dictionary, is never one that another name reaches, and never
// stays with a writer other than the owner.
// Contracts 2 and 4.
TEST_F(JournalOwnerTest, AJournalIsOnlyWhatItsDictionaryGrants) {
  int next = 0;
  auto word = [&] { return Word{"\xB3" + std::string(1, char(0xB1 + next++)), u"\x4E10"}; };
  const std::string team = Path("team");
  ASSERT_TRUE(MakeDirs(team));
  ASSERT_EQ(0, ::chown(team.c_str(), kCarol, kTeam));
  ASSERT_EQ(0, ::chmod(team.c_str(), 0775));
  std::string d, dic, journal;
  // The case's directory d, owned by alice, and her dictionary in it.
  auto home = [&](const std::string& name, uid_t uid, gid_t gid, mode_t dirMode, mode_t dicMode) {
    d = name + "/";
    dic = Path(d + "u.dic");
    journal = dic + "-journal";
    ASSERT_TRUE(MakeDirs(Path(name)));
    ASSERT_EQ(1, MakeNew(d + "u.dic"));
    ASSERT_EQ(0, ::chown(Path(name).c_str(), uid, gid));
    ASSERT_EQ(0, ::chmod(Path(name).c_str(), dirMode));
    ASSERT_EQ(0, ::chown(dic.c_str(), uid, gid));
    ASSERT_EQ(0, ::chmod(dic.c_str(), dicMode));
  };
  // A file the case planted, left exactly as it was: bytes, owner, group, bits.
  auto leftAsItWas = [&](const std::string& path, const char* bytes, uid_t uid, gid_t gid, mode_t mode) {
    const struct stat o = Status(path);
    EXPECT_EQ(bytes, ReadFile(path)) << path;
    EXPECT_EQ(uid, o.st_uid) << path;
    EXPECT_EQ(gid, o.st_gid) << path;
    EXPECT_EQ(mode, o.st_mode & 07777) << path;
  };
  // Her directory and dictionary shared with bob through access lists.
  auto shared = [&](const std::string& name) {
    home(name, kUser, kGroup, 0755, 0600);
    return SetAccessList(Path(name), 0755, {kBob}, 7) && SetAccessList(dic, 0600, {kBob}, 6);
  };
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"a writer's primary group shared with others gets no group bits",
       [&] {
         if (!shared("acl1")) {
           std::cout << "not checked: no access lists here\n";
           return;
         }
         const Word w = word();
         ASSERT_EQ(0, CrashAs(kBobAlone, w, d + "u.dic"));
         const struct stat j = Status(journal);
         EXPECT_EQ(kBob, j.st_uid);
         EXPECT_EQ(0u, j.st_mode & 0077);
         EXPECT_EQ(EACCES, WritesAs(kCarolAlone, journal)) << "carol may write bob's journal";
         // Until one who may read it opens the dictionary, the owner may not;
         // then it is put back.
         EXPECT_EQ(2, OpensAs(kAlice, d + "u.dic"));
         EXPECT_EQ(0, OpensAs(kBobAlone, d + "u.dic"));
         EXPECT_NE(0, ::access(journal.c_str(), F_OK));
         EXPECT_EQ(0, EditAs(kAlice, w, d + "u.dic"));
       }},
      {"a writer by an access list leaves the owner no journal of his",
       [&] {
         if (!shared("acl2")) {
           std::cout << "not checked: no access lists here\n";
           return;
         }
         const Word w = word();
         const Word v = word();
         EXPECT_EQ(0, EditAs(kBobAlone, w, d + "u.dic"));
         EXPECT_EQ(0, ReadsAs(kAlice, w, d + "u.dic"));
         EXPECT_EQ(0, EditAs(kAlice, word(), d + "u.dic"));
         EXPECT_EQ(0, EditAs(kBobAlone, v, d + "u.dic"));
         EXPECT_EQ(0, ReadsAs(kAlice, v, d + "u.dic"));
       }},
      {"a second name of root's file is replaced, never given",
       [&] {
         home("link1", kUser, kGroup, 0755, 0640);
         const std::string secret = Path("root/secret");
         ASSERT_TRUE(WriteFile(secret, "secret", 0440));
         ASSERT_EQ(0, ::link(secret.c_str(), journal.c_str()));
         EXPECT_EQ(1, Edit(word(), d + "u.dic"));
         leftAsItWas(secret, "secret", 0, 0, 0440);
         EXPECT_EQ(1u, Status(secret).st_nlink);
         const struct stat j = Status(journal);
         EXPECT_EQ(kUser, j.st_uid);
         EXPECT_EQ(0640u, j.st_mode & 07777);
       }},
      {"a link at the journal's name is never written through",
       [&] {
         home("symlink", kUser, kGroup, 0755, 0640);
         const std::string secret = Path("root/secret3");
         ASSERT_TRUE(WriteFile(secret, "secret", 0600));
         ASSERT_EQ(0, ::symlink(secret.c_str(), journal.c_str()));
         EXPECT_EQ(0, Edit(word(), d + "u.dic"));
         leftAsItWas(secret, "secret", 0, 0, 0600);
       }},
      {"a second name of a team file the owner may write is never written",
       [&] {
         home("link2", kUser, kGroup, 0755, 0640);
         const std::string file = team + "/file";
         ASSERT_TRUE(WriteFile(file, "team", 0660));
         ASSERT_EQ(0, ::chown(file.c_str(), kCarol, kTeam));
         ASSERT_EQ(0, ::link(file.c_str(), journal.c_str()));
         const Word w = word();
         EXPECT_EQ(0, EditAs(kAliceInTeam, w, d + "u.dic"));
         leftAsItWas(file, "team", kCarol, kTeam, 0660);
         EXPECT_EQ(1u, Status(journal).st_nlink);
         EXPECT_EQ(0, ReadsAs(kAlice, w, d + "u.dic"));
       }},
      {"a second name at a new dictionary's temporary name is never written",
       [&] {
         home("new", kUser, kGroup, 0755, 0640);
         const std::string secret = Path("root/secret2");
         ASSERT_TRUE(WriteFile(secret, "secret", 0440));
         ASSERT_EQ(0, ::link(secret.c_str(), (dic + "-new").c_str()));
         // Made, or refused while the name is taken: either way the file stays.
         auto o = Obj(d + "u.dic", kAccessWrite);
         if (o->Create()) o->WriteNewFile(U("new"), nullptr, nullptr);
         o.reset();
         leftAsItWas(secret, "secret", 0, 0, 0440);
         EXPECT_EQ(1, Obj(d + "u.dic", kAccessRead)->DicOpen());
       }},
      {"a hard-link snapshot of the home keeps its journal as it was",
       [&] {
         home("live", kUser, kGroup, 0700, 0600);
         EXPECT_EQ(0, EditAs(kAlice, word(), d + "u.dic"));
         ASSERT_TRUE(MakeDirs(Path("snap")));
         const std::string kept = Path("snap/u.dic-journal");
         ASSERT_EQ(0, ::link(dic.c_str(), Path("snap/u.dic").c_str()));
         ASSERT_EQ(0, ::link(journal.c_str(), kept.c_str()));
         const std::string bytes = ReadFile(kept);
         const struct stat was = Status(kept);
         const Word w = word();
         EXPECT_EQ(0, EditAs(kAlice, w, d + "u.dic"));
         const struct stat now = Status(kept);
         EXPECT_TRUE(bytes == ReadFile(kept)) << "the snapshot's journal was written";
         EXPECT_EQ(was.st_ino, now.st_ino);
         EXPECT_EQ(was.st_mode, now.st_mode);
         EXPECT_EQ(was.st_uid, now.st_uid);
         EXPECT_EQ(1u, Status(journal).st_nlink);
         // The dictionary is one file under both names, edited in place.
         EXPECT_EQ(Status(dic).st_ino, Status(Path("snap/u.dic")).st_ino);
         EXPECT_EQ(0, ReadsAs(kAlice, w, d + "u.dic"));
       }},
      {"root's journal of an earlier release goes to the owner at root's next edit",
       [&] {
         home("old", kUser, kGroup, 0755, 0640);
         EXPECT_EQ(0, EditAs(kAlice, word(), d + "u.dic"));
         ASSERT_EQ(0, ::chown(journal.c_str(), 0, 0));
         ASSERT_EQ(0, ::chmod(journal.c_str(), 0600));
         const Word w = word();
         EXPECT_EQ(1, Edit(w, d + "u.dic"));
         const struct stat j = Status(journal);
         EXPECT_EQ(kUser, j.st_uid);
         EXPECT_EQ(kGroup, j.st_gid);
         EXPECT_EQ(0640u, j.st_mode & 07777);
         EXPECT_EQ(0, ReadsAs(kAlice, w, d + "u.dic"));
       }},
      {"root ended before giving a new journal leaves the owner every route",
       [&] {
         home("killed", kUser, kGroup, 0755, 0640);
         for (const bool rootNext : {false, true}) {
           ::unlink(journal.c_str());
           ASSERT_EQ(0, CrashAs(Who{0, 0, {0}}, word(), d + "u.dic", FileOp::kFchown, 1));
           ASSERT_EQ(0u, Status(journal).st_size);
           const Word w = word();
           if (rootNext) {
             EXPECT_EQ(1, Edit(w, d + "u.dic"));
           } else {
             EXPECT_EQ(0, OpensAs(kAlice, d + "u.dic"));
             // Each status look of her open failed in turn: the open is
             // refused or finds the dictionary as it is, the journal left.
             const std::string was = ReadFile(dic);
             EXPECT_EQ(0, As(kAlice, [&] {
                         const int before = files_.Calls(FileOp::kLstat);
                         if (!Obj(d + "u.dic", kAccessRead)->DicOpen()) return 2;
                         const int looks = files_.Calls(FileOp::kLstat) - before;
                         for (int nth = 1; nth <= looks; ++nth) {
                           files_.Fail(FileOp::kLstat, nth, EIO);
                           auto o = Obj(d + "u.dic", kAccessRead);
                           const int opened = o->DicOpen();
                           files_.Clear();
                           EXPECT_TRUE(!opened || was == ReadFile(dic)) << nth;
                           EXPECT_EQ(0, ::access(journal.c_str(), F_OK)) << nth;
                         }
                         return 0;
                       }));
             EXPECT_EQ(0, EditAs(kAlice, w, d + "u.dic"));
           }
           EXPECT_EQ(kUser, Status(journal).st_uid);
           EXPECT_EQ(0, ReadsAs(kAlice, w, d + "u.dic"));
         }
       }},
      {"a dictionary shared later shares its journal at the owner's next edit",
       [&] {
         home("later", kUser, kTeam, 02775, 0600);
         // Her dictionary kept open meanwhile.
         const Word u = word();
         const Word v = word();
         EXPECT_EQ(0, As(kAliceInTeam, [&] {
                     auto o = Obj(d + "u.dic");
                     Word t(u), t2(v);
                     return o->DicOpen() && o->AppendWord(t.get(), PlainMode(), nullptr, 0) &&
                                    ::chmod(dic.c_str(), 0660) == 0 && o->AppendWord(t2.get(), PlainMode(), nullptr, 0)
                                ? 0
                                : 2;
                   }));
         EXPECT_EQ(0660u, Status(journal).st_mode & 07777);
         const Word w = word();
         EXPECT_EQ(0, EditAs(kBobInTeam, w, d + "u.dic"));
         EXPECT_EQ(0, ReadsAs(kAliceInTeam, w, d + "u.dic"));
       }},
      {"a member's journal is not his once he leaves the team",
       [&] {
         home("member", kUser, kTeam, 02775, 0660);
         EXPECT_EQ(0, EditAs(kBobInTeam, word(), d + "u.dic"));
         EXPECT_EQ(0, EditAs(kAliceInTeam, word(), d + "u.dic"));
         EXPECT_EQ(kUser, Status(journal).st_uid);
         EXPECT_EQ(EACCES, WritesAs(kBobAlone, journal));
         // One an earlier release left his is replaced at the next edit.
         ASSERT_EQ(0, ::chown(journal.c_str(), kBob, kTeam));
         EXPECT_EQ(0, EditAs(kAliceInTeam, word(), d + "u.dic"));
         EXPECT_EQ(kUser, Status(journal).st_uid);
         EXPECT_EQ(EACCES, WritesAs(kBobAlone, journal));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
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
