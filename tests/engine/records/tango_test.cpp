// Word entries: codec, notation under okurigana modes, kinds, comparison, merge.
#include <gtest/gtest.h>

#include <functional>

#include "enginetest.h"
#include "records/tangoinfo.h"

namespace qiro {
namespace {

using qiro_test::Hex;
using qiro_test::ToHex;

// Encodes and also checks that the size kept by the edits, the size computed afresh and the bytes
// written agree. Tests therefore call it for this check alone and drop the string.
std::string Encode(const CTangoInfoEdit& e) {
  uint8_t out[4096];
  uint16_t len = 0;
  EXPECT_EQ(e.GetTangoData(out, len), 1);
  EXPECT_EQ(len, e.GetDataSize());
  EXPECT_EQ(len, e.ComputeDataSize());
  return ToHex(out, len);
}

// Returns false when the data is refused. When it is accepted, the decoder must also have used
// every byte, so a row with something left over fails here.
bool Decode(CTangoInfoEdit& e, const std::string& hex) {
  std::vector<uint8_t> in = Hex(hex);
  uint16_t used = 0;
  if (!e.SetTangoData(in.data(), static_cast<uint16_t>(in.size()), used)) return false;
  EXPECT_EQ(used, in.size());
  return true;
}

// 128 is the first length that needs two bytes. It is stored in groups of 7 bits, lowest first,
// with 0x80 marking that more follows: 0x80 0x01 is 0 + 1 x 128.
std::string Blob128() {
  std::string s = "80 01";
  for (int i = 0; i < 128; ++i) s += " 5a";
  return s;
}

TEST(Word, CodecKnownAnswersPerPart) {
  // Each row is the notation code and its units, the part of speech, flag bytes A and B, then the
  // parts the flags announce, from the high bit down. In A, 0x10 is the attribute, 0x08 okurigana,
  // 0x04 time, 0x02 field, 0x01 meaning; in B, 0x08 is segmentation, 0x04 extended category and
  // 0x03 the extra blobs. Example: 9c is 80 + 10 + 08 + 04, so the attribute 08, okurigana eb 9c
  // and time 00 00 01 00 follow.
  const std::string rows[] = {
      "04 6f 22 5b 57 00 01 80 00",                       // stored notation, registered
      "01 00 00 01 00 00",                                // notation from the reading, code 1
      "00 00 01 00 00",                                   // code 0
      "02 00 41 80 02 80 20 00",                          // proper noun class 2, kind 4
      "02 00 41 00 01 9c 00 08 eb 9c 00 00 01 00",        // attribute, okurigana, time
      "02 00 41 00 01 83 00 06 00 00 01 12 34 56 " + Blob128(),  // field and meaning blobs
      "02 00 41 00 01 00 c0 06 40 00 01 00 01 f3 10 80 01 01 02 b1 b2 02 00 41 05 01 02 03 04 05 06",
      "02 00 41 00 01 00 30 04 01 02 03 00 09 01 07 ff 22 04 00 41 00 42",  // system and user comments
      "02 00 41 00 01 00 08 0a 40 04 b1 b2 b3 b4 01 02 80 02",             // segmentation
      "02 00 41 00 01 00 04 09 05 02 b1 b2 02 30 42 80 02",                 // extended category
      "02 00 41 00 01 00 03 02 aa bb 01 cc",                                // extra blobs
  };
  // Encoding must give back the same bytes, and so must a copy: a part that Copy forgot would be
  // missing from the second string.
  for (const std::string& r : rows) {
    CTangoInfoEdit e;
    ASSERT_TRUE(Decode(e, r)) << r;
    EXPECT_EQ(Encode(e), r);
    CTangoInfoEdit c;
    c.Copy(e);
    EXPECT_EQ(Encode(c), r);
  }
}

TEST(Word, BuiltFromAWordTheCodeFollowsTheReading) {
  struct Row {
    std::u16string hyoki;
    uint16_t code;
  } rows[] = {{u"\u3042\u3044", 1}, {u"\u30A2\u30A4", 0}, {u"\u6F22", 2}, {u"\u3042", 2}};
  // The reading is two kana. A notation that is the whole reading in hiragana gets code 1, in
  // katakana code 0, and no units are stored. Otherwise the code is the byte length of the stored
  // notation: the single hiragana in the last row covers only half the reading, so it is stored
  // with code 2.
  for (const Row& r : rows) {
    qiro_test::Word w("\xB1\xB2", r.hyoki, 39, 2);
    CTangoInfoEdit e;
    ASSERT_EQ(e.SetTangoInfo(&w.t), 1);
    EXPECT_EQ(e.GetHyokiCode(), r.code);
    std::string hex = Encode(e);
    if (r.code == 1) {
      EXPECT_EQ(hex.substr(0, 5), "01 00");
    }
    EXPECT_EQ(e.GetTangoKind(), 2u);
    EXPECT_EQ(e.Hinsi().GetHinsiNo(0, 1), 39u);
    char16_t out[65];
    uint32_t okuri = 0;
    tagHYOKIMODE m = qiro_test::PlainMode();
    ASSERT_EQ(e.GetHyoki(qiro_test::U(w.yomi), out, m, okuri), 1);
    EXPECT_EQ(std::u16string(out), r.hyoki);
    // For codes 0 and 1 the size comes from the reading: two kana at 2 bytes each give 4.
    EXPECT_EQ(e.GetHyokiSize(qiro_test::U(w.yomi)), r.code >= 2 ? r.code : 4u);
  }
  // Number 54 is refused, but unlike damaged data this leaves the last error at 0.
  qiro_test::Word bad("\xB1", u"x", 54, 1);
  CTangoInfoEdit e;
  qiro_test::ClearError();
  EXPECT_EQ(e.SetTangoInfo(&bad.t), 0);
  EXPECT_EQ(qiro_test::Error(), 0u);
}

TEST(Word, NotationUnderOkuriganaModes) {
  CTangoInfoEdit e;
  // "ABCD"; okurigana byte 0xeb: variant 0 drops position 3, variant 1 drops
  // positions 3 and 1. Order byte 0x9c: fields 2, 1, 3.
  ASSERT_TRUE(Decode(e, "08 00 41 00 42 00 43 00 44 00 01 08 00 eb 9c"));
  struct Row {
    uint32_t mode;
    uint32_t index;
    uint32_t okuriIn;
    int result;
    std::u16string out;
    uint32_t okuriOut;
  } rows[] = {
      {0, 0, 0, 1, u"ABC", 0},          {1, 0, 0, 1, u"AC", 0},           {2, 0, 0, 1, u"ABCD", 0},
      {3, 0, 0, 1, u"AC", 0x8000},      {3, 1, 0, 1, u"ABC", 0x4000},     {3, 2, 0, 1, u"ABCD", 0xC000},
      {3, 3, 0, 0, u"", 0},             {3, 3, 0x4000, 1, u"ABC", 0x4000},
  };
  // Modes 0 to 2 pick variant 0, variant 1 or the full notation directly. Mode 3 takes the order
  // field at okuriIndex, where 1, 2 and 3 stand for the same three choices, and returns it in the
  // top two bits of okuri: index 0 reads field 2, giving "AC" and 2 << 14 = 0x8000. Index 3 reads
  // 0 and fails, unless okuri already holds a choice on entry, which then wins over the index.
  for (const Row& r : rows) {
    tagHYOKIMODE m = qiro_test::PlainMode(r.mode);
    e.okuriIndex = r.index;
    char16_t out[65] = {};
    uint32_t okuri = r.okuriIn;
    EXPECT_EQ(e.GetHyoki(nullptr, out, m, okuri), r.result) << r.mode << "/" << r.index;
    if (r.result) {
      EXPECT_EQ(std::u16string(out), r.out) << r.mode << "/" << r.index;
    }
    EXPECT_EQ(okuri, r.okuriOut) << r.mode << "/" << r.index;
  }
  // An order field of 0 gives no notation.
  CTangoInfoEdit z;
  ASSERT_TRUE(Decode(z, "04 00 41 00 42 00 01 08 00 80 00"));
  tagHYOKIMODE m3 = qiro_test::PlainMode(3);
  char16_t out[65];
  uint32_t okuri = 0;
  EXPECT_EQ(z.GetHyoki(nullptr, out, m3, okuri), 0);
  // Okurigana positions beyond the notation drop nothing.
  CTangoInfoEdit far;
  ASSERT_TRUE(Decode(far, "04 00 41 00 42 00 01 08 00 87 40"));
  tagHYOKIMODE m0 = qiro_test::PlainMode(0);
  ASSERT_EQ(far.GetHyoki(nullptr, out, m0, okuri), 1);
  EXPECT_EQ(std::u16string(out), u"AB");

  // Reordering the okurigana fields.
  e.SetOkuriNarabi(1);  // stands in the second field: the first two swap
  // The order byte is the entry's last byte, so the last two hex digits show it. 0x9c holds the
  // fields 2, 1, 3, 0; after the swap 1, 2, 3, 0 is 01 10 11 00, or 0x6c.
  EXPECT_EQ(Encode(e).substr(Encode(e).size() - 2), "6c");
  e.SetOkuriNarabi(3);  // stands in the third: it moves to the front
  // From 1, 2, 3, 0 the 3 goes to the front and the others keep their order: 3, 1, 2, 0 is 11 01
  // 10 00, or 0xd8.
  EXPECT_EQ(Encode(e).substr(Encode(e).size() - 2), "d8");
}

TEST(Word, WidthUnificationAppliesToMarkedEntriesOfTheKinds) {
  CTangoInfoEdit e;
  ASSERT_TRUE(Decode(e, "02 00 41 00 01 90 00 08"));  // "A", attribute bit 3: subject to unification
  CTangoInfoEdit plain;
  ASSERT_TRUE(Decode(plain, "02 00 41 00 01 80 00"));
  tagHYOKIMODE m = qiro_test::PlainMode();
  m.unify = 1;
  m.unifySwitches = 0x04;  // letters to full width
  m.unifyKindMask = 2;
  char16_t out[65];
  uint32_t okuri = 0;
  ASSERT_EQ(e.GetHyoki(nullptr, out, m, okuri), 1);
  EXPECT_EQ(std::u16string(out), u"\uFF21");
  ASSERT_EQ(plain.GetHyoki(nullptr, out, m, okuri), 1);
  EXPECT_EQ(std::u16string(out), u"A");  // no attribute bit: untouched
  m.unifyKindMask = 1;
  ASSERT_EQ(e.GetHyoki(nullptr, out, m, okuri), 1);
  EXPECT_EQ(std::u16string(out), u"A");  // kind 2 is not in the mask
  m.unifyKindMask = 2;
  // GetHyoki gave a full-width letter for one entry and "A" for the other, yet they compare equal.
  // Comparing two GetHyoki results is therefore no substitute for Compare.
  EXPECT_EQ(e.Compare(nullptr, plain, m, 0), 0);  // equal after unification
  CTangoInfoEdit full;
  ASSERT_TRUE(Decode(full, "02 ff 21 00 01 80 00"));
  EXPECT_EQ(e.Compare(nullptr, full, m, 0), 0);
  // With unification off, the half-width and full-width letters are different notations again.
  m.unify = 0;
  EXPECT_EQ(e.Compare(nullptr, full, m, 0), -1);
}

TEST(Word, KindsAndAppInfo) {
  struct KindRow {
    const char* op;
    uint32_t arg, arg2;
    uint8_t flagA;
    uint32_t kind, autoKind;
  } kinds[] = {
      {"set", 1, 3, 0x00, 1, 0}, {"set", 2, 3, 0x80, 2, 0}, {"set", 4, 3, 0xA0, 4, 3},
      {"chg", 1, 0, 0x20, 1, 0}, {"chg", 2, 0, 0x80, 2, 0}, {"chg", 4 | (6u << 16), 0, 0xA0, 4, 6},
      {"lrn", 2, 0, 0x80, 2, 0}, {"lrn", 4, 0, 0xE0 & ~0x40, 4, 0},
  };
  // Each row starts from the same entry with flag A = 0xe0. Only kind 4 carries an automatic kind:
  // "set" takes it from the second argument, "chg" from the upper 16 bits of the first, so 4 | (6
  // << 16) gives 6. With kinds 1 and 2 it reads 0, even when "set" is given 3.
  for (const KindRow& r : kinds) {
    CTangoInfoEdit e;
    ASSERT_TRUE(Decode(e, "02 00 41 00 01 e0 00"));  // registered kind 4, added by learning
    std::string op = r.op;
    if (op == "set") e.SetTangoKind(r.arg, r.arg2);
    if (op == "chg") e.ChgTangoKind(r.arg);
    if (op == "lrn") e.SetLrnToAppend(r.arg);
    // 0x40 marks an entry added by learning. "set" and "chg" leave it in place, so kind 4 gives
    // 0xA0 | 0x40 = 0xE0; "lrn" clears it.
    uint8_t want = r.flagA | (op == "lrn" ? 0 : 0x40);
    if (op == "chg" && r.arg == 1) want = 0x60;
    EXPECT_EQ(e.GetFlagA() & 0xE0, want) << op << r.arg;
    EXPECT_EQ(e.GetTangoKind(), r.kind) << op << r.arg;
    EXPECT_EQ(e.Hinsi().GetAutoKind(), r.autoKind) << op << r.arg;
    Encode(e);
  }
  struct AppRow {
    const char* data;
    uint8_t app;
  } apps[] = {
      {"02 00 41 00 01 00 00", 0x00},
      {"02 00 41 00 01 80 00", 0x04},
      {"02 00 41 00 01 02 00 01 00", 0x60},
      {"02 00 41 00 01 82 00 01 00", 0x64},
      {"02 00 41 00 01 01 00 02 12 34", 0x10},
      {"02 00 41 00 01 00 30 04 01 02 03 00 04 01 02 03 00", 0x82},
      {"02 00 41 00 01 00 08 0a 40 04 b1 b2 b3 b4 01 02 80 02", 0x18},
      {"02 00 41 00 01 00 c0 06 40 00 01 00 01 f3 10 80 01 01 02 b1 b2 02 00 41 05 01 02 03 04 05 06", 0x18},
  };
  // The bits of the parts are combined: a field blob gives 0x60 and flag 0x80 gives 0x04, so the
  // entry with both gives 0x64.
  for (const AppRow& r : apps) {
    CTangoInfoEdit e;
    ASSERT_TRUE(Decode(e, r.data));
    EXPECT_EQ(e.GetAppInfo(), r.app) << r.data;
  }
}

TEST(Word, SameWordAndInclusion) {
  tagHYOKIMODE m = qiro_test::PlainMode();
  auto entry = [](const char* hex) {
    auto e = std::make_unique<CTangoInfoEdit>();
    std::vector<uint8_t> in = Hex(hex);
    uint16_t used = 0;
    // EXPECT, because an ASSERT cannot be used in a lambda that returns a value.
    EXPECT_EQ(e->SetTangoData(in.data(), static_cast<uint16_t>(in.size()), used), 1);
    return e;
  };
  auto a = entry("02 00 41 00 01 80 00");        // "A", number 1
  auto b = entry("02 00 41 00 01 00 00");        // same word, other kind
  auto c = entry("02 00 42 00 01 80 00");        // other notation
  auto d = entry("02 00 41 80 02 c0 80 00");     // "A", proper noun classes 2 and 3
  auto e = entry("02 00 41 80 02 80 80 00");     // "A", class 2 only
  auto o = entry("02 00 41 00 01 88 00 00 40");  // "A" with an okurigana pair
  // Compare returns 0 for the same word, -1 for different words and 1 when the numbers of one
  // entry include those of the other, whichever side is larger. Inclusion is reported only with 1
  // as the last argument; with 0 the same pair gives -1. The reading may be null here because
  // these entries store their notation.
  EXPECT_EQ(a->Compare(nullptr, *b, m, 1), 0);
  EXPECT_EQ(a->Compare(nullptr, *c, m, 1), -1);
  EXPECT_EQ(d->Compare(nullptr, *e, m, 1), 1);
  EXPECT_EQ(e->Compare(nullptr, *d, m, 1), 1);
  EXPECT_EQ(d->Compare(nullptr, *e, m, 0), -1);
  EXPECT_EQ(a->Compare(nullptr, *o, m, 0), -1);  // okurigana presence differs
  EXPECT_EQ(o->Compare(nullptr, *a, m, 1), 0);   // both notations give "A"

  qiro_test::Word w("\xB1", u"A", 3, 2);
  int same = -1;
  // The return value says whether notation and number match; the kind shows only in same. So a
  // word with number 3 and kind 2 gives 1 and 1, and with kind 1 it gives 1 and 0.
  EXPECT_EQ(d->IsSameTango(&w.t, m, 1, &same), 1);
  EXPECT_EQ(same, 1);
  w.t.kind = 1;
  EXPECT_EQ(d->IsSameTango(&w.t, m, 1, &same), 1);
  EXPECT_EQ(same, 0);
  d->SetDelHinsi(3);
  // Number 3 is gone from the entry, so the word matches only when the third argument is 0, which
  // leaves the number out, or when the number is 0xFFFFFFFF, which stands for any number. The
  // notation must match in either case, as the last check shows.
  EXPECT_EQ(d->IsSameTango(&w.t, m, 1, nullptr), 0);
  EXPECT_EQ(d->IsSameTango(&w.t, m, 0, nullptr), 1);
  w.t.hinsiNo = 0xFFFFFFFFu;
  EXPECT_EQ(d->IsSameTango(&w.t, m, 1, nullptr), 1);
  qiro_test::Word other("\xB1", u"B", 0xFFFFFFFFu, 7);
  EXPECT_EQ(d->IsSameTango(&other.t, m, 1, nullptr), 0);
}

TEST(Word, EditsKeepTheDataSizeAndMergeTakesParts) {
  CTangoInfoEdit e;
  ASSERT_TRUE(Decode(e, "02 00 41 80 02 c0 80 00"));
  tagKGRINF k{};
  k.yomiLen = 2;
  k.yomi[0] = 0xB1;
  k.yomi[1] = 0xB2;
  tagCMNTPAC pac;
  std::memset(&pac, 0, sizeof pac);
  pac.kind = 255;
  pac.title[0] = u'T';
  // The order matters, as all edits work on one entry: the comment for number 2 has to be set
  // before it is deleted, and the segmentation and the comment for number 3 have to exist for
  // ChgHinsiNo(2) to drop them. Number 3 is already removed when its comment is set, and the call
  // still succeeds.
  std::vector<std::function<int()>> edits = {
      [&] { return e.SetTimeInfo(0x01020304); },   [&] { return e.SetAutoLrn(); },
      [&] { return e.SetKugiriInfo(&k); },         [&] { return e.SetCmntInfo(&pac, 2); },
      [&] { return e.SetDelHinsi(3); },            [&] { return e.ChgTangoKind(4 | (2u << 16)); },
      [&] { return e.DeleteCmntInfo(&pac, 2); },   [&] { return e.SetCmntInfo(&pac, 3); },
      [&] { return e.ChgHinsiNo(2); },             [&] { return e.SetVisible(); },
  };
  // After each edit, Encode compares the kept size with a fresh count, and the second round trip
  // shows that the edit left data the decoder accepts and reproduces. The index names the failing
  // edit.
  for (size_t i = 0; i < edits.size(); ++i) {
    EXPECT_EQ(edits[i](), 1) << i;
    std::string hex = Encode(e);
    CTangoInfoEdit back;
    ASSERT_TRUE(Decode(back, hex)) << i;
    EXPECT_EQ(Encode(back), hex) << i;
  }
  // ChgHinsiNo dropped the segmentation and the comment of the other number.
  EXPECT_EQ(e.GetFlagB() & 0x18, 0);
  qiro_test::ClearError();
  // The first call adds the comment; the identical second one is refused with error 9 instead of
  // storing it twice.
  EXPECT_EQ(e.SetCmntInfo(&pac, 0), 1);
  EXPECT_EQ(e.SetCmntInfo(&pac, 0), 0);
  EXPECT_EQ(qiro_test::Error(), 9u);

  // Merge: an invisible entry becomes visible, parts it lacks are taken.
  CTangoInfoEdit inv, vis;
  ASSERT_TRUE(Decode(inv, "02 00 41 08 01 00 10 00 80 00"));
  ASSERT_TRUE(Decode(vis, "02 00 41 00 01 88 08 eb 9c 0a 40 04 b1 b2 b3 b4 01 02 80 02"));
  ASSERT_TRUE(inv.Hinsi().IsInvisible());
  ASSERT_EQ(inv.Merge(vis, 0, 0), 1);
  EXPECT_FALSE(inv.Hinsi().IsInvisible());
  EXPECT_EQ(Encode(inv), "02 00 41 00 01 88 08 eb 9c 0a 40 04 b1 b2 b3 b4 01 02 80 02");
  CTangoInfoEdit main;
  ASSERT_TRUE(Decode(main, "02 00 41 00 01 80 00"));
  // Okurigana is taken but segmentation is not, so flag B stays 00 and the entry ends after eb 9c.
  ASSERT_EQ(main.Merge(vis, 0, 1), 1);  // the main dictionary's entry skips segmentation
  EXPECT_EQ(Encode(main), "02 00 41 00 01 88 00 eb 9c");
  // Merging into an entry without contents gives a full copy, segmentation included.
  CTangoInfoEdit empty;
  ASSERT_EQ(empty.Merge(vis, 0, 0), 1);
  EXPECT_EQ(Encode(empty), Encode(vis));

  CTangoInfoEdit app;
  // The new entry keeps the notation, part of speech and okurigana and leaves out the
  // segmentation. Flag A goes from 88 to c8 because the learning bit 0x40 is added.
  ASSERT_EQ(app.MakeAppendTango(vis), 1);
  EXPECT_EQ(Encode(app), "02 00 41 00 01 c8 00 eb 9c");
}

TEST(Word, GetInfoFillsTheWordRecord) {
  CTangoInfoEdit e;
  // Flag A is 9d, so after the two flag bytes come the attribute c0, okurigana 00 00, time 00 00
  // 00 07 and the meaning 02 12 34; flag B is 08, so a segmentation part of 0a = 10 bytes ends the
  // entry. The checks below find these values again, such as c0 >> 6 = 3 in anl[4].
  ASSERT_TRUE(Decode(e, "04 00 41 00 42 00 01 9d 08 c0 00 00 00 00 00 07 02 12 34 0a 40 04 b1 b2 b3 b4 01 02 80 02"));
  char16_t buf[65];
  uint8_t anl[19];
  uint8_t yomi[] = {0xB1, 0};
  tagDICGET g{};
  g.yomi = yomi;
  g.hyoki = buf;
  g.anl = anl;
  tagHYOKIMODE m = qiro_test::PlainMode();
  ASSERT_EQ(e.GetInfo(&g, m), 1);
  EXPECT_EQ(std::u16string(buf), u"AB");
  EXPECT_EQ(g.hyokiLen, 2u);
  EXPECT_EQ(g.time, 7u);
  EXPECT_EQ(anl[4], 0x03);  // attribute bits 7-6
  EXPECT_EQ(anl[7], 0x40);  // segmentation present
  EXPECT_EQ(anl[13], 0x80);
  uint8_t imi[3];
  tagIMIGET ig{imi, 3, nullptr, 0};
  ASSERT_EQ(e.GetInfo(&ig, nullptr), 1);
  EXPECT_EQ(ig.imiLen, 2u);  // cut to an even size
  EXPECT_EQ(ToHex(imi, 2), "12 34");
}

TEST(Word, DamagedWordDataIsRefused) {
  const char* bad[] = {
      "ff 00",                       // notation code 255
      "03 00 41 00",                 // odd notation code
      "82 00",                       // 65 units
      "01 05 00 01 00 00",           // code 1 without its zero byte
      "02 00 41 fe 01",              // part of speech announces 14 bytes
      "02 00 41 00 01 04 00 00 00",  // time cut short
      "02 00 41 00 01 01 00 05 01",  // meaning blob runs past the data
      "02 00 41 00 01 00 10 05 01 03 03 00 ee",  // comment area inconsistent
      "02 00 41 00 01 00 08 05 40 04 b1",        // segmentation shorter than its reading
  };
  // A refusal must set error 6 and leave the entry empty, with size 0, so that no half-decoded
  // parts remain for a later encode.
  for (const char* b : bad) {
    std::vector<uint8_t> in = Hex(b);
    CTangoInfoEdit e;
    uint16_t used = 0;
    qiro_test::ClearError();
    EXPECT_EQ(e.SetTangoData(in.data(), static_cast<uint16_t>(in.size()), used), 0) << b;
    EXPECT_EQ(qiro_test::Error(), 6u) << b;
    EXPECT_EQ(e.GetDataSize(), 0) << b;
  }
  // A rich entry cut at every length is refused.
  std::vector<uint8_t> rich = Hex("02 00 41 00 01 9f bf 08 eb 9c 00 00 00 01 02 00 01 02 12 34 06 40 00 01 00 01 f3 "
                                  "04 01 02 03 00 04 01 02 03 00 0a 40 04 b1 b2 b3 b4 01 02 80 02 "
                                  "09 05 02 b1 b2 02 30 42 80 02 01 aa 01 bb");
  CTangoInfoEdit full;
  uint16_t used = 0;
  // The uncut data has to decode first, or the refusals below would prove nothing. Flags 9f and bf
  // announce every optional part except the one for 0x40 in flag B.
  ASSERT_EQ(full.SetTangoData(rich.data(), static_cast<uint16_t>(rich.size()), used), 1);
  EXPECT_EQ(used, rich.size());
  // The flags near the front announce parts right up to the last byte, so no shorter length is a
  // complete entry. Length 0 is included, where data() may be null and nothing may be read.
  for (size_t n = 0; n < rich.size(); ++n) {
    std::vector<uint8_t> cut(rich.begin(), rich.begin() + n);  // exact-size buffer for the sanitizer
    CTangoInfoEdit e;
    EXPECT_EQ(e.SetTangoData(cut.data(), static_cast<uint16_t>(n), used), 0) << n;
  }
}

}  // namespace
}  // namespace qiro
