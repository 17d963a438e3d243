// The process's shared block cache: readers with warm blocks see what another
// process or another object wrote at their next request, the cache keeps to its
// budget, and a failed edit leaves no block behind that the file no longer holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <random>
#include <set>

#include "dicfile/blockcache.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

class CacheTest : public WriteTest {
 protected:
  // A user dictionary of n words of several blocks; the words are returned.
  std::vector<Word> Fill(const std::string& name, size_t n, unsigned seed) {
    auto d = OpenNew<CDicFileUser>(name);
    std::vector<Word> words;
    for (const std::string& r : Readings(n, kKana, 9, seed, "\xB6")) {
      std::u16string w = HyokiOf(r);
      while (w.size() < 12) w += char16_t(0x5100 + w.size());
      words.push_back(Word{r, w, 1, 1});
      Word t(words.back());
      EXPECT_EQ(1, d->AppendWord(t.get(), mode_, nullptr, 0));
    }
    EXPECT_GT(d->GetBlockKosu(), 3u);
    EXPECT_EQ(1, d->DicClose());
    return words;
  }
  static size_t Missing(CDicFile& d, const std::vector<Word>& words) {
    size_t n = 0;
    for (const Word& w : words) n += Has(d, w) ? 0 : 1;
    return n;
  }
  struct stat Stat(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(0, stat(Path(name).c_str(), &st));
    return st;
  }

  tagHYOKIMODE mode_ = PlainMode();
};

TEST_F(CacheTest, WarmReaderSeesAnotherProcessesSameSizeChangeWithinTheSecond) {
  const std::vector<Word> words = Fill("u.dic", 400, 3);
  auto reader = Obj<CDicFileUser>("u.dic", kAccessRead);
  // A new word that fits its block's gap keeps the file's size.
  const Word added{"\xB1\xB2\xB3\xB1\xB1", u"\x6F22\x5B57", 1, 1};
  ASSERT_EQ(1, reader->DicOpen());
  ASSERT_EQ(0u, Missing(*reader, words));
  ASSERT_EQ(0, Has(*reader, added));
  ASSERT_GT(CBlockCache::Instance().GetCount(), 0u);
  ASSERT_EQ(1, reader->DicClose());
  const struct stat before = Stat("u.dic");

  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    auto w = Obj<CDicFileUser>("u.dic");
    Word t(added);
    _exit(w->DicOpen() && w->AppendWord(t.get(), mode_, nullptr, 0) && w->DicClose() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat after = Stat("u.dic");
  ASSERT_EQ(before.st_size, after.st_size);
  // The change is dated within the second the reader saw, however long the
  // edit took: only the time's fraction tells the two apart.
  struct timespec times[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec, after.st_mtim.tv_nsec}};
  if (times[1].tv_nsec == before.st_mtim.tv_nsec) times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
  ASSERT_EQ(0, utimensat(AT_FDCWD, Path("u.dic").c_str(), times, 0));
  after = Stat("u.dic");
  ASSERT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);

  ASSERT_EQ(1, reader->DicOpen());
  EXPECT_EQ(1, Has(*reader, added));
  EXPECT_EQ(0u, Missing(*reader, words));
  ASSERT_EQ(1, reader->DicClose());
}

TEST_F(CacheTest, EditsAreSeenByTheWriterAndByOtherObjectsAtTheirNextRequest) {
  std::vector<Word> words = Fill("u.dic", 400, 5);
  auto reader = Obj<CDicFileUser>("u.dic", kAccessRead);
  ASSERT_EQ(1, reader->DicOpen());
  ASSERT_EQ(0u, Missing(*reader, words));
  ASSERT_EQ(1, reader->DicClose());

  // Additions that split blocks, deletions and changes, each seen by the writer at once.
  auto writer = Obj<CDicFileUser>("u.dic");
  ASSERT_EQ(1, writer->DicOpen());
  const uint32_t blocks = writer->GetBlockKosu();
  std::vector<Word> added;
  for (const std::string& r : Readings(500, kKana, 9, 99, "\xB2\xB3")) {
    Word w{r, HyokiOf(r, 7) + u"\x5C71\x5DDD\x6728\x6797\x68EE", 1, 1};
    if (Has(*writer, w)) continue;
    Word t(w);
    ASSERT_EQ(1, writer->AppendWord(t.get(), mode_, nullptr, 0));
    ASSERT_EQ(1, Has(*writer, w));
    added.push_back(w);
  }
  EXPECT_GT(writer->GetBlockKosu(), blocks);
  std::vector<Word> gone(words.begin(), words.begin() + 40);
  words.erase(words.begin(), words.begin() + 40);
  for (const Word& w : gone) {
    Word t(w);
    ASSERT_EQ(1, writer->DeleteWord(t.get(), mode_));
    EXPECT_EQ(0, Has(*writer, w));
  }
  EXPECT_EQ(0u, Missing(*writer, words));
  EXPECT_EQ(0u, Missing(*writer, added));
  // Blocks the writer read before its deletions are not used again.
  EXPECT_EQ(gone.size(), Missing(*writer, gone));
  ASSERT_EQ(1, writer->DicClose());

  ASSERT_EQ(1, reader->DicOpen());
  EXPECT_EQ(0u, Missing(*reader, words));
  EXPECT_EQ(0u, Missing(*reader, added));
  EXPECT_EQ(gone.size(), Missing(*reader, gone));
  reader->DicClose();
}

// GetHinsi's whole answer for one reading.
std::string HinsiAnswer(CDicFile& d, const std::string& reading) {
  uint8_t hin[64] = {};
  uint32_t count = 0;
  int status = 0;
  const int ok = d.GetHinsi(reinterpret_cast<const uint8_t*>(reading.c_str()), hin, count, status);
  return std::to_string(ok) + "/" + std::to_string(status) + "/" + std::to_string(count) + "/" + ToHex(hin, sizeof hin);
}

// Every prefix of the readings typed one code at a time (each key asks for every
// prefix again), answered by `answer`.
template <class Answer>
std::vector<std::string> Typed(const std::vector<std::string>& readings, Answer&& answer) {
  std::vector<std::string> out;
  for (const std::string& r : readings)
    for (size_t k = 1; k <= r.size(); ++k)
      for (size_t j = 1; j <= k; ++j) out.push_back(answer(r.substr(0, j)));
  return out;
}

TEST_F(CacheTest, TypedPrefixesAnswerAsFreshLookUpsAlsoAfterEdits) {
  std::vector<Word> words = Fill("u.dic", 500, 21);
  std::vector<std::string> typed;
  for (size_t i = 0; i < words.size(); i += 7) typed.push_back(words[i].yomi + "\xB1\xDD");
  // Each prefix from a new object, which no earlier look-up helps.
  auto fresh = [&] {
    std::map<std::string, std::string> seen;
    return Typed(typed, [&](const std::string& p) {
      if (!seen.count(p)) {
        auto d = Obj<CDicFileUser>("u.dic", kAccessRead);
        EXPECT_EQ(1, d->DicOpen());
        seen[p] = HinsiAnswer(*d, p);
        d->DicClose();
      }
      return seen[p];
    });
  };
  auto warm = Obj<CDicFileUser>("u.dic", kAccessRead);
  auto warmAnswers = [&] {
    EXPECT_EQ(1, warm->DicOpen());
    auto out = Typed(typed, [&](const std::string& p) { return HinsiAnswer(*warm, p); });
    warm->DicClose();
    return out;
  };
  const std::vector<std::string> before = warmAnswers();
  EXPECT_EQ(fresh(), before);

  // Words under the typed readings, by another object, splitting blocks.
  {
    auto writer = Obj<CDicFileUser>("u.dic");
    ASSERT_EQ(1, writer->DicOpen());
    const uint32_t blocks = writer->GetBlockKosu();
    for (const std::string& r : typed) {
      for (size_t k = 3; k <= r.size(); k += 2) {
        Word w{r.substr(0, k), HyokiOf(r.substr(0, k)) + u"\x5C71\x5DDD\x6728\x6797", 2, 1};
        if (Has(*writer, w)) continue;
        Word t(w);
        ASSERT_EQ(1, writer->AppendWord(t.get(), mode_, nullptr, 0));
      }
    }
    EXPECT_GT(writer->GetBlockKosu(), blocks);
    ASSERT_EQ(1, writer->DicClose());
  }
  const std::vector<std::string> after = warmAnswers();
  EXPECT_NE(before, after);
  EXPECT_EQ(fresh(), after);
}

TEST_F(CacheTest, StaysWithinItsBudget) {
  const std::vector<Word> words = Fill("u.dic", 600, 8);
  CBlockCache& cache = CBlockCache::Instance();
  const uint64_t budget = cache.GetBudget();
  cache.SetBudget(48 * 1024);
  auto d = Obj<CDicFileUser>("u.dic", kAccessRead);
  ASSERT_EQ(1, d->DicOpen());
  std::mt19937 rng(4);
  size_t missing = 0;
  for (int i = 0; i < 3000; ++i) {
    missing += Has(*d, words[rng() % words.size()]) ? 0 : 1;
    ASSERT_LE(cache.GetBytes(), 48u * 1024);
  }
  EXPECT_EQ(0u, missing);
  EXPECT_GT(cache.GetCount(), 0u);
  cache.SetBudget(budget);
  d->DicClose();
}

// Whole-reading look-ups answer alike before and after the blocks they land in
// have served enough of them to be hashed, and the hashes count in the budget.
TEST_F(CacheTest, WholeReadingLookUpsAnswerAlikeOnceBlocksAreHashed) {
  const std::vector<Word> words = Fill("u.dic", 400, 13);
  std::vector<std::string> readings;
  for (const Word& w : words)
    for (const std::string& r : {w.yomi, w.yomi.substr(0, w.yomi.size() - 1), w.yomi + "\xB1"}) readings.push_back(r);
  std::shuffle(readings.begin(), readings.end(), std::mt19937(2));
  auto d = Obj<CDicFileUser>("u.dic", kAccessRead);
  ASSERT_EQ(1, d->DicOpen());
  auto answers = [&] {
    std::vector<std::string> out;
    for (const std::string& r : readings) {
      const int found = d->SearchKey(reinterpret_cast<const uint8_t*>(r.c_str()), 1);
      const CDicRecord& c = d->GetRecord();
      out.push_back(std::to_string(found) + " " + std::to_string(c.m_wLinkNo) + " " + std::to_string(c.m_byAppInfo) +
                    " " + std::to_string(c.m_byFlag) + " " + std::to_string(c.m_wHinOrNo) + " " +
                    std::to_string(c.m_wContAddr) + " " + std::to_string(c.m_wLinkContSize) + " " +
                    std::to_string(found == 1 ? c.Cont().GetCount() : 0));
    }
    return out;
  };
  // With no room in the cache every block is read afresh and never hashed: the trie answers.
  CBlockCache& cache = CBlockCache::Instance();
  const uint64_t budget = cache.GetBudget();
  cache.SetBudget(0);
  const std::vector<std::string> trie = answers();
  cache.SetBudget(budget);
  for (int pass = 0; pass < 3; ++pass) ASSERT_EQ(trie, answers()) << pass;
  // The blocks looked in are cached, and the cache counts more than their bytes.
  const CBlockInfo& index = d->GetBlockInfo();
  std::set<int> blocks;
  for (const std::string& r : readings) blocks.insert(index.GetBlockNo(reinterpret_cast<const uint8_t*>(r.c_str())));
  uint64_t blockBytes = 0;
  for (int b : blocks) {
    const tagBLOCKTBL& e = index.GetEntries()[b];
    blockBytes += uint64_t(e.wBcSize) + e.wBtLinkSize + e.wTailSize;
  }
  EXPECT_EQ(blocks.size(), cache.GetCount());
  EXPECT_GT(cache.GetBytes(), blockBytes);
  d->DicClose();
}

// Fails its n-th write, before anything reaches the file.
class FailingDic : public Clocked<CDicFileUser> {
 public:
  using Clocked<CDicFileUser>::Clocked;
  int Writing(uint32_t, uint32_t) override {
    if (++writes == failAt) {
      dSetLastError(DERR_ARG);
      return 0;
    }
    return 1;
  }
  int writes = 0;
  int failAt = 0;
};

TEST_F(CacheTest, AFailedEditLeavesNoBlockTheFileDoesNotHold) {
  std::vector<Word> words = Fill("u.dic", 300, 11);
  // The first new word that splits a block.
  Word splitter;
  std::vector<uint8_t> base;
  {
    auto d = Obj<CDicFileUser>("u.dic");
    ASSERT_EQ(1, d->DicOpen());
    for (const std::string& r : Readings(400, kKana, 9, 12, "\xB3")) {
      Word w{r, HyokiOf(r, 3) + u"\x5C71\x5DDD\x6728\x6797\x68EE\x7A7A", 1, 1};
      if (Has(*d, w)) continue;
      const uint32_t blocks = d->GetBlockKosu();
      ASSERT_EQ(1, d->DicClose());
      base = Bytes("u.dic");
      ASSERT_EQ(1, d->DicOpen());
      Word t(w);
      ASSERT_EQ(1, d->AppendWord(t.get(), mode_, nullptr, 0));
      if (d->GetBlockKosu() > blocks) {
        splitter = w;
        break;
      }
      words.push_back(w);
    }
    ASSERT_FALSE(splitter.yomi.empty());
    ASSERT_EQ(1, d->DicClose());
  }
  const std::string baseText(base.begin(), base.end());
  Word t(splitter);
  int writes = 0;
  {
    ASSERT_TRUE(WriteFile(Path("u.dic"), baseText));
    auto probe = std::make_unique<FailingDic>(mng_.get(), 0);
    probe->SetFileName(Name(Path("u.dic")));
    probe->SetOpenMode(kAccessReadWrite);
    ASSERT_EQ(1, probe->DicOpen());
    ASSERT_EQ(1, probe->AppendWord(t.get(), mode_, nullptr, 0));
    writes = probe->writes;
    ASSERT_EQ(1, probe->DicClose());
  }
  ASSERT_GT(writes, 6);
  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(WriteFile(Path("u.dic"), baseText));
    // A reader warms the cache with the file as it is.
    auto reader = Obj<CDicFileUser>("u.dic", kAccessRead);
    ASSERT_EQ(1, reader->DicOpen());
    ASSERT_EQ(0u, Missing(*reader, words));
    ASSERT_EQ(1, reader->DicClose());

    auto e = std::make_unique<FailingDic>(mng_.get(), 0);
    e->SetFileName(Name(Path("u.dic")));
    e->SetOpenMode(kAccessReadWrite);
    ASSERT_EQ(1, e->DicOpen());
    ASSERT_EQ(0u, Missing(*e, words));
    e->failAt = n;
    EXPECT_EQ(0, e->AppendWord(t.get(), mode_, nullptr, 0));
    EXPECT_TRUE(base == Bytes("u.dic")) << "the file is as it was";
    EXPECT_EQ(0u, Missing(*e, words));
    EXPECT_EQ(0, Has(*e, splitter));
    ASSERT_EQ(1, e->DicClose());
    ASSERT_EQ(1, reader->DicOpen());
    EXPECT_EQ(0u, Missing(*reader, words));
    EXPECT_EQ(0, Has(*reader, splitter));
    reader->DicClose();
  }
}

}  // namespace
}  // namespace qiro_test
