// The platform's string and memory helpers (the d* functions both the engine
// and the version-10 reader are written against), one copy for every module.
//
// Byte strings are zero-terminated; comparisons are of unsigned bytes or
// 16-bit units and answer -1, 0 or 1. A null string reads as the empty one
// (a null destination: nothing is written, null comes back); the memory
// helpers do nothing for a null pointer.
#pragma once

#include <cstdint>

char* dStrCopy(char* dst, const char* src);
// Copies at most n bytes, stopping after the terminator; a source of n bytes or
// more leaves dst without terminator.
char* dStrCopyN(char* dst, const char* src, uint32_t n);
char* dStrCat(char* dst, const char* src);
uint32_t dStrLength(const char* s);
int dStrCompare(const char* a, const char* b);
// 1 when equal, 0 when a is a proper prefix of b, -1 otherwise.
int dStrCompareInc(const char* a, const char* b);
// Over at most n bytes (0 when the first n agree or both end earlier).
int dStrCompareN(const char* a, const char* b, uint32_t n);
// As dStrCompare / dStrCompareN with ASCII letters equal whatever their case;
// the order of bytes that differ is that of the bytes themselves.
int dStriCompare(const char* a, const char* b);
int dStriCompareN(const char* a, const char* b, uint32_t n);

char16_t* dWStrCopy(char16_t* dst, const char16_t* src);
uint32_t dWStrLength(const char16_t* s);
int dWStrCompare(const char16_t* a, const char16_t* b);
int dWStrCompareN(const char16_t* a, const char16_t* b, uint32_t n);

void dZeroMemory(void* p, uint32_t n);
void dFillMemory(void* p, uint32_t n, uint8_t value);
void dCopyMemory(void* dst, const void* src, uint32_t n);
void dMoveMemory(void* dst, const void* src, uint32_t n);  // overlap allowed
// n bytes as the big-endian bytes of successive units (an odd n ends with the
// high byte of one more unit), and n bytes back into n / 2 units.
void dCopyWtoBMemory(unsigned char* dst, const char16_t* src, uint32_t n);
void dCopyBtoWMemory(char16_t* dst, const unsigned char* src, uint32_t n);
// The 64-bit product of two 32-bit values, split into two words.
void dMultipl32(uint32_t a, uint32_t b, uint32_t* high, uint32_t* low);

// The dictionary errors a platform error code becomes. The engine's DERR_
// numbers (port/dicerr.h) and the version-10 reader's take these values from
// here.
enum PlatformDicError : uint32_t {
  kPlatDicOther = 0,         // any code not listed below
  kPlatDicFailed = 1,        // the call or the device failed
  kPlatDicWriteProtect = 2,  // the medium is write-protected
  kPlatDicNoFile = 3,        // no such file or path
  kPlatDicExists = 4,        // the file exists
  kPlatDicInUse = 5,         // the file is in use elsewhere
  kPlatDicNotReady = 25,     // the device is not ready
};

// The dictionary error of a platform error code (the numbers of the
// Win32-style layer, which qirovadr's file functions and the version-10
// reader leave): 2, 3 -> no such file; 4, 5, 6, 20, 23, 25, 26, 27, 29, 30 ->
// failed; 19 -> write-protected; 21 -> not ready; 32 -> in use; 80 -> exists;
// any other -> kPlatDicOther.
uint32_t dPlatformToDicError(uint32_t platform);
