// Raw parts of dictionaries this engine wrote, as a reader of another
// generation copies them: the dictionary header, the cancel buffer, block
// keys and the record walk, by file and through the manager's handles.
#include "enginetest.h"
#include "dicfile/dicvariants.h"
#include "manager/dicmng.h"
#include "readaccess.h"

using namespace qiro;
namespace ra = qiro::readaccess;

namespace qiro_test {
namespace {

class ReadAccessTest : public WriteTest {
 protected:
  // A user dictionary holding words of n readings, closed.
  std::vector<Word> Filled(const std::string& name, size_t n) {
    auto d = OpenNew<CDicFileUser>(name);
    std::vector<Word> words;
    for (const std::string& r : Readings(n, kKana, 8, 21, "\xB6")) {
      std::u16string w = HyokiOf(r);
      while (w.size() < 20) w += char16_t(0x5000 + w.size());
      words.push_back(Word{r, w, 1, 1});
      Word t(words.back());
      EXPECT_EQ(1, d->AppendWord(t.get(), PlainMode(), nullptr, 0)) << dGetLastError() << " " << ToHex(reinterpret_cast<const uint8_t*>(r.data()), r.size());
    }
    EXPECT_EQ(1, d->DicClose());
    return words;
  }
  std::vector<uint8_t> Slice(const std::string& name, size_t at, size_t n) const {
    const std::vector<uint8_t> b = Bytes(name);
    return std::vector<uint8_t>(b.begin() + long(at), b.begin() + long(at + n));
  }
};

TEST_F(ReadAccessTest, HeaderOfALoadedAndOfAClosedFile) {
  Filled("u.dic", 20);
  const std::vector<uint8_t> onDisk = Slice("u.dic", 768, 256);
  auto d = Obj<CDicFileUser>("u.dic", kAccessRead);
  std::vector<uint8_t> got(256, 0xEE);
  uint32_t size = 0;
  ASSERT_EQ(1, ra::GetDicHeader(*d, got.data(), size));  // closed: opened and closed again
  EXPECT_EQ(256u, size);
  EXPECT_EQ(ToHex(onDisk), ToHex(got));
  EXPECT_FALSE(d->IsOpen());
  ASSERT_EQ(1, d->DicOpen());
  std::fill(got.begin(), got.end(), 0xEE);
  ASSERT_EQ(1, ra::GetDicHeader(*d, got.data(), size));
  EXPECT_EQ(ToHex(onDisk), ToHex(got));
  size = 0;
  ASSERT_EQ(1, ra::GetDicHeader(*d, nullptr, size));
  EXPECT_EQ(256u, size);
}

TEST_F(ReadAccessTest, ClosedFilesOfAnotherKindOrVersionAreRefused) {
  ASSERT_EQ(1, MakeNew<CDicFileUser>("u.dic"));
  const std::vector<uint8_t> good = Bytes("u.dic");
  struct Row {
    const char* what;
    size_t at;
    uint8_t value;
    uint32_t error;
  } rows[] = {{"file ID", 0, 'X', DERR_NOTDIC}, {"type byte", 18, 1, DERR_NOTDIC}, {"version 9", 19, 9, DERR_VERSION},
              {"version 11", 19, 11, DERR_VERSION}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> bad = good;
    bad[r.at] = r.value;
    Write("u.dic", bad);
    auto d = Obj<CDicFileUser>("u.dic", kAccessRead);
    uint8_t buf[3072];
    uint32_t size = 99;
    EXPECT_EQ(0, ra::GetDicHeader(*d, buf, size));
    EXPECT_EQ(r.error, dGetLastError());
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0, ra::GetCancelBuffer(*d, buf, size));
    EXPECT_EQ(r.error, dGetLastError());
    EXPECT_FALSE(d->IsOpen());
  }
}

TEST_F(ReadAccessTest, CancelBufferOfEachKind) {
  // A new user dictionary: three empty areas read as 3072 zeros.
  ASSERT_EQ(1, MakeNew<CDicFileUser>("u.dic"));
  auto d = Obj<CDicFileUser>("u.dic");
  std::vector<uint8_t> got(3072, 0xEE);
  uint32_t size = 0;
  ASSERT_EQ(1, ra::GetCancelBuffer(*d, got.data(), size));
  EXPECT_EQ(3072u, size);
  EXPECT_EQ(std::vector<uint8_t>(3072, 0), got);

  // Stored areas come back as stored, an empty one as 1024 zeros.
  ASSERT_EQ(1, d->DicOpen());
  std::vector<uint8_t> areas(2048);  // the areas of tables 3 and 4 are taken whole
  for (size_t i = 0; i < areas.size(); ++i) areas[i] = uint8_t(i % 251 + 1);
  ASSERT_EQ(1, d->SetBuffer(areas.data(), 1024, 512, 0));
  ASSERT_EQ(1, d->DicClose());
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "closed");
    auto e = Obj<CDicFileUser>("u.dic", kAccessRead);
    if (open) {
      ASSERT_EQ(1, e->DicOpen());
    }
    std::fill(got.begin(), got.end(), 0xEE);
    ASSERT_EQ(1, ra::GetCancelBuffer(*e, got.data(), size));
    EXPECT_EQ(1024u + 512 + 1024, size);
    EXPECT_TRUE(std::equal(areas.begin(), areas.begin() + 1536, got.begin()));
    EXPECT_EQ(std::vector<uint8_t>(1024, 0), std::vector<uint8_t>(got.begin() + 1536, got.begin() + 2560));
    EXPECT_EQ(0xEE, got[2560]);
  }

  // An area stored larger than 1024 bytes is a damaged file, whatever the file holds.
  std::vector<uint8_t> bad = Bytes("u.dic");
  const size_t entry = 768 + 128 + 8 * 4 + 4;  // table 4's size
  bad[entry + 2] = 0x04;
  bad[entry + 3] = 0x01;
  Write("u.dic", bad);
  auto f = Obj<CDicFileUser>("u.dic", kAccessRead);
  ASSERT_EQ(0, ra::GetCancelBuffer(*f, got.data(), size));
  EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());

  // A system dictionary has none; the null dictionary answers 0.
  ASSERT_EQ(1, MakeNew<CDicFile>("s.dic"));
  auto s = Obj<CDicFile>("s.dic", kAccessRead);
  size = 7;
  EXPECT_EQ(1, ra::GetCancelBuffer(*s, got.data(), size));
  EXPECT_EQ(0u, size);
  CDicFileNull null(mng_.get(), 0);
  EXPECT_EQ(0, ra::GetCancelBuffer(null, got.data(), size));
  EXPECT_EQ(0, ra::GetBlockIndex(null, 0, got.data()));
}

TEST_F(ReadAccessTest, BlockKeysUpToTheBlockCount) {
  Filled("u.dic", 600);
  auto d = Obj<CDicFileUser>("u.dic", kAccessRead);
  ASSERT_EQ(1, d->DicOpen());
  const uint32_t n = d->GetBlockKosu();
  ASSERT_GT(n, 1u);
  std::string last;
  for (uint32_t b = 0; b < n; ++b) {
    uint8_t key[17];
    std::memset(key, 0xEE, sizeof key);
    ASSERT_EQ(1, ra::GetBlockIndex(*d, b, key)) << b;
    ASSERT_NE(nullptr, std::memchr(key, 0, sizeof key));
    // Keys ascend from the second block on (an empty first key reads as code 253).
    const std::string k(reinterpret_cast<char*>(key));
    if (b > 1) {
      EXPECT_LT(last, k) << b;
    }
    last = k;
  }
  uint8_t key[17];
  EXPECT_EQ(0, ra::GetBlockIndex(*d, n, key));
}

// The record walk hands out every reading once, in order, with the contents
// the file holds; a move to the next block is status 1, the end -1.
TEST_F(ReadAccessTest, RecordWalkOverAFileTheEngineWrote) {
  const std::vector<Word> words = Filled("u.dic", 600);
  std::set<std::string> want;
  for (const Word& w : words) want.insert(w.yomi);
  auto d = Obj<CDicFileUser>("u.dic", kAccessRead);
  ASSERT_EQ(1, d->DicOpen());
  uint8_t start[] = "!", end[] = {229, 0}, current[40] = {};
  tagSEARCH s{start, end, current};
  uint8_t yomi[33];
  tagTANGO t{yomi, nullptr, 0, 0};
  std::vector<uint8_t> buf(12288);
  std::vector<std::string> got;
  uint32_t lastProgress = 0, moves = 0;
  int status = 0;
  for (uint32_t step = 0; step < 5000; ++step) {
    tagSRCHPAC pac{&s, nullptr, step == 0 ? 0u : 3u, 0};
    uint32_t len = 0, progress = 0, info = 0xFF;
    ASSERT_EQ(1, ra::SearchRecord(*d, &pac, &t, buf.data(), len, progress, info, status));
    EXPECT_GE(progress, lastProgress);
    EXPECT_LE(progress, 100u);
    lastProgress = progress;
    if (status == -1) break;
    if (status == 1) {
      ++moves;
      continue;
    }
    ASSERT_EQ(0, status);
    EXPECT_LT(info, 32u);
    got.emplace_back(reinterpret_cast<char*>(yomi));
    // The contents decode back to the reading's word.
    CDicRecord rec;
    rec.Init();
    ASSERT_EQ(1, rec.SetKey(yomi));
    ASSERT_EQ(1, rec.SetContData(buf.data(), len));
    ASSERT_EQ(1u, uint32_t(rec.Cont().GetCount()));
    const auto it = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.yomi == got.back(); });
    ASSERT_NE(words.end(), it);
    uint16_t i = 0;
    tagHYOKIMODE m = PlainMode();
    EXPECT_TRUE(rec.Cont().IsSameTangoExist(it->get(), m, i, 1, nullptr)) << got.back();
  }
  EXPECT_EQ(-1, status);
  EXPECT_EQ(std::vector<std::string>(want.begin(), want.end()), got);
  EXPECT_EQ(d->GetBlockKosu() - 1, moves);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(end)), std::string(reinterpret_cast<char*>(yomi)));
}

// The walk over part of the readings: keys below the first block, a window
// inside the file, a range past the last reading and a reversed one. Each
// hands out exactly the readings in range, and its progress never leaves
// 0..100 nor goes back.
TEST_F(ReadAccessTest, RecordWalkOverAnyRange) {
  const std::vector<Word> words = Filled("u.dic", 600);
  std::set<std::string> all;
  for (const Word& w : words) all.insert(w.yomi);
  const std::vector<std::string> sorted(all.begin(), all.end());
  auto d = Obj<CDicFileUser>("u.dic", kAccessRead);
  ASSERT_EQ(1, d->DicOpen());
  const struct {
    std::string start, end;
  } cases[] = {
      {"\x01", "\xE5"},
      {sorted[200], sorted[400]},
      {"\xFE", "\xFE\xFE"},
      {"\xE5", "!"},
  };
  for (const auto& c : cases) {
    std::string start = c.start, end = c.end;
    std::vector<std::string> want;
    for (const std::string& r : sorted)
      if (r >= start && r <= end) want.push_back(r);
    uint8_t current[40] = {};
    tagSEARCH s{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()), current};
    uint8_t yomi[33];
    tagTANGO t{yomi, nullptr, 0, 0};
    std::vector<uint8_t> buf(12288);
    std::vector<std::string> got;
    uint32_t lastProgress = 0;
    int status = 0;
    for (uint32_t step = 0; step < 5000 && status != -1; ++step) {
      tagSRCHPAC pac{&s, nullptr, step == 0 ? 0u : 3u, 0};
      uint32_t len = 0, progress = 0, info = 0;
      ASSERT_EQ(1, ra::SearchRecord(*d, &pac, &t, buf.data(), len, progress, info, status)) << ToHex(s.start, 2);
      EXPECT_LE(progress, 100u);
      EXPECT_GE(progress, lastProgress);
      lastProgress = progress;
      if (status == 0) got.emplace_back(reinterpret_cast<char*>(yomi));
    }
    EXPECT_EQ(-1, status);
    EXPECT_EQ(want, got) << ToHex(s.start, 2) << " " << ToHex(s.end, 2);
  }
}

// Through the manager: the handle names the file, the set or the previous
// generation's dictionary, and anything else is refused with 16.
TEST_F(ReadAccessTest, ManagerRoutesByHandle) {
  Filled("u.dic", 30);
  const std::string path = Path("u.dic");
  CDicManager m(mng_.get(), 0);
  ASSERT_EQ(1, m.Init(u"user", nullptr, nullptr));
  uint8_t buf[3072];
  uint32_t size = 0;
  // Nothing open yet: every handle is refused.
  for (uint32_t h : {0x80000000u, 0x08000000u, 0x40000000u, 0x20000003u, 0u}) {
    SCOPED_TRACE(h);
    dSetLastError(DERR_ARG);
    EXPECT_EQ(0, ra::GetDicHeader(m, h, buf, size));
    EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
  }
  tagDICSETREQ req{0, kNoSet, path.c_str(), nullptr};
  uint32_t blocks = 0;
  ASSERT_EQ(1, m.Open(&req, 15, kAccessRead, &blocks));
  ASSERT_EQ(0x80000000u, req.handle);
  ASSERT_EQ(1, ra::GetDicHeader(m, req.handle, buf, size));
  EXPECT_EQ(ToHex(Slice("u.dic", 768, 256)), ToHex(buf, 256));
  ASSERT_EQ(1, ra::GetCancelBuffer(m, req.handle, buf, size));
  EXPECT_EQ(3072u, size);
  ASSERT_EQ(1, ra::GetBlockIndex(m, req.handle, buf, 0));
  EXPECT_EQ(0, ra::GetBlockIndex(m, req.handle, buf, blocks));
  uint8_t start[] = "!", end[] = {229, 0}, current[40] = {};
  tagSEARCH s{start, end, current};
  uint8_t yomi[33];
  tagTANGO t{yomi, nullptr, 0, 0};
  std::vector<uint8_t> rec(12288);
  uint32_t len = 0, progress = 0, info = 0;
  int status = 9;
  // The first record, past the blocks that hold none.
  for (uint32_t mode = 0; status != 0 && status != -1; mode = 3)
    ASSERT_EQ(1, ra::SearchRecord(m, req.handle, &s, mode, &t, rec.data(), len, progress, info, status));
  EXPECT_EQ(0, status);
  EXPECT_GT(len, 0u);
  // A set opened by name answers 0 without a last error for these.
  dSetLastError(DERR_ARG);
  EXPECT_EQ(0, ra::GetDicHeader(m, 0x81000000u, buf, size));
  EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError()) << "no set is open by name";
}

}  // namespace
}  // namespace qiro_test
