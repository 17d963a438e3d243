// The crash tests' fixture: a child process runs an edit on a user dictionary
// and ends itself at a chosen file call; the parent checks what a fresh object
// then finds.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "edits.h"
#include "enginetest.h"
#include "localfiles.h"

namespace qiro_test {

inline constexpr int kCrashed = 0;
inline constexpr int kFinished = 3;

class CrashTest : public WriteTest {
 protected:
  std::string File() const { return ReadFile(Path(name_)); }
  // The file's bytes, and beside it an earlier release's journal left_ (none
  // when empty).
  void Restore(const std::string& bytes) {
    ASSERT_TRUE(WriteFile(Path(name_), bytes));
    ::unlink(Path(name_ + "-journal").c_str());
    if (!left_.empty()) {
      ASSERT_TRUE(WriteFile(Path(name_ + "-journal"), left_));
    }
  }
  // Whether the file ends in a whole undo record.
  bool RecordHolds() const { return qiro_test::RecordHolds(Path(name_)); }
  // Whether bytes are base's, but for bytes past its end that hold no whole
  // record (a torn one, which the next edit drops).
  static bool IsBaseOrTorn(const std::string& bytes, const std::string& base) {
    qiro::CUndoRecord r;
    return bytes.size() >= base.size() && bytes.compare(0, base.size(), base) == 0 &&
           (bytes.size() == base.size() || !RecordOf(bytes, &r));
  }

  // A user file whose next word, *splitter, splits a block.
  std::vector<Word> Populate(Word* splitter) {
    auto d = OpenNew("u.dic");
    return FillToSplit(*d, [&] { return File(); }, [&](const std::string& b) { Restore(b); }, splitter);
  }

  // The edit that appends w (a child's crash cuts it short, so its answer is
  // not asked for).
  std::function<void(qiro::CDicFileUser&)> Appends(const Word& w) {
    return [this, &w](qiro::CDicFileUser& d) {
      Word t(w);
      d.AppendWord(t.get(), mode_, nullptr, 0);
    };
  }

  // Runs edit on a fresh object in a child that ends at the nth call of op;
  // answers the child's exit status.
  int RunChild(const std::function<void(qiro::CDicFileUser&)>& edit, FileOp op, int nth, bool torn) {
    const pid_t pid = fork();
    if (pid == 0) {
      auto d = Obj(name_);
      if (!d->DicOpen()) _exit(1);
      files_.Crash(op, nth, torn, kCrashed);
      edit(*d);
      _exit(kFinished);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs child (its answer the exit status) in a forked process held before
  // its nth open from now while meanwhile runs in this one; answers the
  // child's exit status, or -1 when it ended without being held.
  int RunHeldAtOpen(int nth, const std::function<int()>& child, const std::function<void()>& meanwhile) {
    int ready[2], go[2];
    if (pipe(ready) != 0) return -1;
    if (pipe(go) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      files_.At(FileOp::kOpen, nth, [&] {
        char x = 'x';
        (void)!write(ready[1], &x, 1);
        (void)!read(go[0], &x, 1);
      });
      _exit(child());
    }
    ::close(ready[1]);
    ::close(go[0]);
    char x = 0;
    const bool held = read(ready[0], &x, 1) == 1;
    if (held) meanwhile();
    (void)!write(go[1], "x", 1);
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(ready[0]);
    ::close(go[1]);
    return held && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Each call run makes, to be failed in turn: every kind but a positioned
  // write (failed as a write) and a close (one the injector fails keeps its
  // descriptor and lock, which a real one never does).
  std::vector<CrashPoint> EachCall(const std::function<void()>& run) {
    int at[int(FileOp::kCount)];
    for (int op = 0; op < int(FileOp::kCount); ++op) at[op] = files_.Calls(FileOp(op));
    run();
    std::vector<std::pair<FileOp, int>> calls;
    for (int op = 0; op < int(FileOp::kCount); ++op)
      if (FileOp(op) != FileOp::kPwrite && FileOp(op) != FileOp::kClose)
        calls.emplace_back(FileOp(op), files_.Calls(FileOp(op)) - at[op]);
    return CrashPoints(calls, false);
  }

  // Counts the calls of the edit on the base file, kind by kind.
  std::vector<std::pair<FileOp, int>> Count(const std::function<void(qiro::CDicFileUser&)>& edit) {
    const FileOp ops[] = {FileOp::kWrite, FileOp::kFtruncate, FileOp::kFsync, FileOp::kUnlink};
    std::vector<std::pair<FileOp, int>> out;
    auto d = Obj(name_);
    EXPECT_EQ(1, d->DicOpen());
    int before[4];
    for (int i = 0; i < 4; ++i) before[i] = files_.Calls(ops[i]);
    edit(*d);
    for (int i = 0; i < 4; ++i) out.emplace_back(ops[i], files_.Calls(ops[i]) - before[i]);
    return out;
  }


  // The file as a fresh object finds it: every earlier word found and listed,
  // the block index whole. Answers the readings listed.
  std::set<std::string> ExpectWhole(const std::vector<Word>& words) {
    auto d = Obj(name_, qiro::kAccessRead);
    EXPECT_EQ(1, d->DicOpen());
    if (!d->IsLoaded()) return {};
    size_t missing = 0;
    for (const Word& w : words) missing += Has(*d, w) ? 0 : 1;
    EXPECT_EQ(0u, missing);
    const std::vector<std::string> all = CheckBlocks(*d, uint32_t(File().size()));
    std::set<std::string> listed(all.begin(), all.end());
    size_t unlisted = 0;
    for (const Word& w : words) unlisted += listed.count(w.yomi) ? 0 : 1;
    EXPECT_EQ(0u, unlisted);
    return listed;
  }

  // One more registration works (and drops bytes past the dictionary's used
  // area: a torn record).
  void ExpectWritable() {
    const Word extra{"\xDD\xDE\xDF", u"\x6587", 1, 1};
    auto d = Obj(name_);
    ASSERT_EQ(1, d->DicOpen());
    Word t(extra);
    EXPECT_EQ(1, d->AppendWord(t.get(), mode_, nullptr, 0));
    EXPECT_EQ(1, d->DicClose());
    auto f = Obj(name_, qiro::kAccessRead);
    ASSERT_EQ(1, f->DicOpen());
    EXPECT_EQ(1, Has(*f, extra));
  }

  // Every crash point of edit from base; check says the edit is wholly there
  // or wholly absent (done: whether it is there).
  void EveryCrashPoint(const std::string& base, const std::vector<Word>& words,
                       const std::function<void(qiro::CDicFileUser&)>& edit,
                       const std::function<void(qiro::CDicFileUser&, bool* done)>& check) {
    // The file one more registration makes of base.
    Restore(base);
    ExpectWritable();
    const std::string writable = File();
    Restore(base);
    const auto calls = Count(edit);
    ASSERT_GE(calls[0].second, 2);
    int done = 0, undone = 0;
    for (const CrashPoint& at : CrashPoints(calls)) {
      SCOPED_TRACE(at.Name());
      Restore(base);
      ASSERT_EQ(kCrashed, RunChild(edit, at.op, at.nth, at.torn));
      ExpectWhole(words);
      // The reader put back a whole record; one left behind never was whole.
      EXPECT_FALSE(RecordHolds());
      auto d = Obj("u.dic", qiro::kAccessRead);
      ASSERT_EQ(1, d->DicOpen());
      bool there = false;
      check(*d, &there);
      (there ? done : undone)++;
      d.reset();
      // Rolled back, the file is the old one byte for byte (the record held
      // every old byte the edit changed), but for a torn record past its end,
      // which the next edit drops.
      if (!there) {
        EXPECT_TRUE(IsBaseOrTorn(File(), base));
      }
      ExpectWritable();
      if (!there) {
        EXPECT_TRUE(writable == File()) << "the next edit left bytes past the dictionary";
      }
    }
    // Up to the record's cut, the last call, the edit is rolled back.
    EXPECT_EQ(0, done);
    EXPECT_GT(undone, 0);
  }

  LocalFiles files_;
  qiro::tagHYOKIMODE mode_ = PlainMode();
  std::string name_ = "u.dic";  // the dictionary, relative to the test directory
  std::string left_;            // an earlier release's journal Restore lays beside it
};

}  // namespace qiro_test
