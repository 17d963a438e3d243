/* An example host of qirovaae: loads the module from the server modules
 * directory (the configuration's, else the system's), makes (or takes) the
 * user dictionary of a directory, registers the words of a tab-separated list
 * (reading in half-width katakana, written form, part-of-speech number),
 * searches some readings back and lists the dictionary in reading order with
 * the names of the parts of speech.
 *
 *   qiro_example DIRECTORY WORDS.tsv      (--help: this usage, status 0)
 *
 * Each line of the list holds three fields separated by single tabs: the
 * reading, the written form (UTF-8) and a part-of-speech number 1-42. Lines
 * end in LF or CR LF; a UTF-8 byte-order mark before the first is left out.
 * Empty lines and lines starting with # (of any length) are left out; a line
 * that cannot be used is reported with its number and why. DIRECTORY/user.dic
 * is made when there is none; an existing one is used as it is, and must be a
 * plain file. A dictionary that cannot be made or opened ends the run with the
 * cause. Exit status: 0 when every line went in, 1 otherwise, 2 for a wrong
 * command line.
 */
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostglue.h"
#include "qirovaae.h"

typedef void* (*construct_fn)(void*, int);
typedef void (*destruct_fn)(void*);
typedef int (*cmn_fn)(void*, uint32_t, tagCMNPAC_AE*);
typedef int (*utl_fn)(void*, uint32_t, tagUTPAC_AE*);

static construct_fn construct;
static destruct_fn destruct;
static cmn_fn call_cmn;
static utl_fn call_utl;

/* The errno the last utility call left, 0 for none: the cause of a failed file call. */
static int utl_errno;

static int utl(void* dar, uint32_t command, tagUTPAC_AE* p) {
  errno = 0;
  const int r = call_utl(dar, command, p);
  utl_errno = errno;
  return r;
}

/* Decodes one UTF-8 character; returns its length, or 0 for bytes that are no
 * UTF-8 (a stray or missing continuation byte, an overlong form, a surrogate,
 * a value above U+10FFFF). The string's terminating zero ends any sequence. */
static int utf8_next(const unsigned char* s, uint32_t* cp) {
  static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  const int len = s[0] < 0x80 ? 1 : s[0] < 0xC2 ? 0 : s[0] < 0xE0 ? 2 : s[0] < 0xF0 ? 3 : s[0] < 0xF5 ? 4 : 0;
  if (len == 0) return 0;
  uint32_t c = len == 1 ? s[0] : s[0] & (0x7Fu >> len);
  for (int i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (s[i] & 0x3Fu);
  }
  if (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0;
  *cp = c;
  return len;
}

static int utf8_valid(const char* text) {
  uint32_t cp;
  int len;
  for (const unsigned char* s = (const unsigned char*)text; *s; s += len) {
    if ((len = utf8_next(s, &cp)) == 0) return 0;
  }
  return 1;
}

static void utf8_put(FILE* f, uint32_t cp) {
  if (cp < 0x80) fputc((int)cp, f);
  else if (cp < 0x800) fprintf(f, "%c%c", 0xC0 | (cp >> 6), 0x80 | (cp & 0x3F));
  else if (cp < 0x10000) fprintf(f, "%c%c%c", 0xE0 | (cp >> 12), 0x80 | ((cp >> 6) & 0x3F), 0x80 | (cp & 0x3F));
  else fprintf(f, "%c%c%c%c", 0xF0 | (cp >> 18), 0x80 | ((cp >> 12) & 0x3F), 0x80 | ((cp >> 6) & 0x3F), 0x80 | (cp & 0x3F));
}

/* What the engine takes: a reading of at most 32 key codes, a written form of
 * at most 64 UTF-16 units, a part of speech offered for registration. */
#define MAX_READING 32
#define MAX_WRITTEN 64
#define LAST_POS 42

/* A word of the list, ready for the engine. */
typedef struct {
  uint8_t key[MAX_READING + 1];
  uint16_t hyoki[MAX_WRITTEN + 1];
  uint32_t pos;
} word_t;

/* A reading (valid UTF-8) in half-width katakana or ASCII to key codes; null,
 * or why it cannot be. */
static const char* to_key(const char* text, uint8_t* out) {
  size_t n = 0;
  uint32_t cp;
  int len;
  for (const unsigned char* s = (const unsigned char*)text; *s; s += len) {
    len = utf8_next(s, &cp);
    if (n == MAX_READING) return "reading longer than 32 characters";
    if (cp >= 0xFF61 && cp <= 0xFF9F) out[n++] = (uint8_t)(0xA1 + (cp - 0xFF61));
    else if (cp >= 0x21 && cp < 0x7F) out[n++] = (uint8_t)cp;
    else return "reading holds a character that is neither half-width katakana nor ASCII";
  }
  out[n] = 0;
  return NULL;
}

/* A written form (valid UTF-8) to UTF-16; null, or why it cannot be. */
static const char* to_utf16(const char* text, uint16_t* out) {
  size_t n = 0;
  uint32_t cp;
  int len;
  for (const unsigned char* s = (const unsigned char*)text; *s; s += len) {
    len = utf8_next(s, &cp);
    if (n + (cp >= 0x10000 ? 2 : 1) > MAX_WRITTEN) return "written form longer than 64 UTF-16 units";
    if (cp >= 0x10000) {
      out[n++] = (uint16_t)(0xD800 + ((cp - 0x10000) >> 10));
      out[n++] = (uint16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[n++] = (uint16_t)cp;
    }
  }
  out[n] = 0;
  return NULL;
}

/* Reads one line into buf without its end (LF, or CR LF), and on the first
 * line without a UTF-8 byte-order mark before it. Returns its length; -1 at
 * the end of the list; -2 for a line that does not fit, read to its end with
 * its first size - 1 bytes in buf, so that the next line keeps its number. */
static long read_line(FILE* f, char* buf, size_t size, int first) {
  size_t n = 0;
  int c, over = 0, cr = 0; /* cr: a CR that found no room, the line's end if LF follows */
  while ((c = getc(f)) != EOF && c != '\n') {
    if (cr) over = 1;
    cr = 0;
    if (n + 1 < size) buf[n++] = (char)c;
    else if (c == '\r') cr = 1;
    else over = 1;
    if (first && n == 3) {
      if (memcmp(buf, "\xEF\xBB\xBF", 3) == 0) n = 0;
      first = 0;
    }
  }
  if (c == EOF && n == 0 && !over) return -1;
  buf[n] = 0;
  if (over) return -2;
  if (n > 0 && buf[n - 1] == '\r') buf[--n] = 0;
  return (long)n;
}

/* Says on stderr why a line of the list is skipped; answers 0. */
static int skip(int lineNo, const char* why, ...) {
  va_list args;
  va_start(args, why);
  fprintf(stderr, "line %d: skipped: ", lineNo);
  vfprintf(stderr, why, args);
  fputc('\n', stderr);
  va_end(args);
  return 0;
}

/* Parses one line of the list (length bytes): reading, written form and part
 * of speech, separated by single tabs. Answers 1, or says why the line is
 * skipped and answers 0. */
static int parse_line(char* line, size_t length, int lineNo, word_t* w) {
  if (strlen(line) != length) return skip(lineNo, "the line holds a zero byte");
  char* field[3] = {line, NULL, NULL};
  int count = 1;
  for (char* tab = strchr(line, '\t'); tab != NULL; tab = strchr(tab + 1, '\t')) {
    *tab = 0;
    if (count < 3) field[count] = tab + 1;
    ++count;
  }
  if (count != 3) return skip(lineNo, "expected 3 tab-separated fields, found %d", count);
  const char* const name[3] = {"reading", "written form", "part of speech"};
  for (int i = 0; i < 3; ++i) {
    if (*field[i] == 0) return skip(lineNo, "empty %s", name[i]);
    if (!utf8_valid(field[i])) return skip(lineNo, "%s is not valid UTF-8", name[i]);
  }
  const char* why = to_key(field[0], w->key);
  if (why == NULL) why = to_utf16(field[1], w->hyoki);
  if (why != NULL) return skip(lineNo, "%s", why);
  const char* digits = field[2];
  if (strspn(digits, "0123456789") != strlen(digits))
    return skip(lineNo, "part of speech %s is not a decimal number", digits);
  /* Digits only; a value past the last number stays past it. */
  uint32_t pos = 0;
  for (const char* d = digits; *d && pos <= LAST_POS; ++d) pos = pos * 10 + (uint32_t)(*d - '0');
  if (pos < 1 || pos > LAST_POS) return skip(lineNo, "part of speech %s is not one of 1-%d", digits, LAST_POS);
  w->pos = pos;
  return 1;
}

static void print_key(const uint8_t* key) {
  for (; *key; ++key) utf8_put(stdout, *key >= 0xA1 && *key <= 0xDF ? 0xFF61u + (*key - 0xA1u) : *key);
}

static void print_utf16(const uint16_t* w) {
  for (; *w; ++w) {
    uint32_t cp = *w;
    if (cp >= 0xD800 && cp < 0xDC00 && w[1] >= 0xDC00 && w[1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[1] - 0xDC00);
      ++w;
    }
    utf8_put(stdout, cp);
  }
}

static void print_pos(uint32_t number) {
  const char* name = example_pos_name(number);
  printf("\t%u", (unsigned)number);
  if (name != NULL) printf(" %s", name);
}

/* The name of the journal an earlier release kept beside a dictionary, the
 * dictionary's name plus "-journal", into journal; 0 when it does not fit. */
static int journal_name(const char* path, char* journal, size_t size) {
  return snprintf(journal, size, "%s-journal", path) < (int)size;
}

/* Whether a refused open is such a journal's doing: one that release could
 * have left is there (a plain file with one name, the dictionary owner's or
 * root's, that no one else may write), and this process cannot read it (the
 * engine waits for an opener who may put it back). */
static int journal_unreadable(const char* path, const char* journal) {
  struct stat st, dic;
  if (lstat(journal, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || (st.st_mode & 022) != 0 ||
      stat(path, &dic) != 0 || (st.st_uid != dic.st_uid && st.st_uid != 0))
    return 0;
  FILE* f = fopen(journal, "rb");
  if (f == NULL) return 1;
  char head[64];
  const int failed = fread(head, 1, sizeof head, f) < sizeof head && ferror(f);
  fclose(f);
  return failed;
}

static uint32_t open_dic(void* dar, const char* path, uint32_t mode) {
  tagDICSET ds = {0, QRAE_NO_SET, (char*)path, NULL};
  tagUTPAC_AE p;
  memset(&p, 0, sizeof p);
  p.dicSet = &ds;
  p.kind = 15;
  p.mode = mode;
  if (!utl(dar, QRAE_UTL_OPEN, &p)) {
    const char* cause = example_failure_text(p.error, utl_errno);
    char journal[1040];
    if (journal_name(path, journal, sizeof journal) && journal_unreadable(path, journal))
      fprintf(stderr, "cannot open %s: its journal %s: %s\n", path, journal, cause);
    else
      fprintf(stderr, "cannot open %s: %s\n", path, cause);
    return 0;
  }
  return ds.handle;
}

static void close_dic(void* dar, uint32_t handle) {
  tagDICSET ds = {handle, QRAE_NO_SET, NULL, NULL};
  tagUTPAC_AE p;
  memset(&p, 0, sizeof p);
  p.dicSet = &ds;
  call_utl(dar, QRAE_UTL_CLOSE, &p);
}

/* Walks the readings from first to last and prints every word; returns the
 * count, or -1 when a step fails. */
static int walk(void* dar, uint32_t handle, const uint8_t* first, const uint8_t* last, const char* indent) {
  uint8_t start[40], end[40], current[40];
  uint8_t mask[42];
  tagSEARCH range = {start, end, current};
  tagDICSET ds = {handle, QRAE_NO_SET, NULL, NULL};
  uint32_t mode = 0;
  int count = 0;
  strcpy((char*)start, (const char*)first);
  strcpy((char*)end, (const char*)last);
  memset(current, 0, sizeof current);
  memset(mask, 1, sizeof mask);
  for (;;) {
    uint8_t yomi[40] = {0};
    uint16_t hyoki[70] = {0};
    tagTANGO t = {yomi, hyoki, 0, 0};
    tagUTPAC_AE p;
    memset(&p, 0, sizeof p);
    p.dicSet = &ds;
    p.tango = &t;
    p.buf80 = &range;
    p.buf84 = mask;
    p.kind = 7;
    p.mode = mode;
    if (!utl(dar, QRAE_UTL_SEARCH, &p)) {
      fprintf(stderr, "search failed: %s\n", example_failure_text(p.error, utl_errno));
      return -1;
    }
    if (p.result == 0) {
      printf("%s", indent);
      print_key(yomi);
      printf("\t");
      print_utf16(hyoki);
      print_pos(t.hinsiNo);
      printf("\n");
      ++count;
      mode = 2;
    } else if (p.result == 2 || p.result == 3) {
      mode = 1;
    } else {
      return count;
    }
  }
}

/* Whether the list reads (a directory opens, yet does not): its first byte is
 * read and put back; errno says why not. */
static int readable(FILE* list) {
  const int c = getc(list);
  if (c == EOF) return !ferror(list);
  ungetc(c, list);
  return 1;
}

/* What a name holds when that is something other than a plain file ("a
 * symbolic link", "a directory", ...); null for a plain file or no file. */
static const char* not_plain(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0 || S_ISREG(st.st_mode)) return NULL;
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

/* Makes (or takes) the user dictionary in dir, registers the list's words
 * and lists them back; answers the exit status. Stops at the first call that
 * leaves no dictionary to go on with. */
static int use_dictionary(void* dar, const char* dir, FILE* list, const char* listPath) {
  tagCMNPAC_AE cp;
  memset(&cp, 0, sizeof cp);
  if (!call_cmn(dar, QRAE_CMN_INIT, &cp)) {
    fprintf(stderr, "cannot start the engine: %s\n", example_failure_text(cp.error, 0));
    return 1;
  }

  /* The user dictionary: made when there is none; an existing one is used as
   * it is, and must be a plain file (the engine follows a symbolic link only
   * to a system dictionary). */
  char path[1024];
  if (snprintf(path, sizeof path, "%s/user.dic", dir) >= (int)sizeof path) {
    fprintf(stderr, "%s: directory name too long\n", dir);
    return 1;
  }
  const char* kind = not_plain(path);
  if (kind != NULL) {
    fprintf(stderr, "cannot open the existing %s: it is %s; a user dictionary must be a plain file%s\n", path, kind,
            strcmp(kind, "a symbolic link") == 0 ? " (only system dictionaries may be symbolic links)" : "");
    return 1;
  }
  char title[] = "example words";
  tagDICSET ds = {0, QRAE_NO_SET, path, NULL};
  tagUTPAC_AE up;
  memset(&up, 0, sizeof up);
  up.dicSet = &ds;
  up.flag20 = 1;
  up.buf80 = title;
  if (utl(dar, QRAE_UTL_MAKEFWDMATCH, &up)) {
    printf("made %s\n", path);
  } else if (example_error_says_exists(up.error)) {
    printf("using the existing %s\n", path);
  } else {
    fprintf(stderr, "cannot make %s: %s\n", path, example_failure_text(up.error, utl_errno));
    return 1;
  }

  /* Registration: every line of the list goes in, or says why it does not. */
  uint32_t w = open_dic(dar, path, QRAE_MODE_READWRITE);
  if (w == 0) return 1;
  char line[1024];
  uint8_t keys[64][MAX_READING + 1];
  int nkeys = 0, added = 0, refused = 0, lineNo = 0;
  int failed = 0; /* a failed read of the list or search */
  long length;
  while ((length = read_line(list, line, sizeof line, lineNo == 0)) != -1) {
    ++lineNo;
    if (length == 0 || line[0] == '#') continue; /* a comment however long */
    if (length == -2) {
      skip(lineNo, "longer than %d bytes", (int)sizeof line - 1);
      ++refused;
      continue;
    }
    word_t word;
    if (!parse_line(line, (size_t)length, lineNo, &word)) {
      ++refused;
      continue;
    }
    tagTANGO t = {word.key, word.hyoki, word.pos, 1};
    tagDICSET wd = {w, QRAE_NO_SET, NULL, NULL};
    tagUTPAC_AE p;
    memset(&p, 0, sizeof p);
    p.dicSet = &wd;
    p.tango = &t;
    if (utl(dar, QRAE_UTL_APPEND, &p)) {
      ++added;
      if (nkeys < 64) memcpy(keys[nkeys++], word.key, sizeof word.key);
    } else {
      /* A file call that failed failed on the dictionary, the one file the
       * engine writes while it registers: it is named. */
      const char* cause = example_failure_text(p.error, utl_errno);
      if (example_file_call_failed(p.error, utl_errno))
        fprintf(stderr, "line %d: not registered: %s: %s\n", lineNo, path, cause);
      else
        fprintf(stderr, "line %d: not registered: %s\n", lineNo, cause);
      ++refused;
    }
  }
  if (ferror(list)) {
    perror(listPath);
    failed = 1;
  }
  close_dic(dar, w);
  printf("registered %d words\n", added);
  if (refused > 0) printf("lines not registered: %d\n", refused);

  /* Searching some readings back, then the whole dictionary in reading order. */
  uint32_t r = open_dic(dar, path, QRAE_MODE_READ);
  if (r == 0) return 1;
  for (int i = 0; i < nkeys; i += (nkeys > 3 ? nkeys / 3 : 1)) {
    printf("search ");
    print_key(keys[i]);
    printf(":\n");
    if (walk(dar, r, keys[i], keys[i], "  ") < 0) failed = 1;
  }
  uint8_t first[2] = {0x21, 0}, last[33];
  memset(last, 0xFE, 32);
  last[32] = 0;
  printf("all words in reading order:\n");
  int total = walk(dar, r, first, last, "  ");
  close_dic(dar, r);
  if (total >= 0) printf("%d words listed\n", total);
  /* 0 only when every line of the list went in and the dictionary could be searched. */
  return refused == 0 && !failed && total >= 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    printf("usage: %s DIRECTORY WORDS.tsv\n", argv[0]);
    return 0;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: %s DIRECTORY WORDS.tsv\n", argv[0]);
    return 2;
  }
  const char* dir = argv[1];
  const char* listPath = argv[2];
  /* The list and the directory first: without them there is nothing to do. */
  FILE* list = fopen(listPath, "r");
  if (list == NULL || !readable(list)) {
    perror(listPath);
    if (list != NULL) fclose(list);
    return 1;
  }
  struct stat st;
  const int noDir = stat(dir, &st) != 0;
  if (noDir || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "%s: %s\n", dir, noDir ? strerror(errno) : "not a directory");
    fclose(list);
    return 1;
  }

  setvbuf(stdout, NULL, _IOLBF, 0); /* lines in order with the messages on stderr */
  example_host_start();
  const char* modulePath = example_host_module_path();
  printf("module %s\n", modulePath);
  void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    fclose(list);
    return 1;
  }
  example_host_hand_table(module);
  construct = (construct_fn)dlsym(module, "QRAE_Construct");
  destruct = (destruct_fn)dlsym(module, "QRAE_Destruct");
  call_cmn = (cmn_fn)dlsym(module, "QRAE_CallDarCmn");
  call_utl = (utl_fn)dlsym(module, "QRAE_CallDarUtl");
  int status = 1;
  if (!construct || !destruct || !call_cmn || !call_utl) {
    fprintf(stderr, "%s lacks the QRAE_ calls\n", modulePath);
  } else {
    /* Whatever the run ends with, the object goes and the module is unloaded,
     * as a host does before it exits. */
    void* nsio = example_host_new_nsio(dir);
    void* dar = construct(nsio, 0);
    if (dar == NULL) {
      fprintf(stderr, "%s: out of memory\n", modulePath);
    } else {
      status = use_dictionary(dar, dir, list, listPath);
      destruct(dar);
    }
    example_host_free_nsio(nsio);
  }
  dlclose(module);
  fclose(list);
  return status;
}
