// Reader of version-10 dictionaries: open by path, list the whole range and
// one reading, walk the co-occurrence data, close; then the same file as
// system and assist member of a group: the same, with comments.
#include <cstring>
#include <string>

#include "fuzzhost.h"
#include "qirodr0.h"

namespace {

char yomi[40], start[40], end[40];
char16_t hyoki[70];
uint8_t filter[41];

// Whole range and one reading, a comment after the first word of each.
void List(tagUTPOLD13& p, NSIO_MNG* mng, v10::tagTANGO& tango, v10::tagSEARCH& search) {
  for (const char* from : {"!", "Bb"}) {
    std::strcpy(start, from);
    std::strcpy(yomi, from);
    std::strcpy(end, from[0] == '!' ? "\xFC" : from);
    uint32_t mode = 0;
    bool commented = false;
    for (int i = 0; i < 4000; ++i) {
      p.tango = &tango;
      p.p40 = &search;
      p.p44 = filter;
      p.p48 = nullptr;
      p.flags = 7 | 0x40;
      p.mode = mode;
      if (!CallDicOld13(3, &p, mng, 0) || p.status == 0xFFFFFFFFu) break;
      if (p.status == 0 && !commented) {
        v10::tagCMNTPAC pac;
        p.flags = 0;
        p.p40 = &pac;
        CallDicOld13(5, &p, mng, 0);
        commented = true;
      }
      mode = p.status == 0 ? 2 : 1;
    }
  }
  // The co-occurrence walk.
  static uint8_t data[4096];
  yomi[0] = 0;
  for (uint32_t mode = 0, i = 0; i < 4000; ++i) {
    p.tango = &tango;
    p.p40 = &search;
    p.p44 = data;
    p.mode = mode;
    if (!CallDicOld13(4, &p, mng, 0) || p.status == 0xFFFFFFFFu) break;
    mode = p.status == 0 ? 2 : 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::WriteInput("in.dic", data, size);
  NSIO_MNG* mng = fuzz::Manager();
  std::memset(filter, 1, sizeof filter);
  v10::tagTANGO tango{yomi, reinterpret_cast<uint16_t*>(hyoki), 0, 0};
  v10::tagSEARCH search{start, end, yomi};
  v10::tagDICSET set{0, 0xFFFFFFFFu, path.data(), nullptr};
  tagUTPOLD13 p{};
  p.dicSet = &set;
  p.flags = 10;
  if (CallDicOld13(0, &p, mng, 0) && CallDicOld13(1, &p, mng, 0)) List(p, mng, tango, search);
  CallDicOld13(2, &p, mng, 0);

  v10::tagDICFILESET fs{0, nullptr, path.data(), {path.data(), nullptr, nullptr, nullptr}};
  set = {0, 0, nullptr, &fs};
  p = {};
  p.dicSet = &set;
  p.flags = 10;
  if (CallDicOld13(0, &p, mng, 0) && CallDicOld13(1, &p, mng, 0)) List(p, mng, tango, search);
  CallDicOld13(2, &p, mng, 0);
  return 0;
}
