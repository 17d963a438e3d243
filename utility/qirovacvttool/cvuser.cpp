/*
 * Keeps named users in doubly linked rings that own their nodes, and fills them from the password
 * database or from the directories of old user data. Adding by name creates a node, checks that
 * its name was copied and hands it to the overload that links it; a node refused there is deleted
 * by the method that made it. The head node is both ends of the ring, so linking and unlinking
 * need no special case for an empty list.
 */
#include "cvuser.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cvarg.h"
#include "cvcmn.h"
#include "cvtpaths.h"

namespace QIROVA_CVUSER {

using namespace QIROVA_CVCMN;

namespace {

// A copy of a non-empty text; null for null or "" (ok stays true), ok false when out of memory.
char* CopyOrNull(const char* text, bool& ok) {
  ok = true;
  if (!text || !*text) return nullptr;
  char* c = strdup(text);
  if (!c) ok = false;
  return c;
}

}  // namespace

CUser::CUser(const char* n) { SetName(n); }

CUser::~CUser() { free(name); }

// The copy is made before the old name is freed, so a failure keeps the old name and n may point
// into it. Null or "" clears the name and counts as success.
bool CUser::SetName(const char* n) {
  bool ok;
  char* c = CopyOrNull(n, ok);
  if (!ok) return false;
  free(name);
  name = c;
  return true;
}

CSystemUser::CSystemUser(const char* n) : CUser(n) {}

CSystemUser::CSystemUser(const char* n, long u, long g, const char* h) : CUser(n), uid(u), gid(g) {
  bool ok;
  home = CopyOrNull(h, ok);
}

CSystemUser::~CSystemUser() { free(home); }

bool CSystemUser::SetCuurentUser() {
  const char* login = getenv("LOGNAME");
  if (!login || !*login) login = getenv("USER");
  struct passwd* pw = nullptr;
  if (login && *login) pw = getpwnam(login);
  // The login name counts only when its uid is the effective one, which lets it pick among several
  // names for one uid; else the entry of the effective uid is taken.
  if (!pw || pw->pw_uid != geteuid()) pw = getpwuid(geteuid());
  if (!pw) return false;
  if (!SetName(pw->pw_name)) return false;
  uid = static_cast<long>(pw->pw_uid);
  gid = static_cast<long>(pw->pw_gid);
  bool ok;
  char* h = CopyOrNull(pw->pw_dir, ok);
  if (!ok) return false;
  free(home);
  home = h;
  return true;
}

CUserList::CUserList() : head(new (std::nothrow) CUser) {
  // An empty ring is the head linked to itself.
  if (head) head->previous = head->next = head;
}

CUserList::~CUserList() {
  if (!head) return;
  CUser* u = head->next;
  while (u != head) {
    CUser* n = u->next;
    delete u;
    u = n;
  }
  delete head;
}

CVERR CUserList::AddUser(const char* name) {
  if (!name || !*name) return CVE_INTERNAL;
  CUser* u = new (std::nothrow) CUser(name);
  // A missing node and one whose name could not be copied share this branch, as delete accepts
  // null.
  if (!u || !u->HasName()) {
    delete u;
    return CVE_MEMORY;
  }
  CVERR r = AddUser(u);
  if (r != 0) delete u;
  return r;
}

CVERR CUserList::AddSortUser(const char* name) {
  if (!name || !*name) return CVE_INTERNAL;
  CUser* u = new (std::nothrow) CUser(name);
  if (!u || !u->HasName()) {
    delete u;
    return CVE_MEMORY;
  }
  CVERR r = AddSortUser(u);
  if (r != 0) delete u;
  return r;
}

CVERR CUserList::AddUser(CUser* user) {
  if (!user) return CVE_INTERNAL;
  if (!head) return CVE_FATAL;
  CUser* last = head->previous;
  last->next = user;
  user->previous = last;
  user->next = head;
  head->previous = user;
  return 0;
}

CVERR CUserList::AddSortUser(CUser* user) {
  if (!user) return CVE_INTERNAL;
  if (!head) return CVE_FATAL;
  const char* n = user->GetName() ? user->GetName() : "";
  // Relies on the list being sorted. It stops at the first name greater in byte order, so equal
  // names keep the order they were added in: a second "b" into "a", "b", "c" goes before "c".
  for (CUser* u = head->next; u != head; u = u->next) {
    if (strcmp(u->GetName() ? u->GetName() : "", n) > 0) {
      user->previous = u->previous;
      user->next = u;
      u->previous->next = user;
      u->previous = user;
      return 0;
    }
  }
  return AddUser(user);
}

CVERR CUserList::RemoveUser(const char* name) {
  if (!name || !*name) return CVE_INTERNAL;
  CUser* u = Find(name);
  if (!u) return CVE_NOTINLIST;
  if (!u->previous || !u->next) return CVE_FATAL;
  u->previous->next = u->next;
  u->next->previous = u->previous;
  delete u;
  return 0;
}

CUser* CUserList::Find(const char* name) const {
  if (!name || !*name || !head) return nullptr;
  for (CUser* u = head->next; u != head; u = u->next) {
    if (u->GetName() && strcmp(u->GetName(), name) == 0) return u;
  }
  return nullptr;
}

// Null asks for the first user, and null comes back after the last. RemoveUser deletes the node,
// so a walk that removes must fetch the next user first.
CUser* CUserList::Next(const CUser* user) const {
  if (!head) return nullptr;
  CUser* n = user ? user->next : head->next;
  return n == head ? nullptr : n;
}

CVERR CSystemUserList::AddSysUser(const char* name, long uid, long gid, const char* home) {
  if (!name || !*name) return CVE_INTERNAL;
  CSystemUser* u = new (std::nothrow) CSystemUser(name, uid, gid, home);
  if (!u || !u->HasName()) {
    delete u;
    return CVE_MEMORY;
  }
  CVERR r = AddUser(u);
  if (r != 0) delete u;
  return r;
}

CVERR CSystemUserList::InitSystemUser() {
  setpwent();
  CVERR r = 0;
  while (struct passwd* pw = getpwent()) {
    // getpwent uses the storage of pw again, so the node copies name and home at once. The first
    // entry refused ends the reading.
    r = AddSysUser(pw->pw_name, static_cast<long>(pw->pw_uid), static_cast<long>(pw->pw_gid),
                   pw->pw_dir);
    if (r != 0) break;
  }
  endpwent();
  return r;
}

CVERR COldUserList::InitOldUser(const QIROVA_CVARG::CArgument* arg) {
  const char* dir = arg && arg->oldDir ? arg->oldDir : kOldUsersDir;
  DIR* d = QIROVA_CVCMN::Px().opendir(dir);
  if (!d) return errno == ENOENT ? CVE_NOOLDDATA : CVE_FILESYSTEM;
  CVERR r = 0;
  while (struct dirent* ent = readdir(d)) {
    const char* n = ent->d_name;
    if (!*n || strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
    _EXMEM_::CExpandMem path;
    if (!PathCatMem(path, dir, n)) {
      r = CVE_MEMORY;
      break;
    }
    struct stat st;
    // lstat does not follow links, so a link to a directory is no user here.
    if (Px().lstat(path.buf(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    AddSortUser(n);
  }
  closedir(d);
  return r;
}

}  // namespace QIROVA_CVUSER
