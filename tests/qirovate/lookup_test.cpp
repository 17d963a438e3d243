// The kanji lookup module loaded with dlopen, over generated dictionaries:
// lifecycle, condition checks, every kind of lookup against brute-force answers
// from the model, information records and the exported tables.
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "child.h"
#include "kdtest.h"

using namespace kdtest;

namespace {

// A dictionary written from a model, opened in a fresh manager.
class Dic {
 public:
  // The file is written here but not opened: each test calls Open() itself, so it can also check a
  // start that fails.
  explicit Dic(const dkdgen::Model& m, const dkdgen::Options& o = {}) : model(m) {
    path = WriteDkd(dir, "kanji.dkd", dkdgen::Build(m, o, &layout));
  }
  // Runs before the members are destroyed, so the file is closed while its directory still exists.
  // A test may have closed it already, as end on a manager with nothing open succeeds.
  ~Dic() { Close(); }
  int Open(uint16_t* st = nullptr) {
    // 99 is a status no test here expects, so a start that leaves the status unwritten is noticed.
    uint16_t s = 99;
    int rc = Module().start(path.c_str(), &s, &mng, 0);
    if (st) *st = s;
    return rc;
  }
  void Close() {
    uint16_t s;
    Module().end(&s, &mng);
  }
  dkdgen::Model model;
  dkdgen::Layout layout;
  qiro_test::TempDir dir;
  std::string path;
  NSIO_MNG mng;
};

struct Result {
  int rc;
  uint16_t status;
  std::vector<uint32_t> kanji;
};

Result Lookup(NSIO_MNG& mng, COND c) {
  // One static buffer serves all calls, so this helper must not run on several threads at once;
  // the thread test calls the module with buffers of its own.
  static uint16_t out[8192];
  Result r{};
  int16_t count = -1;
  r.status = 99;
  // The buffer still holds the previous answer. Overwriting its first unit keeps that old list
  // from being read as the new one.
  out[0] = 0xFFFF;
  r.rc = Module().data(&c, out, &count, &r.status, &mng);
  // On failure the list stays empty and neither the buffer nor the count is looked at.
  if (r.rc) {
    r.kanji = CodePoints(out);
    // A count left at -1 turns into a huge size_t, so a module that does not write it fails here.
    EXPECT_EQ(size_t(count), r.kanji.size());
  }
  return r;
}

void ExpectMatches(Dic& d, const dkdgen::Query& q) {
  int want = 0;
  // The model gives both the list and the status: a nonzero want means that the lookup has to fail
  // with exactly that status.
  std::vector<uint32_t> expected = dkdgen::Answer(d.model, q, &want);
  Result got = Lookup(d.mng, MakeCond(q));
  std::string what = "radicals " + std::to_string(q.radicals.size()) + " strokes " +
                     std::to_string(q.strokeLo) + "-" + std::to_string(q.strokeHi) +
                     " readings " + std::to_string(q.readings.size());
  if (want) {
    EXPECT_EQ(got.rc, 0) << what;
    EXPECT_EQ(got.status, want) << what;
  } else {
    // ASSERT leaves only this function, so the caller goes on with its next query.
    ASSERT_EQ(got.rc, 1) << what << " status " << got.status;
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.kanji, expected) << what;
  }
}

// Compares every single-kanji lookup of every kanji with the model (every
// stride-th kanji).
void CheckKanjiCalls(Dic& d, size_t stride = 1) {
  const Api& api = Module();
  for (size_t i = 0; i < d.model.kanji.size(); i += stride) {
    const dkdgen::Kanji& k = d.model.kanji[i];
    std::u16string ch = U16(k.cp);
    auto* u = reinterpret_cast<const uint16_t*>(ch.c_str());
    uint16_t st = 99, out[10];
    ASSERT_EQ(api.busno(u, out, &st, &d.mng), 1) << std::hex << k.cp << " status " << st;
    // The radical numbers end at the first 0, or after ten entries when there is none.
    std::vector<uint16_t> nums(out, std::find(out, out + 10, 0));
    EXPECT_EQ(nums, k.radicalNumbers);

    uint16_t count = 0, rad[255], pos[255];
    ASSERT_EQ(api.businfo(u, &count, rad, pos, &st, &d.mng), 1);
    ASSERT_EQ(count, k.radicals.size());
    for (size_t j = 0; j < count; ++j) {
      EXPECT_EQ(rad[j], k.radicals[j].number);
      EXPECT_EQ(pos[j], k.radicals[j].flags);
    }

    KJINFO info;
    // Filled with a nonzero pattern so that a field the module leaves unwritten does not pass for
    // empty: a kanji without katakana must still get a terminated empty string.
    memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(api.info(u, &info, &st, &d.mng), 1) << std::hex << k.cp << " status " << st;
    const dkdgen::Info& f = k.info;
    EXPECT_EQ(info.value, f.value);
    EXPECT_EQ(std::string(info.yomi), dkdgen::ExpectedSjis(f.yomi, 1));
    EXPECT_EQ(std::string(info.katakana), f.hasKata ? dkdgen::ExpectedSjis(f.kata, 2) : "");
    EXPECT_EQ(std::string(info.hiragana), f.hasHira ? dkdgen::ExpectedSjis(f.hira, 1) : "");
    std::vector<uint16_t> codes(info.codes, std::find(info.codes, info.codes + 32, 0));
    EXPECT_EQ(codes, f.hasCodes ? f.codes : std::vector<uint16_t>{});
    // One byte of the model is spread over three fields: bit 3 to flagBit3, bits 0-2 to flagLow
    // and bits 4-7 to flagHigh.
    uint8_t b = f.hasBits ? f.bits : 0;
    EXPECT_EQ(info.flagBit3, (b >> 3) & 1);
    EXPECT_EQ(info.flagLow, b & 7);
    // The loop goes downwards and each set bit overwrites the last, so the lowest set bit of 4-7
    // wins. For 0xA0, bit 7 gives 4, then bit 5 gives 2, and 2 stays; with none set the result is
    // 0.
    int high = 0;
    for (int bit = 7; bit >= 4; --bit)
      if (b & (1 << bit)) high = bit - 3;
    EXPECT_EQ(info.flagHigh, high);
  }
  // The stride does not apply here: the Shift-JIS radicals are checked in full.
  for (auto [code, radical] : d.model.sjisRadicals) {
    uint16_t st = 99, r = 0;
    ASSERT_EQ(api.sjis(code, &r, &st, &d.mng), 1) << std::hex << code;
    EXPECT_EQ(st, 0);
    EXPECT_EQ(r, radical);
  }
}

std::set<std::string> Readings(const dkdgen::Model& m) {
  // The set drops duplicates and sorts, so the indexes that CheckSearches picks by stride or hash
  // name the same readings in each run.
  std::set<std::string> s;
  for (auto& k : m.kanji) s.insert(k.readings.begin(), k.readings.end());
  return s;
}

// Every reading, every radical at every position, every stroke window, and
// seeded combinations (every stride-th of each).
void CheckSearches(Dic& d, size_t stride, int combos) {
  const dkdgen::Model& m = d.model;
  std::vector<std::string> readings;
  for (auto& r : Readings(m)) readings.push_back(r);
  // Strokes 0 to 0 mean no stroke condition, so this looks up by the reading alone.
  for (size_t i = 0; i < readings.size(); i += stride) ExpectMatches(d, {{}, 0, 0, {readings[i]}});
  // Positions 1 to 5 are accepted by the module; ConditionChecks covers refused values such as 6
  // and -2.
  for (int r = 1; r <= m.radicalCount; r += int(stride))
    for (int p = 1; p <= 5; ++p) ExpectMatches(d, {{{r, p}}, 0, 0, {}});
  // A window spans at most five stroke counts, since wide ranges are refused. With a largest count
  // of 12, lo 10 gives 10-10, 10-11 and 10-12.
  for (int lo = 1; lo <= m.maxStroke; ++lo)
    for (int hi = lo; hi <= std::min(m.maxStroke, lo + 4); ++hi) ExpectMatches(d, {{}, lo, hi, {}});
  for (int i = 0; i < combos; ++i) {
    // The hash depends only on i, so a failing combination comes back on the next run. Its low six
    // bits switch conditions on, and higher bits choose their values.
    uint32_t h = Mix(uint32_t(i) * 31 + 5);
    const dkdgen::Kanji& k = m.kanji[h % m.kanji.size()];
    dkdgen::Query q;
    // Conditions drawn from one kanji (so many combinations find something),
    // now and then with a radical or reading of another.
    if (h & 1) q.radicals.push_back({k.radicals[0].number, 1 + int(h >> 8) % 5});
    if ((h & 2) && k.radicals.size() > 1) q.radicals.push_back({k.radicals[1].number, 5});
    if (h & 4) {
      // The window starts up to two below the kanji's own count and may end before it: 7 strokes
      // with lo 5 and hi 6 leaves the kanji out. The clamps keep both ends within 1 to maxStroke,
      // which the module requires.
      q.strokeLo = std::max(1, k.strokes - int(h >> 10) % 3);
      q.strokeHi = std::min(m.maxStroke, q.strokeLo + int(h >> 12) % 5);
    }
    // Without a radical a reading is added whatever the bits say, so no query is empty; an empty
    // one would be refused with status 4.
    if ((h & 8) || q.radicals.empty()) q.readings.push_back(k.readings[(h >> 14) % k.readings.size()]);
    if (h & 16) q.readings.push_back(readings[(h >> 16) % readings.size()]);
    // This can be the third radical, which stays below the five that are refused.
    if (h & 32) q.radicals.push_back({1 + int(h >> 20) % m.radicalCount, 5});
    ExpectMatches(d, q);
  }
}

#if UINTPTR_MAX == 0xFFFFFFFFu
constexpr size_t kStride = 9;  // the 32-bit run is emulated: sample the large cases
#else
constexpr size_t kStride = 1;
#endif

}  // namespace

TEST(QirovateModule, ExportsAndTables) {
  const Api& a = Module();
  ASSERT_TRUE(a.start && a.end && a.data && a.info && a.busno && a.businfo && a.sjis && a.dllmain);
  ASSERT_TRUE(a.han2hira && a.hira2han);
  // The table starts at half-width byte 0xA6, so the prolonged mark 0xB0 is entry 10. Its values
  // are Shift-JIS codes.
  EXPECT_EQ(a.han2hira[0xB0 - 0xA6], 0x815B);
  EXPECT_EQ(a.han2hira[0xB1 - 0xA6], 0x82A0);  // あ
  // The voicing mark 0xDE has no hiragana of its own, and its entry is 0.
  EXPECT_EQ(a.han2hira[0xDE - 0xA6], 0);
  // Indexed by hiragana from U+3041, two half-width bytes an entry. Small わ has no small
  // half-width form and maps to the full-size 0xDC.
  EXPECT_EQ(a.hira2han[0x308E - 0x3041][0], 0xDC);
  // ゔ needs both bytes: ｳ (0xB3), then the voicing mark 0xDE.
  EXPECT_EQ(a.hira2han[0x3094 - 0x3041][0], 0xB3);
  EXPECT_EQ(a.hira2han[0x3094 - 0x3041][1], 0xDE);
  // 0xFF marks a character without a half-width form; this is why ConditionChecks sees ゝ refused.
  EXPECT_EQ(a.hira2han[0x3097 - 0x3041][0], 0xFF);
  EXPECT_EQ(a.hira2han[0x309D - 0x3041][0], 0xFF);
  // Reason 1 is a process attach and 0 a detach; both have to answer 1.
  EXPECT_EQ(a.dllmain(nullptr, 1, nullptr), 1);
  EXPECT_EQ(a.dllmain(nullptr, 0, nullptr), 1);
}

TEST(QirovateModule, StartLookupEndAndStartAgain) {
  Dic d(Synthetic(73));
  uint16_t st;
  ASSERT_EQ(d.Open(&st), 1);
  EXPECT_EQ(st, 0);
  ExpectMatches(d, {{}, 3, 5, {}});
  // A second start while open keeps the first file, whatever path it names.
  EXPECT_EQ(Module().start("/nonexistent/x.dkd", &st, &d.mng, 0), 1);
  ExpectMatches(d, {{}, 3, 5, {}});
  ASSERT_EQ(Module().end(&st, &d.mng), 1);
  // A null descriptors pointer is how these tests tell that a manager holds nothing open.
  EXPECT_EQ(d.mng.descriptors, nullptr);

  // Closed: every lookup fails with its own code.
  const Api& a = Module();
  std::u16string ch = U16(d.model.kanji[0].cp);
  auto* u = reinterpret_cast<const uint16_t*>(ch.c_str());
  uint16_t out[10], cnt, rad[255], pos[255];
  KJINFO info;
  EXPECT_EQ(Lookup(d.mng, MakeCond({{}, 3, 5, {}})).status, 14);
  EXPECT_EQ(a.info(u, &info, &st, &d.mng), 0);
  EXPECT_EQ(st, 17);
  EXPECT_EQ(a.busno(u, out, &st, &d.mng), 0);
  EXPECT_EQ(st, 16);
  EXPECT_EQ(a.businfo(u, &cnt, rad, pos, &st, &d.mng), 0);
  EXPECT_EQ(st, 18);
  EXPECT_EQ(a.sjis(d.model.sjisRadicals.begin()->first, out, &st, &d.mng), 0);
  EXPECT_EQ(st, 19);
  EXPECT_EQ(Module().end(&st, &d.mng), 1);  // nothing open: nothing to do
  EXPECT_EQ(st, 0);

  // Start again, many times, without leaking a descriptor.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(d.Open(&st), 1);
    ASSERT_EQ(Module().end(&st, &d.mng), 1);
  }
  ASSERT_EQ(d.Open(&st), 1);
  CheckKanjiCalls(d);
  // The start without a manager is refused while d.mng is still open; the destructor of d closes
  // that one.
  EXPECT_EQ(Module().start(d.path.c_str(), &st, nullptr, 0), 0);  // no manager
  EXPECT_EQ(st, 2);
}

TEST(QirovateModule, FailedStartClosesItsFile) {
  qiro_test::TempDir dir;
  // Only the path of this dictionary is used. It is not opened through its own manager, so the
  // manager below is the one under test.
  Dic good(Synthetic(10));
  std::vector<uint8_t> bad = dkdgen::Build(Synthetic(10));
  // Changing this byte makes the start fail with status 1, while the other cases below fail with
  // 2.
  bad[19] = 8;
  std::string badPath = WriteDkd(dir, "bad.dkd", bad);
  // One manager serves all cases, so anything a failed start left behind would add up and show in
  // a later round.
  NSIO_MNG mng;
  uint16_t st;
  struct Case {
    std::string path;
    int kind;
    uint16_t status;
  } cases[] = {{badPath, 0, 1}, {dir / "missing.dkd", 0, 2}, {good.path, 7, 2}, {dir.path(), 0, 2}};
  for (auto& c : cases) {
    for (int i = 0; i < 150; ++i) {  // more than a manager's descriptors
      ASSERT_EQ(Module().start(c.path.c_str(), &st, &mng, c.kind), 0) << c.path;
      ASSERT_EQ(st, c.status) << c.path;
    }
    EXPECT_EQ(mng.descriptors, nullptr);
    // The next start opens its own path.
    ASSERT_EQ(Module().start(good.path.c_str(), &st, &mng, 0), 1) << c.path;
    ASSERT_EQ(Module().end(&st, &mng), 1);
  }
  EXPECT_FALSE(std::ifstream(dir / "missing.dkd").good());  // never created
}

// A kanji dictionary's name that holds no plain file (a named pipe no one
// writes, a device, or a link to either) fails the start at once.
TEST(QirovateModule, StartRefusesWhatIsNoPlainFileAtOnce) {
  qiro_test::TempDir dir;
  const Api& a = Module();
  NSIO_MNG mng;
  const std::string p = dir / "kanji.dkd";
  // The callback runs in a child process with a copy of mng. A failed EXPECT there reaches this
  // process through the child's exit status, and a start that blocks is ended after a second.
  qiro_test::EachNotPlainAt(p, [&](qiro_test::NotPlain) {
    uint16_t st = 0;
    EXPECT_EQ(a.start(p.c_str(), &st, &mng, 0), 0);
    EXPECT_EQ(st, 2);  // the start failed
    EXPECT_EQ(mng.descriptors, nullptr);
    return 0;
  });
}

TEST(QirovateModule, ConditionChecks) {
  // The table below leans on this model's limits: 21 is just above its radical count and 13 just
  // above its largest stroke count.
  Dic d(Synthetic(40));
  ASSERT_EQ(d.Open(), 1);
  struct Case {
    const char* what;
    std::vector<int> bushu, pos;
    std::u16string yomi, kakusu;
    uint16_t status;
  } cases[] = {
      {"empty", {}, {}, u"", u"", 4},
      {"radical without position", {3}, {}, u"", u"", 10},
      {"position without radical", {}, {1}, u"", u"", 10},
      {"five radicals", {1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}, u"", u"", 10},
      {"radical above the count", {21}, {1}, u"", u"", 11},
      {"negative radical", {-1}, {1}, u"", u"", 11},
      {"position 6", {3}, {6}, u"", u"", 12},
      {"position -2", {3}, {-2}, u"", u"", 12},
      {"leading hyphen", {}, {}, u"", u"-3", 5},
      {"stroke 0", {}, {}, u"", u"0", 5},
      {"stroke above largest", {}, {}, u"", u"13", 5},
      {"three digits", {}, {}, u"", u"100", 5},
      {"two hyphens", {}, {}, u"", u"1-2-3", 5},
      {"too long", {}, {}, u"", u"1-2345", 5},
      {"range too wide", {}, {}, u"", u"2-9", 6},
      {"reversed", {}, {}, u"", u"9-2", 7},
      {"letter", {}, {}, u"", u"1a", 8},
      {"full-width digit", {}, {}, u"", u"１", 8},
      {"mixed scripts", {}, {}, u"あア", u"", 9},
      {"half-width then hiragana", {}, {}, u"ｱあ", u"", 9},
      {"empty reading between commas", {}, {}, u"あ,,い", u"", 9},
      {"prolonged mark first", {}, {}, u"ーあ", u"", 9},
      {"no half-width form", {}, {}, u"ゝ", u"", 9},
      {"latin", {}, {}, u"a", u"", 9},
      {"kanji", {}, {}, u"亜", u"", 9},
      {"nothing found", {}, {}, u"ﾇﾇﾇ", u"", 15},
  };
  for (auto& c : cases) {
    // Zeroed first, because the copies below add no terminator: the zeros left after them end the
    // texts and mark the unused radical slots.
    COND cond{};
    for (size_t i = 0; i < c.bushu.size(); ++i) cond.bushu[i] = int16_t(c.bushu[i]);
    for (size_t i = 0; i < c.pos.size(); ++i) cond.position[i] = int16_t(c.pos[i]);
    std::copy(c.yomi.begin(), c.yomi.end(), cond.yomi);
    std::copy(c.kakusu.begin(), c.kakusu.end(), cond.kakusu);
    Result r = Lookup(d.mng, cond);
    EXPECT_EQ(r.rc, 0) << c.what;
    // All cases use the same open dictionary, so a refused condition must not disturb the next
    // one.
    EXPECT_EQ(r.status, c.status) << c.what;
  }
  // "3-" means exactly 3 strokes; a reading field without a terminator is refused.
  COND c{};
  c.kakusu[0] = u'3';
  c.kakusu[1] = u'-';
  Result r = Lookup(d.mng, c);
  int st;
  EXPECT_EQ(r.kanji, dkdgen::Answer(d.model, {{}, 3, 3, {}}, &st));
  COND full{};
  std::fill(std::begin(full.yomi), std::end(full.yomi), u'あ');
  EXPECT_EQ(Lookup(d.mng, full).status, 9);
}

TEST(QirovateModule, ReadingsInEveryScriptAndSeparator) {
  dkdgen::Model m = Synthetic(30);
  std::string vu;
  ASSERT_TRUE(dkdgen::KanaToHan(u"ヴァ", vu));
  // Kanji 0 and 1 share this reading and kanji 1 also gets the next one. They are added before Dic
  // is built, because Dic copies the model and writes the file at once.
  m.kanji[0].readings.push_back(vu);
  m.kanji[1].readings.push_back(vu);
  m.kanji[1].readings.push_back("\xB6\xB0");  // ｶｰ
  Dic d(m);
  ASSERT_EQ(d.Open(), 1);
  int st;
  // Looks up the text as typed and compares it with the model's answer for the half-width readings
  // it should turn into. The status is printed because a refused text looks like an empty answer.
  auto expect = [&](const std::u16string& text, std::vector<std::string> readings) {
    COND c{};
    std::copy(text.begin(), text.end(), c.yomi);
    Result r = Lookup(d.mng, c);
    dkdgen::Query q;
    q.readings = readings;
    EXPECT_EQ(r.kanji, dkdgen::Answer(d.model, q, &st)) << r.status;
  };
  expect(u"ゔぁ", {vu});
  expect(u"ヴァ", {vu});
  expect(u"ｳﾞｧ", {vu});
  expect(u"かー", {"\xB6\xB0"});
  expect(u"カー", {"\xB6\xB0"});
  // Half-width and full-width commas and spaces must all split the text into two readings, even
  // when one is hiragana and the other katakana.
  for (std::u16string sep : {u",", u" ", u"\u3000", u"\uFF0C"})
    expect(u"ゔぁ" + sep + u"カー", {vu, "\xB6\xB0"});
}

TEST(QirovateModule, SyntheticModelsMatchTheModel) {
  // 73 kanji: two code blocks, the last partial; 64 and 128: the last block
  // empty; 64 radicals: an empty last Shift-JIS block; one reading a block:
  // more than 24 trie blocks.
  struct Case {
    int n, radicals;
    size_t perBlock;
  } cases[] = {{73, 20, 2}, {64, 64, 1}, {128, 20, 100}, {200, 33, 3}};
  for (auto& c : cases) {
    dkdgen::Options o;
    o.readingsPerBlock = c.perBlock;
    Dic d(Synthetic(c.n, c.radicals), o);
    SCOPED_TRACE(c.n);
    // Few readings a block force many trie blocks; the case with 100 a block is left out of this
    // check.
    if (c.perBlock <= 3) {
      EXPECT_GE(d.layout.blocks.size(), 24u);
    }
    ASSERT_EQ(d.Open(), 1);
    CheckSearches(d, 1, 300);
    CheckKanjiCalls(d);
    // Outside the indexes: below the first key, between keys, above the last.
    const Api& a = Module();
    uint16_t st, out[10], cnt, rad[255], pos[255];
    KJINFO info;
    // None of these code points is in the models. 0x2A6B3 lies beyond the 16-bit range, so U16
    // gives a surrogate pair and the lookup must take two units as one character.
    for (uint32_t cp : {0x4E00u - 1, 0x4E01u, 0x4E00u + 7 * 200 + 1, 0x2A6B3u}) {
      std::u16string s = U16(cp);
      auto* u = reinterpret_cast<const uint16_t*>(s.c_str());
      EXPECT_EQ(a.busno(u, out, &st, &d.mng), 0);
      EXPECT_EQ(st, 16);
      EXPECT_EQ(a.businfo(u, &cnt, rad, pos, &st, &d.mng), 0);
      EXPECT_EQ(st, 18);
      EXPECT_EQ(a.info(u, &info, &st, &d.mng), 0);
      EXPECT_EQ(st, 17);
    }
    for (uint16_t code : {uint16_t(0x8140), uint16_t(0x8144), uint16_t(0x9FFF)}) {
      EXPECT_EQ(a.sjis(code, out, &st, &d.mng), 0);
      EXPECT_EQ(st, 19);
    }
    // The single-kanji calls take exactly one character: an empty string and a string of two are
    // refused with the same codes as an unknown kanji.
    const uint16_t empty[1] = {0}, two[3] = {0x4E00, 0x4E07, 0};
    EXPECT_EQ(a.info(empty, &info, &st, &d.mng), 0);
    EXPECT_EQ(st, 17);
    EXPECT_EQ(a.busno(two, out, &st, &d.mng), 0);
    EXPECT_EQ(st, 16);
  }
}

TEST(QirovateModule, InformationRecordTexts) {
  dkdgen::Model m = Synthetic(12);
  std::string vu;
  ASSERT_TRUE(dkdgen::KanaToHan(u"ヴ", vu));
  // Each kana takes two Shift-JIS bytes, so 31 of them make 62 and 32 make 64. One text that is
  // too long refuses the whole record: in the seventh case the yomi alone would fit, but the
  // katakana does not.
  struct Case {
    std::string yomi, kata, hira;
    bool ok;
  } cases[] = {
      {"\xD1\xDD\xA6", "\xD1\xDD\xA6", "$\xD1\xDD\xA6,\xB6\xDE", true},  // ﾑﾝｦ raised in katakana
      {vu + "\xB6", vu, "\xCA\xDF\xB0\xA5\xCA\xDE", true},              // ｳﾞ; voicing +1/+2
      {"\xB1", "\xB1,$\xB2,\xB3", "\xB1,$\xB2,\xB3,\xB4", true},            // "," ends only a "$" part
      {"\xB1\x41", "", "", false},                                       // not a kana
      {"\xDE\xB1", "", "", false},                                       // stray voicing mark
      {std::string(32, char(0xB1)), "", "", false},                      // 64 + 2 bytes: too long
      {std::string(31, char(0xB1)), std::string(32, char(0xB1)), "", false},
      {"\xB1", "", std::string(48, char(0xB1)), false},                  // 96 + 2 bytes
  };
  // The first eight kanji take the cases in order; an empty text is stored as an absent part.
  for (size_t i = 0; i < std::size(cases); ++i) {
    dkdgen::Info& f = m.kanji[i].info;
    f.yomi = cases[i].yomi;
    f.hasKata = !cases[i].kata.empty();
    f.kata = cases[i].kata;
    f.hasHira = !cases[i].hira.empty();
    f.hira = cases[i].hira;
  }
  m.kanji[8].info.hasCodes = true;  // 31 codes fit, 32 do not
  m.kanji[8].info.codes.assign(31, 0x1234);
  m.kanji[9].info.hasCodes = true;
  m.kanji[9].info.codes.assign(32, 0x1234);
  std::string yomi30(30, char(0xB1));
  // Clearing the record removes its optional parts, so only the length of the yomi decides.
  m.kanji[10].info = {};
  m.kanji[10].info.yomi = yomi30 + "\xB2";  // 62 + 2 bytes: fits exactly
  Dic d(m);
  ASSERT_EQ(d.Open(), 1);
  // Takes the code point from m, whose order is that of the copy inside d.
  auto info = [&](size_t i, KJINFO& out, uint16_t& st) {
    std::u16string s = U16(m.kanji[i].cp);
    return Module().info(reinterpret_cast<const uint16_t*>(s.c_str()), &out, &st, &d.mng);
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    KJINFO out;
    uint16_t st;
    ASSERT_EQ(info(i, out, st), cases[i].ok ? 1 : 0) << i;
    if (!cases[i].ok) {
      EXPECT_EQ(st, 17);
      continue;
    }
    EXPECT_EQ(std::string(out.yomi), dkdgen::ExpectedSjis(cases[i].yomi, 1)) << i;
    EXPECT_EQ(std::string(out.katakana), dkdgen::ExpectedSjis(cases[i].kata, 2)) << i;
    EXPECT_EQ(std::string(out.hiragana), dkdgen::ExpectedSjis(cases[i].hira, 1)) << i;
  }
  // Hand-checked bytes: ム ン ヲ in katakana, ヴ, う゛, ぱ ー ･ ば.
  KJINFO out;
  uint16_t st;
  ASSERT_EQ(info(0, out, st), 1);
  EXPECT_STREQ(out.katakana, "\x83\x80\x83\x93\x83\x92");
  // The "$" part comes out in katakana up to its comma. Then ｶ and the voicing mark become one
  // character: か is 0x82A9, and adding 1 gives が, 0x82AA.
  EXPECT_STREQ(out.hiragana, "\x83\x80\x83\x93\x83\x92,\x82\xAA");
  ASSERT_EQ(info(1, out, st), 1);
  EXPECT_STREQ(out.katakana, "\x83\x94");
  // Shift-JIS has ヴ only in katakana, so in hiragana it becomes う (0x82A4) followed by a separate
  // voicing mark (0x814A).
  EXPECT_STREQ(out.yomi, "\x82\xA4\x81\x4A\x82\xA9");
  // は is 0x82CD: the semi-voiced mark adds 2 for ぱ and the voiced mark adds 1 for ば. The
  // half-width dot 0xA5 passes through as a single byte.
  EXPECT_STREQ(out.hiragana, "\x82\xCF\x81\x5B\xA5\x82\xCE");
  // ア,イ,ウ stays katakana; あ,イ,う,え: only the "$" part is katakana.
  ASSERT_EQ(info(2, out, st), 1);
  EXPECT_STREQ(out.katakana, "\x83\x41,\x83\x43,\x83\x45");
  EXPECT_STREQ(out.hiragana, "\x82\xA0,\x83\x43,\x82\xA4,\x82\xA6");
  ASSERT_EQ(info(8, out, st), 1);
  EXPECT_EQ(out.codes[30], 0x1234);
  // 31 codes and a closing 0 fill the 32 entries; with 32 codes there is no room for the 0, and
  // the next record is refused.
  EXPECT_EQ(out.codes[31], 0);
  EXPECT_EQ(info(9, out, st), 0);
  EXPECT_EQ(st, 17);
  ASSERT_EQ(info(10, out, st), 1);
  EXPECT_EQ(std::string(out.yomi), dkdgen::ExpectedSjis(yomi30 + "\xB2", 1));
}

TEST(QirovateModule, KanjidicScale) {
  dkdgen::Model m;
  if (!dkdgen::LoadKanjidic(dkdgen::kKanjidicPath, m))
    GTEST_SKIP() << dkdgen::kKanjidicPath << " is missing (Debian package kanjidic)";
  // Guards against a source that loads but yields few kanji, which would make the checks below
  // pass on almost nothing.
  ASSERT_GT(m.kanji.size(), 6000u);
  Dic d(m);
  ASSERT_EQ(d.Open(), 1);
  // The number of combinations shrinks with the stride too: 600 at stride 1, 66 at stride 9.
  CheckSearches(d, kStride, int(600 / kStride));
  CheckKanjiCalls(d, kStride);
}

TEST(QirovateModule, IndexOverCapacityIsRefused) {
  // 160 pairs hold count / 64 + 1 blocks: 10239 characters fit, 10240 do not.
  for (int n : {10239, 10240}) {
    dkdgen::Model m = Synthetic(n, 20);
    for (auto& k : m.kanji) k.readings.resize(1);
    dkdgen::Options o;
    o.overfullIndexes = true;
    o.readingsPerBlock = 400;
    Dic d(m, o);
    uint16_t st;
    // 10239 / 64 + 1 is 160, the last size that fits; 10240 / 64 + 1 is 161, so the start fails
    // with status 2.
    EXPECT_EQ(d.Open(&st), n < 10240 ? 1 : 0) << n;
    EXPECT_EQ(st, n < 10240 ? 0 : 2) << n;
    if (n < 10240) {
      // Kanji 10235 in model order belongs to block 10235 / 64 = 159, the last of the 160, so the
      // lookup reaches the end of a full index.
      std::u16string s = U16(m.kanji[n - 4].cp);
      uint16_t out[10];
      EXPECT_EQ(Module().busno(reinterpret_cast<const uint16_t*>(s.c_str()), out, &st, &d.mng), 1);
    }
    if (n == 10240) {
      EXPECT_EQ(d.mng.descriptors, nullptr);
    }
  }
}

TEST(QirovateModule, HostThreadsShareTheOpenDictionary) {
  dkdgen::Options o;
  o.readingsPerBlock = 3;  // lookups in turn move the one cached trie block
  Dic d(Synthetic(200), o);
  ASSERT_EQ(d.Open(), 1);
  std::vector<std::string> readings;
  for (auto& r : Readings(d.model)) readings.push_back(r);
  // The answers are worked out before the threads start, which then only read them.
  std::vector<std::vector<uint32_t>> expected;
  for (auto& r : readings) {
    int st;
    expected.push_back(dkdgen::Answer(d.model, {{}, 0, 0, {r}}, &st));
  }
  // The threads only count mismatches; the one assertion is made after all of them have joined.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread has its own output buffer; only the module's state and the manager are shared.
      std::vector<uint16_t> out(8192);
      for (int round = 0; round < 3; ++round)
        for (size_t i = size_t(t); i < readings.size(); i += 2) {
          COND c = MakeCond({{}, 0, 0, {readings[i]}});
          int16_t n;
          uint16_t st;
          // The buffer is read only after a successful call, and a failed call counts as a
          // mismatch.
          if (!Module().data(&c, out.data(), &n, &st, &d.mng) || CodePoints(out.data()) != expected[i])
            ++mismatches;
        }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}
