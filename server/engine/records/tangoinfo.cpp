// The stored form of a word entry: its bytes decoded and encoded, and what
// callers read from the decoded entry.
#include "records/tangoinfo.h"

#include <algorithm>
#include <cstring>

#include "storage/charconv.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"

// Turns the stored bytes of one word entry into fields and back, and answers questions about the
// decoded entry. Decoding clears the object, reads the notation, the part of speech and two flag
// bytes, then the optional parts those flags announce. The order of these parts is fixed, so
// decoding, encoding and size computation have to change together. A notation that is not stored
// is rebuilt from a reading the caller supplies, then okurigana removal and character unification
// are applied to it as the mode and the entry's flags ask. Comparisons build on those same steps.
QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// Has to agree with PutBlob: the prefix is counted as well as the bytes, and its size depends on
// the length.
uint32_t BlobSize(const std::vector<uint8_t>& b) {
  return static_cast<uint32_t>(b.size()) + LenPrefixSize(static_cast<uint32_t>(b.size()));
}

// On failure out keeps its former content; the caller has to mark the reader as failed.
bool ReadBlob(ByteReader& r, std::vector<uint8_t>& out) {
  uint32_t n = r.Len();
  const uint8_t* p = r.Take(n);
  if (!p) return false;
  out.assign(p, p + n);
  return true;
}

// Returns the position after the last byte, or null when no prefix could be written. Callers
// assign the result to their cursor and stop on null. The room at p must cover BlobSize(b).
uint8_t* PutBlob(uint8_t* p, const std::vector<uint8_t>& b) {
  uint32_t n = PutLenPrefix(p, static_cast<uint32_t>(b.size()));
  if (!n) return nullptr;
  p += n;
  return std::copy(b.begin(), b.end(), p);
}

// Drops the characters the okurigana byte names for a variant.
void ChgOkuri(std::u16string& s, uint8_t okuri, uint32_t variant) {
  // A position past the end is ignored, so a short notation simply stays as it is.
  auto drop = [&](uint32_t pos) {
    if (pos < s.size()) s.erase(pos, 1);
  };
  if (variant == 0) {
    // Bit 7 enables the removal and bits 0 to 2 give the position: 0x82 on a four-unit notation
    // removes unit 2 and keeps units 0, 1 and 3.
    if (okuri & 0x80) drop(okuri & 0x07);
  } else if (variant == 1) {
    // Two positions, each with its own enable bit: bits 0 to 2 with bit 5, bits 3 and 4 with bit
    // 6. For 0x71, a is 1 and b is 2, both enabled, so unit 2 goes first and then unit 1. A
    // variant above 1 reaches neither branch and keeps the full notation.
    uint32_t a = okuri & 0x07, b = (okuri >> 3) & 0x03;
    bool da = okuri & 0x20, db = okuri & 0x40;
    // Higher position first, so the lower one keeps its place.
    if (da && db && b > a) {
      drop(b);
      drop(a);
    } else {
      if (da) drop(a);
      if (db) drop(b);
    }
  }
}

}  // namespace

// A null or empty reading gives an empty string. The zero-filled buffer has one unit more than the
// reading has bytes, so the text taken from it ends at a terminator.
std::u16string CTangoInfoEdit::FromYomi(const uint8_t* yomi, uint32_t mode) {
  uint32_t n = KeyLength(yomi, 255);
  std::vector<char16_t> buf(n + 1, 0);
  if (yomi && n) {
    // At most 255 bytes are taken, which need not include a terminator, so the converter gets a
    // terminated copy.
    std::vector<uint8_t> y(yomi, yomi + n);
    y.push_back(0);
    ConvertAsciiStrToUcs2Zen(buf.data(), y.data(), mode);
  }
  return std::u16string(buf.data());
}

// Decode relies on this twice: before reading, so no part of an earlier entry survives, and after
// a failure, so no half-read entry remains. A new member has to be cleared here and copied in
// Copy.
int CTangoInfoEdit::Init() {
  size_ = code_ = 0;
  hyoki_.clear();
  hinsi_.Init();
  flagA_ = flagB_ = attr_ = okuri_ = order_ = 0;
  okuriIndex = 0;
  time_ = 0;
  imi_.clear();
  bunya_.clear();
  sysCmnt_.reset();
  userCmnt_.reset();
  kugiri_.reset();
  extra1_.clear();
  extra2_.clear();
  cat_.Init(0);
  catExt_.reset();
  return 1;
}

int CTangoInfoEdit::Copy(const CTangoInfoEdit& o) {
  // Without this test, copying an entry onto itself would destroy its comments in the resets below
  // before they were read.
  if (this == &o) return 1;
  size_ = o.size_;
  code_ = o.code_;
  hyoki_ = o.hyoki_;
  hinsi_ = o.hinsi_;
  flagA_ = o.flagA_;
  flagB_ = o.flagB_;
  attr_ = o.attr_;
  okuri_ = o.okuri_;
  order_ = o.order_;
  okuriIndex = o.okuriIndex;
  time_ = o.time_;
  imi_ = o.imi_;
  bunya_ = o.bunya_;
  // The reset comes first so that a part the source lacks does not survive in the target. The
  // target gets objects of its own and shares none with the source.
  sysCmnt_.reset();
  if (o.sysCmnt_) {
    sysCmnt_ = std::make_unique<CCmntInfo>();
    sysCmnt_->Copy(*o.sysCmnt_);
  }
  userCmnt_.reset();
  if (o.userCmnt_) {
    userCmnt_ = std::make_unique<CCmntInfo>();
    userCmnt_->Copy(*o.userCmnt_);
  }
  kugiri_.reset();
  if (o.kugiri_) {
    kugiri_ = std::make_unique<CKugiriInfo>();
    kugiri_->Copy(*o.kugiri_);
  }
  extra1_ = o.extra1_;
  extra2_ = o.extra2_;
  cat_.Copy(o.cat_, 1);
  catExt_.reset();
  if (o.catExt_) catExt_ = std::make_unique<CCatExtInfo>(*o.catExt_);
  return 1;
}

// ---- codec -------------------------------------------------------------

uint32_t CTangoInfoEdit::ComputeDataSize() const {
  // One code byte, the text, the part of speech and the two flag bytes are the fixed share: a
  // code_ of 4 with a 2-byte part of speech gives 1 + 4 + 2 + 2 = 9.
  uint32_t n = 1 + code_ + hinsi_.GetLen() + 2;  // L = 1 stores one zero byte
  if (flagA_ & A_ATTR) n += 1;
  if (flagA_ & A_OKURI) n += 2;
  if (flagA_ & A_TIME) n += 4;
  if (flagA_ & A_BUNYA) n += BlobSize(bunya_);
  if (flagA_ & A_IMI) n += BlobSize(imi_);
  if (flagB_ & B_CAT) n += cat_.GetSize();
  // The pointer is tested along with the flag, exactly as GetTangoData does, so both count the
  // same parts.
  if ((flagB_ & B_SYSCMNT) && sysCmnt_) n += sysCmnt_->GetSize();
  if ((flagB_ & B_USERCMNT) && userCmnt_) n += userCmnt_->GetSize();
  if ((flagB_ & B_KUGIRI) && kugiri_) n += kugiri_->GetSize();
  if ((flagB_ & B_CATEXT) && catExt_) n += catExt_->GetSize();
  if (flagB_ & B_EXTRA1) n += BlobSize(extra1_);
  if (flagB_ & B_EXTRA2) n += BlobSize(extra2_);
  return n;
}

int CTangoInfoEdit::SetTangoData(const uint8_t* data, uint16_t avail, uint16_t& len) {
  return Decode(data, avail, len, false);
}

// The old layout differs in two places: the category extension bit is ignored, and the categories
// are read by their own old-format routine.
int CTangoInfoEdit::SetOldTangoData(const uint8_t* data, uint16_t avail, uint16_t& len) {
  return Decode(data, avail, len, true);
}

// On success len is the number of bytes consumed, which may be less than avail. On failure it
// stays 0 and the entry is left empty.
int CTangoInfoEdit::Decode(const uint8_t* data, uint16_t avail, uint16_t& len, bool old) {
  len = 0;
  Init();
  if (!data) return SetError(DERR_NOTDIC);
  ByteReader r(data, avail);
  uint16_t hlen = 0;
  // No second Init is needed here, because SetHyokiData sets code_ only once all its checks have
  // passed.
  if (!SetHyokiData(data, hlen, avail)) return 0;
  r.p += hlen;
  if (!hinsi_.SetHinsiDic(r.p, CDicHinsi::kMaxLen, static_cast<uint32_t>(r.Left()))) {
    Init();
    return SetError(DERR_NOTDIC);
  }
  r.p += hinsi_.GetLen();
  flagA_ = r.U8();
  flagB_ = r.U8();
  // Clearing the bit keeps the extension from being read below and from being announced when the
  // entry is encoded again.
  if (old) flagB_ &= static_cast<uint8_t>(~B_CATEXT);
  if (flagA_ & A_ATTR) attr_ = r.U8();
  if (flagA_ & A_OKURI) {
    okuri_ = r.U8();
    order_ = r.U8();
  }
  if (flagA_ & A_TIME) time_ = r.BE32();
  if ((flagA_ & A_BUNYA) && !ReadBlob(r, bunya_)) r.Fail();
  if ((flagA_ & A_IMI) && !ReadBlob(r, imi_)) r.Fail();
  // Parts parsed straight from r.p are tried only while the reader is still good, since they need
  // a valid position and remaining length.
  if (r.ok && (flagB_ & B_CAT)) {
    uint32_t used = 0;
    int ok = old ? cat_.SetOldData(r.p, used, flagB_ & B_CAT, static_cast<uint32_t>(r.Left()))
                 : cat_.SetData(r.p, used, flagB_ & B_CAT, static_cast<uint32_t>(r.Left()));
    if (!ok) r.Fail();
    r.p += used;
    // Takes the category bits from what cat_ now holds, so that a later encoding announces the
    // converted categories.
    if (old) flagB_ = static_cast<uint8_t>((flagB_ & ~B_CAT) | cat_.GetFlags());
  }
  // The object is created before parsing; if parsing fails, the Init at the end discards it.
  auto cmnt = [&](std::unique_ptr<CCmntInfo>& c) {
    c = std::make_unique<CCmntInfo>();
    uint16_t used = 0;
    if (!c->SetCmntData(r.p, used, static_cast<uint32_t>(r.Left()))) return r.Fail();
    r.p += used;
  };
  if (r.ok && (flagB_ & B_SYSCMNT)) cmnt(sysCmnt_);
  if (r.ok && (flagB_ & B_USERCMNT)) cmnt(userCmnt_);
  if (r.ok && (flagB_ & B_KUGIRI)) {
    kugiri_ = std::make_unique<CKugiriInfo>();
    uint16_t used = 0;
    if (!kugiri_->SetKugiriData(r.p, used, static_cast<uint32_t>(r.Left()))) r.Fail();
    r.p += used;
  }
  if (r.ok && (flagB_ & B_CATEXT)) {
    catExt_ = std::make_unique<CCatExtInfo>();
    uint16_t used = 0;
    // An extension that parses but has length zero is rejected too.
    if (!catExt_->SetData(r.p, used, static_cast<uint32_t>(r.Left())) || catExt_->len == 0) r.Fail();
    r.p += used;
  }
  if ((flagB_ & B_EXTRA1) && !ReadBlob(r, extra1_)) r.Fail();
  if ((flagB_ & B_EXTRA2) && !ReadBlob(r, extra2_)) r.Fail();
  if (!r.ok) {
    Init();
    return SetError(DERR_NOTDIC);
  }
  // size_ is what the entry would encode to, computed from the fields; len is what was read from
  // the input.
  Resize();
  len = static_cast<uint16_t>(r.p - data);
  return 1;
}

// The first byte is both selector and length. A 4 is followed by two units and gives len 5, a 1 by
// a zero byte and gives len 2, a 0 stands alone and gives len 1; 5 and 130 are rejected. size_ is
// not updated here, so the caller has to do it.
int CTangoInfoEdit::SetHyokiData(const uint8_t* data, uint16_t& len, uint32_t avail) {
  len = 0;
  if (!data || avail < 1) return SetError(DERR_NOTDIC);
  uint32_t code = data[0];
  // A stored notation is an even byte count of at most 64 units.
  if (code >= 2 && ((code & 1) || code > 2 * kMaxHyoki)) return SetError(DERR_NOTDIC);
  uint32_t body = code;  // L >= 2: the text; L = 1: one zero byte
  if (avail < 1 + body) return SetError(DERR_NOTDIC);
  hyoki_.clear();
  if (code >= 2)
    for (uint32_t i = 0; i < code / 2; ++i) hyoki_.push_back(static_cast<char16_t>(GetBE16(data + 1 + 2 * i)));
  else if (code == 1 && data[1] != 0)
    return SetError(DERR_NOTDIC);
  code_ = static_cast<uint16_t>(code);
  len = static_cast<uint16_t>(1 + body);
  return 1;
}

// From 2 upward, code only says that the text is to be stored; the real value is recomputed, so
// three units give 6. Empty text then yields code_ 0, which means a notation generated from the
// reading. Codes 0 and 1 are kept as the conversion mode.
int CTangoInfoEdit::SetHyoki(const char16_t* hyoki, uint16_t code) {
  if (code >= 2) {
    // Looking one unit beyond the limit is enough to tell a text that is too long from one that
    // just fits.
    uint32_t n = KeyLength(hyoki, kMaxHyoki + 1);
    if (n > kMaxHyoki) {
      SetError(DERR_WORDLEN);
      return 0;
    }
    hyoki_.assign(hyoki, n);
    code_ = static_cast<uint16_t>(2 * n);
  } else {
    hyoki_.clear();
    code_ = code;
  }
  Resize();
  return 1;
}

int CTangoInfoEdit::GetTangoData(uint8_t* out, uint16_t& len) const {
  len = 0;
  // An entry without a part of speech is not encoded. No output size is passed in, so out must
  // have room for ComputeDataSize() bytes. After a failure len is 0, though some bytes may already
  // have been written.
  if (!out || hinsi_.IsEmpty()) return 0;
  uint8_t* p = out;
  *p++ = static_cast<uint8_t>(code_);
  if (code_ >= 2) {
    for (char16_t c : hyoki_) {
      PutBE16(p, c);
      p += 2;
    }
  } else if (code_ == 1) {
    *p++ = 0;
  }
  p += hinsi_.GetHinsiDic(p, CDicHinsi::kMaxLen);
  *p++ = flagA_;
  *p++ = flagB_;
  if (flagA_ & A_ATTR) *p++ = attr_;
  if (flagA_ & A_OKURI) {
    *p++ = okuri_;
    *p++ = order_;
  }
  if (flagA_ & A_TIME) {
    PutBE32(p, time_);
    p += 4;
  }
  if ((flagA_ & A_BUNYA) && !(p = PutBlob(p, bunya_))) return 0;
  if ((flagA_ & A_IMI) && !(p = PutBlob(p, imi_))) return 0;
  if (flagB_ & B_CAT) {
    uint32_t used = 0;
    if (!cat_.GetData(p, used, flagB_ & B_CAT)) return 0;
    p += used;
  }
  uint16_t used = 0;
  if ((flagB_ & B_SYSCMNT) && sysCmnt_) {
    if (!sysCmnt_->GetCmntData(p, used)) return 0;
    p += used;
  }
  if ((flagB_ & B_USERCMNT) && userCmnt_) {
    if (!userCmnt_->GetCmntData(p, used)) return 0;
    p += used;
  }
  if ((flagB_ & B_KUGIRI) && kugiri_) {
    if (!kugiri_->GetKugiriData(p, used)) return 0;
    p += used;
  }
  if ((flagB_ & B_CATEXT) && catExt_) {
    if (!catExt_->GetData(p, used)) return 0;
    p += used;
  }
  if ((flagB_ & B_EXTRA1) && !(p = PutBlob(p, extra1_))) return 0;
  if ((flagB_ & B_EXTRA2) && !(p = PutBlob(p, extra2_))) return 0;
  len = static_cast<uint16_t>(p - out);
  return 1;
}

// ---- readers -----------------------------------------------------------

bool CTangoInfoEdit::BaseHyoki(const uint8_t* yomi, std::u16string& out) const {
  if (code_ >= 2) {
    out = hyoki_;
    return true;
  }
  if (!yomi) return false;
  // Below 2, code_ doubles as the conversion mode.
  out = FromYomi(yomi, code_);
  // A reading can give more units than a stored notation may have, while callers in this class
  // hold buffers of kMaxHyoki + 1 units.
  if (out.size() > kMaxHyoki) out.resize(kMaxHyoki);
  return true;
}

bool CTangoInfoEdit::Unify(std::u16string& s, const tagHYOKIMODE& mode, uint32_t kind) const {
  // The kind is tested as a bit: kind 2 against a mask of 5 gives 0, so the text stays unchanged.
  if (!mode.unify || !(kind & mode.unifyKindMask)) return false;
  char16_t out[kMaxHyoki + 1] = {};
  uint16_t n = 0;
  UCSZorHUnityString(s.c_str(), static_cast<uint32_t>(s.size()), out, n, kMaxHyoki, mode.unifyOption & 0xFFFF,
                     mode.unifySwitches, mode.halfList, mode.fullList);
  s.assign(out, std::min<uint32_t>(n, kMaxHyoki));
  return true;
}

// The buffer at out needs kMaxHyoki + 1 units. Bits 14 and 15 of okuri may preselect a variant; if
// they are 0 under a mode above 2, the choice made here is written back to them.
int CTangoInfoEdit::GetHyoki(const uint8_t* yomi, char16_t* out, const tagHYOKIMODE& mode, uint32_t& okuri) const {
  std::u16string s;
  if (!out || !BaseHyoki(yomi, s)) return 0;
  if (flagA_ & A_OKURI) {
    uint32_t variant;
    if (mode.okuriMode <= 2) {
      variant = mode.okuriMode;
    } else if (((okuri >> 14) & 3) == 0) {
      // order_ holds two-bit choices from the top down. With 0x90, index 0 gives 2 (variant 1),
      // index 1 gives 1 (variant 0) and index 2 gives 0, which ends the list with a return of 0.
      if (okuriIndex > 2) return 0;
      uint32_t sel = (order_ >> (6 - 2 * okuriIndex)) & 3;
      if (sel == 0) return 0;
      okuri |= sel << 14;
      variant = sel - 1;
    } else {
      // The caller's choice is one-based: 0x8000 gives 2 - 1 = 1.
      variant = ((okuri >> 14) & 0xFF) - 1;
    }
    ChgOkuri(s, okuri_, variant);
  }
  if ((flagA_ & A_ATTR) && (attr_ & 0x08)) Unify(s, mode, GetTangoKind());
  std::copy(s.begin(), s.end(), out);
  out[s.size()] = 0;
  return 1;
}

int CTangoInfoEdit::GetInfo(tagDICGET* p, const tagHYOKIMODE& mode) const {
  if (!p || !p->hyoki) return 0;
  if (!GetHyoki(p->yomi, p->hyoki, mode, p->koho)) return 0;
  p->hyokiLen = KeyLength(p->hyoki, kMaxHyoki + 1);
  if (p->anl) {
    // This has to run before the lines that OR bits into the same buffer.
    hinsi_.GetHinsiAnl(p->anl, 1);
    if (flagA_ & A_ATTR) p->anl[4] |= static_cast<uint8_t>(attr_ >> 6);
    if (flagB_ & B_KUGIRI) p->anl[7] |= 0x40;
    if (flagB_ & B_CATEXT) p->anl[7] |= 0x20;
  }
  p->time = GetTime();
  return 1;
}

int CTangoInfoEdit::GetInfo(tagIMIGET* imi, tagCATGET* cat) const {
  if (imi) {
    uint32_t n = 0;
    if ((flagA_ & A_IMI) && imi->imi) {
      // imiLen is the room on entry and the copied size on return. Rounding the room down to an
      // even number avoids cutting a two-byte unit: 7 becomes 6.
      n = std::min<uint32_t>(static_cast<uint32_t>(imi_.size()), imi->imiLen & ~1u);
      std::copy(imi_.begin(), imi_.begin() + n, imi->imi);
    }
    imi->imiLen = n;
    n = 0;
    if ((flagA_ & A_BUNYA) && imi->bunya) {
      n = std::min<uint32_t>(static_cast<uint32_t>(bunya_.size()), imi->bunyaLen);
      // Only whole groups of three bytes are handed out: 8 available bytes are cut to 6.
      n -= n % 3;
      std::copy(bunya_.begin(), bunya_.begin() + n, imi->bunya);
    }
    imi->bunyaLen = n;
  }
  if (cat) cat_.GetInfo(cat);
  return 1;
}

uint32_t CTangoInfoEdit::GetHyokiSize(const uint8_t* yomi) const {
  // Counts bytes, two per reading byte, before any cut to kMaxHyoki: a 5-byte reading gives 10.
  return code_ >= 2 ? code_ : 2 * KeyLength(yomi, 255);
}

uint32_t CTangoInfoEdit::GetTangoKind() const {
  if (!(flagA_ & A_KIND)) return 1;
  return (flagA_ & A_KIND4) ? 4 : 2;
}

uint8_t CTangoInfoEdit::GetAppInfo() const {
  uint8_t v = 0;
  if (flagA_ & A_KIND) v = 4;
  // This assigns instead of adding bits, so it must follow the A_KIND line and precede the rest.
  // Both flags plus a system comment give 0x64 | 0x80 = 0xE4.
  if (flagA_ & A_BUNYA) v = (flagA_ & A_KIND) ? 0x64 : 0x60;
  if ((flagA_ & A_IMI) || (flagB_ & 0x80)) v |= 0x10;
  if (flagB_ & 0x40) v |= 0x08;
  if (flagB_ & B_SYSCMNT) v |= 0x80;
  if (flagB_ & B_USERCMNT) v |= 0x02;
  if (flagB_ & (B_KUGIRI | B_CATEXT)) v |= 0x18;
  return v;
}

uint8_t CTangoInfoEdit::GetBunyaKind() const {
  uint8_t v = 0;
  if (!(flagA_ & A_BUNYA) || bunya_.size() < 3) return 0;
  // Byte 2 is a count and the groups of three start at byte 3; the last byte of each is examined,
  // so the first is byte 5. The size test stops the loop when the count exceeds the data.
  uint32_t n = bunya_[2];
  for (uint32_t i = 0; i < n && 3 + 3 * i + 2 < bunya_.size(); ++i) {
    uint8_t b = bunya_[3 + 3 * i + 2];
    if (b & 1) v |= 0x20;
    if (b & 2) v |= 0x40;
  }
  return v;
}

int CTangoInfoEdit::IsNeeded(const uint8_t* anl) const {
  // Without a filter the entry counts as needed; otherwise one common bit in bytes 12 to 16 is
  // enough.
  if (!anl) return 1;
  uint8_t a[19];
  hinsi_.GetHinsiAnl(a, 1);
  for (int i = 12; i <= 16; ++i)
    if (a[i] & anl[i]) return 1;
  return 0;
}

// ---- comparison --------------------------------------------------------

int CTangoInfoEdit::CompareHyoki(const uint8_t* yomi, const CTangoInfoEdit& o, const tagHYOKIMODE& mode) const {
  // Two entries of code 1 match without looking at the reading, and code 1 matches no other code
  // even if the text would be equal. Code 0 can match a stored notation that spells the same.
  if (code_ == 1 && o.code_ == 1) return 1;
  if (code_ == 1 || o.code_ == 1) return 0;
  std::u16string a, b;
  if (!BaseHyoki(yomi, a) || !o.BaseHyoki(yomi, b)) return 0;
  Unify(a, mode, GetTangoKind());
  o.Unify(b, mode, o.GetTangoKind());
  return a == b ? 1 : 0;
}

// Returns 0 for a match, -1 for a difference, and 1 when the notations match but one
// part-of-speech list merely includes the other. The 1 is possible only with excludeDeleted.
int CTangoInfoEdit::Compare(const uint8_t* yomi, const CTangoInfoEdit& o, const tagHYOKIMODE& mode,
                            int excludeDeleted) const {
  if (excludeDeleted && (flagA_ & A_OKURI)) {
    char16_t a[kMaxHyoki + 1], b[kMaxHyoki + 1];
    uint32_t ka = 0, kb = 0;
    if (!GetHyoki(yomi, a, mode, ka) || !o.GetHyoki(yomi, b, mode, kb)) return -1;
    if (std::u16string(a) != std::u16string(b)) return -1;
  } else {
    if (!excludeDeleted && ((flagA_ ^ o.flagA_) & A_OKURI)) return -1;
    // The attribute bit on either entry is enough to compare unified text.
    bool unify = mode.unify && (((flagA_ & A_ATTR) && (attr_ & 0x08)) || ((o.flagA_ & A_ATTR) && (o.attr_ & 0x08)));
    if (unify) {
      if (!CompareHyoki(yomi, o, mode)) return -1;
    } else {
      // Unequal codes settle it, so a generated notation never equals a stored one on this path.
      if (code_ != o.code_) return -1;
      if (code_ >= 2 && hyoki_ != o.hyoki_) return -1;
    }
  }
  if (hinsi_.Compare(o.hinsi_, excludeDeleted)) return 0;
  if (excludeDeleted && (hinsi_.GetHinsiCtr(1) > 1 || o.hinsi_.GetHinsiCtr(1) > 1) &&
      (hinsi_.IsIncluded(o.hinsi_, 1) || o.hinsi_.IsIncluded(hinsi_, 1)))
    return 1;
  return -1;
}

int CTangoInfoEdit::IsSameTango(const tagTANGO* t, const tagHYOKIMODE& mode, int excludeDeleted,
                                int* sameKind) const {
  if (!t || !t->hyoki) return 0;
  std::u16string want(t->hyoki, KeyLength(t->hyoki, kMaxHyoki + 1));
  // This entry's notations: the three okurigana variants under mode 3, else one.
  std::vector<std::u16string> mine;
  // okuri is taken by value because GetHyoki may change it. A variant that cannot be produced adds
  // nothing.
  auto produce = [&](uint32_t okuri) {
    char16_t buf[kMaxHyoki + 1];
    if (GetHyoki(t->yomi, buf, mode, okuri)) mine.emplace_back(buf);
  };
  if ((flagA_ & A_OKURI) && mode.okuriMode == 3) {
    // Selectors 1, 2 and 3 in bits 14 and 15 stand for variants 0, 1 and 2.
    produce(0x4000);
    produce(0x8000);
    produce(0xC000);
  } else {
    produce(0);
  }
  bool unify = mode.unify && (flagA_ & A_ATTR) && (attr_ & 0x08);
  std::vector<std::u16string> wanted;
  if (!unify) {
    wanted.push_back(want);
  } else {
    // The wanted notation is put through a temporary entry so that it is unified by the same route
    // as this one. Kind 7 tries kinds 1 and 2, and either may match.
    tagTANGO c = *t;
    if (c.hinsiNo == kAnyHinsi) c.hinsiNo = 1;
    uint32_t kinds[2] = {c.kind == 7 ? 1u : c.kind, 2};
    for (int i = 0; i < (t->kind == 7 ? 2 : 1); ++i) {
      c.kind = kinds[i];
      CTangoInfoEdit tmp;
      if (!tmp.SetTangoInfo(&c)) continue;
      char16_t buf[kMaxHyoki + 1];
      uint32_t k = 0;
      if (tmp.GetHyoki(t->yomi, buf, mode, k)) wanted.emplace_back(buf);
    }
  }
  bool match = false;
  for (const auto& a : mine)
    for (const auto& b : wanted)
      if (a == b) match = true;
  if (!match) return 0;
  // Tested against the caller's number, not the substitute placed in the temporary entry.
  if (t->hinsiNo != kAnyHinsi) {
    bool has = false;
    uint32_t n = hinsi_.GetHinsiCtr(excludeDeleted);
    for (uint32_t i = 0; i < n; ++i)
      if (hinsi_.GetHinsiNo(i, excludeDeleted) == t->hinsiNo) has = true;
    if (!has) return 0;
  }
  // Written only on a match. GetTangoKind returns 1, 2 or 4, so a request with kind 7 reports 0.
  if (sameKind) *sameKind = t->kind == GetTangoKind() ? 1 : 0;
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
