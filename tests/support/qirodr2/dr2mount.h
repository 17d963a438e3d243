// Tests that reach the stand-in of the previous generation's reader module
// put it at the module's fixed path, seen only by a child process in a
// private mount namespace (as root): an overlay on /usr/lib whose upper layer
// lives in a private tmpfs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "fakedr2.h"

namespace qiro_test {

// Where qirovadr loads the module from.
inline constexpr char kDr2Path[] = "/usr/lib/iiim/le/qirova/lib/server/qirodr2.so";
// WithModuleAt's answer when no private mount namespace can be had.
inline constexpr int kNoNamespace = 77;

// Copies a built module to kDr2Path (inside WithModuleAt's body).
bool PutModule(const std::string& module);
// Runs body in a child that sees `module` at kDr2Path (nothing there when
// empty); the child's exit status, 1 when a check failed in it.
int WithModuleAt(const std::string& module, const std::function<void()>& body);
// The script of the module loaded from kDr2Path.
FakeDr2Script& Script();
// One hit of the module's walk, part of speech 1.
FakeDr2Hit Hit(const char* yomi, const char16_t* hyoki, uint32_t kind, int kugiri = 0, int cmnt = 0);

}  // namespace qiro_test

// The body is a lambda; its commas reach the macro as further arguments.
#define RUN_WITH_MODULE(module, ...)                                                   \
  do {                                                                                 \
    const int rc = ::qiro_test::WithModuleAt(module, __VA_ARGS__);                     \
    if (rc == ::qiro_test::kNoNamespace) GTEST_SKIP() << "no private mount namespace"; \
    EXPECT_EQ(0, rc);                                                                  \
  } while (0)
