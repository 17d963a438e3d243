#include "storage/bcexact.h"

#include <cstring>
#include <new>
#include <vector>

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// Codes of a key before its end code that the index keeps; keys with more are
// left to the trie (a block's keys have at most 32).
constexpr uint32_t kMaxCodes = 31;
constexpr uint32_t kInline = 6;      // codes a slot holds itself
constexpr uint32_t kInlineHead = 4;  // codes a slot holds of a longer key
constexpr uint16_t kLinkBits = 0x3FF;
constexpr uint16_t kWideBit = 0x400;
constexpr uint32_t kCountShift = 11;

uint64_t HashCodes(const uint16_t* codes, uint32_t n) {
  uint64_t h = 0x243F6A8885A308D3ull ^ n;
  for (uint32_t i = 0; i < n; ++i) h = (h ^ codes[i]) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

// The codes of key's bytes before its end code, at most kMaxCodes of them;
// their count. The byte at that count is the end code only when the key has
// one there.
uint32_t KeyCodes(const uint8_t* key, const CDicCode& code, uint16_t* codes) {
  uint32_t n = 0;
  for (; n < kMaxCodes && key[n] != kEndCode && key[n] != 0; ++n) codes[n] = code.GetDicCode(key[n]);
  return n;
}

bool IsNarrow(const uint16_t* codes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (codes[i] > 0xFF) return false;
  return true;
}

}  // namespace

bool CBcExactIndex::Build(const CDicBcCore& bc, const CDicCode& code, const uint8_t* links, uint32_t linkCount) {
  *this = CBcExactIndex();
  m_endCode = code.GetDicCode(kEndCode);
  const uint32_t top = bc.GetBcSize() != 0 ? bc.GetMaxNode() : 0;
  struct Key {
    uint16_t link;
    uint8_t n;
    uint16_t codes[kMaxCodes];
  };
  std::vector<Key> keys;
  try {
    // Every leaf whose chain of parents climbs to the root, each step one the
    // forward walk would take, holds the key spelled by that chain.
    for (uint32_t leaf = 2; m_endCode != 0 && leaf <= top; ++leaf) {
      if (bc.Base(leaf) >= 0) continue;
      uint16_t reversed[kMaxCodes + 1];
      uint32_t n = 0, node = leaf;
      bool ok = true;
      while (ok && node != 1) {
        const int32_t check = bc.Check(node);
        const int32_t base = check >= 1 && uint32_t(check) <= top ? bc.Base(uint32_t(check)) : 0;
        // Only the leaf is reached by the end code, and only the end code reaches it.
        ok = base > 0 && node > uint32_t(base) && (n == 0) == (node - uint32_t(base) == m_endCode);
        if (ok && n == kMaxCodes + 1) {
          // Too long to keep: such keys are the trie's to answer, and never reach the index.
          ok = false;
          break;
        }
        if (ok) reversed[n++] = uint16_t(node - uint32_t(base));
        node = uint32_t(check);
      }
      if (!ok || n == 0) continue;
      const uint32_t link = uint32_t(-int32_t(bc.Base(leaf)));
      if (link > linkCount || link > kLinkBits) {
        m_unsure = true;
        continue;
      }
      Key k{uint16_t(link), uint8_t(n - 1), {}};
      for (uint32_t i = 0; i < k.n; ++i) k.codes[i] = reversed[n - 1 - i];
      keys.push_back(k);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The codes every key starts with (bytes only) are kept once.
  if (keys.size() >= 2) {
    uint32_t p = 0;
    while (p < kMaxPrefix && p < keys[0].n && keys[0].codes[p] <= 0xFF) ++p;
    for (const Key& k : keys) {
      uint32_t same = 0;
      while (same < p && same < k.n && k.codes[same] == keys[0].codes[same]) ++same;
      p = same;
    }
    m_prefixLen = uint8_t(p);
    for (uint32_t i = 0; i < p; ++i) m_prefix[i] = uint8_t(keys[0].codes[i]);
  }
  size_t narrow = 0, wide = 0;
  for (const Key& k : keys) {
    const uint32_t n = k.n - m_prefixLen;
    if (!IsNarrow(k.codes + m_prefixLen, n))
      wide += n;
    else if (n > kInline)
      narrow += n - kInlineHead;
  }
  // Offsets into the pools are 16-bit: a block's keys stay far below that.
  if (narrow > 0xFFFF || wide > 0xFFFF) return false;
  m_slotCount = uint32_t(keys.size() + keys.size() / 4 + 1);
  const size_t bytes = size_t(m_slotCount) * kSlotSize;
  m_buffer.reset(new (std::nothrow) uint8_t[bytes + kSlotSize]());
  if (narrow != 0) m_narrow.reset(new (std::nothrow) uint8_t[narrow]);
  if (wide != 0) m_wide.reset(new (std::nothrow) uint16_t[wide]);
  if (!m_buffer || (narrow != 0 && !m_narrow) || (wide != 0 && !m_wide)) {
    *this = CBcExactIndex();
    return false;
  }
  // Slots aligned to their size never straddle two cache lines.
  m_slots = m_buffer.get() + (kSlotSize - reinterpret_cast<uintptr_t>(m_buffer.get()) % kSlotSize) % kSlotSize;
  m_bytes = sizeof(*this) + bytes + kSlotSize + narrow + 2 * wide;
  uint16_t narrowAt = 0, wideAt = 0;
  for (const Key& k : keys) {
    const uint16_t* codes = k.codes + m_prefixLen;
    const uint32_t n = k.n - m_prefixLen;
    uint32_t s = SlotOf(HashCodes(codes, n));
    while (m_slots[s * kSlotSize + 8] != 0 || m_slots[s * kSlotSize + 9] != 0) s = s + 1 == m_slotCount ? 0 : s + 1;
    uint8_t* slot = m_slots + size_t(s) * kSlotSize;
    std::memcpy(slot, links + size_t(kEntrySize) * (k.link - 1), kEntrySize);
    const bool isNarrow = IsNarrow(codes, n);
    const uint16_t head = uint16_t(k.link | (isNarrow ? 0 : kWideBit) | n << kCountShift);
    std::memcpy(slot + 8, &head, 2);
    if (!isNarrow) {
      std::memcpy(slot + 10, &wideAt, 2);
      std::memcpy(m_wide.get() + wideAt, codes, 2 * size_t(n));
      wideAt = uint16_t(wideAt + n);
    } else if (n <= kInline) {
      for (uint32_t i = 0; i < n; ++i) slot[10 + i] = uint8_t(codes[i]);
    } else {
      for (uint32_t i = 0; i < kInlineHead; ++i) slot[10 + i] = uint8_t(codes[i]);
      std::memcpy(slot + 10 + kInlineHead, &narrowAt, 2);
      for (uint32_t i = kInlineHead; i < n; ++i) m_narrow[narrowAt++] = uint8_t(codes[i]);
    }
  }
  return true;
}

const void* CBcExactIndex::FirstSlot(const uint8_t* slots, uint32_t slotCount, uint32_t prefixLen, const uint8_t* key,
                                     const CDicCode& code) {
  uint16_t codes[kMaxCodes];
  const uint32_t n = KeyCodes(key, code, codes);
  if (n < prefixLen) return slots;
  return slots + size_t(SlotOf(HashCodes(codes + prefixLen, n - prefixLen), slotCount)) * kSlotSize;
}

int CBcExactIndex::Search(const uint8_t* key, const CDicCode& code, uint16_t& link, const uint8_t*& entry) const {
  link = 0;
  entry = nullptr;
  if (key == nullptr || m_slots == nullptr) return -1;
  uint16_t codes[kMaxCodes];
  uint32_t n = KeyCodes(key, code, codes);
  if (key[n] != kEndCode) return -1;
  const int miss = m_unsure ? -1 : 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (codes[i] == 0) return miss;  // no node has a child by an unmapped byte
    if (codes[i] == m_endCode) return -1;
  }
  if (n < m_prefixLen) return miss;
  for (uint32_t i = 0; i < m_prefixLen; ++i)
    if (codes[i] != m_prefix[i]) return miss;
  const uint16_t* rest = codes + m_prefixLen;
  n -= m_prefixLen;
  const bool isNarrow = IsNarrow(rest, n);
  uint8_t bytes[kMaxCodes];
  if (isNarrow)
    for (uint32_t i = 0; i < n; ++i) bytes[i] = uint8_t(rest[i]);
  const uint16_t want = uint16_t((isNarrow ? 0 : kWideBit) | n << kCountShift);
  // A key the slot holds itself is the slot's last 8 bytes but the link bits
  // (unused code bytes are zero): one compare.
  const bool whole = isNarrow && n <= kInline;
  uint64_t wantWord = 0, maskWord = 0;
  if (whole) {
    uint8_t w[8] = {}, m[8];
    std::memcpy(w, &want, 2);
    std::memcpy(w + 2, bytes, n);
    const uint16_t keep = uint16_t(~kLinkBits);
    std::memset(m, 0xFF, sizeof m);
    std::memcpy(m, &keep, 2);
    std::memcpy(&wantWord, w, 8);
    std::memcpy(&maskWord, m, 8);
  }
  for (uint32_t s = SlotOf(HashCodes(rest, n));; s = s + 1 == m_slotCount ? 0 : s + 1) {
    const uint8_t* slot = m_slots + size_t(s) * kSlotSize;
    uint16_t head;
    std::memcpy(&head, slot + 8, 2);
    if (head == 0) return miss;
    uint16_t at;
    if (whole) {
      uint64_t word;
      std::memcpy(&word, slot + 8, 8);
      if ((word & maskWord) != wantWord) continue;
    } else if ((head & ~kLinkBits) != want) {
      continue;
    } else if (!isNarrow) {
      std::memcpy(&at, slot + 10, 2);
      if (std::memcmp(m_wide.get() + at, rest, 2 * size_t(n)) != 0) continue;
    } else {
      std::memcpy(&at, slot + 10 + kInlineHead, 2);
      if (std::memcmp(slot + 10, bytes, kInlineHead) != 0 ||
          std::memcmp(m_narrow.get() + at, bytes + kInlineHead, n - kInlineHead) != 0)
        continue;
    }
    link = uint16_t(head & kLinkBits);
    entry = slot;
    return 1;
  }
}

QIRO_ENGINE_NAMESPACE_END
