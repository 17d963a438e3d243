// Double-array trie of a block: search, and the writer's insertion; the
// block's link table and tail helpers.
#include "storage/v10storage.h"

#include <algorithm>
#include <cstring>

#include "byteorder.h"

namespace v10 {

// Each byte leads from node s to t = BASE(s) + code, and the step holds only if CHECK(t) is s. A
// negative BASE marks a leaf and is the negated link number. With codes 5 for the byte and 1 for
// the key end, BASE(1) = 1 leads to node 6; if BASE(6) = 3, the key end leads to node 4, and
// BASE(4) = -7 yields link 7.
int CDicBc::Search(const int16_t* w, uint32_t highest, const std::string& yomi,
                   const std::array<uint8_t, 256>& code, uint8_t delim, uint32_t* out) {
  *out = 0;
  if (highest < 1) return 0;
  std::string key = yomi;
  key.push_back(char(delim));
  uint32_t s = 1;
  int32_t b = w[2];
  for (unsigned char c : key) {
    if (c == 0 || code[c] == 0) return 0;
    int64_t t = int64_t(b) + code[c];
    if (t < 1 || t > highest) return 0;
    if (w[2 * t + 1] != int32_t(s) || w[2 * t] == 0) {
      // Failing on the key end code means the bytes of the reading themselves were matched and
      // stop at an inner node, as when "a" is looked up and "ab" is stored.
      if (c == delim) *out = 2;
      return 0;
    }
    b = w[2 * t];
    if (b < 0) {
      *out = uint32_t(-b);
      return 1;
    }
    s = uint32_t(t);
  }
  return 0;
}

bool CDicBc::Init(uint32_t size) {
  if (size > kMaxSize || size < 12) return false;
  // The size fixes the capacity for later insertions, one node per 4 bytes: 4096 bytes hold nodes
  // 0 to 1023.
  w_.assign(size / 2, 0);
  w_[0] = 2;
  w_[1] = 1;
  w_[2] = 1;
  highest_ = 2;
  return true;
}

bool CDicBc::SetData(const uint8_t* p, uint32_t size) {
  if (size < 12 || size > kMaxSize) return false;
  const uint32_t highest = qiro::GetBE16(p);
  // Nodes 0 to highest take 4 bytes each, so a highest node of 2 needs 12 bytes.
  if (highest < 1 || 4 * (highest + 1) > size) return false;
  w_.assign(kMaxSize / 2, 0);
  for (uint32_t i = 0; i < size / 2; ++i) w_[i] = int16_t(qiro::GetBE16(p + 2 * i));
  highest_ = highest;
  return true;
}

bool CDicBc::MaxNodeCheck(uint32_t n) {
  if (n >= Capacity()) return false;
  if (n > highest_) {
    // Words behind the highest node may hold leftovers of the stored array; uncleared, they would
    // look like occupied nodes. Going from 5 to 9 clears nodes 6 to 9. The highest node is never
    // lowered here.
    std::fill(w_.begin() + 2 * (highest_ + 1), w_.begin() + 2 * (n + 1), int16_t(0));
    highest_ = n;
  }
  return true;
}

bool CDicBc::WriteBase(uint32_t n, int32_t v) {
  if (!MaxNodeCheck(n)) return false;
  w_[2 * n] = int16_t(v);
  return true;
}

bool CDicBc::WriteCheck(uint32_t n, int32_t v) {
  if (!MaxNodeCheck(n)) return false;
  w_[2 * n + 1] = int16_t(v);
  return true;
}

// Needed after insertions and before GetBcSize or GetData: both go by word 0, which the insertion
// itself does not update, so newly added nodes would be cut off.
void CDicBc::InsertEnd(uint16_t n) {
  if (w_.empty()) return;
  w_[0] = int16_t(highest_);
  w_[1] = int16_t(n);
}

std::vector<uint8_t> CDicBc::GetData() const {
  if (w_.empty()) return {};
  std::vector<uint8_t> out(std::min<size_t>(GetBcSize(), 2 * w_.size()));
  for (size_t i = 0; i < out.size() / 2; ++i) qiro::PutBE16(&out[2 * i], uint16_t(w_[i]));
  return out;
}

// Children are found by testing the 255 possible cells behind BASE for a CHECK naming this node.
// Leaves and unused nodes have no positive BASE and give an empty list.
std::vector<uint8_t> CDicBc::SetList(uint32_t node) const {
  std::vector<uint8_t> kids;
  const int32_t b = Base(node);
  if (node < 1 || b <= 0) return kids;
  for (uint32_t k = 1; k < 256; ++k)
    if (uint32_t(b) + k <= highest_ && Check(b + k) == int32_t(node)) kids.push_back(uint8_t(k));
  return kids;
}

// First fit from 1: for codes 1 and 3, base 1 needs nodes 2 and 4; if 4 is taken, base 2 tries 3
// and 5. Testing the largest code against the capacity covers the others. With base and codes at
// least 1, a child never lands on the root.
uint32_t CDicBc::NodeChgCheck(const std::vector<uint8_t>& codes) const {
  const uint32_t top = codes.empty() ? 1 : *std::max_element(codes.begin(), codes.end());
  for (uint32_t b = 1; b + top < Capacity(); ++b) {
    if (std::all_of(codes.begin(), codes.end(), [&](uint8_t k) { return Free(b + k); })) return b;
  }
  return 0;
}

bool CDicBc::ModifyNode(uint32_t node, const std::vector<uint8_t>& kids, uint8_t added,
                        uint32_t* follow) {
  std::vector<uint8_t> all = kids;
  if (added) all.push_back(added);
  // The old children still occupy their cells during this search, so new and old places cannot
  // overlap and the moves below work in any order. The added code only gets a free cell reserved;
  // the caller fills it.
  const uint32_t nb = NodeChgCheck(all);
  if (nb == 0) return false;
  const int32_t ob = Base(node);
  for (uint8_t k : kids) {
    const uint32_t old = uint32_t(ob) + k, nw = nb + k;
    const int32_t base = Base(old);
    if (!WriteBase(nw, base) || !WriteCheck(nw, int32_t(node))) return false;
    // The moved child's own children point at its new place.
    if (base > 0)
      for (uint32_t g = uint32_t(base) + 1; g <= uint32_t(base) + 255 && g <= highest_; ++g)
        if (Check(g) == int32_t(old)) w_[2 * g + 1] = int16_t(nw);
    // A caller standing on a moved child would otherwise go on with a cell that is cleared next.
    if (*follow == old) *follow = nw;
    w_[2 * old] = w_[2 * old + 1] = 0;
  }
  return WriteBase(node, int32_t(nb));
}

bool CDicBc::BcInsert(uint8_t k, uint32_t* s, uint32_t owner) {
  const std::vector<uint8_t> own = SetList(owner);
  // Example: if s has 2 children and the owner 3, the owner's are moved, since s would have 3 with
  // the new one; if the owner has 4, those of s are moved.
  if (owner >= 1 && owner <= highest_ && Base(owner) > 0 && !own.empty() &&
      SetList(*s).size() + 1 >= own.size() && ModifyNode(owner, own, 0, s)) {
    // s may have been renumbered as a child of the owner, so its cell is worked out again before
    // it is accepted.
    const uint32_t t = uint32_t(Base(*s)) + k;
    if (t < Capacity() && Free(t)) return true;
  }
  uint32_t unused = 0;
  return ModifyNode(*s, SetList(*s), k, &unused);
}

bool CDicBc::InsertString(uint32_t node, uint32_t parent, const std::string& key, size_t pos,
                          const std::array<uint8_t, 256>& code, uint8_t delim, int32_t link,
                          uint32_t* leaf) {
  // CHECK goes in first so that the node no longer counts as free; otherwise the search below
  // could choose it as its own child.
  if (!WriteCheck(node, int32_t(parent))) return false;
  for (;; ++pos) {
    // key[pos - 1] is the byte that led to this node, key[pos] the one for its child. Once the key
    // end code has been consumed, the node becomes the leaf.
    if (uint8_t(key[pos - 1]) == delim) {
      *leaf = node;
      return WriteBase(node, -link);
    }
    const uint8_t k = code[uint8_t(key[pos])];
    const uint32_t b = NodeChgCheck({k});
    if (b == 0 || !WriteBase(node, int32_t(b)) || !WriteCheck(b + k, int32_t(node))) return false;
    node = b + k;
  }
}

// Follows existing nodes as Search does; at the first missing cell it makes room if another node
// holds it, and InsertString builds the rest.
int CDicBc::Insert(const std::string& yomi, const std::array<uint8_t, 256>& code, uint8_t delim,
                   uint16_t link, uint32_t* out) {
  *out = 20;
  if (w_.empty()) {
    *out = 12;
    return 0;
  }
  if (highest_ >= kSplitNode) {
    *out = 14;
    return 0;
  }
  // The link is stored negated in a 16-bit BASE, where 0 means unused, so only 1 to 0x7FFF can be
  // represented.
  if (yomi.empty() || yomi.size() > 32 || link == 0 || link > 0x7FFF) return 0;
  // The key end code inside a reading would end the key early.
  for (unsigned char c : yomi)
    if (c == 0 || c == delim || code[c] == 0) return 0;
  if (code[delim] == 0) return 0;
  const std::string key = yomi + char(delim);
  // A failed insertion leaves the array as it was.
  const std::vector<int16_t> saved = w_;
  const uint32_t savedHighest = highest_;
  auto fail = [&] {
    w_ = saved;
    highest_ = savedHighest;
    *out = 12;
    return 0;
  };
  uint32_t s = 1;
  for (size_t i = 0; i < key.size(); ++i) {
    const uint8_t c = uint8_t(key[i]), k = code[c];
    if (Base(s) <= 0) return fail();
    uint32_t t = uint32_t(Base(s)) + k;
    if (t < Capacity() && Check(t) == int32_t(s) && Base(t) != 0) {
      if (Base(t) > 0) {
        s = t;
        continue;
      }
      // A leaf is acceptable only at the key end; there the reading exists already, and nothing
      // has been changed yet.
      if (c != delim) return fail();
      *out = uint32_t(-Base(t));
      return 2;
    }
    // A cell naming s as parent but with BASE 0 leads nowhere yet and is taken over like a free
    // one.
    const bool mine = t < Capacity() && (Free(t) || (Check(t) == int32_t(s) && Base(t) == 0));
    if (!mine) {
      // Owner 0 means there is no parent whose children could move, as when t is the root or
      // beyond the capacity; then the children of s move.
      const int32_t owner = t < Capacity() ? Check(t) : 0;
      uint32_t unused = 0;
      const bool ok = owner > 0 && owner != int32_t(s)
                          ? BcInsert(k, &s, uint32_t(owner))
                          : ModifyNode(s, SetList(s), k, &unused);
      if (!ok) return fail();
      // Either move can change BASE(s), or s itself, so the earlier cell number no longer holds.
      t = uint32_t(Base(s)) + k;
    }
    if (!InsertString(t, s, key, i + 1, code, delim, link, out)) return fail();
    return 1;
  }
  return fail();
}

// ---- link table and tail -----------------------------------------------------

bool CDicBtLink::Load(std::vector<uint8_t> bytes) {
  if (bytes.size() % 8 || bytes.size() > 6144) return false;
  b_ = std::move(bytes);
  return true;
}

uint32_t CDicBtLink::AddLink(uint8_t app, uint8_t cls, uint16_t order, uint16_t offset,
                             uint16_t size) {
  if (b_.size() + 8 > 6144) return 0;
  const size_t at = b_.size();
  b_.resize(at + 8);
  b_[at] = app;
  b_[at + 1] = cls;
  qiro::PutBE16(&b_[at + 2], order);
  qiro::PutBE16(&b_[at + 4], offset);
  qiro::PutBE16(&b_[at + 6], size);
  // The count after appending is the new link's number, so numbers start at 1 and 0 is left to
  // mean failure.
  return GetLinkCount();
}

uint32_t CDicBtLink::GetContAddr(uint32_t k) const {
  return k >= 1 && k <= GetLinkCount() ? qiro::GetBE16(&b_[(k - 1) * 8 + 4]) : 0;
}

uint32_t CDicBtLink::GetContSize(uint32_t k) const {
  return k >= 1 && k <= GetLinkCount() ? qiro::GetBE16(&b_[(k - 1) * 8 + 6]) : 0;
}

bool CDicBtLink::SetContAddr(uint32_t k, uint16_t offset) {
  if (k < 1 || k > GetLinkCount()) return false;
  qiro::PutBE16(&b_[(k - 1) * 8 + 4], offset);
  return true;
}

// Takes the maximum because links need not be in tail order: contents at 0 + 10, 40 + 6 and 20 + 8
// end at 46. An empty table gives 0.
uint32_t CDicBtLink::GetTailSize() const {
  uint32_t end = 0;
  for (uint32_t k = 1; k <= GetLinkCount(); ++k) end = std::max(end, GetContAddr(k) + GetContSize(k));
  return end;
}

// With contents at 10, 30 and 25, offset 20 gives link 3. Among equal offsets the lowest link
// number wins.
uint32_t CDicBtLink::GetMovableCont(uint32_t offset) const {
  uint32_t best = kNone;
  for (uint32_t k = 1; k <= GetLinkCount(); ++k)
    if (GetContAddr(k) >= offset && (best == kNone || GetContAddr(k) < GetContAddr(best))) best = k;
  return best;
}

bool CDicBtLink::IsLastContAddr(uint32_t k, uint32_t offset) const {
  for (uint32_t j = 1; j <= GetLinkCount(); ++j)
    if (j != k && GetContAddr(j) > offset) return false;
  return true;
}

// The sums are 32-bit, so 65530 + 10 is compared as 65540 instead of wrapping. Links are not
// touched: the one owning the contents names the old offset until SetContAddr is called.
bool CDicTail::MoveCont(uint16_t to, uint16_t from, uint16_t size) {
  if (uint32_t(to) + size > b_.size() || uint32_t(from) + size > b_.size()) return false;
  std::memmove(b_.data() + to, b_.data() + from, size);
  return true;
}

}  // namespace v10
