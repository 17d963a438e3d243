// qirovaae loaded with dlopen and driven through its four calls: the call
// protocol, kind checks, handles, registration and the reading-ordered walk,
// titles, and a second process meeting a dictionary open for writing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dicbuild.h"
#include "dicfile/dicvariants.h"
#include "qirovaae.h"
#include "qraemodule.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace {

using qrae_test::Api;
using qrae_test::Module;

// Readings in dictionary key codes and their written forms.
const std::string kKana = "\xB1\xB2\xB3\xB6\xB7\xCA\xCB\xDD";
std::u16string HyokiOf(const std::string& r) {
  std::u16string w;
  for (unsigned char c : r) w.push_back(char16_t(0x4E00 + c));
  return w;
}

struct Word {
  std::string yomi;
  std::u16string hyoki;
  tagTANGO t{};
  Word(std::string y, std::u16string h) : yomi(std::move(y)), hyoki(std::move(h)) {
    t = tagTANGO{reinterpret_cast<uint8_t*>(yomi.data()), reinterpret_cast<uint16_t*>(hyoki.data()), 1, 1};
  }
};

// What a walk step reads and writes: the range of every reading, the
// parts-of-speech mask (every byte maskValue) and the word it delivers. Not
// copied: the range points into the strings.
struct WalkBuffers {
  explicit WalkBuffers(uint8_t maskValue) { std::memset(mask, maskValue, sizeof mask); }
  WalkBuffers(const WalkBuffers&) = delete;
  WalkBuffers& operator=(const WalkBuffers&) = delete;
  std::string start = "\x21", end = std::string(32, '\xFE'), cur = std::string(40, '\0');
  tagSEARCH range{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                  reinterpret_cast<uint8_t*>(cur.data())};
  uint8_t mask[42];
  uint8_t yomi[40] = {};
  uint16_t hyoki[70] = {};
  tagTANGO t{yomi, hyoki, 0, 0};
};

// One call object over a private directory.
class QraeHost : public ::testing::Test {
 protected:
  QraeHost() : mng_(qiro_test::MakeBoundManager(nullptr, dir_.path().c_str())) {}
  void SetUp() override {
    ASSERT_NE(nullptr, Module().construct);
    obj_ = Module().construct(mng_.get(), 0);
    ASSERT_NE(nullptr, obj_);
    tagCMNPAC_AE p{};
    ASSERT_EQ(1, Module().cmn(obj_, QRAE_CMN_INIT, &p));
  }
  void TearDown() override { Module().destruct(obj_); }

  int Cmn(uint32_t command, tagCMNPAC_AE& p) { return Module().cmn(obj_, command, &p); }
  int Utl(uint32_t command, tagUTPAC_AE& p) { return Module().utl(obj_, command, &p); }

  // A new user dictionary made through the forward-match maker (user kind).
  std::string NewUser(const std::string& name) {
    std::string path = dir_ / name;
    tagDICSET ds{0, QRAE_NO_SET, path.data(), nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    p.flag20 = 1;
    char title[] = "user words";
    p.buf80 = title;
    EXPECT_EQ(1, Utl(QRAE_UTL_MAKEFWDMATCH, p)) << p.error;
    return path;
  }
  std::string NewSystem(const std::string& name) {
    std::string path = dir_ / name;
    std::vector<qiro_test::DicRecordDef> recs;
    for (char c : kKana) recs.push_back({std::string(1, c), {HyokiOf(std::string(1, c))}});
    EXPECT_TRUE(qiro_test::BuildDictionary(mng_.get(), path, recs, {}));
    return path;
  }
  // Opens by name; the handle, or 0 with *error set.
  uint32_t Open(const std::string& path, uint32_t mode, uint32_t* error = nullptr, uint32_t version = 15) {
    tagDICSET ds{0, QRAE_NO_SET, const_cast<char*>(path.c_str()), nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    p.kind = version;
    p.mode = mode;
    p.error = 77;
    const int r = Utl(QRAE_UTL_OPEN, p);
    if (error) *error = p.error;
    EXPECT_EQ(r != 0, ds.handle != 0);
    return ds.handle;
  }
  int Close(uint32_t handle) {
    tagDICSET ds{handle, QRAE_NO_SET, nullptr, nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    const int r = Utl(QRAE_UTL_CLOSE, p);
    if (r) {
      EXPECT_EQ(0u, ds.handle);
    }
    return r;
  }
  int Append(uint32_t handle, Word& w, uint32_t* error) {
    tagDICSET ds{handle, QRAE_NO_SET, nullptr, nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    p.tango = &w.t;
    p.error = 77;
    const int r = Utl(QRAE_UTL_APPEND, p);
    *error = p.error;
    return r;
  }
  // One step of a reading-ordered walk under ds (mode 0 starts, 1 goes on to
  // the next block, 2 to the next word), the word into b; p comes back as the
  // module left it (result, error, progress at +52).
  int WalkStep(tagDICSET& ds, uint32_t mode, WalkBuffers& b, tagUTPAC_AE& p) {
    std::memset(b.yomi, 0, sizeof b.yomi);
    std::memset(b.hyoki, 0, sizeof b.hyoki);
    b.t = tagTANGO{b.yomi, b.hyoki, 0, 0};
    p = tagUTPAC_AE{};
    p.dicSet = &ds;
    p.tango = &b.t;
    p.buf80 = &b.range;
    p.buf84 = b.mask;
    p.kind = 7;
    p.mode = mode;
    p.result = 99;
    p.error = 77;
    return Utl(QRAE_UTL_SEARCH, p);
  }
  // Every word of a walk over all readings, as "reading/written".
  std::vector<std::string> Walk(uint32_t handle, uint32_t* lastProgress = nullptr) {
    WalkBuffers b(1);
    tagDICSET ds{handle, QRAE_NO_SET, nullptr, nullptr};
    std::vector<std::string> out;
    uint32_t mode = 0;
    for (int step = 0; step < 1000; ++step) {
      tagUTPAC_AE p{};
      if (!WalkStep(ds, mode, b, p)) {
        ADD_FAILURE() << "walk refused, error " << p.error;
        return out;
      }
      if (lastProgress) *lastProgress = p.value52;
      if (p.result == 0) {
        std::u16string h(reinterpret_cast<char16_t*>(b.hyoki));
        out.push_back(std::string(reinterpret_cast<char*>(b.yomi)) + "/" + std::string(h.begin(), h.end()));
        mode = 2;
      } else if (p.result == 1 || p.result == 2 || p.result == 3) {  // nothing here, used up, next block
        mode = 1;
      } else {
        EXPECT_EQ(0xFFFFFFFFu, p.result);
        return out;
      }
    }
    ADD_FAILURE() << "walk did not end";
    return out;
  }
  std::string Flat(const std::string& y) {
    std::u16string h = HyokiOf(y);
    return y + "/" + std::string(h.begin(), h.end());
  }

  qiro_test::TempDir dir_;
  std::unique_ptr<NSIO_MNG> mng_;
  void* obj_ = nullptr;
};

TEST(QraeCalls, NullObjectAndCallsBeforeInit) {
  const Api& a = Module();
  ASSERT_NE(nullptr, a.cmn);
  tagCMNPAC_AE c{};
  tagUTPAC_AE u{};
  c.error = u.error = 77;
  EXPECT_EQ(0, a.cmn(nullptr, QRAE_CMN_INIT, &c));
  EXPECT_EQ(0, a.utl(nullptr, QRAE_UTL_OPEN, &u));
  EXPECT_EQ(77u, c.error);
  EXPECT_EQ(77u, u.error);
  a.destruct(nullptr);

  auto mng = qiro_test::MakeBoundManager(nullptr, "/tmp");
  void* o = a.construct(mng.get(), 0);
  ASSERT_NE(nullptr, o);
  // Before command 1 every other call fails with error 0.
  for (uint32_t cmd : {uint32_t(QRAE_CMN_GETDICTITLE), uint32_t(QRAE_CMN_KANJION), 999u}) {
    c.error = 77;
    EXPECT_EQ(0, a.cmn(o, cmd, &c)) << cmd;
    EXPECT_EQ(0u, c.error) << cmd;
  }
  u.error = 77;
  EXPECT_EQ(0, a.utl(o, QRAE_UTL_CHECKDIC, &u));
  EXPECT_EQ(0u, u.error);
  EXPECT_EQ(0, a.utl(o, QRAE_UTL_CHECKDIC, nullptr));
  // Command 1 twice, the second time without a packet.
  EXPECT_EQ(1, a.cmn(o, QRAE_CMN_INIT, &c));
  EXPECT_EQ(1, a.cmn(o, QRAE_CMN_INIT, nullptr));
  a.destruct(o);
}

TEST_F(QraeHost, CommandsAfterInit) {
  tagCMNPAC_AE c{};
  const struct {
    uint32_t command;
    int result;
    uint32_t error;  // 77: left as the caller set it
  } cases[] = {{QRAE_CMN_KANJION, 1, 77}, {QRAE_CMN_DELAYONMEMORY, 1, 77}, {999, 0, 0}, {4, 0, 0},
               {QRAE_CMN_GETDICTITLE, 0, 0}, {QRAE_CMN_SETDICTITLE, 0, 0}};
  for (const auto& k : cases) {
    c = tagCMNPAC_AE{};
    c.error = 77;
    EXPECT_EQ(k.result, Cmn(k.command, c)) << k.command;
    EXPECT_EQ(k.error, c.error) << k.command;
    EXPECT_EQ(k.result, Module().cmn(obj_, k.command, nullptr)) << k.command;
  }
  // Without a packet, a command that reads or writes one fails; the others answer.
  for (uint32_t cmd : {5u, 62u, 63u, 65u, 73u, 76u, 77u, 78u, 79u, 81u, 82u, 83u, 86u}) {
    EXPECT_EQ(0, Module().cmn(obj_, cmd, nullptr)) << cmd;
  }
  for (uint32_t cmd : {10u, 53u, 74u, 75u, 80u}) {
    EXPECT_EQ(1, Module().cmn(obj_, cmd, nullptr)) << cmd;
  }
  // A utility command not listed leaves the packet alone; a null packet or
  // record is refused without being read.
  tagUTPAC_AE u{};
  u.error = 77;
  EXPECT_EQ(0, Utl(600, u));
  EXPECT_EQ(77u, u.error);
  for (uint32_t cmd : {513u, 514u, 515u, 516u, 517u, 542u}) {
    EXPECT_EQ(0, Module().utl(obj_, cmd, nullptr)) << cmd;
    u = tagUTPAC_AE{};
    u.error = 77;
    EXPECT_EQ(0, Utl(cmd, u)) << cmd;
    EXPECT_EQ(0u, u.error) << cmd;
  }
}

TEST_F(QraeHost, KindCheck) {
  const std::string user = NewUser("user.dic");
  const std::string sys = NewSystem("sys.dic");
  const std::string text = dir_ / "notes.txt";
  std::ofstream(text) << "not a dictionary, only some text that is long enough to be read as a header";
  const std::string ro = NewUser("ro.dic");
  ASSERT_EQ(0, chmod(ro.c_str(), 0444));
  const std::string missing = dir_ / "missing.dic";
  const std::string longName = dir_ / std::string(264, 'n');
  // The header value the kind check reports (byte 20), 3 instead of 1.
  const std::string sys3 = NewSystem("sys3.dic"), user3 = NewUser("user3.dic");
  for (const std::string* path : {&sys3, &user3}) {
    std::fstream f(*path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(20);
    f.put('\x03');
  }
  const struct {
    const std::string* path;
    uint32_t mode;
    int result;
    uint32_t exists, kind, user;
    int writable;
    // +24 (1, or the header's value for a system dictionary of kinds 12-15),
    // +52 (that value), +32 and +48 (the kind flags' high bits and whether
    // the low ones are incomplete, kinds 14 and 15)
    int usable;
    uint32_t version, high, low;
  } cases[] = {
      {&user, QRAE_MODE_READWRITE, 1, 1, 15, 1, 1, 1, 1, 0xD0, 0},
      {&sys, QRAE_MODE_READ, 1, 1, 15, 0, 1, 1, 1, 0xF0, 0},
      {&sys3, QRAE_MODE_READ, 1, 1, 15, 0, 1, 3, 3, 0xF0, 0},
      {&user3, QRAE_MODE_READ, 1, 1, 15, 1, 1, 1, 3, 0xD0, 0},
      {&text, QRAE_MODE_READ, 1, 1, 0, 0, 0, 0, 0, 0, 0},
      {&ro, QRAE_MODE_READWRITE, 1, 1, 15, 1, 0, 1, 1, 0xD0, 0},
      {&ro, QRAE_MODE_READ, 1, 1, 15, 1, 1, 1, 1, 0xD0, 0},
      {&missing, QRAE_MODE_READ, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {&longName, QRAE_MODE_READ, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& k : cases) {
    tagDICSET ds{0, QRAE_NO_SET, const_cast<char*>(k.path->c_str()), nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    p.mode = k.mode;
    p.error = 77;
    EXPECT_EQ(k.result, Utl(QRAE_UTL_CHECKDIC, p)) << *k.path;
    if (k.result == 0) {
      EXPECT_EQ(0u, p.error);
      continue;
    }
    EXPECT_EQ(k.exists, p.out36) << *k.path;
    EXPECT_EQ(k.kind, p.kind) << *k.path;
    EXPECT_EQ(k.user, p.out28) << *k.path;
    EXPECT_EQ(k.writable, p.flag20) << *k.path;
    EXPECT_EQ(k.usable, p.flag24) << *k.path;
    EXPECT_EQ(k.version, p.value52) << *k.path;
    EXPECT_EQ(k.high, p.out32) << *k.path;
    EXPECT_EQ(k.low, p.value48) << *k.path;
  }
}

TEST_F(QraeHost, HandlesOfFilesByName) {
  const std::string user = NewUser("user.dic");
  const std::string other = NewUser("other.dic");
  uint32_t e = 0;
  const uint32_t w = Open(user, QRAE_MODE_READWRITE, &e);
  EXPECT_EQ(QRAE_HANDLE_FILE_WRITE, w) << e;
  // One writable file at a time; the read slot is separate.
  EXPECT_EQ(0u, Open(other, QRAE_MODE_READWRITE, &e));
  EXPECT_EQ(5u, e);
  const uint32_t r = Open(other, QRAE_MODE_READ, &e);
  EXPECT_EQ(QRAE_HANDLE_FILE_READ, r);
  EXPECT_EQ(1, Close(w));
  EXPECT_EQ(1, Close(r));
  EXPECT_EQ(QRAE_HANDLE_FILE_WRITE, Open(other, QRAE_MODE_READWRITE, &e));
  EXPECT_EQ(1, Close(QRAE_HANDLE_FILE_WRITE));
  EXPECT_EQ(0, Close(0));
  // A close of a slot holding nothing fails with error 16 and gives the handle back.
  for (uint32_t h : {QRAE_HANDLE_FILE_READ, QRAE_HANDLE_FILE_WRITE, QRAE_HANDLE_LIST_WRITE, QRAE_HANDLE_OLD}) {
    tagDICSET ds{h, QRAE_NO_SET, nullptr, nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    EXPECT_EQ(0, Utl(QRAE_UTL_CLOSE, p)) << h;
    EXPECT_EQ(16u, p.error) << h;
    EXPECT_EQ(0u, ds.handle) << h;
  }
  // A failed open leaves the slot free.
  EXPECT_EQ(0u, Open(dir_ / "missing.dic", QRAE_MODE_READ, &e));
  EXPECT_EQ(QRAE_HANDLE_FILE_READ, Open(user, QRAE_MODE_READ, &e));
  EXPECT_EQ(1, Close(QRAE_HANDLE_FILE_READ));

  // Configured sets: none is built, and numbers beyond the ten are refused alike.
  for (uint32_t set : {3u, 9u, 10u, 15u}) {
    tagDICSET ds{0, set, nullptr, nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    p.kind = 15;
    p.mode = QRAE_MODE_READ;
    EXPECT_EQ(0, Utl(QRAE_UTL_OPEN, p)) << set;
    EXPECT_EQ(16u, p.error) << set;
    ds.handle = QRAE_HANDLE_SET_READ | set;
    EXPECT_EQ(0, Utl(QRAE_UTL_CLOSE, p)) << set;
    EXPECT_EQ(16u, p.error) << set;
    // A walk step or a registration under a handle naming that set.
    WalkBuffers b(0);
    Word w("\xB1\xB2", u"一");
    for (uint32_t h : {QRAE_HANDLE_SET_READ | set, QRAE_HANDLE_SET_WRITE | set}) {
      tagDICSET step{h, QRAE_NO_SET, nullptr, nullptr};
      tagUTPAC_AE q{};
      q.dicSet = &step;
      q.tango = &w.t;
      q.buf80 = &b.range;
      q.buf84 = b.mask;
      q.error = 77;
      const uint32_t command = h & QRAE_HANDLE_SET_READ ? QRAE_UTL_SEARCH : QRAE_UTL_APPEND;
      EXPECT_EQ(0, Utl(command, q)) << std::hex << h;
      EXPECT_EQ(16u, q.error) << std::hex << h;
    }
  }
}

TEST_F(QraeHost, PreviousGenerationOpensAndWalksToTheEnd) {
  uint32_t e = 0;
  const uint32_t h = Open(dir_ / "old.dic", QRAE_MODE_READ, &e, 12);
  ASSERT_EQ(QRAE_HANDLE_OLD, h);
  uint32_t progress = 0;
  EXPECT_TRUE(Walk(h, &progress).empty());
  EXPECT_EQ(100u, progress);
  EXPECT_EQ(0u, Open(dir_ / "old.dic", QRAE_MODE_READ, &e, 12));
  EXPECT_EQ(5u, e);
  EXPECT_EQ(1, Close(h));
}

TEST_F(QraeHost, AppendThenWalkInReadingOrder) {
  const std::string user = NewUser("user.dic");
  uint32_t e = 0;
  const uint32_t w = Open(user, QRAE_MODE_READWRITE, &e);
  ASSERT_EQ(QRAE_HANDLE_FILE_WRITE, w) << e;
  const std::vector<std::string> readings = {"\xCB\xB1", "\xB1", "\xB6\xB7\xB3", "\xB1\xDD", "\xB3"};
  for (const auto& y : readings) {
    Word word(y, HyokiOf(y));
    ASSERT_EQ(1, Append(w, word, &e)) << e;
  }
  // The same word again, and words the dictionary refuses.
  const struct {
    std::string yomi;
    std::u16string hyoki;
    uint32_t error;
  } refused[] = {{"\xB1", HyokiOf("\xB1"), 9}, {std::string(33, '\xB1'), u"x", 19}, {"\xB1", std::u16string(65, u'x'), 22}};
  for (const auto& k : refused) {
    Word word(k.yomi, k.hyoki);
    EXPECT_EQ(0, Append(w, word, &e));
    EXPECT_NE(77u, e);
  }
  {
    Word word(refused[0].yomi, refused[0].hyoki);
    Append(w, word, &e);
    EXPECT_EQ(9u, e);
  }
  ASSERT_EQ(1, Close(w));

  const uint32_t r = Open(user, QRAE_MODE_READ, &e);
  ASSERT_EQ(QRAE_HANDLE_FILE_READ, r);
  // A read-only handle takes no word, with a defined error.
  Word extra("\xB7", HyokiOf("\xB7"));
  EXPECT_EQ(0, Append(r, extra, &e));
  EXPECT_EQ(0u, e);
  uint32_t progress = 0;
  std::vector<std::string> want = {Flat("\xB1"), Flat("\xB1\xDD"), Flat("\xB3"), Flat("\xB6\xB7\xB3"),
                                   Flat("\xCB\xB1")};
  EXPECT_EQ(want, Walk(r, &progress));
  EXPECT_EQ(100u, progress);
  EXPECT_EQ(1, Close(r));
}

TEST_F(QraeHost, Titles) {
  const std::string user = NewUser("user.dic");
  const std::string text = dir_ / "notes.txt";
  const std::string body(400, 'q');
  std::ofstream(text) << body;
  char16_t title[] = u"My words";
  char16_t got[65] = {};
  tagCMNPAC_AE c{};
  c.path = const_cast<char*>(user.c_str());
  c.arg1 = got;
  ASSERT_EQ(1, Cmn(QRAE_CMN_GETDICTITLE, c)) << c.error;
  EXPECT_NE(0, got[0]);
  c.arg1 = title;
  ASSERT_EQ(1, Cmn(QRAE_CMN_SETDICTITLE, c)) << c.error;
  c.arg1 = got;
  ASSERT_EQ(1, Cmn(QRAE_CMN_GETDICTITLE, c));
  EXPECT_EQ(std::u16string(title), std::u16string(got));
  // Anything but a dictionary of this generation keeps its bytes.
  c.path = const_cast<char*>(text.c_str());
  c.arg1 = title;
  EXPECT_EQ(0, Cmn(QRAE_CMN_SETDICTITLE, c));
  EXPECT_EQ(6u, c.error);
  std::ifstream in(text);
  EXPECT_EQ(body, std::string(std::istreambuf_iterator<char>(in), {}));
  // A new file over an existing one is refused.
  tagDICSET ds{0, QRAE_NO_SET, const_cast<char*>(user.c_str()), nullptr};
  tagUTPAC_AE p{};
  p.dicSet = &ds;
  p.flag20 = 1;
  EXPECT_EQ(0, Utl(QRAE_UTL_MAKEFWDMATCH, p));
  EXPECT_EQ(4u, p.error);
}

TEST_F(QraeHost, SetFromAFileList) {
  const std::string sys1 = NewSystem("sys1.dic");
  const std::string sys2 = NewSystem("sys2.dic");
  const std::string user = NewUser("user.dic");
  std::string longName = dir_ / std::string(264, 'n');
  tagDICFILESET fs{};
  fs.setNo = QRAE_NO_SET;
  fs.user = const_cast<char*>(user.c_str());
  fs.sys[0] = const_cast<char*>(sys1.c_str());
  fs.sys[1] = const_cast<char*>(sys2.c_str());
  fs.use[0] = fs.use[1] = 1;
  tagDICSET ds{0, QRAE_NO_SET, nullptr, &fs};
  tagUTPAC_AE p{};
  p.dicSet = &ds;
  p.mode = QRAE_MODE_READWRITE;
  ASSERT_EQ(1, Utl(QRAE_UTL_CHECKDIC, p)) << p.error;
  EXPECT_EQ(15u, p.kind);
  EXPECT_EQ(1, p.flag20);

  // Open for writing and for reading: one set per direction.
  p.kind = 15;
  ASSERT_EQ(1, Utl(QRAE_UTL_OPEN, p)) << p.error;
  EXPECT_EQ(QRAE_HANDLE_LIST_WRITE, ds.handle);
  EXPECT_LT(0u, p.value48);
  tagDICSET again{0, QRAE_NO_SET, nullptr, &fs};
  tagUTPAC_AE q = p;
  q.dicSet = &again;
  EXPECT_EQ(0, Utl(QRAE_UTL_OPEN, q));
  EXPECT_EQ(5u, q.error);
  EXPECT_EQ(1, Close(ds.handle));
  q.mode = QRAE_MODE_READ;
  ASSERT_EQ(1, Utl(QRAE_UTL_OPEN, q)) << q.error;
  EXPECT_EQ(QRAE_HANDLE_LIST_READ, again.handle);
  // A walk step before any start of a walk fails with error 0, also with the
  // high bit a host sends when it takes +44 for an open mode.
  for (uint32_t mode : {1u, 2u, 0x80000000u}) {
    WalkBuffers b(0);
    tagUTPAC_AE w{};
    EXPECT_EQ(0, WalkStep(again, mode, b, w)) << std::hex << mode;
    EXPECT_EQ(0u, w.error) << std::hex << mode;
  }
  EXPECT_EQ(1, Close(again.handle));

  // A name longer than a file object takes is refused before anything is opened.
  for (char** slot : {&fs.user, &fs.sys[1]}) {
    char* keep = *slot;
    *slot = longName.data();
    ds.handle = 0;
    p.error = 77;
    EXPECT_EQ(0, Utl(QRAE_UTL_OPEN, p));
    EXPECT_EQ(0u, p.error);
    EXPECT_EQ(0u, ds.handle);
    *slot = keep;
  }
  tagDICSET named{0, QRAE_NO_SET, longName.data(), nullptr};
  p.dicSet = &named;
  p.error = 77;
  EXPECT_EQ(0, Utl(QRAE_UTL_OPEN, p));
  EXPECT_EQ(0u, p.error);
}

// Words appended through a set opened from a file list land in its user dictionary.
TEST_F(QraeHost, AppendThroughASetFromAFileList) {
  const std::string sys1 = NewSystem("sys1.dic");
  const std::string sys2 = NewSystem("sys2.dic");
  const std::string user = NewUser("user.dic");
  tagDICFILESET fs{};
  fs.setNo = QRAE_NO_SET;
  fs.user = const_cast<char*>(user.c_str());
  fs.sys[0] = const_cast<char*>(sys1.c_str());
  fs.sys[1] = const_cast<char*>(sys2.c_str());
  fs.use[0] = fs.use[1] = 1;
  tagDICSET ds{0, QRAE_NO_SET, nullptr, &fs};
  tagUTPAC_AE p{};
  p.dicSet = &ds;
  p.kind = 15;
  p.mode = QRAE_MODE_READWRITE;
  ASSERT_EQ(1, Utl(QRAE_UTL_OPEN, p)) << p.error;
  ASSERT_EQ(QRAE_HANDLE_LIST_WRITE, ds.handle);
  uint32_t e = 0;
  const std::vector<std::string> readings = {"\xCB\xB1", "\xB3\xB3", "\xB1\xDD"};
  for (const auto& y : readings) {
    Word word(y, HyokiOf(y));
    ASSERT_EQ(1, Append(ds.handle, word, &e)) << e;
  }
  Word again(readings[0], HyokiOf(readings[0]));
  EXPECT_EQ(0, Append(ds.handle, again, &e));
  EXPECT_EQ(9u, e);
  ASSERT_EQ(1, Close(ds.handle));

  const uint32_t r = Open(user, QRAE_MODE_READ, &e);
  ASSERT_EQ(QRAE_HANDLE_FILE_READ, r) << e;
  EXPECT_EQ((std::vector<std::string>{Flat("\xB1\xDD"), Flat("\xB3\xB3"), Flat("\xCB\xB1")}), Walk(r));
  EXPECT_EQ(1, Close(r));

  // The walk over the set reading it: every reading once in order, a word
  // both system dictionaries hold once, the user's words among them.
  ds.handle = 0;
  p.mode = QRAE_MODE_READ;
  ASSERT_EQ(1, Utl(QRAE_UTL_OPEN, p)) << p.error;
  ASSERT_EQ(QRAE_HANDLE_LIST_READ, ds.handle);
  uint32_t progress = 0;
  const std::vector<std::string> walked = Walk(ds.handle, &progress);
  std::vector<std::string> want;
  for (char c : kKana) want.push_back(Flat(std::string(1, c)));
  for (const auto& y : readings) want.push_back(Flat(y));
  std::vector<std::string> got = walked;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, got);
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, a.find('/')) < b.substr(0, b.find('/'));
  }));
  EXPECT_EQ(100u, progress);
  EXPECT_EQ(1, Close(ds.handle));
}

TEST_F(QraeHost, SettingsCommands) {
  tagCMNPAC_AE c{};
  // On-memory flag: the previous value comes back through +16.
  c.value = 1;
  c.value2 = 77;
  ASSERT_EQ(1, Cmn(QRAE_CMN_SETONMEMORY, c));
  EXPECT_EQ(0u, c.value2);
  c.value = 77;
  ASSERT_EQ(1, Cmn(QRAE_CMN_GETONMEMORY, c));
  const uint32_t kept = c.value;
  EXPECT_TRUE(kept == 1 || kept == 0);
  // Without the settings block nothing is kept, and command 10 always answers 1.
  ASSERT_EQ(1, Cmn(QRAE_CMN_DISABLESHARED, c));
  ASSERT_EQ(1, Cmn(QRAE_CMN_DISABLESHARED, c));
  c.value = 1;
  ASSERT_EQ(1, Cmn(QRAE_CMN_SETONMEMORY, c));
  EXPECT_EQ(kept, c.value2);
  ASSERT_EQ(1, Cmn(QRAE_CMN_GETONMEMORY, c));
  EXPECT_EQ(0u, c.value);
  EXPECT_EQ(1, Cmn(QRAE_CMN_CHECKSHARED, c));

  // Folders: null is empty, over 260 bytes refused.
  std::string ok(260, 'f'), over(261, 'f');
  const struct {
    const char* sys;
    const char* user;
    int result;
  } folders[] = {{"/a", "/b", 1}, {nullptr, nullptr, 1}, {ok.c_str(), ok.c_str(), 1},
                 {over.c_str(), "/b", 0}, {"/a", over.c_str(), 0}};
  for (const auto& k : folders) {
    c = tagCMNPAC_AE{};
    c.arg1 = const_cast<char*>(k.sys);
    c.arg2 = const_cast<char*>(k.user);
    c.error = 77;
    EXPECT_EQ(k.result, Cmn(QRAE_CMN_SETFOLDERS, c));
    if (!k.result) {
      EXPECT_EQ(0u, c.error);
    }
  }

  // Forward-match names of an unconfigured set read back empty; a bad set number is refused.
  char user[261] = "x";
  char sys[10][261];
  tagDICFILESET fs{};
  fs.setNo = 2;
  fs.user = user;
  for (int i = 0; i < 10; ++i) {
    sys[i][0] = 'x';
    fs.sys[i] = sys[i];
  }
  c = tagCMNPAC_AE{};
  c.fileSet = &fs;
  ASSERT_EQ(1, Cmn(QRAE_CMN_GETFWDMATCH, c));
  EXPECT_EQ(0, user[0]);
  EXPECT_EQ(0, sys[9][0]);
  fs.setNo = 10;
  EXPECT_EQ(0, Cmn(QRAE_CMN_GETFWDMATCH, c));
  c.fileSet = nullptr;
  EXPECT_EQ(0, Cmn(QRAE_CMN_GETFWDMATCH, c));
}

TEST_F(QraeHost, CopyCommand) {
  const std::string user = NewUser("user.dic");
  const std::string copy = dir_ / "copy.dic";
  const std::string missing = dir_ / "missing.dic";
  tagCMNPAC_AE c{};
  c.path = const_cast<char*>(user.c_str());
  c.arg1 = const_cast<char*>(copy.c_str());
  ASSERT_EQ(1, Cmn(QRAE_CMN_COPYDIC, c)) << c.error;
  std::ifstream a(user, std::ios::binary), b(copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
  // The copy is a dictionary of its own.
  uint32_t e = 0;
  EXPECT_EQ(QRAE_HANDLE_FILE_READ, Open(copy, QRAE_MODE_READ, &e));
  EXPECT_EQ(1, Close(QRAE_HANDLE_FILE_READ));
  c.path = const_cast<char*>(missing.c_str());
  c.error = 77;
  EXPECT_EQ(0, Cmn(QRAE_CMN_COPYDIC, c));
  EXPECT_EQ(0u, c.error);
  c.path = const_cast<char*>(user.c_str());
  c.arg1 = nullptr;
  EXPECT_EQ(0, Cmn(QRAE_CMN_COPYDIC, c));
}

// The forward-match commands over set 0: a system dictionary holding a word of
// two parts of speech, a second system file and a learning dictionary both
// made by command 542.
class QraeFwdMatch : public QraeHost {
 protected:
  void SetUp() override {
    QraeHost::SetUp();
    user_ = NewUser("fwdQIROAR.DAR");
    extra_ = dir_ / "extra.fwd";
    tagDICSET ds{0, QRAE_NO_SET, extra_.data(), nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    char title[] = "more words";
    p.buf80 = title;
    ASSERT_EQ(1, Utl(QRAE_UTL_MAKEFWDMATCH, p)) << p.error;
    uint32_t e = 0;
    const uint32_t w = Open(extra_, QRAE_MODE_READWRITE, &e);
    ASSERT_EQ(QRAE_HANDLE_FILE_WRITE, w) << e;
    Word more(kR + "\xB3", u"四");
    ASSERT_EQ(1, Append(w, more, &e)) << e;
    ASSERT_EQ(1, Close(w));
    // A word registered in the learning dictionary itself.
    ASSERT_EQ(QRAE_HANDLE_FILE_WRITE, Open(user_, QRAE_MODE_READWRITE, &e)) << e;
    Word own(kOwn, u"六");
    ASSERT_EQ(1, Append(QRAE_HANDLE_FILE_WRITE, own, &e)) << e;
    ASSERT_EQ(1, Close(QRAE_HANDLE_FILE_WRITE));
    // A comment on that word, written in process (no exported call writes one).
    {
      qiro::CDicFileUserFwdMatch f(mng_.get(), 0);
      ASSERT_TRUE(f.SetFileName(reinterpret_cast<const unsigned char*>(user_.c_str())) &&
                  f.SetOpenMode(qiro::kAccessReadWrite) && f.DicOpen());
      std::string y = kOwn;
      std::u16string h = u"六";
      qiro::tagTANGO t{reinterpret_cast<uint8_t*>(y.data()), h.data(), 1, 1};
      qiro::tagCMNTPAC pac{};
      pac.kind = 255;
      std::memcpy(pac.lines[0], kNote.data(), kNote.size() * 2);
      pac.count = 1;
      ASSERT_EQ(1, f.AppendCmnt(&t, &pac, qiro::tagHYOKIMODE{}));
      ASSERT_EQ(1, f.DicClose());
    }
    main_ = dir_ / "main.fwd";
    qiro_test::DicBuildOptions opt;
    opt.kindFlags = 0xDF;
    ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), main_, {{kR, {u"一", u"二"}}, {kM, {u"三"}, 2, {0x00, 17}}}, opt));

    fs_.setNo = 0;
    fs_.user = user_.data();
    fs_.sys[0] = main_.data();
    fs_.sys[1] = extra_.data();
    fs_.use[0] = fs_.use[1] = 1;
    Configure();
  }
  void Configure() {
    tagCMNPAC_AE c{};
    c.fileSet = &fs_;
    ASSERT_EQ(1, Cmn(QRAE_CMN_SETFWDMATCH, c)) << c.error;
  }
  // (result, error) of a command about one word of set `set`.
  std::pair<int, uint32_t> OnWord(uint32_t command, const std::string& yomi, const std::u16string& hyoki,
                                  uint32_t hinsi = 0xFFFFFFFFu, uint32_t set = 0) {
    Word w(yomi, hyoki);
    w.t.hinsiNo = hinsi;
    tagCMNPAC_AE c{};
    c.setNo = set;
    c.arg1 = &w.t;
    c.error = 77;
    const int r = Cmn(command, c);
    return {r, r ? 0u : c.error};
  }
  // Every word whose reading begins with prefix, as "reading/written" (with
  // "*" when +12 reports a comment), one command 78 per step; error receives
  // the first refusal.
  std::vector<std::string> Search(const std::string& prefix, bool userOnly, uint32_t* error = nullptr,
                                   uint32_t set = 0) {
    std::string key = prefix;
    std::vector<std::string> out;
    uint32_t mode = 0;
    for (int step = 0; step < 100; ++step) {
      uint8_t yomi[40] = {};
      uint16_t hyoki[70] = {};
      tagTANGO t{yomi, hyoki, 0, 0};
      tagCMNPAC_AE c{};
      c.setNo = set;
      c.arg1 = &t;
      c.arg2 = key.data();
      c.mode = mode;
      c.value2 = userOnly ? 1 : 0;
      c.value = 77;
      c.result = 77;
      if (!Cmn(QRAE_CMN_SEARCHFWDMATCH, c)) {
        if (error) *error = c.error;
        return out;
      }
      if (c.result == 0) {
        std::u16string h(reinterpret_cast<char16_t*>(hyoki));
        EXPECT_LE(c.value, 1u);
        out.push_back(std::string(reinterpret_cast<char*>(yomi)) + "/" + std::string(h.begin(), h.end()) +
                      (c.value == 1 ? "*" : ""));
        mode = 2;
      } else if (c.result >= 1 && c.result <= 3) {
        mode = 1;
      } else {
        EXPECT_EQ(0xFFFFFFFFu, c.result);
        return out;
      }
    }
    ADD_FAILURE() << "the walk did not end";
    return out;
  }
  static std::string Flat(const std::string& y, const std::u16string& h) {
    return y + "/" + std::string(h.begin(), h.end());
  }

  const std::string kR = "\xB1\xB2", kM = "\xB3\xB4", kOwn = "\xB1\xB6";
  const std::u16string kNote = u"注";
  std::string user_, extra_, main_;
  tagDICFILESET fs_{};
};

// A host's forward-match flow over set 0, in its order: new file (542, in
// the fixture), names (77), the prefix walk (78), learning (81), removal
// (82), comments (79), check (83), close (80), names read back (76).
TEST_F(QraeFwdMatch, TheFlowOfAHost) {
  // Every word of the set whose reading begins with the key, in reading order;
  // the learning dictionary's own word carries a comment.
  const std::string own = Flat(kOwn, u"六") + "*";
  const std::vector<std::string> all = {Flat(kR, u"一"), Flat(kR, u"二"), Flat(kR + "\xB3", u"四"), own};
  EXPECT_EQ(all, Search("\xB1", false));
  EXPECT_EQ(std::vector<std::string>{Flat(kR + "\xB3", u"四")}, Search(kR + "\xB3", false));
  EXPECT_TRUE(Search("\xB5", false).empty());

  // The learning dictionary alone lists the words registered in it, by prefix;
  // a key longer than 32 bytes is refused.
  EXPECT_EQ(std::vector<std::string>{own}, Search("\xB1", true));
  EXPECT_TRUE(Search(kR, true).empty());
  uint32_t e = 77;
  EXPECT_TRUE(Search(std::string(33, '\xB1'), true, &e).empty());
  EXPECT_EQ(19u, e);

  // A system word learnt, and learnt again; a word the set does not hold is not.
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_LRNFWDMATCH, kR, u"二"));
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_LRNFWDMATCH, kR, u"二"));
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_LRNFWDMATCH, kR + "\xB3", u"四"));
  EXPECT_EQ(std::make_pair(0, 10u), OnWord(QRAE_CMN_LRNFWDMATCH, kR, u"九"));
  // Learnt copies are learning data, not registered words.
  EXPECT_EQ(std::vector<std::string>{own}, Search("\xB1", true));
  // A removed word is no candidate any more.
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_DELFWDMATCH, kR, u"一"));
  EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()), Search("\xB1", false));

  // One part of speech of a word that has two goes; the other stays learnable.
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_DELFWDMATCH, kM, u"三", 14));
  EXPECT_EQ(std::make_pair(0, 10u), OnWord(QRAE_CMN_LRNFWDMATCH, kM, u"三", 14));
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_LRNFWDMATCH, kM, u"三", 1));
  EXPECT_EQ(std::make_pair(0, 10u), OnWord(QRAE_CMN_DELFWDMATCH, kM, u"九"));

  // Comments: index (+36) 0 delivers the first, 1 reports through +40 that
  // none is left; a word without a comment fails with 10.
  const struct {
    std::string yomi;
    std::u16string hyoki;
    uint32_t index;
    int result;
    uint32_t more;  // +40 after a result of 1
  } comments[] = {{kOwn, u"六", 0, 1, 0}, {kOwn, u"六", 1, 1, 1}, {kR, u"二", 0, 0, 0}, {kR, u"二", 1, 1, 1}};
  for (const auto& k : comments) {
    Word w(k.yomi, k.hyoki);
    tagCMNTPAC cmnt{};
    tagCMNPAC_AE c{};
    c.arg1 = &w.t;
    c.arg2 = &cmnt;
    c.mode = k.index;
    c.result = 77;
    c.error = 77;
    EXPECT_EQ(k.result, Cmn(QRAE_CMN_CMNTFWDMATCH, c)) << k.index;
    if (k.result == 0) {
      EXPECT_EQ(10u, c.error);
      continue;
    }
    EXPECT_EQ(k.more, c.result) << k.index;
    if (k.more == 0) {
      EXPECT_EQ(kNote, std::u16string(reinterpret_cast<char16_t*>(cmnt.lines[0])));
    }
  }

  tagCMNPAC_AE c{};
  EXPECT_EQ(1, Cmn(QRAE_CMN_CHECKFWDMATCH, c));
  EXPECT_EQ(1, Cmn(QRAE_CMN_CLOSEFWDMATCH, c));
  EXPECT_EQ(1, Cmn(QRAE_CMN_CLOSEFWDMATCH, c));

  // The names read back.
  char user[261] = {}, sys[10][261] = {};
  tagDICFILESET got{};
  got.setNo = 0;
  got.user = user;
  for (int i = 0; i < 10; ++i) got.sys[i] = sys[i];
  c = tagCMNPAC_AE{};
  c.fileSet = &got;
  ASSERT_EQ(1, Cmn(QRAE_CMN_GETFWDMATCH, c));
  EXPECT_EQ(user_, user);
  EXPECT_EQ(main_, sys[0]);
  EXPECT_EQ(extra_, sys[1]);
  EXPECT_EQ(0, sys[2][0]);
  EXPECT_EQ(1u, got.use[1]);

  // What was removed stays removed for another call object over the same files.
  Module().destruct(obj_);
  obj_ = Module().construct(mng_.get(), 0);
  ASSERT_NE(nullptr, obj_);
  c = tagCMNPAC_AE{};
  ASSERT_EQ(1, Cmn(QRAE_CMN_INIT, c));
  Configure();
  EXPECT_EQ(std::make_pair(0, 10u), OnWord(QRAE_CMN_DELFWDMATCH, kM, u"三", 14));
  EXPECT_EQ(std::make_pair(1, 0u), OnWord(QRAE_CMN_DELFWDMATCH, kM, u"三", 1));
  EXPECT_EQ(std::make_pair(0, 10u), OnWord(QRAE_CMN_LRNFWDMATCH, kM, u"三"));
}

TEST_F(QraeFwdMatch, SetsWithoutAForwardMatchSet) {
  for (uint32_t set : {1u, 9u, 10u, 0xFFFFFFFFu}) {
    for (uint32_t command : {QRAE_CMN_LRNFWDMATCH, QRAE_CMN_DELFWDMATCH}) {
      EXPECT_EQ(std::make_pair(0, 16u), OnWord(command, kR, u"一", 1, set)) << command << " " << set;
    }
    uint32_t e = 77;
    EXPECT_TRUE(Search(kR, false, &e, set).empty());
    EXPECT_EQ(16u, e);
    tagCMNPAC_AE c{};
    c.setNo = set;
    c.error = 77;
    EXPECT_EQ(0, Cmn(QRAE_CMN_CHECKFWDMATCH, c));
    EXPECT_EQ(16u, c.error);
  }
  // A set number beyond the ten is refused by command 77 too; null records are not read.
  tagCMNPAC_AE c{};
  fs_.setNo = 10;
  c.fileSet = &fs_;
  EXPECT_EQ(0, Cmn(QRAE_CMN_SETFWDMATCH, c));
  EXPECT_EQ(16u, c.error);
  // A name of 264 bytes is refused with error 0.
  std::string longName = dir_ / std::string(264, 'n');
  fs_.setNo = 0;
  fs_.sys[1] = longName.data();
  c.error = 77;
  EXPECT_EQ(0, Cmn(QRAE_CMN_SETFWDMATCH, c));
  EXPECT_EQ(0u, c.error);
  for (uint32_t command : {77u, 78u, 79u, 81u, 82u}) {
    c = tagCMNPAC_AE{};
    c.error = 77;
    EXPECT_EQ(0, Cmn(command, c)) << command;
    EXPECT_EQ(0u, c.error) << command;
  }
}

TEST_F(QraeHost, SecondProcessCannotWriteAnOpenUserDictionary) {
  const std::string user = NewUser("user.dic");
  const std::string other = NewUser("other.dic");
  uint32_t e = 0;
  ASSERT_EQ(QRAE_HANDLE_FILE_WRITE, Open(user, QRAE_MODE_READWRITE, &e));
  EXPECT_TRUE(qiro::test::RunInChild([&] {
    auto mng = qiro_test::MakeBoundManager(nullptr, dir_.path().c_str());
    void* o = Module().construct(mng.get(), 0);
    tagCMNPAC_AE c{};
    ASSERT_EQ(1, Module().cmn(o, QRAE_CMN_INIT, &c));
    tagDICSET ds{0, QRAE_NO_SET, const_cast<char*>(user.c_str()), nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    p.kind = 15;
    p.mode = QRAE_MODE_READWRITE;
    EXPECT_EQ(0, Module().utl(o, QRAE_UTL_OPEN, &p));
    EXPECT_EQ(0u, ds.handle);
    // A dictionary nobody holds opens.
    ds.name = const_cast<char*>(other.c_str());
    EXPECT_EQ(1, Module().utl(o, QRAE_UTL_OPEN, &p)) << p.error;
    EXPECT_EQ(QRAE_HANDLE_FILE_WRITE, ds.handle);
    Module().destruct(o);
  }));
  EXPECT_EQ(1, Close(QRAE_HANDLE_FILE_WRITE));
}

}  // namespace
