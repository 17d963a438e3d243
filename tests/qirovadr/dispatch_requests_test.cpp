// A host's requests over a configured set, each call one request: a word that
// another process registers while the set stays open is seen at the next
// request, by the look-up of call 257 and by the walk of call 516 alike.
#include <sys/wait.h>
#include <unistd.h>

#include "dicfile/userdic.h"
#include "dispatch.h"

namespace dispatch_test {
namespace {

TEST_F(Dispatch, ASetSeesAnotherProcessesWordAtItsNextRequest) {
  const std::string sys = dir_ / "sys.dic";
  ASSERT_TRUE(qiro_test::BuildDictionary(mng_.get(), sys, {{"\xB1\xB2", {u"亜"}}}, {}));
  const std::string user = NewUser("user.dic");
  ConfigureSet(0, user, sys);
  tagDICSET configured{0, 0, nullptr, nullptr};
  tagUTPAC open{};
  open.dicSet = &configured;
  open.kind = 15;
  open.mode = DIC_READONLY;
  ASSERT_EQ(1, Utl(514, open)) << open.error;
  auto hinsi = [&](std::string yomi) {
    uint8_t anl[19] = {};
    tagDICGET g{};
    g.yomi = reinterpret_cast<uint8_t*>(yomi.data());
    g.anl = anl;
    g.mode = 1;
    tagANLPAC a{};
    a.dicGet = &g;
    EXPECT_EQ(1, Anl(257, a)) << a.error;
    return g.status;
  };
  auto listed = [&](const std::string& yomi) { return ListSet(configured.handle, false).words.count(yomi); };

  std::string added = "\xB3\xB4";
  ASSERT_EQ(1u, hinsi("\xB1\xB2"));
  ASSERT_EQ(0u, hinsi(added));
  ASSERT_EQ(1u, listed("\xB1\xB2"));
  ASSERT_EQ(0u, listed(added));

  // The child registers through the engine built into this program, which
  // holds none of the module's files.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    qiro::CDicFileUser d(mng_.get(), 0);
    d.SetFileName(reinterpret_cast<const unsigned char*>(user.c_str()));
    d.SetOpenMode(qiro::kAccessReadWrite);
    std::u16string w = u"江";
    qiro::tagTANGO t{reinterpret_cast<uint8_t*>(added.data()), w.data(), 1, 1};
    const qiro::tagHYOKIMODE plain{};
    _exit(d.DicOpen() && d.AppendWord(&t, plain, nullptr, 0) && d.DicClose() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The walk first: the look-up would open the same set's members again.
  EXPECT_EQ(1u, listed(added));
  EXPECT_EQ(1u, listed("\xB1\xB2"));
  EXPECT_EQ(1u, hinsi(added));
  tagUTPAC close{};
  close.dicSet = &configured;
  EXPECT_EQ(1, Utl(515, close)) << close.error;
}

}  // namespace
}  // namespace dispatch_test
