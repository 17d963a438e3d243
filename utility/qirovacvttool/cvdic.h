// Carry-over of the dictionary sets and their entries.
#pragma once

#include <cstdint>
#include <string>

#include "cvarg.h"
#include "cvcmn.h"
#include "cverr.h"
#include "dlqirodic.h"
#include "parseinfo.h"
#include "targetuser.h"

namespace QIROVA_CVDIC {

using QIROVA_CVARG::INHERIT_DIC;
using QIROVA_CVERR::CCvError;
using QIROVA_CVUSER::CTargetUser;
using _EXMEM_::CExpandMem;

enum { DICSET_COUNT = 10, SYSDIC_SLOTS = 10, SUBDIC_COUNT = 4 };

// Limits of the dictionary files the old generations leave, taken from the
// largest layout the engine module reads, this generation's (the older kinds
// hold fewer and smaller blocks).
inline constexpr uint64_t kDicHeadBytes = 1024;      // headers, rights and guidance texts
inline constexpr uint64_t kDicTables = 16;           // entries of the table directory
inline constexpr uint64_t kDicTableMax = 328704;     // 65,535 part-of-speech orders of 5 bytes, in 1 KB steps
inline constexpr uint64_t kDicBlocksMax = 2048;
inline constexpr uint64_t kDicTrieMax = 8192, kDicLinksMax = 6144, kDicTailMax = 12288;
inline constexpr uint64_t kDicGapMax = 65535;        // a 16-bit count of spare bytes behind a block
// The largest dictionary file: the head, every table at the size of the
// largest one (the part-of-speech order table at its limit), and every block
// with its three areas and its gap at their largest. A file beyond it is no
// dictionary and is never copied (194,001,920 bytes).
inline constexpr uint64_t kLargestDicFile =
    kDicHeadBytes + kDicTables * kDicTableMax +
    kDicBlocksMax * (kDicTrieMax + kDicLinksMax + kDicTailMax + kDicGapMax);

enum NEW_SYSDIC_PRM { NSP_ONOFF = 0, NSP_SECOND = 1, NSP_FILE = 2, NSP_TITLE = 3 };
enum NEW_USERDIC_PRM { NUP_FLAG = 0, NUP_FILE = 1 };

class COldDicInfo {
 public:
  virtual ~COldDicInfo() = default;
  const char* GetDicName() const { return Get(name); }
  const char* GetSysDicVal() const { return Get(sys); }
  const char* GetUserDicVal() const { return Get(user); }
  const char* GetSubDicVal(int i) const { return i >= 1 && i <= 4 ? Get(sub[i - 1]) : nullptr; }
  bool SetDicName(const char* t) { return Set(name, t); }
  bool SetSysDicVal(const char* t) { return Set(sys, t); }
  bool SetUserDicVal(const char* t) { return Set(user, t); }
  bool SetSubDicVal(int i, const char* t) { return i >= 1 && i <= 4 && Set(sub[i - 1], t); }

 private:
  static const char* Get(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }
  static bool Set(std::string& s, const char* t) {
    if (t && *t) s = t;
    return true;
  }
  std::string name, sys, user, sub[4];
};

class CNewDicInfo {
 public:
  virtual ~CNewDicInfo() = default;
  const char* GetDicName() const { return name.c_str(); }
  const char* GetSysDicVal(int slot, int field) const;
  const char* GetUserDicVal(int field) const;
  bool SetDicName(const char* t);
  bool SetSysDicVal(int slot, const char* t);
  bool SetUserDicVal(const char* t);

 private:
  std::string name;
  std::string sys[SYSDIC_SLOTS][4];
  std::string user[2];
};

bool GetValParam(const char* text, int field, CExpandMem& out);
bool getDicSetSectionName(int set, CExpandMem& out);
bool getSysDicKeyName(int slot, CExpandMem& out);
bool GetOldDicInfo(const CTargetUser& user, CParseInfoFile& old, int set, COldDicInfo& info,
                   CCvError& err);
bool GetNewDicInfo(CParseInfoFile& aen, int set, CNewDicInfo& info, CCvError& err);
bool ChangeUserDicInfoAEN(int set, const char* name, CParseInfoFile& aen, CCvError& err);
bool ChangeSubDicInfoAEN(int set, const char* name, const char* title, CNewDicInfo& info,
                         CParseInfoFile& aen, CCvError& err);
bool GetOldBasicDicNo(const CTargetUser& user, CParseInfoFile& old, int& number, CCvError& err);
bool SetNewBasicDicNo(const CTargetUser& user, CParseInfoFile& aen, int number, CCvError& err);

bool InheritDic(const CTargetUser& user, INHERIT_DIC mode, CParseInfoFile& old,
                CParseInfoFile& aen, CCvError& err);
bool ConvertDicInfo(const CTargetUser& user, int set, CDlQiroDic& bind, CParseInfoFile& old,
                    CParseInfoFile& aen, CCvError& err);
bool ConvertUserDic(const CTargetUser& user, int set, COldDicInfo& oldInfo, CNewDicInfo& newInfo,
                    CDlQiroDic& bind, CParseInfoFile& aen, CCvError& err);
bool ConvertSystemDic(const CTargetUser& user, int set, COldDicInfo& oldInfo,
                      CNewDicInfo& newInfo, CDlQiroDic& bind, CParseInfoFile& aen, CCvError& err);
bool ConvertSubDic(const CTargetUser& user, int set, COldDicInfo& oldInfo, CNewDicInfo& newInfo,
                   CDlQiroDic& bind, CParseInfoFile& aen, CCvError& err);
bool GetOutputUserDicPath(const CTargetUser& user, int set, CExpandMem& path, CExpandMem& name,
                          CCvError& err);
bool GetOutputSystemDicPath(const CTargetUser& user, const COldDicInfo& info, CExpandMem& path,
                            CExpandMem& name, bool& inTable, CCvError& err);
bool GetOutputSubDicPath(const CTargetUser& user, const COldDicInfo& info, int sub,
                         CExpandMem& path, CExpandMem& name, bool& inTable, CCvError& err);
bool IsHbQIRO12Dic(CDlQiroDic& bind, const char* path);
bool CheckUserDic(const char* path, CDlQiroDic& bind, uint32_t& kind);
bool CheckSubDic(const char* path, CDlQiroDic& bind, uint32_t& kind);
bool _ConvertUserDic(const char* oldPath, const char* newPath, CDlQiroDic& bind, CCvError& err);
bool _ConvertSubDic(const char* oldPath, const char* newPath, const char* title, CDlQiroDic& bind,
                    CCvError& err);
bool GetDicTitle(const char* path, std::string& title, CDlQiroDic& bind);
bool GetSysDicTitle(const char* path, std::string& title);
bool ConvertDicTitle(char* title);
bool GetFileNameFromPath(const char* path, CExpandMem& name);

}  // namespace QIROVA_CVDIC
