// Word edits, record writes and block maintenance of a dictionary file.
//
// Every edit runs inside an EditScope: the edit journal (editjournal.h) puts
// the file back when the edit fails, and the tables are then read again, so
// memory stays in step with the file.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "storage/charconv.h"
#include "dicfile/blockcache.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "dicfile/dicfile.h"
#include "dicfile/oldjournal.h"
#include "port/dplatform.h"
#include "posixio.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

constexpr uint32_t kMaxEntries = 512;
constexpr uint32_t kCrowdedTail = 10240;
constexpr uint32_t kCrowdedLink = 5120;

}  // namespace

// ---- file access through the edit journal ----

int CDicFile::Open() {
  // An open file is left as it is, its edits with it.
  if (IsOpen()) return SetError(DERR_BUSY);
  DropOpenEdit();
  m_edit.Reset();
  m_blockInfo.ForgetFile();
  if (GetOpenMode() & kAccessWrite) RemoveDeadNewFiles();
  if (!File().Open()) return 0;
  // An edit a dead process left unfinished is undone before anything is read (editjournal.h, contract 4).
  return m_edit.Recover();
}

// A new file is written under a temporary name beside its own (its name,
// "-new" and a random part nobody else holds) and renamed into place once
// whole and flushed, so that a file of that name is either the old one or
// the new one, whatever happens meanwhile. The exclusive create never
// replaces a file: it fails at once when the name is taken, and the rename
// fails when a file took the name meanwhile.
int CDicFile::Create() { return StartNewFile(false); }
int CDicFile::CreateNew() { return StartNewFile(true); }

namespace {

// Whether a plain file of that name is there; the last error stays.
bool Exists(const CQiroFileHandle& near, const unsigned char* name) {
  CQiroFileHandle f(near.GetManager(), near.GetNsioFlag());
  f.CopyUserPath(near);
  const uint32_t e = dGetLastError();
  uint64_t dev = 0;
  uint64_t ino = 0;
  const bool there = f.SetFileName(name) && f.GetFileId(&dev, &ino);
  dSetLastError(e);
  return there;
}

// The entries of a directory that may be temporary files beside one name:
// that name's "-new" (an earlier release's) or "-new" and the random part.
struct TempNames {
  std::string base;
  std::vector<std::string> found;
  static void Each(const char* entry, void* ctx) {
    auto* t = static_cast<TempNames*>(ctx);
    const size_t infix = sizeof kTempInfix - 1;
    const size_t n = std::strlen(entry);
    if (n <= t->base.size() || std::memcmp(entry, t->base.data(), t->base.size()) != 0) return;
    const char* rest = entry + t->base.size();
    const size_t more = n - t->base.size();
    if ((more != infix && more != infix + kTempRandom) || std::memcmp(rest, kTempInfix, infix) != 0) return;
    for (size_t i = infix; i < more; ++i)
      if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return;
    t->found.emplace_back(entry);
  }
};

}  // namespace

void CDicFile::RemoveDeadNewFiles() {
  const char* name = reinterpret_cast<const char*>(GetFileName());
  const char* slash = std::strrchr(name, '/');
  TempNames temps;
  temps.base = slash ? slash + 1 : name;
  const LastErrorKeeper keep;
  if (temps.base.empty() || !File().ListDirectory(&TempNames::Each, &temps)) return;
  // This user's own, with one name, and no writer making it (a writer holds it
  // locked): another's is left, and never stands in anyone's way.
  for (const std::string& entry : temps.found) {
    CQiroFile probe(GetManager(), GetNsioFlag());
    probe.CopyUserPath(File());
    tagFILEACCESS a{};
    if (!probe.SetSideName(GetFileName(), entry.c_str() + temps.base.size()) ||
        !probe.SetOpenMode(kAccessReadWrite) || !probe.Open())
      continue;
    const bool dead = probe.GetAccess(&a) && a.owners && a.mine && a.plain && a.links == 1;
    probe.Close();
    if (dead) RemoveFile(probe.GetFileName());
  }
}

// editjournal.h, contract 4 (an earlier release's journal).
int CDicFile::SettleName(bool overReaders) {
  RemoveDeadNewFiles();
  if (Exists(File(), GetFileName())) {
    // A file a writer holds stays theirs: its edits would go to a file no name
    // reaches. Without overReaders so does a file anyone holds, and a
    // read-only one. What a cut edit left goes back into the file it was made
    // for while that is still the file of the name (a second name may keep
    // it); a record in the file goes with it, but an earlier release's
    // journal that could not be put back would stay beside the new file.
    CEditJournal back(GetManager(), GetNsioFlag());
    back.File().CopyUserPath(File());
    if (!back.File().Open(GetFileName(), overReaders ? kAccessRead : kAccessReadWrite) || !back.Recover()) return 0;
    const bool stays = back.ServesOldJournal();
    back.File().Close();
    return stays ? SetError(DERR_ARG) : 1;
  }
  // An earlier release's journal of a file gone is no new file's: it goes, durably.
  return COldJournal::Forget(File()) ? 1 : SetError(DERR_ARG);
}

int CDicFile::StartNewFile(bool exclusive) {
  DropOpenEdit();
  m_edit.Reset();
  m_blockInfo.ForgetFile();
  auto inPlace = [&]() { return exclusive ? File().CreateNew() : File().Create(); };
  if (m_bNewFile || IsOpen()) return inPlace();
  const unsigned char* name = GetFileName();
  const size_t len = std::strlen(reinterpret_cast<const char*>(name));
  if (len == 0) return inPlace();
  uint64_t dev = 0;
  uint64_t ino = 0;
  m_bReplaces = GetFileId(&dev, &ino) != 0;
  if (m_bReplaces && exclusive) return SetError(DERR_EXISTS);
  // A name the rename at the end could not take (a directory, a link) fails
  // the create now, before a whole new file is written for nothing.
  if (!File().CheckRenameTarget(name, exclusive ? 0 : 1) || !SettleName()) return 0;
  std::memcpy(m_szFinalName, name, len + 1);
  // Only a file made now, under a name nobody else holds.
  if (!File().CreateTemp(m_szFinalName)) {
    SetFileName(m_szFinalName);
    return SetError(DERR_ARG);
  }
  m_bNewFile = true;
  m_bNoReplace = exclusive;
  return 1;
}

int CDicFile::PutNewFileInPlace() {
  if (!m_bNewFile) return 1;
  if (!m_edit.Flush() || !RenameFile(GetFileName(), m_szFinalName, m_bNoReplace ? 0 : 1)) return 0;
  // The name lasts a power cut only once its directory is flushed. When that
  // fails the create fails, and a name that was free is freed again: the file,
  // still held here, goes back under its temporary name for the close to
  // remove. An old file the name held is gone already: the whole new one stays.
  const int durable = FlushDirectory();
  const uint32_t e = dGetLastError();
  const ErrnoKeeper why;
  if (!durable && !m_bReplaces && RenameFile(m_szFinalName, GetFileName())) return SetError(e);
  SetFileName(m_szFinalName);
  m_bNewFile = false;
  m_bNoReplace = false;
  return durable ? 1 : SetError(e);
}

int CDicFile::Close() {
  DropOpenEdit();
  m_edit.Reset();
  m_blockInfo.ForgetFile();
  const int ok = File().Close();
  if (m_bNewFile) {
    // A new file that was never finished goes; the name keeps what it had.
    const uint32_t e = dGetLastError();
    const ErrnoKeeper why;
    RemoveFile(GetFileName());
    SetFileName(m_szFinalName);
    m_bNewFile = false;
    m_bNoReplace = false;
    dSetLastError(e);
  }
  return ok;
}

void CDicFile::BeginEdit() {
  if (m_edit.Depth() == 0) {
    m_pEditBase.reset();
    const uint32_t no = m_block.GetBlockNo();
    if (m_bStamped && m_block.Image() != nullptr && no != kNoBlock &&
        m_blockInfo.GetBlockInfo(no, &m_editBaseEntry)) {
      std::shared_ptr<const CBlockImage> cached = CBlockCache::Instance().Find(m_stamp, m_editBaseEntry);
      if (cached.get() == m_block.Image()) m_pEditBase = std::move(cached);
    }
  }
  m_edit.Begin();
  // Bytes past the dictionary's used area are no reader's: a torn undo record
  // a dead writer left, or stale bytes. The outermost edit drops them, as a
  // part of itself (editjournal.h, contract 3).
  if (m_edit.Depth() == 1 && m_bLoaded) {
    const uint32_t used = UsedEnd();
    if (m_edit.GetLength() > used) m_edit.SetLength(used);
  }
}

uint32_t CDicFile::UsedEnd() const {
  uint64_t end = m_blockInfo.GetEndAddress();
  for (const tagDICTABLE& t : m_dicHeader.m_table) end = std::max(end, uint64_t(t.dwOffset) + t.dwSize);
  return end > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(end);
}

void CDicFile::PrepareCommit() {
  if (!m_pEditBase) return;
  // The trie goes back to the file's byte order.
  const tagBLOCKTBL& e = m_editBaseEntry;
  const uint8_t* bytes = m_pEditBase->bytes.get();
  m_editOld.assign(bytes, bytes + e.wBcSize + e.wBtLinkSize + e.wTailSize);
  EncodeBE16InPlace(m_editOld.data(), e.wBcSize);
  m_edit.KnowOld(e.dwAddress, m_editOld.data(), uint32_t(m_editOld.size()));
}

int CDicFile::EndEdit(int ok) {
  const bool outermost = m_edit.Depth() == 1;
  if (outermost && ok) PrepareCommit();
  if (outermost) m_pEditBase.reset();
  const int r = m_edit.End(ok);
  if (outermost && r) RestampAfterEdit();
  if (outermost && !r) ForgetEdit();
  return r;
}

void CDicFile::ForgetEdit() {
  if (m_bStamped) CBlockCache::Instance().DropFile(m_stamp);
  WriteFailed();
}

void CDicFile::DropOpenEdit() {
  if (m_edit.Depth() == 0) return;
  m_edit.Cut();
  m_pEditBase.reset();
  ForgetEdit();
}

int CDicFile::WriteFailed() {
  // The failure's error and errno stay through the reading again (the
  // Win32-style layer clears errno at each call it makes).
  const uint32_t e = dGetLastError();
  const ErrnoKeeper why;
  m_record.Init();
  m_block.SetNotLoaded();
  m_pListImage.reset();
  m_dwListBlock = kNoBlock;
  if (!IsOpen() || !LoadTables()) m_bLoaded = 0;
  dSetLastError(e);
  return 0;
}

// ---- helpers ----

uint32_t CDicFile::GetDiskSpace() {
  uint32_t high = 0;
  uint32_t low = 0;
  // A volume that cannot be asked (a file reached through the desktop) limits
  // nothing here: a write that finds it full fails and is undone.
  if (!dGetDiskFreeSpace(GetFileName(), &high, &low)) return 0xFFFFFFFFu;
  return high != 0 ? 0xFFFFFFFFu : low;
}

int CDicFile::MoveTopBlocks() {
  const uint32_t start = m_dicHeader.m_table[TBL_BLOCKAREA].dwOffset;
  m_blockInfo.SetStartAddress(start);
  for (uint32_t guard = 0; guard <= kMaxBlocks + 1; ++guard) {
    tagBLOCKTBL entry;
    const uint32_t top = m_blockInfo.GetTopBlock();
    if (!m_blockInfo.GetBlockInfo(top, &entry)) return SetError(DERR_NOTDIC);
    if (entry.dwAddress >= start) return 1;
    CDicBlock moved;
    if (!ReadBlock(moved, top, 1)) return 0;
    if (!m_blockInfo.MoveTopBlock(GetDiskSpace())) return 0;
    if (!m_blockInfo.GetBlockInfo(top, &entry) || !moved.Save(m_edit, entry, 1)) return 0;
    // The current block may be the one that moved. Held whole, it stays: it may
    // carry the edit in progress, and it is saved where its entry now points.
    // Held without its tail, its next load finds it at the new place.
    if (m_block.GetBlockNo() == top) {
      if (m_block.IsTailLoaded())
        m_block.Tail().SetTailAddress(entry.dwAddress + entry.wBcSize + entry.wBtLinkSize);
      else
        m_block.SetNotLoaded();
    }
  }
  return SetError(DERR_NOTDIC);
}

int CDicFile::MakeRoom(uint32_t size, uint32_t id) {
  while (m_dicHeader.CheckTopBlockMove(size, id)) {
    if (!MoveTopBlocks()) return 0;
  }
  m_blockInfo.SetStartAddress(m_dicHeader.m_table[TBL_BLOCKAREA].dwOffset);
  return 1;
}

int CDicFile::SearchBlock(uint8_t* key, CDicRecord& record, int first) {
  uint8_t out[kKeySize + 2] = {};
  int ok = first ? m_block.GetBlockListWord(reinterpret_cast<const uint8_t*>(""), out, record, m_code)
                 : m_block.GetBlockNextWord(key, out, record, m_code);
  if (!ok) return 0;
  std::memcpy(key, out, KeyLength(out) + 1);
  return 1;
}

int CDicFile::WriteIndexTables(const uint8_t* reading) {
  const uint32_t len = reading ? KeyLength(reading) : 0;
  CDicHeader& h = m_dicHeader;
  h.SetBlockKosu(m_blockInfo.GetBlockKosu());
  h.SetBlockNoTop(m_blockInfo.GetTopBlock());
  h.SetBcSizeMax(m_blockInfo.GetBcSizeMax());
  h.SetBtLinkSizeMax(m_blockInfo.GetBtLinkSizeMax());
  h.SetTailSizeMax(m_blockInfo.GetTailSizeMax());
  // The block area ends at the closing entry's address, gap included.
  const uint32_t end = m_blockInfo.GetEndAddress();
  const uint32_t length = m_edit.GetLength();
  if (length == 0xFFFFFFFFu) return 0;
  if (length < end && !m_edit.SetLength(end)) return 0;
  if (len == 1 && !h.SetDicTable(m_edit, m_ichion, TBL_ICHION)) return 0;
  if (len == 2 && !h.SetDicTable(m_edit, m_nion, TBL_NION)) return 0;
  if (!h.SetDicTable(m_edit, m_hinOr, TBL_HINOR)) return 0;
  if (!h.SetDicTable(m_edit, m_blockInfo, TBL_BLOCKINFO)) return 0;
  return h.Write(m_edit, kDicHeaderOffset, kDicHeaderSize);
}

int CDicFile::AppendWordEnd(const uint8_t* reading) {
  // Tables in front of the block area grow first, while every block on disk
  // still matches its index entry.
  if (!MakeRoom(m_nion.GetTableSize(), TBL_NION)) return 0;
  if (!MakeRoom(m_hinOr.GetKosu() * m_hinOr.GetWidth(), TBL_HINOR)) return 0;
  const uint32_t no = m_block.GetBlockNo();
  if (no == kNoBlock) return SetError(DERR_ARG);
  if (!m_blockInfo.ManageMemory(no, m_block.Bc().GetBcSize(), m_block.Link().GetLinkSize(),
                                m_block.Link().GetTailSize(), GetDiskSpace()))
    return 0;
  tagBLOCKTBL entry;
  if (!m_blockInfo.GetBlockInfo(no, &entry) || !m_block.Save(m_edit, entry, 1)) return 0;
  if (KeyLength(reading) == 1) {
    m_ichion.ChangeIchion(reading[0], m_record.m_wHinOrNo);
    m_ichion.ChangeAppInfo(reading[0], m_record.m_byAppInfo);
  }
  // A record was written: the header says the dictionary has changed.
  m_dicHeader.m_dwUpdate = 1;
  return WriteIndexTables(reading);
}

int CDicFile::PutRecord(CDicRecord& record, const uint8_t* reading, int divideAtEnd) {
  uint8_t sowa[kHinOrWidth] = {};
  if (record.Cont().GetCount() == 0 || !record.Cont().GetHinSowa(sowa)) return SetError(DERR_ARG);
  uint32_t index = 0;
  if (!m_hinOr.AddHinOr(&index, sowa)) return 0;
  record.m_wHinOrNo = uint16_t(index);
  if (!m_dicHeader.SetHinOrKosu(m_hinOr.GetKosu())) return SetError(DERR_LIMIT);
  if (KeyLength(reading) == 2) {
    if (!m_nion.Append(reading, m_code, record.m_wHinOrNo, record.m_byAppInfo, (record.m_byFlag & 0x1F) != 0))
      return 0;
    m_dicHeader.m_wNionBcSize = m_nion.GetBcSize();
    m_dicHeader.m_wNionKosu = m_nion.GetKosu();
  }
  if (!ReadBlock(reading, 1)) return 0;
  uint32_t refused = 0;  // trie size of the block that refused the record last
  int atEnd = divideAtEnd;
  for (uint32_t tries = 0;; ++tries) {
    int full = 0;
    if (m_block.AppendRecord(record, m_code, full)) return 1;
    if (!full || tries > kMaxBlocks) return 0;
    // Each split must leave the reading's block a smaller trie. When splitting
    // off the last record did not, the block is halved next; when halving did
    // not either, more splits would only add blocks.
    const uint32_t size = m_block.Bc().GetBcSize();
    if (tries > 0 && size >= refused) {
      if (!atEnd) return SetError(DERR_BLOCKWRITE);
      atEnd = 0;
    }
    refused = size;
    const int b = m_blockInfo.GetBlockNo(reading);
    if (b < 0) return SetError(DERR_BLOCKWRITE);
    if (!DivideBlock(uint32_t(b), atEnd)) {
      if (dGetLastError() != DERR_BLOCKWRITE || m_blockInfo.GetBlockKosu() < m_dicHeader.GetROValue(HDR_BLOCKLIMIT))
        return 0;
      if (!m_blockInfo.DeleteNoUseBlock(nullptr)) return SetError(DERR_BLOCKWRITE);
      m_dicHeader.SetBlockKosu(m_blockInfo.GetBlockKosu());
      m_dicHeader.SetBlockNoTop(m_blockInfo.GetTopBlock());
      m_block.SetNotLoaded();
      const int b2 = m_blockInfo.GetBlockNo(reading);
      if (b2 < 0 || !DivideBlock(uint32_t(b2), atEnd)) return 0;
    }
    if (!ReadBlock(reading, 1)) return 0;
  }
}

// ---- record writes ----

int CDicFile::WriteRecord(const uint8_t* reading) {
  if (reading == nullptr) return SetError(DERR_ARG);
  EditScope edit(*this);
  int ok = 1;
  if (m_record.Cont().GetCount() == 0) {
    // The last word of the reading is gone: the record leaves its block.
    ok = ReadBlock(reading, 1) && m_block.DeleteRecord(m_record, m_code);
    if (ok && KeyLength(reading) == 1) m_ichion.ChangeIchion(reading[0], kNoHinOr);
    if (ok && KeyLength(reading) == 1) m_ichion.ChangeAppInfo(reading[0], 0);
    if (ok && KeyLength(reading) == 2 && m_nion.Delete(reading, m_code)) {
      // The two-sound index names only readings that have a record.
      m_dicHeader.m_wNionBcSize = m_nion.GetBcSize();
      m_dicHeader.m_wNionKosu = m_nion.GetKosu();
    }
    if (ok) {
      m_dicHeader.m_dwUpdate = 1;
      tagBLOCKTBL entry;
      const uint32_t no = m_block.GetBlockNo();
      ok = m_blockInfo.ManageMemory(no, m_block.Bc().GetBcSize(), m_block.Link().GetLinkSize(),
                                    m_block.Link().GetTailSize(), GetDiskSpace()) &&
           m_blockInfo.GetBlockInfo(no, &entry) && m_block.Save(m_edit, entry, 1) && WriteIndexTables(reading);
    }
    if (ok) m_record.Init();
  } else {
    ok = PutRecord(m_record, reading, 0) && AppendWordEnd(reading);
  }
  return edit.End(ok);
}

int CDicFile::AppendRecord(CDicRecord& record) {
  if (!m_bLoaded) return SetError(DERR_ARG);
  uint8_t reading[kKeySize] = {};
  record.GetYomi(reading);
  if (!ReadBlock(reading, 1)) return 0;
  EditScope edit(*this);
  int ok = PutRecord(record, reading, 1);
  if (ok) {
    m_record.Init();
    m_record.SetKey(reading);
    m_record.m_byAppInfo = record.m_byAppInfo;
    m_record.m_wHinOrNo = record.m_wHinOrNo;
    ok = AppendWordEnd(reading);
  }
  return edit.End(ok);
}

// ---- block split ----

int CDicFile::RemakeBlockIndex(uint32_t block, const uint8_t* prevReading, const uint8_t* splitReading,
                               CDicBlock& left, CDicBlock& right) {
  // The new block's key: the split reading up to its first code that differs
  // from the reading before it, the shortest key that still sorts after it.
  uint8_t key[kBlockKeySize + 1] = {};
  uint32_t i = 0;
  while (i < kBlockKeySize && splitReading[i] != 0 && splitReading[i] == prevReading[i]) {
    key[i] = splitReading[i];
    ++i;
  }
  if (i >= kBlockKeySize || splitReading[i] == 0) return SetError(DERR_BLOCKWRITE);
  key[i] = splitReading[i];
  if (!m_blockInfo.ManageMemory(block, left.Bc().GetBcSize(), left.Link().GetLinkSize(), left.Link().GetTailSize(),
                                GetDiskSpace()))
    return 0;
  return m_blockInfo.InsertBlockInfo(block, key, right.Bc().GetBcSize(), right.Link().GetLinkSize(),
                                     right.Link().GetTailSize());
}

int CDicFile::DivideBlock(uint32_t block, int atEnd) {
  if (!m_bLoaded) return SetError(DERR_ARG);
  const uint32_t count = m_blockInfo.GetBlockKosu();
  if (count + 1 > m_dicHeader.GetROValue(HDR_BLOCKLIMIT) || count + 1 > kMaxBlocks) return SetError(DERR_BLOCKWRITE);
  EditScope edit(*this);
  int ok = 0;
  do {
    if (!ReadBlock(m_block, block, 1)) break;
    const uint32_t size = m_block.Bc().GetBcSize() + m_block.Link().GetLinkSize() + m_block.Link().GetTailSize();
    if (size >= GetDiskSpace()) {
      dSetLastError(DERR_DISKFULL);
      break;
    }
    // Choose the split point: past half the tail or half the records (only the
    // last record with atEnd), and never between two readings that share their
    // first 16 codes, since the block index tells blocks apart by those.
    const uint32_t n = m_block.Link().GetCount();
    const uint32_t tailTotal = m_block.Link().GetTailSize();
    const uint32_t tailLimit = atEnd ? tailTotal : tailTotal / 2;
    const uint32_t countLimit = atEnd ? (n ? n - 1 : 0) : n / 2;
    uint8_t key[kKeySize + 2] = {};
    uint8_t prev[kKeySize + 2] = {};
    uint8_t splitPrev[kKeySize + 2] = {};
    uint8_t split[kKeySize + 2] = {};
    CDicRecord rec;
    uint32_t sum = 0;
    uint32_t pos = 0;
    bool found = false;
    bool chosen = false;
    // One walk over the block: its readings are kept for the rebuild, each
    // record then found again by its reading.
    std::vector<std::array<uint8_t, kKeySize + 2>> readings;
    readings.reserve(n);
    for (int more = SearchBlock(key, rec, 1); more; more = SearchBlock(key, rec, 0), ++pos) {
      readings.emplace_back();
      std::memcpy(readings.back().data(), key, sizeof key);
      if (chosen) continue;
      sum += rec.m_wLinkContSize;
      const bool boundary =
          pos > 0 &&
          std::strncmp(reinterpret_cast<const char*>(key), reinterpret_cast<const char*>(prev), kBlockKeySize) != 0;
      if (boundary) {
        // Past the limits the first boundary is taken; before them the last
        // one is kept in case no later record may start a block.
        std::memcpy(split, key, sizeof split);
        std::memcpy(splitPrev, prev, sizeof splitPrev);
        found = true;
        if (sum > tailLimit || pos >= countLimit) chosen = true;
      }
      std::memcpy(prev, key, sizeof prev);
    }
    if (!found) {
      dSetLastError(DERR_BLOCKWRITE);
      break;
    }
    // Rebuild both halves from the block's records.
    CDicBlock left;
    CDicBlock right;
    if (!left.InitBlock(block) || !right.InitBlock(block + 1)) break;
    bool walked = true;
    for (const auto& r : readings) {
      int hit = 0;
      rec.Init();
      if (!rec.SetKey(r.data()) || !m_block.Search(m_edit, rec, m_code, hit, 1) || hit != 1) {
        walked = false;
        break;
      }
      CDicBlock& to =
          std::strcmp(reinterpret_cast<const char*>(r.data()), reinterpret_cast<const char*>(split)) < 0 ? left : right;
      if (!to.AppendRecord(rec, m_code)) {
        walked = false;
        break;
      }
    }
    if (!walked) {
      dSetLastError(DERR_BLOCKWRITE);
      break;
    }
    // The grown block index must fit its area before any entry changes, so
    // that blocks moved to make room still match their entries.
    if (!MakeRoom((count + 2) * kBlockEntrySize, TBL_BLOCKINFO)) break;
    if (!RemakeBlockIndex(block, splitPrev, split, left, right)) break;
    tagBLOCKTBL le;
    tagBLOCKTBL re;
    if (!m_blockInfo.GetBlockInfo(block, &le) || !m_blockInfo.GetBlockInfo(block + 1, &re)) break;
    m_block.SetNotLoaded();
    if (!right.Save(m_edit, re, 1) || !left.Save(m_edit, le, 1)) break;
    if (!WriteIndexTables(nullptr)) break;
    ok = 1;
  } while (false);
  m_block.SetNotLoaded();
  return edit.End(ok);
}

int CDicFile::ExtendBlock(uint32_t start, uint32_t* next, uint32_t* percent, int& more) {
  more = 0;
  if (!m_bLoaded) return SetError(DERR_ARG);
  const uint32_t count = m_blockInfo.GetBlockKosu();
  const tagBLOCKTBL* t = m_blockInfo.GetEntries();
  uint32_t x = start;
  while (x < count && t[x].wTailSize <= kCrowdedTail && t[x].wBtLinkSize <= kCrowdedLink) ++x;
  if (x >= count) {
    if (percent) *percent = 100;
    return 1;
  }
  auto done = [&](uint32_t p, uint32_t nx) {
    const uint32_t c = m_blockInfo.GetBlockKosu();
    if (percent) *percent = c ? (p * 100 / c > 100 ? 100 : p * 100 / c) : 100;
    if (next) *next = nx;
    more = 1;
    return 1;
  };
  if (DivideBlock(x, 0)) return done(x + 1, x + 2);
  if (dGetLastError() != DERR_BLOCKWRITE) return 0;
  EditScope edit(*this);
  uint32_t cur = x;
  if (!m_blockInfo.DeleteNoUseBlock(&cur)) {
    edit.End(1);
    if (percent) *percent = 100;
    return 1;
  }
  m_dicHeader.SetBlockKosu(m_blockInfo.GetBlockKosu());
  m_dicHeader.SetBlockNoTop(m_blockInfo.GetTopBlock());
  m_block.SetNotLoaded();
  if (DivideBlock(cur, 0)) return edit.End(1) ? done(cur + 1, cur + 2) : 0;
  if (dGetLastError() != DERR_BLOCKWRITE) return edit.End(0);
  // The freed block stays freed even though this block cannot be split.
  if (!edit.End(WriteIndexTables(nullptr))) return 0;
  return done(cur, cur + 1);
}

int CDicFile::GabCollect(uint32_t block, uint32_t* next, int& more) {
  more = 0;
  if (!m_bLoaded) return SetError(DERR_ARG);
  const uint32_t b = block == kNoBlock ? m_blockInfo.GetTopBlock() : block;
  if (b >= m_blockInfo.GetBlockKosu()) return SetError(DERR_ARG);
  EditScope edit(*this);
  int ok = 0;
  do {
    // Compaction needs the whole tail in memory.
    if (!ReadBlock(m_block, b, 1) || !m_block.GabCollect()) break;
    if (!m_blockInfo.RemakeBlockInfo(b, m_block.Bc().GetBcSize(), m_block.Link().GetLinkSize(),
                                     m_block.Link().GetTailSize()))
      break;
    tagBLOCKTBL e;
    if (!m_blockInfo.GetBlockInfo(b, &e) || !m_block.Save(m_edit, e, 1)) break;
    const uint32_t count = m_blockInfo.GetBlockKosu();
    if (e.nNextNo >= 0 && uint32_t(e.nNextNo) != count) {
      if (next) *next = uint32_t(e.nNextNo);
      more = 1;
    } else {
      if (!m_blockInfo.CutLastGab()) break;
      if (!m_dicHeader.SetDicTable(m_edit, m_blockInfo, TBL_BLOCKINFO)) break;
      if (!m_edit.SetLength(m_blockInfo.GetEndAddress())) break;
    }
    if (!WriteIndexTables(nullptr)) break;
    ok = 1;
  } while (false);
  m_block.SetNotLoaded();
  return edit.End(ok);
}

// ---- word edits ----

int CDicFile::FindTango(const tagTANGO* t, const tagHYOKIMODE& mode, uint16_t& index) {
  if (t == nullptr || t->yomi == nullptr || t->hyoki == nullptr) return SetError(DERR_ARG);
  if (!CheckKey(t->yomi) || !CheckWord(t->hyoki)) return 0;
  const int r = SearchKey(t->yomi, 1);
  if (r < 0) return 0;
  index = 0;
  if (r == 0 || !m_record.Cont().IsSameTangoExist(t, mode, index, 1, nullptr)) return SetError(DERR_NOTFOUND);
  return 1;
}

int CDicFile::AppendWord(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg, int checkMax) {
  if (t == nullptr || t->yomi == nullptr || t->hyoki == nullptr) return SetError(DERR_ARG);
  if (!CheckKey(t->yomi) || !CheckWord(t->hyoki)) return 0;
  const int r = SearchKey(t->yomi, 1);
  if (r < 0) return 0;
  CTangoInfoEdit e;
  if (!e.SetTangoInfo(t)) return 0;
  if (seg != nullptr && seg->yomiLen != 0 && !e.SetKugiriInfo(seg)) return 0;
  CDicContEdit& c = m_record.Cont();
  if (r == 1) {
    uint16_t i = 0;
    if (c.IsSameTangoExist(t->yomi, e, mode, i, 0) != -1) {
      const CDicHinsi& h = c.GetTango(i)->Hinsi();
      if (!h.IsInvisible() && !h.IsColloquial()) return SetError(DERR_DUPLICATE);
      c.SetVisible(i);
      c.ChgTangoKind(i, t->kind);
    } else {
      if (checkMax && !c.CheckKohoMax(t->yomi)) return SetError(DERR_LIMIT);
      if (c.GetCount() >= kMaxEntries) return SetError(DERR_LIMIT);
      if (!m_record.SetTangoInfo(e)) return 0;
    }
  } else if (!m_record.SetTangoInfo(e)) {
    return 0;
  }
  m_record.m_byAppInfo = c.GetAppInfo();
  if (!WriteRecord(t->yomi)) return 0;
  return 1;
}

int CDicFile::MergeWord(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg, int learn) {
  if (t == nullptr || t->yomi == nullptr || t->hyoki == nullptr) return SetError(DERR_ARG);
  if (!CheckKey(t->yomi) || !CheckWord(t->hyoki)) return 0;
  const int r = SearchKey(t->yomi, 1);
  if (r < 0) return 0;
  tagTANGO w = *t;
  if (learn && w.kind == 4) w.kind = 2;
  CTangoInfoEdit e;
  if (!e.SetTangoInfo(&w)) return 0;
  if (seg != nullptr && seg->yomiLen != 0 && !e.SetKugiriInfo(seg)) return 0;
  CDicContEdit& c = m_record.Cont();
  uint16_t i = 0;
  if (r == 1 && c.IsSameTangoExist(t->yomi, e, mode, i, 0) != -1) {
    const CDicHinsi& h = c.GetTango(i)->Hinsi();
    if (!h.IsInvisible() && !h.IsColloquial()) return SetError(DERR_DUPLICATE);
    c.SetVisible(i);
    c.ChgTangoKind(i, w.kind);
  } else {
    if (c.GetCount() >= kMaxEntries) return SetError(DERR_LIMIT);
    // A word the user chose goes first; others, and learnt appends, at the end.
    const bool front = t->kind == 2;
    if (!(front ? m_record.InsertTangoInfo(e, 0) : m_record.SetTangoInfo(e))) return 0;
  }
  m_record.m_byAppInfo = c.GetAppInfo();
  return WriteRecord(t->yomi);
}

int CDicFile::MergeWordLast(const tagTANGO*, const tagHYOKIMODE&, const tagKGRINF*, const tagCATGET*, int) {
  return 0;
}

int CDicFile::DeleteWord(const tagTANGO* t, const tagHYOKIMODE& mode) {
  if (t == nullptr || t->yomi == nullptr) return SetError(DERR_ARG);
  const int r = SearchKey(t->yomi, 1);
  if (r < 0) return 0;  // the read's own error stands
  if (r == 0 || !m_record.DeleteTango(t, mode)) return SetError(DERR_NOTFOUND);
  return WriteRecord(t->yomi);
}

int CDicFile::ChangeWord(const tagTANGO* oldT, const tagTANGO* newT, const tagHYOKIMODE& mode) {
  if (oldT == nullptr || newT == nullptr || oldT->yomi == nullptr || newT->yomi == nullptr) return SetError(DERR_ARG);
  if (std::strcmp(reinterpret_cast<const char*>(oldT->yomi), reinterpret_cast<const char*>(newT->yomi)) == 0) {
    const int r = SearchKey(newT->yomi, 1);
    if (r < 0) return 0;
    if (r == 0) return SetError(DERR_NOTFOUND);
    uint32_t time = 0;
    if (m_dicHeader.GetROValue(HDR_DICFLAG) == 1) {
      time = m_dicHeader.m_dwTimeInfo + 1;
      m_dicHeader.m_dwTimeInfo = time + 1;
    }
    if (!m_record.ChangeTango(oldT, newT, mode, time)) {
      m_record.Init();
      return 0;
    }
    // The changed word carries the time between the two the header gave out.
    uint16_t i = 0;
    if (time != 0 && m_record.Cont().IsSameTangoExist(newT, mode, i, 1, nullptr))
      m_record.Cont().SetTimeInfo(i, time);
    return WriteRecord(newT->yomi);
  }
  // One edit: on the file the word is under the new reading or under the old one.
  EditScope edit(*this);
  const int r = ChangeAcross(oldT, newT, mode);
  return edit.End(1) ? r : 0;
}

int CDicFile::ChangeAcross(const tagTANGO* oldT, const tagTANGO* newT, const tagHYOKIMODE& mode) {
  if (!AppendWord(newT, mode, nullptr, 0)) return 0;
  // A user comment of the old word goes with it to the new reading.
  int status = 0;
  if (!GetCont(oldT->yomi, status, 1)) return 0;
  uint16_t ci = 0;
  if (status == 1 && m_record.IsUserCmntExist(oldT, ci, mode)) {
    CCmntInfo cmnt;
    if (!m_record.GetCmntInfo(ci, cmnt)) return 0;
    if (!GetCont(newT->yomi, status, 1) || status != 1) return SetError(DERR_NOTFOUND);
    // Comments bound to the entry's other parts of speech stay with them.
    cmnt.CheckAndDeleteCmntInfo(newT->hinsiNo);
    if (!m_record.SetCmntInfo(newT, mode, cmnt)) return 0;
    if (!WriteRecord(newT->yomi)) return 0;
  }
  return DeleteWord(oldT, mode);
}

QIRO_ENGINE_NAMESPACE_END
