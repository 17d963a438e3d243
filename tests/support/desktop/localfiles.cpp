#include "localfiles.h"

#include <unistd.h>

namespace qiro_test {
namespace {

LocalFiles* g_local = nullptr;

// The table that was in use before, which the calls go on to.
const NSIO_POSIX* g_next = nullptr;
const NSIO_POSIX& Next() { return *g_next; }

bool In(FileOp op) { return g_local && g_local->Enter(op); }

int Open(const char* p, int f, mode_t m) { return In(FileOp::kOpen) ? -1 : Next().open(p, f, m); }
int Creat(const char* p, mode_t m) { return In(FileOp::kCreat) ? -1 : Next().creat(p, m); }
ssize_t Read(int fd, void* b, size_t n) { return In(FileOp::kRead) ? -1 : Next().read(fd, b, n); }
ssize_t Write(int fd, const void* b, size_t n) {
  if (In(FileOp::kWrite)) return -1;
  if (g_local && g_local->TornWrite(fd, b, n)) return -1;
  return Next().write(fd, b, n);
}
off_t Lseek(int fd, off_t o, int w) { return In(FileOp::kLseek) ? -1 : Next().lseek(fd, o, w); }
int Ftruncate(int fd, off_t l) { return In(FileOp::kFtruncate) ? -1 : Next().ftruncate(fd, l); }
int Fsync(int fd) { return In(FileOp::kFsync) ? -1 : Next().fsync(fd); }
int Close(int fd) { return In(FileOp::kClose) ? -1 : Next().close(fd); }
int Fcntl(int fd, int c, struct flock* l) { return In(FileOp::kFcntl) ? -1 : Next().fcntl(fd, c, l); }
int Lstat(const char* p, struct stat* st) { return In(FileOp::kLstat) ? -1 : Next().lstat(p, st); }

int Unlink(const char* p) { return In(FileOp::kUnlink) ? -1 : Next().unlink(p); }
int Rename(const char* a, const char* b) { return In(FileOp::kRename) ? -1 : Next().rename(a, b); }
int RenameNoReplace(const char* a, const char* b) {
  return In(FileOp::kRename) ? -1 : Next().rename_noreplace(a, b);
}

const NSIO_POSIX kTable = {&Open, &Creat, &Read, &Write, &Lseek, &Ftruncate, &Fsync,
                           &Close, &Fcntl, &Lstat, &Unlink, &Rename, &RenameNoReplace};

}  // namespace

std::string CrashPoint::Name() const {
  return std::to_string(int(op)) + " " + std::to_string(nth) + (torn ? " torn" : "");
}

std::vector<CrashPoint> CrashPoints(const std::vector<std::pair<FileOp, int>>& calls) {
  std::vector<CrashPoint> out;
  for (const auto& [op, count] : calls) {
    for (int n = 1; n <= count; ++n) {
      out.push_back({op, n, false});
      if (op == FileOp::kWrite) out.push_back({op, n, true});
    }
  }
  return out;
}

LocalFiles::LocalFiles() {
  g_local = this;
  g_next = &Nsio_Posix();
  previous_ = Nsio_SetPosix(&kTable);
}

LocalFiles::~LocalFiles() {
  Nsio_SetPosix(previous_);
  g_local = nullptr;
}

void LocalFiles::Fail(FileOp op, int nth, int err, bool onward) {
  failOp_ = op;
  failAt_ = calls_[int(op)] + nth;
  failErrno_ = err;
  onward_ = onward || nth == 0;
}

void LocalFiles::Clear() {
  failOp_ = FileOp::kCount;
  crashOp_ = FileOp::kCount;
}

void LocalFiles::Crash(FileOp op, int nth, bool torn, int code) {
  crashOp_ = op;
  crashAt_ = calls_[int(op)] + nth;
  torn_ = torn;
  code_ = code;
}

bool LocalFiles::Enter(FileOp op) {
  const int n = ++calls_[int(op)];
  if (op == crashOp_ && n == crashAt_ && !(torn_ && op == FileOp::kWrite)) _exit(code_);
  if (op != failOp_ || (onward_ ? n < failAt_ : n != failAt_)) return false;
  errno = failErrno_;
  return true;
}

bool LocalFiles::TornWrite(int fd, const void* buf, size_t n) {
  if (crashOp_ != FileOp::kWrite || !torn_ || calls_[int(FileOp::kWrite)] != crashAt_) return false;
  Next().write(fd, buf, n / 2);
  _exit(code_);
}

}  // namespace qiro_test
