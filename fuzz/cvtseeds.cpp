// Seeds for the migration tool's readers (see cvtfiles_fuzz.cpp), written by
// the tool's own writers: settings files in both codings, a key-assignment
// text, and a generation-8 configuration.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "keyassign.h"
#include "parseinfo.h"

namespace {

// The reader number goes out as one raw byte, not as a digit, because the fuzz target takes its
// first byte modulo 4 to pick the reader. Returns false when the file could not be opened or
// written.
bool Put(const std::string& dir, const std::string& name, char which, const std::string& body) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << which << body;
  return static_cast<bool>(out);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Failures are gathered in ok rather than ending the run, so the remaining seeds are still
  // written and the exit status tells of the failure.
  bool ok = true;
  for (PSICODE code : {PSICODE_EUC, PSICODE_UTF8}) {
    CParseInfoFile f;
    f.SeedEmptyLine();
    f.Append("Input", "Mode", "1", PSICODE_UTF8, true);
    f.Append("Input", "Keys", "\xE3\x81\x82,\xE3\x81\x84", PSICODE_UTF8, true);
    f.Append("Style", "Current", "1,/usr/share/style", PSICODE_UTF8, true);
    const std::string tmp = dir + "/.settings";
    // Both passes use the same scratch file, so it is removed before and after each one and never
    // stays among the seeds.
    std::remove(tmp.c_str());
    ok &= f.Write(tmp.c_str(), code, true, 0600) == PSI_OK;
    ok &= Put(dir, code == PSICODE_EUC ? "settings-euc" : "settings-utf8",
              code == PSICODE_EUC ? 0 : 1, Slurp(tmp));
    std::remove(tmp.c_str());
  }
  ok &= Put(dir, "ucf", 2, "/DM=1\n/D1=/home/user/main.dic\n/D2=sub.dic\n");
  CKeyAssign k;
  FKEYINDEX index[KEY_GROUPS] = {};
  FKEYASSIGNDATA none{};
  k.Init(index, &none);
  k.SetData(0x41, 0x11, 0, 0);
  k.SetData(0x44, 0x12, 0, 0);
  k.SetData((1ul << 16) | 0x43, 0x20, 0, 0);
  std::string text(static_cast<size_t>(k.Encode(nullptr, 0)), '\0');
  // The first Encode call, without a buffer, gives the size to reserve; the second fills the
  // buffer, and its return value trims the text to the length really used.
  text.resize(static_cast<size_t>(k.Encode(text.data(), 0)));
  ok &= Put(dir, "keys", 3, text);
  return ok ? 0 : 1;
}
