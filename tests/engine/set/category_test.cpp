// Category learning through a set, in its two forms, the learnt-pair check,
// the leading part of speech of a reading, and the words a candidate's
// segmentation info or extended category points to.
#include <cstring>

#include "sets_fixture.h"
#include "storage/dicbytes.h"

namespace sets_test {
namespace {

const std::string kR = "\xB1\xB2";      // system: w1, w2; user: w9 learnt, w1 unlearnt
const std::string kS = "\xB3\xB4";      // system: w3
const std::string kK = "\xB5\xB6\xB7";  // user: words with segmentation info or an extended category
const std::string kNone = "\xB8\xB9";   // held by nobody
const std::u16string w1 = u"一", w2 = u"二", w3 = u"三", w9 = u"九";

class CategoryTest : public SetsTest {
 protected:
  void SetUp() override {
    System("a.dic", {{kR, {w1, w2}}, {kS, {w3}}});
    User("u.dic", {{kR, w9}, {kR, w1, false}});
    CDicHinsi h;
    ASSERT_EQ(1, h.SetHinsiNo(1));
    ASSERT_EQ(1, h.GetHinsiAnl(anl_, 0));
  }
  std::unique_ptr<CDicSet> OpenSet() {
    auto set = MakeSet({"a.dic"}, "u.dic");
    EXPECT_EQ(1, set->LrnStart(nullptr));
    EXPECT_EQ(1, set->OpenForLearning());
    return set;
  }
  tagTANGO Word(const std::string& yomi, const std::u16string& hyoki) {
    yomi_.push_back(std::make_unique<std::string>(yomi));
    hyoki_.push_back(std::make_unique<std::u16string>(hyoki));
    return tagTANGO{Y(*yomi_.back()), hyoki_.back()->data(), 1, 1};
  }
  // The entry of a written form in the user dictionary's record of a reading, as the file holds it.
  bool UserEntry(const std::string& yomi, const std::u16string& hyoki, CTangoInfoEdit& out) {
    UserReader u(*this, "u.dic", yomi);
    for (uint32_t i = 0; u.rec && i < u.rec->Cont().GetCount(); ++i) {
      const CTangoInfoEdit* e = u.rec->Cont().GetTango(i);
      if (e && e->GetStoredHyoki() == hyoki) return out.Copy(*e) == 1;
    }
    return false;
  }
  uint32_t UserCount(const std::string& yomi) {
    UserReader u(*this, "u.dic", yomi);
    return u.rec ? u.rec->Cont().GetCount() : 0;
  }
  // The lead byte of the first learnt-category entry of an entry; 0 without one.
  static uint8_t LrnLead(const CTangoInfoEdit& e) {
    const std::vector<uint8_t>& u = e.Cat().User();
    return u.size() > 2 && u[0] == 0x40 ? u[2] : 0;
  }
  // Whether the entry holds a learnt category for partner with these six bytes.
  bool Holds(const CTangoInfoEdit& e, const std::string& yomi, const std::u16string& hyoki, const uint8_t* six) {
    std::string r = yomi;
    std::u16string h = hyoki;
    return e.IsSameLrnCatExist(Y(r), h.data(), anl_, six) == 1;
  }
  // A learning-target area: the learning word with its candidate field, and a partner in the second element.
  void Area(tagGAKTGT* area, tagGAKINF* items, uint16_t field, const std::string& yomi, const std::u16string& hyoki,
            const uint8_t* cats) {
    std::memset(area, 0, 2 * sizeof(tagGAKTGT));
    std::memset(items, 0, 2 * sizeof(tagGAKINF));
    uint8_t* b = reinterpret_cast<uint8_t*>(area);
    std::memcpy(b + 224, &field, 2);
    const uint32_t end = uint32_t(yomi.size()) + 5, start = 5;
    std::memcpy(b + 228, &end, 4);
    std::memcpy(b + 232, &start, 4);
    std::memcpy(b + 236, yomi.data(), yomi.size());
    std::memcpy(b + 298, hyoki.data(), 2 * hyoki.size());
    std::memcpy(b + 428, anl_, 19);
    area[1].yomiEnd = uint32_t(kS.size());
    std::memcpy(area[1].yomi, kS.data(), kS.size());
    std::memcpy(area[1].hyoki, w3.data(), 2 * w3.size());
    std::memcpy(area[1].anl, anl_, 19);
    items[1].valid = 1;
    items[1].cat1 = uint32_t(cats[0]) << 24 | uint32_t(cats[1]) << 16 | uint32_t(cats[2]) << 8;
    items[1].cat2 = uint32_t(cats[3]) << 24 | uint32_t(cats[4]) << 16 | uint32_t(cats[5]) << 8;
  }
  // A user word of reading kK, written as hyoki, with segmentation info or an
  // extended category (reading, written form, kind byte).
  void UserWordWith(const std::u16string& hyoki, const tagKGRINF* seg, const std::string& extYomi = "",
                    const std::u16string& extHyoki = u"") {
    auto u = OpenUser("u.dic");
    tagHYOKIMODE hm{};
    tagTANGO t = Word(kK, hyoki);
    if (seg) {
      ASSERT_EQ(1, u->AppendWord(&t, hm, seg, 1));
    } else {
      // The entry's bytes with an extended category added behind its flag bytes.
      CTangoInfoEdit e;
      ASSERT_EQ(1, e.SetTangoInfo(&t));
      uint8_t buf[1024] = {};
      uint16_t len = 0;
      ASSERT_EQ(1, e.GetTangoData(buf, len));
      const uint32_t flagB = 1 + e.GetHyokiCode() + e.Hinsi().GetLen() + 1;
      ASSERT_EQ(0, buf[flagB] & 0x04);
      buf[flagB] |= 0x04;
      uint8_t packed[2] = {};
      CDicHinsi h;
      ASSERT_EQ(1, h.SetHinsiNo(1));
      ASSERT_EQ(1, h.GetHinsiKgr(packed));
      std::vector<uint8_t> ext = {0x21, uint8_t(extYomi.size())};
      ext.insert(ext.end(), extYomi.begin(), extYomi.end());
      ext.push_back(uint8_t(2 * extHyoki.size()));
      for (char16_t c : extHyoki) ext.insert(ext.end(), {uint8_t(c >> 8), uint8_t(c)});
      ext.insert(ext.end(), packed, packed + 2);
      buf[len++] = uint8_t(ext.size());
      std::memcpy(buf + len, ext.data(), ext.size());
      len = uint16_t(len + ext.size());
      CTangoInfoEdit withExt;
      uint16_t used = 0;
      ASSERT_EQ(1, withExt.SetTangoData(buf, len, used));
      ASSERT_EQ(len, used);
      ASSERT_EQ(1, u->AppendWord(Y(*yomi_.back()), withExt, hm, 0));
    }
    ASSERT_EQ(1, u->DicClose());
  }
  uint32_t CodeOf(CDicSet& set, const std::string& yomi, const std::u16string& hyoki) {
    return sets_test::CodeOf(set, prop_, yomi, hyoki);
  }

  static std::string Name(const std::u16string& h) {
    std::string out;
    for (char16_t c : h) out += std::to_string(int(c)) + " ";
    return out;
  }

  uint8_t anl_[19] = {};
  CDicProperty prop_;
  std::vector<std::unique_ptr<std::string>> yomi_;
  std::vector<std::unique_ptr<std::u16string>> hyoki_;
};

TEST_F(CategoryTest, AreaFormLearnsOnTheHeadOfTheRun) {
  const uint8_t cats[6] = {0x12, 0x34, 0x56, 0x01, 0x02, 0x03};
  const uint16_t sysW1 = 1 << 10, sysW2 = (1 << 10) | 1;
  const struct {
    uint16_t field;
    std::u16string hyoki;  // the word whose user entry learns
    uint32_t userCount;    // user entries of the reading afterwards
  } cases[] = {
      {sysW2, w2, 3},                // a system word is copied in
      {uint16_t(sysW1 | 0x4000), w1, 2},  // a user entry heads w1's run: it learns, no copy
      {0xFFFF, w9, 2},               // a user word (its code from the walk)
  };
  for (const auto& c : cases) {
    User("u.dic", {{kR, w9}, {kR, w1, false}});
    auto set = OpenSet();
    tagGAKTGT area[2];
    tagGAKINF items[2];
    const uint16_t field = c.field == 0xFFFF ? uint16_t(CodeOf(*set, kR, w9)) : c.field;
    Area(area, items, field, kR, c.hyoki, cats);
    ASSERT_EQ(1, set->LrnCat(area, items, prop_, 0)) << int(c.field);
    ASSERT_EQ(1, set->LrnEnd(nullptr));
    CTangoInfoEdit e;
    ASSERT_TRUE(UserEntry(kR, c.hyoki, e));
    EXPECT_TRUE(Holds(e, kS, w3, cats));
    EXPECT_EQ(0x80, LrnLead(e));
    EXPECT_EQ(c.userCount, UserCount(kR));
  }
}

TEST_F(CategoryTest, AreaFormRefusals) {
  const uint8_t cats[6] = {0x12, 0x34, 0x56, 0, 0, 0};
  const std::string before = qiro_test::ReadFile(Path("u.dic"));
  auto set = OpenSet();
  const struct {
    uint16_t field;
    uint32_t end, start;  // the reading length is their difference
    uint32_t error;
  } cases[] = {
      {(1 << 10) | 7, 7, 5, DERR_ARG},        // a code the line-up does not hold
      {1 << 10, 5, 5, DERR_READINGLEN},       // no reading
      {1 << 10, 38, 5, DERR_READINGLEN},      // 33 bytes
      {1 << 10, 4, 5, DERR_READINGLEN},       // the difference wraps
  };
  for (const auto& c : cases) {
    tagGAKTGT area[2];
    tagGAKINF items[2];
    Area(area, items, c.field, kR, w1, cats);
    uint8_t* b = reinterpret_cast<uint8_t*>(area);
    std::memcpy(b + 228, &c.end, 4);
    std::memcpy(b + 232, &c.start, 4);
    dSetLastError(DERR_DUPLICATE);
    EXPECT_EQ(0, set->LrnCat(area, items, prop_, 0)) << c.end;
    EXPECT_EQ(c.error, dGetLastError()) << c.end;
  }
  ASSERT_EQ(1, set->LrnEnd(nullptr));
  EXPECT_TRUE(before == qiro_test::ReadFile(Path("u.dic")));
}

TEST_F(CategoryTest, PairFormStoresOnTheKeyWord) {
  // kR sorts as the key before kS (either way round): w1 learns w3 as partner.
  const struct {
    bool keyFirst;
    uint8_t code[3];
    uint8_t six[6];  // as stored: the key word's code, then the partner's
  } cases[] = {
      {true, {0x11, 0x22, 0x33}, {0x11, 0x22, 0x33, 0, 0, 0}},
      {false, {0x44, 0x55, 0x66}, {0, 0, 0, 0x44, 0x55, 0x66}},
  };
  for (const auto& c : cases) {
    User("u.dic", {{kR, w9}});
    auto set = OpenSet();
    tagTANGO key = Word(kR, w1), partner = Word(kS, w3);
    uint8_t code[3];
    std::memcpy(code, c.code, 3);
    ASSERT_EQ(0, set->SearchAi(&key, &partner, c.six)) << "nothing learnt yet";
    ASSERT_EQ(1, c.keyFirst ? set->LrnCat(&key, &partner, code) : set->LrnCat(&partner, &key, code));
    EXPECT_EQ(0, std::memcmp(code, c.six, 3)) << "the caller's bytes follow the exchange";
    ASSERT_EQ(1, set->LrnEnd(nullptr));
    CTangoInfoEdit e;
    ASSERT_TRUE(UserEntry(kR, w1, e)) << "the system word was copied in";
    EXPECT_EQ(0u, e.GetTime());
    EXPECT_TRUE(Holds(e, kS, w3, c.six));
    EXPECT_EQ(0xA0, LrnLead(e));

    // Found from either side; other bits or another partner are not.
    const uint8_t turned[6] = {c.six[3], c.six[4], c.six[5], c.six[0], c.six[1], c.six[2]};
    const uint8_t otherBits[6] = {0x80, 0, 0, 0x80, 0, 0};
    tagTANGO stranger = Word(kR, w2), nobody = Word(kNone, w2);
    EXPECT_EQ(1, set->SearchAi(&key, &partner, c.six));
    EXPECT_EQ(1, set->SearchAi(&partner, &key, turned));
    EXPECT_EQ(0, set->SearchAi(&key, &partner, otherBits));
    EXPECT_EQ(0, set->SearchAi(&stranger, &partner, c.six));
    dSetLastError(DERR_DUPLICATE);
    EXPECT_EQ(1, set->SearchAi(&nobody, &partner, otherBits)) << "a word in no dictionary ends the check";
    EXPECT_EQ(uint32_t(DERR_DUPLICATE), dGetLastError());
  }
}

TEST_F(CategoryTest, PairFormRefusals) {
  auto set = OpenSet();
  const std::string before = qiro_test::ReadFile(Path("u.dic"));
  tagTANGO nobody = Word(kNone, w1), unknown = Word(kR, u"零"), partner = Word(kS, w3);
  tagTANGO tooLong = Word(std::string(33, '\xB1'), w1);
  const struct {
    tagTANGO* key;
    uint32_t error;
  } cases[] = {{&nobody, DERR_NOTFOUND}, {&unknown, DERR_NOTFOUND}, {&tooLong, DERR_READINGLEN}};
  for (const auto& c : cases) {
    uint8_t code[3] = {1, 2, 3};
    dSetLastError(0);
    EXPECT_EQ(0, set->LrnCat(c.key, &partner, code));
    EXPECT_EQ(c.error, dGetLastError());
  }
  ASSERT_EQ(1, set->LrnEnd(nullptr));
  EXPECT_TRUE(before == qiro_test::ReadFile(Path("u.dic")));
}

TEST_F(CategoryTest, LeadingPartOfSpeech) {
  auto set = OpenSet();
  // Learning bits on kR's user record; kS's only word hidden behind a deleted copy.
  std::string r = kR;
  tagDICGET g{};
  g.yomi = Y(r);
  g.value = 0x06;
  ASSERT_EQ(1, set->LrnTangokan(&g, prop_));
  tagTANGO hidden = Word(kS, w3);
  ASSERT_EQ(1, set->DeleteWord(&hidden, prop_, 0));
  const struct {
    std::string yomi;
    int notFound;
    uint32_t no, bits;  // 77: left as it was
  } cases[] = {{kR, 0, 1, 6}, {kS, 1, 77, 0}, {kNone, 1, 77, 77}};
  for (const auto& c : cases) {
    std::string y = c.yomi;
    uint32_t no = 77, bits = 77;
    int levelDown = 77, notFound = 77;
    ASSERT_EQ(1, set->GetTopHinsi(Y(y), no, bits, levelDown, notFound)) << c.yomi;
    EXPECT_EQ(c.notFound, notFound) << c.yomi;
    EXPECT_EQ(c.no, no) << c.yomi;
    EXPECT_EQ(c.bits, bits) << c.yomi;
    EXPECT_EQ(c.notFound ? 77 : 0, levelDown) << c.yomi;
  }
  std::string tooLong(33, '\xB1');
  uint32_t no = 0, bits = 0;
  int levelDown = 0, notFound = 0;
  EXPECT_EQ(0, set->GetTopHinsi(Y(tooLong), no, bits, levelDown, notFound));
  EXPECT_EQ(uint32_t(DERR_READINGLEN), dGetLastError());
}

TEST_F(CategoryTest, SegmentationInfoNamesAWordOfAnotherReading) {
  // 九二 learnt with its second character as the segment of reading kR.
  tagKGRINF seg{};
  seg.yomiLen = uint8_t(kR.size());
  std::memcpy(seg.yomi, kR.data(), kR.size());
  seg.pos1 = 1;
  seg.pos2 = 1;
  std::memcpy(seg.anl, anl_, 19);
  UserWordWith(u"九二", &seg);
  tagKGRINF far = seg, other = seg;
  far.pos1 = 60;
  far.pos2 = 5;
  other.pos1 = 0;  // names 九百, which kR does not hold
  other.pos2 = 2;
  UserWordWith(u"九十", &far);
  UserWordWith(u"九百", &other);
  UserWordWith(u"九千", nullptr, kS, u"四");

  auto set = OpenSet();
  const struct {
    std::u16string candidate;
    uint32_t status;
  } cases[] = {{u"九二", 1}, {u"九十", 0}, {u"九百", 0}, {u"九千", 0}};
  for (const auto& c : cases) {
    std::string r = kK;
    r.resize(33, '\0');
    char16_t buf[65] = {};
    uint8_t anl[19] = {};
    tagDICGET g{};
    g.yomi = Y(r);
    g.hyoki = buf;
    g.anl = anl;
    g.koho = CodeOf(*set, kK, c.candidate);
    g.status = 77;
    uint32_t kind = 0;
    ASSERT_EQ(1, set->GetKugiriInfo(&g, kind, prop_));
    EXPECT_EQ(c.status, g.status) << Name(c.candidate);
    if (c.status == 0) continue;
    EXPECT_EQ(w2, std::u16string(buf));
    EXPECT_EQ(kR, std::string(reinterpret_cast<char*>(g.yomi)));
    EXPECT_EQ(0x40u, kind);
    EXPECT_EQ(CodeOf(*set, kR, w2), g.koho & 0x3FFF);
    // The walk goes on in kR's line-up, behind the word delivered.
    ASSERT_EQ(1, set->GetNext(&g, nullptr, prop_));
    EXPECT_EQ(0u, g.status) << "w2 is the last candidate of kR";
  }
}

TEST_F(CategoryTest, ExtendedCategoryNamesAWordOfAnotherReading) {
  UserWordWith(u"九千", nullptr, kS, w3);
  UserWordWith(u"九万", nullptr, kS, u"四");
  UserWordWith(u"九億", nullptr, kNone, w3);
  auto set = OpenSet();
  const struct {
    std::u16string candidate;
    uint32_t status;
  } cases[] = {{u"九千", 1}, {u"九万", 0}, {u"九億", 0}};
  for (const auto& c : cases) {
    std::string r = kK;
    r.resize(33, '\0');
    char16_t buf[65] = {};
    tagDICGET g{};
    g.yomi = Y(r);
    g.hyoki = buf;
    g.koho = CodeOf(*set, kK, c.candidate);
    uint32_t kind = 0;
    ASSERT_EQ(1, set->GetCatExtInfo(&g, kind, prop_));
    EXPECT_EQ(c.status, g.status) << Name(c.candidate);
    EXPECT_EQ(0x21u, kind);
    if (c.status == 0) continue;
    EXPECT_EQ(w3, std::u16string(buf));
    EXPECT_EQ(kS, std::string(reinterpret_cast<char*>(g.yomi)));
  }
  // A candidate without either kind of info.
  std::string r = kR;
  r.resize(33, '\0');
  char16_t buf[65] = {};
  tagDICGET g{};
  g.yomi = Y(r);
  g.hyoki = buf;
  g.koho = CodeOf(*set, kR, w2);
  g.status = 77;
  uint32_t kind = 5;
  ASSERT_EQ(1, set->GetCatExtInfo(&g, kind, prop_));
  EXPECT_EQ(0u, g.status);
  ASSERT_EQ(1, set->GetKugiriInfo(&g, kind, prop_));
  EXPECT_EQ(0u, g.status);
  EXPECT_EQ(5u, kind);
  EXPECT_EQ(kR, std::string(reinterpret_cast<char*>(g.yomi)));
}

}  // namespace
}  // namespace sets_test
