#include "dicfile/editjournal.h"

#include <cerrno>

#include "port/dicerr.h"
#include "port/dplatform.h"

QIRO_ENGINE_NAMESPACE_BEGIN

constexpr uint32_t kNoLength = 0xFFFFFFFFu;

int CEditJournal::Seek(uint32_t offset) {
  m_bPosKnown = false;
  if (!m_file.CQiroFile::Seek(offset)) return 0;
  m_dwPos = offset;
  m_bPosKnown = true;
  return 1;
}

int CEditJournal::SeekToEnd() {
  m_bPosKnown = false;
  if (!m_file.CQiroFile::SeekToEnd()) return 0;
  const uint32_t len = m_file.CQiroFile::GetLength();
  if (len != kNoLength) {
    m_dwPos = len;
    m_bPosKnown = true;
  }
  return 1;
}

int CEditJournal::Read(void* buf, uint32_t n) {
  if (!m_file.CQiroFile::Read(buf, n)) {
    m_bPosKnown = false;
    return 0;
  }
  m_dwPos += n;
  return 1;
}

uint32_t CEditJournal::GetLength() {
  // The length is found by seeking to the end.
  m_bPosKnown = false;
  return m_file.CQiroFile::GetLength();
}

int CEditJournal::Keep(uint32_t pos, uint32_t n, uint32_t len) {
  Entry e{pos, {}};
  if (pos < len) {
    e.old.resize(len - pos < n ? len - pos : n);
    if (!m_file.CQiroFile::Seek(pos) || !m_file.CQiroFile::Read(e.old.data(), uint32_t(e.old.size()))) {
      m_bPosKnown = false;
      return 0;
    }
  }
  m_entries.push_back(std::move(e));
  return 1;
}

int CEditJournal::Write(const void* buf, uint32_t n) {
  if (m_bRefused) return SetError(DERR_ARG);
  if (m_nDepth > 0 && n > 0) {
    if (!m_bPosKnown) return SetError(DERR_ARG);
    const uint32_t pos = m_dwPos;
    const uint32_t len = m_file.CQiroFile::GetLength();
    // Asking the length and keeping the old bytes moved the file position.
    if (len == kNoLength || !Keep(pos, n, len) || !m_file.CQiroFile::Seek(pos)) {
      m_bPosKnown = false;
      return 0;
    }
  }
  errno = 0;
  if (!m_file.CQiroFile::Write(buf, n)) {
    // A full volume is reported as such.
    if (errno == ENOSPC) dSetLastError(DERR_DISKFULL);
    m_bPosKnown = false;
    return 0;
  }
  m_dwPos += n;
  return 1;
}

int CEditJournal::SetLength(uint32_t length) {
  if (m_bRefused) return SetError(DERR_ARG);
  m_bPosKnown = false;
  if (m_nDepth > 0) {
    const uint32_t len = m_file.CQiroFile::GetLength();
    if (len == kNoLength) return 0;
    if (length < len && !Keep(length, len - length, len)) return 0;
  }
  return m_file.CQiroFile::SetLength(length);
}

void CEditJournal::Begin() {
  if (m_nDepth++ == 0) {
    m_entries.clear();
    m_bPosKnown = false;
    m_dwLength = m_file.CQiroFile::GetLength();
  }
}

bool CEditJournal::Undo() {
  bool ok = true;
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
    if (it->old.empty()) continue;
    // Every range is tried: each one put back brings the file nearer to its old bytes.
    if (!m_file.CQiroFile::Seek(it->pos) || !m_file.CQiroFile::Write(it->old.data(), uint32_t(it->old.size())))
      ok = false;
  }
  if (!ok) return false;
  // The length at the edit's start could not be asked only when nothing could
  // be written either.
  if (m_dwLength == kNoLength) return true;
  const uint32_t len = m_file.CQiroFile::GetLength();
  if (len == kNoLength) return false;
  return len <= m_dwLength || m_file.CQiroFile::SetLength(m_dwLength);
}

int CEditJournal::End(int ok) {
  if (m_nDepth <= 0) return ok;
  if (--m_nDepth > 0) return ok;
  m_bPosKnown = false;
  if (!ok && !m_bRefused) {
    const uint32_t e = dGetLastError();
    if (!Undo()) m_bRefused = true;
    dSetLastError(e);
  }
  m_entries.clear();
  return ok ? 1 : 0;
}

void CEditJournal::Reset() {
  m_entries.clear();
  m_nDepth = 0;
  m_bPosKnown = false;
  m_bRefused = false;
}

QIRO_ENGINE_NAMESPACE_END
