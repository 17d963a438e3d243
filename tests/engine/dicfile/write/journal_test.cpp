// The edit journal's keeping of an edit's writes: writes that stand apart,
// touch, overlap several held ranges, fall inside one, rewrite bytes with the
// values they have, or grow the file read back within the edit as written and
// reach the file as written. A process that dies at any write or flush of the
// commit, or before the record's cut, leaves the file as it was. Tests cite
// the points of the edit journal's contract (editjournal.h) they check.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "edits.h"
#include "enginetest.h"
#include "localfiles.h"

using namespace qiro;

namespace qiro_test {
namespace {

constexpr uint32_t kBase = 4096;

// One write: n bytes at pos, new values, or (same) the values the bytes have.
struct Put {
  uint32_t pos;
  uint32_t n;
  bool same;
};

struct Case {
  const char* name;
  std::vector<Put> puts;
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"apart", {{100, 10, false}, {300, 10, false}}},
      {"touching after and before", {{100, 10, false}, {110, 10, false}, {90, 10, false}}},
      {"over several", {{100, 10, false}, {130, 10, false}, {160, 10, false}, {95, 80, false}}},
      {"inside one", {{100, 100, false}, {120, 10, false}, {100, 5, false}, {195, 5, false}}},
      {"over the end of one and the start of another", {{100, 20, false}, {140, 20, false}, {110, 40, false}}},
      {"same values around changes", {{0, kBase, true}, {2000, 1, false}, {2070, 3, false}, {4095, 1, false}}},
      {"same values over new ones", {{500, 200, false}, {400, 400, true}, {1000, 64, true}}},
      {"growth with a gap", {{4090, 20, false}, {4200, 10, false}, {4000, 300, true}}},
  };
  std::mt19937 rng(17);
  Case random{"random", {}};
  for (int i = 0; i < 300; ++i) random.puts.push_back({uint32_t(rng() % (kBase + 200)), uint32_t(1 + rng() % 300), rng() % 3 == 0});
  cases.push_back(random);
  return cases;
}

class JournalTest : public WriteTest {
 protected:
  JournalTest() {
    std::mt19937 rng(5);
    for (uint32_t i = 0; i < kBase; ++i) base_.push_back(char(rng()));
  }

  std::unique_ptr<CDicFile> OpenFile() {
    auto d = NewDic("f.bin", kAccessReadWrite);
    EXPECT_EQ(1, d->Open());
    return d;
  }

  // Runs the case's writes in one edit; model gets what the file then holds.
  // With check, each write is read back within the edit.
  void Run(CDicFile& d, const Case& c, std::string* model, bool check) {
    *model = base_;
    uint8_t next = 1;
    d.BeginBatch();
    for (const Put& p : c.puts) {
      if (model->size() < p.pos + p.n) model->resize(p.pos + p.n, '\0');
      std::string bytes = model->substr(p.pos, p.n);
      if (!p.same)
        for (char& b : bytes) b = char(b + next++ % 251 + 1);
      model->replace(p.pos, p.n, bytes);
      ASSERT_EQ(1, d.Bytes().WriteAt(p.pos, bytes.data(), p.n));
      if (check) {
        std::string read(model->size(), '\0');
        ASSERT_EQ(1, d.Bytes().ReadAt(0, read.data(), uint32_t(read.size())));
        ASSERT_TRUE(read == *model) << "after a write at " << p.pos;
      }
    }
    ASSERT_EQ(1, d.EndBatch(1));
  }

  std::string base_;
  LocalFiles files_;
};

// Contracts 1 and 2.
TEST_F(JournalTest, WritesReachTheFileAsWritten) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(Path("f.bin"), base_));
    auto d = OpenFile();
    std::string model;
    Run(*d, c, &model, true);
    d->Close();
    EXPECT_TRUE(ReadFile(Path("f.bin")) == model);
    EXPECT_FALSE(RecordHolds(Path("f.bin")));
  }
}

// Contracts 2 and 4.
TEST_F(JournalTest, ADeadWriterLeavesTheFileAsItWas) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(Path("f.bin"), base_));
    std::string model;
    const int writes = files_.Calls(FileOp::kWrite);
    const int flushes = files_.Calls(FileOp::kFsync);
    const int cuts = files_.Calls(FileOp::kFtruncate);
    {
      auto d = OpenFile();
      Run(*d, c, &model, false);
    }
    const std::vector<std::pair<FileOp, int>> calls = {{FileOp::kWrite, files_.Calls(FileOp::kWrite) - writes},
                                                       {FileOp::kFsync, files_.Calls(FileOp::kFsync) - flushes},
                                                       {FileOp::kFtruncate, files_.Calls(FileOp::kFtruncate) - cuts}};
    ASSERT_GE(calls[0].second, 2);
    for (const CrashPoint& at : CrashPoints(calls)) {
      SCOPED_TRACE(at.Name());
      ASSERT_TRUE(WriteFile(Path("f.bin"), base_));
      const pid_t pid = fork();
      if (pid == 0) {
        auto d = OpenFile();
        files_.Crash(at, 0);
        Run(*d, c, &model, false);
        _exit(3);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      // Opening puts back what the record holds; a torn one (the file not
      // touched) stays past the file's end, where no reader of the format looks.
      auto d = OpenFile();
      d->Close();
      const std::string now = ReadFile(Path("f.bin"));
      CUndoRecord r;
      EXPECT_TRUE(now.compare(0, base_.size(), base_) == 0 && (now.size() == base_.size() || !RecordOf(now, &r)));
    }
  }
}

// A journal of the first version (no birth time), as a crash of an earlier
// release leaves it: put back into the file it names, by name and file number,
// whatever device number it recorded (a remount may change it); any other file
// keeps its bytes.
// Contracts 3 and 4.
TEST_F(JournalTest, AFirstVersionJournalIsPutBackIntoItsOwnFile) {
  auto crc = [](const std::string& b, size_t skip) {
    uint32_t c = ~0u;
    for (size_t i = 0; i < b.size(); ++i) {
      if (i >= skip && i < skip + 4) continue;
      c ^= uint8_t(b[i]);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
  };
  auto be32 = [](std::string& b, size_t at, uint64_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (24 - 8 * i));
  };
  struct Row {
    const char* name;
    const char* journalName;
    uint64_t devDelta;
    uint64_t inoDelta;
    bool putBack;
  };
  for (const Row& r : {Row{"its own file", "f.bin", 0, 0, true}, Row{"another device number", "f.bin", 1, 0, true},
                       Row{"another file number", "f.bin", 0, 1, false}, Row{"another name", "g.bin", 0, 0, false}}) {
    SCOPED_TRACE(r.name);
    std::string now = base_;
    for (uint32_t i = 100; i < 140; ++i) now[i] = char(now[i] ^ 0x5A);
    ASSERT_TRUE(WriteFile(Path("f.bin"), now));
    struct stat st {};
    ASSERT_EQ(0, ::stat(Path("f.bin").c_str(), &st));
    const std::string name = r.journalName;
    std::string j(46 + name.size() + 8 + 40, '\0');
    std::memcpy(j.data(), "QJOURNAL", 8);
    be32(j, 8, 1);
    be32(j, 12, j.size());
    be32(j, 20, base_.size());
    be32(j, 24, (uint64_t(st.st_dev) + r.devDelta) >> 32);
    be32(j, 28, uint32_t(st.st_dev + r.devDelta));
    be32(j, 32, (uint64_t(st.st_ino) + r.inoDelta) >> 32);
    be32(j, 36, uint32_t(st.st_ino + r.inoDelta));
    be32(j, 40, 1);
    j[44] = 0;
    j[45] = char(name.size());
    std::memcpy(j.data() + 46, name.data(), name.size());
    be32(j, 46 + name.size(), 100);
    be32(j, 50 + name.size(), 40);
    std::memcpy(j.data() + 54 + name.size(), base_.data() + 100, 40);
    be32(j, 16, crc(j, 16));
    ASSERT_TRUE(WriteFile(Path("f.bin-journal"), j));
    auto d = OpenFile();
    d->Close();
    EXPECT_TRUE(ReadFile(Path("f.bin")) == (r.putBack ? base_ : now));
  }
}

// A change of open mode closes the dictionary as Close does: no descriptor of
// it stays open, and a new file never finished goes, the name keeping what
// it had.
TEST_F(JournalTest, AModeChangeClosesTheFileAsCloseDoes) {
  auto open = [&](const std::string& prefix) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      n += std::filesystem::read_symlink(e.path(), ec).string().rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
  };
  auto d = OpenNew("u.dic");
  Word w{"\xB1\xB2", u"\x4E00", 1, 1};
  ASSERT_EQ(1, d->AppendWord(w.get(), PlainMode(), nullptr, 0));
  ASSERT_EQ(1, open(Path("u.dic")));
  ASSERT_EQ(1, d->SetOpenMode(kAccessRead));
  EXPECT_FALSE(d->IsOpen());
  EXPECT_EQ(0, open(Path("u.dic")));
  ASSERT_EQ(1, d->DicOpen());
  EXPECT_EQ(1, Has(*d, w));
  d.reset();

  const std::string before = ReadFile(Path("u.dic"));
  auto n = Obj("u.dic", kAccessWrite);
  ASSERT_EQ(1, n->Create());
  ASSERT_EQ(1, open(Path("u.dic-new")));
  ASSERT_EQ(1, n->SetOpenMode(kAccessRead));
  EXPECT_EQ(0, open(Path("u.dic")));
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_NE(0u, e.path().filename().string().rfind("u.dic-new", 0)) << e.path();
  EXPECT_EQ(Path("u.dic"), reinterpret_cast<const char*>(n->GetFileName()));
  EXPECT_TRUE(before == ReadFile(Path("u.dic")));
}

}  // namespace
}  // namespace qiro_test
