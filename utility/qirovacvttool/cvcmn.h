// Common pieces of the migration tool: the growable buffer, path and file
// helpers, message output and the start-up checks.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "cverr.h"
#include "posixio.h"

namespace QIROVA_CVARG {
class CArgument;
}

namespace _EXMEM_ {

enum EXM_CPMOD { EXM_CLEAR = 0, EXM_KEEP = 1 };

// Zero-filled byte buffer whose size is 0 or a power of two from 32.
class CExpandMem {
 public:
  CExpandMem() = default;
  ~CExpandMem();
  CExpandMem(const CExpandMem&) = delete;
  CExpandMem& operator=(const CExpandMem&) = delete;

  bool reqsize(int size, int mode);
  char* buf() const { return buffer; }
  int size() const { return bufsize; }

 private:
  char* buffer = nullptr;
  int bufsize = 0;
};

}  // namespace _EXMEM_

namespace QIROVA_CVCMN {

// Every file call of the tool goes through the process's POSIX table, which
// tests replace to fail or interrupt any of them.
inline const NSIO_POSIX& Px() { return Nsio_Posix(); }

using QIROVA_CVERR::CCvError;

enum PATHTYPE {
  PT_DIR = 0, PT_FILE = 1, PT_LINK = 2, PT_CHR = 3, PT_BLK = 4, PT_FIFO = 5, PT_SOCK = 6,
  PT_OTHER = 7, PT_NOTEXIST = 8, PT_DENIED = 9, PT_ERROR = 10,
};

// Error numbers that steps compare against.
enum : CVERR {
  CVE_OK = 0, CVE_FATAL = 1, CVE_INTERNAL = 2, CVE_INTERNAL3 = 3, CVE_MEMORY = 4,
  CVE_FILESYSTEM = 5, CVE_CONVERT = 6, CVE_ARGUMENT = 7, CVE_NOITEM = 8, CVE_NOTROOT = 9,
  CVE_NOOLDDATA = 10, CVE_NOTUSER = 11, CVE_NOUSERDATA = 12, CVE_NOTARGET = 13,
  CVE_NOORIGINAL = 14, CVE_NOSTYLE = 15, CVE_NOSTYLEFILE = 16, CVE_STYLEMAX = 17,
  CVE_SYSDICMAX = 18, CVE_RUNNING = 22, CVE_NOTINLIST = 100, CVE_FORMAT = 200,
  CVE_USERDIC = 300, CVE_USERDIC1 = 301, CVE_USERDICFILE = 302, CVE_SUBDIC = 303,
  CVE_SUBDICTITLE = 304, CVE_SUBDICFILE = 305, CVE_NOMODULE = 306, CVE_NOENTRY = 307,
  CVE_TEXT = 999,
};

bool PathCat(char* out, int size, const char* dir, const char* name);
// PathCat into a buffer sized for the result.
bool PathCatMem(_EXMEM_::CExpandMem& out, const char* dir, const char* name);

// Whose removals the run makes when it empties a tree: every removal in it
// is made for one user (a user id; kOwnUser: the process's own), and root
// removes in a directory someone else can change only what that user could
// remove himself. A tree is emptied for a user only when its top directory is
// his own. In a directory emptied for him every name that is not a
// directory's goes (he may remove any name in a directory of his own); a
// directory found there, judged on the descriptor it was opened with, is
// emptied for him again when it is his own too; found in one emptied for
// root that only root can change (rootsAlone), it is emptied for its owner,
// to whom root gave it (in the staging root, a user's target directory).
// Any other directory (another user's, or root's in a user's tree) stays
// where it is with all it holds, and is named. EmptiedFor answers for whom
// the directory of that owner is emptied, or -1 when it stays; safe in a
// signal handler.
inline constexpr long kOwnUser = -1;
long EmptiedFor(long who, bool rootsAlone, uid_t owner);

// Removes what the directory at path holds (the directory too with
// removeSelf, unless something stays), for the user who by the rule above.
bool RemoveDirectory(const char* path, bool removeSelf, CCvError& err, long who = kOwnUser);
// Empties the directory open at dfd (consumed), named path in errors, for
// who by the rule above (rootsAlone: only root can place a name in it);
// never follows a link, and keeps (empties) a directory with a file system
// mounted on it. *whole, when asked, tells whether nothing stayed. False
// with error 5 naming what could not be read or removed.
bool EmptyDirectoryAt(int dfd, const char* path, CCvError& err, long who = kOwnUser,
                      bool rootsAlone = false, bool* whole = nullptr);
PATHTYPE GetPathType(const char* path);
PATHTYPE GetPathTargetType(const char* path);
bool SeparatePath(const char* path, _EXMEM_::CExpandMem& dir, _EXMEM_::CExpandMem& name);
bool MoveFiles(const char* from, const char* to, CCvError& err);
int CopyFile(const char* from, const char* to, bool overwrite);
bool GetZenNumStr(int number, char* out, int size);
int fPrintfL(FILE* stream, const char* format, ...);
bool CreateWorkDir(QIROVA_CVARG::CArgument& arg);

bool CheckLocale();
bool CheckExcuteUser(CCvError& err);
bool CheckCVTExist(CCvError& err);
bool CheckOrgFile(const QIROVA_CVARG::CArgument& arg, CCvError& err);
bool GetSysDicPath(_EXMEM_::CExpandMem& out);

// The part of a path after its last "/" (the whole path when it has none).
const char* FileNamePart(const char* path);
// Copies the rest of in to out: COPY_OK, or the side that failed with errno
// set; COPY_TOOLARGE when in holds more than largest bytes (the file grew
// after it was judged).
enum COPYRESULT { COPY_OK, COPY_READFAILED, COPY_WRITEFAILED, COPY_TOOLARGE };
COPYRESULT CopyData(int in, int out, uint64_t largest = UINT64_MAX);

// The directory a path lies in ("." for a bare name, "/" for a name in the root).
std::string ParentDir(const char* path);
// Runs a program with two arguments, LANG=ja and standard output on /dev/null;
// true when it ends normally with status 0.
bool RunProgram(const char* path, const char* name, const char* arg1, const char* arg2);

}  // namespace QIROVA_CVCMN
