// The words of one reading gathered for a listing: each entry keeps its
// written form, part of speech, kind, flags and, when present, its
// segmentation record and category data.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// Flags carried by a listed word (the low 16 bits are never kept).
constexpr uint32_t kListUserCmnt = 0x10000;  // a user comment exists
constexpr uint32_t kListKugiri = 0x20000;    // segmentation present
constexpr uint32_t kListSysCmnt = 0x40000;   // a system comment exists
constexpr uint32_t kListCatMax = 4096;       // category bytes of one entry

class CListTango {
 public:
  CListTango();
  ~CListTango();
  CListTango(const CListTango&) = delete;
  CListTango& operator=(const CListTango&) = delete;

  int Init();
  void SetKey(const uint8_t* reading);
  const uint8_t* GetKey() const { return m_byKey; }
  int Add(const tagTANGO* t, const tagKGRINF* kgr, const tagCATGET* cat, uint32_t flags, int front, int replaceKind);
  int GetAt(uint32_t index, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags) const;
  int GetAt(uint32_t index, tagTANGO* t, tagCATGET* cat) const;
  int Delete(const tagTANGO* t);
  int IsExist(const tagTANGO* t) const;
  uint32_t GetCount() const { return uint32_t(m_entries.size()); }

  // Removes every entry for which keep(written form, part of speech, kind, flags) is false.
  template <class F>
  void Filter(F keep) {
    std::vector<std::unique_ptr<Entry>> kept;
    for (auto& e : m_entries)
      if (keep(e->hyoki, e->hinsiNo, e->kind, e->flags)) kept.push_back(std::move(e));
    m_entries.swap(kept);
  }

 private:
  struct Entry {
    char16_t hyoki[65];
    uint32_t hinsiNo;
    uint32_t kind;
    uint32_t flags;
    tagKGRINF kgr;
    std::unique_ptr<uint8_t[]> cat;
    uint32_t catSize;
    uint32_t sysLen;
    uint32_t userLen;
  };
  int Find(const tagTANGO* t) const;
  const Entry* At(uint32_t index, tagTANGO* t) const;

  uint8_t m_byKey[36];
  std::vector<std::unique_ptr<Entry>> m_entries;
};

QIRO_ENGINE_NAMESPACE_END
