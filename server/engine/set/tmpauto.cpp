/*
 * Keeps recently learned words in one fixed block that is either private or shared memory. Records
 * lie in a ring in order of age, while a separate index, sorted by yomi, holds their ring offsets.
 * Learning builds a record, kills old ones until it fits, collects their index positions as marks,
 * and then removes those and opens the new slot in a single pass. Killing a record and dropping
 * its index entry therefore belong together. Lookups find the group of entries with an equal yomi
 * by binary search and go through it in index order.
 */
#include "set/tmpauto.h"

#include <cstring>
#include <new>
#include <string>

#include "port/dicerr.h"
#include "port/dplatform.h"
#include "records/hinsi.h"
#include "records/kgrinf.h"
#include "storage/charconv.h"
#include "storage/dicbytes.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// Low bit of a record's length byte. Lengths are rounded up to even, so the bit is free, and
// readers mask with 0xFE to get the length.
constexpr uint8_t kKilled = 0x01;
// Top bit of the yomi length byte; the length is at most 32 and leaves it free.
constexpr uint8_t kKakariMark = 0x80;
// Top bit of the packed flags byte. The seven bits below it tell which of bytes 12-18 are stored.
constexpr uint8_t kKugiriFollows = 0x80;
constexpr uint16_t kEndMark = 0xFFFF;
constexpr uint32_t kMaxRecord = 255;

// Stops at max even without a terminator. Callers pass one more than the length they allow, so a
// result equal to max means too long.
uint32_t Len8(const uint8_t* s, uint32_t max) {
  uint32_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

uint32_t Len16(const char16_t* s, uint32_t max) {
  uint32_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// Bytes 12-16 of two analysis parts of speech share a bit.
bool ShareBits(const uint8_t* a, const uint8_t* b) {
  for (int k = 12; k <= 16; ++k)
    if (a[k] & b[k]) return true;
  return false;
}

}  // namespace

// ---- the ring ----------------------------------------------------------------

uint16_t CTmpAutoData::Oldest() const { return LoadU16(m_pBlock + kTmpOffOldest); }
uint16_t CTmpAutoData::Next() const { return LoadU16(m_pBlock + kTmpOffNext); }
void CTmpAutoData::SetOldest(uint16_t v) { StoreU16(m_pBlock + kTmpOffOldest, v); }
void CTmpAutoData::SetNext(uint16_t v) { StoreU16(m_pBlock + kTmpOffNext, v); }

// Stores just the nonzero bytes among 12-18, then byte 7, and returns the size. With byte 12 = 3,
// byte 14 = 5 and the others 0, the flags are 0x40 | 0x10 = 0x50 and four bytes are written.
uint32_t CTmpAutoData::PackHinsi(uint8_t* out, const uint8_t* anl, bool withKugiri) {
  uint8_t flags = withKugiri ? kKugiriFollows : 0;
  uint32_t n = 1;
  for (int i = 0; i < 7; ++i) {
    if (anl[12 + i]) {
      flags |= uint8_t(0x40 >> i);
      out[n++] = anl[12 + i];
    }
  }
  out[0] = flags;
  out[n++] = anl[7];
  return n;
}

// Reverses PackHinsi and returns the number of bytes used, or 0 when the input ends too early.
// Bytes that are not stored come out as 0, and byte 7 always comes back with bit 0x10 set.
uint32_t CTmpAutoData::UnpackHinsi(const uint8_t* in, uint32_t avail, uint8_t* anl, bool* withKugiri) {
  std::memset(anl, 0, 19);
  if (avail < 2) return 0;
  const uint8_t flags = in[0];
  uint32_t n = 1;
  for (int i = 0; i < 7; ++i) {
    if (flags & (0x40 >> i)) {
      if (n >= avail) return 0;
      anl[12 + i] = in[n++];
    }
  }
  if (n >= avail) return 0;
  anl[7] = in[n++] | 0x10;
  if (withKugiri) *withKugiri = (flags & kKugiriFollows) != 0;
  return n;
}

// Lays out a record as length, yomi length, yomi, hyoki length in bytes, hyoki, big-endian time,
// packed part of speech and optional kugiri data. A 4-byte yomi, two hyoki units and one stored
// part-of-speech byte give 1 + 1 + 4 + 1 + 4 + 4 + 3 = 18 bytes. An empty yomi or an oversized
// field gives 0.
uint32_t CTmpAutoData::Create(uint8_t* out, const tagDICGET* g, const tagKGRINF* kgr) {
  if (g == nullptr || g->yomi == nullptr || g->hyoki == nullptr) return 0;
  const uint32_t r = Len8(g->yomi, 33);
  const uint32_t units = Len16(g->hyoki, 65);
  if (r == 0 || r > 32 || units > 64 || (kgr && kgr->yomiLen > CKugiriInfo::kMaxYomi)) return 0;
  uint8_t zero[19] = {};
  const uint8_t* anl = g->anl ? g->anl : zero;
  uint32_t n = 1;
  out[n++] = uint8_t(r);
  std::memcpy(out + n, g->yomi, r);
  n += r;
  out[n++] = uint8_t(units * 2);
  std::memcpy(out + n, g->hyoki, units * 2);
  n += units * 2;
  PutBE32(out + n, g->time);
  n += 4;
  n += PackHinsi(out + n, anl, kgr != nullptr);
  if (kgr) n += CKugiriInfo::SetAutoKugiriInfo(out + n, kgr);
  // Rounding up to even keeps the low bit of the length free for kKilled. The largest length that
  // fits in the byte is thus 254.
  const uint32_t len = (n + 1) & ~1u;
  if (len > kMaxRecord) return 0;
  if (len > n) out[n] = 0;
  out[0] = uint8_t(len);
  return len;
}

bool CTmpAutoData::IsRecord(uint32_t pos) const {
  if (pos + 2 > kTmpRingSize) return false;
  const uint8_t* p = Ring() + pos;
  const uint32_t len = p[0] & 0xFE, r = p[1] & 0x7F;
  // The yomi must fit before the hyoki length behind it may be read.
  if (len == 0 || pos + len > kTmpRingSize || r > 32 || 3 + r > len) return false;
  // The 7 covers three length bytes and the time; the 2 is the smallest packed part of speech,
  // flags and byte 7. Killed records pass too, since their bytes stay readable.
  return 7 + r + p[2 + r] + 2 <= len;
}

// Valid only for a position that IsRecord accepts. The four bytes just before the result are the
// time, which GetTimeInfo relies on.
uint32_t CTmpAutoData::HinsiOffset(uint32_t pos) const {
  const uint32_t r = GetYomiLen(pos);
  return pos + 7 + r + Ring()[pos + 2 + r];
}

uint32_t CTmpAutoData::GetHyokiLen(uint32_t pos) const {
  return IsRecord(pos) ? Ring()[pos + 2 + GetYomiLen(pos)] / 2 : 0;
}

// The terminator is written in any case, so a position without a record yields an empty string.
// The buffer needs room for one unit more than GetHyokiLen.
void CTmpAutoData::GetHyoki(uint32_t pos, char16_t* out) const {
  const uint32_t units = GetHyokiLen(pos);
  if (units) std::memcpy(out, Ring() + pos + 3 + GetYomiLen(pos), units * 2);
  out[units] = 0;
}

uint32_t CTmpAutoData::GetTimeInfo(uint32_t pos) const {
  return IsRecord(pos) ? GetBE32(Ring() + HinsiOffset(pos) - 4) : 0;
}

int CTmpAutoData::GetHinsi(uint32_t pos, uint8_t* anl, tagKGRINF* kgr) const {
  std::memset(anl, 0, 19);
  if (!IsRecord(pos)) return 0;
  const uint32_t at = HinsiOffset(pos), end = pos + (Ring()[pos] & 0xFE);
  bool withKugiri = false;
  const uint32_t n = UnpackHinsi(Ring() + at, end - at, anl, &withKugiri);
  if (n == 0) return 0;
  // Without kgr the stored kugiri data is passed over and the part of speech alone counts as
  // success.
  if (withKugiri && kgr) return CKugiriInfo::GetAutoKugiriInfo(Ring() + at + n, kgr, end - at - n);
  return 1;
}

void CTmpAutoData::GetKakari(uint32_t pos, uint8_t* seven) const {
  uint8_t anl[19];
  GetHinsi(pos, anl, nullptr);
  std::memcpy(seven, anl + 12, 7);
}

bool CTmpAutoData::IsKakariTgt(uint32_t pos, const uint8_t* seven) const {
  uint8_t mine[7];
  GetKakari(pos, mine);
  return std::memcmp(mine, seven, 7) == 0;
}

void CTmpAutoData::SetKakari(uint32_t pos, bool on) {
  if (!IsRecord(pos)) return;
  if (on)
    Ring()[pos + 1] |= kKakariMark;
  else
    Ring()[pos + 1] &= uint8_t(~kKakariMark);
}

// Gives the index its order: unsigned bytes, with a shorter yomi before a longer one that begins
// with it. The sign is that of the key against the record. A position without a record compares as
// an empty yomi.
int CTmpAutoData::CompareYomi(const uint8_t* key, uint32_t pos) const {
  const uint32_t r = IsRecord(pos) ? GetYomiLen(pos) : 0;
  const uint8_t* y = GetYomi(pos);
  const uint32_t k = Len8(key, 33);
  for (uint32_t i = 0; i < k && i < r; ++i)
    if (key[i] != y[i]) return key[i] < y[i] ? -1 : 1;
  return k == r ? 0 : k < r ? -1 : 1;
}

// Returns 0 for an equal yomi, -3 when the key is a proper beginning of the record's yomi, and -2
// otherwise.
int CTmpAutoData::CompareYomi2(const uint8_t* key, uint32_t pos) const {
  const uint32_t r = IsRecord(pos) ? GetYomiLen(pos) : 0;
  const uint32_t k = Len8(key, 33);
  if (k > r || std::memcmp(key, GetYomi(pos), k) != 0) return -2;
  return k == r ? 0 : -3;
}

// With oldest 300 and next 100 the ring has wrapped, and positions from 300 up or below 100 are
// live. Equal values mean an empty ring.
bool CTmpAutoData::IsLive(uint32_t pos) const {
  const uint32_t oldest = Oldest(), next = Next();
  if (oldest <= next) return oldest <= pos && pos < next;
  return (pos >= oldest && pos < kTmpRingSize) || pos < next;
}

// Checks only the end of the ring, not the oldest record, so CheckRest must have accepted the same
// size beforehand.
int CTmpAutoData::SetRecord(uint32_t size, const uint8_t* record) {
  const uint32_t next = Next();
  if (next + size > kTmpRingSize) return 0;
  std::memcpy(Ring() + next, record, size);
  SetNext(uint16_t(next + size));
  return 1;
}

// Sets the killed bit and gives space back at once only at either end of the ring. A record killed
// in the middle keeps its space until the oldest position reaches it. The caller has to remove the
// index entry.
int CTmpAutoData::Kill(uint32_t pos) {
  if (!IsLive(pos) || !IsRecord(pos) || (Ring()[pos] & kKilled)) return 0;
  const uint32_t len = Ring()[pos] & 0xFE;
  Ring()[pos] |= kKilled;
  // Both tests have to be made before either position moves.
  const bool last = pos + len == Next(), oldest = pos == Oldest();
  if (last && oldest) {
    // The only live record: the store is empty at pos.
    SetOldest(uint16_t(pos));
    SetNext(uint16_t(pos));
  } else if (last) {
    SetNext(uint16_t(pos));
  } else if (oldest) {
    const uint32_t o = pos + len;
    SetOldest(uint16_t(o >= kTmpRingSize ? 0 : o));
  }
  return 1;
}

int CTmpAutoData::KillOldest(uint32_t& pos) {
  uint32_t oldest = Oldest();
  // Killed records and the wrap filler at the oldest end are skipped.
  for (uint32_t steps = 0; oldest != Next() && steps < kTmpRingSize; ++steps) {
    if (oldest >= kTmpRingSize) {
      oldest = 0;
      continue;
    }
    const uint8_t b = Ring()[oldest];
    if (!(b & kKilled) || (b & 0xFE) == 0) break;
    oldest += b & 0xFE;
  }
  SetOldest(uint16_t(oldest >= kTmpRingSize ? 0 : oldest));
  if (Oldest() == Next()) return 0;
  // The position is handed back so the caller can find and mark the index entry of the killed
  // record.
  pos = Oldest();
  return Kill(pos);
}

// Returns 1 when a record of this size can be written at Next, moving Next to the front of the
// ring if the tail is too short. It first takes back killed records at the oldest end. On 0 the
// caller kills another record and asks again.
int CTmpAutoData::CheckRest(uint32_t size) {
  if (Next() >= kTmpRingSize) {
    // Next is at the ring's end and the oldest record still occupies the front, so there is
    // nowhere to wrap to.
    if (Oldest() == 0) return 0;
    SetNext(0);
  }
  uint32_t oldest = Oldest() >= kTmpRingSize ? 0 : Oldest();
  for (uint32_t steps = 0; oldest != Next() && steps < kTmpRingSize; ++steps) {
    const uint8_t b = Ring()[oldest];
    if (!(b & kKilled)) break;
    if ((b & 0xFE) == 0) {
      // A damaged ring: nothing behind this point can be trusted.
      oldest = Next();
      break;
    }
    oldest += b & 0xFE;
    if (oldest >= kTmpRingSize) oldest = 0;
  }
  SetOldest(uint16_t(oldest));
  const uint32_t next = Next();
  if (oldest <= next) {
    // The comparison is strict: with 40 bytes left, a 38-byte record fits and a 40-byte one wraps.
    if (next + size < kTmpRingSize) return 1;
    // The unused tail becomes a killed filler that the skipping loops step over. It is no longer
    // than the refused record, so its length fits in a byte.
    Ring()[next] = uint8_t((kTmpRingSize - next) | kKilled);
    if (oldest == 0) {
      // Setting Next to 0 would make it equal to the oldest position and the ring would read as
      // empty. It is parked at the ring's end until the front has been freed.
      SetNext(uint16_t(kTmpRingSize));
      return 0;
    }
    SetNext(0);
  }
  // Next must stay below the oldest position after the write, because equal positions mean empty.
  return Next() < oldest && Next() + size < oldest ? 1 : 0;
}

// ---- the index -----------------------------------------------------------------

CTmpAutoIndex::CTmpAutoIndex() = default;

CTmpAutoIndex::~CTmpAutoIndex() { delete[] m_pPrivate; }

// The index and its data object must work on the same block, so both are switched here. The data
// object is created once and pointed at the new block afterwards.
void CTmpAutoIndex::Attach(uint8_t* block) {
  m_pBlock = block;
  if (m_pData)
    m_pData->SetBlock(block);
  else
    m_pData = std::make_unique<CTmpAutoData>(block);
}

int CTmpAutoIndex::Init(int, const char*) {
  if (m_pBlock) return 1;
  m_pPrivate = new (std::nothrow) uint8_t[kTmpBlockSize]();
  if (m_pPrivate == nullptr) {
    return SetError(DERR_NOMEMORY);
  }
  Attach(m_pPrivate);
  Recovery();
  return 1;
}

uint32_t CTmpAutoIndex::GetCount() const {
  if (!m_pBlock) return 0;
  // The count is read from the block, which other processes may share, so it is cut to the index
  // size before it bounds a loop.
  const uint32_t n = LoadU16(m_pBlock + kTmpOffCount);
  return n > kTmpIndexMax ? kTmpIndexMax : n;
}
void CTmpAutoIndex::SetCount(uint32_t n) { StoreU16(m_pBlock + kTmpOffCount, uint16_t(n)); }
// The low 12 bits of an entry are the ring offset and the top four a small value kept for the
// yomi.
uint16_t CTmpAutoIndex::GetEntry(uint32_t i) const { return LoadU16(m_pBlock + kTmpOffIndex + 2 * i); }
void CTmpAutoIndex::SetEntry(uint32_t i, uint16_t v) { StoreU16(m_pBlock + kTmpOffIndex + 2 * i, v); }
uint32_t CTmpAutoIndex::GetMarkCount() const {
  if (!m_pBlock) return 0;
  const uint32_t n = LoadU16(m_pBlock + kTmpOffMarkCount);
  return n > kTmpMarkMax ? kTmpMarkMax : n;
}

// Empties the store by resetting counts and positions. The ring bytes stay, but no entry refers to
// them.
void CTmpAutoIndex::Recovery() {
  if (!m_pBlock) return;
  SetCount(0);
  m_pData->SetOldest(0);
  m_pData->SetNext(0);
  std::memset(m_pBlock + kTmpOffIndex, 0, 2 * kTmpIndexMax);
  InitMark();
  m_bWalk = 0;
}

void CTmpAutoIndex::InitMark() {
  if (!m_pBlock) return;
  StoreU16(m_pBlock + kTmpOffMarkCount, 0);
  StoreU16(m_pBlock + kTmpOffMarks, kEndMark);
}

// Keeps the marks in ascending order without duplicates, as the single pass in ReflectMark needs.
// Marking an entry twice succeeds, while a full list gives 0.
int CTmpAutoIndex::Mark(uint32_t entry) {
  const uint32_t n = GetMarkCount();
  uint8_t* marks = m_pBlock + kTmpOffMarks;
  uint32_t at = 0;
  while (at < n && LoadU16(marks + 2 * at) < entry) ++at;
  if (at < n && LoadU16(marks + 2 * at) == entry) return 1;
  if (n >= kTmpMarkMax) return 0;
  std::memmove(marks + 2 * (at + 1), marks + 2 * at, 2 * (n - at));
  StoreU16(marks + 2 * at, uint16_t(entry));
  // The end mark follows the last entry, so a full list takes one slot more than kTmpMarkMax.
  StoreU16(marks + 2 * (n + 1), kEndMark);
  StoreU16(m_pBlock + kTmpOffMarkCount, uint16_t(n + 1));
  return 1;
}

// Rebuilds the index without the marked entries and, if asked, with a zero slot at insertPos,
// counted in the old index. For entries a, b, c, d with mark 1 and insertPos 2, the result is a,
// 0, c, d and the return value is 1. It returns -1 when no slot was opened.
int CTmpAutoIndex::ReflectMark(int insertPos) {
  const uint32_t n = GetCount(), marks = GetMarkCount();
  const uint8_t* m = m_pBlock + kTmpOffMarks;
  // The new index is built aside because an inserted slot would overwrite an entry that has not
  // been read yet.
  uint16_t kept[kTmpIndexMax + 1];
  uint32_t k = 0, mi = 0;
  int at = -1;
  // The pass includes i == n so that a slot can be added behind the last entry.
  for (uint32_t i = 0; i <= n; ++i) {
    if (insertPos >= 0 && i == uint32_t(insertPos) && k < kTmpIndexMax) {
      at = int(k);
      kept[k++] = 0;
    }
    if (i == n) break;
    while (mi < marks && LoadU16(m + 2 * mi) < i) ++mi;
    if (mi < marks && LoadU16(m + 2 * mi) == i) continue;
    if (k < kTmpIndexMax) kept[k++] = GetEntry(i);
  }
  for (uint32_t i = 0; i < k; ++i) SetEntry(i, kept[i]);
  SetCount(k);
  InitMark();
  return at;
}

// Finds the first entry with this yomi. Without a match it returns -2, and pos is where such an
// entry would be inserted.
int CTmpAutoIndex::SearchYomiTop(const uint8_t* yomi, int& pos) const {
  uint32_t lo = 0, hi = GetCount();
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (m_pData->CompareYomi(yomi, Offset(mid)) > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  pos = int(lo);
  return lo < GetCount() && m_pData->CompareYomi(yomi, Offset(lo)) == 0 ? 0 : -2;
}

// Finds the last entry with this yomi. For yomi A, B, B, C and key B, the top search gives 1 and
// this one 2.
int CTmpAutoIndex::SearchYomiBotom(const uint8_t* yomi, int& pos) const {
  uint32_t lo = 0, hi = GetCount();
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (m_pData->CompareYomi(yomi, Offset(mid)) >= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  pos = int(lo) - 1;
  return lo > 0 && m_pData->CompareYomi(yomi, Offset(lo - 1)) == 0 ? 0 : -2;
}

// Finds the index entry that refers to a ring offset. It also works for a record just killed,
// since its yomi is still there.
int CTmpAutoIndex::SearchRecord(uint32_t pos) const {
  uint8_t key[33] = {};
  const uint32_t r = m_pData->GetYomiLen(pos);
  std::memcpy(key, m_pData->GetYomi(pos), r > 32 ? 32 : r);
  int last = 0;
  if (SearchYomiBotom(key, last) != 0) return -1;
  // LrnTangoAuto inserts at the top of a group, so older records are found sooner from the bottom.
  for (int i = last; i >= 0 && m_pData->CompareYomi(key, Offset(uint32_t(i))) == 0; --i)
    if (Offset(uint32_t(i)) == pos) return i;
  return -1;
}

// insertPos refers to the index as it is on entry; ReflectMark adjusts it for the entries removed
// on the way.
int CTmpAutoIndex::Modify(const tagDICGET* g, const tagKGRINF* kgr, int insertPos) {
  if (!m_pBlock) return 0;
  InitMark();
  uint8_t record[kMaxRecord + 1];
  const uint32_t size = CTmpAutoData::Create(record, g, kgr);
  if (size == 0) return 0;
  // Kill the oldest records until the new one fits in the ring and the index.
  while (!m_pData->CheckRest(size) || GetCount() - GetMarkCount() >= kTmpIndexMax) {
    uint32_t pos = 0;
    int entry = -1;
    // A record is killed only when its entry can still be marked for removal.
    if (GetMarkCount() >= kTmpMarkMax || !m_pData->KillOldest(pos) || (entry = SearchRecord(pos)) < 0 ||
        !Mark(uint32_t(entry))) {
      // Records killed so far are gone from the ring, so their entries have to leave the index
      // even though the new word is not stored.
      ReflectMark(-1);
      return 0;
    }
  }
  const int at = ReflectMark(insertPos);
  if (at < 0) return 0;
  // Read only after CheckRest, which may have moved Next to the front.
  const uint32_t offset = m_pData->Next();
  if (!m_pData->SetRecord(size, record)) {
    ReflectMark(-1);
    return 0;
  }
  // The top four bits are 0, so a new entry starts without a value.
  SetEntry(uint32_t(at), uint16_t(offset & 0x0FFF));
  return 1;
}

int CTmpAutoIndex::LrnTangoAuto(const tagDICGET* g, const tagKGRINF* kgr) {
  if (!m_pBlock || g == nullptr || !CheckKey(g->yomi) || !CheckWord(g->hyoki)) return 0;
  int pos = 0;
  // The result is ignored on purpose: pos is the right place whether or not the yomi is known, and
  // the newest word comes first in its group.
  SearchYomiTop(g->yomi, pos);
  Modify(g, kgr, pos);
  return 1;
}

int CTmpAutoIndex::LrnTangokan(const tagDICGET* g) {
  int pos = 0;
  if (!m_pBlock || g == nullptr || g->yomi == nullptr || SearchYomiTop(g->yomi, pos) != 0) return 0;
  // The value goes into the first entry of the group only. Value 3 and offset 0x120 give 0x3120.
  SetEntry(uint32_t(pos), uint16_t(((g->value & 0x0F) << 12) | Offset(uint32_t(pos))));
  return 1;
}

int CTmpAutoIndex::GetHinsiSum(tagDICGET* g) {
  if (!m_pBlock || g == nullptr || g->yomi == nullptr) return 0;
  if (g->anl) std::memset(g->anl, 0, 19);
  int pos = 0;
  if (SearchYomiTop(g->yomi, pos) != 0) {
    // A longer yomi beginning with the key would stand exactly at the insertion position, so one
    // comparison decides between status 2 and 0.
    g->status = uint32_t(pos) < GetCount() && m_pData->CompareYomi2(g->yomi, Offset(uint32_t(pos))) == -3 ? 2 : 0;
    return 1;
  }
  g->value = GetEntry(uint32_t(pos)) >> 12;
  for (uint32_t i = uint32_t(pos); i < GetCount() && m_pData->CompareYomi(g->yomi, Offset(i)) == 0; ++i) {
    uint8_t anl[19];
    m_pData->GetHinsi(Offset(i), anl, nullptr);
    if (g->anl)
      for (int k = 12; k < 19; ++k) g->anl[k] |= anl[k];
  }
  g->status = 1;
  return 1;
}

int CTmpAutoIndex::Walk(tagDICGET* g) {
  while (m_dwWalk < GetCount() && m_pData->CompareYomi(g->yomi, Offset(m_dwWalk)) == 0) {
    // The position moves on before the filters, so the next call resumes behind this entry whether
    // or not it is returned.
    const uint32_t off = Offset(m_dwWalk++);
    uint8_t anl[19];
    if (!m_pData->GetHinsi(off, anl, nullptr)) continue;
    // ShareBits reads bytes 12-16, so kakari must point to a full 19-byte part of speech here,
    // unlike in LrnKakari.
    if (g->kakari && !ShareBits(anl, g->kakari)) continue;
    if (g->anl) std::memcpy(g->anl, anl, 19);
    if (g->hyoki) m_pData->GetHyoki(off, g->hyoki);
    g->hyokiLen = m_pData->GetHyokiLen(off);
    g->time = m_pData->GetTimeInfo(off);
    g->koho = anl[4] | 0x10000u;
    g->status = 1;
    return 1;
  }
  m_bWalk = 0;
  g->status = 0;
  return 0;
}

int CTmpAutoIndex::GetTangoFirst(tagDICGET* g) {
  int pos = 0;
  m_bWalk = 0;
  if (!m_pBlock || g == nullptr || g->yomi == nullptr) return 0;
  if (SearchYomiTop(g->yomi, pos) != 0) {
    g->status = 0;
    return 0;
  }
  m_dwWalk = uint32_t(pos);
  m_bWalk = 1;
  return Walk(g);
}

// Continues from an index position, so g must carry the same yomi and the index must stay
// unchanged between the calls.
int CTmpAutoIndex::GetTangoNext(tagDICGET* g) {
  if (!m_bWalk || g == nullptr || g->yomi == nullptr) return 0;
  return Walk(g);
}

// Looks for a word by yomi, hyoki and part of speech. It returns 1 in every case; m_bFound tells
// whether a record matched.
int CTmpAutoIndex::GetTangoByHyokiNo(tagDICGET* g, tagKGRINF* kgr) {
  m_bFound = false;
  if (!m_pBlock || g == nullptr || g->yomi == nullptr || g->hyoki == nullptr || g->kakari == nullptr) return 1;
  uint8_t* want = g->kakari;  // the caller's 19-byte part of speech
  int pos = 0;
  if (SearchYomiTop(g->yomi, pos) == 0) {
    const std::u16string hyoki(g->hyoki, Len16(g->hyoki, 65));
    for (uint32_t i = uint32_t(pos); i < GetCount() && m_pData->CompareYomi(g->yomi, Offset(i)) == 0; ++i) {
      const uint32_t off = Offset(i);
      char16_t mine[65];
      m_pData->GetHyoki(off, mine);
      uint8_t anl[19];
      if (hyoki != mine || !m_pData->GetHinsi(off, anl, nullptr)) continue;
      bool all = true;
      // Every wanted bit must be present in the record: for 0x05, a record with 0x07 passes and
      // one with 0x04 does not.
      for (int k = 12; k <= 16; ++k) all = all && (anl[k] & want[k]) == want[k];
      if (!all) continue;
      // Cleared first so that a record without kugiri data leaves zeros.
      if (kgr) std::memset(kgr, 0, sizeof *kgr);
      m_pData->GetHinsi(off, anl, kgr);
      std::memcpy(want, anl, 19);
      if (g->anl) std::memcpy(g->anl, anl, 19);
      m_bFound = true;
      return 1;
    }
  }
  // Without a match the caller's part of speech is kept, apart from bytes 4-7, which take koho.
  StoreU32(want + 4, g->koho);
  if (g->anl) std::memcpy(g->anl, want, 19);
  return 1;
}

int CTmpAutoIndex::DeleteWordCore(const uint8_t* yomi, const char16_t* hyoki, const uint8_t* anl) {
  if (!m_pBlock || yomi == nullptr || hyoki == nullptr || anl == nullptr) return 0;
  InitMark();
  int pos = 0;
  if (SearchYomiTop(yomi, pos) != 0) return 0;
  // The value sits in the first entry, which may be deleted below. Copying it to the whole group
  // lets it survive in whichever entry becomes the first.
  const uint16_t value = GetEntry(uint32_t(pos)) & 0xF000;
  for (uint32_t i = uint32_t(pos); i < GetCount() && m_pData->CompareYomi(yomi, Offset(i)) == 0; ++i)
    SetEntry(i, uint16_t(value | Offset(i)));
  const std::u16string want(hyoki, Len16(hyoki, 65));
  int deleted = 0;
  // The marks hold 21 entries: delete in rounds until a round finds nothing.
  for (bool more = true; more;) {
    more = false;
    InitMark();
    if (SearchYomiTop(yomi, pos) != 0) break;
    for (uint32_t i = uint32_t(pos); i < GetCount() && m_pData->CompareYomi(yomi, Offset(i)) == 0; ++i) {
      const uint32_t off = Offset(i);
      char16_t mine[65];
      uint8_t its[19];
      m_pData->GetHyoki(off, mine);
      m_pData->GetHinsi(off, its, nullptr);
      if (want != mine || !ShareBits(its, anl)) continue;
      if (GetMarkCount() >= kTmpMarkMax) {
        more = true;
        break;
      }
      // The index names a record that the ring does not hold as live, so the two disagree and the
      // whole store is emptied.
      if (!m_pData->Kill(off)) {
        Recovery();
        return 0;
      }
      Mark(i);
      ++deleted;
    }
    // Removing the marked entries renumbers the index, which is why each round searches for the
    // yomi again.
    ReflectMark(-1);
  }
  return deleted ? 1 : 0;
}

int CTmpAutoIndex::DeleteTango(const tagTANGO* t) {
  if (t == nullptr) return 0;
  uint8_t anl[19];
  if (t->hinsiNo == kAnyHinsi) {
    // With all bits set, ShareBits accepts any record that has a bit in bytes 12-16.
    std::memset(anl, 0xFF, sizeof anl);
  } else {
    CDicHinsi h;
    h.SetHinsiNo(t->hinsiNo);
    h.GetHinsiAnl(anl, 0);
  }
  return DeleteWordCore(t->yomi, t->hyoki, anl);
}

int CTmpAutoIndex::GetKakari(tagDICGET* g) {
  if (!m_pBlock || g == nullptr || g->yomi == nullptr) return 0;
  g->status = 0;
  int pos = 0;
  if (SearchYomiTop(g->yomi, pos) != 0) return 1;
  for (uint32_t i = uint32_t(pos); i < GetCount() && m_pData->CompareYomi(g->yomi, Offset(i)) == 0; ++i) {
    if (!m_pData->IsKakari(Offset(i))) continue;
    // Copies seven bytes to the start of g->anl, not to offset 12.
    if (g->anl) m_pData->GetKakari(Offset(i), g->anl);
    g->status = 1;
    break;
  }
  return 1;
}

// Marks the records whose seven bytes equal g->kakari and clears the mark on the rest of the
// group, so an earlier choice does not linger. Returns 1 if at least one matched.
int CTmpAutoIndex::LrnKakari(const tagDICGET* g) {
  if (!m_pBlock || g == nullptr || g->yomi == nullptr || g->kakari == nullptr) return 0;
  int pos = 0;
  if (SearchYomiTop(g->yomi, pos) != 0) return 0;
  int marked = 0;
  for (uint32_t i = uint32_t(pos); i < GetCount() && m_pData->CompareYomi(g->yomi, Offset(i)) == 0; ++i) {
    const bool on = m_pData->IsKakariTgt(Offset(i), g->kakari);
    m_pData->SetKakari(Offset(i), on);
    marked |= on;
  }
  return marked;
}

int CTmpAutoIndex::LrnKakari(const tagTANGO* t) {
  if (t == nullptr) return 0;
  CDicHinsi h;
  uint8_t anl[19];
  h.SetHinsiNo(t->hinsiNo);
  h.GetHinsiAnl(anl, 0);
  tagDICGET g{};
  g.yomi = t->yomi;
  // LrnKakari compares the seven bytes 12-18, hence the offset.
  g.kakari = anl + 12;
  return LrnKakari(&g);
}

// ---- the shared store -------------------------------------------------------

CTmpAutoIndexShared::~CTmpAutoIndexShared() { Unmap(); }

void CTmpAutoIndexShared::Unmap() {
  if (!m_bMapped) return;
  // The attach count lives in the block itself and has to be lowered while it is still mapped. A
  // count of 0 is left alone so it cannot wrap around.
  const uint32_t attached = LoadU32(m_pShared + kTmpOffAttach);
  if (attached) StoreU32(m_pShared + kTmpOffAttach, attached - 1);
  UnmapSharedMem(m_hShared, m_pShared);
  m_bMapped = false;
  m_pShared = nullptr;
  m_hShared = nullptr;
}

int CTmpAutoIndexShared::Init(int, const char* name) {
  if (m_bMapped) return 1;
  void* mem = nullptr;
  if (!MapSharedMem(m_hShared, &mem, name, kTmpBlockSize) || mem == nullptr) {
    return SetError(DERR_NOMEMORY);
  }
  m_pShared = static_cast<uint8_t*>(mem);
  m_bMapped = true;
  StoreU32(m_pShared + kTmpOffAttach, LoadU32(m_pShared + kTmpOffAttach) + 1);
  // Recovery is not called here, so words already in the shared block are kept.
  Attach(m_pShared);
  return 1;
}

void CTmpAutoIndexShared::DisableSharedMemory() {
  if (!m_bMapped) return;
  uint8_t* copy = new (std::nothrow) uint8_t[kTmpBlockSize];
  if (copy == nullptr) return;  // keeps working on the shared block
  // The copy has to be made before Unmap, which clears m_pShared. Attach then moves the index from
  // the unmapped block to the copy.
  std::memcpy(copy, m_pShared, kTmpBlockSize);
  delete[] m_pPrivate;
  m_pPrivate = copy;
  Unmap();
  Attach(m_pPrivate);
}

int CTmpAuto::Init(int shared, int setNo, const char* name) {
  // The old store is released first, so a failed Init leaves no index behind. The new one is
  // stored only once its own Init has succeeded.
  m_pIndex.reset();
  std::unique_ptr<CTmpAutoIndex> index;
  if (shared)
    index.reset(new (std::nothrow) CTmpAutoIndexShared());
  else
    index.reset(new (std::nothrow) CTmpAutoIndex());
  if (!index) {
    return SetError(DERR_NOMEMORY);
  }
  if (!index->Init(setNo, name)) return 0;
  m_pIndex = std::move(index);
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
