// The shared function table between a host and real dlopen'ed modules.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wchar.h>

#include <cstring>
#include <string>

#include "cmsht.h"
#include "cvcnv.h"
#include "releasing.h"
#include "testhost.h"

using qiro::test::HostConfig;
using qiro::test::RunInChild;
using qiro::test::TestHost;

namespace {

const char* kModA = "tests/common/libcommon/qiro_tmod_a.so";
const char* kModB = "tests/common/libcommon/qiro_tmod_b.so";
const char* kModPlain = "tests/common/libcommon/qiro_tmod_plain.so";

using GetStringFn = int (*)(const char*, const char*, const char*, const char**);
using GetLongFn = int (*)(const char*, const char*, long, long*);
using GetULongFn = int (*)(const char*, const char*, unsigned long, unsigned long*);
using TableFn = void* (*)();
using LoadFn = void* (*)(const char*, int*);
using StrConvFn = int (*)(const char*, char**, const char*, uint32_t*);
using SetTableFn = int (*)(CMSHT_TABLE*);

HostConfig Config() {
  HostConfig c;
  c.server = "[Test]\nName=host value\nNum=0x10\nBig=0xFFFFFFFF\nEmpty=\n";
  return c;
}

std::string Conv(StrConvFn fn, const char* src, uint32_t* lost) {
  char* out = nullptr;
  if (!fn(src, &out, nullptr, lost)) return "<fail>";
  std::string s(out);
  free(out);
  return s;
}

TEST(SharedTable, HostFillsItsTableAndRunsItsOwnFunctionsLocally) {
  // Process-wide state: every case starts from a fresh process.
  bool ok = RunInChild([] {
    TestHost host(Config());
    ASSERT_EQ(host.Start(), 0);
    ASSERT_EQ(cmsht_Tablep, &cmshi_Table);
    EXPECT_EQ(cmshi_Table.slot[CMSHT_CONF], host.conf());
    EXPECT_EQ(cmshi_Table.slot[CMSHT_CMCNF_GETSTRING], reinterpret_cast<void*>(&Cmcnf_GetString));
    EXPECT_EQ(cmshi_Table.slot[CMSHT_CVSJS_CONVERTTOUNICODE], reinterpret_cast<void*>(&Cvsjs_ConvertToUnicode));
    int used = 0;
    for (void* s : cmshi_Table.slot) used += s != nullptr;
    EXPECT_EQ(used, 11);  // the configuration and ten functions
    // The host's slots point at its own functions: no endless forwarding.
    const char* v = nullptr;
    EXPECT_EQ(Cmcnf_GetString(host.conf(), "Test", "Name", "d", &v), 0);
    EXPECT_STREQ(v, "host value");
    // A second Cmshi_Init changes nothing.
    CMCNF_CONF other{};
    Cmshi_Init(&other);
    EXPECT_EQ(cmshi_Table.slot[CMSHT_CONF], host.conf());
  });
  EXPECT_TRUE(ok) << "failures of the child process are listed above";
}

TEST(SharedTable, ModuleForwardsToTheHost) {
  // Process-wide state: every case starts from a fresh process.
  bool ok = RunInChild([] {
    TestHost host(Config());
    ASSERT_EQ(host.Start(), 0);
    int set = -2;
    void* a = host.Load(kModA, &set);
    ASSERT_NE(a, nullptr) << host.LastError();
    EXPECT_EQ(set, 0);
    EXPECT_EQ(host.Sym<TableFn>(a, "tmod_Table")(), &cmshi_Table);

    const char* v = nullptr;
    EXPECT_EQ(host.Sym<GetStringFn>(a, "tmod_GetString")("Test", "Name", "d", &v), 0);
    const char* hv = nullptr;
    Cmcnf_GetString(host.conf(), "Test", "Name", "d", &hv);
    EXPECT_EQ(v, hv);  // the host's own stored text
    EXPECT_EQ(host.Sym<GetStringFn>(a, "tmod_GetString")("Test", "Empty", "d", &v), 1);
    EXPECT_STREQ(v, "d");
    long n = 0;
    EXPECT_EQ(host.Sym<GetLongFn>(a, "tmod_GetLong")("Test", "Num", -1, &n), 0);
    EXPECT_EQ(n, 16);
    unsigned long u = 0;
    EXPECT_EQ(host.Sym<GetULongFn>(a, "tmod_GetULong")("Test", "Big", 0, &u), 0);
    EXPECT_EQ(u, 0xFFFFFFFFul);

    // The module never ran Cvcnv_Init: its conversions only work through the
    // host's converters and caches.
    uint32_t lost = 9;
    EXPECT_EQ(Conv(host.Sym<StrConvFn>(a, "tmod_EucToUtf8"), "a\xA4\xA2", &lost), "a\xE3\x81\x82");
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(Conv(host.Sym<StrConvFn>(a, "tmod_Utf8ToSjis"), "\xE3\x81\x82", &lost), "\x82\xA0");
    EXPECT_EQ(Conv(host.Sym<StrConvFn>(a, "tmod_Utf8ToEuc"), "\xE3\x81\x82", &lost), "\xA4\xA2");
    EXPECT_EQ(host.Sym<int (*)(const char*)>(a, "tmod_SjisCharLen")("\xB1"), 1);
    char out[16];
    lost = 0;
    host.Sym<int (*)(const char*, char*, const char*, uint32_t*)>(a, "tmod_SjisToUnicode")("\x82\xA0", out, "?", &lost);
    EXPECT_STREQ(out, "\xE3\x81\x82");
    EXPECT_EQ(lost, 0u);
  });
  EXPECT_TRUE(ok) << "failures of the child process are listed above";
}

TEST(SharedTable, TableIsSetOnceAndReachesTheNextLevel) {
  // Process-wide state: every case starts from a fresh process.
  bool ok = RunInChild([] {
    TestHost host(Config());
    ASSERT_EQ(host.Start(), 0);
    void* a = host.Load(kModA);
    ASSERT_NE(a, nullptr) << host.LastError();
    // Set again, through the host and directly with another table.
    EXPECT_EQ(Cmsht_SetTable(a), 1);
    CMSHT_TABLE other{};
    EXPECT_EQ(host.Sym<SetTableFn>(a, "HB_SetTable")(&other), 1);
    EXPECT_EQ(host.Sym<TableFn>(a, "tmod_Table")(), &cmshi_Table);

    // Module a loads module b and hands on the table it holds (the host's).
    std::string pathB = TestHost::BinaryDir() + "/" + kModB;
    int set = -2;
    void* b = host.Sym<LoadFn>(a, "tmod_Load")(pathB.c_str(), &set);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(host.Sym<TableFn>(b, "tmod_Table")(), &cmshi_Table);
    const char* v = nullptr;
    EXPECT_EQ(host.Sym<GetStringFn>(b, "tmod_GetString")("Test", "Name", "d", &v), 0);
    EXPECT_STREQ(v, "host value");
    dlclose(b);
  });
  EXPECT_TRUE(ok) << "failures of the child process are listed above";
}

TEST(SharedTable, ModuleWithoutSetterIsReportedAndUnchanged) {
  // Process-wide state: every case starts from a fresh process.
  bool ok = RunInChild([] {
    TestHost host(Config());
    ASSERT_EQ(host.Start(), 0);
    int set = 0;
    void* p = host.Load(kModPlain, &set);
    ASSERT_NE(p, nullptr) << host.LastError();
    EXPECT_EQ(set, -1);
    EXPECT_EQ(host.Sym<int (*)()>(p, "tmod_Answer")(), 7);
    EXPECT_EQ(Cmsht_SetTable(nullptr), -1);
  });
  EXPECT_TRUE(ok) << "failures of the child process are listed above";
}

TEST(SharedTable, HostWithoutTableHandsNullAndModuleAcceptsALaterTable) {
  // Process-wide state: every case starts from a fresh process.
  bool ok = RunInChild([] {
    TestHost host(Config());
    ASSERT_EQ(host.ReadConfig(), 0);
    host.InitConversion();
    int set = -2;
    void* a = host.Load(kModA, &set);
    ASSERT_NE(a, nullptr) << host.LastError();
    EXPECT_EQ(set, 0);
    EXPECT_EQ(host.Sym<TableFn>(a, "tmod_Table")(), nullptr);
    const char* v = nullptr;
    EXPECT_EQ(host.Sym<GetStringFn>(a, "tmod_GetString")("Test", "Name", "d", &v), 1);
    EXPECT_STREQ(v, "d");
    // Without the host's converters the module converts on its own, unconfigured.
    uint32_t lost = 0;
    EXPECT_EQ(Conv(host.Sym<StrConvFn>(a, "tmod_EucToUtf8"), "a", &lost), "?");
    EXPECT_EQ(lost, 1u);

    host.InitTable();
    EXPECT_EQ(Cmsht_SetTable(a), 0);
    EXPECT_EQ(host.Sym<TableFn>(a, "tmod_Table")(), &cmshi_Table);
    EXPECT_EQ(host.Sym<GetStringFn>(a, "tmod_GetString")("Test", "Name", "d", &v), 0);
  });
  EXPECT_TRUE(ok) << "failures of the child process are listed above";
}

TEST(SharedTable, EmptySlotRunsTheModulesOwnFunction) {
  // Process-wide state: every case starts from a fresh process.
  bool ok = RunInChild([] {
    TestHost host(Config());
    ASSERT_EQ(host.Start(), 0);
    // A fresh table handed directly: only the string reader and its
    // configuration, no converter slots.
    static CMSHT_TABLE partial{};
    partial.slot[CMSHT_CONF] = host.conf();
    partial.slot[CMSHT_CMCNF_GETSTRING] = reinterpret_cast<void*>(&Cmcnf_GetString);
    void* b = dlopen((TestHost::BinaryDir() + "/" + kModB).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(reinterpret_cast<SetTableFn>(dlsym(b, "HB_SetTable"))(&partial), 0);
    const char* v = nullptr;
    EXPECT_EQ(reinterpret_cast<GetStringFn>(dlsym(b, "tmod_GetString"))("Test", "Name", "d", &v), 0);
    EXPECT_STREQ(v, "host value");
    // The module's own (unconfigured) converter runs: everything substitutes.
    uint32_t lost = 0;
    EXPECT_EQ(Conv(reinterpret_cast<StrConvFn>(dlsym(b, "tmod_EucToUtf8")), "a", &lost), "?");
    EXPECT_EQ(lost, 1u);
    // Slot 17 is empty too: the module's own Cmcnf_GetLong runs, and reaches
    // the host's configuration through the forwarded string reader.
    long n = 0;
    EXPECT_EQ(reinterpret_cast<GetLongFn>(dlsym(b, "tmod_GetLong"))("Test", "Num", -1, &n), 0);
    EXPECT_EQ(n, 16);
    dlclose(b);
  });
  EXPECT_TRUE(ok) << "failures of the child process are listed above";
}

TEST(SharedTable, ModulesDoNotReplaceTheHostsLibraryFunctions) {
  // Process-wide state: every case starts from a fresh process.
  bool ok = RunInChild([] {
    TestHost host(Config());
    ASSERT_EQ(host.Start(), 0);
    // Loaded into the global scope: still nothing of the module may interpose.
    void* a = host.Load(kModA, nullptr, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(a, nullptr) << host.LastError();
    auto fn = reinterpret_cast<size_t (*)(const wchar_t*)>(dlsym(RTLD_DEFAULT, "wcslen"));
    ASSERT_NE(fn, nullptr);
    wchar_t text[8];
    swprintf(text, 8, L"%ls", L"abcd");
    EXPECT_EQ(fn(text), 4u);
    EXPECT_EQ(wcslen(text), 4u);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(fn), &info), 0);
    EXPECT_EQ(std::string(info.dli_fname).find("qiro_tmod"), std::string::npos) << info.dli_fname;
    // Nor do the common library's globals leak out of the module.
    EXPECT_EQ(dlsym(a, "cmsht_Tablep"), nullptr);
    EXPECT_EQ(dlsym(a, "Cmcnf_GetString"), nullptr);
  });
  EXPECT_TRUE(ok) << "failures of the child process are listed above";
}

// The host may have freed its table before it unloads a module: while the
// module releases what it made, neither the table's configuration nor its
// functions are used; afterwards they are again.
TEST(SharedTable, NotUsedWhileTheModuleReleases) {
  bool ok = RunInChild([] {
    static int conf;
    CMSHT_TABLE table{};
    table.slot[CMSHT_CONF] = &conf;
    table.slot[CMSHT_CVSJS_CHARLEN] = reinterpret_cast<void*>(&Cvsjs_CharLen);
    ASSERT_EQ(HB_SetTable(&table), 0);
    auto inUse = [&] {
      EXPECT_EQ(static_cast<void*>(Cmsht_GetConf()), static_cast<void*>(&conf));
      EXPECT_EQ(Cmsht_Forward(CMSHT_CVSJS_CHARLEN, nullptr), reinterpret_cast<void*>(&Cvsjs_CharLen));
    };
    inUse();
    qiro_test::WhileReleasing([] {
      EXPECT_EQ(Cmsht_GetConf(), nullptr);
      EXPECT_EQ(Cmsht_Forward(CMSHT_CVSJS_CHARLEN, nullptr), nullptr);
    });
    inUse();
  });
  EXPECT_TRUE(ok) << "failures of the child process are listed above";
}

}  // namespace
