// Internals shared by the converter sources of this library.
#ifndef QIRO_CVINT_H
#define QIRO_CVINT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace cvint {

// Cache slot values shared by the converters.
constexpr uint32_t kOutside = 0xFFFFFFFFu;   // outside every code area
constexpr uint32_t kPending = 0xFFFF0000u;   // in an area, not yet converted
constexpr uint32_t kNoConv = 0xFFFE0000u;    // not convertible

// Writes cp (up to 0x7FFFFFFF) as 1 to 6 UTF-8 bytes and a terminator;
// returns the byte count (0 for larger values, nothing written but "").
int PutUtf8(uint32_t cp, char* out);

// Copies the substitution text (null: "?") into out and sets bit 0 of *lost.
void Substitute(char* out, const char* subst, uint32_t* lost);

// Parses hexadecimal digits at *p (either case); false when there is none.
// Values beyond 0xFFFFFFFF saturate to UINT64 above it, so callers' bound
// checks reject them.
bool ParseHex(const char*& p, uint64_t* v);

// A code-area item "@X" lo[-hi] ending at "," or the end of the value.
// On success *kind is the letter X and lo/hi the range (hi = lo without
// "-"); false for items that are not of this form.  *next is always the
// start of the next item.
bool ParseAreaItem(const char* item, char* kind, uint64_t* lo, uint64_t* hi,
                   const char** next);

// An override item: code [ "->" value ].  False for items that do not start
// with a hexadecimal digit.  *value is kNoConv when there is no "->" value.
bool ParseOverrideItem(const char* item, uint64_t* code, uint64_t* value,
                       const char** next);

// A whole-string conversion through UTF-8: the first stage into UTF-8 and the
// second from it, both with the caller's substitution text; *lost gets the
// flags of both stages.  The intermediate string is freed in every case.
template <class Src, class Dst>
int TwoStage(int (*first)(const Src*, char**, const char*, uint32_t*),
             int (*second)(const char*, Dst**, const char*, uint32_t*), const Src* src,
             Dst** out, const char* subst, uint32_t* lost) {
  if (out) *out = nullptr;
  if (lost) *lost = 0;
  char* mid = nullptr;
  uint32_t l1 = 0, l2 = 0;
  if (!first(src, &mid, subst, &l1)) return 0;
  int rc = second(mid, out, subst, &l2);
  std::free(mid);
  if (rc && lost) *lost = l1 | l2;
  return rc;
}

}  // namespace cvint

#endif
