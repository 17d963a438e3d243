// Record contents: codec, size bookkeeping, delete and change, searches.
#include <gtest/gtest.h>

#include <functional>

#include "enginetest.h"
#include "records/reccontents.h"

namespace qiro {
namespace {

using qiro_test::Hex;
using qiro_test::ToHex;

// Entry "X" (one stored unit), number 1, registered.
std::string Plain(char16_t c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "02 %02x %02x 00 01 80 00", c >> 8, c & 0xFF);
  return buf;
}

std::string Encode(const CDicContEdit& r) {
  std::vector<uint8_t> out(70000);
  uint16_t len = 0;
  EXPECT_EQ(r.GetContData(out.data(), len), 1);
  EXPECT_EQ(len, r.GetSize());
  return ToHex(out.data(), len);
}

bool Decode(CDicContEdit& r, const std::string& hex) {
  std::vector<uint8_t> in = Hex(hex);
  uint16_t used = 0;
  if (!r.SetContData(in.data(), used, static_cast<uint32_t>(in.size()))) return false;
  EXPECT_EQ(used, in.size());
  return true;
}

CTangoInfoEdit Entry(const std::string& hex) {
  CTangoInfoEdit e;
  std::vector<uint8_t> in = Hex(hex);
  uint16_t used = 0;
  EXPECT_EQ(e.SetTangoData(in.data(), static_cast<uint16_t>(in.size()), used), 1);
  return e;
}

TEST(Record, CodecKnownAnswers) {
  const std::string rows[] = {
      "00 00",
      "00 01 " + Plain(u'A'),
      "80 01 " + Plain(u'A') + " 11 22 80 02 05",                      // dependency entry
      "40 02 " + Plain(u'A') + " " + Plain(u'B') + " 00 02 80 01 00 00",  // line-up, entry 1 deleted
      "c0 01 " + Plain(u'A') + " 11 22 80 02 05 00 01 00 00",
      // Attribute, reading order, time, field and segmentation data.
      "00 02 04 00 41 00 42 00 01 9d 08 c0 00 00 00 00 00 07 02 12 34 0a 40 04 b1 b2 b3 b4 01 02 80 02 " + Plain(u'C'),
  };
  for (const std::string& r : rows) {
    CDicContEdit c;
    ASSERT_TRUE(Decode(c, r)) << r;
    EXPECT_EQ(Encode(c), r);
    CDicContEdit d;
    d.Copy(c);
    EXPECT_EQ(Encode(d), r);
  }
  // One object decoding every row in turn, both ways round, keeps nothing of the row before.
  CDicContEdit reused;
  for (const std::string& r : rows) {
    ASSERT_TRUE(Decode(reused, r)) << r;
    EXPECT_EQ(Encode(reused), r);
  }
  for (auto r = std::rbegin(rows); r != std::rend(rows); ++r) {
    ASSERT_TRUE(Decode(reused, *r)) << *r;
    EXPECT_EQ(Encode(reused), *r);
  }
  CDicContEdit c;
  ASSERT_TRUE(Decode(c, rows[3]));
  EXPECT_EQ(c.IsDeleted(1), 1);
  EXPECT_EQ(c.IsDeleted(0), 0);
  EXPECT_EQ(c.GetAppInfo(), 0x04);
  ASSERT_TRUE(Decode(c, rows[2]));
  EXPECT_EQ(c.GetAppInfo(), 0x05);
}

TEST(Record, SizeFollowsEveryEdit) {
  CDicContEdit c;
  EXPECT_EQ(Encode(c), "00 00");
  CTangoInfoEdit e = Entry(Plain(u'A'));
  const uint32_t es = e.GetDataSize();
  for (int i = 0; i < 127; ++i) ASSERT_EQ(c.SetTangoInfo(e), 1);
  EXPECT_EQ(c.GetSize(), 2 + 127 * es);
  EXPECT_EQ(Encode(c).substr(0, 5), "00 7f");
  ASSERT_EQ(c.SetTangoInfo(e), 1);  // the 128th: the count takes two bytes
  EXPECT_EQ(c.GetSize(), 3 + 128 * es);
  EXPECT_EQ(Encode(c).substr(0, 8), "00 80 01");

  struct Step {
    const char* what;
    std::function<int()> op;
    int delta;
  };
  tagDICGET g{};
  uint8_t block[7] = {1, 0x80, 0, 0, 0, 2, 0};
  g.kakari = block;
  qiro_test::Word b("\xB1", u"B", 1, 2);
  tagHYOKIMODE m = qiro_test::PlainMode();
  Step steps[] = {
      {"dependency entry", [&] { return c.LrnKakari(&g, 5); }, 5},
      {"again: no growth", [&] { return c.LrnKakari(&g, 6); }, 0},
      {"line-up created", [&] { return c.SetLineupInfo(3, 0); }, 4},
      {"code added", [&] { return c.SetLineupInfo(7, 0); }, 2},
      {"code moved", [&] { return c.SetLineupInfo(3, 0); }, 0},
      {"time added", [&] { return c.SetTimeInfo(0, 9); }, 4},
      {"entry B appended", [&] { return c.SetTangoInfo(Entry(Plain(u'B'))); }, int(es)},
      {"delete B: count back to 128", [&] { return c.DeleteTango(&b.t, m); }, -int(es)},
  };
  for (const Step& s : steps) {
    uint32_t before = c.GetSize();
    ASSERT_EQ(s.op(), 1) << s.what;
    EXPECT_EQ(int(c.GetSize()) - int(before), s.delta) << s.what;
    Encode(c);
  }
  // Deleting the 128th entry, whose code is in the line-up: its size, one
  // count byte and one line-up code.
  CDicContEdit d;
  for (int i = 0; i < 127; ++i) d.SetTangoInfo(e);
  d.SetTangoInfo(Entry(Plain(u'Z')));
  d.SetLineupInfo(127, 0);
  uint32_t before = d.GetSize();
  qiro_test::Word z("\xB1", u"Z", 1, 2);
  ASSERT_EQ(d.DeleteTango(&z.t, m), 1);
  EXPECT_EQ(before - d.GetSize(), es + 1 + 2);
  EXPECT_EQ(Encode(d).substr(0, 5), "40 7f");
}

TEST(Record, DeleteRemovesOnlyTheNamedNumberAndKeepsSizeExact) {
  tagHYOKIMODE m = qiro_test::PlainMode();
  CDicContEdit c;
  // Entry 0 "A" with proper-noun numbers 2 and 3; entry 1 "B"; a line-up that
  // lacks entry 0's code.
  ASSERT_TRUE(Decode(c, "40 02 02 00 41 80 02 c0 80 00 " + Plain(u'B') + " 00 01 00 01"));
  qiro_test::Word a2("\xB1", u"A", 2, 7);
  ASSERT_EQ(c.DeleteTango(&a2.t, m), 1);
  EXPECT_EQ(c.GetCount(), 2u);
  EXPECT_EQ(c.GetTango(0)->Hinsi().GetHinsiCtr(1), 1u);
  EXPECT_EQ(c.GetTango(0)->Hinsi().GetHinsiNo(0, 1), 3u);
  qiro_test::Word a3("\xB1", u"A", 3, 7);
  ASSERT_EQ(c.DeleteTango(&a3.t, m), 1);
  EXPECT_EQ(c.GetCount(), 1u);
  // The line-up had no code for the entry: nothing was removed from it, and
  // entry 1's code is now entry 0's.
  EXPECT_EQ(Encode(c), "40 01 " + Plain(u'B') + " 00 01 00 00");
  qiro_test::ClearError();
  EXPECT_EQ(c.DeleteTango(&a3.t, m), 0);
  EXPECT_EQ(qiro_test::Error(), 10u);
  // Entries added by learning are never deleted here.
  CDicContEdit l;
  ASSERT_TRUE(Decode(l, "00 01 02 00 41 00 01 c0 00"));
  qiro_test::Word any("\xB1", u"A", 0xFFFFFFFFu, 7);
  EXPECT_EQ(l.DeleteTango(&any.t, m), 0);
}

TEST(Record, ChangeWordBranches) {
  tagHYOKIMODE m = qiro_test::PlainMode();
  qiro_test::Word a("\xB1", u"\u6F22", 1, 2), b("\xB1", u"\u5B57", 1, 2), a13("\xB1", u"\u6F22", 13, 2);
  struct Row {
    const char* name;
    std::function<void(CDicContEdit&)> setup;
    const qiro_test::Word* from;
    const qiro_test::Word* to;
    int result;
    uint32_t error;
    std::function<void(const CDicContEdit&)> check;
  };
  auto add = [](CDicContEdit& c, const qiro_test::Word& w) {
    CTangoInfoEdit e;
    ASSERT_EQ(e.SetTangoInfo(&w.t), 1);
    ASSERT_EQ(c.SetTangoInfo(e), 1);
  };
  auto notation = [&](const CDicContEdit& c, uint32_t i) {
    char16_t buf[65];
    uint32_t k = 0;
    c.GetTango(i)->GetHyoki(qiro_test::U(a.yomi), buf, m, k);
    return std::u16string(buf);
  };
  Row rows[] = {
      {"not found", [&](CDicContEdit& c) { add(c, b); }, &a, &b, 0, 10, nullptr},
      {"changed in place", [&](CDicContEdit& c) { add(c, a); }, &a, &b, 1, 0,
       [&](const CDicContEdit& c) {
         ASSERT_EQ(c.GetCount(), 1u);
         EXPECT_EQ(notation(c, 0), b.hyoki);
       }},
      {"number changed in place", [&](CDicContEdit& c) { add(c, a); }, &a, &a13, 1, 0,
       [&](const CDicContEdit& c) { EXPECT_EQ(c.GetTango(0)->Hinsi().GetHinsiNo(0, 1), 13u); }},
      {"new word already registered", [&](CDicContEdit& c) { add(c, a); add(c, b); }, &a, &b, 0, 9, nullptr},
      {"new word deleted in the line-up is revived",
       [&](CDicContEdit& c) {
         add(c, a);
         add(c, b);
         c.SetLineupInfo(0, 0);
         c.SetLineupInfo(1, 1);
         std::vector<uint8_t> img(4096);
         uint16_t n = 0;
         c.GetContData(img.data(), n);
         img[n - 1] |= 0;  // codes: 0, 1
         img[n - 2] |= 0x80;  // entry 1 deleted
         uint16_t used = 0;
         ASSERT_EQ(c.SetContData(img.data(), used, n), 1);
       },
       &a, &b, 1, 0,
       [&](const CDicContEdit& c) {
         ASSERT_EQ(c.GetCount(), 1u);
         EXPECT_EQ(notation(c, 0), b.hyoki);
         EXPECT_EQ(c.IsDeleted(0), 0);
         EXPECT_EQ(c.GetLineup()->GetCount(), 1u);
       }},
      {"same word: only the kind", [&](CDicContEdit& c) { add(c, a); }, &a, nullptr, 1, 0,
       [&](const CDicContEdit& c) { EXPECT_EQ(c.GetTango(0)->GetTangoKind(), 4u); }},
  };
  for (Row& r : rows) {
    CDicContEdit c;
    r.setup(c);
    qiro_test::Word to = r.to ? *r.to : a;
    if (!r.to) to.t.kind = 4;
    qiro_test::ClearError();
    EXPECT_EQ(c.ChangeTango(&r.from->t, &to.t, m, 0), r.result) << r.name;
    if (!r.result) {
      EXPECT_EQ(qiro_test::Error(), r.error) << r.name;
    }
    if (r.check) r.check(c);
    Encode(c);
  }

  // An entry standing for two numbers keeps the other one; the new word is
  // appended and goes to the front of the line-up.
  qiro_test::Word p2("\xB1", u"\u6F22", 2, 2), p2b("\xB1", u"\u5B57", 2, 2);
  CDicContEdit c;
  ASSERT_TRUE(Decode(c, "40 01 04 6f 22 00 00 80 02 c0 80 00 00 01 00 00"));
  ASSERT_EQ(c.ChangeTango(&p2.t, &p2b.t, m, 77), 1);
  ASSERT_EQ(c.GetCount(), 2u);
  EXPECT_EQ(c.GetTango(0)->Hinsi().GetHinsiCtr(1), 1u);
  EXPECT_EQ(c.GetTango(1)->GetTime(), 77u);
  EXPECT_EQ(c.GetLineup()->Get(0), 1);
  Encode(c);
  // Appending while changing stops at 512 entries.
  CDicContEdit full;
  ASSERT_TRUE(Decode(full, "00 01 04 6f 22 00 00 80 02 c0 80 00"));
  CTangoInfoEdit filler = Entry(Plain(u'Q'));
  for (int i = 1; i < 512; ++i) ASSERT_EQ(full.SetTangoInfo(filler), 1);
  qiro_test::ClearError();
  EXPECT_EQ(full.ChangeTango(&p2.t, &p2b.t, m, 0), 0);
  EXPECT_EQ(qiro_test::Error(), 15u);
  EXPECT_EQ(full.GetTango(0)->Hinsi().GetHinsiCtr(1), 2u);  // nothing changed
}

TEST(Record, SearchWordStatusAndBounds) {
  tagHYOKIMODE m = qiro_test::PlainMode();
  CDicContEdit c;
  // "A" as a proper noun (2, 3); "A" as number 46 (beyond 42); "B" learnt kind 1.
  ASSERT_TRUE(Decode(c, "00 03 02 00 41 80 02 c0 80 00 02 00 41 80 f0 02 80 00 " + std::string("02 00 42 00 01 00 00")));
  struct Row {
    std::u16string hyoki;
    uint32_t no, kind;
    int wide;
    int result;
    uint32_t count;
    std::vector<int> set;  // numbers whose flags are set
  } rows[] = {
      {u"A", 3, 2, 0, 0, 1, {3}},
      {u"A", 3, 1, 0, 6, 0, {}},          // kind differs
      {u"A", 9, 2, 0, 3, 0, {}},          // notation matched, number absent
      {u"C", 1, 7, 0, 4, 0, {}},          // nothing
      {u"A", 0xFFFFFFFFu, 7, 0, 0, 2, {2, 3}},       // 46 lies beyond a 42-flag array
      {u"A", 0xFFFFFFFFu, 7, 1, 0, 3, {2, 3, 46}},
      {u"A", 46, 2, 0, 0, 1, {}},         // found, but its flag is outside the array
      {u"B", 0xFFFFFFFFu, 2, 0, 6, 0, {}},
  };
  for (const Row& r : rows) {
    qiro_test::Word w("\xB1", r.hyoki, r.no, r.kind);
    // An exact-size array: a write past it is caught by the sanitizer.
    std::vector<uint8_t> found(r.wide ? 70 : 42, 0);
    uint32_t count = 99;
    int result = -1;
    ASSERT_EQ(c.SearchWord(&w.t, found.data(), &count, r.wide, m, &result), 1);
    EXPECT_EQ(result, r.result) << ToHex(found);
    if (r.result == 0) {
      EXPECT_EQ(count, r.count);
    }
    std::vector<int> set;
    for (size_t i = 0; i < found.size(); ++i)
      if (found[i]) set.push_back(int(i + 1));
    EXPECT_EQ(set, r.set);
  }
}

TEST(Record, CandidateLimitAndDependencyLearning) {
  uint8_t yomi[] = {0xB1, 0xB2, 0};
  CDicContEdit c;
  CTangoInfoEdit e = Entry("02 00 41 00 01 80 00");
  for (int i = 0; i < 299; ++i) c.SetTangoInfo(e);
  EXPECT_EQ(c.CheckKohoMax(yomi), 1);
  c.SetTangoInfo(e);
  EXPECT_EQ(c.CheckKohoMax(yomi), 0);  // 300 entries, whatever their notations
  auto stored = [](int units) {
    std::string s = std::to_string(0);
    char head[8];
    std::snprintf(head, sizeof head, "%02x ", 2 * units);
    s = head;
    for (int i = 0; i < units; ++i) s += "00 41 ";
    return Entry(s + "00 01 80 00");
  };
  CDicContEdit n;
  for (int i = 0; i < 9; ++i) n.SetTangoInfo(stored(64));  // 1152 bytes of notation
  EXPECT_EQ(n.CheckKohoMax(yomi), 1);                       // below 1200 - 4 x 2
  n.SetTangoInfo(stored(20));                               // 1192: no longer below
  EXPECT_EQ(n.CheckKohoMax(yomi), 0);

  // Dependency learning keeps its key; another key finds nothing.
  uint8_t block[7] = {0x11, 0x80, 0, 0, 0, 0x22, 0};
  tagDICGET g{};
  g.kakari = block;
  ASSERT_EQ(c.LrnKakari(&g, 0x35), 1);
  uint8_t out[7] = {};
  tagDICGET q{};
  q.kakari = out;
  q.status = 9;
  EXPECT_EQ(c.GetKakari(&q, 0x36), 1);
  EXPECT_EQ(q.status, 0u);
  EXPECT_EQ(c.GetKakari(&q, 0x135), 1);  // only the low byte counts
  EXPECT_EQ(q.status, 1u);
  EXPECT_EQ(ToHex(out, 7), "11 80 00 00 00 22 00");
}

TEST(Record, OlderContentsAndDamagedImages) {
  // Previous version: a 7-byte dependency entry (A, analysis 13-15, 17-18, key).
  CDicContEdit c;
  std::vector<uint8_t> old = Hex("80 01 " + Plain(u'A') + " 09 00 00 80 40 00 05");
  uint16_t used = 0;
  ASSERT_EQ(c.SetOldContData(old.data(), used, static_cast<uint32_t>(old.size())), 1);
  EXPECT_EQ(used, old.size());
  EXPECT_EQ(Encode(c), "80 01 " + Plain(u'A') + " 09 40 80 02 05");

  std::vector<std::string> bad = {
      "00 d8 04",                           // 600 entries
      "00 81 04",                           // 513 entries
      "00 02 " + Plain(u'A'),               // second entry missing
      "80 01 " + Plain(u'A') + " 11 22",    // dependency entry cut
      "40 01 " + Plain(u'A') + " 00 02 00 00",  // line-up cut
      "00",
  };
  for (const std::string& b : bad) {
    std::vector<uint8_t> in = Hex(b);
    CDicContEdit d;
    qiro_test::ClearError();
    EXPECT_EQ(d.SetContData(in.data(), used, static_cast<uint32_t>(in.size())), 0) << b;
    EXPECT_EQ(qiro_test::Error(), 6u) << b;
    EXPECT_EQ(Encode(d), "00 00");
  }
  std::vector<uint8_t> many = Hex("40 00 02 01");  // a line-up of 513 codes
  qiro_test::ClearError();
  EXPECT_EQ(c.SetContData(many.data(), used, 4), 0);
  EXPECT_EQ(qiro_test::Error(), 0u);

  // The 513th entry is refused.
  CDicContEdit full;
  CTangoInfoEdit e = Entry(Plain(u'A'));
  for (int i = 0; i < 512; ++i) ASSERT_EQ(full.SetTangoInfo(e), 1);
  qiro_test::ClearError();
  EXPECT_EQ(full.SetTangoInfo(e), 0);
  EXPECT_EQ(qiro_test::Error(), 15u);
  EXPECT_EQ(full.InsertTangoInfo(e, 0), 0);
}

}  // namespace
}  // namespace qiro
