// The host's records in the engine's terms, for the entry points of both
// engine modules (qirovaae's calls and qirovadr's dispatcher): the word, the
// open request, the packet fields of the kind check (utility command 513)
// and of one step of a word walk (516, 543), and the look-up of a command in
// a table of handlers. The two modules' utility packets differ, but hold
// these fields at the same places under the same names.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dicpac.h"
#include "manager/dicmng.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// The host's word record (same layout, UTF-16 as char16_t).
inline tagTANGO Word(const ::tagTANGO* t) {
  return tagTANGO{t->yomi, reinterpret_cast<char16_t*>(t->hyoki), t->hinsiNo, t->kind};
}

// What a command hands back into the host's word record.
inline void GiveBack(const tagTANGO& w, ::tagTANGO* t) {
  t->hinsiNo = w.hinsiNo;
  t->kind = w.kind;
}

// The host's open request; the handle goes back when the command is done.
struct HostRequest {
  explicit HostRequest(::tagDICSET* d)
      : host(d), r{d->handle, d->set, d->name, reinterpret_cast<const tagDICFILESET*>(d->fileSet)} {}
  ~HostRequest() { host->handle = r.handle; }
  HostRequest(const HostRequest&) = delete;
  HostRequest& operator=(const HostRequest&) = delete;
  ::tagDICSET* host;
  tagDICSETREQ r;
};

// Utility command 513: the kind check of the request at +8 in the mode at
// +44. Every request answers its kind (+40) and whether it can be written
// (+20); a file by name also the further results (+24, +28, +32, +36, +48)
// and, with `second`, the check's second result at +52 (qirovaae's packet
// carries it; the dispatcher's leaves +52 alone).
template <class Pac>
int CheckRequest(CDicManager& m, Pac& p, bool second) {
  HostRequest req(p.dicSet);
  tagCHECKREQOUT out;
  const int r = m.CheckQiroDic(&req.r, p.mode, &out);
  p.kind = out.kind;
  p.flag20 = out.writable;
  if (req.r.set != kNoSet || req.r.name == nullptr) return r;  // a set answers kind and writable only
  if (second) p.value52 = out.second;
  p.flag24 = out.usable;
  p.out28 = out.userFlag;
  p.out32 = out.kindHigh;
  p.out36 = uint32_t(out.exists);
  p.value48 = out.kindLow;
  return r;
}

// One step of a word walk by the handle at +8: the range at +80, the
// part-of-speech mask at +84, the search kind and flags at +40, the mode at
// +44 and the status at +0 go in; `word` receives the word, `kgr` its
// segmentation record.
template <class Pac>
tagWALKSTEP WalkStep(const Pac& p, tagTANGO* word, void* kgr) {
  return tagWALKSTEP{p.dicSet->handle,
                     tagSRCHPAC{static_cast<tagSEARCH*>(p.buf80), static_cast<uint8_t*>(p.buf84), p.mode, p.kind & 7},
                     word,
                     static_cast<tagKGRINF*>(kgr),
                     p.kind,
                     0,
                     0,
                     int(p.result)};
}

// What a step that succeeded hands out: flags at +40, status at +0, count at
// +48, progress at +52, and for a word delivered its two flags at +20, +24.
template <class Pac>
void GiveStep(Pac& p, const tagWALKSTEP& s) {
  p.kind = s.flags;
  p.result = uint32_t(s.status);
  p.value48 = s.count;
  p.value52 = s.progress;
  if (s.status == 0) {
    p.flag20 = (s.flags & 0x20000) ? 1 : 0;
    p.flag24 = (s.flags & 0x10000) ? 1 : 0;
  }
}

// A table of command handlers ({code, ...} entries): the entry of a code, or null.
template <class Command, size_t N>
const Command* FindCommand(const Command (&table)[N], uint32_t code) {
  for (const Command& c : table)
    if (c.code == code) return &c;
  return nullptr;
}

QIRO_ENGINE_NAMESPACE_END
