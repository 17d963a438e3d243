// Checks of records and of the block chain: which word entries of a record are
// good, are to be skipped, or end the record.
#include "v9dic.h"

namespace v9 {

namespace {

// Size of a counted part: a count byte n and n items of `each` bytes.
bool Counted(const uint8_t* p, uint32_t len, uint32_t& pos, uint32_t each) {
  if (pos >= len) return false;
  pos += 1 + uint32_t(p[pos]) * each;
  return pos <= len;
}

// A length-prefixed string.
bool Prefixed(const uint8_t* p, uint32_t len, uint32_t& pos) {
  if (pos >= len) return false;
  pos += 1 + p[pos];
  return pos <= len;
}

// The parts of a co-occurrence block after its length prefix, for flag f:
// true when they end exactly at len.
bool PartsAddUp(const uint8_t* p, uint32_t len, uint32_t pos, uint8_t f) {
  if (f & 0x40 && !Counted(p, len, pos, 1)) return false;
  if (f & 0x20) pos += 2;
  if (f & 0x10 && !Counted(p, len, pos, 4)) return false;
  if (f & 0x08) pos += 2;
  if (f & 0x04 && !Counted(p, len, pos, 3)) return false;
  if (f & 0x02) pos += 2;
  if (f & 0x01 && !Counted(p, len, pos, 3)) return false;
  if (f & 0x80) {
    if (pos >= len) return false;
    uint8_t e = p[pos++];
    if (e & 0x40 && !Counted(p, len, pos, 5)) return false;
    if (e & 0x20) pos += 2;
    if (e & 0x10 && !Counted(p, len, pos, 10)) return false;
    if (e & 0x08 && !Counted(p, len, pos, 3)) return false;
    if (e & 0x04) {
      if (pos >= len) return false;
      uint32_t n = p[pos++];
      for (uint32_t i = 0; i < n; ++i) {
        if (!Prefixed(p, len, pos) || !Prefixed(p, len, pos) || pos >= len) return false;
        pos += (p[pos] & 0x40) ? 8 : 6;
        if (pos > len) return false;
      }
    }
    if (e & 0x02) {
      if (pos >= len) return false;
      uint32_t n = p[pos++];
      for (uint32_t i = 0; i < n; ++i) {
        ++pos;
        if (!Prefixed(p, len, pos) || !Prefixed(p, len, pos)) return false;
        pos += 5;
        if (pos > len) return false;
      }
    }
  }
  return pos == len;
}

// Bytes of a literal written form at p (0 when the entry has none), and
// whether it ends within `limit` bytes.
uint32_t LiteralLen(const uint8_t* p, uint32_t avail, uint32_t ver, bool& ends, uint32_t limit) {
  uint32_t k = 0;
  ends = true;
  if (IsTrieKind(ver) || ver == kKindRam) {
    if ((IsTrieKind(ver) && p[0] == 0xFF) || !(p[0] & 0xE0)) return 0;
    while (k < avail && p[k] >= 0x20) ++k;
  } else if (ver == kKind3 || ver == kKind4) {
    if (p[0] <= 63) return 0;
    while (k < avail && p[k] >= 64) ++k;
  } else {
    if (p[0] < 24) return 0;
    k = p[0] <= 31 ? 1 : 0;
    while (k < avail && p[k] >= 32) ++k;
  }
  ends = k < limit && k < avail;
  return k;
}

}  // namespace

// 0 when the parts of the co-occurrence block p[0..len) add up; 1 when they
// add up only without the 0x40 part (that bit is then cleared in place); 2
// when they do not add up.
int CatGakLoc(uint8_t* p, uint32_t len) {
  if (len < 2) return 2;
  uint32_t pre = (p[0] & 0x80) ? 2 : 1;
  if (pre >= len) return 2;
  uint8_t& f = p[pre];
  if (PartsAddUp(p, len, pre + 1, f)) return 0;
  if ((f & 0x40) && PartsAddUp(p, len, pre + 1, uint8_t(f & ~0x40))) {
    f = uint8_t(f & ~0x40);
    return 1;
  }
  return 2;
}

bool CheckTangoData(Reading& r, std::vector<MapEntry>& map) {
  map.clear();
  uint32_t size = uint32_t(r.rec.size());
  uint32_t limit = IsTrieKind(st.ver) ? 50 : 60;
  uint32_t pos = 0;
  while (pos < size) {
    const uint8_t* p = r.rec.data() + pos;
    bool ends;
    LiteralLen(p, size - pos, st.ver, ends, limit);
    if (!ends) break;  // no end of the literal within its limit: ends the record
    if (st.ver == kKind5 || st.ver == kKind6) {
      if (p[0] >= 24 && p[0] <= 31 && st.stems[p[0] - 24].size() >= 9) break;
    }
    WordEntry e;
    if (!CutDicData(r, pos, e)) break;  // runs past the record, or a bad vector
    int code = kCkGood;
    if (e.vecLen >= 7) code = kCkSize;
    if (e.kyokiLen) {
      if (e.kyokiLen >= 2048) {
        code = kCkSize;
      } else {
        int g = CatGakLoc(r.rec.data() + e.kyokiOff, e.kyokiLen);
        if (g == 1) code = kCkMended;
        if (g == 2) code = kCkKyoki;
      }
    }
    map.push_back({ConvertErrorCode(code), uint16_t(e.size)});
    pos += e.size;
  }
  map.push_back({kMapEnd, 0});
  return map.front().state != kMapEnd;
}

int CheckBlockLinkage() {
  if (!Is7(st.ver) || !st.opened) return kCkStart;
  uint32_t n = st.h.blocks;
  std::vector<uint8_t> named(n, 0);
  for (uint32_t i = 0; i < n && i < st.rows.size(); ++i)
    if (st.rows[i].next < n) named[st.rows[i].next] = 1;
  for (uint32_t b = 0; b < n; ++b)
    if (b != st.h.firstBlock && !named[b]) return kCkOrder;
  return kCkGood;
}

void TangoCheckEnd() {
  st.recMap.clear();
  st.recMap.shrink_to_fit();
  st.checkInit = false;
}

}  // namespace v9
