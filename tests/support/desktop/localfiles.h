// Local files (path kind 0) under test control: while a LocalFiles lives, the
// file I/O manager's POSIX calls go through it, counted, and fail or end the
// process where the test says.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "filefaults.h"
#include "nsio.h"

namespace qiro_test {

// Whether op writes bytes (and so can be torn by a crash).
constexpr bool IsWrite(FileOp op) { return op == FileOp::kWrite || op == FileOp::kPwrite; }

// One place a writer can be ended: the nth call of op, a write also half done.
struct CrashPoint {
  FileOp op;
  int nth;
  bool torn;
  std::string Name() const;
};
// Every place among the calls counted (op, how many): each call, and, with
// `torn`, each write also torn.
std::vector<CrashPoint> CrashPoints(const std::vector<std::pair<FileOp, int>>& calls, bool torn = true);

class LocalFiles : public FileFaults {
 public:
  LocalFiles();
  ~LocalFiles() override;
  LocalFiles(const LocalFiles&) = delete;
  LocalFiles& operator=(const LocalFiles&) = delete;

  int Calls(FileOp op) const override { return calls_[int(op)]; }
  void Fail(FileOp op, int nth = 0, int err = EIO, bool onward = false) override;
  void Clear() override;
  bool Has(FileOp) const override { return true; }
  // Ends the process (_exit(code)) at the nth call of op from now: before the
  // call, or, for a torn write, after writing half of its bytes.
  void Crash(FileOp op, int nth, bool torn, int code = 0);
  void Crash(const CrashPoint& at, int code = 0) { Crash(at.op, at.nth, at.torn, code); }

  // Internal: used by the call wrappers.
  bool Enter(FileOp op);
  bool TornWrite(FileOp op, int fd, const void* buf, size_t n, off_t offset = -1);

 private:
  int calls_[int(FileOp::kCount)] = {};
  FileOp failOp_ = FileOp::kCount;
  int failAt_ = 0;
  int failErrno_ = EIO;
  bool onward_ = false;
  FileOp crashOp_ = FileOp::kCount;
  int crashAt_ = 0;
  bool torn_ = false;
  int code_ = 0;
  const NSIO_POSIX* previous_;
};

}  // namespace qiro_test
