// Blocks, link tables, tails and records in memory and through a file; the
// word list of a listing.
#include <algorithm>
#include <cstring>

#include "dicfile/dicblock.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "port/dicresource.h"
#include "enginetest.h"
#include "records/listtango.h"

using namespace qiro;

namespace qiro_test {
namespace {

void ShippedCodes(CDicCode& code) {
  CDicResource res;
  const auto* p = reinterpret_cast<const uint8_t*>(res.GetCodeData());
  uint16_t t[256];
  for (int i = 0; i < 256; ++i) t[i] = GetBE16(p + 2 * i);
  code.SetDicCode(t);
}

// A record for reading r whose contents hold `words` words of `units` units each.
void MakeRecord(CDicRecord& rec, const std::string& r, size_t words, size_t units = 60) {
  rec.Init();
  ASSERT_EQ(1, rec.SetKey(U(r)));
  std::vector<uint8_t> b = {0x00, uint8_t(words)};
  for (size_t w = 0; w < words; ++w) {
    b.push_back(uint8_t(2 * units));
    for (size_t i = 0; i < units; ++i) {
      b.push_back(0x30);
      b.push_back(uint8_t(0x41 + w));
    }
    const uint8_t tail[] = {0x00, 0x01, 0x80, 0x00};
    b.insert(b.end(), tail, tail + 4);
  }
  CDicContEdit c;
  uint16_t used = 0;
  ASSERT_EQ(1, c.SetContData(b.data(), used, uint32_t(b.size())));
  ASSERT_EQ(1, rec.SetCont(c));
}

class BlockTest : public FilesTest {
 protected:
  BlockTest() { ShippedCodes(code_); }
  // Appends reading r; the contents size of the record is returned in size.
  int Append(CDicBlock& blk, const std::string& r, size_t words, int* full = nullptr, uint32_t* size = nullptr,
             size_t units = 60) {
    CDicRecord rec;
    MakeRecord(rec, r, words, units);
    if (size) *size = rec.GetContSize();
    int f = 0;
    int ok = blk.AppendRecord(rec, code_, f);
    if (full) *full = f;
    return ok;
  }
  int Find(CDicBlock& blk, CQiroFile& f, const std::string& r, CDicRecord& rec) {
    rec.Init();
    rec.SetKey(U(r));
    int found = -1;
    EXPECT_EQ(1, blk.Search(f, rec, code_, found, 1));
    return found;
  }
  CDicCode code_;
};

TEST_F(BlockTest, RecordKeys) {
  CDicRecord rec;
  EXPECT_TRUE(rec.IsBtLinkExist());  // built with link 65535
  rec.Init();
  EXPECT_FALSE(rec.IsBtLinkExist());
  const std::string r32(32, '\xB1');
  EXPECT_EQ(1, rec.SetKey(U(r32)));
  EXPECT_EQ(kEndCode, rec.m_byKey[32]);
  EXPECT_EQ(0, rec.m_byKey[33]);
  EXPECT_TRUE(rec.IsSameKey(U(r32)));
  EXPECT_FALSE(rec.IsSameKey(U(r32.substr(1))));
  uint8_t out[40];
  EXPECT_EQ(r32, std::string(reinterpret_cast<char*>(rec.GetYomi(out))));
  dSetLastError(77);
  EXPECT_EQ(0, rec.SetKey(U(std::string(33, '\xB1'))));
  EXPECT_EQ(uint32_t(DERR_READINGLEN), dGetLastError());
  EXPECT_EQ(0, rec.SetKey(nullptr));
  EXPECT_EQ(uint32_t(DERR_ARG), dGetLastError());
  rec.Init();
  EXPECT_FALSE(rec.IsSameKey(U("")));
}

TEST_F(BlockTest, AppendPlacesContentsAndReusesLinks) {
  CQiroFile none(mng_.get(), 0);
  CDicBlock blk;
  CDicRecord rec;
  // No block held: nothing is found, and that is no failure.
  rec.SetKey(U("\xB1"));
  int found = -1;
  EXPECT_EQ(1, blk.Search(none, rec, code_, found, 1));
  EXPECT_EQ(0, found);

  ASSERT_EQ(1, blk.InitBlock(3));
  uint32_t sa = 0, sb = 0;
  ASSERT_EQ(1, Append(blk, "\xB1", 2, nullptr, &sa));
  ASSERT_EQ(1, Append(blk, "\xB2", 2, nullptr, &sb));
  EXPECT_EQ(0u, blk.Link().GetContAddr(1));
  EXPECT_EQ(sa, blk.Link().GetContAddr(2));
  // Shrinking contents stay where they are; growing ones that are not last move to the end.
  ASSERT_EQ(1, Append(blk, "\xB1", 1));
  EXPECT_EQ(0u, blk.Link().GetContAddr(1));
  ASSERT_EQ(1, Append(blk, "\xB1", 3));
  EXPECT_EQ(sa + sb, blk.Link().GetContAddr(1));
  // The last contents grow in place.
  ASSERT_EQ(1, Append(blk, "\xB1", 5));
  EXPECT_EQ(sa + sb, blk.Link().GetContAddr(1));
  EXPECT_EQ(1, Find(blk, none, "\xB1", rec));
  EXPECT_EQ(5u, rec.Cont().GetCount());
  EXPECT_EQ(0, Find(blk, none, "\xB1\xB1", rec));
}

TEST_F(BlockTest, PrefixOfLongerReadingsIsReported) {
  CQiroFile none(mng_.get(), 0);
  CDicBlock blk;
  blk.InitBlock(0);
  ASSERT_EQ(1, Append(blk, "\xB1\xB2\xB3", 2));
  CDicRecord rec;
  EXPECT_EQ(2, Find(blk, none, "\xB1\xB2", rec));
  EXPECT_EQ(0, Find(blk, none, "\xB1\xB3", rec));
}

TEST_F(BlockTest, FullTailAcceptsGrowthAfterCompactionOfTheFirstRecord) {
  CDicBlock blk;
  blk.InitBlock(0);
  // Twelve records of 1002 contents bytes: 12024 of 12288 bytes in use.
  std::vector<std::string> rs;
  for (int i = 0; i < 12; ++i) rs.push_back(std::string(1, char(0xB1 + i)));
  uint32_t size = 0;
  for (const auto& r : rs) ASSERT_EQ(1, Append(blk, r, 8, nullptr, &size));
  ASSERT_EQ(1002u, size);
  EXPECT_EQ(12 * 1002u, blk.Link().GetTailSize());
  int full = 0;
  EXPECT_EQ(0, Append(blk, "\xC1", 8, &full));
  EXPECT_EQ(1, full);
  EXPECT_EQ(kNoBlock, blk.GetBlockNo());  // a failed append forgets the block
  // The refused reading left nothing in the trie.
  CQiroFile none(mng_.get(), 0);
  CDicRecord rec;
  EXPECT_EQ(0, Find(blk, none, "\xC1", rec));

  // Free the record at tail offset 0: compaction has to move every other one.
  blk.InitBlock(0);
  for (const auto& r : rs) ASSERT_EQ(1, Append(blk, r, 8));
  rec.Init();
  rec.SetKey(U(rs[0]));
  ASSERT_EQ(1, blk.DeleteRecord(rec, code_));
  EXPECT_EQ(1, Append(blk, "\xC1", 8, &full));
  EXPECT_EQ(0, full);
  for (size_t i = 1; i < rs.size(); ++i) {
    ASSERT_EQ(1, Find(blk, none, rs[i], rec)) << i;
    EXPECT_EQ(8u, rec.Cont().GetCount());
  }
  EXPECT_EQ(1, Find(blk, none, "\xC1", rec));
  EXPECT_EQ(0, Find(blk, none, rs[0], rec));
}

TEST_F(BlockTest, FullLinkTableReusesTheFirstFreeEntry) {
  CQiroFile none(mng_.get(), 0);
  CDicBlock blk;
  blk.InitBlock(0);
  std::vector<std::string> rs;
  for (int a = 0; a < 28 && rs.size() < kMaxLinks; ++a)
    for (int b = 0; b < 28 && rs.size() < kMaxLinks; ++b) rs.push_back({char(0xB1 + a), char(0xB1 + b)});
  for (const auto& r : rs) ASSERT_EQ(1, Append(blk, r, 1, nullptr, nullptr, 1)) << rs.size();
  EXPECT_EQ(kMaxLinks, blk.Link().GetCount());
  int full = 0;
  EXPECT_EQ(0, Append(blk, "\xDD", 1, &full, nullptr, 1));
  EXPECT_EQ(1, full);

  blk.InitBlock(0);
  for (const auto& r : rs) ASSERT_EQ(1, Append(blk, r, 1, nullptr, nullptr, 1));
  CDicRecord rec;
  for (int k : {200, 5}) {
    rec.Init();
    rec.SetKey(U(rs[k - 1]));
    ASSERT_EQ(1, blk.DeleteRecord(rec, code_));
  }
  ASSERT_EQ(1, Append(blk, "\xDD", 1, nullptr, nullptr, 1));
  ASSERT_EQ(1, Find(blk, none, "\xDD", rec));
  EXPECT_EQ(5, rec.m_wLinkNo);
  EXPECT_EQ(1, Find(blk, none, rs[10], rec));
}

TEST_F(BlockTest, SaveLoadAndContentsFromTheFile) {
  CDicBlock blk;
  blk.InitBlock(0);
  const std::vector<std::pair<std::string, size_t>> rs = {{"\xB1", 1}, {"\xB2\xB3", 24}, {"\xB4", 16}};
  for (const auto& r : rs) ASSERT_EQ(1, Append(blk, r.first, r.second));
  tagBLOCKTBL e{};
  e.dwAddress = 100;
  e.wBcSize = uint16_t(blk.Bc().GetBcSize());
  e.wBtLinkSize = uint16_t(blk.Link().GetLinkSize());
  e.wTailSize = uint16_t(blk.Link().GetTailSize());
  Write("b.dat", std::vector<uint8_t>(100, 0));
  CQiroFile f(mng_.get(), 0);
  ASSERT_EQ(1, f.Open(Name(Path("b.dat")), kAccessReadWrite));
  ASSERT_EQ(1, blk.Save(f, e, 1));
  // Contents of 3002 bytes (heap buffer), 2002 (the fixed buffer) and a few come back
  // whether the tail is loaded or read per record.
  for (int withTail : {0, 1}) {
    CDicBlock b2;
    ASSERT_EQ(1, b2.Load(f, e, 7, withTail));
    EXPECT_EQ(7u, b2.GetBlockNo());
    EXPECT_EQ(withTail, b2.IsTailLoaded());
    for (const auto& r : rs) {
      CDicRecord rec;
      ASSERT_EQ(1, Find(b2, f, r.first, rec)) << withTail;
      EXPECT_EQ(r.second, rec.Cont().GetCount());
    }
  }
  // A tail that is only partly known is never written back.
  CDicBlock part;
  ASSERT_EQ(1, part.Load(f, e, 1, 0));
  EXPECT_EQ(0, part.Save(f, e, 1));
  // A link entry whose contents reach past the tail is refused at load.
  tagBLOCKTBL shortTail = e;
  shortTail.wTailSize = uint16_t(e.wTailSize - 1);
  CDicBlock bad;
  dSetLastError(77);
  EXPECT_EQ(0, bad.Load(f, shortTail, 1, 0));
  EXPECT_EQ(uint32_t(DERR_NOTDIC), dGetLastError());
  f.Close();
}

TEST_F(BlockTest, BlockWalkersVisitReadingsInOrder) {
  CDicBlock blk;
  blk.InitBlock(0);
  std::set<std::string> rs = Readings(150, "\xB1\xB2\xB3\xDE\xDF\xE0", 6, 7);
  for (const auto& r : rs) ASSERT_EQ(1, Append(blk, r, 1, nullptr, nullptr, 1));
  std::vector<std::string> seen;
  uint8_t out[40];
  CDicRecord rec;
  for (int ok = blk.GetBlockListWord(U("\x21"), out, rec, code_); ok;
       ok = blk.GetBlockNextWord(out, out, rec, code_)) {
    seen.push_back(reinterpret_cast<char*>(out));
    ASSERT_TRUE(rec.IsSameKey(out));
  }
  EXPECT_EQ(std::vector<std::string>(rs.begin(), rs.end()), seen);
  // Starting inside the set.
  auto mid = std::next(rs.begin(), 70);
  ASSERT_EQ(1, blk.GetBlockListWord(U(*mid), out, rec, code_));
  EXPECT_EQ(*mid, std::string(reinterpret_cast<char*>(out)));
}

TEST(ListTango, AddMergeOrderAndCategories) {
  CListTango l;
  l.SetKey(U("\xB1\xB2"));
  char16_t a[] = u"AB", b[] = u"CD";
  tagTANGO t1{nullptr, a, 3, 1}, t2{nullptr, b, 3, 2}, t3{nullptr, a, 4, 1};
  tagKGRINF k{};
  k.yomiLen = 2;
  ASSERT_EQ(1, l.Add(&t1, &k, nullptr, 0x10005, 0, 0));
  ASSERT_EQ(1, l.Add(&t2, nullptr, nullptr, 0, 1, 0));  // kind 2 with front: first
  ASSERT_EQ(1, l.Add(&t3, nullptr, nullptr, 0, 1, 0));  // kind 1 with front: last
  EXPECT_EQ(3u, l.GetCount());
  // The same written form and part of speech merges: flags ORed, kind replaced on request.
  tagTANGO same{nullptr, a, 3, 4};
  ASSERT_EQ(1, l.Add(&same, &k, nullptr, 0x20000 | 0x40000, 0, 1));
  EXPECT_EQ(3u, l.GetCount());
  uint8_t yomi[40];
  char16_t h[65];
  tagTANGO out{yomi, h, 0, 0};
  uint32_t flags = 0;
  tagKGRINF kout{};
  ASSERT_EQ(1, l.GetAt(1, &out, &kout, flags));
  EXPECT_EQ(std::u16string(u"AB"), std::u16string(h));
  EXPECT_EQ(std::string("\xB1\xB2"), std::string(reinterpret_cast<char*>(yomi)));
  EXPECT_EQ(3u, out.hinsiNo);
  EXPECT_EQ(4u, out.kind);
  EXPECT_EQ(0x30000u, flags);  // low bits and bits other than 0x30000 of a merge are not kept
  EXPECT_EQ(0, kout.yomiLen);  // the first add had no segmentation flag
  flags = 0;
  ASSERT_EQ(1, l.GetAt(0, &out, nullptr, flags));
  EXPECT_EQ(std::u16string(u"CD"), std::u16string(h));
  EXPECT_EQ(0, l.GetAt(3, &out, nullptr, flags));
  EXPECT_EQ(1, l.Delete(&t1));
  EXPECT_EQ(0, l.Delete(&t1));
  EXPECT_EQ(2u, l.GetCount());

  // Category data travels with an entry, and only into a buffer that holds it.
  uint8_t catIn[6] = {1, 2, 3, 4, 5, 6};
  tagCATGET c{catIn, 6, 2, 4};
  char16_t e[] = u"E";
  tagTANGO t4{nullptr, e, 1, 1};
  ASSERT_EQ(1, l.Add(&t4, nullptr, &c, 0, 0, 0));
  uint8_t catOut[6] = {};
  tagCATGET got{catOut, 6, 0, 0};
  ASSERT_EQ(1, l.GetAt(2, &out, &got));
  EXPECT_EQ(2u, got.sysLen);
  EXPECT_EQ(4u, got.userLen);
  EXPECT_EQ(0, std::memcmp(catIn, catOut, 6));
  tagCATGET small{catOut, 5, 9, 9};
  ASSERT_EQ(1, l.GetAt(2, &out, &small));
  EXPECT_EQ(0u, small.sysLen + small.userLen);
  tagCATGET huge{catIn, 6, 4000, 100};
  EXPECT_EQ(0, l.Add(&t1, nullptr, &huge, 0, 0, 0));
  EXPECT_EQ(1, l.Init());
  EXPECT_EQ(0u, l.GetCount());
}

}  // namespace
}  // namespace qiro_test
