// qirovaae loaded once per test program, as a host loads it, and its four calls.
#pragma once

#include <gtest/gtest.h>

#include "hoststart.h"
#include "qirovaae.h"

namespace qrae_test {

// Function pointers to the module's four exported calls, resolved by name once and shared by every
// caller. A failed load leaves them null, so QraeHost::SetUp tests construct before using it.
struct Api {
  decltype(&QRAE_Construct) construct = nullptr;
  decltype(&QRAE_Destruct) destruct = nullptr;
  decltype(&QRAE_CallDarCmn) cmn = nullptr;
  decltype(&QRAE_CallDarUtl) utl = nullptr;
};

inline const Api& Module() {
  using qiro::test::ProcessHost;
  // The lambda runs on the first call only, so a load failure is reported in that test alone.
  static Api api = [] {
    Api a;
    void* m = ProcessHost().Load("server/qirovaae/qirovaae.so");
    if (m == nullptr) {
      ADD_FAILURE() << ProcessHost().LastError();
      return a;
    }
    a.construct = ProcessHost().Sym<decltype(a.construct)>(m, "QRAE_Construct");
    a.destruct = ProcessHost().Sym<decltype(a.destruct)>(m, "QRAE_Destruct");
    a.cmn = ProcessHost().Sym<decltype(a.cmn)>(m, "QRAE_CallDarCmn");
    a.utl = ProcessHost().Sym<decltype(a.utl)>(m, "QRAE_CallDarUtl");
    return a;
  }();
  return api;
}

}  // namespace qrae_test
