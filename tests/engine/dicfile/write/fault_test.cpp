// Faults injected at every write, length change and flush of each word edit
// (an append that splits a block, a plain append, a delete, a change to
// another reading, a batch of registrations), of a block split on its own, of a user dictionary's close and
// of a new file, and a full disk, over a file in the desktop's user space and
// over a local file: the call fails, and every word that was there before is
// still found, by the same object and by a fresh one. A failed read or change
// check of a reader serves nothing stale.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "byteorder.h"
#include "edits.h"
#include "localfiles.h"
#include "enginetest.h"

using namespace qiro;

namespace qiro_test {
namespace {

using qiro_test::FileOp;

// The same faults over a file in the desktop's user space and over a local file.
enum class Where { kDesktop, kLocal };

class FaultTest : public ::testing::TestWithParam<Where> {
 protected:
  FaultTest()
      : desk_(roots_ / "sys", roots_ / "user"),
        mng_(qiro_test::MakeBoundManager(&desk_, "/s")) {
    qiro_test::MakeDirs(roots_ / "user/d");
    if (GetParam() == Where::kLocal) local_ = std::make_unique<qiro_test::LocalFiles>();
  }
  std::unique_ptr<CDicFileUser> Obj(uint32_t mode = kAccessReadWrite) {
    const bool local = GetParam() == Where::kLocal;
    auto d = std::make_unique<Clocked<CDicFileUser>>(mng_.get(), local ? NSIO_LOCAL : NSIO_USER);
    const std::string name = local ? std::string(roots_ / "user/d/u.dic") : "d/u.dic";
    d->SetFileName(reinterpret_cast<const unsigned char*>(name.c_str()));
    d->SetOpenMode(mode);
    return d;
  }
  std::string File() const { return qiro_test::ReadFile(roots_ / "user/d/u.dic"); }
  // Whether a temporary new file of the dictionary is left beside it.
  bool TempLeft() const {
    for (const auto& e : std::filesystem::directory_iterator(std::string(roots_ / "user/d")))
      if (e.path().filename().string().rfind("u.dic-new", 0) == 0) return true;
    return false;
  }
  void Restore(const std::string& bytes) { ASSERT_TRUE(qiro_test::WriteFile(roots_ / "user/d/u.dic", bytes)); }
  qiro_test::FileFaults& Faults() {
    if (local_) return *local_;
    return desk_;
  }
  int Writes() { return Faults().Calls(FileOp::kWrite); }
  // The calls of each kind that may fail an edit, counted while `run` works.
  std::vector<std::pair<FileOp, int>> Count(const std::function<void()>& run) {
    std::vector<std::pair<FileOp, int>> out;
    const FileOp ops[] = {FileOp::kWrite, FileOp::kFtruncate, FileOp::kFsync};
    int before[3];
    for (int i = 0; i < 3; ++i) before[i] = Faults().Calls(ops[i]);
    run();
    for (int i = 0; i < 3; ++i) out.emplace_back(ops[i], Faults().Calls(ops[i]) - before[i]);
    return out;
  }

  // A user file whose block for the readings below is one word short of a split.
  std::vector<Word> Populate(Word* splitter) {
    auto d = Obj(kAccessWrite);
    EXPECT_EQ(1, d->Create());
    EXPECT_EQ(1, d->WriteNewFile(U("t"), nullptr, nullptr));
    d->Close();
    d = Obj();
    EXPECT_EQ(1, d->DicOpen());
    return FillToSplit(*d, [&] { return File(); }, [&](const std::string& b) { Restore(b); }, splitter);
  }

  void ExpectAll(CDicFile& d, const std::vector<Word>& words) {
    size_t missing = 0;
    for (const Word& w : words) missing += Has(d, w) ? 0 : 1;
    EXPECT_EQ(0u, missing);
  }

  qiro_test::TempDir roots_;
  qiro_test::Desktop desk_;
  std::unique_ptr<NSIO_MNG> mng_;
  std::unique_ptr<qiro_test::LocalFiles> local_;
  tagHYOKIMODE mode_ = PlainMode();
};

// The places to fail among the calls counted: each call once (a failed call
// writes nothing, so no write is torn).
std::vector<CrashPoint> FaultPoints(const std::vector<std::pair<FileOp, int>>& calls) {
  return CrashPoints(calls, false);
}

// Edit journal, contract 5 (editjournal.h).
TEST_P(FaultTest, EveryWriteOfEachEdit) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  ASSERT_FALSE(words.empty());
  const std::string base = File();
  for (const Edit& edit : WordEdits(words, splitter)) {
    SCOPED_TRACE(edit.name);
    Restore(base);
    // How many calls the edit takes when nothing fails.
    auto d = Obj();
    ASSERT_EQ(1, d->DicOpen());
    const auto calls = Count([&] { ASSERT_EQ(1, edit.run(*d)); });
    ASSERT_GE(calls[0].second, edit.writes);
    ASSERT_EQ(1, d->DicClose());

    for (const CrashPoint& at : FaultPoints(calls)) {
      SCOPED_TRACE(at.Name());
      Restore(base);
      auto e = Obj();
      ASSERT_EQ(1, e->DicOpen());
      Faults().Fail(at.op, at.nth, EIO);
      EXPECT_EQ(0, edit.run(*e));
      Faults().Clear();
      EXPECT_TRUE(base == File()) << "the file is as it was";
      // The same object reads again what it needs; a fresh one opens the file.
      ExpectAll(*e, edit.kept);
      EXPECT_FALSE(edit.done(*e));
      EXPECT_EQ(1, edit.run(*e));
      EXPECT_TRUE(edit.done(*e));
      ASSERT_EQ(1, e->DicClose());
      auto f = Obj(kAccessRead);
      ASSERT_EQ(1, f->DicOpen());
      ExpectAll(*f, edit.kept);
      EXPECT_TRUE(edit.done(*f));
      f->DicClose();
    }
  }

  Word t(splitter);
  // A full disk: nothing can be written, the call says so, nothing is lost.
  Restore(base);
  auto g = Obj();
  ASSERT_EQ(1, g->DicOpen());
  Faults().Fail(FileOp::kWrite, 0, ENOSPC);
  EXPECT_EQ(0, g->AppendWord(t.get(), mode_, nullptr, 0));
  EXPECT_EQ(uint32_t(DERR_DISKFULL), dGetLastError());
  Faults().Clear();
  EXPECT_TRUE(base == File());
  ExpectAll(*g, words);
}

// Edit journal, contract 5 (editjournal.h).
TEST_P(FaultTest, EveryWriteOfASplitAndOfAClose) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  auto d = Obj();
  ASSERT_EQ(1, d->DicOpen());
  Word t(splitter);
  const int b = d->GetBlockInfo().GetBlockNo(t.t.yomi);
  ASSERT_GE(b, 0);
  const auto splitCalls = Count([&] { ASSERT_EQ(1, d->DivideBlock(uint32_t(b), 0)); });
  ASSERT_EQ(1, d->DicClose());
  for (const CrashPoint& at : FaultPoints(splitCalls)) {
    SCOPED_TRACE(at.Name());
    Restore(base);
    auto e = Obj();
    ASSERT_EQ(1, e->DicOpen());
    Faults().Fail(at.op, at.nth, EIO);
    EXPECT_EQ(0, e->DivideBlock(uint32_t(b), 0));
    Faults().Clear();
    EXPECT_TRUE(base == File());
    ExpectAll(*e, words);
  }

  // Close of a user dictionary with changed user areas: a failed write-back
  // leaves the file open and as it was; the next close writes everything.
  Restore(base);
  const UserAreas areas;
  auto prepare = [&]() {
    auto e = Obj();
    EXPECT_EQ(1, e->DicOpen());
    areas.Change(*e);
    return e;
  };
  auto e = prepare();
  const auto closeCalls = Count([&] { ASSERT_EQ(1, e->DicClose()); });
  ASSERT_GE(closeCalls[0].second, 4);
  const std::string closed = File();
  for (const CrashPoint& at : FaultPoints(closeCalls)) {
    SCOPED_TRACE(at.Name());
    Restore(base);
    auto f = prepare();
    Faults().Fail(at.op, at.nth, EIO);
    EXPECT_EQ(0, f->DicClose());
    Faults().Clear();
    EXPECT_TRUE(f->IsOpen());
    EXPECT_TRUE(base == File());
    ASSERT_EQ(1, f->DicClose());
    EXPECT_TRUE(closed == File());
  }
  auto g = Obj(kAccessRead);
  ASSERT_EQ(1, g->DicOpen());
  ExpectAll(*g, words);
  EXPECT_TRUE(areas.In(*g));
}

// A read of the file or a check of its stamp that fails while a reader comes
// back after another object's edit: that request is refused with the file
// layer's error, or answers from the file as it now is, never from what the
// reader read before; the next request answers in full. The edit keeps the
// file's size; locally it keeps its time too, so that only the open file's
// stamp tells of it (the desktop's files have no stamp: there the edit shows
// in the time).
TEST_P(FaultTest, AFailedReadOrChangeCheckServesNothingStale) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  const std::string path = roots_ / "user/d/u.dic";
  const bool local = GetParam() == Where::kLocal;
  const Word gone = words[words.size() / 2];
  std::vector<Word> rest;
  for (const Word& w : words)
    if (w.yomi != gone.yomi) rest.push_back(w);

  // A reader that has read every word and let the file go, then the deletion
  // of `gone` by another object.
  auto prepare = [&] {
    Restore(base);
    auto r = Obj(kAccessRead);
    EXPECT_EQ(1, r->DicOpen());
    ExpectAll(*r, words);
    EXPECT_EQ(1, r->DicClose());
    struct stat before {};
    EXPECT_EQ(0, ::stat(path.c_str(), &before));
    auto w = Obj();
    Word t(gone);
    EXPECT_EQ(1, w->DicOpen());
    EXPECT_EQ(1, w->DeleteWord(t.get(), mode_));
    EXPECT_EQ(1, w->DicClose());
    struct stat after {};
    EXPECT_EQ(0, ::stat(path.c_str(), &after));
    EXPECT_EQ(before.st_size, after.st_size);
    struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    if (!local) times[1].tv_sec += 2;
    EXPECT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    return r;
  };
  // The reader's next request: its open, which checks for a change, then the
  // look-up of `gone`, which reads its block; a fault is set before the step
  // whose calls it counts. -1 refused, else whether it finds `gone`.
  const FileOp blockRead = local ? FileOp::kPread : FileOp::kRead;
  auto request = [&](CDicFileUser& r, const std::function<void(FileOp)>& before) {
    before(FileOp::kFstat);
    if (!r.DicOpen()) return -1;
    before(blockRead);
    const int found = r.SearchKey(gone.t.yomi, 1);
    return found < 0 ? -1 : found == 1 ? Has(r, gone) : 0;
  };

  std::vector<std::pair<FileOp, int>> calls;
  {
    auto r = prepare();
    ASSERT_EQ(0, request(*r, [&](FileOp op) { calls.emplace_back(op, Faults().Calls(op)); }));
    for (auto& [op, count] : calls) count = Faults().Calls(op) - count;
  }
  ASSERT_GT(calls[1].second, 0);
  EXPECT_EQ(local, calls[0].second > 0);
  for (const CrashPoint& at : FaultPoints(calls)) {
    SCOPED_TRACE(at.Name());
    auto r = prepare();
    dSetLastError(DERR_NOTFOUND);
    const int answer = request(*r, [&](FileOp op) {
      if (op == at.op) Faults().Fail(at.op, at.nth, EIO);
    });
    const uint32_t error = dGetLastError();
    Faults().Clear();
    EXPECT_NE(1, answer) << "the deleted word is served";
    if (answer < 0) {
      EXPECT_EQ(uint32_t(DERR_ARG), error);
    }
    ASSERT_EQ(0, request(*r, [](FileOp) {}));
    ExpectAll(*r, rest);
  }
}

// A batch that holds an inner batch ended failed is never kept in part: its
// end fails without a write, and the file is as it was before it began.
// Edit journal, contracts 1 and 6 (editjournal.h).
TEST_P(FaultTest, AFailedInnerBatchFailsTheBatch) {
  Word splitter;
  const std::vector<Word> words = Populate(&splitter);
  const std::string base = File();
  auto d = Obj();
  ASSERT_EQ(1, d->DicOpen());
  const std::vector<Word> batch{Word{"\xB1\xB4", u"\x6D77", 1, 1}, Word{"\xB3\xB4", u"\x5C71", 1, 1}, splitter};
  auto append = [&](const Word& w) {
    Word t(w);
    return d->AppendWord(t.get(), mode_, nullptr, 0);
  };
  d->BeginBatch();
  ASSERT_EQ(1, append(batch[0]));
  d->BeginBatch();
  ASSERT_EQ(1, append(batch[1]));
  EXPECT_EQ(0, d->EndBatch(0));
  ASSERT_EQ(1, append(batch[2]));
  const int writes = Writes();
  EXPECT_EQ(0, d->EndBatch(1));
  EXPECT_EQ(writes, Writes());
  EXPECT_TRUE(base == File());
  ExpectAll(*d, words);
  for (const Word& w : batch) EXPECT_EQ(0, Has(*d, w));
  ASSERT_EQ(1, d->DicClose());
  auto f = Obj(kAccessRead);
  ASSERT_EQ(1, f->DicOpen());
  ExpectAll(*f, words);
  for (const Word& w : batch) EXPECT_EQ(0, Has(*f, w));
}

// Sizes that SetBuffer gives tables 3 to 5 stay when a later edit fails and
// is undone.
TEST_P(FaultTest, SetBufferSizesSurviveALaterFailedEdit) {
  auto d = Obj(kAccessWrite);
  ASSERT_EQ(1, d->Create());
  ASSERT_EQ(1, d->WriteNewFile(U("t"), nullptr, nullptr));
  d->Close();
  d = Obj();
  ASSERT_EQ(1, d->DicOpen());
  std::vector<uint8_t> buf(2048);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i % 251 + 1);
  ASSERT_EQ(1, d->SetBuffer(buf.data(), 1024, 1024, 1024));
  const Word w{"\xB1\xB2", u"\x611B", 1, 1};
  Word t(w);
  Faults().Fail(FileOp::kWrite, 1, EIO);
  EXPECT_EQ(0, d->AppendWord(t.get(), mode_, nullptr, 0));
  Faults().Clear();
  ASSERT_EQ(1, d->DicClose());
  const std::string s = File();
  const std::vector<uint8_t> f(s.begin(), s.end());
  for (uint32_t id = 3; id <= 5; ++id) {
    EXPECT_EQ(1024u, GetBE32(&f[768 + 128 + 8 * id + 4])) << id;  // its directory entry's size
  }
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), f.begin() + 2304));
  d = Obj();
  ASSERT_EQ(1, d->DicOpen());
  ASSERT_EQ(1, d->AppendWord(t.get(), mode_, nullptr, 0));
  EXPECT_EQ(1, Has(*d, w));
}

TEST_P(FaultTest, NewFileWriterReportsEveryFailedWrite) {
  auto d = Obj(kAccessWrite);
  ASSERT_EQ(1, d->Create());
  const auto calls = Count([&] { ASSERT_EQ(1, d->WriteNewFile(U("t"), u"r", u"g")); });
  d->Close();
  ASSERT_GE(calls[0].second, 9);
  const std::string good = File();
  const std::string path = roots_ / "user/d/u.dic";
  // Over an old file, where the name is free, and by the exclusive create
  // (which only ever meets a free name here).
  struct Case {
    bool old, exclusive;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}})
    for (const CrashPoint& at : FaultPoints(calls)) {
      SCOPED_TRACE(at.Name() + (c.old ? " over an old file" : "") + (c.exclusive ? " exclusive" : ""));
      if (c.old) {
        Restore(good);
      } else {
        ::unlink(path.c_str());
      }
      auto e = Obj(kAccessWrite);
      ASSERT_EQ(1, c.exclusive ? e->CreateNew() : e->Create());
      Faults().Fail(at.op, at.nth, EIO);
      EXPECT_EQ(0, e->WriteNewFile(U("t"), u"r", u"g"));
      Faults().Clear();
      e->Close();
      // The name keeps what it had, and nothing half-written stays beside it.
      EXPECT_EQ(c.old, ::access(path.c_str(), F_OK) == 0);
      if (c.old) {
        EXPECT_TRUE(good == File());
      }
      EXPECT_FALSE(TempLeft());
    }
  auto e = Obj(kAccessWrite);
  ASSERT_EQ(1, e->Create());
  ASSERT_EQ(1, e->WriteNewFile(U("t"), u"r", u"g"));
  e->Close();
  EXPECT_TRUE(good == File());

  // The exclusive create never replaces a file: not one there at the start,
  // nor one that takes the name while the new file is written.
  const std::string other = "another file";
  for (const bool meanwhile : {false, true}) {
    SCOPED_TRACE(meanwhile ? "taken meanwhile" : "taken at the start");
    ::unlink(path.c_str());
    if (!meanwhile) Restore(other);
    auto f = Obj(kAccessWrite);
    dSetLastError(DERR_NOTFOUND);
    if (meanwhile) {
      ASSERT_EQ(1, f->CreateNew());
      Restore(other);
      EXPECT_EQ(0, f->WriteNewFile(U("t"), u"r", u"g"));
    } else {
      EXPECT_EQ(0, f->CreateNew());
    }
    EXPECT_EQ(uint32_t(DERR_EXISTS), dGetLastError());
    f->Close();
    EXPECT_EQ(other, File());
    EXPECT_FALSE(TempLeft());
  }
}

// A name that holds no plain file fails the create at once, with what it
// holds, before a byte of a new file is written: the rename at the end could
// never put the file there. What the name holds stays as it was.
TEST_P(FaultTest, ANameHoldingNoPlainFileFailsTheCreateAtOnce) {
  const std::string path = roots_ / "user/d/u.dic";
  ASSERT_TRUE(qiro_test::WriteFile(roots_ / "user/d/text", "text"));
  const struct {
    const char* what;
    std::function<int()> make;
    int err;
  } rows[] = {
      {"a directory", [&] { return ::mkdir(path.c_str(), 0700); }, EISDIR},
      {"a link to a text file", [&] { return ::symlink("text", path.c_str()); }, ELOOP},
      {"a link that leads nowhere", [&] { return ::symlink("nowhere", path.c_str()); }, ELOOP},
      {"a named pipe", [&] { return ::mkfifo(path.c_str(), 0600); }, ENXIO},
  };
  auto type = [&] {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
  };
  for (const auto& r : rows) {
    for (const bool exclusive : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (exclusive ? ", exclusive" : ""));
      ASSERT_EQ(0, r.make());
      const auto was = type();
      const int writes = Writes();
      auto e = Obj(kAccessWrite);
      dSetLastError(0);
      errno = 0;
      EXPECT_EQ(0, exclusive ? e->CreateNew() : e->Create());
      EXPECT_EQ(uint32_t(exclusive ? DERR_EXISTS : DERR_ARG), dGetLastError());
      EXPECT_EQ(exclusive ? EEXIST : r.err, errno);
      EXPECT_EQ(writes, Writes());
      EXPECT_FALSE(TempLeft());
      e->Close();
      EXPECT_EQ(was, type());
      ::rmdir(path.c_str());
      ::unlink(path.c_str());
    }
  }
  EXPECT_EQ("text", qiro_test::ReadFile(roots_ / "user/d/text"));
  // The name free, or a plain file's: made, and replaced.
  for (int i = 0; i < 2; ++i) {
    auto e = Obj(kAccessWrite);
    ASSERT_EQ(1, e->Create());
    EXPECT_EQ(1, e->WriteNewFile(U("t"), nullptr, nullptr));
    e->Close();
    EXPECT_EQ(S_IFREG, type());
  }
}

// When putting the old bytes back fails too, the object refuses every later
// write with the file layer's error and leaves the file alone, until the file
// is opened again.
// Edit journal, contract 5 (editjournal.h).
TEST_P(FaultTest, AFailedUndoLeavesTheObjectRefusedUntilReopened) {
  auto d = Obj(kAccessWrite);
  ASSERT_EQ(1, d->Create());
  ASSERT_EQ(1, d->WriteNewFile(U("t"), nullptr, nullptr));
  d->Close();
  d = Obj();
  ASSERT_EQ(1, d->DicOpen());
  const Word w{"\xB1\xB2", u"\x611B", 1, 1};
  Word t(w);
  ASSERT_EQ(1, d->AppendWord(t.get(), mode_, nullptr, 0));
  std::vector<uint8_t> buf(2048, 0x5A);
  // The first area is written; the second write and every one after it,
  // those of the undo included, fail.
  Faults().Fail(FileOp::kWrite, 2, EIO, true);
  EXPECT_EQ(0, d->SetBuffer(buf.data(), 16, 16, 16));
  Faults().Clear();
  EXPECT_TRUE(d->IsRefused());
  // The record stays at the end of the file, for the next open.
  const std::string path = roots_ / "user/d/u.dic";
  EXPECT_TRUE(RecordHolds(path));
  const std::string left = File();
  const int writes = Writes();
  const Word v{"\xB3", u"\x5B87", 1, 1};
  Word u(v);
  dSetLastError(DERR_NOTFOUND);
  EXPECT_EQ(0, d->AppendWord(u.get(), mode_, nullptr, 0));
  EXPECT_EQ(uint32_t(DERR_ARG), dGetLastError());
  EXPECT_EQ(0, d->DeleteWord(t.get(), mode_));
  EXPECT_EQ(0, d->SetBuffer(buf.data(), 16, 16, 16));
  EXPECT_EQ(uint32_t(DERR_ARG), dGetLastError());
  EXPECT_EQ(writes, Writes());
  EXPECT_TRUE(left == File());
  // Reads still work; opening again lifts the refusal.
  EXPECT_EQ(1, Has(*d, w));
  ASSERT_EQ(1, d->Close());
  ASSERT_EQ(1, d->DicOpen());
  EXPECT_FALSE(d->IsRefused());
  EXPECT_FALSE(RecordHolds(path));
  EXPECT_EQ(1, d->AppendWord(u.get(), mode_, nullptr, 0));
  ASSERT_EQ(1, d->DicClose());
  auto f = Obj(kAccessRead);
  ASSERT_EQ(1, f->DicOpen());
  EXPECT_EQ(1, Has(*f, w));
  EXPECT_EQ(1, Has(*f, v));
}

INSTANTIATE_TEST_SUITE_P(Files, FaultTest, ::testing::Values(Where::kDesktop, Where::kLocal),
                         [](const ::testing::TestParamInfo<Where>& i) {
                           return i.param == Where::kLocal ? "Local" : "Desktop";
                         });

}  // namespace
}  // namespace qiro_test
