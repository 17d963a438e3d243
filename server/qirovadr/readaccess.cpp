/*
 * Reads the raw parts of a dictionary and hands them out in this generation's layout. The
 * manager-level functions resolve the handle through Route, then pass the call to the file-level
 * function of the same name, to the set, or to the older dictionary, whose header and records are
 * rebuilt with CDicHeader and CDicRecord. Header and cancel reads borrow a closed file through
 * ReadScope and leave an open one open. The category walk keeps its state in the manager, so its
 * steps depend on the previous call made there.
 */
#include "readaccess.h"

#include <cstring>
#include <memory>
#include <new>

#include "dicfile/dicvariants.h"
#include "dicfile/userdic.h"
#include "manager/dicmng.h"
#include "port/dicerr.h"
#include "records/dicrecord.h"
#include "storage/cmnheader.h"
#include "storage/dicbytes.h"
#include "storage/dicheader.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace readaccess {
namespace {

constexpr uint32_t kCancelArea = 1024;     // largest cancel area; an empty one reads as zeros
constexpr uint32_t kFirstCancelTable = 3;  // tables 3, 4 and 5 hold the cancel areas
constexpr uint32_t kCancelTables = 3;
constexpr uint32_t kFileVersion = 10;      // version byte of the files DicOpen accepts
constexpr uint32_t kCatBuffer = 4096;

// Opens the file for reading when it is closed, and closes it again after.
class ReadScope {
 public:
  explicit ReadScope(CDicFile& f) : m_f(f) {}
  // Close and SetOpenMode may touch the last error, so it is saved and put back: the caller then
  // sees why the read inside the scope failed.
  ~ReadScope() {
    if (!m_bOpened) return;
    const uint32_t e = dGetLastError();
    m_f.Close();
    m_f.SetOpenMode(m_dwMode);
    dSetLastError(e);
  }
  int Open() {
    // A file that was already open leaves m_bOpened false, so the destructor neither closes it nor
    // changes its mode.
    if (m_f.IsOpen()) return 1;
    m_dwMode = m_f.GetOpenMode();
    if (!m_f.SetOpenMode(kAccessRead) || !m_f.Open()) return 0;
    m_bOpened = true;
    return 1;
  }
  bool Opened() const { return m_bOpened; }

 private:
  CDicFile& m_f;
  uint32_t m_dwMode = 0;
  bool m_bOpened = false;
};

// The common header checked and the dictionary header read from the file.
int ReadHeaders(CDicFile& f, CDicHeader& h) {
  CCmnHeader c;
  if (!c.Read(f.Bytes(), kCmnHeaderOffset, kCmnHeaderSize)) return 0;
  // Signature and type are tested before the version, so a foreign file answers DERR_NOTDIC even
  // when its version byte differs too.
  if (!c.IsHbDic() || c.m_dwVersion1 != 0) return SetError(DERR_NOTDIC);
  if (c.m_dwVersion2 != kFileVersion) return SetError(DERR_VERSION);
  h.Init();
  return h.Read(f.Bytes(), kDicHeaderOffset, kDicHeaderSize);
}

void HeaderImage(const CDicHeader& h, uint8_t* buf) {
  h.GetROData(buf);
  h.GetData(buf + 64);
}

// Where a handle leads for these operations.
struct Target {
  // Route sets at most one of these; callers test file and set first and take old to be the one
  // left.
  CDicFile* file = nullptr;
  CDicSet* set = nullptr;
  CDicOld* old = nullptr;
};

bool Route(CDicManager& m, uint32_t handle, Target& t) {
  // The file-read bit decides first: with it set, an empty read slot ends in DERR_NOSET and never
  // falls back to the older dictionary.
  if (handle & kHandleFileRead) {
    if (handle & kHandleList) {
      t.set = m.GetReadSet();
    } else {
      t.file = m.GetReadFile();
    }
  } else if (handle & kHandleOld) {
    t.old = m.GetOldDic();
  }
  if (t.file || t.set || t.old) return true;
  dSetLastError(DERR_NOSET);
  return false;
}

}  // namespace

int GetDicHeader(CDicFile& f, uint8_t* buf, uint32_t& size) {
  size = 0;
  // A loaded file answers from its header in memory. An open file that is not loaded goes on below
  // and is read from its bytes.
  if (f.IsOpen() && f.IsLoaded()) {
    if (buf) HeaderImage(f.GetDicHeader(), buf);
    size = kDicHeaderSize;
    return 1;
  }
  ReadScope scope(f);
  CDicHeader h;
  if (!scope.Open() || !ReadHeaders(f, h)) return 0;
  // The bytes as the file holds them, which is the image's order.
  if (buf && !f.Bytes().ReadAt(kDicHeaderOffset, buf, kDicHeaderSize)) return 0;
  size = kDicHeaderSize;
  return 1;
}

int GetCancelBuffer(CDicFile& f, uint8_t* buf, uint32_t& size) {
  size = 0;
  if (dynamic_cast<CDicFileNull*>(&f)) return 0;
  if (!dynamic_cast<CDicFileUser*>(&f)) return 1;
  ReadScope scope(f);
  if (!scope.Open()) return 0;
  CDicHeader local;
  const CDicHeader* h = &f.GetDicHeader();
  // The header in memory counts only if the file was open and loaded before this call; otherwise
  // the table offsets come from a fresh, checked read.
  if (scope.Opened() || !f.IsLoaded()) {
    if (!ReadHeaders(f, local)) return 0;
    h = &local;
  }
  // An area is at most 1024 bytes: a larger stored size is a damaged file,
  // and callers hand in room for three whole areas.
  uint32_t total = 0;
  // The areas are packed one after another. Stored sizes 100, 0 and 1024 put them at offsets 0,
  // 100 and 1124, and size becomes 2148.
  for (uint32_t i = 0; i < kCancelTables; ++i) {
    const tagDICTABLE& t = h->m_table[kFirstCancelTable + i];
    if (t.dwSize > kCancelArea) return SetError(DERR_NOTDIC);
    if (t.dwSize == 0) {
      if (buf) std::memset(buf + total, 0, kCancelArea);
      total += kCancelArea;
      continue;
    }
    if (buf && !f.Bytes().ReadAt(t.dwOffset, buf + total, t.dwSize)) return 0;
    total += t.dwSize;
  }
  // Set only once all three areas succeeded; after a failure size is still 0, though buf may be
  // partly filled.
  size = total;
  return 1;
}

int GetBlockIndex(CDicFile& f, uint32_t block, uint8_t* buf) {
  if (dynamic_cast<CDicFileNull*>(&f)) return 0;
  if (buf == nullptr || block >= f.GetBlockInfo().GetBlockKosu()) return SetError(DERR_ARG);
  return f.GetBlockInfo().GetBlockIndex(block, buf);
}

int SearchRecord(CDicFile& f, tagSRCHPAC* pac, tagTANGO* t, uint8_t* buf, uint32_t& len, uint32_t& progress,
                 uint32_t& info, int& status) {
  if (pac == nullptr || pac->search == nullptr || t == nullptr || t->yomi == nullptr || buf == nullptr)
    return SetError(DERR_ARG);
  uint32_t flags = 0;
  if (!f.GetListRecord(pac, flags, &progress, status)) return 0;
  if (progress > 100) progress = 100;
  uint8_t key[kBlockKeySize + 1] = {};
  // The reading has three sources: the delivered record's key, the end of the requested range, or
  // the first key of the block the walk now stands at.
  const uint8_t* reading = f.GetListKey();
  if (status == kListEnd) {
    reading = pac->search->end;
  } else if (status != kListDelivered) {
    if (!f.GetBlockInfo().GetBlockIndex(f.GetListBlock(), key)) return 0;
    reading = key;
  }
  const uint32_t n = KeyLength(reading, kMaxYomiLen);
  std::memcpy(t->yomi, reading, n);
  t->yomi[n] = 0;
  if (status == kListDelivered) {
    uint16_t used = 0;
    if (!f.GetRecord().Cont().GetContData(buf, used)) return 0;
    len = used;
    info = f.GetRecord().m_byAppInfo & 0x1Fu;
  }
  // Translated last, because the tests above compare status with the list constants.
  if (status == kListNextBlock) status = 1;
  return 1;
}

int GetDicHeader(CDicManager& m, uint32_t handle, uint8_t* buf, uint32_t& size) {
  Target t;
  if (!Route(m, handle, t)) return 0;
  if (t.file) return GetDicHeader(*t.file, buf, size);
  if (t.set) return 0;
  // The buffer starts zeroed, so bytes the older dictionary does not fill reach SetData as zeros.
  std::unique_ptr<uint8_t[]> old(new (std::nothrow) uint8_t[kOldHeaderSize]());
  if (!old) return SetError(DERR_NOMEMORY);
  uint32_t got = 0;
  if (!t.old->GetDicHeader(old.get(), got)) return 0;
  // The previous generation's header has this generation's layout.
  CDicHeader h;
  h.Init();
  h.SetData(old.get());
  if (buf) HeaderImage(h, buf);
  size = kDicHeaderSize;
  return 1;
}

int GetCancelBuffer(CDicManager& m, uint32_t handle, uint8_t* buf, uint32_t& size) {
  Target t;
  if (!Route(m, handle, t)) return 0;
  if (t.file) return GetCancelBuffer(*t.file, buf, size);
  if (t.set) return 0;
  // Unlike the file path, which accepts a null buf to ask for the size alone, the older dictionary
  // needs a buffer.
  if (buf == nullptr) return SetError(DERR_ARG);
  return t.old->GetBuffer(buf, size);
}

int SearchRecord(CDicManager& m, uint32_t handle, tagSEARCH* s, uint32_t mode, tagTANGO* word, uint8_t* buf,
                 uint32_t& len, uint32_t& progress, uint32_t& info, int& status) {
  Target t;
  if (!Route(m, handle, t)) return 0;
  if (t.file) {
    tagSRCHPAC pac{s, nullptr, mode, 0};
    return SearchRecord(*t.file, &pac, word, buf, len, progress, info, status);
  }
  if (t.set) return 0;
  if (word == nullptr || word->yomi == nullptr || buf == nullptr) return SetError(DERR_ARG);
  std::unique_ptr<uint8_t[]> old(new (std::nothrow) uint8_t[kOldRecordSize]);
  if (!old) return SetError(DERR_NOMEMORY);
  uint32_t got = 0;
  uint8_t byte = 0;
  if (!t.old->SearchRecord(s, mode, word->yomi, old.get(), got, progress, byte, status)) return 0;
  if (status != 0 || got == 0) return 1;
  // A record that cannot be converted still answers 1, len and info untouched.
  CDicRecord rec;
  rec.Init();
  if (!rec.SetKey(word->yomi) || !rec.SetOldContData(old.get(), got)) return 1;
  // Only the low five bits come from the older record: 0xA0 combined with byte 0x03 gives 0xA3.
  rec.m_byAppInfo = uint8_t((rec.m_byAppInfo & ~0x1Fu) | (byte & 0x1Fu));
  uint16_t used = 0;
  if (!rec.Cont().GetContData(buf, used)) return 1;
  len = used;
  info = byte;
  return 1;
}

int SearchCatGet(CDicManager& m, uint32_t handle, tagSEARCH* s, uint32_t mode, tagTANGO* word, uint8_t* buf,
                 uint32_t& len, uint32_t* progress, int& status) {
  Target t;
  if (!Route(m, handle, t)) return 0;
  if (s == nullptr || word == nullptr || buf == nullptr) return SetError(DERR_ARG);
  // Static because s keeps these pointers after the call returns.
  static uint8_t start[] = "#";
  static uint8_t end[] = {229, 0};
  uint8_t select[kHinsiMaskSize];
  std::memset(select, 1, sizeof select);
  s->start = start;
  s->end = end;
  uint32_t& walk = m.CategoryWalkState();
  if (mode == 0) {
    // Copies the character and its terminator, so current needs at least two bytes.
    if (s->current) std::memcpy(s->current, "!", 2);
    walk = 0;
  }
  // Mode 3 becomes 1 only straight after a step that ended with status 3; otherwise it is passed
  // on unchanged.
  if (mode == 3 && walk == 3) mode = 1;
  // Words of every kind: a file lists only the kinds the request names (a set
  // takes all of them itself).
  tagSRCHPAC pac{s, select, mode, 7};
  std::unique_ptr<uint8_t[]> area(new (std::nothrow) uint8_t[kCatBuffer]());
  if (!area) return SetError(DERR_NOMEMORY);
  tagCATGET cat{area.get(), kCatBuffer, 0, 0};
  int ok = 0;
  if (t.file) {
    ok = t.file->SearchCatGet(&pac, word, &cat, progress, m.HyokiMode(), status);
  } else if (t.old) {
    int dropped = 0;
    ok = t.old->SearchCatGet(&pac, word, &cat, progress, dropped, status);
  } else {
    uint32_t percent = 0;
    // The set is given a local counter when the caller wants no progress.
    ok = t.set->SearchCatGet(&pac, word, &cat, progress ? progress : &percent, m.Property(), status);
  }
  // A failed step returns before walk is cleared, so a continuation after status 3 can be asked
  // for again.
  if (!ok) return 0;
  walk = 0;
  len = 0;
  // System data comes first in the area, user data behind it: with sysLen 100 and userLen 40,
  // bytes 100 to 139 are copied. The sum is taken in 64 bits because a 32-bit one could wrap and
  // pass the limit.
  if (status == 0 && cat.userLen != 0 && uint64_t(cat.sysLen) + cat.userLen <= kCatBuffer) {
    std::memcpy(buf, area.get() + cat.sysLen, cat.userLen);
    len = cat.userLen;
  } else if (status == 3) {
    walk = 3;
  }
  return 1;
}

int GetBlockIndex(CDicManager& m, uint32_t handle, uint8_t* buf, uint32_t block) {
  Target t;
  if (!Route(m, handle, t)) return 0;
  if (t.file) return GetBlockIndex(*t.file, block, buf);
  if (t.set) return 0;
  if (buf == nullptr) return SetError(DERR_ARG);
  return t.old->GetBlockIndex(block, buf);
}

}  // namespace readaccess
QIRO_ENGINE_NAMESPACE_END
