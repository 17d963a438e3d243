// The POSIX calls every library makes on local files, through one table that a
// test replaces to count calls or make them fail, and the loops that read or
// write a whole range over such calls.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

// One line each: name, result, parameters. The table's members, the C
// library's entries and the tests' fault injector are all made from this
// list, so they agree by name. rename_noreplace is rename that fails with
// EEXIST when `to` exists, in one step; renameat_noreplace the same relative
// to directory descriptors. setfsuid, setfsgid and setgroups set
// the identity files are opened with (setfsuid and setfsgid answer the id in
// use before, as the kernel does; a failed switch leaves it unchanged);
// getdents64 reads a directory's entries into a caller's buffer (no memory of
// its own, so it may be called in a signal handler).
// fgetxattr reads an extended attribute of an open file (with size 0, only
// its length). fcntl_flags is fcntl with the commands that take an int
// (F_SETFL among them).
#define NSIO_POSIX_CALLS(X)                                                                     \
  X(open, int, (const char* path, int oflag, mode_t mode))                                      \
  X(creat, int, (const char* path, mode_t mode))                                                \
  X(read, ssize_t, (int fd, void* buf, size_t n))                                               \
  X(write, ssize_t, (int fd, const void* buf, size_t n))                                        \
  X(pread, ssize_t, (int fd, void* buf, size_t n, off_t offset))                                \
  X(pwrite, ssize_t, (int fd, const void* buf, size_t n, off_t offset))                         \
  X(lseek, off_t, (int fd, off_t offset, int whence))                                           \
  X(ftruncate, int, (int fd, off_t length))                                                     \
  X(fsync, int, (int fd))                                                                       \
  X(syncfs, int, (int fd))                                                                      \
  X(close, int, (int fd))                                                                       \
  X(fcntl, int, (int fd, int cmd, struct flock* lock))                                          \
  X(fcntl_flags, int, (int fd, int cmd, int arg))                                               \
  X(fstat, int, (int fd, struct stat* st))                                                      \
  X(statx, int, (int dirfd, const char* path, int flags, unsigned int mask, struct statx* out)) \
  X(stat, int, (const char* path, struct stat* st))                                             \
  X(lstat, int, (const char* path, struct stat* st))                                            \
  X(statvfs, int, (const char* path, struct statvfs* out))                                      \
  X(unlink, int, (const char* path))                                                            \
  X(link, int, (const char* from, const char* to))                                              \
  X(rename, int, (const char* from, const char* to))                                            \
  X(rename_noreplace, int, (const char* from, const char* to))                                  \
  X(renameat, int, (int fromdir, const char* from, int todir, const char* to))                  \
  X(renameat_noreplace, int, (int fromdir, const char* from, int todir, const char* to))        \
  X(openat, int, (int dirfd, const char* path, int oflag, mode_t mode))                         \
  X(fstatat, int, (int dirfd, const char* path, struct stat* st, int flags))                    \
  X(readlinkat, ssize_t, (int dirfd, const char* path, char* buf, size_t n))                    \
  X(fgetxattr, ssize_t, (int fd, const char* name, void* value, size_t n))                      \
  X(unlinkat, int, (int dirfd, const char* path, int flags))                                    \
  X(mkdir, int, (const char* path, mode_t mode))                                                \
  X(mkdtemp, char*, (char* pattern))                                                            \
  X(rmdir, int, (const char* path))                                                             \
  X(opendir, DIR*, (const char* path))                                                          \
  X(fdopendir, DIR*, (int fd))                                                                  \
  X(getdents64, ssize_t, (int fd, void* buf, size_t n))                                         \
  X(fchown, int, (int fd, uid_t uid, gid_t gid))                                                \
  X(chown, int, (const char* path, uid_t uid, gid_t gid))                                       \
  X(fchmod, int, (int fd, mode_t mode))                                                         \
  X(chmod, int, (const char* path, mode_t mode))                                                \
  X(setfsuid, int, (uid_t uid))                                                                 \
  X(setfsgid, int, (gid_t gid))                                                                 \
  X(setgroups, int, (size_t n, const gid_t* groups))

// One table serves the process; a test installs its own to count calls or make
// them fail, so the same faults reach local files as reach the desktop's.
struct NSIO_POSIX {
#define NSIO_POSIX_MEMBER(name, result, params) result(*name) params;
  NSIO_POSIX_CALLS(NSIO_POSIX_MEMBER)
#undef NSIO_POSIX_MEMBER
};

// The C library's calls.
const NSIO_POSIX& Nsio_LibcPosix();
// The table in use.
const NSIO_POSIX& Nsio_Posix();
// Installs `table` (null: the C library's) and answers the one it replaces. The
// table must outlive its use; replace it only while no file call runs.
const NSIO_POSIX* Nsio_SetPosix(const NSIO_POSIX* table);

// The errno that says a name holds something other than a plain file: EISDIR
// for a directory, ELOOP for a symbolic link (as an open that follows none
// says), ENXIO for a device, pipe or socket.
int NotPlainFileErrno(mode_t mode);

// Opens a plain file through the table in use, never waiting on what the name
// holds instead (a named pipe without a writer, a device): the open is made
// with O_NONBLOCK and O_NOCTTY, the kind is checked on the descriptor, and
// O_NONBLOCK is cleared again unless oflag asks for it. Anything but a plain
// file (what a symbolic link leads to, unless O_NOFOLLOW) is closed and fails
// with NotPlainFileErrno. The descriptor, its status in *st when st is given,
// or -1 with errno set.
int OpenPlainFd(const char* path, int oflag, mode_t mode, struct stat* st = nullptr);

// Keeps errno across clean-up calls, so that callers see the failing call's reason.
struct ErrnoKeeper {
  int saved = errno;
  ~ErrnoKeeper() { errno = saved; }
};

// Reads up to n bytes through read(done), which reads on from byte `done` and
// answers what it read: an interrupted call is repeated, a call that reads
// nothing is the end of the data. The bytes read (fewer than n only at the
// end), or -1 when a call failed (its errno kept).
template <class Read>
ssize_t ReadAll(size_t n, Read read) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = read(done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

// Writes n bytes through write(done) the same way; a call that writes nothing
// is a full disk. The bytes written (fewer than n only at a full disk, with
// errno ENOSPC), or -1 when a call failed (its errno kept).
template <class Write>
ssize_t WriteAll(size_t n, Write write) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = write(done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) {
      errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

// The loops above over descriptor fd and the table in use: the bytes read
// (fewer than n only at the end of the data) or written (fewer only at a full
// disk), or -1 with errno set.
ssize_t ReadFd(int fd, void* buf, size_t n);
ssize_t WriteFd(int fd, const void* buf, size_t n);
