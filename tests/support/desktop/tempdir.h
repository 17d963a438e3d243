// Temporary directory trees for tests that touch files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qiro_test {

// A fresh directory under TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  // Writes `bytes` to the file `rel` below the directory and answers its path.
  std::string Put(const std::string& rel, const std::vector<uint8_t>& bytes) const;

 private:
  std::string path_;
};

// Creates every directory of `path` (like mkdir -p).
bool MakeDirs(const std::string& path);
// Writes `content` to `path` (creating its directories) with the given mode.
bool WriteFile(const std::string& path, const std::string& content, unsigned mode = 0644);
// The whole file, or "<missing>" when it cannot be read.
std::string ReadFile(const std::string& path);
// Gives path an access list, as setfacl would through the extended attribute:
// owner, group and others the bits of `mode` (0777), each user of `users`
// the bits `perm` (07), the mask all the group class gets. False (errno)
// where the file system keeps no access lists.
bool SetAccessList(const std::string& path, unsigned mode, const std::vector<uint32_t>& users, unsigned perm);

// What a test puts at a name where a plain file is looked for, none of which
// may make an open wait: a named pipe no one ever writes, a symbolic link to
// one (the pipe beside it, named path + ".pipe"), a character device (the
// null device's numbers; made only as root) and a symbolic link to /dev/null.
enum class NotPlain { kPipe, kLinkToPipe, kDevice, kLinkToDevice };
inline constexpr NotPlain kEveryNotPlain[] = {NotPlain::kPipe, NotPlain::kLinkToPipe, NotPlain::kDevice,
                                              NotPlain::kLinkToDevice};
// "a named pipe" and so on, for a test's messages.
const char* NotPlainName(NotPlain what);
bool IsLink(NotPlain what);
// Puts `what` at path in place of whatever is there; false when it cannot be
// made (a device where this process may not make one).
bool PutNotPlain(const std::string& path, NotPlain what);

}  // namespace qiro_test
