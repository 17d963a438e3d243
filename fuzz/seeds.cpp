// Writes the seed corpus of a fuzz target into a directory, from files the
// project writes itself:
//   qiro_fuzz_seeds dic DIR      system and user dictionaries (engine writers)
//   qiro_fuzz_seeds userdic DIR  user dictionaries only
//   qiro_fuzz_seeds kanji DIR    kanji dictionaries (test writer)
//   qiro_fuzz_seeds text DIR     converter inputs (the project's converters)
//   qiro_fuzz_seeds v9 DIR       dictionaries of the older kinds (test writer)
//   qiro_fuzz_seeds exclist DIR  cancel images and exception tables (the engine's list)
//   qiro_fuzz_seeds v10 DIR      version-10 dictionaries (test writer)
//   qiro_fuzz_seeds set DIR      a system and a user dictionary in one input (engine writers)
//   qiro_fuzz_seeds fwdmatch DIR a forward-match and a learning dictionary in one input (engine
//                                writers), one after learning and removal through the manager,
//                                one with a byte of the learning dictionary's block index changed
//   qiro_fuzz_seeds record DIR   user dictionaries a dead writer left: its edit's undo record (the
//                                engine's writer) after the edited file, after the untouched one,
//                                and cut in its middle
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clocked.h"
#include "convert.h"
#include "dicfile/dicvariants.h"
#include "dicfile/undorecord.h"
#include "dicfile/userdic.h"
#include "dkdgen.h"
#include "manager/dicmng.h"
#include "set/qirolist.h"
#include "storage/blockinfo.h"
#include "storage/dicbytes.h"
#include "fuzzhost.h"
#include "tempdir.h"
#include "v10gen.h"
#include "v9gen.h"

using namespace qiro;

namespace {

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

// Word i of the seed dictionaries: readings of one, two and more codes,
// parts of speech 1 to 3.
struct SeedWord {
  explicit SeedWord(size_t i) {
    const std::string kana = "\xB1\xB2\xB3\xB6\xB7\xCA\xCB\xDD\xDE\xE0\xE4";
    yomi.assign(1, kana[i % 9]);
    for (size_t k = i / 9; k; k /= 11) yomi += kana[k % 11];
    for (unsigned char c : yomi) hyoki += char16_t(0x4E00 + c + i % 5);
    t = tagTANGO{reinterpret_cast<uint8_t*>(yomi.data()), hyoki.data(), uint32_t(1 + i % 3), 1};
  }
  SeedWord(const SeedWord&) = delete;
  SeedWord& operator=(const SeedWord&) = delete;
  std::string yomi;
  std::u16string hyoki;
  tagTANGO t{};
};

// A new dictionary of the kind with `words` words; readings of one, two and
// more codes, a second word on some readings, comments on some.
template <class T>
std::string Dictionary(size_t words, const std::string& name) {
  const std::string path = fuzz::Path(name);
  auto file = reinterpret_cast<const unsigned char*>(path.c_str());
  {
    qiro_test::Clocked<T> d(fuzz::Manager(), 0);
    d.SetFileName(file);
    d.SetOpenMode(kAccessWrite);
    if (!d.Create() || !d.WriteNewFile(U("seed"), u"(C) seed", u"seed")) return {};
    d.Close();
  }
  qiro_test::Clocked<T> d(fuzz::Manager(), 0);
  d.SetFileName(file);
  d.SetOpenMode(kAccessReadWrite);
  if (!d.DicOpen()) return {};
  const tagHYOKIMODE mode{};
  for (size_t i = 0; i < words; ++i) {
    SeedWord w(i);
    std::string& yomi = w.yomi;
    std::u16string& hyoki = w.hyoki;
    tagTANGO& t = w.t;
    d.AppendWord(&t, mode, nullptr, 1);
    if (i % 4 == 1) {
      std::u16string other = hyoki + u"\x5B57";
      tagTANGO t2{reinterpret_cast<uint8_t*>(yomi.data()), other.data(), 1, 1};
      d.AppendWord(&t2, mode, nullptr, 1);
    }
    if (i % 5 == 2) {
      tagCMNTPAC pac{};
      pac.kind = 255;
      pac.flag = 2;
      pac.count = 1;
      std::copy_n(u"note", 4, pac.title);
      std::copy(hyoki.begin(), hyoki.end(), pac.lines[0]);
      d.AppendCmnt(&t, &pac, mode);
    }
  }
  d.DicClose();
  return path;
}

bool Copy(const std::string& from, const std::string& to) {
  return !from.empty() && qiro_test::WriteFile(to, qiro_test::ReadFile(from));
}

bool Dictionaries(const std::string& dir, bool withSystem) {
  bool ok = Copy(Dictionary<CDicFileUser>(0, "empty.dic"), dir + "/user-empty.dic") &&
            Copy(Dictionary<CDicFileUser>(60, "user.dic"), dir + "/user.dic");
  if (withSystem) ok = ok && Copy(Dictionary<CDicFile>(60, "sys.dic"), dir + "/system.dic");
  return ok;
}

// A set's input: the system dictionary's length (big-endian), the system
// dictionary, the user dictionary.
std::string SetInput(const std::string& sys, const std::string& user) {
  std::string in(4, '\0');
  PutBE32(reinterpret_cast<uint8_t*>(in.data()), uint32_t(sys.size()));
  return in + sys + user;
}

// Set inputs whose two dictionaries share readings and words.
template <class System, class User>
bool Sets(const std::string& dir, const std::string& name) {
  const std::string sys = qiro_test::ReadFile(Dictionary<System>(40, name + "-sys.dic"));
  const std::string users[] = {qiro_test::ReadFile(Dictionary<User>(60, name + "-user.dic")),
                               qiro_test::ReadFile(Dictionary<User>(0, name + "-empty.dic"))};
  if (sys.empty()) return false;
  for (size_t i = 0; i < 2; ++i) {
    if (users[i].empty()) return false;
    if (!qiro_test::WriteFile(dir + "/" + name + std::to_string(i), SetInput(sys, users[i]))) return false;
  }
  return true;
}

// A forward-match set after a host's learning and removal through the
// manager: learnt system words, a user word moved to the front and hidden
// system words in the learning dictionary.
bool FwdLearnt(const std::string& dir) {
  std::string sys = Dictionary<CDicFileFwdMatch>(40, "learnt-sys.dic");
  std::string user = Dictionary<CDicFileUserFwdMatch>(12, "learntQIROAR.DAR");
  if (sys.empty() || user.empty()) return false;
  {
    CDicManager m(fuzz::Manager(), 0);
    m.Init(u"seed", nullptr, nullptr);
    tagDICFILESET names{};
    names.user = user.data();
    names.sys[0] = sys.data();
    names.use[0] = 1;
    if (!m.SetFwdMatchDic(&names)) return false;
    for (size_t i : {20, 21, 3, 21}) {
      SeedWord w(i);
      if (!m.LrnTangoFwdMatchDic(0, &w.t)) return false;
    }
    for (size_t i : {25, 4, 30}) {
      SeedWord w(i);
      w.t.hinsiNo = 0xFFFFFFFFu;
      if (!m.DelWordFwdMatchDic(0, &w.t)) return false;
    }
    m.CloseFwdMatchDic();
  }
  return qiro_test::WriteFile(dir + "/fwdmatch-learnt", SetInput(qiro_test::ReadFile(sys), qiro_test::ReadFile(user)));
}

// The first forward-match set input with one byte of its learning
// dictionary's block index changed, as a campaign found it: block 358's key
// put below block 357's (first byte 0xB4 to 0x2D).
bool FallenKey(const std::string& dir) {
  std::string in = qiro_test::ReadFile(dir + "/fwdmatch0");
  if (in.size() < 4) return false;
  const uint64_t user = 4 + uint64_t(GetBE32(reinterpret_cast<const uint8_t*>(in.data())));
  const uint64_t entry = user + kDicHeaderOffset + 128 + 8 * TBL_BLOCKINFO;  // the directory's entry
  if (entry + 4 > in.size()) return false;
  const uint64_t key = user + GetBE32(reinterpret_cast<const uint8_t*>(in.data() + entry)) + kBlockEntrySize * 358;
  if (key >= in.size() || uint8_t(in[key]) != 0xB4) return false;
  in[key] = 0x2D;
  return qiro_test::WriteFile(dir + "/fwdmatch-fallen-key", in);
}

bool Kanji(const std::string& dir) {
  dkdgen::Model m;
  m.radicalCount = 12;
  m.maxStroke = 12;
  const char* readings[] = {"\xB1", "\xB1\xB2", "\xB6\xDE", "\xCA\xDF\xDD", "\xBC\xDE\xAE\xB3", "\xC4\xB3"};
  for (int i = 0; i < 70; ++i) {
    dkdgen::Kanji k;
    k.cp = i < 68 ? 0x4E00 + 3 * uint32_t(i) : 0x20000 + uint32_t(i);
    k.sjis = uint16_t(0x889F + i);
    k.strokes = 1 + i % 12;
    k.radicals = {{uint16_t(1 + i % 12), uint8_t(1 << (i % 4))}};
    if (i % 3 == 0) k.radicals.push_back({uint16_t(1 + (i + 5) % 12), 3});
    for (auto& r : k.radicals) k.radicalNumbers.push_back(r.number);
    k.readings = {readings[i % 6], std::string("\xCF") + char(0xA6 + i % 50)};
    dkdgen::Info& f = k.info;
    f.value = uint8_t(i);
    f.yomi = k.readings[0];
    f.hasKata = i % 2;
    f.kata = k.readings[0] + "," + k.readings[1];
    f.hasHira = i % 3 != 1;
    f.hira = "$" + k.readings[1] + "," + k.readings[0];
    f.hasCodes = i % 4 == 0;
    f.codes = {k.sjis, uint16_t(i)};
    f.hasBits = true;
    f.bits = uint8_t(i * 37);
    m.kanji.push_back(k);
  }
  for (int r = 1; r <= 12; ++r) m.sjisRadicals[uint16_t(0x8140 + 3 * r)] = uint16_t(r);
  dkdgen::Options small;
  small.readingsPerBlock = 8;
  for (const auto& [name, opt] : {std::pair{"kanji.dkd", dkdgen::Options{}}, std::pair{"kanji-blocks.dkd", small}}) {
    const std::vector<uint8_t> b = dkdgen::Build(m, opt);
    if (!qiro_test::WriteFile(dir + "/" + name, std::string(b.begin(), b.end()))) return false;
  }
  return true;
}

bool Text(const std::string& dir) {
  fuzz::StartConfiguration();
  // One sample in UTF-8; the other encodings come from the converters.
  const std::string utf8 = "ASCII \xE3\x81\x82\xE3\x82\xA2\xEF\xBD\xB1\xE6\xBC\xA2\xE5\xAD\x97 \xF0\xA0\x80\x8B!";
  const std::string euc = fuzz::Convert(1, utf8, "?"), sjis = fuzz::Convert(2, utf8, "?");
  const std::string utf16 = fuzz::Convert(10, utf8, "?");
  const std::string inputs[fuzz::kConverters] = {euc, utf8, utf8, utf16, euc, utf16, euc, sjis, sjis, utf16, utf8};
  for (int n = 0; n < fuzz::kConverters; ++n) {
    if (inputs[n].empty()) return false;
    if (!qiro_test::WriteFile(dir + "/convert-" + std::to_string(n), std::string(1, char(n)) + inputs[n]))
      return false;
  }
  return true;
}

// Older kinds: every kind, one with small blocks, one with long records and
// co-occurrence data.
bool Older(const std::string& dir) {
  for (uint32_t kind : {8u, 7u, 519u, 263u, 3u, 4u, 5u}) {
    v9gen::Options o;
    o.kind = kind;
    o.maxReadingsPerBlock = kind == 8 ? 3 : 0;
    o.stems = {"\x8A\xBF", "\x8E\x9A"};
    auto es = v9gen::SyntheticEntries(kind == 8 ? 40 : 25, kind, kind);
    if (kind == 8) {
      v9gen::Word w;
      w.form = v9gen::Word::kLiteral;
      w.literal = std::string(60, '\x88');
      w.vec = {0x04};
      w.kyoki = {10, 0x24, 7, 8, 2, 1, 2, 3, 4, 5, 6};
      es[0].words.push_back(w);
    }
    const std::vector<uint8_t> b = v9gen::Build(es, o);
    if (!qiro_test::WriteFile(dir + "/kind" + std::to_string(kind) + ".dic", std::string(b.begin(), b.end())))
      return false;
  }
  return true;
}

// Cancel images written by the engine's list (an empty ring, one that went
// round), each followed by a small exception table with a fall-back link.
bool ExcLists(const std::string& dir) {
  const std::vector<uint8_t> table = {1, 2, 2, 8, 0, 3, 4, 0, 3, 0, 0, 0, 2,    // header, index
                                      0, 2, 0, 1, 0, 0, 0, 0,                    // the root
                                      4, 0, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0, 0, 1, 0, 2,  // two leaves
                                      0, 0, 0, 0, 0x85, 'x', 'y', 2, 0x41, 0, 0, 1};
  for (int rounds : {0, 3, 60}) {
    CQiroDicExcept l;
    if (!l.LoadExceptData(table.data(), uint32_t(table.size()))) return false;
    std::vector<uint8_t> image(kCancelImageSize, 0);
    l.LoadCancel(image.data());
    for (int i = 0; i < rounds; ++i) {
      uint8_t s[40];
      std::memset(s, 0xA1 + i % 90, sizeof s);
      tagEXCGET g{};
      g.entry = 1;
      g.length = uint8_t(4 + i % 30);
      g.str = s;
      g.cancel = i % 7 != 3;
      l.SetCancel(&g);
    }
    l.SaveCancel(image.data());
    image.insert(image.end(), table.begin(), table.end());
    const std::string path = dir + "/exclist" + std::to_string(rounds);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    if (std::fclose(f) != 0 || !ok) return false;
  }
  return true;
}

// Version-10 dictionaries: one block (with except data), several small
// blocks, a user dictionary with words of several parts of speech and an item.
bool Version10(const std::string& dir) {
  std::vector<v10gen::Entry> es;
  for (int i = 0; i < 24; ++i) {
    v10gen::Entry e;
    e.yomi = std::string(1, char('A' + i % 26)) + std::string(size_t(1 + i / 8), char('a' + i % 5));
    v10gen::Word w;
    w.form = u"\u6F22";
    e.words.push_back(w);
    w.main = 18;
    w.flagA = 0xA0;
    w.sub = 0x90;
    w.itemB = {1, 2, 3};
    if (i % 3 == 0) e.words.push_back(w);
    if (i % 4 == 1) {
      v10gen::Word c;
      c.form = u"\u8A3B";
      c.comments = {{255, 0, u"T", {u"a", u"b"}}, {255, 5, u"", {u"c"}}};
      c.kugiri = std::vector<uint8_t>(31, 1);
      c.kyokiG = {1, 1, 1, 'A', 2, 0, 0x41, 1, 0, 0, 0, 1};
      c.kyokiH = {1, 1, 'B', 2, 0, 0x42, 0x80, 0, 0, 0, 0, 0, 0, 1};
      e.words.push_back(c);
      e.lineup = {0x1801, 0x1800};
    }
    es.push_back(e);
  }
  v10gen::Options one(false, 64);
  // Except data: an index of two values, one cell, one data entry.
  one.except = {1, 2, 2, 8, 0, 1, 4, 0, 1, 0, 5, 0, 7, 1, 2, 0, 1, 0, 2, 0, 3, 9, 9, 9, 9};
  const std::pair<const char*, v10gen::Options> files[] = {
      {"one", one}, {"blocks", {false, 3}}, {"user", {true, 5}}};
  for (auto& [name, o] : files) {
    const std::vector<uint8_t> b = v10gen::Build(es, o);
    if (!qiro_test::WriteFile(dir + "/" + name + ".dic", std::string(b.begin(), b.end()))) return false;
  }
  return true;
}

// A user dictionary, the same after one more word, and that edit's undo
// record as the engine writes it, over either file: what a writer that died
// before the record's cut, or before its first write, leaves.
bool Records(const std::string& dir) {
  const std::string base = qiro_test::ReadFile(Dictionary<CDicFileUser>(60, "rec.dic"));
  const std::string path = fuzz::Path("rec-edit.dic");
  if (base.empty() || !qiro_test::WriteFile(path, base)) return false;
  {
    qiro_test::Clocked<CDicFileUser> d(fuzz::Manager(), 0);
    d.SetFileName(U(path));
    d.SetOpenMode(kAccessReadWrite);
    SeedWord w(200);
    if (!d.DicOpen() || !d.AppendWord(&w.t, tagHYOKIMODE{}, nullptr, 1)) return false;
    d.DicClose();
  }
  const std::string edited = qiro_test::ReadFile(path);
  CUndoRecord record(uint32_t(base.size()));
  const size_t common = std::min(base.size(), edited.size());
  for (size_t i = 0; i < common;) {
    if (base[i] == edited[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < common && base[end] != edited[end]) ++end;
    record.Add(uint32_t(i), U(base) + i, uint32_t(end - i));
    i = end;
  }
  if (edited.size() < base.size()) record.Add(uint32_t(common), U(base) + common, uint32_t(base.size() - common));
  const uint32_t at = uint32_t(std::max(base.size(), edited.size()));
  for (const auto& [name, file] : {std::pair<std::string, std::string>{"record-edited", edited}, {"record-untouched", base}}) {
    if (!qiro_test::WriteFile(path, file)) return false;
    CQiroFile f(fuzz::Manager(), 0);
    if (!f.Open(U(path), kAccessReadWrite) || !record.WriteTo(f, at) || !f.Close()) return false;
    const std::string whole = qiro_test::ReadFile(path);
    if (!qiro_test::WriteFile(dir + "/" + name + ".dic", whole)) return false;
    if (name == "record-edited" &&
        !qiro_test::WriteFile(dir + "/record-torn.dic", whole.substr(0, at + (whole.size() - at) / 2)))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s dic|userdic|kanji|text|v9|exclist|v10|set|fwdmatch|record DIR\n", argv[0]);
    return 2;
  }
  const std::string what = argv[1], dir = argv[2];
  qiro_test::MakeDirs(dir);
  bool ok = false;
  if (what == "dic" || what == "userdic") ok = Dictionaries(dir, what == "dic");
  if (what == "kanji") ok = Kanji(dir);
  if (what == "text") ok = Text(dir);
  if (what == "v9") ok = Older(dir);
  if (what == "exclist") ok = ExcLists(dir);
  if (what == "v10") ok = Version10(dir);
  if (what == "set") ok = Sets<CDicFile, CDicFileUser>(dir, "set");
  if (what == "record") ok = Records(dir);
  if (what == "fwdmatch")
    ok = Sets<CDicFileFwdMatch, CDicFileUserFwdMatch>(dir, "fwdmatch") && FwdLearnt(dir) && FallenKey(dir);
  if (!ok) std::fprintf(stderr, "%s: could not write the %s seeds\n", argv[0], what.c_str());
  return ok ? 0 : 1;
}
