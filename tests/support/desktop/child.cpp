/*
 * Forks children that run a test's callbacks and report back by exit status. InChild is the base:
 * InChildWithin adds an alarm to it, and EachNotPlainAt runs its body through that. HeldInChild
 * instead keeps its child alive between two pipes, one to report and one to wait on, until
 * Release() closes the second.
 */
#include "child.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace qiro_test {
namespace {

// Exit status of a child that ended, or -1.
int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Failed assertions of the running test so far (0 outside a test).
int FailedParts() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return 0;
  int n = 0;
  for (int i = 0; i < test->result()->total_part_count(); ++i) n += test->result()->GetTestPartResult(i).failed();
  return n;
}

}  // namespace

int InChild(const std::function<int()>& body) {
  // Buffered output is flushed before the fork, or both processes would print it.
  std::fflush(nullptr);
  const int failedBefore = FailedParts();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int r = body();
    std::fflush(nullptr);
    // Only the child's own failures count: the parent's before it are its own.
    _exit(FailedParts() > failedBefore ? 1 : r);
  }
  return Wait(pid);
}

int InChildWithin(unsigned seconds, const std::function<int()>& body) {
  return InChild([&] {
    alarm(seconds);
    const int r = body();
    alarm(0);
    return r;
  });
}

void EachNotPlainAt(const std::string& path, const std::function<int(NotPlain)>& body) {
  for (NotPlain what : kEveryNotPlain) {
    SCOPED_TRACE(NotPlainName(what));
    if (!PutNotPlain(path, what)) {
      EXPECT_EQ(what, NotPlain::kDevice) << "cannot be made";
      continue;  // not as root
    }
    EXPECT_EQ(0, InChildWithin(1, [&] { return body(what); }));
  }
}

HeldInChild::HeldInChild(const std::function<bool()>& hold, const std::function<void()>& letGo) {
  int ready[2], release[2];
  if (pipe(ready) != 0) return;
  if (pipe(release) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    // The child must drop its own copy of the write end, or its read would not end when the parent
    // closes the other.
    close(release[1]);
    char answer = hold() ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(2);
    char go;
    if (read(release[0], &go, 1) < 0) _exit(3);
    letGo();
    _exit(0);
  }
  // With this end closed here, a child that dies early ends the read below and held_ stays false.
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char answer = 0;
  held_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
}

int HeldInChild::Release() {
  if (release_ >= 0) {
    close(release_);  // the child's read returns
    release_ = -1;
  }
  if (pid_ <= 0) return -1;
  int r = Wait(pid_);
  // Marks the child as reaped, so the destructor does not wait again after an explicit Release().
  pid_ = -1;
  return r;
}

HeldInChild::~HeldInChild() { Release(); }

}  // namespace qiro_test
