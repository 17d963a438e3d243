// Version-10 readings and written forms: conversions between reading bytes
// and UTF-16, the checks of readings and written forms, and the notation
// modes (okurigana variants, half-width notation) of written forms.
#include <algorithm>
#include <cstring>

#include "r11dic.h"

namespace r11 {

char16_t convertAsciiToUcs2Han(uint8_t b) {
  if (b < 0x21 || b == 0x60 || (b >= 0x7F && b <= 0xA0) || b >= 0xE5) return 0x20;
  if (b >= 0xA1 && b <= 0xDF) return char16_t(b + 0xFEC0);
  // Codes 0xE0 to 0xE4 also pass through unchanged, and ucs2HanToUcs2Zen turns them into their
  // kana.
  return b;
}

char16_t ucs2HanToUcs2Zen(char16_t u, bool hira, int mark) {
  // These cases must precede the offset below: 0x5C would otherwise become 0xFF3C instead of
  // 0xFFE5. Codes 0xE2 and 0xE3 give katakana even when hiragana is asked for.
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
    default: break;
  }
  if (u >= 0x21 && u <= 0x7F) return char16_t(u + 0xFEE0);
  if (const char16_t v = qiro::kana::HalfKanaToFull(u, hira, mark)) return v;
  return u;
}

std::u16string ConvertAsciiStrToUcs2Zen(const std::string& yomi, bool hira) {
  std::u16string s;
  for (size_t i = 0; i < yomi.size(); ++i) {
    uint8_t b = uint8_t(yomi[i]), next = i + 1 < yomi.size() ? uint8_t(yomi[i + 1]) : 0;
    int mark = 0;
    // A kana and its mark byte make one unit, so 0xB6 0xDE gives a single voiced character and the
    // mark is skipped. The last byte sees 0 as its follower.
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
  // Marks stay separate units here, so the result has one unit for each reading byte.
  for (char c : yomi) s.push_back(convertAsciiToUcs2Han(uint8_t(c)));
  return s;
}

bool MakeLastYomi(std::string* yomi) {
  // A last byte of 0 is refused because lowering it would wrap around to 0xFF.
  if (yomi->empty() || yomi->size() > kMaxYomi || yomi->back() == 0) return false;
  const uint8_t b = uint8_t(--yomi->back());
  // The largest reading below: the lowered byte with the mark that may follow
  // it, then the highest kana byte up to the length of a key.
  if (yomi->size() < kMaxYomi) {
    // For example, a final 0xB7 becomes 0xB6 0xDE and is then filled with 0xDD. The mark is added
    // because it sorts above the filler.
    if (b == 0xB3 || (b >= 0xB6 && b <= 0xC4)) yomi->push_back(char(0xDE));
    else if (b >= 0xCA && b <= 0xCE) yomi->push_back(char(0xDF));
  }
  yomi->resize(kMaxYomi, char(0xDD));
  return true;
}

bool CheckKey(const char* yomi, uint32_t* error) {
  *error = qiro::kana::KeyError(reinterpret_cast<const uint8_t*>(yomi));
  return *error == 0;
}

bool CheckWord(const char16_t* form, uint32_t* error) {
  *error = qiro::kana::WordError(form);
  return *error == 0;
}

// ---- notation modes ---------------------------------------------------------------

bool IsNotExceptSymbol(char16_t u, const char16_t* except) {
  // Three symbols are looked up under a substitute, so 0xFFE3 in the list protects 0xFF5E as well.
  const char16_t key = u == 0xFF5E ? 0xFFE3 : u == 0x2018 ? 0xFF40 : u == 0x203B ? 0xFF0A : u;
  for (uint32_t i = 0; i < 41 && except[i]; ++i)
    if (except[i] == key) return false;
  return true;
}

// Positions count from 0. With mode 1 and info 0x4A, bit 0x20 is clear, which drops position 2,
// and bit 0x40 is set, which drops position 1. Modes above 1 drop nothing.
void ChangeOkuri(uint32_t mode, uint8_t info, std::u16string* form) {
  std::vector<uint32_t> drop;
  if ((mode == 0 && (info & 0x80)) || (mode == 1 && !(info & 0x20))) drop.push_back(info & 7u);
  if (mode == 1 && (info & 0x40)) drop.push_back((info & 0x18u) >> 3);
  std::sort(drop.begin(), drop.end());
  // A position named twice must go only once, or the second erase would take its neighbour.
  drop.erase(std::unique(drop.begin(), drop.end()), drop.end());
  // Erasing from the back keeps the smaller positions valid.
  for (auto it = drop.rbegin(); it != drop.rend(); ++it)
    if (*it < form->size()) form->erase(*it, 1);
}

void ChangeHankaku(const tagHYOKIMODE& m, std::u16string* form) {
  // Built apart from the form because a voiced kana grows to two units and the length limit may be
  // passed midway.
  std::u16string out;
  for (char16_t u : *form) {
    std::u16string add(1, u);
    if ((m.hanKinds & 1) && IsKatakana(u)) {
      // The long-vowel mark only after half-width katakana.
      if (u != 0x30FC || (!out.empty() && IsHanKatakana(out.back()))) {
        const uint32_t h = UcsZenToUcsHan(u);
        add.assign(1, char16_t(h));
        if (h & qiro::kana::kHanVoiced) add.push_back(0xFF9E);
        if (h & qiro::kana::kHanSemiVoiced) add.push_back(0xFF9F);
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
      // Bits 14 and 15 of the state hold the chosen variant plus 1. Once set, they override
      // okuriIndex, so later calls with the same state repeat the choice.
      if ((st >> 14 & 3) == 0) {
        if (okuriIndex > 2) return false;
        // The order byte holds 2-bit fields from the top: 0x6C gives 1, 2 and 3 for indexes 0 to
        // 2, hence modes 0, 1 and 2. A field of 0 means no variant.
        const uint32_t field = (hinsi.OkuriOrder() >> (6 - 2 * okuriIndex)) & 3;
        if (field == 0) return false;
        st = (st & ~0xC000u) | field << 14;
      }
      mode = (st >> 14 & 3) - 1;
    }
    ChangeOkuri(mode, info, out);
  }
  // This must follow ChangeOkuri, whose positions count units before any mark is split off.
  if (m->hanOn && (GetTangoKind() & m->kindMask)) ChangeHankaku(*m, out);
  return true;
}

}  // namespace r11
