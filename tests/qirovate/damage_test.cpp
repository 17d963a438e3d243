// Damaged dictionaries, one fault each: refused at start, or failing only the
// lookup that meets the fault; random damage never crashes.
#include <functional>
#include <set>

#include "kdtest.h"

using namespace kdtest;

namespace {

// The undamaged dictionary with its model and layout. Four readings to a trie block split the
// readings over several blocks, so a case can damage one block and query a reading that lives in
// it.
struct Base {
  Base() : model(Synthetic(73)) {
    dkdgen::Options o;
    o.readingsPerBlock = 4;
    bytes = dkdgen::Build(model, o, &layout);
  }
  dkdgen::Model model;
  // Filled in by Build: file offsets of tables and records, keyed by radical, stroke count,
  // reading or code point. They let a case hit one field without parsing the file.
  dkdgen::Layout layout;
  std::vector<uint8_t> bytes;
};

// Built on first use and shared by the tests. It is const because every case damages its own copy
// of the bytes, which keeps faults from adding up.
const Base& Good() {
  static Base b;
  return b;
}

// Writes low byte first, as the format stores numbers: 10242 (0x2802) becomes 02 28. at() throws
// on an offset outside the file, so a wrong layout offset fails the test instead of writing past
// the vector.
void Put16(std::vector<uint8_t>& b, uint32_t at, uint16_t v) {
  b.at(at) = uint8_t(v);
  b.at(at + 1) = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}
// Reads without a bounds check, so the offset must lie in the undamaged header. The top byte is
// widened before the shift because 0x80 or more shifted by 24 does not fit an int.
uint32_t Get32(const std::vector<uint8_t>& b, uint32_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// Runs one lookup of each kind; returns the statuses.
std::vector<uint16_t> Probe(NSIO_MNG& mng, const dkdgen::Model& m, uint32_t seed) {
  const Api& a = Module();
  // Ends up with seven statuses: three condition searches (radical, stroke range, reading), then
  // information, radical numbers, radical information and Shift-JIS. Results are ignored, since
  // after random damage only the status can be judged.
  std::vector<uint16_t> sts;
  // The seed wraps around the model, so any hash picks an existing kanji. The stroke range built
  // from it is capped at 12, the model's largest count: 10 strokes ask for 10-12, and 12 asks for
  // 12 alone.
  const dkdgen::Kanji& k = m.kanji[seed % m.kanji.size()];
  std::u16string s = U16(k.cp);
  auto* u = reinterpret_cast<const uint16_t*>(s.c_str());
  uint16_t st = 0, out[8192], cnt, rad[255], pos[255];
  int16_t n;
  KJINFO info;
  for (const dkdgen::Query& q :
       {dkdgen::Query{{{k.radicals[0].number, 5}}, 0, 0, {}}, dkdgen::Query{{}, k.strokes, k.strokes + 4 > 12 ? 12 : k.strokes + 4, {}},
        dkdgen::Query{{}, 0, 0, {k.readings[0]}}}) {
    COND c = MakeCond(q);
    a.data(&c, out, &n, &st, &mng);
    sts.push_back(st);
  }
  a.info(u, &info, &st, &mng);
  sts.push_back(st);
  a.busno(u, out, &st, &mng);
  sts.push_back(st);
  a.businfo(u, &cnt, rad, pos, &st, &mng);
  sts.push_back(st);
  a.sjis(m.sjisRadicals.begin()->first, out, &st, &mng);
  sts.push_back(st);
  return sts;
}

}  // namespace

TEST(QirovateDamage, RefusedAtStart) {
  const Base& g = Good();
  const dkdgen::Layout& L = g.layout;
  // Status 1 stands for a wrong file mark or version, 2 for a header or size that does not hold
  // together. The two cases that move a table also move its base by the same distance, so the pair
  // still agrees and the position itself has to be caught: 0xFFFFFF80 + 256 wraps to 0x80.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint16_t status;
  } cases[] = {
      {"version byte 8", [](auto& b) { b[19] = 8; }, 1},
      {"no DKD", [](auto& b) { b[1] = 'X'; }, 1},
      {"no QIRO", [](auto& b) { b[11] = 'X'; }, 1},
      {"stroke base", [](auto& b) { Put32(b, 132, Get32(b, 132) + 4); }, 2},
      {"radical base", [](auto& b) { Put32(b, 140, Get32(b, 140) - 4); }, 2},
      {"radical-number base", [](auto& b) { Put32(b, 148, Get32(b, 148) + 1); }, 2},
      {"information base", [](auto& b) { Put32(b, 172, Get32(b, 172) + 8); }, 2},
      {"radical-information base", [](auto& b) { Put32(b, 180, 0); }, 2},
      {"Shift-JIS base", [](auto& b) { Put32(b, 188, Get32(b, 188) + 256); }, 2},
      {"table at the end of the offsets", [](auto& b) { Put32(b, 128, 0xFFFFFF80u); Put32(b, 132, 0xFFFFFF80u + 256); }, 2},
      {"table past the file", [](auto& b) { Put32(b, 168, 0x7FFFF000u); Put32(b, 172, 0x7FFFF000u + 2560); }, 2},
      {"largest stroke count 65", [](auto& b) { Put16(b, 198, 65); }, 2},
      {"1537 radicals", [](auto& b) { Put16(b, 200, 1537); }, 2},
      {"code table 514 bytes", [](auto& b) { Put16(b, 204, 514); }, 2},
      {"reading entry of 6 bytes", [](auto& b) { Put16(b, 210, 6); }, 2},
      {"block row of 14 bytes", [](auto& b) { Put16(b, 212, 14); }, 2},
      {"513 trie blocks", [](auto& b) { Put16(b, 218, 513); }, 2},
      {"information index over capacity", [](auto& b) { Put16(b, 196, 320 * 64); }, 2},
      {"radical-number index over capacity", [](auto& b) { Put16(b, 202, 160 * 64); }, 2},
      {"double array over 8192 bytes", [&](auto& b) { Put16(b, L.blockTable + 4, 8196); }, 2},
      {"double array of 10 bytes", [&](auto& b) { Put16(b, L.blockTable + 12 + 4, 10); }, 2},
      {"empty file", [](auto& b) { b.clear(); }, 2},
      {"common header cut", [](auto& b) { b.resize(100); }, 2},
  };
  qiro_test::TempDir dir;
  NSIO_MNG mng;
  for (auto& c : cases) {
    std::vector<uint8_t> b = g.bytes;
    c.damage(b);
    std::string path = WriteDkd(dir, "d.dkd", b);
    // No case expects 99, so a start that returns without setting a status is noticed.
    uint16_t st = 99;
    EXPECT_EQ(Module().start(path.c_str(), &st, &mng, 0), 0) << c.what;
    EXPECT_EQ(st, c.status) << c.what;
    // A refused start must leave nothing open. The same manager serves the next case, so a
    // leftover would carry over.
    EXPECT_EQ(mng.descriptors, nullptr) << c.what;
  }
  // Cut inside each table.
  for (uint32_t at : {L.kakTable, L.busTable, L.sanTable, L.codeTable, L.yomiTable, L.blockTable,
                      L.infoTable, L.busInfoTable, L.sjisTable, 200u}) {
    // Keeps three bytes of the table, so it begins inside the file but its first entry is
    // incomplete. The plain 200 cuts within the header's own count fields.
    std::vector<uint8_t> b(g.bytes.begin(), g.bytes.begin() + at + 3);
    std::string path = WriteDkd(dir, "d.dkd", b);
    uint16_t st = 99;
    EXPECT_EQ(Module().start(path.c_str(), &st, &mng, 0), 0) << at;
    EXPECT_EQ(st, 2) << at;
  }
}

TEST(QirovateDamage, FailsTheLookupThatMeetsIt) {
  const Base& g = Good();
  const dkdgen::Layout& L = g.layout;
  const dkdgen::Kanji& k = g.model.kanji[5];
  std::string reading = k.readings[0];
  // Finds the trie block that holds the reading, because the double-array cases must damage the
  // block this query walks through.
  size_t block = 0;
  for (size_t i = 0; i < L.blocks.size(); ++i)
    for (auto& r : L.blocks[i].readings)
      if (r == reading) block = i;
  uint16_t radical = k.radicals[0].number;
  int stroke = k.strokes;

  // Selects the lookup that has to meet the fault. kLastReading asks for the first reading of the
  // last block, where the leaf case does its damage.
  enum Call { kRadical, kStroke, kReading, kLastReading, kInfo, kBusno, kBusInfo, kSjis };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    Call call;
    uint16_t status;
  } cases[] = {
      {"radical record over 10240 bytes", [&](auto& b) { Put16(b, L.radicalRecord.at(radical), 10242); }, kRadical, 14},
      {"radical record count too large", [&](auto& b) { Put16(b, L.radicalRecord.at(radical) + 2, 5000); }, kRadical, 14},
      {"radical record past the file", [&](auto& b) { Put32(b, L.busTable + (radical - 1) * 4, 0x10000000); }, kRadical, 14},
      {"stroke list of odd length", [&](auto& b) { Put16(b, L.strokeList.at(stroke), 3); }, kStroke, 14},
      {"stroke list over the stroke area", [&](auto& b) { Put16(b, L.strokeList.at(stroke), 16386); }, kStroke, 14},
      {"lone surrogate in a stroke list", [&](auto& b) { Put16(b, L.strokeList.at(stroke) + 2, 0xD800); }, kStroke, 14},
      {"reading list over 1024", [&](auto& b) { Put16(b, L.yomiCount.at(reading), 1025); }, kReading, 14},
      {"empty reading list", [&](auto& b) { Put16(b, L.yomiCount.at(reading), 0); }, kReading, 15},
      {"lone surrogate in a reading list", [&](auto& b) { b[L.yomiCount.at(reading) + 2] = 0xDC; }, kReading, 14},
      {"root base out of the array", [&](auto& b) { Put16(b, L.blocks[block].daOffset + 4, 30000); }, kReading, 15},
      {"negative root base", [&](auto& b) { Put16(b, L.blocks[block].daOffset + 4, uint16_t(-100)); }, kReading, 15},
      {"state count 0", [&](auto& b) { Put16(b, L.blocks[block].daOffset, 0); }, kReading, 15},
      {"leaf past the file", [&](auto& b) {
         const auto& last = L.blocks.back();  // 32768 bytes on from its tail area is past the end
         // Steps over the 4-byte states, skipping pair 0 with the state count. The base comes
         // first, low byte first, so its sign is in p + 1. A negative base marks a leaf and gives
         // its tail offset: -1 means offset 1, and 0x8000 means 32768. Every leaf is changed, so
         // it does not matter which one the reading reaches.
         for (uint32_t p = last.daOffset + 4; p < last.daOffset + last.daSize; p += 4)
           if (b[p + 1] & 0x80) Put16(b, p, 0x8000);
       }, kLastReading, 14},
      {"double array past the file", [&](auto& b) { Put32(b, L.blockTable + uint32_t(block) * 12, 0x7FFFFF00); }, kReading, 14},
      {"radical numbers 10", [&](auto& b) { b[L.sanRecord.at(k.cp)] = 10; }, kBusno, 16},
      {"code block past the file", [&](auto& b) { Put32(b, L.sanTable + 4, 0x7FFFFF00); }, kBusno, 16},
      {"information parts past the record", [&](auto& b) { b[L.infoRecord.at(k.cp)] = 3; }, kInfo, 17},
      {"information record past the file", [&](auto& b) { Put32(b, L.infoTable + 4, 0x7FFFFF00); }, kInfo, 17},
      {"radical information past the file", [&](auto& b) { Put32(b, L.busInfoTable + 4, 0x7FFFFF00); }, kBusInfo, 18},
      {"Shift-JIS block past the file", [&](auto& b) { Put32(b, L.sjisTable + 2, 0x7FFFFF00); }, kSjis, 19},
  };
  qiro_test::TempDir dir;
  NSIO_MNG mng;
  for (auto& c : cases) {
    std::vector<uint8_t> b = g.bytes;
    c.damage(b);
    std::string path = WriteDkd(dir, "d.dkd", b);
    uint16_t st = 99;
    // Start must accept these files: the faults lie in data that is met during a lookup, not in
    // what start checks.
    ASSERT_EQ(Module().start(path.c_str(), &st, &mng, 0), 1) << c.what;
    const Api& a = Module();
    std::u16string s = U16(k.cp);
    auto* u = reinterpret_cast<const uint16_t*>(s.c_str());
    uint16_t out[8192], cnt, rad[255], pos[255];
    int16_t n;
    KJINFO info;
    COND cond{};
    // Neither success nor failure, so a Call value without a branch below fails the check for 0.
    int rc = -1;
    // Builds a condition for the four searches; the other lookups take a kanji or a Shift-JIS code
    // directly. Equal stroke limits make MakeCond write a single number without a dash.
    switch (c.call) {
      case kRadical: cond = MakeCond({{{radical, 5}}, 0, 0, {}}); break;
      case kStroke: cond = MakeCond({{}, stroke, stroke, {}}); break;
      case kReading: cond = MakeCond({{}, 0, 0, {reading}}); break;
      case kLastReading: cond = MakeCond({{}, 0, 0, {L.blocks.back().readings[0]}}); break;
      default: break;
    }
    switch (c.call) {
      case kRadical:
      case kStroke:
      case kReading:
      case kLastReading: rc = a.data(&cond, out, &n, &st, &mng); break;
      case kInfo: rc = a.info(u, &info, &st, &mng); break;
      case kBusno: rc = a.busno(u, out, &st, &mng); break;
      case kBusInfo: rc = a.businfo(u, &cnt, rad, pos, &st, &mng); break;
      case kSjis: rc = a.sjis(g.model.sjisRadicals.begin()->first, out, &st, &mng); break;
    }
    EXPECT_EQ(rc, 0) << c.what;
    EXPECT_EQ(st, c.status) << c.what;
    // Runs after the status check because it is handed the same st. Each case starts the manager
    // anew, so a failed end stops the test.
    ASSERT_EQ(Module().end(&st, &mng), 1);
  }
}

TEST(QirovateDamage, RandomDamageNeverCrashes) {
#if UINTPTR_MAX == 0xFFFFFFFFu
  // The damage depends on the round number alone, so these rounds repeat the first 60 of the
  // longer run.
  const int rounds = 60;
#else
  const int rounds = 600;
#endif
  const Base& g = Good();
  qiro_test::TempDir dir;
  NSIO_MNG mng;
  // Damage may go unnoticed, so 0 is allowed too; any other value must be one of these known
  // statuses.
  const std::set<uint16_t> allowed = {0, 1, 2, 5, 9, 11, 14, 15, 16, 17, 18, 19};
  for (int i = 0; i < rounds; ++i) {
    std::vector<uint8_t> b = g.bytes;
    // Derived from the round number, so a failure can be repeated from the i in its message.
    uint32_t h = Mix(uint32_t(i) + 1000);
    int flips = 1 + int(h % 4);
    for (int f = 0; f < flips; ++f) {
      uint32_t r = Mix(h + uint32_t(f) * 7919);
      // Half of the damage in the headers and fixed tables, half anywhere.
      uint32_t span = (r & 1) ? uint32_t(b.size()) : g.layout.busBase;
      // Bit 0 of r has chosen the span, so the offset uses the bits above it. The mask runs from 1
      // to 255 and is never 0, so each flip changes its byte: a top byte of 255 gives 1 + 0 = 1.
      b[(r >> 1) % span] ^= uint8_t(1 + (r >> 24) % 255);
    }
    std::string path = WriteDkd(dir, "r.dkd", b);
    uint16_t st;
    if (Module().start(path.c_str(), &st, &mng, 0)) {
      // The round's hash also picks the kanji to look up, so the queries vary with the damage.
      for (uint16_t s : Probe(mng, g.model, h)) EXPECT_TRUE(allowed.count(s)) << i << " " << s;
      Module().end(&st, &mng);
    } else {
      EXPECT_TRUE(st == 1 || st == 2) << st;
    }
    // Holds on both paths, after end and after a refused start, before the manager is used again.
    ASSERT_EQ(mng.descriptors, nullptr);
  }
}
