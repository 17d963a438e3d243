// File I/O manager: every file access of the libraries goes through one of these.
//
// The manager hands out descriptor numbers of its own (20 to 147) and routes each
// one either to local POSIX I/O or to the file operations of an IIIMF desktop
// (name-space I/O), where a file lives in the system space or in a user's space.
// The host constructs one manager per desktop, binds it with Nsio_OpenDesktop and
// passes a pointer to it, with a path kind, to every engine entry.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "cmunload.h"
#include "posixio.h"

#if __has_include("cmcnf.h")
#include "cmcnf.h"
#else
struct CMCNF_CONF;
#endif

// ---------------------------------------------------------------------------
// The parts of the IIIMF language-engine interface the manager relies on.
// Only these members are read; everything else of the desktop belongs to IIIMF.

// Looks up a named function of the IIIMF interface; null when there is none.
typedef void* (*iml_lookup_t)(const char* name);

// The interface record: pointer-sized members, the 16th (index 15) being the
// function look-up method.
struct iml_interface_t {
  void* reserved[15];
  iml_lookup_t lookup;
};

// The desktop: its first member points to the interface record.
struct iml_desktop_t {
  iml_interface_t* interfaceRecord;
};

// "_fopc_create": creates a file-operation context. Space 0 (with the interface
// record as owner) is the system space, space 1 (with the desktop as owner) the
// user's space. Null on failure.
typedef void* (*iml_fopc_create_t)(const char* name, int space, void* owner);
// "_fopc_free": releases a context.
typedef void (*iml_fopc_free_t)(void* context);

// The desktop's own offset, status and lock records: those of the host's C
// library without large files, whatever this build uses. A 32-bit host's
// operations take a 32-bit offset and fill the 88-byte status record, so they
// are called with these and converted (NSIO_MNG does it); on a 64-bit
// system they are the usual records.
typedef long iml_off_t;
#if UINTPTR_MAX == 0xFFFFFFFFu
struct iml_stat {
  uint64_t dev;
  uint16_t pad1;
  uint32_t ino;
  uint32_t mode;
  uint32_t nlink;
  uint32_t uid;
  uint32_t gid;
  uint64_t rdev;
  uint16_t pad2;
  int32_t size;
  int32_t blksize;
  int32_t blocks;
  int32_t atimeSec, atimeNsec;
  int32_t mtimeSec, mtimeNsec;
  int32_t ctimeSec, ctimeNsec;
  uint32_t reserved4, reserved5;
};
static_assert(sizeof(iml_stat) == 88);
static_assert(offsetof(iml_stat, ino) == 12 && offsetof(iml_stat, mode) == 16 && offsetof(iml_stat, rdev) == 32);
static_assert(offsetof(iml_stat, size) == 44 && offsetof(iml_stat, mtimeSec) == 64);
struct iml_flock {
  short type;
  short whence;
  int32_t start;
  int32_t len;
  int32_t pid;
};
static_assert(sizeof(iml_flock) == 16);
// The lock commands of that C library (the large-file ones are 12-14).
enum : int { IML_F_GETLK = 5, IML_F_SETLK = 6, IML_F_SETLKW = 7 };
#else
typedef struct stat iml_stat;
typedef struct flock iml_flock;
enum : int { IML_F_GETLK = F_GETLK, IML_F_SETLK = F_SETLK, IML_F_SETLKW = F_SETLKW };
#endif

// "_fop_basicfopset": the table of file operations. Each takes the space's
// context first, then the POSIX arguments, and answers as POSIX does.
typedef void (*iml_fop_t)(void);
enum {
  IML_FOP_CLOSE = 0,
  IML_FOP_CREAT = 1,
  IML_FOP_FTRUNCATE = 2,
  IML_FOP_LSEEK = 3,
  IML_FOP_OPEN = 4,
  IML_FOP_READ = 5,
  IML_FOP_WRITE = 7,
  IML_FOP_RENAME = 10,
  IML_FOP_UNLINK = 12,
  IML_FOP_LSTAT = 21,
  IML_FOP_FCNTL = 32,
  IML_FOP_COUNT = 33  // the table has at least this many entries
};
typedef int (*iml_fop_close_t)(void* ctx, int handle);
typedef int (*iml_fop_creat_t)(void* ctx, const char* path, mode_t mode);
typedef int (*iml_fop_ftruncate_t)(void* ctx, int handle, iml_off_t length);
typedef iml_off_t (*iml_fop_lseek_t)(void* ctx, int handle, iml_off_t offset, int whence);
typedef int (*iml_fop_open_t)(void* ctx, const char* path, int oflag, mode_t mode);
typedef ssize_t (*iml_fop_read_t)(void* ctx, int handle, void* buf, size_t n);
typedef ssize_t (*iml_fop_write_t)(void* ctx, int handle, const void* buf, size_t n);
typedef int (*iml_fop_rename_t)(void* ctx, const char* from, const char* to);
typedef int (*iml_fop_unlink_t)(void* ctx, const char* path);
typedef int (*iml_fop_lstat_t)(void* ctx, const char* path, iml_stat* st);
typedef int (*iml_fop_fcntl_t)(void* ctx, int handle, int cmd, iml_flock* lock);

// ---------------------------------------------------------------------------

// The POSIX calls behind local files (path kind 0) are the table of the common
// library (posixio.h), which the configuration reader goes through too.

// A file time as the one 32-bit word of seconds since 1970 that the file
// information records keep (the engine's and the Win32-style layer's): a
// time before 1970 gives 0, one from 2106-02-07 06:28:16 UTC on 0xFFFFFFFF.
constexpr uint32_t Nsio_TimeWord(int64_t seconds) {
  return seconds < 0 ? 0u : seconds > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(seconds);
}

// Path kind of a file operation.
typedef int NSIO_FLAG;
enum : int {
  NSIO_LOCAL = 0,   // a local file
  NSIO_SYSTEM = 1,  // the system space
  NSIO_USER = 2     // the user's space
};

// How a user-space ".plnk" link file is treated while a path is resolved.
typedef int NSIOS_LINKMODE;
enum : int {
  NSIOS_LINK_EXAMINE = 0,  // look at the ".plnk" file itself (status)
  NSIOS_LINK_FOLLOW = 1    // follow it to the system dictionary directory (open)
};

// Lowest descriptor number and how many a manager can hand out.
constexpr int NSIO_FD_BASE = 20;
constexpr int NSIO_FD_COUNT = 128;

// One open descriptor of a manager.
struct NSIO_FILEDES {
  NSIO_FILEDES* next;
  int kind;         // effective path kind: 0, 1 or 2
  int reserved0;
  int fd;           // the manager's number, 20..147
  int handle;       // POSIX descriptor (kind 0) or the desktop's handle (kinds 1, 2)
  void* context;    // the desktop context the handle belongs to (kinds 1, 2)
  iml_fop_t* fops;  // the desktop's operation table the handle belongs to
  int reserved1;
};

struct NSIO_MNG {
  // Fifteen words, in this order.
  uint32_t flags;                 // bit 0: name-space I/O is on
  iml_desktop_t* desktop;         // null when unbound
  char* sysdicDir;                // target directory of ".plnk" links (heap)
  uint32_t sysdicDirLen;
  iml_fopc_create_t fopcCreate;   // "_fopc_create"
  iml_fopc_free_t fopcFree;       // "_fopc_free"
  iml_fop_t* fopTable;            // "_fop_basicfopset"; null when unavailable
  void* systemContext;            // context of the system space (kind 1)
  void* userContext;              // context of the user's space (kind 2)
  NSIO_FILEDES* descriptors;      // open descriptors, newest first
  uint32_t nextHint;              // where the search for a free number starts (0..127)
  uint32_t usedMap[4];            // bit i: number 20 + i is in use

  NSIO_MNG();
  // Frees the directory string and closes what is still open.
  ~NSIO_MNG();
  NSIO_MNG(const NSIO_MNG&) = delete;
  NSIO_MNG& operator=(const NSIO_MNG&) = delete;

  void NsioS_ClearVar();

  // Binds the manager to a desktop (or sets it up for local use when desktop is
  // null). 0 bound, -1 failure (then every path is local). Descriptors already
  // open stay open and usable.
  int Nsio_OpenDesktop(iml_desktop_t* desktop, CMCNF_CONF* conf, char* sysdicDir);

  // The operations answer what the POSIX call answers (-1 on failure) and do not
  // set errno themselves.
  // Opening and creating: a local name is opened only when it holds a plain
  // file, after a symbolic link unless O_NOFOLLOW, and never waits on what it
  // holds instead: a named pipe or a device fails at once with ENXIO, a
  // directory with EISDIR (OpenPlainFd). The desktop's operations open the
  // files of its spaces as they do.
  int Nsio_open(NSIO_FLAG kind, const char* path, int oflag, mode_t mode);
  int Nsio_creat(NSIO_FLAG kind, const char* path, mode_t mode);
  ssize_t Nsio_read(int fd, void* buf, size_t n);
  ssize_t Nsio_write(int fd, const void* buf, size_t n);
  int Nsio_close(int fd);
  int Nsio_lstat(NSIO_FLAG kind, const char* path, struct stat* st);
  // The status of the name itself, for its owner: Nsio_lstat's answer, or 1
  // for a file of the desktop that is there (its status tells no owners).
  int Nsio_lowner(NSIO_FLAG kind, const char* path, struct stat* st);
  // A position that does not fit a long fails with EOVERFLOW.
  long Nsio_lseek(int fd, long offset, int whence);
  int Nsio_fcntl(int fd, int cmd, struct flock* lock);
  int Nsio_ftruncate(int fd, long length);
  int Nsio_fsync(int fd);
  // Status of an open descriptor; -1 for a descriptor routed to the desktop,
  // whose operation table has no such call.
  int Nsio_fstat(int fd, struct stat* st);
  // Birth time of an open local file (seconds, nanoseconds); -1 for a
  // descriptor of the desktop or a file system that keeps none.
  int Nsio_fbirth(int fd, int64_t* sec, uint32_t* nsec);
  // Status of an open local file, for its owner: 0, -1 on failure, 1 without
  // a call for a descriptor of the desktop, whose operations know no owners.
  int Nsio_fowner(int fd, struct stat* st);
  // Reads n bytes at offset without moving the file position where the system
  // allows it; a desktop route seeks and reads (and so moves the position).
  ssize_t Nsio_pread(int fd, void* buf, size_t n, long offset);
  // Writes n bytes at offset, the same way.
  ssize_t Nsio_pwrite(int fd, const void* buf, size_t n, long offset);
  // Remove a file, or rename one within its space. A name that leads through
  // a user's ".plnk" link into the system space is refused. Without replace,
  // an existing `to` stays and the rename fails with EEXIST (in one step for
  // local files; the desktop's operations can only look first).
  int Nsio_unlink(NSIO_FLAG kind, const char* path);
  int Nsio_rename(NSIO_FLAG kind, const char* from, const char* to, bool replace = true);
  // Flushes the directory that holds path, so that names created, removed or
  // renamed in it stay. 0 without a call for the desktop's files (no sync).
  int Nsio_syncdir(NSIO_FLAG kind, const char* path);
  // Calls each(entry, ctx) for every entry of the directory that holds path
  // (its name alone, "." and ".." left out). 0, -1 on failure, 1 without a
  // call for the desktop's files, whose operations cannot list a directory.
  int Nsio_listdir(NSIO_FLAG kind, const char* path, void (*each)(const char* name, void* ctx), void* ctx);

  // Private helpers, public for the tests of the number map and path routing.
  NSIO_FILEDES* NsioS_FindFD(int fd);
  int NsioS_NextFD();
  void NsioS_FreeFD(int fd);
  int NsioS_ProcPath(NSIOS_LINKMODE mode, NSIO_FLAG kind, const char* path,
                     NSIO_FLAG* effKind, char** resolved);
  int NsioS_SystemPath(NSIOS_LINKMODE mode, const char* path, NSIO_FLAG* effKind,
                       char** resolved);
  int NsioS_UserPath(NSIOS_LINKMODE mode, const char* path, NSIO_FLAG* effKind,
                     char** resolved);

  // Guards the descriptor list, the number map and the routing fields: one
  // manager is shared by every engine object of a desktop, on any host thread.
  std::recursive_mutex lock;
};

// The manager as a module's file layer may call it: null, so that the call
// fails as it does without a manager, while the module releases what it made
// at unload, when the host may have freed the manager (cmunload.h).
inline NSIO_MNG* Nsio_Reachable(NSIO_MNG* mng) { return Cmunl_Releasing() ? nullptr : mng; }

#if UINTPTR_MAX == 0xFFFFFFFFu
// The fifteen words of the host's record come first, at their 32-bit offsets.
static_assert(offsetof(NSIO_MNG, flags) == 0);
static_assert(offsetof(NSIO_MNG, desktop) == 4);
static_assert(offsetof(NSIO_MNG, sysdicDir) == 8);
static_assert(offsetof(NSIO_MNG, sysdicDirLen) == 12);
static_assert(offsetof(NSIO_MNG, fopcCreate) == 16);
static_assert(offsetof(NSIO_MNG, fopcFree) == 20);
static_assert(offsetof(NSIO_MNG, fopTable) == 24);
static_assert(offsetof(NSIO_MNG, systemContext) == 28);
static_assert(offsetof(NSIO_MNG, userContext) == 32);
static_assert(offsetof(NSIO_MNG, descriptors) == 36);
static_assert(offsetof(NSIO_MNG, nextHint) == 40);
static_assert(offsetof(NSIO_MNG, usedMap) == 44);
static_assert(offsetof(NSIO_MNG, lock) >= 60);
static_assert(sizeof(NSIO_FILEDES) == 32);
#endif
