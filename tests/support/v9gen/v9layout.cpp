// Layout helpers of the generator: byte order, scrambling, the Huffman code,
// one double-array block, block grouping, the reading table and the common
// header.
#include "v9layout.h"

#include <cstring>
#include <functional>
#include <map>
#include <queue>
#include <stdexcept>

namespace v9gen {

namespace {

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

struct Node {
  std::map<uint8_t, int> kids;  // byte -> node
  int entry = -1;               // leaf: the entry it ends
  int count = 0;                // keys below
};

}  // namespace

namespace layout {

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

}  // namespace layout

void Scramble(uint8_t* p, size_t n) { Rotate(p, n, true); }
void Unscramble(uint8_t* p, size_t n) { Rotate(p, n, false); }

uint16_t Code7(uint8_t c) { return c >= 0xA0 ? uint16_t(c - 0x9F) : 0; }

}  // namespace v9gen
