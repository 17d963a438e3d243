// Growable buffer, errors and messages, path and file helpers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "alicestree.h"
#include "cvcmn.h"
#include "cverr.h"
#include "cvstop.h"
#include "cvtenv.h"
#include "cvtmsg.h"
#include "localfiles.h"
#include "tempdir.h"

using namespace QIROVA_CVCMN;
using QIROVA_CVERR::CCvError;
using QIROVA_CVERR::CCvErrorList;
using qiro_test::TempDir;
using qiro_test::WriteFile;
using qiro_test::ReadFile;
using qiro_test::FileOpName;

namespace {

TEST(ExpandMem, GrowsInPowersOfTwoAndKeepsOrClears) {
  _EXMEM_::CExpandMem m;
  ASSERT_TRUE(m.reqsize(1, _EXMEM_::EXM_CLEAR));
  EXPECT_EQ(m.size(), 32);
  ASSERT_TRUE(m.reqsize(33, _EXMEM_::EXM_CLEAR));
  EXPECT_EQ(m.size(), 64);
  memset(m.buf(), 'x', 64);
  ASSERT_TRUE(m.reqsize(64, _EXMEM_::EXM_CLEAR));
  EXPECT_EQ(m.size(), 64);
  EXPECT_EQ(std::string(m.buf(), 64), std::string(64, '\0'));
  memset(m.buf(), 'y', 64);
  ASSERT_TRUE(m.reqsize(65, _EXMEM_::EXM_KEEP));
  EXPECT_EQ(m.size(), 128);
  EXPECT_EQ(std::string(m.buf(), 64), std::string(64, 'y'));
  EXPECT_EQ(std::string(m.buf() + 64, 64), std::string(64, '\0'));
  // Beyond the largest power of two an int holds: refused, buffer kept.
  EXPECT_FALSE(m.reqsize((1 << 30) + 1, _EXMEM_::EXM_KEEP));
  EXPECT_EQ(m.size(), 128);
}

TEST(CvError, FirstErrorWinsAndCleanKeepsTheUser) {
  CCvError e;
  EXPECT_TRUE(e.SetErrorNo(5));
  EXPECT_FALSE(e.SetErrorNo(11));
  EXPECT_EQ(e.GetErrorNo(), 5);
  EXPECT_TRUE(e.SetUserName("alice"));
  EXPECT_FALSE(e.SetUserName(""));
  e.SetInfoString("a");
  e.SetInfoString("b");
  EXPECT_STREQ(e.GetInfoString(), "b");
  e.Clean();
  EXPECT_EQ(e.GetErrorNo(), 0);
  EXPECT_EQ(e.GetInfoString(), nullptr);
  EXPECT_STREQ(e.GetUserName(), "alice");
  EXPECT_TRUE(e.SetErrorNo(12));
  char* arg = nullptr;
  EXPECT_STREQ(e.GetPrintArg(&arg), ERR_NOUSERDATA);
  EXPECT_STREQ(arg, "alice");
}

TEST(CvError, ContinueAndUsageColumns) {
  struct Row {
    int no;
    bool goesOn, usage, hasMessage;
  } rows[] = {{0, true, false, false},   {4, false, false, true},  {5, true, false, true},
              {7, false, true, true},    {8, false, true, true},   {12, true, false, true},
              {20, true, false, false},  {22, false, false, true}, {200, true, false, true},
              {303, true, false, true},  {306, false, false, true}, {999, false, false, false},
              {23, false, false, false}};
  for (const Row& r : rows) {
    CCvError e;
    e.SetErrorNo(r.no);
    EXPECT_EQ(e.IsContinue(), r.goesOn) << r.no;
    EXPECT_EQ(e.IsShowUsage(), r.usage) << r.no;
    char* arg;
    EXPECT_EQ(e.GetPrintArg(&arg) != nullptr, r.hasMessage) << r.no;
  }
}

TEST(CvError, PrintedMessages) {
  struct Case {
    int no;
    const char* user;
    const char* info;
    std::string expected;  // UTF-8
  } cases[] = {
      {11, nullptr, nullptr, " はこのシステムのユーザではないため設定を引き継げません。\n"},
      {12, "bob", nullptr, "bob には旧バージョン のユーザデータはありません。\n"},
      {22, "bob", nullptr, "すでに環境移行支援ツールは起動しています。\n"},
      // The free text is printed as text, never used as a format.
      {999, nullptr, "cannot open %s %d", "cannot open %s %d\n"},
      {0, "bob", nullptr, ""},
      // A file-system error names the user and the file it holds.
      {5, "bob", "/var/x/user1.dic", "ファイルシステムエラーが発生しました。\nbob: /var/x/user1.dic\n"},
      {5, nullptr, "/tmp/lock", "ファイルシステムエラーが発生しました。\n/tmp/lock\n"},
      {5, "bob", nullptr, "ファイルシステムエラーが発生しました。\n"},
  };
  for (const Case& c : cases) {
    CCvError e;
    e.SetErrorNo(c.no);
    if (c.user) e.SetUserName(c.user);
    if (c.info && c.no == 999) e.SetInfoStringWithReturn(c.info);
    if (c.info && c.no != 999) e.SetInfoString(c.info);
    testing::internal::CaptureStderr();
    EXPECT_EQ(e.PutErrorMsg(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.no;
  }
}

TEST(CvErrorList, AppendOrderAndFreeText) {
  CCvErrorList list;
  EXPECT_EQ(list.Next(nullptr), nullptr);
  EXPECT_EQ(list.AddCvError(300), 0);
  EXPECT_EQ(list.AddErrorString("no entry"), 0);
  CCvError* own = new CCvError;
  own->SetErrorNo(18);
  EXPECT_EQ(list.AddCvError(own), 0);
  EXPECT_EQ(list.AddCvError(static_cast<CCvError*>(nullptr)), 2);
  CCvError* e = list.Next(nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetErrorNo(), 300);
  e = list.Next(e);
  EXPECT_EQ(e->GetErrorNo(), 999);
  EXPECT_STREQ(e->GetInfoString(), "no entry\n");
  e = list.Next(e);
  EXPECT_EQ(e, own);
  EXPECT_EQ(list.Next(e), nullptr);
}

TEST(PathHelpers, PathCatTable) {
  struct Case {
    const char* dir;
    const char* name;
    const char* expected;  // null: refused
  } cases[] = {
      {"/a/", "b", "/a/b"},      {"/a", "b", "/a/b"},   {"/a", "/x/y", "/x/y"},
      {"/a", "~/n", "~/n"},      {"/a/", "/x", "/a//x"}, {"", "b", nullptr},
      {nullptr, "b", nullptr},   {"/a", nullptr, nullptr}, {"/a", "", "/a/"},
  };
  for (const Case& c : cases) {
    char out[64];
    bool ok = PathCat(out, sizeof out, c.dir, c.name);
    EXPECT_EQ(ok, c.expected != nullptr) << (c.dir ? c.dir : "(null)");
    if (ok && c.expected) {
      EXPECT_STREQ(out, c.expected);
      // Exactly the needed size passes; one byte less is refused and writes nothing.
      int need = static_cast<int>(strlen(c.expected)) + 1;
      char exact[64];
      EXPECT_TRUE(PathCat(exact, need, c.dir, c.name));
      memset(exact, 'z', sizeof exact);
      EXPECT_FALSE(PathCat(exact, need - 1, c.dir, c.name));
      EXPECT_EQ(exact[0], 'z');
    }
  }
}

TEST(PathHelpers, PathTypes) {
  TempDir t;
  ASSERT_TRUE(WriteFile(t / "f", "x"));
  ASSERT_EQ(symlink((t / "f").c_str(), (t / "l").c_str()), 0);
  ASSERT_EQ(mkfifo((t / "p").c_str(), 0600), 0);
  EXPECT_EQ(GetPathType(t.path().c_str()), PT_DIR);
  EXPECT_EQ(GetPathType((t / "f").c_str()), PT_FILE);
  EXPECT_EQ(GetPathType((t / "l").c_str()), PT_LINK);
  EXPECT_EQ(GetPathType((t / "p").c_str()), PT_FIFO);
  EXPECT_EQ(GetPathType((t / "missing").c_str()), PT_NOTEXIST);
  EXPECT_EQ(GetPathTargetType((t / "l").c_str()), PT_FILE);
}

TEST(PathHelpers, RemoveDirectoryNeverFollowsLinks) {
  TempDir t;
  std::string outside = t / "outside", top = t / "top";
  ASSERT_TRUE(WriteFile(outside + "/keep", "k"));
  ASSERT_TRUE(WriteFile(top + "/a/b/c", "c"));
  ASSERT_TRUE(WriteFile(top + "/f", "f"));
  ASSERT_EQ(symlink(outside.c_str(), (top + "/link").c_str()), 0);
  CCvError e;
  ASSERT_TRUE(RemoveDirectory(top.c_str(), false, e));
  EXPECT_EQ(GetPathType(top.c_str()), PT_DIR);
  EXPECT_EQ(ReadFile(outside + "/keep"), "k");
  EXPECT_EQ(rmdir(top.c_str()), 0);  // it was left empty

  // The path itself being a link to a directory: refused, the target untouched.
  ASSERT_EQ(symlink(outside.c_str(), top.c_str()), 0);
  CCvError e2;
  EXPECT_FALSE(RemoveDirectory(top.c_str(), true, e2));
  EXPECT_EQ(e2.GetErrorNo(), CVE_FILESYSTEM);
  EXPECT_STREQ(e2.GetInfoString(), top.c_str());
  EXPECT_EQ(ReadFile(outside + "/keep"), "k");

  CCvError e3;
  ASSERT_TRUE(RemoveDirectory(outside.c_str(), true, e3));
  EXPECT_EQ(GetPathType(outside.c_str()), PT_NOTEXIST);
  CCvError e4;
  EXPECT_FALSE(RemoveDirectory("", true, e4));
  EXPECT_EQ(e4.GetErrorNo(), CVE_INTERNAL);
}

// Each directory call failing: reported as a file-system error naming the
// path, never taken for success; what was not reached is left as it was.
TEST(PathHelpers, DirectoryCallsThatFail) {
  using qiro_test::FileOp;
  struct Case {
    FileOp op;
    bool removeSelf;
    const char* named;  // below the tree; "" for the tree itself
    int nth = 1;
  } cases[] = {
      {FileOp::kOpendir, false, ""},        {FileOp::kFstatat, false, "/a"},
      {FileOp::kOpenat, false, "/a"},       {FileOp::kUnlinkat, false, "/a/f"},
      {FileOp::kRmdir, true, ""},
      // Whose each directory is, judged on its descriptor.
      {FileOp::kFstat, false, ""},          {FileOp::kFstat, false, "/a", 2},
  };
  for (const Case& c : cases) {
    TempDir t;
    const std::string top = t / "top";
    ASSERT_TRUE(WriteFile(top + "/a/f", "f"));
    CCvError e;
    {
      qiro_test::LocalFiles files;
      files.Fail(c.op, c.nth, EIO);
      EXPECT_FALSE(RemoveDirectory(top.c_str(), c.removeSelf, e)) << FileOpName(c.op);
    }
    EXPECT_EQ(e.GetErrorNo(), CVE_FILESYSTEM) << FileOpName(c.op);
    EXPECT_EQ(e.GetSysErrNo(), EIO) << FileOpName(c.op);
    EXPECT_EQ(std::string(e.GetInfoString()), top + c.named) << FileOpName(c.op);
    EXPECT_EQ(GetPathType(top.c_str()), PT_DIR) << FileOpName(c.op);
  }
  // Moving a tree: its directory cannot be read, or a directory of it made.
  for (FileOp op : {FileOp::kOpendir, FileOp::kMkdir}) {
    TempDir t;
    ASSERT_TRUE(WriteFile(t / "from/sub/f", "f"));
    ASSERT_TRUE(qiro_test::MakeDirs(t / "to"));
    CCvError e;
    qiro_test::LocalFiles files;
    files.Fail(op, 1, EIO);
    EXPECT_FALSE(MoveFiles((t / "from").c_str(), (t / "to").c_str(), e)) << FileOpName(op);
    EXPECT_EQ(e.GetErrorNo(), CVE_FILESYSTEM) << FileOpName(op);
  }
}

// Emptied for a user (a target directory at the start of his migration),
// a tree loses only what he could remove himself: a directory of another
// user's or of root's in it stays with all it holds, named, and so does the
// tree itself when it is not his; never an error.
TEST(PathHelpers, RemoveDirectoryForAUser) {
  if (geteuid() != 0) GTEST_SKIP() << "other users' files need root";
  for (bool removeSelf : {false, true}) {
    TempDir t;
    ASSERT_EQ(chmod(t.path().c_str(), 0755), 0);
    const std::string target = t / "target", home = t / "home";
    cvt_test::OwnedDir(home, cvt_test::kAlice, 0700);
    cvt_test::MakeAlicesTree(target, home + "/proj");
    ASSERT_TRUE(cvt_test::MoveAsAlice(home + "/proj", target + "/proj"));
    CCvError e;
    const std::string err = cvt_test::StandardError([&] {
      EXPECT_TRUE(RemoveDirectory(target.c_str(), removeSelf, e, cvt_test::kAlice)) << removeSelf;
    });
    EXPECT_EQ(cvt_test::Names(target), cvt_test::kLeftForAlice) << removeSelf;
    EXPECT_TRUE(cvt_test::NamesKept(err, cvt_test::KeptOfAlices(target))) << err;
    // Bob's directory as the tree: his, not hers.
    const std::string bobs = target + "/proj/bobdir";
    CCvError e2;
    const std::string err2 = cvt_test::StandardError([&] {
      EXPECT_TRUE(RemoveDirectory(bobs.c_str(), removeSelf, e2, cvt_test::kAlice)) << removeSelf;
    });
    EXPECT_EQ(cvt_test::Names(bobs), "notes") << removeSelf;
    EXPECT_TRUE(cvt_test::NamesKept(err2, {bobs})) << err2;
  }
}

// What a killed run left is removed by the next: only the names of the
// tool's own (the prefix and six letters or digits) that are the running
// user's: its directories (their content goes with them) and its files not
// yet renamed, each of the kind it makes, never through a link, never a file
// with a second name.
TEST(PathHelpers, RemoveLeftovers) {
  TempDir t;
  ASSERT_TRUE(WriteFile(t / "outside/keep", "k"));
  struct Case {
    const char* name;
    // "dir", "file", "link" (to outside), "second name" (a file that is one of
    // outside's), "fifo", "another's" (a directory), "another's file"
    const char* make;
    bool removed;
  } cases[] = {
      {".cvtdicAb12Yz", "dir", true},    {".cvtdicAb12Y", "dir", false},
      {".cvtdicAb12Yz0", "dir", false},  {".cvtdicAb-2Yz", "dir", false},
      {".cvtdicxx12yz", "file", false},  {".cvtdicLink01", "link", false},
      {".cvtnewAb12Yz", "dir", false},   {".cvtdicOther1", "another's", false},
      {".cvtnewAb12Yy", "file", true},   {".cvtnewAb12Y", "file", false},
      {".cvtnewAb1-Yz", "file", false},  {".cvtnewLink02", "link", false},
      {".cvtnewHard01", "second name", false}, {".cvtnewFifo01", "fifo", false},
      {".cvtnewOther2", "another's file", false},
  };
  for (const Case& c : cases) {
    const std::string p = t / c.name;
    const std::string m = c.make;
    if (m.rfind("another's", 0) == 0 && geteuid() != 0) continue;  // only root makes another's
    if (m == "link") {
      ASSERT_EQ(symlink((t / "outside").c_str(), p.c_str()), 0);
    } else if (m == "second name") {
      ASSERT_EQ(link((t / "outside/keep").c_str(), p.c_str()), 0);
    } else if (m == "fifo") {
      ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    } else if (m == "file" || m == "another's file") {
      ASSERT_TRUE(WriteFile(p, "f"));
    } else {
      ASSERT_TRUE(WriteFile(p + "/sub/f", "f"));
    }
    if (m.rfind("another's", 0) == 0) {
      ASSERT_EQ(chown(p.c_str(), 4321, 4321), 0);
    }
  }
  RemoveLeftovers(t.path().c_str(), ".cvtdic", LEFT_DIRECTORIES);
  RemoveLeftovers(t.path().c_str(), ".cvtnew", LEFT_FILES);
  for (const Case& c : cases) {
    struct stat st;
    const bool there = lstat((t / c.name).c_str(), &st) == 0;
    if (std::string(c.make).rfind("another's", 0) == 0 && geteuid() != 0) continue;
    EXPECT_EQ(there, !c.removed) << c.name;
  }
  EXPECT_EQ(ReadFile(t / "outside/keep"), "k");
  // No such directory: nothing to do.
  RemoveLeftovers((t / "none").c_str(), ".cvtdic", LEFT_DIRECTORIES);
  RemoveLeftovers((t / "none").c_str(), ".cvtnew", LEFT_FILES);
}

TEST(PathHelpers, CopyFile) {
  mode_t umask_ = umask(0);
  umask(umask_);
  TempDir t;
  std::string big(10000, 'q');
  ASSERT_TRUE(WriteFile(t / "src", big));
  ASSERT_TRUE(WriteFile(t / "dst", "old", 0600));
  EXPECT_EQ(CopyFile((t / "src").c_str(), (t / "dst").c_str(), false), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(t / "dst"), "old");
  EXPECT_EQ(CopyFile((t / "src").c_str(), (t / "dst").c_str(), true), 0);
  EXPECT_EQ(ReadFile(t / "dst"), big);
  EXPECT_EQ(CopyFile((t / "src").c_str(), (t / "new").c_str(), false), 0);
  struct stat st;
  ASSERT_EQ(stat((t / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u & ~umask_);
  EXPECT_EQ(CopyFile((t / "missing").c_str(), (t / "x").c_str(), true), -1);
  EXPECT_EQ(GetPathType((t / "x").c_str()), PT_NOTEXIST);
}

// The copy loop goes on over interrupted calls and tells a failing read from a
// failing write (a write that writes nothing is a full disk).
TEST(PathHelpers, CopyDataOverInterruptedAndFailingCalls) {
  using qiro_test::FileOp;
  struct Case {
    const char* what;
    FileOp op;
    int nth;
    int err;
    COPYRESULT result;
  };
  const Case cases[] = {
      {"first read interrupted", FileOp::kRead, 1, EINTR, COPY_OK},
      {"second write interrupted", FileOp::kWrite, 2, EINTR, COPY_OK},
      {"second read fails", FileOp::kRead, 2, EIO, COPY_READFAILED},
      {"first write fails", FileOp::kWrite, 1, ENOSPC, COPY_WRITEFAILED},
  };
  TempDir t;
  std::string data(10000, 'q');
  data[9999] = 'z';
  ASSERT_TRUE(WriteFile(t / "src", data));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int in = open((t / "src").c_str(), O_RDONLY);
    const int out = open((t / "dst").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    COPYRESULT r;
    int err;
    {
      qiro_test::LocalFiles files;
      files.Fail(c.op, c.nth, c.err);
      r = CopyData(in, out);
      err = errno;
    }
    close(in);
    close(out);
    EXPECT_EQ(r, c.result);
    if (r == COPY_OK) {
      EXPECT_EQ(ReadFile(t / "dst"), data);
    } else {
      EXPECT_EQ(err, c.err);
    }
  }
}

TEST(Texts, FullWidthNumbers) {
  char out[16];
  ASSERT_TRUE(GetZenNumStr(10, out, 5));
  EXPECT_EQ(std::string(out), "\xA3\xB1\xA3\xB0");
  EXPECT_FALSE(GetZenNumStr(10, out, 4));
  ASSERT_TRUE(GetZenNumStr(0, out, 3));
  EXPECT_EQ(std::string(out), "\xA3\xB0");
  ASSERT_TRUE(GetZenNumStr(-3, out, 1));
  EXPECT_EQ(std::string(out), "");
}

TEST(Texts, LiteralBytes) {
  EXPECT_EQ(std::string(SK_45).substr(std::string(SK_45).size() - 5), "~:\xA1\xC1)");
  EXPECT_EQ(std::string(SK_46).substr(std::string(SK_46).size() - 5), "`:\xA1\xC6)");
  EXPECT_EQ(std::string(SK_47).substr(std::string(SK_47).size() - 5), "*:\xA2\xA8)");
  EXPECT_EQ(std::string(SP_HANKAKUCHAR), "~\x8E\xA1\x8E\xA2\x8E\xA3\x8E\xA4\x8E\xA5");
  EXPECT_EQ(std::string(LOCALE_CHECK), "\xA4\xA2\xA4\xA4\xA4\xA6\xA4\xA8\xA4\xAA");
  EXPECT_EQ(std::string(USERDIC_TITLE).substr(0, 8), "QIRO17\x8E\xD5");
  EXPECT_EQ(std::string(ERR_NOUSERDATA), cvt_test::Euc("%s には旧バージョン のユーザデータはありません。\n"));
}

TEST(Texts, PrintInTheLocale) {
  TempDir t;
  FILE* f = fopen((t / "out").c_str(), "w+");
  ASSERT_NE(f, nullptr);
  EXPECT_GT(fPrintfL(f, TASK_2, "bob"), 0);
  // Not EUC-JP (a lone lead byte): nothing is printed.
  EXPECT_EQ(fPrintfL(f, "%s", "\xA4"), 0);
  fclose(f);
  EXPECT_EQ(ReadFile(t / "out"), "bob の辞書を引き継ぎました。\n");
  EXPECT_TRUE(CheckLocale());
}

}  // namespace
