#include "v9gen.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <queue>
#include <stdexcept>

namespace v9gen {

namespace {

void Le16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  f[at] = uint8_t(v);
  f[at + 1] = uint8_t(v >> 8);
}
void Le32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}
void Grow(std::vector<uint8_t>& f, size_t n) {
  if (f.size() < n) f.resize(n, 0);
}
size_t Round64(size_t n) { return (n + 63) / 64 * 64; }

void Rotate(uint8_t* p, size_t n, bool left) {
  for (size_t g = 0; g + 64 <= n; g += 64) {
    for (int w = 0; w < 32; ++w) {
      uint8_t* q = p + g + 2 * w;
      unsigned v = unsigned(q[0]) << 8 | q[1];
      unsigned r = 8 - unsigned(w % 8);
      v = left ? ((v << r) | (v >> (16 - r))) & 0xFFFF : ((v >> r) | (v << (16 - r))) & 0xFFFF;
      q[0] = uint8_t(v >> 8);
      q[1] = uint8_t(v);
    }
  }
}

bool Kind7(uint32_t k) { return k == 7 || k == 519; }
bool TrieKind(uint32_t k) { return Kind7(k) || k == 8; }

// The bytes of a record: the word entries one after another.
std::vector<uint8_t> RecordBytes(const Entry& e, uint32_t kind) {
  std::vector<uint8_t> r;
  for (const Word& w : e.words) {
    if (w.form == Word::kHira) r.push_back(0xFF);
    if (w.form == Word::kStem) r.push_back(uint8_t(24 + w.stem));
    if (w.form == Word::kLiteral || w.form == Word::kStem) r.insert(r.end(), w.literal.begin(), w.literal.end());
    r.insert(r.end(), w.vec.begin(), w.vec.end());
    if (kind == 8 && !w.vec.empty() && (w.vec[0] & 0x04)) r.insert(r.end(), w.kyoki.begin(), w.kyoki.end());
  }
  return r;
}

// Whether a leaf holds a word that is not of kind 1 (a kind-8 vector with
// 0x10, a kind-7 vector whose okurigana byte is 0).
bool HasOtherKind(const Entry& e, uint32_t kind) {
  for (const Word& w : e.words) {
    if (w.vec.empty()) continue;
    if (kind == 8 && (w.vec[0] & 0x10)) return true;
    if (Kind7(kind) && (w.vec[0] & 1) && w.vec.size() > 1 && w.vec.back() == 0) return true;
  }
  return false;
}

// ---- Huffman code over all 256 byte values -------------------------------------

struct Huffman {
  uint16_t pair[255][2] = {};             // node 256 + k: children
  std::vector<std::vector<bool>> code;    // bits of each byte, first bit first
};

Huffman MakeHuffman(const std::vector<uint64_t>& freq) {
  Huffman h;
  using Item = std::pair<uint64_t, int>;  // (weight, node)
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
  for (int c = 0; c < 256; ++c) q.push({freq[c] + 1, c});
  int next = 256;
  while (q.size() > 1) {
    Item a = q.top();
    q.pop();
    Item b = q.top();
    q.pop();
    h.pair[next - 256][0] = uint16_t(a.second);  // bit 1
    h.pair[next - 256][1] = uint16_t(b.second);  // bit 0
    q.push({a.first + b.first, next++});
  }
  if (next != 511) throw std::logic_error("huffman root");
  h.code.assign(256, {});
  std::function<void(int, std::vector<bool>&)> walk = [&](int n, std::vector<bool>& bits) {
    if (n < 256) {
      h.code[n] = bits;
      return;
    }
    for (int c = 0; c < 2; ++c) {
      bits.push_back(c == 0);
      walk(h.pair[n - 256][c], bits);
      bits.pop_back();
    }
  };
  std::vector<bool> bits;
  walk(510, bits);
  return h;
}

// ---- one double-array block ------------------------------------------------------

struct BuiltBlock {
  std::vector<uint8_t> bc, tail;
  uint32_t states = 0;
  std::vector<Layout::Leaf> leaves;
};

struct Node {
  std::map<uint8_t, int> kids;  // byte -> node
  int entry = -1;               // leaf: the entry it ends
  int count = 0;                // keys below
};

// Trie over reading + terminator, where a node with a single key below it
// becomes a leaf holding the rest of that key in its tail.
bool BuildTrieBlock(const std::vector<const Entry*>& es, uint32_t kind, const std::vector<uint16_t>& code,
                    const Huffman* huf, uint32_t maxPairs, uint32_t maxTail, bool leafBits, BuiltBlock& out) {
  const uint8_t term = 0xFD, rterm = 0xFE;
  std::vector<Node> nodes(1);
  std::vector<std::string> keys;
  for (const Entry* e : es) keys.push_back(e->yomi + char(term));
  for (size_t i = 0; i < keys.size(); ++i) {
    int n = 0;
    nodes[0].count++;
    for (size_t d = 0; d < keys[i].size(); ++d) {
      uint8_t c = uint8_t(keys[i][d]);
      auto it = nodes[n].kids.find(c);
      int m;
      if (it == nodes[n].kids.end()) {
        m = int(nodes.size());
        nodes[n].kids[c] = m;
        nodes.emplace_back();
      } else {
        m = it->second;
      }
      n = m;
      nodes[n].count++;
    }
    nodes[n].entry = int(i);
  }
  // Double array: first-fit bases, states numbered from 1 (the root).
  std::vector<int32_t> base(2, 0);
  std::vector<uint32_t> check(2, 0);
  std::vector<uint8_t> used(2, 1);
  struct Pending {
    int node;
    uint32_t state;
    size_t depth;
    std::string prefix;
  };
  std::vector<Pending> stack{{0, 1, 0, ""}};
  struct LeafAt {
    uint32_t state;
    int entry;
    std::string rest;  // bytes after the leaf's own byte, terminator included when it has a rest
    bool viaTerm;
  };
  std::vector<LeafAt> leafStates;
  // Depth-first in the order the walk lists: terminator first, then bytes.
  auto ordered = [&](const Node& n) {
    std::vector<std::pair<uint8_t, int>> v;
    auto t = n.kids.find(term);
    if (t != n.kids.end()) v.push_back(*t);
    for (auto& kv : n.kids)
      if (kv.first != term) v.push_back(kv);
    return v;
  };
  std::vector<std::pair<int, uint32_t>> order;  // (node, state) in DFS order
  std::function<bool(int, uint32_t)> place = [&](int node, uint32_t s) -> bool {
    auto kids = ordered(nodes[node]);
    int32_t b = 1;
    for (;; ++b) {
      bool ok = true;
      for (auto& kv : kids) {
        uint32_t t = uint32_t(b + code[kv.first]);
        if (t < used.size() && used[t]) {
          ok = false;
          break;
        }
      }
      if (ok) break;
    }
    base[s] = b;
    for (auto& kv : kids) {
      uint32_t t = uint32_t(b + code[kv.first]);
      if (t >= 1024 || t >= maxPairs) return false;
      if (t >= used.size()) {
        used.resize(t + 1, 0);
        base.resize(t + 1, 0);
        check.resize(t + 1, 0);
      }
      used[t] = 1;
      check[t] = s | (kv.first == term ? 0x800u : 0);
      if (kv.first == term) check[s] |= 0x400;
    }
    for (auto& kv : kids) {
      uint32_t t = uint32_t(b + code[kv.first]);
      const Node& k = nodes[kv.second];
      if (k.count == 1) {
        // Follow the single key down to its entry: the rest goes to the tail.
        int n = kv.second;
        std::string rest;
        while (nodes[n].entry < 0) {
          auto it = nodes[n].kids.begin();
          rest.push_back(char(it->first));
          n = it->second;
        }
        leafStates.push_back({t, nodes[n].entry, rest, kv.first == term});
      } else {
        if (!place(kv.second, t)) return false;
      }
    }
    return true;
  };
  if (!place(0, 1)) return false;
  uint32_t pairs = uint32_t(base.size());
  // Tails, in the order the leaves were placed (reading order).
  std::vector<uint8_t> tail;
  std::vector<bool> bits;
  if (huf) bits.push_back(false);  // bit offset 0 is not usable
  else tail.push_back(0);          // neither is byte offset 0
  for (const LeafAt& l : leafStates) {
    const Entry& e = *es[l.entry];
    std::vector<uint8_t> rec = RecordBytes(e, kind);
    std::vector<uint8_t> text(l.rest.begin(), l.rest.end());  // rest ends with the terminator
    Layout::Leaf info;
    info.yomi = e.yomi;
    info.state = l.state;
    info.rest = !l.viaTerm;
    if (huf) {
      text.insert(text.end(), rec.begin(), rec.end());
      text.push_back(rterm);
      info.tailOff = uint32_t(bits.size());
      for (uint8_t c : text) bits.insert(bits.end(), huf->code[c].begin(), huf->code[c].end());
      if (bits.size() > 32767) return false;
    } else {
      info.tailOff = uint32_t(tail.size());
      tail.insert(tail.end(), text.begin(), text.end());
      info.recFile = uint32_t(tail.size());  // relative for now
      info.recLen = uint32_t(rec.size());
      if (rec.size() < 128) {
        tail.push_back(uint8_t(rec.size()));
      } else {
        tail.push_back(uint8_t(0x80 | (rec.size() & 0x7F)));
        tail.push_back(uint8_t(rec.size() >> 7));
      }
      tail.insert(tail.end(), rec.begin(), rec.end());
      if (info.tailOff > 32767) return false;
    }
    base[l.state] = -int32_t(info.tailOff);
    if (leafBits && HasOtherKind(e, kind)) check[l.state] |= 0x8000;
    out.leaves.push_back(info);
  }
  uint32_t usedTail;
  if (huf) {
    usedTail = uint32_t(bits.size());
    tail.assign((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) tail[i / 8] |= uint8_t(0x80 >> (i % 8));
  } else {
    usedTail = uint32_t(tail.size());
  }
  if (tail.size() > maxTail || usedTail > 0xFFFF) return false;
  base[0] = int32_t(pairs);
  check[0] = usedTail;
  out.bc.assign(pairs * 4, 0);
  for (uint32_t i = 0; i < pairs; ++i) {
    out.bc[4 * i] = uint8_t(base[i]);
    out.bc[4 * i + 1] = uint8_t(uint32_t(base[i]) >> 8);
    out.bc[4 * i + 2] = uint8_t(check[i]);
    out.bc[4 * i + 3] = uint8_t(check[i] >> 8);
  }
  out.tail = std::move(tail);
  out.states = pairs;
  return true;
}

// Splits sorted entries into groups of at most `cap` readings, cutting only
// where the first keyLen bytes change.
std::vector<std::vector<const Entry*>> Split(const std::vector<Entry>& es, size_t cap, size_t keyLen) {
  std::vector<std::vector<const Entry*>> groups;
  std::vector<const Entry*> cur;
  for (size_t i = 0; i < es.size(); ++i) {
    bool sameKey = !cur.empty() && cur.back()->yomi.substr(0, keyLen) == es[i].yomi.substr(0, keyLen);
    if (cur.size() >= cap && !sameKey) {
      groups.push_back(cur);
      cur.clear();
    }
    cur.push_back(&es[i]);
  }
  if (!cur.empty()) groups.push_back(cur);
  return groups;
}

// Reading table: each block's first reading cut to `entry` bytes, 0-padded,
// front-coded against the last entry stored whole, scrambled.
std::vector<uint8_t> ReadingTable(const std::vector<std::string>& firsts, size_t entry, bool front) {
  std::vector<uint8_t> t(Round64(entry * firsts.size()), 0);
  std::string whole;
  bool haveWhole = false;
  for (size_t i = 0; i < firsts.size(); ++i) {
    std::string key = firsts[i].substr(0, entry);
    size_t n = 0;
    if (haveWhole)
      while (n < key.size() && n < whole.size() && key[n] == whole[n]) ++n;
    std::string stored;
    if (front && haveWhole && n >= 1 && i % 2 == 1) {
      stored = std::string(1, char(n)) + key.substr(n);
    } else {
      stored = key;
      whole = key;
      haveWhole = true;
    }
    std::memcpy(t.data() + i * entry, stored.data(), stored.size());
  }
  Scramble(t.data(), t.size());
  return t;
}

void PutCommon(std::vector<uint8_t>& f, const char* id, const char* at8, uint16_t ver) {
  Grow(f, 128);
  std::memcpy(f.data(), id, std::strlen(id));
  if (at8) std::memcpy(f.data() + 8, at8, std::strlen(at8));
  f[18] = uint8_t(ver >> 8);
  f[19] = uint8_t(ver);
}

// Appends a scrambled area of filler bytes; returns its offset.
uint32_t PutArea(std::vector<uint8_t>& f, size_t n, uint8_t seed) {
  uint32_t at = uint32_t(f.size());
  std::vector<uint8_t> a(n);
  for (size_t i = 0; i < n; ++i) a[i] = uint8_t(seed + i * 7);
  Scramble(a.data(), a.size());
  f.insert(f.end(), a.begin(), a.end());
  return at;
}

std::vector<uint8_t> BuildTrie(const std::vector<Entry>& es, const Options& o, Layout& L) {
  uint32_t kind = o.kind;
  bool k7 = Kind7(kind);
  std::vector<uint16_t> code(256, 0);
  for (int c = 0; c < 256; ++c) code[c] = k7 ? Code7(uint8_t(c)) : (c >= 0xA0 ? uint16_t(c - 0x9C) : 0);
  L.code = code;
  Huffman huf;
  if (k7) {
    std::vector<uint64_t> freq(256, 0);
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
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    std::vector<const Entry*> g = pending.back();
    pending.pop_back();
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
    Grow(f, hufOff + 1788);
    for (int k = 0; k < 255; ++k) {
      Le16(f, hufOff + 4 * k, huf.pair[k][0]);
      Le16(f, hufOff + 4 * k + 2, huf.pair[k][1]);
    }
    for (int c = 0; c < 256; ++c) {
      uint32_t v = 0;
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
  Grow(f, btOff + row * (nb + 1) + (k7 ? 2 : 0));
  uint32_t at = uint32_t(f.size());
  uint32_t maxBc = 0, maxTail2 = 0;
  for (uint32_t i = 0; i < nb; ++i) {
    BuiltBlock& b = blocks[i];
    size_t r = btOff + row * i;
    Le32(f, r, at);
    Le16(f, r + 4, uint32_t(b.bc.size()));
    Le16(f, r + 6, uint32_t(b.tail.size()));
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
    Le16(f, 128 + 52, 5);
    Le16(f, 128 + 54, 12);
    Le16(f, 128 + 60, maxBc);
    Le16(f, 128 + 62, maxTail2);
    Le16(f, 128 + 64, nb);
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

void Scramble(uint8_t* p, size_t n) { Rotate(p, n, true); }
void Unscramble(uint8_t* p, size_t n) { Rotate(p, n, false); }

uint16_t Code7(uint8_t c) { return c >= 0xA0 ? uint16_t(c - 0x9F) : 0; }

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

// ---- word lists ---------------------------------------------------------------------

namespace {

uint32_t Next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

struct Sample {
  std::vector<uint8_t> vec;
  std::vector<uint16_t> hin;
};

// Vectors and their numbers, worked out by hand from the part-of-speech
// tables of each kind.
const std::vector<Sample>& Samples(uint32_t kind) {
  static const std::vector<Sample> k8 = {
      {{0x00}, {0x8001}},                 // type 0: number 1
      {{0x03, 0x0C}, {0x8006}},           // code 12: 6
      {{0x02, 0x0A}, {0x8002, 0x8004}},   // vector bits 0x08, 0x02: 2, 4
      {{0x01, 0x25}, {0x8013}},           // verb 0x20 / 5: 19
      {{0x10}, {0x4001}},                 // 0x10: kind 2
      {{0x18, 0x00}, {0x2001}},           // 0x18: kind 4
  };
  static const std::vector<Sample> k7 = {
      {{0x00}, {0x8001}},
      {{0x02}, {0x8006}},
      {{0x04, 0x80}, {0x8001}},
      {{0x06, 0x58, 0x00}, {0x800F, 0x801D, 0x8020}},  // 88: 15, 29, 32
      {{0x10}, {0x800A}},
      {{0x16, 0x40}, {0x800B}},
  };
  static const std::vector<Sample> ram = {
      {{0x00}, {0x4001}}, {{0x02}, {0x4006}}, {{0x10}, {0x400A}}, {{0x06, 0x58, 0x00}, {0x400F, 0x401D, 0x4020}},
  };
  static const std::vector<Sample> k3 = {{{8}, {0x4001}}, {{1}, {0x8001}}, {{19, 1, 2, 3}, {0x8001}}};
  static const std::vector<Sample> k4 = {{{40}, {0x4001}}, {{1}, {0x8001}}, {{8}, {0x8001}}};
  static const std::vector<Sample> k5 = {
      {{0x10}, {0x4001}}, {{0x12}, {0x4006}}, {{0x14}, {0x4005}}, {{0x16}, {0x4009}}, {{0x00}, {0x8001}},
  };
  switch (kind) {
    case 8: return k8;
    case 7: case 519: return k7;
    case 263: return ram;
    case 3: return k3;
    case 4: return k4;
    default: return k5;
  }
}

}  // namespace

void SampleVec(uint32_t kind, uint32_t r, Word& w) {
  const Sample& s = Samples(kind)[r % Samples(kind).size()];
  w.vec = s.vec;
  w.hin = s.hin;
}

namespace {

std::string Literal(uint32_t kind, uint32_t r) {
  // Kanji from the JIS level-1 rows, two to four of them.
  std::string s;
  int n = 2 + int(r % 3);
  for (int i = 0; i < n; ++i) {
    uint32_t x = Next(r);
    s.push_back(char(0x88 + x % 8));
    s.push_back(char(0x9F + (x >> 8) % 0x5D));
  }
  (void)kind;
  return s;
}

}  // namespace

std::vector<Entry> SyntheticEntries(uint32_t count, uint32_t seed, uint32_t kind) {
  std::map<std::string, Entry> out;
  uint32_t s = seed * 2654435761u + 1;
  while (out.size() < count) {
    size_t len = 1 + Next(s) % 8;
    std::string y;
    for (size_t i = 0; i < len; ++i) y.push_back(char(0xB1 + Next(s) % 45));
    Entry e;
    e.yomi = y;
    int words = 1 + int(Next(s) % 3);
    for (int w = 0; w < words; ++w) {
      Word wd;
      uint32_t r = Next(s);
      SampleVec(kind, r >> 3, wd);
      bool old = kind >= 3 && kind <= 6;
      switch (r % 4) {
        case 0: wd.form = Word::kKata; break;
        case 1: wd.form = (old || kind == 263) ? Word::kKata : Word::kHira; break;
        default: wd.form = Word::kLiteral; wd.literal = Literal(kind, r); break;
      }
      e.words.push_back(wd);
    }
    out[y] = e;
  }
  std::vector<Entry> v;
  for (auto& kv : out) v.push_back(kv.second);
  return v;
}

namespace {

// Hiragana (UTF-8) to half-width katakana bytes; empty when a character has
// no half-width form.
const char* const kHalf[] = {
      "\xA7", "\xB1", "\xA8", "\xB2", "\xA9", "\xB3", "\xAA", "\xB4", "\xAB", "\xB5",       // ぁ..お
      "\xB6", "\xB6\xDE", "\xB7", "\xB7\xDE", "\xB8", "\xB8\xDE", "\xB9", "\xB9\xDE",        // か..げ
      "\xBA", "\xBA\xDE", "\xBB", "\xBB\xDE", "\xBC", "\xBC\xDE", "\xBD", "\xBD\xDE",        // こ..ず
      "\xBE", "\xBE\xDE", "\xBF", "\xBF\xDE", "\xC0", "\xC0\xDE", "\xC1", "\xC1\xDE",        // せ..ぢ
      "\xAF", "\xC2", "\xC2\xDE", "\xC3", "\xC3\xDE", "\xC4", "\xC4\xDE",                    // っ..ど
      "\xC5", "\xC6", "\xC7", "\xC8", "\xC9",                                                // な..の
      "\xCA", "\xCA\xDE", "\xCA\xDF", "\xCB", "\xCB\xDE", "\xCB\xDF", "\xCC", "\xCC\xDE",    // は..ぶ
      "\xCC\xDF", "\xCD", "\xCD\xDE", "\xCD\xDF", "\xCE", "\xCE\xDE", "\xCE\xDF",            // ぷ..ぽ
      "\xCF", "\xD0", "\xD1", "\xD2", "\xD3", "\xAC", "\xD4", "\xAD", "\xD5", "\xAE", "\xD6", // ま..よ
      "\xD7", "\xD8", "\xD9", "\xDA", "\xDB", nullptr, "\xDC", nullptr, nullptr, "\xA6", "\xDD", // ら..ん
  };

std::string HiraToHalf(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = uint8_t(utf8[i]);
    if (c != 0xE3 || i + 2 >= utf8.size()) return {};
    uint32_t cp = ((c & 0x0F) << 12) | ((uint8_t(utf8[i + 1]) & 0x3F) << 6) | (uint8_t(utf8[i + 2]) & 0x3F);
    i += 3;
    if (cp == 0x30FC) {
      out += "\xB0";
      continue;
    }
    if (cp < 0x3041 || cp > 0x3093 || kHalf[cp - 0x3041] == nullptr) return {};
    out += kHalf[cp - 0x3041];
  }
  return out;
}

void PutUtf8(std::string& out, uint32_t cp) {
  out.push_back(char(0xE0 | (cp >> 12)));
  out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
  out.push_back(char(0x80 | (cp & 0x3F)));
}

}  // namespace

std::string HalfToFull(const std::string& half, bool hiragana) {
  std::string out;
  for (size_t i = 0; i < half.size();) {
    uint32_t cp = 0;
    size_t took = 0;
    if (!hiragana && half.compare(i, 2, "\xB3\xDE") == 0) {
      cp = 0x30F4 - 0x60;  // VU: katakana only
      took = 2;
    }
    for (size_t want : {size_t(2), size_t(1)}) {
      if (took) break;
      if (i + want > half.size()) continue;
      for (uint32_t k = 0; k < sizeof kHalf / sizeof kHalf[0]; ++k) {
        if (kHalf[k] && std::strlen(kHalf[k]) == want && half.compare(i, want, kHalf[k]) == 0) {
          cp = 0x3041 + k;
          took = want;
          break;
        }
      }
      if (took) break;
    }
    if (!took) {
      uint8_t c = uint8_t(half[i]);
      if (c == 0xB0) PutUtf8(out, 0x30FC);
      else if (c == 0xDE) PutUtf8(out, 0x309B);
      else if (c == 0xDF) PutUtf8(out, 0x309C);
      else PutUtf8(out, 0xFF1F);
      ++i;
      continue;
    }
    PutUtf8(out, hiragana ? cp : cp + 0x60);
    i += took;
  }
  return out;
}

std::string Iconv(const std::string& in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return {};
  std::string out(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == size_t(-1)) return {};
  out.resize(out.size() - ol);
  return out;
}

std::vector<Entry> WordListEntries(uint32_t limit, uint32_t kind, std::string* source) {
  std::vector<Entry> out;
  const char* path = "/usr/share/skk/SKK-JISYO.L";
  std::ifstream in(path, std::ios::binary);
  if (!in) return out;
  if (source) *source = path;
  std::map<std::string, Entry> byYomi;
  std::string line;
  uint32_t r = 12345;
  while (std::getline(in, line) && byYomi.size() < limit) {
    if (line.empty() || line[0] == ';') continue;
    std::string u = Iconv(line, "EUC-JP", "UTF-8");
    size_t sp = u.find(" /");
    if (u.empty() || sp == std::string::npos) continue;
    std::string yomi = HiraToHalf(u.substr(0, sp));
    if (yomi.empty() || yomi.size() > 16) continue;
    Entry e;
    e.yomi = yomi;
    size_t p = sp + 2;
    while (p < u.size() && e.words.size() < 4) {
      size_t q = u.find('/', p);
      if (q == std::string::npos) break;
      std::string w = u.substr(p, q - p);
      p = q + 1;
      size_t semi = w.find(';');
      if (semi != std::string::npos) w.resize(semi);
      std::string sj = Iconv(w, "UTF-8", "SHIFT_JIS");
      if (sj.empty() || sj.size() > 40 || uint8_t(sj[0]) < 0x81 || uint8_t(sj[0]) == 0xFF) continue;
      bool plain = true;
      for (uint8_t c : sj) plain = plain && c >= 0x40;
      if (!plain) continue;
      Word wd;
      wd.form = Word::kLiteral;
      wd.literal = sj;
      SampleVec(kind, Next(r) >> 3, wd);
      e.words.push_back(wd);
    }
    if (e.words.empty()) continue;
    byYomi.emplace(yomi, e);
  }
  for (auto& kv : byYomi) out.push_back(kv.second);
  return out;
}

}  // namespace v9gen
