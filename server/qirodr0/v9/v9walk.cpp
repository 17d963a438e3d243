// The listing: one word per step, in reading order, from the start reading up
// to the high end of the range, through the part-of-speech and word-kind
// filters of the packet.
#include <algorithm>
#include <cstring>

#include "v9dic.h"

namespace v9 {

namespace {

// A packet reading: at most 16 bytes, cut there when the field has no
// terminator.
std::string PacketYomi(const char* field) {
  return std::string(field, strnlen(field, kMaxYomi));
}

void PutText(char* field, size_t room, const std::string& s) {
  size_t n = std::min(s.size(), room - 1);
  std::memcpy(field, s.data(), n);
  field[n] = 0;
}

// Leaves without bit 15 hold only kind-1 words.
bool Takeable(const Reading& r) { return (r.leafCheck & 0x8000) || (st.inTango & 0x8000); }

bool HasTable() { return IsTrieKind(st.ver) || st.ver == kKindRam; }

// Moves to the first takeable reading at or after (block, idx), going on
// through the following blocks.  A block that cannot be read is passed over
// while the next block's first reading lies within the range.  0 found, 2 end.
int SettleFrom(uint32_t block, uint32_t idx) {
  while (block < st.h.blocks) {
    if (LoadBlockList(block)) {
      for (; idx < st.list.size(); ++idx) {
        if (!Takeable(st.list[idx])) continue;
        st.curBlock = block;
        st.curIdx = idx;
        return 0;
      }
    }
    ++block;
    idx = 0;
    if (block < st.h.blocks && HasTable() && yystrcmp(st.rt[block], st.highYomi) > 0) return 2;
  }
  st.curBlock = st.h.blocks;
  return 2;
}

// Positions on the first reading not below y.  The reading the walk stands on
// is taken where it stands: in a damaged file whose readings are out of order
// the key alone could lead back to an earlier reading, and the walk would
// never end.
int Position(const std::string& y) {
  if (!st.nowYomi.empty() && y == st.nowYomi && st.curBlock < st.h.blocks &&
      LoadBlockList(st.curBlock) && st.curIdx < st.list.size() && st.list[st.curIdx].yomi == y)
    return 0;
  uint32_t block = HasTable() ? GetBlockNo(y) : 0;
  while (block < st.h.blocks) {
    if (LoadBlockList(block)) {
      auto it = std::lower_bound(st.list.begin(), st.list.end(), y,
                                 [](const Reading& r, const std::string& k) {
                                   return yystrcmp(r.yomi, k) < 0;
                                 });
      if (it != st.list.end()) return SettleFrom(block, uint32_t(it - st.list.begin()));
    }
    ++block;
    if (block < st.h.blocks && HasTable() && yystrcmp(st.rt[block], st.highYomi) > 0) return 2;
  }
  st.curBlock = st.h.blocks;
  return 2;
}

// DicSearch: the next reading of the walk.  0 found, 1 not the sought reading
// (mode 1), 2 end.
int DicSearch() {
  int r;
  if (st.haveNow && st.gYomi == st.nowYomi) {
    r = SettleFrom(st.curBlock, st.curIdx + 1);
  } else {
    r = Position(st.gYomi);
    if (r == 0 && st.ichiMode == 1 && st.list[st.curIdx].yomi != st.gYomi) return 1;
  }
  if (r != 0) return r;
  const std::string& y = st.list[st.curIdx].yomi;
  if (yystrcmp(y, st.highYomi) > 0) return 2;
  st.gYomi = st.nowYomi = y;
  st.haveNow = true;
  return 0;
}

uint16_t WantedKinds(uint32_t bits) {
  return uint16_t(((bits & 1) ? 0x8000 : 0) | ((bits & 2) ? 0x4000 : 0) | ((bits & 4) ? 0x2000 : 0));
}

// Old kinds give numbers without kind bits only through their own rules;
// a number is accepted when its kind bits meet the wanted kinds and the
// filter asks for its number.
bool DicHinNoCheck(const tagDUTPAC* pac, uint16_t no) {
  uint32_t n = no & 0xFFF;
  return (no & 0xF000 & st.inTango) != 0 && n < sizeof pac->hinFilter && pac->hinFilter[n] != 0;
}

void DicDataSet(tagDUTPAC* pac, const WordEntry& e, const Reading& r, uint16_t no) {
  PutText(pac->yomi, sizeof pac->yomi, r.yomi);
  PutText(pac->hyoki, sizeof pac->hyoki, e.hyoki);
  pac->hinsi = no & 0xFFF;
  pac->kind = (no & 0x8000) ? 1 : (no & 0x4000) ? 2 : 4;
  if (st.ver == kKind8 && pac->wantKyoki == 1 && pac->kyoki != nullptr && e.kyokiLen) {
    uint32_t n = std::min(e.kyokiLen, kMaxKyoki);
    std::memcpy(pac->kyoki, r.rec.data() + e.kyokiOff, n);
  }
}

// DicSearchInCont: the first accepted word of the current reading from word
// number st.g on.  True when one was put into the packet.
bool DicSearchInCont(tagDUTPAC* pac) {
  Reading& r = st.list[st.curIdx];
  if (st.g == 0 && !CheckTangoData(r, st.recMap)) return false;
  uint32_t pos = 0;
  for (uint32_t i = 0; i < st.g && i < st.recMap.size(); ++i) pos += st.recMap[i].value;
  for (; st.g < st.recMap.size(); ++st.g) {
    const MapEntry& m = st.recMap[st.g];
    if (m.state == kMapEnd || m.state == kMapNone) return false;
    uint32_t here = pos;
    pos += m.value;
    if (m.state != kMapGood) continue;
    WordEntry e;
    if (!CutDicData(r, here, e)) return false;
    std::vector<uint16_t> accepted;
    for (uint16_t no : HinVec2HinNo(st.ver, e.vec.data(), e.vecLen))
      if (DicHinNoCheck(pac, no)) accepted.push_back(no);
    if (accepted.empty()) continue;
    DicDataSet(pac, e, r, accepted[0]);
    st.hinLeft.assign(accepted.begin() + 1, accepted.end());
    return true;
  }
  return false;
}

// The next number of the current word, when one is left.
bool NextNumber(tagDUTPAC* pac) {
  if (st.hinLeft.empty()) return false;
  uint16_t no = st.hinLeft.front();
  st.hinLeft.erase(st.hinLeft.begin());
  Reading& r = st.list[st.curIdx];
  uint32_t pos = 0;
  for (uint32_t i = 0; i < st.g; ++i) pos += st.recMap[i].value;
  WordEntry e;
  if (!CutDicData(r, pos, e)) return false;
  DicDataSet(pac, e, r, no);
  return true;
}

uint32_t GetPercent(bool end) {
  if (end) return 100;
  if (st.rangeBlocks == 0 || st.curBlock >= st.h.blocks || st.curBlock < st.rangeFirst) return 0;
  uint32_t p = QrDiv(QrMul(uint16_t(st.curBlock - st.rangeFirst), 100), uint16_t(st.rangeBlocks));
  return p > 100 ? 100 : p;
}

bool CurrentValid() {
  return st.inSearching && st.listBlock == st.curBlock && st.listOk && st.curIdx < st.list.size();
}

}  // namespace

void ResetWalk() {
  st.nowYomi.clear();
  st.nYomi.clear();
  st.gYomi.clear();
  st.highYomi.clear();
  st.inSearching = false;
  st.haveNow = false;
  st.searchInit = false;
  st.curBlock = kNoBlock;
  st.curIdx = 0;
  st.rangeFirst = st.rangeBlocks = 0;
  st.g = 0;
  st.hinLeft.clear();
  st.recMap.clear();
}

// Sets the range up on the first search after an open (op 2), or forgets the
// current reading (op 3).
void SetUpSearch(tagDUTPAC* pac, bool firstSearch) {
  if (firstSearch) {
    st.highYomi = PacketYomi(pac->highYomi);
    if (HasTable()) {
      uint32_t hi = GetBlockNo(st.highYomi), lo = GetBlockNo(PacketYomi(pac->lowYomi));
      st.rangeBlocks = hi >= lo ? hi - lo + 1 : 0;
      st.rangeFirst = lo;
      st.curBlock = kNoBlock;
    } else {
      st.rangeFirst = 0;
      st.rangeBlocks = st.h.blocks;
      st.curBlock = 0;
    }
    st.gYomi = PacketYomi(pac->startYomi);
  }
  st.nowYomi.clear();
  st.haveNow = false;
  st.inSearching = false;
  st.g = 0;
  st.hinLeft.clear();
  st.recMap.clear();
  st.searchInit = true;
}

}  // namespace v9

using namespace v9;

int DUT_PreProcSearch(tagDUTPAC* pac) {
  if (pac == nullptr) return 0;
  bool known = IsTrieKind(st.ver) || st.ver == kKindRam || IsOldKind(st.ver);
  if (!st.opened || !known) {
    pac->status = kSrNotOpen;
    return 0;
  }
  std::string start = PacketYomi(pac->startYomi);
  if (start != st.nowYomi && start != st.nYomi) {
    st.inSearching = false;
    st.gYomi = start;
    st.haveNow = false;
  }
  int status = -1;
  if (CurrentValid()) {
    if (NextNumber(pac)) {
      status = kSrWord;
    } else {
      ++st.g;
      if (DicSearchInCont(pac)) {
        status = kSrWord;
      } else {
        st.inSearching = false;
        if (st.ichiMode == 1) status = kSrNone;
      }
    }
  } else {
    st.inSearching = false;
  }
  if (status < 0) {
    st.ichiMode = pac->mode;
    st.inTango = WantedKinds(pac->dicKind);
    if (st.ichiMode > 1) {
      status = kSrEnd;
    } else {
      if (st.ichiMode == 1) {
        st.gYomi = start;
        st.haveNow = false;
      }
      for (;;) {
        int r = DicSearch();
        if (r != 0) {
          status = r;
          break;
        }
        st.g = 0;
        st.hinLeft.clear();
        if (DicSearchInCont(pac)) {
          st.inSearching = true;
          status = kSrWord;
          break;
        }
        if (st.ichiMode == 1) {
          status = kSrNone;
          break;
        }
      }
    }
  }
  st.nYomi = start;
  if (status != kSrWord) {
    st.inSearching = false;
    st.g = 0;
    st.hinLeft.clear();
  }
  pac->count = GetPercent(status == kSrEnd);
  pac->status = uint32_t(status);
  return status <= int(kSrEnd) ? 1 : 0;
}
