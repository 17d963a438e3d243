// The engine platform functions both engine modules share, and what their own
// parts need of the shared half.
#pragma once

#include <cstdint>

#include "port/dfile.h"
#include "port/dplatform.h"

// This thread's last-error value as stored, before any module's reading of it.
uint32_t& QrLastErrorSlot();

// Free bytes of the file system holding path (its directory when path does not
// exist yet), from statvfs; 0 when neither can be asked.
int QrDiskFreeBytes(const unsigned char* path, uint64_t* freeBytes);

// name plus "-new" plus six random letters and digits into out, for a
// temporary file beside name (dCreateTempFile). out has room for name's
// bytes, ten more and the terminator.
void QrTempName(const unsigned char* name, unsigned char* out);

// dGetNameAccess and dListDirectory, once each module has admitted name.
int QrNameAccess(NSIO_MNG* mng, NSIO_FLAG kind, const unsigned char* name, tagFILEACCESS* out);
int QrListDirectory(NSIO_MNG* mng, NSIO_FLAG kind, const unsigned char* name,
                    void (*each)(const char* entry, void* ctx), void* ctx);
