// Drawing calls of the Win32-style layer: device contexts, bitmaps, brushes and
// rectangles over in-memory bitmaps.
//
// A memory device context holds one selected bitmap, one selected brush and its
// text and background colours.  Bitmaps are arrays of 24-bit colours (COLORREF,
// 0x00BBGGRR).  Block transfers apply any of the 256 ternary raster operations
// between the brush (pattern), the source and the destination; a stretching
// transfer samples the source at the nearest pixel.  Handles are checked: a call
// with a handle that is not a live object of the right kind fails.
#pragma once

#include <cstdint>

#include "w32types.h"

typedef void* HDC;
typedef void* HGDIOBJ;
typedef void* HBITMAP;
typedef void* HBRUSH;
typedef uint32_t COLORREF;

namespace w32 {

constexpr DWORD SRCCOPY = 0x00CC0020u;
constexpr DWORD PATCOPY = 0x00F00021u;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}

// An integer resource id carried in a name pointer, and the test for one.
inline const char* MAKEINTRESOURCEA(uintptr_t id) { return reinterpret_cast<const char*>(id); }
inline bool IS_INTRESOURCE(const char* name) {
  return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}

// A memory device context (a 1 x 1 black bitmap and a white brush selected,
// black text, white background). The source context is not used.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Selects a bitmap or brush into the context; the one it replaces, or null.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a bitmap or brush; FALSE while it is selected into a context.
BOOL DeleteObject(HGDIOBJ object);
HBRUSH CreateSolidBrush(COLORREF color);
// A black bitmap of width x height pixels (1..16384 each).
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap from the module's resources (LoadResource): a device-independent
// bitmap (40-byte info header, 1, 24 or 32 bits a pixel, uncompressed, bottom-up
// or top-down rows). An integer name is looked up as "#<id>". Null when absent
// or malformed.
HBITMAP LoadBitmapA(HINSTANCE module, const char* name);

BOOL SetRect(tagRECT* rect, int left, int top, int right, int bottom);
COLORREF SetTextColor(HDC dc, COLORREF color);  // the previous colour
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);

// Transfers width x height pixels; pixels outside either bitmap are skipped.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
            DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop);

// A pixel of the context's bitmap; CLR_INVALID outside it.
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// Deletes every object still alive and frees what the layer keeps for them
// (for a module being unloaded); the layer stays usable.
void ReleaseObjects();

}  // namespace w32
