// The call protocol of the dispatcher: codes outside each call's range, null
// packets, commands that do nothing, the calls after the manager is gone, the
// error each failing call copies (and the calls that leave it alone), every
// command with its records and buffers missing, and each pointer a command
// needs missing on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "dispatch.h"
#include "needcases.h"

namespace dispatch_test {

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

// Every command of the needs table with one needed pointer missing at a
// time, all others aimed at buffers of a fixed pattern, on a dictionary open
// for reading: result 0, error 0, and neither the packet nor any buffer nor
// the open request touched.
TEST_F(Dispatch, EachNeededPointerMissingIsRefusedAlike) {
  using qiro_test::NullCase;
  const std::string user = NewUser("u.dic");
  const uint32_t handle = OpenByName(user, DIC_READONLY);
  ASSERT_EQ(0x80000000u, handle);
  auto mem = std::make_unique<qiro_test::PacketMemory>();
  size_t cases = 0;
  for (const DicCommandNeeds& command : kDicCommandNeeds) {
    const uint32_t code = command.code;
    for (const NullCase& k : qiro_test::NullCases(command.needs)) {
      mem->Fill(k, handle);
      const auto aim = [&](uint32_t bit, auto* to) { return qiro_test::Aim(k, bit, to); };
      qiro_test::NullOutcome o{};
      if (code <= 85) {
        tagCMNPAC p{};
        p.path = reinterpret_cast<char*>(aim(DICNEED_PATH, mem->buf[0]));
        p.record = aim(DICNEED_RECORD, mem->buf[1]);
        p.arg1 = (command.needs & DICNEED_WORD) ? static_cast<void*>(aim(DICNEED_WORD, &mem->word[0]))
                                                : aim(DICNEED_ARG1, mem->buf[2]);
        p.arg2 = aim(DICNEED_ARG2, mem->buf[3]);
        p.arg3 = mem->buf[4];
        p.arg4 = mem->buf[5];
        o = qiro_test::RunWithout(p, *mem, kUntouched, [&](tagCMNPAC& q) { return Cmn(code, q); });
      } else if (code >= 257 && code <= 298) {
        tagANLPAC p{};
        p.dicGet = aim(DICNEED_DICGET, mem->buf[0]);
        p.imiGet = mem->buf[1];
        p.catGet = mem->buf[2];
        p.record = aim(DICNEED_ANLREC, mem->buf[3]);
        p.record2 = aim(DICNEED_ANLREC2, mem->buf[4]);
        o = qiro_test::RunWithout(p, *mem, kUntouched, [&](tagANLPAC& q) { return Anl(code, q); });
      } else if (code >= 513 && code <= 550) {
        tagUTPAC p{};
        p.dicSet = aim(DICNEED_DICSET, &mem->ds);
        p.word = aim(DICNEED_WORD | DICNEED_READING, &mem->word[0]);
        p.word2 = aim(DICNEED_WORD2, &mem->word[1]);
        p.buf80 = aim(DICNEED_BUF80, mem->buf[0]);
        p.buf84 = aim(DICNEED_BUF84, mem->buf[1]);
        p.buf88 = mem->buf[2];
        p.buf92 = mem->buf[3];
        o = qiro_test::RunWithout(p, *mem, kUntouched, [&](tagUTPAC& q) { return Utl(code, q); });
      } else {
        continue;  // a number only the other engine module answers
      }
      ++cases;
      const std::string what =
          std::to_string(code) + " bit " + std::to_string(k.bit) + " way " + std::to_string(int(k.how));
      EXPECT_EQ(0, o.result) << what;
      // 269, 270 and 540 leave the error alone.
      const bool keeps = code == DICANL_SEARCHEXC || code == DICANL_GETEXC || code == DICUTL_SEARCHAI;
      EXPECT_EQ(keeps ? kUntouched : 0u, o.error) << what;
      EXPECT_TRUE(o.untouched) << what;
    }
  }
  EXPECT_LT(100u, cases);
  EXPECT_EQ(1, CloseHandle(handle));
}

}  // namespace dispatch_test
