// The shared-image declarations as the second engine build sees them: its own
// object names, and no switch back to read-only.
#include <gtest/gtest.h>

#include "storage/mmfile.h"

namespace {

template <class T>
concept CanSwitchToReadOnly = requires(T image, void** handle) { image.SwitchToReadOnly(handle); };

static_assert(!CanSwitchToReadOnly<qiro::CMMFile>);
static_assert(sizeof(qiro::tagMMFCMNINDEX) == 60 && sizeof(qiro::tagMMFINDEX) == 12);

TEST(SecondBuildShareNames, ObjectNamesOfThisBuild) {
  EXPECT_STREQ("MMF_MTX_QIRO15DE_COMMON_NAME", qiro::kShareRegistryMutex);
  EXPECT_STREQ("MMF_CMN_QIRO15DE_", qiro::kShareCommonPrefix);
  EXPECT_STREQ("MMF_IDX_QIRO15DE_", qiro::kShareIndexPrefix);
  EXPECT_STREQ("MMF_DIC_QIRO15DE_", qiro::kShareImagePrefix);
  EXPECT_STREQ("MMF_MTX_DIC_QIRO15DE_", qiro::kShareHeldPrefix);
  EXPECT_STREQ("MMF_MTX_QIRO15DE_", qiro::kShareMutexPrefix);
}

}  // namespace
