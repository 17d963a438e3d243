// Kanji dictionary (.dkd): module state, loader and lookups.  Internal.
#pragma once

#include <cstdint>
#include <vector>

#include "byteorder.h"
#include "nsio.h"

namespace qvt {

// Module statuses (the exported calls report codes from 20 up as their own).
enum : uint16_t {
  KS_OK = 0,
  KS_NOTDIC = 1,
  KS_START = 2,
  KS_CLOSE = 3,
  KS_EMPTYCOND = 4,
  KS_STROKE = 5,
  KS_STROKEWIDE = 6,
  KS_STROKEREV = 7,
  KS_STROKETEXT = 8,
  KS_YOMI = 9,
  KS_BPLEN = 10,
  KS_BUSHU = 11,
  KS_POS = 12,
  KS_DATA = 14,
  KS_NOTFOUND = 15,
  KS_BUSNO = 16,
  KS_INFO = 17,
  KS_BUSINFO = 18,
  KS_SJIS = 19,
  KS_SEEK = 21,
  KS_READ = 22,
  KS_MEMORY = 23,
  KS_SURROGATE = 24,
  KS_NOCHAR = 25,
  KS_BADKANA = 26,
  KS_LIMIT = 27,
  KS_ARGEMPTY = 28,
  KS_ARGLONG = 29,
};

// Fixed sizes of the file's tables.
constexpr uint32_t kStrokeEntries = 64;
constexpr uint32_t kRadicalEntries = 1536;
constexpr uint32_t kSanPairs = 160;
constexpr uint32_t kInfoPairs = 320;
constexpr uint32_t kSjisRows = 42;
constexpr uint32_t kBlockChars = 64;
constexpr uint32_t kMaxYomiBlocks = 512;
constexpr uint32_t kMaxDaBytes = 8192;
constexpr uint32_t kMaxCodeTblBytes = 512;
constexpr uint32_t kMaxRadicalRecord = 10240;
constexpr uint32_t kMaxYomiList = 1024;
constexpr uint32_t kYomiKeyLen = 5;

// One code-block index (SN_IF_BI): keys and offsets of its blocks.
struct CodeIndex {
  uint32_t table = 0;      // file offset of the (key, offset) pairs
  uint32_t base = 0;       // block offsets count from here
  uint32_t pairs = 0;      // capacity of the index in the file
  uint32_t count = 0;      // characters in the index
  uint32_t blocks = 0;     // blocks that hold characters
  std::vector<uint32_t> keys, offsets;
};

struct YomiRow {
  uint32_t daOffset;
  uint32_t daSize;
};

// The one open dictionary (sh).
struct State {
  void* hFile;             // the layer's handle; all ones when closed
  NSIO_MNG* mng = nullptr; // the manager the file was opened in
  uint16_t status = 0;
  bool loaded = false;

  // Dictionary header.
  uint32_t kakTable = 0, kakBase = 0;
  uint32_t busTable = 0, busBase = 0;
  uint32_t yomiCodeOff = 0, yomiTblOff = 0, yomiBlkOff = 0;
  uint32_t sjisTable = 0, sjisBase = 0;
  uint16_t infoCount = 0, maxStroke = 0, radicals = 0, sanCount = 0;
  uint16_t codeTblBytes = 0, yomiEntrySize = 0, yomiRowSize = 0, yomiBlocks = 0;
  uint8_t yomiEnd = 0xFD;

  uint32_t kakTbl[kStrokeEntries] = {};
  uint32_t busTbl[kRadicalEntries] = {};
  CodeIndex san, info, busInfo;
  uint16_t sjisKeys[kSjisRows] = {};
  uint32_t sjisOffs[kSjisRows] = {};
  uint32_t sjisBlocks = 0;

  uint16_t yomiCode[256] = {};
  std::vector<uint8_t> yomiKeys;   // 5 bytes a block
  std::vector<YomiRow> yomiRows;   // blocks + 1 rows

  // The trie block in memory.
  int curBlock = -1;
  std::vector<int16_t> base;
  std::vector<uint16_t> check;
  uint32_t tailArea = 0;

  State();
};

extern State sh;

// File access on sh.hFile through the Win32-style layer.
bool kdopen(const char* path, NSIO_MNG* mng, NSIO_FLAG kind);
bool kdclose(NSIO_MNG* mng);
bool kdlseek(uint32_t offset, NSIO_MNG* mng);
long kdread(void* buf, uint32_t n, NSIO_MNG* mng);
bool kdisopen();
// Seeks and reads exactly n bytes; false (with a status for seek and read
// errors, KS_LIMIT for a short read) otherwise.
bool ReadAt(uint32_t offset, void* buf, uint32_t n, NSIO_MNG* mng);

// Byte helpers: the file's little-endian fields, and big-endian text units.
inline uint16_t UCHAR2WCHAR(const uint8_t* p) { return qiro::GetLE16(p); }
inline uint16_t UCHAR2WCHAR_REV(const uint8_t* p) { return qiro::GetBE16(p); }
inline uint32_t UCHAR2LONG(const uint8_t* p) { return qiro::GetLE32(p); }
int yystrcmp(const uint8_t* a, const uint8_t* b);

// Loader and lookups.
bool Read_KdicMain(NSIO_MNG* mng);
void FreeTables();
// Positions the file at the record of one character (1 or 2 UTF-16 units).
bool SeekToData(const uint16_t* kanji, CodeIndex& index, NSIO_MNG* mng);
// The radical number paired with a Shift-JIS code.
bool SeekSjis(uint16_t code, uint16_t* radical, NSIO_MNG* mng);
// Looks one half-width reading up in the reading trie; code points in out.
bool SearchByYomiW(const uint8_t* yomi, std::vector<uint32_t>& out, NSIO_MNG* mng);

// Character helpers.
bool UTF16_UTF32(const uint16_t* in, size_t n, std::vector<uint32_t>& out, size_t limit);
bool UTF16_UTF32_CONV(const uint16_t* in, uint32_t* out);
bool UTF32_UTF16(const std::vector<uint32_t>& in, uint16_t* out, size_t limit);

}  // namespace qvt
