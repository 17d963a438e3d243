/*
 * Gives a test its own configuration and home directory, points the process at them through the
 * environment, then takes it through the host's start-up and module loading. The constructor has
 * to come first because it writes the files and sets QIROCONFDIR and HOME; Start follows, and Load
 * after it. Each handle from Load stays in modules_ until Unload or the destructor closes it. The
 * environment belongs to the whole process, so a second TestHost redirects later lookups to its
 * own directories.
 */
#include "testhost.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cmsht.h"
#include "cvcnv.h"

namespace qiro::test {

namespace fs = std::filesystem;

std::string TestHost::BinaryDir() {
  // A variable that is set but empty counts as unset, so the path built into the program applies.
  const char* e = getenv("QIRO_BINARY_DIR");
  return e && *e ? e : QIRO_BINARY_DIR;
}

std::string TestHost::SourceDir() {
  const char* e = getenv("QIRO_SOURCE_DIR");
  return e && *e ? e : QIRO_SOURCE_DIR;
}

TestHost& ProcessHost() {
  // Allocated and never deleted: the destructor would close modules that other code may still use
  // while the process exits.
  static auto* host = [] {
    auto* h = new TestHost();
    h->Start();
    return h;
  }();
  return *host;
}

std::string ShippedConfig(const std::string& name) {
  std::ifstream f(TestHost::SourceDir() + "/etc/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TestHost::TestHost(HostConfig cfg) : cfg_(std::move(cfg)) {
  std::string tmpl = (fs::temp_directory_path() / "qirohost.XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy.
  buf.push_back('\0');
  // Without its directory the host would read whatever configuration the
  // environment names: nothing may go on (a test reports the exception).
  if (!mkdtemp(buf.data())) {
    throw std::runtime_error("cannot make the test host's directory " + tmpl + ": " + strerror(errno));
  }
  root_ = buf.data();
  confDir_ = root_ + "/etc";
  homeDir_ = root_ + "/home";
  fs::create_directories(confDir_);
  fs::create_directories(homeDir_);
  auto compose = [&](const char* name, const std::string& extra) {
    std::string text = cfg_.defaults ? ShippedConfig(name) : std::string();
    // Without this newline the caller's first line would join an unterminated last line of the
    // shipped file.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text + extra;
  };
  WriteFile(confDir_ + "/" + CMCNF_SERVER_FILE, compose(CMCNF_SERVER_FILE, cfg_.server));
  WriteFile(confDir_ + "/" + CMCNF_CLIENT_FILE, compose(CMCNF_CLIENT_FILE, cfg_.client));
  if (!cfg_.user.empty()) WriteFile(homeDir_ + "/" + CMCNF_USER_FILE, cfg_.user);
  setenv("QIROCONFDIR", confDir_.c_str(), 1);
  setenv("HOME", homeDir_.c_str(), 1);
}

TestHost::~TestHost() {
  // The newest module is closed first, so one that relies on an earlier module goes before it.
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) dlclose(*it);
  // The configuration stays: the process's shared table may still point at it.
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_, ec);
}

int TestHost::ReadConfig() { return Cmcnf_Init(&conf_, cfg_.serverSide ? 1 : 0); }
void TestHost::InitConversion() { Cvcnv_Init(conf_); }
void TestHost::InitTable() { Cmshi_Init(conf_); }

int TestHost::Start() {
  // A failing result does not stop the two later steps; the caller learns of it only from the
  // return value.
  int rc = ReadConfig();
  InitConversion();
  InitTable();
  return rc;
}

void* TestHost::Load(const std::string& path, int* setResult, int flags) {
  std::string full = !path.empty() && path[0] == '/' ? path : BinaryDir() + "/" + path;
  void* h = dlopen(full.c_str(), flags ? flags : RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    lastError_ = e ? e : "dlopen failed";
    return nullptr;
  }
  // Recorded before the table is handed over, so the module is closed later even when
  // Cmsht_SetTable reports a failure.
  modules_.push_back(h);
  int rc = Cmsht_SetTable(h);
  if (setResult) *setResult = rc;
  return h;
}

void TestHost::Unload(void* module) {
  // Drops one entry per call, matching one dlopen reference; a handle that is not in the list is
  // ignored.
  for (auto it = modules_.begin(); it != modules_.end(); ++it) {
    if (*it == module) {
      modules_.erase(it);
      dlclose(module);
      return;
    }
  }
}

void* TestHost::SymAddr(void* module, const char* name) const { return dlsym(module, name); }

}  // namespace qiro::test
