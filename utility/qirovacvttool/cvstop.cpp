#include "cvstop.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "cvcmn.h"

namespace QIROVA_CVCMN {

namespace {

const int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE,
                            SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

bool g_held = false;
sigset_t g_stops;      // the stop signals held (those not ignored at the start)
sigset_t g_startMask;  // the mask the run started with
std::vector<std::string> g_dirs;

// The held stop signal that waits, 0 when none does.
int PendingStop() {
  if (!g_held) return 0;
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (int sig : kStopSignals) {
    if (sigismember(&g_stops, sig) == 1 && sigismember(&pending, sig) == 1) return sig;
  }
  return 0;
}

bool IsMkdtempName(const char* name, const char* prefix) {
  const size_t n = strlen(prefix);
  if (strncmp(name, prefix, n) != 0 || strlen(name) != n + 6) return false;
  for (const char* c = name + n; *c; ++c) {
    if (!(*c >= 'A' && *c <= 'Z') && !(*c >= 'a' && *c <= 'z') && !(*c >= '0' && *c <= '9')) {
      return false;
    }
  }
  return true;
}

}  // namespace

void HoldStopSignals() {
  sigemptyset(&g_stops);
  for (int sig : kStopSignals) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&g_stops, sig);
  }
  if (sigprocmask(SIG_BLOCK, &g_stops, &g_startMask) == 0) g_held = true;
}

void ReleaseStopSignals() {
  if (g_held) sigprocmask(SIG_SETMASK, &g_startMask, nullptr);
}

void RemoveOnStop(const std::string& dir) { g_dirs.push_back(dir); }

void ForgetOnStop(const std::string& dir) {
  auto at = std::find(g_dirs.rbegin(), g_dirs.rend(), dir);
  if (at != g_dirs.rend()) g_dirs.erase(std::next(at).base());
}

void StopIfAsked() {
  const int sig = PendingStop();
  if (!sig) return;
  for (auto d = g_dirs.rbegin(); d != g_dirs.rend(); ++d) {
    CCvError own;
    RemoveDirectory(d->c_str(), true, own);
  }
  g_dirs.clear();
  fflush(nullptr);
  // The signal's own action (the process ends) is taken as the mask opens.
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  _exit(128 + sig);
}

pid_t WaitForChild(pid_t pid, int* status) {
  for (;;) {
    const pid_t w = waitpid(pid, status, g_held ? WNOHANG : 0);
    if (w < 0 && errno == EINTR) continue;
    if (w != 0) return w;
    if (const int sig = PendingStop()) {
      kill(pid, sig);
      pid_t r;
      do {
        r = waitpid(pid, status, 0);
      } while (r < 0 && errno == EINTR);
      StopIfAsked();
      return r;
    }
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

void RemoveLeftovers(const char* dir, const char* prefix) {
  DIR* d = Px().opendir(dir);
  if (!d) return;
  std::vector<std::string> found;
  while (struct dirent* ent = readdir(d)) {
    if (!IsMkdtempName(ent->d_name, prefix)) continue;
    struct stat st;
    if (Px().fstatat(dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == geteuid()) {
      found.push_back(ent->d_name);
    }
  }
  closedir(d);
  for (const std::string& name : found) {
    _EXMEM_::CExpandMem path;
    CCvError own;
    if (PathCatMem(path, dir, name.c_str())) RemoveDirectory(path.buf(), true, own);
  }
}

}  // namespace QIROVA_CVCMN
