// Registers a seeded list of 100,000 readings into a new user dictionary and
// measures the append rate as the file grows, warm exact searches of every
// reading with the file bytes each one reads (counted at the file calls), and the file's size per word.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchwords.h"
#include "noflush.h"
#include "dicfile/dicfile.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace {

using namespace qiro;

constexpr size_t kWords = 100000;
constexpr size_t kStep = 10000;

// Counts the bytes read from local files while it lives.
class ReadCounter {
 public:
  ReadCounter() : previous_(&Nsio_Posix()) {
    next_ = previous_;
    bytes_ = 0;
    Nsio_SetPosix(&Table());
  }
  ~ReadCounter() { Nsio_SetPosix(previous_); }
  ReadCounter(const ReadCounter&) = delete;
  ReadCounter& operator=(const ReadCounter&) = delete;
  uint64_t Bytes() const { return bytes_; }

 private:
  static ssize_t Counted(ssize_t r) {
    if (r > 0) bytes_ += uint64_t(r);
    return r;
  }
  static const NSIO_POSIX& Table() {
    static const NSIO_POSIX table = [] {
      NSIO_POSIX t = *next_;
      t.read = [](int fd, void* buf, size_t n) { return Counted(next_->read(fd, buf, n)); };
      t.pread = [](int fd, void* buf, size_t n, off_t at) { return Counted(next_->pread(fd, buf, n, at)); };
      return t;
    }();
    return table;
  }
  static inline const NSIO_POSIX* next_ = nullptr;
  static inline uint64_t bytes_ = 0;
  const NSIO_POSIX* previous_;
};

using qiro_bench::Entry;
using qiro_bench::MakeWords;

struct Built {
  qiro_test::TempDir dir;
  std::unique_ptr<NSIO_MNG> mng;
  std::string path;
  std::vector<Entry> words;
  std::vector<double> segmentRate;  // appends per second in each 10,000
  double totalSeconds = 0;
  uint64_t fileSize = 0;
  uint32_t blocks = 0;
};

std::unique_ptr<CDicFileUser> Open(Built& b, uint32_t mode) {
  return qiro_bench::UserDic<CDicFileUser>(b.mng.get(), b.path, mode);
}

Built& Dictionary() {
  static std::unique_ptr<Built> b = [] {
    auto px = std::make_unique<Built>();
    Built& x = *px;
    x.mng = qiro_test::MakeBoundManager(nullptr, x.dir.path().c_str());
    x.path = x.dir / "bench.dic";
    x.words = MakeWords(kWords, 2026);
    auto d = qiro_bench::NewUserDic<CDicFileUser>(x.mng.get(), x.path);
    // The journal's two flushes per registration would measure the disk's
    // latency: they return at once here (what they cost is measured in
    // bench/journal).
    qiro_bench::NoFlush noFlush;
    tagHYOKIMODE mode{};
    auto t0 = std::chrono::steady_clock::now();
    auto seg = t0;
    for (size_t i = 0; i < x.words.size(); ++i) {
      Entry& e = x.words[i];
      tagTANGO t{reinterpret_cast<uint8_t*>(e.yomi.data()), e.hyoki.data(), 1, 1};
      if (!d->AppendWord(&t, mode, nullptr, 0)) {
        std::fprintf(stderr, "append %zu failed: %u\n", i, dGetLastError());
        std::abort();
      }
      if ((i + 1) % kStep == 0) {
        auto now = std::chrono::steady_clock::now();
        x.segmentRate.push_back(kStep / std::chrono::duration<double>(now - seg).count());
        seg = now;
      }
    }
    x.totalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    x.blocks = d->GetBlockKosu();
    d->DicClose();
    x.fileSize = qiro_test::ReadFile(x.path).size();
    return px;
  }();
  return *b;
}

void BM_AppendWord100k(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Dictionary().blocks);
  Built& b = Dictionary();
  state.counters["appends_per_s"] = double(kWords) / b.totalSeconds;
  state.counters["first10k_per_s"] = b.segmentRate.front();
  state.counters["last10k_per_s"] = b.segmentRate.back();
  state.counters["bytes_per_word"] = double(b.fileSize) / kWords;
  state.counters["blocks"] = b.blocks;
}
BENCHMARK(BM_AppendWord100k)->Iterations(1)->Unit(benchmark::kMillisecond);

// Argument: 1 searches with the record's contents (the block's tail comes in
// whole), 0 finds the record through the trie and link table only.
void BM_WarmExactSearch(benchmark::State& state) {
  const int load = int(state.range(0));
  Built& b = Dictionary();
  auto d = Open(b, kAccessRead);
  if (!d->DicOpen()) std::abort();
  std::vector<size_t> order(b.words.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  // One pass first, so that the file is in the system's cache.
  for (size_t i : order)
    benchmark::DoNotOptimize(d->SearchKey(reinterpret_cast<const uint8_t*>(b.words[i].yomi.c_str()), load));
  const ReadCounter reads;
  uint64_t searches = 0;
  size_t missing = 0;
  for (auto _ : state) {
    for (size_t i : order) {
      const int r = d->SearchKey(reinterpret_cast<const uint8_t*>(b.words[i].yomi.c_str()), load);
      missing += r == 1 ? 0 : 1;
    }
    searches += order.size();
  }
  if (missing) state.SkipWithError("a reading was not found");
  state.SetItemsProcessed(int64_t(searches));
  state.counters["searches_per_s"] = benchmark::Counter(double(searches), benchmark::Counter::kIsRate);
  state.counters["bytes_read_per_search"] = double(reads.Bytes()) / double(searches);
}
BENCHMARK(BM_WarmExactSearch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  Built& b = Dictionary();
  std::printf("\nappend rate by 10,000 words (appends/s):");
  for (size_t i = 0; i < b.segmentRate.size(); ++i) std::printf("%s %.0f", i ? "," : "", b.segmentRate[i]);
  std::printf("\nwords %zu, blocks %u, file %llu bytes, %.1f bytes per word\n", kWords, b.blocks,
              static_cast<unsigned long long>(b.fileSize), double(b.fileSize) / kWords);
  benchmark::Shutdown();
  return 0;
}
