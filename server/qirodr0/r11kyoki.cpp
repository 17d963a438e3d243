// Co-occurrence data of version-10 words.
#include "r11dic.h"

namespace r11 {

void CTangoInfo::MergeKyoki(const CTangoInfo& o) {
  if (kyoki.empty()) {
    kyoki = o.kyoki;
    kyokiG = o.kyokiG;
    kyokiH = o.kyokiH;
  }
}

}  // namespace r11
