// Shared function table.
//
// The host fills one table with its configuration and the entry points of
// its configuration and per-character conversion functions, and hands it to
// every module it loads through the module's exported HB_SetTable.  The
// functions that have a slot forward to the slot when this module has a
// table, the slot is non-null and the slot is not the function itself.
//
// Slots are pointer-sized (4 bytes in the 32-bit build, 8 in the 64-bit
// build).
#ifndef QIRO_CMSHT_H
#define QIRO_CMSHT_H

#include <cstdint>

#include "cmcnf.h"

enum {
  CMSHT_SLOTS = 80,
  CMSHT_CONF = 1,                       // CMCNF_CONF* of the host
  CMSHT_CMCNF_GETSTRING = 16,
  CMSHT_CMCNF_GETLONG = 17,
  CMSHT_CMCNF_GETULONG = 18,
  CMSHT_CVUNI_CONVERTTOSJIS = 32,
  CMSHT_CVUNI_CONVERTTOEUC = 33,
  CMSHT_CVUNI_UNIXTOWIN = 34,
  CMSHT_CVUNI_WINTOUNIX = 35,
  CMSHT_CVEUC_CONVERTTOUNICODE = 48,
  CMSHT_CVSJS_CHARLEN = 64,
  CMSHT_CVSJS_CONVERTTOUNICODE = 65,
};

struct CMSHT_TABLE {
  void* slot[CMSHT_SLOTS];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(CMSHT_TABLE) == 320, "CMSHT_TABLE: 80 slots of 4 bytes on the 32-bit host");
#endif

extern "C" {

// The host's table (filled by Cmshi_Init) and this module's table in use
// (null until set; never freed).  Hidden: every module has its own copy.
extern CMSHT_TABLE cmshi_Table;
extern CMSHT_TABLE* cmsht_Tablep;

// Host only: when no table is in use, fills cmshi_Table (slot 1 = conf, the
// function slots with this module's functions) and makes it the table in
// use; otherwise does nothing.
void Cmshi_Init(CMCNF_CONF* conf);

// Exported by every deliverable (default visibility, plain name).  When a
// table is already in use keeps it and returns 1; else stores `table`
// (possibly null: still "no table") and returns 0.
__attribute__((visibility("default"))) int HB_SetTable(CMSHT_TABLE* table);

// Looks up "HB_SetTable" in a dlopen'ed module and calls it with this
// module's cmsht_Tablep.  Its result, or -1 when the module lacks it.
int Cmsht_SetTable(void* module);

}  // extern "C"

// The configuration carried by the table in use (slot 1), or null when no
// table is set or while the module releases what it made (cmunload.h).
// Modules pass it to Cmcnf_GetString.
CMCNF_CONF* Cmsht_GetConf();

// The slot's function when forwarding applies (table set, slot non-null,
// slot != self, the module not releasing what it made), else null.  Used by
// the forwarding functions.
void* Cmsht_Forward(int slot, void* self);

#endif
