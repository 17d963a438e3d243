// The version-10 reader's last error.
#include "platform/v10platform.h"

namespace v10 {

uint32_t g_lastError = kNoError;

}  // namespace v10
