// While a NoFlush lives, the file I/O manager's flushes return at once without
// flushing: for registrations whose disk latency is not what a run measures.
#pragma once

#include "nsio.h"

namespace qiro_bench {

class NoFlush {
 public:
  NoFlush() : previous_(Nsio_SetPosix(&Table())) {}
  ~NoFlush() { Nsio_SetPosix(previous_); }
  NoFlush(const NoFlush&) = delete;
  NoFlush& operator=(const NoFlush&) = delete;

 private:
  static const NSIO_POSIX& Table() {
    static const NSIO_POSIX table = [] {
      NSIO_POSIX t = Nsio_LibcPosix();
      t.fsync = [](int) { return 0; };
      return t;
    }();
    return table;
  }
  const NSIO_POSIX* previous_;
};

}  // namespace qiro_bench
