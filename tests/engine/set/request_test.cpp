// Requests over a set, as the modules make them: each member file is checked
// for changes on disk once per request, however many readings, member calls
// or steps the request goes through; outside a request each open checks.
#include <functional>

#include "dicfile/dicrequest.h"
#include "localfiles.h"
#include "sets_fixture.h"

namespace sets_test {
namespace {

using qiro_test::FileOp;

class RequestTest : public SetsTest {
 protected:
  void SetUp() override {
    System("a.dic", {{"\xB1\xB2", {u"亜"}}, {"\xB1\xB2\xB3", {u"伊"}}});
    System("b.dic", {{"\xB1", {u"宇"}}, {"\xB1\xB2\xB3\xB4", {u"江"}}});
    User("u.dic", {{"\xB1\xB2", u"尾"}});
  }
  // Call 257's look-up of every prefix of the reading.
  static void Prefixes(CDicSet& set, const std::string& reading) {
    for (size_t k = 1; k <= reading.size(); ++k) {
      std::string y = reading.substr(0, k);
      uint8_t anl[19] = {};
      tagDICGET g{};
      g.yomi = Y(y);
      g.anl = anl;
      g.mode = 1;
      EXPECT_EQ(1, set.GetHinsi(&g));
    }
  }
  // The start of call 516's walk over the reading.
  int WalkStart(CDicSet& set, std::string reading) {
    std::string end = reading, cur(40, '\0');
    uint8_t mask[kHinsiMaskSize];
    std::fill(std::begin(mask), std::end(mask), 1);
    tagSEARCH range{Y(reading), Y(end), Y(cur)};
    uint8_t yomi[40] = {};
    char16_t hyoki[80] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    tagSRCHPAC pac{&range, mask, 0, 7};
    uint32_t flags = 7, count = 0, percent = 0;
    int status = 0;
    return set.Search(&pac, &t, nullptr, flags, &count, &percent, prop_, status);
  }

  CDicProperty prop_;
  qiro_test::LocalFiles files_;
};

TEST_F(RequestTest, EachMemberFileIsCheckedOncePerRequest) {
  auto set = MakeSet({"a.dic", "b.dic"}, "u.dic");
  ASSERT_EQ(1, set->SetDicOpenMode(kAccessRead));
  ASSERT_EQ(1, set->Open());
  const std::string typed = "\xB1\xB2\xB3\xB4\xB5";
  const struct {
    const char* name;
    std::function<void(CDicSet&)> request;
    int outside;  // checks the same calls make outside a request
  } cases[] = {
      {"look-ups of every prefix", [&](CDicSet& s) { Prefixes(s, typed); }, 3 * int(typed.size())},
      {"a look-up, then a walk's start",
       [&](CDicSet& s) {
         Prefixes(s, "\xB1");
         EXPECT_EQ(1, WalkStart(s, "\xB1\xB2"));
       },
       6},
      {"the set checked, then opened",
       [&](CDicSet& s) {
         EXPECT_EQ(1, s.CheckDic());
         EXPECT_EQ(1, s.Open());
       },
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int before = files_.Calls(FileOp::kFstat);
    {
      CDicRequest request;
      c.request(*set);
    }
    EXPECT_EQ(3, files_.Calls(FileOp::kFstat) - before);
    before = files_.Calls(FileOp::kFstat);
    c.request(*set);
    EXPECT_EQ(c.outside, files_.Calls(FileOp::kFstat) - before);
  }
}

}  // namespace
}  // namespace sets_test
