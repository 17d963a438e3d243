// The journal file beside a dictionary: its format (written, read and checked
// against its file), what it must be to be used (contract 2) and the putting
// back at open (contract 4). The edits it serves are in editjournal.cpp.
#include "dicfile/editjournal.h"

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

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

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

const char* BaseName(const unsigned char* name) {
  const char* s = reinterpret_cast<const char*>(name);
  const char* slash = std::strrchr(s, '/');
  return slash ? slash + 1 : s;
}

}  // namespace

bool CEditJournal::JournalName(const unsigned char* file, unsigned char* out) {
  return CQiroFileHandle::SideName(file, kSuffix, out);
}

// ---- the journal's file ----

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
