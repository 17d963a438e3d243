// What the benchmark programs share around their runs: reading their
// "--name value" options into the fields they set, and pinning the process to
// one core.  Each option names the field its value goes to (or a setter that
// refuses a value it does not take).
#pragma once

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

namespace qiro_bench {

struct Option {
  const char* name;   // "--words"
  const char* value;  // what the value is, for the usage: "N"
  std::function<bool(const char* value)> set;
};

// The setter of a numeric field: the value must be a whole decimal number of
// at least `least` that the field holds.
template <class T>
std::function<bool(const char*)> Into(T* field, T least = std::numeric_limits<T>::min()) {
  return [field, least](const char* value) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(value, &end, 10);
    if (errno != 0 || end == value || *end != 0 || v < static_cast<long long>(least)) return false;
    if (v > 0 && static_cast<unsigned long long>(v) > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
      return false;
    *field = T(v);
    return true;
  };
}

// Prints "usage: PROGRAM [--name VALUE] ..." and the help text to out.
inline void PrintUsage(std::FILE* out, const char* program, std::initializer_list<Option> options, const char* help) {
  std::fprintf(out, "usage: %s", program);
  for (const Option& o : options) std::fprintf(out, " [%s %s]", o.name, o.value);
  std::fprintf(out, "\n%s", help);
}

// Reads the command line, "--name value" pairs. Nothing when the run goes on;
// else the status the program ends with at once: 0 after --help (the usage on
// stdout), 2 after an unknown name, a name without its value or a refused
// value (said on stderr, with the usage).
inline std::optional<int> ReadOptions(int argc, char** argv, std::initializer_list<Option> options,
                                      const char* help) {
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      PrintUsage(stdout, argv[0], options, help);
      return 0;
    }
    const Option* o = options.begin();
    while (o != options.end() && a != o->name) ++o;
    if (o == options.end())
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], a.c_str());
    else if (i + 1 == argc)
      std::fprintf(stderr, "%s: %s needs a value\n", argv[0], a.c_str());
    else if (!o->set(argv[i + 1]))
      std::fprintf(stderr, "%s: %s %s: not a value it takes\n", argv[0], a.c_str(), argv[i + 1]);
    else
      continue;
    PrintUsage(stderr, argv[0], options, help);
    return 2;
  }
  return std::nullopt;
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
