// Unicode character converters: one UTF-8 character to Shift-JIS or EUC-JP
// per plane, and the Unix/Windows mapping of single UTF-16 characters.
#include <iconv.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "cmsht.h"
#include "cvcnv.h"
#include "cvint.h"

using namespace cvint;

namespace {

constexpr int kPlanes = 17;
// Both flags share g_tryFlag with the per-plane bits 0 to 16, so they must stay above bit 16.
constexpr uint32_t kSJisTried = 0x10000000u;
constexpr uint32_t kEucTried = 0x20000000u;

const char* const kPlaneKeys[kPlanes] = {  // cvuni_ConfKeyDim
    "UNI0", "UNI1", "UNI2",  "UNI3",  "UNI4",  "UNI5",  "UNI6",  "UNI7", "UNI8",
    "UNI9", "UNI10", "UNI11", "UNI12", "UNI13", "UNI14", "UNI15", "UNI16"};

// ConvertFromUnicode and MapUnixWin take it. It is not recursive, so the table builders they call
// must not lock it again.
std::mutex g_lock;  // guards every table, flag and handle below
unsigned char* g_valid[kPlanes];     // cvuni_ValidTablep: 8192-byte bitmaps
uint32_t* g_sjis[kPlanes];           // cvuni_SJisTablep
uint32_t* g_euc[kPlanes];            // cvuni_EucTablep
uint32_t* g_toWin[kPlanes];          // cvuni_ToWinTablep
uint32_t* g_toUnix[kPlanes];         // cvuni_ToUnixTablep
uint32_t g_tryFlag;                  // cvuni_TryFlag
// One bit per plane, set before the lookup, so each direction asks the configuration at most once
// per plane.
uint32_t g_toWinFlag, g_toUnixFlag;  // cvuni_ToWinFlag, cvuni_ToUnixFlag
// -1 is also what iconv_open returns on failure; kSJisTried and kEucTried tell a failed open from
// one not yet attempted.
iconv_t g_cdSJis = reinterpret_cast<iconv_t>(-1);
iconv_t g_cdEuc = reinterpret_cast<iconv_t>(-1);

// Plane and offset of the UTF-8 character at s; false when it is not a
// well-formed character (overlong forms and encoded surrogates included).
bool PlaneOfUtf8(const char* s, int* plane, uint32_t* off) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  int len = Cvuni_CharLen(s);
  uint32_t cp;
  switch (len) {
    case 0:
    case 1:
      cp = u[0];
      break;
    case 2:
      cp = ((u[0] & 0x1Fu) << 6) | (u[1] & 0x3Fu);
      // Bytes C1 BF decode to 0x7F, which fits in one byte, so they are refused as overlong.
      if (cp < 0x80) return false;
      break;
    case 3:
      cp = ((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      break;
    case 4:
      cp = ((u[0] & 0x07u) << 18) | ((u[1] & 0x3Fu) << 12) | ((u[2] & 0x3Fu) << 6) | (u[3] & 0x3Fu);
      if (cp < 0x10000 || cp > 0x10FFFF) return false;
      break;
    default:
      return false;
  }
  *plane = static_cast<int>(cp >> 16);
  *off = cp & 0xFFFF;
  return true;
}

// Plane and offset of the UTF-16 character at s; false for a high surrogate
// without its low surrogate.
bool PlaneOfUtf16(const char16_t* s, int* plane, uint32_t* off) {
  int n = Cvuni_WcsLen(s);
  if (n < 0) return false;
  // Bits 6 to 9 of the high surrogate hold the plane minus one, and its low six bits head the
  // offset. D83D DE00 gives plane 1, offset 0xF600.
  if (n == 2) {
    *plane = ((s[0] >> 6) & 0x0F) + 1;
    *off = ((static_cast<uint32_t>(s[0]) << 10) & 0xFC00) | (s[1] & 0x3FF);
  } else {
    *plane = 0;
    *off = s[0];
  }
  return true;
}

// The plane's validity bitmap, built when first asked; null when the plane
// has no code area (g_lock held).
unsigned char* ValidTable(int plane) {
  if (g_valid[plane]) return g_valid[plane];
  if (g_tryFlag & (1u << plane)) return nullptr;
  CMCNF_CONF* conf = cvcnv_Confp;
  if (!conf) return nullptr;  // asked again once there is a configuration
  const char* value = nullptr;
  if (Cmcnf_GetString(conf, "CodeConvert/CodeArea", kPlaneKeys[plane], "", &value) != 0 || !value ||
      !*value) {
    // Only a missing or empty value is remembered as "no code area". A failed calloc below sets no
    // bit, so the next call tries again.
    g_tryFlag |= 1u << plane;
    return nullptr;
  }
  unsigned char* bits = static_cast<unsigned char*>(calloc(8192, 1));
  if (!bits) return nullptr;
  char kind;
  uint64_t lo, hi;
  const char* next;
  for (const char* p = value; *p; p = next) {
    // next is set even for a refused item, so continue still moves the loop forward.
    if (!ParseAreaItem(p, &kind, &lo, &hi, &next) || kind != 'C') continue;
    // The upper bound keeps o >> 3 inside the 8192 bytes.
    if (lo > hi || hi >= 0x10000) continue;
    // Offset 0x3042 sets bit 2 of byte 0x608.
    for (uint64_t o = lo; o <= hi; ++o) bits[o >> 3] |= static_cast<unsigned char>(1u << (o & 7));
  }
  g_valid[plane] = bits;
  return bits;
}

// Builds a plane's cache of target codes on first use and keeps it in tables. Each entry starts as
// kPending inside the code area and 0 outside, then overrides replace entries. When malloc fails
// the slot stays null, so a later call retries. The caller holds g_lock.
uint32_t* TargetTable(uint32_t** tables, const char* section, int plane, const unsigned char* bits) {
  if (tables[plane]) return tables[plane];
  uint32_t* t = static_cast<uint32_t*>(malloc(65536 * sizeof(uint32_t)));
  if (!t) return nullptr;
  for (uint32_t o = 0; o < 65536; ++o) t[o] = (bits[o >> 3] >> (o & 7)) & 1 ? kPending : 0;
  const char* ov = nullptr;
  if (Cmcnf_GetString(cvcnv_Confp, section, kPlaneKeys[plane], "", &ov) == 0 && ov) {
    uint64_t off, v;
    const char* next;
    for (const char* p = ov; *p; p = next) {
      if (!ParseOverrideItem(p, &off, &v, &next) || off > 0xFFFF) continue;
      t[off] = static_cast<uint32_t>(v);
    }
  }
  tables[plane] = t;
  return t;
}

// UTF-8 bytes of plane/offset (1 to 3 for plane 0, 4 otherwise).
size_t EncodeUtf8(int plane, uint32_t off, char* out) {
  return static_cast<size_t>(PutUtf8((static_cast<uint32_t>(plane) << 16) | off, out));
}

// Checks the code area first, then the cached or configured value, and asks iconv only for
// kPending entries. An override outside the code area therefore has no effect. The result is 1 on
// every path; a replaced character shows only through Substitute and *lost.
int ConvertFromUnicode(bool toSJis, const char* src, char* out, const char* subst, uint32_t* lost) {
  int plane;
  uint32_t off;
  if (!PlaneOfUtf8(src, &plane, &off) || plane >= kPlanes) {
    Substitute(out, subst, lost);
    return 1;
  }
  // Handled before the tables, so the terminator never becomes substitution text when offset 0 is
  // outside the code area.
  if (plane == 0 && off == 0) {  // the terminator
    out[0] = '\0';
    return 1;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  const unsigned char* bits = ValidTable(plane);
  if (!bits || !((bits[off >> 3] >> (off & 7)) & 1)) {
    Substitute(out, subst, lost);
    return 1;
  }
  uint32_t* t = toSJis ? TargetTable(g_sjis, "CodeConvert/UnicodeToSJIS", plane, bits)
                       : TargetTable(g_euc, "CodeConvert/UnicodeToEUC", plane, bits);
  if (!t) {
    Substitute(out, subst, lost);
    return 1;
  }
  uint32_t v = t[off];
  if (v == 0 || v == kNoConv) {
    Substitute(out, subst, lost);
    return 1;
  }
  if (v != kPending) {
    // The highest non-zero byte gives the length, and bytes go out from the top: 0x82A0 is written
    // as 82 A0.
    int n = v & 0xFF000000u ? 4 : v & 0x00FF0000u ? 3 : v & 0x0000FF00u ? 2 : 1;
    for (int i = 0; i < n; ++i) out[i] = static_cast<char>(v >> (8 * (n - 1 - i)));
    out[n] = '\0';
    return 1;
  }
  uint32_t flag = toSJis ? kSJisTried : kEucTried;
  iconv_t& cd = toSJis ? g_cdSJis : g_cdEuc;
  if (!(g_tryFlag & flag)) {
    // Set before opening, so there is a single attempt. If it fails, cd stays -1 and pending
    // characters end up as kNoConv.
    g_tryFlag |= flag;
    const char* to = toSJis ? cvcnv_SJisp : cvcnv_Eucp;
    if (to && cvcnv_Utf8p) cd = iconv_open(to, cvcnv_Utf8p);
  }
  char in[8];
  size_t inLen = EncodeUtf8(plane, off, in);
  char buf[10];
  size_t n = 0;
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    // Returns the shared handle to its initial state, so nothing from an earlier character affects
    // this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = in;
    char* op = buf;
    size_t il = inLen, ol = sizeof buf;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    n = r == static_cast<size_t>(-1) ? 0 : sizeof buf - ol;
  }
  // A lone "?" for any other input counts as the converter's own replacement, so the caller's text
  // is used instead. The limit of 9 bytes plus terminator fits the 10-byte minimum that FromUtf8
  // allocates.
  if (n < 1 || n > 9 || (n == 1 && buf[0] == '?' && in[0] != '?')) {
    t[off] = kNoConv;
    Substitute(out, subst, lost);
    return 1;
  }
  // Results of 5 to 9 bytes don't fit an entry; it stays kPending and iconv runs again next time.
  if (n <= 4) {
    uint32_t packed = 0;
    for (size_t i = 0; i < n; ++i) packed = (packed << 8) | static_cast<unsigned char>(buf[i]);
    // Only values that read back as the same bytes are cached.
    int back = packed & 0xFF000000u ? 4 : packed & 0x00FF0000u ? 3 : packed & 0x0000FF00u ? 2 : 1;
    // Bytes 00 41 would pack to 0x41 and read back as one byte, so they are not cached. Values
    // equal to a marker would be misread as that marker.
    if (packed != 0 && packed != kPending && packed != kNoConv && static_cast<size_t>(back) == n) {
      t[off] = packed;
    }
  }
  memcpy(out, buf, n);
  out[n] = '\0';
  return 1;
}

// Returns 1 when a configured mapping was written and 0 when the character was copied unchanged.
// out needs room for two units and a terminator.
int MapUnixWin(bool toWin, const char16_t* src, char16_t* out) {
  int plane;
  uint32_t off;
  int units = Cvuni_WcsLen(src);
  if (PlaneOfUtf16(src, &plane, &off) && units > 0) {
    std::lock_guard<std::mutex> lock(g_lock);
    uint32_t& flag = toWin ? g_toWinFlag : g_toUnixFlag;
    uint32_t** tables = toWin ? g_toWin : g_toUnix;
    if (!(flag & (1u << plane))) {
      flag |= 1u << plane;
      const char* value = nullptr;
      const char* section = toWin ? "CodeConvert/UnixToWin" : "CodeConvert/WinToUnix";
      if (cvcnv_Confp &&
          Cmcnf_GetString(cvcnv_Confp, section, kPlaneKeys[plane], "", &value) == 0 && value && *value) {
        uint32_t* t = static_cast<uint32_t*>(calloc(65536, sizeof(uint32_t)));
        if (t) {
          uint64_t o, v;
          const char* next;
          for (const char* p = value; *p; p = next) {
            if (!ParseOverrideItem(p, &o, &v, &next) || o > 0xFFFF) continue;
            t[o] = static_cast<uint32_t>(v);
          }
          tables[plane] = t;
        }
      }
    }
    if (uint32_t* t = tables[plane]) {
      uint32_t v = t[off];
      // 0 is what calloc left for offsets without an override; these fall through to the plain
      // copy.
      if (v != 0 && v != kPending && v != kNoConv) {
        int i = 0;
        // A value above 0xFFFF holds two units, high half first: 0xD83DDE00 writes D83D, then
        // DE00.
        if (v >> 16) out[i++] = static_cast<char16_t>(v >> 16);
        out[i++] = static_cast<char16_t>(v & 0xFFFF);
        out[i] = 0;
        return 1;
      }
    }
  }
  int i = 0;
  // For the terminator (0) or an unpaired high surrogate (-1) nothing is copied, and out becomes
  // an empty string.
  for (; i < units; ++i) out[i] = src[i];
  out[i] = 0;
  return 0;
}

}  // namespace

extern "C" {

// Returns 0 at the terminator and -1 for a malformed sequence. The trail checks stop at the first
// failure, and a zero byte fails them, so nothing past the terminator is read.
int Cvuni_CharLen(const char* s) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  auto cont = [&](int i) { return (u[i] & 0xC0) == 0x80; };
  if (u[0] == 0) return 0;
  if (u[0] < 0x80) return 1;
  if (u[0] >= 0xC0 && u[0] <= 0xDF) return cont(1) ? 2 : -1;
  if (u[0] >= 0xE0 && u[0] <= 0xEF) return cont(1) && cont(2) ? 3 : -1;
  if (u[0] >= 0xF0 && u[0] <= 0xF7) {
    if (!(cont(1) && cont(2) && cont(3))) return -1;
    // The plane comes from the first two bytes: F4 8F gives 16 and is accepted, F4 90 gives 17 and
    // is refused.
    int plane = ((u[0] & 7) << 2) | ((u[1] >> 4) & 3);
    return plane < kPlanes ? 4 : -1;
  }
  return -1;
}

// Only a high surrogate needs a partner; a low surrogate on its own counts as one unit.
int Cvuni_WcsLen(const char16_t* s) {
  if (s[0] == 0) return 0;
  if (s[0] >= 0xD800 && s[0] <= 0xDBFF) return s[1] >= 0xDC00 && s[1] <= 0xDFFF ? 2 : -1;
  return 1;
}

// When Cmsht_Forward returns a function, it handles the whole call and this module's tables and
// iconv handles are not touched. The other three converters below work the same way.
int Cvuni_ConvertToSJis(const char* src, char* out, const char* subst, uint32_t* lost) {
  if (auto fwd = reinterpret_cast<decltype(&Cvuni_ConvertToSJis)>(
          Cmsht_Forward(CMSHT_CVUNI_CONVERTTOSJIS, reinterpret_cast<void*>(&Cvuni_ConvertToSJis)))) {
    return fwd(src, out, subst, lost);
  }
  return ConvertFromUnicode(true, src, out, subst, lost);
}

int Cvuni_ConvertToEuc(const char* src, char* out, const char* subst, uint32_t* lost) {
  if (auto fwd = reinterpret_cast<decltype(&Cvuni_ConvertToEuc)>(
          Cmsht_Forward(CMSHT_CVUNI_CONVERTTOEUC, reinterpret_cast<void*>(&Cvuni_ConvertToEuc)))) {
    return fwd(src, out, subst, lost);
  }
  return ConvertFromUnicode(false, src, out, subst, lost);
}

int Cvuni_UnixToWin(const char16_t* src, char16_t* out) {
  if (auto fwd = reinterpret_cast<decltype(&Cvuni_UnixToWin)>(
          Cmsht_Forward(CMSHT_CVUNI_UNIXTOWIN, reinterpret_cast<void*>(&Cvuni_UnixToWin)))) {
    return fwd(src, out);
  }
  return MapUnixWin(true, src, out);
}

int Cvuni_WinToUnix(const char16_t* src, char16_t* out) {
  if (auto fwd = reinterpret_cast<decltype(&Cvuni_WinToUnix)>(
          Cmsht_Forward(CMSHT_CVUNI_WINTOUNIX, reinterpret_cast<void*>(&Cvuni_WinToUnix)))) {
    return fwd(src, out);
  }
  return MapUnixWin(false, src, out);
}

}  // extern "C"
