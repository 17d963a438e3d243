// Test-only writer of dictionaries of the older kinds (3, 4, 5, 7, 8, 263 and
// 519) from a word list, with a map of where it put each part so that tests
// can damage precise bytes.  Written from the file layouts, not from the
// module that reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace v9gen {

struct Word {
  enum Form { kKata, kHira, kLiteral, kStem };
  Form form = kKata;
  std::string literal;        // Shift-JIS bytes (kLiteral; kStem: the bytes after the stem)
  int stem = 0;               // kind 5: stem number 0..7 (kStem)
  std::vector<uint8_t> vec;   // part-of-speech vector
  std::vector<uint8_t> kyoki; // kind 8: the whole co-occurrence block (length prefix first)
  std::vector<uint16_t> hin;  // what the vector stands for: coded numbers (kind bits | number)
};

struct Entry {
  std::string yomi;  // half-width katakana bytes, 1..16
  std::vector<Word> words;
};

struct Options {
  uint32_t kind = 8;
  uint32_t maxReadingsPerBlock = 0;  // > 0 forces small blocks
  bool frontCode = true;             // front-code the reading table (or old-kind readings)
  std::vector<std::string> stems;    // kind 5: the stem table of every block (up to 8)
  bool leafKindBits = true;          // set bit 15 on leaves holding non-kind-1 words
};

// Where the generator put things.
struct Layout {
  struct Leaf {
    std::string yomi;
    uint32_t state = 0;
    uint32_t tailOff = 0;   // in bytes (kind 8) or bits (kind 7) from the tail area's start
    uint32_t recFile = 0;   // kind 8: file offset of the record's length prefix
    uint32_t recLen = 0;    // kind 8: record bytes after the prefix
    bool rest = false;      // the tail starts with the rest of the reading
  };
  struct Block {
    uint32_t offset = 0;    // file offset: double array, or the stored block
    uint32_t bcSize = 0, tailSize = 0;
    uint32_t states = 0;
    std::vector<Leaf> leaves;
    std::vector<std::string> yomi;  // readings of the block in order
  };
  std::vector<Block> blocks;
  uint32_t rtOff = 0, btOff = 0, btRow = 0, hufOff = 0, codeOff = 0, headerOff = 128;
  std::vector<uint16_t> code;  // transition codes by byte
};

// Writes a dictionary of o.kind holding the entries (sorted by reading here).
std::vector<uint8_t> Build(std::vector<Entry> entries, const Options& o, Layout* layout = nullptr);

// The scrambling of stored areas, written as the format gives it: in every
// 64-byte group, big-endian word j of each run of 8 rotated left by 8 - j
// bits (Scramble), or right (Unscramble).
void Scramble(uint8_t* p, size_t n);
void Unscramble(uint8_t* p, size_t n);

// The code table kind-7 files use.
uint16_t Code7(uint8_t c);

// A plain part-of-speech vector of the kind (r picks one) with the coded
// numbers it stands for.
void SampleVec(uint32_t kind, uint32_t r, Word& w);

// A half-width reading in full-width katakana or hiragana, as UTF-8.
std::string HalfToFull(const std::string& half, bool hiragana);

// Text converted between iconv code sets; empty when it cannot be.
std::string Iconv(const std::string& in, const char* from, const char* to);

// Half-width katakana readings made from a seed (for damage and scale runs).
std::vector<Entry> SyntheticEntries(uint32_t count, uint32_t seed, uint32_t kind);

// Entries from a Debian word list when installed: SKK dictionaries (EUC-JP,
// "reading /word/word/") are tried first.  Readings are turned into
// half-width katakana; words into Shift-JIS literals.  Empty when none is
// installed.  limit caps the number of readings.
std::vector<Entry> WordListEntries(uint32_t limit, uint32_t kind, std::string* source = nullptr);

}  // namespace v9gen
