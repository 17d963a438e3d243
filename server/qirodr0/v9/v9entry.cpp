// The entry of the older-kind reader: call_dic and its steps.
#include <cstring>
#include <new>

#include "cmunload.h"
#include "v9dic.h"
#include "win32.h"

namespace v9 {

void SetUpSearch(tagDUTPAC* pac, bool firstSearch);

namespace {

// Copies the packet's path into the file-name buffer; false when the field
// has no terminator within its 260 bytes.
bool TakePath(const tagDUTPAC* pac) {
  size_t n = strnlen(pac->path, sizeof pac->path);
  if (n >= sizeof pac->path) return false;
  std::memcpy(st.fileName, pac->path, n + 1);
  return true;
}

// Takes the path, the manager and the path kind for the file helpers (read
// mode); false with status 3 when the path field has no terminator.
bool PrepareFile(tagDUTPAC* pac, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (pac == nullptr) return false;
  if (!TakePath(pac)) {
    pac->status = kStPath;
    return false;
  }
  st.mng = mng;
  st.pathKind = kind;
  st.openMode = 0;
  return true;
}

// The sharing probe: only a sharing violation stops the open.
bool DicAlreadyOpenChk(const tagDUTPAC* pac, NSIO_MNG* mng, NSIO_FLAG kind) {
  w32::SetLastError(0);
  HANDLE h = w32::CreateFile(pac->path, w32::GENERIC_READ, 0, nullptr, w32::OPEN_EXISTING,
                             w32::FILE_ATTRIBUTE_NORMAL, nullptr, mng, kind);
  if (h != INVALID_HANDLE_VALUE) {
    w32::CloseFileHandle(h, mng);
    return true;
  }
  return w32::GetLastError() != w32::ERROR_SHARING_VIOLATION;
}

// Closes the open dictionary and frees everything it holds; false when the
// close or a free failed.
bool CloseAll() {
  bool ok = DicFileClose() >= 0;
  TangoCheckEnd();
  if (FreeAllBuffer() != 0) ok = false;
  ResetWalk();
  st.ver = kNoKind;
  return ok;
}

int Op0(tagDUTPAC* pac, NSIO_MNG* mng, NSIO_FLAG kind) {
  // An open over an open dictionary closes that one first.
  if (st.haveBuffers) CloseAll();
  if (!TakePath(pac)) {
    pac->status = kStPath;
    return 0;
  }
  if (!DicAlreadyOpenChk(pac, mng, kind)) {
    pac->status = kStShare;
    return 0;
  }
  InitBuffer(pac->dicKind);
  DUT_DicInit(0, pac);
  if (!DUT_DicCheck(pac, mng, kind) || !DUT_DicOpen(pac, mng, kind)) {
    // A failed open keeps nothing: no file, no buffers.
    CloseAll();
    return 0;
  }
  pac->handle = uint32_t(reinterpret_cast<uintptr_t>(st.fp));
  // A 512-byte-block file keeps the kind its blocks showed (3 or 4).
  if (!((pac->dicKind == kKind3 || pac->dicKind == kKind4) && IsOldKind(st.ver))) st.ver = pac->dicKind;
  st.newJisFlg = 1;
  st.hnHykType = 0;
  std::memset(st.hnHykKgoStr, 0, sizeof st.hnHykKgoStr);
  st.okriMode = 0;
  pac->status = kStOk;
  return 1;
}

int Op1(tagDUTPAC* pac, NSIO_MNG* mng, NSIO_FLAG kind) {
  int r = DUT_DicClose(pac, mng, kind);
  TangoCheckEnd();
  if (FreeAllBuffer() != 0) r = 0;
  ResetWalk();
  st.ver = kNoKind;
  pac->status = r ? kStOk : kStClose;
  return r;
}

// A host that unloads (or detaches) the module with a dictionary open: its
// buffers are freed as op 1 would; its handle is forgotten, not closed (the
// Win32-style layer calls no manager while the module releases, win32.h): the
// manager it was opened in may be gone, and the host closes the file with it.
void ReleaseAtUnload() {
  if (st.haveBuffers || st.fp != INVALID_HANDLE_VALUE) CloseAll();
}
[[maybe_unused]] const bool g_releaseAtUnload = Cmunl_AtUnload(&ReleaseAtUnload);

}  // namespace
}  // namespace v9

using namespace v9;

int DUT_DicInit(int op, tagDUTPAC* pac) {
  if (pac == nullptr) return 0;
  switch (op) {
    case 0:
      st.opened = false;
      st.searchInit = false;
      st.checkInit = false;
      return 1;
    case 2:
      if (st.opened && !st.searchInit) SetUpSearch(pac, true);
      return 1;
    case 3:
      if (st.opened) SetUpSearch(pac, false);
      return 1;
    default:
      return 1;
  }
}

int DUT_DicCheck(tagDUTPAC* pac, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!PrepareFile(pac, mng, kind)) return 0;
  int o = dopen();
  if (o != 0) {
    pac->status = o == -7 ? kStShare : (o == -6 || o == -4) ? kStPath : kStOpen;
    return 0;
  }
  uint8_t head[64] = {};
  uint32_t size = UtGetFileSize();
  uint32_t want = size < 64 ? size : 64;
  bool ok = size != w32::INVALID_FILE_SIZE && dlseek(0) && dread(head, want) == want;
  uint32_t found = ok ? RecogniseKind(head, want) : 0;
  if (!dclose() || !ok) {
    pac->status = kStOpen;
    return 0;
  }
  if (found == 0) {
    pac->status = kStKind;
    return 0;
  }
  if (found != pac->dicKind) {
    pac->status = kStOther;
    return 0;
  }
  pac->status = kStOk;
  return 1;
}

int DUT_DicOpen(tagDUTPAC* pac, NSIO_MNG* mng, NSIO_FLAG kind) {
  if (!PrepareFile(pac, mng, kind)) return 0;
  st.okriMode = 0;
  int r;
  switch (pac->dicKind) {
    case kKind7: case kKind8: case kKindRam: case kKind7R: r = DicFileOpen(); break;
    case kKind3: case kKind5: r = OldDicFileOpen(); break;
    default:
      pac->status = kStKind;
      return 0;
  }
  if (r == 1) {
    pac->count = st.h.blocks;
    pac->status = kStOk;
    return 1;
  }
  pac->status = r == 2 ? kStKind : r == 3 ? kStShare : kStPath;
  return 0;
}

int DUT_DicClose(tagDUTPAC* pac, NSIO_MNG* mng, NSIO_FLAG) {
  if (pac == nullptr) return 0;
  if (mng != nullptr && st.fp != INVALID_HANDLE_VALUE) st.mng = mng;
  int r = DicFileClose();
  pac->status = r < 0 ? kStClose : kStOk;
  return r < 0 ? 0 : 1;
}

int call_dic(int op, tagDUTPAC* pac, NSIO_MNG* mng, NSIO_FLAG kind) {
  w32::SetErrorMode(1);
  if (op < 0 || op > 3 || pac == nullptr) return 0;
  try {
    switch (op) {
      case 0:
        return Op0(pac, mng, kind);
      case 1:
        return Op1(pac, mng, kind);
      case 2:
        if (st.opened && mng != nullptr) st.mng = mng;
        if (pac->mode == 2) return 0;
        DUT_DicInit(2, pac);
        return DUT_PreProcSearch(pac);
      default:
        DUT_DicInit(3, pac);
        return 0;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: nothing half-made stays behind.
    if (op == 0) {
      CloseAll();
    } else if (op == 2) {
      ForgetBlock();
      ResetWalk();
    }
    pac->status = kStMemory;
    return 0;
  }
}
