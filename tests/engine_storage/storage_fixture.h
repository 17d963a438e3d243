// Shared helpers of the storage tests: a temporary directory with a file
// manager for local files, dictionary files opened through CQiroFile, and code
// tables.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/diccode.h"
#include "port/dplatform.h"
#include "storage/qirofile.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace storage_test {

class StorageTest : public ::testing::Test {
 protected:
  StorageTest() : mng_(qiro_test::MakeBoundManager(nullptr, dir_.path().c_str())) {}

  std::string Path(const std::string& name) const { return dir_ / name; }
  const unsigned char* Name(const std::string& path) {
    names_.push_back(path);
    return reinterpret_cast<const unsigned char*>(names_.back().c_str());
  }
  std::unique_ptr<qiro::CQiroFile> NewFile() { return std::make_unique<qiro::CQiroFile>(mng_.get(), 0); }
  // A file created with the given bytes and opened for reading and writing.
  std::unique_ptr<qiro::CQiroFile> OpenWith(const std::string& name, const std::vector<uint8_t>& bytes,
                                            uint32_t mode = qiro::kAccessReadWrite) {
    std::string p = Path(name);
    EXPECT_TRUE(qiro_test::WriteFile(p, std::string(bytes.begin(), bytes.end()), 0644));
    auto f = NewFile();
    EXPECT_EQ(1, f->Open(Name(p), mode)) << p;
    return f;
  }
  std::vector<uint8_t> Bytes(const std::string& name) const {
    std::string s = qiro_test::ReadFile(Path(name));
    return std::vector<uint8_t>(s.begin(), s.end());
  }

  qiro_test::TempDir dir_;
  std::unique_ptr<NSIO_MNG> mng_;
  std::vector<std::string> names_;
};

// Code tables: every byte of `alphabet` gets code first + its position, the end
// code gets 1, all other bytes 0. A small alphabet with small codes packs the
// trie densely, so that children of different states collide all the time.
inline void MakeCodes(qiro::CDicCode& code, const std::string& alphabet, uint16_t first = 2) {
  uint16_t t[256] = {};
  for (size_t i = 0; i < alphabet.size(); ++i) t[uint8_t(alphabet[i])] = uint16_t(first + i);
  t[253] = 1;
  code.SetDicCode(t);
}

// Every byte from 0x21 on has a code (253 first), in byte order.
inline void MakeDenseCodes(qiro::CDicCode& code) {
  std::string all;
  for (int c = 0x21; c < 256; ++c)
    if (c != 253) all.push_back(char(c));
  MakeCodes(code, all);
}

}  // namespace storage_test
