// Shared helpers of the dictionary-set tests: system dictionaries from the
// test writer, user dictionaries made and filled by the engine, and sets over them.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clocked.h"
#include "dicbuild.h"
#include "dicfile/userdic.h"
#include "set/dicset.h"
#include "port/dicerr.h"
#include "tempdir.h"
#include "testdesktop.h"

namespace sets_test {

using namespace qiro;

inline uint8_t* Y(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

// A word of a user dictionary: learnt words carry a learning time, unlearnt ones none.
struct UserWord {
  std::string yomi;
  std::u16string hyoki;
  bool learnt = true;
  uint32_t hinsi = 1;
};

class SetsTest : public ::testing::Test {
 protected:
  SetsTest() : mng_(qiro_test::MakeBoundManager(nullptr, dir_.path().c_str())) {}

  std::string Path(const std::string& name) const { return dir_ / name; }

  void System(const std::string& name, std::vector<qiro_test::DicRecordDef> records,
              qiro_test::DicBuildOptions opt = {}) {
    ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), Path(name), std::move(records), opt));
  }

  // A new user dictionary written by the engine, holding the words in order.
  void User(const std::string& name, const std::vector<UserWord>& words) {
    qiro_test::Clocked<CDicFileUser> d(mng_.get(), 0);
    const std::string path = Path(name);
    d.SetFileName(reinterpret_cast<const unsigned char*>(path.c_str()));
    d.SetOpenMode(kAccessWrite);
    ASSERT_EQ(1, d.Create());
    ASSERT_EQ(1, d.WriteNewFile(reinterpret_cast<const uint8_t*>("user"), nullptr, nullptr));
    d.Close();
    d.SetOpenMode(kAccessReadWrite);
    ASSERT_EQ(1, d.DicOpen());
    tagHYOKIMODE hm{};
    for (UserWord w : words) {
      tagTANGO t{Y(w.yomi), w.hyoki.data(), w.hinsi, 1};
      ASSERT_EQ(1, w.learnt ? d.AppendWord(&t, hm, nullptr, 1) : d.MergeWord(&t, hm, nullptr, 0));
    }
    ASSERT_EQ(1, d.DicClose());
  }

  // The words of a user record at its limit of entries, all under one reading.
  static std::vector<UserWord> FullRecord(const std::string& yomi) {
    std::vector<UserWord> words;
    for (uint32_t i = 0; i < CDicContEdit::kMaxTango; ++i) {
      std::u16string h = u"字";
      h += char16_t(u'ア' + i % 80);
      h += char16_t(u'ア' + i / 80);
      words.push_back({yomi, h, false});
    }
    return words;
  }

  // A user dictionary of this directory opened for writing, for edits made below the set.
  std::unique_ptr<CDicFileUser> OpenUser(const std::string& name) {
    auto d = std::make_unique<CDicFileUser>(mng_.get(), 0);
    const std::string path = Path(name);
    d->SetFileName(reinterpret_cast<const unsigned char*>(path.c_str()));
    d->SetOpenMode(kAccessReadWrite);
    EXPECT_EQ(1, d->DicOpen());
    return d;
  }

  // A set over files of this directory; an empty user name gives a set without user dictionary.
  std::unique_ptr<CDicSet> MakeSet(const std::vector<std::string>& systems, const std::string& user) {
    auto set = std::make_unique<CDicSet>(mng_.get(), 0);
    std::vector<std::string> paths;
    for (const std::string& s : systems) paths.push_back(Path(s));
    std::vector<const char*> names;
    for (const std::string& p : paths) names.push_back(p.c_str());
    names.push_back(nullptr);
    std::vector<int> use(names.size(), 1);
    set->SetSystemDic(names.data(), use.data(), "", "");
    const std::string u = user.empty() ? "" : Path(user);
    set->SetUserDic(u.c_str(), "");
    return set;
  }

  // A user dictionary of this directory read from its file: the record of a
  // reading (null when the file holds none), valid while the reader lives.
  struct UserReader {
    CDicFileUser dic;
    const CDicRecord* rec = nullptr;
    UserReader(SetsTest& t, const std::string& name, std::string yomi) : dic(t.mng_.get(), 0) {
      const std::string path = t.Path(name);
      dic.SetFileName(reinterpret_cast<const unsigned char*>(path.c_str()));
      dic.SetOpenMode(kAccessRead);
      EXPECT_EQ(1, dic.DicOpen());
      int status = 0;
      EXPECT_EQ(1, dic.GetCont(Y(yomi), status, 1));
      if (status == 1) rec = &dic.GetRecord();
    }
    ~UserReader() { dic.DicClose(); }
  };

  qiro_test::TempDir dir_;
  std::unique_ptr<NSIO_MNG> mng_;
};

// The candidates a walk over a reading's line-up delivers: written form and candidate field.
inline std::vector<std::pair<std::u16string, uint32_t>> WalkCandidates(CDicSet& set, const CDicProperty& prop,
                                                                       std::string yomi) {
  std::vector<std::pair<std::u16string, uint32_t>> out;
  char16_t buf[65] = {};
  uint8_t anl[19] = {};
  tagDICGET g{};
  g.yomi = Y(yomi);
  g.hyoki = buf;
  g.anl = anl;
  EXPECT_EQ(1, set.GetFirst(&g, nullptr, prop));
  while (g.status == 1) {
    out.emplace_back(buf, g.koho);
    EXPECT_EQ(1, set.GetNext(&g, nullptr, prop));
  }
  return out;
}

// The candidate code of a written form in a reading's line-up.
inline uint32_t CodeOf(CDicSet& set, const CDicProperty& prop, const std::string& yomi, const std::u16string& hyoki) {
  for (const auto& [h, koho] : WalkCandidates(set, prop, yomi))
    if (h == hyoki) return koho & 0x3FFF;
  ADD_FAILURE() << "no such candidate";
  return 0;
}

// The line-up as text: "s<slot>:<index>" or "u:<index>", "+" when the next code is the same word.
inline std::string Describe(const CLineupKohoEx& l) {
  std::string out;
  for (uint32_t i = 0; i < l.GetCount(); ++i) {
    const uint16_t c = l.Get(i);
    const uint32_t slot = (((c & 0x3C00) >> 10) - 1) & 15;
    if (!out.empty()) out += ' ';
    out += slot == 15 ? "u" : "s" + std::to_string(slot);
    out += ":" + std::to_string(c & 0x3FF);
    if (c & 0x4000) out += '+';
    if (c & 0x8000) out += '-';
  }
  return out;
}

}  // namespace sets_test
