// Configuration reader.
//
// A parsed configuration is a CMCNF_CONF: the head of a singly linked list of
// sections, each with a singly linked list of key records.  New records go to
// the head of their list, so the last definition of a key wins.  Nothing is
// trimmed: blanks around "=" belong to the key and the value.
//
// Two ways to hold a configuration, both served by the same code:
//  - the caller owns a CMCNF_CONF object and passes its address:
//        CMCNF_CONF conf{};  Cmcnf_Init(&conf, 1);
//  - the caller (migration tool, clman_Conf) holds a pointer, null
//    while nothing is read; Cmcnf_Init(CMCNF_CONF**) allocates the object on
//    first use and re-reads into the same object afterwards:
//        CMCNF_CONF* conf = nullptr;  Cmcnf_Init(&conf, 1);
//
// The look-ups forward to the host's reader through the shared function
// table (cmsht.h) when this module has been handed a table.
// Strings handed out by Cmcnf_GetString belong to the configuration and die
// with the next Cmcnf_Init.
#ifndef QIRO_CMCNF_H
#define QIRO_CMCNF_H

struct CMCNF_KEY {
  CMCNF_KEY* next;
  char* key;    // heap copy
  char* value;  // heap copy ("" when the line has no "=")
};

struct CMCNF_SECT {
  CMCNF_SECT* next;
  char* name;       // heap copy
  CMCNF_KEY* keys;  // most recent definition first
};

struct CMCNF_CONF {
  CMCNF_SECT* head;  // most recently created section first
};

// Default configuration directory when QIROCONFDIR is unset or empty.
#define CMCNF_DEFAULT_DIR "/usr/lib/iiim/le/qirova/etc"
#define CMCNF_SERVER_FILE "qirovaserver.cf"
#define CMCNF_CLIENT_FILE "qirovaclient.cf"
#define CMCNF_USER_FILE ".qirovaclient.cf"

// Frees what `conf` holds, then reads the server file
// (server != 0) or the client file and the per-user file (server == 0).
// Returns 0, or -1 when memory runs out (what was read so far stays).
int Cmcnf_Init(CMCNF_CONF* conf, int server);
// The same on a caller-held pointer; allocates the object when
// *confp is null (the object is then kept and re-used by later calls).
// -1 (and *confp null) when even the object cannot be allocated.
int Cmcnf_Init(CMCNF_CONF** confp, int server);

extern "C" {

// Look-ups: 0 when found with a non-empty value (then *out is the stored
// text), 1 otherwise (then *out is `deflt`).  A null `conf` finds nothing.
// Slots 16, 17, 18 of the shared function table.
int Cmcnf_GetString(CMCNF_CONF* conf, const char* section, const char* key,
                    const char* deflt, const char** out);
// strtol base 0 (0x.. hexadecimal, 0.. octal, trailing text ignored).
int Cmcnf_GetLong(CMCNF_CONF* conf, const char* section, const char* key,
                  long deflt, long* out);
// strtoul base 0.
int Cmcnf_GetULong(CMCNF_CONF* conf, const char* section, const char* key,
                   unsigned long deflt, unsigned long* out);

// Item lists: items separated by ",".
// A heap copy (malloc) of the item at `s`; *next (when given) = the position
// after the "," or the terminating NUL.  Null when memory runs out.
char* Cmcnf_GetItem(const char* s, const char** next);
long Cmcnf_GetLongItem(const char* s, const char** next);     // strtol base 0
double Cmcnf_GetFloatItem(const char* s, const char** next);  // strtod
// Position after the next "," or at the terminating NUL; an empty item
// (s at ",") is skipped by one character.
const char* Cmcnf_SkipItem(const char* s);

// Helpers of the reader, visible for tests.
// Parses one file into `conf` (sections merge, new keys go first).  Only a
// regular file is read; a file that cannot be opened, examined or read is
// skipped with result 0.  -1 only when memory runs out.
int CmcnfS_ReadConf(CMCNF_CONF* conf, const char* path);
// Per-user file path: HOME (set, non-empty) or the home directory of the
// password entry (LOGNAME, else USER, when its uid is getuid(); else that of
// getuid()) + "/.qirovaclient.cf".  Heap string (malloc), or null when there
// is no home directory or memory runs out.
char* CmcnfS_GetHomeFilePath(void);
// Frees every section and key record of `conf` and empties it.
void CmcnfS_FreeConf(CMCNF_CONF* conf);

}  // extern "C"

// strndup is the C library's own (glibc has it): not redefined here.

#endif
