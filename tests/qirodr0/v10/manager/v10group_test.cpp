// Groups of version-10 dictionaries through CallDicOld13: the merged listing
// against a merge computed here from the word lists, stored candidate orders,
// comments merged across members, and the open rules.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "v10test.h"
#include "v9gen.h"

namespace {

using Rec = v10gen::Entry;
using v10gen::Word;

Word K(std::u16string form, uint8_t flagA, uint8_t main = 17) { return W(std::move(form), main, flagA); }

// Members by slot: 0 system, 1..4 assist, 5 user.
using Members = std::map<int, std::vector<Rec>>;

bool Same(const Word& a, const Word& b) {
  return !a.noForm && !b.noForm && a.form == b.form && a.main == b.main;
}

uint32_t KindOf(const Word& w) { return !(w.flagA & 0x80) ? 1 : (w.flagA & 0x40) ? 4 : 2; }

// The listing a group must give: per reading, user words first with the
// same words of the system and assist members behind them, then system
// words with their assist matches, then the assist words of their own; a
// group of the same word is delivered once, as its second member's word.
std::vector<Got> Merge(const Members& ms) {
  std::map<std::string, std::map<int, const std::vector<Word>*>> byYomi;
  for (auto& [slot, es] : ms)
    for (auto& e : es) byYomi[e.yomi][slot] = &e.words;
  std::vector<Got> out;
  for (auto& [yomi, slots] : byYomi) {
    std::vector<std::vector<const Word*>> runs;
    std::set<const Word*> used;
    auto gather = [&](const Word* head, int after) {
      std::vector<const Word*> run{head};
      used.insert(head);
      for (auto& [slot, ws] : slots) {
        if (slot <= after || slot == 5) continue;
        for (auto& w : *ws)
          if (!used.count(&w) && Same(*head, w)) {
            run.push_back(&w);
            used.insert(&w);
            break;
          }
      }
      runs.push_back(run);
    };
    if (slots.count(5))
      for (auto& w : *slots.at(5))
        if (!w.noForm) gather(&w, -1);
    for (auto& [slot, ws] : slots)
      if (slot != 5)
        for (auto& w : *ws)
          if (!used.count(&w)) gather(&w, slot);
    for (auto& run : runs) {
      const Word& w = *run[run.size() > 1 ? 1 : 0];
      if (w.noForm || (w.flagB & 0x10)) continue;
      out.emplace_back(yomi, w.form, w.main == 50 ? 15u : 1u, KindOf(w));
    }
  }
  return out;
}

struct Group {
  qiro_test::TempDir dir;
  std::map<int, std::string> paths;
  v10::tagDICFILESET fs{};

  explicit Group(const Members& ms, std::map<int, uint32_t> perBlock = {}) {
    for (auto& [slot, es] : ms) {
      v10gen::Options o;
      o.user = slot == 5;
      o.perBlock = perBlock.count(slot) ? perBlock[slot] : 3;
      Place(slot, Write(dir, "m" + std::to_string(slot) + ".dic", v10gen::Build(es, o)));
    }
  }
  void Place(int slot, const std::string& path) {
    paths[slot] = path;
    char* p = paths[slot].data();
    if (slot == 0) fs.system = p;
    else if (slot == 5) fs.user = p;
    else fs.assist[slot - 1] = p;
  }
};

// Readings over several blocks in every member, with shared words in
// different kinds, words only one member has, and entries never listed.
Members ThreeMembers() {
  Members ms;
  for (int i = 0; i < 30; ++i) {
    std::string yomi(1, char('B' + i % 20));
    yomi += std::string(size_t(1 + i / 20), char('a' + i % 5));
    char16_t k = char16_t(0x5000 + i);
    Rec sys{yomi, {K({k}, 0x80), K({k, u'2'}, 0x00, 50)}, {}};
    if (i % 7 == 3) {
      Word none;
      none.noForm = true;
      sys.words.insert(sys.words.begin(), none);
    }
    ms[0].push_back(sys);
    if (i % 3 == 0) {
      Rec a{yomi, {K({k, u'a'}, 0x80), K({k}, 0x00)}, {}};
      if (i % 2 == 0) a.words.push_back(K({k, u'2'}, 0xC0, 50));
      ms[2].push_back(a);
    }
    if (i % 4 == 1) ms[5].push_back(Rec{yomi, {K({k, u'u'}, 0xC0), K({k}, 0xC0)}, {}});
  }
  // Readings only the assist or the user dictionary has.
  ms[2].push_back(Rec{"Zz", {K(u"\u3042", 0x80)}, {}});
  ms[5].push_back(Rec{"A", {K(u"\u3044", 0xC0)}, {}});
  Word gone = K(u"\u3046", 0x80);
  gone.flagB = 0x10;
  ms[5].push_back(Rec{"Zzz", {gone, K(u"\u3048", 0x80)}, {}});
  return ms;
}

TEST(V10Group, ListingEqualsTheIndependentMerge) {
  const Members ms = ThreeMembers();
  const std::vector<Got> want = Merge(ms);
  ASSERT_GT(want.size(), 60u);
  for (auto per : {std::map<int, uint32_t>{{0, 3}, {2, 2}, {5, 4}},
                   std::map<int, uint32_t>{{0, 64}, {2, 64}, {5, 64}}}) {
    Group g(ms, per);
    Session s("");
    ASSERT_TRUE(s.OpenSet(&g.fs)) << s.p.error;
    EXPECT_EQ(0x20000000u, s.set.handle);  // always set 0
    EXPECT_EQ(0u, g.fs.setNo);
    EXPECT_EQ((ms.at(5).size() + per[5] - 1) / per[5], s.p.result);  // the user member's blocks
    std::vector<Got> got;
    ASSERT_TRUE(s.List(&got)) << s.p.error;
    EXPECT_EQ(want, got);
    EXPECT_EQ(0, s.blanks);
    // A range inside the dictionary, and one reading.
    for (auto [from, to] : {std::pair<std::string, std::string>{"Cb", "Hc"}, {"Fe", "Fe"}}) {
      std::vector<Got> part, in;
      for (auto& w : want)
        if (std::get<0>(w) >= from && std::get<0>(w) <= to) in.push_back(w);
      ASSERT_TRUE(s.List(&part, from, to)) << from;
      EXPECT_EQ(in, part) << from;
    }
    // Word kinds: only kind 4.
    std::vector<Got> four, got4;
    for (auto& w : want)
      if (std::get<3>(w) == 4) four.push_back(w);
    ASSERT_TRUE(s.List(&got4, "!", "\xFC", 4));
    EXPECT_EQ(four, got4);
  }
}

TEST(V10Group, CountOfAReadingAndTheEndOfAnEmptyRange) {
  Group g(ThreeMembers());
  Session s("");
  ASSERT_TRUE(s.OpenSet(&g.fs));
  auto step = [&](const char* from, const char* to, uint32_t mode) {
    std::strcpy(s.start, from);
    std::strcpy(s.end, to);
    if (mode == 0) std::strcpy(s.yomi, from);
    s.p.tango = &s.tango;
    s.p.p40 = &s.search;
    s.p.p44 = s.filter;
    s.p.flags = 7 | 0x40;
    s.p.mode = mode;
    return s.Call(3);
  };
  // "Cb" (i = 1): system 2 words, user 2 words, one of them the system's.
  ASSERT_EQ(1, step("Cb", "Cb", 0));
  EXPECT_EQ(0u, s.p.status);
  EXPECT_EQ(3u, s.p.count);
  EXPECT_STREQ("Cb", s.yomi);
  // A range between readings ends at once.
  ASSERT_EQ(1, step("Cbc", "Cbz", 0));
  EXPECT_EQ(0xFFFFFFFFu, s.p.status);
  EXPECT_EQ(100u, s.p.progress);
  ASSERT_EQ(1, step("Cbc", "Cbz", 1));
  EXPECT_EQ(0xFFFFFFFFu, s.p.status);
}

TEST(V10Group, WithoutUserDictionaryTheOthersAreListed) {
  Members ms = ThreeMembers();
  ms.erase(5);
  Group g(ms);
  Session s("");
  ASSERT_TRUE(s.OpenSet(&g.fs)) << s.p.error;
  EXPECT_EQ(0u, s.p.result);
  std::vector<Got> got;
  ASSERT_TRUE(s.List(&got));
  EXPECT_EQ(Merge(ms), got);
}

TEST(V10Group, StoredCandidateOrderOfTheUserDictionary) {
  const Word s0 = K(u"\u4E00", 0x80), s1 = K(u"\u4E8C", 0x80), u0 = K(u"\u4E09", 0xC0);
  const uint16_t S0 = 0x400, S1 = 0x401, U0 = 0x1800, U1 = 0x1801;
  const struct {
    const char* what;
    std::vector<Word> user;
    std::vector<uint16_t> stored;
    std::vector<std::u16string> forms;
  } cases[] = {
      {"kept", {u0}, {S1, U0, S0}, {u"\u4E8C", u"\u4E09", u"\u4E00"}},
      {"a missing word appended", {u0}, {S1, U0}, {u"\u4E8C", u"\u4E09", u"\u4E00"}},
      {"a code past the words dropped", {u0}, {S1, 0x402, U0, S0, 0x403}, {u"\u4E8C", u"\u4E09", u"\u4E00"}},
      {"a code of no dictionary: made anew", {u0}, {S1, 0x0001, S0}, {u"\u4E09", u"\u4E00", u"\u4E8C"}},
      {"a run delivered once", {u0, K(u"\u4E00", 0xC0)}, {S1, U1 | 0x4000, S0, U0},
       {u"\u4E8C", u"\u4E00", u"\u4E09"}},
      {"a deleted entry passed over", {u0}, {S1 | 0x8000, U0, S0}, {u"\u4E09", u"\u4E00"}},
  };
  for (auto& c : cases) {
    Members ms;
    ms[0] = {Rec{"K", {s0, s1}, {}}};
    ms[5] = {Rec{"K", c.user, c.stored}};
    Group g(ms);
    Session s("");
    ASSERT_TRUE(s.OpenSet(&g.fs)) << c.what;
    std::vector<Got> got;
    ASSERT_TRUE(s.List(&got)) << c.what;
    std::vector<std::u16string> forms;
    for (auto& w : got) forms.push_back(std::get<1>(w));
    EXPECT_EQ(c.forms, forms) << c.what;
  }
}

TEST(V10Group, CommentsMergedAcrossMembers) {
  Word sys = K(u"\u8A3B", 0x80), ast = sys, plain = K(u"\u7121", 0x80);
  sys.comments = {{255, 0, u"T", {u"a", u"b"}}, {3, 0, u"hidden", {}}};
  ast.comments = {{255, 0, u"T", {u"b", u"c"}}, {255, 0, u"U", {u"d"}}};
  Members ms;
  ms[0] = {Rec{"C", {sys, plain}, {}}};
  ms[1] = {Rec{"C", {ast}, {}}};
  Group g(ms);
  Session s("");
  ASSERT_TRUE(s.OpenSet(&g.fs));
  auto comments = [&](const std::u16string& form, uint32_t* error) {
    std::strcpy(s.yomi, "C");
    std::copy(form.begin(), form.end(), s.hyoki);
    s.hyoki[form.size()] = 0;
    s.tango.hinsi = 1;
    std::vector<std::pair<std::u16string, std::vector<std::u16string>>> got;
    v10::tagCMNTPAC pac{};
    for (uint32_t next = 0; got.size() < 12; next = 1) {
      s.p.tango = &s.tango;
      s.p.flags = next;
      s.p.p40 = &pac;
      if (s.Call(5) != 1) {
        *error = s.p.error;
        break;
      }
      if (s.p.status == 1) break;
      std::vector<std::u16string> lines;
      for (uint32_t l = 0; l < pac.lines; ++l) lines.emplace_back(reinterpret_cast<char16_t*>(pac.line[l]));
      got.emplace_back(reinterpret_cast<char16_t*>(pac.title), lines);
    }
    return got;
  };
  uint32_t error = 0;
  using Lines = std::vector<std::u16string>;
  auto got = comments(u"\u8A3B", &error);
  EXPECT_EQ(0u, error);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(u"T", got[0].first);
  EXPECT_EQ((Lines{u"a", u"b", u"c"}), got[0].second);  // a line both hold comes once
  EXPECT_EQ(u"U", got[1].first);
  EXPECT_TRUE(comments(u"\u7121", &error).empty());
  EXPECT_EQ(10u, error);
  error = 0;
  EXPECT_TRUE(comments(u"\u7A7A", &error).empty());
  EXPECT_EQ(10u, error);

  // The listing with the comment switch hands out only words with a comment
  // and says so in the answer flags.
  std::strcpy(s.start, "!");
  std::strcpy(s.end, "\xFC");
  std::strcpy(s.yomi, "!");
  std::vector<std::u16string> listed;
  for (uint32_t mode = 0, i = 0; i < 20; ++i) {
    s.p.tango = &s.tango;
    s.p.p40 = &s.search;
    s.p.p44 = s.filter;
    s.p.flags = 7 | 0x10;
    s.p.mode = mode;
    ASSERT_EQ(1, s.Call(3));
    if (s.p.status == 0xFFFFFFFFu) break;
    if (s.p.status == 0) {
      listed.emplace_back(s.hyoki);
      EXPECT_EQ(0x10000u, s.p.result);
    }
    mode = s.p.status == 0 ? 2 : 1;
  }
  EXPECT_EQ(std::vector<std::u16string>{u"\u8A3B"}, listed);
}

TEST(V10Group, OpenRules) {
  Members ms;
  ms[0] = {Rec{"A", {K(u"\u4E00", 0x80)}, {}}};
  ms[1] = {Rec{"A", {K(u"\u4E01", 0x80)}, {}}};
  ms[5] = {Rec{"A", {K(u"\u4E02", 0x80)}, {}}};
  Group g(ms);
  const std::string sys = g.paths[0], user = g.paths[5];
  v9gen::Options o;
  o.kind = 8;
  const std::string old = Write(g.dir, "old.dic", v9gen::Build(v9gen::SyntheticEntries(4, 8, 8), o));
  const std::string folder = g.dir / "folder";
  ::mkdir(folder.c_str(), 0755);
  const struct {
    const char* what;
    int slot;
    std::string path;
    uint32_t error;
  } cases[] = {
      {"missing system dictionary", 0, g.dir / "none.dic", 3},
      {"missing assist dictionary", 1, g.dir / "none.dic", 3},
      {"an older kind as assist", 1, old, 7},
      {"a directory as system", 0, folder, 6},
      {"the user dictionary as system", 0, user, 6},
      {"the user dictionary as assist", 1, user, 6},
      {"a system dictionary as user", 5, sys, 6},
      {"no system dictionary", 0, "", 16},
  };
  for (auto& c : cases) {
    Group bad(ms);
    bad.Place(c.slot, c.path);
    Session s("");
    EXPECT_FALSE(s.OpenSet(&bad.fs)) << c.what;
    EXPECT_EQ(c.error, s.p.error) << c.what;
  }
  // A path beside the file set wins; a set number of 10 or more for a search
  // or a comment is refused.
  Session s(sys);
  s.set = {0, 4, s.path.data(), &g.fs};
  s.p = {};
  s.p.dicSet = &s.set;
  s.p.flags = 10;
  ASSERT_EQ(1, s.Call(0));
  ASSERT_EQ(1, s.Call(1)) << s.p.error;
  EXPECT_EQ(0x80000000u, s.set.handle);
  for (uint32_t handle : {0x2000000Au, 0x20000003u, 0x40000000u}) {
    v10::tagDICSET other{handle, 0, nullptr, nullptr};
    s.p.dicSet = &other;
    s.p.mode = 0;
    s.p.p40 = &s.search;
    EXPECT_EQ(0, s.Call(3)) << handle;
    EXPECT_EQ(16u, s.p.error) << handle;
  }
  s.p.dicSet = &s.set;
}

// One word of a co-occurrence walk: reading, written form, data, position.
using KyokiStep = std::tuple<std::string, std::u16string, std::vector<uint8_t>>;

// A whole co-occurrence walk through command 4; false on a failed call or a
// walk that does not end at position 100.  Positions never go back.  After a
// word the next call is mode afterWord (1 for an older kind, whose walk goes
// on across readings).
// The walk's current key is the word's reading buffer unless current is given.
bool Walk(Session& s, std::vector<KyokiStep>* out, uint32_t afterWord = 2, char* current = nullptr) {
  s.yomi[0] = 0;
  if (current) current[0] = 0;
  s.search = {s.start, s.end, current ? current : s.yomi};
  uint8_t data[4096];
  uint32_t last = 0;
  for (uint32_t mode = 0, i = 0; i < 1000; ++i) {
    s.p.tango = &s.tango;
    s.p.p40 = &s.search;
    s.p.p44 = data;
    s.p.mode = mode;
    if (s.Call(4) != 1) return false;
    if (s.p.progress < last || s.p.progress > 100) return false;
    last = s.p.progress;
    if (s.p.status == 0xFFFFFFFFu) return s.p.progress == 100 && s.p.count == 0;
    if (s.p.status == 0)
      out->emplace_back(s.yomi, s.hyoki, std::vector<uint8_t>(data, data + s.p.count));
    mode = s.p.status == 0 ? afterWord : 1;
  }
  return false;
}

TEST(V10Group, CoOccurrenceWalks) {
  using Bytes = std::vector<uint8_t>;
  const Bytes g = {1, 1, 1, 'A', 2, 0x4E, 0, 1, 0, 0, 0, 1};           // registered part
  const Bytes h = {1, 1, 'B', 2, 0x4E, 1, 0x80, 0, 0, 0, 0, 0, 0, 2};  // learned part
  auto with = [](Word w, Bytes g, Bytes h) {
    w.kyokiG = std::move(g);
    w.kyokiH = std::move(h);
    return w;
  };
  auto join = [](uint8_t flag, Bytes a, const Bytes& b) {
    a.insert(a.begin(), flag);
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  Members ms;
  for (int i = 0; i < 12; ++i) {
    std::string yomi = std::string(1, char('B' + i)) + "a";
    ms[0].push_back(Rec{yomi, {K({char16_t(0x6000 + i)}, 0x80)}, {}});
    std::vector<Word> ws{K({char16_t(0x6100 + i)}, 0xC0)};
    if (i % 3 == 0) ws.push_back(with(K({char16_t(0x6200 + i)}, 0xC0), g, {}));
    if (i % 4 == 1) ws.push_back(with(K({char16_t(0x6300 + i)}, 0xC0), {}, h));
    if (i == 6) ws.push_back(with(K({char16_t(0x6400 + i)}, 0xC0), g, h));
    ms[5].push_back(Rec{yomi, ws, {}});
  }
  ms[0][4].words.push_back(with(K(u"\u7CFB", 0x80), g, {}));
  std::vector<KyokiStep> userWant, sysWant{{"Fa", u"\u7CFB", join(0x80, g, {})}};
  for (int i = 0; i < 12; ++i) {
    std::string yomi = std::string(1, char('B' + i)) + "a";
    if (i % 3 == 0) userWant.emplace_back(yomi, std::u16string{char16_t(0x6200 + i)}, join(0x80, g, {}));
    if (i % 4 == 1) userWant.emplace_back(yomi, std::u16string{char16_t(0x6300 + i)}, join(0x40, h, {}));
    if (i == 6) userWant.emplace_back(yomi, std::u16string{char16_t(0x6400 + i)}, join(0xC0, g, h));
  }
  Group grp(ms, {{0, 2}, {5, 3}});
  {
    Session s(grp.paths[5]);  // the user dictionary alone
    ASSERT_TRUE(s.Open());
    std::vector<KyokiStep> got;
    ASSERT_TRUE(Walk(s, &got));
    EXPECT_EQ(userWant, got);
    // The walk ended: its buffer is gone until a new walk starts.
    s.p.mode = 1;
    EXPECT_EQ(0, s.Call(4));
    EXPECT_EQ(24u, s.p.error);
  }
  {
    Session s("");  // the group: system member first, then the user member
    ASSERT_TRUE(s.OpenSet(&grp.fs));
    std::vector<KyokiStep> got, want = sysWant;
    want.insert(want.end(), userWant.begin(), userWant.end());
    ASSERT_TRUE(Walk(s, &got));
    EXPECT_EQ(want, got);
  }
  // An older dictionary: the registered entries of each word, converted.
  v9gen::Word w;
  w.form = v9gen::Word::kLiteral;
  w.literal = "\x8A\xBF";
  w.vec = {0x04};
  w.hin = {0x8001};
  w.kyoki = {14, 0x80, 0x02, 1, 1, 1, 0xB1, 2, 0x88, 0x9F, 33, 1, 0x10, 2, 0x24};
  v9gen::Word plain = w;
  plain.vec.clear();
  plain.kyoki.clear();
  v9gen::SampleVec(8, 0, plain);
  v9gen::Options o;
  o.kind = 8;
  const std::string withData = Write(grp.dir, "o1.dic", v9gen::Build({{"\xB6", {plain, w}}, {"\xB7", {plain}}}, o));
  const std::string without = Write(grp.dir, "o2.dic", v9gen::Build({{"\xB6", {plain}}}, o));
  {
    Session s(withData);
    ASSERT_TRUE(s.Open(8)) << s.p.error;
    std::vector<KyokiStep> got;
    ASSERT_TRUE(Walk(s, &got, 1)) << s.p.error;
    EXPECT_EQ((std::vector<KyokiStep>{{"\xB6", u"\u6F22",
                                       Bytes{0x80, 1, 1, 1, 0xB1, 2, 0x4E, 0x9C, 14, 0x01, 0x30, 0x02, 0x0A}}}),
              got);
  }
  {
    Session s(without);
    ASSERT_TRUE(s.Open(8));
    std::vector<KyokiStep> got;
    ASSERT_TRUE(Walk(s, &got, 1));
    EXPECT_TRUE(got.empty());
  }
}

// Co-occurrence walks over older kinds end whatever the host's buffers and
// the file's bytes: a current key apart from the word's reading, readings
// with a 0 byte inside, which the 0-terminated answer cannot carry, and a
// reading below those of an earlier block.
TEST(V10Group, CoOccurrenceWalkOfAnOlderKindEnds) {
  qiro_test::TempDir dir;
  auto word = [](uint32_t kind, std::vector<uint8_t> kyoki) {
    v9gen::Word w;
    w.form = v9gen::Word::kLiteral;
    w.literal = "\x8A\xBF";
    if (kyoki.empty()) {
      v9gen::SampleVec(kind, 0, w);
    } else {
      w.vec = {0x04};
      w.hin = {0x8001};
      w.kyoki = std::move(kyoki);
    }
    return w;
  };
  const std::vector<uint8_t> data = {14, 0x80, 0x02, 1, 1, 1, 0xB1, 2, 0x88, 0x9F, 33, 1, 0x10, 2, 0x24};
  const struct {
    const char* name;
    uint32_t kind;
    std::vector<v9gen::Entry> entries;
    size_t words;  // words with data the walk hands out
    bool disorder = false;  // the second block's reading made "I"
  } cases[] = {
      {"data", 8, {{"\xB6", {word(8, {}), word(8, data)}}, {"\xB7", {word(8, {})}}, {"\xB8", {word(8, data)}}}, 2},
      {"none", 8, {{"\xB6", {word(8, {})}}, {"\xB7", {word(8, {})}}}, 0},
      {"zero8", 8, {{std::string("\xB1\0", 2), {word(8, data)}}, {"\xB6", {word(8, data)}}}, 1},
      {"zero5", 5, {{std::string("\x8A\0\0\x03\x9B\x7E", 6), {word(5, {})}}, {"\xB6", {word(5, {})}}}, 0},
      {"disorder5", 5, {{"\xB6", {word(5, {})}}, {"\xB7", {word(5, {})}}, {"\xB9", {word(5, {})}}}, 0, true},
  };
  for (auto& c : cases) {
    v9gen::Options o;
    o.kind = c.kind;
    o.maxReadingsPerBlock = 1;
    v9gen::Layout layout;
    std::vector<uint8_t> bytes = v9gen::Build(c.entries, o, &layout);
    if (c.disorder) {
      uint8_t* block = bytes.data() + layout.blocks[1].offset;
      v9gen::Unscramble(block, 1024);
      block[0] = 'I';
      v9gen::Scramble(block, 1024);
    }
    const std::string path = Write(dir, std::string(c.name) + ".dic", bytes);
    for (bool apart : {false, true}) {
      Session s(path);
      ASSERT_TRUE(s.Open(c.kind)) << c.name << " " << s.p.error;
      char current[40];
      std::vector<KyokiStep> got;
      EXPECT_TRUE(Walk(s, &got, 1, apart ? current : nullptr)) << c.name << " apart " << apart;
      EXPECT_EQ(c.words, got.size()) << c.name << " apart " << apart;
    }
  }
}

// A block table that would lead a walk back into a block it has left is a
// damaged file: block 0 holds "iA" and "iJ"; its first key raised to "z" (and
// block 1's key lowered to "iB") puts a key below its predecessor's, and the
// open refuses it with error 6, alone and in a group, before any walk.
TEST(V10Group, WalksOverABlockTableThatLeadsBackEnd) {
  std::vector<Rec> sys;
  for (const char* y : {"iA", "iJ", "jA", "jB", "kA", "kB", "lA", "lB", "mA", "mB", "nA", "nB", "oA", "oB", "pA", "pB"})
    sys.push_back(Rec{y, {K(u"\u5B57", 0x80)}, {}});
  const std::vector<Rec> user{{"A", {K(u"\u3044", 0xC0)}, {}}};
  const struct {
    const char* what;
    const char* key1;  // block 1's first key, when changed
    bool wordless;     // "iJ" holds only an entry without written form
  } cases[] = {
      {"first key above its block", nullptr, false},
      {"next key back inside the block", "iB", false},
      {"next key back onto a reading without words", "iB", true},
  };
  for (auto& c : cases) {
    Members ms{{0, sys}, {5, user}};
    if (c.wordless) {
      ms[0][1].words[0] = Word();
      ms[0][1].words[0].noForm = true;
    }
    Group g(ms, {{0, 2}});
    auto f = v10gen::Build(ms[0], {false, 2});
    auto key = [&](uint32_t n, const char* k) {
      uint8_t* at = &f[v10gen::kBlockTable + 30 * n];
      std::fill_n(at, 16, 0);
      std::copy_n(k, std::strlen(k), at);
    };
    key(0, "z");
    if (c.key1) key(1, c.key1);
    g.Place(0, Write(g.dir, "m0.dic", f));
    for (bool group : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (group ? ", group" : ", alone"));
      Session s(g.paths[0]);
      EXPECT_FALSE(group ? s.OpenSet(&g.fs) : s.Open());
      EXPECT_EQ(6u, s.p.error);
    }
  }
}

TEST(V10Group, NotationModesOfTheOpen) {
  Word kata1 = K(u"カタカナ", 0x00), kata2 = K(u"カタカナ", 0x80), okuri = K(u"書き込む", 0x82);
  okuri.okuri[0] = 0x81;  // drops the second character in okurigana mode 0
  Members ms;
  ms[0] = {Rec{"A", {kata1}, {}}, Rec{"B", {kata2}, {}}, Rec{"C", {okuri}, {}}};
  Group g(ms);
  const char16_t except[] = u"！";
  const struct {
    uint32_t okuri, hanOn, kinds;
    std::vector<std::u16string> forms;
  } cases[] = {
      {0, 1, 1, {u"ｶﾀｶﾅ", u"カタカナ", u"書込む"}},  // only kind 1 goes half width
      {2, 0, 1, {u"カタカナ", u"カタカナ", u"書き込む"}},
      {3, 0, 0, {u"カタカナ", u"カタカナ", u"書込む"}},  // mode 3 lists as 0
      {1, 1, 2, {u"カタカナ", u"カタカナ", u"書込む"}},  // letters only
  };
  for (bool group : {false, true}) {
    for (auto& c : cases) {
      Session s(g.paths[0]);
      s.set = group ? v10::tagDICSET{0, 0, nullptr, &g.fs} : v10::tagDICSET{0, 0xFFFFFFFFu, s.path.data(), nullptr};
      s.p = {};
      s.p.dicSet = &s.set;
      s.p.flags = 10;
      s.p.mode = c.okuri;
      s.p.count = c.hanOn;
      s.p.progress = c.kinds;
      s.p.p40 = const_cast<char16_t*>(except);
      ASSERT_EQ(1, s.Call(0));
      ASSERT_EQ(1, s.Call(1)) << s.p.error;
      std::vector<Got> got;
      ASSERT_TRUE(s.List(&got));
      std::vector<std::u16string> forms;
      for (auto& w : got) forms.push_back(std::get<1>(w));
      EXPECT_EQ(c.forms, forms) << group << " " << c.okuri;
    }
  }
}

// Half-width symbols leave the characters of the except string alone; the
// string is taken up to 40 units, what follows is cut off.
TEST(V10Group, ExceptStringIsCutAfterFortyUnits) {
  Members ms;
  ms[0] = {Rec{"A", {K(u"！？", 0x00)}, {}}};
  Group g(ms);
  const std::u16string fill(38, u'＃');
  const struct {
    std::u16string except;
    std::u16string form;
  } cases[] = {
      {u"？", u"!？"},
      {fill + u"！？", u"！？"},         // 40 units: both kept
      {fill + u"？" + u"＃！", u"!？"},   // the 41st unit is cut off
      {fill + u"＃＃" + std::u16string(200, u'！'), u"!?"},
  };
  for (auto& c : cases) {
    Session s(g.paths[0]);
    s.set = v10::tagDICSET{0, 0xFFFFFFFFu, s.path.data(), nullptr};
    s.p = {};
    s.p.dicSet = &s.set;
    s.p.flags = 10;
    s.p.count = 1;
    s.p.progress = 8;  // symbols
    s.p.p40 = const_cast<char16_t*>(c.except.c_str());
    ASSERT_EQ(1, s.Call(0));
    ASSERT_EQ(1, s.Call(1)) << s.p.error;
    std::vector<Got> got;
    ASSERT_TRUE(s.List(&got));
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(c.form, std::get<1>(got[0])) << c.except.size();
  }
}

TEST(V10Group, SwitchesAndAnswersOfTheListing) {
  Word autoPlain = K(u"\u81EA", 0xC1), autoSeg = K(u"\u5206", 0xC1), autoOther = K(u"\u4ED6", 0xC1),
       noted = K(u"\u6CE8", 0x80), plain = K(u"\u5E73", 0x80);
  autoPlain.autoKind = autoSeg.autoKind = 1;
  autoOther.autoKind = 3;
  autoSeg.kugiri = {7, 2, 'A', 'B', 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                    1, 'C', 2, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  noted.comments = {{255, 0, u"T", {}}};
  Members ms;
  ms[0] = {Rec{"A", {autoPlain, autoSeg, autoOther, noted, plain}, {}}};
  Group g(ms);
  const struct {
    uint32_t flags;
    std::vector<std::pair<std::u16string, uint32_t>> want;  // form and answer flags
  } cases[] = {
      {7, {{u"\u81EA", 0}, {u"\u5206", 0x20000}, {u"\u4ED6", 0}, {u"\u6CE8", 0x10000}, {u"\u5E73", 0}}},
      {7 | 0x20, {{u"\u5206", 0x20000}, {u"\u4ED6", 0}, {u"\u6CE8", 0x10000}, {u"\u5E73", 0}}},
      {7 | 0x10, {{u"\u6CE8", 0x10000}}},
      {4 | 0x20, {{u"\u5206", 0x20000}, {u"\u4ED6", 0}}},
  };
  for (bool group : {false, true}) {
    for (auto& c : cases) {
      Session s(g.paths[0]);
      ASSERT_TRUE(group ? s.OpenSet(&g.fs) : s.Open());
      std::strcpy(s.start, "!");
      std::strcpy(s.end, "\xFC");
      std::strcpy(s.yomi, "!");
      v10::tagKGRINF11 kgr{};
      std::vector<std::pair<std::u16string, uint32_t>> got;
      for (uint32_t mode = 0, i = 0; i < 50; ++i) {
        s.p.tango = &s.tango;
        s.p.p40 = &s.search;
        s.p.p44 = s.filter;
        s.p.p48 = &kgr;
        s.p.flags = c.flags;
        s.p.mode = mode;
        ASSERT_EQ(1, s.Call(3)) << s.p.error;
        if (s.p.status == 0xFFFFFFFFu) break;
        if (s.p.status == 0) got.emplace_back(s.hyoki, s.p.result);
        EXPECT_EQ(static_cast<void*>(&kgr), s.p.p44);  // the filter's place takes the record's
        mode = s.p.status == 0 ? 2 : 1;
      }
      EXPECT_EQ(c.want, got) << group << " " << c.flags;
      // The segmentation record of the word that has one, when it was listed.
      if (c.flags & 0x10) continue;
      EXPECT_EQ(7, kgr.head);
      EXPECT_EQ(2, kgr.seg[0].len);
      EXPECT_STREQ("AB", kgr.seg[0].key);
      EXPECT_EQ(12, kgr.seg[0].info[11]);
      EXPECT_STREQ("C", kgr.seg[1].key);
      EXPECT_EQ(2, kgr.seg[1].kind);
    }
  }
}

}  // namespace
