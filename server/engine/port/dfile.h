// The engine's platform functions for files (the file half of the d* interface).
//
// Each deliverable that carries the engine implements these once: qirovaae on the
// file I/O manager with a process-wide open-file table (server/qirovaae/nsio),
// qirovadr over the Win32-style layer (server/qirovadr/win32). Every function
// answers 1 for success and 0 for failure. What a failure leaves differs:
// - qirovaae's leave errno as the failed call set it (EACCES for a file not
//   admitted, as said below; EISDIR, ELOOP or ENXIO for a name that holds a
//   directory, a link or another file that is no plain file where one is
//   needed) and never touch the engine's last-error value;
//   its dConvertErrorCode answers 0.
// - qirovadr's leave a platform code in the last-error value: 2 missing file,
//   5 access denied, 32 in use (a refused second open or a lock held
//   elsewhere), 80 exists, 31 anything else. dConvertErrorCode maps it to an
//   engine number through the one table of platform codes
//   (dPlatformToDicError, dhelpers.h), which the version-10 reader uses too.
// In both, the engine's callers then store their own DERR_ number.
//
// A handle is a descriptor number of the file I/O manager, carried in a void*;
// 0 in an out-parameter means "no handle".
//
// While the module releases what it made at unload (cmunload.h) none of them
// calls the manager, which the host may have freed: dCloseFile forgets the
// handle (1 when the module held it), the others fail.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "nsio.h"
#include "port/qiro_profile.h"

// File information of a find: seven 32-bit words.
struct tagFILEINFO {
  uint32_t valid;          // 1 when the other words hold a file's information
  uint32_t attributes;     // FILEINFO_ATTR_* bits
  uint32_t writeTimeHigh;  // last-write time: seconds since the epoch in the low word
  uint32_t writeTimeLow;
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint32_t reserved;       // never written by the file functions
};
static_assert(sizeof(tagFILEINFO) == 28);

enum : uint32_t {
  FILEINFO_ATTR_READONLY = 0x01,
  FILEINFO_ATTR_DIRECTORY = 0x10,
  FILEINFO_ATTR_NORMAL = 0x80,
};

QIRO_ENGINE_NAMESPACE_BEGIN
// Access values of dOpenFile, and the open modes of the engine's file objects.
constexpr uint32_t kAccessRead = 0x80000000u;
constexpr uint32_t kAccessWrite = 0x40000000u;
constexpr uint32_t kAccessReadWrite = 0xC0000000u;
QIRO_ENGINE_NAMESPACE_END

// Methods of dSetFilePointer.
enum : uint32_t {
  DFILE_BEGIN = 0,
  DFILE_CURRENT = 1,
  DFILE_END = 2,
};

// Builds that keep a user path (QIRO_ENGINE_USER_PATHS) pass it to the open,
// create and find calls: the root under which every path must lie ("" admits
// every path).
#if QIRO_ENGINE_USER_PATHS
#define QIRO_DFILE_USERPATH char *userPath,
#else
#define QIRO_DFILE_USERPATH
#endif

// access: kAccessReadWrite read and write, kAccessWrite write only, anything
// else read only. share is not used. 1 and *handle, or 0 (with errno 13 when the file is
// not admitted, EISDIR or ENXIO when what it leads to is no plain file, errno
// untouched when it is already open in this process).
int dOpenFile(const unsigned char* name, uint32_t access, uint32_t share, void** handle,
              QIRO_DFILE_USERPATH NSIO_MNG* mng, NSIO_FLAG kind);

// dOpenFile for the name itself, for a file the engine makes beside a
// dictionary: only a plain file of that very name, never what a link there
// leads to (errno ELOOP, EISDIR or ENXIO, in both modules, for a name that
// holds a link, a directory or another file that is no plain one).
int dOpenPlainFile(const unsigned char* name, uint32_t access, void** handle, QIRO_DFILE_USERPATH NSIO_MNG* mng,
                   NSIO_FLAG kind);

// Creates the file, or empties an existing one, and opens it for writing.
int dCreateFile(const unsigned char* name, void** handle, QIRO_DFILE_USERPATH NSIO_MNG* mng,
                NSIO_FLAG kind, uint32_t share);
// Creates the file only when nothing of that name exists (not even a link) and
// opens it for writing; 0 with errno EEXIST when the name is taken.
int dCreateNewFile(const unsigned char* name, void** handle, QIRO_DFILE_USERPATH NSIO_MNG* mng,
                   NSIO_FLAG kind);

// A null handle gives 1.
int dCloseFile(void* handle, NSIO_MNG* mng);

// method: DFILE_BEGIN, DFILE_CURRENT, DFILE_END; distance is signed for the last
// two. The new position goes to *newPos when newPos is given.
int dSetFilePointer(void* handle, uint32_t distance, uint32_t method, uint32_t* newPos,
                    NSIO_MNG* mng);

// 1 only when exactly n bytes were transferred.
int dReadFile(void* handle, unsigned char* buf, uint32_t n, NSIO_MNG* mng);
int dWriteFile(void* handle, const unsigned char* buf, uint32_t n, NSIO_MNG* mng);

// Reads exactly n bytes at offset in one call where the system allows it; the
// file position is then left where it was, else it ends behind the bytes read.
int dReadFileAt(void* handle, uint32_t offset, unsigned char* buf, uint32_t n, NSIO_MNG* mng);
// Writes exactly n bytes at offset the same way.
int dWriteFileAt(void* handle, uint32_t offset, const unsigned char* buf, uint32_t n, NSIO_MNG* mng);

// What tells one state of a file's contents from another: device and inode,
// size, modification and change times to the nanosecond.
struct tagFILESTAMP {
  uint64_t dev;
  uint64_t ino;
  uint64_t size;
  int64_t mtimeSec;
  int64_t mtimeNsec;
  int64_t ctimeSec;
  int64_t ctimeNsec;
  bool operator==(const tagFILESTAMP&) const = default;
};

// The stamp of an open file, from one status call on its descriptor; 0 when
// the file's route cannot tell (a file reached through the desktop).
int dGetFileStamp(void* handle, tagFILESTAMP* out, NSIO_MNG* mng);

// The birth time of an open file, which a later file that takes its name and
// even its file number cannot have; 0 when the file system or the route keeps
// none (the values are then 0).
int dGetFileBirth(void* handle, int64_t* sec, uint32_t* nsec, NSIO_MNG* mng);

// Who owns a file and who may write it, for the files beside a dictionary
// (oldjournal.h says what an earlier release's journal must be; a dead
// writer's temporary file goes only when it is this process's user's).
struct tagFILEACCESS {
  bool owners;  // the route knows owners; false for the desktop's files, and nothing else is filled
  bool plain;   // a plain file
  bool mine;    // owned by this process's effective user
  uint32_t uid;
  uint32_t mode;   // the permission bits (07777); with an access list the group's are its mask
  uint64_t links;  // the names it has
  uint64_t size;
};
// Of an open file, from one status call on the descriptor: 1, or 0 with errno
// (in both modules).
int dGetFileAccess(void* handle, tagFILEACCESS* out, NSIO_MNG* mng);
// Of the name itself (a link is not followed), from one status call: 1, or 0
// with errno (in both modules).
int dGetNameAccess(const unsigned char* name, QIRO_DFILE_USERPATH tagFILEACCESS* out, NSIO_MNG* mng,
                   NSIO_FLAG kind);

// Makes a temporary file beside name, for a new file written there and then
// renamed into place: name plus "-new" plus six random letters and digits,
// made only where nothing of that name was (O_EXCL, never through a link),
// opened for writing and locked as dCreateFile does, and still under that
// name once locked; another name is tried when one is taken. Its name goes
// to out, which has room for name's bytes, ten more and the terminator. 1,
// or 0 with errno (in both modules).
QIRO_ENGINE_NAMESPACE_BEGIN
constexpr char kTempInfix[] = "-new";
constexpr uint32_t kTempRandom = 6;
QIRO_ENGINE_NAMESPACE_END
int dCreateTempFile(const unsigned char* name, unsigned char* out, void** handle, QIRO_DFILE_USERPATH NSIO_MNG* mng,
                    NSIO_FLAG kind);

// Calls each(entry, ctx) for every entry of the directory that holds name
// (its name alone, "." and ".." left out). 1 when listed, also without a call
// for the desktop's files (its operations cannot list: nothing is listed), or
// 0 with errno (in both modules).
int dListDirectory(const unsigned char* name, QIRO_DFILE_USERPATH void (*each)(const char* entry, void* ctx),
                   void* ctx, NSIO_MNG* mng, NSIO_FLAG kind);

int dFlushFileBuf(void* handle, NSIO_MNG* mng);
int dSetEndOfFile(void* handle, uint32_t length, NSIO_MNG* mng);

// Locks (waiting until granted) or unlocks length bytes from offset; the file
// position is kept.
int dLockFile(void* handle, uint32_t offset, uint32_t length, NSIO_MNG* mng);
int dUnlockFile(void* handle, uint32_t offset, uint32_t length, NSIO_MNG* mng);

// Removes a plain file (never a link), or renames one within its path kind,
// replacing a plain file of the new name. A file open in this process is
// neither removed nor replaced; one may be renamed while open.
int dDeleteFile(const unsigned char* name, QIRO_DFILE_USERPATH NSIO_MNG* mng, NSIO_FLAG kind);
int dMoveFile(const unsigned char* from, const unsigned char* to, QIRO_DFILE_USERPATH NSIO_MNG* mng,
              NSIO_FLAG kind, int replace = 1);
// Whether dMoveFile with this replace may put a file under name, asked before
// a new file is written for it: 1, or 0 with the failure the move would leave
// (a directory, a link or another file that is not a plain one; with replace
// 0, anything of that name).
int dCheckMoveTarget(const unsigned char* name, QIRO_DFILE_USERPATH NSIO_MNG* mng, NSIO_FLAG kind, int replace = 1);

// Flushes the directory that holds name, so that files created, removed or
// renamed in it stay so. Files of the desktop are not flushed (1).
int dFlushDirectory(const unsigned char* name, NSIO_MNG* mng, NSIO_FLAG kind);

// Device and file number of a file, which tell one file from another.
int dGetFileId(const unsigned char* name, QIRO_DFILE_USERPATH uint64_t* dev, uint64_t* ino, NSIO_MNG* mng,
               NSIO_FLAG kind);

// Fills attributes, write time and size of an admitted file. The valid flag and
// *findHandle are left to the caller.
int dFindFirstFile(const unsigned char* path, tagFILEINFO* info, void** findHandle,
                   QIRO_DFILE_USERPATH NSIO_MNG* mng, NSIO_FLAG kind);
int dFindClose(void* findHandle);

// Free bytes of the file system holding path, as two 32-bit words.
int dGetDiskFreeSpace(const unsigned char* path, uint32_t* high, uint32_t* low);

int IsFileName(const unsigned char* path);
void MakePath(unsigned char* out, const unsigned char* dir, unsigned char* name);

// 1 when path lies under userPath (an empty userPath admits every path).
int dUserPathCheck(const unsigned char* path, char* userPath);
// The st_mode of an admitted regular file (its status copied to *out when out is
// given), else 0.
uint32_t dLinkPathCheck(const unsigned char* path, char* userPath, struct stat* out,
                        NSIO_MNG* mng, NSIO_FLAG kind);
