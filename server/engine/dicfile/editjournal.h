// The edit journal of a dictionary file: the undo of one edit's writes.
//
// An edit is the span between Begin and End (edits nest; only the outermost
// one counts). Every write and every length change of the file goes through the
// journal, edit or not, so the journal knows where the next write lands.
//
// Contract:
//  1. While an edit runs, the bytes each write overwrites and the bytes each
//     truncation cuts off are read and kept in memory before the file changes;
//     the file's length at the edit's start is kept too.
//  2. An edit that ends failed (a step failed, or an exception left it) writes
//     the kept bytes back, newest first, and cuts the file to its old length.
//     A failed edit therefore leaves the file byte for byte as it was.
//  3. When writing back fails as well, the file's bytes are no longer known.
//     The journal is then refused: every later write and length change fails
//     with the file layer's error (DERR_ARG) without touching the file, until
//     the file is opened again. A refused file is never made worse.
//  4. A successful edit keeps its writes. Nothing is flushed: when the bytes
//     reach the disk is left to the operating system.
//  5. Not covered: a process that dies, or a machine that stops, in the middle
//     of an edit. The kept bytes live only in memory, so the file can be left
//     half written. Other writers are kept out by the file lock, not here.
#pragma once
#include <cstdint>
#include <vector>

#include "storage/qirofile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CEditJournal {
 public:
  explicit CEditJournal(CQiroFile& file) : m_file(file) {}
  CEditJournal(const CEditJournal&) = delete;
  CEditJournal& operator=(const CEditJournal&) = delete;

  // The file's own calls, with the position tracked.
  int Seek(uint32_t offset);
  int SeekToEnd();
  int Read(void* buf, uint32_t n);
  int Write(const void* buf, uint32_t n);
  int SetLength(uint32_t length);
  uint32_t GetLength();

  // Starts (or nests into) an edit.
  void Begin();
  // Ends one level. The outermost level keeps the writes (ok) or undoes them;
  // the answer is ok, and a failed edit keeps its last error.
  int End(int ok);
  int Depth() const { return m_nDepth; }
  // Where the next write goes, when that is known.
  bool Position(uint32_t* pos) const {
    *pos = m_dwPos;
    return m_bPosKnown;
  }
  // A read moved the file position in a way not tracked here.
  void ForgetPosition() { m_bPosKnown = false; }
  bool IsRefused() const { return m_bRefused; }
  // The file was opened or closed: no edit runs and nothing is refused.
  void Reset();

 private:
  struct Entry {
    uint32_t pos;
    std::vector<uint8_t> old;
  };
  // Keeps the bytes [pos, pos + n) that exist in a file of length len.
  int Keep(uint32_t pos, uint32_t n, uint32_t len);
  // Writes back every kept byte and the old length; false when that failed.
  bool Undo();

  CQiroFile& m_file;
  std::vector<Entry> m_entries;
  int m_nDepth = 0;
  uint32_t m_dwLength = 0;
  uint32_t m_dwPos = 0;
  bool m_bPosKnown = false;
  bool m_bRefused = false;
};

QIRO_ENGINE_NAMESPACE_END
