/*
 * Carries the user's current style into the new settings, laying its converted values over the
 * default style file. InheritStyle drives the work: it reads the default, finds the current style
 * among the numbered entries of the old settings and reads its file, and ConvertStyleFile merges
 * the two in memory. The result is written under a new name, and only then does ChangeNewAenFile
 * enter it in the new settings. The steps report through one CCvError, and InheritStyle returns at
 * the first that fails.
 */
#include "cvsty.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cvtmsg.h"
#include "cvtpaths.h"
#include "keyassign.h"

namespace QIROVA_CVSTY {

using namespace QIROVA_CVCMN;

namespace {

// snprintf cuts a key too long for size without a word, so a longer PAT_STYLE needs larger key
// arrays in both callers.
bool StyleKey(int number, char* out, size_t size) {
  char zen[5];
  if (!GetZenNumStr(number, zen, sizeof zen)) return false;
  snprintf(out, size, PAT_STYLE, zen);
  return true;
}

bool CopyText(CExpandMem& out, const char* text, size_t n) {
  if (!out.reqsize(static_cast<int>(n) + 1, _EXMEM_::EXM_CLEAR)) return false;
  memcpy(out.buf(), text, n);
  out.buf()[n] = '\0';
  return true;
}

bool IsQiro8(const CArgument& arg) { return arg.generation == QIROVA_CVARG::GEN_QIRO8; }

}  // namespace

// Gives 1 with results the caller must free, or 0 with both null. A 1 does not promise a key text:
// what convertKeyData returns is not tested here, so ConvertStyleFile tests both pointers as well.
// The romaji text is only copied.
int CCvtStyle::ConvertStyle(char* key, char* romaji, char** keyOut, char** romajiOut) {
  *keyOut = nullptr;
  *romajiOut = nullptr;
  if (!key && !romaji) return 0;
  // Texts beyond the conversion buffers are no style data of this kind.
  if ((key && strlen(key) > KEYTEXT_MAX) || (romaji && strlen(romaji) > ROMAJI_MAX)) return 0;
  if (key) {
    char* copy = strdup(key);
    if (!copy) return 0;
    CQiroStyleManager manager;
    *keyOut = manager.convertKeyData(copy, 12);
  }
  if (romaji) {
    *romajiOut = strdup(romaji);
    if (!*romajiOut) {
      free(*keyOut);
      *keyOut = nullptr;
      return 0;
    }
  }
  return 1;
}

bool ReadDefaultStyFile(const CTargetUser&, CParseInfoFile& sty, CCvError& err) {
  CExpandMem path;
  if (!PathCatMem(path, kOriginalDir, kOriginalSty)) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  if (GetPathType(path.buf()) != PT_FILE) {
    err.SetErrorNo(CVE_NOORIGINAL);
    err.SetInfoString(path.buf());
    return false;
  }
  PSIERR r = sty.Read(path.buf(), PSICODE_UTF8);
  if (r != PSI_OK) {
    err.SetErrorNo(CParseInfoFile::PSIERR2CVERR(r));
    return false;
  }
  return true;
}

bool get12StyleInfo(CParseInfoFile& old, int number, CExpandMem& name, CExpandMem& path,
                    CCvError& err) {
  char key[16];
  if (!StyleKey(number, key, sizeof key)) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  CExpandMem value;
  int size = 128;
  if (!old.GetKeyValue(SEC_STYLE, key, size, value, err)) return false;
  if (size < 0) {
    err.SetErrorNo(CVE_FORMAT);
    return false;
  }
  const char* v = value.buf();
  // The search starts at the second character, so a comma that opens the value belongs to the
  // name: ",a,b.sty" gives the name ",a" and the path "b.sty". The test of *v keeps it from
  // starting beyond the end of an empty value. Without a comma both parts are empty and the call
  // succeeds.
  const char* comma = *v ? strchr(v + 1, ',') : nullptr;
  bool ok = comma ? CopyText(name, v, static_cast<size_t>(comma - v)) &&
                        CopyText(path, comma + 1, strlen(comma + 1))
                  : CopyText(name, "", 0) && CopyText(path, "", 0);
  if (!ok) err.SetErrorNo(CVE_MEMORY);
  return ok;
}

bool Get12StyleInfo(const CTargetUser& user, CParseInfoFile& old, CExpandMem& name,
                    CExpandMem& path, CCvError& err) {
  // Whether err held no error on entry: only then may the errors of entries passed over be wiped,
  // or one from an earlier step would be lost.
  bool clean = err.GetErrorNo() == 0;
  CExpandMem current;
  int size = 64;
  if (!old.GetKeyValue(SEC_STYLE, KEY_CURSTYLE, size, current, err)) return false;
  if (size < 0) {
    // No current style: reported, so that the user does not fail silently.
    err.SetErrorNo(CVE_FORMAT);
    return false;
  }
  // Numbers may have gaps: an entry that cannot be read is passed over, not taken as the end.
  for (int n = 1; n <= STYLE_MAX; ++n) {
    CExpandMem entryName, entryPath;
    if (!get12StyleInfo(old, n, entryName, entryPath, err)) continue;
    if (strcmp(entryName.buf(), current.buf()) != 0) continue;
    // Entries passed over on the way are no failure once the style is found.
    if (clean) err.Clean();
    // Only the file name of the entry counts, and it is looked for in the user's GetQiro12Dir. An
    // entry without a file succeeds with an empty path, which InheritStyle reports as
    // CVE_NOSTYLEFILE.
    const char* file = FileNamePart(entryPath.buf());
    bool ok = *file ? PathCatMem(path, user.GetQiro12Dir(), file) : CopyText(path, "", 0);
    ok = ok && CopyText(name, current.buf(), strlen(current.buf()));
    if (!ok) err.SetErrorNo(CVE_MEMORY);
    return ok;
  }
  err.SetErrorNo(CVE_NOSTYLE);
  err.SetInfoString(current.buf());
  return false;
}

bool ConvertStyleFile(const CTargetUser&, CParseInfoFile& oldSty, CParseInfoFile& defSty,
                      CCvError& err) {
  // The order ties the arrays together: 0 and 1 go through ConvertStyle, 2 is carried over as it
  // is.
  const char* keys[] = {KEY_KEY, KEY_ROMAJI, KEY_ROMAJISHIFT};
  CExpandMem values[3];
  for (int i = 0; i < 3; ++i) {
    int size = 128;
    if (!oldSty.GetKeyValue(SEC_CUSTOM, keys[i], size, values[i], err)) return false;
  }
  char *key = nullptr, *romaji = nullptr;
  CCvtStyle cvt;
  int ok = cvt.ConvertStyle(values[0].buf(), values[1].buf(), &key, &romaji);
  if (!ok || !key || !romaji) {
    free(key);
    free(romaji);
    err.SetErrorNo(CVE_FORMAT);
    return false;
  }
  const char* out[3] = {key, romaji, values[2].buf()};
  bool good = true;
  for (int i = 0; i < 3 && good; ++i) {
    // An empty value is not written, so the default's own stays.
    if (!*out[i]) continue;
    PSIERR r = defSty.Append(SEC_CUSTOM, keys[i], out[i], PSICODE_EUC, true);
    if (r != PSI_OK) {
      err.SetErrorNo(CParseInfoFile::PSIERR2CVERR(r));
      err.SetInfoString(out[i]);
      good = false;
    }
  }
  free(key);
  free(romaji);
  return good;
}

bool GetNewStyFileName(const CTargetUser& user, const CArgument& arg, CExpandMem& path,
                       CCvError& err) {
  const char* file = IsQiro8(arg) ? "converted-8.sty" : "converted-12.sty";
  if (!PathCatMem(path, user.GetTargetDir(), file)) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  return true;
}

// Takes the lowest number from 1 to STYLE_MAX that has no entry. An entry with an empty value
// counts as taken, as only a negative size means absent.
bool ChangeNewAenFile(const CTargetUser&, CParseInfoFile& aen, const char* name, const char* path,
                      CCvError& err) {
  const char* file = FileNamePart(path);
  char key[16];
  int free = 0;
  // Ends before StyleKey writes the next number, so key still names the free entry after the loop.
  for (int n = 1; n <= STYLE_MAX && !free; ++n) {
    if (!StyleKey(n, key, sizeof key)) {
      err.SetErrorNo(CVE_MEMORY);
      return false;
    }
    CExpandMem value;
    int size = 128;
    if (!aen.GetKeyValue(SEC_STYLE, key, size, value, err)) return false;
    if (size < 0) free = n;
  }
  if (!free) {
    err.SetErrorNo(CVE_STYLEMAX);
    return false;
  }
  // With name "My(QIRO12)" and a path ending in "/converted-12.sty" the value is
  // "My(QIRO12),1,converted-12.sty".
  std::string value = std::string(name) + ",1," + file;
  PSIERR r = aen.Append(SEC_STYLE, key, value.c_str(), PSICODE_EUC, true);
  // The current style is set only after its entry is in, so it cannot name one that failed to be
  // added.
  if (r == PSI_OK) r = aen.Append(SEC_STYLE, KEY_CURSTYLE, name, PSICODE_EUC, true);
  if (r != PSI_OK) {
    err.SetErrorNo(CParseInfoFile::PSIERR2CVERR(r));
    err.SetInfoString(name);
    return false;
  }
  return true;
}

bool InheritStyle(const CTargetUser& user, const CArgument& arg, CParseInfoFile& old,
                  CParseInfoFile& aen, CCvError& err) {
  err.SetStage(8);
  CParseInfoFile defSty, oldSty;
  if (!ReadDefaultStyFile(user, defSty, err)) return false;
  CExpandMem name, oldPath;
  if (!Get12StyleInfo(user, old, name, oldPath, err)) return false;
  std::string newName = std::string(name.buf()) + (IsQiro8(arg) ? "(QIRO8)" : "(QIRO12)");
  if (!*oldPath.buf() || GetPathType(oldPath.buf()) != PT_FILE) {
    err.SetErrorNo(CVE_NOSTYLEFILE);
    return false;
  }
  const UsersTree tree = user.OldTree();
  PSIERR r = oldSty.Read(oldPath.buf(), PSICODE_EUC, &tree);
  if (r != PSI_OK) {
    // A file the reader refuses for the user is no style file of the user's.
    err.SetErrorNo(r == PSI_REFUSED ? CVE_NOSTYLEFILE : CParseInfoFile::PSIERR2CVERR(r));
    err.SetInfoString(oldPath.buf());
    return false;
  }
  if (!ConvertStyleFile(user, oldSty, defSty, err)) return false;
  CExpandMem newPath;
  if (!GetNewStyFileName(user, arg, newPath, err)) return false;
  // Made new and given to the user, then put in place, never over a name
  // already there.
  r = defSty.Write(newPath.buf(), PSICODE_UTF8, false, 0600, user.GetUid(), user.GetGid());
  if (r != PSI_OK) {
    // Saved at once, as the calls below may change errno.
    int e = errno;
    err.SetErrorNo(CParseInfoFile::PSIERR2CVERR(r));
    err.SetSysErrNo(e);
    err.SetUserName(user.GetName());
    err.SetInfoString(newPath.buf());
    return false;
  }
  if (!ChangeNewAenFile(user, aen, newName.c_str(), newPath.buf(), err)) {
    // Without its entry nothing in the settings would refer to the new file, so it is taken away
    // again.
    Px().unlink(newPath.buf());
    return false;
  }
  return true;
}

}  // namespace QIROVA_CVSTY
