/*
 * Keeps three lookup tables of a dictionary in memory and moves each to and from its place in the
 * file, at an offset and size the caller gives. The two-sound table pairs a trie with two parallel
 * lists: a leaf holds a one-based element number, so Append and Delete must keep trie, lists and
 * count in step. The counts of the two-sound and part-of-speech tables are not in their own bytes
 * and must be set before Read. Edits mark a table in m_bChanged, and the two index tables skip
 * Write while it is clear.
 */
#include "storage/dictables.h"

#include <cstring>
#include <new>

#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {
// The two-sound index's key of a reading: its bytes ended by kEndCode; the
// length, or 0 when the reading is empty or too long.
uint32_t NionKey(const uint8_t* key, uint8_t (&k)[40]) {
  uint32_t len = 0;
  // Stopping at 36 makes 35 bytes the longest reading accepted. With kEndCode added, the closing
  // zero lands at k[36] at the latest, inside the 40 bytes.
  while (key[len] && len < 36) {
    k[len] = key[len];
    ++len;
  }
  if (len == 0 || len >= 36) return 0;
  if (k[len - 1] != kEndCode) k[len++] = kEndCode;
  k[len] = 0;
  return len;
}
}  // namespace

// ---- first-sound index ----

int CDicIchion::Init() {
  std::memset(m_byAppInfo, 0, sizeof m_byAppInfo);
  for (auto& v : m_wIchion) v = kNoHinOr;
  m_bChanged = 0;
  return 1;
}

void CDicIchion::SetData(const uint8_t* p) {
  // The image is 256 info bytes followed by 256 big-endian words, so the word of entry 3 lies at
  // bytes 262 and 263.
  std::memcpy(m_byAppInfo, p, 256);
  for (int i = 0; i < 256; ++i) m_wIchion[i] = GetBE16(p + 256 + 2 * i);
}

void CDicIchion::GetData(uint8_t* p) const {
  std::memcpy(p, m_byAppInfo, 256);
  for (int i = 0; i < 256; ++i) PutBE16(p + 256 + 2 * i, m_wIchion[i]);
}

int CDicIchion::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  if (size != kIchionSize) return SetError(DERR_NOTDIC);
  // Reading into a local buffer first keeps the old entries when the file read fails.
  uint8_t buf[kIchionSize] = {};
  if (!file.ReadAt(offset, buf, size)) return 0;
  SetData(buf);
  m_bChanged = 0;
  return 1;
}

int CDicIchion::Write(CFileAt& file, uint32_t offset, uint32_t size) {
  if (!m_bChanged) return 1;
  if (size != kIchionSize) {
    return SetError(DERR_ARG);
  }
  uint8_t buf[kIchionSize];
  GetData(buf);
  if (!file.WriteAt(offset, buf, size)) return 0;
  m_bChanged = 0;
  return 1;
}

void CDicIchion::SetIchionDic(const uint8_t* info, const uint16_t* indexes) {
  std::memcpy(m_byAppInfo, info, 256);
  std::memcpy(m_wIchion, indexes, sizeof m_wIchion);
}

int CDicIchion::ChangeAppInfo(uint8_t byte, uint8_t value) {
  if (m_byAppInfo[byte] != value) {
    m_byAppInfo[byte] = value;
    m_bChanged = 1;
  }
  return 1;
}

int CDicIchion::ChangeIchion(uint8_t byte, uint16_t index) {
  if (m_wIchion[byte] != index) {
    m_wIchion[byte] = index;
    m_bChanged = 1;
  }
  return 1;
}

// ---- two-sound index ----

int CDicNion::Init() {
  m_wBcSize = 0;
  m_wKosu = 0;
  m_index.clear();
  m_info.clear();
  m_bChanged = 0;
  return m_bc.Init(kBcMaxSize);
}

int CDicNion::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  if (GetTableSize() > size) return SetError(DERR_NOTDIC);
  // A trie size of 0 stands for an empty table, so a nonzero leaf count beside it is rejected, and
  // nothing is read from the file.
  if (m_wBcSize == 0) {
    if (m_wKosu != 0) return SetError(DERR_NOTDIC);
    m_index.clear();
    m_info.clear();
    m_bc.Init(kBcMaxSize);
    m_bChanged = 0;
    return 1;
  }
  if (!m_bc.Read(file, offset, m_wBcSize)) return 0;
  if (m_bc.GetBcSize() != m_wBcSize) return SetError(DERR_NOTDIC);
  std::vector<uint16_t> index(m_wKosu);
  std::vector<uint8_t> info(m_wKosu);
  if (m_wKosu) {
    // After the trie come the index words, then the info bytes. With 4 leaves that is 12 bytes:
    // words at 0 to 7, info at 8 to 11.
    uint32_t n = 3u * m_wKosu;
    std::vector<uint8_t> raw(n);
    if (!file.ReadAt(offset + m_wBcSize, raw.data(), n)) return 0;
    for (uint32_t i = 0; i < m_wKosu; ++i) index[i] = GetBE16(&raw[2 * i]);
    std::memcpy(info.data(), &raw[2u * m_wKosu], m_wKosu);
  }
  // Every leaf must own an element.
  for (uint32_t k = 2; k <= m_bc.GetMaxNode(); ++k) {
    // A negative base is a leaf number. Checking it against the count here keeps a damaged file
    // from pointing past the lists.
    int32_t b = m_bc.Base(k);
    if (b < 0 && uint32_t(-b) > m_wKosu) return SetError(DERR_NOTDIC);
  }
  m_index.swap(index);
  m_info.swap(info);
  m_bChanged = 0;
  return 1;
}

int CDicNion::Write(CFileAt& file, uint32_t offset, uint32_t size) {
  if (!m_bChanged) return 1;
  if (GetTableSize() > size) {
    return SetError(DERR_ARG);
  }
  if (m_wBcSize && !m_bc.Write(file, offset, m_wBcSize)) return 0;
  if (m_wKosu) {
    std::vector<uint8_t> raw(3u * m_wKosu);
    for (uint32_t i = 0; i < m_wKosu; ++i) PutBE16(&raw[2 * i], m_index[i]);
    std::memcpy(&raw[2u * m_wKosu], m_info.data(), m_wKosu);
    if (!file.WriteAt(offset + m_wBcSize, raw.data(), uint32_t(raw.size()))) return 0;
  }
  m_bChanged = 0;
  return 1;
}

int CDicNion::Search(const uint8_t* key, const CDicCode& code, uint16_t& index, uint8_t& info, int& flag) const {
  if (m_wBcSize == 0 || key == nullptr) return 0;
  uint8_t k[40];
  if (NionKey(key, k) == 0) return 0;
  uint16_t link = 0;
  if (!m_bc.Search(k, code, link) || link == 0 || link > m_index.size()) return 0;
  // The link is one-based, and the top bit of the word is the flag: a stored 0x8005 gives index 5
  // and flag 1.
  index = m_index[link - 1] & 0x7FFF;
  flag = (m_index[link - 1] & 0x8000) ? 1 : 0;
  info = m_info[link - 1];
  return 1;
}

int CDicNion::Append(const uint8_t* key, const CDicCode& code, uint16_t index, uint8_t info, int flag) {
  if (key == nullptr) {
    return SetError(DERR_ARG);
  }
  if (m_wBcSize == 0 && m_wKosu == 0) {
    if (!m_bc.Init(kBcMaxSize)) return 0;
  }
  uint8_t k[40];
  if (NionKey(key, k) == 0) {
    return SetError(DERR_READINGLEN);
  }
  if (index > 0x7FFF || m_wKosu == 0xFFFF) {  // the index shares its word with the flag
    dSetLastError(DERR_LIMIT);
    return 0;
  }
  uint16_t value = uint16_t(index | (flag ? 0x8000 : 0));
  int16_t out = 0;
  if (!m_bc.Insert(k, code, out)) {
    return SetError(out);
  }
  // A positive out is the node of a new leaf, whose base must become the negated element number:
  // the fifth reading gets -5 and owns m_index[4]. Otherwise out is the negated number of an
  // existing leaf, and its element is overwritten without changing the count.
  if (out > 0) {
    m_index.push_back(value);
    m_info.push_back(info);
    ++m_wKosu;
    m_bc.WriteBase(uint32_t(out), int16_t(-int32_t(m_wKosu)));
    m_bc.InsertEnd(int16_t(m_wKosu));
    m_wBcSize = uint16_t(m_bc.GetBcSize());
  } else {
    uint32_t k1 = uint32_t(-int32_t(out));
    if (k1 == 0 || k1 > m_index.size()) {
      return SetError(DERR_NOTDIC);
    }
    m_index[k1 - 1] = value;
    m_info[k1 - 1] = info;
  }
  m_bChanged = 1;
  return 1;
}

int CDicNion::Delete(const uint8_t* key, const CDicCode& code) {
  uint8_t k[40];
  if (m_wBcSize == 0 || key == nullptr || NionKey(key, k) == 0) return 0;
  uint16_t link = 0;
  if (!m_bc.Search(k, code, link) || link == 0 || link > m_index.size()) return 0;
  if (!m_bc.Delete(k, code, link)) return 0;
  // Leaf k owns element k - 1: the leaves after the removed one move down.
  m_index.erase(m_index.begin() + (link - 1));
  m_info.erase(m_info.begin() + (link - 1));
  for (uint32_t n = 2; n <= m_bc.GetMaxNode(); ++n) {
    const int16_t b = m_bc.Base(n);
    // Bases below -link get one closer to zero. Removing leaf 3 turns -5 into -4 and leaves -2
    // alone.
    if (b < -int32_t(link)) m_bc.WriteBase(n, int16_t(b + 1));
  }
  --m_wKosu;
  m_bc.InsertEnd(int16_t(m_wKosu));
  m_wBcSize = uint16_t(m_bc.GetBcSize());
  m_bChanged = 1;
  return 1;
}

// ---- part-of-speech order table ----

int CDicHinOrTbl::AllocData(uint32_t size) {
  // The new block is obtained before the old one is released, so a failed allocation loses
  // nothing. One byte for size 0 keeps m_pData non-null, and the zero fill clears the room past
  // the copied data.
  auto* p = new (std::nothrow) uint8_t[size ? size : 1]();
  if (p == nullptr) {
    return SetError(DERR_NOMEMORY);
  }
  if (m_pData) std::memcpy(p, m_pData, size < m_dwSize ? size : m_dwSize);
  delete[] m_pData;
  m_pData = p;
  m_dwSize = size;
  return 1;
}

int CDicHinOrTbl::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  // The product is taken in 64 bits so that a huge count from the header cannot wrap and pass the
  // size check.
  if (m_dwWidth != kHinOrWidth || uint64_t(m_dwKosu) * m_dwWidth > size) return SetError(DERR_NOTDIC);
  return CDicTable::Read(file, offset, size);
}

int CDicHinOrTbl::Write(CFileAt& file, uint32_t offset, uint32_t size) {
  uint32_t used = m_dwKosu * m_dwWidth;
  if (used > size || used > m_dwSize) {
    // The entries no longer fit the room: the caller grows the table first.
    return SetError(DERR_ARG);
  }
  if (!WriteBytes(file, offset, m_pData, used, size)) return 0;
  m_bChanged = 0;
  return 1;
}

int CDicHinOrTbl::GetHinOr(uint32_t n, uint8_t* out) const {
  if (n >= m_dwKosu || out == nullptr || m_pData == nullptr) return 0;
  std::memcpy(out, m_pData + n * m_dwWidth, m_dwWidth);
  return 1;
}

int CDicHinOrTbl::GetHinOrNo(uint32_t* no, const uint8_t* entry) const {
  if (entry == nullptr || m_pData == nullptr) return 0;
  // Entries are compared in order, so the lowest number wins among duplicates.
  for (uint32_t i = 0; i < m_dwKosu; ++i) {
    if (std::memcmp(m_pData + i * m_dwWidth, entry, m_dwWidth) == 0) {
      if (no) *no = i;
      return 1;
    }
  }
  return 0;
}

int CDicHinOrTbl::AddHinOr(uint32_t* no, const uint8_t* entry) {
  if (entry == nullptr || m_dwWidth == 0) return 0;
  if (GetHinOrNo(no, entry)) return 1;
  // The last number given out is 0xFFFE, which keeps kNoHinOr free to mean no entry.
  if (m_dwKosu >= 0xFFFF) {
    return SetError(DERR_LIMIT);
  }
  uint32_t need = (m_dwKosu + 1) * m_dwWidth;
  if (m_pData == nullptr || need > m_dwSize) {
    // The room is rounded up to whole steps: adding entry 257 gives (257 + 255) / 256 = 2 steps,
    // so 512 entries.
    uint32_t entries = ((m_dwKosu + 1 + kHinOrStep - 1) / kHinOrStep) * kHinOrStep;
    if (!AllocData(entries * m_dwWidth)) return 0;
  }
  std::memcpy(m_pData + m_dwKosu * m_dwWidth, entry, m_dwWidth);
  ++m_dwKosu;
  m_bChanged = 1;
  if (no) *no = m_dwKosu - 1;
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
