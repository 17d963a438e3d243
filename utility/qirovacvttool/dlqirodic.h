// Binding of the outside dictionary engine module and the conversations held with it.
#pragma once

#include <cstdint>

#include "cvcmn.h"
#include "cverr.h"
#include "dicpac.h"
#include "nsio.h"

struct CMCNF_CONF;
// The tool's configuration, read once at the start of a run.
extern CMCNF_CONF* clman_Conf;

namespace QIROVA_CVDIC {

using QIROVA_CVCMN::CVERR;

typedef void* (*QRDE_ConstructFn)(NSIO_MNG*, NSIO_FLAG);
typedef int (*QRDE_DestructFn)(void*);
typedef int (*QRDE_CallDicUtlFn)(void*, uint32_t, tagUTPAC*);
typedef int (*QRDE_CallDicAnlFn)(void*, uint32_t, tagANLPAC*);
typedef int (*QRDE_CallDicCmnFn)(void*, uint32_t, tagCMNPAC*);

enum { TITLE_UNITS = 65 };

class CDlQiroDic {
 public:
  explicit CDlQiroDic(QIROVA_CVERR::CCvErrorList* list = nullptr, bool construct = true);
  ~CDlQiroDic();
  CDlQiroDic(const CDlQiroDic&) = delete;
  CDlQiroDic& operator=(const CDlQiroDic&) = delete;

  static int getQirodePath(_EXMEM_::CExpandMem& path);
  int loadSharedObject(QIROVA_CVERR::CCvErrorList* list);
  int getProcAddress(QIROVA_CVERR::CCvErrorList* list);
  int Construct();
  int CallDicCmn(unsigned long code, tagCMNPAC* p);
  int CallDicUtl(unsigned long code, tagUTPAC* p);
  int CallDicAnl(unsigned long code, tagANLPAC* p);

  // 0 when usable; 306 without module, 307 without instance or an entry.
  CVERR BindingError() const;

  // The conversations.
  bool Initialize();
  bool GetTitle(const char* path, char16_t* buffer, uint32_t command = DICCMN_GETTITLE);
  bool Check(const char* path, uint32_t command, uint32_t& kind);
  // Converts old into a new file at newPath; a failed step removes the new file.
  bool Convert(const char* oldPath, const char* newPath, uint32_t kind, int userDic,
               const char* sjisTitle);

  QRDE_ConstructFn pConstruct = nullptr;
  QRDE_DestructFn pDestruct = nullptr;
  QRDE_CallDicUtlFn pCallDicUtl = nullptr;
  QRDE_CallDicAnlFn pCallDicAnl = nullptr;
  QRDE_CallDicCmnFn pCallDicCmn = nullptr;
  void* module = nullptr;
  void* instance = nullptr;
  NSIO_MNG nsio;
};

}  // namespace QIROVA_CVDIC
