/*
 * Makes new forward-match files by passing their kind flags to WriteNewDic, and answers
 * null-dictionary searches as successes with empty results.
 */
#include "dicfile/dicvariants.h"

#include "port/dicerr.h"
#include "port/dicresource.h"
#include "port/dplatform.h"

QIRO_ENGINE_NAMESPACE_BEGIN

int CDicFileFwdMatch::WriteNewFile(const uint8_t* title, const char16_t* rights, const char16_t* guidance) {
  return WriteNewDic(title, rights, guidance, 0, kKindFlagsFwdMatch);
}

int CDicFileUserFwdMatch::WriteNewFile(const uint8_t*, const char16_t* rights, const char16_t* guidance) {
  CDicResource res;
  const char* title = res.GetFwdMatchUserDicTopic();
  // Without a built-in title the call answers 0 before WriteNewDic runs.
  if (title == nullptr) return 0;
  return WriteNewDic(reinterpret_cast<const uint8_t*>(title), rights, guidance, 1, kKindFlagsFwdMatch);
}

int CDicFileNull::DicOpen() {
  // The null dictionary can only be opened for reading, which succeeds with no file behind it.
  if (GetOpenMode() & kAccessWrite) {
    return SetError(DERR_NULLDIC);
  }
  return 1;
}

int CDicFileNull::CheckQiroDic(int* kind, uint32_t* version, uint32_t* userFlag) {
  // Each out pointer may be null when the caller does not want that value.
  if (kind) *kind = DICKIND_CURRENT;
  if (version) *version = 0;
  if (userFlag) *userFlag = 1;
  return 1;
}

int CDicFileNull::GetHinsi(const uint8_t*, uint8_t*, uint32_t& count, int& status) {
  count = 0;
  status = 0;
  return 1;
}

int CDicFileNull::GetCont(const uint8_t*, int& status, int) {
  status = 0;
  return 1;
}

int CDicFileNull::Search(tagSRCHPAC*, tagTANGO*, tagKGRINF*, uint32_t&, uint32_t* count, uint32_t* progress,
                         const tagHYOKIMODE&, int& status) {
  if (count) *count = 0;
  if (progress) *progress = 100;
  // The end shows in the status, not in the return value, which stays 1.
  status = kListEnd;
  return 1;
}

int CDicFileNull::GetListRecord(tagSRCHPAC*, uint32_t&, uint32_t* progress, int& status) {
  if (progress) *progress = 100;
  // The search record is left unfilled, so the status must be looked at first.
  status = kListEnd;
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
