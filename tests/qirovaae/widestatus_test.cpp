// qirovaae loaded as a host loads it, on a user dictionary dated past January
// 2038: its kind is checked, it opens and takes a word, and opens again for
// reading to list it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "qirovaae.h"
#include "qraehost.h"

namespace {

using qrae_test::QraeHost;
using qrae_test::Word;

void Date2040(const std::string& path) {
  const struct timespec t[2] = {{2208988800, 0}, {2208988800, 0}};  // 2040-01-01 00:00:00 UTC
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), t, 0));
}

TEST_F(QraeHost, ADictionaryDatedPast2038) {
  const std::string user = NewUser("user.dic");
  Date2040(user);
  tagDICSET ds{0, QRAE_NO_SET, const_cast<char*>(user.c_str()), nullptr};
  tagUTPAC_AE p{};
  p.dicSet = &ds;
  p.mode = QRAE_MODE_READWRITE;
  ASSERT_EQ(1, Utl(QRAE_UTL_CHECKDIC, p)) << p.error;
  EXPECT_EQ(1u, p.out36);
  EXPECT_EQ(15u, p.kind);

  Date2040(user);
  uint32_t error = 0;
  uint32_t handle = Open(user, QRAE_MODE_READWRITE, &error);
  ASSERT_NE(0u, handle) << error;
  Word w("\xB1\xB2", qrae_test::HyokiOf("\xB1\xB2"));
  EXPECT_EQ(1, Append(handle, w, &error)) << error;
  EXPECT_EQ(1, Close(handle));

  Date2040(user);
  handle = Open(user, QRAE_MODE_READ, &error);
  ASSERT_NE(0u, handle) << error;
  const std::vector<std::string> words = Walk(handle);
  EXPECT_EQ(1, std::count(words.begin(), words.end(), Flat("\xB1\xB2")));
  EXPECT_EQ(1, Close(handle));
}

}  // namespace
