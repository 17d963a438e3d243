// Allocation failures inside CallDicOld13: every allocation of a session
// (open, listing, comments, co-occurrence walk, close) failed in turn, for a
// single file and for a group.  The call that meets the failure answers 0
// with error 24 and throws nothing; the reader stays usable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "v10test.h"

namespace {

// The allocation that fails, counted from 1 while a call runs; 0: none.
uint64_t g_failAt = 0, g_count = 0;
bool g_counting = false, g_fired = false;

void* Allocate(size_t n) {
  if (g_counting && g_failAt != 0 && ++g_count == g_failAt) {
    g_fired = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// What the call that met the failure answered.
struct Met {
  uint32_t cmd;
  int result;
  uint32_t error;
};
std::vector<Met> g_met;

int Counted(uint32_t cmd, tagUTPOLD13* p, NSIO_MNG* mng, NSIO_FLAG kind) {
  const bool before = g_fired;
  g_counting = true;
  int r = CallDicOld13(cmd, p, mng, kind);
  g_counting = false;
  if (g_fired && !before) g_met.push_back({cmd, r, p->error});
  return r;
}

// What a session delivers: the listing, the first comment's title and the
// co-occurrence walk's words.
struct Outcome {
  std::vector<Got> listing;
  std::u16string title;
  std::vector<std::u16string> kyoki;
  bool operator==(const Outcome&) const = default;
};

// One session; after a failed open the open is asked again and must succeed.
Outcome RunSession(const std::string& path, v10::tagDICFILESET* fs) {
  Outcome out;
  Session s(path);
  s.entry = Counted;
  if (!(fs ? s.OpenSet(fs) : s.Open())) {
    if (g_met.empty() || g_met.back().cmd != 1) return out;
    EXPECT_EQ(1, CallDicOld13(1, &s.p, &s.mng, 0)) << "open again, error " << s.p.error;
  }
  s.List(&out.listing);
  v10::tagCMNTPAC pac{};
  std::strcpy(s.yomi, "B");
  std::copy_n(u"\u8A3B", 2, s.hyoki);
  s.tango.hinsi = 0xFFFFFFFFu;
  s.p.tango = &s.tango;
  s.p.flags = 0;
  s.p.p40 = &pac;
  if (s.Call(5) == 1) out.title = reinterpret_cast<const char16_t*>(pac.title);
  std::strcpy(s.start, "!");
  std::strcpy(s.end, "\xFC");
  s.yomi[0] = 0;
  uint8_t data[4096];
  for (uint32_t mode = 0, i = 0; i < 20; ++i) {
    s.p.tango = &s.tango;
    s.p.p40 = &s.search;
    s.p.p44 = data;
    s.p.mode = mode;
    if (s.Call(4) != 1 || s.p.status == 0xFFFFFFFFu) break;
    if (s.p.status == 0) out.kyoki.emplace_back(s.hyoki);
    mode = s.p.status == 0 ? 2 : 1;
  }
  return out;
}

TEST(V10Alloc, EveryFailedAllocationAnswersError24) {
  qiro_test::TempDir dir;
  const std::vector<uint8_t> g = {1, 1, 1, 'A', 2, 0x4E, 0, 1, 0, 0, 0, 1};
  v10gen::Word noted = W(u"\u8A3B"), linked = W(u"\u7CFB");
  noted.comments = {{255, 0, u"T", {u"one"}}};
  linked.kyokiG = g;
  std::vector<v10gen::Entry> sys = {
      {"A", {W(u"\u4E00"), linked}, {}}, {"B", {noted}, {}}, {"C", {W(u"\u4E09")}, {}}};
  std::vector<v10gen::Entry> user = {{"A", {W(u"\u4E00"), W(u"\u5B57")}, {}}, {"D", {linked}, {}}};
  std::string sysPath = Write(dir, "s.dic", v10gen::Build(sys, {false, 2}));
  std::string userPath = Write(dir, "u.dic", v10gen::Build(user, {true, 1}));
  v10::tagDICFILESET fs{7, userPath.data(), sysPath.data(), {}};
  for (bool group : {false, true}) {
    g_failAt = 0;
    const Outcome want = RunSession(sysPath, group ? &fs : nullptr);
    ASSERT_EQ(group ? 6u : 4u, want.listing.size());
    ASSERT_EQ(u"T", want.title);
    ASSERT_FALSE(want.kyoki.empty());
    uint64_t n = 1;
    for (; n < 100000; ++n) {
      g_failAt = n;
      g_count = 0;
      g_fired = false;
      g_met.clear();
      SCOPED_TRACE(testing::Message() << (group ? "group" : "file") << ", allocation " << n);
      const Outcome got = RunSession(sysPath, group ? &fs : nullptr);
      if (!g_fired) {
        EXPECT_EQ(want, got);
        break;
      }
      ASSERT_EQ(1u, g_met.size());
      EXPECT_EQ(0, g_met[0].result) << "command " << g_met[0].cmd;
      EXPECT_EQ(24u, g_met[0].error) << "command " << g_met[0].cmd;
    }
    g_failAt = 0;
    EXPECT_GT(n, 10u) << group;
  }
}

}  // namespace
