// The engine-module binding and the dictionary carry-over: against this
// generation's engine answering as the outside module, and against a scripted
// stand-in for what that engine cannot be made to answer (conversions of
// previous-generation dictionaries, a module without an entry or instance).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmcnf.h"
#include "cvdic.h"
#include "cvtenv.h"
#include "dlqirodic.h"
#include "localfiles.h"
#include "tempdir.h"

using namespace QIROVA_CVDIC;
using cvt_test::Euc;
using qiro_test::MakeDirs;
using qiro_test::ReadFile;
using qiro_test::TempDir;
using qiro_test::WriteFile;

namespace {

const std::string kReal = std::string(QIRO_BINARY_DIR) + "/tests/support/qirovade_dic/engine";
const std::string kFake = std::string(QIRO_BINARY_DIR) + "/tests/support/qirovade/full";
const std::string kNoAnl = std::string(QIRO_BINARY_DIR) + "/tests/support/qirovade/noanl";

// The tool's configuration naming an engine directory (none: no ModulePath).
class Engines {
 public:
  explicit Engines(const char* dir) {
    std::string cf = dir ? std::string("[ModulePath]\nengines=") + dir + "\n" : "";
    EXPECT_TRUE(WriteFile(conf_ / "qirovaserver.cf", cf));
    const char* old = getenv("QIROCONFDIR");
    saved_ = old ? old : "";
    setenv("QIROCONFDIR", conf_.path().c_str(), 1);
    Cmcnf_Init(&clman_Conf, 1);
    setenv("QIRODE_SCRIPT", (conf_ / "script").c_str(), 1);
    setenv("QIRODE_LOG", (conf_ / "log").c_str(), 1);
    setenv("QIRODE_READS", (conf_ / "reads").c_str(), 1);
    Script({});
  }
  ~Engines() {
    setenv("QIROCONFDIR", saved_.c_str(), 1);
    unsetenv("QIRODE_READS");
  }
  void Script(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    EXPECT_TRUE(WriteFile(conf_ / "script", s));
    EXPECT_TRUE(WriteFile(conf_ / "log", ""));
    EXPECT_TRUE(WriteFile(conf_ / "reads", ""));
  }
  // The calls the module got.
  std::vector<std::string> Log() const { return Lines("log"); }
  // The files the module read: "PATH: first line".
  std::vector<std::string> Reads() const { return Lines("reads"); }

 private:
  std::vector<std::string> Lines(const char* file) const {
    std::vector<std::string> v;
    std::istringstream in(ReadFile(conf_ / file));
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
  TempDir conf_;
  std::string saved_;
};

TEST(EngineBinding, ModulePathAndUsability) {
  struct Case {
    std::string dir;
    std::vector<std::string> script;
    int error;
  } cases[] = {
      {kReal, {}, 0},
      {kReal + "/", {}, 0},
      {"/nonexistent", {}, 306},
      {kNoAnl, {}, 307},
      {kFake, {"noinstance"}, 307},
  };
  for (const Case& c : cases) {
    Engines e(c.dir.c_str());
    e.Script(c.script);
    CDlQiroDic bind;
    EXPECT_EQ(bind.BindingError(), c.error) << c.dir;
    tagUTPAC p{};
    if (!bind.instance) {
      EXPECT_EQ(bind.CallDicUtl(DICUTL_CLOSE, &p), 0);
    }
  }
  Engines none(nullptr);
  _EXMEM_::CExpandMem path;
  ASSERT_EQ(CDlQiroDic::getQirodePath(path), 1);
  EXPECT_STREQ(path.buf(), "/usr/lib/iiim/le/qirova/lib/server/qirovade.so");
  // Free texts reach a given error list.
  QIROVA_CVERR::CCvErrorList list;
  CDlQiroDic missing(&list);
  ASSERT_NE(list.Next(nullptr), nullptr);
  EXPECT_EQ(list.Next(nullptr)->GetErrorNo(), 999);
}

// The tool's conversation with the real engine: initialisation without a
// packet, the checks, the texts of a file, and a conversion this generation
// cannot make (its own format as the source), which leaves no new file.
TEST(EngineBinding, RealEngine) {
  Engines e(kReal.c_str());
  TempDir t;
  const std::string user = t / "user.dic", out = t / "new.dic", missing = t / "none.dic";
  CDlQiroDic bind;
  ASSERT_EQ(bind.BindingError(), 0);
  ASSERT_TRUE(bind.Initialize());
  tagDICSET ds{0, DIC_NOHANDLE, const_cast<char*>(user.c_str()), nullptr};
  tagUTPAC p{};
  p.dicSet = &ds;
  p.flag20 = 1;
  char title[] = "TE";
  p.buf80 = title;
  ASSERT_EQ(bind.CallDicUtl(524, &p), 1) << p.error;

  uint32_t kind = 0;
  ASSERT_TRUE(bind.Check(user.c_str(), DICUTL_CHECKUSER, kind));
  EXPECT_EQ(kind, 15u);
  kind = 0;
  ASSERT_TRUE(bind.Check(user.c_str(), DICUTL_CHECK, kind));
  EXPECT_EQ(kind, 15u);
  EXPECT_FALSE(bind.Check(missing.c_str(), DICUTL_CHECKUSER, kind));
  EXPECT_FALSE(bind.Check(missing.c_str(), DICUTL_CHECK, kind));

  char16_t text[TITLE_UNITS];
  ASSERT_TRUE(bind.GetTitle(user.c_str(), text));
  EXPECT_EQ(std::u16string(text), u"TE");
  EXPECT_TRUE(bind.GetTitle(user.c_str(), text, DICCMN_GETRIGHTS));
  EXPECT_FALSE(bind.GetTitle(missing.c_str(), text));

  EXPECT_FALSE(bind.Convert(user.c_str(), out.c_str(), 15, 1, "TE"));
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

TEST(EngineBinding, Conversations) {
  Engines e(kFake.c_str());
  TempDir t;
  std::string old = t / "old.dic", out = t / "new.dic";
  struct Case {
    std::vector<std::string> script;
    bool ok;
    std::vector<std::string> log;  // after construct and the check
  } cases[] = {
      {{"steps 1"}, true,
       {"utl 1 541 " + old + " -> " + out + " user=1 kind=4 h1=0 h2=0 next=0 title=5445",
        "utl 1 515 handle=7", "utl 1 515 handle=9"}},
      {{"steps 3", "handles 5 4294967295"}, true,
       {"utl 1 541 " + old + " -> " + out + " user=1 kind=4 h1=0 h2=0 next=0 title=5445",
        "utl 1 541 " + old + " -> " + out + " user=1 kind=4 h1=5 h2=4294967295 next=1 title=5445",
        "utl 1 541 " + old + " -> " + out + " user=1 kind=4 h1=5 h2=4294967295 next=1 title=5445",
        "utl 1 515 handle=5"}},
      {{"failconvert " + old}, false,
       {"utl 1 541 " + old + " -> " + out + " user=1 kind=4 h1=0 h2=0 next=0 title=5445",
        "utl 1 515 handle=0", "utl 1 515 handle=0"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> script = c.script;
    script.push_back("check " + old + " 1 4");
    e.Script(script);
    unlink(out.c_str());
    CDlQiroDic bind;
    ASSERT_EQ(bind.BindingError(), 0);
    uint32_t kind = 0;
    ASSERT_TRUE(bind.Check(old.c_str(), DICUTL_CHECKUSER, kind));
    EXPECT_EQ(kind, 4u);
    EXPECT_EQ(bind.Convert(old.c_str(), out.c_str(), kind, 1, "TE"), c.ok);
    EXPECT_EQ(access(out.c_str(), F_OK) == 0, c.ok);
    std::vector<std::string> log = e.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1], "utl 1 538 " + old + " set=-1 mode=80000000");
    EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()), c.log);
  }
  e.Script({"check " + old + " 0 4"});
  CDlQiroDic bind;
  uint32_t kind = 0;
  EXPECT_FALSE(bind.Check(old.c_str(), DICUTL_CHECK, kind));
}

TEST(DicEntries, FieldsAndSlots) {
  _EXMEM_::CExpandMem f;
  struct Field {
    const char* text;
    int k;
    const char* out;
  } fields[] = {{"ON,1", 2, ""}, {"ON,1", 3, ""}, {"ON,1,a.dic,T", 2, "a.dic"},
                {"ON,1,a.dic,T,x", 3, "T"}, {"", 0, ""}, {"a", 0, "a"}};
  for (const Field& c : fields) {
    ASSERT_TRUE(GetValParam(c.text, c.k, f));
    EXPECT_STREQ(f.buf(), c.out) << c.text << " " << c.k;
  }
  EXPECT_FALSE(GetValParam(nullptr, 0, f));

  struct Slots {
    std::vector<std::pair<int, std::string>> taken;  // slot, file name
    const char* name;
    int expectedSlot;  // -1: nothing written; -2: error 18
  } slots[] = {
      {{}, "n.dic", 1},
      {{{1, "a.dic"}, {2, "b.dic"}}, "n.dic", 3},
      {{{1, "a.dic"}, {3, "n.dic"}}, "n.dic", 2},  // stops at the first empty slot: written again
      {{{1, "a.dic"}, {2, "/x/n.dic"}}, "n.dic", -1},
      {{{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}, {9, "9"}},
       "n.dic", 0},
      {{{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "6"}, {7, "7"}, {8, "8"},
        {9, "9"}},
       "n.dic", -2},
  };
  for (const Slots& c : slots) {
    CNewDicInfo info;
    for (auto& [slot, file] : c.taken) info.SetSysDicVal(slot, ("ON,1," + file + ",t").c_str());
    TempDir t;
    ASSERT_TRUE(WriteFile(t / "aen", "[辞書セット３]\n"));
    CParseInfoFile aen;
    ASSERT_EQ(aen.Read((t / "aen").c_str(), PSICODE_UTF8), PSI_OK);
    QIROVA_CVERR::CCvError err;
    bool ok = ChangeSubDicInfoAEN(3, "n.dic", Euc("題").c_str(), info, aen, err);
    EXPECT_EQ(ok, c.expectedSlot != -2);
    if (c.expectedSlot == -2) {
      EXPECT_EQ(err.GetErrorNo(), 18);
      continue;
    }
    ASSERT_EQ(aen.Write((t / "aen").c_str(), PSICODE_UTF8, true, 0600), PSI_OK);
    std::string expected = "[辞書セット３]\n";
    if (c.expectedSlot >= 0) {
      const char* zen[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
      expected += std::string("システム辞書") + zen[c.expectedSlot] + "=ON,1,n.dic,題\n";
      EXPECT_STREQ(info.GetSysDicVal(c.expectedSlot, NSP_FILE), "n.dic");
    }
    EXPECT_EQ(ReadFile(t / "aen"), expected);
  }
}

TEST(DicEntries, TitleRewrite) {
  struct Case {
    const char *in, *out;
  } cases[] = {{"QIRO12 user", "QIRO17 user"}, {"my qiro15 and Qiro16", "my qiro17 and Qiro17"},
               {"QIRO18 QIRO1 QIRO11", "QIRO18 QIRO1 QIRO11"}, {"", ""}};
  for (const Case& c : cases) {
    std::string t = c.in;
    EXPECT_TRUE(ConvertDicTitle(t.data()));
    EXPECT_EQ(t, c.out);
  }
}

// An old tree, a target directory and the settings for the dictionary step.
struct DicUser {
  TempDir t;
  QIROVA_CVUSER::CTargetUser* user;
  CParseInfoFile old, aen;

  // sets: per set number, the old lines of its section (UTF-8) after the name.
  DicUser(int basic, const std::vector<std::string>& sets, long uid = getuid()) {
    EXPECT_TRUE(MakeDirs(t / "old") && MakeDirs(t / "new"));
    const long gid = uid == static_cast<long>(getuid()) ? static_cast<long>(getgid()) : uid;
    user = new QIROVA_CVUSER::CTargetUser("u", uid, gid, "/h", nullptr,
                                         (t / "old").c_str(), (t / "new").c_str(), false, 0);
    const char* zen[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
    std::string o = "[辞書・学習]\n基本辞書セットNo=" + std::to_string(basic) + "\n";
    std::string a = "[辞書・学習]\n基本辞書セットNo=9\n";
    for (int i = 0; i < 10; ++i) {
      std::string s = sets[i].empty()
                          ? "システム辞書=\nユーザー辞書=\n補助辞書１=\n補助辞書２=\n補助辞書３=\n補助辞書４=\n"
                          : sets[i];
      o += std::string("[辞書セット") + zen[i] + "]\n辞書セット名称=s\n" + s;
      a += std::string("[辞書セット") + zen[i] + "]\n辞書セット名称=s\nユーザー辞書=\n";
    }
    EXPECT_TRUE(WriteFile(t / "old.conf", Euc(o)) && WriteFile(t / "aen", a));
    EXPECT_EQ(old.Read((t / "old.conf").c_str(), PSICODE_EUC), PSI_OK);
    EXPECT_EQ(aen.Read((t / "aen").c_str(), PSICODE_UTF8), PSI_OK);
  }
  ~DicUser() { delete user; }
  std::string Aen() {
    EXPECT_EQ(aen.Write((t / "out").c_str(), PSICODE_UTF8, true, 0600), PSI_OK);
    return ReadFile(t / "out");
  }
};

std::string UserSet(const std::string& user, const std::string& sys = "",
                    const std::string& sub1 = "", const std::string& sub2 = "") {
  return "システム辞書=" + sys + "\nユーザー辞書=" + user + "\n補助辞書１=" + sub1 + "\n補助辞書２=" +
         sub2 + "\n補助辞書３=\n補助辞書４=\n";
}

bool Has(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

// The names in dir of what the tool makes for itself (".cvt..."), each
// followed by a blank.
std::string ToolNames(const std::string& dir) {
  std::string names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strncmp(e->d_name, ".cvt", 4) == 0) names += std::string(e->d_name) + " ";
    }
    closedir(d);
  }
  return names;
}

TEST(DicCarryOver, AllSetsGoOnAfterAUserDictionaryFails) {
  Engines e(kFake.c_str());
  std::vector<std::string> sets(10);
  sets[3] = UserSet("/a/u3.dic", "qiro12.dic", "/b/own.dic", "qiro12y5.dic");
  sets[4] = UserSet("u4.dic");
  sets[5] = UserSet("u5.dic", "", "own.dic");
  DicUser d(3, sets);
  for (const char* f : {"u3", "u4", "u5", "own"}) {
    ASSERT_TRUE(WriteFile(d.t / ("old/" + std::string(f) + ".dic"), f));
  }
  e.Script({"failconvert =u4", "title /usr/share/iiim/le/qirova/systemdic/qiro17.dic 標準",
            "title =own Qiro12 mine"});
  QIROVA_CVERR::CCvError err;
  err.SetUserName("u");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(InheritDic(*d.user, QIROVA_CVARG::IDIC_ALL, d.old, d.aen, err));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "u のユーザ辞書コンバートに失敗しました。\n");
  EXPECT_EQ(err.GetErrorNo(), 0);
  EXPECT_EQ(d.user->Errors().Next(nullptr)->GetErrorNo(), 300);
  std::string aen = d.Aen();
  EXPECT_TRUE(Has(aen, "ユーザー辞書=1,qiro17u3.dic")) << aen;
  EXPECT_TRUE(Has(aen, "ユーザー辞書=1,qiro17u5.dic")) << aen;
  EXPECT_TRUE(Has(aen, "システム辞書１=ON,1,qiro17.dic,標準")) << aen;
  EXPECT_TRUE(Has(aen, "システム辞書２=ON,1,own.dic,Qiro17 mine")) << aen;
  EXPECT_TRUE(Has(aen, "基本辞書セットNo=3")) << aen;
  EXPECT_EQ(ReadFile(d.t / "new/own.dic"), "converted own\n");
  EXPECT_NE(access((d.t / "new/qiro17u4.dic").c_str(), F_OK), 0);
  struct stat st;
  ASSERT_EQ(stat((d.t / "new/qiro17u3.dic").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The second set naming own.dic converts nothing and still writes its entry.
  int ownConversions = 0;
  for (const std::string& l : e.Log()) {
    if (l.find(" 541 ") != std::string::npos && l.find("/own.dic -> ") != std::string::npos) {
      ++ownConversions;
    }
  }
  EXPECT_EQ(ownConversions, 1);
  EXPECT_TRUE(Has(aen, "システム辞書１=ON,1,own.dic,Qiro17 mine")) << aen;
}

TEST(DicCarryOver, Failures) {
  struct Case {
    const char* name;
    QIROVA_CVARG::INHERIT_DIC mode;
    int basic;
    std::string set1;
    std::vector<std::string> script;
    bool ok;
    int error;
    const char* basicOut;
  } cases[] = {
      {"main: a failing basic set leaves 1 as the basic number", QIROVA_CVARG::IDIC_MAIN, 1,
       UserSet("nofile.dic"), {}, true, 0, "基本辞書セットNo=1"},
      {"a system dictionary without title: 304, the set goes on", QIROVA_CVARG::IDIC_MAIN, 1,
       UserSet("", "qiro12.dic"), {}, true, 0, "基本辞書セットNo=1"},
      {"a sub dictionary that fails stops the step", QIROVA_CVARG::IDIC_ALL, 1,
       UserSet("", "", "own.dic"), {}, false, 303, "基本辞書セットNo=9"},
      {"an own dictionary that is no regular file", QIROVA_CVARG::IDIC_ALL, 1,
       UserSet("", "", "dir.dic"), {}, false, 305, "基本辞書セットNo=9"},
      {"no module instance", QIROVA_CVARG::IDIC_ALL, 1, UserSet(""), {"noinstance"}, false, 307,
       "基本辞書セットNo=9"},
      {"a basic number of two digits", QIROVA_CVARG::IDIC_ALL, 12, UserSet(""), {}, false, 200,
       "基本辞書セットNo=9"},
      {"off: nothing", QIROVA_CVARG::IDIC_OFF, 1, UserSet("u.dic"), {}, true, 0,
       "基本辞書セットNo=9"},
  };
  for (const Case& c : cases) {
    Engines e(kFake.c_str());
    std::vector<std::string> sets(10);
    sets[1] = c.set1;
    DicUser d(c.basic, sets);
    ASSERT_TRUE(WriteFile(d.t / "old/own.dic", "x"));
    ASSERT_TRUE(MakeDirs(d.t / "old/dir.dic"));
    e.Script(c.script);
    QIROVA_CVERR::CCvError err;
    testing::internal::CaptureStderr();
    EXPECT_EQ(InheritDic(*d.user, c.mode, d.old, d.aen, err), c.ok) << c.name;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.GetErrorNo(), c.error) << c.name;
    std::string aen = d.Aen();
    EXPECT_TRUE(Has(aen, c.basicOut)) << c.name << aen;
  }
}

// The directory of the tool's own that a dictionary is copied into cannot be
// made: error 5 for the user, his files untouched and nothing converted. The
// converted file is given to the user the way every file of his is: one that
// cannot be given to him whole (owner, mode, flush, rename) is no converted
// dictionary, error 5 and nothing of it left. A failed conversion's output
// that cannot be removed goes with that directory.
TEST(DicCarryOver, StagingCallsThatFail) {
  using qiro_test::FileOp;
  struct Case {
    FileOp op;
    int nth;  // 0: every call
    int recorded;
    const char* converted;
    std::vector<std::string> script;
  } cases[] = {
      {FileOp::kMkdtemp, 1, 5, "<missing>", {}},
      {FileOp::kMkdir, 1, 5, "<missing>", {}},
      {FileOp::kFchown, 0, 5, "<missing>", {}},
      {FileOp::kFchmod, 0, 5, "<missing>", {}},
      {FileOp::kFsync, 0, 5, "<missing>", {}},
      {FileOp::kRename, 0, 5, "<missing>", {}},
      {FileOp::kUnlink, 0, 300, "<missing>", {"failconvert =u"}},
  };
  for (const Case& c : cases) {
    Engines e(kFake.c_str());
    std::vector<std::string> sets(10);
    sets[1] = UserSet("u.dic");
    DicUser d(1, sets);
    ASSERT_TRUE(WriteFile(d.t / "old/u.dic", "u"));
    e.Script(c.script);
    QIROVA_CVERR::CCvError err;
    {
      qiro_test::LocalFiles files;
      files.Fail(c.op, c.nth, EIO);
      testing::internal::CaptureStderr();
      // A failing user dictionary is recorded for the user, and the sets go on.
      EXPECT_TRUE(InheritDic(*d.user, QIROVA_CVARG::IDIC_MAIN, d.old, d.aen, err));
      testing::internal::GetCapturedStderr();
      EXPECT_GT(files.Calls(c.op), 0) << qiro_test::FileOpName(c.op);
    }
    const QIROVA_CVERR::CCvError* first = d.user->Errors().Next(nullptr);
    EXPECT_EQ(first ? first->GetErrorNo() : 0, c.recorded) << qiro_test::FileOpName(c.op);
    EXPECT_EQ(ReadFile(d.t / "old/u.dic"), "u");
    EXPECT_EQ(ReadFile(d.t / "new/qiro17u1.dic"), c.converted) << qiro_test::FileOpName(c.op);
    EXPECT_FALSE(Has(d.Aen(), "ユーザー辞書=1,qiro17u1.dic")) << qiro_test::FileOpName(c.op);
    EXPECT_EQ(ToolNames(d.t / "new") + ToolNames(d.t.path()), "") << qiro_test::FileOpName(c.op);
  }
}

// The user can replace a file of the old tree or of the target directory at
// any moment, also between the tool's check and the module's open: the module
// gets only copies of checked regular files, in a directory of the tool's own,
// and writes its output there; nothing is ever read or written through a link,
// nothing is read that the user may not read himself where he could have
// placed its name (in his own directory, or a second name: the file is opened
// with his identity), and nothing larger than the largest dictionary is
// copied. Root's tree, where he could place none, is read as root.
TEST(DicCarryOver, TheModuleGetsNoPathTheUserControls) {
  // For another user the files of this process are another's.
  const long me = getuid(), otherUser = 4321;
  struct Case {
    const char* name;
    std::string set1;
    std::string file, content;  // a file of the old tree
    std::string linkAt;         // a link to the secret, in old/ or new/
    std::vector<std::string> script;  // {old} and {secret} stand for those paths
    int error;
    std::string outFile, outContent;
    long uid = getuid();      // the migrated user
    bool secondName = false;  // the file has a second name
    off_t size = 0;           // the file made that large, with no data
    int recorded = 0;         // the error the user's list holds
    unsigned mode = 0644;     // of the file of the old tree, which is this process's
    bool hisTree = false;     // the old directory is the user's
  } cases[] = {
      {"a user dictionary of another's, 0600, in his tree", UserSet("u.dic"), "u.dic", "secret",
       "", {}, 0, "", "", otherUser, false, 0, 302, 0600, true},
      {"a user dictionary of root's, 0600, in root's tree", UserSet("u.dic"), "u.dic", "u", "", {},
       0, "qiro17u1.dic", "converted u\n", otherUser, false, 0, 0, 0600},
      {"an own dictionary of another's, 0600, with a second name", UserSet("", "", "own.dic"),
       "own.dic", "secret", "", {"title =secret stolen"}, 305, "", "", otherUser, true, 0, 0, 0600},
      {"a user dictionary with a second name, another's that the user may read",
       UserSet("u.dic"), "u.dic", "u", "", {}, 0, "qiro17u1.dic", "converted u\n", otherUser, true},
      {"a user dictionary with a second name, the user's own", UserSet("u.dic"), "u.dic", "u", "",
       {}, 0, "qiro17u1.dic", "converted u\n", me, true},
      {"a user dictionary larger than any", UserSet("u.dic"), "u.dic", "u", "", {}, 0, "", "",
       me, false, static_cast<off_t>(kLargestDicFile) + 1, 302},
      {"an own dictionary of 8 GB", UserSet("", "", "own.dic"), "own.dic", "own", "", {}, 305, "",
       "", me, false, off_t{8} << 30},
      {"an own dictionary that is a link", UserSet("", "", "own.dic"), "", "", "old/own.dic",
       {"title =secret stolen"}, 305, "", ""},
      {"an own dictionary replaced by a link after the check", UserSet("", "", "own.dic"),
       "own.dic", "own", "", {"swap {old}/own.dic {secret}", "title =own mine", "title =secret x"},
       0, "own.dic", "converted own\n"},
      {"a user dictionary replaced by a link after the check", UserSet("u.dic"), "u.dic", "u", "",
       {"swap {old}/u.dic {secret}"}, 0, "qiro17u1.dic", "converted u\n"},
      {"a link where an own dictionary's output goes", UserSet("", "", "own.dic"), "own.dic",
       "own", "new/own.dic", {"title =own mine"}, 0, "own.dic", "converted own\n"},
      {"the maker's dictionary outside the table, a link at its output place",
       UserSet("", "", "SMILY12.DIC"), "SMILY12.DIC", "smily", "new/SMILY12.DIC",
       {"rights =smily (C)1998 株式会社ハロウビー", "title =secret stolen"}, 304, "", ""},
  };
  for (const Case& c : cases) {
    if (c.uid != me && geteuid() != 0) continue;  // taking another's identity needs root
    Engines e(kFake.c_str());
    std::vector<std::string> sets(10);
    sets[1] = c.set1;
    DicUser d(1, sets, c.uid);
    ASSERT_EQ(chmod(d.t.path().c_str(), 0755), 0);
    const std::string secret = d.t / "secret";
    ASSERT_TRUE(WriteFile(secret, "secret"));
    if (!c.file.empty()) {
      ASSERT_TRUE(WriteFile(d.t / ("old/" + c.file), c.content, c.mode));
      if (c.size) {
        ASSERT_EQ(truncate((d.t / ("old/" + c.file)).c_str(), c.size), 0);
      }
      if (c.secondName) {
        ASSERT_EQ(link((d.t / ("old/" + c.file)).c_str(), (d.t / "second").c_str()), 0);
      }
    }
    if (!c.linkAt.empty()) {
      ASSERT_EQ(symlink(secret.c_str(), (d.t / c.linkAt).c_str()), 0);
    }
    if (c.hisTree) {
      ASSERT_EQ(chown((d.t / "old").c_str(), c.uid, c.uid), 0);
    }
    std::vector<std::string> script;
    for (std::string l : c.script) {
      for (auto [key, value] : {std::pair<std::string, std::string>{"{old}", d.t / "old"},
                                {"{secret}", secret}}) {
        size_t at = l.find(key);
        if (at != std::string::npos) l.replace(at, key.size(), value);
      }
      script.push_back(l);
    }
    e.Script(script);
    QIROVA_CVERR::CCvError err;
    testing::internal::CaptureStderr();
    InheritDic(*d.user, QIROVA_CVARG::IDIC_MAIN, d.old, d.aen, err);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.GetErrorNo(), c.error) << c.name;
    const QIROVA_CVERR::CCvError* first = d.user->Errors().Next(nullptr);
    EXPECT_EQ(first ? first->GetErrorNo() : 0, c.recorded) << c.name;
    if (!c.outFile.empty()) {
      struct stat st;
      EXPECT_TRUE(lstat((d.t / ("new/" + c.outFile)).c_str(), &st) == 0 && S_ISREG(st.st_mode))
          << c.name;
      EXPECT_EQ(ReadFile(d.t / ("new/" + c.outFile)), c.outContent) << c.name;
    }
    EXPECT_EQ(ReadFile(secret), "secret") << c.name;
    for (const std::string& l : e.Reads()) {
      EXPECT_EQ(l.find(": secret"), std::string::npos) << c.name << ": " << l;
    }
    for (const std::string& l : e.Log()) {
      EXPECT_EQ(l.find(d.t / "old/"), std::string::npos) << c.name << ": " << l;
      EXPECT_EQ(l.find(d.t / "new/"), std::string::npos) << c.name << ": " << l;
    }
    // Nothing of the tool's own is left.
    EXPECT_EQ(ToolNames(d.t.path()) + ToolNames(d.t / "new"), "") << c.name;
  }
}

}  // namespace
