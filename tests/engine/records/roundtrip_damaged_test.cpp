// Seeded round trips of random word lists, and damaged record images.
#include <gtest/gtest.h>

#include <random>

#include "enginetest.h"
#include "records/reccontents.h"

namespace qiro {
namespace {

using qiro_test::ToHex;

// Seeded source of test data. The draws happen in call order from one engine, so adding, removing
// or reordering a draw changes all data after it. The standard fixes the output of mt19937 but not
// that of uniform_int_distribution, so another standard library can produce other word lists from
// the same seed.
struct Gen {
  std::mt19937 rng;
  explicit Gen(uint32_t seed) : rng(seed) {}
  // Returns 0 to n - 1. n must be at least 1: with 0 the upper bound wraps to 0xFFFFFFFF, and
  // callers would index with it.
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
  bool Coin() { return Below(2) == 0; }
  // Gives 1 to maxUnits units from 0x4E00 to 0x9DFF, so a text is never empty and holds no zero
  // unit and no surrogate.
  std::u16string Text(uint32_t maxUnits) {
    std::u16string s;
    uint32_t n = 1 + Below(maxUnits);
    for (uint32_t i = 0; i < n; ++i) s += static_cast<char16_t>(0x4E00 + Below(0x5000));
    return s;
  }
  std::vector<uint8_t> Bytes(uint32_t max) {
    std::vector<uint8_t> v(1 + Below(max));
    for (auto& b : v) b = static_cast<uint8_t>(Below(256));
    return v;
  }
};

// Numbers for SetHinsiNo below. 54, which SetTangoInfo refuses in tango_test.cpp, is not among
// them.
const uint32_t kNumbers[] = {1, 2, 3, 9, 13, 14, 21, 23, 31, 35, 39, 44, 46, 55, 59, 66, 68, 70};

// A random entry built through the editing operations.
void RandomEntry(Gen& g, CTangoInfoEdit& e) {
  // Builds the smallest valid image first (notation, part of speech, two flag bytes) and decodes
  // it; the optional parts then go through the editing calls, so these have to keep the size
  // right. The ASSERT leaves only this function, and the caller goes on with the entry as it is.
  CDicHinsi h;
  h.SetHinsiNo(kNumbers[g.Below(sizeof kNumbers / sizeof kNumbers[0])]);
  std::u16string text = g.Text(64);
  // The leading byte counts bytes, not units: at most 2 x 64 = 128, the largest notation the
  // decoder takes. The units follow with the high byte first.
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(2 * text.size())};
  for (char16_t c : text) bytes.insert(bytes.end(), {uint8_t(c >> 8), uint8_t(c)});
  uint8_t dic[14];
  uint32_t n = h.GetHinsiDic(dic, 14);
  bytes.insert(bytes.end(), dic, dic + n);
  bytes.insert(bytes.end(), {0x80, 0});
  uint16_t used = 0;
  ASSERT_EQ(e.SetTangoData(bytes.data(), static_cast<uint16_t>(bytes.size()), used), 1);
  if (g.Coin()) e.SetTimeInfo(g.Below(0xFFFFFFFFu));
  if (g.Coin()) e.SetOkuri(static_cast<uint8_t>(g.Below(256)), static_cast<uint8_t>(g.Below(256)));
  if (g.Coin()) e.SetAutoLrn();
  if (g.Below(4) == 0) {
    // Up to 200 bytes, so both forms of the length occur: one byte up to 127 and two bytes from
    // 128.
    auto b = g.Bytes(200);
    e.SetImi(b.data(), static_cast<uint32_t>(b.size()));
  }
  if (g.Below(4) == 0) {
    auto b = g.Bytes(40);
    e.SetBunya(b.data(), static_cast<uint32_t>(b.size()));
  }
  if (g.Below(3) == 0) {
    tagKGRINF k{};
    k.yomiLen = static_cast<uint8_t>(g.Below(33));
    for (int i = 0; i < k.yomiLen; ++i) k.yomi[i] = static_cast<uint8_t>(0xB1 + g.Below(40));
    k.pos1 = static_cast<uint8_t>(g.Below(256));
    k.anl[13] = 0x80;
    e.SetKugiriInfo(&k);
  }
  for (uint32_t i = g.Below(4); i > 0; --i) {
    tagCMNTPAC p;
    // std::copy below writes no terminator; the zeros after the title and after each line come
    // from this clearing.
    std::memset(&p, 0, sizeof p);
    p.kind = g.Coin() ? 255 : static_cast<uint16_t>(1 + g.Below(10));
    std::u16string t = g.Text(64);
    std::copy(t.begin(), t.end(), p.title);
    for (uint32_t l = g.Below(6); l > 0; --l) {
      std::u16string line = g.Text(64);
      std::copy(line.begin(), line.end(), p.lines[l - 1]);
    }
    // The result is not checked because the random calls need not all be accepted: adding the same
    // comment twice, for instance, is refused with error 9.
    e.SetCmntInfo(&p, g.Coin() ? 0 : e.Hinsi().GetHinsiNo(0, 1));
  }
  if (g.Below(3) == 0) {
    qiro_test::Word key("\xB1", u"K", 1, 1);
    std::string y;
    for (uint32_t i = 1 + g.Below(32); i > 0; --i) y += static_cast<char>(0xB1 + g.Below(40));
    qiro_test::Word partner(y, g.Text(64), 1 + g.Below(70), 1);
    uint8_t kc[3] = {1, 2, 3}, pc[3] = {4, 5, 6};
    e.AppendCat(&key.t, &partner.t, kc, pc);
  }
  if (g.Coin()) e.SetTangoKind(1 + g.Below(4), g.Below(9));
}

TEST(RoundTrip, RandomWordListsEncodeThenDecodeToEqual) {
  Gen g(20240607);
  for (int round = 0; round < 150; ++round) {
    CDicContEdit c;
    // One round in eight takes 120 to 139 entries, to get past 127, where the entry count in the
    // image grows from one byte to two. The others take 0 to 11, so empty records occur as well.
    uint32_t count = g.Below(8) == 0 ? 120 + g.Below(20) : g.Below(12);
    for (uint32_t i = 0; i < count; ++i) {
      CTangoInfoEdit e;
      RandomEntry(g, e);
      // The image length is a uint16_t. Stopping at 60000 leaves room for what is added below: a
      // line-up of at most 139 codes (2 + 2 x 139 = 280 bytes) and 5 bytes of dependency data.
      if (c.GetSize() + e.GetDataSize() + 8 > 60000) break;
      ASSERT_EQ(c.SetTangoInfo(e), 1);
    }
    // The count is tested first because Below(0) is not allowed. Codes can be drawn twice; a
    // repeated code moves to the front and does not take more space.
    if (g.Coin() && c.GetCount())
      for (uint32_t i = g.Below(c.GetCount()) + 1; i > 0; --i) c.SetLineupInfo(static_cast<uint16_t>(g.Below(c.GetCount())), 0);
    if (g.Coin()) {
      uint8_t block[7] = {1, 0x80, 0, 0, 0, 2, 0};
      tagDICGET d{};
      d.kakari = block;
      c.LrnKakari(&d, static_cast<uint8_t>(g.Below(256)));
    }
    // Exactly GetSize() bytes, so a size kept too small by some edit shows up as a write past the
    // buffer. An empty record still takes 2 bytes.
    std::vector<uint8_t> img(c.GetSize());
    uint16_t len = 0;
    ASSERT_EQ(c.GetContData(img.data(), len), 1);
    ASSERT_EQ(len, img.size());
    CDicContEdit d;
    uint16_t used = 0;
    ASSERT_EQ(d.SetContData(img.data(), used, len), 1) << round;
    EXPECT_EQ(used, len);
    ASSERT_EQ(d.GetCount(), c.GetCount());
    // Comparing a few fields per entry names the part that differs; the byte comparison below then
    // covers the whole image.
    for (uint32_t i = 0; i < c.GetCount(); ++i) {
      EXPECT_EQ(d.GetTango(i)->GetStoredHyoki(), c.GetTango(i)->GetStoredHyoki());
      EXPECT_EQ(d.GetTango(i)->Hinsi().GetHinsiNo(0, 0), c.GetTango(i)->Hinsi().GetHinsiNo(0, 0));
      EXPECT_EQ(d.GetTango(i)->GetTime(), c.GetTango(i)->GetTime());
    }
    std::vector<uint8_t> again(d.GetSize());
    ASSERT_EQ(d.GetContData(again.data(), len), 1);
    EXPECT_EQ(again, img) << round;
  }
}

// Damaged images: every decode either refuses (last error 6, or 0 for an
// oversized line-up) or yields contents that encode within their stated size.
TEST(Damaged, MutatedRecordImagesNeverReadOrWriteOutside) {
  // A fixed seed, so the same image and the same damage come back on each run with the same
  // library.
  Gen g(77);
  CDicContEdit c;
  for (int i = 0; i < 6; ++i) {
    CTangoInfoEdit e;
    RandomEntry(g, e);
    c.SetTangoInfo(e);
  }
  // Gives the image a line-up as its last part, so that damage can reach this part too.
  c.SetLineupInfo(1, 0);
  std::vector<uint8_t> img(c.GetSize());
  uint16_t len = 0;
  ASSERT_EQ(c.GetContData(img.data(), len), 1);
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> m = img;
    switch (g.Below(4)) {
      case 0:
        // Cuts to 0 up to size - 1 bytes, so at least one byte is lost, and the image may become
        // empty.
        m.resize(g.Below(static_cast<uint32_t>(m.size())));
        break;
      case 1:
        // Overwrites one to four bytes; a position may be hit twice or get the value it already
        // had, so some images stay undamaged and must still decode.
        for (uint32_t k = 1 + g.Below(4); k > 0; --k) m[g.Below(static_cast<uint32_t>(m.size()))] = static_cast<uint8_t>(g.Below(256));
        break;
      case 2:
        m[g.Below(static_cast<uint32_t>(m.size()))] ^= static_cast<uint8_t>(1u << g.Below(8));
        break;
      default:
        // Aims at the front: the record's flag byte, its entry count and the start of the first
        // entry, where a wrong value affects how all the rest is read.
        m[g.Below(std::min<uint32_t>(8, static_cast<uint32_t>(m.size())))] = 0xFF;
        break;
    }
    // Exactly the mutated bytes: a read past them is caught by the sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[m.size() ? m.size() : 1]);
    std::copy(m.begin(), m.end(), exact.get());
    CDicContEdit d;
    uint16_t used = 0;
    // Cleared for each image, so that the code read after a refusal comes from this decode and not
    // from an earlier one.
    qiro_test::ClearError();
    if (!d.SetContData(exact.get(), used, static_cast<uint32_t>(m.size()))) {
      ++refused;
      uint32_t err = qiro_test::Error();
      EXPECT_TRUE(err == 6u || err == 0u) << err;
      continue;
    }
    // Only an upper bound: damage to a count or flag can make the contents end early and leave
    // bytes unread.
    EXPECT_LE(used, m.size());
    std::vector<uint8_t> out(d.GetSize());
    uint16_t n = 0;
    ASSERT_EQ(d.GetContData(out.data(), n), 1);
    EXPECT_EQ(n, out.size());
  }
  // Keeps the test from passing emptily. About a quarter of the 3000 images, some 750, are cut
  // short, so more than 1000 refusals means that other damage is noticed too.
  EXPECT_GT(refused, 1000);
}

}  // namespace
}  // namespace qiro
