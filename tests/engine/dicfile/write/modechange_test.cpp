// A change of open mode on an open dictionary closes it as DicClose does, and
// a batch still open when the file is closed or opened again is dropped whole.
// Each case is checked by a fresh object in a fresh process, where nothing
// this process keeps in memory can stand in for what the file lacks.
#include <filesystem>
#include <functional>
#include <string>

#include "child.h"
#include "edits.h"
#include "enginetest.h"
#include "localfiles.h"
#include "manager/dicmng.h"

using namespace qiro;

namespace qiro_test {
namespace {

class ModeChangeTest : public WriteTest {
 protected:
  static int Append(CDicFile& d, const Word& w) {
    Word t(w);
    return d.AppendWord(t.get(), PlainMode(), nullptr, 0);
  }
  // Whether check holds for the file as a fresh object opened for reading
  // finds it in a child process.
  bool InFreshProcess(const std::string& name, const std::function<bool(CDicFileUser&)>& check) {
    return InChild([&] {
             auto f = Obj(name, kAccessRead);
             return f->DicOpen() && check(*f) ? 0 : 2;
           }) == 0;
  }
  // Descriptors of this process open on the file at path (a removed file's
  // descriptor names it no more).
  static int OpenOn(const std::string& path) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      n += std::filesystem::read_symlink(e.path(), ec).string() == path ? 1 : 0;
    }
    return n;
  }

  const Word a_{"\xB1\xB2", u"\x4E00", 1, 1};
  const Word b_{"\xB3\xB4", u"\x4E8C", 1, 1};
  const Word c_{"\xB5\xB6", u"\x4E09", 1, 1};
  LocalFiles files_;
};

// The user areas changed while the file is open for writing are written by a
// switch to reading. When that write fails, the switch answers 0 and the file
// stays open for writing, as it was on disk, with the areas still to be
// written by the next switch. A switch to the mode the file has closes nothing.
TEST_F(ModeChangeTest, ASwitchToReadingWritesTheUserAreas) {
  const UserAreas areas;
  auto d = OpenNew("u.dic");
  areas.Change(*d);
  ASSERT_EQ(1, d->SetOpenMode(kAccessReadWrite));
  EXPECT_TRUE(d->IsOpen());
  const std::string before = ReadFile(Path("u.dic"));
  files_.Fail(FileOp::kWrite, 0);
  EXPECT_EQ(0, d->SetOpenMode(kAccessRead));
  files_.Clear();
  EXPECT_TRUE(d->IsOpen());
  EXPECT_EQ(kAccessReadWrite, d->GetOpenMode());
  EXPECT_TRUE(before == ReadFile(Path("u.dic")));
  ASSERT_EQ(1, d->SetOpenMode(kAccessRead));
  EXPECT_FALSE(d->IsOpen());
  EXPECT_TRUE(InFreshProcess("u.dic", [&](CDicFileUser& f) { return areas.In(f); }));
  // Opened again for reading, the object finds them too.
  ASSERT_EQ(1, d->DicOpen());
  EXPECT_TRUE(areas.In(*d));
}

// A batch open when the file is closed is dropped there, however it is closed
// and however deep: nothing it collected reaches the file or stays in memory,
// the edits that follow before its EndBatch are kept on their own, and its
// EndBatch answers 0 at every level. User areas a close writes are written
// all the same. A batch begun afterwards is kept as before.
TEST_F(ModeChangeTest, ABatchAcrossACloseIsDroppedAndItsEndFails) {
  const UserAreas areas;
  const struct {
    const char* name;
    std::function<int(CDicFileUser&)> cut;
    int levels;
    bool withAreas;
  } cases[] = {
      {"switch to reading", [](CDicFileUser& d) { return d.SetOpenMode(kAccessRead) && d.DicOpen(); }, 1, false},
      {"close and open", [](CDicFileUser& d) { return d.DicClose() && d.DicOpen(); }, 1, false},
      {"switch with user areas to write, nested",
       [](CDicFileUser& d) { return d.SetOpenMode(kAccessRead) && d.DicOpen(); }, 2, true},
      {"close by the plain file's close", [](CDicFileUser& d) { return d.Close() && d.DicOpen(); }, 1, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "u" + std::to_string(n++) + ".dic";
    auto d = OpenNew(name);
    if (c.withAreas) areas.Change(*d);
    for (int i = 0; i < c.levels; ++i) d->BeginBatch();
    ASSERT_EQ(1, Append(*d, a_));
    ASSERT_EQ(1, Append(*d, b_));
    ASSERT_EQ(1, c.cut(*d));
    EXPECT_EQ(0, Has(*d, a_));
    EXPECT_EQ(0, Has(*d, b_));
    ASSERT_EQ(1, d->SetOpenMode(kAccessReadWrite));
    ASSERT_EQ(1, d->DicOpen());
    EXPECT_EQ(1, Append(*d, c_));
    for (int i = 0; i < c.levels; ++i) {
      dSetLastError(77);
      EXPECT_EQ(0, d->EndBatch(1));
      EXPECT_EQ(uint32_t(DERR_ARG), dGetLastError());
    }
    EXPECT_EQ(1, Has(*d, c_));
    EXPECT_EQ(0, Has(*d, a_));
    d->BeginBatch();
    ASSERT_EQ(1, Append(*d, a_));
    EXPECT_EQ(1, d->EndBatch(1));
    ASSERT_EQ(1, d->DicClose());
    EXPECT_TRUE(InFreshProcess(name, [&](CDicFileUser& f) {
      return Has(f, a_) == 1 && Has(f, b_) == 0 && Has(f, c_) == 1 && areas.In(f) == c.withAreas;
    }));
  }
}

// The file is let go at a switch: another process may then replace it (a
// copy), and the next edit of this object edits the file of the name again,
// which a fresh process finds with the edit.
TEST_F(ModeChangeTest, ASwitchLetsTheFileGo) {
  ASSERT_EQ(1, MakeNew("src.dic", "copied"));
  auto d = OpenNew("u.dic");
  ASSERT_EQ(1, Append(*d, a_));
  ASSERT_EQ(1, OpenOn(Path("u.dic")));
  ASSERT_EQ(1, d->SetOpenMode(kAccessRead));
  EXPECT_EQ(0, OpenOn(Path("u.dic")));
  EXPECT_EQ(0, InChild([&] {
    CDicManager manager(mng_.get(), 0);
    return manager.CopyDicFile(Path("src.dic").c_str(), Path("u.dic").c_str()) ? 0 : 2;
  }));
  ASSERT_EQ(1, d->SetOpenMode(kAccessReadWrite));
  ASSERT_EQ(1, d->DicOpen());
  EXPECT_EQ(0, Has(*d, a_));
  ASSERT_EQ(1, Append(*d, b_));
  ASSERT_EQ(1, d->DicClose());
  EXPECT_TRUE(InFreshProcess("u.dic", [&](CDicFileUser& f) { return Has(f, a_) == 0 && Has(f, b_) == 1; }));
}

}  // namespace
}  // namespace qiro_test
