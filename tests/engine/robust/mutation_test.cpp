// Damaged dictionary files: files written by the engine itself (system and
// user kinds, several blocks, words with comments, co-occurrence categories
// and segmentation) are damaged by seeded edits to every area and driven
// through kind detection, open, search, listing, an append and a delete.
// Nothing may crash, hang or touch memory outside its buffers; a refused
// operation leaves a known last error, and a failed edit changes no byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "enginetest.h"
#include "storage/dicbytes.h"
#include "listrequest.h"

namespace {

using namespace qiro;
using namespace qiro_test;

#if UINTPTR_MAX == 0xFFFFFFFFu
constexpr int kIterations = 100;  // runs under an emulator, without sanitizers
constexpr int kHangSeconds = 240;
#else
constexpr int kIterations = 300;
constexpr int kHangSeconds = 60;
#endif

// More iterations or another first seed for a local hunt.
int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// Aborts the program, naming the step, when one step runs for too long.
class Watchdog {
 public:
  Watchdog() : thr_([this] { Run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thr_.join();
  }
  void Step(const std::string& what) {
    std::lock_guard<std::mutex> l(m_);
    what_ = what;
    ++tick_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> l(m_);
    uint64_t last = tick_;
    while (!cv_.wait_for(l, std::chrono::seconds(kHangSeconds), [this] { return stop_; })) {
      if (tick_ == last) {
        std::fprintf(stderr, "no progress within %d s: %s\n", kHangSeconds, what_.c_str());
        std::abort();
      }
      last = tick_;
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  uint64_t tick_ = 0;
  std::string what_;
  std::thread thr_;
};

// A byte range of the file and what it holds.
struct Region {
  std::string name;
  uint32_t offset, size;
};

// A sound file: its bytes, its words and where its areas lie.
struct Sample {
  bool user;
  std::vector<uint8_t> bytes;
  std::vector<Word> words;
  std::vector<Region> regions;
  uint32_t blocks = 0;
};

const std::string kKana = "\xB1\xB2\xB3\xB6\xB7\xCA\xCB\xDD\xDE\xDF\xE0\xE3\xE4";

bool KnownError(uint32_t e) {
  static const std::set<uint32_t> known = {
      DERR_ARG,      DERR_NULLDIC,    DERR_NOFILEINFO, DERR_EXISTS,      DERR_BUSY,        DERR_NOTDIC,
      DERR_VERSION,  DERR_DUPLICATE,  DERR_NOTFOUND,   DERR_DISKFULL,    DERR_BLOCKWRITE,  DERR_LIMIT,
      DERR_NOSET,    DERR_USERDIC,    DERR_READINGLEN, DERR_READINGBYTE, DERR_READINGSTART, DERR_WORDLEN,
      DERR_WORDCTRL, DERR_NOMEMORY,   DERR_SYSCOMMENT, DERR_COMMENTS};
  return known.count(e) != 0;
}

constexpr uint32_t kUnset = 77;

class MutationTest : public ::testing::Test {
 protected:
  MutationTest() : mng_(qiro_test::MakeBoundManager(nullptr, dir_.path().c_str())) {}

  std::string Path(const std::string& name) const { return dir_ / name; }
  const unsigned char* Name(const std::string& name) {
    names_.push_back(std::make_unique<std::string>(Path(name)));
    return reinterpret_cast<const unsigned char*>(names_.back()->c_str());
  }
  std::unique_ptr<CDicFile> Obj(bool user, const std::string& name, uint32_t mode, bool clocked = false) {
    std::unique_ptr<CDicFile> d;
    if (user) {
      d = clocked ? std::unique_ptr<CDicFile>(new Clocked<CDicFileUser>(mng_.get(), 0))
                  : std::unique_ptr<CDicFile>(new CDicFileUser(mng_.get(), 0));
    } else {
      d = clocked ? std::unique_ptr<CDicFile>(new Clocked<CDicFile>(mng_.get(), 0))
                  : std::unique_ptr<CDicFile>(new CDicFile(mng_.get(), 0));
    }
    d->SetFileName(Name(name));
    d->SetOpenMode(mode);
    return d;
  }
  std::vector<uint8_t> Bytes(const std::string& name) const {
    std::string s = qiro_test::ReadFile(Path(name));
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  void Put(const std::string& name, const std::vector<uint8_t>& b) {
    ASSERT_TRUE(qiro_test::WriteFile(Path(name), std::string(b.begin(), b.end())));
  }

  // A new file of the kind with `count` words, through the engine's own writers.
  Sample Build(bool user, size_t count, unsigned seed) {
    Sample s;
    s.user = user;
    const std::string name = user ? "user.dic" : "sys.dic";
    {
      auto d = Obj(user, name, kAccessWrite, true);
      EXPECT_EQ(1, d->Create());
      EXPECT_EQ(1, d->WriteNewFile(U("robust"), u"(C) test", u"guidance"));
      d->Close();
    }
    auto d = Obj(user, name, kAccessReadWrite, true);
    EXPECT_EQ(1, d->DicOpen());
    std::mt19937 rng(seed);
    std::set<std::string> readings;
    while (readings.size() < count) {
      std::string r;
      for (size_t i = 0, n = 1 + rng() % 7; i < n; ++i) {
        char c = kKana[rng() % kKana.size()];
        if (i == 0 && (c == '\xDE' || c == '\xDF')) c = '\xB1';  // voicing marks never start a reading
        r.push_back(c);
      }
      readings.insert(r);
    }
    const tagHYOKIMODE mode{};
    size_t i = 0;
    for (const std::string& r : readings) {
      std::u16string h;
      // Long written forms fill blocks quickly, so that a few hundred words span several.
      for (size_t k = 0; k < (user ? 1u : 40u); ++k)
        for (unsigned char c : r) h.push_back(char16_t(0x4E00 + c + (i + k) % 7));
      if (h.size() > 40) h.resize(40);
      const Word w{r, h};
      Word t(w);
      tagKGRINF seg{};
      if (i % 3 == 0 && r.size() >= 2) {  // segmentation: two parts
        seg.yomiLen = uint8_t(r.size());
        std::memcpy(seg.yomi, r.data(), r.size());
        seg.pos1 = 1;
        seg.pos2 = uint8_t(r.size() / 2);
      }
      EXPECT_EQ(1, d->AppendWord(&t.t, mode, &seg, 1)) << i << " error " << dGetLastError();
      if (i % 4 == 1) {  // a second word on the same reading
        Word t2(Word{r, h + u"\x5B57"});
        EXPECT_EQ(1, d->AppendWord(&t2.t, mode, nullptr, 1));
      }
      if (user && i % 5 == 2) {
        tagCMNTPAC pac{};
        pac.kind = 255;
        const std::u16string title = u"note " + h;
        std::copy(title.begin(), title.end(), pac.title);
        pac.flag = 2;
        pac.count = 1;
        std::copy(h.begin(), h.end(), pac.lines[0]);
        EXPECT_EQ(1, d->AppendCmnt(&t.t, &pac, mode));
      }
      if (user && i % 6 == 3 && !s.words.empty()) {
        Word partner(s.words.back());
        const uint8_t catA[6] = {1, 2, 3, 4, 5, uint8_t(i)}, catB[6] = {6, 5, 4, 3, 2, 1};
        EXPECT_EQ(1, d->AppendUserKyoki(&t.t, &partner.t, catA, catB, 0, mode));
      }
      s.words.push_back(w);
      ++i;
    }
    if (user) {  // cancel entries fill the user areas
      for (uint32_t k = 0; k < 12 && k < s.words.size(); ++k) {
        const Word& a = s.words[k];
        const Word& b = s.words[s.words.size() - 1 - k];
        EXPECT_EQ(1, d->SetCatCancel(a.hyoki.c_str(), b.hyoki.c_str(), uint8_t(1 + k % 2)));
        tagRECOUT rec{1 + k % 5, k, {uint8_t(k), 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
        EXPECT_EQ(1, d->SetRecCancel(&rec, 1));
      }
      EXPECT_EQ(1, d->DicClose());
      EXPECT_EQ(1, d->DicOpen());
    }
    // The regions worth damaging.
    const CDicHeader& h = d->GetDicHeader();
    s.regions.push_back({"common header", 0, 768});
    s.regions.push_back({"dictionary header", 768, 128});
    s.regions.push_back({"table directory", 896, 128});
    for (uint32_t t = 1; t < 15; ++t)  // with the user areas, tables 3 to 6
      if (h.m_table[t].dwSize) s.regions.push_back({"table " + std::to_string(t), h.m_table[t].dwOffset, std::min<uint32_t>(h.m_table[t].dwSize, 4096)});
    const CBlockInfo& bi = d->GetBlockInfo();
    s.blocks = bi.GetBlockKosu();
    const tagBLOCKTBL* e = bi.GetEntries();
    int used = 0;
    for (uint32_t b = 0; b < s.blocks && used < 12; ++b) {
      if (e[b].wBtLinkSize == 0 && b % 50 != 0) continue;
      used += e[b].wBtLinkSize != 0;
      const std::string n = "block " + std::to_string(b);
      s.regions.push_back({n + " trie", e[b].dwAddress, e[b].wBcSize});
      if (e[b].wBtLinkSize) s.regions.push_back({n + " links", e[b].dwAddress + e[b].wBcSize, e[b].wBtLinkSize});
      if (e[b].wTailSize)
        s.regions.push_back({n + " tail", e[b].dwAddress + e[b].wBcSize + e[b].wBtLinkSize, e[b].wTailSize});
    }
    EXPECT_EQ(1, d->DicClose());
    s.bytes = Bytes(name);
    return s;
  }

  // A refused operation: the last error is one the engine gives.
  static void Refused(const char* what) {
    const uint32_t e = dGetLastError();
    EXPECT_TRUE(e != kUnset && KnownError(e)) << what << " failed with last error " << e;
  }

  // Walks a listing one call at a time (`call` fetches the next entry); the
  // walk must end within `bound` calls, and a refused call gives a known error.
  void Walk(const std::string& what, uint32_t bound, const std::function<bool(tagSRCHPAC&, int&)>& call) {
    qiro_test::ListRequest req;
    tagSRCHPAC& pac = req.pac;
    for (uint32_t step = 0;; ++step) {
      if (step == bound) {
        ADD_FAILURE() << what << " did not end within " << bound << " calls";
        return;
      }
      int status = 99;
      dSetLastError(kUnset);
      if (!call(pac, status)) {
        Refused(what.c_str());
        return;
      }
      if (status == kListDelivered) {
        pac.mode = 2;
      } else if (status == kListExhausted || status == kListNextBlock) {
        pac.mode = 1;
      } else {
        return;
      }
    }
  }

  // Walks the whole listing one way.
  void List(CDicFile& d, bool backward, uint32_t bound) {
    Walk(backward ? "backward listing" : "forward listing", bound, [&](tagSRCHPAC& pac, int& status) {
      uint8_t yomi[40] = {};
      char16_t hyoki[70] = {};
      tagTANGO t{yomi, hyoki, 0, 0};
      tagKGRINF kgr{};
      uint32_t flags = 7 | kListCategory | (backward ? kListBackward : 0);
      uint32_t count = 0, progress = 0;
      return d.Search(&pac, &t, &kgr, flags, &count, &progress, tagHYOKIMODE{}, status) != 0;
    });
  }

  // Walks the co-occurrence entries.
  void ListPairs(CDicFile& d, uint32_t bound) {
    Walk("pair walk", bound, [&](tagSRCHPAC& pac, int& status) {
      uint8_t ky[40] = {}, py[40] = {};
      char16_t kh[70] = {}, ph[70] = {};
      tagTANGO key{ky, kh, 0, 0}, partner{py, ph, 0, 0};
      uint32_t index = 0;
      uint8_t keyCode[6] = {}, partnerCode[6] = {};
      return d.SearchUserKyoki(&pac, &key, &partner, &index, keyCode, partnerCode, tagHYOKIMODE{}, status) != 0;
    });
  }

  void DriveRead(const Sample& s, Watchdog& dog, const std::string& tag, bool empty = false) {
    {
      dog.Step(tag + ": kind check");
      auto d = Obj(s.user, "bad.dic", kAccessRead);
      int kind = 0, incomplete = 0;
      uint32_t version = 0, userFlag = 0, high = 0;
      dSetLastError(kUnset);
      // An empty file is refused without a last error of its own.
      if (!d->CheckQiroDic(&kind, &version, &userFlag, &high, &incomplete) && !empty) Refused("kind check");
    }
    dog.Step(tag + ": open");
    auto d = Obj(s.user, "bad.dic", kAccessRead);
    dSetLastError(kUnset);
    if (!d->DicOpen()) {
      Refused("open");
      return;
    }
    ++stats_.opened;
    for (const Word& w : s.words) {
      dog.Step(tag + ": search");
      dSetLastError(kUnset);
      const int r = d->SearchKey(U(w.yomi), 1);
      if (r < 0) Refused("search");
      int status = 0;
      dSetLastError(kUnset);
      if (r == 1 && !d->GetCont(U(w.yomi), status, 1)) Refused("contents");
      ++(r == 1 ? stats_.found : stats_.missed);
      tagCMNTPAC out{};
      int endFlag = 0;
      Word t(w);
      dSetLastError(kUnset);
      d->GetCmnt(&t.t, 0, &out, tagHYOKIMODE{}, endFlag);
      if (w.yomi.size() <= 2) {  // first-sound and two-sound indexes
        uint8_t hinOr[16];
        uint32_t count = 0;
        d->GetHinsi(U(w.yomi), hinOr, count, status);
      }
    }
    for (uint32_t number = 1; number < 4; ++number) {  // usage examples, when the directory names some
      tagYOUREICMNTGET ex{};
      d->GetYoureiCmntData(&ex, number, 1);
    }
    if (s.user) {
      dog.Step(tag + ": cancel entries");
      for (size_t k = 0; k < 12 && k < s.words.size(); ++k) {
        d->GetCatCancel(s.words[k].hyoki.c_str(), s.words[s.words.size() - 1 - k].hyoki.c_str(), uint8_t(1 + k % 2));
        tagRECOUT rec{uint32_t(1 + k % 5), uint32_t(k), {uint8_t(k), 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
        d->GetRecCancel(&rec);
      }
      if (auto* u = dynamic_cast<CDicFileUser*>(d.get())) {
        uint8_t anl[1024];
        u->GetAnlLearnData(anl, sizeof anl);
      }
    }
    const uint32_t bound = 4 * uint32_t(s.words.size() + s.blocks) + 200;
    dog.Step(tag + ": forward listing");
    List(*d, false, bound);
    dog.Step(tag + ": backward listing");
    List(*d, true, bound);
    if (s.user) {
      dog.Step(tag + ": pair walk");
      ListPairs(*d, bound);
    }
    dog.Step(tag + ": close");
    d->DicClose();
  }

  void DriveWrite(const Sample& s, Watchdog& dog, const std::string& tag) {
    dog.Step(tag + ": open for writing");
    auto d = Obj(s.user, "bad.dic", kAccessReadWrite);
    if (!d->DicOpen()) return;
    const tagHYOKIMODE mode{};
    const Word fresh{"\xB1\xB6\xCA\xDD", u"\x65B0"};
    const Word pair{"\xCB\xE4", u"\x7A7A"};  // two-sound and first-sound indexes change
    const Word single{"\xE4", u"\x6728"};
    const Word& old = s.words[s.words.size() / 2];
    if (s.user) {  // user areas change and reach the file on close
      dog.Step(tag + ": cancel edits");
      d->SetCatCancel(fresh.hyoki.c_str(), old.hyoki.c_str(), 1);
      tagRECOUT rec{5, 1, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
      d->SetRecCancel(&rec, 1);
    }
    const Word& other = s.words[s.words.size() / 3];
    Word tf(fresh), tp(pair), ts(single), to(old), tn(Word{other.yomi, other.hyoki + u"\x6539"}), tx(other);
    tagCMNTPAC note{};
    note.kind = 255;
    note.flag = 2;
    std::copy_n(u"note", 4, note.title);
    const uint8_t catA[6] = {1, 1, 2, 3, 5, 8}, catB[6] = {8, 5, 3, 2, 1, 1};
    // Words sharing a reading's start land in one block until it splits.
    const bool burst = fill_ && (std::hash<std::string>{}(tag) % 6 == 0);
    const struct {
      const char* what;
      std::function<int()> run;
    } edits[] = {
        {"append", [&] { return d->AppendWord(&tf.t, mode, nullptr, 1); }},
        {"append of two sounds", [&] { return d->AppendWord(&tp.t, mode, nullptr, 1); }},
        {"append of one sound", [&] { return d->AppendWord(&ts.t, mode, nullptr, 1); }},
        {"delete", [&] { return d->DeleteWord(&to.t, mode); }},
        {"change", [&] { return d->ChangeWord(&tx.t, &tn.t, mode); }},
        {"comment", [&] { return d->AppendCmnt(&tf.t, &note, mode); }},
        {"pair", [&] { return d->AppendUserKyoki(&tf.t, &tn.t, catA, catB, 0, mode); }},
        {"burst of appends", [&] {
           if (!burst) return 1;
           int ok = 1;
           for (int k = 0; k < 120 && ok; ++k) {
             std::u16string h(40, char16_t(0x5000 + k));
             Word t(Word{other.yomi.substr(0, 1) + "\xB2" + char('\xB1' + k % 40) + char('\xB1' + k / 40), h});
             ok = d->AppendWord(&t.t, mode, nullptr, 1);
           }
           return ok;
         }},
    };
    for (const auto& e : edits) {
      dog.Step(tag + ": " + e.what);
      const std::vector<uint8_t> before = Bytes("bad.dic");
      dSetLastError(kUnset);
      const int ok = e.run();
      ++(ok ? stats_.edited : stats_.refusedEdits);
      if (!ok) {
        Refused(e.what);
        if (std::string(e.what) != "burst of appends") {
          EXPECT_TRUE(before == Bytes("bad.dic")) << "a failed " << e.what << " changed the file";
        }
      }
    }
    dog.Step(tag + ": close after edits");
    const std::vector<uint8_t> beforeClose = Bytes("bad.dic");
    dSetLastError(kUnset);
    if (!d->DicClose()) {  // the user areas could not be written
      Refused("close");
      EXPECT_TRUE(beforeClose == Bytes("bad.dic")) << "a failed close changed the file";
    }
    // What the edits left is read again.
    dog.Step(tag + ": search after edits");
    auto again = Obj(s.user, "bad.dic", kAccessRead);
    if (!again->DicOpen()) return;
    for (const Word& w : s.words) again->SearchKey(U(w.yomi), 1);
    again->DicClose();
  }

  // One seeded edit of the sample's bytes.
  static void Damage(const Sample& s, std::vector<uint8_t>& b, std::mt19937& rng, std::string& log) {
    const Region& r = s.regions[rng() % s.regions.size()];
    if (r.size == 0 || r.offset >= b.size()) return;
    const uint32_t size = std::min<uint32_t>(r.size, uint32_t(b.size()) - r.offset);
    const uint32_t op = rng() % 8;
    if (op == 7) {  // cut short inside the region
      const uint32_t at = r.offset + rng() % size;
      b.resize(at);
      log += " cut@" + std::to_string(at);
      return;
    }
    const uint32_t width = op < 2 ? 1 : op < 5 ? 2 : 4;
    if (size < width) return;
    uint32_t at = r.offset + rng() % (size - width + 1);
    if (width > 1 && rng() % 2) at -= (at - r.offset) % width;  // on the region's field grid
    uint32_t v;
    if (op == 0) {
      v = rng() & 0xFF;
    } else if (op == 1) {
      v = b[at] ^ (1u << (rng() % 8));
    } else {
      const uint32_t old = width == 2 ? GetBE16(&b[at]) : GetBE32(&b[at]);
      const uint32_t mask = width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
      const uint32_t picks[] = {0, 1, 2, old + 1, old - 1, old * 2, mask, mask >> 1, (mask >> 1) + 1,
                                uint32_t(b.size()), uint32_t(b.size()) - 1, uint32_t(rng() % 64), uint32_t(rng() % 4096),
                                uint32_t(rng())};
      v = picks[rng() % (sizeof picks / sizeof picks[0])] & mask;
    }
    if (width == 1) b[at] = uint8_t(v);
    if (width == 2) PutBE16(&b[at], uint16_t(v));
    if (width == 4) PutBE32(&b[at], v);
    log += " " + r.name + "@" + std::to_string(at) + "=" + std::to_string(v) + "/" + std::to_string(width);
  }

  void Run(const Sample& s, unsigned seed, int iterations) {
    Watchdog dog;
    const uint32_t maxEdits = uint32_t(std::max(1, EnvInt("ROBUST_EDITS", 3)));
    for (int it = 0; it < iterations; ++it) {
      std::mt19937 rng(seed + unsigned(it));
      std::vector<uint8_t> b = s.bytes;
      std::string log;
      for (uint32_t k = 0, n = 1 + rng() % maxEdits; k < n; ++k) Damage(s, b, rng, log);
      const std::string tag = (s.user ? "user" : "system") + std::string(" seed ") + std::to_string(seed + it) + ":" + log;
      SCOPED_TRACE(tag);
      Put("bad.dic", b);
      DriveRead(s, dog, tag, b.empty());
      Put("bad.dic", b);
      DriveWrite(s, dog, tag);
      if (HasFailure()) return;
    }
    // How far the damaged files got, to judge what the edits reach.
    std::printf("%d files: %u opened, %u readings found, %u missed, %u edits done, %u refused\n", iterations,
                stats_.opened, stats_.found, stats_.missed, stats_.edited, stats_.refusedEdits);
  }

  bool fill_ = true;  // some files also get a burst of appends that splits a block
  struct {
    uint32_t opened = 0, found = 0, missed = 0, edited = 0, refusedEdits = 0;
  } stats_;

  qiro_test::TempDir dir_;
  std::unique_ptr<NSIO_MNG> mng_;
  std::vector<std::unique_ptr<std::string>> names_;
};

TEST_F(MutationTest, SystemFile) {
  // Building it grows the tables in front of the block area while the first
  // block holds the append in progress: that block moves, and the edit stays.
  Sample s = Build(false, 260, 11);
  ASSERT_FALSE(HasFailure());
  ASSERT_GE(s.blocks, 3u);
  Run(s, unsigned(EnvInt("ROBUST_SEED", 1000)), EnvInt("ROBUST_ITERATIONS", kIterations));
}

TEST_F(MutationTest, UserFile) {
  Sample s = Build(true, 70, 23);
  ASSERT_FALSE(HasFailure());
  // A user file has hundreds of blocks: each walk over it costs more.
  Run(s, unsigned(EnvInt("ROBUST_SEED", 5000)), EnvInt("ROBUST_ITERATIONS", kIterations * 2 / 3));
}

}  // namespace

// Directory edits that make tables overlap or leave their order; seeded edits
// rarely hit two entries together.
TEST_F(MutationTest, TablesOutOfPlace) {
  Sample s = Build(false, 260, 11);
  ASSERT_FALSE(HasFailure());
  constexpr uint32_t H = 768 + 128;  // the directory
  auto off = [](const std::vector<uint8_t>& b, uint32_t t) { return GetBE32(&b[H + 8 * t]); };
  auto setOff = [](std::vector<uint8_t>& b, uint32_t t, uint32_t v) { PutBE32(&b[H + 8 * t], v); };
  const struct {
    const char* what;
    uint32_t table, like;  // table `table` is moved to the offset of table `like`
  } rows[] = {
      {"part-of-speech table on the block area", 13, 15},
      {"part-of-speech table on the block index", 13, 14},
      {"two-sound table on the block area", 12, 15},
      {"two-sound table on the part-of-speech table", 12, 13},
      {"block index on the part-of-speech table", 14, 13},
      {"part-of-speech table on the code table", 13, 2},
  };
  Watchdog dog;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> b = s.bytes;
    setOff(b, row.table, off(b, row.like));
    Put("bad.dic", b);
    DriveRead(s, dog, row.what);
    Put("bad.dic", b);
    DriveWrite(s, dog, row.what);
  }
}

