// The dictionary manager's word operations: registration by the user on the
// current set, and the operations a dictionary handle addresses, routed to
// the file, set or previous-generation object the handle names.
#include <cstring>
#include <vector>

#include "dicfile/userdic.h"
#include "manager/dicmng.h"
#include "port/dicerr.h"
#include "port/dplatform.h"

// Registers, deletes, merges, searches and annotates words, either on the current set or on the
// target named by a handle. WriteRoute and ReadRoute turn a handle's bits into a file, a set or
// the previous-generation dictionary, and OnWrite runs the matching one of two callbacks. Files
// are given the written-form mode from HyokiMode(), while sets mostly take m_property. Some state
// outlives a call: m_dwAppendError for GetAppWordError, m_dwKyokiIndex for co-occurrence walks
// over a file, and m_dwMergeState for MergeUserKyoki.
QIRO_ENGINE_NAMESPACE_BEGIN

namespace {

constexpr uint32_t kKyokiWork = 4096;            // category data of one word
constexpr uint32_t kPairCode = 3;                // category code of one word of a pair
constexpr uint8_t kWalkFirst[] = {0x23, 0};      // "#": the first reading of a whole walk
constexpr uint8_t kWalkLast[] = {229, 0};        // the code after every reading

// The request of a walk over every reading, standing where `current` says.
struct WholeWalk {
  // pac holds pointers to range and mask of the same object, so a WholeWalk must stay where it was
  // built: a copy's pac would still point into the original. The two bounds are constants behind a
  // cast and must not be written through.
  tagSEARCH range;
  uint8_t mask[70];
  tagSRCHPAC pac;
  WholeWalk(uint8_t* current, uint32_t mode, int wide)
      : range{const_cast<uint8_t*>(kWalkFirst), const_cast<uint8_t*>(kWalkLast), current},
        pac{&range, mask, mode, 7} {
    // Without wide just the first 42 entries are set; entries 42 to 69 then hold no defined value
    // and must not be read.
    std::memset(mask, 1, wide ? 70 : 42);
  }
};

// A word walk hands the word out into the caller's reading and written-form
// buffers: both must be there, as the range and the part-of-speech mask.
bool WalkArgsPresent(const tagWALKSTEP& s) {
  return s.word != nullptr && s.word->yomi != nullptr && s.word->hyoki != nullptr && s.request.search != nullptr &&
         s.request.hinsiMask != nullptr;
}

}  // namespace

// ---- routing ----

CDicManager::Route CDicManager::WriteRoute(uint32_t handle) {
  // The file bit is tested before the set bit, and kHandleList chooses between the two objects
  // opened by name: kHandleFileWrite alone gives m_writeFile, together with kHandleList it gives
  // m_writeSet. If that object is absent the route stays empty.
  Route r;
  if (handle & kHandleFileWrite) {
    if (handle & kHandleList)
      r.set = m_writeSet.get();
    else
      r.file = m_writeFile.get();
  } else if (handle & kHandleSetWrite) {
    r.set = SetOfHandle(handle);
    // Separates a set handle whose set is not there from a handle that names nothing. For the
    // first, callers return 0 without setting an error of their own; for the second they set one.
    r.missingSet = r.set == nullptr;
  }
  return r;
}

CDicManager::Route CDicManager::ReadRoute(uint32_t handle) {
  Route r;
  // Write handles are good for reading as well. If a handle carries both file bits, the read
  // object wins.
  if (handle & (kHandleFileRead | kHandleFileWrite)) {
    const bool read = (handle & kHandleFileRead) != 0;
    if (handle & kHandleList)
      r.set = read ? m_readSet.get() : m_writeSet.get();
    else
      r.file = read ? m_readFile.get() : m_writeFile.get();
  } else if (handle & (kHandleSetRead | kHandleSetWrite)) {
    r.set = SetOfHandle(handle);
    r.missingSet = r.set == nullptr;
  } else if (handle & kHandleOld) {
    r.old = m_oldDic.get();
  }
  return r;
}

// Runs onFile or onSet on the handle's target and reduces any nonzero result to 1. noRoute is the
// error for a handle that leads nowhere, because callers differ between DERR_ARG and DERR_NOSET.
template <class FileOp, class SetOp>
int CDicManager::OnWrite(uint32_t handle, uint32_t noRoute, FileOp&& onFile, SetOp&& onSet) {
  const Route r = WriteRoute(handle);
  if (r.file) return onFile(*r.file) ? 1 : 0;
  if (r.set) return onSet(*r.set) ? 1 : 0;
  if (r.missingSet) return 0;
  return SetError(noRoute);
}

// ---- registration by the user on the current set ----

int CDicManager::AppendWord(const tagTANGO* word) {
  // Every failing path leaves its error in m_dwAppendError, which GetAppWordError translates.
  // Success does not clear it, so that value is worth reading only after a 0.
  CDicSet* set = CurrentSet();
  // The order matters: the set and word are tested before use, and the access mode is chosen
  // before Open applies it.
  if (set == nullptr || word == nullptr || !set->CheckDic() || !set->SetDicOpenMode(kAccessReadWrite) ||
      !set->Open()) {
    // Only a null word needs an error set here; in the other cases the call that failed has left
    // its own.
    if (set && word == nullptr) dSetLastError(DERR_ARG);
    m_dwAppendError = dGetLastError();
    return 0;
  }
  const int ok = set->AppendWord(word, m_property, 0, nullptr, nullptr, 0);
  if (!ok) m_dwAppendError = dGetLastError();
  // A word that is already registered is refused by AppendWord, yet it still goes to LrnKakari
  // like a new one. After a success the short circuit keeps an old m_dwAppendError from mattering.
  if (ok || m_dwAppendError == DERR_DUPLICATE) set->LrnKakari(word);
  const int closed = set->Close();
  // A failed close outweighs the append: its error replaces the recorded one, and the result is 0
  // even if the word went in.
  if (!closed) {
    m_dwAppendError = dGetLastError();
    return 0;
  }
  // Close may have changed the last error, so the append's own is put back.
  if (!ok) dSetLastError(m_dwAppendError);
  return ok;
}

uint32_t CDicManager::GetAppWordError() const {
  // Folds the engine's errors into a small code. Registering a word twice, for instance, records
  // DERR_DUPLICATE and gives 9, while both DERR_BLOCKWRITE and DERR_BLOCKFULL give 2.
  switch (m_dwAppendError) {
    case DERR_DUPLICATE:
      return 9;
    case DERR_DISKFULL:
      return 3;
    case DERR_BLOCKWRITE:
    case DERR_BLOCKFULL:
      return 2;
    case DERR_LIMIT:
      return 1;
    case DERR_NOSET:
    case DERR_USERDIC:
      return 4;
    case DERR_READINGLEN:
      return 7;
    case DERR_READINGBYTE:
      return 8;
    case DERR_READINGSTART:
      return 10;
    case DERR_WORDLEN:
    case DERR_WORDCTRL:
      return 5;
    default:  // 6 and 7 (not a dictionary, wrong version) and anything else
      return 6;
  }
}

// Follows the same open, change and close sequence as AppendWord but reports through the last
// error alone; m_dwAppendError is not touched.
int CDicManager::DeleteWord(const tagTANGO* word, uint16_t flag) {
  CDicSet* set = CurrentSet();
  if (set == nullptr) return 0;
  if (word == nullptr) return SetError(DERR_ARG);
  if (!set->CheckDic() || !set->SetDicOpenMode(kAccessReadWrite) || !set->Open()) return 0;
  const int ok = set->DeleteWord(word, m_property, flag);
  const uint32_t e = dGetLastError();
  if (!set->Close()) return 0;
  dSetLastError(e);
  return ok;
}

uint32_t CDicManager::GetAutoAppMode(const uint8_t* hinsiAnl) {
  const uint32_t kind = CDicSet::GetAutoKind(hinsiAnl);
  // Kinds count from 1 and the stored modes from 0: kind 3 reads entry 2. A kind outside 1 to 7
  // has no entry and gives mode 0.
  if (kind < 1 || kind > 7) return 0;
  return m_property.GetAutoAppendMode(m_property.GetCurrentSet(), kind - 1);
}

// ---- learning on the current set ----

int CDicManager::AppendWordAuto(tagDICGET* g, const tagKGRINF* kgr, uint32_t kind) {
  // kind is used as the entry number directly, without the subtraction GetAutoAppMode makes.
  const uint32_t mode = m_property.GetAutoAppendMode(m_property.GetCurrentSet(), kind);
  return Gated([&](CDicSet& s) { return s.AppendWordAuto(g, m_property, mode, kgr); });
}

int CDicManager::AppendWordTorikomi(tagDICGET* g, const tagKGRINF* kgr, uint32_t set) {
  const tagSETVALUES* v = m_property.GetSetValues(set);
  // A set without values, or with take-in switched off, means there is nothing to do, which counts
  // as success. Otherwise the words are added with the fixed mode 1 instead of the stored
  // automatic mode.
  if (v == nullptr || v->value[SETVAL_TAKEIN] == 0) return 1;
  return Gated([&](CDicSet& s) { return s.AppendWordAuto(g, m_property, 1, kgr); });
}

int CDicManager::LrnAutoTangoReal(tagDICGET* g) {
  // g may be null at this point; GetAutoAppMode is then given a null analysis instead of reading
  // through g.
  return Gated([&](CDicSet& s) { return s.LrnAutoTangoReal(g, m_property, GetAutoAppMode(g ? g->anl : nullptr)); });
}

// ---- words by handle: writing ----

int CDicManager::AppendWord(uint32_t handle, const tagTANGO* word, const tagKGRINF* seg, int fileFlag, int setFlag) {
  // fileFlag reaches only a file and setFlag only a set, so the caller can pass both without
  // knowing what the handle names.
  if (word == nullptr) return SetError(DERR_ARG);
  return OnWrite(
      handle, DERR_ARG, [&](CDicFile& f) { return f.AppendWord(word, HyokiMode(), seg, fileFlag); },
      [&](CDicSet& s) { return s.AppendWord(word, m_property, 0, nullptr, seg, setFlag); });
}

int CDicManager::DeleteWord(uint32_t handle, const tagTANGO* word) {
  if (word == nullptr) return SetError(DERR_ARG);
  return OnWrite(
      handle, DERR_ARG, [&](CDicFile& f) { return f.DeleteWord(word, HyokiMode()); },
      [&](CDicSet& s) { return s.DeleteWord(word, m_property, 0); });
}

int CDicManager::MergeWord(uint32_t handle, const tagTANGO* word, const tagKGRINF* seg, int learn) {
  if (word == nullptr) return SetError(DERR_ARG);
  return OnWrite(
      handle, DERR_ARG, [&](CDicFile& f) { return f.MergeWord(word, HyokiMode(), seg, learn); },
      [&](CDicSet& s) { return s.MergeWord(word, m_property, 0, nullptr, seg, learn); });
}

int CDicManager::GabCollect(uint32_t handle, uint32_t block, uint32_t* next, int& more) {
  return OnWrite(
      handle, DERR_ARG, [&](CDicFile& f) { return f.GabCollect(block, next, more); },
      [&](CDicSet& s) { return s.GabCollect(block, next, more); });
}

int CDicManager::ExtendBlock(uint32_t handle, uint32_t start, uint32_t* next, uint32_t* percent, int& more) {
  return OnWrite(
      handle, DERR_ARG, [&](CDicFile& f) { return f.ExtendBlock(start, next, percent, more); },
      [&](CDicSet& s) { return s.ExtendBlock(start, next, percent, more); });
}

// Works on sets only. A handle to a single file is routed normally and then refused with DERR_ARG
// by its callback; the same pattern serves the other set-only calls below.
int CDicManager::MergeWordLast(uint32_t handle, const tagTANGO* word, const tagKGRINF* seg, const tagCATGET* cat,
                               int last) {
  if (word == nullptr) return SetError(DERR_ARG);
  return OnWrite(
      handle, DERR_ARG, [](CDicFile&) { return SetError(DERR_ARG); },
      [&](CDicSet& s) { return s.MergeWordLast(word, m_property, seg, cat, last); });
}

int CDicManager::LrnCat(uint32_t handle, const tagTANGO* a, const tagTANGO* b, uint8_t* code) {
  return OnWrite(
      handle, DERR_ARG, [](CDicFile&) { return SetError(DERR_ARG); },
      [&](CDicSet& s) { return s.LrnCat(a, b, code); });
}

int CDicManager::SearchAi(uint32_t handle, const tagTANGO* a, const tagTANGO* b, const uint8_t* six) {
  return OnWrite(
      handle, DERR_ARG, [](CDicFile&) { return SetError(DERR_ARG); },
      [&](CDicSet& s) { return s.SearchAi(a, b, six); });
}

// Although this only asks for values, it goes through OnWrite, so the handle must carry a write
// bit.
int CDicManager::GetTopHinsi(uint32_t handle, const uint8_t* reading, uint32_t& no, uint32_t& bits, int& levelDown,
                             int& notFound) {
  return OnWrite(
      handle, DERR_ARG, [](CDicFile&) { return SetError(DERR_ARG); },
      [&](CDicSet& s) { return s.GetTopHinsi(reading, no, bits, levelDown, notFound); });
}

int CDicManager::AppendUserKyoki(uint32_t handle, const tagTANGO* a, const tagTANGO* b, const uint8_t* catA,
                                 const uint8_t* catB, int flag) {
  if (a == nullptr || b == nullptr) return SetError(DERR_ARG);
  return OnWrite(
      handle, DERR_NOSET, [&](CDicFile& f) { return f.AppendUserKyoki(a, b, catA, catB, flag, HyokiMode()); },
      [&](CDicSet& s) {
        // The set may exchange the two codes; the caller's stay as given.
        uint8_t codeA[kPairCode] = {}, codeB[kPairCode] = {};
        // Exactly kPairCode bytes are read from each code given. A null code is passed on as null,
        // not as three zero bytes, so the set can tell the two apart.
        if (catA) std::memcpy(codeA, catA, kPairCode);
        if (catB) std::memcpy(codeB, catB, kPairCode);
        return s.AppendUserKyoki(a, b, catA ? codeA : nullptr, catB ? codeB : nullptr, flag, m_property);
      });
}

int CDicManager::DeleteUserKyoki(uint32_t handle, const tagTANGO* a, const tagTANGO* b, const uint8_t* catA,
                                 const uint8_t* catB) {
  if (a == nullptr || b == nullptr) return SetError(DERR_ARG);
  return OnWrite(
      handle, DERR_NOSET, [&](CDicFile& f) { return f.DeleteUserKyoki(a, b, catA, catB, HyokiMode()); },
      [&](CDicSet& s) { return s.DeleteUserKyoki(a, b, catA, catB, HyokiMode()); });
}

int CDicManager::ChangeWord(uint32_t handle, const tagTANGO* oldWord, const tagTANGO* newWord) {
  if (oldWord == nullptr || newWord == nullptr) return SetError(DERR_ARG);
  return OnWrite(
      handle, DERR_ARG, [&](CDicFile& f) { return f.ChangeWord(oldWord, newWord, HyokiMode()); },
      [&](CDicSet& s) { return s.ChangeWord(oldWord, newWord, m_property); });
}

int CDicManager::DeleteSystemWord(uint32_t handle, const tagTANGO* word) {
  if (word == nullptr) return SetError(DERR_ARG);
  return OnWrite(
      handle, DERR_ARG, [](CDicFile&) { return SetError(DERR_ARG); },
      [&](CDicSet& s) { return s.DeleteSystemWord(word, m_property); });
}

// Calls f once with the mode in force and, only after DERR_NOTFOUND, a second time with okuriMode
// 3. Any other error ends it at once. The change is made in a copy, so the manager's own mode
// stays as it was.
template <class F>
int CDicManager::WithCommentRetry(F&& f) {
  if (f(HyokiMode())) return 1;
  if (dGetLastError() != DERR_NOTFOUND) return 0;
  tagHYOKIMODE mode = HyokiMode();
  mode.okuriMode = 3;
  return f(mode);
}

// The retry applies to a file only; a set gets m_property and a single call.
int CDicManager::AppendCmnt(uint32_t handle, const tagTANGO* word, const tagCMNTPAC* cmnt) {
  if (word == nullptr || cmnt == nullptr) return SetError(DERR_ARG);
  return OnWrite(
      handle, DERR_ARG,
      [&](CDicFile& f) { return WithCommentRetry([&](const tagHYOKIMODE& m) { return f.AppendCmnt(word, cmnt, m); }); },
      [&](CDicSet& s) { return s.AppendCmnt(word, cmnt, m_property); });
}

int CDicManager::DeleteCmnt(uint32_t handle, const tagTANGO* word, const tagCMNTPAC* cmnt) {
  if (word == nullptr || cmnt == nullptr) return SetError(DERR_ARG);
  return OnWrite(
      handle, DERR_ARG,
      [&](CDicFile& f) { return WithCommentRetry([&](const tagHYOKIMODE& m) { return f.DeleteCmnt(word, cmnt, m); }); },
      [&](CDicSet& s) { return s.DeleteCmnt(word, cmnt, m_property); });
}

// Here the set is retried as well, because it is handed a mode in place of m_property.
int CDicManager::MergeCmnt(uint32_t handle, const tagTANGO* word, const tagCMNTPAC* cmnt) {
  if (word == nullptr || cmnt == nullptr) return SetError(DERR_ARG);
  return OnWrite(
      handle, DERR_ARG,
      [&](CDicFile& f) { return WithCommentRetry([&](const tagHYOKIMODE& m) { return f.MergeCmnt(word, cmnt, m); }); },
      [&](CDicSet& s) { return WithCommentRetry([&](const tagHYOKIMODE& m) { return s.MergeCmnt(word, cmnt, m); }); });
}

// ---- words by handle: reading ----

int CDicManager::SearchWord(uint32_t handle, tagTANGO* word, uint8_t* out, uint32_t* count, int wide, int* status) {
  if (word == nullptr || status == nullptr) return SetError(DERR_ARG);
  // The previous generation offers no word search here: such a handle gives 0. On the final return
  // of 1 nothing was searched, and *status is still the caller's value.
  const Route r = ReadRoute(handle);
  if (r.file) return r.file->SearchWord(word, out, count, wide, HyokiMode(), *status);
  if (r.set) return r.set->SearchWord(word, out, count, wide, m_property, *status);
  if (r.missingSet) return 0;
  if (handle & kHandleOld) return 0;
  return 1;
}

// All three kinds of target are served. Only files and sets take a written-form setting; the
// previous generation is asked without one.
int CDicManager::GetCmnt(uint32_t handle, const tagTANGO* word, uint32_t first, tagCMNTPAC* out, int* status) {
  if (word == nullptr || out == nullptr || status == nullptr) return SetError(DERR_ARG);
  const Route r = ReadRoute(handle);
  if (r.file) return r.file->GetCmnt(word, first, out, HyokiMode(), *status);
  if (r.set) return r.set->GetCmnt(word, first, out, m_property, *status);
  if (r.old) return r.old->GetCmnt(word, first, out, *status);
  if (r.missingSet) return 0;
  return SetError(DERR_ARG);
}

int CDicManager::Search(tagWALKSTEP& s) {
  if (!WalkArgsPresent(s)) return SetError(DERR_ARG);
  // Walks go through read handles: by name (file or set), a configured set, the previous generation.
  if (!(s.handle & (kHandleFileRead | kHandleSetRead | kHandleOld)) || (s.handle & kHandleFileWrite))
    return SetError(DERR_ARG);
  const Route r = ReadRoute(s.handle);
  if (r.old) {
    // Bit 0x20 selects the second search of the previous generation; files and sets simply receive
    // it within flags.
    if (s.flags & 0x20)
      return r.old->Search2(&s.request, s.word, s.kgr, s.flags, &s.count, &s.progress, s.status);
    return r.old->Search(&s.request, s.word, s.kgr, s.flags, &s.count, &s.progress, s.status);
  }
  if (r.file) {
    // A walk sees the file as it is when it starts (a set's members: CDicSet::StartList).
    if (s.request.mode == 0 && !r.file->DicOpen()) return 0;
    return r.file->Search(&s.request, s.word, s.kgr, s.flags, &s.count, &s.progress, HyokiMode(), s.status);
  }
  if (r.set) return r.set->Search(&s.request, s.word, s.kgr, s.flags, &s.count, &s.progress, m_property, s.status);
  if (r.missingSet) return 0;
  return SetError(DERR_ARG);
}

int CDicManager::SearchIncludingLearnWord(tagWALKSTEP& s) {
  if (!WalkArgsPresent(s)) return SetError(DERR_ARG);
  // The comparison is exact, not a bit test: a read handle that also carries kHandleList is
  // refused, since this walk exists for a single file only.
  CDicFile* f = s.handle == kHandleFileRead ? m_readFile.get() : nullptr;
  if (f == nullptr) return SetError(DERR_ARG);
  return f->SearchIncludingLearnWord(&s.request, s.word, s.kgr, s.cat, s.flags, &s.count, &s.progress, HyokiMode(),
                                     s.status);
}

int CDicManager::GetDicTitle(tagDICTITLESET* out) {
  // A null argument or a set number out of range gives 0 without an error being set; a valid
  // number with no set behind it gives DERR_NOSET.
  if (out == nullptr || out->setNo >= kConfiguredSets) return 0;
  CDicSet* set = m_sets[out->setNo].get();
  if (set == nullptr) return SetError(DERR_NOSET);
  return set->GetDicTitle(out);
}

// ---- co-occurrence walks ----

int CDicManager::SearchUserKyoki(uint32_t handle, tagSEARCH* range, uint32_t start, tagTANGO* a, tagTANGO* b,
                                 uint8_t* catA, uint8_t* catB, uint32_t* progress, int wide, int& status) {
  if (range == nullptr || range->current == nullptr || a == nullptr || b == nullptr) return SetError(DERR_ARG);
  if (!(handle & (kHandleFileRead | kHandleSetRead | kHandleOld))) return SetError(DERR_NOSET);
  const Route r = ReadRoute(handle);
  if (!r.any()) return r.missingSet ? 0 : SetError(DERR_NOSET);
  // A new walk overwrites the caller's current key with "!" and its terminator, so the buffer
  // needs at least two bytes. "!" is 0x21 and sorts before the first bound, 0x23.
  if (start == 0) std::memcpy(range->current, "!", 2);
  // Only current is taken from the caller's range; its own bounds are ignored in favour of the
  // whole walk.
  WholeWalk walk(range->current, start, wide);
  if (r.old) return r.old->SearchUserKyoki(&walk.pac, a, b, catA, catB, progress, status);
  if (r.file) {
    // The index marks the place inside a file's walk between calls. Start value 2 keeps it, any
    // other begins again at 0. There is one index for the whole manager, so two file walks must
    // not be interleaved.
    if (start != 2) m_dwKyokiIndex = 0;
    return r.file->SearchUserKyoki(&walk.pac, a, b, &m_dwKyokiIndex, catA, catB, HyokiMode(), status);
  }
  return r.set->SearchUserKyoki(&walk.pac, a, b, progress, catA, catB, m_property, status);
}

// Moves the category data of at most one word per call: a step of the walk over from, then an
// append to to. The caller repeats it, using status to see where the walk stands.
int CDicManager::MergeUserKyoki(uint32_t from, tagSEARCH* range, uint32_t start, uint32_t to, int both,
                                uint32_t* progress, int wide, int& status) {
  if (range == nullptr || range->current == nullptr) return SetError(DERR_ARG);
  // A walk that stopped at a block's end goes on with the next reading.
  const uint32_t mode = start == 3 && m_dwMergeState == 3 ? 1 : start;
  const Route src = ReadRoute(from);
  if (!src.any()) return src.missingSet ? 0 : SetError(DERR_NOSET);
  if (mode == 0) std::memcpy(range->current, "!", 2);
  WholeWalk walk(range->current, mode, wide);
  // t and cat point into this local storage: the source fills it and the target reads it within
  // the same call, so nothing is handed to the caller.
  uint8_t yomi[kKeySize + 6] = {};
  char16_t hyoki[kTitleBufUnits + 5] = {};
  tagTANGO t{yomi, hyoki, 0, 0};
  std::vector<uint8_t> work(kKyokiWork);
  tagCATGET cat{work.data(), kKyokiWork, 0, 0};
  int ok = 0;
  if (src.old) {
    int flag = wide;
    ok = src.old->SearchCatGet(&walk.pac, &t, &cat, progress, flag, status);
  } else if (src.file) {
    uint32_t count = 0;
    ok = src.file->SearchCatGet(&walk.pac, &t, &cat, &count, HyokiMode(), status);
  } else {
    ok = src.set->SearchCatGet(&walk.pac, &t, &cat, progress, m_property, status);
  }
  if (!ok) return 0;
  // Recorded before the early return below, because a block's end is itself a status that delivers
  // no word. A failed read leaves the former state in place.
  m_dwMergeState = status == kListNextBlock ? 3 : 0;
  if (status != kListDelivered) return 1;
  const int appended = OnWrite(
      to, DERR_NOSET, [&](CDicFile& f) { return f.AppendCatGet(&t, &cat, both, HyokiMode()); },
      [&](CDicSet& s) { return s.AppendCatGet(&t, &cat, both, m_property); });
  // A target that answers DERR_NOTFOUND does not stop the merge: the word is passed over and the
  // call succeeds, so the caller can go on to the next one.
  return appended || dGetLastError() == DERR_NOTFOUND ? 1 : 0;
}

QIRO_ENGINE_NAMESPACE_END
