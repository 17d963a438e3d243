// The engine's platform functions besides files (the d* interface): byte and
// 16-bit string helpers, Shift-JIS <-> UCS-2, memory, the last-error value,
// time, dynamic modules, built-in resources, shared memory and system queries.
// Each deliverable that carries the engine implements them once; engine code
// includes only this header (which brings in the file half, dfile.h).
//
// Integers of 32 bits are uint32_t; UTF-16 text is char16_t. Byte strings come
// as char or unsigned char (Shift-JIS dictionary text): both forms are offered.
// Comparisons are of unsigned bytes or units and answer -1, 0 or 1.
// The d* functions never set the last-error value (dSetLastError aside).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dhelpers.h"
#include "port/dfile.h"
#include "w32types.h"

// ---- strings --------------------------------------------------------------
// The string and memory helpers are the common library's (dhelpers.h); these
// take the engine's unsigned byte strings.

inline unsigned char* dStrCopy(unsigned char* dst, const unsigned char* src) {
  return reinterpret_cast<unsigned char*>(
      dStrCopy(reinterpret_cast<char*>(dst), reinterpret_cast<const char*>(src)));
}
inline unsigned char* dStrCopyN(unsigned char* dst, const unsigned char* src, uint32_t n) {
  return reinterpret_cast<unsigned char*>(
      dStrCopyN(reinterpret_cast<char*>(dst), reinterpret_cast<const char*>(src), n));
}
inline unsigned char* dStrCat(unsigned char* dst, const unsigned char* src) {
  return reinterpret_cast<unsigned char*>(
      dStrCat(reinterpret_cast<char*>(dst), reinterpret_cast<const char*>(src)));
}
inline uint32_t dStrLength(const unsigned char* s) {
  return dStrLength(reinterpret_cast<const char*>(s));
}
inline int dStrCompare(const unsigned char* a, const unsigned char* b) {
  return dStrCompare(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}
inline int dStrCompareInc(const unsigned char* a, const unsigned char* b) {
  return dStrCompareInc(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}
inline int dStrCompareN(const unsigned char* a, const unsigned char* b, uint32_t n) {
  return dStrCompareN(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), n);
}
inline int dStriCompare(const unsigned char* a, const unsigned char* b) {
  return dStriCompare(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}
inline int dStriCompareN(const unsigned char* a, const unsigned char* b, uint32_t n) {
  return dStriCompareN(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), n);
}


// ---- Shift-JIS <-> UCS-2 (units in host order) ------------------------------
// dst receives at most dstLen units/bytes plus a terminator: callers give room
// for dstLen + 1. The result is the length written (0 for an empty or
// unconvertible source, with an empty dst).

int dMultiByteStrToWideCharStr(char16_t* dst, int dstLen, const unsigned char* src);
int dWideCharStrToMultiByteStr(unsigned char* dst, int dstLen, const char16_t* src);
// Converts at most srcLen source bytes / units (less when a terminator comes first).
int SJIStoUCS2(const unsigned char* src, uint32_t srcLen, char16_t* dst, uint32_t dstLen);
int UCS2toSJIS(const char16_t* src, uint32_t srcLen, unsigned char* dst, uint32_t dstLen);

// ---- memory ---------------------------------------------------------------

void* dHeapAlloc(uint32_t size);
void dHeapFree(void* p);

// ---- last error -----------------------------------------------------------

void dSetLastError(uint32_t error);
uint32_t dGetLastError();
// The platform's error of the last failed platform call, as an engine number.
uint32_t dConvertErrorCode();
uint32_t dGetErrorCode();

// ---- time -----------------------------------------------------------------

void dGetSystemTime(_SYSTEMTIME* st);  // local time, milliseconds 0
int dSystemTimeToFileTime(const _SYSTEMTIME* st, _FILETIME* ft);
void dGetFileTime(tagFILEINFO* info);
int dSetFileTime(void* handle, tagFILEINFO* info);

// ---- modules and resources ------------------------------------------------
// The engine reaches a built-in data block by dGetModuleHandle(own module
// name), dLoadResource(module, name), dLockResource(handle).

void* dGetModuleHandle(const char* name);
void* dLoadResource(void* module, const char* name);
const void* dLockResource(void* resource);
void* dLoadLibrary(const char* name);
int dFreeLibrary(void* module);
void* dGetProcAddress(void* module, const char* name);

// ---- shared memory, mapped files, system queries ----------------------------

// *mem receives size zero-filled bytes; 1, or 0 when none could be had.
int MapSharedMem(void*& handle, void** mem, const char* name, uint32_t size);
void UnmapSharedMem(void* handle, void* mem);
int CreateMMFHandle(void*& handle, void* file, uint32_t access, const char* name, uint32_t size);
int MapViewOfMMFile(void* handle, uint32_t access, void*& view, uint32_t size);
void UnmapViewOfMMFile(void* view);
void CloseMMFHandle(void* handle);
int dFlushViewOfFile(void* view, uint32_t size);

int IsSharedFile(const char* name);
int IsRemoteFile(const char* path);
int dCopyFile(const char* from, const char* to, int failIfExists);
uint32_t dGetPageSize();
uint32_t dGetMemoryLoad();
uint32_t dGetTotalVirtual();
uint32_t dGetAvailVirtual();
int dVirtualLock(void* address, uint32_t size);
int dVirtualUnlock(void* address, uint32_t size);
