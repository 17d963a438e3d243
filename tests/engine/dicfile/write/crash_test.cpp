// A process that dies in the middle of an edit: a forked child runs the edit
// and ends itself at each write in turn, once before it and once after half of
// its bytes, and at each length change, flush and removal; the parent then
// opens the file with a fresh object. Every word that was there before is
// found and listed, the edit is wholly there or wholly absent, and the next
// registration works. Records that are torn, damaged or met by a read-only
// open, and the journals an earlier release left beside a file, are handled
// without serving a half-written file. Tests cite the points of the edit
// journal's contract (editjournal.h) they check.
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
// two sessions edited. Power cuts are modelled for names only: what the
// directory names lasts once it is flushed.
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

// A record left by an edit that died is never put back into a later file of
// the name: at every crash point of the edit, a new file then takes the name
// (made over it twice, copied over it twice, or made anew after the old one
// was removed), and the next open serves the new file as it was put there.
// Contract 3.
TEST_F(CrashTest, ALeftRecordNeverReachesALaterFile) {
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
      EXPECT_FALSE(RecordHolds());
    }
  }
}




// Whatever a file or its name holds when an edit starts, every crash point of
// the edit leaves the edit wholly there or wholly absent: a torn record a
// dead writer left past the file's end (the edit drops it), an earlier
// release's journal beside it that holds nothing (void, with an earlier,
// larger edit's bytes past its header) or a whole one of an edit that never
// touched the file (both put back and removed by the open), or another file
// at the journal's name (left as it is).
// Contracts 2, 3 and 4.
TEST_F(CrashTest, EveryCrashPointOverWhatTheFileHolds) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  const Edit e = WordEdits(words, splitter)[1];  // a plain append
  auto split = [&](CDicFileUser& d) {
    Word t(splitter);
    EXPECT_EQ(1, d.AppendWord(t.get(), mode_, nullptr, 0));
  };
  // Ended before its second write: the record whole, the file untouched.
  Restore(base);
  ASSERT_EQ(kCrashed, RunChild(split, FileOp::kWrite, 2, false));
  CUndoRecord record;
  ASSERT_TRUE(RecordOf(File(), &record));
  // Ended within its first write: a torn record.
  Restore(base);
  ASSERT_EQ(kCrashed, RunChild(split, FileOp::kWrite, 1, true));
  const std::string torn = File();
  ASSERT_TRUE(IsBaseOrTorn(torn, base));
  ASSERT_GT(torn.size(), base.size());
  Restore(base);
  const std::string whole = OldJournalFor(Path(name_), record);
  std::string spent = whole;
  for (int i = 12; i < 16; ++i) spent[i] = 0;
  const struct {
    const char* name;
    std::string file, beside;
  } states[] = {{"a torn record past the file", torn, ""},
                {"a void earlier journal", base, spent},
                {"a whole earlier journal of an untouched file", base, whole},
                {"another file at the journal's name", base, std::string(200, 'n')}};
  for (const auto& st : states) {
    SCOPED_TRACE(st.name);
    left_ = st.beside;
    EveryCrashPoint(st.file, e.kept, [&](CDicFileUser& d) { EXPECT_EQ(1, e.run(d)); },
                    [&](CDicFileUser& d, bool* there) { *there = e.done(d); });
    const bool stays = st.beside.size() == 200;
    EXPECT_EQ(stays, ::access(Path(name_ + "-journal").c_str(), F_OK) == 0);
    if (stays) {
      EXPECT_EQ(st.beside, ReadFile(Path(name_ + "-journal")));
    }
  }
  left_.clear();
}

// A record that cannot be cut off after the file took the edit would undo it
// at the next open: the edit is undone at once and fails, also when undoing
// it fails too (the record then does it), so the next open rolls back only
// an edit that was answered as failed.
// Contracts 2 and 5.
TEST_F(CrashTest, AFailedCutRollsBackOnlyAFailedEdit) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  const Edit e = WordEdits(words, splitter)[1];  // a plain append
  Restore(base);
  int truncates = 0;
  {
    auto d = Obj(name_);
    ASSERT_EQ(1, d->DicOpen());
    const int t0 = files_.Calls(FileOp::kFtruncate);
    ASSERT_EQ(1, e.run(*d));
    truncates = files_.Calls(FileOp::kFtruncate) - t0;
  }
  for (const bool onward : {false, true}) {
    SCOPED_TRACE(onward ? "the undo fails too" : "the cut fails");
    Restore(base);
    {
      auto d = Obj(name_);
      ASSERT_EQ(1, d->DicOpen());
      files_.Fail(FileOp::kFtruncate, truncates, EIO, onward);
      EXPECT_EQ(0, e.run(*d));
      EXPECT_EQ(onward, d->IsRefused());
      files_.Clear();
    }
    EXPECT_EQ(onward, RecordHolds());
    ExpectWhole(e.kept);
    EXPECT_TRUE(base == File());
    auto d = Obj(name_, kAccessRead);
    ASSERT_EQ(1, d->DicOpen());
    EXPECT_FALSE(e.done(*d));
    d.reset();
    ExpectWritable();
  }
}

// A process that dies while an open puts back what a cut edit left, in the
// file or in an earlier release's journal beside it: the record or journal
// stays whole, and the next open finishes the work.
// Contract 4.
TEST_F(CrashTest, EveryCrashPointOfPuttingBack) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  const std::string journal = Path("u.dic-journal");
  ASSERT_EQ(kCrashed, RunChild(Appends(splitter), FileOp::kWrite, 3, true));
  const std::string torn = File();
  ASSERT_TRUE(RecordHolds());
  ASSERT_TRUE(MoveRecordBeside(Path(name_)));
  const std::string tornAlone = File();
  const std::string whole = ReadFile(journal);
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier release's journal" : "the record in the file");
    auto leave = [&]() {
      ASSERT_TRUE(WriteFile(Path("u.dic"), earlier ? tornAlone : torn));
      ::unlink(journal.c_str());
      if (earlier) {
        ASSERT_TRUE(WriteFile(journal, whole));
      }
    };
    // The calls an open that puts back makes.
    leave();
    const FileOp ops[] = {FileOp::kWrite, FileOp::kFtruncate, FileOp::kFsync, FileOp::kUnlink};
    std::vector<std::pair<FileOp, int>> calls;
    for (FileOp op : ops) calls.emplace_back(op, files_.Calls(op));
    auto d = Obj("u.dic");
    ASSERT_EQ(1, d->DicOpen());
    for (auto& [op, count] : calls) count = files_.Calls(op) - count;
    d.reset();
    ASSERT_TRUE(base == File());
    ASSERT_NE(0, ::access(journal.c_str(), F_OK));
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
      // Until it goes, what puts the file back is as it was written.
      if (earlier) {
        EXPECT_TRUE(ReadFile(journal) == whole || ::access(journal.c_str(), F_OK) != 0);
      } else {
        EXPECT_TRUE(at.op == FileOp::kFtruncate || RecordHolds());
      }
      ExpectWhole(words);
      EXPECT_TRUE(base == File());
      EXPECT_NE(0, ::access(journal.c_str(), F_OK));
    }
  }
}

// A call that fails while an open meets the whole record of a file torn by a
// dead writer (torn early in the edit and at its last write), or an earlier
// release's whole journal beside it, reader or writer: the open puts the file
// back, serves it as it was (a reader), or is refused, and never serves the
// torn file. A writer refused for it has left what puts the file back as it
// was, with errno of the call that failed, and the next open puts the file
// back.
// Contract 4.
TEST_F(CrashTest, AFailedCallOfAnOpenThatPutsBackNeverServesATornFile) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  const std::string journal = Path("u.dic-journal");
  const auto edit = Appends(splitter);
  const int writes = Count(edit)[0].second;
  ASSERT_GE(writes, 4);
  for (const int tornAt : {3, writes}) {
    for (const bool earlier : {false, true}) {
      SCOPED_TRACE("torn at write " + std::to_string(tornAt) + (earlier ? ", an earlier journal" : ", a record"));
      Restore(base);
      ASSERT_EQ(kCrashed, RunChild(edit, FileOp::kWrite, tornAt, true));
      if (earlier) {
        ASSERT_TRUE(MoveRecordBeside(Path(name_)));
      }
      const std::string torn = File();
      const std::string whole = earlier ? ReadFile(journal) : "";
      ASSERT_TRUE(earlier || RecordHolds());
      auto leave = [&]() {
        ASSERT_TRUE(WriteFile(Path("u.dic"), torn));
        ::unlink(journal.c_str());
        if (earlier) {
          ASSERT_TRUE(WriteFile(journal, whole));
        }
      };
      for (const uint32_t access : {kAccessRead, kAccessReadWrite}) {
        SCOPED_TRACE(access == kAccessRead ? "reader" : "writer");
        // The calls of an open that puts back, kind by kind.
        leave();
        const std::vector<CrashPoint> calls = EachCall([&] { ASSERT_EQ(1, Obj("u.dic", access)->DicOpen()); });
        ASSERT_TRUE(base == File());
        int refused = 0;
        for (const CrashPoint& c : calls) {
          SCOPED_TRACE(c.Name());
          leave();
          files_.Fail(c.op, c.nth, EIO);
          auto d = Obj("u.dic", access);
          dSetLastError(DERR_NOTFOUND);
          errno = 0;
          const int opened = d->DicOpen();
          const uint32_t error = dGetLastError();
          const int why = errno;
          files_.Clear();
          if (opened == 1) {
            EXPECT_TRUE(Served(*d) == base) << "a torn file was served";
          } else if (File() == torn) {
            // Refused before anything was put back: with the file layer's
            // error (before the file is opened, with its status's), errno
            // saying why (an open of a name whose status cannot be had says
            // the file layer does not admit it: EACCES).
            ++refused;
            EXPECT_TRUE(error == uint32_t(DERR_ARG) || error == uint32_t(DERR_NOFILEINFO)) << error;
            EXPECT_TRUE(why == EIO || (c.op == FileOp::kLstat && why == EACCES)) << why;
            EXPECT_TRUE(!earlier || ReadFile(journal) == whole);
          } else {
            // Refused later: what puts the file back is left whole, or had its work done.
            EXPECT_TRUE(base == File() || RecordHolds() || ReadFile(journal) == whole);
          }
          d.reset();
          // The next open puts back what is left.
          EXPECT_EQ(1, Obj("u.dic", kAccessRead)->DicOpen());
          EXPECT_TRUE(base == File());
          EXPECT_FALSE(RecordHolds());
          EXPECT_NE(0, ::access(journal.c_str(), F_OK));
        }
        EXPECT_GT(refused, 0);
      }
      ExpectWhole(words);
    }
  }
}

// Records that must not be put back (torn, damaged, one whose old bytes would
// reach past its old length), an earlier release's journal of the same name
// beside another file, and a read-only open that meets a whole record while
// another reader holds the file: it is served the file as it was, and the
// file is left as it is.
// Contracts 3 and 4.
TEST_F(CrashTest, TornDamagedAndReadOnlyRecords) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  auto edit = [&](CDicFileUser& d) {
    Word t(splitter);
    EXPECT_EQ(1, d.AppendWord(t.get(), mode_, nullptr, 0));
  };
  // Ended before the second write: the record whole, the file untouched.
  ASSERT_EQ(kCrashed, RunChild(edit, FileOp::kWrite, 2, false));
  const std::string withRecord = File();
  ASSERT_TRUE(RecordHolds());
  ASSERT_GT(withRecord.size(), base.size() + 100);

  // Torn, damaged or not the engine's: ignored, the file served as it is; the
  // next edit drops the bytes.
  std::string flipped = withRecord;
  flipped[base.size() + (withRecord.size() - base.size()) / 2] ^= 0x10;
  for (const auto& [what, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"torn", withRecord.substr(0, base.size() + (withRecord.size() - base.size()) / 2)},
           {"damaged", flipped},
           {"another magic", withRecord.substr(0, withRecord.size() - 1) + "X"}}) {
    SCOPED_TRACE(what);
    Restore(bytes);
    ExpectWhole(words);
    EXPECT_TRUE(bytes == File());
    auto d = Obj("u.dic");
    ASSERT_EQ(1, d->DicOpen());
    EXPECT_TRUE(bytes == File());
    edit(*d);
    ASSERT_EQ(1, d->DicClose());
    EXPECT_FALSE(RecordHolds());
    auto r = Obj("u.dic", kAccessRead);
    ASSERT_EQ(1, r->DicOpen());
    EXPECT_EQ(1, Has(*r, splitter));
    EXPECT_EQ(uint32_t(File().size()), r->GetBlockInfo().GetEntries()[r->GetBlockInfo().GetBlockKosu()].dwAddress)
        << "bytes past the dictionary stayed";
  }
  {
    SCOPED_TRACE("another file's journal");
    // The same name in another directory is another file.
    Restore(base);
    MakeDirs(Path("other"));
    ASSERT_TRUE(WriteFile(Path("other/u.dic"), withRecord));
    ASSERT_TRUE(MoveRecordBeside(Path("other/u.dic")));
    const std::string journal = ReadFile(Path("other/u.dic-journal"));
    ASSERT_TRUE(WriteFile(Path("u.dic-journal"), journal));
    auto d = Obj("u.dic");
    ASSERT_EQ(1, d->DicOpen());
    EXPECT_TRUE(base == File());
  }

  // A file torn by a dead writer, while another process holds it for reading:
  // a read-only open cannot have it for writing, and is served the file as it
  // was before the edit without writing a byte.
  Restore(base);
  ASSERT_EQ(kCrashed, RunChild(edit, FileOp::kWrite, 3, true));
  ASSERT_TRUE(RecordHolds());
  const std::string torn = File();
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
    const int writes = files_.Calls(FileOp::kWrite) + files_.Calls(FileOp::kFtruncate);
    auto d = Obj("u.dic", kAccessRead);
    ASSERT_EQ(1, d->DicOpen());
    EXPECT_TRUE(Served(*d) == base);
    for (const Word& w : words) EXPECT_EQ(1, Has(*d, w));
    EXPECT_EQ(0, Has(*d, splitter));
    EXPECT_EQ(writes, files_.Calls(FileOp::kWrite) + files_.Calls(FileOp::kFtruncate));
    EXPECT_TRUE(torn == File());
  }
  ASSERT_EQ(1, write(release[1], "x", 1));
  waitpid(holder, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  ExpectWhole(words);
  EXPECT_TRUE(base == File());
}

}  // namespace
}  // namespace qiro_test
