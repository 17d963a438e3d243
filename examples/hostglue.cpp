// The host-side set-up of the example: configuration, conversions, the
// shared function table and a local file I/O manager.
#include "hostglue.h"

#include "cmcnf.h"
#include "cmsht.h"
#include "cvcnv.h"
#include "nsio.h"

namespace {
CMCNF_CONF* g_conf = nullptr;
}

extern "C" int example_host_start(void) {
  const int rc = Cmcnf_Init(&g_conf, 1);
  Cvcnv_Init(g_conf);
  Cmshi_Init(g_conf);
  return rc;
}

extern "C" int example_host_hand_table(void* module) { return Cmsht_SetTable(module); }

extern "C" void* example_host_new_nsio(const char* systemDictionaryDir) {
  auto* m = new NSIO_MNG();
  m->Nsio_OpenDesktop(nullptr, g_conf, const_cast<char*>(systemDictionaryDir));
  return m;
}

extern "C" void example_host_free_nsio(void* nsio) { delete static_cast<NSIO_MNG*>(nsio); }
