// Win32-style call layer.
#include "win32.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iterator>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tempdir.h"
#include "hoststart.h"
#include "localfiles.h"
#include "releasing.h"
#include "testdesktop.h"

namespace {

using qiro_test::TempDir;

// Each test gets its own directory and a manager with no desktop behind it. Members are destroyed
// in reverse order, so the manager goes before the directory that holds its files.
class Win32Files : public testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<NSIO_MNG> mng = qiro_test::MakeUnboundManager();
};

// ---- CreateFile dispositions ------------------------------------------------

struct DispositionCase {
  DWORD disposition;
  // When true, the test first writes the file with the contents "old" and mode 0644.
  bool exists;
  // Whether a usable handle is expected; the other outcome is INVALID_HANDLE_VALUE.
  bool opens;
  const char* contentAfter;  // null: the file must not exist afterwards
};

// Runs each disposition against a missing and an existing file. The layer departs from documented
// Win32 here: CREATE_NEW opens an existing file instead of refusing it, and CREATE_ALWAYS keeps
// the old contents instead of truncating. Callers that need an empty file have to cut it
// themselves.
TEST_F(Win32Files, CreateFileDispositions) {
  const DispositionCase cases[] = {
      {w32::CREATE_NEW, false, true, ""},
      {w32::CREATE_NEW, true, true, "old"},  // opened, contents kept
      {w32::CREATE_ALWAYS, false, true, ""},
      {w32::CREATE_ALWAYS, true, true, "old"},
      {w32::OPEN_EXISTING, false, false, nullptr},
      {w32::OPEN_EXISTING, true, true, "old"},
      {w32::OPEN_ALWAYS, false, true, ""},
      {w32::OPEN_ALWAYS, true, true, "old"},
  };
  int i = 0;
  for (const DispositionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    // A fresh name per row, so a file left by one row cannot turn a "missing" case into an
    // "existing" one.
    std::string path = dir / ("f" + std::to_string(i++));
    if (c.exists) {
      ASSERT_TRUE(qiro_test::WriteFile(path, "old", 0644));
    }
    // Cleared so that an ERROR_FILE_NOT_FOUND seen below cannot be left over from an earlier row.
    w32::SetLastError(0);
    HANDLE h = w32::CreateFile(path.c_str(), w32::GENERIC_READ | w32::GENERIC_WRITE, 0, nullptr,
                               c.disposition, w32::FILE_ATTRIBUTE_NORMAL, nullptr, mng.get(), 0);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(w32::CloseFileHandle(h, mng.get()), 1);
    }
    if (c.contentAfter == nullptr) {
      EXPECT_NE(access(path.c_str(), F_OK), 0);
      EXPECT_EQ(w32::GetLastError(), w32::ERROR_FILE_NOT_FOUND);
    } else {
      EXPECT_EQ(qiro_test::ReadFile(path), c.contentAfter);
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      // An existing file keeps its mode of 0644, while one that CreateFile makes is readable and
      // writable by the owner only, 0600.
      EXPECT_EQ(st.st_mode & 0777, c.exists ? 0644u : 0600u);
    }
  }
}

// A handle opened with one access bit must refuse the opposite transfer: the read handle fails
// WriteFile and the write handle fails ReadFile.
TEST_F(Win32Files, AccessBitsChooseTheOpenMode) {
  std::string path = dir / "a";
  ASSERT_TRUE(qiro_test::WriteFile(path, "data"));
  char buf[8];
  // 99 is a marker: if the failing call stored a count, even 0, the check below would notice.
  DWORD done = 99;
  HANDLE r = w32::CreateFile(path.c_str(), w32::GENERIC_READ, 0, nullptr, w32::OPEN_EXISTING, 0,
                             nullptr, mng.get(), 0);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  EXPECT_EQ(w32::WriteFile(r, "x", 1, &done, nullptr, mng.get()), 0);
  EXPECT_EQ(done, 99u);  // untouched on failure
  w32::CloseFileHandle(r, mng.get());
  HANDLE w = w32::CreateFile(path.c_str(), w32::GENERIC_WRITE, 0, nullptr, w32::OPEN_EXISTING, 0,
                             nullptr, mng.get(), 0);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  EXPECT_EQ(w32::ReadFile(w, buf, 4, &done, nullptr, mng.get()), 0);
  EXPECT_EQ(w32::WriteFile(w, "D", 1, &done, nullptr, mng.get()), 1);
  w32::CloseFileHandle(w, mng.get());
  // One byte written at offset 0 turns "data" into "Data". This also shows that opening for write
  // does not truncate and that the refused read did not move the position.
  EXPECT_EQ(qiro_test::ReadFile(path), "Data");
}

// Walks one handle through a file of ten digits. The steps depend on each other, because each read
// and each relative seek starts where the previous call left the position.
TEST_F(Win32Files, ReadWriteSeekSizeTruncate) {
  std::string path = dir / "rw";
  HANDLE h = w32::CreateFile(path.c_str(), w32::GENERIC_READ | w32::GENERIC_WRITE, 0, nullptr,
                             w32::CREATE_NEW, 0, nullptr, mng.get(), 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_EQ(w32::WriteFile(h, "0123456789", 10, &done, nullptr, mng.get()), 1);
  EXPECT_EQ(done, 10u);
  // Starts non-zero so that the 0 expected below must have been stored by GetFileSize.
  DWORD high = 7;
  EXPECT_EQ(w32::SetFilePointer(h, 3, nullptr, w32::FILE_BEGIN, mng.get()), 3u);
  EXPECT_EQ(w32::GetFileSize(h, &high, mng.get(), 0), 10u);
  EXPECT_EQ(high, 0u);
  char buf[16] = {};
  ASSERT_EQ(w32::ReadFile(h, buf, 4, &done, nullptr, mng.get()), 1);  // position kept by GetFileSize
  EXPECT_EQ(std::string(buf, done), "3456");
  // Offsets from the end are added to the size: 10 - 2 = 8. The next call moves on from there, 8 +
  // 1 = 9.
  EXPECT_EQ(w32::SetFilePointer(h, -2, nullptr, w32::FILE_END, mng.get()), 8u);
  EXPECT_EQ(w32::SetFilePointer(h, 1, nullptr, w32::FILE_CURRENT, mng.get()), 9u);
  // The position is 9 here, so a result of 2 rules out a relative seek (11) and a seek from the
  // end (12).
  EXPECT_EQ(w32::SetFilePointer(h, 2, nullptr, 7, mng.get()), 2u);  // unknown method: from the start
  // A target before the start of the file, 0 - 20, is refused instead of being clamped to 0.
  EXPECT_EQ(w32::SetFilePointer(h, -20, nullptr, w32::FILE_BEGIN, mng.get()),
            w32::INVALID_SET_FILE_POINTER);
  ASSERT_EQ(w32::SetFilePointer(h, 0, nullptr, w32::FILE_END, mng.get()), 10u);
  // Reading at the end of the file succeeds with a count of 0, so callers must look at the count,
  // not at the return value, to detect the end.
  ASSERT_EQ(w32::ReadFile(h, buf, 4, &done, nullptr, mng.get()), 1);
  EXPECT_EQ(done, 0u);  // end of file
  // The new length is passed as an argument. Win32's own SetEndOfFile cuts at the file pointer,
  // which stands at 10 here and would leave the size unchanged; this call cuts to 4.
  EXPECT_EQ(w32::SetEndOfFile(h, 4, mng.get()), 1);
  EXPECT_EQ(w32::GetFileSize(h, nullptr, mng.get(), 0), 4u);
  EXPECT_EQ(w32::FlushFileBuffers(h, mng.get()), 1);
  EXPECT_EQ(w32::CloseFileHandle(h, mng.get()), 1);
  EXPECT_EQ(w32::CloseFileHandle(h, mng.get()), 0);  // no longer open
  EXPECT_EQ(qiro_test::ReadFile(path), "0123");
}

// Calls without a manager, or with a handle the manager did not give out, must return their own
// failure value: 0, INVALID_HANDLE_VALUE, INVALID_SET_FILE_POINTER or INVALID_FILE_SIZE.
TEST_F(Win32Files, NullManagerOrBadHandleFails) {
  std::string path = dir / "n";
  ASSERT_TRUE(qiro_test::WriteFile(path, "x"));
  DWORD done = 5;
  char buf[4];
  EXPECT_EQ(w32::CreateFile(path.c_str(), w32::GENERIC_READ, 0, nullptr, w32::OPEN_EXISTING, 0,
                            nullptr, nullptr, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(w32::FindFirstFileA(path.c_str(), nullptr, nullptr, 0), INVALID_HANDLE_VALUE);
  // The manager has opened nothing in this test, so no number can name an open file in it.
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<intptr_t>(77));
  EXPECT_EQ(w32::ReadFile(bogus, buf, 1, &done, nullptr, mng.get()), 0);
  EXPECT_EQ(w32::ReadFile(INVALID_HANDLE_VALUE, buf, 1, &done, nullptr, mng.get()), 0);
  EXPECT_EQ(w32::WriteFile(bogus, buf, 1, &done, nullptr, nullptr), 0);
  // Three failed transfers have run by now, and none of them may have touched the count.
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(w32::SetFilePointer(bogus, 0, nullptr, 0, mng.get()), w32::INVALID_SET_FILE_POINTER);
  EXPECT_EQ(w32::SetEndOfFile(bogus, 0, mng.get()), 0);
  EXPECT_EQ(w32::GetFileSize(bogus, nullptr, mng.get(), 0), w32::INVALID_FILE_SIZE);
  EXPECT_EQ(w32::CloseFileHandle(bogus, nullptr), 0);
}

// The free space of the file system a path lies on, in clusters of one
// 512-byte sector; a file system that cannot be asked answers 0 with the cause.
TEST_F(Win32Files, DiskFreeSpace) {
  DWORD perCluster = 0, bytes = 0, freeClusters = 0, total = 0;
  ASSERT_EQ(w32::GetDiskFreeSpaceA(dir.path().c_str(), &perCluster, &bytes, &freeClusters, &total), 1);
  EXPECT_EQ(perCluster, 1u);
  EXPECT_EQ(bytes, 512u);
  EXPECT_GT(total, 0u);
  EXPECT_LE(freeClusters, total);
  // Set up after the first query, so that one gets the real answer. From here statvfs is made to
  // fail with ENOENT, which has to surface as ERROR_FILE_NOT_FOUND.
  qiro_test::LocalFiles files;
  files.Fail(qiro_test::FileOp::kStatvfs, 1, ENOENT);
  EXPECT_EQ(w32::GetDiskFreeSpaceA(dir.path().c_str(), &perCluster, &bytes, &freeClusters, &total), 0);
  EXPECT_EQ(w32::GetLastError(), w32::ERROR_FILE_NOT_FOUND);
  // Proves that the failure came through statvfs and that the layer did not retry.
  EXPECT_EQ(files.Calls(qiro_test::FileOp::kStatvfs), 1);
}

// While the module releases what it made the host's manager may be gone: no
// call reaches it. A close forgets the handle, every other call fails as
// without a manager; the file stays open in the manager for the host to close.
TEST_F(Win32Files, NoCallReachesTheManagerWhileReleasing) {
  std::string path = dir / "r";
  ASSERT_TRUE(qiro_test::WriteFile(path, "abc"));
  HANDLE h = w32::CreateFile(path.c_str(), w32::GENERIC_READ | w32::GENERIC_WRITE, 0, nullptr, w32::OPEN_EXISTING, 0,
                             nullptr, mng.get(), 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[4] = {};
  // Marker for the two transfers below, which must fail without storing a count.
  DWORD done = 9;
  {
    // Counts file operations for this block only. The block ends before the real read further
    // down, which would otherwise be counted too.
    qiro_test::LocalFiles files;
    qiro_test::WhileReleasing([&] {
      EXPECT_EQ(
          w32::CreateFile(path.c_str(), w32::GENERIC_READ, 0, nullptr, w32::OPEN_EXISTING, 0, nullptr, mng.get(), 0),
          INVALID_HANDLE_VALUE);
      EXPECT_EQ(w32::FindFirstFileA(path.c_str(), nullptr, mng.get(), 0), INVALID_HANDLE_VALUE);
      EXPECT_EQ(w32::ReadFile(h, buf, 1, &done, nullptr, mng.get()), 0);
      EXPECT_EQ(w32::GetLastError(), w32::ERROR_INVALID_HANDLE);
      EXPECT_EQ(w32::WriteFile(h, "x", 1, &done, nullptr, mng.get()), 0);
      EXPECT_EQ(done, 9u);
      EXPECT_EQ(w32::SetFilePointer(h, 1, nullptr, w32::FILE_BEGIN, mng.get()), w32::INVALID_SET_FILE_POINTER);
      EXPECT_EQ(w32::SetEndOfFile(h, 0, mng.get()), 0);
      EXPECT_EQ(w32::GetFileSize(h, nullptr, mng.get(), 0), w32::INVALID_FILE_SIZE);
      EXPECT_EQ(w32::FlushFileBuffers(h, mng.get()), 0);
      EXPECT_EQ(w32::LockFile(h, 0, 0, 1, 0, mng.get()), 0);
      // Even during the release, INVALID_HANDLE_VALUE is told apart from a handle that was once
      // given out: closing it yields 0, closing h yields 1.
      EXPECT_EQ(w32::CloseFileHandle(INVALID_HANDLE_VALUE, mng.get()), 0);  // never a handle
      EXPECT_EQ(w32::CloseFileHandle(h, mng.get()), 1);
    });
    // Goes through the whole enumeration up to kCount, so an operation added before kCount is
    // covered without a change here.
    for (int op = 0; op < int(qiro_test::FileOp::kCount); ++op) {
      EXPECT_EQ(files.Calls(qiro_test::FileOp(op)), 0) << qiro_test::FileOpName(qiro_test::FileOp(op));
    }
  }
  // Outside the release every call reaches the manager again, the file is
  // untouched and still open in it.
  ASSERT_EQ(w32::ReadFile(h, buf, 4, &done, nullptr, mng.get()), 1);
  // Four bytes were asked for and the whole "abc" came back. So the seek to 1 and the cut to 0
  // made during the release had no effect.
  EXPECT_EQ(std::string(buf, done), "abc");
  // The close during the release reported 1 but left the descriptor in the manager, so this second
  // close still finds it. Only now does the manager's descriptor list become empty.
  EXPECT_EQ(w32::CloseFileHandle(h, mng.get()), 1);
  EXPECT_EQ(mng->descriptors, nullptr);
}

// Compares the filled structure with what lstat reports. In these rows 0x80 appears where the
// owner may read, 0x01 where the owner may not write, and 0x10 for the directory: mode 0444 gives
// 0x81, mode 0044 gives 0x01 and the directory with 0755 gives 0x90.
TEST_F(Win32Files, FindFirstFileFillsAttributesTimeAndSize) {
  struct Case {
    const char* name;
    unsigned mode;
    bool directory;
    DWORD attr;
  } cases[] = {
      {"rw.dic", 0644, false, 0x80},
      {"ro.dic", 0444, false, 0x81},
      {"none.dic", 0044, false, 0x01},
      {"sub", 0755, true, 0x90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / c.name;
    if (c.directory) {
      ASSERT_TRUE(qiro_test::MakeDirs(path));
    } else {
      ASSERT_TRUE(qiro_test::WriteFile(path, "12345"));
    }
    // The mode is set after the contents are written, because a file without owner write
    // permission could not be filled by an ordinary user.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    WIN32_FIND_DATAA fd;
    // Filled with junk first, so that a field the call leaves alone fails its check instead of
    // passing as a lucky zero.
    std::memset(&fd, 0xEE, sizeof fd);
    // Success is a null pointer and failure is INVALID_HANDLE_VALUE. A caller that tests the
    // result for null would take the two the wrong way round.
    ASSERT_EQ(w32::FindFirstFileA(path.c_str(), &fd, mng.get(), 0), nullptr);
    EXPECT_EQ(fd.dwFileAttributes, c.attr);
    // The low half holds plain seconds since 1970, not the 100-nanosecond count since 1601 of a
    // real FILETIME. Code that compares these times must not mix the two.
    EXPECT_EQ(fd.ftLastWriteTime.dwLowDateTime, static_cast<DWORD>(st.st_mtime));
    EXPECT_EQ(fd.ftLastWriteTime.dwHighDateTime, 0u);
    EXPECT_EQ(fd.nFileSizeLow, static_cast<DWORD>(st.st_size));
    EXPECT_EQ(fd.nFileSizeHigh, 0u);
    EXPECT_STREQ(fd.cFileName, c.name);
  }
  EXPECT_EQ(w32::FindFirstFileA((dir / "missing").c_str(), nullptr, mng.get(), 0),
            INVALID_HANDLE_VALUE);
}

// The parent locks 20 bytes from offset 10, that is bytes 10 to 29. The child then tries byte 15,
// which must be refused, and bytes 40 to 44, which must be granted.
TEST_F(Win32Files, RangeLocksConflictAcrossProcesses) {
  std::string path = dir / "lk";
  ASSERT_TRUE(qiro_test::WriteFile(path, std::string(100, 'x')));
  HANDLE h = w32::CreateFile(path.c_str(), w32::GENERIC_READ | w32::GENERIC_WRITE, 0, nullptr,
                             w32::OPEN_EXISTING, 0, nullptr, mng.get(), 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_EQ(w32::LockFile(h, 10, 0, 20, 0, mng.get()), 1);
  pid_t pid = fork();
  if (pid == 0) {
    // The child opens the file through a manager of its own, so its lock requests do not come from
    // the parent's handle.
    auto m = qiro_test::MakeUnboundManager();
    HANDLE c = w32::CreateFile(path.c_str(), w32::GENERIC_READ | w32::GENERIC_WRITE, 0, nullptr,
                               w32::OPEN_EXISTING, 0, nullptr, m.get(), 0);
    int code = 0;
    if (c == INVALID_HANDLE_VALUE) code = 10;
    else if (w32::LockFile(c, 15, 0, 1, 0, m.get()) != 0) code = 11;  // overlaps: refused
    else if (w32::GetLastError() != w32::ERROR_LOCK_VIOLATION) code = 12;
    else if (w32::LockFile(c, 40, 0, 5, 0, m.get()) != 1) code = 13;  // elsewhere: granted
    // Leaves at once, without returning into the test framework or running the fixture's
    // destructors a second time. The code names the step that failed; 0 means that all passed.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The unlock names the same offset and length as the lock.
  EXPECT_EQ(w32::UnlockFile(h, 10, 0, 20, 0, mng.get()), 1);
  w32::CloseFileHandle(h, mng.get());
}

// A write that cannot be completed (file size limit) is a failure, not a
// silent short write.
TEST_F(Win32Files, WriteBeyondTheFileSizeLimitFails) {
  std::string path = dir / "limited";
  // The limit is set in a child, because lowering the hard limit cannot be undone by an ordinary
  // process and would bind the tests that follow.
  pid_t pid = fork();
  if (pid == 0) {
    // Crossing the limit raises SIGXFSZ, which kills the process by default. When it is ignored,
    // write fails with an error that the layer can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {1024, 1024};
    setrlimit(RLIMIT_FSIZE, &rl);
    HANDLE h = w32::CreateFile(path.c_str(), w32::GENERIC_WRITE, 0, nullptr, w32::CREATE_NEW, 0,
                               nullptr, mng.get(), 0);
    if (h == INVALID_HANDLE_VALUE) _exit(10);
    std::string data(1500, 'd');
    DWORD done = 77;
    // 1000 bytes stay below the limit of 1024. The next 500 would end at 1500, so only 24 of them
    // can fit and the call as a whole must fail.
    if (w32::WriteFile(h, data.data(), 1000, &done, nullptr, mng.get()) != 1 || done != 1000) _exit(11);
    done = 77;
    if (w32::WriteFile(h, data.data(), 500, &done, nullptr, mng.get()) != 0) _exit(12);
    // The count stays at its marker even though part of the data may have reached the file.
    if (done != 77) _exit(13);
    if (w32::GetLastError() != w32::ERROR_HANDLE_DISK_FULL) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Partial transfers of the desktop's operations are completed; failures report.
TEST(Win32Desktop, PartialTransfersAndFailures) {
  TempDir sys, user;
  qiro_test::Desktop desktop(sys.path(), user.path());
  auto mng = qiro_test::MakeBoundManager(&desktop, sys.path().c_str());
  desktop.faults.shortWrite = 3;
  desktop.faults.shortRead = 2;
  HANDLE h = w32::CreateFile("/d/u.dic", w32::GENERIC_READ | w32::GENERIC_WRITE, 0, nullptr,
                             w32::CREATE_NEW, 0, nullptr, mng.get(), NSIO_USER);
  // The open can fail because the folder "d" does not exist below the user directory yet. The test
  // then makes it and tries once more; the assertion after the block judges the final result.
  if (h == INVALID_HANDLE_VALUE) {
    ASSERT_TRUE(qiro_test::MakeDirs(user / "d"));
    h = w32::CreateFile("/d/u.dic", w32::GENERIC_READ | w32::GENERIC_WRITE, 0, nullptr,
                        w32::CREATE_NEW, 0, nullptr, mng.get(), NSIO_USER);
  }
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  // Short writes are switched on, yet the full 10 bytes must be reported, so the layer has to
  // continue until everything is through. The 7-byte read below checks the same for reading.
  ASSERT_EQ(w32::WriteFile(h, "abcdefghij", 10, &done, nullptr, mng.get()), 1);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(qiro_test::ReadFile(user / "d/u.dic"), "abcdefghij");
  ASSERT_EQ(w32::SetFilePointer(h, 0, nullptr, w32::FILE_BEGIN, mng.get()), 0u);
  char buf[16] = {};
  ASSERT_EQ(w32::ReadFile(h, buf, 7, &done, nullptr, mng.get()), 1);
  EXPECT_EQ(std::string(buf, done), "abcdefg");

  // ENOSPC from the desktop must arrive as ERROR_HANDLE_DISK_FULL, with the caller's count left
  // alone.
  desktop.SetFailure(IML_FOP_WRITE, 0, ENOSPC);
  done = 42;
  EXPECT_EQ(w32::WriteFile(h, "x", 1, &done, nullptr, mng.get()), 0);
  EXPECT_EQ(done, 42u);
  EXPECT_EQ(w32::GetLastError(), w32::ERROR_HANDLE_DISK_FULL);
  desktop.SetFailure(IML_FOP_READ, 0, EIO);
  EXPECT_EQ(w32::ReadFile(h, buf, 1, &done, nullptr, mng.get()), 0);
  // Faults are removed before the close, so that its result is not affected by them.
  desktop.ClearFaults();
  EXPECT_EQ(w32::CloseFileHandle(h, mng.get()), 1);
}

// ---- strings ----------------------------------------------------------------

TEST(Win32Strings, ComparisonsReallyCompare) {
  struct Case {
    const char* a;
    const char* b;
    int cmp;   // lstrcmp
    int icmp;  // lstrcmpi, stricmp
    size_t n;
    int nicmp;  // strnicmp over n
  } cases[] = {
      {"abc", "abc", 0, 0, 3, 0},     {"abc", "ABC", 1, 0, 3, 0},
      {"abc", "abd", -1, -1, 2, 0},   {"abd", "ABC", 1, 1, 3, 1},
      {"ab", "abc", -1, -1, 2, 0},    {"", "a", -1, -1, 1, -1},
      {"\x82\xA0", "\x82\xA1", -1, -1, 2, -1},
      {"Dic_A", "dic_b", -1, -1, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // Reduces a result to -1, 0 or 1, because only the sign of these functions is part of what the
    // test demands.
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    EXPECT_EQ(sign(w32::lstrcmp(c.a, c.b)), c.cmp);
    EXPECT_EQ(sign(w32::lstrcmpi(c.a, c.b)), c.icmp);
    EXPECT_EQ(sign(w32::stricmp(c.a, c.b)), c.icmp);
    EXPECT_EQ(sign(w32::strnicmp(c.a, c.b, c.n)), c.nicmp);
  }
  // A null string sorts below an empty one, and two null strings are equal, so neither may be
  // dereferenced.
  EXPECT_LT(w32::lstrcmp(nullptr, ""), 0);
  EXPECT_EQ(w32::stricmp(nullptr, nullptr), 0);
}

TEST(Win32Strings, CopiesLengthsAndSearches) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(w32::lstrcpyn(buf, "hello", 3), buf);
  // A count of 3 copies three characters and adds no terminator; the x bytes after them survive.
  // Win32's lstrcpyn counts the terminator and would give "he", so callers here must terminate the
  // buffer themselves.
  EXPECT_EQ(std::string(buf, 5), "helxx");
  EXPECT_EQ(w32::lstrcpyn(nullptr, "a", 1), nullptr);
  w32::lstrcpyA(buf, "ab");
  w32::lstrcat(buf, "cd");
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(w32::lstrlenA(nullptr), 0);
  EXPECT_EQ(w32::lstrlenA(buf), 4);

  // A trail byte equal to the sought byte is not a match.
  const unsigned char sjis[] = "\x83\x5C" "\\" "\x82\xA0";
  // The bytes are 83 5C, 5C, 82 A0. The 5C at index 1 belongs to the two-byte character before it,
  // so the first real backslash is at index 2.
  EXPECT_EQ(w32::_mbschr(sjis, '\\'), sjis + 2);
  // A two-byte character is sought as lead byte times 256 plus trail byte, and the result points
  // at its lead byte.
  EXPECT_EQ(w32::_mbschr(sjis, 0x82A0), sjis + 3);
  EXPECT_EQ(w32::_mbschr(sjis, 'q'), nullptr);

  char16_t w[8];
  w32::wcscpy(w, u"ab\u3042");
  EXPECT_EQ(w32::wcslen(w), 3u);
  EXPECT_EQ(w32::wcslen(nullptr), 0u);
  EXPECT_EQ(w32::wcscmp(w, u"ab\u3042"), 0);
  EXPECT_LT(w32::wcscmp(nullptr, u""), 0);
  EXPECT_EQ(w32::wcsncmp(u"abX", u"abY", 2), 0);
  EXPECT_GT(w32::wcscmp(u"\xFFFF", u"a"), 0);
  // Searching for 0 yields null, whereas the standard wcschr would return a pointer to the
  // terminator.
  EXPECT_EQ(w32::wcschr(w, 0), nullptr);
  EXPECT_EQ(w32::wcschr(w, u'b'), w + 1);
  // The C library's own wcslen is untouched by the layer's.
  EXPECT_EQ(::wcslen(L"abc"), 3u);
}

// Both directions between Shift-JIS and UTF-16. Code pages 0 and 932 both work as Shift-JIS here;
// 65001 is refused with 0. A length of -1 means a terminated string, and the terminator is then
// counted in the result.
TEST(Win32Strings, CodePageConversions) {
  // The literal is split because a hex escape takes as many hex digits as follow, and the "a"
  // would be read as part of it.
  const char sjis[] = "\x8A\xBF" "a";  // "漢a"
  char16_t w[8];
  std::fill(std::begin(w), std::end(w), 0x7777);
  EXPECT_EQ(w32::MultiByteToWideChar(0, 0, sjis, -1, nullptr, 0), 3);  // size with terminator
  // Three units are needed and two are offered. The call writes nothing at all, which the marker
  // in w[0] shows.
  EXPECT_EQ(w32::MultiByteToWideChar(0, 0, sjis, -1, w, 2), 0);        // too small: nothing
  EXPECT_EQ(w[0], 0x7777);
  EXPECT_EQ(w32::GetLastError(), w32::ERROR_INSUFFICIENT_BUFFER);
  ASSERT_EQ(w32::MultiByteToWideChar(0, 0, sjis, -1, w, 8), 3);
  EXPECT_EQ(std::u16string(w), u"\u6F22a");
  std::fill(std::begin(w), std::end(w), 0x7777);
  EXPECT_EQ(w32::MultiByteToWideChar(932, 0, sjis, 2, w, 8), 1);  // counted: no terminator
  EXPECT_EQ(w[0], 0x6F22);
  EXPECT_EQ(w[1], 0x7777);
  EXPECT_EQ(w32::MultiByteToWideChar(65001, 0, sjis, -1, w, 8), 0);  // not Shift-JIS

  char b[8];
  BOOL used = 5;
  // Two bytes for the kanji, one for "a" and one for the terminator make 4. The flag starts at 5
  // so that the 0 below must have been stored.
  ASSERT_EQ(w32::WideCharToMultiByte(0, 0, u"\u6F22a", -1, b, 8, nullptr, &used), 4);
  EXPECT_STREQ(b, sjis);
  EXPECT_EQ(used, 0);
  // This character has no Shift-JIS form, so "?" takes its place and the flag reports the
  // substitution. The count of 2 includes the terminator.
  ASSERT_EQ(w32::WideCharToMultiByte(0, 0, u"\u00E9", -1, b, 8, nullptr, &used), 2);
  EXPECT_STREQ(b, "?");
  EXPECT_EQ(used, 1);
  EXPECT_EQ(w32::WideCharToMultiByte(0, 0, u"\u6F22a", 1, nullptr, 0, nullptr, nullptr), 2);
}

// The directory keeps its trailing slash and the extension its dot, so joining the parts gives the
// path back. Parts that are absent become empty strings, and the drive pointer may be null.
TEST(Win32Strings, SplitPath) {
  char drive[4] = "?", dir[256], name[256], ext[256];
  w32::_splitpath("/usr/dic/user.dic", drive, dir, name, ext);
  EXPECT_STREQ(drive, "");
  EXPECT_STREQ(dir, "/usr/dic/");
  EXPECT_STREQ(name, "user");
  EXPECT_STREQ(ext, ".dic");
  w32::_splitpath("plain", nullptr, dir, name, ext);
  EXPECT_STREQ(dir, "");
  EXPECT_STREQ(name, "plain");
  EXPECT_STREQ(ext, "");
}

// ---- memory, errors, system -------------------------------------------------

TEST(Win32System, MemoryCalls) {
  HGLOBAL g = w32::GlobalAlloc(0, 1000);
  ASSERT_NE(g, nullptr);
  unsigned char* p = static_cast<unsigned char*>(w32::GlobalLock(g));
  ASSERT_NE(p, nullptr);
  // The memory must be zero even though no flag asks for it.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << i;
  w32::RtlFillMemory(p, 4, 0x5A);
  EXPECT_EQ(p[3], 0x5A);
  // Source and target overlap by three bytes. Copying forwards from the unchanged source values
  // puts the fourth 0x5A into p[4], which was 0 before.
  w32::RtlMoveMemory(p + 1, p, 4);
  EXPECT_EQ(p[4], 0x5A);
  w32::RtlZeroMemory(p, 8);
  EXPECT_EQ(p[4], 0);
  w32::GlobalUnlock(g);
  EXPECT_EQ(w32::GlobalFree(g), nullptr);

  SYSTEM_INFO si{};
  w32::GetSystemInfo(&si);
  EXPECT_EQ(si.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
  MEMORYSTATUS ms{};
  w32::GlobalMemoryStatus(&ms);
  EXPECT_EQ(ms.dwLength, sizeof ms);
  EXPECT_GT(ms.dwTotalVirtual, 0u);
  EXPECT_LE(ms.dwAvailVirtual, ms.dwTotalVirtual);
  EXPECT_LE(ms.dwMemoryLoad, 100u);
}

// A new thread starts with error 0 and does not see the value set here; what it sets does not come
// back either.
TEST(Win32System, LastErrorIsPerThread) {
  w32::SetLastError(w32::ERROR_FILE_NOT_FOUND);
  DWORD other = 99;
  std::thread t([&] {
    other = w32::GetLastError();
    w32::SetLastError(w32::ERROR_ACCESS_DENIED);
  });
  // The join must come before reading "other", which the thread writes without a lock.
  t.join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(w32::GetLastError(), w32::ERROR_FILE_NOT_FOUND);
}

// Results count 100-nanosecond steps from 1601. 1 January 1970 therefore gives 116444736000000000,
// the distance between the two epochs.
TEST(Win32System, SystemTimeToFileTime) {
  SYSTEMTIME st{1970, 1, 4, 1, 0, 0, 0, 0};
  FILETIME ft{};
  ASSERT_EQ(w32::SystemTimeToFileTime(&st, &ft), 1);
  EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime,
            116444736000000000ull);
  // The third field, the day of the week, is 0 although this day was a Tuesday, so it plays no
  // part in the result. The time is 951827415 seconds after 1970, and its 250 ms add 2500000
  // steps.
  st = {2000, 2, 0, 29, 12, 30, 15, 250};
  ASSERT_EQ(w32::SystemTimeToFileTime(&st, &ft), 1);
  EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime,
            (116444736000000000ull + (951827415ull * 10000000ull) + 2500000ull));
  st = {2001, 2, 0, 29, 0, 0, 0, 0};  // no such day
  EXPECT_EQ(w32::SystemTimeToFileTime(&st, &ft), 0);

  SYSTEMTIME now{};
  w32::GetSystemTime(&now);
  time_t t = time(nullptr);
  struct tm tm {};
  gmtime_r(&t, &tm);
  EXPECT_EQ(now.wYear, tm.tm_year + 1900);
}

// The usual two-step query: the first call fails for lack of room but stores the size needed, and
// the second uses a buffer of that size. The size includes the terminator, hence the + 1.
TEST(Win32System, UserName) {
  DWORD size = 1;
  char small[1];
  EXPECT_EQ(w32::GetUserNameA(small, &size), 0);
  EXPECT_GT(size, 1u);
  std::vector<char> buf(size);
  EXPECT_EQ(w32::GetUserNameA(buf.data(), &size), 1);
  EXPECT_EQ(std::strlen(buf.data()) + 1, size);
}

// Creating, opening or mapping a named object yields null whatever the arguments here, so callers
// must manage without it.
TEST(Win32System, NamedObjectsAreNeverCreated) {
  EXPECT_EQ(w32::CreateMutex(nullptr, 0, "MMF_MTX_QIRO17AE_COMMON_NAME"), nullptr);
  EXPECT_EQ(w32::OpenMutex(0x1F0001, 0, "x"), nullptr);
  EXPECT_EQ(w32::CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, 4, 0, 64, "m"), nullptr);
  EXPECT_EQ(w32::MapViewOfFile(nullptr, 2, 0, 0, 64), nullptr);
}

TEST(Win32Resources, RegisteredBlocksAndStrings) {
  // Static, because LockResource returns this very address below. A registered block is not
  // copied, so it must live as long as it can be looked up.
  static const unsigned char block[] = {1, 2, 3};
  static const w32::ModuleResource blocks[] = {{"RESDOUBLE", block, 3}};
  static const w32::ModuleString strings[] = {{501, "radical"}};
  EXPECT_EQ(w32::GetModuleHandle("QIRO15DE.DLL"), nullptr);
  w32::RegisterModuleResources("QIRO15DE.DLL", blocks, 1, strings, 1);
  // Registered in capitals and found in lower case: module names are matched without regard to
  // case.
  HMODULE m = w32::GetModuleHandle("qiro15de.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(w32::GetModuleHandle("OTHER.DLL"), nullptr);
  HRSRC r = w32::FindResourceA(m, "RESDOUBLE", nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(w32::SizeofResource(m, r), 3u);
  EXPECT_EQ(w32::LockResource(w32::LoadResource(m, r)), block);
  EXPECT_EQ(w32::FindResourceA(m, "RESCMNHEADER", nullptr), nullptr);
  char buf[5];
  // A buffer of 5 takes four characters and the terminator. The text is cut, and the return value
  // counts what was stored without the terminator.
  EXPECT_EQ(w32::LoadString(m, 501, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "radi");
  EXPECT_EQ(w32::LoadString(m, 502, buf, sizeof buf), 0);
  w32::RegisterModuleResources(nullptr, nullptr, 0, nullptr, 0);
}

}  // namespace
