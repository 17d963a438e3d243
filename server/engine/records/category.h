// Category data of a word: the system area (a 16-bit field mask and typed
// fields) and the user area (co-occurrence and learnt-category tables, newest
// first). Stored in word data behind flag B bits 0x80 and 0x40.
#pragma once
#include <cstdint>
#include <vector>

#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CCatInfo {
 public:
  static constexpr uint32_t kLearnMax = 2048;   // learning and system merges
  static constexpr uint32_t kPacketMax = 4092;  // packet merges (skipped silently)
  static constexpr uint32_t kBufMax = 4096;
  static constexpr uint32_t kTableMax = 254;    // entries per table after a merge
  static constexpr uint8_t kKyoki = 0x80;       // co-occurrence table flag
  static constexpr uint8_t kLrn = 0x40;         // learnt-category table flag

  int Init(uint32_t size);
  int Expand(uint32_t size);
  int Copy(const CCatInfo& o, int keepSys);

  int SetInfo(const tagCATGET* cat, uint32_t kind);
  int GetInfo(tagCATGET* cat) const;

  // Word-data form: each present area length-prefixed, system area first.
  int SetData(const uint8_t* data, uint32_t& pos, uint8_t flags, uint32_t avail);
  int GetData(uint8_t* out, uint32_t& pos, uint8_t flags) const;
  uint32_t GetSize() const;
  uint8_t GetFlags() const { return (sys_.empty() ? 0 : 0x80) | (user_.empty() ? 0 : 0x40); }

  int Merge(const tagCATGET* pkt, uint32_t kind, int update);
  int Merge(const CCatInfo& o, uint32_t kind, int front);
  int Merge(const tagGAKTGT* tgt, const tagGAKINF* inf, uint8_t kindByte, const CCatInfo* other);
  int MergeSys(const CCatInfo& o, int swap, uint8_t unused);
  int CutSys();
  int DeleteSysKyoki();
  int Delete(const tagTANGO* key, const tagTANGO* partner, const uint8_t* keyCode,
             const uint8_t* partnerCode);
  int CutDir(uint32_t direction);
  int IsSameLrnCatExist(const uint8_t* yomi, const char16_t* hyoki, const uint8_t* anl,
                        const uint8_t* six) const;

  int SetOldData(const uint8_t* data, uint32_t& pos, uint8_t flags, uint32_t avail);
  int SetOldData(const uint8_t* data, uint32_t size, int& dropped);

  // Byte size of a table from its count byte; 0 when it runs past `avail`.
  static uint32_t GetCatSize(const uint8_t* table, uint32_t avail);
  static int GetAddCatPos(const tagCATGET* cat, uint32_t kind, uint32_t& size, uint32_t& offset);
  int GetCatTblPos(uint32_t kind, uint32_t& pos) const;
  static int CompareCatHinsi(const uint8_t* a, const uint8_t* b);
  static int CnvUtCatToCatGet(tagCATGET* cat, const tagTANGO* key, const tagTANGO* partner,
                              const uint8_t* keyCode, const uint8_t* partnerCode);
  static int CnvCatGetToUtCat(const tagCATGET* cat, uint32_t& index, const tagTANGO* key,
                              tagTANGO* partner, uint8_t* keyCode, uint8_t* partnerCode, int oldForm);
  static void GetKeyTango(const tagTANGO*& a, const tagTANGO*& b, uint8_t* codeA, uint8_t* codeB);

  uint32_t GetCapacity() const { return size_; }
  uint32_t GetSysLen() const { return static_cast<uint32_t>(sys_.size()); }
  uint32_t GetUserLen() const { return static_cast<uint32_t>(user_.size()); }
  uint32_t GetLength() const { return GetSysLen() + GetUserLen(); }
  const std::vector<uint8_t>& Sys() const { return sys_; }
  const std::vector<uint8_t>& User() const { return user_; }

 private:
  // Removes learnt entries from the end until `need` bytes are freed.
  bool DeleteOldCat(uint32_t need);
  // Reads the length-prefixed areas `flags` announces. Given `convert`, the
  // areas are of the older record version: they may be empty, and the user
  // area is converted.
  using UserConvert = bool (*)(const uint8_t* u, uint32_t n, std::vector<uint8_t>& out);
  int ReadAreas(const uint8_t* data, uint32_t& pos, uint8_t flags, uint32_t avail, UserConvert convert);

  uint32_t size_ = 0;  // capacity of the category buffer
  std::vector<uint8_t> sys_;
  std::vector<uint8_t> user_;
};

QIRO_ENGINE_NAMESPACE_END
