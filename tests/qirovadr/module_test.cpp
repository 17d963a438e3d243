// qirovadr and qirovaae loaded into one host process: each keeps its own
// entry points and its own copy of the engine, whichever is loaded first and
// however the loader shares their symbols.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "testhost.h"

namespace {

using qiro::test::RunInChild;
using qiro::test::TestHost;

const char* kAe = "server/qirovaae/qirovaae.so";
const char* kDr = "server/qirovadr/qirovadr.so";

TEST(BothEngineModules, LoadTogetherAndKeepTheirOwnEntries) {
  const struct {
    bool drFirst;
    int flags;
  } orders[] = {{false, RTLD_NOW | RTLD_LOCAL}, {true, RTLD_NOW | RTLD_LOCAL},
                {false, RTLD_NOW | RTLD_GLOBAL}, {true, RTLD_NOW | RTLD_GLOBAL}};
  for (const auto& o : orders) {
    EXPECT_TRUE(RunInChild([&] {
      qiro::test::HostConfig cfg;
      cfg.server = "[ModulePath]\nSystemdicDir=/both/modules/\n";
      TestHost host(cfg);
      host.Start();
      int setAe = 0, setDr = 0;
      void* first = host.Load(o.drFirst ? kDr : kAe, o.drFirst ? &setDr : &setAe, o.flags);
      void* second = host.Load(o.drFirst ? kAe : kDr, o.drFirst ? &setAe : &setDr, o.flags);
      ASSERT_NE(nullptr, first) << host.LastError();
      ASSERT_NE(nullptr, second) << host.LastError();
      void* ae = o.drFirst ? second : first;
      void* dr = o.drFirst ? first : second;
      // Each stores the table in a slot of its own: a slot shared with the
      // other module would already hold one (answer 1).
      EXPECT_EQ(0, setAe);
      EXPECT_EQ(0, setDr);
      void* aeSet = host.SymAddr(ae, "HB_SetTable");
      void* drSet = host.SymAddr(dr, "HB_SetTable");
      ASSERT_NE(nullptr, aeSet);
      ASSERT_NE(nullptr, drSet);
      EXPECT_NE(aeSet, drSet);
      // Each answers from its own module image.
      Dl_info infoAe{}, infoDr{};
      ASSERT_NE(0, dladdr(aeSet, &infoAe));
      ASSERT_NE(0, dladdr(drSet, &infoDr));
      EXPECT_NE(std::string(infoAe.dli_fname).find("qirovaae.so"), std::string::npos);
      EXPECT_NE(std::string(infoDr.dli_fname).find("qirovadr.so"), std::string::npos);
      auto getter = host.Sym<const char* (*)()>(ae, "GetQiroSystemdicDir");
      ASSERT_NE(nullptr, getter);
      EXPECT_STREQ("/both/modules/", getter());
      // qirovadr offers only its named entries.
      EXPECT_EQ(nullptr, dlsym(dr, "GetQiroSystemdicDir"));
    })) << "dr first " << o.drFirst << " flags " << o.flags;
  }
}

}  // namespace
