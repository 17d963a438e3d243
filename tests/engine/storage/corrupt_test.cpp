// Small dictionary images, each with one fault, refused without a crash.
#include <functional>

#include "storage/blockinfo.h"
#include "storage/cmnheader.h"
#include "storage/dicbc.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "storage/dicheader.h"
#include "storage/dictables.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

// A new system dictionary as laid out on disk: tables 1, 2, 12, 13, 14 and one
// empty block of 256 bytes at 5376; 5632 bytes in all. The two-sound index
// holds two readings and the part-of-speech order table one entry.
std::vector<uint8_t> BuildImage(CQiroFile& file) {
  CCmnHeader cmn;
  const uint8_t id[8] = {'D', 'I', 'C'}, detail[8] = {'Q', 'I', 'R', 'O', '1', '5'};
  cmn.SetHBFileID(id);
  cmn.SetHBFileDetail(detail);
  cmn.m_dwVersion2 = 10;
  EXPECT_EQ(1, cmn.Write(file, 0, 128));

  CDicCode code;
  MakeDenseCodes(code);
  EXPECT_EQ(1, code.Write(file, 1792, 512));
  CDicIchion ich;
  ich.ChangeIchion('A', 0);
  EXPECT_EQ(1, ich.Write(file, 1024, 768));
  CDicNion nion;
  const uint8_t ab[] = {'A', 'B', 0}, ac[] = {'A', 'C', 0};
  EXPECT_EQ(1, nion.Append(ab, code, 0, 1, 0));
  EXPECT_EQ(1, nion.Append(ac, code, 0, 2, 1));
  EXPECT_EQ(1, nion.Write(file, 2304, 1024));
  CDicHinOrTbl hin(5, 0);
  const uint8_t e[5] = {1, 2, 3, 4, 5};
  uint32_t no = 0;
  hin.AddHinOr(&no, e);
  EXPECT_EQ(1, hin.Write(file, 3328, 1024));

  CDicHeader h;
  h.m_wTableCtr = 16;
  h.m_wHinOrKosu = 1;
  h.m_wBlockKosu = 1;
  h.m_wNionBcSize = nion.GetBcSize();
  h.m_wNionKosu = nion.GetKosu();
  const uint32_t dir[16][2] = {{768, 256},  {1024, 768}, {1792, 512}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
                               {0, 0},      {0, 0},      {0, 0},      {0, 0}, {2304, 1024}, {3328, 1024},
                               {4352, 1024}, {5376, 0}};
  for (int i = 0; i < 16; ++i) h.m_table[i] = {dir[i][0], dir[i][1]};
  EXPECT_EQ(1, h.WriteAll(file, 768, 256));

  CBlockInfo bi;
  uint8_t keys[32] = {'!'};
  bi.SetBlockInfo(keys);
  bi.SetBlockAddress(0, 5376);
  bi.SetBlockAddress(1, 5632);
  EXPECT_EQ(1, bi.Write(file, 4352, 1024));
  CDicBc bc;
  bc.Init(kBcMaxSize);
  EXPECT_EQ(1, bc.Write(file, 5376, 12));
  uint8_t zeros[244] = {};
  EXPECT_EQ(1, file.WriteAt(5388, zeros, 244));
  EXPECT_EQ(5632u, file.GetLength());
  return {};
}

// Reads every area the way opening a dictionary does; 1 when all are sound.
int LoadAll(CQiroFile& f) {
  CCmnHeader cmn;
  CDicHeader h;
  if (!cmn.Read(f, 0, 128) || !cmn.IsHbDic()) return 0;
  if (!h.Read(f, 768, 256)) return 0;
  const uint32_t len = f.GetLength();
  if (!h.IsDirectoryValid(len)) {
    dSetLastError(DERR_NOTDIC);
    return 0;
  }
  CDicCode code;
  CDicIchion ich;
  CDicNion nion;
  CDicHinOrTbl hin(h.GetROValue(HDR_HINORWIDTH), h.m_wHinOrKosu);
  CBlockInfo bi(h.m_wBlockKosu, h.m_wBlockNoTop, h.m_table[15].dwOffset);
  nion.SetNionInfo(h.m_wNionBcSize, h.m_wNionKosu);
  if (!h.GetDicTable(f, code, 2) || !h.GetDicTable(f, ich, 1) || !h.GetDicTable(f, nion, 12) ||
      !h.GetDicTable(f, hin, 13) || !h.GetDicTable(f, bi, 14))
    return 0;
  tagBLOCKTBL e;
  bi.GetBlockInfo(0u, &e);
  CDicBc bc;
  if (!bc.Read(f, e.dwAddress, e.wBcSize)) return 0;
  uint16_t out;
  const uint8_t key[] = {'A', 253, 0};
  bc.Search(key, code, out);
  return 1;
}

struct Fault {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> patch;
  bool notDic;  // refused with last error 6 (else any failure)
};

void PrintTo(const Fault& c, std::ostream* os) { *os << c.name; }

const Fault kFaults[] = {
    {"BlockTrieSize9000", [](auto& b) { PutBE16(&b[4352 + 20], 9000); }, true},
    {"BlockTrieSizeOdd", [](auto& b) { PutBE16(&b[4352 + 20], 14); }, true},
    {"TailSize20000", [](auto& b) { PutBE16(&b[4352 + 24], 20000); }, true},
    {"LinkSize6152", [](auto& b) { PutBE16(&b[4352 + 22], 6152); }, true},
    {"NextLinkCycle", [](auto& b) { PutBE16(&b[4352 + 28], 0); }, true},
    {"ClosingNextNotMinusOne", [](auto& b) { PutBE16(&b[4352 + 30 + 28], 1); }, true},
    {"BlockCountBeyondTable", [](auto& b) { PutBE16(&b[768 + 68], 40); }, true},
    {"BlockCount3000", [](auto& b) { PutBE16(&b[768 + 68], 3000); }, true},
    {"TopBlockBeyondCount", [](auto& b) { PutBE16(&b[768 + 70], 5); }, true},
    {"BlockBeyondTheFile", [](auto& b) { PutBE32(&b[4352 + 16], 100000); }, true},
    {"EndOfDataBeyondTheFile", [](auto& b) { PutBE32(&b[4352 + 30 + 16], 9000); }, true},
    {"TrieBase0Is5000", [](auto& b) { PutBE16(&b[5376], 5000); }, true},
    {"TrieBase0BeyondSize", [](auto& b) { PutBE16(&b[5376], 4); }, true},
    {"FirstSoundSize100000", [](auto& b) { PutBE32(&b[768 + 128 + 8 + 4], 100000); }, true},
    {"FirstSoundSize100", [](auto& b) { PutBE32(&b[768 + 128 + 8 + 4], 100); }, true},
    {"CodeTableSize100", [](auto& b) { PutBE32(&b[768 + 128 + 16 + 4], 100); }, true},
    {"TwoSoundLeafBeyondCount", [](auto& b) { PutBE16(&b[768 + 94], 1); }, true},
    {"TwoSoundTrieSizeBeyondTable", [](auto& b) { PutBE16(&b[768 + 92], 2000); }, true},
    {"TwoSoundTrieSizeWrong", [](auto& b) { PutBE16(&b[768 + 92], 8); }, true},
    {"PartOfSpeechWidth40", [](auto& b) { PutBE16(&b[768 + 12], 40); }, true},
    {"PartOfSpeechCountBeyondTable", [](auto& b) { PutBE16(&b[768 + 66], 300); }, true},
    {"TableBeyondTheFile", [](auto& b) { PutBE32(&b[768 + 128 + 14 * 8], 60000); }, true},
    {"Truncated", [](auto& b) { b.resize(5000); }, false},
};

class CorruptTest : public StorageTest, public ::testing::WithParamInterface<Fault> {
 protected:
  std::vector<uint8_t> Valid() {
    {
      auto f = NewFile();
      EXPECT_EQ(1, f->Create(Name(Path("valid.dic"))));
      BuildImage(*f);
    }
    return Bytes("valid.dic");
  }
};

TEST_F(CorruptTest, ValidImageLoads) {
  std::vector<uint8_t> b = Valid();
  ASSERT_EQ(5632u, b.size());
  auto f = OpenWith("ok.dic", b, kAccessRead);
  EXPECT_EQ(1, LoadAll(*f));
}

TEST_P(CorruptTest, RefusedWithoutCrash) {
  std::vector<uint8_t> b = Valid();
  GetParam().patch(b);
  auto f = OpenWith("bad.dic", b, kAccessRead);
  dSetLastError(77);
  EXPECT_EQ(0, LoadAll(*f));
  if (GetParam().notDic) {
    EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, CorruptTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qiro_test
