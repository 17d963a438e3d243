#include "dicfile/editjournal.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "byteorder.h"
#include "crc32.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "posixio.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

constexpr uint32_t kNoLength = 0xFFFFFFFFu;
constexpr char kSuffix[] = "-journal";

// Journal file, big-endian: magic, version, total size, checksum (CRC-32 of
// every other byte), the file's old length, its device and file number (two
// words each), its birth time (seconds in two words, nanoseconds; zeros when
// the file system keeps none), the count of ranges, the file's base name
// (16-bit length and bytes), then each range: position, size, old bytes.
constexpr uint8_t kMagic[8] = {'Q', 'J', 'O', 'U', 'R', 'N', 'A', 'L'};
constexpr uint32_t kVersion = 2;
constexpr uint32_t kFixedSize = 58;
// The first version, still put back when a crash of an earlier release left
// one: no birth time (so the count sits at 40 and the name's length at 44).
constexpr uint32_t kVersion1 = 1;
constexpr uint32_t kFixedSize1 = 46;
constexpr uint32_t kChecksumAt = 16;
// A journal larger than this is not one of ours.
constexpr uint32_t kMaxJournal = 0x40000000u;

// The journal's checksum: the CRC-32 of every byte but its own four (contract 3).
uint32_t Checksum(const uint8_t* j, size_t size) {
  const uint32_t c = Crc32(0, j, kChecksumAt);
  return Crc32(c, j + kChecksumAt + 4, size - kChecksumAt - 4);
}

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

const char* BaseName(const unsigned char* name) {
  const char* s = reinterpret_cast<const char*>(name);
  const char* slash = std::strrchr(s, '/');
  return slash ? slash + 1 : s;
}

// Writes n bytes at pos in one positioned write; a full volume is reported as such.
int WriteWhole(CQiroFile& f, uint32_t pos, const void* p, uint32_t n) {
  errno = 0;
  if (f.WriteAt(pos, p, n)) return 1;
  if (errno == ENOSPC) dSetLastError(DERR_DISKFULL);
  return 0;
}

}  // namespace

bool CEditJournal::JournalName(const unsigned char* file, unsigned char* out) {
  return CQiroFileHandle::SideName(file, kSuffix, out);
}

// ---- the file's bytes ----

int CEditJournal::ReadAt(uint32_t offset, void* buf, uint32_t n) {
  // contract 1: within an edit, reads see its own writes.
  if (m_nDepth > 0) return ReadPending(offset, static_cast<uint8_t*>(buf), n);
  return m_file.ReadAt(offset, buf, n);
}

uint32_t CEditJournal::GetLength() { return m_nDepth > 0 ? m_dwNewLength : m_file.GetLength(); }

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
  return WriteWhole(m_file, offset, buf, n);
}

int CEditJournal::SetLength(uint32_t length) {
  if (m_onChange && !m_onChange(length, 0, true)) return 0;
  if (m_bRefused) return SetError(DERR_ARG);  // contract 5
  if (m_nDepth > 0) {  // contract 1
    Cut(length);
    return 1;
  }
  return m_file.SetLength(length);
}

int CEditJournal::Flush() { return m_file.Flush(); }

// ---- edits ----

void CEditJournal::Begin() {
  if (m_nDepth++ > 0) return;
  Clear();
  m_dwLength = m_file.GetLength();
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
  // contracts 2 and 5: a kept edit leaves its journal void; a journal that can
  // still put the file back stays only with the object refused.
  assert(!m_bLive || (!kept && m_bRefused));
  Clear();
  return kept;
}

void CEditJournal::Reset() {
  CloseJournal();
  // A journal left live is the next open's to put back (contract 4).
  m_bLive = false;
  m_bIdKnown = false;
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
  if (fromDisk > 0 && !m_file.ReadAt(pos, out, fromDisk)) return 0;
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
    return from >= to || m_file.ReadAt(pos + from, out + from, to - from);
  };
  const uint64_t a = std::max<uint64_t>(pos, m_known.pos);
  const uint64_t b = std::min<uint64_t>(uint64_t(pos) + n, uint64_t(m_known.pos) + m_known.size);
  if (m_known.bytes == nullptr || a >= b) return fromFile(0, n);
  std::memcpy(out + (a - pos), m_known.bytes + (a - m_known.pos), size_t(b - a));
  return fromFile(0, uint32_t(a - pos)) && fromFile(uint32_t(b - pos), n);
}

// ---- committing ----

int CEditJournal::Commit() {
  // contract 5: only a refused object keeps a live journal, and it commits nothing.
  assert(!m_bLive);
  const uint32_t cut = std::min(m_dwCut, m_dwLength);
  if (m_pending.empty() && m_dwNewLength == m_dwLength && cut == m_dwLength) return 1;
  unsigned char name[kFilePathSize];
  if (!JournalName(m_file.GetFileName(), name)) return SetError(DERR_ARG);

  // contract 2. What changes: the new bytes before the cut that differ from the file's,
  // and everything from the cut on. The journal gets the old bytes of the
  // first and of the file past the cut; new bytes equal to the old ones are
  // neither journaled nor written.
  std::vector<Entry> old;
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
          old.push_back(Entry{pos + from, std::vector<uint8_t>(was + from, was + to)});
          writes.push_back(Span{pos + from, bytes.data() + from, to - from});
        });
      }
      if (before < size) writes.push_back(Span{pos + before, bytes.data() + before, size - before});
    }
  }
  if (cut < m_dwLength) {
    Entry e{cut, std::vector<uint8_t>(m_dwLength - cut)};
    if (!m_file.ReadAt(cut, e.old.data(), uint32_t(e.old.size()))) return 0;
    old.push_back(std::move(e));
  }
  if (old.empty() && writes.empty() && m_dwNewLength == m_dwLength) return 1;

  if (!WriteJournal(old)) {
    // contract 5. Whatever reached it, the file was not touched: the journal is left to
    // the next edit, or removed when it cannot be had. The failure's errors stay.
    const uint32_t e = dGetLastError();
    const ErrnoKeeper why;
    Discard(name);
    dSetLastError(e);
    return 0;
  }
  // From here on the journal can put the file back.
  // A journal that cannot be voided would undo the edit at the next open: the
  // edit is undone now and fails (contract 2).
  if (Apply(writes) && Void()) {
    if (!m_bStays) Remove(name);
    return 1;
  }
  // contract 5: the old bytes go back at once; the journal stays when they cannot.
  const uint32_t e = dGetLastError();
  const ErrnoKeeper why;
  if (Restore(m_file, old, m_dwLength)) {
    // Left behind, the journal would only write back the same bytes again.
    Discard(name);
    m_bLive = false;
  } else {
    m_bRefused = true;
  }
  dSetLastError(e);
  return 0;
}

namespace {

// Whether nothing is under f's name. A failure that says nothing of the name
// (no error, or one of a missing name) counts as nothing there; any other
// leaves the name's file unknown.
bool Missing(CQiroFileHandle& f) {
  uint64_t dev = 0;
  uint64_t ino = 0;
  errno = 0;
  if (f.GetFileId(&dev, &ino)) return false;
  return errno == 0 || errno == ENOENT || errno == ENOTDIR;
}

// What a journal beside a file is to the writer at hand (contract 2).
enum class Fit {
  kStays,     // the file's owner's, granting what the file grants: it stays between edits
  kThisEdit,  // this writer's own: used, and removed once the edit voided it
  kOther,     // another's, or a file with another name too: never written, only replaced
};

// The one rule of what a journal must be (contract 2): brings the open
// journal j into line with the open file f as far as this process may, and
// says what it then is. 0 when a call fails (errno says why).
int Shape(CQiroFileHandle& j, const CQiroFileHandle& f, Fit* fit) {
  tagFILEACCESS want{};
  tagFILEACCESS have{};
  if (!f.GetAccess(&want) || !j.GetAccess(&have)) return 0;
  if (!want.owners || !have.owners) {
    // The desktop's files know no owners: the journal is left as it is.
    *fit = Fit::kStays;
    return 1;
  }
  if (!have.plain || have.links != 1) {
    errno = EMLINK;
    *fit = Fit::kOther;
    return 1;
  }
  // The file's owner and group, where this process may give them; one that
  // may not give files away may still give the file's group when in it.
  uint32_t uid = have.uid;
  uint32_t gid = have.gid;
  if (uid != want.uid || gid != want.gid) {
    errno = 0;
    if (j.SetOwner(uid != want.uid ? want.uid : kKeepId, gid != want.gid ? want.gid : kKeepId)) {
      uid = want.uid;
      gid = want.gid;
    } else if (errno != EPERM) {
      return 0;
    } else if (uid != want.uid && gid != want.gid) {
      errno = 0;
      if (j.SetOwner(kKeepId, want.gid)) {
        gid = want.gid;
      } else if (errno != EPERM) {
        return 0;
      }
    }
  }
  // The file's permission bits, the group's only where the group is the
  // file's and no access list grants more than the bits tell.
  const bool lists = want.accessList || have.accessList;
  uint32_t mode = want.mode & 0777;
  if (gid != want.gid || lists) mode &= ~0070u;
  // One that is not the file owner's is used only by the writer who may set
  // its bits: his own.
  if (have.mode != mode || uid != want.uid) {
    errno = 0;
    if (!j.SetMode(mode)) {
      if (errno != EPERM) return 0;
      *fit = Fit::kOther;
      return 1;
    }
  }
  *fit = uid == want.uid && gid == want.gid && !lists ? Fit::kStays : Fit::kThisEdit;
  return 1;
}

}  // namespace

CQiroFile* CEditJournal::Journal() {
  unsigned char name[kFilePathSize];
  if (!JournalName(m_file.GetFileName(), name)) {
    SetError(DERR_ARG);
    return nullptr;
  }
  const uint32_t e = dGetLastError();
  Fit fit = Fit::kOther;
  bool replace = false;
  if (m_journal && m_journal->IsOpen()) {
    // Shaped again at each edit: the file may have been shared or given since.
    if (!Shape(*m_journal, m_file, &fit)) return nullptr;
    if (fit == Fit::kOther) {
      CloseJournal();
      replace = true;
    }
  } else {
    auto f = std::make_unique<CQiroFile>(m_file.GetManager(), m_file.GetNsioFlag());
    f->CopyUserPath(m_file);
    if (!f->SetSideName(m_file.GetFileName(), kSuffix)) return nullptr;
    if (f->SetOpenMode(kAccessReadWrite) && f->Open()) {
      if (!Shape(*f, m_file, &fit)) return nullptr;
      if (fit != Fit::kOther) m_journal = std::move(f);
      replace = fit == Fit::kOther;
    } else if (!Missing(*f)) {
      // There, and not to be had for writing: replaced only when it holds
      // nothing (it was put back or passed over when the file was opened).
      std::vector<Entry> old;
      uint32_t length = 0;
      if (Load(m_file, &old, &length) != Found::kNothing) {
        SetError(DERR_ARG);
        return nullptr;
      }
      replace = true;
    }
  }
  if (m_journal) {
    m_bStays = fit == Fit::kStays;
    dSetLastError(e);
    return m_journal.get();
  }
  // Replacing removes the name alone: the file under any other name stays as
  // it was, and a link or directory there fails the edit.
  errno = 0;
  if (replace && !m_file.RemoveFile(name) && errno != ENOENT) return nullptr;
  return MakeJournal(name);
}

CQiroFile* CEditJournal::MakeJournal(const unsigned char* name) {
  auto f = std::make_unique<CQiroFile>(m_file.GetManager(), m_file.GetNsioFlag());
  f->CopyUserPath(m_file);
  // Only a file made now, where nothing of the name was (not even a link).
  if (!f->SetSideName(m_file.GetFileName(), kSuffix) || !f->CreateNew()) {
    SetError(DERR_ARG);
    return nullptr;
  }
  // It must have its shape, and its name be there, before the file changes;
  // when that cannot be, it is removed and the file left untouched (contract 2).
  Fit fit = Fit::kOther;
  if (!Shape(*f, m_file, &fit) || fit == Fit::kOther || !m_file.FlushDirectory()) {
    const ErrnoKeeper why;
    f->Close();
    m_file.RemoveFile(name);
    SetError(DERR_ARG);
    return nullptr;
  }
  m_bStays = fit == Fit::kStays;
  m_journal = std::move(f);
  return m_journal.get();
}

int CEditJournal::Void() {
  // The size field goes to 0; the checksum covers it, so any part of the
  // write that lands makes the journal count for nothing (contracts 2 and 3).
  // It is not flushed (contract 7).
  static const uint8_t kVoid[4] = {0, 0, 0, 0};
  if (!m_journal || !m_journal->IsOpen() || !WriteWhole(*m_journal, 12, kVoid, 4)) return 0;
  m_bLive = false;
  return 1;
}

void CEditJournal::Discard(const unsigned char* name) {
  // None was had: nothing of this edit's is under the name.
  if (!m_journal || !m_journal->IsOpen()) return;
  if (Void() && m_bStays) return;
  Remove(name);
}

void CEditJournal::Remove(const unsigned char* name) {
  const uint32_t e = dGetLastError();
  const ErrnoKeeper why;
  CloseJournal();
  m_file.RemoveFile(name);
  dSetLastError(e);
}

void CEditJournal::CloseJournal() {
  if (m_journal) m_journal->Close();
  m_journal.reset();
  m_bStays = true;
}

int CEditJournal::WriteJournal(const std::vector<Entry>& old) {
  if (!m_bIdKnown) {
    if (!m_file.GetFileId(&m_dev, &m_ino)) return 0;
    m_file.GetBirth(&m_birthSec, &m_birthNsec);
    m_bIdKnown = true;
  }
  const char* base = BaseName(m_file.GetFileName());
  const uint32_t nameLen = uint32_t(std::strlen(base));
  uint64_t size = kFixedSize + nameLen;
  for (const Entry& e : old) size += 8 + e.old.size();
  if (size > kMaxJournal) return SetError(DERR_DISKFULL);

  // contract 3: the header names the file; every byte is written below.
  std::unique_ptr<uint8_t[]> j(new (std::nothrow) uint8_t[size_t(size)]);
  if (!j) return SetError(DERR_NOMEMORY);
  uint8_t* p = j.get();
  std::memcpy(p, kMagic, 8);
  PutBE32(p + 8, kVersion);
  PutBE32(p + 12, uint32_t(size));
  PutBE32(p + 20, m_dwLength);
  PutBE32(p + 24, uint32_t(m_dev >> 32));
  PutBE32(p + 28, uint32_t(m_dev));
  PutBE32(p + 32, uint32_t(m_ino >> 32));
  PutBE32(p + 36, uint32_t(m_ino));
  PutBE32(p + 40, uint32_t(uint64_t(m_birthSec) >> 32));
  PutBE32(p + 44, uint32_t(uint64_t(m_birthSec)));
  PutBE32(p + 48, m_birthNsec);
  PutBE32(p + 52, uint32_t(old.size()));
  PutBE16(p + 56, nameLen);
  std::memcpy(p + kFixedSize, base, nameLen);
  p += kFixedSize + nameLen;
  for (const Entry& e : old) {
    PutBE32(p, e.pos);
    PutBE32(p + 4, uint32_t(e.old.size()));
    std::memcpy(p + 8, e.old.data(), e.old.size());
    p += 8 + e.old.size();
  }
  assert(p == j.get() + size);  // contract 3: whole, to its last byte
  PutBE32(j.get() + kChecksumAt, Checksum(j.get(), size_t(size)));

  // contract 2: written whole and flushed before the file changes.
  CQiroFile* f = Journal();
  if (f == nullptr || !WriteWhole(*f, 0, j.get(), uint32_t(size)) || !f->Flush()) return 0;
  m_bLive = true;
  return 1;
}

int CEditJournal::Apply(const std::vector<Span>& writes) {
  // contracts 1 and 2: the file changes only once the outermost edit ended and
  // its journal is whole and flushed.
  assert(m_nDepth == 0 && m_bLive);
  const uint32_t cut = std::min(m_dwCut, m_dwLength);
  uint32_t length = m_dwLength;
  if (cut < m_dwLength) {
    if (!m_file.SetLength(cut)) return 0;
    length = cut;
  }
  for (const Span& w : writes) {
    assert(uint64_t(w.pos) + w.size <= m_dwNewLength);  // contract 1: a cut trimmed the writes past it
    if (!WriteWhole(m_file, w.pos, w.bytes, w.size)) return 0;
    length = std::max(length, w.pos + w.size);
  }
  if (length != m_dwNewLength && !m_file.SetLength(m_dwNewLength)) return 0;
  return m_file.Flush();
}

bool CEditJournal::Restore(CQiroFile& f, const std::vector<Entry>& old, uint32_t length) {
  bool ok = true;
  int why = 0;  // errno of the first call that failed
  // Every range is tried: each one put back brings the file nearer to its old bytes.
  for (const Entry& e : old) {
    if (!e.old.empty() && !WriteWhole(f, e.pos, e.old.data(), uint32_t(e.old.size())) && ok) {
      why = errno;
      ok = false;
    }
  }
  const uint32_t now = f.GetLength();
  if (ok && (now == kNoLength || (now != length && !f.SetLength(length)))) return false;
  if (!ok) {
    errno = why;
    return false;
  }
  return f.Flush();
}

// ---- recovery at open ----

namespace {

// Whether f's name holds an empty file, told by its status alone.
bool Empty(CQiroFileHandle& f) {
  if (!f.GetFileInfo(nullptr)) return false;
  const tagFILEINFO& info = f.GetCachedFileInfo();
  return !(info.attributes & FILEINFO_ATTR_DIRECTORY) && info.sizeHigh == 0 && info.sizeLow == 0;
}

// The reader's rounds of putting back: each one lets the file go for a handle
// that may write and takes it again, so that another process may edit it and
// die meanwhile.
constexpr int kReaderRounds = 3;

}  // namespace

CEditJournal::Found CEditJournal::Load(CQiroFile& f, std::vector<Entry>* old, uint32_t* length) {
  const uint32_t e = dGetLastError();
  std::vector<uint8_t> j;
  // The bytes of the journal that count into j; false when a journal is
  // there and cannot be read, which may hold an edit to put back (contract 4).
  const bool read = [&] {
    CQiroFile jf(f.GetManager(), f.GetNsioFlag());
    jf.CopyUserPath(f);
    if (!jf.SetSideName(f.GetFileName(), kSuffix)) return true;
    // No journal, the usual case, or an empty one, which holds nothing even
    // where it cannot be read; else errno keeps why it cannot be opened.
    if (!jf.SetOpenMode(kAccessRead) || !jf.Open()) {
      const int why = errno;
      if (Missing(jf) || Empty(jf)) return true;
      errno = why;
      return false;
    }
    // The journal stays between edits: its header says how much of it counts
    // (nothing once voided); bytes past that are an earlier edit's (contract 4).
    const uint32_t have = jf.GetLength();
    if (have == kNoLength) return false;
    if (have < kFixedSize1) return true;
    uint8_t head[kFixedSize1];
    if (!jf.ReadAt(0, head, kFixedSize1)) return false;
    const uint32_t size = GetBE32(head + 12);
    if (size < kFixedSize1 || size > have || size > kMaxJournal) return true;
    j.resize(size);
    std::memcpy(j.data(), head, kFixedSize1);
    return size == kFixedSize1 || jf.ReadAt(kFixedSize1, j.data() + kFixedSize1, size - kFixedSize1);
  }();
  const Found found = read ? Check(f, j, old, length) : Found::kUnreadable;
  dSetLastError(e);
  return found;
}

CEditJournal::Found CEditJournal::Check(CQiroFile& f, const std::vector<uint8_t>& j, std::vector<Entry>* old,
                                        uint32_t* length) {
  // Only a whole journal of this very file counts (contract 3).
  const uint8_t* p = j.data();
  if (j.size() < kFixedSize1 || std::memcmp(p, kMagic, 8) != 0 || GetBE32(p + 12) != j.size() ||
      GetBE32(p + kChecksumAt) != Checksum(p, j.size()))
    return Found::kNothing;
  const uint32_t version = GetBE32(p + 8);
  const bool v1 = version == kVersion1;
  const uint32_t fixed = v1 ? kFixedSize1 : kFixedSize;
  if ((version != kVersion && !v1) || j.size() < fixed) return Found::kNothing;
  *length = GetBE32(p + 20);
  const uint64_t ino = uint64_t(GetBE32(p + 32)) << 32 | GetBE32(p + 36);
  const int64_t birthSec = v1 ? 0 : int64_t(uint64_t(GetBE32(p + 40)) << 32 | GetBE32(p + 44));
  const uint32_t birthNsec = v1 ? 0 : GetBE32(p + 48);
  const uint32_t count = GetBE32(p + fixed - 6);
  const uint32_t nameLen = GetBE16(p + fixed - 2);
  const char* base = BaseName(f.GetFileName());
  if (fixed + uint64_t(nameLen) > j.size() || nameLen != std::strlen(base) ||
      std::memcmp(p + fixed, base, nameLen) != 0)
    return Found::kNothing;
  // The name's file is asked for, and where the open file can tell, it is the
  // one open here. The journal names it by file number and birth time, not by
  // the device number it recorded: that number is the mount's, which a remount
  // may change (a network or loop device, a subvolume), and the journal lies
  // beside the file. A file put under the name later may have been given the
  // same file number: its birth time tells it apart (a first-version journal
  // has none to compare). A journal whose file cannot be told is not one to
  // pass over.
  uint64_t myDev = 0;
  uint64_t myIno = 0;
  if (!f.GetFileId(&myDev, &myIno)) return Found::kUnreadable;
  tagFILESTAMP open{};
  const bool stamped = f.GetStamp(&open) != 0;
  if (myIno != ino || (stamped && (open.dev != myDev || open.ino != myIno))) return Found::kNothing;
  int64_t myBirthSec = 0;
  uint32_t myBirthNsec = 0;
  const bool born = f.GetBirth(&myBirthSec, &myBirthNsec) != 0;
  if (!born && (birthSec != 0 || birthNsec != 0)) return Found::kUnreadable;
  if (!v1 && (myBirthSec != birthSec || myBirthNsec != birthNsec)) return Found::kNothing;
  old->clear();
  size_t at = fixed + nameLen;
  for (uint32_t i = 0; i < count; ++i) {
    if (j.size() - at < 8) return Found::kNothing;
    const uint32_t pos = GetBE32(p + at);
    const uint32_t n = GetBE32(p + at + 4);
    at += 8;
    if (j.size() - at < n || uint64_t(pos) + n > *length) return Found::kNothing;
    old->push_back(Entry{pos, std::vector<uint8_t>(p + at, p + at + n)});
    at += n;
  }
  return at == j.size() ? Found::kWhole : Found::kNothing;
}

int CEditJournal::Recover() {
  unsigned char name[kFilePathSize];
  if (!JournalName(m_file.GetFileName(), name)) return 1;
  std::vector<Entry> old;
  uint32_t length = 0;
  // contract 4: a journal that cannot be read may hold an edit; the file is not served.
  int ok = 0;
  switch (Load(m_file, &old, &length)) {
    case Found::kNothing:
      return 1;
    case Found::kUnreadable:
      break;
    case Found::kWhole:
      // Put back through a handle that may write.
      ok = m_file.GetOpenMode() & kAccessWrite ? Restore(m_file, old, length) && m_file.RemoveFile(name)
                                                : RecoverForReader(name);
      break;
  }
  if (!ok) {
    // errno keeps why the journal could not be read or put back.
    const ErrnoKeeper why;
    m_file.Close();
    return SetError(DERR_ARG);
  }
  return 1;
}

int CEditJournal::RecoverForReader(const unsigned char* name) {
  std::vector<Entry> old;
  uint32_t length = 0;
  for (int round = 0; round < kReaderRounds; ++round) {
    m_file.Close();
    CQiroFile w(m_file.GetManager(), m_file.GetNsioFlag());
    w.CopyUserPath(m_file);
    // A writer that still holds the file keeps it: nothing is served meanwhile (contract 4).
    if (!w.Open(m_file.GetFileName(), kAccessReadWrite)) return 0;
    // While the file was let go, another process may have put the journal
    // back and edited the file, or put a new file under the name: what is
    // written is decided again under this handle, and the journal goes
    // while the file is still held, before another edit can make one anew.
    const Found found = Load(w, &old, &length);
    int ok = found == Found::kNothing ||
             (found == Found::kWhole && Restore(w, old, length) && w.RemoveFile(name));
    ok = w.Close() && ok;
    if (!ok || !m_file.Open()) return 0;
    // Between that close and this open another process may have edited the
    // file and died in the edit: the file held now is served only when no
    // whole journal names it; else it is put back again.
    switch (Load(m_file, &old, &length)) {
      case Found::kNothing:
        return 1;
      case Found::kUnreadable:
        return 0;
      case Found::kWhole:
        break;
    }
  }
  return 0;
}

QIRO_ENGINE_NAMESPACE_END
