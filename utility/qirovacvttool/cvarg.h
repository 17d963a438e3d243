// Command-line options of the migration tool.
#pragma once

#include "cverr.h"
#include "cvuser.h"

namespace QIROVA_CVARG {

using QIROVA_CVCMN::CVERR;

// checkOption's table yields none of the RESERVED values.
enum ARG_OPTYPE {
  AOT_NONE = 0, AOT_ALL = 1, AOT_USER = 2, AOT_RESERVED3 = 3, AOT_INPUT = 4, AOT_KEY = 5,
  AOT_DIC = 6, AOT_QIRO8 = 7, AOT_RESERVED8 = 8, AOT_OLDDIR = 9, AOT_RESERVED10 = 10,
};

enum INHERIT_DIC { IDIC_ALL = 0, IDIC_MAIN = 1, IDIC_OFF = 2 };

enum { GEN_QIRO8 = 0, GEN_QIRO12 = 1 };
enum { SEL_NONE = 0, SEL_CURRENT = 1, SEL_ALL = 2, SEL_NAMED = 3 };
// On is 0 here, so these fields must be compared with the constants and not tested as booleans.
enum { CHOICE_ON = 0, CHOICE_OFF = 1 };

class CArgument {
 public:
  CArgument() = default;
  ~CArgument();
  CArgument(const CArgument&) = delete;
  CArgument& operator=(const CArgument&) = delete;

  bool CheckArgument(int argc, char** argv, QIROVA_CVERR::CCvError& err);
  CVERR Parse(int argc, char** argv);
  ARG_OPTYPE checkOption(const char* argument) const;
  CVERR checkValue(ARG_OPTYPE type, const char* value);
  CVERR SetOldPath(const char* path);
  CVERR SetNewPath(const char* path);

  int generation = GEN_QIRO12;
  int selection = SEL_NONE;
  QIROVA_CVUSER::CUserList users;
  int reserved = 1;
  // These three defaults stand when -i, -k or -d is not given.
  int input = CHOICE_ON;
  int key = CHOICE_OFF;
  INHERIT_DIC dic = IDIC_MAIN;
  // Both strings are heap copies owned by the object, which is why copying is deleted: two owners
  // would free the same memory.
  char* oldDir = nullptr;
  char* newDir = nullptr;
  char* workDir = nullptr;  // not owned
};

}  // namespace QIROVA_CVARG
