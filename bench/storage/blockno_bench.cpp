// Block lookup over a 2048-block index.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/blockinfo.h"

using namespace qiro;

void BM_GetBlockNo2048(benchmark::State& state) {
  const uint32_t n = kMaxBlocks;
  std::vector<uint8_t> keys((n + 1) * kBlockKeySize, 0);
  // Keys take even numbers only, from K00000 upwards in rising order; the extra last key stays all
  // zero.
  for (uint32_t i = 0; i < n; ++i) std::snprintf(reinterpret_cast<char*>(&keys[i * kBlockKeySize]), 16, "K%05u", i * 2);
  CBlockInfo bi;
  bi.SetBlockInfo(keys.data());
  std::mt19937 rng(7);
  std::vector<std::string> readings;
  for (int i = 0; i < 4096; ++i) {
    char buf[24];
    // Numbers cover odd and even values, and the suffix keeps a reading from equalling a key:
    // K00005XYZ and K00004XYZ both sort between K00004 and K00006.
    std::snprintf(buf, sizeof buf, "K%05uXYZ", unsigned(rng() % (2 * n)));
    readings.emplace_back(buf);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bi.GetBlockNo(reinterpret_cast<const uint8_t*>(readings[i].c_str())));
    if (++i == readings.size()) i = 0;
  }
}
BENCHMARK(BM_GetBlockNo2048);

BENCHMARK_MAIN();
