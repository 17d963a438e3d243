// A file read and written at offsets: the one way the file-resident structures
// reach a file. Nothing keeps a position between calls. The plain file
// (CQiroFile) is one; a dictionary's edit journal, over the file it owns, is
// the other, so that every write to a dictionary passes through its journal.
#pragma once
#include <cstdint>

#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CFileAt {
 public:
  virtual ~CFileAt() = default;
  // n bytes at offset, read or written whole; 0 with the last error set when
  // not (0 for n = 0 as well).
  virtual int ReadAt(uint32_t offset, void* buf, uint32_t n) = 0;
  virtual int WriteAt(uint32_t offset, const void* buf, uint32_t n) = 0;
  // The length in bytes; 0xFFFFFFFF when it cannot be had.
  virtual uint32_t GetLength() = 0;
  // Cuts or grows (with zeros) the file to length bytes.
  virtual int SetLength(uint32_t length) = 0;
  // The bytes written so far reach the disk.
  virtual int Flush() = 0;
};

QIRO_ENGINE_NAMESPACE_END
