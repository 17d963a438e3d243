// Changes to a decoded word entry: notation and kind, part of speech, flags,
// meanings, comments and categories. Each change keeps the entry's size current
// for the record that holds it.
#include "records/tangoinfo.h"

#include <cstring>

#include "storage/charconv.h"
#include "storage/dicbytes.h"
#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// ---- builders ----------------------------------------------------------

int CTangoInfoEdit::ChgHyoki(const uint8_t* yomi, const char16_t* hyoki) {
  uint32_t n = KeyLength(hyoki, kMaxHyoki + 1);
  if (!yomi || !hyoki) {
    SetError(DERR_ARG);
    return 0;
  }
  if (n > kMaxHyoki) {
    SetError(DERR_WORDLEN);
    return 0;
  }
  std::u16string h(hyoki, n);
  // A spelling that can be derived from the reading is stored as code 0 or 1 with no text. Any
  // other non-empty spelling stores its length in bytes, so three characters give 6; the smallest
  // such length is 2 and cannot be taken for 0 or 1.
  if (h == FromYomi(yomi, 0)) {
    code_ = 0;
    hyoki_.clear();
  } else if (h == FromYomi(yomi, 1)) {
    code_ = 1;
    hyoki_.clear();
  } else {
    code_ = static_cast<uint16_t>(2 * n);
    hyoki_ = h;
  }
  uint16_t attrs[100];
  uint32_t v = n ? GetUCSStringAttrForRegister(2, hyoki, n, attrs) : 0;
  // The old attributes described the previous spelling, so they are cleared first, together with
  // the bit SetAutoLrn sets.
  flagA_ &= static_cast<uint8_t>(~A_ATTR);
  attr_ = 0;
  if (v & 0xC00F) {
    flagA_ |= A_ATTR;
    // The top two bits move down to 0xC0 and the low four collapse into 0x08, so 0x4003 becomes
    // 0x48.
    attr_ = static_cast<uint8_t>(((v >> 8) & 0xC0) | ((v & 0x0F) ? 0x08 : 0));
  }
  Resize();
  return 1;
}

int CTangoInfoEdit::SetTangoInfo(const tagTANGO* t) {
  Init();
  if (!t || !t->yomi || !t->hyoki) {
    SetError(DERR_ARG);
    return 0;
  }
  if (!ChgHyoki(t->yomi, t->hyoki)) return 0;
  if (!hinsi_.SetHinsiNo(t->hinsiNo)) {
    Init();
    SetError(DERR_ARG);
    return 0;
  }
  SetTangoKind(t->kind, 0);
  Resize();
  return 1;
}

int CTangoInfoEdit::MakeAppendTango(const CTangoInfoEdit& src) {
  // Init below would wipe the source before it is read.
  if (this == &src) return 0;
  Init();
  code_ = src.code_;
  hyoki_ = src.hyoki_;
  hinsi_ = src.hinsi_;
  // Only spelling, part of speech, kind, attributes and okuri data are taken over; time, meanings,
  // comments and categories are left behind.
  flagA_ = static_cast<uint8_t>((src.flagA_ & (A_KIND | A_KIND4)) | A_APPEND);
  if (src.flagA_ & A_ATTR) {
    flagA_ |= A_ATTR;
    attr_ = src.attr_;
  }
  if (src.flagA_ & A_OKURI) {
    flagA_ |= A_OKURI;
    okuri_ = src.okuri_;
    order_ = src.order_;
  }
  Resize();
  return 1;
}

// ---- edits -------------------------------------------------------------

int CTangoInfoEdit::SetTangoKind(uint32_t kind, uint32_t autoKind) {
  // Kind takes two flag bits: 1 has neither set, 2 has A_KIND alone, and other values have both.
  // The automatic kind is kept only for those other values.
  if (kind == 1) {
    flagA_ &= static_cast<uint8_t>(~(A_KIND | A_KIND4));
    hinsi_.ChgAutoKind(0);
  } else if (kind == 2) {
    flagA_ = static_cast<uint8_t>((flagA_ | A_KIND) & ~A_KIND4);
    hinsi_.ChgAutoKind(0);
  } else {
    flagA_ |= A_KIND | A_KIND4;
    hinsi_.ChgAutoKind(autoKind);
  }
  Resize();
  return 1;
}

int CTangoInfoEdit::ChgTangoKind(uint32_t kind) {
  uint32_t k = kind & 0xFFFF;
  if (k == 1)
    flagA_ &= static_cast<uint8_t>(~A_KIND);
  else if (k == 2)
    flagA_ = static_cast<uint8_t>((flagA_ | A_KIND) & ~A_KIND4);
  else
    flagA_ |= A_KIND | A_KIND4;
  // The upper half of kind carries the automatic kind and is used only with kind 4: 0x00030004
  // means kind 4 with automatic kind 3.
  hinsi_.ChgAutoKind(k == 4 ? kind >> 16 : 0);
  Resize();
  return 1;
}

int CTangoInfoEdit::SetLrnToAppend(uint32_t kind) {
  flagA_ = static_cast<uint8_t>((flagA_ & ~A_APPEND) | A_KIND);
  if (kind == 2) flagA_ &= static_cast<uint8_t>(~A_KIND4);
  if (kind == 4) flagA_ |= A_KIND4;
  Resize();
  return 1;
}

int CTangoInfoEdit::SetTimeInfo(uint32_t time) {
  flagA_ |= A_TIME;
  time_ = time;
  Resize();
  return 1;
}

int CTangoInfoEdit::SetDelHinsi(uint32_t no) {
  int r = hinsi_.DeleteHinsiNo(no);
  Resize();
  return r;
}

int CTangoInfoEdit::ChgHinsiNo(uint32_t no) {
  // Saved up front because the new part of speech replaces hinsi_ whole. Building it in h also
  // leaves the entry untouched if the number is refused.
  uint32_t autoKind = hinsi_.GetAutoKind();
  CDicHinsi h;
  if (!h.SetHinsiNo(no)) {
    SetError(DERR_ARG);
    return 0;
  }
  if (autoKind) h.ChgAutoKind(autoKind);
  hinsi_ = h;
  // The comments are checked against the new number, and a list emptied by that is dropped with
  // its flag, so B_USERCMNT does not stand for an empty list.
  if (userCmnt_) {
    userCmnt_->CheckAndDeleteCmntInfo(no);
    if (userCmnt_->GetCount() == 0) DeleteUserCmnt();
  }
  DeleteKugiriInfo();
  Resize();
  return 1;
}

int CTangoInfoEdit::SetHinsiAnl(const uint8_t* anl) {
  CDicHinsi h;
  if (!h.SetHinsiAnl(anl)) return 0;
  hinsi_ = h;
  Resize();
  return 1;
}

int CTangoInfoEdit::SetVisible() {
  hinsi_.SetVisible();
  Resize();
  return 1;
}

#if QIRO_ENGINE_INVISIBLE_MARKS
int CTangoInfoEdit::SetInvisible() {
  hinsi_.SetInvisible();
  Resize();
  return 1;
}
#endif

int CTangoInfoEdit::SetAutoLrn() {
  if (!(flagA_ & A_ATTR)) {
    flagA_ |= A_ATTR;
    attr_ = 0;
  }
  attr_ |= 0x01;
  Resize();
  return 1;
}

int CTangoInfoEdit::SetOkuri(uint8_t okuri, uint8_t order) {
  flagA_ |= A_OKURI;
  okuri_ = okuri;
  order_ = order;
  Resize();
  return 1;
}

int CTangoInfoEdit::SetOkuriNarabi(uint8_t v) {
  if (!(flagA_ & A_OKURI)) return 1;
  // order_ holds three two-bit choices from the top down; its lowest two bits are kept as they
  // are. v moves to the front and those ahead of it slip back one: with 0, 1, 2 stored as 0x18, v
  // 2 gives 2, 0, 1, or 0x84. A v already in front or not present changes nothing. The length
  // stays the same, so no Resize is needed.
  uint8_t f1 = (order_ >> 6) & 3, f2 = (order_ >> 4) & 3, f3 = (order_ >> 2) & 3;
  if (v == f2)
    std::swap(f1, f2);
  else if (v == f3) {
    f3 = f2;
    f2 = f1;
    f1 = v;
  } else
    return 1;
  order_ = static_cast<uint8_t>((f1 << 6) | (f2 << 4) | (f3 << 2) | (order_ & 3));
  return 1;
}

int CTangoInfoEdit::SetKugiriInfo(const tagKGRINF* kgr) {
  auto k = std::make_unique<CKugiriInfo>();
  if (!k->SetKugiriInfo(kgr)) return 0;
  kugiri_ = std::move(k);
  flagB_ |= B_KUGIRI;
  Resize();
  return 1;
}

int CTangoInfoEdit::DeleteKugiriInfo() {
  kugiri_.reset();
  flagB_ &= static_cast<uint8_t>(~B_KUGIRI);
  Resize();
  return 1;
}

int CTangoInfoEdit::UpdateRensetsu(const uint8_t* anl, uint32_t no) {
  if (hinsi_.GetMain() != 2 || !hinsi_.HasConj()) return 1;
  CDicHinsi h;
  if (!(anl ? h.SetHinsiAnl(anl) : h.SetHinsiNo(no)) || h.GetMain() != 2) return 0;
  uint8_t classes = h.HasSub() ? h.GetSub() : 0;
  // The bits of the other word's sub value are taken out of the conj value. If only bit 0 is left
  // the result becomes 0: 0x07 without 0x06 leaves 0x01, which is stored as 0.
  uint8_t v = hinsi_.GetConj() & static_cast<uint8_t>(~classes);
  if (v == 1) v = 0;
  hinsi_.SetConj(v);
  Resize();
  return 1;
}

int CTangoInfoEdit::SetImiKugiriBack() {
  for (size_t i = 0; i + 1 < imi_.size(); i += 2) {
    uint16_t c = GetBE16(&imi_[i]);
    // Codes are big-endian pairs. Those from 0xB000 to 0xEFFE and from 0xFF00 up are left alone;
    // the others get bit 0x0800, so 0x1234 becomes 0x1A34. The list keeps its length.
    if ((c < 0xB000 || c > 0xEFFE) && c < 0xFF00) PutBE16(&imi_[i], c | 0x0800);
  }
  return 1;
}

int CTangoInfoEdit::SetImi(const uint8_t* imi, uint32_t n) {
  if (n > kLenPrefixMax) return 0;
  imi_.assign(imi, imi + n);
  if (n)
    flagA_ |= A_IMI;
  else
    flagA_ &= static_cast<uint8_t>(~A_IMI);
  Resize();
  return 1;
}

int CTangoInfoEdit::SetBunya(const uint8_t* bunya, uint32_t n) {
  if (n > kLenPrefixMax) return 0;
  bunya_.assign(bunya, bunya + n);
  if (n)
    flagA_ |= A_BUNYA;
  else
    flagA_ &= static_cast<uint8_t>(~A_BUNYA);
  Resize();
  return 1;
}

// Adds the two-byte codes not held yet: a held 12 34 and an incoming 12 34 56 78 give 12 34 56 78.
// Codes that would pass the length limit are skipped without an error. The size is not refreshed
// here; Merge does so at its end.
int CTangoInfoEdit::MergeImi(const uint8_t* imi, uint32_t n) {
  if (!imi || n < 2) return 1;
  if (!(flagA_ & A_IMI)) {
    imi_.assign(imi, imi + n);
    flagA_ |= A_IMI;
    return 1;
  }
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    bool held = false;
    for (size_t k = 0; k + 1 < imi_.size(); k += 2)
      if (imi_[k] == imi[i] && imi_[k + 1] == imi[i + 1]) held = true;
    if (!held && imi_.size() + 2 <= kLenPrefixMax) {
      imi_.push_back(imi[i]);
      imi_.push_back(imi[i + 1]);
    }
  }
  return 1;
}

// Brings o into this entry, filling single fields only where they are absent and joining lists. A
// non-zero m skips meanings, bunya_, system comments, segmentation and catExt_, and keeps the
// append mark. An empty entry becomes a copy of o, whatever m is.
int CTangoInfoEdit::Merge(const CTangoInfoEdit& o, int catFlags, int m) {
  if (this == &o) return 1;
  if (hinsi_.IsEmpty()) return Copy(o);
  if (hinsi_.IsInvisible() && !o.hinsi_.IsInvisible()) hinsi_.SetVisible();
#if QIRO_ENGINE_INVISIBLE_MARKS
  if (hinsi_.IsColloquial() && !o.hinsi_.IsColloquial()) hinsi_.ClearColloquial();
#endif
  if (!m && !(o.flagA_ & A_APPEND)) flagA_ &= static_cast<uint8_t>(~A_APPEND);
  if (!(flagA_ & A_OKURI) && (o.flagA_ & A_OKURI)) {
    flagA_ |= A_OKURI;
    okuri_ = o.okuri_;
    order_ = o.order_;
  }
  if (!m) {
    if (!(flagA_ & A_BUNYA) && (o.flagA_ & A_BUNYA)) {
      bunya_ = o.bunya_;
      flagA_ |= A_BUNYA;
    }
    if (o.flagA_ & A_IMI) MergeImi(o.imi_.data(), static_cast<uint32_t>(o.imi_.size()));
  }
  if (o.flagB_ & B_CAT) {
    if (flagB_ & B_CAT) {
      if (!m) {
        CCatInfo tmp;
        tmp.Copy(o.cat_, catFlags);
        cat_.MergeSys(tmp, 0, 0);
      }
      cat_.Merge(o.cat_, CCatInfo::kKyoki, catFlags);
      cat_.Merge(o.cat_, CCatInfo::kLrn, 0);
    } else {
      cat_.Copy(o.cat_, 1);
    }
    SyncCatFlags();
  }
  if (!m && o.sysCmnt_ && (o.flagB_ & B_SYSCMNT)) {
    if (!sysCmnt_) sysCmnt_ = std::make_unique<CCmntInfo>();
    sysCmnt_->MergeCmnt(*o.sysCmnt_, 0);
    if (sysCmnt_->GetCount()) flagB_ |= B_SYSCMNT;
  }
  if (o.userCmnt_ && (o.flagB_ & B_USERCMNT)) {
    if (!userCmnt_) userCmnt_ = std::make_unique<CCmntInfo>();
    uint32_t no = 0;
    // An entry with one part of speech files its comments under 0. If this entry has several, the
    // number has to be supplied: with 3 and 7 here and only 7 there, 7 is passed on.
    if (hinsi_.GetHinsiCtr(1) > 1 && o.hinsi_.GetHinsiCtr(1) == 1) no = o.hinsi_.GetHinsiNo(0, 1);
    userCmnt_->MergeCmnt(*o.userCmnt_, no);
    if (userCmnt_->GetCount()) flagB_ |= B_USERCMNT;
  }
  if (!m) {
    if (!kugiri_ && o.kugiri_) {
      kugiri_ = std::make_unique<CKugiriInfo>();
      kugiri_->Copy(*o.kugiri_);
      flagB_ |= B_KUGIRI;
    }
    if (!catExt_ && o.catExt_) {
      catExt_ = std::make_unique<CCatExtInfo>(*o.catExt_);
      flagB_ |= B_CATEXT;
    }
  }
  Resize();
  return 1;
}

// ---- comments ----------------------------------------------------------

int CTangoInfoEdit::GetCmntInfo(tagCMNTPAC* pac, uint32_t no, uint16_t& pos, int& end, int sys) const {
  // Walks the system comments first and then the user ones, with pos as the shared cursor. After a
  // system comment end is 0; the overload taking tagCMNTGET has the opposite sense and sets 1 when
  // it hands one out.
  end = 1;
#if QIRO_ENGINE_CMNT_OWN_FIRST
  // Without comments of its own, the system list serves only when asked for.
  if (!userCmnt_ && !(sys && ((flagB_ & B_SYSCMNT) || sysCmnt_))) {
    SetError(DERR_NOTFOUND);
    return 0;
  }
  uint32_t nsys = (sys && (flagB_ & B_SYSCMNT) && sysCmnt_) ? sysCmnt_->GetCount() : 0;
#else
  if (!sysCmnt_ && !userCmnt_) {
    SetError(DERR_NOTFOUND);
    return 0;
  }
  uint32_t nsys = (sys && sysCmnt_) ? sysCmnt_->GetCount() : 0;
#endif
  if (pos < nsys) {
    sysCmnt_->At(pos).GetCmntData(pac);
    ++pos;
    end = 0;
    return 1;
  }
  if (!userCmnt_) return 1;
  // The user list counts from its own start, so the system count is taken off and put back
  // afterwards: pos 5 behind 3 system comments is user position 2.
  uint16_t upos = static_cast<uint16_t>(pos - nsys);
  userCmnt_->GetCmntInfo(pac, no, upos, end, sys);
  pos = static_cast<uint16_t>(upos + nsys);
  return 1;
}

int CTangoInfoEdit::GetCmntInfo(CCmntInfo& out) const {
  if (userCmnt_) return out.Copy(*userCmnt_);
  return out.Init();
}

int CTangoInfoEdit::GetCmntInfo(tagCMNTGET* get, const uint8_t* anl, uint16_t& pos, const tagHYOKIMODE&,
                                int& end) const {
  end = 0;
  if (!(flagB_ & (B_SYSCMNT | B_USERCMNT))) return 1;
  uint32_t nsys = sysCmnt_ ? sysCmnt_->GetCount() : 0;
  if (pos < nsys) {
    sysCmnt_->At(pos).GetCmntData(get);
    ++pos;
    end = 1;
    return 1;
  }
  if (!userCmnt_) return 1;
  CDicHinsi h;
  std::vector<uint32_t> nos;
  if (anl && h.SetHinsiAnl(anl)) {
    uint32_t n = h.GetHinsiCtr(1);
    if (n == 1)
      nos.push_back(0);
    else
      for (uint32_t i = 0; i < n; ++i) nos.push_back(h.GetHinsiNo(i, 1));
  } else {
    nos.push_back(0);
  }
  uint32_t k = nsys;
  for (uint32_t no : nos) {
    uint32_t cnt = userCmnt_->GetCmntCtr(no);
    if (pos < k + cnt) {
      uint16_t ip = 0;
      int found = 0;
      // The list is replayed from its start up to the wanted comment. With 2 system comments,
      // counts of 1 and 3 for two numbers and pos 4, k is 3 here, so two calls reach the second
      // comment of the second number.
      for (uint32_t i = 0; i <= pos - k; ++i) userCmnt_->GetCmntInfo(get, no, ip, found);
      if (found) {
        ++pos;
        end = 1;
      }
      return 1;
    }
    k += cnt;
  }
  return 1;
}

int CTangoInfoEdit::SetCmntInfo(const tagCMNTPAC* pac, uint32_t no) {
  if (userCmnt_ && userCmnt_->IsSameCmntExist(pac, no)) {
    SetError(DERR_DUPLICATE);
    return 0;
  }
  auto c = std::make_unique<CCmntInfo>();
  // The change is made on a copy, so a refused comment leaves the old list in place.
  if (userCmnt_) c->Copy(*userCmnt_);
  if (!c->SetCmntInfo(pac, no)) return 0;
  userCmnt_ = std::move(c);
  flagB_ |= B_USERCMNT;
  Resize();
  return 1;
}

int CTangoInfoEdit::SetCmntInfo(const CCmntInfo& cmnt) {
  if (cmnt.GetCount() == 0) return DeleteUserCmnt();
  auto c = std::make_unique<CCmntInfo>();
  c->Copy(cmnt);
  userCmnt_ = std::move(c);
  flagB_ |= B_USERCMNT;
  Resize();
  return 1;
}

int CTangoInfoEdit::SetSysCmntInfo(const CCmntInfo& cmnt) {
  if (cmnt.GetCount() == 0) {
    sysCmnt_.reset();
    flagB_ &= static_cast<uint8_t>(~B_SYSCMNT);
  } else {
    sysCmnt_ = std::make_unique<CCmntInfo>();
    sysCmnt_->Copy(cmnt);
    flagB_ |= B_SYSCMNT;
  }
  Resize();
  return 1;
}

int CTangoInfoEdit::DeleteCmntInfo(const tagCMNTPAC* pac, uint32_t no) {
  if (!userCmnt_ || !(flagB_ & B_USERCMNT) || !userCmnt_->IsSameCmntExist(pac, no)) {
    SetError(DERR_NOTFOUND);
    return 0;
  }
  if (!userCmnt_->DeleteCmntInfo(pac, no)) return 0;
  if (userCmnt_->GetCount() == 0) DeleteUserCmnt();
  Resize();
  return 1;
}

int CTangoInfoEdit::DeleteUserCmnt() {
  userCmnt_.reset();
  flagB_ &= static_cast<uint8_t>(~B_USERCMNT);
  Resize();
  return 1;
}

int CTangoInfoEdit::IsCmntInfoExist(uint32_t no) const {
  return (flagB_ & B_USERCMNT) && userCmnt_ && userCmnt_->IsCmntDataExist(no);
}

int CTangoInfoEdit::IsSysCmntInfoExist(uint32_t no) const {
  return (flagB_ & B_SYSCMNT) && sysCmnt_ && sysCmnt_->IsSysCmntDataExist(no);
}

int CTangoInfoEdit::IsSameCmntExist(const tagCMNTPAC* pac, uint32_t no) const {
  return (flagB_ & B_USERCMNT) && userCmnt_ && userCmnt_->IsSameCmntExist(pac, no);
}

// ---- categories --------------------------------------------------------

void CTangoInfoEdit::SyncCatFlags() { flagB_ = static_cast<uint8_t>((flagB_ & ~B_CAT) | cat_.GetFlags()); }

// The unnamed flags argument plays no part. The first category data starts a fresh buffer, while
// later data is merged in as kKyoki.
int CTangoInfoEdit::AppendCat(const tagCATGET* pkt, uint32_t) {
  int r;
  if (flagB_ & B_CAT) {
    cat_.Expand(CCatInfo::kLearnMax);
    r = cat_.Merge(pkt, CCatInfo::kKyoki, 0);
  } else {
    cat_.Init(CCatInfo::kLearnMax);
    r = cat_.SetInfo(pkt, 0xC0);
  }
  // Takes the category bits of flagB_ from cat_ again. This has to follow a change to cat_, or the
  // entry's flags would no longer describe its data.
  SyncCatFlags();
  Resize();
  return r;
}

int CTangoInfoEdit::AppendCat(const tagTANGO* key, const tagTANGO* partner, const uint8_t* keyCode,
                              const uint8_t* partnerCode) {
  uint8_t buf[2 + 32 + 128 + 10 + 4];
  tagCATGET pkt{buf, sizeof buf, 0, 0};
  if (!CCatInfo::CnvUtCatToCatGet(&pkt, key, partner, keyCode, partnerCode)) return 0;
  return AppendCat(&pkt, 0x80);
}

int CTangoInfoEdit::DeleteCat(const tagTANGO* key, const tagTANGO* partner, const uint8_t* keyCode,
                              const uint8_t* partnerCode) {
  if (!(flagB_ & 0x40)) {
    SetError(DERR_NOTFOUND);
    return 0;
  }
  int r = cat_.Delete(key, partner, keyCode, partnerCode);
  SyncCatFlags();
  Resize();
  return r;
}

int CTangoInfoEdit::LrnCat(const tagGAKTGT* tgt, const tagGAKINF* inf, int ask, const CCatInfo* other) {
  uint32_t cap = cat_.GetCapacity();
  // The buffer grows by 354 on each call up to kLearnMax: no capacity yet gives 354, and 354 gives
  // 708.
  cat_.Expand(cap ? std::min<uint32_t>(cap + 354, CCatInfo::kLearnMax) : 354);
  int r = cat_.Merge(tgt, inf, static_cast<uint8_t>(ask ? 0xA0 : 0x80), other);
  SyncCatFlags();
  Resize();
  return r;
}

int CTangoInfoEdit::MergeCat(const tagCATGET* pkt, uint32_t flags) {
  if (!pkt) return 0;
  cat_.Expand(CCatInfo::kBufMax);
  int r = 1;
  if (flags == 0 && pkt->sysLen) {
    CCatInfo tmp;
    if (tmp.SetInfo(pkt, 0)) r = cat_.MergeSys(tmp, 0, 0);
  }
  // Each merge runs only if the one before it succeeded. Flags and size are refreshed in either
  // case, since an earlier step may already have changed cat_.
  if (r) r = cat_.Merge(pkt, CCatInfo::kKyoki, 0);
  if (r) r = cat_.Merge(pkt, CCatInfo::kLrn, 0);
  SyncCatFlags();
  Resize();
  return r;
}

int CTangoInfoEdit::IsSameLrnCatExist(const uint8_t* yomi, const char16_t* hyoki, const uint8_t* anl,
                                      const uint8_t* six) const {
  if (!(flagB_ & 0x40)) return 0;
  return cat_.IsSameLrnCatExist(yomi, hyoki, anl, six);
}

QIRO_ENGINE_NAMESPACE_END
