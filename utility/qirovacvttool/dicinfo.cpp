// Dictionary-set sections and entries of the old and new settings files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cvdic.h"
#include "cvtmsg.h"

namespace QIROVA_CVDIC {

using namespace QIROVA_CVCMN;

namespace {

bool NamedByNumber(const char* pattern, int number, CExpandMem& out) {
  char zen[5];
  if (number < 0 || number > 9 || !GetZenNumStr(number, zen, sizeof zen)) return false;
  // The two characters of the placeholder go, and a two-byte zen with the terminator comes: a
  // pattern of 10 characters asks for 11 bytes.
  int size = static_cast<int>(strlen(pattern)) - 2 + 3;
  if (!out.reqsize(size, _EXMEM_::EXM_CLEAR)) return false;
  snprintf(out.buf(), out.size(), pattern, zen);
  return true;
}

// Reads key of section into value; false with the error set (200 when absent).
bool ReadRequired(CParseInfoFile& f, const char* section, const char* key, int initial,
                  CExpandMem& value, CCvError& err) {
  int size = initial;
  if (!f.GetKeyValue(section, key, size, value, err)) return false;
  if (size < 0) {
    err.SetErrorNo(CVE_FORMAT);
    return false;
  }
  return true;
}

bool AppendValue(CParseInfoFile& f, const char* section, const char* key, const char* value,
                 CCvError& err) {
  PSIERR r = f.Append(section, key, value, PSICODE_EUC, true);
  if (r == PSI_OK) return true;
  err.SetErrorNo(CParseInfoFile::PSIERR2CVERR(r));
  return false;
}

std::string Field(const char* text, int field) {
  CExpandMem out;
  return GetValParam(text, field, out) ? std::string(out.buf()) : std::string();
}

}  // namespace

// Fields count from 0 and end at the next comma: for field 2 of "ON,1,a.dic,T" two commas are
// skipped and "a.dic" is copied. A field beyond the last gives "" and still true; false means a
// null text or no memory. text must not lie in out, which is resized before the copy.
bool GetValParam(const char* text, int field, CExpandMem& out) {
  if (!text) return false;
  const char* p = text;
  for (int i = 0; i < field && p; ++i) {
    p = strchr(p, ',');
    if (p) ++p;
  }
  size_t n = 0;
  if (p) {
    const char* end = strchr(p, ',');
    n = end ? static_cast<size_t>(end - p) : strlen(p);
  }
  if (!out.reqsize(static_cast<int>(n) + 1, _EXMEM_::EXM_CLEAR)) return false;
  if (n) memcpy(out.buf(), p, n);
  out.buf()[n] = '\0';
  return true;
}

const char* CNewDicInfo::GetSysDicVal(int slot, int field) const {
  if (slot < 0 || slot >= SYSDIC_SLOTS || field < 0 || field > 3) return nullptr;
  return sys[slot][field].c_str();
}

const char* CNewDicInfo::GetUserDicVal(int field) const {
  return field == 0 || field == 1 ? user[field].c_str() : nullptr;
}

// An empty text leaves the present name, as the two setters below leave their fields, so an info
// used again for another set would keep values of the first.
bool CNewDicInfo::SetDicName(const char* t) {
  if (t && *t) name = t;
  return true;
}

bool CNewDicInfo::SetSysDicVal(int slot, const char* t) {
  if (slot < 0 || slot >= SYSDIC_SLOTS) return false;
  if (!t || !*t) return true;
  for (int f = 0; f < 4; ++f) sys[slot][f] = Field(t, f);
  return true;
}

bool CNewDicInfo::SetUserDicVal(const char* t) {
  if (!t || !*t) return true;
  for (int f = 0; f < 2; ++f) user[f] = Field(t, f);
  return true;
}

bool getDicSetSectionName(int set, CExpandMem& out) { return NamedByNumber(PAT_DICSET, set, out); }
bool getSysDicKeyName(int slot, CExpandMem& out) { return NamedByNumber(PAT_SYSDIC, slot, out); }

// Each key read here must be present, or the call fails with CVE_FORMAT; a key whose value names
// no file is only skipped, and info keeps what it had there.
bool GetOldDicInfo(const CTargetUser& user, CParseInfoFile& old, int set, COldDicInfo& info,
                   CCvError& err) {
  if (set < 0 || set > 9) {
    err.SetErrorNo(CVE_INTERNAL);
    return false;
  }
  CExpandMem section, value;
  if (!getDicSetSectionName(set, section)) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  if (!ReadRequired(old, section.buf(), KEY_DICSETNAME, 64, value, err)) return false;
  info.SetDicName(value.buf());
  // k 0 is the system dictionary, 1 the user dictionary, and from 2 on sub-dictionary k - 1: k 2
  // reads number 1, and the last is number SUBDIC_COUNT.
  for (int k = 0; k < 2 + SUBDIC_COUNT; ++k) {
    // key may point into subKey, so subKey has to live as long as the loop body.
    CExpandMem subKey;
    const char* key = k == 0 ? KEY_SYSDIC : k == 1 ? KEY_USERDIC : nullptr;
    if (!key) {
      if (!NamedByNumber(PAT_SUBDIC, k - 1, subKey)) {
        err.SetErrorNo(CVE_MEMORY);
        return false;
      }
      key = subKey.buf();
    }
    if (!ReadRequired(old, section.buf(), key, 128, value, err)) return false;
    const char* file = FileNamePart(value.buf());
    if (!*file) continue;
    CExpandMem path;
    // Only the file name of the stored value is used; the directory comes from the user, whatever
    // path the old settings hold.
    if (!PathCatMem(path, user.GetQiro12Dir(), file)) {
      err.SetErrorNo(CVE_MEMORY);
      return false;
    }
    if (k == 0) info.SetSysDicVal(path.buf());
    else if (k == 1) info.SetUserDicVal(path.buf());
    else info.SetSubDicVal(k - 1, path.buf());
  }
  return true;
}

bool GetNewDicInfo(CParseInfoFile& aen, int set, CNewDicInfo& info, CCvError& err) {
  if (set < 0 || set > 9) {
    err.SetErrorNo(CVE_INTERNAL);
    return false;
  }
  CExpandMem section, value;
  if (!getDicSetSectionName(set, section)) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  if (!ReadRequired(aen, section.buf(), KEY_DICSETNAME, 64, value, err)) return false;
  info.SetDicName(value.buf());
  if (!ReadRequired(aen, section.buf(), KEY_USERDIC, 128, value, err)) return false;
  info.SetUserDicVal(value.buf());
  for (int slot = 0; slot < SYSDIC_SLOTS; ++slot) {
    CExpandMem key;
    if (!getSysDicKeyName(slot, key)) {
      err.SetErrorNo(CVE_MEMORY);
      return false;
    }
    int size = 128;
    if (!aen.GetKeyValue(section.buf(), key.buf(), size, value, err)) return false;
    // A slot without a key is no error: it is left alone in info, and ChangeSubDicInfoAEN takes an
    // empty one as free.
    if (size >= 0) info.SetSysDicVal(slot, value.buf());
  }
  return true;
}

bool ChangeUserDicInfoAEN(int set, const char* name, CParseInfoFile& aen, CCvError& err) {
  CExpandMem section;
  if (set < 0 || set > 9 || !name) {
    err.SetErrorNo(CVE_INTERNAL);
    return false;
  }
  if (!getDicSetSectionName(set, section)) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  // Two fields, as SetUserDicVal splits them: for name "u.dic" the value is "1,u.dic".
  std::string value = std::string("1,") + name;
  return AppendValue(aen, section.buf(), KEY_USERDIC, value.c_str(), err);
}

// Puts name in the first empty slot of info: with 1 and 2 filled by others it goes to 3, and slot
// 0 is tried last. On the way name is compared with the file part of the filled slots, so it must
// be a bare file name, and a comma in it would shift the fields of the value.
bool ChangeSubDicInfoAEN(int set, const char* name, const char* title, CNewDicInfo& info,
                         CParseInfoFile& aen, CCvError& err) {
  if (set < 0 || set > 9 || !name || !title) {
    err.SetErrorNo(CVE_INTERNAL);
    return false;
  }
  int chosen = -1;
  for (int order = 0; order < SYSDIC_SLOTS && chosen < 0; ++order) {
    int slot = order < 9 ? order + 1 : 0;  // slots 1..9, then 0
    const char* file = info.GetSysDicVal(slot, NSP_FILE);
    if (!*file) {
      chosen = slot;
    } else if (strcmp(FileNamePart(file), name) == 0) {
      return true;  // already in the set
    }
  }
  if (chosen < 0) {
    err.SetErrorNo(CVE_SYSDICMAX);
    return false;
  }
  std::string value = std::string("ON,1,") + name + "," + title;
  CExpandMem section, key;
  if (!getDicSetSectionName(set, section) || !getSysDicKeyName(chosen, key)) {
    err.SetErrorNo(CVE_MEMORY);
    return false;
  }
  // info is kept in step with aen, so the next call for this set finds the slot taken.
  info.SetSysDicVal(chosen, value.c_str());
  return AppendValue(aen, section.buf(), key.buf(), value.c_str(), err);
}

// number must already be 0 to 9 on entry. It becomes the digit read, or 1 when the value is no
// single digit; when the key is absent it stays as it was.
bool GetOldBasicDicNo(const CTargetUser&, CParseInfoFile& old, int& number, CCvError& err) {
  if (number < 0 || number > 9) {
    err.SetErrorNo(CVE_INTERNAL);
    return false;
  }
  CExpandMem value;
  if (!ReadRequired(old, SEC_DICLEARN, KEY_BASICNO, 16, value, err)) return false;
  const auto* v = reinterpret_cast<const unsigned char*>(value.buf());
  // One digit, then the end, a blank or control byte, or a byte of 128 or more: "3 " gives 3,
  // while "12" is refused for its second digit. The bytes are read as unsigned so that the test
  // for 128 can hold.
  if (v[0] >= '0' && v[0] <= '9' && (v[1] == 0 || v[1] <= 32 || v[1] >= 128)) {
    number = v[0] - '0';
    return true;
  }
  // Not one digit: reported as a format error instead of failing silently.
  number = 1;
  err.SetErrorNo(CVE_FORMAT);
  return false;
}

bool SetNewBasicDicNo(const CTargetUser&, CParseInfoFile& aen, int number, CCvError& err) {
  if (number < 0 || number > 9) {
    err.SetErrorNo(CVE_INTERNAL);
    return false;
  }
  // The range check above makes one character enough: 7 becomes "7".
  char digit[2] = {static_cast<char>('0' + number), '\0'};
  return AppendValue(aen, SEC_DICLEARN, KEY_BASICNO, digit, err);
}

}  // namespace QIROVA_CVDIC
