/*
 * Builds the dictionary as one byte vector and returns it. Fixed tables go into a zeroed front
 * part; each block then appends its trie, its link rows and its tail of coded words, and its row
 * in the block table records where they lie. A lookup runs from the trie leaf to a link number,
 * from there to a link row, and from there to the words in the tail, so these three must be
 * numbered in the same order. The largest block sizes go into the header last, when they are
 * known.
 */
#include "v10gen.h"

#include <algorithm>
#include <map>
#include <set>

#include "byteorder.h"

namespace v10gen {

namespace {

constexpr uint8_t kDelim = 253;

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

// One byte below 128; otherwise the low seven bits with the top bit set, then the rest. 300
// becomes 0xAC 0x02. Two bytes reach 32767 at most.
void PutLength(std::vector<uint8_t>& v, uint32_t n) {
  if (n < 128) {
    v.push_back(uint8_t(n));
  } else {
    v.push_back(uint8_t(0x80 | (n & 127)));
    v.push_back(uint8_t(n / 128));
  }
}

// A double-array trie over keys ending in the delimiter; leaves carry link
// numbers 1.. in key order.
struct Trie {
  // An inner node's base plus a byte's code gives the child, whose check names its parent. A leaf
  // holds its link number negated as base.
  std::map<uint32_t, std::pair<int32_t, int32_t>> nodes;  // node -> (base, check)
  const uint8_t* code;

  // Slot 0 carries the trie's header and slot 1 is the root, so children start at 2.
  bool Free(uint32_t t) const { return t >= 2 && !nodes.count(t); }

  // Places the keys lo..hi-1, which share their first depth bytes and have node as their common
  // state. Keys must be sorted and distinct: two equal ones would share a leaf and shift the later
  // link numbers against the link rows.
  void Build(const std::vector<std::string>& keys, size_t lo, size_t hi, size_t depth,
             uint32_t node, int32_t& link) {
    std::vector<uint8_t> kids;
    for (size_t i = lo; i < hi; ++i) {
      uint8_t c = uint8_t(keys[i][depth]);
      // Sorted keys keep equal bytes together, so comparing with the last child found is enough.
      if (kids.empty() || kids.back() != c) kids.push_back(c);
    }
    // Takes the lowest base that leaves every child's slot free. For readings A and AB with codes
    // A=1, B=2 and delimiter=3, the root's child is 2, whose children are 4 (delimiter) and 3 (B).
    // Node 3 cannot use base 1, as slot 4 is taken, so base 2 puts its leaf at 5.
    int32_t b = 1;
    for (;; ++b) {
      bool ok = true;
      for (uint8_t c : kids) ok = ok && Free(uint32_t(b) + code[c]);
      if (ok) break;
    }
    nodes[node].first = b;
    // All children claim their slots before any of them is descended into; otherwise a deeper
    // level could take a sibling's slot.
    for (uint8_t c : kids) nodes[uint32_t(b) + code[c]] = {0, int32_t(node)};
    size_t i = lo;
    for (uint8_t c : kids) {
      size_t j = i;
      while (j < hi && uint8_t(keys[j][depth]) == c) ++j;
      uint32_t t = uint32_t(b) + code[c];
      if (c == kDelim) nodes[t].first = -(link++);
      else Build(keys, i, j, depth + 1, t, link);
      i = j;
    }
  }
};

}  // namespace

std::vector<uint8_t> EncodeWord(const Word& w) {
  std::vector<uint8_t> v;
  // 255 cannot be mistaken for a length, because the form's length in bytes is even.
  if (w.noForm) return {255};
  if (w.form.empty()) {
    v.push_back(0);
  } else {
    // The length must fit one byte, so a form holds at most 127 units.
    v.push_back(uint8_t(2 * w.form.size()));
    for (char16_t c : w.form) Put16(v, c);
  }
  const bool ext = !w.comments.empty() || !w.kugiri.empty();
  // The low four bits follow from what the word holds, so callers leave them clear; a bit set
  // without its data would announce a field that is not written.
  uint8_t flagB = uint8_t(w.flagB | (w.itemB.empty() ? 0 : 0x04) | (ext ? 0x08 : 0) |
                          (w.kyokiG.empty() ? 0 : 0x02) | (w.kyokiH.empty() ? 0 : 0x01));
  v.push_back(w.flagA);
  v.push_back(flagB);
  v.push_back(w.main);
  // Optional fields in their order: sub code, pairs 1 and 2, byte 3, pair 4,
  // automatic kind, time stamp.
  if (w.flagA & 0x20) v.push_back(w.sub);
  // Word has no values for these fields; zeros keep the following ones at their places.
  if (w.flagA & 0x10) v.insert(v.end(), {0, 0});
  if (w.flagA & 0x08) v.insert(v.end(), {0, 0});
  if (w.flagA & 0x04) v.push_back(0);
  if (w.flagA & 0x02) v.insert(v.end(), {w.okuri[0], w.okuri[1]});
  if (w.flagA & 0x01) v.push_back(w.autoKind);
  if (flagB & 0x80) {
    Put16(v, w.time >> 16);
    Put16(v, w.time & 0xFFFF);
  }
  if (ext) {
    // Extended block: its length, flags, then the segmentation information
    // and the comments (count, then each comment with its own length), each
    // with its length.
    auto text = [](std::vector<uint8_t>& to, const std::u16string& t) {
      to.push_back(uint8_t(2 * t.size()));
      for (char16_t c : t) Put16(to, c);
    };
    // This ext is the block's bytes and hides the bool of the same name.
    std::vector<uint8_t> ext{uint8_t((w.kugiri.empty() ? 0 : 0x40) | (w.comments.empty() ? 0 : 0x20))};
    if (!w.kugiri.empty()) {
      PutLength(ext, uint32_t(w.kugiri.size()));
      ext.insert(ext.end(), w.kugiri.begin(), w.kugiri.end());
    }
    if (!w.comments.empty()) {
      std::vector<uint8_t> all{uint8_t(w.comments.size())};
      for (auto& c : w.comments) {
        uint8_t flags =
            uint8_t((c.hinsi ? 1 : 0) | (c.title.empty() ? 0 : 2) | (c.lines.empty() ? 0 : 0x10));
        std::vector<uint8_t> one{c.kind, flags};
        if (c.hinsi) one.push_back(c.hinsi);
        if (!c.title.empty()) text(one, c.title);
        for (auto& l : c.lines) text(one, l);
        // Lines carry no count of their own; the length put before the comment marks where they
        // end.
        PutLength(all, uint32_t(one.size()));
        all.insert(all.end(), one.begin(), one.end());
      }
      PutLength(ext, uint32_t(all.size()));
      ext.insert(ext.end(), all.begin(), all.end());
    }
    PutLength(v, uint32_t(ext.size()));
    v.insert(v.end(), ext.begin(), ext.end());
  }
  for (auto* item : {&w.itemB, &w.kyokiG, &w.kyokiH}) {
    if (item->empty()) continue;
    PutLength(v, uint32_t(item->size()));
    v.insert(v.end(), item->begin(), item->end());
  }
  return v;
}

std::vector<uint8_t> Build(std::vector<Entry> entries, const Options& o) {
  // Strings compare as unsigned bytes, so a reading comes before its own extensions, and all
  // readings with a common prefix stand together as the trie needs.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.yomi < b.yomi; });
  // Codes: 1.. for the bytes in use, in byte order, the delimiter included.
  std::set<uint8_t> used{kDelim};
  for (auto& e : entries)
    for (char c : e.yomi) used.insert(uint8_t(c));
  uint8_t code[256] = {};
  uint8_t next = 1;
  for (uint8_t b : used) code[b] = next++;

  // At least one per block avoids a division by zero, and an empty list still gets one block. 20
  // readings at 8 per block make 3 blocks and 4 rows, the last one closing the table; the blocks
  // then start at (1540 + 120) rounded up to 1792.
  const uint32_t per = std::max<uint32_t>(1, o.perBlock);
  const uint32_t blocks = std::max<uint32_t>(1, uint32_t((entries.size() + per - 1) / per));
  const uint32_t rowsSize = (blocks + 1) * 30;
  uint32_t area = (kBlockTable + rowsSize + 255) / 256 * 256;

  std::vector<uint8_t> f(area, 0);
  // Common header.
  std::copy_n("DIC", 3, f.begin());
  std::string kindText = o.user ? "QIRO10U" : "QIRO10S";
  std::copy(kindText.begin(), kindText.end(), f.begin() + 8);
  f[19] = 6;
  f[21] = 0x26;
  f[22] = 0x12;
  f[23] = 0x01;
  f[31] = 1;
  f[60] = 0x19;
  f[61] = 0x89;
  f[62] = 0x02;
  f[63] = 0x22;
  // Table list.
  auto entry = [&](uint32_t id, uint32_t off, uint32_t size) {
    qiro::PutBE32(&f[kTableList + 8 * id], off);
    qiro::PutBE32(&f[kTableList + 8 * id + 4], size);
  };
  entry(0, 0, 128);
  entry(1, kHeader, 128);
  entry(2, kIchion, 512);
  entry(3, kCode, 512);
  entry(9, kHinOr, 4);
  entry(10, kBlockTable, rowsSize);
  entry(11, area, 0);
  // Dictionary header.
  uint8_t* h = &f[kHeader];
  const uint16_t head[] = {64, 32, 64, 12, 8, kDelim, 16, 4, 65535, 1024, 8192, 6144, 12288,
                           65535, 0x1108, 0x2204, 0x1001, 0x1002, 0x1003, 0x1101, 0x1201, 0x1301,
                           0x10FF};
  for (uint32_t i = 0; i < 23; ++i) qiro::PutBE16(h + 2 * i, head[i]);
  qiro::PutBE16(h + 64, 64);
  qiro::PutBE16(h + 66, 1);
  qiro::PutBE16(h + 68, blocks);
  std::fill_n(&f[kIchion], 512, 0xFF);
  for (uint32_t b = 0; b < 256; ++b) qiro::PutBE16(&f[kCode + 2 * b], code[b]);

  uint16_t maxBc = 0, maxLink = 0, maxTail = 0;
  for (uint32_t n = 0; n < blocks; ++n) {
    size_t lo = n * per, hi = std::min<size_t>(entries.size(), lo + per);
    std::vector<std::string> keys;
    std::vector<uint8_t> link, tail;
    for (size_t i = lo; i < hi; ++i) {
      keys.push_back(entries[i].yomi + char(kDelim));
      std::vector<uint8_t> words;
      for (auto& w : entries[i].words) {
        auto b = EncodeWord(w);
        words.insert(words.end(), b.begin(), b.end());
      }
      std::vector<uint8_t> cont;
      Put16(cont, uint32_t(words.size()));
      cont.insert(cont.end(), words.begin(), words.end());
      if (!entries[i].lineup.empty()) {
        Put16(cont, uint32_t(entries[i].lineup.size()));
        for (uint16_t c : entries[i].lineup) Put16(cont, c);
      }
      // Eight bytes per reading: four zeros, then offset and size of its content in the tail. Row
      // 0 belongs to link number 1.
      link.insert(link.end(), {0, 0, 0, 0});
      Put16(link, uint32_t(tail.size()));
      Put16(link, uint32_t(cont.size()));
      tail.insert(tail.end(), cont.begin(), cont.end());
    }
    Trie t;
    t.code = code;
    int32_t k = 1;
    t.nodes[1] = {1, 0};
    if (!keys.empty()) t.Build(keys, 0, keys.size(), 0, 1, k);
    // The map is ordered, so its last key is the highest node. The floor of 2 gives an empty block
    // three slots, 12 bytes.
    uint32_t highest = std::max<uint32_t>(2, t.nodes.rbegin()->first);
    std::vector<uint8_t> bc(4 * (highest + 1), 0);
    qiro::PutBE16(&bc[0], highest);
    qiro::PutBE16(&bc[2], 1);
    for (auto& [node, bcv] : t.nodes) {
      // A leaf's negative base is stored as 16-bit two's complement: link 1 becomes 0xFFFF.
      qiro::PutBE16(&bc[4 * node], uint16_t(bcv.first));
      qiro::PutBE16(&bc[4 * node + 2], uint16_t(bcv.second));
    }
    // row points into f and is good only until the inserts below, which may move the buffer.
    uint8_t* row = &f[kBlockTable + 30 * n];
    if (lo < hi) std::copy_n(entries[lo].yomi.begin(), std::min<size_t>(16, entries[lo].yomi.size()), row);
    qiro::PutBE32(row + 16, uint32_t(f.size()));
    // Sizes are kept in 16 bits, so each part of a block must stay below 65536 bytes; fewer
    // readings per block keep it smaller.
    qiro::PutBE16(row + 20, uint32_t(bc.size()));
    qiro::PutBE16(row + 22, uint32_t(link.size()));
    qiro::PutBE16(row + 24, uint32_t(tail.size()));
    qiro::PutBE16(row + 28, n + 1);
    maxBc = std::max<uint16_t>(maxBc, uint16_t(bc.size()));
    maxLink = std::max<uint16_t>(maxLink, uint16_t(link.size()));
    maxTail = std::max<uint16_t>(maxTail, uint16_t(tail.size()));
    f.insert(f.end(), bc.begin(), bc.end());
    f.insert(f.end(), link.begin(), link.end());
    f.insert(f.end(), tail.begin(), tail.end());
  }
  // The closing row has no reading; its offset is the end of the last block.
  uint8_t* close = &f[kBlockTable + 30 * blocks];
  qiro::PutBE32(close + 16, uint32_t(f.size()));
  qiro::PutBE16(close + 28, 0xFFFF);
  for (auto [id, table] : {std::pair<uint32_t, const std::vector<uint8_t>*>{4, &o.kyokiBuf},
                           {5, &o.recoverBuf}, {7, &o.kakari},
                           {6, &o.cancel}, {12, &o.except}}) {
    // An empty table keeps the zero offset and size it has from the start.
    if (table->empty()) continue;
    entry(id, uint32_t(f.size()), uint32_t(table->size()));
    f.insert(f.end(), table->begin(), table->end());
  }
  // Indexed through f again, since the appends may have left h pointing at the old buffer.
  qiro::PutBE16(&f[kHeader + 72], maxBc);
  qiro::PutBE16(&f[kHeader + 74], maxLink);
  qiro::PutBE16(&f[kHeader + 76], maxTail);
  return f;
}

}  // namespace v10gen
