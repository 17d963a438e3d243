// The version-10 reader's last error and the mapping of platform errors to it.
#include "platform/v10platform.h"

namespace v10 {

uint32_t g_lastError = kNoError;

uint32_t ConvertErrorCode(uint32_t e) {
  switch (e) {
    case 2: case 3: return 3;
    case 4: case 5: case 6: case 20: case 23: case 25: case 26: case 27: case 29: case 30:
      return 1;
    case 19: return 2;
    case 21: return 25;
    case 32: return 5;
    case 80: return 4;
    default: return 0;
  }
}

}  // namespace v10
