// One user's migration: old settings, target directory, the three carry-overs, status file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cvdic.h"
#include "cvinput.h"
#include "cvstop.h"
#include "cvsty.h"
#include "cvtmsg.h"
#include "cvtpaths.h"
#include "parseinfo.h"
#include "targetuser.h"
#include "ucfinfo.h"

namespace QIROVA_CVUSER {

using namespace QIROVA_CVCMN;
using QIROVA_CVARG::CArgument;
using QIROVA_CVERR::CCvError;
using _EXMEM_::CExpandMem;

namespace {

bool IsQiro8(const CArgument& arg) { return arg.generation == QIROVA_CVARG::GEN_QIRO8; }

void FileError(CCvError& err, CVERR no, const char* user, int sysErr, const char* path) {
  err.SetErrorNo(no);
  err.SetUserName(user);
  if (no == CVE_FILESYSTEM) {
    err.SetSysErrNo(sysErr);
    err.SetInfoString(path);
  }
}

// tree: a file of that user's tree (OpenUsersFile).
bool ReadSettings(CParseInfoFile& f, const char* path, PSICODE code, const char* user,
                  CCvError& err, const UsersTree* tree = nullptr) {
  PSIERR r = f.Read(path, code, tree);
  if (r == PSI_OK) return true;
  FileError(err, CParseInfoFile::PSIERR2CVERR(r), user, errno, path);
  return false;
}

bool IsOneOf(CVERR no, std::initializer_list<CVERR> list) {
  for (CVERR n : list) {
    if (n == no) return true;
  }
  return false;
}

// While it lives, what a user's target directory holds is this run's
// unfinished work, which a stop removes for him (uid): the directory with it
// when the run made it, else only its content.
class CUnfinished {
 public:
  CUnfinished(const char* dir, bool existed, long uid) : dir_(dir) {
    if (existed) {
      EmptyOnStop(dir_, uid);
    } else {
      RemoveOnStop(dir_, uid);
    }
  }
  ~CUnfinished() { ForgetOnStop(dir_); }
  CUnfinished(const CUnfinished&) = delete;
  CUnfinished& operator=(const CUnfinished&) = delete;

 private:
  std::string dir_;
};

}  // namespace

void CTargetUser::Record(const CCvError& err) { errors.AddCvError(err.GetErrorNo()); }

bool CTargetUser::ReadConf12File(const CArgument&, CParseInfoFile& old, CCvError& err) {
  err.SetStage(12);
  CExpandMem path;
  if (!PathCatMem(path, qiro12Dir, "qiro12.conf")) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  if (GetPathType(path.buf()) != PT_FILE) {
    err.SetErrorNo(CVE_NOUSERDATA);
    return false;
  }
  // A file that is there but refused for the user is error 5 naming it.
  const UsersTree tree = OldTree();
  return ReadSettings(old, path.buf(), PSICODE_EUC, GetName(), err, &tree);
}

bool CTargetUser::ReadAenVAFile(const CArgument&, CParseInfoFile& aen, CCvError& err) {
  err.SetStage(13);
  CExpandMem path;
  if (!PathCatMem(path, kOriginalDir, kOriginalAen)) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  return ReadSettings(aen, path.buf(), PSICODE_UTF8, GetName(), err);
}

bool CTargetUser::ReadStyVAOrgFile(CParseInfoFile& sty, CCvError& err) {
  err.SetStage(15);
  CExpandMem path;
  if (!PathCatMem(path, kOriginalDir, kOriginalSty)) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  return ReadSettings(sty, path.buf(), PSICODE_EUC, GetName(), err);
}

bool CTargetUser::WriteAenVANewFile(const CArgument&, CParseInfoFile& aen, CCvError& err) {
  err.SetStage(14);
  CExpandMem path;
  if (!PathCatMem(path, targetDir, "qirova.aen")) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  // Made new and given to the user, then renamed into place.
  PSIERR r = aen.Write(path.buf(), PSICODE_UTF8, true, 0600, uid, gid);
  if (r == PSI_OK) return true;
  int e = errno;
  FileError(err, CParseInfoFile::PSIERR2CVERR(r), GetName(), e, path.buf());
  return false;
}

bool CTargetUser::InitTargetDirectory(const CArgument& arg, CCvError& err) {
  if (!targetDir || !*targetDir) {
    err.SetErrorNo(CVE_INTERNAL);
    return false;
  }
  std::string path = targetDir;
  // Missing parents are made 0755 and stay root's; only the user's own
  // directory is 0700 and given to the user.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    struct stat st;
    if (Px().stat(prefix.c_str(), &st) == 0 || errno != ENOENT) continue;
    bool last = i == path.size();
    if (Px().mkdir(prefix.c_str(), last ? 0700 : 0755) != 0) {
      FileError(err, CVE_FILESYSTEM, GetName(), errno, prefix.c_str());
      return false;
    }
    if (last && !IsQiro8(arg)) {
      int r = Px().chown(prefix.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid));
      (void)r;
    }
  }
  // The user may have put anything there: emptied for him.
  return RemoveDirectory(targetDir, false, err, uid);
}

bool CTargetUser::WriteStatFile(CCvError& err) {
  CExpandMem path;
  if (!PathCatMem(path, targetDir, ".cvtstat")) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  // The user's files reach the disk before the status file that vouches for
  // them, and the status file before the directory entry; a flush that fails
  // leaves no status file.
  int dfd = Px().open(targetDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (dfd < 0 || Px().syncfs(dfd) != 0) {
    const int e = errno;
    if (dfd >= 0) Px().close(dfd);
    FileError(err, CVE_FILESYSTEM, GetName(), e, targetDir);
    return false;
  }
  // Root's, made new and renamed in, never over a name already there.
  auto fill = [](int fd) { return WriteFd(fd, "success\n", 8) == 8; };
  bool ok = PlaceNewFile(path.buf(), false, 0600, -1, -1, fill) == PLACE_OK;
  if (ok && Px().fsync(dfd) != 0) {
    const int e = errno;
    Px().unlinkat(dfd, FileNamePart(path.buf()), 0);
    errno = e;
    ok = false;
  }
  const int e = errno;
  Px().close(dfd);
  if (!ok) FileError(err, CVE_FILESYSTEM, GetName(), e, path.buf());
  return ok;
}

bool CTargetUser::Convert8To12(const CArgument& arg, CParseInfoFile& old, CCvError& err) {
  DIR* d = Px().opendir(qiro8Dir ? qiro8Dir : "");
  if (!d) {
    if (errno == ENOENT) {
      err.SetErrorNo(CVE_NOOLDDATA);
    } else {
      FileError(err, CVE_FILESYSTEM, GetName(), errno, qiro8Dir);
    }
    return false;
  }
  closedir(d);
  CExpandMem ucf, styleOut;
  if (!PathCatMem(ucf, qiro8Dir, "qiro8.ucf") || !PathCatMem(styleOut, qiro12Dir, "converted-8.sty")) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  CUcfInfo info;
  if (CVERR r = info.Read(ucf.buf())) {
    FileError(err, r, GetName(), errno, ucf.buf());
    return false;
  }
  if (arg.key == QIROVA_CVARG::CHOICE_ON) {
    if (!RunProgram(kMigsProgram, "qiro12migs", ucf.buf(), styleOut.buf())) {
      err.SetErrorNo(CVE_FORMAT);
      err.SetUserName(GetName());
      return false;
    }
    char style1[16];
    char zen[5];
    GetZenNumStr(1, zen, sizeof zen);
    snprintf(style1, sizeof style1, PAT_STYLE, zen);
    old.Append(SEC_STYLE, KEY_CURSTYLE, "converted", PSICODE_EUC, true);
    old.Append(SEC_STYLE, style1, "converted,converted-8.sty", PSICODE_EUC, true);
  }
  if (arg.dic == QIROVA_CVARG::IDIC_OFF) return true;
  CExpandMem templ;
  if (!PathCatMem(templ, kCvtToolDir, kTemplateDic)) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  char basic[2] = {static_cast<char>('0' + (info.mainDic + 1) % 10), '\0'};
  old.Append(SEC_DICLEARN, KEY_BASICNO, basic, PSICODE_EUC, true);
  for (int i = 0; i < 10; ++i) {
    if (arg.dic == QIROVA_CVARG::IDIC_MAIN && i != info.mainDic) continue;
    CExpandMem section, sub[4];
    bool ok = QIROVA_CVDIC::getDicSetSectionName((i + 1) % 10, section);
    for (int s = 0; s < 4 && ok; ++s) {
      char zen[5];
      ok = GetZenNumStr(s + 1, zen, sizeof zen) && sub[s].reqsize(32, _EXMEM_::EXM_CLEAR);
      if (ok) snprintf(sub[s].buf(), sub[s].size(), PAT_SUBDIC, zen);
    }
    if (!ok) {
      err.SetErrorNo(CVE_MEMORY);
      return false;
    }
    std::string userDic;
    if (info.dicName[i]) {
      CExpandMem oldDic, newDic;
      char newName[16];
      snprintf(newName, sizeof newName, "qiro12u%d.dic", (i + 1) % 10);
      if (!PathCatMem(oldDic, qiro8Dir, info.dicName[i]) ||
          !PathCatMem(newDic, qiro12Dir, newName)) {
        err.SetErrorNo(CVE_MEMORY);
        return false;
      }
      CopyFile(templ.buf(), newDic.buf(), true);
      if (!RunProgram(kMigdProgram, "qiro12migd", oldDic.buf(), newDic.buf())) {
        err.SetErrorNo(CVE_USERDIC);
        err.SetUserName(GetName());
        return false;
      }
      userDic = newDic.buf();
    }
    const char* s = section.buf();
    old.Append(s, KEY_DICSETNAME, VAL_STDDICSET, PSICODE_EUC, true);
    old.Append(s, KEY_SYSDIC, "", PSICODE_EUC, true);
    old.Append(s, KEY_USERDIC, userDic.c_str(), PSICODE_EUC, true);
    for (auto& key : sub) old.Append(s, key.buf(), "", PSICODE_EUC, true);
  }
  return true;
}

bool CTargetUser::ConvertInfo(const CArgument& arg, CCvError& err) {
  err.SetStage(6);
  CParseInfoFile old, aen;
  if (IsQiro8(arg)) {
    // What a killed run of the tool left: its dictionary directories beside
    // the target directory, its files not yet renamed in it.
    RemoveLeftovers(StageDir().c_str(), kStagePrefix, LEFT_DIRECTORIES);
    RemoveLeftovers(targetDir, kNewFilePrefix, LEFT_FILES);
    if (!RemoveDirectory(qiro12Dir, false, err)) {
      Record(err);
      return false;
    }
    if (old.SeedEmptyLine() != PSI_OK) {
      err.SetErrorNo(CVE_MEMORY);
      Record(err);
      return false;
    }
    if (!Convert8To12(arg, old, err)) {
      Record(err);
      return false;
    }
  } else if (!ReadConf12File(arg, old, err)) {
    if (IsOneOf(err.GetErrorNo(), {CVE_NOUSERDATA, CVE_FORMAT})) Record(err);
    return false;
  }
  if (!InitTargetDirectory(arg, err)) {
    Record(err);
    return false;
  }
  // Until the status file vouches for them, the user's new files are half done.
  CUnfinished unfinished(targetDir, Existed(), uid);
  if (!ReadAenVAFile(arg, aen, err)) {
    Record(err);
    return false;
  }
  // A carry-over that fails without an error number of its own is reported as
  // a settings-format error rather than silently.
  auto failed = [&] {
    if (err.GetErrorNo() == 0) err.SetErrorNo(CVE_FORMAT);
    return err.GetErrorNo();
  };
  auto goOn = [&] {
    Record(err);
    err.PutErrorMsg();
    err.Clean();
  };
  if (arg.input == QIROVA_CVARG::CHOICE_ON) {
    if (!QIROVA_CVINPUT::InheritInput(*this, old, aen, err)) {
      if (failed() != CVE_FORMAT) return false;
      goOn();
    } else {
      if (!WriteAenVANewFile(arg, aen, err)) return false;
      fPrintfL(stdout, TASK_0, GetName());
    }
  }
  if (arg.key == QIROVA_CVARG::CHOICE_ON) {
    if (!QIROVA_CVSTY::InheritStyle(*this, arg, old, aen, err)) {
      if (!IsOneOf(failed(), {CVE_NOSTYLE, CVE_NOSTYLEFILE, CVE_STYLEMAX, CVE_FORMAT})) return false;
      goOn();
    } else {
      if (!WriteAenVANewFile(arg, aen, err)) return false;
      fPrintfL(stdout, TASK_1, GetName());
    }
  }
  if (arg.dic != QIROVA_CVARG::IDIC_OFF) {
    if (!QIROVA_CVDIC::InheritDic(*this, arg.dic, old, aen, err)) {
      if (IsOneOf(failed(), {CVE_SYSDICMAX, CVE_FORMAT, CVE_SUBDIC, CVE_SUBDICTITLE,
                             CVE_SUBDICFILE})) {
        Record(err);
      }
      return false;
    }
    if (!WriteAenVANewFile(arg, aen, err)) return false;
    fPrintfL(stdout, TASK_2, GetName());
  }
  if (!WriteStatFile(err)) {
    Record(err);
    return false;
  }
  return true;
}

}  // namespace QIROVA_CVUSER
