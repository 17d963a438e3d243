// File I/O manager: binding to a desktop, descriptor numbers, routing by path
// kind, ".plnk" links, and use from several threads.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "cmcnf.h"
#include "localfiles.h"
#include "nsio.h"
#include "tempdir.h"
#include "testdesktop.h"

using qiro_test::Desktop;
using qiro_test::MakeBoundManager;
using qiro_test::ReadFile;
using qiro_test::TempDir;
using qiro_test::WriteFile;

namespace {

// A configuration with the given text as its only file.
struct Conf {
  // Zeroed first because the read below is checked with a non-fatal EXPECT: after a failed read
  // the object still exists and its destructor still frees conf.
  CMCNF_CONF conf{};
  explicit Conf(const std::string& text) {
    // dir ends with this constructor, so later look-ups depend on what the read has put into conf,
    // not on the file.
    TempDir dir;
    WriteFile(dir / "x.cf", text);
    EXPECT_EQ(CmcnfS_ReadConf(&conf, (dir / "x.cf").c_str()), 0);
  }
  ~Conf() { CmcnfS_FreeConf(&conf); }
};

// Reads on from the descriptor's current position in pieces of up to 64 bytes. An error (-1) ends
// the loop just as the end of the file (0) does, so a failing read shows up as missing text in the
// caller's comparison.
std::string ReadAll(NSIO_MNG& m, int fd) {
  std::string out;
  char buf[64];
  ssize_t n;
  while ((n = m.Nsio_read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Sums the desktop's per-operation counters. Tests take the sum before and after a step, or expect
// 0, to prove that a step did not reach the desktop. Name look-ups made while binding have a
// counter of their own, d.lookups.
int TotalCalls(const Desktop& d) {
  int n = 0;
  for (int c : d.calls) n += c;
  return n;
}

// Gives each test its own system root, user root and local directory, side by side under one
// temporary directory, so the place where a file turns up tells which route was taken.
class NsioTest : public ::testing::Test {
 protected:
  // Must stay the first member: the three paths below are built from it, and it is destroyed after
  // them.
  TempDir tmp;
  std::string sysRoot = tmp / "sys";
  std::string userRoot = tmp / "user";
  std::string local = tmp / "local";
  // The asserts are fatal, so a test body does not run when one of its directories could not be
  // made.
  void SetUp() override {
    ASSERT_TRUE(qiro_test::MakeDirs(sysRoot));
    ASSERT_TRUE(qiro_test::MakeDirs(userRoot));
    ASSERT_TRUE(qiro_test::MakeDirs(local));
  }
};

// --- binding -------------------------------------------------------------------

TEST_F(NsioTest, ConstructionResetsEverything) {
  NSIO_MNG m;
  // Bit 0 of flags is the name space switch that the binding tests read with "flags & 1"; a new
  // manager has it on.
  EXPECT_EQ(m.flags, 1u);
  EXPECT_EQ(m.desktop, nullptr);
  EXPECT_EQ(m.sysdicDir, nullptr);
  EXPECT_EQ(m.fopTable, nullptr);
  EXPECT_EQ(m.descriptors, nullptr);
  // A set bit marks a descriptor number in use, so four zero words mean that all 128 numbers are
  // free.
  for (uint32_t w : m.usedMap) EXPECT_EQ(w, 0u);
}

TEST_F(NsioTest, BindWithoutDesktopKeepsDirectoryAndNoContexts) {
  // A null directory selects the built-in default; a given one is taken as it stands. The length
  // is stored beside the string and must match it.
  struct Row {
    const char* dir;
    const char* expect;
  } rows[] = {{nullptr, "/usr/share/iiim/le/qirova/systemdic"}, {"/opt/dic", "/opt/dic"}};
  for (const Row& r : rows) {
    // Starts at -2, which is neither success (0) nor failure (-1), so a result that was not
    // written would fail the check.
    int result = -2;
    auto m = MakeBoundManager(nullptr, r.dir, nullptr, &result);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(m->sysdicDir, r.expect);
    EXPECT_EQ(m->sysdicDirLen, strlen(r.expect));
    EXPECT_EQ(m->desktop, nullptr);
    EXPECT_EQ(m->systemContext, nullptr);
    EXPECT_EQ(m->userContext, nullptr);
  }
  // Pins the length of the default itself, so that a changed literal in the row above is noticed.
  EXPECT_EQ(strlen("/usr/share/iiim/le/qirova/systemdic"), 35u);
}

TEST_F(NsioTest, BindToDesktop) {
  Desktop d(sysRoot, userRoot);
  int result = -2;
  auto m = MakeBoundManager(&d, "/systemdic", nullptr, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(m->desktop, d.get());
  EXPECT_NE(m->fopTable, nullptr);
  EXPECT_NE(m->systemContext, nullptr);
  EXPECT_NE(m->userContext, nullptr);
  // One context for the system space and one for the user space.
  EXPECT_EQ(d.contextsCreated, 2);
  EXPECT_EQ(m->flags & 1, 1u);
}

TEST_F(NsioTest, NameSpaceSwitchedOffLooksNothingUp) {
  // One desktop serves all rows and its look-up counter keeps growing, so each row compares with
  // the count taken before its own bind.
  Desktop d(sysRoot, userRoot);
  struct Row {
    const char* text;
    uint32_t bit;
    // The three look-ups are the names _fopc_create, _fopc_free and _fop_basicfopset, which the
    // next test withholds one at a time. The last row shows that NameSpaceIO counts only in the
    // FileAccess section.
    int lookups;
  } rows[] = {
      {"[FileAccess]\nNameSpaceIO=0\n", 0, 0},
      {"[FileAccess]\nNameSpaceIO=1\n", 1, 3},
      {"[Other]\nNameSpaceIO=0\n", 1, 3},
  };
  for (const Row& r : rows) {
    Conf c(r.text);
    int before = d.lookups;
    int result = -2;
    auto m = MakeBoundManager(&d, nullptr, &c.conf, &result);
    EXPECT_EQ(result, 0) << r.text;
    EXPECT_EQ(m->flags & 1, r.bit) << r.text;
    // The desktop pointer is kept even when the switch is off, so a non-null desktop alone does
    // not mean that files go there; bit 0 has to be looked at too.
    EXPECT_EQ(m->desktop, d.get()) << r.text;
    EXPECT_EQ(d.lookups - before, r.lookups) << r.text;
  }
}

TEST_F(NsioTest, FailedBindLeavesNoContextAndRoutesLocally) {
  // missing names a function the desktop does not offer; failSpace is the space whose context
  // cannot be made, 0 for system and 1 for user, with -1 for neither. With a function missing, the
  // bind stops before it has made a context.
  struct Row {
    const char* missing;
    int failSpace;
    int freed;
  } rows[] = {
      {"_fopc_create", -1, 0},
      {"_fopc_free", -1, 0},
      {"_fop_basicfopset", -1, 0},
      {"", 0, 0},
      {"", 1, 1},  // the system context made before is released again
  };
  WriteFile(local + "/d/a.dic", "LOCAL");
  for (const Row& r : rows) {
    Desktop d(sysRoot, userRoot);
    d.faults.missingName = r.missing;
    d.faults.failSpace = r.failSpace;
    int result = 0;
    auto m = MakeBoundManager(&d, "/systemdic", nullptr, &result);
    SCOPED_TRACE(std::string(r.missing) + " " + std::to_string(r.failSpace));
    EXPECT_EQ(result, -1);
    // A half-finished bind must not stay behind: with the desktop and both contexts null, the
    // kinds for system and user files fall back to local files below.
    EXPECT_EQ(m->desktop, nullptr);
    EXPECT_EQ(m->systemContext, nullptr);
    EXPECT_EQ(m->userContext, nullptr);
    EXPECT_EQ(d.contextsFreed, r.freed);
    // Created and freed must balance. For failSpace 1 that is one system context made and one
    // freed; in the other rows it is none of either.
    EXPECT_EQ(d.contextsCreated - d.contextsFreed, 0);
    // Every kind now reaches the local file.
    for (NSIO_FLAG kind : {0, 1, 2}) {
      int fd = m->Nsio_open(kind, (local + "/d/a.dic").c_str(), O_RDONLY, 0);
      ASSERT_GE(fd, 20) << kind;
      EXPECT_EQ(ReadAll(*m, fd), "LOCAL");
      EXPECT_EQ(m->Nsio_close(fd), 0);
    }
    // The opens, reads and closes above did not touch the desktop whose bind failed.
    EXPECT_EQ(TotalCalls(d), 0);
  }
}

// The route belongs to the open descriptor, not to the manager's present binding: a file opened on
// the desktop goes on being read there after the manager has been bound again without one.
TEST_F(NsioTest, SecondBindKeepsOpenDescriptors) {
  Desktop d(sysRoot, userRoot);
  WriteFile(userRoot + "/d/u.dic", "USER");
  WriteFile(local + "/l.dic", "LOCAL");
  auto m = MakeBoundManager(&d, "/first", nullptr, nullptr);
  int fu = m->Nsio_open(NSIO_USER, "d/u.dic", O_RDONLY, 0);
  int fl = m->Nsio_open(NSIO_LOCAL, (local + "/l.dic").c_str(), O_RDONLY, 0);
  ASSERT_GE(fu, 20);
  ASSERT_GE(fl, 20);

  // Bound again, this time for local use only.
  EXPECT_EQ(m->Nsio_OpenDesktop(nullptr, nullptr, const_cast<char*>("/second")), 0);
  EXPECT_STREQ(m->sysdicDir, "/second");
  EXPECT_EQ(ReadAll(*m, fu), "USER");
  EXPECT_EQ(ReadAll(*m, fl), "LOCAL");
  // The numbers stay taken until closed.
  int next = m->Nsio_open(NSIO_LOCAL, (local + "/l.dic").c_str(), O_RDONLY, 0);
  EXPECT_NE(next, fu);
  EXPECT_NE(next, fl);
  EXPECT_EQ(m->Nsio_close(fu), 0);
  EXPECT_EQ(m->Nsio_close(fl), 0);
  EXPECT_EQ(m->Nsio_close(next), 0);
  // The last close empties the list of open records.
  EXPECT_EQ(m->descriptors, nullptr);
}

// --- descriptor numbers ------------------------------------------------------------

TEST_F(NsioTest, DescriptorMapHolds128) {
  NSIO_MNG m;
  std::string path = local + "/f";
  WriteFile(path, "x");
  std::vector<int> fds;
  for (int i = 0; i < 128; i++) {
    int fd = m.Nsio_open(NSIO_LOCAL, path.c_str(), O_RDONLY, 0);
    ASSERT_EQ(fd, 20 + i);
    fds.push_back(fd);
  }
  EXPECT_EQ(m.Nsio_open(NSIO_LOCAL, path.c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(m.Nsio_creat(NSIO_LOCAL, (local + "/g").c_str(), 0600), -1);
  // The number has to be claimed before the file is touched. Otherwise the refused create would
  // leave an empty file behind.
  EXPECT_EQ(ReadFile(local + "/g"), "<missing>");

  // A closed number is handed out again.
  EXPECT_EQ(m.Nsio_close(57), 0);
  EXPECT_EQ(m.Nsio_open(NSIO_LOCAL, path.c_str(), O_RDONLY, 0), 57);
  EXPECT_EQ(m.Nsio_open(NSIO_LOCAL, path.c_str(), O_RDONLY, 0), -1);
  // 57 is in the list once and was opened again above, so this loop closes each of the 128 numbers
  // exactly once.
  for (int fd : fds) EXPECT_EQ(m.Nsio_close(fd), 0);
  EXPECT_EQ(m.descriptors, nullptr);
}

// A freed number is not reused at once: the search begins after the last number given out. Here 20
// is closed and the next open still gets 21.
TEST_F(NsioTest, NumbersRotate) {
  NSIO_MNG m;
  std::string path = local + "/f";
  WriteFile(path, "x");
  int a = m.Nsio_open(NSIO_LOCAL, path.c_str(), O_RDONLY, 0);
  EXPECT_EQ(a, 20);
  EXPECT_EQ(m.Nsio_close(a), 0);
  EXPECT_EQ(m.Nsio_open(NSIO_LOCAL, path.c_str(), O_RDONLY, 0), 21);
  // A failed open gives its number back.
  EXPECT_EQ(m.Nsio_open(NSIO_LOCAL, (local + "/none").c_str(), O_RDONLY, 0), -1);
  // The failed open had taken 22 and given it back, but the hint had already moved on, hence 23.
  EXPECT_EQ(m.Nsio_open(NSIO_LOCAL, path.c_str(), O_RDONLY, 0), 23);
  // The hint wraps from 147 to 20.
  m.nextHint = 127;
  EXPECT_EQ(m.NsioS_NextFD(), 147);
  EXPECT_EQ(m.NsioS_NextFD(), 20);
  m.NsioS_FreeFD(147);
  m.NsioS_FreeFD(20);
  m.NsioS_FreeFD(19);   // outside the range: nothing happens
  m.NsioS_FreeFD(148);
  // Bit n stands for number 20 + n. Still open are 21 (bit 1) and 23 (bit 3); a free of 19 or 148
  // that was not refused could have disturbed the map.
  EXPECT_EQ(m.usedMap[0], (1u << 1) | (1u << 3));
}

TEST_F(NsioTest, UnknownDescriptorFails) {
  NSIO_MNG m;
  char buf[4];
  struct flock lk {};
  // 19 and 148 lie just outside the range, 20 and 147 are its ends but not open. 0 is normally
  // open in the system itself, and it still has to fail here because numbers are not passed
  // through.
  for (int fd : {-1, 0, 19, 20, 147, 148}) {
    EXPECT_EQ(m.Nsio_read(fd, buf, 4), -1);
    EXPECT_EQ(m.Nsio_write(fd, buf, 4), -1);
    EXPECT_EQ(m.Nsio_lseek(fd, 0, SEEK_SET), -1);
    EXPECT_EQ(m.Nsio_fcntl(fd, F_GETLK, &lk), -1);
    EXPECT_EQ(m.Nsio_ftruncate(fd, 0), -1);
    EXPECT_EQ(m.Nsio_fsync(fd), -1);
    EXPECT_EQ(m.Nsio_close(fd), -1);
  }
}

// --- routing -------------------------------------------------------------------

TEST_F(NsioTest, RoutingByKind) {
  // Where a file created under the name tmp/d/f lands: locally, or under the
  // system or the user root of the desktop.
  enum Where { LOCAL, SYS, USER, FAIL };
  enum Setup { UNBOUND, NO_DESKTOP, BOUND, NAMESPACE_OFF };
  // Kinds 1 and 2 reach the desktop only when one is bound and the name space is on; in the other
  // setups they go to the local file. Kinds outside 0 to 2 fail, bound or not.
  struct Row {
    Setup setup;
    NSIO_FLAG kind;
    Where where;
  } rows[] = {
      {UNBOUND, 0, LOCAL},       {UNBOUND, 1, LOCAL},       {UNBOUND, 2, LOCAL},
      {UNBOUND, 3, FAIL},        {UNBOUND, -1, FAIL},       {NO_DESKTOP, 1, LOCAL},
      {NO_DESKTOP, 2, LOCAL},    {BOUND, 0, LOCAL},         {BOUND, 1, SYS},
      {BOUND, 2, USER},          {BOUND, 3, FAIL},          {NAMESPACE_OFF, 1, LOCAL},
      {NAMESPACE_OFF, 2, LOCAL},
  };
  std::string name = local + "/d/f";
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.setup) + "/" + std::to_string(r.kind));
    TempDir roots;
    Desktop d(roots / "s", roots / "u");
    // The desktop appends the whole name to its root, so the full parent path of the local name
    // must exist under both roots or the create would fail there.
    for (const std::string& root : {roots / "s", roots / "u"}) qiro_test::MakeDirs(root + name.substr(0, name.rfind('/')));
    qiro_test::MakeDirs(local + "/d");
    // The local directory is shared by all rows while the roots are new for each. Without this, a
    // file left by an earlier local row would make a desktop row look wrong.
    unlink(name.c_str());
    // Declared before m, so the configuration is still there when the manager is destroyed.
    Conf off("[FileAccess]\nNameSpaceIO=0\n");
    std::unique_ptr<NSIO_MNG> m;
    if (r.setup == UNBOUND) m = qiro_test::MakeUnboundManager();
    if (r.setup == NO_DESKTOP) m = MakeBoundManager(nullptr, "/s", nullptr, nullptr);
    if (r.setup == BOUND) m = MakeBoundManager(&d, "/s", nullptr, nullptr);
    if (r.setup == NAMESPACE_OFF) m = MakeBoundManager(&d, "/s", &off.conf, nullptr);

    int fd = m->Nsio_creat(r.kind, name.c_str(), 0600);
    if (r.where == FAIL) {
      EXPECT_EQ(fd, -1);
      // The directory exists, so this failure comes from the kind and not from a missing name.
      struct stat st;
      EXPECT_EQ(m->Nsio_lstat(r.kind, local.c_str(), &st), -1);
      continue;
    }
    ASSERT_GE(fd, 20);
    EXPECT_EQ(m->Nsio_write(fd, "data", 4), 4);
    EXPECT_EQ(m->Nsio_lseek(fd, 0, SEEK_END), 4);
    EXPECT_EQ(m->Nsio_ftruncate(fd, 2), 0);
    EXPECT_EQ(m->Nsio_fsync(fd), 0);
    EXPECT_EQ(m->Nsio_close(fd), 0);
    // In the order of Where, so that r.where is the index of the one place that must hold the
    // file; the other two must not have it. Four bytes were written and the file was cut to 2,
    // which leaves "da".
    std::string expect[3] = {name, roots / "s" + name, roots / "u" + name};
    for (int w = 0; w < 3; w++)
      EXPECT_EQ(ReadFile(expect[w]), w == r.where ? "da" : "<missing>") << w;
    struct stat st;
    EXPECT_EQ(m->Nsio_lstat(r.kind, name.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2);
    int desktopCalls = TotalCalls(d);
    EXPECT_EQ(desktopCalls > 0, r.where != LOCAL);
  }
}

// A rename that must not replace: onto a free name it renames, onto a taken
// one it fails with EEXIST and leaves both files, locally and on the desktop.
TEST_F(NsioTest, RenameWithoutReplaceLeavesATakenName) {
  Desktop d(sysRoot, userRoot);
  auto m = MakeBoundManager(&d, "/s", nullptr, nullptr);
  struct Row {
    // The local row passes absolute names and has an empty root. The user row passes "d/a", which
    // lands in userRoot + "/d/a".
    NSIO_FLAG kind;
    std::string dir, root;  // names as given, and where they land
  } rows[] = {{NSIO_LOCAL, local, ""}, {NSIO_USER, "d", userRoot + "/"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    ASSERT_TRUE(qiro_test::MakeDirs(r.root + r.dir));
    const std::string a = r.dir + "/a", b = r.dir + "/b";
    ASSERT_TRUE(WriteFile(r.root + a, "new"));
    ASSERT_TRUE(WriteFile(r.root + b, "old"));
    // Cleared so that the EEXIST below must come from this rename.
    errno = 0;
    EXPECT_EQ(m->Nsio_rename(r.kind, a.c_str(), b.c_str(), false), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(r.root + a), "new");
    EXPECT_EQ(ReadFile(r.root + b), "old");
    ASSERT_EQ(unlink((r.root + b).c_str()), 0);
    EXPECT_EQ(m->Nsio_rename(r.kind, a.c_str(), b.c_str(), false), 0);
    EXPECT_EQ(ReadFile(r.root + a), "<missing>");
    EXPECT_EQ(ReadFile(r.root + b), "new");
    // The default replaces.
    ASSERT_TRUE(WriteFile(r.root + a, "newer"));
    // b exists again at this point, holding "new" from the step before, so this rename really is
    // onto a taken name.
    EXPECT_EQ(m->Nsio_rename(r.kind, a.c_str(), b.c_str()), 0);
    EXPECT_EQ(ReadFile(r.root + b), "newer");
  }
}

// The owner calls: an open local file's status and the status of a name
// (a link not followed), and the entries of the directory holding a name.
// A file of the desktop knows no owners and its directories cannot be
// listed: no call reaches the desktop but the look-ups of names.
TEST_F(NsioTest, OwnerAndListingCalls) {
  auto m = qiro_test::MakeUnboundManager();
  const std::string a = local + "/a";
  ASSERT_TRUE(WriteFile(a, "a", 0640));
  ASSERT_EQ(symlink("a", (local + "/l").c_str()), 0);
  const int fd = m->Nsio_open(NSIO_LOCAL, a.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 20);
  struct stat st {};
  ASSERT_EQ(m->Nsio_fowner(fd, &st), 0);
  // The mask removes the file type bits: a regular file of mode 0100640 leaves 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // 147 is within the range of numbers but not open.
  EXPECT_EQ(m->Nsio_fowner(147, &st), -1);
  ASSERT_EQ(m->Nsio_lowner(NSIO_LOCAL, (local + "/l").c_str(), &st), 0);
  // l points to the plain file a, so following it would have reported a regular file.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(m->Nsio_lowner(NSIO_LOCAL, (local + "/none").c_str(), &st), -1);
  EXPECT_EQ(errno, ENOENT);

  std::vector<std::string> names;
  auto collect = [](const char* name, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(name); };
  // Takes the name of a file and lists the directory that holds it. The two names found also show
  // that "." and ".." are not handed to the callback.
  ASSERT_EQ(m->Nsio_listdir(NSIO_LOCAL, a.c_str(), collect, &names), 0);
  // A directory gives its entries in no promised order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "l"}));
  qiro_test::LocalFiles files;
  // Listing has two places to fail, opening the directory and reading its entries. Both must come
  // back as -1 with the errno of the failing call.
  for (const qiro_test::FileOp op : {qiro_test::FileOp::kOpen, qiro_test::FileOp::kGetdents}) {
    SCOPED_TRACE(qiro_test::FileOpName(op));
    files.Fail(op, 1, EIO);
    errno = 0;
    EXPECT_EQ(m->Nsio_listdir(NSIO_LOCAL, a.c_str(), collect, &names), -1);
    EXPECT_EQ(errno, EIO);
    files.Clear();
  }

  Desktop d(sysRoot, userRoot);
  WriteFile(userRoot + "/d/a", "x");
  auto dm = MakeBoundManager(&d, "/s", nullptr, nullptr);
  const int onDesktop = dm->Nsio_open(NSIO_USER, "d/a", O_RDWR, 0);
  ASSERT_GE(onDesktop, 20);
  const int before = TotalCalls(d);
  // A baseline for the local calls: the desktop steps below must not fall back to looking at a
  // local file of the same name.
  const int local0 = files.Calls(qiro_test::FileOp::kFstat) + files.Calls(qiro_test::FileOp::kOpen) +
                     files.Calls(qiro_test::FileOp::kGetdents);
  // Still holds the local names from above, which would spoil the check that nothing is collected.
  names.clear();
  // The answer 1 means that the desktop cannot tell, apart from 0 for a filled status and -1 for a
  // failure. Callers must not use st after a 1.
  EXPECT_EQ(dm->Nsio_fowner(onDesktop, &st), 1);
  EXPECT_EQ(TotalCalls(d), before);
  // (The name's route is looked up, as for every name of the desktop.)
  EXPECT_EQ(dm->Nsio_listdir(NSIO_USER, "d/a", collect, &names), 1);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(files.Calls(qiro_test::FileOp::kFstat) + files.Calls(qiro_test::FileOp::kOpen) +
                files.Calls(qiro_test::FileOp::kGetdents),
            local0);
  EXPECT_EQ(dm->Nsio_lowner(NSIO_USER, "d/a", &st), 1);
  // The name is still checked for existence: a missing one answers -1, not 1.
  EXPECT_EQ(dm->Nsio_lowner(NSIO_USER, "d/none", &st), -1);
  EXPECT_EQ(dm->Nsio_close(onDesktop), 0);
  EXPECT_EQ(m->Nsio_close(fd), 0);
}

TEST_F(NsioTest, DesktopFsyncMakesNoCall) {
  Desktop d(sysRoot, userRoot);
  WriteFile(userRoot + "/d/a", "x");
  auto m = MakeBoundManager(&d, "/s", nullptr, nullptr);
  int fd = m->Nsio_open(NSIO_USER, "d/a", O_RDWR, 0);
  ASSERT_GE(fd, 20);
  int before = TotalCalls(d);
  // Answers 0 from the descriptor alone. The desktop is not told, so this result says nothing
  // about what has been stored.
  EXPECT_EQ(m->Nsio_fsync(fd), 0);
  EXPECT_EQ(TotalCalls(d), before);
  EXPECT_EQ(m->Nsio_close(fd), 0);
}

TEST_F(NsioTest, DesktopFailuresPassThrough) {
  Desktop d(sysRoot, userRoot);
  WriteFile(userRoot + "/d/a", "abcdef");
  auto m = MakeBoundManager(&d, "/s", nullptr, nullptr);
  int fd = m->Nsio_open(NSIO_USER, "d/a", O_RDWR, 0);
  ASSERT_GE(fd, 20);
  char buf[8];
  // Short counts go to the caller unchanged: 6 bytes are asked for and 2 reported, with no second
  // try to fetch the rest. Callers that need the full length must loop.
  d.faults.shortRead = 2;
  EXPECT_EQ(m->Nsio_read(fd, buf, 6), 2);
  d.faults.shortWrite = 1;
  EXPECT_EQ(m->Nsio_write(fd, "XY", 2), 1);
  // The 2 picks the second read from here on: the next one still succeeds and the one after it
  // fails.
  d.SetFailure(IML_FOP_READ, 2, EIO);
  EXPECT_EQ(m->Nsio_read(fd, buf, 1), 1);
  errno = 0;
  EXPECT_EQ(m->Nsio_read(fd, buf, 1), -1);
  EXPECT_EQ(errno, EIO);
  d.SetFailure(IML_FOP_CLOSE, 0, EBADF);
  errno = 0;
  EXPECT_EQ(m->Nsio_close(fd), -1);
  EXPECT_EQ(errno, EBADF);
  // The record and the number are gone even so.
  EXPECT_EQ(m->descriptors, nullptr);
  d.ClearFaults();
  d.SetFailure(IML_FOP_OPEN, 0, ENOENT);
  errno = 0;
  EXPECT_EQ(m->Nsio_open(NSIO_USER, "d/a", O_RDONLY, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  // The refused open gave its number back too; the four words together cover all 128 numbers.
  EXPECT_EQ(m->usedMap[0] | m->usedMap[1] | m->usedMap[2] | m->usedMap[3], 0u);
}

// --- .plnk links ---------------------------------------------------------------

TEST_F(NsioTest, UserLinkOpensSystemDictionary) {
  // A user path with a ".plnk" file beside it leads to the system dictionary of the same last
  // name. For "d/a.dic" the file "d/a.dic.plnk" exists, so the open goes to "/systemdic" +
  // "/a.dic" below the system root.
  Desktop d(sysRoot, userRoot);
  WriteFile(sysRoot + "/systemdic/a.dic", "SYSTEM");
  WriteFile(userRoot + "/d/a.dic.plnk", "");
  WriteFile(userRoot + "/d/a.dic", "USER");  // hidden by the link
  WriteFile(userRoot + "/d/b.dic", "PLAIN");
  qiro_test::MakeDirs(userRoot + "/d/c.dic.plnk");  // a directory is no link
  WriteFile(userRoot + "/d/c.dic", "DIRLINK");
  auto m = MakeBoundManager(&d, "/systemdic", nullptr, nullptr);

  struct Row {
    const char* path;
    const char* content;  // null: the open fails
    bool link;
  } rows[] = {
      {"d/a.dic", "SYSTEM", true},
      {"d/b.dic", "PLAIN", false},
      {"d/c.dic", "DIRLINK", false},
      {"a.dic", nullptr, false},  // no '/' in a user-space path
      {"", nullptr, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    int fd = m->Nsio_open(NSIO_USER, r.path, O_RDONLY, 0);
    struct stat st;
    int ls = m->Nsio_lstat(NSIO_USER, r.path, &st);
    if (!r.content) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(ls, -1);
      continue;
    }
    ASSERT_GE(fd, 20);
    EXPECT_EQ(ReadAll(*m, fd), r.content);
    EXPECT_EQ(m->Nsio_close(fd), 0);
    ASSERT_EQ(ls, 0);
    // On disk the ".plnk" file is a plain, empty file. The manager reports it as a symbolic link,
    // so a caller can tell it from a real user file, although open goes through it.
    EXPECT_EQ(S_ISLNK(st.st_mode), r.link);
    EXPECT_EQ(S_ISREG(st.st_mode), !r.link);
    if (r.link) {
      EXPECT_EQ(st.st_size, 0);  // the status of the link file itself
    }
  }
  // A path ending in '/' is taken as it is.
  struct stat st;
  // Makes "d/" + ".plnk" a file that exists, so a path ending in '/' that was wrongly tried as a
  // link would be reported as one instead of as a directory.
  WriteFile(userRoot + "/d/.plnk", "");
  EXPECT_EQ(m->Nsio_lstat(NSIO_USER, "d/", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Creating or truncating through a link would change a dictionary shared by all users, so creat,
// O_CREAT and O_TRUNC are each refused whether or not the system file exists.
TEST_F(NsioTest, NoCreateThroughUserLink) {
  Desktop d(sysRoot, userRoot);
  WriteFile(sysRoot + "/systemdic/a.dic", "SYSTEM");
  WriteFile(userRoot + "/d/a.dic.plnk", "");
  WriteFile(userRoot + "/d/x.dic.plnk", "");  // its system file does not exist
  auto m = MakeBoundManager(&d, "/systemdic", nullptr, nullptr);

  EXPECT_EQ(m->Nsio_creat(NSIO_USER, "d/a.dic", 0600), -1);
  EXPECT_EQ(m->Nsio_open(NSIO_USER, "d/a.dic", O_RDWR | O_CREAT, 0600), -1);
  EXPECT_EQ(m->Nsio_open(NSIO_USER, "d/a.dic", O_RDWR | O_TRUNC, 0600), -1);
  EXPECT_EQ(m->Nsio_creat(NSIO_USER, "d/x.dic", 0600), -1);
  EXPECT_EQ(m->Nsio_open(NSIO_USER, "d/x.dic", O_WRONLY | O_CREAT, 0600), -1);
  EXPECT_EQ(ReadFile(sysRoot + "/systemdic/a.dic"), "SYSTEM");
  EXPECT_EQ(ReadFile(sysRoot + "/systemdic/x.dic"), "<missing>");
  // The refusal does not fall back to creating a plain user file that the link would hide.
  EXPECT_EQ(ReadFile(userRoot + "/d/x.dic"), "<missing>");
  // Opening through the link for writing is still allowed.
  int fd = m->Nsio_open(NSIO_USER, "d/a.dic", O_RDWR, 0);
  ASSERT_GE(fd, 20);
  EXPECT_EQ(m->Nsio_close(fd), 0);
  EXPECT_EQ(m->descriptors, nullptr);
}

// --- plain files only --------------------------------------------------------------

// A local open takes only a plain file (after a link unless O_NOFOLLOW) and
// never waits on anything else: a pipe no one writes or a device is refused
// at once with its cause, whatever the access. A file opened is left
// blocking, unless asked otherwise.
TEST_F(NsioTest, LocalOpensTakeOnlyPlainFilesAndNeverWait) {
  NSIO_MNG m;
  // -1 has every bit set, O_NONBLOCK too, so the flag check further down would not fit a
  // successful creat. Use it with an expected error only.
  const int kCreat = -1;  // Nsio_creat
  // Opens path with oflag: 0 when it answered err (0: opened, O_NONBLOCK as
  // asked, the file read).
  auto open = [&](const std::string& path, int oflag, int err) {
    SCOPED_TRACE(path + " " + std::to_string(oflag));
    errno = 0;
    const int fd = oflag == kCreat ? m.Nsio_creat(NSIO_LOCAL, path.c_str(), 0600)
                                   : m.Nsio_open(NSIO_LOCAL, path.c_str(), oflag, 0600);
    if (err != 0) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, err);
      EXPECT_EQ(m.descriptors, nullptr);
      return 0;
    }
    EXPECT_GE(fd, 20);
    // Without a record NsioS_FindFD has nothing to give for the next line; 1 reports the failure
    // to the caller.
    if (fd < 0) return 1;
    // handle is the system's own descriptor. Asking the system shows whether an O_NONBLOCK used
    // just for the opening has been cleared again, and kept where the caller wanted it.
    EXPECT_EQ(fcntl(m.NsioS_FindFD(fd)->handle, F_GETFL) & O_NONBLOCK, oflag & O_NONBLOCK);
    EXPECT_EQ(ReadAll(m, fd), "abc");
    return m.Nsio_close(fd);
  };
  const std::string name = local + "/x";
  qiro_test::EachNotPlainAt(name, [&](qiro_test::NotPlain what) {
    for (int oflag : {O_RDONLY, O_WRONLY, O_RDWR | O_CREAT, O_RDONLY | O_NOFOLLOW}) {
      // With O_NOFOLLOW a link is refused as a link (ELOOP) before its target matters. Without it,
      // the target is looked at and gives ENXIO, as a pipe or device under its own name does.
      open(name, oflag, (oflag & O_NOFOLLOW) && qiro_test::IsLink(what) ? ELOOP : ENXIO);
    }
    return open(name, kCreat, ENXIO);
  });
  // A plain file, by its name or a link; a directory.
  ASSERT_TRUE(WriteFile(local + "/f", "abc"));
  ASSERT_EQ(symlink("f", (local + "/lf").c_str()), 0);
  ASSERT_EQ(mkdir((local + "/d").c_str(), 0700), 0);
  const struct {
    const char* name;
    int oflag, err;
  } rows[] = {
      {"f", O_RDONLY, 0},  {"f", O_RDWR | O_CREAT, 0},           {"f", O_RDONLY | O_NONBLOCK, 0},
      {"lf", O_RDONLY, 0}, {"lf", O_RDONLY | O_NOFOLLOW, ELOOP}, {"d", O_RDONLY, EISDIR},
  };
  // Each row runs in a child with a time limit, so an open that waits fails its row instead of
  // hanging the whole test.
  for (const auto& r : rows)
    EXPECT_EQ(0, qiro_test::InChildWithin(1, [&] { return open(local + "/" + r.name, r.oflag, r.err); }));
  EXPECT_EQ(ReadFile(local + "/f"), "abc");
}

// A failed look at what was opened, or a failed clearing of O_NONBLOCK, fails
// the open with its errno and closes what was opened.
TEST_F(NsioTest, FailedKindCheckClosesWhatItOpened) {
  NSIO_MNG m;
  ASSERT_TRUE(WriteFile(local + "/f", "abc"));
  ASSERT_TRUE(qiro_test::PutNotPlain(local + "/p", qiro_test::NotPlain::kPipe));
  // Both kinds of file go through the fstat that fails. The fcntl row needs the plain file,
  // because the pipe is refused before its flags would be cleared.
  const struct {
    qiro_test::FileOp op;
    const char* name;
  } rows[] = {
      {qiro_test::FileOp::kFstat, "f"},
      {qiro_test::FileOp::kFstat, "p"},
      {qiro_test::FileOp::kFcntl, "f"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(qiro_test::FileOpName(r.op) + std::string(" ") + r.name);
    // Made anew for each row, so the counts start at zero and a fault does not reach the next row.
    qiro_test::LocalFiles files;
    files.Fail(r.op, 1, EIO);
    errno = 0;
    EXPECT_EQ(m.Nsio_open(NSIO_LOCAL, (local + "/" + r.name).c_str(), O_RDWR, 0), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(files.Calls(r.op), 1);
    EXPECT_EQ(files.Calls(qiro_test::FileOp::kOpen), 1);
    // One open and one close: the system descriptor does not leak, although the caller never got a
    // number for it.
    EXPECT_EQ(files.Calls(qiro_test::FileOp::kClose), 1);
    EXPECT_EQ(m.descriptors, nullptr);
  }
  EXPECT_EQ(m.usedMap[0] | m.usedMap[1] | m.usedMap[2] | m.usedMap[3], 0u);
}

// --- threads -------------------------------------------------------------------

TEST_F(NsioTest, OneManagerManyThreads) {
  Desktop d(sysRoot, userRoot);
  WriteFile(userRoot + "/d/a", "0123456789");
  WriteFile(local + "/b", "abcdefghij");
  auto m = MakeBoundManager(&d, "/s", nullptr, nullptr);
  // Counted atomically by the threads and checked once after the joins.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; i++) {
        // Neighbouring threads take different routes at the same step: for i = 0, threads 0 and 2
        // read the user file while 1 and 3 read the local one. At most four numbers are open at
        // once, far below 128.
        bool user = (i + t) % 2 == 0;
        int fd = user ? m->Nsio_open(NSIO_USER, "d/a", O_RDONLY, 0)
                      : m->Nsio_open(NSIO_LOCAL, (local + "/b").c_str(), O_RDONLY, 0);
        if (fd < 0) {
          failures++;
          continue;
        }
        char buf[10];
        // The first byte tells the files apart, '0' for the desktop and 'a' for the local one, so
        // a number mixed up between threads is caught even when the read itself succeeds.
        if (m->Nsio_read(fd, buf, 10) != 10 || buf[0] != (user ? '0' : 'a')) failures++;
        if (m->Nsio_close(fd) != 0) failures++;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(m->descriptors, nullptr);
  EXPECT_EQ(m->usedMap[0] | m->usedMap[1] | m->usedMap[2] | m->usedMap[3], 0u);
}

}  // namespace
