// The dispatcher of the numbered calls driven as a host drives it: the module
// that answers as the outside engine is loaded with dlopen and each call goes
// through its entries. Protocol (unknown codes, no manager, error copying and
// its exceptions), the settings' get/set pairs and notation-mode fields, and
// words through a file opened by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "dicbuild.h"
#include "dicpac.h"
#include "dr2mount.h"
#include "hoststart.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace {

using qiro::test::ProcessHost;

struct Api {
  void* (*construct)(NSIO_MNG*, NSIO_FLAG) = nullptr;
  int (*destruct)(void*) = nullptr;
  int (*cmn)(void*, uint32_t, tagCMNPAC*) = nullptr;
  int (*anl)(void*, uint32_t, tagANLPAC*) = nullptr;
  int (*utl)(void*, uint32_t, tagUTPAC*) = nullptr;
};

const Api& Module() {
  static Api api = [] {
    Api a;
    void* m = ProcessHost().Load("tests/support/qirovade_dic/engine/qirovade.so");
    if (m == nullptr) {
      ADD_FAILURE() << ProcessHost().LastError();
      return a;
    }
    a.construct = ProcessHost().Sym<decltype(a.construct)>(m, "QRDE_Construct");
    a.destruct = ProcessHost().Sym<decltype(a.destruct)>(m, "QRDE_Destruct");
    a.cmn = ProcessHost().Sym<decltype(a.cmn)>(m, "QRDE_CallDicCmn");
    a.anl = ProcessHost().Sym<decltype(a.anl)>(m, "QRDE_CallDicAnl");
    a.utl = ProcessHost().Sym<decltype(a.utl)>(m, "QRDE_CallDicUtl");
    return a;
  }();
  return api;
}

constexpr uint32_t kUntouched = 77;

class Dispatch : public ::testing::Test {
 protected:
  Dispatch() : mng_(qiro_test::MakeBoundManager(nullptr, dir_.path().c_str())) {}
  void SetUp() override {
    ASSERT_NE(nullptr, Module().construct);
    obj_ = Module().construct(mng_.get(), 0);
    ASSERT_NE(nullptr, obj_);
    tagCMNPAC p{};
    ASSERT_EQ(1, Cmn(DICCMN_INIT, p));
  }
  void TearDown() override { Module().destruct(obj_); }

  int Cmn(uint32_t code, tagCMNPAC& p) { return Module().cmn(obj_, code, &p); }
  // A new user dictionary at name.
  std::string NewUser(const std::string& name) {
    std::string path = dir_ / name;
    tagDICSET ds{0, DIC_NOHANDLE, path.data(), nullptr};
    tagUTPAC u{};
    u.dicSet = &ds;
    u.flag20 = 1;
    char title[] = "words";
    u.buf80 = title;
    EXPECT_EQ(1, Utl(524, u)) << u.error;
    return path;
  }
  // Opens path by name; the handle, 0 when refused.
  uint32_t OpenByName(const std::string& path, uint32_t mode) {
    tagDICSET ds{0, DIC_NOHANDLE, const_cast<char*>(path.c_str()), nullptr};
    tagUTPAC u{};
    u.dicSet = &ds;
    u.kind = 15;
    u.mode = mode;
    return Utl(514, u) ? ds.handle : 0;
  }
  // Configures set n with one system dictionary and makes it current.
  void ConfigureSet(uint32_t n, std::string user, std::string sys) {
    tagDICFILESET names{};
    names.setNo = n;
    names.user = user.data();
    names.sys[0] = sys.data();
    names.use[0] = 1;
    tagCMNPAC p{};
    p.record = &names;
    ASSERT_EQ(1, Cmn(3, p)) << p.error;
    p = tagCMNPAC{};
    p.setValue = n;
    ASSERT_EQ(1, Cmn(28, p));
  }
  // The status of a look-up of a word in the user dictionary at path.
  uint32_t LookUp(const std::string& path, std::string yomi, std::u16string hyoki) {
    const uint32_t handle = OpenByName(path, DIC_READONLY);
    EXPECT_EQ(0x80000000u, handle);
    tagTANGO t{reinterpret_cast<uint8_t*>(yomi.data()), reinterpret_cast<uint16_t*>(hyoki.data()), 0xFFFFFFFFu, 7};
    uint8_t flags[64] = {};
    tagDICSET ds{handle, DIC_NOHANDLE, nullptr, nullptr};
    tagUTPAC u{};
    u.dicSet = &ds;
    u.word = &t;
    u.buf80 = flags;
    u.result = 99;
    EXPECT_EQ(1, Utl(519, u)) << u.error;
    EXPECT_EQ(1, CloseHandle(handle));
    return u.result;
  }
  int CloseHandle(uint32_t handle) {
    tagDICSET ds{handle, DIC_NOHANDLE, nullptr, nullptr};
    tagUTPAC u{};
    u.dicSet = &ds;
    return Utl(515, u);
  }
  int Anl(uint32_t code, tagANLPAC& p) { return Module().anl(obj_, code, &p); }
  int Utl(uint32_t code, tagUTPAC& p) { return Module().utl(obj_, code, &p); }

  // A whole word walk over the set behind handle (command 516) from the first
  // reading to the last, or backwards: the readings in the order handed out
  // with their words, every percent reported and the steps that handed out
  // nothing (status 1). The words listed here are of part of speech 1 without
  // comment or segmentation record.
  using Words = std::map<std::string, std::set<std::u16string>>;
  struct Listing {
    std::vector<std::string> order;
    Words words;
    std::vector<uint32_t> percents;
    uint32_t duplicates = 0, nothing = 0;
  };
  Listing ListSet(uint32_t handle, bool back) {
    Listing out;
    std::string start = "\x21", end(32, '\xFE'), cur(40, '\0');
    tagSEARCH range{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                    reinterpret_cast<uint8_t*>(cur.data())};
    uint8_t mask[42];
    std::memset(mask, 1, sizeof mask);
    tagDICSET ds{handle, DIC_NOHANDLE, nullptr, nullptr};
    uint32_t mode = 0;
    for (int step = 0; step < 1000; ++step) {
      uint8_t yomi[40] = {};
      uint16_t hyoki[80] = {};
      tagTANGO t{yomi, hyoki, 0, 0};
      tagUTPAC u{};
      u.dicSet = &ds;
      u.word = &t;
      u.buf80 = &range;
      u.buf84 = mask;
      u.kind = 7 | (back ? 8 : 0);
      u.mode = mode;
      if (Utl(516, u) != 1) {
        ADD_FAILURE() << "step " << step << " error " << u.error;
        return out;
      }
      out.percents.push_back(u.value52);
      if (u.result == 0xFFFFFFFFu) return out;
      if (u.result == 1) ++out.nothing;
      if (u.result == 0) {
        const std::string r(reinterpret_cast<char*>(yomi));
        if (out.order.empty() || out.order.back() != r) out.order.push_back(r);
        if (!out.words[r].insert(std::u16string(reinterpret_cast<char16_t*>(hyoki))).second) ++out.duplicates;
        EXPECT_EQ(1u, t.hinsiNo);
        EXPECT_EQ(0, u.flag20);  // no segmentation record
        EXPECT_EQ(0, u.flag24);  // no comment
      }
      mode = u.result == 0 ? 2 : 1;
    }
    ADD_FAILURE() << "the walk does not end";
    return out;
  }

  qiro_test::TempDir dir_;
  std::unique_ptr<NSIO_MNG> mng_;
  void* obj_ = nullptr;
};

TEST_F(Dispatch, UnknownCodesAndNoManager) {
  // Codes outside a call's range (and the unassigned 66-68) fail with error 0.
  for (uint32_t code : {0u, 66u, 67u, 68u, 86u, 257u}) {
    tagCMNPAC p{};
    p.error = kUntouched;
    EXPECT_EQ(0, Cmn(code, p)) << code;
    EXPECT_EQ(0u, p.error) << code;
  }
  for (uint32_t code : {256u, 299u, 1u}) {
    tagANLPAC p{};
    p.error = kUntouched;
    EXPECT_EQ(0, Anl(code, p)) << code;
    EXPECT_EQ(0u, p.error) << code;
  }
  // An unknown utility code leaves the error field alone.
  for (uint32_t code : {512u, 551u, 1u}) {
    tagUTPAC p{};
    p.error = kUntouched;
    EXPECT_EQ(0, Utl(code, p)) << code;
    EXPECT_EQ(kUntouched, p.error) << code;
  }
  // Null packets are refused without a crash.
  for (uint32_t code : {2u, 8u, 17u, 34u}) EXPECT_EQ(0, Module().cmn(obj_, code, nullptr)) << code;
  EXPECT_EQ(0, Module().anl(obj_, 257, nullptr));
  EXPECT_EQ(0, Module().utl(obj_, 513, nullptr));
  // Commands that do nothing succeed and leave the packet's error alone.
  for (uint32_t code : {60u, 61u, 74u, 75u}) {
    tagCMNPAC p{};
    p.error = kUntouched;
    EXPECT_EQ(1, Cmn(code, p)) << code;
    EXPECT_EQ(kUntouched, p.error) << code;
  }
  tagUTPAC u{};
  u.error = kUntouched;
  EXPECT_EQ(1, Utl(522, u));
  EXPECT_EQ(kUntouched, u.error);

  // Command 54 twice succeeds; afterwards every call but 1 fails with error 0.
  tagCMNPAC p{};
  EXPECT_EQ(1, Cmn(DICCMN_TERM, p));
  EXPECT_EQ(1, Cmn(DICCMN_TERM, p));
  p.error = kUntouched;
  EXPECT_EQ(0, Cmn(2, p));
  EXPECT_EQ(0u, p.error);
  tagANLPAC a{};
  a.error = kUntouched;
  EXPECT_EQ(0, Anl(257, a));
  EXPECT_EQ(0u, a.error);
  u.error = kUntouched;
  EXPECT_EQ(0, Utl(522, u));
  EXPECT_EQ(0u, u.error);
  // Command 1 without a packet makes a new manager.
  EXPECT_EQ(1, Module().cmn(obj_, DICCMN_INIT, nullptr));
  EXPECT_EQ(1, Cmn(8, p));
}

TEST_F(Dispatch, SettingsGetSetPairs) {
  uint32_t set = 3;
  struct Pair {
    uint32_t get, set;
    uint32_t tagCMNPAC::*value;  // where both take the value
    uint32_t tagCMNPAC::*prev;   // where the setter hands the old value out
    uint32_t v;
    bool perSet;
    uint32_t kind;  // +40 of the automatic-registration pair
  } pairs[] = {
      {11, 12, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 0, true, 0},
      {13, 14, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 2, true, 4},
      {15, 16, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 1, true, 0},
      {19, 20, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 0, true, 0},
      {71, 72, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 1, true, 0},
      {27, 28, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 6, false, 0},
      {29, 30, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 2, false, 0},
      {35, 36, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 3, false, 0},
      {37, 38, &tagCMNPAC::setValue, &tagCMNPAC::prevValue36, 0x5A5A, false, 0},
      {39, 40, &tagCMNPAC::value, &tagCMNPAC::prevValue, 9, false, 0},
      {62, 63, &tagCMNPAC::value, &tagCMNPAC::prevValue, 0, false, 0},
      {8, 9, &tagCMNPAC::value, &tagCMNPAC::prevValue, 0, false, 0},
  };
  for (const Pair& c : pairs) {
    tagCMNPAC p{};
    p.record = c.perSet ? &set : nullptr;
    p.kind = c.kind;
    ASSERT_EQ(1, Cmn(c.get, p)) << c.get;
    const uint32_t before = p.*c.value;
    p = tagCMNPAC{};
    p.record = c.perSet ? &set : nullptr;
    p.kind = c.kind;
    p.*c.value = c.v;
    p.error = kUntouched;
    ASSERT_EQ(1, Cmn(c.set, p)) << c.set << " error " << p.error;
    EXPECT_EQ(kUntouched, p.error) << c.set;
    EXPECT_EQ(before, p.*c.prev) << c.set;
    p = tagCMNPAC{};
    p.record = c.perSet ? &set : nullptr;
    p.kind = c.kind;
    ASSERT_EQ(1, Cmn(c.get, p)) << c.get;
    EXPECT_EQ(c.v, p.*c.value) << c.get;
  }
  // Values out of range are refused with the setter's error; a per-set
  // command without its record fails with error 0.
  tagCMNPAC p{};
  p.record = &set;
  p.setValue = 3;
  p.error = kUntouched;
  EXPECT_EQ(0, Cmn(16, p));  // AI-learning mode 0, 1 or 2
  EXPECT_EQ(0u, p.error);
  p = tagCMNPAC{};
  p.error = kUntouched;
  EXPECT_EQ(0, Cmn(11, p));
  EXPECT_EQ(0u, p.error);
  // Sets of 10 or more read as 0.
  uint32_t far = 10;
  for (uint32_t get : {11u, 15u, 19u, 71u}) {
    p = tagCMNPAC{};
    p.record = &far;
    p.setValue = 99;
    EXPECT_EQ(1, Cmn(get, p)) << get;
    EXPECT_EQ(0u, p.setValue) << get;
  }
  // Command 31 makes the default set current.
  p = tagCMNPAC{};
  p.setValue = 5;
  ASSERT_EQ(1, Cmn(30, p));
  p.setValue = 1;
  ASSERT_EQ(1, Cmn(28, p));
  ASSERT_EQ(1, Cmn(31, p));
  ASSERT_EQ(1, Cmn(27, p));
  EXPECT_EQ(5u, p.setValue);
}

TEST_F(Dispatch, NotationModeLanesAndStrings) {
  // The three byte switches share one word: each pair touches its lane only
  // and clears bits 24-31.
  tagCMNPAC p{};
  p.setValue = 0x1234;
  ASSERT_EQ(1, Cmn(42, p));
  p.setValue = 0xAB00;
  ASSERT_EQ(1, Cmn(44, p));
  EXPECT_EQ(0u, p.prevValue36);
  p.setValue = 0xFFCD0000u;
  ASSERT_EQ(1, Cmn(46, p));
  tagHYOKIMODE mode{};
  mode.mask = HYOKIMODE_SEL_SWITCHES;
  p.arg1 = &mode;
  ASSERT_EQ(1, Cmn(17, p));
  EXPECT_EQ(0xCDAB34u, mode.unifySwitches);
  p.setValue = 0x77;
  ASSERT_EQ(1, Cmn(42, p));
  EXPECT_EQ(0x34u, p.prevValue36);
  ASSERT_EQ(1, Cmn(43, p));
  EXPECT_EQ(0xAB00u, p.setValue);

  // The kind mask: any non-zero value stores 7, zero stores 1; reads give bits 1-2.
  const struct {
    uint32_t in, stored, read;
  } kinds[] = {{5, 7, 6}, {0, 1, 0}, {1, 7, 6}};
  for (const auto& k : kinds) {
    p = tagCMNPAC{};
    p.value = k.in;
    ASSERT_EQ(1, Cmn(52, p));
    mode = tagHYOKIMODE{};
    mode.mask = HYOKIMODE_SEL_KINDS;
    p.arg1 = &mode;
    ASSERT_EQ(1, Cmn(17, p));
    EXPECT_EQ(k.stored, mode.unifyKindMask) << k.in;
    ASSERT_EQ(1, Cmn(51, p));
    EXPECT_EQ(k.read, p.value) << k.in;
  }
  p = tagCMNPAC{};
  p.value = 0;
  ASSERT_EQ(1, Cmn(52, p));
  EXPECT_EQ(6u, p.prevValue);

  // The record exchange copies only what its mask selects.
  tagHYOKIMODE in{};
  in.mask = HYOKIMODE_SEL_OKURI | HYOKIMODE_SEL_CHARS1 | HYOKIMODE_SEL_LAST;
  in.okuriMode = 2;
  in.unify = 9;  // not selected
  std::strcpy(reinterpret_cast<char*>(in.halfList), "!?");
  in.unifyOption = 0x10;
  p = tagCMNPAC{};
  p.arg1 = &in;
  ASSERT_EQ(1, Cmn(18, p));
  tagHYOKIMODE out;
  std::memset(&out, 0xEE, sizeof out);
  out.mask = 0x7F;
  p.arg1 = &out;
  ASSERT_EQ(1, Cmn(17, p));
  EXPECT_EQ(2u, out.okuriMode);
  EXPECT_NE(9u, out.unify);
  EXPECT_STREQ("!?", reinterpret_cast<char*>(out.halfList));
  EXPECT_EQ(0x10u, out.unifyOption);
  std::memset(&out, 0xEE, sizeof out);
  out.mask = HYOKIMODE_SEL_OKURI;
  ASSERT_EQ(1, Cmn(17, p));
  EXPECT_EQ(0xEEEEEEEEu, out.unify);

  // Strings 47-50: read back what was set; one without a terminator within
  // its field is refused and changes nothing.
  char narrow[64] = "#$%";
  p = tagCMNPAC{};
  p.arg1 = narrow;
  ASSERT_EQ(1, Cmn(48, p));
  std::memset(narrow, 'x', sizeof narrow);
  p.error = kUntouched;
  EXPECT_EQ(0, Cmn(48, p));
  EXPECT_EQ(0u, p.error);
  char back[64] = {};
  p.arg1 = back;
  ASSERT_EQ(1, Cmn(47, p));
  EXPECT_STREQ("#$%", back);
  std::u16string wide = u"\uFF01\uFF1F";
  p.arg1 = wide.data();
  ASSERT_EQ(1, Cmn(50, p));
  std::u16string tooLong(21, u'\uFF0A');
  p.arg1 = tooLong.data();
  EXPECT_EQ(0, Cmn(50, p));
  char16_t wideBack[32] = {};
  p.arg1 = wideBack;
  ASSERT_EQ(1, Cmn(49, p));
  EXPECT_EQ(wide, std::u16string(wideBack));
  // The same strings through the record, and a record with an unterminated one.
  in = tagHYOKIMODE{};
  in.mask = HYOKIMODE_SEL_CHARS1 | HYOKIMODE_SEL_OKURI;
  in.okuriMode = 1;
  std::memset(in.halfList, 'y', sizeof in.halfList);
  p.arg1 = &in;
  EXPECT_EQ(0, Cmn(18, p));
  out = tagHYOKIMODE{};
  out.mask = HYOKIMODE_SEL_OKURI;
  p.arg1 = &out;
  ASSERT_EQ(1, Cmn(17, p));
  EXPECT_EQ(2u, out.okuriMode);
}

TEST_F(Dispatch, TitlesUserNamesAndFolders) {
  uint32_t set = 2;
  std::u16string title = u"My words";
  tagCMNPAC p{};
  p.record = &set;
  p.arg1 = title.data();
  ASSERT_EQ(1, Cmn(7, p));
  char16_t buf[66];
  std::memset(buf, 0xAA, sizeof buf);
  p.arg1 = buf;
  ASSERT_EQ(1, Cmn(6, p));
  EXPECT_EQ(title, std::u16string(buf));
  // 65 characters are taken, 66 refused with error 0.
  std::u16string full(65, u'T'), over(66, u'T');
  p.arg1 = full.data();
  EXPECT_EQ(1, Cmn(7, p));
  p.arg1 = over.data();
  p.error = kUntouched;
  EXPECT_EQ(0, Cmn(7, p));
  EXPECT_EQ(0u, p.error);
  p.arg1 = buf;
  ASSERT_EQ(1, Cmn(6, p));
  EXPECT_EQ(full, std::u16string(buf));
  // A set of 10 or more: success, the buffer untouched.
  uint32_t far = 10;
  p.record = &far;
  std::memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(1, Cmn(6, p));
  EXPECT_EQ(0xAAAA, buf[0]);

  std::u16string u1 = u"alice", u2 = u"bob";
  p = tagCMNPAC{};
  p.arg1 = u1.data();
  p.arg2 = u2.data();
  ASSERT_EQ(1, Cmn(58, p));
  char16_t o1[261] = {}, o2[261] = {};
  p.arg1 = o1;
  p.arg2 = o2;
  ASSERT_EQ(1, Cmn(57, p));
  EXPECT_EQ(u1, std::u16string(o1));
  EXPECT_EQ(u2, std::u16string(o2));

  std::string sys = "/sys/dics", usr(260, 'u'), tooLong(261, 'u');
  p = tagCMNPAC{};
  p.arg1 = sys.data();
  p.arg2 = usr.data();
  ASSERT_EQ(1, Cmn(65, p));
  p.arg2 = tooLong.data();
  EXPECT_EQ(0, Cmn(65, p));
  char f1[261] = {}, f2[261] = {};
  p.arg1 = f1;
  p.arg2 = f2;
  ASSERT_EQ(1, Cmn(64, p));
  EXPECT_EQ(sys, f1);
  EXPECT_EQ(usr, f2);
}

TEST_F(Dispatch, ErrorCopyingAndItsExceptions) {
  // A failing command copies the last error; command 34 reports the error of
  // the call before it.
  tagCMNPAC p{};
  std::string missing = dir_ / "missing.dic";
  p.path = missing.data();
  char16_t title[66];
  p.arg1 = title;
  p.error = kUntouched;
  ASSERT_EQ(0, Cmn(5, p));
  const uint32_t error = p.error;
  EXPECT_NE(kUntouched, error);
  p = tagCMNPAC{};
  p.error = kUntouched;
  ASSERT_EQ(1, Cmn(DICCMN_LASTERROR, p));
  EXPECT_EQ(error, p.error);
  // Forward-match commands on a set without a forward-match set: error 16;
  // closing them all always succeeds.
  std::string reading = "\xB1";
  std::u16string form = u"\u4E00";
  tagTANGO word{reinterpret_cast<uint8_t*>(reading.data()), reinterpret_cast<uint16_t*>(form.data()), 1, 1};
  tagCMNTPAC comment{};
  for (uint32_t code : {78u, 79u, 81u, 82u, 83u}) {
    p = tagCMNPAC{};
    p.setValue = 2;
    p.arg1 = &word;
    p.arg2 = code == 79 ? static_cast<void*>(&comment) : reading.data();
    p.error = kUntouched;
    EXPECT_EQ(0, Cmn(code, p)) << code;
    EXPECT_EQ(16u, p.error) << code;
  }
  p = tagCMNPAC{};
  p.error = kUntouched;
  EXPECT_EQ(1, Cmn(80, p));
  EXPECT_EQ(kUntouched, p.error);
  // No current set: the analysis calls copy error 16, except 269 and 270
  // whose failure leaves the field alone.
  tagANLPAC a{};
  uint8_t yomi[] = {0xB1, 0};
  char16_t hyoki[70] = {};
  struct {
    uint32_t status;
    uint8_t* yomi;
    char16_t* hyoki;
    uint32_t rest[8];
  } get{0, yomi, hyoki, {}};
  a.dicGet = &get;
  a.error = kUntouched;
  EXPECT_EQ(0, Anl(257, a));
  EXPECT_EQ(16u, a.error);
  uint8_t exc[64] = {};
  a.record = exc;
  for (uint32_t code : {269u, 270u}) {
    a.error = kUntouched;
    EXPECT_EQ(0, Anl(code, a)) << code;
    EXPECT_EQ(kUntouched, a.error) << code;
  }
  a.error = kUntouched;
  EXPECT_EQ(0, Anl(268, a));
  EXPECT_EQ(16u, a.error);
  // Utility calls copy the error; 540 leaves it alone.
  tagDICSET ds{0x12345678u, DIC_NOHANDLE, nullptr, nullptr};
  tagUTPAC u{};
  u.dicSet = &ds;
  u.error = kUntouched;
  EXPECT_EQ(0, Utl(540, u));
  EXPECT_EQ(kUntouched, u.error);
  // A walk on a handle that names nothing fails with error 0.
  uint8_t y[40] = {};
  uint16_t h[70] = {};
  tagTANGO t{y, h, 0, 0};
  u.word = &t;
  EXPECT_EQ(0, Utl(516, u));
  EXPECT_EQ(0u, u.error);
}

// Words through a file opened by name: a new user dictionary, registration,
// look-up, the walk and the part-of-speech form.
TEST_F(Dispatch, WordsThroughAFileOpenedByName) {
  std::string path = NewUser("user.dic");
  tagDICSET ds{0, DIC_NOHANDLE, path.data(), nullptr};
  tagUTPAC u{};
  u.dicSet = &ds;
  u.flag20 = 1;
  char title[] = "words";
  u.buf80 = title;
  u.error = kUntouched;
  EXPECT_EQ(0, Utl(524, u));
  EXPECT_EQ(4u, u.error);  // exists

  // Texts of the new file: its title and this build's guidance text.
  char16_t text[257] = {};
  tagCMNPAC c{};
  c.path = path.data();
  c.arg1 = text;
  ASSERT_EQ(1, Cmn(5, c)) << c.error;
  EXPECT_EQ(std::u16string(u"words"), std::u16string(text));
  ASSERT_EQ(1, Cmn(69, c)) << c.error;
  EXPECT_EQ(std::u16string(u"QIRO14\u30E6\u30FC\u30B6\u30FC\u8F9E\u66F8\u3067\u3059."), std::u16string(text));

  // The kind check of one file.
  u = tagUTPAC{};
  u.dicSet = &ds;
  u.mode = DIC_READONLY;
  u.value52 = kUntouched;
  ASSERT_EQ(1, Utl(DICUTL_CHECK, u));
  EXPECT_EQ(15u, u.kind);
  EXPECT_EQ(kUntouched, u.value52);  // this build answers nothing at +52
  EXPECT_EQ(1, u.flag20);
  EXPECT_EQ(1u, u.out28);
  EXPECT_EQ(1u, u.out36);

  u = tagUTPAC{};
  u.dicSet = &ds;
  u.kind = 15;
  u.mode = 0xC0000000u;
  ASSERT_EQ(1, Utl(514, u)) << u.error;
  const uint32_t handle = ds.handle;
  EXPECT_EQ(0x40000000u, handle);
  const std::vector<std::string> readings = {"\xB1", "\xB1\xB2", "\xB6"};
  std::vector<std::u16string> forms;
  for (size_t i = 0; i < readings.size(); ++i) {
    std::string y = readings[i];
    forms.push_back(std::u16string(1, char16_t(0x4E00 + i)));
    tagTANGO t{reinterpret_cast<uint8_t*>(y.data()), reinterpret_cast<uint16_t*>(forms.back().data()), 1, 1};
    u = tagUTPAC{};
    u.dicSet = &ds;
    u.word = &t;
    ASSERT_EQ(1, Utl(517, u)) << u.error;
  }
  // Look-up: found (status 0) and a reading that is absent (5).
  for (const auto& [reading, status] : std::vector<std::pair<std::string, uint32_t>>{{"\xB1", 0}, {"\xCA", 5}}) {
    std::string y = reading;
    std::u16string w = forms[0];
    tagTANGO t{reinterpret_cast<uint8_t*>(y.data()), reinterpret_cast<uint16_t*>(w.data()), 1, 1};
    uint8_t flags[64] = {};
    u = tagUTPAC{};
    u.dicSet = &ds;
    u.word = &t;
    u.buf80 = flags;
    u.result = 99;
    ASSERT_EQ(1, Utl(519, u)) << u.error;
    EXPECT_EQ(status, u.result) << reading;
  }
  // A word without its record is refused.
  u = tagUTPAC{};
  u.dicSet = &ds;
  EXPECT_EQ(0, Utl(517, u));
  EXPECT_EQ(0u, u.error);
  ASSERT_EQ(1, Utl(515, u));
  EXPECT_EQ(0u, ds.handle);
  // Handle 0 names nothing to close.
  EXPECT_EQ(0, Utl(515, u));

  // A dictionary of this generation is no source of a conversion.
  std::string out = dir_ / "new.dic";
  tagDICSET conv{0, DIC_NOHANDLE, path.data(), nullptr};
  u = tagUTPAC{};
  u.dicSet = &conv;
  u.flag20 = 1;
  u.kind = 15;
  u.buf80 = out.data();
  u.buf84 = title;
  EXPECT_EQ(0, Utl(DICUTL_CONVERT, u));

  // The part-of-speech form of number 1 (19 bytes), whatever is open.
  uint8_t anl[19];
  std::memset(anl, 0xEE, sizeof anl);
  u = tagUTPAC{};
  u.kind = 1;
  u.buf80 = anl;
  ASSERT_EQ(1, Utl(534, u));
  EXPECT_NE(0xEE, anl[0]);
}

// New files made by commands 23 and 524 carry the title, rights notice and
// guidance text they are given, the longest ones whole; longer texts are
// refused with error 0 and no file is made.
TEST_F(Dispatch, NewFilesCarryTheirTexts) {
  const std::u16string rights64(64, u'R'), guide256(256, u'G');
  const struct {
    uint32_t code;
    std::u16string rights, guidance;
    int result;
  } cases[] = {
      {23, u"(c) here", u"a guide", 1},
      {524, rights64, guide256, 1},
      {23, std::u16string(65, u'R'), u"", 0},
      {524, u"", std::u16string(257, u'G'), 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = dir_ / ("new" + std::to_string(n++) + ".dic");
    std::u16string rights = c.rights, guidance = c.guidance;
    char title[] = "texts";
    int r = 0;
    uint32_t error = kUntouched;
    if (c.code == 23) {
      tagCMNPAC p{};
      p.path = path.data();
      p.value = 1;
      p.arg1 = title;
      p.arg3 = rights.data();
      p.arg4 = guidance.data();
      r = Cmn(23, p);
      error = p.error;
    } else {
      tagDICSET ds{0, DIC_NOHANDLE, path.data(), nullptr};
      tagUTPAC u{};
      u.dicSet = &ds;
      u.flag20 = 1;
      u.buf80 = title;
      u.buf88 = rights.data();
      u.buf92 = guidance.data();
      r = Utl(524, u);
      error = u.error;
    }
    ASSERT_EQ(c.result, r) << path;
    if (r == 0) {
      EXPECT_EQ(0u, error);
      EXPECT_NE(0, ::access(path.c_str(), F_OK));
      continue;
    }
    char16_t text[DICBUF_GUIDANCE_UNITS] = {};
    tagCMNPAC p{};
    p.path = path.data();
    p.arg1 = text;
    for (const auto& [code, want] : {std::pair<uint32_t, std::u16string>{5, u"texts"}, {69, c.guidance}, {70, c.rights}}) {
      std::fill(std::begin(text), std::end(text), u'\xEEEE');
      ASSERT_EQ(1, Cmn(code, p)) << code << " " << p.error;
      EXPECT_EQ(want, std::u16string(text)) << code << " " << path;
    }
  }
  // A UTF-16 title (+76) is stored as Shift-JIS and read back as UTF-16.
  std::string path = dir_ / "wide.dic";
  std::u16string wide = u"\u3042\u8F9E";
  tagCMNPAC p{};
  p.path = path.data();
  p.value = 1;
  p.arg2 = wide.data();
  ASSERT_EQ(1, Cmn(23, p)) << p.error;
  char16_t text[DICBUF_TITLE_UNITS] = {};
  p.arg1 = text;
  ASSERT_EQ(1, Cmn(DICCMN_GETTITLE, p)) << p.error;
  EXPECT_EQ(wide, std::u16string(text));
  // The file is dated today (local time), two BCD digits each.
  {
    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    auto bcd = [](int v) { return uint8_t((v / 10) << 4 | (v % 10)); };
    uint8_t date[3] = {};
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(0, fseek(f, 21, SEEK_SET));
    ASSERT_EQ(3u, fread(date, 1, 3, f));
    fclose(f);
    EXPECT_EQ(bcd(tm.tm_year % 100), date[0]);
    EXPECT_EQ(bcd(tm.tm_mon + 1), date[1]);
    EXPECT_EQ(bcd(tm.tm_mday), date[2]);
  }
  // No title at all: an empty one.
  path = dir_ / "untitled.dic";
  p = tagCMNPAC{};
  p.path = path.data();
  p.value = 1;
  ASSERT_EQ(1, Cmn(23, p)) << p.error;
  std::fill(std::begin(text), std::end(text), u'\xEEEE');
  p.arg1 = text;
  ASSERT_EQ(1, Cmn(DICCMN_GETTITLE, p)) << p.error;
  EXPECT_EQ(u"", std::u16string(text));
}

// One user dictionary is written by one opener at a time: this module, the
// other engine module in the same process, or another process (whichever
// module it runs).
TEST_F(Dispatch, WriteOpensExcludeTheOtherModuleAndProcesses) {
  void* ae = ProcessHost().Load("server/qirovaae/qirovaae.so");
  ASSERT_NE(nullptr, ae) << ProcessHost().LastError();
  auto aeConstruct = ProcessHost().Sym<void* (*)(void*, int)>(ae, "QRAE_Construct");
  auto aeDestruct = ProcessHost().Sym<void (*)(void*)>(ae, "QRAE_Destruct");
  auto aeCmn = ProcessHost().Sym<int (*)(void*, uint32_t, tagCMNPAC_AE*)>(ae, "QRAE_CallDarCmn");
  auto aeUtl = ProcessHost().Sym<int (*)(void*, uint32_t, tagUTPAC_AE*)>(ae, "QRAE_CallDarUtl");
  void* other = aeConstruct(mng_.get(), 0);
  tagCMNPAC_AE c{};
  ASSERT_EQ(1, aeCmn(other, QRAE_CMN_INIT, &c));
  auto aeOpen = [&](const std::string& path, uint32_t mode) {
    tagDICSET ds{0, QRAE_NO_SET, const_cast<char*>(path.c_str()), nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    p.kind = 15;
    p.mode = mode;
    return aeUtl(other, QRAE_UTL_OPEN, &p) ? ds.handle : 0;
  };
  const std::string user = NewUser("user.dic");
  const uint32_t kWrite = 0xC0000000u;

  // This module writes: the other module in this process can neither write
  // nor read it.
  ASSERT_EQ(0x40000000u, OpenByName(user, kWrite));
  EXPECT_EQ(0u, aeOpen(user, kWrite));
  EXPECT_EQ(0u, aeOpen(user, DIC_READONLY));
  ASSERT_EQ(1, CloseHandle(0x40000000u));

  // Another process, started before the open, writes with either module:
  // refused while this one writes, reading allowed; and the other way round.
  for (bool childAe : {false, true}) {
    int go[2], done[2];
    ASSERT_EQ(0, pipe(go));
    ASSERT_EQ(0, pipe(done));
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      char b = 0;
      auto mng = qiro_test::MakeBoundManager(nullptr, dir_.path().c_str());
      void* o = Module().construct(mng.get(), 0);
      tagCMNPAC p{};
      Module().cmn(o, DICCMN_INIT, &p);
      auto open = [&](uint32_t mode) {
        if (childAe) return aeOpen(user, mode);
        tagDICSET ds{0, DIC_NOHANDLE, const_cast<char*>(user.c_str()), nullptr};
        tagUTPAC u{};
        u.dicSet = &ds;
        u.kind = 15;
        u.mode = mode;
        return Module().utl(o, 514, &u) ? ds.handle : 0u;
      };
      if (read(go[0], &b, 1) != 1) _exit(9);
      if (b == 'h') {
        // Hold a write open until told.
        b = open(kWrite) ? 'y' : 'n';
        if (write(done[1], &b, 1) != 1 || read(go[0], &b, 1) != 1) _exit(8);
        _exit(0);
      }
      const int wrote = open(kWrite) != 0;
      const int readOk = open(DIC_READONLY) != 0;
      b = char('0' + wrote * 2 + readOk);
      _exit(write(done[1], &b, 1) == 1 ? 0 : 8);
    }
    char b = 0;
    if (!childAe) {
      ASSERT_EQ(0x40000000u, OpenByName(user, kWrite));
      b = 'g';
      ASSERT_EQ(1, write(go[1], &b, 1));
      ASSERT_EQ(1, read(done[0], &b, 1));
      EXPECT_EQ('1', b) << "no write open, a read open";
      EXPECT_EQ(1, CloseHandle(0x40000000u));
    } else {
      b = 'h';
      ASSERT_EQ(1, write(go[1], &b, 1));
      ASSERT_EQ(1, read(done[0], &b, 1));
      EXPECT_EQ('y', b);
      EXPECT_EQ(0u, OpenByName(user, kWrite));
      EXPECT_EQ(0x80000000u, OpenByName(user, DIC_READONLY));
      EXPECT_EQ(1, CloseHandle(0x80000000u));
      ASSERT_EQ(1, write(go[1], &b, 1));
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    for (int f : {go[0], go[1], done[0], done[1]}) close(f);
  }
  // Nobody holds it now.
  EXPECT_EQ(0x40000000u, OpenByName(user, kWrite));
  EXPECT_EQ(1, CloseHandle(0x40000000u));
  aeDestruct(other);
}

// A configured set driven through the analysis calls: a learning pass learns
// a system word into the user dictionary and registers an unknown word
// automatically; with learning off nothing is written.
TEST_F(Dispatch, AnalysisCallsDriveALearningPass) {
  const std::string kSys = "\xB3\xB4", kNew = "\xB5\xB6", kOff = "\xB7\xB8";
  std::vector<qiro_test::DicRecordDef> recs = {{"\xB1\xB2", {u"\u4E00"}}, {kSys, {u"\u4E09"}}};
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), dir_ / "a.dic", recs, {}));
  ConfigureSet(0, NewUser("u.dic"), dir_ / "a.dic");
  uint32_t set = 0;
  tagCMNPAC p{};
  p.record = &set;
  p.setValue = 1;
  ASSERT_EQ(1, Cmn(12, p));
  p.setValue = DIC_READONLY;
  ASSERT_EQ(1, Cmn(24, p)) << p.error;

  uint8_t anl[19] = {};
  tagUTPAC u{};
  u.kind = 1;
  u.buf80 = anl;
  ASSERT_EQ(1, Utl(534, u));
  auto request = [&](const std::string& y, uint16_t* hyoki) {
    tagDICGET g{};
    g.yomi = reinterpret_cast<uint8_t*>(const_cast<char*>(y.c_str()));
    g.hyoki = hyoki;
    g.anl = anl;
    g.kakari = anl;
    return g;
  };
  tagANLPAC a{};
  ASSERT_EQ(1, Anl(282, a)) << a.error;
  // The system word is the first candidate of its reading; learning it copies
  // it into the user dictionary.
  uint16_t buf[70] = {};
  tagDICGET g = request(kSys, buf);
  a.dicGet = &g;
  ASSERT_EQ(1, Anl(258, a)) << a.error;
  ASSERT_EQ(1u, g.status);
  EXPECT_EQ(0x4E09, buf[0]);
  ASSERT_EQ(1, Anl(284, a)) << a.error;
  // An unknown word of kind 2 is registered at once (that kind's default mode).
  std::u16string fresh = u"\u56DB";
  tagDICGET n = request(kNew, reinterpret_cast<uint16_t*>(fresh.data()));
  a.dicGet = &n;
  a.small = 2;
  ASSERT_EQ(1, Anl(286, a)) << a.error;
  a.small = 8;
  a.error = kUntouched;
  EXPECT_EQ(0, Anl(286, a));
  EXPECT_EQ(0u, a.error);
  a = tagANLPAC{};
  ASSERT_EQ(1, Anl(283, a)) << a.error;
  // Learning off: the registration answers 1 and writes nothing.
  p = tagCMNPAC{};
  p.record = &set;
  p.setValue = 0;
  ASSERT_EQ(1, Cmn(12, p));
  std::u16string off = u"\u4E94";
  tagDICGET o = request(kOff, reinterpret_cast<uint16_t*>(off.data()));
  a.dicGet = &o;
  a.small = 2;
  EXPECT_EQ(1, Anl(286, a));
  ASSERT_EQ(1, Cmn(25, p));

  // What the user dictionary holds now.
  EXPECT_EQ(0u, LookUp(dir_ / "u.dic", kSys, u"\u4E09"));
  EXPECT_EQ(0u, LookUp(dir_ / "u.dic", kNew, fresh));
  EXPECT_EQ(5u, LookUp(dir_ / "u.dic", kOff, off));
}

// The sub-codes of analysis command 286 each reach their own kind of
// automatic registration: with only kind k registering at once, sub-code k
// registers its word and the next sub-code does not; sub-code 7 (take-in)
// follows the take-in flag of the set it names.
TEST_F(Dispatch, AutomaticRegistrationBySubCode) {
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), dir_ / "a.dic", {{"\xB1", {u"\u4E00"}}}, {}));
  const std::string user = NewUser("u.dic");
  ConfigureSet(0, user, dir_ / "a.dic");
  uint32_t set = 0;
  auto setMode = [&](uint32_t code, uint32_t kind, uint32_t value) {
    tagCMNPAC p{};
    p.record = &set;
    p.kind = kind;
    p.setValue = value;
    ASSERT_EQ(1, Cmn(code, p)) << code << " " << p.error;
  };
  uint8_t anl[19] = {};
  tagUTPAC u{};
  u.kind = 1;
  u.buf80 = anl;
  ASSERT_EQ(1, Utl(534, u));
  tagCMNPAC open{};
  open.setValue = DIC_READONLY;
  ASSERT_EQ(1, Cmn(24, open)) << open.error;
  tagANLPAC a{};
  ASSERT_EQ(1, Anl(282, a)) << a.error;
  // Word i: reading of two codes, one written character.
  auto reading = [](int i) { return std::string{char(0xB4 + i / 8), char(0xB1 + i % 8)}; };
  auto word = [](int i) { return std::u16string(1, char16_t(0x5000 + i)); };
  auto append = [&](int sub, int i, uint32_t forSet) {
    std::string y = reading(i);
    std::u16string w = word(i);
    tagDICGET g{};
    g.yomi = reinterpret_cast<uint8_t*>(y.data());
    g.hyoki = reinterpret_cast<uint16_t*>(w.data());
    g.anl = anl;
    g.kakari = anl;
    uint8_t kgr[55] = {};  // the segmentation record of sub-codes 0, 1, 6 and 7
    tagANLPAC r{};
    r.dicGet = &g;
    r.record = kgr;
    r.small = uint32_t(sub);
    r.set40 = forSet;
    EXPECT_EQ(1, Anl(286, r)) << sub << " " << r.error;
  };
  std::vector<std::pair<int, bool>> expected;  // word, registered
  for (int k = 0; k < 7; ++k) {
    for (uint32_t kind = 0; kind < 7; ++kind) setMode(14, kind, kind == uint32_t(k) ? 1 : 0);
    append(k, 2 * k, 0);
    append((k + 1) % 7, 2 * k + 1, 0);
    expected.push_back({2 * k, true});
    expected.push_back({2 * k + 1, false});
  }
  setMode(72, 0, 1);
  append(7, 20, 0);
  setMode(72, 0, 0);
  append(7, 21, 0);
  expected.push_back({20, true});
  expected.push_back({21, false});
  // The exception table ships empty: it loads, and nothing is found in it
  // (a failed search leaves +0 alone).
  uint8_t exc[64] = {};
  tagANLPAC e{};
  e.record = exc;
  ASSERT_EQ(1, Anl(268, e)) << e.error;
  for (uint8_t byte : {0xA4, 0xB1, 0x61}) {
    exc[2] = byte;  // the next byte of the text
    e.error = kUntouched;
    EXPECT_EQ(0, Anl(269, e)) << int(byte);
    EXPECT_EQ(kUntouched, e.error);
  }
  a = tagANLPAC{};
  ASSERT_EQ(1, Anl(283, a)) << a.error;
  ASSERT_EQ(1, Cmn(25, open)) << open.error;
  for (const auto& [i, registered] : expected)
    EXPECT_EQ(registered ? 0u : 5u, LookUp(user, reading(i), word(i))) << i;
}

// The forward-match commands on a set configured with a forward-match system
// dictionary and a new user one made by command 542: the prefix search of
// command 78 hands out every word whose reading begins with the key; a key of
// 33 bytes is refused with error 19.
TEST_F(Dispatch, ForwardMatchSearchThroughTheCommands) {
  qiro_test::DicBuildOptions opt;
  opt.kindFlags = 0xDF;  // a forward-match dictionary
  std::string sys = dir_ / "s.fwd", user = dir_ / "u.dar";
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), sys, {{"\xB1\xB2", {u"\u4E00", u"\u4E8C"}}, {"\xB3", {u"\u4E09"}}},
                                         opt));
  tagDICSET ds{0, DIC_NOHANDLE, user.data(), nullptr};
  tagUTPAC u{};
  u.dicSet = &ds;
  u.flag20 = 1;
  ASSERT_EQ(1, Utl(542, u)) << u.error;
  tagDICFILESET names{};
  names.setNo = 0;
  names.user = user.data();
  names.sys[0] = sys.data();
  names.use[0] = 1;
  tagCMNPAC p{};
  p.record = &names;
  ASSERT_EQ(1, Cmn(77, p)) << p.error;

  auto search = [&](std::string key) {
    std::u16string seen;
    uint32_t mode = 0;
    for (int step = 0; step < 20; ++step) {
      uint8_t yomi[40] = {};
      uint16_t hyoki[70] = {};
      tagTANGO t{yomi, hyoki, 0, 0};
      tagCMNPAC c{};
      c.setValue = 0;
      c.arg1 = &t;
      c.arg2 = key.data();
      c.prevValue36 = mode;
      c.kind = 99;
      if (Cmn(78, c) != 1) return std::u16string(u"error ") + char16_t(u'0' + c.error / 10) + char16_t(u'0' + c.error % 10);
      if (c.kind == 0xFFFFFFFFu) break;
      if (c.kind != 0) {
        mode = 1;
        continue;
      }
      EXPECT_EQ(0u, c.value) << "no comment";
      seen += char16_t(hyoki[0]);
      mode = 2;
    }
    return seen;
  };
  EXPECT_EQ(std::u16string(u"\u4E00\u4E8C"), search("\xB1"));
  EXPECT_EQ(std::u16string(u"\u4E09"), search("\xB3"));
  EXPECT_EQ(std::u16string(u""), search("\xB5"));
  EXPECT_EQ(std::u16string(u"error 19"), search(std::string(33, '\xB1')));
  EXPECT_EQ(std::u16string(u""), search(std::string(32, '\xB1')));
}

// Registration by the user on the current set (command 32): failures report
// the registration error in the caller's terms, not the last error.
TEST_F(Dispatch, RegistrationOnTheCurrentSet) {
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), dir_ / "a.dic", {{"\xB1", {u"\u4E00"}}}, {}));
  const std::string user = NewUser("u.dic");
  ConfigureSet(1, user, dir_ / "a.dic");
  std::string yomi = "\xB6\xB7";
  std::u16string hyoki = u"\u4E8C";
  tagTANGO t{reinterpret_cast<uint8_t*>(yomi.data()), reinterpret_cast<uint16_t*>(hyoki.data()), 1, 1};
  std::string bad = "\xB6\xB7\x01";
  tagTANGO badReading{reinterpret_cast<uint8_t*>(bad.data()), reinterpret_cast<uint16_t*>(hyoki.data()), 1, 1};
  const struct {
    tagTANGO* word;
    int result;
    uint32_t error;  // kUntouched: left alone
  } cases[] = {
      {&t, 1, kUntouched},
      {&t, 0, 9},           // already registered
      {&badReading, 0, 8},  // a byte readings may not hold
      {nullptr, 0, 0},      // no word record: refused like any missing argument
  };
  for (const auto& c : cases) {
    tagCMNPAC p{};
    p.arg1 = c.word;
    p.error = kUntouched;
    EXPECT_EQ(c.result, Cmn(DICCMN_APPENDWORD, p));
    EXPECT_EQ(c.error, p.error);
  }
  EXPECT_EQ(0u, LookUp(user, yomi, hyoki));
  // Deletion on the current set; a second one finds nothing (error 10).
  tagCMNPAC p{};
  p.arg1 = &t;
  ASSERT_EQ(1, Cmn(33, p)) << p.error;
  EXPECT_EQ(0, Cmn(33, p));
  EXPECT_EQ(10u, p.error);
  // No set in the current slot: error 4 (no usable set).
  p = tagCMNPAC{};
  p.setValue = 7;
  ASSERT_EQ(1, Cmn(28, p));
  p.arg1 = &t;
  EXPECT_EQ(0, Cmn(DICCMN_APPENDWORD, p));
  EXPECT_EQ(4u, p.error);
}

// A set of two system dictionaries and a user dictionary filled through the
// set (command 32), listed through its handles: the configured set and the
// same files opened as a set by name, forwards and backwards. Every listing
// is the members' readings merged and sorted here, each word once.
TEST_F(Dispatch, SetListingMergesItsMembers) {
  auto reading = [](int i) { return std::string{char(0xB1 + i / 8), char(0xB1 + i % 8)}; };
  auto word = [](int i) { return std::u16string(1, char16_t(0x4E00 + i)); };
  qiro_test::DicBuildOptions small;
  small.perBlock = 3;
  std::vector<qiro_test::DicRecordDef> a, b;
  for (int i = 0; i < 24; i += 2) a.push_back({reading(i), {word(i), word(i + 100)}});
  for (int i = 0; i < 24; i += 3) b.push_back({reading(i), {word(i), word(i + 200)}});
  std::string user = NewUser("u.dic"), sysA = dir_ / "a.dic", sysB = dir_ / "b.dic";
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), sysA, a, small));
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), sysB, b, small));
  Words want;
  for (const auto* member : {&a, &b})
    for (const auto& r : *member) want[r.reading].insert(r.words.begin(), r.words.end());

  tagDICFILESET names{};
  names.setNo = 2;
  names.user = user.data();
  names.sys[0] = sysA.data();
  names.sys[1] = sysB.data();
  names.use[0] = names.use[1] = 1;
  tagCMNPAC p{};
  p.record = &names;
  ASSERT_EQ(1, Cmn(3, p)) << p.error;
  p = tagCMNPAC{};
  p.setValue = 2;
  ASSERT_EQ(1, Cmn(28, p));
  // The user's words: at a reading of its own and beside system words.
  std::vector<std::pair<std::string, std::u16string>> mine = {{reading(1), word(1)}};
  for (int i = 0; i < 24; i += 5) mine.push_back({reading(i), word(i + 300)});
  for (auto& [y, w] : mine) {
    tagTANGO t{reinterpret_cast<uint8_t*>(y.data()), reinterpret_cast<uint16_t*>(w.data()), 1, 1};
    p = tagCMNPAC{};
    p.arg1 = &t;
    ASSERT_EQ(1, Cmn(DICCMN_APPENDWORD, p)) << p.error;
    want[y].insert(w);
  }
  std::vector<std::string> forwards;
  for (const auto& entry : want) forwards.push_back(entry.first);
  const std::vector<std::string> backwards(forwards.rbegin(), forwards.rend());

  tagDICSET configured{0, 2, nullptr, nullptr};
  tagDICSET byName{0, DIC_NOHANDLE, nullptr, &names};
  for (tagDICSET* ds : {&configured, &byName}) {
    tagUTPAC u{};
    u.dicSet = ds;
    u.kind = 15;
    u.mode = DIC_READONLY;
    ASSERT_EQ(1, Utl(514, u)) << u.error;
    EXPECT_EQ(ds == &configured ? 0x20000002u : 0x81000000u, ds->handle);
    for (bool back : {false, true}) {
      const Listing l = ListSet(ds->handle, back);
      EXPECT_EQ(back ? backwards : forwards, l.order) << std::hex << ds->handle << " " << back;
      EXPECT_EQ(want, l.words) << std::hex << ds->handle << " " << back;
      EXPECT_EQ(0u, l.duplicates);
      ASSERT_FALSE(l.percents.empty());
      EXPECT_EQ(100u, l.percents.back());
    }
    if (ds == &byName) {
      // Its category walk: no word carries category data, so it runs to the
      // end (a step per reading and per block of the empty user dictionary).
      std::string third(40, '\0');
      tagSEARCH range{nullptr, nullptr, reinterpret_cast<uint8_t*>(third.data())};
      uint8_t yomi[40] = {}, area[4096];
      uint16_t hyoki[80] = {};
      tagTANGO t{yomi, hyoki, 0, 0};
      uint32_t mode = 0;
      for (int step = 0; step < 2000 && mode != 9; ++step) {
        u = tagUTPAC{};
        u.dicSet = ds;
        u.word = &t;
        u.buf80 = &range;
        u.buf84 = area;
        u.kind = mode;
        ASSERT_EQ(1, Utl(546, u)) << u.error;
        EXPECT_NE(0u, u.result);
        mode = u.result == 0xFFFFFFFFu ? 9 : 1;
      }
      EXPECT_EQ(9u, mode);
    }
    u = tagUTPAC{};
    u.dicSet = ds;
    ASSERT_EQ(1, Utl(515, u)) << u.error;
  }
}

// A set's walk over system members of three readings a block, opened by name
// without user dictionary. A member that moves to its next block stands
// between readings: the step hands out nothing (status 1), once however many
// members move there together. Members interleave, one of them ends long
// before the other in either direction; every reading comes once in order
// and the percent only grows, to 100 at the end.
TEST_F(Dispatch, SetListingStepsOverBlockChanges) {
  auto reading = [](int i) { return std::string{char(0xB1 + i / 8), char(0xB1 + i % 8)}; };
  auto range = [](int from, int to, int step) {
    std::vector<int> r;
    for (int i = from; i <= to; i += step) r.push_back(i);
    return r;
  };
  const struct {
    const char* what;
    std::vector<std::vector<int>> members;  // readings of each member
    uint32_t nothing;                       // status 1 steps, either way
  } cases[] = {
      {"one member of three blocks", {range(0, 7, 1)}, 2},
      {"the second interleaves and ends early", {range(0, 22, 2), range(5, 15, 2)}, 3 + 1},  // 4 blocks and 2
      {"both change blocks at the same readings", {range(0, 11, 1), range(0, 11, 1)}, 3},
  };
  qiro_test::DicBuildOptions small;
  small.perBlock = 3;
  int n = 0;
  for (const auto& c : cases) {
    tagDICFILESET names{};
    std::vector<std::string> paths;
    Words want;
    for (size_t m = 0; m < c.members.size(); ++m) {
      // Each reading's word shared by every member holding it, and one of the member's own.
      std::vector<qiro_test::DicRecordDef> records;
      for (int i : c.members[m]) {
        records.push_back({reading(i), {std::u16string(1, char16_t(0x4E00 + i)),
                                        std::u16string(1, char16_t(0x4F00 + 0x40 * m + i))}});
        want[records.back().reading].insert(records.back().words.begin(), records.back().words.end());
      }
      paths.push_back(dir_ / ("s" + std::to_string(n++) + ".dic"));
      ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), paths.back(), records, small)) << c.what;
    }
    for (size_t m = 0; m < paths.size(); ++m) {
      names.sys[m] = paths[m].data();
      names.use[m] = 1;
    }
    tagDICSET byName{0, DIC_NOHANDLE, nullptr, &names};
    tagUTPAC u{};
    u.dicSet = &byName;
    u.kind = 15;
    u.mode = DIC_READONLY;
    ASSERT_EQ(1, Utl(514, u)) << c.what << " " << u.error;
    std::vector<std::string> order;
    for (const auto& entry : want) order.push_back(entry.first);
    for (bool back : {false, true}) {
      const Listing l = ListSet(byName.handle, back);
      EXPECT_EQ(order, l.order) << c.what << " " << back;
      EXPECT_EQ(want, l.words) << c.what << " " << back;
      EXPECT_EQ(0u, l.duplicates) << c.what << " " << back;
      EXPECT_EQ(c.nothing, l.nothing) << c.what << " " << back;
      ASSERT_FALSE(l.percents.empty());
      EXPECT_LT(l.percents.front(), 100u) << c.what << " " << back;
      EXPECT_EQ(100u, l.percents.back()) << c.what << " " << back;
      EXPECT_TRUE(std::is_sorted(l.percents.begin(), l.percents.end())) << c.what << " " << back;
      std::reverse(order.begin(), order.end());
    }
    ASSERT_EQ(1, CloseHandle(byName.handle)) << c.what;
  }
}

// Dictionaries of the previous generation through the bridge to its reader
// module (the stand-in at the module's fixed path): error 18 while the module
// is missing; with it, the walk by handle 0x08000000 step by step and
// collected first (0x20) with the found words' flags, the conversion into a
// new user dictionary, and a record longer than the module's buffer refused.
TEST_F(Dispatch, PreviousGenerationThroughTheBridge) {
  std::string old = dir_ / "old.dic";
  char title[] = "converted";
  // One conversion of old into target: its result, error and status.
  struct Outcome {
    int result;
    uint32_t error, status, oldHandle, newHandle;
  };
  auto convert = [&](std::string target) {
    tagDICSET src{0, DIC_NOHANDLE, old.data(), nullptr};
    tagUTPAC u{};
    u.dicSet = &src;
    u.kind = 12;
    u.buf80 = target.data();
    u.flag20 = 1;
    u.buf84 = title;
    u.error = kUntouched;
    const int r = Utl(DICUTL_CONVERT, u);
    return Outcome{r, u.error, u.result, src.handle, u.mode};
  };
  auto exists = [](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; };

  RUN_WITH_MODULE("", [&] {
    tagDICSET ds{0, DIC_NOHANDLE, old.data(), nullptr};
    tagUTPAC u{};
    u.dicSet = &ds;
    u.kind = 12;
    u.mode = DIC_READONLY;
    EXPECT_EQ(0, Utl(514, u));
    EXPECT_EQ(18u, u.error);
    const Outcome c = convert(dir_ / "none.dic");
    EXPECT_EQ(0, c.result);
    EXPECT_EQ(18u, c.error);
    EXPECT_FALSE(exists(dir_ / "none.dic"));
  });

  RUN_WITH_MODULE(QIRO_FAKEDR2_FULL, [&] {
    tagDICSET ds{0, DIC_NOHANDLE, old.data(), nullptr};
    tagUTPAC u{};
    u.dicSet = &ds;
    u.kind = 12;
    u.mode = DIC_READONLY;
    ASSERT_EQ(1, Utl(514, u)) << u.error;
    EXPECT_EQ(0x08000000u, ds.handle);
    EXPECT_EQ(7u, u.value48);
    FakeDr2Script& s = qiro_test::Script();
    EXPECT_EQ(12u, s.openKind);
    s.hits[0] = qiro_test::Hit("\xB1\xB2", u"\x4E00", 1, 1, 0);
    s.hits[1] = qiro_test::Hit("\xB1\xB2", u"\x4E01", 2, 0, 1);
    s.hitCount = 2;
    // Step by step, then collected first: kind-2 words come first there.
    const struct {
      uint32_t kind;
      std::u16string words;  // in the order handed out
      std::vector<std::pair<int, int>> flags;
    } walks[] = {
        {7, u"\x4E00\x4E01", {{1, 0}, {0, 1}}},
        {7 | 0x20, u"\x4E01\x4E00", {{0, 1}, {1, 0}}},
    };
    for (const auto& w : walks) {
      std::string start = "\x21", end(32, '\xFE'), cur(40, '\0');
      tagSEARCH range{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                      reinterpret_cast<uint8_t*>(cur.data())};
      uint8_t mask[42], kgr[64] = {};
      std::memset(mask, 1, sizeof mask);
      std::u16string seen;
      std::vector<std::pair<int, int>> flags;
      uint32_t mode = 0, status = 0;
      for (int step = 0; step < 10; ++step) {
        uint8_t yomi[40] = {};
        uint16_t hyoki[80] = {};
        tagTANGO t{yomi, hyoki, 0, 0};
        u = tagUTPAC{};
        u.dicSet = &ds;
        u.word = &t;
        u.buf80 = &range;
        u.buf84 = mask;
        u.buf88 = kgr;
        u.kind = w.kind;
        u.mode = mode;
        ASSERT_EQ(1, Utl(516, u)) << u.error;
        status = u.result;
        if (status != 0) break;
        EXPECT_STREQ("\xB1\xB2", reinterpret_cast<char*>(yomi));
        seen += char16_t(hyoki[0]);
        flags.push_back({u.flag20, u.flag24});
        mode = (w.kind & 0x20) ? 2 : 1;
      }
      EXPECT_EQ(w.words, seen) << w.kind;
      EXPECT_EQ(w.flags, flags) << w.kind;
      EXPECT_EQ((w.kind & 0x20) ? 2u : 0xFFFFFFFFu, status) << w.kind;
    }
    u = tagUTPAC{};
    u.dicSet = &ds;
    ASSERT_EQ(1, Utl(DICUTL_CLOSE, u)) << u.error;

    // The conversion: one record in the previous layout (one word 'A') becomes
    // a user dictionary of this generation holding it.
    const std::vector<uint8_t> record = {0x80, 0x01, 0x02, 0x00, 0x41, 0x00, 0x01, 0x80,
                                         0x00, 0x09, 0x00, 0x00, 0x80, 0x40, 0x00, 0x05};
    std::memcpy(s.record, record.data(), record.size());
    s.recordWritten = s.recordLen = uint32_t(record.size());
    std::memcpy(s.recordYomi, "\xB1\xB2", 2);
    s.recordYomiLen = 2;
    const std::string conv = dir_ / "conv.dic";
    const Outcome c = convert(conv);
    ASSERT_EQ(1, c.result) << c.error;
    EXPECT_EQ(0xFFFFFFFFu, c.status);
    EXPECT_EQ(0x08000000u, c.oldHandle);
    EXPECT_EQ(0x40000000u, c.newHandle);
    for (uint32_t h : {c.oldHandle, c.newHandle}) EXPECT_EQ(1, CloseHandle(h));
    EXPECT_EQ(0u, LookUp(conv, "\xB1\xB2", u"A"));
    tagCMNPAC p{};
    char16_t text[70] = {};
    p.path = const_cast<char*>(conv.c_str());
    p.arg1 = text;
    ASSERT_EQ(1, Cmn(DICCMN_GETTITLE, p)) << p.error;
    EXPECT_EQ(std::u16string(u"converted"), std::u16string(text));

    // A length beyond the 12,288 bytes the module was given: refused, error 0.
    s.recordLen = 12289;
    const Outcome bad = convert(dir_ / "bad.dic");
    EXPECT_EQ(0, bad.result);
    EXPECT_EQ(0u, bad.error);
  });
}

}  // namespace

// Every command with its records and buffers missing: an empty packet, and
// one that names a handle (nothing, a file opened by name, the configured
// set, the previous generation's slot) but nothing else. Nothing crashes; a
// refusal carries error 0, or 16 for a handle that names nothing open and 5
// for a slot already taken. 269, 270 and 540 leave the error alone.
TEST_F(Dispatch, MissingRecordsAreRefused) {
  std::string user = NewUser("u.dic"), sys = dir_ / "s.dic";
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), sys, {{"\xB1", {u"\x4E00"}}}, {}));
  ConfigureSet(0, user, sys);
  tagCMNPAC open{};
  ASSERT_EQ(1, Cmn(24, open)) << open.error;
  const uint32_t byName = OpenByName(NewUser("v.dic"), 0xC0000000u);
  ASSERT_EQ(0x40000000u, byName);
  const std::set<uint32_t> keepError = {269, 270, 540};
  auto allowed = [&](uint32_t code, uint32_t error) {
    return keepError.count(code) ? error == kUntouched : error == 0 || error == 16 || error == 5;
  };
  for (uint32_t handle : {0u, byName, 0x10000000u, 0x20000000u, 0x08000000u}) {
    for (uint32_t code = 513; code <= 550; ++code) {
      tagDICSET ds{handle, handle == 0 ? DIC_NOHANDLE : 0u, nullptr, nullptr};
      for (tagDICSET* set : {static_cast<tagDICSET*>(nullptr), &ds}) {
        tagUTPAC p{};
        p.dicSet = set;
        p.error = kUntouched;
        if (Utl(code, p) == 0) {
          EXPECT_TRUE(allowed(code, p.error)) << code << " handle " << std::hex << handle << " error " << p.error;
        }
      }
    }
  }
  for (uint32_t code = 2; code <= 85; ++code) {
    if (code == DICCMN_TERM || code == DICCMN_LASTERROR) continue;
    tagCMNPAC p{};
    p.error = kUntouched;
    if (Cmn(code, p) == 0) {
      EXPECT_TRUE(allowed(code, p.error)) << code << " error " << p.error;
    }
  }
  for (uint32_t code = 257; code <= 298; ++code) {
    tagANLPAC p{};
    p.error = kUntouched;
    if (Anl(code, p) == 0) {
      EXPECT_TRUE(allowed(code, p.error)) << code << " error " << p.error;
    }
  }
}

// The 42 registration styles come from this module's built-in resources:
// numbered 1 to 42, each with its name.
TEST_F(Dispatch, RegistrationStylesFromTheBuiltInResources) {
  struct Style {
    uint32_t number;
    uint8_t name[12];
  } styles[43];
  std::memset(styles, 0xEE, sizeof styles);
  tagCMNPAC p{};
  p.arg1 = styles;
  ASSERT_EQ(1, Cmn(21, p)) << p.error;
  for (uint32_t i = 0; i < 42; ++i) {
    EXPECT_EQ(i + 1, styles[i].number);
    EXPECT_NE(0, styles[i].name[0]) << i;
    EXPECT_NE(nullptr, std::memchr(styles[i].name, 0, 12)) << i;
  }
  EXPECT_EQ(0xEEEEEEEEu, styles[42].number);
}
