// The dictionary manager of the version-10 reader: the open dictionaries
// under their handles and the notation mode they hand written forms out in.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "r11group.h"
#include "win32.h"

namespace r11 {

constexpr uint32_t kHandleFile = 0x80000000u;
constexpr uint32_t kHandleOld = 0x08000000u;
constexpr uint32_t kHandleSet = 0x20000000u, kHandleSetAlt = 0x10000000u;
constexpr uint32_t kReadMode = 0x80000000u;
constexpr uint32_t kByPath = 0xFFFFFFFFu;
constexpr uint32_t kSets = 10;

// Holds the open dictionaries under their handles: one file by path, one
// older dictionary through the bridge, and a group per set number.
class CDicManager {
 public:
  CDicManager(NSIO_MNG* mng, NSIO_FLAG kind) : mng_(mng), kind_(kind) {}

  // Sets a group up from a file set: a user dictionary or the empty stand-in,
  // a system dictionary and up to four assist dictionaries.  A set that
  // cannot be set up is remembered by its names and fails at its open.
  bool SetDicName(tagDICFILESET* fs) {
    if (fs == nullptr || fs->setNo >= kSets) {
      SetError(16);
      return false;
    }
    groups_[fs->setNo].reset();
    std::unique_ptr<CDicGroup> g(new (std::nothrow) CDicGroup(mng_, kind_));
    if (!g) {
      SetError(24);
      return false;
    }
    // A member that names a file fails only when memory runs out: the set-up
    // fails with it.  Without a system dictionary the set is only remembered.
    auto named = [](const char* p) { return p != nullptr && *p != 0; };
    if ((named(fs->user) ? !g->SetUserDic(fs->user) : !g->SetNullDic()) ||
        (named(fs->system) && !g->SetSystemDic(fs->system)) || !g->SetAssistDic(fs->assist))
      return false;
    if (!named(fs->system)) return SetIllegalDic(fs);
    groups_[fs->setNo] = std::move(g);
    return true;
  }

  // Remembers the names of a set that could not be set up (nothing when it
  // names no file at all).
  bool SetIllegalDic(const tagDICFILESET* fs) {
    if (fs == nullptr || fs->setNo >= kSets) return false;
    illegal_[fs->setNo].reset();
    const DicNames names = Names(fs);
    if (names == DicNames{}) return true;
    illegal_[fs->setNo].reset(new (std::nothrow) DicNames(names));
    if (!illegal_[fs->setNo]) {
      SetError(24);
      return false;
    }
    return true;
  }

  // The file names of a set: its group's, else those of its failed set-up,
  // else all empty; false for a set number of 10 or more.
  bool GetDicName(uint32_t setNo, DicNames* out) const {
    if (setNo >= kSets) return false;
    if (groups_[setNo]) {
      groups_[setNo]->GetDicName(out);
    } else {
      *out = illegal_[setNo] ? *illegal_[setNo] : DicNames{};
    }
    return true;
  }

  // Kind of the dictionary an open request names: by path, or the group's.
  bool CheckQiroDic(tagDICSET* set, uint32_t* kind) {
    if (set->setNo != kByPath) {
      CDicGroup* g = set->setNo < kSets ? groups_[set->setNo].get() : nullptr;
      int writable = 0;
      if (g == nullptr) {
        SetError(16);
        return false;
      }
      return g->CheckQiroDic(kReadMode, kind, &writable);
    }
    if (set->path == nullptr || *set->path == 0) {
      SetError(17);
      return false;
    }
    if (!dFindFirstFile(set->path, nullptr, nullptr, mng_, kind_)) {
      SetError(3);
      return false;
    }
    CQiroFile f(mng_, kind_);
    uint32_t user = 0;
    if (!r11::CheckQiroDic(f, set->path, kind, &user)) {
      SetError(6);
      return false;
    }
    return true;
  }

  bool Open(tagDICSET* set, uint32_t kind, uint32_t mode, uint32_t* blocks) {
    if (mode != kReadMode) {
      SetError(1);
      return false;
    }
    if (set->setNo != kByPath) return OpenGroup(set, blocks);
    if (kind < 10) {
      if (old_) {
        SetError(5);
        return false;
      }
      // Kept only once open, so that a failure (an allocation's too) leaves
      // nothing behind.
      std::unique_ptr<CDicOld> old(new (std::nothrow) CDicOld(mng_, kind_));
      if (!old) {
        SetError(24);
        return false;
      }
      if (!old->Open(set->path, kind, blocks)) return false;
      old_ = std::move(old);
      set->handle = kHandleOld;
      return true;
    }
    if (file_) {
      SetError(5);
      return false;
    }
    std::unique_ptr<CDicFile> file(new (std::nothrow) CDicFile(mng_, kind_));
    if (!file) {
      SetError(24);
      return false;
    }
    file->SetHyokiMode(&mode_);
    if (!file->SetFileName(set->path) || !file->DicOpen()) return false;
    file_ = std::move(file);
    set->handle = kHandleFile;
    if (blocks) *blocks = file_->GetBlockKosu();
    return true;
  }

  bool Close(tagDICSET* set) {
    bool ok = false;
    const uint32_t h = set->handle;
    if (h == kHandleFile && file_) {
      ok = file_->DicClose();
      file_.reset();
    } else if (h == kHandleOld && old_) {
      ok = old_->Close();
      old_.reset();
    } else if (CDicGroup* g = Group(h); g && (h & 0xFC000000u) == kHandleSet) {
      ok = g->Close();
      lastSet_ = 0;
    } else {
      SetError(16);
      return false;
    }
    set->handle = 0;
    return ok;
  }

  // The notation mode of the written forms handed out.
  tagHYOKIMODE& Mode() { return mode_; }
  // Characters half-width notation leaves alone: at most 40.
  void SetHanHyokiExcept(const char16_t* except) {
    std::fill(std::begin(mode_.except), std::end(mode_.except), 0);
    for (uint32_t i = 0; except && i < 40 && except[i]; ++i) mode_.except[i] = except[i];
  }

  CDicFile* File(uint32_t handle) { return (handle & kHandleFile) ? file_.get() : nullptr; }
  CDicOld* Old(uint32_t handle) {
    return (handle & kHandleFile) == 0 && (handle & kHandleOld) ? old_.get() : nullptr;
  }
  // The group of a set handle (bit 29, or bit 28 where a caller may use it);
  // none for another handle, a set number of 10 or more or an empty set.
  CDicGroup* Group(uint32_t handle, bool alt = false) {
    if (handle & (kHandleFile | 0x40000000u)) return nullptr;
    if (!(handle & kHandleSet) && !(alt && (handle & kHandleSetAlt))) return nullptr;
    uint32_t n = handle & 15;
    return n < kSets ? groups_[n].get() : nullptr;
  }

  // One step of a co-occurrence walk (command 4): the data of the word found
  // goes to the caller's buffer at 44, its length to 28.
  bool SearchUserKyoki(tagUTPOLD13* p, int* status) {
    constexpr uint32_t kWork = 2048, kMaxOut = 4000;
    if (p->mode == 0) {
      p->progress = 0;
      if (kyoki_.empty()) kyoki_.assign(kWork, 0);
    }
    if (kyoki_.empty()) {
      SetError(24);  // no walk was started
      return false;
    }
    const uint32_t h = p->dicSet->handle;
    auto* req = static_cast<tagSEARCH*>(p->p40);
    tagCATGET cat{kyoki_.data(), kWork, 0, 0};
    bool ok = false;
    if (CDicFile* f = File(h)) {
      ok = f->SearchUserKyoki(req, p->tango, p->mode, &p->progress, &cat, status);
    } else if (CDicOld* o = Old(h)) {
      ok = o->SearchUserKyoki(req, p->tango, p->mode, &p->progress, &cat, status);
    } else if (CDicGroup* g = Group(h)) {
      ok = g->SearchUserKyoki(req, p->tango, p->mode, &p->progress, &cat, status);
    } else {
      SetError(16);
    }
    p->count = 0;
    if (ok && cat.len >= 1 && cat.len <= kMaxOut && cat.off <= kWork &&
        cat.len <= kWork - cat.off && p->p44 != nullptr) {
      std::memcpy(p->p44, kyoki_.data() + cat.off, cat.len);
      p->count = cat.len;
    }
    if (!ok || *status == -1) std::vector<uint8_t>().swap(kyoki_);
    return ok;
  }

 private:
  bool OpenGroup(tagDICSET* set, uint32_t* blocks) {
    const uint32_t n = set->setNo;
    CDicGroup* g = n < kSets ? groups_[n].get() : nullptr;
    if (g == nullptr) {
      SetError(16);
      return false;
    }
    if (lastSet_ & n) {
      SetError(5);
      return false;
    }
    g->SetHyokiMode(&mode_);
    if (!g->Open()) {
      g->Close();
      return false;
    }
    lastSet_ = n | kHandleSet;
    set->handle = lastSet_;
    if (blocks) *blocks = g->Member(kUser)->GetBlockKosu();
    return true;
  }

  NSIO_MNG* mng_;
  NSIO_FLAG kind_;
  std::unique_ptr<CDicFile> file_;
  std::unique_ptr<CDicOld> old_;
  std::array<std::unique_ptr<CDicGroup>, kSets> groups_;
  std::array<std::unique_ptr<DicNames>, kSets> illegal_;  // names of failed set-ups
  uint32_t lastSet_ = 0;
  tagHYOKIMODE mode_;
  std::vector<uint8_t> kyoki_;  // work buffer of a co-occurrence walk
};

}  // namespace r11
