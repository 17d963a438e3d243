/*
 * Keeps a word's comments, converts them to and from a length-prefixed byte form, and finds,
 * merges and deletes them. One CCmntData is a single comment whose flags_ bits tell which optional
 * parts exist: 0x01 a number, 0x02 a title, 0x10 lines; 0x20 carries the caller's flag. CCmntInfo
 * owns a list of them and holds in total_ the bytes taken by the count byte and the stored
 * comments, so a change to an item must correct total_ too. Both byte parsers fill temporaries and
 * commit only when the sizes agree. Matching looks at kind, number and title, not at the lines.
 */
#include "records/comment.h"

#include <cstring>

#include "storage/dicbytes.h"
#include "port/dicerr.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

// Units after a zero shared by both strings are not compared, so leftovers behind the terminator
// do not matter.
bool SameUnits(const char16_t* a, const char16_t* b, uint32_t max) {
  for (uint32_t i = 0; i < max; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
  return true;
}

std::u16string MakeLine(const char16_t* s, uint32_t n) { return std::u16string(s, n); }

// Reads `nbytes` of UTF-16BE text (even, at most 128) into a zero-terminated string.
bool ReadText(ByteReader& r, uint32_t nbytes, char16_t* out) {
  // `out` needs kMaxUnits + 1 units: a full 128-byte text fills 64 of them and the zero goes into
  // the 65th.
  if ((nbytes & 1) || nbytes > 2 * CCmntData::kMaxUnits) return false;
  const uint8_t* p = r.Take(nbytes);
  if (!p) return false;
  for (uint32_t i = 0; i < nbytes / 2; ++i) out[i] = GetBE16(p + 2 * i);
  out[nbytes / 2] = 0;
  return true;
}

// The length byte counts bytes, not units; 64 units give 128, which still fits in it.
uint8_t* PutText(uint8_t* p, const char16_t* s, uint32_t n) {
  *p++ = static_cast<uint8_t>(2 * n);
  for (uint32_t i = 0; i < n; ++i, p += 2) PutBE16(p, s[i]);
  return p;
}

}  // namespace

// ---- CCmntData -----------------------------------------------------------

void CCmntData::Init() {
  size_ = 0;
  kind_ = flags_ = hinsiNo_ = 0;
  std::memset(title_, 0, sizeof title_);
  lines_.clear();
}

// Recounts the stored size without its prefix. A bound comment with a three-unit title takes 2 + 1
// + (1 + 6) = 10 bytes. Run it after changing flags_, title_ or lines_, because GetCmntData()
// writes size_ as the length prefix.
void CCmntData::Resize() {
  uint32_t n = 2;
  if (flags_ & 0x01) n += 1;
  if (flags_ & 0x02) n += 1 + 2 * KeyLength(title_, kMaxUnits);
  if (flags_ & 0x10) {
    n += 1;
    for (const auto& l : lines_) n += 1 + 2 * static_cast<uint32_t>(l.size());
  }
  size_ = static_cast<uint16_t>(n);
}

uint32_t CCmntData::GetStoredSize() const { return size_ + LenPrefixSize(size_); }

int CCmntData::Copy(const CCmntData& o) {
  if (this != &o) *this = o;
  return 1;
}

int CCmntData::Copy(const CCmntData& o, uint32_t hinsiNo) {
  Copy(o);
  return SetHinsiInfo(hinsiNo);
}

// Zero asks for no binding and leaves a number already held in place.
int CCmntData::SetHinsiInfo(uint32_t hinsiNo) {
  if (hinsiNo == 0) return 1;
  hinsiNo_ = static_cast<uint8_t>(hinsiNo);
  // Only a number that was absent adds a byte to the stored form; replacing one keeps size_ as it
  // is.
  if (!(flags_ & 0x01)) {
    flags_ |= 0x01;
    ++size_;
  }
  return 1;
}

// The object changes only on success. `len` then covers prefix and body, which lets the list
// parser step to the next comment.
int CCmntData::SetCmntData(const uint8_t* data, uint16_t& len, uint32_t avail) {
  len = 0;
  if (!data) return SetError(DERR_NOTDIC);
  ByteReader r(data, avail);
  uint32_t size = r.Len();
  // A body holds at least kind and flags. Once it is known to lie within `avail`, the second
  // reader keeps its parts from running into the next comment.
  if (!r.ok || size < 2 || size > r.Left()) return SetError(DERR_NOTDIC);
  ByteReader b(r.p, size);  // the comment's own bytes
  CCmntData c;
  c.kind_ = b.U8();
  c.flags_ = b.U8();
  if (c.flags_ & 0x01) c.hinsiNo_ = b.U8();
  if (c.flags_ & 0x02) {
    uint32_t n = b.U8();
    if (!b.ok || !ReadText(b, n, c.title_)) return SetError(DERR_NOTDIC);
  }
  if (c.flags_ & 0x10) {
    uint32_t lines = b.U8();
    if (!b.ok || lines > kMaxLines) return SetError(DERR_NOTDIC);
    for (uint32_t i = 0; i < lines; ++i) {
      char16_t tmp[kMaxUnits + 1];
      uint32_t n = b.U8();
      if (!b.ok || !ReadText(b, n, tmp)) return SetError(DERR_NOTDIC);
      c.lines_.push_back(MakeLine(tmp, n / 2));
    }
  }
  c.Resize();
  // The stated size must be exactly what the parts take.
  if (!b.ok || b.Left() != 0 || c.size_ != size) return SetError(DERR_NOTDIC);
  *this = std::move(c);
  len = static_cast<uint16_t>(LenPrefixSize(size) + size);
  return 1;
}

// The caller provides GetStoredSize() bytes at `out`. The parts must go out in the order in which
// the parser takes them.
int CCmntData::GetCmntData(uint8_t* out, uint16_t& len) const {
  len = 0;
  if (!out) return 0;
  uint8_t* p = out;
  uint32_t n = PutLenPrefix(p, size_);
  if (!n) return 0;
  p += n;
  *p++ = kind_;
  *p++ = flags_;
  if (flags_ & 0x01) *p++ = hinsiNo_;
  if (flags_ & 0x02) p = PutText(p, title_, KeyLength(title_, kMaxUnits));
  if (flags_ & 0x10) {
    *p++ = static_cast<uint8_t>(lines_.size());
    for (const auto& l : lines_) p = PutText(p, l.data(), static_cast<uint32_t>(l.size()));
  }
  len = static_cast<uint16_t>(p - out);
  return 1;
}

// Init() comes first, so a null `pac` leaves an empty comment behind, not the old one.
int CCmntData::SetCmntData(const tagCMNTPAC* pac, uint32_t hinsiNo) {
  Init();
  if (!pac) return 0;
  kind_ = static_cast<uint8_t>(pac->kind);
  if (pac->flag) flags_ |= 0x20;
  if (hinsiNo) {
    flags_ |= 0x01;
    hinsiNo_ = static_cast<uint8_t>(hinsiNo);
  }
  uint32_t t = KeyLength(pac->title, kMaxUnits);
  if (t) {
    flags_ |= 0x02;
    std::memcpy(title_, pac->title, 2 * t);
    title_[t] = 0;
  }
  for (uint32_t i = 0; i < kMaxLines; ++i) {
    uint32_t n = KeyLength(pac->lines[i], kMaxUnits);
    if (!n) break;
    lines_.push_back(MakeLine(pac->lines[i], n));
  }
  if (!lines_.empty()) flags_ |= 0x10;
  Resize();
  return 1;
}

// Texts are copied, so the result stays usable after this comment is gone; unused lines read as
// empty strings.
int CCmntData::GetCmntData(tagCMNTPAC* pac) const {
  if (!pac) return 0;
  std::memset(pac, 0, sizeof *pac);
  pac->kind = kind_;
  std::memcpy(pac->title, title_, sizeof title_);
  pac->flag = (flags_ & 0x20) ? 1 : 0;
  pac->count = static_cast<uint16_t>(lines_.size());
  for (size_t i = 0; i < lines_.size() && i < kMaxLines; ++i)
    std::memcpy(pac->lines[i], lines_[i].c_str(), 2 * (lines_[i].size() + 1));
  return 1;
}

// Hands out pointers into title_ and lines_, not copies. They hold only while this comment exists
// and stays unchanged.
int CCmntData::GetCmntData(tagCMNTGET* get) const {
  if (!get) return 0;
  std::memset(get, 0, sizeof *get);
  get->kind = kind_;
  get->title = title_;
  get->flag = (flags_ & 0x20) ? 1 : 0;
  get->count = static_cast<uint16_t>(lines_.size());
  for (size_t i = 0; i < lines_.size() && i < kMaxLines; ++i) get->lines[i] = lines_[i].c_str();
  return 1;
}

// A one-sided test: number and title are asked of `o` only if this comment has them, so
// a.IsSameCmntData(b) and b.IsSameCmntData(a) can differ.
int CCmntData::IsSameCmntData(const CCmntData& o, uint32_t hinsiNo) const {
  if (kind_ != o.kind_) return 0;
  if (flags_ & 0x01) {
    // An unbound `o` is taken to belong to hinsiNo: a comment bound to 9 matches it when hinsiNo
    // is 9, but not when it is 4.
    uint32_t no = (o.flags_ & 0x01) ? o.hinsiNo_ : hinsiNo;
    if (no != hinsiNo_) return 0;
  }
  if (flags_ & 0x02) {
    if (!(o.flags_ & 0x02) || !SameUnits(title_, o.title_, kMaxUnits + 1)) return 0;
  }
  return 1;
}

int CCmntData::IsSameCmntData(const tagCMNTPAC* pac, uint32_t hinsiNo) const {
  if (!pac) return 0;
  // With hinsiNo 0 the binding is not looked at; otherwise an unbound comment does not match.
  if (hinsiNo && !((flags_ & 0x01) && hinsiNo_ == hinsiNo)) return 0;
  if (kind_ != pac->kind) return 0;
  // Kinds below 255 are identified by the kind alone; only the user's own comments need their
  // titles compared.
  if (kind_ < kUserKind) return 1;
  char16_t t[kMaxUnits + 1];
  uint32_t n = KeyLength(pac->title, kMaxUnits);
  std::memcpy(t, pac->title, 2 * n);
  t[n] = 0;
  return SameUnits(title_, t, kMaxUnits + 1) ? 1 : 0;
}

// Adds the lines not yet held; kind, number and title stay. With four lines held and A, B, C
// coming in, where A is a duplicate, B becomes the fifth and C is dropped without an error.
int CCmntData::MergeCmntData(const CCmntData& o) {
  for (const auto& l : o.lines_) {
    if (lines_.size() >= kMaxLines) break;
    bool held = false;
    for (const auto& h : lines_)
      if (h == l) held = true;
    if (!held) lines_.push_back(l);
  }
  if (!lines_.empty()) flags_ |= 0x10;
  Resize();
  return 1;
}

// ---- CCmntInfo -----------------------------------------------------------

int CCmntInfo::Init() {
  total_ = 0;
  items_.clear();
  return 1;
}

int CCmntInfo::Copy(const CCmntInfo& o) { return Copy(o, 0); }

// Each comment is copied into an object of its own. Sizes are summed after the binding, since a
// new number lengthens the stored form.
int CCmntInfo::Copy(const CCmntInfo& o, uint32_t hinsiNo) {
  if (this == &o) return 1;
  std::vector<std::unique_ptr<CCmntData>> v;
  uint32_t total = 0;
  for (const auto& c : o.items_) {
    auto n = std::make_unique<CCmntData>();
    n->Copy(*c, hinsiNo);
    total += n->GetStoredSize();
    v.push_back(std::move(n));
  }
  items_ = std::move(v);
  // The extra 1 is the count byte. An empty list gets 0 because it is stored as nothing at all.
  total_ = static_cast<uint16_t>(items_.empty() ? 0 : total + 1);
  return 1;
}

uint32_t CCmntInfo::GetSize() const { return total_ ? total_ + LenPrefixSize(total_) : 0; }

int CCmntInfo::SetCmntData(const uint8_t* data, uint16_t& len, uint32_t avail) {
  len = 0;
  if (!data) return SetError(DERR_NOTDIC);
  ByteReader r(data, avail);
  uint32_t total = r.Len();
  if (!r.ok || total < 1 || total > r.Left()) return SetError(DERR_NOTDIC);
  size_t prefix = static_cast<size_t>(r.p - data);
  ByteReader b(r.p, total);
  uint32_t count = b.U8();
  std::vector<std::unique_ptr<CCmntData>> v;
  for (uint32_t i = 0; i < count; ++i) {
    auto c = std::make_unique<CCmntData>();
    uint16_t used = 0;
    // Each comment may read only what is left of this list's area. A failure returns before items_
    // and total_ are touched.
    if (!c->SetCmntData(b.p, used, static_cast<uint32_t>(b.Left()))) return 0;
    b.p += used;
    v.push_back(std::move(c));
  }
  if (b.Left() != 0) return SetError(DERR_NOTDIC);
  items_ = std::move(v);
  total_ = static_cast<uint16_t>(total);
  len = static_cast<uint16_t>(prefix + total);
  return 1;
}

int CCmntInfo::GetCmntData(uint8_t* out, uint16_t& len) const {
  len = 0;
  if (!out) return 0;
  // An empty list succeeds with `len` 0 and writes nothing, in step with GetSize().
  if (total_ == 0) return 1;
  uint8_t* p = out;
  uint32_t n = PutLenPrefix(p, total_);
  if (!n) return 0;
  p += n;
  *p++ = static_cast<uint8_t>(items_.size());
  for (const auto& c : items_) {
    uint16_t used = 0;
    if (!c->GetCmntData(p, used)) return 0;
    p += used;
  }
  len = static_cast<uint16_t>(p - out);
  return 1;
}

int CCmntInfo::Append(std::unique_ptr<CCmntData> c) {
  // A list with total_ 0 starts from 1, for the count byte that the first comment brings along: a
  // 12-byte comment makes the total 13.
  uint32_t total = (total_ ? total_ : 1) + c->GetStoredSize();
  // The count is stored in one byte, hence 255. A refusal leaves the list as it was, and the
  // rejected comment is freed.
  if (items_.size() >= 255 || total > kLenPrefixMax) {
    SetError(DERR_COMMENTS);
    return 0;
  }
  items_.push_back(std::move(c));
  total_ = static_cast<uint16_t>(total);
  return 1;
}

void CCmntInfo::Remove(uint32_t i) {
  // The size must be read before erase() destroys the comment.
  uint32_t s = items_[i]->GetStoredSize();
  items_.erase(items_.begin() + i);
  total_ = items_.empty() ? 0 : static_cast<uint16_t>(total_ - s);
}

int CCmntInfo::SetCmntInfo(const tagCMNTPAC* pac, uint32_t hinsiNo) {
  if (!pac) {
    SetError(DERR_ARG);
    return 0;
  }
  // For a number this counts the user's comments bound to it; for 0 it counts the whole list,
  // whatever the kinds.
  if (GetCmntCtr(hinsiNo) >= CCmntData::kMaxLines) {
    SetError(DERR_COMMENTS);
    return 0;
  }
  auto c = std::make_unique<CCmntData>();
  c->SetCmntData(pac, hinsiNo);
  return Append(std::move(c));
}

// Merges matching comments and appends the others, bound to hinsiNo if it is not 0. An empty list
// takes over `o` as it stands. When an append fails, what was merged before stays.
int CCmntInfo::MergeCmnt(const CCmntInfo& o, uint32_t hinsiNo) {
  if (o.items_.empty()) return 1;
  if (items_.empty()) return Copy(o);
  // Only comments held at the start are merge targets, so those appended here are not merged with
  // later ones.
  size_t held = items_.size();
  uint32_t appended = 0;
  for (const auto& oc : o.items_) {
    bool merged = false;
    for (size_t i = 0; i < held; ++i) {
      if (items_[i]->IsSameCmntData(*oc, hinsiNo)) {
        uint32_t before = items_[i]->GetStoredSize();
        CCmntData trial;
        trial.Copy(*items_[i]);
        trial.MergeCmntData(*oc);
        uint32_t total = total_ - before + trial.GetStoredSize();
        // Lines that would overflow the length prefix are dropped, yet the comment counts as
        // merged and is not appended as well.
        if (total <= kLenPrefixMax) {
          items_[i]->Copy(trial);
          total_ = static_cast<uint16_t>(total);
        }
        merged = true;
        break;
      }
    }
    if (merged) continue;
    // With 9 held, one unmatched comment is appended and further ones are skipped. The loop goes
    // on because later ones may still merge.
    if (held + appended >= kMergeMax) continue;
    auto c = std::make_unique<CCmntData>();
    c->Copy(*oc, hinsiNo);
    if (!Append(std::move(c))) return 0;
    ++appended;
  }
  return 1;
}

// Merges into the first match only. Without a match it adds nothing and still returns 1; a result
// too large to store fails and changes nothing.
int CCmntInfo::MergeCmntInfo(const tagCMNTPAC* pac, uint32_t hinsiNo) {
  if (!pac) return 0;
  CCmntData c;
  c.SetCmntData(pac, hinsiNo);
  for (auto& h : items_) {
    if (h->IsSameCmntData(c, hinsiNo)) {
      uint32_t before = h->GetStoredSize();
      CCmntData trial;
      trial.Copy(*h);
      trial.MergeCmntData(c);
      uint32_t total = total_ - before + trial.GetStoredSize();
      if (total > kLenPrefixMax) {
        SetError(DERR_COMMENTS);
        return 0;
      }
      h->Copy(trial);
      total_ = static_cast<uint16_t>(total);
      return 1;
    }
  }
  return 1;
}

// Deletes the first match only. A null `pac` matches nothing and ends in DERR_NOTFOUND.
int CCmntInfo::DeleteCmntInfo(const tagCMNTPAC* pac, uint32_t hinsiNo) {
  for (uint32_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->IsSameCmntData(pac, hinsiNo)) {
      Remove(i);
      return 1;
    }
  }
  SetError(DERR_NOTFOUND);
  return 0;
}

// `n` counts from 0 among the comments of that number, whatever their kind. Number 0 finds
// nothing.
uint32_t CCmntInfo::GetCmntHinsiIndex(uint32_t hinsiNo, uint32_t n) const {
  uint32_t k = 0;
  for (uint32_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->GetCmntHinsiNo() == hinsiNo && hinsiNo) {
      if (k++ == n) return i;
    }
  }
  return 0xFFFF;
}

// Call repeatedly with `pos` starting at 0 until `end` is 1; the return value is 1 either way.
// With hinsiNo 0 `pos` is a list index, otherwise a rank among the comments of that number, so
// keep hinsiNo unchanged during a walk. For numbers 9, 4, 9 and hinsiNo 9, ranks 0 and 1 give
// indexes 0 and 2.
int CCmntInfo::GetCmntInfo(tagCMNTPAC* pac, uint32_t hinsiNo, uint16_t& pos, int& end,
                           int withSystem) const {
  auto qualifies = [&](const CCmntData& c) {
    return c.GetKind() == CCmntData::kUserKind || (withSystem && c.IsSystemKind());
  };
  end = 1;
  if (hinsiNo == 0) {
    for (uint32_t i = pos; i < items_.size(); ++i) {
      if (qualifies(*items_[i])) {
        items_[i]->GetCmntData(pac);
        pos = static_cast<uint16_t>(i + 1);
        end = 0;
        return 1;
      }
    }
    return 1;
  }
  for (;;) {
    uint32_t i = GetCmntHinsiIndex(hinsiNo, pos);
    if (i == 0xFFFF) return 1;
    // Advancing before the test keeps a comment of an unwanted kind from being met again.
    ++pos;
    if (qualifies(*items_[i])) {
      items_[i]->GetCmntData(pac);
      end = 0;
      return 1;
    }
  }
}

// Here `pos` is a list index in both cases. Number 0 yields comments of any kind, another number
// only the user's own.
int CCmntInfo::GetCmntInfo(tagCMNTGET* get, uint32_t hinsiNo, uint16_t& pos, int& found) const {
  found = 0;
  for (uint32_t i = pos; i < items_.size(); ++i) {
    const CCmntData& c = *items_[i];
    if (hinsiNo && !(c.GetKind() == CCmntData::kUserKind && c.GetCmntHinsiNo() == hinsiNo)) continue;
    c.GetCmntData(get);
    pos = static_cast<uint16_t>(i + 1);
    found = 1;
    return 1;
  }
  return 1;
}

uint32_t CCmntInfo::GetCmntCtr(uint32_t hinsiNo) const {
  if (hinsiNo == 0) return static_cast<uint32_t>(items_.size());
  uint32_t n = 0;
  for (const auto& c : items_)
    if (c->GetKind() == CCmntData::kUserKind && c->GetCmntHinsiNo() == hinsiNo) ++n;
  return n;
}

int CCmntInfo::IsSameCmntExist(const tagCMNTPAC* pac, uint32_t hinsiNo) const {
  for (const auto& c : items_)
    if (c->IsSameCmntData(pac, hinsiNo)) return 1;
  return 0;
}

// Number 0 finds only unbound user comments here, whereas GetCmntCtr(0) counts everything.
int CCmntInfo::IsCmntDataExist(uint32_t hinsiNo) const {
  for (const auto& c : items_)
    if (c->GetKind() == CCmntData::kUserKind && c->GetCmntHinsiNo() == hinsiNo) return 1;
  return 0;
}

int CCmntInfo::IsSysCmntDataExist(uint32_t hinsiNo) const {
  for (const auto& c : items_)
    if (c->IsSystemKind() && c->GetCmntHinsiNo() == hinsiNo) return 1;
  return 0;
}

int CCmntInfo::CheckAndDeleteCmntInfo(uint32_t hinsiNo) {
  uint32_t i = 0;
  while (i < items_.size()) {
    uint32_t no = items_[i]->GetCmntHinsiNo();
    // The scan ends at the first unbound comment and leaves it and those behind it alone. After a
    // removal `i` stays, since the next comment has moved into its place.
    if (no == 0) break;
    if (no != hinsiNo)
      Remove(i);
    else
      ++i;
  }
  return 1;
}

QIRO_ENGINE_NAMESPACE_END
