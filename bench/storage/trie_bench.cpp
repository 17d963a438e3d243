// Trie: exact search in a full block, and insertion into a block that is
// nearly full (the worst case of the free-base scan).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "storage/dicbc.h"

using namespace qiro;

namespace {

void DenseCodes(CDicCode& code) {
  uint16_t t[256] = {};
  uint16_t next = 2;
  for (int c = 0xA6; c <= 0xDD; ++c) t[c] = next++;  // half-width kana letters
  t[kEndCode] = 1;
  code.SetDicCode(t);
}

// Fills a block with random kana readings until it refuses more; returns them.
std::vector<std::string> Fill(CDicBc& bc, const CDicCode& code, size_t limit) {
  std::mt19937 rng(42);
  std::vector<std::string> keys;
  bc.Init(kBcMaxSize);
  int16_t links = 0;
  while (keys.size() < limit) {
    std::string k;
    size_t len = 2 + rng() % 6;
    for (size_t i = 0; i < len; ++i) k.push_back(char(0xA6 + rng() % 56));
    k.push_back(char(kEndCode));
    int16_t out = 0;
    if (!bc.Insert(reinterpret_cast<const uint8_t*>(k.c_str()), code, out)) break;
    if (out > 0) {
      bc.WriteBase(uint32_t(out), int16_t(-++links));
      bc.InsertEnd(links);
      keys.push_back(k);
    }
  }
  return keys;
}

void BM_TrieSearchFullBlock(benchmark::State& state) {
  CDicCode code;
  DenseCodes(code);
  CDicBc bc;
  std::vector<std::string> keys = Fill(bc, code, 100000);
  size_t i = 0;
  for (auto _ : state) {
    uint16_t out = 0;
    benchmark::DoNotOptimize(bc.Search(reinterpret_cast<const uint8_t*>(keys[i].c_str()), code, out));
    if (++i == keys.size()) i = 0;
  }
  state.counters["readings"] = double(keys.size());
}
BENCHMARK(BM_TrieSearchFullBlock);

void BM_TrieInsertNearlyFullBlock(benchmark::State& state) {
  CDicCode code;
  DenseCodes(code);
  CDicBc full;
  std::vector<std::string> keys = Fill(full, code, 100000);
  // The block minus its last 50 readings, refilled with them on every round.
  CDicBc base;
  Fill(base, code, keys.size() - 50);
  std::vector<uint8_t> image(base.GetData(), base.GetData() + kBcMaxSize);
  for (auto _ : state) {
    state.PauseTiming();
    CDicBc bc;
    bc.Init(kBcMaxSize);
    std::copy(image.begin(), image.end(), bc.GetData());
    bc.SetData(0);
    state.ResumeTiming();
    int16_t links = int16_t(keys.size() - 50);
    for (size_t k = keys.size() - 50; k < keys.size(); ++k) {
      int16_t out = 0;
      if (bc.Insert(reinterpret_cast<const uint8_t*>(keys[k].c_str()), code, out) && out > 0) {
        bc.WriteBase(uint32_t(out), int16_t(-++links));
        bc.InsertEnd(links);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_TrieInsertNearlyFullBlock);

}  // namespace

BENCHMARK_MAIN();
