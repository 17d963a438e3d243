// qirovacvttool: carries users' settings, styles and dictionaries into the current generation.
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "cmcnf.h"
#include "cmsht.h"
#include "cvarg.h"
#include "cvcmn.h"
#include "cvcnv.h"
#include "cverr.h"
#include "cvstop.h"
#include "cvtmsg.h"
#include "cvtpaths.h"
#include "dlqirodic.h"
#include "targetuser.h"
#include "userfiles.h"

using namespace QIROVA_CVCMN;
using QIROVA_CVERR::CCvError;

namespace {

const char g_chLocaleErrMsg[] = "Can't display Japanese.\n";
const char* const g_chTaskMsg[] = {TASK_0, TASK_1, TASK_2, TASK_3, TASK_4, TASK_5, nullptr};
const char* const g_chNewFunction[] = {NEWFUNC_1, NEWFUNC_2, NEWFUNC_3, NEWFUNC_4,
                                       NEWFUNC_5, NEWFUNC_6, nullptr};
const char* const g_chUsage[] = {
    USAGE_01, USAGE_02, USAGE_03, USAGE_04, USAGE_05, USAGE_06, USAGE_07, USAGE_08,
    USAGE_09, USAGE_10, USAGE_11, USAGE_12, USAGE_13, USAGE_14, USAGE_15, USAGE_16,
    USAGE_17, USAGE_18, USAGE_19, USAGE_20, USAGE_21, USAGE_22, USAGE_23, USAGE_24,
    USAGE_25, USAGE_26, USAGE_27, USAGE_28, USAGE_29, USAGE_30, USAGE_31, nullptr};

void PrintLines(const char* const* lines) {
  for (; *lines; ++lines) fPrintfL(stdout, "%s", *lines);
}

void ShowUsage() { PrintLines(g_chUsage); }
void ShowNewFunction() { PrintLines(g_chNewFunction); }

// Held for the whole run; every exit goes through exit().
QIROVA_CVARG::CArgument* const g_arg = new QIROVA_CVARG::CArgument;
QIROVA_CVUSER::CTargetList* const g_targets = new QIROVA_CVUSER::CTargetList;
CCvError* const g_err = new CCvError;

// Every way out once the checks have begun: the work directory of a
// generation-8 run goes with whatever it holds, whether the run succeeded or
// not; a run asked to stop meanwhile ends by that signal.
[[noreturn]] void EndRun(int status) {
  if (g_arg->workDir && *g_arg->workDir) {
    CCvError own;
    RemoveDirectory(g_arg->workDir, true, own);
    ForgetOnStop(g_arg->workDir);
  }
  StopIfAsked();
  exit(status);
}

[[noreturn]] void CantDisplay() {
  {
    CStopAtOnce atOnce;
    fputs(g_chLocaleErrMsg, stdout);
  }
  exit(1);
}

[[noreturn]] void ReportAndStop(const CCvError& err) {
  err.PutErrorMsg();
  if (err.IsShowUsage()) ShowUsage();
  EndRun(1);
}

}  // namespace

int main(int argc, char** argv) {
  auto& arg = *g_arg;
  auto& targets = *g_targets;
  auto& err = *g_err;
  // A stop signal is taken where the run can clean up after itself.
  HoldStopSignals();
  // Each line is written as it is printed, inside the call that may be
  // stopped at once (fPrintfL), and nothing is left to write at the end.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  setlocale(LC_ALL, "");
  umask(0);
  Cmcnf_Init(&clman_Conf, 1);
  if (!Cvcnv_Init(clman_Conf)) CantDisplay();
  Cmshi_Init(clman_Conf);
  if (!CheckLocale()) CantDisplay();
  if (!CheckCVTExist(err)) ReportAndStop(err);
  if (!arg.CheckArgument(argc, argv, err)) ReportAndStop(err);
  err.Clean();
  if (!CreateTargetDir(arg, err)) ReportAndStop(err);
  if (arg.generation == QIROVA_CVARG::GEN_QIRO8) {
    // No other run is active (the lock is held): work directories of this
    // user's left by a run that was killed go first.
    RemoveLeftovers(ParentDir(kWorkTemplate).c_str(), kWorkPrefix, LEFT_DIRECTORIES);
  }
  CreateWorkDir(arg);
  if (arg.workDir) RemoveOnStop(arg.workDir);
  bool listed;
  {
    // The user database may be a network service that does not answer.
    CStopAtOnce atOnce;
    listed = targets.GetTargetUserList(arg, err);
  }
  if (!listed) ReportAndStop(err);
  if (!CheckOrgFile(arg, err)) ReportAndStop(err);
  if (!targets.Next(nullptr)) {
    err.SetErrorNo(CVE_NOTARGET);
    err.PutErrorMsg();
    EndRun(1);
  }
  int succeeded = 0, failed = 0;
  for (QIROVA_CVUSER::CUser* u = targets.Next(nullptr); u; u = targets.Next(u)) {
    StopIfAsked();
    fPrintfL(stdout, "\n");
    // Each user starts clean: an error left from the previous user must not
    // mask this user's own.
    err.Clean();
    err.SetUserName(u->GetName());
    if (static_cast<QIROVA_CVUSER::CTargetUser*>(u)->ConvertInfo(arg, err)) {
      ++succeeded;
      continue;
    }
    ++failed;
    err.PutErrorMsg();
    if (!err.IsContinue()) break;
    err.Clean();
  }
  if (succeeded > 0) {
    fPrintfL(stdout, "\n");
    fPrintfL(stdout, "%s", g_chTaskMsg[4]);
    if (arg.key == QIROVA_CVARG::CHOICE_ON) {
      if (arg.generation == QIROVA_CVARG::GEN_QIRO12) {
        fPrintfL(stdout, "%s", g_chTaskMsg[3]);
        fPrintfL(stdout, "\n");
        ShowNewFunction();
      } else {
        fPrintfL(stdout, "%s", g_chTaskMsg[5]);
      }
    }
  }
  EndRun(failed ? 1 : 0);
}
