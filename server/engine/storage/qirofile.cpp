/*
 * Wraps the d* file functions in two styles: CQiroFileHandle and CQiroFile keep a name, an open
 * mode and one handle inside the object, while CQiroFileAccess keeps no file and takes the handle
 * with each call. An object is named, given a mode, then opened or created; Close keeps name and
 * mode, so it can be opened again. Seek, Read, Write and GetLength work through the handle's one
 * file position, while ReadAt and WriteAt take an offset. errno matters beside the last error:
 * CreateNew and the rename calls read it to tell a taken name from other failures, and a
 * successful Close preserves it.
 */
#include "storage/qirofile.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// The two engine builds differ in the d* signatures: only the qirovaae build
// passes a user path to the calls that resolve names. These adapters hide that.
#if QIRO_ENGINE_USER_PATHS
#define QIRO_USERPATH_ARG(p) , (p)
#else
// The comma belongs to the macro, so a call site writes none before it: "handle
// QIRO_USERPATH_ARG(p), mng" becomes "handle, (p), mng" in one build and "handle, mng" in the
// other.
#define QIRO_USERPATH_ARG(p)
#endif

int PlatOpen(const unsigned char* name, uint32_t mode, void** handle, [[maybe_unused]] char* userPath, NSIO_MNG* mng,
             NSIO_FLAG flag, bool plain = false) {
  if (plain) return dOpenPlainFile(name, mode, handle QIRO_USERPATH_ARG(userPath), mng, flag);
  // The share value follows from the access: 0 when the write bit is set, 1 for a mode without it.
  // The plain open above takes no share value.
  const uint32_t share = (mode & kAccessWrite) ? 0 : 1;
  return dOpenFile(name, mode, share, handle QIRO_USERPATH_ARG(userPath), mng, flag);
}

int PlatCreate(const unsigned char* name, void** handle, [[maybe_unused]] char* userPath, NSIO_MNG* mng,
               NSIO_FLAG flag) {
  return dCreateFile(name, handle QIRO_USERPATH_ARG(userPath), mng, flag, 0);
}

// Only the first match is wanted, so a find that succeeded is closed at once. After a failed find
// there is nothing to close.
int PlatFindInfo(const unsigned char* name, tagFILEINFO* info, [[maybe_unused]] char* userPath,
                 NSIO_MNG* mng, NSIO_FLAG flag) {
  void* find = nullptr;
  int ok = dFindFirstFile(name, info, &find QIRO_USERPATH_ARG(userPath), mng, flag);
  if (ok) dFindClose(find);
  return ok;
}

}  // namespace

// Starts closed, with kNoFileHandle and not null, because IsOpen compares with that value alone.
// The manager pointer is only kept, never freed here.
CQiroFileHandle::CQiroFileHandle(NSIO_MNG* mng, NSIO_FLAG flag)
    : m_hFile(kNoFileHandle),
      m_fileInfo{},
      m_dwOpenMode(0),
      m_pFolder1(nullptr),
      m_pFolder2(nullptr),
      m_pMng(mng),
      m_nsioFlag(flag) {
  m_szFileName[0] = 0;
#if QIRO_ENGINE_USER_PATHS
  m_szUserPath[0] = 0;
#endif
}

CQiroFileHandle::~CQiroFileHandle() {
  // The class is named because a virtual call in a destructor would not reach a derived override
  // anyway: such an override does not run here.
  if (IsOpen()) CQiroFileHandle::Close();
  delete[] m_pFolder1;
  delete[] m_pFolder2;
}

// Only the name changes: a handle that is open stays open. On failure the old name stays and no
// last error is set, which is why Open and Create by name set DERR_ARG themselves.
int CQiroFileHandle::SetFileName(const unsigned char* name) {
  if (name == nullptr) return 0;
  size_t len = std::strlen(reinterpret_cast<const char*>(name));
  // The longest name taken is 263 bytes plus its terminator. The buffer has 10 bytes more, kept
  // for the suffix of a side name.
  if (len >= kFileNameSize) return 0;  // does not fit the name buffer
  std::memcpy(m_szFileName, name, len + 1);
  m_bSide = false;
  return 1;
}

bool CQiroFileHandle::SideName(const unsigned char* name, const char* suffix, unsigned char* out) {
  const size_t len = name == nullptr ? 0 : std::strlen(reinterpret_cast<const char*>(name));
  const size_t add = std::strlen(suffix);
  // Checked before anything is written, so a refusal leaves out as it was. At the limits 263 name
  // bytes, 10 suffix bytes and the terminator make 274, exactly kFilePathSize.
  if (len == 0 || len >= kFileNameSize || add > kSideSuffixMax) return false;
  // memmove, since name may be the output buffer itself, as when SetSideName is given this
  // object's own GetFileName.
  std::memmove(out, name, len);
  std::memcpy(out + len, suffix, add + 1);
  return true;
}

int CQiroFileHandle::SetSideName(const unsigned char* name, const char* suffix) {
  if (!SideName(name, suffix, m_szFileName)) return SetError(DERR_ARG);
  m_bSide = true;
  return 1;
}

// A new mode cannot apply to a handle already open, so the file is closed and stays closed until
// the next Open. The same mode leaves it open.
int CQiroFileHandle::SetOpenMode(uint32_t mode) {
  if (IsOpen()) {
    if (mode == m_dwOpenMode) return 1;
    Close();
  }
  m_dwOpenMode = mode;
  return 1;
}

// The argument is ignored: PlatOpen derives sharing from the open mode.
int CQiroFileHandle::SetShareMode(uint32_t) { return 1; }

int CQiroFileHandle::GetFileInfo(tagFILEINFO* out) {
  if (m_fileInfo.valid && out != nullptr) *out = m_fileInfo;
  // Cleared before the lookup, so that a failed one leaves the cached information marked as not
  // valid.
  m_fileInfo.valid = 0;
  tagFILEINFO fresh{};
  if (!PlatFindInfo(m_szFileName, &fresh, UserPath(), m_pMng, m_nsioFlag)) {
    return SetError(DERR_NOFILEINFO);
  }
  m_fileInfo = fresh;
  m_fileInfo.valid = 1;
  return 1;
}

int CQiroFileHandle::Open() {
  if (IsOpen()) {
    return SetError(DERR_BUSY);
  }
  void* h = nullptr;
  // m_bSide sends names set by SetSideName or CreateTemp through the plain open. The result goes
  // to a local, so m_hFile is set only once the outcome is known.
  if (!PlatOpen(m_szFileName, m_dwOpenMode, &h, UserPath(), m_pMng, m_nsioFlag, m_bSide)) {
    m_hFile = kNoFileHandle;  // a refused open leaves the object closed
    return SetError(DERR_ARG);
  }
  m_hFile = h;
  return 1;
}

int CQiroFileHandle::Open(const unsigned char* name, uint32_t mode) {
  if (!SetFileName(name)) {
    return SetError(DERR_ARG);
  }
  SetOpenMode(mode);
  return Open();
}

// Takes the name set before; the open mode is neither used nor changed.
int CQiroFileHandle::Create() {
  if (IsOpen()) {
    return SetError(DERR_BUSY);
  }
  void* h = nullptr;
  if (!PlatCreate(m_szFileName, &h, UserPath(), m_pMng, m_nsioFlag)) {
    m_hFile = kNoFileHandle;
    return SetError(DERR_ARG);
  }
  m_hFile = h;
  return 1;
}

int CQiroFileHandle::CreateNew() {
  if (IsOpen()) {
    return SetError(DERR_BUSY);
  }
  void* h = nullptr;
  // errno is cleared first, or an EEXIST left by an earlier call could make another failure look
  // like a taken name.
  errno = 0;
#if QIRO_ENGINE_USER_PATHS
  const int ok = dCreateNewFile(m_szFileName, &h, UserPath(), m_pMng, m_nsioFlag);
#else
  const int ok = dCreateNewFile(m_szFileName, &h, m_pMng, m_nsioFlag);
#endif
  if (!ok) {
    m_hFile = kNoFileHandle;
    return SetError(errno == EEXIST ? DERR_EXISTS : DERR_ARG);
  }
  m_hFile = h;
  return 1;
}

int CQiroFileHandle::CreateTemp(const unsigned char* name) {
  if (IsOpen()) return SetError(DERR_BUSY);
  const size_t len = name == nullptr ? 0 : std::strlen(reinterpret_cast<const char*>(name));
  if (len == 0 || len >= kFileNameSize) return SetError(DERR_ARG);
  unsigned char temp[kFilePathSize];
  void* h = nullptr;
  // sizeof counts the terminator of the infix, hence the minus one. Infix and random part must fit
  // the suffix space, or the longest name, 263 bytes, would overrun temp.
  static_assert(sizeof kTempInfix - 1 + kTempRandom <= kSideSuffixMax);
  if (!dCreateTempFile(name, temp, &h QIRO_USERPATH_ARG(UserPath()), m_pMng, m_nsioFlag)) {
    m_hFile = kNoFileHandle;
    return SetError(DERR_ARG);
  }
  // The name is taken over only after success; a failed call leaves the old one. Both arrays are
  // kFilePathSize bytes long.
  std::memcpy(m_szFileName, temp, sizeof temp);
  // A later Open of this name must take the plain path, as for a name set by SetSideName.
  m_bSide = true;
  m_hFile = h;
  return 1;
}

int CQiroFileHandle::Create(const unsigned char* name) {
  if (!SetFileName(name)) {
    return SetError(DERR_ARG);
  }
  return Create();
}

int CQiroFile::Seek(uint32_t offset) {
  if (!IsOpen() || !dSetFilePointer(m_hFile, offset, DFILE_BEGIN, nullptr, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFile::SeekToBegin() { return Seek(0); }

int CQiroFile::SeekToEnd() {
  if (!IsOpen() || !dSetFilePointer(m_hFile, 0, DFILE_END, nullptr, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFile::SetLength(uint32_t length) {
  // The seek comes first, so if setting the end then fails, the position has already moved to
  // length.
  if (!Seek(length)) return 0;
  if (!dSetEndOfFile(m_hFile, length, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFile::Truncate(uint32_t length) {
  if (!IsOpen() || !dSetEndOfFile(m_hFile, length, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

// Measures by moving to the end and leaves the position there, so a Read or Write at another place
// needs a Seek first.
uint32_t CQiroFile::GetLength() {
  uint32_t pos = 0;
  if (!IsOpen() || !dSetFilePointer(m_hFile, 0, DFILE_END, &pos, m_pMng)) {
    dSetLastError(DERR_ARG);
    // All ones marks failure because 0 is the true length of an empty file.
    return 0xFFFFFFFFu;
  }
  return pos;
}

int CQiroFile::Read(void* buf, uint32_t n) {
  // A null buffer or zero length returns 0 without touching the last error, so the value found
  // there may belong to an earlier call.
  if (buf == nullptr || n == 0) return 0;
  if (!IsOpen() || !dReadFile(m_hFile, static_cast<unsigned char*>(buf), n, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFile::Write(const void* buf, uint32_t n) {
  // Zero bytes return 0 with no last error, but a null buffer with a nonzero count is reported as
  // DERR_ARG, unlike in Read.
  if (n == 0) return 0;
  if (buf == nullptr || !IsOpen() || !dWriteFile(m_hFile, static_cast<const unsigned char*>(buf), n, m_pMng))
    return SetError(DERR_ARG);
  return 1;
}

int CQiroFile::ReadAt(uint32_t offset, void* buf, uint32_t n) {
  if (buf == nullptr || n == 0) return 0;
  if (!IsOpen() || !dReadFileAt(m_hFile, offset, static_cast<unsigned char*>(buf), n, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFile::WriteAt(uint32_t offset, const void* buf, uint32_t n) {
  if (n == 0) return 0;
  if (buf == nullptr || !IsOpen() || !dWriteFileAt(m_hFile, offset, static_cast<const unsigned char*>(buf), n, m_pMng))
    return SetError(DERR_ARG);
  return 1;
}

// Sets no last error of its own when it returns 0, for a null out or a closed object.
int CQiroFileHandle::GetStamp(tagFILESTAMP* out) {
  return out != nullptr && IsOpen() && dGetFileStamp(m_hFile, out, m_pMng) ? 1 : 0;
}

int CQiroFile::Lock(uint32_t offset, uint32_t length) {
  if (!IsOpen() || !dLockFile(m_hFile, offset, length, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFile::Unlock(uint32_t offset, uint32_t length) {
  if (!IsOpen() || !dUnlockFile(m_hFile, offset, length, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFile::Flush() {
  if (!IsOpen() || !dFlushFileBuf(m_hFile, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

// Closing a closed object succeeds, so a repeated call does no harm. After a failed close the
// object counts as closed too.
int CQiroFileHandle::Close() {
  if (!IsOpen()) return 1;
  // A close that succeeds leaves errno as it found it (the Win32-style layer
  // clears it at each call): a failure's errno survives the close after it.
  const int why = errno;
  int ok = dCloseFile(m_hFile, m_pMng);
  if (ok) errno = why;
  // The descriptor is released whatever the result; keeping it could close
  // another object's file once the number is reused.
  m_hFile = kNoFileHandle;
  if (!ok) return SetError(DERR_ARG);
  return 1;
}

int CQiroFileHandle::GetAccess(tagFILEACCESS* out) const {
  if (!IsOpen() || !dGetFileAccess(m_hFile, out, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFileHandle::GetNameAccess(tagFILEACCESS* out) {
  if (!dGetNameAccess(m_szFileName QIRO_USERPATH_ARG(UserPath()), out, m_pMng, m_nsioFlag)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFileHandle::ListDirectory(void (*each)(const char* entry, void* ctx), void* ctx) {
  if (!dListDirectory(m_szFileName QIRO_USERPATH_ARG(UserPath()), each, ctx, m_pMng, m_nsioFlag))
    return SetError(DERR_ARG);
  return 1;
}

// Both pointers must be valid: they are zeroed before the handle is checked.
int CQiroFileHandle::GetBirth(int64_t* sec, uint32_t* nsec) const {
  *sec = 0;
  *nsec = 0;
  return IsOpen() && dGetFileBirth(m_hFile, sec, nsec, m_pMng) ? 1 : 0;
}

int CQiroFileHandle::GetFileId(uint64_t* dev, uint64_t* ino) {
  if (!dGetFileId(m_szFileName QIRO_USERPATH_ARG(UserPath()), dev, ino, m_pMng, m_nsioFlag))
    return SetError(DERR_ARG);
  return 1;
}

// Acts on the name given; this object's own name and handle stay as they are.
int CQiroFileHandle::RemoveFile(const unsigned char* name) {
  if (!dDeleteFile(name QIRO_USERPATH_ARG(UserPath()), m_pMng, m_nsioFlag)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFileHandle::RenameFile(const unsigned char* from, const unsigned char* to, int replace) {
  errno = 0;
  // EEXIST is reported as a taken name only when replacing was not allowed; otherwise the failure
  // is DERR_ARG. The object's own name does not follow the rename.
  if (!dMoveFile(from, to QIRO_USERPATH_ARG(UserPath()), m_pMng, m_nsioFlag, replace))
    return SetError(!replace && errno == EEXIST ? DERR_EXISTS : DERR_ARG);
  return 1;
}

// Maps errno as RenameFile does, so a caller that checks first sees the same error codes.
int CQiroFileHandle::CheckRenameTarget(const unsigned char* to, int replace) {
  errno = 0;
  if (!dCheckMoveTarget(to QIRO_USERPATH_ARG(UserPath()), m_pMng, m_nsioFlag, replace))
    return SetError(!replace && errno == EEXIST ? DERR_EXISTS : DERR_ARG);
  return 1;
}

// Works from the object's name and passes no user path in either build.
int CQiroFileHandle::FlushDirectory() {
  if (!dFlushDirectory(m_szFileName, m_pMng, m_nsioFlag)) return SetError(DERR_ARG);
  return 1;
}

void CQiroFileHandle::CopyUserPath([[maybe_unused]] const CQiroFileHandle& from) {
#if QIRO_ENGINE_USER_PATHS
  std::memcpy(m_szUserPath, from.m_szUserPath, sizeof m_szUserPath);
#endif
}

// Returns a new[] copy that the caller owns. Null and the empty string both give null, so a folder
// member is either null or a nonempty string.
static unsigned char* CopyString(const unsigned char* s) {
  if (s == nullptr || s[0] == 0) return nullptr;
  size_t len = std::strlen(reinterpret_cast<const char*>(s));
  auto* p = new unsigned char[len + 1];
  std::memcpy(p, s, len + 1);
  return p;
}

int CQiroFileHandle::SetFolderName(const unsigned char* a, const unsigned char* b) {
  delete[] m_pFolder1;
  delete[] m_pFolder2;
  // Nulled before the copies are made: if an allocation throws, the destructor must not delete the
  // old strings again.
  m_pFolder1 = nullptr;
  m_pFolder2 = nullptr;
  m_pFolder1 = CopyString(b);
  m_pFolder2 = CopyString(a);
  return 1;
}

// ---- CQiroFileAccess ----

CQiroFileAccess::CQiroFileAccess(NSIO_MNG* mng, NSIO_FLAG flag) : m_pMng(mng), m_nsioFlag(flag) {
#if QIRO_ENGINE_USER_PATHS
  m_szUserPath[0] = 0;
#endif
}

char* CQiroFileAccess::UserPath() {
#if QIRO_ENGINE_USER_PATHS
  return m_szUserPath;
#else
  return nullptr;
#endif
}

// Fills info directly and caches nothing, unlike the method of CQiroFileHandle. Null arguments
// also give DERR_NOFILEINFO.
int CQiroFileAccess::GetFileInfo(const unsigned char* name, tagFILEINFO* info) {
  if (name == nullptr || info == nullptr || !PlatFindInfo(name, info, UserPath(), m_pMng, m_nsioFlag)) {
    return SetError(DERR_NOFILEINFO);
  }
  return 1;
}

// The caller owns the handle and closes it with Close. On failure it receives kNoFileHandle, which
// the other calls refuse and Close accepts.
int CQiroFileAccess::Open(const unsigned char* name, uint32_t access, void** handle) {
  if (handle == nullptr) return SetError(DERR_ARG);
  void* h = nullptr;
  if (name == nullptr || !PlatOpen(name, access, &h, UserPath(), m_pMng, m_nsioFlag)) {
    *handle = kNoFileHandle;
    return SetError(DERR_ARG);
  }
  *handle = h;
  return 1;
}

int CQiroFileAccess::Create(const unsigned char* name, void** handle) {
  if (handle == nullptr) return SetError(DERR_ARG);
  void* h = nullptr;
  if (name == nullptr || !PlatCreate(name, &h, UserPath(), m_pMng, m_nsioFlag)) {
    *handle = kNoFileHandle;
    return SetError(DERR_ARG);
  }
  *handle = h;
  return 1;
}

// Both values mean no file: kNoFileHandle comes from a failed Open or Create here, and 0 is what
// the d* out-parameters use.
static bool Usable(void* handle) { return handle != kNoFileHandle && handle != nullptr; }

int CQiroFileAccess::Read(void* handle, void* buf, uint32_t n) {
  if (buf == nullptr || n == 0) return 0;
  if (!Usable(handle) || !dReadFile(handle, static_cast<unsigned char*>(buf), n, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFileAccess::Write(void* handle, const void* buf, uint32_t n) {
  if (n == 0) return 0;
  if (buf == nullptr || !Usable(handle) ||
      !dWriteFile(handle, static_cast<const unsigned char*>(buf), n, m_pMng))
    return SetError(DERR_ARG);
  return 1;
}

// The position belongs to the handle, so all users of one handle move it for each other.
int CQiroFileAccess::Seek(void* handle, uint32_t offset) {
  if (!Usable(handle) || !dSetFilePointer(handle, offset, DFILE_BEGIN, nullptr, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFileAccess::SeekToBegin(void* handle) { return Seek(handle, 0); }

int CQiroFileAccess::SeekToEnd(void* handle) {
  if (!Usable(handle) || !dSetFilePointer(handle, 0, DFILE_END, nullptr, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFileAccess::SetLength(void* handle, uint32_t length) {
  if (!Seek(handle, length)) return 0;
  if (!dSetEndOfFile(handle, length, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

// Leaves the position at the end of the file, as CQiroFile::GetLength does.
uint32_t CQiroFileAccess::GetLength(void* handle) {
  uint32_t pos = 0;
  if (!Usable(handle) || !dSetFilePointer(handle, 0, DFILE_END, &pos, m_pMng)) {
    dSetLastError(DERR_ARG);
    return 0xFFFFFFFFu;
  }
  return pos;
}

int CQiroFileAccess::Lock(void* handle, uint32_t offset, uint32_t length) {
  if (!Usable(handle) || !dLockFile(handle, offset, length, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFileAccess::Unlock(void* handle, uint32_t offset, uint32_t length) {
  if (!Usable(handle) || !dUnlockFile(handle, offset, length, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFileAccess::Flush(void* handle) {
  if (!Usable(handle) || !dFlushFileBuf(handle, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

int CQiroFileAccess::Close(void* handle) {
  // Accepts the handle a failed Open or Create gave out, so cleanup needs no check of its own.
  if (handle == kNoFileHandle) return 1;
  if (!dCloseFile(handle, m_pMng)) return SetError(DERR_ARG);
  return 1;
}

// Works on names alone, without manager or user path. A null or empty name returns 0 and sets no
// last error; otherwise the result of dCopyFile is passed on unchanged.
int CQiroFileAccess::Copy(const unsigned char* source, const unsigned char* target) {
  if (source == nullptr || source[0] == 0 || target == nullptr || target[0] == 0) return 0;
  return dCopyFile(reinterpret_cast<const char*>(source), reinterpret_cast<const char*>(target), 0);
}

QIRO_ENGINE_NAMESPACE_END
