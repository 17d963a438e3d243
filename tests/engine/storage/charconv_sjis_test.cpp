// Character attributes that depend on the Shift-JIS round trip. The conversion
// caches are built once per process, so this program starts the host's
// configuration before anything converts.
#include <gtest/gtest.h>

#include <string>

#include "storage/charconv.h"
#include "port/dplatform.h"
#include "hoststart.h"

using namespace qiro;

namespace {

TEST(CharConvSjisTest, RoundTripMarksWhatDoesNotSurvive) {
  unsigned char sj[4] = {};
  ASSERT_EQ(2, UCS2toSJIS(u"あ", 1, sj, 2));
  const std::u16string t = u"あ\uE000\u0100";
  uint16_t a[4] = {};
  GetUCSStringAttrForConvert(1, t.c_str(), 3, a, 0);
  EXPECT_EQ(0, a[0] & UCA_NOT_SJIS);
  EXPECT_EQ(UCA_PRIVATE, a[1] & UCA_PRIVATE);
  EXPECT_EQ(UCA_NOT_SJIS, a[2] & UCA_NOT_SJIS);
}

}  // namespace
