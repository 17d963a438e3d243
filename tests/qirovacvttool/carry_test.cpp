// Input settings, key assignments and the generation-8 user configuration.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cvinput.h"
#include "cvsty.h"
#include "cvtenv.h"
#include "keyassign.h"
#include "localfiles.h"
#include "parseinfo.h"
#include "tempdir.h"
#include "ucfinfo.h"

using cvt_test::Euc;
using qiro_test::ReadFile;
using qiro_test::TempDir;
using qiro_test::WriteFile;

namespace {

// Tests compare the bytes that Write puts on disk rather than values looked up in the object, so
// the order of the lines and the place of added keys are checked along with the values.
std::string ReadBack(CParseInfoFile& f) {
  TempDir t;
  EXPECT_EQ(f.Write((t / "o").c_str(), PSICODE_UTF8, true, 0600), PSI_OK);
  return ReadFile(t / "o");
}

// In these rows an old 半角全角変換=しない comes out as する and the values that depend on it change too:
// 半角全角英字指定=半角 becomes 学習. With an old する they stay as they were. Only sections holding 口語体優先 gain
// 変換タイプ, and their 自動修復カナ value gets a 1 appended: する gives する1, an empty value gives 1 and 0
// gives 01.
TEST(InputCarryOver, Table) {
  const std::string base = "[入力・変換]\n漢字入力モード=既定\n半角全角変換=既定\n";
  struct Case {
    const char* name;
    std::string old;       // lines of the old section (UTF-8; EUC-JP on disk)
    // A quoted list is taken out of its quotes, split, and each half quoted again: "ｱ Ａ~亜｡" gives
    // "~｡" and "ｱＡ亜", with the blank dropped. A single quote character is no quoted list, so it is
    // an ordinary character of the learnt half and reads """ once wrapped.
    std::string expected;  // the new section after the default's two lines
  } cases[] = {
      {"simple keys copied, empty kept, absent default stays",
       "漢字入力モード=ローマ字\n単語コメント=\n",
       "漢字入力モード=ローマ字\n半角全角変換=既定\n単語コメント=\n"},
      {"no 口語体優先: special steps skipped, dependent pass runs",
       "自動修復カナ=する\n半角全角変換=しない\n半角全角英字指定=半角\n",
       "漢字入力モード=既定\n半角全角変換=する\n半角全角英字指定=学習\n"},
      {"spoken style, repair flag and the split of the half-width list",
       "口語体優先=する\n自動修復カナ=する\n半角全角変換=しない\n半角記号指定文字=\"~、\"\n"
       "半角全角カタカナ指定=しない\nユーザー単語への半角全角変換適応=しない\n",
       "漢字入力モード=既定\n半角全角変換=する\n変換タイプ=話し言葉\n自動修復カナ=する1\n"
       "半角記号指定文字=\"~、\"\n学習記号指定文字=\"\"\n半角全角カタカナ指定=学習\n"
       "ユーザー単語への半角全角変換適応=する\n"},
      {"characters are never cut: half-width kana, full-width letters, kanji go whole to L",
       "口語体優先=しない\n自動修復カナ=\n半角全角変換=しない\n半角記号指定文字=\"ｱ Ａ~亜｡\"\n",
       "漢字入力モード=既定\n半角全角変換=する\n変換タイプ=一般\n自動修復カナ=1\n"
       "半角記号指定文字=\"~｡\"\n学習記号指定文字=\"ｱＡ亜\"\n"},
      {"conversion on: list copied, learnt list emptied, dependent values kept",
       "口語体優先=x\n自動修復カナ=0\n半角全角変換=する\n半角記号指定文字=abc\n半角全角数字指定=半角\n",
       "漢字入力モード=既定\n半角全角変換=する\n変換タイプ=一般\n自動修復カナ=01\n"
       "半角記号指定文字=abc\n学習記号指定文字=\"\"\n半角全角数字指定=半角\n"},
      {"a lone double quote is kept as it stands",
       "口語体優先=x\n自動修復カナ=0\n半角全角変換=しない\n半角記号指定文字=\"\n",
       "漢字入力モード=既定\n半角全角変換=する\n変換タイプ=一般\n自動修復カナ=01\n"
       "半角記号指定文字=\"\"\n学習記号指定文字=\"\"\"\n"},
  };
  for (const Case& c : cases) {
    TempDir t;
    ASSERT_TRUE(WriteFile(t / "old", Euc("[入力・変換]\n" + c.old)));
    CParseInfoFile old, aen;
    // The old settings are read as EUC-JP and the new ones as UTF-8, so keys have to match
    // although the two files hold different bytes for them. InheritInput changes aen in place.
    ASSERT_EQ(old.Read((t / "old").c_str(), PSICODE_EUC), PSI_OK) << c.name;
    ASSERT_TRUE(WriteFile(t / "aen", base));
    ASSERT_EQ(aen.Read((t / "aen").c_str(), PSICODE_UTF8), PSI_OK);
    QIROVA_CVUSER::CTargetUser user("u");
    QIROVA_CVERR::CCvError err;
    EXPECT_TRUE(QIROVA_CVINPUT::InheritInput(user, old, aen, err)) << c.name;
    EXPECT_EQ(err.GetStage(), 7);
    EXPECT_EQ(ReadBack(aen), "[入力・変換]\n" + c.expected) << c.name;
  }
}

TEST(InputCarryOver, SplitKeepsWholeCharacters) {
  struct Case {
    // Input, the half that stays half-width, and the learnt half, each in input order. The literal
    // "\xB0\xA1" "a" is written in two pieces because a hex escape takes every hex digit that
    // follows, and the letter a would become part of it.
    std::string in, h, l;
  } cases[] = {
      {"~\xA1\xA2", "~\xA1\xA2", ""},                         // "、": both bytes in the set
      {"\x8E\xB1", "", "\x8E\xB1"},                           // half-width katakana A
      {"\xA3\xC1\x8E\xA1", "\x8E\xA1", "\xA3\xC1"},           // full-width A, then "｡"
      {"\xB0\xA1 a~", "~", "\xB0\xA1" "a"},                   // kanji, blank skipped
      {"\x8F\xA2\xAF", "", "\x8F\xA2\xAF"},                   // a three-byte character
  };
  for (const Case& c : cases) {
    std::string h, l;
    QIROVA_CVINPUT::SplitHankakuList(c.in.c_str(), h, l);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(l, c.l);
  }
}

// Key-assignment text from the 16 header fields and the records.
std::string KeyText(const std::vector<int>& header, const std::vector<std::string>& records) {
  // The header is 8 pairs of record indices, start and exclusive end, one pair per group. A record
  // is 20 hex digits: four key slots of four digits, ffff meaning empty, then the function. The
  // caller must pass at least 16 header values, since the loop does not check the size.
  std::string t;
  char f[8];
  for (size_t i = 0; i < 16; ++i) {
    // The filler stands after the twelfth field, so the header is 48 + 64 + 16 = 128 characters
    // and the first record starts at offset 128.
    if (i == 12) t += std::string(64, 'f');
    snprintf(f, sizeof f, "%04x", header[i]);
    t += f;
  }
  for (const std::string& r : records) t += r;
  return t;
}

std::string Encode(CKeyAssign& k) {
  // With a null buffer Encode only reports the size, terminator included; when it writes, it
  // returns the length without the terminator. That is why n + 1 must equal the size allocated.
  std::string out(k.Encode(nullptr, 0), '\0');
  int n = k.Encode(out.data(), 0);
  EXPECT_EQ(n + 1, static_cast<int>(out.size()));
  return out.substr(0, n);
}

TEST(KeyAssign, ParseEncodeAndDrop) {
  // The 64 characters in the middle are not parsed: x is no hex digit, yet Init accepts the text,
  // and Encode writes f there whatever was read.
  std::string headerOnly = std::string(48, '0') + std::string(64, 'x') + std::string(16, '0');
  CKeyAssign k;
  ASSERT_EQ(k.Init(headerOnly.data(), 1), 1);
  EXPECT_EQ(k.GetCount(), 0);
  EXPECT_EQ(Encode(k), std::string(48, '0') + std::string(64, 'f') + std::string(16, '0'));

  // Group 0: two records (one upper case, one with no key); group 3: a function
  // valid in row 3 and one that is not (2 is invalid there).
  std::string text = KeyText({0, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4},
                             {"00AB0010ffffffff0041", "ffffffffffffffff0020",
                              "0011ffffffffffff0041", "0012ffffffffffff0002"});
  // Init runs again on the same object and must replace what the first text left. Of the four
  // records two are dropped, so group 0 shrinks from 0..2 to 0..1 and group 3 moves from 2..4 to
  // 1..2. Hex digits come back in lower case.
  ASSERT_EQ(k.Init(text.data(), 1), 1);
  EXPECT_EQ(k.GetCount(), 2);
  EXPECT_EQ(Encode(k), KeyText({0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2},
                               {"00ab0010ffffffff0041", "0011ffffffffffff0041"}));
  // 128 header characters, 40 for the two records and 1 for the terminator make 169.
  EXPECT_EQ(k.Encode(nullptr, 0), 2 * 20 + 129);

  // In turn: no text, a header one character short, a last record one character short, and a first
  // character that is not a hex digit.
  for (std::string bad : {std::string(""), text.substr(0, 127), text.substr(0, text.size() - 1),
                          "g" + text.substr(1)}) {
    CKeyAssign b;
    EXPECT_EQ(b.Init(bad.data(), 0), 0) << bad.size();
  }
}

TEST(KeyAssign, OversizedOrInconsistentRangesAreRefused) {
  struct Case {
    // Read as pairs: {0, 2, 1, 2, ...} gives group 0 the records 0 and 1, and group 1 record 1
    // only. Each start has to equal the end of the group before it.
    std::vector<int> header;
  } cases[] = {
      {{0, 801, 801, 801, 801, 801, 801, 801, 801, 801, 801, 801, 801, 801, 801, 801}},
      {{0, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},  // group 1 starts inside group 0
      {{0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},  // end before start
      {{1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},  // group 0 not at index 0
  };
  for (const Case& c : cases) {
    // 900 records are more than any of these headers names, so a refusal comes from the ranges and
    // not from a text that is too short.
    std::string text = KeyText(c.header, std::vector<std::string>(900, "0011ffffffffffff0041"));
    CKeyAssign k;
    EXPECT_EQ(k.Init(text.data(), 0), 0);
  }
  // 800 records is the largest number accepted. They are all alike, which shows that Init, called
  // this way, does not refuse a repeated key, while SetData does.
  std::string full = KeyText({0, 800, 800, 800, 800, 800, 800, 800, 800, 800, 800, 800, 800, 800,
                              800, 800},
                             std::vector<std::string>(800, "0011ffffffffffff0041"));
  CKeyAssign k;
  EXPECT_EQ(k.Init(full.data(), 0), 1);
  EXPECT_EQ(k.GetCount(), 800);
}

TEST(KeyAssign, Edits) {
  // Group 0 holds records 0 and 1, group 3 holds record 2. In the calls below the low 16 bits of
  // the first argument are the function and the high 16 bits the key slot, counted from 0.
  std::string text = KeyText({0, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3},
                             {"0011ffffffffffff0041", "0012ffffffffffff0044",
                              "0013ffffffffffff0041"});
  CKeyAssign k;
  ASSERT_EQ(k.Init(text.data(), 0), 1);
  // A key already used in the group is refused.
  EXPECT_EQ(k.SetData(0x43, 0x12, 0, 0), 0);
  EXPECT_EQ(k.status, static_cast<uint32_t>(KAS_KEYUSED));
  // A new function in group 0: appended at the group's end, later groups move up.
  EXPECT_EQ(k.SetData((1ul << 16) | 0x43, 0x20, 0, 0), 1);
  EXPECT_EQ(k.status, static_cast<uint32_t>(KAS_ADDED));
  // The slot number was 1, so key 0020 lands in the second slot and the first stays ffff. Group 3
  // moves from 2..3 to 3..4 with its record unchanged.
  EXPECT_EQ(Encode(k), KeyText({0, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4},
                               {"0011ffffffffffff0041", "0012ffffffffffff0044",
                                "ffff0020ffffffff0043", "0013ffffffffffff0041"}));
  // The last argument picks the direction: 0 looks up the key of a function, 1 the function of a
  // key. Delete takes the same switch.
  EXPECT_EQ(k.GetData(0x44, 0, 0, 0), 0x12);
  EXPECT_EQ(k.GetData(0, 0x20, 0, 1), 0x43);
  // FFFF in place of a slot number finds the key wherever it is; here slot 0 is empty and slot 1
  // answers.
  EXPECT_EQ(k.GetData(0xFFFF0043ul, 0, 0, 0), 0x20);
  EXPECT_EQ(k.GetAssignNum(0x43, 0x20, 0), 1);
  // Deleting the last key removes the record; the later ranges move down.
  EXPECT_EQ(k.Delete(0x44, 0, 0, 0), 1);
  EXPECT_EQ(Encode(k), KeyText({0, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3},
                               {"0011ffffffffffff0041", "ffff0020ffffffff0043",
                                "0013ffffffffffff0041"}));
  EXPECT_EQ(k.Delete(0, 0x13, 3, 1), 1);
  EXPECT_EQ(k.GetCount(), 2);
  // A record has four slots, so slot 5 is refused before anything is stored.
  EXPECT_EQ(k.SetData(5ul << 16 | 0x41, 1, 0, 0), 0);
  EXPECT_EQ(k.status, static_cast<uint32_t>(KAS_BADSLOT));
  // The rule that made Init drop function 2 from group 3 also holds for edits.
  EXPECT_EQ(k.SetData(0x02, 1, 3, 0), 0);
  EXPECT_EQ(k.status, static_cast<uint32_t>(KAS_BADFUNC));
}

TEST(KeyAssign, OlderLayoutConversion) {
  struct Case {
    // The names give functions in decimal, the records in hex: 65 is 0041 and 155 is 009b. In the
    // first row the first used key of 65 is 0030, in its second slot; it becomes a new group 3
    // record with the key in the first slot, and 0031 is not copied.
    const char* name;
    std::vector<int> header;
    std::vector<std::string> records;
    std::vector<int> outHeader;
    std::vector<std::string> outRecords;
  } cases[] = {
      {"65's first key copied to group 3; 155 dropped in groups 1 and 3; 1 dropped in group 5",
       {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4},
       {"ffff0030ffff00310041", "0040ffffffffffff009b", "0050ffffffffffff009b",
        "0060ffffffffffff0001"},
       {0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2},
       {"ffff0030ffff00310041", "0030ffffffffffff0041"}},
      {"group 3 already uses the key: unchanged",
       {0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2},
       {"0030ffffffffffff0041", "0030ffffffffffff0042"},
       {0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2},
       {"0030ffffffffffff0041", "0030ffffffffffff0042"}},
      {"no key of 65 in group 0: group 3 unchanged",
       {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       {"0030ffffffffffff0044"},
       {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       {"0030ffffffffffff0044"}},
  };
  for (const Case& c : cases) {
    std::string in = KeyText(c.header, c.records);
    // The call gets a heap copy of its own, and this test neither uses nor frees that pointer
    // afterwards; it frees only the returned text.
    char* text = strdup(in.c_str());
    CQiroStyleManager m;
    char* out = m.convertKeyData(text, 12);
    ASSERT_NE(out, nullptr) << c.name;
    EXPECT_EQ(std::string(out), KeyText(c.outHeader, c.outRecords)) << c.name;
    free(out);
  }
  CQiroStyleManager m;
  EXPECT_EQ(m.convertKeyData(strdup("bad"), 12), nullptr);
  // This header-only text is well formed, so the null result is due to the 17.
  EXPECT_EQ(m.convertKeyData(strdup(KeyText(std::vector<int>(16, 0), {}).c_str()), 17), nullptr);
}

TEST(KeyAssign, StyleConversionLimits) {
  std::string keys = KeyText({0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {"0030ffffffffffff0044"});
  // The key text may hold 128 + 800 * 20 = 16128 characters; this one has 16129.
  std::string tooManyKeys = keys + std::string(16128 - keys.size() + 1, 'f');
  // Exactly the longest romaji text accepted; the table also tries one character more.
  std::string romaji(18384, 'r');
  struct Case {
    bool hasKey;
    std::string key;
    bool hasRomaji;
    std::string romaji;
    // One oversized text fails the whole call, and then neither output is given, even if the other
    // text was good.
    int ok;
    bool keyOut, romajiOut;
  } cases[] = {
      {true, keys, true, romaji, 1, true, true},
      {true, tooManyKeys, true, "r", 0, false, false},
      {true, keys, true, romaji + "r", 0, false, false},
      {true, "", true, "r", 1, false, true},  // an empty key text converts to nothing
      {false, "", true, "r", 1, false, true},
      {false, "", false, "", 0, false, false},
  };
  for (Case& c : cases) {
    // Both pointers are left unset on purpose: ConvertStyle has to set them on failure too, as
    // they are compared and freed below in every case.
    char* keyOut;
    char* romajiOut;
    QIROVA_CVSTY::CCvtStyle cvt;
    EXPECT_EQ(cvt.ConvertStyle(c.hasKey ? c.key.data() : nullptr,
                               c.hasRomaji ? c.romaji.data() : nullptr, &keyOut, &romajiOut),
              c.ok);
    EXPECT_EQ(keyOut != nullptr, c.keyOut);
    EXPECT_EQ(romajiOut != nullptr, c.romajiOut);
    if (keyOut) {
      EXPECT_EQ(std::string(keyOut), keys);
    }
    free(keyOut);
    free(romajiOut);
  }
}

TEST(UcfInfo, Table) {
  struct Case {
    std::string text;
    // Digits 1 to 9 map to indices 0 to 8 and digit 0 to index 9; -1 means no main dictionary was
    // named. Result 200 goes with a missing main number or one whose entry has no name, as /DM=0
    // without /D0.
    int result, mainDic;
    // Names lose their directory part. An empty value or one ending in a slash gives no name and
    // leaves the entry open for a later line; once set, the first name stays.
    std::vector<std::pair<int, const char*>> names;
  } cases[] = {
      {"/DM=1\n/D1=/home/u/dic/main.dic\n", 0, 0, {{0, "main.dic"}}},
      {"/DM=0\n/D1=a.dic\n", 200, 9, {{0, "a.dic"}}},
      {"/DM=3\n/D3=\n/D4=dir/\n/D3=c.dic\n", 0, 2, {{2, "c.dic"}, {3, nullptr}}},
      {"/DM=2\r\n/D2=a.dic\r\n\r\n/D2=b.dic\r\n/DM=x", 0, 1, {{1, "a.dic"}}},
      {" /DM=1\n/D1=a.dic\n", 200, -1, {{0, "a.dic"}}},
      {"/DM=1\n/D0=z.dic\n/D1=a.dic/DM=2", 0, 0, {{9, "z.dic"}, {0, "DM=2"}}},
      {"", 200, -1, {}},
  };
  for (const Case& c : cases) {
    TempDir t;
    ASSERT_TRUE(WriteFile(t / "qiro8.ucf", c.text));
    CUcfInfo info;
    EXPECT_EQ(info.Read((t / "qiro8.ucf").c_str()), c.result) << c.text;
    EXPECT_EQ(info.mainDic, c.mainDic) << c.text;
    for (auto [i, name] : c.names) EXPECT_STREQ(info.dicName[i], name) << c.text;
  }
  // The user's own file is read through a link (as dotfile managers make
  // it); what the link leads to is judged as any file.
  TempDir t;
  ASSERT_TRUE(WriteFile(t / "real", "/DM=1\n/D1=a.dic\n"));
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so Read has to
  // refuse it without blocking.
  ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
  for (auto [to, result] : {std::pair<const char*, int>{"real", 0}, {"none", 12}, {"fifo", 5}}) {
    const std::string link = t / (std::string("to-") + to);
    ASSERT_EQ(symlink((t / to).c_str(), link.c_str()), 0);
    CUcfInfo linked;
    EXPECT_EQ(linked.Read(link.c_str()), result) << to;
    EXPECT_EQ(linked.mainDic, result == 0 ? 0 : -1) << to;
  }
  CUcfInfo missing;
  EXPECT_EQ(missing.Read("/nonexistent/qiro8.ucf"), 12);
  EXPECT_EQ(missing.Read(nullptr), 2);
  // An interrupted read goes on; a failing call is a file-system error with its errno.
  struct Fault {
    qiro_test::FileOp op;
    int err, result;
  } faults[] = {
      {qiro_test::FileOp::kRead, EINTR, 0},
      {qiro_test::FileOp::kRead, EIO, 5},
      {qiro_test::FileOp::kOpen, EACCES, 5},
      {qiro_test::FileOp::kFstat, EIO, 5},
  };
  for (const Fault& f : faults) {
    qiro_test::LocalFiles files;
    // Only the first call of the operation fails, so after EINTR the repeated read gets the real
    // data.
    files.Fail(f.op, 1, f.err);
    CUcfInfo again;
    // Cleared so that a value left by an earlier call cannot pass the check below.
    errno = 0;
    EXPECT_EQ(again.Read((t / "real").c_str()), f.result) << qiro_test::FileOpName(f.op) << " " << f.err;
    if (f.result == 5) {
      EXPECT_EQ(errno, f.err) << qiro_test::FileOpName(f.op);
    }
    EXPECT_EQ(again.mainDic, f.result == 0 ? 0 : -1) << qiro_test::FileOpName(f.op);
  }
}

// The file is judged as every file read for a user: on the descriptor of its
// one open, and never read beyond the largest settings file.
TEST(UcfInfo, JudgedAsEveryUserFile) {
  const std::string text = "/DM=1\n/D1=a.dic\n";
  // Padded with newlines to exactly the bound; blank lines do not change what is parsed.
  const std::string largest = text + std::string(kLargestSettingsFile - text.size(), '\n');
  struct Case {
    const char* name;
    std::string content;
    enum { kPlain, kSecondName, kSecondNameOfAnother, kFifo } kind;
    int result;
  } cases[] = {
      {"as large as a settings file may be", largest, Case::kPlain, 0},
      {"a byte larger", largest + "\n", Case::kPlain, 5},
      {"a second name of the user's own file", text, Case::kSecondName, 0},
      // What the user may read is his to migrate, whatever names the file has.
      {"a second name of another's readable file", text, Case::kSecondNameOfAnother, 0},
      {"a FIFO", "", Case::kFifo, 5},
  };
  for (const Case& c : cases) {
    if (c.kind == Case::kSecondNameOfAnother && geteuid() != 0) continue;  // giving a file away needs root
    TempDir t;
    const std::string path = t / "qiro8.ucf";
    if (c.kind == Case::kFifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (c.kind == Case::kPlain) {
      ASSERT_TRUE(WriteFile(path, c.content));
    } else {
      ASSERT_TRUE(WriteFile(t / "first", c.content));
      if (c.kind == Case::kSecondNameOfAnother) {
        ASSERT_EQ(chown((t / "first").c_str(), geteuid() + 1, getegid()), 0);
      }
      ASSERT_EQ(link((t / "first").c_str(), path.c_str()), 0);
    }
    CUcfInfo info;
    errno = 0;
    EXPECT_EQ(info.Read(path.c_str()), c.result) << c.name;
    if (c.result == 5) {
      // A file refused for its kind or size reports EPERM, while a failing system call keeps its
      // own errno.
      EXPECT_EQ(errno, EPERM) << c.name;
    }
    EXPECT_EQ(info.mainDic, c.result == 0 ? 0 : -1) << c.name;
  }
  // A file that grows past the bound after it was judged is refused too.
  TempDir t;
  ASSERT_TRUE(WriteFile(t / "qiro8.ucf", largest));
  qiro_test::LocalFiles files;
  // The hook runs at the first read, when the size has already been checked, and appends one byte.
  // Read must therefore count the bytes it gets and not rely on the earlier size.
  files.At(qiro_test::FileOp::kRead, 1, [&] {
    FILE* f = fopen((t / "qiro8.ucf").c_str(), "a");
    ASSERT_NE(f, nullptr);
    fputc('\n', f);
    fclose(f);
  });
  CUcfInfo grown;
  EXPECT_EQ(grown.Read((t / "qiro8.ucf").c_str()), 5);
  // The first lines held a valid main number, but nothing of a refused file may be kept.
  EXPECT_EQ(grown.mainDic, -1);
}

}  // namespace
