// Dictionary file reader: kind detection, open, both listings in both
// directions, and for the words found the look-ups by reading and their
// comments.
#include <memory>
#include <set>
#include <string>

#include "dicfile/dicfile.h"
#include "dicfile/userdic.h"
#include "fuzzhost.h"

using namespace qiro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("in.dic", data, size);
  auto name = reinterpret_cast<const unsigned char*>(path.c_str());
  int kind = 0, incomplete = 0;
  uint32_t version = 0, userFlag = 0, high = 0;
  {
    // The probe lives in its own block, so it is destroyed before the same file is opened again.
    // Its userFlag then decides which class reads the file.
    CDicFile probe(fuzz::Manager(), 0);
    probe.SetFileName(name);
    probe.SetOpenMode(kAccessRead);
    if (!probe.CheckQiroDic(&kind, &version, &userFlag, &high, &incomplete)) return 0;
  }
  std::unique_ptr<CDicFile> d(userFlag ? new CDicFileUser(fuzz::Manager(), 0) : new CDicFile(fuzz::Manager(), 0));
  d->SetFileName(name);
  d->SetOpenMode(kAccessRead);
  if (!d->DicOpen()) return 0;
  std::set<std::pair<std::string, std::u16string>> words;
  // Bounds the steps of each of the four walks, so that a damaged file cannot keep a listing going
  // without end.
  const unsigned bound = 4000;
  for (int learnt = 0; learnt < 2; ++learnt)
    for (int backward = 0; backward < 2; ++backward)
      fuzz::Walk(*d, backward, learnt, bound, [&](const tagTANGO& t) {
        // The set merges words that several walks deliver, and the cap of 64 limits the look-ups
        // that follow.
        if (words.size() < 64)
          words.insert({reinterpret_cast<const char*>(t.yomi), std::u16string(t.hyoki)});
      });
  for (const auto& [yomi, hyoki] : words) {
    // The look-ups take writable pointers while the set's elements are const, so each word is
    // copied first. These copies must outlive t, which points into them.
    std::string y = yomi;
    std::u16string h = hyoki;
    auto reading = reinterpret_cast<uint8_t*>(y.data());
    int status = 0;
    uint8_t hinOr[16];
    uint32_t count = 0;
    d->GetHinsi(reading, hinOr, count, status);
    d->GetCont(reading, status, 1);
    tagTANGO t{reading, h.data(), 0xFFFFFFFFu, 7};
    uint8_t out[1024];
    uint32_t outLen = sizeof out;
    d->SearchWord(&t, out, &outLen, 0, tagHYOKIMODE{}, status);
    tagCMNTPAC pac{};
    int end = 0;
    // The call in the condition does all the work: the loop stops when it fails, when it sets end,
    // or after eight starting positions.
    for (uint32_t first = 0; first < 8 && d->GetCmnt(&t, first, &pac, tagHYOKIMODE{}, end) && !end; ++first) {
    }
  }
  d->DicClose();
  return 0;
}
