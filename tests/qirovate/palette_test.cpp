// Radical palette of the kanji lookup module, in process: glyphs drawn from
// sheet bitmaps into an in-memory bitmap, names and readings from strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi.h"
#include "qirovate.h"
#include "win32.h"

namespace {

// Sheet resource id and top-left pixel of a radical's cell: 100 radicals a
// sheet in 10 x 10 cells, small sheets from 105, large from 121.
struct Cell {
  int sheet, x, y;
};
Cell CellOf(int id, bool large) {
  int c = large ? 24 : 16;
  // Multiples of 100 take the last cell of their sheet, where id % 100 - 1 would give -1. Id 555
  // has k = 54 and lands on sheet 110 at column 4, row 5: x 64, y 80 in the small size.
  int k = id % 100 == 0 ? 99 : id % 100 - 1;
  return {(large ? 121 : 105) + (id - 1) / 100, k % 10 * c, k / 10 * c};
}

// A radical's glyph: its id in binary along the top row, a bar down the left.
bool Ink(int id, int x, int y) { return (y == 0 && x < 11 && (id >> x) & 1) || (x == 0 && y > 0); }

// A 1-bit device-independent bitmap (black 0, white 1) of one sheet.
std::vector<uint8_t> Sheet(int rid, bool large) {
  int cell = large ? 24 : 16, w = cell * 10, h = cell * 10;
  // Bitmap rows are padded to whole 32-bit words: 160 pixels take 20 bytes, 240 take 32 instead of
  // 30.
  size_t stride = size_t((w + 31) / 32) * 4;
  // The pixels start at byte 48, after a 40-byte header and two palette entries of 4 bytes.
  std::vector<uint8_t> d(48 + stride * size_t(h), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, uint32_t(w));
  // A positive height means that rows are stored bottom-up, which the pixel loop has to follow.
  put32(8, uint32_t(h));
  d[12] = 1;
  d[14] = 1;
  put32(32, 2);
  d[44] = d[45] = d[46] = 0xFF;  // palette: black, white
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The reverse of CellOf: the first cell of sheet 106 gives (106 - 105) * 100 + 1 = 101.
      int id = (rid - (large ? 121 : 105)) * 100 + (y / cell) * 10 + x / cell + 1;
      bool black = Ink(id, x % cell, y % cell);
      // The buffer starts all black, so only white pixels set a bit. The leftmost pixel is the
      // high bit of its byte, and row 0 goes to the end of the buffer.
      if (!black) d[48 + stride * size_t(h - 1 - y) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  return d;
}

struct Resources {
  Resources() {
    for (int rid = 105; rid <= 136; ++rid) {
      data.push_back(Sheet(rid, rid >= 121));
      names.push_back("#" + std::to_string(rid));
    }
    // A second loop, because the blocks keep pointers into names and data: growing names would
    // move its strings and leave earlier pointers dangling.
    for (size_t i = 0; i < data.size(); ++i)
      blocks.push_back({names[i].c_str(), data[i].data(), DWORD(data[i].size())});
    Register(true);
  }
  void Register(bool sheets) {
    w32::RegisterModuleResources("qirovate", sheets ? blocks.data() : nullptr, blocks.size(),
                                 strings.data(), strings.size());
  }
  std::vector<std::vector<uint8_t>> data;
  std::vector<std::string> names;
  std::vector<w32::ModuleResource> blocks;
  std::string longName = "p:15:" + std::string(35 * 2, '\0');
  // Radical id n is string 500 + n, reading index n is string 3001 + n. Entries without the
  // expected colons or comma test refusal; the null text is filled in by Res().
  std::vector<w32::ModuleString> strings = {
      {501, "\x95\x94:1:\x88\xEA/"},
      {512, "p:12:name/"},
      {513, "nocolon"},
      {514, "p:14"},
      {515, nullptr},
      {3001, "\x82\xA2\x82\xBF,12"},
      {3006, "noComma"},
      {3007, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa,512"},
  };
};

Resources& Res() {
  // Kept for the life of the process, since the registered tables point into it.
  static Resources* r = [] {
    auto* res = new Resources;
    // Starts after the five bytes of "p:15:" and writes 35 double-byte characters, more than a
    // BushuInfo text can hold.
    for (size_t i = 5; i < res->longName.size(); i += 2) {
      res->longName[i] = '\x88';
      res->longName[i + 1] = '\x9F';
    }
    // Entry 4 is string 515. The constructor registered it while it was null, so the tables are
    // registered again once it has its text.
    res->strings[4].text = res->longName.c_str();
    res->Register(true);
    return res;
  }();
  return *r;
}

// Three different colours tell untouched pixels from ink, and also from a cell background painted
// by mistake.
constexpr COLORREF kGround = 0x123456, kInk = 0x0000FF, kBk = 0x00FF00;

struct Target {
  Target() {
    dc = w32::CreateCompatibleDC(nullptr);
    bmp = w32::CreateCompatibleBitmap(dc, 80, 80);
    old = w32::SelectObject(dc, bmp);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x) w32::SetPixel(dc, x, y, kGround);
    w32::SetTextColor(dc, kInk);
    w32::SetBkColor(dc, kBk);
  }
  ~Target() {
    // The old bitmap goes back first: GDI does not delete a bitmap properly while it is selected
    // into a context.
    w32::SelectObject(dc, old);
    w32::DeleteObject(bmp);
    w32::DeleteDC(dc);
  }
  bool Untouched() {
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x)
        if (w32::GetPixel(dc, x, y) != kGround) return false;
    return true;
  }
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
};

}  // namespace

TEST(RadicalPalette, DrawsTheCellOfEachRadical) {
  Res();
  // The ids cover both sides of a sheet boundary (99 to 101) and the last radical, 1533.
  for (int id : {1, 2, 99, 100, 101, 555, 1500, 1533})
    for (int size : {16, 20, 24, 32}) {
      Target t;
      ASSERT_EQ(DrawBushu(t.dc, 5, 7, id, size), 1);
      // Sizes below 24 come from the small sheets, so 20 is a stretched 16-pixel cell.
      bool large = size >= 24;
      int cell = large ? 24 : 16;
      for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
          // Paper pixels of the glyph keep the ground colour: the drawing has to be transparent.
          COLORREF want = kGround;
          if (x >= 5 && x < 5 + size && y >= 7 && y < 7 + size) {
            // Each target pixel maps to a source pixel by integer division: at size 20 column 19
            // reads 19 * 16 / 20 = 15, the last of the cell.
            int sx = (x - 5) * cell / size, sy = (y - 7) * cell / size;
            if (Ink(id, sx, sy)) want = kInk;
          }
          ASSERT_EQ(w32::GetPixel(t.dc, x, y), want) << "id " << id << " size " << size << " at " << x << "," << y;
        }
      // Drawing must leave the caller's colours as they were.
      EXPECT_EQ(w32::GetTextColor(t.dc), kInk);
      EXPECT_EQ(w32::GetBkColor(t.dc), kBk);
    }
  // The cells named by hand.
  EXPECT_EQ(CellOf(100, false).sheet, 105);
  EXPECT_EQ(CellOf(100, false).x, 144);
  EXPECT_EQ(CellOf(100, false).y, 144);
  EXPECT_EQ(CellOf(101, false).sheet, 106);
  EXPECT_EQ(CellOf(101, true).x, 0);
  EXPECT_EQ(CellOf(1533, true).sheet, 136);
  // Drops the cached sheet so that the next test starts without one.
  TerminateBushuManager();
}

TEST(RadicalPalette, CachedSheetAndNothingDrawnWithoutOne) {
  Resources& r = Res();
  {
    Target t;
    // Ids outside 1 to 1533 still answer 1, so only the pixels show that nothing was drawn.
    EXPECT_EQ(DrawBushu(t.dc, 0, 0, 0, 16), 1);
    EXPECT_EQ(DrawBushu(t.dc, 0, 0, 1534, 16), 1);
    EXPECT_TRUE(t.Untouched());
    ASSERT_EQ(DrawBushu(t.dc, 0, 0, 1, 16), 1);
  }
  r.Register(false);  // the sheets are gone, the one drawn from stays cached
  {
    Target t;
    // Radical 2 is on the same sheet as radical 1, drawn above, so the cached sheet is enough.
    ASSERT_EQ(DrawBushu(t.dc, 0, 0, 2, 16), 1);
    EXPECT_FALSE(t.Untouched());
    TerminateBushuManager();
    Target u;
    EXPECT_EQ(DrawBushu(u.dc, 0, 0, 2, 16), 1);
    EXPECT_TRUE(u.Untouched());
    EXPECT_EQ(w32::GetTextColor(u.dc), kInk);
  }
  // The tables are shared by all tests here, so the sheets are put back.
  r.Register(true);
}

TEST(RadicalPalette, NamesAndReadings) {
  Res();
  EXPECT_EQ(GetBushuIDCount(), 1533);
  EXPECT_EQ(GetBushuYomiCount(), 3222);
  BushuInfo bi;
  ASSERT_EQ(GetBushuInfo(12, &bi), 1);
  EXPECT_STREQ(bi.text, "name");
  EXPECT_EQ(bi.number, 12u);
  EXPECT_EQ(bi.id, 12u);
  ASSERT_EQ(GetBushuInfo(1, &bi), 1);
  EXPECT_STREQ(bi.text, "\x88\xEA");
  ASSERT_EQ(GetBushuInfo(15, &bi), 1);
  // A cut at 63 bytes would split the 32nd character, so the name ends at 62.
  EXPECT_EQ(strlen(bi.text), 62u);  // 31 double-byte characters; none is split
  for (int id : {13, 14, 16, 0, 1534}) {
    // Filled with nonzero bytes to show that a failed call clears the record.
    memset(&bi, 0x41, sizeof bi);
    EXPECT_EQ(GetBushuInfo(id, &bi), 0) << id;
    EXPECT_EQ(bi.text[0], 0);
    EXPECT_EQ(bi.number, 0u);
    EXPECT_EQ(bi.id, 0u);
  }
  ASSERT_EQ(GetBushuYomiInfo(0, &bi), 1);
  EXPECT_STREQ(bi.text, "\x82\xA2\x82\xBF");
  EXPECT_EQ(bi.id, 12u);
  EXPECT_EQ(bi.number, 12u);
  ASSERT_EQ(GetBushuYomiInfo(6, &bi), 1);
  // Single-byte text may use all 63 bytes, and the id after the comma is still read from the full
  // string.
  EXPECT_EQ(strlen(bi.text), 63u);
  EXPECT_EQ(bi.id, 512u);
  // Radical 512 has no name string in the table, and its number is 0.
  EXPECT_EQ(bi.number, 0u);
  EXPECT_EQ(GetBushuYomiInfo(5, &bi), 0);
  EXPECT_EQ(GetBushuYomiInfo(1, &bi), 0);
}
