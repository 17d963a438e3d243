// Settings files of the section/key/value kind, held as their list of lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "cvcmn.h"
#include "cverr.h"
#include "userfiles.h"

enum PSICODE { PSICODE_EUC = 0, PSICODE_UTF8 = 3 };

typedef int PSIERR;
enum : PSIERR {
  PSI_OK = 0, PSI_NOMEMORY = 1, PSI_SMALLBUFFER = 2, PSI_BADLINE = 3, PSI_KEYEXISTS = 4,
  PSI_NOSECTION = 5, PSI_NOKEY = 6, PSI_NOTFOUND = 7, PSI_DENIED = 8, PSI_EXISTS = 9,
  PSI_OPENFAILED = 10, PSI_WRITEFAILED = 11, PSI_CONVERT = 12, PSI_BADMODE = 13,
  PSI_NULLARG = 14, PSI_EMPTY = 15, PSI_BADCODE = 16,
  // Read: a file the tool does not take for its user (OpenUsersFile).
  PSI_REFUSED = 17,
};

// The largest settings or style file. Its longest values are paths (at most
// PATH_MAX, 4,096 bytes: ten dictionary sets of seven and 30 styles hold 100
// of them) and a style's key-assignment and romaji texts (16,128 and 18,384
// bytes); 1 MiB holds them all with room for every other key and comment.
inline constexpr size_t kLargestSettingsFile = 1 << 20;

enum { PSI_COMMENT = 0, PSI_SECTION = 1, PSI_KEY = 2 };

struct PSILINE_STRUCT {
  uint32_t kind = PSI_COMMENT;
  int sectionStart = 0, sectionEnd = 0;  // section line
  uint8_t hasValue = 0;                  // key line
  int keyStart = 0, keyEnd = 0, valueStart = 0, valueEnd = 0;
  char* text = nullptr;  // the whole line, LF included, UTF-8
  PSILINE_STRUCT* next = nullptr;
};

class CParseInfoFile {
 public:
  CParseInfoFile() = default;
  virtual ~CParseInfoFile();
  CParseInfoFile(const CParseInfoFile&) = delete;
  CParseInfoFile& operator=(const CParseInfoFile&) = delete;

  // tree: the file is a user's, below tree->top (OpenUsersFile); null: a file
  // of the process's own user, opened by its whole path.
  PSIERR Read(const char* path, PSICODE code, const QIROVA_CVCMN::UsersTree* tree = nullptr);
  // Puts the lines at path as a new file (PlaceNewFile: made new in path's
  // directory, then renamed to path; without overwrite never over an existing
  // name, 9), given the owner ids when >= 0 (a failed change of owner is 10
  // with errno kept) and mode.
  PSIERR Write(const char* path, PSICODE code, bool overwrite, mode_t mode, long uid = -1,
               long gid = -1);
  PSIERR Find(const char* section, const char* key, PSICODE code, char* buffer, int& size);
  PSIERR Append(const char* section, const char* key, const char* value, PSICODE code,
                bool replace);
  PSIERR Remove(const char* section, const char* key, PSICODE code);
  bool GetKeyValue(const char* section, const char* key, int& size, _EXMEM_::CExpandMem& buffer,
                   QIROVA_CVERR::CCvError& err);
  static QIROVA_CVCMN::CVERR PSIERR2CVERR(PSIERR error);

  // One empty comment line, so that Append can add to an otherwise empty object.
  PSIERR SeedEmptyLine();
  const PSILINE_STRUCT* FirstLine() const { return first; }

 private:
  static bool IsCommentOrEmptyLine(const char* line, char comment);
  static bool IsSectionLine(const char* line);
  static bool IsKeyLine(const char* line);
  static void SetSectionPos(PSILINE_STRUCT* l);
  static void SetKeyAndKeyvaluePos(PSILINE_STRUCT* l);
  static PSIERR Classify(PSILINE_STRUCT* l);
  bool CompareSection(const PSILINE_STRUCT* l, const char* section) const;
  bool CompareKey(const PSILINE_STRUCT* l, const char* key) const;
  PSIERR FindSectionAndKey(const char* section, const char* key, PSILINE_STRUCT*& previous,
                           PSILINE_STRUCT*& current) const;
  static PSIERR ConvertStringEncoding(PSICODE from, const char* source, PSICODE to,
                                      char*& result);
  static PSIERR ToUtf8(const char* text, PSICODE code, char*& result);
  static PSILINE_STRUCT* NewLine(const char* text, size_t len);
  void DeletePSIList();

  PSILINE_STRUCT* first = nullptr;
};
