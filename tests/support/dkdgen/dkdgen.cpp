// .dkd writer with its own double-array builder.
#include "dkdgen.h"

#include <algorithm>
#include <deque>
#include <set>
#include <stdexcept>

namespace dkdgen {
namespace {

constexpr uint8_t kEnd = 0xFD;  // reading terminator

// Growing output buffer, little-endian throughout. The put functions overwrite bytes that already
// exist, so a table is first reserved with zeros() and patched once its offsets are known.
struct Out {
  std::vector<uint8_t> b;
  uint32_t pos() const { return uint32_t(b.size()); }
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  }
  void bytes(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  void put16(uint32_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  }
  void put32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  }
};

// A code point above 0xFFFF yields two units, so the result can be longer than the list of kanji.
std::vector<uint16_t> Units(const std::vector<uint32_t>& cps) {
  std::vector<uint16_t> u;
  for (uint32_t c : cps) {
    std::u16string s = Utf16(c);
    u.insert(u.end(), s.begin(), s.end());
  }
  return u;
}

// Reading byte -> transition code: the kana bytes in byte order, then the
// terminator; 0 for every other byte.
uint16_t Code(uint8_t c) {
  // 0xA6 gives 1 and 0xDF gives 58. Readings must hold kana bytes only: two different other bytes
  // would both get 0 and share one target state.
  if (c >= 0xA6 && c <= 0xDF) return uint16_t(c - 0xA5);
  if (c == kEnd) return 59;
  return 0;
}

// One block of the reading trie: double array and tail area.
struct TrieBlock {
  // Offsets in both maps count from the start of this block's tail area; Build turns them into
  // file offsets.
  std::vector<uint8_t> da, tail;
  std::map<std::string, uint32_t> tailAt;    // reading -> offset in the tail area
  std::map<std::string, uint32_t> countAt;   // reading -> offset of its count
};

// Builds the double array of readings (sorted, unique) with their kanji lists.
// Returns false when the block breaks a limit of the format.
bool BuildBlock(const std::vector<std::pair<std::string, std::vector<uint32_t>>>& entries,
                TrieBlock& out) {
  // State 0 is kept for the state count and state 1 is the root, so both are taken from the start.
  std::vector<int32_t> base(2, 0), check(2, 0);
  std::vector<bool> used(2, false);
  used[0] = used[1] = true;
  // Leaves are stored as negated offsets, and a negated 0 could not be told from a base that is
  // not a leaf.
  out.tail.assign(1, 0);  // offset 0 cannot be named by a leaf
  out.tailAt.clear();
  out.countAt.clear();
  struct Node {
    uint32_t state;
    size_t depth;                 // bytes consumed to reach it
    std::vector<size_t> members;  // entries below it
  };
  std::vector<std::string> keys;
  // With the terminator no key is a prefix of another. Distinct keys therefore part before either
  // ends, which keeps keys[i][n.depth] in range below.
  for (auto& e : entries) keys.push_back(e.first + char(kEnd));
  std::deque<Node> queue;
  std::vector<size_t> all(entries.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  queue.push_back({1, 0, all});
  while (!queue.empty()) {
    Node n = queue.front();
    queue.pop_front();
    if (n.state > 1023) return false;  // a parent must fit the check field's 10 bits
    std::map<uint8_t, std::vector<size_t>> kids;
    // The members of a node agree in their first n.depth bytes, so the next byte alone sorts them
    // into children.
    for (size_t i : n.members) kids[uint8_t(keys[i][n.depth])].push_back(i);
    // First fit: the smallest base >= 1 whose targets are all free.
    int32_t b = 1;
    // States past the end of used count as free, so the search ends. For children 0xA6 and 0xA8
    // (codes 1 and 3) base 1 claims states 2 and 4; a later node with the single child 0xA6 finds
    // 2 taken and gets base 2.
    for (;; ++b) {
      bool ok = true;
      for (auto& [c, v] : kids) {
        uint32_t t = uint32_t(b + Code(c));
        if (t < used.size() && used[t]) {
          ok = false;
          break;
        }
      }
      if (ok) break;
    }
    // Bases are written as signed 16-bit values, whose negative half is used for leaves.
    if (b > 32767) return false;
    base[n.state] = b;
    for (auto& [c, v] : kids) {
      uint32_t t = uint32_t(b + Code(c));
      // The three arrays grow together, so any state valid in one is valid in the others.
      if (t >= used.size()) {
        used.resize(t + 1, false);
        base.resize(t + 1, 0);
        check.resize(t + 1, 0);
      }
      used[t] = true;
      // The parent's number tells a reader whether the state it reached really belongs to the
      // transition it tried.
      check[t] = int32_t(n.state);
      if (v.size() == 1) {
        // A leaf: its tail holds the rest of the reading when the leaf comes
        // before the terminator, then the count and the big-endian kanji.
        size_t i = v[0];
        uint32_t off = uint32_t(out.tail.size());
        if (off > 32767) return false;
        base[t] = -int32_t(off);
        // A single reading B1 B2 with the kanji U+4E9C becomes a leaf at B1 with base -1. From
        // offset 1 the tail then holds B2 FD, 01 00, 4E 9C, and the count is at offset 3. A leaf
        // on the terminator has no reading left to store.
        if (uint8_t(c) != kEnd)
          out.tail.insert(out.tail.end(), keys[i].begin() + long(n.depth) + 1, keys[i].end());
        std::vector<uint16_t> u = Units(entries[i].second);
        out.countAt[entries[i].first] = uint32_t(out.tail.size());
        // This counts UTF-16 units, not kanji, and is low byte first, unlike the units after it.
        out.tail.push_back(uint8_t(u.size()));
        out.tail.push_back(uint8_t(u.size() >> 8));
        for (uint16_t x : u) {
          out.tail.push_back(uint8_t(x >> 8));
          out.tail.push_back(uint8_t(x));
        }
        out.tailAt[entries[i].first] = off;
      } else {
        queue.push_back({t, n.depth + 1, v});
      }
    }
  }
  size_t states = base.size() - 1;
  // At four bytes a state this allows 2048 states, including state 0.
  if (base.size() * 4 > 8192) return false;
  // Slot 0 receives the highest state number, not the number of slots.
  base[0] = int32_t(states);
  out.da.clear();
  for (size_t i = 0; i < base.size(); ++i) {
    // Negative bases go out in two's complement: -1 becomes FF FF.
    out.da.push_back(uint8_t(base[i]));
    out.da.push_back(uint8_t(uint32_t(base[i]) >> 8));
    out.da.push_back(uint8_t(check[i]));
    out.da.push_back(uint8_t(uint32_t(check[i]) >> 8));
  }
  return true;
}

// Shorter readings are padded with zero bytes, so every key takes five bytes in the table.
std::string Key(const std::string& r) {
  std::string k = r.substr(0, 5);
  k.resize(5, '\0');
  return k;
}

// Code-block index: 64 characters a block, records after each block's table.
void WriteIndex(Out& o, uint32_t pairs, const std::vector<std::pair<uint32_t, std::string>>& recs,
                bool overfull, uint32_t& tableAt, uint32_t& baseAt,
                std::map<uint32_t, uint32_t>& where) {
  // The table is reserved first and filled block by block. Its rows hold a block's first code and
  // its offset from baseAt. recs has to be in ascending code order for those first codes to be of
  // use.
  tableAt = o.pos();
  o.zeros(pairs * 8);
  baseAt = o.pos();
  // An exact multiple of 64 gets an extra empty block: 63 records make one block, 64 make two. The
  // empty one is listed with 0xFFFFFFFF as its first code.
  size_t blocks = recs.size() / 64 + 1;
  if (blocks > pairs && !overfull) throw std::runtime_error("index over capacity");
  for (size_t b = 0; b < blocks; ++b) {
    uint32_t start = o.pos();
    size_t first = b * 64, n = std::min<size_t>(64, recs.size() - first);
    // With overfull set, blocks beyond the table's capacity are still written but have no row.
    if (b < pairs) {
      o.put32(tableAt + uint32_t(b) * 8, n ? recs[first].first : 0xFFFFFFFFu);
      o.put32(tableAt + uint32_t(b) * 8 + 4, start - baseAt);
    }
    o.zeros(512);
    for (size_t i = 0; i < n; ++i) {
      o.put32(start + uint32_t(i) * 8, recs[first + i].first);
      // Unlike the table's offsets, these count from the end of the block's own 512 bytes (64 rows
      // of 8). The position is read before the record is appended.
      o.put32(start + uint32_t(i) * 8 + 4, o.pos() - (start + 512));
      where[recs[first + i].first] = o.pos();
      o.bytes(recs[first + i].second);
    }
  }
}

// Half-width Shift-JIS text converted length: two bytes a kana (a voiced pair
// included; ｳﾞ four in hiragana), one for ',' and 0xA5.
std::string InfoRecord(const Info& f) {
  std::string r;
  // The flags say which optional fields follow; absent ones take no space, so the order below is
  // part of the format. Katakana plus bits, for example, gives 4 + 32 = 36.
  uint8_t flags = uint8_t((f.hasKata ? 4 : 0) | (f.hasHira ? 8 : 0) | (f.hasCodes ? 16 : 0) |
                          (f.hasBits ? 32 : 0));
  r += char(flags);
  r += char(f.value);
  r += char(f.yomi.size());
  r += f.yomi;
  if (f.hasKata) {
    r += char(f.kata.size());
    r += f.kata;
  }
  if (f.hasHira) {
    r += char(f.hira.size());
    r += f.hira;
  }
  if (f.hasCodes) {
    r += char(f.codes.size());
    for (uint16_t c : f.codes) {
      r += char(c & 0xFF);
      r += char(c >> 8);
    }
  }
  if (f.hasBits) r += char(f.bits);
  // The length byte put in front does not count itself, so 255 is the most it can state.
  if (r.size() > 255) throw std::runtime_error("information record over 255 bytes");
  return char(r.size()) + r;
}

}  // namespace

std::u16string Utf16(uint32_t cp) {
  if (cp < 0x10000) return std::u16string(1, char16_t(cp));
  // U+20BB7 leaves 0x10BB7, which splits into 0xD842 and 0xDFB7.
  cp -= 0x10000;
  return {char16_t(0xD800 + (cp >> 10)), char16_t(0xDC00 + (cp & 0x3FF))};
}

// Appends the sections in file order and notes in lay where they begin. The dictionary header is
// reserved near the front but filled last, when these offsets are known. A model that exceeds a
// checked limit ends in a std::runtime_error.
std::vector<uint8_t> Build(const Model& m, const Options& opt, Layout* layoutOut) {
  Layout lay;
  Out o;
  // Holds pointers into m.kanji, which is not copied. The ascending order is what the indexes and
  // the reading lists further down build on.
  std::vector<const Kanji*> byCp;
  for (auto& k : m.kanji) byCp.push_back(&k);
  std::sort(byCp.begin(), byCp.end(), [](auto a, auto b) { return a->cp < b->cp; });

  // Common header.
  o.zeros(128);
  o.b[0] = 'D', o.b[1] = 'K', o.b[2] = 'D';
  o.b[8] = 'Q', o.b[9] = 'I', o.b[10] = 'R', o.b[11] = 'O';
  o.b[19] = 9;
  o.zeros(96);  // dictionary header, filled at the end

  // Stroke lists, in model order.
  lay.kakTable = o.pos();
  o.zeros(256);
  lay.kakBase = o.pos();
  // The 256-byte table has room for 64 stroke counts. A count without kanji still gets a list,
  // with length 0.
  for (int s = 1; s <= m.maxStroke; ++s) {
    std::vector<uint32_t> cps;
    for (auto& k : m.kanji)
      if (k.strokes == s) cps.push_back(k.cp);
    o.put32(lay.kakTable + uint32_t(s - 1) * 4, o.pos() - lay.kakBase);
    lay.strokeList[s] = o.pos();
    std::vector<uint16_t> u = Units(cps);
    // The length is in bytes and leaves out its own two: three kanji of one unit each give 6.
    o.u16(uint16_t(u.size() * 2));
    for (uint16_t x : u) o.u16(x);
  }
  // Radical records: kanji ascending by code point.
  lay.busTable = o.pos();
  o.zeros(6144);
  lay.busBase = o.pos();
  for (int r = 1; r <= m.radicalCount; ++r) {
    std::vector<uint32_t> cps;
    std::string flags;
    for (auto* k : byCp)
      for (auto& rd : k->radicals)
        if (rd.number == r) {
          cps.push_back(k->cp);
          flags += char(rd.flags);
        }
    std::vector<uint16_t> u = Units(cps);
    o.put32(lay.busTable + uint32_t(r - 1) * 4, o.pos() - lay.busBase);
    lay.radicalRecord[uint16_t(r)] = o.pos();
    // Covers the count field, one flag byte per kanji and the units, but not itself: three kanji
    // of one unit each give 2 + 3 + 6 = 11.
    o.u16(uint16_t(2 + flags.size() + u.size() * 2));
    // This one counts kanji, since the flags go by kanji, while a surrogate pair adds two units to
    // the list.
    o.u16(uint16_t(cps.size()));
    o.bytes(flags);
    for (uint16_t x : u) o.u16(x);
  }
  // Radical-number index.
  std::vector<std::pair<uint32_t, std::string>> san, info, busInfo;
  for (auto* k : byCp) {
    std::string r(1, char(k->radicalNumbers.size()));
    for (uint16_t n : k->radicalNumbers) r += {char(n & 0xFF), char(n >> 8)};
    san.push_back({k->cp, r});
    info.push_back({k->cp, InfoRecord(k->info)});
    std::string b(1, char(k->radicals.size()));
    for (auto& rd : k->radicals) b += {char(rd.number & 0xFF), char(rd.number >> 8), char(rd.flags)};
    busInfo.push_back({k->cp, b});
  }
  WriteIndex(o, 160, san, opt.overfullIndexes, lay.sanTable, lay.sanBase, lay.sanRecord);

  // Reading trie.
  std::map<std::string, std::vector<uint32_t>> byReading;
  for (auto* k : byCp)
    for (auto& r : k->readings) {
      // Kanji arrive in ascending order, so a reading listed twice for one kanji can only repeat
      // the last element and checking back() is enough. The map in turn delivers the readings
      // sorted and unique, as BuildBlock requires.
      auto& v = byReading[r];
      if (v.empty() || v.back() != k->cp) v.push_back(k->cp);
    }
  std::vector<std::pair<std::string, std::vector<uint32_t>>> entries(byReading.begin(),
                                                                      byReading.end());
  // Blocks of whole runs of readings that share their 5-byte key.
  std::vector<std::pair<size_t, size_t>> blocks;  // [first, last)
  std::vector<TrieBlock> built;
  size_t i = 0;
  while (i < entries.size()) {
    // Every block starts again from the full option value and halves it until BuildBlock succeeds,
    // for instance 40, 20, 10.
    size_t want = std::max<size_t>(1, opt.readingsPerBlock);
    for (;;) {
      // The run is then stretched while the 5-byte key stays the same, so a key never spans two
      // blocks. Even want == 1 can thus take in several readings.
      size_t j = std::min(entries.size(), i + want);
      while (j < entries.size() && Key(entries[j].first) == Key(entries[j - 1].first)) ++j;
      TrieBlock tb;
      std::vector<std::pair<std::string, std::vector<uint32_t>>> part(entries.begin() + long(i),
                                                                      entries.begin() + long(j));
      if (BuildBlock(part, tb)) {
        blocks.push_back({i, j});
        built.push_back(std::move(tb));
        i = j;
        break;
      }
      if (want == 1) throw std::runtime_error("reading block cannot be built");
      want /= 2;
    }
  }
  if (blocks.size() > 512) throw std::runtime_error("too many reading blocks");
  lay.codeTable = o.pos();
  for (uint32_t c = 0; c < opt.codeTableBytes / 2u; ++c) o.u16(Code(uint8_t(c)));
  lay.yomiTable = o.pos();
  for (auto& [a, z] : blocks) o.bytes(Key(entries[a].first));
  lay.blockTable = o.pos();
  // Twelve bytes per block, plus a closing row that receives only the end address.
  o.zeros((blocks.size() + 1) * 12);
  for (size_t b = 0; b < blocks.size(); ++b) {
    uint32_t row = lay.blockTable + uint32_t(b) * 12;
    Layout::Block lb{o.pos(), uint32_t(built[b].da.size()), 0, uint32_t(built[b].tail.size()), {}};
    // Block addresses count from the start of the file, not from a section base.
    o.put32(row, o.pos());
    o.put16(row + 4, uint16_t(built[b].da.size()));
    o.put16(row + 6, uint16_t(built[b].tail.size()));
    o.b.insert(o.b.end(), built[b].da.begin(), built[b].da.end());
    lb.tailOffset = o.pos();
    o.b.insert(o.b.end(), built[b].tail.begin(), built[b].tail.end());
    for (size_t e = blocks[b].first; e < blocks[b].second; ++e) {
      lb.readings.push_back(entries[e].first);
      lay.yomiTail[entries[e].first] = lb.tailOffset + built[b].tailAt[entries[e].first];
      lay.yomiCount[entries[e].first] = lb.tailOffset + built[b].countAt[entries[e].first];
    }
    lay.blocks.push_back(lb);
  }
  o.put32(lay.blockTable + uint32_t(blocks.size()) * 12, o.pos());  // end of the block area

  WriteIndex(o, 320, info, opt.overfullIndexes, lay.infoTable, lay.infoBase, lay.infoRecord);
  WriteIndex(o, 320, busInfo, opt.overfullIndexes, lay.busInfoTable, lay.busInfoBase,
             lay.busInfoRecord);

  // Shift-JIS radical table: 42 packed rows of (u16 first code, u32 offset).
  if (int(m.sjisRadicals.size()) != m.radicalCount)
    throw std::runtime_error("Shift-JIS radical table needs one code per radical");
  lay.sjisTable = o.pos();
  o.zeros(256);
  lay.sjisBase = o.pos();
  std::vector<std::pair<uint16_t, uint16_t>> sj(m.sjisRadicals.begin(), m.sjisRadicals.end());
  // As in WriteIndex, a multiple of 64 adds an empty block, here marked 0xFFFF.
  for (size_t b = 0; b <= sj.size() / 64; ++b) {
    size_t first = b * 64, n = std::min<size_t>(64, sj.size() - first);
    uint32_t row = lay.sjisTable + uint32_t(b) * 6;
    o.put16(row, n ? sj[first].first : 0xFFFF);
    o.put32(row + 2, o.pos() - lay.sjisBase);
    // Blocks are padded with zero pairs to 64 entries, so each takes 256 bytes.
    for (size_t k = 0; k < 64; ++k) {
      o.u16(k < n ? sj[first + k].first : 0);
      o.u16(k < n ? sj[first + k].second : 0);
    }
  }

  // Dictionary header.
  uint32_t h = 128;
  uint32_t offs[17] = {lay.kakTable,    lay.kakBase,     lay.busTable,  lay.busBase,
                       lay.sanTable,    lay.sanBase,     lay.codeTable, lay.yomiTable,
                       lay.blockTable,  0,               lay.infoTable, lay.infoBase,
                       lay.busInfoTable, lay.busInfoBase, lay.sjisTable, lay.sjisBase, 0};
  // The order of offs is the header's own. 17 offsets take 68 bytes, which is why the 16-bit
  // values start at h + 68.
  for (int k = 0; k < 17; ++k) o.put32(h + uint32_t(k) * 4, offs[k]);
  uint16_t vals[13] = {uint16_t(byCp.size()), uint16_t(m.maxStroke), uint16_t(m.radicalCount),
                       uint16_t(byCp.size()), opt.codeTableBytes, 0, 0, 5, 12, 0, 0,
                       uint16_t(blocks.size()), 0};
  for (int k = 0; k < 13; ++k) o.put16(h + 68 + uint32_t(k) * 2, vals[k]);
  // Directly behind the 13 values: 128 + 68 + 26 = 222.
  o.b[222] = kEnd;
  if (layoutOut) *layoutOut = std::move(lay);
  // o.b is a member, so without std::move the whole buffer would be copied.
  return std::move(o.b);
}

// ---- oracle -----------------------------------------------------------------

std::vector<uint32_t> Answer(const Model& m, const Query& q, int* status) {
  *status = 0;
  // One set per condition, intersected at the end. A radical or reading that matches nothing
  // returns at once with status 15; an empty stroke range gets the same status through the empty
  // intersection.
  std::vector<std::set<uint32_t>> sets;
  for (auto [r, p] : q.radicals) {
    std::set<uint32_t> s;
    // Position 5 accepts any flags; other positions test one bit, such as 0x04 for position 3, and
    // must be at least 1.
    for (auto& k : m.kanji)
      for (auto& rd : k.radicals)
        if (rd.number == r && (p == 5 || (rd.flags & (1 << (p - 1))))) s.insert(k.cp);
    if (s.empty()) {
      *status = 15;
      return {};
    }
    sets.push_back(s);
  }
  // A lower bound of 0 means the query has no stroke condition.
  if (q.strokeLo) {
    std::set<uint32_t> s;
    for (auto& k : m.kanji)
      if (k.strokes >= q.strokeLo && k.strokes <= q.strokeHi) s.insert(k.cp);
    sets.push_back(s);
  }
  for (auto& r : q.readings) {
    std::set<uint32_t> s;
    for (auto& k : m.kanji)
      if (std::find(k.readings.begin(), k.readings.end(), r) != k.readings.end()) s.insert(k.cp);
    if (s.empty()) {
      *status = 15;
      return {};
    }
    sets.push_back(s);
  }
  std::vector<uint32_t> out;
  // A query without conditions yields an empty answer with status 0, not 15.
  if (sets.empty()) return out;
  // Sets iterate in ascending order, so the answer is sorted by code point.
  for (uint32_t c : sets[0]) {
    bool all = true;
    for (size_t i = 1; i < sets.size() && all; ++i) all = sets[i].count(c) != 0;
    if (all) out.push_back(c);
  }
  if (out.empty()) *status = 15;
  return out;
}

}  // namespace dkdgen
