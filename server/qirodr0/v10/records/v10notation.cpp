// Notation modes of written forms: okurigana variants and half-width
// notation, as a word entry hands its written form out.
#include <algorithm>
#include <vector>

#include "records/v10records.h"

namespace v10 {

// Turns a word entry's written form into the variant a notation mode asks for.
// CTangoInfo::GetHyoki takes the stored or generated form, drops okurigana characters through
// ChangeOkuri, then rewrites the rest through ChangeHankaku when half-width is on and the word's
// kind bit is in kindMask. That order matters: okurigana positions count characters of the
// unconverted form, and splitting off voicing marks can lengthen it. In mode 3 the variant chosen
// stays in bits 14-15 of the caller's state word.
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
  // Both fields may name the same position; without this a second, wrong character would be
  // erased.
  drop.erase(std::unique(drop.begin(), drop.end()), drop.end());
  // Highest position first, so that an erase does not shift one still to come.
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
      if ((st >> 14 & 3) == 0) {
        if (okuriIndex > 2) return false;
        // okuriIndex 0, 1 and 2 read bits 6-7, 4-5 and 2-3; an order byte of 0x90 with index 0
        // gives field 2, hence mode 1.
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

tagHYOKIMODE ListingMode(const tagHYOKIMODE* m) {
  tagHYOKIMODE l = m ? *m : tagHYOKIMODE();
  if (l.okuri == 3) l.okuri = 0;
  return l;
}

}  // namespace v10
