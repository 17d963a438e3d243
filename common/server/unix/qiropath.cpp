// Path getters over the host's "ModulePath" configuration.
#include "qiropath.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cmcnf.h"
#include "cmsht.h"

namespace {

// Guards every cache below: several host threads may ask at once.
std::mutex g_pathLock;

// The first five slots hold configured values and are filled by DirLocked; the module slots after
// them are filled by ModulePath. kSlotCount sizes g_cache and must stay last.
enum Slot {
  kServerModules,
  kSystemdic,
  kOriginal,
  kUsers,
  kDkd,
  kConfigSo,
  kCoreSo,
  kDeSo,
  kAeSo,
  kTeSo,
  kDrSo,
  kDr0So,
  kDr1So,
  kDr2So,
  kSlotCount
};

// Null means not resolved yet. A filled slot is not replaced before CFreeMemory runs, so a pointer
// returned from it stays valid until then.
char* g_cache[kSlotCount];

// Frees the cached strings when the library is unloaded.
class CFreeMemory {
 public:
  ~CFreeMemory() {
    std::lock_guard<std::mutex> g(g_pathLock);
    for (char*& s : g_cache) {
      std::free(s);
      s = nullptr;
    }
  }
};
// Defined after g_pathLock, so it is destroyed first and can still lock the mutex.
CFreeMemory g_freeMemory;

// Caller holds g_pathLock.
const char* DirLocked(Slot slot, const char* key, const char* deflt) {
  if (g_cache[slot] != nullptr) return g_cache[slot];
  CMCNF_CONF* conf = Cmsht_GetConf();
  // The default returned here is not cached, so a configuration that appears later is still picked
  // up by Dir.
  if (conf == nullptr) return deflt;
  const char* value = nullptr;
  if (Cmcnf_GetString(conf, "ModulePath", key, deflt, &value) != 0 || value == nullptr) {
    return deflt;
  }
  g_cache[slot] = strdup(value);
  return g_cache[slot] != nullptr ? g_cache[slot] : deflt;
}

const char* Dir(Slot slot, const char* key, const char* deflt) {
  std::lock_guard<std::mutex> g(g_pathLock);
  return DirLocked(slot, key, deflt);
}

constexpr const char* kServerModulesDefault = "/usr/lib/iiim/le/qirova/lib/server/";

// Builds directory plus file once per slot. It calls DirLocked rather than Dir because g_pathLock
// is already held and is not recursive. If the path cannot be allocated, the slot stays null and
// the next call tries again.
const char* ModulePath(Slot slot, const char* file, const char* fallback) {
  std::lock_guard<std::mutex> g(g_pathLock);
  if (g_cache[slot] != nullptr) return g_cache[slot];
  const char* dir = DirLocked(kServerModules, "ServerModules", kServerModulesDefault);
  if (dir == nullptr) return fallback;
  g_cache[slot] = AllocAndMakePath(dir, file);
  return g_cache[slot] != nullptr ? g_cache[slot] : fallback;
}

}  // namespace

char* AllocAndMakePath(const char* dir, const char* file) {
  if (dir == nullptr) dir = "";
  if (file == nullptr) file = "";
  size_t d = std::strlen(dir), f = std::strlen(file);
  // An empty dir also gets a slash, so "" and "a" give "/a". For "/x" and "a.so" the size is 2 + 1
  // + 4 + 1 = 8, the last byte being the terminator that calloc has already zeroed.
  bool slash = d == 0 || dir[d - 1] != '/';
  char* s = static_cast<char*>(std::calloc(d + (slash ? 1 : 0) + f + 1, 1));
  if (s == nullptr) return nullptr;
  std::memcpy(s, dir, d);
  if (slash) s[d++] = '/';
  std::memcpy(s + d, file, f);
  return s;
}

// A filled slot is kept whatever file is asked for. The path stored in an empty slot is separate
// from g_cache, so CFreeMemory does not free it.
int GetCustomModulePath(const char* file, char** slot) {
  if (slot == nullptr) return 0;
  if (*slot != nullptr) return 1;
  const char* dir = GetQiroServerModulesDir();
  if (dir == nullptr) return 0;
  *slot = AllocAndMakePath(dir, file);
  return *slot != nullptr ? 1 : 0;
}

const char* GetQiroServerModulesDir() {
  return Dir(kServerModules, "ServerModules", kServerModulesDefault);
}
const char* GetQiroSystemdicDir() {
  return Dir(kSystemdic, "SystemdicDir", "/usr/share/iiim/le/qirova/systemdic/");
}
const char* GetQiroOriginalDir() {
  return Dir(kOriginal, "OriginalDir", "/usr/share/iiim/le/qirova/original/");
}
const char* GetQiroUsersDir() { return Dir(kUsers, "UsersDir", "/var/lib/iiim/le/qirova/users/"); }
const char* GetQiroDkdPath() {
  return Dir(kDkd, "DkdPath", "/usr/share/iiim/le/qirova/systemdic/qiro17.dkd");
}

const char* GetAenFileName() { return "qirova.aen"; }
const char* GetGuestUserDirName() { return nullptr; }
const char* GetQiroGuestUserDir() { return nullptr; }

// file must be a string literal, because it is joined at compile time to the default directory to
// form the fallback. Each module needs its own slot, or two getters would share one cached path.
#define QIRO_MODULE_GETTER(fn, slot, file) \
  const char* fn() { return ModulePath(slot, file, "/usr/lib/iiim/le/qirova/lib/server/" file); }

QIRO_MODULE_GETTER(GetQiroConfigSoPath, kConfigSo, "qirovaconfig.so")
QIRO_MODULE_GETTER(GetQiroCoreSoPath, kCoreSo, "qirovacore.so")
QIRO_MODULE_GETTER(GetQiroDeSoPath, kDeSo, "qirovade.so")
QIRO_MODULE_GETTER(GetQiroAeSoPath, kAeSo, "qirovaae.so")
QIRO_MODULE_GETTER(GetQiroTeSoPath, kTeSo, "qirovate.so")
QIRO_MODULE_GETTER(GetQiroDrSoPath, kDrSo, "qirovadr.so")
QIRO_MODULE_GETTER(GetQiroDr0SoPath, kDr0So, "qirodr0.so")
QIRO_MODULE_GETTER(GetQiroDr1SoPath, kDr1So, "qirodr1.so")
QIRO_MODULE_GETTER(GetQiroDr2SoPath, kDr2So, "qirodr2.so")
