// Category data of the older record version: its user area keeps the
// analysis part of speech of learnt entries, which the current one replaces by
// the part-of-speech number. Reading an older record converts it on the way in.
#include "records/category.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "records/catentry.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// Converts one older user area: learnt entries carry a 4- or 6-byte analysis
// part of speech instead of the number byte. Returns false on damaged bytes.
bool ConvertOldUser(const uint8_t* u, uint32_t n, std::vector<uint8_t>& out, bool dropLead40, int& dropped) {
  out.clear();
  if (n == 0) return true;
  uint8_t flags = u[0];
  out.push_back(flags);
  uint32_t off = 1;
  if (flags & CCatInfo::kKyoki) {
    uint32_t s = TableSize(u + off, n - off, 4);
    if (!s) return false;
    out.insert(out.end(), u + off, u + off + s);
    off += s;
  }
  if (flags & CCatInfo::kLrn) {
    if (off >= n) return false;
    uint32_t count = u[off++];
    size_t countAt = out.size();
    out.push_back(0);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = u + off;
      if (n - off < 2) return false;
      uint32_t r = e[1];
      if (r < 1 || r > 32 || n - off < 3 + r) return false;
      uint32_t nb = e[2 + r];
      if (nb < 2 || nb > 128 || (nb & 1) || n - off < 3 + r + nb + 4) return false;
      const uint8_t* pos = e + 3 + r + nb;
      uint32_t posLen = (pos[3] & 0x80) ? 6 : 4;
      uint32_t s = 3 + r + nb + posLen + 6;
      if (n - off < s) return false;
      off += s;
      if (dropLead40 && (e[0] & 0x40)) {
        dropped = 1;
        continue;
      }
      uint8_t anl[19] = {};
      std::memcpy(anl + 13, pos, posLen);
      out.insert(out.end(), e, e + 3 + r + nb);
      out.push_back(HinsiNoOfAnl(anl));
      out.insert(out.end(), pos + posLen, pos + posLen + 6);
      ++kept;
    }
    if (kept == 0) {
      out.erase(out.begin() + countAt);
      out[0] &= static_cast<uint8_t>(~CCatInfo::kLrn);
    } else {
      out[countAt] = static_cast<uint8_t>(kept);
    }
  }
  if (out[0] == 0) out.clear();
  return true;
}

}  // namespace

int CCatInfo::SetOldData(const uint8_t* data, uint32_t& pos, uint8_t flags, uint32_t avail) {
  return ReadAreas(data, pos, flags, avail, [](const uint8_t* u, uint32_t n, std::vector<uint8_t>& out) {
    int dropped = 0;
    return ConvertOldUser(u, n, out, false, dropped);
  });
}

int CCatInfo::SetOldData(const uint8_t* data, uint32_t size, int& dropped) {
  dropped = 0;
  std::vector<uint8_t> user;
  if (!data || !ConvertOldUser(data, size, user, true, dropped)) return SetError(DERR_NOTDIC);
  sys_.clear();
  user_ = std::move(user);
  size_ = std::max(size_, GetLength());
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
