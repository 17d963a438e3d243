// A user dictionary whose file status does not fit 32 bits: a modification
// time past January 2038, or a file number past 2^32 (the test
// widestatus.xino runs the second case in an overlay that gives such
// numbers). Each opens, takes a word, and is put back whole when a process
// ends in the middle of its next edit, by the record in the file or by the
// journal an earlier release kept beside it, which names the file by its
// whole file number. So is a file whose file system was mounted again under
// another device number between the crash and the next open.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "edits.h"
#include "enginetest.h"
#include "localfiles.h"

using namespace qiro;

namespace qiro_test {
namespace {

constexpr int64_t k2040 = 2208988800;  // 2040-01-01 00:00:00 UTC

class WideStatusTest : public WriteTest {
 protected:
  // Gives the file (and an earlier journal beside it) the modification time `when`.
  static void Date(const std::string& path, int64_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
    if (::access((path + "-journal").c_str(), F_OK) == 0) {
      ASSERT_EQ(0, ::utimensat(AT_FDCWD, (path + "-journal").c_str(), times, 0));
    }
  }

  // A new user dictionary at path holding first_.
  void Make(const std::string& path) {
    auto d = std::make_unique<CDicFileUser>(mng_.get(), 0);
    d->SetFileName(Name(path));
    d->SetOpenMode(kAccessWrite);
    ASSERT_EQ(1, d->Create());
    ASSERT_EQ(1, d->WriteNewFile(U("wide"), nullptr, nullptr));
    ASSERT_EQ(1, d->Close());
    auto e = Open(path);
    ASSERT_EQ(1, e->DicOpen());
    ASSERT_EQ(1, e->AppendWord(first_.get(), PlainMode(), nullptr, 0));
    ASSERT_EQ(1, e->DicClose());
  }

  std::unique_ptr<CDicFileUser> Open(const std::string& path, uint32_t mode = kAccessReadWrite) {
    auto d = std::make_unique<CDicFileUser>(mng_.get(), 0);
    d->SetFileName(Name(path));
    d->SetOpenMode(mode);
    return d;
  }

  // The file at path (dated `when` before each open when given) opens and
  // takes a word; a process that ends between the file's flush and the
  // record's cut leaves the record whole (an earlier release: its journal
  // beside the file), and the next open puts the file back.
  void OpenEditRecover(const std::string& path, int64_t when = 0, bool earlier = false) {
    SCOPED_TRACE(earlier ? "an earlier release's journal" : "the record");
    OpenEditDie(path, when, earlier);
    ExpectPutBack(path, when);
  }

  // The first half of OpenEditRecover: the process that ends in its edit.
  void OpenEditDie(const std::string& path, int64_t when = 0, bool earlier = false) {
    if (when) Date(path, when);
    {
      auto d = Open(path);
      ASSERT_EQ(1, d->DicOpen()) << dGetLastError();
      EXPECT_EQ(1, Has(*d, first_));
      ASSERT_EQ(1, d->AppendWord(second_.get(), PlainMode(), nullptr, 0)) << dGetLastError();
      ASSERT_EQ(1, d->DicClose());
    }
    if (when) Date(path, when);
    const pid_t pid = fork();
    if (pid == 0) {
      auto d = Open(path);
      if (!d->DicOpen()) _exit(1);
      files_.Crash(FileOp::kFsync, 2, false, 0);
      d->AppendWord(third_.get(), PlainMode(), nullptr, 0);
      _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(RecordHolds(path));
    if (earlier) {
      ASSERT_TRUE(MoveRecordBeside(path));
    }
  }

  // The second half: the next open puts the file back, and it takes the word.
  void ExpectPutBack(const std::string& path, int64_t when = 0) {
    if (when) Date(path, when);
    auto d = Open(path);
    ASSERT_EQ(1, d->DicOpen()) << dGetLastError();
    EXPECT_FALSE(RecordHolds(path));
    EXPECT_NE(0, ::access((path + "-journal").c_str(), F_OK));
    EXPECT_EQ(1, Has(*d, first_));
    EXPECT_EQ(1, Has(*d, second_));
    EXPECT_EQ(0, Has(*d, third_));
    EXPECT_EQ(1, d->AppendWord(third_.get(), PlainMode(), nullptr, 0));
    EXPECT_EQ(1, Has(*d, third_));
  }

  LocalFiles files_;
  const Word first_{"\xB1\xB2", u"\x4E00"}, second_{"\xB6\xB7", u"\x4E01"}, third_{"\xCA\xCB", u"\x4E02"};
};

TEST_F(WideStatusTest, DatedPast2038) {
  const std::string path = Path("u.dic");
  Make(path);
  OpenEditRecover(path, k2040);
  Make(Path("e.dic"));
  OpenEditRecover(Path("e.dic"), k2040, true);
}

// In the directory QIRO_WIDE_DIR when given (else this test's own), the step
// QIRO_WIDE_STEP: "make" the dictionary, "use" it, or both.
TEST_F(WideStatusTest, FileNumberOfTheFile) {
  const char* dir = std::getenv("QIRO_WIDE_DIR");
  const char* step = std::getenv("QIRO_WIDE_STEP");
  const std::string path = dir ? std::string(dir) + "/u.dic" : Path("u.dic");
  const std::string earlier = dir ? std::string(dir) + "/e.dic" : Path("e.dic");
  const std::string s = step ? step : "";
  if (s != "use") {
    Make(path);
    Make(earlier);
  }
  if (s == "make") return;
  OpenEditRecover(path);
  OpenEditRecover(earlier, 0, true);
}

// In the directory QIRO_REMOUNT_DIR when given (else this test's own), the
// step QIRO_REMOUNT_STEP: "die" makes the dictionary and ends a process in
// the middle of an edit, "recover" opens it and finds it put back, or both.
// The test widestatus.remount runs the steps on an ext4 image mounted again,
// between them, from another loop device: the file then has another device
// number.
TEST_F(WideStatusTest, PutBackAfterARemount) {
  const char* dir = std::getenv("QIRO_REMOUNT_DIR");
  const char* step = std::getenv("QIRO_REMOUNT_STEP");
  const std::string path = dir ? std::string(dir) + "/u.dic" : Path("u.dic");
  const std::string earlier = dir ? std::string(dir) + "/e.dic" : Path("e.dic");
  const std::string s = step ? step : "";
  if (s != "recover") {
    Make(path);
    OpenEditDie(path);
    Make(earlier);
    OpenEditDie(earlier, 0, true);
  }
  if (s != "die") {
    ExpectPutBack(path);
    ExpectPutBack(earlier);
  }
}

}  // namespace
}  // namespace qiro_test
