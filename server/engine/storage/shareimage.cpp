// Names, area holders, reference counts and the process's registry of shared
// images. The protocol of one image is in mmfile.cpp.
#include "storage/shareimage.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "port/dicerr.h"
#include "port/dplatform.h"
#include "port/shareplat.h"
#include "storage/mmfile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// ---- CRefCount --------------------------------------------------------------

int32_t CRefCount::Downcount() {
  int32_t left = --m_nCount;
  if (left <= 0) {
    delete this;
    return 0;
  }
  return left;
}

// ---- CShareName -------------------------------------------------------------

namespace {

constexpr size_t kShareNameLimit = 260;  // what Set lets a name grow to, with room for a serial

// A byte that makes MakeUpper copy the next one unchanged. 0x80 and 0xA0 to 0xDF stand alone.
bool IsTwoByteLead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || c >= 0xE0 || (c >= 0x01 && c <= 0x04);
}

}  // namespace

CShareName::CShareName(const char* prefix) : m_dwSerial(kNoSerial) {
  size_t n = prefix != nullptr ? std::min(std::strlen(prefix), size_t{kShareNameSize - 1}) : 0;
  std::memcpy(m_szName, prefix, n);
  m_szName[n] = 0;
}

// Appends to the present text, so a second call adds a second name; a refused name leaves the text
// unchanged. With a prefix of 12 characters, names up to 234 fit: 12 + 234 + 14 is 260.
const char* CShareName::Set(const unsigned char* name, uint32_t serial) {
  if (name == nullptr) return nullptr;
  size_t have = std::strlen(m_szName);
  size_t add = std::strlen(reinterpret_cast<const char*>(name));
  if (have + add + 14 > kShareNameLimit) return nullptr;
  std::strcat(m_szName, MakeUpper(name));
  if (serial != kNoSerial) {
    m_dwSerial = serial;
    std::strcat(m_szName, DwordtoByte(serial));
  }
  return m_szName;
}

// Suits a name that already ends in a serial: A_00000001 with serial 5 becomes A_00000015.
// Otherwise the cut falls at whatever '_' comes last, or the serial is appended if there is none.
uint32_t CShareName::SetSerialNo(uint32_t serial) {
  uint32_t old = m_dwSerial;
  m_dwSerial = serial;
  char* cut = std::strrchr(m_szName, '_');
  size_t at = cut != nullptr ? static_cast<size_t>(cut - m_szName) : std::strlen(m_szName);
  const char* tail = DwordtoByte(serial);
  size_t n = std::min(std::strlen(tail), size_t{kShareNameSize - 1} - at);
  std::memcpy(m_szName + at, tail, n);
  m_szName[at + n] = 0;
  return old;
}

const char* CShareName::MakeUpper(const unsigned char* name) {
  thread_local char out[kShareNameSize];
  size_t i = 0;
  if (name != nullptr) {
    while (name[i] != 0 && i < kShareNameSize - 1) {
      unsigned char c = name[i];
      // The second byte is copied untouched, since it may equal a letter or a backslash: 0x83 0x5C
      // stays as it is, while a lone 0x5C becomes '_'.
      if (IsTwoByteLead(c)) {
        out[i] = static_cast<char>(c);
        ++i;
        // A lead byte just before the terminator ends the name.
        if (name[i] == 0 || i >= kShareNameSize - 1) break;
        out[i] = static_cast<char>(name[i]);
        ++i;
        continue;
      }
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
      if (c == '\\') c = '_';
      out[i++] = static_cast<char>(c);
    }
  }
  out[i] = 0;
  return out;
}

const char* CShareName::DwordtoByte(uint32_t value) {
  thread_local char out[10];
  out[0] = '_';
  // Each step shifts two bits less but keeps four, so neighbouring characters overlap: value 5
  // gives 1 at k = 7 and 5 at k = 8, hence _00000015.
  for (int k = 1; k <= 8; ++k) out[k] = static_cast<char>('0' + ((value >> (16 - 2 * k)) & 0xF));
  out[9] = 0;
  return out;
}

// ---- CFileMapping -----------------------------------------------------------

template <class T>
int CFileMapping<T>::Create(void* file, uint32_t access, uint32_t size) {
  // A holder must be closed before it can create again. Handle, access and size are stored only on
  // success, so a failed platform call leaves it empty.
  if (m_name.Get()[0] == 0 || HasHandle()) return 0;
  void* h = kNoArea;
  if (!SharePlatform().CreateMMFHandle(h, file, access, m_name.Get(), size)) return 0;
  m_hMap = h;
  m_dwAccess = access;
  m_dwSize = size;
  return 1;
}

template <class T>
int CFileMapping<T>::Map() {
  if (!HasHandle() || m_pView != nullptr) return 0;
  void* view = nullptr;
  if (!SharePlatform().MapViewOfMMFile(m_hMap, m_dwAccess, view, 0) || view == nullptr) return 0;
  m_pView = static_cast<T*>(view);
  return 1;
}

// The view is unmapped before its handle is closed. The name is kept, so Create can follow again.
template <class T>
void CFileMapping<T>::Close() {
  CSharePlatform& plat = SharePlatform();
  if (m_pView != nullptr) {
    plat.UnmapViewOfMMFile(m_pView);
    m_pView = nullptr;
  }
  if (HasHandle()) plat.CloseMMFHandle(m_hMap);
  m_hMap = kNoArea;
  m_dwAccess = 0;
  m_dwSize = 0;
}

// The member definitions are in this source file, so other sources can link only against the types
// instantiated here.
template class CFileMapping<uint8_t>;
template class CFileMapping<tagMMFINDEX>;
template class CFileMapping<tagMMFCMNINDEX>;

// ---- the registry -----------------------------------------------------------

namespace {

// The named registry mutex orders processes; this lock guards the vector
// against threads of this process.
std::mutex g_registryLock;
// Callers hold g_registryLock. The pointers add no reference, so an image must be unregistered
// before it is deleted.
std::vector<CMMFile*>& Registry() {
  static std::vector<CMMFile*> images;
  return images;
}

CMMFile* FindRegistered(const unsigned char* name) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  for (CMMFile* image : Registry())
    if (dStriCompare(image->GetFileName(), name) == 0) return image;
  return nullptr;
}

void Register(CMMFile* image) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  Registry().push_back(image);
}

}  // namespace

void CMMFile::Unregister(CMMFile* image) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  auto& images = Registry();
  images.erase(std::remove(images.begin(), images.end(), image), images.end());
}

size_t CMMFile::RegisteredCount() {
  std::lock_guard<std::mutex> lock(g_registryLock);
  return Registry().size();
}

// The named mutex is held until return, so look-up, load and registration form one step across
// processes. No reference is taken for the caller, who must Hold the result. A registered image is
// returned whatever the mode, except in mode 4, which then yields null.
CMMFile* CMMFile::Instance(const unsigned char* name, uint32_t mode) {
  CQiroMutex registry;
  if (!registry.Create(kShareRegistryMutex)) {
    dSetLastError(SharePlatform().ConvertErrorCode());
    return nullptr;
  }
  registry.WaitForSingle();
  if (name == nullptr || name[0] == 0) {
    dSetLastError(DERR_ARG);
    return nullptr;
  }
  if (CMMFile* found = FindRegistered(name)) return mode == 4 ? nullptr : found;

  CMMFile* image = new (std::nothrow) CMMFile;
  if (image == nullptr) {
    dSetLastError(DERR_NOMEMORY);
    return nullptr;
  }
  if (image->SetShareName(name) && image->Load(0, mode)) {
    Register(image);
    return image;
  }
  uint32_t error = dGetLastError();  // the teardown must not hide why the image failed
  delete image;
  dSetLastError(error);
  return nullptr;
}

int CMMFile::IsSharedFile(const unsigned char* name) {
  if (name == nullptr) return 0;
  CShareName held(kShareHeldPrefix);
  if (held.Set(name, kNoSerial) == nullptr) return 0;
  return SharePlatform().IsSharedFile(held.Get());
}

int CMMFile::GetFileInfo(const unsigned char* name, tagFILEINFO* info) {
  if (name == nullptr || name[0] == 0 || info == nullptr) return 0;
  {
    // A valid record in the common area spares the file look-up. The inner block closes the area
    // before the file search starts.
    CFileMapping<tagMMFCMNINDEX> common(kShareCommonPrefix);
    if (common.Name().Set(name, kNoSerial) != nullptr &&
        common.Create(common.kNoArea, 0xC0000000u, sizeof(tagMMFCMNINDEX)) && common.Map() &&
        common.View()->info.valid) {
      *info = common.View()->info;
      return 1;
    }
  }
  CSharePlatform& plat = SharePlatform();
  void* find = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
  int ok = plat.FindFirstFile(name, info, &find, UserPath(), m_pMng, m_nsioFlag);
  if (find != reinterpret_cast<void*>(static_cast<intptr_t>(-1)) && find != nullptr) plat.FindClose(find);
  return ok;
}

// ---- CMMFPtr ------------------------------------------------------------------

void CMMFPtr::Hold(CMMFile* image) {
  if (image != nullptr) image->Upcount();
  Release();
  m_pFile = image;
}

// The pointer is cleared first, so this holder never points to an image that Downcount has
// deleted.
void CMMFPtr::Release() {
  CMMFile* image = m_pFile;
  m_pFile = nullptr;
  if (image != nullptr) image->Downcount();
}

QIRO_ENGINE_NAMESPACE_END
