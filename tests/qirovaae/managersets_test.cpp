// The dictionary manager in process: configured sets built from file lists,
// the handle memory per direction, open and close through set handles, the
// current set and learning mode, and whole-file operations (copy, checks,
// conversion of the previous generation).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dicfile/userdic.h"
#include "localfiles.h"
#include "manager_fixture.h"

namespace manager_test {
namespace {

// The rows run in order, and each answer depends on what the earlier rows left held. Set 3 is
// refused for writing while it is the remembered write handle, yet is granted for reading.
// Granting set 4 for writing replaces the remembered set, so the fifth row gets set 3 again.
TEST_F(ManagerSets, HandleMemoryPerDirection) {
  uint32_t e = 0;
  // A handle is a direction part plus the set number: 0x10000000 for read-write, 0x20000000 for
  // read, so reading set 3 gives 0x20000003. An error of 77 in a row means success leaves the last
  // error alone. Sets 10 and 15 lie beyond the valid numbers.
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
  // A successful close also zeroes the handle in the request, so a request must be refilled before
  // it is used again.
  EXPECT_EQ(0u, r.handle);
  EXPECT_EQ(0x20000003u, Hand(3, kAccessRead, &e));
  // Writing on set 3 is still held from the last successful write row, which shows that the close
  // above did not touch it.
  EXPECT_EQ(0u, Hand(3, kAccessReadWrite, &e));
  r.handle = 0;
  EXPECT_EQ(0, m_->CloseDicUseHandle(&r));
}

TEST_F(ManagerSets, OpenAndCloseThroughSetHandles) {
  // With a zero handle the request names its set by number, and Open writes the handle it took
  // back into the request. Close then needs only that handle.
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
  // Taking a handle does not need a configured set: set 5 has just answered DERR_NOSET to Open and
  // can still be handed out.
  EXPECT_EQ(0x20000005u, Hand(5, kAccessRead, &e));
  // Handles naming sets 10-15 are refused like missing sets.
  for (uint32_t h : {0x2000000Au, 0x1000000Fu}) {
    // The low digit is the set number, so these name set 10 for reading and set 15 for writing.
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
    // A null and an empty system name count the same, and a system dictionary alone is enough to
    // build a set (row 6). Row 7 has a good system dictionary but a user name one character over
    // kDicNameMax, so the call answers 0 and builds nothing.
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
    // Sets 3 and 4 are usable in the other tests without being configured there, so a null here
    // also shows that naming a set without a system dictionary drops the one it had.
    EXPECT_EQ(k.built, m_->GetSet(k.set) != nullptr) << k.set;
  }
  EXPECT_EQ(paths_[2], m_->Property().GetDicUserName(3));
  uint32_t prev = 0;
  // A number can be made current although no set stands behind it; the lack only shows when Open
  // is called.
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
  // The flag is kept for set 5, which has no set, but not for set 6, which lacks a user dictionary
  // to learn into, nor for 10, which is out of range. The second row shows that the flag can be
  // switched off again.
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
  // CheckDic works on the current set after it has been closed; it does not need an open one.
  EXPECT_EQ(1, m_->CheckDic());
  EXPECT_EQ(0, m_->IsDicChanged(7));

  ASSERT_EQ(1, m_->Property().SetActiveDic(7, &prev));
  // The three calls share one signature, so a member pointer runs them through the same check. The
  // get() is needed because a smart pointer does not offer the ->* operator.
  for (int (CDicManager::*op)() : {&CDicManager::Close, &CDicManager::CloseLite, &CDicManager::CheckDic}) {
    dSetLastError(77);
    // Each call must replace the 77 itself, so an error left over from the call before cannot pass
    // for its own.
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

// The learning calls test the mode flag before they look for the set. That order is what makes the
// same call on the same missing set answer 1 with learning off and 0 with DERR_NOSET with learning
// on.
TEST_F(ManagerSets, CurrentSetForwardsAndTheLearningGate) {
  uint32_t prev = 0;
  tagEXCGET exc{};
  tagDICGET lg{};
  tagGAKTGT area[2] = {};
  tagGAKINF items[2] = {};
  const char16_t a[] = u"a", b[] = u"b";
  // Each entry carries its name so that a failure in the loops below tells which call broke. The
  // lambdas refer to the zeroed structures above, which therefore have to outlive the table.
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
  // Reading is not behind the gate. GetFirst reports the missing set, while SearchExc answers 0
  // and leaves the last error at 77, so a caller cannot tell its "no set" from "nothing found" by
  // the error.
  EXPECT_EQ(0, m_->GetFirst(&g, &imi));
  EXPECT_EQ(uint32_t(DERR_NOSET), dGetLastError());
  dSetLastError(77);
  EXPECT_EQ(0, m_->SearchExc(&exc));
  EXPECT_EQ(77u, dGetLastError());
  // With a set, the exception walk and the record cancel answer from it.
  ASSERT_EQ(1, m_->Property().SetActiveDic(3, &prev));
  EXPECT_EQ(1, m_->SetRecCancel(nullptr));
}

TEST_F(ManagerSets, ModeDependentDictionariesAndTheShareFlag) {
  // Only the first of ten slots is filled; the remaining names are null and the remaining modes 0.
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
  // The second buffer starts as "x" so that the check below proves an unused slot is written as an
  // empty string and not just skipped. The eight output pointers after it are null, and the call
  // has to accept that.
  char first[261] = {}, second[261] = "x";
  char* out[10] = {first, second};
  uint16_t outModes[10] = {};
  EXPECT_EQ(1, m_->GetModeDependDic(out, outModes));
  EXPECT_EQ(paths_[1], std::string(first));
  EXPECT_EQ(0, second[0]);
  EXPECT_EQ(1, outModes[0]);

  // Starting from 7 shows that the previous flag, 0, is really written by the call.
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
  // Counting the regular files in the test directory reveals a temporary file left behind by a
  // failed copy, whatever its name.
  auto entries = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) n += e.is_regular_file();
    return n;
  };
  const std::string target = dir_ / "copy.dic";
  ASSERT_EQ(1, m_->CopyDicFile(paths_[0].c_str(), target.c_str()));
  EXPECT_EQ(bytes(paths_[0]), bytes(target));
  const size_t files = entries();
  for (auto op : {qiro_test::FileOp::kRead, qiro_test::FileOp::kWrite, qiro_test::FileOp::kFsync,
                  qiro_test::FileOp::kRename}) {
    {
      // The fault lives only in this inner block, so it is gone before the target is read back and
      // the directory counted.
      qiro_test::LocalFiles faults;
      faults.Fail(op);
      dSetLastError(77);
      // The source differs from the file first copied to the target, so even a partly replaced
      // target would show in the comparison below. The last error must go from 77 to 0: a failed
      // copy clears it and reports only through its result.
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
  {
    qiro_test::LocalFiles faults;
    // A copy that must not overwrite depends on the link step to put the file in place, whereas a
    // replacing copy depends on rename. When the link fails, neither the new name nor a temporary
    // file may remain.
    faults.Fail(qiro_test::FileOp::kLink);
    EXPECT_EQ(0, dCopyFile(paths_[0].c_str(), (dir_ / "fresh.dic").c_str(), 1));
    EXPECT_EQ(files, entries());
  }
  EXPECT_EQ(1, dCopyFile(paths_[0].c_str(), (dir_ / "fresh.dic").c_str(), 1));
  EXPECT_EQ(bytes(paths_[0]), bytes(dir_ / "fresh.dic"));
  EXPECT_EQ(files + 1, entries());
  // An interrupted read or write is made again.
  for (auto op : {qiro_test::FileOp::kRead, qiro_test::FileOp::kWrite}) {
    qiro_test::LocalFiles faults;
    // With EINTR the copy has to succeed, unlike the plain failures in the first loop, and the
    // content must still match in full, with no part lost or doubled by the repeat.
    faults.Fail(op, 1, EINTR);
    EXPECT_EQ(1, dCopyFile(paths_[1].c_str(), target.c_str(), 0)) << int(op);
    EXPECT_EQ(bytes(paths_[1]), bytes(target)) << int(op);
  }
}

// Texts and checks of dictionary files by path.
TEST_F(ManagerSets, FileTextsAndUserDictionaryChecks) {
  char16_t text[257] = {};
  EXPECT_EQ(1, m_->GetDicGuidance(paths_[2].c_str(), text)) << dGetLastError();
  EXPECT_EQ(1, m_->GetDicCopyritht(paths_[0].c_str(), text)) << dGetLastError();
  EXPECT_EQ(0, m_->GetDicGuidance((dir_ / "missing.dic").c_str(), text));
  tagHINSTR styles[42] = {};
  ASSERT_EQ(1, m_->GetRegisterWordStyle(styles));
  // Styles are numbered from 1 in array order, so styles[0] holds 1 and styles[41] holds 42.
  for (uint32_t i = 0; i < 42; ++i) EXPECT_EQ(i + 1, styles[i].number);
  EXPECT_NE(0, styles[0].name[0]);

  const struct {
    std::string path;
    int result;
  } checks[] = {{paths_[2], 1}, {paths_[0], 0}, {dir_ / "missing.dic", 0}};
  // A system dictionary is refused just like a missing file. The kind and the writable flag are
  // looked at only after success; writable starts at -1 so that the 1 must come from the call.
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
  // After conversion the file must still pass as a user dictionary. The last output may be null.
  EXPECT_EQ(1, m_->CheckUserDic(paths_[2].c_str(), kAccessRead, &kind, writable, nullptr));
  EXPECT_EQ(0, m_->ConvertUserDic((dir_ / "missing.dic").c_str(), 0, 0));
}

// The previous generation's walk stops once with "call again", then ends.
class StepOld : public CDicOld {
 public:
  using CDicOld::CDicOld;
  // Answers without a record (len 0) and notes the mode of each call. The mode is stored before
  // the size is tested, so the first call sees size 1 and reports 50 with kListNextBlock; later
  // calls report 100 with kListEnd.
  int SearchRecord(tagSEARCH*, uint32_t mode, uint8_t*, uint8_t*, uint32_t& len, uint32_t& progress, uint8_t&,
                   int& status) override {
    modes.push_back(mode);
    len = 0;
    progress = modes.size() == 1 ? 50 : 100;
    status = modes.size() == 1 ? kListNextBlock : kListEnd;
    return 1;
  }
  // Shared by all objects of the class, because the manager creates them through the maker and the
  // test holds none. The call count therefore runs on across objects.
  static inline std::vector<uint32_t> modes;
};

TEST_F(ManagerSets, ConversionOfThePreviousGeneration) {
  const std::string old = dir_ / "old.dic", made = dir_ / "new.dic";
  uint32_t oldHandle = 0, newHandle = 0, progress = 0;
  int status = 7;
  // Both handles start at 0 and are filled in by the call. A finished conversion gives status -1
  // and progress 100, and leaves both dictionaries open for the caller to close.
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
  // Close zeroed the request, so the handle is put in again. The refused conversion still leaves
  // the old dictionary open, and it has to be closed here before the next one.
  o.handle = oldHandle;
  EXPECT_EQ(1, m_->Close(&o));

  // A walk that stops on the way: the caller calls again and the walk goes on.
  m_->SetOldDicMaker([](NSIO_MNG* mng, NSIO_FLAG flag) -> CDicOld* { return new StepOld(mng, flag); });
  const std::string made2 = dir_ / "new2.dic";
  // Status 0 with progress 50 means the work is unfinished. Both handles stay open and go back in
  // unchanged with the next call, whose flag before the progress pointer is 1 instead of 0 to
  // continue.
  ASSERT_EQ(1, m_->ConvertDic(old.c_str(), oldHandle, 12, made2.c_str(), newHandle, 0, nullptr, 0, &progress, status));
  EXPECT_EQ(0, status);
  EXPECT_EQ(50u, progress);
  ASSERT_EQ(1, m_->ConvertDic(old.c_str(), oldHandle, 12, made2.c_str(), newHandle, 0, nullptr, 1, &progress, status));
  EXPECT_EQ(-1, status);
  // The walk is started with mode 0 and resumed with mode 3; a second 0 would mean that it had
  // begun again from the start.
  EXPECT_EQ((std::vector<uint32_t>{0, 3}), StepOld::modes);
  o.handle = oldHandle;
  n.handle = newHandle;
  EXPECT_EQ(1, m_->Close(&o));
  EXPECT_EQ(1, m_->Close(&n));
}

}  // namespace
}  // namespace manager_test
