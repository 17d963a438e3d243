// The temporary learning store of a dictionary set: words learnt
// automatically, kept in a fixed ring of records with an index sorted by
// reading, before (or instead of) their registration in the user dictionary.
//
// Everything lives in one 4152-byte block laid out as the named shared block
// is (integers in host order): attach count, oldest and next offsets, the
// 3410-byte ring, 340 index entries (low 12 bits record offset, high 4 bits a
// learning value), the entry count, 22 marks and the mark count. The plain
// store owns a private block; the shared one maps the named block.
#pragma once
#include <cstdint>
#include <memory>

#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kTmpRingSize = 3410;
constexpr uint32_t kTmpIndexMax = 340;
constexpr uint32_t kTmpMarkMax = 21;  // marks, besides the end mark
constexpr uint32_t kTmpBlockSize = 4152;

// Offsets inside the block.
enum : uint32_t {
  kTmpOffAttach = 0,
  kTmpOffOldest = 4,
  kTmpOffNext = 6,
  kTmpOffRing = 8,
  kTmpOffIndex = 3418,
  kTmpOffCount = 4098,
  kTmpOffMarks = 4100,
  kTmpOffMarkCount = 4144,
};

// The record ring. Record: length (even; bit 0 marks a killed record),
// reading length with the dependency mark in bit 7, reading, written-form
// length in bytes and the written form, time (big-endian), packed part of
// speech, optional segmentation.
class CTmpAutoData {
 public:
  explicit CTmpAutoData(uint8_t* block) : m_pBlock(block) {}
  virtual ~CTmpAutoData() = default;
  void SetBlock(uint8_t* block) { m_pBlock = block; }

  uint16_t Oldest() const;
  uint16_t Next() const;
  void SetOldest(uint16_t v);
  void SetNext(uint16_t v);
  uint8_t* Ring() const { return m_pBlock + kTmpOffRing; }

  // Builds a record from the request (reading, written form, time, analysis
  // part of speech) and segmentation; its length, 0 when it cannot be made.
  static uint32_t Create(uint8_t* out, const tagDICGET* g, const tagKGRINF* kgr);
  static uint32_t PackHinsi(uint8_t* out, const uint8_t* anl, bool withKugiri);
  static uint32_t UnpackHinsi(const uint8_t* in, uint32_t avail, uint8_t* anl, bool* withKugiri);

  virtual int SetRecord(uint32_t size, const uint8_t* record);
  virtual int Kill(uint32_t pos);
  virtual int KillOldest(uint32_t& pos);
  virtual int CheckRest(uint32_t size);

  // Accessors of the record at ring offset pos.
  uint32_t GetYomiLen(uint32_t pos) const { return Ring()[pos + 1] & 0x7F; }
  const uint8_t* GetYomi(uint32_t pos) const { return Ring() + pos + 2; }
  uint32_t GetHyokiLen(uint32_t pos) const;  // units
  void GetHyoki(uint32_t pos, char16_t* out) const;  // out: at least 65 units
  uint32_t GetTimeInfo(uint32_t pos) const;
  // The 19-byte analysis part of speech, and the segmentation when present and asked for.
  int GetHinsi(uint32_t pos, uint8_t* anl, tagKGRINF* kgr) const;
  bool IsKakari(uint32_t pos) const { return (Ring()[pos + 1] & 0x80) != 0; }
  void GetKakari(uint32_t pos, uint8_t* seven) const;
  bool IsKakariTgt(uint32_t pos, const uint8_t* seven) const;
  void SetKakari(uint32_t pos, bool on);
  // -1, 0, 1: key before, equal to or after the record's reading.
  int CompareYomi(const uint8_t* key, uint32_t pos) const;
  // 0 equal, -3 the key is a proper prefix of the reading, -2 otherwise.
  int CompareYomi2(const uint8_t* key, uint32_t pos) const;
  // Whether the record at pos is one the walks may read.
  bool IsRecord(uint32_t pos) const;

 protected:
  bool IsLive(uint32_t pos) const;
  uint32_t HinsiOffset(uint32_t pos) const;

  uint8_t* m_pBlock;
};

class CTmpAutoIndex {
 public:
  CTmpAutoIndex();
  virtual ~CTmpAutoIndex();
  CTmpAutoIndex(const CTmpAutoIndex&) = delete;
  CTmpAutoIndex& operator=(const CTmpAutoIndex&) = delete;

  virtual int Init(int setNo, const char* name);
  virtual void DisableSharedMemory() {}
  virtual void Recovery();
  virtual int GetHinsiSum(tagDICGET* g);
  virtual int GetTangoFirst(tagDICGET* g);
  virtual int GetTangoNext(tagDICGET* g);
  virtual int GetTangoByHyokiNo(tagDICGET* g, tagKGRINF* kgr);
  virtual int SearchYomiTop(const uint8_t* yomi, int& pos) const;
  virtual int SearchYomiBotom(const uint8_t* yomi, int& pos) const;
  virtual int DeleteWordCore(const uint8_t* yomi, const char16_t* hyoki, const uint8_t* anl);
  virtual int GetKakari(tagDICGET* g);
  virtual int LrnKakari(const tagDICGET* g);
  virtual int LrnKakari(const tagTANGO* t);
  virtual void InitMark();
  virtual int Mark(uint32_t entry);
  // Removes the marked entries and, unless insertPos is negative, opens a
  // free entry there (counted before the removal); its position, or -1.
  virtual int ReflectMark(int insertPos);

  int LrnTangoAuto(const tagDICGET* g, const tagKGRINF* kgr);
  int LrnTangokan(const tagDICGET* g);
  int DeleteTango(const tagTANGO* t);
  int Modify(const tagDICGET* g, const tagKGRINF* kgr, int insertPos);

  // Whether the last GetTangoByHyokiNo found the word in the store.
  bool LastFound() const { return m_bFound; }
  uint32_t GetCount() const;
  uint16_t GetEntry(uint32_t i) const;
  uint32_t GetMarkCount() const;
  CTmpAutoData* Data() const { return m_pData.get(); }
  const uint8_t* Block() const { return m_pBlock; }

 protected:
  void SetCount(uint32_t n);
  void SetEntry(uint32_t i, uint16_t v);
  uint32_t Offset(uint32_t i) const { return GetEntry(i) & 0x0FFF; }
  // The entry that points at the killed record at pos, searched backwards from
  // the last entry of its reading; -1 when none does.
  int SearchRecord(uint32_t pos) const;
  int Walk(tagDICGET* g);
  // Points the data object at a block and takes it as the store's memory.
  void Attach(uint8_t* block);

  std::unique_ptr<CTmpAutoData> m_pData;
  uint8_t* m_pBlock = nullptr;
  uint8_t* m_pPrivate = nullptr;  // owned block, when not shared
  uint32_t m_dwWalk = 0;
  int m_bWalk = 0;
  bool m_bFound = false;
};

// The store in the named shared block. The platform gives process-local,
// zero-filled memory, so a fresh block is an empty store.
class CTmpAutoIndexShared : public CTmpAutoIndex {
 public:
  CTmpAutoIndexShared() = default;
  ~CTmpAutoIndexShared() override;
  int Init(int setNo, const char* name) override;
  void DisableSharedMemory() override;
  bool IsMapped() const { return m_bMapped; }

 private:
  void Unmap();
  void* m_hShared = nullptr;
  uint8_t* m_pShared = nullptr;
  bool m_bMapped = false;
};

class CTmpAuto {
 public:
  virtual ~CTmpAuto() = default;
  int Init(int shared, int setNo, const char* name);
  CTmpAutoIndex* Index() const { return m_pIndex.get(); }

 private:
  std::unique_ptr<CTmpAutoIndex> m_pIndex;
};

QIRO_ENGINE_NAMESPACE_END
