/* What an input-method host does once at its start, callable from C: read
 * the configuration, set up the code conversions and the shared function
 * table, find the module where the system's directories say, and make a file
 * I/O manager for local files. Also the texts the example prints: the names
 * of the parts of speech offered for registration and what an error number
 * means. */
#ifndef QIRO_EXAMPLE_HOSTGLUE_H
#define QIRO_EXAMPLE_HOSTGLUE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the configuration was read (the host goes on with defaults otherwise). */
int example_host_start(void);
/* The path of qirovaae.so: the server modules directory of the configuration
 * (section ModulePath, key ServerModules), else the system's default. */
const char* example_host_module_path(void);
/* Hands the host's shared function table to a loaded module (its HB_SetTable). */
int example_host_hand_table(void* module);
/* A file I/O manager for local files; free it with example_host_free_nsio. */
void* example_host_new_nsio(const char* systemDictionaryDir);
void example_host_free_nsio(void* nsio);

/* The UTF-8 name of a part-of-speech number offered for registration (1-42),
 * or null for any other number. */
const char* example_pos_name(unsigned number);
/* Why a call failed, from the engine's error number and the errno the call
 * left (0 for none). A failed file call (engine error 0 or 3, or a full disk)
 * is told by its errno when it left one ("permission denied", "read-only file
 * system", "in use by another process", "disk full", "is a directory", "a
 * symbolic link", "input/output error", ...: the system's text, its first
 * letter small, for the rest); anything else is the engine's text with its
 * number, "word already registered (error 9)". The text stays valid until
 * the next call. */
const char* example_failure_text(unsigned error, int sysError);
/* Whether a failed call failed in a file call of the engine's (or for a full
 * disk), whose file the host then names. */
int example_file_call_failed(unsigned error, int sysError);
/* Whether the engine's error number of a failed make says the file exists. */
int example_error_says_exists(unsigned error);

#ifdef __cplusplus
}
#endif

#endif
