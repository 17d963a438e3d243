/*
 * Keeps a section/key/value settings file as a linked list of its lines, so that comments, blank
 * lines and spacing outlive an edit. Read splits the file, turns each line into UTF-8 and has
 * Classify set its kind and the offsets of its section, key and value. Find, Append and Remove
 * share FindSectionAndKey, whose result also says where a new line belongs, and Write puts the
 * list out again. These four need at least one line, from Read or SeedEmptyLine, and return
 * PSI_EMPTY otherwise.
 */
#include "parseinfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cvcnv.h"

using namespace QIROVA_CVCMN;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsBlankOrLf(char c) { return c == ' ' || c == '\t' || c == '\n'; }

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

}  // namespace

CParseInfoFile::~CParseInfoFile() { DeletePSIList(); }

// Text comes from malloc and the node from new, so each goes back its own way. first ends as null,
// which leaves the object ready for another Read.
void CParseInfoFile::DeletePSIList() {
  while (first) {
    PSILINE_STRUCT* n = first->next;
    free(first->text);
    delete first;
    first = n;
  }
}

bool CParseInfoFile::IsCommentOrEmptyLine(const char* line, char comment) {
  const char* p = SkipBlanks(line);
  return *p == '\0' || *p == comment || *p == '\n';
}

// The name must hold more than blanks and "]": for "[]" and "[ ]" the stripping runs back to the
// "[" and the last test fails, while "[a]" stops behind the a.
bool CParseInfoFile::IsSectionLine(const char* line) {
  const char* open = SkipBlanks(line);
  if (*open != '[') return false;
  const char* end = line + strlen(line);
  const char* p = end;
  while (p > line && IsBlankOrLf(p[-1])) --p;
  if (p == line || p[-1] != ']') return false;
  while (p > line && (IsBlankOrLf(p[-1]) || p[-1] == ']')) --p;
  return p - 1 > open;
}

// A key needs at least one character before the "=", but the value may be empty: "a=" is a key
// line, "=a" is not.
bool CParseInfoFile::IsKeyLine(const char* line) {
  const char* p = SkipBlanks(line);
  if (*p == '\0' || *p == '=' || *p == '\n') return false;
  return strchr(line, '=') != nullptr;
}

// Needs a line that IsSectionLine accepted, since the last non-blank character is taken to be the
// "]". Both offsets are inclusive: "[ abc ]" gives sectionStart 2 and sectionEnd 4, a length of 4
// - 2 + 1 = 3.
void CParseInfoFile::SetSectionPos(PSILINE_STRUCT* l) {
  const char* t = l->text;
  const char* open = SkipBlanks(t);
  const char* start = SkipBlanks(open + 1);
  const char* close = t + strlen(t);
  while (close > t && IsBlankOrLf(close[-1])) --close;
  --close;  // the final "]"
  const char* last = close;
  while (last > start && IsBlankOrLf(last[-1])) --last;
  l->sectionStart = static_cast<int>(start - t);
  l->sectionEnd = static_cast<int>(last - t) - 1;
}

// Splits at the first "=", so a value may hold more of them. For "key = val" the key is 0 to 2 and
// the value 6 to 8, both ends inclusive.
void CParseInfoFile::SetKeyAndKeyvaluePos(PSILINE_STRUCT* l) {
  const char* t = l->text;
  const char* eq = strchr(t, '=');
  const char* ks = SkipBlanks(t);
  const char* ke = eq;
  while (ke > ks && IsBlank(ke[-1])) --ke;
  l->keyStart = static_cast<int>(ks - t);
  l->keyEnd = static_cast<int>(ke - t) - 1;
  const char* vs = eq + 1;
  while (IsBlankOrLf(*vs)) ++vs;
  const char* ve = t + strlen(t);
  while (ve > vs && IsBlankOrLf(ve[-1])) --ve;
  if (ve > vs) {
    l->hasValue = 1;
    l->valueStart = static_cast<int>(vs - t);
    l->valueEnd = static_cast<int>(ve - t) - 1;
  } else {
    l->hasValue = 0;
    // With no value both offsets point just behind the "=", where Append puts the new value when
    // it replaces an empty one.
    l->valueStart = l->valueEnd = static_cast<int>(eq + 1 - t);
  }
}

// The order of the tests decides: ";a=b" is a comment and "[a=b]" a section, though both contain
// "=". Offsets are set only for the kind they belong to, so check kind before using them.
PSIERR CParseInfoFile::Classify(PSILINE_STRUCT* l) {
  if (IsCommentOrEmptyLine(l->text, ';')) {
    l->kind = PSI_COMMENT;
  } else if (IsSectionLine(l->text)) {
    l->kind = PSI_SECTION;
    SetSectionPos(l);
  } else if (IsKeyLine(l->text)) {
    l->kind = PSI_KEY;
    SetKeyAndKeyvaluePos(l);
  } else {
    return PSI_BADLINE;
  }
  return PSI_OK;
}

// The caller owns the line until it is linked into the list.
PSILINE_STRUCT* CParseInfoFile::NewLine(const char* text, size_t len) {
  PSILINE_STRUCT* l = new (std::nothrow) PSILINE_STRUCT;
  if (!l) return nullptr;
  l->text = static_cast<char*>(malloc(len + 1));
  if (!l->text) {
    delete l;
    return nullptr;
  }
  memcpy(l->text, text, len);
  l->text[len] = '\0';
  return l;
}

// Equal codes give PSI_BADCODE, so callers handle text that is already in the wanted code
// themselves. On success the caller frees result; on failure it is null.
PSIERR CParseInfoFile::ConvertStringEncoding(PSICODE from, const char* source, PSICODE to,
                                             char*& result) {
  result = nullptr;
  if (!source) return PSI_NULLARG;
  int ok;
  if (from == PSICODE_UTF8 && to == PSICODE_EUC) {
    ok = Cvcnv_Utf8ToEuc(source, &result, nullptr, nullptr);
  } else if (from == PSICODE_EUC && to == PSICODE_UTF8) {
    ok = Cvcnv_EucToUtf8(source, &result, nullptr, nullptr);
  } else {
    return PSI_BADCODE;
  }
  if (!ok || !result) {
    free(result);
    result = nullptr;
    return PSI_CONVERT;
  }
  return PSI_OK;
}

PSIERR CParseInfoFile::ToUtf8(const char* text, PSICODE code, char*& result) {
  if (code == PSICODE_UTF8) {
    result = strdup(text);
    return result ? PSI_OK : PSI_NOMEMORY;
  }
  return ConvertStringEncoding(code, text, PSICODE_UTF8, result);
}

// The line keeps its default kind PSI_COMMENT, so it matches no section or key, and it has no
// characters to add to a written file.
PSIERR CParseInfoFile::SeedEmptyLine() {
  PSILINE_STRUCT* l = NewLine("", 0);
  if (!l) return PSI_NOMEMORY;
  l->next = first;
  first = l;
  return PSI_OK;
}

// Given a path, drops the old lines before the open, so any failure leaves the object empty and a
// caller never sees half a file.
PSIERR CParseInfoFile::Read(const char* path, PSICODE code, const UsersTree* tree) {
  if (!path) return PSI_NULLARG;
  DeletePSIList();
  // Users' files are opened as OpenUsersFile opens them, judged on that
  // descriptor, and read whole, never beyond the largest settings file.
  USERFILE why;
  uint64_t judged = 0;
  int fd = tree ? OpenUsersFile(path, *tree, kLargestSettingsFile, why, &judged)
                : OpenUsersFile(path, -1, kLargestSettingsFile, why, &judged);
  if (fd < 0) {
    if (why == UF_MISSING) return PSI_NOTFOUND;
    if (why == UF_REFUSED) return PSI_REFUSED;
    return errno == EACCES ? PSI_DENIED : PSI_OPENFAILED;
  }
  // Room for the judged size, a byte more to see growth and a LF to end the
  // last line; a file that grows is read on up to the largest size.
  size_t room = static_cast<size_t>(judged) + 2, size = 0;
  char* all = static_cast<char*>(malloc(room));
  PSIERR r = all ? PSI_OK : PSI_NOMEMORY;
  while (r == PSI_OK) {
    // Full but for the byte kept for the final LF. A judged size of 100 gives room 102; once 101
    // bytes are in, it grows to 204. Past half the limit it goes straight to the limit plus 2,
    // enough for size to pass the limit by one byte and be refused.
    if (size + 1 == room) {
      size_t more = room > kLargestSettingsFile / 2 ? kLargestSettingsFile + 2 : room * 2;
      char* grown = static_cast<char*>(realloc(all, more));
      if (!grown) {
        r = PSI_NOMEMORY;
        break;
      }
      all = grown;
      room = more;
    }
    const ssize_t n = ReadFd(fd, all + size, room - 1 - size);
    if (n < 0) r = PSI_OPENFAILED;
    if (n <= 0) break;
    size += static_cast<size_t>(n);
    // Grown beyond a settings file since it was judged.
    if (size > kLargestSettingsFile) r = PSI_REFUSED;
  }
  Px().close(fd);
  // A last line without LF gets one, so that nothing appended after it joins it.
  if (r == PSI_OK && size > 0 && all[size - 1] != '\n') all[size++] = '\n';
  PSILINE_STRUCT* last = nullptr;
  for (size_t at = 0; r == PSI_OK && at < size;) {
    const char* raw = all + at;
    // memchr cannot miss, as the buffer now ends in LF. The LF counts as part of the line.
    size_t len = static_cast<size_t>(static_cast<const char*>(memchr(raw, '\n', size - at)) - raw) + 1;
    at += len;
    // A line holding a NUL byte is not a text line.
    if (memchr(raw, '\0', len)) {
      r = PSI_BADLINE;
      break;
    }
    char* line = strndup(raw, len);
    if (!line) {
      r = PSI_NOMEMORY;
      break;
    }
    char* utf8 = nullptr;
    if (code != PSICODE_UTF8) {
      if (!Cvcnv_EucToUtf8(line, &utf8, nullptr, nullptr) || !utf8) {
        free(utf8);
        free(line);
        r = PSI_CONVERT;
        break;
      }
    }
    const char* text = utf8 ? utf8 : line;
    PSILINE_STRUCT* l = NewLine(text, strlen(text));
    free(utf8);
    free(line);
    if (!l) {
      r = PSI_NOMEMORY;
      break;
    }
    if ((r = Classify(l)) != PSI_OK) {
      // Not linked yet, so DeletePSIList below would not reach it.
      free(l->text);
      delete l;
      break;
    }
    if (last) last->next = l;
    else first = l;
    last = l;
  }
  free(all);
  if (r != PSI_OK) DeletePSIList();
  return r;
}

PSIERR CParseInfoFile::Write(const char* path, PSICODE code, bool overwrite, mode_t mode,
                             long uid, long gid) {
  if (!path) return PSI_NULLARG;
  if (!first) return PSI_EMPTY;
  // Permission bits only: set-user-ID, set-group-ID and sticky are refused.
  if (mode > 0777) return PSI_BADMODE;
  PSIERR lines = PSI_OK;
  // Writes the lines to the descriptor it is handed. The callback itself can only say no, so lines
  // keeps the reason for the PLACE_FILL case.
  auto fill = [&](int fd) {
    for (PSILINE_STRUCT* l = first; l && lines == PSI_OK; l = l->next) {
      char* euc = nullptr;
      if (code != PSICODE_UTF8 && (lines = ConvertStringEncoding(PSICODE_UTF8, l->text, code, euc))) {
        break;
      }
      const char* out = euc ? euc : l->text;
      const size_t len = strlen(out);
      if (WriteFd(fd, out, len) != ssize_t(len)) lines = PSI_WRITEFAILED;
      free(euc);
    }
    return lines == PSI_OK;
  };
  switch (PlaceNewFile(path, overwrite, mode, uid, gid, fill)) {
    case PLACE_OK: return PSI_OK;
    case PLACE_FILL: return lines;
    case PLACE_OWNER: return PSI_OPENFAILED;
    case PLACE_FLUSH: return PSI_WRITEFAILED;
    case PLACE_CREATE:
    case PLACE_RENAME:
      // errno must still be that of the failed step, so no other call may come between
      // PlaceNewFile and these tests.
      if (errno == ENOENT) return PSI_NOTFOUND;
      if (errno == EEXIST) return PSI_EXISTS;
      if (errno == EACCES) return PSI_DENIED;
      return PSI_OPENFAILED;
  }
  return PSI_OPENFAILED;
}

// Compares bytes, case included, and the length first, so "Dic" does not match "Dic1".
bool CParseInfoFile::CompareSection(const PSILINE_STRUCT* l, const char* section) const {
  size_t n = static_cast<size_t>(l->sectionEnd - l->sectionStart + 1);
  return strlen(section) == n && memcmp(l->text + l->sectionStart, section, n) == 0;
}

bool CParseInfoFile::CompareKey(const PSILINE_STRUCT* l, const char* key) const {
  size_t n = static_cast<size_t>(l->keyEnd - l->keyStart + 1);
  return strlen(key) == n && memcmp(l->text + l->keyStart, key, n) == 0;
}

// Searches only the first section of that name and takes the first matching key. On PSI_OK current
// is the key line, on PSI_NOKEY the last line of the section, on PSI_NOSECTION the last line of
// the list, so a new line goes behind current. previous is the line before it, or null. With the
// lines "[a]", "x=1", "", "[b]" a search for y in a gives PSI_NOKEY and the empty line.
PSIERR CParseInfoFile::FindSectionAndKey(const char* section, const char* key,
                                         PSILINE_STRUCT*& previous,
                                         PSILINE_STRUCT*& current) const {
  previous = nullptr;
  current = nullptr;
  bool inSection = false;
  PSILINE_STRUCT* prev = nullptr;
  for (PSILINE_STRUCT* l = first; l; prev = l, l = l->next) {
    if (!inSection) {
      if (l->kind == PSI_SECTION && CompareSection(l, section)) inSection = true;
    } else if (l->kind == PSI_KEY && CompareKey(l, key)) {
      previous = prev;
      current = l;
      return PSI_OK;
    }
    if (inSection && (!l->next || l->next->kind == PSI_SECTION)) {
      previous = prev;
      current = l;
      return PSI_NOKEY;
    }
    if (!l->next) {
      previous = prev;
      current = l;
    }
  }
  return PSI_NOSECTION;
}

// size is the room in buffer on entry. On success it becomes the length with the NUL, 4 for "abc",
// or 0 for a key without a value; with PSI_SMALLBUFFER it becomes the room needed and buffer is
// untouched.
PSIERR CParseInfoFile::Find(const char* section, const char* key, PSICODE code, char* buffer,
                            int& size) {
  if (!section || !key || !buffer) return PSI_NULLARG;
  if (!first) return PSI_EMPTY;
  char *s = nullptr, *k = nullptr;
  PSIERR r = ToUtf8(section, code, s);
  if (r == PSI_OK) r = ToUtf8(key, code, k);
  PSILINE_STRUCT *prev, *cur;
  if (r == PSI_OK) r = FindSectionAndKey(s, k, prev, cur);
  free(s);
  free(k);
  if (r != PSI_OK) return r;
  if (!cur->hasValue) {
    if (size < 1) {
      size = 1;
      return PSI_SMALLBUFFER;
    }
    buffer[0] = '\0';
    size = 0;
    return PSI_OK;
  }
  size_t n = static_cast<size_t>(cur->valueEnd - cur->valueStart + 1);
  char* value = strndup(cur->text + cur->valueStart, n);
  if (!value) return PSI_NOMEMORY;
  // out is value itself or its converted copy; either way one block is left to free.
  char* out = value;
  if (code != PSICODE_UTF8) {
    r = ConvertStringEncoding(PSICODE_UTF8, value, code, out);
    free(value);
    if (r != PSI_OK) return r;
  }
  int need = static_cast<int>(strlen(out)) + 1;
  if (size < need) {
    size = need;
    free(out);
    return PSI_SMALLBUFFER;
  }
  memcpy(buffer, out, need);
  size = need;
  free(out);
  return PSI_OK;
}

// Adds a key, and its section when missing, or with replace changes an existing value. New text is
// built in full before the list is touched, so running out of memory leaves the list as it was.
PSIERR CParseInfoFile::Append(const char* section, const char* key, const char* value,
                              PSICODE code, bool replace) {
  if (!section || !key || !value) return PSI_NULLARG;
  if (!first) return PSI_EMPTY;
  char *s = nullptr, *k = nullptr, *v = nullptr;
  PSIERR r = ToUtf8(section, code, s);
  if (r == PSI_OK) r = ToUtf8(key, code, k);
  if (r == PSI_OK) r = ToUtf8(value, code, v);
  PSILINE_STRUCT *prev = nullptr, *cur = nullptr;
  if (r == PSI_OK) r = FindSectionAndKey(s, k, prev, cur);
  PSILINE_STRUCT* added[2] = {nullptr, nullptr};
  if (r == PSI_NOSECTION) {
    size_t n = strlen(s) + 3;
    char* t = static_cast<char*>(malloc(n + 1));
    if (t) snprintf(t, n + 1, "[%s]\n", s);
    added[0] = t ? NewLine(t, n) : nullptr;
    free(t);
    // PSI_NOKEY leads on into the next block, as a new section needs its key too.
    r = added[0] ? PSI_NOKEY : PSI_NOMEMORY;
  }
  if (r == PSI_NOKEY) {
    size_t n = strlen(k) + strlen(v) + 2;
    char* t = static_cast<char*>(malloc(n + 1));
    if (t) snprintf(t, n + 1, "%s=%s\n", k, v);
    added[1] = t ? NewLine(t, n) : nullptr;
    free(t);
    if (!added[1]) {
      r = PSI_NOMEMORY;
    } else {
      PSILINE_STRUCT* after = cur;
      // added[0] is null when the section was there already. Otherwise it goes in first and after
      // moves on to it, so the key lands below it.
      for (PSILINE_STRUCT* l : added) {
        if (!l) continue;
        Classify(l);
        l->next = after->next;
        after->next = l;
        after = l;
      }
      // The list owns them now; without this the clean-up loop below would free linked lines.
      added[0] = added[1] = nullptr;
      r = PSI_OK;
    }
  } else if (r == PSI_OK) {
    if (!replace) {
      r = PSI_KEYEXISTS;
    } else {
      // Everything up to the old value stays, blanks around "=" included: "a = 1" with the value
      // 22 keeps 4 characters and becomes "a = 22".
      size_t keep = static_cast<size_t>(cur->valueStart);
      size_t n = keep + strlen(v) + 1;
      char* t = static_cast<char*>(malloc(n + 1));
      if (!t) {
        r = PSI_NOMEMORY;
      } else {
        memcpy(t, cur->text, keep);
        snprintf(t + keep, n + 1 - keep, "%s\n", v);
        free(cur->text);
        cur->text = t;
        Classify(cur);
      }
    }
  }
  for (PSILINE_STRUCT* l : added) {
    if (l) {
      free(l->text);
      delete l;
    }
  }
  free(s);
  free(k);
  free(v);
  return r;
}

// Takes out the first matching key line only. The section line stays, even when no key is left
// below it.
PSIERR CParseInfoFile::Remove(const char* section, const char* key, PSICODE code) {
  if (!section || !key) return PSI_NULLARG;
  if (!first) return PSI_EMPTY;
  char *s = nullptr, *k = nullptr;
  PSIERR r = ToUtf8(section, code, s);
  if (r == PSI_OK) r = ToUtf8(key, code, k);
  PSILINE_STRUCT *prev = nullptr, *cur = nullptr;
  if (r == PSI_OK) r = FindSectionAndKey(s, k, prev, cur);
  free(s);
  free(k);
  if (r != PSI_OK) return r;
  if (prev) prev->next = cur->next;
  else first = cur->next;
  free(cur->text);
  delete cur;
  return PSI_OK;
}

// Gives the value in EUC and tells three cases apart by size: the length with the NUL, 0 for a key
// without a value, and -1 for a missing key or section, which still counts as success.
bool CParseInfoFile::GetKeyValue(const char* section, const char* key, int& size,
                                 _EXMEM_::CExpandMem& buffer, QIROVA_CVERR::CCvError& err) {
  auto noMemory = [&] {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  };
  if (size > 0 && !buffer.reqsize(size, _EXMEM_::EXM_CLEAR)) return noMemory();
  if (buffer.size() == 0 && !buffer.reqsize(1, _EXMEM_::EXM_CLEAR)) return noMemory();
  int n = buffer.size();
  PSIERR r = Find(section, key, PSICODE_EUC, buffer.buf(), n);
  // n now holds the room needed, so the second try fits.
  if (r == PSI_SMALLBUFFER) {
    if (!buffer.reqsize(n, _EXMEM_::EXM_CLEAR)) return noMemory();
    n = buffer.size();
    r = Find(section, key, PSICODE_EUC, buffer.buf(), n);
  }
  if (r == PSI_OK) {
    size = n;
    return true;
  }
  if (r == PSI_NOSECTION || r == PSI_NOKEY) {
    buffer.buf()[0] = '\0';
    size = -1;
    return true;
  }
  err.SetErrorNo(PSIERR2CVERR(r));
  err.SetInfoString(key);
  return false;
}

// Also sets errno for codes that stand for one known cause, to go with CVE_FILESYSTEM; failed
// opens and writes leave it as it was.
CVERR CParseInfoFile::PSIERR2CVERR(PSIERR e) {
  switch (e) {
    case PSI_OK: return 0;
    case PSI_NOMEMORY: return CVE_MEMORY;
    case PSI_SMALLBUFFER: return CVE_INTERNAL3;
    case PSI_BADLINE: return CVE_FORMAT;
    case PSI_KEYEXISTS: return CVE_INTERNAL3;
    case PSI_NOSECTION: return CVE_FORMAT;
    case PSI_NOKEY: return CVE_FORMAT;
    case PSI_NOTFOUND: errno = ENOENT; return CVE_FILESYSTEM;
    case PSI_DENIED: errno = EACCES; return CVE_FILESYSTEM;
    case PSI_EXISTS: errno = EEXIST; return CVE_FILESYSTEM;
    case PSI_OPENFAILED:
    case PSI_WRITEFAILED:
    case PSI_BADMODE: return CVE_FILESYSTEM;
    case PSI_CONVERT: return CVE_CONVERT;
    case PSI_NULLARG: return CVE_INTERNAL;
    case PSI_EMPTY: return CVE_INTERNAL3;
    case PSI_BADCODE: return CVE_INTERNAL;
    case PSI_REFUSED: errno = EPERM; return CVE_FILESYSTEM;
    default: return CVE_INTERNAL;  // an unknown code is never taken as success
  }
}
