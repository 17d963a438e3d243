// The file objects over shared images, through the process's registry.
#include <cstring>

#include "port/dicerr.h"
#include "shared_fixture.h"
#include "storage/sharedfile.h"

namespace shared_test {
namespace {

using qiro::CMMFile;
using qiro::CQiroFileShared;
using qiro::CQiroMemoryAccess;

class AccessTest : public SharedTest {};

TEST_F(AccessTest, SharedFileCreatesWritesAndReadsBack) {
  std::string path = dir_ / "new.dic";
  {
    CQiroFileShared f(nullptr, 0);
    ASSERT_EQ(1, f.Create(U(path)));
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(1u, CMMFile::RegisteredCount());
    EXPECT_EQ(nullptr, CMMFile::Instance(U(path), 4));  // registered already
    ASSERT_EQ(1, f.Write("abcdef", 6));
    EXPECT_EQ(6u, f.GetLength());
    ASSERT_EQ(1, f.SeekToBegin());
    char got[4] = {};
    ASSERT_EQ(1, f.Read(got, 3));
    EXPECT_STREQ("abc", got);
    EXPECT_EQ(0, f.Seek(7));  // beyond the end
    ASSERT_EQ(1, f.Seek(4));
    ASSERT_EQ(1, f.Read(got, 2));
    EXPECT_EQ(0, std::memcmp(got, "ef", 2));
    EXPECT_EQ(0, f.Read(got, 1));  // at the end
    tagFILEINFO info{};
    EXPECT_EQ(1, f.GetFileInfo(&info));  // the first call only takes a snapshot
    EXPECT_EQ(0u, info.sizeLow);
    ASSERT_EQ(1, f.GetFileInfo(&info));
    EXPECT_EQ(6u, info.sizeLow);
    EXPECT_EQ(1, f.Flush(uint32_t{0}));
    EXPECT_EQ(1, f.Close());
    EXPECT_EQ(1, f.Close());
  }
  EXPECT_EQ("abcdef", qiro_test::ReadFile(path));

  CQiroFileShared g(nullptr, 0);
  ASSERT_EQ(1, g.Open(U(path), kRead));
  char all[6];
  ASSERT_EQ(1, g.Read(all, 6));
  EXPECT_EQ(0, std::memcmp(all, "abcdef", 6));
  EXPECT_EQ(0, g.Write("x", 1));  // opened for reading
  EXPECT_EQ(0, g.Open());
  EXPECT_EQ(qiro::DERR_BUSY, dGetLastError());
}

TEST_F(AccessTest, NoImageIsReportedAsAFailureNotAnException) {
  CQiroFileShared f(nullptr, 0);
  EXPECT_EQ(0, f.SetFileName(U(dir_ / "missing.dic")));
  EXPECT_EQ(0, f.Open());

  std::string path = MakeFile("big.dic", 1000);
  plat_.SetAvailVirtual(100);
  dSetLastError(77);
  EXPECT_EQ(0, f.SetFileName(U(path)));
  EXPECT_EQ(qiro::DERR_NOMEMORY, dGetLastError());
  plat_.SetAvailVirtual(0x40000000u);
  EXPECT_EQ(1, f.SetFileName(U(path)));
  EXPECT_EQ(1, f.Open());
  EXPECT_EQ(1000u, f.GetLength());
}

TEST_F(AccessTest, OneRegisteredImagePerFile) {
  std::string path = MakeFile("one.dic", 40);
  CQiroFileShared a(nullptr, 0), b(nullptr, 0);
  ASSERT_EQ(1, a.Open(U(path), kRead));
  ASSERT_EQ(1, b.Open(U(path), kRead));
  EXPECT_EQ(a.Image(), b.Image());
  EXPECT_EQ(1u, CMMFile::RegisteredCount());
  char x, y;
  ASSERT_EQ(1, a.Seek(10));
  ASSERT_EQ(1, a.Read(&x, 1));
  ASSERT_EQ(1, b.Read(&y, 1));  // positions are each object's own
  EXPECT_EQ(10, x);
  EXPECT_EQ(0, y);
}

TEST_F(AccessTest, MemoryAccessOverOneImage) {
  std::string src = MakeFile("src.dic", 10);
  std::string dst = dir_ / "dst.dic";
  {
    CQiroMemoryAccess m(nullptr, 0);
    EXPECT_EQ(1, m.IsKindOf());
    void* h = nullptr;
    ASSERT_EQ(1, m.Open(U(src), kReadWrite, &h));
    EXPECT_EQ(kReadWrite, qiro::ImageHandleMode(h));
    ASSERT_EQ(1, m.Seek(h, 20));  // past the end: the image grows
    EXPECT_EQ(20u, m.GetLength(h));
    ASSERT_EQ(1, m.Write(h, "xy", 2));
    EXPECT_EQ(22u, m.GetLength(h));
    ASSERT_EQ(1, m.SeekToBegin(h));
    char got[4];
    ASSERT_EQ(1, m.Read(h, got, 4));
    EXPECT_EQ(3, got[3]);
    EXPECT_EQ(1, m.SetEndOfFile(h, 21));
    EXPECT_EQ(21u, m.GetLength(h));
    dSetLastError(77);
    EXPECT_EQ(0, m.Read(qiro::ImageHandle(0xFFFFFFFFu), got, 1));
    EXPECT_EQ(qiro::DERR_NULLDIC, dGetLastError());

    ASSERT_EQ(1, m.SwitchToReadOnly(&h));
    EXPECT_EQ(kRead, qiro::ImageHandleMode(h));
    EXPECT_EQ(0, m.Write(h, "z", 1));
    ASSERT_EQ(1, m.Copy(U(src), U(dst)));
    tagFILEINFO info{};
    ASSERT_EQ(1, m.GetFileInfo(U(dst), &info));
    EXPECT_EQ(21u, info.sizeLow);
    EXPECT_EQ(1, m.Close(h));
  }
  std::string copied = qiro_test::ReadFile(dst);
  ASSERT_EQ(21u, copied.size());
  EXPECT_EQ(qiro_test::ReadFile(src), copied);
  EXPECT_EQ(char(9), copied[9]);
  EXPECT_EQ('x', copied[20]);
}

TEST_F(AccessTest, MemoryAccessCreateRefusesARegisteredImage) {
  std::string path = dir_ / "c.dic";
  CQiroMemoryAccess m(nullptr, 0), n(nullptr, 0);
  void *h = nullptr, *k = nullptr;
  ASSERT_EQ(1, m.Create(U(path), &h));
  EXPECT_EQ(0, n.Create(U(path), &k));
  ASSERT_EQ(1, m.Write(h, "q", 1));
  EXPECT_EQ(1, m.Close(h));
}

}  // namespace
}  // namespace shared_test
