// The dictionary manager in process: word operations addressed by file and
// set handles, registration on the current set, co-occurrence walks and
// merges, and searches that include learnt words.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dicfile/userdic.h"
#include "manager_fixture.h"

namespace manager_test {
namespace {

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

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

// Both handles of a configured set reach the one set: opened for reading
// while its write handle has it open, it stays open for writing, so the write
// handle's appends before and after go in and the read handle finds them.
// Opened for writing while its read handle has it open, it reads on.
TEST_F(ManagerSets, BothHandlesOfASetShareItsWriteAccess) {
  uint32_t blocks = 0;
  Word a("\xB6", u"\u516D"), b("\xB7", u"\u4E03"), c("\xB8", u"\u4E09");
  auto found = [&](uint32_t handle, Word& w) {
    uint8_t out[512];
    uint32_t count = sizeof out;
    int status = -7;
    EXPECT_EQ(1, m_->SearchWord(handle, &w.t, out, &count, 1, &status)) << w.yomi;
    return status == 0;
  };
  {
    tagDICSETREQ w{0, 3, nullptr, nullptr}, r{0, 3, nullptr, nullptr};
    ASSERT_EQ(1, m_->Open(&w, 15, kAccessReadWrite, &blocks)) << dGetLastError();
    ASSERT_EQ(1, m_->AppendWord(w.handle, &a.t, nullptr, 0, 0)) << dGetLastError();
    ASSERT_EQ(1, m_->Open(&r, 15, kAccessRead, &blocks)) << dGetLastError();
    EXPECT_EQ(1, m_->AppendWord(w.handle, &b.t, nullptr, 0, 0)) << dGetLastError();
    EXPECT_TRUE(found(r.handle, a));
    EXPECT_TRUE(found(r.handle, b));
    EXPECT_EQ(1, m_->Close(&r));
    EXPECT_EQ(1, m_->Close(&w));
  }
  {
    tagDICSETREQ w{0, 3, nullptr, nullptr}, r{0, 3, nullptr, nullptr};
    ASSERT_EQ(1, m_->Open(&r, 15, kAccessRead, &blocks)) << dGetLastError();
    ASSERT_EQ(1, m_->Open(&w, 15, kAccessReadWrite, &blocks)) << dGetLastError();
    EXPECT_EQ(1, m_->AppendWord(w.handle, &c.t, nullptr, 0, 0)) << dGetLastError();
    EXPECT_TRUE(found(r.handle, c));
    EXPECT_EQ(1, m_->Close(&w));
    EXPECT_EQ(1, m_->Close(&r));
  }
  tagDICSETREQ f{0, kNoSet, paths_[2].c_str(), nullptr};
  ASSERT_EQ(1, m_->Open(&f, 15, kAccessRead, &blocks)) << dGetLastError();
  for (Word* w : {&a, &b, &c}) EXPECT_TRUE(found(f.handle, *w));
  EXPECT_EQ(1, m_->Close(&f));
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
}  // namespace manager_test
