// The fixture of the dispatcher tests: the module that answers as the outside
// engine, loaded once per test program as a host loads it, one call object
// per case over a file I/O manager bound to a temporary directory, and the
// steps the cases share (a new user dictionary, an open by name and its close,
// a configured set made current, a look-up of one word, a set's whole walk).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dicbuild.h"
#include "dicpac.h"
#include "hostmodule.h"
#include "hoststart.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace dispatch_test {

struct Api {
  void* (*construct)(NSIO_MNG*, NSIO_FLAG) = nullptr;
  int (*destruct)(void*) = nullptr;
  int (*cmn)(void*, uint32_t, tagCMNPAC*) = nullptr;
  int (*anl)(void*, uint32_t, tagANLPAC*) = nullptr;
  int (*utl)(void*, uint32_t, tagUTPAC*) = nullptr;
};

inline const Api& Module() {
  return qiro::test::BoundModule<Api>("tests/support/qirovade_dic/engine/qirovade.so", [](const qiro::test::HostModule& m, Api& a) {
    m.Bind(a.construct, "QRDE_Construct");
    m.Bind(a.destruct, "QRDE_Destruct");
    m.Bind(a.cmn, "QRDE_CallDicCmn");
    m.Bind(a.anl, "QRDE_CallDicAnl");
    m.Bind(a.utl, "QRDE_CallDicUtl");
  });
}

inline constexpr uint32_t kUntouched = 77;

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
  // Command 524 making a user dictionary titled "words" at path: the call's
  // result, and in *error the packet's error (kUntouched when left alone).
  int MakeUser(std::string path, uint32_t* error) {
    tagDICSET ds{0, DIC_NOHANDLE, path.data(), nullptr};
    tagUTPAC u{};
    u.dicSet = &ds;
    u.flag20 = 1;
    char title[] = "words";
    u.buf80 = title;
    u.error = kUntouched;
    const int r = Utl(524, u);
    *error = u.error;
    return r;
  }
  // A new user dictionary at name.
  std::string NewUser(const std::string& name) {
    std::string path = dir_ / name;
    uint32_t error = 0;
    EXPECT_EQ(1, MakeUser(path, &error)) << error;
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
    const uint32_t status = LookUpIn(handle, yomi, hyoki);
    EXPECT_EQ(1, CloseHandle(handle));
    return status;
  }
  // The same in the dictionary open behind handle.
  uint32_t LookUpIn(uint32_t handle, std::string yomi, std::u16string hyoki) {
    tagTANGO t{reinterpret_cast<uint8_t*>(yomi.data()), reinterpret_cast<uint16_t*>(hyoki.data()), 0xFFFFFFFFu, 7};
    uint8_t flags[64] = {};
    tagDICSET ds{handle, DIC_NOHANDLE, nullptr, nullptr};
    tagUTPAC u{};
    u.dicSet = &ds;
    u.word = &t;
    u.buf80 = flags;
    u.result = 99;
    EXPECT_EQ(1, Utl(519, u)) << u.error;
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

}  // namespace dispatch_test
