// The parts of a version-10 block: the double-array trie (base/check array),
// the link table and the tail.  The search serves the reader; insertion and
// the link and tail helpers serve a writer and no reader call reaches them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace r11 {

// Base/check array in host order: word 0 the highest node, word 1 a value of
// the writer, node n at words 2n (BASE) and 2n + 1 (CHECK); node 1 the root.
class CDicBc {
 public:
  static constexpr uint32_t kMaxSize = 8192;
  static constexpr uint32_t kSplitNode = 1792;  // a block this full must be split

  // The trie search over host-order words: 1 with *out the link number when
  // the reading and the key end code end in a leaf; 0 with *out 2 when only
  // longer readings exist, 0 with *out 0 otherwise.
  static int Search(const int16_t* w, uint32_t highest, const std::string& yomi,
                    const std::array<uint8_t, 256>& code, uint8_t delim, uint32_t* out);

  // An empty trie in a buffer of size bytes (at most 8192): highest node 2,
  // word 1 = 1, BASE(1) = 1.
  bool Init(uint32_t size = 4096);
  // Takes a stored array (big-endian words, word 0 the highest node) into an
  // 8192-byte buffer; false when it does not hold the nodes it names.
  bool SetData(const uint8_t* p, uint32_t size);
  uint32_t Highest() const { return highest_; }
  int32_t Base(uint32_t n) const { return n <= highest_ ? w_[2 * n] : 0; }
  int32_t Check(uint32_t n) const { return n <= highest_ ? w_[2 * n + 1] : 0; }
  int Search(const std::string& yomi, const std::array<uint8_t, 256>& code, uint8_t delim,
             uint32_t* out) const {
    return Search(w_.data(), highest_, yomi, code, delim, out);
  }

  // Inserts the reading with its key end code and link number: 1 with *out
  // the new leaf, 2 with *out the link number the reading already has, 0 with
  // *out 14 (the block must be split), 12 (no room) or 20 (a byte without
  // code, an empty or too long reading).
  int Insert(const std::string& yomi, const std::array<uint8_t, 256>& code, uint8_t delim,
             uint16_t link, uint32_t* out);
  // Extend the highest node first (zeroing the nodes it newly covers).
  bool WriteBase(uint32_t n, int32_t v);
  bool WriteCheck(uint32_t n, int32_t v);
  bool MaxNodeCheck(uint32_t n);
  // Stores the highest node in word 0 and n in word 1.
  void InsertEnd(uint16_t n);
  uint32_t GetBcSize() const { return 4 * (uint32_t(uint16_t(w_[0])) + 1); }
  // The array as stored (big-endian, GetBcSize bytes).
  std::vector<uint8_t> GetData() const;

 private:
  bool Free(uint32_t n) const { return n > highest_ || (w_[2 * n] == 0 && w_[2 * n + 1] == 0); }
  uint32_t Capacity() const { return uint32_t(w_.size() / 2); }
  // Child codes of a node.
  std::vector<uint8_t> SetList(uint32_t node) const;
  // The smallest base that puts every code on a free node; 0 when none.
  uint32_t NodeChgCheck(const std::vector<uint8_t>& codes) const;
  // Gives node the base that fits its children and the added code; *follow
  // moves along when it was one of the moved children.
  bool ModifyNode(uint32_t node, const std::vector<uint8_t>& kids, uint8_t added,
                  uint32_t* follow);
  // Frees BASE(s) + k, taken by a child of owner: moves the children of s
  // (with k) or of owner, whichever are fewer.
  bool BcInsert(uint8_t k, uint32_t* s, uint32_t owner);
  // Sets CHECK(node) and builds the rest of the key below it.
  bool InsertString(uint32_t node, uint32_t parent, const std::string& key, size_t pos,
                    const std::array<uint8_t, 256>& code, uint8_t delim, int32_t link,
                    uint32_t* leaf);

  std::vector<int16_t> w_;
  uint32_t highest_ = 0;
};

// Link table: 8-byte entries (application byte, part-of-speech class, u16
// part-of-speech order number, u16 contents offset in the tail, u16 size),
// link k at (k - 1) * 8.
class CDicBtLink {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // False when the bytes are not whole entries or exceed 6144.
  bool Load(std::vector<uint8_t> bytes);
  const std::vector<uint8_t>& Bytes() const { return b_; }
  uint32_t GetLinkCount() const { return uint32_t(b_.size() / 8); }
  // Appends a link; its number, or 0 when the table is full.
  uint32_t AddLink(uint8_t app, uint8_t cls, uint16_t order, uint16_t offset, uint16_t size);
  uint32_t GetContSize(uint32_t k) const;
  uint32_t GetContAddr(uint32_t k) const;
  bool SetContAddr(uint32_t k, uint16_t offset);
  // The end of the used tail: the largest offset + size over all links.
  uint32_t GetTailSize() const;
  uint32_t GetTailPos() const { return GetTailSize(); }
  // The link with the smallest contents offset not below offset; kNone.
  uint32_t GetMovableCont(uint32_t offset) const;
  // No link other than k has contents beyond offset.
  bool IsLastContAddr(uint32_t k, uint32_t offset) const;

 private:
  std::vector<uint8_t> b_;
};

// Tail: the records' contents.
class CDicTail {
 public:
  std::vector<uint8_t>& Bytes() { return b_; }
  // Moves size bytes from one offset to another (overlap allowed); false when
  // either range leaves the tail.
  bool MoveCont(uint16_t to, uint16_t from, uint16_t size);

 private:
  std::vector<uint8_t> b_;
};

}  // namespace r11
