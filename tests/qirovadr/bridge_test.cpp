// The bridge to the previous generation's reader module, with a stand-in of
// that module put at its fixed path in a private mount namespace (as root):
// loading and binding, the packets each request sends, the walk collected
// for one reading, answers that do not fit their buffers, and the manager's
// conversion of the module's header and record images.
#include "enginetest.h"
#include "dr2mount.h"
#include "dicold.h"
#include "manager/dicmng.h"
#include "readaccess.h"
#include "records/category.h"

using namespace qiro;
namespace ra = qiro::readaccess;

namespace qiro_test {
namespace {

class BridgeTest : public WriteTest {
 protected:
  std::unique_ptr<CDicOldBridge> Opened() {
    auto b = std::make_unique<CDicOldBridge>(mng_.get(), 0);
    EXPECT_EQ(1, b->Init("sys", u"u1", u"u2"));
    EXPECT_EQ(1, b->Open("old.dic", 12, kAccessRead, nullptr));
    return b;
  }
};

TEST_F(BridgeTest, LoadsOnceAndRetriesAfterAFailedLoad) {
  EXPECT_STREQ(kDr2Path, CDicOldBridge::cszDrLibName);
  RUN_WITH_MODULE("", [&] {
    CDicOldBridge b(mng_.get(), 0);
    dSetLastError(0);
    EXPECT_EQ(0, b.Init("sys", u"u1", u"u2"));
    EXPECT_EQ(uint32_t(DERR_OLDMODULE), dGetLastError());
    EXPECT_FALSE(b.IsLoaded());
    // Once the module is there, the next Init loads it.
    ASSERT_TRUE(PutModule(QIRO_FAKEDR2_FULL));
    ASSERT_EQ(1, b.Init("sys", u"u1", u"u2"));
    ASSERT_EQ(1, b.Init("sys2", u"v1", u"v2"));
    EXPECT_TRUE(b.IsLoaded());
    FakeDr2Script& s = Script();
    EXPECT_EQ(2u, s.initCalls);
    EXPECT_STREQ("sys2", s.initString);
    EXPECT_EQ(std::u16string(u"v1"), std::u16string(s.initName1));
    EXPECT_EQ(std::u16string(u"v2"), std::u16string(s.initName2));
  });
}

TEST_F(BridgeTest, AModuleWithoutItsUtilityEntryIsReleased) {
  RUN_WITH_MODULE(QIRO_FAKEDR2_NOUTL, [&] {
    CDicOldBridge b(mng_.get(), 0);
    EXPECT_EQ(0, b.Init("sys", u"u1", u"u2"));
    EXPECT_EQ(uint32_t(DERR_OLDMODULE), dGetLastError());
    EXPECT_FALSE(b.IsLoaded());
  });
}

TEST_F(BridgeTest, RequestsCarryTheModulesHandleAndPassItsErrorsOn) {
  RUN_WITH_MODULE(QIRO_FAKEDR2_FULL, [&] {
    CDicOldBridge b(mng_.get(), 0);
    ASSERT_EQ(1, b.Init("sys", u"u1", u"u2"));
    FakeDr2Script& s = Script();
    uint32_t blocks = 0;
    ASSERT_EQ(1, b.Open("old.dic", 12, kAccessRead, &blocks));
    EXPECT_EQ(7u, blocks);
    EXPECT_EQ(12u, s.openKind);
    uint8_t header[256];
    uint32_t size = 0;
    for (uint32_t i = 0; i < 256; ++i) s.header[i] = uint8_t(i);
    ASSERT_EQ(1, b.GetDicHeader(header, size));
    EXPECT_EQ(256u, size);
    EXPECT_EQ(0x1234u, s.lastHandle);
    EXPECT_EQ(0, std::memcmp(s.header, header, 256));
    // The module's own error numbers reach the caller unchanged.
    s.failCmd = 7;
    s.failError = 33;
    EXPECT_EQ(0, b.GetDicHeader(header, size));
    EXPECT_EQ(33u, dGetLastError());
    s.failCmd = 0xFFFFFFFFu;
    ASSERT_EQ(1, b.Close());
    uint8_t key[17];
    s.blockKey[0] = 'k';
    ASSERT_EQ(1, b.GetBlockIndex(5, key));
    EXPECT_EQ(5u, s.blockNo);
    EXPECT_EQ('k', key[0]);
    EXPECT_EQ(0xFFFFFFFFu, s.lastHandle) << "a closed bridge sends no handle";
  });
}

TEST_F(BridgeTest, WalkStepsAndTheCollectedWalkOfAReading) {
  RUN_WITH_MODULE(QIRO_FAKEDR2_FULL, [&] {
    auto b = Opened();
    FakeDr2Script& s = Script();
    s.hits[0] = Hit("\xB1\xB2", u"\x4E00", 1, 1, 0);
    s.hits[1] = Hit("\xB1\xB2", u"\x4E01", 2, 0, 1);
    s.hits[2] = Hit("\xB1\xB2", u"\x4E02", 1);
    s.hitCount = 3;
    s.endStatus = 4;
    uint8_t start[] = "!", end[] = {229, 0}, third[40] = {};
    tagSEARCH range{start, end, third};
    uint8_t mask[42];
    std::memset(mask, 1, sizeof mask);
    uint8_t yomi[40] = {};
    char16_t hyoki[66] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    tagKGRINF kgr{};
    // One step: the hit's flags are added to the caller's, the kind bits and flags sent on.
    tagSRCHPAC step{&range, mask, 0, 3};
    uint32_t flags = 0x100, o1 = 0, o2 = 0;
    int status = 9;
    ASSERT_EQ(1, b->Search(&step, &t, &kgr, flags, &o1, &o2, status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(0x20100u, flags);
    EXPECT_EQ(0x103u, s.searchKind);
    EXPECT_EQ(3u, o1);

    // Collected: every hit fetched at once, the kind-2 word first, then one per call.
    const uint32_t calls = s.utlCalls[3];
    tagSRCHPAC first{&range, mask, 0, 0};
    std::vector<std::u16string> got;
    for (int i = 0; i < 4; ++i) {
      flags = 0x20;
      status = 9;
      ASSERT_EQ(1, b->Search2(i == 0 ? &first : &step, &t, &kgr, flags, &o1, nullptr, status));
      if (i == 0) {
        EXPECT_EQ(calls + 4, s.utlCalls[3]) << "three hits and the end";
        step.mode = 2;
      }
      if (status != 0) break;
      EXPECT_EQ(3u, o1);
      got.push_back(hyoki);
    }
    EXPECT_EQ(2, status) << "past the last hit";
    EXPECT_EQ((std::vector<std::u16string>{u"\x4E01", u"\x4E00", u"\x4E02"}), got);
    EXPECT_EQ(calls + 4, s.utlCalls[3]) << "cached hits need no call";
    EXPECT_STREQ("\xB1\xB2", reinterpret_cast<char*>(third));

    // A walk with no hit answers the module's end status and a count of 0.
    s.hitCount = 0;
    flags = 0x20;
    o1 = 9;
    ASSERT_EQ(1, b->Search2(&first, &t, &kgr, flags, &o1, nullptr, status));
    EXPECT_EQ(4, status);
    EXPECT_EQ(0u, o1);

    // Handing out before any walk: nothing to hand out.
    auto fresh = Opened();
    step.mode = 2;
    ASSERT_EQ(1, fresh->Search2(&step, &t, &kgr, flags, &o1, nullptr, status));
    EXPECT_EQ(2, status);
  });
}

// Lengths and readings the module reports beyond the buffers they were
// written into fail the request with last error 0.
TEST_F(BridgeTest, AnswersThatDoNotFitAreRefused) {
  RUN_WITH_MODULE(QIRO_FAKEDR2_FULL, [&] {
    auto b = Opened();
    FakeDr2Script& s = Script();
    std::vector<uint8_t> buf(12288);
    uint32_t size = 0, len = 0, progress = 0;
    uint8_t info = 0;
    int status = 0, flag = 0;
    uint8_t start[] = "!", end[] = {229, 0}, third[40] = {};
    tagSEARCH range{start, end, third};
    uint8_t yomi[33];
    std::vector<uint8_t> cat(4096);
    tagCATGET cg{cat.data(), 100, 0, 0};
    tagSRCHPAC pac{&range, nullptr, 0, 0};
    char16_t hyoki[66];
    tagTANGO t{yomi, hyoki, 0, 0};
    struct Row {
      const char* what;
      std::function<void()> hostile;
      std::function<int()> call;
    } rows[] = {
        {"header over 256", [&] { s.headerSize = 257; }, [&] { return b->GetDicHeader(buf.data(), size); }},
        {"cancel buffer over 3072", [&] { s.cancelSize = 3073; }, [&] { return b->GetBuffer(buf.data(), size); }},
        {"record over 12,288", [&] { s.recordLen = 12289; },
         [&] { return b->SearchRecord(&range, 0, yomi, buf.data(), len, progress, info, status); }},
        {"record reading unterminated",
         [&] {
           s.recordLen = 0;
           s.recordYomiLen = 33;
           std::memset(s.recordYomi, 0xB1, 33);
         },
         [&] { return b->SearchRecord(&range, 0, yomi, buf.data(), len, progress, info, status); }},
        {"category over the capacity", [&] { s.catLen = 101; },
         [&] { return b->SearchCatGet(&pac, &t, &cg, nullptr, flag, status); }},
        {"category over 4096",
         [&] {
           cg.size = 5000;
           s.catLen = 4097;
         },
         [&] { return b->SearchCatGet(&pac, &t, &cg, nullptr, flag, status); }},
        {"walk reading unterminated",
         [&] {
           s.hits[0] = Hit("\xB1", u"\x4E00", 1);
           std::memset(s.hits[0].yomi, 0xB1, 34);
           s.hits[0].yomiLen = 34;
           s.hitCount = 1;
         },
         [&] {
           uint32_t flags = 0x20;
           tagSRCHPAC p{&range, nullptr, 0, 0};
           return b->Search2(&p, &t, nullptr, flags, nullptr, nullptr, status);
         }},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      r.hostile();
      dSetLastError(DERR_NOTFOUND);
      EXPECT_EQ(0, r.call());
      EXPECT_EQ(0u, dGetLastError());
    }
  });
}

TEST_F(BridgeTest, CategoryDataThatCannotBeConvertedLeavesBothAreasEmpty) {
  RUN_WITH_MODULE(QIRO_FAKEDR2_FULL, [&] {
    auto b = Opened();
    FakeDr2Script& s = Script();
    // A previous-layout area that claims three entries and holds none.
    s.cat[0] = 0x40;
    s.cat[1] = 3;
    s.catWritten = s.catLen = 2;
    std::vector<uint8_t> cat(4096, 0xEE);
    tagCATGET cg{cat.data(), 4096, 9, 9};
    uint8_t start[] = "!", end[] = {229, 0}, third[40] = {};
    tagSEARCH range{start, end, third};
    tagSRCHPAC pac{&range, nullptr, 0, 0};
    uint8_t yomi[33] = {};
    char16_t hyoki[66] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    int flag = 0, status = 9;
    ASSERT_EQ(1, b->SearchCatGet(&pac, &t, &cg, nullptr, flag, status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(0u, cg.sysLen);
    EXPECT_EQ(0u, cg.userLen);
  });
}

// The manager opens an older dictionary through the bridge and converts the
// module's header and record images into this generation's.
TEST_F(BridgeTest, ManagerConvertsHeaderAndRecords) {
  RUN_WITH_MODULE(QIRO_FAKEDR2_FULL, [&] {
    CDicManager m(mng_.get(), 0);
    m.SetOldDicMaker(&MakeOldDicBridge);
    ASSERT_EQ(1, m.Init(u"user", u"user2", nullptr));
    tagDICSETREQ req{0, kNoSet, "old.dic", nullptr};
    ASSERT_EQ(1, m.Open(&req, 12, kAccessRead, nullptr));
    ASSERT_EQ(0x08000000u, req.handle);
    FakeDr2Script& s = Script();
    EXPECT_EQ(std::u16string(u"user"), std::u16string(s.initName1));
    for (uint32_t i = 0; i < 256; ++i) s.header[i] = uint8_t(255 - i);
    uint8_t header[256];
    uint32_t size = 0;
    ASSERT_EQ(1, ra::GetDicHeader(m, req.handle, header, size));
    EXPECT_EQ(256u, size);
    CDicHeader h;
    h.Init();
    h.SetData(s.header);
    uint8_t want[256];
    h.GetROData(want);
    h.GetData(want + 64);
    EXPECT_EQ(ToHex(want, 256), ToHex(header, 256));

    // A record in the previous layout: one word 'A' with a 7-byte dependency entry.
    const std::vector<uint8_t> old = {0x80, 0x01, 0x02, 0x00, 0x41, 0x00, 0x01, 0x80, 0x00,
                                      0x09, 0x00, 0x00, 0x80, 0x40, 0x00, 0x05};
    std::memcpy(s.record, old.data(), old.size());
    s.recordWritten = s.recordLen = uint32_t(old.size());
    s.recordYomiLen = 2;
    std::memcpy(s.recordYomi, "\xB1\xB2", 2);
    s.recordInfo = 0x25;
    s.recordProgress = 40;
    uint8_t start[] = "#", end[] = {229, 0}, third[40] = {};
    tagSEARCH range{start, end, third};
    uint8_t yomi[33] = {};
    tagTANGO t{yomi, nullptr, 0, 0};
    std::vector<uint8_t> buf(12288);
    uint32_t len = 77, progress = 0, info = 0;
    int status = 9;
    ASSERT_EQ(1, ra::SearchRecord(m, req.handle, &range, 0, &t, buf.data(), len, progress, info, status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(40u, progress);
    EXPECT_STREQ("\xB1\xB2", reinterpret_cast<char*>(yomi));
    CDicRecord rec;
    rec.Init();
    ASSERT_EQ(1, rec.SetKey(yomi));
    ASSERT_EQ(1, rec.SetOldContData(old.data(), uint32_t(old.size())));
    std::vector<uint8_t> expect(12288);
    uint16_t n = 0;
    ASSERT_EQ(1, rec.Cont().GetContData(expect.data(), n));
    EXPECT_EQ(uint32_t(n), len);
    EXPECT_EQ(ToHex(expect.data(), n), ToHex(buf.data(), len));
    EXPECT_EQ(0x25u, info);

    // A record that does not convert (its second entry missing): still 1 and status 0, len untouched.
    s.record[1] = 0x02;
    len = 77;
    ASSERT_EQ(1, ra::SearchRecord(m, req.handle, &range, 0, &t, buf.data(), len, progress, info, status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(77u, len);
  });
}

// The manager's category walk through the bridge: the walk over every
// reading, restarted by mode 0, continued after a stop between blocks, and
// the entry's user area handed out.
TEST_F(BridgeTest, ManagerCategoryWalk) {
  RUN_WITH_MODULE(QIRO_FAKEDR2_FULL, [&] {
    CDicManager m(mng_.get(), 0);
    m.SetOldDicMaker(&MakeOldDicBridge);
    ASSERT_EQ(1, m.Init(u"user", u"user2", nullptr));
    tagDICSETREQ req{0, kNoSet, "old.dic", nullptr};
    ASSERT_EQ(1, m.Open(&req, 12, kAccessRead, nullptr));
    FakeDr2Script& s = Script();
    uint8_t third[40] = "zz";
    tagSEARCH range{nullptr, nullptr, third};
    uint8_t yomi[33] = {};
    char16_t hyoki[66] = {};
    tagTANGO t{yomi, hyoki, 0, 0};
    std::vector<uint8_t> buf(4096, 0xEE);
    uint32_t len = 9, progress = 0;
    int status = 0;
    // A stop between blocks: the next step of the walk is sent as mode 1.
    s.catStatus = 3;
    ASSERT_EQ(1, ra::SearchCatGet(m, req.handle, &range, 0, &t, buf.data(), len, &progress, status));
    EXPECT_EQ(3, status);
    EXPECT_EQ(0u, len);
    EXPECT_STREQ("#", reinterpret_cast<char*>(range.start));
    EXPECT_EQ(229, range.end[0]);
    EXPECT_STREQ("!", reinterpret_cast<char*>(third));
    ASSERT_EQ(1, ra::SearchCatGet(m, req.handle, &range, 3, &t, buf.data(), len, &progress, status));
    EXPECT_EQ(1u, s.catMode);
    // Mode 0 restarts from "!" whatever stopped before.
    std::memcpy(third, "zz", 3);
    ASSERT_EQ(1, ra::SearchCatGet(m, req.handle, &range, 0, &t, buf.data(), len, &progress, status));
    EXPECT_EQ(0u, s.catMode);
    EXPECT_STREQ("!", reinterpret_cast<char*>(third));
    ASSERT_EQ(1, ra::SearchCatGet(m, req.handle, &range, 3, &t, buf.data(), len, &progress, status));
    EXPECT_EQ(1u, s.catMode) << "it stopped between blocks again";

    // An entry with a user area in the previous layout: that area comes back converted.
    const std::vector<uint8_t> old = {0x40, 1, 0x01, 1, 0xB2, 2, 0, 'b', 0, 0, 0, 0x80, 0x40, 0, 1, 2, 3, 4, 5, 6};
    std::memcpy(s.cat, old.data(), old.size());
    s.catWritten = s.catLen = uint32_t(old.size());
    s.catStatus = 0;
    ASSERT_EQ(1, ra::SearchCatGet(m, req.handle, &range, 0, &t, buf.data(), len, &progress, status));
    EXPECT_EQ(0, status);
    CCatInfo c;
    int dropped = 0;
    ASSERT_EQ(1, c.SetOldData(old.data(), uint32_t(old.size()), dropped));
    std::vector<uint8_t> area(4096);
    tagCATGET want{area.data(), 4096, 0, 0};
    ASSERT_EQ(1, c.GetInfo(&want));
    ASSERT_GT(want.userLen, 0u);
    EXPECT_EQ(want.userLen, len);
    EXPECT_EQ(ToHex(area.data() + want.sysLen, want.userLen), ToHex(buf.data(), len));
  });
}

}  // namespace
}  // namespace qiro_test
