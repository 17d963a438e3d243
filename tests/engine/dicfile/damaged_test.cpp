// Damaged dictionary files, one fault each: refused with "not a dictionary"
// (or the file layer's error), never a crash.
#include <functional>

#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

// Builds one good dictionary, patches a copy of its bytes for each case and checks how the engine
// answers. Faults in the header, the directory, the code table or the block index make DicOpen
// refuse the file, while faults inside a block show only when a search or a read reaches that
// block. The fixture keeps the good bytes and the layout the builder reported, and patch offsets
// come from both. Each case is written to bad.dic and opened through a new dictionary object, so
// nothing loaded carries over.
constexpr uint32_t H = 768;  // dictionary header
// A directory entry is 8 bytes, a 32-bit offset and then a 32-bit size: Dir(14) is 768 + 128 + 112
// = 1008, and a size is patched at Dir(id) + 4.
uint32_t Dir(uint32_t id) { return H + 128 + 8 * id; }
// The code table's entry of a reading byte, read or replaced.
uint16_t Code(const std::vector<uint8_t>& b, uint8_t byte) { return GetBE16(&b[GetBE32(&b[Dir(2)]) + 2 * byte]); }
// Finds the table through directory entry 2, so that entry must still be intact when a code is
// patched.
uint16_t Code(std::vector<uint8_t>& b, uint8_t byte, uint16_t code) {
  PutBE16(&b[GetBE32(&b[Dir(2)]) + 2 * byte], code);
  return code;
}

// Nearly all readings start with 0xB3, and B1 B2 sorts before them. At 20 readings to a block this
// gives the four or more blocks that the tests index into.
class DamagedTest : public FilesTest {
 protected:
  DamagedTest() {
    for (const std::string& r : Readings(120, "\xB1\xB2\xB3\xDE\xE0", 6, 2)) rs_.insert("\xB3" + r);
    rs_.insert("\xB1\xB2");
    qiro_test::DicBuildOptions opt;
    opt.perBlock = 20;
    opt.nion = true;
    // EXPECT rather than ASSERT, because the ASSERT macros return from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(qiro_test::BuildDictionary(mng_.get(), Path("good.dic"), Records(rs_), opt, &lay_));
    good_ = Bytes("good.dic");
  }
  // Within the 30 bytes the key is at 0, the address at 16, the trie, link table and tail sizes at
  // 20, 22 and 24, and the next link at 28. Entry(n), one past the last of n blocks, carries the
  // end of the data in its address field.
  uint32_t Entry(uint32_t block) const { return lay_.tableOffset[14] + 30 * block; }

  std::set<std::string> rs_;
  qiro_test::DicLayout lay_;
  std::vector<uint8_t> good_;
};

TEST_F(DamagedTest, RefusedAtOpen) {
  ASSERT_GE(lay_.blocks.size(), 4u);
  ASSERT_GT(GetBE16(&good_[H + 94]), 0u);  // the two-sound index is in use
  using Patch = std::function<void(std::vector<uint8_t>&)>;
  const uint32_t n = uint32_t(lay_.blocks.size());
  // Blocks count from 0, so top block n is the first number out of range. The '!' of the key row
  // is 0x21, below the 0xB1 or 0xB3 that starts every reading.
  const struct {
    const char* name;
    Patch patch;
  } rows[] = {
      {"first-sound index of 100000 bytes", [](auto& b) { PutBE32(&b[Dir(1) + 4], 100000); }},
      {"code table of 100 bytes", [](auto& b) { PutBE32(&b[Dir(2) + 4], 100); }},
      {"five tables", [](auto& b) { PutBE16(&b[H + 64], 5); }},
      {"order entries 40 bytes wide", [](auto& b) { PutBE16(&b[H + 12], 40); }},
      {"order table larger than its room", [](auto& b) { PutBE16(&b[H + 66], 300); }},
      {"no blocks", [](auto& b) { PutBE16(&b[H + 68], 0); }},
      {"3000 blocks", [](auto& b) { PutBE16(&b[H + 68], 3000); }},
      {"more blocks than the index holds", [&](auto& b) { PutBE16(&b[H + 68], n + 1); }},
      {"top block out of range", [&](auto& b) { PutBE16(&b[H + 70], n); }},
      {"block index of 30 bytes", [](auto& b) { PutBE32(&b[Dir(14) + 4], 30); }},
      {"block index beyond the file", [&](auto& b) { PutBE32(&b[Dir(14)], uint32_t(b.size())); }},
      {"two-sound index larger than its room", [](auto& b) { PutBE16(&b[H + 94], 500); }},
      {"two-sound trie of 9 bytes", [](auto& b) { PutBE16(&b[H + 92], 9); }},
      {"block trie of 9000 bytes", [&](auto& b) { PutBE16(&b[Entry(1) + 20], 9000); }},
      {"block tail of 20000 bytes", [&](auto& b) { PutBE16(&b[Entry(1) + 24], 20000); }},
      {"link table of 7 bytes", [&](auto& b) { PutBE16(&b[Entry(1) + 22], 7); }},
      {"next-link cycle", [&](auto& b) { PutBE16(&b[Entry(1) + 28], 0); }},
      {"overlapping blocks", [&](auto& b) { PutBE32(&b[Entry(2) + 16], GetBE32(&b[Entry(1) + 16])); }},
      {"a block's key below its predecessor's", [&](auto& b) { b[Entry(2)] = '!'; }},
      {"end of data beyond the file", [&](auto& b) { PutBE32(&b[Entry(n) + 16], uint32_t(b.size()) + 1); }},
      {"empty order table in an area of 0 bytes", [](auto& b) {
         // The count and the area size both go to zero, so they agree with each other and the open
         // must still refuse.
         PutBE16(&b[H + 66], 0);
         PutBE32(&b[Dir(13) + 4], 0);
       }},
      {"two reading bytes with one code", [](auto& b) { Code(b, 0xB2, Code(b, 0xB1)); }},
      {"a reading byte with code 257", [](auto& b) { Code(b, 0xB1, 257); }},
      {"a reading byte with code 0x700", [](auto& b) { Code(b, 0xB3, 0x700); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> b = good_;
    row.patch(b);
    Write("bad.dic", b);
    auto d = NewDic("bad.dic");
    // A value no refusal here gives, so DERR_NOTDIC below must have been set by this open.
    dSetLastError(77);
    EXPECT_EQ(0, d->DicOpen());
    EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
    EXPECT_FALSE(d->IsLoaded());
    EXPECT_FALSE(d->IsOpen());
  }
  // Cut short anywhere before the end of its data.
  for (uint32_t len : {0u, 100u, 700u, 1000u, 2000u, 3500u, lay_.blockArea - 1, lay_.length - 1}) {
    SCOPED_TRACE(len);
    Write("bad.dic", std::vector<uint8_t>(good_.begin(), good_.begin() + len));
    auto d = NewDic("bad.dic");
    // The error code is not compared here, since a short file may fail in the file layer instead.
    EXPECT_EQ(0, d->DicOpen());
    EXPECT_FALSE(d->IsOpen());
  }
}

TEST_F(DamagedTest, DamagedBlocksFailOnlyTheirReadings) {
  const auto& blk = lay_.blocks[1];
  using Patch = std::function<void(std::vector<uint8_t>&)>;
  // Trie nodes are 4 bytes, BASE and then a second word, so offset 6 is the second word of node 1.
  // The last row sets a contents offset equal to the tail size, the first value past its end.
  const struct {
    const char* name;
    Patch patch;
    int searchResult;  // what SearchKey gives for the block's readings
  } rows[] = {
      {"trie BASE(0) of 5000", [&](auto& b) { PutBE16(&b[blk.address], 5000); }, -1},
      {"root node taken", [&](auto& b) { PutBE16(&b[blk.address + 6], 7); }, -1},
      {"contents past the tail",
       [&](auto& b) { PutBE16(&b[blk.address + blk.bcSize + 4], uint16_t(blk.tailSize)); }, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> b = good_;
    row.patch(b);
    Write("bad.dic", b);
    auto d = NewDic("bad.dic");
    ASSERT_EQ(1, d->DicOpen());
    for (const std::string& r : blk.readings) {
      dSetLastError(77);
      EXPECT_EQ(row.searchResult, d->SearchKey(U(r), 0));
      EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
    }
    // The neighbouring block is searched after the failures, which shows that they neither spread
    // nor spoil the open dictionary.
    for (const std::string& r : lay_.blocks[2].readings) EXPECT_EQ(1, d->SearchKey(U(r), 0));
  }
}

TEST_F(DamagedTest, DamagedLeavesAndContents) {
  const auto& blk = lay_.blocks[2];
  // A leaf naming link 900 of a table with far fewer entries: that reading is not there.
  std::vector<uint8_t> b = good_;
  uint32_t leaf = 0;
  // A negative BASE marks a leaf and holds the negated link number. The scan starts at node 2,
  // past the root, and 0 stands for no leaf found.
  for (uint32_t k = 2; 4 * k < blk.bcSize && !leaf; ++k)
    if (int16_t(GetBE16(&b[blk.address + 4 * k])) < 0) leaf = k;
  ASSERT_NE(0u, leaf);
  PutBE16(&b[blk.address + 4 * leaf], uint16_t(-900));
  Write("bad.dic", b);
  auto d = NewDic("bad.dic");
  ASSERT_EQ(1, d->DicOpen());
  int missing = 0;
  for (const std::string& r : blk.readings) {
    // A result of -1 would mean the whole block was refused; only a 0 counts as a missing reading.
    int found = d->SearchKey(U(r), 1);
    ASSERT_GE(found, 0);
    missing += found == 0;
  }
  EXPECT_EQ(1, missing);

  // Contents that announce 600 entries: the record cannot be read, its reading still is found.
  b = good_;
  const uint32_t tail = blk.address + blk.bcSize + blk.linkSize;
  const uint32_t first = GetBE16(&b[blk.address + blk.bcSize + 4]);
  // The count is stored low seven bits first, with 0x80 meaning that more follows: 600 = 4 * 128 +
  // 88, and 88 is 0x58.
  b[tail + first + 1] = 0xD8;  // 600 = 0x58 | 0x80, then 4
  b[tail + first + 2] = 0x04;
  Write("bad.dic", b);
  auto e = NewDic("bad.dic");
  ASSERT_EQ(1, e->DicOpen());
  // Relies on the first link entry, whose contents were patched, belonging to the block's first
  // reading.
  const std::string r = blk.readings.front();
  EXPECT_EQ(1, e->SearchKey(U(r), 0));
  int status = -9;
  dSetLastError(77);
  EXPECT_EQ(0, e->GetCont(U(r), status, 1));
  EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
  // A listing over the damaged record stops with a failure, not a crash.
  std::string start = "\x21", end = "\xFE";
  tagSEARCH s{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()), nullptr};
  tagSRCHPAC pac{&s, nullptr, 0, 7};
  int result = 1;
  // The bound keeps a listing that never fails from looping forever; result then stays nonzero and
  // the check below fails.
  for (int i = 0; i < 1000 && result; ++i) {
    uint32_t flags = 7;
    result = e->GetListRecord(&pac, flags, nullptr, status);
    if (status == kListEnd) break;
    pac.mode = 1;
  }
  EXPECT_EQ(0, result);
}

}  // namespace
}  // namespace qiro_test
