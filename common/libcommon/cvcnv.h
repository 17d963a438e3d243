// Code conversion: code areas and caches, Unicode character converters,
// whole-string converters and the locale class.
//
// Types: UTF-16 text is char16_t (see wcsutil.h); lost-character flags are
// uint32_t (bit 0: a character was replaced by the substitution text).
// Substitution texts are given in UTF-8 (the per-character converters from
// Unicode take it already in the target code); null stands for "?".
//
// Per-character converters: `out` must hold 16 bytes (Cveuc_/Cvsjs_), 10
// bytes (Cvuni_ConvertTo*) or the substitution text with its terminator,
// whichever is larger.  Whole-string converters size their buffers for any
// substitution text.
//
// Process-wide caches and iconv handles are built lazily, once, under locks;
// Cvcnv_Init must run first (host only: modules forward to the host through
// the shared function table).
#ifndef QIRO_CVCNV_H
#define QIRO_CVCNV_H

#include <cstdint>

#include "cmcnf.h"

extern "C" {

// ---- Code areas; EUC-JP and Shift-JIS to UTF-8 -----------------------------
// Configuration given to Cvcnv_Init (null before) and the iconv code-set
// names ("UTF-8", "eucJP", "PCK" before Cvcnv_Init).  Read-only for callers.
extern CMCNF_CONF* cvcnv_Confp;
extern const char* cvcnv_Utf8p;
extern const char* cvcnv_Eucp;
extern const char* cvcnv_SJisp;

// Records conf and reads "CodeConvert/LocaleName" keys "UTF8" (default
// "UTF-8//"), "EUC" ("EUC-JP//"), "SHIFT" ("SJIS//").  Always 1.
int Cvcnv_Init(CMCNF_CONF* conf);

// 0 at the terminator, 1 below 0x80, 2 for 0x8E + byte >= 0x80, 3 for 0x8F +
// two such bytes, 2 for another byte >= 0x80 + byte >= 0x80, else -1.
int Cveuc_CharLen(const char* s);
// 0 at the terminator; 1 below 0x80 or when the byte's one-byte slot is
// set; -1 when the next byte is the terminator; else 2.  The same answer on
// every call, also when the area could not be built.  Slot 64.
int Cvsjs_CharLen(const char* s);
// One character to UTF-8 in out (terminated), or subst and bit 0 of *lost.
// Always 1.  Slots 48, 65.
int Cveuc_ConvertToUnicode(const char* src, char* out, const char* subst, uint32_t* lost);
int Cvsjs_ConvertToUnicode(const char* src, char* out, const char* subst, uint32_t* lost);

// ---- Unicode to Shift-JIS and EUC-JP; Unix/Windows mapping ----------------
// 0 at the terminator, 1..4 for a well-formed UTF-8 character (4 only up to
// plane 16), -1 otherwise.  Overlong forms and encoded surrogates are
// measured here (their length) but never converted.
int Cvuni_CharLen(const char* s);
// 0 at the terminator, 2 for a surrogate pair, -1 for a high surrogate
// without a low one, else 1.
int Cvuni_WcsLen(const char16_t* s);
// One UTF-8 character to Shift-JIS / EUC-JP in out (terminated), or subst
// (already in the target code) and bit 0 of *lost.  Always 1.  Slots 32, 33.
int Cvuni_ConvertToSJis(const char* src, char* out, const char* subst, uint32_t* lost);
int Cvuni_ConvertToEuc(const char* src, char* out, const char* subst, uint32_t* lost);
// 1 when mapped into out, 0 when copied unchanged; out is terminated.
// out must hold 3 units.  Slots 34, 35.
int Cvuni_UnixToWin(const char16_t* src, char16_t* out);
int Cvuni_WinToUnix(const char16_t* src, char16_t* out);

// ---- Whole strings and locale ---------------------------------------------
// Common contract: *out (when out given) = null and *lost (when given) = 0
// at entry; 1 with a malloc'ed string in *out (built and freed when out is
// null), 0 on failure with nothing handed out.
int Cvcnv_EucToUtf8(const char* src, char** out, const char* subst, uint32_t* lost);
int Cvcnv_Utf8ToEuc(const char* src, char** out, const char* subst, uint32_t* lost);
int Cvcnv_Utf8ToSjis(const char* src, char** out, const char* subst, uint32_t* lost);
int Cvcnv_Utf16ToUtf8(const char16_t* src, char** out, const char* subst, uint32_t* lost);
int Cvcnv_EucToSjis(const char* src, char** out, const char* subst, uint32_t* lost);
int Cvcnv_Utf16ToEuc(const char16_t* src, char** out, const char* subst, uint32_t* lost);
int Cvcnv_EucToLocale(const char* src, char** out, const char* subst, uint32_t* lost);

// Locale class, asked once from nl_langinfo(CODESET): 1 EUC-JP ("eucJP",
// "EUC-JP"), 2 Shift-JIS ("PCK", "SHIFT_JIS", "SJIS"), 3 UTF-8 ("UTF-8"),
// -1 anything else.
int Cvcnv_GetLocale(void);
// Byte offset in UTF-8 s after its first n UTF-16 units, or -1.  n 0 gives 0;
// an n beyond the string gives its byte length.
int Cvcnv_CalcUtf8Pos(const char* s, int n);
// 0 when the text holds a character outside the BMP, else 1.
int Cvcnv_CheckBmp4Utf8(const char* s);
int Cvcnv_CheckBmp4Utf16(const char16_t* s);

}  // extern "C"

#endif
