// Decoded blocks shared by every dictionary object of the process that reads
// the same file. A file is known by device and inode; its blocks are valid for
// one stamp of it (see dGetFileStamp): a reader that finds another stamp drops
// them. Blocks are known by their place and sizes in the file, so that a write
// drops exactly the blocks whose bytes it touched. The bytes of all images
// stay within a budget; the least recently used go first (an image a
// dictionary object used again from its own list since gets a second chance).
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "dicfile/dicblock.h"
#include "port/dfile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CBlockCache {
 public:
  static constexpr uint64_t kDefaultBudget = 32u << 20;

  // The process's cache.
  static CBlockCache& Instance();

  // From now on the blocks of the file are those of `stamp`: any others are dropped.
  void Validate(const tagFILESTAMP& stamp);
  // The file's blocks now belong to `now`, when they belonged to `before`;
  // else they are dropped (a writer's own edit moved the file on).
  void Restamp(const tagFILESTAMP& before, const tagFILESTAMP& now);
  std::shared_ptr<const CBlockImage> Find(const tagFILESTAMP& stamp, const tagBLOCKTBL& entry);
  // Keeps an image read for `stamp`; nothing happens when the file has moved on.
  void Insert(const tagFILESTAMP& stamp, const tagBLOCKTBL& entry, std::shared_ptr<const CBlockImage> image);
  // Counts bytes an image in the cache has grown by (the hash of its readings)
  // against the budget; nothing happens when the cache no longer holds it.
  void Charge(const tagFILESTAMP& stamp, const tagBLOCKTBL& entry, const CBlockImage* image, uint64_t bytes);
  // Drops every block of the file that overlaps [offset, offset + size).
  void DropRange(const tagFILESTAMP& stamp, uint32_t offset, uint64_t size);
  void DropFile(const tagFILESTAMP& stamp);

  // Moves on whenever blocks are dropped for a change of their file (not for the
  // budget): images a dictionary object kept from before may be stale.
  uint64_t GetGeneration() const { return m_generation.load(std::memory_order_acquire); }

  // Drops every block and frees what the cache holds (for a module being
  // unloaded); the cache stays usable.
  void Release();

  void SetBudget(uint64_t bytes);
  uint64_t GetBudget() const;
  uint64_t GetBytes() const;
  size_t GetCount() const;

 private:
  struct Key {
    uint64_t dev;
    uint64_t ino;
    uint32_t address;
    uint16_t bc, link, tail;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Node {
    std::shared_ptr<const CBlockImage> image;
    std::list<Key>::iterator lru;
    uint64_t grown = 0;  // bytes the image gained in the cache
  };
  struct FileKey {
    uint64_t dev;
    uint64_t ino;
    auto operator<=>(const FileKey&) const = default;
  };
  struct File {
    tagFILESTAMP stamp;
    std::multimap<uint32_t, Key> byAddress;
  };

  static Key MakeKey(const tagFILESTAMP& stamp, const tagBLOCKTBL& entry);
  static uint64_t SizeOf(const Key& k) { return uint64_t(k.bc) + k.link + k.tail; }
  // The file's record when its blocks belong to `stamp`.
  File* Current(const tagFILESTAMP& stamp);
  void Erase(Key k);
  void DropAll(File& f);
  void Trim();

  void MoveGeneration() { m_generation.fetch_add(1, std::memory_order_acq_rel); }

  mutable std::mutex m_mutex;
  std::atomic<uint64_t> m_generation{1};
  uint64_t m_budget = kDefaultBudget;
  uint64_t m_bytes = 0;
  std::list<Key> m_lru;  // most recent first
  std::unordered_map<Key, Node, KeyHash> m_nodes;
  std::map<FileKey, File> m_files;
};

QIRO_ENGINE_NAMESPACE_END
