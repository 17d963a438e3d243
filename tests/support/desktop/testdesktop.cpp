/*
 * Plays the desktop host for tests: it hands out a table of file operations by name and carries
 * them out on real files below two root directories. Lookup gives out the table and the functions
 * that make and free contexts; a context then names the Desktop and the space, system or user,
 * that an operation works in. Each operation first passes Enter, which counts it and may fail it,
 * and those that take a path send it through Map. Lookup and FopcCreate get no object to work on,
 * so they use g_current, the Desktop made last.
 */
#include "testdesktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qiro_test {

// The opaque handle that comes back as the first argument of each operation. Space 0 is below
// systemRoot and space 1 below userRoot.
struct Desktop::Context {
  Desktop* owner;
  int space;
};

namespace {

Desktop* g_current = nullptr;

// The stand-in is a host built without large files, as the desktop's records
// are (nsio.h): on a 32-bit system its operations are the C library's entries
// for such a build, which fail with EOVERFLOW where a value does not fit.
#if UINTPTR_MAX == 0xFFFFFFFFu
extern "C" int HostLstat(const char* path, iml_stat* st) __asm__("lstat");
extern "C" iml_off_t HostLseek(int fd, iml_off_t offset, int whence) __asm__("lseek");
extern "C" int HostFtruncate(int fd, iml_off_t length) __asm__("ftruncate");
extern "C" int HostFcntl(int fd, int cmd, ...) __asm__("fcntl");
#else
int HostLstat(const char* path, iml_stat* st) { return ::lstat(path, st); }
iml_off_t HostLseek(int fd, iml_off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int HostFtruncate(int fd, iml_off_t length) { return ::ftruncate(fd, length); }
int HostFcntl(int fd, int cmd, iml_flock* lk) { return ::fcntl(fd, cmd, lk); }
#endif

using Ctx = Desktop::Context;

// Counts the call and answers whether it is to fail (errno set then).
bool Enter(void* c, int op) {
  Desktop* d = static_cast<Ctx*>(c)->owner;
  // Counted before Fail is asked, so the call being judged is already in the number Fail compares.
  d->calls[op]++;
  return d->Fail(op);
}

int FopClose(void* c, int h) {
  // An injected failure returns before the real close, so the descriptor stays open.
  if (Enter(c, IML_FOP_CLOSE)) return -1;
  return ::close(h);
}

int FopCreat(void* c, const char* path, mode_t mode) {
  if (Enter(c, IML_FOP_CREAT)) return -1;
  bool ok;
  std::string p = static_cast<Ctx*>(c)->owner->Map(static_cast<Ctx*>(c), path, &ok);
  return ok ? ::creat(p.c_str(), mode) : -1;
}

int FopFtruncate(void* c, int h, iml_off_t len) {
  if (Enter(c, IML_FOP_FTRUNCATE)) return -1;
  return HostFtruncate(h, len);
}

iml_off_t FopLseek(void* c, int h, iml_off_t off, int whence) {
  if (Enter(c, IML_FOP_LSEEK)) return -1;
  return HostLseek(h, off, whence);
}

int FopOpen(void* c, const char* path, int oflag, mode_t mode) {
  if (Enter(c, IML_FOP_OPEN)) return -1;
  bool ok;
  std::string p = static_cast<Ctx*>(c)->owner->Map(static_cast<Ctx*>(c), path, &ok);
  return ok ? ::open(p.c_str(), oflag, mode) : -1;
}

ssize_t FopRead(void* c, int h, void* buf, size_t n) {
  if (Enter(c, IML_FOP_READ)) return -1;
  size_t cap = static_cast<Ctx*>(c)->owner->faults.shortRead;
  // A cap of 0 means no limit. With a cap of 100, a read of 4096 bytes asks for 100, which makes
  // the caller handle a short count without an error.
  return ::read(h, buf, cap ? std::min(n, cap) : n);
}

ssize_t FopWrite(void* c, int h, const void* buf, size_t n) {
  if (Enter(c, IML_FOP_WRITE)) return -1;
  size_t cap = static_cast<Ctx*>(c)->owner->faults.shortWrite;
  return ::write(h, buf, cap ? std::min(n, cap) : n);
}

int FopLstat(void* c, const char* path, iml_stat* st) {
  if (Enter(c, IML_FOP_LSTAT)) return -1;
  bool ok;
  std::string p = static_cast<Ctx*>(c)->owner->Map(static_cast<Ctx*>(c), path, &ok);
  return ok ? HostLstat(p.c_str(), st) : -1;
}

int FopFcntl(void* c, int h, int cmd, iml_flock* lk) {
  if (Enter(c, IML_FOP_FCNTL)) return -1;
  return HostFcntl(h, cmd, lk);
}

int FopRename(void* c, const char* from, const char* to) {
  if (Enter(c, IML_FOP_RENAME)) return -1;
  bool ok1, ok2;
  const Desktop* d = static_cast<Ctx*>(c)->owner;
  std::string a = d->Map(static_cast<Ctx*>(c), from, &ok1);
  std::string b = d->Map(static_cast<Ctx*>(c), to, &ok2);
  // Both names are mapped in the same context, so a rename stays within one space. When Map
  // refuses either, errno is the one it set.
  return ok1 && ok2 ? ::rename(a.c_str(), b.c_str()) : -1;
}

int FopUnlink(void* c, const char* path) {
  if (Enter(c, IML_FOP_UNLINK)) return -1;
  bool ok;
  std::string p = static_cast<Ctx*>(c)->owner->Map(static_cast<Ctx*>(c), path, &ok);
  return ok ? ::unlink(p.c_str()) : -1;
}

iml_fop_t g_table[IML_FOP_COUNT];

// The slots share one pointer type, so a caller has to cast an entry back to its own signature
// before calling it. Filling the table again for each Desktop writes the same values.
void InitTable() {
  g_table[IML_FOP_CLOSE] = reinterpret_cast<iml_fop_t>(&FopClose);
  g_table[IML_FOP_CREAT] = reinterpret_cast<iml_fop_t>(&FopCreat);
  g_table[IML_FOP_FTRUNCATE] = reinterpret_cast<iml_fop_t>(&FopFtruncate);
  g_table[IML_FOP_LSEEK] = reinterpret_cast<iml_fop_t>(&FopLseek);
  g_table[IML_FOP_OPEN] = reinterpret_cast<iml_fop_t>(&FopOpen);
  g_table[IML_FOP_READ] = reinterpret_cast<iml_fop_t>(&FopRead);
  g_table[IML_FOP_WRITE] = reinterpret_cast<iml_fop_t>(&FopWrite);
  g_table[IML_FOP_LSTAT] = reinterpret_cast<iml_fop_t>(&FopLstat);
  g_table[IML_FOP_FCNTL] = reinterpret_cast<iml_fop_t>(&FopFcntl);
  g_table[IML_FOP_RENAME] = reinterpret_cast<iml_fop_t>(&FopRename);
  g_table[IML_FOP_UNLINK] = reinterpret_cast<iml_fop_t>(&FopUnlink);
}

void* FopcCreate(const char* name, int space, void* owner) {
  Desktop* d = g_current;
  if (!d || !name) return nullptr;
  // The system context belongs to the interface record, the user's to the desktop.
  if (space == 0 && owner != d->interfaceRecord()) return nullptr;
  if (space == 1 && owner != d->get()) return nullptr;
  if (space != 0 && space != 1) return nullptr;
  // One space can be refused while the other still works, so a test can reach the state where only
  // one context was made.
  if (d->faults.failSpace == space) return nullptr;
  return d->NewContext(space);
}

void FopcFree(void* c) {
  if (c) static_cast<Ctx*>(c)->owner->FreeContext(static_cast<Ctx*>(c));
}

void* Lookup(const char* name) {
  Desktop* d = g_current;
  if (!d || !name) return nullptr;
  // Raised before the name is judged, so names that are refused or unknown count as lookups too.
  d->lookups++;
  if (d->faults.missingName == name) return nullptr;
  if (!strcmp(name, "_fopc_create")) return reinterpret_cast<void*>(&FopcCreate);
  if (!strcmp(name, "_fopc_free")) return reinterpret_cast<void*>(&FopcFree);
  if (!strcmp(name, "_fop_basicfopset")) return g_table;
  return nullptr;
}

}  // namespace

Desktop::Desktop(std::string sys, std::string user)
    : systemRoot(std::move(sys)), userRoot(std::move(user)) {
  InitTable();
  memset(&rec_, 0, sizeof rec_);
  rec_.desktop.interfaceRecord = &rec_.ifRecord;
  rec_.ifRecord.lookup = &Lookup;
  rec_.owner = this;
  // The newest Desktop takes over the lookups. Contexts made earlier keep their own owner and go
  // on working with it.
  g_current = this;
}

Desktop::~Desktop() {
  // Contexts still live are deleted here without adding to contextsFreed. Their handles must not
  // be used after this.
  for (Context* c : live_) delete c;
  if (g_current == this) g_current = nullptr;
}

void Desktop::SetFailure(int op, int nth, int err) {
  faults.failOp = op;
  faults.failNth = nth;
  faults.failErrno = err;
  // The count so far becomes the base, so nth is relative to now: after 4 calls, nth 2 lets call 5
  // pass (5 - 4 = 1) and fails call 6. An op outside the table gets base 0, which keeps the index
  // in range.
  failBase_ = (op >= 0 && op < IML_FOP_COUNT) ? calls[op] : 0;
}

bool Desktop::Fail(int op) {
  if (faults.failOp != op) return false;
  int n = calls[op] - failBase_;
  // With failNth 0 this test is skipped and every call of the operation fails. Otherwise
  // failOnward decides between the nth call alone and the nth with all after it.
  if (faults.failNth != 0 && (faults.failOnward ? n < faults.failNth : n != faults.failNth)) return false;
  errno = faults.failErrno;
  return true;
}

namespace {

// The desktop operation behind a file call; -1 when the table has none.
int OpOf(FileOp op) {
  switch (op) {
    case FileOp::kOpen: return IML_FOP_OPEN;
    case FileOp::kCreat: return IML_FOP_CREAT;
    case FileOp::kRead: return IML_FOP_READ;
    case FileOp::kWrite: return IML_FOP_WRITE;
    case FileOp::kLseek: return IML_FOP_LSEEK;
    case FileOp::kFtruncate: return IML_FOP_FTRUNCATE;
    case FileOp::kClose: return IML_FOP_CLOSE;
    case FileOp::kFcntl: return IML_FOP_FCNTL;
    case FileOp::kLstat: return IML_FOP_LSTAT;
    case FileOp::kUnlink: return IML_FOP_UNLINK;
    case FileOp::kRename: return IML_FOP_RENAME;
    default: return -1;
  }
}

}  // namespace

int Desktop::Calls(FileOp op) const {
  const int i = OpOf(op);
  return i < 0 ? 0 : calls[i];
}

void Desktop::Fail(FileOp op, int nth, int err, bool onward) {
  const int i = OpOf(op);
  // Asking for a failure the table cannot give changes nothing, so a failure set earlier stays in
  // force.
  if (i < 0) return;
  SetFailure(i, nth, err);
  // Set after SetFailure, which leaves failOnward as it was.
  faults.failOnward = onward;
}

bool Desktop::Has(FileOp op) const { return OpOf(op) >= 0; }

std::string Desktop::Map(const Context* ctx, const char* path, bool* ok) const {
  *ok = false;
  if (!path) {
    errno = EFAULT;
    return {};
  }
  // No escape from the space's root.
  std::string p(path);
  size_t pos = 0;
  while (pos <= p.size()) {
    size_t end = p.find('/', pos);
    if (end == std::string::npos) end = p.size();
    // Only a whole component of two dots is refused: "a/../b" fails with EACCES, while "a..b"
    // passes.
    if (p.compare(pos, end - pos, "..") == 0 && end - pos == 2) {
      errno = EACCES;
      return {};
    }
    pos = end + 1;
  }
  *ok = true;
  // The root is put in front even of a path that starts with a slash, so "/x" becomes root +
  // "//x", still below the root.
  return (ctx->space == 0 ? systemRoot : userRoot) + "/" + p;
}

Desktop::Context* Desktop::NewContext(int space) {
  Context* c = new Context{this, space};
  live_.insert(c);
  contextsCreated++;
  return c;
}

void Desktop::FreeContext(Context* c) {
  // live_ decides what is deleted, and contextsFreed rises only for a context found there, so a
  // test can compare it with contextsCreated to find leaks.
  if (live_.erase(c)) {
    contextsFreed++;
    delete c;
  }
}

Desktop* CurrentDesktop() { return g_current; }

std::unique_ptr<NSIO_MNG> MakeUnboundManager() { return std::make_unique<NSIO_MNG>(); }

std::unique_ptr<NSIO_MNG> MakeBoundManager(Desktop* desktop, const char* sysdicDir,
                                           CMCNF_CONF* conf, int* result) {
  auto m = std::make_unique<NSIO_MNG>();
  int r = m->Nsio_OpenDesktop(desktop ? desktop->get() : nullptr, conf,
                              const_cast<char*>(sysdicDir));
  // The manager comes back whether or not opening succeeded; only the result tells, so a caller
  // that passes null for it cannot see a failure here.
  if (result) *result = r;
  return m;
}

}  // namespace qiro_test
