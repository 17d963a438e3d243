// An earlier release's journal beside a dictionary: found, told to be that
// release's own, read and checked against its dictionary, and removed.
#include "dicfile/oldjournal.h"

#include <cerrno>
#include <cstring>

#include "byteorder.h"
#include "crc32.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "posixio.h"
#include "storage/qirofile.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

constexpr char kSuffix[] = "-journal";

// Journal file, big-endian: magic, version, total size, checksum (CRC-32 of
// every other byte), the file's old length, its device and file number (two
// words each), its birth time (seconds in two words, nanoseconds; zeros when
// the file system keeps none), the count of ranges, the file's base name
// (16-bit length and bytes), then each range: position, size, old bytes.
// The first version has no birth time (the count sits at 40, the name's
// length at 44).
constexpr uint8_t kMagic[8] = {'Q', 'J', 'O', 'U', 'R', 'N', 'A', 'L'};
constexpr uint32_t kVersion2 = 2;
constexpr uint32_t kFixedSize2 = 58;
constexpr uint32_t kVersion1 = 1;
constexpr uint32_t kFixedSize1 = 46;
constexpr uint32_t kSizeAt = 12;
constexpr uint32_t kChecksumAt = 16;
// A journal larger than this was none of that release's.
constexpr uint32_t kMaxJournal = 0x40000000u;

uint32_t Checksum(const uint8_t* j, size_t size) {
  const uint32_t c = Crc32(0, j, kChecksumAt);
  return Crc32(c, j + kChecksumAt + 4, size - kChecksumAt - 4);
}

const char* BaseName(const unsigned char* name) {
  const char* s = reinterpret_cast<const char*>(name);
  const char* slash = std::strrchr(s, '/');
  return slash ? slash + 1 : s;
}

// Whether a file of this status is one the earlier release could have left
// beside a dictionary, its owner the dictionary's (`owner`) or root: a plain
// file with one name that no one but its owner may write (the group bits are
// an access list's mask where it has one, which bounds what the list grants).
// The desktop's files know no owners: the user's own space.
bool ThatReleases(const tagFILEACCESS& j, bool owner) {
  if (!j.owners) return true;
  return j.plain && j.links == 1 && (owner || j.uid == 0) && (j.mode & 022) == 0;
}

// What is at the journal's name beside a file.
enum class Beside {
  kNothing,     // no file, or no plain file of that very name
  kOpen,        // opened for reading, its status had
  kUnreadable,  // there, not to be read (errno says why); its name's status had
  kUntold,      // what is there cannot be told (errno says why)
};

// Opens jf, the file at the journal's name beside near, for reading, with its
// status (or, where it cannot be read, its name's) in *have.
Beside OpenBeside(const CQiroFileHandle& near, CQiroFile& jf, tagFILEACCESS* have) {
  jf.CopyUserPath(near);
  if (!jf.SetSideName(near.GetFileName(), kSuffix)) return Beside::kNothing;
  errno = 0;
  if (jf.SetOpenMode(kAccessRead) && jf.Open()) return jf.GetAccess(have) ? Beside::kOpen : Beside::kUntold;
  const int why = errno;
  if (why == 0 || why == ENOENT || why == ENOTDIR || why == ELOOP || why == EISDIR || why == ENXIO)
    return Beside::kNothing;
  const bool there = jf.GetNameAccess(have);
  if (!there && (errno == ENOENT || errno == ENOTDIR)) return Beside::kNothing;
  errno = why;
  return there ? Beside::kUnreadable : Beside::kUntold;
}

// Checks j, the bytes of a journal that count, against f: kWhole with its
// length and ranges, kSpent for one that holds nothing for f, kRefused when
// f cannot be told.
COldJournal::Found Check(CQiroFile& f, const std::vector<uint8_t>& j, CUndoRecord* out) {
  using Found = COldJournal::Found;
  const uint8_t* p = j.data();
  if (j.size() < kFixedSize1 || GetBE32(p + kSizeAt) != j.size() || GetBE32(p + kChecksumAt) != Checksum(p, j.size()))
    return Found::kSpent;
  const uint32_t version = GetBE32(p + 8);
  const bool v1 = version == kVersion1;
  const uint32_t fixed = v1 ? kFixedSize1 : kFixedSize2;
  if ((version != kVersion2 && !v1) || j.size() < fixed) return Found::kSpent;
  const uint32_t length = GetBE32(p + 20);
  const uint64_t ino = uint64_t(GetBE32(p + 32)) << 32 | GetBE32(p + 36);
  const int64_t birthSec = v1 ? 0 : int64_t(uint64_t(GetBE32(p + 40)) << 32 | GetBE32(p + 44));
  const uint32_t birthNsec = v1 ? 0 : GetBE32(p + 48);
  const uint32_t count = GetBE32(p + fixed - 6);
  const uint32_t nameLen = GetBE16(p + fixed - 2);
  const char* base = BaseName(f.GetFileName());
  if (fixed + uint64_t(nameLen) > j.size() || nameLen != std::strlen(base) ||
      std::memcmp(p + fixed, base, nameLen) != 0)
    return Found::kSpent;
  // The journal names its file by file number and birth time, not by the
  // device number it recorded (a remount may change that): the name's file,
  // and where the open file can tell, the one open here. A later file given
  // the same number has another birth time (a first-version journal has none
  // to compare).
  uint64_t myDev = 0;
  uint64_t myIno = 0;
  if (!f.GetFileId(&myDev, &myIno)) return Found::kRefused;
  tagFILESTAMP open{};
  const bool stamped = f.GetStamp(&open) != 0;
  if (myIno != ino || (stamped && (open.dev != myDev || open.ino != myIno))) return Found::kSpent;
  int64_t myBirthSec = 0;
  uint32_t myBirthNsec = 0;
  const bool born = f.GetBirth(&myBirthSec, &myBirthNsec) != 0;
  if (!born && (birthSec != 0 || birthNsec != 0)) return Found::kRefused;
  if (!v1 && (myBirthSec != birthSec || myBirthNsec != birthNsec)) return Found::kSpent;
  CUndoRecord rec(length);
  size_t at = fixed + nameLen;
  for (uint32_t i = 0; i < count; ++i) {
    if (j.size() - at < 8) return Found::kSpent;
    const uint32_t pos = GetBE32(p + at);
    const uint32_t n = GetBE32(p + at + 4);
    at += 8;
    if (j.size() - at < n || uint64_t(pos) + n > length) return Found::kSpent;
    rec.Add(pos, p + at, n);
    at += n;
  }
  if (at != j.size()) return Found::kSpent;
  *out = std::move(rec);
  return Found::kWhole;
}

}  // namespace

bool COldJournal::Name(const unsigned char* file, unsigned char* out) {
  return CQiroFileHandle::SideName(file, kSuffix, out);
}

COldJournal::Found COldJournal::Look(CQiroFile& f, CUndoRecord* out) {
  const LastErrorKeeper keep;
  CQiroFile jf(f.GetManager(), f.GetNsioFlag());
  tagFILEACCESS have{};
  const Beside beside = OpenBeside(f, jf, &have);
  if (beside == Beside::kNothing) return Found::kNone;
  if (beside == Beside::kUntold) return Found::kRefused;
  const int why = errno;
  tagFILEACCESS dic{};
  if (!f.GetAccess(&dic)) return Found::kRefused;
  if (!ThatReleases(have, !dic.owners || have.uid == dic.uid)) return Found::kNone;
  if (beside == Beside::kUnreadable) {
    // Not empty, it may hold an edit: errno keeps why it cannot be read.
    if (have.owners && have.size == 0) return Found::kSpent;
    errno = why;
    return Found::kRefused;
  }
  // Its header says how much of it counts (nothing once voided); bytes past
  // that belong to an earlier, longer edit.
  const uint32_t size = jf.GetLength();
  if (size == 0xFFFFFFFFu) return Found::kRefused;
  if (size == 0) return Found::kSpent;
  uint8_t head[kFixedSize1];
  if (size < sizeof kMagic) return Found::kNone;
  if (!jf.ReadAt(0, head, size < kFixedSize1 ? size : kFixedSize1)) return Found::kRefused;
  // Only a file of that release's format is one; any other is left as it is.
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0) return Found::kNone;
  if (size < kFixedSize1) return Found::kSpent;
  const uint32_t counts = GetBE32(head + kSizeAt);
  if (counts < kFixedSize1 || counts > size || counts > kMaxJournal) return Found::kSpent;
  std::vector<uint8_t> j(counts);
  std::memcpy(j.data(), head, kFixedSize1);
  if (counts > kFixedSize1 && !jf.ReadAt(kFixedSize1, j.data() + kFixedSize1, counts - kFixedSize1))
    return Found::kRefused;
  return Check(f, j, out);
}

int COldJournal::Forget(CQiroFileHandle& name) {
  const LastErrorKeeper keep;
  CQiroFile jf(name.GetManager(), name.GetNsioFlag());
  tagFILEACCESS have{};
  const Beside beside = OpenBeside(name, jf, &have);
  if (beside == Beside::kNothing) return 1;
  if (beside == Beside::kUntold) return 0;
  if (!ThatReleases(have, have.mine)) return 1;
  if (beside == Beside::kOpen) {
    // Only a file of that release's format (or an empty one) is one; a call
    // that fails leaves that untold, and the new file waits. (One that
    // cannot be read could not be told from one: it goes.)
    uint8_t head[sizeof kMagic];
    const uint32_t size = jf.GetLength();
    if (size == 0xFFFFFFFFu || (size >= sizeof kMagic && !jf.ReadAt(0, head, sizeof head))) return 0;
    if (size != 0 && (size < sizeof kMagic || std::memcmp(head, kMagic, sizeof kMagic) != 0)) return 1;
    const ErrnoKeeper why;
    jf.Close();
  }
  return Remove(name) && name.FlushDirectory();
}

int COldJournal::Remove(CQiroFileHandle& f) {
  unsigned char name[kFilePathSize];
  if (!Name(f.GetFileName(), name)) return 1;
  const LastErrorKeeper keep;
  errno = 0;
  return f.RemoveFile(name) || errno == ENOENT ? 1 : 0;
}

QIRO_ENGINE_NAMESPACE_END
