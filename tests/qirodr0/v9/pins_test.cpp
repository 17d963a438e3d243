// The reader's parts in process, against bytes and numbers worked out by hand,
// so that a convention shared by the test writer and the reader cannot pass
// unnoticed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "localfiles.h"
#include "nsio.h"
#include "qirodr0.h"
#include "scramble.h"
#include "tempdir.h"
#include "v9dic.h"
#include "v9gen.h"

namespace {

std::string Sjis(const std::string& utf8) { return v9gen::Iconv(utf8, "UTF-8", "SHIFT_JIS"); }

void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  f[at] = uint8_t(v);
  f[at + 1] = uint8_t(v >> 8);
}

TEST(Pins, ScramblingOfOneGroup) {
  // Plain words 0 (0x1234), 1 (0x0001) and 7 (0x0001) of the first run, and
  // word 0 of the second run (0xABCD); stored, each is rotated left by 8 - j.
  std::vector<uint8_t> plain(64, 0), stored(64, 0);
  auto word = [](std::vector<uint8_t>& v, int w, uint16_t x) {
    v[2 * w] = uint8_t(x >> 8);
    v[2 * w + 1] = uint8_t(x);
  };
  word(plain, 0, 0x1234), word(stored, 0, 0x3412);
  word(plain, 1, 0x0001), word(stored, 1, 0x0080);
  word(plain, 7, 0x0001), word(stored, 7, 0x0002);
  word(plain, 8, 0xABCD), word(stored, 8, 0xCDAB);
  std::vector<uint8_t> a = plain, b = stored;
  v9gen::Scramble(a.data(), 64);
  EXPECT_EQ(a, stored);
  qiro::MemoryRight(b.data(), 64);
  EXPECT_EQ(b, plain);
}

// A kind-8 file written byte by byte: readings "ｱ" and "ｱｲ" in one block.
// Codes ｱ 1, ｲ 2, terminator 3.  State 1 (root, base 1) goes by ｱ to 2;
// state 2 (base 2, check 0x401: it has a terminator child) goes by ｲ to 4
// and by the terminator to 5 (check 0x802).  Leaf 5 has tail offset 1 and
// no rest; leaf 4 has offset 3 and a rest that is the terminator alone.
TEST(Pins, HandWrittenKind8File) {
  std::vector<uint8_t> f(888, 0);
  std::memcpy(f.data(), "DIC", 4);
  f[19] = 4;
  size_t h = 128;
  Put16(f, h + 4, 256);   // code table
  Put16(f, h + 8, 768);   // temporary words (none)
  Put16(f, h + 12, 768);  // reading table
  Put16(f, h + 16, 832);  // block table
  Put16(f, h + 20, 856);
  Put16(f, h + 36, 512);
  Put16(f, h + 52, 5);
  Put16(f, h + 54, 12);
  Put16(f, h + 60, 24);
  Put16(f, h + 62, 8);
  Put16(f, h + 64, 1);
  f[h + 78] = 0xFD;
  f[h + 79] = 0xFE;
  Put16(f, 256 + 2 * 0xB1, 1);
  Put16(f, 256 + 2 * 0xB2, 2);
  Put16(f, 256 + 2 * 0xFD, 3);
  f[768] = 0xB1;
  v9gen::Scramble(f.data() + 768, 64);
  Put16(f, 832, 856), Put16(f, 836, 24), Put16(f, 838, 8);
  Put16(f, 844, 888);
  const uint16_t pairs[6][2] = {{6, 8}, {1, 0}, {2, 0x401}, {0, 0}, {uint16_t(-3), 0x002}, {uint16_t(-1), 0x802}};
  for (int i = 0; i < 6; ++i) Put16(f, 856 + 4 * i, pairs[i][0]), Put16(f, 858 + 4 * i, pairs[i][1]);
  const uint8_t tail[8] = {0x00, 0x01, 0x00, 0xFD, 0x03, 0x88, 0xA4, 0x00};
  std::memcpy(f.data() + 880, tail, 8);

  qiro_test::TempDir dir;
  std::string path = dir / "hand.dic";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), long(f.size()));
  NSIO_MNG mng;
  tagDUTPAC p{};
  std::snprintf(p.path, sizeof p.path, "%s", path.c_str());
  p.dicKind = 8;
  ASSERT_EQ(call_dic(0, &p, &mng, 0), 1) << p.status;
  std::memset(p.highYomi, 0xDF, 16);
  std::memset(p.hinFilter, 1, sizeof p.hinFilter);
  p.dicKind = 7;
  ASSERT_EQ(call_dic(2, &p, &mng, 0), 1);
  EXPECT_EQ(p.status, 0u);
  EXPECT_STREQ(p.yomi, "\xB1");
  EXPECT_STREQ(p.hyoki, "\x83\x41");  // ア
  EXPECT_EQ(p.hinsi, 1u);
  EXPECT_EQ(p.kind, 1u);
  ASSERT_EQ(call_dic(2, &p, &mng, 0), 1);
  EXPECT_STREQ(p.yomi, "\xB1\xB2");
  EXPECT_STREQ(p.hyoki, "\x88\xA4");
  call_dic(2, &p, &mng, 0);
  EXPECT_EQ(p.status, 2u);
  EXPECT_EQ(call_dic(1, &p, &mng, 0), 1);
}

TEST(Pins, HuffmanBitOrder) {
  // Root 510: 1 -> 'A', 0 -> 509; 509: 1 -> 0xFE, 0 -> 508; 508: 1 -> 'B', 0 -> 'C'.
  v9::st.huf = {};
  v9::st.huf[254] = {0x41, 509};
  v9::st.huf[253] = {0xFE, 508};
  v9::st.huf[252] = {0x42, 0x43};
  std::vector<uint8_t> out;
  const uint8_t at0[] = {0x91, 0x40};  // 1 001 000 1 01
  EXPECT_EQ(v9::HufDecode(at0, 2, 0, 0xFE, out, 700), 10);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ABCA\xFE");
  const uint8_t at3[] = {0xF2, 0x28};  // 111, then the same bits
  EXPECT_EQ(v9::HufDecode(at3, 2, 3, 0xFE, out, 700), 10);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ABCA\xFE");
  const uint8_t cut[] = {0x91};  // the input ends before the terminator
  EXPECT_EQ(v9::HufDecode(cut, 1, 0, 0xFE, out, 700), -1);
  EXPECT_EQ(v9::HufDecode(at0, 2, 0, 0xFE, out, 3), -2);  // more output than allowed
}

TEST(PartsOfSpeech, NumbersOfVectors) {
  using V = std::vector<uint8_t>;
  using N = std::vector<uint16_t>;
  struct Case {
    uint32_t kind;
    V vec;
    uint32_t len;
    N numbers;
  } cases[] = {
      {8, {0x03, 0x1D}, 2, {0x8006, 0x8020, 0x8021}},  // code 13: 6 and 32; 0x10: 33
      {8, {0x11, 0x41}, 2, {0x401C}},                  // verb 0x40: 28, kind 2
      {8, {0x11, 0x40}, 2, {}},                        // verb with low bits 0: none
      {8, {0x11, 0x2E}, 2, {0x4019}},                  // verb 0x20 / 14: 25
      {8, {0x1A, 0x81, 0x00}, 3, {0x200B}},            // vector 0x81: 11, kind 4
      {8, {0x02, 0x45}, 2, {0x801F}},                  // 0x40 type: 31
      {8, {0x0B, 0x05, 0x40, 0x90}, 4, {0x801D, 0x8020}},  // code 5: 29, 32; okurigana byte
      {7, {0x18}, 0, {}},                              // bad vector
      {7, {0x16, 0xE0}, 0, {}},                        // bad second byte
      {7, {0x08}, 1, {0x8005}},
      {7, {0x0C, 0x00, 0x40, 0x00}, 4, {0x801A}},      // c 0x40: 26
      {7, {0x0E, 0x00, 0x00, 0x44}, 4, {0x8019}},      // d 0x04: 25
      {7, {0x05, 0x80, 0x00}, 3, {0x4001}},            // okurigana byte 0: kind 2
      {7, {0x16, 0xA0}, 2, {0x8009}},
      {263, {0x00}, 1, {0x4001}},
      {3, {8}, 1, {0x4001}},
      {3, {40}, 1, {0x8001}},
      {4, {40}, 1, {0x4001}},
      {5, {0x12}, 1, {0x4006}},
      {5, {0x08, 1, 2, 3}, 4, {0x8001}},
  };
  for (const Case& c : cases) {
    uint32_t len = c.kind == 8 ? v9::Get8Hinsi(c.vec.data(), uint32_t(c.vec.size()))
                   : c.kind == 3 || c.kind == 4 ? v9::Get34Hinsi(c.vec.data(), uint32_t(c.vec.size()))
                   : c.kind == 5 ? v9::Get56Hinsi(c.vec.data(), uint32_t(c.vec.size()))
                                 : v9::Get7Hinsi(c.vec.data(), uint32_t(c.vec.size()));
    EXPECT_EQ(len, c.len) << "kind " << c.kind << " b0 " << int(c.vec[0]);
    if (len) {
      EXPECT_EQ(v9::HinVec2HinNo(c.kind, c.vec.data(), len), c.numbers) << int(c.vec[0]);
    }
  }
  const uint8_t okuri[] = {0x0B, 0x05, 0x40, 0x90};
  EXPECT_EQ(v9::HinVec2GoHin(okuri, 4), 0x90);
  const uint8_t none[] = {0x0B, 0x05, 0x00};
  EXPECT_EQ(v9::HinVec2GoHin(none, 3), -1);
}

TEST(WrittenForms, EveryHalfWidthByteInBothModes) {
  std::vector<std::string> readings;
  for (int c = 0xA6; c <= 0xDF; ++c) readings.push_back(std::string(1, char(c)));
  for (int c = 0xB6; c <= 0xC4; ++c) readings.push_back(std::string{char(c), '\xDE'});
  for (int c = 0xCA; c <= 0xCE; ++c) {
    readings.push_back(std::string{char(c), '\xDE'});
    readings.push_back(std::string{char(c), '\xDF'});
  }
  readings.push_back("\xB3\xDE");
  for (const std::string& y : readings) {
    for (int mode : {0, 1}) {
      EXPECT_EQ(v9::HyokiMojiCvt(mode, y), Sjis(v9gen::HalfToFull(y, mode == 1)))
          << "mode " << mode << " byte " << int(uint8_t(y[0]));
    }
  }
  EXPECT_EQ(v9::HyokiMojiCvt(2, "\xB1"), "");
}

TEST(WrittenForms, OldCodesAndOkuriganaVariants) {
  struct Case {
    std::string in, out;
  } swaps[] = {
      {"\x88\xB1", "\xE9\xCB"}, {"\xE9\xCB", "\x88\xB1"}, {"\x98\x55\x96\xF7", "\xE2\xC4\xE5\x4D"},
      {"\x88\xA0\x88\xB1", "\x88\xA0\xE9\xCB"}, {"\x88\xA0", "\x88\xA0"}, {"A\x88\xB1", "A\xE9\xCB"},
      {"\x88", "\x88"},
  };
  for (auto& c : swaps) {
    std::string s = c.in;
    v9::DicSjisCnv(s);
    EXPECT_EQ(s, c.out);
  }
  struct Okuri {
    std::string in;
    uint8_t v;
    std::string out;
  } okuri[] = {
      {"\x88\xA0\x82\xA9\x82\xA2", 0x81, "\x88\xA0\x82\xA2"},  // character 1 goes
      {"\x88\xA0\x82\xA9", 0x80, "\x82\xA9"},                  // character 0 goes
      {"\x88\xA0\x82\xA9", 0x85, "\x88\xA0\x82\xA9"},          // no character 5: nothing goes
  };
  for (auto& c : okuri) {
    std::string s = c.in;
    v9::ChgOkuriHyoki(s, c.v);
    EXPECT_EQ(s, c.out) << int(c.v);
  }
}

TEST(CoOccurrence, PartsAddUpOrAreMended) {
  struct Case {
    std::vector<uint8_t> block;
    int result;
    uint8_t flagAfter;
  } cases[] = {
      {{10, 0x24, 7, 8, 2, 1, 2, 3, 4, 5, 6}, 0, 0x24},
      {{10, 0x64, 7, 8, 2, 1, 2, 3, 4, 5, 6}, 1, 0x24},
      {{10, 0x24, 7, 8, 3, 1, 2, 3, 4, 5, 6}, 2, 0x24},
      // Extension byte 0x04: one item of two strings ("a", "bc"), then 6
      // bytes, or 8 when the byte after the strings has 0x40.
      {{14, 0x80, 0x04, 1, 1, 'a', 2, 'b', 'c', 0, 1, 2, 3, 4, 5}, 0, 0x80},
      {{14, 0x80, 0x04, 1, 1, 'a', 2, 'b', 'c', 0x40, 1, 2, 3, 4, 5}, 2, 0x80},
      {{16, 0x80, 0x04, 1, 1, 'a', 2, 'b', 'c', 0x40, 1, 2, 3, 4, 5, 6, 7}, 0, 0x80},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> b = c.block;
    ASSERT_EQ(v9::GetKyokiSize(b.data(), uint32_t(b.size())), b.size());
    EXPECT_EQ(v9::CatGakLoc(b.data(), uint32_t(b.size())), c.result);
    EXPECT_EQ(b[1], c.flagAfter);
  }
  const uint8_t two[] = {0x85, 0x03};  // (5 + 1) + 128 * 3 + 1
  EXPECT_EQ(v9::GetKyokiSize(two, 2), 391u);
}

TEST(Checker, BlockChainOfKind7) {
  v9gen::Layout L;
  v9gen::Options o;
  o.kind = 7;
  o.maxReadingsPerBlock = 4;
  auto f = v9gen::Build(v9gen::SyntheticEntries(40, 9, 7), o, &L);
  ASSERT_GE(L.blocks.size(), 4u);
  qiro_test::TempDir dir;
  for (bool broken : {false, true}) {
    auto g = f;
    if (broken) Put16(g, L.btOff + L.btRow * 1 + 10, 0);  // nobody names block 2
    std::string path = dir / "chain.dic";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(g.data()), long(g.size()));
    NSIO_MNG mng;
    tagDUTPAC p{};
    std::snprintf(p.path, sizeof p.path, "%s", path.c_str());
    p.dicKind = 7;
    ASSERT_EQ(call_dic(0, &p, &mng, 0), 1);
    EXPECT_EQ(v9::CheckBlockLinkage(), broken ? 5 : 0);
    call_dic(1, &p, &mng, 0);
  }
  EXPECT_EQ(v9::CheckBlockLinkage(), 3);  // nothing open
}

// Failed file calls of the open and the statuses they give: a file held
// elsewhere (the sharing probe, the check, the open itself), a path through a
// file, no access, a failed read.
TEST(OpenFaults, SystemErrorsGiveTheirStatuses) {
  v9gen::Options o;
  o.kind = 8;
  auto f = v9gen::Build(v9gen::SyntheticEntries(20, 1, 8), o);
  qiro_test::TempDir dir;
  std::string path = dir / "f.dic";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), long(f.size()));
  using qiro_test::FileOp;
  struct Case {
    FileOp op;
    int nth, err;
    uint32_t status;
  } cases[] = {
      {FileOp::kOpen, 1, ETXTBSY, 5},  // the probe
      {FileOp::kOpen, 2, ETXTBSY, 5},  // the check
      {FileOp::kOpen, 3, ETXTBSY, 5},  // the open
      {FileOp::kOpen, 2, ENOTDIR, 3},
      {FileOp::kOpen, 2, EACCES, 1},
      {FileOp::kOpen, 3, EACCES, 3},
      {FileOp::kRead, 1, EIO, 1},      // the check's 64 bytes
      {FileOp::kRead, 3, EIO, 3},      // a table
  };
  for (const Case& c : cases) {
    NSIO_MNG mng;
    tagDUTPAC p{};
    std::snprintf(p.path, sizeof p.path, "%s", path.c_str());
    p.dicKind = 8;
    {
      qiro_test::LocalFiles files;
      files.Fail(c.op, c.nth, c.err);
      EXPECT_EQ(call_dic(0, &p, &mng, 0), 0) << int(c.op) << " " << c.nth << " " << c.err;
      EXPECT_EQ(p.status, c.status) << int(c.op) << " " << c.nth << " " << c.err;
    }
    EXPECT_EQ(call_dic(0, &p, &mng, 0), 1);  // nothing was left behind
    call_dic(1, &p, &mng, 0);
  }
}

TEST(Helpers, ComparisonAndArithmetic) {
  EXPECT_EQ(v9::yystrcmp("\xB1", "\xB1\xB2"), -1);
  EXPECT_EQ(v9::yystrcmp("\xDF", "\xB1"), 1);
  EXPECT_EQ(v9::yystrcmp("", ""), 0);
  EXPECT_EQ(v9::QrDiv(500, 0), 0);
  EXPECT_EQ(v9::QrDiv(v9::QrMul(300, 100), 7), 4285);
}

}  // namespace
