// Kind detection over hand-built file heads, and the text-area scrambling.
#include <cstring>

#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

// Writes small file heads byte by byte and checks which kind CheckQiroDic reports for each, or
// which error it leaves on refusal. Each row holds the bytes and the expected outputs, with 99 and
// 77 as marks for values the call must not touch. Three helpers build the heads: plain ones with
// the DIC id, ones with a dictionary header further in, and raw ones without an id. A separate
// test checks the word rotation of MemoryLeft and that MemoryRight undoes it.
struct Head {
  const char* name;
  std::vector<uint8_t> bytes;
  int result;
  int kind;
  uint32_t userFlag;  // 99: not reported
  uint32_t kindHigh;  // 99: not reported
  int incomplete;     // 99: not reported
  uint32_t error;     // last error after a refusal; 77: left alone
};

// The id is at 0, the tag at 8, the generation at 18 and the version at 20. The size checks let a
// head end before the last two, as the ten-byte row does; the tag is not checked and must fit.
std::vector<uint8_t> Dic(uint16_t generation, const char* tag = "", size_t size = 64, uint8_t version = 3) {
  std::vector<uint8_t> b(size, 0);
  std::memcpy(b.data(), "DIC", 3);
  std::memcpy(b.data() + 8, tag, std::strlen(tag));
  if (size > 19) PutBE16(&b[18], generation);
  if (size > 20) b[20] = version;
  return b;
}

// A head with a dictionary header at `at` whose values 23 (flag) and 24 (kind flags) are given.
std::vector<uint8_t> WithHeader(uint16_t generation, uint32_t at, uint16_t flag, uint16_t kindFlags) {
  // Values are 16-bit and count from 1, so value 23 is at 2 * 22 = 44 and value 24 at 46. The 256
  // bytes after `at` make room for the header.
  std::vector<uint8_t> b = Dic(generation, "QIRO15", at + 256);
  PutBE16(&b[at + 44], flag);
  if (at == 768) PutBE16(&b[at + 46], kindFlags);
  return b;
}

// The words are given in scrambled form. 00 64 00 02 turned back by MemoryRight is 64 00 04 00,
// which read low byte first gives b = 100 and a = 4. The size must not be less than the number of
// bytes listed.
std::vector<uint8_t> Raw(std::initializer_list<uint8_t> first, size_t size = 64) {
  std::vector<uint8_t> b(size, 0);
  std::copy(first.begin(), first.end(), b.begin());
  return b;
}

TEST_F(FilesTest, CheckQiroDicKinds) {
  std::vector<uint8_t> pls(64, 0);
  std::memcpy(pls.data(), "DICPLS1", 7);
  PutBE16(&pls[18], 1);
  std::vector<uint8_t> pls2 = pls;
  PutBE16(&pls2[18], 2);
  // The high kind bits are the upper half of the low byte: 0xDF gives 0xD0 and 0xF3 gives 0xF0.
  // Heads of generation 7 or 10 that stop at 64 bytes end before their header's place at 256 or
  // 768, and are refused with DERR_ARG, not DERR_NOTDIC.
  const Head heads[] = {
      {"gen1 read-only tag", Dic(1, "QIRO7R"), 1, DICKIND_ROM, 99, 99, 99, 77},
      {"gen1", Dic(1, "QIRO7"), 1, DICKIND_V9, 99, 99, 99, 77},
      {"gen4", Dic(4), 1, DICKIND_V9B, 99, 99, 99, 77},
      {"gen6 system", Dic(6, "QIRO10S"), 1, DICKIND_V11, 0, 99, 99, 77},
      {"gen6 user", Dic(6, "QIRO10U"), 1, DICKIND_V11, 1, 99, 99, 77},
      {"gen6 other tag", Dic(6, "QIRO10X"), 0, 0, 99, 99, 99, DERR_NOTDIC},
      {"gen7", WithHeader(7, 256, 1, 0), 1, DICKIND_V13, 1, 99, 99, 77},
      {"gen8", WithHeader(8, 256, 0, 0), 1, DICKIND_V13B, 0, 99, 99, 77},
      {"gen7 without its header", Dic(7), 0, 0, 99, 99, 99, DERR_ARG},
      {"gen9", WithHeader(9, 768, 1, 0xDF), 1, DICKIND_CUR9, 1, 0xD0, 0, 77},
      {"gen10", WithHeader(10, 768, 0, 0xF3), 1, DICKIND_CURRENT, 0, 0xF0, 1, 77},
      {"gen10 without its header", Dic(10), 0, 0, 99, 99, 99, DERR_ARG},
      {"unknown generation", Dic(11), 0, 0, 99, 99, 99, DERR_NOTDIC},
      {"short gen4 head", Dic(4, "", 21), 1, DICKIND_V9B, 99, 99, 99, 77},
      {"ten bytes of DIC", Dic(10, "", 10), 0, 0, 99, 99, 99, DERR_NOTDIC},
      {"RAM kind", pls, 1, DICKIND_RAM, 99, 99, 99, 77},
      {"RAM id, generation 2", pls2, 0, 0, 99, 99, 99, DERR_NOTDIC},
      {"scrambled b=100 a=4", Raw({0x00, 0x64, 0x00, 0x02}), 1, DICKIND_OLD5, 99, 99, 99, 77},
      {"scrambled b=640 a=4", Raw({0x02, 0x80, 0x00, 0x02}), 0, 0, 99, 99, 99, DERR_NOTDIC},
      {"scrambled b=100 a=0", Raw({0x00, 0x64}), 1, DICKIND_OLD3, 99, 99, 99, 77},
      {"scrambled b=1920 a=0", Raw({0x07, 0x80}), 0, 0, 99, 99, 99, DERR_NOTDIC},
      {"scrambled, four bytes only", Raw({0x00, 0x64, 0x00, 0x02}, 4), 1, DICKIND_OLD5, 99, 99, 99, 77},
      {"empty file", {}, 0, 0, 99, 99, 99, 77},
  };
  for (const Head& h : heads) {
    SCOPED_TRACE(h.name);
    Write("k.dic", h.bytes);
    auto d = NewDic("k.dic");
    int kind = 0, incomplete = 99;
    uint32_t version = 99, userFlag = 99, high = 99;
    dSetLastError(77);
    EXPECT_EQ(h.result, d->CheckQiroDic(&kind, &version, &userFlag, &high, &incomplete));
    if (h.result) {
      EXPECT_EQ(h.kind, kind);
    } else {
      EXPECT_EQ(h.error, dGetLastError());
    }
    // Compared after refusals too, so a refused head must leave these outputs at 99.
    EXPECT_EQ(h.userFlag, userFlag);
    EXPECT_EQ(h.kindHigh, high);
    EXPECT_EQ(h.incomplete, incomplete);
    // Every exit leaves the file closed: a writer of the same file can open it.
    EXPECT_FALSE(d->IsOpen());
    CQiroFile w(mng_.get(), 0);
    EXPECT_EQ(1, w.Open(Name(Path("k.dic")), kAccessReadWrite));
    w.Close();
  }
  // The optional outputs may be left out.
  Write("k.dic", WithHeader(10, 768, 0, 0xFF));
  int kind = 0;
  uint32_t userFlag = 0;
  // Kind and user flag are still passed; only the version, the high kind bits and the incomplete
  // mark are null.
  EXPECT_EQ(1, NewDic("k.dic")->CheckQiroDic(&kind, nullptr, &userFlag, nullptr, nullptr));
  EXPECT_EQ(DICKIND_CURRENT, kind);
  // A missing file.
  EXPECT_EQ(0, NewDic("none.dic")->CheckQiroDic(&kind, nullptr, &userFlag, nullptr, nullptr));
}

TEST(Scramble, KnownAnswersAndRoundTrip) {
  // Word k of each run of eight rotates by 8 - k bits.
  const struct {
    uint32_t word;
    uint8_t b0, b1;
  } rows[] = {{0, 0x01, 0x00}, {1, 0x00, 0x80}, {7, 0x00, 0x02}, {8, 0x01, 0x00}, {31, 0x00, 0x02}};
  // Word 1 rotates by 7, so 0x0001 becomes 0x0080, while word 8 begins a new run and rotates by 8
  // to 0x0100. Word 31 is the last of the 64 bytes and, as 31 % 8 is 7, rotates by 1.
  for (const auto& r : rows) {
    uint8_t g[64] = {};
    PutBE16(g + 2 * r.word, 1);
    CDicFile::MemoryLeft(g, 64);
    EXPECT_EQ(r.b0, g[2 * r.word]) << r.word;
    EXPECT_EQ(r.b1, g[2 * r.word + 1]) << r.word;
    CDicFile::MemoryRight(g, 64);
    EXPECT_EQ(1u, GetBE16(g + 2 * r.word));
  }
  // The 10 bytes beyond 512 do not fill a group, so they show where the rotation stops.
  std::vector<uint8_t> data(512 + 10), orig;
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
  orig = data;
  CDicFile::MemoryLeft(data.data(), uint32_t(data.size()));
  // Without this check, two functions that did nothing would pass the round trip.
  EXPECT_NE(orig, data);
  // Bytes after the last whole group are left alone.
  EXPECT_TRUE(std::equal(orig.end() - 10, orig.end(), data.end() - 10));
  CDicFile::MemoryRight(data.data(), uint32_t(data.size()));
  EXPECT_EQ(orig, data);
}

}  // namespace
}  // namespace qiro_test
