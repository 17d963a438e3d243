// The dictionary manager of the version-10 reader in process: the names of a
// set as it was set up, or as its failed set-up gave them; the empty stand-in
// of a group without user dictionary.
#include <gtest/gtest.h>

#include <string>

#include "nsio.h"
#include "manager/v10manager.h"

namespace {

TEST(V10Manager, NamesOfASet) {
  NSIO_MNG mng;
  v10::CDicManager man(&mng, 0);
  char u[] = "u.dic", s[] = "s.dic", a2[] = "a2.dic", empty[] = "";
  const v10::DicNames none{};
  const struct {
    char* user;
    char* system;
    char* assist[4];
    bool grouped;         // the set-up made a group
    v10::DicNames names;  // what GetDicName gives afterwards
  } cases[] = {
      {u, s, {nullptr, a2, empty, nullptr}, true, {"u.dic", "s.dic", "", "a2.dic", "", ""}},
      {nullptr, s, {}, true, {"", "s.dic", "", "", "", ""}},           // the empty stand-in
      {u, nullptr, {nullptr, a2}, false, {"u.dic", "", "", "a2.dic", "", ""}},  // no system
      {empty, empty, {}, false, none},                                 // nothing to remember
  };
  for (const auto& c : cases) {
    // The set was set up well before: the new set-up replaces it either way.
    v10::tagDICFILESET good{3, u, s, {}};
    ASSERT_TRUE(man.SetDicName(&good));
    v10::tagDICFILESET fs{3, c.user, c.system, {c.assist[0], c.assist[1], c.assist[2], c.assist[3]}};
    EXPECT_TRUE(man.SetDicName(&fs));  // a failed set-up still reports success
    EXPECT_EQ(c.grouped, man.Group(0x20000003u) != nullptr) << c.names[0] << c.names[1];
    v10::DicNames got;
    got.fill("x");
    ASSERT_TRUE(man.GetDicName(3, &got));
    EXPECT_EQ(c.names, got);
  }
  // A set never set up, and a set number out of range.
  v10::DicNames got;
  got.fill("x");
  ASSERT_TRUE(man.GetDicName(9, &got));
  EXPECT_EQ(none, got);
  EXPECT_FALSE(man.GetDicName(10, &got));
  // A set whose set-up failed cannot be opened.
  char v[] = "v.dic";
  v10::tagDICFILESET bad{5, v, nullptr, {}};
  ASSERT_TRUE(man.SetDicName(&bad));
  v10::tagDICSET set{0, 5, nullptr, &bad};
  uint32_t kind = 0;
  EXPECT_FALSE(man.CheckQiroDic(&set, &kind));
  EXPECT_EQ(16u, v10::g_lastError);
}

TEST(V10Manager, EmptyStandInFindsNothing) {
  NSIO_MNG mng;
  v10::CNullDicFile f(&mng, 0);
  int found = 1;
  uint32_t count = 7;
  uint8_t filter[41] = {};
  EXPECT_TRUE(f.GetHinsi("Aa", filter, &count, &found));
  EXPECT_EQ(0, found);
  v10::tagDICGET word{1};
  EXPECT_TRUE(f.GetKakariTango(&word, 0));
  EXPECT_EQ(0u, word.status);
}

}  // namespace
