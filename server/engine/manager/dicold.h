// The previous generation's dictionary, behind the manager's handle 0x08000000:
// the engine's CDicOld, built into qirovaae and qirovadr (dicfile/dicfile.h
// keeps the version-10 reader's class of the same name out of sight).
//
// This engine reads no dictionary of the previous generation itself. The
// class below is the do-nothing object: opening and closing succeed, and
// every walk reports its end at once, so that no caller loops or reads an
// unset status. A module that can reach a reader of that generation derives
// from it and hands the manager a maker (CDicManager::SetOldDicMaker).
//
// Every operation returns 1 on success and 0 with the last error set.
#pragma once
#include <cstdint>

#include "dicfile/dicfile.h"
#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kOldHeaderSize = 256;     // the previous generation's dictionary header
constexpr uint32_t kOldCancelSize = 3072;    // its cancel buffer: three areas of 1024 bytes
constexpr uint32_t kOldRecordSize = 12288;   // the largest record its walk hands out

class CDicOld {
 public:
  CDicOld(NSIO_MNG* mng, NSIO_FLAG flag) : m_pMng(mng), m_nsioFlag(flag) {}
  virtual ~CDicOld() = default;
  CDicOld(const CDicOld&) = delete;
  CDicOld& operator=(const CDicOld&) = delete;

  // Folder of the system dictionaries and the two user names.
  virtual int Init(const char* folder, const char16_t* user, const char16_t* user2) {
    (void)folder, (void)user, (void)user2;
    return 1;
  }
  // name: the dictionary file; blocks (may be null) receives its block count.
  virtual int Open(const char* name, uint32_t version, uint32_t mode, uint32_t* blocks) {
    (void)name, (void)version, (void)mode;
    if (blocks) *blocks = 0;
    return 1;
  }
  virtual int Close() { return 1; }
  // One step of the word walk (Search2 gathers every hit of a reading first).
  virtual int Search(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, uint32_t* count,
                     uint32_t* progress, int& status) {
    return End(pac, t, kgr, flags, count, progress, status);
  }
  virtual int Search2(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, uint32_t* count,
                      uint32_t* progress, int& status) {
    return End(pac, t, kgr, flags, count, progress, status);
  }
  // One co-occurrence pair per step.
  virtual int SearchUserKyoki(tagSRCHPAC* pac, tagTANGO* a, tagTANGO* b, uint8_t* catA, uint8_t* catB,
                              uint32_t* progress, int& status) {
    (void)pac, (void)a, (void)b, (void)catA, (void)catB;
    if (progress) *progress = 100;
    status = kListEnd;
    return 1;
  }
  // One word with its category data per step.
  virtual int SearchCatGet(tagSRCHPAC* pac, tagTANGO* t, tagCATGET* cat, uint32_t* progress, int& wide,
                           int& status) {
    (void)pac, (void)t, (void)cat, (void)wide;
    if (progress) *progress = 100;
    status = kListEnd;
    return 1;
  }
  virtual int GetCmnt(const tagTANGO* t, uint32_t index, tagCMNTPAC* out, int& status) {
    (void)t, (void)index, (void)out;
    status = kListEnd;
    return 1;
  }
  // The dictionary's header (kOldHeaderSize bytes) and cancel buffer
  // (kOldCancelSize bytes); size receives how many bytes were written.
  virtual int GetDicHeader(uint8_t* buf, uint32_t& size) {
    (void)buf;
    size = 0;
    return 1;
  }
  virtual int GetBuffer(uint8_t* buf, uint32_t& size) {
    (void)buf;
    size = 0;
    return 1;
  }
  // One record per step of a walk over the readings of range (mode 0 starts,
  // 3 goes on): reading receives where the walk stands, buf (kOldRecordSize
  // bytes) the record's contents in the previous layout and len their size.
  virtual int SearchRecord(tagSEARCH* range, uint32_t mode, uint8_t* reading, uint8_t* buf, uint32_t& len,
                           uint32_t& progress, uint8_t& info, int& status) {
    (void)range, (void)mode, (void)reading, (void)buf, (void)info;
    len = 0;
    progress = 100;
    status = kListEnd;
    return 1;
  }
  // The first key of a block and its terminator (17 bytes).
  virtual int GetBlockIndex(uint32_t block, uint8_t* buf) {
    (void)block, (void)buf;
    return 1;
  }

 protected:
  static int End(tagSRCHPAC*, tagTANGO*, tagKGRINF*, uint32_t&, uint32_t* count, uint32_t* progress, int& status) {
    if (count) *count = 0;
    if (progress) *progress = 100;
    status = kListEnd;
    return 1;
  }

  NSIO_MNG* m_pMng;
  NSIO_FLAG m_nsioFlag;
};

// Makes the previous generation's object for a manager.
using OldDicMaker = CDicOld* (*)(NSIO_MNG* mng, NSIO_FLAG flag);

QIRO_ENGINE_NAMESPACE_END
