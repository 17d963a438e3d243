// Co-occurrence data of the version-10 reader in process: parts, merging and
// the conversion of the older form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/v10records.h"
#include "testhost.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One registered entry: kind A, reading, written form (one UTF-16 unit per
// char here), kind B, value.
Bytes Usr(uint8_t kindA, const std::string& yomi, const std::u16string& form, uint8_t kindB,
          uint8_t value) {
  Bytes b{kindA, uint8_t(yomi.size())};
  b.insert(b.end(), yomi.begin(), yomi.end());
  b.push_back(uint8_t(2 * form.size()));
  for (char16_t c : form) b.insert(b.end(), {uint8_t(c >> 8), uint8_t(c)});
  b.insert(b.end(), {kindB, 0, 0, 0, value});
  return b;
}

// One learned entry: reading, written form, mask (4 or 6 bytes), value.
Bytes Gak(const std::string& yomi, const std::u16string& form, Bytes mask, uint8_t value) {
  Bytes b{uint8_t(yomi.size())};
  b.insert(b.end(), yomi.begin(), yomi.end());
  b.push_back(uint8_t(2 * form.size()));
  for (char16_t c : form) b.insert(b.end(), {uint8_t(c >> 8), uint8_t(c)});
  b.insert(b.end(), mask.begin(), mask.end());
  b.insert(b.end(), {0, 0, 0, value});
  return b;
}

// Data of the two parts (an empty list: the part is absent).
Bytes Data(const std::vector<Bytes>& usr, const std::vector<Bytes>& gak) {
  Bytes d{uint8_t((usr.empty() ? 0 : 0x80) | (gak.empty() ? 0 : 0x40))};
  for (auto* part : {&usr, &gak}) {
    if (part->empty()) continue;
    d.push_back(uint8_t(part->size()));
    for (auto& e : *part) d.insert(d.end(), e.begin(), e.end());
  }
  return d;
}

struct Buf {
  Bytes bytes;
  v10::tagCATGET cat;
  explicit Buf(const Bytes& data, uint32_t cap = 2048) : bytes(cap, 0xEE) {
    std::copy(data.begin(), data.end(), bytes.begin());
    cat = {bytes.data(), cap, 0, uint32_t(data.size())};
  }
  Bytes Get() const { return Bytes(bytes.begin() + cat.off, bytes.begin() + cat.off + cat.len); }
};

const Bytes a = Usr(1, "A", u"x", 2, 1), a9 = Usr(1, "A", u"x", 2, 9), b = Usr(1, "B", u"y", 2, 1),
            ka = Usr(3, "A", u"x", 2, 1);
const Bytes g1 = Gak("C", u"z", {0x10, 0, 0, 0}, 1), g2 = Gak("C", u"z", {0x30, 0, 0, 0}, 2),
            g3 = Gak("C", u"z", {0x02, 0, 0, 0}, 3), gx = Gak("D", u"w", {1, 0, 0, 0x80, 1, 1}, 4);

TEST(V10Kyoki, PartsAreLocatedOrTheDataIsDamaged) {
  const struct {
    const char* what;
    Bytes data;
    bool ok;
    uint32_t usrSize, gakPos, gakSize;
  } cases[] = {
      {"both parts", Data({a, b}, {g1, gx}), true, 1 + 2 * 11, 24, 1 + 13 + 15},
      {"learned only", Data({}, {g1}), true, 0, 1, 14},
      {"empty", {}, true, 0, 1, 0},
      {"a part running past the data", Bytes{0x80, 2, 1, 1, 'A', 2, 0, 'x', 2, 0, 0, 0, 1}, false, 0, 1, 0},
      {"an odd written-form length", Bytes{0x80, 1, 1, 1, 'A', 1, 'x', 2, 0, 0, 0, 1}, false, 0, 1, 0},
      {"4096 bytes", Bytes(4096, 0), false, 0, 1, 0},
  };
  for (auto& c : cases) {
    Buf d(c.data, 8192), e(c.data, 8192);
    uint32_t size = 0, pos = 0;
    EXPECT_EQ(c.ok, v10::UserKyokiLocAdd(&d.cat, v10::kKyokiUsr, &size, &pos)) << c.what;
    EXPECT_EQ(c.usrSize, size) << c.what;
    EXPECT_EQ(1u, pos) << c.what;
    EXPECT_EQ(c.ok, v10::UserKyokiLocAdd(&e.cat, v10::kKyokiGak, &size, &pos)) << c.what;
    EXPECT_EQ(c.gakSize, size) << c.what;
    EXPECT_EQ(c.gakPos, pos) << c.what;
    // Damaged data is dropped: its length becomes 0.
    EXPECT_EQ(c.ok ? c.data.size() : 0u, d.cat.len) << c.what;
  }
}

TEST(V10Kyoki, MergingAddsOnlyWhatIsLacking) {
  const struct {
    const char* what;
    Bytes base, src;
    bool update;
    Bytes want;
  } cases[] = {
      {"a new registered entry", Data({a}, {}), Data({b}, {}), false, Data({a, b}, {})},
      {"an equal one stays", Data({a}, {}), Data({a9}, {}), false, Data({a}, {})},
      {"its value replaced when updating", Data({a, b}, {}), Data({a9}, {}), true, Data({a9, b}, {})},
      {"another kind is another entry", Data({a}, {}), Data({ka}, {}), false, Data({a, ka}, {})},
      {"overlapping masks are one entry", Data({}, {g1}), Data({}, {g2}), false, Data({}, {g1})},
      {"disjoint masks are two", Data({}, {g1}), Data({}, {g3}), false, Data({}, {g1, g3})},
      {"extended masks", Data({}, {gx}), Data({}, {g1}), false, Data({}, {gx, g1})},
      {"a registered part goes before the learned", Data({}, {g1}), Data({a}, {}), false,
       Data({a}, {g1})},
      {"a learned part goes after the registered", Data({a}, {}), Data({b}, {g1}), false,
       Data({a, b}, {g1})},
      {"into nothing", {}, Data({a}, {g1}), false, Data({a}, {g1})},
  };
  for (auto& c : cases) {
    Buf dst({}), src(c.src), base(c.base);
    ASSERT_TRUE(v10::UserKyokiMergeMain(&dst.cat, v10::kKyokiUsr, &src.cat, &base.cat, c.update)) << c.what;
    ASSERT_TRUE(v10::UserKyokiMergeSub(&dst.cat, v10::kKyokiGak, &src.cat, c.update)) << c.what;
    EXPECT_EQ(c.want, dst.Get()) << c.what;
  }
  // Into itself, or past the limits.
  Buf self(Data({a}, {}));
  EXPECT_FALSE(v10::UserKyokiMergeBoth(&self.cat, &self.cat, nullptr));
  std::vector<Bytes> many;
  for (int i = 0; i < 253; ++i) many.push_back(Usr(1, std::string(1, char(i + 1)), u"", 2, 0));
  Buf full(Data(many, {}), 8192), one(Data({b}, {}));
  EXPECT_FALSE(v10::UserKyokiMergeSub(&full.cat, v10::kKyokiUsr, &one.cat, false));
  Buf small(Data({a}, {}), 20), other(Data({b}, {}));
  EXPECT_TRUE(v10::UserKyokiMergeSub(&small.cat, v10::kKyokiUsr, &other.cat, false));  // skipped
  EXPECT_EQ(Data({a}, {}), small.Get());
  // A part picked out alone.
  Buf from(Data({a}, {g1})), to({});
  ASSERT_TRUE(v10::UserKyokiPickupLearn(&to.cat, &from.cat));
  EXPECT_EQ(Data({}, {g1}), to.Get());
}

// An older record: length prefix, flag bytes 0x80 then 0x06, learned then
// registered entries.
Bytes Older(const std::vector<Bytes>& learned, const std::vector<Bytes>& registered) {
  Bytes body{0x80, 0x06, uint8_t(learned.size())};
  for (auto& e : learned) body.insert(body.end(), e.begin(), e.end());
  body.push_back(uint8_t(registered.size()));
  for (auto& e : registered) body.insert(body.end(), e.begin(), e.end());
  Bytes rec{uint8_t(body.size())};  // the total is the value plus one
  rec.insert(rec.end(), body.begin(), body.end());
  return rec;
}

Bytes OldReg(uint8_t no, const std::string& yomi, const std::string& sjis, uint8_t no2) {
  Bytes e{no, uint8_t(yomi.size())};
  e.insert(e.end(), yomi.begin(), yomi.end());
  e.push_back(uint8_t(sjis.size()));
  e.insert(e.end(), sjis.begin(), sjis.end());
  e.insert(e.end(), {no2, 0x01, 0x10, 0x02, 0x24});
  return e;
}

TEST(V10Kyoki, OlderRecordsConvert) {
  qiro::test::ProcessHost();  // the code conversion a host configures
  // Registered entries: numbers 1 -> 1 and 33 -> 14; number 10 drops the entry.
  Bytes learned{1, 'L', 2, 0x82, 0xA0, 0x01, 0x40, 0x02, 0x80, 0, 0, 0, 0};  // 4-byte part of speech
  Bytes rec = Older({learned}, {OldReg(1, "\xB1", "\x88\x9F", 33), OldReg(10, "\xB2", "A", 1)});
  Buf out({});
  ASSERT_TRUE(v10::UserKyoki9to10(&out.cat, rec.data(), uint32_t(rec.size()), v10::kKyokiUsr));
  // Kind A 1, reading, form U+4E9C, kind B 14, attributes 01 30 02 0A.
  EXPECT_EQ((Bytes{0x80, 1, 1, 1, 0xB1, 2, 0x4E, 0x9C, 14, 0x01, 0x30, 0x02, 0x0A}), out.Get());
  Buf both({});
  ASSERT_TRUE(v10::UserKyoki9to10(&both.cat, rec.data(), uint32_t(rec.size()), 0xC0));
  uint32_t size = 0, pos = 0;
  ASSERT_TRUE(v10::UserKyokiLocAdd(&both.cat, v10::kKyokiGak, &size, &pos));
  EXPECT_EQ(1u + 1 + 1 + 1 + 2 + 6 + 4, size);  // an extended mask of 6 bytes

  // A written form of 26 double-byte characters is refused; so is a record
  // whose fields do not end at its length.
  std::string longForm;
  for (int i = 0; i < 26; ++i) longForm += "\x88\x9F";
  Bytes tooLong = Older({}, {OldReg(1, "\xB1", longForm, 1)});
  Buf refused({});
  EXPECT_FALSE(v10::UserKyoki9to10(&refused.cat, tooLong.data(), uint32_t(tooLong.size()), 0x80));
  Bytes cut = rec;
  cut[0] = uint8_t(cut[0] + 1);
  cut.push_back(0);
  EXPECT_FALSE(v10::UserKyoki9to10(&refused.cat, cut.data(), uint32_t(cut.size()), 0x80));

  // The part-of-speech bits and attributes.
  uint8_t mask[6];
  const uint8_t in1[4] = {0x01, 0x40, 0x02, 0x04};
  v10::ConvertBinHinsi9to10(mask, in1);
  EXPECT_EQ((Bytes{0, 0x0C, 0, 0x80, 0x08, 0x80}), Bytes(mask, mask + 6));
  const uint8_t in2[4] = {0x80, 0x01, 0xFF, 0xFF};  // no extension: bytes 2 and 3 unused
  v10::ConvertBinHinsi9to10(mask, in2);
  EXPECT_EQ((Bytes{0, 0, 0x42, 0, 0, 0}), Bytes(mask, mask + 6));
  uint8_t fuka[2];
  const uint8_t f[2] = {7, 0xFC};
  v10::ConvertFuka9to10(fuka, f);
  EXPECT_EQ(7, fuka[0]);
  EXPECT_EQ(0xC0 | 0x30 | 0x08 | 0x04 | 0x02, fuka[1]);
}

}  // namespace
