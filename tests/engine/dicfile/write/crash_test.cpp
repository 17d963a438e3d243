// A process that dies in the middle of an edit: a forked child runs the edit
// and ends itself at each write in turn, once before it and once after half of
// its bytes, and at each length change, flush and removal; the parent then
// opens the file with a fresh object. Every word that was there before is
// found and listed, the edit is wholly there or wholly absent, and the next
// registration works. Journals that are torn, of another file, or met by a
// read-only open are handled without serving a half-written file. Tests cite
// the points of the edit journal's contract (editjournal.h) they check.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>

#include "crashtest.h"
#include "manager/dicmng.h"

using namespace qiro;

namespace qiro_test {
namespace {

// Contracts 2 and 4.
TEST_F(CrashTest, EveryCrashPointOfEachEdit) {
  Word splitter;
  std::vector<Word> words = Populate(&splitter);
  ASSERT_FALSE(words.empty());
  const std::string base = File();
  for (const Edit& e : WordEdits(words, splitter)) {
    SCOPED_TRACE(e.name);
    EveryCrashPoint(base, e.kept, [&](CDicFileUser& d) { EXPECT_EQ(1, e.run(d)); },
                    [&](CDicFileUser& d, bool* there) { *there = e.done(d); });
  }
  {
    SCOPED_TRACE("close that writes the user areas");
    const UserAreas areas;
    EveryCrashPoint(base, words, [&](CDicFileUser& d) {
      areas.Change(d);
      EXPECT_EQ(1, d.DicClose());
    }, [&](CDicFileUser& d, bool* there) { *there = areas.In(d); });
  }
}

// A split that also grows the block index: the tables in front of the blocks
// need more room, so the first block moves.
// Contracts 2 and 4.
TEST_F(CrashTest, EveryCrashPointOfASplitThatGrowsTheBlockIndex) {
  auto d = OpenNew("u.dic");
  std::vector<Word> words;
  Word grower;
  bool found = false;
  for (const std::string& r : Readings(6000, kKana, 12, 29)) {
    Word word{r, HyokiOf(r), 1, 1};
    while (word.hyoki.size() < 30) word.hyoki += char16_t(0x5000 + word.hyoki.size());
    Word t(word);
    const uint32_t start = d->GetDicHeader().m_table[TBL_BLOCKAREA].dwOffset;
    const std::string before = File();
    ASSERT_EQ(1, d->AppendWord(t.get(), mode_, nullptr, 0));
    if (d->GetDicHeader().m_table[TBL_BLOCKAREA].dwOffset != start) {
      ASSERT_EQ(1, d->DicClose());
      Restore(before);
      grower = word;
      found = true;
      break;
    }
    words.push_back(word);
  }
  ASSERT_TRUE(found) << "no append grew the block index";
  d.reset();
  const std::string base = File();
  EveryCrashPoint(base, words, [&](CDicFileUser& e) {
    Word t(grower);
    EXPECT_EQ(1, e.AppendWord(t.get(), mode_, nullptr, 0));
  }, [&](CDicFileUser& e, bool* there) { *there = Has(e, grower) == 1; });
}

// A new file, written over an old one or made by the exclusive create where
// the name is free: the name holds what it held or the whole new file, never
// a part, and the exclusive create then refuses or makes the file as usual.
// Contract 3 (the name settled first).
TEST_F(CrashTest, EveryCrashPointOfANewFile) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  const std::string path = Path("u.dic");
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive create" : "over an old file");
    auto make = [&]() {
      auto d = Obj("u.dic", kAccessWrite);
      EXPECT_EQ(1, exclusive ? d->CreateNew() : d->Create());
      EXPECT_EQ(1, d->WriteNewFile(U("fresh"), nullptr, nullptr));
      EXPECT_EQ(1, d->Close());
    };
    auto before = [&]() {
      if (exclusive) {
        ::unlink(path.c_str());
      } else {
        Restore(base);
      }
    };
    before();
    const int w0 = files_.Calls(FileOp::kWrite);
    make();
    const int writes = files_.Calls(FileOp::kWrite) - w0;
    ASSERT_GE(writes, 5);
    const std::string fresh = File();
    const std::vector<CrashPoint> points =
        CrashPoints({{FileOp::kWrite, writes}, {FileOp::kFsync, 1}, {FileOp::kRename, 1}});
    int kept = 0;
    for (const CrashPoint& at : points) {
      SCOPED_TRACE(at.Name());
      before();
      const pid_t pid = fork();
      if (pid == 0) {
        files_.Crash(at, kCrashed);
        make();
        _exit(kFinished);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kCrashed);
      if (exclusive) {
        const bool there = ::access(path.c_str(), F_OK) == 0;
        ASSERT_TRUE(!there || File() == fresh);
        kept += there ? 0 : 1;
        // A leftover temporary file does not hold the name; a whole new file does.
        auto d = Obj("u.dic", kAccessWrite);
        dSetLastError(DERR_NOTFOUND);
        EXPECT_EQ(there ? 0 : 1, d->CreateNew());
        if (there) {
          EXPECT_EQ(uint32_t(DERR_EXISTS), dGetLastError());
        } else {
          EXPECT_EQ(1, d->WriteNewFile(U("fresh"), nullptr, nullptr));
        }
        d->Close();
        EXPECT_TRUE(fresh == File());
      } else {
        const std::string now = File();
        ASSERT_TRUE(now == base || now == fresh);
        if (now == base) {
          ++kept;
          ExpectWhole(words);
        }
      }
      ExpectWritable();
    }
    EXPECT_EQ(int(points.size()), kept) << "the name keeps what it held until the new file is whole";
  }
}

// A new file that was answered as made is there after a power cut: over an
// old file, by the exclusive create where the name is free, and over a file
// two sessions edited (whose journal's name was flushed). Power cuts are
// modelled for names only: what the directory names lasts once it is flushed.
TEST_F(CrashTest, ANewFileLastsAPowerCut) {
  ASSERT_EQ(1, MakeNew("u.dic", "old"));
  const std::string old = File();
  const std::string path = Path(name_);
  auto make = [&](bool exclusive) {
    auto d = Obj(name_, kAccessWrite);
    ASSERT_EQ(1, exclusive ? d->CreateNew() : d->Create());
    ASSERT_EQ(1, d->WriteNewFile(U("fresh"), nullptr, nullptr));
    ASSERT_EQ(1, d->Close());
  };
  const struct {
    const char* name;
    bool exclusive;
    int sessions;
  } scenarios[] = {{"new file over old", false, 0}, {"exclusive create", true, 0}, {"two sessions then create", false, 2}};
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    ::unlink(Path(name_ + "-journal").c_str());
    if (s.exclusive) {
      ::unlink(path.c_str());
    } else {
      ASSERT_TRUE(WriteFile(path, old));
    }
    files_.WatchNames(dir_.path());
    for (int i = 0; i < s.sessions; ++i) {
      auto d = Obj(name_);
      ASSERT_EQ(1, d->DicOpen());
      Word t{std::string(1 + i, '\xB1'), u"\x68EE", 1, 1};
      ASSERT_EQ(1, d->AppendWord(t.get(), mode_, nullptr, 0));
      ASSERT_EQ(1, d->DicClose());
    }
    make(s.exclusive);
    const std::string fresh = File();
    ASSERT_FALSE(fresh == old);
    files_.CutPower();
    EXPECT_TRUE(fresh == File()) << "the create rolled back";
    auto d = Obj(name_, kAccessRead);
    EXPECT_EQ(1, d->DicOpen());
  }
}

// A journal left by an edit that died is never put back into a later file of
// the name, which the file system may give the old file's number: at every
// crash point of the edit, a new file then takes the name (made over it twice,
// copied over it twice, or made anew after the old one was removed), and the
// next open serves the new file as it was put there.
// Contract 3.
TEST_F(CrashTest, ALeftJournalNeverReachesALaterFile) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  auto edit = [&](CDicFileUser& d) {
    Word t(splitter);
    EXPECT_EQ(1, d.AppendWord(t.get(), mode_, nullptr, 0));
  };
  ASSERT_EQ(1, MakeNew("src.dic", "copied"));
  CDicManager manager(mng_.get(), 0);
  auto make = [&] {
    auto d = Obj("u.dic", kAccessWrite);
    EXPECT_EQ(1, d->Create());
    EXPECT_EQ(1, d->WriteNewFile(U("fresh"), nullptr, nullptr));
    EXPECT_EQ(1, d->Close());
  };
  const struct {
    const char* name;
    std::function<void()> replace;
  } sequences[] = {
      {"made over it twice", [&] { make(), make(); }},
      {"copied over it twice",
       [&] {
         for (int i = 0; i < 2; ++i) EXPECT_EQ(1, manager.CopyDicFile(Path("src.dic").c_str(), Path("u.dic").c_str()));
       }},
      {"removed and made anew", [&] { ::unlink(Path("u.dic").c_str()), make(); }},
  };
  Restore(base);
  const auto calls = Count(edit);
  for (const auto& seq : sequences) {
    SCOPED_TRACE(seq.name);
    for (const CrashPoint& at : CrashPoints(calls)) {
      SCOPED_TRACE(at.Name());
      Restore(base);
      ASSERT_EQ(kCrashed, RunChild(edit, at.op, at.nth, at.torn));
      seq.replace();
      const std::string put = File();
      ASSERT_FALSE(put == base);
      {
        auto d = Obj("u.dic");
        ASSERT_EQ(1, d->DicOpen());
        EXPECT_EQ(1, d->IsLoaded());
        EXPECT_EQ(1, d->DicClose());
      }
      EXPECT_TRUE(put == File());
      ExpectWhole({});
      EXPECT_FALSE(JournalHolds());
    }
  }
}

// A journal left by a dead writer is put back into its file whatever device
// number the file system gives the file after the crash (mounted again from
// another device) or the journal recorded, and still never into another file:
// one of another file number, or a later file given the same number (told by
// its birth time). A reader and a writer open each.
// Contract 3.
TEST_F(CrashTest, AJournalFollowsItsFileToAnotherDeviceNumber) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  const std::string journal = Path("u.dic-journal");
  // Ended before its last write, the journal's voiding: the edit is in the
  // file, the journal whole.
  const int writes = Count(Appends(splitter))[0].second;
  Restore(base);
  ASSERT_EQ(kCrashed, RunChild(Appends(splitter), FileOp::kWrite, writes, false));
  const std::string edited = File();
  const std::string whole = ReadFile(journal);
  ASSERT_FALSE(base == edited);
  ASSERT_TRUE(JournalHolds());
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
      if (r.putBack) {
        EXPECT_TRUE(base == File()) << "not put back";
        EXPECT_FALSE(JournalHolds());
      } else {
        EXPECT_TRUE(edited == File()) << "put back into another file";
        EXPECT_TRUE(left == ReadFile(journal));
      }
    }
  }
  ASSERT_TRUE(WriteFile(Path("u.dic"), edited));
  ASSERT_TRUE(WriteFile(journal, whole));
  ShiftedDevice remounted(7);
  ExpectWhole(words);
  EXPECT_TRUE(base == File());
  ExpectWritable();
}

// A new file a dead writer left beside the name goes when the name is next
// made or opened for writing, but not while a writer still holds it.
// Contract 3 (the name settled first).
TEST_F(CrashTest, ADeadWritersNewFileGoes) {
  ASSERT_EQ(1, MakeNew("u.dic"));
  const std::string side = Path("u.dic-new");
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
        // A new file another writer is making holds the name up.
        auto d = Obj("u.dic", kAccessWrite);
        made = d->Create() && d->WriteNewFile(U("again"), nullptr, nullptr) && d->Close();
      } else {
        made = Obj("u.dic")->DicOpen();
      }
      if (held) {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
      }
      EXPECT_EQ(!(held && create), made == 1);
      EXPECT_EQ(held, left());
      ::unlink(side.c_str());
    }
  }
}

// The journal file stays between edits: every crash point of an edit holds
// whatever the journal file held before it, void (with an earlier, larger
// edit's bytes past its header), whole but of an edit that never touched the
// file, or with a torn header.
// Contracts 2, 3 and 4.
TEST_F(CrashTest, EveryCrashPointOverEachJournalState) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  const Edit e = WordEdits(words, splitter)[1];  // a plain append
  auto split = [&](CDicFileUser& d) {
    Word t(splitter);
    EXPECT_EQ(1, d.AppendWord(t.get(), mode_, nullptr, 0));
  };
  // A split leaves a void journal larger than the edit's own.
  Restore(base);
  {
    auto d = Obj(name_);
    ASSERT_EQ(1, d->DicOpen());
    split(*d);
  }
  const std::string voided = ReadFile(Path(name_ + "-journal"));
  ASSERT_FALSE(JournalHolds());
  ASSERT_GT(voided.size(), 100u);
  // Ended before its second write: whole, and the file untouched.
  Restore(base);
  ASSERT_EQ(kCrashed, RunChild(split, FileOp::kWrite, 2, false));
  ASSERT_TRUE(base == File());
  const std::string whole = ReadFile(Path(name_ + "-journal"));
  ASSERT_TRUE(JournalHolds());
  std::string tornHeader = whole;
  for (size_t i = 4; i < 30; ++i) tornHeader[i] = 0;
  const std::pair<const char*, std::string> states[] = {
      {"void", voided}, {"whole", whole}, {"torn header", tornHeader}};
  for (const auto& [what, bytes] : states) {
    SCOPED_TRACE(what);
    left_ = bytes;
    EveryCrashPoint(base, e.kept, [&](CDicFileUser& d) { EXPECT_EQ(1, e.run(d)); },
                    [&](CDicFileUser& d, bool* there) { *there = e.done(d); });
  }
  left_.clear();
}

// A journal that cannot be voided after the file took the edit would undo it
// at the next open: the edit is undone at once and fails, also when undoing
// it fails too (the journal then does it), so the next open rolls back only
// an edit that was answered as failed.
// Contracts 2 and 5.
TEST_F(CrashTest, AFailedVoidRollsBackOnlyAFailedEdit) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  const Edit e = WordEdits(words, splitter)[1];  // a plain append
  Restore(base);
  int writes = 0;
  {
    auto d = Obj(name_);
    ASSERT_EQ(1, d->DicOpen());
    const int w0 = files_.Calls(FileOp::kWrite);
    ASSERT_EQ(1, e.run(*d));
    writes = files_.Calls(FileOp::kWrite) - w0;
  }
  for (const bool onward : {false, true}) {
    SCOPED_TRACE(onward ? "the undo fails too" : "the void fails");
    Restore(base);
    {
      auto d = Obj(name_);
      ASSERT_EQ(1, d->DicOpen());
      files_.Fail(FileOp::kWrite, writes, EIO, onward);
      EXPECT_EQ(0, e.run(*d));
      files_.Clear();
    }
    ExpectWhole(e.kept);
    EXPECT_TRUE(base == File());
    auto d = Obj(name_, kAccessRead);
    ASSERT_EQ(1, d->DicOpen());
    EXPECT_FALSE(e.done(*d));
    d.reset();
    ExpectWritable();
  }
}

// A process that dies while an open puts a journal back: the journal stays
// whole, and the next open finishes the work.
// Contract 4.
TEST_F(CrashTest, EveryCrashPointOfPuttingAJournalBack) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  const std::string journal = Path("u.dic-journal");
  ASSERT_EQ(kCrashed, RunChild(Appends(splitter), FileOp::kWrite, 3, true));
  const std::string torn = File();
  const std::string whole = ReadFile(journal);
  ASSERT_FALSE(base == torn);
  auto leave = [&]() {
    ASSERT_TRUE(WriteFile(Path("u.dic"), torn));
    ASSERT_TRUE(WriteFile(journal, whole));
  };
  // The calls an open that puts the journal back makes.
  leave();
  const FileOp ops[] = {FileOp::kWrite, FileOp::kFtruncate, FileOp::kFsync, FileOp::kUnlink};
  std::vector<std::pair<FileOp, int>> calls;
  for (FileOp op : ops) calls.emplace_back(op, files_.Calls(op));
  auto d = Obj("u.dic");
  ASSERT_EQ(1, d->DicOpen());
  for (auto& [op, count] : calls) count = files_.Calls(op) - count;
  d.reset();
  ASSERT_TRUE(base == File());
  ASSERT_FALSE(JournalHolds());
  ASSERT_GE(calls[0].second, 1);
  for (const CrashPoint& at : CrashPoints(calls)) {
    SCOPED_TRACE(at.Name());
    leave();
    const pid_t pid = fork();
    if (pid == 0) {
      files_.Crash(at, kCrashed);
      Obj("u.dic")->DicOpen();
      _exit(kFinished);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kCrashed);
    // Until its removal the journal is as it was written.
    EXPECT_TRUE(at.op == FileOp::kUnlink || ReadFile(journal) == whole);
    ExpectWhole(words);
    EXPECT_TRUE(base == File());
    EXPECT_FALSE(JournalHolds());
  }
}

// A call that fails while an open meets the whole journal of a file torn by a
// dead writer (torn early in the edit and at its last write), reader or
// writer: the open puts the file back or is refused, never serves the torn
// file. A journal that is there but cannot be opened or read, also under the
// reader's writing handle, refuses the open with the file layer's error and
// errno of the call that failed, and stays for the next open, which puts the
// file back.
// Contract 4.
TEST_F(CrashTest, AFailedCallOfAnOpenThatPutsAJournalBackRefusesIt) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  const std::string journal = Path("u.dic-journal");
  const auto edit = Appends(splitter);
  const int writes = Count(edit)[0].second;
  ASSERT_GE(writes, 4);
  for (const int tornAt : {3, writes}) {
    SCOPED_TRACE("torn at write " + std::to_string(tornAt));
    Restore(base);
    ASSERT_EQ(kCrashed, RunChild(edit, FileOp::kWrite, tornAt, true));
    const std::string torn = File();
    const std::string whole = ReadFile(journal);
    ASSERT_FALSE(base == torn);
    ASSERT_TRUE(JournalHolds());
    auto leave = [&]() {
      ASSERT_TRUE(WriteFile(Path("u.dic"), torn));
      ASSERT_TRUE(WriteFile(journal, whole));
    };
    for (const uint32_t access : {kAccessRead, kAccessReadWrite}) {
      SCOPED_TRACE(access == kAccessRead ? "reader" : "writer");
      // The calls of an open that puts the journal back, kind by kind.
      leave();
      int calls[int(FileOp::kCount)];
      for (int op = 0; op < int(FileOp::kCount); ++op) calls[op] = files_.Calls(FileOp(op));
      ASSERT_EQ(1, Obj("u.dic", access)->DicOpen());
      ASSERT_TRUE(base == File());
      for (int op = 0; op < int(FileOp::kCount); ++op) calls[op] = files_.Calls(FileOp(op)) - calls[op];
      // Refusals that left the journal as it was, by the kind of call failed.
      int kept[int(FileOp::kCount)] = {};
      for (int op = 0; op < int(FileOp::kCount); ++op) {
        // A positioned write is failed as a write. A close the injector
        // fails keeps its descriptor and lock, which a real one never does.
        if (FileOp(op) == FileOp::kPwrite || FileOp(op) == FileOp::kClose) continue;
        for (int nth = 1; nth <= calls[op]; ++nth) {
          SCOPED_TRACE(std::string(FileOpName(FileOp(op))) + " " + std::to_string(nth));
          leave();
          files_.Fail(FileOp(op), nth, EIO);
          auto d = Obj("u.dic", access);
          dSetLastError(DERR_NOTFOUND);
          errno = 0;
          const int opened = d->DicOpen();
          const uint32_t error = dGetLastError();
          const int why = errno;
          files_.Clear();
          d.reset();
          if (opened == 1) {
            EXPECT_TRUE(base == File()) << "a torn file was served";
            EXPECT_FALSE(JournalHolds());
          } else if (ReadFile(journal) == whole) {
            // Refused with the file layer's error (before the file is
            // opened, with its status's).
            EXPECT_TRUE(error == uint32_t(DERR_ARG) || error == uint32_t(DERR_NOFILEINFO)) << error;
            // errno says why (an open of a name whose status cannot be had
            // says the file layer does not admit it: EACCES).
            EXPECT_TRUE(why == EIO || (FileOp(op) == FileOp::kLstat && why == EACCES)) << why;
            ++kept[op];
          } else {
            EXPECT_TRUE(base == File()) << "the journal went, the file not put back";
          }
          // The next open puts back what is left.
          EXPECT_EQ(1, Obj("u.dic", kAccessRead)->DicOpen());
          EXPECT_TRUE(base == File());
          EXPECT_FALSE(JournalHolds());
        }
      }
      // The journal's own calls were among them: for each handle it is read
      // under (a reader's own and its writing one), the opens of the file
      // and of the journal, and the journal's two reads.
      const int handles = access == kAccessRead ? 2 : 1;
      EXPECT_EQ(2 * handles, kept[int(FileOp::kOpen)]);
      EXPECT_EQ(2 * handles, kept[int(FileOp::kPread)]);
    }
    ExpectWhole(words);
  }
}

// Journals that must not be replayed, and a read-only open that meets one.
// Contracts 3 and 4.
TEST_F(CrashTest, TornForeignAndReadOnlyJournals) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  auto edit = [&](CDicFileUser& d) {
    Word t(splitter);
    EXPECT_EQ(1, d.AppendWord(t.get(), mode_, nullptr, 0));
  };
  const std::string journal = Path("u.dic-journal");
  // Ended before the second write: the journal is whole, the file untouched.
  ASSERT_EQ(kCrashed, RunChild(edit, FileOp::kWrite, 2, false));
  ASSERT_TRUE(base == File());
  const std::string whole = ReadFile(journal);
  ASSERT_GT(whole.size(), 100u);

  // Torn, damaged or another file's: ignored and left; the file stays as it is.
  std::string flipped = whole;
  flipped[flipped.size() / 2] ^= 0x10;
  MakeDirs(Path("other"));
  ASSERT_TRUE(WriteFile(Path("other/u.dic"), base));
  for (const auto& [what, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"torn", whole.substr(0, whole.size() / 2)}, {"damaged", flipped}, {"empty", ""}}) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(WriteFile(journal, bytes));
    ExpectWhole(words);
    // A writer does not replay it either, and its next edit replaces it.
    auto d = Obj("u.dic");
    ASSERT_EQ(1, d->DicOpen());
    EXPECT_TRUE(base == File());
    edit(*d);
    EXPECT_FALSE(JournalHolds());
    ASSERT_EQ(1, d->DicClose());
    Restore(base);
  }
  {
    SCOPED_TRACE("another file's");
    // The same name in another directory is another file.
    ASSERT_TRUE(WriteFile(Path("other/u.dic-journal"), whole));
    auto d = Obj("other/u.dic", kAccessRead);
    ASSERT_EQ(1, d->DicOpen());
    EXPECT_TRUE(ReadFile(Path("other/u.dic-journal")) == whole);
  }

  // A file torn by a dead writer: a read-only open replays the journal when
  // no one else holds the file, and refuses to open while a reader in another
  // process does (the file cannot be had for writing).
  ASSERT_EQ(kCrashed, RunChild(edit, FileOp::kWrite, 3, true));
  ASSERT_TRUE(JournalHolds());
  const std::string torn = File();
  ASSERT_FALSE(base == torn);
  int ready[2], release[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(release));
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = ::open(Path("u.dic").c_str(), O_RDONLY);
    struct flock lk{};
    lk.l_type = F_RDLCK;
    lk.l_whence = SEEK_SET;
    char c = fd >= 0 && fcntl(fd, F_SETLK, &lk) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  ASSERT_EQ('y', c);
  {
    auto d = Obj("u.dic", kAccessRead);
    dSetLastError(DERR_NOTFOUND);
    EXPECT_EQ(0, d->DicOpen());
    EXPECT_EQ(uint32_t(DERR_ARG), dGetLastError());
    EXPECT_FALSE(d->IsOpen());
    EXPECT_TRUE(torn == File());
  }
  ASSERT_EQ(1, write(release[1], "x", 1));
  waitpid(holder, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  ExpectWhole(words);
  EXPECT_TRUE(base == File());
}

// The longest name a host gives: the journal and the temporary new file go
// beside it under names longer than a caller may give.
// Contracts 2 and 4.
TEST_F(CrashTest, LongestNameKeepsItsSideFiles) {
  std::string dir;
  while (Path(dir).size() + 61 + 40 <= 263) dir += std::string(60, 'd') + "/";
  name_ = dir + std::string(263 - Path(dir).size() - 4, 'n') + ".dic";
  ASSERT_EQ(263u, Path(name_).size());
  ASSERT_TRUE(MakeDirs(Path(dir)));
  auto exists = [&](const std::string& suffix) { return ::access((Path(name_) + suffix).c_str(), F_OK) == 0; };

  // A new file is written under its temporary name and then put in place.
  {
    auto d = Obj(name_, kAccessWrite);
    ASSERT_EQ(1, d->Create());
    EXPECT_TRUE(exists("-new"));
    EXPECT_FALSE(exists(""));
    ASSERT_EQ(1, d->WriteNewFile(U("long"), nullptr, nullptr));
    ASSERT_EQ(1, d->Close());
    EXPECT_FALSE(exists("-new"));
    ASSERT_TRUE(exists(""));
  }

  // An append that dies within its last write leaves the journal beside the
  // file; the next open puts the file back, and the append then works.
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
  ASSERT_TRUE(JournalHolds());
  ASSERT_FALSE(base == File());
  ExpectWhole({});
  EXPECT_TRUE(base == File());
  EXPECT_FALSE(JournalHolds());
  ExpectWritable();
  auto d = Obj(name_, kAccessRead);
  ASSERT_EQ(1, d->DicOpen());
  EXPECT_EQ(0, Has(*d, word));
}

}  // namespace
}  // namespace qiro_test
