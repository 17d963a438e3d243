/*
 * Gives the fuzz targets their common ground: a temporary directory for input files, a file
 * manager bound to it, a private configuration, and checked dictionary listings. The directory,
 * the manager and the configuration are made on first use and then shared by every input in the
 * process, so files of the same name are overwritten from one input to the next. Broken listing
 * rules end in Finding, which aborts so that the fuzzer keeps the input.
 */
#include "fuzzhost.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "cmcnf.h"
#include "cvcnv.h"
#include "dicfile/dicfile.h"
#include "listrequest.h"
#include "set/dicset.h"
#include "storage/dicbytes.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace fuzz {

using namespace qiro;

namespace {
qiro_test::TempDir& Dir() {
  static qiro_test::TempDir dir;
  return dir;
}
}  // namespace

std::string Path(const std::string& name) { return Dir() / name; }

std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  const std::string p = Path(name);
  qiro_test::WriteFile(p, std::string(reinterpret_cast<const char*>(data), size));
  return p;
}

bool WriteInputPair(const uint8_t* data, size_t size, const std::string& first, const std::string& second,
                    std::string& firstPath, std::string& secondPath) {
  if (size < 4) return false;
  // The stored length is cut to the bytes that remain. With 10 bytes of input, a length of 2 gives
  // files of 2 and 4 bytes, while a length of 100 gives 6 and 0.
  const size_t n = std::min<size_t>(GetBE32(data), size - 4);
  firstPath = WriteInput(first, data + 4, n);
  secondPath = WriteInput(second, data + 4 + n, size - 4 - n);
  return true;
}

std::string ReadAll(const std::string& path) { return qiro_test::ReadFile(path); }

NSIO_MNG* Manager() {
  static std::unique_ptr<NSIO_MNG> mng = qiro_test::MakeBoundManager(nullptr, Dir().path().c_str());
  return mng.get();
}

CMCNF_CONF* StartConfiguration() {
  // The initializer runs once, however often targets call this. Both environment variables must be
  // set before Cmcnf_Init, so that it reads the copies here and not the machine's own settings.
  static CMCNF_CONF* conf = [] {
    const std::string etc = Path("etc"), home = Path("home");
    qiro_test::MakeDirs(home);
    for (const char* name : {CMCNF_SERVER_FILE, CMCNF_CLIENT_FILE})
      qiro_test::WriteFile(etc + "/" + name, qiro_test::ReadFile(std::string(QIRO_SOURCE_DIR "/etc/") + name));
    setenv("QIROCONFDIR", etc.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    CMCNF_CONF* c = nullptr;
    Cmcnf_Init(&c, 1);
    Cvcnv_Init(c);
    return c;
  }();
  return conf;
}

// Drives a listing through pac, which carries its state from step to step. A failed call or an
// unknown status ends the walk, and bound ends one that would not finish by itself.
void Walk(qiro::CDicFile& d, bool backward, bool learnt, unsigned bound,
          const std::function<void(const tagTANGO&)>& visit) {
  qiro_test::ListRequest req;
  tagSRCHPAC& pac = req.pac;
  for (unsigned step = 0; step < bound; ++step) {
    uint8_t yomi[40] = {};
    char16_t hyoki[70] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    tagKGRINF kgr{};
    tagCATGET cat{};
    uint32_t flags = 7 | qiro::kListCategory | (backward ? qiro::kListBackward : 0);
    uint32_t count = 0, progress = 0;
    int status = 99;
    const int ok = learnt ? d.SearchIncludingLearnWord(&pac, &t, &kgr, &cat, flags, &count, &progress,
                                                       tagHYOKIMODE{}, status)
                          : d.Search(&pac, &t, &kgr, flags, &count, &progress, tagHYOKIMODE{}, status);
    if (!ok) return;
    if (status == qiro::kListDelivered) {
      visit(t);
      // The mode tells the next call how to go on: 2 after a delivered word, 1 after an exhausted
      // or next-block status.
      pac.mode = 2;
    } else if (status == qiro::kListExhausted || status == qiro::kListNextBlock) {
      pac.mode = 1;
    } else {
      return;
    }
  }
}

void Finding(const char* what, const std::string& walk) {
  std::fprintf(stderr, "%s (%s walk)\n", what, walk.c_str());
  std::abort();
}

namespace {

// Whether b lies beyond a in the walk's direction (or is a, with orEqual).
bool Beyond(const std::string& a, const std::string& b, bool backward, bool orEqual) {
  // The arguments are swapped on purpose: b is compared with a, so a positive result means that b
  // sorts after a, which is forward.
  const int c = CompareKeys(reinterpret_cast<const uint8_t*>(b.c_str()), reinterpret_cast<const uint8_t*>(a.c_str()));
  return backward ? (c < 0 || (orEqual && c == 0)) : (c > 0 || (orEqual && c == 0));
}

}  // namespace

SetWalkCheck::SetWalkCheck(std::string walk, bool backward)
    : walk_(std::move(walk)), backward_(backward), position_(kSetSlots) {}

void SetWalkCheck::Step(CDicSet& set) {
  for (uint32_t s = 0; s < kSetSlots; ++s) {
    CDicFile* d = set.GetDic(s);
    if (d == nullptr || !d->IsOpen()) continue;
    const std::string now = reinterpret_cast<const char*>(d->GetListKey());
    // The first step only records positions, as there is nothing to compare yet. Later a member
    // may stay where it is, hence orEqual, but may not move against the walk.
    if (started_ && !Beyond(position_[s], now, backward_, true)) Finding("a member's listing fell back", walk_);
    position_[s] = now;
  }
  started_ = true;
}

void SetWalkCheck::Delivered(const tagTANGO& t) {
  const std::string r = reinterpret_cast<const char*>(t.yomi);
  // One reading may have several words in a row, so order is checked only when the reading
  // changes. Going forward, A, A, B passes, but a return to A after B is a finding.
  if (r != last_) {
    if (!last_.empty() && !Beyond(last_, r, backward_, false)) Finding("a reading out of order", walk_);
    last_ = r;
  }
  // The reading, written form and part of speech together identify a word, so the same spelling
  // under another part of speech is no repeat.
  if (!handed_.emplace(r, t.hyoki, t.hinsiNo).second) Finding("a word handed out twice", walk_);
}

}  // namespace fuzz
