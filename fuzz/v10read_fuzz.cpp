// Reader of version-10 dictionaries: open by path, list the whole range and
// one reading, close.
#include <cstring>
#include <string>

#include "fuzzhost.h"
#include "qirodr0.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::WriteInput("in.dic", data, size);
  NSIO_MNG* mng = fuzz::Manager();
  static char yomi[40], start[40], end[40];
  static char16_t hyoki[70];
  static uint8_t filter[41];
  std::memset(filter, 1, sizeof filter);
  r11::tagDICSET set{0, 0xFFFFFFFFu, path.data(), nullptr};
  r11::tagTANGO tango{yomi, reinterpret_cast<uint16_t*>(hyoki), 0, 0};
  r11::tagSEARCH search{start, end, yomi};
  tagUTPOLD13 p{};
  p.dicSet = &set;
  p.flags = 10;
  if (CallDicOld13(0, &p, mng, 0) && CallDicOld13(1, &p, mng, 0)) {
    for (const char* from : {"!", "Bb"}) {
      std::strcpy(start, from);
      std::strcpy(yomi, from);
      std::strcpy(end, from[0] == '!' ? "\xFC" : from);
      uint32_t mode = 0;
      for (int i = 0; i < 4000; ++i) {
        p.tango = &tango;
        p.p40 = &search;
        p.p44 = filter;
        p.flags = 7 | 0x40;
        p.mode = mode;
        if (!CallDicOld13(3, &p, mng, 0) || p.status == 0xFFFFFFFFu) break;
        mode = p.status == 0 ? 2 : 1;
      }
    }
  }
  CallDicOld13(2, &p, mng, 0);
  return 0;
}
