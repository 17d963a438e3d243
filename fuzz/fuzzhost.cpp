#include "fuzzhost.h"

#include <stdlib.h>

#include <memory>

#include "cmcnf.h"
#include "cvcnv.h"
#include "dicfile/dicfile.h"
#include "listrequest.h"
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

std::string ReadAll(const std::string& path) { return qiro_test::ReadFile(path); }

NSIO_MNG* Manager() {
  static std::unique_ptr<NSIO_MNG> mng = qiro_test::MakeBoundManager(nullptr, Dir().path().c_str());
  return mng.get();
}

CMCNF_CONF* StartConfiguration() {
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
      pac.mode = 2;
    } else if (status == qiro::kListExhausted || status == qiro::kListNextBlock) {
      pac.mode = 1;
    } else {
      return;
    }
  }
}

}  // namespace fuzz
