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
//     they had do not change and are left alone) and the file's old length go
//     into the file itself, as its undo record (undorecord.h): written past
//     the file's last byte and past every byte the edit writes, and flushed.
//     Then the new bytes are written and the file flushed, and the record is
//     cut off (the file cut to its new length): two flushes an edit. The
//     record is the file's own bytes, which exactly the file's writers may
//     write and its readers read: nothing beside the file is made or asked
//     about. When the record cannot be cut off, the edit is undone as when
//     writing its bytes fails. Between edits the file holds its layout alone,
//     byte for byte.
//  3. A record counts only when whole, its checksum right, at the very end of
//     the file; the file's own bytes alone decide, never its owner, group,
//     bits, links, number or name. A torn record means the file was not
//     touched yet: its bytes lie past the dictionary's used area, where no
//     reader looks, and the next edit drops them (CDicFile::BeginEdit). So
//     every copy of the file carries its own record: a second name, a backup
//     copied in the middle of an edit, a copy put over the name.
//  4. Opening the file for writing first puts back a whole record: the old
//     bytes written, the file flushed, then cut to its old length. A file
//     opened for reading does the same through a handle that may write when
//     it can have one (no writer holds it and this process may write it),
//     and opens again for reading; whatever whole record it then finds (it
//     could have none, or another process edited the file and died in
//     between) is not refused for: the reader is served the file as it was
//     before that edit, the record's old bytes read in place of the file's
//     and its old length as the file's, and looks again whenever the file
//     changes under it (Review). A half-written file is never served. A
//     record that cannot be read or put back refuses the open with the file
//     layer's error (DERR_ARG), errno saying why.
//     An earlier release kept the record in a file beside the dictionary
//     (oldjournal.h): one of that release's own left whole by a crash is put
//     back the same way (or served in place of the file to a reader that
//     cannot put it back) and then removed; one holding nothing is removed by
//     the first opener who may; one that may hold an edit and cannot be read
//     refuses the open, errno saying why (until an opener who may read it
//     puts it back). Any other file of that name is left exactly as it is.
//  5. An edit that ends failed, or whose record cannot be written whole,
//     leaves the file as it was (errno saying why; a part of the record that
//     reached the file is cut off again). When writing its new bytes fails,
//     the old ones are written back at once. When that fails too, the record
//     stays for the next open, and the object is refused: every later write
//     and length change fails with DERR_ARG without touching the file, until
//     it is opened again.
//  6. A nested edit that ends failed fails the outermost one: an edit is never
//     kept in part. An edit still open when it is cut (the file is closed,
//     opened or made anew) is dropped whole there: nothing it collected reaches
//     the file, the edits that follow are edits of their own, and the End of
//     each of its levels answers 0 (DERR_ARG).
//  7. Not covered: a file changed behind the file lock's back; the record's
//     cut is not flushed, so after a power cut just after an edit the edit
//     may be rolled back (never torn); files of the desktop are not flushed
//     (its operations have no sync).
//
// Code and tests cite these points as "contract N". Builds without NDEBUG
// (the sanitized test build) assert what can be checked without a file call:
// the file changes only after the outermost end and once the record is whole
// and flushed (1, 2), an edit's writes lie within its final length and below
// the record (1, 2), a kept edit leaves no record behind (2), the record is
// built to its last byte (3), and a record that can still put the file back
// stays only with the object refused, which commits nothing (5).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "dicfile/undorecord.h"
#include "storage/qirofile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// The dictionary's file as the file-resident areas see it (CFileAt), over the
// plain file the journal owns: every byte written to the file passes here.
class CEditJournal : public CFileAt {
 public:
  CEditJournal(NSIO_MNG* mng, NSIO_FLAG flag) : m_file(mng, flag) {}
  CEditJournal(const CEditJournal&) = delete;
  CEditJournal& operator=(const CEditJournal&) = delete;

  // The file's bytes (contract 1: within an edit, as the edit left them;
  // contract 4: to a reader, as they were before a cut edit).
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
  // Whether a reader is served the file as an earlier release's journal
  // would put it back (contract 4).
  bool ServesOldJournal() const { return m_bOldInView; }

  // The file was just opened: puts back what a cut edit left (the file may be
  // closed and opened again on the way). 0 when the file cannot be trusted;
  // it is then closed.
  int Recover();
  // The file held for reading changed on the disk: what a cut edit left is
  // looked at again (contract 4). 0 when that cannot be read; the file is
  // then closed.
  int Review();
  // The file was opened or closed: no edit runs and nothing is refused.
  void Reset();

 private:
  // New bytes to write, within m_pending.
  struct Span {
    uint32_t pos;
    const uint8_t* bytes;
    uint32_t size;
  };
  // A length that could not be had.
  static constexpr uint32_t kNoLength = 0xFFFFFFFFu;
  void Put(uint32_t pos, const uint8_t* p, uint32_t n);
  void Cut(uint32_t length);
  int ReadPending(uint32_t pos, uint8_t* out, uint32_t n);
  // The file's n bytes at pos, from the known old bytes where they hold them.
  int ReadOld(uint32_t pos, uint8_t* out, uint32_t n);
  // The file's bytes and length outside an edit, as a reader is served them (contract 4).
  int ReadBase(uint32_t pos, uint8_t* out, uint32_t n);
  uint32_t BaseLength();
  int Commit();
  // Writes the new bytes (zeros where the edit cut the file and grew it
  // again) below the record, and flushes.
  int Apply(const std::vector<Span>& writes, uint32_t cut);
  // Puts back in f what a cut edit left, in its file and beside it (contract
  // 4): 1, or 0 with errno.
  static int PutBackAll(CQiroFile& f);
  // What a reader that cannot put it back is served in place of the file: the
  // records found, in the order they would be put back; 0 when one cannot be
  // read.
  int LoadView();
  int RecoverForReader();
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
  // The file ends in this edit's whole, flushed record, which can put it
  // back: from its writing until it is cut off or the file is put back.
  bool m_bLive = false;
  // To a reader: what is served in place of the file's bytes (contract 4).
  std::vector<CUndoRecord> m_view;
  uint32_t m_dwViewBase = 0;  // the file's own length under the view
  bool m_bOldInView = false;
};

QIRO_ENGINE_NAMESPACE_END
