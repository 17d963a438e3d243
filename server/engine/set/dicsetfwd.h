// A forward-match set: a dictionary set whose members are forward-match
// files (prefix completion) and whose user dictionary records what the user
// picked or removed. Comments, learning and removal work on the set's
// candidate line-up of the word's reading.
#pragma once
#include <cstdint>

#include "set/dicset.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kNoUserDar = 0xFFFFFFFFu;

class CDicSetFwdMatch : public CDicSet {
 public:
  using CDicSet::CDicSet;

  // As the base set's, with forward-match files; the user slot counts as in use.
  int SetSystemDic(const char* const* names, const int* use, const char* folder1, const char* folder2) override;

  // The comments of the candidates written as t (any part of speech), one per
  // call: index 0 starts over, 1 goes on. 1 with more = 0 while a comment was
  // delivered; with index 1 past the last one, more = 1 and result 1;
  // otherwise 0 with last error 10.
  virtual int GetCmnt(const tagTANGO* t, uint32_t index, tagCMNTPAC* out, const CDicProperty& prop, int& more);
  // The user chose t: a system word is copied into the user dictionary, a
  // user word moves to the front of its reading with a new time. 0 with last
  // error 10 when the reading or the word is not in the set (nothing written);
  // a failed copy or write gives 0 with its error.
  int LrnFwdMatch(const tagTANGO* t, const CDicProperty& prop);
  // The user removed t: a system word is hidden behind a deleted user copy,
  // a user word is deleted; naming one part of speech of a word that has
  // several deletes only that one. 10 when nothing matched, 15 when the user
  // record is full.
  int DeleteTangoFwdMatch(const tagTANGO* t, const CDicProperty& prop);
  // The first slot whose member is in use and whose file name ends in
  // "QIROAR.DAR" (any case); kNoUserDar when there is none.
  uint32_t GetUserDarNo() const;

 protected:
  CDicFile* NewSystemDic() const override;
  CDicFileUser* NewUserDic() const override;
};

QIRO_ENGINE_NAMESPACE_END
