// qirovadr's two exports as a newer engine calls them: initialisation,
// the kind-checked open, the walk and the close that ends the service, and
// every error-1 and error-7 path, also beside qirovaae in one process. The
// utility packet is the newer engine's shorter one, placed at the end of its
// allocation so that a read beyond it is caught.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child.h"
#include "dicbuild.h"
#include "dicpac.h"
#include "dispatch.h"
#include "hostmodule.h"
#include "hoststart.h"
#include "qraemodule.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace {

using CmnOld = int (*)(uint32_t, NEW_DE::tagCMNPAC*, NSIO_MNG*, NSIO_FLAG);
using UtlOld = int (*)(uint32_t, NEW_DE::tagUTPAC*, void*, int);

struct Api {
  CmnOld cmn = nullptr;
  UtlOld utl = nullptr;
};

const Api& Module() {
  return qiro::test::BoundModule<Api>("server/qirovadr/qirovadr.so", [](const qiro::test::HostModule& m, Api& a) {
    m.Bind(a.cmn, "CallDicCmnOld");
    m.Bind(a.utl, "CallDicUtlOld");
  });
}

// The newer engine's utility packet at the very end of its allocation.
class TightPacket {
 public:
  TightPacket() : mem_(new uint8_t[sizeof(NEW_DE::tagUTPAC)]) { Reset(); }
  NEW_DE::tagUTPAC* operator->() { return p(); }
  NEW_DE::tagUTPAC* p() { return reinterpret_cast<NEW_DE::tagUTPAC*>(mem_.get()); }
  void Reset() { *p() = NEW_DE::tagUTPAC{}; }
  // A fresh packet for a call on ds about word, with its first two buffers.
  void Aim(tagDICSET& ds, tagTANGO* word, void* buf80, void* buf84 = nullptr) {
    Reset();
    p()->dicSet = &ds;
    p()->word = word;
    p()->buf80 = buf80;
    p()->buf84 = buf84;
  }

 private:
  std::unique_ptr<uint8_t[]> mem_;
};

const std::string kKana = "\xB1\xB2\xB3\xB6\xB7";

// The two words of a co-occurrence pair, the key first (its reading sorts
// first), and their category codes in that order.
struct PairWords {
  std::string keyYomi = "\xB1\xB2", partnerYomi = "\xB3";
  std::u16string keyForm = u"\u4E00", partnerForm = u"\u4E8C";
  tagTANGO key{reinterpret_cast<uint8_t*>(keyYomi.data()), reinterpret_cast<uint16_t*>(keyForm.data()), 1, 1};
  tagTANGO partner{reinterpret_cast<uint8_t*>(partnerYomi.data()), reinterpret_cast<uint16_t*>(partnerForm.data()), 1,
                   1};
};
constexpr uint8_t kPairCodes[2][3] = {{0x11, 0x22, 0x33}, {0x44, 0x55, 0x66}};

class Exports : public ::testing::Test {
 protected:
  Exports() : mng_(qiro_test::MakeBoundManager(nullptr, dir_.path().c_str())) {}
  void SetUp() override { ASSERT_NE(nullptr, Module().utl); }
  void TearDown() override {
    // Leave the module uninitialised for the next case.
    TightPacket p;
    Module().utl(2, p.p(), nullptr, 0);
  }
  int Init(uint32_t* error = nullptr) {
    std::u16string user = u"u";
    char prop[] = "/prop";
    NEW_DE::tagCMNPAC c{};
    c.arg1 = prop;
    c.arg2 = user.data();
    c.error = 77;
    const int r = Module().cmn(0, &c, mng_.get(), 0);
    if (error) *error = c.error;
    return r;
  }
  std::string NewSystem(const std::string& name) {
    std::string path = dir_ / name;
    std::vector<qiro_test::DicRecordDef> recs;
    for (char c : kKana) recs.push_back({std::string(1, c), {std::u16string(1, char16_t(0x4E00 + uint8_t(c)))}});
    EXPECT_TRUE(qiro_test::BuildDictionary(mng_.get(), path, recs, {}));
    return path;
  }
  // A user dictionary written through this generation's dispatcher (the
  // module that answers as the outside engine): the two words of kPair, their
  // co-occurrence pair with its category codes, and two comments on the first.
  std::string NewUserWithPair(const std::string& name) {
    const dispatch_test::Api& de = dispatch_test::Module();
    EXPECT_NE(nullptr, de.construct);
    if (de.construct == nullptr) return {};
    void* obj = de.construct(mng_.get(), 0);
    tagCMNPAC c{};
    EXPECT_EQ(1, de.cmn(obj, DICCMN_INIT, &c));
    std::string path = dir_ / name;
    tagDICSET ds{0, DIC_NOHANDLE, path.data(), nullptr};
    char title[] = "pairs";
    tagUTPAC u{};
    u.dicSet = &ds;
    u.flag20 = 1;
    u.buf80 = title;
    EXPECT_EQ(1, de.utl(obj, 524, &u)) << u.error;
    u = tagUTPAC{};
    u.dicSet = &ds;
    u.kind = 15;
    u.mode = 0xC0000000u;
    EXPECT_EQ(1, de.utl(obj, 514, &u)) << u.error;
    PairWords w;
    for (tagTANGO* t : {&w.key, &w.partner}) {
      u = tagUTPAC{};
      u.dicSet = &ds;
      u.word = t;
      EXPECT_EQ(1, de.utl(obj, 517, &u)) << u.error;
    }
    uint8_t codes[2][3];
    std::memcpy(codes, kPairCodes, sizeof codes);
    u = tagUTPAC{};
    u.dicSet = &ds;
    u.word = &w.partner;  // either order: the pair is kept on its key word
    u.word2 = &w.key;
    u.buf80 = codes[1];
    u.buf84 = codes[0];
    EXPECT_EQ(1, de.utl(obj, 530, &u)) << u.error;
    for (char16_t text : {u'x', u'y'}) {
      tagCMNTPAC cm{};
      cm.kind = 255;
      cm.title[0] = text;
      cm.flag = 2;
      u = tagUTPAC{};
      u.dicSet = &ds;
      u.word = &w.key;
      u.buf80 = &cm;
      EXPECT_EQ(1, de.utl(obj, 525, &u)) << u.error;
    }
    u = tagUTPAC{};
    u.dicSet = &ds;
    EXPECT_EQ(1, de.utl(obj, 515, &u)) << u.error;
    de.destruct(obj);
    return path;
  }
  // The word walk (3) over every reading, one word a call: the readings
  // handed out, "/" and the last percent; a failing step ends it with "!".
  static std::string WalkAll(tagDICSET& ds) {
    std::string start = "\x21", end(32, '\xFE'), cur(40, '\0');
    tagSEARCH range{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                    reinterpret_cast<uint8_t*>(cur.data())};
    uint8_t mask[42];
    std::memset(mask, 1, sizeof mask);
    std::string seen;
    uint32_t mode = 0;
    TightPacket p;
    for (int step = 0; step < 2000; ++step) {
      uint8_t yomi[40] = {};
      uint16_t hyoki[70] = {};
      tagTANGO t{yomi, hyoki, 0, 0};
      p.Aim(ds, &t, &range, mask);
      p->kind = 7;
      p->mode = mode;
      if (Module().utl(3, p.p(), nullptr, 0) != 1) return seen + "!";
      if (p->result == 0) {
        seen += reinterpret_cast<char*>(yomi);
        mode = 2;
      } else if (p->result == 2 || p->result == 3) {
        mode = 1;
      } else {
        break;
      }
    }
    return seen + "/" + std::to_string(p->value52);
  }
  // A raw read (7 the header, 10 the key of block 0) into a buffer of size
  // bytes; empty when it fails.
  static std::string RawRead(tagDICSET& ds, uint32_t cmd, size_t size) {
    std::string buf(size, '\xEE');
    TightPacket p;
    p->dicSet = &ds;
    p->buf80 = buf.data();
    return Module().utl(cmd, p.p(), nullptr, 0) == 1 ? buf : std::string();
  }
  // The comments (6) of word: the first character of each title, in order;
  // a failing call ends them with "!".
  static std::u16string Comments(tagDICSET& ds, tagTANGO& word) {
    std::u16string titles;
    for (uint32_t first = 0; titles.size() < 8; first = 1) {
      tagCMNTPAC c{};
      TightPacket p;
      p.Aim(ds, &word, &c);
      p->kind = first;
      p->result = 77;
      if (Module().utl(6, p.p(), nullptr, 0) != 1) return titles + u"!";
      if (p->result != 0) break;
      titles += char16_t(c.title[0]);
    }
    return titles;
  }
  // UTL_Open of path asking for kind; the handle, or 0 with *error.
  uint32_t Open(tagDICSET& ds, uint32_t kind, uint32_t* error) {
    TightPacket p;
    p->dicSet = &ds;
    p->kind = kind;
    p->error = 77;
    const int r = Module().utl(1, p.p(), nullptr, 0);
    *error = p->error;
    return r ? ds.handle : 0;
  }

  qiro_test::TempDir dir_;
  std::unique_ptr<NSIO_MNG> mng_;
};

TEST_F(Exports, ErrorOnePaths) {
  TightPacket p;
  // Before initialisation every command fails with error 1.
  for (uint32_t cmd : {1u, 3u, 7u, 10u}) {
    p.Reset();
    EXPECT_EQ(0, Module().utl(cmd, p.p(), nullptr, 0)) << cmd;
    EXPECT_EQ(1u, p->error) << cmd;
  }
  // Closing when not initialised succeeds.
  p.Reset();
  EXPECT_EQ(1, Module().utl(2, p.p(), nullptr, 0));
  // Unknown commands; null packets.
  NEW_DE::tagCMNPAC c{};
  EXPECT_EQ(0, Module().cmn(1, &c, mng_.get(), 0));
  EXPECT_EQ(1u, c.error);
  EXPECT_EQ(0, Module().cmn(0, nullptr, mng_.get(), 0));
  EXPECT_EQ(0, Module().utl(3, nullptr, nullptr, 0));
  ASSERT_EQ(1, Init());
  // Initialisation is kept: a second one answers at once.
  ASSERT_EQ(1, Init());
  for (uint32_t cmd : {0u, 11u}) {
    p.Reset();
    EXPECT_EQ(0, Module().utl(cmd, p.p(), nullptr, 0)) << cmd;
    EXPECT_EQ(1u, p->error) << cmd;
  }
  // After a close the service needs a new initialisation.
  tagDICSET ds{0, DIC_NOHANDLE, nullptr, nullptr};
  p.Reset();
  p->dicSet = &ds;
  Module().utl(2, p.p(), nullptr, 0);
  p.Reset();
  EXPECT_EQ(0, Module().utl(3, p.p(), nullptr, 0));
  EXPECT_EQ(1u, p->error);
}

TEST_F(Exports, OpenChecksTheKindWalkAndClose) {
  const std::string sys = NewSystem("sys.dic");
  ASSERT_EQ(1, Init());
  // Asking for another kind: error 7, nothing opened.
  tagDICSET ds{0, DIC_NOHANDLE, const_cast<char*>(sys.c_str()), nullptr};
  uint32_t error = 0;
  EXPECT_EQ(0u, Open(ds, 14, &error));
  EXPECT_EQ(7u, error);
  EXPECT_EQ(0u, ds.handle);
  // A missing file fails with the manager's error, passed through.
  std::string missing = dir_ / "none.dic";
  tagDICSET dm{0, DIC_NOHANDLE, missing.data(), nullptr};
  EXPECT_EQ(0u, Open(dm, 15, &error));

  const uint32_t handle = Open(ds, 15, &error);
  ASSERT_EQ(0x80000000u, handle) << error;
  EXPECT_EQ(kKana + "/100", WalkAll(ds));
  TightPacket p;
  p->dicSet = &ds;
  EXPECT_EQ(1, Module().utl(2, p.p(), nullptr, 0));
  p.Reset();
  p->dicSet = &ds;
  EXPECT_EQ(0, Module().utl(3, p.p(), nullptr, 0));
  EXPECT_EQ(1u, p->error);
}

// A dictionary's name that holds no plain file (a named pipe no one writes,
// a device, or a link to either): the open fails at once, its kind check
// finding no dictionary there (error 7, as for a missing file).
TEST_F(Exports, OpenOfWhatIsNoPlainFileFailsAtOnce) {
  ASSERT_EQ(1, Init());
  std::string p = dir_ / "sys.dic";
  qiro_test::EachNotPlainAt(p, [&](qiro_test::NotPlain) {
    tagDICSET ds{0, DIC_NOHANDLE, p.data(), nullptr};
    uint32_t error = 0;
    EXPECT_EQ(0u, Open(ds, 15, &error));
    EXPECT_EQ(7u, error);
    EXPECT_EQ(0u, ds.handle);
    return 0;
  });
}

// The word walk (3) and the record walk (9) refuse a word record without the
// buffers they write into alike: result 0, error 0, nothing handed out; the
// walk then starts as if nothing had happened.
TEST_F(Exports, WalksRefuseAWordWithoutItsBuffers) {
  const std::string sys = NewSystem("sys.dic");
  ASSERT_EQ(1, Init());
  tagDICSET ds{0, DIC_NOHANDLE, const_cast<char*>(sys.c_str()), nullptr};
  uint32_t error = 0;
  ASSERT_EQ(0x80000000u, Open(ds, 15, &error)) << error;
  std::string start = "\x21", end(32, '\xFE'), cur(40, '\0');
  tagSEARCH range{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                  reinterpret_cast<uint8_t*>(cur.data())};
  uint8_t mask[42];
  std::memset(mask, 1, sizeof mask);
  std::vector<uint8_t> rec(12288);
  uint8_t yomi[40] = {};
  uint16_t hyoki[70] = {};
  const struct {
    uint32_t cmd;
    tagTANGO word;
  } cases[] = {
      {3, {nullptr, hyoki, 0, 0}},
      {3, {yomi, nullptr, 0, 0}},
      {9, {nullptr, hyoki, 0, 0}},
  };
  for (const auto& k : cases) {
    tagTANGO t = k.word;
    TightPacket p;
    p.Aim(ds, &t, &range, k.cmd == 3 ? static_cast<void*>(mask) : rec.data());
    p->kind = 7;
    p->error = 77;
    p->result = 77;
    EXPECT_EQ(0, Module().utl(k.cmd, p.p(), nullptr, 0)) << k.cmd << " " << (t.yomi == nullptr);
    EXPECT_EQ(0u, p->error) << k.cmd;
    EXPECT_EQ(77u, p->result) << k.cmd;
    EXPECT_EQ(0, yomi[0]);
    EXPECT_EQ(0, hyoki[0]);
  }
  EXPECT_EQ(kKana + "/100", WalkAll(ds));
}

// The raw reads through the exports on a dictionary this engine wrote: the
// header, the (absent) cancel areas, a block key and a walk over its records.
TEST_F(Exports, RawReadsOfAFileThisEngineWrote) {
  const std::string sys = NewSystem("sys.dic");
  ASSERT_EQ(1, Init());
  tagDICSET ds{0, DIC_NOHANDLE, const_cast<char*>(sys.c_str()), nullptr};
  uint32_t error = 0;
  ASSERT_EQ(0x80000000u, Open(ds, 15, &error)) << error;
  TightPacket p;
  uint8_t header[256];
  std::memset(header, 0xEE, sizeof header);
  p->dicSet = &ds;
  p->buf80 = header;
  ASSERT_EQ(1, Module().utl(7, p.p(), nullptr, 0)) << p->error;
  EXPECT_EQ(256u, p->kind);
  const std::string file = qiro_test::ReadFile(sys);
  ASSERT_GE(file.size(), 1024u);
  EXPECT_EQ(0, std::memcmp(header, file.data() + 768, 256));
  // Without a buffer only the size is answered.
  p.Reset();
  p->dicSet = &ds;
  ASSERT_EQ(1, Module().utl(7, p.p(), nullptr, 0)) << p->error;
  EXPECT_EQ(256u, p->kind);
  uint8_t cancel[3072];
  p.Reset();
  p->dicSet = &ds;
  p->buf80 = cancel;
  p->kind = 99;
  ASSERT_EQ(1, Module().utl(8, p.p(), nullptr, 0)) << p->error;
  EXPECT_EQ(0u, p->kind);
  uint8_t key[17];
  std::memset(key, 0xEE, sizeof key);
  p.Reset();
  p->dicSet = &ds;
  p->buf80 = key;
  ASSERT_EQ(1, Module().utl(10, p.p(), nullptr, 0)) << p->error;
  EXPECT_EQ(0, key[16]);
  // The record walk hands out every reading once, in order.
  std::string start = "\x21", end(32, '\xFE'), cur(40, '\0');
  tagSEARCH range{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                  reinterpret_cast<uint8_t*>(cur.data())};
  std::vector<uint8_t> rec(12288);
  std::string seen;
  uint32_t mode = 0;
  for (int step = 0; step < 100; ++step) {
    uint8_t yomi[33] = {};
    tagTANGO t{yomi, nullptr, 0, 0};
    p.Aim(ds, &t, &range, rec.data());
    p->mode = mode;
    ASSERT_EQ(1, Module().utl(9, p.p(), nullptr, 0)) << p->error;
    mode = 3;
    if (p->result == 0) {
      seen += reinterpret_cast<char*>(yomi);
      EXPECT_GT(p->value48, 0u);
    } else if (p->result == 0xFFFFFFFFu) {
      break;
    }
  }
  EXPECT_EQ(kKana, seen);
  EXPECT_EQ(100u, p->value52);
}

// Host threads calling the exports at once on one initialised module: one
// walks the open user dictionary while others read its header, its cancel
// areas and a word's comments again and again; each gets the answers a lone
// caller gets.
TEST_F(Exports, ThreadsShareTheInitialisedModule) {
  const std::string user = NewUserWithPair("pair.dic");
  ASSERT_EQ(1, Init());
  tagDICSET ds{0, DIC_NOHANDLE, const_cast<char*>(user.c_str()), nullptr};
  uint32_t error = 0;
  ASSERT_EQ(0x80000000u, Open(ds, 15, &error)) << error;
  const std::string walk = WalkAll(ds);
  ASSERT_EQ("\xB1\xB2\xB3/100", walk);
  const std::string header = RawRead(ds, 7, 256), cancel = RawRead(ds, 8, 3072);
  ASSERT_EQ(256u, header.size());
  ASSERT_EQ(std::string(3072, '\0'), cancel);
  PairWords w;
  ASSERT_EQ(u"xy", Comments(ds, w.key));

  // Five walks; meanwhile the other threads read again and again.
  std::atomic<bool> walking{true};
  std::atomic<int> wrong{0};
  std::thread walker([&] {
    for (int i = 0; i < 5; ++i) wrong += WalkAll(ds) != walk;
    walking = false;
  });
  const std::function<bool()> reads[] = {
      [&] { return RawRead(ds, 7, 256) == header && RawRead(ds, 8, 3072) == cancel; },
      [&] { return Comments(ds, w.key) == u"xy"; },
  };
  std::vector<std::thread> readers;
  for (const auto& read : reads) {
    readers.emplace_back([&] {
      do wrong += !read();
      while (walking);
    });
  }
  walker.join();
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, wrong.load());
}

// The co-occurrence walk, the category entries and the comments through the
// exports, on a user dictionary this generation's dispatcher wrote.
TEST_F(Exports, CoOccurrenceCategoriesAndComments) {
  const std::string user = NewUserWithPair("pair.dic");
  ASSERT_EQ(1, Init());
  tagDICSET ds{0, DIC_NOHANDLE, const_cast<char*>(user.c_str()), nullptr};
  uint32_t error = 0;
  ASSERT_EQ(0x80000000u, Open(ds, 15, &error)) << error;
  TightPacket p;
  // The co-occurrence walk (4) hands out the one pair, its key word first,
  // with both words' codes; it steps over the empty blocks to the end.
  std::string third(40, '\0');
  tagSEARCH range{nullptr, nullptr, reinterpret_cast<uint8_t*>(third.data())};
  std::vector<std::string> pairs;
  uint32_t start = 0, status = 0;
  for (int step = 0; step < 2000; ++step) {
    uint8_t ky[40] = {}, py[40] = {}, kc[4], pc[4];
    uint16_t kh[70] = {}, ph[70] = {};
    std::memset(kc, 0xEE, sizeof kc);
    std::memset(pc, 0xEE, sizeof pc);
    tagTANGO key{ky, kh, 0, 0}, partner{py, ph, 0, 0};
    p.Aim(ds, &key, &range, kc);
    p->word2 = &partner;
    p->kind = start;
    p->buf88 = pc;
    ASSERT_EQ(1, Module().utl(4, p.p(), nullptr, 0)) << p->error;
    status = p->result;
    if (status == 0xFFFFFFFFu) break;
    if (status == 0) {
      pairs.push_back(std::string(reinterpret_cast<char*>(ky)) + "/" + reinterpret_cast<char*>(py));
      EXPECT_EQ(0x4E00, kh[0]);
      EXPECT_EQ(0x4E8C, ph[0]);
      EXPECT_EQ(0, std::memcmp(kc, kPairCodes[0], 3));
      EXPECT_EQ(0, std::memcmp(pc, kPairCodes[1], 3));
      EXPECT_EQ(0xEE, kc[3]);
      EXPECT_EQ(0xEE, pc[3]);
    }
    start = status == 0 ? 2 : 1;
  }
  EXPECT_EQ(0xFFFFFFFFu, status);
  EXPECT_EQ((std::vector<std::string>{"\xB1\xB2/\xB3"}), pairs);

  // The category entries (5): only the key word carries category data; its
  // user area holds the pair.
  std::vector<std::string> entries;
  uint32_t mode = 0;
  for (int step = 0; step < 2000; ++step) {
    uint8_t yomi[40] = {}, area[4096];
    uint16_t hyoki[70] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    p.Aim(ds, &t, &range, area);
    p->kind = mode;
    ASSERT_EQ(1, Module().utl(5, p.p(), nullptr, 0)) << p->error;
    status = p->result;
    if (status == 0xFFFFFFFFu) break;
    if (status == 0) {
      entries.push_back(reinterpret_cast<char*>(yomi));
      EXPECT_EQ(0x4E00, hyoki[0]);
      ASSERT_GT(p->value48, 0u);
      ASSERT_LE(p->value48, sizeof area);
      const std::string a(reinterpret_cast<char*>(area), p->value48);
      // The partner's reading and written form, and the codes of both words.
      const std::string partner = "\xB3", form = "\x4E\x8C", codes = "\x11\x22\x33\x44\x55\x66";
      for (const std::string& part : {partner, form, codes}) EXPECT_NE(std::string::npos, a.find(part));
    }
    mode = status == 3 ? 3 : 1;
  }
  EXPECT_EQ(0xFFFFFFFFu, status);
  EXPECT_EQ((std::vector<std::string>{"\xB1\xB2"}), entries);

  // The comments (6): the key word's two, in order, then the end; the
  // partner has none.
  PairWords w;
  EXPECT_EQ(u"xy", Comments(ds, w.key));
  tagCMNTPAC c{};
  p.Aim(ds, &w.partner, &c);
  EXPECT_EQ(0, Module().utl(6, p.p(), nullptr, 0));
  EXPECT_EQ(10u, p->error);
}

// Both engine modules in one process: qirovaae and qirovadr each open the same
// dictionary and walk it, their steps interleaved; each engine keeps its own
// walk and hands out every reading.
TEST_F(Exports, BesideTheFirstEngineModule) {
  const qrae_test::Api& ae = qrae_test::Module();
  ASSERT_TRUE(ae.construct && ae.destruct && ae.cmn && ae.utl);
  void* obj = ae.construct(mng_.get(), 0);
  tagCMNPAC_AE c{};
  ASSERT_EQ(1, ae.cmn(obj, QRAE_CMN_INIT, &c));
  const std::string sys = NewSystem("sys.dic");
  ASSERT_EQ(1, Init());
  tagDICSET drSet{0, DIC_NOHANDLE, const_cast<char*>(sys.c_str()), nullptr};
  uint32_t error = 0;
  ASSERT_EQ(0x80000000u, Open(drSet, 15, &error)) << error;
  tagDICSET aeSet{0, QRAE_NO_SET, const_cast<char*>(sys.c_str()), nullptr};
  tagUTPAC_AE u{};
  u.dicSet = &aeSet;
  u.kind = 15;
  u.mode = QRAE_MODE_READ;
  ASSERT_EQ(1, ae.utl(obj, QRAE_UTL_OPEN, &u)) << u.error;

  // One walk per module: its range, its mode, and the readings seen.
  struct Walk {
    std::string start = "\x21", end = std::string(32, '\xFE'), cur = std::string(40, '\0');
    tagSEARCH range{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                    reinterpret_cast<uint8_t*>(cur.data())};
    uint8_t mask[42];
    uint32_t mode = 0;
    bool done = false;
    std::string seen;
    Walk() { std::memset(mask, 1, sizeof mask); }
    // Takes a step's status and the reading it delivered.
    void Took(uint32_t status, const uint8_t* yomi) {
      if (status == 0) seen += reinterpret_cast<const char*>(yomi);
      done = status == 0xFFFFFFFFu;
      mode = status == 0 ? 2 : 1;
    }
  } dr, aw;
  for (int step = 0; step < 100 && !(dr.done && aw.done); ++step) {
    uint8_t yomi[40] = {};
    uint16_t hyoki[70] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    if (!dr.done) {
      TightPacket p;
      p.Aim(drSet, &t, &dr.range, dr.mask);
      p->kind = 7;
      p->mode = dr.mode;
      ASSERT_EQ(1, Module().utl(3, p.p(), nullptr, 0)) << p->error;
      dr.Took(p->result, yomi);
    }
    if (!aw.done) {
      std::memset(yomi, 0, sizeof yomi);
      u = tagUTPAC_AE{};
      u.dicSet = &aeSet;
      u.tango = &t;
      u.buf80 = &aw.range;
      u.buf84 = aw.mask;
      u.kind = 7;
      u.mode = aw.mode;
      ASSERT_EQ(1, ae.utl(obj, QRAE_UTL_SEARCH, &u)) << u.error;
      aw.Took(u.result, yomi);
    }
  }
  EXPECT_EQ(kKana, dr.seen);
  EXPECT_EQ(kKana, aw.seen);
  u = tagUTPAC_AE{};
  u.dicSet = &aeSet;
  EXPECT_EQ(1, ae.utl(obj, QRAE_UTL_CLOSE, &u));
  ae.destruct(obj);
}

// Both engine modules in one process keep each other's writers out, however
// often the other module opens and closes a descriptor of the held file, and
// a forked process sees the file held. qirovadr itself only reads; its
// engine writes through the module that answers as the outside engine.
TEST_F(Exports, WritersOfTheTwoEngineModulesExcludeEachOther) {
  const qrae_test::Api& ae = qrae_test::Module();
  const dispatch_test::Api& de = dispatch_test::Module();
  ASSERT_TRUE(ae.construct && ae.cmn && ae.utl && de.construct && de.cmn && de.utl);
  const std::string path = NewUserWithPair("held.dic");
  void* aeObj = ae.construct(mng_.get(), 0);
  tagCMNPAC_AE ac{};
  ASSERT_EQ(1, ae.cmn(aeObj, QRAE_CMN_INIT, &ac));
  void* deObj = de.construct(mng_.get(), 0);
  tagCMNPAC dc{};
  ASSERT_EQ(1, de.cmn(deObj, DICCMN_INIT, &dc));

  // Opens by the module (1 qirovaae, 2 qirovadr's engine) for writing or
  // reading: the handle, or 0.
  auto open = [&](int module, bool write) -> uint32_t {
    if (module == 1) {
      tagDICSET ds{0, QRAE_NO_SET, const_cast<char*>(path.c_str()), nullptr};
      tagUTPAC_AE u{};
      u.dicSet = &ds;
      u.kind = 15;
      u.mode = write ? QRAE_MODE_READWRITE : QRAE_MODE_READ;
      return ae.utl(aeObj, QRAE_UTL_OPEN, &u) ? ds.handle : 0;
    }
    tagDICSET ds{0, DIC_NOHANDLE, const_cast<char*>(path.c_str()), nullptr};
    tagUTPAC u{};
    u.dicSet = &ds;
    u.kind = 15;
    u.mode = write ? 0xC0000000u : 0x80000000u;
    return de.utl(deObj, 514, &u) ? ds.handle : 0;
  };
  auto close = [&](int module, uint32_t handle) {
    if (module == 1) {
      tagDICSET ds{handle, QRAE_NO_SET, nullptr, nullptr};
      tagUTPAC_AE u{};
      u.dicSet = &ds;
      return ae.utl(aeObj, QRAE_UTL_CLOSE, &u);
    }
    tagDICSET ds{handle, DIC_NOHANDLE, nullptr, nullptr};
    tagUTPAC u{};
    u.dicSet = &ds;
    return de.utl(deObj, 515, &u);
  };
  // qirovadr's own open and close of the file through its exports.
  auto readerComesAndGoes = [&] {
    ASSERT_EQ(1, Init());
    tagDICSET ds{0, DIC_NOHANDLE, const_cast<char*>(path.c_str()), nullptr};
    uint32_t error = 0;
    ASSERT_EQ(0x80000000u, Open(ds, 15, &error)) << error;
    TightPacket p;
    p->dicSet = &ds;
    ASSERT_EQ(1, Module().utl(2, p.p(), nullptr, 0));
  };
  auto elsewhereCanRead = [&] {
    return qiro_test::InChild([&] {
             const int fd = ::open(path.c_str(), O_RDONLY);
             struct flock lk {};
             lk.l_type = F_RDLCK;
             lk.l_whence = SEEK_SET;
             return fd >= 0 && ::fcntl(fd, F_SETLK, &lk) == 0 ? 0 : 1;
           }) == 0;
  };

  for (const int holder : {1, 2}) {
    SCOPED_TRACE(holder == 1 ? "qirovaae writes" : "qirovadr's engine writes");
    const int other = 3 - holder;
    const uint32_t held = open(holder, true);
    ASSERT_NE(0u, held);
    for (int round = 0; round < 2; ++round) {
      readerComesAndGoes();
      // qirovadr's engine reads without a lock; qirovaae's read lock is refused.
      const uint32_t reader = open(other, false);
      EXPECT_EQ(other == 2, reader != 0);
      if (reader) {
        EXPECT_EQ(1, close(other, reader));
      }
      EXPECT_EQ(0u, open(other, true));
      EXPECT_FALSE(elsewhereCanRead());
    }
    ASSERT_EQ(1, close(holder, held));
    EXPECT_TRUE(elsewhereCanRead());
    const uint32_t next = open(other, true);
    EXPECT_NE(0u, next);
    EXPECT_EQ(1, close(other, next));
  }
  ae.destruct(aeObj);
  de.destruct(deObj);
}

// A failed initialisation leaves no dispatcher bound to the host's old file
// I/O manager: the next one works on the manager it is handed.
TEST_F(Exports, InitAfterAFailureTakesTheNewManager) {
  std::string tooLong(300, 'p');
  std::u16string user = u"u";
  NEW_DE::tagCMNPAC c{};
  c.arg1 = tooLong.data();
  c.arg2 = user.data();
  {
    auto old = qiro_test::MakeBoundManager(nullptr, dir_.path().c_str());
    EXPECT_EQ(0, Module().cmn(0, &c, old.get(), 0));
    EXPECT_EQ(0u, c.error);
  }
  ASSERT_EQ(1, Init());
  const std::string sys = NewSystem("sys.dic");
  tagDICSET ds{0, DIC_NOHANDLE, const_cast<char*>(sys.c_str()), nullptr};
  uint32_t error = 0;
  EXPECT_EQ(0x80000000u, Open(ds, 15, &error)) << error;
}

}  // namespace
