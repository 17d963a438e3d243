// qirovadr's platform functions over the Win32-style layer: error codes and
// their engine numbers, paths, file information, opens and creates, the
// open-file rule and the write lock, disk space, names of shared objects.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "child.h"
#include "drplatform.h"
#include "localfiles.h"
#include "port/dfile.h"
#include "port/dplatform.h"
#include "releasing.h"
#include "sidefiles.h"
#include "tempdir.h"
#include "testdesktop.h"
#include "win32.h"

namespace {

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); }

TEST(DrError, PlatformCodesToEngineNumbers) {
  const struct {
    uint32_t code, engine;
  } cases[] = {{2, 3},  {3, 3},  {4, 1},  {5, 1},  {6, 1},  {20, 1}, {23, 1}, {25, 1}, {26, 1},
               {27, 1}, {29, 1}, {30, 1}, {19, 2}, {21, 25}, {32, 5}, {80, 4}, {0, 0},  {1, 0},
               {31, 0}, {33, 0}, {112, 0}, {0x20000005u, 0}};
  for (const auto& c : cases) {
    dSetLastError(c.code);
    EXPECT_EQ(c.engine, dConvertErrorCode()) << c.code;
  }
  dSetLastError(0x20000005u);
  EXPECT_EQ(5u, dGetLastError());
  EXPECT_EQ(0x20000005u, dGetErrorCode());
}

TEST(DrPath, BackslashRules) {
  const struct {
    const char *dir, *name, *joined;
  } joins[] = {{"C:\\dic", "a.dic", "C:\\dic\\a.dic"}, {"C:\\dic\\", "a.dic", "C:\\dic\\a.dic"},
               {"", "a.dic", "\\a.dic"}};
  for (const auto& j : joins) {
    unsigned char out[64];
    std::string name = j.name;
    MakePath(out, U(j.dir), reinterpret_cast<unsigned char*>(name.data()));
    EXPECT_STREQ(j.joined, reinterpret_cast<char*>(out));
  }
  const struct {
    const char* path;
    int isFile, isRemote;
  } paths[] = {{"\\\\server\\share\\a.dic", 0, 1}, {"C:\\", 0, 0}, {"C:\\dic\\a.dic", 1, 0},
               {"/home/u/a.dic", 1, 0},           {"", 1, 0}};
  for (const auto& p : paths) {
    EXPECT_EQ(p.isFile, IsFileName(U(p.path))) << p.path;
    EXPECT_EQ(p.isRemote, IsRemoteFile(p.path)) << p.path;
  }
  EXPECT_EQ(0, IsFileName(nullptr));
  EXPECT_EQ(0, IsRemoteFile(nullptr));
}

class DrFileTest : public ::testing::Test {
 protected:
  DrFileTest() : mng_(qiro_test::MakeBoundManager(nullptr, dir_.path().c_str())) {}
  std::string Make(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    std::string p = dir_ / name;
    EXPECT_TRUE(qiro_test::WriteFile(p, bytes, mode));
    return p;
  }
  void* Open(const std::string& p, uint32_t access) {
    void* h = nullptr;
    return dOpenFile(U(p), access, 0, &h, mng_.get(), NSIO_LOCAL) ? h : nullptr;
  }
  qiro_test::TempDir dir_;
  std::unique_ptr<NSIO_MNG> mng_;
};

TEST_F(DrFileTest, FindFirstFileAttributes) {
  mkdir((dir_ / "sub").c_str(), 0755);
  const struct {
    std::string path;
    int ok;
    uint32_t attributes;
  } cases[] = {{Make("rw", "12345", 0644), 1, 0x80},
               {Make("ro", "12345", 0444), 1, 0x81},
               {dir_ / "sub", 1, 0x90},
               {dir_ / "missing", 0, 0}};
  for (const auto& c : cases) {
    tagFILEINFO info{};
    dSetLastError(0);
    EXPECT_EQ(c.ok, dFindFirstFile(U(c.path), &info, nullptr, mng_.get(), NSIO_LOCAL)) << c.path;
    if (c.ok) {
      EXPECT_EQ(c.attributes, info.attributes) << c.path;
      if (c.attributes != 0x90) {
        EXPECT_EQ(5u, info.sizeLow);
      }
    } else {
      EXPECT_EQ(3u, dConvertErrorCode());
    }
  }
}

TEST_F(DrFileTest, OpenOfMissingFileCreatesNothing) {
  std::string p = dir_ / "none.dic";
  for (uint32_t mode : {qiro::kAccessRead, qiro::kAccessReadWrite, qiro::kAccessWrite}) {
    EXPECT_EQ(nullptr, Open(p, mode));
    EXPECT_EQ(3u, dConvertErrorCode());
    EXPECT_NE(0, access(p.c_str(), F_OK));
  }
  // A directory is never opened as a dictionary.
  EXPECT_EQ(nullptr, Open(dir_.path(), qiro::kAccessRead));
}

TEST_F(DrFileTest, CreateMakesPrivateFileAndEmptiesAnOldOne) {
  std::string p = Make("old.dic", std::string(5000, 'x'));
  std::string q = dir_ / "new.dic";
  for (const std::string& path : {p, q}) {
    void* h = nullptr;
    ASSERT_EQ(1, dCreateFile(U(path), &h, mng_.get(), NSIO_LOCAL, 0)) << path;
    const unsigned char data[] = "abc";
    EXPECT_EQ(1, dWriteFile(h, data, 3, mng_.get()));
    EXPECT_EQ(1, dCloseFile(h, mng_.get()));
    EXPECT_EQ("abc", qiro_test::ReadFile(path));
  }
  struct stat st;
  ASSERT_EQ(0, stat(q.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // Never written through a link.
  ASSERT_EQ(0, symlink(p.c_str(), (dir_ / "link.dic").c_str()));
  void* h = nullptr;
  EXPECT_EQ(0, dCreateFile(U(dir_ / "link.dic"), &h, mng_.get(), NSIO_LOCAL, 0));
  EXPECT_EQ("abc", qiro_test::ReadFile(p));
}

TEST_F(DrFileTest, CreateNewOnlyWhereNothingIsNamed) {
  std::string p = Make("old.dic", "OLD");
  ASSERT_EQ(0, symlink((dir_ / "nowhere").c_str(), (dir_ / "dangling.dic").c_str()));
  void* h = nullptr;
  for (const std::string& taken : {p, dir_ / "dangling.dic"}) {
    EXPECT_EQ(0, dCreateNewFile(U(taken), &h, mng_.get(), NSIO_LOCAL)) << taken;
    EXPECT_EQ(4u, dConvertErrorCode()) << taken;  // the name is taken
  }
  EXPECT_EQ("OLD", qiro_test::ReadFile(p));
  EXPECT_NE(0, access((dir_ / "nowhere").c_str(), F_OK));
  const std::string q = dir_ / "new.dic";
  ASSERT_EQ(1, dCreateNewFile(U(q), &h, mng_.get(), NSIO_LOCAL));
  const unsigned char data[] = "abc";
  EXPECT_EQ(1, dWriteFile(h, data, 3, mng_.get()));
  EXPECT_EQ(1, dCloseFile(h, mng_.get()));
  EXPECT_EQ("abc", qiro_test::ReadFile(q));
}

// The name itself: dOpenPlainFile takes only the plain file of that name,
// never what a link leads to, also one that takes the name between the look
// and the open, while dOpenFile follows a link as it did. A created file is
// never one a link there leads to, and a new one never a file that took the
// name meanwhile: each is left as it was.
TEST_F(DrFileTest, PlainOpensAndCreatesNeverTakeAnotherFile) {
  const std::string target = Make("target", "TARGET");
  ASSERT_EQ(0, symlink(target.c_str(), (dir_ / "link.dic").c_str()));
  ASSERT_EQ(0, mkdir((dir_ / "d.dic").c_str(), 0755));
  const std::string plain = Make("plain.dic", "PLAIN");
  const struct {
    std::string path;
    int err;  // 0: opened
  } rows[] = {{plain, 0}, {dir_ / "link.dic", ELOOP}, {dir_ / "d.dic", EISDIR}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    void* h = nullptr;
    errno = 0;
    EXPECT_EQ(r.err ? 0 : 1, dOpenPlainFile(U(r.path), qiro::kAccessReadWrite, &h, mng_.get(), NSIO_LOCAL));
    if (r.err) {
      EXPECT_EQ(r.err, errno);
      EXPECT_EQ(1u, dConvertErrorCode());  // access denied
    } else {
      EXPECT_EQ(1, dCloseFile(h, mng_.get()));
    }
  }
  void* h = Open(dir_ / "link.dic", qiro::kAccessReadWrite);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(1, dCloseFile(h, mng_.get()));
  // Names that change between the look and the open.
  const struct {
    const char* what;
    bool plainBefore;
    std::function<int(const std::string&)> open;
    std::function<int(const std::string&)> meanwhile;
  } races[] = {
      {"a plain open, a link put there", true,
       [&](const std::string& p) { return dOpenPlainFile(U(p), qiro::kAccessReadWrite, &h, mng_.get(), NSIO_LOCAL); },
       [&](const std::string& p) { return unlink(p.c_str()) | symlink(target.c_str(), p.c_str()); }},
      {"a create, a link put there", false,
       [&](const std::string& p) { return dCreateFile(U(p), &h, mng_.get(), NSIO_LOCAL, 0); },
       [&](const std::string& p) { return symlink(target.c_str(), p.c_str()); }},
      {"a new file, a file put there", false,
       [&](const std::string& p) { return dCreateNewFile(U(p), &h, mng_.get(), NSIO_LOCAL); },
       [&](const std::string& p) { return qiro_test::WriteFile(p, "OTHER") ? 0 : -1; }},
  };
  int n = 0;
  for (const auto& r : races) {
    SCOPED_TRACE(r.what);
    const std::string name = "race" + std::to_string(n++) + ".dic";
    const std::string p = dir_ / name;
    if (r.plainBefore) Make(name, "PLAIN");
    qiro_test::LocalFiles files;
    files.At(qiro_test::FileOp::kOpen, 1, [&] { EXPECT_EQ(0, r.meanwhile(p)); });
    EXPECT_EQ(0, r.open(p));
    EXPECT_EQ("TARGET", qiro_test::ReadFile(target));
    struct stat st {};
    if (lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      EXPECT_EQ("OTHER", qiro_test::ReadFile(p));
    }
  }
}

// A dictionary's open never waits on what its name holds instead of a plain
// file: a named pipe no one writes, a device, or a link to either is refused
// at once, as access denied (a link where none may be, with ELOOP), and left
// as it is. So is one put there between the look and the open.
TEST_F(DrFileTest, OpensNeverWaitOnWhatIsNoPlainFile) {
  void* h = nullptr;
  const struct {
    const char* what;
    bool links;      // the call goes through a link
    bool meanwhile;  // a plain file at the look, replaced before the open
    std::function<int(const std::string&)> open;
  } calls[] = {
      {"a system dictionary", true, false,
       [&](const std::string& p) { return dOpenFile(U(p), qiro::kAccessRead, 0, &h, mng_.get(), NSIO_LOCAL); }},
      {"a user dictionary", true, false,
       [&](const std::string& p) { return dOpenFile(U(p), qiro::kAccessReadWrite, 0, &h, mng_.get(), NSIO_LOCAL); }},
      {"a file beside a dictionary", false, true,
       [&](const std::string& p) { return dOpenPlainFile(U(p), qiro::kAccessReadWrite, &h, mng_.get(), NSIO_LOCAL); }},
      {"a create", false, true, [&](const std::string& p) { return dCreateFile(U(p), &h, mng_.get(), NSIO_LOCAL, 0); }},
  };
  const std::string p = dir_ / "n.dic";
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    qiro_test::EachNotPlainAt(p, [&](qiro_test::NotPlain what) {
      struct stat held {};
      struct stat left {};
      EXPECT_EQ(0, lstat(p.c_str(), &held));
      qiro_test::LocalFiles files;
      if (c.meanwhile) {
        EXPECT_EQ(0, unlink(p.c_str()));
        Make("n.dic", "PLAIN");
        files.At(qiro_test::FileOp::kOpen, 1, [&] { EXPECT_TRUE(qiro_test::PutNotPlain(p, what)); });
      }
      const int err = !c.links && qiro_test::IsLink(what) ? ELOOP : ENXIO;
      errno = 0;
      EXPECT_EQ(0, c.open(p));
      EXPECT_EQ(err, errno);
      if (err == ENXIO) {
        EXPECT_EQ(1u, dConvertErrorCode());  // access denied
      }
      EXPECT_EQ(nullptr, h);
      EXPECT_EQ(0, lstat(p.c_str(), &left));
      EXPECT_EQ(held.st_mode & S_IFMT, left.st_mode & S_IFMT);
      return 0;
    });
  }
}

// The check before a new file is written for a name leaves what the move would.
TEST_F(DrFileTest, MoveTargetCheckLeavesTheMovesCode) {
  Make("old.dic", "OLD");
  ASSERT_TRUE(qiro_test::MakeDirs(dir_ / "d.dic"));
  const struct {
    const char* name;
    int replace, ok;
    uint32_t code;
  } rows[] = {{"free.dic", 1, 1, 0},  {"free.dic", 0, 1, 0},   {"old.dic", 1, 1, 0},
              {"old.dic", 0, 0, 80},  {"d.dic", 1, 0, 31},     {"d.dic", 0, 0, 80}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + (r.replace ? "" : ", no replace"));
    dSetLastError(0);
    EXPECT_EQ(r.ok, dCheckMoveTarget(U(dir_ / r.name), mng_.get(), NSIO_LOCAL, r.replace));
    if (!r.ok) {
      EXPECT_EQ(r.code, dGetErrorCode());
    }
    const std::string from = Make("new.dic", "NEW");
    dSetLastError(0);
    EXPECT_EQ(r.ok, dMoveFile(U(from), U(dir_ / r.name), mng_.get(), NSIO_LOCAL, r.replace));
    if (!r.ok) {
      EXPECT_EQ(r.code, dGetErrorCode());
    }
    if (r.ok) Make(r.name, "OLD");
    if (r.ok && std::string(r.name) == "free.dic") unlink((dir_ / r.name).c_str());
  }
  EXPECT_EQ("OLD", qiro_test::ReadFile(dir_ / "old.dic"));
}

TEST_F(DrFileTest, ReadsAndWritesCompleteOrFail) {
  std::string p = Make("f.dic", "0123456789");
  void* h = Open(p, qiro::kAccessRead);
  ASSERT_NE(nullptr, h);
  unsigned char buf[16] = {};
  uint32_t pos = 0;
  EXPECT_EQ(1, dSetFilePointer(h, 4, DFILE_BEGIN, &pos, mng_.get()));
  EXPECT_EQ(4u, pos);
  EXPECT_EQ(1, dReadFile(h, buf, 6, mng_.get()));
  EXPECT_EQ(0, std::memcmp(buf, "456789", 6));
  EXPECT_EQ(1, dSetFilePointer(h, 8, DFILE_BEGIN, nullptr, mng_.get()));
  EXPECT_EQ(0, dReadFile(h, buf, 4, mng_.get()));  // only two bytes left
  EXPECT_EQ(1, dCloseFile(h, mng_.get()));
}

// Second opens of one file in this module: refused while either side writes.
TEST_F(DrFileTest, SecondOpenRule) {
  std::string p = Make("u.dic", "data");
  const struct {
    uint32_t first, second;
    bool allowed;
  } cases[] = {{qiro::kAccessRead, qiro::kAccessRead, true},
               {qiro::kAccessRead, qiro::kAccessReadWrite, false},
               {qiro::kAccessReadWrite, qiro::kAccessRead, false},
               {qiro::kAccessWrite, qiro::kAccessReadWrite, false}};
  for (const auto& c : cases) {
    void* a = Open(p, c.first);
    ASSERT_NE(nullptr, a);
    // The other spelling of the same file meets the same entry.
    void* b = Open(dir_.path() + "/./u.dic", c.second);
    EXPECT_EQ(c.allowed, b != nullptr) << c.first << " " << c.second;
    if (b) {
      EXPECT_EQ(1, dCloseFile(b, mng_.get()));
    } else {
      EXPECT_EQ(5u, dConvertErrorCode());
    }
    EXPECT_EQ(1, dCloseFile(a, mng_.get()));
  }
  void* h = nullptr;
  void* a = Open(p, qiro::kAccessRead);
  EXPECT_EQ(0, dCreateFile(U(p), &h, mng_.get(), NSIO_LOCAL, 0));
  EXPECT_EQ(1, dCloseFile(a, mng_.get()));
  EXPECT_EQ("data", qiro_test::ReadFile(p));
}

// While the module releases what it made the host's manager may be gone: no
// call reaches it. A close forgets the handle and drops it from the table,
// every other call fails; the file stays open in the manager for the host.
TEST_F(DrFileTest, NoCallReachesTheManagerWhileReleasing) {
  const std::string p = Make("a.dic", "ABC"), q = Make("b.dic", "data");
  void* h = Open(p, qiro::kAccessReadWrite);
  ASSERT_NE(nullptr, h);
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(h));
  {
    qiro_test::LocalFiles files;
    qiro_test::WhileReleasing([&] {
      void* other = nullptr;
      unsigned char buf[3] = {};
      uint64_t dev = 0, ino = 0;
      tagFILESTAMP stamp{};
      int64_t sec = 0;
      uint32_t nsec = 0;
      tagFILEACCESS access{};
      EXPECT_EQ(nullptr, Open(q, qiro::kAccessRead));
      EXPECT_EQ(0, dOpenPlainFile(U(q), qiro::kAccessRead, &other, mng_.get(), NSIO_LOCAL));
      EXPECT_EQ(0, dGetFileAccess(h, &access, mng_.get()));
      EXPECT_EQ(0, dGetNameAccess(U(q), &access, mng_.get(), NSIO_LOCAL));
      unsigned char temp[512];
      EXPECT_EQ(0, dCreateTempFile(U(q), temp, &other, mng_.get(), NSIO_LOCAL));
      EXPECT_EQ(0, dListDirectory(U(q), [](const char*, void*) {}, nullptr, mng_.get(), NSIO_LOCAL));
      EXPECT_EQ(0, dCreateFile(U(dir_ / "new.dic"), &other, mng_.get(), NSIO_LOCAL, 0));
      EXPECT_EQ(0, dCreateNewFile(U(dir_ / "new2.dic"), &other, mng_.get(), NSIO_LOCAL));
      EXPECT_EQ(0, dReadFileAt(h, 0, buf, 1, mng_.get()));
      EXPECT_EQ(0, dWriteFile(h, buf, 1, mng_.get()));
      EXPECT_EQ(0, dGetFileStamp(h, &stamp, mng_.get()));
      EXPECT_EQ(0, dGetFileBirth(h, &sec, &nsec, mng_.get()));
      EXPECT_EQ(0, dGetFileId(U(q), &dev, &ino, mng_.get(), NSIO_LOCAL));
      EXPECT_EQ(0, dDeleteFile(U(q), mng_.get(), NSIO_LOCAL));
      EXPECT_EQ(0, dMoveFile(U(q), U(dir_ / "c.dic"), mng_.get(), NSIO_LOCAL, 1));
      EXPECT_EQ(0, dCheckMoveTarget(U(dir_ / "c.dic"), mng_.get(), NSIO_LOCAL, 1));
      EXPECT_EQ(0, dFlushDirectory(U(dir_.path()), mng_.get(), NSIO_LOCAL));
      EXPECT_EQ(1, dCloseFile(h, mng_.get()));
      EXPECT_EQ(0, dCloseFile(h, mng_.get()));  // forgotten already
    });
    for (int op = 0; op < int(qiro_test::FileOp::kCount); ++op) {
      EXPECT_EQ(0, files.Calls(qiro_test::FileOp(op))) << qiro_test::FileOpName(qiro_test::FileOp(op));
    }
  }
  // The file is untouched and still open in the manager, its write lock held,
  // until the host closes it.
  char back[4] = {};
  EXPECT_EQ(3, mng_->Nsio_pread(fd, back, 3, 0));
  EXPECT_STREQ("ABC", back);
  EXPECT_EQ("data", qiro_test::ReadFile(q));
  EXPECT_EQ(nullptr, Open(p, qiro::kAccessReadWrite));
  EXPECT_EQ(0, mng_->Nsio_close(fd));
  void* again = Open(p, qiro::kAccessReadWrite);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(1, dCloseFile(again, mng_.get()));
}

// A write open holds a lock that other processes and this process's record
// locks (as the other engine module takes them) respect; read opens take none.
TEST_F(DrFileTest, WriteLockAgainstOthers) {
  std::string p = Make("u.dic", "data");
  auto childCanLock = [&](short type) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(p.c_str(), O_RDWR);
      struct flock lk {};
      lk.l_type = type;
      lk.l_whence = SEEK_SET;
      _exit(fcntl(fd, F_SETLK, &lk) == 0 ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
  };
  void* r = Open(p, qiro::kAccessRead);
  ASSERT_NE(nullptr, r);
  EXPECT_TRUE(childCanLock(F_WRLCK));
  EXPECT_EQ(1, dCloseFile(r, mng_.get()));

  void* w = Open(p, qiro::kAccessReadWrite);
  ASSERT_NE(nullptr, w);
  EXPECT_FALSE(childCanLock(F_RDLCK));
  int fd = open(p.c_str(), O_RDWR);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  EXPECT_NE(0, fcntl(fd, F_SETLK, &lk));
  EXPECT_EQ(1, dCloseFile(w, mng_.get()));

  close(fd);

  // A record lock held by another process refuses the write opens, not the read.
  int ready[2], release[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(release));
  fflush(nullptr);
  pid_t holder = fork();
  if (holder == 0) {
    int hfd = open(p.c_str(), O_RDWR);
    struct flock hl {};
    hl.l_type = F_WRLCK;
    hl.l_whence = SEEK_SET;
    char c = fcntl(hfd, F_SETLK, &hl) == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    if (read(release[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  EXPECT_EQ('y', c);
  EXPECT_EQ(nullptr, Open(p, qiro::kAccessReadWrite));
  EXPECT_EQ(5u, dConvertErrorCode());
  void* h = nullptr;
  EXPECT_EQ(0, dCreateFile(U(p), &h, mng_.get(), NSIO_LOCAL, 0));
  EXPECT_EQ("data", qiro_test::ReadFile(p));
  r = Open(p, qiro::kAccessRead);
  EXPECT_NE(nullptr, r);
  EXPECT_EQ(1, dCloseFile(r, mng_.get()));
  ASSERT_EQ(1, write(release[1], &c, 1));
  int st = 0;
  waitpid(holder, &st, 0);
  for (int f : {ready[0], ready[1], release[0], release[1]}) close(f);
  w = Open(p, qiro::kAccessReadWrite);
  EXPECT_NE(nullptr, w);
  EXPECT_EQ(1, dCloseFile(w, mng_.get()));
}

TEST_F(DrFileTest, DiskFreeSpaceIsRealAndFitsOneWord) {
  uint32_t high = 7, low = 0;
  ASSERT_EQ(1, dGetDiskFreeSpace(U(dir_ / "not-yet.dic"), &high, &low));
  EXPECT_EQ(0u, high);
  EXPECT_NE(0u, low);
}

TEST(DrShared, NamesAndMissingMappings) {
  char out[64];
  ASSERT_EQ(1, QrMakeSharedName(out, sizeof out, "BASE", 0));
  EXPECT_STREQ("BASE", out);
  char user[257];
  DWORD size = sizeof user;
  ASSERT_TRUE(w32::GetUserNameA(user, &size));
  const struct {
    int n;
    std::string name;
  } cases[] = {{1, std::string("BASE_") + user}, {2, std::string("BASE_") + user + "_0"},
               {11, std::string("BASE_") + user + "_9"}};
  for (const auto& c : cases) {
    ASSERT_EQ(1, QrMakeSharedName(out, sizeof out, "BASE", c.n));
    EXPECT_EQ(c.name, out);
  }
  EXPECT_EQ(0, QrMakeSharedName(out, sizeof out, "BASE", 12));
  EXPECT_EQ(0, QrMakeSharedName(out, 4, "BASE", 0));
  // No named mappings here: the shared block is refused and callers go on without.
  void* handle = nullptr;
  void* mem = reinterpret_cast<void*>(1);
  EXPECT_EQ(0, MapSharedMem(handle, &mem, "SHARE_DATA", 64));
  EXPECT_EQ(nullptr, mem);
}

TEST(DrResource, SixBuiltInBlocks) {
  void* module = dGetModuleHandle(QIRO_ENGINE_MODULE_NAME);
  ASSERT_NE(nullptr, module);
  for (const char* name : {"RESBLOCKINFO", "RESCMNHEADER", "RESDICHINSISTRING", "RESDOUBLE", "USERDICTOPIC",
                           "FWDMATCHUSERDICTOPIC"}) {
    EXPECT_NE(nullptr, dLockResource(dLoadResource(module, name))) << name;
  }
  EXPECT_EQ(nullptr, dGetModuleHandle("QIRO17AE.DLL"));
}

// The calls for the files beside a dictionary (tests/dplat/sidefiles.h).
qiro_side_test::SideCalls SideCallsOf(NSIO_MNG* m) {
  return {[m](const std::string& name, std::string* made, void** h) {
            unsigned char out[512] = {};
            const int ok = dCreateTempFile(U(name), out, h, m, NSIO_LOCAL);
            *made = reinterpret_cast<char*>(out);
            return ok;
          },
          [m](void* h) { return dCloseFile(h, m); },
          [m](const std::string& name, tagFILEACCESS* out) { return dGetNameAccess(U(name), out, m, NSIO_LOCAL); },
          [m](const std::string& name, std::vector<std::string>* entries) {
            entries->clear();
            return dListDirectory(
                U(name), [](const char* e, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(e); },
                entries, m, NSIO_LOCAL);
          }};
}

TEST_F(DrFileTest, TemporaryFilesBesideAName) { qiro_side_test::CheckTempFiles(SideCallsOf(mng_.get()), dir_.path()); }
TEST_F(DrFileTest, StatusOfAName) { qiro_side_test::CheckNameAccess(SideCallsOf(mng_.get()), dir_.path()); }
TEST_F(DrFileTest, EntriesOfADirectory) { qiro_side_test::CheckListing(SideCallsOf(mng_.get()), dir_.path()); }

}  // namespace
