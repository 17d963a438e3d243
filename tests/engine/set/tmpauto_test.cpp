// The temporary learning store: order, room, deletion, dependency marks and the shared block.
#include <cstring>
#include <set>

#include "sets_fixture.h"
#include "storage/dicbytes.h"

namespace sets_test {
namespace {

// A word to learn: reading, written form, time and bytes 12-18 of its part of speech.
struct Learnt {
  std::string yomi;
  std::u16string hyoki;
  uint32_t time = 0;
  std::vector<uint8_t> pos = {0x01};
};

class TmpAutoTest : public ::testing::Test {
 protected:
  // Each test starts with a fresh store that has no shared block behind it; SharedBlock makes its
  // own object for that case. Records are reached in two steps: Index() holds the sorted entries,
  // and Index().Data() holds the ring with the record bytes.
  void SetUp() override { ASSERT_EQ(1, store_.Init(0, 0, nullptr)); }
  CTmpAutoIndex& Index() { return *store_.Index(); }

  // The result only borrows: its pointers lead into w and anl, so both must outlive every use of
  // it. Learn therefore takes its word by value and keeps the analysis bytes on its own stack
  // during the call.
  static tagDICGET Get(Learnt& w, uint8_t* anl) {
    std::memset(anl, 0, 19);
    // The part of speech goes to bytes 12 to 18. A longer list is cut at byte 18, and an empty one
    // leaves all seven bytes zero.
    for (size_t k = 0; k < w.pos.size() && 12 + k < 19; ++k) anl[12 + k] = w.pos[k];
    tagDICGET g{};
    g.yomi = Y(w.yomi);
    g.hyoki = w.hyoki.data();
    g.time = w.time;
    g.anl = anl;
    return g;
  }
  int Learn(Learnt w, const tagKGRINF* kgr = nullptr) {
    uint8_t anl[19];
    tagDICGET g = Get(w, anl);
    return Index().LrnTangoAuto(&g, kgr);
  }
  // The store in index order: "reading-hex:written form@time".
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    CTmpAutoData* d = Index().Data();
    for (uint32_t i = 0; i < Index().GetCount(); ++i) {
      // The low 12 bits of an entry are the record's offset in the ring, so the upper bits must be
      // masked off before the data object is asked.
      const uint32_t off = Index().GetEntry(i) & 0x0FFF;
      std::string s;
      // Each reading byte prints as its low four bits, so "\xB1\xB3" becomes "13". This stays
      // readable only for low digits of 0 to 9.
      for (uint32_t k = 0; k < d->GetYomiLen(off); ++k) s += char('0' + (d->GetYomi(off)[k] & 0x0F));
      char16_t h[65];
      d->GetHyoki(off, h);
      for (char16_t c : std::u16string(h)) s += char(c);
      out.push_back(s + "@" + std::to_string(d->GetTimeInfo(off)));
    }
    return out;
  }
  // Every entry names a live record, in reading order, each record once.
  void CheckWhole() {
    // A failed ASSERT leaves only this helper. The calling test is marked as failed but runs on.
    CTmpAutoData* d = Index().Data();
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < Index().GetCount(); ++i) {
      const uint32_t off = Index().GetEntry(i) & 0x0FFF;
      ASSERT_TRUE(d->IsRecord(off)) << i;
      // Bit 0 of a record's first byte marks it as killed; such a record may still lie in the ring
      // but must have left the index.
      ASSERT_EQ(0, d->Ring()[off] & 1) << "killed record still indexed at " << i;
      ASSERT_TRUE(seen.insert(off).second);
      if (i) {
        // The zeroed 33rd byte keeps a reading of the full 32 bytes terminated.
        uint8_t key[33] = {};
        const uint32_t prev = Index().GetEntry(i - 1) & 0x0FFF;
        std::memcpy(key, d->GetYomi(prev), d->GetYomiLen(prev));
        // Equality is allowed because several records may share one reading.
        ASSERT_LE(d->CompareYomi(key, off), 0) << i;
      }
    }
  }
  CTmpAuto store_;
};

TEST_F(TmpAutoTest, NewestFirstWithinAReadingAndWalks) {
  ASSERT_EQ(1, Learn({"\xB2", u"b", 2}));
  ASSERT_EQ(1, Learn({"\xB1", u"a", 1}));
  ASSERT_EQ(1, Learn({"\xB1", u"c", 3, {0x02}}));
  ASSERT_EQ(1, Learn({"\xB1\xB3", u"d", 4}));
  // Both "\xB1" records come first, the newer c ahead of a; the longer "\xB1\xB3" follows its own
  // prefix, and "\xB2" comes last although it was learnt first.
  EXPECT_EQ((std::vector<std::string>{"1c@3", "1a@1", "13d@4", "2b@2"}), Entries());
  // Readings and written forms are checked.
  EXPECT_EQ(0, Learn({"\x01", u"x", 5}));
  // 65 units are one too many: the buffers of 65 used here hold 64 units and the terminator.
  EXPECT_EQ(0, Learn({"\xB1", std::u16string(65, u'x'), 5}));
  EXPECT_EQ(uint32_t(DERR_WORDLEN), dGetLastError());
  // The walk hands out the records of the reading whose part of speech shares a bit.
  std::string r = "\xB1";
  uint8_t filter[19] = {}, anl[19];
  char16_t h[65];
  // 0x03 meets c's 0x02 as well as a's 0x01, so this walk delivers both, newest first.
  filter[12] = 0x03;
  tagDICGET g{};
  g.yomi = Y(r);
  g.hyoki = h;
  g.kakari = filter;
  g.anl = anl;
  ASSERT_EQ(1, Index().GetTangoFirst(&g));
  EXPECT_EQ(std::u16string(u"c"), std::u16string(h));
  EXPECT_EQ(3u, g.time);
  EXPECT_EQ(1u, g.hyokiLen);
  EXPECT_EQ(0x02, anl[12]);
  // Learn passed zero in byte 7, so this bit is added by the walk.
  EXPECT_EQ(0x10, anl[7]);
  ASSERT_EQ(1, Index().GetTangoNext(&g));
  EXPECT_EQ(std::u16string(u"a"), std::u16string(h));
  // The index reports the end of a walk by returning 0, whereas the set's walks return 1 and clear
  // the status.
  EXPECT_EQ(0, Index().GetTangoNext(&g));
  // g.kakari still points to this array, so changing it changes the next query.
  filter[12] = 0x02;
  ASSERT_EQ(1, Index().GetTangoFirst(&g));
  EXPECT_EQ(0, Index().GetTangoNext(&g)) << "only c shares the bit";
  // A reading only as the beginning of another: 2; nowhere: 0; present: 1 with the learning value.
  struct {
    std::string yomi;
    // A stored reading that begins the one asked for does not count: "\xB1\xB3\xB4" gives 0
    // although "\xB1\xB3" is stored.
    uint32_t status;
  } sums[] = {{"\xB1", 1}, {"\xB1\xB3\xB4", 0}, {"\xB0", 0}, {"\xB2\xB2", 0}};
  std::string b13 = "\xB1\xB3", b1 = "\xB1";
  tagDICGET lv{};
  lv.yomi = Y(b1);
  lv.value = 5;
  ASSERT_EQ(1, Index().LrnTangokan(&lv));
  for (auto& c : sums) {
    tagDICGET s{};
    s.yomi = Y(c.yomi);
    s.anl = anl;
    ASSERT_EQ(1, Index().GetHinsiSum(&s));
    EXPECT_EQ(c.status, s.status) << c.yomi;
    if (c.status == 1) {
      EXPECT_EQ(5u, s.value);
      // The parts of speech of all records of the reading are joined by OR: 0x02 of c and 0x01 of
      // a give 0x03.
      EXPECT_EQ(0x03, anl[12]);
    }
  }
  std::string prefix = "\xB1";
  // "B1" begins "B1 B3" but is itself stored; ask with a reading stored only as a prefix.
  Index().Recovery();
  ASSERT_EQ(1, Learn({"\xB1\xB3", u"d", 4}));
  tagDICGET s{};
  s.yomi = Y(prefix);
  ASSERT_EQ(1, Index().GetHinsiSum(&s));
  EXPECT_EQ(2u, s.status);
}

TEST_F(TmpAutoTest, AFullRingLosesItsOldestRecords) {
  // Records of 32 bytes: a reading of 8, a written form of 7 units.
  auto word = [](int i) {
    std::string y = "\xB1\xB1\xB1\xB1\xB1\xB1";
    // The last two bytes are i in base 40, which keeps every reading distinct: i = 85 gives 0xB3
    // and 0xB6.
    y += char(0xB1 + i / 40);
    y += char(0xB1 + i % 40);
    return Learnt{y, u"abcdefg", uint32_t(i + 1)};
  };
  bool wrapped = false;
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(1, Learn(word(i)));
    CheckWhole();
    CTmpAutoData* d = Index().Data();
    // Next lies below Oldest once writing has started again at the front of the ring while older
    // records remain further back.
    if (d->Next() < d->Oldest()) wrapped = true;
    // The newest is always there; the store holds about 3410 / 32 records.
    std::string y = word(i).yomi;
    int pos = 0;
    // SearchYomiTop returns 0 for a stored reading; the checks for absent readings expect -2.
    ASSERT_EQ(0, Index().SearchYomiTop(Y(y), pos)) << i;
  }
  EXPECT_TRUE(wrapped);
  EXPECT_GE(Index().GetCount(), 100u);
  // 3410 / 32 is 106.6, so at most 106 whole records fit. The lower bound of 100 leaves some
  // slack.
  EXPECT_LE(Index().GetCount(), 106u);
  std::string first = word(0).yomi;
  int pos = 0;
  EXPECT_EQ(-2, Index().SearchYomiTop(Y(first), pos));
}

TEST_F(TmpAutoTest, TheIndexAndTheMarksStayInBounds) {
  // 340 records of 10 bytes fill the index and all but 10 bytes of the ring.
  for (int i = 0; i < 340; ++i) ASSERT_EQ(1, Learn({"\xB1", u"", uint32_t(i + 1), {}}));
  EXPECT_EQ(340u, Index().GetCount());
  CheckWhole();
  // A record of 214 bytes would need 22 records killed: more than the marks hold.
  tagKGRINF kgr{};
  kgr.yomiLen = 32;
  std::memset(kgr.yomi, 0xB2, 32);
  // 21 killed records free only 210 bytes in a row, 4 short of the 214 needed, so a 22nd would
  // have to go.
  Learnt big{std::string(32, '\xB3'), std::u16string(64, u'x'), 9999, {1, 2, 3, 4, 5, 6, 7}};
  // The return value does not tell whether the word was stored; the search below shows that it was
  // not.
  EXPECT_EQ(1, Learn(big, &kgr)) << "learning succeeds without room";
  CheckWhole();
  EXPECT_EQ(340u - 21u, Index().GetCount()) << "the killed records left the index";
  std::string y = big.yomi;
  int pos = 0;
  EXPECT_EQ(-2, Index().SearchYomiTop(Y(y), pos));
  // Small words still go in, and the index never passes 340 entries.
  for (int i = 0; i < 40; ++i) {
    // 319 entries remain, so 40 more would make 359; older "\xB1" records have to give way on the
    // way.
    ASSERT_EQ(1, Learn({"\xB2", u"", uint32_t(1000 + i), {}}));
    ASSERT_LE(Index().GetCount(), 340u);
  }
  EXPECT_GE(Index().GetCount(), 330u);
  // "\xB2" sorts after "\xB1", so its 40 records are the last 40 entries. The first of them
  // carries the latest time, 1000 + 39.
  EXPECT_EQ("2@1039", Entries()[Index().GetCount() - 40]) << "the newest of the second reading first";
  CheckWhole();
}

TEST_F(TmpAutoTest, DeleteByWrittenFormAndPartOfSpeech) {
  ASSERT_EQ(1, Learn({"\xB1", u"a", 1, {0x01}}));
  ASSERT_EQ(1, Learn({"\xB1", u"a", 2, {0x02}}));
  ASSERT_EQ(1, Learn({"\xB1", u"b", 3, {0x01}}));
  ASSERT_EQ(1, Learn({"\xB2", u"a", 4, {0x01}}));
  std::string y = "\xB1";
  std::u16string a = u"a", c = u"c";
  uint8_t only2[19] = {};
  only2[12] = 0x02;
  // Reading, written form and part of speech must all match: a@1 has another part of speech and
  // 2a@4 another reading, so only a@2 goes.
  EXPECT_EQ(1, Index().DeleteWordCore(Y(y), a.data(), only2));
  EXPECT_EQ((std::vector<std::string>{"1b@3", "1a@1", "2a@4"}), Entries());
  EXPECT_EQ(0, Index().DeleteWordCore(Y(y), c.data(), only2)) << "nothing to delete";
  // 0xFFFFFFFF as part of speech matches any, so the a@1 spared above is deleted now.
  tagTANGO any{Y(y), a.data(), 0xFFFFFFFFu, 1};
  EXPECT_EQ(1, Index().DeleteTango(&any));
  EXPECT_EQ((std::vector<std::string>{"1b@3", "2a@4"}), Entries());
  CheckWhole();
  // More matching records than the marks hold.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(1, Learn({"\xB3", u"q", uint32_t(10 + i), {uint8_t(1 << (i % 5))}}));
  std::string q = "\xB3";
  std::u16string qh = u"q";
  tagTANGO allQ{Y(q), qh.data(), 0xFFFFFFFFu, 1};
  // The 30 records exceed the 21 that were killed in one go in the test above, yet a single call
  // must remove them all.
  EXPECT_EQ(1, Index().DeleteTango(&allQ));
  EXPECT_EQ((std::vector<std::string>{"1b@3", "2a@4"}), Entries());
  CheckWhole();
}

TEST_F(TmpAutoTest, DependencyMarksAndLookupByWrittenForm) {
  ASSERT_EQ(1, Learn({"\xB1", u"a", 1, {0x01, 0, 0, 0, 0, 0, 7}}));
  ASSERT_EQ(1, Learn({"\xB1", u"b", 2, {0x02}}));
  std::string y = "\xB1";
  uint8_t seven[7] = {0x01, 0, 0, 0, 0, 0, 7}, anl[19] = {};
  tagDICGET g{};
  g.yomi = Y(y);
  g.kakari = seven;
  g.anl = anl;
  ASSERT_EQ(1, Index().LrnKakari(&g));
  ASSERT_EQ(1, Index().GetKakari(&g));
  EXPECT_EQ(1u, g.status);
  // The seven bytes come back at the start of anl, not at bytes 12 to 18 where learning takes
  // them.
  EXPECT_EQ(0, std::memcmp(anl, seven, 7));
  // g.kakari points to this array, so the next call looks for a part of speech that no record has.
  seven[6] = 8;
  EXPECT_EQ(0, Index().LrnKakari(&g)) << "no record matches: every mark is cleared";
  ASSERT_EQ(1, Index().GetKakari(&g));
  EXPECT_EQ(0u, g.status);
  // By written form: the record's part of speech replaces the caller's.
  std::u16string b = u"b", z = u"z";
  uint8_t want[19] = {};
  want[12] = 0x02;
  g.hyoki = b.data();
  g.kakari = want;
  // Set beforehand because a miss copies this value into bytes 4 to 7 of the caller's array, as
  // checked below.
  g.koho = 0x12345678;
  ASSERT_EQ(1, Index().GetTangoByHyokiNo(&g, nullptr));
  EXPECT_TRUE(Index().LastFound());
  EXPECT_EQ(0x10, want[7]);
  g.hyoki = z.data();
  // The call returns 1 for a miss too; only LastFound tells the two apart.
  ASSERT_EQ(1, Index().GetTangoByHyokiNo(&g, nullptr));
  EXPECT_FALSE(Index().LastFound());
  uint32_t okuri = 0;
  std::memcpy(&okuri, want + 4, 4);
  EXPECT_EQ(0x12345678u, okuri);
  // The same 19 bytes are delivered through both pointers, g.anl and g.kakari.
  EXPECT_EQ(0, std::memcmp(anl, want, 19));
}

TEST_F(TmpAutoTest, SegmentationTravelsWithTheRecord) {
  tagKGRINF kgr{};
  kgr.yomiLen = 2;
  kgr.yomi[0] = 0xB1;
  kgr.yomi[1] = 0xB2;
  kgr.pos1 = 1;
  kgr.pos2 = 2;
  ASSERT_EQ(1, Learn({"\xB1\xB2\xB3", u"k", 1}, &kgr));
  CTmpAutoData* d = Index().Data();
  uint8_t anl[19];
  tagKGRINF back{};
  // The store holds a single record, so entry 0 is the one just learnt.
  ASSERT_EQ(1, d->GetHinsi(Index().GetEntry(0) & 0x0FFF, anl, &back));
  EXPECT_EQ(2, back.yomiLen);
  EXPECT_EQ(0, std::memcmp(back.yomi, kgr.yomi, 2));
  EXPECT_EQ(1, back.pos1);
  EXPECT_EQ(2, back.pos2);
}

TEST_F(TmpAutoTest, SharedBlock) {
  CTmpAutoIndexShared shared;
  ASSERT_EQ(1, shared.Init(2, cszRegSharedName[2]));
  ASSERT_TRUE(shared.IsMapped());
  uint32_t attached = 0;
  std::memcpy(&attached, shared.Block() + kTmpOffAttach, 4);
  // The count of 1 is this object alone; another holder of the same block would break this check
  // and the empty store expected next.
  EXPECT_EQ(1u, attached);
  EXPECT_EQ(0u, shared.GetCount()) << "a fresh block is an empty store";
  std::string y = "\xB1";
  std::u16string h = u"s";
  uint8_t anl[19] = {};
  anl[12] = 1;
  tagDICGET g{};
  g.yomi = Y(y);
  g.hyoki = h.data();
  g.anl = anl;
  ASSERT_EQ(1, shared.LrnTangoAuto(&g, nullptr));
  const uint8_t* before = shared.Block();
  shared.DisableSharedMemory();
  EXPECT_FALSE(shared.IsMapped());
  // The store moves to another address, so a pointer taken from Block() earlier must not be read
  // afterwards; here it is only compared.
  EXPECT_NE(before, shared.Block());
  EXPECT_EQ(1u, shared.GetCount()) << "the private copy keeps the store";
  int pos = 0;
  EXPECT_EQ(0, shared.SearchYomiTop(Y(y), pos));
}

}  // namespace
}  // namespace sets_test
