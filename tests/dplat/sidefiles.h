// The platform calls for the files beside a dictionary, checked the same way
// in both engine modules (each test program binds its module's signatures):
// a temporary file with a random part, the status of a name, the entries of
// a directory. Every file call they make is failed in turn.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "child.h"
#include "localfiles.h"
#include "port/dfile.h"
#include "tempdir.h"

namespace qiro_side_test {

inline const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); }

// One module's calls, bound to a manager and local files.
struct SideCalls {
  std::function<int(const std::string& name, std::string* made, void** handle)> createTemp;
  std::function<int(void* handle)> close;
  std::function<int(const std::string& name, tagFILEACCESS* out)> nameAccess;
  std::function<int(const std::string& name, std::vector<std::string>* entries)> list;
};

// Whether another process may lock the file at path for writing.
inline bool LockableElsewhere(const std::string& path) {
  return qiro_test::InChild([&] {
           const int fd = ::open(path.c_str(), O_RDWR);
           struct flock lk {};
           lk.l_type = F_WRLCK;
           lk.l_whence = SEEK_SET;
           return fd >= 0 && fcntl(fd, F_SETLK, &lk) == 0 ? 0 : 1;
         }) == 0;
}

// A temporary file beside a name: name, "-new", six letters or digits; made
// empty and 0600, open for writing and locked, another name each time. A
// name taken (also one taken away before the lock was held) is passed over
// for another; one taken every time fails with EEXIST; any other failure
// fails at once with its errno.
inline void CheckTempFiles(const SideCalls& c, const std::string& dir) {
  const std::string name = dir + "/u.dic";
  std::set<std::string> made;
  for (int i = 0; i < 2; ++i) {
    std::string temp;
    void* h = nullptr;
    ASSERT_EQ(1, c.createTemp(name, &temp, &h));
    ASSERT_EQ(name.size() + 10, temp.size());
    EXPECT_EQ(name + "-new", temp.substr(0, name.size() + 4));
    EXPECT_TRUE(std::all_of(temp.end() - 6, temp.end(), [](char ch) { return std::isalnum(uint8_t(ch)) != 0; }));
    struct stat st {};
    ASSERT_EQ(0, ::lstat(temp.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(0, st.st_size);
    EXPECT_FALSE(LockableElsewhere(temp)) << "not held";
    made.insert(temp);
    EXPECT_EQ(1, c.close(h));
  }
  EXPECT_EQ(2u, made.size());
  qiro_test::LocalFiles files;
  const struct {
    const char* name;
    qiro_test::FileOp op;
    int nth;  // 0: every one
    int err;
    bool made;
    int errnoOut;
  } rows[] = {
      {"the first name taken", qiro_test::FileOp::kOpen, 1, EEXIST, true, 0},
      {"every name taken", qiro_test::FileOp::kOpen, 0, EEXIST, false, EEXIST},
      {"the open refused", qiro_test::FileOp::kOpen, 1, EACCES, false, EACCES},
      {"the lock held elsewhere", qiro_test::FileOp::kFcntl, 1, EAGAIN, true, 0},
      {"the name taken away before the lock", qiro_test::FileOp::kLstat, -1, ENOENT, true, 0},
      {"its status failing", qiro_test::FileOp::kFstat, -1, EIO, true, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The last status call of a create that succeeds, for the rows given -1.
    int nth = r.nth;
    if (nth < 0) {
      const int before = files.Calls(r.op);
      std::string temp;
      void* h = nullptr;
      ASSERT_EQ(1, c.createTemp(name, &temp, &h));
      c.close(h);
      ::unlink(temp.c_str());
      nth = files.Calls(r.op) - before;
      ASSERT_GT(nth, 0);
    }
    const int opens = files.Calls(qiro_test::FileOp::kOpen);
    files.Fail(r.op, nth, r.err);
    std::string temp;
    void* h = nullptr;
    errno = 0;
    EXPECT_EQ(r.made ? 1 : 0, c.createTemp(name, &temp, &h));
    const int why = errno;
    files.Clear();
    if (r.made) {
      EXPECT_EQ(0, ::access(temp.c_str(), F_OK));
      EXPECT_EQ(1, c.close(h));
    } else {
      EXPECT_EQ(r.errnoOut, why);
      EXPECT_EQ(r.nth == 0 ? 16 : 1, files.Calls(qiro_test::FileOp::kOpen) - opens) << "attempts";
    }
  }
}

// The status of a name, its link not followed: who owns it, its bits, names
// and size; a failed status call fails with its errno.
inline void CheckNameAccess(const SideCalls& c, const std::string& dir) {
  const std::string f = dir + "/f";
  ASSERT_TRUE(qiro_test::WriteFile(f, "12345", 0640));
  ASSERT_EQ(0, ::link(f.c_str(), (dir + "/g").c_str()));
  ASSERT_EQ(0, ::symlink("f", (dir + "/l").c_str()));
  tagFILEACCESS a{};
  ASSERT_EQ(1, c.nameAccess(f, &a));
  EXPECT_TRUE(a.owners && a.plain && a.mine);
  EXPECT_EQ(geteuid(), a.uid);
  EXPECT_EQ(0640u, a.mode);
  EXPECT_EQ(2u, a.links);
  EXPECT_EQ(5u, a.size);
  ASSERT_EQ(1, c.nameAccess(dir + "/l", &a));
  EXPECT_FALSE(a.plain);
  errno = 0;
  EXPECT_EQ(0, c.nameAccess(dir + "/none", &a));
  EXPECT_EQ(ENOENT, errno);
  qiro_test::LocalFiles files;
  files.Fail(qiro_test::FileOp::kLstat, 1, EIO);
  errno = 0;
  EXPECT_EQ(0, c.nameAccess(f, &a));
  EXPECT_EQ(EIO, errno);
}

// The entries of the directory holding a name; a failed open or read of the
// directory fails with its errno.
inline void CheckListing(const SideCalls& c, const std::string& dir) {
  const std::string sub = dir + "/sub";
  ASSERT_TRUE(qiro_test::MakeDirs(sub));
  for (const char* n : {"a", "b.dic", "b.dic-newAbC123"}) ASSERT_TRUE(qiro_test::WriteFile(sub + "/" + n, "x"));
  std::vector<std::string> entries;
  ASSERT_EQ(1, c.list(sub + "/b.dic", &entries));
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ((std::vector<std::string>{"a", "b.dic", "b.dic-newAbC123"}), entries);
  qiro_test::LocalFiles files;
  for (const qiro_test::FileOp op : {qiro_test::FileOp::kOpen, qiro_test::FileOp::kGetdents}) {
    SCOPED_TRACE(qiro_test::FileOpName(op));
    files.Fail(op, 1, EIO);
    errno = 0;
    EXPECT_EQ(0, c.list(sub + "/b.dic", &entries));
    EXPECT_EQ(EIO, errno);
    files.Clear();
  }
}

}  // namespace qiro_side_test
