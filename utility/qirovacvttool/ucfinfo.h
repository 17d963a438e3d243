// The generation-8 user configuration "qiro8.ucf": main dictionary and dictionary names.
#pragma once

#include "cverr.h"

class CUcfInfo {
 public:
  CUcfInfo() = default;
  virtual ~CUcfInfo();
  CUcfInfo(const CUcfInfo&) = delete;
  CUcfInfo& operator=(const CUcfInfo&) = delete;

  // Reads the file as a file of the process's own user is read
  // (OpenUsersFile: through a link too; at most kLargestSettingsFile bytes):
  // 12 when it is missing, 5 with errno set when it cannot be read or is
  // refused (EPERM), 200 when it names no main dictionary.
  QIROVA_CVCMN::CVERR Read(const char* path);

  int mainDic = -1;                // 0..9, -1 while none is known
  char* dicName[10] = {};          // file names, null for none
};
