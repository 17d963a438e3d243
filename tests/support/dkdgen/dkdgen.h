// Test-only writer of kanji dictionaries (.dkd) from an in-memory model, a
// KANJIDIC importer that fills such a model, and brute-force answers computed
// from the model alone.  Written from the file layout, not from the module.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dkdgen {

struct Radical {
  uint16_t number;   // 1..number of radicals
  uint8_t flags;     // position bits 1, 2, 4, 8
};

// The information record of one kanji.  Texts are half-width katakana bytes
// (with ',', '$' and 0xA5 where wanted).
struct Info {
  uint8_t value = 0;
  std::string yomi;             // first reading
  bool hasKata = false;         // flag 4
  std::string kata;
  bool hasHira = false;         // flag 8
  std::string hira;
  bool hasCodes = false;        // flag 16
  std::vector<uint16_t> codes;
  bool hasBits = false;         // flag 32
  uint8_t bits = 0;
};

struct Kanji {
  uint32_t cp = 0;
  uint16_t sjis = 0;
  int strokes = 0;
  std::vector<Radical> radicals;       // radical index and radical-information records
  std::vector<uint16_t> radicalNumbers;  // radical-number record (fewer than 10)
  std::vector<std::string> readings;   // half-width readings
  Info info;
};

struct Model {
  std::vector<Kanji> kanji;            // stroke lists keep this order
  int radicalCount = 0;
  int maxStroke = 0;
  // Shift-JIS code -> radical number; exactly radicalCount entries.
  std::map<uint16_t, uint16_t> sjisRadicals;
};

struct Options {
  size_t readingsPerBlock = 100;  // most readings in one trie block
  uint16_t codeTableBytes = 512;
  // Writes only as many index pairs as the index holds, with the true count in
  // the header (a file that breaks the index's capacity).
  bool overfullIndexes = false;
};

// Where things went, for tests that damage a file.
struct Layout {
  uint32_t kakTable = 0, kakBase = 0, busTable = 0, busBase = 0;
  uint32_t sanTable = 0, sanBase = 0, infoTable = 0, infoBase = 0;
  uint32_t busInfoTable = 0, busInfoBase = 0, sjisTable = 0, sjisBase = 0;
  uint32_t codeTable = 0, yomiTable = 0, blockTable = 0;
  struct Block {
    uint32_t daOffset, daSize, tailOffset, tailSize;
    std::vector<std::string> readings;
  };
  std::vector<Block> blocks;
  std::map<std::string, uint32_t> yomiTail;   // reading -> file offset of its tail
  std::map<std::string, uint32_t> yomiCount;  // reading -> file offset of its kanji count
  std::map<uint16_t, uint32_t> radicalRecord;  // radical -> file offset of its record
  std::map<uint32_t, uint32_t> infoRecord, sanRecord, busInfoRecord;  // cp -> record
  std::map<int, uint32_t> strokeList;          // count -> file offset of its list
};

// Writes the dictionary.  Throws std::runtime_error when the model does not fit
// the format (a reading block that cannot be built, a record over 255 bytes).
std::vector<uint8_t> Build(const Model& m, const Options& o = {}, Layout* layout = nullptr);

// Half-width form of a kana text (hiragana or katakana, U+30FC); false when a
// character has none.
bool KanaToHan(const std::u16string& kana, std::string& out);

// UTF-16 of a code point.
std::u16string Utf16(uint32_t cp);

// Reads KANJIDIC (EUC-JP) into a model: radical B as the one radical (with
// synthesised position flags), a second synthesised radical for some kanji,
// stroke count S, on and kun readings; information parts synthesised from the
// same data.  false when the file cannot be read.
bool LoadKanjidic(const std::string& path, Model& m);
constexpr const char* kKanjidicPath = "/usr/share/edict/kanjidic";

// Brute-force answers.
struct Query {
  std::vector<std::pair<int, int>> radicals;  // (radical, position 1..5)
  int strokeLo = 0, strokeHi = 0;             // 0: no stroke condition
  std::vector<std::string> readings;          // half-width
};
// The kanji meeting every condition, ascending; status 15 when a radical or a
// reading finds nothing or the intersection is empty.
std::vector<uint32_t> Answer(const Model& m, const Query& q, int* status);

// Expected Shift-JIS text of a half-width text as the module's record
// decoding gives it (hiragana mode 1, katakana mode 2), computed through
// Unicode and iconv.
std::string ExpectedSjis(const std::string& han, int mode);

}  // namespace dkdgen
