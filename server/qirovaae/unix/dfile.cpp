// The engine's file functions in qirovaae: every call goes to the file I/O
// manager. A process-wide table of open dictionary files refuses a second open
// of a file while either side writes, and the first handle of a file takes a
// POSIX record lock over the whole file so that other processes see it in use.
#include "port/dfile.h"

#include <pthread.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if __has_include("qiropath.h")
#include "qiropath.h"
#else
extern "C" const char* GetQiroSystemdicDir(void);
#endif

// System dictionary directories of the older server, accepted as link targets.
const char* g_pSysDicPath = "/usr/lib/locale/ja/qiroserver/systemdic/";
const char* g_pSysLinkPath = "/var/locale/ja/qiroserver/systemdic/";

namespace {

// One handle of an open file: a descriptor number of one manager.
struct HandleNode {
  int fd;
  NSIO_MNG* mng;
  HandleNode* next;
};

// One open file. It is known by its name and, once its status is known, by its
// device and inode, so that two spellings of one file meet in one node.
struct FileNode {
  char* name;
  int count;  // handles open on it
  int mode;   // 0 read, 2 write
  HandleNode* handles;
  FileNode* next;
  bool hasId;
  dev_t dev;
  ino_t ino;
};

struct FileTable {
  FileNode* head;
  FileNode* tail;
};

FileTable fmanage = {nullptr, nullptr};
pthread_mutex_t fmmutex = PTHREAD_MUTEX_INITIALIZER;

constexpr int kModeRead = 0;
constexpr int kModeWrite = 2;
constexpr int kMaxLinkSteps = 20;

struct MutexGuard {
  MutexGuard() { pthread_mutex_lock(&fmmutex); }
  ~MutexGuard() { pthread_mutex_unlock(&fmmutex); }
};

struct ErrnoKeeper {
  int saved = errno;
  ~ErrnoKeeper() { errno = saved; }
};

int Deny() {
  errno = EACCES;
  return 0;
}

int HandleFd(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }
void* FdHandle(int fd) { return reinterpret_cast<void*>(static_cast<intptr_t>(fd)); }

const char* Str(const unsigned char* s) { return reinterpret_cast<const char*>(s); }

bool StartsWith(const char* s, const char* prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// --- the open-file table (callers hold fmmutex) ------------------------------

FileNode* FindNode(const char* name, const struct stat* st) {
  for (FileNode* n = fmanage.head; n; n = n->next) {
    if (strcmp(n->name, name) == 0) return n;
    if (st && n->hasId && n->dev == st->st_dev && n->ino == st->st_ino) return n;
  }
  return nullptr;
}

FileNode* AddNode(const char* name, int mode) {
  FileNode* n = static_cast<FileNode*>(calloc(1, sizeof(FileNode)));
  if (!n) return nullptr;
  n->name = strdup(name);
  if (!n->name) {
    free(n);
    return nullptr;
  }
  n->mode = mode;
  if (fmanage.tail)
    fmanage.tail->next = n;
  else
    fmanage.head = n;
  fmanage.tail = n;
  return n;
}

void RemoveNode(FileNode* node) {
  FileNode* prev = nullptr;
  for (FileNode* n = fmanage.head; n; prev = n, n = n->next) {
    if (n != node) continue;
    if (prev)
      prev->next = n->next;
    else
      fmanage.head = n->next;
    if (fmanage.tail == n) fmanage.tail = prev;
    free(n->name);
    free(n);
    return;
  }
}

// A node that never got a handle does not stay behind.
void DropIfUnused(FileNode* node) {
  if (node && node->count < 1) RemoveNode(node);
}

void SetId(FileNode* node, const struct stat& st) {
  node->hasId = true;
  node->dev = st.st_dev;
  node->ino = st.st_ino;
}

// Whole-file (length 0) or range record lock without waiting.
int SetLock(NSIO_MNG* mng, int fd, short type, off_t start, off_t length, int cmd = F_SETLK) {
  struct flock lk;
  memset(&lk, 0, sizeof lk);
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = start;
  lk.l_len = length;
  return mng->Nsio_fcntl(fd, cmd, &lk);
}

short LockType(int mode) { return mode == kModeWrite ? F_WRLCK : F_RDLCK; }

// Records a new handle on a node whose lock is already held; closes the
// descriptor when the record cannot be made.
int AddHandle(FileNode* node, NSIO_MNG* mng, int fd, void** handle) {
  HandleNode* h = static_cast<HandleNode*>(calloc(1, sizeof(HandleNode)));
  if (!h) {
    mng->Nsio_close(fd);
    DropIfUnused(node);
    errno = ENOMEM;
    return 0;
  }
  h->fd = fd;
  h->mng = mng;
  h->next = node->handles;
  node->handles = h;
  node->count++;
  *handle = FdHandle(fd);
  return 1;
}

// The table's node and handle of a descriptor of `mng`, or null.
FileNode* FindHandle(NSIO_MNG* mng, int fd, HandleNode** found, HandleNode*** link) {
  for (FileNode* n = fmanage.head; n; n = n->next) {
    if (n->count < 1) continue;
    for (HandleNode** p = &n->handles; *p; p = &(*p)->next) {
      if ((*p)->fd == fd && (*p)->mng == mng) {
        *found = *p;
        if (link) *link = p;
        return n;
      }
    }
  }
  return nullptr;
}

// --- admission ----------------------------------------------------------------

// Follows links from `path` as the admission check does. On success fills *st
// with the admitted file's status, *resolved (heap) and *resolvedKind with the
// file to open, *viaLink with whether that name is itself a link to follow,
// and answers its st_mode; 0 otherwise.
uint32_t ResolveAdmitted(const char* path, char* userPath, struct stat* st, NSIO_MNG* mng,
                         NSIO_FLAG kind, char** resolved, NSIO_FLAG* resolvedKind,
                         bool* viaLink) {
  *resolved = nullptr;
  *viaLink = false;
  if (!mng || !dUserPathCheck(reinterpret_cast<const unsigned char*>(path), userPath)) return 0;
  if (mng->Nsio_lstat(kind, path, st) != 0) return 0;

  char* current = strdup(path);
  if (!current) return 0;
  for (int step = 1; S_ISLNK(st->st_mode); step++) {
    if (step >= kMaxLinkSteps) {
      free(current);
      return 0;
    }
    // A link stands for the file of the same name in the system dictionary
    // directory; its own target is never read.
    const char* dir = GetQiroSystemdicDir();
    if (!dir) dir = "";
    const char* base = BaseName(current);
    size_t dlen = strlen(dir), blen = strlen(base);
    char* candidate = static_cast<char*>(malloc(dlen + blen + 1));
    if (!candidate) {
      free(current);
      return 0;
    }
    memcpy(candidate, dir, dlen);
    memcpy(candidate + dlen, base, blen + 1);
    if (!dUserPathCheck(reinterpret_cast<const unsigned char*>(candidate), userPath) &&
        !StartsWith(candidate, g_pSysDicPath) && !StartsWith(candidate, g_pSysLinkPath)) {
      free(candidate);
      free(current);
      return 0;
    }
    kind = NSIO_SYSTEM;
    if (strcmp(candidate, current) == 0) {
      // The system dictionary is itself a symbolic link (as packages install
      // them): take the status of what it points to. Only a local file can be
      // followed; the desktop's operations have no stat.
      free(candidate);
      bool local;
      {
        std::lock_guard<std::recursive_mutex> g(mng->lock);
        local = !(mng->fopTable && (mng->flags & 1) && mng->systemContext);
      }
      if (!local || ::stat(current, st) != 0) {
        free(current);
        return 0;
      }
      *viaLink = true;
      break;
    }
    if (mng->Nsio_lstat(kind, candidate, st) != 0) {
      free(candidate);
      free(current);
      return 0;
    }
    free(current);
    current = candidate;
  }

  if (!dUserPathCheck(reinterpret_cast<const unsigned char*>(current), userPath)) {
    if (!StartsWith(current, g_pSysDicPath) && !StartsWith(current, g_pSysLinkPath)) {
      free(current);
      return 0;
    }
    st->st_mode &= ~static_cast<mode_t>(0222);
  }
  if (!S_ISREG(st->st_mode)) {
    free(current);
    return 0;
  }
  *resolved = current;
  *resolvedKind = kind;
  return static_cast<uint32_t>(st->st_mode);
}

}  // namespace

// --- path checks -----------------------------------------------------------------

int dUserPathCheck(const unsigned char* path, char* userPath) {
  if (!path || !userPath) return 0;
  return strncmp(Str(path), userPath, strlen(userPath)) == 0 ? 1 : 0;
}

uint32_t dLinkPathCheck(const unsigned char* path, char* userPath, struct stat* out,
                        NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!path) return 0;
  struct stat st;
  char* resolved;
  NSIO_FLAG resolvedKind;
  bool viaLink;
  uint32_t mode =
      ResolveAdmitted(Str(path), userPath, &st, mng, kind, &resolved, &resolvedKind, &viaLink);
  if (!mode) return 0;
  free(resolved);
  if (out) *out = st;
  return mode;
}

// --- open, create, close -----------------------------------------------------------

int dOpenFile(const unsigned char* name, uint32_t access, uint32_t, void** handle,
              char* userPath, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!name || !handle || !mng) return Deny();
  *handle = nullptr;
  // Owner permission bits the access needs, and the open flags.
  bool writes = access == DFILE_ACCESS_READWRITE || access == DFILE_ACCESS_WRITE;
  int oflag = access == DFILE_ACCESS_READWRITE ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  mode_t need = access == DFILE_ACCESS_READWRITE ? 0600 : writes ? 0200 : 0400;

  struct stat st;
  char* path;
  NSIO_FLAG pathKind;
  bool viaLink;
  uint32_t mode = ResolveAdmitted(Str(name), userPath, &st, mng, kind, &path, &pathKind, &viaLink);
  if (!mode) return Deny();
  if ((mode & need) != need) {
    free(path);
    return Deny();
  }

  MutexGuard guard;
  FileNode* node = FindNode(Str(name), &st);
  if (!node) node = AddNode(Str(name), writes ? kModeWrite : kModeRead);
  if (!node) {
    free(path);
    errno = ENOMEM;
    return 0;
  }
  if (node->count > 0) {
    if (node->mode == kModeWrite || writes) {
      free(path);
      return 0;
    }
  } else {
    node->count = 0;
    node->handles = nullptr;
    node->mode = writes ? kModeWrite : kModeRead;
  }
  SetId(node, st);

  // Open what the check admitted; a name that was a plain file then must not
  // have become a link since.
  int fd = mng->Nsio_open(pathKind, path, oflag | (viaLink ? 0 : O_NOFOLLOW), 0);
  free(path);
  if (fd < 0) {
    ErrnoKeeper keep;
    DropIfUnused(node);
    return 0;
  }
  if (node->count == 0 && SetLock(mng, fd, LockType(node->mode), 0, 0) != 0) {
    ErrnoKeeper keep;
    mng->Nsio_close(fd);
    DropIfUnused(node);
    return 0;
  }
  return AddHandle(node, mng, fd, handle);
}

int dCreateFile(const unsigned char* name, void** handle, char* userPath, NSIO_MNG* mng,
                NSIO_FLAG kind, uint32_t) {
  if (!name || !handle || !mng) return Deny();
  *handle = nullptr;
  if (!dUserPathCheck(name, userPath)) return Deny();

  // The directory must exist and let its owner write.
  const char* n = Str(name);
  const char* slash = strrchr(n, '/');
  char* dir = slash ? strndup(n, static_cast<size_t>(slash - n) + 1) : strdup("./");
  if (!dir) return Deny();
  struct stat st;
  int ok = mng->Nsio_lstat(kind, dir, &st);
  free(dir);
  if (ok != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & 0200)) return Deny();

  // An existing name must be a plain file: never write through a link.
  bool exists = mng->Nsio_lstat(kind, n, &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return Deny();

  MutexGuard guard;
  FileNode* node = FindNode(n, exists ? &st : nullptr);
  if (!node) node = AddNode(n, kModeWrite);
  if (!node) {
    errno = ENOMEM;
    return 0;
  }
  if (node->count > 0) return 0;
  node->count = 0;
  node->handles = nullptr;
  node->mode = kModeWrite;

  // Open without emptying, lock, and only then empty: a file another process
  // holds keeps its contents.
  int fd = mng->Nsio_open(kind, n, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) {
    ErrnoKeeper keep;
    DropIfUnused(node);
    return 0;
  }
  if (SetLock(mng, fd, F_WRLCK, 0, 0) != 0 || mng->Nsio_ftruncate(fd, 0) != 0) {
    ErrnoKeeper keep;
    mng->Nsio_close(fd);
    DropIfUnused(node);
    return 0;
  }
  if (mng->Nsio_lstat(kind, n, &st) == 0 && S_ISREG(st.st_mode)) SetId(node, st);
  return AddHandle(node, mng, fd, handle);
}

int dCloseFile(void* handle, NSIO_MNG* mng) {
  if (!handle) return 1;
  if (!mng) return 0;
  int fd = HandleFd(handle);
  MutexGuard guard;
  HandleNode* h = nullptr;
  HandleNode** link = nullptr;
  FileNode* node = FindHandle(mng, fd, &h, &link);
  if (node) {
    *link = h->next;
    free(h);
    node->count--;
  }
  int closed = mng->Nsio_close(fd);
  if (node) {
    if (node->count < 1) {
      RemoveNode(node);
    } else {
      // Closing any descriptor of a file drops the process's record locks on
      // it: take the whole-file lock again on a handle still open.
      ErrnoKeeper keep;
      SetLock(node->handles->mng, node->handles->fd, LockType(node->mode), 0, 0);
    }
  }
  return closed == 0 && node ? 1 : 0;
}

// --- per-handle calls --------------------------------------------------------------

int dSetFilePointer(void* handle, uint32_t distance, uint32_t method, uint32_t* newPos,
                    NSIO_MNG* mng) {
  if (!mng) return 0;
  // From the start the distance is unsigned; from the current position or the
  // end it is a signed 32-bit value.
  long offset = method == DFILE_BEGIN ? static_cast<long>(distance)
                                      : static_cast<long>(static_cast<int32_t>(distance));
  int whence;
  switch (method) {
    case DFILE_BEGIN: whence = SEEK_SET; break;
    case DFILE_CURRENT: whence = SEEK_CUR; break;
    case DFILE_END: whence = SEEK_END; break;
    default: errno = EINVAL; return 0;
  }
  int fd = HandleFd(handle);
  long pos = mng->Nsio_lseek(fd, offset, whence);
  if (pos < 0) return 0;
  if (static_cast<uint64_t>(pos) > UINT32_MAX) {
    errno = EOVERFLOW;
    return 0;
  }
  if (newPos) *newPos = static_cast<uint32_t>(pos);
  return 1;
}

int dReadFile(void* handle, unsigned char* buf, uint32_t n, NSIO_MNG* mng) {
  if (!mng || (!buf && n)) return 0;
  int fd = HandleFd(handle);
  uint32_t done = 0;
  while (done < n) {
    ssize_t r = mng->Nsio_read(fd, buf + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (r == 0) return 0;  // end of file before n bytes
    done += static_cast<uint32_t>(r);
  }
  return 1;
}

int dWriteFile(void* handle, const unsigned char* buf, uint32_t n, NSIO_MNG* mng) {
  if (!mng || (!buf && n)) return 0;
  int fd = HandleFd(handle);
  uint32_t done = 0;
  while (done < n) {
    ssize_t r = mng->Nsio_write(fd, buf + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (r == 0) {
      errno = ENOSPC;
      return 0;
    }
    done += static_cast<uint32_t>(r);
  }
  return 1;
}

int dFlushFileBuf(void* handle, NSIO_MNG* mng) {
  if (!mng) return 0;
  return mng->Nsio_fsync(HandleFd(handle)) == 0 ? 1 : 0;
}

int dSetEndOfFile(void* handle, uint32_t length, NSIO_MNG* mng) {
  if (!mng) return 0;
  return mng->Nsio_ftruncate(HandleFd(handle), static_cast<long>(length)) == 0 ? 1 : 0;
}

// Range locks in the manner of lockf: exclusive, waiting until granted. The
// file position is not moved (the range is given from the start of the file).
int dLockFile(void* handle, uint32_t offset, uint32_t length, NSIO_MNG* mng) {
  if (!mng) return 0;
  return SetLock(mng, HandleFd(handle), F_WRLCK, static_cast<off_t>(offset),
                 static_cast<off_t>(length), F_SETLKW) == 0
             ? 1
             : 0;
}

int dUnlockFile(void* handle, uint32_t offset, uint32_t length, NSIO_MNG* mng) {
  if (!mng) return 0;
  int fd = HandleFd(handle);
  MutexGuard guard;
  if (SetLock(mng, fd, F_UNLCK, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0)
    return 0;
  // The unlock also removed that range of the lock taken at open: put it back.
  HandleNode* h = nullptr;
  FileNode* node = FindHandle(mng, fd, &h, nullptr);
  if (node && SetLock(mng, fd, LockType(node->mode), static_cast<off_t>(offset),
                      static_cast<off_t>(length)) != 0)
    return 0;
  return 1;
}

// --- file information --------------------------------------------------------------

int dFindFirstFile(const unsigned char* path, tagFILEINFO* info, void**, char* userPath,
                   NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!path || !info) return Deny();
  info->attributes = 0;
  struct stat st;
  uint32_t mode = dLinkPathCheck(path, userPath, &st, mng, kind);
  if (!mode) return Deny();
  uint32_t attr = FILEINFO_ATTR_READONLY;
  if (mode & 0700) attr |= FILEINFO_ATTR_NORMAL;
  if (mode & 0200) attr &= ~FILEINFO_ATTR_READONLY;
  info->attributes = attr;
  info->writeTimeHigh = 0;
  info->writeTimeLow = static_cast<uint32_t>(st.st_mtime);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  info->sizeHigh = static_cast<uint32_t>(size >> 32);
  info->sizeLow = static_cast<uint32_t>(size);
  return 1;
}

int dFindClose(void*) { return 1; }

int dGetDiskFreeSpace(const unsigned char* path, uint32_t* high, uint32_t* low) {
  if (!path || !high || !low) return 0;
  struct statvfs vfs;
  int r = statvfs(Str(path), &vfs);
  if (r != 0) {
    // A file still to be made: ask about its directory.
    const char* slash = strrchr(Str(path), '/');
    char* dir = slash ? strndup(Str(path), static_cast<size_t>(slash - Str(path)) + 1)
                      : strdup(".");
    if (!dir) return 0;
    r = statvfs(dir, &vfs);
    free(dir);
    if (r != 0) return 0;
  }
  unsigned long long freeBytes = static_cast<unsigned long long>(vfs.f_bavail);
  unsigned long long unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  if (unit && freeBytes > UINT64_MAX / unit)
    freeBytes = UINT64_MAX;
  else
    freeBytes *= unit;
  *high = static_cast<uint32_t>(freeBytes >> 32);
  *low = static_cast<uint32_t>(freeBytes);
  return 1;
}

int IsFileName(const unsigned char*) { return 0; }

void MakePath(unsigned char*, const unsigned char*, unsigned char*) {}
