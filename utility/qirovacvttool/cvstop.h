// How a run ends when it is asked to stop, and what a run that was killed
// leaves for the next one.
//
// The signals that ask a process to stop (hang-up, interrupt, quit,
// termination, a closed output pipe, alarms, user signals, limits) are held
// for the whole run and taken only at safe points: there the directories the
// run made for itself are removed, and the process then ends by the signal it
// got. A signal the run was started ignoring stays ignored.
#pragma once

#include <sys/types.h>

#include <string>

namespace QIROVA_CVCMN {

// Holds the stop signals from now on; called first thing in the run.
void HoldStopSignals();
// In a child about to run another program: the signals as the run got them.
void ReleaseStopSignals();

// Directories of the run's own, removed with all they hold when a stop signal
// is taken; a directory is forgotten once the run has removed it itself.
void RemoveOnStop(const std::string& dir);
void ForgetOnStop(const std::string& dir);

// A safe point: when a stop signal waits, removes the directories above and
// ends the process by that signal; else returns at once.
void StopIfAsked();

// Waits for the child pid; a stop signal that comes meanwhile is passed on to
// the child, and once the child has ended the run stops (StopIfAsked). The
// result of waitpid.
pid_t WaitForChild(pid_t pid, int* status);

// Removes what a killed run of the tool left in dir: the directories of the
// name prefix followed by six letters or digits (the tool's own mkdtemp
// names) that are owned by the user the run runs as.
void RemoveLeftovers(const char* dir, const char* prefix);

}  // namespace QIROVA_CVCMN
