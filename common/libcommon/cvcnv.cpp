// Code areas and conversion caches: EUC-JP and Shift-JIS characters to
// UTF-8, one character at a time, through iconv once per character.
#include "cvcnv.h"

#include <iconv.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "cmsht.h"
#include "cvint.h"

using namespace cvint;

extern "C" {
// The look-ups of BuildArea read through this pointer; while it is null no area can be built and
// every character ends as the substitution text.
CMCNF_CONF* cvcnv_Confp;
const char* cvcnv_Utf8p = "UTF-8";
const char* cvcnv_Eucp = "eucJP";
const char* cvcnv_SJisp = "PCK";
}

// ---------------------------------------------------------------------------
// Shared helpers

namespace cvint {

// Writes cp in 1 to 6 bytes plus a terminator and returns the byte count; 0 and an empty string
// from 0x80000000 up. For 0x3042 the length is 3: the loop writes 0x82, then 0x81, and leaves 3
// for the lead byte 0xE0 | 3, giving E3 81 82.
int PutUtf8(uint32_t cp, char* out) {
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  int n;
  if (cp < 0x80) {
    o[0] = static_cast<unsigned char>(cp);
    n = 1;
  } else {
    int len = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : cp < 0x200000 ? 4 : cp < 0x4000000 ? 5
              : cp < 0x80000000u ? 6 : 0;
    if (len == 0) {
      out[0] = '\0';
      return 0;
    }
    static const unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    // Goes from the last byte to the front, because each step takes the lowest six bits and shifts
    // them out; what remains belongs in the lead byte.
    for (int i = len - 1; i > 0; --i) {
      o[i] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      cp >>= 6;
    }
    o[0] = static_cast<unsigned char>(kLead[len] | cp);
    n = len;
  }
  o[n] = 0;
  return n;
}

// Bit 0 is or-ed in, so one flag word can gather losses over many characters; the caller clears
// it. The text is copied with its terminator and without a length check, so out must be large
// enough for it.
void Substitute(char* out, const char* subst, uint32_t* lost) {
  const char* s = subst ? subst : "?";
  memcpy(out, s, strlen(s) + 1);
  if (lost) *lost |= 1;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs at least one digit and leaves p at the first character that is not one. On failure neither
// p nor *v changes.
bool ParseHex(const char*& p, uint64_t* v) {
  int d = HexDigit(*p);
  if (d < 0) return false;
  uint64_t x = 0;
  for (; (d = HexDigit(*p)) >= 0; ++p) {
    // Stops growing once past 32 bits but still consumes the digits, so a long number stays too
    // large instead of wrapping to a small valid one.
    x = x > 0xFFFFFFFFull ? x : (x << 4) | static_cast<uint64_t>(d);
  }
  *v = x;
  return true;
}

// Takes "@", a kind letter, a hexadecimal number and an optional "-" with the upper bound:
// "@C2121-217E" gives kind C, 0x2121 and 0x217E, and "@O41" gives 0x41 for both bounds. *next is
// set before any check, so a caller can step over an item that fails; lo > hi is left to the
// caller.
bool ParseAreaItem(const char* item, char* kind, uint64_t* lo, uint64_t* hi,
                   const char** next) {
  *next = Cmcnf_SkipItem(item);
  if (item[0] != '@' || item[1] == '\0' || item[1] == ',') return false;
  *kind = item[1];
  const char* p = item + 2;
  if (!ParseHex(p, lo)) return false;
  *hi = *lo;
  if (*p == '-') {
    ++p;
    if (!ParseHex(p, hi)) return false;
  }
  return *p == ',' || *p == '\0';
}

// "2141->301C" gives code 0x2141 and value 0x301C. Without "->", without digits after it, or with
// a value above 32 bits, the value is kNoConv, which switches the character off.
bool ParseOverrideItem(const char* item, uint64_t* code, uint64_t* value,
                       const char** next) {
  *next = Cmcnf_SkipItem(item);
  const char* p = item;
  if (!ParseHex(p, code)) return false;
  *value = kNoConv;
  if (p[0] == '-' && p[1] == '>') {
    p += 2;
    uint64_t v;
    if (ParseHex(p, &v)) *value = v > 0xFFFFFFFFull ? kNoConv : v;
  }
  return true;
}

}  // namespace cvint

// ---------------------------------------------------------------------------
// Converter families

namespace {

// Shares tryFlag with the area bits 1 and 2 that EnsureArea sets, so it has to stay clear of them.
constexpr uint32_t kIconvTried = 0x10000000u;

// A compact grid: the maps turn a byte into a row or column number, so only valid lead and trail
// pairs take memory. A null cache2 means the area is not built or cannot be used.
struct Area {
  unsigned char lead[256];   // index among valid lead bytes, 255 invalid
  unsigned char trail[256];  // index among valid trail bytes, 255 invalid
  int trailCount;
  uint32_t* cache2;          // leads x trails slots
};

// One source encoding with its areas, its one-byte slots and its iconv handle. A one-byte slot of
// 0 means that the byte is no one-byte code.
struct Family {
  const char* const* keys;   // configuration key per area
  int areas;
  const char* overrideSection;
  bool euc;
  uint32_t oneByte[256];
  Area area[2];
  uint32_t tryFlag;
  iconv_t cd;
  // Guards the slots, maps, tryFlag and cd. It is held during iconv too, since a conversion handle
  // carries state and cannot serve two threads at once.
  std::mutex lock;
};

const char* const kEucKeys[] = {"ISO1", "ISO2"};   // cveucS_ConfKeyDim
const char* const kSjisKeys[] = {"SJIS"};          // cvsjsS_ConfKeyDim

Family g_euc{kEucKeys, 2, "CodeConvert/EUCToUnicode", true, {}, {}, 0, reinterpret_cast<iconv_t>(-1), {}};
Family g_sjis{kSjisKeys, 1, "CodeConvert/SJISToUnicode", false, {}, {}, 0, reinterpret_cast<iconv_t>(-1), {}};

// The slot of `code` in area `a`, or null.  Codes below 0x100 are one-byte
// codes; only area 0 has one-byte slots.
uint32_t* Slot(Family& f, int a, uint64_t code) {
  // Also keeps code >> 8 within the 256 entries of the lead map.
  if (code >= 0x10000) return nullptr;
  Area& ar = f.area[a];
  if (!ar.cache2) return nullptr;
  if (code < 0x100) return a == 0 ? &f.oneByte[code] : nullptr;
  unsigned li = ar.lead[code >> 8], ti = ar.trail[code & 0xFF];
  if (li == 255 || ti == 255) return nullptr;
  // Row by row: with 94 trail bytes, lead index 1 and trail index 2 give slot 96.
  return &ar.cache2[static_cast<size_t>(li) * ar.trailCount + ti];
}

// A range that reaches outside min..max is dropped whole, not clipped. The 1 is only a mark;
// BuildArea replaces it with an index.
void SetRange(unsigned char* map, uint64_t lo, uint64_t hi, uint64_t min, uint64_t max) {
  if (lo > hi || lo < min || hi > max) return;
  for (uint64_t b = lo; b <= hi; ++b) map[b] = 1;
}

// Builds area `a` of family f (called once, under f.lock).  False when the
// area cannot be used.
bool BuildArea(Family& f, int a) {
  CMCNF_CONF* conf = cvcnv_Confp;
  if (!conf) return false;
  const char* value = nullptr;
  if (Cmcnf_GetString(conf, "CodeConvert/CodeArea", f.keys[a], "", &value) != 0 || !value || !*value) {
    return false;
  }
  Area& ar = f.area[a];
  memset(ar.lead, 0, sizeof ar.lead);
  memset(ar.trail, 0, sizeof ar.trail);
  ar.trailCount = 0;
  if (a == 0) memset(f.oneByte, 0, sizeof f.oneByte);
  // EUC codes are held with the high bits removed (bytes A4 A2 are code 0x2422), Shift-JIS codes
  // as they stand.
  const uint64_t leadMin = f.euc ? 0x01 : 0x80, leadMax = f.euc ? 0x7F : 0xFF;
  const uint64_t trailMax = f.euc ? 0x7F : 0xFF;

  char kind;
  uint64_t lo, hi;
  const char* next;
  // First pass: one-byte codes and the lead and trail sets. The C items must wait, as their slots
  // cannot be located before both sets are complete.
  for (const char* p = value; *p; p = next) {
    if (!ParseAreaItem(p, &kind, &lo, &hi, &next)) continue;
    if (kind == 'O') {
      if ((f.euc && a != 0) || lo > hi || hi >= 0x100) continue;
      for (uint64_t c = lo; c <= hi; ++c) f.oneByte[c] = kPending;
    } else if (kind == 'F') {
      SetRange(ar.lead, lo, hi, leadMin, leadMax);
    } else if (kind == 'S') {
      SetRange(ar.trail, lo, hi, 0x01, trailMax);
    }
  }
  int leads = 0;
  // Marks become consecutive indexes: with 0x81 and 0x82 marked, they get 0 and 1. Trail ranges
  // start at 0x01, so at most 255 bytes are valid, the highest index is 254, and 255 stays free
  // for "invalid".
  for (int b = 0; b < 256; ++b) ar.lead[b] = ar.lead[b] ? static_cast<unsigned char>(leads++) : 255;
  for (int b = 0; b < 256; ++b) {
    ar.trail[b] = ar.trail[b] ? static_cast<unsigned char>(ar.trailCount++) : 255;
  }
  size_t slots = static_cast<size_t>(leads) * ar.trailCount;
  // At least one element, because malloc(0) may return null and null here means an unusable area.
  ar.cache2 = static_cast<uint32_t*>(malloc((slots ? slots : 1) * sizeof(uint32_t)));
  if (!ar.cache2) {
    // Cvsjs_CharLen reads these slots even when the area failed; clearing them keeps its answer
    // the same on every call.
    if (a == 0) memset(f.oneByte, 0, sizeof f.oneByte);
    return false;
  }
  for (size_t i = 0; i < slots; ++i) ar.cache2[i] = kOutside;

  // Second pass: marks the codes to be converted on first use. Slot works from here on because
  // cache2 and the index maps are set; codes outside the lead and trail sets are passed over.
  for (const char* p = value; *p; p = next) {
    if (!ParseAreaItem(p, &kind, &lo, &hi, &next) || kind != 'C') continue;
    if (lo > hi || hi >= 0x10000) continue;
    for (uint64_t c = lo; c <= hi; ++c) {
      if (uint32_t* s = Slot(f, a, c)) *s = kPending;
    }
  }
  // 0x8E and 0x8F without their high bit. Their rows stay in the grid, so the other indexes hold,
  // but no pair can reach them any more, the overrides below included.
  if (f.euc && a == 0) ar.lead[0x0E] = ar.lead[0x0F] = 255;  // single-shift prefixes

  const char* ov = nullptr;
  // Comes after the C items so that an override replaces kPending and iconv is not asked for that
  // code. Of two overrides for one code the later wins.
  if (Cmcnf_GetString(conf, f.overrideSection, f.keys[a], "", &ov) == 0 && ov) {
    uint64_t code, v;
    for (const char* p = ov; *p; p = next) {
      if (!ParseOverrideItem(p, &code, &v, &next)) continue;
      if (uint32_t* s = Slot(f, a, code)) *s = static_cast<uint32_t>(v);
    }
  }
  return true;
}

// Call with f.lock held. The bit is set whether or not the build succeeds, so a failed area is not
// tried again and later configuration changes do not reach it.
bool EnsureArea(Family& f, int a) {
  uint32_t bit = 1u << a;
  if (!(f.tryFlag & bit)) {
    f.tryFlag |= bit;
    if (!BuildArea(f, a)) {
      free(f.area[a].cache2);
      f.area[a].cache2 = nullptr;
    }
  }
  return f.area[a].cache2 != nullptr;
}

// Runs iconv on one character; the UTF-8 result (1 to 15 bytes) goes to
// out.  0 when iconv is unusable or fails.
size_t IconvOne(Family& f, const char* in, size_t inLen, char* out) {
  // The handle is opened once per family, with the names in force at the first character that
  // needs iconv; a failed open is remembered as well.
  if (!(f.tryFlag & kIconvTried)) {
    f.tryFlag |= kIconvTried;
    const char* from = f.euc ? cvcnv_Eucp : cvcnv_SJisp;
    if (from && cvcnv_Utf8p) f.cd = iconv_open(cvcnv_Utf8p, from);
  }
  if (f.cd == reinterpret_cast<iconv_t>(-1)) return 0;
  // Returns the handle to its initial state, so that an earlier failed character cannot influence
  // this one.
  iconv(f.cd, nullptr, nullptr, nullptr, nullptr);
  char buf[16];
  char* ip = const_cast<char*>(in);
  char* op = buf;
  size_t il = inLen, ol = sizeof buf;
  size_t r = iconv(f.cd, &ip, &il, &op, &ol);
  size_t n = sizeof buf - ol;
  // 15 bytes at most, since the terminator takes the sixteenth byte of the caller's buffer.
  if (r == static_cast<size_t>(-1) || n < 1 || n > 15) return 0;
  memcpy(out, buf, n);
  out[n] = '\0';
  return n;
}

// Decodes out (n bytes) when it is exactly one UTF-8 character of 1 to 6
// bytes; 0 otherwise (then the result is used but not cached).
uint32_t DecodeOne(const char* s, size_t n) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  if (n == 1) return u[0] < 0x80 ? u[0] : 0;
  // The lead byte must announce exactly n bytes, which rules out results of several characters.
  // For E3 81 82 the length is 3, the mask 0x7F >> 3 keeps 3, and the two trail bytes bring the
  // value to 0x3042.
  size_t len = u[0] >= 0xFC ? 6 : u[0] >= 0xF8 ? 5 : u[0] >= 0xF0 ? 4 : u[0] >= 0xE0 ? 3 : u[0] >= 0xC0 ? 2 : 0;
  if (len != n || u[0] >= 0xFE) return 0;
  uint32_t cp = u[0] & (0x7F >> len);
  for (size_t i = 1; i < n; ++i) {
    if ((u[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (u[i] & 0x3F);
  }
  return cp;
}

// Converts the character with code `code` of area `a` (f.lock held).
void Convert(Family& f, int a, uint32_t code, const char* in, size_t inLen,
             char* out, const char* subst, uint32_t* lost) {
  if (!EnsureArea(f, a)) return Substitute(out, subst, lost);
  uint32_t* slot = Slot(f, a, code);
  if (!slot) return Substitute(out, subst, lost);
  uint32_t v = *slot;
  // First use of this code: iconv writes straight into out, and the outcome decides what the slot
  // keeps.
  if (v == kPending) {
    size_t n = IconvOne(f, in, inLen, out);
    // A lone "?" for any other input is taken as iconv's own replacement, so the caller's
    // substitution text and the lost flag apply instead.
    if (n == 0 || (n == 1 && out[0] == '?' && in[0] != '?')) {
      *slot = kNoConv;
      return Substitute(out, subst, lost);
    }
    uint32_t cp = DecodeOne(out, n);
    // When the result is not a single character the slot stays kPending, and iconv runs again each
    // time the code comes up.
    if (cp != 0 && cp < 0x80000000u) *slot = cp;
    return;
  }
  // 0 is a one-byte code that no item named; from 0x80000000 up PutUtf8 has no encoding.
  if (v == 0 || v >= 0x80000000u) return Substitute(out, subst, lost);
  PutUtf8(v, out);
}

}  // namespace

// ---------------------------------------------------------------------------

extern "C" {

int Cvcnv_Init(CMCNF_CONF* conf) {
  // Takes both locks together without risk of deadlock, so no conversion sees a half-changed set
  // of names. Areas and handles already made are not rebuilt, hence the call belongs before the
  // first conversion.
  std::scoped_lock lock(g_euc.lock, g_sjis.lock);
  cvcnv_Confp = conf;
  const char* s;
  Cmcnf_GetString(conf, "CodeConvert/LocaleName", "UTF8", "UTF-8//", &s);
  // Points into the configuration or to the literal default; no copy is made, so the configuration
  // must outlive its use.
  cvcnv_Utf8p = s;
  Cmcnf_GetString(conf, "CodeConvert/LocaleName", "EUC", "EUC-JP//", &s);
  cvcnv_Eucp = s;
  Cmcnf_GetString(conf, "CodeConvert/LocaleName", "SHIFT", "SJIS//", &s);
  cvcnv_SJisp = s;
  return 1;
}

int Cveuc_CharLen(const char* s) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  if (u[0] == 0) return 0;
  if (u[0] < 0x80) return 1;
  // The tests stop at the first byte below 0x80, the terminator included, so a truncated character
  // is not read past its end.
  if (u[0] == 0x8F) return u[1] >= 0x80 && u[2] >= 0x80 ? 3 : -1;
  return u[1] >= 0x80 ? 2 : -1;
}

int Cvsjs_CharLen(const char* s) {
  // Asks the host first, so that a module measures characters with the host's code areas rather
  // than its own.
  if (auto fwd = reinterpret_cast<decltype(&Cvsjs_CharLen)>(
          Cmsht_Forward(CMSHT_CVSJS_CHARLEN, reinterpret_cast<void*>(&Cvsjs_CharLen)))) {
    return fwd(s);
  }
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  if (u[0] == 0) return 0;
  if (u[0] < 0x80) return 1;
  uint32_t one;
  {
    std::lock_guard<std::mutex> lock(g_sjis.lock);
    // The result is ignored on purpose: without an area the one-byte slots are all 0 and the
    // answer follows from the next byte alone.
    EnsureArea(g_sjis, 0);
    one = g_sjis.oneByte[u[0]];
  }
  if (one != 0) return 1;
  return u[1] == 0 ? -1 : 2;
}

int Cveuc_ConvertToUnicode(const char* src, char* out, const char* subst, uint32_t* lost) {
  if (auto fwd = reinterpret_cast<decltype(&Cveuc_ConvertToUnicode)>(Cmsht_Forward(
          CMSHT_CVEUC_CONVERTTOUNICODE, reinterpret_cast<void*>(&Cveuc_ConvertToUnicode)))) {
    return fwd(src, out, subst, lost);
  }
  const unsigned char* u = reinterpret_cast<const unsigned char*>(src);
  int len = Cveuc_CharLen(src);
  if (len == 0) {
    out[0] = '\0';
    return 1;
  }
  if (len < 0) {
    Substitute(out, subst, lost);
    return 1;
  }
  int area = 0;
  uint32_t code;
  char in[3];
  size_t inLen;
  if (len == 1) {
    code = u[0];
  } else if (u[0] == 0x8E) {
    // The second byte is at least 0x80, so the code falls in 0x80..0xFF and uses a one-byte slot
    // of area 0.
    code = u[1];
  } else if (len == 3) {
    area = 1;
    // 8F B0 A1 becomes code 0x3021 in area 1; the area number stands in for the dropped prefix.
    code = (static_cast<uint32_t>(u[1] & 0x7F) << 8) | (u[2] & 0x7F);
  } else {
    code = (static_cast<uint32_t>(u[0] & 0x7F) << 8) | (u[1] & 0x7F);
  }
  // A multi-byte character whose code falls below 0x100 (a lead 0x80, or a
  // 0x8F prefix followed by 0x80) is malformed: it must never reach the
  // one-byte slots.
  if (len >= 2 && u[0] != 0x8E && code < 0x100) {
    Substitute(out, subst, lost);
    return 1;
  }
  // Rebuilds the bytes for iconv from area and code. Area 1 has to be tested first: its codes are
  // also 0x100 or more and would lose their 0x8F prefix in the next branch.
  if (area == 1) {
    in[0] = static_cast<char>(0x8F);
    in[1] = static_cast<char>((code >> 8) | 0x80);
    in[2] = static_cast<char>((code & 0x7F) | 0x80);
    inLen = 3;
  } else if (code >= 0x100) {
    in[0] = static_cast<char>((code >> 8) | 0x80);
    in[1] = static_cast<char>((code & 0xFF) | 0x80);
    inLen = 2;
  } else if (code >= 0x80) {
    in[0] = static_cast<char>(0x8E);
    in[1] = static_cast<char>(code);
    inLen = 2;
  } else {
    in[0] = static_cast<char>(code);
    inLen = 1;
  }
  std::lock_guard<std::mutex> lock(g_euc.lock);
  Convert(g_euc, area, code, in, inLen, out, subst, lost);
  return 1;
}

int Cvsjs_ConvertToUnicode(const char* src, char* out, const char* subst, uint32_t* lost) {
  if (auto fwd = reinterpret_cast<decltype(&Cvsjs_ConvertToUnicode)>(Cmsht_Forward(
          CMSHT_CVSJS_CONVERTTOUNICODE, reinterpret_cast<void*>(&Cvsjs_ConvertToUnicode)))) {
    return fwd(src, out, subst, lost);
  }
  const unsigned char* u = reinterpret_cast<const unsigned char*>(src);
  if (u[0] == 0) {
    out[0] = '\0';
    return 1;
  }
  // Taken before the maps are read, unlike in the EUC converter, because here the configured slots
  // decide whether the character has one byte or two.
  std::lock_guard<std::mutex> lock(g_sjis.lock);
  if (!EnsureArea(g_sjis, 0)) {
    Substitute(out, subst, lost);
    return 1;
  }
  char in[2];
  if (u[0] < 0x80 || g_sjis.oneByte[u[0]] != 0) {
    in[0] = static_cast<char>(u[0]);
    Convert(g_sjis, 0, u[0], in, 1, out, subst, lost);
    return 1;
  }
  // The terminator is tested first, so a lead byte at the end of the string gives the substitution
  // text.
  if (u[1] == 0 || g_sjis.area[0].lead[u[0]] == 255 || g_sjis.area[0].trail[u[1]] == 255) {
    Substitute(out, subst, lost);
    return 1;
  }
  in[0] = static_cast<char>(u[0]);
  in[1] = static_cast<char>(u[1]);
  // The lead byte is at least 0x80 here, so the code (0x82A0 for 82 A0) cannot fall among the
  // one-byte slots.
  Convert(g_sjis, 0, (static_cast<uint32_t>(u[0]) << 8) | u[1], in, 2, out, subst, lost);
  return 1;
}

}  // extern "C"
