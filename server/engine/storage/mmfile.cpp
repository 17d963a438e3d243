// The protocol of one shared image (CMMFile): naming the areas of a file,
// loading the image from the file, arbitrating opens between processes, growing
// the image, moving to a new generation and writing the file's length back.
#include "storage/mmfile.h"

#include <cstring>
#include <memory>
#include <new>

#include "port/dicerr.h"
#include "port/dplatform.h"
#include "port/shareplat.h"
#include "storage/qirofile.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

constexpr uint32_t kGrowthReserve = 32768;   // room past the data of a writable image
constexpr uint32_t kGrowthStep = 131072;     // growth for a requested size
// Marks that no file is open in m_hFile, and is passed to Create for the areas that are not made
// from the dictionary file.
void* const kNoFile = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

// Reads the platform's latest error, so it must run before any clean-up call that could replace
// it. Failure paths that close something first save the code themselves.
int FailPlatform() { return SetError(SharePlatform().ConvertErrorCode()); }

// The size of an image area for data length L and requested size R.
uint64_t MappingSize(uint32_t length, uint32_t requested, bool writable) {
  // A read-only image covers just the data, and an empty file still gets a nonzero size.
  if (!writable) return length != 0 ? length : kGrowthReserve;
  // The shift by 17 divides by kGrowthStep, and the added step makes the result exceed the
  // request. Length 100000 and request 300000 give 1 + 1 steps, so 362144.
  if (requested > length)
    return uint64_t{length} + ((uint64_t{requested - length} >> 17) + 1) * kGrowthStep;
  return uint64_t{length} + kGrowthReserve;
}

// Cuts the mapping size to what the disk can take past the data; *cut tells
// whether it did. A volume whose free space cannot be asked limits nothing.
uint64_t FitToDisk(const unsigned char* name, uint32_t length, uint64_t mapping, bool* cut) {
  *cut = false;
  if (mapping <= length) return mapping;
  uint32_t high = 0, low = 0;
  // The growth past the data is at most 4 GB, so a nonzero high half of the free space is enough
  // for it.
  if (!SharePlatform().GetDiskFreeSpace(name, &high, &low) || high != 0) return mapping;
  if (uint64_t{length} + low >= mapping) return mapping;
  *cut = true;
  // With 100000 bytes of data, 20000 free and a mapping of 132768, the result is 120000.
  return uint64_t{length} + low;
}

// Whether twice the mapping fits the available memory (and the size 32 bits).
bool FitsMemory(uint64_t mapping) {
  return mapping <= 0xFFFFFFFFu && 2 * mapping <= SharePlatform().GetAvailVirtual();
}

// The per-file mutex of one operation, released on every way out.
class FileMutex {
 public:
  explicit FileMutex(const char* name) {
    // If the mutex cannot be created the object still exists, so a caller tests Held() before it
    // relies on the lock.
    if (m_mutex.Create(name)) {
      m_mutex.WaitForSingle();
      m_bHeld = true;
    }
  }
  bool Held() const { return m_bHeld; }

 private:
  CQiroMutex m_mutex;
  bool m_bHeld = false;
};

}  // namespace

// A new object has no areas. SetShareName must succeed before Load, and Load before Open, since
// each of them checks for what the one before it left.
CMMFile::CMMFile()
    : m_hFile(kNoFile), m_dwOpenMode(kImageNotOpen), m_dwOpenCount(0), m_pDic(nullptr),
      m_pIdx(nullptr), m_pCmn(nullptr), m_shareName(kShareMutexPrefix), m_bNames(0),
      m_pMng(nullptr), m_nsioFlag(2) {
  m_szFileName[0] = 0;
#if QIRO_ENGINE_USER_PATHS
  m_szUserPath[0] = 0;
#endif
}

CMMFile::~CMMFile() {
  if (NamesSet()) {
    FileMutex lock(m_shareName.Get());
    // However often this object was opened, it counts once in the shared openCount, so one release
    // is enough.
    if (m_dwOpenMode != kImageNotOpen) ReleaseSharedOpen();
    m_dwOpenMode = kImageNotOpen;
    m_dwOpenCount = 0;
    Unload();
  }
  // Also an object whose generation switch failed leaves the registry.
  Unregister(this);
  delete m_pDic;
  delete m_pIdx;
  delete m_pCmn;
  m_heldMutex.Close();
}

char* CMMFile::UserPath() {
#if QIRO_ENGINE_USER_PATHS
  return m_szUserPath;
#else
  return nullptr;
#endif
}

// Both flags live in the common area, so processes sharing the file get the same answer. readOnly
// records that the file could be opened for reading only, while writable is the state
// EnableWriteAccess switches.
bool CMMFile::FileWritable() const { return Cmn()->readOnly == 0 && Cmn()->writable != 0; }

uint32_t CMMFile::AreaAccess() const { return FileWritable() ? kAccessReadWrite : kAccessRead; }

void CMMFile::ReleaseSharedOpen() {
  tagMMFCMNINDEX* c = Cmn();
  // The last open clears the mode too, which lets the next Open choose a new one. A count of 0
  // takes this branch as well, so the decrement cannot wrap.
  if (c->openCount <= 1) {
    c->openMode = 0;
    c->openCount = 0;
  } else {
    --c->openCount;
  }
}

int CMMFile::OpenTheFile(uint32_t access, uint32_t share) {
  void* h = nullptr;
  if (!SharePlatform().OpenFile(m_szFileName, access, share, &h, UserPath(), m_pMng, m_nsioFlag))
    return 0;
  m_hFile = h;
  return 1;
}

int CMMFile::CreateTheFile() {
  void* h = nullptr;
  if (!SharePlatform().CreateFile(m_szFileName, &h, UserPath(), m_pMng, m_nsioFlag)) return 0;
  m_hFile = h;
  // The file is empty now: its length is asked again.
  Cmn()->info.valid = 0;
  return 1;
}

void CMMFile::CloseTheFile() {
  if (m_hFile == kNoFile) return;
  SharePlatform().CloseFile(m_hFile, m_pMng);
  m_hFile = kNoFile;
}

void CMMFile::RenewFileInfo() {
  // Call this after dataLength is updated, because the size in the shared info is copied from it.
  tagMMFCMNINDEX* c = Cmn();
  SharePlatform().GetFileTime(&c->info);
  c->info.sizeHigh = 0;
  c->info.sizeLow = c->dataLength;
}

void CMMFile::PageTouch(const uint8_t* image, uint32_t size) const {
  uint32_t page = SharePlatform().GetPageSize();
  if (image == nullptr || page == 0) return;
  // The volatile sink forces a real read of one byte in each page, which brings the image into
  // memory. The 64-bit offset cannot wrap for sizes near 4 GB.
  volatile uint8_t sink = 0;
  for (uint64_t at = 0; at < size; at += page) sink = sink ^ image[at];
}

// ---- naming and loading -----------------------------------------------------

int CMMFile::SetShareName(const unsigned char* name) {
  if (m_dwOpenMode != kImageNotOpen || name == nullptr || name[0] == 0) return SetError(DERR_NULLDIC);
  if (NamesSet() && dStriCompare(name, m_szFileName) == 0) return 1;
  if (NamesSet()) {
    // The old image is unloaded while its names still stand, since Unload needs them to write the
    // length back.
    m_dwOpenCount = 0;
    Unload();
  }
  // The names are built afresh from their prefixes.
  m_bNames = 0;
  DropAreas();
  m_shareName = CShareName(kShareMutexPrefix);
  m_heldMutex.Close();
  size_t length = std::strlen(reinterpret_cast<const char*>(name));
  if (length >= kShareNameSize) return SetError(DERR_NULLDIC);
  std::memcpy(m_szFileName, name, length + 1);

  m_pCmn = new (std::nothrow) CFileMapping<tagMMFCMNINDEX>(kShareCommonPrefix);
  m_pIdx = new (std::nothrow) CFileMapping<tagMMFINDEX>(kShareIndexPrefix);
  m_pDic = new (std::nothrow) CFileMapping<uint8_t>(kShareImagePrefix);
  if (m_pCmn == nullptr || m_pIdx == nullptr || m_pDic == nullptr) {
    DropAreas();
    return FailPlatform();
  }
  // The common area carries no serial in its name because it outlives the generations. It is
  // mapped first, as its serial names the index and image areas.
  if (m_pCmn->Name().Set(name, kNoSerial) == nullptr) {
    DropAreas();
    return SetError(DERR_NULLDIC);
  }
  if (!m_pCmn->Create(kNoFile, kAccessReadWrite, sizeof(tagMMFCMNINDEX)) || !m_pCmn->Map()) {
    // DropAreas closes handles and could replace the platform error, so the code is saved first.
    uint32_t error = SharePlatform().ConvertErrorCode();
    DropAreas();
    return SetError(error);
  }
  const uint32_t serial = Cmn()->serial;
  if (m_pIdx->Name().Set(name, serial) == nullptr ||
      !m_pIdx->Create(kNoFile, kAccessReadWrite, sizeof(tagMMFINDEX)) || !m_pIdx->Map()) {
    uint32_t error = SharePlatform().ConvertErrorCode();
    DropAreas();
    return SetError(error);
  }
  Idx()->serial = serial;
  // The image area is only named here. Load creates it, because its size depends on the file.
  m_pDic->Name().Set(name, serial);
  m_shareName.Set(name, kNoSerial);
  if (SharePlatform().IsRemoteFile(reinterpret_cast<const char*>(name))) {
    Cmn()->remote = 1;
    Cmn()->writable = 0;
  }
  CShareName held(kShareHeldPrefix);
  if (held.Set(name, kNoSerial) != nullptr) m_heldMutex.Create(held.Get());
  // Set last, so that an object with half-built areas is not taken for a named one.
  m_bNames = 1;
  return 1;
}

void CMMFile::DropAreas() {
  delete m_pDic;
  delete m_pIdx;
  delete m_pCmn;
  // Null pointers make a second DropAreas, or the deletes in the destructor, harmless.
  m_pDic = nullptr;
  m_pIdx = nullptr;
  m_pCmn = nullptr;
}

// Mode 4 creates the file anew, mode 2 creates it when it cannot be opened, and other modes need
// an existing file. An image already held must be unloaded first.
int CMMFile::Load(uint32_t size, uint32_t mode) {
  if (!NamesSet() || m_pDic->HasHandle()) return SetError(DERR_NULLDIC);
  CSharePlatform& plat = SharePlatform();
  // The page touch steps by the page size: without one the load cannot finish.
  if (plat.GetPageSize() == 0) return FailPlatform();
  tagMMFCMNINDEX* c = Cmn();

  if (mode == 4) {
    if (c->readOnly || c->remote) return SetError(DERR_NULLDIC);
    if (!CreateTheFile()) return FailPlatform();
    c->readOnly = 0;
    c->writable = 1;
  } else {
    // The image another process made already.
    if (m_pDic->Create(kNoFile, AreaAccess(), 0)) {
      ++Idx()->userCount;
      if (!m_pDic->Map()) {
        uint32_t error = plat.ConvertErrorCode();
        m_pDic->Close();
        --Idx()->userCount;
        AdjustEndOfFile();
        return SetError(error);
      }
      PageTouch(ImageData(), Idx()->mappingSize);
      return 1;
    }
    // The file is tried with the access the common area permits, then for reading alone. Falling
    // back marks it read-only in the common area, so other processes stop asking for write access
    // too.
    int opened = c->readOnly == 0 && OpenTheFile(AreaAccess(), 3);
    if (!opened && OpenTheFile(kAccessRead, 1)) {
      opened = 1;
      c->readOnly = 1;
      c->writable = 0;
    }
    if (!opened) {
      if (mode != 2) return FailPlatform();
      if (c->readOnly || c->remote) return SetError(DERR_NULLDIC);
      if (!CreateTheFile()) return FailPlatform();
      c->readOnly = 0;
      c->writable = 1;
    }
  }

  // The size is asked of the file just once while the info stays valid. Later loads rely on the
  // shared dataLength, which tracks writes made through the image.
  if (!c->info.valid) {
    void* find = kNoFile;
    if (!plat.FindFirstFile(m_szFileName, &c->info, &find, UserPath(), m_pMng, m_nsioFlag)) {
      CloseTheFile();
      return SetError(DERR_NOFILEINFO);
    }
    c->info.valid = 1;
    plat.FindClose(find);
    c->dataLength = c->info.sizeLow;
  }

  const uint32_t length = c->dataLength;
  bool cut = false;
  uint64_t mapping = FitToDisk(m_szFileName, length, MappingSize(length, size, FileWritable()), &cut);
  // A mapping cut by lack of disk space is still good if it holds the requested size. With size 0
  // only the growth reserve shrinks.
  if (cut && size > mapping) {
    CloseTheFile();
    return SetError(DERR_DISKFULL);
  }
  if (!FitsMemory(mapping)) {
    CloseTheFile();
    return SetError(DERR_NOMEMORY);
  }
  Idx()->mappingSize = static_cast<uint32_t>(mapping);
  if (!m_pDic->Create(m_hFile, AreaAccess(), static_cast<uint32_t>(mapping))) {
    uint32_t error = plat.ConvertErrorCode();
    CloseTheFile();
    return SetError(error);
  }
  // This process made the image, so the count starts afresh at 1 instead of being raised.
  Idx()->userCount = 1;
  if (!m_pDic->Map()) {
    uint32_t error = plat.ConvertErrorCode();
    m_pDic->Close();
    Idx()->userCount = 0;
    CloseTheFile();
    // Creating a mapping larger than the file extends the file, so its length is put back after
    // the handle is closed.
    AdjustEndOfFile();
    return SetError(error);
  }
  PageTouch(ImageData(), static_cast<uint32_t>(mapping));
  return 1;
}

int CMMFile::Unload() {
  if (!NamesSet()) return 1;
  // A stale image moves to the current generation first, so that the file's
  // length is written back for the generation that holds the data.
  if (ImageData() != nullptr && !IsLatestData()) UpdateShareData();
  // Whether an image was held must be noted before Close drops the handle, or a second Unload
  // would take another user's count.
  const bool mapped = m_pDic->HasHandle();
  m_pDic->Close();
  if (mapped && Idx()->userCount > 0) --Idx()->userCount;
  CloseTheFile();
  AdjustEndOfFile();
  return 1;
}

int CMMFile::AdjustEndOfFile() {
  if (!NamesSet()) return SetError(DERR_NULLDIC);
  // An object of an older generation must not touch the length, since the current data belongs to
  // a newer image.
  if (!FileWritable() || Idx()->serial != Cmn()->serial) return 1;
  CSharePlatform& plat = SharePlatform();
  void* h = nullptr;
  if (!plat.OpenFile(m_szFileName, kAccessReadWrite, 3, &h, UserPath(), m_pMng, m_nsioFlag))
    return FailPlatform();
  const uint32_t length = Cmn()->dataLength;
  int ok = 1;
  // The file was stretched to the mapping size: with 100000 bytes of data in a mapping of 132768,
  // it is cut back to 100000. The recorded time follows the cut, which would otherwise leave its
  // own time.
  if (Idx()->mappingSize != length)
    ok = plat.SetFilePointer(h, length, 0, m_pMng) && plat.SetEndOfFile(h, length, m_pMng);
  ok = ok && plat.SetFileTime(h, &Cmn()->info);
  // The first error is kept across CloseFile; a failed close is reported only when the earlier
  // steps worked.
  uint32_t error = ok ? 0 : plat.ConvertErrorCode();
  if (!plat.CloseFile(h, m_pMng) && ok) {
    ok = 0;
    error = plat.ConvertErrorCode();
  }
  return ok ? 1 : SetError(error);
}

// ---- generations --------------------------------------------------------------

int CMMFile::IsLatestData() const {
  if (!NamesSet() || ImageData() == nullptr) return SetError(DERR_NULLDIC);
  // The common serial rises when some object publishes a new image. A difference means this object
  // still maps the old one.
  return Cmn()->serial == Idx()->serial ? 1 : 0;
}

// This can replace m_pDic and m_pIdx, so pointers and sizes taken from them before the call must
// be fetched again.
int CMMFile::Fresh() { return IsLatestData() ? 1 : UpdateShareData(); }

int CMMFile::NextGeneration() {
  if (Idx()->userCount == 0) return 1;  // nobody maps the old image: its areas are reused
  // The caller has unloaded its own image, so a remaining user is another object. The names count
  // as unset until the new index area is mapped, and a failure in between leaves them unset.
  m_bNames = 0;
  m_pIdx->Close();
  // From serial 4 the new areas are named with 5, but the common serial stays 4 until the caller
  // has loaded the new image.
  const uint32_t next = Cmn()->serial + 1;
  m_pIdx->Name().SetSerialNo(next);
  if (!m_pIdx->Create(kNoFile, kAccessReadWrite, sizeof(tagMMFINDEX)) || !m_pIdx->Map()) {
    uint32_t error = SharePlatform().ConvertErrorCode();
    m_pIdx->Close();
    return SetError(error);
  }
  Idx()->serial = next;
  m_pDic->Name().SetSerialNo(next);
  m_bNames = 1;
  return 1;
}

int CMMFile::EnableWriteAccess(int enable) {
  if (!NamesSet()) return SetError(DERR_NULLDIC);
  const uint32_t want = enable ? 1 : 0;
  if (want && (Cmn()->readOnly || Cmn()->remote)) return SetError(DERR_NULLDIC);
  if ((Cmn()->writable != 0 ? 1u : 0u) == want) return 1;
  // Unloading must come before the flag changes: AdjustEndOfFile works only on a writable file, so
  // clearing writable first would leave the file at its mapping size.
  Unload();
  if (!NextGeneration()) return 0;
  Cmn()->writable = want;
  if (!Load(0, 1)) return 0;
  if ((Cmn()->writable != 0 ? 1u : 0u) != want) return SetError(DERR_NULLDIC);  // read-only after all
  // Publishing the serial after the load means others do not switch to an image that was not made.
  Cmn()->serial = Idx()->serial;
  return 1;
}

// Makes the image again from the file with room for at least size bytes. The image address may
// change, and the data length does not.
int CMMFile::ExpandShareDataSize(uint32_t size) {
  if (!NamesSet()) return SetError(DERR_NULLDIC);
  Unload();
  if (!NextGeneration()) return 0;
  if (!Load(size, 1)) return 0;
  Cmn()->serial = Idx()->serial;
  return 1;
}

int CMMFile::UpdateShareData() {
  if (!NamesSet()) return SetError(DERR_NULLDIC);
  CSharePlatform& plat = SharePlatform();
  if (plat.GetPageSize() == 0) return FailPlatform();
  tagMMFCMNINDEX* c = Cmn();
  const uint32_t serial = c->serial;

  // The new areas are built in local owners, so an early failure leaves the object with the areas
  // it had.
  std::unique_ptr<CFileMapping<tagMMFINDEX>> idx(new (std::nothrow)
                                                     CFileMapping<tagMMFINDEX>(kShareIndexPrefix));
  if (idx == nullptr || idx->Name().Set(m_szFileName, serial) == nullptr ||
      !idx->Create(kNoFile, kAccessReadWrite, sizeof(tagMMFINDEX)) || !idx->Map())
    return FailPlatform();
  idx->View()->serial = serial;

  std::unique_ptr<CFileMapping<uint8_t>> dic(new (std::nothrow)
                                                 CFileMapping<uint8_t>(kShareImagePrefix));
  if (dic == nullptr || dic->Name().Set(m_szFileName, serial) == nullptr) return FailPlatform();
  const uint32_t access = AreaAccess();
  void* file = kNoFile;
  if (dic->Create(kNoFile, access, 0)) {
    ++idx->View()->userCount;  // another process made this generation's image
  } else {
    // Nobody holds an image of this generation any more, so it is made again from the file with
    // the usual reserve.
    void* h = nullptr;
    if (!plat.OpenFile(m_szFileName, access, c->readOnly ? 1 : 3, &h, UserPath(), m_pMng,
                       m_nsioFlag))
      return FailPlatform();
    file = h;
    const uint32_t length = c->dataLength;
    bool cut = false;
    uint64_t mapping = FitToDisk(m_szFileName, length, MappingSize(length, 0, FileWritable()), &cut);
    if (!FitsMemory(mapping)) {
      plat.CloseFile(file, m_pMng);
      return SetError(DERR_NOMEMORY);
    }
    idx->View()->mappingSize = static_cast<uint32_t>(mapping);
    if (!dic->Create(file, access, static_cast<uint32_t>(mapping))) {
      uint32_t error = plat.ConvertErrorCode();
      plat.CloseFile(file, m_pMng);
      return SetError(error);
    }
    idx->View()->userCount = 1;
  }
  if (!dic->Map()) {
    uint32_t error = plat.ConvertErrorCode();
    // The image goes first and the index last, because the user count to be taken back lives in
    // the index area.
    dic.reset();
    --idx->View()->userCount;
    idx.reset();
    if (file != kNoFile) plat.CloseFile(file, m_pMng);
    AdjustEndOfFile();
    return SetError(error);
  }

  m_bNames = 0;
  // The old user count must drop before its index area is deleted, and the old file handle is
  // closed before m_hFile takes the new one.
  if (m_pDic->HasHandle() && Idx()->userCount > 0) --Idx()->userCount;
  delete m_pDic;
  delete m_pIdx;
  CloseTheFile();
  m_pDic = dic.release();
  m_pIdx = idx.release();
  m_hFile = file;
  m_bNames = 1;

  Flush(0, 0);
  PageTouch(ImageData(), Idx()->mappingSize);
  return 1;
}

int CMMFile::SetLatestData() {
  if (!NamesSet()) return SetError(DERR_NULLDIC);
  FileMutex lock(m_shareName.Get());
  if (!lock.Held()) return FailPlatform();
  return Fresh();
}

// ---- opens ----------------------------------------------------------------------

int CMMFile::Open(uint32_t mode, void** handle) {
  if (!NamesSet() || ImageData() == nullptr) return SetError(DERR_NULLDIC);
  FileMutex lock(m_shareName.Get());
  if (!lock.Held()) return FailPlatform();
  tagMMFCMNINDEX* c = Cmn();
  // Whoever opens first sets the mode for all: readers join readers, a writer is alone.
  bool allowed = false;
  if (c->openMode == kAccessRead) {
    // After a writing open the shared mode matches neither branch, so further opens are refused,
    // even from the same object. Nested opens are therefore readers.
    allowed = mode == kAccessRead;
  } else if (c->openMode == 0) {
    allowed = (mode & kAccessReadWrite) != 0 && !((mode & kAccessWrite) && (c->readOnly || c->remote));
  }
  if (!allowed) return SetError(DERR_NULLDIC);
  if (!Fresh()) return 0;
  c = Cmn();
  if (m_dwOpenMode != kImageNotOpen) {
    ++m_dwOpenCount;
    if (handle != nullptr) *handle = ImageHandle(m_dwOpenMode);
    return 1;
  }
  // A mode with extra bits can pass the test above, so the stored mode is checked again for the
  // three accepted values.
  if (c->openCount == 0) c->openMode = mode;
  const uint32_t shared = c->openMode;
  if (shared != kAccessRead && shared != kAccessReadWrite && shared != kAccessWrite) {
    m_dwOpenMode = kImageNotOpen;
    if (c->openCount == 0) c->openMode = 0;  // a refused first open leaves no mode behind
    return SetError(DERR_NULLDIC);
  }
  m_dwOpenMode = shared;
  // The first writer may find a read-only image. Switching it replaces the image, and the shared
  // count is raised only after that has worked.
  if ((m_dwOpenMode & kAccessWrite) && !c->writable && !EnableWriteAccess(1)) {
    m_dwOpenMode = kImageNotOpen;
    if (handle != nullptr) *handle = ImageHandle(kImageNotOpen);
    if (Cmn()->openCount == 0) Cmn()->openMode = 0;
    return 0;
  }
  m_dwOpenCount = 1;
  ++Cmn()->openCount;
  if (handle != nullptr) *handle = ImageHandle(m_dwOpenMode);
  return 1;
}

int CMMFile::Close() {
  if (!NamesSet()) return SetError(DERR_NULLDIC);
  FileMutex lock(m_shareName.Get());
  if (!lock.Held()) return FailPlatform();
  if (m_dwOpenMode != kImageNotOpen) {
    if (m_dwOpenCount > 0) --m_dwOpenCount;
    // The shared count drops with the object's last close, matching the single count Open added.
    // The image stays mapped until Unload.
    if (m_dwOpenCount == 0) {
      m_dwOpenMode = kImageNotOpen;
      ReleaseSharedOpen();
    }
  }
  return 1;
}

// ---- data ---------------------------------------------------------------------

int CMMFile::CheckedAccess(const void* handle, uint32_t need) const {
  // Handle and object must both grant the access, so a writing handle kept from before
  // SwitchToReadOnly no longer writes.
  if (!NamesSet() || ImageData() == nullptr || m_dwOpenMode == kImageNotOpen ||
      (ImageHandleMode(handle) & need) == 0 || (m_dwOpenMode & need) == 0)
    return SetError(DERR_NULLDIC);
  return 1;
}

int CMMFile::Read(void* handle, void* buffer, uint32_t offset, uint32_t length) {
  if (!CheckedAccess(handle, kAccessRead)) return 0;
  if (buffer == nullptr || length == 0) return SetError(DERR_NULLDIC);
  if (!Fresh()) return 0;
  // The sum needs 64 bits: offset 0xFFFFFFF0 with length 32 would wrap to 16 and pass the checks.
  const uint64_t end = uint64_t{offset} + length;
  if (end > Cmn()->dataLength || end > Idx()->mappingSize) return 0;  // last error kept
  std::memcpy(buffer, ImageData() + offset, length);
  return 1;
}

int CMMFile::Write(void* handle, const void* buffer, uint32_t offset, uint32_t length) {
  if (!CheckedAccess(handle, kAccessWrite)) return 0;
  if (buffer == nullptr || length == 0) return SetError(DERR_NULLDIC);
  FileMutex lock(m_shareName.Get());
  if (!lock.Held()) return FailPlatform();
  if (!Fresh()) return 0;
  const uint64_t end = uint64_t{offset} + length;
  if (end > 0xFFFFFFFFu) return SetError(DERR_NULLDIC);
  // With 100000 bytes of data in a mapping of 132768, writing 10 bytes at 132768 ends at 132778.
  // The image grows by one step to 231072, and dataLength becomes 132778.
  if (end > Idx()->mappingSize) {
    if (!ExpandShareDataSize(static_cast<uint32_t>(end))) return 0;
    // Load can fall back to a read-only image no larger than the data, so the room is checked
    // again before copying.
    if (ImageData() == nullptr || end > Idx()->mappingSize) return SetError(DERR_NULLDIC);
  }
  if (end > Cmn()->dataLength) Cmn()->dataLength = static_cast<uint32_t>(end);
  std::memcpy(ImageData() + offset, buffer, length);
  RenewFileInfo();
  return 1;
}

int CMMFile::SetLength(void* handle, uint32_t length) {
  if (!CheckedAccess(handle, kAccessWrite)) return 0;
  FileMutex lock(m_shareName.Get());
  if (!lock.Held()) return FailPlatform();
  if (!Fresh()) return 0;
  if (length > Idx()->mappingSize && !ExpandShareDataSize(length)) return 0;
  // Shrinking changes just the shared length here; the file itself is cut when an image is
  // unloaded.
  Cmn()->dataLength = length;
  RenewFileInfo();
  return 1;
}

uint32_t CMMFile::GetLength() const { return NamesSet() ? Cmn()->dataLength : 0xFFFFFFFFu; }

int CMMFile::GetFileInfo(tagFILEINFO* info) {
  if (!NamesSet() || !Cmn()->info.valid || info == nullptr) return SetError(DERR_NOFILEINFO);
  *info = Cmn()->info;
  return 1;
}

int CMMFile::OnView(int (CSharePlatform::*call)(void*, uint32_t), uint32_t offset,
                    uint32_t length) const {
  uint8_t* image = ImageData();
  // Only the offset is checked against the mapping. The length goes to the platform call as given.
  if (!NamesSet() || image == nullptr || offset > Idx()->mappingSize ||
      !(SharePlatform().*call)(image + offset, length))
    return FailPlatform();
  return 1;
}

int CMMFile::Flush(uint32_t offset, uint32_t length) const {
  return OnView(&CSharePlatform::FlushViewOfFile, offset, length);
}

int CMMFile::Lock(uint32_t offset, uint32_t length) const {
  return OnView(&CSharePlatform::VirtualLock, offset, length);
}

int CMMFile::Unlock(uint32_t offset, uint32_t length) const {
  return OnView(&CSharePlatform::VirtualUnlock, offset, length);
}

int CMMFile::SetEndOfFile(uint32_t length) {
  if (!NamesSet()) return SetError(DERR_NULLDIC);
  FileMutex lock(m_shareName.Get());
  if (!lock.Held()) return FailPlatform();
  tagMMFCMNINDEX* c = Cmn();
  if (!c->endSet) {  // only the first call in the life of the common area counts
    // The length can only go down. A larger value is ignored, yet still uses up the one call that
    // counts.
    if (length < c->dataLength) {
      c->dataLength = length;
      c->info.sizeHigh = 0;
      c->info.sizeLow = length;
    }
    c->endSet = 1;
  }
  return 1;
}

#if QIRO_ENGINE_SWITCH_READONLY
int CMMFile::SwitchToReadOnly(void** handle) {
  if (handle == nullptr || !CheckedAccess(*handle, kAccessWrite)) return SetError(DERR_NULLDIC);
  FileMutex lock(m_shareName.Get());
  if (!lock.Held()) return FailPlatform();
  if (!Fresh()) return 0;
  // The writable image is unloaded first, which writes the length back. Only then does the shared
  // mode become reading, so that other readers may join.
  if (!EnableWriteAccess(0)) return 0;
  Cmn()->openMode = kAccessRead;
  m_dwOpenMode = kAccessRead;
  *handle = ImageHandle(kAccessRead);
  return 1;
}
#endif

int CMMFile::Copy(CMMFile* source) {
  if (source == nullptr || source == this || !NamesSet()) return SetError(DERR_NULLDIC);
  FileMutex lock(m_shareName.Get());
  if (!lock.Held()) return FailPlatform();
  // SetLatestData takes this object's mutex again while Copy holds it, so the lock must allow its
  // owning thread to enter twice.
  if (!SetLatestData() || !source->SetLatestData()) return 0;
  if (!EnableWriteAccess(1)) return 0;
  tagFILEINFO info{};
  if (!source->GetFileInfo(&info)) return 0;
  const uint32_t size = info.sizeLow;
  if (size > Idx()->mappingSize && !ExpandShareDataSize(size)) return 0;
  if (ImageData() == nullptr || size > Idx()->mappingSize) return SetError(DERR_NULLDIC);
  void* h = nullptr;
  if (!source->Open(kAccessRead, &h)) return 0;
  // The source is read straight into this image, with no buffer between. The new length is
  // recorded only when the whole read succeeded.
  int ok = source->Read(h, ImageData(), 0, size);
  if (ok) {
    Cmn()->dataLength = size;
    RenewFileInfo();
  }
  source->Close();
  return ok;
}

QIRO_ENGINE_NAMESPACE_END
