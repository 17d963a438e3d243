// User lists: intrusive circular lists with a nameless head node.
#pragma once

#include "cverr.h"

namespace QIROVA_CVARG {
class CArgument;
}

namespace QIROVA_CVUSER {

using QIROVA_CVCMN::CVERR;

// Owns its copy of the name and frees it with the node; copying is barred because two nodes would
// free one name.
class CUser {
 public:
  CUser() = default;
  explicit CUser(const char* name);
  virtual ~CUser();
  CUser(const CUser&) = delete;
  CUser& operator=(const CUser&) = delete;

  const char* GetName() const { return name; }
  bool HasName() const { return name != nullptr; }

  // Null until a list links the node; the lists set them directly.
  CUser* previous = nullptr;
  CUser* next = nullptr;

 protected:
  bool SetName(const char* n);
  char* name = nullptr;
};

class CSystemUser : public CUser {
 public:
  // Leaves uid and gid at 0 and home null until SetCuurentUser fills them.
  explicit CSystemUser(const char* name);
  CSystemUser(const char* name, long uid, long gid, const char* home);
  ~CSystemUser() override;

  bool SetCuurentUser();
  long GetUid() const { return uid; }
  long GetGid() const { return gid; }
  const char* GetHome() const { return home; }

 private:
  long uid = 0;
  long gid = 0;
  char* home = nullptr;
};

class CUserList {
 public:
  CUserList();
  virtual ~CUserList();
  CUserList(const CUserList&) = delete;
  CUserList& operator=(const CUserList&) = delete;

  virtual CVERR AddUser(const char* name);
  virtual CVERR AddSortUser(const char* name);
  virtual CVERR RemoveUser(const char* name);
  virtual CUser* Find(const char* name) const;
  // On 0 the list owns the node, which must come from new, and deletes it in RemoveUser or its
  // destructor; on an error it stays the caller's.
  virtual CVERR AddUser(CUser* user);
  virtual CVERR AddSortUser(CUser* user);
  CUser* Next(const CUser* user) const;

 protected:
  // Null when its allocation failed: adding a node then gives CVE_FATAL, and Find and Next give
  // null.
  CUser* head;
};

class CSystemUserList : public CUserList {
 public:
  CVERR AddSysUser(const char* name, long uid, long gid, const char* home);
  CVERR InitSystemUser();
};

class COldUserList : public CUserList {
 public:
  CVERR InitOldUser(const QIROVA_CVARG::CArgument* arg);
};

}  // namespace QIROVA_CVUSER
