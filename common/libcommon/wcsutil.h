// UTF-16 string helpers.
//
// UTF-16 text is zero-terminated arrays of char16_t everywhere in this
// project (never wchar_t, which is 32 bits on Linux).  The "Lcs" functions
// work on zero-terminated arrays of char32_t (32-bit units).
// Lengths count units.  A null string argument counts as the empty string
// unless said otherwise.
#ifndef QIRO_WCSUTIL_H
#define QIRO_WCSUTIL_H

extern "C" {

int WcsLen(const char16_t* s);                   // null gives 0
int LcsLen(const char32_t* s);                   // null gives 0
char16_t* WcsCpy(char16_t* dst, const char16_t* src);  // null src: empty string
char32_t* LcsCpy(char32_t* dst, const char32_t* src);
// strncpy-like: copies until n units are written or the source ends, fills
// the rest of the n units with 0; no terminator when the source fills n.
char16_t* WcsNCpy(char16_t* dst, const char16_t* src, int n);
char16_t* WcsCat(char16_t* dst, const char16_t* src);   // null src: dst untouched
// Difference of the first differing units (unsigned), 0 when equal; null ==
// null, null < any string (-1), any string > null (1).
int WcsCmp(const char16_t* a, const char16_t* b);
// Over at most n units; n <= 0 gives 0 for two non-null strings; the null
// rules of WcsCmp hold for every n.
int WcsNCmp(const char16_t* a, const char16_t* b, int n);
char16_t* WcsDup(const char16_t* s);             // malloc; null s gives null
// Printable form: 0x20..0x7E as itself, any other unit as "(xhhhh)".  Stops
// at the terminator, after maxUnits units (negative: no limit), or when the
// next piece does not fit with the terminator.  dst is terminated when
// dstSize >= 1; dstSize <= 0 writes nothing.  A null src counts as
// empty.  Returns the characters written (terminator not counted).
int Wcs2CharStr(char* dst, int dstSize, const char16_t* src, int maxUnits);

extern const char* wcs_HexCharp;  // "0123456789abcdef"

}  // extern "C"

#endif
