// Learning tables of a version-10 user dictionary.
#include "records/v10records.h"

#include <algorithm>
#include <cstring>

#include "byteorder.h"

namespace v10 {

// ---- category co-occurrence buffer ------------------------------------------------

uint32_t CatStateToWState(const std::u16string& a, const std::u16string& b, uint32_t kind, bool check) {
  // Entries keep their two words sorted, so the state bits record the order they came in: 0xA0 for
  // a > b, 0x50 otherwise. Setting kind 1 sets both bits of its order, kind 2 the lower one: after
  // kind 2 with a > b the state is 0x20, and a check for kind 1 (0x80) fails.
  if (a > b) {
    if (check) return kind == 1 ? 0x80 : 0x20;
    return kind == 1 ? 0xA0 : kind == 2 ? 0x20 : 0;
  }
  if (check) return kind == 1 ? 0x40 : 0x10;
  return kind == 1 ? 0x50 : kind == 2 ? 0x10 : 0;
}

namespace {

using qiro::GetLE16;
using qiro::PutLE16;

// A table without its marker 'd' starts empty (and so changed).
bool Reset(std::vector<uint8_t>* b) {
  // Two bytes are the least a table can have, the marker and one more; the callers read and
  // subtract these two without testing.
  if (b->size() < 2) b->resize(2);
  if ((*b)[0] == 'd') return false;
  std::fill(b->begin(), b->end(), 0);
  (*b)[0] = 'd';
  return true;
}

}  // namespace

void CKyokiBuf::Load(std::vector<uint8_t> bytes) {
  b_ = std::move(bytes);
  changed_ = Reset(&b_);
}

// An entry is a 2-byte length, the smaller word, a zero unit, the larger word and a 2-byte state;
// "AB" and "C" give length 2*3 + 4 = 10. The words must come in sorted.
bool CKyokiBuf::Find(const std::u16string& lo, const std::u16string& hi, uint32_t* stateOff) const {
  const uint32_t want = uint32_t(2 * (lo.size() + hi.size()) + 4);
  for (uint32_t pos = 2; pos + 2 <= b_.size();) {
    const uint32_t len = GetLE16(&b_[pos]);
    // Length 0 marks the unused rest. A length past the end is an entry cut off when NewCatLrn
    // moved the table; the search ends at either.
    if (len == 0 || len > b_.size() - pos - 2) return false;
    const uint8_t* e = &b_[pos + 2];
    bool same = len == want;
    for (size_t i = 0; same && i < lo.size(); ++i) same = qiro::GetBE16(e + 2 * i) == lo[i];
    // The zero unit must sit right after lo, or words of the same total length but split elsewhere
    // could match.
    same = same && qiro::GetBE16(e + 2 * lo.size()) == 0;
    for (size_t i = 0; same && i < hi.size(); ++i) same = qiro::GetBE16(e + 2 * (lo.size() + 1 + i)) == hi[i];
    if (same) {
      *stateOff = pos + 2 + len - 2;
      return true;
    }
    pos += 2 + len;
  }
  return false;
}

bool CKyokiBuf::SearchCatLrn(const std::u16string& a, const std::u16string& b, uint32_t kind,
                             uint32_t* state) const {
  uint32_t off = 0;
  const bool found = Find(std::min(a, b), std::max(a, b), &off);
  // With state given, the caller gets the offset of the state bytes, 0 when not found, and kind is
  // not looked at.
  if (state) {
    *state = off;
    return found;
  }
  return found && (GetLE16(&b_[off]) & CatStateToWState(a, b, kind, true));
}

bool CKyokiBuf::SetBits(const std::u16string& a, const std::u16string& b, uint32_t bits) {
  uint32_t off = 0;
  if (!Find(std::min(a, b), std::max(a, b), &off)) return NewCatLrn(a, b, bits);
  b_[off] = uint8_t(b_[off] | bits);
  changed_ = true;
  return true;
}

bool CKyokiBuf::SetCatLrn(const std::u16string& a, const std::u16string& b, uint32_t kind) {
  const uint32_t bits = CatStateToWState(a, b, kind, false);
  // A kind other than 1 or 2 has no bits; the test keeps it from creating an entry with an empty
  // state.
  return bits != 0 && SetBits(a, b, bits);
}

bool CKyokiBuf::SetCatLrnAll(const std::u16string& a, const std::u16string& b) {
  return SetBits(a, b, 0xF0);
}

bool CKyokiBuf::ReviveCatLrn(const std::u16string& a, const std::u16string& b, uint32_t kind) {
  uint32_t off = 0;
  if (!Find(std::min(a, b), std::max(a, b), &off)) return false;
  // The entry stays, even when no bit is left: state 0xF0 with a < b and kind 1 loses 0x50 and
  // becomes 0xA0. True means the pair was found, not that a bit was set.
  b_[off] = uint8_t(b_[off] & ~CatStateToWState(a, b, kind, false));
  changed_ = true;
  return true;
}

bool CKyokiBuf::NewCatLrn(const std::u16string& a, const std::u16string& b, uint32_t state) {
  const std::u16string& lo = std::min(a, b);
  const std::u16string& hi = std::max(a, b);
  const uint32_t len = uint32_t(2 * (lo.size() + hi.size()) + 4), size = 2 + len;
  const uint32_t area = uint32_t(b_.size()) - 2;
  // The table must have been loaded, or area would wrap. Words of 1 and 2 units need size 12 and
  // so an area of at least 18.
  if (len > 0xFFFF || area < size + 6) return false;
  // New entries go to the front and the others move back, so the oldest fall off the end.
  std::memmove(&b_[2 + size], &b_[2], area - size);
  uint8_t* e = &b_[2];
  PutLE16(e, len);
  uint32_t p = 2;
  for (const std::u16string* w : {&lo, &hi}) {
    for (char16_t c : *w) {
      qiro::PutBE16(e + p, c);
      p += 2;
    }
    if (w == &lo) {
      qiro::PutBE16(e + p, 0);  // between the two words
      p += 2;
    }
  }
  PutLE16(e + p, state);
  changed_ = true;
  return true;
}

// ---- record-out ring -------------------------------------------------------------

void SetRecOutData(const tagRECOUT& r, uint8_t out[10]) {
  std::memset(out, 0, 10);
  out[0] = uint8_t(r.kind);
  out[1] = uint8_t(r.value);
  // Kind 5 fills four 2-byte fields, others two. The rest stays zero, which SearchRecOutPos needs
  // to compare all 10 bytes.
  const int fields = r.kind == 5 ? 4 : 2;
  for (int f = 0; f < fields; ++f) std::memcpy(out + 2 + 2 * f, r.field[f], 2);
}

void CRecoverBuf::Load(std::vector<uint8_t> bytes) {
  b_ = std::move(bytes);
  changed_ = Reset(&b_);
  // Slots of 10 bytes follow the two head bytes: a table of 1002 bytes has 100. The cap of 255
  // lets the next slot, at most 254, fit in byte 1.
  slots_ = std::min<uint32_t>(uint32_t(std::min<size_t>(b_.size(), 65535) - 2) / 10, 255);
  next_ = b_[1] < slots_ ? b_[1] : 0;
}

std::vector<uint8_t> CRecoverBuf::Save() const {
  std::vector<uint8_t> out = b_;
  out[1] = uint8_t(next_ > slots_ || next_ >= 255 ? 0 : next_);
  return out;
}

bool CRecoverBuf::SetRecOut(const tagRECOUT& r) {
  if (slots_ == 0) return false;
  SetRecOutData(r, &b_[2 + 10 * next_]);
  next_ = (next_ + 1) % slots_;
  changed_ = true;
  return true;
}

int32_t CRecoverBuf::SearchRecOutPos(const tagRECOUT& r) const {
  uint8_t want[10];
  SetRecOutData(r, want);
  auto at = [&](uint32_t s) { return std::memcmp(&b_[2 + 10 * s], want, 10) == 0; };
  // Goes back from the latest record, so the newest match wins. The slots from next_ up are older
  // and come after; a nonzero kind byte in the last slot shows that they were filled.
  for (uint32_t s = next_; s-- > 0;)
    if (at(s)) return int32_t(s);
  // The older half of the ring when it went round.
  if (slots_ && b_[2 + 10 * (slots_ - 1)] != 0) {
    for (uint32_t s = slots_; s-- > next_;)
      if (at(s)) return int32_t(s);
  }
  return -1;
}

bool CRecoverBuf::SearchRecOutRevive(const tagRECOUT& r) {
  const int32_t s = SearchRecOutPos(r);
  if (s < 0) return false;
  // Kind 255 stops the record from matching a search for its old kind. The slot keeps its place,
  // and being nonzero it still counts as filled.
  b_[2 + 10 * uint32_t(s)] = 255;
  changed_ = true;
  return true;
}

// ---- dependency learning table --------------------------------------------------

namespace {
// The stored table is a zero byte, the index, the count, head, tail and the ring, with the 2-byte
// numbers high byte first.
constexpr uint32_t kCountAt = 1 + 2 * CDicKakari::kIndex, kHeadAt = kCountAt + 2, kDataAt = kHeadAt + 4;
static_assert(kDataAt + CDicKakari::kRing == CDicKakari::kSize);
}  // namespace

bool CDicKakari::EntryAt(uint32_t off, uint32_t* len) const {
  if (off >= kRing) return false;
  *len = data_[off] & 0x7Fu;
  // An entry is a length byte with 0x80 as the killed mark, 6 bytes of data, the dependency byte
  // and the reading, hence at least 9 bytes. Killed entries pass this test too.
  return *len >= 9 && off + *len <= kRing;
}

void CDicKakari::Load(const std::vector<uint8_t>& b) {
  *this = CDicKakari();
  if (b.size() != kSize || b[0] != 0) return;
  const uint32_t count = qiro::GetBE16(&b[kCountAt]);
  const uint32_t head = qiro::GetBE16(&b[kHeadAt]), tail = qiro::GetBE16(&b[kHeadAt + 2]);
  if (count > kIndex || head > kRing || tail > kRing) return;
  std::copy(b.begin() + kDataAt, b.end(), data_.begin());
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t len = 0;
    index_[i] = uint16_t(qiro::GetBE16(&b[1 + 2 * i]));
    if (!EntryAt(index_[i], &len)) {  // an index into nothing: the table starts empty
      *this = CDicKakari();
      return;
    }
  }
  // Set after the index has been checked, so a table that does not hold together is left empty,
  // not half loaded.
  count_ = count;
  head_ = head;
  tail_ = tail;
}

std::vector<uint8_t> CDicKakari::Save() const {
  std::vector<uint8_t> b(kSize, 0);
  for (uint32_t i = 0; i < kIndex; ++i) qiro::PutBE16(&b[1 + 2 * i], index_[i]);
  qiro::PutBE16(&b[kCountAt], count_);
  qiro::PutBE16(&b[kHeadAt], head_);
  qiro::PutBE16(&b[kHeadAt + 2], tail_);
  std::copy(data_.begin(), data_.end(), b.begin() + kDataAt);
  return b;
}

// The probe against the entry at off: the reading byte by byte (a longer
// probe is greater), then the dependency byte.
int CDicKakari::Compare(uint32_t off, const std::string& yomi, uint8_t dep) const {
  uint32_t len = 0;
  // An entry that cannot be read counts as smaller than the probe, so the search goes on to its
  // right.
  if (!EntryAt(off, &len)) return 1;
  const uint32_t n = len - 8;
  for (uint32_t i = 0; i < n; ++i) {
    if (i >= yomi.size()) return -1;
    const uint8_t a = uint8_t(yomi[i]), b = data_[off + 8 + i];
    if (a != b) return a < b ? -1 : 1;
  }
  if (yomi.size() > n) return 1;
  return dep == data_[off + 7] ? 0 : dep < data_[off + 7] ? -1 : 1;
}

// On a miss *pos is the last index probed and the sign tells the side: below 0 the new key belongs
// at *pos, above 0 at *pos + 1. An empty index gives -1 and 0, so the first key goes to slot 0.
int CDicKakari::Search(const std::string& yomi, uint8_t dep, uint32_t* pos) const {
  *pos = 0;
  if (count_ == 0) return -1;
  int lo = 0, hi = int(count_) - 1, c = -1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    *pos = uint32_t(mid);
    c = Compare(index_[mid], yomi, dep);
    if (c == 0) return 0;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return c;
}

bool CDicKakari::GetKakariTango(const std::string& yomi, uint8_t dep, uint8_t pos6[6]) const {
  uint32_t pos = 0;
  if (Search(yomi, dep, &pos) != 0) return false;
  std::memcpy(pos6, &data_[index_[pos] + 1], 6);
  return true;
}

bool CDicKakari::Kill(uint32_t off) {
  uint32_t len = 0;
  // The used part is head_ up to tail_, or wraps past the ring's end when head_ is larger. Equal
  // values mean an empty ring.
  const bool inRing = head_ <= tail_ ? off >= head_ && off < tail_ : off >= head_ || off < tail_;
  if (!inRing || !EntryAt(off, &len)) return false;
  // The length stays readable under the mark, so walks from head_ can step over the entry. The
  // index is not touched; the caller has to mark its slot.
  data_[off] |= 0x80;
  if (off + len == tail_) tail_ = off;
  if (off == head_) head_ = off + len >= kRing ? 0 : off + len;
  return true;
}

// Killed entries at the head are passed; a killed entry of length 0 fills
// the rest of the ring.
bool CDicKakari::CheckRest(uint32_t size) {
  if (tail_ >= kRing) {
    // Wrapping to 0 with head_ at 0 would make the two equal, and a full ring would look empty.
    if (head_ == 0) return false;
    tail_ = 0;
  }
  while (head_ != tail_ && (data_[head_] & 0x80)) {
    const uint32_t len = data_[head_] & 0x7Fu;
    head_ = len == 0 || head_ + len >= kRing ? 0 : head_ + len;
  }
  if (head_ <= tail_) {
    if (tail_ + size < kRing) return true;
    data_[tail_] = 0x80;
    if (head_ == 0) return false;
    tail_ = 0;
  }
  // Strictly less for the same reason: with tail_ 60 and head_ 100, 39 bytes fit and 40 do not.
  return tail_ + size < head_;
}

bool CDicKakari::KillOldest() {
  uint32_t off = head_, len = 0;
  while (off != tail_ && (data_[off] & 0x80)) {
    const uint32_t l = data_[off] & 0x7Fu;
    off = l == 0 || off + l >= kRing ? 0 : off + l;
  }
  if (off == tail_ || !EntryAt(off, &len)) return false;
  const std::string yomi(reinterpret_cast<const char*>(&data_[off + 8]), len - 8);
  uint32_t pos = 0;
  // The index must lead back to this very entry; otherwise the slot to remove is unknown and
  // nothing is killed.
  if (Search(yomi, data_[off + 7], &pos) != 0 || index_[pos] != off) return false;
  head_ = off;
  if (!Kill(off)) return false;
  // The slot is noted, not removed: index positions, including the one LrnKakariTango already
  // found, must hold until it rebuilds the index.
  marks_.push_back(pos);
  return true;
}

bool CDicKakari::LrnKakariTango(const std::string& yomi, uint8_t dep, const uint8_t pos6[6]) {
  // With 1 to 32 reading bytes an entry takes 9 to 40, which fits the 7-bit length.
  if (yomi.empty() || yomi.size() > 32) return false;
  marks_.clear();
  uint32_t pos = 0;
  const int r = Search(yomi, dep, &pos);
  if (r == 0) {
    // A known key is replaced: its old entry is killed and its slot marked, so the full-index case
    // below needs no kill.
    Kill(index_[pos]);
    marks_.push_back(pos);
  } else if (count_ == kIndex && !KillOldest()) {
    return false;
  }
  const uint32_t size = 8 + uint32_t(yomi.size());
  // One kill may not free enough bytes in one piece, so the oldest entries go one after another
  // until the new one fits.
  while (!CheckRest(size))
    if (!KillOldest()) return false;
  // The index without the marked entries, a slot opened in key order.
  const uint32_t at = r > 0 ? pos + 1 : pos;
  std::vector<uint16_t> kept;
  uint32_t slot = 0;
  // Runs to count_ inclusive so that a slot can open at the very end. With 5 entries, slot 0
  // marked and at = 2, the new slot becomes 1, between old entries 1 and 2.
  for (uint32_t i = 0; i <= count_; ++i) {
    if (i == at) {
      slot = uint32_t(kept.size());
      kept.push_back(0);
    }
    if (i < count_ && std::find(marks_.begin(), marks_.end(), i) == marks_.end()) kept.push_back(index_[i]);
  }
  if (kept.size() > kIndex) return false;
  // CheckRest may have moved tail_ to 0, so the entry's offset is taken only now, just before it
  // is written there.
  kept[slot] = uint16_t(tail_);
  index_.fill(0);
  std::copy(kept.begin(), kept.end(), index_.begin());
  count_ = uint32_t(kept.size());
  data_[tail_] = uint8_t(size);
  std::memcpy(&data_[tail_ + 1], pos6, 6);
  data_[tail_ + 7] = dep;
  std::memcpy(&data_[tail_ + 8], yomi.data(), yomi.size());
  tail_ += size;
  marks_.clear();
  changed_ = true;
  return true;
}

bool CDicKakari::LrnKakariTango(const tagTANGO* word) {
  if (word == nullptr || word->yomi == nullptr) return false;
  CQiroDicHinsi h;
  uint8_t form[12];
  if (!h.SetHinsiNo(word->hinsi) || !h.GetHinsiNaka(form)) return false;
  // Stopping at 33 bytes is enough to let the other overload refuse a reading over 32. The word is
  // stored with dependency byte 0 and the second half of its 12-byte form.
  return LrnKakariTango(std::string(word->yomi, strnlen(word->yomi, 33)), 0, form + 6);
}

}  // namespace v10
