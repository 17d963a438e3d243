// Block table: rows, lookup and the writer's layout maintenance.
#include <cstring>
#include <string>
#include <utility>

#include "byteorder.h"
#include "storage/v10storage.h"

namespace v10 {

namespace {

// Byte comparison of a row's key (at most 16 bytes, an empty key as the single
// byte 253) with a reading.
int IndexCompare(const uint8_t* key, const std::string& yomi) {
  // The extra byte stays zero, and a key shorter than 16 bytes is already padded with zeros.
  uint8_t k[17] = {};
  std::memcpy(k, key, 16);
  if (k[0] == 0) k[0] = 253;
  for (uint32_t i = 0; i < 16; ++i) {
    // A reading that has ended counts as zero bytes, so key "AB" lies below reading "ABC" and
    // above reading "A".
    uint8_t y = i < yomi.size() ? uint8_t(yomi[i]) : 0;
    if (k[i] != y) return k[i] < y ? -1 : 1;
    if (k[i] == 0) return 0;
  }
  // All 16 bytes agree: a longer reading still counts as equal, because a key holds no more than
  // this.
  return 0;
}

// A row's key as the lookup compares it: its bytes up to the first zero, an
// empty key as the single byte 253.
std::string KeyText(const uint8_t* key) {
  const char* k = reinterpret_cast<const char*>(key);
  // A key of full length has no closing zero, so the search for one stops at 16.
  const size_t n = strnlen(k, 16);
  return n ? std::string(k, n) : std::string(1, char(253));
}

}  // namespace

bool CBlockInfo::Read(const uint8_t* p, uint32_t size, uint32_t count, uint32_t top,
                      uint32_t base) {
  if (uint64_t(count + 1) * kRowSize > size) return false;
  // Rows are built aside and moved in only after the order check, so a refused table leaves the
  // current one untouched. The extra row at index count is the closing row, which the key check
  // leaves out.
  std::vector<tagBLOCKTBL> rows(count + 1);
  for (uint32_t i = 0; i <= count; ++i) {
    const uint8_t* r = p + i * kRowSize;
    tagBLOCKTBL& t = rows[i];
    std::memcpy(t.key, r, 16);
    t.address = qiro::GetBE32(r + 16);
    t.bcSize = qiro::GetBE16(r + 20);
    t.linkSize = qiro::GetBE16(r + 22);
    t.tailSize = qiro::GetBE16(r + 24);
    t.gap = qiro::GetBE16(r + 26);
    // The link is signed: stored 0xFFFF reads back as -1, the end of the chain.
    t.next = int16_t(qiro::GetBE16(r + 28));
  }
  // Every writer keeps the blocks' keys in order (a split's key lies between
  // its neighbours'). Below its predecessor's, a key sends readings to a block
  // other than the one that holds them, while walks still meet them there.
  for (uint32_t i = 1; i < count; ++i)
    if (KeyText(rows[i].key) < KeyText(rows[i - 1].key)) return false;
  rows_ = std::move(rows);
  count_ = count;
  top_ = top;
  base_ = base;
  return true;
}

std::vector<uint8_t> CBlockInfo::Write() const {
  std::vector<uint8_t> out(rows_.size() * kRowSize, 0);
  for (size_t i = 0; i < rows_.size(); ++i) {
    uint8_t* r = out.data() + i * kRowSize;
    const tagBLOCKTBL& t = rows_[i];
    std::memcpy(r, t.key, 16);
    qiro::PutBE32(r + 16, t.address);
    qiro::PutBE16(r + 20, t.bcSize);
    qiro::PutBE16(r + 22, t.linkSize);
    qiro::PutBE16(r + 24, t.tailSize);
    qiro::PutBE16(r + 26, t.gap);
    qiro::PutBE16(r + 28, uint16_t(t.next));
  }
  return out;
}

void CBlockInfo::SetBlockKosu(uint32_t count) {
  // An unchanged count keeps the rows as they are; otherwise all of them are cleared and must be
  // filled again.
  if (count == count_ && rows_.size() == count + 1) return;
  count_ = count;
  rows_.assign(count + 1, {});
  if (top_ > count) top_ = 0;
}

// Finds the last block whose key is not above the reading. With keys "A", "K" and "S", reading "M"
// stops at "S" (row 2) and gives 1; a reading below the first key gives -1 and still returns true.
bool CBlockInfo::GetBlockNo(const std::string& yomi, int32_t* no) const {
  *no = -1;
  if (yomi.empty() || uint8_t(yomi[0]) < 33) {
    SetError(kErrReadingStart);
    return false;
  }
  uint32_t lo = 0, hi = count_;
  // Halving keeps row hi above the reading and row lo below it, apart from the untested ends,
  // until at most 10 rows remain for the linear scan. It relies on the key order checked in Read.
  while (hi - lo >= 11) {
    uint32_t mid = (lo + hi) / 2;
    int c = IndexCompare(rows_[mid].key, yomi);
    if (c == 0) {
      *no = int32_t(mid);
      return true;
    }
    (c < 0 ? lo : hi) = mid;
  }
  for (uint32_t i = lo; i < hi; ++i) {
    if (IndexCompare(rows_[i].key, yomi) > 0) {
      *no = int32_t(i) - 1;
      return true;
    }
  }
  *no = int32_t(hi) - 1;
  return true;
}

bool CBlockInfo::GetBlockInfo(const std::string& yomi, tagBLOCKTBL* row, int32_t* no) const {
  if (!GetBlockNo(yomi, no)) return false;
  return *no >= 0 && GetBlockInfo(uint32_t(*no), row);
}

bool CBlockInfo::GetBlockInfo(uint32_t n, tagBLOCKTBL* row) const {
  // Row count_ is allowed, so the closing row can be read as well.
  if (n > count_ || n >= rows_.size()) return false;
  *row = rows_[n];
  return true;
}

bool CBlockInfo::GetBlockIndex(uint32_t n, uint8_t key[17]) const {
  if (n >= rows_.size()) return false;
  std::memcpy(key, rows_[n].key, 16);
  key[16] = 0;
  if (key[0] == 0) key[0] = 253;
  return true;
}

bool CBlockInfo::SetBlockIndex(uint32_t n, const std::string& key) {
  // Key order is not checked here, but Read refuses a table whose keys go down, so the caller must
  // keep a new key between its neighbours'.
  if (n >= rows_.size() || key.size() > 16) return false;
  std::memset(rows_[n].key, 0, 16);
  std::memcpy(rows_[n].key, key.data(), key.size());
  return true;
}

namespace {

bool Fits16(uint32_t v) { return v <= 0xFFFF; }

}  // namespace

bool CBlockInfo::SetBlockAddress(uint32_t n, uint32_t a) {
  if (n >= rows_.size()) return false;
  rows_[n].address = a;
  return true;
}
bool CBlockInfo::SetBcSize(uint32_t n, uint32_t s) {
  if (n >= rows_.size() || s > kMaxBc) return false;
  rows_[n].bcSize = uint16_t(s);
  return true;
}
bool CBlockInfo::SetBtLinkSize(uint32_t n, uint32_t s) {
  if (n >= rows_.size() || s > kMaxLink) return false;
  rows_[n].linkSize = uint16_t(s);
  return true;
}
bool CBlockInfo::SetTailSize(uint32_t n, uint32_t s) {
  if (n >= rows_.size() || s > kMaxTail) return false;
  rows_[n].tailSize = uint16_t(s);
  return true;
}
bool CBlockInfo::SetGabSize(uint32_t n, uint32_t s) {
  if (n >= rows_.size() || !Fits16(s)) return false;
  rows_[n].gap = uint16_t(s);
  return true;
}
bool CBlockInfo::SetLinkNo(uint32_t n, int32_t next) {
  // A link may name the closing row, count_, or be -1 for the end of the chain.
  if (n >= rows_.size() || next < -1 || next > int32_t(count_)) return false;
  rows_[n].next = int16_t(next);
  return true;
}

// ---- layout maintenance -----------------------------------------------------

bool CBlockInfo::SetBlockInfo(const std::vector<std::string>& keys, uint32_t base) {
  if (keys.empty() || keys.size() > kMaxBlocks) return false;
  // All keys are checked before the first member changes, so a refusal leaves the table as it was.
  for (const std::string& k : keys)
    if (k.size() > 16) return false;
  count_ = uint32_t(keys.size());
  rows_.assign(count_ + 1, {});
  base_ = base;
  top_ = 0;
  for (uint32_t i = 0; i <= count_; ++i) {
    tagBLOCKTBL& r = rows_[i];
    // Blocks start 256 bytes apart, which each row fills with 12 used bytes and a gap of 244. The
    // closing row's address marks the end of the last gap.
    r.address = base + 256 * i;
    if (i == count_) {
      r.next = -1;
      break;
    }
    std::memcpy(r.key, keys[i].data(), keys[i].size());
    r.bcSize = 12;
    r.gap = 244;
    r.next = int16_t(i + 1);
  }
  return true;
}

uint32_t CBlockInfo::GetBlockSize(uint32_t n) const {
  const tagBLOCKTBL& r = rows_[n];
  return uint32_t(r.bcSize) + r.linkSize + r.tailSize;
}

uint32_t CBlockInfo::CalcGabSize(uint32_t n) const {
  // The gap is 101 to 356 bytes and ends on a multiple of 256. A block ending at 200 gets 356 - 44
  // = 312, so the next one starts at 512.
  return 356 - ((rows_[n].address + GetBlockSize(n) + 100) % 256);
}

uint32_t CBlockInfo::GetLastBlockNo() const {
  // Every row is looked at, the closing row of a full table included.
  for (uint32_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].next == -1) return i;
  return 0;
}

// Gives kNone both for the top block and for a row that no link reaches; Unlink tells the two
// apart. Passing count_ finds the last block before the closing row.
uint32_t CBlockInfo::GetPreBlockNo(uint32_t n) const {
  if (n == top_) return kNone;
  for (uint32_t i = 0; i < count_; ++i)
    if (rows_[i].next == int32_t(n)) return i;
  return kNone;
}

uint32_t CBlockInfo::GetAbsorbableNo(uint32_t n, uint32_t size) const {
  uint32_t best = kNone;
  // Along the chain, at most once per block even in a looping table.
  uint32_t i = top_;
  for (uint32_t steps = 0; i < count_ && steps < count_; ++steps, i = uint32_t(rows_[i].next)) {
    // Best fit: the smallest gap strictly larger than size wins, and the earlier block in the
    // chain wins a tie.
    if (i != n && rows_[i].gap > size && (best == kNone || rows_[i].gap < rows_[best].gap))
      best = i;
    if (rows_[i].next < 0) break;
  }
  return best;
}

// Tells whether the block can grow by size between its neighbours, using its own gap and the free
// space before it. For the top block that space runs from base_ and is recorded in no gap.
bool CBlockInfo::IsMixup(uint32_t n, uint32_t prev, uint32_t size) const {
  if (!Valid(n) || !PrevIs(n, prev)) return false;
  uint64_t room = rows_[n].gap;
  if (prev == kNone) {
    if (rows_[n].address < base_) return false;
    room += rows_[n].address - base_;
  } else {
    room += rows_[prev].gap;
  }
  return room >= size;
}

bool CBlockInfo::Mixup(uint32_t n, uint32_t prev, uint32_t size) {
  if (!IsMixup(n, prev, size)) return false;
  tagBLOCKTBL& r = rows_[n];
  uint32_t start = prev == kNone ? base_ : rows_[prev].address + GetBlockSize(prev);
  // The free space left after growth is split around the block. With gaps of 100 before and 50
  // after and a size of 30, the pool is 120, so 60 goes on each side and the following block stays
  // where it is. The row's size fields are not raised here; that is left to the caller.
  uint32_t pool = (prev == kNone ? r.address - base_ : rows_[prev].gap) + r.gap - size;
  uint32_t keep = pool / 2;
  // This is the larger half, so the check covers keep as well, and it comes before any row
  // changes.
  if (!Fits16(pool - keep)) return false;
  if (prev != kNone) rows_[prev].gap = uint16_t(keep);
  r.address = start + keep;
  r.gap = uint16_t(pool - keep);
  return true;
}

// Takes the block out of the chain but leaves its row, sizes included, in the table. The space
// goes to the block before it: gaps of 100 and 56 around a block of 200 become one gap of 356. For
// the top block, the space simply becomes room between base_ and the new top.
bool CBlockInfo::Unlink(uint32_t n) {
  uint32_t prev = GetPreBlockNo(n);
  if (prev == kNone) {
    if (n != top_) return false;
    top_ = uint32_t(rows_[n].next);
    return true;
  }
  uint32_t gap = rows_[prev].gap + GetBlockSize(n) + rows_[n].gap;
  if (!Fits16(gap)) return false;
  rows_[prev].gap = uint16_t(gap);
  rows_[prev].next = rows_[n].next;
  return true;
}

bool CBlockInfo::Absorb(uint32_t n, uint32_t prev, uint32_t target, uint32_t extra) {
  if (!Valid(n) || !PrevIs(n, prev) || target == n || (target != kNone && !Valid(target)))
    return false;
  // Unlink changes the table before the room is known to suffice, so every later refusal restores
  // this copy.
  const std::vector<tagBLOCKTBL> rows = rows_;
  const uint32_t top = top_;
  auto undo = [&] {
    rows_ = rows;
    top_ = top;
    return false;
  };
  const uint64_t need = uint64_t(GetBlockSize(n)) + extra;
  // Unlinking first lets the block's own old space count as room when the target is its
  // predecessor.
  if (!Unlink(n)) return undo();
  tagBLOCKTBL& r = rows_[n];
  uint64_t room;
  uint32_t start;
  if (target == kNone) {
    // Before the top block (which may now be where n was).
    if (top_ > count_ || rows_[top_].address < base_) return undo();
    start = base_;
    room = rows_[top_].address - base_;
  } else {
    start = rows_[target].address + GetBlockSize(target);
    room = rows_[target].gap;
  }
  if (room < need) return undo();
  // With a room of 500 and a need of 300, 200 bytes stay free: 100 before the block and 100 after
  // it.
  const uint32_t free = uint32_t(room - need), keep = free / 2;
  if (!Fits16(free - keep)) return undo();
  r.address = start + keep;
  r.gap = uint16_t(free - keep);
  if (target == kNone) {
    r.next = int16_t(top_);
    top_ = n;
  } else {
    rows_[target].gap = uint16_t(keep);
    r.next = rows_[target].next;
    rows_[target].next = int16_t(n);
  }
  return true;
}

bool CBlockInfo::Move(uint32_t n, uint32_t prev, uint32_t extra) {
  if (!Valid(n) || !PrevIs(n, prev) || count_ < 2) return false;
  const std::vector<tagBLOCKTBL> rows = rows_;
  const uint32_t top = top_;
  if (!Unlink(n)) return false;
  // Looked up after Unlink, because the block being moved may itself have been the last one.
  const uint32_t last = GetPreBlockNo(count_);
  if (last == kNone) {
    rows_ = rows;
    top_ = top;
    return false;
  }
  tagBLOCKTBL& l = rows_[last];
  tagBLOCKTBL& r = rows_[n];
  // The last block keeps half of its gap, and the moved block starts right after that half.
  l.gap = uint16_t(l.gap / 2);
  r.address = l.address + GetBlockSize(last) + l.gap;
  r.next = int16_t(count_);
  l.next = int16_t(n);
  const uint32_t end = r.address + GetBlockSize(n) + extra;
  // The same rule as CalcGabSize, but with extra counted in, so the closing row lands on a
  // multiple of 256.
  r.gap = uint16_t(356 - ((end + 100) % 256));
  rows_[count_].address = end + r.gap;
  return true;
}

bool CBlockInfo::MoveTopBlock() {
  const uint32_t t = top_;
  if (!Valid(t)) return false;
  const uint32_t target = GetAbsorbableNo(t, GetBlockSize(t));
  // Reusing a gap is tried first because Move pushes the end outward. A failed Absorb has restored
  // the table, so Move starts from the same state.
  if (target != kNone && Absorb(t, kNone, target, 0)) return true;
  return Move(t, kNone, 0);
}

void CBlockInfo::CutLastGab() {
  const uint32_t last = GetPreBlockNo(count_);
  if (last == kNone || rows_[last].gap <= 512) return;
  rows_[last].gap = 512;
  // The closing row must follow the shortened gap, or its address would no longer match the end of
  // the last block's space.
  rows_[count_].address = rows_[last].address + GetBlockSize(last) + 512;
}

// Removes at most one block per call, so a caller wanting them all gone repeats until it returns
// false. Row 0 is never removed, nor is the top block or a row outside the chain, as neither has a
// predecessor.
bool CBlockInfo::DeleteNoUseBlock(int32_t* no) {
  for (uint32_t i = 1; i < count_; ++i) {
    const tagBLOCKTBL& r = rows_[i];
    if (r.linkSize != 0 || r.tailSize != 0 || GetPreBlockNo(i) == kNone) continue;
    if (!Unlink(i)) return false;
    rows_.erase(rows_.begin() + i);
    --count_;
    // Rows after the erased one moved down by one, so links above it follow: with row 3 gone, a
    // link to 5 becomes 4. The link that named the row itself was already redirected by Unlink.
    for (tagBLOCKTBL& x : rows_)
      if (x.next > int32_t(i)) --x.next;
    if (top_ > i) --top_;
    // A caller's number equal to the removed row becomes the row before it, where GetBlockNo now
    // sends those readings.
    if (no != nullptr && *no >= int32_t(i)) --*no;
    return true;
  }
  return false;
}

}  // namespace v10
