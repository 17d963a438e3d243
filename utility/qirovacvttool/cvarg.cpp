/*
 * Turns the command line into the fields of CArgument. CheckArgument records in err the error
 * number Parse returns; Parse walks argv, has checkOption name each option and checkValue store
 * the value after it, then judges the combination as a whole. Fields are written during the walk,
 * so after a failure they hold whatever was parsed up to then.
 */
#include "cvarg.h"

#include <cstdlib>
#include <cstring>

#include "cvcmn.h"

namespace QIROVA_CVARG {

using namespace QIROVA_CVCMN;

namespace {

// The copy is made before the old string is freed, so on CVE_MEMORY the field keeps its former
// value. A null path clears the field.
CVERR StorePath(char** field, const char* path) {
  char* copy = nullptr;
  if (path) {
    copy = strdup(path);
    if (!copy) return CVE_MEMORY;
  }
  free(*field);
  *field = copy;
  return 0;
}

}  // namespace

CArgument::~CArgument() {
  // workDir is not freed: CreateWorkDir points it at a static array.
  free(oldDir);
  free(newDir);
}

CVERR CArgument::SetOldPath(const char* path) { return StorePath(&oldDir, path); }
CVERR CArgument::SetNewPath(const char* path) { return StorePath(&newDir, path); }

bool CArgument::CheckArgument(int argc, char** argv, QIROVA_CVERR::CCvError& err) {
  err.SetStage(2);
  CVERR r = Parse(argc, argv);
  if (r != 0) {
    err.SetErrorNo(r);
    return false;
  }
  return true;
}

ARG_OPTYPE CArgument::checkOption(const char* a) const {
  if (!a || a[0] != '-') return AOT_NONE;
  static const struct {
    const char* text;
    ARG_OPTYPE type;
  } kOptions[] = {{"-8", AOT_QIRO8}, {"-a", AOT_ALL},  {"-u", AOT_USER}, {"-i", AOT_INPUT},
                  {"-k", AOT_KEY},   {"-d", AOT_DIC},  {"-o", AOT_OLDDIR}};
  for (const auto& o : kOptions) {
    if (strcmp(a, o.text) == 0) return o.type;
  }
  return AOT_NONE;
}

CVERR CArgument::checkValue(ARG_OPTYPE type, const char* v) {
  if (!v || !*v) return CVE_INTERNAL;
  auto onOff = [&](int& field) -> CVERR {
    if (strcmp(v, "on") == 0) field = CHOICE_ON;
    else if (strcmp(v, "off") == 0) field = CHOICE_OFF;
    else return CVE_ARGUMENT;
    return 0;
  };
  switch (type) {
    case AOT_INPUT:
      return onOff(input);
    case AOT_KEY:
      return onOff(key);
    case AOT_DIC:
      if (strcmp(v, "all") == 0) dic = IDIC_ALL;
      else if (strcmp(v, "main") == 0) dic = IDIC_MAIN;
      else if (strcmp(v, "off") == 0) dic = IDIC_OFF;
      else return CVE_ARGUMENT;
      return 0;
    case AOT_USER: {
      // A leading '-' is taken for the next option, so "-u -a" fails instead of naming a user
      // "-a".
      if (v[0] == '-') return CVE_ARGUMENT;
      if (users.Find(v)) return 0;
      CVERR r = users.AddUser(v);
      if (r != 0) return r;
      selection = SEL_NAMED;
      return 0;
    }
    case AOT_OLDDIR:
      if (oldDir) return CVE_ARGUMENT;
      return SetOldPath(v);
    default:
      return CVE_ARGUMENT;
  }
}

CVERR CArgument::Parse(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    ARG_OPTYPE t = checkOption(argv[i]);
    switch (t) {
      case AOT_NONE:
        return CVE_ARGUMENT;
      case AOT_ALL:
        if (selection != SEL_NONE) return CVE_ARGUMENT;
        selection = SEL_ALL;
        break;
      case AOT_QIRO8:
        generation = GEN_QIRO8;
        break;
      default: {
        if (i + 1 >= argc) return CVE_ARGUMENT;
        CVERR r = checkValue(t, argv[i + 1]);
        if (r != 0) return r;
        ++i;
        break;
      }
    }
  }
  // With -8 neither -a nor -u may be given, and input is forced off; "-8 -d off" therefore ends in
  // CVE_NOITEM, because key is off by default.
  if (generation == GEN_QIRO8) {
    if (selection != SEL_NONE) return CVE_ARGUMENT;
    selection = SEL_CURRENT;
    input = CHOICE_OFF;
  } else {
    // A separate error object keeps the stage CheckExcuteUser sets away from the caller's; only
    // the number is passed on.
    QIROVA_CVERR::CCvError own;
    if (!CheckExcuteUser(own)) return own.GetErrorNo();
    if (selection != SEL_ALL && selection != SEL_NAMED) return CVE_ARGUMENT;
  }
  if (input == CHOICE_OFF && key == CHOICE_OFF && dic == IDIC_OFF) return CVE_NOITEM;
  return 0;
}

}  // namespace QIROVA_CVARG
