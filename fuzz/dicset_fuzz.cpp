// A dictionary set of a system and a user dictionary, both from the input
// (a big-endian 32-bit length, that many bytes of the system dictionary, the
// user dictionary in the rest): the set's listing in both directions, the
// part-of-speech look-up of every prefix of the readings it lists, learning,
// registration, deletion, the listing again, and the close.
// Every walk must hand out readings strictly in order, no word twice, and no
// member's listing position may fall back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fuzzhost.h"
#include "listrequest.h"
#include "set/dicset.h"
#include "storage/dicbytes.h"

using namespace qiro;

namespace {

[[noreturn]] void Finding(const char* what, bool backward) {
  std::fprintf(stderr, "%s (%s walk)\n", what, backward ? "backward" : "forward");
  std::abort();
}

std::string Text(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

// Whether b lies beyond a in the walk's direction (or is a, with orEqual).
bool Beyond(const std::string& a, const std::string& b, bool backward, bool orEqual) {
  const int c = CompareKeys(reinterpret_cast<const uint8_t*>(b.c_str()), reinterpret_cast<const uint8_t*>(a.c_str()));
  return backward ? (c < 0 || (orEqual && c == 0)) : (c > 0 || (orEqual && c == 0));
}

// A listed word: reading, written form, part of speech.
struct Word {
  std::string yomi;
  std::u16string hyoki;
  uint32_t hinsi = 1;
};

// One walk of the set's word listing; the words it hands out go to found.
void Walk(CDicSet& set, const CDicProperty& prop, bool backward, std::vector<Word>& found) {
  qiro_test::ListRequest req;
  std::set<std::tuple<std::string, std::u16string, uint32_t>> handed;
  std::string last;
  std::string position[kSetSlots];
  for (unsigned step = 0; step < 6000; ++step) {
    uint8_t yomi[40] = {};
    char16_t hyoki[70] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    tagKGRINF kgr{};
    uint32_t flags = 7 | (backward ? kListBackward : 0), count = 0, percent = 0;
    int status = 99;
    if (!set.Search(&req.pac, &t, &kgr, flags, &count, &percent, prop, status)) return;
    // Where each member's listing stands: never back in the walk's direction.
    for (uint32_t s = 0; s < kSetSlots; ++s) {
      CDicFile* d = set.GetDic(s);
      if (d == nullptr || !d->IsOpen()) continue;
      const std::string now = Text(d->GetListKey());
      if (step > 0 && !Beyond(position[s], now, backward, true)) Finding("a member's listing fell back", backward);
      position[s] = now;
    }
    if (status == 0) {
      const std::string r = Text(yomi);
      if (r != last) {
        if (!last.empty() && !Beyond(last, r, backward, false)) Finding("a reading out of order", backward);
        last = r;
      }
      if (!handed.emplace(r, hyoki, t.hinsiNo).second) Finding("a word handed out twice", backward);
      if (found.size() < 12) found.push_back({r, hyoki, t.hinsiNo});
      req.pac.mode = 2;
    } else if (status == 1 || status == 2) {
      req.pac.mode = 1;
    } else {
      return;
    }
  }
}

void WalkBoth(CDicSet& set, const CDicProperty& prop, std::vector<Word>& found) {
  Walk(set, prop, false, found);
  Walk(set, prop, true, found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t n = std::min<size_t>(GetBE32(data), size - 4);
  const std::string sys = fuzz::WriteInput("sys.dic", data + 4, n);
  const std::string user = fuzz::WriteInput("user.dic", data + 4 + n, size - 4 - n);
  CDicSet set(fuzz::Manager(), 0);
  const char* names[] = {sys.c_str(), nullptr};
  const int use[] = {1, 0};
  set.SetSystemDic(names, use, "", "");
  set.SetUserDic(user.c_str(), "");
  set.SetDicOpenMode(kAccessReadWrite);
  if (!set.Open()) return 0;
  CDicProperty prop;
  std::vector<Word> found;
  WalkBoth(set, prop, found);

  // The look-up of every prefix, as a reading is typed.
  for (const Word& w : found) {
    for (size_t len = 1; len <= w.yomi.size(); ++len) {
      std::string prefix = w.yomi.substr(0, len);
      uint8_t anl[19] = {};
      tagDICGET g{};
      g.yomi = reinterpret_cast<uint8_t*>(prefix.data());
      g.anl = anl;
      set.GetHinsi(&g);
    }
  }

  // Learning: the last candidate of a listed reading moves to the front.
  set.LrnStart(nullptr);
  for (size_t i = 0; i < found.size() && i < 3; ++i) {
    std::string r = found[i].yomi;
    char16_t buf[70] = {};
    uint8_t anl[19] = {};
    tagDICGET g{};
    g.yomi = reinterpret_cast<uint8_t*>(r.data());
    g.hyoki = buf;
    g.anl = anl;
    uint32_t code = 0;
    bool any = false;
    if (set.GetFirst(&g, nullptr, prop)) {
      for (unsigned k = 0; g.status == 1 && k < 64; ++k) {
        code = g.koho;
        any = true;
        if (!set.GetNext(&g, nullptr, prop)) break;
      }
    }
    if (!any) continue;
    std::u16string h(buf);
    tagDICGET l{};
    l.yomi = reinterpret_cast<uint8_t*>(r.data());
    l.hyoki = h.data();
    l.koho = code;
    l.anl = anl;
    set.LrnTango(&l, prop);
  }
  set.LrnEnd(nullptr);
  set.SetDicOpenMode(kAccessReadWrite);
  if (!set.Open()) return 0;

  // Registration of a new word and of one beside a listed word, then the
  // deletion of a listed word and of the new one.
  std::vector<Word> edits = {{"\xB1\xB6\xCA\xDD", u"\x65B0"}};
  if (!found.empty()) edits.push_back({found[0].yomi, found[0].hyoki + u"\x5B57"});
  for (Word& w : edits) {
    tagTANGO t{reinterpret_cast<uint8_t*>(w.yomi.data()), w.hyoki.data(), w.hinsi, 1};
    set.AppendWord(&t, prop, 0, nullptr, nullptr, 0);
  }
  if (!found.empty()) edits.push_back(found.back());
  for (size_t i = edits.size(); i-- > 0;) {
    Word& w = edits[i];
    tagTANGO t{reinterpret_cast<uint8_t*>(w.yomi.data()), w.hyoki.data(), w.hinsi, 1};
    set.DeleteWord(&t, prop, 0);
  }
  std::vector<Word> again;
  WalkBoth(set, prop, again);
  set.Close();
  return 0;
}
