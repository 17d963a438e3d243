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

// ---- reader of version-10 dictionaries ----------------------------------------
//
// CallDicOld13 (command, packet, manager, path kind) returns 1 or 0 with an
// error number in the packet's second field:
//   0 init (the manager and path kind are kept for every later call)
//   1 open: kind 10 opens one dictionary file by path (handle 0x80000000) or,
//     without a path, the group of the file set as set 0 (handle 0x20000000);
//     an older kind opens through call_dic (handle 0x08000000)
//   2 close: closes the handle and ends the reader (init is needed again)
//   3 search: one word per call, status in the first field
//   4 co-occurrence walk: one word with co-occurrence data per call, the data
//     copied to the buffer at 44 and its length into 28
//   5 comment: the next comment of a word (first field 1 when none is left)
// Error numbers: 1 not initialised, unknown command or search mode 3; 3 file
// not found; 5 the handle kind is in use; 6 not a known dictionary or a damaged
// one; 7 another kind than the one asked for; 16 no group for the set number
// or a handle of nothing open; 17 a group member without a path; 10 the word
// of a comment request is not there; 24 out of memory, or a co-occurrence walk
// continued that was never started; 0 damaged contents of a record.
namespace v10 {

// A word: reading (dictionary key bytes, 0-terminated, room for 33 bytes),
// written form (UTF-16, room for 65 units), part-of-speech number, word kind.
struct tagTANGO {
  char* yomi;
  uint16_t* hyoki;
  uint32_t hinsi;
  uint32_t kind;
};
// A listing range: start and end readings and the reading to start from.
struct tagSEARCH {
  char* start;
  char* end;
  char* current;
};
// Dictionaries of a group: set number, user, system and four assist paths.
struct tagDICFILESET {
  uint32_t setNo;
  char* user;
  char* system;
  char* assist[4];
};
// One comment of a word: kind, title, a passed-on flag, body lines.
struct tagCMNTPAC {
  uint16_t kind;
  uint16_t title[65];
  uint32_t flags;
  uint32_t lines;
  uint16_t line[5][65];
};
// Segmentation information of a word (search answer 0x20000): a byte, then
// two segments of key length, key (at most 32 bytes, terminated), kind and
// 12 bytes.
struct tagKGRINF11 {
  uint8_t head;
  struct Seg {
    uint8_t len;
    char key[33];
    uint8_t kind;
    uint8_t info[12];
  } seg[2];
};
static_assert(sizeof(tagKGRINF11) == 95);
// Open request: handle (out of open), set number (-1 by path), path, file set.
struct tagDICSET {
  uint32_t handle;
  uint32_t setNo;
  char* path;
  tagDICFILESET* fileSet;
};

}  // namespace v10

// The packet of CallDicOld13, in host order; 52 bytes on a 32-bit host.
struct tagUTPOLD13 {
  uint32_t status;        // out: search status (0 word, 1 call again, 2 reading done, -1 end)
  uint32_t error;         // out: error number on failure
  v10::tagDICSET* dicSet;  // in/out: open request, handle
  v10::tagTANGO* tango;   // out: the word found
  uint32_t reserved;
  uint32_t flags;         // open: kind asked for; search: word kinds (bits 0-2) and switches
  uint32_t mode;          // open: okurigana mode; search: 0 start, 1 next, 2 same reading
  uint32_t count;         // open: half-width notation on; search: out, words of the reading
  uint32_t progress;      // open: half-width kinds; search: out, percent of the range
  uint32_t result;        // open: out, block count; search: out, answer flags
  void* p40;              // open: except string; search: tagSEARCH*
  void* p44;              // search: part-of-speech filter (byte n-1 for number n)
  void* p48;              // search: segmentation information out
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(tagUTPOLD13) == 52 && offsetof(tagUTPOLD13, p40) == 40 &&
              offsetof(tagUTPOLD13, p48) == 48 && offsetof(tagUTPOLD13, tango) == 12);
static_assert(sizeof(v10::tagDICSET) == 16 && sizeof(v10::tagTANGO) == 16 &&
              sizeof(v10::tagDICFILESET) == 28 && sizeof(v10::tagSEARCH) == 12);
#endif

QIRODR0_API int CallDicOld13(uint32_t command, tagUTPOLD13* pac, NSIO_MNG* mng, NSIO_FLAG kind);
// Module attach (reason 1) and detach (reason 0) hook: attach maps the shared
// dictionary block and counts one more user (0 when it cannot be mapped, as
// on this platform); detach counts one less and unmaps it, and closes what
// both readers hold open (the module's unload does the same for a host that
// never calls the detach).
QIRODR0_API int DllMain(void* module, uint32_t reason, void* reserved);
// Named shared blocks: the dictionary block "SHARE_DATA_QIRO10DE_SHARE_DIC"
// (16012 bytes, user count at 0) and registration block n (4152 bytes).  Each
// name is tried with the user name and a digit appended (QrMakeSharedName:
// n 0 the base name; 1 base_user; 2.. base_user_(n-2)).  1 success, 0 failure.
QIRODR0_API int MapDicSharedMem();
QIRODR0_API void UnmapDicSharedMem();
QIRODR0_API int MapRegSharedMem(void** handle, void** view, uint32_t setNo);
QIRODR0_API void UnmapRegSharedMem(void* handle, void* view);
QIRODR0_API int MoveDicSharedMemToHeap();
QIRODR0_API void* QrOpenFileMapping(uint32_t access, int inherit, const char* name);
QIRODR0_API void* QrCreateFileMapping(void* file, void* security, uint32_t protect,
                                      uint32_t sizeHigh, uint32_t sizeLow, const char* name);
QIRODR0_API void QrMakeSharedName(char* out, const char* base, uint32_t n);
