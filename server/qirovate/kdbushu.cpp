// Radical palette: glyphs drawn from the module's sheet bitmaps, names and
// readings from its string resources.
#include <cstring>
#include <mutex>

#include "cmunload.h"
#include "gdi.h"
#include "qirovate.h"
#include "win32.h"

namespace qvt {
namespace {

constexpr int kBushuIds = 1533;
constexpr int kBushuYomis = 3222;
constexpr int kSmallSheet = 105;
constexpr int kLargeSheet = 121;
constexpr UINT kNameString = 500;
constexpr UINT kYomiString = 3001;
constexpr DWORD kRopGlyph = 0x00B8074Au;  // brush where the source is black, else keep

std::mutex g_bushuLock;
HINSTANCE g_hInst = nullptr;
HBITMAP g_hbmpCache = nullptr;
int g_ridBushu = 0;

// The module whose resources hold the sheets and strings.  Hosts that do not
// call DllMain still find them under the module's name.
HINSTANCE ResourceModule() {
  HMODULE named = w32::GetModuleHandle("qirovate");
  return named ? named : g_hInst;
}

// Sheet resource id of a radical and the top-left pixel of its cell.
int Bid2Rid(int id, bool large, tagPOINT* origin) {
  int sheet = (id - 1) / 100;
  int k = id % 100 == 0 ? 99 : id % 100 - 1;
  int cell = large ? 24 : 16;
  origin->x = (k % 10) * cell;
  origin->y = (k / 10) * cell;
  return (large ? kLargeSheet : kSmallSheet) + sheet;
}

HBITMAP LoadBushuBitmap(int rid) {
  if (g_hbmpCache && g_ridBushu == rid) return g_hbmpCache;
  if (g_hbmpCache) w32::DeleteObject(g_hbmpCache);
  g_hbmpCache = w32::LoadBitmapA(ResourceModule(), w32::MAKEINTRESOURCEA(uintptr_t(rid)));
  g_ridBushu = g_hbmpCache ? rid : 0;
  return g_hbmpCache;
}

void TerminateLocked() {
  if (g_hbmpCache) w32::DeleteObject(g_hbmpCache);
  g_hbmpCache = nullptr;
  g_ridBushu = 0;
}

// The sheet bitmap held, then whatever the drawing layer keeps.
void ReleaseAtUnload() {
  {
    std::lock_guard<std::mutex> g(g_bushuLock);
    TerminateLocked();
  }
  w32::ReleaseObjects();
}
[[maybe_unused]] const bool g_releaseAtUnload = Cmunl_AtUnload(&ReleaseAtUnload);

// Decimal digits at s (stops at the first other byte).
uint32_t Decimal(const char* s) {
  uint32_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + uint32_t(*s++ - '0');
  return v;
}

bool IsSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Copies at most 63 bytes of text into the field, never splitting a
// double-byte character.
void CopyText(char* field, const char* text, size_t len) {
  size_t n = 0;
  while (n < len) {
    size_t step = IsSjisLead(uint8_t(text[n])) && n + 1 < len ? 2 : 1;
    if (n + step > 63) break;
    n += step;
  }
  memcpy(field, text, n);
  field[n] = 0;
}

// Clears the fields of info and, for a valid argument, loads string sid into
// buf (256 bytes, terminated); false when there is nothing to fill in.
bool StartInfo(BushuInfo* info, bool valid, UINT sid, char (&buf)[256]) {
  if (info == nullptr) return false;
  memset(info->text, 0, sizeof info->text);
  info->number = 0;
  info->id = 0;
  if (!valid || w32::LoadString(ResourceModule(), sid, buf, sizeof buf) <= 0) return false;
  buf[sizeof buf - 1] = 0;
  return true;
}

}  // namespace
}  // namespace qvt

using namespace qvt;

extern "C" int DrawBushu(void* dc, int x, int y, int id, int size) {
  if (id < 1 || id > kBushuIds) return 1;
  std::lock_guard<std::mutex> g(g_bushuLock);
  COLORREF text = w32::GetTextColor(dc);
  COLORREF bk = w32::GetBkColor(dc);
  HBRUSH brush = w32::CreateSolidBrush(text);
  HDC mem = w32::CreateCompatibleDC(dc);
  bool large = size >= 24;
  int cell = large ? 24 : 16;
  tagPOINT at;
  HBITMAP sheet = LoadBushuBitmap(Bid2Rid(id, large, &at));
  if (sheet && mem && brush) {
    HGDIOBJ oldBitmap = w32::SelectObject(mem, sheet);
    w32::SetTextColor(dc, 0);
    HGDIOBJ oldBrush = w32::SelectObject(dc, brush);
    if (size == cell)
      w32::BitBlt(dc, x, y, size, size, mem, at.x, at.y, kRopGlyph);
    else
      w32::StretchBlt(dc, x, y, size, size, mem, at.x, at.y, cell, cell, kRopGlyph);
    w32::SelectObject(dc, oldBrush);
    w32::SelectObject(mem, oldBitmap);
  }
  if (mem) w32::DeleteDC(mem);
  if (brush) w32::DeleteObject(brush);
  w32::SetTextColor(dc, text);
  w32::SetBkColor(dc, bk);
  return 1;
}

extern "C" int GetBushuInfo(int id, BushuInfo* info) {
  char buf[256];
  if (!StartInfo(info, id >= 1 && id <= kBushuIds, kNameString + UINT(id), buf)) return 0;
  auto* first = reinterpret_cast<char*>(w32::_mbschr(reinterpret_cast<unsigned char*>(buf), ':'));
  if (first == nullptr) return 0;
  auto* second =
      reinterpret_cast<char*>(w32::_mbschr(reinterpret_cast<unsigned char*>(first + 1), ':'));
  if (second == nullptr) return 0;
  *second = 0;
  info->number = Decimal(first + 1);
  const char* name = second + 1;
  size_t len = strlen(name);
  CopyText(info->text, name, len);
  size_t n = strlen(info->text);
  if (n > 0 && info->text[n - 1] == '/') info->text[n - 1] = 0;
  info->id = uint32_t(id);
  return 1;
}

extern "C" int GetBushuYomiInfo(int index, BushuInfo* info) {
  char buf[256];
  if (!StartInfo(info, index >= 0 && index <= 0xFFFF, kYomiString + UINT(index), buf)) return 0;
  auto* comma = reinterpret_cast<char*>(w32::_mbschr(reinterpret_cast<unsigned char*>(buf), ','));
  if (comma == nullptr) return 0;
  CopyText(info->text, buf, size_t(comma - buf));
  uint32_t id = Decimal(comma + 1);
  BushuInfo name;
  if (GetBushuInfo(int(id > 0xFFFF ? 0 : id), &name)) info->number = name.number;
  info->id = id;
  return 1;
}

extern "C" int GetBushuIDCount() { return kBushuIds; }
extern "C" int GetBushuYomiCount() { return kBushuYomis; }

extern "C" void TerminateBushuManager() {
  std::lock_guard<std::mutex> g(g_bushuLock);
  TerminateLocked();
}

QIROVATE_API int DllMain(void* module, uint32_t reason, void*) {
  if (reason == 1) {
    std::lock_guard<std::mutex> g(g_bushuLock);
    g_hInst = module;
  } else if (reason == 0) {
    // The module is being unloaded: the sheet bitmap goes, with everything
    // else the module made for the process (hosts that never call this get
    // the same from the unload).
    Cmunl_Release();
  }
  return 1;
}
