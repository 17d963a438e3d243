// A forward-match set through the dictionary manager, both files from the
// input (a big-endian 32-bit length, that many bytes of the forward-match
// system dictionary, the learning dictionary in the rest): the prefix walks
// over the whole set and over the learning dictionary alone, the comments of
// the words they hand out, learning and removal of some of them, the walks
// again, the check and the close.
// Every walk must hand out only readings that begin with its key, strictly in
// order, no word twice, and no member's listing position may fall back; every
// word's comments must come to an end; a word learnt twice must lead its
// reading, and a word removed in every part of speech must be listed no more.
#include <string>
#include <vector>

#include "fuzzhost.h"
#include "manager/dicmng.h"

using namespace qiro;

namespace {

constexpr uint32_t kSet = 0;

// A listed word: reading, written form, part of speech.
struct Word {
  std::string yomi;
  std::u16string hyoki;
  uint32_t hinsi = 0;
};

// One prefix walk over the set (or its learning dictionary alone); the words
// it hands out go to found, up to `keep` of them. False when a step failed (a
// damaged member, say) before the walk's end.
bool Walk(CDicManager& m, const std::string& key, bool userOnly, std::vector<Word>& found, size_t keep) {
  CDicSetFwdMatch* set = m.GetFwdSet(kSet);
  const std::string name = std::string(userOnly ? "learning dictionary's" : "set's") + " prefix";
  fuzz::SetWalkCheck check(name, false);
  uint32_t mode = 0;
  for (unsigned step = 0; step < 6000; ++step) {
    uint8_t yomi[40] = {};
    char16_t hyoki[70] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    uint32_t first = 0, any = 0, result = 0;
    if (!m.SearchFwdMatchDic(kSet, &t, reinterpret_cast<const uint8_t*>(key.c_str()), mode, &first, &any,
                             userOnly, &result))
      return false;
    check.Step(*set);
    if (result == uint32_t(kListDelivered)) {
      const std::string r = reinterpret_cast<const char*>(yomi);
      if (r.compare(0, key.size(), key) != 0) fuzz::Finding("a reading without the key", name);
      check.Delivered(t);
      if (found.size() < keep) found.push_back({r, hyoki, t.hinsiNo});
      mode = 2;
    } else if (result >= 1 && result <= 3) {
      mode = 1;
    } else {
      return true;
    }
  }
  return false;
}

// The words of the reading, in the set's order; false when the walk failed.
bool Listed(CDicManager& m, const std::string& reading, std::vector<Word>& listed) {
  if (!Walk(m, reading, false, listed, 200)) return false;
  std::erase_if(listed, [&](const Word& w) { return w.yomi != reading; });
  return true;
}

// The prefix walks over the set and over the learning dictionary: every
// reading (the empty key), then the first one and two bytes of the first
// reading listed.
std::vector<Word> WalkAll(CDicManager& m) {
  std::vector<Word> found;
  Walk(m, "", false, found, 8);
  std::vector<std::string> keys = {""};
  for (size_t len = 1; !found.empty() && len <= 2 && len <= found[0].yomi.size(); ++len)
    keys.push_back(found[0].yomi.substr(0, len));
  std::vector<Word> more;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (k > 0) Walk(m, keys[k], false, more, 0);
    Walk(m, keys[k], true, found, 12);
  }
  return found;
}

// Every comment of the word as a host reads them: index 0 for the first,
// then 1 until none is left.
void Comments(CDicManager& m, Word& w) {
  tagTANGO t{reinterpret_cast<uint8_t*>(w.yomi.data()), w.hyoki.data(), w.hinsi, 1};
  tagCMNTPAC out{};
  uint32_t more = 0;
  if (!m.GetCmntFwdMatchDic(kSet, &t, &out, 0, &more)) return;
  for (unsigned k = 0; k < 2000; ++k) {
    if (!m.GetCmntFwdMatchDic(kSet, &t, &out, 1, &more) || more != 0) return;
  }
  fuzz::Finding("a word's comments did not end", "comment");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string sys, user;
  // The learning dictionary is the member whose name ends so.
  if (!fuzz::WriteInputPair(data, size, "fwd.dic", "fwdQIROAR.DAR", sys, user)) return 0;
  CDicManager m(fuzz::Manager(), 0);
  m.Init(u"fuzz", nullptr, nullptr);
  tagDICFILESET names{};
  names.setNo = kSet;
  names.user = user.data();
  names.sys[0] = sys.data();
  names.use[0] = 1;
  if (!m.SetFwdMatchDic(&names) || m.GetFwdSet(kSet) == nullptr) return 0;

  std::vector<Word> found = WalkAll(m);
  for (Word& w : found) Comments(m, w);
  // The first words are learnt (the first twice: it then leads its reading),
  // the last removed, every part of speech of every other one (it is then
  // listed no more).
  for (size_t i = 0; i < found.size() && i < 3; ++i) {
    Word& w = found[i];
    tagTANGO t{reinterpret_cast<uint8_t*>(w.yomi.data()), w.hyoki.data(), i == 2 ? 0xFFFFFFFFu : w.hinsi, 1};
    std::vector<Word> listed;
    if (m.LrnTangoFwdMatchDic(kSet, &t) && i == 0 && m.LrnTangoFwdMatchDic(kSet, &t) && Listed(m, w.yomi, listed) &&
        (listed.empty() || listed[0].hyoki != w.hyoki))
      fuzz::Finding("a word learnt does not lead", "learning");
  }
  for (size_t i = found.size(); i-- > 3;) {
    Word& w = found[i];
    const bool every = i % 2;
    tagTANGO t{reinterpret_cast<uint8_t*>(w.yomi.data()), w.hyoki.data(), every ? 0xFFFFFFFFu : w.hinsi, 1};
    std::vector<Word> listed;
    if (m.DelWordFwdMatchDic(kSet, &t) && every && Listed(m, w.yomi, listed))
      for (const Word& l : listed)
        if (l.hyoki == w.hyoki) fuzz::Finding("a word removed is still listed", "removal");
  }
  std::vector<Word> again = WalkAll(m);
  for (Word& w : again) Comments(m, w);
  m.CheckFwdMatchDic(kSet);
  m.CloseFwdMatchDic();
  return 0;
}
