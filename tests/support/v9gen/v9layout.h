// The generator's own layout helpers, shared by its writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "v9gen.h"

namespace v9gen::layout {

// Little-endian stores; Grow zero-extends the file to n bytes.
void Le16(std::vector<uint8_t>& f, size_t at, uint32_t v);
void Le32(std::vector<uint8_t>& f, size_t at, uint32_t v);
void Grow(std::vector<uint8_t>& f, size_t n);
size_t Round64(size_t n);

bool Kind7(uint32_t k);
bool TrieKind(uint32_t k);

// The bytes of a record: the word entries one after another.
std::vector<uint8_t> RecordBytes(const Entry& e, uint32_t kind);
// Whether a leaf holds a word that is not of kind 1 (a kind-8 vector with
// 0x10, a kind-7 vector whose okurigana byte is 0).
bool HasOtherKind(const Entry& e, uint32_t kind);

// Huffman code over all 256 byte values.
struct Huffman {
  uint16_t pair[255][2] = {};             // node 256 + k: children
  std::vector<std::vector<bool>> code;    // bits of each byte, first bit first
};
Huffman MakeHuffman(const std::vector<uint64_t>& freq);

// One double-array block.
struct BuiltBlock {
  std::vector<uint8_t> bc, tail;
  uint32_t states = 0;
  std::vector<Layout::Leaf> leaves;
};
// Trie over reading + terminator, where a node with a single key below it
// becomes a leaf holding the rest of that key in its tail.
bool BuildTrieBlock(const std::vector<const Entry*>& es, uint32_t kind, const std::vector<uint16_t>& code,
                    const Huffman* huf, uint32_t maxPairs, uint32_t maxTail, bool leafBits, BuiltBlock& out);

// Splits sorted entries into groups of at most `cap` readings, cutting only
// where the first keyLen bytes change.
std::vector<std::vector<const Entry*>> Split(const std::vector<Entry>& es, size_t cap, size_t keyLen);

// Reading table: each block's first reading cut to `entry` bytes, 0-padded,
// front-coded against the last entry stored whole, scrambled.
std::vector<uint8_t> ReadingTable(const std::vector<std::string>& firsts, size_t entry, bool front);

// The common header: ID, the text at byte 8, the version.
void PutCommon(std::vector<uint8_t>& f, const char* id, const char* at8, uint16_t ver);
// Appends a scrambled area of filler bytes; returns its offset.
uint32_t PutArea(std::vector<uint8_t>& f, size_t n, uint8_t seed);

}  // namespace v9gen::layout
