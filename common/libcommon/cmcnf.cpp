// Configuration reader: parses the configuration files into sections and
// key records, and answers look-ups (forwarded to the host when this module
// has the host's shared function table).
#include "cmcnf.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "cmsht.h"
#include "posixio.h"

namespace {

// The source needs no terminator, which lets the parser pass slices of its buffer. The caller
// frees the copy; null means memory ran out.
char* DupN(const char* s, size_t n) {
  char* p = static_cast<char*>(malloc(n + 1));
  if (p) {
    memcpy(p, s, n);
    p[n] = '\0';
  }
  return p;
}

// Key or value may be null here, as free accepts it; AddKey relies on this for a half-made record.
void FreeKeys(CMCNF_KEY* k) {
  while (k) {
    CMCNF_KEY* next = k->next;
    free(k->key);
    free(k->value);
    free(k);
    k = next;
  }
}

// Returns the section named `name` (length n), creating it at the head of
// the list when it does not exist yet.  Null when memory runs out.
CMCNF_SECT* FindOrAddSection(CMCNF_CONF* conf, const char* name, size_t n) {
  // The length is compared first, since name is a slice without a terminator. A header that comes
  // again, even in a second file, finds its old section and adds to it.
  for (CMCNF_SECT* s = conf->head; s; s = s->next) {
    if (strlen(s->name) == n && memcmp(s->name, name, n) == 0) return s;
  }
  CMCNF_SECT* s = static_cast<CMCNF_SECT*>(calloc(1, sizeof(CMCNF_SECT)));
  if (!s) return nullptr;
  s->name = DupN(name, n);
  if (!s->name) {
    free(s);
    return nullptr;
  }
  s->next = conf->head;
  conf->head = s;
  return s;
}

// Nothing is trimmed: "a = b" has the key "a " and the value " b". A line without '=' becomes a
// key with an empty value. For "ab=cd", n is 5, klen 2 and the value 5 - 2 - 1 = 2 bytes long.
int AddKey(CMCNF_SECT* sect, const char* line, size_t n) {
  const char* eq = static_cast<const char*>(memchr(line, '=', n));
  size_t klen = eq ? static_cast<size_t>(eq - line) : n;
  CMCNF_KEY* k = static_cast<CMCNF_KEY*>(calloc(1, sizeof(CMCNF_KEY)));
  if (!k) return -1;
  k->key = DupN(line, klen);
  k->value = eq ? DupN(eq + 1, n - klen - 1) : DupN("", 0);
  if (!k->key || !k->value) {
    // next is still null from calloc, so this frees the new record alone.
    FreeKeys(k);
    return -1;
  }
  // New keys go to the head and look-ups take the first match, so the last line read for a key
  // wins.
  k->next = sect->keys;
  sect->keys = k;
  return 0;
}

// Returns -1 only when memory runs out; what was parsed until then stays in conf.
int ParseBuffer(CMCNF_CONF* conf, const char* buf, size_t size) {
  CMCNF_SECT* cur = nullptr;
  size_t i = 0;
  while (i < size) {
    while (i < size && (buf[i] == '\r' || buf[i] == '\n')) ++i;
    size_t start = i;
    while (i < size && buf[i] != '\r' && buf[i] != '\n') ++i;
    size_t n = i - start;
    // Happens when the buffer ends in line breaks; i has reached size and the outer loop stops.
    if (n == 0) continue;
    const char* line = buf + start;
    if (line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // For "[abc]" the search covers the 4 bytes "abc]" and nlen is 3. A missing bracket takes
      // the rest of the line as the name, and text after the bracket is ignored.
      const char* close = static_cast<const char*>(memchr(line + 1, ']', n - 1));
      size_t nlen = close ? static_cast<size_t>(close - (line + 1)) : n - 1;
      cur = FindOrAddSection(conf, line + 1, nlen);
      if (!cur) return -1;
      continue;
    }
    if (!cur) continue;  // key line before the first section header
    if (AddKey(cur, line, n) != 0) return -1;
  }
  return 0;
}

// The 2 extra bytes are the slash and the terminator; copying b + 1 bytes brings the terminator
// along. The caller frees the result.
char* JoinPath(const char* dir, const char* file) {
  size_t a = strlen(dir), b = strlen(file);
  char* p = static_cast<char*>(malloc(a + b + 2));
  if (!p) return nullptr;
  memcpy(p, dir, a);
  p[a] = '/';
  memcpy(p + a + 1, file, b + 1);
  return p;
}

// Home directory of the password entry of `name` (when its uid is `uid`) or
// of `uid` itself; heap copy, or null.
char* PasswdHome(const char* name, uid_t uid) {
  long sz = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no figure to offer, hence the fixed size.
  std::vector<char> buf(sz > 0 ? static_cast<size_t>(sz) : 16384);
  struct passwd pw;
  struct passwd* res = nullptr;
  if (name && *name) {
    // The name comes from the environment and may be another user's, so its entry counts only if
    // the uid agrees. Otherwise the look-up by uid below decides.
    if (getpwnam_r(name, &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_uid == uid) {
      // pw_dir points into buf, which ends with this function, so the caller gets a copy.
      return res->pw_dir && *res->pw_dir ? strdup(res->pw_dir) : nullptr;
    }
  }
  res = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &res) == 0 && res) {
    return res->pw_dir && *res->pw_dir ? strdup(res->pw_dir) : nullptr;
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Frees the contents but not conf itself, and leaves it empty for reuse. Values handed out by
// Cmcnf_GetString point into these records and end here too.
void CmcnfS_FreeConf(CMCNF_CONF* conf) {
  if (!conf) return;
  CMCNF_SECT* s = conf->head;
  while (s) {
    CMCNF_SECT* next = s->next;
    FreeKeys(s->keys);
    free(s->name);
    free(s);
    s = next;
  }
  conf->head = nullptr;
}

// Adds to what conf already holds. A file that cannot be opened or read counts as skipped and
// gives 0; -1 is for a size that does not fit or for lack of memory.
int CmcnfS_ReadConf(CMCNF_CONF* conf, const char* path) {
  if (!conf || !path) return 0;
  // Only a plain file is read: a FIFO or device put where the file should be
  // is skipped at once.
  const NSIO_POSIX& px = Nsio_Posix();
  struct stat st;
  int fd = OpenPlainFd(path, O_RDONLY | O_CLOEXEC, 0, &st);
  if (fd < 0) return 0;
  if (st.st_size < 0) {
    px.close(fd);
    return 0;
  }
  size_t size = static_cast<size_t>(st.st_size);
  // The size may not fit size_t where off_t is wider, and SIZE_MAX would make size + 1 wrap to 0.
  if (static_cast<off_t>(size) != st.st_size || size == SIZE_MAX) {
    px.close(fd);
    return -1;
  }
  char* buf = static_cast<char*>(malloc(size + 1));
  if (!buf) {
    px.close(fd);
    return -1;
  }
  // A file that shrank meanwhile: what is there is taken.
  const ssize_t read = ReadFd(fd, buf, size);
  if (read < 0) {
    free(buf);
    px.close(fd);
    return 0;  // unreadable: skipped
  }
  const size_t got = static_cast<size_t>(read);
  px.close(fd);
  buf[got] = '\0';
  int rc = ParseBuffer(conf, buf, got);
  free(buf);
  return rc;
}

// HOME comes first, then the password entry. The caller frees the path; null means no home was
// found or memory ran out.
char* CmcnfS_GetHomeFilePath(void) {
  const char* home = getenv("HOME");
  char* owned = nullptr;
  if (!home || !*home) {
    const char* name = getenv("LOGNAME");
    if (!name || !*name) name = getenv("USER");
    owned = PasswdHome(name, getuid());
    if (!owned) return nullptr;
    home = owned;
  }
  char* path = JoinPath(home, CMCNF_USER_FILE);
  // Still null when HOME was used, and free then does nothing.
  free(owned);
  return path;
}

// Returns 0 when a value was found and 1 when out holds the default. The string belongs to conf
// and must not be freed.
int Cmcnf_GetString(CMCNF_CONF* conf, const char* section, const char* key,
                    const char* deflt, const char** out) {
  // A null from Cmsht_Forward means the look-up is done here.
  if (auto fwd = reinterpret_cast<decltype(&Cmcnf_GetString)>(
          Cmsht_Forward(CMSHT_CMCNF_GETSTRING, reinterpret_cast<void*>(&Cmcnf_GetString)))) {
    return fwd(conf, section, key, deflt, out);
  }
  if (out) *out = deflt;
  if (!conf || !section || !key) return 1;
  for (CMCNF_SECT* s = conf->head; s; s = s->next) {
    if (strcmp(s->name, section) != 0) continue;
    for (CMCNF_KEY* k = s->keys; k; k = k->next) {
      if (strcmp(k->key, key) != 0) continue;
      // An empty value counts as unset, and the search ends here: a later "Port=" hides an earlier
      // "Port=5" and brings the default back.
      if (k->value[0] == '\0') return 1;
      if (out) *out = k->value;
      return 0;
    }
    // FindOrAddSection keeps names unique, so no other section can match.
    return 1;
  }
  return 1;
}

int Cmcnf_GetLong(CMCNF_CONF* conf, const char* section, const char* key,
                  long deflt, long* out) {
  if (auto fwd = reinterpret_cast<decltype(&Cmcnf_GetLong)>(
          Cmsht_Forward(CMSHT_CMCNF_GETLONG, reinterpret_cast<void*>(&Cmcnf_GetLong)))) {
    return fwd(conf, section, key, deflt, out);
  }
  if (out) *out = deflt;
  const char* s = "";
  // With "" as the default, a missing key and an empty one meet in the same test below.
  Cmcnf_GetString(conf, section, key, "", &s);
  if (!s || !*s) return 1;
  // Base 0 goes by the prefix: "0x10" is 16, "010" is 8 and "10" is 10.
  long v = strtol(s, nullptr, 0);
  if (out) *out = v;
  return 0;
}

int Cmcnf_GetULong(CMCNF_CONF* conf, const char* section, const char* key,
                   unsigned long deflt, unsigned long* out) {
  if (auto fwd = reinterpret_cast<decltype(&Cmcnf_GetULong)>(
          Cmsht_Forward(CMSHT_CMCNF_GETULONG, reinterpret_cast<void*>(&Cmcnf_GetULong)))) {
    return fwd(conf, section, key, deflt, out);
  }
  if (out) *out = deflt;
  const char* s = "";
  Cmcnf_GetString(conf, section, key, "", &s);
  if (!s || !*s) return 1;
  // strtoul also takes the values above LONG_MAX, which strtol would cut to that limit.
  unsigned long v = strtoul(s, nullptr, 0);
  if (out) *out = v;
  return 0;
}

// Without a comma the result points at the terminator, so a loop over a list can stop at an empty
// string.
const char* Cmcnf_SkipItem(const char* s) {
  if (!s) return s;
  const char* comma = strchr(s, ',');
  return comma ? comma + 1 : s + strlen(s);
}

// The caller frees the item. From "ab,cd" it is "ab", with next at "cd"; after the last item next
// is at the terminator. A null s reads as an empty list.
char* Cmcnf_GetItem(const char* s, const char** next) {
  if (!s) s = "";
  size_t n = strcspn(s, ",");
  if (next) *next = s[n] == ',' ? s + n + 1 : s + n;
  return DupN(s, n);
}

// strtol stops at the comma by itself, so the item needs no copy: "10,0x20" gives 10, and a second
// call from next gives 32.
long Cmcnf_GetLongItem(const char* s, const char** next) {
  if (next) *next = Cmcnf_SkipItem(s);
  return s ? strtol(s, nullptr, 0) : 0;
}

double Cmcnf_GetFloatItem(const char* s, const char** next) {
  if (next) *next = Cmcnf_SkipItem(s);
  return s ? strtod(s, nullptr) : 0.0;
}

}  // extern "C"

// conf must be zeroed or filled by an earlier call, because its old contents are freed first. A
// client reads the user's file second, so its keys win over those of the common file. Files that
// are absent are no error.
int Cmcnf_Init(CMCNF_CONF* conf, int server) {
  if (!conf) return -1;
  CmcnfS_FreeConf(conf);
  const char* dir = getenv("QIROCONFDIR");
  if (!dir || !*dir) dir = CMCNF_DEFAULT_DIR;
  char* path = JoinPath(dir, server ? CMCNF_SERVER_FILE : CMCNF_CLIENT_FILE);
  if (!path) return -1;
  int rc = CmcnfS_ReadConf(conf, path);
  free(path);
  if (rc != 0) return -1;
  if (!server) {
    char* user = CmcnfS_GetHomeFilePath();
    // Having no home directory is no error; the common settings then stand alone.
    if (user) {
      rc = CmcnfS_ReadConf(conf, user);
      free(user);
      if (rc != 0) return -1;
    }
  }
  return 0;
}

// Allocates the configuration when *confp is null, zeroed so that the other overload finds an
// empty list to free. If reading then fails, *confp stays set and still belongs to the caller.
int Cmcnf_Init(CMCNF_CONF** confp, int server) {
  if (!confp) return -1;
  if (!*confp) {
    *confp = static_cast<CMCNF_CONF*>(calloc(1, sizeof(CMCNF_CONF)));
    if (!*confp) return -1;
  }
  return Cmcnf_Init(*confp, server);
}
