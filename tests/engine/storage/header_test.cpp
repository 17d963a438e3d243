// Common header and dictionary header: golden bytes, limits and table growth.
#include "storage/cmnheader.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "storage/dicheader.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

class HeaderTest : public StorageTest {};

std::vector<uint8_t> GoldenCmnHeader() {
  std::vector<uint8_t> g(128, 0);
  std::memcpy(&g[0], "DIC", 3);
  std::memcpy(&g[8], "QIRO15", 6);
  g[19] = 10;
  g[20] = 1;
  g[21] = 0x05, g[22] = 0x12, g[23] = 0x31;
  g[31] = 1;
  g[60] = 0x19, g[61] = 0x89, g[62] = 0x02, g[63] = 0x22;
  std::memcpy(&g[64], "title", 5);
  return g;
}

TEST_F(HeaderTest, CommonHeaderGoldenBytesAndRoundTrip) {
  CCmnHeader h;
  const uint8_t id[8] = {'D', 'I', 'C'}, detail[8] = {'Q', 'I', 'R', 'O', '1', '5'};
  uint8_t comment[64] = {'t', 'i', 't', 'l', 'e'};
  h.SetHBFileID(id);
  h.SetHBFileDetail(detail);
  h.SetComment(comment);
  h.m_dwVersion2 = 10;
  h.m_dwVersion3 = 1;
  h.SetDate(2005, 12, 31);
  uint8_t out[128];
  h.GetData(out);
  EXPECT_EQ(GoldenCmnHeader(), std::vector<uint8_t>(out, out + 128));

  // Read and written back: the date survives; byte 31 and the mark are rewritten.
  std::vector<uint8_t> file = GoldenCmnHeader();
  file[31] = 0;
  file[60] = 0;
  auto f = OpenWith("cmn.dic", file);
  CCmnHeader r;
  ASSERT_EQ(1, r.Read(*f, 0, 128));
  EXPECT_TRUE(r.IsHbDic());
  EXPECT_TRUE(r.IsQiroDic());
  EXPECT_EQ(10u, r.m_dwVersion2);
  ASSERT_EQ(1, r.Write(*f, 0, 128));
  f->Close();
  EXPECT_EQ(GoldenCmnHeader(), Bytes("cmn.dic"));

  CCmnHeader other;
  const uint8_t dic2[8] = {'D', 'I', 'C', 'X'}, old[8] = {'Q', 'I', 'R', 'O', '1', '0', 'S'};
  other.SetHBFileID(dic2);
  other.SetHBFileDetail(old);
  EXPECT_FALSE(other.IsHbDic());
  EXPECT_TRUE(other.IsQiroDic());
  dSetLastError(0);
  EXPECT_EQ(0, r.Read(*OpenWith("short.dic", file), 0, 100));
  EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
}

// A header with a directory, built field by field.
std::vector<uint8_t> GoldenDicHeader() {
  std::vector<uint8_t> g(256, 0);
  const uint16_t ro[22] = {32,    64,    19,   8,    253,  16,   5,    65535, 2048, 8192, 6144,
                           12288, 32767, 8193, 12289, 4097, 4098, 4099, 4353,  4609, 4865, 4351};
  for (int i = 0; i < 22; ++i) PutBE16(&g[2 * i], ro[i]);
  PutBE16(&g[44], 1);    // user dictionary
  PutBE16(&g[64], 16);   // tables
  PutBE16(&g[66], 3);    // part-of-speech orders
  PutBE16(&g[68], 468);  // blocks
  PutBE16(&g[70], 0);
  PutBE16(&g[72], 12);
  PutBE32(&g[78], 0x01020304);  // unaligned u32 fields
  PutBE32(&g[82], 0xA0B0C0D0);
  PutBE32(&g[86], 7);
  PutBE16(&g[90], 1);
  PutBE16(&g[92], 12);
  g[100] = 0x5A;  // opaque block
  const uint32_t dir[16][2] = {{768, 256},  {1024, 768}, {1792, 512}, {2304, 0},   {3328, 0},  {4352, 0},
                               {5376, 0},   {0, 0},      {0, 0},      {0, 0},      {0, 0},     {0, 0},
                               {6400, 1024}, {7424, 1024}, {8448, 15360}, {23808, 0}};
  for (int i = 0; i < 16; ++i) {
    PutBE32(&g[128 + 8 * i], dir[i][0]);
    PutBE32(&g[132 + 8 * i], dir[i][1]);
  }
  return g;
}

TEST_F(HeaderTest, DictionaryHeaderGoldenBytes) {
  std::vector<uint8_t> file(768, 0xEE);
  std::vector<uint8_t> g = GoldenDicHeader();
  file.insert(file.end(), g.begin(), g.end());
  auto f = OpenWith("hdr.dic", file);
  CDicHeader h;
  ASSERT_EQ(1, h.Read(*f, 768, 256));
  EXPECT_EQ(468, h.m_wBlockKosu);
  EXPECT_EQ(0x01020304u, h.m_dwTimeInfo);
  EXPECT_EQ(8448u, h.m_table[14].dwOffset);
  EXPECT_EQ(1, h.GetROValue(HDR_DICFLAG));
  uint8_t ro[64], rw[192];
  h.GetROData(ro);
  h.GetData(rw);
  EXPECT_EQ(0, std::memcmp(ro, g.data(), 64));
  EXPECT_EQ(0, std::memcmp(rw, g.data() + 64, 192));

  // Write leaves the read-only part on disk alone; WriteAll rewrites it.
  h.SetROValue(HDR_YOMIMAX, 99);
  h.m_wBlockKosu = 469;
  ASSERT_EQ(1, h.Write(*f, 768, 256));
  std::vector<uint8_t> expect = file;
  PutBE16(&expect[768 + 68], 469);
  f->Close();
  EXPECT_EQ(expect, Bytes("hdr.dic"));
  f = OpenWith("hdr.dic", expect);
  ASSERT_EQ(1, h.WriteAll(*f, 768, 256));
  PutBE16(&expect[768], 99);
  f->Close();
  EXPECT_EQ(expect, Bytes("hdr.dic"));
}

TEST_F(HeaderTest, TableCountAboveSixteenKeepsCount) {
  std::vector<uint8_t> g = GoldenDicHeader();
  PutBE16(&g[64], 20);
  CDicHeader h;
  h.SetData(g.data());
  EXPECT_EQ(20, h.m_wTableCtr);
  uint8_t rw[192];
  h.GetData(rw);
  EXPECT_EQ(0, std::memcmp(rw, g.data() + 64, 192));
  EXPECT_EQ(1, h.IsDirectoryValid(23808));
  EXPECT_EQ(0, h.IsDirectoryValid(23807));
}

TEST_F(HeaderTest, LimitSetters) {
  CDicHeader h;
  struct Case {
    int (CDicHeader::*set)(uint32_t);
    uint16_t CDicHeader::*field;
    uint32_t limit;
  } cases[] = {{&CDicHeader::SetHinOrKosu, &CDicHeader::m_wHinOrKosu, 65535},
               {&CDicHeader::SetBlockKosu, &CDicHeader::m_wBlockKosu, 2048},
               {&CDicHeader::SetBlockNoTop, &CDicHeader::m_wBlockNoTop, 2048},
               {&CDicHeader::SetBcSizeMax, &CDicHeader::m_wBcSizeMax, 8192},
               {&CDicHeader::SetBtLinkSizeMax, &CDicHeader::m_wBtLinkSizeMax, 6144},
               {&CDicHeader::SetTailSizeMax, &CDicHeader::m_wTailSizeMax, 12288}};
  for (const auto& c : cases) {
    EXPECT_EQ(1, (h.*c.set)(c.limit));
    EXPECT_EQ(c.limit, h.*c.field);
    EXPECT_EQ(0, (h.*c.set)(c.limit + 1));
    EXPECT_EQ(c.limit, h.*c.field);
  }
}

TEST_F(HeaderTest, CheckTopBlockMoveGrowsOneStep) {
  struct Case {
    bool v13;
    uint32_t id;
    int delta;  // size - room
    int grows;
  } cases[] = {{false, 12, 0, 1},  {false, 12, -1, 0}, {false, 13, 0, 1}, {false, 14, 0, 1},
               {false, 14, -1, 0}, {false, 2, 5000, 0}, {true, 9, 0, 1},  {true, 7, 0, 1},
               {true, 14, 5000, 0}};
  for (const auto& c : cases) {
    CDicHeader cur;
    CDicHeader13 old;
    CDicHeader& h = c.v13 ? static_cast<CDicHeader&>(old) : cur;
    const uint32_t order[4] = {c.v13 ? 9u : 12u, c.v13 ? 6u : 13u, c.v13 ? 7u : 14u, c.v13 ? 8u : 15u};
    h.m_wTableCtr = 16;
    for (int i = 0; i < 4; ++i) h.m_table[order[i]] = {uint32_t(6400 + 1024 * i), 1024};
    int at = -1;
    for (int i = 0; i < 3; ++i)
      if (order[i] == c.id) at = i;
    const uint32_t room = 1024;
    EXPECT_EQ(c.grows, h.CheckTopBlockMove(uint32_t(int(room) + c.delta), c.id)) << c.id;
    for (int i = 0; i < 4; ++i) {
      uint32_t want = 6400 + 1024 * i + ((c.grows && i > at) ? 1024 : 0);
      EXPECT_EQ(want, h.m_table[order[i]].dwOffset) << c.id << " entry " << order[i];
    }
    if (c.grows) {
      EXPECT_EQ(2048u, h.m_table[c.id].dwSize);
    }
  }
}

}  // namespace
}  // namespace qiro_test
