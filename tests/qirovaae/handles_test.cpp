// qirovaae handles through the loaded module: files opened by name and the
// slots they take, the previous generation, words appended and walked in
// reading order, sets opened from a file list, and a second process meeting
// a dictionary open for writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qirovaae.h"
#include "qraehost.h"
#include "testdesktop.h"
#include "testhost.h"

namespace {

using qrae_test::HyokiOf;
using qrae_test::kKana;
using qrae_test::Module;
using qrae_test::QraeHost;
using qrae_test::WalkBuffers;
using qrae_test::Word;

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

TEST_F(QraeHost, SetFromAFileList) {
  FileList list;
  NewFileList(list);
  tagDICFILESET& fs = list.fs;
  std::string longName = dir_ / std::string(264, 'n');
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

// A file list that gives no system dictionary in use opens no set, whichever
// way the system names are missing: error 16, no handle, the slot left free.
// Its kind check still answers for the user dictionary.
TEST_F(QraeHost, SetFromAFileListWithoutASystemDictionaryInUse) {
  FileList list;
  NewFileList(list);
  char empty[] = "";
  const struct {
    const char* what;
    char* sys0;
    uint32_t use0;
  } cases[] = {
      {"no system name", nullptr, 1},
      {"an empty first system name", empty, 1},
      {"a system name not in use", list.sys1.data(), 0},
  };
  for (const auto& k : cases) {
    tagDICFILESET fs{};
    fs.setNo = QRAE_NO_SET;
    fs.user = list.user.data();
    fs.sys[0] = k.sys0;
    fs.use[0] = k.use0;
    for (uint32_t mode : {QRAE_MODE_READ, QRAE_MODE_READWRITE}) {
      uint32_t e = 77;
      EXPECT_EQ(0u, OpenList(fs, mode, &e)) << k.what << std::hex << " " << mode;
      EXPECT_EQ(16u, e) << k.what << std::hex << " " << mode;
    }
    tagDICSET ds{0, QRAE_NO_SET, nullptr, &fs};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    p.mode = QRAE_MODE_READ;
    p.error = 77;
    EXPECT_EQ(1, Utl(QRAE_UTL_CHECKDIC, p)) << k.what << " " << p.error;
    EXPECT_EQ(15u, p.kind) << k.what;
  }
  for (uint32_t mode : {QRAE_MODE_READ, QRAE_MODE_READWRITE}) {
    uint32_t e = 0;
    const uint32_t h = OpenList(list.fs, mode, &e);
    EXPECT_EQ(mode == QRAE_MODE_READ ? QRAE_HANDLE_LIST_READ : QRAE_HANDLE_LIST_WRITE, h) << e;
    EXPECT_EQ(1, Close(h));
  }
}

// Words appended through a set opened from a file list land in its user dictionary.
TEST_F(QraeHost, AppendThroughASetFromAFileList) {
  FileList list;
  NewFileList(list);
  const std::string& user = list.user;
  uint32_t e = 0;
  const uint32_t writing = OpenList(list.fs, QRAE_MODE_READWRITE, &e);
  ASSERT_EQ(QRAE_HANDLE_LIST_WRITE, writing) << e;
  const std::vector<std::string> readings = {"\xCB\xB1", "\xB3\xB3", "\xB1\xDD"};
  for (const auto& y : readings) {
    Word word(y, HyokiOf(y));
    ASSERT_EQ(1, Append(writing, word, &e)) << e;
  }
  Word again(readings[0], HyokiOf(readings[0]));
  EXPECT_EQ(0, Append(writing, again, &e));
  EXPECT_EQ(9u, e);
  ASSERT_EQ(1, Close(writing));

  const uint32_t r = Open(user, QRAE_MODE_READ, &e);
  ASSERT_EQ(QRAE_HANDLE_FILE_READ, r) << e;
  EXPECT_EQ((std::vector<std::string>{Flat("\xB1\xDD"), Flat("\xB3\xB3"), Flat("\xCB\xB1")}), Walk(r));
  EXPECT_EQ(1, Close(r));

  // The walk over the set reading it: every reading once in order, a word
  // both system dictionaries hold once, the user's words among them.
  const uint32_t reading = OpenList(list.fs, QRAE_MODE_READ, &e);
  ASSERT_EQ(QRAE_HANDLE_LIST_READ, reading) << e;
  uint32_t progress = 0;
  const std::vector<std::string> walked = Walk(reading, &progress);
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
  EXPECT_EQ(1, Close(reading));
}

// A delivered word reports its segmentation (+20) and its user comment (+24),
// from the file and from a set where it stands beside the same system word.
TEST_F(QraeHost, WalkReportsSegmentationAndComments) {
  FileList list;
  NewFileList(list);
  const struct {
    std::string yomi;
    bool kgr, cmnt;
  } words[] = {{"\xB1\xB2", false, false}, {"\xB3", true, false}, {"\xB6\xB7", false, true}, {"\xCA", true, true}};
  uint32_t e = 0;
  ASSERT_EQ(QRAE_HANDLE_FILE_WRITE, Open(list.user, QRAE_MODE_READWRITE, &e)) << e;
  for (const auto& k : words) {
    Word w(k.yomi, HyokiOf(k.yomi));
    tagKGRINF seg{2, {0xB1, 0xB2}, 1, 2, {0x10}};
    ASSERT_EQ(1, Append(QRAE_HANDLE_FILE_WRITE, w, &e, k.kgr ? &seg : nullptr)) << e;
  }
  ASSERT_EQ(1, Close(QRAE_HANDLE_FILE_WRITE));
  for (const auto& k : words) {
    if (k.cmnt) {
      ASSERT_TRUE(AddComment(list.user, k.yomi, HyokiOf(k.yomi), u"note"));
    }
  }

  std::vector<std::string> inFile;
  for (const auto& k : words) inFile.push_back(Flat(k.yomi) + (k.kgr ? "+kgr" : "") + (k.cmnt ? "+cmnt" : ""));
  // The set adds the system words; one it shares with the user stands once, with the user's marks.
  std::vector<std::string> inSet = inFile;
  for (char c : kKana)
    if (c != '\xB3' && c != '\xCA') inSet.push_back(Flat(std::string(1, c)));
  std::sort(inSet.begin(), inSet.end());

  const uint32_t r = Open(list.user, QRAE_MODE_READ, &e);
  ASSERT_EQ(QRAE_HANDLE_FILE_READ, r) << e;
  EXPECT_EQ(inFile, Walk(r));
  EXPECT_EQ(1, Close(r));
  const uint32_t set = OpenList(list.fs, QRAE_MODE_READ, &e);
  ASSERT_EQ(QRAE_HANDLE_LIST_READ, set) << e;
  EXPECT_EQ(inSet, Walk(set));
  EXPECT_EQ(1, Close(set));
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
