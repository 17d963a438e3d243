// The version-10 reader's last error and the mapping of platform errors to it.
#include "platform/v10platform.h"

namespace v10 {

uint32_t g_lastError = kNoError;

uint32_t ConvertErrorCode(uint32_t e) {
  switch (e) {
    case 2: case 3: return kErrNoFile;
    case 4: case 5: case 6: case 20: case 23: case 25: case 26: case 27: case 29: case 30:
      return kErrFailed;
    case 19: return kErrWriteProtect;
    case 21: return kErrNotReady;
    case 32: return kErrInUse;
    case 80: return kErrExists;
    default: return kErrArg;
  }
}

}  // namespace v10
