// The block index: reading and writing the table, lookups by key and field
// access. Placement of blocks in the file is in blockplace.cpp.
#include "storage/blockinfo.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "storage/dicbytes.h"
#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// One entry as the file holds it.
void PutEntry(uint8_t* p, const tagBLOCKTBL& e) {
  std::memcpy(p, e.byKey, kBlockKeySize);
  PutBE32(p + 16, e.dwAddress);
  PutBE16(p + 20, e.wBcSize);
  PutBE16(p + 22, e.wBtLinkSize);
  PutBE16(p + 24, e.wTailSize);
  PutBE16(p + 26, e.wGabSize);
  PutBE16(p + 28, uint16_t(e.nNextNo));
}


// Writes the entries listed (ascending) from image, neighbours in one write;
// the last one may be cut short by the end of the area.
int WriteRuns(CFileAt& file, uint32_t offset, const uint8_t* image, uint32_t size,
              const std::vector<uint32_t>& differ) {
  for (size_t k = 0; k < differ.size();) {
    size_t last = k;
    while (last + 1 < differ.size() && differ[last + 1] == differ[last] + 1) ++last;
    const uint32_t at = differ[k] * kBlockEntrySize;
    const uint32_t end = std::min((differ[last] + 1) * kBlockEntrySize, size);
    if (!file.WriteAt(offset + at, image + at, end - at)) return 0;
    k = last + 1;
  }
  return 1;
}

// Up to 8 bytes of key before its terminator as one big-endian word, zeros
// after them; `len` gets how many there were. Nothing past the terminator is read.
uint64_t PackWord(const uint8_t* key, uint32_t& len) {
  uint64_t w = 0;
  uint32_t i = 0;
  for (; i < 8 && key[i] != 0; ++i) w = w << 8 | key[i];
  len = i;
  return i == 0 ? 0 : w << (8 * (8 - i));
}

}  // namespace

CBlockInfo::~CBlockInfo() { delete[] m_pTbl; }

int CBlockInfo::Init() {
  m_bFileKnown = false;
  ForgetEntries();
  delete[] m_pTbl;
  m_pTbl = nullptr;
  m_packed.clear();
  m_dwKosu = 0;
  m_dwTopBlock = 0;
  return CDicTable::Init();
}

int CBlockInfo::SetBlockKosu(uint32_t count) {
  if (count != m_dwKosu) {
    delete[] m_pTbl;
    m_pTbl = nullptr;
    m_packed.clear();
    ForgetEntries();
  }
  m_dwKosu = count;
  return 1;
}

bool CBlockInfo::CheckChain(uint32_t fileLength) const {
  const uint32_t n = m_dwKosu;
  if (m_dwTopBlock >= n) return false;
  std::vector<uint8_t> seen(n, 0);
  uint32_t cur = m_dwTopBlock;
  uint64_t prevEnd = m_dwStart;
  for (uint32_t steps = 0; steps < n; ++steps) {
    if (cur >= n || seen[cur]) return false;
    seen[cur] = 1;
    const tagBLOCKTBL& e = m_pTbl[cur];
    if (e.dwAddress < prevEnd) return false;
    prevEnd = uint64_t(e.dwAddress) + e.wBcSize + e.wBtLinkSize + e.wTailSize + e.wGabSize;
    if (e.nNextNo < 0 || uint32_t(e.nNextNo) > n) return false;
    cur = uint32_t(e.nNextNo);
  }
  // Every block visited once, and the chain ends at the closing entry.
  if (cur != n || m_pTbl[n].nNextNo != -1) return false;
  if (m_pTbl[n].dwAddress < prevEnd || m_pTbl[n].dwAddress > fileLength) return false;
  return true;
}

int CBlockInfo::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  m_bFileKnown = false;
  const uint32_t n = m_dwKosu;
  if (n == 0 || n > kMaxBlocks || uint64_t(n + 1) * kBlockEntrySize > size || size > kMaxTableSize)
    return SetError(DERR_NOTDIC);
  std::vector<uint8_t> raw(size);
  if (!file.ReadAt(offset, raw.data(), size)) return 0;
  uint32_t fileLength = file.GetLength();
  if (fileLength == 0xFFFFFFFFu) return 0;
  auto* tbl = new (std::nothrow) tagBLOCKTBL[n + 1]();
  if (tbl == nullptr) {
    return SetError(DERR_NOMEMORY);
  }
  for (uint32_t i = 0; i <= n; ++i) {
    const uint8_t* p = &raw[i * kBlockEntrySize];
    tagBLOCKTBL& e = tbl[i];
    std::memcpy(e.byKey, p, kBlockKeySize);
    e.dwAddress = GetBE32(p + 16);
    e.wBcSize = GetBE16(p + 20);
    e.wBtLinkSize = GetBE16(p + 22);
    e.wTailSize = GetBE16(p + 24);
    e.wGabSize = GetBE16(p + 26);
    e.nNextNo = int16_t(GetBE16(p + 28));
    if (i < n && (e.wBcSize < 8 || e.wBcSize > 8192 || e.wBcSize % 4 != 0 || e.wBtLinkSize > kBtLinkMaxSize ||
                  e.wBtLinkSize % 8 != 0 || e.wTailSize > kTailMaxSize)) {
      delete[] tbl;
      return SetError(DERR_NOTDIC);
    }
  }
  tagBLOCKTBL* old = m_pTbl;
  m_pTbl = tbl;
  // Every writer keeps the blocks' keys in order (a split's key lies between
  // its neighbours'). Below its predecessor's, a key sends readings to a block
  // other than the one that holds them, while walks still meet them there.
  if (!CheckChain(fileLength) || KeysFall()) {
    m_pTbl = old;
    delete[] tbl;
    return SetError(DERR_NOTDIC);
  }
  delete[] old;
  PackKeys();
  m_file = std::move(raw);
  m_dwFileOffset = offset;
  m_bFileKnown = true;
  m_touched.clear();
  m_bAllTouched = false;
  m_bLargestKnown = false;
  m_bChanged = 0;
  return 1;
}

int CBlockInfo::Write(CFileAt& file, uint32_t offset, uint32_t size) {
  if (m_pTbl == nullptr || uint64_t(m_dwKosu + 1) * kBlockEntrySize > size) {
    return SetError(DERR_ARG);
  }
  // Where the file is known to hold the table's last image, only the entries
  // that differ from it are written: the file ends up the same, byte for byte.
  const bool known = m_bFileKnown && m_dwFileOffset == offset && m_file.size() == size;
  m_bFileKnown = false;
  if (!known || m_bAllTouched) {
    std::vector<uint8_t> raw(size, 0);
    for (uint32_t i = 0; i <= m_dwKosu; ++i) PutEntry(&raw[i * kBlockEntrySize], m_pTbl[i]);
    if (!known) {
      if (!file.WriteAt(offset, raw.data(), size)) return 0;
    } else {
      // Every entry (and the area's tail past the last whole one) against the file's image.
      std::vector<uint32_t> differ;
      for (uint32_t no = 0; no * kBlockEntrySize < size; ++no) {
        const uint32_t at = no * kBlockEntrySize;
        if (std::memcmp(&raw[at], &m_file[at], std::min(kBlockEntrySize, size - at)) != 0) differ.push_back(no);
      }
      if (!WriteRuns(file, offset, raw.data(), size, differ)) return 0;
    }
    m_file = std::move(raw);
  } else {
    // Only the entries changed since the last write can differ.
    std::sort(m_touched.begin(), m_touched.end());
    m_touched.erase(std::unique(m_touched.begin(), m_touched.end()), m_touched.end());
    std::vector<uint32_t> differ;
    for (uint32_t no : m_touched) {
      if (no > m_dwKosu) continue;
      uint8_t p[kBlockEntrySize];
      PutEntry(p, m_pTbl[no]);
      uint8_t* held = &m_file[no * kBlockEntrySize];
      if (std::memcmp(p, held, kBlockEntrySize) == 0) continue;
      std::memcpy(held, p, kBlockEntrySize);
      differ.push_back(no);
    }
    if (!WriteRuns(file, offset, m_file.data(), size, differ)) return 0;
  }
  m_dwFileOffset = offset;
  m_bFileKnown = true;
  m_touched.clear();
  m_bAllTouched = false;
  m_bChanged = 0;
  return 1;
}

void CBlockInfo::Touch(uint32_t no) {
  m_bChanged = 1;
  if (m_bAllTouched) return;
  // Past one mark per entry, comparing them all costs no more.
  if (m_touched.size() > m_dwKosu) {
    TouchAll();
    return;
  }
  m_touched.push_back(no);
}

void CBlockInfo::TouchAll() {
  m_bChanged = 1;
  m_bAllTouched = true;
  m_touched.clear();
}

void CBlockInfo::ForgetEntries() {
  TouchAll();
  m_bLargestKnown = false;
}

void CBlockInfo::Changed(uint32_t no, const tagBLOCKTBL& before) {
  Touch(no);
  if (!m_bLargestKnown || no >= m_dwKosu) return;
  const tagBLOCKTBL& e = m_pTbl[no];
  const uint16_t was[3] = {before.wBcSize, before.wBtLinkSize, before.wTailSize};
  const uint16_t now[3] = {e.wBcSize, e.wBtLinkSize, e.wTailSize};
  for (int k = 0; k < 3; ++k) {
    if (now[k] >= m_largest[k])
      m_largest[k] = now[k];
    else if (was[k] == m_largest[k] && now[k] < was[k])
      m_bLargestKnown = false;  // another block may be as large: asked again when needed
  }
}

void CBlockInfo::ComputeLargest() const {
  uint16_t m[3] = {};
  for (uint32_t i = 0; m_pTbl && i < m_dwKosu; ++i) {
    m[0] = std::max(m[0], m_pTbl[i].wBcSize);
    m[1] = std::max(m[1], m_pTbl[i].wBtLinkSize);
    m[2] = std::max(m[2], m_pTbl[i].wTailSize);
  }
  std::copy(m, m + 3, m_largest);
  m_bLargestKnown = true;
}

// ---- lookup ----

int CBlockInfo::IndexCompare(const uint8_t* a, const uint8_t* b) { return CompareKeys(a, b, kBlockKeySize); }

int CBlockInfo::GetBlockIndex(uint32_t no, uint8_t* key) const {
  if (!ValidEntry(no) || key == nullptr) return 0;
  std::memcpy(key, m_pTbl[no].byKey, kBlockKeySize);
  key[kBlockKeySize] = 0;
  if (key[0] == 0) {
    key[0] = 253;  // an empty key sorts above every reading
    key[1] = 0;
  }
  return 1;
}

int CBlockInfo::SetBlockIndex(uint32_t no, const uint8_t* key) {
  if (!ValidEntry(no) || key == nullptr) return 0;
  std::memset(m_pTbl[no].byKey, 0, kBlockKeySize);
  for (uint32_t i = 0; i < kBlockKeySize && key[i]; ++i) m_pTbl[no].byKey[i] = key[i];
  PackKey(no);
  CheckOrder();
  Touch(no);
  return 1;
}

inline CBlockInfo::PackedKey CBlockInfo::Pack(const uint8_t* key) {
  uint32_t len = 0;
  PackedKey k{PackWord(key, len), 0};
  if (len == 8) k.lo = PackWord(key + 8, len);
  return k;
}

void CBlockInfo::PackKey(uint32_t no) {
  uint8_t key[kBlockKeySize + 1] = {};
  GetBlockIndex(no, key);
  m_packed[no] = Pack(key);
}

void CBlockInfo::PackKeys() {
  m_packed.assign(m_pTbl != nullptr ? m_dwKosu + 1 : 0, PackedKey{0, 0});
  for (uint32_t no = 0; no < m_packed.size(); ++no) PackKey(no);
  CheckOrder();
}

bool CBlockInfo::KeysFall() const {
  uint8_t key[kBlockKeySize + 1];
  PackedKey before{0, 0};
  for (uint32_t no = 0; no < m_dwKosu; ++no) {
    GetBlockIndex(no, key);
    const PackedKey k = Pack(key);
    if (no > 0 && PackedLess(k, before)) return true;
    before = k;
  }
  return false;
}

void CBlockInfo::CheckOrder() {
  m_bInOrder = true;
  for (uint32_t no = 1; no < m_dwKosu && no < m_packed.size(); ++no)
    if (PackedLess(m_packed[no], m_packed[no - 1])) m_bInOrder = false;
  const uint32_t keys = std::min<uint32_t>(m_dwKosu, uint32_t(m_packed.size()));
  uint32_t no = 0;
  for (uint32_t b = 0; b <= 256; ++b) {
    while (no < keys && (m_packed[no].hi >> 56) < b) ++no;
    m_firstAt[b] = no;
  }
}

int CBlockInfo::GetBlockNo(const uint8_t* reading) const {
  if (reading == nullptr || m_pTbl == nullptr) {
    dSetLastError(DERR_ARG);
    return -1;
  }
  if (reading[0] < 33) {
    dSetLastError(DERR_READINGSTART);
    return -1;
  }
  const PackedKey r = Pack(reading);
  const PackedKey* keys = m_packed.data();
  if (m_bInOrder) {
    // The last key not above the reading (of keys that repeat, the last one),
    // halving without a branch to mispredict among the keys of the reading's
    // first byte: those before them are below the reading, those after above it.
    const uint32_t c = uint32_t(r.hi >> 56);
    const uint32_t from = m_firstAt[c];
    if (m_firstAt[c + 1] == from) return int(from) - 1;
    const PackedKey* at = keys + from;
    for (uint32_t n = m_firstAt[c + 1] - from; n > 1; n -= n / 2) at = PackedLess(r, at[n / 2]) ? at : at + n / 2;
    return int(at - keys) - (PackedLess(r, *at) ? 1 : 0);
  }
  // Keys out of order are only ever set in memory (a file's are refused):
  // halving down to a few blocks, then a scan, as callers have always got.
  uint32_t lo = 0, hi = m_dwKosu;
  while (hi - lo >= 11) {
    uint32_t mid = (lo + hi) / 2;
    int cmp = ComparePacked(keys[mid], r);
    if (cmp == 0) return int(mid);
    if (cmp > 0)
      hi = mid;
    else
      lo = mid;
  }
  uint32_t i = 0;
  while (i < hi - lo) {
    if (ComparePacked(keys[lo + i], r) > 0) break;
    ++i;
  }
  return int(lo + i) - 1;
}

bool CBlockInfo::IsBlockOf(uint32_t no, const uint8_t* reading) const {
  if (reading == nullptr || m_pTbl == nullptr || no >= m_dwKosu || reading[0] < 33) return false;
  // Out of order, the neighbours' keys do not tell where the search ends.
  if (!m_bInOrder) return GetBlockNo(reading) == int(no);
  // In order, the search ends at the block whose key is not above the reading
  // while the next key is (of keys that repeat, at the last).
  const PackedKey r = Pack(reading);
  const PackedKey* keys = m_packed.data();
  return ComparePacked(keys[no], r) <= 0 && (no + 1 == m_dwKosu || ComparePacked(keys[no + 1], r) > 0);
}

int CBlockInfo::CompareIndex(uint32_t no, const uint8_t* reading) const {
  return ComparePacked(m_packed[no], Pack(reading));
}

int CBlockInfo::GetBlockInfo(const uint8_t* reading, tagBLOCKTBL* out, uint32_t* no) const {
  if (out == nullptr) return 0;
  int b = GetBlockNo(reading);
  if (b < 0) return 0;
  *out = m_pTbl[b];
  if (no) *no = uint32_t(b);
  return 1;
}

int CBlockInfo::GetBlockInfo(uint32_t no, tagBLOCKTBL* out) const {
  if (out == nullptr || !ValidEntry(no)) return 0;
  *out = m_pTbl[no];
  return 1;
}

// ---- field setters ----

int CBlockInfo::SetBlockAddress(uint32_t no, uint32_t v) {
  return SetField(no, [v](tagBLOCKTBL& e) { e.dwAddress = v; });
}
int CBlockInfo::SetBcSize(uint32_t no, uint32_t v) {
  return SetField(no, [v](tagBLOCKTBL& e) { e.wBcSize = uint16_t(v); });
}
int CBlockInfo::SetBtLinkSize(uint32_t no, uint32_t v) {
  return SetField(no, [v](tagBLOCKTBL& e) { e.wBtLinkSize = uint16_t(v); });
}
int CBlockInfo::SetTailSize(uint32_t no, uint32_t v) {
  return SetField(no, [v](tagBLOCKTBL& e) { e.wTailSize = uint16_t(v); });
}
int CBlockInfo::SetGabSize(uint32_t no, uint32_t v) {
  return SetField(no, [v](tagBLOCKTBL& e) { e.wGabSize = ClampGap(v); });
}
int CBlockInfo::SetLinkNo(uint32_t no, int32_t v) {
  return SetField(no, [v](tagBLOCKTBL& e) { e.nNextNo = int16_t(v); });
}

uint32_t CBlockInfo::GetBlockSize(uint32_t no) const {
  if (!ValidEntry(no)) return 0;
  const tagBLOCKTBL& e = m_pTbl[no];
  return uint32_t(e.wBcSize) + e.wBtLinkSize + e.wTailSize;
}

uint32_t CBlockInfo::CalcGabSize(uint32_t no) const {
  if (!ValidEntry(no)) return 0;
  uint32_t end = m_pTbl[no].dwAddress + GetBlockSize(no) + 100;
  return 356 - (end % 256);
}

int CBlockInfo::GetLastBlockNo() const {
  if (m_pTbl == nullptr || m_dwTopBlock >= m_dwKosu) return -1;
  uint32_t cur = m_dwTopBlock;
  for (uint32_t steps = 0; steps <= m_dwKosu; ++steps) {
    int16_t next = m_pTbl[cur].nNextNo;
    if (next < 0 || uint32_t(next) > m_dwKosu) return -1;
    if (uint32_t(next) == m_dwKosu) return int(cur);
    cur = uint32_t(next);
  }
  return -1;
}

int CBlockInfo::GetPreBlockNo(uint32_t no) const {
  if (m_pTbl == nullptr || no == m_dwTopBlock) return -1;
  for (uint32_t i = 0; i < m_dwKosu; ++i)
    if (m_pTbl[i].nNextNo == int32_t(no)) return int(i);
  return -1;
}

uint32_t CBlockInfo::GetBcSizeMax() const {
  if (!m_bLargestKnown) ComputeLargest();
  return m_largest[0];
}
uint32_t CBlockInfo::GetBtLinkSizeMax() const {
  if (!m_bLargestKnown) ComputeLargest();
  return m_largest[1];
}
uint32_t CBlockInfo::GetTailSizeMax() const {
  if (!m_bLargestKnown) ComputeLargest();
  return m_largest[2];
}

QIRO_ENGINE_NAMESPACE_END
