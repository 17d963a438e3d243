// Shared function table: the host's table, this module's table in use, and
// the hand-over between modules.
#include "cmsht.h"

#include <dlfcn.h>

#include <mutex>

#include "cmunload.h"
#include "cvcnv.h"

namespace {
// Makes the test for an existing table and the store of a new one a single step for both setters.
// Readers do not take it: they load the pointer with acquire order.
std::mutex g_tableMutex;

// The table in use, or null while the module releases what it made: the
// host's table may be gone by then (cmunload.h).
CMSHT_TABLE* Reachable() { return Cmunl_Releasing() ? nullptr : __atomic_load_n(&cmsht_Tablep, __ATOMIC_ACQUIRE); }

template <class F>
void* Fn(F* f) {
  return reinterpret_cast<void*>(f);
}
}  // namespace

extern "C" {

CMSHT_TABLE cmshi_Table;
CMSHT_TABLE* cmsht_Tablep;

void Cmshi_Init(CMCNF_CONF* conf) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  // The first table wins: once a pointer is in use, neither setter replaces it.
  if (__atomic_load_n(&cmsht_Tablep, __ATOMIC_ACQUIRE)) return;
  CMSHT_TABLE& t = cmshi_Table;
  for (void*& s : t.slot) s = nullptr;
  // The pointer itself goes into the slot, so the configuration object has to stay alive while the
  // table is in use.
  t.slot[CMSHT_CONF] = conf;
  t.slot[CMSHT_CMCNF_GETSTRING] = Fn(&Cmcnf_GetString);
  t.slot[CMSHT_CMCNF_GETLONG] = Fn(&Cmcnf_GetLong);
  t.slot[CMSHT_CMCNF_GETULONG] = Fn(&Cmcnf_GetULong);
  t.slot[CMSHT_CVUNI_CONVERTTOSJIS] = Fn(&Cvuni_ConvertToSJis);
  t.slot[CMSHT_CVUNI_CONVERTTOEUC] = Fn(&Cvuni_ConvertToEuc);
  t.slot[CMSHT_CVUNI_UNIXTOWIN] = Fn(&Cvuni_UnixToWin);
  t.slot[CMSHT_CVUNI_WINTOUNIX] = Fn(&Cvuni_WinToUnix);
  t.slot[CMSHT_CVEUC_CONVERTTOUNICODE] = Fn(&Cveuc_ConvertToUnicode);
  t.slot[CMSHT_CVSJS_CHARLEN] = Fn(&Cvsjs_CharLen);
  t.slot[CMSHT_CVSJS_CONVERTTOUNICODE] = Fn(&Cvsjs_ConvertToUnicode);
  // Stored last, with release order: a thread that sees the pointer also sees every slot filled
  // above.
  __atomic_store_n(&cmsht_Tablep, &t, __ATOMIC_RELEASE);
}

__attribute__((visibility("default"))) int HB_SetTable(CMSHT_TABLE* table) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  if (__atomic_load_n(&cmsht_Tablep, __ATOMIC_ACQUIRE)) return 1;
  __atomic_store_n(&cmsht_Tablep, table, __ATOMIC_RELEASE);
  return 0;
}

int Cmsht_SetTable(void* module) {
  if (!module) return -1;
  auto set = reinterpret_cast<int (*)(CMSHT_TABLE*)>(dlsym(module, "HB_SetTable"));
  if (!set) return -1;
  // With no table here this passes null, which leaves the module without one and still gives 0.
  return set(__atomic_load_n(&cmsht_Tablep, __ATOMIC_ACQUIRE));
}

}  // extern "C"

CMCNF_CONF* Cmsht_GetConf() {
  CMSHT_TABLE* t = Reachable();
  return t ? static_cast<CMCNF_CONF*>(t->slot[CMSHT_CONF]) : nullptr;
}

void* Cmsht_Forward(int slot, void* self) {
  CMSHT_TABLE* t = Reachable();
  if (!t || slot < 0 || slot >= CMSHT_SLOTS) return nullptr;
  void* f = t->slot[slot];
  // In the module that filled the table the slot is the caller itself; forwarding there would
  // recurse without end.
  return f && f != self ? f : nullptr;
}
