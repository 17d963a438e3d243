// Dictionary file writer on a damaged user dictionary: appends (a new
// reading, a two-code and a one-code reading, a word on a reading already
// there), deletes and the closing write-back. An edit that fails must leave
// every byte of the file as it was.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dicfile/userdic.h"
#include "fuzzhost.h"

using namespace qiro;

namespace {

// A failed edit that changed the file is a finding.
void Unchanged(const std::string& path, const std::string& before, const char* what) {
  if (fuzz::ReadAll(path) != before) {
    std::fprintf(stderr, "a failed %s changed the file\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("in.dic", data, size);
  CDicFileUser d(fuzz::Manager(), 0);
  d.SetFileName(reinterpret_cast<const unsigned char*>(path.c_str()));
  d.SetOpenMode(kAccessReadWrite);
  if (!d.DicOpen()) return 0;
  // The first word the listing gives is edited too.
  std::string oldYomi;
  std::u16string oldHyoki;
  fuzz::Walk(d, false, false, 200, [&](const tagTANGO& t) {
    if (oldYomi.empty()) {
      oldYomi = reinterpret_cast<const char*>(t.yomi);
      oldHyoki = t.hyoki;
    }
  });
  struct Edit {
    bool append;
    std::string yomi;
    std::u16string hyoki;
  } edits[] = {
      {true, "\xB1\xB6\xCA\xDD", u"\x65B0"}, {true, "\xCB\xE4", u"\x7A7A"},
      {true, "\xE4", u"\x6728"},             {true, oldYomi, oldHyoki + u"\x5B57"},
      {false, "\xCB\xE4", u"\x7A7A"},        {false, oldYomi, oldHyoki},
  };
  const tagHYOKIMODE mode{};
  for (Edit& e : edits) {
    if (e.yomi.empty()) continue;
    tagTANGO t{reinterpret_cast<uint8_t*>(e.yomi.data()), e.hyoki.data(), 1, 1};
    const std::string before = fuzz::ReadAll(path);
    const int ok = e.append ? d.AppendWord(&t, mode, nullptr, 1) : d.DeleteWord(&t, mode);
    if (!ok) Unchanged(path, before, e.append ? "append" : "delete");
  }
  const std::string before = fuzz::ReadAll(path);
  if (!d.DicClose()) Unchanged(path, before, "close");
  return 0;
}
