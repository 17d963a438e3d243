/*
 * Holds one dictionary block in memory and looks up, lists, adds and deletes its records. A key is
 * walked through the trie to a link number, whose entry leads to the contents in the tail. A block
 * loaded with its tail reads in place from a shared image that must not change, so appending,
 * deleting, compacting and saving first copy it into own buffers. Edits stay in memory until Save.
 * A block number of kNoBlock means that what is held can't be relied on; failed loads, saves and
 * appends leave it so, and the next Load reads the file again.
 */
#include "dicfile/dicblock.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "port/dplatform.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

}  // namespace

// ---- link table ----

int CDicBtLink::Init() {
  // The buffer gets the table's full size whatever the block uses, so that links can be added
  // later without growing it. If the allocation fails the count is already 0, and no link number
  // passes Valid.
  m_dwKosu = 0;
  if (!AllocData(kBtLinkMaxSize)) return 0;
  std::memset(m_pData, 0, m_dwSize);
  m_bChanged = 0;
  return 1;
}

// A borrowed buffer is not reused, however large: Init zeroes what it gets here, which would write
// into the shared image.
int CDicBtLink::AllocData(uint32_t size) {
  if (m_pData != nullptr && !IsBorrowed() && m_dwSize >= size) return 1;
  return CDicData::AllocData(size);
}

// The size must be whole entries: 24 bytes give links 1 to 3, while 20 bytes are refused before
// anything held is touched.
int CDicBtLink::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  if (size % kLinkEntrySize != 0 || size > kBtLinkMaxSize) return SetError(DERR_NOTDIC);
  if (!Init()) return 0;
  if (size != 0 && !CDicData::Read(file, offset, size)) {
    // A failed read may have left some bytes behind, so the table is emptied again.
    Init();
    return 0;
  }
  m_dwKosu = size / kLinkEntrySize;
  return 1;
}

int CDicBtLink::Write(CFileAt& file, uint32_t offset, uint32_t size) { return CDicData::Write(file, offset, size); }

// Link numbers run from 1 to m_dwKosu; 0 or a higher number leaves the record untouched.
int CDicBtLink::GetBcTailLinkInfo(CDicRecord& record, uint32_t n) const {
  if (!Valid(n)) return 0;
  TakeLinkInfo(record, n, Entry(n));
  return 1;
}

// An entry is 8 bytes: two single bytes, then three big-endian 16-bit values, the last two being
// the address in the tail and the size of the contents. Entries keep this byte order in memory
// too, so the table needs no decoding.
void CDicBtLink::TakeLinkInfo(CDicRecord& record, uint32_t n, const uint8_t* e) {
  record.m_wLinkNo = uint16_t(n);
  record.m_byAppInfo = e[0];
  record.m_byFlag = e[1];
  record.m_wHinOrNo = GetBE16(e + 2);
  record.m_wContAddr = GetBE16(e + 4);
  record.m_wLinkContSize = GetBE16(e + 6);
}

int CDicBtLink::SetBcTailLinkInfo(const CDicRecord& record, uint32_t n) {
  if (!Valid(n)) return 0;
  uint8_t* e = Entry(n);
  e[0] = record.m_byAppInfo;
  e[1] = record.m_byFlag;
  PutBE16(e + 2, record.m_wHinOrNo);
  PutBE16(e + 4, record.m_wContAddr);
  PutBE16(e + 6, record.GetContSize());
  m_bChanged = 1;
  return 1;
}

// New links go to the end until the table holds kMaxLinks entries; freed ones in the middle are
// searched for only after that. A size of 0 is what marks an entry as free, so a record stored
// without contents would count as free as well.
int CDicBtLink::AddBcTailLinkInfo(const CDicRecord& record, uint32_t* n) {
  if (m_pData == nullptr || n == nullptr) return 0;
  uint32_t k = 0;
  if (m_dwKosu < kMaxLinks) {
    k = ++m_dwKosu;
  } else {
    for (uint32_t i = 1; i <= m_dwKosu; ++i) {
      if (GetContSize(i) == 0) {
        k = i;
        break;
      }
    }
    if (k == 0) return 0;
  }
  SetBcTailLinkInfo(record, k);
  *n = k;
  return 1;
}

// Entries are not shifted down, because trie leaves name them by number. With links 1 to 5,
// deleting 3 leaves a zeroed gap and a count of 5; deleting 5 lowers the count to 4.
int CDicBtLink::DeleteBcTailLinkInfo(uint32_t n) {
  if (!Valid(n)) return 0;
  std::memset(Entry(n), 0, kLinkEntrySize);
  if (n == m_dwKosu) --m_dwKosu;
  m_bChanged = 1;
  return 1;
}

// The highest end of contents in use, with gaps below it included: contents of 10 bytes at 0 and 5
// bytes at 30 give 35, not 15.
uint32_t CDicBtLink::GetTailSize() const {
  uint32_t used = 0;
  for (uint32_t n = 1; n <= m_dwKosu; ++n) {
    uint32_t size = GetContSize(n);
    if (size != 0 && GetContAddr(n) + size > used) used = GetContAddr(n) + size;
  }
  return used;
}

// An unknown link gives 0, which is also a real address, so callers must check the number or the
// size first.
uint32_t CDicBtLink::GetContAddr(uint32_t n) const { return Valid(n) ? GetBE16(Entry(n) + 4) : 0; }

int CDicBtLink::SetContAddr(uint32_t n, uint32_t address) {
  if (!Valid(n)) return 0;
  PutBE16(Entry(n) + 4, address);
  m_bChanged = 1;
  return 1;
}

uint32_t CDicBtLink::GetContSize(uint32_t n) const { return Valid(n) ? GetBE16(Entry(n) + 6) : 0; }

// Tells whether link n's contents may grow where they lie: no other entry in use may start above
// the address. Freed entries are ignored.
int CDicBtLink::IsLastContAddr(uint32_t n, uint32_t address) const {
  for (uint32_t i = 1; i <= m_dwKosu; ++i) {
    if (i != n && GetContSize(i) != 0 && GetContAddr(i) > address) return 0;
  }
  return 1;
}

// The sum is made in 32 bits, so an address near 65535 plus its size can't wrap round and pass the
// check. Contents that end exactly at tailSize are accepted.
bool CDicBtLink::AreContentsValid(const uint8_t* links, uint32_t count, uint32_t tailSize) {
  for (uint32_t n = 0; n < count; ++n) {
    const uint8_t* e = links + kLinkEntrySize * n;
    const uint32_t size = GetBE16(e + 6);
    if (size != 0 && GetBE16(e + 4) + size > tailSize) return false;
  }
  return true;
}

int CDicBtLink::IsContentsValid(uint32_t tailSize) const {
  return m_pData == nullptr || AreContentsValid(m_pData, m_dwKosu, tailSize) ? 1 : 0;
}

// ---- tail ----

int CDicTail::AllocData(uint32_t size) {
  if (m_pData != nullptr && !IsBorrowed() && m_dwSize >= size) return 1;
  return CDicData::AllocData(size);
}

// The tail counts as not loaded until its bytes are read or SetLoaded is called. The file address
// is cleared too, so it has to be set after this call.
int CDicTail::Init(uint32_t size) {
  if (!AllocData(size)) return 0;
  std::memset(m_pData, 0, m_dwSize);
  m_bChanged = 0;
  m_bNotLoaded = 1;
  m_dwAddress = 0;
  return 1;
}

// With load 0 only the address is kept, and GetCont then fetches contents from the file one record
// at a time. The buffer takes the full size in either case, leaving room for appended contents.
int CDicTail::Read(CFileAt& file, uint32_t offset, uint32_t size, int load) {
  if (size > kTailMaxSize) return SetError(DERR_NOTDIC);
  if (!Init(kTailMaxSize)) return 0;
  m_dwAddress = offset;
  if (!load) return 1;
  if (size != 0 && !CDicData::Read(file, offset, size)) {
    // m_bNotLoaded is still 1 from Init, so the zeros are not taken for contents.
    std::memset(m_pData, 0, m_dwSize);
    return 0;
  }
  m_bNotLoaded = 0;
  return 1;
}

int CDicTail::Write(CFileAt& file, uint32_t offset, uint32_t size) {
  if (size > m_dwSize) {
    return SetError(DERR_ARG);
  }
  if (!CDicData::Write(file, offset, size)) return 0;
  m_bNotLoaded = 0;
  return 1;
}

// Serves from memory when the whole tail is there, else reads just this record's bytes. For a tail
// at 1000, contents address 40 and size 12, it reads bytes 1040 to 1051 of the file. The record
// must already carry its link data.
int CDicTail::GetCont(CFileAt& file, CDicRecord& record) const {
  if (!m_bNotLoaded) return GetCont(record);
  const uint32_t size = record.m_wLinkContSize;
  if (record.m_wContAddr == kNoContAddr || size == 0 || uint32_t(record.m_wContAddr) + size > kTailMaxSize)
    return SetError(DERR_NOTDIC);
  uint8_t local[kContBufSize];
  std::vector<uint8_t> heap;
  uint8_t* buf = local;
  // Larger contents go to the heap, so the stack use stays fixed.
  if (size > kContBufSize) {
    heap.resize(size);
    buf = heap.data();
  }
  if (!file.ReadAt(m_dwAddress + record.m_wContAddr, buf, size)) return 0;
  return record.SetContData(buf, size);
}

int CDicTail::GetCont(CDicRecord& record) const {
  if (m_pData == nullptr || m_bNotLoaded) {
    return SetError(DERR_ARG);
  }
  return record.SetRecordData(m_pData, m_dwSize);
}

int CDicTail::SetCont(const CDicRecord& record) {
  if (m_pData == nullptr || !record.GetRecordData(m_pData, m_dwSize)) return 0;
  m_bChanged = 1;
  return 1;
}

// The sums are made in 64 bits so that they can't wrap. The two ranges may overlap, as they do
// when contents move down by less than their own size, hence memmove.
int CDicTail::MoveCont(uint32_t to, uint32_t from, uint32_t size) {
  if (m_pData == nullptr || uint64_t(to) + size > m_dwSize || uint64_t(from) + size > m_dwSize) return 0;
  std::memmove(m_pData + to, m_pData + from, size);
  m_bChanged = 1;
  return 1;
}

// ---- block ----

CDicBlock::CDicBlock() : m_dwBlockNo(kNoBlock) {}

CDicBlock::~CDicBlock() = default;

std::shared_ptr<const CBlockImage> CDicBlock::ReadImage(CFileAt& file, const tagBLOCKTBL& entry) {
  // The sizes come from the file's block table and are checked before they decide how much is
  // allocated and read.
  if (entry.wBcSize < 8 || entry.wBcSize % 4 != 0 || entry.wBcSize > kBcMaxSize || entry.wTailSize > kTailMaxSize ||
      entry.wBtLinkSize > kBtLinkMaxSize || entry.wBtLinkSize % kLinkEntrySize != 0) {
    SetError(DERR_NOTDIC);
    return nullptr;
  }
  auto image = std::make_shared<CBlockImage>();
  image->bcSize = entry.wBcSize;
  image->linkSize = entry.wBtLinkSize;
  image->tailSize = entry.wTailSize;
  const uint32_t size = uint32_t(entry.wBcSize) + entry.wBtLinkSize + entry.wTailSize;
  // One byte more, so that an empty tail still has an address.
  image->bytes.reset(new (std::nothrow) uint8_t[size + 1]);
  if (!image->bytes) {
    SetError(DERR_NOMEMORY);
    return nullptr;
  }
  image->bytes[size] = 0;
  if (!file.ReadAt(entry.dwAddress, image->bytes.get(), size)) return nullptr;
  // Only the trie is turned to host order; links and tail stay as they are in the file.
  DecodeBE16InPlace(image->bytes.get(), entry.wBcSize);
  // Checked once here, before the image is shared, so that searches need not check the structure
  // again at each step.
  if (!CDicBcCore::IsDecodedValid(image->Bc(), entry.wBcSize, kBcMaxNodes) ||
      !CDicBtLink::AreContentsValid(image->Links(), entry.wBtLinkSize / kLinkEntrySize, entry.wTailSize)) {
    SetError(DERR_NOTDIC);
    return nullptr;
  }
  return image;
}

// The parts take their pointers before the image is moved from. The assignment to m_pImage may
// drop the last hold on the previous image, so it comes after all three have stopped reading it.
void CDicBlock::Attach(std::shared_ptr<const CBlockImage> image, const tagBLOCKTBL& entry, uint32_t no) {
  InvalidateWalks();
  m_bc.AttachDecoded(image->Bc(), image->bcSize);
  m_link.Attach(image->Links(), image->linkSize);
  m_tail.Attach(image->Tail(), image->tailSize, entry.dwAddress + entry.wBcSize + entry.wBtLinkSize);
  m_pImage = std::move(image);
  m_dwBlockNo = no;
  m_bJustAttached = true;
}

int CDicBlock::Own() {
  if (!m_pImage) return 1;
  // If one copy fails, the parts after it still point into the image, so the image is kept and
  // only the block number is forgotten.
  if (!m_bc.OwnData() || !m_link.OwnData() || !m_tail.OwnData()) {
    m_dwBlockNo = kNoBlock;
    return 0;
  }
  m_pImage.reset();
  return 1;
}

int CDicBlock::Load(CFileAt& file, const tagBLOCKTBL& entry, uint32_t no, int withTail) {
  // A block already held is not read again, even if entry has changed since; SetNotLoaded forces a
  // fresh read. A block held without its tail is read anew once the tail is asked for.
  if (no == m_dwBlockNo && (!withTail || m_tail.IsLoaded())) return 1;
  // Forgotten before reading starts, so that each early return below leaves no half-read block
  // under a valid number.
  m_dwBlockNo = kNoBlock;
  InvalidateWalks();
  if (withTail) {
    std::shared_ptr<const CBlockImage> image = ReadImage(file, entry);
    if (!image) return 0;
    Attach(std::move(image), entry, no);
    return 1;
  }
  if (m_pImage) {
    // Nothing may go on reading the image once it is let go.
    m_bc.Disown();
    m_link.Init();
    m_tail.Init(kTailMaxSize);
    m_pImage.reset();
  }
  if (entry.wTailSize > kTailMaxSize || entry.wBtLinkSize > kBtLinkMaxSize) return SetError(DERR_NOTDIC);
  const uint32_t linkAt = entry.dwAddress + entry.wBcSize;
  const uint32_t tailAt = linkAt + entry.wBtLinkSize;
  if (!m_bc.Read(file, entry.dwAddress, entry.wBcSize)) return 0;
  if (entry.wBtLinkSize == 0) {
    if (!m_link.Init()) return 0;
  } else if (!m_link.Read(file, linkAt, entry.wBtLinkSize)) {
    return 0;
  }
  // Every record's contents must lie inside the block's tail.
  if (!m_link.IsContentsValid(entry.wTailSize)) return SetError(DERR_NOTDIC);
  if (withTail) {
    if (!m_tail.Read(file, tailAt, entry.wTailSize, 1)) return 0;
  } else {
    if (!m_tail.Init(kTailMaxSize)) return 0;
    // Must follow Init, which clears the address; GetCont needs it to find contents in the file.
    m_tail.SetTailAddress(tailAt);
  }
  m_dwBlockNo = no;
  return 1;
}

// The sizes written come from entry, not from the parts, so the caller must bring entry up to date
// with the edited block first. The three areas are written one behind the other: at address 100
// with a trie of 40 bytes and 16 bytes of links, the tail goes to 156.
int CDicBlock::Save(CFileAt& file, const tagBLOCKTBL& entry, int withTail) {
  // Writing encodes the trie in place.
  if (!Own()) return 0;
  const uint32_t linkAt = entry.dwAddress + entry.wBcSize;
  const uint32_t tailAt = linkAt + entry.wBtLinkSize;
  bool ok = true;
  if (withTail && entry.wTailSize != 0 && !m_tail.IsLoaded()) {
    // Only part of the tail is known: writing it would overwrite the rest with zeros.
    dSetLastError(DERR_ARG);
    ok = false;
  }
  if (ok) ok = m_bc.Write(file, entry.dwAddress, entry.wBcSize);
  if (ok && entry.wBtLinkSize != 0) ok = m_link.Write(file, linkAt, entry.wBtLinkSize);
  if (ok && withTail && entry.wTailSize != 0) ok = m_tail.Write(file, tailAt, entry.wTailSize);
  if (!ok) {
    // A failed write may have changed part of the file or the trie's byte order in memory, so
    // neither is used further.
    m_dwBlockNo = kNoBlock;
    return 0;
  }
  return 1;
}

uint32_t CDicBlock::SharedPrefix(const uint8_t* key) const {
  // Eight bytes a step; the first that differs is found from where the words differ.
  static_assert(kMaxWalkDepth % 8 == 0 && kKeySize >= kMaxWalkDepth);
  uint32_t same = 0;
  while (same < m_dwWalkDepth) {
    uint64_t a, b;
    std::memcpy(&a, key + same, 8);
    std::memcpy(&b, m_byWalkKey + same, 8);
    if (const uint64_t x = a ^ b) {
      // The first byte in memory is the lowest of a little-endian word and the highest of a
      // big-endian one. If the keys first differ in byte 2, the xor has 16 to 23 zero bits at that
      // end, and dividing by 8 gives 2.
      same += uint32_t(std::endian::native == std::endian::little ? std::countr_zero(x) : std::countl_zero(x)) / 8;
      break;
    }
    same += 8;
  }
  // Bytes past the walk depth may match by chance but have no state stored. With a depth of 3 and
  // eight equal bytes, the loop ends at 8 and 3 is returned.
  return same < m_dwWalkDepth ? same : m_dwWalkDepth;
}

// The return value tells only whether the search could be carried out; found tells its result: 1
// for a record, 2 for a key that is merely the start of longer readings, 0 for neither. With no
// block held it succeeds with 0.
int CDicBlock::Search(CFileAt& file, CDicRecord& record, const CDicCode& code, int& found, int withContents) {
  found = 0;
  m_bJustAttached = false;
  if (m_dwBlockNo == kNoBlock) return 1;
  uint16_t out = 0;
  int hit = 0;
  if (m_pImage) {
    // An image never changes while it is held: the states of the last search stay good.
    const uint8_t* key = record.m_byKey;
    const uint32_t same = SharedPrefix(key);
    uint32_t depth = same;
    // depth goes in as the number of key bytes whose states can be reused and comes back as the
    // number now covered. If it didn't grow, the stored key already agrees over that length and
    // needs no copy.
    hit = m_bc.SearchFrom(key, code, out, m_wWalkStates, depth);
    // Both arrays hold at least kMaxWalkDepth bytes: one copy of fixed size is cheapest.
    if (depth > same) std::memcpy(m_byWalkKey, key, kMaxWalkDepth);
    m_dwWalkDepth = depth;
  } else {
    hit = m_bc.Search(record.m_byKey, code, out);
  }
  return TakeLeaf(file, record, hit, out, found, withContents);
}

int CDicBlock::SearchWhole(CFileAt& file, CDicRecord& record, const CDicCode& code, int& found, int withContents) {
  found = 0;
  // Only the first search after the block came in uses the hash: searches that
  // follow in the same block are mostly neighbours, which the trie resumes.
  const bool first = m_bJustAttached;
  m_bJustAttached = false;
  if (first && m_pImage && m_dwBlockNo != kNoBlock) {
    // Acquire pairs with the release store in PrepareWhole: a thread that sees kExactBuilt also
    // sees the finished hash.
    if (m_pImage->exactState.load(std::memory_order_acquire) == CBlockImage::kExactBuilt) {
      uint16_t link = 0;
      const uint8_t* entry = nullptr;
      const int hit = m_pImage->exact.Search(record.m_byKey, code, link, entry);
      if (hit == 0) return 1;
      // A negative hit means the hash can't tell, and the trie search below decides.
      if (hit > 0) return TakeLink(file, record, link, entry, found, withContents);
    }
  }
  if (!Search(file, record, code, found, withContents)) return 0;
  if (found == 2) found = 0;
  return 1;
}

size_t CDicBlock::PrepareWhole(const CDicCode& code) {
  // Look-ups an image serves before its hash is built: enough that a block
  // read for a single look-up or edit is not hashed.
  constexpr uint32_t kLookUpsBeforeHash = 8;
  if (!m_pImage || m_dwBlockNo == kNoBlock ||
      m_pImage->exactState.load(std::memory_order_acquire) != CBlockImage::kExactNone)
    return 0;
  // Counted without a locked add: a count lost between threads only delays the hash.
  const uint32_t seen = m_pImage->wholeLookUps.load(std::memory_order_relaxed);
  // The first eight calls only count; the ninth finds 8 and goes on to build, if no counts were
  // lost.
  if (seen < kLookUpsBeforeHash) {
    m_pImage->wholeLookUps.store(seen + 1, std::memory_order_relaxed);
    return 0;
  }
  // One thread builds; the others go on with the trie meanwhile.
  uint8_t state = CBlockImage::kExactNone;
  if (!m_pImage->exactState.compare_exchange_strong(state, CBlockImage::kExactBuilding, std::memory_order_acq_rel))
    return 0;
  CBcExactIndex& index = m_pImage->exact;
  if (!index.Build(m_bc, code, m_pImage->Links(), m_pImage->linkSize / kLinkEntrySize)) {
    // The state doesn't go back to kExactNone, so a build that failed is not tried again for this
    // image.
    m_pImage->exactState.store(CBlockImage::kExactFailed, std::memory_order_release);
    return 0;
  }
  m_pImage->exactState.store(CBlockImage::kExactBuilt, std::memory_order_release);
  return index.GetBytes();
}

int CDicBlock::TakeLeaf(CFileAt& file, CDicRecord& record, int hit, uint16_t out, int& found, int withContents) {
  if (!hit) {
    found = (out == kBcPrefix) ? 2 : 0;
    return 1;
  }
  return TakeLink(file, record, out, m_link.EntryOf(out), found, withContents);
}

// Expects found to be 0 on entry and sets it only once everything asked for has been read. A
// failed read of the contents therefore returns 0 with found still 0.
int CDicBlock::TakeLink(CFileAt& file, CDicRecord& record, uint32_t n, const uint8_t* e, int& found, int withContents) {
  // A leaf naming a link beyond the table, or a freed one, is no record.
  if (e != nullptr) CDicBtLink::TakeLinkInfo(record, n, e);
  if (e == nullptr || record.m_wLinkContSize == 0) {
    record.m_wLinkNo = 0;
    return 1;
  }
  if (withContents && !m_tail.GetCont(file, record)) return 0;
  found = 1;
  return 1;
}

int CDicBlock::InitBlock(uint32_t no) {
  InvalidateWalks();
  // Each part lets go of an image it read from, whatever the others do.
  bool ok = m_bc.Init(kBcMaxSize) != 0;
  ok = m_link.Init() && ok;
  ok = m_tail.Init(kTailMaxSize) && ok;
  m_pImage.reset();
  if (!ok) {
    m_dwBlockNo = kNoBlock;
    return 0;
  }
  // Append refuses a tail that is not loaded, and a new block has nothing in the file to load.
  m_tail.SetLoaded();
  m_dwBlockNo = no;
  return 1;
}

int CDicBlock::AppendRecord(CDicRecord& record, const CDicCode& code) { return Append(record, code, nullptr); }

// full separates a block without room, which the caller may answer by using another block, from
// other failures. In both cases the block must be loaded again before further use.
int CDicBlock::AppendRecord(CDicRecord& record, const CDicCode& code, int& full) {
  full = 0;
  return Append(record, code, &full);
}

int CDicBlock::Append(CDicRecord& record, const CDicCode& code, int* full) {
  InvalidateWalks();
  if (!Own()) return 0;
  auto refuse = [&](bool isFull) {
    if (isFull && full) *full = 1;
    // What is in memory may no longer match the file: read it again next time.
    m_dwBlockNo = kNoBlock;
    return 0;
  };
  if (!m_tail.IsLoaded()) {
    dSetLastError(DERR_ARG);
    return refuse(false);
  }
  int16_t out = 0;
  if (!m_bc.Insert(record.m_byKey, code, out)) {
    if (out == kBcFull) return refuse(true);
    dSetLastError(DERR_BLOCKWRITE);
    return refuse(false);
  }
  const uint32_t size = record.GetContSize();
  // Insert gives a positive leaf index for a new key. For a key already there it gives the leaf's
  // value, the negated link number: -5 means link 5.
  if (out > 0) {
    // A new leaf: its contents go to the end of the tail.
    const uint32_t leaf = uint32_t(out);
    auto undo = [&]() {
      uint16_t gone = 0;
      // The new leaf has no link yet, so it gets a placeholder value for Delete to take out. The
      // number handed back in gone is dropped on purpose: link 1 belongs to another record and
      // must keep its entry.
      m_bc.WriteBase(leaf, -1);
      m_bc.Delete(record.m_byKey, code, gone);
    };
    uint32_t pos = m_link.GetTailSize();
    if (pos + size > kTailMaxSize) {
      GabCollect();
      pos = m_link.GetTailSize();
      if (pos + size > kTailMaxSize) {
        undo();
        return refuse(true);
      }
    }
    // Set before the link is added, since the entry copies the address from the record.
    record.m_wContAddr = uint16_t(pos);
    uint32_t n = 0;
    if (!m_link.AddBcTailLinkInfo(record, &n)) {
      undo();
      return refuse(true);
    }
    record.m_wLinkNo = uint16_t(n);
    m_bc.WriteBase(leaf, int16_t(-int32_t(n)));
    m_bc.InsertEnd(int16_t(n));
  } else {
    const uint32_t n = uint32_t(-int32_t(out));
    if (n == 0 || n > m_link.GetCount()) {
      dSetLastError(DERR_NOTDIC);
      return refuse(false);
    }
    // Contents stay where they are if they shrink or lie last, else they go to the end. With 10
    // bytes at 20 and a tail end of 100, a new size of 8 stays at 20 and 12 goes to 100.
    auto place = [&]() {
      uint32_t old = m_link.GetContAddr(n);
      if (m_link.GetContSize(n) != 0 && (m_link.IsLastContAddr(n, old) || size <= m_link.GetContSize(n)))
        return old;
      return m_link.GetTailSize();
    };
    uint32_t addr = place();
    if (addr + size > kTailMaxSize) {
      GabCollect();
      // Asked again because compaction may have moved both the old contents and the end of the
      // tail. The old contents still take up room at this point, as their entry is replaced only
      // below.
      addr = place();
      if (addr + size > kTailMaxSize) return refuse(true);
    }
    record.m_wContAddr = uint16_t(addr);
    record.m_wLinkNo = uint16_t(n);
    m_link.SetBcTailLinkInfo(record, n);
  }
  if (!m_tail.SetCont(record)) return refuse(false);
  return 1;
}

// Returns 0 when the trie doesn't give up the key. The contents' bytes stay in the tail; with the
// entry zeroed they are free space, which GabCollect closes up when it lies between others.
int CDicBlock::DeleteRecord(CDicRecord& record, const CDicCode& code) {
  InvalidateWalks();
  if (!Own()) return 0;
  uint16_t link = 0;
  if (!m_bc.Delete(record.m_byKey, code, link)) return 0;
  if (link != 0) m_link.DeleteBcTailLinkInfo(link);
  return 1;
}

// Link numbers don't change, only the addresses in their entries, so the trie stays as it is.
// Contents of 10 bytes at 0, 5 at 30 and 8 at 40 end up at 0, 10 and 15, and the tail then ends at
// 23.
int CDicBlock::GabCollect() {
  // Compaction works on the whole tail; a partly known one is left alone.
  if (!m_tail.IsLoaded()) return 1;
  if (!Own()) return 0;
  // The contents in the order of their addresses (then of their entries), each
  // moved down to where the one before it now ends; one that starts inside the
  // one before it stays where it is.
  std::vector<std::pair<uint32_t, uint32_t>> order;  // address, entry
  order.reserve(m_link.GetCount());
  for (uint32_t n = 1; n <= m_link.GetCount(); ++n)
    if (m_link.GetContSize(n) != 0) order.emplace_back(m_link.GetContAddr(n), n);
  std::sort(order.begin(), order.end());
  uint32_t p = 0;
  for (const auto& [addr, n] : order) {
    if (addr < p) continue;
    const uint32_t size = m_link.GetContSize(n);
    if (addr != p) {
      m_tail.MoveCont(p, addr, size);
      m_link.SetContAddr(n, p);
    }
    p += size;
  }
  return 1;
}

// advance 0 gives the reading a fresh walker starts with; 1 moves on to the following one.
int CDicBlock::Step(CDicBcList& walker, const CDicCode& code, int advance, int backward, uint8_t* reading,
                    uint16_t* link) {
  return backward ? walker.CutDicBackYomi(m_bc, code, advance, reading, link)
                  : walker.CutDicYomi(m_bc, code, advance, reading, link);
}

// Contents come from memory only, so listing needs a block whose tail is loaded. A link that is
// freed or beyond the table is an error here, whereas a search just reports no record.
int CDicBlock::LoadListRecord(const uint8_t* reading, uint32_t link, CDicRecord& record) {
  record.Init();
  if (!record.SetKey(reading)) return 0;
  if (!m_link.GetBcTailLinkInfo(record, link) || record.m_wLinkContSize == 0) return SetError(DERR_NOTDIC);
  return m_tail.GetCont(record);
}

bool CDicBlock::IsWalkSound(const CDicCode& code) const {
  // A trie of the object's own may have changed since it was last asked.
  if (!m_pImage) return m_bc.IsWalkSound(code);
  // Relaxed order is enough: threads that ask at the same time work out the same answer from the
  // same unchanging trie.
  int8_t known = m_pImage->walkSound.load(std::memory_order_relaxed);
  if (known < 0) {
    known = m_bc.IsWalkSound(code) ? 1 : 0;
    m_pImage->walkSound.store(known, std::memory_order_relaxed);
  }
  return known == 1;
}

// Returns 1 with key and record filled, 0 at the end of the list, and -1 when a reading was found
// but its record couldn't be loaded; key has then moved on, so the caller can step past it.
int CDicBlock::GetListWord(uint8_t* key, CDicRecord& record, const CDicCode& code, int restart, int backward) {
  if (m_dwBlockNo == kNoBlock || key == nullptr) return 0;
  if (!m_pList) m_pList = std::make_unique<CDicBcList>();
  // A walker left by other work, or walking the other way, starts over and
  // skips to the key.
  bool strict = !restart;
  if (!m_bListValid || m_nListBackward != backward) restart = 1;
  uint8_t reading[kWalkDepth + 1] = {};
  uint16_t link = 0;
  int ok;
  if (restart && !backward && IsWalkSound(code)) {
    // Forwards, a trie the walk crosses without damage is entered at the key
    // rather than stepped through from its first reading.
    m_bListValid = true;
    m_nListBackward = backward;
    ok = m_pList->Seek(m_bc, code, key, strict, reading, &link);
  } else if (restart) {
    m_pList->Init(m_bc, code, backward);
    m_bListValid = true;
    m_nListBackward = backward;
    ok = Step(*m_pList, code, 0, backward, reading, &link);
  } else {
    // A valid walker goes on from where it stands and can't turn back, so key should be the
    // reading it gave last.
    ok = Step(*m_pList, code, 1, backward, reading, &link);
  }
  while (ok) {
    int c = CompareKeys(reading, key);
    bool take = backward ? (strict ? c < 0 : c <= 0) : (strict ? c > 0 : c >= 0);
    if (take) break;
    ok = Step(*m_pList, code, 1, backward, reading, &link);
  }
  if (!ok) return 0;
  std::memcpy(key, reading, KeyLength(reading) + 1);
  return LoadListRecord(reading, link, record) ? 1 : -1;
}

// Finds the first reading not below from, stepping from the start of the block each time. It has a
// walker apart from GetListWord's, so the two lists can be run in turns; GetBlockNextWord goes on
// with this one.
int CDicBlock::GetBlockListWord(const uint8_t* from, uint8_t* out, CDicRecord& record, const CDicCode& code) {
  if (m_dwBlockNo == kNoBlock || from == nullptr || out == nullptr) return 0;
  if (!m_pBlockList) m_pBlockList = std::make_unique<CDicBcList>();
  m_pBlockList->Init(m_bc, code, 0);
  m_bBlockListValid = true;
  uint8_t reading[kWalkDepth + 1] = {};
  uint16_t link = 0;
  int ok = Step(*m_pBlockList, code, 0, 0, reading, &link);
  while (ok && CompareKeys(reading, from) < 0) ok = Step(*m_pBlockList, code, 1, 0, reading, &link);
  if (!ok) return 0;
  std::memcpy(out, reading, KeyLength(reading) + 1);
  return LoadListRecord(reading, link, record);
}

int CDicBlock::GetBlockNextWord(const uint8_t* current, uint8_t* out, CDicRecord& record, const CDicCode& code) {
  if (m_dwBlockNo == kNoBlock || current == nullptr || out == nullptr) return 0;
  if (!m_pBlockList) m_pBlockList = std::make_unique<CDicBcList>();
  uint8_t reading[kWalkDepth + 1] = {};
  uint16_t link = 0;
  int ok;
  // An edit or a load has made the walker's states useless. A new walk skips all readings up to
  // and including current, so the list resumes in the right place even if current itself was
  // deleted.
  if (!m_bBlockListValid) {
    m_pBlockList->Init(m_bc, code, 0);
    m_bBlockListValid = true;
    ok = Step(*m_pBlockList, code, 0, 0, reading, &link);
    while (ok && CompareKeys(reading, current) <= 0) ok = Step(*m_pBlockList, code, 1, 0, reading, &link);
  } else {
    ok = Step(*m_pBlockList, code, 1, 0, reading, &link);
    while (ok && CompareKeys(reading, current) == 0) ok = Step(*m_pBlockList, code, 1, 0, reading, &link);
  }
  // 0 at the end of the block leaves out untouched; if only the record can't be loaded, the result
  // is also 0 but out already holds the reading.
  if (!ok) return 0;
  std::memcpy(out, reading, KeyLength(reading) + 1);
  return LoadListRecord(reading, link, record);
}

QIRO_ENGINE_NAMESPACE_END
