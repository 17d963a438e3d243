// The undo record inside a dictionary file: its bytes, written, found and
// checked at the file's end, and put back.
#include "dicfile/undorecord.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "byteorder.h"
#include "crc32.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "posixio.h"
#include "storage/qirofile.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

constexpr uint8_t kMagic[8] = {'Q', 'U', 'N', 'D', 'O', 'R', 'E', 'C'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kTrailer = CUndoRecord::kTrailerSize;
// The trailer's fields, from its first byte.
constexpr uint32_t kAtField = 0;
constexpr uint32_t kSizeField = 4;
constexpr uint32_t kLengthField = 8;
constexpr uint32_t kCountField = 12;
constexpr uint32_t kVersionField = 16;
constexpr uint32_t kChecksumField = 20;
constexpr uint32_t kMagicField = 24;
// Each range's head: position and byte count.
constexpr uint32_t kRangeHead = 8;

// The record's checksum: the CRC-32 of all of its size bytes but the
// checksum's own four.
uint32_t Checksum(const uint8_t* r, uint32_t size) {
  const uint32_t at = size - kTrailer + kChecksumField;
  return Crc32(Crc32(0, r, at), r + at + 4, size - at - 4);
}

}  // namespace

int WriteWholeAt(CQiroFile& f, uint32_t pos, const void* p, uint32_t n) {
  errno = 0;
  if (f.WriteAt(pos, p, n)) return 1;
  if (errno == ENOSPC || errno == EDQUOT) dSetLastError(DERR_DISKFULL);
  return 0;
}

void CUndoRecord::Add(Range r) {
  if (!m_ranges.empty()) {
    const Range& last = m_ranges.back();
    if (r.pos < last.pos + uint64_t(last.old.size())) m_bRising = false;
  }
  m_ranges.push_back(std::move(r));
}

uint64_t CUndoRecord::Size() const {
  uint64_t size = kTrailer;
  for (const Range& r : m_ranges) size += kRangeHead + r.old.size();
  return size;
}

int CUndoRecord::WriteTo(CQiroFile& f, uint32_t at) const {
  const uint64_t size = Size();
  if (size > kMaxSize || at + size > 0xFFFFFFFFull) return SetError(DERR_DISKFULL);
  std::unique_ptr<uint8_t[]> r(new (std::nothrow) uint8_t[size_t(size)]);
  if (!r) return SetError(DERR_NOMEMORY);
  uint8_t* p = r.get();
  for (const Range& e : m_ranges) {
    PutBE32(p, e.pos);
    PutBE32(p + 4, uint32_t(e.old.size()));
    if (!e.old.empty()) std::memcpy(p + kRangeHead, e.old.data(), e.old.size());
    p += kRangeHead + e.old.size();
  }
  PutBE32(p + kAtField, at);
  PutBE32(p + kSizeField, uint32_t(size));
  PutBE32(p + kLengthField, m_length);
  PutBE32(p + kCountField, uint32_t(m_ranges.size()));
  PutBE32(p + kVersionField, kVersion);
  std::memcpy(p + kMagicField, kMagic, sizeof kMagic);
  assert(p + kTrailer == r.get() + size);  // every byte written
  PutBE32(p + kChecksumField, Checksum(r.get(), uint32_t(size)));
  return WriteWholeAt(f, at, r.get(), uint32_t(size)) && f.Flush();
}

int CUndoRecord::PutBack(CQiroFile& f) const {
  bool ok = true;
  int why = 0;  // errno of the first call that failed
  // Every range is tried: each one put back brings the file nearer to its old bytes.
  for (const Range& e : m_ranges) {
    if (!e.old.empty() && !WriteWholeAt(f, e.pos, e.old.data(), uint32_t(e.old.size())) && ok) {
      why = errno;
      ok = false;
    }
  }
  if (!ok) {
    errno = why;
    return 0;
  }
  // The old bytes are on the disk before the record goes: a cut that lands
  // first would leave a torn file no record can put back.
  return f.Flush() && f.Truncate(m_length);
}

void CUndoRecord::ReadOver(uint32_t pos, uint8_t* buf, uint32_t n) const {
  const uint64_t stop = uint64_t(pos) + n;
  auto it = m_ranges.begin();
  if (m_bRising) {
    // The first range that ends past pos.
    it = std::partition_point(m_ranges.begin(), m_ranges.end(),
                              [pos](const Range& r) { return r.pos + uint64_t(r.old.size()) <= pos; });
  }
  for (; it != m_ranges.end(); ++it) {
    if (m_bRising && it->pos >= stop) break;
    const uint64_t a = std::max<uint64_t>(it->pos, pos);
    const uint64_t b = std::min<uint64_t>(it->pos + uint64_t(it->old.size()), stop);
    if (a < b) std::memcpy(buf + (a - pos), it->old.data() + (a - it->pos), size_t(b - a));
  }
}

CUndoRecord::Found CUndoRecord::Find(CFileAt& f, CUndoRecord* out) {
  const LastErrorKeeper keep;
  const uint32_t length = f.GetLength();
  if (length == 0xFFFFFFFFu) return Found::kUnreadable;
  if (length < kTrailer) return Found::kNothing;
  uint8_t t[kTrailer];
  if (!f.ReadAt(length - kTrailer, t, kTrailer)) return Found::kUnreadable;
  // Only a record that ends the file and says where it starts, there.
  const uint32_t at = GetBE32(t + kAtField);
  const uint32_t size = GetBE32(t + kSizeField);
  const uint32_t old = GetBE32(t + kLengthField);
  if (std::memcmp(t + kMagicField, kMagic, sizeof kMagic) != 0 || GetBE32(t + kVersionField) != kVersion ||
      size < kTrailer || size > kMaxSize || size > length || at != length - size || old > at)
    return Found::kNothing;
  std::vector<uint8_t> r;
  try {
    r.resize(size);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return Found::kUnreadable;
  }
  std::memcpy(r.data() + size - kTrailer, t, kTrailer);
  if (size > kTrailer && !f.ReadAt(at, r.data(), size - kTrailer)) return Found::kUnreadable;
  if (GetBE32(t + kChecksumField) != Checksum(r.data(), size)) return Found::kNothing;
  // The ranges fill the record up to its trailer, rising, each within the old length.
  CUndoRecord rec(old);
  const uint32_t count = GetBE32(t + kCountField);
  const uint32_t body = size - kTrailer;
  uint32_t off = 0;
  uint64_t end = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (body - off < kRangeHead) return Found::kNothing;
    const uint32_t pos = GetBE32(r.data() + off);
    const uint32_t n = GetBE32(r.data() + off + 4);
    off += kRangeHead;
    if (body - off < n || pos < end || uint64_t(pos) + n > old) return Found::kNothing;
    rec.m_ranges.push_back(Range{pos, std::vector<uint8_t>(r.data() + off, r.data() + off + n)});
    off += n;
    end = uint64_t(pos) + n;
  }
  if (off != body) return Found::kNothing;
  *out = std::move(rec);
  return Found::kWhole;
}

QIRO_ENGINE_NAMESPACE_END
