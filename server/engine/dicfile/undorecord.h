// The undo record of an edit, kept inside the dictionary file itself: the
// file's length before the edit and the old bytes of every range the edit
// changes, written past the file's last byte (and past every byte the edit
// writes), flushed before the first byte of the file changes, and cut off
// once the edit is in the file. Whoever may write the file may write its
// record, and no one else: nothing beside the file is made or trusted.
//
// Layout (docs/formats/journal.md), big-endian, from the record's first byte
// to the file's end: the ranges (position, byte count, old bytes), then a
// 32-byte trailer: the record's offset, its size, the old length, the count of
// ranges, the version, a CRC-32 over every other byte of the record, and the
// magic "QUNDOREC" as the file's last eight bytes. A record counts only when
// all of it is there (the checksum right) at the very end of the file.
#pragma once
#include <cstdint>
#include <vector>

#include "port/qiro_profile.h"
#include "storage/fileat.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CQiroFile;

// Writes n bytes at pos of f in one positioned write: 1, or 0 with errno and
// the last error (DERR_DISKFULL for a full volume).
int WriteWholeAt(CQiroFile& f, uint32_t pos, const void* p, uint32_t n);

class CUndoRecord {
 public:
  struct Range {
    uint32_t pos;
    std::vector<uint8_t> old;
  };
  // What a look at a file's end finds.
  enum class Found {
    kNothing,     // no record, or one that is torn or not one this engine writes
    kWhole,       // a whole record
    kUnreadable,  // the file's end could not be read
  };
  // The trailer's size, and the largest record written or taken.
  static constexpr uint32_t kTrailerSize = 32;
  static constexpr uint32_t kMaxSize = 0x40000000u;

  CUndoRecord() = default;
  explicit CUndoRecord(uint32_t length) : m_length(length) {}

  // The file's length before the edit.
  uint32_t Length() const { return m_length; }
  const std::vector<Range>& Ranges() const { return m_ranges; }
  // Adds the old bytes at pos. A later range wins where two overlap, as
  // putting them back in order leaves it; the engine adds them rising.
  void Add(uint32_t pos, const uint8_t* old, uint32_t n) { Add(Range{pos, std::vector<uint8_t>(old, old + n)}); }
  void Add(Range r);
  // The record's size in the file; more than kMaxSize when too large to write.
  uint64_t Size() const;

  // Writes the record at `at`, the end of the file or beyond it and past
  // every byte the edit writes, in one positioned write, and flushes the
  // file: 1, or 0 with the last error (DERR_DISKFULL for a full disk or a
  // record too large) and errno of the call that failed.
  int WriteTo(CQiroFile& f, uint32_t at) const;
  // Puts the file back as it was before the edit: the old bytes written, the
  // file flushed and cut to the old length (the cut is not flushed: a record
  // left after a power cut puts the same bytes back again). Every range is
  // tried; 0 with errno of the first call that failed.
  int PutBack(CQiroFile& f) const;
  // buf holds the file's n bytes at pos (zeros past its end, and pos + n at
  // most the old length); gives it the bytes the file had there before the
  // edit, as PutBack would leave them.
  void ReadOver(uint32_t pos, uint8_t* buf, uint32_t n) const;

  // The record at f's end, into *out when whole. The last error stays; errno
  // says why the end could not be read.
  static Found Find(CFileAt& f, CUndoRecord* out);

 private:
  uint32_t m_length = 0;
  std::vector<Range> m_ranges;
  bool m_bRising = true;  // each range starts at or after the end of the one before
};

QIRO_ENGINE_NAMESPACE_END
