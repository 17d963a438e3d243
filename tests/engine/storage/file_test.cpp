// The dictionary file object and the data-area base classes.
#include "storage/dicdata.h"
#include "port/dicerr.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

class FileTest : public StorageTest {};

TEST_F(FileTest, OutcomesAndLastErrors) {
  auto f = OpenWith("a.dic", {1, 2, 3, 4, 5});
  // Second open of an open object: 0 / 5, the first handle still works.
  dSetLastError(77);
  EXPECT_EQ(0, f->Open());
  EXPECT_EQ(uint32_t(DERR_BUSY), dGetLastError());
  EXPECT_EQ(0, f->Create());
  EXPECT_EQ(uint32_t(DERR_BUSY), dGetLastError());
  uint8_t buf[5] = {};
  ASSERT_EQ(1, f->Seek(1));
  ASSERT_EQ(1, f->Read(buf, 2));
  EXPECT_EQ(2, buf[0]);
  // Nothing to transfer: 0, last error untouched.
  dSetLastError(77);
  EXPECT_EQ(0, f->Read(buf, 0));
  EXPECT_EQ(0, f->Read(nullptr, 3));
  EXPECT_EQ(0, f->Write(buf, 0));
  EXPECT_EQ(77u, dGetLastError());
  // GetLength leaves the position at the end.
  EXPECT_EQ(5u, f->GetLength());
  ASSERT_EQ(1, f->Write(buf, 1));
  EXPECT_EQ(6u, f->GetLength());
  ASSERT_EQ(1, f->SetLength(3));
  EXPECT_EQ(3u, f->GetLength());
  // Reading past the end fails with 0.
  ASSERT_EQ(1, f->Seek(2));
  dSetLastError(77);
  EXPECT_EQ(0, f->Read(buf, 4));
  EXPECT_EQ(uint32_t(DERR_ARG), dGetLastError());
  // The same mode keeps it open, another one closes it.
  EXPECT_EQ(1, f->SetOpenMode(kAccessReadWrite));
  EXPECT_TRUE(f->IsOpen());
  EXPECT_EQ(1, f->SetOpenMode(kAccessRead));
  EXPECT_FALSE(f->IsOpen());
  EXPECT_EQ(1, f->Close());  // closed already
  EXPECT_EQ(1, f->Open());
  dSetLastError(77);
  EXPECT_EQ(0, f->Write(buf, 1));  // opened for reading only
  EXPECT_EQ(1, f->Close());

  auto g = NewFile();
  dSetLastError(77);
  EXPECT_EQ(0, g->Open(Name(Path("missing.dic")), kAccessRead));
  EXPECT_EQ(uint32_t(DERR_ARG), dGetLastError());
  EXPECT_FALSE(g->IsOpen());
  EXPECT_EQ(0, g->GetFileInfo(nullptr));
  EXPECT_EQ(uint32_t(DERR_NOFILEINFO), dGetLastError());
  EXPECT_EQ(0, g->SetFileName(Name(std::string(264, 'x'))));
  EXPECT_EQ(1, g->SetFileName(Name(std::string(263, 'x'))));
  EXPECT_EQ(1, g->Create(Name(Path("new.dic"))));
  EXPECT_TRUE(g->IsOpen());
}

TEST_F(FileTest, FileInfoHandsOutThePreviousSnapshot) {
  OpenWith("i.dic", {1, 2, 3})->Close();
  auto f = NewFile();
  ASSERT_EQ(1, f->SetFileName(Name(Path("i.dic"))));
  tagFILEINFO out{};
  out.sizeLow = 12345;
  ASSERT_EQ(1, f->GetFileInfo(&out));
  EXPECT_EQ(12345u, out.sizeLow);  // first call: nothing handed out
  EXPECT_EQ(3u, f->GetCachedFileInfo().sizeLow);
  qiro_test::WriteFile(Path("i.dic"), "12345678");
  ASSERT_EQ(1, f->GetFileInfo(&out));
  EXPECT_EQ(1u, out.valid);
  EXPECT_EQ(3u, out.sizeLow);
  EXPECT_EQ(8u, f->GetCachedFileInfo().sizeLow);
}

TEST_F(FileTest, RefusedOpenLeavesTheObjectClosed) {
  OpenWith("lock.dic", {1, 2, 3})->Close();
  std::unique_ptr<CQiroFile> c;
  HeldInChild holder([&] {
    c = NewFile();
    return c->Open(Name(Path("lock.dic")), kAccessReadWrite) == 1;
  }, [&] { c->Close(); });
  ASSERT_TRUE(holder.held());
  auto f = NewFile();
  EXPECT_EQ(0, f->Open(Name(Path("lock.dic")), kAccessReadWrite));
  EXPECT_FALSE(f->IsOpen());
  EXPECT_EQ(1, f->Close());
  holder.Release();
  EXPECT_EQ(1, f->Open());  // a retry really reopens
  EXPECT_TRUE(f->IsOpen());
}

TEST_F(FileTest, DataAreas) {
  CDicData d;
  ASSERT_EQ(1, d.AllocData(8));
  uint8_t* p = d.GetData();
  p[0] = 9;
  ASSERT_EQ(1, d.AllocData(8));
  EXPECT_EQ(p, d.GetData());
  EXPECT_EQ(0, p[0]);
  std::memcpy(d.GetData(), "abcdefgh", 8);
  auto f = OpenWith("d.bin", {});
  ASSERT_EQ(1, d.Write(*f, 2, 3));  // only the first size bytes
  EXPECT_EQ(5u, f->GetLength());
  ASSERT_EQ(1, d.Write(*f, 0, 12));  // beyond the buffer: zeros
  f->Close();
  EXPECT_EQ((std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0, 0, 0, 0}), Bytes("d.bin"));
  f = OpenWith("d2.bin", {1, 2});
  EXPECT_EQ(0, d.Read(*f, 0, 8));  // short file: the read fails
  EXPECT_EQ(0, d.Read(*f, 0, 9));  // more than the buffer holds
  CDicTable t;
  dSetLastError(0);
  EXPECT_EQ(0, t.Read(*f, 0, 0x40000000));
  EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
  ASSERT_EQ(1, t.Read(*f, 0, 2));
  EXPECT_EQ(2, t.GetData()[1]);
}

}  // namespace
}  // namespace qiro_test
