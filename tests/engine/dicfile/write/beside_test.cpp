// What lies beside a dictionary's name: the journal an earlier release kept
// there, followed to its file across device numbers and never put into a
// later file; the temporary files a new file is written under, a dead
// writer's going and none of them in the way; and the longest name, whose
// side files take names longer than a caller may give. Tests cite the points
// of the edit journal's contract (editjournal.h) they check.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include "crashtest.h"

using namespace qiro;

namespace qiro_test {
namespace {

// The journal an earlier release left beside a file a crash tore is put back
// into its file whatever device number the file system gives the file after
// the crash (mounted again from another device) or the journal recorded, and
// still never into another file: one of another file number, or a later file
// given the same number (told by its birth time); such a journal holds nothing
// and goes. A reader and a writer open each.
// Contract 4.
TEST_F(CrashTest, AnEarlierJournalFollowsItsFileToAnotherDeviceNumber) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  const std::string journal = Path("u.dic-journal");
  // Ended before its last write, the record's cut: the edit is in the file,
  // the record whole; an earlier release kept it beside the file.
  const int truncates = Count(Appends(splitter))[1].second;
  Restore(base);
  ASSERT_EQ(kCrashed, RunChild(Appends(splitter), FileOp::kFtruncate, truncates, false));
  ASSERT_TRUE(MoveRecordBeside(Path(name_)));
  const std::string edited = File();
  const std::string whole = ReadFile(journal);
  ASSERT_FALSE(IsBaseOrTorn(edited, base));
  struct statx sx {};
  ASSERT_EQ(0, ::statx(AT_FDCWD, Path("u.dic").c_str(), 0, STATX_BTIME, &sx));
  const bool born = (sx.stx_mask & STATX_BTIME) != 0;
  const struct {
    const char* name;
    unsigned shift;  // added to every device number the status calls report
    size_t field;    // the journal's header word changed by one (0: none)
    bool putBack;
  } rows[] = {
      {"the file's own device number", 0, 0, true},
      {"the file on another device number", 1, 0, true},
      {"another device number recorded", 0, 28, true},
      {"another file number, on another device number", 1, 36, false},
      {"another file number", 0, 36, false},
      {"a later file of the same number, on another device number", 1, 48, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.field == 48 && !born) {
      std::cout << "not checked here (the file system keeps no birth times): " << r.name << "\n";
      continue;
    }
    const std::string left = r.field ? JournalWith(whole, r.field, 1) : whole;
    for (const uint32_t access : {kAccessRead, kAccessReadWrite}) {
      SCOPED_TRACE(access == kAccessRead ? "reader" : "writer");
      ASSERT_TRUE(WriteFile(Path("u.dic"), edited));
      ASSERT_TRUE(WriteFile(journal, left));
      {
        ShiftedDevice remounted(r.shift);
        auto d = Obj("u.dic", access);
        EXPECT_EQ(1, d->DicOpen()) << dGetLastError();
      }
      EXPECT_TRUE((r.putBack ? base : edited) == File()) << (r.putBack ? "not put back" : "put back into another file");
      EXPECT_NE(0, ::access(journal.c_str(), F_OK)) << "left behind";
    }
  }
  ASSERT_TRUE(WriteFile(Path("u.dic"), edited));
  ASSERT_TRUE(WriteFile(journal, whole));
  ShiftedDevice remounted(7);
  ExpectWhole(words);
  EXPECT_TRUE(base == File());
  ExpectWritable();
}

// A new file a dead writer left beside the name (this release's, with a
// random part, or an earlier one's plain "-new") goes when the name is next
// made or opened for writing, but not while a writer still holds it; and
// neither kind stands in the way of the new file.
// Contract 3 (the name settled first).
TEST_F(CrashTest, ADeadWritersNewFileGoes) {
  ASSERT_EQ(1, MakeNew("u.dic"));
  for (const char* suffix : {"-newAb3XyZ", "-new"}) {
    SCOPED_TRACE(suffix);
    const std::string side = Path(std::string("u.dic") + suffix);
    auto left = [&] { return ::access(side.c_str(), F_OK) == 0; };
    for (const bool held : {false, true}) {
      SCOPED_TRACE(held ? "held" : "left");
      for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "made" : "opened for writing");
        ASSERT_TRUE(WriteFile(side, std::string(1000, 'x')));
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        const pid_t holder = held ? fork() : -1;
        if (holder == 0) {
          // Another process holds it, as a writer that makes it does.
          const int fd = ::open(side.c_str(), O_RDWR);
          struct flock lk{};
          lk.l_type = F_WRLCK;
          lk.l_whence = SEEK_SET;
          const char c = fd >= 0 && fcntl(fd, F_SETLK, &lk) == 0 ? 'y' : 'n';
          (void)!write(ready[1], &c, 1);
          sleep(30);
          _exit(0);
        }
        char c = 'y';
        if (held) {
          ASSERT_EQ(1, read(ready[0], &c, 1));
        }
        ASSERT_EQ('y', c);
        ::close(ready[0]);
        ::close(ready[1]);
        int made = 0;
        if (create) {
          auto d = Obj("u.dic", kAccessWrite);
          made = d->Create() && d->WriteNewFile(U("again"), nullptr, nullptr) && d->Close();
        } else {
          made = Obj("u.dic")->DicOpen();
        }
        if (held) {
          kill(holder, SIGKILL);
          waitpid(holder, nullptr, 0);
        }
        EXPECT_EQ(1, made);
        EXPECT_EQ(held, left());
        EXPECT_EQ(std::string(1000, 'x'), held ? ReadFile(side) : std::string(1000, 'x'));
        ::unlink(side.c_str());
      }
    }
  }
}

// A new file at a name that has none, beside an earlier release's journal of
// a file gone and a dead writer's temporary file: every file call of the
// create fails in turn. The create then fails, errno saying why, or makes the
// file; a new file never has that journal beside it (a later file given the
// old one's number would get it put back), and nothing else is touched.
// Contract 4 (an earlier release's journal).
TEST_F(CrashTest, EveryFailedCallOfSettlingAFreeName) {
  ASSERT_EQ(1, MakeNew("u.dic"));
  CUndoRecord rec(100);
  rec.Add(0, reinterpret_cast<const uint8_t*>("old"), 3);
  const std::string journal = OldJournalFor(Path(name_), rec);
  ::unlink(Path(name_).c_str());
  const std::string temp = Path("u.dic-newDeAd12");
  auto lay = [&] {
    ::unlink(Path(name_).c_str());
    ASSERT_TRUE(WriteFile(Path(name_ + "-journal"), journal, 0600));
    ASSERT_TRUE(WriteFile(temp, "dead", 0600));
    ASSERT_TRUE(WriteFile(Path("other"), "other", 0600));
  };
  auto make = [&] {
    auto d = Obj(name_, kAccessWrite);
    return d->Create() && d->WriteNewFile(U("fresh"), nullptr, nullptr) && d->Close();
  };
  lay();
  const std::vector<CrashPoint> calls = EachCall([&] { ASSERT_TRUE(make()); });
  EXPECT_NE(0, ::access(Path(name_ + "-journal").c_str(), F_OK));
  EXPECT_NE(0, ::access(temp.c_str(), F_OK));
  for (const CrashPoint& c : calls) {
    SCOPED_TRACE(c.Name());
    lay();
    files_.Fail(c.op, c.nth, EIO);
    errno = 0;
    const bool made = make();
    const int why = errno;
    files_.Clear();
    const bool there = ::access(Path(name_).c_str(), F_OK) == 0;
    if (made) {
      EXPECT_TRUE(there);
      EXPECT_NE(0, ::access(Path(name_ + "-journal").c_str(), F_OK)) << "a new file beside an earlier journal";
    } else {
      // (A name whose status cannot be had is one the file layer does not admit: EACCES.)
      EXPECT_TRUE(why == EIO || (c.op == FileOp::kLstat && why == EACCES)) << why;
      EXPECT_FALSE(there && ::access(Path(name_ + "-journal").c_str(), F_OK) == 0);
    }
    EXPECT_EQ("other", ReadFile(Path("other")));
  }
}

// The longest name a host gives: the temporary new file goes beside it under
// a name longer than a caller may give, and a record at the end of its file
// puts it back.
// Contracts 2 and 4.
TEST_F(CrashTest, LongestNameKeepsItsSideFiles) {
  std::string dir;
  while (Path(dir).size() + 61 + 40 <= 263) dir += std::string(60, 'd') + "/";
  name_ = dir + std::string(263 - Path(dir).size() - 4, 'n') + ".dic";
  ASSERT_EQ(263u, Path(name_).size());
  ASSERT_TRUE(MakeDirs(Path(dir)));
  auto sides = [&] {
    int n = 0;
    const std::string base = name_.substr(name_.rfind('/') + 1);
    for (const auto& e : std::filesystem::directory_iterator(Path(dir)))
      n += e.path().filename().string().rfind(base + "-new", 0) == 0 ? 1 : 0;
    return n;
  };
  auto exists = [&] { return ::access(Path(name_).c_str(), F_OK) == 0; };

  // A new file is written under its temporary name and then put in place.
  {
    auto d = Obj(name_, kAccessWrite);
    ASSERT_EQ(1, d->Create());
    EXPECT_EQ(1, sides());
    EXPECT_FALSE(exists());
    ASSERT_EQ(1, d->WriteNewFile(U("long"), nullptr, nullptr));
    ASSERT_EQ(1, d->Close());
    EXPECT_EQ(0, sides());
    ASSERT_TRUE(exists());
  }
  // One a dead writer left goes when the name is next opened for writing.
  ASSERT_TRUE(WriteFile(Path(name_) + "-newDeAd12", "dead"));
  ASSERT_EQ(1, sides());
  ASSERT_EQ(1, Obj(name_)->DicOpen());
  EXPECT_EQ(0, sides());

  // An append that dies within its last write leaves the record at the end
  // of the file; the next open puts the file back, and the append then works.
  const std::string base = File();
  const Word word{"\xB1\xB3", u"\x68EE", 1, 1};
  auto append = [&](CDicFileUser& d) {
    Word t(word);
    EXPECT_EQ(1, d.AppendWord(t.get(), mode_, nullptr, 0));
  };
  const int writes = Count(append)[0].second;
  ASSERT_GE(writes, 2);
  Restore(base);
  ASSERT_EQ(kCrashed, RunChild(append, FileOp::kWrite, writes, true));
  ASSERT_TRUE(RecordHolds());
  ASSERT_FALSE(base == File());
  ExpectWhole({});
  EXPECT_TRUE(base == File());
  EXPECT_FALSE(RecordHolds());
  ExpectWritable();
  auto d = Obj(name_, kAccessRead);
  ASSERT_EQ(1, d->DicOpen());
  EXPECT_EQ(0, Has(*d, word));
}

}  // namespace
}  // namespace qiro_test
