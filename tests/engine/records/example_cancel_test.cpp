// Usage-example block and the user dictionary's cancel tables.
#include <gtest/gtest.h>

#include "records/cancelbuf.h"
#include "records/example.h"
#include "storage/dicbytes.h"
#include "enginetest.h"

namespace qiro {
namespace {

using qiro_test::Hex;
using qiro_test::ToHex;

// Header (big-endian), index of `first`..`last`, text in low-byte-first units.
std::vector<uint8_t> Block(uint16_t first, uint16_t last, const std::vector<std::pair<uint32_t, uint32_t>>& index,
                           const std::u16string& text) {
  std::vector<uint8_t> b(16 + 8 * index.size());
  for (size_t i = 0; i < index.size(); ++i) {
    PutBE32(&b[16 + 8 * i], index[i].first);
    PutBE32(&b[20 + 8 * i], index[i].second);
  }
  uint32_t textOff = static_cast<uint32_t>(b.size());
  for (char16_t c : text) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  PutBE32(&b[0], static_cast<uint32_t>(b.size()));
  PutBE16(&b[4], 0x0D01);
  PutBE32(&b[8], textOff);
  PutBE16(&b[12], first);
  PutBE16(&b[14], last);
  return b;
}

const std::u16string kText(u"ab\0cd\0e\0f\0x\0y\0z\0w\0", 18);

TEST(Example, PairsByNumberAndPosition) {
  std::vector<uint8_t> b = Block(5, 7, {{0, 10}, {10, 14}, {14, 18}}, kText);
  CYoureiData y;
  ASSERT_EQ(y.InitYoureiCmntData(b.data(), static_cast<uint32_t>(b.size())), 1);
  struct Row {
    uint32_t number, nth;
    int result;
    std::u16string a, b;
  } rows[] = {
      {5, 1, 1, u"ab", u"cd"}, {5, 2, 1, u"e", u"f"}, {5, 3, 0, u"", u""}, {6, 1, 1, u"x", u"y"},
      {7, 1, 1, u"z", u"w"},   {8, 1, 0, u"", u""},   {4, 1, 0, u"", u""}, {5, 0, 0, u"", u""},
  };
  for (const Row& r : rows) {
    tagYOUREICMNTGET g{};
    EXPECT_EQ(y.GetYoureiCmntData(&g, r.number, r.nth), r.result) << r.number << "/" << r.nth;
    if (r.result) {
      EXPECT_EQ(std::u16string(g.example), r.a);
      EXPECT_EQ(std::u16string(g.text), r.b);
    }
  }
}

TEST(Example, DamagedBlocksAreRefused) {
  CYoureiData y;
  std::vector<uint8_t> same = Block(5, 5, {{0, 6}}, std::u16string(u"a\0b\0\0\0", 6));
  EXPECT_EQ(y.InitYoureiCmntData(same.data(), static_cast<uint32_t>(same.size())), 0);  // first = last
  EXPECT_FALSE(y.IsReady());

  std::vector<uint8_t> b = Block(5, 7, {{0, 10}, {10, 14}, {14, 18}}, kText);
  qiro_test::ClearError();
  EXPECT_EQ(y.InitYoureiCmntData(b.data(), static_cast<uint32_t>(b.size()) - 1), 0);  // size beyond the table
  EXPECT_EQ(qiro_test::Error(), 6u);
  std::vector<uint8_t> badOff = b;
  PutBE32(&badOff[8], 4000);
  EXPECT_EQ(y.InitYoureiCmntData(badOff.data(), static_cast<uint32_t>(badOff.size())), 0);
  std::vector<uint8_t> badIndex = b;
  PutBE16(&badIndex[14], 900);  // the index would run far past the block
  EXPECT_EQ(y.InitYoureiCmntData(badIndex.data(), static_cast<uint32_t>(badIndex.size())), 0);

  // Index entries past the text and strings without an end are refused per call.
  std::vector<uint8_t> c = Block(1, 3, {{0, 400}, {2, 1}, {0, 3}}, std::u16string(u"abcd\0", 5));
  ASSERT_EQ(y.InitYoureiCmntData(c.data(), static_cast<uint32_t>(c.size())), 1);
  tagYOUREICMNTGET g{};
  EXPECT_EQ(y.GetYoureiCmntData(&g, 1, 1), 0);
  EXPECT_EQ(y.GetYoureiCmntData(&g, 2, 1), 0);
  EXPECT_EQ(y.GetYoureiCmntData(&g, 3, 1), 0);
}

TEST(CancelPairs, StoredOnceWithTheOrderInTheState) {
  CKyokiBuf k;
  ASSERT_EQ(k.Init(), 1);
  const char16_t A[] = u"A", B[] = u"BC";
  ASSERT_EQ(k.SetCatLrn(B, A, 1), 1);  // the greater word first
  EXPECT_EQ(ToHex(k.GetData(), 14), "64 00 0a 00 00 41 00 00 00 42 00 43 a0 00");
  EXPECT_TRUE(k.IsChanged());
  EXPECT_EQ(k.SearchCatLrn(B, A, 1, nullptr), 1);
  EXPECT_EQ(k.SearchCatLrn(A, B, 1, nullptr), 0);  // the other order was not cancelled
  ASSERT_EQ(k.SetCatLrn(A, B, 2), 1);
  EXPECT_EQ(ToHex(k.GetData() + 12, 2), "b0 00");
  EXPECT_EQ(k.SearchCatLrn(A, B, 2, nullptr), 1);
  EXPECT_EQ(k.SetCatLrn(A, B, 3), 0);  // other kinds carry no bits
  ASSERT_EQ(k.ReviveCatLrn(B, A, 1), 1);
  EXPECT_EQ(ToHex(k.GetData() + 12, 2), "10 00");
  const char16_t C[] = u"C";
  EXPECT_EQ(k.ReviveCatLrn(A, C, 1), 0);
  ASSERT_EQ(k.SetCatLrnAll(C, A), 1);
  EXPECT_EQ(ToHex(k.GetData(), 10), "64 00 08 00 00 41 00 00 00 43");  // newest first
  uint8_t* st = nullptr;
  ASSERT_EQ(k.SearchCatLrn(A, C, 0, &st), 1);
  EXPECT_EQ(st[0], 0xF0);

  // Entries pushed past the end are lost; the cut one is never matched.
  std::u16string longWord(60, u'x');
  for (int i = 0; i < 9; ++i) {
    std::u16string w = longWord + char16_t(u'a' + i);
    ASSERT_EQ(k.SetCatLrn(w.c_str(), A, 2), 1);
  }
  EXPECT_EQ(k.SearchCatLrn(A, C, 0, &st), 0);
  std::u16string w8 = longWord + u'i';
  EXPECT_EQ(k.SearchCatLrn(w8.c_str(), A, 2, nullptr), 1);

  // A table read with a wrong marker is cleared and will be written back.
  CKyokiBuf r;
  std::vector<uint8_t> raw(1024, 0x33);
  ASSERT_EQ(r.Load(raw.data(), 1024), 1);
  EXPECT_TRUE(r.IsChanged());
  EXPECT_EQ(ToHex(r.GetData(), 4), "64 00 00 00");
  CKyokiBuf ok;
  std::vector<uint8_t> good(1024, 0);
  good[0] = 'd';
  ASSERT_EQ(ok.Load(good.data(), 1024), 1);
  EXPECT_FALSE(ok.IsChanged());
  // Lengths that lead past the table end the walk.
  good[2] = 0xF0;
  good[3] = 0x03;
  ASSERT_EQ(ok.Load(good.data(), 1024), 1);
  EXPECT_EQ(ok.SearchCatLrn(A, B, 1, nullptr), 0);
}

tagRECOUT Rec(uint32_t kind, uint8_t tag) {
  tagRECOUT r{};
  r.kind = kind;
  r.second = 0x102;
  for (int i = 0; i < 12; ++i) r.data[i] = static_cast<uint8_t>(tag + i);
  return r;
}

TEST(CancelRecords, RingPackingWrapAndRevive) {
  CRecoverBuf b;
  ASSERT_EQ(b.Init(), 1);
  EXPECT_EQ(b.GetSlotCount(), 102u);
  tagRECOUT five = Rec(5, 0x10), three = Rec(3, 0x10);
  b.SetRecOut(&five);
  b.SetRecOut(&three);
  EXPECT_EQ(ToHex(b.GetData() + 2, 20),
            "05 02 10 11 13 14 16 17 19 1a 03 02 10 11 13 14 00 00 00 00");
  EXPECT_EQ(b.SearchRecOutPos(&three), 1u);
  ASSERT_EQ(b.SearchRecOutRevive(&three), 1);
  EXPECT_EQ(b.SearchRecOut(&three), 0);  // revived: no longer found
  EXPECT_EQ(b.SearchRecOutRevive(&three), 0);

  // 102 more records: the ring wraps, slot 0 now holds the newest.
  for (int i = 0; i < 102; ++i) {
    tagRECOUT r = Rec(1, static_cast<uint8_t>(i));
    b.SetRecOut(&r);
  }
  EXPECT_EQ(b.GetPosition(), 2u);
  EXPECT_EQ(b.SearchRecOut(&five), 0);  // overwritten
  tagRECOUT last = Rec(1, 101), dup = Rec(1, 99);
  EXPECT_EQ(b.SearchRecOutPos(&last), 1u);
  b.SetRecOut(&dup);  // the same record again, newer: found first
  EXPECT_EQ(b.SearchRecOutPos(&dup), 2u);
  b.StorePosition();
  EXPECT_EQ(b.GetData()[1], 3);

  // A position read from the file beyond the ring starts again at 0.
  std::vector<uint8_t> raw(1024, 0);
  raw[0] = 'd';
  raw[1] = 200;
  CRecoverBuf r;
  ASSERT_EQ(r.Load(raw.data(), 1024), 1);
  EXPECT_EQ(r.GetPosition(), 0u);
  r.SetRecOut(&five);
  EXPECT_EQ(r.GetData()[2], 5);
  raw[0] = 'x';
  ASSERT_EQ(r.Load(raw.data(), 1024), 1);
  EXPECT_TRUE(r.IsChanged());
  EXPECT_EQ(r.GetData()[1], 0);
  CRecoverBuf none;
  none.SetRecOut(&five);  // no table: nothing happens
  EXPECT_EQ(none.SearchRecOut(&five), 0);
}

}  // namespace
}  // namespace qiro
