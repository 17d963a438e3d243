// The C library's table of POSIX calls, and the table in use.
#include "posixio.h"

#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/fsuid.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>

namespace {

// renameat_noreplace and rename_noreplace of the table (found as
// ::renameat_noreplace and ::rename_noreplace below).
int renameat_noreplace(int fromdir, const char* from, int todir, const char* to) {
  if (::renameat2(fromdir, from, todir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: look first.
  struct stat st;
  if (::fstatat(todir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(fromdir, from, todir, to);
}

int rename_noreplace(const char* from, const char* to) {
  return renameat_noreplace(AT_FDCWD, from, AT_FDCWD, to);
}

int fcntl_flags(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }

// Each entry calls the C library's function of its name.
#define NSIO_LIBC_ENTRY(name, result, params) \
  .name = static_cast<result(*) params>([](auto... a) -> result { return ::name(a...); }),
const NSIO_POSIX kLibc = {NSIO_POSIX_CALLS(NSIO_LIBC_ENTRY)};
#undef NSIO_LIBC_ENTRY
std::atomic<const NSIO_POSIX*> g_posix{&kLibc};

}  // namespace

const NSIO_POSIX& Nsio_LibcPosix() { return kLibc; }
const NSIO_POSIX& Nsio_Posix() { return *g_posix.load(std::memory_order_acquire); }
const NSIO_POSIX* Nsio_SetPosix(const NSIO_POSIX* table) {
  return g_posix.exchange(table ? table : &kLibc, std::memory_order_acq_rel);
}

int NotPlainFileErrno(mode_t mode) { return S_ISDIR(mode) ? EISDIR : S_ISLNK(mode) ? ELOOP : ENXIO; }

int OpenPlainFd(const char* path, int oflag, mode_t mode, struct stat* st) {
  const NSIO_POSIX& px = Nsio_Posix();
  const int fd = px.open(path, oflag | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) return -1;
  struct stat own;
  if (!st) st = &own;
  int err = 0;
  if (px.fstat(fd, st) != 0) {
    err = errno;
  } else if (!S_ISREG(st->st_mode)) {
    err = NotPlainFileErrno(st->st_mode);
  } else if (!(oflag & O_NONBLOCK) && px.fcntl_flags(fd, F_SETFL, oflag) != 0) {
    // F_SETFL sets only the flags an open file may change (O_APPEND,
    // O_NONBLOCK...); oflag holds the caller's.
    err = errno;
  }
  if (err == 0) return fd;
  px.close(fd);
  errno = err;
  return -1;
}

ssize_t ReadFd(int fd, void* buf, size_t n) {
  const NSIO_POSIX& px = Nsio_Posix();
  char* p = static_cast<char*>(buf);
  return ReadAll(n, [&](size_t done) { return px.read(fd, p + done, n - done); });
}

ssize_t WriteFd(int fd, const void* buf, size_t n) {
  const NSIO_POSIX& px = Nsio_Posix();
  const char* p = static_cast<const char*>(buf);
  return WriteAll(n, [&](size_t done) { return px.write(fd, p + done, n - done); });
}
