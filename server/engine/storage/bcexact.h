// A hash of every whole reading a block's trie holds, for look-ups of one
// whole reading: a random look-up then mostly reads one 16-byte slot, which
// holds a copy of the reading's link entry and its codes, instead of one trie
// node per byte and then the link table. Built once over an immutable trie and
// link table and then only read; it answers exactly as the trie's Search and
// the link table do, or says that only the trie can tell.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "storage/dicbc.h"
#include "storage/diccode.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CBcExactIndex {
 public:
  static constexpr uint32_t kEntrySize = 8;  // a link entry

  // Indexes the keys `bc` holds under `code`, with the link table of
  // `linkCount` entries at `links`; false when memory runs out.
  bool Build(const CDicBcCore& bc, const CDicCode& code, const uint8_t* links, uint32_t linkCount);

  // For a key as CDicBcCore::Search takes it: 1 when the trie holds it and its
  // link lies in the table (link gets its number, entry a copy of its entry),
  // 0 when the trie does not hold it, -1 when only the trie can tell (a leaf
  // naming a link beyond the table, no end code before the terminator, a byte
  // mapped onto the end code's code, or a key longer than the index keeps).
  int Search(const uint8_t* key, const CDicCode& code, uint16_t& link, const uint8_t*& entry) const;

  // Where a search for key starts: in `slots` (slotCount of them, behind the
  // prefixLen codes every key shares). For fetching that memory early; the
  // address is computed, never read, and may be stale.
  static const void* FirstSlot(const uint8_t* slots, uint32_t slotCount, uint32_t prefixLen, const uint8_t* key,
                               const CDicCode& code);
  const uint8_t* Slots() const { return m_slots; }
  uint32_t SlotCount() const { return m_slotCount; }
  uint32_t PrefixLen() const { return m_prefixLen; }

  // Bytes the index holds, for the cache's budget.
  size_t GetBytes() const { return m_bytes; }

 private:
  static constexpr uint32_t kSlotSize = 16;
  static constexpr uint32_t kMaxPrefix = 8;
  static uint32_t SlotOf(uint64_t hash, uint32_t count) { return uint32_t(((hash >> 32) * count) >> 32); }
  uint32_t SlotOf(uint64_t hash) const { return SlotOf(hash, m_slotCount); }

  // What a look-up reads first. The codes every key starts with are kept once,
  // here; slots hold the codes that follow.
  uint8_t* m_slots = nullptr;
  uint32_t m_slotCount = 0;
  uint16_t m_endCode = 0;
  uint8_t m_prefixLen = 0;
  bool m_unsure = false;  // some leaf names a link beyond the table
  uint8_t m_prefix[kMaxPrefix] = {};
  // Slot: the link entry (8 bytes); link number (10 bits), whether the codes
  // are wider than a byte (1 bit) and their count (5 bits), 0 when empty; then
  // 6 bytes: up to 6 codes, or the first 4 and where the rest start in
  // m_narrow, or where all of them start in m_wide.
  std::unique_ptr<uint8_t[]> m_buffer;
  std::unique_ptr<uint8_t[]> m_narrow;
  std::unique_ptr<uint16_t[]> m_wide;
  size_t m_bytes = 0;
};

QIRO_ENGINE_NAMESPACE_END
