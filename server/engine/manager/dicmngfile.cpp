// The dictionary manager's file operations: new files, copies, the texts a
// file carries, kind checks of user dictionaries, and the conversion of
// dictionaries of older releases and of the previous generation.
#include <cstring>

#include "dicfile/userdic.h"
#include "manager/dicmng.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "records/dicrecord.h"

// Creates, copies, inspects and converts dictionary files named by path. The calls that read or
// write a single file run their operation through ThenClose, which hands back that operation's
// result and last error once the file is closed. ConvertDic differs: it works on the manager's own
// m_oldDic and m_writeFile, appends records until the old dictionary's walk pauses, and keeps its
// place in m_byConvertKey. A call to it with a nonzero state therefore relies on an earlier one
// with state 0.
QIRO_ENGINE_NAMESPACE_BEGIN

namespace {

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Runs f on the file and closes it when f left it open; f's last error stays.
template <class F>
int ThenClose(CDicFile& f, F&& op) {
  // The error is saved before Close, so nothing Close does can replace it. Close's own result is
  // dropped: the caller learns only how op went.
  const int ok = op();
  const uint32_t e = dGetLastError();
  if (f.IsOpen()) f.Close();
  dSetLastError(e);
  return ok;
}

}  // namespace

// Never overwrites: a name already in use ends in DERR_EXISTS before a file object is made. A
// wideTitle takes precedence over title; without one, title reaches WriteNewFile as it came, null
// included.
int CDicManager::MakeDicFile(const char* name, int user, const uint8_t* title, const char16_t* wideTitle,
                             bool fwdMatch, const char16_t* rights, const char16_t* guidance) {
  if (name == nullptr || *name == 0 || std::strlen(name) > kDicNameMax) return SetError(DERR_ARG);
  // The texts fill their areas at most; a longer one is refused, not cut.
  auto fits = [](const char16_t* text, uint32_t areaBytes) {
    // Counts 16-bit units against an area given in bytes: 8 bytes hold 4 units, so a fifth unit,
    // at index 4, is refused. The terminator is not counted, and a null text fits.
    for (uint32_t i = 0; text != nullptr && text[i] != 0; ++i)
      if (i >= areaBytes / 2) return false;
    return true;
  };
  if (!fits(rights, kRightsSize) || !fits(guidance, kGuideSize)) return SetError(DERR_ARG);
  tagFILEINFO info;
  if (FileExists(name, &info)) return SetError(DERR_EXISTS);
  auto f = NewFile(user != 0, fwdMatch);
  if (!f->SetFileName(U(name)) || !f->SetOpenMode(kAccessWrite)) return 0;
  // The conversion is offered 64 bytes, so the 65th stays zero and ends the title. title is
  // pointed at this array, which must therefore live until WriteNewFile is done.
  uint8_t narrow[64 + 1] = {};
  if (wideTitle != nullptr) {
    dWideCharStrToMultiByteStr(narrow, 64, wideTitle);
    title = narrow;
  }
  if (!f->Create()) return 0;
  return ThenClose(*f, [&] { return f->WriteNewFile(title, rights, guidance); });
}

int CDicManager::CopyDicFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || *from == 0 || *to == 0) return SetError(DERR_ARG);
  // The copy replaces the target: what a cut edit left is settled first (an
  // earlier release's journal beside it), and a target held for writing is refused. A read-only one, or one only
  // readers hold, is replaced: readers keep the file they opened.
  auto target = NewFile(false, false);
  if (!target->SetFileName(U(to)) || !target->SettleName(true)) return SetError(DERR_ARG);
  if (!dCopyFile(from, to, 0)) return SetError(DERR_ARG);
  return 1;
}

// Reads the title as bytes and widens it afterwards. The conversion is given a limit of 64 units,
// so out needs room for that many; it stays untouched when the read fails.
int CDicManager::GetDicTitle(const char* path, char16_t* out) {
  if (out == nullptr) return SetError(DERR_ARG);
  auto f = TempFile(path, kAccessRead);
  if (!f) return 0;
  uint8_t narrow[64 + 1] = {};
  if (!ThenClose(*f, [&] { return f->GetDicTitle(narrow); })) return 0;
  dMultiByteStrToWideCharStr(out, 64, narrow);
  return 1;
}

int CDicManager::SetDicTitle(const char* path, const char16_t* title) {
#if QIRO_ENGINE_TITLE_WRITE
  if (title == nullptr) return SetError(DERR_ARG);
  auto f = TempFile(path, kAccessRead);
  if (!f) return 0;
  // Only a dictionary of this generation gets a title written into its header.
  int kind = 0, low = 0;
  uint32_t version = 0, userFlag = 0, high = 0;
  // The call fills five values, but only kind decides here.
  if (!f->CheckQiroDic(&kind, &version, &userFlag, &high, &low) ||
      (kind != DICKIND_CURRENT && kind != DICKIND_CUR9))
    return SetError(DERR_NOTDIC);
  uint8_t narrow[64 + 1] = {};
  dWideCharStrToMultiByteStr(narrow, 64, title);
  return ThenClose(*f, [&] { return f->SetDicTitle(narrow); });
#else
  (void)path;
  (void)title;
  return SetError(DERR_ARG);
#endif
}

// No buffer size is passed along, so out must be large enough for whatever text the file carries.
int CDicManager::GetDicGuidance(const char* path, char16_t* out) {
  if (out == nullptr) return SetError(DERR_ARG);
  auto f = TempFile(path, kAccessRead);
  return f ? ThenClose(*f, [&] { return f->GetDicGuidance(out); }) : 0;
}

int CDicManager::GetDicCopyritht(const char* path, char16_t* out) {
  if (out == nullptr) return SetError(DERR_ARG);
  auto f = TempFile(path, kAccessRead);
  return f ? ThenClose(*f, [&] { return f->GetDicCopyright(out); }) : 0;
}

int CDicManager::GetRegisterWordStyle(tagHINSTR* out) {
  if (out == nullptr) return SetError(DERR_ARG);
  CDicResource res;
  return res.GetRegWordStyle(out);
}

// Returns 1 only for an existing dictionary with the user flag. writable and kind are set before
// that test, so they also hold for an existing file that is then refused; a missing file leaves
// every output alone.
int CDicManager::CheckUserDic(const char* path, uint32_t mode, uint32_t* kind, int& writable, uint32_t* value) {
  tagDICCHECKOUT check{};
  int second = 0;
  uint32_t third = 0, fourth = 0;
  if (!CheckQiroDic(path, &check, &second, &third, &fourth) || !check.exists) return 0;
  // Yields 0 only for a read-only file wanted with kAccessReadWrite; the same file wanted for
  // reading yields 1.
  writable = (check.attributes & FILEINFO_ATTR_READONLY) && mode == kAccessReadWrite ? 0 : 1;
  if (kind) *kind = check.kind;
  if (!check.isDic || !check.userFlag) return 0;
  // For a kind outside this range *value keeps what the caller put there, though the result is
  // still 1.
  if (value && check.kind >= DICKIND_V13B && check.kind <= DICKIND_CURRENT) *value = check.version;
  return 1;
}

int CDicManager::GetUserDic(char* name, const char* folder) {
  (void)name;
  (void)folder;
  return 1;
}

int CDicManager::ConvertUserDic(const char* path, uint32_t a, uint32_t b) {
  auto f = TempFile(path, kAccessReadWrite, true);
  if (!f) return 0;
  // The cast is unchecked: it relies on TempFile returning a CDicFileUser when its third argument
  // is true.
  CDicFileUser& user = static_cast<CDicFileUser&>(*f);
  return ThenClose(*f, [&] { return user.ConvertVer(a, b); });
}

// State 0 opens the old dictionary, creates and opens the new one and carries over the header,
// plus the user area if user is set. Every call then copies records until the walk reports a
// nonzero status.
int CDicManager::ConvertDic(const char* oldName, uint32_t& oldHandle, uint32_t version, const char* newName,
                            uint32_t& newHandle, int user, const uint8_t* title, uint32_t state, uint32_t* progress,
                            int& status) {
  bool first = false;
  if (state == 0) {
    tagDICSETREQ oldReq{0, kNoSet, oldName, nullptr};
    if (!Open(&oldReq, version, kAccessRead, nullptr)) return 0;
    oldHandle = oldReq.handle;
    // Must come before the Open below, which needs the file to exist. As MakeDicFile refuses an
    // existing name, a conversion cannot write into a dictionary that was already there.
    if (!MakeDicFile(newName, user, title, nullptr, false)) return 0;
    std::vector<uint8_t> head(kOldHeaderSize);
    uint32_t size = 0;
    if (oldHandle != kHandleOld || !m_oldDic->GetDicHeader(head.data(), size)) return 0;
    tagDICSETREQ newReq{0, kNoSet, newName, nullptr};
    if (!Open(&newReq, kCurrentVersion, kAccessReadWrite, nullptr)) return 0;
    newHandle = newReq.handle;
    CDicHeader13 old;
    old.SetData(head.data());
    m_writeFile->SetOldHeader(old);
    if (user) {
      std::vector<uint8_t> cancel(kOldCancelSize);
      if (!m_oldDic->GetBuffer(cancel.data(), size) ||
          !m_writeFile->SetBuffer(cancel.data(), kUserAreaSize, kUserAreaSize, kUserAreaSize))
        return 0;
    }
    // Clearing the whole key removes what an earlier conversion left; the walk then starts at
    // 0x23, the same byte as firstKey.
    std::memset(m_byConvertKey, 0, sizeof m_byConvertKey);
    m_byConvertKey[0] = 0x23;
    first = true;
  }
  // Checked on every call, since a continuing call brings its handles from outside and the objects
  // may be gone by then.
  if (oldHandle != kHandleOld || newHandle != kHandleFileWrite || !m_oldDic || !m_writeFile)
    return SetError(DERR_ARG);
  uint8_t firstKey[] = {0x23, 0};
  uint8_t lastKey[] = {229, 0};
  tagSEARCH range{firstKey, lastKey, m_byConvertKey};
  std::vector<uint8_t> buf(kOldRecordSize);
  for (;;) {
    uint32_t len = 0, percent = 0;
    uint8_t info = 0;
    status = 0;
    // Mode 0 starts the walk, 3 continues it. m_byConvertKey is the walk's position and also the
    // key given to the new record below.
    if (!m_oldDic->SearchRecord(&range, first ? 0 : 3, m_byConvertKey, buf.data(), len, percent, info, status))
      return 0;
    first = false;
    if (progress) *progress = percent;
    if (status != 0) break;
    if (len > kOldRecordSize) return SetError(DERR_NOTDIC);
    CDicRecord record;
    record.Init();
    if (!record.SetKey(m_byConvertKey) || !record.SetOldContData(buf.data(), len) ||
        !m_writeFile->AppendRecord(record))
      return 0;
  }
  // Callers see two outcomes: kListEnd means finished, 0 means call again with a nonzero state. A
  // pause reported with another status becomes 0.
  if (status != kListEnd) status = 0;
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
