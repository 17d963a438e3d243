#include "enginetest.h"

namespace qiro_test {

using namespace qiro;

std::vector<std::string> CheckBlocks(CDicFile& d, uint32_t fileLength) {
  std::vector<std::string> all;
  const CBlockInfo& bi = d.GetBlockInfo();
  const uint32_t n = bi.GetBlockKosu();
  const tagBLOCKTBL* t = bi.GetEntries();
  EXPECT_EQ(n, d.GetDicHeader().m_wBlockKosu);
  EXPECT_EQ(bi.GetTopBlock(), d.GetDicHeader().m_wBlockNoTop);
  // File order: disjoint areas inside the file, each block once.
  std::vector<int> seen(n, 0);
  uint64_t prevEnd = d.GetDicHeader().m_table[TBL_BLOCKAREA].dwOffset;
  uint32_t cur = bi.GetTopBlock();
  for (uint32_t k = 0; k < n; ++k) {
    EXPECT_LT(cur, n);
    if (cur >= n) return all;
    EXPECT_EQ(0, seen[cur]++);
    EXPECT_GE(t[cur].dwAddress, prevEnd) << cur;
    prevEnd = uint64_t(t[cur].dwAddress) + t[cur].wBcSize + t[cur].wBtLinkSize + t[cur].wTailSize + t[cur].wGabSize;
    cur = uint32_t(t[cur].nNextNo);
  }
  EXPECT_EQ(n, cur);
  EXPECT_LE(prevEnd, uint64_t(t[n].dwAddress));
  EXPECT_LE(t[n].dwAddress, fileLength);
  // Key order: keys ascend, and every reading lies in its block's range.
  for (uint32_t b = 0; b < n; ++b) {
    if (b) {
      EXPECT_LT(CBlockInfo::IndexCompare(t[b - 1].byKey, t[b].byKey), 0) << b;
    }
    CDicBlock blk;
    EXPECT_EQ(1, d.ReadBlock(blk, b, 1)) << b;
    uint8_t key[40] = {};
    CDicRecord rec;
    CDicCode code;
    int ok = blk.GetBlockListWord(U(""), key, rec, d.GetCode());
    uint32_t records = 0;
    while (ok) {
      std::string r(reinterpret_cast<char*>(key));
      EXPECT_EQ(int(b), bi.GetBlockNo(key)) << "reading in the wrong block";
      if (!all.empty()) {
        EXPECT_LT(all.back(), r);
      }
      all.push_back(r);
      ++records;
      uint8_t next[40] = {};
      ok = blk.GetBlockNextWord(key, next, rec, d.GetCode());
      std::memcpy(key, next, sizeof key);
    }
    EXPECT_EQ(records * 8u, t[b].wBtLinkSize) << b;
  }
  return all;
}

}  // namespace qiro_test
