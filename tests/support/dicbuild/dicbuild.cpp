/*
 * Builds a dictionary file image in memory, with a fixed front part for headers and index tables
 * and the blocks back to back behind it. Build sorts and groups the records, lets the engine's
 * block class encode each group, and fills in the front part last, because the headers need the
 * largest block sizes and the final addresses. The two-sound table is the exception: Build only
 * collects it in the caller's CDicNion. BuildDictionary then writes the image to disk and
 * afterwards adds that table through the file manager, while BuildDictionaryImage returns the
 * bytes alone.
 */
#include "dicbuild.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "storage/cmnheader.h"
#include "dicfile/dicblock.h"
#include "storage/dicbytes.h"
#include "storage/diccode.h"
#include "dicfile/dicfile.h"
#include "storage/dicheader.h"
#include "port/dicresource.h"
#include "storage/dictables.h"
#include "storage/qirofile.h"
#include "records/reccontents.h"
#include "tempdir.h"

using namespace qiro;

namespace qiro_test {
namespace {

// These areas adjoin: 2304 + 1024 = 3328 and 3328 + 1024 = 4352, so neither of the first two may
// grow past 1024 bytes.
constexpr uint32_t kNionAt = 2304, kHinOrAt = 3328, kBlockInfoAt = 4352;

// Multiples stay as they are: 1024 gives 1024, 1025 gives 2048.
uint32_t RoundUp1024(uint32_t v) { return (v + 1023) / 1024 * 1024; }

// Contents of a record: one entry per written form, part of speech number 1
// unless the record names another coding, of the record's kind.
bool MakeContents(const DicRecordDef& r, CDicContEdit& cont) {
  std::vector<uint8_t> bytes;
  bytes.push_back(0x00);
  const uint32_t n = uint32_t(r.words.size());
  // From 128 on the count takes two bytes, low seven bits first with the top bit set: 300 becomes
  // 0xAC 0x02.
  if (n < 128) {
    bytes.push_back(uint8_t(n));
  } else {
    bytes.push_back(uint8_t((n & 0x7F) | 0x80));
    bytes.push_back(uint8_t(n >> 7));
  }
  for (const std::u16string& w : r.words) {
    // The length is in bytes and has to fit one byte, so a written form may have at most 127
    // units.
    bytes.push_back(uint8_t(2 * w.size()));
    for (char16_t c : w) {
      bytes.push_back(uint8_t(c >> 8));
      bytes.push_back(uint8_t(c));
    }
    // Part of speech, flag byte A (the kind bit), flag byte B.
    static const std::vector<uint8_t> kNoun = {0x00, 0x01};
    const std::vector<uint8_t>& hinsi = r.hinsi.empty() ? kNoun : r.hinsi;
    bytes.insert(bytes.end(), hinsi.begin(), hinsi.end());
    const uint8_t flags[] = {uint8_t(r.kind == 1 ? 0x00 : 0x80), 0x00};
    bytes.insert(bytes.end(), flags, flags + 2);
  }
  uint16_t used = 0;
  // Contents count as accepted only if the parser consumed exactly the bytes built here.
  return cont.SetContData(bytes.data(), used, uint32_t(bytes.size())) && used == bytes.size();
}

void LoadCodes(CDicCode& code) {
  CDicResource res;
  const auto* p = reinterpret_cast<const uint8_t*>(res.GetCodeData());
  uint16_t t[256];
  for (int i = 0; i < 256; ++i) t[i] = GetBE16(p + 2 * i);
  code.SetDicCode(t);
}

void PutText(uint8_t* area, uint32_t size, const std::u16string& s) {
  std::memset(area, 0, size);
  // The bound keeps whole units only: an area of 128 bytes takes 64 units and drops the rest.
  for (uint32_t i = 0; i < s.size() && 2 * i + 1 < size; ++i) PutBE16(area + 2 * i, s[i]);
  CDicFile::MemoryLeft(area, size);
}

std::vector<uint8_t> Build(std::vector<DicRecordDef> records, const DicBuildOptions& opt, DicLayout* layout,
                           CDicNion& nion) {
  // std::string compares bytes as unsigned, so readings with high bytes sort after ASCII ones. The
  // groups below hold indexes into this sorted order.
  std::sort(records.begin(), records.end(),
            [](const DicRecordDef& a, const DicRecordDef& b) { return a.reading < b.reading; });
  CDicCode code;
  LoadCodes(code);
  CDicHinOrTbl hinOr(kHinOrWidth, 0);
  hinOr.AllocData(kHinOrStep * kHinOrWidth);
  CDicIchion ichion;
  nion.Init();
  nion.SetNionInfo(0, 0);

  // Split into blocks; a block starts only where the 16-byte index prefix changes.
  std::vector<std::vector<size_t>> groups;
  // perBlock can be exceeded, since records sharing a prefix must stay together. With perBlock 2
  // and prefixes A, B, B, C the third record would start a block but matches its predecessor,
  // giving {A, B, B} and {C}.
  for (size_t i = 0; i < records.size(); ++i) {
    bool start = groups.empty() || groups.back().size() >= opt.perBlock;
    if (start && !groups.empty() &&
        records[i].reading.substr(0, 16) == records[groups.back().back()].reading.substr(0, 16))
      start = false;
    if (start) groups.emplace_back();
    groups.back().push_back(i);
  }
  // Without records there is still one block, an empty one, which gets the key "!" below.
  if (groups.empty()) groups.emplace_back();
  const uint32_t count = uint32_t(groups.size());
  // One entry more than there are blocks, for the closing entry.
  const uint32_t indexSize = RoundUp1024((count + 1) * kBlockEntrySize);
  const uint32_t area = kBlockInfoAt + indexSize;

  std::vector<uint8_t> image(area, 0);
  std::vector<uint8_t> index(indexSize, 0);
  // Runs in step with the end of image, so it is the file address of the next block.
  uint32_t at = area;
  uint32_t maxBc = 0, maxLink = 0, maxTail = 0;
  DicLayout lay;
  for (uint32_t b = 0; b < count; ++b) {
    CDicBlock blk;
    blk.InitBlock(b);
    DicLayout::Block info{};
    for (size_t i : groups[b]) {
      const DicRecordDef& r = records[i];
      CDicRecord rec;
      rec.Init();
      rec.SetKey(reinterpret_cast<const uint8_t*>(r.reading.c_str()));
      CDicContEdit cont;
      MakeContents(r, cont);
      rec.SetCont(cont);
      uint8_t sowa[5];
      cont.GetHinSowa(sowa);
      uint32_t no = 0;
      hinOr.AddHinOr(&no, sowa);
      // The number AddHinOr gives out must be in the record before the block takes it; the
      // one-sound and two-sound indexes reuse the same number.
      rec.m_wHinOrNo = uint16_t(no);
      rec.m_byFlag = 1;
      int full = 0;
      // The empty vector is the failure signal that BuildDictionary tests for; layout is left
      // untouched.
      if (!blk.AppendRecord(rec, code, full)) return {};
      info.readings.push_back(r.reading);
      const auto* y = reinterpret_cast<const uint8_t*>(r.reading.c_str());
      // The comma keeps both calls under the one condition.
      if (opt.ichion && r.reading.size() == 1) ichion.ChangeIchion(y[0], uint16_t(no)), ichion.ChangeAppInfo(y[0], rec.m_byAppInfo);
      if (opt.nion && r.reading.size() == 2) nion.Append(y, code, uint16_t(no), rec.m_byAppInfo, 1);
    }
    const uint32_t bc = blk.Bc().GetBcSize();
    const uint32_t link = blk.Link().GetLinkSize();
    const uint32_t tail = blk.Link().GetTailSize();
    // Trie nodes big-endian, then the link table and the tail as they are held.
    std::vector<uint8_t> bytes(bc + link + tail, 0);
    // A node takes four bytes: node 3 has its base at byte 12 and its check at byte 14.
    for (uint32_t k = 0; 4 * k < bc; ++k) {
      PutBE16(&bytes[4 * k], uint16_t(blk.Bc().Base(k)));
      PutBE16(&bytes[4 * k + 2], uint16_t(blk.Bc().Check(k)));
    }
    // The size tests also avoid indexing one past the end of bytes when nothing follows.
    if (link) std::memcpy(&bytes[bc], blk.Link().GetData(), link);
    if (tail) std::memcpy(&bytes[bc + link], blk.Tail().GetData(), tail);
    image.insert(image.end(), bytes.begin(), bytes.end());

    std::string key = (b == 0 && !opt.firstKey.empty()) ? opt.firstKey
                      : groups[b].empty()                ? std::string("!")
                                                         : records[groups[b][0]].reading.substr(0, 16);
    uint8_t* e = &index[b * kBlockEntrySize];
    // Keys shorter than 16 bytes stay zero-padded because index starts out zeroed.
    std::memcpy(e, key.data(), std::min<size_t>(key.size(), 16));
    PutBE32(e + 16, at);
    PutBE16(e + 20, bc);
    PutBE16(e + 22, link);
    PutBE16(e + 24, tail);
    PutBE16(e + 26, 0);
    PutBE16(e + 28, b + 1);
    info.firstKey = key;
    info.address = at;
    info.bcSize = bc;
    info.linkSize = link;
    info.tailSize = tail;
    lay.blocks.push_back(info);
    at += bc + link + tail;
    maxBc = std::max(maxBc, bc);
    maxLink = std::max(maxLink, link);
    maxTail = std::max(maxTail, tail);
  }
  uint8_t* closing = &index[count * kBlockEntrySize];
  // The closing entry has no key; its address is the end of the last block.
  PutBE32(closing + 16, at);
  PutBE16(closing + 28, 0xFFFF);
  std::memcpy(&image[kBlockInfoAt], index.data(), indexSize);

  // Common header and text areas.
  CCmnHeader cmn;
  CDicResource res;
  uint8_t head[kCmnHeaderSize];
  std::memcpy(head, res.GetCmnHeader(), kCmnHeaderSize);
  head[19] = opt.version2;
  head[20] = 1;
  cmn.SetData(head);
  uint8_t title[64] = {};
  std::memcpy(title, opt.title.data(), std::min<size_t>(opt.title.size(), sizeof title));
  cmn.SetComment(title);
  // A constant date keeps the image independent of the day it is built.
  cmn.SetDate(2026, 12, 12);
  cmn.GetData(&image[0]);
  PutText(&image[kRightsOffset], kRightsSize, opt.rights);
  PutText(&image[kGuideOffset], kGuideSize, opt.guidance);

  // Dictionary header with its directory.
  CDicHeader h;
  h.Init();
  h.SetROValue(HDR_DICFLAG, opt.dicFlag);
  h.SetROValue(HDR_KINDFLAGS, opt.kindFlags);
  h.SetROValue(HDR_NEWFILEVALUE, 15);
  h.SetDicTableCtr(16);
  h.m_wHinOrKosu = uint16_t(hinOr.GetKosu());
  h.m_wBlockKosu = uint16_t(count);
  h.m_wBlockNoTop = 0;
  h.m_wBcSizeMax = uint16_t(maxBc);
  h.m_wBtLinkSizeMax = uint16_t(maxLink);
  h.m_wTailSizeMax = uint16_t(maxTail);
  // Only the size and count go in here; the table itself is written by BuildDictionary once the
  // file exists.
  h.m_wNionBcSize = uint16_t(nion.GetKosu() ? nion.GetBcSize() : 0);
  h.m_wNionKosu = nion.GetKosu();
  // Rows are directory number, offset, size. Entry 15 marks where the blocks start and carries
  // size 0.
  const uint32_t dir[][3] = {{0, kDicHeaderOffset, kDicHeaderSize}, {1, 1024, kIchionSize},
                             {2, 1792, kCodeTableSize},             {12, kNionAt, 1024},
                             {13, kHinOrAt, 1024},                  {14, kBlockInfoAt, indexSize},
                             {15, area, 0}};
  for (const auto& d : dir) h.m_table[d[0]] = {d[1], d[2]};
  // Both calls encode h as it stands, so every field has to be set by now. The second part follows
  // directly after the first kHeaderROBytes bytes.
  h.GetROData(&image[kDicHeaderOffset]);
  h.GetData(&image[kDicHeaderOffset + kHeaderROBytes]);

  ichion.GetData(&image[1024]);
  const auto* codes = reinterpret_cast<const uint8_t*>(res.GetCodeData());
  std::memcpy(&image[1792], codes, kCodeTableSize);
  // Only the entries in use are copied; the rest of the area stays zero.
  std::memcpy(&image[kHinOrAt], hinOr.GetData(), hinOr.GetKosu() * kHinOrWidth);
  image.resize(at);

  if (layout) {
    lay.length = at;
    lay.blockArea = area;
    for (const auto& d : dir) {
      lay.tableOffset[d[0]] = d[1];
      lay.tableSize[d[0]] = d[2];
    }
    *layout = lay;
  }
  return image;
}

}  // namespace

std::vector<uint8_t> BuildDictionaryImage(std::vector<DicRecordDef> records, const DicBuildOptions& opt,
                                          DicLayout* layout) {
  CDicNion nion;
  return Build(std::move(records), opt, layout, nion);
}

bool BuildDictionary(NSIO_MNG* mng, const std::string& path, std::vector<DicRecordDef> records,
                     const DicBuildOptions& opt, DicLayout* layout) {
  CDicNion nion;
  std::vector<uint8_t> image = Build(std::move(records), opt, layout, nion);
  if (image.empty() || !WriteFile(path, std::string(image.begin(), image.end()))) return false;
  if (nion.GetKosu() == 0) return true;
  CQiroFile f(mng, 0);
  if (!f.Open(reinterpret_cast<const unsigned char*>(path.c_str()), kAccessReadWrite)) return false;
  // A table over 1024 bytes would run into the area at kHinOrAt, so it is refused before writing.
  // The result is kept in ok so that the file is closed either way.
  bool ok = nion.GetTableSize() <= 1024 && nion.Write(f, kNionAt, 1024);
  f.Close();
  return ok;
}

}  // namespace qiro_test
