// qirovaae's four calls keep every exception on the module's side: an
// allocation that fails answers result 0 with error 24, anything else thrown
// below them result 0 with error 0. This program replaces the allocation
// functions, so the module loaded into it allocates through them, and they
// fail or throw while told to.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "qirovaae.h"
#include "qraemodule.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace {

// What allocations do: succeed, fail (nothrow forms answer null, the others
// throw std::bad_alloc), or throw something else.
enum Alloc { kAllocate, kNoMemory, kThrowOther };
std::atomic<int> g_alloc{kAllocate};
struct NotAnAllocationFailure {};  // allocates nothing when thrown

void* Allocate(std::size_t n) noexcept {
  return g_alloc.load(std::memory_order_relaxed) == kAllocate ? std::malloc(n ? n : 1) : nullptr;
}

void* AllocateOrThrow(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  if (g_alloc.load(std::memory_order_relaxed) == kThrowOther) throw NotAnAllocationFailure();
  throw std::bad_alloc();
}

}  // namespace

// The replacements pair malloc with free; gcc takes the frees for mismatched ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) { return AllocateOrThrow(n); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using qrae_test::Api;
using qrae_test::Module;

// Runs call with allocations as `how` says; the result and the packet's error.
template <class F>
std::pair<int, uint32_t> Allocating(Alloc how, F&& call, uint32_t& error) {
  error = 77;
  g_alloc = how;
  const int r = call();
  g_alloc = kAllocate;
  return {r, error};
}

TEST(QraeExceptions, NoMemoryAnswersError24AndAnythingElseError0) {
  const Api& a = Module();
  ASSERT_NE(nullptr, a.construct);
  qiro_test::TempDir dir;
  auto mng = qiro_test::MakeBoundManager(nullptr, dir.path().c_str());
  void* o = a.construct(mng.get(), 0);
  ASSERT_NE(nullptr, o);
  const std::string path = dir / "some.dic";
  tagCMNPAC_AE c{};
  // The manager itself (command 1) cannot be made.
  EXPECT_EQ(std::make_pair(0, 24u), Allocating(kNoMemory, [&] { return a.cmn(o, QRAE_CMN_INIT, &c); }, c.error));
  ASSERT_EQ(1, a.cmn(o, QRAE_CMN_INIT, &c));
  // A common and a utility command that allocate.
  char16_t title[65] = {};
  c.path = const_cast<char*>(path.c_str());
  c.arg1 = title;
  tagDICFILESET fs{};
  fs.setNo = QRAE_NO_SET;
  fs.user = const_cast<char*>(path.c_str());
  tagDICSET ds{0, QRAE_NO_SET, nullptr, &fs};
  tagUTPAC_AE u{};
  u.dicSet = &ds;
  u.kind = 15;
  u.mode = QRAE_MODE_READ;
  for (const auto& [how, error] : {std::make_pair(kNoMemory, 24u), std::make_pair(kThrowOther, 0u)}) {
    EXPECT_EQ(std::make_pair(0, error), Allocating(how, [&] { return a.cmn(o, QRAE_CMN_GETDICTITLE, &c); }, c.error));
    EXPECT_EQ(std::make_pair(0, error), Allocating(how, [&] { return a.utl(o, QRAE_UTL_OPEN, &u); }, u.error));
    EXPECT_EQ(0u, ds.handle);
  }
  // The object goes on answering.
  c = tagCMNPAC_AE{};
  EXPECT_EQ(1, a.cmn(o, QRAE_CMN_GETONMEMORY, &c));
  a.destruct(o);
}

}  // namespace
