// A directory service whose listing is off, as name-service module: it
// answers for its accounts by name and by id, and lists none of them (the
// listing of the user database ends at once). Its accounts are the lines, in
// the form of /etc/passwd, of the file QIRO_UNLISTED_PASSWD names.
#include <nss.h>
#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The first account that match takes, copied into pw and buf.
template <class Match>
nss_status Find(const Match& match, passwd* pw, char* buf, size_t len, int* err) {
  const char* path = getenv("QIRO_UNLISTED_PASSWD");
  FILE* f = path ? fopen(path, "re") : nullptr;
  if (!f) {
    *err = ENOENT;
    return NSS_STATUS_UNAVAIL;
  }
  passwd* found = nullptr;
  nss_status status = NSS_STATUS_NOTFOUND;
  int r;
  while ((r = fgetpwent_r(f, pw, buf, len, &found)) == 0) {
    if (match(*found)) {
      status = NSS_STATUS_SUCCESS;
      break;
    }
  }
  if (r == ERANGE) {
    *err = ERANGE;
    status = NSS_STATUS_TRYAGAIN;
  }
  fclose(f);
  return status;
}

}  // namespace

#define UNLISTED_EXPORT __attribute__((visibility("default")))

extern "C" {

UNLISTED_EXPORT nss_status _nss_unlisted_getpwnam_r(const char* name, passwd* pw, char* buf, size_t len, int* err) {
  return Find([&](const passwd& p) { return strcmp(p.pw_name, name) == 0; }, pw, buf, len, err);
}

UNLISTED_EXPORT nss_status _nss_unlisted_getpwuid_r(uid_t uid, passwd* pw, char* buf, size_t len, int* err) {
  return Find([&](const passwd& p) { return p.pw_uid == uid; }, pw, buf, len, err);
}

UNLISTED_EXPORT nss_status _nss_unlisted_setpwent(int) { return NSS_STATUS_SUCCESS; }

UNLISTED_EXPORT nss_status _nss_unlisted_getpwent_r(passwd*, char*, size_t, int* err) {
  *err = ENOENT;
  return NSS_STATUS_NOTFOUND;
}

UNLISTED_EXPORT nss_status _nss_unlisted_endpwent() { return NSS_STATUS_SUCCESS; }

}  // extern "C"
