#include "localfiles.h"

#include <unistd.h>

namespace qiro_test {
namespace {

LocalFiles* g_local = nullptr;

const NSIO_POSIX& Libc() { return Nsio_LibcPosix(); }

bool In(FileOp op) { return g_local && g_local->Enter(op); }

int Open(const char* p, int f, mode_t m) { return In(FileOp::kOpen) ? -1 : Libc().open(p, f, m); }
int Creat(const char* p, mode_t m) { return In(FileOp::kCreat) ? -1 : Libc().creat(p, m); }
ssize_t Read(int fd, void* b, size_t n) { return In(FileOp::kRead) ? -1 : Libc().read(fd, b, n); }
ssize_t Write(int fd, const void* b, size_t n) {
  if (In(FileOp::kWrite)) return -1;
  if (g_local && g_local->TornWrite(fd, b, n)) return -1;
  return Libc().write(fd, b, n);
}
off_t Lseek(int fd, off_t o, int w) { return In(FileOp::kLseek) ? -1 : Libc().lseek(fd, o, w); }
int Ftruncate(int fd, off_t l) { return In(FileOp::kFtruncate) ? -1 : Libc().ftruncate(fd, l); }
int Fsync(int fd) { return In(FileOp::kFsync) ? -1 : Libc().fsync(fd); }
int Close(int fd) { return In(FileOp::kClose) ? -1 : Libc().close(fd); }
int Fcntl(int fd, int c, struct flock* l) { return In(FileOp::kFcntl) ? -1 : Libc().fcntl(fd, c, l); }
int Lstat(const char* p, struct stat* st) { return In(FileOp::kLstat) ? -1 : Libc().lstat(p, st); }

const NSIO_POSIX kTable = {&Open, &Creat, &Read, &Write, &Lseek, &Ftruncate, &Fsync, &Close, &Fcntl, &Lstat};

}  // namespace

LocalFiles::LocalFiles() {
  g_local = this;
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
  Libc().write(fd, buf, n / 2);
  _exit(code_);
}

}  // namespace qiro_test
