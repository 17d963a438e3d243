// The settings the common call keeps: the get/set pairs of the per-set and
// global values, the notation-mode lanes, record and strings, titles, user
// names and folders, and the registration styles it hands out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dispatch.h"

namespace dispatch_test {

TEST_F(Dispatch, SettingsGetSetPairs) {
  uint32_t set = 3;
  struct Pair {
    uint32_t get, set;
    uint32_t tagCMNPAC::*value;  // where both take the value
    uint32_t tagCMNPAC::*prev;   // where the setter hands the old value out
    uint32_t v;
    bool perSet;
    uint32_t kind;  // +40 of the automatic-registration pair
  } pairs[] = {
      {11, 12, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 0, true, 0},
      {13, 14, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 2, true, 4},
      {15, 16, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 1, true, 0},
      {19, 20, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 0, true, 0},
      {71, 72, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 1, true, 0},
      {27, 28, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 6, false, 0},
      {29, 30, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 2, false, 0},
      {35, 36, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 3, false, 0},
      {37, 38, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 0x5A5A, false, 0},
      {39, 40, &tagCMNPAC::value, &tagCMNPAC::prevValue, 9, false, 0},
      {62, 63, &tagCMNPAC::value, &tagCMNPAC::prevValue, 0, false, 0},
      {8, 9, &tagCMNPAC::value, &tagCMNPAC::prevValue, 0, false, 0},
  };
  for (const Pair& c : pairs) {
    tagCMNPAC p{};
    p.record = c.perSet ? &set : nullptr;
    p.kind = c.kind;
    ASSERT_EQ(1, Cmn(c.get, p)) << c.get;
    const uint32_t before = p.*c.value;
    p = tagCMNPAC{};
    p.record = c.perSet ? &set : nullptr;
    p.kind = c.kind;
    p.*c.value = c.v;
    p.error = kUntouched;
    ASSERT_EQ(1, Cmn(c.set, p)) << c.set << " error " << p.error;
    EXPECT_EQ(kUntouched, p.error) << c.set;
    EXPECT_EQ(before, p.*c.prev) << c.set;
    p = tagCMNPAC{};
    p.record = c.perSet ? &set : nullptr;
    p.kind = c.kind;
    ASSERT_EQ(1, Cmn(c.get, p)) << c.get;
    EXPECT_EQ(c.v, p.*c.value) << c.get;
  }
  // Values out of range are refused with the setter's error; a per-set
  // command without its record fails with error 0.
  tagCMNPAC p{};
  p.record = &set;
  p.setValue = 3;
  p.error = kUntouched;
  EXPECT_EQ(0, Cmn(16, p));  // AI-learning mode 0, 1 or 2
  EXPECT_EQ(0u, p.error);
  p = tagCMNPAC{};
  p.error = kUntouched;
  EXPECT_EQ(0, Cmn(11, p));
  EXPECT_EQ(0u, p.error);
  // Sets of 10 or more read as 0.
  uint32_t far = 10;
  for (uint32_t get : {11u, 15u, 19u, 71u}) {
    p = tagCMNPAC{};
    p.record = &far;
    p.setValue = 99;
    EXPECT_EQ(1, Cmn(get, p)) << get;
    EXPECT_EQ(0u, p.setValue) << get;
  }
  // Command 31 makes the default set current.
  p = tagCMNPAC{};
  p.setValue = 5;
  ASSERT_EQ(1, Cmn(30, p));
  p.setValue = 1;
  ASSERT_EQ(1, Cmn(28, p));
  ASSERT_EQ(1, Cmn(31, p));
  ASSERT_EQ(1, Cmn(27, p));
  EXPECT_EQ(5u, p.setValue);
}

TEST_F(Dispatch, NotationModeLanesAndStrings) {
  // The three byte switches share one word: each pair touches its lane only
  // and clears bits 24-31.
  tagCMNPAC p{};
  p.setValue = 0x1234;
  ASSERT_EQ(1, Cmn(42, p));
  p.setValue = 0xAB00;
  ASSERT_EQ(1, Cmn(44, p));
  EXPECT_EQ(0u, p.prevValue36);
  p.setValue = 0xFFCD0000u;
  ASSERT_EQ(1, Cmn(46, p));
  tagHYOKIMODE mode{};
  mode.mask = HYOKIMODE_SEL_SWITCHES;
  p.arg1 = &mode;
  ASSERT_EQ(1, Cmn(17, p));
  EXPECT_EQ(0xCDAB34u, mode.unifySwitches);
  p.setValue = 0x77;
  ASSERT_EQ(1, Cmn(42, p));
  EXPECT_EQ(0x34u, p.prevValue36);
  ASSERT_EQ(1, Cmn(43, p));
  EXPECT_EQ(0xAB00u, p.setValue);

  // The kind mask: any non-zero value stores 7, zero stores 1; reads give bits 1-2.
  const struct {
    uint32_t in, stored, read;
  } kinds[] = {{5, 7, 6}, {0, 1, 0}, {1, 7, 6}};
  for (const auto& k : kinds) {
    p = tagCMNPAC{};
    p.value = k.in;
    ASSERT_EQ(1, Cmn(52, p));
    mode = tagHYOKIMODE{};
    mode.mask = HYOKIMODE_SEL_KINDS;
    p.arg1 = &mode;
    ASSERT_EQ(1, Cmn(17, p));
    EXPECT_EQ(k.stored, mode.unifyKindMask) << k.in;
    ASSERT_EQ(1, Cmn(51, p));
    EXPECT_EQ(k.read, p.value) << k.in;
  }
  p = tagCMNPAC{};
  p.value = 0;
  ASSERT_EQ(1, Cmn(52, p));
  EXPECT_EQ(6u, p.prevValue);

  // The record exchange copies only what its mask selects.
  tagHYOKIMODE in{};
  in.mask = HYOKIMODE_SEL_OKURI | HYOKIMODE_SEL_CHARS1 | HYOKIMODE_SEL_LAST;
  in.okuriMode = 2;
  in.unify = 9;  // not selected
  std::strcpy(reinterpret_cast<char*>(in.halfList), "!?");
  in.unifyOption = 0x10;
  p = tagCMNPAC{};
  p.arg1 = &in;
  ASSERT_EQ(1, Cmn(18, p));
  tagHYOKIMODE out;
  std::memset(&out, 0xEE, sizeof out);
  out.mask = 0x7F;
  p.arg1 = &out;
  ASSERT_EQ(1, Cmn(17, p));
  EXPECT_EQ(2u, out.okuriMode);
  EXPECT_NE(9u, out.unify);
  EXPECT_STREQ("!?", reinterpret_cast<char*>(out.halfList));
  EXPECT_EQ(0x10u, out.unifyOption);
  std::memset(&out, 0xEE, sizeof out);
  out.mask = HYOKIMODE_SEL_OKURI;
  ASSERT_EQ(1, Cmn(17, p));
  EXPECT_EQ(0xEEEEEEEEu, out.unify);

  // Strings 47-50: read back what was set; one without a terminator within
  // its field is refused and changes nothing.
  char narrow[64] = "#$%";
  p = tagCMNPAC{};
  p.arg1 = narrow;
  ASSERT_EQ(1, Cmn(48, p));
  std::memset(narrow, 'x', sizeof narrow);
  p.error = kUntouched;
  EXPECT_EQ(0, Cmn(48, p));
  EXPECT_EQ(0u, p.error);
  char back[64] = {};
  p.arg1 = back;
  ASSERT_EQ(1, Cmn(47, p));
  EXPECT_STREQ("#$%", back);
  std::u16string wide = u"\uFF01\uFF1F";
  p.arg1 = wide.data();
  ASSERT_EQ(1, Cmn(50, p));
  std::u16string tooLong(21, u'\uFF0A');
  p.arg1 = tooLong.data();
  EXPECT_EQ(0, Cmn(50, p));
  char16_t wideBack[32] = {};
  p.arg1 = wideBack;
  ASSERT_EQ(1, Cmn(49, p));
  EXPECT_EQ(wide, std::u16string(wideBack));
  // The same strings through the record, and a record with an unterminated one.
  in = tagHYOKIMODE{};
  in.mask = HYOKIMODE_SEL_CHARS1 | HYOKIMODE_SEL_OKURI;
  in.okuriMode = 1;
  std::memset(in.halfList, 'y', sizeof in.halfList);
  p.arg1 = &in;
  EXPECT_EQ(0, Cmn(18, p));
  out = tagHYOKIMODE{};
  out.mask = HYOKIMODE_SEL_OKURI;
  p.arg1 = &out;
  ASSERT_EQ(1, Cmn(17, p));
  EXPECT_EQ(2u, out.okuriMode);
}

TEST_F(Dispatch, TitlesUserNamesAndFolders) {
  uint32_t set = 2;
  std::u16string title = u"My words";
  tagCMNPAC p{};
  p.record = &set;
  p.arg1 = title.data();
  ASSERT_EQ(1, Cmn(7, p));
  char16_t buf[66];
  std::memset(buf, 0xAA, sizeof buf);
  p.arg1 = buf;
  ASSERT_EQ(1, Cmn(6, p));
  EXPECT_EQ(title, std::u16string(buf));
  // 65 characters are taken, 66 refused with error 0.
  std::u16string full(65, u'T'), over(66, u'T');
  p.arg1 = full.data();
  EXPECT_EQ(1, Cmn(7, p));
  p.arg1 = over.data();
  p.error = kUntouched;
  EXPECT_EQ(0, Cmn(7, p));
  EXPECT_EQ(0u, p.error);
  p.arg1 = buf;
  ASSERT_EQ(1, Cmn(6, p));
  EXPECT_EQ(full, std::u16string(buf));
  // A set of 10 or more: success, the buffer untouched.
  uint32_t far = 10;
  p.record = &far;
  std::memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(1, Cmn(6, p));
  EXPECT_EQ(0xAAAA, buf[0]);

  std::u16string u1 = u"alice", u2 = u"bob";
  p = tagCMNPAC{};
  p.arg1 = u1.data();
  p.arg2 = u2.data();
  ASSERT_EQ(1, Cmn(58, p));
  char16_t o1[261] = {}, o2[261] = {};
  p.arg1 = o1;
  p.arg2 = o2;
  ASSERT_EQ(1, Cmn(57, p));
  EXPECT_EQ(u1, std::u16string(o1));
  EXPECT_EQ(u2, std::u16string(o2));

  std::string sys = "/sys/dics", usr(260, 'u'), tooLong(261, 'u');
  p = tagCMNPAC{};
  p.arg1 = sys.data();
  p.arg2 = usr.data();
  ASSERT_EQ(1, Cmn(65, p));
  p.arg2 = tooLong.data();
  EXPECT_EQ(0, Cmn(65, p));
  char f1[261] = {}, f2[261] = {};
  p.arg1 = f1;
  p.arg2 = f2;
  ASSERT_EQ(1, Cmn(64, p));
  EXPECT_EQ(sys, f1);
  EXPECT_EQ(usr, f2);
}

// The 42 registration styles come from this module's built-in resources:
// numbered 1 to 42, each with its name.
TEST_F(Dispatch, RegistrationStylesFromTheBuiltInResources) {
  struct Style {
    uint32_t number;
    uint8_t name[12];
  } styles[43];
  std::memset(styles, 0xEE, sizeof styles);
  tagCMNPAC p{};
  p.arg1 = styles;
  ASSERT_EQ(1, Cmn(21, p)) << p.error;
  for (uint32_t i = 0; i < 42; ++i) {
    EXPECT_EQ(i + 1, styles[i].number);
    EXPECT_NE(0, styles[i].name[0]) << i;
    EXPECT_NE(nullptr, std::memchr(styles[i].name, 0, 12)) << i;
  }
  EXPECT_EQ(0xEEEEEEEEu, styles[42].number);
}

}  // namespace dispatch_test
