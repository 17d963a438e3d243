// Kanji dictionary loader, code-block lookups and the reading trie.
//
// Every size, count and offset taken from the file is checked before use: the
// header and the fixed tables at load time (the load fails), records and trie
// blocks at each lookup (the lookup fails with KS_LIMIT or KS_NOTFOUND).
#include <cstring>
#include <new>

#include "kdic.h"

namespace qvt {
namespace {

// Loads the dictionary's header and index tables into sh, then answers lookups by character, by
// Shift-JIS code and by reading. Loading has a fixed order: the index vectors get their size, the
// headers are read and checked, and the table readers rely on the counts and capacities set by
// that check. The two code lookups choose a block from tables in memory, read its 64 entries from
// the file and search them. A reading lookup loads a trie block, keeps it in sh for later calls,
// walks it and decodes the list stored behind it.
constexpr uint32_t kCommonHeader = 128;
constexpr uint32_t kDicHeader = 96;

// Blocks that hold characters: count / 64 + 1 in the file, the last one holding
// count mod 64 characters; an empty last block is not searched.
uint32_t UsedBlocks(uint32_t count) { return count / kBlockChars + (count % kBlockChars ? 1 : 0); }
// With 130 characters, blocks 0 and 1 hold 64 each and block 2 holds 2. With 128 there are two
// used blocks, and the zero remainder must count as a full 64 for the last one.
uint32_t CharsInBlock(uint32_t count, uint32_t block) {
  return block + 1 < UsedBlocks(count) || count % kBlockChars == 0 ? kBlockChars
                                                                   : count % kBlockChars;
}

// ReadIndex writes through keys[i] and offsets[i] without resizing, so these vectors need their
// full capacity first.
bool InitStruct() {
  try {
    sh.san.keys.assign(kSanPairs, 0);
    sh.san.offsets.assign(kSanPairs, 0);
    sh.info.keys.assign(kInfoPairs, 0);
    sh.info.offsets.assign(kInfoPairs, 0);
    sh.busInfo.keys.assign(kInfoPairs, 0);
    sh.busInfo.offsets.assign(kInfoPairs, 0);
  } catch (const std::bad_alloc&) {
    FreeTables();
    sh.status = KS_MEMORY;
    return false;
  }
  return true;
}

bool Read_CommonFileHeader(NSIO_MNG* mng) {
  uint8_t h[kCommonHeader];
  if (!ReadAt(0, h, sizeof h, mng)) return false;
  if (memcmp(h, "DKD", 3) != 0 || memcmp(h + 8, "QIRO", 4) != 0 || h[19] != 9) {
    sh.status = KS_NOTDIC;
    return false;
  }
  return true;
}

bool Read_DicHeader(NSIO_MNG* mng) {
  uint8_t h[kDicHeader];
  if (!ReadAt(kCommonHeader, h, sizeof h, mng)) return false;
  // Fields are named by their file offset; the array starts at 128.
  auto L = [&](int off) { return UCHAR2LONG(h + (off - 128)); };
  auto W = [&](int off) { return UCHAR2WCHAR(h + (off - 128)); };
  sh.kakTable = L(128);
  sh.kakBase = L(132);
  sh.busTable = L(136);
  sh.busBase = L(140);
  sh.san.table = L(144);
  sh.san.base = L(148);
  sh.yomiCodeOff = L(152);
  sh.yomiTblOff = L(156);
  sh.yomiBlkOff = L(160);
  sh.info.table = L(168);
  sh.info.base = L(172);
  sh.busInfo.table = L(176);
  sh.busInfo.base = L(180);
  sh.sjisTable = L(184);
  sh.sjisBase = L(188);
  sh.infoCount = W(196);
  sh.maxStroke = W(198);
  sh.radicals = W(200);
  sh.sanCount = W(202);
  sh.codeTblBytes = W(204);
  sh.yomiEntrySize = W(210);
  sh.yomiRowSize = W(212);
  sh.yomiBlocks = W(218);
  sh.yomiEnd = h[222 - 128];
  return true;
}

// The header's fixed differences, maxima and index capacities.
bool ChkHeaderDefineVal() {
  // Each base must lie directly behind its table: 64 * 4 = 256, 1536 * 4 = 6144, 160 * 8 = 1280
  // and 320 * 8 = 2560 bytes. The first test keeps table + d from wrapping around 32 bits.
  auto diff = [](uint32_t table, uint32_t base, uint32_t d) {
    return table <= 0xFFFFFFFFu - d && base == table + d;
  };
  if (!diff(sh.kakTable, sh.kakBase, 256) || !diff(sh.busTable, sh.busBase, 6144) ||
      !diff(sh.san.table, sh.san.base, 1280) || !diff(sh.info.table, sh.info.base, 2560) ||
      !diff(sh.busInfo.table, sh.busInfo.base, 2560) || !diff(sh.sjisTable, sh.sjisBase, 256))
    return false;
  // ReadIndex takes its read size from pairs and its number of used blocks from count, so both are
  // set here before any index is read.
  sh.san.pairs = kSanPairs;
  sh.info.pairs = sh.busInfo.pairs = kInfoPairs;
  sh.san.count = sh.sanCount;
  sh.info.count = sh.busInfo.count = sh.infoCount;
  if (sh.maxStroke > kStrokeEntries || sh.radicals > kRadicalEntries ||
      sh.codeTblBytes > kMaxCodeTblBytes || sh.yomiBlocks > kMaxYomiBlocks ||
      sh.yomiEntrySize != kYomiKeyLen || sh.yomiRowSize != 12)
    return false;
  // count / 64 + 1 pairs must fit each index, and the Shift-JIS table its rows.
  if (sh.sanCount / kBlockChars + 1 > kSanPairs || sh.infoCount / kBlockChars + 1 > kInfoPairs ||
      sh.radicals / kBlockChars + 1 > kSjisRows)
    return false;
  return true;
}

bool ReadLongs(uint32_t offset, uint32_t* out, uint32_t n, NSIO_MNG* mng) {
  std::vector<uint8_t> buf(size_t(n) * 4);
  if (!ReadAt(offset, buf.data(), n * 4, mng)) return false;
  for (uint32_t i = 0; i < n; ++i) out[i] = UCHAR2LONG(&buf[i * 4]);
  return true;
}

// All pairs of the capacity are read, but blocks limits later searches to those that hold
// characters.
bool ReadIndex(CodeIndex& ix, NSIO_MNG* mng) {
  std::vector<uint8_t> buf(size_t(ix.pairs) * 8);
  if (!ReadAt(ix.table, buf.data(), ix.pairs * 8, mng)) return false;
  for (uint32_t i = 0; i < ix.pairs; ++i) {
    ix.keys[i] = UCHAR2LONG(&buf[i * 8]);
    ix.offsets[i] = UCHAR2LONG(&buf[i * 8 + 4]);
  }
  ix.blocks = UsedBlocks(ix.count);
  return true;
}

bool Read_YomiTbls(NSIO_MNG* mng) {
  // Forget the trie block in memory, since its number would refer to the tables being replaced.
  sh.curBlock = -1;
  // A byte without an entry keeps code 0, which ChkCheckVal treats as having no transition.
  memset(sh.yomiCode, 0, sizeof sh.yomiCode);
  uint8_t code[kMaxCodeTblBytes];
  if (sh.codeTblBytes > 0) {
    if (!ReadAt(sh.yomiCodeOff, code, sh.codeTblBytes, mng)) return false;
    for (uint32_t i = 0; i + 1 < sh.codeTblBytes; i += 2) sh.yomiCode[i / 2] = UCHAR2WCHAR(code + i);
  }
  uint32_t n = sh.yomiBlocks;
  sh.yomiKeys.assign(size_t(n) * kYomiKeyLen, 0);
  if (n > 0 && !ReadAt(sh.yomiTblOff, sh.yomiKeys.data(), n * kYomiKeyLen, mng)) return false;
  std::vector<uint8_t> rows(size_t(n + 1) * 12);
  if (!ReadAt(sh.yomiBlkOff, rows.data(), (n + 1) * 12, mng)) return false;
  sh.yomiRows.resize(n + 1);
  for (uint32_t i = 0; i <= n; ++i) {
    YomiRow& r = sh.yomiRows[i];
    r.daOffset = UCHAR2LONG(&rows[i * 12]);
    r.daSize = UCHAR2WCHAR(&rows[i * 12 + 4]);
    // At least 8 bytes give the trie its states 0 and 1, and a multiple of 4 gives whole
    // base/check pairs. The upper bound lets ReadYomiBlock use a fixed buffer, and the last test
    // keeps the end of the block, where the tail starts, within 32 bits. The extra row n is not
    // checked because no lookup selects it.
    if (i < n && (r.daSize > kMaxDaBytes || r.daSize < 8 || r.daSize % 4 != 0 ||
                  r.daOffset > 0xFFFFFFFFu - r.daSize))
      return false;
  }
  return true;
}

bool Read_BusNoTbl(NSIO_MNG* mng) {
  uint8_t buf[256];
  if (!ReadAt(sh.sjisTable, buf, sizeof buf, mng)) return false;
  // A row is a 2-byte key and a 4-byte offset, so 42 rows fill 252 of the 256 bytes.
  for (uint32_t i = 0; i < kSjisRows; ++i) {
    sh.sjisKeys[i] = UCHAR2WCHAR(buf + i * 6);
    sh.sjisOffs[i] = UCHAR2LONG(buf + i * 6 + 2);
  }
  sh.sjisBlocks = UsedBlocks(sh.radicals);
  return true;
}

// The block whose key is at most code while the next key is above it; the last
// block takes every code from its key up.  -1 below the first key.
template <typename T>
int GetBlockNo(T code, const T* keys, uint32_t blocks) {
  if (blocks == 0 || code < keys[0]) return -1;
  uint32_t lo = 0, hi = blocks - 1;
  while (lo < hi) {
    // The middle is rounded up because lo = mid would otherwise repeat forever once hi is lo + 1.
    // For keys 10, 20, 30 and code 25, mid 1 moves lo to 1, mid 2 moves hi to 1, and block 1 is
    // returned.
    uint32_t mid = lo + (hi - lo + 1) / 2;
    if (keys[mid] <= code)
      lo = mid;
    else
      hi = mid - 1;
  }
  return int(lo);
}

// Exact match among the first n codes of a block; -1 when absent.
template <typename T>
int GetJittaiIndex(T code, const T* codes, uint32_t n) {
  // The range excludes hi, so n = 0 ends at once with -1. The codes must be in ascending order.
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (codes[mid] == code) return int(mid);
    if (codes[mid] < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

}  // namespace

void FreeTables() {
  for (CodeIndex* ix : {&sh.san, &sh.info, &sh.busInfo}) {
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<uint32_t>().swap(ix->keys);
    std::vector<uint32_t>().swap(ix->offsets);
  }
  std::vector<uint8_t>().swap(sh.yomiKeys);
  std::vector<YomiRow>().swap(sh.yomiRows);
  std::vector<int16_t>().swap(sh.base);
  std::vector<uint16_t>().swap(sh.check);
  sh.curBlock = -1;
  sh.loaded = false;
}

bool Read_KdicMain(NSIO_MNG* mng) {
  if (!InitStruct()) return false;
  try {
    if (!Read_CommonFileHeader(mng) || !Read_DicHeader(mng) || !ChkHeaderDefineVal() ||
        !ReadLongs(sh.kakTable, sh.kakTbl, kStrokeEntries, mng) ||
        !ReadLongs(sh.busTable, sh.busTbl, kRadicalEntries, mng) || !ReadIndex(sh.san, mng) ||
        !Read_YomiTbls(mng) || !ReadIndex(sh.info, mng) || !ReadIndex(sh.busInfo, mng) ||
        !Read_BusNoTbl(mng))
      return false;
  } catch (const std::bad_alloc&) {
    sh.status = KS_MEMORY;
    return false;
  }
  // Set only after every table has been read, so a partly filled state is not marked as loaded by
  // this call.
  sh.loaded = true;
  return true;
}

// On success the file is left at the record, which must be read before another call moves the
// shared position.
bool SeekToData(const uint16_t* kanji, CodeIndex& ix, NSIO_MNG* mng) {
  uint32_t code;
  if (!UTF16_UTF32_CONV(kanji, &code)) return false;
  int block = GetBlockNo(code, ix.keys.data(), ix.blocks);
  if (block < 0) {
    sh.status = KS_NOCHAR;
    return false;
  }
  uint32_t start = ix.base + ix.offsets[block];
  if (start < ix.base) {
    sh.status = KS_LIMIT;
    return false;
  }
  uint8_t tbl[kBlockChars * 8];
  if (!ReadAt(start, tbl, sizeof tbl, mng)) return false;  // ReadCodeTbl
  uint32_t codes[kBlockChars], offs[kBlockChars];
  for (uint32_t i = 0; i < kBlockChars; ++i) {
    codes[i] = UCHAR2LONG(tbl + i * 8);
    offs[i] = UCHAR2LONG(tbl + i * 8 + 4);
  }
  // The last block is read at full size too, so the search is limited to its filled entries.
  int k = GetJittaiIndex(code, codes, CharsInBlock(ix.count, uint32_t(block)));
  if (k < 0) {
    sh.status = KS_NOCHAR;
    return false;
  }
  // Record offsets count from the end of the block's 64 * 8 = 512 byte table: with start 4096 and
  // offset 100 the record is at 4708.
  uint32_t rec = start + 512 + offs[k];
  if (rec < start) {
    sh.status = KS_LIMIT;
    return false;
  }
  return kdlseek(rec, mng);
}

bool SeekSjis(uint16_t code, uint16_t* radical, NSIO_MNG* mng) {
  int block = GetBlockNo(code, sh.sjisKeys, sh.sjisBlocks);
  if (block < 0) {
    sh.status = KS_NOCHAR;
    return false;
  }
  uint32_t start = sh.sjisBase + sh.sjisOffs[block];
  uint8_t tbl[256];
  if (start < sh.sjisBase || !ReadAt(start, tbl, sizeof tbl, mng)) return false;
  uint16_t codes[kBlockChars];
  // An entry here is two 16-bit fields, the code and then its radical number, so a block takes 64
  // * 4 = 256 bytes.
  for (uint32_t i = 0; i < kBlockChars; ++i) codes[i] = UCHAR2WCHAR(tbl + i * 4);
  int k = GetJittaiIndex(code, codes, CharsInBlock(sh.radicals, uint32_t(block)));
  if (k < 0) {
    sh.status = KS_NOCHAR;
    return false;
  }
  *radical = UCHAR2WCHAR(tbl + k * 4 + 2);
  return true;
}

// ---- reading trie -----------------------------------------------------------

namespace {

// A block's first reading, at most 5 bytes, as a terminated string.
void YomiKey(uint32_t block, uint8_t out[kYomiKeyLen + 1]) {
  // A stored key may use all 5 bytes without a zero, so yystrcmp needs the added terminator.
  memcpy(out, &sh.yomiKeys[size_t(block) * kYomiKeyLen], kYomiKeyLen);
  out[kYomiKeyLen] = 0;
}

// The last block whose first reading is not above the reading; -1 when the
// reading sorts before block 0.
int GetSubBlockNo(const uint8_t* yomi, uint32_t from) {
  uint8_t key[kYomiKeyLen + 1];
  uint32_t i = from;
  for (; i < sh.yomiBlocks; ++i) {
    YomiKey(i, key);
    if (yystrcmp(key, yomi) > 0) break;
  }
  // If block 7 is the first whose key is above the reading, the result is 6. If block 0 is already
  // above it, the result is -1, which ReadYomiBlock turns into KS_NOTFOUND.
  return int(i) - 1;
}

int GetBlockNoYM(const uint8_t* yomi) {
  if (sh.yomiBlocks == 0) return -1;
  uint32_t lo = 0, hi = sh.yomiBlocks - 1;
  uint8_t key[kYomiKeyLen + 1];
  // Halve while the range is wide, then let GetSubBlockNo scan the rest. The gap of at least 11
  // also means that lo = mid moves forward although mid is rounded down.
  while (hi - lo >= 11) {
    uint32_t mid = lo + (hi - lo) / 2;
    YomiKey(mid, key);
    int c = yystrcmp(key, yomi);
    if (c == 0) return int(mid);
    if (c > 0)
      hi = mid - 1;
    else
      lo = mid;
  }
  return GetSubBlockNo(yomi, lo);
}

bool ReadYomiBlock(int block, NSIO_MNG* mng) {
  if (block < 0 || uint32_t(block) >= sh.yomiBlocks) {
    sh.status = KS_NOTFOUND;
    return false;
  }
  if (block == sh.curBlock) return true;
  // The number is cleared before reading and set again at the end, so a failed read cannot leave
  // half-replaced arrays that pass for a cached block.
  sh.curBlock = -1;
  const YomiRow& r = sh.yomiRows[block];
  uint8_t buf[kMaxDaBytes];
  if (!ReadAt(r.daOffset, buf, r.daSize, mng)) return false;  // ReadBc
  uint32_t pairs = r.daSize / 4;
  sh.base.resize(pairs);
  sh.check.resize(pairs);
  for (uint32_t i = 0; i < pairs; ++i) {
    sh.base[i] = int16_t(UCHAR2WCHAR(buf + i * 4));
    sh.check[i] = UCHAR2WCHAR(buf + i * 4 + 2);
  }
  sh.tailArea = r.daOffset + r.daSize;
  sh.curBlock = block;
  return true;
}

// The target of a transition, or 0 when there is none.
uint32_t ChkCheckVal(uint32_t s, uint8_t c) {
  uint16_t code = sh.yomiCode[c];
  if (code == 0) return 0;
  // A child state is the parent's base plus the byte's code: base 10 and code 5 lead to state 15.
  // It counts only if it lies within 1 to base[0], the low 10 bits of its check name the parent,
  // and its own base is not 0.
  int32_t t = int32_t(sh.base[s]) + code;
  int32_t states = sh.base[0];
  if (t < 1 || t > states || uint32_t(t) >= sh.base.size()) return 0;
  if ((sh.check[t] & 0x3FF) != s || sh.base[t] == 0) return 0;
  return uint32_t(t);
}

}  // namespace

bool SearchByYomiW(const uint8_t* yomi, std::vector<uint32_t>& out, NSIO_MNG* mng) {
  out.clear();
  size_t len = strlen(reinterpret_cast<const char*>(yomi));
  if (len == 0 || len > 128) {
    sh.status = KS_NOTFOUND;
    return false;
  }
  if (!ReadYomiBlock(GetBlockNoYM(yomi), mng)) return false;
  // KenYomiCatEnd: the reading with its terminator.
  uint8_t q[130];
  memcpy(q, yomi, len);
  q[len] = sh.yomiEnd;
  size_t qlen = len + 1;

  // The walk starts at state 1, as entry 0 holds the highest state number.
  uint32_t s = 1, leaf = 0;
  size_t pos = 0;
  bool rest = false;
  if (sh.base.size() < 2) {
    sh.status = KS_NOTFOUND;
    return false;
  }
  while (pos < qlen) {
    uint8_t c = q[pos++];
    uint32_t t = ChkCheckVal(s, c);
    if (t == 0) break;
    if (sh.base[t] < 0) {
      // A negative base marks a leaf, and its negation is the distance into the tail: -40 means 40
      // bytes past tailArea. If the leaf is met before the terminator, the trie has only proved a
      // prefix and the remaining bytes must be compared in the tail.
      leaf = uint32_t(-int32_t(sh.base[t]));
      rest = c != sh.yomiEnd;
      break;
    }
    if (c == sh.yomiEnd) break;  // a terminator child must be a leaf
    s = t;
  }
  if (leaf == 0) {
    sh.status = KS_NOTFOUND;
    return false;
  }

  // ReadRecData: the tail, first 256 bytes, then again when the list is longer.
  uint32_t at = sh.tailArea + leaf;
  if (at < sh.tailArea || !kdlseek(at, mng)) {
    if (at < sh.tailArea) sh.status = KS_LIMIT;
    return false;
  }
  uint8_t head[256];
  // Not ReadAt, because a tail close to the end of the file may hold fewer than 256 bytes and
  // still be complete.
  long got = kdread(head, sizeof head, mng);
  if (got < 0) return false;
  size_t have = size_t(got), p = 0;
  // GetHyokiFromTail: the stored rest of the reading must equal the query's.
  if (rest) {
    size_t restLen = qlen - pos;  // what follows the leaf, terminator included
    size_t i = 0;
    while (i < have && head[i] != sh.yomiEnd) ++i;
    if (i == have) {
      sh.status = KS_LIMIT;
      return false;
    }
    // For a 4-byte reading whose leaf comes at the third byte, pos is 3 and restLen is 2: the
    // fourth byte and the terminator. Comparing lengths first rejects a stored rest that is longer
    // or shorter.
    if (i + 1 != restLen || memcmp(head, q + pos, restLen) != 0) {
      sh.status = KS_NOTFOUND;
      return false;
    }
    p = i + 1;
  }
  if (p + 2 > have) {
    sh.status = KS_LIMIT;
    return false;
  }
  uint32_t n = UCHAR2WCHAR(head + p);
  if (n == 0) {
    sh.status = KS_NOTFOUND;
    return false;
  }
  // This bound also keeps n within the units array below.
  if (n > kMaxYomiList) {
    sh.status = KS_LIMIT;
    return false;
  }
  std::vector<uint8_t> rec;
  const uint8_t* list = head + p + 2;
  // With p = 0, 127 units end exactly at byte 256 and are used in place, while 128 need 258 bytes
  // and are read again from the file as a whole.
  if (p + 2 + size_t(n) * 2 > have) {
    rec.resize(size_t(n) * 2);
    if (!ReadAt(at + uint32_t(p) + 2, rec.data(), n * 2, mng)) return false;
    list = rec.data();
  }
  uint16_t units[kMaxYomiList];
  // The list's characters are big-endian, unlike the count before them.
  for (uint32_t i = 0; i < n; ++i) units[i] = UCHAR2WCHAR_REV(list + i * 2);
  // A surrogate pair takes two of the n units, so out can end up with fewer than n code points.
  return UTF16_UTF32(units, n, out, kMaxYomiList);
}

}  // namespace qvt
