// Opening and closing a dictionary file: the bytes of a generated file, the
// tables read at open, reuse of what is loaded, refusals, a lock held by
// another process, and the title, guidance and rights areas.
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>

#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "enginetest.h"
#include "testhost.h"

using namespace qiro;

namespace qiro_test {
namespace {

std::string Hex(const std::vector<uint8_t>& b, size_t at, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = at; i < at + n && i < b.size(); ++i) {
    if (i != at) s += ' ';
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

class OpenTest : public FilesTest {
 protected:
  void Build(const std::string& name, const std::set<std::string>& readings, qiro_test::DicBuildOptions opt = {},
             qiro_test::DicLayout* lay = nullptr) {
    ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), Path(name), Records(readings), opt, lay));
  }
};

// One reading, one word: every byte of the headers that matter and of the
// block, worked out by hand from the format.
TEST_F(OpenTest, SmallFileByteByByte) {
  qiro_test::DicBuildOptions opt;
  opt.title = "T";
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), Path("one.dic"), {{"\xB1", {u"\u30A2"}}}, opt));
  std::vector<uint8_t> b = Bytes("one.dic");
  ASSERT_EQ(5376u + 24 + 8 + 9, b.size());
  EXPECT_EQ("44 49 43 00 00 00 00 00 51 49 52 4f 31 35 00 00", Hex(b, 0, 16));
  EXPECT_EQ("00 00 00 0a 01 26 12 12 00 00 00 00 00 00 00 01", Hex(b, 16, 16));
  EXPECT_EQ("19 89 02 22 54 00", Hex(b, 60, 6));
  // Dictionary header: values 7, 23, 24, 25; table count, order-table count, blocks, top.
  EXPECT_EQ("00 05", Hex(b, 768 + 12, 2));
  EXPECT_EQ("00 00 00 ff 00 0f", Hex(b, 768 + 44, 6));
  EXPECT_EQ("00 10 00 01 00 01 00 00", Hex(b, 768 + 64, 8));
  // Directory entries 1, 2, 14 and 15.
  EXPECT_EQ("00 00 04 00 00 00 03 00 00 00 07 00 00 00 02 00", Hex(b, 768 + 128 + 8, 16));
  EXPECT_EQ("00 00 11 00 00 00 04 00 00 00 15 00 00 00 00 00", Hex(b, 768 + 128 + 14 * 8, 16));
  // First-sound index: no app info, no entries.
  EXPECT_EQ("00 00 ff ff", Hex(b, 1024 + 254, 4));
  // Block index: the block's key, address 5376, sizes 24/8/9, gap 0, next 1;
  // then the closing entry at the end of the data, next -1.
  EXPECT_EQ("b1 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 15 00 00 18 00 08 00 09 00 00 00 01",
            Hex(b, 4352, 30));
  EXPECT_EQ("00 00 15 29 00 00 00 00 00 00 00 00 ff ff", Hex(b, 4352 + 30 + 16, 14));
  // Trie: node 0 (highest node 5, link count 1), root 1, leaf 2 (link 1, parent 5),
  // node 5 reached from the root by the code of 0xB1 (4), its end code at 1 + 1.
  EXPECT_EQ(
      "00 05 00 01 00 01 00 00 ff ff 00 05 00 00 00 00 00 00 00 00 00 01 00 01",
      Hex(b, 5376, 24));
  // Link entry 1: app info 4 (a word kind is stored), flag 1, order index 0, contents at 0, 9 bytes.
  EXPECT_EQ("04 01 00 00 00 00 00 09", Hex(b, 5400, 8));
  // Contents: no flags, one entry: notation of 2 bytes, U+30A2, part of speech, flags A and B.
  EXPECT_EQ("00 01 02 30 a2 00 01 80 00", Hex(b, 5408, 9));

  auto d = NewDic("one.dic");
  ASSERT_EQ(1, d->DicOpen());
  EXPECT_EQ(1u, d->GetBlockKosu());
  EXPECT_EQ(0, d->IsStdSystemDic());
  EXPECT_EQ(1, d->SearchKey(U("\xB1"), 1));
  EXPECT_EQ(1, d->DicClose());
}

TEST_F(OpenTest, OpenCloseReopenKeepsWhatIsLoaded) {
  Build("a.dic", Readings(200, "\xB1\xB2\xB3\xB4", 8, 1));
  auto d = NewDic("a.dic");
  ASSERT_EQ(1, d->DicOpen());
  EXPECT_TRUE(d->IsLoaded());
  EXPECT_EQ(1, d->DicOpen());  // open and loaded: nothing to do
  EXPECT_EQ(1, d->DicClose());
  EXPECT_FALSE(d->IsOpen());
  EXPECT_TRUE(d->IsLoaded());

  // Damage the header keeping size and modification time: the open file's
  // stamp (its change time) still tells, and the file is read again.
  std::string p = Path("a.dic");
  struct stat st;
  ASSERT_EQ(0, stat(p.c_str(), &st));
  std::vector<uint8_t> b = Bytes("a.dic");
  std::vector<uint8_t> broken = b;
  broken[0] = 'X';
  Write("a.dic", broken);
  struct utimbuf t{st.st_atime, st.st_mtime};
  ASSERT_EQ(0, utime(p.c_str(), &t));
  dSetLastError(77);
  EXPECT_EQ(0, d->DicOpen());
  EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
  EXPECT_FALSE(d->IsOpen());

  // A change of size is noticed and the file read again.
  broken.push_back(0);
  Write("a.dic", broken);
  dSetLastError(77);
  EXPECT_EQ(0, d->DicOpen());
  EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
  EXPECT_FALSE(d->IsLoaded());
  EXPECT_FALSE(d->IsOpen());
  b.push_back(0);
  Write("a.dic", b);
  EXPECT_EQ(1, d->DicOpen());
  EXPECT_EQ(1, d->Init());
  EXPECT_FALSE(d->IsLoaded());
}

TEST_F(OpenTest, RefusedFiles) {
  const std::set<std::string> rs = {"\xB1", "\xB2"};
  struct Row {
    const char* name;
    qiro_test::DicBuildOptions opt;
    int patchAt;
    uint8_t patch;
    uint32_t error;
  };
  qiro_test::DicBuildOptions user, v9, plain;
  user.dicFlag = 1;
  v9.version2 = 9;
  const Row rows[] = {
      {"user dictionary", user, -1, 0, DERR_NOSET},
      {"version 9", v9, -1, 0, DERR_VERSION},
      {"first version byte 1", plain, 18, 1, DERR_NOTDIC},
      {"no id", plain, 0, 'X', DERR_NOTDIC},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Build("r.dic", rs, r.opt);
    if (r.patchAt >= 0) {
      std::vector<uint8_t> b = Bytes("r.dic");
      b[r.patchAt] = r.patch;
      Write("r.dic", b);
    }
    auto d = NewDic("r.dic");
    dSetLastError(77);
    EXPECT_EQ(0, d->DicOpen());
    EXPECT_EQ(r.error, dGetLastError());
    EXPECT_FALSE(d->IsLoaded());
    EXPECT_FALSE(d->IsOpen());
  }
}

TEST_F(OpenTest, LockHeldByAnotherProcess) {
  Build("l.dic", {"\xB1", "\xB2\xB3"});
  // The child holds the file open for writing until told to let go.
  CQiroFile f(mng_.get(), 0);
  HeldInChild holder([&] { return f.Open(Name(Path("l.dic")), kAccessReadWrite) == 1; }, [&] { f.Close(); });
  ASSERT_TRUE(holder.held());
  auto d = NewDic("l.dic");
  EXPECT_EQ(0, d->DicOpen());
  EXPECT_FALSE(d->IsOpen());  // the refused open leaves nothing open
  EXPECT_FALSE(d->IsLoaded());
  int kind = 0;
  uint32_t userFlag = 0;
  EXPECT_EQ(0, d->CheckQiroDic(&kind, nullptr, &userFlag, nullptr, nullptr));
  EXPECT_FALSE(d->IsOpen());
  EXPECT_EQ(0, holder.Release());
  EXPECT_EQ(1, d->DicOpen());
  EXPECT_EQ(1, d->SearchKey(U("\xB2\xB3"), 1));
  EXPECT_EQ(1, d->DicClose());
  EXPECT_EQ(1, d->CheckQiroDic(&kind, nullptr, &userFlag, nullptr, nullptr));
  EXPECT_EQ(DICKIND_CURRENT, kind);
}

TEST_F(OpenTest, TitleGuidanceAndRights) {
  qiro_test::DicBuildOptions opt;
  opt.title = "Main words";
  opt.rights = u"(C) \u30C6\u30B9\u30C8";
  std::u16string guide;
  for (int i = 0; i < 256; ++i) guide.push_back(char16_t(0x3041 + i % 80));
  opt.guidance = guide;
  Build("t.dic", {"\xB1"}, opt);
  std::vector<uint8_t> before = Bytes("t.dic");

  auto d = NewDic("t.dic");
  uint8_t title[80];
  std::memset(title, 0xEE, sizeof title);
  ASSERT_EQ(1, d->GetDicTitle(title));
  EXPECT_STREQ("Main words", reinterpret_cast<char*>(title));
  EXPECT_TRUE(d->IsOpen());  // the title leaves the file open
  d->DicClose();

  char16_t text[300];
  std::fill(std::begin(text), std::end(text), char16_t(0xEEEE));
  ASSERT_EQ(1, d->GetDicGuidance(text));
  EXPECT_EQ(guide, std::u16string(text, 256));
  EXPECT_EQ(0, text[256]);
  EXPECT_FALSE(d->IsOpen());
  std::fill(std::begin(text), std::end(text), char16_t(0xEEEE));
  ASSERT_EQ(1, d->GetDicCopyright(text));
  EXPECT_EQ(opt.rights, std::u16string(text));
  EXPECT_EQ(0xEEEE, text[65]);
  EXPECT_FALSE(d->IsOpen());

  // A new title: only the title bytes change; the date stays.
  ASSERT_EQ(1, d->SetDicTitle(U("New")));
  EXPECT_FALSE(d->IsOpen());
  std::vector<uint8_t> after = Bytes("t.dic");
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < after.size(); ++i) {
    if (i < 64 || i >= 128) {
      ASSERT_EQ(before[i], after[i]) << i;
    }
  }
  ASSERT_EQ(1, d->GetDicTitle(title));
  EXPECT_STREQ("New", reinterpret_cast<char*>(title));
  d->DicClose();
  // A title that fills the whole area comes back cut and terminated.
  ASSERT_EQ(1, d->SetDicTitle(U(std::string(64, 'a'))));
  std::memset(title, 0xEE, sizeof title);
  ASSERT_EQ(1, d->GetDicTitle(title));
  EXPECT_EQ(std::string(63, 'a'), std::string(reinterpret_cast<char*>(title)));
  d->DicClose();

  // An older generation keeps its rights notice as Shift-JIS text, here not terminated.
  qiro::test::TestHost host;
  ASSERT_EQ(0, host.Start());
  std::vector<uint8_t> old = before;
  old[19] = 8;
  std::memset(&old[128], 'R', 128);
  Write("t.dic", old);
  std::fill(std::begin(text), std::end(text), char16_t(0xEEEE));
  ASSERT_EQ(1, d->GetDicCopyright(text));
  EXPECT_EQ(std::u16string(64, u'R'), std::u16string(text));
  // Another generation: an empty notice. A file without the id: refused.
  old[19] = 5;
  Write("t.dic", old);
  ASSERT_EQ(1, d->GetDicCopyright(text));
  EXPECT_EQ(0, text[0]);
  old[0] = 'X';
  Write("t.dic", old);
  dSetLastError(77);
  EXPECT_EQ(0, d->GetDicCopyright(text));
  EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
  EXPECT_FALSE(d->IsOpen());
  // A file too short for its text areas.
  Write("t.dic", std::vector<uint8_t>(before.begin(), before.begin() + 300));
  EXPECT_EQ(0, d->GetDicGuidance(text));
  EXPECT_FALSE(d->IsOpen());
}

TEST_F(OpenTest, PronounCodesAndKindFlags) {
  qiro_test::DicBuildOptions opt;
  opt.kindFlags = 0;
  Build("p.dic", {"\xB1"}, opt);
  auto d = NewDic("p.dic");
  tagPRONOUN pn{};
  ASSERT_EQ(1, d->GetCatProNoun(&pn));
  const uint16_t want[7] = {4097, 4098, 4099, 4353, 4609, 4865, 4351};
  EXPECT_EQ(0, std::memcmp(want, pn.code, sizeof want));
  EXPECT_EQ(1, d->IsStdSystemDic());
  EXPECT_EQ(0u, d->GetUpdateFlag());
}

}  // namespace
}  // namespace qiro_test
