// Dictionary carry-over through the outside engine module.
#include "cvdic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cvcnv.h"
#include "cvstop.h"
#include "cvtmsg.h"
#include "cvtpaths.h"
#include "userfiles.h"

namespace QIROVA_CVDIC {

using namespace QIROVA_CVCMN;

namespace {

struct NameRow {
  const char* oldName;
  const char* newName;
};

const NameRow kNameTable[] = {
    {"qiro12.dic", "qiro17.dic"},     {nullptr, "qiro17ci.dic"},     {nullptr, "qiro17eb.dic"},
    {nullptr, "qiro17je.dic"},        {nullptr, "qiro17ke.dic"},     {nullptr, "qiro17kg.dic"},
    {nullptr, "qiro17nm.dic"},        {"qiro12tk.dic", "qiro17tk.dic"}, {nullptr, "qiro17tr.dic"},
    {"qiro12y7.dic", "qiro17y7.dic"}, {"qiro12yc.dic", "qiro17yc.dic"}, {"smily12.dic", "smily17.dic"},
    {"smilyi12.dic", "smilyi17.dic"}, {"qiro12y5.dic", nullptr},
};

enum { SJIS_TITLE_MAX = 128 };

bool SetText(CExpandMem& out, const char* text) {
  if (!out.reqsize(static_cast<int>(strlen(text)) + 1, _EXMEM_::EXM_CLEAR)) return false;
  strcpy(out.buf(), text);
  return true;
}

bool Utf16ToEuc(const char16_t* text, std::string& out) {
  char* euc = nullptr;
  if (!Cvcnv_Utf16ToEuc(text, &euc, nullptr, nullptr) || !euc) {
    free(euc);
    return false;
  }
  out = euc;
  free(euc);
  return true;
}

// The error of a failed engine step: the binding's own, else the step's.
void EngineError(CDlQiroDic& bind, CVERR stepError, const char* info, CCvError& err) {
  CVERR b = bind.BindingError();
  err.SetErrorNo(b ? b : stepError);
  if (!b && info) err.SetInfoString(info);
}

// shown: the user's path, named in the error when the engine fails.
bool ConvertFile(const char* oldPath, const char* newPath, const char* title, int userDic,
                 CDlQiroDic& bind, CCvError& err, const char* shown) {
  CVERR stepError = userDic ? CVE_USERDIC : CVE_SUBDIC;
  if (!oldPath || !newPath || !title) {
    err.SetErrorNo(CVE_INTERNAL);
    return false;
  }
  if (GetPathType(newPath) == PT_FILE) return true;
  if (!bind.Initialize()) {
    EngineError(bind, stepError, nullptr, err);
    return false;
  }
  uint32_t kind = 0;
  if (!(userDic ? CheckUserDic(oldPath, bind, kind) : CheckSubDic(oldPath, bind, kind))) {
    EngineError(bind, stepError, shown, err);
    return false;
  }
  char* sjis = nullptr;
  if (!Cvcnv_EucToSjis(title, &sjis, nullptr, nullptr) || !sjis) {
    free(sjis);
    err.SetErrorNo(CVE_CONVERT);
    return false;
  }
  if (strlen(sjis) > SJIS_TITLE_MAX) {
    free(sjis);
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  bool ok = bind.Convert(oldPath, newPath, kind, userDic, sjis);
  free(sjis);
  if (!ok) EngineError(bind, stepError, shown, err);
  return ok;
}

// A file of the user's tree as the engine module gets it. The tool runs as
// root and the user can replace the file at any moment, so the module never
// opens the user's path: the file is opened and judged on its descriptor
// (OpenUsersFile: no link, no FIFO, with the user's identity wherever he
// could have placed its name, no size beyond the largest dictionary) and
// copied from that same descriptor into a
// directory of the tool's own beside the users' target directories, which
// the user cannot write. The module also writes its output there; the
// finished file is copied into a new file given to the user in his target
// directory, the way every file of his is made (PlaceNewFile). The directory
// and everything in it go when the object does, or when the run is stopped.
class CStagedDic {
 public:
  explicit CStagedDic(const CTargetUser& user) : user_(user) {}
  ~CStagedDic() {
    if (dir_.empty()) return;
    CCvError own;
    RemoveDirectory(dir_.c_str(), true, own);
    ForgetOnStop(dir_);
  }
  CStagedDic(const CStagedDic&) = delete;
  CStagedDic& operator=(const CStagedDic&) = delete;

  // False with error refused and the path as info when the file is missing
  // or refused, also when it grows beyond the largest dictionary while it is
  // copied; false with error 5 when no copy can be made.
  bool Take(const char* path, const UsersTree& tree, CVERR refused, CCvError& err) {
    USERFILE why;
    int in = OpenUsersFile(path, tree, kLargestDicFile, why);
    if (in < 0) {
      if (why == UF_FAILED) return Failed(errno, path, err);
      return Refused(refused, path, err);
    }
    bool ok = MakeDir(err) && CopyFrom(in, path, refused, err);
    Px().close(in);
    return ok;
  }

  const char* Copy() const { return copy_.c_str(); }

  // The conversion of the taken file to outPath (in the user's target
  // directory); a regular file already there counts as converted.
  bool Convert(const char* outPath, int userDic, const char* title, CDlQiroDic& bind,
               CCvError& err, const char* shown) {
    if (GetPathType(outPath) == PT_FILE) return true;
    std::string out = dir_ + "/new/" + FileNamePart(outPath);
    const bool converted = ConvertFile(copy_.c_str(), out.c_str(), title, userDic, bind, err, shown);
    StopIfAsked();
    if (!converted) return false;
    int in = Px().open(out.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (in < 0) return Failed(errno, out.c_str(), err);
    // In place of whatever the user put at outPath, never through it; a file
    // that cannot be given to him whole is no converted dictionary.
    COPYRESULT copied = COPY_OK;
    auto fill = [&](int fd) { return (copied = CopyData(in, fd)) == COPY_OK; };
    const PLACESTEP placed = PlaceNewFile(outPath, true, 0600, user_.GetUid(), user_.GetGid(), fill);
    const int e = errno;
    Px().close(in);
    if (placed != PLACE_OK) return Failed(e, copied == COPY_READFAILED ? out.c_str() : outPath, err);
    return true;
  }

 private:
  // Both name the user, and the file as info.
  bool Refused(CVERR no, const char* path, CCvError& err) const {
    err.SetErrorNo(no);
    err.SetUserName(user_.GetName());
    err.SetInfoString(path);
    return false;
  }
  bool Failed(int sysErr, const char* path, CCvError& err) const {
    err.SetErrorNo(CVE_FILESYSTEM);
    err.SetSysErrNo(sysErr);
    err.SetUserName(user_.GetName());
    err.SetInfoString(path);
    return false;
  }

  // Beside the target directory (in the staging root when it is a run for
  // all users), with "old" for the copy and "new" for the module's output,
  // which may bear the same name.
  bool MakeDir(CCvError& err) {
    const std::string parent = user_.StageDir();
    std::string templ = parent + (parent.back() == '/' ? "" : "/") + kStagePrefix + "XXXXXX";
    if (!Px().mkdtemp(templ.data())) return Failed(errno, parent.c_str(), err);
    dir_ = templ;
    RemoveOnStop(dir_);
    for (const char* sub : {"/old", "/new"}) {
      std::string d = dir_ + sub;
      if (Px().mkdir(d.c_str(), 0700) != 0) return Failed(errno, d.c_str(), err);
    }
    return true;
  }

  bool CopyFrom(int in, const char* from, CVERR refused, CCvError& err) {
    copy_ = dir_ + "/old/" + FileNamePart(from);
    int out = Px().open(copy_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return Failed(errno, copy_.c_str(), err);
    const COPYRESULT copied = CopyData(in, out, kLargestDicFile);
    const char* failed = copied == COPY_READFAILED ? from : copied == COPY_WRITEFAILED ? copy_.c_str() : nullptr;
    int e = errno;
    if (Px().close(out) != 0 && copied == COPY_OK) {
      failed = copy_.c_str();
      e = errno;
    }
    if (copied == COPY_TOOLARGE) return Refused(refused, from, err);
    return failed ? Failed(e, failed, err) : true;
  }

  const CTargetUser& user_;
  std::string dir_, copy_;
};

// One system or sub dictionary of a set, given its output path and name.
bool ConvertListedDic(const CTargetUser& user, int set, const char* oldPath, CExpandMem& outPath,
                      CExpandMem& outName, bool inTable, CNewDicInfo& newInfo, CDlQiroDic& bind,
                      CParseInfoFile& aen, CCvError& err) {
  if (!*outPath.buf() || !*outName.buf()) return true;
  std::string title;
  if (inTable) {
    // The system dictionary directory: the tool's own place, not the user's.
    if (!GetSysDicTitle(outPath.buf(), title)) {
      err.SetErrorNo(CVE_SUBDICTITLE);
      return false;
    }
    return ChangeSubDicInfoAEN(set, outName.buf(), title.c_str(), newInfo, aen, err);
  }
  CStagedDic old(user);
  if (!old.Take(oldPath, user.OldTree(), CVE_SUBDICFILE, err)) return false;
  if (!IsHbQIRO12Dic(bind, old.Copy())) {
    // A title that cannot be read is this dictionary's failure, not the run's.
    if (!GetDicTitle(old.Copy(), title, bind)) {
      err.SetErrorNo(CVE_SUBDIC);
      err.SetInfoString(oldPath);
      return false;
    }
    ConvertDicTitle(title.data());
    if (!old.Convert(outPath.buf(), 0, title.c_str(), bind, err, oldPath)) return false;
  } else {
    // The maker's dictionary outside the table: its title is looked for at its
    // output path, in the user's target directory, so through a copy as well.
    CStagedDic there(user);
    CCvError ignored;
    if (!there.Take(outPath.buf(), user.TargetTree(), CVE_SUBDICTITLE, ignored) ||
        !GetSysDicTitle(there.Copy(), title)) {
      err.SetErrorNo(CVE_SUBDICTITLE);
      return false;
    }
  }
  return ChangeSubDicInfoAEN(set, outName.buf(), title.c_str(), newInfo, aen, err);
}

}  // namespace

bool GetFileNameFromPath(const char* path, CExpandMem& name) {
  if (!path || !*path) return false;
  return SetText(name, FileNamePart(path));
}

bool GetOutputUserDicPath(const CTargetUser& user, int set, CExpandMem& path, CExpandMem& name,
                          CCvError& err) {
  if (set < 0 || set > 9) {
    err.SetErrorNo(CVE_INTERNAL);
    return false;
  }
  char file[16];
  snprintf(file, sizeof file, "qiro17u%d.dic", set);
  if (!SetText(name, file) || !PathCatMem(path, user.GetTargetDir(), file)) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  return true;
}

namespace {

bool OutputPathOf(const CTargetUser& user, const char* oldPath, CExpandMem& path,
                  CExpandMem& name, bool& inTable, CCvError& err) {
  inTable = false;
  if (!SetText(path, "") || !SetText(name, "")) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  if (!oldPath || !*oldPath) return true;
  const char* file = FileNamePart(oldPath);
  bool ok = true;
  for (const NameRow& row : kNameTable) {
    if (!row.oldName || !*row.oldName || strcmp(row.oldName, file) != 0) continue;
    inTable = true;
    if (!row.newName) return true;  // no successor: dropped
    CExpandMem sysDir, dir;
    ok = GetSysDicPath(sysDir) && PathCatMem(dir, user.GetTargetDir(), sysDir.buf()) &&
         PathCatMem(path, dir.buf(), row.newName) && SetText(name, row.newName);
    if (!ok) err.SetErrorNo(CVE_MEMORY);
    return ok;
  }
  ok = SetText(name, file) && PathCatMem(path, user.GetTargetDir(), file);
  if (!ok) err.SetErrorNo(CVE_MEMORY);
  return ok;
}

}  // namespace

bool GetOutputSystemDicPath(const CTargetUser& user, const COldDicInfo& info, CExpandMem& path,
                            CExpandMem& name, bool& inTable, CCvError& err) {
  return OutputPathOf(user, info.GetSysDicVal(), path, name, inTable, err);
}

bool GetOutputSubDicPath(const CTargetUser& user, const COldDicInfo& info, int sub,
                         CExpandMem& path, CExpandMem& name, bool& inTable, CCvError& err) {
  if (sub < 1 || sub > SUBDIC_COUNT) {
    err.SetErrorNo(CVE_INTERNAL);
    return false;
  }
  return OutputPathOf(user, info.GetSubDicVal(sub), path, name, inTable, err);
}

bool IsHbQIRO12Dic(CDlQiroDic& bind, const char* path) {
  char16_t buffer[TITLE_UNITS];
  std::string text;
  if (!bind.Initialize() || !bind.GetTitle(path, buffer, DICCMN_GETRIGHTS) ||
      !Utf16ToEuc(buffer, text)) {
    return false;
  }
  if (text.substr(0, 192) == MAKER_RIGHTS) return true;
  const char* file = FileNamePart(path);
  if (strcmp(file, "SMILY12.DIC") != 0 && strcmp(file, "SMILYI12.DIC") != 0) return false;
  if (!bind.GetTitle(path, buffer, DICCMN_GETTITLE) || !Utf16ToEuc(buffer, text)) return false;
  size_t tail = strlen(MAKER_TITLE_TAIL);
  return text.size() >= tail && text.compare(text.size() - tail, tail, MAKER_TITLE_TAIL) == 0;
}

bool CheckUserDic(const char* path, CDlQiroDic& bind, uint32_t& kind) {
  return bind.Check(path, DICUTL_CHECKUSER, kind);
}

bool CheckSubDic(const char* path, CDlQiroDic& bind, uint32_t& kind) {
  return bind.Check(path, DICUTL_CHECK, kind);
}

bool _ConvertUserDic(const char* oldPath, const char* newPath, CDlQiroDic& bind, CCvError& err) {
  return ConvertFile(oldPath, newPath, USERDIC_TITLE, 1, bind, err, oldPath);
}

bool _ConvertSubDic(const char* oldPath, const char* newPath, const char* title, CDlQiroDic& bind,
                    CCvError& err) {
  return ConvertFile(oldPath, newPath, title, 0, bind, err, oldPath);
}

bool GetDicTitle(const char* path, std::string& title, CDlQiroDic& bind) {
  char16_t buffer[TITLE_UNITS];
  return bind.Initialize() && bind.GetTitle(path, buffer) && Utf16ToEuc(buffer, title);
}

bool GetSysDicTitle(const char* path, std::string& title) {
  CDlQiroDic own;
  if (own.BindingError()) return false;
  return GetDicTitle(path, title, own);
}

bool ConvertDicTitle(char* title) {
  for (size_t i = 0; title && title[i]; ++i) {
    if (strncasecmp(title + i, "QIRO1", 5) == 0 && title[i + 5] >= '2' && title[i + 5] <= '6') {
      title[i + 5] = '7';
    }
  }
  return true;
}

bool ConvertUserDic(const CTargetUser& user, int set, COldDicInfo& oldInfo, CNewDicInfo&,
                    CDlQiroDic& bind, CParseInfoFile& aen, CCvError& err) {
  const char* oldPath = oldInfo.GetUserDicVal();
  if (!oldPath || !*oldPath) return true;
  CStagedDic old(user);
  if (!old.Take(oldPath, user.OldTree(), CVE_USERDICFILE, err)) return false;
  CExpandMem path, name;
  if (!GetOutputUserDicPath(user, set, path, name, err)) return false;
  if (!old.Convert(path.buf(), 1, USERDIC_TITLE, bind, err, oldPath)) return false;
  return ChangeUserDicInfoAEN(set, name.buf(), aen, err);
}

bool ConvertSystemDic(const CTargetUser& user, int set, COldDicInfo& oldInfo,
                      CNewDicInfo& newInfo, CDlQiroDic& bind, CParseInfoFile& aen, CCvError& err) {
  CExpandMem path, name;
  bool inTable;
  return GetOutputSystemDicPath(user, oldInfo, path, name, inTable, err) &&
         ConvertListedDic(user, set, oldInfo.GetSysDicVal(), path, name, inTable, newInfo, bind,
                          aen, err);
}

bool ConvertSubDic(const CTargetUser& user, int set, COldDicInfo& oldInfo, CNewDicInfo& newInfo,
                   CDlQiroDic& bind, CParseInfoFile& aen, CCvError& err) {
  for (int sub = 1; sub <= SUBDIC_COUNT; ++sub) {
    CExpandMem path, name;
    bool inTable;
    if (!GetOutputSubDicPath(user, oldInfo, sub, path, name, inTable, err) ||
        !ConvertListedDic(user, set, oldInfo.GetSubDicVal(sub), path, name, inTable, newInfo,
                          bind, aen, err)) {
      return false;
    }
  }
  return true;
}

bool ConvertDicInfo(const CTargetUser& user, int set, CDlQiroDic& bind, CParseInfoFile& old,
                    CParseInfoFile& aen, CCvError& err) {
  COldDicInfo oldInfo;
  CNewDicInfo newInfo;
  if (!GetOldDicInfo(user, old, set, oldInfo, err) || !GetNewDicInfo(aen, set, newInfo, err)) {
    return false;
  }
  bool full = true;
  for (auto step : {ConvertUserDic, ConvertSystemDic}) {
    if (step(user, set, oldInfo, newInfo, bind, aen, err)) continue;
    if (!err.IsContinue()) return false;
    err.PutErrorMsg();
    user.Errors().AddCvError(err.GetErrorNo());
    err.Clean();
    full = false;
  }
  if (!ConvertSubDic(user, set, oldInfo, newInfo, bind, aen, err)) return false;
  return full;
}

bool InheritDic(const CTargetUser& user, INHERIT_DIC mode, CParseInfoFile& old,
                CParseInfoFile& aen, CCvError& err) {
  err.SetStage(9);
  CDlQiroDic bind;
  if (CVERR b = bind.BindingError()) {
    err.SetErrorNo(b);
    return false;
  }
  int basic = 1;
  if (!GetOldBasicDicNo(user, old, basic, err)) return false;
  bool converted[DICSET_COUNT] = {};
  if (mode == QIROVA_CVARG::IDIC_ALL || mode == QIROVA_CVARG::IDIC_MAIN) {
    static const int kAllSets[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    for (int set : kAllSets) {
      if (mode == QIROVA_CVARG::IDIC_MAIN && set != basic) continue;
      if (ConvertDicInfo(user, set, bind, old, aen, err)) {
        converted[set] = true;
      } else if (err.GetErrorNo() != 0) {
        return false;
      }
    }
  } else {
    return true;
  }
  if (!converted[basic]) basic = 1;
  return SetNewBasicDicNo(user, aen, basic, err);
}

}  // namespace QIROVA_CVDIC
