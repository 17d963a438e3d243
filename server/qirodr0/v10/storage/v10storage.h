// Storage layer of the version-10 reader: the limits of the format, one open
// file and the detection of a file's kind, the block table, the parts of a
// block (trie, links, tail), the tables read whole, and the conversions and
// checks of reading bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "byteorder.h"
#include "kana.h"
#include "platform/v10platform.h"

namespace v10 {

// ==== Limits and kinds =================================================================

constexpr uint32_t kMaxYomi = 32;
constexpr uint32_t kMaxHyoki = 64;   // UTF-16 units of a written form
constexpr uint32_t kMaxBc = 8192, kMaxLink = 6144, kMaxTail = 12288;
constexpr uint32_t kMaxBlocks = 1024;
constexpr uint32_t kRowSize = 30;    // block-table row
constexpr uint32_t kMaxEntries = 512;
constexpr uint32_t kNoForm = 0xFFFF;
constexpr uint32_t kWorkBuf = 32768;  // largest table read whole
constexpr uint32_t kMaxTrieNode = 2048;

// Kind numbers of the detection.
enum : uint32_t {
  kKind10 = 10, kKind7 = 7, kKind7R = 519, kKind8 = 8, kKindRam = 263, kKind5 = 5, kKind3 = 3
};

// ==== File object and kind detection ===================================================

// One open file through the Win32-style layer.
class CQiroFile {
 public:
  CQiroFile(NSIO_MNG* mng, NSIO_FLAG kind) : mng_(mng), kind_(kind) {}
  virtual ~CQiroFile() { Close(); }
  CQiroFile(const CQiroFile&) = delete;
  CQiroFile& operator=(const CQiroFile&) = delete;
  static constexpr uint32_t kRead = 0x80000000u, kWrite = 0x40000000u;
  // The raw platform error number on failure (0 on success; all ones when
  // the object is already open).  A mode with the write bit opens the file
  // for this object alone.
  uint32_t Open(const char* name, uint32_t mode = kRead);
  // A new file, never one that exists (error 4); false with the stored error.
  bool Create(const char* name);
  bool IsOpen() const { return h_ != INVALID_HANDLE_VALUE; }
  bool Close();
  uint32_t GetLength();
  // Each fails with the converted error stored; a zero size (or no buffer)
  // fails without touching it.
  bool Seek(uint32_t offset);
  bool Read(uint8_t* buf, uint32_t n, uint32_t* done);
  bool Write(const uint8_t* buf, uint32_t n);
  bool SetLength(uint32_t length);
  bool Lock(uint32_t offset, uint32_t length);
  bool Unlock(uint32_t offset, uint32_t length);
  bool Flush();
  // Not provided: position 0, no duplicate.
  uint32_t GetPosition() const { return 0; }
  CQiroFile* Duplicate() const { return nullptr; }
  static int GetStatus() { return 1; }
  // Exactly n bytes at offset; false (stored error set) otherwise.
  bool ReadAt(uint32_t offset, uint8_t* buf, uint32_t n);
  uint32_t Error() const { return err_; }

 protected:
  NSIO_MNG* mng_;
  NSIO_FLAG kind_;

 private:
  bool Fail();
  HANDLE h_ = INVALID_HANDLE_VALUE;
  uint32_t err_ = 0;
};

// Detection of a dictionary file's kind: kind and user flag, or false with the
// reader's last error set (6 not a dictionary; the file error otherwise).
bool CheckQiroDic(CQiroFile& f, const char* name, uint32_t* kind, uint32_t* user);
// Kind of the first bytes of a file (at most 64 used); 0 when none, and for
// generation 6 the user flag (or kind 0 with *badText for an unknown kind text).
uint32_t KindOfHead(const uint8_t* head, uint32_t n, uint32_t* user, bool* badText);

// ==== Block table ======================================================================

struct tagBLOCKTBL {
  uint8_t key[16] = {};
  uint32_t address = 0;
  uint16_t bcSize = 0, linkSize = 0, tailSize = 0, gap = 0;
  int16_t next = 0;
};

class CBlockInfo {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // Takes count + 1 rows of the stored table (at most size bytes), the top
  // block and the base address of the block area; false when they do not fit.
  bool Read(const uint8_t* p, uint32_t size, uint32_t count, uint32_t top, uint32_t base);
  // The rows as stored.
  std::vector<uint8_t> Write() const;

  uint32_t GetBlockKosu() const { return count_; }
  uint32_t GetTopBlockNo() const { return top_; }
  uint32_t GetBaseAddress() const { return base_; }
  // A different count drops the rows (count + 1 empty rows).
  void SetBlockKosu(uint32_t count);

  // Block of a reading (-1 below the first block); false with last error 21
  // for a reading starting below code 33.
  bool GetBlockNo(const std::string& yomi, int32_t* no) const;
  bool GetBlockInfo(const std::string& yomi, tagBLOCKTBL* row, int32_t* no) const;
  // Row n (the closing row is n = count); false above it.
  bool GetBlockInfo(uint32_t n, tagBLOCKTBL* row) const;
  const tagBLOCKTBL& Row(uint32_t n) const { return rows_[n]; }
  // The first key of row n, zero-terminated; an empty key reads as 253.
  bool GetBlockIndex(uint32_t n, uint8_t key[17]) const;

  bool SetBlockIndex(uint32_t n, const std::string& key);
  bool SetBlockAddress(uint32_t n, uint32_t address);
  bool SetBcSize(uint32_t n, uint32_t size);
  bool SetBtLinkSize(uint32_t n, uint32_t size);
  bool SetTailSize(uint32_t n, uint32_t size);
  bool SetGabSize(uint32_t n, uint32_t size);
  bool SetLinkNo(uint32_t n, int32_t next);

  // ---- layout maintenance of a writer ----
  // A fresh table of the first keys: blocks of 256 bytes from the base, each
  // an empty trie (12 bytes) and a gap of 244, chained in number order.
  bool SetBlockInfo(const std::vector<std::string>& keys, uint32_t base);
  // The gap that ends block n on the next 256-byte boundary at least 101
  // bytes after its parts.
  uint32_t CalcGabSize(uint32_t n) const;
  // The row that ends the chain (next -1); 0 when none.
  uint32_t GetLastBlockNo() const;
  // The block before n in file order; kNone for the top block.
  uint32_t GetPreBlockNo(uint32_t n) const;
  uint32_t GetBlockSize(uint32_t n) const;
  // The block other than n with the smallest gap larger than size; kNone.
  uint32_t GetAbsorbableNo(uint32_t n, uint32_t size) const;
  // Block n (after prev, kNone for the top block) can grow by size into its
  // own and the previous gap (the space before the top block).
  bool IsMixup(uint32_t n, uint32_t prev, uint32_t size) const;
  // Moves n back so that both gaps less size are shared half and half; the
  // caller then grows n by size.
  bool Mixup(uint32_t n, uint32_t prev, uint32_t size);
  // Moves n (grown by extra) into the gap of target (kNone: the space before
  // the top block, n becoming the top block); its old space goes to prev.
  bool Absorb(uint32_t n, uint32_t prev, uint32_t target, uint32_t extra);
  // Moves n (grown by extra) behind the last block; the area end follows.
  bool Move(uint32_t n, uint32_t prev, uint32_t extra);
  // Moves the top block into the smallest gap that takes it, else to the end.
  bool MoveTopBlock();
  // Cuts the last block's gap to 512 bytes; the area end follows.
  void CutLastGab();
  // Drops the first block (from number 1) that holds nothing and has a
  // block before it; *no is renumbered with the rows.  False when none.
  bool DeleteNoUseBlock(int32_t* no);

 private:
  bool Valid(uint32_t n) const { return n < count_; }
  bool PrevIs(uint32_t n, uint32_t prev) const { return GetPreBlockNo(n) == prev; }
  // Takes block n out of the chain; its space goes to the block before it.
  bool Unlink(uint32_t n);

  std::vector<tagBLOCKTBL> rows_;
  uint32_t count_ = 0, top_ = 0, base_ = 0;
};

// ==== Trie, links and tail =============================================================

// The parts of a version-10 block: the double-array trie (base/check array),
// the link table and the tail.  The search serves the reader; insertion and
// the link and tail helpers serve a writer and no reader call reaches them.
// Base/check array in host order: word 0 the highest node, word 1 a value of
// the writer, node n at words 2n (BASE) and 2n + 1 (CHECK); node 1 the root.
class CDicBc {
 public:
  static constexpr uint32_t kMaxSize = 8192;
  static constexpr uint32_t kSplitNode = 1792;  // a block this full must be split

  // The trie search over host-order words: 1 with *out the link number when
  // the reading and the key end code end in a leaf; 0 with *out 2 when only
  // longer readings exist, 0 with *out 0 otherwise.
  static int Search(const int16_t* w, uint32_t highest, const std::string& yomi,
                    const std::array<uint8_t, 256>& code, uint8_t delim, uint32_t* out);

  // An empty trie in a buffer of size bytes (at most 8192): highest node 2,
  // word 1 = 1, BASE(1) = 1.
  bool Init(uint32_t size = 4096);
  // Takes a stored array (big-endian words, word 0 the highest node) into an
  // 8192-byte buffer; false when it does not hold the nodes it names.
  bool SetData(const uint8_t* p, uint32_t size);
  uint32_t Highest() const { return highest_; }
  int32_t Base(uint32_t n) const { return n <= highest_ ? w_[2 * n] : 0; }
  int32_t Check(uint32_t n) const { return n <= highest_ ? w_[2 * n + 1] : 0; }
  int Search(const std::string& yomi, const std::array<uint8_t, 256>& code, uint8_t delim,
             uint32_t* out) const {
    return Search(w_.data(), highest_, yomi, code, delim, out);
  }

  // Inserts the reading with its key end code and link number: 1 with *out
  // the new leaf, 2 with *out the link number the reading already has, 0 with
  // *out 14 (the block must be split), 12 (no room) or 20 (a byte without
  // code, an empty or too long reading).
  int Insert(const std::string& yomi, const std::array<uint8_t, 256>& code, uint8_t delim,
             uint16_t link, uint32_t* out);
  // Extend the highest node first (zeroing the nodes it newly covers).
  bool WriteBase(uint32_t n, int32_t v);
  bool WriteCheck(uint32_t n, int32_t v);
  bool MaxNodeCheck(uint32_t n);
  // Stores the highest node in word 0 and n in word 1.
  void InsertEnd(uint16_t n);
  uint32_t GetBcSize() const { return 4 * (uint32_t(uint16_t(w_[0])) + 1); }
  // The array as stored (big-endian, GetBcSize bytes).
  std::vector<uint8_t> GetData() const;

 private:
  bool Free(uint32_t n) const { return n > highest_ || (w_[2 * n] == 0 && w_[2 * n + 1] == 0); }
  uint32_t Capacity() const { return uint32_t(w_.size() / 2); }
  // Child codes of a node.
  std::vector<uint8_t> SetList(uint32_t node) const;
  // The smallest base that puts every code on a free node; 0 when none.
  uint32_t NodeChgCheck(const std::vector<uint8_t>& codes) const;
  // Gives node the base that fits its children and the added code; *follow
  // moves along when it was one of the moved children.
  bool ModifyNode(uint32_t node, const std::vector<uint8_t>& kids, uint8_t added,
                  uint32_t* follow);
  // Frees BASE(s) + k, taken by a child of owner: moves the children of s
  // (with k) or of owner, whichever are fewer.
  bool BcInsert(uint8_t k, uint32_t* s, uint32_t owner);
  // Sets CHECK(node) and builds the rest of the key below it.
  bool InsertString(uint32_t node, uint32_t parent, const std::string& key, size_t pos,
                    const std::array<uint8_t, 256>& code, uint8_t delim, int32_t link,
                    uint32_t* leaf);

  std::vector<int16_t> w_;
  uint32_t highest_ = 0;
};

// Link table: 8-byte entries (application byte, part-of-speech class, u16
// part-of-speech order number, u16 contents offset in the tail, u16 size),
// link k at (k - 1) * 8.
class CDicBtLink {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // False when the bytes are not whole entries or exceed 6144.
  bool Load(std::vector<uint8_t> bytes);
  const std::vector<uint8_t>& Bytes() const { return b_; }
  uint32_t GetLinkCount() const { return uint32_t(b_.size() / 8); }
  // Appends a link; its number, or 0 when the table is full.
  uint32_t AddLink(uint8_t app, uint8_t cls, uint16_t order, uint16_t offset, uint16_t size);
  uint32_t GetContSize(uint32_t k) const;
  uint32_t GetContAddr(uint32_t k) const;
  bool SetContAddr(uint32_t k, uint16_t offset);
  // The end of the used tail: the largest offset + size over all links.
  uint32_t GetTailSize() const;
  uint32_t GetTailPos() const { return GetTailSize(); }
  // The link with the smallest contents offset not below offset; kNone.
  uint32_t GetMovableCont(uint32_t offset) const;
  // No link other than k has contents beyond offset.
  bool IsLastContAddr(uint32_t k, uint32_t offset) const;

 private:
  std::vector<uint8_t> b_;
};

// Tail: the records' contents.
class CDicTail {
 public:
  std::vector<uint8_t>& Bytes() { return b_; }
  // Moves size bytes from one offset to another (overlap allowed); false when
  // either range leaves the tail.
  bool MoveCont(uint16_t to, uint16_t from, uint16_t size);

 private:
  std::vector<uint8_t> b_;
};

// ==== Tables read whole ================================================================

// Tables of a version-10 dictionary read whole: the table list, the
// dictionary header, the one-sound table and the part-of-speech order table.
// The reader takes what it needs from them; the setters, the growth rule and
// the additions serve a writer.
// Common header (the first 128 bytes of the file): the fields a reader keeps;
// written again from them.
class CCmnHeader {
 public:
  static constexpr uint32_t kSize = 128;
  bool Read(const uint8_t* p, uint32_t size);
  // Identifier "DIC", the kind text of the user flag, type, version, lot
  // number, date, the constant byte and check bytes, the comment.
  std::array<uint8_t, kSize> Write() const;
  bool IsHbDic() const;     // identifier "DIC"
  bool IsUserDic() const;   // kind text "QIRO10U"
  uint32_t GetType() const { return type_; }
  uint32_t GetVersion() const { return version_; }
  uint32_t GetLotNo() const { return lot_; }
  void SetUserDic(bool user) { user_ = user; }
  void SetVersion(uint8_t v) { version_ = v; }
  void SetLotNo(uint8_t n) { lot_ = n; }
  void SetComment(const uint8_t comment[64]);
  // Year modulo 100, month and day, each as two BCD digits.
  void SetDate(uint32_t year, uint32_t month, uint32_t day);

 private:
  std::array<uint8_t, 8> id_{}, text_{};
  std::array<uint8_t, 64> comment_{};
  std::array<uint8_t, 3> date_{};
  uint32_t type_ = 0, version_ = 6, lot_ = 0;
  bool user_ = false;
};

// Table list: 16 entries of (u32 offset, u32 size), entry i for table id i.
class CTableList {
 public:
  static constexpr uint32_t kEntries = 16;
  // Entries from the stored list of size bytes (at most 128; missing
  // entries are empty).
  void Read(const uint8_t* p, uint32_t size);
  std::array<uint8_t, 128> Write() const;
  uint32_t GetOffset(uint32_t id) const { return id < kEntries ? off_[id] : 0; }
  uint32_t GetSize(uint32_t id) const { return id < kEntries ? size_[id] : 0; }
  void SetEntry(uint32_t id, uint32_t offset, uint32_t size);
  // Makes room for table 9 or 10 to hold size bytes: when it reaches the next
  // table, it and the offsets behind it grow by 1024.  True when they moved.
  bool CheckTopBlockMove(uint32_t size, uint32_t id);

 private:
  std::array<uint32_t, kEntries> off_{}, size_{};
};

// Dictionary header (table 1, 128 bytes), kept as stored.
class CDicHeader {
 public:
  static constexpr uint32_t kSize = 128;
  // The values of a new dictionary.
  void Init();
  bool Read(const uint8_t* p, uint32_t size);
  const std::array<uint8_t, kSize>& Write() const { return b_; }
  uint32_t Word(uint32_t off) const { return qiro::GetBE16(&b_[off]); }
  uint8_t GetDelimiter() const { return uint8_t(Word(10)); }
  uint32_t GetHinOrWidth() const { return Word(14); }
  uint32_t GetUpdateFlag() const { return Word(62); }
  uint32_t GetHinOrKosu() const { return Word(66); }
  uint32_t GetBlockKosu() const { return Word(68); }
  uint32_t GetBlockNoTop() const { return Word(70); }
  // Each refuses a value above its limit field, leaving the field.
  bool SetHinOrKosu(uint32_t v) { return SetBounded(66, 16, v); }
  bool SetBlockKosu(uint32_t v) { return SetBounded(68, 18, v); }
  bool SetBlockNoTop(uint32_t v) { return SetBounded(70, 18, v); }
  bool SetBcSizeMax(uint32_t v) { return SetBounded(72, 20, v); }
  bool SetBtLinkSizeMax(uint32_t v) { return SetBounded(74, 22, v); }
  bool SetTailSizeMax(uint32_t v) { return SetBounded(76, 24, v); }
  void SetTimeInfo(uint32_t t);
  void SetDicTime(uint32_t a, uint32_t b);

 private:
  bool SetBounded(uint32_t off, uint32_t limitOff, uint32_t v);
  std::array<uint8_t, kSize> b_{};
};

// One-sound table: the part-of-speech order number of each one-byte reading.
class CDicIchion {
 public:
  void Init() { v_.fill(0xFFFF); present_ = true; }
  bool Read(const uint8_t* p, uint32_t size);
  std::vector<uint8_t> Write() const;
  // 0xFFFF for none, and for every byte of a dictionary without the table.
  uint32_t GetHinOrIchion(uint8_t i) const { return present_ ? v_[i] : 0xFFFF; }
  void ChangeIchion(uint8_t i, uint16_t v);
  bool IsChanged() const { return changed_; }

 private:
  std::array<uint16_t, 256> v_{};
  bool present_ = false, changed_ = false;
};

// Part-of-speech order table: count entries of width bytes each.
class CDicHinOrTbl {
 public:
  bool Read(const uint8_t* p, uint32_t size, uint32_t width, uint32_t count);
  const std::vector<uint8_t>& Write() const { return b_; }
  uint32_t Count() const { return count_; }
  // Entry i; false past the entries the buffer holds.
  bool GetHinOr(uint32_t i, uint8_t* out) const;
  // The first entry equal in its first four bytes.
  bool GetHinOrNo(const uint8_t* entry, uint32_t* index) const;
  // The index of an equal entry, else the entry appended (the buffer grows
  // by 256 entries at a time); false when the table is full.
  bool AddHinOr(uint32_t* index, const uint8_t* entry);
  bool IsChanged() const { return changed_; }

 private:
  std::vector<uint8_t> b_;
  uint32_t width_ = 4, count_ = 0;
  bool changed_ = false;
};

// ==== Reading bytes and written forms ==================================================

// The character classes, reading checks and kana width conversions shared
// with the engine (kana.h).
using qiro::kana::CheckAvailableReading;
using qiro::kana::CheckProlong;
using qiro::kana::CheckReading;  // bits: 1 a byte not allowed, 2 a bad first byte, 4 longer than 32 bytes
using qiro::kana::CheckStartReading;
using qiro::kana::GetZenRuleCode;
using qiro::kana::IsAlphabet;
using qiro::kana::IsHanKatakana;
using qiro::kana::IsKatakana;
using qiro::kana::IsNumeric;
using qiro::kana::IsSymbol;
using qiro::kana::isSonant;
using qiro::kana::IsZenRuleCode;
using qiro::kana::UcsZenToUcsHan;

// Reading bytes to UTF-16: one byte to its half-width unit; a half-width unit
// to full width (hiragana or katakana; mark 1 voiced, 2 semi-voiced); a whole
// reading to full width or half width; a byte with its mark byte (mark × 256
// + byte) to full width.
char16_t convertAsciiToUcs2Han(uint8_t b);
char16_t ucs2HanToUcs2Zen(char16_t u, bool hira, int mark);
char16_t UcsHanToUcsZen(char16_t u);
char16_t convertAsciiToUcs2Zen(uint32_t code, bool hira);
std::u16string ConvertAsciiStrToUcs2Zen(const std::string& yomi, bool hira);
std::u16string ConvertAsciiStrToUcs2Han(const std::string& yomi);

// The largest reading of 32 bytes below the given one; false for an empty one.
bool MakeLastYomi(std::string* yomi);
// Checks of a reading key and a written form: the error 19-21 or 22-23.
bool CheckKey(const char* yomi, uint32_t* error);
bool CheckWord(const char16_t* form, uint32_t* error);

}  // namespace v10
