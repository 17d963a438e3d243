// Opening, closing and the operations' statuses through call_dic.
#include <dirent.h>
#include <sys/stat.h>

#include "child.h"
#include "v9test.h"

namespace {

using v9test::Session;

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

std::vector<uint8_t> Small(uint32_t kind) {
  v9gen::Options o;
  o.kind = kind;
  o.maxReadingsPerBlock = 4;
  return v9gen::Build(v9gen::SyntheticEntries(40, 3, kind), o);
}

TEST(Open, StatusOfEachKindOfFailure) {
  qiro_test::TempDir dir;
  auto k8 = Small(8);
  std::vector<uint8_t> garbage(4096, 0x5A);
  std::vector<uint8_t> old1920(64, 0);  // oldest-kind head with 1920 blocks
  old1920[0] = 0x80, old1920[1] = 0x07;
  v9gen::Scramble(old1920.data(), 64);
  std::vector<uint8_t> pls2(200, 0);  // RAM kind with version 2
  std::memcpy(pls2.data(), "DICPLS1", 8);
  pls2[19] = 2;
  std::vector<uint8_t> short8(k8.begin(), k8.begin() + 20);  // a head of 20 bytes only
  std::string dirOnly = dir / "sub";
  mkdir(dirOnly.c_str(), 0755);
  struct Case {
    const char* what;
    std::string path;
    uint32_t kind, status;
  } cases[] = {
      {"kind 8", v9test::Write(dir, "k8", k8), 8, 0},
      {"kind 8 asked as 7", dir / "k8", 7, 7},
      {"garbage", v9test::Write(dir, "g", garbage), 8, 6},
      {"1920 old blocks", v9test::Write(dir, "o", old1920), 3, 6},
      {"RAM version 2", v9test::Write(dir, "p", pls2), 263, 6},
      {"20-byte head: known, then no kind header", v9test::Write(dir, "s", short8), 8, 3},
      {"missing file", dir / "none", 8, 1},
      {"path through a file", dir / "k8/x", 8, 3},
      {"empty file", v9test::Write(dir, "e", {}), 8, 6},
      {"kind asked that no open reads", dir / "k8", 6, 7},
  };
  for (const Case& c : cases) {
    Session s;
    int r = -1;
    EXPECT_EQ(s.Open(c.path, c.kind, &r), c.status) << c.what;
    EXPECT_EQ(r, c.status == 0 ? 1 : 0) << c.what;
  }
}

// An older dictionary's name that holds no plain file (a named pipe no one
// writes, a device, or a link to either) fails the open at once, as a file
// that cannot be opened.
TEST(Open, NoPlainFileIsRefusedAtOnce) {
  qiro_test::TempDir dir;
  const std::string p = dir / "old.dic";
  v9test::Module();
  for (uint32_t kind : {8u, 7u}) {
    SCOPED_TRACE(kind);
    qiro_test::EachNotPlainAt(p, [&](qiro_test::NotPlain) {
      Session s;
      int r = -1;
      EXPECT_EQ(s.Open(p, kind, &r), 1u);  // cannot be opened
      EXPECT_EQ(r, 0);
      EXPECT_EQ(s.mng.descriptors, nullptr);
      return 0;
    });
  }
}

TEST(Open, PathFieldWithoutTerminatorIsRefused) {
  Session s;
  tagDUTPAC& p = s.pac_;
  std::memset(&p, 'a', sizeof p.path);
  p.dicKind = 8;
  EXPECT_EQ(v9test::Module().call(0, &p, &s.mng, 0), 0);
  EXPECT_EQ(p.status, 3u);
}

// Truncating the file after each table fails the open and keeps no
// descriptor: far more failed opens than the manager has descriptors leave it
// usable.
TEST(Open, TruncatedFilesFailAndLeakNothing) {
  qiro_test::TempDir dir;
  for (uint32_t kind : {8u, 7u, 263u, 519u}) {
    v9gen::Layout L;
    v9gen::Options o;
    o.kind = kind;
    o.maxReadingsPerBlock = 4;
    auto full = v9gen::Build(v9gen::SyntheticEntries(40, 5, kind), o, &L);
    std::vector<size_t> cuts = {64, 130, 200, 300, L.rtOff + 3, L.btOff + 5};
    if (L.hufOff) cuts.push_back(L.hufOff + 100);
    if (L.codeOff) cuts.push_back(L.codeOff + 100);
    Session s;
    int failed = 0;
    for (int round = 0; round < 25; ++round) {
      for (size_t cut : cuts) {
        if (cut >= full.size()) continue;
        std::string p = v9test::Write(dir, "t", std::vector<uint8_t>(full.begin(), full.begin() + long(cut)));
        int before = OpenDescriptors();
        EXPECT_NE(s.Open(p, kind), 0u) << "kind " << kind << " cut " << cut;
        EXPECT_EQ(OpenDescriptors(), before) << "kind " << kind << " cut " << cut;
        ++failed;
      }
    }
    EXPECT_GT(failed, 128) << kind;
    std::string good = v9test::Write(dir, "good", full);
    EXPECT_EQ(s.Open(good, kind), 0u) << kind;
    EXPECT_EQ(s.Close(), 0u);
  }
}

TEST(Open, OpenOverAnOpenDictionaryClosesIt) {
  qiro_test::TempDir dir;
  std::string a = v9test::Write(dir, "a", Small(8)), b = v9test::Write(dir, "b", Small(7));
  Session s;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(s.Open(i % 2 ? a : b, i % 2 ? 8 : 7), 0u) << i;
  s.Search();
  uint32_t last;
  EXPECT_EQ(s.ListAll(&last), v9test::Expected(v9gen::SyntheticEntries(40, 3, 8)));
  EXPECT_EQ(s.Close(), 0u);
}

TEST(Operations, StatusesWithAndWithoutADictionary) {
  qiro_test::TempDir dir;
  std::string a = v9test::Write(dir, "a", Small(8));
  auto call = v9test::Module().call;
  Session s;
  auto before = s.pac_;
  auto same = [&] { return std::memcmp(&before, &s.pac_, sizeof before) == 0; };
  // Nothing open: a search has no dictionary, op 3 and op 4 change nothing,
  // a close succeeds.
  s.pac_.status = 77;
  before = s.pac_;
  EXPECT_EQ(call(2, &s.pac_, &s.mng, 0), 0);
  EXPECT_EQ(s.pac_.status, 6u);
  before = s.pac_;
  EXPECT_EQ(call(3, &s.pac_, &s.mng, 0), 0);
  EXPECT_TRUE(same());
  EXPECT_EQ(call(4, &s.pac_, &s.mng, 0), 0);
  EXPECT_TRUE(same());
  EXPECT_EQ(call(1, &s.pac_, &s.mng, 0), 1);
  EXPECT_EQ(s.pac_.status, 0u);
  // Open: mode 2 and op 4 leave the packet alone; op 3 forgets the reading.
  ASSERT_EQ(s.Open(a, 8), 0u);
  s.Search();
  ASSERT_EQ(s.Step(), 0u);
  auto first = s.Current();
  s.pac_.mode = 2;
  before = s.pac_;
  EXPECT_EQ(call(2, &s.pac_, &s.mng, 0), 0);
  EXPECT_TRUE(same());
  EXPECT_EQ(call(4, &s.pac_, &s.mng, 0), 0);
  EXPECT_TRUE(same());
  EXPECT_EQ(call(3, &s.pac_, &s.mng, 0), 0);
  EXPECT_TRUE(same());
  s.pac_.mode = 0;
  ASSERT_EQ(s.Step(), 0u);
  EXPECT_EQ(s.Current(), first);  // listed again from the start reading
  EXPECT_EQ(s.Close(), 0u);
  EXPECT_EQ(call(2, &s.pac_, &s.mng, 0), 0);
  EXPECT_EQ(s.pac_.status, 6u);
}

TEST(Operations, CheckStepAlone) {
  qiro_test::TempDir dir;
  std::string a = v9test::Write(dir, "a", Small(519));
  Session s;
  std::snprintf(s.pac_.path, sizeof s.pac_.path, "%s", a.c_str());
  s.pac_.dicKind = 519;
  EXPECT_EQ(v9test::Module().check(&s.pac_, &s.mng, 0), 1);
  s.pac_.dicKind = 7;
  EXPECT_EQ(v9test::Module().check(&s.pac_, &s.mng, 0), 0);
  EXPECT_EQ(s.pac_.status, 7u);
}

}  // namespace
