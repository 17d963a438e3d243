// Search by reading and the ordered listing of a dictionary file.
#include <cstring>
#include <vector>

#include "dicfile/blockcache.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "dicfile/dicfile.h"
#include "port/dplatform.h"

// Look-ups and listings share one current record, m_record, and one held block, m_block. A look-up
// puts the reading into the record, holds the block the index names for it and searches there,
// unless the record already answers. A listing keeps its own place in m_byListKey and
// m_dwListBlock: GetListRecord loads the next record in range, a list image is built from it, and
// rows are handed out from m_dwListPos. Callers ask with mode 2 for further rows of the same
// image, and with another mode to go on to the next record.
QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

constexpr uint8_t kLargestCode = 0xE4;  // largest byte a reading may hold

}  // namespace

int CDicFile::ReadBlock(const uint8_t* reading, int load) { return HoldBlockOf(reading, load); }

int CDicFile::HoldBlockOf(const uint8_t* reading, int load, bool whole) {
  if (!m_bLoaded) {
    return SetError(DERR_ARG);
  }
  // Readings typed one code at a time mostly stay in the block held; held
  // whole, it is all that ReadBlock(m_block, held, load) would give.
  const uint32_t held = m_block.GetBlockNo();
  const bool stay = held != kNoBlock && m_blockInfo.IsBlockOf(held, reading);
  if (stay && m_block.IsTailLoaded()) return 1;
  // A block held without its tail keeps its number, which saves the index search, but it is loaded
  // again below.
  int no = stay ? int(held) : m_blockInfo.GetBlockNo(reading);
  if (no < 0) {
    // Before the first block: no block covers the reading.
    if (reading != nullptr) dSetLastError(DERR_READINGSTART);
    return 0;
  }
  // Asks the processor early for the hash slot the search will touch first. The slot is worked out
  // from m_record.m_byKey, so callers that pass whole must have run InitKey with the new reading
  // before.
  if (whole && !stay && uint32_t(no) < m_recent.size() && m_recent[no].slots != nullptr) {
    const RecentBlock& r = m_recent[no];
    __builtin_prefetch(CBcExactIndex::FirstSlot(r.slots, r.slotCount, r.prefixLen, m_record.m_byKey, m_code));
  }
  return ReadBlock(m_block, uint32_t(no), load);
}

int CDicFile::ReadBlock(CDicBlock& blk, uint32_t no, int load) {
  const tagBLOCKTBL* entries = m_blockInfo.GetEntries();
  if (entries == nullptr || no >= m_blockInfo.GetBlockKosu()) {
    return SetError(DERR_ARG);
  }
  const tagBLOCKTBL& entry = entries[no];
  // A file without a stamp cannot be told apart in the shared cache, so its blocks are read
  // directly, and only as far as load asks.
  if (!m_bStamped) return blk.Load(m_edit, entry, no, load);
  if (no == blk.GetBlockNo() && blk.IsTailLoaded()) return 1;
  // Blocks come whole from those this object used while nothing was dropped
  // from the cache, else from the process's cache, or in one read into it.
  CBlockCache& cache = CBlockCache::Instance();
  // Taken before the cache is asked: if something is dropped in between, the entry stored below
  // carries the older number and is not believed next time.
  const uint64_t generation = cache.GetGeneration();
  if (no < m_recent.size()) {
    const RecentBlock& r = m_recent[no];
    // The address and all three sizes must still match, since an edit can move or resize a block
    // while its number stays the same.
    if (r.generation == generation && r.address == entry.dwAddress && r.bc == entry.wBcSize &&
        r.link == entry.wBtLinkSize && r.tail == entry.wTailSize) {
      // The entry does not keep the image alive; when the image has gone, the process's cache is
      // asked.
      if (std::shared_ptr<const CBlockImage> image = r.image.lock()) {
        // This way round does not go through cache.Find, so the image is marked as used here.
        image->used.store(true, std::memory_order_relaxed);
        blk.Attach(std::move(image), entry, no);
        return 1;
      }
    }
  }
  std::shared_ptr<const CBlockImage> image = cache.Find(m_stamp, entry);
  if (!image) {
    image = CDicBlock::ReadImage(m_edit, entry);
    if (!image) {
      // Without this, blk would still pass for the block it held before the failed read.
      blk.SetNotLoaded();
      return 0;
    }
    cache.Insert(m_stamp, entry, image);
  }
  if (no >= m_recent.size()) m_recent.resize(m_blockInfo.GetBlockKosu() > no ? m_blockInfo.GetBlockKosu() : no + 1);
  // The image is copied into the entry before the move below empties the pointer. The slot fields
  // are not given here; SearchWholeKey fills them once the exact index is built.
  m_recent[no] = RecentBlock{image, generation, entry.dwAddress, entry.wBcSize, entry.wBtLinkSize, entry.wTailSize};
  blk.Attach(std::move(image), entry, no);
  return 1;
}

bool CDicFile::HoldsRecordOf(const uint8_t* reading, size_t len) const {
  // A listing may have walked to a record of a block other than the one the
  // search sends the reading to (a damaged index, or one an older writer left):
  // a look-up answers only as a look-up on a fresh object would.
  const uint32_t held = m_block.GetBlockNo();
  return m_record.IsSameKey(reading, len) && m_record.IsBtLinkExist() && held != kNoBlock &&
         m_blockInfo.IsBlockOf(held, reading);
}

// Returns 1 when found, 0 when there is no such reading, and -1 on failure. After 0 the record
// stays keyed by the reading but has no contents, and AppendWord relies on this to put the first
// word into it.
int CDicFile::SearchKey(const uint8_t* reading, int load) {
  // The current record answers when it is on this reading, still has its link,
  // and holds its contents whenever they are asked for.
  const size_t len = reading != nullptr ? CDicRecord::ReadingLength(reading) : 0;
  if (reading != nullptr && HoldsRecordOf(reading, len) &&
      (!load || (m_block.IsTailLoaded() && m_record.HasCont())))
    return 1;
  if (reading == nullptr) {
    m_record.Init();
    dSetLastError(DERR_ARG);
    return -1;
  }
  if (!m_record.InitKey(reading, len)) return -1;
  if (!HoldBlockOf(reading, load, true)) {
    if (dGetLastError() == DERR_READINGSTART) return 0;
    return -1;
  }
  int found = 0;
  if (!SearchWholeKey(found, load)) {
    // A search that broke off may have filled part of the record, which must not answer the next
    // call.
    m_record.Init();
    return -1;
  }
  return found == 1 ? 1 : 0;
}

int CDicFile::SearchWholeKey(int& found, int load) {
  const CBlockImage* image = m_block.Image();
  const uint32_t no = m_block.GetBlockNo();
  if (m_bStamped && image != nullptr && no != kNoBlock) {
    // Preparing the block can enlarge an image that the cache already counts, so the growth is
    // charged to it.
    if (const size_t grown = m_block.PrepareWhole(m_code))
      CBlockCache::Instance().Charge(m_stamp, m_blockInfo.GetEntries()[no], image, grown);
    if (no < m_recent.size() && m_recent[no].slots == nullptr &&
        image->exactState.load(std::memory_order_acquire) == CBlockImage::kExactBuilt) {
      RecentBlock& r = m_recent[no];
      r.slots = image->exact.Slots();
      r.slotCount = image->exact.SlotCount();
      r.prefixLen = image->exact.PrefixLen();
    }
  }
  return m_block.SearchWhole(m_edit, m_record, m_code, found, load);
}

int CDicFile::CompareNextIndex(const uint8_t* reading, uint32_t next) const {
  // A block number past the end answers 0, so a missing reading sent to the last block leaves
  // GetHinsi's status at 0.
  if (reading == nullptr || m_blockInfo.GetEntries() == nullptr || next >= m_blockInfo.GetBlockKosu()) return 0;
  // Index keys hold at most 16 bytes: the reading's first 16 are compared with them.
  return m_blockInfo.CompareIndex(next, reading) <= 0 ? 1 : 0;
}

// Tries the cheapest source first: the current record, then the table for one-byte readings, then
// the one for two-byte readings, then the block. A return of 1 means only that nothing failed;
// status tells whether the reading was found.
int CDicFile::GetHinsi(const uint8_t* reading, uint8_t* hinOr, uint32_t& count, int& status) {
  status = 0;
  count = 0;
  if (reading == nullptr || hinOr == nullptr) {
    return SetError(DERR_ARG);
  }
  const size_t len = CDicRecord::ReadingLength(reading);
  bool have = HoldsRecordOf(reading, len);
  if (!have && len == 1 && m_ichion.m_wIchion[reading[0]] != kNoHinOr) {
    // A record filled from these tables has no link into a block, so HoldsRecordOf refuses it and
    // a later SearchKey still reads the block for the contents.
    m_record.InitKey(reading, len);
    m_record.m_wHinOrNo = m_ichion.m_wIchion[reading[0]];
    m_record.m_byAppInfo = m_ichion.m_byAppInfo[reading[0]];
    have = true;
  }
  if (!have && len == 2) {
    uint16_t index = 0;
    uint8_t info = 0;
    int flag = 0;
    if (m_nion.Search(reading, m_code, index, info, flag)) {
      m_record.InitKey(reading, len);
      m_record.m_wHinOrNo = index;
      m_record.m_byAppInfo = info;
      // The two-byte table keeps only whether the count is nonzero: a record whose low five bits
      // hold 5 comes back from here with a count of 1.
      m_record.m_byFlag = uint8_t(flag ? 1 : 0);
      have = true;
    }
  }
  if (!have) {
    if (!m_record.InitKey(reading, len)) return 0;
    // The tail is not asked for, since the part-of-speech number is found without the word
    // contents.
    if (!HoldBlockOf(reading, 0)) {
      if (dGetLastError() == DERR_READINGSTART) return 1;
      return 0;
    }
    int found = 0;
    if (!m_block.Search(m_edit, m_record, m_code, found, 0)) return 0;
    if (found != 1) {
      if (CompareNextIndex(reading, m_block.GetBlockNo() + 1)) status = 2;
      return 1;
    }
  }
  if (!m_hinOr.GetHinOr(m_record.m_wHinOrNo, hinOr)) {
    return SetError(DERR_NOTDIC);
  }
  // The count is in the low five bits: a flag byte of 0xA3 gives 3.
  count = m_record.m_byFlag & 0x1F;
  status = 1;
  return 1;
}

int CDicFile::GetCont(const uint8_t* reading, int& status, int load) {
  status = 0;
  // A nonzero load skips this shortcut, so the record is then searched for again even when it is
  // the current one.
  if (load == 0 && reading != nullptr && HoldsRecordOf(reading, CDicRecord::ReadingLength(reading)) &&
      m_record.HasCont()) {
    status = 1;
    return 1;
  }
  if (reading == nullptr) {
    m_record.Init();
    return SetError(DERR_ARG);
  }
  if (!m_record.InitKey(reading, CDicRecord::ReadingLength(reading))) return 0;
  if (!HoldBlockOf(reading, load, true)) {
    if (dGetLastError() == DERR_READINGSTART) return 1;
    return 0;
  }
  int found = 0;
  // The contents are asked for whatever load says, since delivering them is the purpose of the
  // call.
  if (!SearchWholeKey(found, 1)) {
    m_record.Init();
    return 0;
  }
  status = found == 1 ? 1 : 0;
  return 1;
}

int CDicFile::SearchWord(tagTANGO* t, uint8_t* out, uint32_t* outLen, int wide, const tagHYOKIMODE& mode,
                         int& status) {
  status = 0;
  if (t == nullptr || t->yomi == nullptr) {
    return SetError(DERR_ARG);
  }
  int r = SearchKey(t->yomi, 1);
  // Two failure values leave here: -1 when the reading could not be looked up, 0 when the search
  // inside its record failed. A reading without a record is a success with status 5.
  if (r < 0) return -1;
  if (r == 0) {
    status = 5;
    return 1;
  }
  int result = 0;
  if (!m_record.Cont().SearchWord(t, out, outLen, wide, mode, &result)) return 0;
  m_record.m_byAppInfo = m_record.Cont().GetAppInfo();
  status = result;
  return 1;
}

// ---- listing ----

void CDicFile::MakeLastYomi(uint8_t* reading) {
  if (reading == nullptr) return;
  uint32_t n = KeyLength(reading);
  if (n == 0) return;
  if (n > kMaxYomiLen) n = kMaxYomiLen;
  // A last code of 1 leaves the prefix itself: every longer reading that
  // starts with it sorts at or above the original.
  if (--reading[n - 1] == 0) return;
  // Every reading below the original one that shares the shortened prefix
  // sorts at or before the prefix followed by the largest reading bytes.
  while (n < kMaxYomiLen) reading[n++] = kLargestCode;
  reading[n] = 0;
}

uint32_t CDicFile::ListProgress() const {
  // The direction is read from the order of the two blocks, not from a flag. From block 10 to
  // block 30, being at 15 gives 5 * 100 / 20 = 25; from 30 to 10, being at 25 gives the same.
  const bool backward = m_dwListLast < m_dwListFirst;
  const uint32_t range = backward ? m_dwListFirst - m_dwListLast : m_dwListLast - m_dwListFirst;
  if (range == 0 || m_dwListBlock == kNoBlock) return 0;
  // Signed 64-bit values keep a block on the wrong side of the start from wrapping round to a huge
  // number; it counts as 0.
  int64_t done = backward ? int64_t(m_dwListFirst) - m_dwListBlock : int64_t(m_dwListBlock) - m_dwListFirst;
  if (done < 0) done = 0;
  int64_t p = done * 100 / range;
  return uint32_t(p > 100 ? 100 : p);
}

// Moves the listing one step. kListDelivered means m_record holds the next reading in range,
// kListNextBlock that only the block changed and the caller should call again, and kListEnd that
// nothing is left. The range is taken from pac at each call, while the place reached is kept in
// the object.
int CDicFile::GetListRecord(tagSRCHPAC* pac, uint32_t& flags, uint32_t* progress, int& status) {
  status = kListEnd;
  if (pac == nullptr || pac->search == nullptr || pac->search->start == nullptr || pac->search->end == nullptr) {
    return SetError(DERR_ARG);
  }
  if (!m_bLoaded) {
    return SetError(DERR_ARG);
  }
  const int backward = (flags & kListBackward) ? 1 : 0;
  const tagSEARCH& s = *pac->search;
  const uint32_t blocks = m_blockInfo.GetBlockKosu();
  auto blockOf = [&](const uint8_t* r) -> uint32_t {
    int b = m_blockInfo.GetBlockNo(r);
    return b < 0 ? 0 : uint32_t(b);
  };
  auto finish = [&]() {
    status = kListEnd;
    if (progress) *progress = 100;
    return 1;
  };
  // A lost position also starts anew: WriteFailed sets m_dwListBlock to kNoBlock, as the blocks
  // may no longer be the same.
  if (pac->mode == 0 || m_dwListBlock == kNoBlock) {
    // A nonempty current reading overrides the end of the range at which the walk would otherwise
    // begin.
    const uint8_t* from = (s.current && s.current[0]) ? s.current : (backward ? s.end : s.start);
    if (KeyLength(from) > kMaxYomiLen) {
      return SetError(DERR_READINGLEN);
    }
    // Clearing the whole key first ends the shorter reading with a zero and leaves nothing of the
    // previous one behind it.
    std::memset(m_byListKey, 0, sizeof m_byListKey);
    std::memcpy(m_byListKey, from, KeyLength(from));
    int b = m_blockInfo.GetBlockNo(from);
    if (b < 0) {
      // Before the first block: forwards the walk starts there, backwards nothing is left.
      if (backward) {
        m_dwListBlock = kNoBlock;
        return finish();
      }
      b = 0;
    }
    m_dwListFirst = uint32_t(b);
    m_dwListLast = backward ? blockOf(s.start) : blockOf(s.end);
    // A range whose ends are the wrong way round shrinks to the first block, so ListProgress never
    // takes the walk for one in the other direction.
    if (backward ? m_dwListLast > m_dwListFirst : m_dwListLast < m_dwListFirst) m_dwListLast = m_dwListFirst;
    m_dwListBlock = uint32_t(b);
    // With the restart mark the block's walk begins at m_byListKey and includes it; without the
    // mark it goes on from the last reading handed out.
    m_bListRestart = 1;
  }
  if (m_dwListBlock >= blocks) return finish();
  // Look-ups between two calls may have put another block into m_block, so the listing's own is
  // held again each time.
  if (!ReadBlock(m_block, m_dwListBlock, 1)) return 0;
  if (progress) *progress = ListProgress();
  int r = m_block.GetListWord(m_byListKey, m_record, m_code, m_bListRestart, backward);
  m_bListRestart = 0;
  if (r < 0) return 0;
  if (r > 0) {
    // Both ends belong to the range. Only the far end is tested, as the walk began at the near
    // one.
    bool inRange = backward ? CompareKeys(m_byListKey, s.start) >= 0 : CompareKeys(m_byListKey, s.end) <= 0;
    if (!inRange) return finish();
    status = kListDelivered;
    return 1;
  }
  // The block is done: go on to the neighbour while it may hold readings in range.
  // The key between them is the upper block's first key: an empty one (read
  // as above every reading) is the closing entry's alone.
  const uint32_t upper = backward ? m_dwListBlock : m_dwListBlock + 1;
  uint8_t first[kBlockKeySize + 1];
  if (upper == 0 || upper >= blocks || !m_blockInfo.GetBlockIndex(upper, first)) return finish();
  if (m_blockInfo.GetEntries()[upper].byKey[0] == 0) return SetError(DERR_NOTDIC);
  // Backwards, a block whose first key is already at or below the start leaves only readings under
  // the start before it. Forwards, a key equal to the end is still in range.
  if (backward ? CompareKeys(first, s.start) <= 0 : CompareKeys(first, s.end) > 0) return finish();
  uint8_t next[sizeof m_byListKey] = {};
  std::memcpy(next, first, KeyLength(first));
  if (backward) MakeLastYomi(next);
  // The listing goes on from the new key, that key included: it must lie
  // beyond every reading handed out, or words would come again and members
  // of a set would be merged out of order. A key that does not is damage.
  const int c = CompareKeys(next, m_byListKey);
  if (backward ? c >= 0 : c <= 0) return SetError(DERR_NOTDIC);
  m_dwListBlock = backward ? m_dwListBlock - 1 : upper;
  std::memcpy(m_byListKey, next, sizeof m_byListKey);
  m_bListRestart = 1;
  if (progress) *progress = ListProgress();
  status = kListNextBlock;
  return 1;
}

// Adds one row for each selected part of speech of the entry, so one word can appear several times
// with different numbers.
int CDicFile::AddListEntries(const CTangoInfoEdit& e, const uint8_t* hinsiFilter, uint32_t flags,
                             const tagHYOKIMODE& mode, bool includeDeleted, bool withSysCmnt) {
  uint8_t yomi[kKeySize];
  m_record.GetYomi(yomi);
  char16_t hyoki[CTangoInfoEdit::kMaxHyoki + 1] = {};
  uint32_t okuri = 0;
  if (!e.GetHyoki(yomi, hyoki, mode, okuri)) return 0;
  tagTANGO t{yomi, hyoki, 0, e.GetTangoKind()};
  tagKGRINF kgr{};
  const bool hasKgr = (e.GetFlagB() & 0x08) && e.Kugiri() != nullptr && e.Kugiri()->GetKugiriInfo(&kgr);
  std::vector<uint8_t> catBuf;
  tagCATGET cat{};
  if (flags & kListCategory) {
    catBuf.assign(kListCatMax, 0);
    cat.buf = catBuf.data();
    cat.size = kListCatMax;
    // Category data that cannot be read leaves both lengths at 0; the word is still listed.
    if (!e.GetInfo(nullptr, &cat)) cat.sysLen = cat.userLen = 0;
  }
  const CDicHinsi& h = e.Hinsi();
  // The count and the getter below must agree on whether deleted numbers are included, or k would
  // run over the wrong set.
  const uint32_t n = h.GetHinsiCtr(includeDeleted ? 0 : 1);
  for (uint32_t k = 0; k < n; ++k) {
    int deleted = 0;
    uint32_t no = includeDeleted ? h.GetHinsiNoIncludingDeletedWord(k, deleted) : h.GetHinsiNo(k, 1);
    // Numbers beyond the request's mask are not selected.
    if (no == 0 || no > kHinsiMaskSize || hinsiFilter[no - 1] == 0) continue;
    const uint32_t cmntNo = n > 1 ? no : 0;
    uint32_t f = 0;
    if (e.IsCmntInfoExist(cmntNo)) f |= kListUserCmnt;
    if (withSysCmnt && e.IsSysCmntInfoExist(cmntNo)) f |= kListSysCmnt;
    if (hasKgr) f |= kListKugiri;
    t.hinsiNo = no;
    if (!m_pListImage->Add(&t, hasKgr ? &kgr : nullptr, (flags & kListCategory) ? &cat : nullptr, f, 0, 0))
      return 0;
  }
  return 1;
}

bool CDicFile::IsListed(const CDicContEdit& c, uint32_t i, const uint8_t* yomi, uint32_t flags,
                        const tagHYOKIMODE& mode) const {
  const CTangoInfoEdit& e = *c.GetTango(i);
  if (c.IsDeleted(uint16_t(i)) || (e.GetFlagA() & 0x40) || e.Hinsi().IsInvisible()) return false;
  if (mode.unify) {
    // An entry that the notation mode merges with a deleted earlier one goes with it.
    for (uint32_t j = 0; j < i; ++j)
      if (c.IsDeleted(uint16_t(j)) && e.CompareHyoki(yomi, *c.GetTango(j), mode)) return false;
  }
  const uint32_t ak = e.Hinsi().GetAutoKind();
  if ((flags & kListKugiriOnly) && (ak == 1 || ak == 2 || ak == 7) && !(e.GetFlagB() & 0x08)) return false;
  if ((flags & kListCategory) && !(e.GetFlagB() & 0x40)) return false;
  return true;
}

void CDicFile::FilterListImage(uint32_t flags, uint32_t* count) {
  // The low three bits of flags select word kinds: with flags 3, a word of kind 2 stays and one of
  // kind 4 goes. The comment test needs the row flags that AddListEntries worked out, so it comes
  // after the rows are made.
  m_pListImage->Filter([&](const char16_t*, uint32_t, uint32_t kind, uint32_t f) {
    if ((kind & (flags & 7)) == 0) return false;
    if ((flags & kListUserCmntOnly) && !(f & kListUserCmnt)) return false;
    return true;
  });
  // Rows may have gone, so reading starts again at the first one; the count is taken after the
  // filter for the same reason.
  m_dwListPos = 0;
  if (count) *count = m_pListImage->GetCount();
}

// Starts an empty list image keyed by the current record's reading (copied to yomi).
int CDicFile::BeginListImage(const uint8_t* hinsiFilter, uint8_t* yomi, int& status) {
  status = 0;
  if (hinsiFilter == nullptr) {
    return SetError(DERR_ARG);
  }
  if (!m_pListImage) m_pListImage = std::make_unique<CListTango>();
  // The image is reused from record to record, and rows of the previous reading must not mix with
  // the new ones.
  m_pListImage->Init();
  m_pListImage->SetKey(m_record.GetYomi(yomi));
  return 1;
}

int CDicFile::MakeListImage(const uint8_t* hinsiFilter, uint32_t& flags, uint32_t* count, const tagHYOKIMODE& mode,
                            int& status) {
  uint8_t yomi[kKeySize];
  if (!BeginListImage(hinsiFilter, yomi, status)) return 0;
  const CDicContEdit& c = m_record.Cont();
  for (uint32_t i = 0; i < c.GetCount(); ++i) {
    if (!IsListed(c, i, yomi, flags, mode)) continue;
    // Here deleted parts of speech are left out and system comments are flagged; the listing with
    // learnt words does the opposite in both.
    if (!AddListEntries(*c.GetTango(i), hinsiFilter, flags, mode, false, true)) return 0;
  }
  FilterListImage(flags, count);
  return 1;
}

int CDicFile::MakeListImageIncludingLearnWord(const uint8_t* hinsiFilter, uint32_t& flags, uint32_t* count,
                                              const tagHYOKIMODE& mode, int& status) {
  uint8_t yomi[kKeySize];
  if (!BeginListImage(hinsiFilter, yomi, status)) return 0;
  const CDicContEdit& c = m_record.Cont();
  // Entries in line-up order; without a line-up, in stored order.
  std::vector<uint32_t> order;
  if (const CLineupInfo* l = c.GetLineup()) {
    // The low ten bits of a line-up item are the entry's index: 0x8003 gives 3.
    for (uint32_t p = 0; p < l->GetCount(); ++p) order.push_back(l->Get(p) & 0x3FF);
  } else {
    for (uint32_t i = 0; i < c.GetCount(); ++i) order.push_back(i);
  }
  for (uint32_t i : order) {
    // A line-up can name an index that has no entry. The null test must come first, since IsListed
    // uses the entry at once.
    if (c.GetTango(i) == nullptr || !IsListed(c, i, yomi, flags, mode)) continue;
    if (!AddListEntries(*c.GetTango(i), hinsiFilter, flags, mode, true, false)) return 0;
  }
  FilterListImage(flags, count);
  return 1;
}

int CDicFile::GetListTango(tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, int& status) {
  status = kListExhausted;
  // The position moves only on delivery, so asking again after the last row keeps giving
  // kListExhausted.
  if (!m_pListImage || !m_pListImage->GetAt(m_dwListPos, t, kgr, flags)) return 1;
  ++m_dwListPos;
  status = kListDelivered;
  return 1;
}

int CDicFile::GetListKyoki(tagTANGO* t, tagCATGET* cat, int& status) {
  status = kListExhausted;
  if (!m_pListImage || !m_pListImage->GetAt(m_dwListPos, t, cat)) return 1;
  ++m_dwListPos;
  status = kListDelivered;
  return 1;
}

int CDicFile::GetListTangoInfo(tagTANGO* t, tagKGRINF* kgr, tagCATGET* cat, uint32_t& flags, int& status) {
  status = kListExhausted;
  if (!m_pListImage || !m_pListImage->GetAt(m_dwListPos, t, kgr, flags)) return 1;
  // A second read of the same row, with no word wanted, adds the category data; it has to come
  // before the position moves on.
  if (cat) m_pListImage->GetAt(m_dwListPos, nullptr, cat);
  ++m_dwListPos;
  status = kListDelivered;
  return 1;
}

int CDicFile::Search(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, uint32_t* count,
                     uint32_t* progress, const tagHYOKIMODE& mode, int& status) {
  if (pac == nullptr) {
    return SetError(DERR_ARG);
  }
  if (pac->mode == 2) {
    if (progress) *progress = ListProgress();
    return GetListTango(t, kgr, flags, status);
  }
  if (!GetListRecord(pac, flags, progress, status)) return 0;
  if (status != kListDelivered) return 1;
  int st = 0;
  if (!MakeListImage(pac->hinsiMask, flags, count, mode, st)) return 0;
  // When the filter left no row this gives kListExhausted, and the caller goes on to the next
  // record as it would after the last word.
  return GetListTango(t, kgr, flags, status);
}

int CDicFile::SearchIncludingLearnWord(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, tagCATGET* cat,
                                       uint32_t& flags, uint32_t* count, uint32_t* progress,
                                       const tagHYOKIMODE& mode, int& status) {
  if (pac == nullptr) {
    return SetError(DERR_ARG);
  }
  if (pac->mode == 2) {
    if (progress) *progress = ListProgress();
    return GetListTangoInfo(t, kgr, cat, flags, status);
  }
  if (!GetListRecord(pac, flags, progress, status)) return 0;
  if (status != kListDelivered) return 1;
  int st = 0;
  if (!MakeListImageIncludingLearnWord(pac->hinsiMask, flags, count, mode, st)) return 0;
  return GetListTangoInfo(t, kgr, cat, flags, status);
}

int CDicFile::GetYoureiCmntData(tagYOUREICMNTGET* out, uint32_t number, uint32_t nth) {
  // The table is read at the first request and kept. If the read or the set-up fails it stays
  // unready, and the next call tries again.
  if (!m_yourei.IsReady()) {
    const tagDICTABLE& d = m_dicHeader.m_table[7];
    // The size comes from the file's header, so it is held to the limit before memory of that size
    // is taken.
    if (!m_bLoaded || d.dwSize == 0 || d.dwSize > kMaxTableSize) {
      return SetError(DERR_NOTDIC);
    }
    std::vector<uint8_t> buf(d.dwSize);
    if (!m_edit.ReadAt(d.dwOffset, buf.data(), d.dwSize)) return 0;
    MemoryRight(buf.data(), d.dwSize);
    if (!m_yourei.InitYoureiCmntData(buf.data(), d.dwSize)) return 0;
  }
  return m_yourei.GetYoureiCmntData(out, number, nth);
}

QIRO_ENGINE_NAMESPACE_END
