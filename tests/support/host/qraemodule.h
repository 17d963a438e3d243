// qirovaae loaded once per test program, as a host loads it, and its four
// calls: for its own tests and for those of the modules that run beside it.
#pragma once

#include <gtest/gtest.h>

#include "hostmodule.h"
#include "hoststart.h"
#include "qirovaae.h"

namespace qrae_test {

struct Api {
  decltype(&QRAE_Construct) construct = nullptr;
  decltype(&QRAE_Destruct) destruct = nullptr;
  decltype(&QRAE_CallDarCmn) cmn = nullptr;
  decltype(&QRAE_CallDarUtl) utl = nullptr;
};

inline const Api& Module() {
  return qiro::test::BoundModule<Api>("server/qirovaae/qirovaae.so", [](const qiro::test::HostModule& m, Api& a) {
    m.Bind(a.construct, "QRAE_Construct");
    m.Bind(a.destruct, "QRAE_Destruct");
    m.Bind(a.cmn, "QRAE_CallDarCmn");
    m.Bind(a.utl, "QRAE_CallDarUtl");
  });
}

}  // namespace qrae_test
