// Changing a word of a set, hiding system words, and attaching co-occurrence
// pairs and category data. Every change lands in the user dictionary's record
// of the reading: a word that only a system dictionary holds is copied there
// first.
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "set/dicset.h"
#include "port/dicerr.h"
#include "port/dplatform.h"
#include "storage/charconv.h"

// Finds a word through GetCont and SearchSameTango, edits the user record in memory, and then
// writes it back. The code taken from m_lineup decides the path: a user entry is changed where it
// is, while a system word goes through GetAppendTango into a local copy that is added to the
// record. Because the lookup fills shared state (m_dwFound, m_lineup, the user record), the code
// is taken before the line-up is reset, and a failed edit resets the record so that half a change
// is not kept. The three searches share m_pList between calls: pac->mode 0 starts a walk, 2 reads
// at the current place, and other values go on with the listing.
QIRO_ENGINE_NAMESPACE_BEGIN

namespace {

bool IsWord(const tagTANGO* t) { return t && t->yomi && t->hyoki; }

// Checks the words an operation is given. A failure that no step names gives
// last error 0, never an earlier call's error.
int CheckWords(std::initializer_list<const tagTANGO*> words) {
  dSetLastError(0);
  for (const tagTANGO* t : words) {
    if (!IsWord(t)) return SetError(DERR_ARG);
    // Measuring up to one past the maximum is enough to tell a reading that is too long from one
    // of exactly the maximum length.
    if (KeyLength(t->yomi, kMaxYomiLen + 1) > kMaxYomiLen) return SetError(DERR_READINGLEN);
  }
  return 1;
}

std::u16string Hyoki(const tagTANGO* t) {
  return std::u16string(t->hyoki, KeyLength(t->hyoki, CTangoInfoEdit::kMaxHyoki + 1));
}

// Connection data follows the part of speech the word takes.
int FollowConj(CTangoInfoEdit& e, uint32_t hinsiNo) {
  // With no connection data, or with kAnyHinsi, there is nothing to follow and the result counts
  // as success.
  return (e.Hinsi().HasConj() && hinsiNo != kAnyHinsi) ? e.UpdateRensetsu(nullptr, hinsiNo) : 1;
}

bool IsFull(CDicRecord& rec) { return rec.Cont().GetCount() >= CDicContEdit::kMaxTango; }

}  // namespace

// On success, code holds the line-up value of the match. Callers reset the line-up afterwards, so
// they keep this value and not the position.
int CDicSet::FindSetWord(const tagTANGO* t, const CDicProperty& prop, uint16_t& code) {
  if (!GetCont(t->yomi, prop, 0, 1)) return 0;
  bool anyRecord = false;
  for (uint32_t s = 0; s < kSetSlots; ++s) anyRecord = anyRecord || m_dwFound[s];
  uint32_t pos = 0;
  if (!anyRecord || !SearchSameTango(t, prop.GetHyokiMode(), pos, 1)) return SetError(DERR_NOTFOUND);
  code = m_lineup.Get(pos);
  return 1;
}

// Expects room in the record (see IsFull) and leaves writing it to the caller. The count before
// the addition is the new entry's index: with 3 entries present, n is 3, and the line-up place is
// 0 for front or 3 for the end.
int CDicSet::AddUserEntry(CDicFileUser& user, const CTangoInfoEdit& e, bool front) {
  CDicRecord& rec = user.GetRecord();
  const uint16_t n = uint16_t(rec.Cont().GetCount());
  if (!rec.SetTangoInfo(e) || !rec.SetLineupInfo(n, front ? 0 : n)) return 0;
  return front ? user.ChgTimeInfo(n) : 1;
}

// Adds the copy at the end of the user record's line-up and marks it deleted there, which is how a
// word of a read-only dictionary gets hidden. The caller checks for room first and writes the
// record afterwards.
int CDicSet::AddHidingCopy(CDicRecord& rec, const CTangoInfoEdit& copy, uint32_t no) {
  const uint16_t n = uint16_t(rec.Cont().GetCount());
  if (!rec.SetTangoInfo(copy) || !rec.SetLineupInfo(n, n)) return 0;
  const CTangoInfoEdit* e = rec.Cont().GetTango(n);
  if (e == nullptr) return 0;
  // The whole entry is marked when no particular part of speech is meant or when it has fewer than
  // two. With three parts of speech and a definite number, just that one is marked and the other
  // two stay usable.
  if (no == kAnyHinsi || e->Hinsi().GetHinsiCtr(1) < 2) return rec.Cont().SetDeleted(n);
  return rec.Cont().SetDelHinsi(n, no);
}

// Takes the comments from the first matching entry that has both the part of speech and a comment.
// Finding none is still success and leaves info as the caller passed it, so callers look at its
// count; 0 is returned for real failures.
int CDicSet::GetCmntInfo(const tagTANGO* t, CCmntInfo& info, const CDicProperty& prop) {
  if (!CheckWords({t})) return 0;
  if (!GetCont(t->yomi, prop, 0, 1)) return 0;
  const int walked = ForSameWord(t, prop.GetHyokiMode(), [&](const CTangoInfoEdit& e) {
    const CDicHinsi& h = e.Hinsi();
    for (uint32_t k = 0, n = h.GetHinsiCtr(1); k < n; ++k) {
      if (h.GetHinsiNo(k, 1) != t->hinsiNo || !e.IsCmntInfoExist(0)) continue;
      e.GetCmntInfo(info);
      return true;
    }
    return false;
  });
  return walked < 0 ? 0 : 1;
}

// Stores the new word first and deletes the old one last, so a failure on the way leaves the old
// word in place. A new reading means another record and goes through AppendWord; with the same
// reading the change is made within one record.
int CDicSet::ChangeWord(const tagTANGO* oldT, const tagTANGO* newT, const CDicProperty& prop) {
  if (!CheckWords({oldT, newT})) return 0;
  if (!CheckKey(newT->yomi) || !CheckWord(newT->hyoki)) return 0;
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;

  CCmntInfo info;
  // The comments are collected before anything is edited, as the old word that carries them is
  // deleted at the end.
  if (!GetCmntInfo(oldT, info, prop)) return 0;
  info.CheckAndDeleteCmntInfo(newT->hinsiNo);
  const bool withCmnt = info.GetCount() != 0;

  if (std::strcmp(reinterpret_cast<const char*>(oldT->yomi), reinterpret_cast<const char*>(newT->yomi)) != 0) {
    if (!AppendWord(newT, prop, 0, nullptr, nullptr, 0)) return 0;
    if (withCmnt && !SetCmntInfo(newT, info, prop)) return 0;
    return DeleteWord(oldT, prop, 0) ? 1 : 0;
  }

  if (!GetCont(newT->yomi, prop, 0, 1)) return 0;
  bool anyRecord = false;
  for (uint32_t s = 0; s < kSetSlots; ++s) anyRecord = anyRecord || m_dwFound[s];
  if (!anyRecord) return SetError(DERR_NOTFOUND);
  const tagHYOKIMODE& hm = prop.GetHyokiMode();
  // Kind is left out of this test: a word is the same word when written form and part of speech
  // agree, and a change of kind alone must not lead to the deletion at the end.
  const bool changed = Hyoki(oldT) != Hyoki(newT) || oldT->hinsiNo != newT->hinsiNo;
  if (!changed && oldT->kind == newT->kind) return SetError(DERR_DUPLICATE);

  CDicRecord& rec = user->GetRecord();
  // From the first edit of the record in memory on, a failure drops the record.
  auto fail = [&]() {
    rec.Init();
    m_lineup.Init();
    return 0;
  };
  uint32_t pos = 0;
  if (SearchSameTango(newT, hm, pos, 1)) {
    const uint16_t code = m_lineup.Get(pos);
    const CTangoInfoEdit* e = TangoOf(code);
    if (e == nullptr) return SetError(DERR_ARG);
    const bool invisible = e->Hinsi().IsInvisible();
    const bool hidden = invisible || e->Hinsi().IsColloquial();
    // A word of several parts of speech changes one of them (any: all of them in place).
    const bool several = e->Hinsi().GetHinsiCtr(0) > 1 && newT->hinsiNo != kAnyHinsi;
    // A visible entry can take nothing but a new kind. If the caller moves a word from kind 1 to 2
    // and the entry found has kind 1, the change goes on; if it already has kind 2, it is a
    // duplicate. An invisible entry is revived instead, even for a different new word.
    if (!invisible && (changed || e->GetTangoKind() == newT->kind)) return SetError(DERR_DUPLICATE);

    if (IsUserCode(code)) {
      // The low ten bits of a user code are the entry's index in the user record.
      const uint16_t i = code & 0x3FF;
      if (hidden && !rec.Cont().SetVisible(i)) return fail();
      if (several) {
        // The part of speech moves out of the shared entry into one of its own.
        if (IsFull(rec)) {
          // SetVisible may already have edited the record, so it is dropped here. The error is set
          // after the drop so that it is the one the caller reads.
          fail();
          return SetError(DERR_LIMIT);
        }
        CTangoInfoEdit own;
        // The new entry is appended behind the others, so index i still means the shared entry
        // when its part of speech is removed.
        if (!own.SetTangoInfo(newT) || (withCmnt && !own.SetCmntInfo(info)) || !AddUserEntry(*user, own, true) ||
            !rec.Cont().SetDelHinsi(i, newT->hinsiNo))
          return fail();
      } else if (!rec.ChgTangoKind(i, newT->kind) || !user->ChgTimeInfo(i)) {
        return fail();
      }
      // Fetched again, because the steps above have edited the record since e was read.
      const CTangoInfoEdit* now = rec.Cont().GetTango(i);
      if (now && now->Hinsi().HasConj()) {
        CTangoInfoEdit upd;
        if (!upd.Copy(*now) || !FollowConj(upd, newT->hinsiNo) || !rec.SetTangoInfo(upd, i)) return fail();
      }
    } else {
      // Up to AddUserEntry only the local copy is worked on, so these failures return without
      // dropping the record.
      if (IsFull(rec)) return SetError(DERR_LIMIT);
      CTangoInfoEdit copy;
      if (!GetAppendTango(copy, code, 0, 0) || !FollowConj(copy, newT->hinsiNo)) return 0;
      if (hidden) copy.SetVisible();
      if (!copy.ChgTangoKind(newT->kind) || (withCmnt && !copy.SetCmntInfo(info))) return 0;
      if (!AddUserEntry(*user, copy, true)) return fail();
    }
    if (!user->WriteRecord(newT->yomi)) return fail();
    m_lineup.Init();
    // A change of kind only: old and new are the same word, nothing to delete.
    if (!changed) return 1;
  } else {
    // Registering the word and then deleting it again would lose it.
    if (!changed) return SetError(DERR_NOTFOUND);
    CTangoInfoEdit e;
    if (!e.SetTangoInfo(newT) || (withCmnt && !e.SetCmntInfo(info))) return 0;
    const int added = user->AppendWord(newT->yomi, e, hm, 0);
    // The line-up is reset before the result is tested, so that it is not left standing after
    // either outcome.
    m_lineup.Init();
    if (!added) return 0;
  }
  return DeleteWord(oldT, prop, 0);
}

// Succeeds when the word was removed from the automatic store or matched in the set, even if there
// was nothing to hide. For kAnyHinsi the copies are hidden whole.
int CDicSet::DeleteSystemWord(const tagTANGO* t, const CDicProperty& prop) {
  if (!CheckWords({t})) return 0;
  CTmpAutoIndex* store = m_pTmpAuto ? m_pTmpAuto->Index() : nullptr;
  const bool stored = store && store->DeleteTango(t) == 1;
  auto notFound = [&]() { return stored ? 1 : SetError(DERR_NOTFOUND); };
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  if (!GetCont(t->yomi, prop, 0, 1)) return 0;
  bool anyRecord = false;
  for (uint32_t s = 0; s < kSetSlots; ++s) anyRecord = anyRecord || m_dwFound[s];
  if (!anyRecord) return notFound();

  const tagHYOKIMODE& hm = prop.GetHyokiMode();
  CDicRecord& rec = user->GetRecord();
  bool matched = false, edited = false;
  auto drop = [&]() {
    // An untouched record is kept. It is reset only once a copy may have gone into it.
    if (edited) rec.Init();
    m_lineup.Init();
    return 0;
  };
  // The heads of the runs as the line-up stood before this walk.
  const uint32_t count = m_lineup.GetCount();
  for (uint32_t p = 0; p < count;) {
    const uint16_t c = m_lineup.Get(p);
    // Steps from the head of one run to the head of the next; kLineupNone means the last run was
    // reached and ends the loop.
    const uint32_t next = m_lineup.GetNextIndex(p);
    p = next == kLineupNone ? count : next;
    if (c & kLineupDeleted) continue;
    const CTangoInfoEdit* e = TangoOf(c);
    if (e == nullptr || !e->IsSameTango(t, hm, 1, nullptr)) continue;
    // Set before user entries are skipped, so a word held by the user dictionary alone gives
    // success without a write and not DERR_NOTFOUND.
    matched = true;
    if (IsUserCode(c)) continue;
    CTangoInfoEdit copy;
    if (!GetAppendTango(copy, c, 0, 0)) return drop();
    // Only words of kind 1 are hidden; other kinds stay in the line-up.
    if (copy.GetTangoKind() != 1) continue;
    // Tested for each match, since each hidden word takes one more entry in the record.
    if (IsFull(rec)) {
      drop();
      return SetError(DERR_LIMIT);
    }
    edited = true;
    if (!AddHidingCopy(rec, copy, t->hinsiNo)) return drop();
  }
  if (!matched) return notFound();
  // Nothing to hide (user entries, other kinds): the record stays as it is.
  if (edited && !user->WriteRecord(t->yomi)) return drop();
  m_lineup.Init();
  return 1;
}

int CDicSet::AppendUserKyoki(const tagTANGO* a, const tagTANGO* b, uint8_t* codeA, uint8_t* codeB, int update,
                             const CDicProperty& prop) {
  if (!CheckWords({a, b})) return 0;
  if (codeA == nullptr || codeB == nullptr) return SetError(DERR_ARG);
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  // This can exchange a and b together with their codes, so it must come before the lookup: the
  // pair is stored under the reading of whichever word is a afterwards.
  CCatInfo::GetKeyTango(a, b, codeA, codeB);
  uint16_t code = 0;
  if (!FindSetWord(a, prop, code)) return 0;
  m_lineup.Init();
  if (IsUserCode(code)) return user->AppendUserKyoki(a, b, codeA, codeB, update, prop.GetHyokiMode());

  CDicRecord& rec = user->GetRecord();
  if (IsFull(rec)) return SetError(DERR_LIMIT);
  CTangoInfoEdit copy;
  // The copy takes the pair as a new entry, whatever the caller's update switch.
  if (!GetAppendTango(copy, code, 0, 0) || !copy.AppendCat(a, b, codeA, codeB)) return 0;
  // The copy joins the end of the line-up, so attaching a pair does not move the word to the
  // front.
  if (!AddUserEntry(*user, copy, false) || !user->WriteRecord(a->yomi)) {
    rec.Init();
    return 0;
  }
  return 1;
}

int CDicSet::AppendCatGet(const tagTANGO* t, const tagCATGET* cat, int both, const CDicProperty& prop) {
  if (!CheckWords({t})) return 0;
  if (cat == nullptr) return SetError(DERR_ARG);
  if (!CheckKey(t->yomi) || !CheckWord(t->hyoki)) return 0;
  CDicFileUser* user = WritableUser();
  if (user == nullptr) return 0;
  uint16_t code = 0;
  if (!FindSetWord(t, prop, code)) return 0;
  m_lineup.Init();
  if (IsUserCode(code)) return user->AppendCatGet(t, cat, both, prop.GetHyokiMode());

  CDicRecord& rec = user->GetRecord();
  if (IsFull(rec)) return SetError(DERR_LIMIT);
  CTangoInfoEdit copy;
  // The data is merged under 0x80, and a second time under 0x40 when both is set. All of this
  // happens in the local copy, so a failure needs no reset of the record.
  if (!GetAppendTango(copy, code, 0, 0) || !copy.MergeCat(cat, 0x80) || (both && !copy.MergeCat(cat, 0x40)))
    return 0;
  if (!AddUserEntry(*user, copy, false) || !user->WriteRecord(t->yomi)) {
    rec.Init();
    return 0;
  }
  return 1;
}

// ---- the three walks over the set's listing ------------------------------------

int CDicSet::StartList() {
  // A walk sees the members as they are when it starts.
  if (!Open()) return 0;
  // The listing object is made at the first walk and reused by later ones; Init then sets it up
  // for the new walk.
  if (!m_pList) {
    m_pList.reset(new (std::nothrow) CDicSetList());
    if (!m_pList) return SetError(DERR_NOMEMORY);
  }
  return m_pList->Init(*this);
}

int CDicSet::Search(tagSRCHPAC* pac, tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, uint32_t* count,
                    uint32_t* percent, const CDicProperty& prop, int& status) {
  dSetLastError(0);
  if (pac == nullptr || t == nullptr || percent == nullptr) return SetError(DERR_ARG);
  int ok = 0;
  if (pac->mode == 0) {
    ok = StartList() && m_pList->GetListStart(*this, pac, t, flags, count, percent, prop, status, kgr, nullptr);
  } else if (!m_pList) {
    // Nothing to continue: no walk was started.
    return SetError(0);
  } else if (pac->mode == 2) {
    ok = m_pList->GetListOnly(*this, t, flags, status, kgr, nullptr);
  } else {
    ok = m_pList->GetList(*this, pac, t, flags, count, percent, prop, status, kgr, nullptr);
  }
  if (!ok) return 0;
  // At kListEnd the value of percent is left as the listing call set it.
  if (status != kListEnd) *percent = m_pList->GetPercent(*this);
  return 1;
}

// Mode 2 steps to the next word before reading. Without that step it would deliver the same word
// again, because a category read stays on its word.
int CDicSet::SearchCatGet(tagSRCHPAC* pac, tagTANGO* t, tagCATGET* cat, uint32_t* percent, const CDicProperty& prop,
                          int& status) {
  dSetLastError(0);
  if (pac == nullptr || t == nullptr || cat == nullptr || percent == nullptr) return SetError(DERR_ARG);
  uint32_t flags = 7 | kListCategory, count = 0;
  int ok = 0;
  if (pac->mode == 0) {
    ok = StartList() && m_pList->GetListStart(*this, pac, t, flags, &count, percent, prop, status, nullptr, cat);
  } else if (!m_pList) {
    return SetError(0);
  } else if (pac->mode == 2) {
    // Reading a word's categories does not move past it.
    m_pList->NextTango(*this);
    ok = m_pList->GetListOnly(*this, t, flags, status, nullptr, cat);
  } else {
    ok = m_pList->GetList(*this, pac, t, flags, &count, percent, prop, status, nullptr, cat);
  }
  if (!ok) return 0;
  if (status != kListEnd) *percent = m_pList->GetPercent(*this);
  return 1;
}

// Delivers one pair per call. m_dwKyokiIndex and the listing position carry over between calls:
// for a word with two pairs, mode 0 gives the first, mode 2 the second, and the next mode 2 finds
// none left and goes on to the following word.
int CDicSet::SearchUserKyoki(tagSRCHPAC* pac, tagTANGO* a, tagTANGO* b, uint32_t* percent, uint8_t* codeA,
                             uint8_t* codeB, const CDicProperty& prop, int& status) {
  dSetLastError(0);
  if (pac == nullptr || a == nullptr || b == nullptr || percent == nullptr || codeA == nullptr || codeB == nullptr)
    return SetError(DERR_ARG);
  uint32_t flags = 7 | kListCategory, count = 0;
  std::vector<uint8_t> work(kListCatMax);
  // The buffer lives for one call, so a continued search reads the word's categories again and
  // relies on the kept index to find its place.
  tagCATGET cat{work.data(), uint32_t(work.size()), 0, 0};
  // The next pair of the word at the listing's position, from the entry index on.
  auto pair = [&]() { return CCatInfo::CnvCatGetToUtCat(&cat, m_dwKyokiIndex, a, b, codeA, codeB, 0) != 0; };
  auto nextWord = [&]() {
    // The index counts within one word, so it has to return to 0 whenever the listing moves on.
    m_dwKyokiIndex = 0;
    m_pList->NextTango(*this);
  };
  if (pac->mode != 2) {
    int ok = 0;
    if (pac->mode == 0) {
      ok = StartList() && m_pList->GetListStart(*this, pac, a, flags, &count, percent, prop, status, nullptr, &cat);
    } else if (m_pList) {
      ok = m_pList->GetList(*this, pac, a, flags, &count, percent, prop, status, nullptr, &cat);
    } else {
      return SetError(0);
    }
    // Modes other than 2 begin with a newly listed word, so an index left from an earlier word
    // must not be used on it.
    m_dwKyokiIndex = 0;
    if (!ok) return 0;
    // Any status but kListDelivered goes to the caller as it is, since there is no word to take a
    // pair from.
    if (status != kListDelivered) {
      if (status != kListEnd) *percent = m_pList->GetPercent(*this);
      return 1;
    }
    if (pair()) {
      *percent = m_pList->GetPercent(*this);
      return 1;
    }
    nextWord();
  } else if (!m_pList) {
    return SetError(0);
  }
  for (;;) {
    // Words without a further pair are passed over inside this loop. It ends with a pair, with a
    // failure, or when the listing reports something other than a delivered word.
    if (!m_pList->GetListOnly(*this, a, flags, status, nullptr, &cat)) return 0;
    if (status != kListDelivered || pair()) {
      *percent = m_pList->GetPercent(*this);
      return 1;
    }
    nextWord();
  }
}

QIRO_ENGINE_NAMESPACE_END
