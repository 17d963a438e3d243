// qirovadr's two exports as a newer engine calls them: initialisation,
// the kind-checked open, the walk and the close that ends the service, and
// every error-1 and error-7 path, also beside qirovaae in one process. The
// utility packet is the newer engine's shorter one, placed at the end of its
// allocation so that a read beyond it is caught.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dicbuild.h"
#include "dicpac.h"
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
  static const Api api = [] {
    Api a;
    const qiro::test::HostModule m("server/qirovadr/qirovadr.so");
    m.Bind(a.cmn, "CallDicCmnOld");
    m.Bind(a.utl, "CallDicUtlOld");
    return a;
  }();
  return api;
}

// The newer engine's utility packet at the very end of its allocation.
class TightPacket {
 public:
  TightPacket() : mem_(new uint8_t[sizeof(NEW_DE::tagUTPAC)]) { Reset(); }
  NEW_DE::tagUTPAC* operator->() { return p(); }
  NEW_DE::tagUTPAC* p() { return reinterpret_cast<NEW_DE::tagUTPAC*>(mem_.get()); }
  void Reset() { *p() = NEW_DE::tagUTPAC{}; }

 private:
  std::unique_ptr<uint8_t[]> mem_;
};

const std::string kKana = "\xB1\xB2\xB3\xB6\xB7";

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
  // The walk over every reading, one word a call.
  std::string start = "\x21", end(32, '\xFE'), cur(40, '\0');
  tagSEARCH range{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                  reinterpret_cast<uint8_t*>(cur.data())};
  uint8_t mask[42];
  std::memset(mask, 1, sizeof mask);
  std::string seen;
  uint32_t mode = 0;
  TightPacket p;
  for (int step = 0; step < 200; ++step) {
    uint8_t yomi[40] = {};
    uint16_t hyoki[70] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    p.Reset();
    p->dicSet = &ds;
    p->word = &t;
    p->buf80 = &range;
    p->buf84 = mask;
    p->kind = 7;
    p->mode = mode;
    ASSERT_EQ(1, Module().utl(3, p.p(), nullptr, 0)) << p->error;
    if (p->result == 0) {
      seen += reinterpret_cast<char*>(yomi);
      mode = 2;
    } else if (p->result == 2 || p->result == 3) {
      mode = 1;
    } else {
      break;
    }
  }
  EXPECT_EQ(kKana, seen);
  EXPECT_EQ(100u, p->value52);
  p.Reset();
  p->dicSet = &ds;
  EXPECT_EQ(1, Module().utl(2, p.p(), nullptr, 0));
  p.Reset();
  p->dicSet = &ds;
  EXPECT_EQ(0, Module().utl(3, p.p(), nullptr, 0));
  EXPECT_EQ(1u, p->error);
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
    p.Reset();
    p->dicSet = &ds;
    p->word = &t;
    p->buf80 = &range;
    p->buf84 = rec.data();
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
      p->dicSet = &drSet;
      p->word = &t;
      p->buf80 = &dr.range;
      p->buf84 = dr.mask;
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
