// Block index: lookup, placement scenarios under one invariant checker, and the
// file form.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "storage/blockinfo.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "port/dicresource.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {

// Ascending keys "K0000", "K0001", ...
std::string BlockKey(uint32_t i) {
  char buf[16];
  // Four padded digits make byte order equal number order up to K9999: K0009 sorts before K0010.
  std::snprintf(buf, sizeof buf, "K%04u", i);
  return buf;
}

// n empty blocks of 256 bytes placed one after another from start + front.
void MakeIndex(CBlockInfo& bi, uint32_t n, uint32_t start, uint32_t front = 0) {
  // SetBlockInfo is given no count, so one more all-zero row closes the table. The zeroed buffer
  // also ends the keys, since only their 5 bytes are copied in.
  std::vector<uint8_t> keys((n + 1) * kBlockKeySize, 0);
  for (uint32_t i = 0; i < n; ++i) std::memcpy(&keys[i * kBlockKeySize], BlockKey(i).c_str(), 5);
  ASSERT_EQ(1, bi.SetBlockInfo(keys.data()));
  bi.SetStartAddress(start);
  // The loop includes entry n, whose address is the end of data. A new block holds 12 bytes and a
  // gap of 244, which fills its 256, so these addresses leave no holes.
  for (uint32_t i = 0; i <= n; ++i) bi.SetBlockAddress(i, start + front + 256 * i);
}

// One chain from the top visits every block once and ends at the closing entry;
// extents lie in file order, disjoint, behind the block-area start; the closing
// address is the end of the last extent; keys ascend in index order.
::testing::AssertionResult IndexIsSound(const CBlockInfo& bi) {
  const uint32_t n = bi.GetBlockKosu();
  const tagBLOCKTBL* e = bi.GetEntries();
  // The top must be a real block, not the closing entry; with no blocks at all this test fails
  // too.
  if (e == nullptr || bi.GetTopBlock() >= n) return ::testing::AssertionFailure() << "no table or bad top";
  std::vector<int> seen(n, 0);
  // Holds the end of the extent before. It starts at the area start, so the top block may lie
  // behind free room but not ahead of the area. 64 bits keep the sum below from wrapping.
  uint64_t end = bi.GetStartAddress();
  uint32_t cur = bi.GetTopBlock();
  for (uint32_t steps = 0; steps < n; ++steps) {
    // With n steps and no block met twice, reaching the end of the loop proves that all n blocks
    // are on the chain.
    if (cur >= n || seen[cur]++) return ::testing::AssertionFailure() << "chain breaks or loops at " << cur;
    if (e[cur].dwAddress < end) return ::testing::AssertionFailure() << "block " << cur << " overlaps";
    end = uint64_t(e[cur].dwAddress) + bi.GetBlockSize(cur) + e[cur].wGabSize;
    // Tested before the cast, which would turn -1 into a huge index. A next of -1 belongs to the
    // closing entry alone.
    if (e[cur].nNextNo < 0) return ::testing::AssertionFailure() << "negative next at " << cur;
    cur = uint32_t(e[cur].nNextNo);
  }
  if (cur != n || e[n].nNextNo != -1) return ::testing::AssertionFailure() << "chain does not close";
  // Also catches a move or cut that changed the last block's extent and forgot the closing
  // address.
  if (e[n].dwAddress != end)
    return ::testing::AssertionFailure() << "end of data " << e[n].dwAddress << " != " << end;
  // Index order is separate from file order: a moved block changes its place in the chain but
  // keeps its index, so keys must still ascend strictly here.
  for (uint32_t i = 1; i < n; ++i)
    if (CBlockInfo::IndexCompare(e[i - 1].byKey, e[i].byKey) >= 0)
      return ::testing::AssertionFailure() << "keys out of order at " << i;
  return ::testing::AssertionSuccess();
}

namespace {

constexpr uint32_t kStart = 8192;
// Far more room than the scenarios need, so that placement alone decides their result.
constexpr uint32_t kDisk = 0x7FFFFFFF;

// One row of the placement tests: the index to build, then the edit to run on it. The edit may
// leave any layout that IndexIsSound accepts.
struct Scenario {
  const char* name;
  uint32_t blocks;
  uint32_t front;
  std::function<void(CBlockInfo&)> run;
};

// GoogleTest finds this by argument lookup and shows the name in place of a dump of the object's
// bytes.
void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

// Asks for the block's present sizes with the tail larger by the given amount. An amount of 0
// still goes through ManageMemory, which then evens out the gaps. Pass 0 as expect where the
// growth must be refused.
void Grow(CBlockInfo& bi, uint32_t no, uint32_t by, uint32_t disk = kDisk, int expect = 1) {
  tagBLOCKTBL e;
  bi.GetBlockInfo(no, &e);
  ASSERT_EQ(expect, bi.ManageMemory(no, e.wBcSize, e.wBtLinkSize, uint32_t(e.wTailSize) + by, disk));
}

const Scenario kScenarios[] = {
    {"Shrink", 4, 0,
     [](CBlockInfo& bi) {
       // The content falls from 12 bytes to 8 in an extent of 256, so the gap becomes 248.
       ASSERT_EQ(1, bi.ManageMemory(2, 8, 0, 0, kDisk));
       EXPECT_EQ(248, bi.GetEntries()[2].wGabSize);
     }},
    {"GrowthZeroSplitsGapsEvenly", 4, 0,
     [](CBlockInfo& bi) {
       // Block 1 now ends after 112 bytes, so block 2 starts 144 earlier, and its gap grows by 144
       // to 388 so that block 3 stays put. The two gaps make 488, or 244 for each.
       bi.SetGabSize(1, 100);
       bi.SetBlockAddress(2, bi.GetEntries()[2].dwAddress - 144);
       bi.SetGabSize(2, 388);
       Grow(bi, 2, 0);
       EXPECT_EQ(244, bi.GetEntries()[1].wGabSize);
       EXPECT_EQ(244, bi.GetEntries()[2].wGabSize);
     }},
    {"MixupWithPredecessor", 4, 0,
     [](CBlockInfo& bi) {
       // 300 is more than the block's own gap of 244 but less than the 488 it shares with its
       // predecessor. The 188 left over are split, 94 to each.
       Grow(bi, 2, 300);
       EXPECT_EQ((244 + 244 - 300) / 2, bi.GetEntries()[1].wGabSize);
     }},
    {"MixupTopWithFrontRoom", 3, 1000,
     [](CBlockInfo& bi) {
       // The top block has no predecessor, so the room in front of it serves instead: 244 + 1000 -
       // 1100 leaves 144, of which half, 72, stays before the block.
       Grow(bi, 0, 1100);
       EXPECT_EQ(kStart + (244 + 1000 - 1100) / 2, bi.GetEntries()[0].dwAddress);
     }},
    {"AbsorbIntoFrontRoom", 4, 3000,
     [](CBlockInfo& bi) {
       // The block needs 612 bytes and 600 more than it has, beyond the 488 of two gaps. The 3000
       // free bytes at the front take it, so it becomes the top and links to the old top, block 0.
       Grow(bi, 2, 600);
       EXPECT_EQ(2u, bi.GetTopBlock());
       EXPECT_EQ(0, bi.GetEntries()[2].nNextNo);
     }},
    {"AbsorbIntoSmallestFittingHost", 5, 0,
     [](CBlockInfo& bi) {
       // Blocks 3 and 4 get large gaps at the end; 3's is the smaller that fits.
       bi.SetGabSize(3, 2000);
       bi.SetBlockAddress(4, bi.GetEntries()[3].dwAddress + 12 + 2000);
       bi.SetGabSize(4, 3000);
       bi.SetBlockAddress(5, bi.GetEntries()[4].dwAddress + 12 + 3000);
       // Block 1 now needs 1012 bytes, which both large gaps could take. It is chained behind
       // block 3, and block 0 links past it to block 2.
       Grow(bi, 1, 1000);
       EXPECT_EQ(1, bi.GetEntries()[3].nNextNo);
       EXPECT_EQ(2, bi.GetEntries()[0].nNextNo);
     }},
    {"MoveToTheEnd", 4, 0,
     [](CBlockInfo& bi) {
       // No gap here exceeds 244, so a block of 3012 bytes fits nowhere between the others and
       // must go behind them.
       Grow(bi, 1, 3000);
       EXPECT_EQ(1, bi.GetLastBlockNo());
     }},
    {"MoveLastBlock", 4, 0,
     [](CBlockInfo& bi) {
       Grow(bi, 3, 3000);
       EXPECT_EQ(3, bi.GetLastBlockNo());
     }},
    {"TooLittleDiskLeavesIndexAsItWas", 4, 0,
     [](CBlockInfo& bi) {
       // Five entries are kept: the four blocks and the closing one, whose address would show a
       // half-done move.
       std::vector<tagBLOCKTBL> before(bi.GetEntries(), bi.GetEntries() + 5);
       dSetLastError(0);
       Grow(bi, 1, 3000, 1000, 0);
       EXPECT_EQ(uint32_t(DERR_DISKFULL), dGetLastError());
       EXPECT_EQ(0, std::memcmp(before.data(), bi.GetEntries(), 5 * sizeof(tagBLOCKTBL)));
       // The last block has its own case, as nothing lies behind it; it must be refused for lack
       // of disk as well.
       Grow(bi, 3, 3000, 1000, 0);
     }},
    {"InsertAfterSplit", 4, 0,
     [](CBlockInfo& bi) {
       // This key sorts between K0001 and K0002, so the new block takes index 2 and the later ones
       // move up by one, while in the file it goes last.
       const uint8_t key[] = "K0001M";
       // Read before the insertion, which moves the end of data.
       uint32_t end = bi.GetEndAddress();
       ASSERT_EQ(1, bi.InsertBlockInfo(1, key, 40, 16, 100));
       EXPECT_EQ(5u, bi.GetBlockKosu());
       EXPECT_EQ(end, bi.GetEntries()[2].dwAddress);
       EXPECT_EQ(40, bi.GetEntries()[2].wGabSize);
       EXPECT_EQ(2, bi.GetLastBlockNo());
     }},
    {"MoveTopBlockSingle", 1, 0,
     [](CBlockInfo& bi) {
       bi.SetStartAddress(kStart + 1024);
       while (bi.GetEntries()[0].dwAddress < kStart + 1024) ASSERT_EQ(1, bi.MoveTopBlock(kDisk));
       bi.SetStartAddress(kStart + 1024);
     }},
    {"MoveTopBlockSeveral", 6, 0,
     [](CBlockInfo& bi) {
       // Widens block 4 and shifts block 5 and the closing entry to match, so the index is sound
       // before the start address rises over the first four blocks.
       bi.SetGabSize(4, 900);
       bi.SetBlockAddress(5, bi.GetEntries()[4].dwAddress + 12 + 900);
       bi.SetBlockAddress(6, bi.GetEntries()[5].dwAddress + 256);
       bi.SetStartAddress(kStart + 1024);
       int guard = 0;
       // The top is looked up anew in each round because a moved block gives up that place. The
       // guard turns an endless loop into a failure.
       while (bi.GetEntries()[bi.GetTopBlock()].dwAddress < kStart + 1024 && guard++ < 20)
         ASSERT_EQ(1, bi.MoveTopBlock(kDisk));
       EXPECT_LT(guard, 20);
     }},
    {"RemakeLargeSpare", 4, 0,
     [](CBlockInfo& bi) {
       // Content of 12 + 700 bytes with no gap takes 712, which is 456 more than before, so entry
       // 3 and the closing entry move by 456.
       ASSERT_EQ(1, bi.SetTailSize(2, 700));
       bi.SetGabSize(2, 0);
       for (uint32_t i = 3; i <= 4; ++i) bi.SetBlockAddress(i, bi.GetEntries()[i].dwAddress + 456);
       ASSERT_EQ(1, bi.RemakeBlockInfo(2, 12, 0, 0));
       EXPECT_EQ(0u, bi.GetEntries()[2].dwAddress % 256);
     }},
    {"RemakeSmallSpare", 4, 0, [](CBlockInfo& bi) { ASSERT_EQ(1, bi.RemakeBlockInfo(2, 40, 8, 20)); }},
    {"RemakeTopBlock", 3, 300,
     [](CBlockInfo& bi) {
       // The 300 free bytes in front are given up: the top block is drawn back to the very start
       // of the area.
       ASSERT_EQ(1, bi.RemakeBlockInfo(0, 20, 8, 0));
       EXPECT_EQ(kStart, bi.GetEntries()[0].dwAddress);
     }},
    {"CutLastGap", 3, 0,
     [](CBlockInfo& bi) {
       // The last gap has no block behind it, so only the closing address has to follow; the cut
       // brings 5000 down to 512.
       bi.SetGabSize(2, 5000);
       bi.SetBlockAddress(3, bi.GetEntries()[2].dwAddress + 12 + 5000);
       ASSERT_EQ(1, bi.CutLastGab());
       EXPECT_EQ(512, bi.GetEntries()[2].wGabSize);
     }},
    {"DeleteUnusedBlocks", 5, 0,
     [](CBlockInfo& bi) {
       for (uint32_t i = 0; i < 5; ++i) bi.SetTailSize(i, i == 2 || i == 0 ? 0 : 10);
       for (uint32_t i = 0; i < 5; ++i) bi.SetGabSize(i, i == 0 ? 244 : 234);
       // The caller's block number is passed by pointer, because deleting block 2 renumbers those
       // above it: 4 becomes 3.
       uint32_t current = 4;
       ASSERT_EQ(1, bi.DeleteNoUseBlock(&current));
       EXPECT_EQ(3u, current);
       EXPECT_EQ(4u, bi.GetBlockKosu());
       EXPECT_EQ(0, bi.DeleteNoUseBlock(&current));  // block 0 stays, though empty
       // The former block 3 has moved down to index 2 with its key.
       EXPECT_EQ(0, std::memcmp(bi.GetEntries()[2].byKey, "K0003", 5));
     }},
    {"DeleteAfterMovesKeepsFileOrder", 5, 0,
     [](CBlockInfo& bi) {
       for (uint32_t i = 0; i < 5; ++i) bi.SetTailSize(i, 10), bi.SetGabSize(i, 234);
       // The file order is now 0, 2, 3, 4, 1. Deleting block 3 must renumber the links along this
       // chain, not just shift the entries, while the current block 1 lies below it and keeps its
       // number.
       Grow(bi, 1, 3000);  // block 1 goes last
       bi.SetTailSize(3, 0);
       bi.SetGabSize(3, 244);
       uint32_t current = 1;
       ASSERT_EQ(1, bi.DeleteNoUseBlock(&current));
       EXPECT_EQ(1u, current);
     }},
};

class PlacementTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(PlacementTest, IndexStaysSound) {
  const Scenario& s = GetParam();
  CBlockInfo bi;
  MakeIndex(bi, s.blocks, kStart, s.front);
  // Checked before the edit too, so that a later failure can be laid to the scenario and not to
  // the index it started from.
  ASSERT_TRUE(IndexIsSound(bi));
  // An ASSERT inside a scenario returns from that function alone; this wrapper stops the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(s.run(bi));
  EXPECT_TRUE(IndexIsSound(bi));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PlacementTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return info.param.name; });

TEST(BlockIndexTest, GetBlockNo) {
  for (uint32_t n : {5u, 10u, 11u, 300u}) {
    CBlockInfo bi;
    MakeIndex(bi, n, kStart);
    for (uint32_t k = 0; k < n; ++k) {
      std::string key = BlockKey(k);
      EXPECT_EQ(int(k), bi.GetBlockNo(reinterpret_cast<const uint8_t*>(key.c_str()))) << n << " " << key;
      std::string longer = key + "ZZZZZZZZZZZZZZZZZZ";  // first 16 bytes decide
      EXPECT_EQ(int(k), bi.GetBlockNo(reinterpret_cast<const uint8_t*>(longer.c_str())));
      // K0010 becomes K001/, which sorts after K0009, so block 9 is found. K0000 becomes K000/,
      // below the first key, and gives -1.
      key.back() = char(key.back() - 1);  // just below block k's key
      EXPECT_EQ(int(k) - 1, bi.GetBlockNo(reinterpret_cast<const uint8_t*>(key.c_str()))) << key;
    }
    const uint8_t high[] = {0xFE, 0};
    EXPECT_EQ(int(n) - 1, bi.GetBlockNo(high));
    dSetLastError(0);
    const uint8_t low[] = {0x20, 'A', 0};
    EXPECT_EQ(-1, bi.GetBlockNo(low));
    EXPECT_EQ(uint32_t(DERR_READINGSTART), dGetLastError());
  }
}

// Each reading finds the last block whose key is not above the reading's first
// 16 bytes, as a scan of every key says; IsBlockOf agrees.
void ExpectSearchAsScan(const CBlockInfo& bi, const std::vector<std::string>& readings) {
  const uint32_t n = bi.GetBlockKosu();
  for (const std::string& reading : readings) {
    const auto* r = reinterpret_cast<const uint8_t*>(reading.c_str());
    // Zero padding ends a short reading as a short key is ended; a reading of 16 bytes or more is
    // cut and has no terminator.
    uint8_t r16[kBlockKeySize] = {};
    std::memcpy(r16, r, std::min(reading.size(), size_t(kBlockKeySize)));
    int expect = -1;
    for (uint32_t k = 0; k < n; ++k) {
      uint8_t key[kBlockKeySize + 1];
      ASSERT_EQ(1, bi.GetBlockIndex(k, key));
      const int c = CBlockInfo::IndexCompare(key, r16);
      EXPECT_EQ(c, bi.CompareIndex(k, r)) << reading << " against " << key;
      // The scan goes on after a match, so among equal keys the last one is expected.
      if (c <= 0) expect = int(k);
    }
    EXPECT_EQ(expect, bi.GetBlockNo(r)) << reading;
    // When the reading lies below the first key, expect is -1 and no block may claim it.
    for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(int(k) == expect, bi.IsBlockOf(k, r)) << reading << " " << k;
  }
}

// Keys of every length 1..16 that share their first 8 and more bytes, some
// with bytes left behind their terminator (as a file may hold them), against
// readings of every length 1..32: the block is the last whose key is not above
// the reading's first 16 bytes.
TEST(BlockIndexTest, KeysSharingLongPrefixes) {
  const std::string stem = "ABCDEFGHIJKLMNOP";
  std::vector<std::string> keys;
  for (size_t len = 1; len <= 16; ++len) keys.push_back(stem.substr(0, len));
  for (size_t len = 8; len <= 16; ++len) keys.push_back(stem.substr(0, len - 1) + "Q");
  // SetBlockInfo needs ascending keys, and the two groups interleave: ABCDEFGQ belongs after the
  // longer keys that start with ABCDEFGH.
  std::sort(keys.begin(), keys.end());
  std::vector<uint8_t> table((keys.size() + 1) * kBlockKeySize, 0);
  for (size_t i = 0; i < keys.size(); ++i) {
    uint8_t* k = &table[i * kBlockKeySize];
    std::memcpy(k, keys[i].data(), keys[i].size());
    // The zero at the key's end stays and the bytes after it become 'z'. A comparison that read
    // past the terminator would put short keys above longer ones.
    for (size_t j = keys[i].size() + 1; j < kBlockKeySize; ++j) k[j] = 'z';
  }
  CBlockInfo bi;
  ASSERT_EQ(1, bi.SetBlockInfo(table.data()));
  const uint32_t n = bi.GetBlockKosu();
  ASSERT_EQ(keys.size(), size_t(n));
  // The first base goes past 16 bytes, the second leaves the stem at byte 8, and the third has
  // '@', which sorts below all the letters, at byte 12.
  std::vector<std::string> readings;
  for (const std::string& base : {stem + stem, stem.substr(0, 7) + "Q" + stem, stem.substr(0, 11) + "@" + stem})
    for (size_t len = 1; len <= 32; ++len) readings.push_back(base.substr(0, len));
  ExpectSearchAsScan(bi, readings);
}

// Keys under some first bytes and none under others, several under one: a
// reading of any first byte finds its block.
TEST(BlockIndexTest, KeysOfManyFirstBytes) {
  std::vector<std::string> keys;
  for (int first : {0x21, 0x41, 0xA6, 0xB1, 0xB5, 0xDD, 0xFE})
    for (int second : {0x30, 0xB6, 0xD0}) keys.push_back(std::string{char(first), char(second)});
  std::vector<uint8_t> table((keys.size() + 1) * kBlockKeySize, 0);
  for (size_t i = 0; i < keys.size(); ++i) std::memcpy(&table[i * kBlockKeySize], keys[i].data(), keys[i].size());
  CBlockInfo bi;
  ASSERT_EQ(1, bi.SetBlockInfo(table.data()));
  ASSERT_EQ(keys.size(), size_t(bi.GetBlockKosu()));
  std::vector<std::string> readings;
  // Runs past the last key's first byte and through values that no key starts with; a second value
  // of 0 stands for a reading of one byte.
  for (int first = 0x21; first <= 0xFF; ++first)
    for (int second : {0, 0x21, 0x30, 0x80, 0xB6, 0xFF})
      readings.push_back(second ? std::string{char(first), char(second)} : std::string(1, char(first)));
  ExpectSearchAsScan(bi, readings);
}

// A held block is kept only for the readings the search sends to it, on the
// initial index of a learning dictionary as written, with a key repeated, and
// with one key fallen below its predecessor's (the first byte of key 358 from
// 0xB4 to 0x2D: the search then sends readings of block 351 to block 358).
TEST(BlockIndexTest, HeldBlockOnlyWhereTheSearchEnds) {
  CDicResource res;
  const auto* initial = reinterpret_cast<const uint8_t*>(res.GetIndexData());
  ASSERT_NE(nullptr, initial);
  // 469 rows are 468 blocks and the closing row.
  const std::vector<uint8_t> written(initial, initial + 469 * kBlockKeySize);
  // Pins the byte that the last patch lowers; with other index data that row would no longer test
  // a fallen key.
  ASSERT_EQ(0xB4, written[358 * kBlockKeySize]);
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> patch;
    // A scan and the search agree only on ascending keys, so the scan is left out for the row with
    // a fallen key.
    bool inOrder;
  } rows[] = {
      {"as written", [](auto&) {}, true},
      {"key 358 repeats key 357",
       [](auto& k) { std::copy_n(&k[357 * kBlockKeySize], kBlockKeySize, &k[358 * kBlockKeySize]); }, true},
      {"key 358 below key 357", [](auto& k) { k[358 * kBlockKeySize] = 0x2D; }, false},
  };
  std::vector<std::string> readings;
  for (int first = 0x21; first <= 0xE4; ++first)
    for (int second : {0, 0x42, 0xA7, 0xB2, 0xE4})
      readings.push_back(second ? std::string{char(first), char(second)} : std::string(1, char(first)));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> keys = written;
    row.patch(keys);
    CBlockInfo bi;
    // SetBlockInfo takes even the fallen key; unlike Read, it does not refuse the order.
    ASSERT_EQ(1, bi.SetBlockInfo(keys.data()));
    ASSERT_EQ(468u, bi.GetBlockKosu());
    if (row.inOrder) ExpectSearchAsScan(bi, readings);
    // Readings for which some held block other than the search's is kept.
    std::string kept;
    for (const std::string& reading : readings) {
      const auto* r = reinterpret_cast<const uint8_t*>(reading.c_str());
      const int no = bi.GetBlockNo(r);
      for (uint32_t k = 0; k < bi.GetBlockKosu(); ++k)
        if (bi.IsBlockOf(k, r) != (int(k) == no))
          kept += ToHex(r, reading.size()) + " in " + std::to_string(k) + " for " + std::to_string(no) + "; ";
    }
    // Mismatches are gathered in one string, as 980 readings against 468 blocks would otherwise
    // report one by one.
    EXPECT_EQ("", kept);
  }
}

// The table as a file holds it: keys that never fall are read, whatever bytes
// follow a key's end; a key below its predecessor's is refused, as no writer
// makes one, and the table read before stays.
using BlockIndexFileTest = StorageTest;

TEST_F(BlockIndexFileTest, ReadRefusesAKeyBelowItsPredecessor) {
  constexpr uint32_t kSize = 1024;
  std::vector<uint8_t> image;
  {
    CBlockInfo made;
    MakeIndex(made, 5, kStart);
    auto f = OpenWith("index", std::vector<uint8_t>(kStart + 256 * 6, 0));
    ASSERT_EQ(1, made.Write(*f, 0, kSize));
    f->Close();
    image = Bytes("index");
  }
  // Key bytes of entry no in the table's image.
  auto key = [](std::vector<uint8_t>& b, uint32_t no) { return &b[no * kBlockEntrySize]; };
  // Changing the last digit of K0003 to 0 gives K0000, below K0002, while K1 is above K0003
  // although shorter. The bytes put behind key 2 start after its terminator.
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> patch;
    int read;
  } rows[] = {
      {"keys ascending", [](auto&) {}, 1},
      {"key 3 repeats key 2", [&](auto& b) { std::memcpy(key(b, 3), key(b, 2), kBlockKeySize); }, 1},
      {"bytes behind key 2's end", [&](auto& b) { std::memset(key(b, 2) + 6, 0x01, 10); }, 1},
      {"the last key shorter and above", [&](auto& b) { std::memcpy(key(b, 4), "K1\0\0", 4); }, 1},
      {"the last key empty", [&](auto& b) { std::memset(key(b, 4), 0, kBlockKeySize); }, 1},
      {"key 3 below key 2", [&](auto& b) { key(b, 3)[4] = '0'; }, 0},
      {"key 1 below key 0", [&](auto& b) { key(b, 1)[0] = '!'; }, 0},
      {"key 2 empty", [&](auto& b) { std::memset(key(b, 2), 0, kBlockKeySize); }, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> b = image;
    row.patch(b);
    auto f = OpenWith("index", b, kAccessRead);
    CBlockInfo bi;
    // Filled before the read, so that a refused read can be seen to leave this table in use.
    MakeIndex(bi, 5, kStart);
    dSetLastError(0);
    EXPECT_EQ(row.read, bi.Read(*f, 0, kSize));
    if (row.read) continue;
    EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
    const auto* k3 = reinterpret_cast<const uint8_t*>("K0003");
    EXPECT_EQ(3, bi.GetBlockNo(k3));  // the table held before
    EXPECT_TRUE(bi.IsBlockOf(3, k3));
  }
}

TEST(BlockIndexTest, KeysGapsAndSetters) {
  CBlockInfo bi;
  MakeIndex(bi, 3, kStart);
  uint8_t key[17];
  ASSERT_EQ(1, bi.GetBlockIndex(3, key));  // the closing entry: above every reading
  EXPECT_EQ(253, key[0]);
  EXPECT_EQ(0, key[1]);
  // Index 3 is the closing entry and can still be read; 4 lies beyond the table.
  EXPECT_EQ(0, bi.GetBlockIndex(4, key));
  // The rest of both arrays is zero, so a key that is a prefix of another sorts below it.
  const uint8_t a[16] = {'A', 'B'}, b[16] = {'A', 'B', 'C'};
  EXPECT_EQ(-1, CBlockInfo::IndexCompare(a, b));
  EXPECT_EQ(1, CBlockInfo::IndexCompare(b, a));
  EXPECT_EQ(0, CBlockInfo::IndexCompare(a, a));
  // 356 - ((8192 + 12 + 100) % 256) = 356 - 112
  EXPECT_EQ(244u, bi.CalcGabSize(0));
  // The field has 16 bits: a larger gap is held at 65535 and does not wrap to 4464.
  bi.SetGabSize(1, 70000);
  EXPECT_EQ(65535, bi.GetEntries()[1].wGabSize);
  EXPECT_EQ(0, bi.SetBcSize(9, 1));
  tagBLOCKTBL e;
  EXPECT_EQ(0, bi.GetBlockInfo(9, &e));
  EXPECT_EQ(12u, bi.GetBcSizeMax());
}

}  // namespace
}  // namespace qiro_test
