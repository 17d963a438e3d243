/*
 * Collects the words of one reading for a listing and hands them out again by index. SetKey stores
 * the reading once for the whole list, while Add files a word under its written form and part of
 * speech, so that pair is unique among the entries. Both GetAt overloads go through At, which
 * rebuilds the word from the shared reading and the entry. Init drops the entries and the reading
 * together.
 */
#include "records/listtango.h"

#include <cstring>

#include "storage/dicbytes.h"
#include "port/dicerr.h"
#include "port/dplatform.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

bool SameHyoki(const char16_t* a, const char16_t* b) {
  for (uint32_t i = 0; i < 65; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

}  // namespace

CListTango::CListTango() { std::memset(m_byKey, 0, sizeof m_byKey); }

CListTango::~CListTango() { Init(); }

int CListTango::Init() {
  m_entries.clear();
  std::memset(m_byKey, 0, sizeof m_byKey);
  return 1;
}

void CListTango::SetKey(const uint8_t* reading) {
  std::memset(m_byKey, 0, sizeof m_byKey);
  if (reading == nullptr) return;
  // The loop stops at 35 bytes, so the last of the 36 stays zero and the key is terminated even
  // when the reading is cut.
  for (uint32_t i = 0; i + 1 < sizeof m_byKey && reading[i]; ++i) m_byKey[i] = reading[i];
}

int CListTango::Find(const tagTANGO* t) const {
  if (t == nullptr || t->hyoki == nullptr) return -1;
  char16_t want[65] = {};
  // The wanted form is cut to 64 units just as Add cuts it on storing; otherwise a longer word
  // would not match its own entry and would be listed twice.
  for (uint32_t i = 0; i < 64 && t->hyoki[i]; ++i) want[i] = t->hyoki[i];
  for (uint32_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i]->hinsiNo == t->hinsiNo && SameHyoki(m_entries[i]->hyoki, want)) return int(i);
  }
  return -1;
}

int CListTango::IsExist(const tagTANGO* t) const { return Find(t) >= 0; }

int CListTango::Add(const tagTANGO* t, const tagKGRINF* kgr, const tagCATGET* cat, uint32_t flags, int front,
                    int replaceKind) {
  if (t == nullptr || t->hyoki == nullptr) {
    dSetLastError(DERR_ARG);
    return 0;
  }
  int at = Find(t);
  if (at >= 0) {
    Entry& e = *m_entries[at];
    if (replaceKind && e.kind != t->kind) e.kind = t->kind;
    e.flags |= flags & 0x30000;
    return 1;
  }
  auto e = std::make_unique<Entry>();
  std::memset(e->hyoki, 0, sizeof e->hyoki);
  for (uint32_t i = 0; i < 64 && t->hyoki[i]; ++i) e->hyoki[i] = t->hyoki[i];
  e->hinsiNo = t->hinsiNo;
  e->kind = t->kind;
  e->flags = flags & 0xFFFF0000u;
  std::memset(&e->kgr, 0, sizeof e->kgr);
  if (kgr != nullptr && (flags & kListKugiri)) e->kgr = *kgr;
  e->catSize = e->sysLen = e->userLen = 0;
  if (cat != nullptr) {
    // The sum is taken in 64 bits because two 32-bit lengths could wrap: 0xFFFFFFFF and 2 would
    // add up to 1 and pass the limit.
    uint64_t total = uint64_t(cat->sysLen) + cat->userLen;
    if (total > kListCatMax || (total != 0 && cat->buf == nullptr)) {
      dSetLastError(DERR_ARG);
      return 0;
    }
    e->cat = std::make_unique<uint8_t[]>(kListCatMax);
    std::memcpy(e->cat.get(), cat->buf, size_t(total));
    e->catSize = uint32_t(total);
    e->sysLen = cat->sysLen;
    e->userLen = cat->userLen;
  }
  // Only words of kind 2 honour front. Such a word goes before those already there, so several
  // added in a row come out in reverse order.
  if (front && t->kind == 2)
    m_entries.insert(m_entries.begin(), std::move(e));
  else
    m_entries.push_back(std::move(e));
  return 1;
}

const CListTango::Entry* CListTango::At(uint32_t index, tagTANGO* t) const {
  if (index >= m_entries.size()) return nullptr;
  const Entry& e = *m_entries[index];
  if (t != nullptr) {
    // A buffer the caller leaves out is skipped: the category walk hands out
    // the reading only. Walks that hand out the whole word refuse a word
    // without both buffers before they reach the list.
    if (t->yomi) std::memcpy(t->yomi, m_byKey, KeyLength(m_byKey) + 1);
    if (t->hyoki) std::memcpy(t->hyoki, e.hyoki, sizeof e.hyoki);
    t->hinsiNo = e.hinsiNo;
    t->kind = e.kind;
  }
  return &e;
}

int CListTango::GetAt(uint32_t index, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags) const {
  const Entry* e = At(index, t);
  if (e == nullptr) return 0;
  flags |= e->flags;
  // The test runs after the merge, so a segmentation bit the caller passed in also lets the record
  // through; it is all zeros for an entry stored without one.
  if (kgr != nullptr && (flags & kListKugiri)) *kgr = e->kgr;
  return 1;
}

int CListTango::GetAt(uint32_t index, tagTANGO* t, tagCATGET* cat) const {
  const Entry* e = At(index, t);
  if (e == nullptr) return 0;
  if (cat != nullptr) {
    // Data that does not fit the caller's buffer is not handed out.
    if (e->catSize != 0 && cat->buf != nullptr && e->catSize <= cat->size) {
      std::memcpy(cat->buf, e->cat.get(), e->catSize);
      cat->sysLen = e->sysLen;
      cat->userLen = e->userLen;
    } else {
      cat->sysLen = cat->userLen = 0;
    }
  }
  return 1;
}

int CListTango::Delete(const tagTANGO* t) {
  int at = Find(t);
  if (at < 0) return 0;
  m_entries.erase(m_entries.begin() + at);
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
