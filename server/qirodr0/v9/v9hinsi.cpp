// Parts of speech of the older kinds, the written forms made from readings,
// the old-to-new Shift-JIS substitution and the byte helpers.
#include <algorithm>
#include <cstring>

#include "v9dic.h"

namespace v9 {

// ---- vector lengths ----------------------------------------------------------
// Each returns the vector's length, or 0 when it is bad or does not fit avail.

uint32_t Get8Hinsi(const uint8_t* p, uint32_t avail) {
  if (avail < 1) return 0;
  uint32_t n = 1;
  // Either of the low two bits announces a second byte, the one GetHinNo8 reads its numbers from.
  if (p[0] & 3) ++n;
  // Bit 0x08 adds a byte, and bit 0x40 of that byte adds one more. With p[0] = 0x09 and p[2] =
  // 0x40 the length is 4. The check before p[n] keeps the read within avail.
  if (p[0] & 0x08) {
    if (avail < n + 1) return 0;
    if (p[n] & 0x40) ++n;
    ++n;
  }
  return n <= avail ? n : 0;
}

uint32_t Get7Hinsi(const uint8_t* p, uint32_t avail) {
  if (avail < 1) return 0;
  uint32_t n = 0;
  // Bit 0 is masked off because it only tells whether an okurigana byte follows, which is added
  // after the switch: 4 gives length 2, 5 gives 3. First bytes not listed are bad.
  switch (p[0] & 0xFE) {
    case 0: case 2: case 8: case 10: case 16: n = 1; break;
    case 4: n = 2; break;
    case 6: n = 3; break;
    case 12: case 14: n = 4; break;
    case 22:
      // The top three bits of the second byte select the number in GetHinNo7c, which has no case
      // for 111.
      if (avail < 2 || (p[1] & 0xE0) == 0xE0) return 0;
      n = 2;
      break;
    default: return 0;
  }
  if (p[0] & 1) ++n;  // the okurigana byte
  return n <= avail ? n : 0;
}

uint32_t Get34Hinsi(const uint8_t* p, uint32_t avail) {
  if (avail < 1) return 0;
  uint32_t n = p[0] == 19 ? 4 : 1;
  return n <= avail ? n : 0;
}

uint32_t Get56Hinsi(const uint8_t* p, uint32_t avail) {
  if (avail < 1) return 0;
  uint32_t n = 1;
  // The three tests exclude one another, so their order does not matter. In the middle one, bits 4
  // and 5 of the second byte count further bytes: p[1] = 0x20 gives 2 + 2 = 4, and the longest
  // vector has 5. Other first bytes stand alone.
  if ((p[0] & 30) == 8) {
    n = 4;
  } else if ((p[0] & 26) == 2) {
    if (avail < 2) return 0;
    n = 2 + ((p[1] & 48) >> 4);
  } else if ((p[0] & 30) == 14) {
    n = 2;
  }
  return n <= avail ? n : 0;
}

// Returns the byte that bit 0x40 announces in a kind-8 vector, or -1 when there is none. It
// follows the same layout as Get8Hinsi: {0x08, 0x40, 7} gives 7, and with a low bit set in the
// first byte everything moves one place on. A first byte with 0x10 set gives -1 even when 0x08 is
// set too.
int HinVec2GoHin(const uint8_t* vec, uint32_t len) {
  if (len < 1 || (vec[0] & 0x18) != 0x08) return -1;
  uint32_t x = (vec[0] & 3) ? 2 : 1;  // the byte added for 0x08
  if (x + 1 >= len || !(vec[x] & 0x40)) return -1;
  return vec[x + 1];
}

// ---- numbers -------------------------------------------------------------------

namespace {

void Add(std::vector<uint16_t>& out, uint16_t n) { out.push_back(n); }

void GetHinNo8Dousi(uint8_t b1, std::vector<uint16_t>& out) {
  // A zero low nibble gives no number, whatever the upper bits say.
  if ((b1 & 0x0F) == 0) return;
  switch (b1 & 0x70) {
    case 0x10: case 0x50: Add(out, 29); return;
    case 0x30: Add(out, 27); return;
    case 0x40: Add(out, 28); return;
    case 0x60: Add(out, 30); return;
    case 0x20: break;
    default: return;
  }
  // Used only when bits 4 to 6 are 0x20. A 0 in the table means no number: 0x24 gives 18, while
  // 0x26 gives nothing.
  static const uint8_t kLow[16] = {0, 17, 26, 17, 18, 19, 0, 20, 0, 25, 21, 22, 23, 24, 25, 0};
  if (kLow[b1 & 0x0F]) Add(out, kLow[b1 & 0x0F]);
}

// The second byte is read in one of three ways: 0x40 to 0x7F is one fixed number, 0x81 to 0x87
// picks from a table, and below 0x40 the low four bits are flags that can each add a number. So
// 0x83 gives 13 and 0x0A gives 2 and 4. Other values add nothing.
void GetHinNo8TypeVec(uint8_t b1, std::vector<uint16_t>& out) {
  if ((b1 & 0xC0) == 0x40) {
    Add(out, 31);
  } else if (b1 >= 0x81 && b1 <= 0x87) {
    static const uint8_t kNo[7] = {11, 12, 13, 14, 9, 10, 16};
    Add(out, kNo[b1 - 0x81]);
  } else if (b1 < 0x40) {
    if (b1 & 0x08) Add(out, 2);
    if (b1 & 0x04) Add(out, 3);
    if (b1 & 0x02) Add(out, 4);
    if (b1 & 0x01) Add(out, 5);
  }
}

// The low nibble is a code and the upper bits add to it: 0x5D gives 6 and 32, then 15 because it
// is above 63, then 33 for bit 0x10. The order counts, since the search reports the first accepted
// number and keeps the rest for the following steps.
void GetHinNo8TypeCode(uint8_t b1, std::vector<uint16_t>& out) {
  switch (b1 & 0x0F) {
    case 1: Add(out, 32); break;
    case 2: Add(out, 30); break;
    case 4: Add(out, 29); break;
    case 5: Add(out, 29); Add(out, 32); break;
    case 8: Add(out, 1); break;
    case 9: Add(out, 8); break;
    case 10: Add(out, 7); break;
    case 11: Add(out, 7); Add(out, 32); break;
    case 12: Add(out, 6); break;
    case 13: Add(out, 6); Add(out, 32); break;
    case 14: Add(out, 6); Add(out, 30); break;
    default: break;
  }
  if (b1 > 63) Add(out, 15);
  if (b1 & 0x10) Add(out, 33);
}

uint16_t GetHinNo8(const uint8_t* v, uint32_t len, std::vector<uint16_t>& out) {
  uint16_t kind = 0x8000;
  // Bit 0x08 matters only together with 0x10: alone it leaves 0x8000. DicDataSet later reports
  // 0x8000, 0x4000 and 0x2000 as kinds 1, 2 and 4.
  if (v[0] & 0x10) kind = (v[0] & 0x18) == 0x18 ? 0x2000 : 0x4000;
  // A missing second byte counts as 0, from which the three helpers below add no number.
  uint8_t b1 = len > 1 ? v[1] : 0;
  switch (v[0] & 3) {
    case 0: Add(out, 1); break;
    case 1: GetHinNo8Dousi(b1, out); break;
    case 2: GetHinNo8TypeVec(b1, out); break;
    case 3: GetHinNo8TypeCode(b1, out); break;
  }
  return kind;
}

// Unused places in no are 0 and are skipped when the numbers are added.
struct Pair7 {
  uint8_t key;
  uint8_t no[3];
};
// Keys are even because the lookup masks off bit 0. The match is exact, so a value without a row
// gives no number.
constexpr Pair7 kHin7a[] = {
    {2, {33}},        {4, {16}},         {8, {15}},      {10, {15, 33}},     {16, {32}},
    {18, {32, 33}},   {24, {32, 15}},    {32, {30}},     {40, {15, 30}},     {64, {29}},
    {72, {15, 29}},   {80, {29, 32}},    {88, {15, 29, 32}}, {128, {1}},     {130, {1, 33}},
    {136, {1, 15}},   {144, {8}},        {152, {8, 15}}, {160, {7}},         {168, {7, 15}},
    {192, {6}},       {200, {6, 15}},    {208, {6, 32}}, {216, {6, 15, 32}},
};

// Bit 0 of the first byte is ignored. For 4 and 6 the second byte is looked up whole: 89 becomes
// key 88 and gives 15, 29 and 32.
void GetHinNo7a(const uint8_t* v, uint32_t len, std::vector<uint16_t>& out) {
  uint8_t b = v[0] & 0xFE;
  if (v[0] == 0 || v[0] == 1) {
    Add(out, 1);
  } else if (b == 2) {
    Add(out, 6);
  } else if ((b == 4 || b == 6) && len > 1) {
    for (const Pair7& p : kHin7a) {
      if (p.key != (v[1] & 0xFE)) continue;
      for (uint8_t n : p.no)
        if (n) Add(out, n);
    }
  }
}

void GetHinNo7b(const uint8_t* v, uint32_t len, std::vector<uint16_t>& out) {
  uint8_t b = v[0] & 0xFE;
  if (b == 8 || b == 10) {
    Add(out, 5);
    return;
  }
  // Except for first bytes 8 and 10, which have returned above, the second byte decides first; the
  // third and fourth count only when it matches none of these values. Its low two bits are
  // ignored.
  uint8_t b1 = len > 1 ? v[1] & 0xFC : 0;
  if (b1 == 8 || b1 == 128) return Add(out, 29);
  if (b1 == 4) return Add(out, 30);
  if (b1 == 16) return Add(out, 28);
  if (b1 == 32) return Add(out, 27);
  uint8_t c = len > 2 ? v[2] : 0;
  uint8_t d = len > 3 ? v[3] & 0xFC : 0;
  // Just one of c and d may be set; with both set or both zero no number is added. Within a byte
  // the first test that holds wins: c = 0x60 gives 17, not 26, and d = 0x14 gives 25, not 23.
  if (d == 0) {
    if (c >= 128 || (c & 0x20)) Add(out, 17);
    else if (c & 0x40) Add(out, 26);
    else if (c & 0x10) Add(out, 18);
    else if (c & 0x08) Add(out, 19);
    else if (c & 0x02) Add(out, 20);
  } else if (c == 0) {
    if (d >= 128 || (d & 0x04)) Add(out, 25);
    else if (d & 0x40) Add(out, 21);
    else if (d & 0x10) Add(out, 23);
    else if (d & 0x08) Add(out, 24);
  }
}

// For a first byte of 22 only the top three bits of the second byte count, so 0x9F gives 13 just
// as 0x80 does.
void GetHinNo7c(const uint8_t* v, uint32_t len, std::vector<uint16_t>& out) {
  uint8_t b = v[0] & 0xFE;
  if (b == 16) {
    Add(out, 10);
  } else if (b == 22 && len > 1) {
    switch (v[1] & 0xE0) {
      case 0x00: case 0x20: Add(out, 31); break;
      case 0x40: Add(out, 11); break;
      case 0x60: Add(out, 12); break;
      case 0x80: Add(out, 13); break;
      case 0xA0: Add(out, 9); break;
      case 0xC0: Add(out, 14); break;
    }
  }
}

uint16_t GetHinNo7(uint32_t kind, const uint8_t* v, uint32_t len, std::vector<uint16_t>& out) {
  uint16_t bits = kind == kKindRam ? 0x4000 : 0x8000;
  // With bit 0 set, the last byte is the okurigana byte; a 0 there marks the word 0x4000. So {5,
  // 2, 0} gives number 33 as 0x4021.
  if (len > 1 && (v[0] & 1) && v[len - 1] == 0) bits = 0x4000;
  switch (v[0] & 0x18) {
    case 0x00: GetHinNo7a(v, len, out); break;
    case 0x08: GetHinNo7b(v, len, out); break;
    default: GetHinNo7c(v, len, out); break;
  }
  return bits;
}

// Oldest kinds: one number per entry.  Their numbers carry no kind bits of
// their own; an ordinary word (number 1, 5, 6 or 9 without 0x4000) counts as
// a kind-1 word, so that the word-kind filter and the reported kind treat it
// like the kind-1 words of the newer kinds.
uint16_t OldHinVec2HinNo(uint32_t kind, const uint8_t* v, std::vector<uint16_t>& out) {
  if (kind == kKind3 || kind == kKind4) {
    // The number is 1 either way; one byte value, different for kinds 3 and 4, only changes the
    // kind bits.
    if (v[0] == (kind == kKind3 ? 8 : 40)) {
      Add(out, 1);
      return 0x4000;
    }
    Add(out, 1);
    return 0x8000;
  }
  // Numbers 6, 5 and 9 need bit 0x10, the bit that also gives 0x4000 below: 0x12 ends as 0x4006
  // and 0x02 as 0x8001.
  switch (v[0] & 22) {
    case 18: Add(out, 6); break;
    case 20: Add(out, 5); break;
    case 22: Add(out, 9); break;
    default: Add(out, 1); break;
  }
  return (v[0] & 0x10) ? 0x4000 : 0x8000;
}

}  // namespace

// Returns the numbers of one vector with the kind bits joined on; DicHinNoCheck splits them again
// with 0xFFF and 0xF000. An empty result, as for a zero length or an unknown kind, makes the
// search pass over the word.
std::vector<uint16_t> HinVec2HinNo(uint32_t kind, const uint8_t* vec, uint32_t len) {
  std::vector<uint16_t> out;
  if (len == 0) return out;
  uint16_t bits = 0;
  if (kind == kKind8) {
    bits = GetHinNo8(vec, len, out);
  } else if (kind == kKind7 || kind == kKind7R || kind == kKindRam) {
    bits = GetHinNo7(kind, vec, len, out);
  } else if (IsOldKind(kind)) {
    bits = OldHinVec2HinNo(kind, vec, out);
  }
  for (uint16_t& n : out) n |= bits;
  return out;
}

// ---- written forms -----------------------------------------------------------

namespace {

// JIS X 0208 codes of the half-width bytes 0xA1..0xDF in katakana.
constexpr uint16_t kKana[63] = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527,  // ｡｢｣､･ｦｧｨｩｪ
    0x2529, 0x2563, 0x2565, 0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528,  // ｫｬｭｮｯｰｱｲｳｴ
    0x252A, 0x252B, 0x252D, 0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B,  // ｵｶｷｸｹｺｻｼｽｾ
    0x253D, 0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D,  // ｿﾀﾁﾂﾃﾄﾅﾆﾇﾈ
    0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561,  // ﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒ
    0x2562, 0x2564, 0x2566, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x256D, 0x256F,  // ﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜ
    0x2573, 0x212B, 0x212C,                                                          // ﾝﾞﾟ
};

// Voicing marks a byte takes into its character (dakschk, chkdaku).
int Voicing(uint8_t c, uint8_t next, int mode) {
  // The result is added to the character's JIS code, which works because voiced and half-voiced
  // forms directly follow the plain one: 0xCA 0xDF is 0x254F + 2 = 0x2551, パ.
  if (next == 0xDE && c >= 0xB6 && c <= 0xC4) return 1;
  if ((next == 0xDE || next == 0xDF) && c >= 0xCA && c <= 0xCE) return next == 0xDE ? 1 : 2;
  // 0x2526 + 0x4E = 0x2574. Mode 1 leaves this out because JIS X 0208 has no hiragana in that
  // cell; the mark then becomes a character of its own.
  if (mode == 0 && next == 0xDE && c == 0xB3) return 0x4E;  // ウ to ヴ
  return 0;
}

}  // namespace

// Two JIS rows share one lead byte: odd rows take the lower trail bytes, stepping over 0x7F, and
// even rows those from 0x9F up. So 0x2522 becomes 0x8341 and 0x2422 becomes 0x82A0.
uint16_t ConvToSJis(uint16_t jis) {
  uint8_t j1 = jis >> 8, j2 = jis & 0xFF;
  uint8_t s1 = uint8_t(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
  uint8_t s2 = uint8_t(j2 + ((j1 & 1) ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E));
  return uint16_t(s1 << 8 | s2);
}

// Mode 0 writes katakana and mode 1 hiragana; other modes give an empty string. In mode 1 the
// bytes 0xB6 0xDE become 0x252C, then 0x242C, and come out as 0x82AA, が.
std::string HyokiMojiCvt(int mode, const std::string& yomi) {
  std::string out;
  if (mode != 0 && mode != 1) return out;
  for (size_t i = 0; i < yomi.size(); ++i) {
    uint8_t c = uint8_t(yomi[i]);
    uint16_t jis;
    if (c >= 0xA1 && c <= 0xDF) {
      uint8_t next = i + 1 < yomi.size() ? uint8_t(yomi[i + 1]) : 0;
      int add = Voicing(c, next, mode);
      jis = uint16_t(kKana[c - 0xA1] + add);
      // The mark has gone into this character, so it must not be written again by itself.
      if (add) ++i;
      // Hiragana share the katakana cells one row up (row 4 against 5).
      if (mode == 1 && (jis >> 8) == 0x25) jis = uint16_t(jis - 0x100);
    } else {
      jis = 0x2129;  // ？ for a byte that is no half-width kana
    }
    uint16_t s = ConvToSJis(jis);
    out.push_back(char(s >> 8));
    out.push_back(char(s & 0xFF));
  }
  return out;
}

namespace {
// Each pair is exchanged in both directions and no code stands in two pairs, so converting a
// string twice restores it.
constexpr uint16_t kSjisPairs[22][2] = {
    {0x88B1, 0xE9CB}, {0x89A7, 0xE9F2}, {0x8A61, 0xE579}, {0x8A68, 0x9D98}, {0x8A96, 0xE27D},
    {0x8AC1, 0x9FF3}, {0x8AD0, 0xE67C}, {0x8C7A, 0xE8F2}, {0x8D7B, 0xE1E6}, {0x8EC7, 0xE541},
    {0x9078, 0xE8D5}, {0x9147, 0xE6CB}, {0x92D9, 0x9AE2}, {0x9376, 0xE1E8}, {0x938E, 0x9E8D},
    {0x9393, 0x9FB7}, {0x93F4, 0xE78E}, {0x9488, 0xE5A2}, {0x954F, 0x9E77}, {0x9699, 0x98D4},
    {0x96F7, 0xE54D}, {0x9855, 0xE2C4},
};
// Bytes 0xA0 to 0xDF lie between the two ranges, so half-width kana count as single bytes.
bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
}  // namespace

void DicSjisCnv(std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t b = uint8_t(s[i]);
    if (!IsLead(b)) continue;
    // A lead byte at the very end has no partner and stays as it is.
    if (i + 1 >= s.size()) break;
    // Leads from 0xF0 up are outside the table; their characters are only stepped over.
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) {
      uint16_t c = uint16_t(b << 8 | uint8_t(s[i + 1]));
      for (const auto& p : kSjisPairs) {
        uint16_t to = c == p[0] ? p[1] : c == p[1] ? p[0] : 0;
        if (!to) continue;
        s[i] = char(to >> 8);
        s[i + 1] = char(to & 0xFF);
        break;
      }
    }
    // Steps over the trail byte, which may itself lie in the lead range, as in 0x83 0x81, and
    // would shift the pairing of the rest.
    ++i;
  }
}

// Removes the two-byte character at position v & 7 (counted from 0); a form
// with fewer characters keeps all of them.
void ChgOkuriHyoki(std::string& s, uint8_t v) {
  size_t pos = 0;
  for (uint32_t k = 0; pos < s.size(); ++k) {
    // A lead byte cut off at the end counts as a character of one byte.
    size_t w = IsLead(uint8_t(s[pos])) && pos + 1 < s.size() ? 2 : 1;
    if (k == uint32_t(v & 7)) {
      // A single-byte character at that position is left in place.
      if (w == 2) s.erase(pos, 2);
      return;
    }
    pos += w;
  }
}

// ---- byte helpers ----------------------------------------------------------------

int yystrcmp(const std::string& a, const std::string& b) {
  // memcmp compares unsigned bytes, so kana sort above ASCII even where char is signed. When one
  // string begins the other, the shorter comes first. The binary search in Position relies on
  // readings being stored in this order.
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c == 0) c = a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Widened before multiplying, so the product of two 16-bit values always fits. GetPercent uses
// both helpers: 3 blocks into a range of 7 is 300 / 7 = 42.
uint32_t QrMul(uint16_t a, uint16_t b) { return uint32_t(a) * b; }
// A zero divisor gives 0, and the quotient is cut to 16 bits.
uint16_t QrDiv(uint32_t a, uint16_t b) { return b == 0 ? 0 : uint16_t(a / b); }

}  // namespace v9
