// Learning tables of version-10 user dictionaries in process: loading and
// resetting, and their learning operations.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dicfile/v10dicfile.h"
#include "v10gen.h"
#include "records/v10records.h"
#include "tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(V10Learn, CoOccurrenceBufferPairs) {
  v10::CKyokiBuf k;
  k.Load(Bytes(64, 'x'));  // no marker: empty
  // A table that is reset on loading counts as changed, and it gets its 'd' marker back.
  EXPECT_TRUE(k.Changed());
  EXPECT_EQ('d', k.Bytes()[0]);
  EXPECT_EQ(0, k.Bytes()[2]);
  const std::u16string a = u"\u4E00", b = u"\u4E8C", c = u"\u4E09";
  // (a, b) and (b, a) are one stored pair; their kind-1 bits differ.
  EXPECT_EQ(0x50u, v10::CatStateToWState(a, b, 1, false));
  // The two orders use separate bits of one state byte, so learning both gives 0x50 | 0xA0 = 0xF0,
  // the value read back below.
  EXPECT_EQ(0xA0u, v10::CatStateToWState(b, a, 1, false));
  ASSERT_TRUE(k.SetCatLrn(a, b, 1));
  EXPECT_TRUE(k.SearchCatLrn(a, b, 1));
  EXPECT_FALSE(k.SearchCatLrn(b, a, 1));
  ASSERT_TRUE(k.SetCatLrn(b, a, 1));
  EXPECT_TRUE(k.SearchCatLrn(b, a, 1));
  uint32_t off = 0;
  ASSERT_TRUE(k.SearchCatLrn(b, a, 1, &off));
  EXPECT_EQ(0xF0, k.Bytes()[off]);
  // The entries start after a 2-byte head, so the state byte lies 8 bytes into the first 10-byte
  // entry.
  EXPECT_EQ(10u, off);  // the first entry's: one entry for the pair both ways
  EXPECT_FALSE(k.SetCatLrn(a, b, 3));    // a kind without bits
  // Reviving takes back what was learnt for this order and kind, so the search that succeeded
  // above now fails.
  ASSERT_TRUE(k.ReviveCatLrn(a, b, 1));
  EXPECT_FALSE(k.SearchCatLrn(a, b, 1));
  EXPECT_FALSE(k.SearchCatLrn(a, b, 2));
  // Newest first; the oldest fall off the end of a small table.
  v10::CKyokiBuf small;
  Bytes t(2 + 10 * 2 + 8, 0);  // room for two pairs and a part of a third
  t[0] = 'd';
  small.Load(t);
  ASSERT_TRUE(small.SetCatLrnAll(a, b));
  ASSERT_TRUE(small.SetCatLrnAll(a, c));
  ASSERT_TRUE(small.SetCatLrnAll(b, c));
  EXPECT_TRUE(small.SearchCatLrn(b, c, 1, &off));
  EXPECT_TRUE(small.SearchCatLrn(a, c, 1, &off));
  // The third pair pushes (a, b), the oldest, into the 8 bytes left over, too few for a 10-byte
  // entry.
  EXPECT_FALSE(small.SearchCatLrn(a, b, 1, &off));
}

TEST(V10Learn, RecordOutRingGoesRound) {
  v10::CRecoverBuf ring;
  Bytes t(1024, 0);
  t[0] = 'd';
  ring.Load(t);
  // A 2-byte head and 10 bytes a slot: (1024 - 2) / 10 = 102, with 2 bytes unused.
  ASSERT_EQ(102u, ring.SlotCount());
  auto event = [](uint32_t kind, uint8_t n) {
    v10::tagRECOUT r;
    r.kind = kind;
    r.value = n;
    for (auto& f : r.field) f[0] = f[1] = f[2] = n;
    return r;
  };
  // Exactly fills the ring, event i in slot i, so the next event wraps round.
  for (uint8_t i = 0; i < 102; ++i) ASSERT_TRUE(ring.SetRecOut(event(1, i)));
  EXPECT_EQ(0, ring.SearchRecOutPos(event(1, 0)));
  ASSERT_TRUE(ring.SetRecOut(event(1, 101)));  // overwrites slot 0
  EXPECT_EQ(-1, ring.SearchRecOutPos(event(1, 0)));
  EXPECT_EQ(0, ring.SearchRecOutPos(event(1, 101)));  // the newest of the two
  // Byte 1 holds the slot to be written next: 1, since slot 0 was just overwritten.
  EXPECT_EQ(1, ring.Save()[1]);
  // Fields 3 and 4 count only for kind 5.
  v10::tagRECOUT e = event(1, 7), other = e;
  other.field[3][0] = 9;
  EXPECT_EQ(ring.SearchRecOutPos(e), ring.SearchRecOutPos(other));
  // Event 7 was stored once, so after its removal the search finds no other copy.
  ASSERT_TRUE(ring.SearchRecOutRevive(e));
  EXPECT_EQ(-1, ring.SearchRecOutPos(e));
  v10::CRecoverBuf bad;
  bad.Load(Bytes{'x', 9, 1, 1});
  EXPECT_TRUE(bad.Changed());
  // The position 9 in the unmarked data is not kept; the reset ring starts again at slot 0.
  EXPECT_EQ(0, bad.Bytes()[1]);
}

TEST(V10Learn, DependencyTableLearnsAndForgetsTheOldest) {
  v10::CDicKakari k;
  k.Load(Bytes(v10::CDicKakari::kSize, 0));
  const uint8_t p1[6] = {1, 2, 3, 4, 5, 6}, p2[6] = {6, 5, 4, 3, 2, 1};
  uint8_t got[6];
  // Distinct two-byte readings for the numbers used here: key(0) is B1 B1, key(41) is B2 B2 and
  // key(292) is B8 BD.
  auto key = [](int i) { return std::string(1, char(0xB1 + i / 40)) + char(0xB1 + i % 40); };
  ASSERT_TRUE(k.LrnKakariTango("\xB1", 1, p1));
  // The number is part of the key: the same reading under 1 and 0 makes two entries, each with its
  // own six bytes.
  ASSERT_TRUE(k.LrnKakariTango("\xB1", 0, p2));
  ASSERT_TRUE(k.GetKakariTango("\xB1", 1, got));
  EXPECT_EQ(Bytes(p1, p1 + 6), Bytes(got, got + 6));
  ASSERT_TRUE(k.GetKakariTango("\xB1", 0, got));
  EXPECT_EQ(Bytes(p2, p2 + 6), Bytes(got, got + 6));
  EXPECT_FALSE(k.GetKakariTango("\xB1\xB2", 1, got));
  ASSERT_TRUE(k.LrnKakariTango("\xB1", 1, p2));  // learnt again: the new bytes
  // Learning a known key again replaces its bytes, so the count stays at 2.
  EXPECT_EQ(2u, k.Count());
  ASSERT_TRUE(k.GetKakariTango("\xB1", 1, got));
  EXPECT_EQ(Bytes(p2, p2 + 6), Bytes(got, got + 6));

  // A full index drops the oldest entry; a full ring too.
  v10::CDicKakari full;
  full.Load(Bytes(v10::CDicKakari::kSize, 0));
  for (int i = 0; i < 292; ++i) ASSERT_TRUE(full.LrnKakariTango(key(i), 0, p1)) << i;
  EXPECT_EQ(292u, full.Count());
  // The 293rd key takes the place of key(0), the oldest; key(1) must survive, which shows that
  // just one entry is dropped.
  ASSERT_TRUE(full.LrnKakariTango(key(292), 0, p2));
  EXPECT_EQ(292u, full.Count());
  EXPECT_FALSE(full.GetKakariTango(key(0), 0, got));
  EXPECT_TRUE(full.GetKakariTango(key(1), 0, got));
  ASSERT_TRUE(full.GetKakariTango(key(292), 0, got));
  EXPECT_EQ(Bytes(p2, p2 + 6), Bytes(got, got + 6));
  v10::CDicKakari ring;
  ring.Load(Bytes(v10::CDicKakari::kSize, 0));
  const std::string longKey(32, '\xB1');
  for (int i = 0; i < 200; ++i) {
    std::string y = longKey;
    y[31] = char(0xB1 + i % 40);
    y[30] = char(0xB1 + i / 40);
    ASSERT_TRUE(ring.LrnKakariTango(y, 0, p1)) << i;
    // Looked up right after learning, so an entry must also read back correctly once the ring has
    // begun to wrap and drop old ones.
    ASSERT_TRUE(ring.GetKakariTango(y, 0, got)) << i;
  }
  EXPECT_LT(ring.Count(), 200u);  // 40 bytes each: the ring holds fewer
  EXPECT_GT(ring.Count(), 80u);
  // Stored and read back; damaged tables start empty.
  v10::CDicKakari back;
  back.Load(full.Save());
  EXPECT_EQ(292u, back.Count());
  EXPECT_TRUE(back.GetKakariTango(key(100), 0, got));
  Bytes flagged = full.Save(), counted = full.Save(), pointed = full.Save();
  flagged[0] = 1;
  // The index of 292 two-byte entries starts at byte 1, so the count follows at 1 + 2 * 292 = 585,
  // high byte first. Changing 0x0124 to 0x0224 gives 548, more than the index can hold.
  counted[585] = 0x02;  // 292 + 256
  pointed[1] = 0x7F;    // the first index entry past the ring
  for (const Bytes* b : {&flagged, &counted, &pointed}) {
    v10::CDicKakari d;
    d.Load(*b);
    EXPECT_EQ(0u, d.Count());
    EXPECT_FALSE(d.GetKakariTango(key(100), 0, got));
  }
}

TEST(V10Learn, UserDictionaryOpensWithItsTables) {
  qiro_test::TempDir dir;
  v10gen::Word w;
  w.form = std::u16string(1, char16_t(0x4E00));
  v10gen::Options o(true, 4);
  o.kyokiBuf = Bytes(40, 'z');  // not marked: reset
  // Room for two slots, (22 - 2) / 10. With the marker and a position of 1 set below, this table
  // is valid and must load unchanged, unlike the one above.
  o.recoverBuf = Bytes(22, 0);
  o.recoverBuf[0] = 'd';
  o.recoverBuf[1] = 1;
  v10::CDicKakari k;
  k.Load(Bytes(v10::CDicKakari::kSize, 0));
  const uint8_t pos[6] = {9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(k.LrnKakariTango("\xB6", 3, pos));
  // Saved by the class itself, so the file carries a well-formed table with one entry to find
  // after opening.
  o.kakari = k.Save();
  std::vector<v10gen::Entry> es(1);
  es[0].yomi = "A";
  es[0].words = {w};
  const auto bytes = v10gen::Build(es, o);
  const std::string path = dir / "u.dic";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  NSIO_MNG mng;
  v10::CDicFile f(&mng, 0);
  ASSERT_TRUE(f.SetFileName(path.c_str()));
  ASSERT_TRUE(f.DicOpen());
  EXPECT_TRUE(f.KyokiBuf().Changed());
  // The reset clears the contents but keeps the size the table has in the file.
  EXPECT_EQ(40u, f.KyokiBuf().Bytes().size());
  EXPECT_EQ(2u, f.RecoverBuf().SlotCount());
  EXPECT_FALSE(f.RecoverBuf().Changed());
  uint8_t got[6];
  ASSERT_TRUE(f.Kakari().GetKakariTango("\xB6", 3, got));
  EXPECT_EQ(9, got[5]);
}

TEST(V10Learn, DependencyOfAWord) {
  v10::CDicKakari k;
  // Loading no data gives an empty table that can still learn.
  k.Load({});
  char yomi[] = "\xB6\xB7";
  v10::tagTANGO verb{yomi, nullptr, 31, 1};  // conjugation row 1
  // This overload works out the six bytes from the word itself and stores them under its reading
  // with number 0, which is how the lookup below finds them.
  ASSERT_TRUE(k.LrnKakariTango(&verb));
  uint8_t got[6];
  ASSERT_TRUE(k.GetKakariTango(yomi, 0, got));
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0x80, 0x80, 0}), std::vector<uint8_t>(got, got + 6));
  v10::tagTANGO unknown{yomi, nullptr, 42, 1};
  // A word with number 42 is refused instead of being stored with made-up bytes.
  EXPECT_FALSE(k.LrnKakariTango(&unknown));
}

}  // namespace
