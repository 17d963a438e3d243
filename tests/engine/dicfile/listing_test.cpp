// Ordered listing of a dictionary file, forwards and backwards, across block
// boundaries and after deletions.
#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "port/dicerr.h"
#include "storage/dicbytes.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

const std::string kListKana = "\xB1\xB2\xB3\xB6\xCA\xDD\xDE\xDF\xE0\xE3\xE4";

struct Listing {
  std::vector<std::string> readings;
  std::vector<uint32_t> progress;
  int blockMoves = 0;
  int result = 1;
};

class ListingTest : public FilesTest {
 protected:
  std::unique_ptr<CDicFile> Make(const std::string& name, const std::set<std::string>& rs, uint32_t perBlock,
                                 qiro_test::DicLayout* lay = nullptr) {
    qiro_test::DicBuildOptions opt;
    opt.perBlock = perBlock;
    EXPECT_TRUE(qiro_test::BuildDictionary(mng_.get(), Path(name), Records(rs), opt, lay));
    auto d = NewDic(name);
    EXPECT_EQ(1, d->DicOpen());
    return d;
  }

  // A file of 700 readings after "\xB6", picked by seed, 30 records a block;
  // rs and lay get its readings and its layout.
  std::unique_ptr<CDicFile> MakeLong(const std::string& name, uint32_t seed, std::set<std::string>& rs,
                                     qiro_test::DicLayout& lay) {
    for (const std::string& r : Readings(700, kListKana, 9, seed)) rs.insert("\xB6" + r);
    return Make(name, rs, 30, &lay);
  }

  // Lists words through the word listing, one reading per record.
  // between: called after each reading delivered, before the walk goes on.
  Listing List(CDicFile& d, std::string start, std::string end, std::string current, bool backward,
               const std::function<void()>& between = nullptr) {
    Listing out;
    tagSEARCH s{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                reinterpret_cast<uint8_t*>(current.data())};
    uint8_t mask[kHinsiMaskSize];
    std::fill(std::begin(mask), std::end(mask), 1);
    tagSRCHPAC pac{&s, mask, 0, 7};
    uint8_t yomi[40];
    char16_t hyoki[70];
    for (int guard = 0; guard < 100000; ++guard) {
      tagTANGO t{yomi, hyoki, 0, 0};
      tagKGRINF kgr{};
      uint32_t flags = 7 | (backward ? kListBackward : 0);
      uint32_t count = 0, progress = 999;
      int status = 99;
      if (!d.Search(&pac, &t, &kgr, flags, &count, &progress, PlainMode(), status)) {
        out.result = 0;
        break;
      }
      out.progress.push_back(progress);
      if (status == kListDelivered) {
        std::string r(reinterpret_cast<char*>(yomi));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.GetListKey())), r);
        std::u16string w;
        for (unsigned char c : r) w.push_back(char16_t(0x3000 + c));
        EXPECT_EQ(w, std::u16string(hyoki));
        EXPECT_EQ(1u, t.hinsiNo);
        out.readings.push_back(r);
        if (between) between();
        pac.mode = 2;
      } else if (status == kListExhausted || status == kListNextBlock) {
        if (status == kListNextBlock) ++out.blockMoves;
        pac.mode = 1;
      } else {
        EXPECT_EQ(kListEnd, status);
        break;
      }
    }
    return out;
  }

  static void CheckProgress(const Listing& l) {
    ASSERT_FALSE(l.progress.empty());
    for (size_t i = 0; i < l.progress.size(); ++i) {
      ASSERT_LE(l.progress[i], 100u) << i;
      if (i) {
        ASSERT_GE(l.progress[i], l.progress[i - 1]) << i;
      }
    }
    EXPECT_EQ(100u, l.progress.back());
  }

  static std::vector<std::string> Between(const std::set<std::string>& rs, const std::string& a,
                                          const std::string& b) {
    std::vector<std::string> v;
    for (const std::string& r : rs)
      if (r >= a && r <= b) v.push_back(r);
    return v;
  }
};

TEST_F(ListingTest, WholeFileBothWays) {
  std::set<std::string> rs;
  qiro_test::DicLayout lay;
  auto d = MakeLong("l.dic", 5, rs, lay);
  ASSERT_GT(lay.blocks.size(), 20u);
  const std::vector<std::string> sorted(rs.begin(), rs.end());

  Listing f = List(*d, "\x21", std::string(32, '\xFE'), "", false);
  EXPECT_EQ(1, f.result);
  EXPECT_EQ(sorted, f.readings);
  EXPECT_EQ(int(lay.blocks.size()) - 1, f.blockMoves);
  CheckProgress(f);

  Listing b = List(*d, "\x21", std::string(32, '\xFE'), std::string(32, '\xFE'), true);
  EXPECT_EQ(1, b.result);
  EXPECT_EQ(std::vector<std::string>(sorted.rbegin(), sorted.rend()), b.readings);
  EXPECT_EQ(int(lay.blocks.size()) - 1, b.blockMoves);
  CheckProgress(b);
}

TEST_F(ListingTest, RangesAndStartingPoints) {
  std::set<std::string> rs;
  for (const std::string& r : Readings(300, kListKana, 6, 9)) rs.insert("\xB3" + r);
  auto d = Make("r.dic", rs, 20);
  const std::vector<std::string> sorted(rs.begin(), rs.end());
  const std::string a = sorted[57], z = sorted[231];
  // Inclusive bounds, from either end.
  EXPECT_EQ(Between(rs, a, z), List(*d, a, z, "", false).readings);
  std::vector<std::string> back = List(*d, a, z, z, true).readings;
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(Between(rs, a, z), back);
  // Bounds that are not readings of the file.
  const std::string a2 = a + "\x21", z2 = z + "\x21";
  EXPECT_EQ(Between(rs, a2, z2), List(*d, a2, z2, "", false).readings);
  back = List(*d, a2, z2, z2, true).readings;
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(Between(rs, a2, z2), back);
  // Starting in the middle of the range.
  const std::string m = sorted[140];
  EXPECT_EQ(Between(rs, m, z), List(*d, a, z, m, false).readings);
  back = List(*d, a, z, m, true).readings;
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(Between(rs, a, m), back);
  // An empty range ends at once with progress 100.
  for (bool backward : {false, true}) {
    Listing e = List(*d, "\xFE", "\xFE\xFE", "\xFE", backward);
    EXPECT_TRUE(e.readings.empty());
    ASSERT_EQ(1u, e.progress.size());
    EXPECT_EQ(100u, e.progress[0]);
  }
  Listing before = List(*d, "\x21", "\x22", "", false);
  EXPECT_TRUE(before.readings.empty());
  Listing beforeBack = List(*d, "\x21", "\x22", "\x22", true);
  EXPECT_TRUE(beforeBack.readings.empty());
}

TEST_F(ListingTest, EachReadingAloneAndWalksBroughtBackByLookUps) {
  std::set<std::string> rs;
  qiro_test::DicLayout lay;
  auto d = MakeLong("a.dic", 13, rs, lay);
  ASSERT_GT(lay.blocks.size(), 20u);
  // The walk of one reading, of one that is missing (a neighbour or a prefix of
  // readings), and of a block's first and last: the reading alone, if any,
  // progress 0 until the end's 100.
  std::set<std::string> keys;
  for (const std::string& r : rs) keys.insert({r, r.substr(0, r.size() - 1), r + "\xB1"});
  for (const auto& b : lay.blocks) keys.insert({b.readings.front(), b.readings.back()});
  for (const std::string& k : keys) {
    for (bool backward : {false, true}) {
      const Listing l = List(*d, k, k, backward ? k : "", backward);
      ASSERT_EQ(1, l.result) << k;
      ASSERT_EQ(Between(rs, k, k), l.readings) << k;
      std::vector<uint32_t> progress(l.progress.size(), 0);
      progress.back() = 100;
      ASSERT_EQ(progress, l.progress) << k;
    }
  }
  // A look-up elsewhere between the walk's steps loads other blocks: the walk
  // still goes on after the reading it delivered last, in either direction.
  const std::vector<std::string> sorted(rs.begin(), rs.end());
  size_t n = 0;
  auto lookUp = [&] { ASSERT_EQ(1, d->SearchKey(U(sorted[(n++ * 37) % sorted.size()]), 1)); };
  EXPECT_EQ(sorted, List(*d, "\x21", "\xFE", "", false, lookUp).readings);
  EXPECT_EQ(std::vector<std::string>(sorted.rbegin(), sorted.rend()),
            List(*d, "\x21", "\xFE", "\xFE", true, lookUp).readings);
}

// A backward step into the previous block must reach readings that continue
// with bytes above 0xDD after the next block's first reading minus one.
TEST_F(ListingTest, BackwardStepKeepsReadingsWithHighBytes) {
  const std::set<std::string> rs = {"\xB1\xB1", "\xB1\xB1\xDE\xDF", "\xB1\xB1\xE0", "\xB1\xB1\xE4\xE4",
                                    "\xB1\xB2", "\xB1\xB2\xB1",     "\xB1\xB3"};
  qiro_test::DicLayout lay;
  auto d = Make("h.dic", rs, 4, &lay);
  ASSERT_EQ(2u, lay.blocks.size());
  ASSERT_EQ("\xB1\xB2", lay.blocks[1].firstKey);

  // The key the step used to take: the last code lowered by one, then 0xDD up to
  // 32 codes. Three readings of the previous block sort above it and were skipped.
  std::string oldKey = "\xB1\xB1" + std::string(30, '\xDD');
  EXPECT_GT(std::string("\xB1\xB1\xDE\xDF"), oldKey);
  EXPECT_GT(std::string("\xB1\xB1\xE0"), oldKey);
  EXPECT_GT(std::string("\xB1\xB1\xE4\xE4"), oldKey);
  ASSERT_EQ(1, d->ReadBlock(d->GetBlock(), 0, 1));
  uint8_t key[40] = {};
  std::copy(oldKey.begin(), oldKey.end(), key);
  ASSERT_EQ(1, d->GetBlock().GetListWord(key, d->GetRecord(), d->GetCode(), 1, 1));
  EXPECT_EQ(std::string("\xB1\xB1"), std::string(reinterpret_cast<char*>(key)));

  // Now the step's key lies above every reading of the previous block.
  uint8_t made[40] = "\xB1\xB2";
  CDicFile::MakeLastYomi(made);
  EXPECT_EQ(32u, std::string(reinterpret_cast<char*>(made)).size());
  for (const std::string& r : lay.blocks[0].readings) EXPECT_LT(r, std::string(reinterpret_cast<char*>(made)));
  std::vector<std::string> back = List(*d, "\x21", "\xFE", "\xFE", true).readings;
  EXPECT_EQ(std::vector<std::string>(rs.rbegin(), rs.rend()), back);
}

TEST(LastYomi, TheLargestReadingBelowTheKey) {
  // A last code of 1 leaves the bare prefix: anything longer sorts above the key.
  const struct {
    std::string key, below;
  } cases[] = {
      {"\xB1\xB2", "\xB1\xB1" + std::string(30, '\xE4')},
      {"\x5F\x01", "\x5F"},
      {"\x01", ""},
      {"\xB1\xB1\x21", "\xB1\xB1\x20" + std::string(29, '\xE4')},
  };
  for (const auto& c : cases) {
    uint8_t made[40] = {};
    std::copy(c.key.begin(), c.key.end(), made);
    CDicFile::MakeLastYomi(made);
    EXPECT_EQ(c.below, std::string(reinterpret_cast<char*>(made))) << c.key;
    EXPECT_LT(std::string(reinterpret_cast<char*>(made)), c.key);
  }
}

TEST_F(ListingTest, AfterDeletions) {
  std::set<std::string> rs;
  for (const std::string& r : Readings(400, kListKana, 7, 21)) rs.insert("\xB2" + r);
  qiro_test::DicLayout lay;
  {
    auto d = Make("d.dic", rs, 25, &lay);
    d->DicClose();
  }
  // Remove every third reading, and every reading of block 3, from the file.
  std::set<std::string> gone;
  size_t i = 0;
  for (const std::string& r : rs)
    if (i++ % 3 == 0) gone.insert(r);
  for (const std::string& r : lay.blocks[3].readings) gone.insert(r);
  {
    auto d = NewDic("d.dic", kAccessReadWrite);
    ASSERT_EQ(1, d->DicOpen());
    for (const std::string& r : gone) {
      ASSERT_EQ(1, d->ReadBlock(U(r), 1));
      CDicRecord rec;
      rec.SetKey(U(r));
      ASSERT_EQ(1, d->GetBlock().DeleteRecord(rec, d->GetCode()));
      tagBLOCKTBL e;
      ASSERT_EQ(1, d->GetBlockInfo().GetBlockInfo(d->GetBlock().GetBlockNo(), &e));
      ASSERT_EQ(1, d->GetBlock().Save(d->Bytes(), e, 1));
    }
    d->DicClose();
  }
  std::set<std::string> left;
  for (const std::string& r : rs)
    if (!gone.count(r)) left.insert(r);
  auto d = NewDic("d.dic");
  ASSERT_EQ(1, d->DicOpen());
  EXPECT_EQ(std::vector<std::string>(left.begin(), left.end()), List(*d, "\x21", "\xFE", "", false).readings);
  EXPECT_EQ(std::vector<std::string>(left.rbegin(), left.rend()), List(*d, "\x21", "\xFE", "\xFE", true).readings);
  for (const std::string& r : gone) EXPECT_EQ(0, d->SearchKey(U(r), 0));
  for (const std::string& r : left) ASSERT_EQ(1, d->SearchKey(U(r), 0));
}

TEST_F(ListingTest, ListImageFilters) {
  auto d = Make("f.dic", {"\xB1", "\xB2"}, 10);
  ASSERT_EQ(1, d->GetCont(U("\xB1"), *std::make_unique<int>(0), 1));
  uint8_t mask[kHinsiMaskSize] = {};
  uint32_t flags = 7, count = 9;
  int st = 0;
  // Part of speech 1 not selected: nothing listed.
  ASSERT_EQ(1, d->MakeListImage(mask, flags, &count, PlainMode(), st));
  EXPECT_EQ(0u, count);
  mask[0] = 1;
  ASSERT_EQ(1, d->MakeListImage(mask, flags, &count, PlainMode(), st));
  EXPECT_EQ(1u, count);
  // Kind bits without the word's kind; only words with a user comment; only with categories.
  for (uint32_t f : {0u, 7u | kListUserCmntOnly, 7u | kListCategory}) {
    flags = f;
    ASSERT_EQ(1, d->MakeListImage(mask, flags, &count, PlainMode(), st));
    EXPECT_EQ(0u, count) << f;
  }
  uint8_t yomi[40];
  char16_t h[70];
  tagTANGO t{yomi, h, 0, 0};
  uint32_t fl = 0;
  d->GetListTango(&t, nullptr, fl, st);
  EXPECT_EQ(kListExhausted, st);
  EXPECT_EQ(0, d->MakeListImage(nullptr, flags, &count, PlainMode(), st));
}

// Under a notation mode that unifies widths, an entry that matches a deleted
// earlier one is left out of both list images.
TEST_F(ListingTest, UnifiedTwinOfADeletedEntryIsLeftOutOfBothImages) {
  auto d = Make("w.dic", {"\xB1"}, 10);
  int st = 0;
  ASSERT_EQ(1, d->GetCont(U("\xB1"), st, 1));
  CDicContEdit& c = d->GetRecord().Cont();
  ASSERT_EQ(1, c.Init());
  const std::vector<std::vector<uint8_t>> entries = {
      {0x02, 0xFF, 0x21, 0x00, 0x01, 0x80, 0x00},        // full-width A
      {0x02, 0x00, 0x41, 0x00, 0x01, 0x90, 0x00, 0x08},  // A, subject to width unification
  };
  for (const auto& bytes : entries) {
    CTangoInfoEdit e;
    uint16_t used = 0;
    ASSERT_EQ(1, e.SetTangoData(bytes.data(), uint16_t(bytes.size()), used));
    ASSERT_EQ(1, c.SetTangoInfo(e));
  }
  ASSERT_EQ(1, c.SetLineupInfo(0, 0));
  ASSERT_EQ(1, c.SetLineupInfo(1, 0));
  uint8_t buf[256];
  uint16_t len = 0;
  ASSERT_EQ(1, c.GetContData(buf, len));
  buf[len - 2] |= 0x80;  // the last line-up code, entry 0's: deleted
  uint16_t used = 0;
  ASSERT_EQ(1, c.SetContData(buf, used, len));
  ASSERT_TRUE(c.IsDeleted(0));
  ASSERT_FALSE(c.IsDeleted(1));

  uint8_t mask[kHinsiMaskSize];
  std::memset(mask, 1, sizeof mask);
  tagHYOKIMODE unify = PlainMode();
  unify.unify = 1;
  unify.unifySwitches = 0x04;  // letters to full width
  unify.unifyKindMask = 2;
  const tagHYOKIMODE plain = PlainMode();
  for (int learn = 0; learn < 2; ++learn) {
    for (const tagHYOKIMODE* m : std::initializer_list<const tagHYOKIMODE*>{&unify, &plain}) {
      uint32_t flags = 7, count = 9;
      ASSERT_EQ(1, learn ? d->MakeListImageIncludingLearnWord(mask, flags, &count, *m, st)
                         : d->MakeListImage(mask, flags, &count, *m, st));
      EXPECT_EQ(m == &unify ? 0u : 1u, count) << "learn " << learn << " unify " << (m == &unify);
    }
  }
}

// A learning dictionary as a host makes it (the initial block index, a word on
// each reading of the forward-match fuzz target's seed), then one byte of its
// block index changed. The first key byte of block 358 from 0xB4 to 0x2D puts
// that key below block 357's: no writer makes such an index, and a search of
// it sends readings to a block other than the one that holds them, so it is
// refused at open. The layouts that resemble it open, and each reading is
// found alike on a fresh object and after listings of other keys. A key that
// repeats its predecessor's (older writers could leave one) is looked up the
// same way whatever was asked before; a listing across the two blocks stops
// there as damage, since the second block's key does not lie beyond the
// readings of the first.
TEST_F(ListingTest, LearningIndexWithAKeyChanged) {
  const std::string kana = "\xB1\xB2\xB3\xB6\xB7\xCA\xCB\xDD\xDE\xE0\xE4";
  std::set<std::string> rs;
  for (size_t i = 0; i < 60; ++i) {
    std::string r(1, kana[i % 9]);
    for (size_t k = i / 9; k; k /= 11) r += kana[k % 11];
    if (r[0] != '\xDE') rs.insert(r);  // no reading starts with the voicing mark
  }
  {
    auto d = OpenNew<CDicFileUserFwdMatch>("learn.dar");
    for (std::string r : rs) {
      std::u16string w;
      for (unsigned char c : r) w.push_back(char16_t(0x3000 + c));
      tagTANGO t{reinterpret_cast<uint8_t*>(r.data()), w.data(), 1, 1};
      ASSERT_EQ(1, d->AppendWord(&t, PlainMode(), nullptr, 1)) << ToHex(U(r), r.size());
    }
    d->DicClose();
  }
  const std::vector<uint8_t> written = Bytes("learn.dar");
  const uint32_t index = GetBE32(&written[kDicHeaderOffset + 128 + 8 * TBL_BLOCKINFO]);
  auto key = [index](std::vector<uint8_t>& b, uint32_t no) { return &b[index + kBlockEntrySize * no]; };
  ASSERT_EQ(0xB4, written[index + kBlockEntrySize * 358]);
  enum { kRefused, kSound, kRepeated };
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> patch;
    int expect;
  } rows[] = {
      {"as written", [](auto&) {}, kSound},
      {"bytes behind key 358's end", [&](auto& b) { std::memset(key(b, 358) + 3, 0x01, 13); }, kSound},
      {"key 358 lowered, still above key 357", [&](auto& b) { key(b, 358)[0] = 0xB3, key(b, 358)[1] = 0xF0; }, kSound},
      {"key 358 repeats key 357", [&](auto& b) { std::memcpy(key(b, 358), key(b, 357), kBlockKeySize); }, kRepeated},
      {"key 358 below key 357", [&](auto& b) { key(b, 358)[0] = 0x2D; }, kRefused},
  };
  const std::string high(31, '\xFE');
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> b = written;
    row.patch(b);
    Write("changed.dar", b);
    auto d = Obj<CDicFileUserFwdMatch>("changed.dar", kAccessRead);
    dSetLastError(0);
    if (row.expect == kRefused) {
      EXPECT_EQ(0, d->DicOpen());
      EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
      EXPECT_FALSE(d->IsOpen());
      continue;
    }
    ASSERT_EQ(1, d->DicOpen());
    for (const std::string& r : rs) {
      auto fresh = Obj<CDicFileUserFwdMatch>("changed.dar", kAccessRead);
      ASSERT_EQ(1, fresh->DicOpen());
      EXPECT_EQ(1, fresh->SearchKey(U(r), 1)) << ToHex(U(r), r.size());
    }
    for (const std::string& r : rs) {
      const std::string first = r.substr(0, 1);
      dSetLastError(0);
      const Listing l = List(*d, first, first + high, "", false);
      if (row.expect == kSound || l.result) {
        EXPECT_EQ(1, l.result);
        EXPECT_EQ(Between(rs, first, first + high), l.readings);
      } else {
        EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
      }
      EXPECT_EQ(1, d->SearchKey(U(r), 1)) << ToHex(U(r), r.size());
    }
    if (row.expect == kSound) {
      EXPECT_EQ(std::vector<std::string>(rs.begin(), rs.end()), List(*d, "\x21", high + "\xFE", "", false).readings);
    }
  }
}

// Readings that lie in a block before the one the search sends them to (the
// next block's key at or below them, as the split of older writers could leave
// it, keys still in order): a look-up, a contents query and a part-of-speech
// query each answer as on a fresh object, whatever record a listing left held
// (a listing up to a reading holds the reading after it).
TEST_F(ListingTest, LookupsAfterAListingAsOnAFreshObject) {
  std::set<std::string> rs;
  qiro_test::DicLayout lay;
  for (const std::string& r : Readings(120, kListKana, 6, 3)) rs.insert("\xB3" + r);
  Make("in-order.dic", rs, 20, &lay).reset();
  ASSERT_GE(lay.blocks.size(), 3u);
  const std::vector<std::string>& left = lay.blocks[1].readings;
  ASSERT_GE(left.size(), 4u);
  // Block 2's key: a reading in the middle of block 1.
  const std::string middle = left[left.size() / 2];
  ASSERT_LE(middle.size(), size_t(kBlockKeySize));
  std::vector<uint8_t> b = Bytes("in-order.dic");
  uint8_t* key2 = &b[lay.tableOffset[14] + kBlockEntrySize * 2];
  std::memset(key2, 0, kBlockKeySize);
  std::memcpy(key2, middle.data(), middle.size());
  Write("left.dic", b);
  // The three answers for reading r, each asked of the object that `ask` readies.
  auto answers = [](const std::string& r, const std::function<CDicFile&()>& ask) {
    int cont = 9, hinsi = 9;
    uint8_t hinOr[64];
    uint32_t count = 0;
    EXPECT_EQ(1, ask().GetCont(U(r), cont, 0));
    EXPECT_EQ(1, ask().GetHinsi(U(r), hinOr, count, hinsi));
    return std::tuple<int, int, int>(ask().SearchKey(U(r), 1), cont, hinsi);
  };
  std::unique_ptr<CDicFile> fresh;
  auto freshObject = [&]() -> CDicFile& {
    fresh = NewDic("left.dic");
    EXPECT_EQ(1, fresh->DicOpen());
    return *fresh;
  };
  auto d = NewDic("left.dic");
  ASSERT_EQ(1, d->DicOpen());
  for (size_t i = 0; i + 1 < left.size(); ++i) {
    auto listed = [&]() -> CDicFile& {
      List(*d, left.front(), left[i], "", false);
      return *d;
    };
    for (const std::string& r : {left[i], left[i + 1]})
      EXPECT_EQ(answers(r, freshObject), answers(r, listed)) << "after a listing up to " << ToHex(U(left[i]), left[i].size());
  }
}

}  // namespace
}  // namespace qiro_test
