// Dictionary settings: defaults, setters, names and the settings block.
#include <cstring>
#include <functional>

#include "sets_fixture.h"

namespace sets_test {
namespace {

// The four bytes are read in host byte order. Copying them out with memcpy keeps the read valid at
// offsets that are not aligned for a uint32_t.
uint32_t Word(const uint8_t* block, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, block + at, 4);
  return v;
}

// The result is a copy that ends at the first zero byte, so a later write to the block does not
// change a string already taken.
std::string Field(const uint8_t* block, uint32_t at) { return reinterpret_cast<const char*>(block + at); }

// A name record over caller buffers.
struct Names {
  // The record's pointers lead into this object's own arrays, so a copied Names would still point
  // at the buffers of the first one. The use words and the unset names start as zero.
  explicit Names(uint32_t set) {
    s.setNo = set;
    s.user = user;
    for (int i = 0; i < 10; ++i) s.sys[i] = sys[i];
  }
  char user[261] = {};
  char sys[10][261] = {};
  tagDICFILESET s{};
};

TEST(DicPropertyTest, Defaults) {
  CDicProperty p;
  EXPECT_EQ(nullptr, p.Block());
  for (uint32_t set = 0; set < 10; ++set) {
    const tagSETVALUES* v = p.GetSetValues(set);
    // Index 0 is the learning mode, 1 to 7 are the auto-append modes of kinds 0 to 6, 8 is the AI
    // mode, 9 the caps and 10 the take-in mode. The setter rows in the next test read them by
    // these indexes.
    const uint32_t want[11] = {1, 3, 1, 1, 1, 1, 1, 3, 2, 1, 0};
    EXPECT_EQ(0, std::memcmp(v->value, want, sizeof want)) << set;
  }
  EXPECT_EQ(std::u16string(u"辞書１"), std::u16string(p.GetSetValues(0)->title));
  // The title digit is the set number plus one, modulo ten: set 0 shows １, and set 9 wraps round
  // to ０.
  EXPECT_EQ(std::u16string(u"辞書０"), std::u16string(p.GetSetValues(9)->title));
  const tagHYOKIMODE& m = p.GetHyokiMode();
  EXPECT_EQ(std::string(" !\"#$%&'()*+,-./:;?@[\\]^_`{|}~"), std::string(reinterpret_cast<const char*>(m.halfList)));
  EXPECT_EQ(1u, m.unifyKindMask);
  EXPECT_EQ(1u, m.unifyOption);
  EXPECT_EQ(0u, m.okuriMode);
  EXPECT_EQ(0u, p.GetPreferSwitch());
  // Sets run from 0 to 9. The first number past the end gives null and is not clamped to set 9.
  EXPECT_EQ(nullptr, p.GetSetValues(10));
  EXPECT_EQ(nullptr, p.GetSetValues(99));
}

TEST(DicPropertyTest, SettersTakeOnlyTheirRange) {
  struct Row {
    const char* name;
    std::function<int(CDicProperty&, uint32_t*)> call;
    int result;
    std::function<uint32_t(const CDicProperty&)> read;
    uint32_t after;
  };
  // Captures set and k by value because the returned reader is stored in the table and runs after
  // this call has ended.
  auto value = [](uint32_t set, uint32_t k) {
    return [=](const CDicProperty& p) { return p.GetSetValues(set)->value[k]; };
  };
  // For a refused call, the last column is the default that must still be there. The set 10 row
  // reads set 2 to show that the call did not land elsewhere. Two numbers are packed into one
  // where both matter: 404 means current and default set are both 4, while 700 means the current
  // set moved to 7 and the default stayed 0.
  const Row rows[] = {
      {"learning 0", [](CDicProperty& p, uint32_t* v) { return p.SetGakuMode(2, 0, v); }, 1, value(2, 0), 0},
      {"learning 2", [](CDicProperty& p, uint32_t* v) { return p.SetGakuMode(2, 2, v); }, 0, value(2, 0), 1},
      {"learning, set 10", [](CDicProperty& p, uint32_t* v) { return p.SetGakuMode(10, 0, v); }, 0, value(2, 0), 1},
      {"auto kind 6 mode 0", [](CDicProperty& p, uint32_t* v) { return p.SetAutoAppendMode(1, 6, 0, v); }, 1,
       value(1, 7), 0},
      {"auto mode 4", [](CDicProperty& p, uint32_t* v) { return p.SetAutoAppendMode(1, 6, 4, v); }, 0, value(1, 7), 3},
      {"auto kind 7", [](CDicProperty& p, uint32_t* v) { return p.SetAutoAppendMode(1, 7, 0, v); }, 0, value(1, 7), 3},
      {"AI 2", [](CDicProperty& p, uint32_t* v) { return p.SetAiGakuMode(0, 0, v); }, 1, value(0, 8), 0},
      {"AI 3", [](CDicProperty& p, uint32_t* v) { return p.SetAiGakuMode(0, 3, v); }, 0, value(0, 8), 2},
      {"caps, any", [](CDicProperty& p, uint32_t* v) { return p.SetAppendCaps(9, 77, v); }, 1, value(9, 9), 77},
      {"take-in 1", [](CDicProperty& p, uint32_t* v) { return p.SetTakeInMode(3, 1, v); }, 1, value(3, 10), 1},
      {"take-in 2", [](CDicProperty& p, uint32_t* v) { return p.SetTakeInMode(3, 2, v); }, 0, value(3, 10), 0},
      {"default set 4", [](CDicProperty& p, uint32_t* v) { return p.SetDefaultDic(4, v); }, 1,
       [](const CDicProperty& p) { return p.GetCurrentSet() * 100 + p.GetDefaultSet(); }, 404},
      {"active set 10", [](CDicProperty& p, uint32_t* v) { return p.SetActiveDic(10, v); }, 0,
       [](const CDicProperty& p) { return p.GetCurrentSet(); }, 0},
      {"active set 7", [](CDicProperty& p, uint32_t* v) { return p.SetActiveDic(7, v); }, 1,
       [](const CDicProperty& p) { return p.GetCurrentSet() * 100 + p.GetDefaultSet(); }, 700},
  };
  for (const Row& r : rows) {
    // A new object for each row keeps the rows independent, so their order does not matter.
    CDicProperty p;
    uint32_t prev = 12345;
    EXPECT_EQ(r.result, r.call(p, &prev)) << r.name;
    EXPECT_EQ(r.after, r.read(p)) << r.name;
  }
  // The previous value comes back; titles up to 65 units.
  CDicProperty p;
  uint32_t prev = 0;
  ASSERT_EQ(1, p.SetAutoAppendMode(5, AUTO_KUGIRI, 2, &prev));
  EXPECT_EQ(3u, prev);
  EXPECT_EQ(2u, p.GetAutoAppendMode(5, AUTO_KUGIRI));
  // A bad set or kind reads as 0. Mode 0 is also a value the setter accepts, so a caller cannot
  // tell the two apart from the result alone.
  EXPECT_EQ(0u, p.GetAutoAppendMode(10, AUTO_KUGIRI));
  EXPECT_EQ(0u, p.GetAutoAppendMode(5, 7));
  const std::u16string t65(65, u'題'), t66(66, u'題');
  EXPECT_EQ(1, p.SetDicSetTitle(1, t65.c_str()));
  EXPECT_EQ(t65, std::u16string(p.GetSetValues(1)->title));
  EXPECT_EQ(0, p.SetDicSetTitle(1, t66.c_str()));
  EXPECT_EQ(0, p.SetDicSetTitle(10, u"x"));
  // Neither refused call touched the title; the 66-unit one was not cut down to fit.
  EXPECT_EQ(t65, std::u16string(p.GetSetValues(1)->title));
  // Without a block, sharing and the on-memory flag stay off.
  int old = -1;
  // The call answers 1 although the flag stays 0, so a caller that needs to know must read the
  // flag back.
  EXPECT_EQ(1, p.SetShareDic(1, &old));
  EXPECT_EQ(0u, p.GetShareFlag());
  EXPECT_EQ(1, p.SetOnMemoryDic(1, &old));
  EXPECT_EQ(0, old);
  EXPECT_EQ(0u, p.GetOnMemory());
}

TEST(DicPropertyTest, NamesAndTheirLimits) {
  CDicProperty p;
  Names in(3);
  std::strcpy(in.user, "user.dic");
  std::strcpy(in.sys[0], "main.dic");
  std::strcpy(in.sys[2], "third.dic");
  in.s.use[0] = 1;
  // A value other than 0 or 1 shows that the use word is stored as given and not reduced to a yes
  // or no.
  in.s.use[2] = 5;
  ASSERT_EQ(1, p.SetDicName(&in.s));
  Names out(3);
  ASSERT_EQ(1, p.GetDicName(&out.s));
  EXPECT_EQ("user.dic", std::string(out.user));
  EXPECT_EQ("main.dic", std::string(out.sys[0]));
  EXPECT_EQ("", std::string(out.sys[1]));
  EXPECT_EQ(5u, out.s.use[2]);
  // A name over 260 bytes changes nothing; an empty one releases the name.
  Names bad(3);
  // All 261 bytes are filled, so the row has no room for a terminator and the next zero is the
  // first byte of sys[2]. The name therefore measures 261, one over the limit.
  std::memset(bad.sys[1], 'x', 261);
  std::strcpy(bad.user, "other.dic");
  EXPECT_EQ(0, p.SetDicName(&bad.s));
  // The same record carried a valid new user name. That it was not taken shows that one bad name
  // refuses the whole record.
  EXPECT_EQ("user.dic", std::string(p.GetDicUserName(3)));
  std::memset(bad.sys[1], 'x', 260);
  bad.sys[1][260] = 0;
  EXPECT_EQ(1, p.SetDicName(&bad.s));
  EXPECT_EQ(260u, std::strlen(p.GetDicSystemName(3, 1)));
  // The accepted record had an empty name in slot 0, which released "main.dic". A released name
  // reads as a null pointer here, not as an empty string.
  EXPECT_EQ(nullptr, p.GetDicSystemName(3, 0));
  Names ten(10);
  EXPECT_EQ(0, p.SetDicName(&ten.s));
  EXPECT_EQ(0, p.GetFwdMatchDic(&ten.s));
  // Forward-match names are kept apart.
  Names fwd(3);
  std::strcpy(fwd.user, "fwd.dic");
  ASSERT_EQ(1, p.SetFwdMatchDic(&fwd.s));
  EXPECT_EQ("other.dic", std::string(p.GetDicUserName(3)));
  // Mode-dependent names.
  const std::string n261(261, 'm');
  const char* md[10] = {"md1", nullptr, "md3"};
  // The 9 belongs to a null name. It is dropped with that name and reads back as 0 below, while
  // the 4 of slot 2 stays in its place.
  const uint16_t modes[10] = {2, 9, 4};
  ASSERT_EQ(1, p.SetModeDependDic(md, modes));
  char buf[10][261];
  char* names[10];
  for (int i = 0; i < 10; ++i) names[i] = buf[i];
  uint16_t back[10];
  ASSERT_EQ(1, p.GetModeDependDic(names, back));
  EXPECT_EQ("md3", std::string(buf[2]));
  EXPECT_EQ("", std::string(buf[1]));
  EXPECT_EQ(0, back[1]);
  EXPECT_EQ(4, back[2]);
  const char* tooLong[10] = {n261.c_str()};
  EXPECT_EQ(0, p.SetModeDependDic(tooLong, modes));
  ASSERT_EQ(1, p.GetModeDependDic(names, back));
  // The list that was refused for its first name left the earlier list as it was.
  EXPECT_EQ("md1", std::string(buf[0]));
  // User names and folders.
  const std::u16string u260(260, u'a'), u261(261, u'a');
  EXPECT_EQ(1, p.SetUserName(u"taro", u260.c_str()));
  EXPECT_EQ(0, p.SetUserName(u261.c_str(), u"x"));
  // Room for the longest accepted name, 260 units, and its terminator.
  char16_t a[261], b[261];
  p.GetUserName(a, b);
  EXPECT_EQ(std::u16string(u"taro"), std::u16string(a));
  EXPECT_EQ(u260, std::u16string(b));
  EXPECT_EQ(1, p.SetFolderNames("/sys", "/usr"));
  EXPECT_EQ(0, p.SetFolderNames(n261.c_str(), "/other"));
  // The long system folder refused the call as a whole, so the valid "/other" beside it was not
  // stored either.
  EXPECT_EQ(std::string("/usr"), p.GetUserFolder());
}

TEST(DicPropertyTest, TheBlockMirrorsTheSettings) {
  CDicProperty p;
  // The block exists only after Init; a newly constructed object has none, as the Defaults test
  // shows.
  ASSERT_EQ(1, p.Init(u"taro", nullptr, nullptr));
  const uint8_t* b = p.Block();
  ASSERT_NE(nullptr, b);
  // Set 2's record starts at 8 + 2 * 3088; its values at 2912, its title at 2956.
  const uint32_t rec2 = 8 + 2 * 3088;
  EXPECT_EQ(1u, Word(b, rec2 + 2912)) << "learning";
  // Byte 40 is value 10. Right after Init the block holds 1 here while the local copy still reads
  // 0, so the two sides are not equal in every value.
  EXPECT_EQ(1u, Word(b, rec2 + 2912 + 40)) << "take-in starts on in the block";
  EXPECT_EQ(0u, p.GetSetValues(2)->value[SETVAL_TAKEIN]);
  char16_t title[4];
  std::memcpy(title, b + rec2 + 2956, sizeof title);
  // Only the first three units are compared, so the check does not rest on what follows the title.
  EXPECT_EQ(std::u16string(u"辞書３"), std::u16string(title, 3));
  ASSERT_EQ(1, p.SetGakuMode(2, 0, nullptr));
  EXPECT_EQ(0u, Word(b, rec2 + 2912));
  ASSERT_EQ(1, p.SetDefaultDic(6, nullptr));
  EXPECT_EQ(6u, Word(b, 4));
  int old = -1;
  ASSERT_EQ(1, p.SetOnMemoryDic(1, &old));
  EXPECT_EQ(1u, p.GetOnMemory());
  // Ten set records from 8 end at 30888, where the forward-match records begin. Ten more of the
  // same size end at 61768, the place of this word.
  EXPECT_EQ(1u, Word(b, 61768));
  Names in(2);
  std::strcpy(in.user, "u.dic");
  std::strcpy(in.sys[1], "s1.dic");
  in.s.use[1] = 3;
  ASSERT_EQ(1, p.SetDicName(&in.s));
  EXPECT_EQ("u.dic", Field(b, rec2));
  // Skips the user name and system name 0 to reach system name 1, whose use word is likewise the
  // second one, at 2872 + 4.
  EXPECT_EQ("s1.dic", Field(b, rec2 + 261 + 261));
  EXPECT_EQ(3u, Word(b, rec2 + 2872 + 4));
  Names fwd(0);
  std::strcpy(fwd.sys[0], "f.dic");
  ASSERT_EQ(1, p.SetFwdMatchDic(&fwd.s));
  EXPECT_EQ("f.dic", Field(b, 30888 + 261));
  EXPECT_EQ(0, p.IsDicFileChanged());

  // Another process's change in the block: seen only while sharing is on.
  uint8_t* w = p.Block();
  std::strcpy(reinterpret_cast<char*>(w + rec2 + 261 + 261), "s1new.dic");
  // Byte 4 of the values is index 1, the AUTO_KUGIRI mode. The bytes spell 2 on a little-endian
  // host, which is how Word reads them.
  std::memcpy(w + rec2 + 2912 + 4, "\x02\x00\x00\x00", 4);
  // The difference is reported even with sharing off. Only CheckSharedDic, which takes the change
  // over, waits for the flag.
  EXPECT_EQ(1, p.IsDicFileChanged());
  EXPECT_EQ(0, p.CheckSharedDic()) << "sharing is off";
  // Turning sharing on must not write the local settings over the block, or the change made above
  // would be lost before the next check.
  ASSERT_EQ(1, p.SetShareDic(1, &old));
  EXPECT_EQ(1u, Word(b, 0));
  EXPECT_EQ(1, p.CheckSharedDic());
  EXPECT_EQ("s1new.dic", std::string(p.GetDicSystemName(2, 1)));
  EXPECT_EQ(2u, p.GetAutoAppendMode(2, AUTO_KUGIRI));
  EXPECT_EQ(6u, p.GetCurrentSet());
  EXPECT_EQ(0, p.IsDicFileChanged());
  // The previous check made both sides equal, so a second one has nothing to take and answers 0.
  EXPECT_EQ(0, p.CheckSharedDic());
  // A forward-match name emptied in the block releases the local copy.
  w[30888 + 261] = 0;
  EXPECT_EQ(1, p.CheckSharedDic());
  Names f(0);
  ASSERT_EQ(1, p.GetFwdMatchDic(&f.s));
  EXPECT_EQ("", std::string(f.sys[0]));
  // Without the block every setter works locally and nothing reports a change.
  p.DisableSharedMemory();
  // Block() is null from here on, so b and w are not used any more.
  EXPECT_EQ(nullptr, p.Block());
  EXPECT_EQ(0, p.CheckSharedDic());
  ASSERT_EQ(1, p.SetOnMemoryDic(1, &old));
  // The flag was 1 while the block was there; without it the setter still answers 1 but the flag
  // reads 0.
  EXPECT_EQ(0u, p.GetOnMemory());
  ASSERT_EQ(1, p.SetGakuMode(2, 1, nullptr));
}

TEST(DicPropertyTest, ShareNamesStayBounded) {
  const std::string base = "SHARE_DATA_QIRO17_SHARED_DIC";
  const std::u16string u200(200, u'a');
  // Three characters and 197 more make 200, with one backslash that must not reach the name.
  const std::string path200 = "C:\\" + std::string(197, 'p');
  struct {
    const char* name;
    const char16_t* user;
    const char16_t* user2;
    const char* path;
    std::string expect;  // "" when only the bound and the start are checked
  } cases[] = {
      {"no users, no path", nullptr, nullptr, nullptr, base + "_DAR"},
      {"two users", u"ab", u"cd", nullptr, base + "abcd_DAR"},
      {"a path", u"ab", nullptr, "C:\\dic\\set", base + "abC:_dic_set_DAR"},
      {"a long path gives way to the names", u200.c_str(), nullptr, path200.c_str(), ""},
      {"two long users", u200.c_str(), u200.c_str(), path200.c_str(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDicProperty p;
    ASSERT_EQ(1, p.SetUserName(c.user, c.user2));
    char out[kShareNameSize + 8];
    // With the buffer full of '#', the string can only end where MakeShareName wrote a terminator.
    std::memset(out, '#', sizeof out);
    p.MakeShareName(out, nullptr, c.path);
    const std::string name(out);
    EXPECT_LE(name.size(), 260u);
    EXPECT_EQ(0u, name.find(base));
    if (!c.expect.empty()) {
      EXPECT_EQ(c.expect, name);
    } else {
      EXPECT_EQ(std::string::npos, name.find('\\'));
    }
  }
  CDicProperty p;
  char out[kShareNameSize];
  // A second argument other than null takes the place of the _SHARED_DIC part; the start and the
  // closing _DAR stay the same.
  p.MakeShareName(out, cszRegSharedName[4]);
  EXPECT_EQ(std::string("SHARE_DATA_QIRO17AE_SHARE_REG4_DAR"), std::string(out));
}

}  // namespace
}  // namespace sets_test
