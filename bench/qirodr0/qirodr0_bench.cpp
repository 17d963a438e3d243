// Open time, whole listings and exact-reading look-ups of the reader of the
// older kinds, on kind-7 and kind-8 dictionaries made from the SKK word list
// (synthetic words when it is not installed), through the module loaded with
// dlopen.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qirodr0.h"
#include "v9gen.h"

namespace {

// Builds one dictionary per kind in a temporary directory, loads the module and keeps the single
// pac and mng that all the benchmarks share. Calls have to run in order: Open, then any number of
// function 2 calls, then Close.
struct Fixture {
  Fixture() {
    char tmpl[] = "/tmp/qirodr0_bench.XXXXXX";
    dir = mkdtemp(tmpl);
    for (uint32_t kind : {7u, 8u}) {
      std::vector<v9gen::Entry> es = v9gen::WordListEntries(kind == 8 ? 40000 : 8000, kind);
      if (es.empty()) es = v9gen::SyntheticEntries(kind == 8 ? 40000 : 8000, 1, kind);
      v9gen::Options o;
      o.kind = kind;
      std::vector<uint8_t> b = v9gen::Build(es, o);
      std::string p = dir + "/k" + std::to_string(kind) + ".dic";
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
      paths[kind] = p;
      // Keeps an evenly spaced sample of at most 512 readings. With 8000 entries the step is 8000
      // / 512 + 1 = 16, which gives 500 readings; the added 1 keeps the step above zero for short
      // lists.
      for (size_t i = 0; i < es.size(); i += es.size() / 512 + 1) readings[kind].push_back(es[i].yomi);
    }
    void* m = dlopen(QIRODR0_SO, RTLD_NOW | RTLD_LOCAL);
    if (m == nullptr) {
      fprintf(stderr, "%s\n", dlerror());
      exit(1);
    }
    call = reinterpret_cast<decltype(call)>(dlsym(m, "call_dic"));
  }
  ~Fixture() {
    // The files go first because rmdir removes only an empty directory.
    for (auto& p : paths) unlink(p.c_str());
    rmdir(dir.c_str());
  }
  bool Open(uint32_t kind) {
    // Clearing the pac also drops the mode and startYomi left by an exact look-up, so a listing
    // opened afterwards starts with both at zero.
    std::memset(&pac, 0, sizeof pac);
    std::snprintf(pac.path, sizeof pac.path, "%s", paths[kind].c_str());
    pac.dicKind = kind;
    if (!call(0, &pac, &mng, 0)) return false;
    std::memset(pac.highYomi, 0xDF, 16);
    std::memset(pac.hinFilter, 1, sizeof pac.hinFilter);
    // The open needs the real kind, but the calls after it carry 7 for both dictionaries.
    pac.dicKind = 7;
    return true;
  }
  void Close() { call(1, &pac, &mng, 0); }

  std::string dir;
  // Indexed by the kind itself, hence nine slots to reach 8.
  std::string paths[9];
  std::vector<std::string> readings[9];
  decltype(&call_dic) call = nullptr;
  NSIO_MNG mng;
  tagDUTPAC pac;
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_OpenClose(benchmark::State& state) {
  F();  // the dictionaries are made before the timing starts
  uint32_t kind = uint32_t(state.range(0));
  for (auto _ : state) {
    if (!F().Open(kind)) state.SkipWithError("open failed");
    F().Close();
  }
}
BENCHMARK(BM_OpenClose)->Arg(7)->Arg(8);

void BM_WholeListing(benchmark::State& state) {
  uint32_t kind = uint32_t(state.range(0));
  int64_t words = 0;
  for (auto _ : state) {
    if (!F().Open(kind)) state.SkipWithError("open failed");
    while (F().call(2, &F().pac, &F().mng, 0) && F().pac.status == 0) ++words;
    F().Close();
  }
  // Counts words, not listings, though the time includes each open and close.
  state.SetItemsProcessed(words);
}
BENCHMARK(BM_WholeListing)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_ExactReading(benchmark::State& state) {
  uint32_t kind = uint32_t(state.range(0));
  if (!F().Open(kind)) state.SkipWithError("open failed");
  const auto& rs = F().readings[kind];
  size_t i = 0;
  for (auto _ : state) {
    tagDUTPAC& p = F().pac;
    p.mode = 1;
    std::snprintf(p.startYomi, sizeof p.startYomi, "%s", rs[i++ % rs.size()].c_str());
    // Steps through the words of this reading until the call returns zero or sets a status; the
    // words themselves are not used.
    while (F().call(2, &p, &F().mng, 0) && p.status == 0) {
    }
  }
  F().Close();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ExactReading)->Arg(7)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
