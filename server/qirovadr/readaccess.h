// Read-access operations of this build (utility calls 546-550): the raw parts
// of a dictionary opened by handle, as a reader of another generation copies
// them. Each answers 1, or 0 with the last error set.
//
// Manager level, routed by handle: bit 31 without bit 24, the file opened by
// name for reading; bits 31 and 24, the set opened by name for reading (only
// SearchCatGet serves it; the others answer 0 without a last error); bit 31
// clear and bit 27, the previous generation's dictionary (its images
// converted into this generation's); anything else, or an empty slot: 16.
//
// Buffers the caller hands in: header 256 bytes, cancel buffer 3072, record
// 12,288 (and the word's reading 33), category data 4096, block key 17.
//
// File level: a closed file is opened for reading and closed again; its
// common header must then carry "DIC", type 0 and the version byte the open
// accepts (10): else 6, or 7 for another version.
#pragma once
#include <cstdint>

#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN
class CDicFile;
class CDicManager;
struct tagSEARCH;
struct tagSRCHPAC;
struct tagTANGO;

namespace readaccess {

// The 256-byte dictionary header, its 64 read-only bytes first; size 256
// (also without buf).
int GetDicHeader(CDicFile& f, uint8_t* buf, uint32_t& size);
// The three cancel areas of a user dictionary, each of its stored size or
// 1024 zero bytes when empty (at most 3072); an area stored larger than 1024
// is a damaged file (6). A system dictionary has none (size 0, result 1); the
// null dictionary answers 0.
int GetCancelBuffer(CDicFile& f, uint8_t* buf, uint32_t& size);
// The first key of a block below the block count, and its terminator.
int GetBlockIndex(CDicFile& f, uint32_t block, uint8_t* buf);
// One step of a forward walk over the records of pac's range (mode 0 starts
// it). t's reading becomes the record's key (status 0: its contents encoded
// into buf, len their size, info the low five bits of its information byte),
// the first key of the block the walk moved to (status 1), or the range's
// end (status -1). progress 0 to 100.
int SearchRecord(CDicFile& f, tagSRCHPAC* pac, tagTANGO* t, uint8_t* buf, uint32_t& len, uint32_t& progress,
                 uint32_t& info, int& status);

int GetDicHeader(CDicManager& m, uint32_t handle, uint8_t* buf, uint32_t& size);
int GetCancelBuffer(CDicManager& m, uint32_t handle, uint8_t* buf, uint32_t& size);
int SearchRecord(CDicManager& m, uint32_t handle, tagSEARCH* s, uint32_t mode, tagTANGO* t, uint8_t* buf,
                 uint32_t& len, uint32_t& progress, uint32_t& info, int& status);
// One entry of the walk over every reading's category data ("#" to the
// single code 229, set into s; mode 0 restarts it from "!" in s's third key
// buffer): buf receives the entry's user area and len its size (0 when it
// has none). After a step that ended a block (status 3), mode 3 goes on.
int SearchCatGet(CDicManager& m, uint32_t handle, tagSEARCH* s, uint32_t mode, tagTANGO* t, uint8_t* buf,
                 uint32_t& len, uint32_t* progress, int& status);
int GetBlockIndex(CDicManager& m, uint32_t handle, uint8_t* buf, uint32_t block);

}  // namespace readaccess
QIRO_ENGINE_NAMESPACE_END
