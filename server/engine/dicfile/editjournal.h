// The edit journal of a dictionary file: each edit reaches the file whole or
// not at all, also when the process dies in the middle of it.
//
// An edit is the span between Begin and End (edits nest; only the outermost one
// reaches the file). Every write and length change of the file goes through the
// journal, edit or not; outside an edit a write goes straight to the file.
//
// Contract:
//  1. While an edit runs, its writes and length changes are collected in
//     memory and the file is not touched; reads see the edit's own writes.
//  2. At a successful end, before the first byte of the file changes, the old
//     contents of every range about to change (bytes written with the values
//     they had do not change and are left alone) and the file's old length go to
//     a journal file beside it (the file's name plus "-journal"), written whole
//     and flushed. Then the new bytes are written, the file flushed, and the
//     journal voided by rewriting its header: two flushes an edit. When the
//     journal cannot be voided, the edit is undone as when writing its bytes
//     fails.
//     What the journal file is (the one rule: port/dfile.h and
//     docs/formats/journal.md point here). Whoever may write it may write into
//     the file at its next open, so it is a file the engine made itself (an
//     exclusive create, never through a link), with one name, that never grants
//     a group or others more than the file does. Its owner and group are the
//     file's where the writer may give them (root both, a member of the file's
//     group the group), else the writer's and the group the create gave it; its
//     permission bits are the file's, the group's only where its group is the
//     file's and neither carries an access list (whose grants bits cannot
//     tell). A journal so made that is the file owner's, with the file's group
//     and no access list, stays beside the file between edits, kept open while
//     the file is; any other is removed once the edit voided it. The journal an
//     edit finds is brought into line at each edit where the writer may (root:
//     owner, group and bits; its owner: group and bits), else replaced: its
//     name removed and a journal made anew. One that has another name too (a
//     hard-link snapshot of the home) is never written, emptied or changed,
//     only replaced, and the other name keeps it as it was; one that cannot be
//     opened for writing is replaced when it holds nothing. The directory is
//     flushed once a journal is made. A new journal that cannot be given its
//     shape is removed and the edit fails (errno saying why), the file
//     untouched. The desktop's files know no owners: there the journal is left
//     as it is.
//  3. A journal counts only when whole: its header names the file (name, file
//     number and birth time, which a later file given the same number cannot
//     have; the device number it records is not compared, as a remount may
//     change it) and carries a checksum over every byte. A torn journal
//     (the file was not touched yet) or one of another file is ignored.
//     Before any route puts a file under the name (a new file, the exclusive
//     create, a copy), the name's journal is settled (CDicFile::SettleName):
//     put back into the old file while that stays, then removed and the
//     directory flushed. A copy made by other means over the name (a backup
//     put back with cp, which keeps the file number and birth time; on a file
//     system without birth times a new file may get the old number) is still
//     the journal's file: whoever puts a dictionary back after a crash
//     removes its journal first, else a whole journal the crash left is put
//     back onto the copy, which then opens as damaged.
//  4. Opening the file first puts back what a valid journal holds: the old
//     bytes and length are written, the file flushed, the journal removed
//     (whatever other names it has: they keep it). A void or empty journal,
//     or the bytes past the size its header gives, hold nothing; an empty one
//     is passed over also where it cannot be read. A journal that is there,
//     not empty, and cannot be opened, read or told to be this file's or
//     another's may hold an edit: the open fails with the file layer's error
//     (DERR_ARG), errno saying why the journal could not be opened or read,
//     and the journal stays. So a crash in the edit of a writer whose journal
//     may not stay (contract 2) leaves his whole journal, put back by the
//     next opener who may read it, and until then refusing those who may
//     not. A file opened for reading does so only when it can be had for
//     writing (its writer is gone); otherwise the open fails the same way. Under that writing handle
//     the journal is read and checked again, since another process may have
//     put it back and edited the file meanwhile, and it is removed while the
//     file is still held. Once the file is open for reading again, its journal
//     is checked once more, since another process may have edited the file and
//     died in between: a whole one is put back the same way (a few rounds at
//     most, then the open fails). A half-written file is never served.
//  5. An edit that ends failed, or whose journal cannot be made or written,
//     leaves the file as it was (errno saying why the journal failed). When writing its new bytes fails, the old ones are
//     written back at once. When that fails too, the journal stays for the next
//     open, and the object is refused: every later write and length change
//     fails with DERR_ARG without touching the file, until it is opened again.
//  6. A nested edit that ends failed fails the outermost one: an edit is never
//     kept in part. An edit still open when it is cut (the file is closed,
//     opened or made anew) is dropped whole there: nothing it collected reaches
//     the file, the edits that follow are edits of their own, and the End of
//     each of its levels answers 0 (DERR_ARG).
//  7. Not covered: a file changed behind the file lock's back; the journal's
//     voiding is not flushed, so after a power cut just after an edit the edit
//     may be rolled back (never torn); files of the desktop are not flushed
//     (its operations have no sync).
//
// Code and tests cite these points as "contract N". Builds without NDEBUG
// (the sanitized test build) assert what can be checked without a file call: the file
// changes only after the outermost end and once the journal is whole and
// flushed (1, 2), an edit's writes lie within its final length (1), a kept
// edit leaves its journal void (2), the journal is built to its last byte (3),
// and a journal that can still put the file back stays only with the object
// refused, which commits nothing (5).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "storage/qirofile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// The dictionary's file as the file-resident areas see it (CFileAt), over the
// plain file the journal owns: every byte written to the file passes here.
class CEditJournal : public CFileAt {
 public:
  CEditJournal(NSIO_MNG* mng, NSIO_FLAG flag) : m_file(mng, flag) {}
  CEditJournal(const CEditJournal&) = delete;
  CEditJournal& operator=(const CEditJournal&) = delete;

  // The file's bytes (contract 1: within an edit, as the edit left them).
  int ReadAt(uint32_t offset, void* buf, uint32_t n) override;
  int WriteAt(uint32_t offset, const void* buf, uint32_t n) override;
  uint32_t GetLength() override;
  int SetLength(uint32_t length) override;
  int Flush() override;
  // The file by name and handle: naming, opening and closing it, its status
  // and the files beside it. Its bytes are reached only through the calls above.
  CQiroFileHandle& File() { return m_file; }
  const CQiroFileHandle& File() const { return m_file; }
  // Asked before each write (n bytes at pos) and length change (cut: pos is
  // the new length) is tried; an answer 0 refuses it, with the last error the
  // function set.
  void OnChange(std::function<int(uint32_t pos, uint32_t n, bool cut)> f) { m_onChange = std::move(f); }

  // Starts (or nests into) an edit.
  void Begin();
  // Ends one level. The outermost level keeps the edit (ok) or drops it; the
  // answer is 1 when the edit is kept, else 0 with the failure's last error.
  int End(int ok);
  int Depth() const { return m_nDepth; }
  // Drops the open edit at every level (contract 6); Reset does so too.
  void Cut();
  // The file holds these n bytes at pos while the outermost edit runs, and the
  // caller keeps them alive until it ends: the commit takes old bytes from
  // them instead of reading the file again.
  void KnowOld(uint32_t pos, const uint8_t* bytes, uint32_t n) { m_known = Span{pos, bytes, n}; }
  bool IsRefused() const { return m_bRefused; }

  // The file was just opened: puts back what a journal left by an unfinished
  // edit holds (the file may be closed and opened again on the way). 0 when
  // the file cannot be trusted; it is then closed.
  int Recover();
  // The file was opened or closed: no edit runs and nothing is refused.
  void Reset();

  // The journal's name for a file name (out: kFilePathSize bytes); false for a
  // name SetFileName would refuse.
  static bool JournalName(const unsigned char* file, unsigned char* out);

 private:
  // A range of old bytes.
  struct Entry {
    uint32_t pos;
    std::vector<uint8_t> old;
  };
  // New bytes to write, within m_pending.
  struct Span {
    uint32_t pos;
    const uint8_t* bytes;
    uint32_t size;
  };
  // A length that could not be had.
  static constexpr uint32_t kNoLength = 0xFFFFFFFFu;
  // Writes n bytes at pos in one positioned write; a full volume is reported as such.
  static int WriteWhole(CQiroFile& f, uint32_t pos, const void* p, uint32_t n);
  void Put(uint32_t pos, const uint8_t* p, uint32_t n);
  void Cut(uint32_t length);
  int ReadPending(uint32_t pos, uint8_t* out, uint32_t n);
  // The file's n bytes at pos, from the known old bytes where they hold them.
  int ReadOld(uint32_t pos, uint8_t* out, uint32_t n);
  int Commit();
  int WriteJournal(const std::vector<Entry>& old);
  // The journal file, opened, or made (its directory flushed) where there is
  // none or none this writer may use (contract 2), and then kept open while
  // the file is, shaped again at each edit.
  CQiroFile* Journal();
  // Makes the journal, name, anew; none is there.
  CQiroFile* MakeJournal(const unsigned char* name);
  // Makes the journal count for nothing; 0 when it may still count.
  int Void();
  // Voids the journal this edit had, and closes and removes it (its file
  // name) when it cannot be voided or may not stay.
  void Discard(const unsigned char* name);
  // Closes and removes the journal; the last error and errno stay.
  void Remove(const unsigned char* name);
  void CloseJournal();
  int Apply(const std::vector<Span>& writes);
  // What the journal beside a file's name holds for the file.
  enum class Found {
    kNothing,     // no journal, or one that is void, torn or another file's
    kWhole,       // a whole journal of this very file (contract 3)
    kUnreadable,  // a journal that could not be opened, read or checked
  };
  // Reads the journal beside f's name, with the old ranges and length a whole
  // one holds. The last error stays.
  static Found Load(CQiroFile& f, std::vector<Entry>* old, uint32_t* length);
  // Checks j, the bytes of f's journal that count, against f.
  static Found Check(CQiroFile& f, const std::vector<uint8_t>& j, std::vector<Entry>* old, uint32_t* length);
  // Puts back what the journal holds while the file is let go for a handle
  // that may write, and opens it again for reading.
  int RecoverForReader(const unsigned char* name);
  // Writes old bytes and length back and flushes.
  static bool Restore(CQiroFile& f, const std::vector<Entry>& old, uint32_t length);
  void Clear();

  CQiroFile m_file;
  std::function<int(uint32_t, uint32_t, bool)> m_onChange;
  int m_nDepth = 0;
  int m_nCut = 0;  // levels of a cut edit whose End is still to come
  uint32_t m_dwLength = 0;  // the file's length when the edit began
  bool m_bRefused = false;
  bool m_bFailed = false;   // a nested level ended failed
  // The edit's new bytes by position: disjoint ranges that do not touch.
  std::map<uint32_t, std::vector<uint8_t>> m_pending;
  uint32_t m_dwNewLength = 0;
  uint32_t m_dwCut = 0;  // bytes from here on are the edit's or zero
  Span m_known{0, nullptr, 0};
  std::unique_ptr<CQiroFile> m_journal;
  // The open journal may stay between edits; else it is removed once voided.
  bool m_bStays = true;
  // The journal file holds this edit's old bytes, whole and flushed, and
  // counts: from its writing until it is voided or the file is put back.
  bool m_bLive = false;
  // The file's identity, asked once while it is open.
  bool m_bIdKnown = false;
  uint64_t m_dev = 0;
  uint64_t m_ino = 0;
  int64_t m_birthSec = 0;
  uint32_t m_birthNsec = 0;
};

QIRO_ENGINE_NAMESPACE_END
