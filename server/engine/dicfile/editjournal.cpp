// The edits of a dictionary file: their writes collected, committed under
// their undo record (undorecord.h) and undone when they fail; what a cut edit
// left put back, or served in its place, when the file is opened.
#include "dicfile/editjournal.h"

#include "dicfile/oldjournal.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "port/dicerr.h"
#include "port/dplatform.h"
#include "posixio.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// Old bytes of changed ranges this close together are read in one call.
constexpr uint32_t kReadGap = 16384;

// Bytes are compared in chunks of this many; a run of changed chunks goes
// out as one range, whose first and last chunks lose their unchanged ends
// (contract 2: bytes written with the values they had are left alone).
constexpr uint32_t kChunk = 64;

bool SameChunk(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint64_t d = 0;
  for (uint32_t i = 0; i + 8 <= n; i += 8) {
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    d |= x ^ y;
  }
  for (uint32_t i = n & ~7u; i < n; ++i) d |= uint64_t(a[i] ^ b[i]);
  return d == 0;
}

// Calls f(start, end) for each run of [0, n) where a and b differ, runs that
// come closer than one chunk joined.
template <class F>
void ForEachChange(const uint8_t* a, const uint8_t* b, uint32_t n, F&& f) {
  uint32_t i = 0;
  while (i < n) {
    const uint32_t len = std::min(kChunk, n - i);
    if (SameChunk(a + i, b + i, len)) {
      i += len;
      continue;
    }
    uint32_t start = i;
    uint32_t end = i + len;
    while (end < n) {
      const uint32_t m = std::min(kChunk, n - end);
      if (SameChunk(a + end, b + end, m)) break;
      end += m;
    }
    i = end;
    while (a[start] == b[start]) ++start;
    while (a[end - 1] == b[end - 1]) --end;
    f(start, end);
  }
}

}  // namespace

// ---- the file's bytes ----

int CEditJournal::ReadAt(uint32_t offset, void* buf, uint32_t n) {
  // contract 1: within an edit, reads see its own writes.
  if (m_nDepth > 0) return ReadPending(offset, static_cast<uint8_t*>(buf), n);
  return ReadBase(offset, static_cast<uint8_t*>(buf), n);
}

uint32_t CEditJournal::GetLength() { return m_nDepth > 0 ? m_dwNewLength : BaseLength(); }

uint32_t CEditJournal::BaseLength() {
  // contract 4: a reader served the file as it was sees its old length.
  return m_view.empty() ? m_file.GetLength() : m_view.back().Length();
}

int CEditJournal::ReadBase(uint32_t pos, uint8_t* out, uint32_t n) {
  if (m_view.empty()) return m_file.ReadAt(pos, out, n);
  // contract 4: the file's bytes with each record's old bytes over them, in
  // the order they would be put back, each cutting the file to its length.
  // A read past the end fails, as it does on the file.
  const uint64_t stop = uint64_t(pos) + n;
  if (out == nullptr || n == 0 || stop > m_view.back().Length()) return SetError(DERR_ARG);
  const uint32_t disk = pos < m_dwViewBase ? uint32_t(std::min<uint64_t>(stop, m_dwViewBase) - pos) : 0;
  if (disk > 0 && !m_file.ReadAt(pos, out, disk)) return 0;
  std::memset(out + disk, 0, n - disk);
  for (size_t i = 0; i < m_view.size(); ++i) {
    if (i > 0 && m_view[i - 1].Length() < stop) {
      const uint64_t from = std::max<uint64_t>(m_view[i - 1].Length(), pos);
      std::memset(out + (from - pos), 0, size_t(stop - from));
    }
    m_view[i].ReadOver(pos, out, n);
  }
  return 1;
}

int CEditJournal::WriteAt(uint32_t offset, const void* buf, uint32_t n) {
  if (n == 0) return 0;
  if (m_onChange && !m_onChange(offset, n, false)) return 0;
  if (m_bRefused) return SetError(DERR_ARG);  // contract 5
  if (m_nDepth > 0) {
    // contract 1: collected, the file untouched.
    if (buf == nullptr || uint64_t(offset) + n > kNoLength) return SetError(DERR_ARG);
    Put(offset, static_cast<const uint8_t*>(buf), n);
    m_dwNewLength = std::max(m_dwNewLength, offset + n);
    return 1;
  }
  // A file served as it was is only read (contract 4).
  if (!m_view.empty()) return SetError(DERR_ARG);
  return WriteWholeAt(m_file, offset, buf, n);
}

int CEditJournal::SetLength(uint32_t length) {
  if (m_onChange && !m_onChange(length, 0, true)) return 0;
  if (m_bRefused) return SetError(DERR_ARG);  // contract 5
  if (m_nDepth > 0) {  // contract 1
    Cut(length);
    return 1;
  }
  if (!m_view.empty()) return SetError(DERR_ARG);
  return m_file.SetLength(length);
}

int CEditJournal::Flush() { return m_file.Flush(); }

// ---- edits ----

void CEditJournal::Begin() {
  if (m_nDepth++ > 0) return;
  Clear();
  m_dwLength = BaseLength();
  m_dwNewLength = m_dwLength;
  m_dwCut = m_dwLength;
}

void CEditJournal::Clear() {
  m_pending.clear();
  m_known = Span{0, nullptr, 0};
  m_bFailed = false;
}

int CEditJournal::End(int ok) {
  if (m_nDepth <= 0) {
    if (m_nCut == 0) return ok ? 1 : 0;
    --m_nCut;  // contract 6: a level of an edit that was cut
    return SetError(DERR_ARG);
  }
  if (--m_nDepth > 0) {
    if (!ok) m_bFailed = true;
    return ok ? 1 : 0;
  }
  if (ok && m_bFailed) ok = 0;  // contract 6
  // A failed edit never touched the file (contract 5).
  const int kept = ok && !m_bRefused && m_dwLength != kNoLength ? Commit() : 0;
  // contracts 2 and 5: a kept edit leaves no record behind; a record that can
  // still put the file back stays only with the object refused.
  assert(!m_bLive || (!kept && m_bRefused));
  Clear();
  return kept;
}

void CEditJournal::Reset() {
  // A record left live is the next open's to put back (contract 4).
  m_bLive = false;
  m_view.clear();
  m_bOldInView = false;
  Cut();
  m_bRefused = false;
}

void CEditJournal::Cut() {
  m_nCut += m_nDepth;
  m_nDepth = 0;
  Clear();
}

// ---- collecting ----

void CEditJournal::Put(uint32_t pos, const uint8_t* p, uint32_t n) {
  const uint64_t stop = uint64_t(pos) + n;
  // Ranges that overlap or touch [pos, pos + n) merge into one.
  auto first = m_pending.upper_bound(pos);
  if (first != m_pending.begin()) {
    auto prev = std::prev(first);
    if (prev->first + uint64_t(prev->second.size()) >= pos) first = prev;
  }
  if (first == m_pending.end() || first->first > stop) {
    m_pending.emplace_hint(first, pos, std::vector<uint8_t>(p, p + n));
    return;
  }
  auto last = first;
  while (std::next(last) != m_pending.end() && std::next(last)->first <= stop) ++last;
  const uint32_t start = std::min(pos, first->first);
  const uint64_t lastEnd = last->first + uint64_t(last->second.size());
  if (start == first->first) {
    // The first range's buffer takes the new bytes; they cover every range
    // after it but the last one's bytes past them.
    std::vector<uint8_t>& bytes = first->second;
    const size_t at = pos - start;
    if (at + n < bytes.size()) {
      std::memcpy(bytes.data() + at, p, n);
    } else {
      bytes.resize(at);
      bytes.insert(bytes.end(), p, p + n);
    }
    if (last != first && lastEnd > stop)
      bytes.insert(bytes.end(), last->second.begin() + std::ptrdiff_t(stop - last->first), last->second.end());
    m_pending.erase(std::next(first), std::next(last));
    return;
  }
  // The new bytes come first.
  std::vector<uint8_t> merged;
  merged.reserve(size_t(std::max(lastEnd, stop) - start));
  merged.insert(merged.end(), p, p + n);
  if (lastEnd > stop)
    merged.insert(merged.end(), last->second.begin() + std::ptrdiff_t(stop - last->first), last->second.end());
  m_pending.erase(first, std::next(last));
  m_pending.emplace(start, std::move(merged));
}

void CEditJournal::Cut(uint32_t length) {
  m_dwNewLength = length;
  m_dwCut = std::min(m_dwCut, length);
  auto it = m_pending.lower_bound(length);
  m_pending.erase(it, m_pending.end());
  if (!m_pending.empty()) {
    auto& [pos, bytes] = *std::prev(m_pending.end());
    if (pos + uint64_t(bytes.size()) > length) bytes.resize(length - pos);
  }
}

int CEditJournal::ReadPending(uint32_t pos, uint8_t* out, uint32_t n) {
  if (out == nullptr || n == 0) return SetError(DERR_ARG);
  // A read past the end fails, as it does on the file.
  if (uint64_t(pos) + n > m_dwNewLength) return SetError(DERR_ARG);
  const uint64_t stop = uint64_t(pos) + n;
  // Bytes still as on the file, then zeros where the edit cut and grew it.
  const uint32_t disk = std::min(m_dwLength, m_dwCut);
  uint32_t fromDisk = pos < disk ? uint32_t(std::min<uint64_t>(stop, disk) - pos) : 0;
  if (fromDisk > 0 && !ReadBase(pos, out, fromDisk)) return 0;
  std::memset(out + fromDisk, 0, n - fromDisk);
  auto it = m_pending.upper_bound(pos);
  if (it != m_pending.begin()) --it;
  for (; it != m_pending.end() && it->first < stop; ++it) {
    const uint64_t a = std::max<uint64_t>(it->first, pos);
    const uint64_t b = std::min<uint64_t>(it->first + uint64_t(it->second.size()), stop);
    if (a < b) std::memcpy(out + (a - pos), it->second.data() + (a - it->first), size_t(b - a));
  }
  return 1;
}

int CEditJournal::ReadOld(uint32_t pos, uint8_t* out, uint32_t n) {
  // [from, to) of the n bytes, read from the file.
  auto fromFile = [&](uint32_t from, uint32_t to) {
    return from >= to || ReadBase(pos + from, out + from, to - from);
  };
  const uint64_t a = std::max<uint64_t>(pos, m_known.pos);
  const uint64_t b = std::min<uint64_t>(uint64_t(pos) + n, uint64_t(m_known.pos) + m_known.size);
  if (m_known.bytes == nullptr || a >= b) return fromFile(0, n);
  std::memcpy(out + (a - pos), m_known.bytes + (a - m_known.pos), size_t(b - a));
  return fromFile(0, uint32_t(a - pos)) && fromFile(uint32_t(b - pos), n);
}

// ---- committing ----

int CEditJournal::Commit() {
  // contract 5: only a refused object keeps a live record, and it commits nothing.
  assert(!m_bLive);
  const uint32_t cut = std::min(m_dwCut, m_dwLength);
  if (m_pending.empty() && m_dwNewLength == m_dwLength && cut == m_dwLength) return 1;
  // A file served as it was is only read (contract 4).
  if (!m_view.empty()) {
    errno = EBADF;
    return SetError(DERR_ARG);
  }

  // contract 2. What changes: the new bytes before the cut that differ from the file's,
  // and everything from the cut on. The record gets the old bytes of the
  // first and of the file past the cut; new bytes equal to the old ones are
  // neither recorded nor written.
  CUndoRecord record(m_dwLength);
  std::vector<Span> writes;
  std::unique_ptr<uint8_t[]> disk;
  uint32_t diskSize = 0;
  // How many of a range's bytes lie before the cut.
  auto beforeCut = [cut](uint32_t pos, size_t size) {
    return pos < cut ? uint32_t(std::min<uint64_t>(pos + uint64_t(size), cut) - pos) : 0;
  };
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    // The old bytes of ranges before the cut that lie within kReadGap of each
    // other come in one read, the bytes between them with them.
    const uint32_t first = it->first;
    uint32_t end = first + beforeCut(first, it->second.size());
    auto stop = std::next(it);
    if (end > first) {
      while (stop != m_pending.end() && stop->first < cut && stop->first - end <= kReadGap) {
        end = stop->first + beforeCut(stop->first, stop->second.size());
        ++stop;
      }
      if (end - first > diskSize) {
        disk.reset(new (std::nothrow) uint8_t[end - first]);
        if (!disk) return SetError(DERR_NOMEMORY);
        diskSize = end - first;
      }
      if (!ReadOld(first, disk.get(), end - first)) return 0;
    }
    for (; it != stop; ++it) {
      // Named copies, not a structured binding: the lambda below captures them.
      const uint32_t pos = it->first;
      const std::vector<uint8_t>& bytes = it->second;
      const uint32_t size = uint32_t(bytes.size());
      const uint32_t before = beforeCut(pos, size);
      const uint8_t* was = disk.get() + (pos - first);
      if (before > 0) {
        ForEachChange(bytes.data(), was, before, [&](uint32_t from, uint32_t to) {
          record.Add(pos + from, was + from, to - from);
          writes.push_back(Span{pos + from, bytes.data() + from, to - from});
        });
      }
      if (before < size) writes.push_back(Span{pos + before, bytes.data() + before, size - before});
    }
  }
  if (cut < m_dwLength) {
    CUndoRecord::Range tail{cut, {}};
    try {
      tail.old.resize(m_dwLength - cut);
    } catch (const std::bad_alloc&) {
      return SetError(DERR_NOMEMORY);
    }
    if (!ReadBase(cut, tail.old.data(), uint32_t(tail.old.size()))) return 0;
    record.Add(std::move(tail));
  }
  if (record.Ranges().empty() && writes.empty() && m_dwNewLength == m_dwLength) return 1;

  // contract 2: past the file's end and every byte the edit writes, whole and
  // flushed before the file changes.
  const uint32_t at = std::max(m_dwLength, m_dwNewLength);
  if (!record.WriteTo(m_file, at)) {
    // contract 5: the file was not touched; what reached it of the record lies
    // past its end and is cut off again (else it is a torn record, which
    // counts for nothing). The failure's errors stay.
    const uint32_t e = dGetLastError();
    const ErrnoKeeper why;
    m_file.Truncate(m_dwLength);
    dSetLastError(e);
    return 0;
  }
  // From here on the record can put the file back.
  m_bLive = true;
  // A record that cannot be cut off would undo the edit at the next open: the
  // edit is undone now and fails (contract 2).
  if (Apply(writes, cut) && m_file.Truncate(m_dwNewLength)) {
    m_bLive = false;
    return 1;
  }
  // contract 5: the old bytes go back at once; the record stays when they cannot.
  const uint32_t e = dGetLastError();
  const ErrnoKeeper why;
  if (record.PutBack(m_file)) {
    m_bLive = false;
  } else {
    m_bRefused = true;
  }
  dSetLastError(e);
  return 0;
}

int CEditJournal::Apply(const std::vector<Span>& writes, uint32_t cut) {
  // contracts 1 and 2: the file changes only once the outermost edit ended and
  // its record is whole and flushed, and below the record.
  assert(m_nDepth == 0 && m_bLive);
  static const uint8_t kZeros[4096] = {};
  // Bytes the edit cut off and grew again are zeros where it wrote nothing:
  // the file keeps its old bytes there until the record is cut off.
  const uint32_t zeroEnd = std::min(m_dwLength, m_dwNewLength);
  uint32_t zeroFrom = cut;
  auto zeros = [&](uint32_t to) {
    for (; zeroFrom < to; zeroFrom += std::min<uint32_t>(to - zeroFrom, sizeof kZeros))
      if (!WriteWholeAt(m_file, zeroFrom, kZeros, std::min<uint32_t>(to - zeroFrom, sizeof kZeros))) return false;
    return true;
  };
  for (const Span& w : writes) {
    assert(uint64_t(w.pos) + w.size <= m_dwNewLength);  // contract 1: a cut trimmed the writes past it
    if (!zeros(std::min(w.pos, zeroEnd))) return 0;
    zeroFrom = std::max(zeroFrom, w.pos + w.size);
    if (!WriteWholeAt(m_file, w.pos, w.bytes, w.size)) return 0;
  }
  if (!zeros(zeroEnd)) return 0;
  return m_file.Flush();
}

// ---- what a cut edit left ----

int CEditJournal::PutBackAll(CQiroFile& f) {
  CUndoRecord record;
  switch (CUndoRecord::Find(f, &record)) {
    case CUndoRecord::Found::kUnreadable:
      return 0;
    case CUndoRecord::Found::kWhole:
      if (!record.PutBack(f)) return 0;
      break;
    case CUndoRecord::Found::kNothing:
      break;
  }
  switch (COldJournal::Look(f, &record)) {
    case COldJournal::Found::kNone:
      return 1;
    case COldJournal::Found::kRefused:
      return 0;
    case COldJournal::Found::kSpent:
      // Holding nothing, it goes where this opener may remove it.
      COldJournal::Remove(f);
      return 1;
    case COldJournal::Found::kWhole:
      // Put back once: its name goes, durably, before the file may change again.
      return record.PutBack(f) && COldJournal::Remove(f) && f.FlushDirectory();
  }
  return 0;
}

int CEditJournal::LoadView() {
  m_view.clear();
  m_bOldInView = false;
  CUndoRecord record;
  switch (CUndoRecord::Find(m_file, &record)) {
    case CUndoRecord::Found::kUnreadable:
      return 0;
    case CUndoRecord::Found::kWhole:
      m_view.push_back(std::move(record));
      break;
    case CUndoRecord::Found::kNothing:
      break;
  }
  switch (COldJournal::Look(m_file, &record)) {
    case COldJournal::Found::kNone:
      break;
    case COldJournal::Found::kRefused:
      m_view.clear();
      return 0;
    case COldJournal::Found::kSpent:
      COldJournal::Remove(m_file);
      break;
    case COldJournal::Found::kWhole:
      m_view.push_back(std::move(record));
      m_bOldInView = true;
      break;
  }
  if (m_view.empty()) return 1;
  m_dwViewBase = m_file.GetLength();
  if (m_dwViewBase == kNoLength) {
    m_view.clear();
    return 0;
  }
  return 1;
}

int CEditJournal::Recover() {
  // contract 4: what cannot be read or put back may hold an edit; the file is not served.
  const int ok = m_file.GetOpenMode() & kAccessWrite ? PutBackAll(m_file) : RecoverForReader();
  if (!ok) {
    // errno keeps why.
    const ErrnoKeeper why;
    m_view.clear();
    m_file.Close();
    return SetError(DERR_ARG);
  }
  return 1;
}

int CEditJournal::RecoverForReader() {
  if (!LoadView()) return 0;
  if (m_view.empty()) return 1;
  // Put back through a handle that may write, where this process may have
  // one; a writer that holds the file keeps it. Whatever is found once the
  // file is open for reading again is served as it was before its edit.
  m_view.clear();
  m_file.Close();
  {
    CQiroFile w(m_file.GetManager(), m_file.GetNsioFlag());
    w.CopyUserPath(m_file);
    const LastErrorKeeper keep;
    if (w.Open(m_file.GetFileName(), kAccessReadWrite)) {
      PutBackAll(w);
      w.Close();
    }
  }
  return m_file.Open() && LoadView();
}

int CEditJournal::Review() {
  if (m_file.GetOpenMode() & kAccessWrite) return 1;
  if (LoadView()) return 1;
  const ErrnoKeeper why;
  m_file.Close();
  return SetError(DERR_ARG);
}

QIRO_ENGINE_NAMESPACE_END
