// Local files (path kind 0) under test control: while a LocalFiles lives, the
// file I/O manager's POSIX calls go through it, counted, and fail or end the
// process where the test says.
#pragma once

#include <functional>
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

  // Runs `run` before the nth call of op from now, then makes the call: a
  // process can be held at a point of its calls while another acts.
  void At(FileOp op, int nth, std::function<void()> run);

  // Power cuts, as far as names go: from now on, what the directory dir names
  // lasts a cut only once dir is flushed (fsync of the directory), each name
  // then naming the file it named at that flush. Contents are not modelled: a
  // file keeps the bytes it has. Other processes forked from this one flush
  // dir for it too (the flushed names are kept in dir/.durable).
  void WatchNames(const std::string& dir);
  // Puts dir's names back as its last flush left them.
  void CutPower();

  // Internal: used by the call wrappers.
  bool Enter(FileOp op);
  void Flushed(int fd);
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
  FileOp atOp_ = FileOp::kCount;
  int atAt_ = 0;
  std::function<void()> at_;
  std::string watched_;
  const NSIO_POSIX* previous_;
};

// While one lives, every status call of the POSIX table in use (stat, lstat,
// fstat, fstatat, statx) reports device numbers `shift` higher, as a file
// system mounted again under another device number does. Made after the
// table it wraps and gone before it.
class ShiftedDevice {
 public:
  explicit ShiftedDevice(unsigned shift);
  ~ShiftedDevice();
  ShiftedDevice(const ShiftedDevice&) = delete;
  ShiftedDevice& operator=(const ShiftedDevice&) = delete;

 private:
  const NSIO_POSIX* previous_;
};

}  // namespace qiro_test
