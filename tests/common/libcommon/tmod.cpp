// A loadable module carrying the common library, as every deliverable does.
#include <dlfcn.h>

#include "cmsht.h"
#include "cvcnv.h"

// C linkage keeps the names unmangled, so dlsym can find them by the plain text the tests pass;
// default visibility exports them even when the rest of the module is hidden.
#define TMOD_EXPORT extern "C" __attribute__((visibility("default")))

TMOD_EXPORT int tmod_GetString(const char* section, const char* key, const char* deflt,
                               const char** out) {
  // The configuration is fetched on every call, so a table set later takes effect at once. With no
  // table, the caller gets deflt and a result of 1.
  return Cmcnf_GetString(Cmsht_GetConf(), section, key, deflt, out);
}

TMOD_EXPORT int tmod_GetLong(const char* section, const char* key, long deflt, long* out) {
  return Cmcnf_GetLong(Cmsht_GetConf(), section, key, deflt, out);
}

TMOD_EXPORT int tmod_GetULong(const char* section, const char* key, unsigned long deflt,
                              unsigned long* out) {
  return Cmcnf_GetULong(Cmsht_GetConf(), section, key, deflt, out);
}

TMOD_EXPORT void* tmod_Table() { return cmsht_Tablep; }

// Loads another module and hands it this module's table.
TMOD_EXPORT void* tmod_Load(const char* path, int* setResult) {
  // RTLD_NOW makes unresolved symbols fail here instead of at first use. The caller owns the
  // handle and closes it.
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  // After a failed load *setResult keeps the caller's value, so a start value such as -2 tells
  // "not tried" from the setter's 0, 1 or -1.
  if (h && setResult) *setResult = Cmsht_SetTable(h);
  return h;
}

TMOD_EXPORT int tmod_EucToUtf8(const char* src, char** out, const char* subst, uint32_t* lost) {
  // Runs the host's converter if the table supplies one, otherwise the module's own, which turns
  // even "a" into "?" while unconfigured.
  return Cvcnv_EucToUtf8(src, out, subst, lost);
}

TMOD_EXPORT int tmod_Utf8ToSjis(const char* src, char** out, const char* subst, uint32_t* lost) {
  return Cvcnv_Utf8ToSjis(src, out, subst, lost);
}

TMOD_EXPORT int tmod_Utf8ToEuc(const char* src, char** out, const char* subst, uint32_t* lost) {
  return Cvcnv_Utf8ToEuc(src, out, subst, lost);
}

TMOD_EXPORT int tmod_SjisCharLen(const char* s) { return Cvsjs_CharLen(s); }

TMOD_EXPORT int tmod_SjisToUnicode(const char* src, char* out, const char* subst, uint32_t* lost) {
  return Cvsjs_ConvertToUnicode(src, out, subst, lost);
}

TMOD_EXPORT int tmod_UnixToWin(const char16_t* src, char16_t* out) { return Cvuni_UnixToWin(src, out); }
