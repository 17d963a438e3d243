// The users one run migrates, their directories and their conversion.
#pragma once

#include "cvarg.h"
#include "cvcmn.h"
#include "cverr.h"
#include "cvuser.h"
#include "userfiles.h"

// Used only by reference below, so parseinfo.h is not needed here.
class CParseInfoFile;

namespace QIROVA_CVUSER {

typedef int IKOU_INFO;

// One user of the run, with his directories, owner ids and the errors collected for him. The path
// strings are his own copies, freed with him, so a pointer from a getter lasts no longer than the
// user.
class CTargetUser : public CUser {
 public:
  // Sets the name alone: the paths stay null, so OldTree, TargetTree and StageDir have no
  // directory to start from.
  explicit CTargetUser(const char* name);
  CTargetUser(const char* name, long uid, long gid, const char* home, const char* qiro8Dir,
              const char* qiro12Dir, const char* targetDir, bool existed, IKOU_INFO info);
  ~CTargetUser() override;

  bool ConvertInfo(const QIROVA_CVARG::CArgument& arg, QIROVA_CVERR::CCvError& err);

  long GetUid() const { return uid; }
  long GetGid() const { return gid; }
  // The identity the user's files are read with.
  const QIROVA_CVCMN::FsIdentity& Identity() const { return identity; }
  // The user's files read from his old directory, and from his target
  // directory, each below the directory it lies in.
  QIROVA_CVCMN::UsersTree OldTree() const {
    // The tree points at this object's identity, so it must not outlive the user.
    return {QIROVA_CVCMN::ParentDir(qiro12Dir), &identity};
  }
  QIROVA_CVCMN::UsersTree TargetTree() const {
    return {QIROVA_CVCMN::ParentDir(targetDir), &identity};
  }
  const char* GetHome() const { return home; }
  const char* GetQiro8Dir() const { return qiro8Dir; }
  const char* GetQiro12Dir() const { return qiro12Dir; }
  const char* GetTargetDir() const { return targetDir; }
  // The directory the target directory lies in (root's, in a run as root),
  // where dictionaries are copied and converted in directories of the tool's
  // own.
  std::string StageDir() const { return QIROVA_CVCMN::ParentDir(targetDir); }
  bool Existed() const { return existed; }
  // Hands out a changeable list even from a const user, which is why errors is mutable.
  QIROVA_CVERR::CCvErrorList& Errors() const { return errors; }

 private:
  bool Convert8To12(const QIROVA_CVARG::CArgument& arg, CParseInfoFile& old,
                    QIROVA_CVERR::CCvError& err);
  bool ReadConf12File(const QIROVA_CVARG::CArgument& arg, CParseInfoFile& old,
                      QIROVA_CVERR::CCvError& err);
  bool ReadAenVAFile(const QIROVA_CVARG::CArgument& arg, CParseInfoFile& aen,
                     QIROVA_CVERR::CCvError& err);
  bool WriteAenVANewFile(const QIROVA_CVARG::CArgument& arg, CParseInfoFile& aen,
                         QIROVA_CVERR::CCvError& err);
  bool InitTargetDirectory(const QIROVA_CVARG::CArgument& arg, QIROVA_CVERR::CCvError& err);
  bool WriteStatFile(QIROVA_CVERR::CCvError& err);
  bool ReadStyVAOrgFile(CParseInfoFile& sty, QIROVA_CVERR::CCvError& err);
  bool SyncTarget();
  void Record(const QIROVA_CVERR::CCvError& err);

  // The four paths come from strdup, hence free in the destructor.
  char* home = nullptr;
  // Null unless the user was listed in a GEN_QIRO8 run.
  char* qiro8Dir = nullptr;
  char* qiro12Dir = nullptr;
  char* targetDir = nullptr;
  // Whether the target directory could be opened when the user was listed.
  bool existed = false;
  long uid = 0;
  long gid = 0;
  IKOU_INFO info = 0;
  QIROVA_CVCMN::FsIdentity identity;
  mutable QIROVA_CVERR::CCvErrorList errors;
};

class CTargetList : public CUserList {
 public:
  // False means the list is incomplete and the run cannot go on with it; users left out with a
  // message do not make it false.
  bool GetTargetUserList(QIROVA_CVARG::CArgument& arg, QIROVA_CVERR::CCvError& err);
  // Returns 0 or a CVE code; a null or empty name or home is CVE_INTERNAL.
  CVERR AddTargetUser(QIROVA_CVARG::CArgument& arg, const char* name, long uid, long gid,
                      const char* home, IKOU_INFO info);
};

// The path helpers fill out with a NUL-terminated path and return 0, or return a CVE code.
CVERR getQiro8UserPath(const QIROVA_CVARG::CArgument& arg, const char* name, const char* home,
                       _EXMEM_::CExpandMem& out);
CVERR getQiro12UserPath(const QIROVA_CVARG::CArgument& arg, const char* name, const char* home,
                        _EXMEM_::CExpandMem& out);
CVERR getNewQiroUserPath(const QIROVA_CVARG::CArgument& arg, const char* name, const char* home,
                         _EXMEM_::CExpandMem& out);
CVERR getWorkPath(const QIROVA_CVARG::CArgument& arg, _EXMEM_::CExpandMem& out);
bool IsExistDir(const char* path);

}  // namespace QIROVA_CVUSER
