// The exception list of a dictionary set: a read-only trie over EUC-JP bytes
// with fall-back links that marks sequences with conversion exceptions, and
// the ring of strings the user cancelled, kept in the user dictionary's
// 1024-byte exception-cancel area.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// One trie node.
struct CQiroCell {
  uint8_t ch;      // EUC-JP byte less 0xA0
  uint8_t count;   // number of children
  uint16_t child;  // first child
  uint16_t fail;   // fall-back cell
  uint16_t data;   // data entry, 0 for none
};

// Request and result of the exception calls.
struct tagEXCGET {
  uint16_t cell;       // in: current cell; out: the adjusted cell
  uint8_t byte;        // next EUC-JP byte
  uint8_t reserved1;
  uint16_t index;      // depth of the adjusted cell
  int16_t entry;       // data entry number
  uint8_t length;      // string length (from a search: byte 3 of the entry)
  uint8_t reserved2;
  uint8_t value;       // bits 0-5 of the entry's first byte
  uint8_t flag;        // bit 7 of the entry's first byte
  uint8_t count;       // returned bytes
  uint8_t reserved3;
  uint8_t bytes[2];
  uint32_t cancel;     // in and out
  uint8_t* str;        // the string, EUC-JP
};
static_assert(offsetof(tagEXCGET, index) == 4 && offsetof(tagEXCGET, entry) == 6 &&
              offsetof(tagEXCGET, length) == 8 && offsetof(tagEXCGET, value) == 10 &&
              offsetof(tagEXCGET, flag) == 11 && offsetof(tagEXCGET, count) == 12 &&
              offsetof(tagEXCGET, bytes) == 14 && offsetof(tagEXCGET, cancel) == 16);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(tagEXCGET, str) == 20 && sizeof(tagEXCGET) == 24);
#endif

constexpr uint32_t kCancelRingSize = 1020;
constexpr uint32_t kCancelImageSize = 1024;  // start, end, the ring
constexpr uint32_t kCancelMaxString = 64;

class CQiroList {
 public:
  CQiroList() = default;
  ~CQiroList() { Clear(); }
  CQiroList(const CQiroList&) = delete;
  CQiroList& operator=(const CQiroList&) = delete;

  void Clear();
  // Copy the arrays out of a table image; a unit smaller than an element, and
  // (for cells and data) a missing index, clear the whole list.
  int LoadIndex(const uint8_t* data, uint32_t unitSize, uint32_t count);
  int LoadCell(const uint8_t* data, uint32_t unitSize, uint32_t count);
  int LoadData(const uint8_t* data, uint32_t unitSize, uint32_t count);

  uint16_t Length(uint16_t key) const;
  uint16_t Goto(uint16_t cell, uint8_t byte) const;
  uint16_t Search(uint16_t cell, uint8_t byte) const;
  uint16_t Adjust(uint16_t cell) const;

  // The cancel ring; bytes are stored transformed (see Transform).
  int AppendCancel(const uint8_t* bytes, uint32_t n);
  int SearchCancel(uint32_t from, uint32_t to, const uint8_t* bytes, uint32_t n) const;
  int SetCancel(int entry, int add, const uint8_t* bytes, uint32_t n);
  int GetCancel(int entry, const uint8_t* bytes, uint32_t n) const;
  // The 1024-byte image: start and end (big-endian u16), then the ring.
  void LoadCancel(const uint8_t* image);
  int SaveCancel(uint8_t* image) const;

  bool IsIndexLoaded() const { return !m_index.empty(); }
  bool IsCancelLoaded() const { return !m_ring.empty(); }
  uint32_t GetCellCount() const { return static_cast<uint32_t>(m_cells.size()); }
  uint32_t GetDataCount() const { return static_cast<uint32_t>(m_data.size() / 4); }
  int16_t GetStart() const { return m_nStart; }
  int16_t GetEnd() const { return m_nEnd; }

 protected:
  // EUC-JP byte b is kept as the complement of (b - 0xA0).
  static bool Transform(const uint8_t* in, uint32_t n, uint8_t* out);
  // Where the transformed string stands in the ring, or -1.
  int FindCancel(const uint8_t* t, uint32_t n) const;
  // Drops the entry at start; false when the ring is damaged (it is then emptied).
  bool DropFirst();
  void EmptyRing();

  std::vector<uint16_t> m_index;
  std::vector<CQiroCell> m_cells;
  std::vector<uint8_t> m_data;  // 4 bytes per entry
  std::vector<uint8_t> m_ring;  // kCancelRingSize + 1 bytes once allocated
  int16_t m_nStart = 0;
  int16_t m_nEnd = 0;
};

// The built-in exception table. Its contents are not part of this system, so
// both builds ship it empty and every exception search finds nothing.
extern const uint8_t pbyExcData[10];

class CQiroDicExcept : public CQiroList {
 public:
  // Loads the built-in table once.
  int LoadExceptData();
  // Loads the table from an image of `size` bytes (the built-in one, or one a
  // test makes); a truncated image loads nothing.
  int LoadExceptData(const uint8_t* image, uint32_t size);

  int Search(tagEXCGET* g) const;
  int Get(tagEXCGET* g) const;
  int GetCancel(tagEXCGET* g) const;
  int SetCancel(tagEXCGET* g);

 private:
  bool ValidEntry(const tagEXCGET* g) const;
  int m_bLoaded = 0;
};

QIRO_ENGINE_NAMESPACE_END
