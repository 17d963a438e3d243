/*
 * Runs a test's body inside Cmunl_Release: RunBody is registered once and finds the body through
 * g_body, which is set only around that call.
 */
#include "releasing.h"

#include <gtest/gtest.h>

#include "cmunload.h"

namespace qiro_test {
namespace {

const std::function<void()>* g_body = nullptr;

void RunBody() {
  if (g_body != nullptr) (*g_body)();
}

}  // namespace

void WhileReleasing(const std::function<void()>& body) {
  static const bool registered = Cmunl_AtUnload(&RunBody);
  if (!registered) {
    ADD_FAILURE() << "no room for the test's release function";
    return;
  }
  g_body = &body;
  Cmunl_Release();
  g_body = nullptr;
}

}  // namespace qiro_test
