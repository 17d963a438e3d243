// Last-error numbers of the dictionary engine. Engine operations return 1 on
// success and 0 on failure, leaving one of these in the last-error value.
#pragma once
#include <cstdint>

#include "port/dplatform.h"

QIRO_ENGINE_NAMESPACE_BEGIN

enum DicError : uint32_t {
  DERR_ARG = kPlatDicOther,          // bad argument, unsupported handle, failed file call
  DERR_NULLDIC = 1,                  // null user dictionary opened for writing; shared image without handle
  DERR_NOFILEINFO = kPlatDicNoFile,  // file information not found
  DERR_EXISTS = kPlatDicExists,      // file exists or cannot be made
  DERR_BUSY = kPlatDicInUse,         // handle busy, or object already open
  DERR_NOTDIC = 6,                   // not a dictionary (also: damaged file)
  DERR_VERSION = 7,                  // wrong dictionary version
  DERR_DUPLICATE = 9,                // word already registered
  DERR_NOTFOUND = 10,                // not found
  DERR_DISKFULL = 11,                // disk full, or a block cannot be moved within the free space
  DERR_BLOCKWRITE = 12,              // no free place in a block's trie while a record is appended
  DERR_BLOCKFULL = 14,               // the trie's answer for a full block (never a last-error value)
  DERR_LIMIT = 15,                   // candidate limit reached; a user record already holds 512 entries
  DERR_NOSET = 16,                   // no such set or dictionary
  DERR_USERDIC = 17,                 // the set's user dictionary cannot be used
  DERR_OLDMODULE = 18,               // the previous generation's module cannot be loaded
  DERR_READINGLEN = 19,              // reading longer than 32
  DERR_READINGBYTE = 20,             // a byte that readings may not hold
  DERR_READINGSTART = 21,            // reading starts below code 33 or with a prolonged-sound or voicing mark
  DERR_WORDLEN = 22,                 // written form longer than 64 characters
  DERR_WORDCTRL = 23,                // control character in the written form
  DERR_NOMEMORY = 24,                // out of memory
  DERR_SYSCOMMENT = 26,              // a comment only a system dictionary holds cannot be deleted
  DERR_COMMENTS = 27,                // the word already has five user comments for the part of speech
};

// Leaves `error` in the last-error value and answers 0, the engine's failure
// result: `return SetError(DERR_ARG);`.
inline int SetError(uint32_t error) {
  dSetLastError(error);
  return 0;
}

// Puts the last-error value back as it was when it goes: for a look that may
// fail inside without being a failure of its caller's.
class LastErrorKeeper {
 public:
  LastErrorKeeper() : m_dwError(dGetLastError()) {}
  ~LastErrorKeeper() { dSetLastError(m_dwError); }
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  uint32_t m_dwError;
};

QIRO_ENGINE_NAMESPACE_END
