// Whole-string converters that only the dictionary engine module carries:
// Shift-JIS to UTF-8 and UTF-16, UTF-16 to Shift-JIS, and UTF-8 to UTF-16.
//
// They keep the common contract of cvcnv.h: *out (when out is given) = null and
// *lost (when given) = 0 at entry; 1 with a malloc'ed, terminated string in *out
// (built and freed when out is null), 0 on failure with nothing handed out.
// The substitution text is UTF-8 (null stands for "?"); bit 0 of *lost reports
// replaced characters. Substitution texts of any length fit.
#ifndef QIRO_CVSERVER_H
#define QIRO_CVSERVER_H

#include <cstdint>

extern "C" {

// Per character through the Shift-JIS code area; a null source counts as "".
// Fails on a lead byte followed by the terminator.
int Cvcnv_SjisToUtf8(const char* src, char** out, const char* subst, uint32_t* lost);
// Through UTF-8 with the same substitution text.
int Cvcnv_SjisToUtf16(const char* src, char16_t** out, const char* subst, uint32_t* lost);
int Cvcnv_Utf16ToSjis(const char16_t* src, char** out, const char* subst, uint32_t* lost);
// Direct decoding. Fails on a null source, a continuation byte or 0xFE/0xFF in
// first place, a sequence cut by the terminator, or a substitution text that
// is not valid UTF-8. A sequence with a bad continuation byte, an overlong
// form, an encoded surrogate, a code point above 0x10FFFF and every 5- and
// 6-byte form become the substitution text (the sequence's bytes consumed).
int Cvcnv_Utf8ToUtf16(const char* src, char16_t** out, const char* subst, uint32_t* lost);

}  // extern "C"

#endif
