// Users' files as root reads them: which directories only root can change,
// the walk to a user's file and its open, and the staging root.
#include <fcntl.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "alicestree.h"
#include "child.h"
#include "cvtenv.h"
#include "localfiles.h"
#include "parseinfo.h"
#include "tempdir.h"
#include "userfiles.h"

using qiro_test::FileOp;
using qiro_test::FileOpName;
using qiro_test::InChild;
using qiro_test::MakeDirs;
using qiro_test::ReadFile;
using qiro_test::TempDir;
using qiro_test::WriteFile;
using namespace QIROVA_CVCMN;

namespace {

constexpr int kNoNamespace = 77;

// Runs body in a child process with a private mount namespace, in which the
// account files are bound over /etc/passwd and /etc/group when given, and
// /tmp is a fresh file system of root's (0755) when rootsTmp; the child's
// status (kNoNamespace where none can be had).
int InNamespace(const std::string& passwd, const std::string& group, bool rootsTmp,
                const std::function<void()>& body) {
  TempDir t;
  if (!passwd.empty() && (!WriteFile(t / "passwd", passwd) || !WriteFile(t / "group", group))) return 2;
  return InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return kNoNamespace;
    }
    if (!passwd.empty() && (mount((t / "passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
                            mount((t / "group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)) {
      return kNoNamespace;
    }
    if (rootsTmp && mount("tmpfs", "/tmp", "tmpfs", 0, "mode=0755") != 0) return kNoNamespace;
    body();
    return 0;
  });
}

// An access list as the kernel keeps it: version 2, then tag, bits, id.
std::string Acl(const std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>& entries) {
  std::string acl;
  auto add = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) acl += static_cast<char>(v >> (8 * i));
  };
  add(2, 4);
  // In the order the kernel requires: by tag, then id.
  auto sorted = entries;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<2>(a)) < std::tie(std::get<0>(b), std::get<2>(b));
  });
  for (auto [tag, bits, id] : sorted) add(tag, 2), add(bits, 2), add(id, 4);
  return acl;
}
constexpr uint32_t kNoId = ~0u;
// The entries every list has: owner, owning group and others with these bits.
std::vector<std::tuple<uint16_t, uint16_t, uint32_t>> Base(uint16_t group, uint16_t others) {
  return {{0x01, 7, kNoId}, {0x04, group, kNoId}, {0x20, others, kNoId}};
}

// A user database that would have it that some groups hold no one but root:
// root's own group, one listing no one, one listing only root, one with an
// id two entries share (the first lists no one, the second mallory), one no
// listed account has as primary group (an account a directory service
// answers for but never lists may have it). The rule must not believe it.
const char kPasswd[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "mallory:x:4322:7003::/home/mallory:/bin/sh\n";
const char kGroup[] =
    "root:x:0:\n"
    "srvonly:x:7001:\n"
    "staff:x:7002:mallory\n"
    "prim:x:7003:\n"
    "roots:x:7005:root\n"
    "ops:x:3700:\n"
    "ops2:x:3700:mallory\n"
    "svc:x:3701:\n";

// Whether only root can put a name into a directory: root's, granting write
// and search to no other user and to no group at all, whatever the database
// says of its members, neither by its bits nor by its access list (as the
// mask limits it).
TEST(UsersFiles, OnlyRootCanChange) {
  if (geteuid() != 0) GTEST_SKIP() << "giving directories away needs root";
  using Entries = std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>;
  auto with = [](Entries base, Entries more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  struct Case {
    const char* name;
    uid_t uid;
    gid_t gid;
    unsigned mode;
    Entries acl;  // none when empty
    bool onlyRoot;
  } cases[] = {
      {"root's 0755", 0, 0, 0755, {}, true},
      {"root's 0700", 0, 0, 0700, {}, true},
      {"another's 0700", 4321, 0, 0700, {}, false},
      {"others may write and search", 0, 0, 0753, {}, false},
      {"others may write and search, sticky", 0, 0, 01777, {}, false},
      {"others may write, not search", 0, 0, 0752, {}, true},
      {"root's group may write", 0, 0, 0775, {}, false},
      {"root's group may write, not search", 0, 0, 0765, {}, true},
      {"a group listing no one may write", 0, 7001, 0775, {}, false},
      {"a group listing root alone may write", 0, 7005, 0775, {}, false},
      {"a group listing another may write", 0, 7002, 0775, {}, false},
      {"another's primary group may write", 0, 7003, 0775, {}, false},
      {"an id of two entries, the second listing another, may write", 0, 3700, 0775, {}, false},
      {"a group no listed account has may write", 0, 3701, 0775, {}, false},
      {"a group the database does not know may write", 0, 7999, 0775, {}, false},
      {"a group listing another may search, not write", 0, 7002, 0755, {}, true},
      {"a list for another user", 0, 0, 0775, with(Base(5, 5), {{0x02, 7, 4322}, {0x10, 7, kNoId}}), false},
      {"a list for root by name", 0, 0, 0775, with(Base(5, 5), {{0x02, 7, 0}, {0x10, 7, kNoId}}), true},
      {"a list for another user, masked", 0, 0, 0755, with(Base(5, 5), {{0x02, 7, 4322}, {0x10, 5, kNoId}}), true},
      {"a list for a group listing another", 0, 0, 0775, with(Base(5, 5), {{0x08, 7, 7002}, {0x10, 7, kNoId}}),
       false},
      {"a list for a group listing no one", 0, 0, 0775, with(Base(5, 5), {{0x08, 7, 7001}, {0x10, 7, kNoId}}),
       false},
      {"a list for root's group by name", 0, 0, 0775, with(Base(5, 5), {{0x08, 7, 0}, {0x10, 7, kNoId}}), false},
      {"a list for an id of two entries", 0, 0, 0775, with(Base(5, 5), {{0x08, 7, 3700}, {0x10, 7, kNoId}}),
       false},
      {"a list for a group, masked", 0, 0, 0755, with(Base(5, 5), {{0x08, 7, 7001}, {0x10, 5, kNoId}}), true},
      {"a list whose owning group (root's) may write", 0, 0, 0775,
       with(Base(7, 5), {{0x02, 5, 4322}, {0x10, 7, kNoId}}), false},
      {"a list whose owning group (another's) may write", 0, 7002, 0775,
       with(Base(7, 5), {{0x02, 5, 4322}, {0x10, 7, kNoId}}), false},
      {"a list whose owning group may write, masked", 0, 7002, 0755,
       with(Base(7, 5), {{0x02, 5, 4322}, {0x10, 5, kNoId}}), true},
      {"a list whose others may write", 0, 0, 0757, with(Base(5, 7), {{0x02, 5, 4322}, {0x10, 5, kNoId}}),
       false},
  };
  const int status = InNamespace(kPasswd, kGroup, false, [&] {
    for (const Case& c : cases) {
      TempDir t;
      const std::string d = t / "d";
      ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
      ASSERT_EQ(chown(d.c_str(), c.uid, c.gid), 0);
      ASSERT_EQ(chmod(d.c_str(), c.mode), 0);
      if (!c.acl.empty()) {
        const std::string acl = Acl(c.acl);
        if (setxattr(d.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
          ADD_FAILURE() << c.name << ": no access lists here: " << strerror(errno);
          continue;
        }
      }
      const int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY);
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      EXPECT_EQ(OnlyRootCanChange(fd, st), c.onlyRoot) << c.name;
      close(fd);
    }
  });
  if (status == kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

// A user's tree for the reader: the users directory (top), his directory "u"
// in it and his file "u/f", each made with this owner and mode.
struct Node {
  long uid, gid;
  unsigned mode;
};
enum FileKind { kFile, kSecondName, kLink, kFifo, kDirLink };

// Makes the tree below t; answers the file's path.
std::string MakeTree(const TempDir& t, Node top, Node dir, Node file, FileKind kind = kFile,
                     off_t size = 0) {
  const std::string users = t / "users";
  // A directory that is a link: "u" names root's directory "r".
  const std::string d = users + (kind == kDirLink ? "/r" : "/u"), f = d + "/f";
  EXPECT_TRUE(MakeDirs(d));
  EXPECT_TRUE(WriteFile(t / "secret", "secret", 0600));
  if (kind == kDirLink) {
    EXPECT_EQ(symlink("r", (users + "/u").c_str()), 0);
  }
  if (kind == kLink) {
    EXPECT_EQ(symlink((t / "secret").c_str(), f.c_str()), 0);
  } else if (kind == kFifo) {
    EXPECT_EQ(mkfifo(f.c_str(), 0644), 0);
  } else {
    EXPECT_TRUE(WriteFile(f, "his"));
    if (size) {
      EXPECT_EQ(truncate(f.c_str(), size), 0);
    }
    if (kind == kSecondName) {
      EXPECT_EQ(link(f.c_str(), (t / "second").c_str()), 0);
    }
  }
  for (auto [path, n] : {std::pair<std::string, Node>{f, file}, {d, dir}, {users, top}}) {
    if (path == f && (kind == kLink || kind == kFifo)) continue;
    EXPECT_EQ(chown(path.c_str(), n.uid, n.gid), 0) << path;
    EXPECT_EQ(chmod(path.c_str(), n.mode), 0) << path;
  }
  return users + "/u/f";
}

// What an open of the file answers: "his" (its bytes) or why not.
std::string Opened(const std::string& path, const UsersTree& tree, uint64_t largest = 1 << 20) {
  USERFILE why;
  const int fd = OpenUsersFile(path.c_str(), tree, largest, why);
  // The process's own identity again.
  EXPECT_EQ(setfsuid(static_cast<uid_t>(-1)), 0) << path;
  EXPECT_EQ(setfsgid(static_cast<gid_t>(-1)), 0) << path;
  if (fd < 0) return why == UF_MISSING ? "missing" : why == UF_REFUSED ? "refused" : "failed";
  char buf[16] = {};
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  return n >= 0 ? buf : "unread";
}

// Root reads a user's file where no one but root could have placed a name on
// the way (the old server's own tree, a private users directory); wherever
// someone else could have (the user, any group, root's own included, others,
// an access-list entry), and for a file with a second name, the file is
// opened with the user's identity and the kernel decides what he may read. Nothing is followed through a link nor
// waited on, and nothing larger than asked is opened.
TEST(UsersFiles, WhoReadsWhat) {
  if (geteuid() != 0) GTEST_SKIP() << "taking a user's identity needs root";
  const FsIdentity user = UserIdentity("nobody-here", 4321, 4321);
  const FsIdentity grouped{4321, 4321, {4321, 4400}};
  const Node root{0, 0, 0700}, rootsAll{0, 0, 0644}, his{4321, 4321, 0700}, hisFile{4321, 4321, 0600},
      rootsFile{0, 0, 0600};
  struct Case {
    const char* name;
    const FsIdentity* as;
    Node top, dir, file;
    FileKind kind;
    off_t size;
    const char* read;
  } cases[] = {
      // The old server's own tree: root's, his files root's.
      {"root's tree, root's file", &user, root, root, rootsFile, kFile, 0, "his"},
      {"root's 0755 tree, root's file", &user, {0, 0, 0755}, {0, 0, 0755}, rootsFile, kFile, 0, "his"},
      {"root's tree, root's file with a second name", &user, root, root, rootsFile, kSecondName, 0,
       "refused"},
      // He may search the directory, open the second name and read the file.
      {"root's tree, a second name of a file all may read", &user, root, {0, 0, 0711}, rootsAll,
       kSecondName, 0, "his"},
      {"root's tree, a link", &user, root, root, rootsFile, kLink, 0, "refused"},
      {"root's tree, a FIFO", &user, root, root, rootsFile, kFifo, 0, "refused"},
      {"root's tree, larger than asked", &user, root, root, rootsFile, kFile, (1 << 20) + 1, "refused"},
      {"his directory a link to root's", &user, root, root, rootsFile, kDirLink, 0, "refused"},
      {"root's group may write it", &user, root, {0, 0, 0770}, {0, 0, 0660}, kFile, 0, "refused"},
      {"root's group may write it, a file all may read", &user, root, {0, 0, 0775}, rootsAll, kFile, 0,
       "his"},
      // Root's directories that another than root may change: read as he may.
      {"his group may write his directory", &user, root, {0, 4321, 0770}, rootsFile, kFile, 0,
       "refused"},
      {"his group's directory, a file of his group", &user, root, {0, 4321, 0770}, {0, 4321, 0640}, kFile,
       0, "his"},
      {"his supplementary group may write it", &grouped, root, {0, 4400, 0770}, rootsFile, kFile, 0,
       "refused"},
      {"a group he is not in may write it", &user, root, {0, 4400, 0770}, rootsFile, kFile, 0, "refused"},
      {"a group he is not in may write it, a file all may read", &user, root, {0, 4400, 0775}, rootsAll,
       kFile, 0, "his"},
      {"all may write it, sticky", &user, root, {0, 0, 01777}, rootsFile, kFile, 0, "refused"},
      {"his group may write it, not search it", &user, root, {0, 4321, 0720}, rootsFile, kFile, 0, "his"},
      {"others may write it, his group not", &user, root, {0, 4321, 0707}, rootsFile, kFile, 0, "refused"},
      {"his own directory, without rights", &user, root, {4321, 4321, 0500}, rootsFile, kFile, 0,
       "refused"},
      {"a users directory all may change", &user, {0, 0, 0777}, {0, 0, 0755}, rootsFile, kFile, 0,
       "refused"},
      {"a users directory another group may change", &user, {0, 4400, 0775}, {0, 0, 0755}, rootsFile,
       kFile, 0, "refused"},
      // His own tree in a private users directory.
      {"his tree, his file", &user, root, his, hisFile, kFile, 0, "his"},
      {"his tree, another's 0600", &user, root, his, rootsFile, kFile, 0, "refused"},
      {"his tree, another's 0600 with a second name", &user, root, his, rootsFile, kSecondName, 0,
       "refused"},
      {"his tree, a second name of a file all may read", &user, root, his, rootsAll, kSecondName, 0, "his"},
      {"his tree, his supplementary group's 0640", &grouped, root, his, {0, 4400, 0640}, kFile, 0, "his"},
      {"his tree, a group he is not in, 0640", &user, root, his, {0, 4400, 0640}, kFile, 0, "refused"},
      {"his tree, a link", &user, root, his, hisFile, kLink, 0, "refused"},
      {"his tree, larger than asked", &user, root, his, hisFile, kFile, (1 << 20) + 1, "refused"},
      // The process's own.
      {"the process's own, 0600, a second name", nullptr, root, root, rootsFile, kSecondName, 0, "his"},
      {"the process's own, 8 GB", nullptr, root, root, rootsFile, kFile, off_t{8} << 30, "refused"},
  };
  for (const Case& c : cases) {
    TempDir t;
    const std::string path = MakeTree(t, c.top, c.dir, c.file, c.kind, c.size);
    EXPECT_EQ(Opened(path, {t / "users", c.as}), c.read) << c.name;
  }
  // A users directory that is a link to root's tree is opened as named.
  {
    TempDir t;
    MakeTree(t, root, root, rootsFile);
    ASSERT_EQ(symlink((t / "users").c_str(), (t / "linked").c_str()), 0);
    EXPECT_EQ(Opened(t / "linked/u/f", {t / "linked", &user}), "his");
  }
  // An access list that lets him, another user, root's group or another
  // group write root's directory makes it one to read with his identity: he
  // may not read root's file.
  for (auto [tag, who] : {std::pair<uint16_t, uint32_t>{0x02, 4321}, {0x02, 4322}, {0x08, 0}, {0x08, 4400}}) {
    TempDir t;
    const std::string path = MakeTree(t, root, root, rootsFile);
    const std::string acl = Acl({{0x01, 7, kNoId}, {tag, 7, who}, {0x04, 0, kNoId}, {0x10, 7, kNoId},
                                 {0x20, 0, kNoId}});
    if (setxattr((t / "users/u").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "no access lists here: " << strerror(errno);
    }
    EXPECT_EQ(Opened(path, {t / "users", &user}), "refused") << tag << " " << who;
  }
}

// The walk and the open are steps of their own: the walk answers the file's
// directory, its name and whether his identity opens it, from the first
// directory someone else can change on.
TEST(UsersFiles, WalkThenOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "giving directories away needs root";
  const FsIdentity user = UserIdentity("nobody-here", 4321, 4321);
  struct Case {
    Node top, dir;
    bool his;
  } cases[] = {
      {{0, 0, 0700}, {0, 0, 0700}, false},
      {{0, 0, 0777}, {0, 0, 0755}, true},
      {{0, 0, 0755}, {4321, 4321, 0700}, true},
  };
  for (const Case& c : cases) {
    TempDir t;
    const std::string path = MakeTree(t, c.top, c.dir, {4321, 4321, 0644});
    std::string name;
    bool his = !c.his;
    USERFILE why;
    const int dfd = OpenUsersDir(path.c_str(), {t / "users", &user}, &name, &his, why);
    ASSERT_GE(dfd, 0);
    EXPECT_EQ(name, "f");
    EXPECT_EQ(his, c.his) << c.top.mode << " " << c.dir.uid;
    const int fd = OpenUsersFileAt(dfd, name.c_str(), his, &user, 100, why);
    EXPECT_GE(fd, 0);
    close(fd);
    close(dfd);
  }
  // Not below the directory given, or through "..": no walk.
  TempDir t;
  const std::string path = MakeTree(t, {0, 0, 0700}, {0, 0, 0700}, {0, 0, 0600});
  for (const std::string& p : {t / "other/u/f", t / "users/u/../u/f"}) {
    std::string name;
    bool his;
    USERFILE why;
    EXPECT_EQ(OpenUsersDir(p.c_str(), {t / "users", &user}, &name, &his, why), -1) << p;
    EXPECT_EQ(why, UF_FAILED) << p;
  }
}

// Each call on the way to a user's file fails: a failed open or status is
// the reader's failure; an access list that cannot be read counts as one
// that lets others write, and the directory is read with his identity (none
// on the file system: the mode decides); a directory root may not open (a
// network file system that maps root to another user) is opened with his
// identity, and what lies below it is his to read or not.
TEST(UsersFiles, CallsOnTheWay) {
  if (geteuid() != 0) GTEST_SKIP() << "taking a user's identity needs root";
  const FsIdentity user = UserIdentity("nobody-here", 4321, 4321);
  // Root's directories that all may search, where he may open a name root
  // may not.
  const Node root{0, 0, 0711}, his{4321, 4321, 0700}, hisFile{4321, 4321, 0600}, rootsFile{0, 0, 0600};
  struct Case {
    FileOp op;
    int nth, err;
    Node dir, file;
    const char* read;
  } cases[] = {
      // top, his directory, the file
      {FileOp::kOpenat, 1, EIO, root, rootsFile, "failed"},
      {FileOp::kOpenat, 2, EIO, root, rootsFile, "failed"},
      {FileOp::kOpenat, 3, EIO, his, hisFile, "failed"},
      {FileOp::kFstat, 1, EIO, root, rootsFile, "failed"},
      {FileOp::kFstat, 3, EIO, root, rootsFile, "failed"},
      {FileOp::kFgetxattr, 1, EIO, root, rootsFile, "refused"},
      {FileOp::kFgetxattr, 2, EIO, root, rootsFile, "refused"},
      {FileOp::kFgetxattr, 2, ENOTSUP, root, rootsFile, "his"},
      {FileOp::kFgetxattr, 2, ENODATA, root, rootsFile, "his"},
      {FileOp::kSetfsuid, 1, EPERM, his, hisFile, "refused"},
      {FileOp::kOpenat, 2, EACCES, his, hisFile, "his"},
      {FileOp::kOpenat, 2, EACCES, his, rootsFile, "refused"},
      {FileOp::kOpenat, 3, EACCES, root, hisFile, "his"},
      {FileOp::kOpenat, 3, EACCES, root, rootsFile, "refused"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(FileOpName(c.op)) + " " + std::to_string(c.nth) + " " +
                             strerror(c.err) + " " + std::to_string(c.dir.uid) + "/" +
                             std::to_string(c.file.uid);
    TempDir t;
    const std::string path = MakeTree(t, root, c.dir, c.file);
    qiro_test::LocalFiles files;
    files.Fail(c.op, c.nth, c.err);
    EXPECT_EQ(Opened(path, {t / "users", &user}), c.read) << name;
    EXPECT_GE(files.Calls(c.op), c.nth) << name;
  }
}

// Taking the user's identity fails at any of its steps: the file is refused,
// and the process has its own identity and groups again.
TEST(UsersFiles, NoFileWithoutTheUsersIdentity) {
  if (geteuid() != 0) GTEST_SKIP() << "taking a user's identity needs root";
  TempDir t;
  // His tree: the names below top are opened with his identity.
  const std::string path = MakeTree(t, {4321, 4321, 0755}, {4321, 4321, 0755}, {0, 0, 0644});
  const FsIdentity user{4321, 4321, {4321}};
  const UsersTree tree{t / "users", &user};
  std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
  ASSERT_EQ(getgroups(static_cast<int>(groups.size()), groups.data()), static_cast<int>(groups.size()));
  for (FileOp op : {FileOp::kSetgroups, FileOp::kSetfsgid, FileOp::kSetfsuid}) {
    for (int nth : {1, 2}) {
      if (op == FileOp::kSetgroups && nth == 2) continue;  // one call to switch
      {
        qiro_test::LocalFiles files;
        files.Fail(op, nth, EPERM);
        EXPECT_EQ(Opened(path, tree), "refused") << FileOpName(op) << " " << nth;
      }
      std::vector<gid_t> now(static_cast<size_t>(getgroups(0, nullptr)));
      getgroups(static_cast<int>(now.size()), now.data());
      EXPECT_EQ(now, groups) << FileOpName(op) << " " << nth;
    }
  }
  // Not taking its own identity back ends the process, with the fatal message.
  for (FileOp op : {FileOp::kSetfsuid, FileOp::kSetfsgid, FileOp::kSetgroups}) {
    const int before = op == FileOp::kSetgroups ? 1 : 2;  // calls made to switch
    EXPECT_EQ(InChild([&] {
                qiro_test::LocalFiles files;
                files.Fail(op, before + 1, EPERM);
                USERFILE why;
                OpenUsersFile(path.c_str(), tree, 100, why);
                return 0;
              }),
              1)
        << FileOpName(op);
  }
}

// Layouts below /tmp: a directory with owner and mode, a link.
void Dir(const std::string& path, uid_t uid = 0, gid_t gid = 0, unsigned mode = 0755) {
  EXPECT_TRUE(MakeDirs(path)) << path;
  EXPECT_EQ(chown(path.c_str(), uid, gid), 0) << path;
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
}
void Link(const char* to, const char* at) { EXPECT_EQ(symlink(to, at), 0) << at; }

// The staging root is reached from "/" through directories only root can
// change, following a link there only when it is root's; then emptied. A
// link or directory that someone else could have placed or changed (any
// group's, whatever the database says of it) stops the run with error 5
// naming the staging root, and nothing is removed.
TEST(UsersFiles, StagingRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "giving directories away needs root";
  const char* stage = "/tmp/s/stage";
  struct Case {
    const char* name;
    std::function<void()> make;  // below /tmp/s and /tmp/big
    bool emptied;                // else refused
  } cases[] = {
      {"root's directory", [&] { Dir(stage); }, true},
      {"root's link to root's directory", [&] { Dir("/tmp/big/stage"); Link("/tmp/big/stage", stage); }, true},
      {"root's relative links, through \"..\"",
       [&] { Dir("/tmp/big/stage"); Dir("/tmp/s/b"); Link("../../big/stage", "/tmp/s/b/l"); Link("b/l", stage); },
       true},
      {"a mount point",
       [&] { Dir(stage); EXPECT_EQ(mount("tmpfs", stage, "tmpfs", 0, "mode=0755"), 0); }, true},
      {"a directory all may change", [&] { Dir(stage, 0, 0, 0777); }, false},
      {"a directory in one another group may change", [&] { Dir("/tmp/s", 0, 4400, 0775); Dir(stage); }, false},
      {"a directory root's group may change", [&] { Dir(stage, 0, 0, 0775); }, false},
      {"a directory in one a group listing no one may change",
       [&] { Dir("/tmp/s", 0, 7001, 0775); Dir(stage); }, false},
      {"a link to a directory in one all may change",
       [&] { Dir("/tmp/big", 0, 0, 01777); Dir("/tmp/big/stage"); Link("/tmp/big/stage", stage); }, false},
      {"a link to another's directory", [&] { Dir("/tmp/big", 4321, 4321); Link("/tmp/big", stage); }, false},
      {"a link in a directory another group may change",
       [&] { Dir("/tmp/s", 0, 4400, 0775); Dir("/tmp/big/stage"); Link("/tmp/big/stage", stage); }, false},
      {"a link that is not root's",
       [&] { Dir("/tmp/big/stage"); Link("/tmp/big/stage", stage); EXPECT_EQ(lchown(stage, 4321, 4321), 0); },
       false},
      {"a link to a file", [&] { EXPECT_TRUE(WriteFile("/tmp/big", "x")); Link("/tmp/big", stage); }, false},
      {"a loop of links", [&] { Link(stage, stage); }, false},
  };
  const int status = InNamespace(kPasswd, kGroup, true, [&] {
    umask(022);
    for (const Case& c : cases) {
      Dir("/tmp/s");
      c.make();
      // What the staging root holds, through whatever leads there.
      const bool had = WriteFile("/tmp/s/stage/old/.cvtstat", "success\n");
      CCvError err;
      EXPECT_EQ(EmptyStagingRoot(stage, err), c.emptied) << c.name;
      if (c.emptied) {
        EXPECT_EQ(ReadFile("/tmp/s/stage/old/.cvtstat"), "<missing>") << c.name;
        EXPECT_EQ(access(stage, F_OK), 0) << c.name;
      } else {
        EXPECT_EQ(err.GetErrorNo(), CVE_FILESYSTEM) << c.name;
        EXPECT_STREQ(err.GetInfoString(), stage) << c.name;
        EXPECT_EQ(had ? ReadFile("/tmp/s/stage/old/.cvtstat") : "", had ? "success\n" : "") << c.name;
      }
      umount2(stage, MNT_DETACH);
      std::error_code ec;
      std::filesystem::remove_all("/tmp/s", ec);
      std::filesystem::remove_all("/tmp/big", ec);
    }
    // Missing: made 0755, or left to the first user where its parent is missing too.
    Dir("/tmp/s");
    CCvError err;
    EXPECT_TRUE(EmptyStagingRoot(stage, err));
    struct stat st;
    EXPECT_TRUE(stat(stage, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0755);
    EXPECT_TRUE(EmptyStagingRoot("/tmp/s/none/stage", err));
    EXPECT_EQ(access("/tmp/s/none", F_OK), -1);
    // A call on the way, or of the emptying, that fails: error 5 naming what
    // it failed on, never ignored.
    struct Fault {
      FileOp op;
      int nth;
      const char* named;
    } faults[] = {
        {FileOp::kOpenat, 2, stage},     {FileOp::kFstat, 1, stage},
        {FileOp::kFgetxattr, 3, stage},  {FileOp::kReadlinkat, 1, stage},
        {FileOp::kFstatat, 1, stage},    {FileOp::kOpendir, 1, stage},
        {FileOp::kUnlinkat, 1, "/tmp/s/stage/old/.cvtstat"},
    };
    for (const Fault& f : faults) {
      std::error_code ec;
      std::filesystem::remove_all(stage, ec);
      Dir("/tmp/s/real");
      Link("real", stage);
      EXPECT_TRUE(WriteFile("/tmp/s/real/old/.cvtstat", "success\n"));
      CCvError e;
      {
        qiro_test::LocalFiles files;
        files.Fail(f.op, f.nth, EIO);
        EXPECT_FALSE(EmptyStagingRoot(stage, e)) << FileOpName(f.op);
      }
      EXPECT_EQ(e.GetErrorNo(), CVE_FILESYSTEM) << FileOpName(f.op);
      EXPECT_STREQ(e.GetInfoString(), f.named) << FileOpName(f.op);
    }
  });
  if (status == kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

// The staging root holds each user's target directory, which only root
// can have placed there: it is emptied for that user. alice moved a
// directory of hers into hers with bob's private directory inside: what she
// could remove herself goes, bob's directory (and root's, in her tree) stays
// with all it holds, named, and so does a directory of hers found below a
// directory of root's; the run's own directories go; never an error. A
// failed call that judges a directory is error 5 naming it.
TEST(UsersFiles, StagingRootEmptiedForEachUser) {
  if (geteuid() != 0) GTEST_SKIP() << "other users' files need root";
  const char* stage = "/tmp/s/stage";
  const int status = InNamespace("", "", true, [&] {
    umask(022);
    Dir("/tmp/s");
    Dir(stage);
    cvt_test::OwnedDir("/tmp/s/home", cvt_test::kAlice, 0700);
    cvt_test::MakeAlicesTree("/tmp/s/stage/alice", "/tmp/s/home/proj");
    EXPECT_TRUE(cvt_test::MoveAsAlice("/tmp/s/home/proj", "/tmp/s/stage/alice/proj"));
    EXPECT_TRUE(WriteFile("/tmp/s/stage/.cvtdicAb12Yz/new/qiro17u1.dic", "converted"));
    cvt_test::OwnedDir("/tmp/s/stage/stale/deep", cvt_test::kAlice, 0700);
    CCvError err;
    const std::string said = cvt_test::StandardError([&] { EXPECT_TRUE(EmptyStagingRoot(stage, err)); });
    std::string left;
    for (const char* n : {"alice", "alice/proj", "alice/proj/bobdir", "alice/proj/bobdir/notes",
                          "alice/proj/rootdir", "alice/proj/rootdir/r", "stale", "stale/deep"}) {
      left += (left.empty() ? "" : " ") + std::string(n);
    }
    EXPECT_EQ(cvt_test::Names(stage), left);
    std::vector<std::string> kept = cvt_test::KeptOfAlices("/tmp/s/stage/alice");
    kept.push_back("/tmp/s/stage/stale/deep");
    EXPECT_TRUE(cvt_test::NamesKept(said, kept)) << said;
    // The status of the staging root (after the four of the way), then of
    // the directory in it.
    for (auto [nth, named] : {std::pair{5, stage}, {6, "/tmp/s/stage/old"}}) {
      std::error_code ec;
      std::filesystem::remove_all(stage, ec);
      EXPECT_TRUE(WriteFile("/tmp/s/stage/old/.cvtstat", "success\n"));
      CCvError e;
      {
        qiro_test::LocalFiles files;
        files.Fail(FileOp::kFstat, nth, EIO);
        EXPECT_FALSE(EmptyStagingRoot(stage, e)) << named;
      }
      EXPECT_EQ(e.GetErrorNo(), CVE_FILESYSTEM) << named;
      EXPECT_STREQ(e.GetInfoString(), named);
      EXPECT_EQ(ReadFile("/tmp/s/stage/old/.cvtstat"), "success\n") << named;
    }
  });
  if (status == kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

}  // namespace
