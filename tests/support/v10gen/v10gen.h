// Writes version-10 dictionary files from a list of readings and their words:
// common header, table list, dictionary header, one-sound and code tables,
// block table and blocks with double-array tries.  Independent of the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace v10gen {

struct Comment {
  uint8_t kind = 255;
  uint8_t hinsi = 0;              // written (flags bit 0) when not 0
  std::u16string title;           // written (flags bit 1) when not empty
  std::vector<std::u16string> lines;  // written (flags bit 4) when not empty
};

struct Word {
  std::u16string form;           // empty: generated from the reading (code 0)
  bool noForm = false;           // the entry has no written form at all
  uint8_t flagA = 0x80, flagB = 0, main = 17, sub = 0;  // sub written when flagA & 0x20
  uint8_t okuri[2] = {};         // grammar pair 4, written when flagA & 0x02
  uint8_t autoKind = 0;          // written when flagA & 0x01
  uint32_t time = 0;             // written when flagB & 0x80
  std::vector<uint8_t> itemB;    // written (flag B bit 2) when not empty
  // Written in the extended block (flag B bit 3) when not empty: the
  // segmentation information (its coded bytes) and the comments.
  std::vector<uint8_t> kugiri;
  std::vector<Comment> comments;
  // Co-occurrence data: registered part (flag B bit 1), learned part (bit 0).
  std::vector<uint8_t> kyokiG, kyokiH;
};

struct Entry {
  std::string yomi;  // reading bytes, 1..32, each 33..252
  std::vector<Word> words;
  // A stored candidate order (count and codes after the words) when not empty.
  std::vector<uint16_t> lineup;
};

struct Options {
  Options(bool u = false, uint32_t per = 8) : user(u), perBlock(per) {}
  bool user;
  uint32_t perBlock;  // readings per block
  // Learning tables 4, 5 and 7, written after the blocks when not empty.
  std::vector<uint8_t> kyokiBuf, recoverBuf, kakari;
  // Cancel data of a user dictionary (table 6) and except data of a system
  // dictionary (table 12), written after them when not empty.
  std::vector<uint8_t> cancel, except;
};

// The file for the entries (sorted and split into blocks here).
std::vector<uint8_t> Build(std::vector<Entry> entries, const Options& o = {});
// The coded bytes of one word entry.
std::vector<uint8_t> EncodeWord(const Word& w);

// Offsets of the areas Build lays out.
constexpr uint32_t kTableList = 256, kHeader = 384, kIchion = 512, kCode = 1024,
                   kHinOr = 1536, kBlockTable = 1540;

}  // namespace v10gen
