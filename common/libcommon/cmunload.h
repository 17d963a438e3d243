// Release of what a module made for the whole process, when a host unloads it.
//
// A module names the functions that release its process-wide objects (open
// dictionaries of its entry points, caches).  They run once, in the reverse
// order of their naming, when the module is unloaded (dlclose): from the
// module's destructor, before its static objects are destroyed, so that what
// they close may still use them.  They do not run at process exit: the
// process ends with everything anyway, and what they would close may reach a
// host's file I/O manager that is gone by then.
//
// Every module has its own copy of this library: each releases only its own
// objects, whichever others stay loaded, and nothing handed over through the
// shared function table (the host's table and configuration) is released.
//
// The host may have freed its file I/O managers and its shared table before
// it unloads the module (or calls its detach entry), with files still open in
// them.  So the release frees only what the module made and calls neither:
// while it runs (Cmunl_Releasing), the module's file layers make no call into
// a manager (a close forgets the handle and succeeds; every other file call
// fails as without a manager) and the shared table is not consulted (the
// module's own functions, no configuration).  A file the module had open stays
// open in the host's manager, which closes it when the host frees it.
#ifndef QIRO_CMUNLOAD_H
#define QIRO_CMUNLOAD_H

// Names `release`; true (for use in a static initialiser).  At most
// CMUNL_MAX functions per module; a further one is ignored (and false).
enum { CMUNL_MAX = 8 };
bool Cmunl_AtUnload(void (*release)());

// Runs the named functions now: for a module's own detach call, which may
// come before the unload.  Each leaves nothing behind to release, so that
// running them again (at the unload) does nothing.
void Cmunl_Release();

// True on the thread that runs the release functions, while they run.
bool Cmunl_Releasing();

#endif
