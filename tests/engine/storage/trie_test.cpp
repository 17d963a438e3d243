// Double-array trie and ordered walk, against a reference set.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "storage/bcexact.h"
#include "storage/dicbc.h"
#include "storage/dicbclist.h"
#include "port/dicerr.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

std::string Key(const std::string& reading) { return reading + char(kEndCode); }
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

// Adds a reading the way a block does: the new leaf gets the next link number.
int Add(CDicBc& bc, const CDicCode& code, const std::string& reading, uint16_t& links, int16_t& out) {
  std::string k = Key(reading);
  if (!bc.Insert(U(k), code, out)) return 0;
  if (out > 0) {
    ++links;
    bc.WriteBase(uint32_t(out), int16_t(-links));
    bc.InsertEnd(int16_t(links));
    out = int16_t(-links);
  }
  return 1;
}

// The children of state as listing first found them: each byte 1..255 tested
// through its code, in byte order.
std::string ChildrenByByte(const CDicBcCore& bc, const CDicCode& code, uint32_t state) {
  std::string out;
  if (state == 0 || state > bc.GetMaxNode() || bc.Base(state) <= 0) return out;
  const uint32_t base = uint32_t(bc.Base(state));
  for (uint32_t c = 1; c < 256; ++c) {
    const uint32_t cd = code.GetDicCode(uint8_t(c)), next = base + cd;
    if (cd != 0 && next <= bc.GetMaxNode() && uint32_t(bc.Check(next)) == state && bc.Base(next) != 0)
      out.push_back(char(c));
  }
  return out;
}

// SetList lists the children of every node, and of states beyond the trie,
// as the byte-by-byte test does: through `code` and through tables whose
// codes are shared, too large for an index, missing or set anew in the same
// table object.
void ExpectListsAsByByte(const CDicBcCore& bc, const CDicCode& code) {
  uint16_t shared[256] = {}, large[256] = {}, shifted[256] = {}, same[256] = {};
  for (uint32_t c = 0; c < 256; ++c) {
    same[c] = code.GetDicCode(uint8_t(c));
    shared[c] = same[c] ? uint16_t(1 + same[c] % 5) : 0;
    large[c] = same[c] ? uint16_t(same[c] + 600) : 0;
    shifted[c] = same[c] ? uint16_t(same[c] + 1) : 0;
  }
  CDicCode other, none;
  // Read through code, a table without data, then each table set in turn into other.
  const uint16_t* anew[] = {nullptr, nullptr, shared, large, shifted, same};
  for (size_t i = 0; i < std::size(anew); ++i) {
    const CDicCode* table = i == 0 ? &code : i == 1 ? &none : &other;
    if (anew[i] != nullptr) {
      ASSERT_EQ(1, other.SetDicCode(anew[i]));
    }
    for (uint32_t state = 0; state <= bc.GetMaxNode() + 2u; ++state) {
      uint8_t list[257];
      std::memset(list, 0xEE, sizeof list);
      const uint32_t n = bc.SetList(*table, state, list);
      const std::string want = ChildrenByByte(bc, *table, state);
      ASSERT_EQ(want, std::string(reinterpret_cast<const char*>(list), std::min(n, 256u))) << "table " << i << " state " << state;
      ASSERT_EQ(0, list[n]) << "table " << i << " state " << state;
    }
  }
}

// Highest node that is not free: what GetBcSize must cover exactly.
uint32_t HighestUsed(const CDicBc& bc) {
  uint32_t k = bc.GetMaxNode();
  while (k > 1 && bc.Base(k) == 0 && bc.Check(k) == 0) --k;
  return k;
}

class TrieTest : public StorageTest {
 protected:
  // Every reading of the reference set is found with its link; readings that
  // only begin others answer the prefix result; the rest are absent.
  void ExpectMatches(const CDicBc& bc, const CDicCode& code, const std::map<std::string, uint16_t>& ref,
                     const std::vector<std::string>& absent) {
    for (const auto& [r, link] : ref) {
      uint16_t out = 0;
      ASSERT_EQ(1, bc.Search(U(Key(r)), code, out)) << r;
      ASSERT_EQ(link, out) << r;
    }
    for (const auto& r : absent) {
      if (ref.count(r)) continue;
      uint16_t out = 99;
      ASSERT_EQ(0, bc.Search(U(Key(r)), code, out)) << r;
      bool prefix = std::any_of(ref.begin(), ref.end(),
                                [&](const auto& e) { return e.first.size() > r.size() && e.first.compare(0, r.size(), r) == 0; });
      ASSERT_EQ(prefix ? kBcPrefix : 0, out) << r;
    }
    ASSERT_EQ(4 * HighestUsed(bc) + 4, bc.GetBcSize());
    ASSERT_EQ(uint32_t(bc.Base(0)), bc.GetMaxNode());
    uint16_t links = 0;
    for (const auto& e : ref) links = std::max(links, e.second);
    std::vector<std::string> probes = absent;
    for (const auto& e : ref) probes.push_back(e.first);
    ASSERT_NO_FATAL_FAILURE(ExpectHashAgrees(bc, code, probes, links, true));
  }

  // The hash of whole readings over a link table of `links` entries gives the
  // trie's answer, and the leaf's link entry, for every probe; -1 (the trie
  // decides) only where the hash may not know: over-long readings or, when
  // `sure` is false, anywhere.
  static void ExpectHashAgrees(const CDicBcCore& bc, const CDicCode& code, const std::vector<std::string>& probes,
                               uint16_t links, bool sure) {
    std::vector<uint8_t> table(8u * links + 1);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 7 + 1);
    CBcExactIndex index;
    ASSERT_TRUE(index.Build(bc, code, table.data(), links));
    for (const std::string& r : probes) {
      uint16_t out = 0, link = 0;
      const uint8_t* entry = nullptr;
      const int trie = bc.Search(U(Key(r)), code, out);
      const int hash = index.Search(U(Key(r)), code, link, entry);
      if (hash == -1) {
        ASSERT_TRUE(!sure || r.size() > 31 || (trie == 1 && out > links)) << r;
        continue;
      }
      ASSERT_EQ(trie == 1 && out <= links ? 1 : 0, hash) << r;
      if (hash == 1) {
        ASSERT_EQ(out, link) << r;
        ASSERT_EQ(0, std::memcmp(entry, table.data() + 8 * (out - 1), 8)) << r;
      }
    }
  }

  void Walks(const CDicBc& bc, const CDicCode& code, const std::map<std::string, uint16_t>& ref) {
    auto walk = std::make_unique<CDicBcList>();
    std::vector<std::string> fwd, back;
    uint8_t reading[40];
    uint16_t link = 0;
    walk->Init(bc, code, 0);
    for (int adv = 0; walk->CutDicYomi(bc, code, adv, reading, &link); adv = 1) {
      fwd.emplace_back(reinterpret_cast<char*>(reading));
      ASSERT_EQ(ref.at(fwd.back()), link);
    }
    walk->Init(bc, code, 1);
    for (int adv = 0; walk->CutDicBackYomi(bc, code, adv, reading, &link); adv = 1)
      back.emplace_back(reinterpret_cast<char*>(reading));
    std::vector<std::string> sorted;
    for (const auto& e : ref) sorted.push_back(e.first);  // byte order: the map's order
    ASSERT_EQ(sorted, fwd);
    std::reverse(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, back);
    ASSERT_TRUE(bc.IsWalkSound(code));
    // Each reading, its prefixes and neighbours, and bytes below and above the
    // alphabet: a seek stops where stepping from the first reading would, and
    // the walk goes on from there in order.
    std::set<std::string> keys{"", std::string(1, '\x01'), "\xE4\xE4", std::string(1, char(kEndCode))};
    for (const auto& [r, l] : ref) {
      for (size_t n = 0; n <= r.size(); ++n) keys.insert(r.substr(0, n));
      for (char c : {'\x01', char(kEndCode), '\xE4'}) {
        keys.insert(r + c);
        std::string near = r;
        near.back() = char(uint8_t(near.back()) + (c == '\x01' ? -1 : 1));
        keys.insert(near);
      }
    }
    size_t i = 0;
    for (const std::string& key : keys) {
      for (bool strict : {false, true}) {
        auto from = std::find_if(fwd.begin(), fwd.end(), [&](const std::string& r) {
          const int c = CompareKeys(U(r), U(key));
          return strict ? c > 0 : c >= 0;
        });
        // The rest of the walk for some keys, two steps for the others.
        const auto end = (i++ % 16 == 0 || fwd.end() - from < 3) ? fwd.end() : from + 2;
        std::vector<std::string> got;
        for (int ok = walk->Seek(bc, code, U(key), strict, reading, &link); ok && got.size() < size_t(end - from);
             ok = walk->CutDicYomi(bc, code, 1, reading, &link)) {
          got.emplace_back(reinterpret_cast<char*>(reading));
          ASSERT_EQ(ref.at(got.back()), link);
        }
        ASSERT_EQ(std::vector<std::string>(from, end), got) << "key '" << key << "' strict " << strict;
      }
    }
  }
};

struct RandomCase {
  const char* name;
  std::string alphabet;
  uint16_t firstCode;
  uint32_t maxLen;
  unsigned seed;
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class TrieRandomTest : public TrieTest, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(TrieRandomTest, InsertSearchDeleteAgainstReferenceSet) {
  const RandomCase& p = GetParam();
  CDicCode code;
  MakeCodes(code, p.alphabet, p.firstCode);
  CDicBc bc;
  ASSERT_EQ(1, bc.Init(kBcMaxSize));
  std::mt19937 rng(p.seed);
  auto randomReading = [&]() {
    std::string r;
    size_t len = 1 + rng() % p.maxLen;
    for (size_t i = 0; i < len; ++i) r.push_back(p.alphabet[rng() % p.alphabet.size()]);
    return r;
  };
  std::map<std::string, uint16_t> ref;
  std::vector<std::string> probes;
  uint16_t links = 0;
  bool full = false;
  for (int step = 0; step < 700 && !full; ++step) {
    std::string r = randomReading();
    probes.push_back(r);
    if (!ref.empty() && rng() % 4 == 0) {
      // Delete one reading of the set.
      auto it = ref.begin();
      std::advance(it, rng() % ref.size());
      uint16_t out = 0;
      ASSERT_EQ(1, bc.Delete(U(Key(it->first)), code, out));
      ASSERT_EQ(it->second, out);
      ref.erase(it);
    } else {
      int16_t out = 0;
      if (!Add(bc, code, r, links, out)) {
        ASSERT_TRUE(out == kBcFull || out == kBcNoRoom) << out;
        full = out == kBcFull;
        ASSERT_EQ(0u, ref.count(r));
      } else if (ref.count(r)) {
        ASSERT_EQ(-int(ref[r]), out);  // present already: its leaf, nothing changed
      } else {
        ref[r] = uint16_t(-out);
      }
    }
    if (step % 25 == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectMatches(bc, code, ref, probes));
    }
  }
  ASSERT_NO_FATAL_FAILURE(ExpectMatches(bc, code, ref, probes));
  ASSERT_NO_FATAL_FAILURE(Walks(bc, code, ref));
  ASSERT_NO_FATAL_FAILURE(ExpectListsAsByByte(bc, code));

  // Through a file and back: the same answers.
  auto f = OpenWith("trie.bin", {});
  const uint32_t size = bc.GetBcSize();
  ASSERT_EQ(1, bc.Write(*f, 100, size));
  CDicBc back;
  ASSERT_EQ(1, back.Read(*f, 100, size));
  ASSERT_NO_FATAL_FAILURE(ExpectMatches(back, code, ref, probes));
  ASSERT_NO_FATAL_FAILURE(ExpectMatches(bc, code, ref, probes));  // the writer still decodes its own
  ASSERT_NO_FATAL_FAILURE(ExpectListsAsByByte(back, code));

  // Damaged nodes: BASE and CHECK values out of range, negative, pointing
  // past the highest node or at the wrong parent.
  std::mt19937 damage(p.seed + 100);
  const uint32_t top = bc.GetMaxNode();
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 60; ++i) {
      // Mostly a node within some node's reach, claimed for it or emptied.
      const uint32_t s = 1 + damage() % top;
      uint32_t k = 1 + damage() % top;
      if (bc.Base(s) > 0 && uint32_t(bc.Base(s)) + 300 <= top && damage() % 4 != 0) k = uint32_t(bc.Base(s)) + 1 + damage() % 300;
      const int16_t v = int16_t(int32_t(damage() % (top + 600)) - 300);
      switch (damage() % 4) {
        case 0: bc.WriteBase(k, v); break;
        case 1: bc.WriteCheck(k, v); break;
        case 2: bc.WriteCheck(k, int16_t(s)); break;
        default: bc.WriteBase(k, 0); break;
      }
    }
    ASSERT_EQ(top, bc.GetMaxNode());
    ASSERT_NO_FATAL_FAILURE(ExpectListsAsByByte(bc, code));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TrieRandomTest,
    ::testing::Values(RandomCase{"Collisions", "ABCDEF", 2, 10, 1}, RandomCase{"Collisions2", "AB", 2, 12, 7},
                      RandomCase{"WideAlphabet", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 2, 32, 3},
                      RandomCase{"CodesAbove256", "ABCDEFG", 250, 8, 5},
                      RandomCase{"FillsTheBlock", "ABCDEFGHIJKL", 2, 32, 11}),
    [](const auto& info) { return info.param.name; });

// Readings sharing their first codes, long ones, wide codes and bytes the code
// table lacks; then a link table shorter than the trie's links, and damaged nodes.
TEST_F(TrieTest, HashOfWholeReadingsAnswersAsTheTrie) {
  struct Case {
    const char* name;
    uint16_t firstCode;
    std::string lead;
  };
  const std::string alphabet = "ABCDEFGH";
  for (const Case& c : {Case{"narrow", 2, "AB"}, Case{"wide", 251, "A"}, Case{"no common lead", 2, ""}}) {
    SCOPED_TRACE(c.name);
    CDicCode code;
    MakeCodes(code, alphabet, c.firstCode);
    CDicBc bc;
    ASSERT_EQ(1, bc.Init(kBcMaxSize));
    std::mt19937 rng(3);
    std::map<std::string, uint16_t> ref;
    std::vector<std::string> probes;
    uint16_t links = 0;
    for (int i = 0; i < 150; ++i) {
      std::string r = c.lead;
      for (size_t n = 1 + rng() % 14; n > 0; --n) r.push_back(alphabet[rng() % alphabet.size()]);
      // The reading, a longer one through a byte without a code, a prefix, another lead.
      for (const std::string& p : {r, r + "Z", r.substr(0, r.size() / 2), "B" + r}) probes.push_back(p);
      int16_t out = 0;
      ASSERT_EQ(1, Add(bc, code, r, links, out));
      ref.emplace(r, uint16_t(-out));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectMatches(bc, code, ref, probes));
    ASSERT_NO_FATAL_FAILURE(ExpectHashAgrees(bc, code, probes, uint16_t(links / 2), false));

    const uint32_t size = bc.GetBcSize(), top = bc.GetMaxNode();
    const uint8_t* data = const_cast<CDicBc&>(bc).GetData();
    for (int round = 0; round < 60; ++round) {
      std::vector<uint8_t> bytes(data, data + size);
      CDicBc bad;
      for (int hits = 0; hits < 3; ++hits) {
        const uint32_t k = 2 + rng() % (top - 1);
        const int16_t v = int16_t(int(rng() % (top + 8)) - int(links) - 4);
        std::memcpy(bytes.data() + 4 * k + 2 * (rng() % 2), &v, 2);
      }
      ASSERT_EQ(1, bad.AttachDecoded(bytes.data(), size));
      ASSERT_NO_FATAL_FAILURE(ExpectHashAgrees(bad, code, probes, links, false));
    }
  }
}

TEST_F(TrieTest, EdgeCases) {
  CDicCode code;
  MakeDenseCodes(code);
  CDicBc bc;
  ASSERT_EQ(0, bc.Init(kBcMaxSize + 4));
  ASSERT_EQ(1, bc.Init(kBcMaxSize));
  EXPECT_EQ(12u, bc.GetBcSize());
  uint16_t out = 99;
  EXPECT_EQ(0, bc.Search(U(Key("a")), code, out));
  EXPECT_EQ(0, out);

  uint16_t links = 0;
  int16_t leaf = 0;
  ASSERT_EQ(1, Add(bc, code, "ab", links, leaf));
  EXPECT_EQ(0, bc.Search(U(Key("a")), code, out));
  EXPECT_EQ(kBcPrefix, out);
  EXPECT_EQ(0, bc.Search(U("ab"), code, out));  // no end code
  EXPECT_EQ(0, out);
  ASSERT_EQ(1, Add(bc, code, "a", links, leaf));
  ASSERT_EQ(1, bc.Delete(U(Key("a")), code, out));
  EXPECT_EQ(2, out);
  EXPECT_EQ(1, bc.Search(U(Key("ab")), code, out));
  EXPECT_EQ(1, out);

  // Key without its end code, or with a byte the code table does not know.
  int16_t o = 0;
  EXPECT_EQ(0, bc.Insert(U("abc"), code, o));
  EXPECT_EQ(kBcNoRoom, o);
  std::string bad = std::string("a") + char(0x10) + char(kEndCode);
  EXPECT_EQ(0, bc.Insert(U(bad), code, o));
  EXPECT_EQ(kBcNoRoom, o);
  EXPECT_EQ(1, bc.Search(U(Key("ab")), code, out));

  // Deleting the reading in the highest node shrinks the trie to what is left.
  uint32_t before = bc.GetBcSize();
  ASSERT_EQ(1, Add(bc, code, "zzzzzz", links, leaf));
  EXPECT_GT(bc.GetBcSize(), before);
  ASSERT_EQ(1, bc.Delete(U(Key("zzzzzz")), code, out));
  EXPECT_EQ(before, bc.GetBcSize());
  EXPECT_EQ(0, bc.Delete(U(Key("zzzzzz")), code, out));
}

TEST_F(TrieTest, FullTrieRefusesWith14AndSmallBufferWith12) {
  CDicCode code;
  MakeDenseCodes(code);
  CDicBc bc;
  ASSERT_EQ(1, bc.Init(kBcMaxSize));
  bc.MaxNodeCheck(kBcFullNodes);
  int16_t out = 0;
  EXPECT_EQ(0, bc.Insert(U(Key("a")), code, out));
  EXPECT_EQ(kBcFull, out);

  // A 64-byte buffer has room for 16 nodes: a long reading cannot fit and the
  // failed insert leaves the trie as it was.
  MakeCodes(code, "abcdefghijklmnopqrst");
  CDicBc small;
  ASSERT_EQ(1, small.Init(64));
  uint16_t links = 0;
  ASSERT_EQ(1, Add(small, code, "ab", links, out));
  EXPECT_EQ(0, small.Insert(U(Key("abcdefghijklmnopqrst")), code, out));
  EXPECT_EQ(kBcNoRoom, out);
  uint16_t found = 0;
  EXPECT_EQ(1, small.Search(U(Key("ab")), code, found));
  EXPECT_EQ(0, small.Search(U(Key("abc")), code, found));
  EXPECT_EQ(0, found);
  EXPECT_EQ(4 * HighestUsed(small) + 4, small.GetBcSize());
}

TEST_F(TrieTest, WalkOrderAndDepth) {
  CDicCode code;
  MakeDenseCodes(code);
  CDicBc bc;
  ASSERT_EQ(1, bc.Init(kBcMaxSize));
  auto walk = std::make_unique<CDicBcList>();
  uint8_t r[40];
  walk->Init(bc, code, 0);
  EXPECT_EQ(0, walk->CutDicYomi(bc, code, 0, r, nullptr));  // empty trie

  uint16_t links = 0;
  int16_t out = 0;
  const std::string deep(32, 'Q');
  std::map<std::string, uint16_t> ref;
  for (std::string s : {"x", "xy", "y", deep.c_str()}) {
    ASSERT_EQ(1, Add(bc, code, s, links, out));
    ref[s] = uint16_t(-out);
  }
  ASSERT_NO_FATAL_FAILURE(Walks(bc, code, ref));
}

TEST_F(TrieTest, DamagedDeepPathStopsTheWalk) {
  CDicCode code;
  MakeCodes(code, "A");
  CDicBc bc;
  ASSERT_EQ(1, bc.Init(kBcMaxSize));
  // A chain of 40 'A' nodes without a leaf: deeper than any reading.
  uint32_t state = 1;
  for (uint32_t i = 0; i < 40; ++i) {
    uint32_t child = state + 2;
    bc.WriteBase(state, int16_t(state));
    bc.WriteCheck(child, int16_t(state));
    state = child;
  }
  bc.WriteBase(state, -1);
  auto walk = std::make_unique<CDicBcList>();
  uint8_t r[40];
  walk->Init(bc, code, 0);
  EXPECT_EQ(0, walk->CutDicYomi(bc, code, 0, r, nullptr));
  walk->Init(bc, code, 1);
  EXPECT_EQ(0, walk->CutDicBackYomi(bc, code, 0, r, nullptr));
  EXPECT_FALSE(bc.IsWalkSound(code));
}

TEST_F(TrieTest, ALeafByAReadingByteIsNoSoundWalk) {
  CDicCode code;
  MakeDenseCodes(code);
  CDicBc bc;
  ASSERT_EQ(1, bc.Init(kBcMaxSize));
  uint16_t links = 0;
  int16_t out = 0;
  for (const char* s : {"ab", "b"}) ASSERT_EQ(1, Add(bc, code, s, links, out));
  ASSERT_TRUE(bc.IsWalkSound(code));
  // 'a' leads to a leaf: stepping stops before "b", which a seek would reach.
  const uint32_t a = bc.Child(code, 1, 'a');
  ASSERT_NE(0u, a);
  bc.WriteBase(a, -1);
  EXPECT_FALSE(bc.IsWalkSound(code));
  auto walk = std::make_unique<CDicBcList>();
  uint8_t r[40];
  walk->Init(bc, code, 0);
  EXPECT_EQ(0, walk->CutDicYomi(bc, code, 0, r, nullptr));
}

}  // namespace
}  // namespace qiro_test
