// Dictionaries handled by file name through the utility and common calls:
// a new user dictionary and its words opened by name, the texts new files
// carry, write opens excluding the other engine module and other processes,
// host threads sharing one call object, and the previous generation's files
// through the bridge to its reader.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "dispatch.h"
#include "dr2mount.h"
#include "qraemodule.h"

namespace dispatch_test {

// Words through a file opened by name: a new user dictionary, registration,
// look-up, the walk and the part-of-speech form.
TEST_F(Dispatch, WordsThroughAFileOpenedByName) {
  std::string path = NewUser("user.dic");
  uint32_t error = 0;
  EXPECT_EQ(0, MakeUser(path, &error));
  EXPECT_EQ(4u, error);  // exists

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
  tagDICSET ds{0, DIC_NOHANDLE, path.data(), nullptr};
  tagUTPAC u{};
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
  char title[] = "words";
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
  const qrae_test::Api& ae = qrae_test::Module();
  ASSERT_NE(nullptr, ae.construct);
  void* other = ae.construct(mng_.get(), 0);
  tagCMNPAC_AE c{};
  ASSERT_EQ(1, ae.cmn(other, QRAE_CMN_INIT, &c));
  auto aeOpen = [&](const std::string& path, uint32_t mode) {
    tagDICSET ds{0, QRAE_NO_SET, const_cast<char*>(path.c_str()), nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    p.kind = 15;
    p.mode = mode;
    return ae.utl(other, QRAE_UTL_OPEN, &p) ? ds.handle : 0;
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
  ae.destruct(other);
}

// Host threads on one call object at once: one walks a system dictionary
// opened by name for reading, one reads its header and looks a word up in it,
// one registers words in a user dictionary opened by name for writing. Each
// gets the answers a lone caller gets, and every word is registered.
TEST_F(Dispatch, ThreadsShareOneCallObject) {
  std::vector<qiro_test::DicRecordDef> records;
  for (int i = 0; i < 40; ++i)
    records.push_back({std::string{char(0xB1 + i / 8), char(0xB1 + i % 8)}, {std::u16string(1, char16_t(0x4E00 + i))}});
  qiro_test::DicBuildOptions small;
  small.perBlock = 4;
  const std::string sys = dir_ / "sys.dic", user = NewUser("user.dic");
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), sys, records, small));
  const uint32_t reader = OpenByName(sys, DIC_READONLY), writer = OpenByName(user, 0xC0000000u);
  ASSERT_EQ(0x80000000u, reader);
  ASSERT_EQ(0x40000000u, writer);
  const Listing lone = ListSet(reader, false);
  ASSERT_EQ(records.size(), lone.order.size());
  auto header = [&] {
    std::string h(256, '\xEE');
    tagDICSET ds{reader, DIC_NOHANDLE, nullptr, nullptr};
    tagUTPAC u{};
    u.dicSet = &ds;
    u.buf80 = h.data();
    return Utl(547, u) == 1 ? h : std::string();
  };
  const std::string head = header();
  ASSERT_EQ(256u, head.size());
  std::vector<std::pair<std::string, std::u16string>> mine;
  for (int i = 0; i < 30; ++i)
    mine.push_back({std::string{'\xB6', char(0xB1 + i)}, std::u16string(1, char16_t(0x5000 + i))});

  // Five walks; meanwhile a thread reads the header and looks a word up
  // again and again, and another registers its words.
  std::atomic<bool> walking{true};
  std::atomic<int> wrong{0};
  std::thread walker([&] {
    for (int i = 0; i < 5; ++i) {
      const Listing l = ListSet(reader, false);
      wrong += l.order != lone.order || l.words != lone.words;
    }
    walking = false;
  });
  std::thread looker([&] {
    do {
      wrong += header() != head || LookUpIn(reader, records[7].reading, records[7].words[0]) != 0;
    } while (walking);
  });
  std::thread registrar([&] {
    for (auto [y, w] : mine) {
      tagTANGO t{reinterpret_cast<uint8_t*>(y.data()), reinterpret_cast<uint16_t*>(w.data()), 1, 1};
      tagDICSET ds{writer, DIC_NOHANDLE, nullptr, nullptr};
      tagUTPAC u{};
      u.dicSet = &ds;
      u.word = &t;
      wrong += Utl(517, u) != 1;
    }
  });
  for (std::thread* t : {&walker, &looker, &registrar}) t->join();
  EXPECT_EQ(0, wrong.load());
  ASSERT_EQ(1, CloseHandle(reader));
  ASSERT_EQ(1, CloseHandle(writer));
  for (const auto& [y, w] : mine) EXPECT_EQ(0u, LookUp(user, y, w)) << y;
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

}  // namespace dispatch_test
