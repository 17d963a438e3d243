// The whole-string converters, numbered: the first input byte of the
// converter fuzz target picks one, the rest is its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

constexpr int kConverters = 11;
// Runs converter n (0..kConverters-1) on text (8-bit text, or UTF-16 units
// for the converters that read UTF-16); the output, empty when it failed.
std::string Convert(int n, const std::string& text, const char* subst);

}  // namespace fuzz
