/*
 * Converts between the fields of a dictionary file's common header and its fixed byte layout. Read
 * fills a local buffer and passes it to SetData, while Write has GetData build a whole record and
 * stores its leading bytes. The setters change only the fields in memory, so they take effect in a
 * file at the next Write.
 */
#include "storage/cmnheader.h"

#include <cstring>

#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {
constexpr uint8_t kMark[4] = {0x19, 0x89, 0x02, 0x22};
// Packs two decimal digits into one byte, so 45 gives 4 * 16 + 5 = 0x45; v must be below 100.
uint8_t Bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }
}  // namespace

CCmnHeader::CCmnHeader() : m_dwVersion1(0), m_dwVersion2(0), m_dwVersion3(0) {
  std::memset(m_byFileID, 0, sizeof m_byFileID);
  std::memset(m_byFileDetail, 0, sizeof m_byFileDetail);
  std::memset(m_byComment, 0, sizeof m_byComment);
  std::memset(m_byDate, 0, sizeof m_byDate);
}

int CCmnHeader::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  if (size != kCmnHeaderSize) {
    return SetError(DERR_NOTDIC);
  }
  uint8_t buf[kCmnHeaderSize] = {};
  // A failed read returns before SetData, so the fields keep their earlier values.
  if (!file.ReadAt(offset, buf, size)) return 0;
  SetData(buf);
  return 1;
}

int CCmnHeader::Write(CFileAt& file, uint32_t offset, uint32_t size) {
  if (size == 0 || size > kCmnHeaderSize) {
    return SetError(DERR_ARG);
  }
  uint8_t buf[kCmnHeaderSize];
  GetData(buf);
  // A size below the full header writes only that many leading bytes.
  if (!file.WriteAt(offset, buf, size)) return 0;
  return 1;
}

void CCmnHeader::SetData(const uint8_t* r) {
  std::memcpy(m_byFileID, r, 8);
  std::memcpy(m_byFileDetail, r + 8, 8);
  m_dwVersion1 = r[18];
  m_dwVersion2 = r[19];
  m_dwVersion3 = r[20];
  // The date is taken too, so that a header read and written back keeps it.
  std::memcpy(m_byDate, r + 21, 3);
  std::memcpy(m_byComment, r + 64, 64);
}

uint8_t* CCmnHeader::GetData(uint8_t* out) const {
  std::memset(out, 0, kCmnHeaderSize);
  std::memcpy(out, m_byFileID, 8);
  std::memcpy(out + 8, m_byFileDetail, 8);
  out[18] = uint8_t(m_dwVersion1);
  out[19] = uint8_t(m_dwVersion2);
  out[20] = uint8_t(m_dwVersion3);
  std::memcpy(out + 21, m_byDate, 3);
  // SetData takes neither this byte nor the mark at 60, so rewriting a header replaces whatever
  // the file held there.
  out[31] = 1;
  std::memcpy(out + 60, kMark, 4);
  std::memcpy(out + 64, m_byComment, 64);
  return out;
}

void CCmnHeader::SetHBFileID(const uint8_t* id) { std::memcpy(m_byFileID, id, 8); }
void CCmnHeader::SetHBFileDetail(const uint8_t* detail) { std::memcpy(m_byFileDetail, detail, 8); }
void CCmnHeader::SetComment(const uint8_t* comment) { std::memcpy(m_byComment, comment, 64); }

void CCmnHeader::SetDate(uint16_t year, uint16_t month, uint16_t day) {
  m_byDate[0] = Bcd(year % 100);
  m_byDate[1] = Bcd(month % 100);
  m_byDate[2] = Bcd(day % 100);
}

int CCmnHeader::IsHbDic() const {
  // The compare stops at the zero after DIC, so byte 3 must be zero and bytes 4 to 7 are ignored.
  return std::strncmp(reinterpret_cast<const char*>(m_byFileID), "DIC", 8) == 0;
}

int CCmnHeader::IsQiroDic() const { return std::memcmp(m_byFileDetail, "QIRO", 4) == 0; }

QIRO_ENGINE_NAMESPACE_END
