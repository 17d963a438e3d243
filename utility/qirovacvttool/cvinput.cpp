/*
 * Carries the input settings from the old settings object to the new one in three steps run by
 * InheritInput: keys copied unchanged, keys renamed or reshaped, and keys whose new value hangs on
 * another old setting. Each step reads through Pass from old and writes to aen, so the later steps
 * still judge by the old values. A failed read or write ends the carry-over with false.
 */
#include "cvinput.h"

#include <cstring>
#include <string>

#include "cvtmsg.h"

namespace QIROVA_CVINPUT {

using namespace QIROVA_CVCMN;
using QIROVA_CVERR::CCvError;
using QIROVA_CVUSER::CTargetUser;

namespace {

const char* const g_chSimpleCvKey[] = {
    SK_01, SK_02, SK_03, SK_04, SK_05, SK_06, SK_07, SK_08, SK_09, SK_10, SK_11, SK_12,
    SK_13, SK_14, SK_15, SK_16, SK_17, SK_18, SK_19, SK_20, SK_21, SK_22, SK_23, SK_24,
    SK_25, SK_26, SK_27, SK_28, SK_29, SK_30, SK_31, SK_32, SK_33, SK_34, SK_35, SK_36,
    SK_37, SK_38, SK_39, SK_40, SK_41, SK_42, SK_43, SK_44, SK_45, SK_46, SK_47, ""};

struct DependRow {
  const char* key;
  const char* trigger;
  const char* value;
};

// DependConvert takes the first row as the switch for the rows below it, so it must stay first;
// the empty key ends the table.
const DependRow g_dpkey[] = {
    {KEY_HANZENHENKAN, VAL_NO, VAL_YES}, {DP_KATAKANA, VAL_NO, VAL_GAKUSYU},
    {DP_EIJI, VAL_HANKAKU, VAL_GAKUSYU}, {DP_SUUJI, VAL_HANKAKU, VAL_GAKUSYU},
    {DP_USERWORD, VAL_NO, VAL_YES},      {"", "", ""}};

// One pass's access to the two settings objects.
struct Pass {
  CParseInfoFile& old;
  CParseInfoFile& aen;
  CCvError& err;
  _EXMEM_::CExpandMem buf;

  // The old value of key, or null when the key is absent; false on a read failure.
  bool Read(const char* key, const char** value) {
    // A negative size afterwards marks an absent key, which is no error. The value lies in buf,
    // which the next Read uses again.
    int size = 16;
    if (!old.GetKeyValue(SEC_INPUT, key, size, buf, err)) return false;
    *value = size < 0 ? nullptr : buf.buf();
    return true;
  }
  bool Write(const char* key, const char* value, const char* info) {
    PSIERR r = aen.Append(SEC_INPUT, key, value, PSICODE_EUC, true);
    if (r == PSI_OK) return true;
    err.SetErrorNo(CParseInfoFile::PSIERR2CVERR(r));
    err.SetInfoString(info);
    return false;
  }
};

// The zero test is needed because strchr also finds the terminator of the set.
bool InSet(unsigned char b) { return b && strchr(SP_HANKAKUCHAR, b) != nullptr; }

// Byte length of the EUC-JP character at p (1 for ASCII and for a byte that
// starts no whole character).
size_t EucCharLen(const unsigned char* p) {
  if (p[0] < 0x80) return 1;
  // The second byte is tested first, so a character cut off by the end of the text is not read
  // past.
  if (p[0] == 0x8F) return p[1] >= 0x80 && p[2] >= 0x80 ? 3 : 1;
  return p[1] >= 0x80 ? 2 : 1;
}

}  // namespace

void SplitHankakuList(const char* value, std::string& h, std::string& l) {
  // Whole characters: one whose bytes are all in the half-width set stays
  // half-width, any other goes whole to the other list, so no character is cut.
  const auto* p = reinterpret_cast<const unsigned char*>(value);
  while (*p) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    size_t n = EucCharLen(p);
    bool all = true;
    for (size_t i = 0; i < n; ++i) all = all && InSet(p[i]);
    (all ? h : l).append(reinterpret_cast<const char*>(p), n);
    p += n;
  }
}

bool SimpleConvert(const CTargetUser&, CParseInfoFile& old, CParseInfoFile& aen, CCvError& err) {
  Pass pass{old, aen, err, {}};
  for (const char* const* key = g_chSimpleCvKey; **key; ++key) {
    const char* v;
    if (!pass.Read(*key, &v)) return false;
    if (v && !pass.Write(*key, v, *key)) return false;
  }
  return true;
}

// Keys are taken in order; the first one absent ends the step with success, and the later ones are
// not written.
bool SpecialConvert(const CTargetUser&, CParseInfoFile& old, CParseInfoFile& aen, CCvError& err) {
  Pass pass{old, aen, err, {}};
  const char* v;
  if (!pass.Read(SP_KOUGOYUSEN, &v)) return false;
  if (!v) return true;
  if (!pass.Write(SP_HENKANTYPE, strcmp(v, VAL_YES) == 0 ? VAL_SPOKENLANG : VAL_STANDARD,
                  SP_KOUGOYUSEN)) {
    return false;
  }
  if (!pass.Read(SP_JIDOUSYUFUKUKANA, &v)) return false;
  if (!v) return true;
  // The new value is the old one with a 1 behind it: "1" becomes "11".
  std::string kana = std::string(v) + "1";
  if (!pass.Write(SP_JIDOUSYUFUKUKANA, kana.c_str(), SP_JIDOUSYUFUKUKANA)) return false;
  if (!pass.Read(KEY_HANZENHENKAN, &v)) return false;
  if (!v) return true;
  // Kept as a flag before the next Read reuses the buffer v points into.
  bool off = strcmp(v, VAL_NO) == 0;
  if (!pass.Read(SP_KEYHANKAKU, &v)) return false;
  if (!v) return true;
  if (!off) {
    std::string same = v;
    return pass.Write(SP_KEYHANKAKU, same.c_str(), SP_KEYHANKAKU) &&
           pass.Write(SP_KEYGAKUSYU, "\"\"", SP_KEYGAKUSYU);
  }
  std::string list = v;
  // A single double quote both starts and ends the value: it is kept as it stands.
  if (list.size() >= 2 && list.front() == '"' && list.back() == '"') {
    list = list.substr(1, list.size() - 2);
  }
  std::string h, l;
  SplitHankakuList(list.c_str(), h, l);
  // For the quoted list "A B", where only A is in the half-width set, the blank is dropped and the
  // two keys get "A" and "B", quotes included. An empty list gives a bare pair of quotes for both.
  std::string hq = "\"" + h + "\"", lq = "\"" + l + "\"";
  return pass.Write(SP_KEYHANKAKU, hq.c_str(), SP_KEYHANKAKU) &&
         pass.Write(SP_KEYGAKUSYU, lq.c_str(), SP_KEYGAKUSYU);
}

bool DependConvert(const CTargetUser&, CParseInfoFile& old, CParseInfoFile& aen, CCvError& err) {
  Pass pass{old, aen, err, {}};
  bool wasOff = false;
  for (int i = 0; *g_dpkey[i].key; ++i) {
    const DependRow& row = g_dpkey[i];
    const char* v;
    if (!pass.Read(row.key, &v)) return false;
    if (!v) continue;
    const char* out;
    // The switch, when present, gets its row's value whatever it held. A later row changes only if
    // the switch was off and its own value equals the trigger; with the switch absent, wasOff
    // stays false and the values are copied.
    if (i == 0) {
      wasOff = strcmp(v, row.trigger) == 0;
      out = row.value;
    } else {
      out = wasOff && strcmp(v, row.trigger) == 0 ? row.value : v;
    }
    std::string value = out;
    if (!pass.Write(row.key, value.c_str(), row.key)) return false;
  }
  return true;
}

bool InheritInput(const CTargetUser& user, CParseInfoFile& old, CParseInfoFile& aen,
                  CCvError& err) {
  err.SetStage(7);
  return SimpleConvert(user, old, aen, err) && SpecialConvert(user, old, aen, err) &&
         DependConvert(user, old, aen, err);
}

}  // namespace QIROVA_CVINPUT
