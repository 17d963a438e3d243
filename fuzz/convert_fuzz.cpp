// Whole-string converters on any text: the first byte picks the converter
// and the substitution text, the rest is the text. The results of the
// UTF-8 readers are also measured.
#include <string>

#include "convert.h"
#include "cvcnv.h"
#include "fuzzhost.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartConfiguration();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int n = data[0] % fuzz::kConverters;
  static const char* const kSubst[] = {"?", "\xE3\x80\x93\xE3\x80\x93\xE3\x80\x93", ""};
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string out = fuzz::Convert(n, text, kSubst[data[0] / fuzz::kConverters % 3]);
  const std::string bytes(text.c_str());
  Cvcnv_CheckBmp4Utf8(bytes.c_str());
  Cvcnv_CalcUtf8Pos(bytes.c_str(), int(size % 64));
  return 0;
}
