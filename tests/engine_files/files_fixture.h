// Shared helpers of the dictionary file tests: a temporary directory with a
// file manager for local files, generated dictionaries and readings.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dicbuild.h"
#include "dicfile/dicfile.h"
#include "port/dplatform.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace files_test {

// The result points into s and ends with a 0 byte; it is valid only while s lives unchanged.
inline const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() : mng_(qiro_test::MakeBoundManager(nullptr, dir_.path().c_str())) {}

  std::string Path(const std::string& name) const { return dir_ / name; }
  const unsigned char* Name(const std::string& path) {
    // Each string is its own heap object, so pointers handed out earlier survive growth of names_;
    // short strings held directly in the vector would move along with their characters.
    names_.push_back(std::make_unique<std::string>(path));
    return reinterpret_cast<const unsigned char*>(names_.back()->c_str());
  }
  std::unique_ptr<qiro::CDicFile> NewDic(const std::string& name, uint32_t mode = qiro::kAccessRead) {
    auto d = std::make_unique<qiro::CDicFile>(mng_.get(), 0);
    d->SetFileName(Name(Path(name)));
    d->SetOpenMode(mode);
    return d;
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(qiro_test::WriteFile(Path(name), std::string(bytes.begin(), bytes.end())));
  }
  std::vector<uint8_t> Bytes(const std::string& name) const {
    std::string s = qiro_test::ReadFile(Path(name));
    return std::vector<uint8_t>(s.begin(), s.end());
  }

  // Declared before mng_, whose initializer reads dir_.path(); members are destroyed in reverse,
  // so the directory also outlives the manager.
  qiro_test::TempDir dir_;
  std::unique_ptr<NSIO_MNG> mng_;
  std::vector<std::unique_ptr<std::string>> names_;
};

// Distinct readings of 1 to maxLen bytes over the given alphabet, seeded.
inline std::set<std::string> RandomReadings(size_t n, const std::string& alphabet, size_t maxLen, unsigned seed) {
  std::mt19937 rng(seed);
  std::set<std::string> out;
  // Duplicates don't count, so the alphabet must allow n distinct readings or the loop never ends:
  // two letters and maxLen 2 give at most 2 + 4 = 6.
  while (out.size() < n) {
    size_t len = 1 + rng() % maxLen;
    std::string r;
    for (size_t i = 0; i < len; ++i) r.push_back(alphabet[rng() % alphabet.size()]);
    out.insert(r);
  }
  return out;
}

inline std::vector<qiro_test::DicRecordDef> Records(const std::set<std::string>& readings) {
  std::vector<qiro_test::DicRecordDef> v;
  for (const std::string& r : readings) {
    std::u16string w;
    // The unsigned char keeps high bytes positive: 0xB1 becomes 0x30B1, where a signed one would
    // give 0x2FB1.
    for (unsigned char c : r) w.push_back(char16_t(0x3000 + c));
    v.push_back({r, {w}});
  }
  return v;
}

inline qiro::tagHYOKIMODE PlainMode() {
  qiro::tagHYOKIMODE m{};
  return m;
}

}  // namespace files_test
