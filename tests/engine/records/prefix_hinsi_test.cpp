// Length prefix and part-of-speech codings.
#include <gtest/gtest.h>

#include "records/hinsi.h"
#include "storage/dicbytes.h"
#include "enginetest.h"

namespace qiro {
namespace {

using qiro_test::Hex;
using qiro_test::ToHex;

// Values below 128 take one byte. Larger ones put the low seven bits first with the top bit set,
// then the value shifted right by seven: 1200 gives 1200 & 127 = 48, stored as b0, then 1200 >> 7
// = 9.
TEST(LenPrefix, KnownAnswersBothWays) {
  struct Row {
    uint32_t v;
    const char* bytes;
  } rows[] = {{0, "00"}, {1, "01"}, {127, "7f"}, {128, "80 01"}, {129, "81 01"},
              {255, "ff 01"}, {256, "80 02"}, {1200, "b0 09"}, {32767, "ff ff"}};
  for (const Row& r : rows) {
    uint8_t out[2] = {};
    uint32_t n = PutLenPrefix(out, r.v);
    EXPECT_EQ(ToHex(out, n), r.bytes) << r.v;
    // Callers reserve space by LenPrefixSize before writing, so it must agree with what
    // PutLenPrefix returns.
    EXPECT_EQ(LenPrefixSize(r.v), n);
    std::vector<uint8_t> in = Hex(r.bytes);
    ByteReader rd(in.data(), in.size());
    EXPECT_EQ(rd.Len(), r.v);
    EXPECT_TRUE(rd.ok);
    // Nothing may be left over, which shows that the reader takes one or two bytes by the top bit
    // alone.
    EXPECT_EQ(rd.Left(), 0u);
  }
}

// Seven bits plus a full second byte make 15, so 32767 is the last value that fits. A return of 0
// can only mean refusal, because even the value 0 takes one byte.
TEST(LenPrefix, TooLargeOrShortIsRefused) {
  uint8_t out[2] = {0xAA, 0xAA};
  EXPECT_EQ(PutLenPrefix(out, 32768), 0u);
  EXPECT_EQ(LenPrefixSize(32768), 0u);
  uint8_t cut[] = {0x80};  // two-byte form with its second byte missing
  ByteReader rd(cut, 1);
  // The returned value is ignored on purpose: a short read is reported through the ok flag.
  rd.Len();
  EXPECT_FALSE(rd.ok);
}

// Every number through the dictionary coding and the analysis form, written
// out from the part-of-speech tables.
struct HinRow {
  // The part-of-speech number, which is also the value expected back from the dictionary coding.
  uint32_t no;
  // A head byte, the main code and, when the head has 80 set, a sub code: number 2 is head 80,
  // main 02, sub 80, while number 1 is just head 00, main 01.
  const char* dic;     // dictionary coding
  const char* anl;     // analysis bytes 12 to 18
  uint32_t back;       // number after analysis -> value
};

// Number 54 has no row because SetHinsiNo refuses it. The analysis column must be unique for a
// number to survive that form; 17 and 18 share theirs, so 18 comes back as 17.
const HinRow kRows[] = {
    {1, "00 01", "00 80 00 00 00 00 00", 1},
    {2, "80 02 80", "80 80 00 00 00 00 00", 2},
    {3, "80 02 40", "40 80 00 00 00 00 00", 3},
    {4, "80 02 20", "20 80 00 00 00 00 00", 4},
    {5, "80 02 10", "10 80 00 00 00 00 00", 5},
    {6, "80 02 08", "08 80 00 00 00 00 00", 6},
    {7, "80 02 04", "04 80 00 00 00 00 00", 7},
    {8, "80 02 02", "02 80 00 00 00 00 00", 8},
    {9, "00 08", "00 40 00 20 00 00 00", 9},
    {10, "00 0a", "00 80 00 10 00 00 00", 10},
    {11, "00 0c", "00 80 02 00 00 00 00", 11},
    {12, "00 0e", "00 40 02 20 00 00 00", 12},
    {13, "00 20", "00 20 00 00 00 00 00", 13},
    {14, "00 10", "00 00 80 00 00 00 00", 14},
    {15, "00 40", "00 00 40 00 00 00 00", 15},
    {16, "00 42", "00 00 20 00 00 00 00", 16},
    {17, "00 44", "00 00 10 00 00 00 00", 17},
    {18, "00 46", "00 00 10 00 00 00 00", 17},  // same pattern as 17: the first row wins
    {19, "00 60", "00 02 00 00 00 00 00", 19},
    {20, "00 62", "00 01 00 00 00 00 00", 20},
    {21, "80 64 01", "00 08 00 00 00 00 00", 21},
    {22, "80 64 02", "00 04 00 00 00 00 00", 22},
    {23, "80 80 02", "00 00 00 80 00 40 00", 23},
    {24, "80 80 03", "00 00 00 80 00 20 00", 24},
    {25, "80 80 04", "00 00 00 80 00 10 00", 25},
    {26, "80 80 05", "00 00 00 80 00 08 00", 26},
    {27, "80 80 06", "00 00 00 80 00 04 00", 27},
    {28, "80 80 07", "00 00 00 80 00 02 00", 28},
    {29, "80 80 08", "00 00 00 80 00 01 00", 29},
    {30, "80 80 09", "00 00 00 80 00 00 80", 30},
    {31, "80 80 01", "00 00 00 80 00 80 00", 31},
    {32, "80 80 0a", "00 00 00 80 00 00 40", 32},
    {33, "00 82", "00 00 00 40 00 00 00", 33},
    {34, "00 84", "00 00 00 04 00 00 00", 34},
    {35, "00 86", "00 00 00 20 00 00 00", 35},
    {36, "00 88", "00 00 00 10 00 00 00", 36},
    {37, "00 a0", "00 00 00 02 00 00 00", 37},
    {38, "00 a2", "00 00 00 01 00 00 00", 38},
    {39, "00 c0", "00 00 02 00 00 00 00", 39},
    {40, "00 c2", "00 00 01 00 00 00 00", 40},
    {41, "00 e0", "00 00 08 00 00 00 00", 41},
    {42, "00 f4", "00 00 04 00 00 00 00", 42},
    {43, "00 f5", "00 00 00 00 20 00 00", 43},
    {44, "80 80 82", "00 00 00 80 00 00 01", 44},
    {45, "80 80 81", "00 00 00 80 00 00 02", 45},
    {46, "80 f0 02", "00 00 00 00 80 40 00", 46},
    {47, "80 f0 03", "00 00 00 00 80 20 00", 47},
    {48, "80 f0 05", "00 00 00 00 80 08 00", 48},
    {49, "80 f0 0f", "00 00 00 00 80 00 02", 49},
    {50, "80 f0 06", "00 00 00 00 80 04 00", 50},
    {51, "80 f0 0a", "00 00 00 00 80 00 40", 51},
    {52, "80 f0 07", "00 00 00 00 80 02 00", 52},
    {53, "80 f0 08", "00 00 00 00 80 01 00", 53},
    {55, "80 f0 09", "00 00 00 00 80 00 80", 55},
    {56, "80 f1 02", "00 00 00 00 40 40 00", 56},
    {57, "80 f1 03", "00 00 00 00 40 20 00", 57},
    {58, "80 f1 04", "00 00 00 00 40 10 00", 58},
    {59, "80 f1 0e", "00 00 00 00 40 00 04", 59},
    {60, "80 f1 05", "00 00 00 00 40 08 00", 60},
    {61, "80 f1 0f", "00 00 00 00 40 00 02", 61},
    {62, "80 f1 06", "00 00 00 00 40 04 00", 62},
    {63, "80 f1 0a", "00 00 00 00 40 00 40", 63},
    {64, "80 f1 07", "00 00 00 00 40 02 00", 64},
    {65, "80 f1 08", "00 00 00 00 40 01 00", 65},
    {66, "80 f0 10", "00 00 00 00 80 00 01", 66},  // found first at main 240
    {67, "80 f1 09", "00 00 00 00 40 00 80", 67},
    {68, "80 f1 01", "00 00 00 00 40 80 00", 68},
    {69, "00 f2", "00 00 00 00 02 00 00", 69},
    {70, "00 f3", "00 00 00 00 01 00 00", 70},
};

// Each row starts from the number, is written in both forms, and each form is then read into a
// fresh object so that no state left from the first can hide a reading error.
TEST(Hinsi, EveryNumberThroughTheThreeCodings) {
  for (const HinRow& r : kRows) {
    SCOPED_TRACE(r.no);
    CDicHinsi h;
    ASSERT_EQ(h.SetHinsiNo(r.no), 1);
    EXPECT_EQ(h.GetHinsiCtr(1), 1u);
    EXPECT_EQ(h.GetHinsiNo(0, 1), r.no);
    uint8_t dic[14];
    uint32_t n = h.GetHinsiDic(dic, 14);
    EXPECT_EQ(ToHex(dic, n), r.dic);
    uint8_t anl[19];
    ASSERT_EQ(h.GetHinsiAnl(anl, 1), 1);
    EXPECT_EQ(ToHex(anl + 12, 7), r.anl);
    // A number alone carries no attributes, so the analysis bytes in front of the part-of-speech
    // bits stay zero.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(anl[i], 0) << i;

    CDicHinsi fromAnl;
    ASSERT_EQ(fromAnl.SetHinsiAnl(anl), 1);
    EXPECT_EQ(fromAnl.GetHinsiNo(0, 1), r.back);

    std::vector<uint8_t> in = Hex(r.dic);
    CDicHinsi fromDic;
    // The 14 is the largest length accepted and the last argument the bytes available; both are
    // checked separately.
    ASSERT_EQ(fromDic.SetHinsiDic(in.data(), 14, static_cast<uint32_t>(in.size())), 1);
    EXPECT_EQ(fromDic.GetHinsiNo(0, 1), r.no);
    uint8_t packed[2];
    ASSERT_EQ(fromDic.GetHinsiKgr(packed), 1);
    // The packed form drops the head byte and is always two bytes: main code, then sub code or 0.
    // Number 2 packs to 02 80, number 1 to 01 00.
    EXPECT_EQ(packed[0], in[1]);
    EXPECT_EQ(packed[1], in.size() == 3 ? in[2] : 0);
  }
}

// One object is reused throughout, so every SetHinsiDic call must replace the earlier contents
// completely, deletions included.
TEST(Hinsi, EdgeCases) {
  CDicHinsi h;
  EXPECT_EQ(h.SetHinsiNo(54), 0);
  EXPECT_EQ(h.SetHinsiNo(0), 0);
  EXPECT_EQ(h.SetHinsiNo(71), 0);

  // Main 17 stands for 1 and 14; deleting 14 leaves 1.
  std::vector<uint8_t> m17 = Hex("00 11");
  ASSERT_EQ(h.SetHinsiDic(m17.data(), 14, 2), 1);
  EXPECT_EQ(h.GetHinsiCtr(1), 2u);
  // Deleting only marks the number. With argument 1 the counters and lookups skip marked numbers,
  // with 0 they include them, which is why the count is 1 or 2 below.
  EXPECT_EQ(h.DeleteHinsiNo(14), 1);
  EXPECT_EQ(h.GetHinsiCtr(1), 1u);
  EXPECT_EQ(h.GetHinsiNo(0, 1), 1u);
  EXPECT_EQ(h.GetHinsiCtr(0), 2u);
  int deleted = 0;
  EXPECT_EQ(h.GetHinsiNoIncludingDeletedWord(1, deleted), 14u);
  EXPECT_EQ(deleted, 1);
  uint8_t dic[14];
  // The main code 11 stays as it was; head bit 40 announces an added deletion byte, here 10, so
  // the mark survives storage.
  EXPECT_EQ(ToHex(dic, h.GetHinsiDic(dic, 14)), "40 11 10");

  // A suffix with sub 0x31: 21, then the suffix row's 36 and 39.
  std::vector<uint8_t> suf = Hex("80 64 31");
  ASSERT_EQ(h.SetHinsiDic(suf.data(), 14, 3), 1);
  ASSERT_EQ(h.GetHinsiCtr(1), 3u);
  EXPECT_EQ(h.GetHinsiNo(0, 1), 21u);
  EXPECT_EQ(h.GetHinsiNo(1, 1), 36u);
  EXPECT_EQ(h.GetHinsiNo(2, 1), 39u);
  h.DeleteHinsiNo(36);
  EXPECT_EQ(h.GetHinsiCtr(1), 2u);
  // Indexes run over the remaining numbers only, so 39 moves from index 2 to index 1. A loop that
  // deletes while counting upwards would skip an entry.
  EXPECT_EQ(h.GetHinsiNo(1, 1), 39u);

  // Every part announced: 14 bytes, accepted at 14 and refused at 13.
  std::vector<uint8_t> full = Hex("fe 80 03 01 11 12 21 22 23 31 32 33 44 05");
  // Head fe sets all seven upper bits, each announcing a part behind the main code; together they
  // fill 12 bytes after the first two, and the last byte is the automatic kind, 5.
  ASSERT_EQ(h.SetHinsiDic(full.data(), 14, 14), 1);
  EXPECT_EQ(h.GetLen(), 14u);
  EXPECT_EQ(ToHex(dic, h.GetHinsiDic(dic, 14)), ToHex(full));
  // A buffer one byte too small gives length 0 rather than a truncated coding.
  EXPECT_EQ(h.GetHinsiDic(dic, 13), 0u);
  EXPECT_EQ(h.GetAutoKind(), 5u);
  EXPECT_EQ(h.SetHinsiDic(full.data(), 13, 14), 0);
  // A refused coding leaves the object empty instead of keeping the previous value.
  EXPECT_TRUE(h.IsEmpty());
  EXPECT_EQ(h.SetHinsiDic(full.data(), 14, 13), 0);  // fewer bytes than announced

  // Godan sub codes: 14 names no row; 115 names row 0.
  uint8_t anl[19];
  std::vector<uint8_t> g14 = Hex("80 80 0e"), g115 = Hex("80 80 73");
  ASSERT_EQ(h.SetHinsiDic(g14.data(), 14, 3), 1);
  // Reading the coding does not validate the sub code; an unknown one is noticed only when the
  // analysis form is asked for.
  EXPECT_EQ(h.GetHinsiAnl(anl, 1), 0);
  ASSERT_EQ(h.SetHinsiDic(g115.data(), 14, 3), 1);
  ASSERT_EQ(h.GetHinsiAnl(anl, 1), 1);
  // These are the same two bytes that sub code 1, number 31, produces in the table above.
  EXPECT_EQ(ToHex(anl + 17, 2), "80 00");
}

// Attributes must survive the trip through the analysis form, although one of them changes its
// place there, and must be removable without touching the main code.
TEST(Hinsi, AttributesAndKinds) {
  // Part 3 with the invisible and colloquial bits; part 1 level-down bits.
  std::vector<uint8_t> v = Hex("08 01 00 30 00");
  CDicHinsi h;
  ASSERT_EQ(h.SetHinsiDic(v.data(), 14, 5), 1);
  EXPECT_TRUE(h.IsInvisible());
  EXPECT_TRUE(h.IsColloquial());
  EXPECT_TRUE(h.IsLevelDown());
  uint8_t anl[19];
  h.GetHinsiAnl(anl, 1);
  EXPECT_EQ(anl[6], 0x10);
  EXPECT_EQ(anl[7], 0x80);  // colloquial travels as analysis byte 7 bit 7
  CDicHinsi back;
  back.SetHinsiAnl(anl);
  uint8_t dic[14];
  // The colloquial bit is put back beside the invisible one, giving 30 again in the middle byte of
  // part 3.
  EXPECT_EQ(ToHex(dic, back.GetHinsiDic(dic, 14)), "08 01 00 30 00");
  h.SetVisible();
  EXPECT_FALSE(h.IsInvisible());
  // Part 3 disappears as a whole, the colloquial bit with it, and head bit 08 is cleared so that
  // the length matches the parts present.
  EXPECT_EQ(ToHex(dic, h.GetHinsiDic(dic, 14)), "00 01");

  EXPECT_EQ(h.ChgAutoKind(3), 1);
  // Head bit 02 announces the kind, which is stored as the last byte.
  EXPECT_EQ(ToHex(dic, h.GetHinsiDic(dic, 14)), "02 01 03");
  EXPECT_EQ(ToHex(dic, h.GetHinsiDicSub(dic, 5)), "02 01 03");
  EXPECT_EQ(h.ChgAutoKind(9), 1);
  // Kind 9 is accepted by the call but reads back as 0, so a return of 1 does not mean that the
  // kind was kept.
  EXPECT_EQ(h.GetAutoKind(), 0u);
  CDicHinsi empty;
  // Without a part of speech there is nothing to attach a kind to, and the call fails.
  EXPECT_EQ(empty.ChgAutoKind(1), 0);
}

// IsIncluded asks whether the argument's numbers are all held by the object, Compare whether both
// are the same. With last argument 1 deleted numbers do not count; with 0 the stored classes are
// compared as if nothing had been deleted.
TEST(Hinsi, CompareAndInclusionWithDeletions) {
  // The returned object outlives the vector, so SetHinsiDic must hold its own copy of the bytes.
  auto make = [](const char* hex) {
    CDicHinsi h;
    std::vector<uint8_t> v = Hex(hex);
    h.SetHinsiDic(v.data(), 14, static_cast<uint32_t>(v.size()));
    return h;
  };
  CDicHinsi both = make("80 02 c0");  // proper noun, numbers 2 and 3
  CDicHinsi two = make("80 02 80");
  CDicHinsi three = make("80 02 40");
  CDicHinsi common = make("00 01");
  EXPECT_EQ(both.IsIncluded(two, 1), 1);
  EXPECT_EQ(both.IsIncluded(three, 1), 1);
  EXPECT_EQ(common.IsIncluded(both, 1), 0);  // classes the common noun lacks
  EXPECT_EQ(both.IsIncluded(common, 1), 0);
  EXPECT_EQ(both.Compare(two, 1), 0);
  EXPECT_EQ(make("80 02 c1").Compare(both, 1), 1);  // class bit 0 is ignored
  // From here on the object holds a live 3 and a deleted 2, so the checks that need both numbers
  // have to come before this line.
  both.DeleteHinsiNo(2);
  EXPECT_EQ(both.IsIncluded(two, 1), 0);
  EXPECT_EQ(both.IsIncluded(two, 0), 1);
  // Only 3 is left when deletions count, which equals the object made from sub code 40; ignoring
  // them, c0 and 40 differ.
  EXPECT_EQ(both.Compare(three, 1), 1);
  EXPECT_EQ(both.Compare(three, 0), 0);
  EXPECT_EQ(CDicHinsi().Compare(common, 0), 0);
}

}  // namespace
}  // namespace qiro
