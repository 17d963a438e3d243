// A dictionary among users, each as root sets it up and real numeric users
// run it: the undo record lies inside the dictionary, so that exactly its
// writers may write it and its readers read it; a file beside it, whoever
// put it there, is never read into it, never in anyone's way and never
// touched, but for an earlier release's own journal, put back once. Tests
// cite the points of the edit journal's contract (editjournal.h) they check.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#include "child.h"
#include "edits.h"
#include "enginetest.h"
#include "localfiles.h"
#include "manager/dicmng.h"

using namespace qiro;

namespace qiro_test {
namespace {

// qirovadr's build, which runs these tests too, copies no files.
#if QIRO_ENGINE_DR
constexpr bool kFirstBuild = false;
#else
constexpr bool kFirstBuild = true;
#endif

// Users and groups, by number alone (none is an account here): alice owns the
// dictionary; bob and carol share a primary group; a team group.
constexpr uid_t kAliceId = 4321;
constexpr gid_t kAliceGroup = 4322;
constexpr uid_t kBobId = 4323;
constexpr uid_t kCarolId = 4324;
constexpr gid_t kUsers = 4325;
constexpr gid_t kTeam = 4326;

// A process's identity: user, primary group, groups.
struct Who {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};
const Who kRoot{0, 0, {0}};
const Who kAlice{kAliceId, kAliceGroup, {kAliceGroup}};
const Who kAliceInTeam{kAliceId, kAliceGroup, {kAliceGroup, kTeam}};
const Who kBob{kBobId, kUsers, {kUsers}};
const Who kBobInTeam{kBobId, kUsers, {kUsers, kTeam}};
const Who kCarol{kCarolId, kUsers, {kUsers}};

class UsersTest : public WriteTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "running as other users needs root";
    ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0755));
  }

  // Runs body in a child process with who's identity (root: this one's);
  // answers what body answered (1 when an assertion failed in it).
  static int As(const Who& who, const std::function<int()>& body) {
    return InChild([&] {
      if (who.uid != 0 &&
          (setgroups(who.groups.size(), who.groups.data()) != 0 || setgid(who.gid) != 0 || setuid(who.uid) != 0))
        return 100;
      return body();
    });
  }

  // A directory dir (relative), owned and moded so; and alice's dictionary
  // dic in it, holding first_, with the given bits and group.
  void Layout(const std::string& dir, uid_t owner, gid_t group, mode_t mode, const std::string& dic,
              mode_t dicMode = 0644, gid_t dicGroup = kAliceGroup) {
    ASSERT_TRUE(MakeDirs(Path(dir)));
    ASSERT_EQ(1, MakeNew(dic));
    {
      auto d = Obj(dic);
      ASSERT_EQ(1, d->DicOpen());
      Word t(first_);
      ASSERT_EQ(1, d->AppendWord(t.get(), PlainMode(), nullptr, 0));
    }
    ASSERT_EQ(0, ::chown(Path(dic).c_str(), kAliceId, dicGroup));
    ASSERT_EQ(0, ::chmod(Path(dic).c_str(), dicMode));
    ASSERT_EQ(0, ::chown(Path(dir).c_str(), owner, group));
    ASSERT_EQ(0, ::chmod(Path(dir).c_str(), mode));
  }

  // who opens dic (reading or writing) and finds every word of `has`
  // there and none of `hasNot`: 0, else 2 (with why on stderr).
  int Finds(const Who& who, const std::string& dic, uint32_t mode, const std::vector<Word>& has,
            const std::vector<Word>& hasNot = {}) {
    return As(who, [&] {
      auto d = Obj(dic, mode);
      errno = 0;
      if (!d->DicOpen()) {
        std::cerr << "open: error " << dGetLastError() << ", errno " << errno << "\n";
        return 2;
      }
      for (const Word& w : has)
        if (Has(*d, w) != 1) return 2;
      for (const Word& w : hasNot)
        if (Has(*d, w) != 0) return 2;
      return 0;
    });
  }
  // who's edit of dic taking w: 0 when kept, else 2.
  int Edits(const Who& who, const std::string& dic, const Word& w) {
    return As(who, [&] {
      auto d = Obj(dic);
      Word t(w);
      errno = 0;
      if (d->DicOpen() && d->AppendWord(t.get(), PlainMode(), nullptr, 0) == 1) return 0;
      std::cerr << "edit: error " << dGetLastError() << ", errno " << errno << "\n";
      return 2;
    });
  }
  // who's edit of dic taking w, ended at the nth call of op (a write torn):
  // 0 when it ended so.
  int Dies(const Who& who, const std::string& dic, const Word& w, FileOp op, int nth, bool torn) {
    return As(who, [&] {
      auto d = Obj(dic);
      if (!d->DicOpen()) return 2;
      files_.Crash(op, nth, torn, 0);
      Word t(w);
      d->AppendWord(t.get(), PlainMode(), nullptr, 0);
      return 3;
    });
  }

  // An earlier release's whole journal for dic that would write `bytes` over
  // the start of the dictionary (as whoever planted it chose).
  std::string Planted(const std::string& dic, const std::string& bytes) {
    const std::string file = ReadFile(Path(dic));
    CUndoRecord r(uint32_t(file.size()));
    r.Add(0, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    return OldJournalFor(Path(dic), r);
  }
  // Puts bytes at path as who's file with the given bits.
  static void Put(const std::string& path, const std::string& bytes, const Who& who, mode_t mode) {
    ASSERT_TRUE(WriteFile(path, bytes, mode));
    ASSERT_EQ(0, ::chown(path.c_str(), who.uid, who.gid));
    ASSERT_EQ(0, ::chmod(path.c_str(), mode));
  }
  // The status of path (its link, not followed).
  static struct stat Status(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st;
  }
  // The names in dir, but the dictionary's.
  std::vector<std::string> Beside(const std::string& dir, const std::string& dic) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path(dir)))
      if (e.path().filename() != dic) names.push_back(e.path().filename());
    return names;
  }

  LocalFiles files_;
  const Word first_{"\xB1\xB2", u"\x4E00"}, second_{"\xB6\xB7", u"\x4E01"}, third_{"\xCA\xCB", u"\x4E02"};
};

// A file a user who may only read the dictionary puts at the name of an
// earlier release's journal (a whole journal of his making, or an empty file
// he keeps open to write later), in a world-writable sticky directory and in
// a team's setgid sticky one where he may create names but not remove
// others': never put back, never removed, never written or given away, never
// in the way of the owner's or root's opens and edits. An ex-member's
// journal from before he left the team is no different.
// Contract 4.
TEST_F(UsersTest, AFileBesideTheDictionaryIsNeverItsJournal) {
  const struct {
    const char* name;
    mode_t dirMode;
    gid_t dirGroup;
    mode_t dicMode;
    gid_t dicGroup;
    Who planter, owner;
    bool empty;
  } rows[] = {
      {"a whole journal in a 1777 directory", 01777, 0, 0644, kAliceGroup, kBob, kAlice, false},
      {"an empty file in a 1777 directory", 01777, 0, 0644, kAliceGroup, kBob, kAlice, true},
      {"a whole journal in a 3770 team directory", 03770, kTeam, 0640, kTeam, kBobInTeam, kAliceInTeam, false},
      {"an ex-member's journal", 03770, kTeam, 0660, kTeam, kBob, kAliceInTeam, false},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string dir = "d" + std::to_string(n++);
    const std::string dic = dir + "/u.dic";
    const std::string journal = Path(dic + "-journal");
    Layout(dir, 0, r.dirGroup, r.dirMode, dic, r.dicMode, r.dicGroup);
    const std::string before = ReadFile(Path(dic));
    const std::string planted = r.empty ? "" : Planted(dic, std::string(600, 'B'));
    Put(journal, planted, r.planter, 0600);
    const struct stat was = Status(journal);
    for (const Who& opener : {r.owner, kRoot}) {
      SCOPED_TRACE(opener.uid == 0 ? "root" : "the owner");
      EXPECT_EQ(0, Finds(opener, dic, kAccessRead, {first_}));
      EXPECT_EQ(0, Finds(opener, dic, kAccessReadWrite, {first_}));
      EXPECT_TRUE(ReadFile(Path(dic)) == before) << "the planted journal was put back";
    }
    EXPECT_EQ(0, Edits(r.owner, dic, second_));
    EXPECT_EQ(0, Edits(kRoot, dic, third_));
    EXPECT_EQ(0, Finds(r.owner, dic, kAccessRead, {first_, second_, third_}));
    const struct stat now = Status(journal);
    EXPECT_EQ(was.st_ino, now.st_ino);
    EXPECT_EQ(r.planter.uid, now.st_uid);
    EXPECT_EQ(0600u, now.st_mode & 07777);
    EXPECT_TRUE(ReadFile(journal) == planted);
  }
}

// The planter keeps the empty file open while root edits the owner's
// dictionary, and writes a whole journal through his descriptor afterwards:
// root never took the file, and the owner's next open puts nothing back.
// Contract 4.
TEST_F(UsersTest, RootNeverAdoptsAFileItFinds) {
  Layout("d", 0, 0, 01777, "d/u.dic");
  const std::string journal = Path("d/u.dic-journal");
  const std::string before = ReadFile(Path("d/u.dic"));
  const std::string planted = Planted("d/u.dic", std::string(600, 'B'));
  Put(journal, "", kBob, 0600);
  int fd = ::open(journal.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, Edits(kRoot, "d/u.dic", second_));
  EXPECT_EQ(kBobId, Status(journal).st_uid);
  ASSERT_EQ(ssize_t(planted.size()), ::pwrite(fd, planted.data(), planted.size(), 0));
  ::close(fd);
  EXPECT_EQ(0, Finds(kAlice, "d/u.dic", kAccessReadWrite, {first_, second_}));
  EXPECT_NE(0, ReadFile(Path("d/u.dic")).compare(0, 600, std::string(600, 'B')));
  EXPECT_TRUE(ReadFile(journal) == planted);
  (void)before;
}

// The owner shares her dictionary after editing it (chmod 644, or 660 in a
// setgid team directory): the others open and edit it at once, with nothing
// beside it left by anyone's edit.
// Contracts 2 and 4.
TEST_F(UsersTest, SharingAfterAnEditLocksNoOneOut) {
  // Reading for others.
  Layout("own", kAliceId, kAliceGroup, 0755, "own/u.dic", 0600);
  EXPECT_EQ(0, Edits(kAlice, "own/u.dic", second_));
  ASSERT_EQ(0, ::chmod(Path("own/u.dic").c_str(), 0644));
  EXPECT_EQ(0, Finds(kBob, "own/u.dic", kAccessRead, {first_, second_}));
  // Writing for the team.
  Layout("team", kAliceId, kTeam, 02770, "team/u.dic", 0600, kTeam);
  EXPECT_EQ(0, Edits(kAliceInTeam, "team/u.dic", second_));
  ASSERT_EQ(0, ::chmod(Path("team/u.dic").c_str(), 0660));
  EXPECT_EQ(0, Edits(kBobInTeam, "team/u.dic", third_));
  EXPECT_EQ(0, Finds(kAliceInTeam, "team/u.dic", kAccessRead, {first_, second_, third_}));
  EXPECT_TRUE(Beside("own", "u.dic").empty());
  EXPECT_TRUE(Beside("team", "u.dic").empty());
}

// An edit by root leaves the user every route to her dictionary (reading,
// writing, copying a backup over it, making a new one under its name) and
// nothing of root's beside it; so does a team member's edit of a shared one.
// Contracts 2 and 4.
TEST_F(UsersTest, AnotherWritersEditLeavesTheOwnerEveryRoute) {
  Layout("d", kAliceId, kAliceGroup, 0755, "d/u.dic", 0640);
  ASSERT_EQ(1, MakeNew("d/backup.dic", "backup"));
  ASSERT_EQ(0, ::chown(Path("d/backup.dic").c_str(), kAliceId, kAliceGroup));
  const struct {
    const char* name;
    std::function<int()> route;
  } routes[] = {
      {"read", [&] {
         auto d = Obj("d/u.dic", kAccessRead);
         return d->DicOpen() && Has(*d, first_) == 1;
       }},
      {"write", [&] {
         auto d = Obj("d/u.dic");
         Word t(second_);
         return d->DicOpen() && d->AppendWord(t.get(), PlainMode(), nullptr, 0) == 1;
       }},
      {"copy a backup over it", [&] {
         CDicManager manager(mng_.get(), 0);
         return manager.CopyDicFile(Path("d/backup.dic").c_str(), Path("d/u.dic").c_str()) == 1;
       }},
      {"make a new one under its name", [&] {
         auto d = Obj("d/u.dic", kAccessWrite);
         return d->Create() && d->WriteNewFile(U("again"), nullptr, nullptr) && d->Close();
       }},
  };
  std::string reading = "\xB3";
  for (const auto& r : routes) {
    SCOPED_TRACE(r.name);
    if (!kFirstBuild && std::string(r.name) == "copy a backup over it") continue;
    reading += "\xB3";
    ASSERT_EQ(0, Edits(kRoot, "d/u.dic", Word{reading, u"\x4E03"}));
    EXPECT_EQ((std::vector<std::string>{"backup.dic"}), Beside("d", "u.dic"));
    EXPECT_EQ(0, As(kAlice, [&] { return r.route() ? 0 : 2; }));
  }
  Layout("team", kAliceId, kTeam, 02775, "team/u.dic", 0660, kTeam);
  EXPECT_EQ(0, Edits(kBobInTeam, "team/u.dic", second_));
  EXPECT_TRUE(Beside("team", "u.dic").empty());
  EXPECT_EQ(0, Finds(kAlice, "team/u.dic", kAccessRead, {first_, second_}));
}

// An earlier release's journal root left void (its edit over, or killed
// before it could remove it), which the owner may not read: her open is
// refused (errno saying why) until root opens the dictionary and removes it;
// then she opens and edits.
// Contract 4.
TEST_F(UsersTest, AnEarlierRootJournalTheOwnerCannotReadWaitsForRoot) {
  Layout("d", kAliceId, kAliceGroup, 0755, "d/u.dic", 0600);
  std::string spent = Planted("d/u.dic", "x");
  for (int i = 12; i < 16; ++i) spent[i] = 0;
  Put(Path("d/u.dic-journal"), spent, kRoot, 0600);
  EXPECT_EQ(0, As(kAlice, [&] {
    auto d = Obj("d/u.dic", kAccessRead);
    errno = 0;
    if (d->DicOpen()) return 2;
    return dGetLastError() == uint32_t(DERR_ARG) && errno == EACCES ? 0 : 3;
  }));
  EXPECT_EQ(0, Finds(kRoot, "d/u.dic", kAccessRead, {first_}));
  EXPECT_NE(0, ::access(Path("d/u.dic-journal").c_str(), F_OK));
  EXPECT_EQ(0, Edits(kAlice, "d/u.dic", second_));
}

// An earlier release's whole journal a crash left: put back by the owner's
// open, and then removed, only when it is that release's own (a plain file
// with one name, the owner's or root's, that no one else may write, by bits
// or by an access list's mask); any other is left exactly as it was, and
// the dictionary as it is. A reader who may not write is served the
// dictionary as it was before the cut edit, and the file is left for a
// writer.
// Contract 4.
TEST_F(UsersTest, AnEarlierWholeJournalIsPutBackOnlyWhenItIsThatReleasesOwn) {
  const struct {
    const char* name;
    Who owner;
    mode_t mode;
    std::function<bool(const std::string&)> extra;
    bool putBack;
  } rows[] = {
      {"the owner's, 0600", kAlice, 0600, nullptr, true},
      {"the owner's, 0644", kAlice, 0644, nullptr, true},
      {"root's, 0644", kRoot, 0644, nullptr, true},
      {"root's, 0600", kRoot, 0600, nullptr, true},
      {"the owner's, with an access list granting bob reading", kAlice, 0600,
       [](const std::string& j) { return SetAccessList(j, 0600, {kBobId}, 4); }, true},
      {"the owner's, group-writable", kAlice, 0620, nullptr, false},
      {"the owner's, with an access list granting bob writing", kAlice, 0600,
       [](const std::string& j) { return SetAccessList(j, 0600, {kBobId}, 6); }, false},
      {"bob's, 0600", kBob, 0600, nullptr, false},
      {"the owner's, with a second name", kAlice, 0600,
       [](const std::string& j) { return ::link(j.c_str(), (j + ".snap").c_str()) == 0; }, false},
  };
  const std::string dic = "d/u.dic";
  const std::string journal = Path("d/u.dic-journal");
  Layout("d", kAliceId, kAliceGroup, 0755, dic, 0644);
  const std::string base = ReadFile(Path(dic));
  // A crash between the dictionary's first write and its record's cut, as an
  // earlier release left it: the torn file, its journal beside it.
  ASSERT_EQ(0, Dies(kAlice, dic, second_, FileOp::kWrite, 2, true));
  ASSERT_TRUE(MoveRecordBeside(Path(dic)));
  const std::string torn = ReadFile(Path(dic));
  const std::string whole = ReadFile(journal);
  ASSERT_NE(torn, base);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ::unlink((journal + ".snap").c_str());
    ASSERT_TRUE(WriteFile(Path(dic), torn, 0644));
    Put(journal, whole, r.owner, r.mode);
    if (r.extra) {
      ASSERT_TRUE(r.extra(journal));
    }
    if (r.putBack) {
      // Carol may write neither: served as it was where she may read the
      // journal, else refused for it.
      const bool readable = (Status(journal).st_mode & 004) != 0;
      EXPECT_EQ(0, As(kCarol, [&] {
        auto d = Obj(dic, kAccessRead);
        errno = 0;
        if (!readable) return d->DicOpen() == 0 && errno == EACCES ? 0 : 2;
        return d->DicOpen() && Served(*d) == base ? 0 : 3;
      }));
      EXPECT_TRUE(ReadFile(Path(dic)) == torn);
    }
    // The owner's open (which the torn file may fail); one that may not read
    // the journal is refused for it until root opens.
    if (r.putBack && r.owner.uid == 0 && !(r.mode & 004)) {
      EXPECT_EQ(0, As(kAlice, [&] {
        errno = 0;
        return Obj(dic)->DicOpen() == 0 && errno == EACCES ? 0 : 2;
      }));
      EXPECT_TRUE(ReadFile(Path(dic)) == torn);
      EXPECT_EQ(0, Finds(kRoot, dic, kAccessRead, {first_}));
    }
    As(kAlice, [&] { return Obj(dic)->DicOpen() ? 0 : 2; });
    if (r.putBack) {
      EXPECT_TRUE(ReadFile(Path(dic)) == base);
      EXPECT_NE(0, ::access(journal.c_str(), F_OK));
    } else {
      EXPECT_TRUE(ReadFile(Path(dic)) == torn);
      EXPECT_TRUE(ReadFile(journal) == whole);
      EXPECT_EQ(r.owner.uid, Status(journal).st_uid);
    }
  }
}

// A writer the dictionary's access list grants dies in the dictionary's
// write: the owner opens at once and finds it whole, and so does a reader
// who may not write, at each crash point of the edit (served the dictionary
// as it was before it, the file left as it is). No file is left beside it.
// Contracts 2 and 4.
TEST_F(UsersTest, ADeadWritersRecordServesEveryoneTheWholeDictionary) {
  const std::string dic = "d/u.dic";
  Layout("d", kAliceId, kAliceGroup, 0755, dic, 0644);
  ASSERT_TRUE(SetAccessList(Path(dic), 0644, {kBobId}, 6));
  const std::string base = ReadFile(Path(dic));
  // The calls of bob's edit, counted on the same edit in this process.
  int writes = 0, truncates = 0, flushes = 0;
  {
    auto d = Obj(dic);
    ASSERT_EQ(1, d->DicOpen());
    const int w = files_.Calls(FileOp::kWrite), t = files_.Calls(FileOp::kFtruncate), f = files_.Calls(FileOp::kFsync);
    Word x(second_);
    ASSERT_EQ(1, d->AppendWord(x.get(), PlainMode(), nullptr, 0));
    writes = files_.Calls(FileOp::kWrite) - w;
    truncates = files_.Calls(FileOp::kFtruncate) - t;
    flushes = files_.Calls(FileOp::kFsync) - f;
  }
  ASSERT_GE(writes, 2);
  for (const CrashPoint& at : CrashPoints({{FileOp::kWrite, writes}, {FileOp::kFsync, flushes}, {FileOp::kFtruncate, truncates}})) {
    SCOPED_TRACE(at.Name());
    // (The bits are the access list's: its mask keeps bob's writing.)
    ASSERT_TRUE(WriteFile(Path(dic), base, 0664));
    ASSERT_EQ(0, Dies(kBob, dic, second_, at.op, at.nth, at.torn));
    const std::string left = ReadFile(Path(dic));
    EXPECT_EQ(0, As(kCarol, [&] {
      auto d = Obj(dic, kAccessRead);
      if (!d->DicOpen()) return 2;
      const std::string served = Served(*d);
      return served.compare(0, base.size(), base) == 0 && served.size() >= base.size() && Has(*d, second_) == 0 ? 0
                                                                                                                : 3;
    }));
    EXPECT_TRUE(ReadFile(Path(dic)) == left) << "a reader who may not write wrote";
    EXPECT_EQ(0, Finds(kAlice, dic, kAccessReadWrite, {first_}, {second_}));
    EXPECT_FALSE(RecordHolds(Path(dic)));
    EXPECT_TRUE(Beside("d", "u.dic").empty());
  }
}

// A file system that refuses to change a file's bits or owner changes
// nothing: an edit makes no such call.
// Contract 2.
TEST_F(UsersTest, AnEditChangesNoOwnerOrBits) {
  Layout("d", kAliceId, kAliceGroup, 0755, "d/u.dic", 0600);
  files_.Fail(FileOp::kFchmod, 0, EPERM);
  files_.Fail(FileOp::kFchown, 0, EPERM);
  const int calls = files_.Calls(FileOp::kFchmod) + files_.Calls(FileOp::kFchown);
  EXPECT_EQ(0, Edits(kAlice, "d/u.dic", second_));
  EXPECT_EQ(0, Edits(kRoot, "d/u.dic", third_));
  files_.Clear();
  EXPECT_EQ(calls, files_.Calls(FileOp::kFchmod) + files_.Calls(FileOp::kFchown));
  const struct stat st = Status(Path("d/u.dic"));
  EXPECT_EQ(kAliceId, st.st_uid);
  EXPECT_EQ(0600u, st.st_mode & 07777);
  EXPECT_EQ(0, Finds(kAlice, "d/u.dic", kAccessRead, {first_, second_, third_}));
}

// Temporary files beside a dictionary made anew: a stranger's (this
// release's name or an earlier one's) and root's left by a create that died
// never stand in the owner's way and are left as they are; her own dead one
// goes.
// Contract 3 (the name settled first).
TEST_F(UsersTest, AnotherUsersTemporaryFileNeverBlocksACreate) {
  ASSERT_TRUE(MakeDirs(Path("d")));
  ASSERT_EQ(0, ::chmod(Path("d").c_str(), 01777));
  const struct {
    const char* suffix;
    Who owner;
    bool goes;
  } left[] = {
      {"-new", kRoot, false},
      {"-newAAAAAA", kBob, false},
      {"-newCCCCCC", kRoot, false},
      {"-newBBBBBB", kAlice, true},
  };
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive create" : "create");
    ::unlink(Path("d/u.dic").c_str());
    for (const auto& l : left) {
      ::unlink(Path(std::string("d/u.dic") + l.suffix).c_str());
      Put(Path(std::string("d/u.dic") + l.suffix), "", l.owner, 0600);
    }
    EXPECT_EQ(0, As(kAlice, [&] {
      auto d = Obj("d/u.dic", kAccessWrite);
      errno = 0;
      if ((exclusive ? d->CreateNew() : d->Create()) && d->WriteNewFile(U("mine"), nullptr, nullptr) && d->Close())
        return 0;
      std::cerr << "create: error " << dGetLastError() << ", errno " << errno << "\n";
      return 2;
    }));
    EXPECT_EQ(kAliceId, Status(Path("d/u.dic")).st_uid);
    for (const auto& l : left) {
      SCOPED_TRACE(l.suffix);
      const std::string p = Path(std::string("d/u.dic") + l.suffix);
      EXPECT_EQ(!l.goes, ::access(p.c_str(), F_OK) == 0);
      if (!l.goes) {
        EXPECT_EQ(l.owner.uid, Status(p).st_uid);
      }
    }
  }
}

// A hard-link snapshot of the home (cp -al): an edit through the live name
// dies at each of its calls, and an open through the other name, reading or
// writing, finds the dictionary whole; so does the live name afterwards.
// Contracts 3 and 4.
TEST_F(UsersTest, ASnapshotsNameSeesWhatTheLiveNameSees) {
  Layout("home", kAliceId, kAliceGroup, 0755, "home/u.dic", 0600);
  ASSERT_TRUE(MakeDirs(Path("snap")));
  ASSERT_EQ(0, ::chown(Path("snap").c_str(), kAliceId, kAliceGroup));
  const std::string base = ReadFile(Path("home/u.dic"));
  int writes = 0;
  {
    auto d = Obj("home/u.dic");
    ASSERT_EQ(1, d->DicOpen());
    const int w = files_.Calls(FileOp::kWrite);
    Word x(second_);
    ASSERT_EQ(1, d->AppendWord(x.get(), PlainMode(), nullptr, 0));
    writes = files_.Calls(FileOp::kWrite) - w;
  }
  for (const CrashPoint& at : CrashPoints({{FileOp::kWrite, writes}, {FileOp::kFsync, 2}, {FileOp::kFtruncate, 1}})) {
    for (const uint32_t mode : {kAccessRead, kAccessReadWrite}) {
      SCOPED_TRACE(at.Name() + (mode == kAccessRead ? ", read" : ", written"));
      ::unlink(Path("snap/u.dic").c_str());
      ASSERT_TRUE(WriteFile(Path("home/u.dic"), base, 0600));
      ASSERT_EQ(0, ::link(Path("home/u.dic").c_str(), Path("snap/u.dic").c_str()));
      ASSERT_EQ(0, Dies(kAlice, "home/u.dic", second_, at.op, at.nth, at.torn));
      EXPECT_EQ(0, Finds(kAlice, "snap/u.dic", mode, {first_}, {second_}));
      EXPECT_EQ(0, Finds(kAlice, "home/u.dic", kAccessReadWrite, {first_}, {second_}));
      EXPECT_TRUE(Beside("snap", "u.dic").empty());
    }
  }
}

// Every call of an edit, and of an open that puts a cut edit back, failed
// in turn: the failure reaches the host with the file layer's error and
// errno of the call that failed, in both engine builds, and the dictionary
// stays whole.
// Contracts 4 and 5.
TEST_F(UsersTest, EveryFailedCallSaysWhy) {
  Layout("d", kAliceId, kAliceGroup, 0755, "d/u.dic", 0600);
  const std::string base = ReadFile(Path("d/u.dic"));
  // The calls of an edit, and those of an open after it died before its cut.
  std::vector<std::pair<FileOp, int>> edit, open;
  const FileOp ops[] = {FileOp::kWrite, FileOp::kFsync, FileOp::kFtruncate, FileOp::kPread, FileOp::kLseek};
  {
    auto d = Obj("d/u.dic");
    ASSERT_EQ(1, d->DicOpen());
    int at[int(FileOp::kCount)];
    for (FileOp op : ops) at[int(op)] = files_.Calls(op);
    Word x(second_);
    ASSERT_EQ(1, d->AppendWord(x.get(), PlainMode(), nullptr, 0));
    for (FileOp op : ops) edit.emplace_back(op, files_.Calls(op) - at[int(op)]);
  }
  ASSERT_TRUE(WriteFile(Path("d/u.dic"), base, 0600));
  ASSERT_EQ(0, Dies(kRoot, "d/u.dic", second_, FileOp::kFtruncate, 1, false));
  const std::string torn = ReadFile(Path("d/u.dic"));
  ASSERT_TRUE(RecordHolds(Path("d/u.dic")));
  {
    int at[int(FileOp::kCount)];
    for (FileOp op : ops) at[int(op)] = files_.Calls(op);
    ASSERT_EQ(1, Obj("d/u.dic")->DicOpen());
    for (FileOp op : ops) open.emplace_back(op, files_.Calls(op) - at[int(op)]);
  }
  for (const bool opening : {false, true}) {
    for (const CrashPoint& c : CrashPoints(opening ? open : edit, false)) {
      SCOPED_TRACE(c.Name() + (opening ? " of the open" : " of the edit"));
      ASSERT_TRUE(WriteFile(Path("d/u.dic"), opening ? torn : base, 0600));
      for (const int err : {EIO, ENOSPC}) {
        auto d = Obj("d/u.dic");
        if (!opening) {
          ASSERT_EQ(1, d->DicOpen());
        }
        files_.Fail(c.op, c.nth, err);
        Word x(third_);
        errno = 0;
        dSetLastError(DERR_NOTFOUND);
        const int ok = opening ? d->DicOpen() : d->AppendWord(x.get(), PlainMode(), nullptr, 0);
        const int why = errno;
        const uint32_t error = dGetLastError();
        files_.Clear();
        d.reset();
        if (!ok) {
          EXPECT_EQ(err, why) << "error " << error;
          EXPECT_TRUE(error == uint32_t(DERR_ARG) || error == uint32_t(DERR_DISKFULL) ||
                      error == uint32_t(DERR_NOTDIC))
              << error;
        }
        ASSERT_TRUE(WriteFile(Path("d/u.dic"), opening ? torn : base, 0600));
      }
    }
  }
  EXPECT_EQ(0, Finds(kAlice, "d/u.dic", kAccessReadWrite, {first_}, {second_}));
}

}  // namespace
}  // namespace qiro_test
