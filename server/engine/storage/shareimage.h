// Shared dictionary images: one memory image of a dictionary file shared by
// every process that opens it, through three named areas per file.
//
// - The common area (one tagMMFCMNINDEX per file name) holds the current
//   generation's serial, the opens of all processes, the file's logical length
//   and information, and the access flags.
// - The index area (one tagMMFINDEX per file name and generation) counts the
//   processes that map that generation's image and records its mapping size.
// - The image area is a mapping of the file itself, larger than the data by a
//   growth reserve.
//
// A process that needs an image of another size or access while others still
// map the old one makes the areas of the next generation and raises the common
// serial; the others move over at their next operation. Opens are shared among
// readers; a writer is alone. Operations that change shared state run under a
// per-file named mutex. The records of the areas are in machine byte order.
//
// All platform calls go through SharePlatform() (port/shareplat.h). The image
// object of one file, CMMFile, is in storage/mmfile.h.
#pragma once
#include <cstdint>

#include "port/dfile.h"
#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CSharePlatform;

constexpr uint32_t kShareNameSize = 264;
constexpr uint32_t kNoSerial = 0xFFFFFFFFu;
constexpr uint32_t kImageNotOpen = 0xFFFFFFFFu;

// The prefixes of the shared objects' names.
#define QIRO_SHARE_PREFIX(kind) "MMF_" kind QIRO_ENGINE_SHARE_TAG "_"
inline constexpr const char kShareRegistryMutex[] = "MMF_MTX_" QIRO_ENGINE_SHARE_TAG "_COMMON_NAME";
inline constexpr const char kShareCommonPrefix[] = QIRO_SHARE_PREFIX("CMN_");
inline constexpr const char kShareIndexPrefix[] = QIRO_SHARE_PREFIX("IDX_");
inline constexpr const char kShareImagePrefix[] = QIRO_SHARE_PREFIX("DIC_");
inline constexpr const char kShareHeldPrefix[] = QIRO_SHARE_PREFIX("MTX_DIC_");
inline constexpr const char kShareMutexPrefix[] = QIRO_SHARE_PREFIX("MTX_");
#undef QIRO_SHARE_PREFIX

// An image handle carries the open mode as a 32-bit value.
inline void* ImageHandle(uint32_t mode) { return reinterpret_cast<void*>(static_cast<uintptr_t>(mode)); }
inline uint32_t ImageHandleMode(const void* handle) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}

// The common area of one file.
struct tagMMFCMNINDEX {
  uint32_t serial;      // generation whose index and image areas are current
  uint32_t openMode;    // 0 when nobody has the file open, else the mode of all opens
  uint32_t openCount;   // opens across all processes
  uint32_t dataLength;  // logical length of the file
  tagFILEINFO info;
  uint32_t readOnly;    // the file could be opened for reading only
  uint32_t writable;    // the image is mapped from the file opened for writing
  uint32_t remote;      // the file lies on a remote drive
  uint32_t endSet;      // SetEndOfFile has fixed the data length
};
static_assert(sizeof(tagMMFCMNINDEX) == 60);

// The index area of one generation.
struct tagMMFINDEX {
  uint32_t serial;
  uint32_t userCount;    // processes that map this generation's image
  uint32_t mappingSize;  // size of this generation's image area
};
static_assert(sizeof(tagMMFINDEX) == 12);

class CRefCount {
 public:
  virtual ~CRefCount() = default;
  virtual int32_t Upcount() { return ++m_nCount; }
  // At 0 the object deletes itself.
  virtual int32_t Downcount();

 protected:
  int32_t m_nCount = 0;
};

// The name of a shared object: a prefix, an upper-cased file name and
// optionally a generation serial.
class CShareName {
 public:
  explicit CShareName(const char* prefix = "");
  virtual ~CShareName() = default;

  // Appends MakeUpper(name) and, unless serial is kNoSerial, DwordtoByte(serial).
  // Null when the name would not fit (current length + name + 14 > 260).
  virtual const char* Set(const unsigned char* name, uint32_t serial);
  virtual const char* Get() const { return m_szName; }
  virtual char* Get() { return m_szName; }
  virtual uint32_t GetSerialNo() const { return m_dwSerial; }
  // Stores serial and rewrites the name from its last '_' on; the old serial.
  virtual uint32_t SetSerialNo(uint32_t serial);

  // The name with 'a'-'z' upper-cased and '\' made '_'; two-byte characters are
  // kept whole. Into a buffer of the calling thread, valid until its next call.
  static const char* MakeUpper(const unsigned char* name);
  // '_' and eight characters '0' + ((value >> (16 - 2k)) & 0xF), k = 1..8.
  static const char* DwordtoByte(uint32_t value);

 private:
  char m_szName[kShareNameSize];
  uint32_t m_dwSerial;
};

// The holder of one named area, viewed as T.
template <class T>
class CFileMapping {
 public:
  explicit CFileMapping(const char* prefix) : m_name(prefix) {}
  virtual ~CFileMapping() { Close(); }
  CFileMapping(const CFileMapping&) = delete;
  CFileMapping& operator=(const CFileMapping&) = delete;

  // file kNoArea: no file behind the area; size 0: open an existing area.
  int Create(void* file, uint32_t access, uint32_t size);
  int Map();
  void Close();

  bool HasHandle() const { return m_hMap != kNoArea; }
  T* View() const { return m_pView; }
  CShareName& Name() { return m_name; }
  const CShareName& Name() const { return m_name; }
  uint32_t Access() const { return m_dwAccess; }
  uint32_t Size() const { return m_dwSize; }

  static inline void* const kNoArea = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

 private:
  void* m_hMap = kNoArea;
  T* m_pView = nullptr;
  CShareName m_name;
  uint32_t m_dwAccess = 0;
  uint32_t m_dwSize = 0;
};

QIRO_ENGINE_NAMESPACE_END
