// The block index goes to the file entry by entry as it changes: after every
// edit the file holds exactly the whole table (30 big-endian bytes per entry,
// zeros behind the closing entry), and the table is written whole only when it moves or grows.
// The whole file stays byte for byte what the same edits gave before.
#include "dicfile/blockcache.h"
#include "storage/dicbytes.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

// Counts the writes as large as the whole block index.
class CountingDic : public Clocked<CDicFileUser> {
 public:
  using Clocked<CDicFileUser>::Clocked;
  int Writing(uint32_t, uint32_t n) override {
    if (n == m_dicHeader.m_table[TBL_BLOCKINFO].dwSize) ++wholeTables;
    return 1;
  }
  int wholeTables = 0;
};

class IndexWriteTest : public WriteTest {
 protected:
  // The table as a whole write puts it: every entry, then zeros.
  static std::vector<uint8_t> WholeTable(const CBlockInfo& bi, uint32_t size) {
    std::vector<uint8_t> raw(size, 0);
    const tagBLOCKTBL* t = bi.GetEntries();
    for (uint32_t i = 0; i <= bi.GetBlockKosu(); ++i) {
      uint8_t* p = &raw[i * kBlockEntrySize];
      std::memcpy(p, t[i].byKey, kBlockKeySize);
      PutBE32(p + 16, t[i].dwAddress);
      PutBE16(p + 20, t[i].wBcSize);
      PutBE16(p + 22, t[i].wBtLinkSize);
      PutBE16(p + 24, t[i].wTailSize);
      PutBE16(p + 26, t[i].wGabSize);
      PutBE16(p + 28, uint16_t(t[i].nNextNo));
    }
    return raw;
  }
  static uint64_t Digest(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
  }
  void ExpectTableInFile(CDicFile& d, const char* what) {
    const tagDICTABLE e = d.GetDicHeader().m_table[TBL_BLOCKINFO];
    const std::vector<uint8_t> file = Bytes("u.dic");
    ASSERT_LE(uint64_t(e.dwOffset) + e.dwSize, file.size()) << what;
    const std::vector<uint8_t> want = WholeTable(d.GetBlockInfo(), e.dwSize);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), file.begin() + e.dwOffset)) << what;
  }
};

TEST_F(IndexWriteTest, SeededEditsWithSplitsKeepTheWholeTableInTheFile) {
  ASSERT_EQ(1, MakeNew("u.dic"));
  auto d = std::make_unique<CountingDic>(mng_.get(), 0);
  d->SetFileName(Name(Path("u.dic")));
  d->SetOpenMode(kAccessReadWrite);
  ASSERT_EQ(1, d->DicOpen());
  tagHYOKIMODE mode = PlainMode();
  std::mt19937 rng(31);
  std::vector<Word> present;
  const uint32_t blocks = d->GetBlockKosu();
  size_t edits = 0;
  const std::set<std::string> readings = Readings(2500, kKana, 8, 32, "\xB6");
  for (const std::string& r : readings) {
    Word w{r, HyokiOf(r) + u"\x5C71\x5DDD\x6728\x6797", 1, 1};
    Word t(w);
    ASSERT_EQ(1, d->AppendWord(t.get(), mode, nullptr, 0)) << dGetLastError();
    ++edits;
    present.push_back(w);
    // Every fifth edit deletes a random word; now and then the file is closed and opened again.
    if (rng() % 5 == 0) {
      const size_t k = rng() % present.size();
      Word gone(present[k]);
      ASSERT_EQ(1, d->DeleteWord(gone.get(), mode));
      present.erase(present.begin() + long(k));
    }
    if (rng() % 97 == 0) {
      ASSERT_EQ(1, d->DicClose());
      ASSERT_EQ(1, d->DicOpen());
    }
    if (rng() % 7 == 0) ExpectTableInFile(*d, r.c_str());
  }
  ExpectTableInFile(*d, "end");
  EXPECT_GT(d->GetBlockKosu(), blocks + 3) << "the edits split blocks";
  EXPECT_LT(d->wholeTables, int(edits / 50));
  size_t missing = 0;
  for (const Word& w : present) missing += Has(*d, w) ? 0 : 1;
  EXPECT_EQ(0u, missing);
  ASSERT_EQ(1, d->DicClose());
  // Placement, the index and the header's largest sizes as the whole-table code wrote them.
  const std::vector<uint8_t> file = Bytes("u.dic");
  EXPECT_EQ(0x96C6851605A3BF13ull, Digest(file)) << file.size();
}

}  // namespace
}  // namespace qiro_test
