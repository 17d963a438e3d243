// Drawing calls over in-memory bitmaps.
#include "gdi.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "byteorder.h"
#include "win32.h"

namespace w32 {
namespace {

// Emulates a small part of Win32 drawing on bitmaps held in memory, with raw object pointers
// serving as handles. Creation goes through Make, which enters the object in the live set; later
// calls pass the handle through Get, which looks it up there and checks its kind. Block transfers
// meet in Transfer, which combines pixels with Rop3, and resource images enter through DecodeDib.
// g_lock guards the set and the objects: public calls take it and the helpers Get, Make and
// Destroy expect it held, so code holding it must not call a public function that locks.
enum class Kind { kDC, kBitmap, kBrush };

// A handle is a pointer to a derived object turned into void* and read back as an Object*, so
// Object must stay at the start of each derived type. There is no virtual destructor, so deletion
// has to go through Destroy, which casts to the real type first.
struct Object {
  explicit Object(Kind k) : kind(k) {}
  Kind kind;
};

// Pixels lie row by row from the top, so (x, y) is element y * width + x: in a bitmap 10 wide, (3,
// 2) is element 23.
struct Bitmap : Object {
  Bitmap(int w, int h) : Object(Kind::kBitmap), width(w), height(h), pixels(size_t(w) * h, 0) {}
  int width, height;
  std::vector<COLORREF> pixels;
  int selected = 0;  // contexts it is selected into
};

struct Brush : Object {
  explicit Brush(COLORREF c) : Object(Kind::kBrush), color(c) {}
  COLORREF color;
  int selected = 0;
};

// bitmap and brush start as the defaults and are replaced by SelectObject but never cleared, so
// they are not null once CreateCompatibleDC has returned the context.
struct DC : Object {
  DC() : Object(Kind::kDC) {}
  Bitmap* bitmap = nullptr;
  Brush* brush = nullptr;
  Bitmap* defaultBitmap = nullptr;
  Brush* defaultBrush = nullptr;
  COLORREF text = 0;
  COLORREF bk = 0xFFFFFF;
};

std::mutex g_lock;
// Never destroyed (a host may still delete objects at exit), and kept in the
// module's own storage: once ReleaseObjects has emptied it nothing of it
// outlives the module.
using LiveSet = std::unordered_set<Object*>;
LiveSet& Live() {
  alignas(LiveSet) static unsigned char storage[sizeof(LiveSet)];
  static auto* live = new (storage) LiveSet;
  return *live;
}

template <typename T>
T* Get(void* h, Kind k) {
  auto* o = static_cast<Object*>(h);
  // The set lookup must come before kind is read: a stale or foreign pointer that is not in the
  // set is rejected without being dereferenced.
  if (o == nullptr || Live().count(o) == 0 || o->kind != k) return nullptr;
  return static_cast<T*>(o);
}

template <typename T, typename... A>
T* Make(A... a) {
  try {
    T* o = new T(a...);
    Live().insert(o);
    return o;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void Destroy(Object* o) {
  Live().erase(o);
  switch (o->kind) {
    case Kind::kDC: delete static_cast<DC*>(o); break;
    case Kind::kBitmap: delete static_cast<Bitmap*>(o); break;
    case Kind::kBrush: delete static_cast<Brush*>(o); break;
  }
}

}  // namespace

void ReleaseObjects() {
  std::lock_guard<std::mutex> g(g_lock);
  LiveSet objects;
  // Swapping first lets Destroy erase from the emptied live set while the loop walks its own copy;
  // erasing from the set being walked would invalidate the iterator.
  objects.swap(Live());  // the empty set left behind holds no memory
  for (Object* o : objects) Destroy(o);
}

namespace {

// Ternary raster operation: bit (P << 2 | S << 1 | D) of the operation code
// gives the result bit for each combination of pattern, source and destination.
COLORREF Rop3(DWORD rop, COLORREF p, COLORREF s, COLORREF d) {
  // SRCCOPY 0x00CC0020 gives code 0xCC, whose set bits 2, 3, 6 and 7 are the indexes with the
  // source bit on, so the result is s. PATCOPY gives 0xF0, bits 4 to 7, and so p.
  unsigned code = (rop >> 16) & 0xFF;
  uint32_t r = 0;
  for (unsigned i = 0; i < 8; ++i)
    if (code & (1u << i))
      r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  // The complements set the unused top byte, which is cleared here so that stored colours stay 24
  // bits wide.
  return r & 0xFFFFFF;
}

BOOL Transfer(HDC dstH, int x, int y, int w, int h, HDC srcH, int sx, int sy, int sw, int sh,
              DWORD rop) {
  std::lock_guard<std::mutex> g(g_lock);
  DC* dst = Get<DC>(dstH, Kind::kDC);
  // A null source handle is allowed, for operations on pattern and destination alone, and s is
  // then 0; a non-null handle that is not a live context fails the call.
  DC* src = srcH ? Get<DC>(srcH, Kind::kDC) : nullptr;
  if (dst == nullptr || (srcH && src == nullptr) || w < 0 || h < 0 || sw < 0 || sh < 0)
    return 0;
  Bitmap* db = dst->bitmap;
  Bitmap* sb = src ? src->bitmap : nullptr;
  COLORREF pat = dst->brush ? dst->brush->color : 0;
  for (int j = 0; j < h; ++j) {
    int dy = y + j;
    if (dy < 0 || dy >= db->height) continue;
    // Integer division picks the nearest row at or before the scaled position: 2 source rows
    // stretched to 4 give rows 0, 0, 1, 1. The 64-bit product cannot overflow for int operands.
    int syy = sy + (h ? int(int64_t(j) * sh / h) : 0);
    for (int i = 0; i < w; ++i) {
      int dx = x + i;
      if (dx < 0 || dx >= db->width) continue;
      COLORREF s = 0;
      if (sb) {
        int sxx = sx + (w ? int(int64_t(i) * sw / w) : 0);
        if (sxx < 0 || syy < 0 || sxx >= sb->width || syy >= sb->height) continue;
        s = sb->pixels[size_t(syy) * sb->width + sxx];
      }
      COLORREF& d = db->pixels[size_t(dy) * db->width + dx];
      d = Rop3(rop, pat, s, d);
    }
  }
  return 1;
}

// Decodes a device-independent bitmap into a new bitmap object (lock held).
Bitmap* DecodeDib(const uint8_t* d, size_t size) {
  if (d == nullptr || size < 40) return nullptr;
  uint32_t hdr = qiro::GetLE32(d);
  int32_t w = int32_t(qiro::GetLE32(d + 4)), hRaw = int32_t(qiro::GetLE32(d + 8));
  uint16_t planes = qiro::GetLE16(d + 12), bits = qiro::GetLE16(d + 14);
  uint32_t comp = qiro::GetLE32(d + 16), used = qiro::GetLE32(d + 32);
  if (hdr < 40 || hdr > size || planes != 1 || comp != 0) return nullptr;
  if (bits != 1 && bits != 24 && bits != 32) return nullptr;
  bool topDown = hRaw < 0;
  // Widened before it is negated, because the most negative 32-bit height has no positive 32-bit
  // counterpart.
  int64_t h = topDown ? -int64_t(hRaw) : hRaw;
  if (w < 1 || w > 16384 || h < 1 || h > 16384) return nullptr;
  size_t palette = 0;
  // A palette is read for 1-bit images only. A used count of 0 means both entries; with a count of
  // 1 the second colour keeps its white default.
  if (bits == 1) palette = used ? used : 2;
  if (palette > 2) return nullptr;
  size_t bitsAt = hdr + palette * 4;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 is 8, so a row
  // takes 32 bytes.
  size_t stride = ((size_t(w) * bits + 31) / 32) * 4;
  // Testing bitsAt first keeps the subtraction from wrapping. The palette ends at bitsAt, so this
  // check also covers the palette reads below.
  if (bitsAt > size || stride * size_t(h) > size - bitsAt) return nullptr;
  COLORREF pal[2] = {0, 0xFFFFFF};
  for (size_t i = 0; i < palette; ++i) {
    const uint8_t* q = d + hdr + i * 4;  // blue, green, red, reserved
    pal[i] = RGB(q[2], q[1], q[0]);
  }
  Bitmap* b = Make<Bitmap>(int(w), int(h));
  if (b == nullptr) return nullptr;
  for (int64_t row = 0; row < h; ++row) {
    // Bottom-up data stores the last row first: with 3 rows, output row 0 is read from stored row
    // 2.
    const uint8_t* src = d + bitsAt + stride * size_t(topDown ? row : h - 1 - row);
    for (int x = 0; x < w; ++x) {
      COLORREF c;
      if (bits == 1) {
        // The leftmost pixel is the top bit of its byte: x = 10 reads bit 5 of byte 1.
        c = pal[(src[x / 8] >> (7 - x % 8)) & 1 ? 1 : 0];
      } else {
        const uint8_t* q = src + size_t(x) * (bits / 8);
        c = RGB(q[2], q[1], q[0]);
      }
      b->pixels[size_t(row) * w + x] = c;
    }
  }
  return b;
}

}  // namespace

HDC CreateCompatibleDC(HDC) {
  std::lock_guard<std::mutex> g(g_lock);
  DC* dc = Make<DC>();
  Bitmap* bm = Make<Bitmap>(1, 1);
  Brush* br = Make<Brush>(0xFFFFFF);
  if (!dc || !bm || !br) {
    for (Object* o : {static_cast<Object*>(dc), static_cast<Object*>(bm), static_cast<Object*>(br)})
      if (o) Destroy(o);
    return nullptr;
  }
  dc->bitmap = dc->defaultBitmap = bm;
  dc->brush = dc->defaultBrush = br;
  bm->selected = br->selected = 1;
  return dc;
}

BOOL DeleteDC(HDC h) {
  std::lock_guard<std::mutex> g(g_lock);
  DC* dc = Get<DC>(h, Kind::kDC);
  if (dc == nullptr) return 0;
  --dc->bitmap->selected;
  --dc->brush->selected;
  Destroy(dc->defaultBitmap);
  Destroy(dc->defaultBrush);
  Destroy(dc);
  return 1;
}

HGDIOBJ SelectObject(HDC h, HGDIOBJ object) {
  std::lock_guard<std::mutex> g(g_lock);
  DC* dc = Get<DC>(h, Kind::kDC);
  if (dc == nullptr) return nullptr;
  if (Bitmap* b = Get<Bitmap>(object, Kind::kBitmap)) {
    Bitmap* old = dc->bitmap;
    // The old count drops before the new one rises, so selecting the same bitmap again goes 1, 0,
    // 1 and ends unchanged.
    --old->selected;
    ++b->selected;
    dc->bitmap = b;
    return old;
  }
  if (Brush* br = Get<Brush>(object, Kind::kBrush)) {
    Brush* old = dc->brush;
    --old->selected;
    ++br->selected;
    dc->brush = br;
    return old;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> g(g_lock);
  if (Bitmap* b = Get<Bitmap>(object, Kind::kBitmap)) {
    if (b->selected) return 0;
    Destroy(b);
    return 1;
  }
  if (Brush* br = Get<Brush>(object, Kind::kBrush)) {
    if (br->selected) return 0;
    Destroy(br);
    return 1;
  }
  return 0;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard<std::mutex> g(g_lock);
  return Make<Brush>(color & 0xFFFFFF);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width < 1 || width > 16384 || height < 1 || height > 16384) return nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  return Make<Bitmap>(width, height);
}

HBITMAP LoadBitmapA(HINSTANCE module, const char* name) {
  if (name == nullptr) return nullptr;
  char idName[16];
  // FindResourceA refuses integer names, so id 101 is looked up as the text "#101". A null name
  // would pass this test too, which is why it is turned away first.
  if (IS_INTRESOURCE(name)) {
    snprintf(idName, sizeof idName, "#%u", unsigned(reinterpret_cast<uintptr_t>(name)));
    name = idName;
  }
  HRSRC res = FindResourceA(module, name, "BITMAP");
  if (res == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(module, res);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  DWORD size = SizeofResource(module, res);
  // Taken only after the resource calls, so this lock is not held while FindResourceA takes the
  // registry's lock.
  std::lock_guard<std::mutex> g(g_lock);
  return DecodeDib(static_cast<const uint8_t*>(data), size);
}

BOOL SetRect(tagRECT* rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) return 0;
  rect->left = left;
  rect->top = top;
  rect->right = right;
  rect->bottom = bottom;
  return 1;
}

namespace {

// Reads one colour of a context and, with `set`, replaces it; the old colour,
// or CLR_INVALID for a handle that is not a context.
COLORREF SwapColor(HDC h, COLORREF DC::*field, bool set, COLORREF color) {
  std::lock_guard<std::mutex> g(g_lock);
  DC* dc = Get<DC>(h, Kind::kDC);
  if (dc == nullptr) return CLR_INVALID;
  COLORREF old = dc->*field;
  // The mask keeps a stored colour distinct from CLR_INVALID, whose top byte is set, so a returned
  // old colour cannot be mistaken for a failure.
  if (set) dc->*field = color & 0xFFFFFF;
  return old;
}

}  // namespace

COLORREF SetTextColor(HDC h, COLORREF color) { return SwapColor(h, &DC::text, true, color); }
COLORREF GetTextColor(HDC h) { return SwapColor(h, &DC::text, false, 0); }
COLORREF SetBkColor(HDC h, COLORREF color) { return SwapColor(h, &DC::bk, true, color); }
COLORREF GetBkColor(HDC h) { return SwapColor(h, &DC::bk, false, 0); }

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
            DWORD rop) {
  return Transfer(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop) {
  return Transfer(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop);
}

COLORREF GetPixel(HDC h, int x, int y) {
  std::lock_guard<std::mutex> g(g_lock);
  DC* dc = Get<DC>(h, Kind::kDC);
  if (dc == nullptr || x < 0 || y < 0 || x >= dc->bitmap->width || y >= dc->bitmap->height)
    return CLR_INVALID;
  return dc->bitmap->pixels[size_t(y) * dc->bitmap->width + x];
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
  std::lock_guard<std::mutex> g(g_lock);
  DC* dc = Get<DC>(h, Kind::kDC);
  if (dc == nullptr || x < 0 || y < 0 || x >= dc->bitmap->width || y >= dc->bitmap->height)
    return CLR_INVALID;
  dc->bitmap->pixels[size_t(y) * dc->bitmap->width + x] = color & 0xFFFFFF;
  return color & 0xFFFFFF;
}

}  // namespace w32
