// Dictionary kinds that differ from the system and user dictionaries in one
// point each: forward-match files (their kind flags), a system dictionary
// that carries a conversion mode, and the null dictionary that stands in the
// user slot of a set without a user dictionary.
#pragma once
#include <cstdint>

#include "dicfile/userdic.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint16_t kKindFlagsFwdMatch = 0xDF;

class CDicFileFwdMatch : public CDicFile {
 public:
  using CDicFile::CDicFile;
  int WriteNewFile(const uint8_t* title, const char16_t* rights, const char16_t* guidance) override;
};

class CDicFileUserFwdMatch : public CDicFileUser {
 public:
  using CDicFileUser::CDicFileUser;
  // The title is always the built-in one of forward-match user dictionaries.
  int WriteNewFile(const uint8_t* title, const char16_t* rights, const char16_t* guidance) override;
};

class CDicFileModeDepend : public CDicFile {
 public:
  using CDicFile::CDicFile;
  void SetMode(uint16_t mode) { m_wMode = mode; }
  uint16_t GetMode() const { return m_wMode; }

 private:
  uint16_t m_wMode = 0;
};

// Finds nothing, writes nothing, touches no file.
class CDicFileNull : public CDicFileUser {
 public:
  using CDicFileUser::CDicFileUser;
  using CDicFile::CheckQiroDic;
  int DicOpen() override;
  int DicClose() override { return 1; }
  int DicCloseLite() override { return 1; }
  int CheckDic() override { return 1; }
  virtual int CheckQiroDic(int* kind, uint32_t* version, uint32_t* userFlag);
  int GetHinsi(const uint8_t* reading, uint8_t* hinOr, uint32_t& count, int& status) override;
  int GetCont(const uint8_t* reading, int& status, int load) override;
  int SearchKey(const uint8_t*, int) override { return 0; }
  int Search(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, uint32_t* count, uint32_t* progress,
             const tagHYOKIMODE& mode, int& status) override;
  int GetListRecord(tagSRCHPAC* pac, uint32_t& flags, uint32_t* progress, int& status) override;
  // The set asks the null dictionary's own count; the file count stays inherited.
  virtual uint32_t GetNullBlockKosu() { return 0; }
  uint8_t* GetExcCancel() override { return nullptr; }
  int LrnKakari(const tagDICGET*, uint16_t) override { return 1; }
  int LrnKakari(const tagTANGO*) override { return 1; }
  int GetRecCancel(const tagRECOUT*) override { return 0; }
  int ReviveRecCancel(const tagRECOUT*) override { return 0; }
  int GetCatCancel(const char16_t*, const char16_t*, uint8_t) override { return 0; }
  int ReviveCatCancel(const char16_t*, const char16_t*, uint8_t) override { return 0; }
  int DeleteWord(const tagTANGO*, const tagHYOKIMODE&) override { return 1; }
};

QIRO_ENGINE_NAMESPACE_END
