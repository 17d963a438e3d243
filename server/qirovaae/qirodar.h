// The call object of qirovaae: owns the module's dictionary manager (made by
// command 1) and maps each numbered command to one manager operation. On a
// failed command the packet's error field receives the last error.
#pragma once
#include <memory>

#include "manager/dicmng.h"
#include "nsio.h"
#include "qirovaae.h"

namespace qiro {

class CQiroDar {
 public:
  CQiroDar(NSIO_MNG* mng, NSIO_FLAG flag) : m_pMng(mng), m_nsioFlag(flag) {}
  int CallDarCmn(uint32_t command, tagCMNPAC_AE* pac);
  int CallDarUtl(uint32_t command, tagUTPAC_AE* pac);

 private:
  int Common(uint32_t command, tagCMNPAC_AE* pac, bool& known);
  int Utility(uint32_t command, tagUTPAC_AE* pac, bool& known);

  std::unique_ptr<CDicManager> m_manager;
  NSIO_MNG* m_pMng;
  NSIO_FLAG m_nsioFlag;
};

}  // namespace qiro
