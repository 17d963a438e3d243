// The writers of each dictionary kind: the double-array kinds, the RAM kind
// and the oldest kinds.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "v9layout.h"

namespace v9gen {

namespace {

using namespace layout;

// Blocks are packed first, because the sizes of the reading table and the block table depend on
// how many blocks result. The file is then laid down front to back, each area's offset being noted
// as it is appended, and the header fields are filled in last from those offsets.
std::vector<uint8_t> BuildTrie(const std::vector<Entry>& es, const Options& o, Layout& L) {
  uint32_t kind = o.kind;
  bool k7 = Kind7(kind);
  std::vector<uint16_t> code(256, 0);
  // Bytes below 0xA0 get code 0, so they have no transition of their own. Byte 0xB1 gets 0xB1 -
  // 0x9C = 21 in kind 8 and 0xB1 - 0x9F = 18 in kind 7; the terminator 0xFD gets 97 and 94.
  for (int c = 0; c < 256; ++c) code[c] = k7 ? Code7(uint8_t(c)) : (c >= 0xA0 ? uint16_t(c - 0x9C) : 0);
  L.code = code;
  Huffman huf;
  if (k7) {
    std::vector<uint64_t> freq(256, 0);
    // These counts are only weights: whole readings are counted, although a tail holds just the
    // part below its leaf. MakeHuffman adds 1 to each count, so a byte that does not occur here
    // still gets a code.
    for (const Entry& e : es) {
      for (uint8_t c : e.yomi) freq[c]++;
      for (uint8_t c : RecordBytes(e, kind)) freq[c]++;
      freq[0xFD]++;
      freq[0xFE]++;
    }
    huf = MakeHuffman(freq);
  }
  uint32_t maxPairs = k7 ? 1000 : 1024, maxTail = k7 ? 4000 : 8192;
  // Blocks: as many readings as fit, fewer when a knob asks for it.
  size_t cap = o.maxReadingsPerBlock ? o.maxReadingsPerBlock : 200;
  std::vector<BuiltBlock> blocks;
  std::vector<std::string> firsts;
  std::vector<std::vector<std::string>> yomis;
  std::vector<std::vector<const Entry*>> pending = Split(es, cap, 5);
  // The list serves as a stack taken from the back. Reversing it makes the lowest readings come
  // out first, which keeps blocks, firsts and yomis in reading order and parallel to each other.
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    std::vector<const Entry*> g = pending.back();
    pending.pop_back();
    // A fresh block is needed for each try, since BuildTrieBlock may already have appended leaves
    // when it returns false.
    BuiltBlock b;
    if (BuildTrieBlock(g, kind, code, k7 ? &huf : nullptr, maxPairs, maxTail, o.leafKindBits, b)) {
      firsts.push_back(g.front()->yomi);
      std::vector<std::string> ys;
      for (auto* e : g) ys.push_back(e->yomi);
      yomis.push_back(ys);
      blocks.push_back(std::move(b));
      continue;
    }
    // Too big: split again at half the size (still on a key change).
    std::vector<Entry> part;
    for (auto* e : g) part.push_back(*e);
    if (g.size() == 1) throw std::runtime_error("a reading does not fit one block");
    size_t half = std::max<size_t>(1, g.size() / 2);
    // Split takes entries, not pointers, and the pointers it returns here refer to a temporary
    // that ends with this statement. Only the group sizes in sub may be used afterwards.
    auto sub = Split(std::vector<Entry>(part.begin(), part.end()), half, 5);
    if (sub.size() == 1) throw std::runtime_error("block cannot be split");
    // Keep the pointers into es: map back by position.
    size_t k = 0;
    std::vector<std::vector<const Entry*>> back;
    for (auto& s : sub) {
      std::vector<const Entry*> v;
      for (size_t i = 0; i < s.size(); ++i) v.push_back(g[k++]);
      back.push_back(v);
    }
    // Pushed last part first, so that the lowest readings are popped next and the block order
    // holds.
    for (auto it = back.rbegin(); it != back.rend(); ++it) pending.push_back(*it);
  }
  uint32_t nb = uint32_t(blocks.size());
  std::vector<uint8_t> f;
  PutCommon(f, "DIC", kind == 519 ? "QIRO7R" : nullptr, k7 ? 1 : 4);
  Grow(f, 256);
  uint32_t oneOn = uint32_t(f.size());
  f.insert(f.end(), 16, 0x11);
  uint32_t pos = uint32_t(f.size());
  f.insert(f.end(), 16, 0x22);
  uint32_t hufOff = 0, codeOff = 0;
  if (k7) {
    hufOff = uint32_t(f.size());
    // 255 child pairs of 4 bytes take 1020 bytes, 256 codes of 2 bytes end at 1532, and 256 length
    // bytes end at 1788.
    Grow(f, hufOff + 1788);
    for (int k = 0; k < 255; ++k) {
      Le16(f, hufOff + 4 * k, huf.pair[k][0]);
      Le16(f, hufOff + 4 * k + 2, huf.pair[k][1]);
    }
    for (int c = 0; c < 256; ++c) {
      uint32_t v = 0;
      // The first bit of the code ends up highest and the value is right-aligned: bits 1, 0, 1 are
      // stored as 5 with length 3. The length is needed to tell codes with leading zeros apart.
      for (bool bit : huf.code[c]) v = (v << 1) | bit;
      Le16(f, hufOff + 1020 + 2 * c, v);
      f[hufOff + 1532 + c] = uint8_t(huf.code[c].size());
    }
  } else {
    codeOff = uint32_t(f.size());
    Grow(f, codeOff + 512);
    for (int c = 0; c < 256; ++c) Le16(f, codeOff + 2 * c, code[c]);
  }
  uint32_t temp = PutArea(f, 64, 0x30);
  uint32_t rtOff = uint32_t(f.size());
  std::vector<uint8_t> rt = ReadingTable(firsts, 5, o.frontCode);
  f.insert(f.end(), rt.begin(), rt.end());
  uint32_t row = k7 ? 14 : 12;
  uint32_t btOff = uint32_t(f.size());
  // One row more than there are blocks, its first field marking where the last block ends; kind 7
  // has two further bytes for the number of the first block. The table must have its full size
  // before the block offsets are taken, as the blocks follow it.
  Grow(f, btOff + row * (nb + 1) + (k7 ? 2 : 0));
  uint32_t at = uint32_t(f.size());
  uint32_t maxBc = 0, maxTail2 = 0;
  for (uint32_t i = 0; i < nb; ++i) {
    BuiltBlock& b = blocks[i];
    size_t r = btOff + row * i;
    Le32(f, r, at);
    Le16(f, r + 4, uint32_t(b.bc.size()));
    Le16(f, r + 6, uint32_t(b.tail.size()));
    // Link to the next block by number; the last row holds 0.
    Le16(f, r + 10, i + 1 < nb ? i + 1 : 0);
    Layout::Block lb;
    lb.offset = at;
    lb.bcSize = uint32_t(b.bc.size());
    lb.tailSize = uint32_t(b.tail.size());
    lb.states = b.states;
    lb.leaves = b.leaves;
    for (auto& lf : lb.leaves)
      if (!k7) lf.recFile += at + lb.bcSize;
    lb.yomi = yomis[i];
    L.blocks.push_back(lb);
    f.insert(f.end(), b.bc.begin(), b.bc.end());
    f.insert(f.end(), b.tail.begin(), b.tail.end());
    at = uint32_t(f.size());
    maxBc = std::max<uint32_t>(maxBc, uint32_t(b.bc.size()));
    maxTail2 = std::max<uint32_t>(maxTail2, uint32_t(b.tail.size()));
  }
  Le32(f, btOff + row * nb, at);  // end of the block area
  if (k7) {
    Le16(f, btOff + row * (nb + 1), 0);  // first block
    if (btOff >= 32768) throw std::runtime_error("kind-7 tables must lie below 32768");
    uint32_t w[29] = {};
    // Word i lands at byte 128 + 2 * i, and the lengths set here sit eight words after their
    // offsets. Word 7 keeps only the low 15 bits of the first block's offset, so 0x9000 becomes
    // 0x1000; the full value is in the first table row.
    w[0] = oneOn, w[8] = 16, w[1] = pos, w[9] = 16, w[2] = hufOff, w[4] = temp, w[12] = 64;
    w[5] = rtOff, w[6] = btOff, w[7] = L.blocks.empty() ? 0 : L.blocks[0].offset & 0x7FFF, w[16] = nb;
    for (int i = 0; i < 29; ++i) Le16(f, 128 + 2 * i, w[i]);
  } else {
    Le16(f, 128 + 0, oneOn);
    Le16(f, 128 + 2, pos);
    Le16(f, 128 + 4, codeOff);
    Le16(f, 128 + 8, temp);
    Le32(f, 128 + 12, rtOff);
    Le32(f, 128 + 16, btOff);
    Le32(f, 128 + 20, L.blocks.empty() ? 0 : L.blocks[0].offset);
    Le16(f, 128 + 32, 16);
    Le16(f, 128 + 34, 16);
    Le16(f, 128 + 36, 512);
    Le16(f, 128 + 40, 64);
    // The entry widths of the reading table and the block table; they must agree with the 5 passed
    // to ReadingTable and with row.
    Le16(f, 128 + 52, 5);
    Le16(f, 128 + 54, 12);
    Le16(f, 128 + 60, maxBc);
    Le16(f, 128 + 62, maxTail2);
    Le16(f, 128 + 64, nb);
    // The same two terminators that BuildTrieBlock puts after a reading and, in Huffman tails,
    // after a record.
    f[128 + 78] = 0xFD;
    f[128 + 79] = 0xFE;
  }
  L.rtOff = rtOff;
  L.btOff = btOff;
  L.btRow = row;
  L.hufOff = hufOff;
  L.codeOff = codeOff;
  return f;
}

// ---- RAM kind ------------------------------------------------------------------------

std::vector<uint8_t> BuildRam(const std::vector<Entry>& es, const Options& o, Layout& L) {
  // Records: u16 length of the whole record, reading, 0xF0, word entries.
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<std::string> firsts;
  std::vector<uint8_t> cur;
  size_t inBlock = 0;
  std::string lastKey;
  // Closes the current block, if it has records, as 1024 zero-padded bytes. The leading length
  // counts its own two bytes, so a single 20-byte record gives 22.
  auto flush = [&] {
    if (cur.empty()) return;
    std::vector<uint8_t> b(1024, 0);
    b[0] = uint8_t((cur.size() + 2) & 0xFF);
    b[1] = uint8_t((cur.size() + 2) >> 8);
    std::memcpy(b.data() + 2, cur.data(), cur.size());
    blocks.push_back(b);
    cur.clear();
    inBlock = 0;
  };
  for (const Entry& e : es) {
    std::vector<uint8_t> rec = RecordBytes(e, 263);
    size_t len = 2 + e.yomi.size() + 1 + rec.size();
    if (len > 500) throw std::runtime_error("RAM record over 500 bytes");
    std::string key = e.yomi.substr(0, 7);
    bool full = 2 + cur.size() + len > 1024 ||
                (o.maxReadingsPerBlock && inBlock >= o.maxReadingsPerBlock);
    // A block is closed only where the first 7 bytes change, the width kept in the reading table,
    // so no two blocks share a key. A run of equal keys may therefore pass maxReadingsPerBlock,
    // and one that outgrows the block throws below.
    if (full && key != lastKey) flush();
    if (2 + cur.size() + len > 1024) throw std::runtime_error("RAM block overflow");
    if (cur.empty()) {
      firsts.push_back(e.yomi);
      L.blocks.emplace_back();
    }
    L.blocks.back().yomi.push_back(e.yomi);
    cur.push_back(uint8_t(len));
    cur.push_back(uint8_t(len >> 8));
    cur.insert(cur.end(), e.yomi.begin(), e.yomi.end());
    cur.push_back(0xF0);
    cur.insert(cur.end(), rec.begin(), rec.end());
    ++inBlock;
    lastKey = key;
  }
  flush();
  std::vector<uint8_t> f;
  PutCommon(f, "DICPLS1", nullptr, 1);
  Grow(f, 192);
  uint32_t oneOn = uint32_t(f.size());
  f.insert(f.end(), 16, 0x11);
  uint32_t temp = PutArea(f, 64, 0x40);
  uint32_t rtOff = uint32_t(f.size());
  std::vector<uint8_t> rt = ReadingTable(firsts, 7, o.frontCode);
  f.insert(f.end(), rt.begin(), rt.end());
  Grow(f, Round64(f.size()));
  uint32_t base = uint32_t(f.size());
  // The block base goes into a 16-bit header field. Block i then lies at base + 1024 * i.
  if (base > 0xFFFF) throw std::runtime_error("RAM tables too long");
  for (size_t i = 0; i < blocks.size(); ++i) {
    L.blocks[i].offset = uint32_t(f.size());
    Scramble(blocks[i].data(), 1024);
    f.insert(f.end(), blocks[i].begin(), blocks[i].end());
  }
  Le16(f, 128 + 0, oneOn);
  Le16(f, 128 + 2, rtOff);
  Le16(f, 128 + 4, temp);
  Le16(f, 128 + 6, base);
  Le16(f, 128 + 8, 16);
  Le16(f, 128 + 10, uint32_t(rt.size()));
  Le16(f, 128 + 12, 64);
  Le16(f, 128 + 22, uint32_t(blocks.size()));
  L.rtOff = rtOff;
  return f;
}

// ---- oldest kinds --------------------------------------------------------------------

std::vector<uint8_t> BuildOld(const std::vector<Entry>& es, const Options& o, Layout& L) {
  bool k5 = o.kind == 5;
  uint32_t size = k5 ? 1024 : 512, first = k5 ? 2560 : 7680;
  uint8_t yterm = k5 ? 0xF0 : 0x3A, rterm = k5 ? 0xFF : 0x3B;
  // Stems are separated by 1 and the last is closed by 2: two stems A and B give 1 A 1 B 2. The
  // table is repeated at the head of each block.
  std::vector<uint8_t> stemTable;
  if (k5 && !o.stems.empty()) {
    stemTable.push_back(1);
    for (size_t i = 0; i < o.stems.size(); ++i) {
      stemTable.insert(stemTable.end(), o.stems[i].begin(), o.stems[i].end());
      stemTable.push_back(i + 1 == o.stems.size() ? 2 : 1);
    }
  }
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint8_t> cur;
  std::string prev;
  size_t inBlock = 0;
  // Clearing prev makes the first reading of a block stand whole, so a block can be read without
  // the one before it. Each start adds one Layout block and each flush one stored block, which
  // keeps their indexes equal; an empty word list still yields one block.
  auto start = [&] {
    cur.assign(k5 ? 0 : 2, 0);
    cur.insert(cur.end(), stemTable.begin(), stemTable.end());
    prev.clear();
    inBlock = 0;
    L.blocks.emplace_back();
  };
  auto flush = [&] {
    cur.resize(size, 0);
    blocks.push_back(cur);
  };
  start();
  for (const Entry& e : es) {
    std::vector<uint8_t> rec = RecordBytes(e, o.kind);
    auto encode = [&](const std::string& p) {
      std::vector<uint8_t> r;
      size_t n = 0;
      while (o.frontCode && n < p.size() && n < e.yomi.size() && n < 15 && p[n] == e.yomi[n]) ++n;
      if (n > 0) r.push_back(uint8_t(n));
      r.insert(r.end(), e.yomi.begin() + long(n), e.yomi.end());
      r.push_back(yterm);
      r.insert(r.end(), rec.begin(), rec.end());
      r.push_back(rterm);
      return r;
    };
    std::vector<uint8_t> r = encode(prev);
    // Keep a zero byte after the last record, so the block's end is seen.
    if (cur.size() + r.size() + 1 > size || (o.maxReadingsPerBlock && inBlock >= o.maxReadingsPerBlock)) {
      flush();
      start();
      // The new block has no previous reading, so the record is encoded again without a prefix and
      // may be longer than before.
      r = encode(prev);
    }
    if (cur.size() + r.size() + 1 > size) throw std::runtime_error("old record does not fit a block");
    cur.insert(cur.end(), r.begin(), r.end());
    L.blocks.back().yomi.push_back(e.yomi);
    prev = e.yomi;
    ++inBlock;
  }
  flush();
  std::vector<uint8_t> f(first, 0);
  Le16(f, 0, uint32_t(blocks.size()));
  Le16(f, 2, k5 ? 4 : 0);
  // The count must be written before this, as scrambling moves its bits. The rest of the header
  // area is zero, which scrambling would not change.
  Scramble(f.data(), 64);
  for (size_t i = 0; i < blocks.size(); ++i) {
    L.blocks[i].offset = uint32_t(f.size());
    Scramble(blocks[i].data(), size);
    f.insert(f.end(), blocks[i].begin(), blocks[i].end());
  }
  if (o.kind == 4) f.resize(f.size() + 2 * size, 0);  // block count + 1 is readable
  return f;
}

}  // namespace

// Sorts its own copy by unsigned byte value, whatever the sign of char, since the writers split
// and front-code neighbouring readings. They keep pointers into that copy only during the call. A
// Layout passed in is reset first, so it can be reused; an unknown kind throws.
std::vector<uint8_t> Build(std::vector<Entry> entries, const Options& o, Layout* layout) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::lexicographical_compare(a.yomi.begin(), a.yomi.end(), b.yomi.begin(), b.yomi.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
  });
  Layout local;
  Layout& L = layout ? *layout : local;
  L = Layout();
  if (TrieKind(o.kind)) return BuildTrie(entries, o, L);
  if (o.kind == 263) return BuildRam(entries, o, L);
  if (o.kind >= 3 && o.kind <= 5) return BuildOld(entries, o, L);
  throw std::invalid_argument("kind");
}

}  // namespace v9gen
