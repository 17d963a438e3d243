// The block index (table 14): the blocks in key order with their first keys,
// addresses and area sizes, threaded in file order, plus a closing entry whose
// address is the end of the data. It makes every placement decision.
#pragma once
#include <cstdint>
#include <vector>

#include "storage/dicdata.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kBlockKeySize = 16;

// Gaps are worked out in 32 bits or more and stored clamped to their 16-bit field.
inline uint16_t ClampGap(int64_t v) { return v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : uint16_t(v)); }
constexpr uint32_t kBlockEntrySize = 30;  // one entry in the file
constexpr uint32_t kMaxBlocks = 2048;
constexpr uint32_t kBtLinkMaxSize = 6144;
constexpr uint32_t kTailMaxSize = 12288;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

struct tagBLOCKTBL {
  uint8_t byKey[kBlockKeySize];
  uint32_t dwAddress;
  uint16_t wBcSize;
  uint16_t wBtLinkSize;
  uint16_t wTailSize;
  uint16_t wGabSize;
  int16_t nNextNo;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(tagBLOCKTBL) == 32, "in-memory entry: the u32 is aligned, so two pad bytes follow the key");
#endif

class CBlockInfo : public CDicTable {
 public:
  CBlockInfo() = default;
  CBlockInfo(uint32_t count, uint32_t top, uint32_t start) : m_dwKosu(count), m_dwTopBlock(top), m_dwStart(start) {}
  ~CBlockInfo() override;
  using CDicData::GetData;

  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Init() override;
  // The file may hold anything where the table lies: the next write writes it whole.
  void ForgetFile() { m_bFileKnown = false; }

  int GetBlockNo(const uint8_t* reading) const;
  int GetBlockInfo(const uint8_t* reading, tagBLOCKTBL* out, uint32_t* no) const;
  int GetBlockInfo(uint32_t no, tagBLOCKTBL* out) const;
  int GetBlockIndex(uint32_t no, uint8_t* key) const;  // key: 17 bytes
  int SetBlockIndex(uint32_t no, const uint8_t* key);
  int SetBlockAddress(uint32_t no, uint32_t v);
  int SetBcSize(uint32_t no, uint32_t v);
  int SetBtLinkSize(uint32_t no, uint32_t v);
  int SetTailSize(uint32_t no, uint32_t v);
  int SetGabSize(uint32_t no, uint32_t v);
  int SetLinkNo(uint32_t no, int32_t v);
  static int IndexCompare(const uint8_t* a, const uint8_t* b);
  // Compares entry no's index key (GetBlockIndex) with the first 16 bytes of reading.
  int CompareIndex(uint32_t no, const uint8_t* reading) const;
  // Whether GetBlockNo(reading) gives block no: a held block is kept only for
  // the readings a search would send to it.
  bool IsBlockOf(uint32_t no, const uint8_t* reading) const;
  uint32_t CalcGabSize(uint32_t no) const;
  uint32_t GetBlockSize(uint32_t no) const;
  int GetLastBlockNo() const;
  int GetPreBlockNo(uint32_t no) const;
  uint32_t GetBcSizeMax() const;
  uint32_t GetBtLinkSizeMax() const;
  uint32_t GetTailSizeMax() const;
  int SetBlockKosu(uint32_t count);
  uint32_t GetBlockKosu() const { return m_dwKosu; }
  uint32_t GetTopBlock() const { return m_dwTopBlock; }
  void SetTopBlock(uint32_t top) { m_dwTopBlock = top; }
  // The block area starts at directory entry 15; callers update this whenever it moves.
  void SetStartAddress(uint32_t start) { m_dwStart = start; }
  uint32_t GetStartAddress() const { return m_dwStart; }
  uint32_t GetEndAddress() const { return m_pTbl ? m_pTbl[m_dwKosu].dwAddress : 0; }
  const tagBLOCKTBL* GetEntries() const { return m_pTbl; }

  // Placement. The sizes are the block's new double-array, link-table and tail sizes.
  int ManageMemory(uint32_t no, uint32_t bcSize, uint32_t linkSize, uint32_t tailSize, uint32_t diskFree);
  int IsMixup(uint32_t no, int pre, int64_t growth) const;
  void Mixup(uint32_t no, int pre, int64_t growth);
  int GetAbsorbableNo(uint32_t no, uint32_t need, uint32_t minAddress = 0) const;
  void Absorb(uint32_t no, int pre, int host, int64_t growth);
  int Move(uint32_t no, int pre, int64_t growth, uint32_t diskFree);
  int InsertBlockInfo(uint32_t after, const uint8_t* key, uint32_t bcSize, uint32_t linkSize, uint32_t tailSize);
  int MoveTopBlock(uint32_t diskFree);
  int RemakeBlockInfo(uint32_t no, uint32_t bcSize, uint32_t linkSize, uint32_t tailSize);
  int CutLastGab();
  int DeleteNoUseBlock(uint32_t* current);
  int SetBlockInfo(const uint8_t* keys);

 private:
  bool Valid(uint32_t no) const { return m_pTbl != nullptr && no < m_dwKosu; }
  bool ValidEntry(uint32_t no) const { return m_pTbl != nullptr && no <= m_dwKosu; }
  uint32_t FrontRoom() const;
  bool CheckChain(uint32_t fileLength) const;
  // Whether a block's key lies below its predecessor's.
  bool KeysFall() const;
  void StoreSizes(uint32_t no, uint32_t bc, uint32_t link, uint32_t tail);
  // Sets one field of entry `no` through `set` and marks the index changed; 0 for a bad entry.
  template <class Set>
  int SetField(uint32_t no, Set set) {
    if (!ValidEntry(no)) return 0;
    const tagBLOCKTBL before = m_pTbl[no];
    set(m_pTbl[no]);
    Changed(no, before);
    return 1;
  }
  // Entry `no` may differ from what the file holds: the next write compares it.
  void Touch(uint32_t no);
  // Every entry may differ, or moved: the next write compares the whole table.
  void TouchAll();
  // As TouchAll, and the largest sizes are worked out again.
  void ForgetEntries();
  // Entry `no` changed from `before`: marks it and keeps the largest sizes.
  void Changed(uint32_t no, const tagBLOCKTBL& before);
  void ComputeLargest() const;

  // An index key as two big-endian words: its bytes up to the terminator, then
  // zeros, so that comparing the words orders keys as CompareIndex does.
  struct PackedKey {
    uint64_t hi, lo;
  };
  static PackedKey Pack(const uint8_t* key);
  static int ComparePacked(const PackedKey& a, const PackedKey& b) {
    if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
    if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
    return 0;
  }
  static bool PackedLess(const PackedKey& a, const PackedKey& b) {
    return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
  }
  // Packs entry no's key (as GetBlockIndex gives it) into m_packed.
  void PackKey(uint32_t no);
  // Packs every entry's key again, after entries were read, added or taken out.
  void PackKeys();
  // Whether no block's key falls below its predecessor's, as every writer
  // keeps them; if so, where the keys of each first byte start.
  void CheckOrder();

  tagBLOCKTBL* m_pTbl = nullptr;
  // The entries' keys packed for the search, one for each entry of m_pTbl.
  std::vector<PackedKey> m_packed;
  // No block's packed key falls below its predecessor's: the block of a
  // reading is then the last whose key is not above it, found by halving.
  // Keys that only repeat (older writers could leave two blocks one key) stay
  // in order; an index read from a file is refused when one falls.
  bool m_bInOrder = false;
  // While in order: how many keys start with a byte below b. A search looks
  // only among the keys that start as the reading does.
  uint32_t m_firstAt[257] = {};
  uint32_t m_dwKosu = 0;
  uint32_t m_dwTopBlock = 0;
  uint32_t m_dwStart = 0;
  // The table's bytes in the file as last read or written there, and the
  // entries changed since (all of them when m_bAllTouched).
  std::vector<uint8_t> m_file;
  uint32_t m_dwFileOffset = 0;
  bool m_bFileKnown = false;
  std::vector<uint32_t> m_touched;
  bool m_bAllTouched = true;
  // The largest double-array, link-table and tail sizes over the blocks; worked
  // out again over all blocks only when not known (after the largest one shrank).
  mutable uint16_t m_largest[3] = {};
  mutable bool m_bLargestKnown = false;
};

QIRO_ENGINE_NAMESPACE_END
