/*
 * Holds one byte buffer, either owned or borrowed, and moves it to and from a file. m_bBorrowed
 * decides whether the buffer may be deleted, so code that replaces it goes through Disown or, to
 * keep the contents, Unborrow. The base Read fills a buffer that must already be there, while the
 * CDicTable one caps the size and allocates first.
 */
#include "storage/dicdata.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN

CDicData::~CDicData() { Disown(); }

void CDicData::Disown() {
  if (!m_bBorrowed) delete[] m_pData;
  m_pData = nullptr;
  m_dwSize = 0;
  m_bBorrowed = false;
}

void CDicData::Borrow(const uint8_t* data, uint32_t size) {
  Disown();
  m_pData = const_cast<uint8_t*>(data);
  m_dwSize = size;
  m_bBorrowed = true;
  m_bChanged = 0;
}

int CDicData::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  if (m_pData == nullptr || size > m_dwSize) return 0;
  return file.ReadAt(offset, m_pData, size);
}

int CDicData::WriteBytes(CFileAt& file, uint32_t offset, const uint8_t* bytes, uint32_t have, uint32_t size) {
  if (size == 0) return 0;
  if (have >= size) return file.WriteAt(offset, bytes, size);
  // The area is larger than what is held: the rest goes out as zeros.
  auto* tmp = new (std::nothrow) uint8_t[size]();
  if (tmp == nullptr) {
    return SetError(DERR_NOMEMORY);
  }
  if (have) std::memcpy(tmp, bytes, have);
  int ok = file.WriteAt(offset, tmp, size);
  delete[] tmp;
  return ok;
}

int CDicData::Write(CFileAt& file, uint32_t offset, uint32_t size) {
  uint8_t* p = GetData();
  // A size of 0 makes WriteBytes fail, so the change flag stays as it was.
  if (!WriteBytes(file, offset, p, p ? m_dwSize : 0, size)) return 0;
  m_bChanged = 0;
  return 1;
}

int CDicData::Unborrow(uint32_t capacity, uint32_t keep) {
  if (!m_bBorrowed) return 1;
  auto* p = new (std::nothrow) uint8_t[capacity ? capacity : 1];
  if (p == nullptr) {
    return SetError(DERR_NOMEMORY);
  }
  // The caller must keep `keep` within the borrowed size. With keep 600 and capacity 1024, 600
  // bytes are copied and 424 cleared.
  const uint32_t copied = m_pData != nullptr ? std::min(keep, capacity) : 0;
  if (copied != 0) std::memcpy(p, m_pData, copied);
  std::memset(p + copied, 0, (capacity ? capacity : 1) - copied);
  m_pData = p;
  m_dwSize = capacity;
  m_bBorrowed = false;
  return 1;
}

int CDicData::Init() {
  Disown();
  m_bChanged = 0;
  return 1;
}

int CDicData::AllocData(uint32_t size) {
  // An own buffer of the same size is cleared and reused, so its address stays the same.
  if (m_pData != nullptr && !m_bBorrowed && size == m_dwSize) {
    std::memset(m_pData, 0, size);
    return 1;
  }
  Disown();
  m_pData = new (std::nothrow) uint8_t[size ? size : 1]();
  if (m_pData == nullptr) {
    return SetError(DERR_NOMEMORY);
  }
  m_dwSize = size;
  return 1;
}

// The qualified call bypasses overrides of Init, so a derived class's fields are not reset here.
int CDicData::FreeData() { return CDicData::Init(); }

int CDicTable::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  if (size > kMaxTableSize) {
    return SetError(DERR_NOTDIC);
  }
  if (!AllocData(size)) return 0;
  return CDicData::Read(file, offset, size);
}

int CDicTable::Write(CFileAt& file, uint32_t offset, uint32_t size) { return CDicData::Write(file, offset, size); }

QIRO_ENGINE_NAMESPACE_END
