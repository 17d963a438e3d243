// The contents of one dictionary record: every word registered under one
// reading, the record's dependency-learning entry and its candidate line-up.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "records/lineup.h"
#include "records/tangoinfo.h"
#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CDicContEdit {
 public:
  static constexpr uint32_t kMaxTango = 512;

  CDicContEdit() = default;
  CDicContEdit(const CDicContEdit&) = delete;
  CDicContEdit& operator=(const CDicContEdit&) = delete;

  int Init();
  int Copy(const CDicContEdit& o);

  // Contents image; `avail` bounds the bytes that may be read.
  int SetContData(const uint8_t* data, uint16_t& len, uint32_t avail);
  int GetContData(uint8_t* out, uint16_t& len) const;
  int SetOldContData(const uint8_t* data, uint16_t& len, uint32_t avail);
  uint16_t GetSize() const { return size_; }
  uint8_t GetAppInfo() const;
  int GetHinSowa(uint8_t* out5) const;

  // Entries.
  uint32_t GetCount() const { return static_cast<uint32_t>(tango_.size()); }
  CTangoInfoEdit* GetTango(uint32_t index) { return index < tango_.size() ? tango_[index].get() : nullptr; }
  const CTangoInfoEdit* GetTango(uint32_t index) const {
    return index < tango_.size() ? tango_[index].get() : nullptr;
  }
  int SetTangoInfo(const CTangoInfoEdit& e);
  int SetTangoInfo(const CTangoInfoEdit& e, uint16_t index);
  int InsertTangoInfo(const CTangoInfoEdit& e, uint16_t index);
  int ChgTangoKind(uint16_t index, uint32_t kind);
  int SetTimeInfo(uint16_t index, uint32_t time);
  int SetDelHinsi(uint16_t index, uint32_t no);
  int SetVisible(uint16_t index);
#if QIRO_ENGINE_INVISIBLE_MARKS
  int SetInvisible(uint16_t index);
#endif
  int SetCmntInfo(const tagCMNTPAC* pac, uint32_t no, uint16_t index);
  int DeleteCmntInfo(const tagCMNTPAC* pac, uint32_t no, uint16_t index);
  int IsSameCmntExist(const tagCMNTPAC* pac, uint32_t no, uint16_t index) const;
  int SetCmntInfo(uint16_t index, const CCmntInfo& cmnt);
  int GetCmntInfo(uint16_t index, CCmntInfo& cmnt) const;
  int AppendCat(uint16_t index, const tagCATGET* pkt, uint32_t flags);
  int DeleteCat(uint16_t index, const tagTANGO* key, const tagTANGO* partner, const uint8_t* keyCode,
                const uint8_t* partnerCode);
  int MergeCat(uint16_t index, const tagCATGET* pkt, uint32_t flags);
  int DeleteTango(const tagTANGO* t, const tagHYOKIMODE& mode);
  int ChangeTango(const tagTANGO* oldT, const tagTANGO* newT, const tagHYOKIMODE& mode, uint32_t time);

  // Searches.
  int IsSameTangoExist(const uint8_t* yomi, const CTangoInfoEdit& e, const tagHYOKIMODE& mode, uint16_t& index,
                       int excludeDeleted) const;
  int IsSameTangoExist(const tagTANGO* t, const tagHYOKIMODE& mode, uint16_t& index, int excludeDeleted,
                       int* sameKind) const;
  int IsSameUserTangoExist(const uint8_t* yomi, const CTangoInfoEdit& e, const tagHYOKIMODE& mode,
                           uint16_t& index, uint16_t limit) const;
  int SearchWord(const tagTANGO* t, uint8_t* found, uint32_t* foundCount, int wide, const tagHYOKIMODE& mode,
                 int* result) const;
  int IsDeleted(uint16_t index) const;
  int SetUndelete(uint16_t index);
  // Marks entry `index` deleted in the record's order (the entry stays).
  int SetDeleted(uint16_t index);
  int SetLineupInfo(uint16_t code, uint32_t pos);
  const CLineupInfo* GetLineup() const { return lineup_.get(); }
  int CheckKohoMax(const uint8_t* yomi) const;

  // Dependency learning.
  int LrnKakari(const tagDICGET* p, uint8_t key);
  int LrnKakari(const tagTANGO* t);
  int GetKakari(tagDICGET* p, uint16_t key) const;

 private:
  void Resize();
  int Decode(const uint8_t* data, uint16_t& len, uint32_t avail, bool old);
  // Appends an entry built from a word; its index, or -1 (last error set).
  int AppendNew(const tagTANGO* t, uint32_t time, const CCmntInfo* cmnt);
  uint32_t CmntNo(uint16_t index, uint32_t no) const;

  uint16_t size_ = 2;
  uint8_t flags_ = 0;
  std::vector<std::unique_ptr<CTangoInfoEdit>> tango_;
  std::unique_ptr<CLineupInfo> lineup_;
  uint8_t kakari_[5] = {};
  // Entries let go by Init, for the next decode to fill again instead of
  // allocating (a decode clears each entry first); at most kMaxSpare.
  static constexpr size_t kMaxSpare = 64;
  std::vector<std::unique_ptr<CTangoInfoEdit>> spare_;
};

QIRO_ENGINE_NAMESPACE_END
