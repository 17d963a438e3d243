// Version-10 dictionaries: the codecs of what a record holds (parts of
// speech, word entries, comments, record contents) and the reading
// conversions they use.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "byteorder.h"
#include "records/v10records.h"

namespace v10 {

// ---- parts of speech -------------------------------------------------------------

namespace {

// Decodes the bytes of a record into word entries, and converts, compares and merges what they
// hold. CDicCont::Load walks the entries with CTangoInfo::Parse, which passes the sections on to
// CQiroDicHinsi, ParseExtended and the comment types; lengths are checked against the bytes left
// before a position moves on. Conversions between codes, numbers and the 12-byte analysis form
// share one row table scanned from the top, so row order decides which of several matching rows
// wins. Methods that add or remove a coded field also adjust size_, and a size_ of 0 means empty.
// MergeTango joins the same word from another dictionary into a decoded entry.
struct HinRow {
  uint8_t main, sub, no;
  uint8_t naka[3];   // analysis bytes 7..9
  uint8_t compare;   // how many of them a match compares
};
// Keep the row order. Mains 52 and 53 have the same analysis bytes, so such a form comes back as
// 52. Rows 67 and 68 compare byte 7 alone because their sub code puts further bits into bytes 8
// and 9; their extra rows cover byte 7 with 0x40 or 0x80 added.
constexpr HinRow kDicHinTbl[] = {
    {17, 0, 1, {0x80, 0, 0}, 3},     {18, 128, 2, {0x80, 0, 0}, 3},  {18, 64, 3, {0x80, 0, 0}, 3},
    {18, 32, 4, {0x80, 0, 0}, 3},    {18, 16, 5, {0x80, 0, 0}, 3},   {18, 8, 6, {0x80, 0, 0}, 3},
    {18, 4, 7, {0x80, 0, 0}, 3},     {18, 2, 8, {0x80, 0, 0}, 3},    {26, 0, 9, {0x40, 0, 0x20}, 3},
    {27, 0, 10, {0x80, 0, 0x10}, 3}, {28, 0, 11, {0x80, 2, 0}, 3},   {29, 0, 12, {0x40, 2, 0x20}, 3},
    {33, 0, 13, {0x20, 0, 0}, 3},    {49, 0, 14, {0, 0x80, 0}, 3},   {50, 0, 15, {0, 0x40, 0}, 3},
    {51, 0, 16, {0, 0x20, 0}, 3},    {52, 0, 17, {0, 0x10, 0}, 3},   {53, 0, 18, {0, 0x10, 0}, 3},
    {65, 0, 19, {2, 0, 0}, 3},       {66, 0, 20, {1, 0, 0}, 3},      {81, 2, 23, {0, 0, 0x80}, 3},
    {81, 3, 24, {0, 0, 0x80}, 3},    {81, 4, 25, {0, 0, 0x80}, 3},   {81, 5, 26, {0, 0, 0x80}, 3},
    {81, 6, 27, {0, 0, 0x80}, 3},    {81, 7, 28, {0, 0, 0x80}, 3},   {81, 8, 29, {0, 0, 0x80}, 3},
    {81, 9, 30, {0, 0, 0x80}, 3},    {81, 1, 31, {0, 0, 0x80}, 3},   {81, 10, 32, {0, 0, 0x80}, 3},
    {82, 0, 33, {0, 0, 0x40}, 3},    {83, 0, 34, {0, 0, 4}, 3},      {84, 0, 35, {0, 0, 0x20}, 3},
    {85, 0, 36, {0, 0, 0x10}, 3},    {97, 0, 37, {0, 0, 2}, 3},      {98, 0, 38, {0, 0, 1}, 3},
    {113, 0, 39, {0, 2, 0}, 3},      {114, 0, 40, {0, 1, 0}, 3},     {129, 0, 41, {0, 8, 0}, 3},
    {19, 0, 1, {0x80, 0, 0}, 3},     {20, 0, 1, {0x80, 0, 0}, 3},    {81, 11, 31, {0, 0, 0x80}, 3},
    {81, 12, 23, {0, 0, 0x80}, 3},   {81, 13, 30, {0, 0, 0x80}, 3},  {86, 0, 35, {0, 0, 8}, 3},
    {30, 0, 1, {0x80, 0x80, 0}, 3},  {67, 0, 21, {8, 0, 0}, 1},      {67, 0, 21, {0x48, 0, 0}, 1},
    {67, 0, 21, {0x88, 0, 0}, 1},    {68, 0, 22, {4, 0, 0}, 1},      {68, 0, 22, {0x44, 0, 0}, 1},
    {68, 0, 22, {0x84, 0, 0}, 1},
};
static_assert(std::size(kDicHinTbl) == 52);
// Sub code bit of main 18 and its number, from the highest bit down; GetHinsiNo returns the first
// one set.
constexpr uint8_t kKoyu[7][2] = {{0x80, 2}, {0x40, 3}, {0x20, 4}, {0x10, 5},
                                 {0x08, 6}, {0x04, 7}, {0x02, 8}};
// Suffix rows of verbs 67 and 68 (bits 4-7 of the sub code): count and numbers.
constexpr uint8_t kSetubi[16][4] = {
    {0, 0, 0, 0},    {1, 39, 0, 0},  {1, 36, 0, 0}, {2, 36, 39, 0}, {1, 35, 0, 0}, {2, 35, 39, 0},
    {2, 35, 36, 0},  {3, 35, 36, 39}, {1, 1, 0, 0}, {1, 11, 0, 0},  {1, 10, 0, 0}, {2, 10, 39, 0},
    {1, 9, 0, 0},    {1, 12, 0, 0},  {2, 9, 36, 0}, {2, 12, 36, 0}};

bool IsVerbWithSuffix(uint8_t main) { return main == 67 || main == 68; }

// Bytes of the coded form that flags A and B announce.
uint32_t CodedLength(uint8_t a, uint8_t b) {
  // A = 0x30 with B = 0x80 gives 3 + 1 + 2 + 4 = 10. Bits 0x80 and 0x40 of A tell the word kind
  // and add no bytes.
  return 3 + (a & 0x20 ? 1 : 0) + (a & 0x10 ? 2 : 0) + (a & 0x08 ? 2 : 0) + (a & 0x04 ? 1 : 0) +
         (a & 0x02 ? 2 : 0) + (a & 0x01 ? 1 : 0) + (b & 0x80 ? 4 : 0);
}

}  // namespace

bool ReadLength(const uint8_t* p, uint32_t avail, uint32_t* len, uint32_t* used) {
  if (avail < 1) return false;
  if (!(p[0] & 0x80)) {
    *len = p[0];
    *used = 1;
    return true;
  }
  // The low seven bits come first and the second byte counts in units of 128: 0x85 0x02 is 5 + 256
  // = 261. The largest value is 32767.
  if (avail < 2) return false;
  *len = (p[0] & 127u) + p[1] * 128u;
  *used = 2;
  return true;
}

// The object is cleared first and filled only after the fields and the counted items are known to
// fit, so a failure leaves it empty rather than half decoded.
bool CQiroDicHinsi::SetHinsiDic(const uint8_t* p, uint32_t size) {
  *this = CQiroDicHinsi();
  if (size < 3) return false;
  uint8_t a = p[0], b = p[1];
  const uint32_t n = CodedLength(a, b);
  if (n > size) return false;
  // Bits 0x40 and 0x20 each announce one item. The items are skipped and only their total size is
  // kept, so that CodedSize leads the caller past them.
  uint32_t items = (b & 0x20) ? ((b & 0x40) ? 2 : 1) : ((b & 0x40) ? 1 : 0);
  uint32_t pos = n;
  for (uint32_t i = 0; i < items; ++i) {
    uint32_t len = 0, used = 0;
    // ReadLength must come first: once it succeeds, used is at most size - pos and the unsigned
    // subtraction cannot wrap.
    if (!ReadLength(p + pos, size - pos, &len, &used) || len > size - pos - used) return false;
    pos += used + len;
  }
  flagA_ = a;
  flagB_ = b;
  main_ = p[2];
  uint32_t f = 3;
  EachField(*this, [&](uint8_t bit, uint8_t* to, uint32_t count) {
    if (!(a & bit)) return;
    for (uint32_t i = 0; i < count; ++i) to[i] = p[f++];
  });
  // The cursor now stands behind the last optional field present, and n already counted these four
  // bytes.
  if (b & 0x80) time_ = qiro::GetBE32(p + f);
  size_ = n;
  items_ = pos - n;
  return true;
}

void CQiroDicHinsi::DelTimeInfo() {
  // Only a stamp that is present takes bytes away, so a second call does not shrink the size
  // again.
  if (flagB_ & 0x80) size_ -= 4;
  flagB_ &= 0x7F;
  time_ = 0;
}

uint32_t CQiroDicHinsi::GetHinsiDic(uint8_t* out, uint32_t size) const {
  if (!size_ || size_ > size) return 0;
  uint32_t f = 0;
  out[f++] = flagA_;
  out[f++] = flagB_;
  out[f++] = main_;
  EachField(*this, [&](uint8_t bit, const uint8_t* from, uint32_t count) {
    if (flagA_ & bit) f = uint32_t(std::copy_n(from, count, out + f) - out);
  });
  if (flagB_ & 0x80) {
    qiro::PutBE32(out + f, time_);
    f += 4;
  }
  return f;
}

uint32_t CQiroDicHinsi::GetLenSub() const {
  return size_ ? 3 + (flagA_ & 1) + (flagA_ & 0x20 ? 1 : 0) : 0;
}

uint32_t CQiroDicHinsi::GetHinsiDicSub(uint8_t* out, uint32_t size) const {
  const uint32_t n = GetLenSub();
  if (n == 0 || n > size) return 0;
  uint32_t f = 0;
  // The mask keeps the word kind and the bits of the sub code and automatic kind. Bits of fields
  // left out must go, or a reader would expect their bytes; the zero flag B likewise announces no
  // time or items.
  out[f++] = flagA_ & 0xE1;
  out[f++] = 0;
  out[f++] = main_;
  if (flagA_ & 0x20) out[f++] = sub_;
  if (flagA_ & 0x01) out[f++] = autoKind_;
  return f;
}

// Where several rows share a number the first one wins: 1 gives main 17 although 19, 20 and 30
// carry it too, and 31 gives main 81 with sub 1, not 11.
bool CQiroDicHinsi::SetHinsiNo(uint32_t no) {
  for (auto& r : kDicHinTbl) {
    if (r.no != no) continue;
    *this = CQiroDicHinsi();
    main_ = r.main;
    sub_ = r.sub;
    flagA_ = r.sub ? 0x20 : 0;
    size_ = CodedLength(flagA_, flagB_);
    return true;
  }
  return false;
}

bool CQiroDicHinsi::SetHinsiNaka(const uint8_t form[12]) {
  const HinRow* row = nullptr;
  for (auto& r : kDicHinTbl) {
    // The first matching row ends the scan, so rows sharing their bytes 7-9 have to be told apart
    // by other bytes below.
    if (std::equal(r.naka, r.naka + r.compare, form + 7)) {
      row = &r;
      break;
    }
  }
  if (row == nullptr) return false;
  uint8_t main = row->main, sub = 0;
  // Mains 17 and 18 look alike in bytes 7-9 and the scan stops at 17; class bits in byte 6 make it
  // an 18 and become its sub code.
  if (main == 17 && form[6]) {
    main = 18;
    sub = form[6];
  } else if (main == 81) {
    // Looks for the conjugation row whose pattern equals bytes 10 and 11: 0x20, 0 is row 3. Both
    // bytes must match exactly, so a form with two rows' bits set is refused.
    for (uint32_t k = 1; k <= 13 && !sub; ++k) {
      uint8_t p[2];
      GodanPattern(k, p);
      if (p[0] == form[10] && p[1] == form[11]) sub = uint8_t(k);
    }
    if (!sub) return false;
  } else if (IsVerbWithSuffix(main)) {
    // Reverses the spreading done in GetHinsiNaka. Byte 3 = 0x02, byte 7 = 0x48 and byte 9 = 0x20
    // with byte 8 zero give 0x02 + 0x80 + 0x40 = 0xC2. Either of the top bits of byte 7, or of the
    // low bits of byte 8, sets the same sub bit, so a round trip may change which one is set.
    sub = uint8_t((form[3] & 0x0E) | (form[7] & 0xC0 ? 0x80 : 0) | (form[9] & 0x20 ? 0x40 : 0) |
                  (form[9] & 0x10 ? 0x20 : 0) | (form[8] & 0x03 ? 0x10 : 0));
  }
  *this = CQiroDicHinsi();
  main_ = main;
  sub_ = sub;
  if (sub) flagA_ |= 0x20;
  if (form[0] || form[1]) {
    flagA_ |= 0x10;
    pair1_[0] = form[0];
    pair1_[1] = form[1];
  }
  // The analysis form has room for the first byte of this pair only; the second stays 0.
  if (form[2]) {
    flagA_ |= 0x08;
    pair2_[0] = form[2];
  }
  // For main 81 byte 10 belongs to the conjugation pattern, already held by the sub code.
  if (form[10] && main != 81) {
    flagA_ |= 0x04;
    byte3_ = form[10];
  }
  if (form[4] & 7) {
    // Sets word kind 2 together with the presence bit of the automatic kind.
    flagA_ |= 0xC1;
    autoKind_ = form[4] & 7;
  }
  size_ = CodedLength(flagA_, flagB_);
  return true;
}

bool CQiroDicHinsi::ChgTimeInfo(uint32_t t) {
  if (!size_) return false;
  flagB_ |= 0x80;
  time_ = t;
  // Recomputed from the flags rather than raised by four, so replacing an existing stamp leaves
  // the size as it was.
  size_ = CodedLength(flagA_, flagB_);
  return true;
}

bool CQiroDicHinsi::ChgTangoKind(uint32_t kind) {
  if (!size_ || kind > 1) return false;
  // Kinds 0 and 1 carry no automatic kind, so its presence bit goes too and the coded form loses
  // that byte.
  flagA_ = uint8_t((flagA_ & ~0xC1) | (kind ? 0x80 : 0));
  autoKind_ = 0;
  size_ = CodedLength(flagA_, flagB_);
  return true;
}

bool CQiroDicHinsi::ChgTangoKind(uint32_t kind, uint32_t autoKind) {
  if (kind < 2) return ChgTangoKind(kind);
  return kind == 2 && ChgAutoKind(autoKind);
}

bool CQiroDicHinsi::ChgAutoKind(uint32_t k) {
  if (!size_ || k > 7) return false;
  flagA_ |= 0xC1;
  autoKind_ = uint8_t(k);
  size_ = CodedLength(flagA_, flagB_);
  return true;
}

bool GodanPattern(uint32_t row, uint8_t out[2]) {
  // Cleared before the range check, so a refused row leaves an all-zero pattern. Row 3 gives 0x20,
  // 0 and row 10 gives 0, 0x40.
  out[0] = out[1] = 0;
  if (row < 1 || row > 13) return false;
  // Rows 1..8 are bits 7..0 of the first byte, rows 9..13 bits 7..3 of the second.
  if (row <= 8) out[0] = uint8_t(0x80 >> (row - 1));
  else out[1] = uint8_t(0x80 >> (row - 9));
  return true;
}

bool CQiroDicHinsi::GetHinsiNaka(uint8_t out[12]) const {
  std::memset(out, 0, 12);
  if (!size_) return false;
  const HinRow* row = nullptr;
  for (auto& r : kDicHinTbl) {
    // The sub code matters only for main 81, where one without a row makes the conversion fail.
    // Mains 67 and 68 get their first row, to which the sub bits are added below.
    if (r.main == main_ && (main_ != 81 || r.sub == sub_)) {
      row = &r;
      break;
    }
  }
  if (row == nullptr) return false;
  out[0] = pair1_[0];
  out[1] = pair1_[1];
  out[2] = pair2_[0];
  if (IsVerbWithSuffix(main_)) out[3] = sub_ & 0x0E;
  out[4] = uint8_t(GetAutoKind());
  if (main_ == 18) out[6] = sub_;
  std::copy_n(row->naka, 3, out + 7);
  if (IsVerbWithSuffix(main_)) {
    if (sub_ & 0x80) out[7] |= 0x80;
    if (sub_ & 0x40) out[9] |= 0x20;
    if (sub_ & 0x20) out[9] |= 0x10;
    if (sub_ & 0x10) out[8] |= 0x02;
  }
  // Main 81 fills bytes 10 and 11 with its conjugation pattern; for the others byte 10 carries
  // byte3_.
  if (main_ == 81) return GodanPattern(sub_, out + 10);
  out[10] = byte3_;
  return true;
}

bool CQiroDicHinsi::Compare(const CQiroDicHinsi& o) const {
  // A word with a sub code never equals one without. Grammar pairs, word kind and time stamp take
  // no part.
  if (!size_ || !o.size_ || HasSub() != o.HasSub() || main_ != o.main_) return false;
  if (main_ == 18) return (sub_ & 0xFE) == (o.sub_ & 0xFE);
  if (main_ == 81) return sub_ == o.sub_;
  return true;
}

bool CQiroDicHinsi::IsIncluded(const CQiroDicHinsi& o) const {
  uint8_t a[12], b[12];
  if (!GetHinsiNaka(a) || !o.GetHinsiNaka(b)) return false;
  // Bit 0x80 of byte 9 marks main 81, where bytes 10 and 11 hold the conjugation row and must be
  // covered too. Elsewhere byte 10 is not part of the test.
  uint32_t last = (b[9] & 0x80) ? 11 : 9;
  // The test is one-way: class bits 0xC0 in byte 6 include 0x40 but not the reverse, and a main
  // 17, whose byte 6 is 0, is included in a main 18.
  for (uint32_t i = 6; i <= last; ++i)
    if ((a[i] & b[i]) != b[i]) return false;
  return true;
}

uint32_t CQiroDicHinsi::GetHinsiNo() const {
  if (!size_) return 0;
  if (main_ == 18 && HasSub()) {
    for (auto& k : kKoyu)
      if (sub_ & k[0]) return k[1];
    return 0;
  }
  // A row with sub code 0 stands for its main code whatever the sub code is.
  for (auto& r : kDicHinTbl)
    if (r.main == main_ && (r.sub == 0 || r.sub == sub_)) return r.no;
  return 0;
}

uint32_t CQiroDicHinsi::GetHinsiCnt() const {
  if (!size_) return 0;
  // Main 30 counts as two: its table number 1, and 14 from GetHinsiNoMulti.
  if (main_ == 30) return 2;
  if (main_ == 18 && HasSub()) {
    uint32_t c = 0;
    for (auto& k : kKoyu) c += (sub_ & k[0]) ? 1 : 0;
    return c;
  }
  // The verb itself plus its suffix numbers: sub code 0x30 picks row 3, giving 1 + 2 = 3.
  if (IsVerbWithSuffix(main_) && HasSub()) return 1u + kSetubi[sub_ >> 4][0];
  return 1;
}

uint32_t CQiroDicHinsi::GetHinsiNoMulti(uint32_t n) const {
  if (n == 0) return GetHinsiNo();
  if (!size_) return 0;
  if (main_ == 30) return n == 1 ? 14 : 0;
  if (main_ == 18 && HasSub()) {
    // n counts down on set bits only, so it picks the n-th set bit from 0: sub code 0x82 with n =
    // 1 gives number 8.
    for (auto& k : kKoyu)
      if ((sub_ & k[0]) && n-- == 0) return k[1];
    return 0;
  }
  if (IsVerbWithSuffix(main_) && HasSub() && n <= 3) {
    // Entry 0 of a row is its count, so n indexes the numbers directly: sub code 0x30 gives 36 for
    // n = 1, 39 for n = 2 and 0 for n = 3.
    const uint8_t* row = kSetubi[sub_ >> 4];
    return n <= row[0] ? row[n] : 0;
  }
  return 0;
}

uint32_t CQiroDicHinsi::GetTangoKind() const {
  if (!(flagA_ & 0x80)) return 0;
  return (flagA_ & 0x40) ? 2 : 1;
}

// ---- word entries ---------------------------------------------------------------

uint32_t CTangoInfo::Parse(const uint8_t* p, uint32_t avail) {
  *this = CTangoInfo();
  if (avail < 1) return 0;
  uint32_t pos = 1;
  // An entry of this single byte has no written form and no part of speech. It still takes a place
  // in the word list, so the indexes of later entries hold.
  if (p[0] == 255) {
    hyokiCode = kNoForm;
    return 1;
  }
  if (p[0] <= 1) {
    hyokiCode = p[0];
  } else {
    uint32_t len = p[0];
    // Odd byte lengths and forms over 64 units are damaged.
    if ((len & 1) || len / 2 > kMaxHyoki || len > avail - 1) return 0;
    for (uint32_t i = 0; i < len; i += 2) hyoki.push_back(char16_t(qiro::GetBE16(p + 1 + i)));
    hyokiCode = len;
    pos += len;
  }
  if (!hinsi.SetHinsiDic(p + pos, avail - pos)) return 0;
  // Includes the counted items SetHinsiDic skipped; without them the next length would be read
  // from the wrong place.
  pos += hinsi.CodedSize();
  uint8_t b = hinsi.FlagB();
  // Extended block, item B, registered and learned co-occurrence items: each
  // a length and its bytes.
  for (uint8_t bit : {0x08, 0x04, 0x02, 0x01}) {
    if (!(b & bit)) continue;
    uint32_t len = 0, used = 0;
    if (!ReadLength(p + pos, avail - pos, &len, &used) || len > avail - pos - used) return 0;
    const uint8_t* q = p + pos + used;
    if (bit == 0x08 && !ParseExtended(q, len)) return 0;
    if (bit == 0x04) itemB.assign(q, q + len);
    if (bit == 0x02 || bit == 0x01) {
      // Kept as one piece of data: flag byte, registered part, learned part.
      if (kyoki.empty()) kyoki.push_back(0);
      // Bit 0x02 is visited before 0x01, so the registered part precedes the learned one, as the
      // layout of this data demands.
      kyoki[0] |= bit == 0x02 ? 0x80 : 0x40;
      kyoki.insert(kyoki.end(), q, q + len);
    }
    pos += used + len;
  }
  return pos;
}

namespace {

// Segmentation information: a byte, then two segments of key (at most 32
// bytes), kind and 12 bytes; more bytes may follow.
bool ReadKugiri(const uint8_t* p, uint32_t size, tagKGRINF11* out) {
  *out = tagKGRINF11{};
  if (size < 1) return false;
  out->head = p[0];
  uint32_t pos = 1;
  for (auto& seg : out->seg) {
    if (pos >= size) return false;
    uint32_t n = p[pos++];
    // 13 is the kind byte plus the 12 information bytes. The key length is limited first, as it
    // governs the copy into seg.key.
    if (n > kMaxYomi || size - pos < n + 13) return false;
    seg.len = uint8_t(n);
    std::memcpy(seg.key, p + pos, n);
    pos += n;
    seg.kind = p[pos++];
    std::memcpy(seg.info, p + pos, 12);
    pos += 12;
  }
  return true;
}

}  // namespace

// The extended block: flags, then item A, segmentation, comments and five
// small items, each a length and its bytes, as the flags say.
bool CTangoInfo::ParseExtended(const uint8_t* p, uint32_t size) {
  if (size < 1) return false;
  extFlags = p[0];
  uint32_t pos = 1;
  // Items follow in the order of their flags from bit 7 down. The five small ones are only stepped
  // over; their bits stay in extFlags.
  for (uint8_t bit = 0x80; bit; bit >>= 1) {
    if (!(extFlags & bit)) continue;
    uint32_t len = 0, used = 0;
    if (!ReadLength(p + pos, size - pos, &len, &used) || len > size - pos - used) return false;
    const uint8_t* q = p + pos + used;
    if (bit == 0x80) itemA.assign(q, q + len);
    if (bit == 0x40 && !ReadKugiri(q, len, &kugiri)) return false;
    if (bit == 0x20 && !cmnt.SetCmntData(q, len)) return false;
    pos += used + len;
  }
  return true;
}

bool CTangoInfo::CompareHyokiHinsi(const CTangoInfo& o) const {
  // With code 0 or 1 the form is generated from the reading, so equal codes mean equal forms only
  // among entries of one reading.
  return hyokiCode == o.hyokiCode && (hyokiCode <= 1 || hyoki == o.hyoki) &&
         hinsi.Compare(o.hinsi);
}

bool CTangoInfo::Compare(const CTangoInfo& o) const {
  if (hyokiCode != o.hyokiCode || (hyokiCode > 1 && hyoki != o.hyoki)) return false;
  // With several parts of speech the test is not symmetric: this entry has to include the other.
  // An empty part of speech counts 0, takes the same branch and fails there.
  return hinsi.GetHinsiCnt() == 1 ? hinsi.Compare(o.hinsi) : hinsi.IsIncluded(o.hinsi);
}

bool CTangoInfo::MergeTango(const CTangoInfo& o, bool primary, bool user) {
  // An entry without a usable part of speech takes the other whole, less the co-occurrence data
  // unless it comes from the primary dictionary and less the time stamp unless from a user
  // dictionary.
  if (hinsi.Empty() || hinsi.GetHinsiNo() == 0) {
    *this = o;
    if (!primary) kyoki.clear();
    if (!user) hinsi.DelTimeInfo();
    return true;
  }
  if (!CompareHyokiHinsi(o)) return false;
  if (o.hinsi.FlagB() & 0x08) {
    // What this entry already has wins; an item is taken over only where its flag is missing here.
    if (!(extFlags & 0x80) && (o.extFlags & 0x80)) {
      itemA = o.itemA;
      extFlags |= 0x80;
    }
    if (!(extFlags & 0x40) && (o.extFlags & 0x40)) {
      kugiri = o.kugiri;
      extFlags |= 0x40;
    }
    if (cmnt.list.empty() && !o.cmnt.list.empty()) {
      cmnt = o.cmnt;
      extFlags |= 0x20;
    } else if (!o.cmnt.list.empty()) {
      // When this entry has several parts of speech and the other just one, the other's number
      // goes along, so that the comments added stay tied to that part of speech.
      uint32_t no = hinsi.GetHinsiCnt() > 1 && o.hinsi.GetHinsiCnt() == 1 ? o.hinsi.GetHinsiNo() : 0;
      cmnt.MergeCmnt(o.cmnt, no);
    }
    uint8_t b = hinsi.FlagB();
    // Flag B must announce the extended block exactly when item A, segmentation or comments are
    // present.
    hinsi.SetFlagB(uint8_t((extFlags & 0xE0) ? (b | 0x08) : (b & ~0x08)));
  }
  if (itemB.empty() && !o.itemB.empty()) {
    itemB = o.itemB;
    hinsi.SetFlagB(hinsi.FlagB() | 0x04);
  }
  if (primary) MergeKyoki(o);
  hinsi.SetKyusyu(false);
  if (o.okuriIndex) okuriIndex = o.okuriIndex;
  return true;
}

namespace {

// A title or body line: byte length (even, at most 128), big-endian UTF-16.
bool ReadText(const uint8_t* p, uint32_t size, uint32_t* pos, std::u16string* out) {
  if (*pos >= size) return false;
  uint32_t len = p[*pos];
  if ((len & 1) || len > 2 * kMaxHyoki || len > size - *pos - 1) return false;
  out->clear();
  for (uint32_t i = 0; i < len; i += 2) out->push_back(char16_t(qiro::GetBE16(p + *pos + 1 + i)));
  *pos += 1 + len;
  return true;
}

}  // namespace

bool CCmntData::SetCmntData(const uint8_t* p, uint32_t size) {
  if (size < 2) return false;
  kind = p[0];
  flags = p[1];
  uint32_t pos = 2;
  if (flags & 1) {
    if (pos >= size) return false;
    hinsi = p[pos++];
  }
  if ((flags & 2) && !ReadText(p, size, &pos, &title)) return false;
  if (flags & 0x10) {
    // Stops after five lines. Bytes left over do no harm, as the caller moves on by the comment's
    // own length.
    while (pos < size && lines.size() < 5) {
      std::u16string line;
      if (!ReadText(p, size, &pos, &line)) return false;
      lines.push_back(std::move(line));
    }
  }
  return true;
}

bool CCmntInfo::SetCmntData(const uint8_t* p, uint32_t size) {
  list.clear();
  // The count may be 0 to 5; fewer comments than announced are accepted when the bytes end early.
  if (size < 1 || p[0] >= 6) return false;
  uint32_t count = p[0], pos = 1;
  while (list.size() < count && pos < size) {
    uint32_t len = 0, used = 0;
    if (!ReadLength(p + pos, size - pos, &len, &used) || len > size - pos - used) return false;
    CCmntData c;
    if (!c.SetCmntData(p + pos + used, len)) return false;
    list.push_back(std::move(c));
    pos += used + len;
  }
  return true;
}

void CCmntInfo::GetCmntInfo(tagCMNTPAC* out, uint32_t number, uint16_t* pos, int* end) const {
  uint32_t seen = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const CCmntData& c = list[i];
    if (number != 0 && c.GetCmntHinsiNo() != number) continue;
    // With number 0 *pos is a place in the list, otherwise it counts only comments of that number.
    // A caller stepping through must therefore keep the same number between calls.
    if ((number == 0 ? i : seen++) < *pos) continue;
    // Advanced before the kind is checked, so comments of other kinds are passed for good. With
    // kinds 3 and 255 and *pos 0, the second is returned and *pos becomes 2.
    ++*pos;
    if (c.kind != 255) continue;
    std::memset(out, 0, sizeof *out);
    out->kind = c.kind;
    std::copy(c.title.begin(), c.title.end(), out->title);
    out->flags = (c.flags >> 5) & 1;
    out->lines = uint32_t(c.lines.size());
    for (size_t l = 0; l < c.lines.size(); ++l)
      std::copy(c.lines[l].begin(), c.lines[l].end(), out->line[l]);
    *end = 0;
    return;
  }
  *end = 1;
}

void CCmntData::SetHinsiInfo(uint32_t no) {
  if (no == 0) return;
  flags |= 1;
  hinsi = uint8_t(no);
}

bool CCmntData::IsSameCmntData(const CCmntData& o, uint32_t no) const {
  if (kind != o.kind) return false;
  // One-sided: a comment here without a number matches the other whatever number that one has.
  if (flags & 1) {
    uint32_t other = o.GetCmntHinsiNo() ? o.GetCmntHinsiNo() : no;
    if (hinsi != other) return false;
  }
  return !(flags & 2) || ((o.flags & 2) && title == o.title);
}

void CCmntData::MergeCmntData(const CCmntData& o) {
  for (auto& l : o.lines) {
    if (lines.size() >= 5) break;
    if (std::find(lines.begin(), lines.end(), l) == lines.end()) lines.push_back(l);
  }
  // The flag has to follow the lines, which may have come from the other comment alone.
  if (!lines.empty()) flags |= 0x10;
}

bool CCmntInfo::IsCmntDataExist(uint32_t number) const {
  for (auto& c : list)
    if (c.kind == 255 && c.GetCmntHinsiNo() == number) return true;
  return false;
}

void CCmntInfo::MergeCmnt(const CCmntInfo& o, uint32_t number) {
  // An empty list takes the other's comments as they are, without giving them the number.
  if (list.empty()) {
    list = o.list;
    return;
  }
  for (auto& c : o.list) {
    // Comments appended by earlier rounds are searched too, so repeated ones in the other list are
    // joined as well.
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const CCmntData& h) { return h.IsSameCmntData(c, number); });
    if (same != list.end()) {
      same->MergeCmntData(c);
    } else if (list.size() < kMaxMerged) {
      list.push_back(c);
      list.back().SetHinsiInfo(number);
    }
  }
}

std::u16string CTangoInfo::GetHyoki(const std::string& yomi) const {
  // An entry without a form also has a code above 1 and yields its empty string.
  if (hyokiCode > 1) return hyoki;
  return ConvertAsciiStrToUcs2Zen(yomi, hyokiCode == 1);
}

// Words decoded before a failure stay in the list, so the result has to be checked before they are
// used.
bool CDicCont::Load(const uint8_t* p, uint32_t size) {
  words.clear();
  lineup.clear();
  if (size < 2 || qiro::GetBE16(p) > size - 2) {
    SetError(kErrArg);
    return false;
  }
  uint32_t s = qiro::GetBE16(p), pos = 2, end = 2 + s;
  while (pos < end) {
    if (words.size() == kMaxEntries) {
      SetError(kErrArg);
      return false;
    }
    CTangoInfo t;
    // Bounded by the end of the word area, so a damaged entry cannot read on into the line-up
    // codes.
    uint32_t used = t.Parse(p + pos, end - pos);
    if (used == 0) {
      SetError(kErrArg);
      return false;
    }
    words.push_back(std::move(t));
    pos += used;
  }
  if (size >= end + 2) {
    uint32_t n = qiro::GetBE16(p + end);
    // A line-up that is too long or cut short is ignored and loading still succeeds, with an empty
    // line-up.
    if (n <= kMaxEntries && size - end - 2 >= 2 * n) {
      for (uint32_t i = 0; i < n; ++i) {
        uint16_t c = qiro::GetBE16(p + end + 2 + 2 * i);
        uint32_t slot = (c >> 10) & 15;
        // Code 0x0805 is dictionary 2, word 5. One code out of range discards the whole line-up;
        // bits 14 and 15 are kept unchecked.
        if ((c & 0x3FF) > kMaxEntries || slot == 0 || slot > 6) {
          lineup.clear();
          break;
        }
        lineup.push_back(c);
      }
    }
  }
  return true;
}


}  // namespace v10
