// Placement of blocks in the file: room before the first block, growth into
// a neighbour's gap, absorbing a neighbour, moving a block to the end, inserting
// and removing entries, and rebuilding the table from a list of keys. The
// lookup and the table's reading and writing are in blockinfo.cpp.
#include <algorithm>
#include <cstring>
#include <new>

#include "port/dicerr.h"
#include "storage/blockinfo.h"

// Decides where a block of a new size goes and records that by changing table entries alone; no
// block data is copied here. Entries are numbered in key order while nNextNo chains them in file
// order, so a block can change place and keep its number. The arithmetic rests on a gap being the
// free bytes between a block's end and the next block's start. ManageMemory picks among the
// placement helpers, which work from the old sizes plus a growth, so the new sizes are stored
// after them. Changed entries are marked for the next write.
QIRO_ENGINE_NAMESPACE_BEGIN

uint32_t CBlockInfo::FrontRoom() const {
  // The start can lie behind the top block once the tables in front have grown, so the difference
  // is taken only when it is positive; unsigned subtraction would wrap to a huge room.
  uint32_t top = m_pTbl[m_dwTopBlock].dwAddress;
  return top > m_dwStart ? top - m_dwStart : 0;
}

void CBlockInfo::StoreSizes(uint32_t no, uint32_t bc, uint32_t link, uint32_t tail) {
  // The copy taken before the change lets Changed keep the largest sizes up to date. The values
  // are cut to 16 bits here, so callers check the ranges first.
  const tagBLOCKTBL before = m_pTbl[no];
  m_pTbl[no].wBcSize = uint16_t(bc);
  m_pTbl[no].wBtLinkSize = uint16_t(link);
  m_pTbl[no].wTailSize = uint16_t(tail);
  Changed(no, before);
}

// Tests whether the block can grow between its neighbours without moving either of them. Free room
// is its own gap plus the predecessor's, or plus the front room for the top block. With gaps of
// 100 and 50 a growth of 150 still fits, leaving nothing spare.
int CBlockInfo::IsMixup(uint32_t no, int pre, int64_t growth) const {
  int64_t room = m_pTbl[no].wGabSize;
  room += pre >= 0 ? m_pTbl[pre].wGabSize : (no == m_dwTopBlock ? FrontRoom() : 0);
  return room >= growth;
}

// Requires that IsMixup said yes, or spare goes negative. What is left is split before and after
// the block: gaps of 100 and 61 with a growth of 40 leave 121, so 60 go to the predecessor and 61
// behind the block. The next block's address does not change.
void CBlockInfo::Mixup(uint32_t no, int pre, int64_t growth) {
  tagBLOCKTBL& e = m_pTbl[no];
  if (pre >= 0) {
    tagBLOCKTBL& p = m_pTbl[pre];
    int64_t spare = int64_t(e.wGabSize) + p.wGabSize - growth;
    p.wGabSize = ClampGap(spare / 2);
    e.dwAddress = p.dwAddress + GetBlockSize(uint32_t(pre)) + uint32_t(spare / 2);
    e.wGabSize = ClampGap(spare - spare / 2);
  } else {
    int64_t spare = int64_t(e.wGabSize) + FrontRoom() - growth;
    e.dwAddress = m_dwStart + uint32_t(spare / 2);
    e.wGabSize = ClampGap(spare - spare / 2);
  }
  Touch(no);
  if (pre >= 0) Touch(uint32_t(pre));
}

// Best fit: the smallest gap above need wins, and on a tie the first in file order. The step count
// ends the walk even if the links form a loop, and the closing entry ends it because its number
// equals m_dwKosu. A host counts only if its data ends at or behind minAddress; -1 means there is
// none.
int CBlockInfo::GetAbsorbableNo(uint32_t no, uint32_t need, uint32_t minAddress) const {
  int best = -1;
  uint32_t cur = m_dwTopBlock;
  for (uint32_t steps = 0; steps < m_dwKosu && cur < m_dwKosu; ++steps) {
    const tagBLOCKTBL& e = m_pTbl[cur];
    if (cur != no && e.wGabSize > need && e.dwAddress + GetBlockSize(cur) >= minAddress &&
        (best < 0 || e.wGabSize < m_pTbl[best].wGabSize))
      best = int(cur);
    if (e.nNextNo < 0) break;
    cur = uint32_t(e.nNextNo);
  }
  return best;
}

// Takes the block out of the chain and puts it into the gap behind host, or in front of the top
// block when host is -1. For a need of 300 and a host gap of 500, 200 are left: 100 stay with the
// host and 100 follow the block.
void CBlockInfo::Absorb(uint32_t no, int pre, int host, int64_t growth) {
  tagBLOCKTBL& e = m_pTbl[no];
  const int64_t need = int64_t(GetBlockSize(no)) + growth;
  // Saved now because the block's own link is overwritten when it joins the chain at its new
  // place.
  const int16_t oldNext = e.nNextNo;
  // The block's old room goes to its predecessor.
  if (pre >= 0) {
    m_pTbl[pre].wGabSize = ClampGap(int64_t(m_pTbl[pre].wGabSize) + GetBlockSize(no) + e.wGabSize);
    m_pTbl[pre].nNextNo = oldNext;
  } else if (m_dwTopBlock == no) {
    // Without a predecessor no gap has to grow: once the next block is the top, the old place
    // counts as front room.
    m_dwTopBlock = uint32_t(oldNext);
  }
  int64_t rest;
  if (host >= 0) {
    tagBLOCKTBL& h = m_pTbl[host];
    rest = int64_t(h.wGabSize) - need;
    e.dwAddress = h.dwAddress + GetBlockSize(uint32_t(host)) + uint32_t(rest / 2);
    h.wGabSize = ClampGap(rest / 2);
    e.nNextNo = h.nNextNo;
    h.nNextNo = int16_t(no);
  } else {
    // Must come before m_dwTopBlock changes, since FrontRoom measures up to the block that is
    // still the top one.
    rest = int64_t(FrontRoom()) - need;
    e.dwAddress = m_dwStart + uint32_t(rest / 2);
    e.nNextNo = int16_t(m_dwTopBlock);
    m_dwTopBlock = no;
  }
  e.wGabSize = ClampGap(rest - rest / 2);
  Touch(no);
  if (pre >= 0) Touch(uint32_t(pre));
  if (host >= 0) Touch(uint32_t(host));
}

int CBlockInfo::Move(uint32_t no, int pre, int64_t growth, uint32_t diskFree) {
  tagBLOCKTBL& e = m_pTbl[no];
  const int64_t size = GetBlockSize(no);
  tagBLOCKTBL& close = m_pTbl[m_dwKosu];
  // The last block in the file grows where it is, and the closing entry moves with its end. With a
  // growth of 100, a wBcSize of 512 and a predecessor gap of 88, spare is 700: 350 before the
  // block and 350 behind it. Without a predecessor the address stays and only the second half is
  // used.
  if (uint32_t(e.nNextNo) == m_dwKosu) {
    int64_t spare = growth + e.wBcSize + (pre >= 0 ? m_pTbl[pre].wGabSize : 0);
    if (int64_t(diskFree) <= growth + spare) {
      return SetError(DERR_DISKFULL);
    }
    uint64_t addr = e.dwAddress;
    if (pre >= 0) addr = uint64_t(m_pTbl[pre].dwAddress) + GetBlockSize(uint32_t(pre)) + uint64_t(spare / 2);
    // The end is worked out in 64 bits before any entry is written, so a failure leaves the table
    // as it was.
    uint64_t end = addr + uint64_t(size + growth) + uint64_t(spare - spare / 2);
    if (end > 0xFFFFFFFFu) {
      return SetError(DERR_DISKFULL);
    }
    if (pre >= 0) m_pTbl[pre].wGabSize = ClampGap(spare / 2);
    e.dwAddress = uint32_t(addr);
    e.wGabSize = ClampGap(spare - spare / 2);
    close.dwAddress = e.dwAddress + uint32_t(size + growth) + e.wGabSize;
    Touch(no);
    Touch(m_dwKosu);
    if (pre >= 0) Touch(uint32_t(pre));
    return 1;
  }
  // Any other block goes behind the last one. The limits are tested before the chain is touched,
  // because from the relinking on there is no way back.
  if (int64_t(diskFree) <= 2 * (size + growth)) {
    return SetError(DERR_DISKFULL);
  }
  int last = GetLastBlockNo();
  if (last < 0) return SetError(DERR_NOTDIC);
  {
    const tagBLOCKTBL& l = m_pTbl[last];
    int64_t spare = growth + e.wBcSize + l.wGabSize;
    uint64_t end = uint64_t(l.dwAddress) + GetBlockSize(uint32_t(last)) + uint64_t(spare) + uint64_t(size + growth);
    if (end > 0xFFFFFFFFu) {
      return SetError(DERR_DISKFULL);
    }
  }
  const int16_t oldNext = e.nNextNo;
  if (pre >= 0) {
    m_pTbl[pre].wGabSize = ClampGap(int64_t(m_pTbl[pre].wGabSize) + size + e.wGabSize);
    m_pTbl[pre].nNextNo = oldNext;
  } else {
    m_dwTopBlock = uint32_t(oldNext);
  }
  tagBLOCKTBL& l = m_pTbl[last];
  int64_t spare = growth + e.wBcSize + l.wGabSize;
  l.wGabSize = ClampGap(spare / 2);
  e.dwAddress = l.dwAddress + GetBlockSize(uint32_t(last)) + uint32_t(spare / 2);
  e.wGabSize = ClampGap(spare - spare / 2);
  l.nNextNo = int16_t(no);
  e.nNextNo = int16_t(m_dwKosu);
  close.dwAddress = e.dwAddress + uint32_t(size + growth) + e.wGabSize;
  Touch(no);
  Touch(m_dwKosu);
  Touch(uint32_t(last));
  if (pre >= 0) Touch(uint32_t(pre));
  return 1;
}

int CBlockInfo::ManageMemory(uint32_t no, uint32_t bcSize, uint32_t linkSize, uint32_t tailSize,
                             uint32_t diskFree) {
  if (!Valid(no) || bcSize > 8192 || linkSize > kBtLinkMaxSize || tailSize > kTailMaxSize) {
    return SetError(DERR_ARG);
  }
  // A negative growth is a shrink: the block stays where it is and the freed bytes join its gap. A
  // growth of 0 goes on to IsMixup, which then accepts, and Mixup may still shift the block to
  // even out the gaps, so callers must read the address again.
  const int64_t growth = int64_t(bcSize) + linkSize + tailSize - int64_t(GetBlockSize(no));
  if (growth < 0) {
    m_pTbl[no].wGabSize = ClampGap(int64_t(m_pTbl[no].wGabSize) - growth);
    StoreSizes(no, bcSize, linkSize, tailSize);
    return 1;
  }
  const int pre = GetPreBlockNo(no);
  if (pre < 0 && no != m_dwTopBlock) return SetError(DERR_NOTDIC);  // only the top block lacks a predecessor
  const int64_t need = int64_t(GetBlockSize(no)) + growth;
  // The order prefers room that exists: the neighbouring gaps, then the front room, then another
  // block's gap, and only then a longer file. Front room may match need exactly, while a host's
  // gap must exceed it.
  if (IsMixup(no, pre, growth)) {
    Mixup(no, pre, growth);
  } else if (no != m_dwTopBlock && FrontRoom() >= need) {
    Absorb(no, pre, -1, growth);
  } else {
    int host = GetAbsorbableNo(no, uint32_t(need));
    if (host >= 0) {
      Absorb(no, pre, host, growth);
    } else if (!Move(no, pre, growth, diskFree)) {
      return 0;
    }
  }
  StoreSizes(no, bcSize, linkSize, tailSize);
  return 1;
}

// Gives the new block number after + 1 in key order but places it at the end of the data, followed
// by a gap of bcSize bytes.
int CBlockInfo::InsertBlockInfo(uint32_t after, const uint8_t* key, uint32_t bcSize, uint32_t linkSize,
                                uint32_t tailSize) {
  if (!Valid(after) || key == nullptr || m_dwKosu >= kMaxBlocks) {
    return SetError(DERR_ARG);
  }
  const int last = GetLastBlockNo();
  if (last < 0) return SetError(DERR_NOTDIC);
  const uint32_t n = m_dwKosu;
  const uint32_t size = bcSize + linkSize + tailSize;
  const uint64_t end = uint64_t(m_pTbl[n].dwAddress) + size + bcSize;
  if (end > 0xFFFFFFFFu) {
    return SetError(DERR_DISKFULL);
  }
  auto* tbl = new (std::nothrow) tagBLOCKTBL[n + 2]();
  if (tbl == nullptr) {
    return SetError(DERR_NOMEMORY);
  }
  for (uint32_t i = 0, j = 0; i <= n; ++i, ++j) {
    // Leaves a hole for the new entry and renumbers links to match. With 5 blocks and after = 2,
    // entries 3, 4 and the closing 5 become 4, 5 and 6, and a link to 3 becomes 4.
    if (i == after + 1) ++j;
    tbl[j] = m_pTbl[i];
    if (tbl[j].nNextNo > int32_t(after)) ++tbl[j].nNextNo;
  }
  if (m_dwTopBlock > after) ++m_dwTopBlock;
  const uint32_t newNo = after + 1;
  // The old last block may itself have moved up a place; its link must be set on the renumbered
  // entry.
  const uint32_t lastNow = uint32_t(last) > after ? uint32_t(last) + 1 : uint32_t(last);
  tbl[lastNow].nNextNo = int16_t(newNo);
  tagBLOCKTBL& e = tbl[newNo];
  std::memset(e.byKey, 0, kBlockKeySize);
  for (uint32_t i = 0; i < kBlockKeySize && key[i]; ++i) e.byKey[i] = key[i];
  e.dwAddress = m_pTbl[n].dwAddress;
  e.wBcSize = uint16_t(bcSize);
  e.wBtLinkSize = uint16_t(linkSize);
  e.wTailSize = uint16_t(tailSize);
  e.wGabSize = ClampGap(bcSize);
  e.nNextNo = int16_t(n + 1);
  tbl[n + 1].dwAddress = uint32_t(end);
  delete[] m_pTbl;
  m_pTbl = tbl;
  m_dwKosu = n + 1;
  PackKeys();
  // The entries behind the new one moved up a place.
  TouchAll();
  // Comparing with an empty entry makes the new sizes count towards the largest ones, which
  // TouchAll does not work out again.
  const tagBLOCKTBL none{};
  Changed(newNo, none);
  return 1;
}

int CBlockInfo::MoveTopBlock(uint32_t diskFree) {
  if (m_pTbl == nullptr || m_dwTopBlock >= m_dwKosu) return SetError(DERR_NOTDIC);
  const uint32_t top = m_dwTopBlock;
  tagBLOCKTBL& e = m_pTbl[top];
  const uint32_t size = GetBlockSize(top);
  // A sole block has no other gap to go to, so it is shifted by its own size, which keeps its old
  // and new places from overlapping. Its gap is unchanged, so the closing address moves by the
  // same amount.
  if (top == 0 && uint32_t(e.nNextNo) == m_dwKosu) {
    if (diskFree != 0 && diskFree < size) {
      return SetError(DERR_DISKFULL);
    }
    if (uint64_t(m_pTbl[m_dwKosu].dwAddress) + size > 0xFFFFFFFFu) {
      return SetError(DERR_DISKFULL);
    }
    e.dwAddress += size;
    m_pTbl[m_dwKosu].dwAddress += size;
    Touch(top);
    Touch(m_dwKosu);
    return 1;
  }
  // Only gaps at or behind the block-area start help: anything in front of it
  // is being given to the tables.
  int host = GetAbsorbableNo(top, size, m_dwStart);
  if (host >= 0) {
    Absorb(top, -1, host, 0);
    return 1;
  }
  return Move(top, -1, 0, diskFree);
}

int CBlockInfo::RemakeBlockInfo(uint32_t no, uint32_t bcSize, uint32_t linkSize, uint32_t tailSize) {
  if (!Valid(no) || bcSize > 8192 || linkSize > kBtLinkMaxSize || tailSize > kTailMaxSize) {
    return SetError(DERR_ARG);
  }
  tagBLOCKTBL& e = m_pTbl[no];
  const int64_t newSize = int64_t(bcSize) + linkSize + tailSize;
  if (no == m_dwTopBlock) {
    const int16_t next = e.nNextNo;
    if (next < 0 || uint32_t(next) > m_dwKosu) return SetError(DERR_NOTDIC);
    const int64_t nextAddr = m_pTbl[next].dwAddress;
    int64_t addr = e.dwAddress;
    if (m_dwStart != e.dwAddress) {
      // Rounds the start up to a multiple of 256, so 1000 gives 1024. If the block would then
      // reach past the next one, it keeps its present address.
      int64_t aligned = (int64_t(m_dwStart) + 255) / 256 * 256;
      if (aligned + newSize <= nextAddr) addr = aligned;
    }
    if (addr + newSize > nextAddr) {
      return SetError(DERR_BLOCKWRITE);
    }
    e.dwAddress = uint32_t(addr);
    e.wGabSize = ClampGap(nextAddr - (addr + newSize));
  } else {
    const int pre = GetPreBlockNo(no);
    if (pre < 0) return SetError(DERR_NOTDIC);
    tagBLOCKTBL& p = m_pTbl[pre];
    int64_t spare = int64_t(p.wGabSize) + (int64_t(GetBlockSize(no)) - newSize) + e.wGabSize;
    if (spare < 0) {
      return SetError(DERR_BLOCKWRITE);
    }
    const int64_t preEnd = int64_t(p.dwAddress) + GetBlockSize(uint32_t(pre));
    if (spare > 511) {
      // Starts the block on a multiple of 256 with at least 256 bytes before it. For preEnd 1000,
      // r is 232 and preGap 280, giving 1280. preGap is at most 511, which is why spare must
      // exceed 511 for this branch.
      int64_t r = (preEnd + 256) % 256;
      int64_t preGap = r == 0 ? 256 : 512 - r;
      p.wGabSize = ClampGap(preGap);
      e.dwAddress = uint32_t(preEnd + preGap);
      e.wGabSize = ClampGap(spare - preGap);
    } else {
      p.wGabSize = ClampGap(spare / 2);
      e.dwAddress = uint32_t(preEnd + spare / 2);
      e.wGabSize = ClampGap(spare - spare / 2);
    }
    Touch(uint32_t(pre));
  }
  StoreSizes(no, bcSize, linkSize, tailSize);
  return 1;
}

int CBlockInfo::CutLastGab() {
  int last = GetLastBlockNo();
  if (last < 0) return 0;
  tagBLOCKTBL& l = m_pTbl[last];
  // Cuts the free end of the data to 512 bytes; the closing address must follow, as it marks where
  // the data ends.
  if (l.wGabSize > 512) {
    l.wGabSize = 512;
    m_pTbl[m_dwKosu].dwAddress = l.dwAddress + GetBlockSize(uint32_t(last)) + 512;
    Touch(uint32_t(last));
    Touch(m_dwKosu);
  }
  return 1;
}

// Removes at most one block, the lowest-numbered from 1 up whose link and tail sizes are both 0,
// so a caller repeats it until it returns 0. Block 0 is left alone, and so is a block without a
// predecessor.
int CBlockInfo::DeleteNoUseBlock(uint32_t* current) {
  if (m_pTbl == nullptr) return 0;
  const uint32_t n = m_dwKosu;
  for (uint32_t i = 1; i < n; ++i) {
    const tagBLOCKTBL& e = m_pTbl[i];
    if (e.wBtLinkSize != 0 || e.wTailSize != 0) continue;
    const int pre = GetPreBlockNo(i);
    if (pre < 0) continue;
    const int16_t oldNext = e.nNextNo;
    // The predecessor takes over the whole room, so no other block has to move.
    m_pTbl[pre].wGabSize = ClampGap(int64_t(m_pTbl[pre].wGabSize) + GetBlockSize(i) + e.wGabSize);
    // Links to the block are redirected first and numbers above it lowered afterwards; that way
    // the redirected links are lowered too.
    for (uint32_t j = 0; j <= n; ++j)
      if (m_pTbl[j].nNextNo == int32_t(i)) m_pTbl[j].nNextNo = oldNext;
    if (m_dwTopBlock == i) m_dwTopBlock = uint32_t(oldNext);
    for (uint32_t j = 0; j <= n; ++j)
      if (m_pTbl[j].nNextNo > int32_t(i)) --m_pTbl[j].nNextNo;
    if (m_dwTopBlock > i) --m_dwTopBlock;
    std::memmove(&m_pTbl[i], &m_pTbl[i + 1], sizeof(tagBLOCKTBL) * (n - i));
    std::memset(&m_pTbl[n], 0, sizeof(tagBLOCKTBL));
    m_dwKosu = n - 1;
    PackKeys();
    if (current && *current != kNoBlock && *current > i) --*current;
    ForgetEntries();
    return 1;
  }
  return 0;
}

int CBlockInfo::SetBlockInfo(const uint8_t* keys) {
  m_bFileKnown = false;
  if (keys == nullptr) return 0;
  uint32_t n = 0;
  // The list is a run of 16-byte keys ended by one whose first byte is 0.
  while (keys[n * kBlockKeySize] != 0) {
    if (++n > kMaxBlocks) {
      return SetError(DERR_ARG);
    }
  }
  auto* tbl = new (std::nothrow) tagBLOCKTBL[n + 1]();
  if (tbl == nullptr) {
    return SetError(DERR_NOMEMORY);
  }
  for (uint32_t i = 0; i < n; ++i) {
    std::memcpy(tbl[i].byKey, keys + i * kBlockKeySize, kBlockKeySize);
    // Each block starts as 12 bytes plus a gap of 244, 256 in all. Addresses stay 0 here, and key
    // order is also file order.
    tbl[i].wBcSize = 12;
    tbl[i].wGabSize = 244;
    tbl[i].nNextNo = int16_t(i + 1);
  }
  tbl[n].nNextNo = -1;
  delete[] m_pTbl;
  m_pTbl = tbl;
  m_dwKosu = n;
  m_dwTopBlock = 0;
  PackKeys();
  ForgetEntries();
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
