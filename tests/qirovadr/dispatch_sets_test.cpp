// A configured set driven through the common and utility calls: the
// forward-match search, registration and deletion by the user on the current
// set, and the set's word walk merged from its members (through the configured
// set and the same files opened as a set by name) and over block changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dispatch.h"

namespace dispatch_test {

// The forward-match commands on a set configured with a forward-match system
// dictionary and a new user one made by command 542: the prefix search of
// command 78 hands out every word whose reading begins with the key; a key of
// 33 bytes is refused with error 19.
TEST_F(Dispatch, ForwardMatchSearchThroughTheCommands) {
  qiro_test::DicBuildOptions opt;
  opt.kindFlags = 0xDF;  // a forward-match dictionary
  std::string sys = dir_ / "s.fwd", user = dir_ / "u.dar";
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), sys, {{"\xB1\xB2", {u"\u4E00", u"\u4E8C"}}, {"\xB3", {u"\u4E09"}}},
                                         opt));
  tagDICSET ds{0, DIC_NOHANDLE, user.data(), nullptr};
  tagUTPAC u{};
  u.dicSet = &ds;
  u.flag20 = 1;
  ASSERT_EQ(1, Utl(542, u)) << u.error;
  tagDICFILESET names{};
  names.setNo = 0;
  names.user = user.data();
  names.sys[0] = sys.data();
  names.use[0] = 1;
  tagCMNPAC p{};
  p.record = &names;
  ASSERT_EQ(1, Cmn(77, p)) << p.error;

  auto search = [&](std::string key) {
    std::u16string seen;
    uint32_t mode = 0;
    for (int step = 0; step < 20; ++step) {
      uint8_t yomi[40] = {};
      uint16_t hyoki[70] = {};
      tagTANGO t{yomi, hyoki, 0, 0};
      tagCMNPAC c{};
      c.setValue = 0;
      c.arg1 = &t;
      c.arg2 = key.data();
      c.prevValue36 = mode;
      c.kind = 99;
      if (Cmn(78, c) != 1) return std::u16string(u"error ") + char16_t(u'0' + c.error / 10) + char16_t(u'0' + c.error % 10);
      if (c.kind == 0xFFFFFFFFu) break;
      if (c.kind != 0) {
        mode = 1;
        continue;
      }
      EXPECT_EQ(0u, c.value) << "no comment";
      seen += char16_t(hyoki[0]);
      mode = 2;
    }
    return seen;
  };
  EXPECT_EQ(std::u16string(u"\u4E00\u4E8C"), search("\xB1"));
  EXPECT_EQ(std::u16string(u"\u4E09"), search("\xB3"));
  EXPECT_EQ(std::u16string(u""), search("\xB5"));
  EXPECT_EQ(std::u16string(u"error 19"), search(std::string(33, '\xB1')));
  EXPECT_EQ(std::u16string(u""), search(std::string(32, '\xB1')));
}

// Registration by the user on the current set (command 32): failures report
// the registration error in the caller's terms, not the last error.
TEST_F(Dispatch, RegistrationOnTheCurrentSet) {
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), dir_ / "a.dic", {{"\xB1", {u"\u4E00"}}}, {}));
  const std::string user = NewUser("u.dic");
  ConfigureSet(1, user, dir_ / "a.dic");
  std::string yomi = "\xB6\xB7";
  std::u16string hyoki = u"\u4E8C";
  tagTANGO t{reinterpret_cast<uint8_t*>(yomi.data()), reinterpret_cast<uint16_t*>(hyoki.data()), 1, 1};
  std::string bad = "\xB6\xB7\x01";
  tagTANGO badReading{reinterpret_cast<uint8_t*>(bad.data()), reinterpret_cast<uint16_t*>(hyoki.data()), 1, 1};
  const struct {
    tagTANGO* word;
    int result;
    uint32_t error;  // kUntouched: left alone
  } cases[] = {
      {&t, 1, kUntouched},
      {&t, 0, 9},           // already registered
      {&badReading, 0, 8},  // a byte readings may not hold
      {nullptr, 0, 0},      // no word record: refused like any missing argument
  };
  for (const auto& c : cases) {
    tagCMNPAC p{};
    p.arg1 = c.word;
    p.error = kUntouched;
    EXPECT_EQ(c.result, Cmn(DICCMN_APPENDWORD, p));
    EXPECT_EQ(c.error, p.error);
  }
  EXPECT_EQ(0u, LookUp(user, yomi, hyoki));
  // Deletion on the current set; a second one finds nothing (error 10).
  tagCMNPAC p{};
  p.arg1 = &t;
  ASSERT_EQ(1, Cmn(33, p)) << p.error;
  EXPECT_EQ(0, Cmn(33, p));
  EXPECT_EQ(10u, p.error);
  // No set in the current slot: error 4 (no usable set).
  p = tagCMNPAC{};
  p.setValue = 7;
  ASSERT_EQ(1, Cmn(28, p));
  p.arg1 = &t;
  EXPECT_EQ(0, Cmn(DICCMN_APPENDWORD, p));
  EXPECT_EQ(4u, p.error);
}

// A set of two system dictionaries and a user dictionary filled through the
// set (command 32), listed through its handles: the configured set and the
// same files opened as a set by name, forwards and backwards. Every listing
// is the members' readings merged and sorted here, each word once.
TEST_F(Dispatch, SetListingMergesItsMembers) {
  auto reading = [](int i) { return std::string{char(0xB1 + i / 8), char(0xB1 + i % 8)}; };
  auto word = [](int i) { return std::u16string(1, char16_t(0x4E00 + i)); };
  qiro_test::DicBuildOptions small;
  small.perBlock = 3;
  std::vector<qiro_test::DicRecordDef> a, b;
  for (int i = 0; i < 24; i += 2) a.push_back({reading(i), {word(i), word(i + 100)}});
  for (int i = 0; i < 24; i += 3) b.push_back({reading(i), {word(i), word(i + 200)}});
  std::string user = NewUser("u.dic"), sysA = dir_ / "a.dic", sysB = dir_ / "b.dic";
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), sysA, a, small));
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), sysB, b, small));
  Words want;
  for (const auto* member : {&a, &b})
    for (const auto& r : *member) want[r.reading].insert(r.words.begin(), r.words.end());

  tagDICFILESET names{};
  names.setNo = 2;
  names.user = user.data();
  names.sys[0] = sysA.data();
  names.sys[1] = sysB.data();
  names.use[0] = names.use[1] = 1;
  tagCMNPAC p{};
  p.record = &names;
  ASSERT_EQ(1, Cmn(3, p)) << p.error;
  p = tagCMNPAC{};
  p.setValue = 2;
  ASSERT_EQ(1, Cmn(28, p));
  // The user's words: at a reading of its own and beside system words.
  std::vector<std::pair<std::string, std::u16string>> mine = {{reading(1), word(1)}};
  for (int i = 0; i < 24; i += 5) mine.push_back({reading(i), word(i + 300)});
  for (auto& [y, w] : mine) {
    tagTANGO t{reinterpret_cast<uint8_t*>(y.data()), reinterpret_cast<uint16_t*>(w.data()), 1, 1};
    p = tagCMNPAC{};
    p.arg1 = &t;
    ASSERT_EQ(1, Cmn(DICCMN_APPENDWORD, p)) << p.error;
    want[y].insert(w);
  }
  std::vector<std::string> forwards;
  for (const auto& entry : want) forwards.push_back(entry.first);
  const std::vector<std::string> backwards(forwards.rbegin(), forwards.rend());

  tagDICSET configured{0, 2, nullptr, nullptr};
  tagDICSET byName{0, DIC_NOHANDLE, nullptr, &names};
  for (tagDICSET* ds : {&configured, &byName}) {
    tagUTPAC u{};
    u.dicSet = ds;
    u.kind = 15;
    u.mode = DIC_READONLY;
    ASSERT_EQ(1, Utl(514, u)) << u.error;
    EXPECT_EQ(ds == &configured ? 0x20000002u : 0x81000000u, ds->handle);
    for (bool back : {false, true}) {
      const Listing l = ListSet(ds->handle, back);
      EXPECT_EQ(back ? backwards : forwards, l.order) << std::hex << ds->handle << " " << back;
      EXPECT_EQ(want, l.words) << std::hex << ds->handle << " " << back;
      EXPECT_EQ(0u, l.duplicates);
      ASSERT_FALSE(l.percents.empty());
      EXPECT_EQ(100u, l.percents.back());
    }
    if (ds == &byName) {
      // Its category walk: no word carries category data, so it runs to the
      // end (a step per reading and per block of the empty user dictionary).
      std::string third(40, '\0');
      tagSEARCH range{nullptr, nullptr, reinterpret_cast<uint8_t*>(third.data())};
      uint8_t yomi[40] = {}, area[4096];
      uint16_t hyoki[80] = {};
      tagTANGO t{yomi, hyoki, 0, 0};
      uint32_t mode = 0;
      for (int step = 0; step < 2000 && mode != 9; ++step) {
        u = tagUTPAC{};
        u.dicSet = ds;
        u.word = &t;
        u.buf80 = &range;
        u.buf84 = area;
        u.kind = mode;
        ASSERT_EQ(1, Utl(546, u)) << u.error;
        EXPECT_NE(0u, u.result);
        mode = u.result == 0xFFFFFFFFu ? 9 : 1;
      }
      EXPECT_EQ(9u, mode);
    }
    u = tagUTPAC{};
    u.dicSet = ds;
    ASSERT_EQ(1, Utl(515, u)) << u.error;
  }
}

// A set's walk over system members of three readings a block, opened by name
// without user dictionary. A member that moves to its next block stands
// between readings: the step hands out nothing (status 1), once however many
// members move there together. Members interleave, one of them ends long
// before the other in either direction; every reading comes once in order
// and the percent only grows, to 100 at the end.
TEST_F(Dispatch, SetListingStepsOverBlockChanges) {
  auto reading = [](int i) { return std::string{char(0xB1 + i / 8), char(0xB1 + i % 8)}; };
  auto range = [](int from, int to, int step) {
    std::vector<int> r;
    for (int i = from; i <= to; i += step) r.push_back(i);
    return r;
  };
  const struct {
    const char* what;
    std::vector<std::vector<int>> members;  // readings of each member
    uint32_t nothing;                       // status 1 steps, either way
  } cases[] = {
      {"one member of three blocks", {range(0, 7, 1)}, 2},
      {"the second interleaves and ends early", {range(0, 22, 2), range(5, 15, 2)}, 3 + 1},  // 4 blocks and 2
      {"both change blocks at the same readings", {range(0, 11, 1), range(0, 11, 1)}, 3},
  };
  qiro_test::DicBuildOptions small;
  small.perBlock = 3;
  int n = 0;
  for (const auto& c : cases) {
    tagDICFILESET names{};
    std::vector<std::string> paths;
    Words want;
    for (size_t m = 0; m < c.members.size(); ++m) {
      // Each reading's word shared by every member holding it, and one of the member's own.
      std::vector<qiro_test::DicRecordDef> records;
      for (int i : c.members[m]) {
        records.push_back({reading(i), {std::u16string(1, char16_t(0x4E00 + i)),
                                        std::u16string(1, char16_t(0x4F00 + 0x40 * m + i))}});
        want[records.back().reading].insert(records.back().words.begin(), records.back().words.end());
      }
      paths.push_back(dir_ / ("s" + std::to_string(n++) + ".dic"));
      ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), paths.back(), records, small)) << c.what;
    }
    for (size_t m = 0; m < paths.size(); ++m) {
      names.sys[m] = paths[m].data();
      names.use[m] = 1;
    }
    tagDICSET byName{0, DIC_NOHANDLE, nullptr, &names};
    tagUTPAC u{};
    u.dicSet = &byName;
    u.kind = 15;
    u.mode = DIC_READONLY;
    ASSERT_EQ(1, Utl(514, u)) << c.what << " " << u.error;
    std::vector<std::string> order;
    for (const auto& entry : want) order.push_back(entry.first);
    for (bool back : {false, true}) {
      const Listing l = ListSet(byName.handle, back);
      EXPECT_EQ(order, l.order) << c.what << " " << back;
      EXPECT_EQ(want, l.words) << c.what << " " << back;
      EXPECT_EQ(0u, l.duplicates) << c.what << " " << back;
      EXPECT_EQ(c.nothing, l.nothing) << c.what << " " << back;
      ASSERT_FALSE(l.percents.empty());
      EXPECT_LT(l.percents.front(), 100u) << c.what << " " << back;
      EXPECT_EQ(100u, l.percents.back()) << c.what << " " << back;
      EXPECT_TRUE(std::is_sorted(l.percents.begin(), l.percents.end())) << c.what << " " << back;
      std::reverse(order.begin(), order.end());
    }
    ASSERT_EQ(1, CloseHandle(byName.handle)) << c.what;
  }
}

}  // namespace dispatch_test
