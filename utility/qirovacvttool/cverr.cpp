/*
 * Holds numbered errors and turns them into printed messages, with one table deciding whether the
 * run may go on and whether the usage is shown. A holder is filled through its setters and printed
 * by PutErrorMsg; Clean readies it for the next error. CCvErrorList chains holders in a ring
 * around a head entry that carries no error, and owns those it accepted. Next walks them in the
 * order of adding.
 */
#include "cverr.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "cvcmn.h"
#include "cvtmsg.h"

namespace QIROVA_CVERR {

namespace {

struct ErrorRow {
  CVERR no;
  const char* message;  // null: nothing is printed
  bool goesOn;
  bool usage;
};

// A number without a row does not let the run go on, shows no usage and prints nothing, so a new
// number needs its own row.
const ErrorRow kErrors[] = {
    {0, nullptr, true, false},
    {1, ERR_FATAL, false, false},
    {2, ERR_INTERNAL, false, false},
    {3, ERR_INTERNAL, false, false},
    {4, ERR_MEMORY, false, false},
    {5, ERR_FILESYSTEM, true, false},
    {6, ERR_CONVERT, false, false},
    {7, ERR_ARGUMENT, false, true},
    {8, ERR_NOITEM, false, true},
    {9, ERR_NOTROOT, false, false},
    {10, ERR_NOOLDDATA, false, false},
    {11, ERR_NOTUSER, true, false},
    {12, ERR_NOUSERDATA, true, false},
    {13, ERR_NOTARGET, false, false},
    {14, ERR_NOORIGINAL, false, false},
    {15, ERR_NOSTYLE, true, false},
    {16, ERR_NOSTYLE, true, false},
    {17, ERR_STYLEMAX, true, false},
    {18, ERR_SYSDICMAX, true, false},
    {19, ERR_HOMEDIR, true, false},
    {20, nullptr, true, false},
    {21, nullptr, true, false},
    {22, ERR_RUNNING, false, false},
    {100, ERR_INTERNAL, false, false},
    {200, ERR_FORMAT, true, false},
    {300, ERR_USERDIC, true, false},
    {301, ERR_USERDIC, true, false},
    {302, ERR_USERDIC, true, false},
    {303, ERR_SUBDIC, true, false},
    {304, ERR_SUBDIC, true, false},
    {305, ERR_SUBDIC, true, false},
    {306, ERR_DICCONVERT, false, false},
    {307, ERR_DICCONVERT, false, false},
};

const ErrorRow* FindRow(CVERR no) {
  for (const ErrorRow& r : kErrors) {
    if (r.no == no) return &r;
  }
  return nullptr;
}

}  // namespace

CCvError::~CCvError() {
  free(userName);
  free(infoString);
}

// The first error stays: with 5 held, setting 6 returns false and 5 remains until Clean.
bool CCvError::SetErrorNo(CVERR no) {
  if (errorNo != 0) return false;
  errorNo = no;
  return true;
}

// Null or empty text returns false and leaves the field as it was. So does failed memory, but it
// also replaces any number held with the memory error.
bool CCvError::StoreCopy(char** field, const char* text, bool withReturn) {
  if (!text || !*text) return false;
  size_t n = strlen(text);
  char* copy = static_cast<char*>(malloc(n + (withReturn ? 2 : 1)));
  if (!copy) {
    errorNo = QIROVA_CVCMN::CVE_MEMORY;
    return false;
  }
  memcpy(copy, text, n);
  if (withReturn) copy[n++] = '\n';
  copy[n] = '\0';
  // Freed only after the copy is made, so text may be the field's own present value.
  free(*field);
  *field = copy;
  return true;
}

bool CCvError::SetUserName(const char* name) { return StoreCopy(&userName, name, false); }
bool CCvError::SetInfoString(const char* info) { return StoreCopy(&infoString, info, false); }
bool CCvError::SetInfoStringWithReturn(const char* info) {
  return StoreCopy(&infoString, info, true);
}

// The user name, stage and system error number stay as they were.
void CCvError::Clean() {
  free(infoString);
  infoString = nullptr;
  errorNo = 0;
}

bool CCvError::IsContinue() const {
  const ErrorRow* r = FindRow(errorNo);
  return r && r->goesOn;
}

bool CCvError::IsShowUsage() const {
  const ErrorRow* r = FindRow(errorNo);
  return r && r->usage;
}

const char* CCvError::GetPrintArg(char** argument) const {
  if (argument) *argument = nullptr;
  // A free text entry brings its own message and bypasses the table; the result is null when no
  // text was stored.
  if (errorNo == QIROVA_CVCMN::CVE_TEXT) return infoString;
  const ErrorRow* r = FindRow(errorNo);
  if (!r || !r->message) return nullptr;
  if (argument && strstr(r->message, "%s")) {
    *argument = userName ? userName : const_cast<char*>("");
  }
  return r->message;
}

int CCvError::PutErrorMsg() const {
  char* arg = nullptr;
  const char* format = GetPrintArg(&arg);
  if (!format) return 0;
  if (errorNo == QIROVA_CVCMN::CVE_TEXT) {
    // Printed through "%s" so that a percent sign in the text is not read as a format.
    QIROVA_CVCMN::fPrintfL(stderr, "%s", format);
  } else if (arg) {
    QIROVA_CVCMN::fPrintfL(stderr, format, arg);
  } else {
    QIROVA_CVCMN::fPrintfL(stderr, format);
  }
  // A file-system error names the file it holds, and the user, on a line of
  // its own (printed apart, so that a name the code conversion cannot take
  // never suppresses the message).
  if (errorNo == QIROVA_CVCMN::CVE_FILESYSTEM && infoString) {
    if (userName) {
      QIROVA_CVCMN::fPrintfL(stderr, "%s: %s\n", userName, infoString);
    } else {
      QIROVA_CVCMN::fPrintfL(stderr, "%s\n", infoString);
    }
  }
  return 0;
}

// A head linked to itself is the empty list. If it cannot be allocated, every add fails and Next
// returns null.
CCvErrorList::CCvErrorList() : head(new (std::nothrow) CCvError) {
  if (head) head->previous = head->next = head;
}

CCvErrorList::~CCvErrorList() {
  if (!head) return;
  CCvError* e = head->next;
  while (e != head) {
    CCvError* n = e->next;
    delete e;
    e = n;
  }
  delete head;
}

CVERR CCvErrorList::AddCvError(CVERR no) {
  CCvError* e = new (std::nothrow) CCvError;
  if (!e) return QIROVA_CVCMN::CVE_MEMORY;
  e->SetErrorNo(no);
  CVERR r = AddCvError(e);
  if (r != 0) delete e;
  return r;
}

// On 0 the list owns the error, which must come from new and be in no other list; on any other
// result it stays the caller's.
CVERR CCvErrorList::AddCvError(CCvError* error) {
  if (!error) return QIROVA_CVCMN::CVE_INTERNAL;
  if (!head) return QIROVA_CVCMN::CVE_FATAL;
  CCvError* last = head->previous;
  last->next = error;
  error->previous = last;
  error->next = head;
  head->previous = error;
  return 0;
}

CVERR CCvErrorList::AddErrorString(const char* text) {
  CCvError* e = new (std::nothrow) CCvError;
  if (!e) return QIROVA_CVCMN::CVE_MEMORY;
  e->SetErrorNo(QIROVA_CVCMN::CVE_TEXT);
  if (text && *text && !e->SetInfoStringWithReturn(text)) {
    delete e;
    return QIROVA_CVCMN::CVE_MEMORY;
  }
  CVERR r = AddCvError(e);
  if (r != 0) delete e;
  return r;
}

// Null asks for the first entry; null comes back after the last, where the ring returns to the
// head.
CCvError* CCvErrorList::Next(const CCvError* error) const {
  if (!head) return nullptr;
  CCvError* n = error ? error->next : head->next;
  return n == head ? nullptr : n;
}

}  // namespace QIROVA_CVERR
