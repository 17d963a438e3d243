// The Debian word lists (mecab-ipadic and skkdic) as readings in the engine's
// key codes with their written forms.
#include "wordlist.h"

#include <dirent.h>
#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "storage/charconv.h"

namespace qiro_bench {

using namespace qiro;

namespace {

const char* kIpadicDir = "/usr/share/mecab/dic/ipadic";
const char* kSkkFile = "/usr/share/skk/SKK-JISYO.L";

// The buffer starts larger than needed and is cut to what iconv wrote. Four bytes holding two kana
// get 12 units, or 24 bytes; 4 are used, outLeft is 20, and (24 - 20) / 2 leaves 2 units. Text
// that does not convert gives an empty string, which AddWord then drops.
std::u16string EucToUtf16(iconv_t cd, const std::string& s) {
  std::u16string out(s.size() * 2 + 4, u'\0');
  char* in = const_cast<char*>(s.data());
  size_t inLeft = s.size();
  char* o = reinterpret_cast<char*>(out.data());
  size_t outLeft = out.size() * 2;
  // The descriptor is shared by all conversions, so it is put back to its initial state in case an
  // earlier one stopped midway.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) return u"";
  out.resize((out.size() * 2 - outLeft) / 2);
  return out;
}

// The reading's engine codes, or "" when a character has none.
std::string Codes(const std::u16string& kana) {
  std::string r;
  for (char16_t u : kana) {
    // The low byte is the first code and a nonzero high byte a second one, so one character adds
    // one or two codes.
    const uint32_t form = UCSToAscii(u, 0) & 0xFFFF;
    if (!(u >= 0x3041 && u <= 0x30FC) || form == 0x20 || (form & 0xFF) < 0xA1) return "";
    r.push_back(char(form & 0xFF));
    if (form >> 8) r.push_back(char(form >> 8));
  }
  // The length limit counts codes, not characters.
  if (r.empty() || r.size() > kMaxReading || !CheckKey(reinterpret_cast<const uint8_t*>(r.c_str()))) return "";
  return r;
}


// The checks come before list[reading], so a refused word never creates an empty entry for its
// reading.
void AddWord(WordList& list, const std::string& reading, const std::u16string& word) {
  if (reading.empty() || word.empty() || word.size() > kMaxWord) return;
  std::u16string w = word;
  if (!CheckWord(w.c_str())) return;
  auto& words = list[reading];
  // Once a reading has 64 forms, further ones are dropped; the first to arrive keep their places.
  if (words.size() < 64) words.insert(w);
}

// Empty fields are kept, so positions hold: "a,,b" gives "a", "", "b", and a separator at the end
// gives a last empty field.
std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> f;
  size_t p = 0;
  for (;;) {
    size_t q = line.find(sep, p);
    f.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) return f;
    p = q + 1;
  }
}

}  // namespace

WordList ReadLists() {
  WordList list;
  iconv_t cd = iconv_open("UTF-16LE", "EUC-JP");
  if (cd == iconv_t(-1)) std::abort();
  // mecab-ipadic: surface, ..., reading (katakana) in field 12.
  if (DIR* d = opendir(kIpadicDir)) {
    std::vector<std::string> files;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".csv") files.push_back(std::string(kIpadicDir) + "/" + n);
    }
    closedir(d);
    // readdir promises no order; sorting keeps the choice of words under the limit of 64 the same
    // from run to run.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      std::ifstream in(f);
      std::string line;
      while (std::getline(in, line)) {
        std::vector<std::string> fields = Split(line, ',');
        if (fields.size() < 12) continue;
        AddWord(list, Codes(EucToUtf16(cd, fields[11])), EucToUtf16(cd, fields[0]));
      }
    }
  }
  // skkdic: "reading /word/word;note/"; readings with a trailing letter are skipped.
  std::ifstream in(kSkkFile);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    // The slash is part of the separator, so the candidates start at sp + 2.
    size_t sp = line.find(" /");
    if (sp == std::string::npos) continue;
    const std::string reading = line.substr(0, sp);
    if (!reading.empty() && reading.back() >= 'a' && reading.back() <= 'z') continue;
    const std::string codes = Codes(EucToUtf16(cd, reading));
    // From "/a/b;note/" the pieces are "a", "b;note" and "", which leave the words a and b.
    for (const std::string& cand : Split(line.substr(sp + 2), '/')) {
      std::string w = cand.substr(0, cand.find(';'));
      // A candidate starting with a parenthesis is a Lisp expression, not a written form.
      if (w.empty() || w[0] == '(') continue;
      AddWord(list, codes, EucToUtf16(cd, w));
    }
  }
  iconv_close(cd);
  return list;
}

// The map and its sets iterate in sorted order, so the same list and seed give the same entries.
// The cut comes after the shuffle, which makes it a sample of the whole list.
std::vector<Entry> Entries(const WordList& list, size_t words, uint32_t seed) {
  std::vector<Entry> entries;
  for (const auto& [r, ws] : list)
    for (const auto& w : ws) entries.push_back({r, w});
  std::shuffle(entries.begin(), entries.end(), std::mt19937(seed));
  if (words && entries.size() > words) entries.resize(words);
  return entries;
}

// With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The bodies alternate within each pass (A, B, A, B), so a slow drift of the machine falls on all
// of them alike. With no passes each median is 0.
std::vector<double> TimeInTurns(int passes, const std::vector<std::function<void()>>& bodies) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::vector<double>> t(bodies.size());
  for (const auto& body : bodies) body();
  for (int p = 0; p < passes; ++p) {
    for (size_t i = 0; i < bodies.size(); ++i) {
      auto t0 = Clock::now();
      bodies[i]();
      t[i].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
  }
  std::vector<double> out;
  for (auto& v : t) out.push_back(Median(std::move(v)));
  return out;
}

}  // namespace qiro_bench
