// One word entry of a record: notation, part of speech, flag bytes A and B and
// the optional parts they announce. Encodes and decodes the entry's bytes
// inside a record's contents.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/catentry.h"
#include "records/category.h"
#include "records/comment.h"
#include "records/hinsi.h"
#include "records/kgrinf.h"
#include "records/wordtypes.h"

// Keeps one word entry in decoded form, where two flag bytes say which optional fields count. An
// entry is filled by decoding bytes or through the builders and edits, and can then be read,
// compared or encoded again. The encoded size is cached, so a change to the fields has to be
// followed by a recount. Readers that produce a notation take the reading as an argument, because
// the entry does not hold it.
QIRO_ENGINE_NAMESPACE_BEGIN

class CTangoInfoEdit {
 public:
  static constexpr uint32_t kMaxHyoki = 64;  // units of a notation

  CTangoInfoEdit() = default;
  ~CTangoInfoEdit() = default;
  // Copying goes through Copy, which reports a result and duplicates the separately allocated
  // parts; moving hands those parts over.
  CTangoInfoEdit(const CTangoInfoEdit&) = delete;
  CTangoInfoEdit& operator=(const CTangoInfoEdit&) = delete;
  CTangoInfoEdit(CTangoInfoEdit&&) = default;
  CTangoInfoEdit& operator=(CTangoInfoEdit&&) = default;

  int Init();
  int Copy(const CTangoInfoEdit& o);

  // Codec. `avail` bounds the bytes that may be read.
  int SetTangoData(const uint8_t* data, uint16_t avail, uint16_t& len);
  int GetTangoData(uint8_t* out, uint16_t& len) const;
  // The cached value; ComputeDataSize counts afresh from the fields.
  uint16_t GetDataSize() const { return size_; }
  uint32_t ComputeDataSize() const;
  int SetOldTangoData(const uint8_t* data, uint16_t avail, uint16_t& len);
  int SetHyoki(const char16_t* hyoki, uint16_t code);
  int SetHyokiData(const uint8_t* data, uint16_t& len, uint32_t avail);

  // Builders.
  int SetTangoInfo(const tagTANGO* t);
  int ChgHyoki(const uint8_t* yomi, const char16_t* hyoki);
  int MakeAppendTango(const CTangoInfoEdit& src);

  // Readers.
  int GetHyoki(const uint8_t* yomi, char16_t* out, const tagHYOKIMODE& mode, uint32_t& okuri) const;
  int GetInfo(tagDICGET* p, const tagHYOKIMODE& mode) const;
  int GetInfo(tagIMIGET* imi, tagCATGET* cat) const;
  uint32_t GetHyokiSize(const uint8_t* yomi) const;
  uint32_t GetTangoKind() const;
  uint8_t GetAppInfo() const;
  uint8_t GetBunyaKind() const;
  int IsNeeded(const uint8_t* anl) const;

  // Comparison.
  int Compare(const uint8_t* yomi, const CTangoInfoEdit& o, const tagHYOKIMODE& mode, int excludeDeleted) const;
  int CompareHyoki(const uint8_t* yomi, const CTangoInfoEdit& o, const tagHYOKIMODE& mode) const;
  int IsSameTango(const tagTANGO* t, const tagHYOKIMODE& mode, int excludeDeleted, int* sameKind) const;

  // Edits; each keeps the data size current.
  int SetTangoKind(uint32_t kind, uint32_t autoKind);
  int ChgTangoKind(uint32_t kind);
  int SetLrnToAppend(uint32_t kind);
  int SetTimeInfo(uint32_t time);
  int SetDelHinsi(uint32_t no);
  int ChgHinsiNo(uint32_t no);
  int SetHinsiAnl(const uint8_t* anl);
  int SetVisible();
#if QIRO_ENGINE_INVISIBLE_MARKS
  int SetInvisible();
#endif
  int SetAutoLrn();
  int SetOkuriNarabi(uint8_t v);
  int SetOkuri(uint8_t okuri, uint8_t order);
  int SetKugiriInfo(const tagKGRINF* kgr);
  int DeleteKugiriInfo();
  int UpdateRensetsu(const uint8_t* anl, uint32_t no);
  int SetImiKugiriBack();
  int Merge(const CTangoInfoEdit& o, int catFlags, int m);
  int MergeImi(const uint8_t* imi, uint32_t n);
  int SetImi(const uint8_t* imi, uint32_t n);
  int SetBunya(const uint8_t* bunya, uint32_t n);

  // Comments.
  int GetCmntInfo(tagCMNTPAC* pac, uint32_t no, uint16_t& pos, int& end, int sys) const;
  int GetCmntInfo(CCmntInfo& out) const;
  int GetCmntInfo(tagCMNTGET* get, const uint8_t* anl, uint16_t& pos, const tagHYOKIMODE& mode, int& end) const;
  int SetCmntInfo(const tagCMNTPAC* pac, uint32_t no);
  int SetCmntInfo(const CCmntInfo& cmnt);
  int SetSysCmntInfo(const CCmntInfo& cmnt);
  int DeleteCmntInfo(const tagCMNTPAC* pac, uint32_t no);
  int DeleteUserCmnt();
  int IsCmntInfoExist(uint32_t no) const;
  int IsSysCmntInfoExist(uint32_t no) const;
  int IsSameCmntExist(const tagCMNTPAC* pac, uint32_t no) const;

  // Categories.
  int AppendCat(const tagCATGET* pkt, uint32_t flags);
  int AppendCat(const tagTANGO* key, const tagTANGO* partner, const uint8_t* keyCode, const uint8_t* partnerCode);
  int DeleteCat(const tagTANGO* key, const tagTANGO* partner, const uint8_t* keyCode, const uint8_t* partnerCode);
  int LrnCat(const tagGAKTGT* tgt, const tagGAKINF* inf, int ask, const CCatInfo* other);
  int MergeCat(const tagCATGET* pkt, uint32_t flags);
  int IsSameLrnCatExist(const uint8_t* yomi, const char16_t* hyoki, const uint8_t* anl, const uint8_t* six) const;

  // State.
  const CDicHinsi& Hinsi() const { return hinsi_; }
  uint8_t GetFlagA() const { return flagA_; }
  uint8_t GetFlagB() const { return flagB_; }
  uint16_t GetHyokiCode() const { return code_; }
  const std::u16string& GetStoredHyoki() const { return hyoki_; }
  // 0x10 is A_ATTR. Without that flag the result is 0, whatever attr_ holds.
  uint8_t GetAttr() const { return (flagA_ & 0x10) ? attr_ : 0; }
  // 0x04 is A_TIME, treated the same way.
  uint32_t GetTime() const { return (flagA_ & 0x04) ? time_ : 0; }
  const CCatInfo& Cat() const { return cat_; }
  // The entry keeps ownership of what this and the next three return. The pointer is null when the
  // part is absent, and Init, Copy into this entry or a new decode makes it invalid.
  const CCmntInfo* UserCmnt() const { return userCmnt_.get(); }
  const CCmntInfo* SysCmnt() const { return sysCmnt_.get(); }
  const CKugiriInfo* Kugiri() const { return kugiri_.get(); }
  const CCatExtInfo* CatExt() const { return catExt_.get(); }
  // Values 0 to 2 pick a field of order_; above 2 GetHyoki returns 0 when it has to choose the
  // variant itself. A caller steps it to walk through the okurigana variants, and Init sets it
  // back to 0.
  uint32_t okuriIndex = 0;  // which order field is current; not stored

 private:
  // Flag byte A and flag byte B: which optional parts the entry holds.
  static constexpr uint8_t A_KIND = 0x80, A_APPEND = 0x40, A_KIND4 = 0x20, A_ATTR = 0x10, A_OKURI = 0x08,
                           A_TIME = 0x04, A_BUNYA = 0x02, A_IMI = 0x01;
  // B_CAT covers two bits, so a test against it succeeds when either is set. The two bits are also
  // passed on to the category codec.
  static constexpr uint8_t B_CAT = 0xC0, B_SYSCMNT = 0x20, B_USERCMNT = 0x10, B_KUGIRI = 0x08, B_CATEXT = 0x04,
                           B_EXTRA1 = 0x02, B_EXTRA2 = 0x01;

  // Notation generated from a reading (mode 0 or 1), one unit per character.
  static std::u16string FromYomi(const uint8_t* yomi, uint32_t mode);
  // Needed after any change to a flag, the notation or an optional part, or GetDataSize returns an
  // outdated value. The count is narrowed to 16 bits.
  void Resize() { size_ = static_cast<uint16_t>(ComputeDataSize()); }
  void SyncCatFlags();
  int Decode(const uint8_t* data, uint16_t avail, uint16_t& len, bool old);
  // Notation before okurigana and unification: stored or generated from the reading.
  bool BaseHyoki(const uint8_t* yomi, std::u16string& out) const;
  // Returns false and leaves s alone when the mode does not apply to this kind.
  bool Unify(std::u16string& s, const tagHYOKIMODE& mode, uint32_t kind) const;

  uint16_t size_ = 0;
  // 0 or 1 means no stored text and gives the mode for generating it; otherwise it is the byte
  // length, twice the units in hyoki_.
  uint16_t code_ = 0;
  // Empty while code_ is below 2.
  std::u16string hyoki_;
  CDicHinsi hinsi_;
  uint8_t flagA_ = 0;
  uint8_t flagB_ = 0;
  // Bit 0x08 asks for unification; the top two bits are passed out by GetInfo.
  uint8_t attr_ = 0;
  // Positions to drop: bit 7 with bits 0 to 2 for variant 0; bits 5 and 6 enable the two positions
  // of variant 1.
  uint8_t okuri_ = 0;
  // Three two-bit choices from bit 7 down to bit 2, each a variant number plus one, or 0 for none.
  uint8_t order_ = 0;
  uint32_t time_ = 0;
  std::vector<uint8_t> imi_;
  // Byte 2 counts the three-byte groups that follow it.
  std::vector<uint8_t> bunya_;
  // A part held by pointer is encoded only if its flag is set and the pointer is not null, so both
  // have to be kept in step.
  std::unique_ptr<CCmntInfo> sysCmnt_;
  std::unique_ptr<CCmntInfo> userCmnt_;
  std::unique_ptr<CKugiriInfo> kugiri_;
  std::vector<uint8_t> extra1_;
  std::vector<uint8_t> extra2_;
  // Held by value, so the B_CAT bits alone tell whether it is encoded.
  CCatInfo cat_;
  std::unique_ptr<CCatExtInfo> catExt_;
};

QIRO_ENGINE_NAMESPACE_END
