// Each module loaded, used and unloaded again and again in one process, as a
// host that loads a module per session does. Once unloaded a module is gone
// from the process and leaves nothing it allocated behind: the leak checker of
// the sanitized build finds nothing, and neither the resident size nor the
// process's open descriptors grow from session to session. Some sessions end
// without the module's closing call, some with the detach call a Win32-style
// host makes, some after the host has freed its file I/O manager, as hosts
// do. Neither the unload nor the detach calls the host's manager: a file left
// open stays open in it until the host frees it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "dicbuild.h"
#include "dicpac.h"
#include "dkdgen.h"
#include "nsio.h"
#include "qirodr0.h"
#include "qirovaae.h"
#include "qirovate.h"
#include "tempdir.h"
#include "testdesktop.h"
#include "testhost.h"
#include "v10gen.h"
#include "v9gen.h"

#if defined(__SANITIZE_ADDRESS__)
#define QIRO_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QIRO_LEAK_CHECK 1
#endif
#endif
#ifdef QIRO_LEAK_CHECK
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using qiro::test::ProcessHost;
using qiro::test::TestHost;

constexpr int kSessions = 50;
constexpr int kSettled = 10;  // resident sizes are compared from this session on
// Under user-mode emulation the resident size is the emulator's, whose cache
// of translated code grows with every load of a module's code: it tells
// nothing of the module, and is not compared.
#ifndef QIRO_EMULATED
#define QIRO_EMULATED 0
#endif
constexpr bool kResidentSizeTells = !QIRO_EMULATED;
// Growth of the resident size from session 10 to the last allowed beyond what
// loading and unloading alone adds: what the allocators may keep of their own,
// well below what 40 sessions leave behind when each leaks a module's objects.
constexpr long kResidentSlack = 4L << 20;

long ResidentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return n == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// Descriptors open in the process.
int OpenDescriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

// The manager's open descriptor numbers, newest first.
std::vector<int> OpenIn(const NSIO_MNG& mng) {
  std::vector<int> fds;
  for (const NSIO_FILEDES* d = mng.descriptors; d != nullptr; d = d->next) fds.push_back(d->fd);
  return fds;
}

// A manager the host has freed: destroyed (what was still open in it is
// closed) and its memory gone. The block stays allocated and, in the sanitized
// build, poisoned while this lives, so that any use of it is reported whatever
// the allocator would have reused it for.
class FreedManager {
 public:
  explicit FreedManager(std::unique_ptr<NSIO_MNG> mng) : block_(mng.release()) {
    block_->~NSIO_MNG();
#ifdef QIRO_LEAK_CHECK
    ASAN_POISON_MEMORY_REGION(block_, sizeof *block_);
#endif
  }
  ~FreedManager() {
#ifdef QIRO_LEAK_CHECK
    ASAN_UNPOISON_MEMORY_REGION(block_, sizeof *block_);
#endif
    ::operator delete(static_cast<void*>(block_));
  }
  FreedManager(const FreedManager&) = delete;
  FreedManager& operator=(const FreedManager&) = delete;

 private:
  NSIO_MNG* block_;
};

#ifdef QIRO_LEAK_CHECK
volatile uintptr_t g_hidden;

// The leak checker runs in this process: in a child, a block whose only
// pointer is hidden from it (made on a thread that is gone) is reported.
bool LeakCheckerWorks() {
  return qiro_test::InChild([] {
           const int quiet = open("/dev/null", O_WRONLY);
           if (quiet >= 0) dup2(quiet, 2);
           std::thread([] { g_hidden = reinterpret_cast<uintptr_t>(new char[48]) ^ ~uintptr_t(0); }).join();
           return __lsan_do_recoverable_leak_check() != 0 ? 0 : 1;
         }) == 0;
}
#endif

template <class F>
F Entry(void* module, const char* name) {
  F f = ProcessHost().Sym<F>(module, name);
  EXPECT_NE(nullptr, reinterpret_cast<void*>(f)) << name;
  return f;
}

class Unload : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef QIRO_LEAK_CHECK
    ASSERT_TRUE(LeakCheckerWorks()) << "the leak checker is off (ASAN_OPTIONS detect_leaks=0?)";
#endif
  }

  // What the resident size grows by from load kSettled to the last when the
  // module is only loaded and unloaded: the sanitizer's runtime keeps a record
  // of every load (about half a megabyte for an engine module), the loader
  // nothing.
  static long LoadingAlone(const char* module) {
    long settled = 0;
    for (int i = 0; i < kSessions; ++i) {
      if (i == kSettled) settled = ResidentBytes();
      void* m = ProcessHost().Load(module);
      EXPECT_NE(nullptr, m) << ProcessHost().LastError();
      if (m != nullptr) ProcessHost().Unload(m);
    }
    return ResidentBytes() - settled;
  }

  // kSessions times: loads the module, hands it to `use` with a file I/O
  // manager of the session, unloads it (every fourth session, from the
  // second, after the host has freed the manager, as the example host does);
  // then checks what is left.
  void Sessions(const char* module, const std::function<void(void*, NSIO_MNG*, int)>& use) {
    const std::string path = TestHost::BinaryDir() + "/" + module;
    const long loading = kResidentSizeTells ? LoadingAlone(module) : 0;
    long settled = 0;
    int descriptors = 0;
    for (int session = 0; session < kSessions; ++session) {
      std::unique_ptr<NSIO_MNG> mng = qiro_test::MakeBoundManager(nullptr, dir_.path().c_str());
      void* m = ProcessHost().Load(module);
      ASSERT_NE(nullptr, m) << ProcessHost().LastError();
      use(m, mng.get(), session);
      ASSERT_FALSE(HasFatalFailure()) << "session " << session;
      if (session % 4 == 1) {
        FreedManager freed(std::move(mng));
        ProcessHost().Unload(m);
      } else {
        const std::vector<int> open = OpenIn(*mng);
        ProcessHost().Unload(m);
        ASSERT_EQ(open, OpenIn(*mng)) << "the unload called the host's manager in session " << session;
        mng.reset();
      }
      void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
      if (still != nullptr) dlclose(still);
      ASSERT_EQ(nullptr, still) << module << " stayed loaded after session " << session;
      if (session + 1 == kSettled) {
        settled = ResidentBytes();
        descriptors = OpenDescriptors();
      }
    }
    EXPECT_EQ(descriptors, OpenDescriptors())
        << "descriptors left open by sessions " << kSettled << " to " << kSessions;
    const long grown = ResidentBytes() - settled;
    if (kResidentSizeTells) {
      EXPECT_LE(grown - loading, kResidentSlack) << "resident size grown from session " << kSettled << " to "
                                                 << kSessions << ": " << grown << " bytes, by loading alone "
                                                 << loading;
    }
#ifdef QIRO_LEAK_CHECK
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "what the sessions left is reported above";
#endif
  }

  qiro_test::TempDir dir_;
};

// ---- qirovaae: a user dictionary made, a word registered and all read back
// each session.

uint32_t OpenAe(decltype(&QRAE_CallDarUtl) utl, void* dar, const std::string& path, uint32_t mode) {
  tagDICSET ds{0, QRAE_NO_SET, const_cast<char*>(path.c_str()), nullptr};
  tagUTPAC_AE p{};
  p.dicSet = &ds;
  p.kind = 15;
  p.mode = mode;
  EXPECT_EQ(1, utl(dar, QRAE_UTL_OPEN, &p)) << p.error;
  return ds.handle;
}

void CloseAe(decltype(&QRAE_CallDarUtl) utl, void* dar, uint32_t handle) {
  tagDICSET ds{handle, QRAE_NO_SET, nullptr, nullptr};
  tagUTPAC_AE p{};
  p.dicSet = &ds;
  EXPECT_EQ(1, utl(dar, QRAE_UTL_CLOSE, &p)) << p.error;
}

// Words in reading order, stepping through every reading.
int CountWords(decltype(&QRAE_CallDarUtl) utl, void* dar, uint32_t handle) {
  std::string start = "\x21", end(32, '\xFE'), cur(40, '\0');
  tagSEARCH range{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                  reinterpret_cast<uint8_t*>(cur.data())};
  uint8_t mask[42];
  std::memset(mask, 1, sizeof mask);
  tagDICSET ds{handle, QRAE_NO_SET, nullptr, nullptr};
  int words = 0;
  for (uint32_t mode = 0, step = 0; step < 1000; ++step) {
    uint8_t yomi[40] = {};
    uint16_t hyoki[70] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    tagUTPAC_AE p{};
    p.dicSet = &ds;
    p.tango = &t;
    p.buf80 = &range;
    p.buf84 = mask;
    p.kind = 7;
    p.mode = mode;
    if (utl(dar, QRAE_UTL_SEARCH, &p) != 1) return -1;
    if (p.result == 0) {
      ++words;
      mode = 2;
    } else if (p.result == 2 || p.result == 3) {
      mode = 1;
    } else {
      break;
    }
  }
  return words;
}

TEST_F(Unload, Qirovaae) {
  const std::string path = dir_ / "user.dic";
  Sessions("server/qirovaae/qirovaae.so", [&](void* m, NSIO_MNG* mng, int session) {
    auto construct = Entry<decltype(&QRAE_Construct)>(m, "QRAE_Construct");
    auto destruct = Entry<decltype(&QRAE_Destruct)>(m, "QRAE_Destruct");
    auto cmn = Entry<decltype(&QRAE_CallDarCmn)>(m, "QRAE_CallDarCmn");
    auto utl = Entry<decltype(&QRAE_CallDarUtl)>(m, "QRAE_CallDarUtl");
    ASSERT_TRUE(construct && destruct && cmn && utl);
    void* dar = construct(mng, 0);
    ASSERT_NE(nullptr, dar);
    tagCMNPAC_AE c{};
    EXPECT_EQ(1, cmn(dar, QRAE_CMN_INIT, &c)) << c.error;
    if (session == 0) {
      char title[] = "sessions";
      tagDICSET ds{0, QRAE_NO_SET, const_cast<char*>(path.c_str()), nullptr};
      tagUTPAC_AE p{};
      p.dicSet = &ds;
      p.flag20 = 1;
      p.buf80 = title;
      EXPECT_EQ(1, utl(dar, QRAE_UTL_MAKEFWDMATCH, &p)) << p.error;
    }
    // This session's word, then every word so far read back.
    const uint32_t w = OpenAe(utl, dar, path, QRAE_MODE_READWRITE);
    uint8_t yomi[3] = {uint8_t(0xB1 + session % 40), uint8_t(0xB1 + session / 40), 0};
    uint16_t hyoki[2] = {uint16_t(0x4E00 + session), 0};
    tagTANGO t{yomi, hyoki, 1, 1};
    tagDICSET wd{w, QRAE_NO_SET, nullptr, nullptr};
    tagUTPAC_AE p{};
    p.dicSet = &wd;
    p.tango = &t;
    EXPECT_EQ(1, utl(dar, QRAE_UTL_APPEND, &p)) << p.error;
    CloseAe(utl, dar, w);
    const uint32_t r = OpenAe(utl, dar, path, QRAE_MODE_READ);
    EXPECT_EQ(session + 1, CountWords(utl, dar, r));
    CloseAe(utl, dar, r);
    destruct(dar);
  });
}

// ---- qirovadr: a system dictionary opened and walked through the two
// exports; every second session unloads the module still serving.

TEST_F(Unload, Qirovadr) {
  const std::string sys = dir_ / "sys.dic";
  const std::string kana = "\xB1\xB2\xB3\xB6\xB7";
  std::vector<qiro_test::DicRecordDef> recs;
  for (char k : kana) recs.push_back({std::string(1, k), {std::u16string(1, char16_t(0x4E00 + uint8_t(k)))}});
  {
    auto mng = qiro_test::MakeBoundManager(nullptr, dir_.path().c_str());
    ASSERT_TRUE(qiro_test::BuildDictionary(mng.get(), sys, recs, {}));
  }
  using CmnOld = int (*)(uint32_t, NEW_DE::tagCMNPAC*, NSIO_MNG*, NSIO_FLAG);
  using UtlOld = int (*)(uint32_t, NEW_DE::tagUTPAC*, void*, int);
  Sessions("server/qirovadr/qirovadr.so", [&](void* m, NSIO_MNG* mng, int session) {
    auto cmn = Entry<CmnOld>(m, "CallDicCmnOld");
    auto utl = Entry<UtlOld>(m, "CallDicUtlOld");
    ASSERT_TRUE(cmn && utl);
    std::u16string user = u"u";
    char prop[] = "/prop";
    NEW_DE::tagCMNPAC c{};
    c.arg1 = prop;
    c.arg2 = user.data();
    ASSERT_EQ(1, cmn(0, &c, mng, 0)) << c.error;
    tagDICSET ds{0, DIC_NOHANDLE, const_cast<char*>(sys.c_str()), nullptr};
    NEW_DE::tagUTPAC p{};
    p.dicSet = &ds;
    p.kind = 15;
    ASSERT_EQ(1, utl(1, &p, nullptr, 0)) << p.error;
    std::string start = "\x21", end(32, '\xFE'), cur(40, '\0');
    tagSEARCH range{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                    reinterpret_cast<uint8_t*>(cur.data())};
    uint8_t mask[42];
    std::memset(mask, 1, sizeof mask);
    std::string seen;
    for (uint32_t mode = 0, step = 0; step < 100; ++step) {
      uint8_t yomi[40] = {};
      uint16_t hyoki[70] = {};
      tagTANGO t{yomi, hyoki, 0, 0};
      p = NEW_DE::tagUTPAC{};
      p.dicSet = &ds;
      p.word = &t;
      p.buf80 = &range;
      p.buf84 = mask;
      p.kind = 7;
      p.mode = mode;
      ASSERT_EQ(1, utl(3, &p, nullptr, 0)) << p.error;
      if (p.result == 0) seen += reinterpret_cast<char*>(yomi);
      if (p.result != 0 && p.result != 2 && p.result != 3) break;
      mode = p.result == 0 ? 2 : 1;
    }
    EXPECT_EQ(kana, seen);
    if (session % 2 == 0) {
      p = NEW_DE::tagUTPAC{};
      p.dicSet = &ds;
      EXPECT_EQ(1, utl(2, &p, nullptr, 0));
    }
  });
}

// ---- qirodr0: a version-10 file through CallDicOld13 and an older kind
// through call_dic; every second session unloads with both open, every
// fourth after the detach call.

TEST_F(Unload, Qirodr0) {
  std::vector<v10gen::Entry> entries;
  for (char k : std::string("\xB1\xB2\xB3\xB6")) {
    v10gen::Word w;
    w.form = std::u16string(1, char16_t(0x4E00 + uint8_t(k)));
    entries.push_back({std::string(1, k), {w}, {}});
  }
  const std::string v10 = dir_.Put("v10.dic", v10gen::Build(entries, {false, 2}));
  v9gen::Options o;
  o.kind = 8;
  const std::string v9 = dir_.Put("v9.dic", v9gen::Build(v9gen::SyntheticEntries(40, 8, 8), o));
  Sessions("server/qirodr0/qirodr0.so", [&](void* m, NSIO_MNG* mng, int session) {
    auto call13 = Entry<decltype(&CallDicOld13)>(m, "CallDicOld13");
    auto callDic = Entry<decltype(&call_dic)>(m, "call_dic");
    auto dllMain = Entry<decltype(&DllMain)>(m, "DllMain");
    ASSERT_TRUE(call13 && callDic && dllMain);
    const bool close = session % 2 == 0;

    v10::tagDICSET set{0, 0xFFFFFFFFu, const_cast<char*>(v10.c_str()), nullptr};
    tagUTPOLD13 p{};
    p.dicSet = &set;
    p.flags = 10;
    ASSERT_EQ(1, call13(0, &p, mng, 0)) << p.error;
    ASSERT_EQ(1, call13(1, &p, mng, 0)) << p.error;
    char yomi[40] = "!", start[40] = "!", end[40] = "\xFC";
    char16_t hyoki[70] = {};
    v10::tagTANGO tango{yomi, reinterpret_cast<uint16_t*>(hyoki), 0, 0};
    v10::tagSEARCH search{start, end, yomi};
    uint8_t filter[41];
    std::memset(filter, 1, sizeof filter);
    int words = 0;
    for (uint32_t mode = 0, step = 0; step < 100; ++step) {
      p.tango = &tango;
      p.p40 = &search;
      p.p44 = filter;
      p.p48 = nullptr;
      p.flags = 7 | 0x40;
      p.mode = mode;
      ASSERT_EQ(1, call13(3, &p, mng, 0)) << p.error;
      if (int(p.status) == -1) break;
      words += p.status == 0;
      mode = p.status == 0 ? 2 : 1;
    }
    EXPECT_EQ(int(entries.size()), words);
    if (close) {
      EXPECT_EQ(1, call13(2, &p, mng, 0)) << p.error;
    }

    tagDUTPAC d{};
    std::snprintf(d.path, sizeof d.path, "%s", v9.c_str());
    d.dicKind = 8;
    ASSERT_EQ(1, callDic(0, &d, mng, 0)) << d.status;
    d.dicKind = 7;
    d.highYomi[0] = '\xDF';
    std::memset(d.hinFilter, 1, sizeof d.hinFilter);
    EXPECT_EQ(1, callDic(2, &d, mng, 0)) << d.status;
    EXPECT_EQ(0u, d.status);
    if (close) {
      EXPECT_EQ(1, callDic(1, &d, mng, 0)) << d.status;
    }
    if (session % 4 == 3) {
      const std::vector<int> open = OpenIn(*mng);
      EXPECT_EQ(1, dllMain(m, 0, nullptr));
      EXPECT_EQ(open, OpenIn(*mng)) << "the detach called the host's manager";
    }
  });
}

// ---- qirovate: a kanji lookup and a radical drawn; every second session
// unloads with the dictionary open, every fourth after the detach call.

TEST_F(Unload, Qirovate) {
  dkdgen::Model model;
  model.radicalCount = 3;
  model.maxStroke = 5;
  for (int i = 0; i < 12; ++i) {
    dkdgen::Kanji k;
    k.cp = 0x4E00 + uint32_t(i);
    k.sjis = uint16_t(0x889F + i);
    k.strokes = 1 + i % 5;
    k.radicals.push_back({uint16_t(1 + i % 3), 5});
    k.radicalNumbers.push_back(k.radicals[0].number);
    k.readings.push_back(std::string(1, char(0xB1 + i)));
    k.info.yomi = k.readings[0];
    model.kanji.push_back(k);
  }
  for (uint16_t r = 1; r <= 3; ++r) model.sjisRadicals[uint16_t(0x8140 + 3 * r)] = r;
  const std::string kdic = dir_.Put("kanji.dkd", dkdgen::Build(model));
  Sessions("server/qirovate/qirovate.so", [&](void* m, NSIO_MNG* mng, int session) {
    auto start = Entry<decltype(&KanDicAccessStart)>(m, "KanDicAccessStart");
    auto end = Entry<decltype(&KanDicAccessEnd)>(m, "KanDicAccessEnd");
    auto data = Entry<decltype(&Get_KanjiDataW)>(m, "Get_KanjiDataW");
    auto draw = Entry<decltype(&DrawBushu)>(m, "DrawBushu");
    auto dllMain = Entry<decltype(&DllMain)>(m, "DllMain");
    ASSERT_TRUE(start && end && data && draw && dllMain);
    uint16_t status = 99;
    ASSERT_EQ(1, start(kdic.c_str(), &status, mng, 0)) << status;
    COND cond{};
    cond.kakusu[0] = u'1';
    static uint16_t out[8192];
    int16_t count = -1;
    EXPECT_EQ(1, data(&cond, out, &count, &status, mng)) << status;
    EXPECT_EQ(3, count);
    EXPECT_EQ(1, draw(nullptr, 0, 0, 1 + session, 16));
    if (session % 2 == 0) {
      EXPECT_EQ(1, end(&status, mng)) << status;
    }
    if (session % 4 == 3) {
      const std::vector<int> open = OpenIn(*mng);
      EXPECT_EQ(1, dllMain(m, 0, nullptr));
      EXPECT_EQ(open, OpenIn(*mng)) << "the detach called the host's manager";
    }
  });
}

}  // namespace
