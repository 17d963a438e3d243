/*
 * Converts the dictionary header between its 256-byte big-endian image and host-order fields. The
 * image has a 64-byte read-only part, which also supplies the limits the setters check, and a
 * 192-byte writable part with counters, times and the table directory. Write stores just the
 * writable part; WriteAll stores both. Once Read has filled the directory, GetDicTable and
 * SetDicTable use it to locate the other tables, and CheckTopBlockMove shifts its offsets when a
 * table outgrows its room.
 */
#include "storage/dicheader.h"

#include <cstring>

#include "storage/dicbytes.h"
#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {
constexpr uint16_t kDefaults[22] = {32,    64,    19,   8,    253,  16,   5,    65535, 2048, 8192, 6144,
                                    12288, 32767, 8193, 12289, 4097, 4098, 4099, 4353,  4609, 4865, 4351};
constexpr uint32_t kCurrentGrowing[4] = {TBL_NION, TBL_HINOR, TBL_BLOCKINFO, TBL_BLOCKAREA};
// Both lists give the tables in file order, and the same position has the same role in each
// layout; CheckTopBlockMove depends on that order.
constexpr uint32_t kV13Growing[4] = {9, 6, 7, 8};
}  // namespace

CDicHeader::CDicHeader() : CDicHeader(kHeaderROValues, kCurrentGrowing) {}

CDicHeader::CDicHeader(uint32_t nROCount, const uint32_t (&growing)[4]) : m_nROCount(nROCount) {
  std::memcpy(m_growing, growing, sizeof m_growing);
  // Init sets values 1 to 22, 24 and 25 but leaves 23, the dictionary flag, alone, so the flag
  // needs this first zero.
  std::memset(m_wRO, 0, sizeof m_wRO);
  CDicHeader::Init();
}

CDicHeader13::CDicHeader13() : CDicHeader(kHeaderROValues13, kV13Growing) {}

int CDicHeader::Init() {
  std::memcpy(m_wRO, kDefaults, sizeof kDefaults);
  // The dictionary flag keeps what it held.
  m_wRO[HDR_KINDFLAGS - 1] = 0;
  m_wRO[HDR_NEWFILEVALUE - 1] = 0;
  m_wTableCtr = m_wHinOrKosu = m_wBlockKosu = m_wBlockNoTop = 0;
  m_wBcSizeMax = m_wBtLinkSizeMax = m_wTailSizeMax = 0;
  m_dwTimeInfo = m_dwDicTime1 = m_dwDicTime2 = 0;
  m_dwUpdate = 0;
  m_wNionBcSize = m_wNionKosu = 0;
  std::memset(m_byReserve, 0, sizeof m_byReserve);
  std::memset(m_table, 0, sizeof m_table);
  return 1;
}

void CDicHeader::SetData(const uint8_t* p) {
  // The version-13 layout reads 23 values here, so 24 and 25 keep what they held.
  for (uint32_t i = 0; i < m_nROCount; ++i) m_wRO[i] = GetBE16(p + 2 * i);
  const uint8_t* w = p + kHeaderROBytes;
  m_wTableCtr = GetBE16(w + 0);
  m_wHinOrKosu = GetBE16(w + 2);
  m_wBlockKosu = GetBE16(w + 4);
  m_wBlockNoTop = GetBE16(w + 6);
  m_wBcSizeMax = GetBE16(w + 8);
  m_wBtLinkSizeMax = GetBE16(w + 10);
  m_wTailSizeMax = GetBE16(w + 12);
  m_dwTimeInfo = GetBE32(w + 14);
  m_dwDicTime1 = GetBE32(w + 18);
  m_dwDicTime2 = GetBE32(w + 22);
  m_dwUpdate = GetBE16(w + 26);
  m_wNionBcSize = GetBE16(w + 28);
  m_wNionKosu = GetBE16(w + 30);
  std::memcpy(m_byReserve, w + 32, 32);
  std::memset(m_table, 0, sizeof m_table);
  // The table counter must be read before this loop, which it bounds. At most 16 entries are
  // taken, even for a counter of 40: 64 + 16 * 8 = 192 bytes, exactly the writable part.
  for (uint32_t i = 0; i < GetUsedEntries(); ++i) {
    m_table[i].dwOffset = GetBE32(w + 64 + 8 * i);
    m_table[i].dwSize = GetBE32(w + 68 + 8 * i);
  }
}

uint8_t* CDicHeader::GetROData(uint8_t* out) const {
  std::memset(out, 0, kHeaderROBytes);
  for (uint32_t i = 0; i < m_nROCount; ++i) PutBE16(out + 2 * i, m_wRO[i]);
  return out;
}

uint8_t* CDicHeader::GetData(uint8_t* w) const {
  std::memset(w, 0, kDicHeaderSize - kHeaderROBytes);
  PutBE16(w + 0, m_wTableCtr);
  PutBE16(w + 2, m_wHinOrKosu);
  PutBE16(w + 4, m_wBlockKosu);
  PutBE16(w + 6, m_wBlockNoTop);
  PutBE16(w + 8, m_wBcSizeMax);
  PutBE16(w + 10, m_wBtLinkSizeMax);
  PutBE16(w + 12, m_wTailSizeMax);
  PutBE32(w + 14, m_dwTimeInfo);
  PutBE32(w + 18, m_dwDicTime1);
  PutBE32(w + 22, m_dwDicTime2);
  PutBE16(w + 26, m_dwUpdate);
  PutBE16(w + 28, m_wNionBcSize);
  PutBE16(w + 30, m_wNionKosu);
  std::memcpy(w + 32, m_byReserve, 32);
  for (uint32_t i = 0; i < GetUsedEntries(); ++i) {
    PutBE32(w + 64 + 8 * i, m_table[i].dwOffset);
    PutBE32(w + 68 + 8 * i, m_table[i].dwSize);
  }
  return w;
}

int CDicHeader::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  if (size != kDicHeaderSize) {
    return SetError(DERR_NOTDIC);
  }
  uint8_t buf[kDicHeaderSize] = {};
  if (!file.ReadAt(offset, buf, size)) return 0;
  SetData(buf);
  return 1;
}

int CDicHeader::Write(CFileAt& file, uint32_t offset, uint32_t size) {
  // size counts from the start of the header, read-only part included: 256 writes 192 bytes at
  // offset + 64.
  if (size <= kHeaderROBytes || size > kDicHeaderSize) {
    return SetError(DERR_ARG);
  }
  uint8_t buf[kDicHeaderSize - kHeaderROBytes];
  GetData(buf);
  if (!file.WriteAt(offset + kHeaderROBytes, buf, size - kHeaderROBytes)) return 0;
  m_bChanged = 0;
  return 1;
}

int CDicHeader::WriteAll(CFileAt& file, uint32_t offset, uint32_t size) {
  if (size <= kHeaderROBytes || size > kDicHeaderSize) {
    return SetError(DERR_ARG);
  }
  uint8_t buf[kDicHeaderSize];
  GetROData(buf);
  GetData(buf + kHeaderROBytes);
  if (!file.WriteAt(offset, buf, size)) return 0;
  m_bChanged = 0;
  return 1;
}

int CDicHeader::SetLimited(uint16_t& field, uint32_t n, uint32_t limitValue) {
  // The limit itself is allowed: with the default block limit of 2048, 2048 is stored and 2049
  // refused with the field unchanged. Limits are 16-bit, so the cast below loses nothing.
  if (n > GetROValue(limitValue)) return 0;
  field = uint16_t(n);
  return 1;
}

int CDicHeader::SetHinOrKosu(uint32_t n) { return SetLimited(m_wHinOrKosu, n, HDR_HINORLIMIT); }
int CDicHeader::SetBlockKosu(uint32_t n) { return SetLimited(m_wBlockKosu, n, HDR_BLOCKLIMIT); }
int CDicHeader::SetBlockNoTop(uint32_t n) { return SetLimited(m_wBlockNoTop, n, HDR_BLOCKLIMIT); }
int CDicHeader::SetBcSizeMax(uint32_t n) { return SetLimited(m_wBcSizeMax, n, HDR_BCLIMIT); }
int CDicHeader::SetBtLinkSizeMax(uint32_t n) { return SetLimited(m_wBtLinkSizeMax, n, HDR_BTLINKLIMIT); }
int CDicHeader::SetTailSizeMax(uint32_t n) { return SetLimited(m_wTailSizeMax, n, HDR_TAILLIMIT); }

int CDicHeader::GetDicTable(CFileAt& file, CDicTable& table, uint32_t id) {
  if (id >= kDirEntries) {
    return SetError(DERR_ARG);
  }
  return table.Read(file, m_table[id].dwOffset, m_table[id].dwSize);
}

int CDicHeader::SetDicTable(CFileAt& file, CDicTable& table, uint32_t id) {
  if (id >= kDirEntries) {
    return SetError(DERR_ARG);
  }
  return table.Write(file, m_table[id].dwOffset, m_table[id].dwSize);
}

// Returns 1 when the directory was changed, by one step per call however large size is. No table
// bytes are moved in the file.
int CDicHeader::CheckTopBlockMove(uint32_t size, uint32_t id) {
  int at = -1;
  // The fourth table is left out because no growing table follows it, so its id returns 0.
  for (int i = 0; i < 3; ++i)
    if (m_growing[i] == id) at = i;
  if (at < 0) return 0;
  const tagDICTABLE& self = m_table[id];
  const tagDICTABLE& next = m_table[m_growing[at + 1]];
  // Signed 64-bit arithmetic keeps the room negative, not huge, if the next table starts lower.
  int64_t room = int64_t(next.dwOffset) - int64_t(self.dwOffset);
  // An exact fit counts as full: with 4096 bytes of room, 4095 returns 0 and 4096 makes the table
  // grow.
  if (int64_t(size) < room) return 0;
  // All later offsets are tested before one is changed, so a refusal leaves the directory as it
  // was.
  for (int i = at + 1; i < 4; ++i)
    if (m_table[m_growing[i]].dwOffset > 0xFFFFFFFFu - kTableStep) return 0;  // no 32-bit offset left
  m_table[id].dwSize += kTableStep;
  for (int i = at + 1; i < 4; ++i) m_table[m_growing[i]].dwOffset += kTableStep;
  return 1;
}

int CDicHeader::IsDirectoryValid(uint32_t fileLength) const {
  for (uint32_t i = 0; i < GetUsedEntries(); ++i) {
    // The sum is 64-bit because offset 0xFFFFFFFF with size 2 would wrap to 1 in 32 bits and pass.
    if (uint64_t(m_table[i].dwOffset) + m_table[i].dwSize > fileLength) return 0;
  }
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
