// What an edit costs on a real disk: real words (the Debian word lists) go
// into a new user dictionary one word per edit, and in edits of 100 words,
// beside SQLite in the same run (a table keyed by reading and written form,
// rollback journal, synchronous=FULL; one word per transaction and 100 per
// transaction; the write-ahead log for reference). Per edit: rate, flushes,
// the engine's file calls (every call of the file I/O manager's table), bytes
// written and CPU time; SQLite's read and write calls and bytes come from
// /proc/self/io.
//
//   bench_journal [--words N] [--dir PATH] [--runs N]
//
// The directory must be on a real disk (default /var/tmp), not a memory file
// system, or the flushes cost nothing.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if QIRO_BENCH_SQLITE
#include <sqlite3.h>
#endif

#include "benchopts.h"
#include "dicfile/userdic.h"
#include "port/dicerr.h"
#include "testdesktop.h"
#include "wordlist.h"

namespace {

using namespace qiro;
using qiro_bench::Entry;

// ---- counting the file calls ----

struct Counts {
  uint64_t calls = 0;
  uint64_t fsyncs = 0;
  uint64_t bytes = 0;
} g_counts;

const NSIO_POSIX* g_next = nullptr;

// Each call of the table counted, then passed on.
template <int I, class R, class... A>
R (*Hook(R (*)(A...)))(A...) {
  return [](A... a) -> R {
    ++g_counts.calls;
    // The member of the same index in the table passed on to.
    return reinterpret_cast<R (*)(A...)>(reinterpret_cast<void* const*>(g_next)[I])(a...);
  };
}

ssize_t CountWrite(int fd, const void* b, size_t n) {
  ++g_counts.calls;
  const ssize_t r = g_next->write(fd, b, n);
  if (r > 0) g_counts.bytes += uint64_t(r);
  return r;
}
ssize_t CountPwrite(int fd, const void* b, size_t n, off_t at) {
  ++g_counts.calls;
  const ssize_t r = g_next->pwrite(fd, b, n, at);
  if (r > 0) g_counts.bytes += uint64_t(r);
  return r;
}
int CountFsync(int fd) {
  ++g_counts.calls;
  ++g_counts.fsyncs;
  return g_next->fsync(fd);
}

const NSIO_POSIX* Counting() {
  static NSIO_POSIX t = [] {
    NSIO_POSIX p = Nsio_LibcPosix();
    g_next = &Nsio_LibcPosix();
    int index = 0;
#define QIRO_HOOK(name, result, params) p.name = Hook<__COUNTER__ - kFirst>(p.name), ++index;
    constexpr int kFirst = __COUNTER__ + 1;
    NSIO_POSIX_CALLS(QIRO_HOOK)
#undef QIRO_HOOK
    static_assert(sizeof(NSIO_POSIX) % sizeof(void*) == 0);
    if (size_t(index) * sizeof(void*) != sizeof(NSIO_POSIX)) std::abort();
    p.write = &CountWrite;
    p.pwrite = &CountPwrite;
    p.fsync = &CountFsync;
    return p;
  }();
  return &t;
}

// ---- time and the kernel's I/O counts ----

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Io {
  uint64_t syscr = 0, syscw = 0, wchar = 0;
};
Io ReadIo() {
  Io io;
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t v = 0;
  while (in >> key >> v) {
    if (key == "syscr:") io.syscr = v;
    if (key == "syscw:") io.syscw = v;
    if (key == "wchar:") io.wchar = v;
  }
  return io;
}

struct Result {
  double perSecond = 0;
  double cpuUs = 0;     // CPU per edit, microseconds
  double calls = 0;     // file calls per edit (engine: every table call; SQLite: reads and writes)
  double fsyncs = -1;   // flushes per edit (engine only)
  double bytes = 0;     // bytes written per edit
};

void Print(const char* what, size_t words, size_t batch, const Result& r) {
  std::printf("%-22s words %6zu batch %3zu  %9.0f words/s  cpu %7.1f us/edit  calls %6.1f  fsyncs %5s  bytes %8.0f\n",
              what, words, batch, r.perSecond, r.cpuUs, r.calls,
              r.fsyncs < 0 ? "-" : std::to_string(r.fsyncs).substr(0, 4).c_str(), r.bytes);
}

// A fresh directory under dir, removed with everything in it.
struct Scratch {
  explicit Scratch(const std::string& dir) {
    std::string t = dir + "/qiro-journal-bench-XXXXXX";
    if (!mkdtemp(t.data())) std::abort();
    path = t;
  }
  ~Scratch() { std::filesystem::remove_all(path); }
  std::string operator/(const char* name) const { return path + "/" + name; }
  std::string path;
};

// ---- the engine ----

std::unique_ptr<CDicFileUser> UserDic(NSIO_MNG* mng, const std::string& path, uint32_t mode) {
  auto d = std::make_unique<CDicFileUser>(mng, 0);
  d->SetFileName(reinterpret_cast<const unsigned char*>(path.c_str()));
  d->SetOpenMode(mode);
  return d;
}

Result Engine(const std::vector<Entry>& words, const std::string& dir, size_t batch) {
  Scratch tmp(dir);
  auto mng = qiro_test::MakeBoundManager(nullptr, tmp.path.c_str());
  const std::string path = tmp / "bench.dic";
  auto d = UserDic(mng.get(), path, kAccessWrite);
  if (!d->Create() || !d->WriteNewFile(reinterpret_cast<const uint8_t*>("bench"), nullptr, nullptr)) std::abort();
  d->Close();
  d = UserDic(mng.get(), path, kAccessReadWrite);
  if (!d->DicOpen()) std::abort();
  const NSIO_POSIX* previous = Nsio_SetPosix(Counting());
  g_counts = Counts{};
  tagHYOKIMODE hm{};
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < words.size(); ++i) {
    if (batch && i % batch == 0) d->BeginBatch();
    Entry e = words[i];
    tagTANGO t{reinterpret_cast<uint8_t*>(e.yomi.data()), e.hyoki.data(), 1, 1};
    if (!d->AppendWord(&t, hm, nullptr, 0) && dGetLastError() != DERR_DUPLICATE) {
      std::fprintf(stderr, "append %zu failed: %u\n", i, dGetLastError());
      std::abort();
    }
    if (batch && (i % batch == batch - 1 || i + 1 == words.size()) && !d->EndBatch(1)) std::abort();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds() - cpu0;
  Nsio_SetPosix(previous);
  d->DicClose();
  const double edits = double(batch ? (words.size() + batch - 1) / batch : words.size());
  return Result{double(words.size()) / seconds, cpu * 1e6 / edits, double(g_counts.calls) / edits,
                double(g_counts.fsyncs) / edits, double(g_counts.bytes) / edits};
}

// ---- SQLite ----

#if QIRO_BENCH_SQLITE
void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
    std::abort();
  }
}

Result Sqlite(const std::vector<Entry>& words, const std::string& dir, const char* journalMode, size_t batch) {
  Scratch tmp(dir);
  sqlite3* db = nullptr;
  if (sqlite3_open((tmp / "bench.db").c_str(), &db) != SQLITE_OK) std::abort();
  Exec(db, (std::string("PRAGMA journal_mode=") + journalMode).c_str());
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db, "CREATE TABLE words(yomi BLOB, hyoki BLOB, PRIMARY KEY(yomi, hyoki)) WITHOUT ROWID");
  sqlite3_stmt* put = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO words VALUES(?, ?)", -1, &put, nullptr) != SQLITE_OK) std::abort();
  const Io io0 = ReadIo();
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const size_t per = batch ? batch : 1;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i % per == 0) Exec(db, "BEGIN");
    const Entry& e = words[i];
    sqlite3_bind_blob(put, 1, e.yomi.data(), int(e.yomi.size()), SQLITE_STATIC);
    sqlite3_bind_blob(put, 2, e.hyoki.data(), int(e.hyoki.size() * 2), SQLITE_STATIC);
    if (sqlite3_step(put) != SQLITE_DONE) std::abort();
    sqlite3_reset(put);
    if (i % per == per - 1 || i + 1 == words.size()) Exec(db, "COMMIT");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds() - cpu0;
  const Io io1 = ReadIo();
  sqlite3_finalize(put);
  sqlite3_close(db);
  const double edits = double((words.size() + per - 1) / per);
  return Result{double(words.size()) / seconds, cpu * 1e6 / edits,
                double(io1.syscr - io0.syscr + io1.syscw - io0.syscw) / edits, -1,
                double(io1.wchar - io0.wchar) / edits};
}
#endif

}  // namespace

int main(int argc, char** argv) {
  size_t count = 20000;
  std::string dir = "/var/tmp";
  int runs = 1;
  using qiro_bench::Into;
  auto setDir = [&dir](const char* v) {
    dir = v;
    return !dir.empty();
  };
  if (const auto stop = qiro_bench::ReadOptions(
          argc, argv, {{"--words", "N", Into(&count)}, {"--dir", "PATH", setDir}, {"--runs", "R", Into(&runs)}},
          "  --words N     words registered (default 20000)\n"
          "  --dir PATH    where the files are made: a real disk, not a memory file system (default /var/tmp)\n"
          "  --runs R      runs, one after another (default 1)\n"))
    return *stop;
  std::vector<Entry> words;
  const qiro_bench::WordList list = qiro_bench::ReadLists();
  for (const Entry& e : qiro_bench::Entries(list, count, 2026)) words.push_back(e);
  if (words.empty()) {
    std::fprintf(stderr, "no word list installed (mecab-ipadic, skkdic)\n");
    return 1;
  }
  std::printf("%zu words from the Debian word lists, directory %s\n", words.size(), dir.c_str());
  for (int run = 0; run < runs; ++run) {
    std::printf("run %d\n", run + 1);
    const Result single = Engine(words, dir, 0);
    Print("engine journal", words.size(), 1, single);
    const Result batch = Engine(words, dir, 100);
    Print("engine journal", words.size(), 100, batch);
#if QIRO_BENCH_SQLITE
    const Result rollback = Sqlite(words, dir, "DELETE", 0);
    Print("sqlite DELETE FULL", words.size(), 1, rollback);
    const Result rollback100 = Sqlite(words, dir, "DELETE", 100);
    Print("sqlite DELETE FULL", words.size(), 100, rollback100);
    Print("sqlite WAL FULL", words.size(), 1, Sqlite(words, dir, "WAL", 0));
    std::printf("ratios: single rate %.2fx, single cpu %.2fx, batch rate %.2fx (engine / sqlite DELETE)\n",
                single.perSecond / rollback.perSecond, single.cpuUs / rollback.cpuUs,
                batch.perSecond / rollback100.perSecond);
#endif
  }
  return 0;
}
