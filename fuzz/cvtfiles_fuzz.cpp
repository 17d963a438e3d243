// The migration tool's readers of users' old files. The first byte of the
// input picks the reader, the rest is the file:
//   0, 1  a settings file read as EUC-JP or UTF-8, looked up, edited and written
//   2     a generation-8 user configuration
//   3     a key-assignment text, parsed and encoded again
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzhost.h"
#include "keyassign.h"
#include "parseinfo.h"
#include "ucfinfo.h"

namespace {

void Settings(const std::string& path, PSICODE code) {
  CParseInfoFile f;
  if (f.Read(path.c_str(), code) != PSI_OK) return;
  // Every section and key the file has, looked up the way the tool does.
  std::vector<std::pair<std::string, std::string>> keys;
  std::string section;
  for (const PSILINE_STRUCT* l = f.FirstLine(); l && keys.size() < 64; l = l->next) {
    const std::string text = l->text ? l->text : "";
    auto part = [&](int a, int b) {
      return a >= 0 && b >= a && static_cast<size_t>(b) <= text.size()
                 ? text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a))
                 : std::string();
    };
    if (l->kind == PSI_SECTION) section = part(l->sectionStart, l->sectionEnd);
    if (l->kind == PSI_KEY) keys.emplace_back(section, part(l->keyStart, l->keyEnd));
  }
  for (const auto& [s, k] : keys) {
    char buffer[64];
    int size = sizeof buffer;
    f.Find(s.c_str(), k.c_str(), PSICODE_UTF8, buffer, size);
  }
  if (!keys.empty()) f.Remove(keys[0].first.c_str(), keys[0].second.c_str(), PSICODE_UTF8);
  f.Append("fuzz", "key", "value", PSICODE_UTF8, true);
  f.Write(fuzz::Path("written").c_str(), code, true, 0600);
}

void KeyText(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the tool hands the parser a terminated string
  CKeyAssign k;
  if (!k.Init(text.data(), 1)) return;
  std::string out(static_cast<size_t>(k.Encode(nullptr, 0)), '\0');
  k.Encode(out.data(), 1);
  k.GetData(0x41, 0, 0, 0);
  k.IsKeyUsed(0x20, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t which = data[0] % 4;
  ++data, --size;
  if (which == 3) {
    KeyText(data, size);
    return 0;
  }
  const std::string path = fuzz::WriteInput("input", data, size);
  if (which == 2) {
    CUcfInfo u;
    u.Read(path.c_str());
  } else {
    Settings(path, which == 0 ? PSICODE_EUC : PSICODE_UTF8);
  }
  return 0;
}
