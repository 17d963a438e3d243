// A user's directory holding another user's, as the run meets it when it
// empties a tree for the user (EmptiedFor): alice moves a directory of hers
// into a directory she owns, with bob's private directory inside. Needs root.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tempdir.h"

namespace cvt_test {

inline constexpr uid_t kAlice = 4321, kBob = 4322;

// A directory made with this owner (his group) and mode.
inline void OwnedDir(const std::string& path, uid_t owner, unsigned mode) {
  EXPECT_TRUE(qiro_test::MakeDirs(path)) << path;
  EXPECT_EQ(chown(path.c_str(), owner, owner), 0) << path;
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
}
inline void OwnedFile(const std::string& path, uid_t owner) {
  EXPECT_TRUE(qiro_test::WriteFile(path, "x", 0600)) << path;
  EXPECT_EQ(chown(path.c_str(), owner, owner), 0) << path;
}

// Makes dir alice's (0700) with a file the run made (root's) and one of hers,
// and at proj (in a directory of hers elsewhere, searchable from "/"),
// alice's "proj" (0777) holding: bob's private directory with his notes, a
// file of bob's, a directory of root's with a file, and a directory of hers
// she made read-only with a file. MoveAsAlice then puts proj into dir.
inline void MakeAlicesTree(const std::string& dir, const std::string& proj) {
  OwnedDir(dir, kAlice, 0700);
  OwnedFile(dir + "/.cvtstat", 0);
  OwnedFile(dir + "/qirova.aen", kAlice);
  OwnedDir(proj, kAlice, 0777);
  OwnedDir(proj + "/bobdir", kBob, 0700);
  OwnedFile(proj + "/bobdir/notes", kBob);
  OwnedFile(proj + "/bobfile", kBob);
  OwnedDir(proj + "/rootdir", 0, 0755);
  OwnedFile(proj + "/rootdir/r", 0);
  OwnedDir(proj + "/mine", kAlice, 0700);
  OwnedFile(proj + "/mine/f", kAlice);
  EXPECT_EQ(chmod((proj + "/mine").c_str(), 0500), 0);
}
// What stays of dir emptied for alice (sorted below it): what she could not
// remove herself, bob's and root's directories with all they hold.
inline constexpr char kLeftForAlice[] = "proj proj/bobdir proj/bobdir/notes proj/rootdir proj/rootdir/r";
// The directories of it named as left.
inline std::vector<std::string> KeptOfAlices(const std::string& dir) {
  return {dir + "/proj/bobdir", dir + "/proj/rootdir"};
}

// Renames from to to as alice does (a child with her ids): true when she could.
inline bool MoveAsAlice(const std::string& from, const std::string& to) {
  const pid_t pid = fork();
  if (pid == 0) {
    const bool moved = setgroups(0, nullptr) == 0 && setgid(kAlice) == 0 && setuid(kAlice) == 0 &&
                       rename(from.c_str(), to.c_str()) == 0;
    _exit(moved ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The names below dir, sorted; "<gone>" when dir is not there.
inline std::string Names(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) return "<gone>";
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    names.push_back(e.path().lexically_relative(dir).string());
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// What run writes to standard error (descriptor 2).
inline std::string StandardError(const std::function<void()>& run) {
  qiro_test::TempDir t;
  const std::string path = t / "err";
  fflush(stderr);
  const int saved = dup(2);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(fd, 2);
  close(fd);
  run();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return qiro_test::ReadFile(path);
}

// The message that names a directory left, as printed in a UTF-8 locale.
inline constexpr char kKeptMessage[] = "他のユーザーのディレクトリなので削除せずに残しました。\n";
// Whether err names exactly these directories, each once, each after the message.
inline bool NamesKept(const std::string& err, std::vector<std::string> dirs) {
  std::string rest = err;
  size_t at;
  while ((at = rest.find(kKeptMessage)) == 0) {
    rest.erase(0, strlen(kKeptMessage));
    const size_t end = rest.find('\n');
    if (end == std::string::npos) return false;
    const auto found = std::find(dirs.begin(), dirs.end(), rest.substr(0, end));
    if (found == dirs.end()) return false;
    dirs.erase(found);
    rest.erase(0, end + 1);
  }
  return rest.empty() && dirs.empty();
}

}  // namespace cvt_test
