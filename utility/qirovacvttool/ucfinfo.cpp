#include "ucfinfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cvcmn.h"

using namespace QIROVA_CVCMN;

namespace {

// Index of a dictionary digit: "1".."9" are 0..8, "0" is 9; -1 otherwise.
int DigitIndex(char c) {
  if (c >= '1' && c <= '9') return c - '1';
  return c == '0' ? 9 : -1;
}

}  // namespace

CUcfInfo::~CUcfInfo() {
  for (char* n : dicName) free(n);
}

CVERR CUcfInfo::Read(const char* path) {
  if (!path) return CVE_INTERNAL;
  // Read as root in a user's tree: a link or anything but a plain file is refused.
  int fd = Px().open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT ? CVE_NOUSERDATA : CVE_FILESYSTEM;
  struct stat st;
  if (Px().fstat(fd, &st) != 0) {
    Px().close(fd);
    return CVE_NOUSERDATA;
  }
  if (!S_ISREG(st.st_mode)) {
    Px().close(fd);
    errno = EINVAL;
    return CVE_FILESYSTEM;
  }
  if (static_cast<uint64_t>(st.st_size) >= SIZE_MAX) {
    Px().close(fd);
    return CVE_MEMORY;
  }
  size_t size = static_cast<size_t>(st.st_size);
  char* text = static_cast<char*>(malloc(size + 1));
  if (!text) {
    Px().close(fd);
    return CVE_MEMORY;
  }
  const ssize_t got = ReadFd(fd, text, size);
  Px().close(fd);
  if (got != ssize_t(size)) {
    free(text);
    return CVE_FILESYSTEM;
  }
  text[size] = '\0';
  CVERR r = 0;
  char* p = text;
  char* end = text + size;
  while (p < end && r == 0) {
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
    char* line = p;
    while (p < end && *p != '\r' && *p != '\n') ++p;
    std::string_view l(line, static_cast<size_t>(p - line));
    if (l.size() >= 5 && l.substr(0, 4) == "/DM=") {
      int i = DigitIndex(l[4]);
      if (i >= 0) mainDic = i;
    } else if (l.size() >= 4 && l[0] == '/' && l[1] == 'D' && l[2] >= '0' && l[2] <= '9' &&
               l[3] == '=') {
      int i = DigitIndex(l[2]);
      std::string_view value = l.substr(4);
      size_t slash = value.rfind('/');
      std::string_view name = slash == std::string_view::npos ? value : value.substr(slash + 1);
      if (!name.empty() && !dicName[i]) {
        dicName[i] = strndup(name.data(), name.size());
        if (!dicName[i]) r = CVE_MEMORY;
      }
    }
  }
  free(text);
  if (r != 0) return r;
  if (mainDic < 0 || !dicName[mainDic]) return CVE_FORMAT;
  return 0;
}
