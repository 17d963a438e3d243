/*
 * Makes and removes scratch directories for tests and fills them with files, access lists and
 * things that are not plain files. TempDir owns its tree from construction to destruction; the
 * free functions work on any path and report failure by their result rather than by throwing file
 * system errors.
 */
#include "tempdir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace qiro_test {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qiro-test-XXXXXX";
  // mkdtemp writes the chosen name into tmpl itself. On failure path_ stays empty, which tells the
  // destructor to remove nothing.
  char* made = mkdtemp(tmpl.data());
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Make every directory writable again so that removal never stops half way.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory and chmod both follow links, so links are left out to keep modes outside the
    // tree unchanged. The mode is set before increment descends into the directory.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

bool MakeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return !ec;
}

bool WriteFile(const std::string& path, const std::string& content, unsigned mode) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash))) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // The mode is set on the open file because the umask would cut bits from one given to open. The
  // call stands before "&& ok" so that it is made even after a short write, as is close below.
  ok = ::fchmod(fd, mode) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

std::string TempDir::Put(const std::string& rel, const std::vector<uint8_t>& bytes) const {
  std::string path = *this / rel;
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  // An empty file gives an empty string, which a test can tell from "<missing>".
  s << in.rdbuf();
  return s.str();
}

bool SetAccessList(const std::string& path, unsigned mode, const std::vector<uint32_t>& users, unsigned perm) {
  // The attribute's layout: a version word, then entries (tag, bits, id) in
  // the order of their tags, named users by id; host byte order.
  std::string acl;
  auto add = [&](uint32_t v, size_t n) {
    char b[4];
    std::memcpy(b, &v, sizeof v);
    acl.append(b, n);
  };
  auto entry = [&](uint16_t tag, unsigned bits, uint32_t id) {
    add(tag, 2);
    add(bits & 7, 2);
    add(id, 4);
  };
  add(2, 4);
  entry(0x01, mode >> 6, ~0u);
  std::vector<uint32_t> sorted(users);
  std::sort(sorted.begin(), sorted.end());
  for (uint32_t u : sorted) entry(0x02, perm, u);
  entry(0x04, mode >> 3, ~0u);
  // The mask is the union of the group's and the named users' bits, so it takes nothing away from
  // either: mode 0640 with perm 02 gives 4 | 2 = 6.
  entry(0x10, ((mode >> 3) | perm) & 7, ~0u);
  entry(0x20, mode, ~0u);
  return ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
}

const char* NotPlainName(NotPlain what) {
  switch (what) {
    case NotPlain::kPipe: return "a named pipe";
    case NotPlain::kLinkToPipe: return "a link to a named pipe";
    case NotPlain::kDevice: return "a character device";
    case NotPlain::kLinkToDevice: return "a link to /dev/null";
  }
  return "?";
}

bool IsLink(NotPlain what) { return what == NotPlain::kLinkToPipe || what == NotPlain::kLinkToDevice; }

bool PutNotPlain(const std::string& path, NotPlain what) {
  ::unlink(path.c_str());
  // The unlink is not checked: if something stays at path, such as a directory, making the new
  // entry fails and the answer is false.
  switch (what) {
    case NotPlain::kPipe:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case NotPlain::kLinkToPipe:
      ::unlink((path + ".pipe").c_str());
      return ::mkfifo((path + ".pipe").c_str(), 0600) == 0 && ::symlink((path + ".pipe").c_str(), path.c_str()) == 0;
    case NotPlain::kDevice:
      return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    case NotPlain::kLinkToDevice:
      return ::symlink("/dev/null", path.c_str()) == 0;
  }
  return false;
}

}  // namespace qiro_test
