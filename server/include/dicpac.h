// Packets of the numbered dictionary calls: common (1-85), analysis (257-298)
// and utility (513-550) commands.  Callers and callees share one address
// space, so the packets are the host's own records: integers are 32-bit,
// pointers pointer-sized, in the field order of the 32-bit layout (offsets
// and sizes of both hosts asserted at the end).  Every filler zeroes a packet
// before use; the callee answers 1 or 0 and writes the error word only on
// failure.
#ifndef QIRO_DICPAC_H
#define QIRO_DICPAC_H

#include <cstddef>
#include <cstdint>

#include "qirovaae.h"  // tagDICSET

// Command numbers the migration tool and the dictionary modules exchange.
enum : uint32_t {
  DICCMN_INIT = 1,
  DICCMN_GETTITLE = 5,
  DICCMN_APPENDWORD = 32,  // on failure +0 is the registration error's mapping
  DICCMN_LASTERROR = 34,   // +0 = the last error of the call before
  DICCMN_TERM = 54,        // drops the manager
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

// Titles of one set's dictionaries (common command 4, +72): the set number in,
// then the user dictionary's title and the fifteen system slots' titles out,
// each UTF-16 of at most 64 characters and a terminator. No pointers: the same
// 2084 bytes on every host.
struct tagDICTITLESET {
  uint32_t setNo;
  uint16_t user[65];
  uint16_t sys[15][65];
};

// Word record of the analysis calls (+4).
struct tagDICGET {
  uint32_t status;    // 1 while a candidate is given
  uint8_t* yomi;      // reading in key codes
  uint16_t* hyoki;    // written form, a buffer of at least 65 units
  uint32_t koho;      // candidate code (bits 0-13), okurigana order value (bits 14-15)
  uint32_t hyokiLen;
  uint8_t* kakari;    // seven-byte dependency block
  uint8_t* anl;       // 19-byte analysis part of speech
  uint32_t value;     // connection-learning value
  uint32_t time;
  uint32_t attr;
  uint16_t mode;      // conversion mode
};

// Meaning and field data of a candidate (analysis calls, +8): two buffers with
// their capacities in, the bytes stored out.
struct tagIMIGET {
  uint8_t* imi;        // meaning codes, 2 bytes each
  uint32_t imiLen;     // +4
  uint8_t* bunya;      // field entries, 3 bytes each
  uint32_t bunyaLen;   // +12
};

// Notation-mode exchange record of commands 17 and 18 (+72): its first word
// selects the fields read or written. The first string is bytes, the second
// UTF-16; each ends within its 42 bytes. No pointers: 108 bytes on every host.
struct tagHYOKIMODE {
  uint32_t mask;
  uint32_t okuriMode;      // 4
  uint32_t unify;          // 8: second mode word
  uint32_t unifySwitches;  // 12
  uint8_t halfList[42];    // 16
  uint16_t fullList[21];   // 58
  uint32_t unifyKindMask;  // 100
  uint32_t unifyOption;    // 104: last mode word
};

// Selection bits of the notation-mode exchange record of commands 17 and 18
// (the 108-byte notation-mode layout, its first word the mask): which of the
// following fields are read or written.
enum : uint32_t {
  HYOKIMODE_SEL_OKURI = 0x01,     // 4: okuri mode
  HYOKIMODE_SEL_MODE2 = 0x02,     // 8: second mode word
  HYOKIMODE_SEL_SWITCHES = 0x04,  // 12: three one-byte switches, bits 24-31 zero
  HYOKIMODE_SEL_CHARS1 = 0x08,    // 16: 42-byte NUL-terminated string
  HYOKIMODE_SEL_CHARS2 = 0x10,    // 58: 42-byte NUL-terminated string
  HYOKIMODE_SEL_KINDS = 0x20,     // 100: kind mask
  HYOKIMODE_SEL_LAST = 0x40,      // 104: last mode word
};

// Smallest output buffers a caller hands the commands that fill one, in bytes
// (UTF-16 units where the name says so). A callee never writes more.
enum : uint32_t {
  DICBUF_TITLE_UNITS = 66,          // 6: set title
  DICBUF_FOLDERS_UNITS = 2 * 261,   // 57: two folders
  DICBUF_FOLDERS_BYTES = 2 * 261,   // 64: two folders
  DICBUF_GUIDANCE_UNITS = 257,      // 69: guidance text
  DICBUF_RIGHTS_UNITS = 65,         // 70: rights notice
  DICBUF_HINSI_BYTES = 19,          // 534: part-of-speech name
  DICBUF_CATEGORY_BYTES = 4096,     // 546: category data
  DICBUF_HEADER_BYTES = 256,        // 547: dictionary header
  DICBUF_CANCEL_BYTES = 3072,       // 548: cancel buffer, three 1024-byte areas
  DICBUF_RECORD_BYTES = 12288,      // 549: record contents
  DICBUF_READING_BYTES = 33,        // 549: reading of the word record
  DICBUF_BLOCKKEY_BYTES = 17,       // 550: block key and its terminator
};

// The newer engine generation's packets as this generation's exports receive
// them: the common packet with only offsets 0, 72, 76 and 80 used, and the
// first 92 bytes of the utility packet (never read beyond them).
namespace NEW_DE {
using tagCMNPAC = ::tagCMNPAC;
struct tagUTPAC {
  uint32_t result;
  uint32_t error;
  ::tagDICSET* dicSet;
  void* word;
  void* word2;
  int32_t flag20;
  int32_t flag24;
  uint32_t out28, out32, out36;
  uint32_t kind;
  uint32_t mode;
  uint32_t value48;
  uint32_t value52;
  uint32_t value56;
  uint32_t reserved60[5];
  void* buf80;
  void* buf84;
  void* buf88;
};
}  // namespace NEW_DE

// Layouts. The 32-bit host's offsets and sizes are the wire layout shared with
// modules built elsewhere. A 64-bit host keeps the same field order with
// natural alignment (pointers 8 bytes, aligned to 8); its offsets, asserted
// below, are:
//   tagDICSET   16 -> 24: handle 0, set 4, name 8, fileSet 16
//   tagCMNPAC  112 -> 144: error 0, path 8, record 16, value 24, prevValue 28,
//              result24 36, setValue 44, prevValue36 48, kind 52, result44 56,
//              arg1 88, arg2 96, arg3 104, arg4 112
//   tagANLPAC   84 -> 112: error 0, dicGet 8, imiGet 16, catGet 24, flag 32,
//              small 52, set40 56, record 96, record2 104
//   tagUTPAC   120 -> 152: result 0, error 4, dicSet 8, word 16, word2 24,
//              flag20 32, flag24 36, out28 40, kind 52, mode 56, value48 60,
//              value52 64, value56 68, buf80 96, buf84 104, buf88 112, buf92 120
//   NEW_DE::tagUTPAC 92 -> 120 (tagUTPAC up to and with buf88)
//   tagIMIGET   16 -> 32: imi 0, imiLen 8, bunya 16, bunyaLen 24
//   tagDICGET   44 -> 64: yomi 8, hyoki 16, koho 24, kakari 32, anl 40, value 48, mode 60
#define QIRO_DICPAC_AT(type, field, off32, off64) \
  static_assert(offsetof(type, field) == (UINTPTR_MAX == 0xFFFFFFFFu ? (off32) : (off64)))
#define QIRO_DICPAC_SIZE(type, size32, size64) \
  static_assert(sizeof(type) == (UINTPTR_MAX == 0xFFFFFFFFu ? (size32) : (size64)))

QIRO_DICPAC_SIZE(tagHYOKIMODE, 108, 108);
QIRO_DICPAC_AT(tagHYOKIMODE, halfList, 16, 16);
QIRO_DICPAC_AT(tagHYOKIMODE, fullList, 58, 58);
QIRO_DICPAC_AT(tagHYOKIMODE, unifyKindMask, 100, 100);
QIRO_DICPAC_AT(tagHYOKIMODE, unifyOption, 104, 104);
QIRO_DICPAC_SIZE(tagDICTITLESET, 2084, 2084);
QIRO_DICPAC_AT(tagDICTITLESET, user, 4, 4);
QIRO_DICPAC_AT(tagDICTITLESET, sys, 134, 134);
QIRO_DICPAC_SIZE(tagDICGET, 44, 64);
QIRO_DICPAC_AT(tagDICGET, koho, 12, 24);
QIRO_DICPAC_AT(tagDICGET, anl, 24, 40);
QIRO_DICPAC_AT(tagDICGET, mode, 40, 60);
QIRO_DICPAC_SIZE(tagIMIGET, 16, 32);
QIRO_DICPAC_AT(tagIMIGET, imiLen, 4, 8);
QIRO_DICPAC_AT(tagIMIGET, bunya, 8, 16);
QIRO_DICPAC_AT(tagIMIGET, bunyaLen, 12, 24);

QIRO_DICPAC_SIZE(tagDICSET, 16, 24);
QIRO_DICPAC_AT(tagDICSET, handle, 0, 0);
QIRO_DICPAC_AT(tagDICSET, set, 4, 4);
QIRO_DICPAC_AT(tagDICSET, name, 8, 8);
QIRO_DICPAC_AT(tagDICSET, fileSet, 12, 16);

QIRO_DICPAC_SIZE(tagCMNPAC, 112, 144);
QIRO_DICPAC_AT(tagCMNPAC, error, 0, 0);
QIRO_DICPAC_AT(tagCMNPAC, path, 4, 8);
QIRO_DICPAC_AT(tagCMNPAC, record, 8, 16);
QIRO_DICPAC_AT(tagCMNPAC, value, 12, 24);
QIRO_DICPAC_AT(tagCMNPAC, prevValue, 16, 28);
QIRO_DICPAC_AT(tagCMNPAC, reserved20, 20, 32);
QIRO_DICPAC_AT(tagCMNPAC, result24, 24, 36);
QIRO_DICPAC_AT(tagCMNPAC, reserved28, 28, 40);
QIRO_DICPAC_AT(tagCMNPAC, setValue, 32, 44);
QIRO_DICPAC_AT(tagCMNPAC, prevValue36, 36, 48);
QIRO_DICPAC_AT(tagCMNPAC, kind, 40, 52);
QIRO_DICPAC_AT(tagCMNPAC, result44, 44, 56);
QIRO_DICPAC_AT(tagCMNPAC, reserved48, 48, 60);
QIRO_DICPAC_AT(tagCMNPAC, arg1, 72, 88);
QIRO_DICPAC_AT(tagCMNPAC, arg2, 76, 96);
QIRO_DICPAC_AT(tagCMNPAC, arg3, 80, 104);
QIRO_DICPAC_AT(tagCMNPAC, arg4, 84, 112);
QIRO_DICPAC_AT(tagCMNPAC, reserved88, 88, 120);

QIRO_DICPAC_SIZE(tagANLPAC, 84, 112);
QIRO_DICPAC_AT(tagANLPAC, error, 0, 0);
QIRO_DICPAC_AT(tagANLPAC, dicGet, 4, 8);
QIRO_DICPAC_AT(tagANLPAC, imiGet, 8, 16);
QIRO_DICPAC_AT(tagANLPAC, catGet, 12, 24);
QIRO_DICPAC_AT(tagANLPAC, flag, 16, 32);
QIRO_DICPAC_AT(tagANLPAC, small, 36, 52);
QIRO_DICPAC_AT(tagANLPAC, set40, 40, 56);
QIRO_DICPAC_AT(tagANLPAC, record, 76, 96);
QIRO_DICPAC_AT(tagANLPAC, record2, 80, 104);

QIRO_DICPAC_SIZE(tagUTPAC, 120, 152);
QIRO_DICPAC_AT(tagUTPAC, result, 0, 0);
QIRO_DICPAC_AT(tagUTPAC, error, 4, 4);
QIRO_DICPAC_AT(tagUTPAC, dicSet, 8, 8);
QIRO_DICPAC_AT(tagUTPAC, word, 12, 16);
QIRO_DICPAC_AT(tagUTPAC, word2, 16, 24);
QIRO_DICPAC_AT(tagUTPAC, flag20, 20, 32);
QIRO_DICPAC_AT(tagUTPAC, flag24, 24, 36);
QIRO_DICPAC_AT(tagUTPAC, out28, 28, 40);
QIRO_DICPAC_AT(tagUTPAC, out32, 32, 44);
QIRO_DICPAC_AT(tagUTPAC, out36, 36, 48);
QIRO_DICPAC_AT(tagUTPAC, kind, 40, 52);
QIRO_DICPAC_AT(tagUTPAC, mode, 44, 56);
QIRO_DICPAC_AT(tagUTPAC, value48, 48, 60);
QIRO_DICPAC_AT(tagUTPAC, value52, 52, 64);
QIRO_DICPAC_AT(tagUTPAC, value56, 56, 68);
QIRO_DICPAC_AT(tagUTPAC, reserved60, 60, 72);
QIRO_DICPAC_AT(tagUTPAC, buf80, 80, 96);
QIRO_DICPAC_AT(tagUTPAC, buf84, 84, 104);
QIRO_DICPAC_AT(tagUTPAC, buf88, 88, 112);
QIRO_DICPAC_AT(tagUTPAC, buf92, 92, 120);
QIRO_DICPAC_AT(tagUTPAC, reserved96, 96, 128);

// The newer engine's utility packet is the utility packet's head.
QIRO_DICPAC_SIZE(NEW_DE::tagUTPAC, 92, 120);
static_assert(offsetof(NEW_DE::tagUTPAC, value56) == offsetof(tagUTPAC, value56));
static_assert(offsetof(NEW_DE::tagUTPAC, buf88) == offsetof(tagUTPAC, buf88));

#undef QIRO_DICPAC_AT
#undef QIRO_DICPAC_SIZE

#endif  // QIRO_DICPAC_H
