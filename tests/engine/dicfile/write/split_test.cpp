// Mass registration that forces block splits: every word is found, the block
// index stays whole, and a fresh process finds everything again.
#include <algorithm>

#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

#if UINTPTR_MAX == 0xFFFFFFFFu
constexpr size_t kScale = 2;  // the 32-bit run is emulated: fewer words, still many splits
#else
constexpr size_t kScale = 1;
#endif

class SplitTest : public WriteTest {
 protected:
  // Words with long written forms, so that blocks fill after a few hundred.
  static std::vector<Word> WordsFor(const std::set<std::string>& readings, size_t perReading = 1) {
    std::vector<Word> v;
    for (const std::string& r : readings)
      for (size_t k = 0; k < perReading; ++k) {
        std::u16string w = HyokiOf(r, char16_t(k));
        while (w.size() < 24) w += char16_t(0x5000 + w.size() + k);
        v.push_back(Word{r, w, 1, 1});
      }
    return v;
  }

  // Registers every word; the ones refused are returned with their error.
  std::vector<std::pair<size_t, uint32_t>> Register(CDicFile& d, const std::vector<Word>& words) {
    std::vector<std::pair<size_t, uint32_t>> refused;
    for (size_t i = 0; i < words.size(); ++i) {
      Word t(words[i]);
      if (!d.AppendWord(t.get(), mode_, nullptr, 0)) refused.push_back({i, dGetLastError()});
    }
    return refused;
  }

  static size_t Missing(CDicFile& d, const std::vector<Word>& words) {
    size_t n = 0;
    for (const Word& w : words) n += Has(d, w) ? 0 : 1;
    return n;
  }

  // Opens the file in a child process with a fresh object and counts the words it misses.
  int MissingInFreshProcess(const std::string& name, const std::vector<Word>& words) {
    int r = InChild([&] {
      auto d = Obj<CDicFileUser>(name, kAccessRead);
      if (!d->DicOpen()) return 101;
      return int(std::min<size_t>(Missing(*d, words), 100));
    });
    return r < 0 ? 102 : r;
  }

  void CheckWhole(CDicFileUser& d, const std::string& name, const std::vector<Word>& words) {
    std::set<std::string> want;
    for (const Word& w : words) want.insert(w.yomi);
    EXPECT_EQ(0u, Missing(d, words));
    const std::vector<std::string> listed = CheckBlocks(d, uint32_t(Bytes(name).size()));
    EXPECT_EQ(std::vector<std::string>(want.begin(), want.end()), listed);
    // The file is shared with the child only once this process has let it go.
    ASSERT_EQ(1, d.DicClose());
    EXPECT_EQ(0, MissingInFreshProcess(name, words));
    ASSERT_EQ(1, d.DicOpen());
  }

  tagHYOKIMODE mode_ = PlainMode();
};

TEST_F(SplitTest, ManyReadingsInOneBlock) {
  auto d = OpenNew<CDicFileUser>("u.dic");
  const uint32_t blocks0 = d->GetBlockKosu();
  // Readings that all fall in one block of the initial index.
  const std::vector<Word> words = WordsFor(Readings(2400 / kScale, kKana, 10, 3, "\xB6\xB6"));
  ASSERT_TRUE(Register(*d, words).empty());
  EXPECT_GT(d->GetBlockKosu(), blocks0 + 4 / kScale);
  CheckWhole(*d, "u.dic", words);
  ASSERT_EQ(1, d->DicClose());
  // Every word again through a new object, and a listing of all of them in order.
  auto e = Obj<CDicFileUser>("u.dic", kAccessRead);
  ASSERT_EQ(1, e->DicOpen());
  EXPECT_EQ(0u, Missing(*e, words));
}

TEST_F(SplitTest, ReadingsSharingLongPrefixStayTogether) {
  auto d = OpenNew<CDicFileUser>("u.dic");
  const std::string prefix(17, '\xB1');
  // Words around the shared prefix split freely; those under it cannot be
  // split apart, so one block takes what it can and then refuses with 12.
  std::vector<Word> words = WordsFor(Readings(600 / kScale, kKana, 8, 5, "\xB1\xB1\xB1"));
  std::vector<Word> shared = WordsFor(Readings(400, kKana, 10, 6, prefix));
  std::vector<Word> all = words;
  all.insert(all.end(), shared.begin(), shared.end());
  std::mt19937 rng(9);
  std::shuffle(all.begin(), all.end(), rng);
  auto refused = Register(*d, all);
  std::vector<Word> kept;
  std::set<size_t> out;
  for (auto& r : refused) {
    EXPECT_EQ(uint32_t(DERR_BLOCKWRITE), r.second);
    EXPECT_EQ(0, all[r.first].yomi.compare(0, 16, prefix, 0, 16)) << "only shared-prefix words may be refused";
    out.insert(r.first);
  }
  EXPECT_FALSE(refused.empty());
  for (size_t i = 0; i < all.size(); ++i)
    if (!out.count(i)) kept.push_back(all[i]);
  CheckWhole(*d, "u.dic", kept);
  // No block boundary falls inside the shared prefix.
  const CBlockInfo& bi = d->GetBlockInfo();
  for (uint32_t b = 0; b < bi.GetBlockKosu(); ++b)
    EXPECT_NE(0, std::memcmp(bi.GetEntries()[b].byKey, prefix.data(), 16)) << b;
}

TEST_F(SplitTest, BlockLimitFreesUnusedBlocks) {
  // A user file whose block limit lies a few blocks above its initial index:
  // splits beyond it take blocks that hold no record.
  ASSERT_EQ(1, MakeNew<CDicFileUser>("u.dic"));
  auto d = Obj<CDicFileUser>("u.dic");
  ASSERT_EQ(1, d->DicOpen());
  const uint32_t blocks0 = d->GetBlockKosu();
  ASSERT_EQ(1, d->DicClose());
  std::vector<uint8_t> b = Bytes("u.dic");
  const uint32_t limit = blocks0 + 2;
  b[768 + 16] = uint8_t(limit >> 8);
  b[768 + 17] = uint8_t(limit);
  ASSERT_TRUE(qiro_test::WriteFile(Path("u.dic"), std::string(b.begin(), b.end())));
  d = Obj<CDicFileUser>("u.dic");
  ASSERT_EQ(1, d->DicOpen());
  const std::vector<Word> words = WordsFor(Readings(1600 / kScale, kKana, 10, 11, "\xB6\xB6"));
  ASSERT_TRUE(Register(*d, words).empty());
  EXPECT_EQ(limit, d->GetBlockKosu());
  CheckWhole(*d, "u.dic", words);

  // A system file held to 2 blocks: once both are full, registration stops with 12.
  ASSERT_EQ(1, MakeNew<CDicFile>("s.dic"));
  b = Bytes("s.dic");
  b[768 + 16] = 0;
  b[768 + 17] = 2;
  ASSERT_TRUE(qiro_test::WriteFile(Path("s.dic"), std::string(b.begin(), b.end())));
  auto s = Obj<CDicFile>("s.dic");
  ASSERT_EQ(1, s->DicOpen());
  const std::vector<Word> many = WordsFor(Readings(1200, kKana, 10, 12, "\xB3"));
  auto refused = Register(*s, many);
  ASSERT_FALSE(refused.empty()) << s->GetBlockKosu();
  EXPECT_EQ(2u, s->GetBlockKosu());
  std::vector<Word> kept;
  size_t r = 0;
  for (size_t i = 0; i < many.size(); ++i) {
    if (r < refused.size() && refused[r].first == i) {
      EXPECT_EQ(uint32_t(DERR_BLOCKWRITE), refused[r++].second);
      continue;
    }
    kept.push_back(many[i]);
  }
  EXPECT_EQ(0u, Missing(*s, kept));
  CheckBlocks(*s, uint32_t(Bytes("s.dic").size()));
}

TEST_F(SplitTest, MaintenanceWalksSplitCrowdedBlocksAndCutTheFile) {
  auto d = OpenNew<CDicFileUser>("u.dic");
  const std::vector<Word> words = WordsFor(Readings(1600 / kScale, kKana, 10, 21, "\xB6\xB6"));
  ASSERT_TRUE(Register(*d, words).empty());
  // The walks write no record: they leave the header's update flag (byte 90) as it was.
  ASSERT_EQ(1, d->DicClose());
  std::vector<uint8_t> b = Bytes("u.dic");
  ASSERT_EQ(1, b[768 + 91]);
  b[768 + 91] = 0;
  ASSERT_TRUE(qiro_test::WriteFile(Path("u.dic"), std::string(b.begin(), b.end())));
  d = Obj<CDicFileUser>("u.dic");
  ASSERT_EQ(1, d->DicOpen());
  // Splitting every crowded block, step by step.
  uint32_t next = 0, percent = 0;
  int more = 1;
  for (int steps = 0; more && steps < 5000; ++steps) {
    const uint32_t from = next;
    ASSERT_EQ(1, d->ExtendBlock(from, &next, &percent, more));
    EXPECT_LE(percent, 100u);
  }
  EXPECT_EQ(0, more);
  EXPECT_EQ(100u, percent);
  const CBlockInfo& bi = d->GetBlockInfo();
  for (uint32_t b = 0; b < bi.GetBlockKosu(); ++b) {
    EXPECT_LE(bi.GetEntries()[b].wTailSize, 10240u) << b;
    EXPECT_LE(bi.GetEntries()[b].wBtLinkSize, 5120u) << b;
  }
  CheckWhole(*d, "u.dic", words);
  // Compacting every block in file order; the last step cuts the file.
  more = 1;
  next = kNoBlock;
  for (int steps = 0; more && steps < 5000; ++steps) ASSERT_EQ(1, d->GabCollect(next, &next, more));
  EXPECT_EQ(0, more);
  EXPECT_EQ(Bytes("u.dic").size(), size_t(d->GetBlockInfo().GetEndAddress()));
  CheckWhole(*d, "u.dic", words);
  EXPECT_EQ(0u, d->GetUpdateFlag());
  EXPECT_EQ(0, Bytes("u.dic")[768 + 91]);
}

// Conversion-style appends of large records, in reading order, until the file
// holds the most blocks the format allows. Every record holds the same 40 long
// written forms, encoded once: the appends and the block splits are what the
// test is about, and it runs in the emulated 32-bit build too.
TEST_F(SplitTest, BlockIndexFillsToItsLimit) {
  auto d = OpenNew<CDicFile>("s.dic");
  std::vector<std::u16string> forms;
  std::vector<CTangoInfoEdit> entries(40);
  for (size_t k = 0; k < entries.size(); ++k) {
    forms.push_back(std::u16string(64, char16_t(0x4E00 + k)));
    forms.back()[0] = char16_t(0x5000 + k);
    Word t(std::string("\xB1"), forms.back());
    ASSERT_EQ(1, entries[k].SetTangoInfo(t.get()));
  }
  std::vector<std::string> readings;  // of the records the file took, in order
  uint32_t refusedWith = 0;
  for (unsigned char c1 = 0xB1; c1 <= 0xDD && !refusedWith; ++c1)
    for (unsigned char c2 = 0xB1; c2 <= 0xDD && !refusedWith; ++c2)
      for (unsigned char c3 = 0xB1; c3 <= 0xB4 && !refusedWith; ++c3) {
        const std::string r = {char(c1), char(c2), char(c3)};
        CDicRecord rec;
        ASSERT_EQ(1, rec.SetKey(U(r)));
        for (const CTangoInfoEdit& e : entries) ASSERT_EQ(1, rec.SetTangoInfo(e));
        if (!d->AppendRecord(rec)) {
          refusedWith = dGetLastError();
          break;
        }
        readings.push_back(r);
      }
  EXPECT_EQ(uint32_t(DERR_BLOCKWRITE), refusedWith);
  EXPECT_EQ(2048u, d->GetBlockKosu());
  EXPECT_EQ(readings, CheckBlocks(*d, uint32_t(Bytes("s.dic").size())));
  // A sample of the words, different ones in this object and in a fresh one.
  auto missing = [&](CDicFile& f, size_t from) {
    size_t n = 0;
    for (size_t i = from; i < readings.size() * forms.size(); i += 7)
      n += Has(f, Word(readings[i / forms.size()], forms[i % forms.size()])) ? 0 : 1;
    return n;
  };
  EXPECT_EQ(0u, missing(*d, 0));
  ASSERT_EQ(1, d->DicClose());
  auto e = Obj<CDicFile>("s.dic", kAccessRead);
  ASSERT_EQ(1, e->DicOpen());
  EXPECT_EQ(2048u, e->GetBlockKosu());
  EXPECT_EQ(0u, missing(*e, 3));
}

}  // namespace
}  // namespace qiro_test
