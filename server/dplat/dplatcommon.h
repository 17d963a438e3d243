// The engine platform functions both engine modules share, and what their own
// parts need of the shared half.
#pragma once

#include <cstdint>

#include "port/dplatform.h"

// This thread's last-error value as stored, before any module's reading of it.
uint32_t& QrLastErrorSlot();

// Free bytes of the file system holding path (its directory when path does not
// exist yet), from statvfs; 0 when neither can be asked.
int QrDiskFreeBytes(const unsigned char* path, uint64_t* freeBytes);
