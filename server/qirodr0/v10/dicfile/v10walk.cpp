// Version-10 dictionaries: the walks over one file's readings.  Seeking a
// probe reading through the blocks, the step that group merging takes from
// one reading to the next, the range listing of words with its progress, and
// the listing of a user dictionary's words with co-occurrence data.  The file
// itself, its tables and blocks, and the lookup of one reading are in
// v10dicfile.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dicfile/v10dicfile.h"

namespace v10 {

namespace {

bool ReadingBelow(const std::pair<std::string, uint32_t>& r, const std::string& probe) { return r.first < probe; }
bool ReadingAbove(const std::string& probe, const std::pair<std::string, uint32_t>& r) { return probe < r.first; }

}  // namespace

bool CDicFile::Seek(const std::string& probe, bool inclusive, size_t* at, int* status) {
  int32_t no = 0;
  if (!GetBlockNo(probe, &no)) return false;
  if (no < 0) no = 0;
  if (!ReadBlock(no)) return false;
  // A block's readings are listed in byte order.
  auto it = inclusive ? std::lower_bound(list_.begin(), list_.end(), probe, ReadingBelow)
                      : std::upper_bound(list_.begin(), list_.end(), probe, ReadingAbove);
  if (it != list_.end()) {
    *at = size_t(it - list_.begin());
    *status = 0;
    return true;
  }
  if (uint32_t(no) + 1 >= blocks_.GetBlockKosu()) {
    *status = -1;
    return true;
  }
  // The walk goes on from the next block's first key, which lies above
  // every reading of the probe's block.  One at or below the probe would
  // lead the walk back to where it was: the block table is damaged.
  const std::string next = NextBlockKey();
  if (next <= probe) {
    SetError(kErrNotDic);
    return false;
  }
  // The next reading after a block's last one is the next block's first: the
  // walk lists on from that block's first key in the same step.  Status 1 is
  // left to a listing that finds nothing.
  if (!inclusive) return Seek(next, true, at, status);
  *status = 1;
  return true;
}

std::string CDicFile::NextBlockKey() const {
  const char* key = reinterpret_cast<const char*>(blocks_.Row(uint32_t(block_.no) + 1).key);
  return std::string(key, strnlen(key, 16));
}

bool CDicFile::NextReading(const std::string& probe, bool inclusive, std::string* reading,
                           int* status) {
  size_t at = 0;
  if (!loaded_ || !Seek(probe, inclusive, &at, status)) return false;
  if (*status == 0) {
    *reading = list_[at].first;
  } else if (*status == 1) {
    *reading = NextBlockKey();
  }
  return true;
}

// Loads the first reading at or after the probe (after it when not inclusive,
// moving on to the next block); status 1 when the probe's block holds nothing
// from the probe on, the walk then going on from the next block's first key;
// -1 at the end of the dictionary.
bool CDicFile::LoadReading(const std::string& probe, bool inclusive, int* status) {
  size_t at = 0;
  if (!Seek(probe, inclusive, &at, status)) return false;
  walkBlock_ = block_.no;
  if (*status == 0) {
    if (!block_.Contents(list_[at].second, &record_)) return false;
    cur_ = list_[at].first;
    haveRecord_ = visited_ = true;
  } else if (*status == 1) {
    cur_ = NextBlockKey();
    resume_ = true;  // the next call lists from this key, inclusive
  }
  return true;
}

bool IsPassedAutoWord(const CTangoInfo& t, const tagLISTARG* a) {
  const uint32_t k = t.hinsi.GetAutoKind();
  return a->autoSwitch && t.GetTangoKind() == 4 && !t.HasKugiri() && (k == 1 || k == 2 || k == 7);
}

bool HandOut(const CTangoInfo& t, const CTangoInfo& about, const std::string& yomi, uint32_t no,
             uint32_t cmntNo, const tagHYOKIMODE* mode, tagLISTARG* a) {
  a->answerA = about.IsCmntInfoExist(cmntNo);
  a->answerB = about.HasKugiri();
  if (a->cmntSwitch && !a->answerA) return false;
  if (a->kgr && a->answerB) *a->kgr = about.kugiri;
  const tagHYOKIMODE m = ListingMode(mode);
  std::u16string h;
  t.GetHyoki(yomi, &m, &h);
  std::memcpy(a->out->yomi, yomi.c_str(), yomi.size() + 1);
  std::memcpy(a->out->hyoki, h.c_str(), 2 * (h.size() + 1));
  a->out->hinsi = no;
  a->out->kind = t.GetTangoKind();
  return true;
}

bool CDicFile::Deliver(tagLISTARG* a, bool count, uint32_t* n) {
  uint32_t w = count ? 0 : wordIdx_, p = count ? 0 : posIdx_;
  for (; w < record_.words.size(); ++w, p = 0) {
    const CTangoInfo& t = record_.words[w];
    if (t.hyokiCode == kNoForm || t.hinsi.IsKyusyu() || !(t.GetTangoKind() & a->kindMask)) continue;
    if (!count && IsPassedAutoWord(t, a)) continue;
    const uint32_t cnt = t.hinsi.GetHinsiCnt();
    for (; p < cnt; ++p) {
      uint32_t no = t.hinsi.GetHinsiNoMulti(p);
      if (no == 0) break;
      if (no > 41 || !a->filter[no - 1]) continue;
      if (count) {
        ++*n;
        continue;
      }
      if (!HandOut(t, t, cur_, no, cnt > 1 ? no : 0, hyokiMode_, a)) continue;
      wordIdx_ = w;
      posIdx_ = p + 1;
      return true;
    }
  }
  if (!count) wordIdx_ = uint32_t(record_.words.size());
  return false;
}

// Measured from the walk's own block: a comment request in between loads
// another block and must not move it.
void CDicFile::Progress(uint32_t* percent) const {
  if (percent == nullptr || span_ == 0) return;
  const int32_t done = std::clamp<int32_t>(walkBlock_ - firstBlock_, 0, int32_t(span_));
  *percent = uint32_t(done) * 100 / span_;
}

bool CDicFile::Search(tagLISTARG* a) {
  tagSEARCH* req = a->req;
  const uint32_t mode = a->mode;
  uint32_t* percent = a->progress;
  int* status = &a->status;
  if (!loaded_ || req == nullptr || a->out == nullptr || a->filter == nullptr || mode > 2) {
    SetError(kErrArg);
    return false;
  }
  auto text = [](const char* s) {
    return s ? std::string(s, strnlen(s, kMaxYomi + 1)) : std::string();
  };
  std::string current = text(req->current);
  if (current.size() > kMaxYomi) {
    SetError(kErrReadingStart);
    return false;
  }
  auto progress = [&] { Progress(percent); };
  if (mode == 2) {
    progress();
    if (!haveRecord_ || cur_ != current) {
      *status = 2;
      return true;
    }
  } else {
    if (mode == 0) {
      int32_t a = 0, b = 0;
      end_ = text(req->end);
      if (!GetBlockNo(current.empty() ? text(req->start) : current, &a) || !GetBlockNo(end_, &b))
        return false;
      firstBlock_ = std::max(a, 0);
      span_ = uint32_t(std::abs(std::max(b, 0) - firstBlock_));
      visited_ = false;
      resume_ = false;
      haveRecord_ = false;
      cur_.clear();
    }
    // A walk in progress goes on after its reading (or from the next block's
    // first key); a new one starts at the request's reading.
    std::string probe = visited_ || resume_ ? cur_ : current.empty() ? text(req->start) : current;
    bool inclusive = resume_ || !visited_;
    resume_ = false;
    haveRecord_ = false;
    if (!LoadReading(probe, inclusive, status)) return false;
    if (*status == 1) {
      progress();
      return true;
    }
    if (*status == -1 || cur_ > end_) {
      *status = -1;
      haveRecord_ = false;
      if (percent) *percent = 100;
      return true;
    }
    progress();
    wordIdx_ = posIdx_ = 0;
    uint32_t n = 0;
    Deliver(a, true, &n);
    if (a->count) *a->count = n;
    if (n == 0) {
      *status = 1;
      return true;
    }
  }
  if (Deliver(a, false, nullptr)) {
    *status = 0;
    return true;
  }
  *status = 2;
  return true;
}

// The next word of the current record with co-occurrence data: status 0 with
// the word (and its data when it fits the caller's buffer), or 1.
bool CDicFile::DeliverKyoki(tagSEARCH* req, tagTANGO* out, tagCATGET* cat, int* status) {
  for (uint32_t w = wordIdx_; w < record_.words.size(); ++w) {
    const CTangoInfo& t = record_.words[w];
    uint32_t size = 0, pos = 0;
    tagCATGET data{const_cast<uint8_t*>(t.kyoki.data()), uint32_t(t.kyoki.size()), 0,
                   uint32_t(t.kyoki.size())};
    if (t.hyokiCode == kNoForm || t.kyoki.empty() || !UserKyokiLocAdd(&data, kKyokiUsr, &size, &pos))
      continue;
    const tagHYOKIMODE m = ListingMode(hyokiMode_);
    std::u16string h;
    t.GetHyoki(cur_, &m, &h);
    std::memcpy(out->yomi, cur_.c_str(), cur_.size() + 1);
    std::memcpy(out->hyoki, h.c_str(), 2 * (h.size() + 1));
    out->hinsi = t.hinsi.GetHinsiNo();
    out->kind = t.GetTangoKind();
    if (req->current && req->current != out->yomi) std::memcpy(req->current, cur_.c_str(), cur_.size() + 1);
    if (cat && cat->buf) {
      cat->off = cat->len = 0;
      if (t.kyoki.size() <= cat->cap) {
        std::copy(t.kyoki.begin(), t.kyoki.end(), cat->buf);
        cat->len = uint32_t(t.kyoki.size());
      }
    }
    wordIdx_ = w + 1;
    *status = 0;
    return true;
  }
  wordIdx_ = uint32_t(record_.words.size());
  *status = 1;
  return true;
}

bool CDicFile::SearchUserKyoki(tagSEARCH* req, tagTANGO* out, uint32_t mode, uint32_t* percent,
                               tagCATGET* cat, int* status) {
  if (!loaded_ || req == nullptr || out == nullptr || out->yomi == nullptr ||
      out->hyoki == nullptr || mode > 2) {
    SetError(kErrArg);
    return false;
  }
  std::string current =
      req->current ? std::string(req->current, strnlen(req->current, kMaxYomi + 1)) : "";
  if (current.size() > kMaxYomi) {
    SetError(kErrReadingStart);
    return false;
  }
  auto progress = [&] { Progress(percent); };
  if (mode == 2) {
    if (!haveRecord_ || cur_ != current) {
      *status = 1;
      return true;
    }
    if (!DeliverKyoki(req, out, cat, status)) return false;
    if (*status == 1) *status = 2;
    progress();
    return true;
  }
  if (mode == 0) {
    if (current.empty()) current.assign(1, '#');
    int32_t first = 0;
    if (!GetBlockNo(current, &first)) return false;
    firstBlock_ = std::max(first, 0);
    span_ = blocks_.GetBlockKosu();
    visited_ = resume_ = haveRecord_ = false;
    cur_ = current;
  }
  std::string probe = cur_;
  bool inclusive = resume_ || !visited_;
  resume_ = false;
  haveRecord_ = false;
  if (!LoadReading(probe, inclusive, status)) return false;
  if (*status == -1) {
    if (percent) *percent = 100;
    return true;
  }
  progress();
  if (*status == 1) return true;
  wordIdx_ = 0;
  return DeliverKyoki(req, out, cat, status);
}

}  // namespace v10
