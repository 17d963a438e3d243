// Reader module of older dictionaries: the calls and records a host uses.
//
// call_dic (op, packet, manager, path kind) reads the older dictionary kinds
// (3, 4, 5, 7, 8, 263 and 519), one open dictionary at a time, and returns 1
// or 0 with a status in the packet's first field:
//   op 0 open   0 opened; 1 the file cannot be opened, sized or read; 3 path
//               not found, a bad path field or a failed table read; 5 the
//               file is held without sharing; 6 no known kind or a bad header;
//               7 another kind than the one asked for; 24 out of memory.
//               An open while another dictionary is open closes that one first.
//   op 1 close  0 closed (also when nothing was open); 2 the close failed.
//   op 2 search 0 a word is in the packet; 1 nothing more for this reading
//               (mode 1); 2 the end of the range or of the dictionary;
//               6 no dictionary is open.  Search mode 2 returns 0 and leaves
//               the packet as it was.
//   op 3        forgets the current reading; returns 0 with the packet unchanged.
// Any other op returns 0 and changes nothing.
//
// The module serves one call at a time; the caller serialises calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nsio.h"

#define QIRODR0_API extern "C" __attribute__((visibility("default")))

// The packet of call_dic, in host byte order.  Texts are 0-terminated
// Shift-JIS; readings are half-width katakana bytes, at most 16.
// The field at 528 is a pointer: the packet is 532 bytes on a 32-bit host and
// 536 bytes on a 64-bit one, with every other offset the same.
struct tagDUTPAC {
  uint32_t status;        // out: status of the operation
  char path[260];         // in, op 0: the dictionary file (terminated within 260 bytes)
  uint32_t handle;        // out, op 0: the open file's handle
  char yomi[17];          // out, op 2: reading of the word
  char hyoki[51];         // out, op 2: written form, at most 50 bytes
  uint32_t hinsi;         // out, op 2: part-of-speech number (1..33)
  uint32_t kind;          // out, op 2: word kind 1, 2 or 4
  uint8_t reserved[80];   // zeroed by the caller, not used
  char lowYomi[17];       // in, op 2: low end of the reading range
  char highYomi[17];      // in, op 2: high end of the reading range
  char startYomi[17];     // in, op 2: start reading
  uint8_t hinFilter[36];  // in, op 2: byte n non-zero when number n is wanted
  uint8_t pad;
  uint32_t dicKind;       // in: op 0 the kind expected; op 2 the wanted word kinds (bits 1, 2, 4)
  uint32_t mode;          // in, op 2: 0 list on across readings, 1 one exact reading
  uint32_t count;         // out: op 0 number of blocks; op 2 progress 0..100
  uint32_t wantKyoki;     // in, op 2: 1 when the co-occurrence data is wanted
  void* kyoki;            // in, op 2: buffer of at least 2047 bytes for it
};
static_assert(offsetof(tagDUTPAC, handle) == 264);
static_assert(offsetof(tagDUTPAC, yomi) == 268);
static_assert(offsetof(tagDUTPAC, hyoki) == 285);
static_assert(offsetof(tagDUTPAC, hinsi) == 336);
static_assert(offsetof(tagDUTPAC, reserved) == 344);
static_assert(offsetof(tagDUTPAC, lowYomi) == 424);
static_assert(offsetof(tagDUTPAC, highYomi) == 441);
static_assert(offsetof(tagDUTPAC, startYomi) == 458);
static_assert(offsetof(tagDUTPAC, hinFilter) == 475);
static_assert(offsetof(tagDUTPAC, dicKind) == 512);
static_assert(offsetof(tagDUTPAC, mode) == 516);
static_assert(offsetof(tagDUTPAC, count) == 520);
static_assert(offsetof(tagDUTPAC, wantKyoki) == 524);
static_assert(offsetof(tagDUTPAC, kyoki) == 528);
static_assert(sizeof(tagDUTPAC) == 528 + sizeof(void*));
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(tagDUTPAC) == 532);
#endif

QIRODR0_API int call_dic(int op, tagDUTPAC* pac, NSIO_MNG* mng, NSIO_FLAG kind);
// The steps call_dic is made of.  DUT_DicInit prepares op 0 (clears the open
// marks), op 2 (sets the range up on the first search after an open) and op 3.
QIRODR0_API int DUT_DicInit(int op, tagDUTPAC* pac);
QIRODR0_API int DUT_DicCheck(tagDUTPAC* pac, NSIO_MNG* mng, NSIO_FLAG kind);
QIRODR0_API int DUT_DicOpen(tagDUTPAC* pac, NSIO_MNG* mng, NSIO_FLAG kind);
QIRODR0_API int DUT_DicClose(tagDUTPAC* pac, NSIO_MNG* mng, NSIO_FLAG kind);
QIRODR0_API int DUT_PreProcSearch(tagDUTPAC* pac);
