/*
 * Drives two engine modules through the functions they export. Each Open loads a library through
 * the process's test host, looks up its entry points, constructs and initialises an object, then
 * hands it a list of dictionary files. Search and Hinsi go through the function pointers stored
 * there, so they need an Open that succeeded. The packets carry raw pointers into the file list,
 * which is why Impl keeps that list beside the object. An Open that fails returns false and leaves
 * its reason for Error.
 */
#include "hostmodules.h"

#include <cstring>

#include "dicpac.h"
#include "testhost.h"

namespace qiro_bench {

namespace {

constexpr size_t kMaskSize = 42;  // part-of-speech mask of a walk request

// The request of a walk over one reading, with its own buffers.
struct OneReading {
  // start and end hold the same reading, so the range is that one reading.
  std::string start, end, current;
  uint8_t mask[kMaskSize];
  uint8_t yomi[40] = {};
  uint16_t hyoki[80] = {};
  explicit OneReading(const std::string& r) : start(r), end(r), current(40, '\0') { std::memset(mask, 1, sizeof mask); }
  // The result points into this object's strings, so the object must outlive it and the strings
  // must not be reassigned meanwhile.
  tagSEARCH Range() {
    return tagSEARCH{reinterpret_cast<uint8_t*>(start.data()), reinterpret_cast<uint8_t*>(end.data()),
                     reinterpret_cast<uint8_t*>(current.data())};
  }
};

// A list of files as the modules take it: the user file and up to ten system files in use.
struct FileList {
  std::vector<std::string> sys;
  std::string user;
  tagDICFILESET names{};
  // The names are copied first and names then points into the copies, so the caller's strings may
  // go away. System files past the tenth are left out: of twelve, sys[0] to sys[9] are passed.
  FileList(const std::vector<std::string>& s, const std::string& u, uint32_t setNo) : sys(s), user(u) {
    names.setNo = setNo;
    names.user = user.data();
    for (size_t i = 0; i < sys.size() && i < 10; ++i) {
      names.sys[i] = sys[i].data();
      names.use[i] = 1;
    }
  }
  // A copy would have its names pointing into the strings of the object it came from.
  FileList(const FileList&) = delete;
  FileList& operator=(const FileList&) = delete;
};

}  // namespace

struct AeModule::Impl {
  decltype(&QRAE_Construct) construct = nullptr;
  decltype(&QRAE_Destruct) destruct = nullptr;
  decltype(&QRAE_CallDarCmn) cmn = nullptr;
  decltype(&QRAE_CallDarUtl) utl = nullptr;
  void* obj = nullptr;
  std::unique_ptr<FileList> files;
  tagDICSET ds{};
  std::string error;
};

AeModule::AeModule() : m_(new Impl) {}

AeModule::~AeModule() {
  // Without an object there is nothing to close. Otherwise the set is closed first, because that
  // call still needs the object.
  if (m_->obj == nullptr) return;
  tagUTPAC_AE p{};
  p.dicSet = &m_->ds;
  m_->utl(m_->obj, QRAE_UTL_CLOSE, &p);
  m_->destruct(m_->obj);
}

bool AeModule::Open(NSIO_MNG* mng, const std::vector<std::string>& sys, const std::string& user) {
  qiro::test::TestHost& host = qiro::test::ProcessHost();
  void* m = host.Load("server/qirovaae/qirovaae.so");
  if (m == nullptr) {
    m_->error = host.LastError();
    return false;
  }
  m_->construct = host.Sym<decltype(m_->construct)>(m, "QRAE_Construct");
  m_->destruct = host.Sym<decltype(m_->destruct)>(m, "QRAE_Destruct");
  m_->cmn = host.Sym<decltype(m_->cmn)>(m, "QRAE_CallDarCmn");
  m_->utl = host.Sym<decltype(m_->utl)>(m, "QRAE_CallDarUtl");
  m_->obj = m_->construct(mng, 0);
  tagCMNPAC_AE init{};
  if (m_->obj == nullptr || !m_->cmn(m_->obj, QRAE_CMN_INIT, &init)) {
    m_->error = "initialisation";
    return false;
  }
  m_->files = std::make_unique<FileList>(sys, user, QRAE_NO_SET);
  // Search and the destructor pass this same ds again, so the file list it points to has to live
  // as long as the module.
  m_->ds = tagDICSET{0, QRAE_NO_SET, nullptr, &m_->files->names};
  tagUTPAC_AE p{};
  p.dicSet = &m_->ds;
  p.kind = 15;
  p.mode = QRAE_MODE_READ;
  if (m_->utl(m_->obj, QRAE_UTL_OPEN, &p) != 1) {
    m_->error = "opening the set: error " + std::to_string(p.error);
    return false;
  }
  return true;
}

long AeModule::Search(const std::string& reading) {
  OneReading w(reading);
  tagSEARCH range = w.Range();
  // The packet is new at each step, but w's buffers stay, so whatever a call leaves in them is
  // there for the next. For two words the statuses might run 0, 0, 2, 4: the modes passed are 0,
  // 2, 2, 1 and the result is 2.
  return WalkReading([&](uint32_t mode, int& status) {
    ::tagTANGO t{w.yomi, w.hyoki, 0, 0};
    tagUTPAC_AE p{};
    p.dicSet = &m_->ds;
    p.tango = &t;
    p.buf80 = &range;
    p.buf84 = w.mask;
    p.kind = 7;
    p.mode = mode;
    const int ok = m_->utl(m_->obj, QRAE_UTL_SEARCH, &p);
    status = int(p.result);
    return ok;
  });
}

std::string AeModule::Error() const { return m_->error; }

struct AnlModule::Impl {
  void* (*construct)(NSIO_MNG*, NSIO_FLAG) = nullptr;
  int (*destruct)(void*) = nullptr;
  int (*cmn)(void*, uint32_t, tagCMNPAC*) = nullptr;
  int (*anl)(void*, uint32_t, tagANLPAC*) = nullptr;
  void* obj = nullptr;
  std::unique_ptr<FileList> files;
  uint8_t anl19[19] = {};
  std::string error;
};

AnlModule::AnlModule() : m_(new Impl) {}

AnlModule::~AnlModule() {
  // This runs before m_ is released, so the file list and anl19 still exist while the object is
  // destroyed.
  if (m_->obj) m_->destruct(m_->obj);
}

bool AnlModule::Open(NSIO_MNG* mng, const std::vector<std::string>& sys, const std::string& user) {
  qiro::test::TestHost& host = qiro::test::ProcessHost();
  void* m = host.Load("tests/support/qirovade_dic/engine/qirovade.so");
  if (m == nullptr) {
    m_->error = host.LastError();
    return false;
  }
  m_->construct = host.Sym<decltype(m_->construct)>(m, "QRDE_Construct");
  m_->destruct = host.Sym<decltype(m_->destruct)>(m, "QRDE_Destruct");
  m_->cmn = host.Sym<decltype(m_->cmn)>(m, "QRDE_CallDicCmn");
  m_->anl = host.Sym<decltype(m_->anl)>(m, "QRDE_CallDicAnl");
  m_->obj = m_->construct(mng, 0);
  tagCMNPAC p{};
  if (m_->obj == nullptr || !m_->cmn(m_->obj, DICCMN_INIT, &p)) {
    m_->error = "initialisation";
    return false;
  }
  // Set 0 takes the files (command 3) and becomes the current set (command 28).
  m_->files = std::make_unique<FileList>(sys, user, 0);
  // The packet is cleared between commands so that no field of the last one reaches the next.
  p = tagCMNPAC{};
  p.record = &m_->files->names;
  if (!m_->cmn(m_->obj, 3, &p)) {
    m_->error = "configuring the set: error " + std::to_string(p.error);
    return false;
  }
  p = tagCMNPAC{};
  // The same number the file list was given above.
  p.setValue = 0;
  if (!m_->cmn(m_->obj, 28, &p)) {
    m_->error = "making the set current: error " + std::to_string(p.error);
    return false;
  }
  return true;
}

int AnlModule::Hinsi(const std::string& reading) {
  // A copy, because the packet takes a pointer to non-const bytes and the caller's string is
  // const.
  std::string y = reading;
  tagDICGET g{};
  g.yomi = reinterpret_cast<uint8_t*>(y.data());
  g.anl = m_->anl19;
  g.mode = 1;
  tagANLPAC a{};
  a.dicGet = &g;
  return m_->anl(m_->obj, 257, &a) ? int(g.status) : -1;
}

std::string AnlModule::Error() const { return m_->error; }

}  // namespace qiro_bench
