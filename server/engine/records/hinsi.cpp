/*
 * Converts a word's part of speech between a compact stored form, a bit array of analysis bytes,
 * plain numbers and a two-byte main and sub code. flag_ tells which optional fields exist and len_
 * is the stored length, with 0 meaning empty, so Relen() has to follow each change of the field
 * bits in flag_. Deleting a number only marks it in del_; readers then choose whether to leave
 * marked numbers out. The tables at the top link main and sub codes to numbers and bit patterns,
 * and both directions of conversion depend on them.
 */
#include "records/hinsi.h"

#include <cstring>

#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// Ties a main and sub code to a number (`no`) and to the pattern expected from analysis byte 13
// on.
struct HinRow {
  uint8_t main;
  uint8_t sub;  // 0: the row has no sub code
  uint8_t no;
  // Count of pattern bytes compared; the other bytes of `pat` are then ignored.
  uint8_t patLen;
  uint8_t pat[4];
};

// Searched in order; the first match wins. Suffix rows (main 100) come last
// and compare one byte.
constexpr HinRow kDicHinTbl[] = {
    {1, 0, 1, 4, {0x80, 0, 0, 0}},
    {2, 128, 2, 4, {0x80, 0, 0, 0}},   {2, 64, 3, 4, {0x80, 0, 0, 0}},
    {2, 32, 4, 4, {0x80, 0, 0, 0}},    {2, 16, 5, 4, {0x80, 0, 0, 0}},
    {2, 8, 6, 4, {0x80, 0, 0, 0}},     {2, 4, 7, 4, {0x80, 0, 0, 0}},
    {2, 2, 8, 4, {0x80, 0, 0, 0}},
    {8, 0, 9, 4, {0x40, 0, 0x20, 0}},  {8, 0, 9, 4, {0x40, 0, 0, 0}},
    {10, 0, 10, 4, {0x80, 0, 0x10, 0}},
    {12, 0, 11, 4, {0x80, 0x02, 0, 0}},
    {14, 0, 12, 4, {0x40, 0x02, 0x20, 0}},
    {32, 0, 13, 4, {0x20, 0, 0, 0}},
    {16, 0, 14, 4, {0, 0x80, 0, 0}},
    {64, 0, 15, 4, {0, 0x40, 0, 0}},   {66, 0, 16, 4, {0, 0x20, 0, 0}},
    {68, 0, 17, 4, {0, 0x10, 0, 0}},   {70, 0, 18, 4, {0, 0x10, 0, 0}},
    {96, 0, 19, 4, {0x02, 0, 0, 0}},   {98, 0, 20, 4, {0x01, 0, 0, 0}},
    {128, 2, 23, 4, {0, 0, 0x80, 0}},  {128, 3, 24, 4, {0, 0, 0x80, 0}},
    {128, 4, 25, 4, {0, 0, 0x80, 0}},  {128, 5, 26, 4, {0, 0, 0x80, 0}},
    {128, 6, 27, 4, {0, 0, 0x80, 0}},  {128, 7, 28, 4, {0, 0, 0x80, 0}},
    {128, 8, 29, 4, {0, 0, 0x80, 0}},  {128, 9, 30, 4, {0, 0, 0x80, 0}},
    {128, 1, 31, 4, {0, 0, 0x80, 0}},  {128, 10, 32, 4, {0, 0, 0x80, 0}},
    {130, 0, 33, 4, {0, 0, 0x40, 0}},  {132, 0, 34, 4, {0, 0, 0x04, 0}},
    {134, 0, 35, 4, {0, 0, 0x20, 0}},  {136, 0, 36, 4, {0, 0, 0x10, 0}},
    {160, 0, 37, 4, {0, 0, 0x02, 0}},  {162, 0, 38, 4, {0, 0, 0x01, 0}},
    {192, 0, 39, 4, {0, 0x02, 0, 0}},  {194, 0, 40, 4, {0, 0x01, 0, 0}},
    {224, 0, 41, 4, {0, 0x08, 0, 0}},
    {244, 0, 42, 4, {0, 0x04, 0, 0}},
    {245, 0, 43, 4, {0, 0, 0, 0x20}},
    {128, 130, 44, 4, {0, 0, 0x80, 0}}, {128, 129, 45, 4, {0, 0, 0x80, 0}},
    {240, 2, 46, 4, {0, 0, 0, 0x80}},  {240, 3, 47, 4, {0, 0, 0, 0x80}},
    {240, 5, 48, 4, {0, 0, 0, 0x80}},  {240, 15, 49, 4, {0, 0, 0, 0x80}},
    {240, 6, 50, 4, {0, 0, 0, 0x80}},  {240, 10, 51, 4, {0, 0, 0, 0x80}},
    {240, 7, 52, 4, {0, 0, 0, 0x80}},  {240, 8, 53, 4, {0, 0, 0, 0x80}},
    {240, 16, 66, 4, {0, 0, 0, 0x80}}, {240, 9, 55, 4, {0, 0, 0, 0x80}},
    {241, 2, 56, 4, {0, 0, 0, 0x40}},  {241, 3, 57, 4, {0, 0, 0, 0x40}},
    {241, 4, 58, 4, {0, 0, 0, 0x40}},  {241, 14, 59, 4, {0, 0, 0, 0x40}},
    {241, 5, 60, 4, {0, 0, 0, 0x40}},  {241, 15, 61, 4, {0, 0, 0, 0x40}},
    {241, 6, 62, 4, {0, 0, 0, 0x40}},  {241, 10, 63, 4, {0, 0, 0, 0x40}},
    {241, 7, 64, 4, {0, 0, 0, 0x40}},  {241, 8, 65, 4, {0, 0, 0, 0x40}},
    {241, 16, 66, 4, {0, 0, 0, 0x40}}, {241, 9, 67, 4, {0, 0, 0, 0x40}},
    {241, 1, 68, 4, {0, 0, 0, 0x40}},
    {242, 0, 69, 4, {0, 0, 0, 0x02}},  {243, 0, 70, 4, {0, 0, 0, 0x01}},
    {4, 0, 1, 4, {0x80, 0, 0, 0}},     {6, 0, 1, 4, {0x80, 0, 0, 0}},
    {128, 11, 31, 4, {0, 0, 0x80, 0}}, {128, 12, 23, 4, {0, 0, 0x80, 0}},
    {128, 13, 30, 4, {0, 0, 0x80, 0}},
    {138, 0, 35, 4, {0, 0, 0x08, 0}},
    {17, 0, 1, 4, {0x80, 0x80, 0, 0}},
    {100, 1, 21, 1, {0x08}}, {100, 1, 21, 1, {0x48}}, {100, 1, 21, 1, {0x88}}, {100, 1, 21, 1, {0xC8}},
    {100, 2, 22, 1, {0x04}}, {100, 2, 22, 1, {0x44}}, {100, 2, 22, 1, {0x84}}, {100, 2, 22, 1, {0xC4}},
    {100, 3, 22, 1, {0x0C}}, {100, 3, 22, 1, {0x8C}}, {100, 3, 22, 1, {0x4C}}, {100, 3, 22, 1, {0xCC}},
};

// Analysis bytes 17 and 18 of each conjugation row.
constexpr uint8_t kGodanTbl[16][2] = {{0x80, 0}, {0x40, 0}, {0x20, 0}, {0x10, 0}, {0x08, 0}, {0x04, 0},
                                      {0x02, 0}, {0x01, 0}, {0, 0x80}, {0, 0x40}, {0, 0x20}, {0, 0x10},
                                      {0, 0x08}, {0, 0},    {0, 0x02}, {0, 0x01}};
// Rows line up with those of the other two tables: the row index is what ConjRow() and ConjSub()
// translate, so reordering rows would change the meaning of stored sub codes.
constexpr uint8_t kKaminidanTbl[16][2] = {{0, 0},    {0x40, 0}, {0x20, 0}, {0, 0},    {0x08, 0}, {0x04, 0},
                                          {0x02, 0}, {0x01, 0}, {0, 0x80}, {0, 0x40}, {0, 0},    {0, 0},
                                          {0, 0},    {0, 0},    {0, 0x02}, {0, 0x01}};
constexpr uint8_t kSimonidanTbl[16][2] = {{0x80, 0}, {0x40, 0}, {0x20, 0}, {0x10, 0}, {0x08, 0}, {0x04, 0},
                                          {0x02, 0}, {0x01, 0}, {0, 0x80}, {0, 0x40}, {0, 0},    {0, 0},
                                          {0, 0},    {0, 0x04}, {0, 0x02}, {0, 0x01}};

// Suffix rows by sub-code bits 4-7: the numbers they stand for.
struct SetubiRow {
  // Number of entries of `no` in use.
  uint8_t count;
  uint8_t no[4];
};
// Indexed by the upper four bits of the sub code: 0x30 selects row 3, which stands for numbers 36
// and 39.
constexpr SetubiRow kSetubiTbl[16] = {
    {0, {}},          {1, {39}},     {1, {36}},     {2, {36, 39}}, {1, {35}},     {2, {35, 39}},
    {2, {35, 36}},    {3, {35, 36, 39}}, {1, {1}},  {1, {11}},     {1, {10}},     {2, {10, 39}},
    {1, {9}},         {1, {12}},     {2, {9, 36}},  {2, {12, 36}},
};

// Proper-noun classes: class bit and number.
constexpr uint8_t kKoyuTbl[7][2] = {{0x80, 2}, {0x40, 3}, {0x20, 4}, {0x10, 5}, {0x08, 6}, {0x04, 7}, {0x02, 8}};

bool IsConjMain(uint8_t m) { return m == 128 || m == 240 || m == 241; }

// Falls through to the last table for any other code, so call it only when IsConjMain() holds.
const uint8_t (*ConjTable(uint8_t main))[2] {
  if (main == 128) return kGodanTbl;
  if (main == 240) return kKaminidanTbl;
  return kSimonidanTbl;
}

// Conjugation row of a sub code; -1 when the sub code names none.
int ConjRow(uint8_t main, uint8_t sub) {
  // Main code 128 has two ranges of sub codes: 1 to 13 and 115 to 130. Both 1 and 115 lead to row
  // 0, while rows 13 to 15 are reached only from 128 to 130.
  if (main == 128) {
    if (sub >= 1 && sub <= 13) return sub - 1;
    if (sub >= 115 && sub <= 130) return sub - 115;
    return -1;
  }
  if (sub >= 1 && sub <= 16) return sub - 1;
  return -1;
}

// Inverse of ConjRow(), preferring the low range: row 12 gives 13, row 13 gives 128. A sub code of
// 115 therefore comes back as 1.
uint8_t ConjSub(uint8_t main, int row) {
  if (main == 128) return static_cast<uint8_t>(row <= 12 ? row + 1 : row + 115);
  return static_cast<uint8_t>(row + 1);
}

bool SetubiHas(uint32_t row, uint32_t no) {
  const SetubiRow& r = kSetubiTbl[row & 15];
  for (uint32_t i = 0; i < r.count; ++i)
    if (r.no[i] == no) return true;
  return false;
}

}  // namespace

void CDicHinsi::Init() {
  len_ = 0;
  flag_ = main_ = sub_ = del_ = conj_ = autoKind_ = 0;
  std::memset(p1_, 0, sizeof p1_);
  std::memset(p2_, 0, sizeof p2_);
  std::memset(p3_, 0, sizeof p3_);
}

// Flag and main code take two bytes, and each flag bit adds its field: 0xA0 gives 2 + 1 + 2 = 5.
// With every field present the length is 14.
void CDicHinsi::Relen() {
  uint32_t n = 2;
  if (flag_ & 0x80) n += 1;
  if (flag_ & 0x40) n += 1;
  if (flag_ & 0x20) n += 2;
  if (flag_ & 0x10) n += 3;
  if (flag_ & 0x08) n += 3;
  if (flag_ & 0x04) n += 1;
  if (flag_ & 0x02) n += 1;
  len_ = n;
}

// On failure the object is left empty, not as it was before.
int CDicHinsi::SetHinsiDic(const uint8_t* data, uint32_t max, uint32_t avail) {
  Init();
  if (!data || avail < 2) return 0;
  uint8_t flag = data[0];
  CDicHinsi t;
  t.flag_ = flag;
  t.Relen();
  // The first byte alone fixes the length, so both limits are checked before any optional field is
  // read.
  if (t.len_ > max || t.len_ > avail) return 0;
  const uint8_t* p = data + 1;
  t.main_ = *p++;
  if (flag & 0x80) t.sub_ = *p++;
  if (flag & 0x40) t.del_ = *p++;
  if (flag & 0x20) { std::memcpy(t.p1_, p, 2); p += 2; }
  if (flag & 0x10) { std::memcpy(t.p2_, p, 3); p += 3; }
  if (flag & 0x08) { std::memcpy(t.p3_, p, 3); p += 3; }
  if (flag & 0x04) t.conj_ = *p++;
  if (flag & 0x02) t.autoKind_ = *p++;
  *this = t;
  return 1;
}

// Field order must mirror SetHinsiDic(). The result is the number of bytes written, or 0 when
// empty or when `max` is too small.
uint32_t CDicHinsi::GetHinsiDic(uint8_t* out, uint32_t max) const {
  if (len_ == 0 || len_ > max || !out) return 0;
  uint8_t* p = out;
  *p++ = flag_;
  *p++ = main_;
  if (flag_ & 0x80) *p++ = sub_;
  if (flag_ & 0x40) *p++ = del_;
  if (flag_ & 0x20) { std::memcpy(p, p1_, 2); p += 2; }
  if (flag_ & 0x10) { std::memcpy(p, p2_, 3); p += 3; }
  if (flag_ & 0x08) { std::memcpy(p, p3_, 3); p += 3; }
  if (flag_ & 0x04) *p++ = conj_;
  if (flag_ & 0x02) *p++ = autoKind_;
  return static_cast<uint32_t>(p - out);
}

// A shortened form with only sub code, deletion mask and automatic kind. The flag byte is masked
// to match, so that SetHinsiDic() can read it back.
uint32_t CDicHinsi::GetHinsiDicSub(uint8_t* out, uint32_t max) const {
  if (len_ == 0 || !out) return 0;
  uint8_t f = flag_ & 0xC2;
  uint32_t n = 2 + ((f & 0x80) ? 1 : 0) + ((f & 0x40) ? 1 : 0) + ((f & 0x02) ? 1 : 0);
  if (n > max) return 0;
  uint8_t* p = out;
  *p++ = f;
  *p++ = main_;
  if (f & 0x80) *p++ = sub_;
  if (f & 0x40) *p++ = del_;
  if (f & 0x02) *p++ = autoKind_;
  return n;
}

// Reads up to a[18]. Optional fields are created only for bits that are set, which keeps the
// stored form short; an unknown pattern leaves the object empty.
int CDicHinsi::SetHinsiAnl(const uint8_t* a) {
  Init();
  if (!a) return 0;
  const HinRow* row = nullptr;
  for (const HinRow& r : kDicHinTbl) {
    if (std::memcmp(r.pat, a + 13, r.patLen) == 0) {
      row = &r;
      break;
    }
  }
  if (!row) return 0;
  main_ = row->main;
  // Main codes 1 and 2 share a pattern and the table finds 1 first; class bits in byte 12 turn it
  // into 2.
  if (main_ == 1 && a[12]) {
    main_ = 2;
    flag_ |= 0x80;
    sub_ = a[12];
  } else if (main_ == 100) {
    // Gathers a suffix's sub code from bits spread over bytes 4, 13, 14 and 15. Either upper bit
    // of byte 13 becomes 0x80, and 0x40 comes from byte 15.
    uint8_t s = a[4] & 0x0C;
    if (a[13] & 0x08) s |= 0x01;
    if (a[13] & 0x04) s |= 0x02;
    if (a[13] & 0xC0) s |= 0x80;
    if (a[15] & 0x20) s |= 0x40;
    if (a[15] & 0x10) s |= 0x20;
    if (a[14] & 0x03) s |= 0x10;
    flag_ |= 0x80;
    sub_ = s;
  } else if (IsConjMain(main_)) {
    const uint8_t(*tbl)[2] = ConjTable(main_);
    // The pair in bytes 17 and 18 picks the row. Without a match no sub code is set, and
    // GetHinsiAnl() later returns 0.
    for (int i = 0; i < 16; ++i) {
      if (tbl[i][0] == a[17] && tbl[i][1] == a[18]) {
        flag_ |= 0x80;
        sub_ = ConjSub(main_, i);
        break;
      }
    }
  }
  if ((a[0] & 0x0F) || (a[4] & 0xF0) || (a[3] & 0xDF)) {
    flag_ |= 0x20;
    // Two half bytes share one stored byte; the upper half of a[0] goes into p2_ below.
    p1_[0] = static_cast<uint8_t>((a[0] & 0x0F) | (a[4] & 0xF0));
    p1_[1] = a[3] & 0xDF;
  }
  if ((a[0] & 0xF0) || a[1] || a[2]) {
    flag_ |= 0x10;
    p2_[0] = a[0] & 0xF0;
    p2_[1] = a[1];
    p2_[2] = a[2];
  }
  if ((a[5] & 0x8F) || (a[6] & 0xDF) || (a[7] & 0x80)) {
    flag_ |= 0x08;
    p3_[0] = a[5] & 0x8F;
    // Bit 0x80 of a[7] moves to 0x20, the place that the mask 0xDF has just freed. GetHinsiAnl()
    // moves it back.
    p3_[1] = static_cast<uint8_t>((a[6] & 0xDF) | ((a[7] & 0x80) >> 2));
    p3_[2] = 0;
  }
  // For conjugating main codes byte 17 can be rebuilt from the sub code, so it is kept only for
  // the others.
  if (a[17] && !IsConjMain(main_)) {
    flag_ |= 0x04;
    conj_ = a[17];
  }
  if (a[7] & 0x0F) {
    flag_ |= 0x02;
    autoKind_ = a[7] & 0x0F;
  }
  Relen();
  return 1;
}

// Rebuilds the kAnlLen analysis bytes from the fields. When it returns 0 for a missing conjugation
// row, the bytes set so far remain in `a`.
int CDicHinsi::GetHinsiAnl(uint8_t* a, int excludeDeleted) const {
  if (!a) return 0;
  std::memset(a, 0, kAnlLen);
  if (len_ == 0) return 0;
  // Without excludeDeleted the mask is 0, and numbers marked as deleted still appear in the bits.
  uint8_t del = (excludeDeleted && (flag_ & 0x40)) ? del_ : 0;
  if (flag_ & 0x20) {
    a[0] |= p1_[0] & 0x0F;
    a[4] |= p1_[0] & 0xF0;
    a[3] = p1_[1];
  }
  if (flag_ & 0x10) {
    a[0] |= p2_[0];
    a[1] = p2_[1];
    a[2] = p2_[2];
  }
  if (flag_ & 0x08) {
    a[5] = p3_[0];
    a[6] = p3_[1] & 0xDF;
    if (p3_[1] & 0x20) a[7] |= 0x80;
  }
  if (main_ == 100 && (flag_ & 0x80)) a[4] |= sub_ & 0x0C;
  if (flag_ & 0x02) a[7] |= autoKind_;
  if (main_ == 2 && (flag_ & 0x80)) a[12] = sub_ & static_cast<uint8_t>(~del);
  for (const HinRow& r : kDicHinTbl) {
    // Suffix rows are not copied; their bits are put together from sub_ further down.
    if (r.main == 100) break;
    if (r.main == main_) {
      std::memcpy(a + 13, r.pat, 4);
      break;
    }
  }
  if (main_ == 17 && del) {
    // Main code 17 stands for numbers 1 and 14 at once, with bit 0x80 of byte 13 for the first and
    // of byte 14 for the second. Deleting one clears its bit.
    if (del & 0x01) a[13] &= 0x7F;
    if (del & 0x10) a[14] &= 0x7F;
  }
  if (main_ == 100 && (flag_ & 0x80)) {
    uint8_t s = sub_ & static_cast<uint8_t>(~del);
    if (s & 0x01) a[13] |= 0x08;
    if (s & 0x02) a[13] |= 0x04;
    // Sub code bits 0xC0 become 0x40 in byte 13 and 0x20 in byte 15; 0x80 alone becomes 0x80 in
    // byte 13. SetHinsiAnl() reads these back as 0xC0 and 0x80.
    if ((s & 0xC0) == 0xC0)
      a[13] |= 0x40;
    else if (s & 0x80)
      a[13] |= 0x80;
    if (s & 0x40) a[15] |= 0x20;
    if (s & 0x20) a[15] |= 0x10;
    if (s & 0x10) a[14] |= 0x02;
  }
  if (IsConjMain(main_)) {
    int row = (flag_ & 0x80) ? ConjRow(main_, sub_) : -1;
    if (row < 0) return 0;
    a[17] = ConjTable(main_)[row][0];
    a[18] = ConjTable(main_)[row][1];
  } else if (flag_ & 0x04) {
    a[17] = conj_;
  }
  return 1;
}

// Takes the first row with that number, so row order matters: 66 gives main code 240, not 241. An
// unknown number leaves the object empty.
int CDicHinsi::SetHinsiNo(uint32_t no) {
  Init();
  for (const HinRow& r : kDicHinTbl) {
    if (r.no != no) continue;
    main_ = r.main;
    if (r.sub) {
      flag_ |= 0x80;
      sub_ = r.sub;
    }
    Relen();
    return 1;
  }
  return 0;
}

// Lists the numbers this part of speech stands for, each with its deletion mark. At most seven
// come out, for main code 2 with all class bits set, so the callers' arrays of eight are enough.
uint32_t CDicHinsi::Numbers(uint32_t* nos, bool* deleted) const {
  if (len_ == 0) return 0;
  uint8_t del = (flag_ & 0x40) ? del_ : 0;
  uint32_t n = 0;
  auto add = [&](uint32_t no, bool d) {
    nos[n] = no;
    deleted[n] = d;
    ++n;
  };
  if (main_ == 17) {
    add(1, del & 0x01);
    add(14, del & 0x10);
    return n;
  }
  if (main_ == 2 && (flag_ & 0x80)) {
    // Goes from the highest class bit down: sub code 0x90 yields 2, then 5.
    for (const auto& k : kKoyuTbl)
      if (sub_ & k[0]) add(k[1], del & k[0]);
    return n;
  }
  if (main_ == 100) {
    if (!(flag_ & 0x80)) return 0;
    if (sub_ & 0x01) add(21, del & 0x01);
    if (sub_ & 0x02) add(22, del & 0x02);
    const SetubiRow& r = kSetubiTbl[sub_ >> 4];
    // The mask's upper half is a row index too. Sub code 0x30 with mask 0x20 lists 36 as deleted
    // and 39 as live.
    for (uint32_t i = 0; i < r.count; ++i) add(r.no[i], (del & 0xF0) && SetubiHas(del >> 4, r.no[i]));
    return n;
  }
  for (const HinRow& r : kDicHinTbl) {
    if (r.main != main_) continue;
    // A row without a sub code fits any; otherwise the sub code must be equal. Numbers found this
    // way are not marked as deleted.
    if (r.sub == 0 || ((flag_ & 0x80) && r.sub == sub_)) {
      add(r.no, false);
      return n;
    }
  }
  return 0;
}

// `nth` counts from 0 over the numbers that remain. For 2 (deleted) and 5, position 0 gives 5 with
// excludeDeleted and 2 without. Past the end the result is 0.
uint32_t CDicHinsi::GetHinsiNo(uint32_t nth, int excludeDeleted) const {
  uint32_t nos[8];
  bool d[8];
  uint32_t n = Numbers(nos, d);
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (excludeDeleted && d[i]) continue;
    if (k++ == nth) return nos[i];
  }
  return 0;
}

uint32_t CDicHinsi::GetHinsiCtr(int excludeDeleted) const {
  uint32_t nos[8];
  bool d[8];
  uint32_t n = Numbers(nos, d);
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (!(excludeDeleted && d[i])) ++k;
  return k;
}

// Positions here include deleted numbers, so they differ from those of GetHinsiNo() with
// excludeDeleted.
uint32_t CDicHinsi::GetHinsiNoIncludingDeletedWord(uint32_t nth, int& deleted) const {
  uint32_t nos[8];
  bool d[8];
  uint32_t n = Numbers(nos, d);
  deleted = 0;
  if (nth >= n) return 0;
  deleted = d[nth] ? 1 : 0;
  return nos[nth];
}

// Only marks the number; sub_ is untouched. The mask field is added, and 1 returned, even if the
// number is not one of this word's.
int CDicHinsi::DeleteHinsiNo(uint32_t no) {
  if (len_ == 0) return 0;
  if (!(flag_ & 0x40)) {
    flag_ |= 0x40;
    del_ = 0;
    Relen();
  }
  if (main_ == 17) {
    if (no == 1) del_ |= 0x01;
    if (no == 14) del_ |= 0x10;
  } else if (main_ == 2) {
    for (const auto& k : kKoyuTbl)
      if (k[1] == no) del_ |= k[0];
  } else if (main_ == 100) {
    if (no == 21) {
      del_ |= 0x01;
    } else if (no == 22) {
      del_ |= 0x02;
    } else {
      for (uint32_t r = 0; r < 16; ++r) {
        // Single-number rows act as bits that can be ORed: deleting 36 sets 0x20 and deleting 39
        // sets 0x10, and together 0x30 is the row holding both.
        if (kSetubiTbl[r].count == 1 && kSetubiTbl[r].no[0] == no) {
          del_ |= static_cast<uint8_t>(r << 4);
          break;
        }
      }
    }
  }
  return 1;
}

// A main code of 0 means none and leaves the object empty; a second byte of 0 means no sub code.
int CDicHinsi::SetHinsiKgr(const uint8_t* packed) {
  Init();
  if (!packed || packed[0] == 0) return 0;
  main_ = packed[0];
  if (packed[1]) {
    flag_ |= 0x80;
    sub_ = packed[1];
  }
  Relen();
  return 1;
}

int CDicHinsi::GetHinsiKgr(uint8_t* packed) const {
  if (!packed) return 0;
  packed[0] = packed[1] = 0;
  if (len_ == 0) return 0;
  packed[0] = main_;
  packed[1] = (flag_ & 0x80) ? sub_ : 0;
  return 1;
}

// Values outside 1 to 8 remove the field, which shortens the stored form by a byte.
int CDicHinsi::ChgAutoKind(uint32_t k) {
  if (len_ == 0) return 0;
  if (k >= 1 && k <= 8) {
    flag_ |= 0x02;
    autoKind_ = static_cast<uint8_t>(k);
  } else {
    flag_ &= static_cast<uint8_t>(~0x02);
    autoKind_ = 0;
  }
  Relen();
  return 1;
}

// Compares main and sub code only; the other fields play no part. Two empty objects do not count
// as equal.
int CDicHinsi::Compare(const CDicHinsi& o, int excludeDeleted) const {
  if (len_ == 0 || o.len_ == 0) return 0;
  if (main_ != o.main_) return 0;
  uint8_t d1 = excludeDeleted ? GetDelMask() : 0;
  uint8_t d2 = excludeDeleted ? o.GetDelMask() : 0;
  // Both may have main code 17 and still differ by which of its two numbers is deleted.
  if (main_ == 17 && ((0x11 & ~d1) != (0x11 & ~d2))) return 0;
  // A sub code missing on either side is no difference.
  if (HasSub() && o.HasSub()) {
    uint8_t s1 = sub_ & static_cast<uint8_t>(~d1);
    uint8_t s2 = o.sub_ & static_cast<uint8_t>(~d2);
    // Bits 0x0C of a suffix's sub code do not name numbers, so 0x35 and 0x31 compare equal. For
    // main code 2, bit 0x01 is left out as it has no class.
    if (main_ == 100) {
      s1 &= 0xF3;
      s2 &= 0xF3;
    } else if (main_ == 2) {
      s1 &= 0xFE;
      s2 &= 0xFE;
    }
    if (s1 != s2) return 0;
  }
  return 1;
}

// Asks whether this part of speech covers `o`, so swapping the two can change the answer.
int CDicHinsi::IsIncluded(const CDicHinsi& o, int excludeDeleted) const {
  if (len_ == 0 || o.len_ == 0) return 0;
  // A single number is simply looked up among this object's own; other cases are decided on the
  // analysis bits.
  if (o.GetHinsiCtr(excludeDeleted) == 1) {
    uint32_t no = o.GetHinsiNo(0, excludeDeleted);
    uint32_t n = GetHinsiCtr(excludeDeleted);
    for (uint32_t i = 0; i < n; ++i)
      if (GetHinsiNo(i, excludeDeleted) == no) return 1;
    return 0;
  }
  uint8_t a[kAnlLen], b[kAnlLen];
  GetHinsiAnl(a, excludeDeleted);
  o.GetHinsiAnl(b, excludeDeleted);
  if (a[12]) {
    // One shared class bit is enough here, whereas bytes 13 to 16 must contain every bit of `o`.
    if (!(a[12] & b[12])) return 0;
  } else if (b[12]) {
    return 0;
  }
  for (int i = 13; i <= 16; ++i)
    if ((b[i] & a[i]) != b[i]) return 0;
  // With either of these bits set, the conjugation bytes 17 and 18 must cover those of `o` as
  // well.
  if (a[15] & 0xC0) {
    for (int i = 17; i <= 18; ++i)
      if ((b[i] & a[i]) != b[i]) return 0;
  }
  return 1;
}

// The mask 0xD0 includes the 0x10 bit that SetInvisible() sets, so a word so marked is reported
// here too.
bool CDicHinsi::IsLevelDown() const {
  if ((flag_ & 0x20) && (p1_[1] & 0xC0)) return true;
  if ((flag_ & 0x08) && (p3_[1] & 0xD0)) return true;
  return false;
}

// Drops all three optional bit fields, not just the bit set by SetInvisible(), so IsLevelDown()
// returns false afterwards.
void CDicHinsi::SetVisible() {
  if (len_ == 0) return;
  flag_ &= static_cast<uint8_t>(~0x38);
  std::memset(p1_, 0, sizeof p1_);
  std::memset(p2_, 0, sizeof p2_);
  std::memset(p3_, 0, sizeof p3_);
  Relen();
}

#if QIRO_ENGINE_INVISIBLE_MARKS
// An existing third field keeps its other bits; a new one starts from zeros.
void CDicHinsi::SetInvisible() {
  if (len_ == 0) return;
  if (!(flag_ & 0x08)) {
    flag_ |= 0x08;
    std::memset(p3_, 0, sizeof p3_);
    Relen();
  }
  p3_[1] |= 0x10;
}
#endif

// Reads the older layout and moves its bits to where the rest of the class expects them. The order
// of the steps matters, as some reuse a bit that an earlier one has freed.
int CDicHinsi::SetOldHinsiDic(const uint8_t* data, uint16_t& len, uint32_t avail) {
  len = 0;
  if (!SetHinsiDic(data, kMaxLen, avail)) return 0;
  // Taken before the conversion, because the caller steps over the bytes read. A five-byte form
  // that gains p1_ has len_ 7 at the end, yet 5 bytes were used.
  len = static_cast<uint16_t>(len_);
  // Has to come before 0x20 is turned into 0x08 further down, or the new 0x08 would be moved into
  // conj_ as well.
  if ((main_ == 68 || main_ == 70) && (flag_ & 0x20) && (p1_[1] & 0x08)) {
    p1_[1] &= static_cast<uint8_t>(~0x08);
    if (!(flag_ & 0x04)) {
      flag_ |= 0x04;
      conj_ = 0;
    }
    conj_ |= 0x80;
  }
  if (flag_ & 0x20) p1_[0] &= static_cast<uint8_t>(~0x30);
  // The bit moves to 0x80 of p1_[0], so that field is created if the old form had none.
  if ((flag_ & 0x08) && (p3_[0] & 0x08)) {
    p3_[0] &= static_cast<uint8_t>(~0x08);
    if (!(flag_ & 0x20)) {
      flag_ |= 0x20;
      p1_[0] = 0x80;
      p1_[1] = 0;
    } else {
      p1_[0] |= 0x80;
    }
  }
  if ((flag_ & 0x20) && (p1_[1] & 0x20)) {
    p1_[1] &= static_cast<uint8_t>(~0x20);
    p1_[1] |= 0x08;
  }
  // Folds larger values into the low four bits and sets 0x80 as a mark: 0x13 becomes 0x83.
  if ((flag_ & 0x08) && p3_[0] >= 16) p3_[0] = static_cast<uint8_t>((p3_[0] % 16) | 0x80);
  Relen();
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
