// The Win32 data types and records that the Win32-style call layer and the
// engine's platform functions are written against, with Win32's layout on the
// 32-bit host (pointer-sized members stay pointer-sized on 64-bit builds).
// A 32-bit Win32 quantity (DWORD, LONG) is always 32 bits here; UTF-16 text is
// char16_t, as everywhere in this project.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int32_t BOOL;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef void* HANDLE;
typedef void* HMODULE;
typedef void* HINSTANCE;
typedef void* HGLOBAL;
typedef void* HRSRC;
typedef void* HLOCAL;
typedef void* FARPROC;

// The invalid handle: all ones.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

struct _SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;       // 1..12
  uint16_t wDayOfWeek;   // 0 Sunday
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
typedef _SYSTEMTIME SYSTEMTIME;

// A 64-bit value as two 32-bit words, low word first.
struct _FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};
typedef _FILETIME FILETIME;

struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;   // 0x10 directory, 0x01 read-only, 0x80 normal
  _FILETIME ftCreationTime;
  _FILETIME ftLastAccessTime;
  _FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[260];
  char cAlternateFileName[14];
};
typedef _WIN32_FIND_DATAA WIN32_FIND_DATAA;

struct _SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    } s;
  } u;
  DWORD dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
typedef _SYSTEM_INFO SYSTEM_INFO;

struct _MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // percent in use
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};
typedef _MEMORYSTATUS MEMORYSTATUS;

struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
typedef _OVERLAPPED OVERLAPPED;

struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES;

struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef tagRECT RECT;

struct tagPOINT {
  LONG x;
  LONG y;
};
typedef tagPOINT POINT;

static_assert(sizeof(_SYSTEMTIME) == 16);
static_assert(sizeof(_FILETIME) == 8);
static_assert(sizeof(tagRECT) == 16 && sizeof(tagPOINT) == 8);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(_WIN32_FIND_DATAA) == 320);
static_assert(sizeof(_SYSTEM_INFO) == 36);
static_assert(sizeof(_MEMORYSTATUS) == 32);
static_assert(sizeof(_OVERLAPPED) == 20);
static_assert(sizeof(_SECURITY_ATTRIBUTES) == 12);
#endif
