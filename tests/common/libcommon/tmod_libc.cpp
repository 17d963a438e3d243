// A module-private function with a C library name: with hidden visibility and
// -Bsymbolic it must never replace the host's own wcslen.
#include <cstddef>

extern "C" size_t wcslen(const wchar_t* s) {
  (void)s;
  return 12345;
}
