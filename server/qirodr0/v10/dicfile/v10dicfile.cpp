// Version-10 dictionaries: reading and listing a block, opening a file with
// its tables, and the record of one reading.  The walks over a file's
// readings are in v10walk.cpp, a word's comments in v10comment.cpp.
#include <algorithm>
#include <cstring>

#include "byteorder.h"
#include "dicfile/v10dicfile.h"
#include "platform/v10platform.h"
#include "v9dic.h"
#include "win32.h"

namespace v10 {

// ---- blocks -----------------------------------------------------------------------

int CDicBlock::Search(const std::string& yomi, const std::array<uint8_t, 256>& code,
                      uint8_t delim, uint32_t* linkNo) const {
  *linkNo = 0;
  // A block that was never loaded, or whose load failed, answers "not found" without its empty
  // array being looked at.
  if (no < 0) return 0;
  return CDicBc::Search(bc.data(), highest, yomi, code, delim, linkNo);
}

bool CDicBlock::List(const std::array<uint8_t, 256>& code, uint8_t delim,
                     std::vector<std::pair<std::string, uint32_t>>* out) const {
  out->clear();
  if (no < 0 || highest >= kMaxTrieNode) return false;
  struct Frame {
    uint32_t node;
    std::string prefix;
  };
  // Depth-first in byte order, the key end first at every node.
  std::vector<Frame> stack{{1, {}}};
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    // Each node names one parent, so in a damaged trie a loop can only run back through node 1.
    // The prefix grows at every level, and this limit ends such a path.
    if (f.prefix.size() > kMaxYomi) continue;
    int32_t base = bc[2 * f.node];
    if (base < 0) continue;
    std::vector<Frame> kids;
    // Finds the node reached from f by byte c, or 0. With base 10 and code 5 the candidate is node
    // 15: word 31 must name f as its parent and word 30 must not be 0. Without the parent test,
    // slots belonging to other nodes would be taken as children.
    auto child = [&](uint32_t c) -> int64_t {
      if (code[c] == 0) return 0;
      int64_t t = int64_t(base) + code[c];
      if (t < 1 || t > highest || bc[2 * t + 1] != int32_t(f.node) || bc[2 * t] == 0) return 0;
      return t;
    };
    // Under the delimiter a negative base is not a node position but the link number with its sign
    // turned: -7 means link 7.
    if (int64_t t = child(delim); t && bc[2 * t] < 0) {
      out->emplace_back(f.prefix, uint32_t(-bc[2 * t]));
    }
    // Runs from 255 down to 1, so byte 0 is never part of a reading. As the stack hands back the
    // last one pushed, the lowest byte is visited first and the list comes out ascending.
    for (uint32_t c = 256; c-- > 1;) {
      if (c == delim) continue;
      if (int64_t t = child(c); t && bc[2 * t] > 0) kids.push_back({uint32_t(t), f.prefix + char(c)});
    }
    for (auto& k : kids) stack.push_back(std::move(k));  // highest byte pushed first
    if (out->size() > 65536 || stack.size() > 65536) return false;
  }
  return true;
}

bool CDicBlock::Contents(uint32_t k, CDicCont* cont) const {
  // Links are 8 bytes each and counted from 1, so 0 is no link. Link 3 starts at byte 16, with its
  // tail offset at bytes 20-21 and its size at 22-23.
  if (k == 0 || k > link.size() / 8) return false;
  const uint8_t* e = link.data() + (k - 1) * 8;
  uint32_t off = qiro::GetBE16(e + 4), size = qiro::GetBE16(e + 6);
  // Both values come from 16 bits, so their 32-bit sum cannot wrap before it is compared.
  if (off + size > tail.size()) {
    SetError(kErrArg);
    return false;
  }
  return cont->Load(tail.data() + off, size);
}

// ---- the dictionary file ----------------------------------------------------------

bool CDicFile::SetFileName(const char* name) {
  if (name == nullptr || *name == 0) return false;
  Close();
  // Without loaded_ cleared, DicOpen would go on with the old file's tables; without stamped_
  // cleared, CheckDic would compare the new file with the old one's stamp.
  loaded_ = stamped_ = false;
  name_ = name;
  return true;
}

bool CDicFile::CheckQiroDic(uint32_t* kind, uint32_t* user) {
  // A file object of its own does the probing, so this dictionary's open handle and loaded tables
  // are not disturbed. The member hides the free function of the same name, hence the v10:: below.
  CQiroFile f(mng_, kind_);
  return v10::CheckQiroDic(f, name_.c_str(), kind, user);
}

bool CDicFile::CheckDic() {
  if (name_.empty()) {
    SetError(kErrNoName);
    return false;
  }
  FileStatus now{};
  HANDLE h = INVALID_HANDLE_VALUE;
  if (!dFindFirstFile(name_.c_str(), &now, &h, mng_, kind_)) {
    SetError(kErrNoFile);
    return false;
  }
  dFindClose(h);
  if (stamped_ && now != stamp_) {
    // Changed behind our back: nothing loaded from the old file is used again.
    Close();
    loaded_ = recoverLoaded_ = false;
  }
  stamp_ = now;
  stamped_ = true;
  return true;
}

namespace {

// Reads table id of the list into buf; false with last error 6 when it is
// absent or out of its bounds, or the file error.
bool ReadTable(CQiroFile& f, const uint8_t* list, uint32_t listSize, uint32_t id,
               uint32_t minSize, uint32_t maxSize, std::vector<uint8_t>* buf) {
  // Entry id is 8 bytes at 8 * id, offset first and then size: table 10 needs a list of at least
  // 88 bytes.
  if (8 * id + 8 > listSize) {
    SetError(kErrNotDic);
    return false;
  }
  uint32_t off = qiro::GetBE32(list + 8 * id), size = qiro::GetBE32(list + 8 * id + 4);
  if (size < minSize || size > maxSize) {
    SetError(kErrNotDic);
    return false;
  }
  buf->assign(size, 0);
  // A table of size 0 counts as absent. Where minSize allows it, the caller gets an empty buffer
  // and no read is made.
  if (size != 0 && !f.ReadAt(off, buf->data(), size)) {
    SetError(f.Error());
    return false;
  }
  return true;
}

}  // namespace

// The part-of-speech order table is held to this size.
constexpr uint32_t kMaxOrderTable = 1u << 20;

// Does only what is still needed: nothing when open and loaded, just the open when the tables were
// kept over a close, else the full load. loaded_ is set last, so after a failed load the next call
// reads the tables again.
bool CDicFile::DicOpen() {
  if (name_.empty()) return false;
  if (IsOpen() && loaded_) return true;
  if (!IsOpen()) {
    // Has to come before the test of loaded_ below, because it clears that flag when the file has
    // changed.
    if (!CheckDic()) return false;
    uint32_t e = Open(name_.c_str(), mode_);
    if (e) {
      SetError(e == 5 ? kErrAccess : e == 32 ? kErrInUse : ConvertErrorCode(e));
      return false;
    }
    if (loaded_) return true;
  }
  uint8_t head[128];
  if (!ReadAt(0, head, 128)) {
    SetError(Error());
    return false;
  }
  CCmnHeader common;
  common.Read(head, sizeof head);
  if (!common.IsHbDic() || common.GetType() != 0) {
    SetError(kErrNotDic);
    return false;
  }
  if (common.GetVersion() != 6) {
    SetError(kErrVersion);
    return false;
  }
  user_ = common.IsUserDic();
  uint8_t entry0[8];
  if (!ReadAt(256, entry0, 8)) {
    SetError(Error());
    return false;
  }
  // The table list begins with an entry for itself, so the size in entry 0 is that of the whole
  // list: 12 to 16 entries, the most that list[128] can hold.
  uint32_t listSize = qiro::GetBE32(entry0 + 4);
  if (listSize < 12 * 8 || listSize > 16 * 8) {
    SetError(kErrNotDic);
    return false;
  }
  uint8_t list[128] = {};
  if (!ReadAt(256, list, listSize)) {
    SetError(Error());
    return false;
  }
  std::vector<uint8_t> hdr, code, rows;
  if (!ReadTable(*this, list, listSize, 1, 128, 128, &hdr) ||
      !ReadTable(*this, list, listSize, 3, 512, 512, &code))
    return false;
  CDicHeader header;
  header.Read(hdr.data(), uint32_t(hdr.size()));
  tables_.Read(list, listSize);
  delim_ = header.GetDelimiter();
  updateFlag_ = header.GetUpdateFlag();
  // A trie code stands for one byte: a code given to several bytes would
  // make every one of them reach the same nodes, and a block's listing would
  // go through a subtree once for each byte at every level.
  std::array<bool, 256> taken{};
  bool repeated = false;
  // The table has two bytes for each byte value and the second is the code, so byte 0x41 takes its
  // code from code[0x83]. Code 0 marks a byte no key contains and may occur many times.
  for (uint32_t b = 0; b < 256; ++b) {
    code_[b] = code[2 * b + 1];
    repeated = repeated || (code_[b] != 0 && taken[code_[b]]);
    taken[code_[b]] = true;
  }
  // The delimiter needs a code of its own, since the end of every key is found through it.
  const uint32_t count = header.GetBlockKosu();
  if (count == 0 || count > kMaxBlocks || code_[delim_] == 0 || repeated) {
    SetError(kErrNotDic);
    return false;
  }
  // The one-sound and part-of-speech order tables; a dictionary may lack
  // either, but one it has must hold what its header says.
  std::vector<uint8_t> ichion, hinOr;
  if (!ReadTable(*this, list, listSize, 2, 0, 512, &ichion) ||
      !ReadTable(*this, list, listSize, 9, 0, kMaxOrderTable, &hinOr))
    return false;
  // Both are reset first, so that a reload from a file without one of these tables does not keep
  // the earlier file's.
  ichion_ = CDicIchion();
  hinOr_ = CDicHinOrTbl();
  if ((!ichion.empty() && !ichion_.Read(ichion.data(), uint32_t(ichion.size()))) ||
      (!hinOr.empty() && !hinOr_.Read(hinOr.data(), uint32_t(hinOr.size()), header.GetHinOrWidth(),
                                      header.GetHinOrKosu()))) {
    SetError(kErrNotDic);
    return false;
  }
  // There is one row more than there are blocks, so even a single block needs two.
  if (!ReadTable(*this, list, listSize, 10, (count + 1) * kRowSize, kWorkBuf, &rows)) return false;
  if (user_) {
    // Learning tables: read whole (an absent one is empty); the record-out
    // ring only the first time.
    std::vector<uint8_t> kyoki, ring, kakari;
    if (!ReadTable(*this, list, listSize, 4, 0, kWorkBuf, &kyoki) ||
        (!recoverLoaded_ && !ReadTable(*this, list, listSize, 5, 0, kWorkBuf, &ring)) ||
        !ReadTable(*this, list, listSize, 7, 0, kWorkBuf, &kakari))
      return false;
    kyokiBuf_.Load(std::move(kyoki));
    if (!recoverLoaded_) recover_.Load(std::move(ring));
    recoverLoaded_ = true;
    kakari_.Load(kakari);
  }
  if (!blocks_.Read(rows.data(), uint32_t(rows.size()), count, header.GetBlockNoTop(),
                    tables_.GetOffset(11))) {
    SetError(kErrNotDic);
    return false;
  }
  // Drops the block and record of the earlier load. Otherwise ReadBlock would take a block of the
  // old file for the new one of the same number.
  block_ = CDicBlock();
  haveRecord_ = false;
  loaded_ = true;
  return true;
}

namespace {

// Tables read whole on request are held to this size.
constexpr uint32_t kMaxWholeTable = 1u << 20;

}  // namespace

bool CDicFile::GetExceptData(std::vector<uint8_t>* out) {
  const uint32_t id = tables_.GetSize(12) ? 12 : 8;
  const uint32_t size = tables_.GetSize(id);
  if (!loaded_ || size == 0) return false;
  // Checked before the buffer is sized, so a damaged table list cannot ask for a huge allocation.
  if (size > kMaxWholeTable) {
    SetError(kErrNotDic);
    return false;
  }
  out->assign(size, 0);
  if (!ReadAt(tables_.GetOffset(id), out->data(), size)) {
    SetError(Error());
    return false;
  }
  return true;
}

bool CDicFile::GetExceptBuf(std::vector<uint8_t>* out) {
  const uint32_t size = tables_.GetSize(6);
  if (!loaded_ || size == 0) return false;
  if (size > kWorkBuf) {
    SetError(kErrNotDic);
    return false;
  }
  out->assign(size, 0);
  if (!ReadAt(tables_.GetOffset(6), out->data(), size)) {
    SetError(Error());
    return false;
  }
  return true;
}

bool CDicFile::SetExceptBuf(const std::vector<uint8_t>& data) {
  const uint32_t size = tables_.GetSize(6);
  if (!loaded_ || size == 0) return false;
  if (data.size() != size) {
    SetError(kErrNotDic);
    return false;
  }
  // The data goes over the table in place, which is why its size may not change. Seek is qualified
  // because this class has a private Seek of its own for the walk.
  if (!CQiroFile::Seek(tables_.GetOffset(6)) || !Write(data.data(), size)) {
    SetError(Error());
    return false;
  }
  return true;
}

bool CDicFile::SetDicOpenMode(uint32_t mode) {
  // When the close fails the old mode stays, so mode_ still matches the open file.
  if (IsOpen() && mode != mode_ && !DicClose()) return false;
  mode_ = mode;
  return true;
}

int CDicFile::SearchKey(const std::string& yomi, int* result) {
  *result = 0;
  int32_t no = 0;
  uint32_t link = 0;
  if (!loaded_ || yomi.size() > kMaxYomi || !GetBlockNo(yomi, &no)) return -1;
  // A reading below the first block's key cannot be in the dictionary: not found, and no block is
  // read.
  if (no < 0) return 0;
  if (!ReadBlock(no)) return -1;
  *result = block_.Search(yomi, code_, delim_, &link) == 1 ? 1 : int(link);
  return *result == 1 ? 1 : 0;
}

uint32_t CDicFile::GetUpdateFlag() {
  if (loaded_) return updateFlag_;
  if (!DicOpen()) return 0;
  // DicClose leaves loaded_ and the tables as they are, so a later call is answered from memory
  // while they stay loaded.
  const uint32_t flag = updateFlag_;
  DicClose();
  return flag;
}

bool CDicFile::MakeLastYomi() {
  if (!v10::MakeLastYomi(&cur_)) return false;
  resume_ = true;
  return true;
}

bool CDicFile::DicClose() {
  // Given up before the close is tried, so the walk's record is gone even when closing fails. The
  // loaded tables stay.
  haveRecord_ = false;
  if (!Close()) {
    SetError(Error());
    return false;
  }
  return true;
}

bool CDicFile::ReadBlock(int32_t no) {
  if (no == block_.no) return true;
  // Stays -1 until the block is wholly read and listed; a load that fails halfway is then not
  // taken as the current block by the test above.
  block_.no = -1;
  list_.clear();
  if (no < 0 || uint32_t(no) >= blocks_.GetBlockKosu()) {
    SetError(kErrNotDic);
    return false;
  }
  const tagBLOCKTBL& r = blocks_.Row(uint32_t(no));
  // The trie is made of 4-byte nodes and the links of 8-byte records, so other sizes are refused.
  // The sum is made in 64 bits because 32 could wrap and pass the limit.
  if (r.bcSize < 12 || r.bcSize > kMaxBc || (r.bcSize & 3) || r.linkSize > kMaxLink ||
      (r.linkSize & 7) || r.tailSize > kMaxTail ||
      uint64_t(r.address) + r.bcSize + r.linkSize + r.tailSize > 0x7FFFFFFFu) {
    SetError(kErrNotDic);
    return false;
  }
  std::vector<uint8_t> raw(r.bcSize);
  block_.link.assign(r.linkSize, 0);
  block_.tail.assign(r.tailSize, 0);
  // Trie, links and tail lie one after the other: with address 1000, bcSize 400 and linkSize 80,
  // the links start at 1400 and the tail at 1480.
  if (!ReadAt(r.address, raw.data(), r.bcSize) ||
      (r.linkSize && !ReadAt(r.address + r.bcSize, block_.link.data(), r.linkSize)) ||
      (r.tailSize &&
       !ReadAt(r.address + r.bcSize + r.linkSize, block_.tail.data(), r.tailSize))) {
    SetError(Error());
    return false;
  }
  block_.bc.resize(r.bcSize / 2);
  for (uint32_t i = 0; i < r.bcSize / 2; ++i) block_.bc[i] = int16_t(qiro::GetBE16(&raw[2 * i]));
  // Word 0 holds the highest node number, read unsigned. Node n takes words 2n and 2n + 1, so a
  // highest node of 99 needs 400 bytes.
  block_.highest = uint16_t(block_.bc[0]);
  // The array must hold every node up to the highest it names.
  if (block_.highest < 1 || 4 * (block_.highest + 1) > r.bcSize) {
    SetError(kErrNotDic);
    return false;
  }
  // List refuses a block without a number, so the number is set first and taken back if the
  // listing fails.
  block_.no = no;
  if (!block_.List(code_, delim_, &list_)) {
    block_.no = -1;
    SetError(kErrNotDic);
    return false;
  }
  return true;
}

// The return value tells failure only; a reading that is merely absent gives true with *found
// false and leaves *cont alone.
bool CDicFile::GetContent(const std::string& yomi, CDicCont* cont, bool* found) {
  *found = false;
  int32_t no = 0;
  uint32_t link = 0;
  if (!loaded_) {
    SetError(kErrArg);
    return false;
  }
  // A first byte below 33 is answered as absent here, since GetBlockNo would make an error of it.
  if (yomi.empty() || yomi.size() > kMaxYomi || uint8_t(yomi[0]) < 33) return true;
  if (!GetBlockNo(yomi, &no)) return false;
  if (no < 0) return true;
  if (!ReadBlock(no)) return false;
  // Result 2, where only longer readings exist, counts as absent too.
  if (block_.Search(yomi, code_, delim_, &link) != 1) return true;
  if (!block_.Contents(link, cont)) return false;
  *found = true;
  return true;
}

}  // namespace v10
