#include "storage/dicbclist.h"

#include <cstring>

QIRO_ENGINE_NAMESPACE_BEGIN

CDicBcList::CDicBcList() : m_dwDepth(0), m_wState(1), m_nPos(0) {
  std::memset(m_matrix, 0, sizeof m_matrix);
  std::memset(m_pos, 0, sizeof m_pos);
  std::memset(m_state, 0, sizeof m_state);
}

uint32_t CDicBcList::RowLength(uint32_t d) const {
  return uint32_t(std::strlen(reinterpret_cast<const char*>(m_matrix[d])));
}

uint32_t CDicBcList::MakeMatrix(const CDicBcCore& bc, const CDicCode& code) {
  uint8_t* row = m_matrix[m_dwDepth];
  row[0] = 0;
  if (!bc.IsDataExist() || bc.GetMaxNode() >= kBcMaxNodes) return 0;
  // The end code goes first, and only when it leads to a leaf.
  uint8_t bytes[256];
  const uint32_t all = bc.SetList(code, m_wState, bytes);
  uint32_t n = 0;
  const uint32_t leaf = bc.Child(code, m_wState, kEndCode);
  if (leaf && bc.Base(leaf) < 0) row[n++] = kEndCode;
  for (uint32_t i = 0; i < all; ++i)
    if (bytes[i] != kEndCode) row[n++] = bytes[i];
  row[n] = 0;
  return n;
}

int CDicBcList::Init(const CDicBcCore& bc, const CDicCode& code, int backward) {
  m_dwDepth = 0;
  m_wState = 1;
  m_state[0] = 1;
  uint32_t n = MakeMatrix(bc, code);
  m_pos[0] = uint8_t((backward && n) ? n - 1 : 0);
  m_nPos = m_pos[0];
  return 1;
}

int CDicBcList::GoNextStat() {
  for (;;) {
    uint32_t d = m_dwDepth;
    if (m_pos[d] + 1u < RowLength(d)) {
      ++m_pos[d];
      m_nPos = m_pos[d];
      m_wState = m_state[d];
      return 1;
    }
    if (d == 0) return 0;
    m_dwDepth = d - 1;
  }
}

int CDicBcList::GoBeforeStat() {
  for (;;) {
    uint32_t d = m_dwDepth;
    if (m_pos[d] > 0 && m_pos[d] - 1u < RowLength(d)) {
      --m_pos[d];
      m_nPos = m_pos[d];
      m_wState = m_state[d];
      return 1;
    }
    if (d == 0) return 0;
    m_dwDepth = d - 1;
  }
}

int CDicBcList::Cut(const CDicBcCore& bc, const CDicCode& code, int advance, uint8_t* reading, uint16_t* link,
                    bool backward) {
  if (!bc.IsDataExist() || bc.GetMaxNode() >= kBcMaxNodes) return 0;
  if (advance && !(backward ? GoBeforeStat() : GoNextStat())) return 0;
  for (;;) {
    uint32_t d = m_dwDepth;
    m_state[d] = m_wState;
    if (m_pos[d] >= RowLength(d)) {
      // An empty row: nothing continues here.
      if (!(backward ? GoBeforeStat() : GoNextStat())) return 0;
      continue;
    }
    uint8_t c = m_matrix[d][m_pos[d]];
    uint32_t child = bc.Child(code, m_wState, c);
    if (child == 0) return 0;
    if (bc.Base(child) < 0) {
      if (c != kEndCode) return 0;  // only the end code leads to a leaf
      if (link) *link = uint16_t(-bc.Base(child));
      if (reading) MakeNowYomi(reading);
      return 1;
    }
    if (c == kEndCode || d + 1 >= kWalkDepth) {
      // Deeper than any reading: a damaged trie ends the walk here.
      return 0;
    }
    m_dwDepth = d + 1;
    m_wState = uint16_t(child);
    uint32_t n = MakeMatrix(bc, code);
    m_pos[m_dwDepth] = uint8_t((backward && n) ? n - 1 : 0);
    m_nPos = m_pos[m_dwDepth];
    if (n == 0 && !(backward ? GoBeforeStat() : GoNextStat())) return 0;
  }
}

int CDicBcList::CutDicYomi(const CDicBcCore& bc, const CDicCode& code, int advance, uint8_t* reading,
                           uint16_t* link) {
  return Cut(bc, code, advance, reading, link, false);
}

int CDicBcList::CutDicBackYomi(const CDicBcCore& bc, const CDicCode& code, int advance, uint8_t* reading,
                               uint16_t* link) {
  return Cut(bc, code, advance, reading, link, true);
}

int CDicBcList::Seek(const CDicBcCore& bc, const CDicCode& code, const uint8_t* key, bool strict, uint8_t* reading,
                     uint16_t* link) {
  if (!bc.IsDataExist() || bc.GetMaxNode() >= kBcMaxNodes) return 0;
  Init(bc, code, 0);
  // Down the key's bytes while the trie holds them. A row lists the end code
  // (the reading ended here) first, then the bytes in ascending order.
  for (uint32_t d = 0;; ++d) {
    m_state[d] = m_wState;
    const uint8_t* row = m_matrix[d];
    const uint32_t n = RowLength(d);
    const uint8_t k = key[d];
    uint32_t p = 0;
    if (k == 0) {
      // The key itself, when the trie holds it, is passed over by a strict seek.
      m_pos[d] = 0;
      return Cut(bc, code, strict && n > 0 && row[0] == kEndCode, reading, link, false);
    }
    while (p < n && (row[p] == kEndCode || row[p] < k)) ++p;
    if (p == n) {
      // All here sorts before the key: the walk goes on after the last.
      m_pos[d] = uint8_t(n ? n - 1 : 0);
      return Cut(bc, code, 1, reading, link, false);
    }
    m_pos[d] = uint8_t(p);
    // A larger byte: its first reading follows the key.
    if (row[p] != k) return Cut(bc, code, 0, reading, link, false);
    const uint32_t child = bc.Child(code, m_wState, k);
    // A leaf by a reading byte, or a trie deeper than any reading, ends the
    // walk as stepping would.
    if (child == 0 || bc.Base(child) < 0 || d + 1 >= kWalkDepth) return 0;
    m_dwDepth = d + 1;
    m_wState = uint16_t(child);
    m_pos[d + 1] = 0;
    if (MakeMatrix(bc, code) == 0) return Cut(bc, code, 1, reading, link, false);
  }
}

void CDicBcList::MakeNowYomi(uint8_t* reading) const {
  uint32_t n = 0;
  for (uint32_t d = 0; d <= m_dwDepth && d + 1 < kWalkDepth; ++d) {
    uint8_t c = m_matrix[d][m_pos[d]];
    if (c == kEndCode || c == 0) break;
    reading[n++] = c;
  }
  reading[n] = 0;
}

QIRO_ENGINE_NAMESPACE_END
