// Word lists for the generator: sample part-of-speech vectors, synthetic
// entries and entries read from a word list file.
#include "v9gen.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace v9gen {

// ---- word lists ---------------------------------------------------------------------

namespace {

// A xorshift step: s is both the state and the result, so equal seeds give equal lists. A state of
// 0 would stay 0.
uint32_t Next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

struct Sample {
  std::vector<uint8_t> vec;
  std::vector<uint16_t> hin;
};

// Vectors and their numbers, worked out by hand from the part-of-speech
// tables of each kind.
const std::vector<Sample>& Samples(uint32_t kind) {
  static const std::vector<Sample> k8 = {
      {{0x00}, {0x8001}},                 // type 0: number 1
      {{0x03, 0x0C}, {0x8006}},           // code 12: 6
      {{0x02, 0x0A}, {0x8002, 0x8004}},   // vector bits 0x08, 0x02: 2, 4
      {{0x01, 0x25}, {0x8013}},           // verb 0x20 / 5: 19
      {{0x10}, {0x4001}},                 // 0x10: kind 2
      {{0x18, 0x00}, {0x2001}},           // 0x18: kind 4
  };
  static const std::vector<Sample> k7 = {
      {{0x00}, {0x8001}},
      {{0x02}, {0x8006}},
      {{0x04, 0x80}, {0x8001}},
      {{0x06, 0x58, 0x00}, {0x800F, 0x801D, 0x8020}},  // 88: 15, 29, 32
      {{0x10}, {0x800A}},
      {{0x16, 0x40}, {0x800B}},
  };
  static const std::vector<Sample> ram = {
      {{0x00}, {0x4001}}, {{0x02}, {0x4006}}, {{0x10}, {0x400A}}, {{0x06, 0x58, 0x00}, {0x400F, 0x401D, 0x4020}},
  };
  static const std::vector<Sample> k3 = {{{8}, {0x4001}}, {{1}, {0x8001}}, {{19, 1, 2, 3}, {0x8001}}};
  static const std::vector<Sample> k4 = {{{40}, {0x4001}}, {{1}, {0x8001}}, {{8}, {0x8001}}};
  static const std::vector<Sample> k5 = {
      {{0x10}, {0x4001}}, {{0x12}, {0x4006}}, {{0x14}, {0x4005}}, {{0x16}, {0x4009}}, {{0x00}, {0x8001}},
  };
  // 519 shares the samples of 7. Kinds not named here, 5 and 6 among them, take those of k5.
  switch (kind) {
    case 8: return k8;
    case 7: case 519: return k7;
    case 263: return ram;
    case 3: return k3;
    case 4: return k4;
    default: return k5;
  }
}

}  // namespace

// Any r will do, as it wraps round the list: with the six samples of kind 8, r = 8 picks index 2.
// Vector and numbers are set together because they describe the same thing.
void SampleVec(uint32_t kind, uint32_t r, Word& w) {
  const Sample& s = Samples(kind)[r % Samples(kind).size()];
  w.vec = s.vec;
  w.hin = s.hin;
}

namespace {

std::string Literal(uint32_t kind, uint32_t r) {
  // Kanji from the JIS level-1 rows, two to four of them.
  std::string s;
  // r is a copy, so drawing from it does not advance the caller's sequence. r % 3 = 2 gives four
  // characters.
  int n = 2 + int(r % 3);
  for (int i = 0; i < n; ++i) {
    uint32_t x = Next(r);
    // Lead bytes run from 0x88 to 0x8F and trail bytes from 0x9F to 0xFB. Level 1 begins at
    // 0x889F, so a lower trail byte after 0x88 would fall before the kanji.
    s.push_back(char(0x88 + x % 8));
    s.push_back(char(0x9F + (x >> 8) % 0x5D));
  }
  (void)kind;
  return s;
}

}  // namespace

// Draws until there are count different readings. They come out in byte order, because the map
// that removes duplicates also sorts them. Readings are one to eight bytes from 0xB1 to 0xDD.
std::vector<Entry> SyntheticEntries(uint32_t count, uint32_t seed, uint32_t kind) {
  std::map<std::string, Entry> out;
  uint32_t s = seed * 2654435761u + 1;
  while (out.size() < count) {
    size_t len = 1 + Next(s) % 8;
    std::string y;
    for (size_t i = 0; i < len; ++i) y.push_back(char(0xB1 + Next(s) % 45));
    Entry e;
    e.yomi = y;
    int words = 1 + int(Next(s) % 3);
    for (int w = 0; w < words; ++w) {
      Word wd;
      uint32_t r = Next(s);
      // The low two bits of r choose the form below, so the sample is drawn from the higher ones
      // to keep the two choices apart.
      SampleVec(kind, r >> 3, wd);
      bool old = kind >= 3 && kind <= 6;
      switch (r % 4) {
        case 0: wd.form = Word::kKata; break;
        // Kinds 3 to 6 and 263 get no hiragana form here; katakana takes its place.
        case 1: wd.form = (old || kind == 263) ? Word::kKata : Word::kHira; break;
        default: wd.form = Word::kLiteral; wd.literal = Literal(kind, r); break;
      }
      e.words.push_back(wd);
    }
    // A reading drawn twice keeps the later entry, and the loop goes on, as the map has not grown.
    out[y] = e;
  }
  std::vector<Entry> v;
  for (auto& kv : out) v.push_back(kv.second);
  return v;
}

namespace {

// Hiragana (UTF-8) to half-width katakana bytes; empty when a character has
// no half-width form.
const char* const kHalf[] = {
      "\xA7", "\xB1", "\xA8", "\xB2", "\xA9", "\xB3", "\xAA", "\xB4", "\xAB", "\xB5",       // ぁ..お
      "\xB6", "\xB6\xDE", "\xB7", "\xB7\xDE", "\xB8", "\xB8\xDE", "\xB9", "\xB9\xDE",        // か..げ
      "\xBA", "\xBA\xDE", "\xBB", "\xBB\xDE", "\xBC", "\xBC\xDE", "\xBD", "\xBD\xDE",        // こ..ず
      "\xBE", "\xBE\xDE", "\xBF", "\xBF\xDE", "\xC0", "\xC0\xDE", "\xC1", "\xC1\xDE",        // せ..ぢ
      "\xAF", "\xC2", "\xC2\xDE", "\xC3", "\xC3\xDE", "\xC4", "\xC4\xDE",                    // っ..ど
      "\xC5", "\xC6", "\xC7", "\xC8", "\xC9",                                                // な..の
      "\xCA", "\xCA\xDE", "\xCA\xDF", "\xCB", "\xCB\xDE", "\xCB\xDF", "\xCC", "\xCC\xDE",    // は..ぶ
      "\xCC\xDF", "\xCD", "\xCD\xDE", "\xCD\xDF", "\xCE", "\xCE\xDE", "\xCE\xDF",            // ぷ..ぽ
      "\xCF", "\xD0", "\xD1", "\xD2", "\xD3", "\xAC", "\xD4", "\xAD", "\xD5", "\xAE", "\xD6", // ま..よ
      "\xD7", "\xD8", "\xD9", "\xDA", "\xDB", nullptr, "\xDC", nullptr, nullptr, "\xA6", "\xDD", // ら..ん
  };

// Each character must be a three-byte sequence starting with 0xE3, and kHalf is indexed by its
// distance from U+3041. U+304C is at index 11 and gives 0xB6 0xDE, the base kana and its voiced
// mark. One character without a half-width form empties the whole result, so callers take empty as
// a refusal.
std::string HiraToHalf(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = uint8_t(utf8[i]);
    if (c != 0xE3 || i + 2 >= utf8.size()) return {};
    uint32_t cp = ((c & 0x0F) << 12) | ((uint8_t(utf8[i + 1]) & 0x3F) << 6) | (uint8_t(utf8[i + 2]) & 0x3F);
    i += 3;
    if (cp == 0x30FC) {
      out += "\xB0";
      continue;
    }
    if (cp < 0x3041 || cp > 0x3093 || kHalf[cp - 0x3041] == nullptr) return {};
    out += kHalf[cp - 0x3041];
  }
  return out;
}

// Writes the three-byte form only, so cp must lie between 0x800 and 0xFFFF.
void PutUtf8(std::string& out, uint32_t cp) {
  out.push_back(char(0xE0 | (cp >> 12)));
  out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
  out.push_back(char(0x80 | (cp & 0x3F)));
}

}  // namespace

// Reverses HiraToHalf, with a choice of script. Pairs are tried before single bytes; otherwise
// 0xB6 0xDE would come out as an unvoiced kana followed by a loose mark.
std::string HalfToFull(const std::string& half, bool hiragana) {
  std::string out;
  for (size_t i = 0; i < half.size();) {
    uint32_t cp = 0;
    size_t took = 0;
    if (!hiragana && half.compare(i, 2, "\xB3\xDE") == 0) {
      // 0x60 is taken off here because the common output step adds it back for katakana.
      cp = 0x30F4 - 0x60;  // VU: katakana only
      took = 2;
    }
    for (size_t want : {size_t(2), size_t(1)}) {
      if (took) break;
      if (i + want > half.size()) continue;
      for (uint32_t k = 0; k < sizeof kHalf / sizeof kHalf[0]; ++k) {
        if (kHalf[k] && std::strlen(kHalf[k]) == want && half.compare(i, want, kHalf[k]) == 0) {
          cp = 0x3041 + k;
          took = want;
          break;
        }
      }
      if (took) break;
    }
    if (!took) {
      // The length mark and loose voicing marks are not in kHalf and are mapped here; any other
      // byte becomes U+FF1F, so no input byte is dropped silently.
      uint8_t c = uint8_t(half[i]);
      if (c == 0xB0) PutUtf8(out, 0x30FC);
      else if (c == 0xDE) PutUtf8(out, 0x309B);
      else if (c == 0xDF) PutUtf8(out, 0x309C);
      else PutUtf8(out, 0xFF1F);
      ++i;
      continue;
    }
    // The katakana block mirrors the hiragana block 0x60 higher: U+304B becomes U+30AB.
    PutUtf8(out, hiragana ? cp : cp + 0x60);
    i += took;
  }
  return out;
}

// Converts the whole string or returns empty, be it for an unknown charset or a character that
// does not convert. Empty input gives empty too, so callers cannot tell these apart.
std::string Iconv(const std::string& in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return {};
  std::string out(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == size_t(-1)) return {};
  // ol is what iconv left unused of the buffer; cutting it off leaves just the converted bytes.
  out.resize(out.size() - ol);
  return out;
}

// Returns an empty list and leaves source alone when the dictionary file cannot be opened. limit
// counts different readings, not lines, and the result is sorted by reading.
std::vector<Entry> WordListEntries(uint32_t limit, uint32_t kind, std::string* source) {
  std::vector<Entry> out;
  const char* path = "/usr/share/skk/SKK-JISYO.L";
  std::ifstream in(path, std::ios::binary);
  if (!in) return out;
  if (source) *source = path;
  std::map<std::string, Entry> byYomi;
  std::string line;
  // A fixed start, so that the same file gives the same parts of speech on each run.
  uint32_t r = 12345;
  while (std::getline(in, line) && byYomi.size() < limit) {
    if (line.empty() || line[0] == ';') continue;
    std::string u = Iconv(line, "EUC-JP", "UTF-8");
    size_t sp = u.find(" /");
    if (u.empty() || sp == std::string::npos) continue;
    // Only readings made wholly of kana with a half-width form pass; one that ends in a Latin
    // letter comes back empty and is skipped.
    std::string yomi = HiraToHalf(u.substr(0, sp));
    if (yomi.empty() || yomi.size() > 16) continue;
    Entry e;
    e.yomi = yomi;
    size_t p = sp + 2;
    // Takes up to four usable words between slashes; those refused below do not count. Text after
    // the last slash is ignored.
    while (p < u.size() && e.words.size() < 4) {
      size_t q = u.find('/', p);
      if (q == std::string::npos) break;
      std::string w = u.substr(p, q - p);
      p = q + 1;
      // What follows a semicolon is a note on the word, not part of it.
      size_t semi = w.find(';');
      if (semi != std::string::npos) w.resize(semi);
      std::string sj = Iconv(w, "UTF-8", "SHIFT_JIS");
      // An empty sj means that the word has no Shift_JIS form; a first byte below 0x81 means that
      // it starts with a single-byte character such as a Latin letter.
      if (sj.empty() || sj.size() > 40 || uint8_t(sj[0]) < 0x81 || uint8_t(sj[0]) == 0xFF) continue;
      bool plain = true;
      // Trail bytes of double-byte characters start at 0x40, so this turns away digits, spaces and
      // most ASCII punctuation without touching kanji.
      for (uint8_t c : sj) plain = plain && c >= 0x40;
      if (!plain) continue;
      Word wd;
      wd.form = Word::kLiteral;
      wd.literal = sj;
      SampleVec(kind, Next(r) >> 3, wd);
      e.words.push_back(wd);
    }
    if (e.words.empty()) continue;
    // emplace keeps the first entry of a repeated reading, unlike SyntheticEntries, where the
    // later one wins.
    byYomi.emplace(yomi, e);
  }
  for (auto& kv : byYomi) out.push_back(kv.second);
  return out;
}

}  // namespace v9gen
