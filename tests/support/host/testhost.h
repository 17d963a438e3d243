// A small stand-in for the input-method host.
//
//   qiro::test::HostConfig cfg;
//   cfg.server = "[ModulePath]\nSystemdicDir=/tmp/x\n";
//   qiro::test::TestHost host(cfg);
//   host.Start();                                  // Cmcnf_Init, Cvcnv_Init, Cmshi_Init
//   void* m = host.Load("server/qirovaae/qirovaae.so");   // dlopen + HB_SetTable
//   auto fn = host.Sym<int (*)(int)>(m, "QRAE_Construct");
//
// The configuration goes into a temporary QIROCONFDIR (copies of etc/*.cf
// with the caller's lines appended, so they win) and a temporary HOME.
// Conversion caches, the locale class and the table pointer are built once
// per process: a case that needs another configuration runs in its own
// process (a separate test program, or RunInChild).
#ifndef QIRO_TESTHOST_H
#define QIRO_TESTHOST_H

#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "cmcnf.h"
#include "tempdir.h"

namespace qiro::test {

struct HostConfig {
  bool defaults = true;   // start from the shipped etc/qirovaserver.cf and etc/qirovaclient.cf
  std::string server;     // lines appended to qirovaserver.cf
  std::string client;     // lines appended to qirovaclient.cf
  std::string user;       // $HOME/.qirovaclient.cf (not written when empty)
  bool serverSide = true; // which side Start() reads
};

class TestHost {
 public:
  explicit TestHost(HostConfig cfg = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Cmcnf_Init on the chosen side, Cvcnv_Init, Cmshi_Init.  Returns the
  // result of Cmcnf_Init.
  int Start();
  // Each step alone, for tests of the start-up order.
  int ReadConfig();
  void InitConversion();
  void InitTable();

  // dlopen(RTLD_NOW | RTLD_LOCAL, or `flags`) of a path relative to the build
  // directory (or absolute), then Cmsht_SetTable on it; *setResult receives
  // that result.  Null when the module cannot be loaded (see LastError()).
  void* Load(const std::string& path, int* setResult = nullptr, int flags = 0);
  template <class F>
  F Sym(void* module, const char* name) const {
    return reinterpret_cast<F>(SymAddr(module, name));
  }
  void* SymAddr(void* module, const char* name) const;
  // dlclose of a module loaded by Load (the destructor closes the others).
  void Unload(void* module);
  const std::string& LastError() const { return lastError_; }

  CMCNF_CONF* conf() const { return conf_; }
  const std::string& confDir() const { return confDir_; }
  const std::string& homeDir() const { return homeDir_; }
  const std::string& root() const { return root_; }  // temporary directory holding both

  // The file I/O manager the host hands to entry calls (built by the caller;
  // the host only holds it).
  void* nsio = nullptr;

  static std::string BinaryDir();
  static std::string SourceDir();

 private:
  HostConfig cfg_;
  std::string root_, confDir_, homeDir_, lastError_;
  CMCNF_CONF* conf_ = nullptr;
  std::vector<void*> modules_;
};

// One host for the whole test process, started on first use and kept to the
// end (modules loaded through it stay loaded).
TestHost& ProcessHost();

using qiro_test::WriteFile;
// The contents of a shipped file under etc/ ("" when missing).
std::string ShippedConfig(const std::string& name);

// Runs fn in a forked child process (qiro_test::InChild) and returns true when
// the child ended normally without a failed GoogleTest assertion.  Failures
// inside the child are printed by the child.
inline bool RunInChild(const std::function<void()>& fn) {
  return qiro_test::InChild([&] {
    fn();
    return 0;
  }) == 0;
}

}  // namespace qiro::test

#endif
