/*
 * Holds a word's category data as two packed byte areas and edits them in place of a decoded
 * model: each operation parses the bytes into offsets, then inserts, erases or masks. The system
 * area is a bit mask followed by its fields; the user area is a flag byte followed by the
 * co-occurrence table and then the learning table. Data arrives from stored records or from caller
 * packets, is merged with other holders, and leaves the same way. The size member is a limit the
 * merges test, not allocated memory. Offsets found by a parse are stale after an insertion or
 * erasure before them.
 */
#include "records/category.h"

#include <algorithm>
#include <cstring>

#include "records/catentry.h"
#include "records/hinsi.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

constexpr uint32_t kFields = 14;
// Both arrays are indexed by field number, where field i owns mask bit 0x8000 >> i. A unit size of
// 0 means two fixed bytes without a count; other fields are a count and that many elements, each
// starting with a two-byte key. Type 2 fields are the ones MergeSys unites and CutSys keeps.
constexpr uint8_t kSysCatType[kFields] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1};
constexpr uint8_t kSysCatUnitSize[kFields] = {0, 3, 0, 3, 0, 8, 0, 8, 0, 5, 8, 5, 0, 0};

struct SysField {
  bool present = false;
  uint32_t off = 0;     // start of the field (its count, or its 2 fixed bytes)
  uint32_t len = 0;     // bytes of the whole field
  uint32_t count = 0;   // elements (list fields)
  uint32_t elems = 0;   // start of the elements
};

// Walks the system area; false when a field runs past its end.
bool ParseSys(const uint8_t* p, uint32_t n, SysField* f, uint32_t& endOff) {
  if (n < 2) return false;
  uint16_t mask = GetBE16(p);
  ByteReader r(p + 2, n - 2);
  for (uint32_t i = 0; i < kFields; ++i) {
    f[i] = SysField();
    if (!(mask & (0x8000u >> i))) continue;
    f[i].present = true;
    f[i].off = static_cast<uint32_t>(r.p - p);
    if (kSysCatUnitSize[i] == 0) {
      r.Take(2);
    } else {
      f[i].count = r.Len();
      f[i].elems = static_cast<uint32_t>(r.p - p);
      if (r.ok) r.Take(size_t(f[i].count) * kSysCatUnitSize[i]);
    }
    if (!r.ok) return false;
    f[i].len = static_cast<uint32_t>(r.p - p) - f[i].off;
  }
  endOff = static_cast<uint32_t>(r.p - p);
  return true;
}

struct Tbl {
  bool present = false;
  uint32_t off = 0;  // the count byte, within the user area
  uint32_t size = 0;
};

bool ParseUser(const uint8_t* u, uint32_t n, Tbl& ky, Tbl& lr) {
  ky = Tbl();
  lr = Tbl();
  if (n == 0) return true;
  uint8_t flags = u[0];
  uint32_t off = 1;
  // The co-occurrence table comes first whenever both are present, so the learning table can be
  // found only after sizing it. An empty area is valid and has neither table; a table whose size
  // comes back as 0 makes the whole area invalid.
  if (flags & CCatInfo::kKyoki) {
    ky.present = true;
    ky.off = off;
    ky.size = TableSize(u + off, n - off);
    if (!ky.size) return false;
    off += ky.size;
  }
  if (flags & CCatInfo::kLrn) {
    lr.present = true;
    lr.off = off;
    lr.size = TableSize(u + off, n - off);
    if (!lr.size) return false;
  }
  return true;
}

// Same reading, notation and number byte; with `lead`, the lead bytes too.
bool SameEntry(const uint8_t* a, const uint8_t* b, bool lead) {
  if (lead && a[0] != b[0]) return false;
  uint32_t r = a[1];
  if (b[1] != r || std::memcmp(a + 2, b + 2, r) != 0) return false;
  uint32_t n = a[2 + r];
  if (b[2 + r] != n || std::memcmp(a + 3 + r, b + 3 + r, n) != 0) return false;
  return a[3 + r + n] == b[3 + r + n];
}

// An entry is a lead byte, reading length, reading, notation length in bytes, notation, number
// byte and six category bytes. With a 2-byte reading and a 4-byte notation the categories start at
// 4 + 2 + 4 = 10 and the entry is 16 bytes long.
uint8_t* EntryCats(uint8_t* e) { return e + 4 + e[1] + e[2 + e[1]]; }
const uint8_t* EntryCats(const uint8_t* e) { return e + 4 + e[1] + e[2 + e[1]]; }

// Keep masks of the direction filter, by category length.
void DirMask(uint32_t n, uint32_t dir, bool type2, uint8_t (&mask)[6]) {
  static const uint8_t h1[2][1] = {{0xF0}, {0x0F}};
  static const uint8_t h3[2][3] = {{0x00, 0x07, 0x0F}, {0xFF, 0xF8, 0xFF}};
  static const uint8_t h6[2][6] = {{0xFF, 0xFF, 0xFF, 0, 0, 0}, {0, 0, 0, 0xFF, 0xFF, 0xFF}};
  // The two direction bits select halves of the category bytes, and type 2 data has the halves the
  // other way round. For six bytes of type 2, 0x40 keeps the first three and 0x80 the last three.
  // Both bits keep all six, and neither clears them.
  bool half0 = type2 ? (dir & 0x40) : (dir & 0x80);
  bool half1 = type2 ? (dir & 0x80) : (dir & 0x40);
  const uint8_t* a = n == 1 ? h1[0] : n == 3 ? h3[0] : h6[0];
  const uint8_t* b = n == 1 ? h1[1] : n == 3 ? h3[1] : h6[1];
  for (uint32_t i = 0; i < n && i < 6; ++i) mask[i] = static_cast<uint8_t>((half0 ? a[i] : 0) | (half1 ? b[i] : 0));
}

}  // namespace

// ---- CCatInfo: life and packets ------------------------------------------

int CCatInfo::Init(uint32_t size) {
  // A nonzero size empties the areas but never lowers the limit. Size 0 also gives the memory back
  // and leaves a limit of 0, which the packet merge refuses with an argument error until a later
  // call raises it.
  sys_.clear();
  user_.clear();
  if (size == 0) {
    sys_.shrink_to_fit();
    user_.shrink_to_fit();
    size_ = 0;
  } else {
    size_ = std::max(size_, size);
  }
  return 1;
}

int CCatInfo::Expand(uint32_t size) {
  size_ = std::max(size_, size);
  return 1;
}

int CCatInfo::Copy(const CCatInfo& o, int keepSys) {
  if (this != &o) {
    size_ = o.size_;
    sys_ = o.sys_;
    user_ = o.user_;
  }
  // CutSys runs on the copy, after the assignment, so if it fails this object already holds the
  // other's complete data.
  if (!keepSys && !sys_.empty()) return CutSys();
  return 1;
}

int CCatInfo::SetInfo(const tagCATGET* cat, uint32_t kind) {
  if (!cat || (cat->sysLen + uint64_t(cat->userLen) > 0 && !cat->buf) ||
      uint64_t(cat->sysLen) + cat->userLen > cat->size ||
      (kind != 0 && kind != 0xC0 && kind != 0x80 && kind != 0x40)) {
    SetError(DERR_ARG);
    return 0;
  }
  const uint8_t* u = cat->buf + cat->sysLen;
  std::vector<uint8_t> sys, user;
  if (kind == 0) sys.assign(cat->buf, cat->buf + cat->sysLen);
  if (kind == 0 || kind == 0xC0) {
    user.assign(u, u + cat->userLen);
  } else {
    // For a single table the flag byte is rebuilt from kind, because the packet's own flags may
    // also announce the other table. When the packet lacks the table, or its user area cannot be
    // parsed, the user area ends up empty and the call still succeeds.
    uint32_t size = 0, off = 0;
    if (GetAddCatPos(cat, kind, size, off) && size) {
      user.push_back(static_cast<uint8_t>(kind));
      user.insert(user.end(), u + off, u + off + size);
    }
  }
  sys_ = std::move(sys);
  user_ = std::move(user);
  size_ = std::max(size_, GetLength());
  return 1;
}

int CCatInfo::GetInfo(tagCATGET* cat) const {
  if (!cat) return 0;
  uint32_t s = GetSysLen(), u = GetUserLen();
  // When space is short the user area is given up first, then the system area. With 300 system
  // bytes, 900 user bytes and room for 1000, the caller gets the 300 and a userLen of 0. The
  // result is 1 in each case, so callers have to look at the lengths.
  if (cat->buf && s + u <= cat->size) {
    std::copy(sys_.begin(), sys_.end(), cat->buf);
    std::copy(user_.begin(), user_.end(), cat->buf + s);
    cat->sysLen = s;
    cat->userLen = u;
  } else if (cat->buf && s <= cat->size) {
    std::copy(sys_.begin(), sys_.end(), cat->buf);
    cat->sysLen = s;
    cat->userLen = 0;
  } else {
    cat->sysLen = cat->userLen = 0;
  }
  return 1;
}

int CCatInfo::SetData(const uint8_t* data, uint32_t& pos, uint8_t flags, uint32_t avail) {
  return ReadAreas(data, pos, flags, avail, nullptr);
}

int CCatInfo::ReadAreas(const uint8_t* data, uint32_t& pos, uint8_t flags, uint32_t avail, UserConvert convert) {
  pos = 0;
  ByteReader r(data, avail);
  std::vector<uint8_t> sys, user;
  // A converter means the stored record has an older form: the user bytes go through it, and an
  // empty system area is accepted. In the current form a zero length counts as damage, since
  // GetData leaves out empty areas. Both areas are built aside, so a failure changes nothing and
  // leaves pos at 0.
  const bool older = convert != nullptr;
  if (flags & 0x80) {
    uint32_t n = r.Len();
    const uint8_t* p = r.Take(n);
    if (!p || (n == 0 && !older)) return SetError(DERR_NOTDIC);
    sys.assign(p, p + n);
  }
  if (flags & 0x40) {
    uint32_t n = r.Len();
    const uint8_t* p = r.Take(n);
    if (!p || (older ? !convert(p, n, user) : n == 0)) return SetError(DERR_NOTDIC);
    if (!older) user.assign(p, p + n);
  }
  if (!r.ok) return SetError(DERR_NOTDIC);
  sys_ = std::move(sys);
  user_ = std::move(user);
  size_ = std::max(size_, GetLength());
  pos = static_cast<uint32_t>(r.p - data);
  return 1;
}

// Nothing here checks the room in out. With both flags set, GetSize tells the bytes needed, as it
// counts the same length prefixes and skips the same empty areas.
int CCatInfo::GetData(uint8_t* out, uint32_t& pos, uint8_t flags) const {
  pos = 0;
  uint8_t* p = out;
  if ((flags & 0x80) && !sys_.empty()) {
    uint32_t n = PutLenPrefix(p, GetSysLen());
    if (!n) return 0;
    p += n;
    p = std::copy(sys_.begin(), sys_.end(), p);
  }
  if ((flags & 0x40) && !user_.empty()) {
    uint32_t n = PutLenPrefix(p, GetUserLen());
    if (!n) return 0;
    p += n;
    p = std::copy(user_.begin(), user_.end(), p);
  }
  pos = static_cast<uint32_t>(p - out);
  return 1;
}

uint32_t CCatInfo::GetSize() const {
  uint32_t n = 0;
  if (!sys_.empty()) n += GetSysLen() + LenPrefixSize(GetSysLen());
  if (!user_.empty()) n += GetUserLen() + LenPrefixSize(GetUserLen());
  return n;
}

// ---- table positions -----------------------------------------------------

uint32_t CCatInfo::GetCatSize(const uint8_t* table, uint32_t avail) {
  return table ? TableSize(table, avail) : 0;
}

// The offset counts from the start of the packet's user area, not from buf. An absent table
// answers 1 with size 0, which callers must keep apart from the 0 given for an unusable packet.
int CCatInfo::GetAddCatPos(const tagCATGET* cat, uint32_t kind, uint32_t& size, uint32_t& offset) {
  size = offset = 0;
  if (!cat || !cat->buf || cat->userLen == 0 || uint64_t(cat->sysLen) + cat->userLen > cat->size)
    return 0;
  Tbl ky, lr;
  if (!ParseUser(cat->buf + cat->sysLen, cat->userLen, ky, lr)) return 0;
  const Tbl& t = kind == kKyoki ? ky : lr;
  if (!t.present) return 1;
  offset = t.off;
  size = t.size;
  return 1;
}

// The position counts from the start of the system area, as in the joined layout GetInfo writes,
// and is also where an absent table would go. With 20 system bytes and a 30-byte co-occurrence
// table, the learning table belongs at 20 + 1 + 30 = 51. An empty user area still counts its
// future flag byte.
int CCatInfo::GetCatTblPos(uint32_t kind, uint32_t& pos) const {
  pos = GetSysLen();
  if (user_.empty()) {
    pos = GetSysLen() + 1;
    return 1;
  }
  Tbl ky, lr;
  if (!ParseUser(user_.data(), GetUserLen(), ky, lr) || GetLength() > kBufMax) return 0;
  uint32_t off = 1;
  if (kind == kLrn && ky.present) off = ky.off + ky.size;
  pos = GetSysLen() + off;
  return 1;
}

// ---- merges ----------------------------------------------------------------

int CCatInfo::Merge(const tagCATGET* pkt, uint32_t kind, int update) {
  if (!pkt || pkt->userLen == 0) return 1;
  if (size_ == 0 || !pkt->buf) {
    SetError(DERR_ARG);
    return 0;
  }
  uint32_t psize = 0, poff = 0;
  if (!GetAddCatPos(pkt, kind, psize, poff)) return SetError(DERR_NOTDIC);
  if (psize == 0) return 1;
  const uint8_t* ptab = pkt->buf + pkt->sysLen + poff;
  if (ptab[0] == 0) return 1;
  uint32_t len = GetLength();
  if (len + psize >= kPacketMax || len + psize + 4 >= size_) return 1;  // no room: skipped

  Tbl ky, lr;
  if (!ParseUser(user_.data(), GetUserLen(), ky, lr)) return SetError(DERR_NOTDIC);
  const Tbl& held = kind == kKyoki ? ky : lr;
  if (!held.present) {
    // The packet's table is taken over whole, count byte included. It must land in the fixed table
    // order, and an empty area needs its flag byte first, or the insertion point of 1 would lie
    // past the end.
    std::vector<uint8_t> u = user_;
    if (u.empty()) u.push_back(0);
    uint32_t at = 1;
    if (kind == kLrn && ky.present) at = ky.off + ky.size;
    u.insert(u.begin() + at, ptab, ptab + psize);
    u[0] |= static_cast<uint8_t>(kind);
    user_ = std::move(u);
    return 1;
  }

  // Work goes on in a copy, so a merge refused later for too many entries also discards the
  // category updates already made. Matching entries never add to the count; with update they take
  // the packet's six bytes in place of their own.
  std::vector<uint8_t> u = user_;
  uint8_t* htab = u.data() + held.off;
  uint32_t hcount = htab[0];
  std::vector<uint8_t> unmatched;
  uint32_t nUnmatched = 0, nMatched = 0;
  uint32_t poffE = 1;
  for (uint32_t i = 0; i < ptab[0]; ++i) {
    const uint8_t* pe = ptab + poffE;
    uint32_t ps = EntrySize(pe, psize - poffE);
    bool found = false;
    uint32_t hoff = 1;
    for (uint32_t k = 0; k < hcount; ++k) {
      uint8_t* he = htab + hoff;
      uint32_t hs = EntrySize(he, held.size - hoff);
      if (SameEntry(he, pe, kind == kKyoki)) {
        found = true;
        if (update) std::memcpy(EntryCats(he), EntryCats(pe), 6);
        break;
      }
      hoff += hs;
    }
    if (found) {
      ++nMatched;
    } else {
      ++nUnmatched;
      unmatched.insert(unmatched.end(), pe, pe + ps);
    }
    poffE += ps;
  }
  if (nMatched == 0) {
    if (hcount + ptab[0] >= kTableMax) {
      SetError(DERR_ARG);
      return 0;
    }
  } else if (nUnmatched == 0) {
    user_ = std::move(u);
    return 1;
  } else if (hcount + nUnmatched >= kTableMax) {
    SetError(DERR_ARG);
    return 0;
  }
  // New entries go in front of the held ones, directly behind the count byte. This keeps the table
  // newest first, the order DeleteOldCat relies on when it cuts from the end.
  u.insert(u.begin() + held.off + 1, unmatched.begin(), unmatched.end());
  u[held.off] = static_cast<uint8_t>(hcount + nUnmatched);
  user_ = std::move(u);
  return 1;
}

// The other object passes through a 2048-byte packet, so if its two areas together exceed that,
// GetInfo hands over no user data and there is no table to merge. With front, a nonempty system
// area replaces the one held here. Entries held on both sides keep this object's categories.
int CCatInfo::Merge(const CCatInfo& o, uint32_t kind, int front) {
  std::vector<uint8_t> buf(2048);
  tagCATGET pkt{buf.data(), 2048, 0, 0};
  o.GetInfo(&pkt);
  if (GetLength() + pkt.sysLen + pkt.userLen > size_) Expand(kBufMax);
  if (front && pkt.sysLen) sys_.assign(buf.data(), buf.data() + pkt.sysLen);
  return Merge(&pkt, kind, 0);
}

bool CCatInfo::DeleteOldCat(uint32_t need) {
  Tbl ky, lr;
  if (!ParseUser(user_.data(), GetUserLen(), ky, lr) || !lr.present) return false;
  const uint8_t* t = user_.data() + lr.off;
  std::vector<uint32_t> offs;
  uint32_t off = 1;
  for (uint32_t i = 0; i < t[0]; ++i) {
    offs.push_back(off);
    off += EntrySize(t + off, lr.size - off);
  }
  uint32_t keep = static_cast<uint32_t>(offs.size()), freed = 0;
  // Entries are dropped from the end, where the oldest are. With entries at 1, 17 and 40 in a
  // 60-byte table and 30 bytes needed, dropping the last frees 20, dropping two frees 43, and one
  // is kept. If even the whole table is too small, nothing is removed.
  while (keep > 0 && freed < need) {
    --keep;
    freed = lr.size - offs[keep];
  }
  if (freed < need) return false;
  user_.erase(user_.begin() + lr.off + offs[keep], user_.begin() + lr.off + lr.size);
  user_[lr.off] = static_cast<uint8_t>(keep);
  return true;
}

// Learns up to two targets, each as one entry of the learning table. The result is 1 when at least
// one was stored or already held. A target without room is skipped, while an invalid one ends the
// call and leaves the first target's change in place.
int CCatInfo::Merge(const tagGAKTGT* tgt, const tagGAKINF* inf, uint8_t kindByte, const CCatInfo* other) {
  if (!tgt || !inf) {
    SetError(DERR_ARG);
    return 0;
  }
  int done = 0;
  for (int i = 0; i < 2; ++i) {
    if (!inf[i].valid) continue;
    const tagGAKTGT& g = tgt[i];
    uint32_t r = g.yomiEnd - g.yomiStart;
    uint32_t units = KeyLength(g.hyoki, 65);
    uint32_t s = r + 2 * units + 10;
    if (r == 0 || r > 32 || units == 0 || units > 64 || GetLength() > size_) {
      SetError(DERR_ARG);
      return 0;
    }
    // The top three bytes of each category word, big-endian.
    uint8_t words[8];
    PutBE32(words, inf[i].cat1);
    PutBE32(words + 4, inf[i].cat2);
    const uint8_t six[6] = {words[0], words[1], words[2], words[4], words[5], words[6]};
    std::vector<uint8_t> e;
    MakeEntry(e, kindByte, g.yomi, r, g.hyoki, units, HinsiNoOfAnl(g.anl), six);
    // The lead byte is ignored in the match, so an entry learned under another kindByte counts as
    // the same. With orIn the bits are written to user_, whatever area was passed, using offsets
    // from the passed area; that is valid only when both are the same.
    auto covered = [&](const std::vector<uint8_t>& user, bool orIn) -> int {
      // 1: entry held with all bits; 2: entry held (bits ORed in when asked); 0: none.
      Tbl ky, lr;
      if (!ParseUser(user.data(), static_cast<uint32_t>(user.size()), ky, lr) || !lr.present) return 0;
      const uint8_t* t = user.data() + lr.off;
      uint32_t off = 1;
      for (uint32_t k = 0; k < t[0]; ++k) {
        const uint8_t* he = t + off;
        if (SameEntry(he, e.data(), false)) {
          const uint8_t* c = EntryCats(he);
          bool all = true;
          for (int b = 0; b < 6; ++b)
            if ((c[b] & six[b]) != six[b]) all = false;
          if (orIn) {
            uint8_t* w = EntryCats(user_.data() + lr.off + off);
            for (int b = 0; b < 6; ++b) w[b] |= six[b];
          }
          return all ? 1 : 2;
        }
        off += EntrySize(he, lr.size - off);
      }
      return 0;
    };
    // Entries in other are only read: they count when they hold each wanted bit, and then nothing
    // needs storing here. A partial match there does not help, so the target goes on to this
    // object's own table.
    if (other && covered(other->user_, false) == 1) {
      done = 1;
      continue;
    }
    Tbl ky, lr;
    if (!ParseUser(user_.data(), GetUserLen(), ky, lr)) return SetError(DERR_NOTDIC);
    if (lr.present) {
      if (covered(user_, true)) {
        done = 1;
        continue;
      }
      uint32_t count = user_[lr.off];
      // The count is a single byte, so 255 could not be raised without wrapping to 0.
      if (count >= 255) return 0;
      // Asking for the new entry's full size makes room in bytes, and since at least one old entry
      // goes, it also lowers a count that is at its limit. The table stays present even when
      // emptied, so the insertion below still finds its count byte.
      if (GetLength() + s >= kLearnMax || count >= kTableMax) {
        if (!DeleteOldCat(s)) continue;
        ParseUser(user_.data(), GetUserLen(), ky, lr);
      }
      user_.insert(user_.begin() + lr.off + 1, e.begin(), e.end());
      ++user_[lr.off];
      done = 1;
      continue;
    }
    // A first table costs a count byte and, in an empty area, a flag byte, hence the 2. Testing
    // size_ < 2 first keeps the unsigned subtraction from wrapping.
    if (size_ < 2 || size_ - 2 <= GetLength() + s) continue;
    if (user_.empty()) {
      user_.push_back(kLrn);
      user_.push_back(1);
      user_.insert(user_.end(), e.begin(), e.end());
    } else {
      uint32_t at = ky.present ? ky.off + ky.size : 1;
      e.insert(e.begin(), 1);
      user_.insert(user_.begin() + at, e.begin(), e.end());
      user_[0] |= kLrn;
    }
    done = 1;
  }
  return done;
}

// One side serves as base, the other as addition; swap exchanges the roles. Fields that are not
// type 2 come from the base alone, while type 2 lists are united. The result is built in a
// separate buffer because base or add refers to sys_ itself, so a failure leaves the area
// unchanged, though the size limit has been raised by then.
int CCatInfo::MergeSys(const CCatInfo& o, int swap, uint8_t) {
  const std::vector<uint8_t>& base = swap ? o.sys_ : sys_;
  const std::vector<uint8_t>& add = swap ? sys_ : o.sys_;
  if (base.empty() && add.empty()) return 1;
  SysField bf[kFields], af[kFields];
  uint32_t bend = 0, aend = 0;
  bool haveBase = !base.empty() && ParseSys(base.data(), static_cast<uint32_t>(base.size()), bf, bend);
  if (!base.empty() && !haveBase) return SetError(DERR_NOTDIC);
  bool haveAdd = !add.empty() && ParseSys(add.data(), static_cast<uint32_t>(add.size()), af, aend);
  if (!add.empty() && !haveAdd) return SetError(DERR_NOTDIC);
  if (!haveBase)
    for (auto& f : bf) f = SysField();
  if (!haveAdd)
    for (auto& f : af) f = SysField();
  Expand(kBufMax);
  uint16_t mask = haveBase ? GetBE16(base.data()) : 0;
  std::vector<uint8_t> out(2);
  for (uint32_t i = 0; i < kFields; ++i) {
    uint32_t unit = kSysCatUnitSize[i];
    bool list = kSysCatType[i] == 2 && unit != 0;
    if (!list) {
      if (bf[i].present) out.insert(out.end(), base.begin() + bf[i].off, base.begin() + bf[i].off + bf[i].len);
      continue;
    }
    std::vector<uint8_t> elems;
    uint32_t count = 0;
    if (bf[i].present) {
      elems.assign(base.begin() + bf[i].elems, base.begin() + bf[i].elems + bf[i].count * unit);
      count = bf[i].count;
    }
    if (af[i].present) {
      for (uint32_t k = 0; k < af[i].count; ++k) {
        const uint8_t* ae = add.data() + af[i].elems + k * unit;
        bool held = false;
        // The first two bytes of an element are its key. On a match the base element stays with
        // its own categories, so lists of 2 and 3 elements sharing one key give 4.
        for (uint32_t j = 0; j < (bf[i].present ? bf[i].count : 0); ++j)
          if (std::memcmp(base.data() + bf[i].elems + j * unit, ae, 2) == 0) held = true;
        if (!held) {
          elems.insert(elems.end(), ae, ae + unit);
          ++count;
        }
      }
    }
    if (!bf[i].present && count == 0) continue;
    if (count > kLenPrefixMax) return 0;
    mask |= static_cast<uint16_t>(0x8000u >> i);
    uint8_t pre[2];
    uint32_t pn = PutLenPrefix(pre, count);
    out.insert(out.end(), pre, pre + pn);
    out.insert(out.end(), elems.begin(), elems.end());
    if (out.size() + user_.size() >= kLearnMax) return 0;
  }
  // Bytes behind the last known field are carried over from the base unread.
  if (haveBase) out.insert(out.end(), base.begin() + bend, base.end());
  if (out.size() + user_.size() >= kLearnMax) return 0;
  PutBE16(out.data(), mask);
  // The fourteen fields use the upper fourteen bits, hence 0xFFFC. A mask without fields and with
  // nothing behind it is stored as an empty area, which GetData then leaves out.
  if ((mask & 0xFFFC) == 0 && out.size() == 2)
    sys_.clear();
  else
    sys_ = std::move(out);
  return 1;
}

// Keeps the type 2 fields byte for byte and drops the others, along with any bytes behind the last
// field. Running it again changes nothing more.
int CCatInfo::CutSys() {
  if (sys_.empty()) return 1;
  SysField f[kFields];
  uint32_t end = 0;
  if (!ParseSys(sys_.data(), GetSysLen(), f, end)) return SetError(DERR_NOTDIC);
  std::vector<uint8_t> out(2);
  uint16_t mask = 0;
  for (uint32_t i = 0; i < kFields; ++i) {
    if (!f[i].present || kSysCatType[i] != 2) continue;
    mask |= static_cast<uint16_t>(0x8000u >> i);
    out.insert(out.end(), sys_.begin() + f[i].off, sys_.begin() + f[i].off + f[i].len);
  }
  if (out.size() + user_.size() >= kLearnMax) return 0;
  PutBE16(out.data(), mask);
  if (mask == 0)
    sys_.clear();
  else
    sys_ = std::move(out);
  return 1;
}

int CCatInfo::DeleteSysKyoki() {
  sys_.clear();
  return 1;
}

// ---- co-occurrence entries -----------------------------------------------

int CCatInfo::CnvUtCatToCatGet(tagCATGET* cat, const tagTANGO* key, const tagTANGO* partner,
                               const uint8_t* keyCode, const uint8_t* partnerCode) {
  if (!cat || !cat->buf || !key || !partner || !partner->yomi || !partner->hyoki || !keyCode ||
      !partnerCode) {
    SetError(DERR_ARG);
    return 0;
  }
  uint8_t six[6];
  std::memcpy(six, keyCode, 3);
  std::memcpy(six + 3, partnerCode, 3);
  std::vector<uint8_t> e;
  if (!MakeEntry(e, static_cast<uint8_t>(key->hinsiNo), partner->yomi, KeyLength(partner->yomi, 33),
                 partner->hyoki, KeyLength(partner->hyoki, 65), static_cast<uint8_t>(partner->hinsiNo), six) ||
      e.size() + 2 > cat->size) {
    SetError(DERR_ARG);
    return 0;
  }
  // The key word adds only its number, as the lead byte; the entry spells out the partner, because
  // it belongs to the key's own data. A 3-byte reading and 2 notation units give a 17-byte entry
  // and a userLen of 19.
  cat->buf[0] = kKyoki;
  cat->buf[1] = 1;
  std::memcpy(cat->buf + 2, e.data(), e.size());
  cat->sysLen = 0;
  cat->userLen = static_cast<uint32_t>(e.size() + 2);
  return 1;
}

// Works as an iterator: start with index 0 and call again until the answer is 0. Each call walks
// from the first entry, since entries differ in length, and passes over those whose lead byte is
// not the key's number. The old form stores two bytes per code, so the third is set to 0. The
// partner's buffers need room for a terminator.
int CCatInfo::CnvCatGetToUtCat(const tagCATGET* cat, uint32_t& index, const tagTANGO* key, tagTANGO* partner,
                               uint8_t* keyCode, uint8_t* partnerCode, int oldForm) {
  if (!cat || !cat->buf || !key || !partner || !partner->yomi || !partner->hyoki || !keyCode ||
      !partnerCode || cat->userLen == 0 || uint64_t(cat->sysLen) + cat->userLen > cat->size)
    return 0;
  const uint8_t* u = cat->buf + cat->sysLen;
  uint32_t n = cat->userLen;
  if (!(u[0] & kKyoki) || n < 2) return 0;
  uint32_t catBytes = oldForm ? 4 : 6;
  uint32_t count = u[1];
  uint32_t off = 2;
  for (uint32_t i = 0; i < count && i <= 255; ++i) {
    uint32_t s = EntrySize(u + off, n - off, catBytes);
    if (!s) return 0;
    const uint8_t* e = u + off;
    off += s;
    if (i < index) continue;
    if (e[0] != static_cast<uint8_t>(key->hinsiNo)) continue;
    uint32_t r = e[1], nb = e[2 + r];
    std::memcpy(partner->yomi, e + 2, r);
    partner->yomi[r] = 0;
    for (uint32_t k = 0; k < nb / 2; ++k) partner->hyoki[k] = GetBE16(e + 3 + r + 2 * k);
    partner->hyoki[nb / 2] = 0;
    partner->hinsiNo = e[3 + r + nb];
    const uint8_t* c = e + 4 + r + nb;
    if (oldForm) {
      keyCode[0] = c[0], keyCode[1] = c[1], keyCode[2] = 0;
      partnerCode[0] = c[2], partnerCode[1] = c[3], partnerCode[2] = 0;
    } else {
      std::memcpy(keyCode, c, 3);
      std::memcpy(partnerCode, c + 3, 3);
    }
    index = i + 1;
    return 1;
  }
  return 0;
}

void CCatInfo::GetKeyTango(const tagTANGO*& a, const tagTANGO*& b, uint8_t* codeA, uint8_t* codeB) {
  int64_t x = 0, y = 0;
  bool diff = false;
  for (uint32_t i = 0; i < 33 && !diff; ++i) {
    x = a->yomi[i];
    y = b->yomi[i];
    if (x != y) diff = true;
    else if (x == 0) break;
  }
  for (uint32_t i = 0; i < 65 && !diff; ++i) {
    x = a->hyoki[i];
    y = b->hyoki[i];
    if (x != y) diff = true;
    else if (x == 0) break;
  }
  if (!diff) {
    x = a->hinsiNo;
    y = b->hinsiNo;
    diff = x != y;
  }
  if (!diff) return;
  // Picks an order that does not depend on how the caller passed the words. At the first
  // difference, an even distance puts the smaller value first and an odd one the larger: 0x30 and
  // 0x32 give 0x30 first, 0x30 and 0x33 give 0x33 first. Passing the pair reversed ends in the
  // same order, so both ways find the same entry.
  bool swap = (x > y && ((x - y) % 2 == 0)) || (x < y && ((y - x) % 2 == 1));
  if (!swap) return;
  std::swap(a, b);
  if (codeA && codeB)
    for (int i = 0; i < 3; ++i) std::swap(codeA[i], codeB[i]);
}

int CCatInfo::Delete(const tagTANGO* key, const tagTANGO* partner, const uint8_t* keyCode,
                     const uint8_t* partnerCode) {
  // Flag and count, a reading of 32 bytes, a notation of 64 units and the 10 fixed bytes of an
  // entry fit, with 4 bytes to spare.
  uint8_t tmp[2 + 32 + 128 + 10 + 4];
  tagCATGET pkt{tmp, sizeof tmp, 0, 0};
  if (!CnvUtCatToCatGet(&pkt, key, partner, keyCode, partnerCode)) return 0;
  const uint8_t* want = tmp + 2;
  if (user_.empty() || !(user_[0] & kKyoki) || user_.size() < 2) {
    SetError(DERR_NOTFOUND);
    return 0;
  }
  uint32_t n = GetUserLen(), count = user_[1], off = 2;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t s = EntrySize(user_.data() + off, n - off);
    if (!s) return SetError(DERR_NOTDIC);
    // The lead byte has to match here, but the categories are not compared: the codes passed in
    // serve only to build the entry.
    if (SameEntry(user_.data() + off, want, true)) {
      user_.erase(user_.begin() + off, user_.begin() + off + s);
      if (--user_[1] == 0) {
        // When the last entry goes, its count byte and flag bit go too, so a learning table moves
        // up to offset 1. An area without tables is emptied rather than left as a lone zero flag.
        user_.erase(user_.begin() + 1);
        user_[0] &= static_cast<uint8_t>(~kKyoki);
        if (user_[0] == 0) user_.clear();
      }
      return 1;
    }
    off += s;
  }
  SetError(DERR_NOTFOUND);
  return 0;
}

// Clears the category bits of the unwanted direction but removes no entry, even one left with no
// bits. In co-occurrence entries the key's code comes first, so 0x40 keeps the key's three bytes
// and 0x80 the partner's. From 255 up, nothing is filtered.
int CCatInfo::CutDir(uint32_t direction) {
  if (direction >= 255) return 1;
  if (!sys_.empty()) {
    SysField f[kFields];
    uint32_t end = 0;
    if (!ParseSys(sys_.data(), GetSysLen(), f, end)) return SetError(DERR_NOTDIC);
    for (uint32_t i = 0; i < kFields; ++i) {
      uint32_t unit = kSysCatUnitSize[i];
      if (!f[i].present || unit <= 2) continue;
      uint8_t mask[6];
      DirMask(unit - 2, direction, kSysCatType[i] == 2, mask);
      if (unit - 2 != 1 && unit - 2 != 3 && unit - 2 != 6) continue;
      for (uint32_t k = 0; k < f[i].count; ++k) {
        uint8_t* c = sys_.data() + f[i].elems + k * unit + 2;
        for (uint32_t b = 0; b < unit - 2; ++b) c[b] &= mask[b];
      }
    }
  }
  Tbl ky, lr;
  if (!ParseUser(user_.data(), GetUserLen(), ky, lr)) return SetError(DERR_NOTDIC);
  uint8_t mask[6];
  DirMask(6, direction, true, mask);
  for (const Tbl* t : {&ky, &lr}) {
    if (!t->present) continue;
    uint8_t* p = user_.data() + t->off;
    uint32_t off = 1;
    for (uint32_t k = 0; k < p[0]; ++k) {
      uint8_t* c = EntryCats(p + off);
      for (int b = 0; b < 6; ++b) c[b] &= mask[b];
      off += EntrySize(p + off, t->size - off);
    }
  }
  return 1;
}

int CCatInfo::IsSameLrnCatExist(const uint8_t* yomi, const char16_t* hyoki, const uint8_t* anl,
                                const uint8_t* six) const {
  if (!yomi || !hyoki || !anl || !six) return 0;
  std::vector<uint8_t> e;
  if (!MakeEntry(e, 0, yomi, KeyLength(yomi, 33), hyoki, KeyLength(hyoki, 65), HinsiNoOfAnl(anl), six)) return 0;
  Tbl ky, lr;
  if (!ParseUser(user_.data(), GetUserLen(), ky, lr) || !lr.present) return 0;
  const uint8_t* t = user_.data() + lr.off;
  uint32_t off = 1;
  for (uint32_t k = 0; k < t[0]; ++k) {
    // The probe's lead byte of 0 is never compared. The bits must all be in one entry: a stored
    // 0x0F covers a wanted 0x05 but not 0x10. After a partial match the search goes on.
    if (SameEntry(t + off, e.data(), false)) {
      const uint8_t* c = EntryCats(t + off);
      bool all = true;
      for (int b = 0; b < 6; ++b)
        if ((c[b] & six[b]) != six[b]) all = false;
      if (all) return 1;
    }
    off += EntrySize(t + off, lr.size - off);
  }
  return 0;
}

int CCatInfo::CompareCatHinsi(const uint8_t* a, const uint8_t* b) {
  bool share = false;
  for (int i = 0; i < 4; ++i)
    if (a[i] & b[i]) share = true;
  if (!share) return 0;
  // The top bit of byte 3 makes bytes 4 and 5 count. If both sides have it, the first test has
  // passed through that bit already, and the answer rests on a shared bit in those two bytes. If
  // only one side has it, they do not match, whatever else they share.
  bool ha = a[3] & 0x80, hb = b[3] & 0x80;
  if (ha && hb) return ((a[4] & b[4]) || (a[5] & b[5])) ? 1 : 0;
  if (ha || hb) return 0;
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
