/*
 * Moves a segment's reading, positions and part of speech between a tagKGRINF struct, a
 * length-prefixed record and a shorter form with no prefix, kind or tail. The object keeps the
 * part of speech expanded to 19 bytes, and CDicHinsi converts it to and from the two stored bytes.
 * A record's original two bytes and its trailing bytes are kept as well, so reading and rewriting
 * it reproduces them. The two Auto functions are static and bypass the object's state.
 */
#include "records/kgrinf.h"

#include <cstring>

#include "records/hinsi.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

void PackAnl(const uint8_t* anl, uint8_t* packed) {
  CDicHinsi h;
  packed[0] = packed[1] = 0;
  if (h.SetHinsiAnl(anl)) h.GetHinsiKgr(packed);
}

// The 19 bytes are cleared first, so a packed value that SetHinsiKgr rejects leaves an all-zero
// analysis form instead of stale bytes.
void UnpackAnl(const uint8_t* packed, uint8_t* anl) {
  CDicHinsi h;
  std::memset(anl, 0, 19);
  if (h.SetHinsiKgr(packed)) h.GetHinsiAnl(anl, 0);
}

}  // namespace

int CKugiriInfo::Init() {
  total_ = 0;
  yomiLen_ = 0;
  std::memset(yomi_, 0, sizeof yomi_);
  kind_ = 0x40;
  pos1_ = pos2_ = 0;
  std::memset(anl_, 0, sizeof anl_);
  tail_.clear();
  tail_.shrink_to_fit();
  packedValid_ = false;
  return 1;
}

int CKugiriInfo::Copy(const CKugiriInfo& o) {
  if (this != &o) *this = o;
  return 1;
}

int CKugiriInfo::SetKugiriInfo(const tagKGRINF* info) {
  if (!info || info->yomiLen > kMaxYomi) {
    SetError(DERR_ARG);
    return 0;
  }
  kind_ = 0x40;
  yomiLen_ = info->yomiLen;
  std::memset(yomi_, 0, sizeof yomi_);
  std::memcpy(yomi_, info->yomi, yomiLen_);
  pos1_ = info->pos1;
  pos2_ = info->pos2;
  std::memcpy(anl_, info->anl, sizeof anl_);
  // Six covers the kind, the reading length, two positions and two packed bytes, so a 5-byte
  // reading gives 11. A tail from an earlier record stays in tail_, but this total leaves no room
  // for it in GetKugiriData.
  total_ = static_cast<uint16_t>(yomiLen_ + 6);
  packedValid_ = false;
  return 1;
}

int CKugiriInfo::GetKugiriInfo(tagKGRINF* info) const {
  if (!info) return 0;
  std::memset(info, 0, sizeof *info);
  info->yomiLen = yomiLen_;
  std::memcpy(info->yomi, yomi_, yomiLen_);
  info->pos1 = pos1_;
  info->pos2 = pos2_;
  std::memcpy(info->anl, anl_, sizeof anl_);
  return 1;
}

int CKugiriInfo::SetKugiriData(const uint8_t* data, uint16_t& len, uint32_t avail) {
  len = 0;
  if (!data) return SetError(DERR_NOTDIC);
  ByteReader r(data, avail);
  uint32_t total = r.Len();
  size_t start = r.Left();
  uint8_t kind = r.U8();
  uint8_t n = r.U8();
  // The reading holds at most 32 codes, and the stated length must cover it.
  if (!r.ok || n > kMaxYomi || total < uint32_t(n) + 6 || total > start) return SetError(DERR_NOTDIC);
  const uint8_t* yomi = r.Take(n);
  uint8_t p1 = r.U8();
  uint8_t p2 = r.U8();
  const uint8_t* packed = r.Take(2);
  const uint8_t* tail = r.Take(total - (n + 6));
  if (!r.ok) return SetError(DERR_NOTDIC);
  // Everything has been read and checked by now, so a malformed record leaves the object's earlier
  // content intact.
  Init();
  kind_ = kind;
  yomiLen_ = n;
  std::memcpy(yomi_, yomi, n);
  pos1_ = p1;
  pos2_ = p2;
  UnpackAnl(packed, anl_);
  packed_[0] = packed[0];
  packed_[1] = packed[1];
  packedValid_ = true;
  tail_.assign(tail, tail + (total - (n + 6)));
  total_ = static_cast<uint16_t>(total);
  len = static_cast<uint16_t>(r.p - data);
  return 1;
}

int CKugiriInfo::GetKugiriData(uint8_t* out, uint16_t& len) const {
  len = 0;
  if (!out) return 0;
  uint8_t* p = out;
  uint32_t n = PutLenPrefix(p, total_);
  if (!n) return 0;
  p += n;
  *p++ = kind_;
  *p++ = yomiLen_;
  std::memcpy(p, yomi_, yomiLen_);
  p += yomiLen_;
  *p++ = pos1_;
  *p++ = pos2_;
  // After SetKugiriInfo the flag is false and the pair is packed afresh; after SetKugiriData the
  // stored pair goes back even if it could not be expanded.
  if (packedValid_) {
    p[0] = packed_[0];
    p[1] = packed_[1];
  } else {
    PackAnl(anl_, p);
  }
  p += 2;
  uint32_t tailLen = total_ > yomiLen_ + 6u ? total_ - (yomiLen_ + 6u) : 0;
  if (tailLen > tail_.size()) tailLen = static_cast<uint32_t>(tail_.size());
  if (tailLen) std::memcpy(p, tail_.data(), tailLen);
  p += tailLen;
  len = static_cast<uint16_t>(p - out);
  return 1;
}

uint32_t CKugiriInfo::GetSize() const {
  if (total_ == 0) return 0;
  return total_ + LenPrefixSize(total_);
}

int CKugiriInfo::GetAutoKugiriInfo(const uint8_t* data, tagKGRINF* info, uint32_t avail) {
  if (!data || !info) return 0;
  ByteReader r(data, avail);
  uint8_t n = r.U8();
  if (!r.ok || n > kMaxYomi) return SetError(DERR_NOTDIC);
  const uint8_t* yomi = r.Take(n);
  uint8_t p1 = r.U8();
  uint8_t p2 = r.U8();
  const uint8_t* packed = r.Take(2);
  if (!r.ok) return SetError(DERR_NOTDIC);
  std::memset(info, 0, sizeof *info);
  info->yomiLen = n;
  std::memcpy(info->yomi, yomi, n);
  info->pos1 = p1;
  info->pos2 = p2;
  UnpackAnl(packed, info->anl);
  return 1;
}

uint32_t CKugiriInfo::SetAutoKugiriInfo(uint8_t* out, const tagKGRINF* info) {
  if (!out || !info || info->yomiLen > kMaxYomi) return 0;
  uint8_t* p = out;
  *p++ = info->yomiLen;
  std::memcpy(p, info->yomi, info->yomiLen);
  p += info->yomiLen;
  *p++ = info->pos1;
  *p++ = info->pos2;
  // The length byte, reading, two positions and this pair make n + 5 bytes: a 3-byte reading
  // returns 8, and 37 is the largest result.
  PackAnl(info->anl, p);
  p += 2;
  return static_cast<uint32_t>(p - out);
}

QIRO_ENGINE_NAMESPACE_END
