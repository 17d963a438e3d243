// Carry-over of the current style: key assignment, romaji table and shift switch.
#pragma once

#include "cvarg.h"
#include "cvcmn.h"
#include "cverr.h"
#include "parseinfo.h"
#include "targetuser.h"

namespace QIROVA_CVSTY {

using QIROVA_CVARG::CArgument;
using QIROVA_CVERR::CCvError;
using QIROVA_CVUSER::CTargetUser;
using _EXMEM_::CExpandMem;

// Entry numbers run from 1 to STYLE_MAX, in the search for the current style as in the search for
// a free entry. The two text limits do not count the terminator: a key text of 16128 bytes is
// still converted, one of 16129 is refused.
enum { STYLE_MAX = 30, KEYTEXT_MAX = 16128, ROMAJI_MAX = 18384 };

bool InheritStyle(const CTargetUser& user, const CArgument& arg, CParseInfoFile& old,
                  CParseInfoFile& aen, CCvError& err);
bool ReadDefaultStyFile(const CTargetUser& user, CParseInfoFile& sty, CCvError& err);
bool Get12StyleInfo(const CTargetUser& user, CParseInfoFile& old, CExpandMem& name,
                    CExpandMem& path, CCvError& err);
// Differs from the function above only by the case of its first letter: this one reads the entry
// of one number, the other looks for the current style.
bool get12StyleInfo(CParseInfoFile& old, int number, CExpandMem& name, CExpandMem& path,
                    CCvError& err);
bool ConvertStyleFile(const CTargetUser& user, CParseInfoFile& oldSty, CParseInfoFile& defSty,
                      CCvError& err);
bool GetNewStyFileName(const CTargetUser& user, const CArgument& arg, CExpandMem& path,
                       CCvError& err);
bool ChangeNewAenFile(const CTargetUser& user, CParseInfoFile& aen, const char* name,
                      const char* path, CCvError& err);

class CCvtStyle {
 public:
  int ConvertStyle(char* key, char* romaji, char** keyOut, char** romajiOut);
};

}  // namespace QIROVA_CVSTY
