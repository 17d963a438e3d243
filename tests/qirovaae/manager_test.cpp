// The dictionary manager in process: configured sets built from file lists,
// the handle memory per direction, and open and close through set handles.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <memory>
#include <string>
#include <vector>

#include "dicbuild.h"
#include "dicfile/userdic.h"
#include "localfiles.h"
#include "manager/dicmng.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace {

using namespace qiro;

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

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

TEST_F(ManagerSets, HandleMemoryPerDirection) {
  uint32_t e = 0;
  const struct {
    uint32_t set, mode, handle, error;
  } steps[] = {
      {3, kAccessReadWrite, 0x10000003, 77}, {3, kAccessReadWrite, 0, DERR_BUSY},
      {3, kAccessRead, 0x20000003, 77},      {4, kAccessReadWrite, 0x10000004, 77},
      {3, kAccessReadWrite, 0x10000003, 77}, {10, kAccessRead, 0, DERR_NOSET},
      {15, kAccessReadWrite, 0, DERR_NOSET},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(s.handle, Hand(s.set, s.mode, &e)) << s.set;
    EXPECT_EQ(s.error, e) << s.set;
  }
  // Closing a read handle frees that direction only.
  tagDICSETREQ r{0x20000003, kNoSet, nullptr, nullptr};
  EXPECT_EQ(1, m_->CloseDicUseHandle(&r));
  EXPECT_EQ(0u, r.handle);
  EXPECT_EQ(0x20000003u, Hand(3, kAccessRead, &e));
  EXPECT_EQ(0u, Hand(3, kAccessReadWrite, &e));
  r.handle = 0;
  EXPECT_EQ(0, m_->CloseDicUseHandle(&r));
}

TEST_F(ManagerSets, OpenAndCloseThroughSetHandles) {
  tagDICSETREQ r{0, 3, nullptr, nullptr};
  uint32_t blocks = 0;
  ASSERT_EQ(1, m_->Open(&r, 15, kAccessRead, &blocks)) << dGetLastError();
  EXPECT_EQ(0x20000003u, r.handle);
  EXPECT_LT(0u, blocks);
  ASSERT_NE(nullptr, m_->GetSet(3));
  EXPECT_EQ(1, m_->GetSet(3)->IsDicSetAvailable());
  EXPECT_EQ(1, m_->Close(&r));
  EXPECT_EQ(0u, r.handle);

  // A set number without a set: the handle is given back, error 16.
  for (uint32_t set : {5u, 9u}) {
    tagDICSETREQ missing{0, set, nullptr, nullptr};
    EXPECT_EQ(0, m_->Open(&missing, 15, kAccessRead, &blocks));
    EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
    EXPECT_EQ(0u, missing.handle);
  }
  uint32_t e = 0;
  EXPECT_EQ(0x20000005u, Hand(5, kAccessRead, &e));
  // Handles naming sets 10-15 are refused like missing sets.
  for (uint32_t h : {0x2000000Au, 0x1000000Fu}) {
    tagDICSETREQ bad{h, kNoSet, nullptr, nullptr};
    EXPECT_EQ(0, m_->Close(&bad));
    EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
  }
}

// Names without a system dictionary are kept but configure no set; the
// answer is still 1. A user dictionary name no file object takes is refused.
TEST_F(ManagerSets, NamesWithoutASystemDictionaryConfigureNoSet) {
  const std::string tooLong(kDicNameMax + 1, 'n');
  const struct {
    uint32_t set;
    const char* user;
    const char* sys;
    int result;
    bool built;
  } cases[] = {
      {3, paths_[2].c_str(), nullptr, 1, false}, {4, nullptr, nullptr, 1, false}, {5, nullptr, "", 1, false},
      {6, nullptr, paths_[0].c_str(), 1, true},  {7, tooLong.c_str(), paths_[0].c_str(), 0, false},
  };
  for (const auto& k : cases) {
    tagDICFILESET fs{};
    fs.setNo = k.set;
    fs.user = const_cast<char*>(k.user);
    fs.sys[0] = const_cast<char*>(k.sys);
    fs.use[0] = 1;
    EXPECT_EQ(k.result, m_->SetDicName(&fs)) << k.set;
    EXPECT_EQ(k.built, m_->GetSet(k.set) != nullptr) << k.set;
  }
  EXPECT_EQ(paths_[2], m_->Property().GetDicUserName(3));
  uint32_t prev = 0;
  ASSERT_EQ(1, m_->Property().SetActiveDic(3, &prev));
  dSetLastError(77);
  EXPECT_EQ(0, m_->Open(kAccessRead));
  EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
}

TEST_F(ManagerSets, CurrentSetAndLearningMode) {
  // Set 6 has system dictionaries only: learning stays off for it.
  tagDICFILESET fs{};
  fs.setNo = 6;
  fs.sys[0] = paths_[0].data();
  fs.use[0] = 1;
  ASSERT_EQ(1, m_->SetDicName(&fs));
  const struct {
    uint32_t set, mode, kept;
  } modes[] = {{3, 1, 1}, {3, 0, 0}, {6, 1, 0}, {5, 1, 1}, {10, 1, 0}};
  for (const auto& k : modes) {
    m_->SetGakuMode(k.set, k.mode, nullptr);
    EXPECT_EQ(k.kept, m_->GetGakuMode(k.set)) << k.set;
  }

  uint32_t prev = 0;
  ASSERT_EQ(1, m_->Property().SetActiveDic(3, &prev));
  ASSERT_EQ(1, m_->Open(kAccessRead)) << dGetLastError();
  EXPECT_EQ(1, m_->IsDicChanged(-1));
  EXPECT_EQ(1, m_->Close());
  EXPECT_EQ(1, m_->CheckDic());
  EXPECT_EQ(0, m_->IsDicChanged(7));

  ASSERT_EQ(1, m_->Property().SetActiveDic(7, &prev));
  for (int (CDicManager::*op)() : {&CDicManager::Close, &CDicManager::CloseLite, &CDicManager::CheckDic}) {
    dSetLastError(77);
    EXPECT_EQ(0, (m_.get()->*op)());
    EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
  }
  EXPECT_EQ(0, m_->Open(kAccessRead));

  // A learning pass ends with the default set open for reading.
  ASSERT_EQ(1, m_->SetDefaultDic(4, &prev));
  EXPECT_EQ(1, m_->LrnStart(nullptr));
  EXPECT_EQ(1, m_->LrnEnd(nullptr));
  EXPECT_TRUE(m_->GetSet(4)->GetUserDic()->IsOpen());
}

TEST_F(ManagerSets, CurrentSetForwardsAndTheLearningGate) {
  uint32_t prev = 0;
  tagEXCGET exc{};
  tagDICGET lg{};
  tagGAKTGT area[2] = {};
  tagGAKINF items[2] = {};
  const char16_t a[] = u"a", b[] = u"b";
  const std::vector<std::pair<const char*, std::function<int()>>> gated = {
      {"SetCatCancel", [&] { return m_->SetCatCancel(a, b, 1); }},
      {"ReviveCatCancel", [&] { return m_->ReviveCatCancel(a, b, 1); }},
      {"SetCatCancelAll", [&] { return m_->SetCatCancelAll(a, b); }},
      {"SetExcCancel", [&] { return m_->SetExcCancel(&exc); }},
      {"LrnTango", [&] { return m_->LrnTango(&lg); }},
      {"LrnTangokan", [&] { return m_->LrnTangokan(&lg); }},
      {"LrnKakari", [&] { return m_->LrnKakari(&lg, 1); }},
      {"AppendWordKugiri", [&] { return m_->AppendWordKugiri(&lg, nullptr); }},
      {"AppendWordMitoroku", [&] { return m_->AppendWordMitoroku(&lg); }},
      {"AppendWordFukugoEi", [&] { return m_->AppendWordFukugoEi(&lg, nullptr); }},
      {"LrnAutoTangoReal", [&] { return m_->LrnAutoTangoReal(&lg); }},
      {"LrnCat", [&] { return m_->LrnCat(area, items, 0); }},
  };
  // No current set: learning off answers 1, learning on the missing set's error.
  ASSERT_EQ(1, m_->Property().SetActiveDic(7, &prev));
  m_->SetGakuMode(7, 0, nullptr);
  for (const auto& [name, op] : gated) EXPECT_EQ(1, op()) << name;
  m_->SetGakuMode(7, 1, nullptr);
  for (const auto& [name, op] : gated) {
    dSetLastError(77);
    EXPECT_EQ(0, op()) << name;
    EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError()) << name;
  }
  tagDICGET g{};
  tagIMIGET imi{};
  dSetLastError(77);
  EXPECT_EQ(0, m_->GetFirst(&g, &imi));
  EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
  dSetLastError(77);
  EXPECT_EQ(0, m_->SearchExc(&exc));
  EXPECT_EQ(77u, dGetLastError());
  // With a set, the exception walk and the record cancel answer from it.
  ASSERT_EQ(1, m_->Property().SetActiveDic(3, &prev));
  EXPECT_EQ(1, m_->SetRecCancel(nullptr));
}

TEST_F(ManagerSets, WordEditsThroughAFileHandle) {
  tagDICSETREQ r{0, kNoSet, paths_[2].c_str(), nullptr};
  uint32_t blocks = 0;
  ASSERT_EQ(1, m_->Open(&r, 15, kAccessReadWrite, &blocks)) << dGetLastError();
  ASSERT_EQ(kHandleFileWrite, r.handle);
  std::string ya = "\xB1\xB2", yb = "\xB3";
  std::u16string ha = u"\u4E00", hb = u"\u4E8C";
  tagTANGO a{reinterpret_cast<uint8_t*>(ya.data()), ha.data(), 1, 1};
  tagTANGO b{reinterpret_cast<uint8_t*>(yb.data()), hb.data(), 1, 1};
  auto append = [&](tagTANGO& t) {
    dSetLastError(77);
    return m_->AppendWord(r.handle, &t, nullptr, 0, 0) ? 0u : dGetLastError();
  };
  EXPECT_EQ(0u, append(a));
  EXPECT_EQ(uint32_t(DERR_DUPLICATE), append(a));
  EXPECT_EQ(1, m_->DeleteWord(r.handle, &a));
  EXPECT_EQ(0u, append(a));
  EXPECT_EQ(1, m_->ChangeWord(r.handle, &a, &b)) << dGetLastError();
  EXPECT_EQ(uint32_t(DERR_DUPLICATE), append(b));
  // Reads: a reading the file lacks, and one it holds.
  uint8_t out[512];
  uint32_t count = sizeof out;
  int status = -7;
  std::string none = "\xDD\xDD";
  tagTANGO n{reinterpret_cast<uint8_t*>(none.data()), nullptr, 0xFFFFFFFF, 7};
  ASSERT_EQ(1, m_->SearchWord(r.handle, &n, out, &count, 1, &status));
  EXPECT_EQ(5, status);
  count = sizeof out;
  ASSERT_EQ(1, m_->SearchWord(r.handle, &b, out, &count, 1, &status));
  EXPECT_NE(5, status);
  // Handles without a file: the previous generation answers 0, a handle of no kind 1.
  EXPECT_EQ(0, m_->SearchWord(kHandleOld, &b, out, &count, 1, &status));
  EXPECT_EQ(1, m_->SearchWord(0, &b, out, &count, 1, &status));
  // Edits need the writable handle.
  dSetLastError(77);
  EXPECT_EQ(0, m_->DeleteWord(kHandleFileRead, &b));
  EXPECT_EQ(0u, dGetLastError());
  EXPECT_EQ(1, m_->Close(&r));

  // Titles of a configured set; sets beyond the ten answer 0, missing ones error 16.
  tagDICTITLESET titles{};
  titles.setNo = 3;
  EXPECT_EQ(1, m_->GetDicTitle(&titles));
  EXPECT_EQ(4u, std::u16string(titles.user).size());
  titles.setNo = 5;
  dSetLastError(77);
  EXPECT_EQ(0, m_->GetDicTitle(&titles));
  EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
  titles.setNo = 10;
  EXPECT_EQ(0, m_->GetDicTitle(&titles));
}

TEST_F(ManagerSets, ModeDependentDictionariesAndTheShareFlag) {
  const char* names[10] = {paths_[1].c_str()};
  const uint16_t modes[10] = {1};
  ASSERT_EQ(1, m_->SetModeDependDic(names, modes)) << dGetLastError();
  // Sets configured later get them too.
  tagDICFILESET fs{};
  fs.setNo = 7;
  fs.user = paths_[2].data();
  fs.sys[0] = paths_[0].data();
  fs.use[0] = 1;
  EXPECT_EQ(1, m_->SetDicName(&fs)) << dGetLastError();
  char first[261] = {}, second[261] = "x";
  char* out[10] = {first, second};
  uint16_t outModes[10] = {};
  EXPECT_EQ(1, m_->GetModeDependDic(out, outModes));
  EXPECT_EQ(paths_[1], std::string(first));
  EXPECT_EQ(0, second[0]);
  EXPECT_EQ(1, outModes[0]);

  int prev = 7;
  EXPECT_EQ(1, m_->SetShareDic(1, &prev));
  EXPECT_EQ(0, prev);
}

// Copies are whole or absent: a failing read, write or flush leaves the old
// target as it was and nothing beside it.
TEST_F(ManagerSets, CopyIsWholeOrNothing) {
  auto bytes = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  auto entries = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) n += e.is_regular_file();
    return n;
  };
  const std::string target = dir_ / "copy.dic";
  ASSERT_EQ(1, m_->CopyDicFile(paths_[0].c_str(), target.c_str()));
  EXPECT_EQ(bytes(paths_[0]), bytes(target));
  const size_t files = entries();
  for (auto op : {qiro_test::FileOp::kRead, qiro_test::FileOp::kWrite, qiro_test::FileOp::kFsync}) {
    {
      qiro_test::LocalFiles faults;
      faults.Fail(op);
      dSetLastError(77);
      EXPECT_EQ(0, m_->CopyDicFile(paths_[2].c_str(), target.c_str())) << int(op);
      EXPECT_EQ(0u, dGetLastError());
    }
    EXPECT_EQ(bytes(paths_[0]), bytes(target)) << int(op);
    EXPECT_EQ(files, entries()) << int(op);
  }
  // A missing source or an empty name copies nothing; a copy may replace its target.
  EXPECT_EQ(0, m_->CopyDicFile((dir_ / "missing.dic").c_str(), target.c_str()));
  EXPECT_EQ(0, m_->CopyDicFile("", target.c_str()));
  EXPECT_EQ(0, m_->CopyDicFile(paths_[0].c_str(), nullptr));
  EXPECT_EQ(files, entries());
  ASSERT_EQ(1, m_->CopyDicFile(paths_[2].c_str(), target.c_str()));
  EXPECT_EQ(bytes(paths_[2]), bytes(target));
  // Asked to fail over an existing file, the target is kept.
  EXPECT_EQ(0, dCopyFile(paths_[0].c_str(), target.c_str(), 1));
  EXPECT_EQ(bytes(paths_[2]), bytes(target));
  EXPECT_EQ(1, dCopyFile(paths_[0].c_str(), (dir_ / "fresh.dic").c_str(), 1));
  EXPECT_EQ(bytes(paths_[0]), bytes(dir_ / "fresh.dic"));
  EXPECT_EQ(files + 1, entries());
}

// A word with its own buffers.
struct Word {
  std::string yomi;
  std::u16string hyoki;
  tagTANGO t{};
  Word(std::string y, std::u16string h, uint32_t hinsi = 1)
      : yomi(std::move(y)), hyoki(std::move(h)), t{reinterpret_cast<uint8_t*>(yomi.data()), hyoki.data(), hinsi, 1} {}
};

// Operations addressed by a handle reach the object the handle names; a
// handle that names none fails with the operation's own error.
TEST_F(ManagerSets, WordOperationsFollowTheHandle) {
  tagDICSETREQ w{0, 3, nullptr, nullptr};
  uint32_t blocks = 0;
  ASSERT_EQ(1, m_->Open(&w, 15, kAccessReadWrite, &blocks)) << dGetLastError();
  ASSERT_EQ(0x10000003u, w.handle);
  Word word("\xB3\xB4", u"\u4E09");
  ASSERT_EQ(1, m_->AppendWord(w.handle, &word.t, nullptr, 0, 0)) << dGetLastError();
  ASSERT_EQ(1, m_->Close(&w));
  // The word went into the set's user dictionary: reads through the set and the file find it.
  tagDICSETREQ r{0, 4, nullptr, nullptr};
  ASSERT_EQ(1, m_->Open(&r, 15, kAccessRead, &blocks));
  uint8_t out[512];
  uint32_t count = sizeof out;
  int status = -7;
  ASSERT_EQ(1, m_->SearchWord(r.handle, &word.t, out, &count, 1, &status)) << dGetLastError();
  EXPECT_EQ(0, status);
  tagDICSETREQ f{0, kNoSet, paths_[2].c_str(), nullptr};
  ASSERT_EQ(1, m_->Open(&f, 15, kAccessRead, &blocks));
  status = -7;
  count = sizeof out;
  ASSERT_EQ(1, m_->SearchWord(f.handle, &word.t, out, &count, 1, &status));
  EXPECT_EQ(0, status);

  Word other("\xB5", u"\u4E94");
  const struct {
    uint32_t handle, appendError, kyokiError;
  } refused[] = {
      {0x20000004, DERR_ARG, DERR_NOSET},      // a configured set opened for reading
      {kHandleFileRead, DERR_ARG, DERR_NOSET},  // a file opened for reading
      {kHandleListWrite, DERR_ARG, DERR_NOSET}, // nothing opened under it
      {0x10000005, DERR_NOSET, DERR_NOSET},     // a set that is not configured
      {0x1000000C, DERR_NOSET, DERR_NOSET},     // beyond the ten sets
      {kHandleOld, DERR_ARG, DERR_NOSET},
  };
  for (const auto& k : refused) {
    dSetLastError(77);
    EXPECT_EQ(0, m_->AppendWord(k.handle, &other.t, nullptr, 0, 0)) << std::hex << k.handle;
    EXPECT_EQ(k.appendError, dGetLastError()) << std::hex << k.handle;
    dSetLastError(77);
    EXPECT_EQ(0, m_->DeleteUserKyoki(k.handle, &other.t, &word.t, nullptr, nullptr)) << std::hex << k.handle;
    EXPECT_EQ(k.kyokiError, dGetLastError()) << std::hex << k.handle;
  }
  // Merging at the end of the line-up is for sets only.
  tagDICSETREQ fw{0, kNoSet, paths_[2].c_str(), nullptr};
  EXPECT_EQ(1, m_->Close(&f));
  EXPECT_EQ(1, m_->Close(&r));
  ASSERT_EQ(1, m_->Open(&fw, 15, kAccessReadWrite, &blocks));
  dSetLastError(77);
  EXPECT_EQ(0, m_->MergeWordLast(fw.handle, &other.t, nullptr, nullptr, 0));
  EXPECT_EQ(0u, dGetLastError());
  EXPECT_EQ(1, m_->Close(&fw));
}

// Comment changes by handle try once more under okurigana mode 3, where every
// variant of a word's written form counts: a variant the settings' notation
// does not spell is found by that second try only.
TEST_F(ManagerSets, CommentChangesRetryUnderEveryOkuriganaVariant) {
  // "ABCD" with an okurigana pair: the settings' notation (mode 0) is "ABC";
  // mode 3 also spells "AC" and "ABCD".
  const std::string reading = "\xB8";
  {
    CDicFileUser u(mng_.get(), 0);
    ASSERT_TRUE(u.SetFileName(U(paths_[2])) && u.SetOpenMode(kAccessReadWrite) && u.DicOpen());
    Word w(reading, u"ABCD");
    CTangoInfoEdit e;
    ASSERT_EQ(1, e.SetTangoInfo(&w.t));
    ASSERT_EQ(1, e.SetOkuri(0xEB, 0x9C));
    ASSERT_EQ(1, u.AppendWord(U(reading), e, tagHYOKIMODE{}, 0));
    ASSERT_EQ(1, u.DicClose());
  }
  auto note = [](char16_t c) {
    tagCMNTPAC p{};
    p.kind = 255;
    p.title[0] = c;
    return p;
  };
  enum Op { kAppend, kMerge, kDelete };
  int (CDicManager::*const ops[])(uint32_t, const tagTANGO*, const tagCMNTPAC*) = {
      &CDicManager::AppendCmnt, &CDicManager::MergeCmnt, &CDicManager::DeleteCmnt};
  const struct {
    Op op;
    bool throughSet;  // the configured set's write handle, else the file's
    std::u16string hyoki;
    char16_t title;
    uint32_t error;  // 0: done
  } steps[] = {
      {kAppend, false, u"ABCD", u'1', 0},
      {kAppend, false, u"AC", u'2', 0},
      {kAppend, false, u"ABCD", u'1', DERR_DUPLICATE},  // found on the second try, which refuses
      {kAppend, false, u"AB", u'3', DERR_NOTFOUND},     // no notation of the word
      {kMerge, false, u"ABCD", u'4', 0},
      {kMerge, false, u"AB", u'4', DERR_NOTFOUND},
      {kDelete, false, u"ABCD", u'2', 0},
      {kDelete, false, u"AB", u'1', DERR_NOTFOUND},
      {kMerge, true, u"ABCD", u'5', 0},
      {kMerge, true, u"AB", u'6', DERR_NOTFOUND},
  };
  uint32_t blocks = 0;
  for (bool throughSet : {false, true}) {
    tagDICSETREQ w{0, throughSet ? 3u : kNoSet, throughSet ? nullptr : paths_[2].c_str(), nullptr};
    ASSERT_EQ(1, m_->Open(&w, 15, kAccessReadWrite, &blocks)) << dGetLastError();
    for (const auto& k : steps) {
      if (k.throughSet != throughSet) continue;
      Word word(reading, k.hyoki);
      const tagCMNTPAC pac = note(k.title);
      dSetLastError(77);
      EXPECT_EQ(k.error == 0, (m_.get()->*ops[k.op])(w.handle, &word.t, &pac) == 1) << k.op << " " << char(k.title);
      if (k.error) {
        EXPECT_EQ(k.error, dGetLastError()) << k.op << " " << char(k.title);
      }
    }
    ASSERT_EQ(1, m_->Close(&w));
  }
  // Every change reached the one word: its comments read back under its own notation.
  tagDICSETREQ r{0, kNoSet, paths_[2].c_str(), nullptr};
  ASSERT_EQ(1, m_->Open(&r, 15, kAccessRead, &blocks));
  Word word(reading, u"ABC");
  std::u16string titles;
  for (uint32_t first = 0; titles.size() < 10; first = 1) {
    tagCMNTPAC out{};
    int end = 1;
    if (!m_->GetCmnt(r.handle, &word.t, first, &out, &end) || end) break;
    titles += out.title;
  }
  EXPECT_EQ(u"145", titles);
  EXPECT_EQ(1, m_->Close(&r));
}

// Registration by the user on the current set, and the error it keeps in the caller's terms.
TEST_F(ManagerSets, RegistrationOnTheCurrentSet) {
  uint32_t prev = 0;
  ASSERT_EQ(1, m_->Property().SetActiveDic(3, &prev));
  Word word("\xB6\xB7", u"\u516D");
  ASSERT_EQ(1, m_->AppendWord(&word.t)) << dGetLastError();
  const struct {
    std::string yomi;
    std::u16string hyoki;
    uint32_t code;
  } refused[] = {
      {"\xB6\xB7", u"\u516D", 9},           // already there
      {std::string(33, '\xB1'), u"x", 7},    // reading too long
      {"\xB1", std::u16string(65, u'x'), 5},  // written form too long
  };
  for (const auto& k : refused) {
    Word w(k.yomi, k.hyoki);
    EXPECT_EQ(0, m_->AppendWord(&w.t));
    EXPECT_EQ(k.code, m_->GetAppWordError()) << k.code;
  }
  // Every failure leaves the set closed: a file handle can take the user dictionary for writing.
  tagDICSETREQ f{0, kNoSet, paths_[2].c_str(), nullptr};
  uint32_t blocks = 0;
  ASSERT_EQ(1, m_->Open(&f, 15, kAccessReadWrite, &blocks)) << dGetLastError();
  EXPECT_EQ(1, m_->Close(&f));

  EXPECT_EQ(1, m_->DeleteWord(&word.t, 0)) << dGetLastError();
  EXPECT_EQ(1, m_->AppendWord(&word.t)) << m_->GetAppWordError();

  ASSERT_EQ(1, m_->Property().SetActiveDic(7, &prev));
  EXPECT_EQ(0, m_->AppendWord(&word.t));
  EXPECT_EQ(4u, m_->GetAppWordError());
  dSetLastError(77);
  EXPECT_EQ(0, m_->DeleteWord(&word.t, 0));
  EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
}

// Texts and checks of dictionary files by path.
TEST_F(ManagerSets, FileTextsAndUserDictionaryChecks) {
  char16_t text[257] = {};
  EXPECT_EQ(1, m_->GetDicGuidance(paths_[2].c_str(), text)) << dGetLastError();
  EXPECT_EQ(1, m_->GetDicCopyritht(paths_[0].c_str(), text)) << dGetLastError();
  EXPECT_EQ(0, m_->GetDicGuidance((dir_ / "missing.dic").c_str(), text));
  tagHINSTR styles[42] = {};
  ASSERT_EQ(1, m_->GetRegisterWordStyle(styles));
  for (uint32_t i = 0; i < 42; ++i) EXPECT_EQ(i + 1, styles[i].number);
  EXPECT_NE(0, styles[0].name[0]);

  const struct {
    std::string path;
    int result;
  } checks[] = {{paths_[2], 1}, {paths_[0], 0}, {dir_ / "missing.dic", 0}};
  for (const auto& k : checks) {
    uint32_t kind = 0, value = 0;
    int writable = -1;
    EXPECT_EQ(k.result, m_->CheckUserDic(k.path.c_str(), kAccessReadWrite, &kind, writable, &value)) << k.path;
    if (k.result) {
      EXPECT_EQ(15u, kind);
      EXPECT_EQ(1, writable);
    }
  }
  EXPECT_EQ(1, m_->ConvertUserDic(paths_[2].c_str(), 0, 0)) << dGetLastError();
  uint32_t kind = 0;
  int writable = 0;
  EXPECT_EQ(1, m_->CheckUserDic(paths_[2].c_str(), kAccessRead, &kind, writable, nullptr));
  EXPECT_EQ(0, m_->ConvertUserDic((dir_ / "missing.dic").c_str(), 0, 0));
}

// The previous generation's walk stops once with "call again", then ends.
class StepOld : public CDicOld {
 public:
  using CDicOld::CDicOld;
  int SearchRecord(tagSEARCH*, uint32_t mode, uint8_t*, uint8_t*, uint32_t& len, uint32_t& progress, uint8_t&,
                   int& status) override {
    modes.push_back(mode);
    len = 0;
    progress = modes.size() == 1 ? 50 : 100;
    status = modes.size() == 1 ? kListNextBlock : kListEnd;
    return 1;
  }
  static inline std::vector<uint32_t> modes;
};

TEST_F(ManagerSets, ConversionOfThePreviousGeneration) {
  const std::string old = dir_ / "old.dic", made = dir_ / "new.dic";
  uint32_t oldHandle = 0, newHandle = 0, progress = 0;
  int status = 7;
  ASSERT_EQ(1, m_->ConvertDic(old.c_str(), oldHandle, 12, made.c_str(), newHandle, 1,
                              reinterpret_cast<const uint8_t*>("converted"), 0, &progress, status))
      << dGetLastError();
  EXPECT_EQ(kHandleOld, oldHandle);
  EXPECT_EQ(kHandleFileWrite, newHandle);
  EXPECT_EQ(-1, status);
  EXPECT_EQ(100u, progress);
  tagDICSETREQ o{oldHandle, kNoSet, nullptr, nullptr}, n{newHandle, kNoSet, nullptr, nullptr};
  EXPECT_EQ(1, m_->Close(&o));
  EXPECT_EQ(1, m_->Close(&n));
  uint32_t kind = 0;
  int writable = 0;
  EXPECT_EQ(1, m_->CheckUserDic(made.c_str(), kAccessRead, &kind, writable, nullptr));
  // An existing target is kept.
  dSetLastError(77);
  EXPECT_EQ(0, m_->ConvertDic(old.c_str(), oldHandle, 12, made.c_str(), newHandle, 1, nullptr, 0, &progress, status));
  EXPECT_EQ(uint32_t(DERR_EXISTS), dGetLastError());
  o.handle = oldHandle;
  EXPECT_EQ(1, m_->Close(&o));

  // A walk that stops on the way: the caller calls again and the walk goes on.
  m_->SetOldDicMaker([](NSIO_MNG* mng, NSIO_FLAG flag) -> CDicOld* { return new StepOld(mng, flag); });
  const std::string made2 = dir_ / "new2.dic";
  ASSERT_EQ(1, m_->ConvertDic(old.c_str(), oldHandle, 12, made2.c_str(), newHandle, 0, nullptr, 0, &progress, status));
  EXPECT_EQ(0, status);
  EXPECT_EQ(50u, progress);
  ASSERT_EQ(1, m_->ConvertDic(old.c_str(), oldHandle, 12, made2.c_str(), newHandle, 0, nullptr, 1, &progress, status));
  EXPECT_EQ(-1, status);
  EXPECT_EQ((std::vector<uint32_t>{0, 3}), StepOld::modes);
  o.handle = oldHandle;
  n.handle = newHandle;
  EXPECT_EQ(1, m_->Close(&o));
  EXPECT_EQ(1, m_->Close(&n));
}

// The co-occurrence walk over a file, and the merge of category data into another file.
TEST_F(ManagerSets, CoOccurrenceWalkAndMerge) {
  Word a("\xB1\xB2", u"\u4E00"), b("\xB3", u"\u4E8C");
  const uint8_t catA[6] = {1, 2, 3, 4, 5, 6}, catB[6] = {6, 5, 4, 3, 2, 1};
  const std::string other = dir_ / "user2.dic";
  ASSERT_EQ(1, m_->MakeDicFile(other.c_str(), 1, nullptr, nullptr, false));
  uint32_t blocks = 0;
  for (const std::string& path : {paths_[2], other}) {
    tagDICSETREQ w{0, kNoSet, path.c_str(), nullptr};
    ASSERT_EQ(1, m_->Open(&w, 15, kAccessReadWrite, &blocks));
    ASSERT_EQ(1, m_->AppendWord(w.handle, &a.t, nullptr, 0, 0));
    ASSERT_EQ(1, m_->AppendWord(w.handle, &b.t, nullptr, 0, 0));
    if (path == paths_[2]) {
      ASSERT_EQ(1, m_->AppendUserKyoki(w.handle, &a.t, &b.t, catA, catB, 0)) << dGetLastError();
      // Walks go through read handles only.
      uint8_t cur[40] = {};
      tagSEARCH range{nullptr, nullptr, cur};
      int status = 0;
      dSetLastError(77);
      EXPECT_EQ(0, m_->SearchUserKyoki(w.handle, &range, 0, &a.t, &b.t, nullptr, nullptr, nullptr, 0, status));
      EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
    }
    ASSERT_EQ(1, m_->Close(&w));
  }
  const std::vector<std::u16string> want = {u"\u4E00/\u4E8C"};
  EXPECT_EQ(want, Pairs(paths_[2]));
  EXPECT_TRUE(Pairs(other).empty());

  tagDICSETREQ from{0, kNoSet, paths_[2].c_str(), nullptr}, to{0, kNoSet, other.c_str(), nullptr};
  ASSERT_EQ(1, m_->Open(&from, 15, kAccessRead, &blocks));
  ASSERT_EQ(1, m_->Open(&to, 15, kAccessReadWrite, &blocks));
  uint8_t cur[40] = {};
  tagSEARCH range{nullptr, nullptr, cur};
  uint32_t start = 0;
  int status = 0;
  for (int guard = 0; guard < 2000; ++guard) {
    ASSERT_EQ(1, m_->MergeUserKyoki(from.handle, &range, start, to.handle, 1, nullptr, 0, status)) << dGetLastError();
    if (status == kListEnd) break;
    start = status == kListDelivered ? 2 : 3;
  }
  EXPECT_EQ(kListEnd, status);
  EXPECT_EQ(1, m_->Close(&from));
  EXPECT_EQ(1, m_->Close(&to));
  EXPECT_EQ(want, Pairs(other));
}

// Edits through a configured set's write handle: a change, a pair, and a
// system word hidden behind a deleted user copy.
TEST_F(ManagerSets, EditsThroughASetHandle) {
  tagDICSETREQ w{0, 3, nullptr, nullptr};
  uint32_t blocks = 0;
  ASSERT_EQ(1, m_->Open(&w, 15, kAccessReadWrite, &blocks)) << dGetLastError();
  Word sys("\xB1", u"a"), mine("\xB6", u"\u516D"), changed("\xB6", u"\u4E03");
  ASSERT_EQ(1, m_->AppendWord(w.handle, &mine.t, nullptr, 0, 0)) << dGetLastError();
  ASSERT_EQ(1, m_->ChangeWord(w.handle, &mine.t, &changed.t)) << dGetLastError();
  uint8_t codeA[3] = {1, 2, 3}, codeB[3] = {4, 5, 6};
  ASSERT_EQ(1, m_->AppendUserKyoki(w.handle, &changed.t, &sys.t, codeA, codeB, 0)) << dGetLastError();
  EXPECT_EQ(1, codeA[0]);
  EXPECT_EQ(4, codeB[0]);
  ASSERT_EQ(1, m_->DeleteSystemWord(w.handle, &sys.t)) << dGetLastError();
  ASSERT_EQ(1, m_->Close(&w));

  tagDICSETREQ r{0, 3, nullptr, nullptr};
  ASSERT_EQ(1, m_->Open(&r, 15, kAccessRead, &blocks));
  const struct {
    Word* word;
    int found;
  } looks[] = {{&sys, 0}, {&mine, 0}, {&changed, 1}};
  for (const auto& k : looks) {
    uint8_t out[512];
    uint32_t count = sizeof out;
    int status = -7;
    ASSERT_EQ(1, m_->SearchWord(r.handle, &k.word->t, out, &count, 1, &status));
    EXPECT_EQ(k.found, status == 0) << k.word->yomi;
  }
  ASSERT_EQ(1, m_->Close(&r));
  EXPECT_EQ(1u, Pairs(paths_[2]).size());
}

// The leading part of speech through a configured set's write handle; the
// set-only look-ups refuse files.
TEST_F(ManagerSets, SetOnlyLookUpsByHandle) {
  tagDICSETREQ w{0, 3, nullptr, nullptr}, f{0, kNoSet, paths_[0].c_str(), nullptr};
  uint32_t blocks = 0;
  ASSERT_EQ(1, m_->Open(&w, 15, kAccessReadWrite, &blocks)) << dGetLastError();
  const struct {
    std::string reading;
    int notFound;
  } tops[] = {{"\xB1", 0}, {"\xDD\xDD", 1}};
  for (const auto& k : tops) {
    uint32_t no = 0, bits = 0;
    int down = -1, notFound = -1;
    ASSERT_EQ(1, m_->GetTopHinsi(w.handle, U(k.reading), no, bits, down, notFound)) << dGetLastError();
    EXPECT_EQ(k.notFound, notFound) << k.reading;
    if (!k.notFound) {
      EXPECT_EQ(1u, no);
    }
  }
  ASSERT_EQ(1, m_->Close(&w));
  ASSERT_EQ(1, m_->Open(&f, 15, kAccessReadWrite, &blocks)) << dGetLastError();
  Word a("\xB1", u"a"), b("\xB2", u"b");
  uint8_t six[6] = {};
  uint32_t no = 0, bits = 0;
  int down = 0, notFound = 0;
  const std::vector<std::pair<const char*, std::function<int()>>> refused = {
      {"LrnCat", [&] { return m_->LrnCat(f.handle, &a.t, &b.t, six); }},
      {"SearchAi", [&] { return m_->SearchAi(f.handle, &a.t, &b.t, six); }},
      {"GetTopHinsi", [&] { return m_->GetTopHinsi(f.handle, U(a.yomi), no, bits, down, notFound); }},
  };
  for (const auto& [name, op] : refused) {
    dSetLastError(77);
    EXPECT_EQ(0, op()) << name;
    EXPECT_EQ(0u, dGetLastError()) << name;
  }
  EXPECT_EQ(1, m_->Close(&f));
}

// The walk that includes learnt words serves the file opened by name for
// reading only; a set's handle is refused with error 0.
TEST_F(ManagerSets, WalkIncludingLearntWordsOnAReadFileOnly) {
  uint32_t blocks = 0;
  tagDICSETREQ f{0, kNoSet, paths_[0].c_str(), nullptr};
  tagDICFILESET fs{};
  fs.setNo = kNoSet;
  fs.user = paths_[2].data();
  fs.sys[0] = paths_[1].data();
  fs.use[0] = 1;
  tagDICSETREQ l{0, kNoSet, nullptr, &fs};
  ASSERT_EQ(1, m_->Open(&f, 15, kAccessRead, &blocks));
  ASSERT_EQ(1, m_->Open(&l, 15, kAccessRead, &blocks)) << dGetLastError();
  auto walk = [&](uint32_t handle, std::vector<std::string>* words) {
    std::string start = "\x21", end(32, '\xFE'), cur(40, '\0');
    tagSEARCH range{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                    reinterpret_cast<uint8_t*>(cur.data())};
    uint8_t mask[kHinsiMaskSize];
    std::memset(mask, 1, sizeof mask);
    uint32_t mode = 0;
    for (int guard = 0; guard < 100; ++guard) {
      uint8_t yomi[40] = {};
      char16_t hyoki[70] = {};
      tagTANGO t{yomi, hyoki, 0, 0};
      tagWALKSTEP s{handle, tagSRCHPAC{&range, mask, mode, 7}, &t, nullptr, 7, 0, 0, 0};
      if (!m_->SearchIncludingLearnWord(s)) return 0;
      if (s.status == kListEnd) return 1;
      if (s.status == kListDelivered) words->push_back(reinterpret_cast<char*>(yomi));
      mode = s.status == kListDelivered ? 2 : 1;
    }
    return -1;
  };
  std::vector<std::string> words;
  EXPECT_EQ(1, walk(f.handle, &words));
  EXPECT_EQ((std::vector<std::string>{"\xB1", "\xB2"}), words);
  dSetLastError(77);
  EXPECT_EQ(0, walk(l.handle, &words));
  EXPECT_EQ(0u, dGetLastError());
  // Either walk refuses a word without its reading or its written-form
  // buffer with error 0, and hands nothing out into the other.
  std::string start = "\x21", end(32, '\xFE'), cur(40, '\0');
  tagSEARCH range{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                  reinterpret_cast<uint8_t*>(cur.data())};
  uint8_t mask[kHinsiMaskSize];
  std::memset(mask, 1, sizeof mask);
  for (bool noReading : {true, false}) {
    for (bool learnt : {false, true}) {
      uint8_t yomi[40] = {};
      char16_t hyoki[70] = {};
      tagTANGO t{noReading ? nullptr : yomi, noReading ? hyoki : nullptr, 0, 0};
      tagWALKSTEP s{f.handle, tagSRCHPAC{&range, mask, 0, 7}, &t, nullptr, 7, 0, 0, 0};
      dSetLastError(77);
      EXPECT_EQ(0, learnt ? m_->SearchIncludingLearnWord(s) : m_->Search(s)) << noReading << learnt;
      EXPECT_EQ(0u, dGetLastError());
      EXPECT_EQ(0, yomi[0]);
      EXPECT_EQ(0, hyoki[0]);
    }
  }
  EXPECT_EQ(1, m_->Close(&f));
  EXPECT_EQ(1, m_->Close(&l));
}

}  // namespace
