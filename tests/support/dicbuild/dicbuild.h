// A test-only writer of current-format dictionary files. The trie, link table
// and tail of every block come from the engine's block class, the headers and
// index tables from the engine's own encoders; only the placement is decided
// here (blocks back to back, in key order).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "nsio.h"

namespace qiro_test {

struct DicRecordDef {
  std::string reading;                // reading bytes (no end code)
  std::vector<std::u16string> words;  // written forms; each an entry of part of speech number 1
  uint32_t kind = 2;                  // word kind of every entry: 2 (system words) or 1 (registered ones)
  // Every entry's part of speech in the dictionary's coding instead of number
  // 1, e.g. {0x00, 17} for a word that is both number 1 and number 14.
  std::vector<uint8_t> hinsi = {};
};

// Part of speech number 1 marked invisible (the bit in its third part).
inline const std::vector<uint8_t> kInvisibleHinsi1 = {0x08, 0x01, 0x00, 0x10, 0x00};

struct DicBuildOptions {
  uint32_t perBlock = 40;          // records per block at most
  std::string title = "test dictionary";
  std::u16string rights;           // rights notice (at most 64 units)
  std::u16string guidance;         // guidance (at most 256 units)
  uint16_t dicFlag = 0;            // header value 23: 0 system, 1 user
  uint16_t kindFlags = 0xFF;       // header value 24
  uint8_t version2 = 10;           // file byte 19
  std::string firstKey;            // block 0's index key; empty: its first reading
  bool ichion = false;             // one-code readings also go into the first-sound index
  bool nion = false;               // two-code readings also go into the two-sound index
};

struct DicLayout {
  uint32_t length = 0;
  uint32_t blockArea = 0;          // directory entry 15
  uint32_t tableOffset[16] = {};
  uint32_t tableSize[16] = {};
  struct Block {
    std::string firstKey;
    uint32_t address, bcSize, linkSize, tailSize;
    std::vector<std::string> readings;
  };
  std::vector<Block> blocks;
};

// The file's bytes. Records need not be sorted; readings must be distinct.
std::vector<uint8_t> BuildDictionaryImage(std::vector<DicRecordDef> records, const DicBuildOptions& opt,
                                          DicLayout* layout = nullptr);
// Writes the image to path; with a two-sound index the table is written
// through the engine's own class (mng is the file manager for that).
bool BuildDictionary(NSIO_MNG* mng, const std::string& path, std::vector<DicRecordDef> records,
                     const DicBuildOptions& opt, DicLayout* layout = nullptr);

}  // namespace qiro_test
