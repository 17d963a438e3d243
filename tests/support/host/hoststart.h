// Starts the test host once for the whole test program, before the first test:
// the shipped configuration, the conversion caches and the shared table are
// then set up as the input-method host sets them up at its start.  Include it
// in one source file of a test program.
#ifndef QIRO_HOSTSTART_H
#define QIRO_HOSTSTART_H

#include <gtest/gtest.h>

#include "testhost.h"

namespace qiro::test {

class HostStart : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(host_.Start(), 0); }

 private:
  TestHost host_;
};

inline const testing::Environment* const kHostStarted =
    testing::AddGlobalTestEnvironment(new HostStart);

}  // namespace qiro::test

#endif  // QIRO_HOSTSTART_H
