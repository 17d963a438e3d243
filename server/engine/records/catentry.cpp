// The category-table entry layout, one entry in editable form (CCatInfoEdit)
// and the extended category record of a word (CCatExtInfo).
#include "records/catentry.h"

#include <cstring>

#include "records/hinsi.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"

// Checks, splits and rebuilds the length-prefixed byte forms of category entries. EntrySize holds
// the bounds checks: TableSize repeats it to walk a table, and CCatInfoEdit::SetData relies on it
// before copying into fixed arrays. MakeEntry is the reverse direction and also serves
// CCatInfoEdit::GetData. CCatExtInfo handles its own record with a ByteReader and keeps the packed
// part of speech it read, so an unedited record can be written back with the same two bytes.
QIRO_ENGINE_NAMESPACE_BEGIN

// Size of one table entry (lead, R, reading, N, notation, number, category bytes).
uint32_t EntrySize(const uint8_t* p, uint32_t avail, uint32_t catBytes) {
  if (avail < 2) return 0;
  uint32_t r = p[1];
  // The 3 + r test makes p[2 + r], the notation length, readable.
  if (r < 1 || r > 32 || avail < 3 + r) return 0;
  uint32_t n = p[2 + r];
  if (n < 2 || n > 128 || (n & 1)) return 0;
  // The 4 covers lead, both length bytes and the number: r = 3, n = 4 and 6 category bytes give
  // 17.
  uint32_t s = r + n + 4 + catBytes;
  return s <= avail ? s : 0;
}

// An empty table is one count byte and yields 1, so 0 can only mean damage.
uint32_t TableSize(const uint8_t* p, uint32_t avail, uint32_t catBytes) {
  if (avail < 1) return 0;
  uint32_t count = p[0], off = 1;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t s = EntrySize(p + off, avail - off, catBytes);
    if (!s) return 0;
    off += s;
  }
  return off;
}

// Entry bytes for a word: lead, R, reading, N, notation (BE), number, six bytes.
bool MakeEntry(std::vector<uint8_t>& e, uint8_t lead, const uint8_t* yomi, uint32_t r,
               const char16_t* hyoki, uint32_t units, uint8_t no, const uint8_t* six) {
  // At most 64 units keeps 2 * units within its length byte. On failure e keeps its former
  // contents.
  if (r < 1 || r > 32 || units < 1 || units > 64) return false;
  e.clear();
  e.push_back(lead);
  e.push_back(static_cast<uint8_t>(r));
  e.insert(e.end(), yomi, yomi + r);
  e.push_back(static_cast<uint8_t>(2 * units));
  for (uint32_t i = 0; i < units; ++i) {
    uint8_t be[2];
    PutBE16(be, hyoki[i]);
    e.insert(e.end(), be, be + 2);
  }
  e.push_back(no);
  e.insert(e.end(), six, six + 6);
  return true;
}

uint8_t HinsiNoOfAnl(const uint8_t* anl) {
  CDicHinsi h;
  if (!h.SetHinsiAnl(anl)) return 0;
  return static_cast<uint8_t>(h.GetHinsiNo(0, 0));
}

// ---- CCatInfoEdit ------------------------------------------------------------

void CCatInfoEdit::Init() { *this = CCatInfoEdit(); }

int CCatInfoEdit::SetData(const uint8_t* data, uint32_t& len, uint32_t avail) {
  len = 0;
  uint32_t s = data ? EntrySize(data, avail) : 0;
  if (!s) return SetError(DERR_NOTDIC);
  // Reset only after the entry has passed the check, so a damaged one leaves the object unchanged
  // apart from len being 0.
  Init();
  lead = data[0];
  yomiLen = data[1];
  std::memcpy(yomi, data + 2, yomiLen);
  hyokiLen = data[2 + yomiLen];
  for (uint32_t i = 0; i < hyokiLen / 2u; ++i) hyoki[i] = GetBE16(data + 3 + yomiLen + 2 * i);
  hinsiNo = data[3 + yomiLen + hyokiLen];
  std::memcpy(cat, data + 4 + yomiLen + hyokiLen, 6);
  len = s;
  return 1;
}

// The caller provides the room in out; the largest entry takes 170 bytes (32 reading, 128
// notation, 10 others).
int CCatInfoEdit::GetData(uint8_t* out, uint32_t& len) const {
  std::vector<uint8_t> e;
  len = 0;
  if (!MakeEntry(e, lead, yomi, yomiLen, hyoki, hyokiLen / 2u, hinsiNo, cat)) return 0;
  std::memcpy(out, e.data(), e.size());
  len = static_cast<uint32_t>(e.size());
  return 1;
}

// The category bytes are left out, so entries differing only there count as equal and can be
// combined with Merge.
int CCatInfoEdit::Compare(const CCatInfoEdit& o) const {
  return lead == o.lead && yomiLen == o.yomiLen && std::memcmp(yomi, o.yomi, yomiLen) == 0 &&
                 hyokiLen == o.hyokiLen && std::memcmp(hyoki, o.hyoki, hyokiLen) == 0 && hinsiNo == o.hinsiNo
             ? 1
             : 0;
}

int CCatInfoEdit::Merge(const CCatInfoEdit& o) {
  for (int i = 0; i < 6; ++i) cat[i] |= o.cat[i];
  return 1;
}

// ---- CCatExtInfo -------------------------------------------------------------

void CCatExtInfo::Init() { *this = CCatExtInfo(); }

int CCatExtInfo::SetData(const uint8_t* data, uint16_t& outLen, uint32_t avail) {
  outLen = 0;
  if (!data) return SetError(DERR_NOTDIC);
  ByteReader r(data, avail);
  uint32_t n = r.Len();
  if (!r.ok || n > r.Left()) return SetError(DERR_NOTDIC);
  ByteReader b(r.p, n);
  // Parsed into a local so that a failure at any check leaves this object as it was.
  CCatExtInfo c;
  c.kind = b.U8();
  c.yomiLen = b.U8();
  if (!b.ok || c.yomiLen > 32) return SetError(DERR_NOTDIC);
  const uint8_t* y = b.Take(c.yomiLen);
  c.hyokiLen = b.U8();
  if (!b.ok || c.hyokiLen > 128 || (c.hyokiLen & 1)) return SetError(DERR_NOTDIC);
  const uint8_t* h = b.Take(c.hyokiLen);
  const uint8_t* packed = b.Take(2);
  // The fields must fill the record exactly, so n equals 5 + yomiLen + hyokiLen. The pointers from
  // Take are used only after this check.
  if (!b.ok || b.Left() != 0) return SetError(DERR_NOTDIC);
  std::memcpy(c.yomi, y, c.yomiLen);
  for (uint32_t i = 0; i < c.hyokiLen / 2u; ++i) c.hyoki[i] = GetBE16(h + 2 * i);
  CDicHinsi hin;
  // If the conversion fails, anl stays zero, yet the packed bytes are still kept for GetData.
  if (hin.SetHinsiKgr(packed)) hin.GetHinsiAnl(c.anl, 0);
  std::memcpy(c.packed, packed, 2);
  std::memcpy(c.packedAnl, c.anl, 19);
  c.len = static_cast<uint16_t>(n);
  *this = c;
  outLen = static_cast<uint16_t>(r.p - data + n);
  return 1;
}

int CCatExtInfo::GetData(uint8_t* out, uint16_t& outLen) const {
  outLen = 0;
  if (len == 0) return 1;
  uint8_t* p = out;
  // The stored len is written as is, so code that changes yomiLen or hyokiLen must update len too.
  uint32_t pn = PutLenPrefix(p, len);
  if (!pn) return 0;
  p += pn;
  *p++ = kind;
  *p++ = yomiLen;
  std::memcpy(p, yomi, yomiLen);
  p += yomiLen;
  *p++ = hyokiLen;
  for (uint32_t i = 0; i < hyokiLen / 2u; ++i, p += 2) PutBE16(p, hyoki[i]);
  CDicHinsi hin;
  p[0] = p[1] = 0;
  // Packed bytes are reused while anl still matches the copy taken on reading; an edited anl is
  // packed afresh, or left as zeros if it is rejected.
  if ((packed[0] || packed[1]) && std::memcmp(anl, packedAnl, 19) == 0)
    std::memcpy(p, packed, 2);
  else if (hin.SetHinsiAnl(anl))
    hin.GetHinsiKgr(p);
  p += 2;
  outLen = static_cast<uint16_t>(p - out);
  return 1;
}

uint32_t CCatExtInfo::GetSize() const { return len ? len + LenPrefixSize(len) : 0; }

QIRO_ENGINE_NAMESPACE_END
