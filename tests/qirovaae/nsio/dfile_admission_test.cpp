// qirovaae's engine file functions: which paths, links and files are admitted
// for each access, creation, and the check of a move's target.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dfile_fixture.h"

using namespace qiro_dfile_test;

namespace {

// --- admission ------------------------------------------------------------------------

TEST_F(DFileTest, OwnerBitsDecide) {
  struct Row {
    unsigned mode;
    Op op;
    bool ok;
  } rows[] = {
      {0400, R, true},  {0400, W, false}, {0400, RW, false}, {0200, W, true},
      {0200, R, false}, {0600, RW, true}, {0000, R, false},  {0044, R, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + "/" + std::to_string(r.op));
    std::string p = File("o.dic", "x", r.mode);
    void* h = nullptr;
    errno = 0;
    EXPECT_EQ(Do(r.op, p, &h, &mng), r.ok ? 1 : 0);
    if (r.ok) {
      EXPECT_EQ(dCloseFile(h, &mng), 1);
    } else {
      EXPECT_EQ(errno, EACCES);
    }
  }
}

TEST_F(DFileTest, LinksAndOtherFiles) {
  const std::string& sys = SysdicDir();
  WriteFile(sys + "l1.dic", "SYSTEM");
  WriteFile(tmp / "real/l1.dic", "ELSEWHERE");
  Link(tmp / "real/l1.dic", dir + "/l1.dic");
  Link(tmp / "real/l1.dic", dir + "/nosys.dic");
  // A system dictionary that is itself a link, as packages install them.
  WriteFile(tmp / "pkg/s2.dic", "PACKAGED");
  Link(tmp / "pkg/s2.dic", sys + "s2.dic");
  Link(tmp / "pkg", sys + "s3.dic");       // leads to a directory
  Link(sys + "s4.dic", sys + "s4.dic");    // leads to itself
  Link(tmp / "pkg/none", sys + "s5.dic");  // leads nowhere
  mkfifo((dir + "/fifo.dic").c_str(), 0600);
  qiro_test::MakeDirs(dir + "/d.dic");

  struct Row {
    std::string path;
    const char* content;  // null: refused, with errno err
    int err;
  } rows[] = {
      {dir + "/l1.dic", "SYSTEM", 0},  // a link means the system dictionary of that name
      {dir + "/nosys.dic", nullptr, EACCES}, {sys + "s2.dic", "PACKAGED", 0},
      {dir + "/s2.dic", "PACKAGED", 0},  // and through a user's link to it
      {sys + "s3.dic", nullptr, EISDIR},     {sys + "s4.dic", nullptr, EACCES},
      {sys + "s5.dic", nullptr, EACCES},     {dir + "/fifo.dic", nullptr, ENXIO},
      {dir + "/d.dic", nullptr, EISDIR},     {dir + "/missing.dic", nullptr, EACCES},
  };
  Link(tmp / "real/l1.dic", dir + "/s2.dic");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    void* h = nullptr;
    errno = 0;
    int ok = Do(R, r.path, &h, &mng);
    int err = errno;
    struct stat st;
    uint32_t mode = dLinkPathCheck(U(r.path), g_noUserPath, &st, &mng, NSIO_LOCAL);
    if (!r.content) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(err, r.err);
      EXPECT_EQ(mode, 0u);
      continue;
    }
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(S_ISREG(mode));
    EXPECT_EQ(st.st_size, static_cast<off_t>(strlen(r.content)));
    EXPECT_EQ(ReadHandle(h, &mng, static_cast<uint32_t>(strlen(r.content))), r.content);
    EXPECT_EQ(dCloseFile(h, &mng), 1);
  }
  void* h;
  ASSERT_EQ(Do(R, dir + "/s2.dic", &h, &mng), 1);
  EXPECT_EQ(ReadHandle(h, &mng, 8), "PACKAGED");
  // The same file by two names: one writer only.
  void* w = nullptr;
  EXPECT_EQ(Do(W, sys + "s2.dic", &w, &mng), 0);
  EXPECT_EQ(dCloseFile(h, &mng), 1);
  // What a linked system dictionary points to is looked at through the file
  // I/O manager: a failed look refuses the open.
  qiro_test::LocalFiles faults;
  faults.Fail(qiro_test::FileOp::kStat);
  errno = 0;
  EXPECT_EQ(Do(R, sys + "s2.dic", &h, &mng), 0);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(faults.Calls(qiro_test::FileOp::kStat), 1);
}

TEST_F(DFileTest, UserPathConfines) {
  std::string p = File("a.dic");
  std::string userPath = dir + "/";
  struct Row {
    std::string path;
    bool ok;
  } rows[] = {{p, true}, {tmp / "elsewhere.dic", false}};
  WriteFile(tmp / "elsewhere.dic", "x");
  // A link inside the user path leads to the system directory, outside it.
  WriteFile(SysdicDir() + "ln.dic", "SYSTEM");
  Link(tmp / "elsewhere.dic", dir + "/ln.dic");
  for (const Row& r : rows) {
    void* h = nullptr;
    EXPECT_EQ(Do(R, r.path, &h, &mng, NSIO_LOCAL, userPath.data()), r.ok ? 1 : 0) << r.path;
    dCloseFile(h, &mng);
  }
  void* h = nullptr;
  EXPECT_EQ(Do(R, dir + "/ln.dic", &h, &mng, NSIO_LOCAL, userPath.data()), 0);
  EXPECT_EQ(dUserPathCheck(U(p), nullptr), 0);
  EXPECT_EQ(dUserPathCheck(nullptr, userPath.data()), 0);
  EXPECT_EQ(dUserPathCheck(U(p), g_noUserPath), 1);
}

TEST_F(DFileTest, UserLinkThroughDesktop) {
  TempDir roots;
  Desktop d(roots / "sys", roots / "user");
  const std::string& sys = SysdicDir();
  WriteFile(roots / "sys" + sys + "a.dic", "SYSTEM");
  WriteFile(roots / "user/d/a.dic.plnk", "");
  WriteFile(roots / "user/d/b.dic", "USER");
  auto m = MakeBoundManager(&d, sys.substr(0, sys.size() - 1).c_str(), nullptr, nullptr);
  void* h = nullptr;
  ASSERT_EQ(Do(R, "d/a.dic", &h, m.get(), NSIO_USER), 1);
  EXPECT_EQ(ReadHandle(h, m.get(), 6), "SYSTEM");
  tagFILEINFO info{};
  EXPECT_EQ(dFindFirstFile(U("d/a.dic"), &info, nullptr, g_noUserPath, m.get(), NSIO_USER), 1);
  EXPECT_EQ(info.sizeLow, 6u);
  EXPECT_EQ(dCloseFile(h, m.get()), 1);
  // A create through the link is refused and leaves the system file alone.
  EXPECT_EQ(Do(C, "d/a.dic", &h, m.get(), NSIO_USER), 0);
  EXPECT_EQ(ReadFile(roots / "sys" + sys + "a.dic"), "SYSTEM");
  ASSERT_EQ(Do(RW, "d/b.dic", &h, m.get(), NSIO_USER), 1);
  EXPECT_EQ(ReadHandle(h, m.get(), 4), "USER");
  EXPECT_EQ(dCloseFile(h, m.get()), 1);
}

// --- creating ---------------------------------------------------------------------------

TEST_F(DFileTest, Create) {
  std::string p = File("old.dic", "OLD CONTENT");
  void* h = nullptr;
  ASSERT_EQ(Do(C, p, &h, &mng), 1);
  uint32_t pos = 1;
  EXPECT_EQ(dSetFilePointer(h, 0, DFILE_CURRENT, &pos, &mng), 1);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(dWriteFile(h, U("NEW"), 3, &mng), 1);
  EXPECT_EQ(dCloseFile(h, &mng), 1);
  EXPECT_EQ(ReadFile(p), "NEW");

  ASSERT_EQ(Do(C, dir + "/fresh.dic", &h, &mng), 1);
  EXPECT_EQ(dCloseFile(h, &mng), 1);
  struct stat st;
  ASSERT_EQ(stat((dir + "/fresh.dic").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // Refusals: no directory, a directory its owner may not write, a link, a directory.
  WriteFile(tmp / "target", "TARGET");
  Link(tmp / "target", dir + "/link.dic");
  qiro_test::MakeDirs(tmp / "ro");
  chmod((tmp / "ro").c_str(), 0500);
  qiro_test::MakeDirs(dir + "/d.dic");
  const std::pair<std::string, int> refused[] = {
      {tmp / "nodir/x.dic", EACCES}, {tmp / "ro/x.dic", EACCES}, {dir + "/link.dic", ELOOP}, {dir + "/d.dic", EISDIR}};
  for (const auto& [r, err] : refused) {
    errno = 0;
    EXPECT_EQ(Do(C, r, &h, &mng), 0) << r;
    EXPECT_EQ(errno, err) << r;
  }
  EXPECT_EQ(ReadFile(tmp / "target"), "TARGET");
  EXPECT_EQ(ReadFile(tmp / "ro/x.dic"), "<missing>");
  EXPECT_EQ(dCreateFile(nullptr, &h, g_noUserPath, &mng, 0, 0), 0);
  EXPECT_EQ(dCreateFile(U(p), nullptr, g_noUserPath, &mng, 0, 0), 0);
  std::string userPath = tmp / "other/";
  EXPECT_EQ(Do(C, dir + "/x.dic", &h, &mng, NSIO_LOCAL, userPath.data()), 0);
}

TEST_F(DFileTest, CreateNewOnlyWhereNothingIsNamed) {
  const std::string p = File("old.dic", "OLD CONTENT");
  WriteFile(tmp / "target", "TARGET");
  Link(tmp / "target", dir + "/link.dic");
  Link(tmp / "nowhere", dir + "/dangling.dic");
  void* h = nullptr;
  for (const std::string& taken : {p, dir + "/link.dic", dir + "/dangling.dic"}) {
    errno = 0;
    EXPECT_EQ(dCreateNewFile(U(taken), &h, g_noUserPath, &mng, NSIO_LOCAL), 0) << taken;
    EXPECT_EQ(errno, EEXIST) << taken;
  }
  EXPECT_EQ(ReadFile(p), "OLD CONTENT");
  EXPECT_EQ(ReadFile(tmp / "target"), "TARGET");
  EXPECT_EQ(ReadFile(tmp / "nowhere"), "<missing>");
  ASSERT_EQ(dCreateNewFile(U(dir + "/new.dic"), &h, g_noUserPath, &mng, NSIO_LOCAL), 1);
  EXPECT_EQ(dWriteFile(h, U("NEW"), 3, &mng), 1);
  EXPECT_EQ(dCloseFile(h, &mng), 1);
  EXPECT_EQ(ReadFile(dir + "/new.dic"), "NEW");
  errno = 0;
  EXPECT_EQ(dCreateNewFile(U(tmp / "nodir/x.dic"), &h, g_noUserPath, &mng, NSIO_LOCAL), 0);
  EXPECT_EQ(errno, EACCES);
}

// An open of the name itself (for a file the engine keeps beside a
// dictionary) takes only the plain file of that name: a link, even one that
// stands for a system dictionary, a directory or a named pipe is refused for
// what it is, and so is a link that takes the name between the look and the
// open.
TEST_F(DFileTest, PlainOpenTakesOnlyThePlainFileOfTheName) {
  WriteFile(SysdicDir() + "p1.dic", "SYSTEM");
  Link(tmp / "real/p1.dic", dir + "/p1.dic");
  mkfifo((dir + "/fifo.dic").c_str(), 0600);
  qiro_test::MakeDirs(dir + "/d.dic");
  const std::string plain = File("plain.dic", "PLAIN");
  const struct {
    std::string path;
    int err;  // 0: opened
  } rows[] = {{plain, 0}, {dir + "/p1.dic", ELOOP}, {dir + "/fifo.dic", ENXIO}, {dir + "/d.dic", EISDIR}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    void* h = nullptr;
    errno = 0;
    EXPECT_EQ(dOpenPlainFile(U(r.path), qiro::kAccessReadWrite, &h, g_noUserPath, &mng, NSIO_LOCAL), r.err ? 0 : 1);
    if (r.err) {
      EXPECT_EQ(errno, r.err);
    } else {
      EXPECT_EQ(ReadHandle(h, &mng, 5), "PLAIN");
      EXPECT_EQ(dCloseFile(h, &mng), 1);
    }
  }
  // The open dOpenFile makes of the same name follows the link.
  void* h = nullptr;
  ASSERT_EQ(Do(R, dir + "/p1.dic", &h, &mng), 1);
  EXPECT_EQ(dCloseFile(h, &mng), 1);
  qiro_test::LocalFiles files;
  files.At(qiro_test::FileOp::kOpen, 1, [&] {
    unlink(plain.c_str());
    Link(SysdicDir() + "p1.dic", plain);
  });
  errno = 0;
  EXPECT_EQ(dOpenPlainFile(U(plain), qiro::kAccessReadWrite, &h, g_noUserPath, &mng, NSIO_LOCAL), 0);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(ReadFile(SysdicDir() + "p1.dic"), "SYSTEM");
}

// A name admitted as a plain file that holds something else by the open (a
// named pipe no one writes, a device, or a link to either): the open refuses
// it at once, for what it is (ELOOP where no link is followed), never waits on
// it and leaves it as it is. A system dictionary installed as a link is
// followed, so what its link leads to is refused the same way.
TEST_F(DFileTest, WhatTakesAnAdmittedNameBeforeTheOpenIsRefusedAtOnce) {
  const std::string& sys = SysdicDir();
  void* h = nullptr;
  auto opener = [&](uint32_t access) {
    return [&, access](const std::string& p) { return dOpenFile(U(p), access, 0, &h, g_noUserPath, &mng, NSIO_LOCAL); };
  };
  const struct {
    const char* what;
    std::string opened, replaced;  // the name opened, and the name that changes (a plain file, or a link to one)
    bool links;                    // the open follows a link at `replaced`
    std::function<int(const std::string&)> call;
  } rows[] = {
      {"a user dictionary, read", dir + "/nb1.dic", dir + "/nb1.dic", false, opener(qiro::kAccessRead)},
      {"a user dictionary, read and write", dir + "/nb2.dic", dir + "/nb2.dic", false, opener(qiro::kAccessReadWrite)},
      {"a system dictionary", sys + "nb3.dic", sys + "nb3.dic", false, opener(qiro::kAccessRead)},
      {"a system dictionary installed as a link", sys + "nb4.dic", sys + "nb4.dic", true, opener(qiro::kAccessRead)},
      {"a user's link to a system dictionary", dir + "/nb5.dic", sys + "nb5.dic", false, opener(qiro::kAccessRead)},
      {"a file beside a dictionary", dir + "/nb6.dic", dir + "/nb6.dic", false,
       [&](const std::string& p) {
         return dOpenPlainFile(U(p), qiro::kAccessReadWrite, &h, g_noUserPath, &mng, NSIO_LOCAL);
       }},
      {"a create", dir + "/nb7.dic", dir + "/nb7.dic", false,
       [&](const std::string& p) { return dCreateFile(U(p), &h, g_noUserPath, &mng, NSIO_LOCAL, 0); }},
  };
  WriteFile(tmp / "pkg/nb4.dic", "PACKAGED");
  Link(tmp / "elsewhere.dic", dir + "/nb5.dic");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    qiro_test::EachNotPlainAt(r.replaced, [&](qiro_test::NotPlain what) {
      struct stat put {};
      struct stat left {};
      EXPECT_EQ(lstat(r.replaced.c_str(), &put), 0);
      unlink(r.replaced.c_str());
      if (r.links) {
        Link(tmp / "pkg/nb4.dic", r.replaced);
      } else {
        WriteFile(r.replaced, "PLAIN");
      }
      qiro_test::LocalFiles files;
      files.At(qiro_test::FileOp::kOpen, 1, [&] { EXPECT_TRUE(qiro_test::PutNotPlain(r.replaced, what)); });
      errno = 0;
      EXPECT_EQ(r.call(r.opened), 0);
      EXPECT_EQ(errno, !r.links && qiro_test::IsLink(what) ? ELOOP : ENXIO);
      EXPECT_EQ(files.Calls(qiro_test::FileOp::kOpen), 1);
      EXPECT_EQ(lstat(r.replaced.c_str(), &left), 0);
      EXPECT_EQ(left.st_mode & S_IFMT, put.st_mode & S_IFMT);
      return 0;
    });
  }
  EXPECT_EQ(ReadFile(tmp / "pkg/nb4.dic"), "PACKAGED");
}

// What a move may put a file under: the check says what the move would do,
// before anything is written for it.
TEST_F(DFileTest, MoveTargetCheckAgreesWithTheMove) {
  WriteFile(tmp / "target", "TARGET");
  Link(tmp / "target", dir + "/link.dic");
  Link(tmp / "nowhere", dir + "/dangling.dic");
  qiro_test::MakeDirs(dir + "/d.dic");
  mkfifo((dir + "/fifo.dic").c_str(), 0600);
  File("old.dic", "OLD");
  File("held.dic", "HELD");
  void* held = nullptr;
  ASSERT_EQ(Do(R, dir + "/held.dic", &held, &mng), 1);
  struct Row {
    const char* name;
    int err;    // with replace; 0: taken
    int errNo;  // without
  } rows[] = {
      {"free.dic", 0, 0},          {"old.dic", 0, EEXIST},      {"held.dic", EACCES, EEXIST},
      {"d.dic", EISDIR, EEXIST},   {"link.dic", ELOOP, EEXIST}, {"dangling.dic", ELOOP, EEXIST},
      {"fifo.dic", ENXIO, EEXIST},
  };
  for (const Row& r : rows) {
    for (const int replace : {1, 0}) {
      SCOPED_TRACE(std::string(r.name) + (replace ? "" : ", no replace"));
      const std::string to = dir + "/" + r.name;
      const int want = replace ? r.err : r.errNo;
      errno = 0;
      EXPECT_EQ(dCheckMoveTarget(U(to), g_noUserPath, &mng, NSIO_LOCAL, replace), want == 0 ? 1 : 0);
      if (want != 0) {
        EXPECT_EQ(errno, want);
      }
      const std::string from = File("new.dic", "NEW");
      errno = 0;
      EXPECT_EQ(dMoveFile(U(from), U(to), g_noUserPath, &mng, NSIO_LOCAL, replace), want == 0 ? 1 : 0);
      if (want != 0) {
        EXPECT_EQ(errno, want);
        EXPECT_EQ(ReadFile(from), "NEW");
      } else {
        EXPECT_EQ(ReadFile(to), "NEW");
        ::unlink(to.c_str());
        if (std::string(r.name) == "old.dic") File("old.dic", "OLD");
      }
    }
  }
  EXPECT_EQ(ReadFile(tmp / "target"), "TARGET");
  EXPECT_EQ(ReadFile(dir + "/held.dic"), "HELD");
  EXPECT_EQ(dCloseFile(held, &mng), 1);
  // Outside the user path, and a failed look at the name.
  std::string userPath = tmp / "other/";
  errno = 0;
  EXPECT_EQ(dCheckMoveTarget(U(dir + "/free.dic"), userPath.data(), &mng, NSIO_LOCAL, 1), 0);
  EXPECT_EQ(errno, EACCES);
  qiro_test::LocalFiles faults;
  for (const int replace : {1, 0}) {
    const int before = faults.Calls(qiro_test::FileOp::kLstat);
    faults.Fail(qiro_test::FileOp::kLstat, 1, EIO);
    errno = 0;
    EXPECT_EQ(dCheckMoveTarget(U(dir + "/free.dic"), g_noUserPath, &mng, NSIO_LOCAL, replace), 0) << replace;
    EXPECT_EQ(errno, EIO) << replace;
    EXPECT_EQ(faults.Calls(qiro_test::FileOp::kLstat) - before, 1);
    faults.Clear();
  }
}

}  // namespace
