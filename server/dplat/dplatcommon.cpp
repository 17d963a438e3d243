// Engine platform functions that both engine modules share: Shift-JIS and
// UCS-2, the last-error value, time, built-in resources and symbol look-up
// (the string and memory helpers are the common library's, dhelpers.h). What
// differs between the modules lives in each module's own part.
#include "dplatcommon.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "byteorder.h"
#include "cvcnv.h"
#include "cvserver.h"
#include "dresource.h"
#include "nsio.h"
#include "port/dfile.h"
#include "port/qiro_profile.h"
#include "win32.h"

namespace {

// Length of s, looking at no more than max units.
template <typename T>
size_t BoundedLength(const T* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

}  // namespace

// ---- Shift-JIS <-> UCS-2 ----------------------------------------------------

int dMultiByteStrToWideCharStr(char16_t* dst, int dstLen, const unsigned char* src) {
  if (dst == nullptr) return 0;
  if (src == nullptr || src[0] == 0) {
    dst[0] = 0;
    return 0;
  }
  return SJIStoUCS2(src, static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(src))), dst,
                    dstLen < 0 ? 0u : static_cast<uint32_t>(dstLen));
}

int dWideCharStrToMultiByteStr(unsigned char* dst, int dstLen, const char16_t* src) {
  if (dst == nullptr) return 0;
  if (src == nullptr || src[0] == 0) {
    dst[0] = 0;
    return 0;
  }
  return UCS2toSJIS(src, dWStrLength(src), dst, dstLen < 0 ? 0u : static_cast<uint32_t>(dstLen));
}

int SJIStoUCS2(const unsigned char* src, uint32_t srcLen, char16_t* dst, uint32_t dstLen) {
  if (dst == nullptr) return 0;
  dst[0] = 0;
  if (src == nullptr) return 0;
  std::string in(reinterpret_cast<const char*>(src), BoundedLength(src, srcLen));
  char16_t* out = nullptr;
  if (Cvcnv_SjisToUtf16(in.c_str(), &out, nullptr, nullptr) == 0 || out == nullptr) return 0;
  size_t len = 0;
  while (out[len] != 0) ++len;
  size_t n = len < dstLen ? len : dstLen;
  // A surrogate pair is never cut in half.
  if (n < len && n > 0 && out[n - 1] >= 0xD800 && out[n - 1] <= 0xDBFF) --n;
  std::memcpy(dst, out, n * sizeof(char16_t));
  dst[n] = 0;
  std::free(out);
  return static_cast<int>(n);
}

int UCS2toSJIS(const char16_t* src, uint32_t srcLen, unsigned char* dst, uint32_t dstLen) {
  if (dst == nullptr) return 0;
  dst[0] = 0;
  if (src == nullptr) return 0;
  std::u16string in(src, BoundedLength(src, srcLen));
  char* out = nullptr;
  if (Cvcnv_Utf16ToSjis(in.c_str(), &out, nullptr, nullptr) == 0 || out == nullptr) return 0;
  // Whole characters only: a double-byte character is never cut in half.
  size_t n = 0;
  while (out[n] != 0) {
    int len = Cvsjs_CharLen(out + n);
    if (len <= 0) len = 1;
    if (n + static_cast<size_t>(len) > dstLen) break;
    n += static_cast<size_t>(len);
  }
  std::memcpy(dst, out, n);
  dst[n] = 0;
  std::free(out);
  return static_cast<int>(n);
}

// ---- memory ---------------------------------------------------------------

void* dHeapAlloc(uint32_t) { return nullptr; }

void dHeapFree(void*) {}

// ---- last error -----------------------------------------------------------

// Each host thread sees the error of its own last failing engine call.
uint32_t& QrLastErrorSlot() {
  static thread_local uint32_t lastError = 0;
  return lastError;
}

void dSetLastError(uint32_t error) { QrLastErrorSlot() = error; }

// ---- time -----------------------------------------------------------------

void dGetSystemTime(_SYSTEMTIME* st) {
  if (st == nullptr) return;
  time_t now = std::time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  w32::TmToSystemTime(tm, 0, st);
}

int dSystemTimeToFileTime(const _SYSTEMTIME* st, _FILETIME* ft) {
  if (st == nullptr || ft == nullptr) return 0;
  struct tm tm {};
  tm.tm_sec = st->wSecond;
  tm.tm_min = st->wMinute;
  tm.tm_hour = st->wHour;
  tm.tm_mday = st->wDay;
  tm.tm_mon = st->wMonth - 1;
  tm.tm_year = st->wYear - 1900;
  tm.tm_isdst = -1;  // let the time zone decide
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return 0;
  // The engine's own file-time scale: (seconds + 0x416C0E71000) * 10000.
  uint64_t v = (static_cast<uint64_t>(static_cast<int64_t>(t)) + 4495772160000ull) * 10000ull;
  ft->dwLowDateTime = static_cast<uint32_t>(v);
  ft->dwHighDateTime = static_cast<uint32_t>(v >> 32);
  return 1;
}

// ---- modules and resources ------------------------------------------------

void* dGetModuleHandle(const char* name) {
  if (name == nullptr || std::strcmp(name, QIRO_ENGINE_MODULE_NAME) != 0) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(1));
}

void* dLoadResource(void*, const char* name) { return const_cast<char*>(name); }

const void* dLockResource(void* resource) {
  const QrBuiltinResource* r = QrFindBuiltinResource(static_cast<const char*>(resource));
  return r != nullptr ? r->data : nullptr;
}

void* dGetProcAddress(void* module, const char* name) {
  // A null handle would search the whole process.
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}


// ---- disk space -------------------------------------------------------------

int QrDiskFreeBytes(const unsigned char* path, uint64_t* freeBytes) {
  if (path == nullptr || freeBytes == nullptr) return 0;
  const char* p = reinterpret_cast<const char*>(path);
  struct statvfs vfs;
  int r = Nsio_Posix().statvfs(p, &vfs);
  if (r != 0) {
    // A file still to be made: ask about its directory.
    const char* slash = std::strrchr(p, '/');
    char* dir = slash ? strndup(p, static_cast<size_t>(slash - p) + 1) : strdup(".");
    if (!dir) return 0;
    r = Nsio_Posix().statvfs(dir, &vfs);
    std::free(dir);
    if (r != 0) return 0;
  }
  uint64_t blocks = static_cast<uint64_t>(vfs.f_bavail);
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  *freeBytes = (unit && blocks > UINT64_MAX / unit) ? UINT64_MAX : blocks * unit;
  return 1;
}

// Both modules carry the file I/O manager's descriptor number in a handle.
int dGetFileStamp(void* handle, tagFILESTAMP* out, NSIO_MNG* mng) {
  if (!Nsio_Reachable(mng) || !out) return 0;
  struct stat st;
  if (mng->Nsio_fstat(static_cast<int>(reinterpret_cast<intptr_t>(handle)), &st) != 0) return 0;
  out->dev = static_cast<uint64_t>(st.st_dev);
  out->ino = static_cast<uint64_t>(st.st_ino);
  out->size = static_cast<uint64_t>(st.st_size);
  out->mtimeSec = st.st_mtim.tv_sec;
  out->mtimeNsec = st.st_mtim.tv_nsec;
  out->ctimeSec = st.st_ctim.tv_sec;
  out->ctimeNsec = st.st_ctim.tv_nsec;
  return 1;
}

namespace {

// Who owns the file of status st and who may write it.
void FillAccess(const struct stat& st, tagFILEACCESS* out) {
  out->owners = true;
  out->plain = S_ISREG(st.st_mode);
  out->mine = st.st_uid == geteuid();
  out->uid = static_cast<uint32_t>(st.st_uid);
  out->mode = static_cast<uint32_t>(st.st_mode & 07777);
  out->links = static_cast<uint64_t>(st.st_nlink);
  out->size = static_cast<uint64_t>(st.st_size);
}

}  // namespace

int dGetFileAccess(void* handle, tagFILEACCESS* out, NSIO_MNG* mng) {
  *out = tagFILEACCESS{};
  if (!Nsio_Reachable(mng)) return 0;
  struct stat st;
  const int r = mng->Nsio_fowner(static_cast<int>(reinterpret_cast<intptr_t>(handle)), &st);
  if (r < 0) return 0;
  if (r == 0) FillAccess(st, out);  // else the desktop's: no owners
  return 1;
}

int QrNameAccess(NSIO_MNG* mng, NSIO_FLAG kind, const unsigned char* name, tagFILEACCESS* out) {
  *out = tagFILEACCESS{};
  if (!name || !Nsio_Reachable(mng)) {
    errno = EACCES;
    return 0;
  }
  struct stat st;
  const int r = mng->Nsio_lowner(kind, reinterpret_cast<const char*>(name), &st);
  if (r < 0) return 0;
  if (r == 0) FillAccess(st, out);
  return 1;
}

int QrListDirectory(NSIO_MNG* mng, NSIO_FLAG kind, const unsigned char* name,
                    void (*each)(const char* entry, void* ctx), void* ctx) {
  if (!name || !each || !Nsio_Reachable(mng)) {
    errno = EACCES;
    return 0;
  }
  return mng->Nsio_listdir(kind, reinterpret_cast<const char*>(name), each, ctx) >= 0 ? 1 : 0;
}

void QrTempName(const unsigned char* name, unsigned char* out) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const size_t len = std::strlen(reinterpret_cast<const char*>(name));
  const size_t infix = sizeof qiro::kTempInfix - 1;
  std::memmove(out, name, len);
  std::memcpy(out + len, qiro::kTempInfix, infix);
  uint8_t r[qiro::kTempRandom];
  if (getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    // Without the kernel's randomness the name is still one nobody holds (it
    // is made exclusively), only easier to guess.
    static std::atomic<uint32_t> counter{0};
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t x = uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 20) ^ (uint64_t(getpid()) << 40) ^ counter++;
    for (uint8_t& b : r) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      b = uint8_t(x >> 56);
    }
  }
  for (uint32_t i = 0; i < qiro::kTempRandom; ++i) out[len + infix + i] = kChars[r[i] % (sizeof kChars - 1)];
  out[len + infix + qiro::kTempRandom] = 0;
}

int dGetFileBirth(void* handle, int64_t* sec, uint32_t* nsec, NSIO_MNG* mng) {
  *sec = 0;
  *nsec = 0;
  if (!Nsio_Reachable(mng)) return 0;
  return mng->Nsio_fbirth(static_cast<int>(reinterpret_cast<intptr_t>(handle)), sec, nsec) == 0 ? 1 : 0;
}
