// The two engine modules driven as a host drives them, for the benchmarks:
// qirovaae (utility call 516, the reading-ordered walk, on a set opened from a
// file list) and the dispatcher of qirovadr's numbered calls, reached through
// the module that offers it as the outside engine (analysis call 257, the
// parts of speech of a reading, on a configured set made current). Both are
// loaded through the process's host and stay loaded to the end.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nsio.h"

namespace qiro_bench {

// Walks one reading through `step` (one call of the walk: mode in, status
// out, 0 on failure) and gives the number of words delivered, -1 on failure.
template <class Step>
long WalkReading(Step&& step) {
  uint32_t mode = 0;
  long words = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    int status = 0;
    if (!step(mode, status)) return -1;
    if (status == 0) {  // delivered
      ++words;
      mode = 2;
    } else if (status == 1 || status == 2 || status == 3) {  // nothing here, exhausted, next block
      mode = 1;
    } else {
      return words;
    }
  }
  return -1;
}

// qirovaae with one set open for reading.
class AeModule {
 public:
  AeModule();
  ~AeModule();
  // Loads the module and opens the set of the system files and the user file.
  bool Open(NSIO_MNG* mng, const std::vector<std::string>& sys, const std::string& user);
  // The walk of call 516 over one reading: the words delivered, -1 on failure.
  long Search(const std::string& reading);
  std::string Error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_;
};

// The numbered-call dispatcher with set 0 configured and made current.
class AnlModule {
 public:
  AnlModule();
  ~AnlModule();
  bool Open(NSIO_MNG* mng, const std::vector<std::string>& sys, const std::string& user);
  // Call 257 on one reading: its status (1 found, 2 found under other
  // modes, 0 not found), -1 on failure.
  int Hinsi(const std::string& reading);
  std::string Error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_;
};

}  // namespace qiro_bench
