// The table of the dictionary files one engine module holds open in this
// process. A file is known by its name and, once its status is known, by its
// device and inode, so that two spellings of one file meet in one entry. A
// second open of a file is refused while either side writes.
//
// Callers hold a QrOpenTableLock around every call below.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "nsio.h"

struct QrOpenHandle {
  int fd;
  NSIO_MNG* mng;
  QrOpenHandle* next;
};

struct QrOpenFile {
  char* name;
  int count;  // handles open on it
  bool writes;
  QrOpenHandle* handles;
  QrOpenFile* next;
  bool hasId;
  dev_t dev;
  ino_t ino;
};

class QrOpenTableLock {
 public:
  QrOpenTableLock();
  ~QrOpenTableLock();
  QrOpenTableLock(const QrOpenTableLock&) = delete;
  QrOpenTableLock& operator=(const QrOpenTableLock&) = delete;
};

// The file's entry, ready for one more handle (st, when given, also matches
// another spelling of the file). Null when the file is open and either side
// writes (errno untouched), or with errno ENOMEM.
QrOpenFile* QrOpenClaim(const char* name, const struct stat* st, bool writes);
void QrOpenSetId(QrOpenFile* file, const struct stat& st);
// An entry that never got a handle does not stay behind.
void QrOpenDropIfUnused(QrOpenFile* file);
// Records descriptor fd of mng on the entry; 0 (errno ENOMEM, the entry dropped
// when unused) leaves the descriptor to the caller.
int QrOpenAddHandle(QrOpenFile* file, NSIO_MNG* mng, int fd);
// The entry holding descriptor fd of mng, or null.
QrOpenFile* QrOpenFind(NSIO_MNG* mng, int fd);
// Forgets descriptor fd of mng. *known tells whether the table held it; the
// result is the entry when handles remain on it, else null (entry removed).
QrOpenFile* QrOpenRelease(NSIO_MNG* mng, int fd, bool* known);

// Removing and renaming plain files through the manager. A file open in this
// module is neither removed nor replaced; one may be renamed while open. These
// take the table's lock themselves. 0 with errno on failure. Without replace,
// a rename onto a name that exists fails with EEXIST and leaves both files.
int QrRemoveFile(NSIO_MNG* mng, NSIO_FLAG kind, const char* name);
int QrRenameFile(NSIO_MNG* mng, NSIO_FLAG kind, const char* from, const char* to, bool replace = true);
// Whether QrRenameFile may put a file under `to` (asked before a new file is
// written for that name): 1, or 0 with the errno the rename would fail with.
int QrRenameTargetFree(NSIO_MNG* mng, NSIO_FLAG kind, const char* to, bool replace = true);

// Whether name (not followed) is still the file open under descriptor fd of
// mng: a file just made under a name nobody else was to know may have been
// taken away before its lock was held. True where the route cannot tell (the
// desktop's files).
bool QrStillNamed(NSIO_MNG* mng, NSIO_FLAG kind, const char* name, int fd);
