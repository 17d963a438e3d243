// Fault injection over file calls, one interface for the desktop stand-in's
// operations and for local files (the file I/O manager's POSIX table), so a
// test runs the same faults over both.
#pragma once

#include <cerrno>

namespace qiro_test {

// The kinds of file call a test counts and fails. Local files count each call
// of the file I/O manager's POSIX table under the kind of its name (every
// rename as kRename), and a positioned write also under kWrite, so that
// kWrite counts, fails and ends the process at every write; the desktop's
// operations have no kPread, kPwrite, kFstat or kStat.
enum class FileOp : int {
  kOpen, kCreat, kRead, kWrite, kLseek, kFtruncate, kFsync, kClose, kFcntl, kLstat, kUnlink, kRename,
  kPread, kPwrite, kFstat, kStat, kStatx, kLink, kStatvfs, kSyncfs,
  // Directories, owners, modes and access lists, and the identity files are
  // opened with (local files only; fdopendir counts as kOpendir, chown as
  // kFchown, chmod as kFchmod).
  kOpenat, kFstatat, kFaccessat, kUnlinkat, kMkdir, kMkdtemp, kRmdir, kOpendir, kFchown, kFchmod, kFgetxattr,
  kSetfsuid, kSetfsgid, kSetgroups, kCount
};

// The kind's name ("write", "pread"...), for a test's messages.
const char* FileOpName(FileOp op);

class FileFaults {
 public:
  virtual ~FileFaults() = default;
  // Calls of op made so far (0 for an operation the files have not got).
  virtual int Calls(FileOp op) const = 0;
  // Fails the nth call of op counted from now with err: every call when nth is
  // 0; with onward, the nth and every later one.
  virtual void Fail(FileOp op, int nth = 0, int err = EIO, bool onward = false) = 0;
  virtual void Clear() = 0;
  // Whether the files have this operation at all (the desktop has no fsync).
  virtual bool Has(FileOp op) const = 0;
};

}  // namespace qiro_test
