// The fixture of the tests of qirovaae's engine file functions: a directory
// of files, the process's system dictionary directory, and the helpers that
// open, read and lock through the file functions.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cmcnf.h"
#include "cmsht.h"
#include "port/dfile.h"
#include "qiropath.h"
#include "child.h"
#include "dopentable.h"
#include "localfiles.h"
#include "releasing.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace qiro_dfile_test {

using qiro_test::Desktop;
using qiro_test::HeldInChild;
using qiro_test::InChild;
using qiro_test::MakeBoundManager;
using qiro_test::ReadFile;
using qiro_test::TempDir;
using qiro_test::WriteFile;

// The process's system dictionary directory, given to the path getter through
// the host configuration once (the getter keeps a configured value).
inline const std::string& SysdicDir() {
  static TempDir dir;
  static std::string path = [] {
    std::string p = dir.path() + "/systemdic/";
    qiro_test::MakeDirs(p);
    TempDir conf;
    WriteFile(conf / "qirovaserver.cf", "[ModulePath]\nSystemdicDir=" + p + "\n");
    setenv("QIROCONFDIR", conf.path().c_str(), 1);
    static CMCNF_CONF c{};
    Cmcnf_Init(&c, 1);
    Cmshi_Init(&c);
    return p;
  }();
  return path;
}

inline const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); }

inline char g_noUserPath[1] = "";

inline void Link(const std::string& target, const std::string& name) {
  ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0) << name;
}

enum Op { R, W, RW, C };

inline int Do(Op op, const std::string& path, void** h, NSIO_MNG* m, NSIO_FLAG kind = NSIO_LOCAL,
              char* userPath = g_noUserPath) {
  static const uint32_t access[] = {qiro::kAccessRead, qiro::kAccessWrite, qiro::kAccessReadWrite};
  if (op == C) return dCreateFile(U(path), h, userPath, m, kind, 0);
  return dOpenFile(U(path), access[op], 0, h, userPath, m, kind);
}

inline std::string ReadHandle(void* h, NSIO_MNG* m, uint32_t n) {
  std::string s(n, '\0');
  if (!dSetFilePointer(h, 0, DFILE_BEGIN, nullptr, m)) return "<seek>";
  if (!dReadFile(h, reinterpret_cast<unsigned char*>(s.data()), n, m)) return "<read>";
  return s;
}

// Takes a POSIX lock of `type` over the whole file; false when refused.
inline bool LockWhole(const std::string& path, short type) {
  int fd = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
  struct flock lk {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  return fd >= 0 && fcntl(fd, F_SETLK, &lk) == 0;
}

// Whether another process could take a lock of `type` over [start, start+len).
inline bool OtherProcessCanLock(const std::string& path, short type, off_t start = 0, off_t len = 0) {
  return InChild([&] {
           int fd = open(path.c_str(), O_RDWR);
           struct flock lk {};
           lk.l_type = type;
           lk.l_whence = SEEK_SET;
           lk.l_start = start;
           lk.l_len = len;
           return fd >= 0 && fcntl(fd, F_SETLK, &lk) == 0 ? 0 : 1;
         }) == 0;
}

class DFileTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string dir = tmp / "u";
  NSIO_MNG mng;
  void SetUp() override {
    SysdicDir();
    ASSERT_TRUE(qiro_test::MakeDirs(dir));
  }
  std::string File(const std::string& name, const std::string& content = "CONTENT", unsigned mode = 0644) {
    std::string p = dir + "/" + name;
    WriteFile(p, content, mode);
    return p;
  }
};

}  // namespace qiro_dfile_test
