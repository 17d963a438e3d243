// Carry-over of the input and conversion settings.
#pragma once

#include <string>

#include "cverr.h"
#include "parseinfo.h"
#include "targetuser.h"

namespace QIROVA_CVINPUT {

bool InheritInput(const QIROVA_CVUSER::CTargetUser& user, CParseInfoFile& old,
                  CParseInfoFile& aen, QIROVA_CVERR::CCvError& err);
bool SimpleConvert(const QIROVA_CVUSER::CTargetUser& user, CParseInfoFile& old,
                   CParseInfoFile& aen, QIROVA_CVERR::CCvError& err);
bool SpecialConvert(const QIROVA_CVUSER::CTargetUser& user, CParseInfoFile& old,
                    CParseInfoFile& aen, QIROVA_CVERR::CCvError& err);
bool DependConvert(const QIROVA_CVUSER::CTargetUser& user, CParseInfoFile& old,
                   CParseInfoFile& aen, QIROVA_CVERR::CCvError& err);

// Splits a half-width symbol list (EUC-JP, quotes already stripped) into the
// characters that stay half-width (h) and the others (l).
void SplitHankakuList(const char* value, std::string& h, std::string& l);

}  // namespace QIROVA_CVINPUT
