/*
 * Loads, checks and stores the table of 256 trie codes, one per reading byte. Codes are big-endian
 * in the file and in host order in memory, so GetDicCode needs no swap.
 */
#include "storage/diccode.h"

#include <cstring>

#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN

int CDicCode::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  if (size != kCodeTableSize) {
    return SetError(DERR_NOTDIC);
  }
  if (!CDicTable::Read(file, offset, size)) return 0;
  DecodeBE16InPlace(m_pData, size);
  // Non-zero codes are distinct and small enough for the trie.
  bool used[kMaxDicCode + 1] = {};
  for (int i = 0; i < 256; ++i) {
    const uint16_t c = GetDicCode(uint8_t(i));
    if (c == 0) continue;
    // The range test must come first, since it keeps c inside used[]. Zero was skipped above, so
    // several bytes may share it.
    if (c > kMaxDicCode || used[c]) {
      return SetError(DERR_NOTDIC);
    }
    used[c] = true;
  }
  return 1;
}

int CDicCode::Write(CFileAt& file, uint32_t offset, uint32_t size) {
  if (m_pData == nullptr) return 0;
  // Encoded into a copy: the table in memory stays usable for lookups.
  uint8_t image[kCodeTableSize];
  std::memcpy(image, m_pData, kCodeTableSize);
  EncodeBE16InPlace(image, kCodeTableSize);
  if (!WriteBytes(file, offset, image, kCodeTableSize, size)) return 0;
  m_bChanged = 0;
  return 1;
}

int CDicCode::SetDicCode(const uint16_t* table) {
  // Gives a zeroed buffer of its own, ending any loan before the codes are stored.
  if (!AllocData(kCodeTableSize)) return 0;
  for (int i = 0; i < 256; ++i) StoreU16(m_pData + 2 * i, table[i]);
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
