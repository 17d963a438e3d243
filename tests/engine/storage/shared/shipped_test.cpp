// Names of shared objects, the named mutex, and what the shipped platform
// answers: no mutex and no area, so every image request fails at its first step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "port/dicerr.h"
#include "port/dplatform.h"
#include "storage/qiromutex.h"
#include "storage/sharedfile.h"
#include "storage/mmfile.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace {

using qiro::CMMFile;
using qiro::CShareName;

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); }
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A name in a buffer of exactly its size, so that reading past its end is caught.
std::string Upper(const std::vector<unsigned char>& bytes) {
  std::vector<unsigned char> exact(bytes);
  exact.push_back(0);
  // The std::string return value is built before exact is destroyed, so the result does not depend
  // on that buffer staying alive.
  return CShareName::MakeUpper(exact.data());
}

// A backslash becomes an underscore while a slash stays. The byte after a lead byte is copied
// unchanged, whatever it is: 0x82 'a' 'b' gives 0x82 'a' 'B', so only the 'b' is upper-cased. A
// lead byte with nothing after it must not carry the scan past the terminator.
TEST(ShareNames, UpperCaseKeepsTwoByteCharactersAndStopsAtTheEnd) {
  struct Case {
    std::vector<unsigned char> in;
    std::string out;
  } cases[] = {
      {{'c', ':', '\\', 'd', 'i', 'c', '\\', 'u', '.', 'd', 'i', 'c'}, "C:_DIC_U.DIC"},
      {{'/', 't', 'm', 'p', '/', 'A', 'z', '_'}, "/TMP/AZ_"},
      {{0x82, 'a', 'b'}, "\x82" "aB"},          // trail byte of a two-byte character kept
      {{0xE0, '\\', 'x'}, "\xE0\\X"},          // also a backslash as trail byte
      {{0x9F, 'q', 0x81, 'r'}, "\x9Fq\x81r"},
      {{0x01, 'm'}, "\x01m"},
      {{'a', 'b', 0x82}, "AB\x82"},             // a lead byte just before the end
      {{0xFC}, "\xFC"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, Upper(c.in)) << c.out;
}

// The expected texts fit eight four-bit windows of the serial, two bits apart, each written as '0'
// plus its value. For 0x12345, shifts of 14, 12, 10, 8, 6, 4, 2 and 0 give 4, 2, 8, 3, 13, 4, 1
// and 5, and '0' + 13 is '='. The top window ends at bit 17, so serials 0 and 0x40000 share one
// text.
TEST(ShareNames, SerialsAsEightCharacters) {
  struct Case {
    uint32_t serial;
    const char* text;
  } cases[] = {
      {0, "_00000000"},
      {1, "_00000001"},
      {0x12345, "_4283=415"},
      {0xFFFFFFFFu, "_????????"},
      {0x40000, "_00000000"},  // bits above 17 do not reach the name
  };
  for (const auto& c : cases) EXPECT_STREQ(c.text, CShareName::DwordtoByte(c.serial)) << c.serial;
}

TEST(ShareNames, SetKeepsTheLimitAndSerialsRewriteTheTail) {
  const std::string prefix = "MMF_CMN_" QIRO_ENGINE_SHARE_TAG "_";
  ASSERT_EQ(17u, prefix.size());
  // 17 + 229 + 14 is exactly 260 and still fits; one more character makes 261. The 14 are reserved
  // even under kNoSerial, where no tail is written.
  std::string fits(229, 'a'), tooLong(230, 'a');  // 17 + name + 14 may reach 260
  CShareName a(prefix.c_str());
  ASSERT_NE(nullptr, a.Set(U(fits), qiro::kNoSerial));
  EXPECT_EQ(prefix + std::string(229, 'A'), a.Get());
  // A refused name must leave the object with its bare prefix, not with a cut-off name.
  CShareName b(prefix.c_str());
  EXPECT_EQ(nullptr, b.Set(U(tooLong), qiro::kNoSerial));
  EXPECT_EQ(prefix, b.Get());

  CShareName idx("MMF_IDX_" QIRO_ENGINE_SHARE_TAG "_");
  ASSERT_STREQ("MMF_IDX_QIRO17AE_/D/X.DIC_00000002", idx.Set(U("/d/x.dic"), 2));
  EXPECT_EQ(2u, idx.GetSerialNo());
  // SetSerialNo returns the serial it replaces, here 2, and changes only the tail of the name.
  EXPECT_EQ(2u, idx.SetSerialNo(3));
  EXPECT_STREQ("MMF_IDX_QIRO17AE_/D/X.DIC_00000003", idx.Get());
  EXPECT_EQ(3u, idx.GetSerialNo());
}

// The names are spelled out instead of built from QIRO_ENGINE_SHARE_TAG, so a changed tag or
// prefix fails here. They differ from the second build's names in the tag, QIRO17AE against
// QIRO15DE, which keeps the objects of the two builds apart.
TEST(ShareNames, ObjectNamesOfThisBuild) {
  EXPECT_STREQ("MMF_MTX_QIRO17AE_COMMON_NAME", qiro::kShareRegistryMutex);
  EXPECT_STREQ("MMF_CMN_QIRO17AE_", qiro::kShareCommonPrefix);
  EXPECT_STREQ("MMF_IDX_QIRO17AE_", qiro::kShareIndexPrefix);
  EXPECT_STREQ("MMF_DIC_QIRO17AE_", qiro::kShareImagePrefix);
  EXPECT_STREQ("MMF_MTX_DIC_QIRO17AE_", qiro::kShareHeldPrefix);
  EXPECT_STREQ("MMF_MTX_QIRO17AE_", qiro::kShareMutexPrefix);
}

TEST(ShippedPlatform, NamedMutexGivesNoHandle) {
  qiro::CQiroMutex m;
  EXPECT_EQ(0, m.Create("MMF_MTX_QIRO17AE_COMMON_NAME"));
  EXPECT_EQ(0, m.Open("MMF_MTX_QIRO17AE_COMMON_NAME"));
  // Without a handle the wait has to return at once and must not make the caller an owner; a wait
  // that blocked would hang the test.
  m.WaitForSingle();
  EXPECT_EQ(0, m.IsOwner());
  m.Close();
  EXPECT_EQ(0, m.IsOwner());
}

class ShippedImages : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so dir_ exists before mng_ and path_
  // use it, and path_ and content_ are ready when the body writes the file. Moving dir_ below them
  // would break this.
  ShippedImages() : mng_(qiro_test::MakeBoundManager(nullptr, dir_.path().c_str())) {
    EXPECT_TRUE(qiro_test::WriteFile(path_, content_));
  }
  void TearDown() override {
    EXPECT_EQ(content_, qiro_test::ReadFile(path_));  // nothing reached the file
    // A failed request must not leave an entry behind in the list of registered images.
    EXPECT_EQ(0u, CMMFile::RegisteredCount());
  }
  qiro_test::TempDir dir_;
  std::unique_ptr<NSIO_MNG> mng_;
  std::string path_ = dir_ / "user.dic";
  std::string content_ = std::string(300, 'x');
};

TEST_F(ShippedImages, EveryRequestFailsAtTheRegistryMutexWithLastErrorZero) {
  for (uint32_t mode : {1u, 2u, 4u}) {
    // The last error starts at 77, so reading 0 afterwards shows that the request itself reset it.
    // It is set again for each mode, so one mode cannot pass on the result of the one before.
    dSetLastError(77);
    EXPECT_EQ(nullptr, CMMFile::Instance(U(path_), mode)) << mode;
    EXPECT_EQ(0u, dGetLastError()) << mode;
  }
  // The file exists on disk, but with no image of it the answer is still 0.
  EXPECT_EQ(0, CMMFile::IsSharedFile(U(path_)));
}

TEST_F(ShippedImages, SharedFileOperationsFail) {
  qiro::CQiroFileShared f(mng_.get(), 0);
  char buf[8] = "abcdefg";
  const std::string other = dir_ / "other.dic";
  // The operations run in this order on the one object f, so the reads, seeks and locks come after
  // the failed attempts to open and create. The names only label a failing line.
  std::pair<const char*, std::function<int()>> ops[] = {
      {"SetFileName", [&] { return f.SetFileName(U(path_)); }},
      {"Open", [&] { return f.Open(); }},
      {"Open(name)", [&] { return f.Open(U(path_), qiro::kAccessReadWrite); }},
      {"Create", [&] { return f.Create(); }},
      {"Create(name)", [&] { return f.Create(U(path_)); }},
      {"Create(new)", [&] { return f.Create(U(other)); }},
      {"Read", [&] { return f.Read(buf, 4); }},
      {"Write", [&] { return f.Write(buf, 4); }},
      {"Seek", [&] { return f.Seek(0); }},
      {"SeekToBegin", [&] { return f.SeekToBegin(); }},
      {"SeekToEnd", [&] { return f.SeekToEnd(); }},
      {"SetLength", [&] { return f.SetLength(10); }},
      {"GetFileInfo", [&] {
         tagFILEINFO info{};
         return f.GetFileInfo(&info);
       }},
      {"Flush(length)", [&] { return f.Flush(uint32_t{0}); }},
      {"Lock", [&] { return f.Lock(0, 4); }},
      {"Unlock", [&] { return f.Unlock(0, 4); }},
  };
  for (auto& [name, op] : ops) EXPECT_EQ(0, op()) << name;
  // Failure is reported here as 0xFFFFFFFF, not 0, which is why GetLength is checked outside the
  // table.
  EXPECT_EQ(0xFFFFFFFFu, f.GetLength());
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(1, f.Close());  // nothing open: nothing to close
  // The Create(new) step named a path that did not exist, and its failure must not leave an empty
  // file there.
  EXPECT_FALSE(Exists(other));
}

TEST_F(ShippedImages, MemoryAccessOperationsFail) {
  qiro::CQiroMemoryAccess m(mng_.get(), 0);
  char buf[8] = "abcdefg";
  // The handle is made directly from the read-and-write access value, because no Open succeeds
  // here to supply one. Open, Create and SwitchToReadOnly get its address, so the steps after them
  // use whatever value they leave in h.
  void* h = qiro::ImageHandle(0xC0000000u);
  const std::string other = dir_ / "other.dic";
  std::pair<const char*, std::function<int()>> ops[] = {
      {"SetFileName", [&] { return m.SetFileName(U(path_)); }},
      {"GetFileInfo", [&] {
         tagFILEINFO info{};
         return m.GetFileInfo(U(path_), &info);
       }},
      {"Open", [&] { return m.Open(U(path_), 0x80000000u, &h); }},
      {"Create", [&] { return m.Create(U(other), &h); }},
      {"Read", [&] { return m.Read(h, buf, 4); }},
      {"Write", [&] { return m.Write(h, buf, 4); }},
      {"Seek", [&] { return m.Seek(h, 0); }},
      {"SeekToBegin", [&] { return m.SeekToBegin(h); }},
      {"SeekToEnd", [&] { return m.SeekToEnd(h); }},
      {"SetLength", [&] { return m.SetLength(h, 10); }},
      {"Lock", [&] { return m.Lock(h, 0, 4); }},
      {"Unlock", [&] { return m.Unlock(h, 0, 4); }},
      {"Flush", [&] { return m.Flush(h); }},
      {"Close", [&] { return m.Close(h); }},
      {"Copy", [&] { return m.Copy(U(path_), U(other)); }},
      {"SetEndOfFile", [&] { return m.SetEndOfFile(h, 4); }},
      {"SwitchToReadOnly", [&] { return m.SwitchToReadOnly(&h); }},
  };
  // Close is part of this table and must return 0, unlike CQiroFileShared::Close above, which
  // returns 1 when nothing is open.
  for (auto& [name, op] : ops) EXPECT_EQ(0, op()) << name;
  EXPECT_EQ(0xFFFFFFFFu, m.GetLength(h));
  // Both Create and Copy named this path as their target, and neither may leave a file there.
  EXPECT_FALSE(Exists(other));
}

}  // namespace
