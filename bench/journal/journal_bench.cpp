// Registers seeded words into a new user dictionary, one edit per word, in
// each way edits can reach the file, and reports per edit: registrations per
// second, bytes written and flushes, each against the in-memory undo (the
// older way, where a process that dies mid-edit tears the file) in the same
// run. The file's POSIX calls are counted through the file I/O manager's table.
//
// - memory: writes go straight to the file, the overwritten bytes kept in memory;
// - journal: the rollback journal, every edit flushed twice and its directory once;
// - journal_noflush: the same with flushes that cost nothing (as on a memory
//   file system), which shows the journal's own work apart from the disk's latency;
// - journal_batch100: the journal with 100 registrations grouped into one edit.
// A real flush takes milliseconds on a disk, so the flushed runs register fewer words.
#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "benchwords.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace {

using namespace qiro;

struct Counts {
  uint64_t bytes = 0;
  uint64_t writes = 0;
  uint64_t fsyncs = 0;
  bool flushFree = false;
} g_counts;

ssize_t CountWrite(int fd, const void* b, size_t n) {
  const ssize_t r = Nsio_LibcPosix().write(fd, b, n);
  if (r > 0) g_counts.bytes += uint64_t(r);
  ++g_counts.writes;
  return r;
}

int CountFsync(int fd) {
  ++g_counts.fsyncs;
  if (g_counts.flushFree) return fcntl(fd, F_GETFD) == -1 ? -1 : 0;
  return Nsio_LibcPosix().fsync(fd);
}

const NSIO_POSIX* Counting() {
  static NSIO_POSIX t = [] {
    NSIO_POSIX p = Nsio_LibcPosix();
    p.write = &CountWrite;
    p.fsync = &CountFsync;
    return p;
  }();
  return &t;
}

using qiro_bench::Entry;
using qiro_bench::MakeWords;

struct Result {
  double perSecond = 0;
  double bytesPerEdit = 0;
  double fsyncsPerEdit = 0;
};

// Registers `words` words; batch 0 makes each registration its own edit.
Result Register(CEditJournal::Mode mode, bool flushFree, size_t words, size_t batch) {
  static const std::vector<Entry> all = MakeWords(100000, 2026);
  qiro_test::TempDir dir;
  auto mng = qiro_test::MakeBoundManager(nullptr, dir.path().c_str());
  const std::string path = dir / "bench.dic";
  auto d = qiro_bench::NewUserDic(mng.get(), path);
  d->SetJournalMode(mode);
  const NSIO_POSIX* previous = Nsio_SetPosix(Counting());
  g_counts = Counts{};
  g_counts.flushFree = flushFree;
  tagHYOKIMODE hm{};
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < words; ++i) {
    if (batch && i % batch == 0) d->BeginBatch();
    Entry e = all[i];
    tagTANGO t{reinterpret_cast<uint8_t*>(e.yomi.data()), e.hyoki.data(), 1, 1};
    if (!d->AppendWord(&t, hm, nullptr, 0)) {
      std::fprintf(stderr, "append %zu failed: %u\n", i, dGetLastError());
      std::abort();
    }
    if (batch && (i % batch == batch - 1 || i + 1 == words) && !d->EndBatch(1)) std::abort();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Nsio_SetPosix(previous);
  d->DicClose();
  const size_t edits = batch ? (words + batch - 1) / batch : words;
  return Result{double(words) / seconds, double(g_counts.bytes) / double(edits),
                double(g_counts.fsyncs) / double(edits)};
}

const Result& Today(size_t words) {
  static std::map<size_t, Result> cache;
  auto it = cache.find(words);
  if (it == cache.end()) it = cache.emplace(words, Register(CEditJournal::kInMemory, false, words, 0)).first;
  return it->second;
}

// Arguments: mode (0 memory, 1 journal), flushes free, words, batch.
void BM_Register(benchmark::State& state) {
  const auto mode = state.range(0) ? CEditJournal::kOnDisk : CEditJournal::kInMemory;
  const bool free = state.range(1) != 0;
  const size_t words = size_t(state.range(2));
  const size_t batch = size_t(state.range(3));
  Result r;
  for (auto _ : state) r = Register(mode, free, words, batch);
  const Result& today = Today(words);
  state.counters["per_s"] = r.perSecond;
  state.counters["rate_vs_memory"] = r.perSecond / today.perSecond;
  state.counters["bytes_per_edit"] = r.bytesPerEdit;
  state.counters["bytes_vs_memory"] = r.bytesPerEdit / today.bytesPerEdit;
  state.counters["fsyncs_per_edit"] = r.fsyncsPerEdit;
}
BENCHMARK(BM_Register)
    ->ArgNames({"journal", "noflush", "words", "batch"})
    ->Args({0, 0, 100000, 0})
    ->Args({1, 1, 100000, 0})
    ->Args({1, 0, 100000, 100})
    ->Args({0, 0, 2000, 0})
    ->Args({1, 0, 2000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
