/*
 * Loads the built module with dlopen, calls its exported function through dlsym and checks that
 * the unmarked one cannot be found by name.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

TEST(Smoke, LoadsModuleAndCallsExport) {
  std::string path = std::string(QIRO_BINARY_DIR) + "/tests/smoke/qiro_smoke_module.so";
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto fn = reinterpret_cast<int (*)()>(dlsym(h, "qiro_smoke_answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(dlsym(h, "qiro_smoke_hidden"), nullptr);
  dlclose(h);
}
