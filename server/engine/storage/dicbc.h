// Double-array trie of (BASE, CHECK) pairs: the trie of one block (CDicBc, at
// most 8192 bytes) and the growable variant of the two-sound index
// (CDicBcNion). Keys are reading bytes mapped through the code table and ended
// by kEndCode; the node reached by kEndCode is a leaf whose negative BASE names
// the reading's link entry.
#pragma once
#include <cstdint>

#include "storage/dicbytes.h"
#include "storage/dicdata.h"
#include "storage/diccode.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kBcMaxSize = 8192;      // bytes of a block's trie
constexpr uint32_t kBcMaxNodes = 2048;     // node indexes stay below this
constexpr uint32_t kBcFullNodes = 1792;    // a block refuses inserts from here
constexpr uint32_t kBcNionMaxSize = 65536; // the two-sound index keeps a 16-bit size
constexpr uint16_t kBcFull = 14;           // Insert: the block must be split
constexpr uint16_t kBcNoRoom = 12;         // Insert: no free base, or a bad key
constexpr uint16_t kBcPrefix = 2;          // Search: only a prefix of longer readings
constexpr uint32_t kMaxWalkDepth = 32;     // SearchFrom keeps the states of this many bytes

class CDicBcCore : public CDicData {
 public:
  using CDicData::GetData;
  int Init() override { return Init(4096); }
  virtual int Init(uint32_t size);
  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;
  int Write(CFileAt& file, uint32_t offset, uint32_t size) override;

  uint32_t GetBcSize() const { return m_pData ? 4u * uint32_t(m_wMaxNode) + 4u : 0; }
  // Reads size bytes of an image already decoded to host order, kept alive by
  // the caller; 0 (last error DERR_NOTDIC) when it is no trie.
  int AttachDecoded(const uint8_t* data, uint32_t size);
  // Takes an own buffer of the largest size before the trie changes.
  int OwnData() { return Unborrow(kBcMaxSize, GetBcSize()); }
  // Whether size bytes decoded to host order hold a trie of at most maxNodes nodes.
  static bool IsDecodedValid(const uint8_t* data, uint32_t size, uint32_t maxNodes);
  // Encodes / decodes the first size bytes between host order and big-endian.
  void GetData(uint32_t size);
  void SetData(uint32_t size);

  int Search(const uint8_t* key, const CDicCode& code, uint16_t& out) const;
  // Search resumed after the first `depth` bytes of key, whose states a walk
  // of this trie left in states (states[i]: the state after i bytes, states[0]
  // the root). On return states and depth cover every byte before the end code
  // that led to an inner node.
  int SearchFrom(const uint8_t* key, const CDicCode& code, uint16_t& out, uint16_t* states, uint32_t& depth) const;
  int Insert(const uint8_t* key, const CDicCode& code, int16_t& out);
  // Removes a key ended by kEndCode; out gets its leaf's link number.
  int Delete(const uint8_t* key, const CDicCode& code, uint16_t& out);
  void InsertEnd(int16_t value);
  void WriteBase(uint32_t k, int16_t v);
  void WriteCheck(uint32_t k, int16_t v);
  void MaxNodeCheck(uint32_t k);
  uint32_t SetList(const CDicCode& code, uint32_t state, uint8_t* list) const;
  // Whether no node gives way under the ordered walk (CDicBcList): no reading
  // byte leads to a leaf, and no inner node lies more than kMaxWalkDepth bytes
  // down. Nodes no walk reaches are judged too.
  bool IsWalkSound(const CDicCode& code) const;
  void UpdateMaxNode();

  uint32_t GetMaxNode() const { return m_wMaxNode; }
  int16_t Base(uint32_t k) const { return LoadI16(m_pData + 4 * k); }
  int16_t Check(uint32_t k) const { return LoadI16(m_pData + 4 * k + 2); }
  // The child of state by byte c, or 0 when it has none.
  uint32_t Child(const CDicCode& code, uint32_t state, uint8_t c) const;
  // The child of state, whose BASE is base (> 0), by code cd; 0 when it has none.
  uint32_t ChildByCode(uint32_t state, int32_t base, uint32_t cd) const {
    const uint32_t next = uint32_t(base) + cd;
    return cd != 0 && next <= m_wMaxNode && uint32_t(Check(next)) == state && Base(next) != 0 ? next : 0;
  }

 protected:
  CDicBcCore(bool growable) : m_bGrowable(growable) {}
  uint32_t NodeCapacity() const { return m_dwSize / 4; }
  // Makes node k addressable; the growable variant expands its buffer.
  bool EnsureNode(uint32_t k);
  virtual bool Expand(uint32_t) { return false; }
  bool IsImageValid(uint32_t size, uint32_t maxNodes) const { return IsDecodedValid(m_pData, size, maxNodes); }

  int InsertString(uint32_t state, uint32_t next, const uint8_t* rest, const CDicCode& code, int16_t& out);
  uint32_t BcInsert(uint32_t current, uint32_t owner, uint8_t c, const CDicCode& code);
  uint32_t ModifyNode(uint32_t current, uint32_t node, uint8_t c, const uint8_t* list, const CDicCode& code);
  uint32_t NodeChgCheck(const uint8_t* list, const CDicCode& code);
  void SetNode(uint32_t k, int16_t base, int16_t check) {
    StoreI16(m_pData + 4 * k, base);
    StoreI16(m_pData + 4 * k + 2, check);
  }

  uint16_t m_wMaxNode = 0;
  bool m_bGrowable;
};

class CDicBc : public CDicBcCore {
 public:
  CDicBc() : CDicBcCore(false) {}
  using CDicBcCore::Init;
  int Init(uint32_t size) override;
};

class CDicBcNion : public CDicBcCore {
 public:
  CDicBcNion() : CDicBcCore(true) {}
  int Read(CFileAt& file, uint32_t offset, uint32_t size) override;

 protected:
  bool Expand(uint32_t node) override;
};

QIRO_ENGINE_NAMESPACE_END
