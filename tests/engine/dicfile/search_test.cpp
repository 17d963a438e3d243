// Search by reading over generated dictionaries with many blocks.
#include <sys/types.h>
#include <unistd.h>

#include "port/dicerr.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

// Alphabet of the generated readings. 0xE4 is its highest byte, so the 32-byte reading of 0xE4
// sorts after all others in the set.
const std::string kSearchKana = "\xB1\xB2\xB3\xB4\xB5\xB6\xC0\xC1\xDD\xDE\xDF\xE0\xE4";

// Maps each byte to its own character, so different readings give different words and a matching
// word proves that the right record was found: B1 B2 becomes U+30B1 U+30B2. The loop variable is
// unsigned because a negative char would land below 0x3000.
std::u16string WordOf(const std::string& r) {
  std::u16string w;
  for (unsigned char c : r) w.push_back(char16_t(0x3000 + c));
  return w;
}

// Builds a dictionary from a set of readings and hands it back open. std::set keeps the readings
// in unsigned byte order and without duplicates, and its count() tells the tests which readings
// must be missed.
class SearchTest : public FilesTest {
 protected:
  // Readings start with a plain kana byte; some share 20 bytes, some are 32 long.
  std::set<std::string> Readings(size_t n, unsigned seed) {
    std::set<std::string> rs;
    // The added 0xB3 gives all these readings the same first byte, so the search has to tell
    // blocks apart by later bytes.
    for (const std::string& r : qiro_test::Readings(n, kSearchKana, 10, seed)) rs.insert("\xB3" + r);
    const std::string common(20, '\xB4');
    // Lengths run from 20 + 1 = 21 to 20 + 12 = 32 bytes, each reading a prefix of the next, so
    // only the length tells neighbours apart.
    for (int i = 0; i < 12; ++i) rs.insert(common + std::string(1 + i, '\xB1'));
    rs.insert(std::string(32, '\xE4'));
    rs.insert("\xB1");
    rs.insert("\xB2\xB1");
    return rs;
  }
  // Uses EXPECT because a function that returns a value cannot use ASSERT. A failed build or open
  // is therefore reported, but the caller still gets the object.
  std::unique_ptr<CDicFile> Open(const std::string& name, const std::set<std::string>& rs,
                                 qiro_test::DicBuildOptions opt = {}, qiro_test::DicLayout* lay = nullptr) {
    EXPECT_TRUE(qiro_test::BuildDictionary(mng_.get(), Path(name), Records(rs), opt, lay));
    auto d = NewDic(name);
    EXPECT_EQ(1, d->DicOpen());
    return d;
  }
};

TEST_F(SearchTest, EveryReadingIsFoundAndNoOther) {
  const std::set<std::string> rs = Readings(500, 11);
  qiro_test::DicBuildOptions opt;
  opt.perBlock = 25;
  qiro_test::DicLayout lay;
  auto d = Open("s.dic", rs, opt, &lay);
  // Guards the premise: with 25 readings to a block, about 500 readings must spread over many
  // blocks, or the search between blocks would hardly be tried.
  ASSERT_GT(lay.blocks.size(), 15u);
  for (const std::string& r : rs) {
    SCOPED_TRACE(r.size());
    ASSERT_EQ(1, d->SearchKey(U(r), 0));
    // The return value says whether the call worked, status whether the reading was found.
    // Starting at -9 shows up a status that was never written.
    int status = -9;
    ASSERT_EQ(1, d->GetCont(U(r), status, 1));
    ASSERT_EQ(1, status);
    ASSERT_EQ(1u, d->GetRecord().Cont().GetCount());
    EXPECT_EQ(WordOf(r), d->GetRecord().Cont().GetTango(0)->GetStoredHyoki());
    uint8_t hin[5];
    // Starts at 9, so the expected 1 has to come from the call.
    uint32_t count = 9;
    ASSERT_EQ(1, d->GetHinsi(U(r), hin, count, status));
    EXPECT_EQ(1, status);
    EXPECT_EQ(1u, count);
  }
  // Readings that are not there, including prefixes and extensions of ones that are.
  std::set<std::string> others;
  for (const std::string& r : Readings(300, 12))
    if (!rs.count(r)) others.insert(r);
  for (const std::string& r : rs) {
    // The size checks keep out the empty reading and anything over 32 bytes. The 21-byte reading,
    // for one, gives its 20-byte common part, which is not in the file.
    if (r.size() > 1 && !rs.count(r.substr(0, r.size() - 1))) others.insert(r.substr(0, r.size() - 1));
    if (r.size() < 32 && !rs.count(r + "\xB1")) others.insert(r + "\xB1");
  }
  for (const std::string& r : others) {
    ASSERT_EQ(0, d->SearchKey(U(r), 1));
    int status = -9;
    // A miss is a successful call: it returns 1 and reports the absence through status 0.
    ASSERT_EQ(1, d->GetCont(U(r), status, 0));
    EXPECT_EQ(0, status);
    uint8_t hin[5];
    uint32_t count = 0;
    ASSERT_EQ(1, d->GetHinsi(U(r), hin, count, status));
    EXPECT_EQ(0, status);
  }
}

TEST_F(SearchTest, ShortReadingsFromTheIndexTablesAndBeforeTheFirstBlock) {
  const std::set<std::string> rs = {"\xB1", "\xB1\xB2", "\xB2\xB3\xB4", "\xC1"};
  qiro_test::DicBuildOptions opt;
  opt.ichion = opt.nion = true;
  auto d = Open("i.dic", rs, opt);
  uint8_t hin[5];
  uint32_t count = 0;
  int status = 0;
  // One and two codes: answered by the index tables, no block is read.
  for (const char* r : {"\xB1", "\xB1\xB2"}) {
    ASSERT_EQ(1, d->GetHinsi(U(r), hin, count, status)) << r;
    EXPECT_EQ(1, status);
    // Holds only while this object has read no block, so these look-ups must come before the
    // three-byte one, which loads block 0.
    EXPECT_EQ(kNoBlock, d->GetBlock().GetBlockNo());
  }
  ASSERT_EQ(1, d->GetHinsi(U("\xB2\xB3\xB4"), hin, count, status));
  EXPECT_EQ(1, status);
  EXPECT_EQ(0u, d->GetBlock().GetBlockNo());

  // Without the two-sound entry the block answers.
  auto e = Open("j.dic", rs);
  ASSERT_EQ(1, e->GetHinsi(U("\xB1\xB2"), hin, count, status));
  EXPECT_EQ(1, status);
  EXPECT_EQ(0u, e->GetBlock().GetBlockNo());
  // Before the first block: not found, no failure.
  for (const char* r : {"\xA6", "\x21", "\xB0\xE4"}) {
    // All three sort before 0xB1, the lowest first byte in the file; B0 E4 is decided by its first
    // byte, whatever follows.
    EXPECT_EQ(0, e->SearchKey(U(r), 1)) << r;
    ASSERT_EQ(1, e->GetCont(U(r), status, 1));
    EXPECT_EQ(0, status);
    ASSERT_EQ(1, e->GetHinsi(U(r), hin, count, status));
    EXPECT_EQ(0, status);
  }
}

TEST_F(SearchTest, SearchWord) {
  auto d = Open("w.dic", {"\xB1\xB2", "\xB3"});
  uint8_t yomi[] = "\xB1\xB2";
  std::u16string w = WordOf("\xB1\xB2");
  tagTANGO t{yomi, w.data(), 0xFFFFFFFFu, 7};
  uint8_t found[70] = {};
  uint32_t n = 0;
  int status = -9;
  // A record found without its contents is not taken for one that has them.
  ASSERT_EQ(1, d->SearchKey(yomi, 0));
  ASSERT_EQ(1, d->SearchWord(&t, found, &n, 0, PlainMode(), status));
  EXPECT_EQ(0, status);
  ASSERT_EQ(1, d->SearchKey(U("\xB3"), 0));
  ASSERT_EQ(1, d->GetCont(U("\xB3"), status, 0));
  EXPECT_EQ(1, status);
  EXPECT_EQ(1u, d->GetRecord().Cont().GetCount());
  // These are still the results of the SearchWord call above; the look-ups in between do not get
  // these buffers.
  EXPECT_EQ(1, found[0]);
  EXPECT_EQ(1u, n);
  uint8_t none[] = "\xB1\xB3";
  t.yomi = none;
  ASSERT_EQ(1, d->SearchWord(&t, found, &n, 0, PlainMode(), status));
  // SearchWord reports a reading that is absent with status 5, where GetCont and GetHinsi give 0;
  // the call itself still returns 1.
  EXPECT_EQ(5, status);
}

TEST_F(SearchTest, ReadErrorsAreNotReportedAsNotFound) {
  const std::set<std::string> rs = Readings(200, 3);
  qiro_test::DicBuildOptions opt;
  opt.perBlock = 20;
  qiro_test::DicLayout lay;
  auto d = Open("e.dic", rs, opt, &lay);
  // The blocks vanish from under the open file.
  ASSERT_EQ(0, truncate(Path("e.dic").c_str(), lay.blockArea + 4));
  // A reading of the last block lies well past the cut and is known to be in the dictionary, so
  // "not found" would be a wrong answer.
  const std::string r = lay.blocks.back().readings.front();
  EXPECT_EQ(-1, d->SearchKey(U(r), 0));
  int status = -9;
  // Status is 0 here just as for a miss; only the return value, 0 instead of 1, tells the failure
  // apart. SearchKey and SearchWord use -1 for it.
  EXPECT_EQ(0, d->GetCont(U(r), status, 1));
  EXPECT_EQ(0, status);
  uint8_t hin[5];
  uint32_t count = 0;
  EXPECT_EQ(0, d->GetHinsi(U(r), hin, count, status));
  uint8_t found[70] = {};
  uint32_t n = 0;
  std::u16string w = WordOf(r);
  // tagTANGO takes a mutable pointer and r is const, so the reading is copied; y must outlive t.
  std::string y = r;
  tagTANGO t{reinterpret_cast<uint8_t*>(y.data()), w.data(), 0xFFFFFFFFu, 7};
  EXPECT_EQ(-1, d->SearchWord(&t, found, &n, 0, PlainMode(), status));
}

TEST_F(SearchTest, CompareNextIndexOrdersReadings) {
  qiro_test::DicBuildOptions opt;
  opt.perBlock = 2;
  auto d = Open("c.dic", {"\xB1", "\xB1\xB1", "\xB3", "\xB3\xB1", "\xB5"}, opt);
  // Two to a block gives B1, B1 B1 | B3, B3 B1 | B5. The comparisons below rely on this split.
  ASSERT_EQ(3u, d->GetBlockKosu());
  // Block 1 starts at 0xB3.
  EXPECT_EQ(0, d->CompareNextIndex(U("\xB2\xE4"), 1));
  EXPECT_EQ(1, d->CompareNextIndex(U("\xB3"), 1));
  EXPECT_EQ(1, d->CompareNextIndex(U("\xB4"), 1));  // sorts after, though not an extension
  EXPECT_EQ(1, d->CompareNextIndex(U("\xB3\xB2"), 1));
  EXPECT_EQ(0, d->CompareNextIndex(U("\xB4"), 3));  // no such block
}

}  // namespace
}  // namespace qiro_test
