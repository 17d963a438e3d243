/* Calls of the dictionary engine module qirovaae, for hosts (C and C++).
 *
 * A host loads qirovaae.so, hands it the shared function table (HB_SetTable),
 * creates one call object with QRAE_Construct and drives it with numbered
 * commands: common commands through QRAE_CallDarCmn with a tagCMNPAC_AE,
 * utility commands through QRAE_CallDarUtl with a tagUTPAC_AE.  Command 1
 * comes first.  A call returns 1 on success; on 0 the packet's error field
 * holds the reason.
 *
 * Layout.  Every record is the host's own memory, read and written in place.
 * Integers are 32 bits; pointers are the platform's.  On a 32-bit host every
 * field is 4 bytes and the offsets are the ones noted beside the fields
 * (asserted below).  On a 64-bit host the fields keep their order and natural
 * alignment: pointers take 8 bytes and are aligned to 8, so offsets after the
 * first pointer grow (on x86-64: tagCMNPAC_AE 144 bytes, tagUTPAC_AE 144,
 * tagDICSET 24, tagDICFILESET 136, tagTANGO 24; tagDICCHECK stays 24).
 */
#ifndef QIRO_QIROVAAE_H
#define QIRO_QIROVAAE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Common commands. */
enum {
  QRAE_CMN_INIT = 1,             /* +72, +76 user names (UTF-16), +80 a path entering the settings name */
  QRAE_CMN_GETDICTITLE = 5,      /* +4 path, +72 UTF-16 buffer of 65 units */
  QRAE_CMN_DISABLESHARED = 10,
  QRAE_CMN_CHECKSHARED = 53,
  QRAE_CMN_GETONMEMORY = 62,     /* +12 out */
  QRAE_CMN_SETONMEMORY = 63,     /* +12 in, +16 previous value out */
  QRAE_CMN_SETFOLDERS = 65,      /* +72 system-dictionary folder, +76 user-dictionary folder */
  QRAE_CMN_COPYDIC = 73,         /* +4 source, +72 target */
  QRAE_CMN_KANJION = 74,
  QRAE_CMN_DELAYONMEMORY = 75,
  QRAE_CMN_GETFWDMATCH = 76,     /* +8 tagDICFILESET */
  QRAE_CMN_SETFWDMATCH = 77,     /* +8 tagDICFILESET */
  /* 78: one step of the walk over the words whose reading begins with a key:
   * +32 set, +72 tagTANGO out (its reading and written-form buffers receive
   * the word), +76 the key (at most 32 bytes), +36 search mode (0 start, 2 go
   * on within the reading, other: next reading), +16 1: the learning
   * dictionary only; out: +40 status (0 word delivered, 0xFFFFFFFF end),
   * +44 the step's count, +12 1 when the word carries a comment. */
  QRAE_CMN_SEARCHFWDMATCH = 78,
  /* 79: +32 set, +72 tagTANGO, +76 tagCMNTPAC out, +36 0 first comment,
   * 1 next; +40 out 1 when no comment is left. */
  QRAE_CMN_CMNTFWDMATCH = 79,
  QRAE_CMN_CLOSEFWDMATCH = 80,
  QRAE_CMN_LRNFWDMATCH = 81,     /* +32 set, +72 tagTANGO: the user chose the word */
  QRAE_CMN_DELFWDMATCH = 82,     /* +32 set, +72 tagTANGO: the user removed the word */
  QRAE_CMN_CHECKFWDMATCH = 83,   /* +32 set */
  QRAE_CMN_SETDICTITLE = 86      /* +4 path, +72 UTF-16 title */
};

/* Utility commands. */
enum {
  QRAE_UTL_CHECKDIC = 513,
  QRAE_UTL_OPEN = 514,
  QRAE_UTL_CLOSE = 515,
  QRAE_UTL_SEARCH = 516,
  QRAE_UTL_APPEND = 517,
  QRAE_UTL_MAKEFWDMATCH = 542
};

/* Open and check modes. */
#define QRAE_MODE_READ 0x80000000u
#define QRAE_MODE_READWRITE 0xC0000000u

/* Dictionary handles handed out by command 514. */
#define QRAE_HANDLE_SET_WRITE 0x10000000u  /* + set number */
#define QRAE_HANDLE_SET_READ 0x20000000u   /* + set number */
#define QRAE_HANDLE_FILE_WRITE 0x40000000u
#define QRAE_HANDLE_FILE_READ 0x80000000u
#define QRAE_HANDLE_LIST_WRITE 0x41000000u /* a set from a tagDICFILESET */
#define QRAE_HANDLE_LIST_READ 0x81000000u
#define QRAE_HANDLE_OLD 0x08000000u        /* previous generation */
#define QRAE_NO_SET 0xFFFFFFFFu

/* A word: reading in dictionary key codes (zero-terminated), written form in
 * UTF-16 (zero-terminated), part-of-speech number, word kind. */
typedef struct tagTANGO {
  uint8_t* yomi;      /* +0 */
  uint16_t* hyoki;    /* +4 */
  uint32_t hinsiNo;   /* +8 */
  uint32_t kind;      /* +12 */
} tagTANGO;

/* The reading range of a walk (utility command 516, +80): first and last
 * reading in key codes, and a buffer of 40 bytes where the walk stands. */
typedef struct tagSEARCH {
  uint8_t* start;     /* +0 */
  uint8_t* end;       /* +4 */
  uint8_t* current;   /* +8 */
} tagSEARCH;

/* The files of one set: set number, user dictionary, ten system dictionaries
 * and their in-use values. */
typedef struct tagDICFILESET {
  uint32_t setNo;     /* +0 */
  char* user;         /* +4 */
  char* sys[10];      /* +8 */
  uint32_t use[10];   /* +48 */
} tagDICFILESET;

/* A comment of a word (common command 79): kind, title, flag, and up to
 * five lines, UTF-16, zero-terminated.  788 bytes on every host. */
typedef struct tagCMNTPAC {
  uint16_t kind;          /* +0 */
  uint16_t title[65];     /* +2 */
  uint32_t flag;          /* +132 */
  uint16_t count;         /* +136 */
  uint16_t lines[5][65];  /* +138 */
} tagCMNTPAC;

/* A word's segmentation record (utility command 517 reads it at +80, the
 * walk of 516 fills it at +88): reading length, reading in key codes
 * (zero-terminated), the two position bytes the caller gave, and the
 * 19-byte analysis form of the segment's part of speech.  55 bytes on every
 * host. */
typedef struct tagKGRINF {
  uint8_t yomiLen;        /* +0 */
  uint8_t yomi[33];       /* +1 */
  uint8_t pos1;           /* +34 */
  uint8_t pos2;           /* +35 */
  uint8_t anl[19];        /* +36 */
} tagKGRINF;

/* Open, check and close request of the utility commands. */
typedef struct tagDICSET {
  uint32_t handle;                 /* +0 out of 514, in to later commands */
  uint32_t set;                    /* +4 configured set 0-9, or QRAE_NO_SET */
  char* name;                      /* +8 dictionary file name */
  struct tagDICFILESET* fileSet;   /* +12 file list (no set number, no name) */
} tagDICSET;

/* Result of a kind check of one file. */
typedef struct tagDICCHECK {
  uint32_t exists;      /* +0 */
  uint32_t attributes;  /* +4 bit 0: read only */
  uint32_t isDic;       /* +8 */
  uint32_t kind;        /* +12 15: current dictionary */
  uint32_t version;     /* +16 */
  uint32_t userFlag;    /* +20 1: user dictionary */
} tagDICCHECK;

/* Packet of the common commands. */
typedef struct tagCMNPAC_AE {
  uint32_t error;                  /* +0 out after a failed command */
  char* path;                      /* +4 */
  struct tagDICFILESET* fileSet;   /* +8 */
  uint32_t value;                  /* +12 */
  uint32_t value2;                 /* +16 */
  uint32_t reserved20[3];          /* +20 */
  uint32_t setNo;                  /* +32 */
  uint32_t mode;                   /* +36 search mode (78), comment index (79) */
  uint32_t result;                 /* +40 */
  uint32_t firstResult;            /* +44 */
  uint32_t reserved48[6];          /* +48 */
  void* arg1;                      /* +72 */
  void* arg2;                      /* +76 */
  void* arg3;                      /* +80 */
  uint32_t reserved84[7];          /* +84 */
} tagCMNPAC_AE;

/* Packet of the utility commands. */
typedef struct tagUTPAC_AE {
  uint32_t result;                 /* +0 status of a search: 0 delivered, 0xFFFFFFFF end */
  uint32_t error;                  /* +4 out after a failed command */
  struct tagDICSET* dicSet;        /* +8 */
  struct tagTANGO* tango;          /* +12 */
  uint32_t reserved16;             /* +16 */
  int32_t flag20;                  /* +20 */
  int32_t flag24;                  /* +24 */
  uint32_t out28;                  /* +28 */
  uint32_t out32;                  /* +32 */
  uint32_t out36;                  /* +36 */
  uint32_t kind;                   /* +40 513: kind out; 514: version in; 516: search flags */
  uint32_t mode;                   /* +44 513, 514: open mode; 516: search mode (0 start, 2 go on) */
  uint32_t value48;                /* +48 */
  uint32_t value52;                /* +52 */
  uint32_t reserved56[6];          /* +56 */
  void* buf80;                     /* +80 516: tagSEARCH; 517: tagKGRINF; 542: title */
  void* buf84;                     /* +84 516: part-of-speech mask, 42 bytes (non-zero selects) */
  void* kgr;                       /* +88 516: tagKGRINF out */
  void* buf92;                     /* +92 */
  uint32_t reserved96[6];          /* +96 */
} tagUTPAC_AE;

/* The entry points.  nsio is the host's file I/O manager, flag its path kind. */
void* QRAE_Construct(void* nsio, int flag);
void QRAE_Destruct(void* object);
int QRAE_CallDarCmn(void* object, uint32_t command, tagCMNPAC_AE* packet);
int QRAE_CallDarUtl(void* object, uint32_t command, tagUTPAC_AE* packet);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define QIRO_AE_ASSERT(c, m) static_assert(c, m)
#else
#define QIRO_AE_ASSERT(c, m) _Static_assert(c, m)
#endif
QIRO_AE_ASSERT(sizeof(tagKGRINF) == 55 && offsetof(tagKGRINF, pos1) == 34 && offsetof(tagKGRINF, anl) == 36,
               "tagKGRINF");
QIRO_AE_ASSERT(sizeof(tagCMNTPAC) == 788 && offsetof(tagCMNTPAC, flag) == 132 &&
                   offsetof(tagCMNTPAC, lines) == 138,
               "tagCMNTPAC");
#if UINTPTR_MAX == 0xFFFFFFFFu
QIRO_AE_ASSERT(sizeof(tagTANGO) == 16 && offsetof(tagTANGO, hyoki) == 4 && offsetof(tagTANGO, hinsiNo) == 8 &&
                   offsetof(tagTANGO, kind) == 12,
               "tagTANGO");
QIRO_AE_ASSERT(sizeof(tagSEARCH) == 12 && offsetof(tagSEARCH, end) == 4 && offsetof(tagSEARCH, current) == 8,
               "tagSEARCH");
QIRO_AE_ASSERT(sizeof(tagDICFILESET) == 88 && offsetof(tagDICFILESET, user) == 4 &&
                   offsetof(tagDICFILESET, sys) == 8 && offsetof(tagDICFILESET, use) == 48,
               "tagDICFILESET");
QIRO_AE_ASSERT(sizeof(tagDICSET) == 16 && offsetof(tagDICSET, set) == 4 && offsetof(tagDICSET, name) == 8 &&
                   offsetof(tagDICSET, fileSet) == 12,
               "tagDICSET");
QIRO_AE_ASSERT(sizeof(tagDICCHECK) == 24, "tagDICCHECK");
QIRO_AE_ASSERT(sizeof(tagCMNPAC_AE) == 112 && offsetof(tagCMNPAC_AE, path) == 4 &&
                   offsetof(tagCMNPAC_AE, fileSet) == 8 && offsetof(tagCMNPAC_AE, value) == 12 &&
                   offsetof(tagCMNPAC_AE, value2) == 16 && offsetof(tagCMNPAC_AE, setNo) == 32 &&
                   offsetof(tagCMNPAC_AE, mode) == 36 && offsetof(tagCMNPAC_AE, result) == 40 &&
                   offsetof(tagCMNPAC_AE, firstResult) == 44 && offsetof(tagCMNPAC_AE, arg1) == 72 &&
                   offsetof(tagCMNPAC_AE, arg2) == 76 && offsetof(tagCMNPAC_AE, arg3) == 80,
               "tagCMNPAC_AE");
QIRO_AE_ASSERT(sizeof(tagUTPAC_AE) == 120 && offsetof(tagUTPAC_AE, error) == 4 &&
                   offsetof(tagUTPAC_AE, dicSet) == 8 && offsetof(tagUTPAC_AE, tango) == 12 &&
                   offsetof(tagUTPAC_AE, flag20) == 20 && offsetof(tagUTPAC_AE, flag24) == 24 &&
                   offsetof(tagUTPAC_AE, out28) == 28 && offsetof(tagUTPAC_AE, out32) == 32 &&
                   offsetof(tagUTPAC_AE, out36) == 36 && offsetof(tagUTPAC_AE, kind) == 40 &&
                   offsetof(tagUTPAC_AE, mode) == 44 && offsetof(tagUTPAC_AE, value48) == 48 &&
                   offsetof(tagUTPAC_AE, value52) == 52 && offsetof(tagUTPAC_AE, buf80) == 80 &&
                   offsetof(tagUTPAC_AE, buf84) == 84 && offsetof(tagUTPAC_AE, kgr) == 88,
               "tagUTPAC_AE");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu && defined(__x86_64__)
QIRO_AE_ASSERT(sizeof(tagTANGO) == 24 && sizeof(tagDICFILESET) == 136 && sizeof(tagDICSET) == 24 &&
                   sizeof(tagCMNPAC_AE) == 144 && sizeof(tagUTPAC_AE) == 144,
               "64-bit layout");
#endif
#undef QIRO_AE_ASSERT

#endif /* QIRO_QIROVAAE_H */
