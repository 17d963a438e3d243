// The exported kanji lookup calls.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "cmunload.h"
#include "kdic.h"
#include "qirovate.h"

// Hiragana Shift-JIS code of each half-width katakana byte 0xA6..0xDF.
QIROVATE_API const uint16_t SJISHAN2SJISHIRA[58] = {
    0x82F0, 0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82E1, 0x82E3, 0x82E5, 0x82C1,  // A6-AF
    0x815B, 0x82A0, 0x82A2, 0x82A4, 0x82A6, 0x82A8, 0x82A9, 0x82AB, 0x82AD, 0x82AF,  // B0-B9
    0x82B1, 0x82B3, 0x82B5, 0x82B7, 0x82B9, 0x82BB, 0x82BD, 0x82BF, 0x82C2, 0x82C4,  // BA-C3
    0x82C6, 0x82C8, 0x82C9, 0x82CA, 0x82CB, 0x82CC, 0x82CD, 0x82D0, 0x82D3, 0x82D6,  // C4-CD
    0x82D9, 0x82DC, 0x82DD, 0x82DE, 0x82DF, 0x82E0, 0x82E2, 0x82E4, 0x82E6, 0x82E7,  // CE-D7
    0x82E8, 0x82E9, 0x82EA, 0x82EB, 0x82ED, 0x82F1, 0x0000, 0x0000,                  // D8-DF
};

// Half-width form of each hiragana U+3041..U+309D.
QIROVATE_API const uint8_t UCSHIRA2SJISKATA[93][3] = {
    {0xA7, 0, 0},    {0xB1, 0, 0},    {0xA8, 0, 0},    {0xB2, 0, 0},    {0xA9, 0, 0},     // ぁあぃいぅ
    {0xB3, 0, 0},    {0xAA, 0, 0},    {0xB4, 0, 0},    {0xAB, 0, 0},    {0xB5, 0, 0},     // うぇえぉお
    {0xB6, 0, 0},    {0xB6, 0xDE, 0}, {0xB7, 0, 0},    {0xB7, 0xDE, 0}, {0xB8, 0, 0},     // かがきぎく
    {0xB8, 0xDE, 0}, {0xB9, 0, 0},    {0xB9, 0xDE, 0}, {0xBA, 0, 0},    {0xBA, 0xDE, 0},  // ぐけげこご
    {0xBB, 0, 0},    {0xBB, 0xDE, 0}, {0xBC, 0, 0},    {0xBC, 0xDE, 0}, {0xBD, 0, 0},     // さざしじす
    {0xBD, 0xDE, 0}, {0xBE, 0, 0},    {0xBE, 0xDE, 0}, {0xBF, 0, 0},    {0xBF, 0xDE, 0},  // ずせぜそぞ
    {0xC0, 0, 0},    {0xC0, 0xDE, 0}, {0xC1, 0, 0},    {0xC1, 0xDE, 0}, {0xAF, 0, 0},     // ただちぢっ
    {0xC2, 0, 0},    {0xC2, 0xDE, 0}, {0xC3, 0, 0},    {0xC3, 0xDE, 0}, {0xC4, 0, 0},     // つづてでと
    {0xC4, 0xDE, 0}, {0xC5, 0, 0},    {0xC6, 0, 0},    {0xC7, 0, 0},    {0xC8, 0, 0},     // どなにぬね
    {0xC9, 0, 0},    {0xCA, 0, 0},    {0xCA, 0xDE, 0}, {0xCA, 0xDF, 0}, {0xCB, 0, 0},     // のはばぱひ
    {0xCB, 0xDE, 0}, {0xCB, 0xDF, 0}, {0xCC, 0, 0},    {0xCC, 0xDE, 0}, {0xCC, 0xDF, 0},  // びぴふぶぷ
    {0xCD, 0, 0},    {0xCD, 0xDE, 0}, {0xCD, 0xDF, 0}, {0xCE, 0, 0},    {0xCE, 0xDE, 0},  // へべぺほぼ
    {0xCE, 0xDF, 0}, {0xCF, 0, 0},    {0xD0, 0, 0},    {0xD1, 0, 0},    {0xD2, 0, 0},     // ぽまみむめ
    {0xD3, 0, 0},    {0xAC, 0, 0},    {0xD4, 0, 0},    {0xAD, 0, 0},    {0xD5, 0, 0},     // もゃやゅゆ
    {0xAE, 0, 0},    {0xD6, 0, 0},    {0xD7, 0, 0},    {0xD8, 0, 0},    {0xD9, 0, 0},     // ょよらりる
    {0xDA, 0, 0},    {0xDB, 0, 0},    {0xDC, 0, 0},    {0xDC, 0, 0},    {0xB2, 0, 0},     // れろゎわゐ
    {0xB4, 0, 0},    {0xA6, 0, 0},    {0xDD, 0, 0},    {0xB3, 0xDE, 0}, {0xB6, 0, 0},     // ゑをんゔゕ
    {0xB9, 0, 0},    {0xFF, 0, 0},    {0xFF, 0, 0},    {0xFF, 0, 0},    {0xFF, 0, 0},     // ゖ - - ゙ ゚
    {0xDE, 0, 0},    {0xDF, 0, 0},    {0xFF, 0, 0},                                       // ゛゜ゝ
};

namespace qvt {
namespace {

// Held by each exported call for its whole run. It covers sh, its status and the file position,
// which one helper sets and the next reads from. It is not recursive, so an exported call must not
// call another.
std::mutex g_lock;

// Enough for a full field: at most 63 units stand before its terminator, each giving up to two
// bytes, plus one final 0, which makes 127.
constexpr size_t kYomiArea = 129;
constexpr size_t kMaxYomis = 64;
constexpr size_t kRadicalSet = 5120;
// Counted in bytes, while kStrokeChars counts characters: 16384 bytes are 8192 units, so no more
// than 8192 characters.
constexpr size_t kStrokeArea = 16384;
constexpr size_t kStrokeChars = 8192;
constexpr size_t kOutUnits = 8191;

// Reports a failure: codes from 20 up (and a failure without a code) become the
// call's own code.
int Fail(uint16_t* status, uint16_t own) {
  uint16_t s = sh.status;
  // Codes 1 to 19 reach the caller unchanged. sh.status itself is not altered here.
  if (s >= 20 || s == 0) s = own;
  if (status) *status = s;
  return 0;
}

// Clears both codes, since Fail would otherwise report one left by an earlier call.
void Begin(uint16_t* status) {
  if (status) *status = 0;
  sh.status = 0;
}

// ---- condition checks -----------------------------------------------------

bool IsSeparator(uint16_t c) {
  // The terminator counts as a separator so that one scan finds the end of any reading; ChkCondYM
  // then looks at the unit again to tell the two apart.
  return c == 0 || c == 0x20 || c == u',' || c == 0x3000 || c == 0xFF0C;
}

enum Script { kNone, kHira, kKata, kHan };

// The long vowel mark U+30FC is in none of the ranges, so a full-width reading may contain it but
// not begin with it.
Script ChkYomiKind(uint16_t c) {
  if (c >= 0x3041 && c <= 0x309C) return kHira;
  if (c >= 0x30A1 && c <= 0x30F6) return kKata;
  if (c >= 0xFF66 && c <= 0xFF9F) return kHan;
  return kNone;
}

// Converts one reading (units up to a separator) to half-width bytes, appended
// with a terminator to area.  False on any failure.
bool ConvYomi2Han(const uint16_t* u, size_t n, uint8_t* area, size_t& used) {
  // An empty reading fails the whole field, so a leading, trailing or doubled separator is an
  // error.
  if (n == 0) return false;
  // The first unit fixes the script for the reading; mixing hiragana, katakana and half-width
  // units is refused.
  Script script = ChkYomiKind(u[0]);
  if (script == kNone) return false;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b[2] = {0, 0};
    size_t nb = 1;
    uint16_t c = u[i];
    if (script == kHan) {
      if (ChkYomiKind(c) != kHan) return false;
      // Maps U+FF66..U+FF9F onto the bytes 0xA6..0xDF.
      b[0] = uint8_t(c - 0xFEC0);
    } else if (c == 0x30FC) {
      b[0] = 0xB0;
    } else {
      if (ChkYomiKind(c) != script) return false;
      // Katakana runs in the same order as hiragana, so both share one table: U+304C and U+30AC
      // each give row 11, the bytes 0xB6 0xDE.
      unsigned idx = c - (script == kHira ? 0x3041u : 0x30A1u);
      if (idx > 91) return false;
      const uint8_t* row = UCSHIRA2SJISKATA[idx];
      // 0xFF marks a row without a half-width form, such as the one for U+3097.
      if (row[0] == 0xFF) return false;
      b[0] = row[0];
      if (row[1]) {
        b[1] = row[1];
        nb = 2;
      }
    }
    // The extra byte is reserved for the terminator, which is written after the loop without a
    // check of its own.
    if (used + nb + 1 > kYomiArea) return false;
    memcpy(area + used, b, nb);
    used += nb;
  }
  area[used++] = 0;
  return true;
}

// Splits the reading field into half-width readings.
bool ChkCondYM(const COND& c, uint8_t* area, std::vector<const uint8_t*>& yomis) {
  size_t used = 0, i = 0;
  for (;;) {
    size_t start = i;
    while (i < 64 && !IsSeparator(c.yomi[i])) ++i;
    if (i == 64) return false;  // no terminator within the field
    if (yomis.size() == kMaxYomis) return false;
    // The list points into area instead of copying, so area must outlive yomis; Get_KanjiDataW
    // keeps both as locals.
    const uint8_t* at = area + used;
    if (!ConvYomi2Han(c.yomi + start, i - start, area, used)) return false;
    yomis.push_back(at);
    if (c.yomi[i] == 0) return true;
    ++i;
  }
}

// One or two decimal digits as a number; anything else is 0.
int MakeDecadeFromUCS(const uint16_t* d, size_t n) {
  // 0 can serve as the error value because ChkCondKK accepts no stroke count below 1.
  if (n < 1 || n > 2) return 0;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (d[i] < u'0' || d[i] > u'9') return 0;
    v = v * 10 + (d[i] - u'0');
  }
  return v;
}

// Turns "7" into 7..7 and "3-5" into 3..5. Callers test the result as a truth value, so KS_OK has
// to be 0.
uint16_t ChkCondKK(const COND& c, int& lo, int& hi) {
  const uint16_t* k = c.kakusu;
  constexpr size_t kMax = sizeof c.kakusu / sizeof c.kakusu[0];
  size_t n = 0;
  while (n < kMax && k[n] != 0) {
    if (!((k[n] >= u'0' && k[n] <= u'9') || k[n] == u'-')) return KS_STROKETEXT;
    ++n;
  }
  if (n == kMax) return KS_STROKE;  // longer than "nn-nn"
  size_t d = 0;
  while (d < n && k[d] != u'-') ++d;
  // A leading hyphen leaves no digits here, so lo is 0 and the range check fails; "7-" is taken as
  // plain 7, and "3-5-7" fails because the part after the first hyphen is too long.
  lo = MakeDecadeFromUCS(k, d);
  hi = lo;
  // A hyphen that is neither first nor last joins two numbers.
  if (d < n && d != 0 && d + 1 != n) hi = MakeDecadeFromUCS(k + d + 1, n - d - 1);
  if (lo < 1 || lo > sh.maxStroke || hi < 1 || hi > sh.maxStroke) return KS_STROKE;
  if (lo > hi) return KS_STROKEREV;
  // A range spans at most five stroke counts: 3-7 passes and 3-8 does not.
  if (hi - lo >= 5) return KS_STROKEWIDE;
  return KS_OK;
}

uint16_t ChkCondBP(const COND& c, int& nb) {
  int nr = 0, np = 0;
  while (nr < 5 && c.bushu[nr] != 0) ++nr;
  while (np < 5 && c.position[np] != 0) ++np;
  // The two lists are parallel and each needs its 0 within five elements, so one to four pairs get
  // through.
  if (nr == 5 || np == 5 || nr != np) return KS_BPLEN;
  // These ranges also protect the indexing in SearchByBushuDKD, which uses radical - 1 and
  // position - 1 unchecked.
  for (int i = 0; i < nr; ++i)
    if (c.bushu[i] < 1 || c.bushu[i] > int(sh.radicals)) return KS_BUSHU;
  for (int i = 0; i < np; ++i)
    if (c.position[i] < 1 || c.position[i] > 5) return KS_POS;
  nb = nr;
  return KS_OK;
}

// ---- searches -------------------------------------------------------------

// The intersection of two ascending lists, in order.
void AndUTF32(std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // Walks both lists once, always advancing the smaller value: {3,5,9} and {5,9,12} give {5,9}. A
  // list out of order would lose matches without any error.
  std::vector<uint32_t> r;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) {
      r.push_back(a[i]);
      ++i;
      ++j;
    } else if (a[i] < b[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  a.swap(r);
}

// A record is a two-byte length t, then t bytes: a two-byte count n, n position bytes and the
// kanji as UTF-16. Three kanji of one unit each make t = 2 + 3 + 6 = 11.
bool SearchByBushuDKD(int radical, int position, std::vector<uint32_t>& out, NSIO_MNG* mng) {
  uint32_t at = sh.busBase + sh.busTbl[radical - 1];
  uint8_t head[2];
  // A sum below the base means the 32-bit addition wrapped round.
  if (at < sh.busBase || !ReadAt(at, head, 2, mng)) return false;
  uint32_t t = UCHAR2WCHAR(head);
  if (t > kMaxRadicalRecord || t < 2) {
    sh.status = KS_LIMIT;
    return false;
  }
  std::vector<uint8_t> rec(t);
  if (!ReadAt(at + 2, rec.data(), t, mng)) return false;
  uint32_t n = UCHAR2WCHAR(rec.data());
  // The count must fit the record, and what follows the position bytes must be whole two-byte
  // units.
  if (2 + size_t(n) > t || (t - 2 - n) % 2 != 0) {
    sh.status = KS_LIMIT;
    return false;
  }
  size_t units = (t - 2 - n) / 2;
  std::vector<uint16_t> u(units);
  for (size_t i = 0; i < units; ++i) u[i] = UCHAR2WCHAR(&rec[2 + n + i * 2]);
  std::vector<uint32_t> kanji;
  if (!UTF16_UTF32(u.data(), units, kanji, kRadicalSet)) return false;
  // Compared after decoding, because a surrogate pair is two units but one kanji; position byte i
  // belongs to kanji i only if the counts agree.
  if (kanji.size() != n) {
    sh.status = KS_LIMIT;
    return false;
  }
  // One kanji may carry several position bits. Position 5 accepts every kanji without looking at
  // them, so the last entry is not consulted.
  static const uint8_t kBit[5] = {1, 2, 4, 8, 0xFF};
  out.clear();
  for (uint32_t i = 0; i < n; ++i)
    if (position == 5 || (rec[2 + i] & kBit[position - 1])) out.push_back(kanji[i]);
  if (out.empty()) {
    sh.status = KS_NOTFOUND;
    return false;
  }
  return true;
}

bool KanSearchByBusMain(const COND& c, int nb, std::vector<uint32_t>& set, NSIO_MNG* mng) {
  std::vector<uint32_t> one;
  for (int i = 0; i < nb; ++i) {
    if (!SearchByBushuDKD(c.bushu[i], c.position[i], one, mng)) return false;
    if (i == 0)
      set.swap(one);
    else
      AndUTF32(set, one);
    // No later pair can add anything to an empty set. This still returns true; combine in
    // Get_KanjiDataW turns the empty set into a failure.
    if (set.empty()) return true;
  }
  return true;
}

bool KanSearchByKakusuMain(int lo, int hi, std::vector<uint32_t>& set, NSIO_MNG* mng) {
  std::vector<uint16_t> area;  // SearchByKakusuDKD: the lists of lo..hi appended
  for (int k = lo; k <= hi; ++k) {
    // ChkCondKK has limited k to 1..sh.maxStroke, which keeps this index in range.
    uint32_t at = sh.kakBase + sh.kakTbl[k - 1];
    uint8_t head[2];
    if (at < sh.kakBase || !ReadAt(at, head, 2, mng)) return false;
    uint32_t len = UCHAR2WCHAR(head);
    // The limit applies to all lists of the range together, so the bytes already gathered are
    // counted in.
    if (len % 2 != 0 || area.size() * 2 + len > kStrokeArea) {
      sh.status = KS_LIMIT;
      return false;
    }
    // A stroke count without kanji is no error; the others in the range may still have some.
    if (len == 0) continue;
    std::vector<uint8_t> buf(len);
    if (!ReadAt(at + 2, buf.data(), len, mng)) return false;
    for (uint32_t i = 0; i < len; i += 2) area.push_back(UCHAR2WCHAR(&buf[i]));
  }
  set.clear();
  if (!UTF16_UTF32(area.data(), area.size(), set, kStrokeChars)) return false;
  // Lists joined from several stroke counts need not ascend as a whole and may repeat a kanji,
  // while AndUTF32 depends on order.
  std::sort(set.begin(), set.end());                           // SortUTF32
  set.erase(std::unique(set.begin(), set.end()), set.end());  // UniqUTF32
  return true;
}

bool KanSearchByYomiMain(const std::vector<const uint8_t*>& yomis, std::vector<uint32_t>& set,
                         NSIO_MNG* mng) {
  std::vector<uint32_t> one;
  for (size_t i = 0; i < yomis.size(); ++i) {
    // From the second reading on, one still holds an earlier list, so the search has to replace
    // its contents, not append to them.
    if (!SearchByYomiW(yomis[i], one, mng)) return false;
    if (i == 0)
      set.swap(one);
    else
      AndUTF32(set, one);
    if (set.empty()) return true;
  }
  return true;
}

// ---- information records --------------------------------------------------

// Half-width text to two-byte Shift-JIS, high byte first, ended by two 0 bytes.
// mode 1 hiragana, mode 2 katakana.  KS_BADKANA for a byte that is no kana,
// KS_LIMIT when the text does not fit size bytes.
// "$" starts a katakana part that the next "," ends; other commas are copied
// and change nothing.
bool HankanaToZen(const uint8_t* in, size_t n, char* out, size_t size, int mode) {
  // The distance from a hiragana code to its katakana: 0x829F + 161 = 0x8340.
  const unsigned base = mode == 2 ? 161 : 0;
  unsigned offset = base;
  bool dollar = false;
  size_t o = 0;
  auto put = [&](unsigned code, int bytes) {
    // Every write leaves room for the two closing 0 bytes, which are then stored without a check.
    if (o + size_t(bytes) + 2 > size) return false;
    if (bytes == 2) {
      qiro::PutBE16(reinterpret_cast<uint8_t*>(out + o), code);
      o += 2;
    } else {
      out[o++] = char(code & 0xFF);
    }
    return true;
  };
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = in[i];
    if (b == '$') {
      // The "$" itself is not copied.
      offset = 161;
      dollar = true;
      continue;
    }
    if (b == ',') {
      if (!put(b, 1)) goto overflow;
      if (dollar) offset = base;
      dollar = false;
      continue;
    }
    // This byte is copied as it is, like a comma, so the output can hold single bytes among the
    // two-byte codes.
    if (b == 0xA5) {
      if (!put(b, 1)) goto overflow;
      continue;
    }
    if (b < 0xA6 || b > 0xDD) {  // includes a voicing mark with no kana before it
      sh.status = KS_BADKANA;
      return false;
    }
    // The check above limits the index to 0..55, short of the table's two zero entries.
    unsigned code = SJISHAN2SJISHIRA[b - 0xA6];
    uint8_t next = i + 1 < n ? in[i + 1] : 0;
    if (b == 0xB3 && next == 0xDE) {
      // ｳﾞ: ヴ in katakana; in hiragana う followed by a separate ゛.
      ++i;
      if (offset != 0) {
        if (!put(0x8394, 2)) goto overflow;
      } else if (!put(code, 2) || !put(0x814A, 2)) {
        goto overflow;
      }
      continue;
    }
    // The long vowel mark has one code for both scripts, so it takes no offset.
    if (b != 0xB0) code += offset;
    if (next == 0xDE || next == 0xDF) {
      // Shift-JIS places the voiced and semi-voiced forms right after the plain kana: 0xCA is
      // 0x82CD, with 0xDE it becomes 0x82CE and with 0xDF 0x82CF.
      code += next == 0xDE ? 1 : 2;
      ++i;
    }
    // Shift-JIS has no trail byte 0x7F, so katakana from there on sit one higher: 0x82DE + 161 =
    // 0x837F becomes 0x8380. Hiragana codes stay below this.
    if (code >= 0x837F) ++code;
    if (!put(code, 2)) goto overflow;
  }
  out[o] = 0;
  out[o + 1] = 0;
  return true;
overflow:
  sh.status = KS_LIMIT;
  return false;
}

// Reads from where SeekToData left the file, so nothing may move the position in between.
bool Get_IdataMain(KJINFO* info, NSIO_MNG* mng) {
  uint8_t len;
  if (kdread(&len, 1, mng) != 1) return false;
  uint8_t rec[255];
  long got = kdread(rec, len, mng);
  if (len == 0 || got != long(len)) {
    // A negative result keeps the status already set; an empty or short record is reported as
    // KS_LIMIT.
    if (got >= 0) sh.status = KS_LIMIT;
    return false;
  }
  size_t p = 0;
  // Has to precede each read from rec, since the inner lengths come from the file and could point
  // past the record.
  auto need = [&](size_t k) {
    if (p + k > len) {
      sh.status = KS_LIMIT;
      return false;
    }
    return true;
  };
  auto text = [&](char* field, size_t size, int mode) {
    if (!need(1)) return false;
    size_t n = rec[p++];
    if (!need(n)) return false;
    bool ok = HankanaToZen(rec + p, n, field, size, mode);
    p += n;
    return ok;
  };
  if (!need(2)) return false;
  // The flags tell which optional parts follow. They lie in the order tested here, each starting
  // where the last one ended, so a part must be consumed even if its value is not wanted. Fields
  // of absent parts keep the zeros from Get_KanjiInfoW.
  uint8_t flags = rec[p++];
  info->value = rec[p++];
  if (!text(info->yomi, sizeof info->yomi, 1)) return false;
  if ((flags & 4) && !text(info->katakana, sizeof info->katakana, 2)) return false;
  if ((flags & 8) && !text(info->hiragana, sizeof info->hiragana, 1)) return false;
  if (flags & 16) {
    if (!need(1)) return false;
    size_t n = rec[p++];
    if (n > 31 || !need(n * 2)) {
      sh.status = KS_LIMIT;
      return false;
    }
    for (size_t i = 0; i < n; ++i) info->codes[i] = UCHAR2WCHAR(rec + p + i * 2);
    info->codes[n] = 0;
    p += n * 2;
  }
  if (flags & 32) {
    if (!need(1)) return false;
    // The lowest set bit of 4 to 7 decides flagHigh: 0x6B gives flagBit3 1, flagLow 3 and, from
    // bit 5, flagHigh 2.
    uint8_t b = rec[p++];
    info->flagBit3 = (b >> 3) & 1;
    info->flagLow = b & 7;
    info->flagHigh = 0;
    for (int bit = 4; bit < 8; ++bit)
      if (b & (1 << bit)) {
        info->flagHigh = uint16_t(bit - 3);
        break;
      }
  }
  return true;
}

// Lookups need a loaded dictionary and the manager it was opened in.
bool Ready(NSIO_MNG* mng) { return sh.loaded && kdisopen() && mng != nullptr; }

// A host that unloads (or detaches) the module with the dictionary open: its
// tables are freed and its handle forgotten, not closed (the Win32-style layer
// calls no manager while the module releases, win32.h): the manager it was
// opened in may be gone, and the host closes the file with it.
void ReleaseAtUnload() {
  std::lock_guard<std::mutex> g(g_lock);
  FreeTables();
  if (kdisopen()) kdclose(sh.mng);
}
// Initialising this constant is what registers the release, when the module's statics are set up;
// its value is not used.
[[maybe_unused]] const bool g_releaseAtUnload = Cmunl_AtUnload(&ReleaseAtUnload);

}  // namespace
}  // namespace qvt

using namespace qvt;

QIROVATE_API int KanDicAccessStart(const char* path, uint16_t* status, NSIO_MNG* mng,
                                   NSIO_FLAG kind) {
  std::lock_guard<std::mutex> g(g_lock);
  Begin(status);
  // Tables from an earlier start go first, even if this start then fails.
  FreeTables();
  if (path == nullptr || mng == nullptr || !kdopen(path, mng, kind)) {
    if (status) *status = KS_START;
    return 0;
  }
  if (Read_KdicMain(mng)) return 1;
  // A failed start leaves nothing behind: the next start opens its own path.
  uint16_t s = sh.status;
  FreeTables();
  kdclose(sh.mng);
  // The clean-up may have changed the status, so the code of the failed read is put back for Fail
  // to judge.
  sh.status = s;
  return Fail(status, KS_START);
}

QIROVATE_API int KanDicAccessEnd(uint16_t* status, NSIO_MNG* mng) {
  std::lock_guard<std::mutex> g(g_lock);
  Begin(status);
  FreeTables();
  // Ending without an open dictionary succeeds. The tables are already gone by now, so a failed
  // close still leaves lookups refused.
  if (!kdisopen()) return 1;
  if (!kdclose(mng)) {
    if (status) *status = KS_CLOSE;
    return 0;
  }
  return 1;
}

QIROVATE_API int Get_KanjiDataW(COND* cond, uint16_t* out, int16_t* count, uint16_t* status,
                                NSIO_MNG* mng) {
  std::lock_guard<std::mutex> g(g_lock);
  Begin(status);
  if (cond == nullptr || out == nullptr) return Fail(status, KS_DATA);
  const COND& c = *cond;
  // A field counts as unused when its first element is 0.
  if (c.bushu[0] == 0 && c.position[0] == 0 && c.yomi[0] == 0 && c.kakusu[0] == 0) {
    sh.status = KS_EMPTYCOND;
    return Fail(status, KS_DATA);
  }
  // Comes before the condition checks because they compare against sh.radicals and sh.maxStroke,
  // which belong to the loaded dictionary.
  if (!Ready(mng)) return Fail(status, KS_DATA);
  int nb = 0, lo = 0, hi = 0;
  uint8_t area[kYomiArea];
  std::vector<const uint8_t*> yomis;
  // A position without a radical also goes to the check, which rejects it for unequal lengths.
  if (c.bushu[0] != 0 || c.position[0] != 0) {
    if (uint16_t s = ChkCondBP(c, nb)) {
      sh.status = s;
      return Fail(status, KS_DATA);
    }
  }
  if (c.kakusu[0] != 0) {
    if (uint16_t s = ChkCondKK(c, lo, hi)) {
      sh.status = s;
      return Fail(status, KS_DATA);
    }
  }
  if (c.yomi[0] != 0 && !ChkCondYM(c, area, yomis)) {
    sh.status = KS_YOMI;
    return Fail(status, KS_DATA);
  }
  try {
    std::vector<uint32_t> result, set;
    bool first = true;
    // The first search supplies the result and later ones narrow it. A false return, once nothing
    // is left, skips the remaining searches.
    auto combine = [&]() {
      if (first)
        result.swap(set);
      else
        AndUTF32(result, set);
      first = false;
      return !result.empty();
    };
    bool ok = true;
    if (nb > 0) ok = KanSearchByBusMain(c, nb, set, mng) && combine();
    if (ok && c.kakusu[0] != 0) ok = KanSearchByKakusuMain(lo, hi, set, mng) && combine();
    if (ok && !yomis.empty()) ok = KanSearchByYomiMain(yomis, set, mng) && combine();
    if (!ok) {
      // No code at this point means the searches worked but had no kanji in common; a read or
      // format failure keeps its own code.
      if (sh.status == 0) sh.status = KS_NOTFOUND;
      return Fail(status, KS_DATA);
    }
    if (!UTF32_UTF16(result, out, kOutUnits)) return Fail(status, KS_DATA);
    // Counts kanji, not units: one outside the basic plane takes two UTF-16 units in out but adds
    // one here.
    if (count) *count = int16_t(result.size());
  } catch (const std::bad_alloc&) {
    // Keeps an allocation failure in the search lists from leaving the exported call as an
    // exception.
    sh.status = KS_MEMORY;
    return Fail(status, KS_DATA);
  }
  return 1;
}

QIROVATE_API int Get_KanjiInfoW(const uint16_t* kanji, KJINFO* info, uint16_t* status,
                                NSIO_MNG* mng) {
  std::lock_guard<std::mutex> g(g_lock);
  Begin(status);
  if (info == nullptr) return Fail(status, KS_INFO);
  // Cleared before the lookup, so a failed call leaves zeros apart from fields it had already
  // read.
  memset(info, 0, sizeof *info);
  if (!Ready(mng) || !SeekToData(kanji, sh.info, mng) || !Get_IdataMain(info, mng))
    return Fail(status, KS_INFO);
  return 1;
}

QIROVATE_API int GetBusnoByKanjiW(const uint16_t* kanji, uint16_t* out, uint16_t* status,
                                  NSIO_MNG* mng) {
  std::lock_guard<std::mutex> g(g_lock);
  Begin(status);
  if (out == nullptr || !Ready(mng) || !SeekToData(kanji, sh.san, mng))
    return Fail(status, KS_BUSNO);
  // A count byte and at most nine two-byte numbers; with the closing 0, out needs room for ten
  // units.
  uint8_t rec[1 + 2 * 9];
  if (kdread(rec, 1, mng) != 1) return Fail(status, KS_BUSNO);
  uint8_t c = rec[0];
  if (c >= 10) {
    sh.status = KS_LIMIT;
    return Fail(status, KS_BUSNO);
  }
  if (c > 0 && kdread(rec + 1, c * 2u, mng) != long(c * 2u)) return Fail(status, KS_BUSNO);
  for (int i = 0; i < c; ++i) out[i] = UCHAR2WCHAR(rec + 1 + i * 2);
  out[c] = 0;
  return 1;
}

QIROVATE_API int Get_BusInfoByUnicodeW(const uint16_t* kanji, uint16_t* count,
                                       uint16_t* radicals, uint16_t* positions,
                                       uint16_t* status, NSIO_MNG* mng) {
  std::lock_guard<std::mutex> g(g_lock);
  Begin(status);
  if (count == nullptr || radicals == nullptr || positions == nullptr || !Ready(mng) ||
      !SeekToData(kanji, sh.busInfo, mng))
    return Fail(status, KS_BUSINFO);
  uint8_t c;
  if (kdread(&c, 1, mng) != 1) return Fail(status, KS_BUSINFO);
  // Sized for the largest value the count byte can hold, so the count needs no limit check.
  uint8_t rec[255 * 3];
  if (c > 0 && kdread(rec, c * 3u, mng) != long(c * 3u)) return Fail(status, KS_BUSINFO);
  // Each entry is a two-byte radical number and a position byte. The arrays get no terminator: the
  // caller goes by count and must provide for up to 255 entries.
  for (int i = 0; i < c; ++i) {
    radicals[i] = UCHAR2WCHAR(rec + i * 3);
    positions[i] = rec[i * 3 + 2];
  }
  *count = c;
  return 1;
}

QIROVATE_API int Get_BusNoBySjisW(uint16_t sjis, uint16_t* out, uint16_t* status,
                                  NSIO_MNG* mng) {
  std::lock_guard<std::mutex> g(g_lock);
  Begin(status);
  uint16_t r;
  // The result goes through a local, so out is untouched when the lookup fails.
  if (out == nullptr || !Ready(mng) || !SeekSjis(sjis, &r, mng)) return Fail(status, KS_SJIS);
  *out = r;
  return 1;
}
