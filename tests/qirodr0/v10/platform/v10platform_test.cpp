// The version-10 reader's platform functions: string compares, word copies in
// byte order, the 64-bit product, file status and opening a missing file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/v10platform.h"
#include "tempdir.h"

namespace {

TEST(V10Platform, StringCompares) {
  struct Row {
    const char* a;
    const char* b;
    // cmp is the usual -1, 0 or 1. inc is 1 when the strings are equal, 0 when a is a proper
    // prefix of b, and -1 otherwise. The direction matters: "ab" against "abc" gives 0, but "abc"
    // against "ab" gives -1.
    int cmp, inc;
  };
  const Row rows[] = {
      {"ab", "abc", -1, 0},   {"abc", "abc", 0, 1},  {"abd", "abc", 1, -1},
      {"abc", "ab", 1, -1},   {"", "", 0, 1},        {"", "a", -1, 0},
      {"\x80", "\x7F", 1, -1},  // bytes compare unsigned
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " / " + r.b);
    EXPECT_EQ(r.cmp, v10::dStrCompare(r.a, r.b));
    EXPECT_EQ(r.inc, v10::dStrCompareInc(r.a, r.b));
  }
  EXPECT_EQ(0, v10::dStrCompareN("abd", "abc", 2));
  EXPECT_EQ(1, v10::dStrCompareN("abd", "abc", 3));
  // With a limit of 3 the end of "ab" is reached inside the compared range and sorts before 'c';
  // with a limit of 2 the same strings are equal.
  EXPECT_EQ(-1, v10::dStrCompareN("ab", "abc", 3));
  EXPECT_EQ(0, v10::dStrCompareN("ab", "abc", 2));
  EXPECT_EQ(-1, v10::dWStrCompare(u"\x3042", u"\xFF71"));
  EXPECT_EQ(0, v10::dWStrCompareN(u"ab", u"ac", 1));
}

TEST(V10Platform, WordCopiesKeepHighByteFirst) {
  const char16_t words[] = {0x1234, 0xFF01, 0x0080};
  uint8_t bytes[6] = {};
  // The length is in bytes, not words: 6 for three words. The same holds for the copy back.
  v10::dCopyWtoBMemory(bytes, words, 6);
  const uint8_t want[6] = {0x12, 0x34, 0xFF, 0x01, 0x00, 0x80};
  EXPECT_EQ(0, std::memcmp(want, bytes, 6));
  char16_t back[3] = {};
  v10::dCopyBtoWMemory(back, bytes, 6);
  EXPECT_EQ(0, std::memcmp(words, back, sizeof back));
}

TEST(V10Platform, ProductIsExactIn64Bits) {
  struct Row {
    uint32_t a, b, high, low;
  };
  const Row rows[] = {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, 1},
                      {0x10000u, 0x10000u, 1, 0},
                      {0x80000000u, 2, 1, 0},
                      {12345, 6789, 0, 83810205u}};
  for (const Row& r : rows) {
    // Both start at 7, so a half that is never written shows up even where 0 is expected.
    uint32_t high = 7, low = 7;
    v10::dMultipl32(r.a, r.b, &high, &low);
    EXPECT_EQ(r.high, high);
    EXPECT_EQ(r.low, low);
  }
}

TEST(V10Platform, StatusOfAFileAndADirectory) {
  qiro_test::TempDir dir;
  const std::string file = dir / "f.dic";
  // The temporary stream is closed at the end of this statement, so the 5 bytes are on disk before
  // the file's status is taken.
  std::ofstream(file, std::ios::binary) << "12345";
  ::chmod(file.c_str(), 0444);
  struct stat st {};
  ASSERT_EQ(0, ::stat(file.c_str(), &st));
  NSIO_MNG mng;
  v10::FileStatus info{};
  HANDLE h = INVALID_HANDLE_VALUE;
  ASSERT_EQ(1, v10::dFindFirstFile(file.c_str(), &info, &h, &mng, 0));
  v10::dFindClose(h);
  // Element 2 is the modification time cut to 32 bits and element 4 the size, 5. Element 0 is 0x81
  // for this read-only file and 0x90 for the directory below.
  EXPECT_EQ((v10::FileStatus{0x81, 0, uint32_t(st.st_mtime), 0, 5}), info);
  ASSERT_EQ(1, v10::dFindFirstFile(dir.path().c_str(), &info, &h, &mng, 0));
  EXPECT_EQ(0x90u, info[0]);
  EXPECT_EQ(0, v10::dFindFirstFile((dir / "none").c_str(), &info, &h, &mng, 0));
}

TEST(V10Platform, OpeningAMissingFileCreatesNothing) {
  qiro_test::TempDir dir;
  const std::string path = dir / "missing.dic";
  NSIO_MNG mng;
  HANDLE h = INVALID_HANDLE_VALUE;
  EXPECT_EQ(0, v10::dOpenFile(path.c_str(), 0x80000000u, 1, &h, &mng, 0));
  EXPECT_EQ(0, v10::dOpenFile(path.c_str(), 0xC0000000u, 0, &h, &mng, 0));
  // A failed open leaves the caller's handle as it was.
  EXPECT_EQ(INVALID_HANDLE_VALUE, h);
  struct stat st {};
  EXPECT_NE(0, ::stat(path.c_str(), &st));
  // Created new, it can then be opened, written and read back.
  ASSERT_EQ(1, v10::dCreateFile(path.c_str(), &h, &mng, 0));
  EXPECT_EQ(1, v10::dWriteFile(h, "abc", 3, &mng));
  uint32_t at = 9, done = 0;
  // The write left the position at 3, so without this move the read would start at the end of the
  // file.
  EXPECT_EQ(1, v10::dSetFilePointer(h, 1, 0, &at, &mng));
  EXPECT_EQ(1u, at);
  char buf[4] = {};
  EXPECT_EQ(1, v10::dReadFile(h, buf, 3, &mng, &done));
  // Three bytes are asked for from offset 1 of a 3-byte file: the short read still returns 1 and
  // reports 2. The zeroed buf supplies the terminator for the string compare.
  EXPECT_EQ(2u, done);
  EXPECT_STREQ("bc", buf);
  EXPECT_EQ(1, v10::dCloseFile(h, &mng));
}

}  // namespace
