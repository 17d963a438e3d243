// Configuration reader: the input as the server file, read and looked up
// item by item.
#include <cstdlib>
#include <string>

#include "cmcnf.h"
#include "fuzzhost.h"
#include "tempdir.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartConfiguration();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // StartConfiguration points QIROCONFDIR and HOME at these two directories, so the same bytes
  // stand as both the server file and the user file for the reads below.
  fuzz::WriteInput(std::string("etc/") + CMCNF_SERVER_FILE, data, size);
  fuzz::WriteInput(std::string("home/") + CMCNF_USER_FILE, data, size);
  for (int server = 0; server < 2; ++server) {
    CMCNF_CONF conf{};
    if (Cmcnf_Init(&conf, server) != 0) continue;
    for (CMCNF_SECT* s = conf.head; s; s = s->next)
      for (CMCNF_KEY* k = s->keys; k; k = k->next) {
        const char* v = nullptr;
        Cmcnf_GetString(&conf, s->name, k->key, "", &v);
        long l = 0;
        unsigned long ul = 0;
        Cmcnf_GetLong(&conf, s->name, k->key, 0, &l);
        Cmcnf_GetULong(&conf, s->name, k->key, 0, &ul);
        // Item lists, the way code-area and dictionary lists are read.
        for (const char* p = v; p && *p;) {
          const char* next = nullptr;
          // The item comes back as a heap string that the caller frees; it is dropped at once,
          // since only the parsing matters here.
          std::free(Cmcnf_GetItem(p, &next));
          Cmcnf_GetLongItem(p, nullptr);
          Cmcnf_GetFloatItem(p, nullptr);
          const char* skipped = Cmcnf_SkipItem(p);
          // When no next position beyond p was reported, the walk goes on from where
          // Cmcnf_SkipItem stopped; it ends at a null pointer or the terminator.
          p = next && next > p ? next : skipped;
        }
      }
    CmcnfS_FreeConf(&conf);
  }
  return 0;
}
