// The engine's file functions of qirovaae: the open-file table, file locks
// against other processes and other descriptors, complete transfers and
// reported failures, file information (admission: dfile_admission_test.cpp).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>

#include "dfile_fixture.h"
#include "sidefiles.h"

using namespace qiro_dfile_test;

namespace {

// --- the open-file table -------------------------------------------------------------

TEST_F(DFileTest, OpenTableMatrix) {
  struct Row {
    Op first, second;
    bool alias;  // the second open spells the name differently
    bool ok;
  } rows[] = {
      {R, R, false, true},   {R, R, true, true},    {R, W, false, false}, {R, RW, false, false},
      {W, R, false, false},  {RW, R, false, false}, {W, W, false, false}, {RW, RW, true, false},
      {R, W, true, false},   {C, R, false, false},  {C, C, false, false}, {R, C, false, false},
      {R, C, true, false},   {W, C, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.first) + std::to_string(r.second) + (r.alias ? " alias" : ""));
    std::string p = File("m.dic");
    std::string alias = dir + "//./m.dic";
    void* h1 = nullptr;
    void* h2 = nullptr;
    ASSERT_EQ(Do(r.first, p, &h1, &mng), 1);
    errno = 12345;
    EXPECT_EQ(Do(r.second, r.alias ? alias : p, &h2, &mng), r.ok ? 1 : 0);
    if (!r.ok) {
      EXPECT_EQ(errno, 12345);  // a refusal of the table leaves errno alone
      EXPECT_EQ(h2, nullptr);
    }
    EXPECT_EQ(dCloseFile(h1, &mng), 1);
    EXPECT_EQ(dCloseFile(h2, &mng), 1);
    // Once every handle is closed, a writer gets in.
    void* h3 = nullptr;
    EXPECT_EQ(Do(W, p, &h3, &mng), 1);
    EXPECT_EQ(dCloseFile(h3, &mng), 1);
  }
}

TEST_F(DFileTest, LastCloseFreesTheFile) {
  std::string p = File("a.dic");
  void *a, *b, *w;
  ASSERT_EQ(Do(R, p, &a, &mng), 1);
  ASSERT_EQ(Do(R, p, &b, &mng), 1);
  EXPECT_EQ(dCloseFile(a, &mng), 1);
  EXPECT_EQ(Do(W, p, &w, &mng), 0);
  EXPECT_EQ(dCloseFile(b, &mng), 1);
  EXPECT_EQ(Do(W, p, &w, &mng), 1);
  EXPECT_EQ(dCloseFile(w, &mng), 1);
  // Closing again, or a handle never opened, is not a success.
  EXPECT_EQ(dCloseFile(w, &mng), 0);
  EXPECT_EQ(dCloseFile(nullptr, &mng), 1);
}

TEST_F(DFileTest, HandlesOfTwoManagersAreKeptApart) {
  std::string p = File("a.dic"), q = File("b.dic");
  NSIO_MNG other;
  void *ha, *hb, *hw;
  ASSERT_EQ(Do(R, p, &ha, &mng), 1);
  ASSERT_EQ(Do(R, q, &hb, &other), 1);
  ASSERT_EQ(ha, hb);  // the same descriptor number in two managers
  EXPECT_EQ(dCloseFile(hb, &other), 1);
  EXPECT_EQ(Do(W, p, &hw, &mng), 0);  // a.dic is still open
  EXPECT_EQ(Do(W, q, &hw, &other), 1);
  EXPECT_EQ(dCloseFile(hw, &other), 1);
  EXPECT_EQ(dCloseFile(ha, &mng), 1);
}

TEST_F(DFileTest, TableUnderThreads) {
  std::string shared = File("shared.dic"), own = File("own.dic");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; i++) {
        void* h = nullptr;
        // Readers of one file never refuse each other; the writer of another
        // file is alone on it (one thread only).
        bool writer = t == 0;
        if (Do(writer ? C : R, writer ? own : shared, &h, &mng) != 1) failures++;
        if (dCloseFile(h, &mng) != 1) failures++;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  void *a, *b;
  EXPECT_EQ(Do(W, shared, &a, &mng), 1);
  EXPECT_EQ(Do(W, own, &b, &mng), 1);
  EXPECT_EQ(dCloseFile(a, &mng), 1);
  EXPECT_EQ(dCloseFile(b, &mng), 1);
  EXPECT_EQ(mng.descriptors, nullptr);
}

// --- file locks against other processes and descriptors ------------------------

TEST_F(DFileTest, LockHeldElsewhere) {
  struct Row {
    short held;
    Op op;
    bool ok;
  } rows[] = {{F_WRLCK, R, false}, {F_WRLCK, W, false}, {F_WRLCK, C, false},
              {F_RDLCK, R, true},  {F_RDLCK, RW, false}, {F_RDLCK, C, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.held) + "/" + std::to_string(r.op));
    std::string p = File("l.dic", "KEEP ME");
    // Another process holds the lock until the row is done.
    HeldInChild holder([&] { return LockWhole(p, r.held); }, [] {});
    ASSERT_TRUE(holder.held());
    void* h = nullptr;
    EXPECT_EQ(Do(r.op, p, &h, &mng), r.ok ? 1 : 0);
    if (r.ok) {
      EXPECT_EQ(dCloseFile(h, &mng), 1);
    }
    EXPECT_EQ(h == nullptr, !r.ok);
    EXPECT_EQ(ReadFile(p), "KEEP ME");  // a refused create empties nothing
    EXPECT_EQ(mng.descriptors, nullptr);
  }
}

TEST_F(DFileTest, LockSeenByOthersUntilLastClose) {
  std::string p = File("a.dic");
  void *a, *b;
  ASSERT_EQ(Do(R, p, &a, &mng), 1);
  ASSERT_EQ(Do(R, p, &b, &mng), 1);
  EXPECT_FALSE(OtherProcessCanLock(p, F_WRLCK));
  EXPECT_TRUE(OtherProcessCanLock(p, F_RDLCK));
  // Closing one of two handles keeps the file locked.
  EXPECT_EQ(dCloseFile(a, &mng), 1);
  EXPECT_FALSE(OtherProcessCanLock(p, F_WRLCK));
  EXPECT_EQ(dCloseFile(b, &mng), 1);
  EXPECT_TRUE(OtherProcessCanLock(p, F_WRLCK));

  void* w;
  ASSERT_EQ(Do(C, p, &w, &mng), 1);
  EXPECT_FALSE(OtherProcessCanLock(p, F_RDLCK));
  EXPECT_EQ(dCloseFile(w, &mng), 1);
}

// A file system without locks of the open file description: those calls
// are refused as such a file system refuses them.
const NSIO_POSIX* g_withOfd = nullptr;
int FcntlWithoutOfd(int fd, int cmd, struct flock* lk) {
  if (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK) {
    errno = EINVAL;
    return -1;
  }
  return g_withOfd->fcntl(fd, cmd, lk);
}

// The lock of a handle stays while this process opens and closes another
// descriptor of the file, as the other engine module does; where the file
// system has no locks of the open file description, record locks stand in
// (which such a close drops).
TEST_F(DFileTest, LockOutlastsAnotherDescriptorsClose) {
  g_withOfd = &Nsio_Posix();
  NSIO_POSIX withoutOfd = *g_withOfd;
  withoutOfd.fcntl = &FcntlWithoutOfd;
  struct Row {
    bool ofd;
    Op op;
    short refused;  // the lock another process cannot take meanwhile
  } rows[] = {{true, R, F_WRLCK}, {true, RW, F_RDLCK}, {true, C, F_RDLCK},
              {false, R, F_WRLCK}, {false, C, F_RDLCK}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.ofd ? "" : "no ofd locks, ") + std::to_string(r.op));
    const NSIO_POSIX* previous = Nsio_SetPosix(r.ofd ? g_withOfd : &withoutOfd);
    std::string p = File("o.dic");
    void* h = nullptr;
    ASSERT_EQ(Do(r.op, p, &h, &mng), 1);
    EXPECT_FALSE(OtherProcessCanLock(p, r.refused));
    close(open(p.c_str(), O_RDONLY));
    EXPECT_EQ(OtherProcessCanLock(p, r.refused), !r.ofd);
    EXPECT_EQ(dCloseFile(h, &mng), 1);
    EXPECT_TRUE(OtherProcessCanLock(p, F_WRLCK));
    Nsio_SetPosix(previous);
  }
}

TEST_F(DFileTest, RangeLocks) {
  std::string p = File("a.dic", std::string(100, 'x'));
  void *w, *r;
  ASSERT_EQ(Do(RW, p, &w, &mng), 1);
  ASSERT_EQ(dSetFilePointer(w, 7, DFILE_BEGIN, nullptr, &mng), 1);
  EXPECT_EQ(dLockFile(w, 10, 20, &mng), 1);
  EXPECT_EQ(dUnlockFile(w, 10, 20, &mng), 1);
  // The position stays, and the range is still covered by the open-time lock.
  uint32_t pos = 0;
  EXPECT_EQ(dSetFilePointer(w, 0, DFILE_CURRENT, &pos, &mng), 1);
  EXPECT_EQ(pos, 7u);
  EXPECT_FALSE(OtherProcessCanLock(p, F_RDLCK, 10, 20));
  EXPECT_EQ(dCloseFile(w, &mng), 1);

  // A read-only handle cannot carry an exclusive range lock: reported.
  ASSERT_EQ(Do(R, p, &r, &mng), 1);
  EXPECT_EQ(dLockFile(r, 0, 10, &mng), 0);
  EXPECT_EQ(dCloseFile(r, &mng), 1);
  EXPECT_EQ(dLockFile(reinterpret_cast<void*>(99), 0, 10, &mng), 0);
  EXPECT_EQ(dUnlockFile(reinterpret_cast<void*>(99), 0, 10, &mng), 0);
}

// --- transfers and reported failures ---------------------------------------------------

TEST_F(DFileTest, ReadAndWriteMoveEverythingOrFail) {
  TempDir roots;
  Desktop d(roots / "sys", roots / "user");
  WriteFile(roots / "user/d/f.dic", "0123456789");
  auto m = MakeBoundManager(&d, "/s", nullptr, nullptr);
  void* h = nullptr;
  ASSERT_EQ(Do(RW, "d/f.dic", &h, m.get(), NSIO_USER), 1);
  unsigned char buf[16];

  struct Row {
    const char* what;
    size_t shortRead, shortWrite;
    int failOp, failNth;
    bool write;
    uint32_t n;
    int expect;
  } rows[] = {
      {"short reads are completed", 3, 0, -1, 0, false, 10, 1},
      {"end of file before n", 0, 0, -1, 0, false, 11, 0},
      {"read fails half way", 4, 0, IML_FOP_READ, 2, false, 10, 0},
      {"short writes are completed", 0, 3, -1, 0, true, 10, 1},
      {"write fails half way", 0, 4, IML_FOP_WRITE, 2, true, 10, 0},
      {"write fails at once", 0, 0, IML_FOP_WRITE, 1, true, 10, 0},
      {"interrupted write goes on", 0, 4, IML_FOP_WRITE, 2, true, 10, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    d.ClearFaults();
    ASSERT_EQ(dSetFilePointer(h, 0, DFILE_BEGIN, nullptr, m.get()), 1);
    d.faults.shortRead = r.shortRead;
    d.faults.shortWrite = r.shortWrite;
    if (r.failOp >= 0)
      d.SetFailure(r.failOp, r.failNth, strstr(r.what, "interrupted") ? EINTR : EIO);
    int got = r.write ? dWriteFile(h, U("ABCDEFGHIJ"), r.n, m.get())
                      : dReadFile(h, buf, r.n, m.get());
    EXPECT_EQ(got, r.expect);
    if (r.expect && !r.write) {
      EXPECT_EQ(memcmp(buf, "0123456789", 10), 0);
    }
    if (r.expect && r.write) {
      EXPECT_EQ(ReadFile(roots / "user/d/f.dic"), "ABCDEFGHIJ");
      WriteFile(roots / "user/d/f.dic", "0123456789");
    }
  }
  d.ClearFaults();
  d.SetFailure(IML_FOP_FTRUNCATE);
  EXPECT_EQ(dSetEndOfFile(h, 2, m.get()), 0);
  d.ClearFaults();
  EXPECT_EQ(dSetEndOfFile(h, 2, m.get()), 1);
  EXPECT_EQ(dFlushFileBuf(h, m.get()), 1);
  EXPECT_EQ(dCloseFile(h, m.get()), 1);
  // Calls on a handle that is not open.
  EXPECT_EQ(dFlushFileBuf(h, m.get()), 0);
  EXPECT_EQ(dSetEndOfFile(h, 0, m.get()), 0);
  EXPECT_EQ(dReadFile(h, buf, 1, m.get()), 0);
  EXPECT_EQ(dWriteFile(h, buf, 1, m.get()), 0);
  EXPECT_EQ(dSetFilePointer(h, 0, DFILE_BEGIN, nullptr, m.get()), 0);
}

TEST_F(DFileTest, FailedLockLeavesNothingOpen) {
  TempDir roots;
  Desktop d(roots / "sys", roots / "user");
  WriteFile(roots / "user/d/f.dic", "KEEP");
  auto m = MakeBoundManager(&d, "/s", nullptr, nullptr);
  void* h = nullptr;
  d.SetFailure(IML_FOP_FCNTL, 0, EAGAIN);
  EXPECT_EQ(Do(R, "d/f.dic", &h, m.get(), NSIO_USER), 0);
  EXPECT_EQ(Do(C, "d/f.dic", &h, m.get(), NSIO_USER), 0);
  EXPECT_EQ(ReadFile(roots / "user/d/f.dic"), "KEEP");
  EXPECT_EQ(m->descriptors, nullptr);
  d.ClearFaults();
  d.SetFailure(IML_FOP_OPEN, 0, ENOENT);
  EXPECT_EQ(Do(W, "d/f.dic", &h, m.get(), NSIO_USER), 0);
  d.ClearFaults();
  ASSERT_EQ(Do(W, "d/f.dic", &h, m.get(), NSIO_USER), 1);
  EXPECT_EQ(dCloseFile(h, m.get()), 1);
}

// While the module releases what it made the host's manager may be gone: no
// call reaches it. A close forgets the handle and drops it from the table,
// every other call fails; the file stays open in the manager for the host.
TEST_F(DFileTest, NoCallReachesTheManagerWhileReleasing) {
  const std::string p = File("a.dic", "ABC"), q = File("b.dic");
  void* h = nullptr;
  ASSERT_EQ(Do(RW, p, &h, &mng), 1);
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(h));
  {
    qiro_test::LocalFiles files;
    qiro_test::WhileReleasing([&] {
      void* other = nullptr;
      unsigned char buf[3] = {};
      uint64_t dev = 0, ino = 0;
      tagFILESTAMP stamp{};
      tagFILEINFO info{};
      int64_t sec = 0;
      uint32_t nsec = 0;
      tagFILEACCESS access{};
      EXPECT_EQ(Do(R, q, &other, &mng), 0);
      EXPECT_EQ(dOpenPlainFile(U(q), qiro::kAccessRead, &other, g_noUserPath, &mng, NSIO_LOCAL), 0);
      EXPECT_EQ(Do(C, dir + "/new.dic", &other, &mng), 0);
      EXPECT_EQ(dCreateNewFile(U(dir + "/new2.dic"), &other, g_noUserPath, &mng, NSIO_LOCAL), 0);
      EXPECT_EQ(dReadFile(h, buf, 1, &mng), 0);
      EXPECT_EQ(dWriteFile(h, buf, 1, &mng), 0);
      EXPECT_EQ(dReadFileAt(h, 0, buf, 1, &mng), 0);
      EXPECT_EQ(dWriteFileAt(h, 0, buf, 1, &mng), 0);
      EXPECT_EQ(dSetFilePointer(h, 0, DFILE_END, nullptr, &mng), 0);
      EXPECT_EQ(dSetEndOfFile(h, 0, &mng), 0);
      EXPECT_EQ(dFlushFileBuf(h, &mng), 0);
      EXPECT_EQ(dLockFile(h, 0, 1, &mng), 0);
      EXPECT_EQ(dUnlockFile(h, 0, 1, &mng), 0);
      EXPECT_EQ(dGetFileStamp(h, &stamp, &mng), 0);
      EXPECT_EQ(dGetFileBirth(h, &sec, &nsec, &mng), 0);
      EXPECT_EQ(dGetFileAccess(h, &access, &mng), 0);
      EXPECT_EQ(dGetNameAccess(U(q), g_noUserPath, &access, &mng, NSIO_LOCAL), 0);
      unsigned char temp[512];
      EXPECT_EQ(dCreateTempFile(U(q), temp, &other, g_noUserPath, &mng, NSIO_LOCAL), 0);
      EXPECT_EQ(dListDirectory(U(q), g_noUserPath, [](const char*, void*) {}, nullptr, &mng, NSIO_LOCAL), 0);
      EXPECT_EQ(dFindFirstFile(U(q), &info, nullptr, g_noUserPath, &mng, NSIO_LOCAL), 0);
      EXPECT_EQ(dGetFileId(U(q), g_noUserPath, &dev, &ino, &mng, NSIO_LOCAL), 0);
      EXPECT_EQ(dDeleteFile(U(q), g_noUserPath, &mng, NSIO_LOCAL), 0);
      EXPECT_EQ(dMoveFile(U(q), U(dir + "/c.dic"), g_noUserPath, &mng, NSIO_LOCAL, 1), 0);
      EXPECT_EQ(dCheckMoveTarget(U(dir + "/c.dic"), g_noUserPath, &mng, NSIO_LOCAL, 1), 0);
      EXPECT_EQ(dFlushDirectory(U(dir), &mng, NSIO_LOCAL), 0);
      EXPECT_EQ(dCloseFile(h, &mng), 1);
      EXPECT_EQ(dCloseFile(h, &mng), 0);  // forgotten already
    });
    for (int op = 0; op < int(qiro_test::FileOp::kCount); ++op) {
      EXPECT_EQ(files.Calls(qiro_test::FileOp(op)), 0) << qiro_test::FileOpName(qiro_test::FileOp(op));
    }
  }
  {
    QrOpenTableLock lock;
    EXPECT_EQ(QrOpenFind(&mng, fd), nullptr);
  }
  // The file is untouched and still open in the manager, for the host to close.
  char back[4] = {};
  EXPECT_EQ(mng.Nsio_pread(fd, back, 3, 0), 3);
  EXPECT_STREQ(back, "ABC");
  EXPECT_EQ(ReadFile(q), "CONTENT");
  EXPECT_EQ(mng.Nsio_close(fd), 0);
  ASSERT_EQ(Do(W, p, &h, &mng), 1);
  EXPECT_EQ(dCloseFile(h, &mng), 1);
}

TEST_F(DFileTest, FileSizeLimitFailsTheWrite) {
  std::string p = dir + "/big.dic";
  int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {100, 100};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 10;
    NSIO_MNG m;
    void* h = nullptr;
    if (dCreateFile(U(p), &h, g_noUserPath, &m, NSIO_LOCAL, 0) != 1) return 11;
    std::string data(150, 'z');
    if (dWriteFile(h, U(data.substr(0, 60)), 60, &m) != 1) return 12;
    if (dWriteFile(h, U(data), 60, &m) != 0) return 13;  // 40 fit, then EFBIG
    if (errno != EFBIG) return 14;
    return dCloseFile(h, &m) == 1 ? 0 : 15;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(DFileTest, FilePointer) {
  std::string p = File("p.dic", std::string(50, 'p'));
  void* h;
  ASSERT_EQ(Do(R, p, &h, &mng), 1);
  struct Row {
    uint32_t distance, method, expect;
  } rows[] = {{10, DFILE_BEGIN, 10},        {5, DFILE_CURRENT, 15},  {0xFFFFFFFEu, DFILE_CURRENT, 13},
              {0, DFILE_END, 50},           {0xFFFFFFF6u, DFILE_END, 40}, {70, DFILE_BEGIN, 70}};
  for (const Row& r : rows) {
    uint32_t pos = 0;
    EXPECT_EQ(dSetFilePointer(h, r.distance, r.method, &pos, &mng), 1);
    EXPECT_EQ(pos, r.expect);
  }
  EXPECT_EQ(dSetFilePointer(h, 0xFFFFFF00u, DFILE_CURRENT, nullptr, &mng), 0);
  EXPECT_EQ(dSetFilePointer(h, 0, 9, nullptr, &mng), 0);
  EXPECT_EQ(dCloseFile(h, &mng), 1);
}

// --- file information --------------------------------------------------------------

TEST_F(DFileTest, FindFirstFile) {
  struct Row {
    unsigned mode;
    uint32_t attributes;
  } rows[] = {{0644, 0x80}, {0444, 0x81}, {0000, 0x01}, {0200, 0x80}, {0100, 0x81}};
  for (const Row& r : rows) {
    std::string p = File("i.dic", "twelve bytes", r.mode);
    struct timeval tv[2] = {{1000000000, 0}, {1234567890, 0}};
    utimes(p.c_str(), tv);
    tagFILEINFO info;
    memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(dFindFirstFile(U(p), &info, nullptr, g_noUserPath, &mng, NSIO_LOCAL), 1);
    EXPECT_EQ(info.attributes, r.attributes) << std::oct << r.mode;
    EXPECT_EQ(info.writeTimeHigh, 0u);
    EXPECT_EQ(info.writeTimeLow, 1234567890u);
    EXPECT_EQ(info.sizeHigh, 0u);
    EXPECT_EQ(info.sizeLow, 12u);
    EXPECT_EQ(info.valid, 0xEEEEEEEEu);  // left to the caller
    EXPECT_EQ(info.reserved, 0xEEEEEEEEu);
  }
  tagFILEINFO info{};
  info.attributes = 7;
  errno = 0;
  EXPECT_EQ(dFindFirstFile(U(dir), &info, nullptr, g_noUserPath, &mng, NSIO_LOCAL), 0);
  EXPECT_EQ(errno, EISDIR);  // a directory is no file a dictionary can be in
  EXPECT_EQ(info.attributes, 0u);
  EXPECT_EQ(dFindFirstFile(nullptr, &info, nullptr, g_noUserPath, &mng, NSIO_LOCAL), 0);
  EXPECT_EQ(dFindFirstFile(U(dir), nullptr, nullptr, g_noUserPath, &mng, NSIO_LOCAL), 0);
  EXPECT_EQ(dFindClose(nullptr), 1);
}

// The write time is one word of seconds: a time past January 2038 as it is,
// times before 1970 or past the word's last second clamped to its ends.
TEST_F(DFileTest, FindFirstFileTimesPast32Bits) {
  const std::string p = File("t.dic");
  const struct {
    int64_t when;
    uint32_t word;
  } rows[] = {
      {2208988800, 2208988800u},  // 2040-01-01
      {4294967295, 0xFFFFFFFFu},  // 2106-02-07 06:28:15, the word's last second
      {4354000000, 0xFFFFFFFFu},  // 2107
      {-86400, 0u},               // 1969-12-31
  };
  for (const auto& r : rows) {
    const struct timespec t[2] = {{r.when, 0}, {r.when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, p.c_str(), t, 0)) << r.when;
    tagFILEINFO info{};
    EXPECT_EQ(1, dFindFirstFile(U(p), &info, nullptr, g_noUserPath, &mng, NSIO_LOCAL)) << r.when;
    EXPECT_EQ(r.word, info.writeTimeLow) << r.when;
    EXPECT_EQ(0u, info.writeTimeHigh) << r.when;
  }
}

TEST_F(DFileTest, DiskFreeSpace) {
  struct statvfs vfs;
  ASSERT_EQ(statvfs(dir.c_str(), &vfs), 0);
  uint64_t expect = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  for (const std::string& p : {dir, dir + "/not-yet.dic"}) {
    uint32_t high = 0, low = 0;
    EXPECT_EQ(dGetDiskFreeSpace(U(p), &high, &low), 1);
    uint64_t got = (static_cast<uint64_t>(high) << 32) | low;
    // Other writers on the volume may move it a little.
    EXPECT_NEAR(static_cast<double>(got), static_cast<double>(expect), 64.0 * 1024 * 1024) << p;
  }
  uint32_t high, low;
  EXPECT_EQ(dGetDiskFreeSpace(U(tmp / "no/such/dir/f"), &high, &low), 0);
  EXPECT_EQ(dGetDiskFreeSpace(nullptr, &high, &low), 0);
  // The file system asked about the path fails: its directory answers; both
  // fail: no answer.
  qiro_test::LocalFiles files;
  files.Fail(qiro_test::FileOp::kStatvfs, 1, EIO);
  EXPECT_EQ(dGetDiskFreeSpace(U(dir), &high, &low), 1);
  files.Fail(qiro_test::FileOp::kStatvfs, 0, EIO);
  EXPECT_EQ(dGetDiskFreeSpace(U(dir), &high, &low), 0);
  EXPECT_EQ(files.Calls(qiro_test::FileOp::kStatvfs), 4);
}

// The calls for the files beside a dictionary (tests/dplat/sidefiles.h).
qiro_side_test::SideCalls SideCallsOf(NSIO_MNG* m) {
  return {[m](const std::string& name, std::string* made, void** h) {
            unsigned char out[512] = {};
            const int ok = dCreateTempFile(U(name), out, h, g_noUserPath, m, NSIO_LOCAL);
            *made = reinterpret_cast<char*>(out);
            return ok;
          },
          [m](void* h) { return dCloseFile(h, m); },
          [m](const std::string& name, tagFILEACCESS* out) {
            return dGetNameAccess(U(name), g_noUserPath, out, m, NSIO_LOCAL);
          },
          [m](const std::string& name, std::vector<std::string>* entries) {
            entries->clear();
            return dListDirectory(
                U(name), g_noUserPath,
                [](const char* e, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(e); }, entries,
                m, NSIO_LOCAL);
          }};
}

TEST_F(DFileTest, TemporaryFilesBesideAName) { qiro_side_test::CheckTempFiles(SideCallsOf(&mng), dir); }
TEST_F(DFileTest, StatusOfAName) { qiro_side_test::CheckNameAccess(SideCallsOf(&mng), dir); }
TEST_F(DFileTest, EntriesOfADirectory) { qiro_side_test::CheckListing(SideCallsOf(&mng), dir); }

// Names the user path does not admit are refused at once, as every call's.
TEST_F(DFileTest, SideCallsKeepToTheUserPath) {
  char userPath[] = "/nowhere/";
  unsigned char out[512];
  void* h = nullptr;
  tagFILEACCESS a{};
  errno = 0;
  EXPECT_EQ(0, dCreateTempFile(U(dir + "/u.dic"), out, &h, userPath, &mng, NSIO_LOCAL));
  EXPECT_EQ(EACCES, errno);
  EXPECT_EQ(0, dGetNameAccess(U(dir + "/u.dic"), userPath, &a, &mng, NSIO_LOCAL));
  EXPECT_EQ(0, dListDirectory(U(dir + "/u.dic"), userPath, [](const char*, void*) {}, nullptr, &mng, NSIO_LOCAL));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

}  // namespace
