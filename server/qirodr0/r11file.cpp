// Version-10 dictionaries: file access, kind detection, tables, blocks, record
// contents and the range walk of one file.
#include <algorithm>
#include <cstring>

#include "byteorder.h"
#include "r11dic.h"
#include "v9dic.h"
#include "win32.h"

namespace r11 {

// Reads version-10 dictionary files from raw bytes up to the walk over their words. CheckQiroDic
// only identifies a file; CDicFile::DicOpen loads the code table and the block rows that the other
// calls depend on. A reading is then located in steps: GetBlockNo picks a row, ReadBlock loads
// that block and lists its keys, Contents follows a link number into the tail, and CDicCont::Load
// parses the words there. Search and GetCmnt sit on top, and CDicFile keeps the current block,
// reading and word position between their calls. Failures come back as false with an error code,
// and a parse that runs out of its bounds counts as damage.
uint32_t g_lastError = kNoError;

// Folds Win32 error codes into the reader's own small set, for example 2 and 3 (file or path not
// found) into 3 and 32 (sharing violation) into 5. Codes without a case, 0 included, give 0.
uint32_t ConvertErrorCode(uint32_t e) {
  switch (e) {
    case 2: case 3: return 3;
    case 4: case 5: case 6: case 20: case 23: case 25: case 26: case 27: case 29: case 30:
      return 1;
    case 19: return 2;
    case 21: return 25;
    case 32: return 5;
    case 80: return 4;
    default: return 0;
  }
}

// ---- file object ---------------------------------------------------------------

uint32_t CQiroFile::Open(const char* name) {
  Close();
  // Cleared first so that the code read after a failed open belongs to this open and not to an
  // earlier call.
  w32::SetLastError(0);
  h_ = w32::CreateFile(name, w32::GENERIC_READ, 1, nullptr, w32::OPEN_EXISTING,
                       w32::FILE_ATTRIBUTE_NORMAL, nullptr, mng_, kind_);
  if (h_ != INVALID_HANDLE_VALUE) return 0;
  uint32_t e = w32::GetLastError();
  err_ = ConvertErrorCode(e);
  // The caller gets the Win32 code while err_ holds the converted one. Since 0 means success here,
  // a failure that left no code is returned as 2.
  return e == 0 ? 2 : e;
}

// Closing a file that is not open succeeds. The handle is forgotten even when closing fails, so it
// is not closed a second time.
bool CQiroFile::Close() {
  if (h_ == INVALID_HANDLE_VALUE) return true;
  bool ok = w32::CloseFileHandle(h_, mng_) != 0;
  h_ = INVALID_HANDLE_VALUE;
  if (!ok) err_ = ConvertErrorCode(w32::GetLastError());
  return ok;
}

// Returns 0 both for an empty file and for a failure; only err_ tells them apart, which
// CheckQiroDic relies on.
uint32_t CQiroFile::GetLength() {
  uint32_t n = w32::GetFileSize(h_, nullptr, mng_, kind_);
  if (n == w32::INVALID_FILE_SIZE) {
    err_ = ConvertErrorCode(w32::GetLastError());
    return 0;
  }
  return n;
}

bool CQiroFile::ReadAt(uint32_t offset, uint8_t* buf, uint32_t n) {
  // The seek takes a signed 32-bit distance, so an offset above 0x7FFFFFFF is refused before the
  // cast could turn it negative.
  if (offset > 0x7FFFFFFFu ||
      w32::SetFilePointer(h_, LONG(offset), nullptr, w32::FILE_BEGIN, mng_) != offset) {
    err_ = ConvertErrorCode(w32::GetLastError());
    return false;
  }
  DWORD done = 0;
  if (!w32::ReadFile(h_, buf, n, &done, nullptr, mng_)) {
    err_ = ConvertErrorCode(w32::GetLastError());
    return false;
  }
  // ReadFile reports success at the end of the file with fewer bytes, so the count must be
  // compared as well. Callers therefore get either the full n bytes or false.
  if (done != n) {
    err_ = 6;  // the file ends inside the area: damaged
    return false;
  }
  return true;
}

// ---- detection -----------------------------------------------------------------

namespace {

// Compares the terminating zero too, so the field must hold exactly this id and not merely begin
// with it. "QIRO10S" with its zero fills the room of 8 exactly.
bool IdIs(const uint8_t* p, const char* id, uint32_t room) {
  size_t n = std::strlen(id);
  return n < room && std::memcmp(p, id, n + 1) == 0;
}

}  // namespace

// Works on a zero-padded copy of 64 bytes, so a shorter head can be tested at fixed offsets. A
// "DIC" head of version 6 with neither id text returns 0 and sets badText; *user is written only
// for the two version-10 ids.
uint32_t KindOfHead(const uint8_t* bytes, uint32_t n, uint32_t* user, bool* badText) {
  uint8_t head[64] = {};
  std::memcpy(head, bytes, n < 64 ? n : 64);
  *badText = false;
  if (IdIs(head, "DIC", 8) && qiro::GetBE16(head + 18) == 6) {
    if (IdIs(head + 8, "QIRO10S", 8)) *user = 0;
    else if (IdIs(head + 8, "QIRO10U", 8)) *user = 1;
    else {
      *badText = true;
      return 0;
    }
    return kKind10;
  }
  // The other kinds are told apart as the older reader does.
  return v9::RecogniseKind(head, 64);
}

// Opens the file just long enough to read its head; it is closed again on each way out. *kind and
// *user are set only once the head has been read.
bool CheckQiroDic(CQiroFile& f, const char* name, uint32_t* kind, uint32_t* user) {
  if (uint32_t e = f.Open(name)) {
    SetError(e);
    return false;
  }
  uint32_t len = f.GetLength();
  uint8_t head[64] = {};
  uint32_t n = std::min<uint32_t>(len, 64);
  if (len == 0 || !f.ReadAt(0, head, n)) {
    // An empty file causes no read error of its own, so it is given code 6 here, the same as a
    // damaged one.
    uint32_t e = len == 0 && f.Error() == 0 ? 6 : f.Error();
    f.Close();
    SetError(e);
    return false;
  }
  bool badText = false;
  *user = 0;
  *kind = KindOfHead(head, n, user, &badText);
  if (!f.Close()) {
    SetError(f.Error());
    return false;
  }
  if (*kind == 0) {
    SetError(6);
    return false;
  }
  return true;
}

// ---- parts of speech -------------------------------------------------------------

namespace {

// One rule from the stored main and sub codes to a part-of-speech number; sub 0 accepts any sub
// code.
struct HinRow {
  uint8_t main, sub, no;
};
// Searched from the top, first match wins. Several codes may share a number: main 81 gives 23 for
// sub 2 and for sub 12, while main 81 with a sub code not listed gives 0.
constexpr HinRow kDicHinTbl[] = {
    {17, 0, 1},   {18, 128, 2}, {18, 64, 3},  {18, 32, 4},  {18, 16, 5},  {18, 8, 6},
    {18, 4, 7},   {18, 2, 8},   {26, 0, 9},   {27, 0, 10},  {28, 0, 11},  {29, 0, 12},
    {33, 0, 13},  {49, 0, 14},  {50, 0, 15},  {51, 0, 16},  {52, 0, 17},  {53, 0, 18},
    {65, 0, 19},  {66, 0, 20},  {81, 2, 23},  {81, 3, 24},  {81, 4, 25},  {81, 5, 26},
    {81, 6, 27},  {81, 7, 28},  {81, 8, 29},  {81, 9, 30},  {81, 1, 31},  {81, 10, 32},
    {82, 0, 33},  {83, 0, 34},  {84, 0, 35},  {85, 0, 36},  {97, 0, 37},  {98, 0, 38},
    {113, 0, 39}, {114, 0, 40}, {129, 0, 41}, {19, 0, 1},   {20, 0, 1},   {81, 11, 31},
    {81, 12, 23}, {81, 13, 30}, {86, 0, 35},  {30, 0, 1},   {67, 0, 21},  {67, 0, 21},
    {67, 0, 21},  {68, 0, 22},  {68, 0, 22},  {68, 0, 22},
};
// For main code 18 the sub code is a set of bits, each standing for one number. The order, highest
// bit first, fixes which number counts as first, second and so on.
constexpr uint8_t kKoyu[7][2] = {{0x80, 2}, {0x40, 3}, {0x20, 4}, {0x10, 5},
                                 {0x08, 6}, {0x04, 7}, {0x02, 8}};
// Suffix rows of verbs 67 and 68 (bits 4-7 of the sub code): count and numbers.
constexpr uint8_t kSetubi[16][4] = {
    {0, 0, 0, 0},    {1, 39, 0, 0},  {1, 36, 0, 0}, {2, 36, 39, 0}, {1, 35, 0, 0}, {2, 35, 39, 0},
    {2, 35, 36, 0},  {3, 35, 36, 39}, {1, 1, 0, 0}, {1, 11, 0, 0},  {1, 10, 0, 0}, {2, 10, 39, 0},
    {1, 9, 0, 0},    {1, 12, 0, 0},  {2, 9, 36, 0}, {2, 12, 36, 0}};

bool IsVerbWithSuffix(uint8_t main) { return main == 67 || main == 68; }

}  // namespace

// Reads a length of one or two bytes. Below 0x80 the byte is the length; otherwise its low seven
// bits come first and the second byte counts 128s, so 0x85 0x02 gives 5 + 256 = 261, and the
// largest length is 32767. *used never exceeds avail, which keeps the callers' subtractions from
// wrapping.
bool ReadLength(const uint8_t* p, uint32_t avail, uint32_t* len, uint32_t* used) {
  if (avail < 1) return false;
  if (!(p[0] & 0x80)) {
    *len = p[0];
    *used = 1;
    return true;
  }
  if (avail < 2) return false;
  *len = (p[0] & 127u) + p[1] * 128u;
  *used = 2;
  return true;
}

bool CQiroDicHinsi::SetHinsiDic(const uint8_t* p, uint32_t size) {
  *this = CQiroDicHinsi();
  if (size < 3) return false;
  uint8_t a = p[0], b = p[1];
  // Three fixed bytes, then optional fields whose presence the flag bits announce. With a = 0x30
  // and b = 0x80 the fixed part is 3 + 1 + 2 + 4 = 10 bytes.
  uint32_t n = 3;
  n += (a & 0x20 ? 1 : 0) + (a & 0x10 ? 2 : 0) + (a & 0x08 ? 2 : 0) + (a & 0x04 ? 1 : 0) +
       (a & 0x02 ? 2 : 0) + (a & 0x01 ? 1 : 0) + (b & 0x80 ? 4 : 0);
  if (n > size) return false;
  // The number of set bits among 0x40 and 0x20, that is 0, 1 or 2 length-prefixed items after the
  // fixed part.
  uint32_t items = (b & 0x20) ? ((b & 0x40) ? 2 : 1) : ((b & 0x40) ? 1 : 0);
  uint32_t pos = n;
  for (uint32_t i = 0; i < items; ++i) {
    uint32_t len = 0, used = 0;
    if (!ReadLength(p + pos, size - pos, &len, &used) || len > size - pos - used) return false;
    pos += used + len;
  }
  // Fields are stored only after all bounds have been checked, so a failed parse leaves the object
  // in its reset state.
  flagA_ = a;
  flagB_ = b;
  main_ = p[2];
  // The sub code is the first optional field, so when present it directly follows the three fixed
  // bytes.
  sub_ = (a & 0x20) ? p[3] : 0;
  size_ = n;
  items_ = pos - n;
  return true;
}

// Gives the first number of the word. For main code 18 the highest set bit decides: sub 0x44 gives
// 3 for 0x40, not 7 for 0x04. 0 means no number.
uint32_t CQiroDicHinsi::GetHinsiNo() const {
  if (!size_) return 0;
  if (main_ == 18 && HasSub()) {
    for (auto& k : kKoyu)
      if (sub_ & k[0]) return k[1];
    return 0;
  }
  for (auto& r : kDicHinTbl)
    if (r.main == main_ && (r.sub == 0 || r.sub == sub_)) return r.no;
  return 0;
}

// Tells how many indexes GetHinsiNoMulti can answer, counted from 0. A verb has its own number
// plus those of its suffix row: sub 0x70 selects row 7, which holds three, so the count is 4. Main
// 18 can yield 0 when only bit 0x01 is set.
uint32_t CQiroDicHinsi::GetHinsiCnt() const {
  if (!size_) return 0;
  if (main_ == 30) return 2;
  if (main_ == 18 && HasSub()) {
    uint32_t c = 0;
    for (auto& k : kKoyu) c += (sub_ & k[0]) ? 1 : 0;
    return c;
  }
  if (IsVerbWithSuffix(main_) && HasSub()) return 1u + kSetubi[sub_ >> 4][0];
  return 1;
}

// Index 0 is the word's main number, higher indexes the additional ones; an index past the last
// gives 0.
uint32_t CQiroDicHinsi::GetHinsiNoMulti(uint32_t n) const {
  if (n == 0) return GetHinsiNo();
  if (!size_) return 0;
  if (main_ == 30) return n == 1 ? 14 : 0;
  if (main_ == 18 && HasSub()) {
    // n drops by one at each set bit until the wanted one is reached. With sub 0xC0 and n = 1, bit
    // 0x80 uses up the count and 0x40 returns 3.
    for (auto& k : kKoyu)
      if ((sub_ & k[0]) && n-- == 0) return k[1];
    return 0;
  }
  // Element 0 of a row is its count, so the numbers start at index 1 and n can be used directly.
  // The limit of 3 keeps n inside the four-byte row.
  if (IsVerbWithSuffix(main_) && HasSub() && n <= 3) {
    const uint8_t* row = kSetubi[sub_ >> 4];
    return n <= row[0] ? row[n] : 0;
  }
  return 0;
}

// Returns 0, 1 or 2, which Deliver tests against a bit mask. A word of kind 0 therefore passes no
// mask.
uint32_t CQiroDicHinsi::GetTangoKind() const {
  if (!(flagA_ & 0x80)) return 0;
  return (flagA_ & 0x40) ? 2 : 1;
}

// ---- word entries ---------------------------------------------------------------

uint32_t CTangoInfo::Parse(const uint8_t* p, uint32_t avail) {
  *this = CTangoInfo();
  // Returns the number of bytes the entry takes, or 0 when it is damaged. CDicCont::Load uses this
  // to step to the next entry, so a valid entry has to report at least 1.
  if (avail < 1) return 0;
  uint32_t pos = 1;
  // An entry without a form consists of this byte alone: no part of speech and no items follow.
  // The test must precede the length handling, which would reject 255 as odd.
  if (p[0] == 255) {
    hyokiCode = kNoForm;
    return 1;
  }
  // Codes 0 and 1 store no text; GetHyoki builds the form from the reading, in katakana for 0 and
  // in hiragana for 1.
  if (p[0] <= 1) {
    hyokiCode = p[0];
  } else {
    uint32_t len = p[0];
    // Odd byte lengths and forms over 64 units are damaged.
    if ((len & 1) || len / 2 > kMaxHyoki || len > avail - 1) return 0;
    for (uint32_t i = 0; i < len; i += 2) hyoki.push_back(char16_t(qiro::GetBE16(p + 1 + i)));
    // A stored form is at least 2 bytes long, so its length cannot be confused with codes 0 and 1.
    hyokiCode = len;
    pos += len;
  }
  if (!hinsi.SetHinsiDic(p + pos, avail - pos)) return 0;
  pos += hinsi.CodedSize();
  uint8_t b = hinsi.FlagB();
  // Extended block, item B, registered and learned co-occurrence items: each
  // a length and its bytes.
  for (uint8_t bit : {0x08, 0x04, 0x02, 0x01}) {
    if (!(b & bit)) continue;
    uint32_t len = 0, used = 0;
    if (!ReadLength(p + pos, avail - pos, &len, &used) || len > avail - pos - used) return 0;
    if (bit == 0x08 && !ParseExtended(p + pos + used, len)) return 0;
    pos += used + len;
  }
  return pos;
}

// The extended block: flags, then item A, segmentation, comments and five
// small items, each a length and its bytes, as the flags say.
bool CTangoInfo::ParseExtended(const uint8_t* p, uint32_t size) {
  if (size < 1) return false;
  uint8_t flags = p[0];
  uint32_t pos = 1;
  // Runs from 0x80 to 0x01; the last shift makes bit 0 and ends the loop. The items lie in the
  // same order as the bits, so each must be stepped over even though only 0x20, the comments, is
  // parsed.
  for (uint8_t bit = 0x80; bit; bit >>= 1) {
    if (!(flags & bit)) continue;
    uint32_t len = 0, used = 0;
    if (!ReadLength(p + pos, size - pos, &len, &used) || len > size - pos - used) return false;
    if (bit == 0x20 && !cmnt.SetCmntData(p + pos + used, len)) return false;
    pos += used + len;
  }
  return true;
}

namespace {

// A title or body line: byte length (even, at most 128), big-endian UTF-16.
bool ReadText(const uint8_t* p, uint32_t size, uint32_t* pos, std::u16string* out) {
  // *pos moves past the text only on success. A length of 0 is valid and gives an empty text that
  // takes one byte.
  if (*pos >= size) return false;
  uint32_t len = p[*pos];
  if ((len & 1) || len > 2 * kMaxHyoki || len > size - *pos - 1) return false;
  out->clear();
  for (uint32_t i = 0; i < len; i += 2) out->push_back(char16_t(qiro::GetBE16(p + *pos + 1 + i)));
  *pos += 1 + len;
  return true;
}

}  // namespace

// Two bytes of kind and flags, then the parts the flags announce, in fixed order: a part-of-speech
// byte (1), a title (2) and body lines (0x10).
bool CCmntData::SetCmntData(const uint8_t* p, uint32_t size) {
  if (size < 2) return false;
  kind = p[0];
  flags = p[1];
  uint32_t pos = 2;
  if (flags & 1) {
    if (pos >= size) return false;
    hinsi = p[pos++];
  }
  if ((flags & 2) && !ReadText(p, size, &pos, &title)) return false;
  if (flags & 0x10) {
    // Lines have no count of their own and run to the end of the data. The cap of five also bounds
    // the copy into out->line in GetCmntInfo; bytes after the fifth line are ignored.
    while (pos < size && lines.size() < 5) {
      std::u16string line;
      if (!ReadText(p, size, &pos, &line)) return false;
      lines.push_back(std::move(line));
    }
  }
  return true;
}

// The count may be at most 5. Data that ends before the count is reached is accepted with the
// comments read so far, but a comment that breaks its bounds fails the whole list.
bool CCmntInfo::SetCmntData(const uint8_t* p, uint32_t size) {
  list.clear();
  if (size < 1 || p[0] >= 6) return false;
  uint32_t count = p[0], pos = 1;
  while (list.size() < count && pos < size) {
    uint32_t len = 0, used = 0;
    if (!ReadLength(p + pos, size - pos, &len, &used) || len > size - pos - used) return false;
    CCmntData c;
    if (!c.SetCmntData(p + pos + used, len)) return false;
    list.push_back(std::move(c));
    pos += used + len;
  }
  return true;
}

// Delivers one comment per call and leaves *pos after it, so repeated calls walk the list; *end
// becomes 1 when nothing is left. With number 0, *pos counts all comments, otherwise only those
// with that part of speech.
void CCmntInfo::GetCmntInfo(tagCMNTPAC* out, uint32_t number, uint16_t* pos, int* end) const {
  uint32_t seen = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const CCmntData& c = list[i];
    if (number != 0 && c.GetCmntHinsiNo() != number) continue;
    if ((number == 0 ? i : seen++) < *pos) continue;
    // Advanced before the kind test, so that comments of other kinds are counted too. If the
    // second of three matches is such a one, a call with *pos = 1 passes it, delivers the third
    // and leaves 3.
    ++*pos;
    if (c.kind != 255) continue;
    // The copies below write no terminator; the zeroed record ends the texts that are shorter than
    // their arrays.
    std::memset(out, 0, sizeof *out);
    out->kind = c.kind;
    std::copy(c.title.begin(), c.title.end(), out->title);
    out->flags = (c.flags >> 5) & 1;
    out->lines = uint32_t(c.lines.size());
    for (size_t l = 0; l < c.lines.size(); ++l)
      std::copy(c.lines[l].begin(), c.lines[l].end(), out->line[l]);
    *end = 0;
    return;
  }
  *end = 1;
}

// ---- character conversions --------------------------------------------------------

namespace {

// Hiragana of the half-width katakana U+FF66..U+FF9D (0 for the long-vowel mark).
constexpr char16_t kHanKanaHira[56] = {
    0x3092, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3083, 0x3085, 0x3087, 0x3063,
    0,      0x3042, 0x3044, 0x3046, 0x3048, 0x304A, 0x304B, 0x304D, 0x304F, 0x3051,
    0x3053, 0x3055, 0x3057, 0x3059, 0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066,
    0x3068, 0x306A, 0x306B, 0x306C, 0x306D, 0x306E, 0x306F, 0x3072, 0x3075, 0x3078,
    0x307B, 0x307E, 0x307F, 0x3080, 0x3081, 0x3082, 0x3084, 0x3086, 0x3088, 0x3089,
    0x308A, 0x308B, 0x308C, 0x308D, 0x308F, 0x3093};

}  // namespace

// Maps 0xA1 to 0xDF onto the half-width forms from U+FF61, so 0xB1 becomes U+FF71. Codes 0xE0 to
// 0xE4 pass unchanged, because ucs2HanToUcs2Zen gives them special kana; bytes outside the
// accepted ranges become a space.
char16_t convertAsciiToUcs2Han(uint8_t b) {
  if (b < 0x21 || b == 0x60 || (b >= 0x7F && b <= 0xA0) || b >= 0xE5) return 0x20;
  if (b >= 0xA1 && b <= 0xDF) return char16_t(b + 0xFEC0);
  return b;
}

char16_t ucs2HanToUcs2Zen(char16_t u, bool hira, int mark) {
  // These cases must come before the ranges below, since some of them lie inside. U+FF70 in
  // particular has only a 0 in the kana table.
  switch (u) {
    case 0x20: return 0x2003;
    case 0x22: return 0x201D;
    case 0x27: return 0x2019;
    case 0x5C: return 0xFFE5;
    case 0x7E: return 0xFFE3;
    case 0xE0: return hira ? 0x3090 : 0x30F0;
    case 0xE1: return hira ? 0x3091 : 0x30F1;
    case 0xE2: return 0x30F5;
    case 0xE3: return 0x30F6;
    case 0xE4: return hira ? 0x308E : 0x30EE;
    case 0xFF61: return 0x3002;
    case 0xFF62: return 0x300C;
    case 0xFF63: return 0x300D;
    case 0xFF64: return 0x3001;
    case 0xFF65: return 0x30FB;
    case 0xFF70: return 0x30FC;
    case 0xFF9E: return 0x309B;
    case 0xFF9F: return 0x309C;
    default: break;
  }
  if (u >= 0x21 && u <= 0x7F) return char16_t(u + 0xFEE0);
  if (u >= 0xFF66 && u <= 0xFF9D) {
    char16_t h = kHanKanaHira[u - 0xFF66];
    // The voiced form of this kana does not follow it in Unicode, so adding the mark would give a
    // different letter.
    if (mark == 1 && h == 0x3046) return hira ? 0x3094 : 0x30F4;
    // Voiced and semi-voiced kana directly follow the plain one, and katakana lie 0x60 above
    // hiragana. U+FF76 with mark 1 gives 0x304B + 1 = 0x304C, or 0x30AC in katakana.
    h = char16_t(h + mark);
    return hira ? h : char16_t(h + 0x60);
  }
  return u;
}

// Tells whether the next byte is a sound mark that fuses with this one. 0xDE joins 0xB6 to 0xC4,
// and both marks join 0xCA to 0xCE. 0xB3 takes 0xDE only in katakana; in hiragana the mark stays a
// character of its own.
bool isSonant(uint8_t b, uint8_t next, bool hira) {
  if (next == 0xDE && b == 0xB3) return !hira;
  if (next == 0xDE && b >= 0xB6 && b <= 0xC4) return true;
  return (next == 0xDE || next == 0xDF) && b >= 0xCA && b <= 0xCE;
}

std::u16string ConvertAsciiStrToUcs2Zen(const std::string& yomi, bool hira) {
  std::u16string s;
  for (size_t i = 0; i < yomi.size(); ++i) {
    uint8_t b = uint8_t(yomi[i]), next = i + 1 < yomi.size() ? uint8_t(yomi[i + 1]) : 0;
    int mark = 0;
    if (isSonant(b, next, hira)) {
      mark = next == 0xDE ? 1 : 2;
      // The mark has been merged into this character, so it is stepped over: 0xB6 0xDE yields one
      // character, not two.
      ++i;
    }
    s.push_back(ucs2HanToUcs2Zen(convertAsciiToUcs2Han(b), hira, mark));
  }
  return s;
}

// The reading is needed only for codes 0 and 1. Callers sort out entries marked kNoForm first, as
// these have no form to return.
std::u16string CTangoInfo::GetHyoki(const std::string& yomi) const {
  if (hyokiCode > 1) return hyoki;
  return ConvertAsciiStrToUcs2Zen(yomi, hyokiCode == 1);
}

// A record is a 16-bit size, that many bytes of word entries, then optionally a stored order. A
// damaged word fails the record, whereas a damaged order is merely dropped and leaves lineup
// empty.
bool CDicCont::Load(const uint8_t* p, uint32_t size) {
  words.clear();
  lineup.clear();
  if (size < 2 || qiro::GetBE16(p) > size - 2) {
    SetError(0);
    return false;
  }
  uint32_t s = qiro::GetBE16(p), pos = 2, end = 2 + s;
  while (pos < end) {
    if (words.size() == kMaxEntries) {
      SetError(0);
      return false;
    }
    CTangoInfo t;
    uint32_t used = t.Parse(p + pos, end - pos);
    if (used == 0) {
      SetError(0);
      return false;
    }
    words.push_back(std::move(t));
    pos += used;
  }
  if (size >= end + 2) {
    uint32_t n = qiro::GetBE16(p + end);
    if (n <= kMaxEntries && size - end - 2 >= 2 * n) {
      for (uint32_t i = 0; i < n; ++i) {
        uint16_t c = qiro::GetBE16(p + end + 2 + 2 * i);
        // Each code carries a word number in its low ten bits and a second field in the next four,
        // for example 0x1403 holds 3 and 5. One value out of range discards the whole order, so
        // lineup is never partly filled.
        if ((c & 0x3FF) > kMaxEntries || ((c >> 10) & 15) > 6) {
          lineup.clear();
          break;
        }
        lineup.push_back(c);
      }
    }
  }
  return true;
}

// ---- blocks -----------------------------------------------------------------------

int CDicBlock::Search(const std::string& yomi, const std::array<uint8_t, 256>& code,
                      uint8_t delim, uint32_t* linkNo) const {
  *linkNo = 0;
  // Walks a double-array trie: bc[2n] is the base of node n and bc[2n + 1] its parent, with node 1
  // as root. A base of 5 and a byte code of 3 lead to node 8, which belongs to the path only if
  // bc[17] names the node just left.
  if (no < 0 || highest < 1) return 0;
  std::string key = yomi;
  // The delimiter ends the key, so a reading is told apart from longer ones that begin with it.
  key.push_back(char(delim));
  uint32_t s = 1;
  int32_t b = bc[2];
  for (unsigned char c : key) {
    if (c == 0) return 0;
    int64_t t = int64_t(b) + code[c];
    if (t < 1 || t > highest) return 0;
    // Result 2 means that the reading's bytes all matched but no key ends there, so it is only the
    // beginning of others; 0 means not found.
    if (bc[2 * t + 1] != int32_t(s) || bc[2 * t] == 0) return c == delim ? 2 : 0;
    b = bc[2 * t];
    // A negative base marks the end of a key; its positive value is the link number that Contents
    // takes.
    if (b < 0) {
      *linkNo = uint32_t(-b);
      return 1;
    }
    s = uint32_t(t);
  }
  return 0;
}

// Collects each key with its link number, sorted by unsigned bytes, a key before its extensions.
// LoadReading depends on this order when it takes the first reading that fits.
bool CDicBlock::List(const std::array<uint8_t, 256>& code, uint8_t delim,
                     std::vector<std::pair<std::string, uint32_t>>* out) const {
  out->clear();
  if (no < 0 || highest >= kMaxTrieNode) return false;
  struct Frame {
    uint32_t node;
    std::string prefix;
  };
  // Depth-first in byte order, the key end first at every node.
  std::vector<Frame> stack{{1, {}}};
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    // Also bounds the walk when the array leads back to the root, as the prefix grows with each
    // step.
    if (f.prefix.size() > kMaxYomi) continue;
    int32_t base = bc[2 * f.node];
    if (base < 0) continue;
    std::vector<Frame> kids;
    auto child = [&](uint32_t c) -> int64_t {
      if (code[c] == 0) return 0;
      int64_t t = int64_t(base) + code[c];
      if (t < 1 || t > highest || bc[2 * t + 1] != int32_t(f.node) || bc[2 * t] == 0) return 0;
      return t;
    };
    if (int64_t t = child(delim); t && bc[2 * t] < 0) {
      out->emplace_back(f.prefix, uint32_t(-bc[2 * t]));
    }
    // Counts from 255 down to 1. Pushing the highest byte first leaves the lowest on top of the
    // stack, to be taken next.
    for (uint32_t c = 256; c-- > 1;) {
      if (c == delim) continue;
      if (int64_t t = child(c); t && bc[2 * t] > 0) kids.push_back({uint32_t(t), f.prefix + char(c)});
    }
    for (auto& k : kids) stack.push_back(std::move(k));  // highest byte pushed first
    if (out->size() > 65536 || stack.size() > 65536) return false;
  }
  return true;
}

bool CDicBlock::Contents(uint32_t k, CDicCont* cont) const {
  // Link numbers start at 1 and each entry has 8 bytes, with the record's offset in the tail at
  // byte 4 and its size at byte 6. Both are 16-bit values, so their sum cannot overflow.
  if (k == 0 || k > link.size() / 8) return false;
  const uint8_t* e = link.data() + (k - 1) * 8;
  uint32_t off = qiro::GetBE16(e + 4), size = qiro::GetBE16(e + 6);
  if (off + size > tail.size()) {
    SetError(0);
    return false;
  }
  return cont->Load(tail.data() + off, size);
}

// ---- the dictionary file ----------------------------------------------------------

bool CDicFile::SetFileName(const char* name) {
  // A null or empty name is refused without disturbing the present file. Otherwise the old file is
  // closed and the tables are marked as not loaded, so the next DicOpen reads them anew.
  if (name == nullptr || *name == 0) return false;
  Close();
  loaded_ = false;
  name_ = name;
  return true;
}

namespace {

// Reads table id of the list into buf; false with last error 6 when it is
// absent or out of its bounds, or the file error.
bool ReadTable(CQiroFile& f, const uint8_t* list, uint32_t listSize, uint32_t id,
               uint32_t minSize, uint32_t maxSize, std::vector<uint8_t>* buf) {
  // Each list entry is a big-endian offset and size; id 3 occupies bytes 24 to 31.
  if (8 * id + 8 > listSize) {
    SetError(6);
    return false;
  }
  uint32_t off = qiro::GetBE32(list + 8 * id), size = qiro::GetBE32(list + 8 * id + 4);
  // The size comes from the file, so it is bounded before memory is allocated for it. The minimum
  // lets callers index the table's fixed fields without further checks.
  if (size < minSize || size > maxSize) {
    SetError(6);
    return false;
  }
  buf->assign(size, 0);
  if (!f.ReadAt(off, buf->data(), size)) {
    SetError(f.Error());
    return false;
  }
  return true;
}

}  // namespace

bool CDicFile::DicOpen() {
  if (name_.empty()) return false;
  // An open file whose tables failed to load does not return here: it keeps its handle and goes
  // through the header and table reads again.
  if (IsOpen() && loaded_) return true;
  if (!IsOpen()) {
    uint32_t e = Open(name_.c_str());
    if (e) {
      SetError(e == 5 ? 8 : e == 32 ? 5 : ConvertErrorCode(e));
      return false;
    }
  }
  uint8_t head[128];
  if (!ReadAt(0, head, 128)) {
    SetError(Error());
    return false;
  }
  if (!IdIs(head, "DIC", 8) || head[18] != 0) {
    SetError(6);
    return false;
  }
  // A different version gets its own code 7, apart from 6 for a file that is not a dictionary or
  // is damaged.
  if (head[19] != 6) {
    SetError(7);
    return false;
  }
  user_ = IdIs(head + 8, "QIRO10U", 8);
  uint8_t entry0[8];
  if (!ReadAt(256, entry0, 8)) {
    SetError(Error());
    return false;
  }
  // Entry 0 describes the list itself, so its size must be known before the rest is read. At least
  // 12 entries are required because base_ is taken from entry 11, at byte 88; 16 entries fill the
  // buffer.
  uint32_t listSize = qiro::GetBE32(entry0 + 4);
  if (listSize < 12 * 8 || listSize > 16 * 8) {
    SetError(6);
    return false;
  }
  uint8_t list[128] = {};
  if (!ReadAt(256, list, listSize)) {
    SetError(Error());
    return false;
  }
  std::vector<uint8_t> hdr, code, rows;
  if (!ReadTable(*this, list, listSize, 1, 128, 128, &hdr) ||
      !ReadTable(*this, list, listSize, 3, 512, 512, &code))
    return false;
  delim_ = uint8_t(qiro::GetBE16(hdr.data() + 10));
  for (uint32_t b = 0; b < 256; ++b) code_[b] = hdr.empty() ? 0 : code[2 * b + 1];
  uint32_t count = qiro::GetBE16(hdr.data() + 68);
  // The delimiter needs a nonzero code, because List treats code 0 as a byte without children and
  // would find no key end.
  if (count == 0 || count > kMaxBlocks || code_[delim_] == 0) {
    SetError(6);
    return false;
  }
  if (!ReadTable(*this, list, listSize, 10, (count + 1) * kRowSize, kWorkBuf, &rows)) return false;
  // One row more than there are blocks is kept; lookups stay below blockCount_.
  rows_.assign(count + 1, {});
  for (uint32_t i = 0; i <= count; ++i) {
    const uint8_t* r = rows.data() + i * kRowSize;
    tagBLOCKTBL& t = rows_[i];
    std::memcpy(t.key, r, 16);
    t.address = qiro::GetBE32(r + 16);
    t.bcSize = qiro::GetBE16(r + 20);
    t.linkSize = qiro::GetBE16(r + 22);
    t.tailSize = qiro::GetBE16(r + 24);
    t.gap = qiro::GetBE16(r + 26);
    t.next = int16_t(qiro::GetBE16(r + 28));
  }
  blockCount_ = count;
  base_ = qiro::GetBE32(list + 88);
  // The cached block is dropped, as ReadBlock would otherwise take a block with the same number
  // for already loaded.
  block_ = CDicBlock();
  haveRecord_ = false;
  loaded_ = true;
  return true;
}

bool CDicFile::DicClose() {
  loaded_ = false;
  if (!Close()) {
    SetError(Error());
    return false;
  }
  return true;
}

namespace {

// Byte comparison of a row's key (at most 16 bytes, an empty key as the single
// byte 253) with a reading.
int IndexCompare(const uint8_t* key, const std::string& yomi) {
  uint8_t k[17] = {};
  std::memcpy(k, key, 16);
  if (k[0] == 0) k[0] = 253;
  for (uint32_t i = 0; i < 16; ++i) {
    uint8_t y = i < yomi.size() ? uint8_t(yomi[i]) : 0;
    if (k[i] != y) return k[i] < y ? -1 : 1;
    if (k[i] == 0) return 0;
  }
  return 0;
}

}  // namespace

// Finds the last block whose key is not above the reading, as that block is the one that can hold
// it. *no = -1 with success means that the reading lies before the first key. A reading that is
// empty or starts below byte 33 fails with 21.
bool CDicFile::GetBlockNo(const std::string& yomi, int32_t* no) const {
  *no = -1;
  if (yomi.empty() || uint8_t(yomi[0]) < 33) {
    SetError(21);
    return false;
  }
  uint32_t lo = 0, hi = blockCount_;
  // Halves the range until fewer than 11 rows remain, then scans them. Row hi is known to be above
  // the reading or is the end of the table, so if no scanned key is greater the answer is hi - 1.
  while (hi - lo >= 11) {
    uint32_t mid = (lo + hi) / 2;
    int c = IndexCompare(rows_[mid].key, yomi);
    if (c == 0) {
      *no = int32_t(mid);
      return true;
    }
    (c < 0 ? lo : hi) = mid;
  }
  for (uint32_t i = lo; i < hi; ++i) {
    if (IndexCompare(rows_[i].key, yomi) > 0) {
      *no = int32_t(i) - 1;
      return true;
    }
  }
  *no = int32_t(hi) - 1;
  return true;
}

bool CDicFile::ReadBlock(int32_t no) {
  if (no == block_.no) return true;
  // Marked as not loaded until everything has succeeded, so a block that failed halfway is not
  // taken for cached at the next call.
  block_.no = -1;
  list_.clear();
  if (no < 0 || uint32_t(no) >= blockCount_) {
    SetError(6);
    return false;
  }
  const tagBLOCKTBL& r = rows_[no];
  // The three areas follow one another in the file from the row's address. The sum is formed in 64
  // bits so that it cannot wrap before it is compared with the largest offset ReadAt accepts.
  if (r.bcSize < 12 || r.bcSize > kMaxBc || (r.bcSize & 3) || r.linkSize > kMaxLink ||
      (r.linkSize & 7) || r.tailSize > kMaxTail ||
      uint64_t(r.address) + r.bcSize + r.linkSize + r.tailSize > 0x7FFFFFFFu) {
    SetError(6);
    return false;
  }
  std::vector<uint8_t> raw(r.bcSize);
  block_.link.assign(r.linkSize, 0);
  block_.tail.assign(r.tailSize, 0);
  if (!ReadAt(r.address, raw.data(), r.bcSize) ||
      (r.linkSize && !ReadAt(r.address + r.bcSize, block_.link.data(), r.linkSize)) ||
      (r.tailSize &&
       !ReadAt(r.address + r.bcSize + r.linkSize, block_.tail.data(), r.tailSize))) {
    SetError(Error());
    return false;
  }
  block_.bc.resize(r.bcSize / 2);
  // The 16-bit values are sign-extended, because negative bases mark key ends.
  for (uint32_t i = 0; i < r.bcSize / 2; ++i) block_.bc[i] = int16_t(qiro::GetBE16(&raw[2 * i]));
  block_.highest = uint16_t(block_.bc[0]);
  // The array must hold every node up to the highest it names.
  if (block_.highest < 1 || 4 * (block_.highest + 1) > r.bcSize) {
    SetError(6);
    return false;
  }
  // Must be set before List, which refuses a block without a number; it is taken back if the
  // listing fails.
  block_.no = no;
  if (!block_.List(code_, delim_, &list_)) {
    block_.no = -1;
    SetError(6);
    return false;
  }
  return true;
}

// Loads the first reading at or after the probe (after it when not inclusive),
// moving on to later blocks; status 1 when the probe moved to the next block,
// -1 at the end of the dictionary.
bool CDicFile::LoadReading(const std::string& probe, bool inclusive, int* status) {
  int32_t no = 0;
  if (!GetBlockNo(probe, &no)) return false;
  // A probe before the first key starts the walk at the first block.
  if (no < 0) no = 0;
  if (!ReadBlock(no)) return false;
  for (auto& [y, k] : list_) {
    if (y < probe || (!inclusive && y == probe)) continue;
    if (!block_.Contents(k, &record_)) return false;
    cur_ = y;
    haveRecord_ = visited_ = true;
    *status = 0;
    return true;
  }
  if (uint32_t(no) + 1 >= blockCount_) {
    *status = -1;
    return true;
  }
  // No reading is left in this block, so the next block's key becomes the probe of the next call.
  // A key may fill all 16 bytes without a terminator, hence strnlen.
  const uint8_t* key = rows_[no + 1].key;
  cur_.assign(reinterpret_cast<const char*>(key), strnlen(reinterpret_cast<const char*>(key), 16));
  resume_ = true;  // the next call lists from this key, inclusive
  *status = 1;
  return true;
}

bool CDicFile::Deliver(tagTANGO* out, const uint8_t* filter, uint32_t kindMask, bool count,
                       uint32_t* n) {
  // Counting starts from the first word and leaves the stored position alone; delivering goes on
  // from where the last call stopped.
  uint32_t w = count ? 0 : wordIdx_, p = count ? 0 : posIdx_;
  // The stored part-of-speech index holds only for the word it was saved with, so p returns to 0
  // for each later word.
  for (; w < record_.words.size(); ++w, p = 0) {
    const CTangoInfo& t = record_.words[w];
    if (t.hyokiCode == kNoForm || t.hinsi.IsKyusyu()) continue;
    for (; p < t.hinsi.GetHinsiCnt(); ++p) {
      uint32_t no = t.hinsi.GetHinsiNoMulti(p);
      if (no == 0) break;
      // The filter has one flag per number from 1 to 41, so the range test has to come before the
      // access.
      if (no > 41 || !filter[no - 1] || !(t.GetTangoKind() & kindMask)) continue;
      if (count) {
        ++*n;
        continue;
      }
      std::u16string h = t.GetHyoki(cur_);
      std::memcpy(out->yomi, cur_.c_str(), cur_.size() + 1);
      std::memcpy(out->hyoki, h.c_str(), 2 * (h.size() + 1));
      out->hinsi = no;
      out->kind = t.GetTangoKind();
      wordIdx_ = w;
      // The next call resumes one index further, so a word with several parts of speech is
      // delivered once for each that passes.
      posIdx_ = p + 1;
      return true;
    }
  }
  if (!count) wordIdx_ = uint32_t(record_.words.size());
  return false;
}

// Mode 0 starts a walk, 1 goes on to the next reading and 2 to the next word of the current one.
// Status 0 means a word was delivered, 1 that this step gave none and the walk goes on, 2 that the
// reading has no more words, and -1 that the walk is over.
bool CDicFile::Search(tagSEARCH* req, tagTANGO* out, const uint8_t* filter, uint32_t kindMask,
                      uint32_t mode, uint32_t* count, uint32_t* percent, int* status) {
  if (!loaded_ || req == nullptr || out == nullptr || filter == nullptr || mode > 2) {
    SetError(0);
    return false;
  }
  auto text = [](const char* s) {
    // Reads one byte beyond the limit at most, which is enough to recognise an overlong reading. A
    // null pointer counts as empty.
    return s ? std::string(s, strnlen(s, kMaxYomi + 1)) : std::string();
  };
  std::string current = text(req->current);
  if (current.size() > kMaxYomi) {
    SetError(21);
    return false;
  }
  // Measures progress in blocks: starting in block 4 with the end in block 12, block 6 gives 2 *
  // 100 / 8 = 25. If both lie in one block the span is 0 and *percent stays as it was.
  auto progress = [&] {
    if (span_ && percent) {
      *percent = uint32_t(std::max(0, block_.no - firstBlock_)) * 100 / span_;
    }
  };
  if (mode == 2) {
    progress();
    // Continuing requires that the request still names the loaded reading; otherwise the stored
    // position would refer to another record.
    if (!haveRecord_ || cur_ != current) {
      *status = 2;
      return true;
    }
  } else {
    if (mode == 0) {
      int32_t a = 0, b = 0;
      end_ = text(req->end);
      if (!GetBlockNo(current.empty() ? text(req->start) : current, &a) || !GetBlockNo(end_, &b))
        return false;
      firstBlock_ = std::max(a, 0);
      span_ = uint32_t(std::abs(std::max(b, 0) - firstBlock_));
      visited_ = false;
      resume_ = false;
      haveRecord_ = false;
      cur_.clear();
    }
    // A walk in progress goes on after its reading (or from the next block's
    // first key); a new one starts at the request's reading.
    std::string probe = visited_ || resume_ ? cur_ : current.empty() ? text(req->start) : current;
    // The next block's key has not been delivered yet and must be included, whereas a reading
    // already visited must be passed over.
    bool inclusive = resume_ || !visited_;
    resume_ = false;
    haveRecord_ = false;
    if (!LoadReading(probe, inclusive, status)) return false;
    if (*status == 1) {
      progress();
      return true;
    }
    // The end reading itself still belongs to the range.
    if (*status == -1 || cur_ > end_) {
      *status = -1;
      haveRecord_ = false;
      if (percent) *percent = 100;
      return true;
    }
    progress();
    wordIdx_ = posIdx_ = 0;
    uint32_t n = 0;
    Deliver(out, filter, kindMask, true, &n);
    if (count) *count = n;
    // No word passes the filter. The reading counts as visited, so the next call in mode 1 moves
    // past it.
    if (n == 0) {
      *status = 1;
      return true;
    }
  }
  if (Deliver(out, filter, kindMask, false, nullptr)) {
    *status = 0;
    return true;
  }
  *status = 2;
  return true;
}

// Looks the reading up directly, then takes the first word with the same form and part of speech;
// 0xFFFFFFFF accepts any. Repeated calls deliver its comments one after another through cmntPos_,
// which starts over when first is set.
bool CDicFile::GetCmnt(const tagTANGO* word, bool first, tagCMNTPAC* out, int* end) {
  if (!loaded_ || word == nullptr || word->yomi == nullptr || word->hyoki == nullptr ||
      out == nullptr) {
    SetError(0);
    return false;
  }
  std::string yomi(word->yomi, strnlen(word->yomi, kMaxYomi + 1));
  std::u16string form;
  for (uint32_t i = 0; i <= kMaxHyoki && word->hyoki[i]; ++i) form.push_back(char16_t(word->hyoki[i]));
  int32_t no = 0;
  uint32_t link = 0;
  CDicCont cont;
  if (yomi.size() > kMaxYomi || !GetBlockNo(yomi, &no) || no < 0) {
    SetError(10);
    return false;
  }
  if (!ReadBlock(no)) return false;
  // Result 2, a mere beginning of longer readings, counts as not found here.
  if (block_.Search(yomi, code_, delim_, &link) != 1) {
    SetError(10);
    return false;
  }
  if (!block_.Contents(link, &cont)) return false;
  for (auto& t : cont.words) {
    if (t.hyokiCode == kNoForm || t.GetHyoki(yomi) != form) continue;
    uint32_t number = 0;
    bool match = word->hinsi == 0xFFFFFFFFu;
    for (uint32_t n = 0; n < t.hinsi.GetHinsiCnt() && !match; ++n)
      match = t.hinsi.GetHinsiNoMulti(n) == word->hinsi;
    if (!match) continue;
    // Comments are narrowed to one part of speech only if the word has several and the caller
    // named one; otherwise number stays 0 and all are walked.
    if (t.hinsi.GetHinsiCnt() > 1 && word->hinsi != 0xFFFFFFFFu) number = word->hinsi;
    if (t.cmnt.list.empty()) break;
    if (first) cmntPos_ = 0;
    t.cmnt.GetCmntInfo(out, number, &cmntPos_, end);
    return true;
  }
  SetError(10);
  return false;
}

}  // namespace r11
