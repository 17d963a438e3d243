// The fixture of the qirovaae tests that drive the loaded module through its
// four calls: one call object over a private directory, with helpers that
// make user and system dictionaries, open, close and append by handle, and
// walk every reading in order; and the readings, words and walk buffers
// those tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dicbuild.h"
#include "dicfile/userdic.h"
#include "qirovaae.h"
#include "qraemodule.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace qrae_test {

// Readings in dictionary key codes and their written forms.
inline const std::string kKana = "\xB1\xB2\xB3\xB6\xB7\xCA\xCB\xDD";
inline std::u16string HyokiOf(const std::string& r) {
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
  // Two new system dictionaries and a new user dictionary as a file list
  // outside the configured sets, both system files in use; the list points
  // into l's names.
  struct FileList {
    std::string sys1, sys2, user;
    tagDICFILESET fs{};
  };
  void NewFileList(FileList& l) {
    l.sys1 = NewSystem("sys1.dic");
    l.sys2 = NewSystem("sys2.dic");
    l.user = NewUser("user.dic");
    l.fs = tagDICFILESET{};
    l.fs.setNo = QRAE_NO_SET;
    l.fs.user = l.user.data();
    l.fs.sys[0] = l.sys1.data();
    l.fs.sys[1] = l.sys2.data();
    l.fs.use[0] = l.fs.use[1] = 1;
  }
  // A user comment (one line) on a word of a user dictionary, written in
  // process: no exported call writes one.
  bool AddComment(const std::string& path, std::string yomi, std::u16string hyoki, const std::u16string& line) {
    qiro::CDicFileUser f(mng_.get(), 0);
    qiro::tagTANGO t{reinterpret_cast<uint8_t*>(yomi.data()), hyoki.data(), 1, 1};
    qiro::tagCMNTPAC pac{};
    pac.kind = 255;
    line.copy(pac.lines[0], 64);
    pac.count = 1;
    return f.SetFileName(reinterpret_cast<const unsigned char*>(path.c_str())) &&
           f.SetOpenMode(qiro::kAccessReadWrite) && f.DicOpen() && f.AppendCmnt(&t, &pac, qiro::tagHYOKIMODE{}) &&
           f.DicClose();
  }
  // Opens by name; the handle, or 0 with *error set.
  uint32_t Open(const std::string& path, uint32_t mode, uint32_t* error = nullptr, uint32_t version = 15) {
    return OpenSet(tagDICSET{0, QRAE_NO_SET, const_cast<char*>(path.c_str()), nullptr}, mode, error, version);
  }
  // Opens the set a file list names; the handle, or 0 with *error set.
  uint32_t OpenList(tagDICFILESET& fs, uint32_t mode, uint32_t* error = nullptr) {
    return OpenSet(tagDICSET{0, QRAE_NO_SET, nullptr, &fs}, mode, error, 15);
  }
  // The open of what ds names: by file name or by file list.
  uint32_t OpenSet(tagDICSET ds, uint32_t mode, uint32_t* error, uint32_t version) {
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    p.kind = version;
    p.mode = mode;
    p.error = 77;
    const int r = Utl(QRAE_UTL_OPEN, p);
    if (error) *error = p.error;
    EXPECT_EQ(ds.handle != 0 ? 1 : 0, r);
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
  // seg: the word's segmentation record, or none.
  int Append(uint32_t handle, Word& w, uint32_t* error, const tagKGRINF* seg = nullptr) {
    tagDICSET ds{handle, QRAE_NO_SET, nullptr, nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    p.tango = &w.t;
    p.buf80 = const_cast<tagKGRINF*>(seg);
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
    p.flag20 = p.flag24 = 77;
    return Utl(QRAE_UTL_SEARCH, p);
  }
  // Every word of a walk over all readings, as "reading/written", marked
  // "+kgr" when +20 reports segmentation and "+cmnt" when +24 reports a user comment.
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
        EXPECT_LE(uint32_t(p.flag20), 1u);
        EXPECT_LE(uint32_t(p.flag24), 1u);
        out.push_back(std::string(reinterpret_cast<char*>(b.yomi)) + "/" + std::string(h.begin(), h.end()) +
                      (p.flag20 == 1 ? "+kgr" : "") + (p.flag24 == 1 ? "+cmnt" : ""));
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

}  // namespace qrae_test
