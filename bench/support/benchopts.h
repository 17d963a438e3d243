// What the benchmark programs share around their runs: reading their
// "--name value" options into the fields they set, and pinning the process to
// one core.  Each option names the field its value goes to (or a setter that
// refuses a value it does not take); a name no option has, or a refused
// value, is said on stderr and ends the reading.
#pragma once

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>

namespace qiro_bench {

struct Option {
  const char* name;
  std::function<bool(const char* value)> set;
};

// The setter of a numeric field: the value read as a whole number.
template <class T>
std::function<bool(const char*)> Into(T* field) {
  return [field](const char* value) {
    *field = T(std::atol(value));
    return true;
  };
}

// Reads the pairs of the command line (a last name without a value is passed
// over); false after an unknown name or a refused value.
inline bool ReadOptions(int argc, char** argv, std::initializer_list<Option> options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const Option* o = options.begin();
    while (o != options.end() && a != o->name) ++o;
    if (o == options.end() || !o->set(argv[i + 1])) {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return false;
    }
  }
  return true;
}

// Pins the process to core cpu; a negative cpu leaves it free.
inline void PinToCpu(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

}  // namespace qiro_bench
