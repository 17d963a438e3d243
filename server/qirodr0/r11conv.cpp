// Version-10 readings and written forms: conversions between reading bytes
// and UTF-16, the checks of readings and written forms, and the notation
// modes (okurigana variants, half-width notation) of written forms.
#include <algorithm>
#include <cstring>

#include "r11dic.h"

namespace r11 {

namespace {

// Hiragana of the half-width katakana U+FF66..U+FF9D (0 for the long-vowel mark).
constexpr char16_t kHanKanaHira[56] = {
    0x3092, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3083, 0x3085, 0x3087, 0x3063,
    0,      0x3042, 0x3044, 0x3046, 0x3048, 0x304A, 0x304B, 0x304D, 0x304F, 0x3051,
    0x3053, 0x3055, 0x3057, 0x3059, 0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066,
    0x3068, 0x306A, 0x306B, 0x306C, 0x306D, 0x306E, 0x306F, 0x3072, 0x3075, 0x3078,
    0x307B, 0x307E, 0x307F, 0x3080, 0x3081, 0x3082, 0x3084, 0x3086, 0x3088, 0x3089,
    0x308A, 0x308B, 0x308C, 0x308D, 0x308F, 0x3093};

}  // namespace

char16_t convertAsciiToUcs2Han(uint8_t b) {
  if (b < 0x21 || b == 0x60 || (b >= 0x7F && b <= 0xA0) || b >= 0xE5) return 0x20;
  if (b >= 0xA1 && b <= 0xDF) return char16_t(b + 0xFEC0);
  return b;
}

char16_t ucs2HanToUcs2Zen(char16_t u, bool hira, int mark) {
  switch (u) {
    case 0x20: return 0x2003;
    case 0x22: return 0x201D;
    case 0x27: return 0x2019;
    case 0x5C: return 0xFFE5;
    case 0x7E: return 0xFFE3;
    case 0xE0: return hira ? 0x3090 : 0x30F0;
    case 0xE1: return hira ? 0x3091 : 0x30F1;
    case 0xE2: return 0x30F5;
    case 0xE3: return 0x30F6;
    case 0xE4: return hira ? 0x308E : 0x30EE;
    case 0xFF61: return 0x3002;
    case 0xFF62: return 0x300C;
    case 0xFF63: return 0x300D;
    case 0xFF64: return 0x3001;
    case 0xFF65: return 0x30FB;
    case 0xFF70: return 0x30FC;
    case 0xFF9E: return 0x309B;
    case 0xFF9F: return 0x309C;
    default: break;
  }
  if (u >= 0x21 && u <= 0x7F) return char16_t(u + 0xFEE0);
  if (u >= 0xFF66 && u <= 0xFF9D) {
    char16_t h = kHanKanaHira[u - 0xFF66];
    if (mark == 1 && h == 0x3046) return hira ? 0x3094 : 0x30F4;
    h = char16_t(h + mark);
    return hira ? h : char16_t(h + 0x60);
  }
  return u;
}

bool isSonant(uint8_t b, uint8_t next, bool hira) {
  if (next == 0xDE && b == 0xB3) return !hira;
  if (next == 0xDE && b >= 0xB6 && b <= 0xC4) return true;
  return (next == 0xDE || next == 0xDF) && b >= 0xCA && b <= 0xCE;
}

std::u16string ConvertAsciiStrToUcs2Zen(const std::string& yomi, bool hira) {
  std::u16string s;
  for (size_t i = 0; i < yomi.size(); ++i) {
    uint8_t b = uint8_t(yomi[i]), next = i + 1 < yomi.size() ? uint8_t(yomi[i + 1]) : 0;
    int mark = 0;
    if (isSonant(b, next, hira)) {
      mark = next == 0xDE ? 1 : 2;
      ++i;
    }
    s.push_back(ucs2HanToUcs2Zen(convertAsciiToUcs2Han(b), hira, mark));
  }
  return s;
}

char16_t convertAsciiToUcs2Zen(uint32_t code, bool hira) {
  const uint8_t b = uint8_t(code), m = uint8_t(code >> 8);
  return ucs2HanToUcs2Zen(convertAsciiToUcs2Han(b), hira, m == 0xDE ? 1 : m == 0xDF ? 2 : 0);
}

char16_t UcsHanToUcsZen(char16_t u) { return ucs2HanToUcs2Zen(u, false, 0); }

std::u16string ConvertAsciiStrToUcs2Han(const std::string& yomi) {
  std::u16string s;
  for (char c : yomi) s.push_back(convertAsciiToUcs2Han(uint8_t(c)));
  return s;
}

namespace {

// Half-width katakana of U+30A1..U+30F6 with the mark they need (1 voiced,
// 2 semi-voiced); 0 where the table has no katakana of its own.
struct HanKana {
  char16_t han;
  uint8_t mark;
};
constexpr HanKana kZenKata[86] = {
    {0xFF67, 0}, {0xFF71, 0}, {0xFF68, 0}, {0xFF72, 0}, {0xFF69, 0}, {0xFF73, 0}, {0xFF6A, 0},
    {0xFF74, 0}, {0xFF6B, 0}, {0xFF75, 0}, {0xFF76, 0}, {0xFF76, 1}, {0xFF77, 0}, {0xFF77, 1},
    {0xFF78, 0}, {0xFF78, 1}, {0xFF79, 0}, {0xFF79, 1}, {0xFF7A, 0}, {0xFF7A, 1}, {0xFF7B, 0},
    {0xFF7B, 1}, {0xFF7C, 0}, {0xFF7C, 1}, {0xFF7D, 0}, {0xFF7D, 1}, {0xFF7E, 0}, {0xFF7E, 1},
    {0xFF7F, 0}, {0xFF7F, 1}, {0xFF80, 0}, {0xFF80, 1}, {0xFF81, 0}, {0xFF81, 1}, {0xFF6F, 0},
    {0xFF82, 0}, {0xFF82, 1}, {0xFF83, 0}, {0xFF83, 1}, {0xFF84, 0}, {0xFF84, 1}, {0xFF85, 0},
    {0xFF86, 0}, {0xFF87, 0}, {0xFF88, 0}, {0xFF89, 0}, {0xFF8A, 0}, {0xFF8A, 1}, {0xFF8A, 2},
    {0xFF8B, 0}, {0xFF8B, 1}, {0xFF8B, 2}, {0xFF8C, 0}, {0xFF8C, 1}, {0xFF8C, 2}, {0xFF8D, 0},
    {0xFF8D, 1}, {0xFF8D, 2}, {0xFF8E, 0}, {0xFF8E, 1}, {0xFF8E, 2}, {0xFF8F, 0}, {0xFF90, 0},
    {0xFF91, 0}, {0xFF92, 0}, {0xFF93, 0}, {0xFF6C, 0}, {0xFF94, 0}, {0xFF6D, 0}, {0xFF95, 0},
    {0xFF6E, 0}, {0xFF96, 0}, {0xFF97, 0}, {0xFF98, 0}, {0xFF99, 0}, {0xFF9A, 0}, {0xFF9B, 0},
    {0xFF9C, 0}, {0xFF9C, 0}, {0xFF72, 0}, {0xFF74, 0}, {0xFF66, 0}, {0xFF9D, 0}, {0xFF73, 1},
    {0xFF76, 0}, {0xFF79, 0},
};
constexpr uint32_t kKataFlag = 0x00010000u, kVoiced = 0x01000000u, kSemiVoiced = 0x02000000u,
                   kAlreadyHan = 0x80000000u;

}  // namespace

uint32_t UcsZenToUcsHan(char16_t u) {
  if (u < 0x80 || (u >= 0xFF60 && u <= 0xFF9F)) return u | kAlreadyHan;
  if (u >= 0xFF01 && u <= 0xFF5D) return u - 0xFEE0u;
  if (u >= 0x30A1 && u <= 0x30F6) {
    const HanKana& k = kZenKata[u - 0x30A1];
    uint32_t flags = u >= 0x30F5 ? 0 : kKataFlag;
    if (k.mark == 1) flags |= kVoiced;
    if (k.mark == 2) flags |= kSemiVoiced;
    return k.han | flags;
  }
  switch (u) {
    case 0x3000: return 0x20;
    case 0x201D: return 0x22;
    case 0x2019: return 0x27;
    case 0xFFE5: return 0x5C;
    case 0xFFE3: return 0x7E;
    case 0x3001: return 0xFF64;
    case 0x3002: return 0xFF61;
    case 0x300C: return 0xFF62;
    case 0x300D: return 0xFF63;
    case 0x309B: return 0xFF9E;
    case 0x309C: return 0xFF9F;
    case 0x30FB: return 0xFF65;
    case 0x30FC: return 0xFF70;
    case 0x30F8: return 0xFF9C | kVoiced;
    case 0x30FA: return 0xFF66 | kVoiced;
    default: return u;
  }
}

bool MakeLastYomi(std::string* yomi) {
  if (yomi->empty() || yomi->size() > kMaxYomi || yomi->back() == 0) return false;
  const uint8_t b = uint8_t(--yomi->back());
  // The largest reading below: the lowered byte with the mark that may follow
  // it, then the highest kana byte up to the length of a key.
  if (yomi->size() < kMaxYomi) {
    if (b == 0xB3 || (b >= 0xB6 && b <= 0xC4)) yomi->push_back(char(0xDE));
    else if (b >= 0xCA && b <= 0xCE) yomi->push_back(char(0xDF));
  }
  yomi->resize(kMaxYomi, char(0xDD));
  return true;
}

bool CheckStartReading(uint8_t b) { return b != 0xB0 && b != 0xDE && b != 0xDF; }

bool CheckAvailableReading(uint8_t b) {
  if (b >= 0xE0 && b <= 0xE4) return true;
  if (!((b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF))) return false;
  return std::strchr("!\"(),.?[]{|}", b) == nullptr && (b < 0xA1 || b > 0xA4);
}

uint32_t CheckReading(const char* yomi) {
  uint32_t bits = 0, n = 0;
  for (; yomi[n]; ++n) {
    if (n < 33 && !CheckAvailableReading(uint8_t(yomi[n]))) bits |= 1;
    if (n == 32) {
      bits |= 4;
      break;
    }
  }
  if (n > 0 && !CheckStartReading(uint8_t(yomi[0]))) bits |= 2;
  return bits;
}

bool CheckKey(const char* yomi, uint32_t* error) {
  const uint32_t bits = CheckReading(yomi);
  *error = (bits & 4) ? 19 : (bits & 1) ? 20 : (bits & 2) ? 21 : 0;
  return bits == 0;
}

bool CheckWord(const char16_t* form, uint32_t* error) {
  uint32_t n = 0;
  for (; form[n]; ++n) {
    if (n == kMaxHyoki) {
      *error = 22;
      return false;
    }
    if (form[n] < 0x20) {
      *error = 23;
      return false;
    }
  }
  *error = 0;
  return true;
}

bool IsKatakana(char16_t u) {
  return u == 0x309A || u == 0x309B || (u >= 0x30A1 && u <= 0x30FA) || u == 0x30FC;
}
bool IsNumeric(char16_t u) { return u >= 0xFF10 && u <= 0xFF19; }
bool IsAlphabet(char16_t u) { return (u >= 0xFF21 && u <= 0xFF3A) || (u >= 0xFF41 && u <= 0xFF5A); }
bool IsSymbol(char16_t u) {
  switch (u) {
    case 0x2018: case 0x201D: case 0x203B: case 0x3000: case 0x3001: case 0x3002: case 0x300C:
    case 0x300D: case 0x30FB: case 0xFFE3: case 0xFFE5:
      return true;
    default:
      return (u >= 0xFF01 && u <= 0xFF0F) || (u >= 0xFF1A && u <= 0xFF20) ||
             (u >= 0xFF3B && u <= 0xFF40) || (u >= 0xFF5B && u <= 0xFF5E);
  }
}
bool IsZenRuleCode(char16_t u, uint32_t flags) {
  return (u == 0xFF5E && (flags & 1)) || (u == 0x2018 && (flags & 2)) || (u == 0x203B && (flags & 4));
}
char16_t GetZenRuleCode(char16_t u) {
  return u == 0xFF5E ? 0x7E : u == 0x2018 ? 0x60 : u == 0x203B ? 0x2A : 0;
}
bool IsHanKatakana(char16_t u) { return u >= 0xFF66 && u <= 0xFF9F; }
bool CheckProlong(char16_t u, char16_t next) {
  if (!IsHanKatakana(u)) return false;
  if (u != 0xFF9E && next != 0xFF9F) return true;
  return IsHanKatakana(next);
}

// ---- notation modes ---------------------------------------------------------------

bool IsNotExceptSymbol(char16_t u, const char16_t* except) {
  const char16_t key = u == 0xFF5E ? 0xFFE3 : u == 0x2018 ? 0xFF40 : u == 0x203B ? 0xFF0A : u;
  for (uint32_t i = 0; i < 41 && except[i]; ++i)
    if (except[i] == key) return false;
  return true;
}

void ChangeOkuri(uint32_t mode, uint8_t info, std::u16string* form) {
  std::vector<uint32_t> drop;
  if ((mode == 0 && (info & 0x80)) || (mode == 1 && !(info & 0x20))) drop.push_back(info & 7u);
  if (mode == 1 && (info & 0x40)) drop.push_back((info & 0x18u) >> 3);
  std::sort(drop.begin(), drop.end());
  drop.erase(std::unique(drop.begin(), drop.end()), drop.end());
  for (auto it = drop.rbegin(); it != drop.rend(); ++it)
    if (*it < form->size()) form->erase(*it, 1);
}

void ChangeHankaku(const tagHYOKIMODE& m, std::u16string* form) {
  std::u16string out;
  for (char16_t u : *form) {
    std::u16string add(1, u);
    if ((m.hanKinds & 1) && IsKatakana(u)) {
      // The long-vowel mark only after half-width katakana.
      if (u != 0x30FC || (!out.empty() && IsHanKatakana(out.back()))) {
        const uint32_t h = UcsZenToUcsHan(u);
        add.assign(1, char16_t(h));
        if (h & kVoiced) add.push_back(0xFF9E);
        if (h & kSemiVoiced) add.push_back(0xFF9F);
      }
    } else if (((m.hanKinds & 4) && IsNumeric(u)) || ((m.hanKinds & 2) && IsAlphabet(u))) {
      add.assign(1, char16_t(u - 0xFEE0));
    } else if ((m.hanKinds & 8) && IsSymbol(u) && IsNotExceptSymbol(u, m.except)) {
      if (u == 0xFF5E || u == 0x2018 || u == 0x203B) {
        if (IsZenRuleCode(u, m.ruleFlags)) add.assign(1, GetZenRuleCode(u));
      } else {
        add.assign(1, char16_t(UcsZenToUcsHan(u)));
      }
    }
    out += add;
    if (out.size() > kMaxHyoki) return;  // would not fit: the form stays
  }
  *form = std::move(out);
}

bool CTangoInfo::GetHyoki(const std::string& yomi, const tagHYOKIMODE* m, std::u16string* out,
                          uint32_t* state) const {
  *out = GetHyoki(yomi);
  if (m == nullptr) return true;
  if (const uint8_t info = hinsi.OkuriInfo()) {
    uint32_t mode = m->okuri;
    if (mode == 3) {
      uint32_t local = 0, &st = state ? *state : local;
      if ((st >> 14 & 3) == 0) {
        if (okuriIndex > 2) return false;
        const uint32_t field = (hinsi.OkuriOrder() >> (6 - 2 * okuriIndex)) & 3;
        if (field == 0) return false;
        st = (st & ~0xC000u) | field << 14;
      }
      mode = (st >> 14 & 3) - 1;
    }
    ChangeOkuri(mode, info, out);
  }
  if (m->hanOn && (GetTangoKind() & m->kindMask)) ChangeHankaku(*m, out);
  return true;
}

}  // namespace r11
