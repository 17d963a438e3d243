/* What an input-method host does once at its start, callable from C: read
 * the configuration, set up the code conversions and the shared function
 * table, and make a file I/O manager for local files. */
#ifndef QIRO_EXAMPLE_HOSTGLUE_H
#define QIRO_EXAMPLE_HOSTGLUE_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the configuration was read (the host goes on with defaults otherwise). */
int example_host_start(void);
/* Hands the host's shared function table to a loaded module (its HB_SetTable). */
int example_host_hand_table(void* module);
/* A file I/O manager for local files; free it with example_host_free_nsio. */
void* example_host_new_nsio(const char* systemDictionaryDir);
void example_host_free_nsio(void* nsio);

#ifdef __cplusplus
}
#endif

#endif
