// A dictionary file as an open finds it after a dead writer: whatever lies
// past its end (a whole undo record, a torn one, another's, a hostile one).
// A reader that may not write is served the file exactly as putting the
// record back would leave it, or the file as it is where no whole record ends
// it, and writes nothing; a writer's open then leaves that very file; never a
// torn file served, a crash or a hang.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bytesat.h"
#include "dicfile/undorecord.h"
#include "dicfile/userdic.h"
#include "fuzzhost.h"

using namespace qiro;

namespace {

// What putting the record back leaves of the file: each range's old bytes
// over the file's, then the file cut (or grown with zeros) to the old length.
std::string PutBack(std::string file, const CUndoRecord& r) {
  for (const CUndoRecord::Range& e : r.Ranges()) {
    if (file.size() < e.pos + e.old.size()) file.resize(e.pos + e.old.size(), '\0');
    file.replace(e.pos, e.old.size(), reinterpret_cast<const char*>(e.old.data()), e.old.size());
  }
  file.resize(r.Length(), '\0');
  return file;
}

std::string Served(CDicFile& d) {
  std::string all(d.Bytes().GetLength(), '\0');
  if (!all.empty() && !d.Bytes().ReadAt(0, all.data(), uint32_t(all.size()))) return "<unreadable>";
  return all;
}

[[noreturn]] void Found(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  qiro_test::BytesAt at(input);
  CUndoRecord record;
  const bool whole = CUndoRecord::Find(at, &record) == CUndoRecord::Found::kWhole;
  const std::string expected = whole ? PutBack(input, record) : input;

  const std::string path = fuzz::WriteInput("in.dic", data, size);
  auto name = reinterpret_cast<const unsigned char*>(path.c_str());
  // A reader that may not write: the bits refuse a handle for writing.
  ::chmod(path.c_str(), 0444);
  {
    CDicFileUser d(fuzz::Manager(), 0);
    d.SetFileName(name);
    d.SetOpenMode(kAccessRead);
    if (d.DicOpen() && Served(d) != expected) Found("a reader was served other bytes than the file put back");
  }
  if (fuzz::ReadAll(path) != input) Found("a reader that may not write changed the file");
  ::chmod(path.c_str(), 0644);
  {
    CDicFileUser d(fuzz::Manager(), 0);
    d.SetFileName(name);
    d.SetOpenMode(kAccessReadWrite);
    const int opened = d.DicOpen();
    const std::string now = fuzz::ReadAll(path);
    if (now != expected && !(now == input && !opened)) Found("a writer's open left another file than the one put back");
    if (opened && Served(d) != now) Found("a writer was served other bytes than the file's");
  }
  return 0;
}
