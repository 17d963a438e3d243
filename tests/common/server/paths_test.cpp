// Path getters of the built qirovaae, loaded as the host loads it. Each case
// runs in its own process: the module keeps the first table and the values it
// has cached for the life of the process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "testhost.h"
#include "win32.h"

namespace {

using qiro::test::RunInChild;
using qiro::test::TestHost;
using Getter = const char* (*)();

// Relative to TestHost::BinaryDir(), which the tests that load the module by its full path put in
// front.
const char* kModule = "server/qirovaae/qirovaae.so";

qiro::test::HostConfig Server(const char* lines) {
  qiro::test::HostConfig c;
  c.server = lines;
  return c;
}

// Calls a getter by its exported name and copies the answer. A symbol that is not there and a
// getter that returns null become two different texts, so both can be compared like any path.
std::string Get(void* module, const char* name) {
  Getter g = reinterpret_cast<Getter>(dlsym(module, name));
  EXPECT_NE(g, nullptr) << name;
  if (g == nullptr) return "<missing>";
  const char* v = g();
  // A std::string must not be built from a null pointer, and "<null>" lets the tables state that
  // null is the expected answer.
  return v != nullptr ? v : "<null>";
}

struct Expected {
  const char* getter;
  std::string value;
};

// Asks in table order. That matters because the getters cache: a name listed twice tests what the
// second call returns after others have run in between.
void ExpectAll(void* m, const std::vector<Expected>& table) {
  for (const Expected& e : table) EXPECT_EQ(Get(m, e.getter), e.value) << e.getter;
}

// The default directories end in '/', and each module path is the server modules directory
// followed by a file name. The two guest getters have no default and return null.
const std::vector<Expected> kDefaults = {
    {"GetQiroServerModulesDir", "/usr/lib/iiim/le/qirova/lib/server/"},
    {"GetQiroSystemdicDir", "/usr/share/iiim/le/qirova/systemdic/"},
    {"GetQiroOriginalDir", "/usr/share/iiim/le/qirova/original/"},
    {"GetQiroUsersDir", "/var/lib/iiim/le/qirova/users/"},
    {"GetQiroDkdPath", "/usr/share/iiim/le/qirova/systemdic/qiro17.dkd"},
    {"GetAenFileName", "qirova.aen"},
    {"GetGuestUserDirName", "<null>"},
    {"GetQiroGuestUserDir", "<null>"},
    {"GetQiroConfigSoPath", "/usr/lib/iiim/le/qirova/lib/server/qirovaconfig.so"},
    {"GetQiroCoreSoPath", "/usr/lib/iiim/le/qirova/lib/server/qirovacore.so"},
    {"GetQiroDeSoPath", "/usr/lib/iiim/le/qirova/lib/server/qirovade.so"},
    {"GetQiroAeSoPath", "/usr/lib/iiim/le/qirova/lib/server/qirovaae.so"},
    {"GetQiroTeSoPath", "/usr/lib/iiim/le/qirova/lib/server/qirovate.so"},
    {"GetQiroDrSoPath", "/usr/lib/iiim/le/qirova/lib/server/qirovadr.so"},
    {"GetQiroDr0SoPath", "/usr/lib/iiim/le/qirova/lib/server/qirodr0.so"},
    {"GetQiroDr1SoPath", "/usr/lib/iiim/le/qirova/lib/server/qirodr1.so"},
    {"GetQiroDr2SoPath", "/usr/lib/iiim/le/qirova/lib/server/qirodr2.so"},
};

TEST(QirovaaePaths, DefaultsWithoutATable) {
  EXPECT_TRUE(RunInChild([] {
    std::string path = TestHost::BinaryDir() + "/" + kModule;
    // Loaded directly and not through a TestHost, so no table is handed over and the getters have
    // only their built-in values. RTLD_NOW makes an unresolved function fail here rather than at a
    // later call.
    void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m, nullptr) << dlerror();
    ExpectAll(m, kDefaults);
  }));
}

TEST(QirovaaePaths, DefaultsWhenTheConfigurationHasNoModulePath) {
  EXPECT_TRUE(RunInChild([] {
    // SystemdicDir is present but empty, and that counts as not set: the default is expected, not
    // an empty path.
    TestHost host(Server("[ModulePath]\nSystemdicDir=\n"));
    host.Start();
    void* m = host.Load(kModule);
    ASSERT_NE(m, nullptr) << host.LastError();
    ExpectAll(m, kDefaults);
  }));
}

TEST(QirovaaePaths, ConfiguredValuesAndSlashJoining) {
  EXPECT_TRUE(RunInChild([] {
    TestHost host(Server("[ModulePath]\n"
                             "ServerModules=/opt/q/mods\n"
                             "SystemdicDir=/opt/q/sys/\n"
                             "OriginalDir=/opt/q/orig/\n"
                             "UsersDir=/opt/q/users/\n"
                             "DkdPath=/opt/q/k.dkd\n"));
    host.Start();
    void* m = host.Load(kModule);
    ASSERT_NE(m, nullptr) << host.LastError();
    // ServerModules has no final slash and is returned just so, but joining adds one:
    // "/opt/q/mods" and "qirovadr.so" give "/opt/q/mods/qirovadr.so". GetQiroDr0SoPath is asked
    // again after GetQiroDr1SoPath to show that one getter's result does not overwrite another's.
    ExpectAll(m, {
                     {"GetQiroServerModulesDir", "/opt/q/mods"},
                     {"GetQiroSystemdicDir", "/opt/q/sys/"},
                     {"GetQiroOriginalDir", "/opt/q/orig/"},
                     {"GetQiroUsersDir", "/opt/q/users/"},
                     {"GetQiroDkdPath", "/opt/q/k.dkd"},
                     {"GetQiroDrSoPath", "/opt/q/mods/qirovadr.so"},
                     {"GetQiroDr0SoPath", "/opt/q/mods/qirodr0.so"},
                     {"GetQiroDr1SoPath", "/opt/q/mods/qirodr1.so"},
                     {"GetQiroDr0SoPath", "/opt/q/mods/qirodr0.so"},
                     {"GetAenFileName", "qirova.aen"},
                 });
    // A configured value is kept: the same string comes back.
    Getter g = reinterpret_cast<Getter>(dlsym(m, "GetQiroSystemdicDir"));
    // Compares the two pointers, not the text, so a getter that built a new string for each call
    // would fail.
    EXPECT_EQ(g(), g());
  }));
}

TEST(QirovaaePaths, TrailingSlashOfTheModulesDirectoryIsNotDoubled) {
  EXPECT_TRUE(RunInChild([] {
    // The same join as above with the slash already there: "/opt/q/mods/" must not lead to
    // "/opt/q/mods//qirovadr.so".
    TestHost host(Server("[ModulePath]\nServerModules=/opt/q/mods/\n"));
    host.Start();
    void* m = host.Load(kModule);
    ASSERT_NE(m, nullptr) << host.LastError();
    EXPECT_EQ(Get(m, "GetQiroDrSoPath"), "/opt/q/mods/qirovadr.so");
  }));
}

// The layer's LoadLibrary hands this process's table to the module it loads.
TEST(QirovaaePaths, LoadLibraryHandsOnTheTable) {
  EXPECT_TRUE(RunInChild([] {
    TestHost host(Server("[ModulePath]\nSystemdicDir=/via/loadlibrary/\n"));
    host.Start();
    std::string path = TestHost::BinaryDir() + "/" + kModule;
    HMODULE m = w32::LoadLibrary(path.c_str());
    ASSERT_NE(m, nullptr);
    // This value can only come from the host's configuration, so the module did receive the table.
    EXPECT_EQ(Get(m, "GetQiroSystemdicDir"), "/via/loadlibrary/");
    EXPECT_NE(w32::GetProcAddress(m, "HB_SetTable"), nullptr);
    // A null module finds nothing, even for a name that the loaded module does export.
    EXPECT_EQ(w32::GetProcAddress(nullptr, "HB_SetTable"), nullptr);
    EXPECT_EQ(w32::LoadLibrary("/nonexistent/module.so"), nullptr);
  }));
}

}  // namespace
