// Running part of a test in a child process: a case that needs a fresh
// process, or a second process that holds a file while this one acts.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "tempdir.h"

namespace qiro_test {

// Runs `body` in a forked child and answers its exit status: what `body`
// returned (0-255), 1 when a GoogleTest assertion failed in the child, -1 when
// the child could not start or did not end normally.
int InChild(const std::function<int()>& body);

// InChild, with the child ended by SIGALRM when `body` has not returned within
// `seconds`: a call that waits for ever fails the test instead of hanging it.
int InChildWithin(unsigned seconds, const std::function<int()>& body);
// Puts each kind of NotPlain at path in turn (a device only where this process
// may make one) and expects 0 from `body` run in a child within a second,
// under a trace that names the kind.
void EachNotPlainAt(const std::string& path, const std::function<int(NotPlain)>& body);

// A child process that runs `hold` (true when it got what it holds), reports
// that to the parent, and keeps it until Release(); then it runs `letGo` and
// ends.
class HeldInChild {
 public:
  HeldInChild(const std::function<bool()>& hold, const std::function<void()>& letGo);
  ~HeldInChild();
  HeldInChild(const HeldInChild&) = delete;
  HeldInChild& operator=(const HeldInChild&) = delete;

  // What `hold` answered in the child (false when the child did not report).
  bool held() const { return held_; }
  // Lets the child finish; its exit status (0 when it ended normally).
  int Release();

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // write end of the pipe the child waits on
  bool held_ = false;
};

}  // namespace qiro_test
