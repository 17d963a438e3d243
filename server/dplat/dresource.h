// The data blocks built into both engine modules, found by name through dGetModuleHandle,
// dLoadResource and dLockResource.
#pragma once

#include <cstddef>
#include <cstdint>

struct QrBuiltinResource {
  const char* name;
  const unsigned char* data;
  uint32_t size;
};

// The blocks in the order dLockResource compares their names.
extern const QrBuiltinResource qr_BuiltinResources[];
extern const size_t qr_BuiltinResourceCount;

// The block of exactly this name, or null.
const QrBuiltinResource* QrFindBuiltinResource(const char* name);
