// Kana conversions of the test model, the KANJIDIC importer and the expected
// Shift-JIS texts (through glibc iconv).
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dkdgen.h"

namespace dkdgen {
namespace {

// Full-width katakana in the order of the half-width bytes 0xA6..0xDD.
const char16_t kHanOrder[] =
    u"ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン";
const char16_t kVoiced[] = u"ガギグゲゴザジズゼゾダヂヅデドバビブベボ";
const char16_t kVoicedBase[] = u"カキクケコサシスセソタチツテトハヒフヘホ";
const char16_t kSemi[] = u"パピプペポ";
const char16_t kSemiBase[] = u"ハヒフヘホ";

int HanIndex(char16_t k) {
  for (int i = 0; kHanOrder[i]; ++i)
    if (kHanOrder[i] == k) return i;
  return -1;
}

std::string Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) throw std::runtime_error("iconv_open");
  std::string out(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size(), ol = out.size();
  char* op = out.data();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == size_t(-1)) throw std::runtime_error(std::string("iconv ") + from + " -> " + to);
  out.resize(out.size() - ol);
  return out;
}

std::string U16Bytes(const std::u16string& s) {
  std::string b;
  for (char16_t c : s) b += {char(c & 0xFF), char(c >> 8)};
  return b;
}

std::u16string FromU16Bytes(const std::string& b) {
  std::u16string s;
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    s += char16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8));
  return s;
}

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

}  // namespace

bool KanaToHan(const std::u16string& kana, std::string& out) {
  out.clear();
  for (char16_t c : kana) {
    if (c >= 0x3041 && c <= 0x3096) c = char16_t(c + 0x60);  // to katakana
    if (c == u'ヴ') {
      out += {char(0xB3), char(0xDE)};
      continue;
    }
    if (c == u'ヮ') c = u'ワ';
    if (c == u'ヰ') c = u'イ';
    if (c == u'ヱ') c = u'エ';
    if (c == u'ヵ') c = u'カ';
    if (c == u'ヶ') c = u'ケ';
    if (const char16_t* p = std::char_traits<char16_t>::find(kVoiced, 20, c)) {
      out += char(0xA6 + HanIndex(kVoicedBase[p - kVoiced]));
      out += char(0xDE);
      continue;
    }
    if (const char16_t* p = std::char_traits<char16_t>::find(kSemi, 5, c)) {
      out += char(0xA6 + HanIndex(kSemiBase[p - kSemi]));
      out += char(0xDF);
      continue;
    }
    int i = HanIndex(c);
    if (i < 0) return false;
    out += char(0xA6 + i);
  }
  return true;
}

std::string ExpectedSjis(const std::string& han, int mode) {
  // Half-width bytes to Unicode half-width forms, then composed full-width kana.
  std::u16string half = FromU16Bytes(Iconv("UTF-16LE", "SHIFT_JIS", han));
  std::u16string full;
  // The field's own script (katakana in mode 2) holds throughout, except in a
  // "$" part: katakana up to the "," that ends it.
  const bool fieldKata = mode == 2;
  bool inDollar = false;
  for (size_t i = 0; i < half.size(); ++i) {
    char16_t c = half[i];
    bool kata = fieldKata || inDollar;
    if (c == u'$') {
      inDollar = true;
      continue;
    }
    if (c == u',' || c == 0xFF65) {
      full += c;
      if (c == u',') inDollar = false;
      continue;
    }
    char16_t k = kHanOrder[c - 0xFF66];
    char16_t mark = i + 1 < half.size() ? half[i + 1] : 0;
    if (mark == 0xFF9E || mark == 0xFF9F) ++i;
    if (k == u'ウ' && mark == 0xFF9E) {
      full += kata ? std::u16string(u"ヴ") : std::u16string(u"う゛");
      continue;
    }
    if (mark == 0xFF9E) k = char16_t(k + 1);
    if (mark == 0xFF9F) k = char16_t(k + 2);
    if (!kata && k != u'ー') k = char16_t(k - 0x60);
    full += k;
  }
  return Iconv("SHIFT_JIS", "UTF-16LE", U16Bytes(full));
}

bool LoadKanjidic(const std::string& path, Model& m) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string euc;
  m = Model();
  m.radicalCount = 214;
  std::map<uint16_t, const Kanji*> firstOfRadical;
  while (std::getline(in, euc)) {
    if (euc.empty() || euc[0] == '#') continue;
    std::u16string line = FromU16Bytes(Iconv("UTF-16LE", "EUC-JP", euc));
    std::istringstream ws(Iconv("UTF-8", "UTF-16LE", U16Bytes(line)));
    std::string tok, kanjiTok, jisTok;
    ws >> kanjiTok >> jisTok;
    Kanji k;
    int classical = 0, grade = 0;
    std::vector<std::u16string> on, kun;
    bool nameReadings = false;
    while (ws >> tok) {
      if (tok[0] == '{') break;
      std::u16string u = FromU16Bytes(Iconv("UTF-16LE", "UTF-8", tok));
      if (tok == "T1" || tok == "T2") {
        nameReadings = true;
        continue;
      }
      if (u[0] >= 0x30A1 && u[0] <= 0x30FC) {
        std::u16string r;
        for (char16_t c : u)
          if (c != u'-') r += c;
        if (!nameReadings) on.push_back(r);
      } else if (u[0] >= 0x3041 && u[0] <= 0x309F) {
        if (!nameReadings) {
          std::u16string r;
          for (char16_t c : u) {
            if (c == u'.') break;
            if (c != u'-') r += c;
          }
          kun.push_back(r);
        }
      } else if (u[0] == u'-' && u.size() > 1 && u[1] >= 0x3041 && u[1] <= 0x309F) {
        if (!nameReadings) kun.push_back(u.substr(1));
      } else if (tok[0] == 'U' && !k.cp) {
        k.cp = uint32_t(std::stoul(tok.substr(1), nullptr, 16));
      } else if (tok[0] == 'B' && tok.size() > 1 && isdigit(uint8_t(tok[1]))) {
        classical = std::stoi(tok.substr(1));
      } else if (tok[0] == 'S' && tok.size() > 1 && isdigit(uint8_t(tok[1])) && !k.strokes) {
        k.strokes = std::stoi(tok.substr(1));
      } else if (tok[0] == 'G' && tok.size() > 1 && isdigit(uint8_t(tok[1]))) {
        grade = std::stoi(tok.substr(1));
      }
    }
    if (!k.cp || !k.strokes || classical < 1 || classical > 214) continue;
    // Shift-JIS from the JIS row and cell.
    unsigned jis = unsigned(std::stoul(jisTok, nullptr, 16)), j1 = jis >> 8, j2 = jis & 0xFF;
    unsigned s1 = (j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
    unsigned s2 = j2 + (j1 % 2 ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
    k.sjis = uint16_t(s1 << 8 | s2);

    // Synthesised: position flags of the radical, and a second radical for some.
    uint32_t h = Hash(k.cp);
    static const uint8_t kFlags[8] = {1, 2, 4, 8, 3, 5, 12, 1};
    k.radicals.push_back({uint16_t(classical), kFlags[h & 7]});
    if ((h >> 3) % 3 == 0) {
      uint16_t second = uint16_t((classical + 1 + (h >> 8) % 213) % 214 + 1);
      if (second != classical) k.radicals.push_back({second, kFlags[(h >> 5) & 7]});
    }
    for (auto& r : k.radicals) k.radicalNumbers.push_back(r.number);

    std::vector<std::string> onHan, kunHan;
    for (auto& r : on) {
      std::string s;
      if (!r.empty() && KanaToHan(r, s)) onHan.push_back(s);
    }
    for (auto& r : kun) {
      std::string s;
      if (!r.empty() && KanaToHan(r, s)) kunHan.push_back(s);
    }
    for (auto* list : {&onHan, &kunHan})
      for (auto& s : *list)
        if (std::find(k.readings.begin(), k.readings.end(), s) == k.readings.end())
          k.readings.push_back(s);

    // Information parts, each within its field (two bytes a character, two
    // terminating zeros): first reading, on readings joined by ',', kun
    // readings joined by ',' (for some kanji led by a "$" part holding the
    // first on reading).
    auto sjisLen = [](const std::string& han) {
      size_t n = 0;
      for (size_t i = 0; i < han.size(); ++i) {
        uint8_t b = uint8_t(han[i]);
        if (b == '$') continue;
        if (b == ',' || b == 0xA5) {
          ++n;
          continue;
        }
        n += 2;
        if (i + 1 < han.size() && (uint8_t(han[i + 1]) == 0xDE || uint8_t(han[i + 1]) == 0xDF)) {
          if (b == 0xB3 && uint8_t(han[i + 1]) == 0xDE) n += 2;
          ++i;
        }
      }
      return n;
    };
    auto join = [&](const std::vector<std::string>& v, char sep, size_t field) {
      std::string s;
      for (auto& r : v) {
        std::string t = s.empty() ? r : s + sep + r;
        if (sjisLen(t) + 2 > field || t.size() > 60) break;
        s = t;
      }
      return s;
    };
    Info& f = k.info;
    f.value = uint8_t(grade);
    f.yomi = join(onHan.empty() ? kunHan : onHan, ',', 64);
    if (f.yomi.find(',') != std::string::npos) f.yomi.resize(f.yomi.find(','));
    f.hasKata = !onHan.empty();
    f.kata = join(onHan, ',', 64);
    f.hasHira = !kunHan.empty();
    std::vector<std::string> hira = kunHan;
    if ((h >> 13) & 1 && !onHan.empty() && !hira.empty()) hira.insert(hira.begin(), "$" + onHan[0]);
    f.hira = join(hira, ',', 96);
    f.hasCodes = true;
    f.codes = {k.sjis, uint16_t(jis)};
    f.hasBits = (h >> 12) & 1;
    f.bits = uint8_t(h >> 16);
    m.maxStroke = std::max(m.maxStroke, k.strokes);
    m.kanji.push_back(k);
  }
  // One Shift-JIS code per radical: its first kanji, or a code below the kanji
  // rows for a radical without one.
  for (auto& k : m.kanji) {
    uint16_t r = k.radicals[0].number;
    if (!firstOfRadical.count(r) || k.sjis < firstOfRadical[r]->sjis) firstOfRadical[r] = &k;
  }
  for (uint16_t r = 1; r <= 214; ++r)
    m.sjisRadicals[firstOfRadical.count(r) ? firstOfRadical[r]->sjis : uint16_t(0x8800 + r)] = r;
  return !m.kanji.empty();
}

}  // namespace dkdgen
