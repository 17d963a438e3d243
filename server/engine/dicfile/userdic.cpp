/*
 * Adds, merges and deletes words in the user's dictionary file and keeps that file's small user
 * areas. DicOpen loads three of the areas after the base class has read the headers; the exception
 * cancels come in through GetExcCancel, while the file is closed. Changes to the areas stay in
 * memory under change flags until DicClose writes them in one edit. Words take another path:
 * SearchKey finds the reading's record, m_record is changed in memory, and WriteRecord stores it
 * at once. NewTime supplies the rising stamps from a counter in the dictionary header.
 */
#include "dicfile/userdic.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "storage/charconv.h"
#include "port/dicerr.h"
#include "port/dplatform.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// Tested before an entry is added to a record that exists; a new record starts with none and needs
// no test.
constexpr uint32_t kMaxEntries = 512;
constexpr uint32_t kFixedTablesEnd = 2304;  // header, first-sound index and code table end here
// With this bit in flags, PutEntry leaves the time the entry already carries.
constexpr uint32_t kTimeOnlyFlags = 0x80000000u;

}  // namespace

CDicFileUser::CDicFileUser(NSIO_MNG* mng, NSIO_FLAG flag) : CDicFile(mng, flag) {
  m_kyokiBuf.Init();
  m_recoverBuf.Init();
  std::memset(m_byExcCancel, 0, sizeof m_byExcCancel);
  std::memset(m_byAnlLearn, 0, sizeof m_byAnlLearn);
}

// Checks the full 1024-byte room even where the directory gives a smaller size or 0, because
// DicClose writes whole rooms. A room at 2304 ends at 3328: a table starting at 3328 passes, one
// starting at 3327 is an overlap.
int CDicFileUser::IsUserEntryValid(uint32_t id) const {
  const tagDICTABLE& e = m_dicHeader.m_table[id];
  if (e.dwOffset < kFixedTablesEnd || e.dwSize > kUserAreaSize) return 0;
  // Each room is 1024 bytes and must not overlap another table.
  const uint64_t end = uint64_t(e.dwOffset) + kUserAreaSize;
  for (uint32_t i = 0; i < kDirEntries; ++i) {
    // An entry would overlap itself, and the block area is compared by its start alone after the
    // loop.
    if (i == id || i == TBL_BLOCKAREA) continue;
    const tagDICTABLE& o = m_dicHeader.m_table[i];
    // The other user areas also count with their whole room, so two areas that are still empty
    // cannot share one.
    const uint32_t oSize = (i >= TBL_KYOKI && i <= TBL_KYOKI + 3) ? kUserAreaSize : o.dwSize;
    if (oSize == 0 && i < TBL_KYOKI) continue;
    if (o.dwOffset == 0 && oSize == 0) continue;
    if (e.dwOffset < uint64_t(o.dwOffset) + oSize && o.dwOffset < end) return 0;
  }
  return e.dwOffset + kUserAreaSize <= m_dicHeader.m_table[TBL_BLOCKAREA].dwOffset;
}

// All four entries are checked before anything is read; that keeps each dwSize within 1024 and so
// bounds the read into m_byAnlLearn. The exception area is checked here but not loaded, so its
// copy in memory and its change flag survive a reload.
int CDicFileUser::LoadUserAreas() {
  for (uint32_t id = TBL_KYOKI; id <= TBL_KYOKI + 3; ++id)
    if (!IsUserEntryValid(id)) return SetError(DERR_NOTDIC);
  const tagDICTABLE* dir = m_dicHeader.m_table;
  if (dir[TBL_KYOKI].dwSize == 0) {
    m_kyokiBuf.Init();
  } else if (!m_kyokiBuf.Read(m_edit, dir[TBL_KYOKI].dwOffset, dir[TBL_KYOKI].dwSize)) {
    return 0;
  }
  if (dir[TBL_RECOVER].dwSize == 0) {
    m_recoverBuf.Init();
  } else if (!m_recoverBuf.Read(m_edit, dir[TBL_RECOVER].dwOffset, dir[TBL_RECOVER].dwSize)) {
    return 0;
  }
  // Cleared first, so the bytes past a stored size below 1024 read as zero.
  std::memset(m_byAnlLearn, 0, sizeof m_byAnlLearn);
  if (dir[6].dwSize != 0 && !m_edit.ReadAt(dir[6].dwOffset, m_byAnlLearn, dir[6].dwSize)) return 0;
  m_bAnlChanged = 0;
  return 1;
}

int CDicFileUser::DicOpen() {
  const uint32_t loads = m_dwLoadCount;
  if (!CDicFile::DicOpen()) return 0;
  // An unchanged load count means the headers in memory were kept. Loading the areas again here
  // would overwrite changes that DicClose has not written yet.
  if (loads == m_dwLoadCount) return 1;  // nothing was read again
  if (!LoadUserAreas()) {
    // The error is taken before the clean-up, whose own calls could replace it, and set again for
    // the caller.
    const uint32_t e = dGetLastError();
    ClearLoaded();
    Close();
    return SetError(e);
  }
  return 1;
}

int CDicFileUser::DicClose() {
  if (!IsOpen()) return 1;
  // The areas are written by an edit of their own, never into a batch the close drops.
  DropOpenEdit();
  // A file opened for reading, or one whose headers never loaded, has nothing to write and is just
  // closed.
  if (GetOpenMode() == kAccessReadWrite && m_bLoaded) {
    EditScope edit(*this);
    // Noted before the writes, so that a failed edit can mark the same buffers as changed again.
    const bool kyokiChanged = m_kyokiBuf.IsChanged() != 0;
    const bool recoverChanged = m_recoverBuf.IsChanged() != 0;
    tagDICTABLE* dir = m_dicHeader.m_table;
    bool dirChanged = m_dicHeader.IsChanged() != 0;
    bool ok = true;
    // An area's first write turns size 0 into 1024. The directory must then go out in the same
    // edit, or the next load would see size 0 and take the area for empty.
    auto grow = [&](uint32_t id) {
      if (dir[id].dwSize == 0) {
        dir[id].dwSize = kUserAreaSize;
        dirChanged = true;
      }
    };
    if (ok && m_kyokiBuf.IsChanged()) {
      grow(TBL_KYOKI);
      ok = m_kyokiBuf.Write(m_edit, dir[TBL_KYOKI].dwOffset, kUserAreaSize);
    }
    if (ok && m_recoverBuf.IsChanged()) {
      grow(TBL_RECOVER);
      ok = m_recoverBuf.Write(m_edit, dir[TBL_RECOVER].dwOffset, kUserAreaSize);
    }
    bool excWritten = false;
    if (ok && m_bExcChanged) {
      grow(5);
      ok = m_edit.WriteAt(dir[5].dwOffset, m_byExcCancel, kUserAreaSize);
      excWritten = ok;
    }
    if (ok && m_bAnlChanged) {
      grow(6);
      ok = m_edit.WriteAt(dir[6].dwOffset, m_byAnlLearn, kUserAreaSize);
    }
    // The header follows the areas because grow may have changed its sizes. A written exception
    // area takes the header along even when no size changed.
    if (ok && (dirChanged || excWritten)) ok = m_dicHeader.Write(m_edit, kDicHeaderOffset, kDicHeaderSize);
    if (!edit.End(ok ? 1 : 0)) {
      // Nothing reached the file: everything is still to be written.
      if (kyokiChanged) m_kyokiBuf.SetChgFlag();
      if (recoverChanged) m_recoverBuf.SetChgFlag();
      return 0;  // the file stays open
    }
    // Cleared only once the edit has succeeded; on failure both flags still stand, and another
    // DicClose tries the areas again.
    m_bExcChanged = 0;
    m_bAnlChanged = 0;
  }
  return Close();
}

int CDicFileUser::WriteNewFile(const uint8_t* title, const char16_t* rights, const char16_t* guidance) {
#ifdef QIRO_ENGINE_DEFAULT_GUIDANCE
  // A null guidance takes the text set at build time, where there is one; otherwise null is passed
  // on.
  if (guidance == nullptr) guidance = QIRO_ENGINE_DEFAULT_GUIDANCE;
#endif
  return WriteNewDic(title, rights, guidance, 1, 0xFF);
}

// buf must hold 2048 bytes, the co-occurrence area and then the record area. Both are copied
// whole, whatever size3 and size4 say; the sizes only go into the directory. The exception area is
// filled with zeros, and size5 is its recorded size.
int CDicFileUser::SetBuffer(const uint8_t* buf, uint32_t size3, uint32_t size4, uint32_t size5) {
  if (buf == nullptr || size3 > kUserAreaSize || size4 > kUserAreaSize || size5 > kUserAreaSize)
    return SetError(DERR_ARG);
  for (uint32_t id = TBL_KYOKI; id <= 5; ++id)
    if (!IsUserEntryValid(id)) return SetError(DERR_NOTDIC);
  tagDICTABLE* dir = m_dicHeader.m_table;
  const std::vector<uint8_t> zeros(kUserAreaSize, 0);
  EditScope edit(*this);
  bool ok = m_edit.WriteAt(dir[TBL_KYOKI].dwOffset, buf, kUserAreaSize) &&
            m_edit.WriteAt(dir[TBL_RECOVER].dwOffset, buf + kUserAreaSize, kUserAreaSize) &&
            m_edit.WriteAt(dir[5].dwOffset, zeros.data(), kUserAreaSize);
  if (ok) {
    dir[TBL_KYOKI].dwSize = size3;
    dir[TBL_RECOVER].dwSize = size4;
    dir[5].dwSize = size5;
    // The sizes go to the file with the areas: a later failed edit reloads the
    // header from the file and would otherwise drop them.
    m_dicHeader.SetChgFlag();
    ok = m_dicHeader.Write(m_edit, kDicHeaderOffset, kDicHeaderSize);
  }
  return edit.End(ok ? 1 : 0);
}

// Works only while the dictionary is closed and gives null otherwise. It opens the file for
// reading, takes the two headers into locals so that the loaded state is untouched, reads the
// exception area and closes again. The result points into this object; a failure shows only as an
// area full of zeros.
uint8_t* CDicFileUser::GetExcCancel() {
  if (IsOpen()) return nullptr;
  bool ok = false;
  if (CheckDic()) {
    SetOpenMode(kAccessRead);
    if (Open()) {
      CCmnHeader ch;
      CDicHeader dh;
      ok = ch.Read(m_edit, kCmnHeaderOffset, kCmnHeaderSize) &&
           std::strncmp(reinterpret_cast<const char*>(ch.m_byFileID), "DIC", 8) == 0 && ch.m_dwVersion1 == 0 &&
           ch.m_dwVersion2 == 10 && dh.Read(m_edit, kDicHeaderOffset, kDicHeaderSize);
      if (ok) {
        const tagDICTABLE e = dh.m_table[5];
        std::memset(m_byExcCancel, 0, sizeof m_byExcCancel);
        // IsUserEntryValid looks at m_dicHeader, which is not loaded here, so the bounds are
        // tested on the local entry. The size limit keeps the read inside m_byExcCancel.
        ok = e.dwSize <= kUserAreaSize && e.dwOffset >= kFixedTablesEnd &&
             (e.dwSize == 0 || m_edit.ReadAt(e.dwOffset, m_byExcCancel, e.dwSize));
      }
      Close();
    }
  }
  // A read that failed midway may have left some bytes behind.
  if (!ok) std::memset(m_byExcCancel, 0, sizeof m_byExcCancel);
  return m_byExcCancel;
}

// Counts first and then returns: a counter at 41 gives 42. The new value is in memory only until
// the header is next written.
uint32_t CDicFileUser::NewTime() {
  const uint32_t t = m_dicHeader.m_dwTimeInfo + 1;
  m_dicHeader.m_dwTimeInfo = t;
  return t;
}

// index refers to the record now held in m_record. Only memory changes; nothing is written to the
// file here.
int CDicFileUser::ChgTimeInfo(uint16_t index) {
  if (index >= m_record.Cont().GetCount()) return SetError(DERR_ARG);
  return m_record.Cont().SetTimeInfo(index, NewTime());
}

int CDicFileUser::IncTimeInfo(uint32_t& t) {
  t = NewTime();
  return 1;
}

int CDicFileUser::GetAnlLearnData(uint8_t* out, uint32_t n) {
  if (out == nullptr || n > kUserAreaSize) return SetError(DERR_ARG);
  // With no area in the file and nothing set since loading, the answer is zeros.
  if (m_dicHeader.m_table[6].dwSize == 0 && !m_bAnlChanged)
    std::memset(out, 0, n);
  else
    std::memcpy(out, m_byAnlLearn, n);
  return 1;
}

int CDicFileUser::SetAnlLearnData(const uint8_t* in, uint32_t n) {
  if (in == nullptr || n > kUserAreaSize) return SetError(DERR_ARG);
  // Replaces the first n bytes and leaves the rest of the area; DicClose writes it to the file.
  std::memcpy(m_byAnlLearn, in, n);
  m_bAnlChanged = 1;
  return 1;
}

// ---- registration ----

CDicFileUser::Revival CDicFileUser::RevivalOf(const CTangoInfoEdit& e, bool deleted) {
  Revival r;
  r.hidden = e.Hinsi().IsInvisible() || e.Hinsi().IsColloquial();
  r.mark = (e.GetFlagA() & 0x40) != 0;
  r.deleted = deleted;
  return r;
}

// SearchKey gives a negative value on failure and 1 when the reading already has a record. A word
// found in that record is revived as RevivalOf says, or refused as a duplicate; any other word
// becomes a new entry. Every early return comes before WriteRecord, so a refused or failed word is
// not written.
int CDicFileUser::AppendTango(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg, int merge,
                              int learn, const tagCATGET* cat) {
  if (t == nullptr || t->yomi == nullptr || t->hyoki == nullptr) return SetError(DERR_ARG);
  if (!CheckKey(t->yomi) || !CheckWord(t->hyoki)) return 0;
  const int r = SearchKey(t->yomi, 1);
  if (r < 0) return 0;
  // A copy, because kind may change below and the caller's word is const. A learnt word of kind 4
  // becomes kind 2, which also makes stamp give it a new time.
  tagTANGO w = *t;
  if (merge && learn && w.kind == 4) w.kind = 2;
  CTangoInfoEdit e;
  if (!e.SetTangoInfo(&w)) return 0;
  if (seg != nullptr && seg->yomiLen != 0 && !e.SetKugiriInfo(seg)) return 0;
  const bool withCat = cat != nullptr && cat->userLen != 0;
  // Without a cat there is nothing to merge, and that counts as success.
  auto takeCat = [&](CTangoInfoEdit& x) {
    return !withCat || (x.MergeCat(cat, 0x80) && x.MergeCat(cat, 0x40));
  };
  // Only what the user chose is stamped when merging.
  auto stamp = [&]() { return !merge || w.kind == 2; };
  CDicContEdit& c = m_record.Cont();
  uint16_t i = 0;
  if (r == 1 && c.IsSameTangoExist(t->yomi, e, mode, i, 0) != -1) {
    // The changes are made on a copy, which SetTangoInfo then puts back at index i.
    CTangoInfoEdit copy;
    if (!copy.Copy(*c.GetTango(i))) return 0;
    const Revival again = RevivalOf(copy, c.IsDeleted(i));
    if (again.hidden) {
      copy.SetVisible();
      copy.ChgTangoKind(w.kind);
      if (stamp()) copy.SetTimeInfo(NewTime());
      // An existing entry takes the new segments only when a cat came too, which happens only
      // through MergeWordLast.
      if (seg != nullptr && seg->yomiLen != 0 && withCat) copy.SetKugiriInfo(seg);
      if (!takeCat(copy) || !m_record.SetTangoInfo(copy, i)) return 0;
    } else if (again.mark) {
      if (copy.Hinsi().GetHinsiCtr(0) < 2) {
        if (stamp()) copy.SetTimeInfo(NewTime());
        // Marked learnt-to-append, the word is in use again: it is revived in the line-up too.
        if (!takeCat(copy) || !m_record.SetTangoInfo(copy, i) || !m_record.SetLrnToAppend(i, 2)) return 0;
      } else {
        // This branch adds an entry beside the mark, so the limit applies as it does for a new
        // word.
        if (c.GetCount() >= kMaxEntries) return SetError(DERR_LIMIT);
        c.SetDelHinsi(i, w.hinsiNo);
        if (stamp()) e.SetTimeInfo(NewTime());
        if (!takeCat(e) || !m_record.SetTangoInfo(e)) return 0;
        // The added entry is the record's last, hence count - 1; position 0 puts it at the front.
        if (!m_record.SetLineupInfo(uint16_t(c.GetCount() - 1), 0)) return 0;
      }
    } else if (again.deleted) {
      // A word that was merely deleted comes back with its old time and kind.
      c.SetUndelete(i);
    } else {
      return SetError(DERR_DUPLICATE);
    }
  } else {
    if (r == 1 && c.GetCount() >= kMaxEntries) return SetError(DERR_LIMIT);
    if (stamp()) e.SetTimeInfo(NewTime());
    if (!takeCat(e)) return 0;
    // The index the entry will have, taken before it is added. With 7 entries it is 7: a word of
    // kind 2 moves from there to position 0, while a merged word of another kind stays at 7, the
    // end.
    const uint16_t at = uint16_t(r == 1 ? c.GetCount() : 0);
    if (!m_record.SetTangoInfo(e)) return 0;
    // A new word goes to the front of the line-up; merged words of another kind to its end.
    if (!m_record.SetLineupInfo(at, (merge && w.kind != 2) ? at : 0)) return 0;
  }
  // Taken again from the entries after the change, so that the record is written with a matching
  // value.
  m_record.m_byAppInfo = c.GetAppInfo();
  return WriteRecord(t->yomi);
}

int CDicFileUser::AppendWord(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg, int) {
  // User registration is bounded by the 512 entries of a record only.
  return AppendTango(t, mode, seg, 0, 0, nullptr);
}

int CDicFileUser::MergeWord(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg, int learn) {
  return AppendTango(t, mode, seg, 1, learn, nullptr);
}

int CDicFileUser::MergeWordLast(const tagTANGO* t, const tagHYOKIMODE& mode, const tagKGRINF* seg,
                                const tagCATGET* cat, int learn) {
  return AppendTango(t, mode, seg, 1, learn, cat);
}

int CDicFileUser::DeleteWord(const tagTANGO* t, const tagHYOKIMODE& mode) { return CDicFile::DeleteWord(t, mode); }

// Unlike AppendTango, this replaces an entry that holds the same word instead of reporting a
// duplicate. The caller's e is itself changed: it may get kind 2 and a new time.
int CDicFileUser::PutEntry(const uint8_t* reading, CTangoInfoEdit& e, const tagHYOKIMODE& mode, uint32_t flags,
                           int merge, int learn) {
  if (reading == nullptr) return SetError(DERR_ARG);
  if (!CheckKey(reading)) return 0;
  const int r = SearchKey(reading, 1);
  if (r < 0) return 0;
  uint32_t kind = e.GetTangoKind();
  if (merge && learn && kind == 4) {
    e.ChgTangoKind(2);
    kind = 2;
  }
  if (!(flags & kTimeOnlyFlags) && (!merge || kind == 2)) e.SetTimeInfo(NewTime());
  // The low five bits come from flags and the top three stay: 0xE5 with flags 3 gives 0xE3. The
  // mask also keeps kTimeOnlyFlags out of the record.
  m_record.m_byFlag = uint8_t((m_record.m_byFlag & 0xE0) | (flags & 0x1F));
  CDicContEdit& c = m_record.Cont();
  uint16_t i = 0;
  if (r == 1 && c.IsSameTangoExist(reading, e, mode, i, 0) != -1) {
    if (!m_record.SetTangoInfo(e, i)) return 0;
    // Replacing the content does not lift a deletion, so that is done separately.
    if (c.IsDeleted(i)) c.SetUndelete(i);
  } else {
    if (r == 1 && c.GetCount() >= kMaxEntries) return SetError(DERR_LIMIT);
    const uint16_t at = uint16_t(r == 1 ? c.GetCount() : 0);
    if (!m_record.SetTangoInfo(e)) return 0;
    if (!m_record.SetLineupInfo(at, (merge && kind != 2) ? at : 0)) return 0;
  }
  m_record.m_byAppInfo = c.GetAppInfo();
  return WriteRecord(reading);
}

int CDicFileUser::AppendWord(const uint8_t* reading, CTangoInfoEdit& e, const tagHYOKIMODE& mode, uint32_t flags) {
  return PutEntry(reading, e, mode, flags, 0, 0);
}

int CDicFileUser::MergeWord(const uint8_t* reading, CTangoInfoEdit& e, const tagHYOKIMODE& mode, uint32_t flags,
                            int learn) {
  return PutEntry(reading, e, mode, flags, 1, learn);
}

// ---- dependency learning ----

int CDicFileUser::GetKakari(tagDICGET* g, uint16_t n) {
  if (g == nullptr || g->yomi == nullptr) return SetError(DERR_ARG);
  int status = 0;
  if (!GetCont(g->yomi, status, 0)) return 0;
  g->status = uint32_t(status);
  // A reading that is not found is still a success; the caller tells it from g->status being 0.
  if (status == 0) return 1;
  return m_record.GetKakari(g, n);
}

int CDicFileUser::LrnKakari(const tagDICGET* g, uint16_t n) {
  if (g == nullptr || g->yomi == nullptr) return SetError(DERR_ARG);
  int status = 0;
  if (!GetCont(g->yomi, status, 1)) return 0;
  // With any status but 1 there is nothing to learn from, which is no error, and nothing is
  // written.
  if (status != 1) return 1;
  if (!m_record.LrnKakari(g, n)) return 0;
  return WriteRecord(g->yomi);
}

int CDicFileUser::LrnKakari(const tagTANGO* t) {
  if (t == nullptr || t->yomi == nullptr) return SetError(DERR_ARG);
  int status = 0;
  if (!GetCont(t->yomi, status, 1)) return 0;
  if (status != 1) return 1;
  if (!m_record.LrnKakari(t)) return 0;
  return WriteRecord(t->yomi);
}

// ---- cancels ----

int CDicFileUser::GetCatCancel(const char16_t* a, const char16_t* b, uint8_t kind) {
  // The cancel calls from here on work on the buffers in memory; DicClose writes those that
  // changed.
  return m_kyokiBuf.SearchCatLrn(a, b, kind, nullptr);
}
int CDicFileUser::ReviveCatCancel(const char16_t* a, const char16_t* b, uint8_t kind) {
  return m_kyokiBuf.ReviveCatLrn(a, b, kind);
}
int CDicFileUser::SetCatCancel(const char16_t* a, const char16_t* b, uint8_t kind) {
  return m_kyokiBuf.SetCatLrn(a, b, kind);
}
int CDicFileUser::SetCatCancelAll(const char16_t* a, const char16_t* b) { return m_kyokiBuf.SetCatLrnAll(a, b); }
int CDicFileUser::GetRecCancel(const tagRECOUT* rec) { return m_recoverBuf.SearchRecOut(rec); }
int CDicFileUser::ReviveRecCancel(const tagRECOUT* rec) { return m_recoverBuf.SearchRecOutRevive(rec); }
int CDicFileUser::SetRecCancel(const tagRECOUT* rec, uint32_t keep) {
  m_recoverBuf.SetRecOut(rec);
  // With keep 0 the cancel holds in memory only: DicClose passes over a buffer whose change flag
  // is clear, unless a later call sets it again.
  if (keep == 0) m_recoverBuf.ClearChgFlag();
  return 1;
}

// ---- conversion of an older user dictionary's headers ----

int CDicFileUser::ConvertVer(uint32_t, uint32_t) {
  // Both arguments are ignored. The file is opened for writing, its common header brought up to
  // date in memory, both headers written, and the file closed.
  SetOpenMode(kAccessReadWrite);
  if (!DicOpen()) return 0;
  static const uint8_t kDetail[8] = {'Q', 'I', 'R', 'O', 0, 0, 0, 0};
  m_cmnHeader.SetHBFileDetail(kDetail);
  m_cmnHeader.m_dwVersion2 = 10;
  _SYSTEMTIME st{};
  GetToday(&st);
  m_cmnHeader.SetDate(st.wYear, st.wMonth, st.wDay);
  uint8_t* c = m_cmnHeader.m_byComment;
  uint32_t end = 0;
  while (end < 64 && c[end] != 0) ++end;
  // The comment may fill all 64 bytes with no closing zero, so the search is bounded by end. Case
  // is ignored and only the first match changes: "qiro12 user" becomes "QIRO13 user", the same
  // length, so the text after it stays put.
  for (uint32_t p = 0; p <= 57 && p + 6 <= end; ++p) {
    if (strncasecmp(reinterpret_cast<const char*>(c + p), "QIRO12", 6) == 0) {
      std::memcpy(c + p, "QIRO13", 6);
      break;
    }
  }
  // One edit for both headers, so that they reach the file together or not at all.
  EditScope edit(*this);
  const int ok = m_cmnHeader.Write(m_edit, kCmnHeaderOffset, kCmnHeaderSize) &&
                 m_dicHeader.Write(m_edit, kDicHeaderOffset, kDicHeaderSize);
  if (!edit.End(ok)) return 0;
  return DicClose();
}

QIRO_ENGINE_NAMESPACE_END
