// Packets of the numbered dictionary calls: common (1-85), analysis (257-298)
// and utility (513-550) commands.  Callers and callees share one address
// space, so the packets are the host's own records: integers are 32-bit,
// pointers pointer-sized, in the field order of the 32-bit layout (whose
// offsets and sizes are asserted in the 32-bit build).  Every filler zeroes a
// packet before use.
#ifndef QIRO_DICPAC_H
#define QIRO_DICPAC_H

#include <cstddef>
#include <cstdint>

#include "qirovaae.h"  // tagDICSET

// Command numbers the migration tool and the dictionary modules exchange.
enum : uint32_t {
  DICCMN_INIT = 1,
  DICCMN_GETTITLE = 5,
  DICCMN_GETRIGHTS = 70,
  DICUTL_CHECK = 513,
  DICUTL_CLOSE = 515,
  DICUTL_CHECKUSER = 538,
  DICUTL_CONVERT = 541,
};

enum : uint32_t {
  DIC_NOHANDLE = 0xFFFFFFFFu,
  DIC_READONLY = 0x80000000u,  // check and open mode
};

// Packet of the common calls.
struct tagCMNPAC {
  uint32_t error;        // out on failure
  char* path;            // dictionary file path
  void* record;          // command record; first word the set number for per-set commands
  uint32_t value;        // 12
  uint32_t prevValue;    // 16
  uint32_t reserved20;
  uint32_t result24;
  uint32_t reserved28;
  uint32_t setValue;     // 32
  uint32_t prevValue36;  // 36
  uint32_t kind;         // 40
  uint32_t result44;     // 44
  uint32_t reserved48[6];
  void* arg1;            // 72: buffer, record or string of the command
  void* arg2;            // 76
  void* arg3;            // 80
  void* arg4;            // 84
  uint32_t reserved88[6];
};

// Packet of the analysis calls.
struct tagANLPAC {
  uint32_t error;
  void* dicGet;   // tagDICGET*
  void* imiGet;   // tagIMIGET*
  void* catGet;   // tagCATGET*
  int32_t flag;   // 16
  uint32_t reserved20[4];
  uint32_t small;  // 36
  uint32_t set40;  // 40
  uint32_t reserved44[8];
  void* record;   // 76
  void* record2;  // 80
};

// Packet of the utility calls.
struct tagUTPAC {
  uint32_t result;     // 0: walk status, end flag of a conversion
  uint32_t error;      // 4
  tagDICSET* dicSet;   // 8
  void* word;          // 12
  void* word2;         // 16
  int32_t flag20;      // 20
  int32_t flag24;      // 24
  uint32_t out28, out32, out36;
  uint32_t kind;       // 40
  uint32_t mode;       // 44: open or check mode; second handle of a conversion
  uint32_t value48;    // 48
  uint32_t value52;    // 52
  uint32_t value56;    // 56
  uint32_t reserved60[5];
  void* buf80;         // 80: first buffer (destination path of a conversion)
  void* buf84;         // 84: second buffer (title of a new dictionary)
  void* buf88;
  void* buf92;
  uint32_t reserved96[6];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(tagDICSET) == 16);
static_assert(sizeof(tagCMNPAC) == 112);
static_assert(offsetof(tagCMNPAC, path) == 4 && offsetof(tagCMNPAC, setValue) == 32 &&
              offsetof(tagCMNPAC, kind) == 40 && offsetof(tagCMNPAC, arg1) == 72 &&
              offsetof(tagCMNPAC, arg4) == 84);
static_assert(sizeof(tagANLPAC) == 84);
static_assert(offsetof(tagANLPAC, small) == 36 && offsetof(tagANLPAC, record) == 76);
static_assert(sizeof(tagUTPAC) == 120);
static_assert(offsetof(tagUTPAC, dicSet) == 8 && offsetof(tagUTPAC, flag20) == 20 &&
              offsetof(tagUTPAC, kind) == 40 && offsetof(tagUTPAC, mode) == 44 &&
              offsetof(tagUTPAC, value48) == 48 && offsetof(tagUTPAC, value56) == 56 &&
              offsetof(tagUTPAC, buf80) == 80 && offsetof(tagUTPAC, buf84) == 84 &&
              offsetof(tagUTPAC, buf92) == 92);
#endif

#endif  // QIRO_DICPAC_H
