// Settings files: line kinds, exact round trips, look-ups, edits and writes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "child.h"
#include "cvtenv.h"
#include "localfiles.h"
#include "parseinfo.h"
#include "tempdir.h"

using qiro_test::InChild;
using qiro_test::ReadFile;
using qiro_test::TempDir;
using qiro_test::WriteFile;
using cvt_test::Euc;

namespace {


PSIERR ReadText(CParseInfoFile& f, const std::string& text, PSICODE code = PSICODE_UTF8) {
  TempDir t;
  EXPECT_TRUE(WriteFile(t / "f", text));
  return f.Read((t / "f").c_str(), code);
}

std::string WriteText(CParseInfoFile& f, PSICODE code = PSICODE_UTF8) {
  TempDir t;
  EXPECT_EQ(f.Write((t / "o").c_str(), code, true, 0600), PSI_OK);
  return ReadFile(t / "o");
}

// Whether a file the writer makes for itself is left in dir.
bool HasStagingLeft(const std::string& dir) {
  bool left = false;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) left = left || strncmp(e->d_name, ".cvtnew", 7) == 0;
    closedir(d);
  }
  return left;
}

std::string FindValue(CParseInfoFile& f, const char* sec, const char* key, PSIERR* err = nullptr) {
  char buf[256];
  int size = sizeof buf;
  PSIERR r = f.Find(sec, key, PSICODE_UTF8, buf, size);
  if (err) *err = r;
  return r == PSI_OK ? std::string(buf) : "<" + std::to_string(r) + ">";
}

TEST(SettingsFile, LineKinds) {
  struct Case {
    const char* line;
    int kind;  // -1: Read fails with 3
    const char* name;   // section name or key
    const char* value;  // key value
  } cases[] = {
      {"\n", PSI_COMMENT, nullptr, nullptr},
      {"  \t\n", PSI_COMMENT, nullptr, nullptr},
      {"  ; note = x\n", PSI_COMMENT, nullptr, nullptr},
      {"# note\n", -1, nullptr, nullptr},
      {"# a=b\n", PSI_KEY, "# a", "b"},
      {"[ Name ]\n", PSI_SECTION, "Name", nullptr},
      {"\t[a b]  \n", PSI_SECTION, "a b", nullptr},
      {"[]\n", -1, nullptr, nullptr},
      {"[ ]\n", -1, nullptr, nullptr},
      {"[sec]\r\n", -1, nullptr, nullptr},
      {"k=v\r\n", PSI_KEY, "k", "v\r"},
      {"k = a=b \n", PSI_KEY, "k", "a=b"},
      {"k=\n", PSI_KEY, "k", ""},
      {"=v\n", -1, nullptr, nullptr},
      {"plain\n", -1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    CParseInfoFile f;
    std::string text = std::string("[S]\n") + c.line;
    PSIERR r = ReadText(f, text);
    if (c.kind < 0) {
      EXPECT_EQ(r, PSI_BADLINE) << c.line;
      EXPECT_EQ(f.FirstLine(), nullptr);
      continue;
    }
    ASSERT_EQ(r, PSI_OK) << c.line;
    const PSILINE_STRUCT* l = f.FirstLine()->next;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, static_cast<uint32_t>(c.kind)) << c.line;
    if (c.kind == PSI_SECTION) {
      EXPECT_EQ(std::string(l->text + l->sectionStart, l->sectionEnd - l->sectionStart + 1), c.name);
    } else if (c.kind == PSI_KEY) {
      EXPECT_EQ(FindValue(f, "S", c.name), c.value) << c.line;
    }
    EXPECT_EQ(WriteText(f), text) << c.line;
  }
}

TEST(SettingsFile, ExactRoundTripInBothEncodings) {
  const std::string utf8 =
      "; comment\n\n[入力・変換]\n  漢字入力モード = ローマ字 \n# x=y\n[辞書セット１]\n"
      "辞書セット名称=\"標準辞書\"\nユーザー辞書=\n";
  CParseInfoFile a;
  ASSERT_EQ(ReadText(a, utf8), PSI_OK);
  EXPECT_EQ(WriteText(a), utf8);
  CParseInfoFile e;
  ASSERT_EQ(ReadText(e, Euc(utf8), PSICODE_EUC), PSI_OK);
  EXPECT_EQ(WriteText(e, PSICODE_EUC), Euc(utf8));
  EXPECT_EQ(WriteText(e, PSICODE_UTF8), utf8);
  EXPECT_EQ(FindValue(e, "入力・変換", "漢字入力モード"), "ローマ字");
  // Names and values in EUC-JP through the EUC-JP code.
  char buf[64];
  int size = sizeof buf;
  ASSERT_EQ(e.Find(Euc("入力・変換").c_str(), Euc("漢字入力モード").c_str(), PSICODE_EUC, buf, size),
            PSI_OK);
  EXPECT_EQ(std::string(buf), Euc("ローマ字"));
  EXPECT_EQ(size, static_cast<int>(Euc("ローマ字").size()) + 1);
}

TEST(SettingsFile, LookUps) {
  CParseInfoFile f;
  ASSERT_EQ(ReadText(f, "k=before\n[A]\nk=1\nk=2\nempty=\n[A]\nz=3\n[B]\n"), PSI_OK);
  PSIERR r;
  EXPECT_EQ(FindValue(f, "A", "k"), "1");
  FindValue(f, "A", "z", &r);
  EXPECT_EQ(r, PSI_NOKEY);  // only the first section of a name is searched
  FindValue(f, "a", "k", &r);
  EXPECT_EQ(r, PSI_NOSECTION);
  FindValue(f, "B", "k", &r);
  EXPECT_EQ(r, PSI_NOKEY);
  char buf[8];
  int size = sizeof buf;
  ASSERT_EQ(f.Find("A", "empty", PSICODE_UTF8, buf, size), PSI_OK);
  EXPECT_EQ(size, 0);
  EXPECT_STREQ(buf, "");
  size = 1;
  buf[0] = 'x';
  EXPECT_EQ(f.Find("A", "k", PSICODE_UTF8, buf, size), PSI_SMALLBUFFER);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(f.Find(nullptr, "k", PSICODE_UTF8, buf, size), PSI_NULLARG);

  CParseInfoFile comments;
  ASSERT_EQ(ReadText(comments, "; only\n\n"), PSI_OK);
  FindValue(comments, "A", "k", &r);
  EXPECT_EQ(r, PSI_NOSECTION);
  CParseInfoFile empty;
  size = sizeof buf;
  EXPECT_EQ(empty.Find("A", "k", PSICODE_UTF8, buf, size), PSI_EMPTY);
  EXPECT_EQ(empty.Append("A", "k", "v", PSICODE_UTF8, true), PSI_EMPTY);
}

TEST(SettingsFile, WhereAppendPutsLines) {
  CParseInfoFile f;
  ASSERT_EQ(ReadText(f, "[A]\nk =  old  \nn=\n; tail comment\n\n[B]\nx=1"), PSI_OK);
  EXPECT_EQ(f.Append("A", "new", "v", PSICODE_UTF8, true), PSI_OK);
  EXPECT_EQ(f.Append("A", "k", "fresh", PSICODE_UTF8, true), PSI_OK);
  EXPECT_EQ(f.Append("A", "n", "set", PSICODE_UTF8, true), PSI_OK);
  EXPECT_EQ(f.Append("A", "k", "no", PSICODE_UTF8, false), PSI_KEYEXISTS);
  EXPECT_EQ(f.Append("C", "c", "3", PSICODE_UTF8, true), PSI_OK);
  EXPECT_EQ(f.Append("B", "y", "2", PSICODE_UTF8, true), PSI_OK);
  // The last line lacked its LF: it gets one, so the appended key stays a line of its own.
  EXPECT_EQ(WriteText(f),
            "[A]\nk =  fresh\nn=set\n; tail comment\n\nnew=v\n[B]\nx=1\ny=2\n[C]\nc=3\n");
  EXPECT_EQ(f.Remove("A", "new", PSICODE_UTF8), PSI_OK);
  EXPECT_EQ(f.Remove("A", "new", PSICODE_UTF8), PSI_NOKEY);
  EXPECT_EQ(FindValue(f, "A", "k"), "fresh");
}

TEST(SettingsFile, ReadAndWriteFailures) {
  TempDir t;
  CParseInfoFile f;
  EXPECT_EQ(f.Read((t / "missing").c_str(), PSICODE_UTF8), PSI_NOTFOUND);
  EXPECT_EQ(f.Read(nullptr, PSICODE_UTF8), PSI_NULLARG);
  // A NUL byte in a line is no text line.
  ASSERT_TRUE(WriteFile(t / "nul", std::string("[A]\nk=a\0b\n", 10)));
  EXPECT_EQ(f.Read((t / "nul").c_str(), PSICODE_UTF8), PSI_BADLINE);
  // A lone EUC-JP lead byte does not convert.
  ASSERT_TRUE(WriteFile(t / "bad", "[A]\nk=\xA4\n"));
  EXPECT_EQ(f.Read((t / "bad").c_str(), PSICODE_EUC), PSI_CONVERT);
  EXPECT_EQ(f.FirstLine(), nullptr);
  // Only a plain file is read, never a FIFO; the process's own file may be
  // reached through a link.
  ASSERT_TRUE(WriteFile(t / "plain", "[A]\n"));
  ASSERT_EQ(symlink((t / "plain").c_str(), (t / "linked").c_str()), 0);
  ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((t / "fifo").c_str(), (t / "linkedfifo").c_str()), 0);
  EXPECT_EQ(f.Read((t / "linked").c_str(), PSICODE_UTF8), PSI_OK);
  EXPECT_EQ(f.Read((t / "fifo").c_str(), PSICODE_UTF8), PSI_REFUSED);
  EXPECT_EQ(f.Read((t / "linkedfifo").c_str(), PSICODE_UTF8), PSI_REFUSED);

  // An interrupted read goes on; a failing read or write is reported.
  {
    qiro_test::LocalFiles files;
    files.Fail(qiro_test::FileOp::kRead, 1, EINTR);
    EXPECT_EQ(f.Read((t / "plain").c_str(), PSICODE_UTF8), PSI_OK);
    files.Fail(qiro_test::FileOp::kRead, 1, EIO);
    EXPECT_EQ(f.Read((t / "plain").c_str(), PSICODE_UTF8), PSI_OPENFAILED);
    ASSERT_EQ(ReadText(f, "[A]\nk=v\n"), PSI_OK);
    files.Fail(qiro_test::FileOp::kWrite, 2, EINTR);
    EXPECT_EQ(f.Write((t / "w").c_str(), PSICODE_UTF8, true, 0600), PSI_OK);
    files.Fail(qiro_test::FileOp::kWrite, 1, ENOSPC);
    EXPECT_EQ(f.Write((t / "w").c_str(), PSICODE_UTF8, true, 0600), PSI_WRITEFAILED);
    files.Fail(qiro_test::FileOp::kFsync, 1, EIO);
    EXPECT_EQ(f.Write((t / "w").c_str(), PSICODE_UTF8, true, 0600), PSI_WRITEFAILED);
  }

  ASSERT_EQ(ReadText(f, "[A]\nk=v\n"), PSI_OK);
  ASSERT_TRUE(WriteFile(t / "exists", "keep"));
  EXPECT_EQ(f.Write((t / "exists").c_str(), PSICODE_UTF8, false, 0600), PSI_EXISTS);
  EXPECT_EQ(ReadFile(t / "exists"), "keep");
  EXPECT_EQ(f.Write((t / "no/dir/f").c_str(), PSICODE_UTF8, true, 0600), PSI_NOTFOUND);
  EXPECT_EQ(f.Write((t / "m").c_str(), PSICODE_UTF8, true, 01000), PSI_BADMODE);
  // Overwriting shortens a longer file.
  ASSERT_TRUE(WriteFile(t / "long", std::string(100, 'x')));
  ASSERT_EQ(f.Write((t / "long").c_str(), PSICODE_UTF8, true, 0600), PSI_OK);
  EXPECT_EQ(ReadFile(t / "long"), "[A]\nk=v\n");
  EXPECT_FALSE(HasStagingLeft(t.path()));
}

// A file is written new and renamed in place of whatever path names: a link,
// a FIFO or a second name is replaced, never written through, waited on or
// given away; the file is made in path's own directory and gets its owner and
// mode before it is renamed.
TEST(SettingsFile, WriteReplacesWhatThePathNames) {
  CParseInfoFile f;
  ASSERT_EQ(ReadText(f, "[A]\nk=v\n"), PSI_OK);
  TempDir t;
  ASSERT_TRUE(WriteFile(t / "kept", "keep"));
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;  // what the path names before
  } cases[] = {
      {"nothing", [](const std::string&) { return true; }},
      {"a link", [&](const std::string& p) { return symlink((t / "kept").c_str(), p.c_str()) == 0; }},
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
      {"a second name", [&](const std::string& p) { return link((t / "kept").c_str(), p.c_str()) == 0; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = t / ("out" + std::to_string(++n));
    ASSERT_TRUE(c.make(path)) << c.name;
    EXPECT_EQ(InChild([&] {
                alarm(10);
                return f.Write(path.c_str(), PSICODE_UTF8, true, 0640, getuid(), getgid()) == PSI_OK ? 0 : 2;
              }),
              0)
        << c.name;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << c.name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << c.name;
    EXPECT_EQ(ReadFile(path), "[A]\nk=v\n") << c.name;
    EXPECT_EQ(ReadFile(t / "kept"), "keep") << c.name;
  }
  EXPECT_FALSE(HasStagingLeft(t.path()));
  // Root gives the new file to the user; a root-only file renamed to the path
  // keeps its owner and its content.
  if (geteuid() == 0) {
    ASSERT_TRUE(WriteFile(t / "roots", "root's", 0600));
    const int held = open((t / "roots").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(rename((t / "roots").c_str(), (t / "out1").c_str()), 0);
    EXPECT_EQ(f.Write((t / "out1").c_str(), PSICODE_UTF8, true, 0600, 4321, 4321), PSI_OK);
    struct stat st, root;
    ASSERT_EQ(stat((t / "out1").c_str(), &st), 0);
    ASSERT_EQ(fstat(held, &root), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
    EXPECT_EQ(root.st_uid, 0u);
    EXPECT_EQ(root.st_size, 6);
    EXPECT_NE(st.st_ino, root.st_ino);
    close(held);
  }
}

// Each file call of the writer failing: reported, nothing left of the new
// file, the old one at the path whole.
TEST(SettingsFile, WriteFailuresKeepTheOldFile) {
  CParseInfoFile f;
  ASSERT_EQ(ReadText(f, "[A]\nk=v\n"), PSI_OK);
  TempDir t;
  const std::string path = t / "aen";
  ASSERT_TRUE(WriteFile(path, "old"));
  struct Case {
    qiro_test::FileOp op;
    int nth;
    PSIERR result;
  } cases[] = {
      {qiro_test::FileOp::kOpen, 1, PSI_OPENFAILED},     {qiro_test::FileOp::kOpenat, 1, PSI_OPENFAILED},
      {qiro_test::FileOp::kWrite, 1, PSI_WRITEFAILED},   {qiro_test::FileOp::kFchown, 1, PSI_OPENFAILED},
      {qiro_test::FileOp::kFchmod, 1, PSI_OPENFAILED},   {qiro_test::FileOp::kFsync, 1, PSI_WRITEFAILED},
      {qiro_test::FileOp::kClose, 1, PSI_WRITEFAILED},   {qiro_test::FileOp::kRename, 1, PSI_OPENFAILED},
  };
  for (const Case& c : cases) {
    {
      qiro_test::LocalFiles files;
      files.Fail(c.op, c.nth, EIO);
      EXPECT_EQ(f.Write(path.c_str(), PSICODE_UTF8, true, 0600, getuid(), getgid()), c.result)
          << qiro_test::FileOpName(c.op);
    }
    EXPECT_EQ(ReadFile(path), "old") << qiro_test::FileOpName(c.op);
    EXPECT_FALSE(HasStagingLeft(t.path())) << qiro_test::FileOpName(c.op);
  }
  // A name of the writer's pattern already taken (made by the path's user,
  // who may write in its directory) is no failure: another is taken.
  {
    qiro_test::LocalFiles files;
    files.Fail(qiro_test::FileOp::kOpenat, 1, EEXIST);
    EXPECT_EQ(f.Write(path.c_str(), PSICODE_UTF8, true, 0600, -1, -1), PSI_OK);
    EXPECT_EQ(files.Calls(qiro_test::FileOp::kOpenat), 2);
  }
  EXPECT_EQ(ReadFile(path), "[A]\nk=v\n");
  EXPECT_FALSE(HasStagingLeft(t.path()));
}

TEST(SettingsFile, ErrorMapping) {
  struct Row {
    PSIERR psi;
    int cv, err;  // err 0: errno not checked
  } rows[] = {{0, 0, 0},   {1, 4, 0},  {2, 3, 0},  {3, 200, 0}, {4, 3, 0},   {5, 200, 0},
              {6, 200, 0}, {7, 5, ENOENT}, {8, 5, EACCES}, {9, 5, EEXIST}, {10, 5, 0},
              {11, 5, 0},  {12, 6, 0}, {13, 5, 0}, {14, 2, 0}, {15, 3, 0},  {16, 2, 0}, {17, 5, EPERM},
              {18, 2, 0}};
  for (const Row& r : rows) {
    errno = 0;
    EXPECT_EQ(CParseInfoFile::PSIERR2CVERR(r.psi), r.cv) << r.psi;
    if (r.err) {
      EXPECT_EQ(errno, r.err) << r.psi;
    }
  }
}

TEST(SettingsFile, GetKeyValueGrowsAndReportsAbsence) {
  CParseInfoFile f;
  std::string longValue(300, 'v');
  ASSERT_EQ(ReadText(f, Euc("[入力]\n長い=" + longValue + "\n空=\n"), PSICODE_EUC), PSI_OK);
  _EXMEM_::CExpandMem buf;
  QIROVA_CVERR::CCvError err;
  int size = 16;
  ASSERT_TRUE(f.GetKeyValue(Euc("入力").c_str(), Euc("長い").c_str(), size, buf, err));
  EXPECT_EQ(std::string(buf.buf()), longValue);
  EXPECT_EQ(size, 301);
  size = 16;
  ASSERT_TRUE(f.GetKeyValue(Euc("入力").c_str(), Euc("空").c_str(), size, buf, err));
  EXPECT_EQ(size, 0);
  size = 16;
  ASSERT_TRUE(f.GetKeyValue(Euc("入力").c_str(), "none", size, buf, err));
  EXPECT_EQ(size, -1);
  EXPECT_STREQ(buf.buf(), "");
  ASSERT_TRUE(f.GetKeyValue("nosection", "k", size, buf, err));
  EXPECT_EQ(size, -1);
  // A name that does not convert: error 6 with the key as info string.
  EXPECT_FALSE(f.GetKeyValue("\xA4", "k", size, buf, err));
  EXPECT_EQ(err.GetErrorNo(), 6);
  EXPECT_STREQ(err.GetInfoString(), "k");
}

}  // namespace
