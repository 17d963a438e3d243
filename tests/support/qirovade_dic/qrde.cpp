// Entries of the outside engine module over this generation's dispatcher:
// each construction makes a dispatcher of its own on the caller's file I/O
// manager, and the three numbered calls go straight to it.
#include <new>

#include "cmsht.h"
#include "dicpac.h"
#include "qirodic.h"

using qiro::CQiroDic;

extern "C" {

__attribute__((visibility("default"))) void* QRDE_Construct(NSIO_MNG* nsio, NSIO_FLAG kind) {
  return new (std::nothrow) CQiroDic(nsio, kind);
}

__attribute__((visibility("default"))) int QRDE_Destruct(void* object) {
  delete static_cast<CQiroDic*>(object);
  return 1;
}

__attribute__((visibility("default"))) int QRDE_CallDicCmn(void* object, uint32_t cmd, tagCMNPAC* p) {
  return object ? static_cast<CQiroDic*>(object)->CallDicCmn(cmd, p) : 0;
}

__attribute__((visibility("default"))) int QRDE_CallDicAnl(void* object, uint32_t cmd, tagANLPAC* p) {
  return object ? static_cast<CQiroDic*>(object)->CallDicAnl(cmd, p) : 0;
}

__attribute__((visibility("default"))) int QRDE_CallDicUtl(void* object, uint32_t cmd, tagUTPAC* p) {
  return object ? static_cast<CQiroDic*>(object)->CallDicUtl(cmd, p) : 0;
}

}  // extern "C"
