/* An example host of qirovaae: loads the module from the server modules
 * directory (the configuration's, else the system's), makes a user dictionary
 * in a directory, registers the words of a tab-separated list (reading in
 * half-width katakana, written form, part-of-speech number), searches some
 * readings back and lists the dictionary in reading order with the names of
 * the parts of speech.
 *
 *   qiro_example DIRECTORY WORDS.tsv
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

/* Decodes one UTF-8 character; returns its length (0 at the end or on a bad byte). */
static int utf8_next(const unsigned char* s, uint32_t* cp) {
  if (s[0] == 0) return 0;
  if (s[0] < 0x80) { *cp = s[0]; return 1; }
  if ((s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80) { *cp = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu); return 2; }
  if ((s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
    *cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    return 3;
  }
  if ((s[0] & 0xF8) == 0xF0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80 && (s[3] & 0xC0) == 0x80) {
    *cp = ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
    return 4;
  }
  return 0;
}

static void utf8_put(FILE* f, uint32_t cp) {
  if (cp < 0x80) fputc((int)cp, f);
  else if (cp < 0x800) fprintf(f, "%c%c", 0xC0 | (cp >> 6), 0x80 | (cp & 0x3F));
  else if (cp < 0x10000) fprintf(f, "%c%c%c", 0xE0 | (cp >> 12), 0x80 | ((cp >> 6) & 0x3F), 0x80 | (cp & 0x3F));
  else fprintf(f, "%c%c%c%c", 0xF0 | (cp >> 18), 0x80 | ((cp >> 12) & 0x3F), 0x80 | ((cp >> 6) & 0x3F), 0x80 | (cp & 0x3F));
}

/* A reading in half-width katakana (or ASCII) to dictionary key codes. */
static int to_key(const char* text, uint8_t* out, size_t room) {
  size_t n = 0;
  const unsigned char* s = (const unsigned char*)text;
  uint32_t cp;
  int len;
  while ((len = utf8_next(s, &cp)) > 0) {
    if (n + 1 >= room) return 0;
    if (cp >= 0xFF61 && cp <= 0xFF9F) out[n++] = (uint8_t)(0xA1 + (cp - 0xFF61));
    else if (cp >= 0x21 && cp < 0x7F) out[n++] = (uint8_t)cp;
    else return 0;
    s += len;
  }
  out[n] = 0;
  return n > 0;
}

static int to_utf16(const char* text, uint16_t* out, size_t room) {
  size_t n = 0;
  const unsigned char* s = (const unsigned char*)text;
  uint32_t cp;
  int len;
  while ((len = utf8_next(s, &cp)) > 0) {
    if (n + 2 >= room) return 0;
    if (cp >= 0x10000) {
      out[n++] = (uint16_t)(0xD800 + ((cp - 0x10000) >> 10));
      out[n++] = (uint16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[n++] = (uint16_t)cp;
    }
    s += len;
  }
  out[n] = 0;
  return n > 0;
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

static uint32_t open_dic(void* dar, const char* path, uint32_t mode) {
  tagDICSET ds = {0, QRAE_NO_SET, (char*)path, NULL};
  tagUTPAC_AE p;
  memset(&p, 0, sizeof p);
  p.dicSet = &ds;
  p.kind = 15;
  p.mode = mode;
  if (!call_utl(dar, QRAE_UTL_OPEN, &p)) {
    fprintf(stderr, "cannot open %s: %s (error %u)\n", path, example_error_text(p.error), (unsigned)p.error);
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

/* Walks the readings from first to last and prints every word; returns the count. */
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
    if (!call_utl(dar, QRAE_UTL_SEARCH, &p)) {
      fprintf(stderr, "search failed: %s (error %u)\n", example_error_text(p.error), (unsigned)p.error);
      return count;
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

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DIRECTORY WORDS.tsv\n", argv[0]);
    return 2;
  }
  const char* dir = argv[1];
  const char* listPath = argv[2];

  setvbuf(stdout, NULL, _IOLBF, 0); /* lines in order with the messages on stderr */
  example_host_start();
  const char* modulePath = example_host_module_path();
  printf("module %s\n", modulePath);
  void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  example_host_hand_table(module);
  construct = (construct_fn)dlsym(module, "QRAE_Construct");
  destruct = (destruct_fn)dlsym(module, "QRAE_Destruct");
  call_cmn = (cmn_fn)dlsym(module, "QRAE_CallDarCmn");
  call_utl = (utl_fn)dlsym(module, "QRAE_CallDarUtl");
  if (!construct || !destruct || !call_cmn || !call_utl) {
    fprintf(stderr, "%s lacks the QRAE_ calls\n", modulePath);
    return 1;
  }

  void* nsio = example_host_new_nsio(dir);
  void* dar = construct(nsio, 0);
  tagCMNPAC_AE cp;
  memset(&cp, 0, sizeof cp);
  call_cmn(dar, QRAE_CMN_INIT, &cp);

  /* A new user dictionary (an existing one is used as it is). */
  char path[1024];
  snprintf(path, sizeof path, "%s/user.dic", dir);
  char title[] = "example words";
  tagDICSET ds = {0, QRAE_NO_SET, path, NULL};
  tagUTPAC_AE up;
  memset(&up, 0, sizeof up);
  up.dicSet = &ds;
  up.flag20 = 1;
  up.buf80 = title;
  if (call_utl(dar, QRAE_UTL_MAKEFWDMATCH, &up)) printf("made %s\n", path);
  else printf("using %s (not made: %s, error %u)\n", path, example_error_text(up.error), (unsigned)up.error);

  /* Registration. */
  FILE* list = fopen(listPath, "r");
  if (list == NULL) {
    perror(listPath);
    return 1;
  }
  uint32_t w = open_dic(dar, path, QRAE_MODE_READWRITE);
  if (w == 0) return 1;
  char line[1024];
  uint8_t keys[64][40];
  int nkeys = 0, added = 0, lineNo = 0;
  while (fgets(line, sizeof line, list)) {
    ++lineNo;
    line[strcspn(line, "\r\n")] = 0;
    if (line[0] == '#' || line[0] == 0) continue;
    char* reading = strtok(line, "\t");
    char* written = strtok(NULL, "\t");
    char* pos = strtok(NULL, "\t");
    uint8_t key[40];
    uint16_t hyoki[70];
    if (!reading || !written || !to_key(reading, key, sizeof key) || !to_utf16(written, hyoki, 70)) {
      fprintf(stderr, "line %d: skipped\n", lineNo);
      continue;
    }
    const uint32_t posNo = pos ? (uint32_t)strtoul(pos, NULL, 10) : 1u;
    tagTANGO t = {key, hyoki, posNo, 1};
    tagDICSET wd = {w, QRAE_NO_SET, NULL, NULL};
    tagUTPAC_AE p;
    memset(&p, 0, sizeof p);
    p.dicSet = &wd;
    p.tango = &t;
    if (call_utl(dar, QRAE_UTL_APPEND, &p)) {
      ++added;
      if (nkeys < 64) memcpy(keys[nkeys++], key, sizeof key);
    } else {
      /* The engine answers a part of speech it does not know as a bad argument. */
      if (p.error == example_error_bad_argument && example_pos_name(posNo) == NULL)
        fprintf(stderr, "line %d: not registered: unknown part of speech %u\n", lineNo, (unsigned)posNo);
      else
        fprintf(stderr, "line %d: not registered: %s (error %u)\n", lineNo, example_error_text(p.error),
                (unsigned)p.error);
    }
  }
  fclose(list);
  close_dic(dar, w);
  printf("registered %d words\n", added);

  /* Searching some readings back, then the whole dictionary in reading order. */
  uint32_t r = open_dic(dar, path, QRAE_MODE_READ);
  if (r == 0) return 1;
  for (int i = 0; i < nkeys; i += (nkeys > 3 ? nkeys / 3 : 1)) {
    printf("search ");
    print_key(keys[i]);
    printf(":\n");
    walk(dar, r, keys[i], keys[i], "  ");
  }
  uint8_t first[2] = {0x21, 0}, last[33];
  memset(last, 0xFE, 32);
  last[32] = 0;
  printf("all words in reading order:\n");
  int total = walk(dar, r, first, last, "  ");
  close_dic(dar, r);
  printf("%d words listed\n", total);

  destruct(dar);
  example_host_free_nsio(nsio);
  dlclose(module);
  return total > 0 ? 0 : 1;
}
