// Word lists for benchmarks: the Debian mecab-ipadic and skkdic dictionaries
// read as readings in the engine's key codes (up to 64 written forms each),
// and the timing helper the benchmarks share.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace qiro_bench {

using WordList = std::map<std::string, std::set<std::u16string>>;

struct Entry {
  std::string yomi;
  std::u16string hyoki;
};

// Every reading the engine accepts with its written forms; empty when
// neither list is installed.
WordList ReadLists();
// The words one per entry, shuffled with seed; at most `words` of them (0: all).
std::vector<Entry> Entries(const WordList& list, size_t words, uint32_t seed);

double Median(std::vector<double> v);

// Runs `body` once to warm the caches, then once per pass; the median seconds.
template <class F>
double Time(int passes, F&& body) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> t;
  body();
  for (int p = 0; p < passes; ++p) {
    auto t0 = Clock::now();
    body();
    t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return Median(t);
}

// Runs every body once to warm the caches, then each once per pass in turn;
// the median seconds of each.
std::vector<double> TimeInTurns(int passes, const std::vector<std::function<void()>>& bodies);

}  // namespace qiro_bench
