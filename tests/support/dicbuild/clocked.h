// A dictionary object of any kind whose new files are dated 2026-03-14,
// whatever the clock says, so that written bytes can be compared.
#pragma once

#include "port/dplatform.h"

namespace qiro_test {

template <class T>
class Clocked : public T {
 public:
  using T::T;

 protected:
  void GetToday(_SYSTEMTIME* st) override {
    *st = _SYSTEMTIME{};
    st->wYear = 2026;
    st->wMonth = 3;
    st->wDay = 14;
  }
};

}  // namespace qiro_test
