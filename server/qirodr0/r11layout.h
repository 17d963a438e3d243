// Block table of a version-10 dictionary: one row per block (first key,
// address, sizes of its three parts, the free gap after it, the next block in
// file order) and a closing row whose address ends the used block area.
// The lookup serves the reader; the layout maintenance serves a writer that
// grows, moves and drops blocks, and no reader call reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace r11 {

struct tagBLOCKTBL {
  uint8_t key[16] = {};
  uint32_t address = 0;
  uint16_t bcSize = 0, linkSize = 0, tailSize = 0, gap = 0;
  int16_t next = 0;
};

class CBlockInfo {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr uint32_t kRowSize = 30;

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

}  // namespace r11
