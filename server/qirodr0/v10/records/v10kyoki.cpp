// Co-occurrence data of version-10 words: parts, merging, and the conversion
// of the older form.
#include "records/v10records.h"

#include <algorithm>
#include <cstring>

#include "win32.h"

namespace v10 {

namespace {

// Limit for merged data: MergeSub leaves a part out when the sum of sizes reaches it, and Pickup
// refuses such a part.
constexpr uint32_t kMergeMax = 4092;

// Size of one entry of a part at p; false when it runs past avail.
bool EntrySize(const uint8_t* p, uint32_t avail, uint8_t part, uint32_t* size) {
  // A registered entry is kind A, reading length, reading, written length in bytes, written form,
  // kind B and a 4-byte value; 2 reading bytes and 4 written bytes make 1+1+2+1+4+1+4 = 14. A
  // learned entry has no kinds but a mask before the value.
  uint32_t pos = part == kKyokiUsr ? 1 : 0;  // kind A
  for (int text = 0; text < 2; ++text) {
    // The first text may have pushed pos past avail; this test at the top of the second round
    // catches it before the length byte is read.
    if (pos >= avail) return false;
    uint32_t n = p[pos];
    if (text == 1 && (n & 1)) return false;  // a written form is whole UTF-16 units
    pos += 1 + n;
  }
  if (part == kKyokiUsr) {
    pos += 1 + 4;  // kind B, value
  } else {
    // The top bit of the mask's fourth byte says whether the mask has 6 bytes or 4, so four bytes
    // must be there before it is looked at.
    if (pos + 4 > avail) return false;
    pos += ((p[pos + 3] & 0x80) ? 6 : 4) + 4;  // mask, value
  }
  if (pos > avail) return false;
  *size = pos;
  return true;
}

// A part is a count byte and that many entries, so a part with count 0 has size 1. EntrySize keeps
// pos within avail, hence avail - pos cannot wrap.
bool PartSize(const uint8_t* p, uint32_t avail, uint8_t part, uint32_t* size) {
  if (avail < 1) return false;
  uint32_t pos = 1;
  for (uint32_t i = 0; i < p[0]; ++i) {
    uint32_t n = 0;
    if (!EntrySize(p + pos, avail - pos, part, &n)) return false;
    pos += n;
  }
  *size = pos;
  return true;
}

// Where the parts of some data are: position and size (0 when absent).
struct Parts {
  uint32_t usrPos = 1, usrSize = 0, gakPos = 1, gakSize = 0;
  uint32_t Pos(uint8_t part) const { return part == kKyokiUsr ? usrPos : gakPos; }
  uint32_t Size(uint8_t part) const { return part == kKyokiUsr ? usrSize : gakSize; }
};

// Byte 0 holds the part flags; the registered part comes first, the learned one directly behind
// it. Empty data is valid and has neither part. Bytes left over behind the parts are not checked.
bool Locate(const std::vector<uint8_t>& d, Parts* p) {
  *p = Parts();
  if (d.empty()) return true;
  if (d.size() >= kKyokiMax) return false;
  const uint32_t len = uint32_t(d.size());
  uint32_t pos = 1;
  if ((d[0] & kKyokiUsr) && !GetCatUsrSize(d.data() + pos, len - pos, &p->usrSize)) return false;
  pos += p->usrSize;
  // Set even when the learned part is absent: MergeSub inserts a new learned part here, at 1 when
  // there is no registered part either.
  p->gakPos = pos;
  if ((d[0] & kKyokiGak) && !GetCatGakSize(d.data() + pos, len - pos, &p->gakSize)) return false;
  return true;
}

// Works on a copy, so callers can change the buffer afterwards. A null or inconsistent descriptor
// reads as empty data. Testing off against cap first keeps cap - off from wrapping.
std::vector<uint8_t> Data(const tagCATGET* d) {
  if (d == nullptr || d->buf == nullptr || d->len == 0 || d->off > d->cap ||
      d->len > d->cap - d->off)
    return {};
  return std::vector<uint8_t>(d->buf + d->off, d->buf + d->off + d->len);
}

// The result starts at offset 0 whatever the old offset was. Data larger than cap is refused
// before anything is written.
bool Store(tagCATGET* d, const std::vector<uint8_t>& v) {
  if (v.size() > d->cap) return false;
  std::copy(v.begin(), v.end(), d->buf);
  d->off = 0;
  d->len = uint32_t(v.size());
  return true;
}

// The same entry: lengths, reading and written form; for registered entries
// the two kinds, for learned ones overlapping masks.
bool SameEntry(const uint8_t* a, const uint8_t* b, uint8_t part) {
  // Both entries must have passed EntrySize. The first lengths are compared before b's second
  // length is read, because only then does it lie at the same place in both.
  uint32_t k = part == kKyokiUsr ? 1 : 0;
  if (part == kKyokiUsr && a[0] != b[0]) return false;
  uint32_t l1 = a[k], l2 = a[k + 1 + l1];
  if (b[k] != l1 || b[k + 1 + l1] != l2 || std::memcmp(a + k, b + k, 2 + l1 + l2) != 0) return false;
  const uint32_t tail = k + 2 + l1 + l2;
  return part == kKyokiUsr ? a[tail] == b[tail] : CmpCatGakHinsi(a + tail, b + tail);
}

// Merges one part of src into dst (at most cap bytes in all).
bool MergeSub(std::vector<uint8_t>* dst, uint8_t part, const std::vector<uint8_t>& src,
              bool update, uint32_t cap) {
  Parts sp, dp;
  if (!Locate(src, &sp)) return false;
  if (src.empty() || !(src[0] & part)) return true;
  const uint32_t partSize = sp.Size(part);
  // The sum counts the entries of src as if they were all new. When it is too large the part is
  // left out and the result is still true, so callers cannot tell this from a finished merge.
  if (dst->size() + partSize >= kMergeMax || dst->size() + partSize + 4 >= cap) return true;
  if (!Locate(*dst, &dp)) return false;
  const uint8_t* s = src.data() + sp.Pos(part);
  if (!dst->empty() && ((*dst)[0] & part)) {
    uint8_t* d = dst->data() + dp.Pos(part);
    const uint32_t dcount = d[0];
    // A part that is flagged but has no entries counts as damaged.
    if (dcount == 0) return false;
    // New entries are gathered here and inserted after the loop: inserting at once could move the
    // vector's storage and leave d dangling. They are compared with dst's old entries, not with
    // one another.
    std::vector<uint8_t> lacking;
    uint32_t added = 0;
    for (uint32_t i = 0, pos = 1; i < s[0]; ++i) {
      uint32_t n = 0;
      // The result can be ignored, since Locate has already walked these entries.
      EntrySize(s + pos, partSize - pos, part, &n);
      bool found = false;
      for (uint32_t j = 0, q = 1; j < dcount && !found; ++j) {
        uint32_t m = 0;
        EntrySize(d + q, dp.Size(part) - q, part, &m);
        if (SameEntry(d + q, s + pos, part)) {
          found = true;
          // The value is the last four bytes of an entry. With update set, src's value replaces
          // the one in dst for registered entries; learned entries keep theirs.
          if (update && part == kKyokiUsr) std::memcpy(d + q + m - 4, s + pos + n - 4, 4);
        }
        q += m;
      }
      if (!found) {
        lacking.insert(lacking.end(), s + pos, s + pos + n);
        ++added;
      }
      pos += n;
    }
    if (added == 0) return true;
    // The count must stay below 254: 250 old entries take 3 new ones but not 4. Nothing has been
    // inserted yet, though values may already have been updated.
    if (dcount + added >= 254) return false;
    const uint32_t at = dp.Pos(part) + dp.Size(part);
    (*dst)[dp.Pos(part)] = uint8_t(dcount + added);
    dst->insert(dst->begin() + at, lacking.begin(), lacking.end());
    return true;
  }
  if (dst->empty()) dst->push_back(0);
  // The registered part goes right behind the flag byte, pushing a learned part back; the learned
  // part goes behind the registered one. Locate relies on this order.
  const uint32_t at = part == kKyokiUsr ? 1 : dp.gakPos;
  dst->insert(dst->begin() + std::min<size_t>(at, dst->size()), s, s + partSize);
  (*dst)[0] |= part;
  return true;
}

bool MergeMain(std::vector<uint8_t>* dst, uint8_t part, const std::vector<uint8_t>& src,
               const std::vector<uint8_t>* base, bool update, uint32_t cap) {
  // A given base replaces what dst held, and one that is too large counts as empty. With a null
  // base the merge goes on from dst itself.
  if (base != nullptr) *dst = base->size() < kKyokiMax && base->size() <= cap ? *base : std::vector<uint8_t>();
  return MergeSub(dst, part, src, update, cap);
}

}  // namespace

bool GetCatUsrSize(const uint8_t* p, uint32_t avail, uint32_t* size) {
  return PartSize(p, avail, kKyokiUsr, size);
}

bool GetCatGakSize(const uint8_t* p, uint32_t avail, uint32_t* size) {
  return PartSize(p, avail, kKyokiGak, size);
}

bool UserKyokiLocGet(tagCATGET* d, uint8_t part, uint32_t* pos) {
  uint32_t size = 0;
  return UserKyokiLocAdd(d, part, &size, pos);
}

// *pos counts from the start of the data, that is from d->off. For an absent part the size is 0
// and *pos is where it would go. Empty or damaged data sets d->len to 0, so d must not be null.
bool UserKyokiLocAdd(tagCATGET* d, uint8_t part, uint32_t* size, uint32_t* pos) {
  Parts p;
  std::vector<uint8_t> v = Data(d);
  *size = 0;
  *pos = 1;
  if (!Locate(v, &p)) {
    d->len = 0;
    return false;
  }
  if (v.empty()) {
    d->len = 0;
    return true;
  }
  *pos = p.Pos(part);
  *size = p.Size(part);
  return true;
}

namespace {

bool Pickup(tagCATGET* dst, tagCATGET* src, uint8_t part) {
  Parts p;
  // The source is copied before dst's lengths are cleared, so dst and src may be the same. An
  // absent part gives true with an empty dst.
  std::vector<uint8_t> v = Data(src);
  dst->off = dst->len = 0;
  if (!Locate(v, &p)) return false;
  if (v.empty() || !(v[0] & part)) return true;
  const uint32_t size = p.Size(part);
  if (size >= kMergeMax || size + 1 + 4 > dst->cap) return false;
  std::vector<uint8_t> out{part};
  out.insert(out.end(), v.begin() + p.Pos(part), v.begin() + p.Pos(part) + size);
  return Store(dst, out);
}

}  // namespace

bool UserKyokiPickupToroku(tagCATGET* dst, tagCATGET* src) { return Pickup(dst, src, kKyokiUsr); }
bool UserKyokiPickupLearn(tagCATGET* dst, tagCATGET* src) { return Pickup(dst, src, kKyokiGak); }

// A null base is not the same as base == dst: null starts from empty data and drops dst's content,
// while dst as base merges onto it. The work is done on copies, so dst is unchanged on failure.
bool UserKyokiMergeMain(tagCATGET* dst, uint8_t part, tagCATGET* src, tagCATGET* base, bool update) {
  if (dst == nullptr || dst->buf == nullptr || src == dst) return false;
  std::vector<uint8_t> out = Data(dst), b = Data(base);
  if (!MergeMain(&out, part, Data(src), base == dst ? nullptr : &b, update, dst->cap)) return false;
  return Store(dst, out);
}

bool UserKyokiMergeSub(tagCATGET* dst, uint8_t part, tagCATGET* src, bool update) {
  if (dst == nullptr || dst->buf == nullptr || src == dst) return false;
  std::vector<uint8_t> out = Data(dst);
  if (!MergeSub(&out, part, Data(src), update, dst->cap)) return false;
  return Store(dst, out);
}

// The order matters: the first call replaces dst with base plus the registered part, and the
// second adds the learned part to that. If the second fails, dst keeps the first result.
bool UserKyokiMergeBoth(tagCATGET* dst, tagCATGET* src, tagCATGET* base) {
  return UserKyokiMergeMain(dst, kKyokiUsr, src, base, false) &&
         UserKyokiMergeSub(dst, kKyokiGak, src, false);
}

bool MergeKyokiData(const std::vector<uint8_t>& base, const std::vector<uint8_t>& src,
                    std::vector<uint8_t>* out) {
  std::vector<uint8_t> v;
  // The 8 spare bytes keep MergeSub's cap test from ever holding a part back: with 30 and 20 bytes
  // cap is 58, while the largest sum plus 4 is 54. That leaves kMergeMax as the limit.
  const uint32_t cap = uint32_t(base.size() + src.size() + 8);
  if (!MergeMain(&v, kKyokiUsr, src, &base, false, cap) || !MergeSub(&v, kKyokiGak, src, false, cap))
    return false;
  *out = std::move(v);
  return true;
}

bool CmpCatGakHinsi(const uint8_t* a, const uint8_t* b) {
  bool any = false;
  for (int i = 0; i < 4; ++i) any = any || (a[i] & b[i]);
  if (!any) return false;
  // Two long masks always pass the test above, as they share this very bit, so bytes 4 and 5
  // decide, and both must overlap. A long and a short mask are never the same.
  const bool ea = a[3] & 0x80, eb = b[3] & 0x80;
  if (ea && eb) return (a[4] & b[4]) && (a[5] & b[5]);
  return ea == eb;
}

void CTangoInfo::MergeKyoki(const CTangoInfo& o) {
  std::vector<uint8_t> merged;
  // When the merge fails, the word keeps the data it had.
  if (MergeKyokiData(kyoki, o.kyoki, &merged)) kyoki = std::move(merged);
}

// ---- the older form ---------------------------------------------------------------

namespace {

// Older number 1..33 -> version-10 number.
constexpr uint8_t kToNew[34] = {0,  1,  4,  5,  6,  8,  9,  10, 11, 18, 41, 15,
                                16, 17, 19, 21, 13, 23, 24, 25, 26, 27, 32, 28,
                                29, 30, 31, 33, 34, 35, 36, 37, 39, 14};

}  // namespace

uint32_t OldHinsiNo(uint32_t old) { return old >= 1 && old <= 33 ? kToNew[old] : 0xFFFFFFFFu; }

// Older number 10 becomes 0, which makes Append9to10 drop the entry; a number outside 1..33 gives
// all ones, which makes it fail.
uint32_t KyokiHinsiNoConvert(uint32_t old) { return old == 10 ? 0 : OldHinsiNo(old); }

void ConvertBinHinsi9to10(uint8_t out[6], const uint8_t in[4]) {
  struct Bit {
    uint8_t byte, bit;
  };
  static constexpr Bit kTables[4][8] = {
      {{1, 0x0C}, {2, 0x80}, {1, 0x20}, {1, 0xC0}, {1, 0x03}, {2, 0x08}, {2, 0x10}, {2, 0x40}},
      {{2, 0x02}, {3, 0x02}, {3, 0x10}, {3, 0x20}, {3, 0x04}, {3, 0x40}, {3, 0x80}, {3, 0x08}},
      {{0, 0}, {4, 0x08}, {0, 0}, {4, 0x10}, {4, 0x40}, {4, 0x20}, {5, 0x20}, {5, 0x10}},
      {{0, 0}, {0, 0}, {5, 0x80}, {4, 0x01}, {4, 0x02}, {5, 0x40}, {4, 0x04}, {5, 0x08}},
  };
  std::memset(out, 0, 6);
  // Bit 0x40 of the second byte marks a four-byte mask. The table maps it to 0x80 in out[3], so a
  // long mask stays long: {0x01, 0x40, 0, 0} gives out[1] = 0x0C and out[3] = 0x80. Pairs {0, 0}
  // drop their bit.
  const int tables = (in[1] & 0x40) ? 4 : 2;
  for (int t = 0; t < tables; ++t)
    for (int b = 0; b < 8; ++b)
      if (in[t] & (1 << b)) out[kTables[t][b].byte] |= kTables[t][b].bit;
}

void ConvertFuka9to10(uint8_t out[2], const uint8_t in[2]) {
  out[0] = in[0];
  // The top two bits stay, the next four move and the lowest two are lost: 0xD4 keeps 0xC0, turns
  // 0x10 into 0x30 and 0x04 into 0x02, giving 0xF2.
  out[1] = uint8_t((in[1] & 0xC0) | ((in[1] & 0x10) ? 0x30 : 0) | ((in[1] & 0x20) ? 0x08 : 0) |
                   ((in[1] & 0x08) ? 0x04 : 0) | ((in[1] & 0x04) ? 0x02 : 0));
}

namespace {

// One older entry (type 4 learned, 2 registered) merged into dst; false for a
// damaged entry.  *used: its size.
bool Append9to10(std::vector<uint8_t>* dst, const uint8_t* p, uint32_t avail, int type,
                 uint32_t* used) {
  uint32_t pos = 0;
  auto need = [&](uint32_t n) { return pos + n <= avail; };
  uint32_t kindA = 0;
  if (type == 2) {
    if (!need(1)) return false;
    kindA = KyokiHinsiNoConvert(p[pos++]);
  }
  if (!need(1)) return false;
  const uint32_t l1 = p[pos++];
  // The extra byte in need() covers the length of the written form, read below without a test of
  // its own.
  if (l1 < 1 || l1 > 16 || !need(l1 + 1)) return false;
  const uint8_t* reading = p + pos;
  pos += l1;
  const uint32_t l2 = p[pos++];
  if (l2 < 1 || l2 > 50 || !need(l2)) return false;
  char sjis[51] = {};
  std::memcpy(sjis, p + pos, l2);
  pos += l2;
  uint8_t tail[10] = {};
  uint32_t tailSize = 0, kindB = 0;
  if (type == 2) {
    if (!need(1 + 4)) return false;
    kindB = KyokiHinsiNoConvert(p[pos++]);
  } else {
    // The mask's second byte tells its length, so two bytes are checked first, then the whole mask
    // with the 4-byte value.
    if (!need(2)) return false;
    uint8_t in[4] = {p[pos], p[pos + 1], 0, 0};
    const uint32_t n = (p[pos + 1] & 0x40) ? 4 : 2;
    if (!need(n + 4)) return false;
    std::memcpy(in, p + pos, n);
    pos += n;
    ConvertBinHinsi9to10(tail, in);
    tailSize = (tail[3] & 0x80) ? 6 : 4;
  }
  ConvertFuka9to10(tail + tailSize, p + pos);
  ConvertFuka9to10(tail + tailSize + 2, p + pos + 2);
  pos += 4;
  *used = pos;
  // *used is already set here, so the caller can step over an entry that is dropped. An unknown
  // kind fails the record; a kind of 0 just skips the entry.
  if (kindA == 0xFFFFFFFFu || kindB == 0xFFFFFFFFu) return false;
  if (type == 2 && (kindA == 0 || kindB == 0)) return true;  // dropped
  char16_t wide[52] = {};
  const int units = w32::MultiByteToWideChar(932, 0, sjis, -1, wide, 51);
  // units includes the closing zero, so 1 means no text and 0 a failed conversion. The written
  // form may take 50 bytes, that is 25 UTF-16 units.
  if (units <= 1 || 2 * uint32_t(units - 1) > 50) return false;
  const uint8_t part = type == 2 ? kKyokiUsr : kKyokiGak;
  // Builds complete data with a single entry (flag byte, count 1, entry), so that MergeKyokiData
  // does the duplicate check. If that merge fails, dst stays as it was and the entry still counts
  // as read.
  std::vector<uint8_t> e{part, 1};
  if (type == 2) e.push_back(uint8_t(kindA));
  e.push_back(uint8_t(l1));
  e.insert(e.end(), reading, reading + l1);
  e.push_back(uint8_t(2 * (units - 1)));
  for (int i = 0; i < units - 1; ++i) e.insert(e.end(), {uint8_t(wide[i] >> 8), uint8_t(wide[i])});
  if (type == 2) e.push_back(uint8_t(kindB));
  e.insert(e.end(), tail, tail + tailSize + 4);
  std::vector<uint8_t> merged;
  if (MergeKyokiData(*dst, e, &merged)) *dst = std::move(merged);
  return true;
}

}  // namespace

bool UserKyoki9to10(tagCATGET* dst, const uint8_t* rec, uint32_t avail, uint8_t flags) {
  if (dst == nullptr || dst->buf == nullptr || rec == nullptr || avail < 2) return false;
  uint32_t total = 0, pos = 0;
  // The record's length comes first, in one byte or two, low seven bits first: 0x85 0x02 gives
  // 2*128 + 5 + 2 = 263 bytes, the two length bytes included.
  if (rec[0] < 128) {
    total = rec[0] + 1u;
    pos = 1;
  } else {
    total = rec[1] * 128u + (rec[0] & 127u) + 2;
    pos = 2;
  }
  if (total >= 1280 || total > avail || pos >= total) return false;
  // Steps over a count byte and count items of per bytes: count 3 with per 4 moves pos by 13.
  auto counted = [&](uint32_t per) {
    if (pos >= total) return false;
    pos += 1 + rec[pos] * per;
    return pos <= total;
  };
  auto fixed = [&](uint32_t n) {
    pos += n;
    return pos <= total;
  };
  const uint8_t f1 = rec[pos++];
  // The flag bits are tested from high to low in the order the fields are stored; changing the
  // order would skip the wrong sizes.
  if (((f1 & 0x40) && !counted(1)) || ((f1 & 0x20) && !fixed(2)) || ((f1 & 0x10) && !counted(4)) ||
      ((f1 & 0x08) && !fixed(2)) || ((f1 & 0x04) && !counted(3)) || ((f1 & 0x02) && !fixed(2)) ||
      ((f1 & 0x01) && !counted(3)))
    return false;
  std::vector<uint8_t> out = Data(dst);
  if (f1 >= 128) {
    if (pos >= total) return false;
    const uint8_t f2 = rec[pos++];
    if (((f2 & 0x40) && !counted(5)) || ((f2 & 0x20) && !fixed(2)) || ((f2 & 0x10) && !counted(10)) ||
        ((f2 & 0x08) && !counted(3)))
      return false;
    for (int type : {4, 2}) {
      if (!(f2 & type)) continue;
      if (pos >= total) return false;
      const uint32_t count = rec[pos++];
      const bool wanted = (flags & (type == 4 ? kKyokiGak : kKyokiUsr)) != 0;
      for (uint32_t i = 0; i < count; ++i) {
        // Entries of a part the caller did not ask for are still converted, into a throwaway copy,
        // because that is how their size is found and damage is noticed.
        std::vector<uint8_t> scratch = out;
        uint32_t used = 0;
        if (!Append9to10(wanted ? &out : &scratch, rec + pos, total - pos, type, &used)) return false;
        pos += used;
      }
    }
  }
  // The fields must fill the record exactly. dst is written just after this, so a failed
  // conversion leaves it as it was.
  if (pos != total) return false;
  return Store(dst, out);
}

}  // namespace v10
