// Searches as a host makes them through qirovaae: a set of three system
// dictionaries and one user dictionary, opened from a file list, made at run
// time from the Debian word lists (mecab-ipadic and skkdic). Each search is
// the reading-ordered walk of utility call 516 over one reading (the words of
// that reading, one call per word and one more for the end). The same
// readings are searched three ways:
//   module    qirovaae loaded with dlopen, call 516 on the set's handle
//   set       the engine's manager in process, the same set
//   files     the engine in process, each member file alone; their sum
// The set's cost is set against the sum of its members, the call layer's is
// module against set. Workloads: random readings of the list, and every
// prefix of typed 8-12 code readings (what a host looks up while a user types).
//
//   qirovaae_bench [--words N] [--lookups L] [--typed T] [--passes P] [--cpu C]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchopts.h"
#include "noflush.h"
#include "dicbuild.h"
#include "dicfile/dicfile.h"
#include "dicfile/userdic.h"
#include "filewalk.h"
#include "manager/dicmng.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "hostmodules.h"
#include "qirovaae.h"
#include "tempdir.h"
#include "testdesktop.h"
#include "wordlist.h"

namespace {

using qiro_bench::Entry;

struct Options {
  size_t words = 0;  // 0: all
  size_t lookups = 100000;
  size_t typed = 2000;  // typed readings whose prefixes are searched
  int passes = 5;
  int cpu = -1;
};

constexpr int kMembers = 4;  // three system dictionaries, then the user dictionary

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

using qiro_bench::OneReading;
using qiro_bench::WalkFile;
using qiro_bench::WalkReading;

int Fail(const char* what) {
  std::fprintf(stderr, "%s failed: error %u\n", what, dGetLastError());
  return 1;
}

int Run(const Options& o) {
  qiro_bench::PinToCpu(o.cpu);
  const qiro_bench::WordList list = qiro_bench::ReadLists();
  const std::vector<Entry> entries = qiro_bench::Entries(list, o.words, 2026);
  if (entries.empty()) {
    std::fprintf(stderr, "no words: install mecab-ipadic and skkdic\n");
    return 1;
  }
  // Three tenths of the words into each system dictionary, the rest into the user's.
  std::map<std::string, std::vector<std::u16string>> members[kMembers];
  for (size_t i = 0; i < entries.size(); ++i) {
    const int m = int(i % 10) / 3;
    members[m][entries[i].yomi].push_back(entries[i].hyoki);
  }
  std::vector<std::string> readings;
  for (const Entry& e : entries) readings.push_back(e.yomi);
  std::sort(readings.begin(), readings.end());
  readings.erase(std::unique(readings.begin(), readings.end()), readings.end());

  qiro_test::TempDir dir;
  auto mng = qiro_test::MakeBoundManager(nullptr, dir.path().c_str());
  std::string paths[kMembers];
  for (int m = 0; m < kMembers - 1; ++m) {
    paths[m] = dir / ("sys" + std::to_string(m) + ".dic");
    std::vector<qiro_test::DicRecordDef> recs;
    for (const auto& [r, ws] : members[m]) recs.push_back({r, ws});
    qiro_test::DicBuildOptions opt;
    opt.perBlock = std::max<uint32_t>(opt.perBlock, uint32_t(recs.size() / 1800 + 1));  // a file holds 2,048 blocks
    if (!qiro_test::BuildDictionary(mng.get(), paths[m], recs, opt)) {
      std::fprintf(stderr, "building %s failed\n", paths[m].c_str());
      return 1;
    }
  }
  paths[3] = dir / "user.dic";
  {
    qiro::CDicFileUser d(mng.get(), 0);
    d.SetFileName(U(paths[3]));
    d.SetOpenMode(qiro::kAccessWrite);
    if (!d.Create() || !d.WriteNewFile(U("bench"), nullptr, nullptr)) return Fail("making the user dictionary");
    d.Close();
    d.SetOpenMode(qiro::kAccessReadWrite);
    if (!d.DicOpen()) return Fail("opening the user dictionary");
    qiro_bench::NoFlush noFlush;  // building it is not measured
    qiro::tagHYOKIMODE mode{};
    for (auto& [r, ws] : members[3]) {
      std::string y = r;
      for (std::u16string h : ws) {
        qiro::tagTANGO t{reinterpret_cast<uint8_t*>(y.data()), h.data(), 1, 1};
        if (!d.AppendWord(&t, mode, nullptr, 0) && dGetLastError() != qiro::DERR_DUPLICATE) {
          std::fprintf(stderr, "append failed: %u\n", dGetLastError());
          return 1;
        }
      }
    }
    if (!d.DicClose()) return Fail("closing the user dictionary");
  }

  // The workloads' readings.
  std::mt19937 rng(7);
  std::vector<std::string> random;
  for (size_t i = 0; i < o.lookups; ++i) random.push_back(readings[rng() % readings.size()]);
  std::vector<std::string> typed;
  for (const std::string& r : readings)
    if (r.size() >= 8 && r.size() <= 12) typed.push_back(r);
  std::shuffle(typed.begin(), typed.end(), rng);
  if (typed.size() > o.typed) typed.resize(o.typed);
  std::vector<std::string> prefixes;
  for (const std::string& r : typed)
    for (size_t k = 1; k <= r.size(); ++k) prefixes.push_back(r.substr(0, k));
  if (prefixes.empty()) prefixes.push_back(readings.front());

  // Each member alone, in process.
  std::unique_ptr<qiro::CDicFile> files[kMembers];
  for (int m = 0; m < kMembers; ++m) {
    files[m] = m == 3 ? std::make_unique<qiro::CDicFileUser>(mng.get(), 0) : std::make_unique<qiro::CDicFile>(mng.get(), 0);
    files[m]->SetFileName(U(paths[m]));
    files[m]->SetOpenMode(qiro::kAccessRead);
    if (!files[m]->DicOpen()) return Fail(paths[m].c_str());
  }

  // The set through the manager, in process.
  ::tagDICFILESET hostSet{};
  hostSet.setNo = QRAE_NO_SET;
  hostSet.user = paths[3].data();
  for (int m = 0; m < kMembers - 1; ++m) {
    hostSet.sys[m] = paths[m].data();
    hostSet.use[m] = 1;
  }
  qiro::CDicManager manager(mng.get(), 0);
  manager.Init(u"bench", nullptr, nullptr);
  qiro::tagDICSETREQ req{0, qiro::kNoSet, nullptr, reinterpret_cast<const qiro::tagDICFILESET*>(&hostSet)};
  uint32_t blocks = 0;
  if (!manager.Open(&req, 15, qiro::kAccessRead, &blocks)) {
    std::fprintf(stderr, "set open failed: %u\n", dGetLastError());
    return 1;
  }
  auto setSearch = [&](const std::string& r) {
    OneReading w(r);
    qiro::tagSEARCH range = w.Range();
    return WalkReading([&](uint32_t mode, int& status) {
      qiro::tagTANGO t{w.yomi, w.hyoki, 0, 0};
      qiro::tagWALKSTEP s{req.handle, qiro::tagSRCHPAC{&range, w.mask, mode, 7}, &t, nullptr, 7, 0, 0, 0};
      const int ok = manager.Search(s);
      status = s.status;
      return ok;
    });
  };

  qiro_bench::AeModule module;
  if (!module.Open(mng.get(), {paths[0], paths[1], paths[2]}, paths[3])) {
    std::fprintf(stderr, "module: %s\n", module.Error().c_str());
    return 1;
  }

  // The three ways must agree before anything is timed.
  long failures = 0;
  for (const std::vector<std::string>* load : {&random, &prefixes}) {
    for (size_t i = 0; i < load->size(); i += 97) {
      const std::string& r = (*load)[i];
      long sum = 0;
      for (auto& f : files) sum += WalkFile(*f, r);
      const long set = setSearch(r), mod = module.Search(r);
      if (set < 0 || mod != set || set > sum || (sum > 0 && set == 0)) {
        if (failures++ < 5) std::fprintf(stderr, "reading %zu: files %ld, set %ld, module %ld\n", i, sum, set, mod);
      }
    }
  }

  struct Row {
    std::string name;
    double module, set, files;  // ns per search
    double perMember[kMembers];
  };
  std::vector<Row> rows;
  for (const auto& [name, load] : {std::pair<const char*, const std::vector<std::string>*>{"random readings", &random},
                                   {"every prefix of typed 8-12 code readings", &prefixes}}) {
    const double n = double(load->size());
    Row row{name, 0, 0, 0, {}};
    long sink = 0;
    // The six ways take turns within each pass, so that a change of the
    // machine's load falls on all of them alike.
    std::vector<std::function<void()>> ways;
    for (int m = 0; m < kMembers; ++m)
      ways.push_back([&, m] {
        for (const std::string& r : *load) sink += WalkFile(*files[m], r);
      });
    ways.push_back([&] {
      for (const std::string& r : *load) sink += setSearch(r);
    });
    ways.push_back([&] {
      for (const std::string& r : *load) sink += module.Search(r);
    });
    const std::vector<double> secs = qiro_bench::TimeInTurns(o.passes, ways);
    for (int m = 0; m < kMembers; ++m) {
      row.perMember[m] = secs[m] / n * 1e9;
      row.files += row.perMember[m];
    }
    row.set = secs[kMembers] / n * 1e9;
    row.module = secs[kMembers + 1] / n * 1e9;
    benchmark::DoNotOptimize(sink);
    rows.push_back(row);
  }
  manager.Close(&req);

  std::printf("words %zu, distinct readings %zu; members: %zu, %zu, %zu system readings, %zu user readings\n",
              entries.size(), readings.size(), members[0].size(), members[1].size(), members[2].size(),
              members[3].size());
  std::printf("searches: %zu random readings, %zu prefixes of %zu typed readings\n\n", random.size(), prefixes.size(),
              typed.size());
  std::printf("%-42s %10s %10s %10s %10s %10s\n", "ns per search", "module", "set", "files sum", "set/files",
              "call layer");
  for (const Row& r : rows)
    std::printf("%-42s %10.0f %10.0f %10.0f %9.2fx %+9.1f%%\n", r.name.c_str(), r.module, r.set, r.files,
                r.set / r.files, (r.module / r.set - 1) * 100);
  std::printf("\n%-42s %10s %10s %10s %10s\n", "ns per search, each member alone", "sys0", "sys1", "sys2", "user");
  for (const Row& r : rows)
    std::printf("%-42s %10.0f %10.0f %10.0f %10.0f\n", r.name.c_str(), r.perMember[0], r.perMember[1], r.perMember[2],
                r.perMember[3]);
  std::printf("\ngoals: set/files at most 1.25x, call layer under 5%%\n");
  if (failures) {
    std::fprintf(stderr, "%ld readings gave different words through the set, the module and the files\n", failures);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  using qiro_bench::Into;
  if (const auto stop = qiro_bench::ReadOptions(argc, argv,
                                                {{"--words", "N", Into(&o.words)},
                                                 {"--lookups", "L", Into(&o.lookups)},
                                                 {"--typed", "T", Into(&o.typed)},
                                                 {"--passes", "P", Into(&o.passes, 1)},
                                                 {"--cpu", "C", Into(&o.cpu)}},
                                                "  --words N     the first N words of the shuffled list (default: all)\n"
                                                "  --lookups L   random readings searched (default 100000)\n"
                                                "  --typed T     typed readings whose prefixes are searched (default 2000)\n"
                                                "  --passes P    timed passes, of which the median counts (default 5)\n"
                                                "  --cpu C       pinned to core C (default: not pinned)\n"))
    return *stop;
  return Run(o);
}
