#include "ucfinfo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cvcmn.h"
#include "parseinfo.h"
#include "userfiles.h"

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
  // The run is the user's own: opened with his identity, through a link too,
  // and judged on the descriptor of that one open (no FIFO, nothing above a
  // settings file).
  USERFILE why;
  int fd = OpenUsersFile(path, -1, kLargestSettingsFile, why);
  if (fd < 0) {
    if (why == UF_MISSING) return CVE_NOUSERDATA;
    if (why == UF_REFUSED) errno = EPERM;
    return CVE_FILESYSTEM;
  }
  // Read up to a byte past the bound, which a file grown since it was judged reaches.
  char* text = static_cast<char*>(malloc(kLargestSettingsFile + 1));
  if (!text) {
    Px().close(fd);
    return CVE_MEMORY;
  }
  const ssize_t got = ReadFd(fd, text, kLargestSettingsFile + 1);
  const int readErr = errno;
  Px().close(fd);
  if (got < 0 || static_cast<size_t>(got) > kLargestSettingsFile) {
    free(text);
    errno = got < 0 ? readErr : EPERM;
    return CVE_FILESYSTEM;
  }
  const size_t size = static_cast<size_t>(got);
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
