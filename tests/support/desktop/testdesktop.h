// Stand-in for an IIIMF desktop: an interface record whose look-up method gives
// "_fopc_create", "_fopc_free" and "_fop_basicfopset"; the system space and the
// user's space are two local directories. Faults can be injected per operation.
#pragma once

#include <cerrno>
#include <memory>
#include <set>
#include <string>

#include "filefaults.h"
#include "nsio.h"

namespace qiro_test {

struct DesktopFaults {
  std::string missingName;  // the look-up answers null for this name
  int failSpace = -1;       // context creation fails for this space (0 system, 1 user)
  // Operation failure: calls of `failOp` (an IML_FOP_* position) fail with
  // `failErrno`; failNth = 0 fails every call, n > 0 only the n-th one counted
  // from when the fault was set (see Desktop::SetFailure).
  int failOp = -1;
  int failNth = 0;
  int failErrno = EIO;
  bool failOnward = false;  // the nth call and every later one fail
  size_t shortRead = 0;   // when non-zero, one read moves at most this many bytes
  size_t shortWrite = 0;  // when non-zero, one write moves at most this many bytes
};

class Desktop : public FileFaults {
 public:
  // Paths of the system space are taken under systemRoot, those of the user
  // space under userRoot (absolute paths too: "/x" is systemRoot + "/x").
  Desktop(std::string systemRoot, std::string userRoot);
  ~Desktop() override;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  iml_desktop_t* get() { return &rec_.desktop; }
  iml_interface_t* interfaceRecord() { return &rec_.ifRecord; }

  // Fails calls of operation `op`: every call (nth 0) or the nth one from now.
  void SetFailure(int op, int nth = 0, int err = EIO);
  void ClearFaults() { faults = DesktopFaults(); }

  // The same faults through the common interface; the table has no fsync.
  int Calls(FileOp op) const override;
  void Fail(FileOp op, int nth = 0, int err = EIO, bool onward = false) override;
  void Clear() override { ClearFaults(); }
  bool Has(FileOp op) const override;

  DesktopFaults faults;
  // Counters since construction.
  int lookups = 0;
  int contextsCreated = 0;
  int contextsFreed = 0;
  int calls[IML_FOP_COUNT] = {};

  const std::string systemRoot;
  const std::string userRoot;

  // Internal: used by the operation functions.
  struct Context;
  bool Fail(int op);
  std::string Map(const Context* ctx, const char* path, bool* ok) const;
  Context* NewContext(int space);
  void FreeContext(Context* ctx);

 private:
  struct Record {
    iml_desktop_t desktop;  // first member points to the interface record
    iml_interface_t ifRecord;
    Desktop* owner;
  } rec_;
  int failBase_ = 0;
  std::set<Context*> live_;
};

// The desktop whose look-up method answers (the most recently constructed one).
Desktop* CurrentDesktop();

// A manager as the migration tool makes it: constructed, never bound.
std::unique_ptr<NSIO_MNG> MakeUnboundManager();
// A manager bound to `desktop` (null: set up for local use) with the given
// system dictionary directory; *result receives Nsio_OpenDesktop's answer.
std::unique_ptr<NSIO_MNG> MakeBoundManager(Desktop* desktop, const char* sysdicDir,
                                           CMCNF_CONF* conf = nullptr, int* result = nullptr);

}  // namespace qiro_test
