// Platform layer of the version-10 reader: its platform functions, its only
// route to the Win32-style layer (each passes the caller's file I/O manager
// and path kind on; the names live in v10 so they never meet the engine
// modules' functions), and the reader's last error. The string and memory
// helpers and the table of platform errors are the common library's
// (dhelpers.h), which the engine modules use too.
#pragma once

#include <array>
#include <cstdint>

#include "dhelpers.h"
#include "win32.h"

namespace v10 {

// ==== Platform functions ===============================================================

// Attributes, last-write time high and low, size high and low.
using FileStatus = std::array<uint32_t, 5>;

// Files: 1 on success, 0 on failure (the platform error by dGetErrorCode).
int dOpenFile(const char* name, uint32_t access, uint32_t share, HANDLE* handle, NSIO_MNG* mng,
              NSIO_FLAG kind);
int dCreateFile(const char* name, HANDLE* handle, NSIO_MNG* mng, NSIO_FLAG kind);
int dCloseFile(HANDLE handle, NSIO_MNG* mng);
int dSetFilePointer(HANDLE handle, int32_t distance, uint32_t method, uint32_t* position,
                    NSIO_MNG* mng);
// done, when given, receives the byte count moved.
int dReadFile(HANDLE handle, void* buf, uint32_t size, NSIO_MNG* mng, uint32_t* done = nullptr);
int dWriteFile(HANDLE handle, const void* buf, uint32_t size, NSIO_MNG* mng,
               uint32_t* done = nullptr);
int dFlushFileBuf(HANDLE handle, NSIO_MNG* mng);
int dSetEndOfFile(HANDLE handle, uint32_t length, NSIO_MNG* mng);
int dLockFile(HANDLE handle, uint32_t offset, uint32_t length, NSIO_MNG* mng);
int dUnlockFile(HANDLE handle, uint32_t offset, uint32_t length, NSIO_MNG* mng);
// info may be null (existence only).
int dFindFirstFile(const char* name, FileStatus* info, HANDLE* find, NSIO_MNG* mng, NSIO_FLAG kind);
int dFindClose(HANDLE find);
int dGetDiskFreeSpace(const char* path, uint32_t* high, uint32_t* low);

// Strings, memory and the 64-bit product: the common library's helpers, the
// same for every module.
using ::dCopyBtoWMemory;
using ::dCopyMemory;
using ::dCopyWtoBMemory;
using ::dFillMemory;
using ::dMoveMemory;
using ::dMultipl32;
using ::dStrCompare;
using ::dStrCompareInc;
using ::dStrCompareN;
using ::dStrCopy;
using ::dStrLength;
using ::dWStrCompare;
using ::dWStrCompareN;
using ::dWStrCopy;
using ::dWStrLength;
using ::dZeroMemory;

int dMultiByteStrToWideCharStr(char16_t* dst, int count, const char* src);
int dWideCharStrToMultiByteStr(char* dst, int size, const char16_t* src);

uint32_t dGetErrorCode();
void dGetSystemTime(_SYSTEMTIME* st);
int dSystemTimeToFileTime(const _SYSTEMTIME* st, _FILETIME* ft);
HMODULE dGetModuleHandle(const char* name);
HGLOBAL dLoadResource(HMODULE module, const char* name, const char* type);
void* dLockResource(HGLOBAL loaded);

// ==== Last error =======================================================================

// The reader's last-error numbers, as its callers see them.
enum ReaderError : uint32_t {
  kErrArg = kPlatDicOther,                  // bad request or argument; record contents that do not add up
  kErrFailed = kPlatDicFailed,              // a request the reader does not serve; a failed file call
  kErrWriteProtect = kPlatDicWriteProtect,  // the medium is write-protected
  kErrNoFile = kPlatDicNoFile,              // file not found
  kErrExists = kPlatDicExists,              // the file exists
  kErrInUse = kPlatDicInUse,                // file or handle in use
  kErrNotDic = 6,                           // not a version-10 dictionary (also: damaged)
  kErrVersion = 7,                          // wrong version
  kErrAccess = 8,                           // access denied
  kErrNotFound = 10,                        // word or comment not found
  kErrNoSet = 16,                           // no such set or dictionary
  kErrNoName = 17,                          // no file name
  kErrReadingLen = 19,                      // reading longer than 32 bytes
  kErrReadingByte = 20,                     // a byte readings may not hold
  kErrReadingStart = 21,                    // reading starting below code 33 or with a mark
  kErrWordLen = 22,                         // written form longer than 64 units
  kErrWordCtrl = 23,                        // control character in a written form
  kErrNoMemory = 24,                        // out of memory
  kErrNotReady = kPlatDicNotReady,          // the device is not ready
  kNoError = 0xFFFFFFFFu,                   // the value after a successful initialisation
};
// The reader's last error (all ones: none).
extern uint32_t g_lastError;
inline void SetError(uint32_t e) { g_lastError = e; }

// Maps a platform error number to the reader's error (the common table).
inline uint32_t ConvertErrorCode(uint32_t platform) { return dPlatformToDicError(platform); }

}  // namespace v10
