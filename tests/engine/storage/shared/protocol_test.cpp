// The inter-process protocol of shared images, with several image objects of
// one process standing in for several processes.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "port/dicerr.h"
#include "storage/qiromutex.h"
#include "shared_fixture.h"

namespace shared_test {
namespace {

using qiro::CMMFile;
using qiro_test::FakeCall;
using qiro_test::FakeSharePlatform;

uint64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : ~uint64_t{0};
}

class ProtocolTest : public SharedTest {};

TEST_F(ProtocolTest, NamedMutexOwnerAndRelease) {
  {
    qiro::CQiroMutex first, second, opened;
    EXPECT_EQ(0, opened.Open("M"));  // nothing of that name yet
    ASSERT_EQ(1, first.Create("M"));
    EXPECT_EQ(1, first.IsOwner());   // it made the mutex
    ASSERT_EQ(1, second.Create("M"));
    EXPECT_EQ(0, second.IsOwner());  // it existed already
    second.WaitForSingle();
    EXPECT_EQ(1, second.IsOwner());
    EXPECT_EQ(1u, plat_.HeldMutexCount());
    ASSERT_EQ(1, opened.Open("M"));
    EXPECT_EQ(0, opened.IsOwner());
    second.Close();  // released and closed
    EXPECT_EQ(0, second.IsOwner());
    EXPECT_EQ(0u, plat_.HeldMutexCount());
    EXPECT_TRUE(plat_.HasMutex("M"));
  }
  EXPECT_FALSE(plat_.HasMutex("M"));
}

TEST_F(ProtocolTest, ReadersShareAndAWriterIsAlone) {
  std::string path = MakeFile("a.dic", 100);
  auto a = Process(path), b = Process(path), c = Process(path);
  EXPECT_EQ(3u, a->IndexView()->userCount);  // b and c mapped a's image
  EXPECT_EQ(a->ImageView()[7], 7);

  void *ha = nullptr, *hb = nullptr, *hc = nullptr;
  ASSERT_EQ(1, a->Open(kRead, &ha));
  EXPECT_EQ(kRead, a->CommonView()->openMode);
  ASSERT_EQ(1, b->Open(kRead, &hb));
  EXPECT_EQ(kRead, qiro::ImageHandleMode(hb));
  dSetLastError(77);
  EXPECT_EQ(0, c->Open(kReadWrite, &hc));  // a writer does not join readers
  EXPECT_EQ(qiro::DERR_NULLDIC, dGetLastError());
  ASSERT_EQ(1, a->Open(kRead, &ha));  // a second open of one object counts up
  EXPECT_EQ(2u, a->CommonView()->openCount);
  EXPECT_EQ(1, a->Close());
  EXPECT_EQ(2u, a->CommonView()->openCount);
  EXPECT_EQ(1, a->Close());
  EXPECT_EQ(1, b->Close());
  EXPECT_EQ(0u, a->CommonView()->openMode);
  EXPECT_EQ(0u, a->CommonView()->openCount);

  ASSERT_EQ(1, c->Open(kReadWrite, &hc));
  EXPECT_EQ(kReadWrite, qiro::ImageHandleMode(hc));
  for (auto* p : {a.get(), b.get(), c.get()}) {
    void* h = nullptr;
    EXPECT_EQ(0, p->Open(kRead, &h));
    EXPECT_EQ(0, p->Open(kReadWrite, &h));  // the writer's own object included
  }
  EXPECT_EQ(1, c->Close());
  EXPECT_EQ(0u, c->CommonView()->openMode);
  EXPECT_EQ(0u, plat_.HeldMutexCount());
}

TEST_F(ProtocolTest, MappingSizeFollowsAccessAndRequest) {
  constexpr uint32_t kStep = 131072, kReserve = 32768;
  struct Case {
    uint32_t length;
    bool writable;
    uint32_t request;
    uint32_t mapping;
  } cases[] = {
      {100, false, 0, 100},
      {0, false, 0, kReserve},
      {100, true, 0, 100 + kReserve},
      {100, true, 200000, 100 + 2 * kStep},
      {100, true, 100 + kStep - 1, 100 + kStep},
      {100, true, 100 + kStep, 100 + 2 * kStep},
      {100, true, 50, 100 + kReserve},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << (c.writable ? " rw " : " r ") << c.request);
    std::string path = MakeFile("m.dic", c.length);
    auto p = Process(path);
    if (c.writable) {
      ASSERT_EQ(1, p->EnableWriteAccess(1));
    }
    if (c.request) {
      ASSERT_EQ(1, p->ExpandShareDataSize(c.request));
    }
    EXPECT_EQ(c.mapping, p->IndexView()->mappingSize);
    EXPECT_EQ(c.length, p->GetLength());
    p.reset();
    EXPECT_EQ(c.length, FileSize(path));  // the growth reserve is cut off again
  }
}

TEST_F(ProtocolTest, LoadRespectsDiskAndMemory) {
  struct Case {
    uint32_t diskFree;   // 0: unlimited
    uint32_t avail;
    uint32_t request;
    int result;
    uint32_t error;
    uint32_t mapping;
  } cases[] = {
      {1000, 0x40000000u, 0, 1, 0, 100 + 1000},  // the reserve shrinks to the free space
      {1000, 0x40000000u, 1000, 1, 0, 100 + 1000},
      {1000, 0x40000000u, 5000, 0, qiro::DERR_DISKFULL, 0},
      {0, 2 * (100 + 32768), 0, 1, 0, 100 + 32768},
      {0, 2 * (100 + 32768) - 1, 0, 0, qiro::DERR_NOMEMORY, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.diskFree << " " << c.avail << " " << c.request);
    std::string path = MakeFile("d.dic", 100);
    auto p = Process(path);
    ASSERT_EQ(1, p->EnableWriteAccess(1));
    plat_.SetDiskFree(c.diskFree ? c.diskFree : 0xFFFFFFFFu);
    plat_.SetAvailVirtual(c.avail);
    dSetLastError(77);
    EXPECT_EQ(c.result, p->ExpandShareDataSize(c.request));
    if (c.result) {
      EXPECT_EQ(c.mapping, p->IndexView()->mappingSize);
    } else {
      EXPECT_EQ(c.error, dGetLastError());
      EXPECT_EQ(nullptr, p->ImageView());
      EXPECT_EQ(0u, plat_.OpenFileCount());  // the file handle was closed
    }
    p.reset();
    plat_.SetAvailVirtual(0x40000000u);
  }
}

TEST_F(ProtocolTest, PageSizeZeroFailsTheLoad) {
  std::string path = MakeFile("p.dic", 100);
  plat_.SetPageSize(0);
  CMMFile p;
  ASSERT_EQ(1, p.SetShareName(U(path)));
  EXPECT_EQ(0, p.Load(0, 1));
  EXPECT_EQ(nullptr, p.ImageView());
}

TEST_F(ProtocolTest, WriteGrowsTheImageAndReadStopsAtTheDataLength) {
  std::string path = MakeFile("w.dic", 100);
  {
    auto p = Process(path);
    void* h = nullptr;
    ASSERT_EQ(1, p->Open(kReadWrite, &h));
    const char tail[] = "0123456789";
    const uint32_t at = 40000;  // past the mapping of 100 + 32768
    ASSERT_EQ(1, p->Write(h, tail, at, 10));
    EXPECT_EQ(at + 10, p->GetLength());
    EXPECT_GE(p->IndexView()->mappingSize, at + 10);
    char back[10] = {};
    ASSERT_EQ(1, p->Read(h, back, at, 10));
    EXPECT_EQ(0, std::memcmp(back, tail, 10));
    ASSERT_EQ(1, p->Read(h, back, 90, 10));
    EXPECT_EQ(99, back[9]);  // the file's bytes came along
    dSetLastError(77);
    EXPECT_EQ(0, p->Read(h, back, at + 5, 10));
    EXPECT_EQ(77u, dGetLastError());
    tagFILEINFO info{};
    ASSERT_EQ(1, p->GetFileInfo(&info));
    EXPECT_EQ(at + 10, info.sizeLow);
    EXPECT_EQ(1, p->Close());
  }
  std::string disk = qiro_test::ReadFile(path);
  ASSERT_EQ(40010u, disk.size());
  EXPECT_EQ("0123456789", disk.substr(40000));
  EXPECT_EQ(char(42), disk[42]);
  EXPECT_NE(0u, plat_.LastSetFileTime());  // the write time went to the file
}

TEST_F(ProtocolTest, EndOfFileIsFixedOnceAndLengthMayShrink) {
  std::string path = MakeFile("e.dic", 100);
  {
    auto p = Process(path);
    void* h = nullptr;
    ASSERT_EQ(1, p->Open(kReadWrite, &h));
    EXPECT_EQ(1, p->SetEndOfFile(60));
    EXPECT_EQ(60u, p->GetLength());
    EXPECT_EQ(1, p->SetEndOfFile(20));  // only the first call counts
    EXPECT_EQ(60u, p->GetLength());
    EXPECT_EQ(1, p->SetLength(h, 30));
    EXPECT_EQ(30u, p->GetLength());
    EXPECT_EQ(1, p->Close());
  }
  EXPECT_EQ(30u, FileSize(path));
}

TEST_F(ProtocolTest, AnotherHolderMovesToTheNewGeneration) {
  std::string path = MakeFile("g.dic", 100);
  auto a = Process(path), b = Process(path);
  const std::string oldImage = ObjectName(qiro::kShareImagePrefix, path, 0);
  const std::string newImage = ObjectName(qiro::kShareImagePrefix, path, 1);
  void *ha = nullptr, *hb = nullptr;
  ASSERT_EQ(1, a->Open(kReadWrite, &ha));  // b still maps the read-only image
  EXPECT_EQ(1u, a->CommonView()->serial);
  EXPECT_EQ(1u, a->IndexView()->serial);
  EXPECT_TRUE(plat_.HasArea(oldImage));
  EXPECT_TRUE(plat_.HasArea(newImage));
  EXPECT_EQ(0, b->IsLatestData());
  ASSERT_EQ(1, a->Write(ha, "hello", 0, 5));
  ASSERT_EQ(1, a->Close());

  ASSERT_EQ(1, b->Open(kRead, &hb));
  EXPECT_EQ(1, b->IsLatestData());
  EXPECT_FALSE(plat_.HasArea(oldImage));  // the last holder of the old image left it
  EXPECT_EQ(2u, b->IndexView()->userCount);
  char got[5];
  ASSERT_EQ(1, b->Read(hb, got, 0, 5));
  EXPECT_EQ(0, std::memcmp(got, "hello", 5));
  ASSERT_EQ(1, b->Close());
  EXPECT_EQ(0u, plat_.HeldMutexCount());
}

TEST_F(ProtocolTest, GrowingWhileAnotherHolderMapsSwitchesGeneration) {
  std::string path = MakeFile("s.dic", 100);
  auto a = Process(path);
  void *ha = nullptr, *hb = nullptr;
  ASSERT_EQ(1, a->Open(kReadWrite, &ha));
  auto b = Process(path);  // maps a's writable image
  EXPECT_EQ(2u, a->IndexView()->userCount);
  const uint32_t serial = a->CommonView()->serial;
  std::vector<char> big(70000, 'z');
  ASSERT_EQ(1, a->Write(ha, big.data(), 50, uint32_t(big.size())));
  EXPECT_EQ(serial + 1, a->CommonView()->serial);
  EXPECT_EQ(1u, a->IndexView()->userCount);
  ASSERT_EQ(1, a->Close());
  ASSERT_EQ(1, b->Open(kRead, &hb));
  EXPECT_EQ(70050u, b->GetLength());
  char got[3];
  ASSERT_EQ(1, b->Read(hb, got, 70047, 3));
  EXPECT_EQ(0, std::memcmp(got, "zzz", 3));
  ASSERT_EQ(1, b->Close());
  a.reset();
  b.reset();
  EXPECT_EQ(70050u, FileSize(path));
}

TEST_F(ProtocolTest, SharedWhileAnImageObjectIsHeld) {
  std::string path = MakeFile("h.dic", 10);
  EXPECT_EQ(0, CMMFile::IsSharedFile(U(path)));
  auto p = Process(path);
  EXPECT_EQ(1, CMMFile::IsSharedFile(U(path)));
  p.reset();
  EXPECT_EQ(0, CMMFile::IsSharedFile(U(path)));
}

TEST_F(ProtocolTest, FileInformationFromTheCommonAreaElseFromTheFile) {
  std::string path = MakeFile("i.dic", 123);
  CMMFile asker;
  tagFILEINFO info{};
  ASSERT_EQ(1, asker.GetFileInfo(U(path), &info));
  EXPECT_EQ(123u, info.sizeLow);
  {
    auto p = Process(path);
    void* h = nullptr;
    ASSERT_EQ(1, p->Open(kReadWrite, &h));
    ASSERT_EQ(1, p->Write(h, "x", 200, 1));
    tagFILEINFO shared{};
    ASSERT_EQ(1, asker.GetFileInfo(U(path), &shared));
    EXPECT_EQ(201u, shared.sizeLow);
    EXPECT_EQ(1u, shared.valid);
    EXPECT_EQ(1, p->Close());
  }
  EXPECT_EQ(0, asker.GetFileInfo(U(dir_ / "missing.dic"), &info));
}

TEST_F(ProtocolTest, OffsetsNearTheTopAndUnopenedObjectsAreRefused) {
  std::string path = MakeFile("r.dic", 100);
  auto p = Process(path);
  char buf[32] = {};
  void* any = qiro::ImageHandle(0xFFFFFFFFu);
  dSetLastError(77);
  EXPECT_EQ(0, p->Read(any, buf, 0, 4));  // not opened: no access, whatever the handle says
  EXPECT_EQ(qiro::DERR_NULLDIC, dGetLastError());
  void* h = nullptr;
  ASSERT_EQ(1, p->Open(kReadWrite, &h));
  EXPECT_EQ(0, p->Read(h, buf, 0xFFFFFFF0u, 32));
  dSetLastError(77);
  EXPECT_EQ(0, p->Write(h, buf, 0xFFFFFFF0u, 32));
  EXPECT_EQ(qiro::DERR_NULLDIC, dGetLastError());
  EXPECT_EQ(0, p->Write(h, nullptr, 0, 4));
  EXPECT_EQ(0, p->Write(h, buf, 0, 0));
  EXPECT_EQ(100u, p->GetLength());
  EXPECT_EQ(1, p->Close());
}

TEST_F(ProtocolTest, ReadOnlyAndRemoteFilesRefuseWriters) {
  for (bool remote : {false, true}) {
    std::string path = MakeFile(remote ? "net.dic" : "ro.dic", 64);
    if (remote)
      plat_.SetRemote(path);
    else
      plat_.SetReadOnly(path);
    auto p = Process(path);
    void* h = nullptr;
    dSetLastError(77);
    EXPECT_EQ(0, p->Open(kReadWrite, &h)) << remote;
    EXPECT_EQ(qiro::DERR_NULLDIC, dGetLastError());
    EXPECT_EQ(0u, p->CommonView()->openMode);
    ASSERT_EQ(1, p->Open(kRead, &h));
    char got[4];
    ASSERT_EQ(1, p->Read(h, got, 60, 4));
    EXPECT_EQ(63, got[3]);
    EXPECT_EQ(1, p->Close());
  }
}

TEST_F(ProtocolTest, FailedPlatformStepsLeaveNothingBehind) {
  struct Case {
    const char* what;
    FakeCall call;
    int skip;
    int count;
  } cases[] = {
      {"common area", FakeCall::CreateArea, 0, 1},
      {"index area", FakeCall::CreateArea, 1, 1},
      {"image map", FakeCall::MapView, 2, 1},
      {"both file opens", FakeCall::OpenFile, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = MakeFile("f.dic", 100);
    plat_.FailCall(c.call, c.skip, c.count);
    dSetLastError(77);
    EXPECT_EQ(nullptr, CMMFile::Instance(U(path), 1));
    EXPECT_EQ(FakeSharePlatform::kInjectedError, dGetLastError());
    EXPECT_EQ(0u, plat_.AreaCount());
    EXPECT_EQ(0u, plat_.OpenFileCount());
  }
}

TEST_F(ProtocolTest, AFailedGenerationSwitchLeavesTheObjectUnusable) {
  std::string path = MakeFile("x.dic", 100);
  auto a = Process(path), b = Process(path);
  plat_.FailCall(FakeCall::CreateArea);  // the next generation's index area
  void* h = nullptr;
  dSetLastError(77);
  EXPECT_EQ(0, a->Open(kReadWrite, &h));
  EXPECT_EQ(FakeSharePlatform::kInjectedError, dGetLastError());
  EXPECT_EQ(0, a->Open(kRead, &h));
  EXPECT_EQ(0u, b->CommonView()->openMode);
  ASSERT_EQ(1, b->Open(kRead, &h));  // the other holder goes on
  EXPECT_EQ(1, b->Close());
}

}  // namespace
}  // namespace shared_test
