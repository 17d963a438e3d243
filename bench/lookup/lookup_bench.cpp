// Look-ups as an input method makes them, side by side with marisa-trie on the
// same readings: a user dictionary is built from the Debian word lists
// (mecab-ipadic and skkdic) through word registration, then exact look-ups in
// random order (trie and link only, and with the words), every prefix of typed
// readings, the keystroke replay and all readings in sorted order are timed
// (medians of several passes of the process's CPU time, engine and marisa-trie
// taking turns). Registration is measured per slice of 10,000
// words: appends per second, bytes written per word and the number of blocks.
//
//   bench_lookup [--words N] [--passes P] [--lookups L] [--cpu C] [--only register|engine]
//
// --words keeps the first N words of the shuffled list (a quick run), --cpu pins
// the process to one core. --only register stops after registration (for
// profiling it); --only engine builds no marisa-trie and frees the word lists
// before the look-ups, so that the memory figures are the engine's alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <marisa.h>
// Built with -DQIRO_BENCH_CALLGRIND and run under callgrind (--instr-atstart=no),
// each workload's instruction counts come out in a file of their own.
#ifdef QIRO_BENCH_CALLGRIND
#include <valgrind/callgrind.h>
#define PROF_START() CALLGRIND_START_INSTRUMENTATION
#define PROF_DUMP(n) CALLGRIND_DUMP_STATS_AT(n)
#else
#define PROF_START()
#define PROF_DUMP(n)
#endif

#include "benchopts.h"
#include "dicbuild.h"
#include "dicfile/blockcache.h"
#include "dicfile/dicfile.h"
#include "dicfile/userdic.h"
#include "filewalk.h"
#include "hostmodules.h"
#include "manager/dicmng.h"
#include "port/dicerr.h"
#include "storage/charconv.h"
#include "tempdir.h"
#include "wordlist.h"
#include "testdesktop.h"

namespace {

using namespace qiro;
using Clock = std::chrono::steady_clock;

struct Options {
  size_t words = 0;  // 0: all
  int passes = 15;
  size_t lookups = 100000;
  int cpu = -1;
  std::string only;  // "register", "engine" or empty: everything
};

using qiro_bench::Entry;
using qiro_bench::WordList;

// ---- the engine's dictionary ----

// Counts the bytes the dictionary writes to its file.
class CountingDic : public CDicFileUser {
 public:
  using CDicFileUser::CDicFileUser;
  int Writing(uint32_t, uint32_t n) override {
    bytesWritten += n;
    return 1;
  }
  uint64_t bytesWritten = 0;
};

struct Slice {
  size_t words;
  double perSecond;
  double perCpuSecond;  // appends per second of the process's own processor time
  double bytesPerWord;
  uint32_t blocks;
};

long RssKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Resets the peak resident size, so that the next reading of VmHWM covers only what follows.
void ResetPeakRss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

// Runs the engine's and marisa's bodies once each to warm the caches, then in
// turn once per pass; the median CPU seconds of the process for each. On a
// shared machine the CPU time counts other load far less than the
// wall clock, and taking turns lets both sides meet the same conditions.
template <class E, class M>
std::pair<double, double> InTurns(int passes, E&& engine, M&& marisa) {
  std::vector<double> te, tm;
  engine();
  marisa();
  for (int p = 0; p < passes; ++p) {
    double t0 = CpuSeconds();
    engine();
    double t1 = CpuSeconds();
    marisa();
    double t2 = CpuSeconds();
    te.push_back(t1 - t0);
    tm.push_back(t2 - t1);
  }
  return {qiro_bench::Median(std::move(te)), qiro_bench::Median(std::move(tm))};
}

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

void PrintSlices(const std::vector<Slice>& slices) {
  std::printf("\nregistration by slice:\n%10s %12s %16s %14s %8s\n", "words", "appends/s", "appends/cpu-s",
              "bytes/word", "blocks");
  for (const Slice& s : slices)
    std::printf("%10zu %12.0f %16.0f %14.0f %8u\n", s.words, s.perSecond, s.perCpuSecond, s.bytesPerWord, s.blocks);
}

// Exact look-ups that copy every word of each reading out; the number that missed.
size_t LookUpWithWords(CDicFile& d, const std::vector<std::string>& readings, std::u16string& sink) {
  size_t misses = 0;
  for (const std::string& r : readings) {
    if (d.SearchKey(U(r), 1) != 1) {
      ++misses;
      continue;
    }
    const CDicContEdit& c = d.GetRecord().Cont();
    tagHYOKIMODE m{};
    for (uint32_t i = 0; i < c.GetCount(); ++i) {
      char16_t w[kMaxWord + 8] = {};
      uint32_t okuri = 0;
      c.GetTango(i)->GetHyoki(U(r), w, m, okuri);
      sink.assign(w);
    }
  }
  return misses;
}

// Runs the bodies in turn once per pass, each timed right after a run of its
// own that warms the processor's caches for it; the median CPU seconds of the
// process for each.
std::vector<double> InTurnsAll(int passes, const std::vector<std::function<void()>>& bodies) {
  std::vector<std::vector<double>> t(bodies.size());
  for (int p = 0; p < passes; ++p) {
    for (size_t i = 0; i < bodies.size(); ++i) {
      bodies[i]();
      const double t0 = CpuSeconds();
      bodies[i]();
      t[i].push_back(CpuSeconds() - t0);
    }
  }
  std::vector<double> out;
  for (auto& v : t) out.push_back(qiro_bench::Median(std::move(v)));
  return out;
}

using qiro_bench::WalkFile;

// A host's requests: every prefix of the typed readings asked of one file with
// a DicOpen per request, of a set of a system and a user dictionary through
// the manager (call 257's path), and through both modules (257 and 516), next
// to the same look-ups on the two files directly and to marisa-trie asked on
// both word lists. Both files hold the whole list, so marisa-trie is asked
// twice over its one trie. 0, or the exit status of a failure.
int RequestPaths(const Options& o, NSIO_MNG* mng, const std::string& sysPath, const std::string& userPath,
                 const std::vector<Entry>& entries, const std::vector<std::string>& typed, CDicFile& user,
                 const marisa::Trie& trie, const std::vector<std::vector<std::u16string>>& wordsById) {
  // The system dictionary: the same words, written whole.
  {
    std::map<std::string, std::vector<std::u16string>> byReading;
    for (const Entry& e : entries) byReading[e.yomi].push_back(e.hyoki);
    std::vector<qiro_test::DicRecordDef> recs;
    for (auto& [r, ws] : byReading) {
      std::sort(ws.begin(), ws.end());
      ws.erase(std::unique(ws.begin(), ws.end()), ws.end());
      recs.push_back({r, ws});
    }
    qiro_test::DicBuildOptions opt;
    opt.perBlock = std::max<uint32_t>(opt.perBlock, uint32_t(recs.size() / 1800 + 1));  // a file holds 2,048 blocks
    if (!qiro_test::BuildDictionary(mng, sysPath, recs, opt)) {
      std::fprintf(stderr, "building %s failed\n", sysPath.c_str());
      return 1;
    }
  }
  CDicFile sys(mng, 0);
  sys.SetFileName(U(sysPath));
  sys.SetOpenMode(kAccessRead);
  if (!sys.DicOpen()) {
    std::fprintf(stderr, "opening %s failed: %u\n", sysPath.c_str(), dGetLastError());
    return 1;
  }

  // Set 0 of the manager, current: the system dictionary and the user dictionary.
  std::string sysName = sysPath, userName = userPath;
  CDicManager manager(mng, 0);
  manager.Init(u"bench", nullptr, nullptr);
  tagDICFILESET names{};
  names.setNo = 0;
  names.user = userName.data();
  names.sys[0] = sysName.data();
  names.use[0] = 1;
  uint32_t prev = 0;
  if (!manager.SetDicName(&names) || !manager.Property().SetActiveDic(0, &prev)) {
    std::fprintf(stderr, "configuring the set failed: %u\n", dGetLastError());
    return 1;
  }
  qiro_bench::AnlModule anl;
  qiro_bench::AeModule ae;
  if (!anl.Open(mng, {sysPath}, userPath) || !ae.Open(mng, {sysPath}, userPath)) {
    std::fprintf(stderr, "modules: %s %s\n", anl.Error().c_str(), ae.Error().c_str());
    return 1;
  }

  std::vector<std::string> prefixes;
  for (const std::string& r : typed)
    for (size_t k = 1; k <= r.size(); ++k) prefixes.push_back(r.substr(0, k));
  uint8_t hinOr[64], anl19[19];
  auto fileHinsi = [&](CDicFile& f, const std::string& p) {
    uint32_t count = 0;
    int status = 0;
    f.GetHinsi(U(p), hinOr, count, status);
    return status;
  };
  auto setHinsi = [&](const std::string& p) {
    std::string y = p;
    tagDICGET g{};
    g.yomi = reinterpret_cast<uint8_t*>(y.data());
    g.anl = anl19;
    g.mode = 1;
    return manager.GetHinsi(&g) ? int(g.status) : -1;
  };

  // The ways must agree before anything is timed.
  long failures = 0;
  for (size_t i = 0; i < prefixes.size(); i += 13) {
    const std::string& p = prefixes[i];
    const int s = fileHinsi(sys, p), u = fileHinsi(user, p);
    const int want = s == 1 || u == 1 ? 1 : (s == 2 || u == 2 ? 2 : 0);
    const int viaSet = setHinsi(p), via257 = anl.Hinsi(p);
    const long ws = WalkFile(sys, p), wu = WalkFile(user, p), via516 = ae.Search(p);
    if (viaSet != want || via257 != want || via516 < std::max(ws, wu) || via516 > ws + wu) {
      if (failures++ < 5)
        std::fprintf(stderr, "prefix %zu: files %d/%d, set %d, 257 %d; walks %ld/%ld, 516 %ld\n", i, s, u, viaSet,
                     via257, ws, wu, via516);
    }
  }

  marisa::Agent agent;
  std::u16string sink;
  long words = 0;
  int statuses = 0;
  auto marisaPrefixes = [&](const std::string& r) {
    agent.set_query(r.c_str(), r.size());
    while (trie.common_prefix_search(agent)) benchmark::DoNotOptimize(agent.key().id());
  };
  auto marisaWords = [&](const std::string& p) {
    agent.set_query(p.c_str(), p.size());
    if (!trie.lookup(agent)) return;
    for (const std::u16string& w : wordsById[agent.key().id()]) sink.assign(w);
  };
  // Engine bodies over every prefix of each typed reading.
  auto perPrefix = [&](auto&& each) {
    return [&, each] {
      for (const std::string& r : typed)
        for (size_t k = 1; k <= r.size(); ++k) each(r, k);
    };
  };
  // A descriptor of the user dictionary of its own, for the status calls.
  const int statFd = mng->Nsio_open(NSIO_LOCAL, userPath.c_str(), O_RDONLY, 0);
  if (statFd < 0) {
    std::fprintf(stderr, "opening %s failed\n", userPath.c_str());
    return 1;
  }
  std::string p;
  std::vector<std::function<void()>> bodies = {
      // 0: one file, bare; 1: DicOpen per typed reading; 2: DicOpen per prefix
      perPrefix([&](const std::string& r, size_t k) { statuses += fileHinsi(user, p.assign(r, 0, k)); }),
      perPrefix([&](const std::string& r, size_t k) {
        if (k == 1) user.DicOpen();
        statuses += fileHinsi(user, p.assign(r, 0, k));
      }),
      perPrefix([&](const std::string& r, size_t k) {
        user.DicOpen();
        statuses += fileHinsi(user, p.assign(r, 0, k));
      }),
      // 3: marisa-trie, one word list
      [&] { for (const auto& r : typed) marisaPrefixes(r); },
      // 4: the two files directly; 5: the set through the manager; 6: call 257
      perPrefix([&](const std::string& r, size_t k) {
        p.assign(r, 0, k);
        statuses += fileHinsi(sys, p) + fileHinsi(user, p);
      }),
      perPrefix([&](const std::string& r, size_t k) { statuses += setHinsi(p.assign(r, 0, k)); }),
      perPrefix([&](const std::string& r, size_t k) { statuses += anl.Hinsi(p.assign(r, 0, k)); }),
      // 7: marisa-trie, both word lists
      [&] {
        for (const auto& r : typed) {
          marisaPrefixes(r);
          marisaPrefixes(r);
        }
      },
      // 8: walks of each prefix in the two files directly; 9: call 516 on the set
      [&] {
        for (const std::string& q : prefixes) words += WalkFile(sys, q) + WalkFile(user, q);
      },
      [&] {
        for (const std::string& q : prefixes) words += ae.Search(q);
      },
      // 10: marisa-trie, both word lists, each prefix looked up with its words copied out
      [&] {
        for (const std::string& q : prefixes) {
          marisaWords(q);
          marisaWords(q);
        }
      },
      // 11: one status call per prefix on the user dictionary, the way a
      // request's check of a file goes (through the file I/O manager)
      [&] {
        struct stat st;
        for (size_t i = 0; i < prefixes.size(); ++i) statuses += mng->Nsio_fstat(statFd, &st);
      },
  };
  const std::vector<double> t = InTurnsAll(o.passes, bodies);
  mng->Nsio_close(statFd);
  benchmark::DoNotOptimize(words);
  benchmark::DoNotOptimize(statuses);
  benchmark::DoNotOptimize(sink);
  const double n = double(prefixes.size());
  auto ns = [&](size_t i) { return t[i] / n * 1e9; };
  // The bare look-up (and each way's ratio to it) tells the engine's work from
  // the machine's: the checks of the files, one status call per file a request
  // touches, cost what the kernel takes for them, which differs from machine to
  // machine far more than the look-ups do.
  std::printf("\n%-62s %10s %10s %8s %8s %8s\n", "a host's requests, every prefix of a typed reading (per prefix)",
              "engine ns", "marisa ns", "/marisa", "/files", "/bare");
  auto row = [&](const char* name, size_t engine, size_t marisa, size_t files) {
    std::printf("%-62s %10.1f %10.1f %7.2fx", name, ns(engine), ns(marisa), t[engine] / t[marisa]);
    if (files != engine)
      std::printf(" %7.2fx", t[engine] / t[files]);
    else
      std::printf(" %8s", "");
    std::printf(" %7.2fx\n", t[engine] / t[0]);
  };
  row("one file, bare", 0, 3, 0);
  row("one file, DicOpen per typed reading", 1, 3, 0);
  row("one file, DicOpen per prefix", 2, 3, 0);
  row("system + user files directly", 4, 7, 4);
  row("set, manager (call 257's path)", 5, 7, 4);
  row("set, call 257 through the dispatcher module", 6, 7, 4);
  row("system + user files directly, walks (words copied out)", 8, 10, 8);
  row("set, call 516 through qirovaae (words copied out)", 9, 10, 8);
  std::printf("one fstat of a dictionary file through the file I/O manager on this machine: %.1f ns"
              " (%.2fx the bare look-up)\n",
              ns(11), t[11] / t[0]);
  sys.DicClose();
  if (failures) {
    std::fprintf(stderr, "%ld prefixes answered differently through the set, the modules and the files\n", failures);
    return 1;
  }
  return 0;
}

int Run(const Options& o) {
  qiro_bench::PinToCpu(o.cpu);
  WordList list = qiro_bench::ReadLists();
  std::vector<Entry> entries = qiro_bench::Entries(list, o.words, 2026);
  if (entries.empty()) {
    std::fprintf(stderr, "no words: install mecab-ipadic and skkdic\n");
    return 1;
  }
  std::set<std::string> readingSet;
  for (const Entry& e : entries) readingSet.insert(e.yomi);
  std::vector<std::string> sorted(readingSet.begin(), readingSet.end());
  std::printf("words %zu, distinct readings %zu\n", entries.size(), sorted.size());

  // Registration.
  qiro_test::TempDir dir;
  auto mng = qiro_test::MakeBoundManager(nullptr, dir.path().c_str());
  const std::string path = dir / "bench.dic";
  auto open = [&](uint32_t mode) {
    auto d = std::make_unique<CountingDic>(mng.get(), 0);
    d->SetFileName(reinterpret_cast<const unsigned char*>(path.c_str()));
    d->SetOpenMode(mode);
    return d;
  };
  {
    auto d = open(kAccessWrite);
    if (!d->Create() || !d->WriteNewFile(U("bench"), nullptr, nullptr)) std::abort();
    d->Close();
  }
  std::vector<Slice> slices;
  {
    auto d = open(kAccessReadWrite);
    if (!d->DicOpen()) std::abort();
    tagHYOKIMODE mode{};
    const size_t step = entries.size() >= 100000 ? 10000 : std::max<size_t>(entries.size() / 10, 1);
    auto t0 = Clock::now();
    double c0 = CpuSeconds();
    uint64_t b0 = d->bytesWritten;
    for (size_t i = 0; i < entries.size(); ++i) {
      Entry& e = entries[i];
      std::string y = e.yomi;
      std::u16string h = e.hyoki;
      tagTANGO t{reinterpret_cast<uint8_t*>(y.data()), h.data(), 1, 1};
      if (!d->AppendWord(&t, mode, nullptr, 0) && dGetLastError() != DERR_DUPLICATE) {
        std::fprintf(stderr, "append %zu failed: %u\n", i, dGetLastError());
        return 1;
      }
      if ((i + 1) % step == 0 || i + 1 == entries.size()) {
        const size_t n = (i % step) + 1;
        auto now = Clock::now();
        const double c = CpuSeconds();
        slices.push_back({i + 1, double(n) / std::chrono::duration<double>(now - t0).count(), double(n) / (c - c0),
                          double(d->bytesWritten - b0) / double(n), d->GetBlockKosu()});
        t0 = now;
        c0 = c;
        b0 = d->bytesWritten;
      }
    }
    if (!d->DicClose()) std::abort();
  }
  if (o.only == "register") {
    PrintSlices(slices);
    return 0;
  }

  // The random look-ups' readings.
  std::mt19937 rng(7);
  std::vector<std::string> random;
  for (size_t i = 0; i < o.lookups; ++i) random.push_back(sorted[rng() % sorted.size()]);
  std::u16string sink;
  if (o.only == "engine") {
    // Only the readings to look up stay: what the process grows by from here is the engine's.
    list = {};
    entries = {};
    readingSet = {};
    sorted = {};
    malloc_trim(0);
    ResetPeakRss();
    const long base = RssKb("VmRSS:");
    const long baseAnon = RssKb("RssAnon:");
    const double cachedBefore = double(CBlockCache::Instance().GetBytes()) / 1048576.0;
    auto d = open(kAccessRead);
    if (!d->DicOpen()) std::abort();
    const size_t missed = LookUpWithWords(*d, random, sink);
    const long after = RssKb("VmRSS:");
    const long peak = RssKb("VmHWM:");
    d->DicClose();
    std::printf("%zu look-ups with the words; block cache %.1f MB of %.1f MB budget, %zu blocks\n", random.size(),
                double(CBlockCache::Instance().GetBytes()) / 1048576.0,
                double(CBlockCache::Instance().GetBudget()) / 1048576.0, CBlockCache::Instance().GetCount());
    std::printf("RSS %.1f MB before opening the dictionary (%.1f MB of it the heap, %.1f MB cached blocks), %.1f MB after "
                "the look-ups, peak %.1f MB: the engine %.1f MB\n",
                base / 1024.0, baseAnon / 1024.0, cachedBefore, after / 1024.0, peak / 1024.0, (peak - base) / 1024.0);
    PrintSlices(slices);
    return missed ? 1 : 0;
  }

  // marisa-trie over the same readings, with the words by key id.
  marisa::Keyset keyset;
  for (const std::string& r : sorted) keyset.push_back(r.c_str(), r.size());
  marisa::Trie trie;
  trie.build(keyset);
  std::vector<std::vector<std::u16string>> wordsById(trie.size());
  {
    marisa::Agent a;
    for (const auto& [r, ws] : list) {
      if (!readingSet.count(r)) continue;
      a.set_query(r.c_str(), r.size());
      if (trie.lookup(a)) wordsById[a.key().id()].assign(ws.begin(), ws.end());
    }
  }

  // The typed readings.
  std::vector<std::string> typed;
  for (const std::string& r : sorted)
    if (r.size() >= 8 && r.size() <= 12) typed.push_back(r);
  std::shuffle(typed.begin(), typed.end(), rng);
  if (typed.size() > 2000) typed.resize(2000);
  if (typed.empty()) typed.push_back(sorted.back());
  size_t prefixes = 0, replay = 0;
  for (const std::string& r : typed) {
    prefixes += r.size();
    replay += r.size() * (r.size() + 1) / 2;
  }

  const long rssBefore = RssKb("VmRSS:");
  auto d = open(kAccessRead);
  if (!d->DicOpen()) std::abort();
  size_t misses = 0;
  uint8_t hinOr[64];
  auto engineExact = [&](int load) {
    for (const std::string& r : random) misses += d->SearchKey(U(r), load) == 1 ? 0 : 1;
  };
  auto engineWords = [&]() { misses += LookUpWithWords(*d, random, sink); };
  auto enginePrefixes = [&](const std::string& r, size_t upTo) {
    std::string p;
    for (size_t k = 1; k <= upTo; ++k) {
      p.assign(r, 0, k);
      uint32_t count = 0;
      int status = 0;
      benchmark::DoNotOptimize(d->GetHinsi(U(p), hinOr, count, status));
    }
  };
  marisa::Agent agent;
  auto marisaExact = [&]() {
    for (const std::string& r : random) {
      agent.set_query(r.c_str(), r.size());
      misses += trie.lookup(agent) ? 0 : 1;
    }
  };
  auto marisaWords = [&]() {
    for (const std::string& r : random) {
      agent.set_query(r.c_str(), r.size());
      if (!trie.lookup(agent)) {
        ++misses;
        continue;
      }
      for (const std::u16string& w : wordsById[agent.key().id()]) sink.assign(w);
    }
  };
  auto marisaPrefixes = [&](const std::string& r, size_t upTo) {
    agent.set_query(r.c_str(), upTo);
    while (trie.common_prefix_search(agent)) benchmark::DoNotOptimize(agent.key().id());
  };

  struct Row {
    const char* name;
    double engine, marisa;  // ns per unit
  };
  std::vector<Row> rows;
  PROF_START();
  PROF_DUMP("setup");
  const double n = double(random.size());
  auto add = [&](const char* name, std::pair<double, double> t, double units) {
    rows.push_back({name, t.first / units * 1e9, t.second / units * 1e9});
  };
  add("exact look-up, random order (trie and link)", InTurns(o.passes, [&] { engineExact(0); }, marisaExact), n);
  PROF_DUMP("exact");
  add("the same, with the words copied out", InTurns(o.passes, engineWords, marisaWords), n);
  PROF_DUMP("words");
  add("every prefix of a typed 8-12 code reading (per prefix)",
      InTurns(o.passes, [&] { for (const auto& r : typed) enginePrefixes(r, r.size()); },
              [&] { for (const auto& r : typed) marisaPrefixes(r, r.size()); }),
      double(prefixes));
  PROF_DUMP("prefix");
  add("keystroke replay, all prefixes after each key (per key)",
      InTurns(o.passes, [&] { for (const auto& r : typed) for (size_t k = 1; k <= r.size(); ++k) enginePrefixes(r, k); },
              [&] { for (const auto& r : typed) for (size_t k = 1; k <= r.size(); ++k) marisaPrefixes(r, k); }),
      double(prefixes));
  PROF_DUMP("replay");
  auto engineSorted = [&] {
    for (const std::string& r : sorted) misses += d->SearchKey(U(r), 0) == 1 ? 0 : 1;
  };
  auto marisaSorted = [&] {
    for (const std::string& r : sorted) {
      agent.set_query(r.c_str(), r.size());
      misses += trie.lookup(agent) ? 0 : 1;
    }
  };
  add("all readings in sorted order", InTurns(o.passes, engineSorted, marisaSorted), double(sorted.size()));
  PROF_DUMP("sorted");
  const long rssAfter = RssKb("VmRSS:");
  benchmark::DoNotOptimize(sink);
  (void)replay;
  std::printf("\n%-58s %12s %12s %8s\n", "workload", "engine ns", "marisa ns", "ratio");
  for (const Row& r : rows) std::printf("%-58s %12.1f %12.1f %7.2fx\n", r.name, r.engine, r.marisa, r.engine / r.marisa);
  if (const int failed = RequestPaths(o, mng.get(), dir / "system.dic", path, entries, typed, *d, trie, wordsById))
    return failed;
  d->DicClose();
  PrintSlices(slices);
  std::printf("\nblock cache %.1f MB of %.1f MB budget; RSS %.1f MB before the look-ups, %.1f MB after, peak %.1f MB\n",
              double(CBlockCache::Instance().GetBytes()) / 1048576.0, double(CBlockCache::Instance().GetBudget()) / 1048576.0,
              rssBefore / 1024.0, rssAfter / 1024.0, RssKb("VmHWM:") / 1024.0);
  if (misses) {
    std::fprintf(stderr, "%zu look-ups missed a registered reading\n", misses);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  using qiro_bench::Into;
  auto only = [&o](const char* v) {
    if (v != std::string("register") && v != std::string("engine")) return false;
    o.only = v;
    return true;
  };
  if (const auto stop = qiro_bench::ReadOptions(
          argc, argv,
          {{"--words", "N", Into(&o.words)},
           {"--passes", "P", Into(&o.passes, 1)},
           {"--lookups", "L", Into(&o.lookups)},
           {"--cpu", "C", Into(&o.cpu)},
           {"--only", "register|engine", only}},
          "  --words N     the first N words of the shuffled list (default: all)\n"
          "  --passes P    timed passes, of which the median counts (default 15)\n"
          "  --lookups L   random look-ups a pass (default 100000)\n"
          "  --cpu C       pinned to core C (default: not pinned)\n"
          "  --only register  stops after registration; --only engine builds no marisa-trie\n"
          "                and frees the word lists, for the engine's memory alone\n"))
    return *stop;
  return Run(o);
}
