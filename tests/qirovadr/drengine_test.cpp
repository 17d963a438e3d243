// The engine in qirovadr's build over its own platform functions: a user
// dictionary is made, filled past several block splits, closed and read again.
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

#if UINTPTR_MAX == 0xFFFFFFFFu
constexpr size_t kWords = 700;  // the 32-bit run is emulated
#else
constexpr size_t kWords = 1400;
#endif

TEST_F(WriteTest, DrBuildUserDictionaryThroughSplits) {
  auto d = OpenNew<CDicFileUser>("u.dic");
  const uint32_t blocks0 = d->GetBlockKosu();
  std::vector<Word> words;
  for (const std::string& r : Readings(kWords, kKana, 10, 5, "\xB6\xB6")) {
    std::u16string w = HyokiOf(r);
    while (w.size() < 24) w += char16_t(0x5000 + w.size());
    words.push_back(Word{r, w, 1, 1});
  }
  tagHYOKIMODE mode = PlainMode();
  for (const Word& w : words) {
    Word t(w);
    ASSERT_EQ(1, d->AppendWord(t.get(), mode, nullptr, 0)) << dGetLastError();
  }
  EXPECT_GT(d->GetBlockKosu(), blocks0 + 2);
  std::set<std::string> want;
  for (const Word& w : words) want.insert(w.yomi);
  EXPECT_EQ(std::vector<std::string>(want.begin(), want.end()),
            CheckBlocks(*d, uint32_t(Bytes("u.dic").size())));
  ASSERT_EQ(1, d->DicClose());

  auto e = Obj<CDicFileUser>("u.dic", kAccessRead);
  ASSERT_EQ(1, e->DicOpen());
  size_t missing = 0;
  for (const Word& w : words) missing += Has(*e, w) ? 0 : 1;
  EXPECT_EQ(0u, missing);
  // While this build reads the file, a writer of it is refused.
  auto f = Obj<CDicFileUser>("u.dic", kAccessReadWrite);
  EXPECT_EQ(0, f->DicOpen());
}

}  // namespace
}  // namespace qiro_test
