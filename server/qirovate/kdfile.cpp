// File access of the kanji dictionary through the Win32-style layer, and the
// byte and character helpers the module shares.
#include <cstring>

#include "kdic.h"
#include "win32.h"

namespace qvt {

// Keeps one dictionary file open in the shared state sh and gives the other code positioned reads
// on it. kdopen stores the handle and manager, kdlseek and kdread work on that handle, ReadAt
// joins them into an exact read, and kdclose resets both. Seek, read and close failures return a
// failure value and leave the reason in sh.status. The text helpers convert between UTF-16 and
// UTF-32 and report errors the same way.
State::State() : hFile(INVALID_HANDLE_VALUE) {}

State sh;

bool kdisopen() { return sh.hFile != INVALID_HANDLE_VALUE; }

bool kdopen(const char* path, NSIO_MNG* mng, NSIO_FLAG kind) {
  // An open file wins: the path and kind of a second call are ignored until kdclose succeeds.
  if (kdisopen()) return true;
  HANDLE h = w32::CreateFile(path, w32::GENERIC_READ, 1 /* read sharing */, nullptr,
                             w32::OPEN_EXISTING, w32::FILE_ATTRIBUTE_READONLY, nullptr, mng, kind);
  if (h == INVALID_HANDLE_VALUE) return false;
  sh.hFile = h;
  sh.mng = mng;
  return true;
}

bool kdclose(NSIO_MNG* mng) {
  // On failure the handle stays in sh, so kdisopen still reports the file as open.
  if (!w32::CloseFileHandle(sh.hFile, mng)) {
    sh.status = KS_CLOSE;
    return false;
  }
  sh.hFile = INVALID_HANDLE_VALUE;
  sh.mng = nullptr;
  return true;
}

bool kdlseek(uint32_t offset, NSIO_MNG* mng) {
  // Positions are 32-bit; the layer takes a signed distance from the start.
  if (offset > 0x7FFFFFFFu ||
      w32::SetFilePointer(sh.hFile, LONG(offset), nullptr, w32::FILE_BEGIN, mng) != offset) {
    sh.status = KS_SEEK;
    return false;
  }
  return true;
}

long kdread(void* buf, uint32_t n, NSIO_MNG* mng) {
  DWORD done = 0;
  // Reading nothing at the end of the file is an error, but a partial read returns its count for
  // the caller to judge.
  if (!w32::ReadFile(sh.hFile, buf, n, &done, nullptr, mng) || (done == 0 && n != 0)) {
    sh.status = KS_READ;
    return -1;
  }
  return long(done);
}

bool ReadAt(uint32_t offset, void* buf, uint32_t n, NSIO_MNG* mng) {
  if (!kdlseek(offset, mng)) return false;
  long got = kdread(buf, n, mng);
  if (got < 0) return false;
  if (uint32_t(got) != n) {
    sh.status = KS_LIMIT;
    return false;
  }
  return true;
}

// Bytes compare as unsigned values, and a string that is a prefix of the other sorts first.
int yystrcmp(const uint8_t* a, const uint8_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

bool UTF16_UTF32(const uint16_t* in, size_t n, std::vector<uint32_t>& out, size_t limit) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= n || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) {
        sh.status = KS_SURROGATE;
        return false;
      }
      // D842 DFB7 gives 0x10000 + (0x42 << 10) + 0x3B7 = 0x20BB7.
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      sh.status = KS_SURROGATE;
      return false;
    }
    if (out.size() >= limit) {
      sh.status = KS_LIMIT;
      return false;
    }
    out.push_back(c);
  }
  return true;
}

bool UTF16_UTF32_CONV(const uint16_t* in, uint32_t* out) {
  if (in == nullptr || in[0] == 0) {
    sh.status = KS_ARGEMPTY;
    return false;
  }
  uint32_t c = in[0];
  size_t units = 1;
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (in[1] < 0xDC00 || in[1] > 0xDFFF) {
      sh.status = KS_SURROGATE;
      return false;
    }
    c = 0x10000 + ((c - 0xD800) << 10) + (in[1] - 0xDC00);
    units = 2;
  } else if (c >= 0xDC00 && c <= 0xDFFF) {
    sh.status = KS_SURROGATE;
    return false;
  }
  // The string must end right after its first character, one or two units long.
  if (in[units] != 0) {
    sh.status = KS_ARGLONG;
    return false;
  }
  *out = c;
  return true;
}

bool UTF32_UTF16(const std::vector<uint32_t>& in, uint16_t* out, size_t limit) {
  size_t n = 0;
  for (uint32_t c : in) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      sh.status = KS_SURROGATE;
      return false;
    }
    size_t need = c >= 0x10000 ? 2 : 1;
    if (n + need > limit) {
      sh.status = KS_LIMIT;
      return false;
    }
    if (need == 2) {
      out[n++] = uint16_t(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[n++] = uint16_t(c);
    }
  }
  // The terminator is not counted in limit, so out needs room for limit + 1 units.
  out[n] = 0;
  return true;
}

}  // namespace qvt
