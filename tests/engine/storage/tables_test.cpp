// Code table, first-sound index, two-sound index and part-of-speech order table.
#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "storage/dictables.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

class TablesTest : public StorageTest {};

TEST_F(TablesTest, CodeTableRoundTripAndLookupAfterWrite) {
  // The image is 256 big-endian codes of two bytes each. Since 7 is odd, i * 7 % 256 takes each
  // value once. For byte 73, 511 % 256 + 1 is 256, a code that needs both bytes of its entry.
  std::vector<uint8_t> image(512);
  // A permutation of 1..256: byte 73 has code 0x100.
  for (int i = 0; i < 256; ++i) PutBE16(&image[2 * i], uint16_t(i * 7 % 256 + 1));
  auto f = OpenWith("code.bin", image);
  CDicCode code;
  ASSERT_EQ(1, code.Read(*f, 0, 512));
  EXPECT_EQ(0x100, code.GetDicCode(73));
  ASSERT_EQ(1, code.Write(*f, 0, 512));
  EXPECT_EQ(0x100, code.GetDicCode(73));  // still usable after writing
  // 1785 % 256 + 1 is 250.
  EXPECT_EQ(255 * 7 % 256 + 1, code.GetDicCode(255));
  f->Close();
  EXPECT_EQ(image, Bytes("code.bin"));
}

TEST_F(TablesTest, FirstSoundIndexWritesOnlyWhenChanged) {
  CDicIchion ich;
  EXPECT_EQ(kNoHinOr, ich.m_wIchion[0x41]);
  auto f = OpenWith("ich.bin", {});
  // Storing the values an entry already holds must not mark the table as changed; the Write below
  // then returns 1 without touching the file.
  ASSERT_EQ(1, ich.ChangeIchion(0x41, kNoHinOr));
  ASSERT_EQ(1, ich.ChangeAppInfo(0x41, 0));
  EXPECT_FALSE(ich.IsChanged());
  ASSERT_EQ(1, ich.Write(*f, 0, 768));
  EXPECT_EQ(0u, f->GetLength());  // nothing written
  ASSERT_EQ(1, ich.ChangeIchion(0x41, 0x1234));
  ASSERT_EQ(1, ich.ChangeAppInfo(0x42, 7));
  EXPECT_TRUE(ich.IsChanged());
  ASSERT_EQ(1, ich.Write(*f, 0, 768));
  f->Close();
  // The layout is 256 info bytes followed by 256 big-endian words. The word for 0x41 starts at 256
  // + 2 * 65 = 386, so bytes 386 and 387 become 0x12 and 0x34, and the unset words are 0xFFFF.
  std::vector<uint8_t> expect(768, 0);
  expect[0x42] = 7;
  for (int i = 0; i < 256; ++i) PutBE16(&expect[256 + 2 * i], i == 0x41 ? 0x1234 : 0xFFFF);
  EXPECT_EQ(expect, Bytes("ich.bin"));
  CDicIchion back;
  f = OpenWith("ich.bin", expect);
  ASSERT_EQ(1, back.Read(*f, 0, 768));
  EXPECT_EQ(0x1234, back.m_wIchion[0x41]);
  EXPECT_EQ(7, back.m_byAppInfo[0x42]);
}

TEST_F(TablesTest, TwoSoundIndexGrowsAndRoundTrips) {
  CDicCode code;
  MakeDenseCodes(code);
  CDicNion nion;
  uint16_t index = 0;
  uint8_t info = 0;
  int flag = 0;
  const uint8_t ab[] = {'a', 'b', 0};
  EXPECT_EQ(0, nion.Search(ab, code, index, info, flag));  // empty
  // Enough two-byte readings to grow the trie past 8192 bytes.
  int added = 0;
  // The size is tested only between first bytes, so each round adds its full 64 readings and the
  // trie can end somewhat above 10240 bytes.
  for (int a = 0x21; a < 0xDF && nion.GetBcSize() <= 8192 + 2048; ++a)
    for (int b = 0x21; b < 0xDF; b += 3) {
      const uint8_t r[] = {uint8_t(a), uint8_t(b), 0};
      if (a == 253 || b == 253) continue;
      // The index is masked to 15 bits because bit 15 of the stored word holds the flag. The flag
      // here is the parity of a + b, so both of its values occur.
      ASSERT_EQ(1, nion.Append(r, code, uint16_t((a * 7 + b) & 0x7FFF), uint8_t(a), (a + b) & 1));
      ++added;
    }
  EXPECT_GT(nion.GetBcSize(), 8192);
  EXPECT_EQ(added, nion.GetKosu());
  // An existing reading is rewritten in place.
  const uint8_t r0[] = {0x21, 0x21, 0};
  ASSERT_EQ(1, nion.Append(r0, code, 0x7FFF, 9, 1));
  EXPECT_EQ(added, nion.GetKosu());
  ASSERT_EQ(1, nion.Search(r0, code, index, info, flag));
  EXPECT_EQ(0x7FFF, index);
  EXPECT_EQ(9, info);
  EXPECT_EQ(1, flag);
  // Cleared first, so that a nonzero error afterwards must come from the refused Append.
  dSetLastError(0);
  EXPECT_EQ(0, nion.Append(r0, code, 0x8000, 9, 0));  // would take the flag bit
  EXPECT_NE(0u, dGetLastError());

  // Rounds up to whole blocks of 1024 bytes: a table of 10300 bytes gives 11264.
  const uint32_t size = (nion.GetTableSize() + 1023) / 1024 * 1024;
  auto f = OpenWith("nion.bin", {});
  ASSERT_EQ(1, nion.Write(*f, 0, size));
  CDicNion back;
  // The trie size and the number of readings are handed over before Read, taken from the table
  // that was written.
  back.SetNionInfo(nion.GetBcSize(), nion.GetKosu());
  ASSERT_EQ(1, back.Read(*f, 0, size));
  // The step of 3 for b matches the one used when adding, so readings that were added are hit
  // again. Where adding stopped early, both tables must miss alike, and the zeroed outputs are
  // compared as well.
  for (int a = 0x21; a < 0xDF; a += 5)
    for (int b = 0x21; b < 0xDF; b += 3) {
      const uint8_t r[] = {uint8_t(a), uint8_t(b), 0};
      uint16_t i1 = 0, i2 = 0;
      uint8_t f1 = 0, f2 = 0;
      int g1 = 0, g2 = 0;
      ASSERT_EQ(nion.Search(r, code, i1, f1, g1), back.Search(r, code, i2, f2, g2));
      EXPECT_EQ(i1, i2);
      EXPECT_EQ(f1, f2);
      EXPECT_EQ(g1, g2);
    }
}

TEST_F(TablesTest, PartOfSpeechOrderTable) {
  CDicHinOrTbl tbl(5, 0);
  // Starts at 99, so that 0 below shows the number was really stored.
  uint32_t no = 99;
  uint8_t e[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(1, tbl.AddHinOr(&no, e));
  EXPECT_EQ(0u, no);
  EXPECT_EQ(256u * 5, tbl.GetSize());
  // Cleared so that the check below shows a duplicate does not set the flag again.
  tbl.ClearChgFlag();
  ASSERT_EQ(1, tbl.AddHinOr(&no, e));  // duplicate
  EXPECT_EQ(0u, no);
  EXPECT_EQ(1u, tbl.GetKosu());
  EXPECT_FALSE(tbl.IsChanged());
  // The first two bytes hold i, low byte first, which makes each entry new. Entry 256 no longer
  // fits the first room of 256 entries, so the room grows to 512.
  for (uint32_t i = 1; i < 257; ++i) {
    e[0] = uint8_t(i), e[1] = uint8_t(i >> 8), e[4] = 0xEE;
    ASSERT_EQ(1, tbl.AddHinOr(&no, e));
    ASSERT_EQ(i, no);
  }
  EXPECT_EQ(512u * 5, tbl.GetSize());
  uint8_t out[5];
  ASSERT_EQ(1, tbl.GetHinOr(256, out));
  EXPECT_EQ(0, std::memcmp(out, e, 5));
  // Numbers start at 0, so with 257 entries 256 is the last valid one.
  EXPECT_EQ(0, tbl.GetHinOr(257, out));

  // A write fills exactly the table's room and leaves what follows alone.
  std::vector<uint8_t> file(4096, 0xCC);
  auto f = OpenWith("hin.bin", file);
  dSetLastError(0);
  EXPECT_EQ(0, tbl.Write(*f, 0, 1024));  // 257 entries do not fit 1024 bytes
  // The 257 entries take 1285 bytes and fit 2048, although the table's own room is 2560. The limit
  // is therefore the entries in use, not GetSize.
  ASSERT_EQ(1, tbl.Write(*f, 0, 2048));
  f->Close();
  std::vector<uint8_t> now = Bytes("hin.bin");
  EXPECT_EQ(std::vector<uint8_t>(now.begin() + 2048, now.end()), std::vector<uint8_t>(2048, 0xCC));
  // Byte 1285, the first after the last entry, was 0xCC before and must now be zero filler.
  EXPECT_EQ(0, now[257 * 5]);
  CDicHinOrTbl back(5, 257);
  f = OpenWith("hin.bin", now);
  ASSERT_EQ(1, back.Read(*f, 0, 2048));
  uint32_t found = 0;
  // After the loop e still holds entry 256, so this lookup searches for the last entry added.
  EXPECT_EQ(1, back.GetHinOrNo(&found, e));
  EXPECT_EQ(256u, found);
}

}  // namespace
}  // namespace qiro_test
