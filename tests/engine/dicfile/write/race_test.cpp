// Two processes at one dictionary: a reader putting back what a dead writer
// left while another process edits or replaces the file, and a new file or
// copy over a file another process holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "crashtest.h"
#include "manager/dicmng.h"

using namespace qiro;

namespace qiro_test {
namespace {

// A reader that puts back the record of a dead writer lets the file go
// between finding the record under its read handle and taking the file for
// writing. Another process that takes the file meanwhile puts the record back
// itself and then edits the file, or puts a new file under the name; the
// reader, held there until the other is done, then finds nothing left to put
// back: what the other wrote stays, and the file opens.
// Contract 4.
TEST_F(CrashTest, AReadersRecoveryKeepsWhatAnotherProcessWroteMeanwhile) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  ASSERT_EQ(kCrashed, RunChild(Appends(splitter), FileOp::kWrite, 3, true));
  const std::string torn = File();
  ASSERT_TRUE(RecordHolds());
  const Word extra{"\xB1\xB3", u"\x68EE", 1, 1};
  const struct {
    const char* name;
    std::function<void()> meanwhile;
    std::vector<Word> kept;
  } cases[] = {
      {"an edit",
       [&] {
         auto d = Obj(name_);
         ASSERT_EQ(1, d->DicOpen());
         Word t(extra);
         EXPECT_EQ(1, d->AppendWord(t.get(), mode_, nullptr, 0));
         EXPECT_EQ(1, d->DicClose());
       },
       [&] {
         std::vector<Word> all = words;
         all.push_back(extra);
         return all;
       }()},
      {"a new file",
       [&] {
         auto d = Obj(name_, kAccessWrite);
         ASSERT_EQ(1, d->Create());
         EXPECT_EQ(1, d->WriteNewFile(U("fresh"), nullptr, nullptr));
         EXPECT_EQ(1, d->Close());
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restore(torn);
    std::string after;
    // Its second open is the one for writing: the file was opened for
    // reading and has been closed.
    EXPECT_EQ(kFinished, RunHeldAtOpen(2, [&] { return Obj(name_, kAccessRead)->DicOpen() == 1 ? kFinished : 1; },
                                       [&] {
                                         c.meanwhile();
                                         after = File();
                                       }));
    EXPECT_TRUE(after == File()) << "the reader wrote over what the other process left";
    EXPECT_FALSE(RecordHolds());
    ExpectWhole(c.kept);
    auto d = Obj(name_, kAccessRead);
    ASSERT_EQ(1, d->DicOpen());
    EXPECT_EQ(c.kept.empty() ? 0 : 1, Has(*d, extra));
  }
}

// A reader that put back a dead writer's record lets the file go again
// between closing its writing handle and opening the file for reading.
// Another process that takes the file meanwhile and dies in an edit, at each
// of the edit's calls, leaves a torn file and its record: the reader, held
// there until the other is gone, is served the file as it was before that
// edit (or with the edit whole), never torn, and writes nothing; the next
// opener that may write puts the file back.
// Contract 4.
TEST_F(CrashTest, AnEditThatDiesWhileAReaderTakesTheFileBackIsNeverServedTorn) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  ASSERT_EQ(kCrashed, RunChild(Appends(splitter), FileOp::kWrite, 3, true));
  const std::string torn = File();
  ASSERT_TRUE(RecordHolds());
  const Word extra{"\xB1\xB3", u"\x68EE", 1, 1};
  auto edit = [&](CDicFileUser& d) {
    Word t(extra);
    EXPECT_EQ(1, d.AppendWord(t.get(), mode_, nullptr, 0));
  };
  Restore(base);
  const auto calls = Count(edit);
  const std::string edited = File();
  ASSERT_FALSE(edited == base);
  for (const CrashPoint& at : CrashPoints(calls)) {
    SCOPED_TRACE(at.Name());
    Restore(torn);
    // Its third open takes the file for reading again: before it, the file
    // was opened for reading and for writing, and both were closed.
    EXPECT_EQ(kFinished, RunHeldAtOpen(3, [&] {
      auto d = Obj(name_, kAccessRead);
      if (d->DicOpen() != 1) return 1;
      const std::string served = Served(*d);
      return IsBaseOrTorn(served, base) || served == edited ? kFinished : 2;
    }, [&] {
      ASSERT_TRUE(base == File());
      EXPECT_EQ(kCrashed, RunChild(edit, at.op, at.nth, at.torn));
    }));
    ExpectWhole(words);
    EXPECT_TRUE(IsBaseOrTorn(File(), base) || File() == edited);
    EXPECT_FALSE(RecordHolds());
  }
}

// A file another process holds open for writing is not replaced, neither by
// a new file nor by a copy, a new file or one edited: both are refused with
// the file layer's error, and the holder's file keeps the name.
// Contract 3 (the name settled first).
TEST_F(CrashTest, AFileAnotherHoldsIsNeitherMadeNorCopiedOver) {
  ASSERT_EQ(1, MakeNew("u.dic"));
  ASSERT_EQ(1, MakeNew("src.dic", "copied"));
  CDicManager manager(mng_.get(), 0);
  const struct {
    const char* name;
    std::function<int()> replace;
  } routes[] = {
      {"made over it",
       [&] {
         auto d = Obj(name_, kAccessWrite);
         return d->Create() && d->WriteNewFile(U("fresh"), nullptr, nullptr) && d->Close();
       }},
      {"copied over it", [&] { return manager.CopyDicFile(Path("src.dic").c_str(), Path(name_).c_str()); }},
  };
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited" : "new");
    if (edited) {
      auto d = Obj(name_);
      ASSERT_EQ(1, d->DicOpen());
      Word t{"\xB1\xB3", u"\x68EE", 1, 1};
      ASSERT_EQ(1, d->AppendWord(t.get(), mode_, nullptr, 0));
    }
    const std::string held = File();
    for (const auto& r : routes) {
      SCOPED_TRACE(r.name);
      std::unique_ptr<CDicFileUser> writer;
      HeldInChild holder([&] {
        writer = Obj(name_);
        return writer->DicOpen() == 1;
      }, [&] { writer.reset(); });
      ASSERT_TRUE(holder.held());
      dSetLastError(DERR_NOTFOUND);
      EXPECT_EQ(0, r.replace());
      EXPECT_EQ(uint32_t(DERR_ARG), dGetLastError());
      EXPECT_EQ(0, holder.Release());
      EXPECT_TRUE(held == File());
    }
    // Let go, the name can be replaced again.
    for (const auto& r : routes) EXPECT_EQ(1, r.replace()) << r.name;
  }
}

// A copy replaces its target unless a writer holds it, in this process or
// another: a read-only target, and one that only readers hold, are replaced,
// and a reader keeps the file it opened until it opens the name again. A new
// file is still made only over a writable file nobody holds.
// Contract 3 (the name settled first).
TEST_F(CrashTest, ACopyRefusesOnlyATargetHeldForWriting) {
  ASSERT_EQ(1, MakeNew("src.dic", "copied"));
  const std::string copied = ReadFile(Path("src.dic"));
  const Word old{"\xB1\xB3", u"\x68EE", 1, 1};
  CDicManager manager(mng_.get(), 0);
  const struct {
    const char* name;
    mode_t mode;
    uint32_t hold;  // the holder's open mode; 0: nobody holds it
    bool inChild;
    int made, copied;
  } cases[] = {
      {"writable, nobody holds it", 0600, 0, false, 1, 1},
      {"read-only 0444", 0444, 0, false, 0, 1},
      {"read-only 0400", 0400, 0, false, 0, 1},
      {"a reader in this process", 0600, kAccessRead, false, 0, 1},
      {"a reader in another process", 0600, kAccessRead, true, 0, 1},
      {"a writer in this process", 0600, kAccessReadWrite, false, 0, 0},
      {"a writer in another process", 0600, kAccessReadWrite, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(Path(name_).c_str());
    ASSERT_EQ(1, MakeNew(name_));
    {
      auto d = Obj(name_);
      ASSERT_EQ(1, d->DicOpen());
      Word t(old);
      ASSERT_EQ(1, d->AppendWord(t.get(), mode_, nullptr, 0));
      ASSERT_EQ(1, d->DicClose());
    }
    ASSERT_EQ(0, ::chmod(Path(name_).c_str(), c.mode));
    std::unique_ptr<CDicFileUser> here;
    std::unique_ptr<HeldInChild> holder;
    if (c.hold != 0 && c.inChild) {
      holder = std::make_unique<HeldInChild>([&] {
        here = Obj(name_, c.hold);
        return here->DicOpen() == 1;
      }, [&] { here.reset(); });
      ASSERT_TRUE(holder->held());
    } else if (c.hold != 0) {
      here = Obj(name_, c.hold);
      ASSERT_EQ(1, here->DicOpen());
    }
    const std::string before = File();
    auto make = Obj(name_, kAccessWrite);
    EXPECT_EQ(c.made, make->Create() && make->WriteNewFile(U("fresh"), nullptr, nullptr) && make->Close());
    make.reset();
    if (!c.made) {
      EXPECT_TRUE(before == File());
    }
    dSetLastError(77);
    EXPECT_EQ(c.copied, manager.CopyDicFile(Path("src.dic").c_str(), Path(name_).c_str()));
    if (c.copied) {
      EXPECT_TRUE(copied == File());
    } else {
      EXPECT_EQ(uint32_t(DERR_ARG), dGetLastError());
      EXPECT_TRUE(before == File());
    }
    if (holder) {
      EXPECT_EQ(0, holder->Release());
    } else if (here) {
      EXPECT_EQ(1, Has(*here, old));
      ASSERT_EQ(1, here->DicClose());
      ASSERT_EQ(1, here->DicOpen());
      EXPECT_EQ(c.copied ? 0 : 1, Has(*here, old));
    }
  }
}

}  // namespace
}  // namespace qiro_test
