// Running code as a module's release at unload runs (cmunload.h): the state in
// which the file layers and the shared table must not reach the host's objects.
#pragma once

#include <functional>

namespace qiro_test {

// Runs `body` through Cmunl_Release, as one of this program's release
// functions (registered on first use; the only one a test program names).
void WhileReleasing(const std::function<void()>& body);

}  // namespace qiro_test
