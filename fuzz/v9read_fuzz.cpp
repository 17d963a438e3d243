// Reader of the older dictionary kinds: open as each kind, list, look one
// reading up, close.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzzhost.h"
#include "qirodr0.h"

// Tries the kinds in order and works only on the first that opens: the break after closing skips
// the rest, and a kind that fails goes on to the next with p zeroed again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("in.dic", data, size);
  NSIO_MNG* mng = fuzz::Manager();
  static tagDUTPAC p;
  static uint8_t kyoki[2047];
  for (uint32_t kind : {8u, 7u, 519u, 263u, 3u, 5u}) {
    std::memset(&p, 0, sizeof p);
    std::snprintf(p.path, sizeof p.path, "%s", path.c_str());
    p.dicKind = kind;
    if (!call_dic(0, &p, mng, 0)) continue;
    std::memset(p.highYomi, 0xDF, 16);
    std::memset(p.hinFilter, 1, sizeof p.hinFilter);
    p.dicKind = 7;
    p.wantKyoki = 1;
    p.kyoki = kyoki;
    // The bound ends a listing whose status stays 0.
    for (int i = 0; i < 4000 && call_dic(2, &p, mng, 0) && p.status == 0; ++i) {
    }
    // Three bytes, so the terminator goes along.
    std::memcpy(p.startYomi, "\xB6\xB7", 3);
    p.mode = 1;
    for (int i = 0; i < 200 && call_dic(2, &p, mng, 0) && p.status == 0; ++i) {
    }
    call_dic(1, &p, mng, 0);
    break;
  }
  return 0;
}
