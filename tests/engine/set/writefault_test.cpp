// Every way a set writes its user dictionary, failed at each of its file
// writes, flushes, length changes and renames in turn: the dictionary still
// opens and holds its words as they were (or, where the edit got through, as
// after it). A change is an append and then a delete: when the delete fails,
// the new word stays beside the old one.
#include <functional>
#include <set>

#include "localfiles.h"
#include "sets_fixture.h"

namespace sets_test {
namespace {

const std::string kR = "\xB1\xB2";    // system: w1, w2; user: w9, w8
const std::string kNew = "\xB3\xB4";  // system, of kind 1: w2; user: w7
const std::string kNone = "\xB5";     // held by nobody
const std::u16string w1 = u"一", w2 = u"二", w3 = u"三", w7 = u"七", w8 = u"八", w9 = u"九";

class WriteFaultTest : public SetsTest {
 protected:
  void Fresh() {
    System("a.dic", {{kR, {w1, w2}}});
    System("k.dic", {{kNew, {w2}, 1}});
    User("u.dic", {{kR, w9}, {kR, w8}, {kNew, w7}});
  }
  // The user dictionary's words as a fresh reader finds them: per reading the
  // written forms in the record's order, "-" after a deleted one, and the
  // analysis-learning data's first byte.
  struct Words {
    std::string text;
    std::set<std::string> visible;  // reading length and written form of every word not deleted
    bool operator==(const Words& o) const { return text == o.text; }
  };
  Words Read() {
    Words w;
    std::string& out = w.text;
    for (const std::string& yomi : {kR, kNew, kNone}) {
      UserReader u(*this, "u.dic", yomi);
      out += "|";
      if (u.rec == nullptr) continue;
      const CDicContEdit& c = u.rec->Cont();
      const CLineupInfo* order = c.GetLineup();
      for (uint32_t i = 0; i < c.GetCount(); ++i) {
        const uint16_t code = order ? order->Get(i) : uint16_t(i);
        const CTangoInfoEdit* e = c.GetTango(code & 0x3FF);
        const std::string name = e ? std::to_string(int(e->GetStoredHyoki()[0])) : "?";
        out += " " + name;
        if (code & kLineupDeleted)
          out += "-";
        else
          w.visible.insert(std::to_string(yomi.size()) + ":" + name);
      }
    }
    CDicFileUser d(mng_.get(), 0);
    const std::string path = Path("u.dic");
    d.SetFileName(reinterpret_cast<const unsigned char*>(path.c_str()));
    d.SetOpenMode(kAccessRead);
    if (d.DicOpen() != 1) return {"cannot open", {}};
    uint8_t anl[4] = {};
    EXPECT_EQ(1, d.GetAnlLearnData(anl, sizeof anl));
    d.DicClose();
    out += "|" + std::to_string(anl[0]);
    return w;
  }
  tagTANGO T(const std::string& yomi, const std::u16string& hyoki, uint32_t kind = 1) {
    yomi_.push_back(std::make_unique<std::string>(yomi));
    hyoki_.push_back(std::make_unique<std::u16string>(hyoki));
    return tagTANGO{Y(*yomi_.back()), hyoki_.back()->data(), 1, kind};
  }

  // Registration: a word the set shows already answers 0 with error 9, and is done all the same.
  int Registered(CDicSet& s, tagTANGO t) {
    dSetLastError(0);
    const int r = s.AppendWord(&t, prop_, 0, nullptr, nullptr, 0);
    return r == 1 || (r == 0 && dGetLastError() == DERR_DUPLICATE) ? 1 : 0;
  }

  CDicProperty prop_;
  std::vector<std::unique_ptr<std::string>> yomi_;
  std::vector<std::unique_ptr<std::u16string>> hyoki_;
};

TEST_F(WriteFaultTest, EveryFailedWriteKeepsTheWords) {
  // Each path: what is done before the faults, then the call that writes under them.
  struct Path {
    const char* what;
    bool twoSteps;
    std::function<void(CDicSet&)> before;
    std::function<int(CDicSet&)> write;
  };
  auto none = [](CDicSet&) {};
  auto add = [&](std::string y, std::u16string h) {
    return [=, this](CDicSet& s) { return Registered(s, T(y, h)); };
  };
  auto del = [&](std::string y, std::u16string h) {
    return [=, this](CDicSet& s) {
      tagTANGO t = T(y, h);
      return s.DeleteWord(&t, prop_, 0);
    };
  };
  auto change = [&](std::string y, std::u16string h, uint32_t kind, std::string y2, std::u16string h2) {
    return [=, this](CDicSet& s) {
      tagTANGO a = T(y, h, kind), b = T(y2, h2, kind);
      return s.ChangeWord(&a, &b, prop_);
    };
  };
  const Path paths[] = {
      {"new word", false, none, add(kNone, w3)},
      {"system word copied", false, none, add(kR, w1)},
      {"user word again", false, none, add(kR, w9)},
      {"deletion", false, none, del(kR, w8)},
      {"system word hidden", false, none, del(kR, w2)},
      {"system word of kind 1 hidden", false, none,
       [&](CDicSet& s) {
         tagTANGO t = T(kNew, w2, 7);
         return s.DeleteSystemWord(&t, prop_);
       }},
      {"change", true, none, change(kR, w9, 1, kR, w3)},
      {"change of a system word", true, none, change(kR, w1, 2, kR, w3)},
      {"change to another reading", true, none, change(kR, w9, 1, kNone, w3)},
      {"learning pass close", false,
       [&](CDicSet& s) {
         ASSERT_EQ(1, s.LrnStart(nullptr));
         uint8_t data[4] = {42, 1, 2, 3};
         ASSERT_EQ(1, s.SetAnlLearnData(data, sizeof data));
       },
       [](CDicSet& s) { return s.LrnEnd(nullptr); }},
  };
  for (const Path& p : paths) {
    // The words after the call when nothing fails.
    Fresh();
    const Words before = Read();
    Words after;
    {
      auto set = MakeSet({"a.dic", "k.dic"}, "u.dic");
      ASSERT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
      ASSERT_EQ(1, set->Open());
      p.before(*set);
      ASSERT_EQ(1, p.write(*set)) << p.what;
      ASSERT_EQ(1, set->Close()) << p.what;
    }
    after = Read();
    ASSERT_NE(before.text, after.text) << p.what;
    for (qiro_test::FileOp op : {qiro_test::FileOp::kWrite, qiro_test::FileOp::kFsync, qiro_test::FileOp::kFtruncate,
                                 qiro_test::FileOp::kRename}) {
      for (int nth = 1; nth < 40; ++nth) {
        Fresh();
        int result = 0;
        bool hit = false;
        {
          auto set = MakeSet({"a.dic", "k.dic"}, "u.dic");
          ASSERT_EQ(1, set->SetDicOpenMode(kAccessReadWrite));
          ASSERT_EQ(1, set->Open());
          p.before(*set);
          {
            qiro_test::LocalFiles faults;
            faults.Fail(op, nth, EIO);
            const int calls = faults.Calls(op);
            result = p.write(*set);
            hit = faults.Calls(op) - calls >= nth;
          }
          // The set is given up without closing it again.
        }
        const Words now = Read();
        if (!hit) {
          ASSERT_EQ(1, result) << p.what;
          EXPECT_EQ(after.text, now.text) << p.what;
          break;
        }
        // Both words of a change whose delete failed: every word of before and after is there.
        std::set<std::string> both = before.visible;
        both.insert(after.visible.begin(), after.visible.end());
        EXPECT_TRUE(now == before || (result == 1 && now == after) || (p.twoSteps && now.visible == both))
            << p.what << " op " << int(op) << " call " << nth << " result " << result << "\n before " << before.text
            << "\n after  " << after.text << "\n now    " << now.text;
      }
    }
  }
}

}  // namespace
}  // namespace sets_test
