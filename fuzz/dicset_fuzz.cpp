// A dictionary set of a system and a user dictionary, both from the input
// (a big-endian 32-bit length, that many bytes of the system dictionary, the
// user dictionary in the rest): the set's listing in both directions, the
// part-of-speech look-up of every prefix of the readings it lists, learning,
// registration, deletion, the listing again, the close, and the load of the
// cancel ring the user dictionary stores.
// Every walk must hand out readings strictly in order, no word twice, and no
// member's listing position may fall back.
#include <cstring>
#include <string>
#include <vector>

#include "fuzzhost.h"
#include "listrequest.h"
#include "set/dicset.h"

using namespace qiro;

namespace {

std::string Text(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

// A listed word: reading, written form, part of speech.
struct Word {
  std::string yomi;
  std::u16string hyoki;
  uint32_t hinsi = 1;
};

// One walk of the set's word listing; the words it hands out go to found.
void Walk(CDicSet& set, const CDicProperty& prop, bool backward, std::vector<Word>& found) {
  qiro_test::ListRequest req;
  fuzz::SetWalkCheck check(backward ? "backward" : "forward", backward);
  for (unsigned step = 0; step < 6000; ++step) {
    uint8_t yomi[40] = {};
    char16_t hyoki[70] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    tagKGRINF kgr{};
    uint32_t flags = 7 | (backward ? kListBackward : 0), count = 0, percent = 0;
    int status = 99;
    if (!set.Search(&req.pac, &t, &kgr, flags, &count, &percent, prop, status)) return;
    check.Step(set);
    if (status == 0) {
      check.Delivered(t);
      if (found.size() < 12) found.push_back({Text(yomi), hyoki, t.hinsiNo});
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
  std::string sys, user;
  if (!fuzz::WriteInputPair(data, size, "sys.dic", "user.dic", sys, user)) return 0;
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

  // The cancel ring the user dictionary stores, loaded as a conversion starts.
  tagEXCGET g{};
  set.InitExc(&g);
  const CQiroDicExcept& ring = set.Except();
  if (ring.GetStart() < 0 || ring.GetStart() > int(kCancelRingSize) || ring.GetEnd() < 0 ||
      ring.GetEnd() > int(kCancelRingSize))
    fuzz::Finding("the cancel ring's positions out of range", "exception list");
  return 0;
}
