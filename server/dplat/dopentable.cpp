// The open-file table of an engine module.
#include "dopentable.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

QrOpenFile* g_head = nullptr;
QrOpenFile* g_tail = nullptr;
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;

// Matches by name or, when st is given and the entry has an id, by device and inode. The name is
// compared first within an entry, but the earliest entry matching either way wins.
QrOpenFile* FindFile(const char* name, const struct stat* st) {
  for (QrOpenFile* n = g_head; n; n = n->next) {
    if (strcmp(n->name, name) == 0) return n;
    if (st && n->hasId && n->dev == st->st_dev && n->ino == st->st_ino) return n;
  }
  return nullptr;
}

QrOpenFile* AddFile(const char* name) {
  // Zeroed memory gives a count of 0 and no id, so until QrOpenSetId runs the entry is found by
  // name alone.
  QrOpenFile* n = static_cast<QrOpenFile*>(calloc(1, sizeof(QrOpenFile)));
  if (!n) return nullptr;
  n->name = strdup(name);
  if (!n->name) {
    free(n);
    return nullptr;
  }
  if (g_tail)
    g_tail->next = n;
  else
    g_head = n;
  g_tail = n;
  return n;
}

void RemoveFile(QrOpenFile* file) {
  QrOpenFile* prev = nullptr;
  for (QrOpenFile* n = g_head; n; prev = n, n = n->next) {
    if (n != file) continue;
    if (prev)
      prev->next = n->next;
    else
      g_head = n->next;
    // Removing the last entry moves the tail back; with a single entry prev is null, so head and
    // tail both end up null and AddFile starts afresh.
    if (g_tail == n) g_tail = prev;
    free(n->name);
    free(n);
    return;
  }
}

// Matches descriptor and manager together, since the same number under another manager is another
// handle. *link receives the address of the pointer leading to the handle, which lets
// QrOpenRelease unlink it at the head or further on without a second walk.
QrOpenFile* FindHandle(NSIO_MNG* mng, int fd, QrOpenHandle*** link) {
  for (QrOpenFile* n = g_head; n; n = n->next) {
    if (n->count < 1) continue;
    for (QrOpenHandle** p = &n->handles; *p; p = &(*p)->next) {
      if ((*p)->fd == fd && (*p)->mng == mng) {
        if (link) *link = p;
        return n;
      }
    }
  }
  return nullptr;
}

}  // namespace

QrOpenTableLock::QrOpenTableLock() { pthread_mutex_lock(&g_mutex); }
QrOpenTableLock::~QrOpenTableLock() { pthread_mutex_unlock(&g_mutex); }

// Claiming adds no handle: the caller follows with QrOpenAddHandle, or with QrOpenDropIfUnused
// when its open fails. With one reader on the file, a second reader gets the same entry and a
// writer gets null; with one writer, both get null.
QrOpenFile* QrOpenClaim(const char* name, const struct stat* st, bool writes) {
  QrOpenFile* file = FindFile(name, st);
  if (!file) file = AddFile(name);
  if (!file) {
    errno = ENOMEM;
    return nullptr;
  }
  if (file->count > 0) return (file->writes || writes) ? nullptr : file;
  file->count = 0;
  file->handles = nullptr;
  // Set only while no handle is open, so it holds for all handles later added: a shared entry is
  // one that nobody writes.
  file->writes = writes;
  return file;
}

void QrOpenSetId(QrOpenFile* file, const struct stat& st) {
  file->hasId = true;
  file->dev = st.st_dev;
  file->ino = st.st_ino;
}

void QrOpenDropIfUnused(QrOpenFile* file) {
  if (file && file->count < 1) RemoveFile(file);
}

int QrOpenAddHandle(QrOpenFile* file, NSIO_MNG* mng, int fd) {
  QrOpenHandle* h = static_cast<QrOpenHandle*>(calloc(1, sizeof(QrOpenHandle)));
  if (!h) {
    // Drops only an entry with no handles; one that others still use stays as it was.
    QrOpenDropIfUnused(file);
    errno = ENOMEM;
    return 0;
  }
  h->fd = fd;
  h->mng = mng;
  h->next = file->handles;
  file->handles = h;
  file->count++;
  return 1;
}

QrOpenFile* QrOpenFind(NSIO_MNG* mng, int fd) { return FindHandle(mng, fd, nullptr); }

// Frees only the table's record; the descriptor itself is not closed here. With two handles the
// count falls to 1 and the entry is returned; with one it falls to 0, the entry goes and the
// result is null, which *known tells apart from a descriptor never recorded.
QrOpenFile* QrOpenRelease(NSIO_MNG* mng, int fd, bool* known) {
  QrOpenHandle** link = nullptr;
  QrOpenFile* file = FindHandle(mng, fd, &link);
  *known = file != nullptr;
  if (!file) return nullptr;
  QrOpenHandle* h = *link;
  *link = h->next;
  free(h);
  if (--file->count < 1) {
    RemoveFile(file);
    return nullptr;
  }
  return file;
}

bool QrStillNamed(NSIO_MNG* mng, NSIO_FLAG kind, const char* name, int fd) {
  struct stat open;
  if (mng->Nsio_fstat(fd, &open) != 0) return true;
  struct stat named;
  return mng->Nsio_lstat(kind, name, &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

namespace {

// A name that may be removed or replaced: a plain file not open in this
// module, or (when allowed) no file at all.
bool Replaceable(NSIO_MNG* mng, NSIO_FLAG kind, const char* name, bool mustExist) {
  // lstat does not follow links, so a symbolic link is refused as not plain, whatever it points
  // to.
  struct stat st;
  if (mng->Nsio_lstat(kind, name, &st) != 0) return !mustExist && errno == ENOENT;
  if (!S_ISREG(st.st_mode)) {
    errno = NotPlainFileErrno(st.st_mode);
    return false;
  }
  // Passing the status also catches an open file reached by another spelling or a hard link, once
  // its id is recorded.
  if (FindFile(name, &st) != nullptr) {
    errno = EACCES;
    return false;
  }
  return true;
}

// A name a rename without replace may take: nothing of that name.
bool Free(NSIO_MNG* mng, NSIO_FLAG kind, const char* name) {
  struct stat st;
  if (mng->Nsio_lstat(kind, name, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  // Only a missing name counts as free; another lstat failure refuses and leaves its errno.
  return errno == ENOENT;
}

}  // namespace

int QrRemoveFile(NSIO_MNG* mng, NSIO_FLAG kind, const char* name) {
  if (!Nsio_Reachable(mng) || !name) return 0;
  // Held over both the check and the unlink, so no open that takes this lock can slip in between.
  // The mutex is not recursive: a caller must not already hold it.
  QrOpenTableLock lock;
  return Replaceable(mng, kind, name, true) && mng->Nsio_unlink(kind, name) == 0 ? 1 : 0;
}

int QrRenameFile(NSIO_MNG* mng, NSIO_FLAG kind, const char* from, const char* to, bool replace) {
  if (!Nsio_Reachable(mng) || !from || !to) return 0;
  QrOpenTableLock lock;
  struct stat st;
  if (mng->Nsio_lstat(kind, from, &st) != 0) return 0;
  if (!S_ISREG(st.st_mode)) {
    errno = NotPlainFileErrno(st.st_mode);
    return 0;
  }
  // Without replace nothing is checked here: refusing an existing target is left to Nsio_rename,
  // which is told so.
  if (replace && !Replaceable(mng, kind, to, false)) return 0;
  return mng->Nsio_rename(kind, from, to, replace) == 0 ? 1 : 0;
}

int QrRenameTargetFree(NSIO_MNG* mng, NSIO_FLAG kind, const char* to, bool replace) {
  if (!Nsio_Reachable(mng) || !to) return 0;
  QrOpenTableLock lock;
  return (replace ? Replaceable(mng, kind, to, false) : Free(mng, kind, to)) ? 1 : 0;
}
