// File access, kind recognition, headers and tables of the older kinds.
#include <cstring>

#include "byteorder.h"
#include "scramble.h"
#include "v9dic.h"
#include "win32.h"

namespace v9 {

State st;

namespace {

const HANDLE kBadHandle = INVALID_HANDLE_VALUE;

// Rounds up to whole 64-byte units, the step of the scrambling: 64 stays 64, 70 becomes 128.
uint32_t Round64(uint32_t n) { return (n + 63) & ~63u; }

}  // namespace

// kKindRam is left out on purpose: it has a reading table but no block table, so callers that
// accept it test for it separately.
bool IsTrieKind(uint32_t k) { return k == kKind7 || k == kKind8 || k == kKind7R; }
bool IsOldKind(uint32_t k) { return k >= kKind3 && k <= kKind6; }
bool Is7(uint32_t k) { return k == kKind7 || k == kKind7R; }

// ---- file helpers ------------------------------------------------------------

int dopen() {
  // Mode 0 reads and lets others read at the same time; modes 1 and 2 open without sharing.
  DWORD access = st.openMode == 1 ? w32::GENERIC_WRITE
                 : st.openMode == 2 ? (w32::GENERIC_READ | w32::GENERIC_WRITE)
                                    : w32::GENERIC_READ;
  // Cleared first, so that a failure which sets no error shows up as 0 and gets its own result,
  // -4, instead of an older call's error.
  w32::SetLastError(0);
  st.fp = w32::CreateFile(st.fileName, access, st.openMode == 0 ? 1 : 0, nullptr,
                          w32::OPEN_EXISTING, w32::FILE_ATTRIBUTE_NORMAL, nullptr, st.mng,
                          st.pathKind);
  if (st.fp != kBadHandle) return 0;
  // DUT_DicCheck turns -7 (sharing violation) into kStShare and -6 or -4 into kStPath; the other
  // results become kStOpen. A missing file is error 2 and so falls under the default.
  switch (w32::GetLastError()) {
    case 0: return -4;
    case 1: case 5: case 12: return -5;
    case 3: return -6;
    case 32: return -7;
    default: return -3;
  }
}

// An offset above 0x7FFFFFFF would turn negative as a LONG, so it is refused before the cast.
bool dlseek(uint32_t offset) {
  if (offset > 0x7FFFFFFFu) return false;
  return w32::SetFilePointer(st.fp, LONG(offset), nullptr, w32::FILE_BEGIN, st.mng) == offset;
}

// A failed read counts as 0 bytes and a read across the end of the file gives fewer than n, so
// callers must compare the result with n.
uint32_t dread(void* buf, uint32_t n) {
  DWORD done = 0;
  if (!w32::ReadFile(st.fp, buf, n, &done, nullptr, st.mng)) return 0;
  return done;
}

// The handle is forgotten even when closing fails, so a second call finds nothing to close and
// returns true.
bool dclose() {
  if (st.fp == kBadHandle) return true;
  bool ok = w32::CloseFileHandle(st.fp, st.mng) != 0;
  st.fp = kBadHandle;
  return ok;
}

uint32_t UtGetFileSize() { return w32::GetFileSize(st.fp, nullptr, st.mng, st.pathKind); }

bool ReadAt(uint32_t offset, void* buf, uint32_t n) {
  return dlseek(offset) && dread(buf, n) == n;
}

// ---- recognition -------------------------------------------------------------

namespace {

// Compares the terminator too, so "DIC" does not match a header that starts with "DICPLS1"; n <
// room keeps that terminator inside the field.
bool IdIs(const uint8_t* p, const char* id, uint32_t room) {
  size_t n = std::strlen(id);
  return n < room && std::memcmp(p, id, n + 1) == 0;
}

// Kind of a common header of 20 bytes (0 when none).
uint32_t CommonKind(const uint8_t* head) {
  // The version is big-endian, unlike the little-endian fields of the headers that follow.
  uint16_t ver = qiro::GetBE16(head + 18);
  if (IdIs(head, "DIC", 8)) {
    if (ver == 1) return IdIs(head + 8, "QIRO7R", 10) ? kKind7R : kKind7;
    if (ver == 4) return kKind8;
  } else if (IdIs(head, "DICPLS1", 8) && ver == 1) {
    return kKindRam;
  }
  return 0;
}

// Kind of an unscrambled oldest-kind head (3 for the 512-byte format).
uint32_t OldKind(const uint8_t* head64) {
  uint16_t count = qiro::GetLE16(head64), format = qiro::GetLE16(head64 + 2);
  if (format == 0 && count >= 1 && count <= 1919) return kKind3;
  if (format == 4 && count >= 1 && count <= 639) return kKind5;
  return 0;
}

}  // namespace

uint32_t RecogniseKind(const uint8_t* bytes, uint32_t n) {
  uint8_t head[64] = {};
  // A file shorter than 64 bytes is padded with zeros, so the tests below can read the whole head.
  std::memcpy(head, bytes, n < 64 ? n : 64);
  if (uint32_t k = CommonKind(head)) return k;
  // The common header is stored plain and must be tested before this call, which changes head in
  // place.
  qiro::MemoryRight(head, 64);
  return OldKind(head);
}

// ---- buffers -----------------------------------------------------------------

bool InitBuffer(uint32_t kind) {
  // Everything is allocated in a local first: if an allocation throws, st.buf and st.haveBuffers
  // are still as they were when call_dic catches it.
  Buffers b;
  b.bc.assign(kBcBuf, 0);
  b.tail.assign(kTailBuf, 0);
  b.rec.assign(kRecLimit, 0);
  b.tailArea.assign(kTailBuf, 0);
  b.temp.assign(2048, 0);
  if (IsOldKind(kind)) b.old.assign(4096, 0);
  b.ram.assign(4096, 0);
  st.buf = std::move(b);
  st.haveBuffers = true;
  ForgetBlock();
  st.recLimit = kRamRecLimit;
  // Drops the handle without closing it, so an open file must be closed before this runs; Op0 does
  // so through CloseAll.
  st.fp = kBadHandle;
  st.ver = kNoKind;
  ResetWalk();
  return true;
}

int FreeAllBuffer() {
  st.buf = Buffers();
  st.haveBuffers = false;
  st.rt.clear();
  st.rows.clear();
  ForgetBlock();
  return 0;
}

// ---- headers -----------------------------------------------------------------

namespace {

// The header and table readers share these results: 1 good, 2 contents not acceptable, -1 read
// failed.
int ReadKyotuHead(uint32_t& kind) {
  uint8_t head[20];
  if (!ReadAt(0, head, 20)) return -1;
  kind = CommonKind(head);
  return kind ? 1 : 2;
}

int ReadDic7Head(Header& h) {
  uint8_t b[64];
  if (!ReadAt(128, b, 64)) return -1;
  // i counts 16-bit words, so w(16) is bytes 32 and 33 of the header, at file offset 160.
  auto w = [&](int i) { return uint32_t(qiro::GetLE16(b + 2 * i)); };
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 12})
    if (w(i) >= 32768) return 2;  // 16-bit offsets read as signed
  h.oneOnOff = w(0);
  h.oneOnSize = w(8);
  h.posOff = w(1);
  h.posSize = w(9);
  h.hufOff = w(2);
  h.tempOff = w(4);
  h.tempSize = w(12);
  h.rtOff = w(5);
  h.btOff = w(6);
  h.base = w(7);
  h.blocks = w(16);
  // Entry and row widths are fixed for this layout; kind 8 reads them from its header.
  h.rtEntry = 5;
  h.btRow = 14;
  h.maxBc = kMax7;
  h.maxTail = kMax7;
  h.maxStates = kStates7;
  h.yTerm = 0xFD;
  h.rTerm = 0xFE;
  return 1;
}

int ReadDic8Head(Header& h) {
  uint8_t b[128];
  if (!ReadAt(128, b, 128)) return -1;
  h.oneOnOff = qiro::GetLE16(b + 0);
  h.posOff = qiro::GetLE16(b + 2);
  h.codeOff = qiro::GetLE16(b + 4);
  h.tempOff = qiro::GetLE16(b + 8);
  // These three offsets have 32 bits here, so the tables and blocks of kind 8 may lie beyond the
  // first 64 KB.
  h.rtOff = qiro::GetLE32(b + 12);
  h.btOff = qiro::GetLE32(b + 16);
  h.base = qiro::GetLE32(b + 20);
  h.oneOnSize = qiro::GetLE16(b + 32);
  h.posSize = qiro::GetLE16(b + 34);
  h.codeSize = qiro::GetLE16(b + 36);
  h.tempSize = qiro::GetLE16(b + 40);
  h.rtEntry = qiro::GetLE16(b + 52);
  h.btRow = qiro::GetLE16(b + 54);
  h.maxBc = qiro::GetLE16(b + 60);
  h.maxTail = qiro::GetLE16(b + 62);
  h.blocks = qiro::GetLE16(b + 64);
  h.yTerm = b[78];
  h.rTerm = b[79];
  h.maxStates = kStates8;
  // The buffers bound what a block may hold; an entry or row too small to
  // carry its fields, or far larger than they need, is a bad header.
  bool ok = h.rtEntry >= 1 && h.rtEntry <= 16 && h.btRow >= 12 && h.btRow <= 64 && h.maxBc <= kBcBuf &&
            h.maxTail <= kTailBuf && h.codeSize <= 512;
  // The limit on codeSize matters to ReadTables, which reads that many bytes into a 512-byte
  // array; a row needs 12 bytes because ReadBlockTable takes its last field from bytes 10 and 11.
  return ok ? 1 : 2;
}

// Serves kKindRam; DicFileOpen sends kKind7R through ReadDic7Head. No order-table or block-table
// fields are filled, since ReadTables skips both for kKindRam.
int ReadDic7RHead(Header& h) {
  uint8_t b[64];
  if (!ReadAt(128, b, 64)) return -1;
  h.oneOnOff = qiro::GetLE16(b + 0);
  h.rtOff = qiro::GetLE16(b + 2);
  h.tempOff = qiro::GetLE16(b + 4);
  h.base = qiro::GetLE16(b + 6);
  h.oneOnSize = qiro::GetLE16(b + 8);
  h.tempSize = qiro::GetLE16(b + 12);
  h.blocks = qiro::GetLE16(b + 22);
  h.rtEntry = 7;
  h.yTerm = 0xFD;
  h.rTerm = 0xFE;
  return 1;
}

// The reading table: one front-coded entry per block, scrambled per 64 bytes.
// A shared count reaches at most the whole earlier entry; a first entry that
// claims shared bytes makes the header bad.
int ReadYomiTable(const Header& h) {
  // The padding is read from the file as well: 10 entries of 7 bytes need 128 bytes there, not 70.
  uint32_t len = Round64(h.rtEntry * h.blocks);
  std::vector<uint8_t> raw(len);
  if (!ReadAt(h.rtOff, raw.data(), len)) return -1;
  qiro::MemoryRight(raw.data(), len);
  st.rt.assign(h.blocks, std::string());
  std::string whole;
  bool haveWhole = false;
  for (uint32_t i = 0; i < h.blocks; ++i) {
    const uint8_t* e = raw.data() + i * h.rtEntry;
    uint32_t n = 0;
    while (n < h.rtEntry && e[n] != 0) ++n;
    std::string y;
    // A first byte of 1 to 15 is a count of shared bytes, not text: after the whole entry ABCDE,
    // the entry 2,X,Y gives ABXY. Only entries stored whole replace the base, so counts never
    // refer to a front-coded neighbour. An entry starting with 0 is an empty reading and becomes
    // the new base.
    if (n > 0 && e[0] < 16) {
      if (!haveWhole) return 2;
      uint32_t shared = e[0] < whole.size() ? e[0] : uint32_t(whole.size());
      y = whole.substr(0, shared) + std::string(reinterpret_cast<const char*>(e + 1), n - 1);
    } else {
      y.assign(reinterpret_cast<const char*>(e), n);
      whole = y;
      haveWhole = true;
    }
    if (y.size() > kMaxYomi) y.resize(kMaxYomi);
    st.rt[i] = y;
  }
  return 1;
}

int ReadBlockTable(const Header& h) {
  // The table holds one row more than there are blocks.
  uint32_t rows = h.blocks + 1;
  std::vector<uint8_t> raw(size_t(rows) * h.btRow + 2);
  uint32_t len = rows * h.btRow + (Is7(st.ver) ? 2 : 0);
  if (!ReadAt(h.btOff, raw.data(), len)) return -1;
  st.rows.resize(rows);
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t* r = raw.data() + size_t(i) * h.btRow;
    st.rows[i].bcOff = qiro::GetLE32(r);
    st.rows[i].bcSize = qiro::GetLE16(r + 4);
    st.rows[i].tailSize = qiro::GetLE16(r + 6);
    st.rows[i].next = qiro::GetLE16(r + 10);
  }
  // For these kinds two bytes after the last row hold the first block number. The write goes
  // through st.h because h is a const reference to it.
  if (Is7(st.ver)) st.h.firstBlock = qiro::GetLE16(raw.data() + size_t(rows) * h.btRow);
  return 1;
}

// Huffman node pairs: every child is an output byte (below 256) or an inner
// node (256..510); anything else makes the header bad.
int ReadHuffman(const Header& h) {
  uint8_t raw[1788];
  if (!ReadAt(h.hufOff, raw, sizeof raw)) return -1;
  for (int k = 0; k < 255; ++k) {
    for (int c = 0; c < 2; ++c) {
      uint16_t v = qiro::GetLE16(raw + 4 * k + 2 * c);
      // The highest value, 510, is 256 + 254, which matches the last of the 255 node pairs.
      if (v > 510) return 2;
      st.huf[k][c] = v;
    }
  }
  return 1;
}

// The project's built-in code table of kind 7: the bytes 0xA0..0xFF (the
// half-width kana and the terminators) take codes 1..96 in byte order; other
// bytes have no transition.
void LoadCode7Data() {
  // For example 0xA0 gives 1, 0xFD gives 94 and 0xFF gives 96.
  for (int c = 0; c < 256; ++c) st.code[c] = c >= 0xA0 ? uint16_t(c - 0x9F) : 0;
}

int ReadTables() {
  Header& h = st.h;
  // 1. one-on table, 2. part-of-speech order table: only their presence counts.
  if (h.oneOnSize < 177) {
    std::vector<uint8_t> t(h.oneOnSize);
    if (h.oneOnSize && !ReadAt(h.oneOnOff, t.data(), h.oneOnSize)) return -1;
  }
  if (st.ver != kKindRam) {
    uint32_t n = h.posSize < 512 ? h.posSize : 512;
    std::vector<uint8_t> t(n);
    if (n && !ReadAt(h.posOff, t.data(), n)) return -1;
  }
  // 3. Huffman table, 4. code table.
  if (Is7(st.ver)) {
    if (int r = ReadHuffman(h); r != 1) return r;
    LoadCode7Data();
  } else if (st.ver == kKind8) {
    // Starts zeroed, so bytes beyond a short table get code 0: a codeSize of 200 fills only the
    // codes of bytes 0 to 99.
    uint8_t raw[512] = {};
    if (h.codeSize && !ReadAt(h.codeOff, raw, h.codeSize)) return -1;
    for (int c = 0; c < 256; ++c) st.code[c] = qiro::GetLE16(raw + 2 * c);
  }
  // 5. temporary-word area.
  uint32_t tn = h.tempSize < 2048 ? h.tempSize : 2048;
  if (tn) {
    // The cap of 2048 is the size InitBuffer gave temp.
    if (!ReadAt(h.tempOff, st.buf.temp.data(), tn)) return -1;
    qiro::MemoryRight(st.buf.temp.data(), tn);
  }
  // 6. reading table, 7. block table.
  if (h.blocks == 0) return 2;
  if (int r = ReadYomiTable(h); r != 1) return r;
  if (st.ver != kKindRam)
    if (int r = ReadBlockTable(h); r != 1) return r;
  return 1;
}

}  // namespace

int DicFileOpen() {
  st.recLimit = kRecLimit;
  int o = dopen();
  if (o != 0) return o == -7 ? 3 : -1;
  uint32_t kind = 0;
  int r = ReadKyotuHead(kind);
  if (r == 1) {
    // Has to be set before ReadTables, which chooses the tables to read by st.ver. After a failure
    // it may stay set until Op0's CloseAll puts kNoKind back.
    st.ver = kind;
    Header h;
    r = kind == kKind8 ? ReadDic8Head(h) : kind == kKindRam ? ReadDic7RHead(h) : ReadDic7Head(h);
    if (r == 1) {
      st.h = h;
      if (kind == kKindRam) st.recLimit = kRamRecLimit;
      r = ReadTables();
    }
  }
  if (r != 1) {
    // A failed open releases its file at once.
    dclose();
    return r == 2 ? 2 : -1;
  }
  ForgetBlock();
  st.opened = true;
  return 1;
}

int OldDicFileOpen() {
  if (dopen() != 0) return -1;
  uint8_t head[64];
  if (!ReadAt(0, head, 64)) {
    dclose();
    return -1;
  }
  qiro::MemoryRight(head, 64);
  uint32_t kind = OldKind(head);
  if (kind == 0) {
    st.h.blocks = 65535;
    dclose();
    return 2;
  }
  Header h;
  h.blocks = qiro::GetLE16(head);
  if (kind == kKind3) {
    uint8_t probe[kOld34Block];
    // The head does not tell kinds 3 and 4 apart, the file's length does: when a full block can be
    // read at index blocks + 1, the file is taken as kind 4. The bytes of that block are not
    // looked at.
    if (ReadAt(kOld34Base + kOld34Block * (h.blocks + 1), probe, kOld34Block)) kind = kKind4;
    h.yTerm = 0x3A;
    h.rTerm = 0x3B;
  } else {
    h.yTerm = 0xF0;
    h.rTerm = 0xFF;
  }
  st.h = h;
  st.ver = kind;
  st.recLimit = kRamRecLimit;
  ForgetBlock();
  st.opened = true;
  return 1;
}

// Returns 1 when a dictionary was open, 0 when none was, and -1 when closing failed; st.opened is
// cleared in each case.
int DicFileClose() {
  bool wasOpen = st.opened;
  bool ok = dclose();
  st.opened = false;
  std::fill(st.buf.temp.begin(), st.buf.temp.end(), 0);
  if (!ok) return -1;
  return wasOpen ? 1 : 0;
}

}  // namespace v9
