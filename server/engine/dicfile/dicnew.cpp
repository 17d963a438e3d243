// Writing a new, empty dictionary file, and the defaults of the operations
// only the user dictionary carries out.
#include <cstring>
#include <vector>

#include "storage/charconv.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "dicfile/dicfile.h"
#include "port/dicresource.h"
#include "port/dplatform.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

constexpr uint32_t kBlockRoom = 256;      // one empty block
constexpr uint32_t kUserRoomSize = 1024;  // each of tables 3 to 6

uint32_t RoundUp1024(uint32_t v) { return (v + 1023) / 1024 * 1024; }

// A text area: the characters big-endian from byte 0, zero-padded, scrambled.
std::vector<uint8_t> TextArea(const char16_t* text, uint32_t size) {
  std::vector<uint8_t> area(size, 0);
  for (uint32_t i = 0; text != nullptr && i < size / 2 && text[i] != 0; ++i) PutBE16(&area[2 * i], text[i]);
  CDicFile::MemoryLeft(area.data(), size);
  return area;
}

}  // namespace

void CDicFile::GetToday(_SYSTEMTIME* st) { dGetSystemTime(st); }

void CDicFile::CutTitle(const uint8_t* title, uint8_t* area64) {
  std::memset(area64, 0, 64);
  if (title == nullptr) return;
  uint32_t n = 0;
  while (n < 64 && title[n] != 0) ++n;
  // A double-byte character whose first byte would be the 64th is left out whole.
  if (n == 64 && StrnKorH(title, 64) == 1) n = 63;
  std::memcpy(area64, title, n);
}

int CDicFile::WriteNewFile(const uint8_t* title, const char16_t* rights, const char16_t* guidance) {
  return WriteNewDic(title, rights, guidance, 0, 0xFF);
}

int CDicFile::WriteNewDic(const uint8_t* title, const char16_t* rights, const char16_t* guidance, int user,
                          uint16_t kindFlags) {
  CDicResource res;
  const char* tmpl = res.GetCmnHeader();
  const char* code = res.GetCodeData();
  const char* index = user ? res.GetIndexData() : nullptr;
  // Without its built-in blocks no file can be written: a clean failure, error 0.
  if (tmpl == nullptr || code == nullptr || (user && index == nullptr)) return SetError(DERR_ARG);
  auto fail = [&]() {
    // A half-written file must not pass for a dictionary.
    const uint32_t e = dGetLastError();
    m_edit.SetLength(0);
    return SetError(e);
  };
  // The areas after the dictionary header follow each other from `at` on.
  uint32_t at = 0;
  auto put = [&](const void* p, uint32_t n) {
    at += n;
    return m_edit.WriteAt(at - n, p, n) != 0;
  };

  // Common header.
  m_cmnHeader.SetData(reinterpret_cast<const uint8_t*>(tmpl));
  m_cmnHeader.m_dwVersion1 = 0;
  m_cmnHeader.m_dwVersion2 = 10;
  m_cmnHeader.m_dwVersion3 = 1;
  _SYSTEMTIME st{};
  GetToday(&st);
  m_cmnHeader.SetDate(st.wYear, st.wMonth, st.wDay);
  uint8_t comment[64];
  CutTitle(title, comment);
  m_cmnHeader.SetComment(comment);
  if (!m_cmnHeader.Write(m_edit, kCmnHeaderOffset, kCmnHeaderSize)) return fail();

  // Rights notice and guidance.
  std::vector<uint8_t> area = TextArea(rights, kRightsSize);
  if (!m_edit.WriteAt(kRightsOffset, area.data(), kRightsSize)) return fail();
  area = TextArea(guidance, kGuideSize);
  if (!m_edit.WriteAt(kGuideOffset, area.data(), kGuideSize)) return fail();

  // Block index: the single "!" block, or the built-in initial index.
  uint8_t single[2 * kBlockKeySize] = {'!'};
  if (!m_blockInfo.SetBlockInfo(user ? reinterpret_cast<const uint8_t*>(index) : single)) return fail();
  const uint32_t blocks = m_blockInfo.GetBlockKosu();
  const uint32_t indexSize = RoundUp1024((blocks + 1) * kBlockEntrySize);

  // Dictionary header and directory.
  CDicHeader& h = m_dicHeader;
  h.Init();
  h.SetROValue(HDR_DICFLAG, uint16_t(user ? 1 : 0));
  h.SetROValue(HDR_KINDFLAGS, kindFlags);
  h.SetROValue(HDR_NEWFILEVALUE, 15);
  h.SetDicTableCtr(kDirEntries);
  h.SetHinOrKosu(0);
  h.SetBlockKosu(blocks);
  h.SetBlockNoTop(m_blockInfo.GetTopBlock());
  const uint32_t tablesAt = user ? 6400 : 2304;
  h.m_table[TBL_HEADER] = {kDicHeaderOffset, kDicHeaderSize};
  h.m_table[TBL_ICHION] = {1024, kIchionSize};
  h.m_table[TBL_CODE] = {1792, kCodeTableSize};
  if (user) {
    for (uint32_t t = 0; t < 4; ++t) h.m_table[TBL_KYOKI + t] = {2304 + kUserRoomSize * t, 0};
  }
  h.m_table[TBL_NION] = {tablesAt, kTableStep};
  h.m_table[TBL_HINOR] = {tablesAt + kTableStep, kTableStep};
  h.m_table[TBL_BLOCKINFO] = {tablesAt + 2 * kTableStep, indexSize};
  h.m_table[TBL_BLOCKAREA] = {tablesAt + 2 * kTableStep + indexSize, 0};
  const uint32_t blockArea = h.m_table[TBL_BLOCKAREA].dwOffset;
  m_blockInfo.SetStartAddress(blockArea);
  for (uint32_t i = 0; i <= blocks; ++i) m_blockInfo.SetBlockAddress(i, blockArea + kBlockRoom * i);
  h.SetBcSizeMax(m_blockInfo.GetBcSizeMax());
  h.SetBtLinkSizeMax(m_blockInfo.GetBtLinkSizeMax());
  h.SetTailSizeMax(m_blockInfo.GetTailSizeMax());
  if (!h.WriteAll(m_edit, kDicHeaderOffset, kDicHeaderSize)) return fail();
  at = kDicHeaderOffset + kDicHeaderSize;

  // First-sound index: no app info, no part-of-speech order for any code.
  std::vector<uint8_t> buf(kIchionSize, 0xFF);
  std::memset(buf.data(), 0, 256);
  if (!put(buf.data(), kIchionSize)) return fail();
  if (!put(code, kCodeTableSize)) return fail();
  // Rooms of tables 3 to 6 (user), 12 and 13.
  buf.assign((user ? 4 * kUserRoomSize : 0) + 2 * kTableStep, 0);
  if (!put(buf.data(), uint32_t(buf.size()))) return fail();
  if (!m_blockInfo.Write(m_edit, h.m_table[TBL_BLOCKINFO].dwOffset, indexSize)) return fail();

  // One empty block per index entry: the empty double array (2, 1), (1, 0).
  buf.assign(size_t(kBlockRoom) * blocks, 0);
  for (uint32_t i = 0; i < blocks; ++i) {
    static const uint8_t kEmpty[6] = {0x00, 0x02, 0x00, 0x01, 0x00, 0x01};
    std::memcpy(&buf[size_t(kBlockRoom) * i], kEmpty, sizeof kEmpty);
  }
  if (!m_edit.WriteAt(blockArea, buf.data(), uint32_t(buf.size()))) return fail();
  m_bLoaded = 0;
  // Once in place the file is the name's: a failure there is not undone by cutting it.
  return PutNewFileInPlace();
}

// ---- what only the user dictionary does ----

int CDicFile::SetBuffer(const uint8_t*, uint32_t, uint32_t, uint32_t) { return 1; }
int CDicFile::GetCatCancel(const char16_t*, const char16_t*, uint8_t) { return 1; }
int CDicFile::ReviveCatCancel(const char16_t*, const char16_t*, uint8_t) { return 1; }
int CDicFile::SetCatCancel(const char16_t*, const char16_t*, uint8_t) { return 1; }
int CDicFile::SetCatCancelAll(const char16_t*, const char16_t*) { return 1; }
int CDicFile::GetRecCancel(const tagRECOUT*) { return 1; }
int CDicFile::ReviveRecCancel(const tagRECOUT*) { return 1; }
int CDicFile::SetRecCancel(const tagRECOUT*, uint32_t) { return 1; }
int CDicFile::LrnKakari(const tagDICGET*, uint16_t) { return 1; }
int CDicFile::LrnKakari(const tagTANGO*) { return 1; }

QIRO_ENGINE_NAMESPACE_END
