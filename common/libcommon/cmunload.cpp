// Release of a module's process-wide objects at unload (see cmunload.h).
#include "cmunload.h"

#include <mutex>

namespace {

std::mutex g_lock;
void (*g_release[CMUNL_MAX])();
int g_count = 0;
// Constant-initialised and trivial: nothing for the thread to run at its exit,
// which may come after the module is gone.
thread_local int t_releasing = 0;

// Destroyed with the module's other static objects: at exit before the
// module's destructor below runs, at unload after it.
bool g_staticsGone = false;
struct StaticsSentinel {
  ~StaticsSentinel() { g_staticsGone = true; }
} g_sentinel;

__attribute__((destructor)) void ReleaseAtUnload() {
  if (!g_staticsGone) Cmunl_Release();
}

}  // namespace

bool Cmunl_AtUnload(void (*release)()) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (release == nullptr || g_count == CMUNL_MAX) return false;
  g_release[g_count++] = release;
  return true;
}

void Cmunl_Release() {
  void (*run[CMUNL_MAX])();
  int n;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    n = g_count;
    for (int i = 0; i < n; ++i) run[i] = g_release[i];
  }
  struct Releasing {
    Releasing() { ++t_releasing; }
    ~Releasing() { --t_releasing; }
  } releasing;
  for (int i = n - 1; i >= 0; --i) run[i]();
}

bool Cmunl_Releasing() { return t_releasing != 0; }
