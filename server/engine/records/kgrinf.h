// Segmentation info attached to a word entry: the reading of the segment it
// was learnt for, two position bytes and the segment's part of speech.
#pragma once
#include <cstdint>
#include <vector>

#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CKugiriInfo {
 public:
  static constexpr uint32_t kMaxYomi = 32;

  CKugiriInfo() { Init(); }
  int Init();
  int Copy(const CKugiriInfo& other);

  int SetKugiriInfo(const tagKGRINF* info);
  int GetKugiriInfo(tagKGRINF* info) const;

  // Record form inside word data; `avail` bounds the bytes that may be read.
  int SetKugiriData(const uint8_t* data, uint16_t& len, uint32_t avail);
  int GetKugiriData(uint8_t* out, uint16_t& len) const;
  uint32_t GetSize() const;

  // The shorter form of the learning store: n, reading, two positions, packed part of speech.
  static int GetAutoKugiriInfo(const uint8_t* data, tagKGRINF* info, uint32_t avail);
  static uint32_t SetAutoKugiriInfo(uint8_t* out, const tagKGRINF* info);

  uint16_t GetTotalLen() const { return total_; }
  uint8_t GetKind() const { return kind_; }

 private:
  uint16_t total_ = 0;
  uint8_t yomiLen_ = 0;
  uint8_t yomi_[kMaxYomi + 1] = {};
  uint8_t kind_ = 0x40;
  uint8_t pos1_ = 0;
  uint8_t pos2_ = 0;
  uint8_t anl_[19] = {};
  std::vector<uint8_t> tail_;
  // The packed part of speech as read; written back unchanged while the
  // analysis form is the one it was expanded from.
  uint8_t packed_[2] = {};
  bool packedValid_ = false;
};

QIRO_ENGINE_NAMESPACE_END
