// Win32-style calls without effect: what a caller written for a windowing
// system gets back here.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

#include "win32.h"

namespace {

// Despite the "i" in their names, these functions do not fold case. Code that relies on them for
// case-blind matching gets a mismatch for "Dic" and "dic".
TEST(Win32Fixed, WideComparisonsCountCase) {
  EXPECT_EQ(0, w32::wcsicmp(u"dic", u"dic"));
  EXPECT_NE(0, w32::wcsicmp(u"Dic", u"dic"));
  // Only the first two units are compared, so X against Y is not reached.
  EXPECT_EQ(0, w32::wcsnicmp(u"abX", u"abY", 2));
  EXPECT_NE(0, w32::wcsnicmp(u"aB", u"ab", 2));
  // The sign follows the character codes: 'A' is 0x41 and 'a' is 0x61, so the result is negative.
  // Folding would have given 0.
  EXPECT_LT(w32::wcsicmp(u"A", u"a"), 0);
}

// The 16-bit answers keep their width.
static_assert(std::is_same_v<decltype(w32::GetKeyState(0)), int16_t>);
static_assert(std::is_same_v<decltype(w32::VkKeyScanA('a')), int16_t>);
static_assert(sizeof(w32::GlobalAddAtomA("a")) == 2 && sizeof(w32::GetWindowWord(nullptr, 0)) == 2);
static_assert(sizeof(w32::RegisterClassExA(nullptr)) == 2 && sizeof(w32::mbstowcs(nullptr, "", 0)) == 2);

TEST(Win32Fixed, CallsWithoutEffectAnswerZeroAndLeaveOutputsAlone) {
  // The outputs start with recognisable values, so a call that clears or fills one is noticed. The
  // key bytes are non-zero for that reason, and the made-up HKEY is compared but never used as a
  // pointer.
  char text[8] = "keep";
  BYTE keys[256];
  std::memset(keys, 0x5A, sizeof keys);
  tagPOINT point{3, 4};
  _SYSTEMTIME time{2001, 2, 3, 4, 5, 6, 7, 8};
  HKEY key = reinterpret_cast<HKEY>(0x1234);
  DWORD size = 77;
  // Everything is brought to intptr_t so that numbers and handles share one check against 0.
  // Several arguments would give something else if the call did its work: MulDiv(6, 7, 2) would be
  // 21, the length of "abc" 3, and the profile default 5.
  std::pair<const char*, std::function<intptr_t()>> calls[] = {
      {"_lopen", [] { return w32::_lopen("/etc/passwd", 0); }},
      {"DeleteFile", [] { return w32::DeleteFile("/nonexistent"); }},
      {"GetFileVersionInfoSize", [&] { return intptr_t(w32::GetFileVersionInfoSize("x", &size)); }},
      {"GetModuleFileName", [&] { return intptr_t(w32::GetModuleFileName(nullptr, text, 8)); }},
      {"GetCurrentProcessId", [] { return intptr_t(w32::GetCurrentProcessId()); }},
      {"RegOpenKeyExA", [&] { return intptr_t(w32::RegOpenKeyExA(nullptr, "k", 0, 0, &key)); }},
      {"GetPrivateProfileString",
       [&] { return intptr_t(w32::GetPrivateProfileString("s", "k", "d", text, 8, "f")); }},
      {"GetPrivateProfileInt", [] { return intptr_t(w32::GetPrivateProfileInt("s", "k", 5, "f")); }},
      {"GetTickCount", [] { return intptr_t(w32::GetTickCount()); }},
      {"GetSystemMetrics", [] { return intptr_t(w32::GetSystemMetrics(0)); }},
      {"HeapAlloc", [] { return reinterpret_cast<intptr_t>(w32::HeapAlloc(nullptr, 0, 16)); }},
      {"GlobalSize", [] { return intptr_t(w32::GlobalSize(nullptr)); }},
      {"LoadIconA", [] { return reinterpret_cast<intptr_t>(w32::LoadIconA(nullptr, "i")); }},
      {"_mbsicmp", [] { return intptr_t(w32::_mbsicmp(reinterpret_cast<const unsigned char*>("a"),
                                                      reinterpret_cast<const unsigned char*>("b"))); }},
      {"MulDiv", [] { return intptr_t(w32::MulDiv(6, 7, 2)); }},
      {"lstrlenW", [] { return intptr_t(w32::lstrlenW(u"abc")); }},
      {"ImmGetContext", [] { return reinterpret_cast<intptr_t>(w32::ImmGetContext(nullptr)); }},
      {"CreateWindowExA", [] {
         return reinterpret_cast<intptr_t>(
             w32::CreateWindowExA(0, "c", "t", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
       }},
      {"SendMessageA", [] { return intptr_t(w32::SendMessageA(nullptr, 1, 2, 3)); }},
      {"MessageBox", [] { return intptr_t(w32::MessageBox(nullptr, "m", "t", 0)); }},
      {"GetDC", [] { return reinterpret_cast<intptr_t>(w32::GetDC(nullptr)); }},
      {"GetCursorPos", [&] { return intptr_t(w32::GetCursorPos(&point)); }},
      {"GetKeyboardState", [&] { return intptr_t(w32::GetKeyboardState(keys)); }},
      {"GetKeyState", [] { return intptr_t(w32::GetKeyState(0x10)); }},
  };
  for (auto& [name, call] : calls) EXPECT_EQ(0, call()) << name;
  // These calls return nothing, so there is no answer to compare. For GetLocalTime the untouched
  // structure below is the proof.
  w32::Sleep(1000);
  w32::GetLocalTime(&time);
  w32::GetStartupInfo(nullptr);
  w32::OutputDebugStringA("x");
  w32::keybd_event(1, 2, 0, 0);

  EXPECT_STREQ("keep", text);
  EXPECT_EQ(77u, size);
  // RegOpenKeyExA answered 0, which in Win32 means success, yet the key was not written. A caller
  // has to set its key beforehand and not trust the 0 alone.
  EXPECT_EQ(reinterpret_cast<HKEY>(0x1234), key);
  EXPECT_EQ(3, point.x);
  // The last of the 256 bytes, which a call filling the whole array would have changed.
  EXPECT_EQ(0x5A, keys[255]);
  // The first and the last field of the structure stand for the whole.
  EXPECT_EQ(2001, time.wYear);
  EXPECT_EQ(8, time.wMilliseconds);
}

}  // namespace
