// File I/O manager: construction, desktop binding and the file operations.
#include "nsio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kDefaultSysdicDir[] = "/usr/share/iiim/le/qirova/systemdic";
// A plain file named path + ".plnk" in the user's space makes path stand for the system dictionary
// of the same base name; only its presence counts, its content is not read here.
const char kLinkSuffix[] = ".plnk";

// Where a descriptor's calls go, copied out of its record under the lock.
struct Route {
  // handle is the number the C library or the desktop gave, not the manager's own descriptor
  // number.
  int kind = 0;
  int handle = -1;
  void* context = nullptr;
  iml_fop_t* fops = nullptr;
};

template <typename F>
F Op(iml_fop_t* fops, int index) {
  // The table holds untyped entries, so F must be the type that belongs to index. A missing table
  // or an empty entry both come out as null, which the callers answer with -1.
  return fops ? reinterpret_cast<F>(fops[index]) : nullptr;
}

// The pieces are taken by length and need no terminator. The result is from malloc and belongs to
// the caller; null when memory runs out.
char* Concat(const char* a, size_t alen, const char* b, size_t blen, const char* c, size_t clen) {
  char* s = static_cast<char*>(malloc(alen + blen + clen + 1));
  if (!s) return nullptr;
  memcpy(s, a, alen);
  memcpy(s + alen, b, blen);
  memcpy(s + alen + blen, c, clen);
  s[alen + blen + clen] = '\0';
  return s;
}

// Fetched anew for each call, so a table installed with Nsio_SetPosix takes effect at once, for
// open descriptors too.
const NSIO_POSIX& P() { return Nsio_Posix(); }

// The desktop's lstat (null: none), its status converted to this build's record.
int DesktopLstat(iml_fop_t* fops, void* context, const char* path, struct stat* st) {
  auto op = Op<iml_fop_lstat_t>(fops, IML_FOP_LSTAT);
  if (!op) return -1;
#if UINTPTR_MAX == 0xFFFFFFFFu
  iml_stat d{};
  // The desktop fills its own record first, so a failed call leaves *st untouched.
  if (op(context, path, &d) != 0) return -1;
  memset(st, 0, sizeof *st);
  st->st_dev = d.dev;
  st->st_ino = d.ino;
  st->st_mode = d.mode;
  st->st_nlink = d.nlink;
  st->st_uid = d.uid;
  st->st_gid = d.gid;
  st->st_rdev = d.rdev;
  st->st_size = d.size;
  st->st_blksize = d.blksize;
  st->st_blocks = d.blocks;
  st->st_atim = {d.atimeSec, d.atimeNsec};
  st->st_mtim = {d.mtimeSec, d.mtimeNsec};
  st->st_ctim = {d.ctimeSec, d.ctimeNsec};
  return 0;
#else
  return op(context, path, st);
#endif
}

// The desktop's fcntl (null: none). A 32-bit desktop takes the lock record and
// commands without large files: a range that starts past its offsets fails
// with EOVERFLOW, one that ends past them ends at its last offset.
int DesktopFcntl(iml_fop_t* fops, void* context, int handle, int cmd, struct flock* lk) {
  auto op = Op<iml_fop_fcntl_t>(fops, IML_FOP_FCNTL);
  if (!op) return -1;
#if UINTPTR_MAX == 0xFFFFFFFFu
  const int dcmd = cmd == F_GETLK ? IML_F_GETLK : cmd == F_SETLK ? IML_F_SETLK : cmd == F_SETLKW ? IML_F_SETLKW : cmd;
  if (!lk) return op(context, handle, dcmd, nullptr);
  // A start outside 32 bits cannot be expressed and is refused, as is a length too far below zero.
  // A length that is too large is shortened below instead.
  if (lk->l_start < INT32_MIN || lk->l_start > INT32_MAX || lk->l_len < INT32_MIN) {
    errno = EOVERFLOW;
    return -1;
  }
  const int32_t start = int32_t(lk->l_start);
  int64_t len = lk->l_len;
  // With start 2147483000 and length 1000 the length becomes 647, which ends the range at the
  // desktop's last offset. A length of 0, meaning up to the end of the file, passes unchanged. The
  // sum is done in 64 bits so that it cannot overflow.
  if (len > int64_t(INT32_MAX) - start) len = int64_t(INT32_MAX) - start;
  iml_flock d{lk->l_type, lk->l_whence, start, int32_t(len), lk->l_pid};
  const int r = op(context, handle, dcmd, &d);
  // Only a lock query answers through the record; after the other commands the caller's record
  // keeps the range it asked for, even if a shortened one was sent.
  if (r != -1 && dcmd == IML_F_GETLK) {
    lk->l_type = d.type;
    lk->l_whence = d.whence;
    lk->l_start = d.start;
    lk->l_len = d.len;
    lk->l_pid = d.pid;
  }
  return r;
#else
  return op(context, handle, cmd, lk);
#endif
}

}  // namespace

NSIO_MNG::NSIO_MNG() { NsioS_ClearVar(); }

// Nsio_close takes the record off the list before it closes anything, so this loop ends even when
// the closes fail.
NSIO_MNG::~NSIO_MNG() {
  while (descriptors) Nsio_close(descriptors->fd);
  free(sysdicDir);
}

// Overwrites the pointers without freeing anything. A caller that still needs the directory string
// or the descriptor list must free or save them first, as Nsio_OpenDesktop does.
void NSIO_MNG::NsioS_ClearVar() {
  // Bit 0 allows the desktop's file calls; while it is clear, NsioS_ProcPath treats each name as
  // local.
  flags = 1;
  desktop = nullptr;
  sysdicDir = nullptr;
  sysdicDirLen = 0;
  fopcCreate = nullptr;
  fopcFree = nullptr;
  fopTable = nullptr;
  systemContext = nullptr;
  userContext = nullptr;
  descriptors = nullptr;
  nextHint = 0;
  for (uint32_t& w : usedMap) w = 0;
}

int NSIO_MNG::Nsio_OpenDesktop(iml_desktop_t* dt, CMCNF_CONF* conf, char* dir) {
  std::lock_guard<std::recursive_mutex> guard(lock);

  // A manager bound again keeps its open descriptors: each record carries the
  // context and the operation table it was opened with, so it stays usable.
  NSIO_FILEDES* keptDescriptors = descriptors;
  uint32_t keptHint = nextHint;
  uint32_t keptMap[4];
  memcpy(keptMap, usedMap, sizeof keptMap);
  // dir must not point to the manager's own sysdicDir, which is freed here before dir is copied
  // below.
  free(sysdicDir);

  NsioS_ClearVar();
  descriptors = keptDescriptors;
  nextHint = keptHint;
  // The map, the hint and the list belong together: without the old map NsioS_NextFD could hand
  // out a number that a kept record still uses.
  memcpy(usedMap, keptMap, sizeof keptMap);

  const char* source = dir ? dir : kDefaultSysdicDir;
  sysdicDir = strdup(source);
  if (!sysdicDir) return -1;
  sysdicDirLen = static_cast<uint32_t>(strlen(sysdicDir));

  if (conf) {
    // Starts at 1, so desktop access stays on unless the setting is read as 0.
    long value = 1;
    Cmcnf_GetLong(conf, "FileAccess", "NameSpaceIO", 1, &value);
    if (value == 0) flags &= ~1u;
  }

  if (dt && (flags & 1)) {
    iml_interface_t* ifRecord = dt->interfaceRecord;
    if (!ifRecord || !ifRecord->lookup) return -1;
    auto create = reinterpret_cast<iml_fopc_create_t>(ifRecord->lookup("_fopc_create"));
    auto release = reinterpret_cast<iml_fopc_free_t>(ifRecord->lookup("_fopc_free"));
    auto table = static_cast<iml_fop_t*>(ifRecord->lookup("_fop_basicfopset"));
    if (!create || !release || !table) return -1;

    // Two contexts are made: the system one from the interface record, the user one from the
    // desktop itself.
    void* sys = create("qirova", 0, ifRecord);
    if (!sys) return -1;
    void* user = create("qirova", 1, dt);
    if (!user) {
      // The system context has not been stored yet, so it must be released here or it would be
      // lost.
      release(sys);
      return -1;
    }
    // Stored only once both contexts exist. After any failure above fopTable is still null, and
    // the manager goes on serving each kind of name as a local file.
    fopcCreate = create;
    fopcFree = release;
    fopTable = table;
    systemContext = sys;
    userContext = user;
  }
  desktop = dt;
  return 0;
}

// --- descriptor numbers -----------------------------------------------------

NSIO_FILEDES* NSIO_MNG::NsioS_FindFD(int fd) {
  // The lock is recursive, so callers may already hold it. They should when they use the record,
  // because Nsio_close can free it as soon as the lock is released.
  std::lock_guard<std::recursive_mutex> guard(lock);
  for (NSIO_FILEDES* d = descriptors; d; d = d->next)
    if (d->fd == fd) return d;
  return nullptr;
}

// Reserves a number; whoever takes it must return it through NsioS_FreeFD if the open fails.
int NSIO_MNG::NsioS_NextFD() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  for (uint32_t i = 0; i < NSIO_FD_COUNT; i++) {
    // The search starts after the number given out last, so a number just closed is not reused at
    // once. The mask only wraps correctly when NSIO_FD_COUNT is a power of two.
    uint32_t b = (nextHint + i) & (NSIO_FD_COUNT - 1);
    uint32_t bit = 1u << (b % 32);
    // Bit 37, for example, is bit 5 of word 1, and its descriptor number is NSIO_FD_BASE + 37.
    if (!(usedMap[b / 32] & bit)) {
      usedMap[b / 32] |= bit;
      nextHint = (b + 1) & (NSIO_FD_COUNT - 1);
      return static_cast<int>(b) + NSIO_FD_BASE;
    }
  }
  return -1;
}

void NSIO_MNG::NsioS_FreeFD(int fd) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  int b = fd - NSIO_FD_BASE;
  // A number outside the manager's range is ignored, which keeps the index inside the map.
  if (b < 0 || b >= NSIO_FD_COUNT) return;
  usedMap[b / 32] &= ~(1u << (b % 32));
}

// --- path resolution --------------------------------------------------------

int NSIO_MNG::NsioS_ProcPath(NSIOS_LINKMODE mode, NSIO_FLAG kind, const char* path,
                             NSIO_FLAG* effKind, char** resolved) {
  *resolved = nullptr;
  // Answers -1 on failure, 0 when the name stands for itself and 1 when a user's link file was
  // found. After 0 or 1 the caller must free *resolved; after -1 it is null.
  if (!path) return -1;
  // A kind outside 0..2 is refused whether or not the manager is bound.
  if (kind < NSIO_LOCAL || kind > NSIO_USER) return -1;
  std::lock_guard<std::recursive_mutex> guard(lock);
  // Falls back to local files when the desktop cannot serve the kind, so the effective kind may
  // differ from the one asked for; callers must route by *effKind. The user's space needs the
  // desktop as well as its context.
  if (!fopTable || !(flags & 1)) kind = NSIO_LOCAL;
  if (kind == NSIO_SYSTEM && !systemContext) kind = NSIO_LOCAL;
  if (kind == NSIO_USER && !(desktop && userContext)) kind = NSIO_LOCAL;

  if (kind == NSIO_SYSTEM) return NsioS_SystemPath(mode, path, effKind, resolved);
  if (kind == NSIO_USER) return NsioS_UserPath(mode, path, effKind, resolved);
  *resolved = strdup(path);
  if (!*resolved) return -1;
  *effKind = NSIO_LOCAL;
  return 0;
}

// The link mode has no effect here, since link files are looked for only in the user's space. The
// path is passed on as given, without sysdicDir in front.
int NSIO_MNG::NsioS_SystemPath(NSIOS_LINKMODE, const char* path, NSIO_FLAG* effKind,
                               char** resolved) {
  *resolved = strdup(path);
  if (!*resolved) return -1;
  *effKind = NSIO_SYSTEM;
  return 0;
}

int NSIO_MNG::NsioS_UserPath(NSIOS_LINKMODE mode, const char* path, NSIO_FLAG* effKind,
                             char** resolved) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  *resolved = nullptr;
  const char* slash = strrchr(path, '/');
  // A user path needs at least one slash; an empty or bare name is refused.
  if (!*path || !slash) return -1;

  // A path that ends in a slash has no last part to which the suffix could be added, so no link is
  // looked for.
  if (slash[1] != '\0') {
    size_t len = strlen(path);
    char* candidate = Concat(path, len, kLinkSuffix, sizeof kLinkSuffix - 1, "", 0);
    if (!candidate) return -1;
    struct stat st;
    // Any failure of the lookup, and anything but a plain file under the link name, counts as "no
    // link".
    if (DesktopLstat(fopTable, userContext, candidate, &st) == 0 && S_ISREG(st.st_mode)) {
      // Take "/u/a.dic" with "/u/a.dic.plnk" present. Following gives sysdicDir + "/a.dic" in the
      // system space, of which only the base name comes from the user's path; examining gives
      // "/u/a.dic.plnk" itself in the user's space. Both answer 1.
      if (mode == NSIOS_LINK_FOLLOW) {
        free(candidate);
        const char* base = slash + 1;
        *resolved = Concat(sysdicDir ? sysdicDir : "", sysdicDir ? sysdicDirLen : 0, "/", 1,
                           base, strlen(base));
        if (!*resolved) return -1;
        *effKind = NSIO_SYSTEM;
      } else {
        *resolved = candidate;
        *effKind = NSIO_USER;
      }
      return 1;
    }
    free(candidate);
  }
  *resolved = strdup(path);
  if (!*resolved) return -1;
  *effKind = NSIO_USER;
  return 0;
}

// --- opening and closing ----------------------------------------------------

namespace {

// Opens (create = false) or creates the resolved path by its effective kind.
// A local name is opened only as a plain file, never waiting (OpenPlainFd);
// the desktop opens its own files.
int OpenByKind(const Route& r, const char* path, int oflag, mode_t mode, bool create) {
  // When creating, oflag is not used: a local file gets the flags of creat, and the desktop's own
  // creat takes only the mode.
  if (r.kind == NSIO_LOCAL) return OpenPlainFd(path, create ? O_WRONLY | O_CREAT | O_TRUNC : oflag, mode);
  if (create) {
    auto op = Op<iml_fop_creat_t>(r.fops, IML_FOP_CREAT);
    return op ? op(r.context, path, mode) : -1;
  }
  auto op = Op<iml_fop_open_t>(r.fops, IML_FOP_OPEN);
  return op ? op(r.context, path, oflag, mode) : -1;
}

}  // namespace

// Resolves the name and reserves a number under the lock, opens without it, then takes it again to
// publish the record. A slow open therefore does not hold up the other descriptors, and until it
// succeeds no other call can find the record.
static int OpenCommon(NSIO_MNG* m, NSIO_FLAG kind, const char* path, int oflag, mode_t mode,
                      bool create) {
  NSIO_FLAG eff = NSIO_LOCAL;
  char* resolved = nullptr;
  Route route;
  NSIO_FILEDES* rec = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(m->lock);
    int r = m->NsioS_ProcPath(NSIOS_LINK_FOLLOW, kind, path, &eff, &resolved);
    if (r < 0) return -1;
    // A ".plnk" link leads into the system space, which is never created in
    // or emptied through a user's link.
    if (r == 1 && (create || (oflag & (O_CREAT | O_TRUNC)))) {
      free(resolved);
      return -1;
    }
    // calloc leaves context and fops null, which is how they stay for a local file.
    rec = static_cast<NSIO_FILEDES*>(calloc(1, sizeof(NSIO_FILEDES)));
    if (!rec) {
      free(resolved);
      return -1;
    }
    rec->kind = eff;
    rec->fd = m->NsioS_NextFD();
    if (rec->fd < 0) {
      free(rec);
      free(resolved);
      return -1;
    }
    if (eff != NSIO_LOCAL) {
      // The record keeps its own context and table, so a later Nsio_OpenDesktop does not redirect
      // it.
      rec->context = eff == NSIO_SYSTEM ? m->systemContext : m->userContext;
      rec->fops = m->fopTable;
    }
    route.kind = eff;
    route.context = rec->context;
    route.fops = rec->fops;
  }

  rec->handle = OpenByKind(route, resolved, oflag, mode, create);
  if (rec->handle < 0) {
    // The destructor puts errno back on return, so the caller sees why the open failed, not what
    // the clean-up left.
    ErrnoKeeper keep;
    m->NsioS_FreeFD(rec->fd);
    free(rec);
    free(resolved);
    return -1;
  }
  free(resolved);
  std::lock_guard<std::recursive_mutex> guard(m->lock);
  // Linked in only now that the handle is valid; a lookup never meets a half-opened record.
  rec->next = m->descriptors;
  m->descriptors = rec;
  return rec->fd;
}

int NSIO_MNG::Nsio_open(NSIO_FLAG kind, const char* path, int oflag, mode_t mode) {
  return OpenCommon(this, kind, path, oflag, mode, false);
}

int NSIO_MNG::Nsio_creat(NSIO_FLAG kind, const char* path, mode_t mode) {
  return OpenCommon(this, kind, path, O_WRONLY | O_CREAT | O_TRUNC, mode, true);
}

int NSIO_MNG::Nsio_close(int fd) {
  NSIO_FILEDES* rec = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Walking by the address of the link removes the first record and a later one in the same way.
    // Removal happens under the lock, so of two closes of one number only one gets the record and
    // the other answers -1.
    for (NSIO_FILEDES** p = &descriptors; *p; p = &(*p)->next) {
      if ((*p)->fd == fd) {
        rec = *p;
        *p = rec->next;
        break;
      }
    }
  }
  if (!rec) return -1;
  int result;
  if (rec->kind == NSIO_LOCAL) {
    result = P().close(rec->handle);
  } else {
    auto op = Op<iml_fop_close_t>(rec->fops, IML_FOP_CLOSE);
    result = op ? op(rec->context, rec->handle) : -1;
  }
  ErrnoKeeper keep;
  // The number is given back only after the underlying close, and also when that close failed; the
  // descriptor is gone either way.
  NsioS_FreeFD(fd);
  free(rec);
  return result;
}

// --- per-descriptor calls ---------------------------------------------------

namespace {

// Copies the record's fields under the lock so that the call itself can run without it. The copy
// does not keep the handle open: a caller must not close a descriptor while another call on it is
// running.
bool FindRoute(NSIO_MNG* m, int fd, Route* r) {
  std::lock_guard<std::recursive_mutex> guard(m->lock);
  NSIO_FILEDES* d = m->NsioS_FindFD(fd);
  if (!d) return false;
  r->kind = d->kind;
  r->handle = d->handle;
  r->context = d->context;
  r->fops = d->fops;
  return true;
}

}  // namespace

// Makes a single call, so fewer bytes than n may come back and an interrupted call is not
// repeated.
ssize_t NSIO_MNG::Nsio_read(int fd, void* buf, size_t n) {
  Route r;
  if (!FindRoute(this, fd, &r)) return -1;
  if (r.kind == NSIO_LOCAL) return P().read(r.handle, buf, n);
  auto op = Op<iml_fop_read_t>(r.fops, IML_FOP_READ);
  return op ? op(r.context, r.handle, buf, n) : -1;
}

ssize_t NSIO_MNG::Nsio_write(int fd, const void* buf, size_t n) {
  Route r;
  if (!FindRoute(this, fd, &r)) return -1;
  if (r.kind == NSIO_LOCAL) return P().write(r.handle, buf, n);
  auto op = Op<iml_fop_write_t>(r.fops, IML_FOP_WRITE);
  return op ? op(r.context, r.handle, buf, n) : -1;
}

long NSIO_MNG::Nsio_lseek(int fd, long offset, int whence) {
  Route r;
  if (!FindRoute(this, fd, &r)) return -1;
  if (r.kind == NSIO_LOCAL) {
    // The file position has already moved when the test below answers EOVERFLOW. A failure of -1
    // is not above LONG_MAX and passes through with its own errno.
    const off_t at = P().lseek(r.handle, offset, whence);
    if (sizeof(off_t) > sizeof(long) && at > off_t(LONG_MAX)) {  // a 32-bit build's position past 2 GiB
      errno = EOVERFLOW;
      return -1;
    }
    return static_cast<long>(at);
  }
  auto op = Op<iml_fop_lseek_t>(r.fops, IML_FOP_LSEEK);
  return op ? op(r.context, r.handle, offset, whence) : -1;
}

int NSIO_MNG::Nsio_fcntl(int fd, int cmd, struct flock* lk) {
  Route r;
  if (!FindRoute(this, fd, &r)) return -1;
  if (r.kind == NSIO_LOCAL) return P().fcntl(r.handle, cmd, lk);
  return DesktopFcntl(r.fops, r.context, r.handle, cmd, lk);
}

int NSIO_MNG::Nsio_ftruncate(int fd, long length) {
  Route r;
  if (!FindRoute(this, fd, &r)) return -1;
  if (r.kind == NSIO_LOCAL) return P().ftruncate(r.handle, length);
  auto op = Op<iml_fop_ftruncate_t>(r.fops, IML_FOP_FTRUNCATE);
  return op ? op(r.context, r.handle, length) : -1;
}

// Answers 0 for a desktop descriptor without doing anything, so success there does not mean that
// the data has reached the disk. An unknown number still fails.
int NSIO_MNG::Nsio_fsync(int fd) {
  Route r;
  if (!FindRoute(this, fd, &r)) return -1;
  // The desktop's table has no sync operation.
  if (r.kind != NSIO_LOCAL) return 0;
  return P().fsync(r.handle);
}

// Local files only; a desktop descriptor answers -1 like an unknown one. Nsio_fowner tells the two
// apart.
int NSIO_MNG::Nsio_fstat(int fd, struct stat* st) {
  Route r;
  if (!FindRoute(this, fd, &r) || r.kind != NSIO_LOCAL) return -1;
  return P().fstat(r.handle, st);
}

int NSIO_MNG::Nsio_fbirth(int fd, int64_t* sec, uint32_t* nsec) {
  Route r;
  if (!FindRoute(this, fd, &r) || r.kind != NSIO_LOCAL) return -1;
  struct statx sx;
  // The empty path with AT_EMPTY_PATH asks about the descriptor itself. statx can succeed without
  // a birth time, so the mask must be checked as well; on failure *sec and *nsec stay as they
  // were.
  if (P().statx(r.handle, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) return -1;
  *sec = sx.stx_btime.tv_sec;
  *nsec = sx.stx_btime.tv_nsec;
  return 0;
}

int NSIO_MNG::Nsio_fowner(int fd, struct stat* st) {
  Route r;
  if (!FindRoute(this, fd, &r)) return -1;
  // 1 means that the desktop holds the file and *st was not filled, as distinct from -1 for a
  // failure.
  if (r.kind != NSIO_LOCAL) return 1;
  return P().fstat(r.handle, st);
}

ssize_t NSIO_MNG::Nsio_pread(int fd, void* buf, size_t n, long offset) {
  Route r;
  if (!FindRoute(this, fd, &r)) return -1;
  if (r.kind == NSIO_LOCAL) return P().pread(r.handle, buf, n, static_cast<off_t>(offset));
  // The desktop path is a seek followed by a read. Unlike the local pread it moves the file
  // position, and the two calls are not one step, so callers must not use the same descriptor at
  // the same time.
  auto seek = Op<iml_fop_lseek_t>(r.fops, IML_FOP_LSEEK);
  auto read = Op<iml_fop_read_t>(r.fops, IML_FOP_READ);
  if (!seek || !read || seek(r.context, r.handle, offset, SEEK_SET) < 0) return -1;
  return read(r.context, r.handle, buf, n);
}

ssize_t NSIO_MNG::Nsio_pwrite(int fd, const void* buf, size_t n, long offset) {
  Route r;
  if (!FindRoute(this, fd, &r)) return -1;
  if (r.kind == NSIO_LOCAL) return P().pwrite(r.handle, buf, n, static_cast<off_t>(offset));
  auto seek = Op<iml_fop_lseek_t>(r.fops, IML_FOP_LSEEK);
  auto write = Op<iml_fop_write_t>(r.fops, IML_FOP_WRITE);
  // Both operations are looked up before the seek, so a missing write does not move the position,
  // and a failed seek writes nothing. As in Nsio_pread, the position moves.
  if (!seek || !write || seek(r.context, r.handle, offset, SEEK_SET) < 0) return -1;
  return write(r.context, r.handle, buf, n);
}

int NSIO_MNG::Nsio_lstat(NSIO_FLAG kind, const char* path, struct stat* st) {
  NSIO_FLAG eff = NSIO_LOCAL;
  char* resolved = nullptr;
  Route r;
  int linked;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Examines rather than follows, so for a linked name the status is that of the link file and
    // not of the system dictionary behind it.
    linked = NsioS_ProcPath(NSIOS_LINK_EXAMINE, kind, path, &eff, &resolved);
    if (linked < 0) return -1;
    r.kind = eff;
    if (eff != NSIO_LOCAL) {
      // Read under the lock together with the path, so that kind, context and table belong to the
      // same binding.
      r.context = eff == NSIO_SYSTEM ? systemContext : userContext;
      r.fops = fopTable;
    }
  }
  int result;
  if (r.kind == NSIO_LOCAL) {
    result = P().lstat(resolved, st);
  } else {
    result = DesktopLstat(r.fops, r.context, resolved, st);
  }
  // A user's link file looks like a symbolic link to the callers.
  if (result == 0 && linked == 1 && eff == NSIO_USER)
    st->st_mode = (st->st_mode & ~static_cast<mode_t>(S_IFMT)) | S_IFLNK;
  ErrnoKeeper keep;
  free(resolved);
  return result;
}

int NSIO_MNG::Nsio_lowner(NSIO_FLAG kind, const char* path, struct stat* st) {
  const int result = Nsio_lstat(kind, path, st);
  // A failed lookup ends here; past this point *st is filled, whichever of 0 or 1 is returned.
  if (result != 0) return result;
  // Whether the name went to the desktop, whose status tells no owners.
  NSIO_FLAG eff = NSIO_LOCAL;
  char* resolved = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The path is resolved a second time only to learn its effective kind, which Nsio_lstat does
    // not report.
    if (NsioS_ProcPath(NSIOS_LINK_EXAMINE, kind, path, &eff, &resolved) < 0) return -1;
  }
  free(resolved);
  // With 1 the status in *st is valid except for its owners, whereas Nsio_fowner's 1 leaves *st
  // unfilled.
  return eff == NSIO_LOCAL ? 0 : 1;
}

// --- removing and renaming -----------------------------------------------------

namespace {

// Resolves a name for a change of the name space: its route and resolved path,
// or false (a link into the system space included).
bool NameRoute(NSIO_MNG* m, NSIO_FLAG kind, const char* path, Route* r, char** resolved) {
  std::lock_guard<std::recursive_mutex> guard(m->lock);
  NSIO_FLAG eff = NSIO_LOCAL;
  const int linked = m->NsioS_ProcPath(NSIOS_LINK_FOLLOW, kind, path, &eff, resolved);
  // A link answers 1 and is refused like a failure, so unlink and rename cannot reach a system
  // dictionary through a user's name. The path is set to null so that callers may free it again
  // without harm.
  if (linked != 0) {
    free(*resolved);
    *resolved = nullptr;
    return false;
  }
  r->kind = eff;
  if (eff != NSIO_LOCAL) {
    r->context = eff == NSIO_SYSTEM ? m->systemContext : m->userContext;
    r->fops = m->fopTable;
  }
  return true;
}

}  // namespace

int NSIO_MNG::Nsio_unlink(NSIO_FLAG kind, const char* path) {
  Route r;
  char* resolved = nullptr;
  if (!NameRoute(this, kind, path, &r, &resolved)) return -1;
  int result;
  if (r.kind == NSIO_LOCAL) {
    result = P().unlink(resolved);
  } else {
    auto op = Op<iml_fop_unlink_t>(r.fops, IML_FOP_UNLINK);
    result = op ? op(r.context, resolved) : -1;
  }
  ErrnoKeeper keep;
  free(resolved);
  return result;
}

int NSIO_MNG::Nsio_rename(NSIO_FLAG kind, const char* from, const char* to, bool replace) {
  Route a, b;
  char* ra = nullptr;
  char* rb = nullptr;
  int result = -1;
  // If the first name fails, the second is not resolved and rb stays null, which the frees below
  // accept. The kinds are compared because the names are resolved separately, and one operation
  // must serve both.
  if (NameRoute(this, kind, from, &a, &ra) && NameRoute(this, kind, to, &b, &rb) && a.kind == b.kind) {
    if (a.kind == NSIO_LOCAL) {
      result = replace ? P().rename(ra, rb) : P().rename_noreplace(ra, rb);
    } else {
      auto op = Op<iml_fop_rename_t>(a.fops, IML_FOP_RENAME);
      struct stat st;
      bool go = replace;
      // Without replace, go starts as false, so a desktop that has no lstat refuses the rename
      // instead of risking the target. Where lstat exists, only ENOENT lets it proceed; any other
      // error means that the target's absence is not known. Unlike the local call, looking and
      // renaming are two steps here.
      if (!replace && Op<iml_fop_lstat_t>(a.fops, IML_FOP_LSTAT)) {
        if (DesktopLstat(a.fops, a.context, rb, &st) == 0) errno = EEXIST;
        else go = errno == ENOENT;
      }
      result = go && op ? op(a.context, ra, rb) : -1;
    }
  }
  ErrnoKeeper keep;
  free(ra);
  free(rb);
  return result;
}

int NSIO_MNG::Nsio_syncdir(NSIO_FLAG kind, const char* path) {
  Route r;
  char* resolved = nullptr;
  if (!NameRoute(this, kind, path, &r, &resolved)) return -1;
  // Stays 0 for a desktop name, for which nothing is synced.
  int result = 0;
  if (r.kind == NSIO_LOCAL) {
    char* slash = strrchr(resolved, '/');
    // Cuts the path to its directory: "/a/b" becomes "/a", "/b" keeps its slash and becomes "/",
    // and a name without a slash uses ".".
    if (slash == resolved) slash[1] = '\0';
    else if (slash) *slash = '\0';
    const int fd = P().open(slash ? resolved : ".", O_RDONLY | O_DIRECTORY, 0);
    result = fd < 0 ? -1 : P().fsync(fd);
    if (fd >= 0) {
      // Keeps the errno of a failed fsync across the close.
      ErrnoKeeper keep;
      P().close(fd);
    }
  }
  ErrnoKeeper keep;
  free(resolved);
  return result;
}

int NSIO_MNG::Nsio_listdir(NSIO_FLAG kind, const char* path, void (*each)(const char* name, void* ctx), void* ctx) {
  Route r;
  char* resolved = nullptr;
  if (!NameRoute(this, kind, path, &r, &resolved)) return -1;
  // 1 means that the desktop holds the name and its directory cannot be listed here; each has not
  // been called.
  if (r.kind != NSIO_LOCAL) {
    free(resolved);
    return 1;
  }
  // Lists the directory that holds path, not path itself: "/a/b" lists "/a", while "/a/b/" lists
  // "/a/b".
  char* slash = strrchr(resolved, '/');
  if (slash == resolved) slash[1] = '\0';
  else if (slash) *slash = '\0';
  const int fd = P().open(slash ? resolved : ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0);
  {
    ErrnoKeeper keep;
    free(resolved);
  }
  if (fd < 0) return -1;
  // The records of getdents64: inode (8), offset (8), record length (2),
  // type (1), then the name and its terminator.
  alignas(8) char buf[4096];
  ssize_t n;
  while ((n = P().getdents64(fd, buf, sizeof buf)) > 0) {
    // 19 is 8 + 8 + 2 + 1, the offset of the name, so the fixed fields are read only when they lie
    // inside the n bytes received.
    for (ssize_t at = 0; at + 19 < n;) {
      uint16_t reclen;
      memcpy(&reclen, buf + at + 16, sizeof reclen);
      // A usable record has at least the 19 bytes and a terminator, and ends within the data. The
      // lower bound also keeps at moving forward; a length of 0 would loop for ever.
      if (reclen < 20 || reclen > n - at) break;
      const char* name = buf + at + 19;
      // The terminator must lie inside the record before strcmp may read the name. The name points
      // into buf, so each must copy whatever it wants to keep.
      if (memchr(name, '\0', size_t(reclen - 19)) && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        each(name, ctx);
      at += reclen;
    }
  }
  ErrnoKeeper keep;
  P().close(fd);
  // Names passed to each before a failing read stay delivered, so after -1 the caller may hold a
  // partial list.
  return n < 0 ? -1 : 0;
}
