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
/* What an error number of a failed call means. */
const char* example_error_text(unsigned error);

#ifdef __cplusplus
}
#endif

#endif
