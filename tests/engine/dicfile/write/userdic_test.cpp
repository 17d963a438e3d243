// The user dictionary's own areas and the other dictionary kinds.
#include "byteorder.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

// The size in table `table`'s directory entry.
uint32_t DirSize(const std::vector<uint8_t>& b, int table) { return GetBE32(&b[768 + 128 + 8 * table + 4]); }

class UserDicTest : public WriteTest {};

// Each scope works through its own CDicFileUser, so the last read-back depends on what the close
// put into the file, not on what the earlier object held in memory.
TEST_F(UserDicTest, UserAreasAreWrittenOnlyByAReadWriteClose) {
  ASSERT_EQ(1, MakeNew<CDicFileUser>("u.dic"));
  const std::vector<uint8_t> fresh = Bytes("u.dic");
  const char16_t a[] = u"\x5C71", b[] = u"\x5DDD";
  tagRECOUT rec{1, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  // Opened for reading: changes stay in memory.
  {
    auto d = Obj<CDicFileUser>("u.dic", kAccessRead);
    ASSERT_EQ(1, d->DicOpen());
    // Zero before SetCatCancel shows the pair starts out unset; without this, the non-zero answer
    // after the reopen would prove nothing.
    EXPECT_EQ(0, d->GetCatCancel(a, b, 1));
    ASSERT_EQ(1, d->SetCatCancel(a, b, 1));
    ASSERT_EQ(1, d->SetRecCancel(&rec, 1));
    ASSERT_EQ(1, d->DicClose());
    // The whole file is compared, header included, since DicClose answers 1 here even though
    // nothing reaches the disk.
    EXPECT_TRUE(fresh == Bytes("u.dic"));
  }
  // Read and write: tables 3 and 4 get their 1024 bytes and the header says so.
  {
    auto d = Obj<CDicFileUser>("u.dic");
    ASSERT_EQ(1, d->DicOpen());
    ASSERT_EQ(1, d->SetCatCancel(a, b, 1));
    ASSERT_EQ(1, d->SetRecCancel(&rec, 1));
    ASSERT_EQ(1, d->DicClose());
  }
  std::vector<uint8_t> now = Bytes("u.dic");
  // Only the areas that were set get a size; table 5 was never given data, so its entry stays 0.
  EXPECT_EQ(1024u, DirSize(now, 3));
  EXPECT_EQ(1024u, DirSize(now, 4));
  EXPECT_EQ(0u, DirSize(now, 5));
  // The areas lie back to back: table 3 starts at 2304, and 2304 + 1024 = 3328 is where table 4
  // starts. Each begins with the byte 'd'.
  EXPECT_EQ('d', now[2304]);
  EXPECT_EQ('d', now[3328]);
  {
    auto d = Obj<CDicFileUser>("u.dic", kAccessRead);
    ASSERT_EQ(1, d->DicOpen());
    EXPECT_NE(0, d->GetCatCancel(a, b, 1));
    EXPECT_NE(0, d->GetRecCancel(&rec));
    d->DicClose();
  }
  // The exception-cancel list: null while the file is open, zeros when unreadable.
  auto d = Obj<CDicFileUser>("u.dic");
  ASSERT_EQ(1, d->DicOpen());
  EXPECT_EQ(nullptr, d->GetExcCancel());
  d->GetExcCancel();
  // The close has to come before the next call, because the list is handed out only when the file
  // is not open.
  ASSERT_EQ(1, d->DicClose());
  uint8_t* exc = d->GetExcCancel();
  ASSERT_NE(nullptr, exc);
  EXPECT_EQ(std::vector<uint8_t>(1024, 0), std::vector<uint8_t>(exc, exc + 1024));
  // No none.dic is made in this test, so a missing file must also yield 1024 readable zero bytes
  // instead of a null pointer.
  auto missing = Obj<CDicFileUser>("none.dic");
  exc = missing->GetExcCancel();
  ASSERT_NE(nullptr, exc);
  EXPECT_EQ(std::vector<uint8_t>(1024, 0), std::vector<uint8_t>(exc, exc + 1024));
}

TEST_F(UserDicTest, SetBufferSizesSurviveAClose) {
  ASSERT_EQ(1, MakeNew<CDicFileUser>("u.dic"));
  std::vector<uint8_t> buf(2048);
  // The period 251 does not divide 1024, so the two halves differ and swapped areas would be
  // noticed: byte 1 holds 1, while byte 1025 holds 1025 - 4 * 251 = 21.
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i % 251);
  buf[0] = buf[1024] = 'd';
  {
    auto d = Obj<CDicFileUser>("u.dic");
    ASSERT_EQ(1, d->DicOpen());
    // One byte over 1024 is refused with 0, and the object still accepts the valid call that
    // follows.
    EXPECT_EQ(0, d->SetBuffer(buf.data(), 1025, 0, 0));
    // The three sizes add up to 3072 while buf holds 2048 bytes. Only tables 3 and 4 are expected
    // to carry its content; table 5 must come out as zeros.
    ASSERT_EQ(1, d->SetBuffer(buf.data(), 1024, 1024, 1024));
    ASSERT_EQ(1, d->DicClose());
  }
  const std::vector<uint8_t> b = Bytes("u.dic");
  EXPECT_EQ(1024u, DirSize(b, 3));
  EXPECT_EQ(1024u, DirSize(b, 4));
  EXPECT_EQ(1024u, DirSize(b, 5));
  // One comparison covers both areas: 2048 bytes from 2304 end at 4352, where table 5 begins.
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), b.begin() + 2304));
  EXPECT_EQ(std::vector<uint8_t>(1024, 0), std::vector<uint8_t>(b.begin() + 4352, b.begin() + 5376));
  auto d = Obj<CDicFileUser>("u.dic");
  // The open must accept the directory entries that the close has just written.
  ASSERT_EQ(1, d->DicOpen());
}

TEST_F(UserDicTest, UserEntriesOverlappingOtherTablesAreRefused) {
  ASSERT_EQ(1, MakeNew<CDicFileUser>("u.dic"));
  const std::vector<uint8_t> good = Bytes("u.dic");
  struct Row {
    const char* what;
    int table;
    uint32_t offset;
    uint32_t size;
  } rows[] = {
      {"table 5 over the common header", 5, 0, 1024},
      {"table 3 over the code table", 3, 1792, 0},
      {"table 6 over table 3", 6, 2304, 1024},
      {"table 4 larger than its room", 4, 3328, 4096},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Every row starts from the intact file, so a refusal comes from that row's entry alone.
    std::vector<uint8_t> b = good;
    // A directory entry is 8 bytes, offset first and then size. For table 5 this gives 768 + 128 +
    // 40 = 936, with the offset in 936 to 939 and the size in 940 to 943.
    const size_t at = 768 + 128 + 8 * r.table;
    for (int i = 0; i < 4; ++i) {
      // Both values are stored with the high byte first, as DirSize reads them: 1792 (0x0700)
      // becomes 00 00 07 00.
      b[at + i] = uint8_t(r.offset >> (24 - 8 * i));
      b[at + 4 + i] = uint8_t(r.size >> (24 - 8 * i));
    }
    ASSERT_TRUE(qiro_test::WriteFile(Path("h.dic"), std::string(b.begin(), b.end())));
    auto d = Obj<CDicFileUser>("h.dic");
    EXPECT_EQ(0, d->DicOpen());
    EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
    EXPECT_FALSE(d->IsOpen());
  }
}

TEST_F(UserDicTest, ConvertVerRenamesTheOldProductInTheTitle) {
  ASSERT_EQ(1, MakeNew<CDicFileUser>("u.dic", "my QIRO12 words"));
  std::vector<uint8_t> b = Bytes("u.dic");
  // These bytes are cleared so that the values checked at the end must have been written by
  // ConvertVer.
  b[21] = b[22] = b[23] = 0;
  ASSERT_TRUE(qiro_test::WriteFile(Path("u.dic"), std::string(b.begin(), b.end())));
  auto d = Obj<CDicFileUser>("u.dic");
  // ConvertVer is called without a DicOpen before it, and its result is read from the file with no
  // DicClose in between.
  ASSERT_EQ(1, d->ConvertVer(0, 0));
  b = Bytes("u.dic");
  EXPECT_EQ("my QIRO13 words", std::string(reinterpret_cast<const char*>(b.data() + 64)));
  // memcmp with a length of 8 also checks the four zero bytes, where a string comparison would
  // stop at the first of them.
  EXPECT_EQ(0, std::memcmp(b.data() + 8, "QIRO\0\0\0\0", 8));
  EXPECT_EQ((std::vector<uint8_t>{0x26, 0x03, 0x14}), std::vector<uint8_t>(b.begin() + 21, b.begin() + 24));
}

// What each kind does with the same calls.
TEST_F(UserDicTest, KindsAsABehaviourTable) {
  ASSERT_EQ(1, MakeNew<CDicFileFwdMatch>("f.dic"));
  ASSERT_EQ(1, MakeNew<CDicFileUserFwdMatch>("fu.dic"));
  ASSERT_EQ(1, MakeNew<CDicFile>("s.dic"));
  const Word w{"\xB1\xB2\xB3", u"\x4E00", 1, 1};
  Word t(w);
  tagHYOKIMODE mode = PlainMode();
  struct Row {
    const char* what;
    std::unique_ptr<CDicFile> d;
    int open;        // DicOpen, read and write
    int append;      // AppendWord
    int found;       // the word found afterwards
    uint32_t flags;  // kind flags
  };
  auto null = Obj<CDicFileNull>("nowhere.dic");
  // This object opens a file made by the plain CDicFile; the table expects its kind flags to be
  // 0xFF, which differs from the forward-match 0xDF only in bit 0x20.
  auto mode2 = Obj<CDicFileModeDepend>("s.dic");
  // The mode is set before the file is opened and before the object is moved into the table.
  mode2->SetMode(2);
  EXPECT_EQ(2, mode2->GetMode());
  Row rows[] = {
      {"forward-match system", Obj<CDicFileFwdMatch>("f.dic"), 1, 1, 1, 0xDF},
      {"forward-match user", Obj<CDicFileUserFwdMatch>("fu.dic"), 1, 1, 1, 0xDF},
      {"mode-dependent", std::move(mode2), 1, 1, 1, 0xFF},
      {"null", std::move(null), 0, -1, 0, 0},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.open, r.d->DicOpen());
    // A refused open ends the row here, so the append, found and flags values of the null row are
    // never compared.
    if (!r.open) {
      EXPECT_EQ(uint32_t(DERR_NULLDIC), dGetLastError());
      continue;
    }
    EXPECT_EQ(r.flags, r.d->GetDicHeader().GetROValue(HDR_KINDFLAGS));
    EXPECT_EQ(r.append, r.d->AppendWord(t.get(), mode, nullptr, 0));
    EXPECT_EQ(r.found, Has(*r.d, w));
    EXPECT_EQ(1, r.d->DicClose());
  }
  // The null dictionary: reads find nothing, without any file.
  auto n = Obj<CDicFileNull>("nowhere.dic", kAccessRead);
  // The same class refuses a read-write open with DERR_NULLDIC in the table above, but opens for
  // reading.
  ASSERT_EQ(1, n->DicOpen());
  EXPECT_EQ(0, n->SearchKey(U(w.yomi), 1));
  // Starting from 9 makes the later check for 0 meaningful: the call itself has to store it.
  int status = 9;
  EXPECT_EQ(1, n->GetCont(U(w.yomi), status, 1));
  EXPECT_EQ(0, status);
  uint8_t hin[8];
  uint32_t count = 9;
  EXPECT_EQ(1, n->GetHinsi(U(w.yomi), hin, count, status));
  EXPECT_EQ(0, status);
  std::string start = "\x21", end(32, '\xFE'), cur;
  // tagSEARCH keeps bare pointers into the three strings, so they must stay alive and unchanged in
  // size until Search returns.
  tagSEARCH s{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
              reinterpret_cast<uint8_t*>(cur.data())};
  uint8_t mask[kHinsiMaskSize] = {1};
  tagSRCHPAC pac{&s, mask, 0, 7};
  uint32_t flags = 7, progress = 0;
  tagKGRINF kgr{};
  // An empty search is a success, not an error: it returns 1 and reports its end through status
  // and a progress of 100.
  EXPECT_EQ(1, n->Search(&pac, &t.t, &kgr, flags, &count, &progress, mode, status));
  EXPECT_EQ(100u, progress);
  EXPECT_EQ(kListEnd, status);
  // Deleting or learning a word that the dictionary does not hold still answers 1, so a caller
  // needs no special case for this kind.
  EXPECT_EQ(1, n->DeleteWord(t.get(), mode));
  EXPECT_EQ(1, n->LrnKakari(t.get()));
  EXPECT_EQ(nullptr, n->GetExcCancel());
  EXPECT_EQ(0u, n->GetNullBlockKosu());
  // kind and user start at 0, so the expected 15 and 1 can only come from the call.
  int kind = 0;
  uint32_t v = 9, user = 0;
  EXPECT_EQ(1, n->CheckQiroDic(&kind, &v, &user));
  EXPECT_EQ(15, kind);
  EXPECT_EQ(1u, user);
  EXPECT_EQ(1, n->DicClose());
}

}  // namespace
}  // namespace qiro_test
