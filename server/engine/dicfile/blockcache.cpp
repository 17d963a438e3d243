/*
 * Keeps decoded block images in memory under one mutex, shared between readers of the same file.
 * Three structures describe the same blocks and change together: a hash table owns the images, a
 * list orders them by use, and a per-file index sorts them by address. A reader first calls
 * Validate with the file's stamp, then Find, and after a miss Insert; calls carrying an outdated
 * stamp find and add nothing. A writer drops the range it touched and then calls Restamp to keep
 * the rest. Images are shared pointers, so one still in use outlives its removal here.
 */
#include "dicfile/blockcache.h"

#include <functional>
#include <new>

QIRO_ENGINE_NAMESPACE_BEGIN

CBlockCache& CBlockCache::Instance() {
  // Never destroyed: objects of other static lifetimes may still use it at
  // exit. It lives in the module's own storage, so that once Release has
  // emptied it nothing of it outlives the module.
  alignas(CBlockCache) static unsigned char storage[sizeof(CBlockCache)];
  static CBlockCache* cache = new (storage) CBlockCache;
  return *cache;
}

// Budget and generation stay as they are.
void CBlockCache::Release() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Swapped with empty containers, which hold no memory: clear() keeps the
  // hash table's buckets.
  decltype(m_lru)().swap(m_lru);
  decltype(m_nodes)().swap(m_nodes);
  decltype(m_files)().swap(m_files);
  m_bytes = 0;
}

size_t CBlockCache::KeyHash::operator()(const Key& k) const {
  uint64_t h = k.ino * 0x9E3779B97F4A7C15ull ^ k.dev;
  // The address is shifted clear of the 16-bit size: address 2 and size 3 give 0x20003.
  h ^= (uint64_t(k.address) << 16 | k.bc) * 0xC2B2AE3D27D4EB4Full;
  h ^= (uint64_t(k.link) << 16 | k.tail) + (h << 6) + (h >> 2);
  return std::hash<uint64_t>()(h);
}

CBlockCache::Key CBlockCache::MakeKey(const tagFILESTAMP& stamp, const tagBLOCKTBL& entry) {
  return Key{stamp.dev, stamp.ino, entry.dwAddress, entry.wBcSize, entry.wBtLinkSize, entry.wTailSize};
}

CBlockCache::File* CBlockCache::Current(const tagFILESTAMP& stamp) {
  auto it = m_files.find(FileKey{stamp.dev, stamp.ino});
  if (it == m_files.end() || !(it->second.stamp == stamp)) return nullptr;
  return &it->second;
}

void CBlockCache::Erase(Key k) {
  // Taken by value: the caller's key may live in the LRU list node erased below.
  auto it = m_nodes.find(k);
  if (it == m_nodes.end()) return;
  // Takes off exactly what Insert and Charge added, growth included, so m_bytes stays the sum over
  // the blocks held.
  m_bytes -= SizeOf(k) + it->second.grown;
  m_lru.erase(it->second.lru);
  m_nodes.erase(it);
  auto f = m_files.find(FileKey{k.dev, k.ino});
  if (f == m_files.end()) return;
  // Blocks of different sizes may share an address, so the one pair with this whole key is
  // searched for.
  auto range = f->second.byAddress.equal_range(k.address);
  for (auto a = range.first; a != range.second; ++a) {
    if (a->second == k) {
      f->second.byAddress.erase(a);
      break;
    }
  }
}

// Ends because Erase also takes the key out of byAddress, which relies on each indexed key having
// its node.
void CBlockCache::DropAll(File& f) {
  while (!f.byAddress.empty()) Erase(f.byAddress.begin()->second);
}

void CBlockCache::Trim() {
  while (m_bytes > m_budget && !m_lru.empty()) {
    auto it = m_nodes.find(m_lru.back());
    // Reading the mark also clears it: a marked image moves to the front once and goes when it
    // comes round again unmarked.
    if (it != m_nodes.end() && it->second.image->used.exchange(false, std::memory_order_relaxed)) {
      m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
      continue;
    }
    Erase(m_lru.back());
  }
}

void CBlockCache::Validate(const tagFILESTAMP& stamp) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A file not seen before gets an empty record here; without one, Insert keeps nothing for it.
  File& f = m_files[FileKey{stamp.dev, stamp.ino}];
  if (f.stamp == stamp) return;
  MoveGeneration();
  DropAll(f);
  f.stamp = stamp;
}

void CBlockCache::Restamp(const tagFILESTAMP& before, const tagFILESTAMP& now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  File& f = m_files[FileKey{now.dev, now.ino}];
  // When the stamps match, the blocks are kept unchecked, so those whose bytes were written must
  // already have gone through DropRange.
  if (!(f.stamp == before)) {
    MoveGeneration();
    DropAll(f);
  }
  f.stamp = now;
}

std::shared_ptr<const CBlockImage> CBlockCache::Find(const tagFILESTAMP& stamp, const tagBLOCKTBL& entry) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (Current(stamp) == nullptr) return nullptr;
  auto it = m_nodes.find(MakeKey(stamp, entry));
  if (it == m_nodes.end()) return nullptr;
  m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
  return it->second.image;
}

void CBlockCache::Insert(const tagFILESTAMP& stamp, const tagBLOCKTBL& entry,
                         std::shared_ptr<const CBlockImage> image) {
  std::lock_guard<std::mutex> lock(m_mutex);
  File* f = Current(stamp);
  const Key k = MakeKey(stamp, entry);
  // A block already held keeps its first image, and one larger than the whole budget is refused
  // rather than pushing out the others.
  if (f == nullptr || !image || SizeOf(k) > m_budget || m_nodes.count(k)) return;
  // A readings hash built before insertion is counted here; one built later is counted through
  // Charge.
  const uint64_t grown =
      image->exactState.load(std::memory_order_acquire) == CBlockImage::kExactBuilt ? image->exact.GetBytes() : 0;
  m_lru.push_front(k);
  m_nodes.emplace(k, Node{std::move(image), m_lru.begin(), grown});
  f->byAddress.emplace(k.address, k);
  m_bytes += SizeOf(k) + grown;
  Trim();
}

void CBlockCache::Charge(const tagFILESTAMP& stamp, const tagBLOCKTBL& entry, const CBlockImage* image,
                         uint64_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (Current(stamp) == nullptr) return;
  auto it = m_nodes.find(MakeKey(stamp, entry));
  // Another image may have taken the same key since; growth of the caller's own copy must not
  // count against it.
  if (it == m_nodes.end() || it->second.image.get() != image) return;
  it->second.grown += bytes;
  m_bytes += bytes;
  Trim();
}

void CBlockCache::DropRange(const tagFILESTAMP& stamp, uint32_t offset, uint64_t size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (size == 0) return;
  // Moves even when nothing is cached for the file, since dictionary objects may hold images of
  // their own.
  MoveGeneration();
  auto fi = m_files.find(FileKey{stamp.dev, stamp.ino});
  if (fi == m_files.end()) return;
  File& f = fi->second;
  // No block is larger than its three largest areas together.
  constexpr uint32_t kLargest = kBcMaxSize + kBtLinkMaxSize + kTailMaxSize;
  const uint64_t end = uint64_t(offset) + size;
  // Starts far enough back to meet a block that begins before offset but reaches into the range.
  // For offset 1000, a block at 900 of 101 bytes ends at 1001 and goes; one of 100 bytes ends at
  // 1000 and stays.
  auto a = f.byAddress.lower_bound(offset > kLargest ? offset - kLargest : 0);
  while (a != f.byAddress.end() && a->first < end) {
    const Key k = a->second;
    // Step on first: Erase invalidates the iterator of the entry it removes.
    ++a;
    if (uint64_t(k.address) + SizeOf(k) > offset) Erase(k);
  }
}

void CBlockCache::DropFile(const tagFILESTAMP& stamp) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto fi = m_files.find(FileKey{stamp.dev, stamp.ino});
  MoveGeneration();
  // The record and its stamp remain, so Insert works again for the same stamp.
  if (fi != m_files.end()) DropAll(fi->second);
}

void CBlockCache::SetBudget(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_budget = bytes;
  Trim();
}

uint64_t CBlockCache::GetBudget() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_budget;
}

uint64_t CBlockCache::GetBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bytes;
}

size_t CBlockCache::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nodes.size();
}

QIRO_ENGINE_NAMESPACE_END
