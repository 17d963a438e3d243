// Candidate orders, word comparison and comment merging of the version-10
// reader, in process.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dicfile/v10dicfile.h"
#include "records/v10records.h"

namespace {

using v10::CLineupInfo;
// Flags OR-ed into a 16-bit entry. L says the run goes on with the next entry, so a run's last
// member lacks it: 0x401 | L, 0x800 is a run of two. Below the flags, the dictionary number sits
// from bit 10 up and the word index under it: 0x801 is word 1 of dictionary 2.
constexpr uint16_t L = CLineupInfo::kLink, D = CLineupInfo::kDeleted;

// Init comes before the first add. The results of AddTangoNo are ignored here, so a list that is
// too long would show up as a wrong line-up, not as a failure in this helper.
CLineupInfo Make(const std::vector<uint16_t>& codes) {
  CLineupInfo l;
  l.Init();
  for (uint16_t c : codes) l.AddTangoNo(c);
  return l;
}

// Reads through Raw, which keeps the L and D bits, so the expected lists check the flags as well
// as the order. GetTangoNo would hide them.
std::vector<uint16_t> Codes(const CLineupInfo& l) {
  std::vector<uint16_t> v;
  for (uint32_t i = 0; i < l.Count(); ++i) v.push_back(l.Raw(i));
  return v;
}

// The cases are independent, since a new line-up is built for each row. A refused edit must return
// false and also leave the entries as they were.
TEST(V10Lineup, EditsKeepRunsTogether) {
  const struct {
    const char* what;
    std::vector<uint16_t> before;
    std::function<bool(CLineupInfo&)> op;
    bool result;
    std::vector<uint16_t> after;
  } cases[] = {
      {"insert inside a run goes before its head", {0x400, 0x401 | L, 0x800, 0x402},
       [](CLineupInfo& l) { return l.InsertTangoNo(2, 0x1800); }, true,
       {0x400, 0x1800, 0x401 | L, 0x800, 0x402}},
      {"insert past the count", {0x400}, [](CLineupInfo& l) { return l.InsertTangoNo(2, 0x1800); },
       false, {0x400}},
      {"insert at the end", {0x400}, [](CLineupInfo& l) { return l.InsertTangoNo(1, 0x1800); }, true,
       {0x400, 0x1800}},
      {"move a run of three to the front", {0x400, 0x1800 | L, 0x401 | L, 0x800, 0x402},
       [](CLineupInfo& l) { return l.ExchangeTangoNo(0, 0x401); }, true,
       {0x1800 | L, 0x401 | L, 0x800, 0x400, 0x402}},
      {"move a single entry", {0x400, 0x401, 0x402},
       [](CLineupInfo& l) { return l.ExchangeTangoNo(0, 0x402); }, true, {0x402, 0x400, 0x401}},
      {"move to a place after the entry", {0x400, 0x401, 0x402},
       [](CLineupInfo& l) { return l.ExchangeTangoNo(2, 0x400); }, false, {0x400, 0x401, 0x402}},
      {"move an absent code", {0x400}, [](CLineupInfo& l) { return l.ExchangeTangoNo(0, 0x401); },
       false, {0x400}},
      {"delete the last of a run closes it", {0x400 | L, 0x800, 0x401},
       [](CLineupInfo& l) { return l.DeleteTangoNo(1); }, true, {0x400, 0x401}},
      {"delete inside a run keeps it", {0x400 | L, 0x800 | L, 0xC00, 0x401},
       [](CLineupInfo& l) { return l.DeleteTangoNo(1); }, true, {0x400 | L, 0xC00, 0x401}},
      {"mark a run deleted", {0x401, 0x400 | L, 0x800},
       [](CLineupInfo& l) { return l.DeleteTango(0x800); }, true, {0x401, 0x400 | L | D, 0x800 | D}},
      {"revive it", {0x401, 0x400 | L | D, 0x800 | D},
       [](CLineupInfo& l) { return l.ReviveTango(1); }, true, {0x401, 0x400 | L, 0x800}},
      {"missing words appended, index 0 too", {0x403, 0x801},
       [](CLineupInfo& l) {
         // Dictionary 1 with five words means codes 0x400 to 0x404. 0x403 is already present, so
         // the other four are appended in index order; 0x801 belongs to dictionary 2 and does not
         // count.
         l.AddIlligalTango(1, 5);
         return true;
       },
       true, {0x403, 0x801, 0x400, 0x401, 0x402, 0x404}},
      {"words past the record dropped", {0x403, 0x400 | L, 0x802, 0x401},
       [](CLineupInfo& l) {
         // With two words in dictionary 1, indexes 0 and 1 stay and 0x403 goes. 0x802 also has
         // index 2 but is in another dictionary, so it stays.
         l.DeleteIlligalTango(1, 2);
         return true;
       },
       true, {0x400 | L, 0x802, 0x401}},
      {"a dictionary cleared", {0x400 | L, 0x800, 0x801, 0x401},
       [](CLineupInfo& l) {
         // Both words of dictionary 2 go. 0x400 then has no follower, so its link must be cleared,
         // or it would join the unrelated 0x401.
         l.ClearNoDicInfo(2);
         return true;
       },
       true, {0x400, 0x401}},
  };
  for (auto& c : cases) {
    CLineupInfo l = Make(c.before);
    // The edit runs inside this check and changes l, so it has to come before the comparison of
    // the codes.
    EXPECT_EQ(c.result, c.op(l)) << c.what;
    EXPECT_EQ(c.after, Codes(l)) << c.what;
  }
}

TEST(V10Lineup, LookupsAndLimits) {
  // Index 0 stands alone, indexes 1 to 3 form one run, and index 4 is a deleted entry that still
  // takes up a place.
  CLineupInfo l = Make({0x401, 0x1800 | L, 0x400 | L, 0x800, 0x402 | D});
  EXPECT_EQ(0x1800u, l.GetTangoNo(1));
  EXPECT_EQ(0u, l.GetTangoNo(5));       // at the count
  EXPECT_EQ(0xFFFFu, l.GetTangoNo(6));  // above it
  EXPECT_EQ(1u, l.SearchLineupIndex(0x800));  // the run's head
  EXPECT_EQ(CLineupInfo::kNone, l.SearchLineupIndex(0x402));  // deleted
  // Steps over the whole run 1 to 3, and stops on entry 4 although it is marked deleted.
  EXPECT_EQ(4u, l.GetNextIndex(1));
  EXPECT_TRUE(l.IsFirstTango(0x401));
  EXPECT_FALSE(l.IsFirstTango(0x400));
  uint16_t code = 0x400;
  EXPECT_TRUE(l.IsSysTangoInUserDic(&code, 5));
  // The code is an in-out argument: 0x400 was replaced by 0x1800, the head of its run. It must
  // therefore be set again before the next call.
  EXPECT_EQ(0x1800u, code);
  code = 0x800;
  EXPECT_FALSE(l.IsSysTangoInUserDic(&code, 0));
  EXPECT_FALSE(l.IsOneDicTango(1, 5));
  EXPECT_TRUE(l.IsOneDicTango(0, 0));
  EXPECT_FALSE(l.IsDeletedAll());
  // An empty line-up counts as wholly deleted.
  EXPECT_TRUE(Make({}).IsDeletedAll());

  // A 513th code is refused and leaves no run open; an insert into a full
  // line-up drops the last entry.
  CLineupInfo full;
  full.Init();
  for (uint32_t i = 0; i < 511; ++i) ASSERT_TRUE(full.AddTangoNo(uint16_t(0x400 + (i & 0x1FF))));
  // The 512th entry fills the line-up while its link still promises a follower.
  ASSERT_TRUE(full.AddTangoNo(0x800 | L));
  EXPECT_FALSE(full.AddTangoNo(0x801));
  EXPECT_EQ(512u, full.Count());
  // The refused add took the link off this entry; otherwise the run would point past the end.
  EXPECT_EQ(0x800u, full.Raw(511));
  EXPECT_TRUE(full.InsertTangoNo(0, 0x1800));
  EXPECT_EQ(512u, full.Count());
  EXPECT_EQ(0x1800u, full.Raw(0));
  // The insert moved the entries up by one, so 0x800 fell off and the former entry 510, 0x5FE, is
  // now last.
  EXPECT_EQ(0x400u + 510, full.Raw(511) + 0u);
}

// A coded part of speech: flag A, flag B, main code and the fields flag A names.
v10::CQiroDicHinsi Hinsi(std::vector<uint8_t> coded) {
  v10::CQiroDicHinsi h;
  // A fatal ASSERT cannot be used in a function that returns a value, so after a failure the test
  // goes on with whatever h holds.
  EXPECT_TRUE(h.SetHinsiDic(coded.data(), uint32_t(coded.size())));
  return h;
}

TEST(V10Hinsi, SameAndIncludedPartsOfSpeech) {
  // Same main code, but flag A differs in its top bit; both comparisons must overlook that.
  const auto noun = Hinsi({0x80, 0, 17}), noun2 = Hinsi({0x00, 0, 17});
  // Bit 0x20 of flag A announces the fourth byte, here a set of class bits. 0x90 holds 0x80 and
  // 0x10, so it includes 0x80 but not 0x40.
  const auto proper25 = Hinsi({0xA0, 0, 18, 0x90}), proper2 = Hinsi({0xA0, 0, 18, 0x80}),
             proper2b = Hinsi({0xA0, 0, 18, 0x81}), proper3 = Hinsi({0xA0, 0, 18, 0x40});
  // For main code 81 the fourth byte is a row number, not a bit set, so rows 3 and 4 do not
  // overlap although their bits would.
  const auto verb3 = Hinsi({0xA0, 0, 81, 3}), verb4 = Hinsi({0xA0, 0, 81, 4}),
             verb13 = Hinsi({0xA0, 0, 81, 13});
  // Main code 30 stands for two parts of speech, 17 and 49, and so includes both nouns and adv.
  const auto two = Hinsi({0x80, 0, 30}), adv = Hinsi({0x80, 0, 49});
  const struct {
    const char* what;
    const v10::CQiroDicHinsi &a, &b;
    // The direction matters: included means that a holds b. Bit 0 shows the difference between the
    // columns: Compare ignores it, while 0x80 does not include 0x81.
    bool same, included;
  } cases[] = {
      {"nouns of other kinds", noun, noun2, true, true},
      {"proper noun classes apart from bit 0", proper2, proper2b, true, false},
      {"proper noun classes", proper25, proper2, false, true},
      {"a class not held", proper25, proper3, false, false},
      {"conjugation rows", verb3, verb4, false, false},
      {"the same row", verb13, verb13, true, true},
      {"a two-number word holds its numbers", two, noun, false, true},
      {"and the second", two, adv, false, true},
      {"not the other way", adv, two, false, false},
      {"other main codes", noun, adv, false, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.same, c.a.Compare(c.b)) << c.what;
    EXPECT_EQ(c.included, c.a.IsIncluded(c.b)) << c.what;
  }
  // Conjugation rows 1..8 are the bits of the first byte from the top, 9..13
  // those of the second.
  const struct {
    uint32_t row;
    bool ok;
    uint8_t a, b;
  } rows[] = {{1, true, 0x80, 0}, {8, true, 0x01, 0}, {9, true, 0, 0x80}, {13, true, 0, 0x08},
              {0, false, 0, 0}, {14, false, 0, 0}};
  for (auto& r : rows) {
    // Left unset on purpose of the check: rows 0 and 14 are refused, yet both bytes must still be
    // written as zero. Row 13 is the fifth bit of the second byte, 0x80 >> 4 = 0x08.
    uint8_t p[2];
    EXPECT_EQ(r.ok, v10::GodanPattern(r.row, p)) << r.row;
    EXPECT_EQ(r.a, p[0]) << r.row;
    EXPECT_EQ(r.b, p[1]) << r.row;
  }
}

TEST(V10Comments, MergeTakesMissingLinesAndStopsAtTen) {
  auto data = [](uint8_t kind, uint8_t hinsi, std::u16string title, std::vector<std::u16string> lines) {
    v10::CCmntData c;
    c.kind = kind;
    // The flags must agree with the fields that are filled: 1 for a part-of-speech number, 2 for a
    // title, 0x10 for lines.
    c.flags = uint8_t((hinsi ? 1 : 0) | (title.empty() ? 0 : 2) | (lines.empty() ? 0 : 0x10));
    c.hinsi = hinsi;
    c.title = std::move(title);
    c.lines = std::move(lines);
    return c;
  };
  v10::CCmntInfo a, b;
  a.list = {data(255, 0, u"T", {u"1", u"2", u"3", u"4"}), data(255, 5, u"", {})};
  b.list = {data(255, 0, u"T", {u"2", u"5", u"6"}), data(255, 0, u"", {u"x"})};
  a.MergeCmnt(b, 5);
  // Fatal, because the checks below index both elements.
  ASSERT_EQ(2u, a.list.size());
  EXPECT_EQ((std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"5"}), a.list[0].lines);
  // The comment of number 5 took the untitled one (its number given by the merge).
  EXPECT_EQ(std::vector<std::u16string>{u"x"}, a.list[1].lines);
  EXPECT_TRUE(a.IsCmntDataExist(5));
  EXPECT_FALSE(a.IsCmntDataExist(4));

  v10::CCmntInfo many;
  for (int i = 0; i < 5; ++i) many.list.push_back(data(255, 0, std::u16string(1, char16_t('a' + i)), {}));
  v10::CCmntInfo more = many;
  // The added mark makes the titles differ from those in many, so these comments must be appended
  // instead of merged into existing ones.
  for (auto& c : more.list) c.title += u"'";
  more.list.push_back(data(255, 0, u"z", {}));
  many.MergeCmnt(more, 0);
  // Five comments plus six new ones would make eleven; the last does not fit.
  EXPECT_EQ(10u, many.list.size());
}

}  // namespace
