// A module loaded through the process host, as the input-method host loads
// it, and its entry points looked up by name as typed pointers. The process
// host owns the handle and keeps the module loaded to the end of the test
// program, so pointers taken from it stay valid in every case and in forked
// children. A module that cannot be loaded is a test failure (with the
// loader's message), and each of its entry points then reads as null.
#ifndef QIRO_HOSTMODULE_H
#define QIRO_HOSTMODULE_H

#include <gtest/gtest.h>

#include <string>

#include "testhost.h"

namespace qiro::test {

class HostModule {
 public:
  // Loads path (relative to the build directory, or absolute).
  explicit HostModule(const std::string& path) : handle_(ProcessHost().Load(path)) {
    if (handle_ == nullptr) ADD_FAILURE() << path << ": " << ProcessHost().LastError();
  }
  void* handle() const { return handle_; }
  // The entry point `name` as F (a function or data pointer); null when the
  // module or the name is missing.
  template <class F>
  F Sym(const char* name) const {
    return handle_ ? ProcessHost().Sym<F>(handle_, name) : F{};
  }
  // Sets entry to the entry point `name`.
  template <class F>
  void Bind(F& entry, const char* name) const {
    entry = Sym<F>(name);
  }

 private:
  void* handle_;
};

// The entry points of the module at `path` as an Api record, loaded and bound
// once per test program: bind(module, api) fills the record.
template <class Api, class Binder>
const Api& BoundModule(const char* path, Binder bind) {
  static const Api api = [&] {
    Api a;
    const HostModule m(path);
    bind(m, a);
    return a;
  }();
  return api;
}

}  // namespace qiro::test

#endif  // QIRO_HOSTMODULE_H
