#include "cvstop.h"

#include <dirent.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "cvcmn.h"
#include "cvcnv.h"
#include "cvtmsg.h"

namespace QIROVA_CVCMN {

namespace {

const int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE,
                            SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

// How long a program the run waits for may take to end by the signal passed
// on to it before it is killed.
const int kChildGraceMs = 3000;
// How deep a stop empties the directories below one it removes.
const int kRemoveDepth = 16;

struct OnStop {
  std::string path;
  bool self;  // the directory goes too, not only what it holds
  long who;   // the user it is emptied for (EmptiedFor)
};

bool g_held = false;
sigset_t g_stops;      // the stop signals held (those not ignored at the start)
sigset_t g_startMask;  // the mask the run started with
// Read by the signal handler: changed only while the stop signals are held
// in the one thread that changes it.
std::vector<OnStop> g_onStop;
// Shared with the signal handler, hence lock-free atomics.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_atOnce{0};  // CStopAtOnce objects alive
// A stop signal the handler took outside a CStopAtOnce (in a thread of the
// engine module's, which may not hold the signals): taken at the next safe point.
std::atomic<int> g_caught{0};
// The message that names a directory a stop leaves, in the locale's
// character set: made as the first entry is added, read by the handler.
std::string g_keptText;

// The stop signal that waits, 0 when none does.
int PendingStop() {
  if (!g_held) return 0;
  if (const int sig = g_caught.load()) return sig;
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (int sig : kStopSignals) {
    if (sigismember(&g_stops, sig) == 1 && sigismember(&pending, sig) == 1) return sig;
  }
  return 0;
}

bool IsDotName(const char* n) { return n[0] == '.' && (!n[1] || (n[1] == '.' && !n[2])); }

// The path of a directory a stop works in: a buffer on the stack, each
// name added while the directory below is emptied.
struct StopPath {
  char text[PATH_MAX];
  size_t size;
  // Adds "/name"; false (nothing added) where it does not fit.
  bool Add(const char* name) {
    const size_t n = strlen(name);
    if (size + 1 + n >= sizeof text) return false;
    text[size] = '/';
    memcpy(text + size + 1, name, n + 1);
    size += 1 + n;
    return true;
  }
  void Cut(size_t to) {
    size = to;
    text[size] = '\0';
  }
};

// Names a directory a stop leaves: the message and its path on standard
// error, as the emptying as the run goes does, but in one line written only
// when standard error takes it at once, so that a stalled terminal or pipe
// never keeps the process from ending.
void SayKeptNow(const char* path) {
  char line[512 + PATH_MAX];
  const size_t m = g_keptText.size(), n = strlen(path);
  if (m + n + 1 > sizeof line) return;
  memcpy(line, g_keptText.data(), m);
  memcpy(line + m, path, n);
  line[m + n] = '\n';
  struct pollfd out = {2, POLLOUT, 0};
  if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT)) (void)Px().write(2, line, m + n + 1);
}

// Removes what the directory open at dfd holds for the user who (EmptiedFor),
// and closes it. Only calls that are safe in a signal handler: names are
// read into a buffer on the stack, each is unlinked, a directory (EISDIR)
// judged on its descriptor and emptied first, down to depth levels, never
// through a link. Passes repeat until one removes nothing: what cannot be
// removed (a directory a file system is mounted on) stays, and so does what
// the rule leaves, named once (say) at path.
void EmptyAt(int dfd, int depth, long who, StopPath& path, bool say) {
  const NSIO_POSIX& px = Px();
  for (bool removed = true, first = true; removed; first = false) {
    removed = false;
    if (px.lseek(dfd, 0, SEEK_SET) != 0) break;
    alignas(8) char buf[1024];
    ssize_t n;
    while ((n = px.getdents64(dfd, buf, sizeof buf)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* ent = reinterpret_cast<const struct dirent64*>(buf + at);
        if (ent->d_reclen == 0) break;
        at += ent->d_reclen;
        const char* name = ent->d_name;
        if (IsDotName(name)) continue;
        if (px.unlinkat(dfd, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (errno != EISDIR || depth == 0) continue;
        const int sub = px.openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (sub < 0) continue;
        struct stat st;
        const bool judged = px.fstat(sub, &st) == 0;
        const long subFor = judged ? EmptiedFor(who, false, st.st_uid) : -1;
        const size_t at0 = path.size;
        const bool named = path.Add(name);
        if (subFor < 0) {
          // One that cannot be judged stays too, for a later pass.
          px.close(sub);
          if (judged && say && first && named) SayKeptNow(path.text);
        } else {
          EmptyAt(sub, depth - 1, subFor, path, say && first && named);
          if (px.unlinkat(dfd, name, AT_REMOVEDIR) == 0) removed = true;
        }
        path.Cut(at0);
      }
    }
  }
  px.close(dfd);
}

// Removes what a stop removes, the latest entry first; safe in a signal handler.
void RemoveOnStopNow() {
  for (size_t i = g_onStop.size(); i-- > 0;) {
    const OnStop& s = g_onStop[i];
    const int fd = Px().open(s.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat st;
    const bool judged = Px().fstat(fd, &st) == 0;
    if (!judged || EmptiedFor(s.who, false, st.st_uid) != s.who) {
      Px().close(fd);
      if (judged) SayKeptNow(s.path.c_str());
      continue;
    }
    // (A path that could be opened fits.)
    StopPath path;
    const size_t n = std::min(s.path.size(), sizeof path.text - 1);
    memcpy(path.text, s.path.data(), n);
    path.Cut(n);
    EmptyAt(fd, kRemoveDepth, s.who, path, true);
    if (s.self) Px().rmdir(s.path.c_str());
  }
}

// Ends the process by sig, with its default action; safe in a signal handler.
[[noreturn]] void DieBy(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  kill(getpid(), sig);  // waits while it is held, or masked in its handler
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  _exit(128 + sig);
}

extern "C" void OnStopSignal(int sig) {
  if (!g_atOnce) {
    int none = 0;
    g_caught.compare_exchange_strong(none, sig);
    return;
  }
  RemoveOnStopNow();
  DieBy(sig);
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

int ElapsedMs(const struct timespec& since) {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>((now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000);
}

void Pause20Ms() {
  struct timespec pause = {0, 20 * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

}  // namespace

void HoldStopSignals() {
  sigemptyset(&g_stops);
  for (int sig : kStopSignals) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&g_stops, sig);
  }
  if (sigprocmask(SIG_BLOCK, &g_stops, &g_startMask) != 0) return;
  g_held = true;
  // The handler acts only inside a CStopAtOnce, where the signals are let through.
  struct sigaction take {};
  take.sa_handler = OnStopSignal;
  take.sa_mask = g_stops;
  take.sa_flags = SA_RESTART;
  for (int sig : kStopSignals) {
    if (sigismember(&g_stops, sig) == 1) sigaction(sig, &take, nullptr);
  }
}

void ReleaseStopSignals() {
  if (!g_held) return;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : kStopSignals) {
    if (sigismember(&g_stops, sig) == 1) sigaction(sig, &dfl, nullptr);
  }
  sigprocmask(SIG_SETMASK, &g_startMask, nullptr);
}

namespace {

void AddOnStop(const std::string& dir, bool self, long who) {
  if (g_keptText.empty()) {
    char* text = nullptr;
    if (Cvcnv_EucToLocale(ERR_KEPTDIR, &text, nullptr, nullptr) && text) g_keptText = text;
    free(text);
  }
  g_onStop.push_back({dir, self, who == kOwnUser ? static_cast<long>(geteuid()) : who});
}

}  // namespace

void RemoveOnStop(const std::string& dir, long who) { AddOnStop(dir, true, who); }

void EmptyOnStop(const std::string& dir, long who) { AddOnStop(dir, false, who); }

void ForgetOnStop(const std::string& dir) {
  auto at = std::find_if(g_onStop.rbegin(), g_onStop.rend(), [&](const OnStop& s) { return s.path == dir; });
  if (at != g_onStop.rend()) g_onStop.erase(std::next(at).base());
}

void StopIfAsked() {
  const int sig = PendingStop();
  if (!sig) return;
  RemoveOnStopNow();
  fflush(nullptr);
  DieBy(sig);
}

CStopAtOnce::CStopAtOnce() {
  if (!g_held) return;
  StopIfAsked();
  if (g_atOnce++ == 0) sigprocmask(SIG_UNBLOCK, &g_stops, nullptr);
}

CStopAtOnce::~CStopAtOnce() {
  if (!g_held) return;
  if (g_atOnce == 1) sigprocmask(SIG_BLOCK, &g_stops, nullptr);
  --g_atOnce;
}

pid_t WaitForChild(pid_t pid, int* status) {
  for (;;) {
    const pid_t w = waitpid(pid, status, g_held ? WNOHANG : 0);
    if (w < 0 && errno == EINTR) continue;
    if (w != 0) return w;
    if (const int sig = PendingStop()) {
      kill(pid, sig);
      struct timespec since {};
      clock_gettime(CLOCK_MONOTONIC, &since);
      pid_t r;
      while ((r = waitpid(pid, status, WNOHANG)) == 0 && ElapsedMs(since) < kChildGraceMs) Pause20Ms();
      if (r == 0) {
        // A program that does not end by the signal is not waited for longer.
        kill(pid, SIGKILL);
        do {
          r = waitpid(pid, status, 0);
        } while (r < 0 && errno == EINTR);
      }
      StopIfAsked();
      return r;
    }
    Pause20Ms();
  }
}

void RemoveLeftovers(const char* dir, const char* prefix, LEFTOVER kind) {
  DIR* d = Px().opendir(dir);
  if (!d) return;
  std::vector<std::string> found;
  while (struct dirent* ent = readdir(d)) {
    if (!IsMkdtempName(ent->d_name, prefix)) continue;
    struct stat st;
    if (Px().fstatat(dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()) continue;
    if (kind == LEFT_DIRECTORIES ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && st.st_nlink == 1) {
      found.push_back(ent->d_name);
    }
  }
  for (const std::string& name : found) {
    if (kind == LEFT_FILES) {
      Px().unlinkat(dirfd(d), name.c_str(), 0);
      continue;
    }
    _EXMEM_::CExpandMem path;
    CCvError own;
    if (PathCatMem(path, dir, name.c_str())) RemoveDirectory(path.buf(), true, own);
  }
  closedir(d);
}

}  // namespace QIROVA_CVCMN
