#include "storage/dicbc.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// Restores the node area when an insertion fails half way, so that a refused
// key leaves the trie as it was.
class NodeSnapshot {
 public:
  NodeSnapshot(const uint8_t* data, uint32_t bytes) : m_bytes(bytes), m_copy(new uint8_t[bytes]) {
    std::memcpy(m_copy, data, bytes);
  }
  ~NodeSnapshot() { delete[] m_copy; }
  NodeSnapshot(const NodeSnapshot&) = delete;
  NodeSnapshot& operator=(const NodeSnapshot&) = delete;
  void Restore(uint8_t* data, uint32_t size) {
    std::memcpy(data, m_copy, m_bytes);
    if (size > m_bytes) std::memset(data + m_bytes, 0, size - m_bytes);
  }

 private:
  uint32_t m_bytes;
  uint8_t* m_copy;
};

// Whether one of the two 32-bit halves of w is zero.
inline bool HasZeroWord(uint64_t w) {
  return ((w - 0x0000000100000001ull) & ~w & 0x8000000080000000ull) != 0;
}

// The reading byte of each code of a code table in which every byte 1..255
// with a code has its own code below kIndexedCodes (every table a file may
// hold): a node's children are then found by scanning its CHECK range once
// instead of testing each byte.
constexpr uint32_t kIndexedCodes = 512;
struct CodeIndex {
  uint8_t table[kCodeTableSize];  // the table it was made from
  uint8_t byteOf[kIndexedCodes];  // the byte of each code; 0: none
  uint16_t lo, hi;                // the codes' range; lo > hi when there is none
  bool usable;                    // false: codes shared or too large
  bool made;
};

// The indexes of the tables last used on this thread; a walk alternates
// between the tables of a set's files.
constexpr uint32_t kIndexSlots = 4;
thread_local CodeIndex t_index[kIndexSlots];
thread_local uint32_t t_nextSlot;

// The index of table (kCodeTableSize bytes), nullptr when it cannot have one.
const CodeIndex* IndexOf(const uint8_t* table) {
  for (const CodeIndex& index : t_index)
    if (index.made && std::memcmp(index.table, table, kCodeTableSize) == 0) return index.usable ? &index : nullptr;
  CodeIndex& index = t_index[t_nextSlot];
  t_nextSlot = (t_nextSlot + 1) % kIndexSlots;
  std::memcpy(index.table, table, kCodeTableSize);
  std::memset(index.byteOf, 0, sizeof index.byteOf);
  index.lo = uint16_t(kIndexedCodes);
  index.hi = 0;
  index.usable = true;
  index.made = true;
  // Byte 0 terminates a list and never stands in a reading.
  for (uint32_t c = 1; c < 256; ++c) {
    const uint16_t cd = LoadU16(table + 2 * c);
    if (cd == 0) continue;
    if (cd >= kIndexedCodes || index.byteOf[cd] != 0) {
      index.usable = false;
      return nullptr;
    }
    index.byteOf[cd] = uint8_t(c);
    index.lo = std::min(index.lo, cd);
    index.hi = std::max(index.hi, cd);
  }
  return &index;
}

// Two adjacent nodes as one word: BASE, CHECK, BASE, CHECK in memory order.
uint64_t NodePair(int16_t base, int16_t check) {
  uint8_t b[8];
  StoreI16(b, base);
  StoreI16(b + 2, check);
  StoreI16(b + 4, base);
  StoreI16(b + 6, check);
  uint64_t w;
  std::memcpy(&w, b, 8);
  return w;
}

// Non-zero when one of the four 16-bit lanes of w is zero.
inline uint64_t ZeroLanes(uint64_t w) {
  return (w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull;
}

}  // namespace

int CDicBcCore::Init(uint32_t size) {
  if (size < 12) return 0;
  if (!AllocData(size)) return 0;
  SetNode(0, 2, 1);
  SetNode(1, 1, 0);
  m_wMaxNode = 2;
  m_bChanged = 0;
  return 1;
}

int CDicBc::Init(uint32_t size) {
  if (size > kBcMaxSize) return 0;
  return CDicBcCore::Init(size);
}

void CDicBcCore::GetData(uint32_t size) {
  if (m_pData) EncodeBE16InPlace(m_pData, size < m_dwSize ? size : m_dwSize);
}

void CDicBcCore::SetData(uint32_t size) {
  if (!m_pData) return;
  DecodeBE16InPlace(m_pData, size < m_dwSize ? size : m_dwSize);
  m_wMaxNode = Base(0) > 0 ? uint16_t(Base(0)) : 0;
}

bool CDicBcCore::IsDecodedValid(const uint8_t* data, uint32_t size, uint32_t maxNodes) {
  // Sizes, BASE(0) (the highest node) and the root.
  if (data == nullptr || size < 8 || size % 4 != 0) return false;
  int32_t top = LoadI16(data);
  if (top < 1 || uint32_t(top) >= maxNodes) return false;
  if (4u * uint32_t(top) + 4u > size) return false;
  if (LoadI16(data + 4) < 0 || LoadI16(data + 6) != 0) return false;
  return true;
}

int CDicBcCore::AttachDecoded(const uint8_t* data, uint32_t size) {
  if (size > kBcMaxSize || !IsDecodedValid(data, size, kBcMaxNodes)) {
    return SetError(DERR_NOTDIC);
  }
  Borrow(data, size);
  m_wMaxNode = uint16_t(Base(0));
  return 1;
}

int CDicBcCore::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  if (size < 8 || size % 4 != 0 || size > kBcMaxSize) {
    return SetError(DERR_NOTDIC);
  }
  if (!AllocData(kBcMaxSize)) return 0;
  if (!CDicData::Read(file, offset, size)) return 0;
  SetData(size);
  if (!IsImageValid(size, kBcMaxNodes)) {
    CDicData::Init();
    m_wMaxNode = 0;
    return SetError(DERR_NOTDIC);
  }
  // Nothing beyond the highest node counts.
  std::memset(m_pData + GetBcSize(), 0, m_dwSize - GetBcSize());
  m_bChanged = 0;
  return 1;
}

int CDicBcNion::Read(CFileAt& file, uint32_t offset, uint32_t size) {
  if (size < 8 || size % 4 != 0 || size >= kBcNionMaxSize) {
    return SetError(DERR_NOTDIC);
  }
  uint32_t alloc = ((size / 256) + 1) * 512;
  if (alloc < kBcMaxSize) alloc = kBcMaxSize;
  if (alloc > kBcNionMaxSize) alloc = kBcNionMaxSize;
  if (!AllocData(alloc)) return 0;
  if (!CDicData::Read(file, offset, size)) return 0;
  SetData(size);
  if (!IsImageValid(size, kBcNionMaxSize / 4 - 1)) {
    CDicData::Init();
    m_wMaxNode = 0;
    return SetError(DERR_NOTDIC);
  }
  std::memset(m_pData + GetBcSize(), 0, m_dwSize - GetBcSize());
  m_bChanged = 0;
  return 1;
}

bool CDicBcNion::Expand(uint32_t node) {
  // Node indexes stay below 16383 so that the size fits its 16-bit field.
  if (4u * node + 4u >= kBcNionMaxSize) return false;
  uint32_t size = m_dwSize;
  while (size < 4u * node + 4u) size += 512;
  auto* p = new uint8_t[size]();
  std::memcpy(p, m_pData, m_dwSize);
  delete[] m_pData;
  m_pData = p;
  m_dwSize = size;
  return true;
}

int CDicBcCore::Write(CFileAt& file, uint32_t offset, uint32_t size) {
  if (!m_pData || size > m_dwSize) return 0;
  GetData(size);
  int ok = file.WriteAt(offset, m_pData, size);
  SetData(size);
  if (ok) m_bChanged = 0;
  return ok;
}

bool CDicBcCore::EnsureNode(uint32_t k) {
  if (k < NodeCapacity()) return true;
  return m_bGrowable && Expand(k);
}

void CDicBcCore::MaxNodeCheck(uint32_t k) {
  if (k <= m_wMaxNode) return;
  std::memset(m_pData + 4 * (m_wMaxNode + 1), 0, 4 * (k - m_wMaxNode));
  m_wMaxNode = uint16_t(k);
  StoreI16(m_pData, int16_t(k));  // BASE(0) follows the highest node
}

void CDicBcCore::WriteBase(uint32_t k, int16_t v) {
  MaxNodeCheck(k);
  StoreI16(m_pData + 4 * k, v);
}

void CDicBcCore::WriteCheck(uint32_t k, int16_t v) {
  MaxNodeCheck(k);
  StoreI16(m_pData + 4 * k + 2, v);
}

void CDicBcCore::InsertEnd(int16_t value) {
  StoreI16(m_pData, int16_t(m_wMaxNode));
  StoreI16(m_pData + 2, value);
  m_bChanged = 1;
}

void CDicBcCore::UpdateMaxNode() {
  uint32_t k = m_wMaxNode;
  while (k > 1 && Base(k) == 0 && Check(k) == 0) --k;
  m_wMaxNode = uint16_t(k);
  StoreI16(m_pData, int16_t(k));
}

uint32_t CDicBcCore::Child(const CDicCode& code, uint32_t state, uint8_t c) const {
  if (state == 0 || state > m_wMaxNode) return 0;
  int32_t base = Base(state);
  return base > 0 ? ChildByCode(state, base, code.GetDicCode(c)) : 0;
}

uint32_t CDicBcCore::SetList(const CDicCode& code, uint32_t state, uint8_t* list) const {
  uint32_t n = 0;
  // Child's test of every byte, done by a scan of the CHECK range where the
  // code table allows: the ordered walk lists the children of every node it
  // passes. Collected on the stack, which no node aliases, then copied out.
  uint8_t found[256];
  const int32_t base = state != 0 && state <= m_wMaxNode ? Base(state) : 0;
  const uint8_t* table = code.Codes();
  const bool indexed = base > 0 && table != nullptr && code.GetSize() >= kCodeTableSize && state <= 0x7FFF;
  const CodeIndex* index = indexed ? IndexOf(table) : nullptr;
  if (index != nullptr) {
    // The nodes whose CHECK names state among those the table's codes reach,
    // gathered as a set of bytes and listed in byte order. Eight nodes are
    // passed over at once while none of their CHECKs is state.
    uint64_t bytes[4] = {};
    auto take = [&](uint32_t k) {
      if (uint32_t(Check(k)) != state || Base(k) == 0) return;
      const uint8_t c = index->byteOf[k - uint32_t(base)];
      bytes[c >> 6] |= uint64_t(c != 0) << (c & 63);
    };
    const uint64_t want = NodePair(0, int16_t(state)), others = NodePair(-1, 0);
    const uint32_t last = std::min<uint32_t>(m_wMaxNode, uint32_t(base) + index->hi);
    uint32_t k = uint32_t(base) + index->lo;
    auto pairHits = [&](uint32_t at) {
      uint64_t w;
      std::memcpy(&w, m_pData + 4 * at, 8);
      return ZeroLanes((w ^ want) | others);
    };
    for (; k + 7 <= last; k += 8) {
      if ((pairHits(k) | pairHits(k + 2) | pairHits(k + 4) | pairHits(k + 6)) != 0)
        for (uint32_t j = 0; j < 8; ++j) take(k + j);
    }
    for (; k <= last; ++k) take(k);
    for (uint32_t w = 0; w < 4; ++w)
      for (uint64_t m = bytes[w]; m != 0; m &= m - 1) found[n++] = uint8_t(64 * w + uint32_t(std::countr_zero(m)));
  } else if (base > 0) {
    // Byte 0 terminates the list and never stands in a reading.
    for (uint32_t c = 1; c < 256; ++c)
      if (ChildByCode(state, base, code.GetDicCode(uint8_t(c)))) found[n++] = uint8_t(c);
  }
  std::memcpy(list, found, n);
  list[n] = 0;
  return n;
}

bool CDicBcCore::IsWalkSound(const CDicCode& code) const {
  const uint32_t top = m_wMaxNode;
  if (!m_pData || top >= kBcMaxNodes) return false;
  // The codes that reading bytes (all but the end code) take.
  bool byteCode[kBcMaxNodes] = {};
  for (uint32_t c = 1; c < 256; ++c) {
    const uint32_t cd = code.GetDicCode(uint8_t(c));
    if (c != kEndCode && cd < kBcMaxNodes) byteCode[cd] = true;
  }
  // depth[k]: 1 + bytes from the root to node k, 0 while not known.
  uint8_t depth[kBcMaxNodes] = {};
  depth[1] = 1;
  for (uint32_t k = 2; k <= top; ++k) {
    const uint32_t parent = uint32_t(Check(k));
    if (parent == 0 || parent > top || Base(k) == 0) continue;
    const int32_t base = Base(parent);
    if (base <= 0 || k <= uint32_t(base)) continue;
    // Node k is the child of its parent by every byte of code k - base.
    if (Base(k) < 0) {
      if (byteCode[k - uint32_t(base)]) return false;
      continue;
    }
    // An inner node: its depth along the chain of parents, which must reach
    // the root within kMaxWalkDepth steps.
    uint32_t chain[kMaxWalkDepth + 2];
    uint32_t n = 0, at = k;
    while (depth[at] == 0) {
      if (n > kMaxWalkDepth) return false;
      chain[n++] = at;
      at = uint32_t(Check(at));
      if (at == 0 || at > top) return false;
    }
    uint32_t d = depth[at];
    while (n > 0) {
      if (++d > kMaxWalkDepth + 1) return false;
      depth[chain[--n]] = uint8_t(d);
    }
  }
  return true;
}

int CDicBcCore::Search(const uint8_t* key, const CDicCode& code, uint16_t& out) const {
  uint16_t states[kMaxWalkDepth + 1];
  uint32_t depth = 0;
  return SearchFrom(key, code, out, states, depth);
}

int CDicBcCore::SearchFrom(const uint8_t* key, const CDicCode& code, uint16_t& out, uint16_t* states,
                           uint32_t& depth) const {
  out = 0;
  if (!m_pData || key == nullptr) return 0;
  states[0] = 1;
  uint32_t state = states[depth];
  for (uint32_t i = depth; key[i] != 0; ++i) {
    uint8_t c = key[i];
    uint32_t next = Child(code, state, c);
    if (next == 0) {
      out = (c == kEndCode) ? kBcPrefix : 0;
      return 0;
    }
    int32_t base = Base(next);
    if (base < 0) {
      if (c != kEndCode) return 0;  // a leaf reached by anything but the end code is damage
      out = uint16_t(-base);
      return 1;
    }
    if (c == kEndCode) return 0;
    state = next;
    if (i < kMaxWalkDepth) {
      states[i + 1] = uint16_t(next);
      depth = i + 1;
    }
  }
  return 0;
}

uint32_t CDicBcCore::NodeChgCheck(const uint8_t* list, const CDicCode& code) {
  const uint32_t lead = *list ? code.GetDicCode(*list) : 0;
  const uint32_t used = std::min<uint32_t>(uint32_t(m_wMaxNode) + 1, NodeCapacity());
  for (uint32_t b = 1;; ++b) {
    if (*list) {
      // Bases whose first child would land on a node in use are passed over at
      // once: up to the highest node, a node is free only when both its words are zero.
      uint32_t k = b + lead;
      // Four nodes a step while none of them is free.
      for (; k + 4 <= used; k += 4) {
        uint64_t w[2];
        std::memcpy(w, m_pData + 4 * k, 16);
        if (HasZeroWord(w[0]) || HasZeroWord(w[1])) break;
      }
      for (; k < used; ++k) {
        uint32_t w;
        std::memcpy(&w, m_pData + 4 * k, 4);
        if (w == 0) break;
      }
      b = k - lead;
    }
    bool fits = true;
    for (const uint8_t* p = list; *p; ++p) {
      uint32_t k = b + code.GetDicCode(*p);
      if (k >= NodeCapacity() && !EnsureNode(k)) return 0;
      if (Check(k) != 0 || (k <= m_wMaxNode && Base(k) != 0)) {
        fits = false;
        break;
      }
    }
    if (fits) return b;
  }
}

uint32_t CDicBcCore::ModifyNode(uint32_t current, uint32_t node, uint8_t c, const uint8_t* list,
                                const CDicCode& code) {
  int32_t oldBase = Base(node);
  uint32_t newBase = NodeChgCheck(list, code);
  if (newBase == 0 || newBase > 0x7FFF || oldBase <= 0) return 0;
  WriteBase(node, int16_t(newBase));
  for (const uint8_t* p = list; *p && *p != c; ++p) {
    uint32_t cd = code.GetDicCode(*p);
    uint32_t oldNode = uint32_t(oldBase) + cd;
    uint32_t newNode = newBase + cd;
    int16_t b = Base(oldNode);
    WriteBase(newNode, b);
    WriteCheck(newNode, Check(oldNode));
    if (b > 0) {
      // Re-parent the moved node's children, found through every code in use.
      for (uint32_t e = 1; e < 256; ++e) {
        uint32_t ce = code.GetDicCode(uint8_t(e));
        if (ce == 0) continue;
        uint32_t k = uint32_t(b) + ce;
        if (k <= m_wMaxNode && uint32_t(Check(k)) == oldNode) StoreI16(m_pData + 4 * k + 2, int16_t(newNode));
      }
    }
    SetNode(oldNode, 0, 0);
    if (current != node && oldNode == current) current = newNode;
  }
  return current;
}

uint32_t CDicBcCore::BcInsert(uint32_t current, uint32_t owner, uint8_t c, const CDicCode& code) {
  if (owner == 0 || owner > m_wMaxNode) return 0;  // damaged CHECK
  uint8_t curList[258];
  uint8_t ownList[258];
  uint32_t n = SetList(code, current, curList);
  uint32_t m = SetList(code, owner, ownList);
  if (Base(owner) >= 0 && n + 1 >= m && m > 0) return ModifyNode(current, owner, 0, ownList, code);
  curList[n] = c;
  curList[n + 1] = 0;
  return ModifyNode(current, current, c, curList, code);
}

int CDicBcCore::InsertString(uint32_t state, uint32_t next, const uint8_t* rest, const CDicCode& code,
                             int16_t& out) {
  for (;;) {
    WriteCheck(next, int16_t(state));
    if (*rest == kEndCode) {
      out = int16_t(next);
      return 1;
    }
    state = next;
    ++rest;
    uint8_t c = *rest;
    if (c == 0 || code.GetDicCode(c) == 0) break;
    uint8_t one[2] = {c, 0};
    uint32_t b = NodeChgCheck(one, code);
    if (b == 0 || b > 0x7FFF) break;
    WriteBase(state, int16_t(b));
    next = b + code.GetDicCode(c);
  }
  out = kBcNoRoom;
  return 0;
}

int CDicBcCore::Insert(const uint8_t* key, const CDicCode& code, int16_t& out) {
  if (!m_pData || key == nullptr) {
    out = kBcNoRoom;
    return 0;
  }
  if (!m_bGrowable && m_wMaxNode >= kBcFullNodes) {
    out = kBcFull;
    return 0;
  }
  NodeSnapshot snap(m_pData, GetBcSize());
  const uint16_t oldMax = m_wMaxNode;
  auto fail = [&]() {
    snap.Restore(m_pData, m_dwSize);
    m_wMaxNode = oldMax;
    out = kBcNoRoom;
    return 0;
  };
  uint32_t state = 1;
  for (uint32_t i = 0;; ++i) {
    uint8_t c = key[i];
    uint32_t cd = code.GetDicCode(c);
    if (c == 0 || cd == 0) return fail();
    int32_t base = Base(state);
    if (base <= 0) {
      // A node without children yet: give it a base for this byte.
      uint8_t one[2] = {c, 0};
      uint32_t b = NodeChgCheck(one, code);
      if (b == 0 || b > 0x7FFF) return fail();
      WriteBase(state, int16_t(b));
      base = int32_t(b);
    }
    uint32_t next = uint32_t(base) + cd;
    bool collides;
    if (!EnsureNode(next)) {
      collides = true;  // beyond the buffer: the children must move
    } else {
      int32_t chk = next <= m_wMaxNode ? Check(next) : 0;
      int32_t nb = next <= m_wMaxNode ? Base(next) : 0;
      if (chk == 0 && nb == 0) {
        if (!InsertString(state, next, key + i, code, out)) return fail();
        m_bChanged = 1;
        return 1;
      }
      if (uint32_t(chk) == state) {
        if (nb == 0) {
          if (!InsertString(state, next, key + i, code, out)) return fail();
          m_bChanged = 1;
          return 1;
        }
        if (nb < 0) {
          if (c != kEndCode) return fail();
          out = int16_t(nb);
          return 1;  // already present: nothing changes
        }
        if (c == kEndCode) return fail();
        state = next;
        continue;
      }
      collides = true;
    }
    if (collides) {
      uint32_t owner = next < NodeCapacity() && next <= m_wMaxNode ? uint32_t(Check(next)) : state;
      uint32_t s;
      if (owner == state || owner == 0) {
        // Nothing to take the node from: move this state's children with c.
        uint8_t list[258];
        uint32_t n = SetList(code, state, list);
        list[n] = c;
        list[n + 1] = 0;
        s = ModifyNode(state, state, c, list, code);
      } else {
        s = BcInsert(state, owner, c, code);
      }
      if (s == 0) return fail();
      state = s;
      next = uint32_t(Base(state)) + cd;
      if (!EnsureNode(next) || (next <= m_wMaxNode && (Check(next) != 0 || Base(next) != 0))) return fail();
      if (!InsertString(state, next, key + i, code, out)) return fail();
      m_bChanged = 1;
      return 1;
    }
  }
}

int CDicBcCore::Delete(const uint8_t* key, const CDicCode& code, uint16_t& out) {
  out = 0;
  if (!m_pData || key == nullptr) return 0;
  uint32_t path[300];
  uint32_t depth = 0;
  uint32_t state = 1;
  path[depth++] = 1;
  uint32_t leaf = 0;
  for (uint32_t i = 0; key[i] != 0 && depth < 299; ++i) {
    uint32_t next = Child(code, state, key[i]);
    if (next == 0) return 0;
    if (Base(next) < 0) {
      if (key[i] != kEndCode) return 0;
      leaf = next;
      break;
    }
    if (key[i] == kEndCode) return 0;
    path[depth++] = next;
    state = next;
  }
  if (leaf == 0) return 0;
  uint16_t link = uint16_t(-Base(leaf));
  SetNode(leaf, 0, 0);
  // Free the chain above the leaf that no other reading passes through.
  uint8_t list[258];
  for (uint32_t d = depth - 1; d >= 1; --d) {
    uint32_t node = path[d];
    if (SetList(code, node, list) != 0) break;
    SetNode(node, 0, 0);
  }
  UpdateMaxNode();
  m_bChanged = 1;
  out = link;
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
