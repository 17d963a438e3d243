// Exception table and cancel ring from untrusted bytes: the first 1024 bytes
// are a stored cancel image (as a user dictionary's table 5 holds it), the
// rest an exception-table image. Every walk must end inside its arrays, and a
// ring saved and loaded again must answer as before.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "set/qirolist.h"

using namespace qiro;

namespace {

// A small table that always loads, so that the ring is kept.
// Header, one index value, one cell (the root), two data entries.
const uint8_t kTable[] = {1, 2, 1, 8, 0, 1, 4, 0, 2,  // header
                          0, 0,                       // index
                          0, 0, 0, 0, 0, 0, 0, 0,     // the root
                          0, 0, 0, 0, 0x41, 0, 0, 1}; // entries 0 and 1
static_assert(sizeof kTable == 27);

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(kCancelImageSize, 0);
  std::memcpy(image.data(), data, size < kCancelImageSize ? size : kCancelImageSize);
  const uint8_t* rest = size > kCancelImageSize ? data + kCancelImageSize : nullptr;
  const uint32_t restSize = size > kCancelImageSize ? uint32_t(size - kCancelImageSize) : 0;

  // The table image: every step of a walk over the input's bytes.
  CQiroDicExcept table;
  if (table.LoadExceptData(rest, restSize)) {
    tagEXCGET g{};
    for (uint32_t i = 0; i < restSize && i < 256; ++i) {
      g.byte = rest[i];
      if (table.Search(&g)) table.Get(&g);
      Check(g.cell < table.GetCellCount() || g.cell == 0, "a walk left the cells");
    }
  }

  // The cancel image, then strings cut from the input added and removed.
  CQiroDicExcept list;
  Check(list.LoadExceptData(kTable, sizeof kTable) == 1, "the fixed table did not load");
  list.LoadCancel(image.data());
  Check(list.GetStart() >= 0 && list.GetStart() <= int(kCancelRingSize) && list.GetEnd() >= 0 &&
            list.GetEnd() <= int(kCancelRingSize),
        "ring positions out of range");
  std::vector<uint8_t> str(80, 0xA4);
  std::memcpy(str.data(), data, size < str.size() ? size : str.size());
  for (uint32_t n = 0; n <= str.size(); n += 7) {
    tagEXCGET g{};
    g.entry = 1;
    g.length = uint8_t(n);
    g.str = str.data();
    g.cancel = 1;
    const int added = list.SetCancel(&g);
    Check(added == (n <= kCancelMaxString ? 1 : 0), "a string was refused or taken wrongly");
    list.GetCancel(&g);
    Check(g.cancel == (n <= kCancelMaxString ? 1u : 0u), "an added string is not found");
  }
  std::vector<uint8_t> saved(kCancelImageSize, 0);
  Check(list.SaveCancel(saved.data()) == 1, "the ring was not saved");
  CQiroDicExcept again;
  again.LoadExceptData(kTable, sizeof kTable);
  again.LoadCancel(saved.data());
  Check(again.GetStart() == list.GetStart() && again.GetEnd() == list.GetEnd(), "the saved ring changed");
  return 0;
}
