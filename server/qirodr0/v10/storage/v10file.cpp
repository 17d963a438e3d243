// One open file of the version-10 reader, and the detection of a file's kind.
#include <cstring>

#include "byteorder.h"
#include "storage/v10storage.h"
#include "v9dic.h"
#include "win32.h"

namespace v10 {

// ---- file object ---------------------------------------------------------------

bool CQiroFile::Fail() {
  // Must run right after the failing call, before another call can replace the layer's error code.
  err_ = ConvertErrorCode(dGetErrorCode());
  return false;
}

uint32_t CQiroFile::Open(const char* name, uint32_t mode) {
  if (IsOpen()) return 0xFFFFFFFFu;
  // Clears an older code, so that what is read after a failure belongs to this open.
  w32::SetLastError(0);
  const uint32_t access = mode & (kRead | kWrite) ? mode & (kRead | kWrite) : kRead;
  if (dOpenFile(name, access, (mode & kWrite) ? 0 : 1, &h_, mng_, kind_)) return 0;
  uint32_t e = dGetErrorCode();
  err_ = ConvertErrorCode(e);
  // The caller gets the unconverted code while err_ keeps the converted one. A failure without a
  // code returns 2, since 0 would mean success.
  return e == 0 ? 2 : e;
}

bool CQiroFile::Create(const char* name) {
  if (IsOpen()) {
    err_ = 0xFFFFFFFFu;
    return false;
  }
  // The layer's "create new" keeps an existing file: it is refused here.
  if (dFindFirstFile(name, nullptr, nullptr, mng_, kind_)) {
    err_ = ConvertErrorCode(80);
    return false;
  }
  w32::SetLastError(0);
  return dCreateFile(name, &h_, mng_, kind_) || Fail();
}

bool CQiroFile::Close() {
  if (h_ == INVALID_HANDLE_VALUE) return true;
  bool ok = dCloseFile(h_, mng_) != 0;
  // The handle is dropped even when closing failed, so a second Close returns true and the object
  // can be opened again.
  h_ = INVALID_HANDLE_VALUE;
  return ok || Fail();
}

// Leaves the file pointer at the end of the file, so a Seek is needed before the next sequential
// read or write.
uint32_t CQiroFile::GetLength() {
  uint32_t end = 0;
  if (!dSetFilePointer(h_, 0, w32::FILE_END, &end, mng_)) {
    Fail();
    return 0xFFFFFFFFu;
  }
  return end;
}

bool CQiroFile::Seek(uint32_t offset) {
  // The layer takes a signed 32-bit distance, so a larger offset would turn negative.
  if (offset > 0x7FFFFFFFu) {
    err_ = 0;
    return false;
  }
  uint32_t at = 0;
  return (dSetFilePointer(h_, int32_t(offset), w32::FILE_BEGIN, &at, mng_) && at == offset) || Fail();
}

// A short read still counts as success here, and *done tells how much arrived. ReadAt is the
// strict form.
bool CQiroFile::Read(uint8_t* buf, uint32_t n, uint32_t* done) {
  if (n == 0 || buf == nullptr) return false;
  return dReadFile(h_, buf, n, mng_, done) || Fail();
}

bool CQiroFile::Write(const uint8_t* buf, uint32_t n) {
  if (n == 0) return false;
  uint32_t put = 0;
  if (!dWriteFile(h_, buf, n, mng_, &put)) return Fail();
  // A partial write is a failure with err_ set to 0, as the layer reported no error for it.
  if (put != n) {
    err_ = 0;
    return false;
  }
  return true;
}

bool CQiroFile::SetLength(uint32_t length) {
  // Seek comes first, so lengths above 0x7FFFFFFF are refused and the pointer ends up at the new
  // end.
  return Seek(length) && (dSetEndOfFile(h_, length, mng_) || Fail());
}

bool CQiroFile::Lock(uint32_t offset, uint32_t length) {
  return dLockFile(h_, offset, length, mng_) || Fail();
}

bool CQiroFile::Unlock(uint32_t offset, uint32_t length) {
  return dUnlockFile(h_, offset, length, mng_) || Fail();
}

bool CQiroFile::Flush() { return dFlushFileBuf(h_, mng_) || Fail(); }

bool CQiroFile::ReadAt(uint32_t offset, uint8_t* buf, uint32_t n) {
  uint32_t done = 0;
  if (!Seek(offset) || !Read(buf, n, &done)) return false;
  if (done != n) {
    err_ = kErrNotDic;  // the file ends inside the area: damaged
    return false;
  }
  return true;
}

// ---- detection -----------------------------------------------------------------

namespace {

bool IdIs(const uint8_t* p, const char* id, uint32_t room) {
  size_t n = std::strlen(id);
  // The closing zero is compared too: "QIRO10S" with its zero fills a room of 8 exactly, and a
  // longer text starting the same way does not match.
  return n < room && std::memcmp(p, id, n + 1) == 0;
}

}  // namespace

uint32_t KindOfHead(const uint8_t* bytes, uint32_t n, uint32_t* user, bool* badText) {
  uint8_t head[64] = {};
  // A head shorter than 64 bytes is padded with zeros, so the fixed offsets below can be read
  // whatever n is.
  std::memcpy(head, bytes, n < 64 ? n : 64);
  *badText = false;
  if (IdIs(head, "DIC", 8) && qiro::GetBE16(head + 18) == 6) {
    if (IdIs(head + 8, "QIRO10S", 8)) *user = 0;
    else if (IdIs(head + 8, "QIRO10U", 8)) *user = 1;
    else {
      *badText = true;
      return 0;
    }
    return kKind10;
  }
  // The other kinds are told apart as the older reader does.
  return v9::RecogniseKind(head, 64);
}

bool CheckQiroDic(CQiroFile& f, const char* name, uint32_t* kind, uint32_t* user) {
  if (uint32_t e = f.Open(name)) {
    SetError(e);
    return false;
  }
  uint32_t len = f.GetLength();
  if (len == 0xFFFFFFFFu) {
    // The code is fetched before Close, which may overwrite it with its own.
    uint32_t e = f.Error();
    f.Close();
    SetError(e);
    return false;
  }
  uint8_t head[64] = {};
  uint32_t n = std::min<uint32_t>(len, 64);
  if (len == 0 || !f.ReadAt(0, head, n)) {
    // An empty file never reaches ReadAt and so has no error of its own; it is reported as not a
    // dictionary.
    uint32_t e = len == 0 && f.Error() == 0 ? kErrNotDic : f.Error();
    f.Close();
    SetError(e);
    return false;
  }
  bool badText = false;
  *user = 0;
  *kind = KindOfHead(head, n, user, &badText);
  if (!f.Close()) {
    SetError(f.Error());
    return false;
  }
  if (*kind == 0) {
    SetError(kErrNotDic);
    return false;
  }
  return true;
}

}  // namespace v10
