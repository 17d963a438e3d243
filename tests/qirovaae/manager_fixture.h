// The dictionary manager in process, as the manager tests use it: two system
// dictionaries and a user dictionary configured as sets 3 and 4.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dicbuild.h"
#include "manager/dicmng.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace manager_test {

using namespace qiro;

class ManagerSets : public ::testing::Test {
 protected:
  ManagerSets() : mng_(qiro_test::MakeBoundManager(nullptr, dir_.path().c_str())) {}
  void SetUp() override {
    m_ = std::make_unique<CDicManager>(mng_.get(), 0);
    ASSERT_EQ(1, m_->Init(u"someone", nullptr, nullptr));
    for (const char* name : {"sys1.dic", "sys2.dic"}) {
      paths_.push_back(dir_ / name);
      std::vector<qiro_test::DicRecordDef> recs = {{"\xB1", {u"a"}}, {"\xB2", {u"b"}}};
      ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), paths_.back(), recs, {}));
    }
    paths_.push_back(dir_ / "user.dic");
    ASSERT_EQ(1, m_->MakeDicFile(paths_.back().c_str(), 1, reinterpret_cast<const uint8_t*>("user"), nullptr, false));
    for (uint32_t n : {3u, 4u}) {
      tagDICFILESET fs{};
      fs.setNo = n;
      fs.user = paths_[2].data();
      fs.sys[0] = paths_[0].data();
      fs.sys[1] = paths_[1].data();
      fs.use[0] = fs.use[1] = 1;
      ASSERT_EQ(1, m_->SetDicName(&fs));
    }
  }
  // Hands out a handle only; 0 with the last error on refusal.
  uint32_t Hand(uint32_t set, uint32_t mode, uint32_t* error) {
    tagDICSETREQ r{0, set, nullptr, nullptr};
    dSetLastError(77);
    const int ok = m_->OpenDicUseHandle(&r, 15, mode);
    *error = dGetLastError();
    return ok ? r.handle : 0;
  }

  // The co-occurrence pairs of a file as "key/partner", walked through a read handle.
  std::vector<std::u16string> Pairs(const std::string& path) {
    uint32_t blocks = 0;
    tagDICSETREQ r{0, kNoSet, path.c_str(), nullptr};
    EXPECT_EQ(1, m_->Open(&r, 15, kAccessRead, &blocks));
    uint8_t cur[40] = {};
    tagSEARCH range{nullptr, nullptr, cur};
    std::vector<std::u16string> found;
    uint32_t start = 0;
    for (int guard = 0; guard < 2000; ++guard) {  // a user dictionary starts with several hundred blocks
      uint8_t ky[40] = {}, py[40] = {}, kc[6] = {}, pc[6] = {};
      char16_t kh[70] = {}, ph[70] = {};
      tagTANGO key{ky, kh, 0, 0}, partner{py, ph, 0, 0};
      int status = 99;
      if (!m_->SearchUserKyoki(r.handle, &range, start, &key, &partner, kc, pc, nullptr, 0, status)) break;
      if (status == kListEnd) break;
      if (status == kListDelivered) found.push_back(std::u16string(kh) + u"/" + ph);
      start = status == kListDelivered ? 2 : 1;
    }
    EXPECT_EQ(1, m_->Close(&r));
    return found;
  }

  qiro_test::TempDir dir_;
  std::unique_ptr<NSIO_MNG> mng_;
  std::unique_ptr<CDicManager> m_;
  std::vector<std::string> paths_;
};

}  // namespace manager_test
