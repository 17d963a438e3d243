// A word's comments: the word asked for by its record, and the walk over the
// comments of its part of speech.
#include <cstring>

#include "dicfile/v10dicfile.h"

namespace v10 {

bool ReadWord(const tagTANGO* word, std::string* yomi, std::u16string* form) {
  if (word == nullptr || word->yomi == nullptr || word->hyoki == nullptr) return false;
  // Reads at most one byte past the limit, so a reading that is too long comes out as kMaxYomi + 1
  // bytes and fails the size test at the end.
  yomi->assign(word->yomi, strnlen(word->yomi, kMaxYomi + 1));
  form->clear();
  for (uint32_t i = 0; i <= kMaxHyoki && word->hyoki[i]; ++i) form->push_back(char16_t(word->hyoki[i]));
  return yomi->size() <= kMaxYomi;
}

bool IsAskedWord(const CTangoInfo& t, const std::string& yomi, const std::u16string& form,
                 uint32_t hinsi, const tagHYOKIMODE* m, uint32_t* number) {
  std::u16string h;
  if (t.hyokiCode == kNoForm || !t.GetHyoki(yomi, m, &h) || h != form) return false;
  // All ones takes any part of speech, so the loop is skipped and the comments are picked with
  // number 0.
  bool match = hinsi == 0xFFFFFFFFu;
  for (uint32_t n = 0; n < t.hinsi.GetHinsiCnt() && !match; ++n)
    match = t.hinsi.GetHinsiNoMulti(n) == hinsi;
  *number = t.hinsi.GetHinsiCnt() > 1 && hinsi != 0xFFFFFFFFu ? hinsi : 0;
  return match;
}

bool CDicFile::GetCmnt(const tagTANGO* word, bool first, tagCMNTPAC* out, int* end) {
  std::string yomi;
  std::u16string form;
  if (!loaded_ || out == nullptr || !ReadWord(word, &yomi, &form)) {
    // ReadWord fills yomi before it fails on length, so the size here tells an overlong reading,
    // reported as not found, from a bad argument.
    SetError(yomi.size() > kMaxYomi ? kErrNotFound : kErrArg);
    return false;
  }
  CDicCont cont;
  bool found = false;
  if (!GetContent(yomi, &cont, &found)) return false;
  for (auto& t : cont.words) {
    uint32_t number = 0;
    if (!found || !IsAskedWord(t, yomi, form, word->hinsi, hyokiMode_, &number)) continue;
    if (t.cmnt.list.empty()) break;
    // The position lives in the object, not with the word: a caller steps through one word's
    // comments before asking for another with first set.
    if (first) cmntPos_ = 0;
    t.cmnt.GetCmntInfo(out, number, &cmntPos_, end);
    return true;
  }
  SetError(kErrNotFound);
  return false;
}

}  // namespace v10
