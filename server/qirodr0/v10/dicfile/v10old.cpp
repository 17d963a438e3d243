// Dictionaries of the older kinds under the version-10 reader: its requests
// turned into call_dic packets and the answers turned back.
#include <cstring>

#include "dicfile/v10dicfile.h"
#include "v9dic.h"
#include "win32.h"

namespace v10 {

namespace {

// Version-10 filter byte -> older filter byte.
constexpr uint8_t kToOld[][2] = {
    {0, 1},   {3, 2},   {4, 3},   {5, 4},   {7, 5},   {8, 6},   {9, 7},   {10, 8},  {12, 16},
    {13, 33}, {14, 11}, {15, 12}, {16, 13}, {17, 9},  {18, 14}, {20, 15}, {22, 17}, {23, 18},
    {24, 19}, {25, 20}, {26, 21}, {27, 23}, {28, 24}, {29, 25}, {30, 26}, {31, 22}, {32, 27},
    {33, 28}, {34, 29}, {35, 30}, {36, 31}, {38, 32}, {40, 10}};
// A null key leaves the field as it was, which is all zeros in a fresh packet. strncpy adds no
// terminator to a key of 16 bytes or more, so the 17th byte is set by hand.
void CopyKey(char* to, const char* from) {
  if (from) std::strncpy(to, from, 16);
  to[16] = 0;
}

}  // namespace

// The input needs 41 bytes, as the table reads up to index 40. A set byte 12 turns on older byte
// 16; a number without a pair in the table is dropped from the filter.
void CDicOld::HinsiConv10ToOld(uint8_t out[36], const uint8_t* in) {
  std::memset(out, 0, 36);
  for (auto& p : kToOld)
    if (in[p[0]]) out[p[1]] = 1;
}

uint32_t CDicOld::HinsiNoConvert(uint32_t old) { return OldHinsiNo(old); }

bool CDicOld::Open(const char* path, uint32_t kind, uint32_t* blocks) {
  tagDUTPAC p{};
  // A path that does not fit the packet is refused, never cut to another one.
  if (path == nullptr || strnlen(path, sizeof p.path) >= sizeof p.path) {
    SetError(kErrNoFile);
    return false;
  }
  std::memcpy(p.path, path, std::strlen(path) + 1);
  p.dicKind = kind;
  if (!call_dic(0, &p, mng_, kind_)) {
    SetError(p.status);
    return false;
  }
  handle_ = p.handle;
  if (blocks) *blocks = p.count;
  return true;
}

bool CDicOld::Close() {
  if (handle_ == 0xFFFFFFFFu) return true;
  tagDUTPAC p{};
  p.handle = handle_;
  // The handle is forgotten only after a successful close, so a failed one can be tried again.
  // Closing twice does no harm: the second call returns at once.
  if (!call_dic(1, &p, mng_, kind_)) {
    SetError(p.status);
    return false;
  }
  handle_ = 0xFFFFFFFFu;
  return true;
}

bool CDicOld::Search(tagSEARCH* req, tagTANGO* out, const uint8_t* filter, uint32_t kindMask,
                     uint32_t mode, uint32_t progressSwitch, uint32_t* progress, int* status,
                     uint8_t* kyoki) {
  if (mode == 3 || req == nullptr || out == nullptr || filter == nullptr) return false;
  tagDUTPAC p{};
  p.wantKyoki = kyoki != nullptr;
  p.kyoki = kyoki;
  p.handle = handle_;
  CopyKey(p.lowYomi, req->start);
  CopyKey(p.highYomi, req->end);
  CopyKey(p.startYomi, req->current);
  HinsiConv10ToOld(p.hinFilter, filter);
  // Modes 0 and 1 send the same packet mode; where the listing goes on is carried by startYomi,
  // taken from the request's current key. Only mode 2 asks for more of the same record.
  p.mode = mode == 2 ? 1 : 0;
  p.dicKind = kindMask;
  p.count = progressSwitch;
  if (!call_dic(2, &p, mng_, kind_)) {
    SetError(p.status);
    return false;
  }
  if (progress) *progress = p.count;
  // The packet's codes differ from the ones handed out: 0 is a word in both, 1 becomes 2 (record
  // done), 2 becomes -1 (end), and the rest are errors.
  switch (p.status) {
    case 0: {
      std::memcpy(out->yomi, p.yomi, sizeof p.yomi);
      char16_t form[65] = {};
      // Code page 932 is Japanese Shift-JIS. The form has room for 64 units and a terminator, and
      // text that cannot be converted gives an empty form, not a failure.
      if (w32::MultiByteToWideChar(932, 0, p.hyoki, -1, form, 65) <= 0) form[0] = 0;
      form[64] = 0;
      std::memcpy(out->hyoki, form, sizeof form);
      out->hinsi = HinsiNoConvert(p.hinsi);
      out->kind = p.kind;
      *status = 0;
      return true;
    }
    case 1: *status = 2; return true;
    case 2: *status = -1; return true;
    default: SetError(p.status); return false;
  }
}

bool CDicOld::SearchUserKyoki(tagSEARCH* req, tagTANGO* out, uint32_t mode, uint32_t* position,
                              tagCATGET* cat, int* status) {
  if (req == nullptr || cat == nullptr || cat->buf == nullptr) {
    SetError(kErrArg);
    return false;
  }
  if (mode == 0) {
    // The whole dictionary from "#".
    if (req->current) std::strcpy(req->current, "#");
    if (req->start) std::strcpy(req->start, "#");
    if (req->end) {
      // Sixteen 0xDD bytes serve as the upper end of the range, so the key buffers must hold 17
      // bytes.
      std::memset(req->end, 0xDD, 16);
      req->end[16] = 0;
    }
    *position = 0;
  }
  cat->off = cat->len = 0;
  uint8_t all[41];
  std::memset(all, 1, sizeof all);
  int st = 0;
  // The first pass uses the caller's mode and the later ones mode 2, going through the words of
  // one reading until one has data that converts. A word without any is passed over unseen by the
  // caller.
  for (uint32_t pass = 0;; ++pass) {
    uint8_t buf[v9::kMaxKyoki + 1] = {};
    if (!Search(req, out, all, 7, pass ? 2 : mode, 0, nullptr, &st, buf)) return false;
    if (st != 0) break;
    // The walk goes on from the found reading, also for a host whose current
    // key is a buffer apart from the word's reading.
    if (req->current && req->current != out->yomi) std::strcpy(req->current, out->yomi);
    if ((buf[0] || buf[1]) && UserKyoki9to10(cat, buf, v9::kMaxKyoki, kKyokiUsr) && cat->len) {
      *status = 0;
      return true;
    }
  }
  // When the reading has no more words the caller gets status 1, call again, and not the 2 that
  // Search gave. Only the end of the dictionary sets the position to 100.
  if (st == -1) {
    *position = 100;
    *status = -1;
  } else {
    *status = 1;
  }
  return true;
}

}  // namespace v10
