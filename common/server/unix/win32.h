// Win32-style call layer: the calls the engines are written against, as plain
// C++ functions of namespace w32 (never exported, never extern "C", so that
// names such as wcslen or stricmp never stand in for the C library's own).
//
// File calls run over the caller's file I/O manager (NSIO_MNG, passed as an extra
// trailing argument, with the path kind for calls that take a path). A file
// handle is a descriptor number of the manager carried in a HANDLE; all ones
// (INVALID_HANDLE_VALUE) is the invalid handle. A null manager makes every file
// call fail. While the module releases what it made at unload (cmunload.h) no
// call reaches the manager: CloseFileHandle forgets the handle (TRUE), every
// other file call fails as without a manager.
//
// The layer keeps a last-error value per thread: failed file calls store the
// Win32 number of the failure (2 not found, 3 path not found, 5 access denied,
// 32 sharing violation, 33 lock violation, 80 file exists), others store nothing.
//
// The drawing calls (device contexts, bitmaps, brushes, rectangles) are declared
// in gdi.h; the calls without effect here, by family, in win32fixed.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "nsio.h"
#include "w32types.h"

namespace w32 {

// Access bits and dispositions of CreateFile.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// Last-error numbers the layer stores.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// ---- files ----------------------------------------------------------------

// Opens name through the manager with the path kind. Access: GENERIC_WRITE alone
// write-only, with GENERIC_READ read-write, otherwise read-only. Dispositions:
// 1 (create new) and 2 (create always) create a missing file with mode 0600 and
// open an existing one with its contents kept; 3 (open existing) opens only an
// existing file; 4 (open always) opens or creates. Share mode, security,
// attributes and template are ignored. Only a plain file is opened (through a
// symbolic link too): a named pipe, a device or a directory fails at once with
// access denied (Nsio_open). The descriptor, or INVALID_HANDLE_VALUE.
HANDLE CreateFile(const char* name, DWORD access, DWORD share, _SECURITY_ATTRIBUTES* security,
                  DWORD disposition, DWORD attributes, HANDLE templateFile, NSIO_MNG* mng,
                  NSIO_FLAG kind);
// Closes the descriptor; TRUE when the close succeeded.
BOOL CloseFileHandle(HANDLE file, NSIO_MNG* mng);
// Reads up to n bytes, completing partial transfers; TRUE and *done (when
// given) = bytes read (fewer than n only at the end of the file, 0 there);
// FALSE with *done untouched on failure.
BOOL ReadFile(HANDLE file, void* buf, DWORD n, DWORD* done, _OVERLAPPED* overlapped,
              NSIO_MNG* mng);
// Writes n bytes, completing partial transfers; TRUE and *done = bytes written
// (fewer than n only when the file accepts no more without an error); FALSE
// with *done untouched when the system reports an error, even after a part was
// written.
BOOL WriteFile(HANDLE file, const void* buf, DWORD n, DWORD* done, _OVERLAPPED* overlapped,
               NSIO_MNG* mng);
// Moves the position by distance from the start (0), the current position (1)
// or the end (2); any other method counts as 0. high is neither read nor
// written. The new position, or INVALID_SET_FILE_POINTER.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method, NSIO_MNG* mng);
// Truncates or extends the file to length bytes.
BOOL SetEndOfFile(HANDLE file, DWORD length, NSIO_MNG* mng);
// Status of name without following a symbolic link: 0 (a find handle) when it
// exists, with the attributes, last-write time (seconds since the epoch in the
// low word) and size written into *data when data is given; all ones when it
// does not exist or no manager is given.
HANDLE FindFirstFileA(const char* name, _WIN32_FIND_DATAA* data, NSIO_MNG* mng, NSIO_FLAG kind);
BOOL FindClose(HANDLE find);  // nothing to release: 0
// Size of the open file (the position is kept); *high (when given) = 0.
// INVALID_FILE_SIZE on failure.
DWORD GetFileSize(HANDLE file, DWORD* high, NSIO_MNG* mng, NSIO_FLAG kind);
BOOL FlushFileBuffers(HANDLE file, NSIO_MNG* mng);
// Record locks over a byte range, never waiting (FALSE on a conflict).
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh,
              NSIO_MNG* mng);
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow,
                DWORD lengthHigh, NSIO_MNG* mng);
BOOL CopyFile(const char* from, const char* to, BOOL failIfExists);  // 0, copies nothing
// Free space of the file system holding root (the current directory for a null
// root) as clusters of one 512-byte sector, counts capped at 0xFFFFFFFF.
BOOL GetDiskFreeSpaceA(const char* root, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* freeClusters, DWORD* totalClusters);
UINT GetDriveTypeA(const char* root);  // 0: no drive types here
BOOL SetFileTime(HANDLE file, const _FILETIME* created, const _FILETIME* accessed,
                 const _FILETIME* written);  // 0, changes nothing
// Splits a path into drive (always "" here), directory (up to and including the
// last '/' or '\\'), name and extension (from the last '.' of the name). Each
// output is optional and holds at most _MAX_* bytes with the terminator.
constexpr int _MAX_DRIVE = 3;
constexpr int _MAX_DIR = 256;
constexpr int _MAX_FNAME = 256;
constexpr int _MAX_EXT = 256;
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);

// ---- errors ---------------------------------------------------------------

DWORD GetLastError();          // this thread's value
void SetLastError(DWORD error);
// The number a file call stores for a failed POSIX call's errno.
DWORD ErrorFromErrno(int e);
UINT SetErrorMode(UINT mode);  // 0, keeps nothing

// ---- memory ---------------------------------------------------------------

void RtlCopyMemory(void* dst, const void* src, SIZE_T n);
void RtlZeroMemory(void* dst, SIZE_T n);
void RtlFillMemory(void* dst, SIZE_T n, BYTE value);
void RtlMoveMemory(void* dst, const void* src, SIZE_T n);  // overlap allowed
// Zero-filled blocks of the process heap; the handle is the block itself.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T size);
void* GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);  // 0: the block stays usable
HGLOBAL GlobalFree(HGLOBAL mem);  // null
HLOCAL LocalFree(HLOCAL mem);     // returns mem, frees nothing
BOOL VirtualLock(void* address, SIZE_T size);    // 0
BOOL VirtualUnlock(void* address, SIZE_T size);  // 0
// Page size, processor count and allocation granularity of this machine.
void GetSystemInfo(_SYSTEM_INFO* info);
// Length, memory load and the physical and virtual totals of this machine.
void GlobalMemoryStatus(_MEMORYSTATUS* status);

// ---- strings --------------------------------------------------------------

char* lstrcpyA(char* dst, const char* src);
char* lstrcat(char* dst, const char* src);
int lstrlenA(const char* s);  // 0 for null
// Copies at most n bytes, stopping after the terminator; no terminator is added
// when n is reached; nothing for n <= 0; null dst gives null.
char* lstrcpyn(char* dst, const char* src, int n);
// Byte comparisons: <0, 0, >0 like strcmp; the 'i' forms fold ASCII letters.
int lstrcmp(const char* a, const char* b);
int lstrcmpi(const char* a, const char* b);
int stricmp(const char* a, const char* b);
int strnicmp(const char* a, const char* b, size_t n);
// First occurrence of the character c (one byte, or a Shift-JIS double-byte
// code lead << 8 | trail) in s; null when absent or c is 0.
unsigned char* _mbschr(const unsigned char* s, unsigned int c);

// 16-bit strings, with the rules of the UTF-16 helpers (a null text counts as
// empty for lengths and copies and sorts before every text in comparisons).
size_t wcslen(const char16_t* s);
char16_t* wcscpy(char16_t* dst, const char16_t* src);
char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n);
char16_t* wcscat(char16_t* dst, const char16_t* src);
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, size_t n);
// As wcscmp and wcsncmp: case counts.
int wcsicmp(const char16_t* a, const char16_t* b);
int wcsnicmp(const char16_t* a, const char16_t* b, size_t n);
// The first unit equal to c before the terminator; null for a null string,
// when absent, and when c is 0.
char16_t* wcschr(const char16_t* s, char16_t c);

// Shift-JIS (code pages 0, 1, 3 and 932) to and from UTF-16. srcLen -1 takes
// the terminated text and counts its terminator; otherwise srcLen bytes/units
// (up to a terminator). A destination count of 0 asks for the size needed; a
// smaller destination gets nothing (0, ERROR_INSUFFICIENT_BUFFER). Characters
// without a counterpart become defaultChar (UTF-8 text, "?" when null;
// *defaultUsed = 1).
// The units or bytes written, or 0.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, char16_t* dst,
                        int dstCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen, char* dst,
                        int dstSize, const char* defaultChar, BOOL* defaultUsed);

// ---- modules and resources ------------------------------------------------

// dlopen(name, RTLD_LAZY), then hands this module's shared function table to the
// loaded module; null when it cannot be loaded.
HMODULE LoadLibrary(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* name);  // null for a null module
BOOL FreeLibrary(HMODULE module);  // 0: modules stay loaded

// The resources a module carries: named data blocks and numbered strings. A
// module that has resources registers them once (the arrays must live as long
// as the module); the resource calls then find them. Each module has its own
// registration.
struct ModuleResource {
  const char* name;
  const void* data;
  DWORD size;
};
struct ModuleString {
  UINT id;
  const char* text;
};
void RegisterModuleResources(const char* moduleName, const ModuleResource* blocks,
                             size_t blockCount, const ModuleString* strings, size_t stringCount);
// Non-null only for the registered module name (ASCII case ignored).
HMODULE GetModuleHandle(const char* name);
HRSRC FindResourceA(HMODULE module, const char* name, const char* type);  // by name
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// Copies string id into buf (terminated, cut to size - 1 bytes); its length, or
// 0 when there is no such string.
int LoadString(HINSTANCE module, UINT id, char* buf, int size);

// ---- system ---------------------------------------------------------------

// The user name of the process's effective user with its terminator; FALSE and
// *size = the room needed when the buffer is too small.
BOOL GetUserNameA(char* buf, DWORD* size);
void GetSystemTime(_SYSTEMTIME* st);  // current time, UTC
// Fills st from a broken-down time (also serves the engine's local-time call).
void TmToSystemTime(const struct tm& tm, WORD milliseconds, _SYSTEMTIME* st);
// 100-nanosecond intervals since 1601-01-01 UTC; FALSE for an invalid date.
BOOL SystemTimeToFileTime(const _SYSTEMTIME* st, _FILETIME* ft);

// ---- synchronisation and file mappings (no named objects here) -------------

HANDLE CreateMutex(_SECURITY_ATTRIBUTES* security, BOOL initialOwner, const char* name);  // null
HANDLE OpenMutex(DWORD access, BOOL inherit, const char* name);                           // null
BOOL ReleaseMutex(HANDLE mutex);                                                          // 0
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);                             // 0
BOOL CloseHandle(HANDLE object);                                                          // 0
HANDLE CreateFileMapping(HANDLE file, _SECURITY_ATTRIBUTES* security, DWORD protect,
                         DWORD sizeHigh, DWORD sizeLow, const char* name);  // null
HANDLE OpenFileMapping(DWORD access, BOOL inherit, const char* name);       // null
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                    SIZE_T size);                        // null
BOOL UnmapViewOfFile(const void* view);                  // 0
BOOL FlushViewOfFile(const void* view, SIZE_T size);     // 0

}  // namespace w32

#include "win32fixed.h"
