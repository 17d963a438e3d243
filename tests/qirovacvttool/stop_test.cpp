// A run asked to stop: signals held until a safe point, taken at once inside
// a call that never returns, a program waited for that does not end, and what
// the stop removes, also when its file calls fail. Each case runs in a child
// process, which the stop ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "alicestree.h"
#include "cvcmn.h"
#include "cvstop.h"
#include "cvtenv.h"
#include "localfiles.h"
#include "tempdir.h"

using namespace QIROVA_CVCMN;
using cvt_test::Names;
using qiro_test::FileOp;
using qiro_test::ReadFile;
using qiro_test::TempDir;
using qiro_test::WriteFile;

namespace {

const int kLimitSeconds = 20;

double Since(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

// Runs body in a child process, in a process group of its own; once body
// writes a byte to the descriptor it gets, meanwhile runs with the child's
// pid. How the child ended ("signal TERM", "exit 0"), or "running" when it
// had not ended within the limit. Whatever is left of its group is killed.
std::string RunChild(const std::function<void(int ready)>& body,
                     const std::function<void(pid_t)>& meanwhile = nullptr) {
  int p[2];
  if (pipe(p) != 0) return "no pipe";
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    close(p[0]);
    body(p[1]);
    _exit(0);
  }
  setpgid(pid, pid);
  close(p[1]);
  char c;
  if (meanwhile && read(p[0], &c, 1) == 1) meanwhile(pid);
  close(p[0]);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  int status = 0;
  bool ended = true;
  while (ended && waitpid(pid, &status, WNOHANG) == 0) {
    ended = Since(start) <= kLimitSeconds;
    usleep(10000);
  }
  kill(-pid, SIGKILL);
  if (!ended) {
    waitpid(pid, &status, 0);
    return "running";
  }
  if (WIFSIGNALED(status)) return std::string("signal ") + sigabbrev_np(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

void Ready(int fd) {
  if (write(fd, "r", 1) != 1) _exit(90);
}

// A directory a run made: files, a directory two levels deep and a link
// to a file outside it, which a stop removes but never follows.
void MakeTree(const TempDir& t, const std::string& dir) {
  ASSERT_TRUE(WriteFile(t / dir + "/a", "a"));
  ASSERT_TRUE(WriteFile(t / dir + "/sub/b", "b"));
  ASSERT_TRUE(WriteFile(t / dir + "/sub/deep/c", "c"));
  ASSERT_TRUE(WriteFile(t / "outside", "kept"));
  ASSERT_EQ(symlink((t / "outside").c_str(), (t / dir + "/link").c_str()), 0);
}
const char kWholeTree[] = "a link sub sub/b sub/deep sub/deep/c";

// Inside a call that never returns, the signal ends the run by itself: what
// the run made is removed, a directory it found only emptied, one it is done
// with kept, and nothing outside is followed into.
TEST(Stop, AtOnceInsideACallThatNeverReturns) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir t;
    MakeTree(t, "made");
    ASSERT_TRUE(WriteFile(t / "found/x", "x"));
    ASSERT_TRUE(WriteFile(t / "done/y", "y"));
    auto body = [&](int ready) {
      HoldStopSignals();
      RemoveOnStop(t / "made");
      EmptyOnStop(t / "found");
      RemoveOnStop(t / "done");
      RemoveOnStop(t / "never-made");
      ForgetOnStop(t / "done");
      CStopAtOnce atOnce;
      Ready(ready);
      for (;;) pause();
    };
    EXPECT_EQ(RunChild(body, [&](pid_t pid) { kill(pid, sig); }), std::string("signal ") + sigabbrev_np(sig));
    EXPECT_EQ(Names(t / "made"), "<gone>") << sig;
    EXPECT_EQ(Names(t / "found"), "") << sig;
    EXPECT_EQ(Names(t / "done"), "y") << sig;
    EXPECT_EQ(ReadFile(t / "outside"), "kept") << sig;
  }
}

// A message to a terminal or pipe that takes nothing more: the signal ends
// the run there.
TEST(Stop, AtOnceInAStalledOutput) {
  TempDir t;
  ASSERT_TRUE(WriteFile(t / "made/f", "f"));
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  auto body = [&](int ready) {
    HoldStopSignals();
    RemoveOnStop(t / "made");
    char block[4096] = {};
    fcntl(p[1], F_SETFL, O_NONBLOCK);
    while (write(p[1], block, sizeof block) > 0) {
    }
    fcntl(p[1], F_SETFL, 0);
    dup2(p[1], 2);
    Ready(ready);
    fPrintfL(stderr, "line\n");
  };
  EXPECT_EQ(RunChild(body, [](pid_t pid) { kill(pid, SIGINT); }), "signal INT");
  EXPECT_EQ(Names(t / "made"), "<gone>");
  close(p[0]);
  close(p[1]);
}

// Elsewhere the signal waits for a safe point (StopIfAsked, the start of a
// CStopAtOnce); one the run was started ignoring stays ignored; a child made
// to run another program gets the signals back as the run got them, so its
// own stop removes nothing of the run's.
TEST(Stop, HeldUntilASafePoint) {
  struct Case {
    const char* name;
    int ignored;  // a signal ignored before the run starts
    std::function<void()> then;
    std::string ended;
    std::string made;
  } cases[] = {
      {"safe point", 0, [] { StopIfAsked(); }, "signal TERM", "<gone>"},
      {"at once", 0, [] { CStopAtOnce atOnce; }, "signal TERM", "<gone>"},
      {"ignored", SIGTERM, [] { StopIfAsked(); CStopAtOnce atOnce; kill(getpid(), SIGTERM); }, "exit 0", "f"},
      {"released", 0, [] { ReleaseStopSignals(); }, "signal TERM", "f"},
  };
  for (const Case& c : cases) {
    TempDir t;
    ASSERT_TRUE(WriteFile(t / "made/f", "f"));
    auto body = [&](int) {
      if (c.ignored) signal(c.ignored, SIG_IGN);
      HoldStopSignals();
      RemoveOnStop(t / "made");
      kill(getpid(), SIGTERM);
      WriteFile(t / "went-on", "");
      c.then();
      WriteFile(t / "after", "");
    };
    EXPECT_EQ(RunChild(body), c.ended) << c.name;
    EXPECT_EQ(access((t / "went-on").c_str(), F_OK), 0) << c.name;
    EXPECT_EQ(access((t / "after").c_str(), F_OK) == 0, c.ended == "exit 0") << c.name;
    EXPECT_EQ(Names(t / "made"), c.made) << c.name;
  }
}

// A program the run waits for gets the signal; one that ignores it is killed
// a few seconds later, and the run then stops.
TEST(Stop, ProgramThatDoesNotEndIsKilled) {
  for (bool ignores : {false, true}) {
    TempDir t;
    ASSERT_TRUE(WriteFile(t / "made/f", "f"));
    auto body = [&](int) {
      HoldStopSignals();
      RemoveOnStop(t / "made");
      int p[2];
      if (pipe(p) != 0) _exit(91);
      const pid_t program = fork();
      if (program == 0) {
        ReleaseStopSignals();
        if (ignores) signal(SIGTERM, SIG_IGN);
        Ready(p[1]);
        for (;;) pause();
      }
      char c;
      if (read(p[0], &c, 1) != 1) _exit(92);
      kill(getpid(), SIGTERM);
      int status;
      WaitForChild(program, &status);
      _exit(93);  // not reached: the run stops once the program has ended
    };
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    EXPECT_EQ(RunChild(body), "signal TERM") << ignores;
    EXPECT_LT(Since(start), kLimitSeconds) << ignores;
    EXPECT_EQ(Names(t / "made"), "<gone>") << ignores;
  }
}

// Each file call of the removal failed, every time or once: the run still
// ends by its signal, and what could not be removed stays, never more.
TEST(Stop, RemovalWithFailedCalls) {
  struct Case {
    FileOp op;
    int nth;  // 0: every call
    std::string left;
  } cases[] = {
      {FileOp::kCount, 0, "<gone>"},
      {FileOp::kOpen, 0, kWholeTree},
      {FileOp::kLseek, 0, kWholeTree},
      {FileOp::kGetdents, 0, kWholeTree},
      {FileOp::kUnlinkat, 0, kWholeTree},
      {FileOp::kOpenat, 0, "sub sub/b sub/deep sub/deep/c"},
      {FileOp::kRmdir, 0, ""},
      {FileOp::kUnlinkat, 1, "<gone>"},  // the next pass removes it
      {FileOp::kOpenat, 1, "<gone>"},
      // A directory that cannot be judged is not emptied: the tree, or a
      // directory in it until the next pass.
      {FileOp::kFstat, 0, kWholeTree},
      {FileOp::kFstat, 1, kWholeTree},
      {FileOp::kFstat, 2, "<gone>"},
  };
  for (const Case& c : cases) {
    const std::string name = qiro_test::FileOpName(c.op) + std::string(" ") + std::to_string(c.nth);
    TempDir t;
    MakeTree(t, "made");
    auto body = [&](int) {
      qiro_test::LocalFiles files;
      if (c.op != FileOp::kCount) files.Fail(c.op, c.nth);
      HoldStopSignals();
      RemoveOnStop(t / "made");
      kill(getpid(), SIGTERM);
      StopIfAsked();
    };
    EXPECT_EQ(RunChild(body), "signal TERM") << name;
    EXPECT_EQ(Names(t / "made"), c.left) << name;
    EXPECT_EQ(ReadFile(t / "outside"), "kept") << name;
  }
}

// A stop empties a user's target directory for him: what he could remove
// himself goes (his files and directories, the run's files, a file of
// another's in his directory), a directory of another user's or root's that
// he moved in while the run was converting stays with all it holds, each
// named once, whether the stop comes inside a call that never returns or at
// a safe point, the directory made by the run or found. A line that cannot
// be written leaves the same.
TEST(Stop, RemovesForTheUserOnlyWhatHeCould) {
  if (geteuid() != 0) GTEST_SKIP() << "other users' files need root";
  struct Case {
    const char* name;
    bool atOnce, made;
    FileOp failed;
  } cases[] = {
      {"inside a call, made by the run", true, true, FileOp::kCount},
      {"at a safe point, found", false, false, FileOp::kCount},
      {"no line written", true, true, FileOp::kWrite},
  };
  for (const Case& c : cases) {
    TempDir t;
    ASSERT_EQ(chmod(t.path().c_str(), 0755), 0);
    const std::string target = t / "target", home = t / "home";
    cvt_test::OwnedDir(home, cvt_test::kAlice, 0700);
    cvt_test::MakeAlicesTree(target, home + "/proj");
    auto body = [&](int ready) {
      const int err = open((t / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || dup2(err, 2) != 2) _exit(94);
      qiro_test::LocalFiles files;
      if (c.failed != FileOp::kCount) files.Fail(c.failed);
      HoldStopSignals();
      if (c.made) {
        RemoveOnStop(target, cvt_test::kAlice);
      } else {
        EmptyOnStop(target, cvt_test::kAlice);
      }
      if (c.atOnce) {
        CStopAtOnce atOnce;
        Ready(ready);
        for (;;) pause();
      }
      Ready(ready);
      for (;;) {
        StopIfAsked();
        usleep(1000);
      }
    };
    // alice moves her directory in while the run waits.
    auto meanwhile = [&](pid_t pid) {
      EXPECT_TRUE(cvt_test::MoveAsAlice(home + "/proj", target + "/proj")) << c.name;
      kill(pid, SIGTERM);
    };
    EXPECT_EQ(RunChild(body, meanwhile), "signal TERM") << c.name;
    EXPECT_EQ(Names(target), cvt_test::kLeftForAlice) << c.name;
    const std::string err = ReadFile(t / "err");
    if (c.failed == FileOp::kWrite) {
      EXPECT_EQ(err, "") << c.name;
    } else {
      EXPECT_TRUE(cvt_test::NamesKept(err, cvt_test::KeptOfAlices(target))) << c.name << ": " << err;
    }
  }
}

}  // namespace
