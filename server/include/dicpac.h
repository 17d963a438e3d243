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

// Command numbers of the numbered calls. Where qirovaae answers a number, the
// name takes its value from there: the two modules mean the same by it.
enum : uint32_t {
  // Common calls (tagCMNPAC). "set n": the first word of the record at +8.
  DICCMN_INIT = QRAE_CMN_INIT,
  DICCMN_GETDICNAME = 2,        // tagDICFILESET at +8
  DICCMN_SETDICNAME = 3,
  DICCMN_GETDICTITLES = 4,      // tagDICTITLESET at +72
  DICCMN_GETTITLE = QRAE_CMN_GETDICTITLE,
  DICCMN_GETSETTITLE = 6,
  DICCMN_SETSETTITLE = 7,
  DICCMN_GETSHARE = 8,
  DICCMN_SETSHARE = 9,
  DICCMN_DISABLESHARED = QRAE_CMN_DISABLESHARED,
  DICCMN_GETGAKU = 11,
  DICCMN_SETGAKU = 12,
  DICCMN_GETAUTOAPPEND = 13,
  DICCMN_SETAUTOAPPEND = 14,
  DICCMN_GETAIGAKU = 15,
  DICCMN_SETAIGAKU = 16,
  DICCMN_GETHYOKIMODE = 17,     // tagHYOKIMODE at +72, field by field
  DICCMN_SETHYOKIMODE = 18,
  DICCMN_GETAPPENDCAPS = 19,
  DICCMN_SETAPPENDCAPS = 20,
  DICCMN_GETREGSTYLE = 21,
  DICCMN_CHECKDICFILE = 22,
  DICCMN_MAKEDICFILE = 23,
  DICCMN_OPEN = 24,             // the current set
  DICCMN_CLOSE = 25,
  DICCMN_CLOSELITE = 26,
  DICCMN_GETCURRENTSET = 27,
  DICCMN_SETCURRENTSET = 28,
  DICCMN_GETDEFAULTSET = 29,
  DICCMN_SETDEFAULTSET = 30,
  DICCMN_USEDEFAULTSET = 31,
  DICCMN_APPENDWORD = 32,       // on failure +0 is the registration error's mapping
  DICCMN_DELETEWORD = 33,
  DICCMN_LASTERROR = 34,        // +0 = the last error of the call before
  DICCMN_GETOKURI = 35,         // 35-46: words of the notation mode
  DICCMN_SETOKURI = 36,
  DICCMN_GETLASTMODE = 37,
  DICCMN_SETLASTMODE = 38,
  DICCMN_GETMODE2 = 39,
  DICCMN_SETMODE2 = 40,
  DICCMN_GETSWITCH0 = 41,
  DICCMN_SETSWITCH0 = 42,
  DICCMN_GETSWITCH1 = 43,
  DICCMN_SETSWITCH1 = 44,
  DICCMN_GETSWITCH2 = 45,
  DICCMN_SETSWITCH2 = 46,
  DICCMN_GETHALFLIST = 47,
  DICCMN_SETHALFLIST = 48,
  DICCMN_GETFULLLIST = 49,
  DICCMN_SETFULLLIST = 50,
  DICCMN_GETUNIFYKINDS = 51,
  DICCMN_SETUNIFYKINDS = 52,
  DICCMN_CHECKSHARED = QRAE_CMN_CHECKSHARED,
  DICCMN_TERM = 54,             // drops the manager
  DICCMN_HASSET = 55,
  DICCMN_ANYCHANGED = 56,
  DICCMN_GETUSERNAME = 57,
  DICCMN_SETUSERNAME = 58,
  DICCMN_SETCHANGED = 59,
  DICCMN_NOP60 = 60,
  DICCMN_NOP61 = 61,
  DICCMN_GETONMEMORY = QRAE_CMN_GETONMEMORY,
  DICCMN_SETONMEMORY = QRAE_CMN_SETONMEMORY,
  DICCMN_GETFOLDERS = 64,
  DICCMN_SETFOLDERS = QRAE_CMN_SETFOLDERS,
  DICCMN_GETGUIDANCE = 69,
  DICCMN_GETRIGHTS = 70,
  DICCMN_GETTAKEIN = 71,
  DICCMN_SETTAKEIN = 72,
  DICCMN_COPYDIC = QRAE_CMN_COPYDIC,
  DICCMN_KANJION = QRAE_CMN_KANJION,
  DICCMN_DELAYONMEMORY = QRAE_CMN_DELAYONMEMORY,
  DICCMN_GETFWDMATCH = QRAE_CMN_GETFWDMATCH,
  DICCMN_SETFWDMATCH = QRAE_CMN_SETFWDMATCH,
  DICCMN_SEARCHFWDMATCH = QRAE_CMN_SEARCHFWDMATCH,
  DICCMN_CMNTFWDMATCH = QRAE_CMN_CMNTFWDMATCH,
  DICCMN_CLOSEFWDMATCH = QRAE_CMN_CLOSEFWDMATCH,
  DICCMN_LRNFWDMATCH = QRAE_CMN_LRNFWDMATCH,
  DICCMN_DELFWDMATCH = QRAE_CMN_DELFWDMATCH,
  DICCMN_CHECKFWDMATCH = QRAE_CMN_CHECKFWDMATCH,
  DICCMN_GETMODEDEPEND = 84,
  DICCMN_SETMODEDEPEND = 85,

  // Analysis calls (tagANLPAC), on the current set.
  DICANL_GETHINSI = 257,
  DICANL_GETFIRST = 258,
  DICANL_GETNEXT = 259,
  DICANL_GETCATFIRST = 260,
  DICANL_GETCATNEXT = 261,
  DICANL_GETCATHYOKINO = 262,
  DICANL_GETCATPRONOUN = 263,
  DICANL_GETCATCANCEL = 264,
  DICANL_GETRECCANCEL = 265,
  DICANL_REVIVERECCANCEL = 266,
  DICANL_SETRECCANCEL = 267,
  DICANL_INITEXC = 268,
  DICANL_SEARCHEXC = 269,  // 269, 270: a failure leaves +0 alone
  DICANL_GETEXC = 270,
  DICANL_GETEXCCANCEL = 271,
  DICANL_SETEXCCANCEL = 272,
  DICANL_GETKAKARI = 273,
  DICANL_GETAUTOHINSI = 274,
  DICANL_GETAUTOFIRST = 275,
  DICANL_GETAUTONEXT = 276,
  DICANL_GETAUTOCATFIRST = 277,
  DICANL_GETAUTOCATNEXT = 278,
  DICANL_CHECKDIC = 279,
  DICANL_GETCMNTFIRST = 280,
  DICANL_GETCMNTNEXT = 281,
  DICANL_LRNSTART = 282,
  DICANL_LRNEND = 283,
  DICANL_LRNTANGO = 284,
  DICANL_LRNTANGOKAN = 285,
  DICANL_AUTOAPPEND = 286,  // sub-code at +36
  DICANL_REVIVECATCANCEL = 287,
  DICANL_SETCATCANCEL = 288,
  DICANL_SETCATCANCELALL = 289,
  DICANL_LRNCAT = 290,
  DICANL_LRNKAKARI = 291,
  DICANL_LRNAUTOTANGO = 292,
  DICANL_GETBYHYOKINO = 293,
  DICANL_GETYOUREICMNT = 294,
  DICANL_GETANLLEARN = 295,
  DICANL_SETANLLEARN = 296,
  DICANL_GETKUGIRIINFO = 297,
  DICANL_GETCATEXTINFO = 298,

  // Utility calls (tagUTPAC); "handle": the first word of the tagDICSET at +8.
  DICUTL_CHECK = QRAE_UTL_CHECKDIC,
  DICUTL_OPEN = QRAE_UTL_OPEN,
  DICUTL_CLOSE = QRAE_UTL_CLOSE,
  DICUTL_SEARCH = QRAE_UTL_SEARCH,  // word walk
  DICUTL_APPEND = QRAE_UTL_APPEND,
  DICUTL_DELETE = 518,
  DICUTL_SEARCHWORD = 519,
  DICUTL_CHANGE = 520,
  DICUTL_GABCOLLECT = 521,
  DICUTL_NOP522 = 522,
  DICUTL_EXTENDBLOCK = 523,
  DICUTL_MAKEDIC = 524,
  DICUTL_APPENDCMNT = 525,
  DICUTL_DELETECMNT = 526,
  DICUTL_GETCMNT = 527,
  DICUTL_MERGECMNT = 528,
  DICUTL_SEARCHKYOKI = 529,         // co-occurrence walk
  DICUTL_APPENDKYOKI = 530,
  DICUTL_DELETEKYOKI = 531,
  DICUTL_MERGEKYOKI = 532,
  DICUTL_MERGEWORD = 533,
  DICUTL_HINSIANL = 534,
  DICUTL_LRNCAT = 535,
  DICUTL_GETTOPHINSI = 536,
  DICUTL_CONVERTUSER = 537,
  DICUTL_CHECKUSER = 538,
  DICUTL_GETUSERDIC = 539,
  DICUTL_SEARCHAI = 540,            // its failure leaves +4 alone
  DICUTL_CONVERT = 541,
  DICUTL_MAKEFWDMATCH = QRAE_UTL_MAKEFWDMATCH,
  DICUTL_SEARCHLEARN = 543,         // word walk with learnt words
  DICUTL_MERGEWORDLAST = 544,
  DICUTL_DELETESYSWORD = 545,
  DICUTL_SEARCHCAT = 546,           // category walk
  DICUTL_GETHEADER = 547,
  DICUTL_GETCANCEL = 548,
  DICUTL_SEARCHRECORD = 549,        // record walk
  DICUTL_GETBLOCKKEY = 550,
};

// Pointers a command needs. A command refuses a packet in which one of them
// is null: result 0, error 0 (bad argument), nothing read or written. A
// pointer not named here may be null (the command then does without it).
enum : uint32_t {
  DICNEED_PATH = 1u << 0,     // common +4: a path
  DICNEED_RECORD = 1u << 1,   // common +8: a tagDICFILESET, or the set number's word
  DICNEED_ARG1 = 1u << 2,     // common +72
  DICNEED_ARG2 = 1u << 3,     // common +76
  DICNEED_DICSET = 1u << 4,   // utility +8: the tagDICSET
  DICNEED_BUF80 = 1u << 5,    // utility +80
  DICNEED_BUF84 = 1u << 6,    // utility +84
  DICNEED_DICGET = 1u << 7,   // analysis +4: the tagDICGET
  DICNEED_ANLREC = 1u << 8,   // analysis +76
  DICNEED_ANLREC2 = 1u << 9,  // analysis +80
  // The command's word, a tagTANGO (common +72, utility +12), and both its
  // reading and written-form buffers: a word read from them or handed out
  // into them.
  DICNEED_WORD = 1u << 10,
  DICNEED_WORD2 = 1u << 11,   // utility +16, the same
  // The command's word with its reading buffer only (the written form is
  // neither read nor written).
  DICNEED_READING = 1u << 12,
};

struct DicCommandNeeds {
  uint32_t code;
  uint32_t needs;
};

// Every command that needs a pointer; the others need none. Both engine
// modules refuse by this table (qirovaae answers a subset of the numbers).
inline constexpr DicCommandNeeds kDicCommandNeeds[] = {
    // Common calls.
    {DICCMN_GETDICNAME, DICNEED_RECORD},
    {DICCMN_SETDICNAME, DICNEED_RECORD},
    {DICCMN_GETDICTITLES, DICNEED_ARG1},
    {DICCMN_GETTITLE, DICNEED_PATH | DICNEED_ARG1},
    {DICCMN_GETSETTITLE, DICNEED_RECORD | DICNEED_ARG1},
    {DICCMN_SETSETTITLE, DICNEED_RECORD | DICNEED_ARG1},
    {DICCMN_GETGAKU, DICNEED_RECORD},
    {DICCMN_SETGAKU, DICNEED_RECORD},
    {DICCMN_GETAUTOAPPEND, DICNEED_RECORD},
    {DICCMN_SETAUTOAPPEND, DICNEED_RECORD},
    {DICCMN_GETAIGAKU, DICNEED_RECORD},
    {DICCMN_SETAIGAKU, DICNEED_RECORD},
    {DICCMN_GETHYOKIMODE, DICNEED_ARG1},
    {DICCMN_SETHYOKIMODE, DICNEED_ARG1},
    {DICCMN_GETAPPENDCAPS, DICNEED_RECORD},
    {DICCMN_SETAPPENDCAPS, DICNEED_RECORD},
    {DICCMN_GETREGSTYLE, DICNEED_ARG1},
    {DICCMN_CHECKDICFILE, DICNEED_PATH | DICNEED_ARG1},
    {DICCMN_MAKEDICFILE, DICNEED_PATH},  // +72 to +84: optional texts
    {DICCMN_APPENDWORD, DICNEED_WORD},
    {DICCMN_DELETEWORD, DICNEED_WORD},
    {DICCMN_GETHALFLIST, DICNEED_ARG1},
    {DICCMN_SETHALFLIST, DICNEED_ARG1},
    {DICCMN_GETFULLLIST, DICNEED_ARG1},
    {DICCMN_SETFULLLIST, DICNEED_ARG1},
    {DICCMN_HASSET, DICNEED_RECORD},
    {DICCMN_GETUSERNAME, DICNEED_ARG1 | DICNEED_ARG2},
    {DICCMN_GETFOLDERS, DICNEED_ARG1 | DICNEED_ARG2},
    {DICCMN_GETGUIDANCE, DICNEED_PATH | DICNEED_ARG1},
    {DICCMN_GETRIGHTS, DICNEED_PATH | DICNEED_ARG1},
    {DICCMN_GETTAKEIN, DICNEED_RECORD},
    {DICCMN_SETTAKEIN, DICNEED_RECORD},
    {DICCMN_COPYDIC, DICNEED_PATH | DICNEED_ARG1},
    {DICCMN_GETFWDMATCH, DICNEED_RECORD},
    {DICCMN_SETFWDMATCH, DICNEED_RECORD},
    {DICCMN_SEARCHFWDMATCH, DICNEED_WORD | DICNEED_ARG2},  // +76 the key
    {DICCMN_CMNTFWDMATCH, DICNEED_WORD | DICNEED_ARG2},    // +76 the tagCMNTPAC
    {DICCMN_LRNFWDMATCH, DICNEED_WORD},
    {DICCMN_DELFWDMATCH, DICNEED_WORD},
    {DICCMN_GETMODEDEPEND, DICNEED_RECORD | DICNEED_ARG1},
    {DICCMN_SETMODEDEPEND, DICNEED_RECORD | DICNEED_ARG1},
    {QRAE_CMN_SETDICTITLE, DICNEED_PATH | DICNEED_ARG1},  // qirovaae only

    // Analysis calls.
    {DICANL_GETHINSI, DICNEED_DICGET},
    {DICANL_GETFIRST, DICNEED_DICGET},
    {DICANL_GETNEXT, DICNEED_DICGET},
    {DICANL_GETCATFIRST, DICNEED_DICGET},
    {DICANL_GETCATNEXT, DICNEED_DICGET},
    {DICANL_GETCATHYOKINO, DICNEED_DICGET},
    {DICANL_GETCATPRONOUN, DICNEED_ANLREC},
    {DICANL_GETRECCANCEL, DICNEED_ANLREC},
    {DICANL_REVIVERECCANCEL, DICNEED_ANLREC},
    {DICANL_SETRECCANCEL, DICNEED_ANLREC},
    {DICANL_INITEXC, DICNEED_ANLREC},
    {DICANL_SEARCHEXC, DICNEED_ANLREC},
    {DICANL_GETEXC, DICNEED_ANLREC},
    {DICANL_GETEXCCANCEL, DICNEED_ANLREC},
    {DICANL_SETEXCCANCEL, DICNEED_ANLREC},
    {DICANL_GETKAKARI, DICNEED_DICGET},
    {DICANL_GETAUTOHINSI, DICNEED_DICGET},
    {DICANL_GETAUTOFIRST, DICNEED_DICGET},
    {DICANL_GETAUTONEXT, DICNEED_DICGET},
    {DICANL_GETAUTOCATFIRST, DICNEED_DICGET},
    {DICANL_GETAUTOCATNEXT, DICNEED_DICGET},
    {DICANL_GETCMNTFIRST, DICNEED_DICGET | DICNEED_ANLREC},
    {DICANL_GETCMNTNEXT, DICNEED_DICGET | DICNEED_ANLREC},
    {DICANL_LRNTANGO, DICNEED_DICGET},
    {DICANL_LRNTANGOKAN, DICNEED_DICGET},
    {DICANL_AUTOAPPEND, DICNEED_DICGET},
    {DICANL_LRNCAT, DICNEED_DICGET | DICNEED_ANLREC | DICNEED_ANLREC2},
    {DICANL_LRNKAKARI, DICNEED_DICGET},
    {DICANL_LRNAUTOTANGO, DICNEED_DICGET},
    {DICANL_GETBYHYOKINO, DICNEED_DICGET},
    {DICANL_GETYOUREICMNT, DICNEED_ANLREC},
    {DICANL_GETANLLEARN, DICNEED_ANLREC},
    {DICANL_SETANLLEARN, DICNEED_ANLREC},
    {DICANL_GETKUGIRIINFO, DICNEED_DICGET},
    {DICANL_GETCATEXTINFO, DICNEED_DICGET},

    // Utility calls: every one but 522 and 534 names its dictionary by the
    // tagDICSET. +88 (segmentation record), the category buffers of the
    // co-occurrence commands and the buffers of 524 and 547/548 are optional.
    {DICUTL_CHECK, DICNEED_DICSET},
    {DICUTL_OPEN, DICNEED_DICSET},
    {DICUTL_CLOSE, DICNEED_DICSET},
    {DICUTL_SEARCH, DICNEED_DICSET | DICNEED_WORD | DICNEED_BUF80 | DICNEED_BUF84},
    {DICUTL_APPEND, DICNEED_DICSET | DICNEED_WORD},
    {DICUTL_DELETE, DICNEED_DICSET | DICNEED_WORD},
    {DICUTL_SEARCHWORD, DICNEED_DICSET | DICNEED_READING},
    {DICUTL_CHANGE, DICNEED_DICSET | DICNEED_WORD | DICNEED_WORD2},
    {DICUTL_GABCOLLECT, DICNEED_DICSET},
    {DICUTL_EXTENDBLOCK, DICNEED_DICSET},
    {DICUTL_MAKEDIC, DICNEED_DICSET},
    {DICUTL_APPENDCMNT, DICNEED_DICSET | DICNEED_WORD | DICNEED_BUF80},
    {DICUTL_DELETECMNT, DICNEED_DICSET | DICNEED_WORD | DICNEED_BUF80},
    {DICUTL_GETCMNT, DICNEED_DICSET | DICNEED_WORD | DICNEED_BUF80},
    {DICUTL_MERGECMNT, DICNEED_DICSET | DICNEED_WORD | DICNEED_BUF80},
    {DICUTL_SEARCHKYOKI, DICNEED_DICSET | DICNEED_WORD | DICNEED_WORD2 | DICNEED_BUF80},
    {DICUTL_APPENDKYOKI, DICNEED_DICSET | DICNEED_WORD | DICNEED_WORD2},
    {DICUTL_DELETEKYOKI, DICNEED_DICSET | DICNEED_WORD | DICNEED_WORD2},
    {DICUTL_MERGEKYOKI, DICNEED_DICSET | DICNEED_BUF80},
    {DICUTL_MERGEWORD, DICNEED_DICSET | DICNEED_WORD},
    {DICUTL_HINSIANL, DICNEED_BUF80},
    {DICUTL_LRNCAT, DICNEED_DICSET | DICNEED_WORD | DICNEED_WORD2},
    {DICUTL_GETTOPHINSI, DICNEED_DICSET | DICNEED_READING},
    {DICUTL_CONVERTUSER, DICNEED_DICSET},
    {DICUTL_CHECKUSER, DICNEED_DICSET},
    {DICUTL_GETUSERDIC, DICNEED_DICSET | DICNEED_BUF80},
    {DICUTL_SEARCHAI, DICNEED_DICSET | DICNEED_WORD | DICNEED_WORD2},
    {DICUTL_CONVERT, DICNEED_DICSET},
    {DICUTL_MAKEFWDMATCH, DICNEED_DICSET},
    {DICUTL_SEARCHLEARN, DICNEED_DICSET | DICNEED_WORD | DICNEED_BUF80 | DICNEED_BUF84},
    {DICUTL_MERGEWORDLAST, DICNEED_DICSET | DICNEED_WORD},
    {DICUTL_DELETESYSWORD, DICNEED_DICSET | DICNEED_WORD},
    {DICUTL_SEARCHCAT, DICNEED_DICSET | DICNEED_READING | DICNEED_BUF80 | DICNEED_BUF84},
    {DICUTL_GETHEADER, DICNEED_DICSET},
    {DICUTL_GETCANCEL, DICNEED_DICSET},
    {DICUTL_SEARCHRECORD, DICNEED_DICSET | DICNEED_READING | DICNEED_BUF80 | DICNEED_BUF84},
    {DICUTL_GETBLOCKKEY, DICNEED_DICSET | DICNEED_BUF80},
};

// The pointers a command needs (0 for a command the table does not list).
constexpr uint32_t DicNeeds(uint32_t code) {
  for (const DicCommandNeeds& c : kDicCommandNeeds)
    if (c.code == code) return c.needs;
  return 0;
}

// A packet's pointers as the needs bits name them; word and word2 are the
// command's tagTANGO records.
struct DicPointers {
  const void* path = nullptr;
  const void* record = nullptr;
  const void* arg1 = nullptr;
  const void* arg2 = nullptr;
  const void* dicSet = nullptr;
  const void* buf80 = nullptr;
  const void* buf84 = nullptr;
  const void* dicGet = nullptr;
  const void* anlRec = nullptr;
  const void* anlRec2 = nullptr;
  const tagTANGO* word = nullptr;
  const tagTANGO* word2 = nullptr;

  // The common packet's: path +4, record +8, +72 (the word of the word
  // commands) and +76.
  static DicPointers Common(const void* path, const void* record, const void* arg1, const void* arg2) {
    DicPointers d;
    d.path = path;
    d.record = record;
    d.arg1 = arg1;
    d.arg2 = arg2;
    d.word = static_cast<const tagTANGO*>(arg1);
    return d;
  }
  // The utility packet's: the tagDICSET +8, the words +12 and +16, buffers +80 and +84.
  static DicPointers Utility(const void* dicSet, const void* word, const void* word2, const void* buf80,
                             const void* buf84) {
    DicPointers d;
    d.dicSet = dicSet;
    d.word = static_cast<const tagTANGO*>(word);
    d.word2 = static_cast<const tagTANGO*>(word2);
    d.buf80 = buf80;
    d.buf84 = buf84;
    return d;
  }
  // The analysis packet's: the tagDICGET +4, records +76 and +80.
  static DicPointers Analysis(const void* dicGet, const void* record, const void* record2) {
    DicPointers d;
    d.dicGet = dicGet;
    d.anlRec = record;
    d.anlRec2 = record2;
    return d;
  }
};

// Whether every pointer that `needs` names is present.
constexpr bool DicPointersPresent(uint32_t needs, const DicPointers& p) {
  const struct {
    uint32_t bit;
    const void* ptr;
  } fields[] = {{DICNEED_PATH, p.path},     {DICNEED_RECORD, p.record}, {DICNEED_ARG1, p.arg1},
                {DICNEED_ARG2, p.arg2},     {DICNEED_DICSET, p.dicSet}, {DICNEED_BUF80, p.buf80},
                {DICNEED_BUF84, p.buf84},   {DICNEED_DICGET, p.dicGet}, {DICNEED_ANLREC, p.anlRec},
                {DICNEED_ANLREC2, p.anlRec2}};
  for (const auto& f : fields)
    if ((needs & f.bit) && f.ptr == nullptr) return false;
  const auto usable = [](const tagTANGO* t, bool written) {
    return t != nullptr && t->yomi != nullptr && (!written || t->hyoki != nullptr);
  };
  if ((needs & DICNEED_WORD) && !usable(p.word, true)) return false;
  if ((needs & DICNEED_READING) && !usable(p.word, false)) return false;
  if ((needs & DICNEED_WORD2) && !usable(p.word2, true)) return false;
  return true;
}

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
