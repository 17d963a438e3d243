// The engine in qirovadr's build over its own platform functions: a user
// dictionary is made, filled past several block splits, closed and read again.
#include <cstring>
#include <filesystem>

#include "dicfile/dicvariants.h"
#include "dresource.h"
#include "enginetest.h"
#include "hoststart.h"
#include "set/dicproperty.h"

using namespace qiro;

// The built-in blocks as the platform functions find them: this program is
// linked with the look-up wrapped, so that a test can hide one block.
namespace {
const char* g_hiddenBlock = nullptr;
}
extern "C" const QrBuiltinResource* __real__Z21QrFindBuiltinResourcePKc(const char* name);
extern "C" const QrBuiltinResource* __wrap__Z21QrFindBuiltinResourcePKc(const char* name) {
  if (g_hiddenBlock != nullptr && name != nullptr && std::strcmp(name, g_hiddenBlock) == 0) return nullptr;
  return __real__Z21QrFindBuiltinResourcePKc(name);
}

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

// Operations whose behaviour is this build's own.
TEST_F(WriteTest, DrBuildOwnVariants) {
  // A new user dictionary written without guidance text carries this build's.
  ASSERT_EQ(1, MakeNew<CDicFileUser>("g.dic", "t", nullptr, nullptr));
  auto g = Obj<CDicFileUser>("g.dic", kAccessRead);
  char16_t guide[257] = {};
  ASSERT_EQ(1, g->GetDicGuidance(guide));
  EXPECT_EQ(std::u16string(u"QIRO14\u30E6\u30FC\u30B6\u30FC\u8F9E\u66F8\u3067\u3059."), std::u16string(guide));

  // A comment merged into a deleted word revives it; the entry keeps its own kind.
  auto d = OpenNew<CDicFileUser>("u.dic");
  tagHYOKIMODE mode = PlainMode();
  const Word w{"\xB1\xB2", u"\x611B", 1, 1};
  Word t(w);
  ASSERT_EQ(1, d->AppendWord(t.get(), mode, nullptr, 0));
  ASSERT_EQ(1, d->SearchKey(U(w.yomi), 1));
  uint8_t buf[512];
  uint16_t len = 0;
  ASSERT_EQ(1, d->GetRecord().Cont().GetContData(buf, len));
  buf[len - 2] |= 0x80;  // the only line-up code: deleted
  uint16_t used = 0;
  ASSERT_EQ(1, d->GetRecord().Cont().SetContData(buf, used, len));
  ASSERT_EQ(1, d->WriteRecord(U(w.yomi)));
  Word other{w.yomi, w.hyoki, 1, 2};
  tagCMNTPAC c{};
  c.kind = 255;
  c.title[0] = u'x';
  c.flag = 2;
  ASSERT_EQ(1, d->MergeCmnt(other.get(), &c, mode)) << dGetLastError();
  ASSERT_EQ(1, d->SearchKey(U(w.yomi), 1));
  ASSERT_EQ(1, Has(*d, w));
  uint16_t i = 0;
  ASSERT_TRUE(d->GetRecord().Cont().IsSameTangoExist(t.get(), mode, i, 1, nullptr));
  EXPECT_EQ(1u, d->GetRecord().Cont().GetTango(i)->GetTangoKind());
}

// Without a built-in block it needs, the new-file writer fails with error 0
// and the close leaves no file behind; a block its kind does not need is not
// missed.
TEST_F(WriteTest, DrBuildNewFileWithoutABuiltInBlock) {
  enum Kind { kSystem, kUser, kFwdUser };
  const struct {
    const char* block;
    Kind kind;
    int result;
  } cases[] = {
      {"RESCMNHEADER", kSystem, 0}, {"RESDOUBLE", kSystem, 0},      {"RESBLOCKINFO", kUser, 0},
      {"RESCMNHEADER", kUser, 0},   {"FWDMATCHUSERDICTOPIC", kFwdUser, 0}, {"RESBLOCKINFO", kSystem, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "n" + std::to_string(n++) + ".dic";
    std::unique_ptr<CDicFile> d;
    if (c.kind == kSystem) d = Obj<CDicFile>(name, kAccessWrite);
    if (c.kind == kUser) d = Obj<CDicFileUser>(name, kAccessWrite);
    if (c.kind == kFwdUser) d = Obj<CDicFileUserFwdMatch>(name, kAccessWrite);
    ASSERT_EQ(1, d->Create());
    g_hiddenBlock = c.block;
    dSetLastError(77);
    const int r = d->WriteNewFile(U("t"), nullptr, nullptr);
    const uint32_t error = dGetLastError();
    g_hiddenBlock = nullptr;
    d->Close();
    EXPECT_EQ(c.result, r) << c.block << " " << c.kind;
    if (r) continue;
    EXPECT_EQ(0u, error) << c.block << " " << c.kind;
    EXPECT_FALSE(std::filesystem::exists(Path(name))) << c.block << " " << c.kind;
    EXPECT_FALSE(std::filesystem::exists(Path(name + "-new"))) << c.block << " " << c.kind;
  }
}

// The invisible mark and the merge rule of the mark byte's 0x20 bit.
TEST(DrMarks, InvisibleChainAndMergeRule) {
  Word w{"\xB1\xB2", u"\x611B", 1, 1};
  CTangoInfoEdit e;
  ASSERT_EQ(1, e.SetTangoInfo(w.get()));
  const uint16_t plain = e.GetDataSize();
  ASSERT_EQ(1, e.SetInvisible());
  EXPECT_TRUE(e.Hinsi().IsInvisible());
  EXPECT_EQ(plain + 3, e.GetDataSize());
  ASSERT_EQ(1, e.SetInvisible());
  EXPECT_EQ(plain + 3, e.GetDataSize());

  // The same through the contents of a record: the total grows with the entry.
  CDicContEdit c;
  uint8_t data[256];
  uint16_t len = 0;
  CTangoInfoEdit fresh;
  ASSERT_EQ(1, fresh.SetTangoInfo(w.get()));
  ASSERT_EQ(1, c.InsertTangoInfo(fresh, 0));
  ASSERT_EQ(1, c.GetContData(data, len));
  ASSERT_EQ(1, c.SetInvisible(0));
  uint16_t after = 0;
  ASSERT_EQ(1, c.GetContData(data, after));
  EXPECT_EQ(len + 3, after);
  EXPECT_TRUE(c.GetTango(0)->Hinsi().IsInvisible());

  // An entry whose mark byte carries only 0x20 (found by trying each byte of
  // the encoding): merging an entry without it clears it, one with it keeps it.
  uint8_t enc[128];
  uint16_t n = 0;
  ASSERT_EQ(1, e.GetTangoData(enc, n));
  CTangoInfoEdit marked;
  bool found = false;
  for (uint16_t k = 0; k < n && !found; ++k) {
    if (enc[k] != 0x10) continue;
    uint8_t b[128];
    std::memcpy(b, enc, n);
    b[k] = 0x20;
    uint16_t used = 0;
    found = marked.SetTangoData(b, n, used) && marked.Hinsi().IsColloquial() && !marked.Hinsi().IsInvisible();
  }
  ASSERT_TRUE(found);
  CTangoInfoEdit both;
  ASSERT_EQ(1, both.Copy(marked));
  ASSERT_EQ(1, both.Merge(marked, 0, 0));
  EXPECT_TRUE(both.Hinsi().IsColloquial());
  ASSERT_EQ(1, marked.Merge(fresh, 0, 0));
  EXPECT_FALSE(marked.Hinsi().IsColloquial());
}

// A word's comments: without comments of its own, the system list serves
// only when asked for; asked for, it comes first.
TEST(DrMarks, CommentsOfAWord) {
  Word w{"\xB1\xB2", u"\x611B", 1, 1};
  CTangoInfoEdit e;
  ASSERT_EQ(1, e.SetTangoInfo(w.get()));
  auto pac = [](uint16_t kind, char16_t title) {
    tagCMNTPAC p{};
    p.kind = kind;
    p.title[0] = title;
    p.flag = 2;
    return p;
  };
  CCmntInfo sys;
  tagCMNTPAC s = pac(2, u's');
  ASSERT_EQ(1, sys.SetCmntInfo(&s, 0));
  ASSERT_EQ(1, e.SetSysCmntInfo(sys));
  auto walk = [&](int withSys, int* result) {
    std::u16string titles;
    tagCMNTPAC got{};
    uint16_t pos = 0;
    int end = 0;
    for (int i = 0; i < 5; ++i) {
      *result = e.GetCmntInfo(&got, 0, pos, end, withSys);
      if (!*result || end) break;
      titles += got.title[0];
    }
    return titles;
  };
  int r = 1;
  ClearError();
  EXPECT_EQ(u"", walk(0, &r));
  EXPECT_EQ(0, r);
  EXPECT_EQ(10u, Error());
  EXPECT_EQ(u"s", walk(1, &r));
  EXPECT_EQ(1, r);
  tagCMNTPAC u = pac(255, u'u');
  ASSERT_EQ(1, e.SetCmntInfo(&u, 0));
  EXPECT_EQ(u"u", walk(0, &r));
  EXPECT_EQ(u"su", walk(1, &r));
}

// The settings of this build: its block size and its shared-object names,
// the build's name followed by the two user names and nothing else.
TEST(DrSettings, BlockAndShareNames) {
  static_assert(setblock::kSize == 61772u);
  CDicProperty p;
  ASSERT_EQ(1, p.SetUserName(u"ab", u"cd"));
  char out[kShareNameSize];
  p.MakeShareName(out, nullptr);
  EXPECT_STREQ("SHARE_DATA_QIRO15_SHARED_DICabcd", out);
  p.MakeShareName(out, cszRegSharedName[4]);
  EXPECT_STREQ("SHARE_DATA_QIRO15_SHARE_REG4abcd", out);
  ASSERT_EQ(1, p.SetUserName(nullptr, nullptr));
  p.MakeShareName(out, cszRegSharedName[9]);
  EXPECT_STREQ("SHARE_DATA_QIRO15_SHARE_REG9", out);
}

}  // namespace
}  // namespace qiro_test
