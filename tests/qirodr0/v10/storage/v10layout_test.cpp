// Tables of version-10 dictionaries in process: the block table (rows as
// stored, block lookup, the writer's layout maintenance keeping the chain
// sound), the common and dictionary headers, the table list, the one-sound and
// part-of-speech order tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicfile/v10dicfile.h"

namespace {

using v10::CBlockInfo;
constexpr uint32_t kNone = CBlockInfo::kNone;
constexpr uint32_t kBase = 1024;

// Follows the chain from the top block: every block once, each one's parts
// and gap ending where the next begins, the last one at the closing row.
void ExpectSound(const CBlockInfo& t) {
  const uint32_t n = t.GetBlockKosu();
  std::vector<bool> seen(n);
  uint32_t i = t.GetTopBlockNo();
  ASSERT_LT(i, n);
  EXPECT_GE(t.Row(i).address, kBase);
  while (i != n) {
    ASSERT_LT(i, n);
    ASSERT_FALSE(seen[i]) << "block " << i << " twice";
    seen[i] = true;
    const v10::tagBLOCKTBL& r = t.Row(i);
    ASSERT_GE(r.next, 0);
    EXPECT_EQ(r.address + t.GetBlockSize(i) + r.gap, t.Row(uint32_t(r.next)).address)
        << "block " << i;
    i = uint32_t(r.next);
  }
  for (uint32_t b = 0; b < n; ++b) EXPECT_TRUE(seen[b]) << "block " << b << " not chained";
  EXPECT_EQ(-1, t.Row(n).next);
}

CBlockInfo Fresh(uint32_t n) {
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < n; ++i) keys.push_back(std::string(1, char('B' + 2 * i)));
  CBlockInfo t;
  EXPECT_TRUE(t.SetBlockInfo(keys, kBase));
  return t;
}

TEST(V10Layout, FreshTableAndStoredRows) {
  CBlockInfo t = Fresh(3);
  ExpectSound(t);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kBase + 256 * i, t.Row(i).address);
    EXPECT_EQ(244u, t.CalcGabSize(i));
  }
  EXPECT_EQ(kBase + 768, t.Row(3).address);
  EXPECT_EQ(3u, t.GetLastBlockNo());
  EXPECT_EQ(kNone, t.GetPreBlockNo(0));
  EXPECT_EQ(1u, t.GetPreBlockNo(2));
  // 356 - ((1024 + 12 + 200 + 100) mod 256) = 356 - 56
  ASSERT_TRUE(t.SetTailSize(0, 200));
  EXPECT_EQ(300u, t.CalcGabSize(0));
  EXPECT_FALSE(t.SetTailSize(0, 12289));
  const std::vector<uint8_t> bytes = t.Write();
  ASSERT_EQ(4u * 30, bytes.size());
  const std::vector<uint8_t> row0 = {'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 4, 0, 0, 12, 0, 0, 0, 200, 0, 244, 0, 1};
  EXPECT_EQ(row0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30));
  EXPECT_EQ(0xFF, bytes[3 * 30 + 28]);  // closing row: next -1
  CBlockInfo back;
  ASSERT_TRUE(back.Read(bytes.data(), uint32_t(bytes.size()), 3, 0, kBase));
  EXPECT_EQ(bytes, back.Write());
  EXPECT_FALSE(back.Read(bytes.data(), uint32_t(bytes.size()) - 1, 3, 0, kBase));
  uint8_t key[17];
  ASSERT_TRUE(back.GetBlockIndex(3, key));
  EXPECT_EQ(253, key[0]);  // the closing row's empty key
  EXPECT_EQ(0, key[1]);
}

TEST(V10Layout, LookupMatchesAScan) {
  // 3 blocks: scan only; 20 blocks: binary search first.
  for (uint32_t n : {3u, 20u}) {
    CBlockInfo t = Fresh(n);
    for (char a = '!'; a < 'z'; ++a) {
      for (const std::string& y : {std::string(1, a), std::string(1, a) + "B", std::string(1, a) + char(0xDD)}) {
        int32_t want = -1;
        for (uint32_t i = 0; i < n; ++i)
          if (std::string(reinterpret_cast<const char*>(t.Row(i).key)) <= y) want = int32_t(i);
        int32_t got = 7;
        ASSERT_TRUE(t.GetBlockNo(y, &got)) << y;
        EXPECT_EQ(want, got) << n << " blocks, reading " << y;
      }
    }
    int32_t no = 0;
    v10::g_lastError = v10::kNoError;
    EXPECT_FALSE(t.GetBlockNo(" A", &no));
    EXPECT_EQ(21u, v10::g_lastError);
  }
}

// The stored table's keys may repeat or carry bytes behind their end; a key
// below its predecessor's (which no writer makes) is refused, and the rows
// read before stay.
TEST(V10Layout, KeyBelowItsPredecessorRefused) {
  const std::vector<uint8_t> stored = Fresh(4).Write();  // keys B, D, F, H
  const struct {
    const char* what;
    uint32_t row, at;
    std::vector<uint8_t> bytes;
    bool reads;
  } cases[] = {
      {"as stored", 0, 0, {}, true},
      {"key 2 repeats key 1", 2, 0, {'D'}, true},
      {"bytes behind key 1's end", 1, 2, {1, 1, 1}, true},
      {"the last key empty", 3, 0, {0}, true},
      {"key 2 below key 1", 2, 0, {'C'}, false},
      {"key 1 empty", 1, 0, {0}, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = stored;
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + 30 * c.row + c.at);
    CBlockInfo t = Fresh(2);
    EXPECT_EQ(c.reads, t.Read(b.data(), uint32_t(b.size()), 4, 0, kBase)) << c.what;
    if (!c.reads) {
      EXPECT_EQ(2u, t.GetBlockKosu()) << c.what;
    }
  }
}

TEST(V10Layout, GrowingIntoNeighbouringGaps) {
  CBlockInfo t = Fresh(3);
  EXPECT_TRUE(t.IsMixup(1, 0, 488));
  EXPECT_FALSE(t.IsMixup(1, 0, 489));
  EXPECT_FALSE(t.IsMixup(1, 2, 10));          // not the block before it
  EXPECT_TRUE(t.IsMixup(0, kNone, 244));      // nothing before the top block
  EXPECT_FALSE(t.IsMixup(0, kNone, 245));
  ASSERT_TRUE(t.Mixup(1, 0, 300));
  // Pool 244 + 244 - 300 = 188, half each.
  EXPECT_EQ(94, t.Row(0).gap);
  EXPECT_EQ(kBase + 12 + 94, t.Row(1).address);
  EXPECT_EQ(94, t.Row(1).gap);
  ASSERT_TRUE(t.SetTailSize(1, 300));
  ExpectSound(t);
  EXPECT_FALSE(t.Mixup(2, 1, 1000));
  ExpectSound(t);
}

TEST(V10Layout, MovingBlocks) {
  CBlockInfo t = Fresh(4);
  // The top block goes into the smallest gap that takes it (block 1's).
  EXPECT_EQ(1u, t.GetAbsorbableNo(0, 12));
  ASSERT_TRUE(t.MoveTopBlock());
  EXPECT_EQ(1u, t.GetTopBlockNo());
  EXPECT_EQ(116, t.Row(1).gap);                 // (244 - 12) / 2
  EXPECT_EQ(kBase + 256 + 12 + 116, t.Row(0).address);
  ExpectSound(t);
  // Block 2 (grown by 8) into the space before the top block.
  ASSERT_TRUE(t.Absorb(2, 0, kNone, 8));
  ASSERT_TRUE(t.SetBtLinkSize(2, 8));
  EXPECT_EQ(2u, t.GetTopBlockNo());
  EXPECT_EQ(kBase + 118, t.Row(2).address);     // (256 - 20) / 2
  ExpectSound(t);
  EXPECT_FALSE(t.Absorb(3, 1, kNone, 0));       // 1 is not the block before 3
  EXPECT_FALSE(t.Absorb(3, t.GetPreBlockNo(3), 1, 200));  // no room in block 1's gap
  ExpectSound(t);
  // Block 3 (grown by 100) behind the last block; the area end follows on a
  // 256-byte boundary.
  ASSERT_TRUE(t.Move(3, t.GetPreBlockNo(3), 100));
  ASSERT_TRUE(t.SetTailSize(3, 100));
  EXPECT_EQ(uint32_t(t.GetBlockKosu()), uint32_t(t.Row(3).next));
  EXPECT_EQ(0u, t.Row(4).address % 256);
  ExpectSound(t);
  // The last gap is cut to 512.
  const uint32_t last = t.GetPreBlockNo(4);
  ASSERT_TRUE(t.SetGabSize(last, 2000));
  ASSERT_TRUE(t.SetBlockAddress(4, t.Row(last).address + t.GetBlockSize(last) + 2000));
  t.CutLastGab();
  EXPECT_EQ(512, t.Row(last).gap);
  ExpectSound(t);
}

TEST(V10Layout, AbsorbablePicksTheSmallestGapAbove) {
  CBlockInfo t = Fresh(4);
  const uint16_t gaps[4] = {300, 100, 160, 200};
  for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(t.SetGabSize(i, gaps[i]));
  EXPECT_EQ(2u, t.GetAbsorbableNo(0, 150));
  EXPECT_EQ(3u, t.GetAbsorbableNo(2, 150));     // not the block itself
  EXPECT_EQ(kNone, t.GetAbsorbableNo(1, 300));  // larger, not equal
}

TEST(V10Layout, EmptyBlockDropped) {
  CBlockInfo t = Fresh(4);
  ASSERT_TRUE(t.SetBtLinkSize(1, 8));
  ASSERT_TRUE(t.SetTailSize(1, 10));
  ASSERT_TRUE(t.SetGabSize(1, 226));
  ExpectSound(t);
  int32_t mine = 3;
  ASSERT_TRUE(t.DeleteNoUseBlock(&mine));       // block 2: empty, after block 1
  EXPECT_EQ(2, mine);
  EXPECT_EQ(3u, t.GetBlockKosu());
  EXPECT_EQ(226 + 12 + 244, t.Row(1).gap);
  EXPECT_EQ('H', t.Row(2).key[0]);             // the old block 3 moved down
  ExpectSound(t);
  // Only the top block is empty and without a block before it: nothing.
  CBlockInfo one = Fresh(1);
  int32_t n = 0;
  EXPECT_FALSE(one.DeleteNoUseBlock(&n));
  EXPECT_EQ(0, n);
}

TEST(V10Tables, CommonHeaderWrittenFromItsFields) {
  v10::CCmnHeader h;
  h.SetUserDic(true);
  h.SetVersion(6);
  h.SetLotNo(3);
  h.SetDate(2026, 12, 9);
  uint8_t comment[64] = {'c', 'm'};
  h.SetComment(comment);
  const auto b = h.Write();
  std::vector<uint8_t> want(128, 0);
  const uint8_t fixed[][2] = {{0, 'D'}, {1, 'I'}, {2, 'C'}, {8, 'Q'}, {9, 'I'}, {10, 'R'},
                              {11, 'O'}, {12, '1'}, {13, '0'}, {14, 'U'}, {19, 6}, {20, 3},
                              {21, 0x26}, {22, 0x12}, {23, 0x09}, {31, 1}, {60, 0x19},
                              {61, 0x89}, {62, 0x02}, {63, 0x22}, {64, 'c'}, {65, 'm'}};
  for (const auto& f : fixed) want[f[0]] = f[1];
  EXPECT_EQ(want, std::vector<uint8_t>(b.begin(), b.end()));
  v10::CCmnHeader back;
  ASSERT_TRUE(back.Read(b.data(), 128));
  EXPECT_TRUE(back.IsHbDic());
  EXPECT_TRUE(back.IsUserDic());
  EXPECT_EQ(6u, back.GetVersion());
  want[14] = 'S';
  want[0] = 'X';
  ASSERT_TRUE(back.Read(want.data(), 128));
  EXPECT_FALSE(back.IsHbDic());
  EXPECT_FALSE(back.IsUserDic());
  EXPECT_FALSE(back.Read(want.data(), 127));
}

TEST(V10Tables, NewHeaderAndBoundedSetters) {
  v10::CDicHeader h;
  h.Init();
  const std::vector<uint8_t> head = {
      0, 64, 0, 32, 0, 64, 0, 12, 0, 8, 0, 253, 0, 16, 0, 4, 0xFF, 0xFF, 4, 0, 0x20, 0, 0x18, 0,
      0x30, 0, 0xFF, 0xFF, 0x11, 8, 0x22, 4, 0x10, 1, 0x10, 2, 0x10, 3, 0x11, 1, 0x12, 1, 0x13, 1,
      0x10, 0xFF};
  const auto& b = h.Write();
  EXPECT_EQ(head, std::vector<uint8_t>(b.begin(), b.begin() + 46));
  EXPECT_EQ(64, b[65]);
  EXPECT_EQ(253, h.GetDelimiter());
  const struct { bool (v10::CDicHeader::*set)(uint32_t); uint32_t off, limit; } setters[] = {
      {&v10::CDicHeader::SetHinOrKosu, 66, 65535}, {&v10::CDicHeader::SetBlockKosu, 68, 1024},
      {&v10::CDicHeader::SetBlockNoTop, 70, 1024}, {&v10::CDicHeader::SetBcSizeMax, 72, 8192},
      {&v10::CDicHeader::SetBtLinkSizeMax, 74, 6144}, {&v10::CDicHeader::SetTailSizeMax, 76, 12288}};
  for (const auto& s : setters) {
    EXPECT_TRUE((h.*s.set)(s.limit)) << s.off;
    EXPECT_EQ(s.limit, h.Word(s.off));
    if (s.limit < 65535) {
      EXPECT_FALSE((h.*s.set)(s.limit + 1)) << s.off;
    }
    EXPECT_EQ(s.limit, h.Word(s.off));
  }
  h.SetTimeInfo(0x01020304);
  h.SetDicTime(0x05060708, 0x090A0B0C);
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
            std::vector<uint8_t>(b.begin() + 78, b.begin() + 90));
}

TEST(V10Tables, TableListGrowsBeforeTheBlocks) {
  v10::CTableList t;
  t.SetEntry(9, 1000, 100);
  t.SetEntry(10, 2048, 500);
  t.SetEntry(11, 4096, 0);
  EXPECT_FALSE(t.CheckTopBlockMove(1047, 9));
  ASSERT_TRUE(t.CheckTopBlockMove(1048, 9));
  EXPECT_EQ(1124u, t.GetSize(9));
  EXPECT_EQ(3072u, t.GetOffset(10));
  EXPECT_EQ(5120u, t.GetOffset(11));
  ASSERT_TRUE(t.CheckTopBlockMove(2048, 10));
  EXPECT_EQ(1524u, t.GetSize(10));
  EXPECT_EQ(6144u, t.GetOffset(11));
  EXPECT_FALSE(t.CheckTopBlockMove(1 << 20, 3));
  const auto bytes = t.Write();
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 0x18, 0}), std::vector<uint8_t>(bytes.begin() + 88, bytes.begin() + 92));
  v10::CTableList back;
  back.Read(bytes.data(), 96);  // a shorter list: the last entries empty
  EXPECT_EQ(6144u, back.GetOffset(11));
  EXPECT_EQ(0u, back.GetOffset(12));
}

TEST(V10Tables, OneSoundAndOrderTables) {
  v10::CDicIchion one;
  EXPECT_EQ(0xFFFFu, one.GetHinOrIchion(0xB1));  // no table
  one.ChangeIchion(0xB1, 7);
  EXPECT_TRUE(one.IsChanged());
  EXPECT_EQ(7u, one.GetHinOrIchion(0xB1));
  EXPECT_EQ(0xFFFFu, one.GetHinOrIchion(0xB2));
  const std::vector<uint8_t> stored = one.Write();
  v10::CDicIchion back;
  ASSERT_TRUE(back.Read(stored.data(), 512));
  EXPECT_EQ(7u, back.GetHinOrIchion(0xB1));

  const uint8_t two[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  v10::CDicHinOrTbl t;
  EXPECT_FALSE(t.Read(two, 8, 4, 3));
  ASSERT_TRUE(t.Read(two, 8, 4, 2));
  uint8_t e[4];
  ASSERT_TRUE(t.GetHinOr(1, e));
  EXPECT_EQ(5, e[0]);
  EXPECT_FALSE(t.GetHinOr(2, e));  // one past the entries
  uint32_t i = 9;
  ASSERT_TRUE(t.AddHinOr(&i, two + 4));
  EXPECT_EQ(1u, i);
  EXPECT_FALSE(t.IsChanged());
  EXPECT_EQ(8u, t.Write().size());
  const uint8_t third[4] = {9, 9, 9, 9};
  ASSERT_TRUE(t.AddHinOr(&i, third));
  EXPECT_EQ(2u, i);
  EXPECT_EQ(1024u, t.Write().size());  // 256 entries
  ASSERT_TRUE(t.GetHinOrNo(third, &i));
  EXPECT_EQ(2u, i);
}

}  // namespace
