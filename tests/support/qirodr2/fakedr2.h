// The script of the stand-in for the previous generation's reader module: what
// its two entries answer, and what they were asked. A test reaches the loaded
// module's script through its export Qirodr2Fake_Script.
#pragma once

#include <cstdint>

struct FakeDr2Hit {
  uint8_t yomi[40];      // written into the caller's reading buffer (34 bytes or more: unterminated)
  uint32_t yomiLen;
  char16_t hyoki[66];
  uint32_t hinsi, kind;
  int kugiri, cmnt;      // the hit carries segmentation / a user comment
};

struct FakeDr2Script {
  // A command (common 100 + cmd, utility cmd) that fails with failError.
  uint32_t failCmd = 0xFFFFFFFFu, failError = 0;
  // Calls of common command 0 and of each utility command; the last init's arguments.
  uint32_t initCalls = 0, utlCalls[11] = {};
  char initString[64] = {};
  char16_t initName1[16] = {}, initName2[16] = {};
  // 1: the handle written into the dictionary record, and the block count.
  uint32_t handle = 0x1234, blocks = 7, openKind = 0;
  // 3: hits of a walk, then endStatus; the calls' modes and second buffers.
  FakeDr2Hit hits[6] = {};
  uint32_t hitCount = 0, hitPos = 0;
  int endStatus = -1;
  uint32_t searchKind = 0;
  // 5: category data in the previous layout and the length reported (may exceed what was written).
  uint8_t cat[4096] = {};
  uint32_t catWritten = 0, catLen = 0;
  int catStatus = 0;
  uint32_t catMode = 0;  // the mode of the last request
  // 7 and 8: header and cancel buffer, bytes written and size reported.
  uint8_t header[256] = {};
  uint32_t headerSize = 256;
  uint8_t cancel[3072] = {};
  uint32_t cancelWritten = 0, cancelSize = 0;
  // 9: one record of the walk, then recordEnd; the reading written (recordYomiLen
  // 33 leaves it unterminated) and the length reported.
  uint8_t record[12288] = {};
  uint32_t recordWritten = 0, recordLen = 0;
  uint8_t recordYomi[33] = {};
  uint32_t recordYomiLen = 0;
  uint8_t recordInfo = 0;
  uint32_t recordProgress = 0;
  int recordStatus = 0, recordEnd = -1;
  uint32_t recordCalls = 0;
  // 10: the block key written (17 bytes).
  uint8_t blockKey[17] = {};
  uint32_t blockNo = 0;
  // The handle each utility call carried.
  uint32_t lastHandle = 0;
};

extern "C" FakeDr2Script* Qirodr2Fake_Script();
