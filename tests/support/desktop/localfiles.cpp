/*
 * Puts a counting wrapper in front of the calls of the POSIX table, so that a test can fail a
 * call, run code before it or end the process at it. Making a LocalFiles swaps kTable in; each
 * wrapper asks Enter, which counts the call and applies what was armed, then goes on to the
 * earlier table through g_next. The wrappers are plain functions that find their object in
 * g_local, so one LocalFiles lives at a time. Flushes of a watched directory also refresh a mirror
 * of hard links, which CutPower restores. ShiftedDevice stacks a table of its own in the same way.
 */
#include "localfiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <type_traits>

namespace qiro_test {
namespace {

LocalFiles* g_local = nullptr;

// The table that was in use before, which the calls go on to.
const NSIO_POSIX* g_next = nullptr;
const NSIO_POSIX& Next() { return *g_next; }

bool In(FileOp op) { return g_local && g_local->Enter(op); }

// Each call of the POSIX table by name, and the kind it is counted under.
struct CallKind {
  std::string_view call;
  FileOp op;
};
// FileOpName takes the first row of a kind, so where calls share one the row order picks the name:
// kFcntl is "fcntl", not "fcntl_flags".
constexpr CallKind kKinds[] = {
    {"open", FileOp::kOpen},         {"creat", FileOp::kCreat},   {"read", FileOp::kRead},
    {"write", FileOp::kWrite},       {"pread", FileOp::kPread},   {"pwrite", FileOp::kPwrite},
    {"lseek", FileOp::kLseek},       {"ftruncate", FileOp::kFtruncate}, {"fsync", FileOp::kFsync},
    {"close", FileOp::kClose},       {"fcntl", FileOp::kFcntl},   {"fcntl_flags", FileOp::kFcntl},
    {"fstat", FileOp::kFstat},
    {"stat", FileOp::kStat},         {"lstat", FileOp::kLstat},   {"unlink", FileOp::kUnlink},
    {"rename", FileOp::kRename},     {"rename_noreplace", FileOp::kRename},
    {"statx", FileOp::kStatx},       {"link", FileOp::kLink},     {"openat", FileOp::kOpenat},
    {"renameat", FileOp::kRename},   {"renameat_noreplace", FileOp::kRename},
    {"statvfs", FileOp::kStatvfs},   {"syncfs", FileOp::kSyncfs},
    {"fstatat", FileOp::kFstatat},   {"readlinkat", FileOp::kReadlinkat},
    {"fgetxattr", FileOp::kFgetxattr},
    {"unlinkat", FileOp::kUnlinkat}, {"mkdir", FileOp::kMkdir},
    {"mkdtemp", FileOp::kMkdtemp},   {"rmdir", FileOp::kRmdir},   {"opendir", FileOp::kOpendir},
    {"fdopendir", FileOp::kOpendir}, {"getdents64", FileOp::kGetdents},
    {"fchown", FileOp::kFchown},     {"chown", FileOp::kFchown},
    {"fchmod", FileOp::kFchmod},     {"chmod", FileOp::kFchmod},  {"setfsuid", FileOp::kSetfsuid},
    {"setfsgid", FileOp::kSetfsgid}, {"setgroups", FileOp::kSetgroups},
};
constexpr FileOp KindOf(std::string_view call) {
  for (const CallKind& k : kKinds)
    if (k.call == call) return k.op;
  return FileOp::kCount;
}
#define QIRO_KIND_CHECK(name, result, params) \
  static_assert(KindOf(#name) != FileOp::kCount, "no kind counts the call " #name);
// A call of the table without a row in kKinds stops the build here; its wrapper would otherwise
// index calls_ with kCount, one past the end.
NSIO_POSIX_CALLS(QIRO_KIND_CHECK)
#undef QIRO_KIND_CHECK

// The wrapper of one call: counted under op, failed, ended or torn where the
// test says, else passed on to the same call of the table before.
template <FileOp op, auto member, class F>
struct Counted;
template <FileOp op, auto member, class R, class... A>
struct Counted<op, member, R (*)(A...)> {
  static R Call(A... a) {
    // Enter has already set errno when the call is to fail, so only the result is made up here:
    // null for calls that answer a pointer, -1 for the rest.
    if (In(op)) {
      if constexpr (std::is_pointer_v<R>) return nullptr;
      else return R(-1);
    }
    if constexpr (IsWrite(op)) {
      if (g_local && g_local->TornWrite(op, a...)) return R(-1);
    }
    const R r = (Next().*member)(a...);
    if constexpr (op == FileOp::kFsync) {
      if (r == 0 && g_local) g_local->Flushed(a...);
    }
    return r;
  }
};

#define QIRO_COUNTED_ENTRY(name, result, params) \
  .name = &Counted<KindOf(#name), &NSIO_POSIX::name, decltype(NSIO_POSIX::name)>::Call,
const NSIO_POSIX kTable = {NSIO_POSIX_CALLS(QIRO_COUNTED_ENTRY)};
#undef QIRO_COUNTED_ENTRY

}  // namespace

const char* FileOpName(FileOp op) {
  for (const CallKind& k : kKinds)
    if (k.op == op) return k.call.data();
  return "?";  // kCount
}

std::string CrashPoint::Name() const {
  return std::string(FileOpName(op)) + " " + std::to_string(nth) + (torn ? " torn" : "");
}

// With torn set, two writes and one close give five points: write 1, write 1 torn, write 2, write
// 2 torn, close 1.
std::vector<CrashPoint> CrashPoints(const std::vector<std::pair<FileOp, int>>& calls, bool torn) {
  std::vector<CrashPoint> out;
  for (const auto& [op, count] : calls) {
    for (int n = 1; n <= count; ++n) {
      out.push_back({op, n, false});
      if (torn && IsWrite(op)) out.push_back({op, n, true});
    }
  }
  return out;
}

LocalFiles::LocalFiles() {
  g_local = this;
  // Taken before kTable goes in; taken later it would name the wrappers themselves, and each would
  // call itself without end.
  g_next = &Nsio_Posix();
  previous_ = Nsio_SetPosix(&kTable);
}

LocalFiles::~LocalFiles() {
  Nsio_SetPosix(previous_);
  g_local = nullptr;
}

void LocalFiles::Fail(FileOp op, int nth, int err, bool onward) {
  failOp_ = op;
  // Calls are numbered from the object's start, so nth is added to those already made: after 3
  // calls, nth 2 fails call 5 alone. With nth 0 the bound is 3 and onward_ is set, so every later
  // call fails.
  failAt_ = calls_[int(op)] + nth;
  failErrno_ = err;
  onward_ = onward || nth == 0;
}

void LocalFiles::Clear() {
  // kCount means nothing is armed, as no call is entered under it. The counts themselves go on.
  failOp_ = FileOp::kCount;
  crashOp_ = FileOp::kCount;
}

void LocalFiles::Crash(FileOp op, int nth, bool torn, int code) {
  crashOp_ = op;
  crashAt_ = calls_[int(op)] + nth;
  torn_ = torn;
  code_ = code;
}

namespace {
// Whether a count, failure or crash asked for under `kind` takes a call of op:
// kWrite takes every write, positioned or not.
bool Takes(FileOp kind, FileOp op) { return kind == op || (kind == FileOp::kWrite && op == FileOp::kPwrite); }
}  // namespace

void LocalFiles::At(FileOp op, int nth, std::function<void()> run) {
  atOp_ = op;
  atAt_ = calls_[int(op)] + nth;
  at_ = std::move(run);
}

namespace {

// The regular files dir names.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    struct stat st;
    if (::lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(e->d_name);
  }
  ::closedir(d);
  return out;
}

// Makes `to` name exactly the regular files `from` names.
void Mirror(const std::string& from, const std::string& to) {
  // The old links go first, since link fails on a name that exists. A hard link keeps its file
  // alive, so one removed or replaced on the other side can still be put back.
  for (const std::string& n : Names(to)) ::unlink((to + "/" + n).c_str());
  for (const std::string& n : Names(from)) {
    // A name missing from the mirror would make a later cut lose a file the test thinks lasting.
    if (::link((from + "/" + n).c_str(), (to + "/" + n).c_str()) != 0) std::abort();
  }
}

}  // namespace

void LocalFiles::WatchNames(const std::string& dir) {
  watched_ = dir;
  ::mkdir((dir + "/.durable").c_str(), 0700);
  Mirror(dir, dir + "/.durable");
}

// If a was there at the last flush, and since then b was made and a removed, the cut brings a back
// and drops b.
void LocalFiles::CutPower() { Mirror(watched_ + "/.durable", watched_); }

void LocalFiles::Flushed(int fd) {
  struct stat open, dir;
  // Device and inode tell the watched directory whatever path it was opened by; a flush of
  // anything else leaves the mirror alone.
  if (watched_.empty() || ::fstat(fd, &open) != 0 || !S_ISDIR(open.st_mode) ||
      ::stat(watched_.c_str(), &dir) != 0 || open.st_dev != dir.st_dev || open.st_ino != dir.st_ino)
    return;
  Mirror(watched_, watched_ + "/.durable");
}

bool LocalFiles::Enter(FileOp op) {
  ++calls_[int(op)];
  if (Takes(atOp_, op) && calls_[int(atOp_)] == atAt_) {
    // Disarmed and moved out before it runs, so that calls made inside run do not start it again
    // and run may arm the next one.
    atOp_ = FileOp::kCount;
    std::function<void()> run = std::move(at_);
    run();
  }
  if (op == FileOp::kPwrite) ++calls_[int(FileOp::kWrite)];
  // A torn write is let past, because TornWrite still has to write its half. Ending the process
  // comes before failing when both are set for one call.
  if (Takes(crashOp_, op) && calls_[int(crashOp_)] == crashAt_ && !(torn_ && IsWrite(op))) _exit(code_);
  if (!Takes(failOp_, op)) return false;
  const int n = calls_[int(failOp_)];
  if (onward_ ? n < failAt_ : n != failAt_) return false;
  errno = failErrno_;
  return true;
}

bool LocalFiles::TornWrite(FileOp op, int fd, const void* buf, size_t n, off_t offset) {
  if (!Takes(crashOp_, op) || !torn_ || calls_[int(crashOp_)] != crashAt_) return false;
  if (op == FileOp::kPwrite) {
    // Half is rounded down, so 7 bytes leave 3 and a single byte leaves none. Going through Next
    // keeps this write out of the counts.
    Next().pwrite(fd, buf, n / 2, offset);
  } else {
    Next().write(fd, buf, n / 2);
  }
  _exit(code_);
}

namespace {

const NSIO_POSIX* g_unshifted = nullptr;
unsigned g_shift = 0;

// The status a call fills in, moved to the other device number; other
// parameters are left alone.
template <class T>
void Shift(T) {}
void Shift(struct stat* st) { st->st_dev += g_shift; }
void Shift(struct statx* sx) { sx->stx_dev_minor += g_shift; }

// A status call of the table before, its answer moved when it succeeds.
template <auto member, class F>
struct Shifted;
template <auto member, class... A>
struct Shifted<member, int (*)(A...)> {
  static int Call(A... a) {
    const int r = (g_unshifted->*member)(a...);
    // Each argument is offered to Shift, where overloading picks out the status pointer. A failed
    // call has filled in no status to move.
    if (r == 0) (Shift(a), ...);
    return r;
  }
};
#define QIRO_SHIFTED(name) Shifted<&NSIO_POSIX::name, decltype(NSIO_POSIX::name)>::Call

NSIO_POSIX g_shifted;

}  // namespace

ShiftedDevice::ShiftedDevice(unsigned shift) {
  g_unshifted = &Nsio_Posix();
  g_shift = shift;
  g_shifted = *g_unshifted;
  g_shifted.stat = QIRO_SHIFTED(stat);
  g_shifted.lstat = QIRO_SHIFTED(lstat);
  g_shifted.fstat = QIRO_SHIFTED(fstat);
  g_shifted.fstatat = QIRO_SHIFTED(fstatat);
  g_shifted.statx = QIRO_SHIFTED(statx);
  previous_ = Nsio_SetPosix(&g_shifted);
}

ShiftedDevice::~ShiftedDevice() { Nsio_SetPosix(previous_); }

}  // namespace qiro_test
