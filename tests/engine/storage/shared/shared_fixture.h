// Shared images over the in-memory platform: each CMMFile object made here
// stands in for one process. After every test no area, mutex, file or
// registered image may be left over.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fakeshare.h"
#include "port/dplatform.h"
#include "storage/mmfile.h"
#include "tempdir.h"

namespace shared_test {

constexpr uint32_t kRead = 0x80000000u;
constexpr uint32_t kReadWrite = 0xC0000000u;

inline const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.c_str());
}

class SharedTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(0u, plat_.AreaCount());
    EXPECT_EQ(0u, plat_.MutexCount());
    EXPECT_EQ(0u, plat_.OpenFileCount());
    EXPECT_EQ(0u, qiro::CMMFile::RegisteredCount());
  }

  // A file of `length` bytes 0, 1, 2, ...
  std::string MakeFile(const std::string& name, size_t length) {
    std::string bytes(length, 0);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i);
    std::string path = dir_ / name;
    EXPECT_TRUE(qiro_test::WriteFile(path, bytes));
    return path;
  }

  // One process's image of path, named and loaded.
  std::unique_ptr<qiro::CMMFile> Process(const std::string& path, uint32_t mode = 1) {
    auto p = std::make_unique<qiro::CMMFile>();
    EXPECT_EQ(1, p->SetShareName(U(path)));
    EXPECT_EQ(1, p->Load(0, mode)) << "last error " << dGetLastError();
    return p;
  }

  // The name of a shared object of path: prefix, upper-cased name, serial.
  static std::string ObjectName(const char* prefix, const std::string& path, uint32_t serial) {
    qiro::CShareName n(prefix);
    n.Set(U(path), serial);
    return n.Get();
  }

  qiro_test::FakeSharePlatform plat_;
  qiro_test::TempDir dir_;
};

}  // namespace shared_test
