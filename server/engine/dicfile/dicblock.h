// One block of a dictionary file: the trie, the link table behind it and the
// tail holding the records' contents. A leaf of the trie names a link entry;
// the entry gives the record's fixed data and where its contents lie in the tail.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "storage/bcexact.h"
#include "storage/blockinfo.h"
#include "storage/dicbc.h"
#include "storage/dicbclist.h"
#include "storage/diccode.h"
#include "storage/dicdata.h"
#include "records/dicrecord.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kLinkEntrySize = 8;
constexpr uint32_t kMaxLinks = kBtLinkMaxSize / kLinkEntrySize;  // 768
constexpr uint32_t kContBufSize = 2048;  // contents up to this size are read on the stack
constexpr uint32_t kNoLink = 0xFFFFFFFFu;

// A whole block as read from the file in one read: the trie decoded to host
// order, then the link table and the tail, checked when it was read. Once made
// it never changes, so that any number of dictionary objects may read it.
struct CBlockImage {
  // Not zeroed when made: the read fills every byte but the last, which is set.
  std::unique_ptr<uint8_t[]> bytes;
  uint16_t bcSize = 0;
  uint16_t linkSize = 0;
  uint16_t tailSize = 0;
  // Used since the cache last looked at it (the cache's second chance before dropping it).
  mutable std::atomic<bool> used{false};
  // Whether a walk may enter the trie at a key (CDicBcCore::IsWalkSound under
  // the file's code table): -1 until first asked, then 0 or 1. The table is
  // the file's own, and a change of the file drops its images.
  mutable std::atomic<int8_t> walkSound{-1};
  // The hash of the trie's whole readings, built once the image has served a
  // few whole-reading look-ups (a block read for one edit never pays for it);
  // read only once exactState is kExactBuilt.
  static constexpr uint8_t kExactNone = 0, kExactBuilding = 1, kExactBuilt = 2, kExactFailed = 3;
  mutable std::atomic<uint8_t> exactState{kExactNone};
  mutable std::atomic<uint32_t> wholeLookUps{0};
  mutable CBcExactIndex exact;
  const uint8_t* Bc() const { return bytes.get(); }
  const uint8_t* Links() const { return bytes.get() + bcSize; }
  const uint8_t* Tail() const { return bytes.get() + bcSize + linkSize; }
};

class CDicBtLink : public CDicData {
 public:
  CDicBtLink() { Init(); }
  using CDicData::GetData;
  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Init() override;
  int AllocData(uint32_t size) override;

  int GetBcTailLinkInfo(CDicRecord& record, uint32_t n) const;
  // The entry of link n, or null when n lies beyond the table.
  const uint8_t* EntryOf(uint32_t n) const { return Valid(n) ? Entry(n) : nullptr; }
  // Puts entry e, the entry of link n, into the record.
  static void TakeLinkInfo(CDicRecord& record, uint32_t n, const uint8_t* e);
  int SetBcTailLinkInfo(const CDicRecord& record, uint32_t n);
  int AddBcTailLinkInfo(const CDicRecord& record, uint32_t* n);
  int DeleteBcTailLinkInfo(uint32_t n);
  uint32_t GetTailSize() const;
  uint32_t GetTailPos() const { return GetTailSize(); }
  uint32_t GetContAddr(uint32_t n) const;
  int SetContAddr(uint32_t n, uint32_t address);
  uint32_t GetContSize(uint32_t n) const;
  int IsLastContAddr(uint32_t n, uint32_t address) const;

  uint32_t GetCount() const { return m_dwKosu; }
  uint32_t GetLinkSize() const { return m_dwKosu * kLinkEntrySize; }
  // Every entry in use keeps its contents within `tailSize` bytes.
  int IsContentsValid(uint32_t tailSize) const;
  // Reads size bytes of links kept alive by the caller.
  void Attach(const uint8_t* data, uint32_t size) {
    Borrow(data, size);
    m_dwKosu = size / kLinkEntrySize;
  }
  int OwnData() { return Unborrow(kBtLinkMaxSize, m_dwSize); }
  // Whether each of count entries in use keeps its contents within tailSize bytes.
  static bool AreContentsValid(const uint8_t* links, uint32_t count, uint32_t tailSize);

 private:
  bool Valid(uint32_t n) const { return n >= 1 && n <= m_dwKosu && m_pData != nullptr; }
  uint8_t* Entry(uint32_t n) const { return m_pData + kLinkEntrySize * (n - 1); }

  uint32_t m_dwKosu = 0;
};

class CDicTail : public CDicData {
 public:
  CDicTail() { Init(kTailMaxSize); }
  using CDicData::GetData;
  using CDicData::Init;
  using CDicData::Read;
  int Read(CFileAt& file, uint32_t offset, uint32_t size, int load);
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Init(uint32_t size);
  int AllocData(uint32_t size) override;

  int GetCont(CFileAt& file, CDicRecord& record) const;
  int GetCont(CDicRecord& record) const;
  int SetCont(const CDicRecord& record);
  int MoveCont(uint32_t to, uint32_t from, uint32_t size);
  void SetTailAddress(uint32_t address) { m_dwAddress = address; }
  uint32_t GetTailAddress() const { return m_dwAddress; }
  int IsLoaded() const { return !m_bNotLoaded; }
  // A fresh empty tail is complete in memory.
  void SetLoaded() { m_bNotLoaded = 0; }
  // Reads size bytes of contents kept alive by the caller; address is where the tail lies in the file.
  void Attach(const uint8_t* data, uint32_t size, uint32_t address) {
    Borrow(data, size);
    m_bNotLoaded = 0;
    m_dwAddress = address;
  }
  int OwnData() { return Unborrow(kTailMaxSize, m_dwSize); }

 private:
  uint32_t m_dwAddress = 0;
  int m_bNotLoaded = 1;
};

class CDicBlock {
 public:
  CDicBlock();
  virtual ~CDicBlock();
  CDicBlock(const CDicBlock&) = delete;
  CDicBlock& operator=(const CDicBlock&) = delete;

  virtual int Load(CFileAt& file, const tagBLOCKTBL& entry, uint32_t no, int withTail);
  // Reads the block of `entry` whole, in one read, and checks it; 0 with the last error set.
  static std::shared_ptr<const CBlockImage> ReadImage(CFileAt& file, const tagBLOCKTBL& entry);
  // Holds block no from an image, reading it in place until the block changes.
  void Attach(std::shared_ptr<const CBlockImage> image, const tagBLOCKTBL& entry, uint32_t no);
  virtual int Save(CFileAt& file, const tagBLOCKTBL& entry, int withTail);
  virtual int Search(CFileAt& file, CDicRecord& record, const CDicCode& code, int& found, int withContents);
  // Search for a whole reading: the held image's hash answers when it has one
  // and can tell, else the trie does. found is 1 or 0 (never 2, the prefix mark).
  int SearchWhole(CFileAt& file, CDicRecord& record, const CDicCode& code, int& found, int withContents);
  // Counts a whole-reading look-up in the held image and builds its hash once
  // it has served enough of them; the bytes the hash holds when this call built
  // it, else 0.
  size_t PrepareWhole(const CDicCode& code);

  int InitBlock(uint32_t no);
  int AppendRecord(CDicRecord& record, const CDicCode& code);
  int AppendRecord(CDicRecord& record, const CDicCode& code, int& full);
  int DeleteRecord(CDicRecord& record, const CDicCode& code);
  int GetCont(CFileAt& file, CDicRecord& record) const { return m_tail.GetCont(file, record); }
  int GabCollect();
  // key: in, the reading to step from; out, the reading found (33 bytes).
  int GetListWord(uint8_t* key, CDicRecord& record, const CDicCode& code, int restart, int backward);
  int GetBlockListWord(const uint8_t* from, uint8_t* out, CDicRecord& record, const CDicCode& code);
  int GetBlockNextWord(const uint8_t* current, uint8_t* out, CDicRecord& record, const CDicCode& code);

  uint32_t GetBlockNo() const { return m_dwBlockNo; }
  // The cached image the block reads from, if any.
  const CBlockImage* Image() const { return m_pImage.get(); }
  // Forgets which block is held, so that the next Load reads it again.
  void SetNotLoaded() { m_dwBlockNo = kNoBlock; }
  int IsTailLoaded() const { return m_tail.IsLoaded(); }
  CDicBc& Bc() { return m_bc; }
  CDicBtLink& Link() { return m_link; }
  CDicTail& Tail() { return m_tail; }
  const CDicBc& Bc() const { return m_bc; }
  const CDicBtLink& Link() const { return m_link; }

 private:
  int Append(CDicRecord& record, const CDicCode& code, int* full);
  // Before the block changes, an image it reads from is copied into own buffers.
  int Own();
  // Whether a forward walk may enter the trie at its key; worked out once per
  // cached image.
  bool IsWalkSound(const CDicCode& code) const;
  // Loads a record from the link entry the walk reached, its contents from the tail.
  int LoadListRecord(const uint8_t* reading, uint32_t link, CDicRecord& record);
  // Ends a search that reached leaf `out` (hit) or stopped (out: kBcPrefix or 0).
  int TakeLeaf(CFileAt& file, CDicRecord& record, int hit, uint16_t out, int& found, int withContents);
  // Ends a search that reached link n, whose entry is e (null: beyond the table).
  int TakeLink(CFileAt& file, CDicRecord& record, uint32_t n, const uint8_t* e, int& found, int withContents);

  // Walkers keep trie states: valid only until the trie changes or another
  // block is loaded.
  void InvalidateWalks() {
    m_bListValid = m_bBlockListValid = false;
    m_dwWalkDepth = 0;
  }
  // How many of the first m_dwWalkDepth bytes of key (kKeySize bytes) are those of m_byWalkKey.
  uint32_t SharedPrefix(const uint8_t* key) const;
  int Step(CDicBcList& walker, const CDicCode& code, int advance, int backward, uint8_t* reading, uint16_t* link);

  uint32_t m_dwBlockNo;
  bool m_bListValid = false;
  int m_nListBackward = 0;
  bool m_bBlockListValid = false;
  CDicBc m_bc;
  CDicBtLink m_link;
  CDicTail m_tail;
  std::unique_ptr<CDicBcList> m_pList;
  std::unique_ptr<CDicBcList> m_pBlockList;
  std::shared_ptr<const CBlockImage> m_pImage;
  // The trie states of the last key searched in the image held (the key's
  // first m_dwWalkDepth bytes): a search sharing a prefix with it resumes there.
  uint8_t m_byWalkKey[kMaxWalkDepth] = {};
  uint16_t m_wWalkStates[kMaxWalkDepth + 1];
  uint32_t m_dwWalkDepth = 0;
  // No search has run since the block was attached.
  bool m_bJustAttached = false;
};

QIRO_ENGINE_NAMESPACE_END
