// Segmentation info and candidate line-ups.
#include <gtest/gtest.h>

#include "records/kgrinf.h"
#include "records/lineup.h"
#include "enginetest.h"

namespace qiro {
namespace {

using qiro_test::Hex;
using qiro_test::ToHex;

TEST(Kugiri, RecordFormKnownAnswers) {
  // L, kind, n, reading, two positions, packed part of speech, tail.
  struct Row {
    const char* bytes;
    uint32_t size;
  } rows[] = {
      {"0a 40 04 b1 b2 b3 b4 01 02 80 02", 11},  // a 4-byte reading without tail: L = 10
      {"0b 40 04 b1 b2 b3 b4 01 02 00 10 ee", 12},  // one byte of tail kept verbatim
      {"06 40 00 00 00 00 00", 7},
      // a 2-byte length: reading of 32 codes and a 90-byte tail
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> in = Hex(r.bytes);
    CKugiriInfo k;
    uint16_t used = 0;
    ASSERT_EQ(k.SetKugiriData(in.data(), used, static_cast<uint32_t>(in.size())), 1) << r.bytes;
    EXPECT_EQ(used, in.size());
    EXPECT_EQ(k.GetSize(), r.size);
    uint8_t out[200];
    uint16_t len = 0;
    ASSERT_EQ(k.GetKugiriData(out, len), 1);
    EXPECT_EQ(ToHex(out, len), r.bytes);
  }
  std::vector<uint8_t> big = {0x80, 0x01, 0x40, 32};  // L = 128
  for (int i = 0; i < 32; ++i) big.push_back(0xB1);
  big.insert(big.end(), {1, 2, 0x10, 0});
  big.resize(130, 0x5A);
  CKugiriInfo k;
  uint16_t used = 0;
  ASSERT_EQ(k.SetKugiriData(big.data(), used, 130), 1);
  EXPECT_EQ(k.GetSize(), 130u);
  uint8_t out[200];
  uint16_t len = 0;
  k.GetKugiriData(out, len);
  EXPECT_EQ(ToHex(out, len), ToHex(big));
}

TEST(Kugiri, InfoRecordAndPackingLoss) {
  tagKGRINF in{};
  in.yomiLen = 3;
  std::memcpy(in.yomi, "\xB1\xB2\xB3", 3);
  in.pos1 = 7;
  in.pos2 = 9;
  in.anl[0] = 0x0F;   // part-1 attribute: not carried by the packed form
  in.anl[12] = 0x40;  // proper noun, class 3
  in.anl[13] = 0x80;
  CKugiriInfo k;
  ASSERT_EQ(k.SetKugiriInfo(&in), 1);
  EXPECT_EQ(k.GetTotalLen(), 9u);
  uint8_t out[64];
  uint16_t len = 0;
  ASSERT_EQ(k.GetKugiriData(out, len), 1);
  EXPECT_EQ(ToHex(out, len), "09 40 03 b1 b2 b3 07 09 02 40");
  CKugiriInfo back;
  uint16_t used = 0;
  ASSERT_EQ(back.SetKugiriData(out, used, len), 1);
  tagKGRINF got{};
  back.GetKugiriInfo(&got);
  EXPECT_EQ(got.yomiLen, 3);
  EXPECT_EQ(got.pos1, 7);
  EXPECT_EQ(got.pos2, 9);
  EXPECT_EQ(got.anl[0], 0);  // lost by packing
  EXPECT_EQ(got.anl[12], 0x40);
  EXPECT_EQ(got.anl[13], 0x80);

  uint8_t autoForm[64];
  uint32_t n = CKugiriInfo::SetAutoKugiriInfo(autoForm, &in);
  EXPECT_EQ(ToHex(autoForm, n), "03 b1 b2 b3 07 09 02 40");
  tagKGRINF a{};
  ASSERT_EQ(CKugiriInfo::GetAutoKugiriInfo(autoForm, &a, n), 1);
  EXPECT_EQ(a.yomiLen, 3);
  EXPECT_EQ(a.anl[12], 0x40);
  EXPECT_EQ(CKugiriInfo::GetAutoKugiriInfo(autoForm, &a, n - 1), 0);

  in.yomiLen = 33;
  qiro_test::ClearError();
  EXPECT_EQ(k.SetKugiriInfo(&in), 0);
}

TEST(Kugiri, BadLengthsAreRefused) {
  const char* bad[] = {
      "05 40 04 b1 b2 b3 b4 01 02 80 02",                // L below n + 6
      "2a 40 28 b1",                                     // reading of 40 codes
      "0a 40 04 b1 b2 b3 b4 01 02 80",                   // cut short
      "80",                                              // prefix cut short
  };
  for (const char* b : bad) {
    std::vector<uint8_t> in = Hex(b);
    CKugiriInfo k;
    uint16_t used = 9;
    qiro_test::ClearError();
    EXPECT_EQ(k.SetKugiriData(in.data(), used, static_cast<uint32_t>(in.size())), 0) << b;
    EXPECT_EQ(qiro_test::Error(), 6u) << b;
    EXPECT_EQ(used, 0);
  }
}

TEST(LineupInfo, InsertRemoveMoveAndStoredForm) {
  CLineupInfo l;
  for (uint16_t i = 0; i < CLineupInfo::kMax; ++i) ASSERT_EQ(l.Add(i), 1);
  EXPECT_EQ(l.Add(600), 0);
  EXPECT_EQ(l.Get(512), 0xFFFF);
  // A full list keeps 512 codes and loses its last.
  ASSERT_EQ(l.Insert(0, 777), 1);
  EXPECT_EQ(l.GetCount(), 512u);
  EXPECT_EQ(l.Get(0), 777);
  EXPECT_EQ(l.Get(511), 510);
  EXPECT_EQ(l.Insert(513, 1), 0);

  CLineupInfo r;
  r.Add(0x8001);
  r.Add(0x0000);
  r.Add(0x0002);
  EXPECT_EQ(r.GetIndex(1), 0u);  // the deleted mark is ignored
  ASSERT_EQ(r.Remove(0), 1);
  EXPECT_EQ(r.GetCount(), 2u);
  EXPECT_EQ(r.Get(0), 0x8000);  // still deleted, now entry 0
  EXPECT_EQ(r.Get(1), 0x0001);
  EXPECT_EQ(r.Remove(5), 0);

  CLineupInfo m;
  for (uint16_t c : {0, 1, 2, 3}) m.Add(c);
  ASSERT_EQ(m.Move(0, 0x8003), 1);
  uint8_t out[16];
  EXPECT_EQ(ToHex(out, m.GetData(out)), "00 04 80 03 00 00 00 01 00 02");
  ASSERT_EQ(m.Move(3, 0), 1);
  EXPECT_EQ(ToHex(out, m.GetData(out)), "00 04 80 03 00 01 00 02 00 00");
  EXPECT_EQ(m.Delete(1), 1);
  EXPECT_EQ(m.Get(1), 0x8001);
  EXPECT_EQ(m.Undelete(0x8001), 1);
  EXPECT_EQ(m.Get(1), 1);

  CLineupInfo s;
  uint32_t used = 0;
  std::vector<uint8_t> in = Hex("00 02 80 05 00 07 ff");
  ASSERT_EQ(s.SetData(in.data(), static_cast<uint32_t>(in.size()), used), 1);
  EXPECT_EQ(used, 6u);
  EXPECT_EQ(s.Get(0), 0x8005);
  std::vector<uint8_t> tooMany = Hex("02 01");
  qiro_test::ClearError();
  EXPECT_EQ(s.SetData(tooMany.data(), 2, used), 0);
  EXPECT_EQ(qiro_test::Error(), 0u);
  std::vector<uint8_t> cut = Hex("00 03 00 01");
  EXPECT_EQ(s.SetData(cut.data(), 4, used), 0);
  EXPECT_EQ(qiro_test::Error(), 6u);
}

std::vector<uint16_t> Codes(const CLineupKohoBase& l) {
  std::vector<uint16_t> v;
  for (uint32_t i = 0; i < l.GetCount(); ++i) v.push_back(l.Get(i));
  return v;
}

TEST(LineupKoho, RunsMoveWholeAndNothingIsLostOrDuplicated) {
  // Codes: A (slot 1), run B = user+slot 2, C (slot 3), run D = slot 1 + slot 2 + user.
  const uint16_t A = 0x0400 | 1, B1 = 0x4000 | 2, B2 = 0x0800 | 2, C = 0x0C00 | 3, D1 = 0x4400 | 4,
                 D2 = 0x4800 | 4, D3 = 5;
  struct Row {
    uint32_t pos;
    uint16_t code;
    std::vector<uint16_t> want;
  } rows[] = {
      {0, B2, {B1, B2, A, C, D1, D2, D3}},              // run moves whole to the front
      {0, D3, {D1, D2, D3, A, B1, B2, C}},
      {0, C, {C, A, B1, B2, D1, D2, D3}},               // single code
      {0, A, {A, B1, B2, C, D1, D2, D3}},               // already there
      {3, A, {B1, B2, C, A, D1, D2, D3}},               // towards the back
      {2, B1, {A, C, B1, B2, D1, D2, D3}},              // a run towards the back
      {6, B1, {A, C, D1, D2, D3, B1, B2}},              // clamped to the end
  };
  for (const Row& r : rows) {
    CLineupKoho l;
    for (uint16_t c : {A, B1, B2, C, D1, D2, D3}) l.Add(c);
    ASSERT_EQ(l.Move(r.pos, r.code), 1);
    EXPECT_EQ(Codes(l), r.want) << r.pos << " " << r.code;
  }
  CLineupKoho l;
  l.Add(A);
  EXPECT_EQ(l.Move(0, C), 0);
}

TEST(LineupKoho, NextIndexLearnTargetAndUserWords) {
  const uint16_t U = 0x4000 | 7, S1 = 0x0400 | 3, S2 = 0x4800 | 4, S3 = 0x0C00 | 5, X = 0x0400 | 9;
  CLineupKohoEx l;
  for (uint16_t c : {U, S1, S2, S3, X}) l.Add(c);
  EXPECT_EQ(l.GetNextIndex(0), 2u);
  EXPECT_EQ(l.GetNextIndex(1), 2u);
  EXPECT_EQ(l.GetNextIndex(2), 4u);
  EXPECT_EQ(l.GetNextIndex(4), 5u);
  EXPECT_EQ(l.GetNextIndex(5), kLineupNone);
  EXPECT_EQ(l.GetLrnTgt(S1), U);   // the user code heading the run
  EXPECT_EQ(l.GetLrnTgt(S3), S2);  // run of system codes: its head
  EXPECT_EQ(l.GetLrnTgt(X), X);

  // A user word joins the run of a system code.
  ASSERT_EQ(l.AddUserTango(0x0008, X), 1);
  EXPECT_EQ(l.Get(4), X | 0x4000);
  EXPECT_EQ(l.Get(5), 0x0008);
  ASSERT_EQ(l.AddUserTango(0x0009, S2), 1);
  EXPECT_EQ(l.Get(3), 0x4009);
  EXPECT_EQ(l.AddUserTango(1, 0x3FF), 0);

  // A twin joins its own word's run, behind the user codes already in it, never
  // the user word that follows the run.
  CLineupKohoEx u;
  for (uint16_t c : {0x0001, 0x0000, 0x0400}) u.Add(c);
  ASSERT_EQ(u.AddUserTango(0x0002, 0x0001), 1);
  ASSERT_EQ(u.AddUserTango(0x0003, 0x0001), 1);
  EXPECT_EQ(Codes(u), (std::vector<uint16_t>{0x4001, 0x4002, 0x0003, 0x0000, 0x0400}));

  // The growable list passes 512 codes; the fixed one drops its last.
  CLineupKohoEx g;
  CLineupKoho f;
  for (uint16_t i = 0; i < 1100; ++i) {
    g.Add(i);
    f.Insert(f.GetCount() < 1024 ? f.GetCount() : 1023, i);
  }
  EXPECT_EQ(g.GetCount(), 1100u);
  EXPECT_EQ(g.GetCapacity(), 1536u);
  EXPECT_EQ(f.GetCount(), 1024u);
  EXPECT_EQ(f.Get(1023), 1099);
  CLineupKohoEx c;
  c.Copy(g);
  EXPECT_EQ(Codes(c), Codes(g));
}

}  // namespace
}  // namespace qiro
