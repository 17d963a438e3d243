// Blocks of the older kinds: the double-array blocks with plain or
// Huffman-coded tails, the RAM kind's blocks and the oldest kinds' blocks,
// each turned into the list of its readings with their records.  Every block
// is checked as it is loaded: a record that cannot be cut is left out (or ends
// the block), so that a damaged part is passed over instead of failing the
// whole listing.
#include <algorithm>
#include <cstring>

#include "byteorder.h"
#include "scramble.h"
#include "v9dic.h"

namespace v9 {

uint8_t ConvertErrorCode(int code) {
  switch (code) {
    case kCkGood: return kMapGood;
    case kCkOrder: case kCkSize: case kCkMended: case kCkKyoki: return kMapSkip;
    case kCkFormat: return kMapEnd;
    default: return kMapNone;
  }
}

void ForgetBlock() {
  st.listBlock = kNoBlock;
  st.listOk = false;
  st.list.clear();
}

// ---- reading table ---------------------------------------------------------------

uint32_t GetBlockNo(const std::string& yomi) {
  uint32_t n = uint32_t(st.rt.size());
  if (n == 0) return 0;
  uint32_t lo = 0, hi = n - 1;
  while (hi - lo >= 11) {
    uint32_t mid = (lo + hi) / 2;
    int c = yystrcmp(st.rt[mid], yomi);
    if (c == 0) return mid;
    if (c > 0) hi = mid;
    else lo = mid;
  }
  // GetSubBlockNo: the last entry from lo on that is not above the reading.
  uint32_t found = lo;
  bool any = false;
  for (uint32_t i = lo; i < n && yystrcmp(st.rt[i], yomi) <= 0; ++i) {
    found = i;
    any = true;
  }
  return any ? found : (lo == 0 ? 0 : lo);
}

// ---- Huffman tails ---------------------------------------------------------------

// Decodes the bit stream that starts bitOff bits into in[0..inLen): the most
// significant bit of a byte first; 1 takes a pair's first child, 0 its second;
// a child below 256 is an output byte, after which decoding restarts at the
// root (510).  Returns the number of bits used up to and including the output
// byte term; -1 when the input ends first; -2 when more than maxOut bytes
// come out.
int HufDecode(const uint8_t* in, uint32_t inLen, uint32_t bitOff, uint8_t term,
              std::vector<uint8_t>& out, uint32_t maxOut) {
  out.clear();
  uint32_t node = 510;
  for (uint32_t bit = bitOff; bit < inLen * 8; ++bit) {
    uint32_t b = (in[bit >> 3] >> (7 - (bit & 7))) & 1;
    uint32_t child = st.huf[node - 256][b ? 0 : 1];
    if (child >= 256) {
      node = child;
      continue;
    }
    if (out.size() >= maxOut) return -2;
    out.push_back(uint8_t(child));
    node = 510;
    if (child == term) return int(bit + 1 - bitOff);
  }
  return -1;
}

// ---- cutting a leaf's tail ----------------------------------------------------------

namespace {

// Result of cutting one leaf's tail: the rest of its reading, its record and
// how much of the tail it used (bytes, or bits for kind 7).
struct Cut {
  int code = kCkGood;
  std::string rest;
  std::vector<uint8_t> rec;
  uint32_t used = 0;
};

// Splits text (rest of the reading, when the leaf has one, then the record)
// into its parts.  The rest, terminator included, is at most 16 bytes.
bool TakeRest(const uint8_t* p, uint32_t n, bool hasRest, uint8_t yTerm, Cut& c,
              uint32_t& pos) {
  pos = 0;
  if (!hasRest) return true;
  while (pos < n && pos < kMaxYomi && p[pos] != yTerm) ++pos;
  if (pos >= n || p[pos] != yTerm) {
    c.code = kCkFormat;
    return false;
  }
  c.rest.assign(reinterpret_cast<const char*>(p), pos);
  ++pos;
  return true;
}

Cut CutLeaf8(const uint8_t* tail, uint32_t tailSize, uint32_t off, bool hasRest) {
  Cut c;
  uint32_t avail = tailSize - off;
  const uint8_t* p = tail + off;
  uint32_t pos;
  if (!TakeRest(p, avail, hasRest, st.h.yTerm, c, pos)) return c;
  if (pos >= avail) {
    c.code = kCkOrder;
    return c;
  }
  uint32_t len = p[pos] & 0x7F, hdr = 1;
  if (p[pos] & 0x80) {
    if (pos + 1 >= avail) {
      c.code = kCkOrder;
      return c;
    }
    len += 128u * p[pos + 1];
    hdr = 2;
  }
  if (len > st.recLimit) {
    c.code = kCkSize;
    return c;
  }
  if (pos + hdr + len > avail) {
    c.code = kCkOrder;
    return c;
  }
  c.rec.assign(p + pos + hdr, p + pos + hdr + len);
  c.used = pos + hdr + len;
  return c;
}

// Kind 7: the stream from the leaf's bit offset, decoded from at most 256
// input bytes first and 700 when that was not enough.
Cut CutLeaf7(const uint8_t* tail, uint32_t tailSize, uint32_t bitOff, bool hasRest) {
  Cut c;
  uint32_t byte = bitOff >> 3;
  std::vector<uint8_t> text;
  int bits = -1;
  for (uint32_t limit : {256u, 700u}) {
    uint32_t n = std::min(limit, tailSize - byte);
    bits = HufDecode(tail + byte, n, bitOff & 7, st.h.rTerm, text, 700);
    if (bits != -1 || n < limit) break;
  }
  if (bits < 0) {
    c.code = kCkFormat;
    return c;
  }
  uint32_t pos;
  if (!TakeRest(text.data(), uint32_t(text.size()), hasRest, st.h.yTerm, c, pos)) return c;
  if (text.size() - 1 - pos > st.recLimit) {
    c.code = kCkFormat;
    return c;
  }
  c.rec.assign(text.begin() + pos, text.end() - 1);
  c.used = uint32_t(bits);
  return c;
}

// ---- double-array blocks ------------------------------------------------------------

struct Leaf {
  uint32_t state;
  std::string path;
  bool hasRest;  // reached before the reading's terminator
  uint16_t check;
  uint32_t off;  // tail offset (bytes, or bits for kind 7)
};

struct Trie {
  std::vector<int16_t> base;
  std::vector<uint16_t> check;
  uint32_t states = 0;
};

// Depth-first over the trie: the terminator child first, then the other
// bytes in byte order.  Every state is visited once, and no path grows past
// 16 bytes.
void Enumerate(const Trie& t, uint32_t s, std::string& path, std::vector<uint8_t>& seen,
               std::vector<Leaf>& leaves) {
  auto valid = [&](int32_t to, bool viaTerm) {
    if (to < 1 || uint32_t(to) >= t.states || seen[to]) return false;
    uint16_t ck = t.check[to];
    if (bool(ck & 0x800) != viaTerm) return false;
    return (ck & 0x3FF) == s && t.base[to] != 0;
  };
  auto visit = [&](int32_t to, bool viaTerm, uint8_t c) {
    seen[to] = 1;
    if (!viaTerm) path.push_back(char(c));
    if (t.base[to] < 0) {
      leaves.push_back({uint32_t(to), path, !viaTerm, t.check[to], uint32_t(-int32_t(t.base[to]))});
    } else if (!viaTerm && path.size() < kMaxYomi) {
      Enumerate(t, uint32_t(to), path, seen, leaves);
    }
    if (!viaTerm) path.pop_back();
  };
  uint8_t term = st.h.yTerm;
  if (t.check[s] & 0x400) {
    int32_t to = t.base[s] + st.code[term];
    if (st.code[term] != 0 && valid(to, true)) visit(to, true, term);
  }
  for (int c = 0; c < 256; ++c) {
    if (c == term || st.code[c] == 0) continue;
    int32_t to = t.base[s] + st.code[c];
    if (valid(to, false)) visit(to, false, uint8_t(c));
  }
}

int LoadTrieBlock(uint32_t block, std::vector<Reading>& out) {
  if (block >= st.h.blocks || block >= st.rows.size()) return kCkStart;
  const BlockRow& row = st.rows[block];
  uint32_t maxBc = std::min<uint32_t>(st.h.maxBc ? st.h.maxBc : kBcBuf, kBcBuf);
  uint32_t maxTail = std::min<uint32_t>(st.h.maxTail ? st.h.maxTail : kTailBuf, kTailBuf);
  if (row.bcSize < 12 || row.bcSize > maxBc || row.tailSize < 1 || row.tailSize > maxTail)
    return kCkBlock;
  uint8_t* bc = st.buf.bc.data();
  std::fill(st.buf.bc.begin(), st.buf.bc.end(), 0);
  if (!ReadAt(row.bcOff, bc, row.bcSize)) return kCkBlock;
  uint8_t* tail = st.buf.tail.data();
  if (row.bcOff > 0xFFFFFFFFu - row.bcSize || !ReadAt(row.bcOff + row.bcSize, tail, row.tailSize))
    return kCkBlock;
  Trie t;
  uint32_t pairs = row.bcSize / 4;
  t.base.resize(pairs);
  t.check.resize(pairs);
  for (uint32_t i = 0; i < pairs; ++i) {
    t.base[i] = int16_t(qiro::GetLE16(bc + 4 * i));
    t.check[i] = qiro::GetLE16(bc + 4 * i + 2);
  }
  if (t.base[0] < 2 || uint32_t(t.base[0]) > st.h.maxStates || uint32_t(t.base[0]) > pairs)
    return kCkBlock;
  t.states = uint32_t(t.base[0]);
  uint32_t usedTail = t.check[0];  // bytes, or bits for kind 7
  bool k7 = Is7(st.ver);
  uint32_t tailUnits = k7 ? row.tailSize * 8u : row.tailSize;
  if (usedTail > tailUnits) usedTail = tailUnits;

  std::vector<Leaf> leaves;
  std::vector<uint8_t> seen(t.states, 0);
  std::string path;
  seen[1] = 1;
  if (t.base[1] > 0) Enumerate(t, 1, path, seen, leaves);
  std::stable_sort(leaves.begin(), leaves.end(),
                   [](const Leaf& a, const Leaf& b) { return a.off < b.off; });
  if (leaves.empty() || leaves[0].off >= usedTail) return kCkBlock;

  // The block map in tail order: overlapping records are skipped, a record
  // that runs past the used tail is dropped, a format error ends the block.
  uint32_t prevEnd = 0;
  for (const Leaf& lf : leaves) {
    if (lf.off >= usedTail) continue;  // beyond the used tail: skip
    if (lf.off < prevEnd) continue;    // overlaps the previous record: skip
    Cut c = k7 ? CutLeaf7(tail, row.tailSize, lf.off, lf.hasRest)
               : CutLeaf8(tail, row.tailSize, lf.off, lf.hasRest);
    uint8_t state = ConvertErrorCode(c.code == kCkGood ? kCkGood : c.code);
    if (c.code != kCkGood && state != kMapEnd) state = kMapSkip;
    if (state == kMapEnd) break;
    if (state != kMapGood) continue;
    if (lf.off + c.used > usedTail) continue;
    prevEnd = lf.off + c.used;
    Reading r;
    r.yomi = lf.path + c.rest;
    if (r.yomi.size() > kMaxYomi) r.yomi.resize(kMaxYomi);
    r.rec = std::move(c.rec);
    r.leafCheck = lf.check;
    r.tailOff = lf.off;
    out.push_back(std::move(r));
  }
  return kCkGood;
}

// ---- RAM kind and oldest kinds ------------------------------------------------------

// Reads a whole stored block and unscrambles it.
bool ReadRawBlock(uint32_t offset, uint8_t* buf, uint32_t size) {
  if (!ReadAt(offset, buf, size)) return false;
  qiro::MemoryRight(buf, size);
  return true;
}

// A RAM-kind record: u16 record length (the whole record, this field
// included), the reading up to 0xF0, then the word entries.
int LoadRamBlock(uint32_t block, std::vector<Reading>& out) {
  if (block >= st.h.blocks) return kCkStart;
  uint8_t* b = st.buf.ram.data();
  if (uint64_t(st.h.base) + uint64_t(kRamBlock) * (block + 1) > 0x7FFFFFFFu ||
      !ReadRawBlock(st.h.base + kRamBlock * block, b, kRamBlock))
    return kCkBlock;
  uint32_t used = qiro::GetLE16(b);
  if (used > kRamBlock) return kCkBlock;
  uint32_t pos = 2;
  while (pos + 2 <= used) {
    uint32_t len = qiro::GetLE16(b + pos);
    if (len == 0) break;
    if (pos + len > used) break;  // runs past the block: dropped
    uint32_t y = pos + 2, end = pos + len;
    uint32_t k = y;
    while (k < end && k - y <= kMaxYomi && b[k] != 0xF0) ++k;
    if (k >= end || b[k] != 0xF0 || k - y > kMaxYomi) break;  // no reading end: the block ends
    if (len > st.recLimit) {
      pos += len;  // over the record limit: skipped
      continue;
    }
    Reading r;
    r.yomi.assign(reinterpret_cast<const char*>(b + y), k - y);
    r.rec.assign(b + k + 1, b + end);
    if (!r.yomi.empty()) out.push_back(std::move(r));
    pos += len;
  }
  return kCkGood;
}

// Kinds 5 and 6: the optional stem table at the block's start; the offset of
// the first record, or -1 when the table does not end within 72 bytes.
int GetGokanTblSize(const uint8_t* b, uint32_t size) {
  for (auto& s : st.stems) s.clear();
  if (b[0] != 1) return 0;
  uint32_t pos = 1, n = 0;
  std::vector<uint8_t> cur;
  while (pos < 72 && pos < size) {
    uint8_t c = b[pos++];
    if (c == 1 || c == 2) {
      if (n >= 8 || cur.size() > 9) return -1;
      st.stems[n++] = cur;
      cur.clear();
      if (c == 2) return int(pos);
    } else {
      cur.push_back(c);
    }
  }
  return -1;
}

// Oldest kinds: front-coded readings (a first byte below 16 is the number of
// bytes shared with the previous reading) ended by the reading terminator,
// records ended by the record terminator.
int LoadOldBlock(uint32_t block, std::vector<Reading>& out) {
  if (block >= st.h.blocks) return kCkStart;
  bool k34 = st.ver == kKind3 || st.ver == kKind4;
  uint32_t size = k34 ? kOld34Block : kOld5Block;
  uint32_t off = (k34 ? kOld34Base : kOld5Base) + size * block;
  uint8_t* b = st.buf.old.data();
  if (st.buf.old.size() < size || !ReadRawBlock(off, b, size)) return kCkBlock;
  int start = 2;
  if (!k34) {
    start = GetGokanTblSize(b, size);
    if (start < 0) return kCkBlock;
  }
  std::string prev;
  uint32_t pos = uint32_t(start);
  while (pos < size) {
    if (b[pos] == 0) break;  // a reading starting with 0 ends the block
    std::string y;
    uint32_t k = pos;
    if (b[k] < 16) {
      y = prev.substr(0, std::min<size_t>(b[k], prev.size()));
      ++k;
    }
    while (k < size && b[k] != st.h.yTerm && y.size() <= kMaxYomi) y.push_back(char(b[k++]));
    if (k >= size || b[k] != st.h.yTerm || y.size() > kMaxYomi || y.empty()) break;
    uint32_t r0 = ++k;
    while (k < size && b[k] != st.h.rTerm && k - r0 <= st.recLimit) ++k;
    if (k >= size || b[k] != st.h.rTerm) break;
    Reading r;
    r.yomi = y;
    r.rec.assign(b + r0, b + k);
    out.push_back(std::move(r));
    prev = y;
    pos = k + 1;
  }
  return kCkGood;
}

}  // namespace

bool LoadBlockList(uint32_t block) {
  if (st.listBlock == block) return st.listOk;
  std::vector<Reading> list;
  int code;
  if (IsTrieKind(st.ver)) code = LoadTrieBlock(block, list);
  else if (st.ver == kKindRam) code = LoadRamBlock(block, list);
  else if (IsOldKind(st.ver)) code = LoadOldBlock(block, list);
  else code = kCkYomi;
  // A reading with a 0 byte inside cannot be handed out or sought through the
  // 0-terminated packet fields: it is passed over.
  std::erase_if(list, [](const Reading& r) { return r.yomi.find('\0') != std::string::npos; });
  std::stable_sort(list.begin(), list.end(),
                   [](const Reading& a, const Reading& b) { return yystrcmp(a.yomi, b.yomi) < 0; });
  st.listBlock = block;
  st.listOk = code == kCkGood && !list.empty();
  st.list = st.listOk ? std::move(list) : std::vector<Reading>();
  return st.listOk;
}

// ---- word entries --------------------------------------------------------------------

uint32_t GetKyokiSize(const uint8_t* p, uint32_t avail) {
  if (avail < 1) return 0;
  uint32_t n = (p[0] & 0x7Fu) + 1;
  if (p[0] & 0x80) {
    if (avail < 2) return 0;
    n += 128u * p[1] + 1;
  }
  return n;
}

bool CutDicData(const Reading& r, uint32_t pos, WordEntry& e) {
  const uint8_t* p = r.rec.data() + pos;
  uint32_t avail = uint32_t(r.rec.size()) - pos;
  if (pos >= r.rec.size()) return false;
  e = WordEntry();
  uint32_t k = 0;
  int mode = 0;  // katakana reading
  bool literal = false;
  uint32_t k0 = 0;
  uint32_t ver = st.ver;
  if (IsTrieKind(ver) || ver == kKindRam) {
    if (IsTrieKind(ver) && p[0] == 0xFF) {
      mode = 1;
      k = 1;
    } else if (p[0] & 0xE0) {
      literal = true;
      while (k < avail && p[k] >= 0x20) ++k;
    }
  } else if (ver == kKind3 || ver == kKind4) {
    if (p[0] > 63) {
      literal = true;
      while (k < avail && p[k] >= 64) ++k;
    }
  } else {
    if (p[0] >= 24 && p[0] <= 31) {
      e.hyoki.assign(st.stems[p[0] - 24].begin(), st.stems[p[0] - 24].end());
      k = k0 = 1;
      literal = true;
      while (k < avail && p[k] >= 32) ++k;
    } else if (p[0] >= 32) {
      literal = true;
      while (k < avail && p[k] >= 32) ++k;
    }
  }
  if (literal) {
    e.hyoki.append(reinterpret_cast<const char*>(p + k0), k - k0);
    if (e.hyoki.size() > kMaxHyoki) e.hyoki.resize(kMaxHyoki);
  } else {
    e.hyoki = HyokiMojiCvt(mode, r.yomi);
  }
  uint32_t vl;
  if (ver == kKind8) vl = Get8Hinsi(p + k, avail - k);
  else if (IsTrieKind(ver) || ver == kKindRam) vl = Get7Hinsi(p + k, avail - k);
  else if (ver == kKind3 || ver == kKind4) vl = Get34Hinsi(p + k, avail - k);
  else vl = Get56Hinsi(p + k, avail - k);
  if (vl == 0 || vl > e.vec.size()) return false;
  std::memcpy(e.vec.data(), p + k, vl);
  e.vecLen = vl;
  k += vl;
  // A kind-8 vector whose first byte has 0x04 is followed by its
  // co-occurrence block (0x10 of that byte is a word-kind bit).
  if (ver == kKind8 && (e.vec[0] & 0x04)) {
    uint32_t n = GetKyokiSize(p + k, avail - k);
    if (n == 0 || n > avail - k) return false;
    e.kyokiOff = pos + k;
    e.kyokiLen = n;
    k += n;
  }
  e.size = k;
  // The written form: new Shift-JIS codes, then the okurigana variant.
  DicSjisCnv(e.hyoki);
  int v = -1;
  if (ver == kKind8) v = HinVec2GoHin(e.vec.data(), vl);
  else if ((IsTrieKind(ver) || ver == kKindRam) && (e.vec[0] & 1)) v = e.vec[vl - 1];
  if (st.okriMode == 0 && v >= 128) ChgOkuriHyoki(e.hyoki, uint8_t(v));
  return true;
}

}  // namespace v9
