// Linked into every test program: local files are not flushed to the disk.
// The tests end processes, they do not cut the power, so what a flush adds is
// only time (milliseconds a call on a real disk, and every edit flushes). A
// flush (of a file or of its whole file system) still fails on a descriptor
// that is not open, and LocalFiles counts and fails flushes on top of this
// table.
#include <fcntl.h>

#include "nsio.h"

namespace {

int Fsync(int fd) { return fcntl(fd, F_GETFD) == -1 ? -1 : 0; }

const NSIO_POSIX* Table() {
  static NSIO_POSIX t = [] {
    NSIO_POSIX p = Nsio_LibcPosix();
    p.fsync = &Fsync;
    p.syncfs = &Fsync;
    return p;
  }();
  return &t;
}

const bool g_installed = (Nsio_SetPosix(Table()), true);

}  // namespace
