// Configuration reader.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmcnf.h"
#include "testhost.h"

using qiro::test::HostConfig;
using qiro::test::TestHost;
using qiro::test::WriteFile;

namespace {

// Switches the built-in defaults off and sets the three texts, so a key that was not passed in has
// to be reported as missing. A client or user text left out is set to an empty string.
HostConfig Files(const std::string& server, const std::string& client = "", const std::string& user = "") {
  HostConfig c;
  c.defaults = false;
  c.server = server;
  c.client = client;
  c.user = user;
  return c;
}

// One question to the reader and its answer. rc is 0 when the key is found and 1 when the default
// is handed back; value is compared in both cases, because the default also comes out through the
// pointer.
struct Lookup {
  const char* section;
  const char* key;
  int rc;
  const char* value;  // expected *out ("<d>" is the default)
};

// Uses EXPECT so that one wrong key does not hide the others of the same text. v starts as null,
// so a call that leaves the pointer unset fails the string comparison too.
void Check(CMCNF_CONF* conf, const Lookup& l, const std::string& ctx) {
  const char* v = nullptr;
  EXPECT_EQ(Cmcnf_GetString(conf, l.section, l.key, "<d>", &v), l.rc) << ctx << " [" << l.section << "] '" << l.key << "'";
  EXPECT_STREQ(v, l.value) << ctx << " [" << l.section << "] '" << l.key << "'";
}

// One conf_ is reused for several texts within a test. It starts zeroed, because Read frees it
// before the first Init has ever filled it.
class ConfigFile : public ::testing::Test {
 protected:
  // A server-side configuration of exactly `text`.
  void Read(const std::string& text) {
    // Drops the sections of the previous text, so a key from an earlier row cannot answer a lookup
    // of this one.
    CmcnfS_FreeConf(&conf_);
    host_ = std::make_unique<TestHost>(Files(text));
    // The 1 selects the server side. ASSERT_EQ returns from the function it stands in, which is
    // why Read has to return void.
    ASSERT_EQ(Cmcnf_Init(&conf_, 1), 0);
  }
  void TearDown() override { CmcnfS_FreeConf(&conf_); }
  CMCNF_CONF conf_{};
  std::unique_ptr<TestHost> host_;
};

// Nothing is trimmed: "Key = value" defines the key "Key " with the value " value". A line splits
// at its first "=", so "a=b=c" gives a the value "b=c". The last duplicate wins, and a later "x="
// makes x count as missing. Section names are case-sensitive, and lines starting with "#" or ";"
// are dropped.
TEST_F(ConfigFile, LinesAreTakenAsTheyStand) {
  // Lines before the first section are ignored. A header may lack its "]", text after the "]" is
  // dropped, and a section that appears again continues the earlier one. CR and LF both end a
  // line, and the last line needs neither. "[]" and "=v" are valid and make an empty section name
  // and an empty key.
  struct Row {
    const char* text;
    // Fixed at three, so a row with fewer questions repeats one. An entry left out would be zeroed
    // and pass null names to the lookup.
    Lookup look[3];
  } rows[] = {
      {"[S]\nKey = value\n", {{"S", "Key", 1, "<d>"}, {"S", "Key ", 0, " value"}, {"S", "Key", 1, "<d>"}}},
      {"[S]\nx=1\nx=2\n", {{"S", "x", 0, "2"}, {"S", "x", 0, "2"}, {"S", "x", 0, "2"}}},
      {"[S]\nx=1\nx=\n", {{"S", "x", 1, "<d>"}, {"S", "x", 1, "<d>"}, {"S", "x", 1, "<d>"}}},
      {"[S]\nflag\na=b=c\n", {{"S", "flag", 1, "<d>"}, {"S", "a", 0, "b=c"}, {"s", "a", 1, "<d>"}}},
      {"#[S]\n;x=1\n[S]\n#a=1\n;b=2\n c=3\n",
       {{"S", "#a", 1, "<d>"}, {"S", ";b", 1, "<d>"}, {"S", " c", 0, "3"}}},
      {"top=1\n[S]\nin=2\n", {{"S", "top", 1, "<d>"}, {"S", "in", 0, "2"}, {"", "top", 1, "<d>"}}},
      {"[Name\nx=1\n[T]junk\ny=2\n", {{"Name", "x", 0, "1"}, {"T", "y", 0, "2"}, {"T]junk", "y", 1, "<d>"}}},
      {"\r\n\r\n[S]\r\n\r\na=1\rb=2\n\n\nc=3", {{"S", "a", 0, "1"}, {"S", "b", 0, "2"}, {"S", "c", 0, "3"}}},
      {"[A]\nk=1\n[B]\nk=2\n[A]\nk=3\nj=4\n", {{"A", "k", 0, "3"}, {"B", "k", 0, "2"}, {"A", "j", 0, "4"}}},
      {"[]\n=v\n[S]\n", {{"", "", 0, "v"}, {"S", "", 1, "<d>"}, {"S", "x", 1, "<d>"}}},
  };
  for (const Row& r : rows) {
    Read(r.text);
    for (const Lookup& l : r.look) Check(&conf_, l, r.text);
  }
}

// Numbers follow the C prefixes: 0x10 is 16, 010 is 8, and 12abc stops at the first letter and
// gives 12. An empty value counts as missing, as it does for strings, and yields the default with
// rc 1.
TEST_F(ConfigFile, NumbersAndItems) {
  Read("[N]\nhex=0x10\noct=010\ndec=12abc\nneg=-5\nbig=0xFFFFFFFF\nempty=\n");
  struct Row {
    const char* key;
    int rc;
    long value;
  } rows[] = {{"hex", 0, 16}, {"oct", 0, 8}, {"dec", 0, 12}, {"neg", 0, -5}, {"empty", 1, 77}, {"none", 1, 77}};
  for (const Row& r : rows) {
    // Differs from the default 77, so the rows with rc 1 show that the default was really written.
    long v = 0;
    EXPECT_EQ(Cmcnf_GetLong(&conf_, "N", r.key, 77, &v), r.rc) << r.key;
    EXPECT_EQ(v, r.value) << r.key;
  }
  unsigned long u = 0;
  EXPECT_EQ(Cmcnf_GetULong(&conf_, "N", "big", 1, &u), 0);
  EXPECT_EQ(u, 0xFFFFFFFFul);  // no clamp at the signed limit
  EXPECT_EQ(Cmcnf_GetULong(&conf_, "N", "hex", 1, &u), 0);
  EXPECT_EQ(u, 16ul);
  EXPECT_EQ(Cmcnf_GetULong(&conf_, "N", "none", 5, &u), 1);
  EXPECT_EQ(u, 5ul);

  const char* next = nullptr;
  // The item is an allocated copy that the caller frees, while next points into the source text
  // just behind the comma.
  char* item = Cmcnf_GetItem("a,b", &next);
  EXPECT_STREQ(item, "a");
  EXPECT_STREQ(next, "b");
  free(item);
  const char* s = "a";
  item = Cmcnf_GetItem(s, &next);
  EXPECT_STREQ(item, "a");
  // Compares addresses, not text: without a comma next stops on the terminator, so a loop over a
  // list can end when it sees the 0.
  EXPECT_EQ(next, s + 1);
  free(item);
  // An empty item is an empty string and not null, and one comma is consumed.
  item = Cmcnf_GetItem(",x", &next);
  EXPECT_STREQ(item, "");
  EXPECT_STREQ(next, "x");
  free(item);
  EXPECT_EQ(Cmcnf_GetLongItem("0x1F,7", &next), 31);
  EXPECT_STREQ(next, "7");
  EXPECT_DOUBLE_EQ(Cmcnf_GetFloatItem("1.5,x", &next), 1.5);
  EXPECT_STREQ(next, "x");
  // Passes a single comma, so the empty item between the two commas is still there for the next
  // call.
  EXPECT_STREQ(Cmcnf_SkipItem(",,y"), ",y");
  s = "last";
  EXPECT_EQ(Cmcnf_SkipItem(s), s + 4);
}

// Side 0 reads the client file and then the user file over it: k goes from "client" to "user", b
// from 1 to 2, and "only" survives because the user file does not name it.
TEST(ConfigInit, ClientAndUserFilesMergeAndTheUserWins) {
  TestHost host(Files("[A]\nk=server\n", "[A]\nk=client\nonly=client\n[B]\nb=1\n",
                      "[B]\nb=2\n[A]\nk=user\n"));
  CMCNF_CONF conf{};
  ASSERT_EQ(Cmcnf_Init(&conf, 0), 0);
  for (const Lookup& l : {Lookup{"A", "k", 0, "user"}, Lookup{"A", "only", 0, "client"}, Lookup{"B", "b", 0, "2"}}) {
    Check(&conf, l, "client");
  }
  // A and B stand in both files and in opposite order; two sections in the list mean that they
  // were joined by name, not appended.
  int sections = 0;
  for (CMCNF_SECT* s = conf.head; s; s = s->next) ++sections;
  EXPECT_EQ(sections, 2);
  // The server side reads its own file alone.
  ASSERT_EQ(Cmcnf_Init(&conf, 1), 0);
  Check(&conf, {"A", "k", 0, "server"}, "server");
  // b came from the client side read into the same conf, so its absence shows that Init replaces
  // old content instead of adding to it.
  Check(&conf, {"B", "b", 1, "<d>"}, "server");
  CmcnfS_FreeConf(&conf);
}

TEST(ConfigInit, ReinitReadsAgainAndPointerFormAllocates) {
  TestHost host(Files("[A]\nk=1\n"));
  // Null makes the pointer form allocate the structure. At the second Init it is set, and the same
  // structure is filled again.
  CMCNF_CONF* conf = nullptr;
  ASSERT_EQ(Cmcnf_Init(&conf, 1), 0);
  ASSERT_NE(conf, nullptr);
  CMCNF_CONF* first = conf;
  Check(conf, {"A", "k", 0, "1"}, "first");
  ASSERT_TRUE(WriteFile(host.confDir() + "/qirovaserver.cf", "[C]\nk=2\n"));
  ASSERT_EQ(Cmcnf_Init(&conf, 1), 0);
  EXPECT_EQ(conf, first);
  Check(conf, {"A", "k", 1, "<d>"}, "second");
  Check(conf, {"C", "k", 0, "2"}, "second");
  // Two steps in this order: the sections hang on the structure, so they are released before the
  // structure itself.
  CmcnfS_FreeConf(conf);
  free(conf);
  const char* v = nullptr;
  // A null configuration is answered like a missing key, with the default and rc 1.
  EXPECT_EQ(Cmcnf_GetString(nullptr, "A", "k", "d", &v), 1);
  EXPECT_STREQ(v, "d");
}

// In these cases Init still reports success and leaves an empty section list; a missing
// configuration is no error.
TEST(ConfigInit, FilesThatAreNotRegularOrMissingAreSkipped) {
  TestHost host(Files(""));
  std::string path = host.confDir() + "/qirovaserver.cf";
  CMCNF_CONF conf{};
  // A directory, then a FIFO (must not block), then no file at all.
  unlink(path.c_str());
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  EXPECT_EQ(Cmcnf_Init(&conf, 1), 0);
  EXPECT_EQ(conf.head, nullptr);
  // unlink does not remove a directory, and mkfifo fails while the name is taken.
  rmdir(path.c_str());
  // An ordinary open of a FIFO for reading waits for a writer, and there is none here, so a reader
  // that opens it that way would hang the run.
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(Cmcnf_Init(&conf, 1), 0);
  EXPECT_EQ(conf.head, nullptr);
  unlink(path.c_str());
  EXPECT_EQ(Cmcnf_Init(&conf, 1), 0);
  EXPECT_EQ(conf.head, nullptr);
  setenv("QIROCONFDIR", (host.root() + "/missing").c_str(), 1);
  EXPECT_EQ(Cmcnf_Init(&conf, 0), 0);
  EXPECT_EQ(conf.head, nullptr);
}

// The NUL cuts off the rest of its own line, so a is "1", but the line after it is still read.
TEST(ConfigInit, EmbeddedNulDoesNotRunPastTheFile) {
  TestHost host(Files(""));
  // The length is passed explicitly, since a string built from the literal alone would end at the
  // NUL. The 1 taken off is the literal's own terminator.
  ASSERT_TRUE(WriteFile(host.confDir() + "/qirovaserver.cf", std::string("[S]\na=1\0junk\nb=2", sizeof "[S]\na=1\0junk\nb=2" - 1)));
  CMCNF_CONF conf{};
  ASSERT_EQ(Cmcnf_Init(&conf, 1), 0);
  Check(&conf, {"S", "a", 0, "1"}, "nul");
  Check(&conf, {"S", "b", 0, "2"}, "nul");
  CmcnfS_FreeConf(&conf);
}

// Keeps the three variables and puts them back, as the environment is shared with the other tests
// of the process. An unset variable is stored as nullopt, which keeps it apart from one set to an
// empty text.
class HomePath : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"HOME", "LOGNAME", "USER"}) {
      const char* v = getenv(n);
      // Copies the text, because the pointer from getenv may not survive a later setenv.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    // Same order as in SetUp, since saved_ is matched by position.
    const char* names[] = {"HOME", "LOGNAME", "USER"};
    for (size_t i = 0; i < 3; ++i) {
      if (saved_[i]) setenv(names[i], saved_[i]->c_str(), 1);
      else unsetenv(names[i]);
    }
  }
  static std::string Path() {
    char* p = CmcnfS_GetHomeFilePath();
    // Null is turned into a visible text, as a std::string must not be built from a null pointer.
    // The path itself is allocated and freed here.
    std::string s = p ? p : "<null>";
    free(p);
    return s;
  }
  std::vector<std::optional<std::string>> saved_;
};

// A HOME that is not empty wins. Otherwise the result is the home directory of the caller's own
// password entry, whatever LOGNAME or USER say.
TEST_F(HomePath, HomeThenPasswordEntryOfTheCaller) {
  struct passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  std::string mine = std::string(me->pw_dir) + "/.qirovaclient.cf";
  // Another user's name: its entry is not the caller's, so the caller's uid decides.
  struct passwd* other = nullptr;
  // Takes the first of these accounts that exists and has another uid, so a run as "daemon" moves
  // on to "nobody".
  for (const char* n : {"daemon", "nobody", "bin"}) {
    other = getpwnam(n);
    if (other && other->pw_uid != getuid()) break;
    other = nullptr;
  }
  ASSERT_NE(other, nullptr);
  std::string otherName = other->pw_name;

  setenv("HOME", "/some/home", 1);
  EXPECT_EQ(Path(), "/some/home/.qirovaclient.cf");
  // An empty HOME has to count like an unset one, or the path would become "/.qirovaclient.cf".
  setenv("HOME", "", 1);
  setenv("LOGNAME", otherName.c_str(), 1);
  unsetenv("USER");
  EXPECT_EQ(Path(), mine);
  unsetenv("HOME");
  unsetenv("LOGNAME");
  setenv("USER", me->pw_name, 1);
  EXPECT_EQ(Path(), mine);
  // An empty LOGNAME and an unknown USER give no usable entry, which leaves the uid.
  setenv("LOGNAME", "", 1);
  setenv("USER", "no-such-user-here", 1);
  EXPECT_EQ(Path(), mine);
}

}  // namespace
