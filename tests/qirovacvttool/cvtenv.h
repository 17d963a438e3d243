// Start-up shared by the migration tool's tests: a UTF-8 locale and the host's
// configuration with code areas, set before the first conversion.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "cvcnv.h"
#include "testhost.h"

namespace cvt_test {

class CvtEnv : public testing::Environment {
 public:
  void SetUp() override {
    setlocale(LC_ALL, "C.UTF-8");
    ASSERT_EQ(host_.Start(), 0);
  }

 private:
  qiro::test::TestHost host_;
};

inline const testing::Environment* const kCvtStarted = testing::AddGlobalTestEnvironment(new CvtEnv);

// EUC-JP bytes of a UTF-8 text.
inline std::string Euc(const std::string& utf8) {
  char* out = nullptr;
  EXPECT_EQ(Cvcnv_Utf8ToEuc(utf8.c_str(), &out, nullptr, nullptr), 1) << utf8;
  std::string s = out ? out : "";
  free(out);
  return s;
}

}  // namespace cvt_test
