// Reader of the older dictionary kinds: module state and the functions its
// parts share.  Everything here is hidden inside the module.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "nsio.h"
#include "qirodr0.h"
#include "w32types.h"

namespace v9 {

// Dictionary kind codes.
constexpr uint32_t kKind3 = 3;      // oldest, 512-byte blocks
constexpr uint32_t kKind4 = 4;      // as 3, with a readable block past the last
constexpr uint32_t kKind5 = 5;      // old, 1024-byte blocks
constexpr uint32_t kKind6 = 6;      // as 5 (never found by the open)
constexpr uint32_t kKind7 = 7;      // double-array blocks, Huffman-coded tails
constexpr uint32_t kKind8 = 8;      // double-array blocks, plain tails
constexpr uint32_t kKindRam = 263;  // RAM kind
constexpr uint32_t kKind7R = 519;   // kind 7 marked read-only
constexpr uint32_t kNoKind = 65535;
constexpr uint32_t kNoBlock = 65535;

constexpr uint32_t kMaxYomi = 16;     // bytes of a reading
constexpr uint32_t kMaxHyoki = 50;    // bytes of a written form
constexpr uint32_t kMaxKyoki = 2047;  // bytes of co-occurrence data handed out
constexpr uint32_t kRecLimit = 2048;  // record limit of kinds 7 and 8
constexpr uint32_t kRamRecLimit = 500;
constexpr uint32_t kBcBuf = 4096;    // largest double array a block may have
constexpr uint32_t kTailBuf = 8192;  // largest tail area
constexpr uint32_t kMax7 = 4000;     // kind 7: largest double array and tail
constexpr uint32_t kStates7 = 1000;
constexpr uint32_t kStates8 = 1024;
constexpr uint32_t kRamBlock = 1024;
constexpr uint32_t kOld34Base = 7680, kOld34Block = 512;
constexpr uint32_t kOld5Base = 2560, kOld5Block = 1024;
constexpr uint16_t kHinEnd = 0xFFFF;  // ends a list of coded part-of-speech numbers

// Status codes of the packet.
enum : uint32_t {
  kStOk = 0,
  kStOpen = 1,
  kStClose = 2,
  kStPath = 3,
  kStShare = 5,
  kStKind = 6,
  kStOther = 7,
  kStMemory = 24,
};
// Search statuses.
enum : uint32_t { kSrWord = 0, kSrNone = 1, kSrEnd = 2, kSrNotOpen = 6 };

// One row of the block table.
struct BlockRow {
  uint32_t bcOff = 0;
  uint16_t bcSize = 0;
  uint16_t tailSize = 0;
  uint16_t next = 0;  // next block of the chain (bytes 10-11)
};

// The kind header, reduced to the fields the reader uses.
struct Header {
  uint32_t blocks = 0;
  uint32_t oneOnOff = 0, oneOnSize = 0;
  uint32_t posOff = 0, posSize = 0;
  uint32_t hufOff = 0;
  uint32_t codeOff = 0, codeSize = 0;
  uint32_t tempOff = 0, tempSize = 0;
  uint32_t rtOff = 0, rtEntry = 0;
  uint32_t btOff = 0, btRow = 0;
  uint32_t base = 0;            // block area base
  uint32_t maxBc = 0, maxTail = 0, maxStates = 0;
  uint8_t yTerm = 0, rTerm = 0;  // reading and record terminators
  uint32_t firstBlock = 0;      // kind 7: the u16 after the block table
};

// Error map entry of the checker.
struct MapEntry {
  uint8_t state;   // 0 none, 1 good, 2 skip, 3 end
  uint16_t value;  // length of the item, or a leaf's tail offset
};
enum : uint8_t { kMapNone = 0, kMapGood = 1, kMapSkip = 2, kMapEnd = 3 };

// One reading of a loaded block, with its record (the word entries).
struct Reading {
  std::string yomi;         // at most 16 bytes
  std::vector<uint8_t> rec;  // word entries
  uint16_t leafCheck = 0x8000;  // kinds 7/8: the leaf's check field
  uint32_t tailOff = 0;     // kinds 7/8: the leaf's tail offset (map key)
};

// One decoded word entry of a record.
struct WordEntry {
  uint32_t size = 0;              // bytes the entry takes in the record
  std::string hyoki;              // written form (Shift-JIS)
  std::array<uint8_t, 8> vec{};   // part-of-speech vector
  uint32_t vecLen = 0;
  uint32_t kyokiOff = 0, kyokiLen = 0;  // co-occurrence block inside the record (kind 8)
};

// Work buffers of an open dictionary (zero-filled).
struct Buffers {
  std::vector<uint8_t> bc, tail, rec, tailArea, temp, old, ram;
};

// The one open dictionary and the listing state.
struct State {
  // file
  HANDLE fp = reinterpret_cast<HANDLE>(~uintptr_t(0));
  NSIO_MNG* mng = nullptr;
  NSIO_FLAG pathKind = 0;
  char fileName[260] = {};
  uint32_t openMode = 0;
  uint32_t ver = kNoKind;
  bool opened = false;       // the dictionary is marked open
  bool searchInit = false;   // the range is set up
  bool checkInit = false;    // the checker's buffers exist
  bool haveBuffers = false;
  uint32_t recLimit = 500;
  Buffers buf;
  // tables
  Header h;
  std::array<uint16_t, 256> code{};
  std::array<std::array<uint16_t, 2>, 255> huf{};
  std::vector<std::string> rt;  // reading table: each block's first reading (whole)
  std::vector<BlockRow> rows;
  // written-form settings
  int newJisFlg = 0, hnHykType = 0, okriMode = 0;
  uint8_t hnHykKgoStr[40] = {};
  // the loaded block as a list of readings in byte order
  uint32_t listBlock = kNoBlock;
  bool listOk = false;
  std::vector<Reading> list;
  std::vector<uint8_t> stems[8];  // kinds 5/6: the block's stem table
  // listing
  std::string nowYomi, nYomi, gYomi, highYomi;
  bool inSearching = false;
  bool haveNow = false;       // the walk stands on nowYomi
  uint32_t ichiMode = 0;
  uint16_t inTango = 0;
  uint32_t curBlock = kNoBlock, curIdx = 0;
  uint32_t rangeFirst = 0, rangeBlocks = 0;
  uint32_t g = 0;                    // word number within the current record
  std::vector<uint16_t> hinLeft;     // accepted numbers of the current word still to give
  std::vector<MapEntry> recMap;      // checker's map of the current record
};

extern State st;

// ---- file helpers and open (v9file.cpp) ----
int dopen();
bool dlseek(uint32_t offset);
uint32_t dread(void* buf, uint32_t n);
bool dclose();
uint32_t UtGetFileSize();
bool ReadAt(uint32_t offset, void* buf, uint32_t n);  // exactly n bytes at offset
uint32_t RecogniseKind(const uint8_t* head, uint32_t n);
bool InitBuffer(uint32_t kind);
int FreeAllBuffer();
int DicFileOpen();
int OldDicFileOpen();
int DicFileClose();
bool IsTrieKind(uint32_t k);
bool IsOldKind(uint32_t k);
bool Is7(uint32_t k);

// ---- blocks and records (v9block.cpp) ----
// Loads the block's readings (in byte order, the checker's map applied) into
// st.list.  False when the block cannot be read or gives no map.
bool LoadBlockList(uint32_t block);
void ForgetBlock();
uint32_t GetBlockNo(const std::string& yomi);
int HufDecode(const uint8_t* in, uint32_t inLen, uint32_t bitOff, uint8_t term,
              std::vector<uint8_t>& out, uint32_t maxOut);
// Decodes the word entry at rec[pos]; false when it does not fit the record.
bool CutDicData(const Reading& r, uint32_t pos, WordEntry& e);
uint32_t GetKyokiSize(const uint8_t* p, uint32_t avail);
int CatGakLoc(uint8_t* p, uint32_t len);

// ---- checker (v9check.cpp) ----
// Checker error codes.
enum : int {
  kCkGood = 0,
  kCkYomi = 1,    // unknown kind, or a reading starting with 0
  kCkStart = 3,   // no dictionary, no buffers, or a block out of range
  kCkBlock = 4,   // a block that cannot be read or whose sizes are out of range
  kCkOrder = 5,   // overlapping or unordered records, an unlinked block
  kCkSize = 6,    // a size over its limit
  kCkFormat = 7,  // no terminator within its limit, an undecodable stream
  kCkMended = 8,  // a co-occurrence block that adds up without its 0x40 part
  kCkKyoki = 9,   // a co-occurrence block that does not add up
};
uint8_t ConvertErrorCode(int code);  // map state of a code
// Mode 2 (kind 7): every block but the first is named as the next block by
// some row of the block table.  The code of the check.
int CheckBlockLinkage();
// Mode 1 map of the reading's record; false when it cannot be made.
bool CheckTangoData(Reading& r, std::vector<MapEntry>& map);
void TangoCheckEnd();

// ---- walk (v9walk.cpp) ----
void ResetWalk();

// ---- parts of speech and conversions (v9hinsi.cpp) ----
uint32_t Get8Hinsi(const uint8_t* p, uint32_t avail);
uint32_t Get7Hinsi(const uint8_t* p, uint32_t avail);
uint32_t Get34Hinsi(const uint8_t* p, uint32_t avail);
uint32_t Get56Hinsi(const uint8_t* p, uint32_t avail);
int HinVec2GoHin(const uint8_t* vec, uint32_t len);  // kind-8 okurigana byte or -1
// Coded numbers of a vector for the kind, in order.
std::vector<uint16_t> HinVec2HinNo(uint32_t kind, const uint8_t* vec, uint32_t len);
// Half-width reading to full-width katakana (mode 0) or hiragana (mode 1)
// Shift-JIS; empty for another mode.
std::string HyokiMojiCvt(int mode, const std::string& yomi);
void DicSjisCnv(std::string& s);
void ChgOkuriHyoki(std::string& s, uint8_t v);
int yystrcmp(const std::string& a, const std::string& b);
uint32_t QrMul(uint16_t a, uint16_t b);
uint16_t QrDiv(uint32_t a, uint16_t b);

}  // namespace v9
