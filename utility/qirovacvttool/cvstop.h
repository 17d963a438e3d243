// How a run ends when it is asked to stop, and what a run that was killed
// leaves for the next one.
//
// The signals that ask a process to stop (hang-up, interrupt, quit,
// termination, a closed output pipe, alarms, user signals, limits) are held
// for the whole run and taken at safe points, and at once inside the calls
// that may never return (CStopAtOnce: the engine module's, the output, the
// user database). Either way what the run has made and not finished is
// removed (RemoveOnStop, EmptyOnStop), and the process then ends by the
// signal it got. A signal the run was started ignoring stays ignored.
#pragma once

#include <sys/types.h>

#include <string>

#include "cvcmn.h"

namespace QIROVA_CVCMN {

// Holds the stop signals from now on; called first thing in the run.
void HoldStopSignals();
// In a child about to run another program: the signals as the run got them.
void ReleaseStopSignals();

// What a stop removes: a directory of the run's own with all it holds, or
// only what a directory holds (one the run found, or one a file system is
// mounted on), emptied for the user who by the rule of EmptiedFor (cvcmn.h):
// what it leaves stays, and is named on standard error where that takes the
// line at once. The latest entry of a path is forgotten once the run is done
// with it. Called only where the stop signals are held (never inside a
// CStopAtOnce).
void RemoveOnStop(const std::string& dir, long who = kOwnUser);
void EmptyOnStop(const std::string& dir, long who = kOwnUser);
void ForgetOnStop(const std::string& dir);

// A safe point: when a stop signal waits, removes what is named above and
// ends the process by that signal; else returns at once.
void StopIfAsked();

// While one lives, a stop signal is taken at once, wherever the calls inside
// it are: what is named above is removed with calls that are safe in a
// signal handler (directories read into a buffer of their own, nothing
// allocated, nothing locked) and the process ends by the signal. For calls
// that may never return; nothing named above may change inside one. A stop
// signal that waits is taken as it starts.
class CStopAtOnce {
 public:
  CStopAtOnce();
  ~CStopAtOnce();
  CStopAtOnce(const CStopAtOnce&) = delete;
  CStopAtOnce& operator=(const CStopAtOnce&) = delete;
};

// Waits for the child pid; a stop signal that comes meanwhile is passed on to
// the child, which is killed when it has not ended a few seconds later, and
// once the child has ended the run stops (StopIfAsked). The result of waitpid.
pid_t WaitForChild(pid_t pid, int* status);

// Removes what a killed run of the tool left in dir: the names of the prefix
// followed by six letters or digits (the tool's own temporary names) that are
// the running user's: directories with all they hold (LEFT_DIRECTORIES), or
// plain files with no other name (LEFT_FILES). Anything else of such a name
// (a link, another kind, another's, a file with a second name) stays.
enum LEFTOVER { LEFT_DIRECTORIES, LEFT_FILES };
void RemoveLeftovers(const char* dir, const char* prefix, LEFTOVER kind);

}  // namespace QIROVA_CVCMN
