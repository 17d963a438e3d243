/*
 * Runs a test body in a child process that sees a chosen module at a fixed path under /usr/lib,
 * and reaches that module's script. WithModuleAt prepares the mounts and copies the module before
 * the body starts. The body must have the module loaded before it calls Script, which aborts
 * otherwise.
 */
#include "dr2mount.h"

#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "child.h"
#include "tempdir.h"

namespace qiro_test {

bool PutModule(const std::string& module) {
  std::ifstream in(module, std::ios::binary);
  std::ofstream out(kDr2Path, std::ios::binary);
  out << in.rdbuf();
  out.close();
  // Closing first flushes the copy, so a late write error shows in out; an empty source fails too,
  // as inserting no characters sets failbit.
  return in && out && ::chmod(kDr2Path, 0755) == 0;
}

int WithModuleAt(const std::string& module, const std::function<void()>& body) {
  TempDir scratch;
  return InChild([&] {
    // Making every mount private keeps the mounts below from spreading back to the parent's
    // namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return kNoNamespace;
    const std::string up = scratch / "up", work = scratch / "work";
    // Overlay needs its upper and work directories on one filesystem, so both are made inside the
    // new tmpfs.
    if (::mount("tmpfs", scratch.path().c_str(), "tmpfs", 0, nullptr) != 0 || ::mkdir(up.c_str(), 0755) != 0 ||
        ::mkdir(work.c_str(), 0755) != 0)
      return kNoNamespace;
    const std::string opts = "lowerdir=/usr/lib,upperdir=" + up + ",workdir=" + work;
    if (::mount("overlay", "/usr/lib", "overlay", 0, opts.c_str()) != 0) return kNoNamespace;
    std::string dir = kDr2Path;
    dir.resize(dir.rfind('/'));
    if (!MakeDirs(dir)) return 2;
    if (!module.empty() && !PutModule(module)) return 2;
    body();
    return 0;
  });
}

FakeDr2Script& Script() {
  // RTLD_NOLOAD finds only a copy already in the process, so this can't load a second one with a
  // fresh script.
  void* h = dlopen(kDr2Path, RTLD_NOW | RTLD_NOLOAD);
  auto get = h ? reinterpret_cast<FakeDr2Script* (*)()>(dlsym(h, "Qirodr2Fake_Script")) : nullptr;
  if (get == nullptr) std::abort();
  return *get();
}

FakeDr2Hit Hit(const char* yomi, const char16_t* hyoki, uint32_t kind, int kugiri, int cmnt) {
  FakeDr2Hit h{};
  h.yomiLen = uint32_t(std::strlen(yomi));
  std::memcpy(h.yomi, yomi, h.yomiLen);
  for (int i = 0; hyoki[i]; ++i) h.hyoki[i] = hyoki[i];
  h.hinsi = 1;
  h.kind = kind;
  h.kugiri = kugiri;
  h.cmnt = cmnt;
  return h;
}

}  // namespace qiro_test
