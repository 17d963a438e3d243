// Kanji dictionary loader and every lookup on what it loaded.
#include <cstring>
#include <string>

#include "fuzzhost.h"
#include "qirovate.h"

// Opens the input as a kanji dictionary, searches it under four conditions, and feeds the
// characters found to the per-character lookups. Results are ignored, so only a crash or a
// sanitizer report counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("in.dkd", data, size);
  NSIO_MNG* mng = fuzz::Manager();
  uint16_t st = 0;
  if (KanDicAccessStart(path.c_str(), &st, mng, NSIO_LOCAL)) {
    // Conditions by reading, stroke range and radical, and all three together.
    static uint16_t out[8192];
    int16_t count = 0;
    COND conds[4] = {};
    const char16_t kana[] = u"\x30A2,\x304B";
    std::memcpy(conds[0].yomi, kana, sizeof kana);
    const char16_t strokes[] = u"1-5";
    std::memcpy(conds[1].kakusu, strokes, sizeof strokes);
    conds[2].bushu[0] = 1;
    conds[2].position[0] = 5;
    conds[3] = conds[0];
    std::memcpy(conds[3].kakusu, strokes, sizeof strokes);
    conds[3].bushu[0] = 1;
    conds[3].position[0] = 5;
    // Two fixed characters keep the per-character lookups running even when every search fails or
    // comes back empty.
    uint16_t found[8] = {0x4E00, 0x4E9C};
    size_t nfound = 2;
    for (COND& c : conds) {
      if (!Get_KanjiDataW(&c, out, &count, &st, mng)) continue;
      // The list in out ends at a zero. Six slots are free, so if the first search yields ten
      // characters, six are kept and later searches still run but add none.
      for (size_t i = 0; out[i] && nfound < 8; ++i) found[nfound++] = out[i];
    }
    // Per-character records of what the searches found.
    for (size_t i = 0; i < nfound; ++i) {
      const uint16_t one[2] = {found[i], 0};
      KJINFO info;
      Get_KanjiInfoW(one, &info, &st, mng);
      uint16_t nums[10];
      GetBusnoByKanjiW(one, nums, &st, mng);
      uint16_t n = 0, radicals[255], positions[255];
      Get_BusInfoByUnicodeW(one, &n, radicals, positions, &st, mng);
    }
    for (uint16_t sjis : {0x889F, 0x8140, 0xEAA4}) {
      uint16_t r = 0;
      Get_BusNoBySjisW(sjis, &r, &st, mng);
    }
  }
  // Reached after a failed start too, so the end call is also exercised on a rejected input.
  KanDicAccessEnd(&st, mng);
  return 0;
}
