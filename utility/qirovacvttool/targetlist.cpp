/*
 * Builds the list of users a run migrates, each with the directories it is read from and written
 * to. GetTargetUserList takes the current user, the users named in the arguments or those with old
 * data, and looks the latter two up among the system's accounts. AddTargetUser works out the paths
 * with the path helpers and gives them to a CTargetUser, which keeps copies. A user without old
 * data or account is reported and left out, while an error in adding one ends the whole listing.
 */
#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "cvtpaths.h"
#include "targetuser.h"

namespace QIROVA_CVUSER {

using namespace QIROVA_CVCMN;
using QIROVA_CVARG::CArgument;
using _EXMEM_::CExpandMem;

namespace {

bool IsCurrent(const CArgument& arg) { return arg.selection == QIROVA_CVARG::SEL_CURRENT; }

CVERR CopyInto(CExpandMem& out, const char* text) {
  if (!out.reqsize(static_cast<int>(strlen(text)) + 1, _EXMEM_::EXM_CLEAR)) return CVE_MEMORY;
  strcpy(out.buf(), text);
  return 0;
}

// An empty path becomes null, so an old directory that the generation does not use reads as null.
char* CopyPath(const char* text) { return text && *text ? strdup(text) : nullptr; }

}  // namespace

CTargetUser::CTargetUser(const char* name) : CUser(name) {}

CTargetUser::CTargetUser(const char* name, long u, long g, const char* h, const char* q8,
                         const char* q12, const char* target, bool ex, IKOU_INFO inf)
    : CUser(name), home(CopyPath(h)), qiro8Dir(CopyPath(q8)), qiro12Dir(CopyPath(q12)),
      targetDir(CopyPath(target)), existed(ex), uid(u), gid(g), info(inf),
      identity(UserIdentity(name, u, g)) {}

CTargetUser::~CTargetUser() {
  free(home);
  free(qiro8Dir);
  free(qiro12Dir);
  free(targetDir);
}

CVERR getQiro12UserPath(const CArgument& arg, const char* name, const char*, CExpandMem& out) {
  const char* dir = arg.oldDir ? arg.oldDir : kOldUsersDir;
  return PathCatMem(out, dir, name) ? 0 : CVE_MEMORY;
}

// A given oldDir is the user's directory as it stands, whereas getQiro12UserPath takes it as the
// parent and adds the name.
CVERR getQiro8UserPath(const CArgument& arg, const char*, const char* home, CExpandMem& out) {
  if (arg.oldDir) return CopyInto(out, arg.oldDir);
  return PathCatMem(out, home, kQiro8Dir) ? 0 : CVE_MEMORY;
}

// For the current user newDir is the target itself; otherwise it is a root with one directory per
// name: "/x" and user u give "/x" in the first case and "/x/u" in the second.
CVERR getNewQiroUserPath(const CArgument& arg, const char* name, const char* home,
                         CExpandMem& out) {
  if (!IsCurrent(arg)) {
    const char* root = arg.newDir ? arg.newDir : kStagingRoot;
    return PathCatMem(out, root, name) ? 0 : CVE_MEMORY;
  }
  if (arg.newDir) return CopyInto(out, arg.newDir);
  // home + "/.iiim/le/qirova/users/" + name + "/.new_cvttool", no doubled "/".
  size_t hl = strlen(home);
  const char* users = kQiro8UsersDir;
  if (hl > 0 && home[hl - 1] == '/') ++users;
  // Counts each part in full plus the NUL, so leaving out a "/" only leaves a byte over.
  size_t need = hl + strlen(users) + strlen(name) + strlen(kQiro8Staging) + 1;
  if (!out.reqsize(static_cast<int>(need), _EXMEM_::EXM_CLEAR)) return CVE_MEMORY;
  strcpy(out.buf(), home);
  strcat(out.buf(), users);
  strcat(out.buf(), name);
  size_t l = strlen(out.buf());
  strcat(out.buf(), l > 0 && out.buf()[l - 1] == '/' ? kQiro8Staging + 1 : kQiro8Staging);
  return 0;
}

CVERR getWorkPath(const CArgument& arg, CExpandMem& out) {
  if (!arg.workDir || !*arg.workDir) return CVE_MEMORY;
  return CopyInto(out, arg.workDir);
}

// A directory that cannot be opened counts as missing.
bool IsExistDir(const char* path) {
  if (!path || !*path) return false;
  DIR* d = Px().opendir(path);
  if (!d) return false;
  closedir(d);
  return true;
}

CVERR CTargetList::AddTargetUser(CArgument& arg, const char* name, long uid, long gid,
                                 const char* home, IKOU_INFO info) {
  if (!name || !*name || !home || !*home) return CVE_INTERNAL;
  CExpandMem q8, q12, target;
  CVERR r;
  // In a GEN_QIRO8 run the work directory takes the place of the user's qiro12Dir, so OldTree is
  // then built from it.
  if (arg.generation == QIROVA_CVARG::GEN_QIRO8) {
    if ((r = getQiro8UserPath(arg, name, home, q8)) != 0) return r;
    if ((r = getWorkPath(arg, q12)) != 0) return r;
  } else if ((r = getQiro12UserPath(arg, name, home, q12)) != 0) {
    return r;
  }
  if ((r = getNewQiroUserPath(arg, name, home, target)) != 0) return r;
  bool existed = IsExistDir(target.buf());
  CTargetUser* u = new (std::nothrow) CTargetUser(name, uid, gid, home, q8.buf(), q12.buf(),
                                                  target.buf(), existed, info);
  if (!u || !u->HasName()) {
    delete u;
    return CVE_MEMORY;
  }
  // The list takes the user over only when AddUser returns 0.
  r = AddUser(u);
  if (r != 0) delete u;
  return r;
}

bool CTargetList::GetTargetUserList(CArgument& arg, QIROVA_CVERR::CCvError& err) {
  err.SetStage(3);
  if (IsCurrent(arg)) {
    CSystemUser me(nullptr);
    if (!me.SetCuurentUser() ||
        AddTargetUser(arg, me.GetName(), me.GetUid(), me.GetGid(), me.GetHome(), 0) != 0) {
      err.SetErrorNo(CVE_MEMORY);
      return false;
    }
    return true;
  }
  CSystemUserList system;
  COldUserList old;
  CVERR r = system.InitSystemUser();
  if (r == 0) r = old.InitOldUser(&arg);
  if (r != 0) {
    err.SetErrorNo(r);
    return false;
  }
  auto report = [&](const char* name, CVERR no) {
    err.SetUserName(name);
    err.SetErrorNo(no);
    err.PutErrorMsg();
    err.Clean();
  };
  // The casts give both branches one type, which the conditional operator needs.
  const CUserList& names = arg.selection == QIROVA_CVARG::SEL_NAMED
                               ? static_cast<const CUserList&>(arg.users)
                               : static_cast<const CUserList&>(old);
  for (CUser* u = names.Next(nullptr); u; u = names.Next(u)) {
    const char* n = u->GetName();
    // Names taken from old are in it already; only those from the arguments need the test.
    if (arg.selection == QIROVA_CVARG::SEL_NAMED && !old.Find(n)) {
      report(n, CVE_NOUSERDATA);
      continue;
    }
    auto* s = static_cast<CSystemUser*>(system.Find(n));
    if (!s) {
      report(n, CVE_NOTUSER);
      continue;
    }
    if (AddTargetUser(arg, s->GetName(), s->GetUid(), s->GetGid(), s->GetHome(), 0) != 0) {
      err.SetErrorNo(CVE_MEMORY);
      return false;
    }
  }
  // Also true with an empty list, when every name was reported and skipped.
  return true;
}

}  // namespace QIROVA_CVUSER
