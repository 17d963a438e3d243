// Co-occurrence data of version-10 words: a flag byte (0x80 registered part,
// 0x40 learned part follows), then the registered part (count, entries of
// kind, reading, written form, kind, value) and the learned part (count,
// entries of reading, written form, part-of-speech mask, value).  Locating,
// picking out and merging the parts, and the conversion of the older form.
#pragma once

#include <cstdint>
#include <vector>

namespace r11 {

constexpr uint8_t kKyokiUsr = 0x80, kKyokiGak = 0x40;
constexpr uint32_t kKyokiMax = 4096;  // data of this size or more is damaged

// A caller's buffer: capacity, and the data at an offset in it.
struct tagCATGET {
  uint8_t* buf = nullptr;
  uint32_t cap = 0;
  uint32_t off = 0;
  uint32_t len = 0;
};

// Sizes of a registered and a learned part (count byte and entries) within
// avail bytes; false when the part runs past them.
bool GetCatUsrSize(const uint8_t* p, uint32_t avail, uint32_t* size);
bool GetCatGakSize(const uint8_t* p, uint32_t avail, uint32_t* size);

// Where a part begins (or would begin) in the data of d: just after the flag
// byte for the registered part, after it for the learned one.  Damaged data
// (or none) sets the length to 0; false for damaged data.
bool UserKyokiLocGet(tagCATGET* d, uint8_t part, uint32_t* pos);
// Size (0 when absent) and position of a part; false for damaged data.
bool UserKyokiLocAdd(tagCATGET* d, uint8_t part, uint32_t* size, uint32_t* pos);
// Copies one part alone (with its flag byte) to the start of the destination.
bool UserKyokiPickupToroku(tagCATGET* dst, tagCATGET* src);
bool UserKyokiPickupLearn(tagCATGET* dst, tagCATGET* src);
// The destination gets the base data (kept when the base is the destination
// itself), then the source's part(s) it lacks.
bool UserKyokiMergeMain(tagCATGET* dst, uint8_t part, tagCATGET* src, tagCATGET* base, bool update);
bool UserKyokiMergeSub(tagCATGET* dst, uint8_t part, tagCATGET* src, bool update);
bool UserKyokiMergeBoth(tagCATGET* dst, tagCATGET* src, tagCATGET* base);
// Whether two learned entries' part-of-speech masks (4 or 6 bytes) overlap.
bool CmpCatGakHinsi(const uint8_t* a, const uint8_t* b);

// Merges the co-occurrence data src into a copy of base; false (out
// untouched) when it cannot.
bool MergeKyokiData(const std::vector<uint8_t>& base, const std::vector<uint8_t>& src,
                    std::vector<uint8_t>* out);

// The older form: a record of a length prefix, flag bytes and fields; the
// learned (flag 0x40) and registered (0x80) entries are converted and merged
// into the destination.
bool UserKyoki9to10(tagCATGET* dst, const uint8_t* rec, uint32_t avail, uint8_t flags);
// The version-10 number of an older registered part of speech; 0 drops the
// entry, all ones is unknown.
uint32_t KyokiHinsiNoConvert(uint32_t old);
void ConvertBinHinsi9to10(uint8_t out[6], const uint8_t in[4]);
void ConvertFuka9to10(uint8_t out[2], const uint8_t in[2]);

}  // namespace r11
