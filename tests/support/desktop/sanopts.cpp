// Linked into every test program: sanitizer options of the instrumented build.
// The leak checker's tracking of dynamically loaded thread-local blocks takes
// some block addresses for an older C library's layout and then scans a wild
// range at exit (a fault of the sanitizer runtime, hit or not by chance of
// layout).  The modules' thread-local data holds no heap pointers, so that
// tracking is switched off.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QIRO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QIRO_ASAN 1
#endif

#ifdef QIRO_ASAN
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif
