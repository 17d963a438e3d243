// The dispatcher of the numbered dictionary calls: owns the dictionary
// manager (made by common command 1, dropped by command 54) and turns each
// command and its packet into one manager operation or one read or write of
// the settings. Every call answers 1 or 0; on 0 the packet's error field holds
// the last error, except where a command says otherwise.
// This is qirovadr's CQiroDic, over the engine.
#pragma once
// The version-10 reader of qirodr0 has classes of the same names (CDicFile,
// CDicOld, CQiroDic in server/qirodr0/v10, namespace v10): no file sees both.
#ifdef QIRO_V10_CLASSES
#error "the version-10 reader's classes of the same names are in sight"
#endif
#define QIRO_ENGINE_CLASSES
#include <cstdint>
#include <memory>
#include <mutex>

#include "dicpac.h"
#include "nsio.h"
#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN
class CDicManager;
QIRO_ENGINE_NAMESPACE_END

namespace qiro {

class CQiroDic {
 public:
  CQiroDic(NSIO_MNG* mng, NSIO_FLAG flag);
  ~CQiroDic();
  CQiroDic(const CQiroDic&) = delete;
  CQiroDic& operator=(const CQiroDic&) = delete;

  int CallDicCmn(uint32_t code, ::tagCMNPAC* p);  // 1-85
  int CallDicAnl(uint32_t code, ::tagANLPAC* p);  // 257-298
  int CallDicUtl(uint32_t code, ::tagUTPAC* p);   // 513-550

  // Held by every entry of the module (dispatcher calls and exports alike), so
  // calls from several host threads never interleave.
  static std::recursive_mutex& Lock();

 private:
  int Analysis(uint32_t code, ::tagANLPAC& p);

  std::unique_ptr<CDicManager> m_manager;
  NSIO_MNG* m_pMng;
  NSIO_FLAG m_nsioFlag;
};

}  // namespace qiro
