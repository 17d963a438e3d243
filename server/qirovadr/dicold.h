// The bridge to the previous generation's reader module "qirodr2": this
// build's previous-generation object behind the manager's handle 0x08000000.
// The dispatcher hands the manager its maker:
//   manager.SetOldDicMaker(&qiro::MakeOldDicBridge);
//
// The module is loaded from its fixed path on the first Init and stays
// loaded; its entries CallDicCmnOld and CallDicUtlOld take (command, packet,
// file I/O manager, path kind) and answer 1, or 0 with their error in the
// packet (offset 0 of the common packet, 4 of the utility packet), which
// becomes the last error unchanged. Load or bind failure: last error 18.
//
// Every answer of the module is checked before use: a length beyond the
// buffer it was written into (a header over 256 bytes, a cancel buffer over
// 3072, a record over 12,288, category data over the caller's capacity or
// 4096) or a reading not ended within 33 bytes fails the request with last
// error 0.
#pragma once
#include <cstdint>
#include <memory>

#include "manager/dicold.h"
#include "records/listtango.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CDicOldBridge final : public CDicOld {
 public:
  using Entry = int (*)(uint32_t cmd, void* packet, NSIO_MNG* mng, NSIO_FLAG flag);
  static const char cszDrLibName[];
  static const char cszDrFuncCmnName[];
  static const char cszDrFuncUtlName[];
  static constexpr uint32_t kReadingSize = 33;  // reading buffers the module writes into

  CDicOldBridge(NSIO_MNG* mng, NSIO_FLAG flag) : CDicOld(mng, flag) {}
  ~CDicOldBridge() override;

  // Loads and binds the module once, then sends it common command 0 (every call).
  int Init(const char* folder, const char16_t* user, const char16_t* user2) override;
  // The module's handle is kept; blocks: its block count.
  int Open(const char* name, uint32_t version, uint32_t mode, uint32_t* blocks) override;
  int Close() override;
  // One step of the module's walk: flags gain 0x20000 (segmentation) and
  // 0x10000 (user comment) from the hit; count and progress when given.
  int Search(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, uint32_t* count, uint32_t* progress,
             int& status) override;
  // Every hit of the reading collected on a new walk (pac->mode not 2), the
  // reading copied into the range's third key; then one hit per call (kind-2
  // words first when flags has 0x20); status 2 past the last one or before
  // any walk.
  int Search2(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, uint32_t* count, uint32_t* progress,
              int& status) override;
  int SearchUserKyoki(tagSRCHPAC* pac, tagTANGO* a, tagTANGO* b, uint8_t* catA, uint8_t* catB, uint32_t* progress,
                      int& status) override;
  // The entry's category data, converted from the previous layout into cat
  // (both areas empty when it cannot be); wide: entries the conversion dropped.
  int SearchCatGet(tagSRCHPAC* pac, tagTANGO* t, tagCATGET* cat, uint32_t* progress, int& wide,
                   int& status) override;
  int GetCmnt(const tagTANGO* t, uint32_t index, tagCMNTPAC* out, int& status) override;
  int GetDicHeader(uint8_t* buf, uint32_t& size) override;
  int GetBuffer(uint8_t* buf, uint32_t& size) override;
  int SearchRecord(tagSEARCH* range, uint32_t mode, uint8_t* reading, uint8_t* buf, uint32_t& len,
                   uint32_t& progress, uint8_t& info, int& status) override;
  int GetBlockIndex(uint32_t block, uint8_t* buf) override;

  bool IsLoaded() const { return m_hModule != nullptr; }

 private:
  // Sends a utility command with the kept handle.
  int Call(uint32_t cmd, void* packet);

  void* m_hModule = nullptr;
  Entry m_pCmn = nullptr;
  Entry m_pUtl = nullptr;
  uint32_t m_dwHandle = 0xFFFFFFFFu;
  std::unique_ptr<CListTango> m_pList;
  uint32_t m_dwListPos = 0;
};

// The manager's maker of this build's previous-generation object.
CDicOld* MakeOldDicBridge(NSIO_MNG* mng, NSIO_FLAG flag);

QIRO_ENGINE_NAMESPACE_END
