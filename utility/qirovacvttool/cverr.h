// Error numbers, the error holder and its list.
#pragma once

#include <cstdio>

namespace QIROVA_CVCMN {

typedef int CVERR;

}  // namespace QIROVA_CVCMN

namespace QIROVA_CVERR {

using QIROVA_CVCMN::CVERR;

class CCvError {
 public:
  CCvError() = default;
  ~CCvError();
  CCvError(const CCvError&) = delete;
  CCvError& operator=(const CCvError&) = delete;

  bool SetErrorNo(CVERR no);
  bool SetUserName(const char* name);
  bool SetInfoString(const char* info);
  bool SetInfoStringWithReturn(const char* info);
  void Clean();
  bool IsContinue() const;
  bool IsShowUsage() const;
  // Message format of the held number (null when it has none); *argument gets
  // the text for "%s" (the user name or "") or null when the message has none.
  const char* GetPrintArg(char** argument) const;
  // The message to standard error; a file-system error that holds a path
  // adds a line with the user and that path.
  int PutErrorMsg() const;

  CVERR GetErrorNo() const { return errorNo; }
  const char* GetUserName() const { return userName; }
  const char* GetInfoString() const { return infoString; }
  void SetStage(int s) { stage = s; }
  int GetStage() const { return stage; }
  void SetSysErrNo(int e) { sysErrNo = e; }
  int GetSysErrNo() const { return sysErrNo; }

  CCvError* previous = nullptr;
  CCvError* next = nullptr;

 private:
  bool StoreCopy(char** field, const char* text, bool withReturn);

  CVERR errorNo = 0;
  int stage = 0;
  int sysErrNo = 0;
  char* userName = nullptr;
  char* infoString = nullptr;
};

class CCvErrorList {
 public:
  CCvErrorList();
  ~CCvErrorList();
  CCvErrorList(const CCvErrorList&) = delete;
  CCvErrorList& operator=(const CCvErrorList&) = delete;

  CVERR AddCvError(CVERR no);
  CVERR AddCvError(CCvError* error);
  CVERR AddErrorString(const char* text);
  CCvError* Next(const CCvError* error) const;

 private:
  CCvError* head;
};

}  // namespace QIROVA_CVERR
