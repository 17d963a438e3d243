// Start-up time and lookups per second of the kanji lookup module, on a
// dictionary generated from KANJIDIC, through the module loaded with dlopen.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "dkdgen.h"
#include "qirovate.h"

namespace {

// Generates the dictionary from the loaded model, writes it to a temporary directory and resolves
// the module's entry points. The model stays in memory because the benchmarks draw their queries
// from it, and every call goes through the one mng, so each benchmark brackets its loop with Open
// and Close.
struct Fixture {
  Fixture() {
    if (!dkdgen::LoadKanjidic(dkdgen::kKanjidicPath, model)) {
      fprintf(stderr, "%s is missing (Debian package kanjidic)\n", dkdgen::kKanjidicPath);
      exit(1);
    }
    char tmpl[] = "/tmp/qirovate_bench.XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/kanjidic.dkd";
    std::vector<uint8_t> b = dkdgen::Build(model);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    void* m = dlopen(QIROVATE_SO, RTLD_NOW | RTLD_LOCAL);
    if (m == nullptr) {
      fprintf(stderr, "%s\n", dlerror());
      exit(1);
    }
    start = reinterpret_cast<decltype(start)>(dlsym(m, "KanDicAccessStart"));
    end = reinterpret_cast<decltype(end)>(dlsym(m, "KanDicAccessEnd"));
    data = reinterpret_cast<decltype(data)>(dlsym(m, "Get_KanjiDataW"));
    info = reinterpret_cast<decltype(info)>(dlsym(m, "Get_KanjiInfoW"));
    busno = reinterpret_cast<decltype(busno)>(dlsym(m, "GetBusnoByKanjiW"));
    businfo = reinterpret_cast<decltype(businfo)>(dlsym(m, "Get_BusInfoByUnicodeW"));
    sjis = reinterpret_cast<decltype(sjis)>(dlsym(m, "Get_BusNoBySjisW"));
    std::set<std::string> rs;
    // The set drops readings shared by several kanji, so a cycle over the list asks for each
    // distinct reading once.
    for (auto& k : model.kanji) rs.insert(k.readings.begin(), k.readings.end());
    readings.assign(rs.begin(), rs.end());
  }
  ~Fixture() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  void Open() {
    uint16_t st;
    // A failed start ends the process, so callers use mng without a check of their own.
    if (!start(path.c_str(), &st, &mng, 0)) {
      fprintf(stderr, "start failed: %u\n", st);
      exit(1);
    }
  }
  void Close() {
    uint16_t st;
    end(&st, &mng);
  }
  dkdgen::Model model;
  std::vector<std::string> readings;
  std::string dir, path;
  NSIO_MNG mng;
  decltype(&KanDicAccessStart) start;
  decltype(&KanDicAccessEnd) end;
  decltype(&Get_KanjiDataW) data;
  decltype(&Get_KanjiInfoW) info;
  decltype(&GetBusnoByKanjiW) busno;
  decltype(&Get_BusInfoByUnicodeW) businfo;
  decltype(&Get_BusNoBySjisW) sjis;
};

Fixture& F() {
  static Fixture f;
  return f;
}

void Start(benchmark::State& s) {
  // Fetching the fixture before the loop keeps the making of the dictionary out of the timing.
  Fixture& f = F();
  for (auto _ : s) {
    f.Open();
    f.Close();
  }
}
BENCHMARK(Start)->Unit(benchmark::kMicrosecond);

// Runs one kind of Get_KanjiDataW query over a cycle of conditions.
template <typename Fill>
void Query(benchmark::State& s, size_t cycle, Fill fill) {
  Fixture& f = F();
  f.Open();
  // Static, so the 16 KB buffer stays off the stack; each query reuses it.
  static uint16_t out[8192];
  size_t i = 0, found = 0;
  for (auto _ : s) {
    // Zeroed for every query, so nothing remains of the previous condition and the text a fill
    // writes without a terminator still ends in zero.
    COND c{};
    fill(c, i++ % cycle);
    int16_t n;
    uint16_t st;
    // Adds up the return values, not n; the sum gives the calls a visible result.
    found += size_t(f.data(&c, out, &n, &st, &f.mng));
  }
  benchmark::DoNotOptimize(found);
  s.SetItemsProcessed(int64_t(s.iterations()));
  f.Close();
}

void ByRadical(benchmark::State& s) {
  // The cycle of 1070 pairs each number from 1 to 214 with positions 1 to 5. Index 7 gives bushu 2
  // and position 3, and index 1069 gives 214 and 5.
  Query(s, 214 * 5, [](COND& c, size_t i) {
    c.bushu[0] = int16_t(1 + i / 5);
    c.position[0] = int16_t(1 + i % 5);
  });
}
BENCHMARK(ByRadical);

void ByStrokeWindow(benchmark::State& s) {
  // Lower bounds run from 1 to 26 and widths from 0 to 4: index 7 becomes "2-4" and the last, 129,
  // becomes "26-30".
  Query(s, 26 * 5, [](COND& c, size_t i) {
    int lo = 1 + int(i / 5), hi = lo + int(i % 5);
    std::string t = std::to_string(lo) + "-" + std::to_string(hi);
    for (size_t k = 0; k < t.size(); ++k) c.kakusu[k] = uint16_t(t[k]);
  });
}
BENCHMARK(ByStrokeWindow);

void ByReading(benchmark::State& s) {
  Fixture& f = F();
  Query(s, f.readings.size(), [&](COND& c, size_t i) {
    const std::string& r = f.readings[i];
    // Maps a single-byte half-width kana to its Unicode code unit: 0xB1 becomes 0xFF71. The cast
    // to uint8_t matters where char is signed, since a negative value would land below 0xFEC0.
    // Stopping at 63 bounds the copy.
    for (size_t k = 0; k < r.size() && k < 63; ++k) c.yomi[k] = uint16_t(0xFEC0 + uint8_t(r[k]));
  });
}
BENCHMARK(ByReading);

void Combined(benchmark::State& s) {
  Fixture& f = F();
  // Radical, stroke count and reading all come from the same kanji, so the three conditions
  // describe a real entry. A kanji without readings borrows the first of the sorted list, and its
  // reading then need not match.
  Query(s, f.model.kanji.size(), [&](COND& c, size_t i) {
    const dkdgen::Kanji& k = f.model.kanji[i];
    c.bushu[0] = int16_t(k.radicals[0].number);
    c.position[0] = 5;
    std::string t = std::to_string(k.strokes);
    for (size_t n = 0; n < t.size(); ++n) c.kakusu[n] = uint16_t(t[n]);
    const std::string& r = k.readings.empty() ? f.readings[0] : k.readings[0];
    for (size_t n = 0; n < r.size() && n < 63; ++n) c.yomi[n] = uint16_t(0xFEC0 + uint8_t(r[n]));
  });
}
BENCHMARK(Combined);

// One single-kanji call over every kanji in turn.
template <typename Call>
void PerKanji(benchmark::State& s, Call call) {
  Fixture& f = F();
  f.Open();
  size_t i = 0, ok = 0;
  for (auto _ : s) {
    const dkdgen::Kanji& k = f.model.kanji[i++ % f.model.kanji.size()];
    // The string is made inside the timed loop, so its cost is part of every per-kanji figure; it
    // must outlive the call that takes its pointer.
    std::u16string u = dkdgen::Utf16(k.cp);
    ok += size_t(call(f, reinterpret_cast<const uint16_t*>(u.c_str()), k));
  }
  benchmark::DoNotOptimize(ok);
  s.SetItemsProcessed(int64_t(s.iterations()));
  f.Close();
}

void KanjiInfo(benchmark::State& s) {
  PerKanji(s, [](Fixture& f, const uint16_t* u, const dkdgen::Kanji&) {
    KJINFO info;
    uint16_t st;
    return f.info(u, &info, &st, &f.mng);
  });
}
BENCHMARK(KanjiInfo);

void RadicalNumbers(benchmark::State& s) {
  PerKanji(s, [](Fixture& f, const uint16_t* u, const dkdgen::Kanji&) {
    uint16_t out[10], st;
    return f.busno(u, out, &st, &f.mng);
  });
}
BENCHMARK(RadicalNumbers);

void RadicalInfo(benchmark::State& s) {
  PerKanji(s, [](Fixture& f, const uint16_t* u, const dkdgen::Kanji&) {
    uint16_t n, rad[255], pos[255], st;
    return f.businfo(u, &n, rad, pos, &st, &f.mng);
  });
}
BENCHMARK(RadicalInfo);

void RadicalBySjis(benchmark::State& s) {
  // Passes the code stored in the model and ignores the UTF-16 string, which is still built and
  // timed.
  PerKanji(s, [](Fixture& f, const uint16_t*, const dkdgen::Kanji& k) {
    uint16_t out, st;
    return f.sjis(k.sjis, &out, &st, &f.mng);
  });
}
BENCHMARK(RadicalBySjis);

}  // namespace

BENCHMARK_MAIN();
