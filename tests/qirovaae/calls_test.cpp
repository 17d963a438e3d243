// qirovaae loaded with dlopen and driven through its four calls: the call
// protocol before and after initialisation, the kind check of files by name,
// dictionary titles, the settings commands and the copy of a dictionary.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "needcases.h"
#include "qirovaae.h"
#include "qraehost.h"
#include "testdesktop.h"

namespace {

using qrae_test::Api;
using qrae_test::Module;
using qrae_test::QraeHost;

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

// The commands this module shares with the other engine module refuse a
// packet that lacks a pointer they need as that one does (the needs table
// they share): one pointer missing at a time, the others aimed at buffers of
// a fixed pattern, on a dictionary open for reading: result 0, error 0, and
// nothing touched.
TEST_F(QraeHost, EachNeededPointerMissingIsRefusedAlike) {
  using qiro_test::NullCase;
  const std::set<uint32_t> answered = {
      QRAE_CMN_GETDICTITLE, QRAE_CMN_SETFOLDERS,    QRAE_CMN_COPYDIC,      QRAE_CMN_GETFWDMATCH,
      QRAE_CMN_SETFWDMATCH, QRAE_CMN_SEARCHFWDMATCH, QRAE_CMN_CMNTFWDMATCH, QRAE_CMN_LRNFWDMATCH,
      QRAE_CMN_DELFWDMATCH, QRAE_CMN_SETDICTITLE,   QRAE_UTL_CHECKDIC,     QRAE_UTL_OPEN,
      QRAE_UTL_CLOSE,       QRAE_UTL_SEARCH,        QRAE_UTL_APPEND,       QRAE_UTL_MAKEFWDMATCH};
  uint32_t e = 0;
  const uint32_t handle = Open(NewUser("u.dic"), QRAE_MODE_READ, &e);
  ASSERT_EQ(QRAE_HANDLE_FILE_READ, handle) << e;
  auto mem = std::make_unique<qiro_test::PacketMemory>();
  size_t cases = 0;
  for (const DicCommandNeeds& command : kDicCommandNeeds) {
    const uint32_t code = command.code;
    if (!answered.count(code)) continue;
    for (const NullCase& k : qiro_test::NullCases(command.needs)) {
      mem->Fill(k, handle);
      const auto aim = [&](uint32_t bit, auto* to) { return qiro_test::Aim(k, bit, to); };
      qiro_test::NullOutcome o{};
      if (code < QRAE_UTL_CHECKDIC) {
        tagCMNPAC_AE p{};
        p.path = reinterpret_cast<char*>(aim(DICNEED_PATH, mem->buf[0]));
        p.fileSet = reinterpret_cast<tagDICFILESET*>(aim(DICNEED_RECORD, mem->buf[1]));
        p.arg1 = (command.needs & DICNEED_WORD) ? static_cast<void*>(aim(DICNEED_WORD, &mem->word[0]))
                                                : aim(DICNEED_ARG1, mem->buf[2]);
        p.arg2 = aim(DICNEED_ARG2, mem->buf[3]);
        p.arg3 = mem->buf[4];
        o = qiro_test::RunWithout(p, *mem, 77u, [&](tagCMNPAC_AE& q) { return Cmn(code, q); });
      } else {
        tagUTPAC_AE p{};
        p.dicSet = aim(DICNEED_DICSET, &mem->ds);
        p.tango = aim(DICNEED_WORD | DICNEED_READING, &mem->word[0]);
        p.buf80 = aim(DICNEED_BUF80, mem->buf[0]);
        p.buf84 = aim(DICNEED_BUF84, mem->buf[1]);
        p.kgr = mem->buf[2];
        p.buf92 = mem->buf[3];
        o = qiro_test::RunWithout(p, *mem, 77u, [&](tagUTPAC_AE& q) { return Utl(code, q); });
      }
      ++cases;
      const std::string what =
          std::to_string(code) + " bit " + std::to_string(k.bit) + " way " + std::to_string(int(k.how));
      EXPECT_EQ(0, o.result) << what;
      EXPECT_EQ(0u, o.error) << what;
      EXPECT_TRUE(o.untouched) << what;
    }
  }
  EXPECT_LT(20u, cases);
  EXPECT_EQ(1, Close(handle));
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

}  // namespace
