// Stand-in for the previous generation's reader module: every answer comes
// from the script (fakedr2.h); it writes no more than the script holds.
#include <cstring>

#include "dicpac.h"
#include "fakedr2.h"

namespace {

// Shared by both entries and the export: what a test writes here shapes the next call, and
// counters and walk positions last between calls.
FakeDr2Script g_script;

#ifndef FAKEDR2_NO_UTL
// A word record as the callers lay it out.
struct Tango {
  uint8_t* yomi;
  char16_t* hyoki;
  uint32_t hinsiNo, kind;
};

// Mode 0 restarts the walk and any other mode goes on from hitPos. Once the hits run out, or
// without a word record, the answer is endStatus; its default -1 is stored as 0xFFFFFFFF.
void Search(tagUTPAC& p) {
  FakeDr2Script& s = g_script;
  s.searchKind = p.kind;
  if (p.mode == 0) s.hitPos = 0;
  auto* t = static_cast<Tango*>(p.word);
  if (s.hitPos >= s.hitCount || t == nullptr) {
    p.result = uint32_t(s.endStatus);
    p.value52 = 100;
    return;
  }
  const FakeDr2Hit& h = s.hits[s.hitPos++];
  std::memcpy(t->yomi, h.yomi, h.yomiLen);
  if (h.yomiLen < 34) t->yomi[h.yomiLen] = 0;
  uint32_t n = 0;
  while (n < 65 && h.hyoki[n]) ++n;
  // n stops at 65 at the latest, so n + 1 units never exceed the 66 of the array and include the
  // terminator when there is one.
  std::memcpy(t->hyoki, h.hyoki, (n + 1) * sizeof(char16_t));
  t->hinsiNo = h.hinsi;
  t->kind = h.kind;
  p.flag20 = h.kugiri;
  p.flag24 = h.cmnt;
  p.value48 = s.hitCount;
  // hitPos has already moved on, so three hits report 33, 66 and 100; the check above rules out a
  // zero hitCount.
  p.value52 = s.hitPos * 100 / s.hitCount;
  p.result = 0;
}

void Record(tagUTPAC& p) {
  FakeDr2Script& s = g_script;
  if (p.mode == 0) s.recordCalls = 0;
  auto* t = static_cast<Tango*>(p.word);
  // Only the first call after a mode 0 request yields the record; later ones give recordEnd.
  if (s.recordCalls++ > 0) {
    p.result = uint32_t(s.recordEnd);
    p.value52 = 100;
    return;
  }
  // The bytes copied and the length reported below are separate settings, so a script can announce
  // more than it wrote.
  std::memcpy(p.buf84, s.record, s.recordWritten);
  std::memcpy(t->yomi, s.recordYomi, s.recordYomiLen);
  if (s.recordYomiLen < 33) t->yomi[s.recordYomiLen] = 0;
  p.value48 = s.recordLen;
  p.value52 = s.recordProgress;
  p.value56 = s.recordInfo;
  p.result = uint32_t(s.recordStatus);
}
#endif

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FakeDr2Script* Qirodr2Fake_Script() { return &g_script; }

__attribute__((visibility("default"))) int CallDicCmnOld(uint32_t cmd, void* packet, void*, int) {
  auto* p = static_cast<tagCMNPAC*>(packet);
  FakeDr2Script& s = g_script;
  if (cmd != 0) return 0;
  // Counted before the failure check, so a failed init shows up in the count as well.
  ++s.initCalls;
  if (s.failCmd == 100) {
    p->error = s.failError;
    return 0;
  }
  if (p->arg1) std::strncpy(s.initString, static_cast<const char*>(p->arg1), sizeof s.initString - 1);
  // Round 0 copies arg2 to initName1 and round 1 copies arg3 to initName2. At most 15 units are
  // taken, leaving the sixteenth untouched as terminator; a null name is skipped.
  for (int k = 0; k < 2; ++k) {
    const auto* name = static_cast<const char16_t*>(k ? p->arg3 : p->arg2);
    char16_t* out = k ? s.initName2 : s.initName1;
    for (int i = 0; name && i < 15 && name[i]; ++i) out[i] = name[i];
  }
  return 1;
}

#ifndef FAKEDR2_NO_UTL
__attribute__((visibility("default"))) int CallDicUtlOld(uint32_t cmd, void* packet, void*, int) {
  auto& p = *static_cast<tagUTPAC*>(packet);
  FakeDr2Script& s = g_script;
  // utlCalls has 11 slots, 0 to 10, so larger commands must leave before the count.
  if (cmd > 10) return 0;
  ++s.utlCalls[cmd];
  // 0xFFFFFFFF records that the call carried no dictionary record.
  s.lastHandle = p.dicSet ? p.dicSet->handle : 0xFFFFFFFFu;
  if (cmd == s.failCmd) {
    p.error = s.failError;
    return 0;
  }
  switch (cmd) {
    case 1:
      p.dicSet->handle = s.handle;
      p.value48 = s.blocks;
      s.openKind = p.kind;
      break;
    case 3:
      Search(p);
      break;
    case 4:
      p.result = uint32_t(s.endStatus);
      break;
    case 5:
      s.catMode = p.kind;
      std::memcpy(p.buf84, s.cat, s.catWritten);
      p.value48 = s.catLen;
      p.result = uint32_t(s.catStatus);
      break;
    case 7:
      // The whole 256-byte array is copied whatever headerSize says, so the caller's buffer must
      // hold that much.
      std::memcpy(p.buf80, s.header, sizeof s.header);
      p.kind = s.headerSize;
      break;
    case 8:
      std::memcpy(p.buf80, s.cancel, s.cancelWritten);
      p.kind = s.cancelSize;
      break;
    case 9:
      Record(p);
      break;
    case 10:
      s.blockNo = p.kind;
      std::memcpy(p.buf80, s.blockKey, sizeof s.blockKey);
      break;
    // Commands without a case of their own, such as 2, succeed with result 0.
    default:
      p.result = 0;
      break;
  }
  return 1;
}
#endif

}  // extern "C"
