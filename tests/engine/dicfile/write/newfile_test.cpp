// New files of the four kinds, byte by byte against the layout they must have.
#include "byteorder.h"
#include "port/dicresource.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

// The index is not checked here, so callers must know that the whole value lies inside b; the
// layout test asserts the file size before its first read. Both readers return uint32_t, which
// lets results compare with unsigned literals without sign warnings.
uint32_t BE32(const std::vector<uint8_t>& b, size_t at) { return GetBE32(&b[at]); }
uint32_t BE16(const std::vector<uint8_t>& b, size_t at) { return GetBE16(&b[at]); }

// Counts the 16-byte keys of the resource's index data by stepping from key to key until one
// starts with a zero byte, so the data must end with such a key.
uint32_t ResourceBlocks() {
  CDicResource res;
  const char* keys = res.GetIndexData();
  uint32_t n = 0;
  while (keys[16 * n] != 0) ++n;
  return n;
}

// The make member points to one instance of the MakeNew template, which lets a single loop create
// all four kinds through the same call.
struct Kind {
  const char* what;
  int (WriteTest::*make)(const std::string&, const char*, const char16_t*, const char16_t*);
  bool user;
  uint8_t kindFlags;
};

class NewFileTest : public WriteTest {};

TEST_F(NewFileTest, LayoutOfEveryKind) {
  const uint32_t userBlocks = ResourceBlocks();
  // Pins the resource's size: with 468 blocks the index needs 469 * 30 = 14070 bytes, which round
  // up to 14336.
  ASSERT_EQ(468u, userBlocks);
  const Kind kinds[] = {
      {"system", &WriteTest::MakeNew<CDicFile>, false, 0xFF},
      {"forward-match system", &WriteTest::MakeNew<CDicFileFwdMatch>, false, 0xDF},
      {"user", &WriteTest::MakeNew<CDicFileUser>, true, 0xFF},
      {"forward-match user", &WriteTest::MakeNew<CDicFileUserFwdMatch>, true, 0xDF},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    // The parentheses are required, because a call binds tighter than ->*. Each kind reuses the
    // same file name, so the bytes are read before the next round.
    ASSERT_EQ(1, (this->*k.make)("n.dic", "My words", nullptr, nullptr));
    const std::vector<uint8_t> b = Bytes("n.dic");
    const uint32_t blocks = k.user ? userBlocks : 1;
    // One entry more than there are blocks, for the closing entry, rounded up to whole 1024-byte
    // units; a single block needs 60 bytes and gets 1024.
    const uint32_t indexSize = ((blocks + 1) * 30 + 1023) / 1024 * 1024;
    // 2304 is where table 2 ends (1792 + 512). User kinds add four rooms of 1024 bytes for tables
    // 3 to 6, giving 6400.
    const uint32_t tables = k.user ? 6400 : 2304;
    const uint32_t area = tables + 2048 + indexSize;
    ASSERT_EQ(size_t(area + 256 * blocks), b.size());
    if (!k.user) {
      EXPECT_EQ(5632u, b.size());
      EXPECT_EQ(5376u, area);
    }
    // Common header.
    EXPECT_EQ(0, std::memcmp(b.data(), "DIC\0", 4));
    EXPECT_EQ(0, std::memcmp(b.data() + 8, "QIRO15", 6));
    EXPECT_EQ((std::vector<uint8_t>{0, 10, 1, 0x26, 0x03, 0x14}), std::vector<uint8_t>(b.begin() + 18, b.begin() + 24));
    EXPECT_EQ(1, b[31]);
    EXPECT_EQ((std::vector<uint8_t>{0x19, 0x89, 0x02, 0x22}), std::vector<uint8_t>(b.begin() + 60, b.begin() + 64));
    std::string title(reinterpret_cast<const char*>(b.data() + 64));
    // This kind takes its title from the resource and ignores the one passed in.
    if (k.user && k.kindFlags == 0xDF) {
      EXPECT_EQ(std::string(CDicResource().GetFwdMatchUserDicTopic()), title);
    } else {
      EXPECT_EQ("My words", title);
    }
    // Rights and guidance: zero text scrambles to zeros.
    EXPECT_EQ(std::vector<uint8_t>(640, 0), std::vector<uint8_t>(b.begin() + 128, b.begin() + 768));
    // Dictionary header.
    EXPECT_EQ(k.user ? 1u : 0u, BE16(b, 768 + 44));
    // The value is 16 bits wide with a zero high byte, so the flags themselves sit at 768 + 47,
    // the one byte the next test skips.
    EXPECT_EQ(k.kindFlags, BE16(b, 768 + 46));
    EXPECT_EQ(15u, BE16(b, 768 + 48));
    EXPECT_EQ(5u, BE16(b, 768 + 12));
    EXPECT_EQ(2048u, BE16(b, 768 + 16));
    EXPECT_EQ(16u, BE16(b, 768 + 64));
    EXPECT_EQ(0u, BE16(b, 768 + 66));
    EXPECT_EQ(blocks, BE16(b, 768 + 68));
    EXPECT_EQ(0u, BE32(b, 768 + 78));
    // Expected offset and size by table number; a number absent from the map must have zeros for
    // both. Table 15 starts where the blocks do, yet its recorded size is 0.
    std::map<int, std::pair<uint32_t, uint32_t>> dir = {{0, {768, 256}},  {1, {1024, 768}}, {2, {1792, 512}},
                                                        {12, {tables, 1024}}, {13, {tables + 1024, 1024}},
                                                        {14, {tables + 2048, indexSize}}, {15, {area, 0}}};
    if (k.user) {
      // Room is set aside for these tables while their recorded size stays 0.
      for (int t = 3; t <= 6; ++t) dir[t] = {2304u + 1024u * uint32_t(t - 3), 0};
    }
    for (int t = 0; t < 16; ++t) {
      auto want = dir.count(t) ? dir[t] : std::make_pair(0u, 0u);
      EXPECT_EQ(want.first, BE32(b, 768 + 128 + 8 * t)) << "offset of table " << t;
      EXPECT_EQ(want.second, BE32(b, 768 + 128 + 8 * t + 4)) << "size of table " << t;
    }
    // First-sound index, code table, empty rooms.
    EXPECT_EQ(std::vector<uint8_t>(256, 0), std::vector<uint8_t>(b.begin() + 1024, b.begin() + 1280));
    EXPECT_EQ(std::vector<uint8_t>(512, 0xFF), std::vector<uint8_t>(b.begin() + 1280, b.begin() + 1792));
    const uint8_t* code = reinterpret_cast<const uint8_t*>(CDicResource().GetCodeData());
    EXPECT_EQ(std::vector<uint8_t>(code, code + 512), std::vector<uint8_t>(b.begin() + 1792, b.begin() + 2304));
    EXPECT_EQ(std::vector<uint8_t>(tables + 2048 - 2304, 0),
              std::vector<uint8_t>(b.begin() + 2304, b.begin() + tables + 2048));
    // Block index: 30 bytes a block, addresses 256 apart, then the closing entry.
    for (uint32_t i = 0; i <= blocks; ++i) {
      const size_t e = tables + 2048 + 30 * i;
      // For the closing entry this address equals the file size: a system file gives 5376 + 256 =
      // 5632.
      EXPECT_EQ(area + 256 * i, BE32(b, e + 16)) << i;
      // The 12 bytes used and the gap of 244 checked below fill a 256-byte block exactly; the
      // closing entry has 0 for both.
      EXPECT_EQ(i < blocks ? 12u : 0u, BE16(b, e + 20)) << i;
      EXPECT_EQ(0u, BE16(b, e + 22));
      EXPECT_EQ(0u, BE16(b, e + 24));
      EXPECT_EQ(i < blocks ? 244u : 0u, BE16(b, e + 26)) << i;
      // The last real block links to the closing entry, and 0xFFFF ends the chain. With one block
      // the links are 1, then 0xFFFF.
      EXPECT_EQ(i < blocks ? i + 1 : 0xFFFFu, BE16(b, e + 28)) << i;
    }
    if (!k.user) {
      EXPECT_EQ(std::string("!"), std::string(reinterpret_cast<const char*>(b.data() + tables + 2048)));
    }
    // Every block: the empty double array.
    for (uint32_t i = 0; i < blocks; ++i) {
      std::vector<uint8_t> want(256, 0);
      want[1] = 2;
      want[3] = 1;
      want[5] = 1;
      EXPECT_EQ(want, std::vector<uint8_t>(b.begin() + area + 256 * i, b.begin() + area + 256 * (i + 1))) << i;
    }
  }
}

TEST_F(NewFileTest, ForwardMatchDiffersOnlyInKindFlags) {
  ASSERT_EQ(1, MakeNew<CDicFile>("s.dic", "t"));
  ASSERT_EQ(1, MakeNew<CDicFileFwdMatch>("f.dic", "t"));
  std::vector<uint8_t> s = Bytes("s.dic"), f = Bytes("f.dic");
  ASSERT_EQ(s.size(), f.size());
  // Equal sizes are asserted first, so one index is valid in both files.
  for (size_t i = 0; i < s.size(); ++i)
    if (i != 768 + 47) {
      EXPECT_EQ(s[i], f[i]) << i;
    }
  EXPECT_EQ(0xFF, s[768 + 47]);
  EXPECT_EQ(0xDF, f[768 + 47]);
}

TEST_F(NewFileTest, TextAreas) {
  // A title is cut to 64 bytes, never inside a double-byte character.
  std::string sjis;
  for (int i = 0; i < 40; ++i) sjis += "\x82\xA0";
  std::string ascii(70, 'x');
  const std::u16string rights = u"(C) 2026 \x30C6\x30B9\x30C8";
  const std::u16string guide = u"Guidance text";
  struct Row {
    std::string title;
    std::string stored;
  } rows[] = {{ascii, ascii.substr(0, 64)}, {"a" + sjis, "a" + sjis.substr(0, 62)}, {sjis, sjis.substr(0, 64)}};
  // The second title is cut to 63 bytes: "a" plus 31 pairs, since byte 64 would be the first half
  // of a pair. The third fits 32 whole pairs.
  for (const Row& r : rows) {
    ASSERT_EQ(1, MakeNew<CDicFile>("t.dic", r.title.c_str(), rights.c_str(), guide.c_str()));
    std::vector<uint8_t> b = Bytes("t.dic");
    // Compared by length, because a 64-byte title fills its area and leaves no terminating zero.
    EXPECT_EQ(r.stored, std::string(b.begin() + 64, b.begin() + 64 + r.stored.size()));
    EXPECT_EQ(std::vector<uint8_t>(64 - r.stored.size(), 0),
              std::vector<uint8_t>(b.begin() + 64 + r.stored.size(), b.begin() + 128));
    auto d = Obj<CDicFile>("t.dic", kAccessRead);
    char16_t text[300] = {};
    ASSERT_EQ(1, d->GetDicCopyright(text));
    EXPECT_EQ(rights, std::u16string(text));
    ASSERT_EQ(1, d->GetDicGuidance(text));
    EXPECT_EQ(guide, std::u16string(text));
  }
  // A title changed later keeps the creation date.
  auto d = Obj<CDicFile>("t.dic");
  ASSERT_EQ(1, d->SetDicTitle(U("new")));
  // Read while d still exists, so the new title must already be in the file when SetDicTitle
  // returns.
  std::vector<uint8_t> b = Bytes("t.dic");
  EXPECT_EQ((std::vector<uint8_t>{0x26, 0x03, 0x14}), std::vector<uint8_t>(b.begin() + 21, b.begin() + 24));
  // The title before it filled all 64 bytes, so this also shows that a zero now follows the
  // shorter one.
  EXPECT_EQ("new", std::string(reinterpret_cast<const char*>(b.data() + 64)));
}

TEST_F(NewFileTest, KindsOpenOnlyAsThemselves) {
  ASSERT_EQ(1, MakeNew<CDicFile>("s.dic"));
  ASSERT_EQ(1, MakeNew<CDicFileUser>("u.dic"));
  EXPECT_EQ(1, Obj<CDicFile>("s.dic", kAccessRead)->DicOpen());
  EXPECT_EQ(1, Obj<CDicFileUser>("u.dic", kAccessRead)->DicOpen());
  // A file of the other kind must be refused with DERR_NOSET, in both directions.
  EXPECT_EQ(0, Obj<CDicFileUser>("s.dic", kAccessRead)->DicOpen());
  EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
  EXPECT_EQ(0, Obj<CDicFile>("u.dic", kAccessRead)->DicOpen());
  EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
}

}  // namespace
}  // namespace qiro_test
