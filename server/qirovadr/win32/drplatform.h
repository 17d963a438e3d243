// Platform functions of qirovadr beyond the engine's d* interface: the platform
// codes its file functions leave, and the names of shared objects.
#pragma once

#include <cstdint>

#include "port/dplatform.h"
#include "w32types.h"

// Platform codes a failed file function leaves in the last-error value.
enum : uint32_t {
  QR_PLAT_NOTFOUND = 2,
  QR_PLAT_DENIED = 5,
  QR_PLAT_OTHER = 31,  // maps to no engine number
  QR_PLAT_INUSE = 32,
  QR_PLAT_EXISTS = 80,
};

// Variant n of a shared object's name: 0 the base, 1 base "_" user, 2-11 base
// "_" user "_" digit (n - 2). 0 when the user name is needed and unknown, or
// out (of outSize bytes) cannot hold the name.
int QrMakeSharedName(char* out, uint32_t outSize, const char* base, int n);
// The first of the variants 0-11 that the layer opens / creates.
HANDLE QrOpenFileMapping(DWORD access, BOOL inherit, const char* base);
HANDLE QrCreateFileMapping(HANDLE file, _SECURITY_ATTRIBUTES* security, DWORD protect,
                           DWORD sizeHigh, DWORD sizeLow, const char* base);
// The module's memory-status record, filled anew.
const _MEMORYSTATUS* dGetMemoryStatus();
