// The version-10 reader's bridge to the older kinds: open the input as each
// older kind through CallDicOld13, list the whole range, then walk the
// co-occurrence data with the current key in the word's reading buffer and
// apart from it.  Every call of a walk hands out or passes at least one word,
// so a walk that takes more than 2 x (words listed) + 2 calls does not end:
// abort.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzhost.h"
#include "qirodr0.h"

namespace {

char yomi[40], start[40], end[40], current[40];
char16_t hyoki[70];
uint8_t filter[41];
uint8_t data[4096];

// Words of the whole range; -1 when the listing failed or did not end.
int ListRange(tagUTPOLD13& p, NSIO_MNG* mng, v10::tagTANGO& tango) {
  v10::tagSEARCH search{start, end, yomi};
  std::strcpy(start, "!");
  std::strcpy(yomi, "!");
  std::memset(end, 0xFC, 16);
  end[16] = 0;
  int words = 0;
  for (uint32_t mode = 0, i = 0; i < 4000; ++i) {
    p.tango = &tango;
    p.p40 = &search;
    p.p44 = filter;
    p.p48 = nullptr;
    p.flags = 7 | 0x40;
    p.mode = mode;
    if (!CallDicOld13(3, &p, mng, 0)) return -1;
    if (p.status == 0xFFFFFFFFu) return words;
    words += p.status == 0;
    mode = 1;
  }
  return -1;
}

void WalkKyoki(tagUTPOLD13& p, NSIO_MNG* mng, v10::tagTANGO& tango, bool apart, int words) {
  yomi[0] = current[0] = 0;
  v10::tagSEARCH search{start, end, apart ? current : yomi};
  const int limit = 2 * words + 2;
  for (uint32_t mode = 0, i = 0;; ++i) {
    if (int(i) >= limit) {
      std::fprintf(stderr, "co-occurrence walk still going after %d calls (%d words, apart %d)\n",
                   limit, words, int(apart));
      std::abort();
    }
    p.tango = &tango;
    p.p40 = &search;
    p.p44 = data;
    p.mode = mode;
    if (!CallDicOld13(4, &p, mng, 0) || p.status == 0xFFFFFFFFu) return;
    mode = 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string path = fuzz::WriteInput("in.dic", bytes, size);
  NSIO_MNG* mng = fuzz::Manager();
  std::memset(filter, 1, sizeof filter);
  v10::tagTANGO tango{yomi, reinterpret_cast<uint16_t*>(hyoki), 0, 0};
  for (uint32_t kind : {8u, 7u, 519u, 263u, 3u, 5u}) {
    v10::tagDICSET set{0, 0xFFFFFFFFu, path.data(), nullptr};
    tagUTPOLD13 p{};
    p.dicSet = &set;
    p.flags = kind;
    if (CallDicOld13(0, &p, mng, 0) && CallDicOld13(1, &p, mng, 0)) {
      const int words = ListRange(p, mng, tango);
      if (words >= 0)
        for (bool apart : {false, true}) WalkKyoki(p, mng, tango, apart, words);
    }
    CallDicOld13(2, &p, mng, 0);
  }
  return 0;
}
