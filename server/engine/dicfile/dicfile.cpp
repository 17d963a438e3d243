#include "dicfile/dicfile.h"

#include <cstring>
#include <vector>

#include "dicfile/blockcache.h"
#include "scramble.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "port/dplatform.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

constexpr uint32_t kCurrentVersion = 10;
constexpr uint32_t kKindProbe = 64;  // bytes that kind detection looks at

// Bytes 0-7 (or 8-15) hold the NUL-terminated string s.
bool IdIs(const uint8_t* field, const char* s) {
  return std::strncmp(reinterpret_cast<const char*>(field), s, 8) == 0;
}

}  // namespace

void CDicFile::MemoryRight(uint8_t* data, uint32_t size) { qiro::MemoryRight(data, size); }
void CDicFile::MemoryLeft(uint8_t* data, uint32_t size) { qiro::MemoryLeft(data, size); }

CDicFile::CDicFile(NSIO_MNG* mng, NSIO_FLAG flag)
    : m_edit(mng, flag),
      m_bLoaded(0),
      m_wCmntPos(0),
      m_wModeMask(0),
      m_dwListBlock(kNoBlock),
      m_dwListFirst(0),
      m_dwListLast(0),
      m_bListRestart(1),
      m_dwListPos(0) {
  std::memset(m_byListKey, 0, sizeof m_byListKey);
  // Shared blocks whose bytes a write or length change may touch are dropped
  // first, whether or not it succeeds.
  m_edit.OnChange([this](uint32_t pos, uint32_t n, bool cut) {
    if (m_bStamped) CBlockCache::Instance().DropRange(m_stamp, pos, cut ? 0xFFFFFFFFull : n);
    return cut ? 1 : Writing(pos, n);
  });
}

CDicFile::~CDicFile() {
  // An unfinished new file is not left behind.
  if (m_bNewFile) CDicFile::Close();
  if (m_pListImage) m_pListImage->Init();
}

int CDicFile::Init() {
  m_bLoaded = 0;
  int ok = m_cmnHeader.Init() & m_dicHeader.Init() & m_ichion.Init() & m_code.Init() & m_hinOr.Init() &
           m_blockInfo.Init() & m_nion.Init() & m_record.Init();
  m_block.SetNotLoaded();
  m_pListImage.reset();
  m_dwListPos = 0;
  m_dwListBlock = kNoBlock;
  m_bListRestart = 1;
  return ok ? 1 : 0;
}

// ---- open and close ----

int CDicFile::CheckDic() {
  if (!GetCachedFileInfo().valid) {
    m_bLoaded = 0;
    return GetFileInfo(nullptr) ? 1 : 0;
  }
  tagFILEINFO old{};
  if (!GetFileInfo(&old)) {
    m_bLoaded = 0;
    return 0;
  }
  const tagFILEINFO& now = GetCachedFileInfo();
  if (!old.valid || !now.valid || old.attributes != now.attributes || old.writeTimeHigh != now.writeTimeHigh ||
      old.writeTimeLow != now.writeTimeLow || old.sizeHigh != now.sizeHigh || old.sizeLow != now.sizeLow)
    m_bLoaded = 0;
  // The path's times hold whole seconds: an open file is also checked by its
  // stamp, which sees a change of the same size within the same second.
  if (IsOpen() && !IsUnchanged()) m_bLoaded = 0;
  return 1;
}

void CDicFile::TakeStamp() {
  m_bStamped = GetStamp(&m_stamp) != 0;
  if (m_bStamped) CBlockCache::Instance().Validate(m_stamp);
  m_check.Checked();
}

bool CDicFile::IsUnchanged() {
  if (m_check.Holds()) return true;
  if (!IsStampCurrent()) return false;
  m_check.Checked();
  return true;
}

bool CDicFile::IsStampCurrent() {
  tagFILESTAMP now;
  if (!GetStamp(&now)) return !m_bStamped;
  return m_bStamped && now == m_stamp;
}

void CDicFile::RestampAfterEdit() {
  if (!m_bStamped) return;
  tagFILESTAMP now;
  if (!GetStamp(&now)) {
    CBlockCache::Instance().DropFile(m_stamp);
    m_bStamped = false;
    return;
  }
  CBlockCache::Instance().Restamp(m_stamp, now);
  m_stamp = now;
  m_check.Checked();
  // The path check of the next open compares with the file as this edit left it.
  if (GetCachedFileInfo().valid) {
    const uint32_t e = dGetLastError();
    GetFileInfo(nullptr);
    dSetLastError(e);
  }
}

int CDicFile::DicOpen() {
  if (IsOpen()) {
    // The open file's stamp is checked once per request; a change is read again.
    if (m_bLoaded && IsUnchanged()) return 1;
    if (!m_bLoaded) Close();
  }
  if (!IsOpen()) {
    if (!CheckDic()) return 0;
    if (!Open()) return 0;
    // A descriptor just opened is checked whatever the request knew.
    m_check.Forget();
    if (m_bLoaded && IsUnchanged()) return 1;
  } else if (!m_edit.Review()) {
    // The file held for reading changed on the disk: what a writer's edit
    // left at its end is looked at again before anything is read.
    m_bLoaded = 0;
    m_block.SetNotLoaded();
    return 0;
  }
  // A refusal that no step explained is a damaged file; a success keeps the
  // caller's last error.
  const uint32_t before = dGetLastError();
  dSetLastError(0);
  if (LoadTables()) {
    dSetLastError(before);
  } else {
    // Nothing half-loaded stays in use, and the file is not left open.
    m_bLoaded = 0;
    m_block.SetNotLoaded();
    uint32_t e = dGetLastError();
    if (e == 0) e = DERR_NOTDIC;
    Close();
    dSetLastError(e);
    return 0;
  }
  return 1;
}

int CDicFile::LoadTables() {
  m_bLoaded = 0;
  m_block.SetNotLoaded();
  m_recent.clear();
  TakeStamp();
  m_pListImage.reset();
  m_dwListBlock = kNoBlock;
  if (!m_cmnHeader.Read(m_edit, kCmnHeaderOffset, kCmnHeaderSize)) return 0;
  if (!IdIs(m_cmnHeader.m_byFileID, "DIC") || m_cmnHeader.m_dwVersion1 != 0) return SetError(DERR_NOTDIC);
  if (m_cmnHeader.m_dwVersion2 != kCurrentVersion) return SetError(DERR_VERSION);
  if (!m_dicHeader.Read(m_edit, kDicHeaderOffset, kDicHeaderSize)) return 0;
  if (!IsRightDicFlag(m_dicHeader.GetROValue(HDR_DICFLAG))) return SetError(DERR_NOSET);

  // Every table the engine reads must be where the directory says, inside the file.
  const uint32_t length = m_edit.GetLength();
  if (length == 0xFFFFFFFFu) return 0;
  const tagDICTABLE* dir = m_dicHeader.m_table;
  if (m_dicHeader.GetUsedEntries() < kDirEntries || !m_dicHeader.IsDirectoryValid(length) ||
      dir[TBL_ICHION].dwSize != kIchionSize || dir[TBL_CODE].dwSize != kCodeTableSize ||
      dir[TBL_BLOCKAREA].dwOffset > length)
    return SetError(DERR_NOTDIC);
  if (!m_dicHeader.GetDicTable(m_edit, m_ichion, TBL_ICHION)) return 0;
  if (!m_dicHeader.GetDicTable(m_edit, m_code, TBL_CODE)) return 0;

  m_nion.Init();
  m_nion.SetNionInfo(m_dicHeader.m_wNionBcSize, m_dicHeader.m_wNionKosu);
  if (m_dicHeader.m_wNionKosu != 0) {
    if (m_nion.GetTableSize() > dir[TBL_NION].dwSize) return SetError(DERR_NOTDIC);
    if (!m_dicHeader.GetDicTable(m_edit, m_nion, TBL_NION)) return 0;
  }

  // Entries of the part-of-speech order table are five bytes wide.
  const uint32_t width = m_dicHeader.GetROValue(HDR_HINORWIDTH);
  if (width != kHinOrWidth || uint64_t(m_dicHeader.m_wHinOrKosu) * width > dir[TBL_HINOR].dwSize)
    return SetError(DERR_NOTDIC);
  m_hinOr.SetHinOrInfo(width, m_dicHeader.m_wHinOrKosu);
  if (!m_dicHeader.GetDicTable(m_edit, m_hinOr, TBL_HINOR)) return 0;

  m_blockInfo.Init();
  m_blockInfo.SetBlockKosu(m_dicHeader.m_wBlockKosu);
  m_blockInfo.SetTopBlock(m_dicHeader.m_wBlockNoTop);
  m_blockInfo.SetStartAddress(dir[TBL_BLOCKAREA].dwOffset);
  if (!m_dicHeader.GetDicTable(m_edit, m_blockInfo, TBL_BLOCKINFO)) return 0;

  m_bLoaded = 1;
  ++m_dwLoadCount;
  m_record.Init();
  m_block.SetNotLoaded();
  return 1;
}

int CDicFile::DicClose() { return Close(); }

int CDicFile::DicCloseLite() { return Close(); }

// ---- kind detection ----

int CDicFile::CheckQiroDic(int* kind, uint32_t* version, uint32_t* userFlag, uint32_t* kindHigh,
                           int* kindLowIncomplete) {
  if (kind == nullptr || userFlag == nullptr) return SetError(DERR_ARG);
  if (!Open()) return 0;
  // Every exit below closes the file again.
  auto leave = [&](int result, int error) {
    uint32_t e = dGetLastError();
    if (!Close()) return 0;
    if (error >= 0)
      dSetLastError(uint32_t(error));
    else
      dSetLastError(e);
    return result;
  };
  const uint32_t length = m_edit.GetLength();
  if (length == 0 || length == 0xFFFFFFFFu) return leave(0, -1);
  uint8_t head[kKindProbe] = {};
  if (!m_edit.ReadAt(0, head, length < kKindProbe ? length : kKindProbe)) return leave(0, -1);

  int k = 0;
  if (IdIs(head, "DIC")) {
    const uint32_t generation = GetBE16(head + 18);
    if (version) *version = head[20];
    switch (generation) {
      case 1:
        k = IdIs(head + 8, "QIRO7R") ? DICKIND_ROM : DICKIND_V9;
        break;
      case 4:
        k = DICKIND_V9B;
        break;
      case 6:
        if (IdIs(head + 8, "QIRO10S"))
          *userFlag = 0;
        else if (IdIs(head + 8, "QIRO10U"))
          *userFlag = 1;
        else
          return leave(0, DERR_NOTDIC);
        k = DICKIND_V11;
        break;
      case 7:
      case 8: {
        uint8_t buf[kDicHeaderSize] = {};
        if (!m_edit.ReadAt(256, buf, sizeof buf)) return leave(0, -1);
        CDicHeader13 old;
        old.SetData(buf);
        *userFlag = old.GetROValue(HDR_DICFLAG);
        m_dicHeader.m_dwUpdate = old.m_dwUpdate;
        k = generation == 7 ? DICKIND_V13 : DICKIND_V13B;
        break;
      }
      case 9:
      case 10: {
        uint8_t buf[kDicHeaderSize] = {};
        if (!m_edit.ReadAt(kDicHeaderOffset, buf, sizeof buf)) return leave(0, -1);
        m_dicHeader.SetData(buf);
        *userFlag = m_dicHeader.GetROValue(HDR_DICFLAG);
        const uint32_t flags = m_dicHeader.GetROValue(HDR_KINDFLAGS);
        if (kindHigh) *kindHigh = flags & 0xF0;
        if (kindLowIncomplete) *kindLowIncomplete = (flags & 0x0F) != 0x0F ? 1 : 0;
        k = generation == 9 ? DICKIND_CUR9 : DICKIND_CURRENT;
        break;
      }
      default:
        break;
    }
  } else if (IdIs(head, "DICPLS1")) {
    if (GetBE16(head + 18) == 1) k = DICKIND_RAM;
  } else {
    // The oldest formats carry no ID: their first words are scrambled.
    MemoryRight(head, kKindProbe);
    const uint32_t a = GetLE16(head + 2);
    const uint32_t b = GetLE16(head);
    if (a == 4 && b > 0 && b < 640)
      k = DICKIND_OLD5;
    else if (a == 0 && b > 0 && b < 1920)
      k = DICKIND_OLD3;
  }
  if (!Close()) return 0;
  if (k == 0) return SetError(DERR_NOTDIC);
  *kind = k;
  return 1;
}

// ---- text areas ----

int CDicFile::ReadTextArea(uint32_t offset, uint8_t* buf, uint32_t size) {
  std::memset(buf, 0, size);
  return m_edit.ReadAt(offset, buf, size);
}

int CDicFile::GetDicTitle(uint8_t* out) {
  if (out == nullptr) return SetError(DERR_ARG);
  if (!IsOpen()) {
    SetOpenMode(kAccessRead);
    if (!Open()) return 0;
  }
  if (!m_cmnHeader.Read(m_edit, kCmnHeaderOffset, kCmnHeaderSize)) return 0;
  // The area holds 64 bytes; a title that fills it is cut to 63 and terminated.
  uint32_t n = 0;
  while (n < 63 && m_cmnHeader.m_byComment[n] != 0) {
    out[n] = m_cmnHeader.m_byComment[n];
    ++n;
  }
  out[n] = 0;
  return 1;
}

#if QIRO_ENGINE_TITLE_WRITE
int CDicFile::SetDicTitle(const uint8_t* title) {
  if (title == nullptr) return SetError(DERR_ARG);
  SetOpenMode(kAccessReadWrite);
  if (!IsOpen() && !Open()) return 0;
  int ok = m_cmnHeader.Read(m_edit, kCmnHeaderOffset, kCmnHeaderSize);
  if (ok) {
    // The area takes 64 bytes: a shorter title is padded with zeros, a longer one cut.
    uint8_t area[64];
    CutTitle(title, area);
    m_cmnHeader.SetComment(area);
    EditScope edit(*this);
    ok = edit.End(m_cmnHeader.Write(m_edit, kCmnHeaderOffset, kCmnHeaderSize));
  }
  uint32_t e = dGetLastError();
  int closed = Close();
  if (!ok) dSetLastError(e);
  return ok && closed;
}
#endif

int CDicFile::GetDicGuidance(char16_t* out) {
  if (out == nullptr) return SetError(DERR_ARG);
  if (!IsOpen()) {
    SetOpenMode(kAccessRead);
    if (!Open()) return 0;
  }
  std::vector<uint8_t> buf(kGuideSize);
  int ok = ReadTextArea(kGuideOffset, buf.data(), kGuideSize);
  if (ok) {
    MemoryRight(buf.data(), kGuideSize);
    for (uint32_t i = 0; i < kGuideSize / 2; ++i) out[i] = char16_t(GetBE16(&buf[2 * i]));
    out[kGuideSize / 2] = 0;
  }
  uint32_t e = dGetLastError();
  Close();
  if (!ok) dSetLastError(e);
  return ok;
}

int CDicFile::GetDicCopyright(char16_t* out) {
  if (out == nullptr) return SetError(DERR_ARG);
  if (!IsOpen()) {
    SetOpenMode(kAccessRead);
    if (!Open()) return 0;
  }
  auto leave = [&](int result) {
    uint32_t e = dGetLastError();
    Close();
    dSetLastError(e);
    return result;
  };
  if (!m_cmnHeader.Read(m_edit, kCmnHeaderOffset, kCmnHeaderSize)) return leave(0);
  if (!IdIs(m_cmnHeader.m_byFileID, "DIC") || m_cmnHeader.m_dwVersion1 != 0) {
    dSetLastError(DERR_NOTDIC);
    return leave(0);
  }
  // One byte more than the area, zeroed, so that text without terminator still ends.
  uint8_t buf[kRightsSize + 1] = {};
  if (!ReadTextArea(kRightsOffset, buf, kRightsSize)) return leave(0);
  buf[kRightsSize] = 0;
  const uint32_t v = m_cmnHeader.m_dwVersion2;
  if (v == 9 || v == 10) {
    MemoryRight(buf, kRightsSize);
    for (uint32_t i = 0; i < kRightsSize / 2; ++i) out[i] = char16_t(GetBE16(buf + 2 * i));
    out[kRightsSize / 2] = 0;
  } else if (v == 7 || v == 8) {
    out[0] = 0;
    dMultiByteStrToWideCharStr(out, int(kRightsSize / 2), buf);
  } else {
    out[0] = 0;
  }
  Close();
  return 1;
}

int CDicFile::SetOldHeader(CDicHeader13& old) {
  m_dicHeader.m_dwTimeInfo = old.m_dwTimeInfo;
  return 1;
}

int CDicFile::GetCatProNoun(tagPRONOUN* out) {
  if (out == nullptr) return SetError(DERR_ARG);
  SetOpenMode(kAccessRead);
  if (!DicOpen()) return 0;
  for (uint32_t i = 0; i < kPronounCodes; ++i) out->code[i] = m_dicHeader.GetROValue(HDR_PRONOUN + i);
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
