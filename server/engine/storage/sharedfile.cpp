/*
 * Gives access to shared images in two forms: a file object bound to one name, and a handle-based
 * access that swaps its image when asked for another name. Both get the image from
 * CMMFile::Instance and keep it counted in a CMMFPtr, so naming or creating a file comes before
 * opening it. The position lives in these objects, not in the image, and a read or write moves it
 * only after succeeding.
 */
#include "storage/sharedfile.h"

#include <cstring>

#include "port/dicerr.h"
#include "port/shareplat.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

constexpr uint32_t kNoImageHandle = 0xFFFFFFFFu;

bool IsEmpty(const unsigned char* name) { return name == nullptr || name[0] == 0; }

// The strict comparison leaves a byte for the terminator that strcpy writes into m_szName. The
// name must not be null, so callers test IsEmpty first.
bool FitsName(const unsigned char* name) {
  return std::strlen(reinterpret_cast<const char*>(name)) < kFileNameSize;
}

}  // namespace

// ---- CQiroFileShared ----------------------------------------------------------

CQiroFileShared::CQiroFileShared(NSIO_MNG* mng, NSIO_FLAG flag) : CQiroFile(mng, flag) {
  m_dwOpenMode = kAccessRead;
}

CQiroFileShared::~CQiroFileShared() {
  if (m_image && IsOpen()) m_image->Close();
  m_hFile = kNoFileHandle;  // the handle is the image's, never a file of the d* layer
  m_image.Release();
}

// Close needs the old image, so it runs before Release. The old image is given up before Instance
// is asked, since mode 4 is refused for a name still registered. After a failure the object holds
// no image.
void CQiroFileShared::AttachImage(uint32_t mode) {
  Close();
  m_image.Release();
  CMMFile* image = CMMFile::Instance(m_szFileName, mode);
  if (image == nullptr) throw tagMMF_EXCEPTION{dGetLastError() == DERR_NOMEMORY ? 1u : 0u};
  m_image.Hold(image);
}

int CQiroFileShared::Attach(uint32_t mode) {
  try {
    AttachImage(mode);
    return 1;
  } catch (const tagMMF_EXCEPTION& e) {
    // Reported as this call's failure; it never leaves the engine.
    if (e.code == 1) dSetLastError(DERR_NOMEMORY);
    return 0;
  }
}

bool CQiroFileShared::Usable() const { return m_image && IsOpen(); }

// An empty name succeeds and changes nothing. The name already attached keeps its image, position
// and open state; a name whose attach failed is tried again, because the test also wants an image
// held.
int CQiroFileShared::SetFileName(const unsigned char* name) {
  if (IsEmpty(name)) return 1;
  if (m_image && std::strcmp(reinterpret_cast<const char*>(name),
                             reinterpret_cast<const char*>(m_szFileName)) == 0)
    return 1;
  if (!CQiroFile::SetFileName(name)) return SetError(DERR_ARG);
  return Attach(1);
}

int CQiroFileShared::GetFileInfo(tagFILEINFO* out) {
  if (m_fileInfo.valid && out != nullptr) *out = m_fileInfo;
  m_fileInfo.valid = 0;
  tagFILEINFO fresh{};
  if (!m_image || !m_image->GetFileInfo(&fresh)) return SetError(DERR_NOFILEINFO);
  m_fileInfo = fresh;
  m_fileInfo.valid = 1;
  return 1;
}

int CQiroFileShared::Open() {
  if (IsOpen()) return SetError(DERR_BUSY);
  if (!m_image) return 0;
  void* handle = kNoFileHandle;
  if (!m_image->Open(m_dwOpenMode, &handle)) return 0;
  m_hFile = handle;
  return 1;
}

int CQiroFileShared::Open(const unsigned char* name, uint32_t mode) {
  if (!SetFileName(name)) return 0;
  SetOpenMode(mode);
  return Open();
}

// Mode 4 makes Instance refuse an image already registered. The read-write mode set here stays in
// force for later calls of Open without a mode.
int CQiroFileShared::Create() {
  if (IsOpen()) return SetError(DERR_BUSY);
  if (m_szFileName[0] == 0) return 0;
  if (!Attach(4)) return 0;
  m_dwOpenMode = kAccessReadWrite;
  if (!Open()) return SetError(SharePlatform().ConvertErrorCode());
  return 1;
}

int CQiroFileShared::Create(const unsigned char* name) {
  if (IsEmpty(name) || !FitsName(name)) return SetError(DERR_ARG);
  // A new name closes the file; Create then asks for an image of its own.
  if (!m_image || std::strcmp(reinterpret_cast<const char*>(name),
                              reinterpret_cast<const char*>(m_szFileName)) != 0) {
    // Without this Close, an open file of the old name would make Create answer DERR_BUSY.
    Close();
    m_image.Release();
    CQiroFile::SetFileName(name);
  }
  return Create();
}

// The end itself is a valid position: with length 100, offset 100 is accepted and 101 is refused
// with the position unchanged.
int CQiroFileShared::Seek(uint32_t offset) {
  if (!Usable()) return SetError(DERR_NULLDIC);
  if (offset > m_image->GetLength()) return 0;
  m_dwPosition = offset;
  return 1;
}

int CQiroFileShared::SeekToBegin() {
  if (!Usable()) return SetError(DERR_NULLDIC);
  m_dwPosition = 0;
  return 1;
}

int CQiroFileShared::SeekToEnd() {
  if (!m_image) return 0;
  m_dwPosition = m_image->GetLength();
  return 1;
}

int CQiroFileShared::SetLength(uint32_t length) {
  if (!Usable()) return SetError(DERR_NULLDIC);
  return m_image->SetLength(m_hFile, length);
}

uint32_t CQiroFileShared::GetLength() {
  if (!Usable()) {
    dSetLastError(DERR_NULLDIC);
    return 0xFFFFFFFFu;
  }
  return m_image->GetLength();
}

// From position 100 a successful read of 20 bytes moves to 120; a failed one stays at 100.
int CQiroFileShared::Read(void* buf, uint32_t n) {
  if (!m_image || !m_image->Read(m_hFile, buf, m_dwPosition, n)) return 0;
  m_dwPosition += n;
  return 1;
}

int CQiroFileShared::Write(const void* buf, uint32_t n) {
  if (!m_image || !m_image->Write(m_hFile, buf, m_dwPosition, n)) return 0;
  m_dwPosition += n;
  return 1;
}

int CQiroFileShared::Lock(uint32_t offset, uint32_t length) {
  return m_image ? m_image->Lock(offset, length) : 0;
}

int CQiroFileShared::Unlock(uint32_t offset, uint32_t length) {
  return m_image ? m_image->Unlock(offset, length) : 0;
}

int CQiroFileShared::Flush(uint32_t length) { return m_image ? m_image->Flush(0, length) : 0; }

// Closing a closed file succeeds. Position and handle are reset even when the image reports a
// failure, and the image stays held, so Open works again without a new name.
int CQiroFileShared::Close() {
  if (!IsOpen()) return 1;
  int ok = m_image ? m_image->Close() : 0;
  m_dwPosition = 0;
  m_hFile = kNoFileHandle;
  return ok ? 1 : SetError(DERR_ARG);
}

// ---- CQiroMemoryAccess --------------------------------------------------------

CQiroMemoryAccess::CQiroMemoryAccess(NSIO_MNG* mng, NSIO_FLAG flag) : m_pMng(mng), m_nsioFlag(flag) {
#if QIRO_ENGINE_USER_PATHS
  m_szUserPath[0] = 0;
#endif
  m_szName[0] = 0;
}

// The image is tested first, since m_szName keeps the old name after a Release.
bool CQiroMemoryAccess::Holds(const unsigned char* name) const {
  return m_image && dStriCompare(m_szName, name) == 0;
}

// ImageHandleMode keeps the low 32 bits, so a pointer of all ones counts as no handle. The last
// error is set here, which lets callers simply return.
bool CQiroMemoryAccess::Usable(const void* handle) const {
  if (m_image && ImageHandleMode(handle) != kNoImageHandle) return true;
  dSetLastError(DERR_NULLDIC);
  return false;
}

// A new name starts at position 0, while the held name keeps its position. The old image is given
// up before the new one is sought, so none is held if Instance fails.
int CQiroMemoryAccess::SetFileName(const unsigned char* name) {
  if (IsEmpty(name) || !FitsName(name)) return 0;
  if (Holds(name)) return 1;
  m_image.Release();
  CMMFile* image = CMMFile::Instance(name, 1);
  if (image == nullptr) return 0;
  m_image.Hold(image);
  std::strcpy(reinterpret_cast<char*>(m_szName), reinterpret_cast<const char*>(name));
  m_dwPosition = 0;
  return 1;
}

int CQiroMemoryAccess::GetFileInfo(const unsigned char* name, tagFILEINFO* info) {
  if (Holds(name)) return m_image->GetFileInfo(info);
  if (IsEmpty(name)) return 0;
  CMMFile* image = CMMFile::Instance(name, 1);
  if (image == nullptr) return 0;
  // Instance takes no reference for its caller; this holder takes one and drops it on return,
  // leaving m_image and its position alone.
  CMMFPtr asked;
  asked.Hold(image);
  return image->GetFileInfo(info);
}

int CQiroMemoryAccess::Open(const unsigned char* name, uint32_t access, void** handle) {
  if (!SetFileName(name)) return 0;
  return m_image->Open(access, handle);
}

int CQiroMemoryAccess::Create(const unsigned char* name, void** handle) {
  if (IsEmpty(name) || !FitsName(name)) return 0;
  m_image.Release();
  CMMFile* image = CMMFile::Instance(name, 4);
  if (image == nullptr) return 0;
  m_image.Hold(image);
  // The name is stored before Open, whose SetFileName then recognises the held image; otherwise it
  // would release the new image and ask for it again in mode 1.
  std::strcpy(reinterpret_cast<char*>(m_szName), reinterpret_cast<const char*>(name));
  m_dwPosition = 0;
  if (!Open(name, kAccessReadWrite, handle)) return SetError(SharePlatform().ConvertErrorCode());
  return 1;
}

// The handle plays no part: the held image is closed. It stays held for a later Open, and a
// failure leaves the position unchanged.
int CQiroMemoryAccess::Close(void*) {
  if (!m_image || !m_image->Close()) return SetError(SharePlatform().ConvertErrorCode());
  m_dwPosition = 0;
  return 1;
}

int CQiroMemoryAccess::Read(void* handle, void* buf, uint32_t n) {
  if (!Usable(handle)) return 0;
  if (!m_image->Read(handle, buf, m_dwPosition, n)) return SetError(DERR_NULLDIC);
  m_dwPosition += n;
  return 1;
}

int CQiroMemoryAccess::Write(void* handle, const void* buf, uint32_t n) {
  if (!Usable(handle)) return 0;
  if (!m_image->Write(handle, buf, m_dwPosition, n)) return SetError(DERR_NULLDIC);
  m_dwPosition += n;
  return 1;
}

// With length 100, offset 150 first sets the length to 150; if that fails, the position stays.
// CQiroFileShared::Seek refuses such an offset instead.
int CQiroMemoryAccess::Seek(void* handle, uint32_t offset) {
  if (!Usable(handle)) return 0;
  // A position past the end extends the image.
  if (offset > m_image->GetLength() && !m_image->SetLength(handle, offset)) return 0;
  m_dwPosition = offset;
  return 1;
}

int CQiroMemoryAccess::SeekToBegin(void* handle) {
  if (!Usable(handle)) return 0;
  m_dwPosition = 0;
  return 1;
}

int CQiroMemoryAccess::SeekToEnd(void* handle) {
  if (!Usable(handle)) return 0;
  m_dwPosition = m_image->GetLength();
  return 1;
}

int CQiroMemoryAccess::SetLength(void* handle, uint32_t length) {
  return Usable(handle) ? m_image->SetLength(handle, length) : 0;
}

uint32_t CQiroMemoryAccess::GetLength(void* handle) {
  return Usable(handle) ? m_image->GetLength() : 0xFFFFFFFFu;
}

int CQiroMemoryAccess::Lock(void* handle, uint32_t offset, uint32_t length) {
  return Usable(handle) ? m_image->Lock(offset, length) : 0;
}

int CQiroMemoryAccess::Unlock(void* handle, uint32_t offset, uint32_t length) {
  return Usable(handle) ? m_image->Unlock(offset, length) : 0;
}

int CQiroMemoryAccess::Flush(void* handle) { return Usable(handle) ? m_image->Flush(0, 0) : 0; }

// Both images are held apart from m_image until the copy ends. One already registered comes back
// from Instance whatever mode is passed here.
int CQiroMemoryAccess::Copy(const unsigned char* source, const unsigned char* target) {
  if (IsEmpty(source) || IsEmpty(target)) return SetError(DERR_NULLDIC);
  CMMFPtr from, to;
  CMMFile* image = CMMFile::Instance(source, 1);
  if (image == nullptr) return 0;
  from.Hold(image);
  image = CMMFile::Instance(target, 2);
  if (image == nullptr) return 0;
  to.Hold(image);
  return to->Copy(from.Get());
}

int CQiroMemoryAccess::SetEndOfFile(void* handle, uint32_t length) {
  return Usable(handle) ? m_image->SetEndOfFile(length) : 0;
}

int CQiroMemoryAccess::SwitchToReadOnly(void** handle) {
  // The null test must come before *handle is read.
  if (handle == nullptr || !Usable(*handle)) return SetError(DERR_NULLDIC);
#if QIRO_ENGINE_SWITCH_READONLY
  return m_image->SwitchToReadOnly(handle);
#else
  return SetError(DERR_NULLDIC);  // this build's images cannot fall back to read-only
#endif
}

QIRO_ENGINE_NAMESPACE_END
